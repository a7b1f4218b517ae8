/*
 * Status values of the recogniser helper and the name tables that go with
 * them: the helper's own status codes, the engine's status codes, the audio
 * chain event flags, the Fx abnormal conditions and the table-context
 * activation statuses.
 *
 * A vch_Status is 64 bits: the helper status (vch_eStatus) in the low half,
 * the status of the engine call that failed in the high half (0 when the
 * failure did not come from an engine call). 0 is success.
 */
#ifndef RECOGNITION_VCH_VCH_STATUS_H
#define RECOGNITION_VCH_VCH_STATUS_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t vch_Status;

typedef enum vch_eStatus {
  vch_eStatusOk = 0,
  vch_eStatusFailure = 1,
  vch_eStatusErrorAllocatingMemory = 2,
  vch_eStatusErrorAllocatingNewInstanceMemory = 3,
  vch_eStatusErrorInsufficientInstanceMemoryProvided = 4,
  vch_eStatusErrorContextsLimitExceeded = 5,
  vch_eStatusErrorInitialisingHeap = 6,
  vch_eStatusErrorInitialisingBaseComponent = 7,
  vch_eStatusErrorInitialisingAsrComponent = 8,
  vch_eStatusErrorInitialisingSem3Component = 9,
  vch_eStatusErrorInitialisingPronComponent = 10,
  vch_eStatusErrorCreatingInputStreamForStaticData = 11,
  vch_eStatusErrorCreatingInputStreamForAcmodFile = 12,
  vch_eStatusErrorCreatingInputStreamForAcmodFromMemory = 13,
  vch_eStatusErrorCreatingAcmodObject = 14,
  vch_eStatusErrorCreatingInputStreamForContextFile = 15,
  vch_eStatusErrorCreatingInputStreamForContextFromMemory = 16,
  vch_eStatusErrorCreatingContextObject = 17,
  vch_eStatusErrorCreatingInputStreamForClcFile = 18,
  vch_eStatusErrorCreatingInputStreamForClcFromMemory = 19,
  vch_eStatusErrorCreatingClcObject = 20,
  vch_eStatusErrorCreatingAudioSourceObject = 21,
  vch_eStatusErrorCreatingFxObject = 22,
  vch_eStatusErrorCreatingJbObject = 23,
  vch_eStatusErrorCreatingGateRecogniserObject = 24,
  vch_eStatusErrorCreatingMainRecogniserObject = 25,
  vch_eStatusErrorCreatingSem3Object = 26,
  vch_eStatusErrorCreatingAudioTypeObject = 27,
  vch_eStatusErrorCreatingRecognitionResultObject = 28,
  vch_eStatusErrorCreatingSem3ResultObject = 29,
  vch_eStatusErrorCreatingGateRecResult = 30,
  vch_eStatusErrorLinkingFxToAudioSource = 31,
  vch_eStatusErrorLinkingJbToFx = 32,
  vch_eStatusErrorLinkingRecogniserToJb = 33,
  vch_eStatusErrorLinkingFirstGateRecToJb = 34,
  vch_eStatusErrorLinkingGateRecognisers = 35,
  vch_eStatusErrorLinkingLastGateRecToJb = 36,
  vch_eStatusErrorLinkingRecToSem3 = 37,
  vch_eStatusErrorLoadingContextOnMainRecogniser = 38,
  vch_eStatusErrorLoadingGateContextOnRecogniser = 39,
  vch_eStatusErrorLoadingContextOnSem3Engine = 40,
  vch_eStatusErrorConfiguringFxWithTheAcmod = 41,
  vch_eStatusErrorAppendingContextUserData = 42,
  vch_eStatusErrorSettingAudioTypeOnAudioSource = 43,
  vch_eStatusErrorStartingAudioSource = 44,
  vch_eStatusErrorStoppingAudioSourceInThisState = 45,
  vch_eStatusErrorStoppingAudioSource = 46,
  vch_eStatusErrorRemovingContextFromMainRecogniser = 47,
  vch_eStatusErrorRemovingContextFromGateRecogniser = 48,
  vch_eStatusErrorRemovingContextFromSem3Engine = 49,
  vch_eStatusErrorReleasingRecConsumer = 50,
  vch_eStatusErrorReleasingAudioSourceConsumer = 51,
  vch_eStatusErrorReleasingFxConsumer = 52,
  vch_eStatusErrorReleasingJbConsumer = 53,
  vch_eStatusErrorReleasingGateRecConsumer = 54,
  vch_eStatusErrorClosingAudioTypeObject = 55,
  vch_eStatusErrorClosingResultObject = 56,
  vch_eStatusErrorClosingSem3Engine = 57,
  vch_eStatusErrorClosingMainRecogniserObject = 58,
  vch_eStatusErrorClosingGateRecogniserObject = 59,
  vch_eStatusErrorClosingJbObject = 60,
  vch_eStatusErrorClosingFxObject = 61,
  vch_eStatusErrorClosingAudioSourceObject = 62,
  vch_eStatusErrorClosingRecognitionContextObject = 63,
  vch_eStatusErrorClosingAcmodObject = 64,
  vch_eStatusErrorClosingClcObject = 65,
  vch_eStatusErrorClosingHeap = 66,
  vch_eStatusErrorTerminatingSem3Component = 67,
  vch_eStatusErrorTerminatingAsrComponent = 68,
  vch_eStatusErrorTerminatingBaseComponent = 69,
  vch_eStatusErrorTerminatingPronComponent = 70,
  vch_eStatusErrorInvalidInput = 71,
  vch_eStatusErrorNullPointerPassed = 72,
  vch_eStatusErrorUnknownHeapTypeChosen = 73,
  vch_eStatusErrorUnknownAcmodLoadingType = 74,
  vch_eStatusErrorUnknownContextType = 75,
  vch_eStatusErrorUnknownContextLoadingType = 76,
  vch_eStatusErrorUnknownClcLoadingType = 77,
  vch_eStatusErrorUnknownActivationType = 78,
  vch_eStatusErrorFindingContextToUnload = 79,
  vch_eStatusErrorFindingObjectToUpdateParameter = 80,
  vch_eStatusErrorWhileCheckingGateContextSuitability = 81,
  vch_eStatusErrorGateContextUnsuitable = 82,
  vch_eStatusErrorContextIdCollision = 83,
  vch_eStatusErrorSupplyingDataToAudioSource = 84,
  vch_eStatusErrorNoMoreDataToAudioSource = 85,
  vch_eStatusErrorProcessingCurrentAudioDataBlock = 86,
  vch_eStatusErrorUpdatingAllComputableCtxParams = 87,
  vch_eStatusErrorExecutingTableContextActivation = 88,
  vch_eStatusErrorDuringEventCallback = 89,
  vch_eStatusErrorObtainingFxRequestedGain = 90,
  vch_eStatusErrorObtainingFxAbnormalCondition = 91,
  vch_eStatusErrorFetchingRecognitionResultJsonString = 92,
  vch_eStatusErrorReturningRecognitionResultJsonString = 93,
  vch_eStatusErrorBorrowingResultSource = 94,
  vch_eStatusErrorGettingResultContextUserData = 95,
  vch_eStatusErrorGettingObjectState = 96,
  vch_eStatusErrorGettingAcmodInfo = 97,
  vch_eStatusErrorGettingAudioTypeFrameSize = 98,
  vch_eStatusErrorCheckingObjectInterface = 99,
  vch_eStatusErrorRejectingGateRecResult = 100,
  vch_eStatusErrorArmingGateRecogniser = 101,
  vch_eStatusErrorFindingContextWithTheProvidedId = 102,
  vch_eStatusErrorFindingGateRecWithTheProvidedId = 103,
  vch_eStatusErrorSettingParameterOnStoppedAudioChain = 104,
  vch_eStatusErrorChangingActivationOfRule = 105,
  vch_eStatusErrorChangingActivationOfAllRulesInContext = 106,
  vch_eStatusErrorFetchingTranscriptions = 107,
  vch_eStatusErrorReleasingTranscriptions = 108,
  vch_eStatusErrorAddingContextTerminals = 109,
  vch_eStatusErrorSettingContextOptimisation = 110,
  vch_eStatusErrorCommittingContext = 111,
  vch_eStatusErrorSettingContextToHost = 112,
  vch_eStatusErrorClearingContextFromHost = 113,
  vch_eStatusErrorCreatingOutputStreamForArchiving = 114,
  vch_eStatusErrorArchiving = 115,
  vch_eStatusErrorFetchingHostContextSlots = 116,
  vch_eStatusErrorReturningHostContextSlots = 117,
  vch_eStatusCount = 118
} vch_eStatus;

/* (engine << 32) | helper. */
vch_Status vch_ComposeStatus(uint32_t helperStatus, uint32_t engineStatus);
vch_Status vch_StatusOk(void);
/* The two halves of a status. */
uint32_t vch_HelperStatus(vch_Status status);
uint32_t vch_EngineStatus(vch_Status status);

/* Name of a helper status code; "unknown" outside the 118 codes. */
const char *vch_StatusName(uint32_t helperStatus);
/* Name and description of an engine status code (0 to 10); "unknown" otherwise. */
const char *vch_VoconStatusName(uint32_t engineStatus);
const char *vch_VoconStatusDescription(uint32_t engineStatus);

/* One row of the audio chain event flag table. */
typedef struct vch_EventFlagRow {
  uint64_t value;
  const char *name;
} vch_EventFlagRow;

/* Name of one exact flag value of the table; "unknown" for anything else,
 * combinations included. */
const char *vch_EventFlagName(uint64_t flag);
/* The 25 rows of the flag table, value 0 first; false when a place is empty. */
bool vch_GetEventFlagTable(const vch_EventFlagRow **rows, uint32_t *count);
/* Name of an Fx abnormal condition code (0 to 6); "unknown" otherwise. */
const char *vch_AbnormalConditionName(int32_t condition);
/* Name and description of a table-context activation status; "unknown" otherwise. */
const char *vch_TableStatusName(uint32_t status);
const char *vch_TableStatusDescription(uint32_t status);

#ifdef __cplusplus
}
#endif

#endif /* RECOGNITION_VCH_VCH_STATUS_H */
