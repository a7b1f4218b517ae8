/*
 * Turns the JSON text of a dialogue description into intents, slots and prompts. The text is
 * parsed and its outer shape checked first; then the global part and each intent are read into a
 * working copy. A breach of the format throws from whichever reader finds it, and one handler in
 * loadFromText() logs it and drops the copy. Only after the slot list has been reduced does the
 * copy replace the public description. The readers differ in how strict they are about absent,
 * null and wrongly typed members, so the choice of reader is part of the format.
 */
#include "dialogue/dialog_loader.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <rapidjson/document.h>

#include "core/log/log.h"

namespace tev {
namespace dm {

void dmSlot::virtualAnchor() {}

namespace {

const char *const kLoadError = "Error while loading dialog description";

// A description that parses but breaks the file format; `what` says where.
class MalformedDescription : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Value = rapidjson::Value;

// Does not return, so the readers can use the checked value right after the call. It may be called
// only below fillDescription(), where the exception is caught.
[[noreturn]] void malformed(const std::string &what) { throw MalformedDescription(what); }

// A member that must be a string.
std::string requiredString(const Value &object, const char *key) {
  // An absent member, null and any other type are refused alike; an empty string passes.
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) {
    malformed(std::string("\"") + key + "\" must be a string");
  }
  // Passing the length keeps text after an embedded zero character.
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// A member taken only when it is a string; any other value is ignored.
void stringIfString(const Value &object, const char *key, std::string &out) {
  // When the member is ignored, `out` keeps the value it had.
  auto it = object.FindMember(key);
  if (it != object.MemberEnd() && it->value.IsString()) {
    out.assign(it->value.GetString(), it->value.GetStringLength());
  }
}

// A member where null counts as absent and any other value must be a string.
void stringOrNull(const Value &object, const char *key, std::string &out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || it->value.IsNull()) {
    return;
  }
  if (!it->value.IsString()) {
    malformed(std::string("\"") + key + "\" must be a string or null");
  }
  out.assign(it->value.GetString(), it->value.GetStringLength());
}

// An absent limit gives 0, but a null that is present is refused, unlike in stringOrNull(). So are
// -1, 2.5 and numbers too large for 32 bits.
uint32_t optionalLimit(const Value &object, const char *key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd()) {
    return 0;
  }
  if (!it->value.IsUint()) {
    malformed(std::string("\"") + key + "\" must be an unsigned integer");
  }
  return it->value.GetUint();
}

void globalPrompt(const Value &dialog, const char *key, PromptDescription &prompt) {
  prompt.text = requiredString(dialog, key);
}

void globalPromptId(const Value &dialog, const char *key, PromptDescription &prompt) {
  // The id sits beside the text under a derived key: "globalHelpPrompt" has its id in
  // "globalHelpPrompt_id".
  prompt.id = requiredString(dialog, (std::string(key) + "_id").c_str());
}

// Absent, of another type and empty all give false, and `out` is then not set. On true it points
// into the parsed document and is valid only as long as that lives.
bool isNonEmptyObject(const Value &object, const char *key, const Value *&out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsObject() || it->value.MemberCount() == 0) {
    return false;
  }
  out = &it->value;
  return true;
}

bool isNonEmptyArray(const Value &object, const char *key, const Value *&out) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsArray() || it->value.Empty()) {
    return false;
  }
  out = &it->value;
  return true;
}

void readSlotPrompts(const Value &slotObject, dmSlot &slot) {
  const Value *prompts = nullptr;
  if (!isNonEmptyObject(slotObject, "prompts", prompts)) {
    return;
  }
  struct Entry {
    const char *key;
    // A pointer to member lets one loop fill the five prompts of whichever slot is passed in.
    PromptDescription dmSlot::*prompt;
  };
  static const Entry entries[] = {
      {"elicitation", &dmSlot::elicitationPrompt}, {"confirmation", &dmSlot::confirmationPrompt},
      {"help", &dmSlot::helpPrompt},               {"noMatch", &dmSlot::noMatchPrompt},
      {"noSpeech", &dmSlot::noSpeechPrompt},
  };
  for (const Entry &entry : entries) {
    auto it = prompts->FindMember(entry.key);
    // A prompt that is absent or not a string is skipped without an error, and its id is not
    // looked at.
    if (it == prompts->MemberEnd() || !it->value.IsString()) {
      continue;
    }
    PromptDescription &prompt = slot.*entry.prompt;
    prompt.text.assign(it->value.GetString(), it->value.GetStringLength());
    // Once the text is there, its id becomes mandatory: "help" without "help_id" refuses the whole
    // description.
    prompt.id = requiredString(*prompts, (std::string(entry.key) + "_id").c_str());
  }
  // A slot is required when its elicitation text has at least two bytes; "" or "?" makes it
  // optional. A slot without prompts has returned above and keeps its default.
  slot.required = slot.elicitationPrompt.text.size() >= 2;
}

void readNameTypeTag(const Value &slotObject, dmSlot &slot) {
  stringOrNull(slotObject, "name", slot.name);
  stringOrNull(slotObject, "type", slot.type);
  stringOrNull(slotObject, "tag", slot.tag);
}

void readConfigurationAction(const Value &slotObject, dmSlot &slot) {
  stringIfString(slotObject, "slot configuration", slot.configuration);
  stringIfString(slotObject, "slot action", slot.action);
}

void readElements(const Value &slotObject, dmCustomSlot &slot) {
  const Value *elements = nullptr;
  // Missing or empty elements are no error; the slot then simply has none.
  if (!isNonEmptyArray(slotObject, "elements", elements)) {
    return;
  }
  for (const Value &element : elements->GetArray()) {
    if (!element.IsObject()) {
      malformed("an element of \"elements\" must be an object");
    }
    IntentRecord record;
    SlotRecord form;
    stringOrNull(element, "reference", record.reference);
    stringOrNull(element, "id", record.id);
    stringOrNull(element, "canonical", form.canonical);
    stringOrNull(element, "prefix", form.prefix);
    stringOrNull(element, "sufix", form.sufix);
    const Value *synonyms = nullptr;
    if (isNonEmptyArray(element, "synonyms", synonyms)) {
      for (const Value &synonym : synonyms->GetArray()) {
        if (!synonym.IsString()) {
          malformed("an element of \"synonyms\" must be a string");
        }
        form.synonyms.emplace_back(synonym.GetString(), synonym.GetStringLength());
      }
    }
    // Each element gets exactly one form, even if it names no canonical text, prefix, suffix or
    // synonym.
    record.forms.push_back(std::move(form));
    slot.elements.push_back(std::move(record));
  }
}

// Creates the slot object of the class that the slot's keys choose: a number
// slot when it has a non-null "type" and a "minimum", else a custom slot.
std::shared_ptr<dmSlot> readSlot(const Value &slotObject) {
  if (!slotObject.IsObject()) {
    malformed("an element of \"slots\" must be an object");
  }
  auto type = slotObject.FindMember("type");
  bool hasType = type != slotObject.MemberEnd() && !type->value.IsNull();
  // The mere presence of "minimum" decides, whatever its value. With {"type": "T", "minimum": 1}
  // the slot is a number slot, but its minimum stays at the default because 1 is not a string. Any
  // "elements" of a number slot are not read.
  if (hasType && slotObject.HasMember("minimum")) {
    auto slot = std::make_shared<dmIntNumberSlot>();
    readNameTypeTag(slotObject, *slot);
    stringIfString(slotObject, "minimum", slot->minimum);
    stringIfString(slotObject, "maximum", slot->maximum);
    stringIfString(slotObject, "step", slot->step);
    stringIfString(slotObject, "unit", slot->unit);
    readConfigurationAction(slotObject, *slot);
    readSlotPrompts(slotObject, *slot);
    return slot;
  }
  auto slot = std::make_shared<dmCustomSlot>();
  readNameTypeTag(slotObject, *slot);
  readConfigurationAction(slotObject, *slot);
  readSlotPrompts(slotObject, *slot);
  readElements(slotObject, *slot);
  return slot;
}

void readIntent(const Value &intentObject, DialogDescription &description) {
  if (!intentObject.IsObject()) {
    malformed("an element of \"intents\" must be an object");
  }
  IntentDescription intent;
  // A name that is not a string is ignored, so the intent stays nameless and ends up among the
  // ordinary ones.
  stringIfString(intentObject, "name", intent.name);
  stringIfString(intentObject, "intent configuration", intent.configuration);
  stringIfString(intentObject, "intent action", intent.action);

  const Value *prompts = nullptr;
  // An empty prompts object counts as absent, but one with any member must have all four strings.
  if (isNonEmptyObject(intentObject, "prompts", prompts)) {
    intent.confirmationPrompt.text = requiredString(*prompts, "confirmation");
    intent.helpPrompt.text = requiredString(*prompts, "help");
    intent.confirmationPrompt.id = requiredString(*prompts, "confirmation_id");
    intent.helpPrompt.id = requiredString(*prompts, "help_id");
  }

  const Value *slots = nullptr;
  if (isNonEmptyArray(intentObject, "slots", slots)) {
    for (const Value &slotObject : slots->GetArray()) {
      std::shared_ptr<dmSlot> slot = readSlot(slotObject);
      // Both lists hold the same object, so a change made through one is seen through the other.
      // Slots of the built-in intents enter the description's list as well.
      intent.slots.push_back(slot);
      description.slots.push_back(slot);
    }
  }

  // The comparison is exact, so "HelpIntent" is an ordinary intent. When a built-in name occurs
  // twice, the later intent replaces the earlier one.
  if (intent.name == "cancelintent") {
    description.cancelIntent = std::move(intent);
  } else if (intent.name == "helpintent") {
    description.helpIntent = std::move(intent);
  } else if (intent.name == "correctionintent") {
    description.correctionIntent = std::move(intent);
  } else if (intent.name == "repeatintent") {
    description.repeatIntent = std::move(intent);
  } else {
    description.intents.push_back(std::move(intent));
  }
}

// Keeps the first slot of each type, in order of first appearance.
void reduceSlotsByType(SlotList &slots) {
  // An empty type is compared like any other, so of several untyped slots only the first is kept.
  // Dropped slots live on in their intents.
  SlotList kept;
  for (auto &slot : slots) {
    bool seen = false;
    for (const auto &k : kept) {
      if (k->type == slot->type) {
        seen = true;
        break;
      }
    }
    if (!seen) {
      kept.push_back(slot);
    }
  }
  slots.swap(kept);
}

void fillDescription(const Value &dialog, DialogDescription &d) {
  d.name = "dialog";
  d.version = requiredString(dialog, "version");
  d.maxNoMatch = optionalLimit(dialog, "maxNoMatch");
  d.maxNoSpeech = optionalLimit(dialog, "maxNoSpeech");
  d.maxRetrials = optionalLimit(dialog, "maxRetrials");
  d.language = requiredString(dialog, "language");
  d.invocationName = requiredString(dialog, "invocationName");
  globalPrompt(dialog, "globalNoSpeechPrompt", d.globalNoSpeechPrompt);
  globalPrompt(dialog, "globalNoMatchPrompt", d.globalNoMatchPrompt);
  globalPrompt(dialog, "globalErrorPrompt", d.globalErrorPrompt);
  globalPrompt(dialog, "globalDisambigPrompt", d.globalDisambigPrompt);
  globalPrompt(dialog, "globalHelpPrompt", d.globalHelpPrompt);
  globalPromptId(dialog, "globalNoSpeechPrompt", d.globalNoSpeechPrompt);
  globalPromptId(dialog, "globalNoMatchPrompt", d.globalNoMatchPrompt);
  globalPromptId(dialog, "globalErrorPrompt", d.globalErrorPrompt);
  globalPromptId(dialog, "globalDisambigPrompt", d.globalDisambigPrompt);
  globalPromptId(dialog, "globalHelpPrompt", d.globalHelpPrompt);
  // Needs "intents" to be an existing array; loadFromText() checks that before it calls this
  // function.
  for (const Value &intentObject : dialog["intents"].GetArray()) {
    readIntent(intentObject, d);
  }
}

}  // namespace

bool DialogLoader::load(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    LOG_ERROR("Unable to open dialog configuration file...\n");
    return false;
  }
  std::ostringstream content;
  // An empty file gives empty text, which the parser then refuses.
  content << file.rdbuf();
  if (file.bad()) {
    LOG_ERROR("Unable to open dialog configuration file...\n");
    return false;
  }
  return loadFromText(content.str());
}

bool DialogLoader::loadFromText(const std::string &text) {
  rapidjson::Document document;
  // Iterative, so that a file nested however deeply cannot exhaust the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  // The order matters: HasMember() may be called only on an object, so the parse result and the
  // type are tested first.
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("dialog")) {
    LOG_ERROR("%s", kLoadError);
    return false;
  }
  const Value &dialog = document["dialog"];
  if (!dialog.IsObject() || !dialog.HasMember("version") || !dialog["version"].IsString()) {
    LOG_ERROR("%s", kLoadError);
    return false;
  }
  auto intents = dialog.FindMember("intents");
  if (intents == dialog.MemberEnd() || !intents->value.IsArray()) {
    // Without an intents array the load succeeds but takes over nothing, not even the version or
    // the limits.
    return true;
  }
  // Built on a copy, so that a malformed file leaves the description untouched.
  DialogDescription loaded = description;
  try {
    fillDescription(dialog, loaded);
  } catch (const MalformedDescription &e) {
    LOG_ERROR("%s", kLoadError);
    LOG_ERROR("Malformed dialog description: %s", e.what());
    return false;
  }
  // Runs after the last intent, since a repeated type can come from any of them.
  reduceSlotsByType(loaded.slots);
  // Nothing after this point can fail, so callers never see a half-filled description.
  description = std::move(loaded);
  return true;
}

}  // namespace dm
}  // namespace tev
