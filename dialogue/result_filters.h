/*
 * Slot filters the dialogue applies to recognition results: merging a new
 * result with the dialogue context, keeping the slots of the matched intent,
 * removing repeated slots, and removing ignore values (filler words).
 */
#ifndef DIALOGUE_RESULT_FILTERS_H
#define DIALOGUE_RESULT_FILTERS_H

#include <string>
#include <vector>

#include "dialogue/dialog_loader.h"
#include "recognition/result.h"

namespace tev {
namespace dm {
namespace resultfilter {

// `other` becomes a copy of `self` whose slots are followed by those slots of
// `other` whose name `self` does not have (empty names compare equal).
void merge(const Result &self, Result &other);

// Keeps only the slots whose inIntent is set.
void discardSlotsNotInIntent(Result &result);

// In every result, removes every slot whose name occurs more than once.
void discardDoubleSlots(std::vector<Result> &results);

// Removes the slots tagged with the ignore slot name, or turns a result made
// only of ignore words into the custom-slot element its orthography names.
// True when the whole utterance is an ignore value and is to be dropped.
bool discardIgnoreSlots(Result &result, SlotList slots, const std::string &ignoreSlotName);

}  // namespace resultfilter
}  // namespace dm
}  // namespace tev

#endif
