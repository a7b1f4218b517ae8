// Prompt output interface: earcons, status prompts, dialogue prompts and
// audio files.
#ifndef CORE_NLG_H
#define CORE_NLG_H

#include <string>
#include <vector>

#include "recognition/result.h"

namespace tev {
namespace dm {

// Declarations are enough here, since this header uses these types only through pointers and
// references.
class DialogSystem;
class Player;
struct PromptDescription;

class Nlg {
 public:
  // Unscoped, so the values convert to the int that playEarcon and playStatusPrompt take. Both
  // enums start at 0, so the compiler does not notice when a value of one is passed as the other.
  enum Earcon : int { Start = 0, Stop = 1 };
  enum StatusPrompt : int { UseTtsFalse = 0, NoTtsVoice = 1, WrongTtsVoice = 2 };

  Nlg(DialogSystem *dialogSystem, Player *player, bool promptsEnabled)
      : dialogSystem(dialogSystem), player(player), promptsEnabled(promptsEnabled) {}
  // PassBuilder::makeNlg returns a unique_ptr<Nlg>, so implementations are deleted through this
  // base.
  virtual ~Nlg() = default;

  virtual bool init() = 0;
  virtual bool isReady() = 0;
  virtual void playEarcon(int kind) = 0;
  virtual void playStatusPrompt(int kind) = 0;
  virtual void playPrompt(const PromptDescription &prompt) = 0;
  virtual void playSlotPrompt(const PromptDescription &prompt, const ResultSlot &slot) = 0;
  virtual void playResultPrompt(const PromptDescription &prompt, const Result &result) = 0;
  virtual void playAudioFile(const std::string &name) = 0;
  virtual void playAudioFiles(const std::vector<std::string> &names) = 0;

  Player *getPlayer() const { return player; }

  // Neither pointer is owned: nothing here deletes them, so both objects must outlive their use.
  DialogSystem *dialogSystem = nullptr;
  Player *player = nullptr;
  bool promptsEnabled = false;
};

// Declared beside Nlg; nothing in the system implements it yet.
class Platform {
 public:
  Platform() = default;
  virtual ~Platform() = default;
  virtual bool initialise() = 0;
};

}  // namespace dm
}  // namespace tev

#endif
