// Reading recognition results into Result lists (N-best JSON text, N-best
// engine objects, semantic results), the normalisation of slot values
// (numbers, dates and times, custom-slot words) and the collapsing of
// hypotheses of one intent.
#ifndef RECOGNITION_RESULT_DS_H
#define RECOGNITION_RESULT_DS_H

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/status.h"
#include "dialogue/dialog_loader.h"
#include "lh.h"
#include "recognition/result.h"

namespace tev {
namespace dm {

// ---- Readers ---------------------------------------------------------------

std::vector<Result> readNBestJsonResult(const std::string &json, uint32_t minConfidence,
                                        SlotList slots,
                                        const std::vector<DynamicSlotContent> &dynamicSlots);
std::vector<Result> readNBestResult(LH_OBJ result, uint32_t minConfidence, SlotList slots);
std::vector<Result> readSem3Result(LH_OBJ result, uint32_t maxAlternatives,
                                   uint32_t minProbability, SlotList slots);

// Fills the first slot of `working` from one item object of the N-best JSON.
void readNBestItem(const rapidjson::Value &item, Result &working);

bool isDynamicSlotName(const ResultSlot &slot, const std::vector<DynamicSlotContent> &contents);
void setDescriptionTag(ResultSlot &slot, SlotList slots);

// ---- Normalisation ---------------------------------------------------------

void normaliseSlotValues(ResultSlot &slot, SlotList slots);
void evaluateNumberIds(ResultSlot &slot);
void evaluateDateTimeIds(ResultSlot &slot);
void applyCustomSlotElements(ResultSlot &slot, const dmSlot &description);
void evaluateSlotIds(ResultSlot &slot);

// The "%.6f" text of a value, complete whatever its length.
std::string formatFixed6(double value);

// ---- Post-processing -------------------------------------------------------

// Replaces the list by its first result, completed with the slots of later
// results of the same intent whose confidence is within half of the first.
void collapseResults(std::vector<Result> &results);

}  // namespace dm
}  // namespace tev

#endif
