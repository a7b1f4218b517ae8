/*
 * Test doubles around the dialogue manager: a recogniser that behaves like
 * the real one towards the dialogue manager in each activation mode, a
 * prompt output that records what it would play, a recording listener, and
 * a hand-driven clock for the dialogue timer and the dialogue manager.
 * Every double appends to one shared event list, so tests can check order.
 */
#ifndef DIALOGUE_DIALOGUE_FAKES_H
#define DIALOGUE_DIALOGUE_FAKES_H

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/asr.h"
#include "core/dialog_system_listener.h"
#include "core/exceptions.h"
#include "core/nlg.h"
#include "core/timer.h"
#include "dialogue/bl_ds.h"
#include "dialogue/dialogue_manager.h"

namespace tev {
namespace dm {
namespace testing {

using Events = std::vector<std::string>;

// Whole seconds of fake time shared by the timer and the dialogue manager.
struct FakeClock {
  static long &seconds() {
    static long s = 1000;
    return s;
  }
  static Timer::Clock::time_point steady() {
    return Timer::Clock::time_point(std::chrono::seconds(seconds()));
  }
  static std::time_t wall() { return static_cast<std::time_t>(seconds()); }
};

class RecordingListener : public DialogSystemListener {
 public:
  explicit RecordingListener(Events &events) : events(events) {}
  void onResult(const Result &result) override {
    results.push_back(result);
    events.push_back("result:" + result.intent);
  }
  void onListening(bool listening) override { events.push_back(listening ? "listening:true" : "listening:false"); }

  std::vector<Result> results;
  Events &events;
};

// Plays nothing; records each prompt by its text. A prompt whose id is
// "unplayable" fails as a prompt without recording and without speech does.
class FakeNlg : public Nlg {
 public:
  explicit FakeNlg(Events &events) : Nlg(nullptr, nullptr, true), events(events) {}
  bool init() override { return true; }
  bool isReady() override { return true; }
  void playEarcon(int kind) override {
    if (failEarcons) throw FileNotFoundRejection("Could not open audio file: earcon");
    events.push_back(kind == Start ? "earcon:start" : "earcon:stop");
  }
  void playStatusPrompt(int kind) override { events.push_back("status:" + std::to_string(kind)); }
  void playPrompt(const PromptDescription &prompt) override { play("prompt:", prompt); }
  void playSlotPrompt(const PromptDescription &prompt, const ResultSlot &slot) override {
    play("slotprompt:" + slot.name + ":", prompt);
  }
  void playResultPrompt(const PromptDescription &prompt, const Result &result) override {
    (void)result;
    play("resultprompt:", prompt);
  }
  void playAudioFile(const std::string &name) override { events.push_back("file:" + name); }
  void playAudioFiles(const std::vector<std::string> &names) override {
    for (const auto &n : names) playAudioFile(n);
  }

  bool failEarcons = false;
  Events &events;

 private:
  void play(const std::string &kind, const PromptDescription &prompt) {
    if (prompt.id == "unplayable") throw TtsNotConfiguredRejection("Dialog manager is not configured to use TTS");
    events.push_back(kind + prompt.text);
  }
};

// Towards the dialogue manager this recogniser does what the real one does
// in each activation mode; the rest of the interface is inert.
class FakeAsr : public Asr {
 public:
  explicit FakeAsr(Events &events) : Asr(nullptr, false, false, 0), events(events) {}

  bool setActivationState(int request) override {
    int mode = dialogueManager->config.activationMode;
    events.push_back(request == 0 ? "asr:open" : "asr:close");
    if (request == 0) {
      if (mode == ACTIVATION_WUW) {
        dialogueManager->setInputOpen(true);
        return dialogueManager->openDialogInput();
      }
      if (mode != ACTIVATION_OPM) openRequested = true;
      dialogueManager->setInputOpen(true);
      return true;
    }
    if (mode == ACTIVATION_WUW) {
      // The state and the input flag change before the close, so the close
      // sends no second "listening" false.
      dialogueManager->state = DialogIdle;
      dialogueManager->setInputOpen(false);
      return dialogueManager->closeDialogue(false);
    }
    if (mode != ACTIVATION_OPM) {
      closeRequested = true;
      dialogueManager->state = DialogIdle;
    }
    dialogueManager->setInputOpen(false);
    return true;
  }
  bool resetGate() override {
    events.push_back("asr:resetGate");
    if (dialogueManager->config.activationMode != ACTIVATION_OPM) dialogueManager->setInputOpen(false);
    return resetGateResult;
  }
  bool forceResult() override {
    events.push_back("asr:forceResult");
    return true;
  }

  bool configure(bool) override { return true; }
  bool armGate() override { return true; }
  bool changeActivationMode(int) override { return true; }
  bool start() override { return true; }
  bool recognitionLoop() override { return true; }
  bool requestExit() override { return true; }
  bool release(bool) override { return true; }
  void flushAudio() override {}
  bool shutdown() override { return true; }
  bool createDynamicSlotContent(int, const std::string &, const std::vector<DynamicSlotEntry> &, bool) override {
    return true;
  }
  bool clearDynamicSlotContent(int) override { return true; }
  bool loadDynamicSlot(const std::string &, const std::vector<DynamicSlotEntry> &, bool) override { return true; }
  bool hasDynamicSlotContent(const std::string &) override { return false; }
  bool isDynamicSlotLoadedFromApi(const std::string &) override { return false; }
  bool checkDynamicSlotCache() override { return true; }
  void removeDynamicSlotCache() override {}
  bool removeDynamicSlotMetadata() override { return true; }
  std::string speechApplicationHash() override { return ""; }
  int contentIdOfSlot(const std::string &) override { return -1; }
  int newContentId() override { return 101; }
  std::vector<std::string> hostContextSlotNames() override { return {}; }
  bool isValidDynamicSlotName(const std::string &) override { return true; }
  std::string addParentName(const std::string &name) override { return "SLM#" + name; }
  std::string removeParentName(const std::string &name) override { return name; }
  void loadDynamicSlotCache() override {}
  bool writeDynamicSlotCache() override { return true; }
  bool removeDynamicSlotContent(int) override { return true; }

  bool resetGateResult = true;
  Events &events;
};

// The business logic of the dialog manager with its listener wired in
// directly, counting the complete results handed to it.
class TestNoxBl : public NoxBl {
 public:
  TestNoxBl(bool earcons, DialogSystemListener *listener, Events &events)
      : NoxBl(earcons), recorder(listener), events(events) {}
  void handleResult(Result &result) override {
    events.push_back("bl:handleResult:" + result.intent);
    NoxBl::handleResult(result);
  }
  bool onHelp() override { return note("bl:onHelp"); }
  bool onCancel() override { return note("bl:onCancel"); }
  bool onRepeat() override { return note("bl:onRepeat"); }
  bool onCorrection() override { return note("bl:onCorrection"); }

 protected:
  DialogSystemListener *listener() const override { return recorder; }

 private:
  bool note(const std::string &event) {
    events.push_back(event);
    return true;
  }
  DialogSystemListener *recorder;
  Events &events;
};

inline bool timerCallback(void *manager) { return static_cast<DialogueManager *>(manager)->onTimeout(); }

// A dialogue manager wired to the doubles above, the way a pass wires it.
struct DialogueRig {
  explicit DialogueRig(int activationMode, bool earcons = false)
      : listener(events),
        nlg(events),
        asr(events),
        blogic(earcons, &listener, events),
        timer(&timerCallback, &manager, &FakeClock::steady) {
    manager.wallClock = &FakeClock::wall;
    manager.contextTime = manager.answerTime = FakeClock::wall();
    manager.config.activationMode = activationMode;
    manager.asr = &asr;
    manager.blogic = &blogic;
    manager.nlg = &nlg;
    manager.timer = &timer;
    asr.setDialogueManager(&manager);
    blogic.setDialogueManager(&manager);
  }

  // Moves the fake clock on and polls the dialogue timer once.
  bool advance(long seconds) {
    FakeClock::seconds() += seconds;
    return timer.poll();
  }

  Events events;
  RecordingListener listener;
  FakeNlg nlg;
  FakeAsr asr;
  TestNoxBl blogic;
  DialogueManager manager;
  Timer timer;
};

}  // namespace testing
}  // namespace dm
}  // namespace tev

#endif
