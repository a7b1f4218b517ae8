/*
 * The dialogue state machine of one initialise-and-run pass: opens and
 * closes the dialog input for the activation mode, runs the dialogue timer,
 * and turns recognition results into built-in intent handling, slot
 * elicitation and complete results for the business logic.
 *
 * Everything here runs on the dialog system's main thread; only
 * exitRequested is also read and written from other threads.
 */
#ifndef DIALOGUE_DIALOGUE_MANAGER_H
#define DIALOGUE_DIALOGUE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/status.h"
#include "dialogue/dialog_loader.h"
#include "dialogue/dm_slot.h"
#include "recognition/result.h"

namespace tev {
namespace dm {

class Asr;
class BLogic;
class CommandsHandler;
class Nlg;
class Nlu;
class Timer;

enum DialogueState : int32_t {
  DialogInitialising = 0,
  DialogIdle = 1,
  DialogueOpened = 2,
  WaitingAnswer = 3,
  PostprocessingAfterTimeout = 4,
};

class DialogueManager {
 public:
  using WallClock = std::time_t (*)();

  DialogueManager();
  ~DialogueManager();
  DialogueManager(const DialogueManager &) = delete;
  DialogueManager &operator=(const DialogueManager &) = delete;

  // Description.
  bool loadDialog(const std::string &path);
  bool applyLoadedDialog();

  // Opening and closing.
  bool openDialogInput();
  bool startListening();
  bool stopListening();
  bool restartTimer(uint32_t seconds);
  void setInputOpen(bool open);
  bool isInputOpen() const;
  bool closeDialogue(bool force);
  bool onTimeout();
  bool finishListening();
  void resetDialogue();
  void resetContext();
  bool checkContext();
  bool isWaitingForAnswer();

  // Result processing.
  void processEventIntent(const std::string &name);
  void processResult(std::vector<Result> results);
  bool limitsReached() const;
  void applyRequestedSlot(Result &result);
  void playHelp();
  void onCancelIntent();
  void onCorrectionIntent();
  void onRepeatIntent();

  uint32_t retrialCount = 1;
  uint32_t noSpeechCount = 1;
  uint32_t noMatchCount = 1;
  bool inputOpen = false;
  DialogDescription description;
  DialogLoader loader;
  DialogueState state = DialogIdle;
  std::time_t contextTime = 0;
  std::time_t answerTime = 0;
  Result contextResult;
  const Result emptyResult{};
  Result workingResult;
  PromptDescription lastPrompt;
  PromptDescription helpPrompt;
  const PromptDescription emptyPrompt{};
  dmSlot requestedSlot;
  const dmSlot emptySlot{};
  Asr *asr = nullptr;
  BLogic *blogic = nullptr;
  Nlu *nlu = nullptr;
  Nlg *nlg = nullptr;
  CommandsHandler *commands = nullptr;
  Timer *timer = nullptr;
  AppConfig config;
  uint32_t maxTimeUntilFirstSpeechResult = 0;
  uint32_t maxInactivityAfterSpeechEvent = 0;
  uint32_t minSemanticResultConfidence = 0;
  uint32_t nbestConfidence = 0;
  uint32_t contextInterval = 0;
  std::atomic<bool> exitRequested{false};
  bool useTts = true;
  bool ttsFailed = false;
  bool muteOnTts = false;
  bool useEarcons = false;
  bool closing = false;
  // The speech application language, taken from the loaded description.
  std::string language;
  // Source of contextTime and answerTime (whole seconds of the wall clock).
  WallClock wallClock;

 private:
  void stamp();
  bool secondsSinceBelow(std::time_t since, uint32_t limit) const;
  void close();
  void startTimer(uint32_t seconds);
  void stopTimer();
  void resumeTimer();
  void noSpeech();
  void noMatch();
  // Prompt output failures are logged and the dialogue goes on.
  template <typename Play>
  void guarded(Play &&play);
  void playPrompt(const PromptDescription &prompt);
  void playSlotPrompt(const PromptDescription &prompt, const ResultSlot &slot);
  void playResultPrompt(const PromptDescription &prompt, const Result &result);
};

}  // namespace dm
}  // namespace tev

#endif
