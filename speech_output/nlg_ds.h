// NlgAudio: the prompt output. Plays recorded prompts, earcons, status
// prompts and requested files through the player, and has prompts without
// a recording spoken through the dialog system's say operation.
//
// Folders (fixed at construction): earcons lie under the audio folder,
// prompts and requested files directly in the user audio folder, status
// prompts in the status prompt folder. A file is only checked for being
// readable here; the audio output checks its format when it plays it.
// Every play operation does nothing while prompts are disabled.
#ifndef SPEECH_OUTPUT_NLG_DS_H
#define SPEECH_OUTPUT_NLG_DS_H

#include <functional>
#include <string>
#include <vector>

#include "core/nlg.h"

namespace tev {
namespace dm {

class BLogic;

class NlgAudio : public Nlg {
 public:
  // Prompts are on when `promptsEnabled` is on and a player is given.
  NlgAudio(DialogSystem *dialogSystem, Player *player, bool promptsEnabled,
           const std::string &language, const std::string &audioPath,
           const std::string &userAudioPath, const std::string &statusPromptsPath);

  // The business logic whose promptPlayed switch a result prompt sets.
  void setBusinessLogic(BLogic *blogic) { blogic_ = blogic; }

  bool init() override { return true; }
  bool isReady() override { return true; }
  void playEarcon(int kind) override;
  void playStatusPrompt(int kind) override;
  void playPrompt(const PromptDescription &prompt) override;
  void playSlotPrompt(const PromptDescription &prompt, const ResultSlot &slot) override;
  void playResultPrompt(const PromptDescription &prompt, const Result &result) override;
  void playAudioFile(const std::string &name) override;
  void playAudioFiles(const std::vector<std::string> &names) override;

  // Paths; each one is checked for being readable (FileNotFoundRejection
  // "Could not open audio file: <path>").
  std::string promptFilePath(const PromptDescription &prompt) const;
  // Refuses a name with a ".." segment (InvalidInputRejection "Audio file
  // name leaves the audio folder"): requested names stay inside the user
  // audio folder. Subfolders are allowed.
  std::string audioFilePath(const std::string &name) const;
  std::string earconFilePath(int kind) const;
  std::string statusPromptFilePath(int kind) const;

  const std::string &language() const { return language_; }
  const std::string &audioPath() const { return audioPath_; }
  const std::string &userAudioPath() const { return userAudioPath_; }
  const std::string &statusPromptsPath() const { return statusPromptsPath_; }

 private:
  // Plays the recording of the prompt, else speaks the text that
  // `spokenText` makes; true when something was handed over.
  bool playOrSpeak(const PromptDescription &prompt,
                   const std::function<std::string()> &spokenText);

  const std::string language_;
  const std::string audioPath_;
  const std::string userAudioPath_;
  const std::string statusPromptsPath_;
  BLogic *blogic_ = nullptr;
};

}  // namespace dm
}  // namespace tev

#endif
