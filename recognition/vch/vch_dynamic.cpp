/*
 * Builds recognition contexts at run time and changes those an instance already holds: their
 * rules, their tables and the guests placed in their slots. Rule and slot changes share one order:
 * pause the audio, take the context off its consumer where needed, make the change, load it again,
 * resume. A step that fails returns at once and undoes nothing, so the instance can be left paused
 * with a context unloaded, and the caller must load and resume it. A guest's entry records each
 * host and slot name it was placed under, and destroying the guest walks that record to empty
 * those slots first.
 */
#include <stdlib.h>
#include <string.h>

#include "recognition/engine_adaptors/stream_adaptors.h"
#include "recognition/vch/vch.h"
#include "recognition/vch/vch_internal.h"

using vch_detail::fail;
using vch_detail::failed;

namespace {

// Adds every entry of the list as one term; transcriptions fetched for an
// entry are always given back.
vch_Status addTerms(LH_OBJ list, LH_OBJ clc, const vch_ListContextSource *source) {
  for (uint32_t i = 0; i < source->entryCount; ++i) {
    // An entry is one term, so a count of n makes n separate engine calls; a failure at the third
    // leaves the first two terms in the list, which the caller then closes.
    const vch_ListEntry *entry = &source->entries[i];
    const LH_TRANSCRIPTION *transcriptions = nullptr;
    size_t transcriptionCount = 0;
    LH_ERROR err = lh_TransLookUpFetch(clc, entry->orthography, &transcriptions, &transcriptionCount);
    if (err != LH_OK) return fail(vch_eStatusErrorFetchingTranscriptions, err);
    LH_TERM term;
    memset(&term, 0, sizeof term);
    term.szOrthography = entry->orthography;
    // The 64-bit user id travels as two 32-bit halves: 0x0000000500000007 becomes 5 in the high
    // half and 7 in the low one.
    term.userIdHi32 = static_cast<LH_U32>(entry->userId >> 32);
    term.userIdLo32 = static_cast<LH_U32>(entry->userId & 0xFFFFFFFFu);
    term.pTranscriptions = transcriptions;
    term.nTranscriptions = transcriptionCount;
    term.flags = 0;
    LH_TERMSEQ_RESULT answers = {0, 0, 0};
    err = lh_ListCtxAddTermSeq(list, &term, 1, &answers);
    vch_Status added = vch_StatusOk();
    // The engine can return LH_OK and still refuse the term, so success also needs exactly one
    // term added and -1 in both index answers. For a refusal err is LH_OK, and the resulting
    // status has an engine half of 0.
    if (err != LH_OK || answers.nAdded != 1 || answers.iFirstRejected != -1 || answers.iFirstNoTrans != -1)
      added = fail(vch_eStatusErrorAddingContextTerminals, err);
    // Given back before the add result is looked at, so a refused term does not keep its
    // transcriptions. When both calls fail, the add failure is the one reported.
    LH_ERROR returned = lh_TransLookUpReturnTranscriptions(clc, transcriptions);
    if (failed(added)) return added;
    if (returned != LH_OK) return fail(vch_eStatusErrorReleasingTranscriptions, returned);
  }
  return vch_StatusOk();
}

// Fills the three out-values one after another and releases none of them on failure. The caller
// must preset them to null and release whatever is set afterwards, as vch_CreateListContext does.
vch_Status buildList(vch_Handle *h, const vch_ListContextSource *source, LH_OBJ *list, LH_COMPONENT *pron,
                     LH_OBJ *clc) {
  LH_ERROR err = lh_CreateEmptyListCtx(h->asr, h->acmod, 3, 64, list);
  if (err != LH_OK) return fail(vch_eStatusErrorCreatingContextObject, err);
  err = lh_InitPron(h->base, &h->heapInterface, h->heap, pron);
  if (err != LH_OK) return fail(vch_eStatusErrorInitialisingPronComponent, err);
  LH_ISTREAM_INTERFACE stream;
  void *streamInst = nullptr;
  // The pronunciation data comes from a file or from a memory image. Another load type is refused
  // only here, when the list and the component already exist, so that path also depends on the
  // caller's cleanup.
  if (source->pronLoadType == vch_eLoadFile) {
    if (stream_OpenFileInput(source->pronFilePath, &stream, &streamInst) != 0)
      return fail(vch_eStatusErrorCreatingInputStreamForClcFile);
  } else if (source->pronLoadType == vch_eLoadMemory) {
    if (stream_OpenMemoryInput(&h->heapInterface, h->heap, source->pronImage,
                               static_cast<size_t>(source->pronImageSize), &stream, &streamInst) != 0)
      return fail(vch_eStatusErrorCreatingInputStreamForClcFromMemory);
  } else {
    return fail(vch_eStatusErrorUnknownClcLoadingType);
  }
  err = lh_CreateMLCLC(*pron, &stream, streamInst, nullptr, nullptr, clc);
  // This status is built without the engine's error, so its engine half is 0, unlike that of the
  // neighbouring steps.
  if (err != LH_OK) return fail(vch_eStatusErrorCreatingClcObject);
  vch_Status st = addTerms(*list, *clc, source);
  if (failed(st)) return st;
  // The optimisation level is set after the terms are in and before the commit. A source with no
  // entries takes the same path and yields a committed empty list.
  err = lh_ConfigSetParam(*list, LH_LISTCTX_PARAM_OPTIMIZATION, 3);
  if (err != LH_OK) return fail(vch_eStatusErrorSettingContextOptimisation, err);
  err = lh_ListCtxCommit(*list);
  if (err != LH_OK) return fail(vch_eStatusErrorCommittingContext, err);
  return vch_StatusOk();
}

// Takes the context off its consumer when its rules can change only there.
vch_Status mustComeOff(LH_OBJ context, bool *comesOff) {
  *comesOff = false;
  // Only answers the question; the unloading is left to switchRules. The state is read once and
  // then compared with the in-use value of whichever interface the context turns out to have.
  LH_U64 state = 0;
  LH_ERROR err = lh_StateGetState(context, &state);
  if (err != LH_OK) return fail(vch_eStatusErrorGettingObjectState, err);
  LH_BOOL grammar = LH_FALSE;
  LH_BOOL host = LH_FALSE;
  err = lh_ObjHasInterface(context, LH_IID_GRAMMARCTX, &grammar);
  if (err != LH_OK) return fail(vch_eStatusErrorCheckingObjectInterface, err);
  err = lh_ObjHasInterface(context, LH_IID_HOSTCTX, &host);
  if (err != LH_OK) return fail(vch_eStatusErrorCheckingObjectInterface, err);
  // Grammar and host contexts share one state value. They are asked first, so a context that also
  // has the table interface is judged by its grammar state.
  if (grammar == LH_TRUE || host == LH_TRUE) {
    *comesOff = state == LH_GRAMMARCTX_STATE_INUSE;
    return vch_StatusOk();
  }
  LH_BOOL table = LH_FALSE;
  err = lh_ObjHasInterface(context, LH_IID_TABLECTX, &table);
  if (err != LH_OK) return fail(vch_eStatusErrorCheckingObjectInterface, err);
  if (table == LH_TRUE) {
    *comesOff = state == LH_TABLECTX_STATE_INUSE;
    return vch_StatusOk();
  }
  LH_BOOL gate = LH_FALSE;
  err = lh_ObjHasInterface(context, LH_IID_GATECTX, &gate);
  if (err != LH_OK) return fail(vch_eStatusErrorCheckingObjectInterface, err);
  if (gate == LH_TRUE) {
    *comesOff = state == LH_GATECTX_STATE_INUSE;
    return vch_StatusOk();
  }
  // None of the four interfaces is present, so there is no in-use value to compare the state with.
  return fail(vch_eStatusErrorUnknownContextType);
}

// Shared body of the activate and deactivate calls. A null ruleNames means every rule of the
// context, and ruleCount is then ignored. A non-null array with count 0 changes no rule but still
// goes through pausing, unloading, loading and resuming.
vch_Status switchRules(vch_Handle *instance, int32_t id, const char *const *ruleNames, uint32_t ruleCount,
                       bool activate) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *entry = nullptr;
  vch_Status st = vch_FindContextById(instance, id, &entry);
  if (failed(st)) return st;
  bool running = false;
  // Remembers whether this call did the pausing, so an instance that was already paused is not
  // resumed at the end.
  st = vch_detail::pauseIfRunning(instance, &running);
  if (failed(st)) return st;
  bool comesOff = false;
  st = mustComeOff(entry->object, &comesOff);
  if (failed(st)) return st;
  if (comesOff) {
    st = vch_ContextUnload(instance, id);
    if (failed(st)) return st;
  }
  if (ruleNames != nullptr) {
    for (uint32_t i = 0; i < ruleCount; ++i) {
      // Names are applied in array order and the first refusal ends the call: if the third of four
      // fails, two are already switched and the fourth is not tried.
      LH_ERROR err = activate ? lh_ActivatableActivateRule(entry->object, ruleNames[i])
                              : lh_ActivatableDeactivateRule(entry->object, ruleNames[i]);
      if (err != LH_OK) return fail(vch_eStatusErrorChangingActivationOfRule, err);
    }
  } else {
    LH_ERROR err = activate ? lh_ActivatableActivateAllRules(entry->object)
                            : lh_ActivatableDeactivateAllRules(entry->object);
    if (err != LH_OK) return fail(vch_eStatusErrorChangingActivationOfAllRulesInContext, err);
  }
  // Loads only what was unloaded above; a context that was not in use stays off its consumer.
  if (comesOff) {
    st = vch_ContextLoadConstructed(instance, id);
    if (failed(st)) return st;
  }
  if (running) return vch_AudioProcessingResume(instance);
  return vch_StatusOk();
}

// Unloads the host, applies the change to its slot, loads it again.
vch_Status changeHostSlot(vch_Handle *instance, vch_ContextEntry *host, const char *slotName, LH_OBJ guest,
                          bool set) {
  // The id is copied because unloading and loading work by id, while the slot call needs the
  // host's object. With set false the guest argument is not read, so callers may pass a null
  // object.
  const int32_t hostId = host->id;
  vch_Status st = vch_ContextUnload(instance, hostId);
  if (failed(st)) return st;
  if (set) {
    LH_ERROR err = lh_HostCtxSetCtx(host->object, slotName, guest);
    if (err != LH_OK) return fail(vch_eStatusErrorSettingContextToHost, err);
  } else {
    LH_ERROR err = lh_HostCtxClearCtx(host->object, slotName);
    if (err != LH_OK) return fail(vch_eStatusErrorClearingContextFromHost, err);
  }
  return vch_ContextLoadConstructed(instance, hostId);
}

}  // namespace

extern "C" {

// Hands back a committed list that belongs to the caller and is not yet part of the instance: it
// must go to vch_AddContext or be closed. On failure *context is the null object.
vch_Status vch_CreateListContext(vch_Handle *instance, const vch_ListContextSource *source, LH_OBJ *context) {
  if (instance == nullptr || source == nullptr || context == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  // A null entries pointer is accepted only with a count of 0, which asks for an empty list.
  if (source->entryCount != 0 && source->entries == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  *context = lh_GetNullObj();
  // All three start as null so that the cleanup below can tell what buildList got as far as
  // creating.
  LH_OBJ list = lh_GetNullObj();
  LH_COMPONENT pron = lh_GetNullComponent();
  LH_OBJ clc = lh_GetNullObj();
  vch_Status st = buildList(instance, source, &list, &pron, &clc);
  // The pronunciation data was created from the component, so it is closed before the component is
  // terminated. Both are needed only while terms are added; the finished list stands without them.
  if (!failed(st)) {
    LH_ERROR err = lh_ObjClose(&clc);
    if (err != LH_OK) st = fail(vch_eStatusErrorClosingClcObject, err);
  }
  if (!failed(st)) {
    LH_ERROR err = lh_ComponentTerminate(&pron);
    if (err != LH_OK) st = fail(vch_eStatusErrorTerminatingPronComponent, err);
  }
  if (!failed(st)) {
    *context = list;
    return st;
  }
  // Failure path, in the same order, with the list last. The results are ignored so that st keeps
  // the first failure.
  if (!lh_ObjIsNull(clc)) lh_ObjClose(&clc);
  if (!lh_ComponentIsNull(pron)) lh_ComponentTerminate(&pron);
  if (!lh_ObjIsNull(list)) lh_ObjClose(&list);
  *context = lh_GetNullObj();
  return st;
}

// Creates the context and registers it under id, but does not put it on a recogniser; that takes a
// separate vch_ContextLoadConstructed.
vch_Status vch_CreateContextFromFile(vch_Handle *instance, int32_t type, int32_t id, const char *filePath) {
  if (instance == nullptr || filePath == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  LH_ISTREAM_INTERFACE stream;
  void *streamInst = nullptr;
  if (stream_OpenFileInput(filePath, &stream, &streamInst) != 0)
    return fail(vch_eStatusErrorCreatingInputStreamForContextFile);
  LH_OBJ context = lh_GetNullObj();
  LH_ERROR err = lh_CreateCtx(instance->asr, &stream, streamInst, nullptr, instance->acmod, &context);
  if (err != LH_OK) return fail(vch_eStatusErrorCreatingContextObject, err);
  vch_Status st = vch_AddContext(instance, type, id, context);
  // Until vch_AddContext succeeds the context belongs to this function, so a refusal such as an id
  // already in use must close it here.
  if (failed(st)) lh_ObjClose(&context);
  return st;
}

vch_Status vch_SetSlotContext(vch_Handle *instance, int32_t guestId, int32_t hostId, const char *slotName) {
  if (instance == nullptr || slotName == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *guest = nullptr;
  vch_ContextEntry *host = nullptr;
  vch_Status st = vch_FindContextById(instance, guestId, &guest);
  if (failed(st)) return st;
  st = vch_FindContextById(instance, hostId, &host);
  if (failed(st)) return st;
  // Checked before anything is allocated or recorded, so a wrong type on either side leaves the
  // guest unchanged.
  if (guest->type != vch_eContextRec || host->type != vch_eContextRec) return fail(vch_eStatusErrorInvalidInput);
  // The record outlives this call, so it needs its own copy of the caller's name;
  // vch_ClearContextSlots frees it.
  char *name = vch_DuplicateString(slotName);
  if (name == nullptr) return fail(vch_eStatusErrorAllocatingMemory);
  // Grows by one element per placement: a guest with 2 records gets room for 3, and with none
  // realloc acts as malloc. On failure the old array is still valid and stays with the guest, and
  // only the name copy is freed.
  vch_SlotRef *grown =
      static_cast<vch_SlotRef *>(realloc(guest->guestSlots, (guest->guestSlotCount + 1) * sizeof(vch_SlotRef)));
  if (grown == nullptr) {
    free(name);
    return fail(vch_eStatusErrorAllocatingMemory);
  }
  guest->guestSlots = grown;
  // Points into the instance's context array, whose entries move when an earlier one is removed,
  // so removing an entry has to adjust these pointers too.
  guest->guestSlots[guest->guestSlotCount].host = host;
  guest->guestSlots[guest->guestSlotCount].slotName = name;
  // The placement counts from here on, before the engine has accepted it. If the engine refuses,
  // the record stays until the guest's slots are cleared.
  guest->guestSlotCount++;
  bool running = false;
  st = vch_detail::pauseIfRunning(instance, &running);
  if (failed(st)) return st;
  st = changeHostSlot(instance, host, slotName, guest->object, true);
  if (failed(st)) return st;
  if (running) return vch_AudioProcessingResume(instance);
  return vch_StatusOk();
}

vch_Status vch_ContextDestroy(vch_Handle *instance, int32_t id) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *entry = nullptr;
  vch_Status st = vch_FindContextById(instance, id, &entry);
  if (failed(st)) return st;
  // Unlike switchRules, this does not note whether audio was running: a destroy that succeeds ends
  // with a resume.
  st = vch_AudioProcessingPause(instance);
  if (failed(st)) return st;
  // Every host that holds this context is unloaded, has its slot emptied and is loaded again, so a
  // guest in two hosts costs two such rounds. Only then is the object closed, when no slot refers
  // to it any more.
  for (uint32_t s = 0; s < entry->guestSlotCount; ++s) {
    st = changeHostSlot(instance, entry->guestSlots[s].host, entry->guestSlots[s].slotName, lh_GetNullObj(), false);
    if (failed(st)) return st;
  }
  LH_ERROR err = lh_ObjClose(&entry->object);
  if (err != LH_OK) return fail(vch_eStatusErrorClosingRecognitionContextObject, err);
  st = vch_AudioProcessingResume(instance);
  if (failed(st)) return st;
  // The names go while entry still denotes this context; after the removal the same address can
  // hold the next one. The index is the distance from the array start, so the fourth entry gives
  // 3.
  vch_ClearContextSlots(entry);
  vch_detail::removeContextEntry(instance, static_cast<uint32_t>(entry - instance->contexts));
  return vch_StatusOk();
}

// Frees only the records and makes no engine call, so the slots must be emptied in the engine
// separately. The reset to null and 0 makes a second call harmless.
void vch_ClearContextSlots(vch_ContextEntry *entry) {
  if (entry == nullptr) return;
  for (uint32_t s = 0; s < entry->guestSlotCount; ++s) free(entry->guestSlots[s].slotName);
  free(entry->guestSlots);
  entry->guestSlots = nullptr;
  entry->guestSlotCount = 0;
}

// Works on the object alone, so a list that was never added to an instance can be archived. A
// refusal by the engine is reported with an engine half of 0.
vch_Status vch_ContextArchive(LH_OBJ context, const char *filePath) {
  if (filePath == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  LH_OSTREAM_INTERFACE stream;
  void *streamInst = nullptr;
  if (stream_OpenFileOutput(filePath, &stream, &streamInst) != 0)
    return fail(vch_eStatusErrorCreatingOutputStreamForArchiving);
  LH_ERROR err = lh_ArchivableArchive(context, &stream, streamInst, nullptr);
  if (err != LH_OK) return fail(vch_eStatusErrorArchiving);
  return vch_StatusOk();
}

// The name array comes from the engine and must go back through vch_HostContextReturnSlots with
// the same host id.
vch_Status vch_HostContextFetchSlots(vch_Handle *instance, int32_t hostId, const char ***slotNames,
                                     uint32_t *count) {
  if (instance == nullptr || slotNames == nullptr || count == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *host = nullptr;
  vch_Status st = vch_FindContextById(instance, hostId, &host);
  if (failed(st)) return st;
  size_t n = 0;
  LH_ERROR err = lh_HostCtxFetchSlots(host->object, slotNames, &n);
  if (err != LH_OK) return fail(vch_eStatusErrorFetchingHostContextSlots, err);
  *count = static_cast<uint32_t>(n);
  return vch_StatusOk();
}

vch_Status vch_HostContextReturnSlots(vch_Handle *instance, int32_t hostId, const char ***slotNames) {
  if (instance == nullptr || slotNames == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *host = nullptr;
  vch_Status st = vch_FindContextById(instance, hostId, &host);
  if (failed(st)) return st;
  LH_ERROR err = lh_HostCtxReturnSlots(host->object, *slotNames);
  // On failure the caller's pointer is kept; it is set to null only once the engine has taken the
  // array back.
  if (err != LH_OK) return fail(vch_eStatusErrorReturningHostContextSlots, err);
  *slotNames = nullptr;
  return vch_StatusOk();
}

vch_Status vch_ContextRulesActivate(vch_Handle *instance, int32_t id, const char *const *ruleNames,
                                    uint32_t ruleCount) {
  return switchRules(instance, id, ruleNames, ruleCount, true);
}

vch_Status vch_ContextRulesDeactivate(vch_Handle *instance, int32_t id, const char *const *ruleNames,
                                      uint32_t ruleCount) {
  return switchRules(instance, id, ruleNames, ruleCount, false);
}

// Runs on the context where it is, with no pause and no unload.
vch_Status vch_ContextUpdateAllComputableParameters(vch_Handle *instance, int32_t id) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *entry = nullptr;
  vch_Status st = vch_FindContextById(instance, id, &entry);
  if (failed(st)) return st;
  LH_ERROR err = lh_ConfigUpdateAllComputedParams(entry->object);
  if (err != LH_OK) return fail(vch_eStatusErrorUpdatingAllComputableCtxParams, err);
  return vch_StatusOk();
}

vch_Status vch_TableContextQuery(vch_Handle *instance, int32_t id, const char *query, uint64_t activationValue,
                                 uint32_t *activationStatus) {
  if (instance == nullptr || activationStatus == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  // Stops just the source instead of pausing the instance, so the gate recognisers are not armed
  // again when it restarts.
  vch_Status st = vch_detail::stopAudioSource(instance);
  if (failed(st)) return st;
  // Comes before the lookup, so an unknown id is already reported by the unload.
  st = vch_ContextUnload(instance, id);
  if (failed(st)) return st;
  vch_ContextEntry *entry = nullptr;
  st = vch_FindContextById(instance, id, &entry);
  if (failed(st)) return st;
  LH_TABLECTX_ACTIVATESTATUS status = LH_TABLECTX_ACTIVATESTATUS_OK;
  // Two results come back: a failing call gives an error status, while a query the table rejects,
  // say for an unknown value, gives success with the reason in *activationStatus. A null query is
  // passed on as it is.
  LH_ERROR err = lh_TableCtxActivate(entry->object, query, activationValue, &status);
  if (err != LH_OK) return fail(vch_eStatusErrorExecutingTableContextActivation, err);
  *activationStatus = static_cast<uint32_t>(status);
  st = vch_ContextLoadConstructed(instance, id);
  if (failed(st)) return st;
  // Starts the source if it is stopped, even when the instance was paused before the query.
  return vch_detail::startAudioSourceIfStopped(instance);
}

}  // extern "C"
