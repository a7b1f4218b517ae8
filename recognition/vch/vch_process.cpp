/*
 * Feeds audio to the engine and turns what the engine reports into vch_Event records for the
 * instance's callback. Supplying samples or ending the input both lead into vch_Process, which
 * advances the audio source until it needs data or halts, a step fails, or the callback refuses an
 * event or stops processing. For each pass with events, prepareAndDeliver fills the record and
 * calls the callback, then releaseEventResults gives back the text and closes the results. The
 * record's text and result are therefore valid only during the callback.
 */
#include <string.h>

#include "recognition/vch/vch.h"
#include "recognition/vch/vch_internal.h"

using vch_detail::fail;
using vch_detail::failed;

namespace {

// Results made for one event: every one is closed after the callback,
// whichever of them the record carries.
struct EventResults {
  // One slot for each of the three flags that create a result, so a mask with all three still
  // fits. Only the first count entries are set.
  LH_OBJ objects[3];
  uint32_t count = 0;
  LH_OBJ textSource;  // the result whose text was fetched
  char *text = nullptr;
};

// Carries on after a failure so that the remaining objects are still closed, and returns the first
// failure. The text goes back first, because returning it needs textSource, one of the objects
// closed below. Resetting text and count makes a second call do nothing.
vch_Status releaseEventResults(EventResults *results) {
  vch_Status first = vch_StatusOk();
  if (results->text != nullptr) {
    LH_ERROR err = lh_JSONParserReturnString(results->textSource, results->text);
    results->text = nullptr;
    if (err != LH_OK) first = fail(vch_eStatusErrorReturningRecognitionResultJsonString, err);
  }
  for (uint32_t i = 0; i < results->count; ++i) {
    LH_ERROR err = lh_ObjClose(&results->objects[i]);
    if (err != LH_OK && !failed(first)) first = fail(vch_eStatusErrorClosingResultObject, err);
  }
  results->count = 0;
  return first;
}

// Steps b to h of one event; results made are left in results for the caller
// to release.
vch_Status prepareAndDeliver(vch_Handle *h, vch_Event *event, EventResults *results, bool *answer) {
  // A failing step returns at once, so the callback sees only a record whose steps all succeeded.
  // In that case *answer keeps the value the caller gave it.
  const uint64_t flags = event->flags;
  LH_ERROR err = LH_OK;
  if (flags & LH_AUDIOCHAIN_EVENT_FX_GAINREQUEST) {
    LH_U16 gain = 0;
    err = lh_FxGetRequestedGain(h->fx, &gain);
    if (err != LH_OK) return fail(vch_eStatusErrorObtainingFxRequestedGain, err);
    event->requestedGain = gain;
  }
  if (flags & LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND) {
    LH_FX_ABNORMCOND condition = LH_FX_ABNORMNULL;
    err = lh_FxGetAbnormCondition(h->fx, &condition);
    if (err != LH_OK) return fail(vch_eStatusErrorObtainingFxAbnormalCondition, err);
    event->abnormalCondition = condition;
  }
  if (flags & LH_AUDIOCHAIN_EVENT_RESULT) {
    LH_OBJ result = lh_GetNullObj();
    err = lh_RecCreateResult(h->rec, &result);
    if (err != LH_OK) return fail(vch_eStatusErrorCreatingRecognitionResultObject, err);
    // Noted before any further step, so that a later failure still leaves the object where the
    // caller will close it.
    results->objects[results->count++] = result;
    event->result = result;
  }
  if (flags & LH_AUDIOCHAIN_EVENT_GATEREC_RESULT) {
    // The event mask does not say which gate recogniser has the result, so their states are
    // searched for it. If several have the bit, the last one wins: with gates 0 and 2, holder
    // becomes 2.
    uint64_t states[VCH_MAX_GATES] = {0};
    vch_Status st = vch_detail::readGateStates(h, states);
    if (failed(st)) return st;
    int32_t holder = -1;
    for (uint32_t g = 0; g < h->gateCount; ++g) {
      if (states[g] & LH_GATEREC_STATE_HASRESULT) holder = static_cast<int32_t>(g);
    }
    // A gate result that no gate recogniser holds cannot be fetched.
    if (holder < 0) return fail(vch_eStatusErrorCreatingGateRecResult);
    LH_OBJ result = lh_GetNullObj();
    err = lh_GateRecCreateResult(h->gates[holder].gateRec, &result);
    if (err != LH_OK) return fail(vch_eStatusErrorCreatingRecognitionResultObject, err);
    results->objects[results->count++] = result;
    event->result = result;
  }
  if (flags & LH_AUDIOCHAIN_EVENT_SEM3RESULT) {
    LH_OBJ result = lh_GetNullObj();
    LH_S32 answer = LH_SEM3_ANSWER_UNSET;
    err = lh_Sem3EngCreateResult(h->sem3Engine, &result, &answer);
    // A successful call with another answer is a failure too, reported with err equal to LH_OK. An
    // object may exist even then, so it is noted for closing first.
    if (err != LH_OK || answer != LH_SEM3_ANSWER_OK) {
      if (!lh_ObjIsNull(result)) results->objects[results->count++] = result;
      return fail(vch_eStatusErrorCreatingSem3ResultObject, err);
    }
    results->objects[results->count++] = result;
    event->result = result;
  }
  const bool textual = (flags & (LH_AUDIOCHAIN_EVENT_RESULT | LH_AUDIOCHAIN_EVENT_GATEREC_RESULT)) != 0;
  // With noResultText set nothing is fetched, and resultText stays null from the memset in
  // vch_Process.
  if (textual && !h->noResultText) {
    const char *text = nullptr;
    err = lh_JSONParserFetchString(event->result, &text);
    if (err != LH_OK) return fail(vch_eStatusErrorFetchingRecognitionResultJsonString, err);
    // The text has to be returned through the object it was fetched from, so that object is
    // remembered beside it.
    results->textSource = event->result;
    results->text = const_cast<char *>(text);
    event->resultText = text;
  }
  if (flags & (LH_AUDIOCHAIN_EVENT_RESULT | LH_AUDIOCHAIN_EVENT_SEM3RESULT | LH_AUDIOCHAIN_EVENT_GATEREC_RESULT)) {
    LH_OBJ source = lh_GetNullObj();
    err = lh_ResultBorrowSource(event->result, &source);
    if (err != LH_OK) return fail(vch_eStatusErrorBorrowingResultSource, err);
    void *userData = nullptr;
    err = lh_ObjGetUserData(source, &userData);
    if (err != LH_OK) return fail(vch_eStatusErrorGettingResultContextUserData, err);
    // The user data is cast without a check, so whoever sets it on a result's source must store a
    // vch_ContextEntry pointer or null. Null gives the producer id -1.
    const vch_ContextEntry *producer = static_cast<const vch_ContextEntry *>(userData);
    event->resultProducerId = producer != nullptr ? producer->id : -1;
  }
  *answer = h->eventCallback(event);
  return vch_StatusOk();
}

}  // namespace

extern "C" {

// Samples that arrive while the instance is not running are dropped and the call still succeeds.
// Null samples are an error even when the count is 0, because the pointer is checked first.
vch_Status vch_SupplyData(vch_Handle *instance, const int16_t *samples, uint32_t sampleCount) {
  if (instance == nullptr || samples == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  if (sampleCount == 0 || instance->state != vch_eStateRunning) return vch_StatusOk();
  // The engine gets two bytes per 16-bit sample, so 160 samples are passed as 320.
  LH_ERROR err = lh_AudioSourceSupplyData(instance->audioSource, samples, 2u * static_cast<LH_U32>(sampleCount));
  if (err != LH_OK) return fail(vch_eStatusErrorSupplyingDataToAudioSource, err);
  return vch_Process(instance);
}

vch_Status vch_NoMoreData(vch_Handle *instance) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  // Outside the running state there is no input to end, so this is a success without an engine
  // call.
  if (instance->state != vch_eStateRunning) return vch_StatusOk();
  LH_ERROR err = lh_AudioSourceNoMoreData(instance->audioSource);
  if (err != LH_OK) return fail(vch_eStatusErrorNoMoreDataToAudioSource, err);
  // Advances the source after the end of input, so that events still to come from the audio
  // already supplied reach the callback.
  return vch_Process(instance);
}

vch_Status vch_Process(vch_Handle *instance) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_Handle *h = instance;
  // Declared outside the loop because the halt branch at the end needs the states read on an
  // earlier pass, before the chain stopped.
  uint64_t gateStates[VCH_MAX_GATES] = {0};
  for (;;) {
    LH_AUDIOCHAIN_EVENT_INFO info;
    memset(&info, 0, sizeof info);
    LH_BOOL stopped = LH_FALSE;
    LH_BOOL needsData = LH_FALSE;
    LH_ERROR err = lh_AudioSourceAdvance(h->audioSource, &info, &stopped, &needsData);
    if (err != LH_OK) return fail(vch_eStatusErrorProcessingCurrentAudioDataBlock, err);
    LH_U64 before = 0;
    // Read after the advance but before the callback, so that a difference from the later reading
    // is due to event delivery and not to the engine's own halt.
    vch_Status st = vch_detail::readAudioSourceState(h, &before);
    if (failed(st)) return st;

    if (info.eventMask != 0) {
      vch_Event event;
      memset(&event, 0, sizeof event);
      event.instance = h;
      event.flags = info.eventMask;
      event.time = info.timeMs;
      event.result = lh_GetNullObj();
      EventResults results;
      bool answer = true;
      st = prepareAndDeliver(h, &event, &results, &answer);
      // Runs whether or not preparation succeeded, since objects may already have been made. A
      // preparation error is reported ahead of a release error, and both ahead of a refusal by the
      // callback.
      vch_Status released = releaseEventResults(&results);
      if (failed(st)) return st;
      if (failed(released)) return released;
      if (!answer) return fail(vch_eStatusErrorDuringEventCallback);
    }

    LH_U64 after = 0;
    st = vch_detail::readAudioSourceState(h, &after);
    if (failed(st)) return st;
    // The callback stopped processing.
    if (after != before && after == LH_AUDIOSOURCE_STATE_STOPPED) return vch_StatusOk();

    if (!stopped) {
      // Remembers the gate states of a pass that did not halt, for use if the next one does. While
      // the source needs no data, the loop goes on with what it already has.
      st = vch_detail::readGateStates(h, gateStates);
      if (failed(st)) return st;
      if (!needsData) continue;
      return vch_StatusOk();
    }
    // The chain came to a halt: re-arm what was armed and listen again.
    st = vch_detail::armGates(h, gateStates);
    if (failed(st)) return st;
    return vch_detail::startAudioSourceIfStopped(h);
  }
}

// The gate recognisers are armed while the audio source is stopped, and the source starts again
// only after each of them was armed.
vch_Status vch_GateRecArmAll(vch_Handle *instance) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_Status st = vch_detail::stopAudioSource(instance);
  if (failed(st)) return st;
  for (uint32_t g = 0; g < instance->gateCount; ++g) {
    LH_ERROR err = lh_GateRecArm(instance->gates[g].gateRec);
    if (err != LH_OK) return fail(vch_eStatusErrorArmingGateRecogniser, err);
  }
  return vch_detail::startAudioSourceIfStopped(instance);
}

// Stops and starts the source without arming gate recognisers, unlike vch_GateRecArmAll.
vch_Status vch_AudioSourceRestart(vch_Handle *instance) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_Status st = vch_detail::stopAudioSource(instance);
  if (failed(st)) return st;
  return vch_detail::startAudioSourceIfStopped(instance);
}

// An unknown id returns the lookup's own status before the engine is called. The audio source is
// neither stopped nor restarted here.
vch_Status vch_GateRecRejectResult(vch_Handle *instance, int32_t gateRecId) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_GateEntry *gate = nullptr;
  vch_Status st = vch_FindGateById(instance, gateRecId, &gate);
  if (failed(st)) return st;
  LH_ERROR err = lh_GateRecRejectResult(gate->gateRec);
  if (err != LH_OK) return fail(vch_eStatusErrorRejectingGateRecResult, err);
  return vch_StatusOk();
}

}  // extern "C"
