/*
 * Dialogue slots: one piece of information an intent can carry. The loader
 * creates one object per slot declaration of the dialogue description and
 * shares it through shared pointers; afterwards the objects are only read.
 */
#ifndef DIALOGUE_DM_SLOT_H
#define DIALOGUE_DM_SLOT_H

#include <cstdint>
#include <string>
#include <vector>

#include "recognition/result.h"

namespace tev {
namespace dm {

// One prompt of the dialogue description: the words (spoken when the
// recording is missing) and the recording's file stem ("" or "null": none).
struct PromptDescription {
  std::string text;
  std::string auxText;
  std::string id;
  uint64_t auxValue = 0;
};

// Base of the slot family. The one virtual operation gives the family run-time
// type information, so that a holder can tell a dmCustomSlot by its type.
// Slot objects are only ever owned by shared pointers made for their concrete
// class, so the destructor need not be virtual; the dialogue manager keeps a
// dmSlot value of its own (assigned from the dmSlot part of an intent's slot).
class dmSlot {
 public:
  virtual void virtualAnchor();

  std::string spareText0;
  std::string name;  // display name, used in the dialogue manager's messages
  std::string type;  // name under which recognition reports the slot's value
  std::string tag;
  bool required = false;  // the elicitation prompt has two characters or more
  std::string spareText1;
  std::string spareText2;
  PromptDescription elicitationPrompt;
  PromptDescription confirmationPrompt;
  PromptDescription helpPrompt;
  PromptDescription noMatchPrompt;
  PromptDescription noSpeechPrompt;
  std::string action;
  std::string configuration;
};

// A number slot. The bounds are the texts of the file, carried for the
// application; nothing checks a value against them.
class dmIntNumberSlot : public dmSlot {
 public:
  std::string minimum;
  std::string maximum;
  std::string step;
  std::string unit;
};

// A slot whose values come from a list of elements.
class dmCustomSlot : public dmSlot {
 public:
  std::vector<IntentRecord> elements;
};

}  // namespace dm
}  // namespace tev

#endif
