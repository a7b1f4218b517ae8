/*
 * Rewrites the slot lists of recognition results in place. The removing functions collect the
 * slots to keep in a new vector and swap it in, so the remaining slots keep their order.
 * discardIgnoreSlots first sorts the slots by tag in one pass, and only when ignore slots stand
 * without a user-defined one does it search the declared custom slots for the spoken words.
 */
#include "dialogue/result_filters.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/log/log.h"

namespace tev {
namespace dm {
namespace resultfilter {

namespace {

bool hasSlotNamed(const std::vector<ResultSlot> &slots, const std::string &name) {
  for (const ResultSlot &slot : slots) {
    if (slot.name == name) return true;
  }
  return false;
}

// Keeps the slots that carry a tag other than the ignore slot name.
void keepUserDefinedSlots(Result &result, const std::string &ignoreSlotName) {
  log_message(LOG_DBG, "result", __LINE__, "Discard ignore slot(s) from list of slots");
  std::vector<ResultSlot> kept;
  for (ResultSlot &slot : result.slots) {
    // Slots without a tag are dropped too. Moving out of the old list is fine because the swap
    // below discards it.
    if (!slot.tag.empty() && slot.tag != ignoreSlotName) kept.push_back(std::move(slot));
  }
  result.slots.swap(kept);
}

// The element id as a decimal number in the low 32 bits; false when the text
// is no decimal number of the signed 32-bit range.
bool elementId(const std::string &text, uint64_t &id) {
  // Without this check strtoll would turn the empty text into 0 with nothing left over, and it
  // would pass as a valid id.
  if (text.empty()) return false;
  char *end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an older error would make a good number
  // fail.
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  // Going through 32 bits keeps the upper half zero: "-1" becomes 0xFFFFFFFF and not a value with
  // all 64 bits set.
  id = static_cast<uint32_t>(static_cast<int32_t>(value));
  return true;
}

}  // namespace

void merge(const Result &self, Result &other) {
  log_message(LOG_DBG, "result", __LINE__, "Merge results");
  Result merged = self;
  for (const ResultSlot &slot : other.slots) {
    // Names are compared with `self` only, so two slots of `other` that share a new name are both
    // appended: x, y merged with y, z, z gives x, y, z, z.
    if (self.slots.empty() || !hasSlotNamed(self.slots, slot.name)) merged.slots.push_back(slot);
  }
  other = std::move(merged);
}

void discardSlotsNotInIntent(Result &result) {
  log_message(LOG_DBG, "result", __LINE__, "Discard slots not found in the intent");
  std::vector<ResultSlot> kept;
  for (ResultSlot &slot : result.slots) {
    if (slot.inIntent) kept.push_back(std::move(slot));
  }
  result.slots.swap(kept);
}

void discardDoubleSlots(std::vector<Result> &results) {
  log_message(LOG_DBG, "result", __LINE__, "Discard double slots");
  for (Result &result : results) {
    std::vector<ResultSlot> kept;
    for (size_t i = 0; i < result.slots.size(); ++i) {
      bool repeated = false;
      for (size_t j = 0; j < result.slots.size() && !repeated; ++j) {
        repeated = j != i && result.slots[j].name == result.slots[i].name;
      }
      // Copied, not moved: slots further on are still compared with this one's name.
      if (!repeated) kept.push_back(result.slots[i]);
    }
    result.slots.swap(kept);
  }
}

bool discardIgnoreSlots(Result &result, SlotList slots, const std::string &ignoreSlotName) {
  if (result.slots.empty()) return false;
  bool anyTagged = false, anyIgnore = false, anyUserDefined = false;
  uint32_t ignoreConfidence = 0;
  for (const ResultSlot &slot : result.slots) {
    if (slot.tag.empty()) continue;
    anyTagged = true;
    if (slot.tag == ignoreSlotName) {
      anyIgnore = true;
      // With several ignore slots the confidence of the last one counts.
      ignoreConfidence = slot.confidence;
    } else {
      anyUserDefined = true;
    }
  }
  // A result with only untagged slots is left whole, although untagged slots are removed whenever
  // an ignore slot is present.
  if (!anyTagged) return false;
  if (anyUserDefined && !anyIgnore) {
    log_message(LOG_DBG, "result", __LINE__, "Result has no ignore slots");
    return false;
  }
  if (anyUserDefined) {
    keepUserDefinedSlots(result, ignoreSlotName);
    return false;
  }
  log_message(LOG_DBG, "result", __LINE__, "Result contains ignore slot(s) and no user-defined slots");
  for (const auto &declared : slots) {
    // The ignore slot's own elements are the filler words, so searching them would turn a filler
    // into a user value.
    if (declared->type == ignoreSlotName) continue;
    auto *custom = dynamic_cast<const dmCustomSlot *>(declared.get());
    if (custom == nullptr) continue;
    for (const IntentRecord &element : custom->elements) {
      for (const SlotRecord &form : element.forms) {
        // The whole orthography must equal the canonical form or a synonym exactly, including
        // case. The first match with a usable id wins, in order of declaration.
        bool match = result.orthography == form.canonical;
        for (size_t i = 0; !match && i < form.synonyms.size(); ++i) match = result.orthography == form.synonyms[i];
        if (!match) continue;
        uint64_t id = 0;
        if (!elementId(element.id, id)) {
          // A fault of the dialogue description: the element is skipped.
          log_message(LOG_WRN, "result", __LINE__, "Custom slot element id (%s) is not a number", element.id.c_str());
          continue;
        }
        ResultSlot slot;
        // The value is the canonical form while the orthography keeps the spoken words: "scarlet"
        // said for "red" gives value "red" and orthography "scarlet".
        slot.values.push_back(form.canonical);
        slot.orthography = result.orthography;
        slot.ids.push_back(id);
        slot.name = declared->name;
        slot.tag = declared->type;
        slot.descriptionTag = declared->tag;
        slot.confidence = ignoreConfidence;
        slot.pending = true;
        slot.inIntent = false;
        log_message(LOG_DBG, "result", __LINE__, "Result is a custom slot");
        result.slots.push_back(std::move(slot));
        // Runs after the new slot is appended; its tag differs from the ignore name, so the ignore
        // slots go and it stays.
        keepUserDefinedSlots(result, ignoreSlotName);
        return false;
      }
    }
  }
  // Only an utterance that is exactly the placeholder is dropped, and its slots are left as they
  // were. With any further word the result is kept and just loses its slots.
  if (result.normalizedOrthography == "__SLOT_" + ignoreSlotName + "__") {
    log_message(LOG_DBG, "result", __LINE__, "Whole result orthography is an ignore value");
    return true;
  }
  keepUserDefinedSlots(result, ignoreSlotName);
  return false;
}

}  // namespace resultfilter
}  // namespace dm
}  // namespace tev
