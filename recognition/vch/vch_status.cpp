/*
 * Packs a helper status and an engine status into one 64-bit value, splits it again, and turns the
 * codes into text. A caller usually takes one half with vch_HelperStatus or vch_EngineStatus and
 * passes it to the matching name function. Helper, engine, abnormal-condition and table statuses
 * are looked up by position, so the order of those tables is part of the contract, while event
 * flags are searched by value. The tables are constant and nothing here allocates or keeps state,
 * so returned strings stay valid for the whole run and must not be freed.
 */
#include "recognition/vch/vch_status.h"

#include <stddef.h>

namespace {

// The common answer for a code outside its table. Because of it the lookups return printable text
// instead of null for an out-of-range code.
const char *const kUnknown = "unknown";

// The index is the numeric value of vch_eStatus, so entry 5 must be the name of code 5,
// vch_eStatusErrorContextsLimitExceeded. A new code needs its name at the same position as in the
// enum. The fixed size makes the compiler reject surplus names, but a missing one would leave a
// null pointer at the end, and one left out in the middle would shift all names after it.
const char *const kHelperStatusNames[vch_eStatusCount] = {
    "vch_eStatusOk",
    "vch_eStatusFailure",
    "vch_eStatusErrorAllocatingMemory",
    "vch_eStatusErrorAllocatingNewInstanceMemory",
    "vch_eStatusErrorInsufficientInstanceMemoryProvided",
    "vch_eStatusErrorContextsLimitExceeded",
    "vch_eStatusErrorInitialisingHeap",
    "vch_eStatusErrorInitialisingBaseComponent",
    "vch_eStatusErrorInitialisingAsrComponent",
    "vch_eStatusErrorInitialisingSem3Component",
    "vch_eStatusErrorInitialisingPronComponent",
    "vch_eStatusErrorCreatingInputStreamForStaticData",
    "vch_eStatusErrorCreatingInputStreamForAcmodFile",
    "vch_eStatusErrorCreatingInputStreamForAcmodFromMemory",
    "vch_eStatusErrorCreatingAcmodObject",
    "vch_eStatusErrorCreatingInputStreamForContextFile",
    "vch_eStatusErrorCreatingInputStreamForContextFromMemory",
    "vch_eStatusErrorCreatingContextObject",
    "vch_eStatusErrorCreatingInputStreamForClcFile",
    "vch_eStatusErrorCreatingInputStreamForClcFromMemory",
    "vch_eStatusErrorCreatingClcObject",
    "vch_eStatusErrorCreatingAudioSourceObject",
    "vch_eStatusErrorCreatingFxObject",
    "vch_eStatusErrorCreatingJbObject",
    "vch_eStatusErrorCreatingGateRecogniserObject",
    "vch_eStatusErrorCreatingMainRecogniserObject",
    "vch_eStatusErrorCreatingSem3Object",
    "vch_eStatusErrorCreatingAudioTypeObject",
    "vch_eStatusErrorCreatingRecognitionResultObject",
    "vch_eStatusErrorCreatingSem3ResultObject",
    "vch_eStatusErrorCreatingGateRecResult",
    "vch_eStatusErrorLinkingFxToAudioSource",
    "vch_eStatusErrorLinkingJbToFx",
    "vch_eStatusErrorLinkingRecogniserToJb",
    "vch_eStatusErrorLinkingFirstGateRecToJb",
    "vch_eStatusErrorLinkingGateRecognisers",
    "vch_eStatusErrorLinkingLastGateRecToJb",
    "vch_eStatusErrorLinkingRecToSem3",
    "vch_eStatusErrorLoadingContextOnMainRecogniser",
    "vch_eStatusErrorLoadingGateContextOnRecogniser",
    "vch_eStatusErrorLoadingContextOnSem3Engine",
    "vch_eStatusErrorConfiguringFxWithTheAcmod",
    "vch_eStatusErrorAppendingContextUserData",
    "vch_eStatusErrorSettingAudioTypeOnAudioSource",
    "vch_eStatusErrorStartingAudioSource",
    "vch_eStatusErrorStoppingAudioSourceInThisState",
    "vch_eStatusErrorStoppingAudioSource",
    "vch_eStatusErrorRemovingContextFromMainRecogniser",
    "vch_eStatusErrorRemovingContextFromGateRecogniser",
    "vch_eStatusErrorRemovingContextFromSem3Engine",
    "vch_eStatusErrorReleasingRecConsumer",
    "vch_eStatusErrorReleasingAudioSourceConsumer",
    "vch_eStatusErrorReleasingFxConsumer",
    "vch_eStatusErrorReleasingJbConsumer",
    "vch_eStatusErrorReleasingGateRecConsumer",
    "vch_eStatusErrorClosingAudioTypeObject",
    "vch_eStatusErrorClosingResultObject",
    "vch_eStatusErrorClosingSem3Engine",
    "vch_eStatusErrorClosingMainRecogniserObject",
    "vch_eStatusErrorClosingGateRecogniserObject",
    "vch_eStatusErrorClosingJbObject",
    "vch_eStatusErrorClosingFxObject",
    "vch_eStatusErrorClosingAudioSourceObject",
    "vch_eStatusErrorClosingRecognitionContextObject",
    "vch_eStatusErrorClosingAcmodObject",
    "vch_eStatusErrorClosingClcObject",
    "vch_eStatusErrorClosingHeap",
    "vch_eStatusErrorTerminatingSem3Component",
    "vch_eStatusErrorTerminatingAsrComponent",
    "vch_eStatusErrorTerminatingBaseComponent",
    "vch_eStatusErrorTerminatingPronComponent",
    "vch_eStatusErrorInvalidInput",
    "vch_eStatusErrorNullPointerPassed",
    "vch_eStatusErrorUnknownHeapTypeChosen",
    "vch_eStatusErrorUnknownAcmodLoadingType",
    "vch_eStatusErrorUnknownContextType",
    "vch_eStatusErrorUnknownContextLoadingType",
    "vch_eStatusErrorUnknownClcLoadingType",
    "vch_eStatusErrorUnknownActivationType",
    "vch_eStatusErrorFindingContextToUnload",
    "vch_eStatusErrorFindingObjectToUpdateParameter",
    "vch_eStatusErrorWhileCheckingGateContextSuitability",
    "vch_eStatusErrorGateContextUnsuitable",
    "vch_eStatusErrorContextIdCollision",
    "vch_eStatusErrorSupplyingDataToAudioSource",
    "vch_eStatusErrorNoMoreDataToAudioSource",
    "vch_eStatusErrorProcessingCurrentAudioDataBlock",
    "vch_eStatusErrorUpdatingAllComputableCtxParams",
    "vch_eStatusErrorExecutingTableContextActivation",
    "vch_eStatusErrorDuringEventCallback",
    "vch_eStatusErrorObtainingFxRequestedGain",
    "vch_eStatusErrorObtainingFxAbnormalCondition",
    "vch_eStatusErrorFetchingRecognitionResultJsonString",
    "vch_eStatusErrorReturningRecognitionResultJsonString",
    "vch_eStatusErrorBorrowingResultSource",
    "vch_eStatusErrorGettingResultContextUserData",
    "vch_eStatusErrorGettingObjectState",
    "vch_eStatusErrorGettingAcmodInfo",
    "vch_eStatusErrorGettingAudioTypeFrameSize",
    "vch_eStatusErrorCheckingObjectInterface",
    "vch_eStatusErrorRejectingGateRecResult",
    "vch_eStatusErrorArmingGateRecogniser",
    "vch_eStatusErrorFindingContextWithTheProvidedId",
    "vch_eStatusErrorFindingGateRecWithTheProvidedId",
    "vch_eStatusErrorSettingParameterOnStoppedAudioChain",
    "vch_eStatusErrorChangingActivationOfRule",
    "vch_eStatusErrorChangingActivationOfAllRulesInContext",
    "vch_eStatusErrorFetchingTranscriptions",
    "vch_eStatusErrorReleasingTranscriptions",
    "vch_eStatusErrorAddingContextTerminals",
    "vch_eStatusErrorSettingContextOptimisation",
    "vch_eStatusErrorCommittingContext",
    "vch_eStatusErrorSettingContextToHost",
    "vch_eStatusErrorClearingContextFromHost",
    "vch_eStatusErrorCreatingOutputStreamForArchiving",
    "vch_eStatusErrorArchiving",
    "vch_eStatusErrorFetchingHostContextSlots",
    "vch_eStatusErrorReturningHostContextSlots",
};

// A name with its explanation, used for both the engine statuses and the table activation
// statuses. The code itself is not stored, because the row number stands for it.
struct EngineStatusText {
  const char *name;
  const char *description;
};

// Row number equals engine code: row 0 is LH_OK and row 2 is LH_E_STATE, up to row 10. The size
// comes from the initialiser, so a row added at the end widens the accepted range without any
// other change in this file.
const EngineStatusText kEngineStatus[] = {
    {"LH_OK", "No error, the operation was completed without errors."},
    {"LH_E_RESOURCE",
     "There are not enough resources to complete the request. This usually means that the system has run out of "
     "memory."},
    {"LH_E_STATE",
     "The requested operation cannot be performed because the object is not in the proper state. For example, Trying "
     "to run recognition when no context is loaded on the recognizer."},
    {"LH_E_ARG",
     "An invalid argument was passed to a function. Examples include: passing a NULL pointer, passing an invalid utf8 "
     "string, calling a function on an object that belongs to a component that is in error state."},
    {"LH_E_DATA",
     "A stream contains invalid data. For example, a stream with acoustic model data is passed to a context creation "
     "function."},
    {"LH_E_VERSION",
     "A function has received the correct type of data, but cannot handle the version. For example, a buffer contains "
     "data for a new feature that is not supported in the current version of the engine."},
    {"LH_E_CALLBACK", "A user callback has returned an error."},
    {"LH_E_LIMIT",
     "An internal variable has exceeded its maximum value. This can mean that the current configuration is too big / "
     "complex for the software. This can also mean that some counter has reached its maximum."},
    {"LH_E_NOTSUPPORTED", "A requested feature is not supported."},
    {"LH_E_INTERNAL", "An internal error has occurred."},
    {"LH_E_INCONSISTENT",
     "An inconsistency was found in the way objects are configured. A typical example would be when in the audio chain "
     "a consumer cannot handle the output of its producer."},
};

// Here the value is stored in the row, since flags are powers of two and do not match the row
// number: row 4 holds 0x8. After the zero row there is one row for each bit from 0x1 to 0x800000.
// The table is handed out by vch_GetEventFlagTable, so its order is visible to callers.
const vch_EventFlagRow kEventFlags[] = {
    {0x0, "LH_AUDIOCHAIN_NOEVENT"},
    {0x1, "LH_AUDIOCHAIN_EVENT_BOS"},
    {0x2, "LH_AUDIOCHAIN_EVENT_TS_FX"},
    {0x4, "LH_AUDIOCHAIN_EVENT_TS_REC"},
    {0x8, "LH_AUDIOCHAIN_EVENT_RESULT"},
    {0x10, "LH_AUDIOCHAIN_EVENT_FX_GAINREQUEST"},
    {0x20, "LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND"},
    {0x40, "LH_AUDIOCHAIN_EVENT_FRAME_AVAILABLE"},
    {0x80, "LH_AUDIOCHAIN_EVENT_INTERNAL"},
    {0x100, "LH_AUDIOCHAIN_EVENT_MULTITHREADBUF_FRAMEAVAILABLE"},
    {0x200, "LH_AUDIOCHAIN_EVENT_MULTITHREADBUF_WASEMPTY"},
    {0x400, "LH_AUDIOCHAIN_EVENT_MULTITHREADBUF_ISFULL"},
    {0x800, "LH_AUDIOCHAIN_EVENT_MAYBE_SPEECH"},
    {0x1000, "LH_AUDIOCHAIN_EVENT_NO_SPEECH"},
    {0x2000, "LH_AUDIOCHAIN_EVENT_FX_TIMER"},
    {0x4000, "LH_AUDIOCHAIN_EVENT_END_OF_PASS"},
    {0x8000, "LH_AUDIOCHAIN_EVENT_STOP_AUDIOIN"},
    {0x10000, "LH_AUDIOCHAIN_EVENT_TIMEOUT"},
    {0x20000, "LH_AUDIOCHAIN_EVENT_SSE_NO_FRAME_SYNC"},
    {0x40000, "LH_AUDIOCHAIN_EVENT_SSE_NOT_CONVERGED"},
    {0x80000, "LH_AUDIOCHAIN_EVENT_SSE_CONVERGED"},
    {0x100000, "LH_AUDIOCHAIN_EVENT_FX_AUTORESTART"},
    {0x200000, "LH_AUDIOCHAIN_EVENT_SEM3RESULT"},
    {0x400000, "LH_AUDIOCHAIN_EVENT_GATEREC_RESULT"},
    {0x800000, "LH_AUDIOCHAIN_EVENT_GATEREC_RESTART"},
};

// Indexed by the condition code, so 3 gives LH_FX_TOOQUIET. Reordering the entries would change
// the meaning of the codes without any compile error.
const char *const kAbnormalConditions[] = {
    "LH_FX_ABNORMNULL", "LH_FX_BADSNR", "LH_FX_OVERLOAD", "LH_FX_TOOQUIET",
    "LH_FX_NOSIGNAL",   "LH_FX_POORMIC", "LH_FX_NOLEADINGSILENCE",
};

// Indexed by activation status, 0 to 4.
const EngineStatusText kTableStatus[] = {
    {"LH_TABLECTX_ACTIVATESTATUS_OK", "Activation succeeded"},
    {"LH_TABLECTX_ACTIVATESTATUS_NOMATCH", "Activation could not activate anything. This may not be an error"},
    {"LH_TABLECTX_ACTIVATESTATUS_SYNTAX_ERROR", "The query string is syntactically incorrect"},
    {"LH_TABLECTX_ACTIVATESTATUS_INVALID_COLUMN", "Invalid column name"},
    {"LH_TABLECTX_ACTIVATESTATUS_INVALID_VALUE", "Invalid value"},
};

// Takes the array by reference so that the compiler deduces N. Passing a plain pointer does not
// compile, whereas dividing sizeof values would quietly give a wrong count. The parameter has no
// name because only its type matters.
template <typename T, size_t N>
constexpr size_t countOf(const T (&)[N]) {
  return N;
}

}  // namespace

extern "C" {

vch_Status vch_ComposeStatus(uint32_t helperStatus, uint32_t engineStatus) {
  // The engine code is widened before the shift, because shifting a 32-bit value by 32 is
  // undefined. Helper 44 with engine 2 gives 0x000000020000002C. The helper code is unsigned and
  // widens with zeros, so it cannot disturb the upper half.
  return (static_cast<vch_Status>(engineStatus) << 32) | helperStatus;
}

// The same value as composing two zero codes, so success can be tested by comparing the whole
// status with 0.
vch_Status vch_StatusOk(void) { return 0; }

// Takes the low half: 0x000000020000002C gives 0x2C, which is 44.
uint32_t vch_HelperStatus(vch_Status status) { return static_cast<uint32_t>(status & 0xFFFFFFFFu); }

// The type is unsigned, so the shift fills with zeros and the same status gives 2. A result of 0
// means that no engine error was recorded.
uint32_t vch_EngineStatus(vch_Status status) { return static_cast<uint32_t>(status >> 32); }

const char *vch_StatusName(uint32_t helperStatus) {
  // The argument is unsigned, so one comparison covers the whole range. Code 117 is the last with
  // a name; 118, the value of vch_eStatusCount, already gives "unknown".
  return helperStatus < countOf(kHelperStatusNames) ? kHelperStatusNames[helperStatus] : kUnknown;
}

// Expects the engine half alone. A whole vch_Status passed here would be narrowed to its low 32
// bits, and the helper code would be looked up as an engine code.
const char *vch_VoconStatusName(uint32_t engineStatus) {
  return engineStatus < countOf(kEngineStatus) ? kEngineStatus[engineStatus].name : kUnknown;
}

const char *vch_VoconStatusDescription(uint32_t engineStatus) {
  // Uses the same row as the name lookup, so name and description belong together. Code 11 is the
  // first one out of range.
  return engineStatus < countOf(kEngineStatus) ? kEngineStatus[engineStatus].description : kUnknown;
}

const char *vch_EventFlagName(uint64_t flag) {
  for (const vch_EventFlagRow &row : kEventFlags) {
    // Equality, not a bit test: 0xA, which is 0x2 | 0x8, matches no row and gives "unknown", while
    // 0 finds the first row. To name a combination, a caller has to split it into single bits
    // first.
    if (row.value == flag) return row.name;
  }
  return kUnknown;
}

bool vch_GetEventFlagTable(const vch_EventFlagRow **rows, uint32_t *count) {
  // Both pointers are checked before either is written, so on false neither output has changed.
  if (rows == nullptr || count == nullptr) return false;
  *rows = kEventFlags;
  *count = static_cast<uint32_t>(countOf(kEventFlags));
  // The caller now holds a pointer to the table itself, not a copy. It may be kept for the whole
  // run and must not be freed.
  return true;
}

const char *vch_AbnormalConditionName(int32_t condition) {
  // This code is signed, so negative values are ruled out before the cast to size_t for the upper
  // bound. Both -1 and 7 give "unknown".
  return condition >= 0 && static_cast<size_t>(condition) < countOf(kAbnormalConditions)
             ? kAbnormalConditions[condition]
             : kUnknown;
}

const char *vch_TableStatusName(uint32_t status) {
  // The row count is taken from the table, so status 4 is the last with a name and 5 gives
  // "unknown".
  return status < countOf(kTableStatus) ? kTableStatus[status].name : kUnknown;
}

const char *vch_TableStatusDescription(uint32_t status) {
  // Bounded by the same table as the name, so a status has either both texts or "unknown" for
  // both.
  return status < countOf(kTableStatus) ? kTableStatus[status].description : kUnknown;
}

}  // extern "C"
