/*
 * The dialogue description of a speech application ("dialog/main.dat") and
 * its loader. The description names the intents, their slots and prompts,
 * and the global prompts and limits of the dialogue.
 */
#ifndef DIALOGUE_DIALOG_LOADER_H
#define DIALOGUE_DIALOG_LOADER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogue/dm_slot.h"

namespace tev {
namespace dm {

using SlotList = std::vector<std::shared_ptr<dmSlot>>;

struct IntentDescription {
  std::string name;
  std::string spareText1;
  std::string spareText2;
  SlotList slots;
  PromptDescription confirmationPrompt;
  PromptDescription helpPrompt;
  std::string configuration;
  std::string action;
};

struct DialogDescription {
  uint32_t maxNoMatch = 0;
  uint32_t maxNoSpeech = 0;
  uint32_t maxRetrials = 0;
  std::string name;
  std::string version;
  std::string invocationName;
  std::string language;
  std::string spareText;
  std::vector<IntentDescription> intents;
  SlotList slots;  // one slot per distinct slot type, first declaration wins
  IntentDescription helpIntent;
  IntentDescription cancelIntent;
  IntentDescription correctionIntent;
  IntentDescription repeatIntent;
  PromptDescription globalNoSpeechPrompt;
  PromptDescription globalNoMatchPrompt;
  PromptDescription globalDisambigPrompt;
  PromptDescription globalHelpPrompt;
  PromptDescription globalErrorPrompt;
};

class DialogLoader {
 public:
  // Reads the description file into `description`. False after an ERR log
  // line; then the description is exactly as it was before the call.
  bool load(const std::string &path);

  // Parses a description held in memory; the same rules as load().
  bool loadFromText(const std::string &text);

  const DialogDescription &getDescription() const { return description; }

  DialogDescription description;
};

}  // namespace dm
}  // namespace tev

#endif
