/*
 * Checks how DialogLoader turns the slot declarations of a JSON description into dmSlot objects.
 * Each case writes a slot as JSON text, wraps it into a minimal description through loadSlots or
 * onlySlot, and inspects the object that comes back. The concrete class is found with
 * dynamic_cast, as the description holds the slots through pointers to their base. The last cases
 * cover copying the base part and shared ownership.
 */
#include "dialogue/dm_slot.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dialogue/dialog_loader.h"

namespace tev {
namespace dm {
namespace {

// Loads a description with one intent holding the given slot objects.
DialogDescription loadSlots(const std::string &slots) {
  // The global prompts are present but blank, since the cases look at slots alone. The argument is
  // pasted in as it is and must be a complete JSON array.
  std::string text = R"({"dialog": {"version": "1", "language": "l", "invocationName": "i",
    "globalNoSpeechPrompt": "", "globalNoSpeechPrompt_id": "", "globalNoMatchPrompt": "",
    "globalNoMatchPrompt_id": "", "globalErrorPrompt": "", "globalErrorPrompt_id": "",
    "globalDisambigPrompt": "", "globalDisambigPrompt_id": "", "globalHelpPrompt": "",
    "globalHelpPrompt_id": "", "intents": [{"name": "a", "slots": )" +
                     slots + "}]}}";
  DialogLoader loader;
  EXPECT_TRUE(loader.loadFromText(text)) << slots;
  // Returns a copy that outlives the local loader; the slot objects stay alive through the shared
  // pointers in it.
  return loader.description;
}

// For cases with a single declaration. The returned pointer keeps the slot alive after the
// description is destroyed.
std::shared_ptr<dmSlot> onlySlot(const std::string &slotObject) {
  DialogDescription d = loadSlots("[" + slotObject + "]");
  if (d.intents.size() != 1 || d.intents[0].slots.size() != 1) {
    ADD_FAILURE() << "no slot read from " << slotObject;
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an empty slot returned; callers can then dereference the result without a
    // check.
    return std::make_shared<dmCustomSlot>();
  }
  return d.intents[0].slots[0];
}

struct ClassCase {
  const char *slot;
  bool integer;
  const char *minimum;
};

class SlotClass : public ::testing::TestWithParam<ClassCase> {};

// The two casts must give opposite answers, so a slot that is neither class, or a plain dmSlot,
// fails the case.
TEST_P(SlotClass, FollowsTypeAndMinimum) {
  std::shared_ptr<dmSlot> slot = onlySlot(GetParam().slot);
  auto *number = dynamic_cast<dmIntNumberSlot *>(slot.get());
  auto *custom = dynamic_cast<dmCustomSlot *>(slot.get());
  EXPECT_EQ(number != nullptr, GetParam().integer) << GetParam().slot;
  EXPECT_EQ(custom != nullptr, !GetParam().integer) << GetParam().slot;
  if (number) {
    EXPECT_EQ(number->minimum, GetParam().minimum);
  }
}

// A number slot needs a type and a minimum key. The minimum may be of the wrong JSON kind: the
// number 1 still selects the class, but its text stays empty. A type that is missing or null gives
// a custom slot even with a minimum.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlotClass,
    ::testing::Values(ClassCase{R"({"type": "N", "minimum": "1"})", true, "1"},
                      ClassCase{R"({"type": "N", "minimum": 1})", true, ""},
                      ClassCase{R"({"minimum": "1"})", false, ""},
                      ClassCase{R"({"type": null, "minimum": "1"})", false, ""},
                      ClassCase{R"({"type": "N"})", false, ""}));

TEST(DmSlot, NumberSlotKeepsItsTexts) {
  auto slot = onlySlot(R"({"name": "temp", "type": "NUMBER", "tag": "t", "minimum": "5", "maximum": "30",
    "step": "1", "unit": "C", "slot configuration": "cfg", "slot action": "act"})");
  auto *number = dynamic_cast<dmIntNumberSlot *>(slot.get());
  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->name, "temp");
  EXPECT_EQ(number->type, "NUMBER");
  EXPECT_EQ(number->tag, "t");
  EXPECT_EQ(number->maximum, "30");
  EXPECT_EQ(number->step, "1");
  EXPECT_EQ(number->unit, "C");
  EXPECT_EQ(number->configuration, "cfg");
  EXPECT_EQ(number->action, "act");
}

struct RequiredCase {
  const char *prompts;
  bool required;
};

class SlotRequired : public ::testing::TestWithParam<RequiredCase> {};

TEST_P(SlotRequired, FollowsTheElicitationLength) {
  auto slot = onlySlot(std::string(R"({"type": "T", "prompts": )") + GetParam().prompts + "}");
  EXPECT_EQ(slot->required, GetParam().required) << GetParam().prompts;
}

// One character is too short and two are enough, so "a" and "ab" mark the boundary. A help prompt
// does not make a slot required, however long it is.
INSTANTIATE_TEST_SUITE_P(Cases, SlotRequired,
                         ::testing::Values(RequiredCase{R"({"elicitation": "a", "elicitation_id": "e"})", false},
                                           RequiredCase{R"({"elicitation": "ab", "elicitation_id": "e"})", true},
                                           RequiredCase{R"({"help": "help me", "help_id": "h"})", false},
                                           RequiredCase{"{}", false}));

TEST(DmSlot, ReadsAllFivePrompts) {
  // The unknown key with a number as its value must not spoil the prompts around it.
  auto slot = onlySlot(R"({"type": "T", "prompts": {
    "elicitation": "Which room?", "elicitation_id": "e1", "confirmation": "Room _T_", "confirmation_id": "c1",
    "help": "Say a room", "help_id": "h1", "noMatch": "Pardon?", "noMatch_id": "m1",
    "noSpeech": "Hello?", "noSpeech_id": "s1", "unknown": 3}})");
  EXPECT_TRUE(slot->required);
  EXPECT_EQ(slot->elicitationPrompt.text, "Which room?");
  EXPECT_EQ(slot->elicitationPrompt.id, "e1");
  EXPECT_EQ(slot->confirmationPrompt.id, "c1");
  EXPECT_EQ(slot->helpPrompt.text, "Say a room");
  EXPECT_EQ(slot->noMatchPrompt.id, "m1");
  EXPECT_EQ(slot->noSpeechPrompt.text, "Hello?");
}

TEST(DmSlot, PromptThatIsNotAStringIsIgnored) {
  // The number in place of the elicitation text leaves that prompt empty and the slot optional,
  // while the help prompt after it is still read.
  auto slot = onlySlot(R"({"type": "T", "prompts": {"elicitation": 5, "help": "h", "help_id": "hid"}})");
  EXPECT_FALSE(slot->required);
  EXPECT_EQ(slot->elicitationPrompt.text, "");
  EXPECT_EQ(slot->helpPrompt.id, "hid");
}

TEST(DmSlot, CustomSlotElements) {
  // The null tag is read as an empty string. The first element leaves out most keys to show their
  // defaults; the second sets each of them.
  auto slot = onlySlot(R"({"name": "colour", "type": "COLOUR", "tag": null, "elements": [
    {"canonical": "red", "synonyms": ["crimson", "scarlet"]},
    {"reference": "r2", "id": "42", "canonical": "blue", "prefix": "p", "sufix": "s", "synonyms": []}]})");
  auto *custom = dynamic_cast<dmCustomSlot *>(slot.get());
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->tag, "");
  ASSERT_EQ(custom->elements.size(), 2u);
  const IntentRecord &first = custom->elements[0];
  EXPECT_EQ(first.reference, "");
  EXPECT_EQ(first.id, "");
  // An element becomes one record with one form: reference and id belong to the record, while
  // canonical, prefix, sufix and synonyms belong to the form.
  ASSERT_EQ(first.forms.size(), 1u);
  EXPECT_EQ(first.forms[0].canonical, "red");
  EXPECT_EQ(first.forms[0].prefix, "");
  EXPECT_EQ(first.forms[0].sufix, "");
  EXPECT_EQ(first.forms[0].synonyms, (std::vector<std::string>{"crimson", "scarlet"}));
  const IntentRecord &second = custom->elements[1];
  EXPECT_EQ(second.reference, "r2");
  EXPECT_EQ(second.id, "42");
  ASSERT_EQ(second.forms.size(), 1u);
  EXPECT_EQ(second.forms[0].prefix, "p");
  EXPECT_EQ(second.forms[0].sufix, "s");
  EXPECT_TRUE(second.forms[0].synonyms.empty());
}

TEST(DmSlot, TypeOnlyGivesCustomSlotWithoutElements) {
  auto slot = onlySlot(R"({"type": "T"})");
  auto *custom = dynamic_cast<dmCustomSlot *>(slot.get());
  ASSERT_NE(custom, nullptr);
  EXPECT_TRUE(custom->elements.empty());
  EXPECT_FALSE(custom->required);
}

TEST(DmSlot, AssignmentCopiesTheBasePart) {
  auto slot = onlySlot(R"({"name": "n", "type": "T", "tag": "g", "minimum": "1", "prompts": {
    "elicitation": "Which?", "elicitation_id": "e"}})");
  dmSlot copy;
  // Copies the dmSlot part alone; the minimum of the number slot has no place in the copy. The
  // dialogue manager keeps its requested slot in this way.
  copy = *slot;
  EXPECT_EQ(copy.name, "n");
  EXPECT_EQ(copy.type, "T");
  EXPECT_EQ(copy.tag, "g");
  EXPECT_TRUE(copy.required);
  EXPECT_EQ(copy.elicitationPrompt.id, "e");
}

TEST(DmSlot, LastDescriptionCopyFreesTheSlots) {
  // Weak pointers watch the slots without adding to the use count or keeping them alive.
  std::weak_ptr<dmSlot> number, custom;
  {
    DialogDescription d = loadSlots(R"([{"type": "N", "minimum": "0"}, {"type": "C", "elements": [{"id": "1"}]}])");
    DialogDescription copy = d;
    number = copy.slots[0];
    custom = copy.slots[1];
    // Two descriptions times two lists make 4. The loader inside loadSlots is already gone and
    // holds no share.
    EXPECT_EQ(number.use_count(), 4);  // intent and description list, in both copies
  }
  EXPECT_TRUE(number.expired());
  EXPECT_TRUE(custom.expired());
}

}  // namespace
}  // namespace dm
}  // namespace tev
