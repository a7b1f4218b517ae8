/*
 * Builds, runs and tears down one recognition instance held in a vch_Handle. Creation scans the
 * configured contexts, sets up a heap arena, initialises components on it, loads the acoustic
 * model and contexts, then links audio source, Fx, jump-back buffer, optional gate recognisers and
 * main recogniser into a chain. The public calls work on that handle: changes to contexts or
 * parameters pause a running source and resume it afterwards, with gate states kept in
 * savedGateStates. Closing undoes creation in roughly reverse order and ends in vch_Destroy, which
 * gives back components, heap and handle memory.
 */
#include <stdlib.h>
#include <string.h>

#include "recognition/engine_adaptors/heap_arena.h"
#include "recognition/engine_adaptors/stream_adaptors.h"
#include "recognition/vch/vch.h"
#include "recognition/vch/vch_internal.h"

using vch_detail::fail;
using vch_detail::failed;

namespace {

// Region functions of an arena confined to the caller's block: it can never
// map a further region.
void *refuseMap(size_t) { return nullptr; }
// Returns 0 and leaves the memory alone, because the block belongs to the caller and is not
// released here.
int acceptUnmap(void *, size_t) { return 0; }

// Shared by the acoustic model and the contexts; each caller passes its own three status codes, so
// a failure tells which kind of stream could not be opened. The memory branch hands over the
// instance heap, so the arena must exist before this is called.
vch_Status openInputStream(vch_Handle *h, int32_t loadType, const char *path, const void *image, uint64_t size,
                           uint32_t fileStatus, uint32_t memoryStatus, uint32_t unknownStatus,
                           LH_ISTREAM_INTERFACE *stream, void **instance) {
  if (loadType == vch_eLoadFile) {
    if (stream_OpenFileInput(path, stream, instance) != 0) return fail(fileStatus);
  } else if (loadType == vch_eLoadMemory) {
    if (stream_OpenMemoryInput(&h->heapInterface, h->heap, image, static_cast<size_t>(size), stream, instance) != 0)
      return fail(memoryStatus);
  } else {
    return fail(unknownStatus);
  }
  return vch_StatusOk();
}

// Creates the LH object for one context and stores it in entry->object. Plugin contexts need no
// stream. Sem3 contexts are built on h->sem3 and the others on h->asr with h->acmod, so those must
// already be set up when this runs.
vch_Status createContextObject(vch_Handle *h, const vch_ContextConfig *cfg, vch_ContextEntry *entry) {
  LH_ERROR err = LH_OK;
  if (cfg->type == vch_eContextPlugin) {
    err = lh_CreatePluginCtx(h->asr, static_cast<const LH_PLUGIN_INTERFACE *>(cfg->plugin), cfg->pluginData,
                             &entry->object);
  } else {
    // Rejects an unknown type before a stream is opened, so this exit has no stream to deal with.
    if (cfg->type != vch_eContextRec && cfg->type != vch_eContextGateRec && cfg->type != vch_eContextSem3)
      return fail(vch_eStatusErrorUnknownContextType);
    LH_ISTREAM_INTERFACE stream;
    void *streamInst = nullptr;
    vch_Status st = openInputStream(h, cfg->loadType, cfg->filePath, cfg->image, cfg->imageSize,
                                    vch_eStatusErrorCreatingInputStreamForContextFile,
                                    vch_eStatusErrorCreatingInputStreamForContextFromMemory,
                                    vch_eStatusErrorUnknownContextLoadingType, &stream, &streamInst);
    if (failed(st)) return st;
    if (cfg->type == vch_eContextSem3) {
      err = lh_CreateSem3Ctx(h->sem3, &stream, streamInst, nullptr, &entry->object);
    } else {
      err = lh_CreateCtx(h->asr, &stream, streamInst, nullptr, h->acmod, &entry->object);
    }
  }
  // A call that reports LH_OK but leaves a null object also counts as a failure.
  if (err != LH_OK || lh_ObjIsNull(entry->object)) return fail(vch_eStatusErrorCreatingContextObject, err);
  // The user data is the address of the entry inside h->contexts, so code that moves entries must
  // set it again, as removeContextEntry does.
  err = lh_ObjSetUserData(entry->object, entry);
  if (err != LH_OK) return fail(vch_eStatusErrorAppendingContextUserData, err);
  return vch_StatusOk();
}

// Does the building steps of vch_Create on a handle that is already zeroed and filled with null
// objects. It returns at the first failure without undoing earlier steps; what was built stays
// recorded in the handle, where vch_Close can find it.
vch_Status createInstance(const vch_Config *config, vch_Handle *h) {
  for (uint32_t i = 0; i < config->contextCount; ++i) {
    const vch_ContextConfig *cfg = &config->contexts[i];
    vch_ContextEntry *entry = &h->contexts[i];
    entry->id = cfg->id;
    entry->type = cfg->type;
  }
  // The count is set before any context object exists, so that vch_FindContextById can find the
  // entries below. Until an object is created its entry holds the null object set by vch_Create.
  h->contextCount = config->contextCount;
  // Gates are numbered in the order their contexts appear, and each takes the id of its context.
  // With contexts gate 5, recogniser 1, gate 7, gates[0].id is 5 and gates[1].id is 7, and the
  // audio later passes through them in that order.
  for (uint32_t i = 0; i < config->contextCount; ++i) {
    const vch_ContextConfig *cfg = &config->contexts[i];
    if (cfg->type == vch_eContextGateRec) {
      h->gates[h->gateCount].id = cfg->id;
      h->gateCount++;
    } else if (cfg->type == vch_eContextSem3) {
      h->hasSem3 = 1;
    } else if (cfg->type == vch_eContextPlugin) {
      h->hasPlugin = 1;
    }
  }

  // Heap.
  if (config->heapType == vch_eHeapMapped) {
    if (heap_CreateArena(nullptr, &h->heapInterface, &h->heap) != 0) return fail(vch_eStatusErrorInitialisingHeap);
  } else if (config->heapType == vch_eHeapCallerBlock) {
    // The arena starts with the caller's block and gets a map function that returns null, so its
    // size is bounded by heapBlockSize and it cannot grow.
    HeapArenaConfig arena;
    memset(&arena, 0, sizeof arena);
    arena.pInitialBlock = config->heapBlock;
    arena.initialBlockSize = config->heapBlockSize;
    arena.pfMap = refuseMap;
    arena.pfUnmap = acceptUnmap;
    arena.pfRemap = nullptr;
    arena.bStatistics = true;
    if (heap_CreateArena(&arena, &h->heapInterface, &h->heap) != 0) return fail(vch_eStatusErrorInitialisingHeap);
  } else {
    return fail(vch_eStatusErrorUnknownHeapTypeChosen);
  }

  // Components.
  LH_ERROR err = lh_InitBase(&h->heapInterface, h->heap, config->baseInitData, nullptr, &h->base);
  if (err != LH_OK) return fail(vch_eStatusErrorInitialisingBaseComponent, err);
  err = lh_InitAsr(h->base, &h->heapInterface, h->heap, &h->asr);
  if (err != LH_OK) return fail(vch_eStatusErrorInitialisingAsrComponent, err);
  if (h->hasSem3) {
    err = lh_InitSem3(h->asr, &h->heapInterface, h->heap, &h->sem3);
    if (err != LH_OK) return fail(vch_eStatusErrorInitialisingSem3Component, err);
  }

  // Acoustic model.
  {
    LH_ISTREAM_INTERFACE stream;
    void *streamInst = nullptr;
    vch_Status st = openInputStream(h, config->acmodLoadType, config->acmodFilePath, config->acmodImage,
                                    config->acmodImageSize, vch_eStatusErrorCreatingInputStreamForAcmodFile,
                                    vch_eStatusErrorCreatingInputStreamForAcmodFromMemory,
                                    vch_eStatusErrorUnknownAcmodLoadingType, &stream, &streamInst);
    if (failed(st)) return st;
    err = lh_CreateAcMod(h->asr, &stream, streamInst, nullptr, &h->acmod);
    if (err != LH_OK) return fail(vch_eStatusErrorCreatingAcmodObject, err);
  }

  // Contexts.
  for (uint32_t i = 0; i < config->contextCount; ++i) {
    const vch_ContextConfig *cfg = &config->contexts[i];
    vch_ContextEntry *entry = nullptr;
    vch_Status st = vch_FindContextById(h, cfg->id, &entry);
    if (failed(st)) return st;
    vch_ClearContextSlots(entry);
    st = createContextObject(h, cfg, entry);
    if (failed(st)) return st;
  }

  // Audio chain objects.
  err = lh_CreateAudioSource(h->asr, &h->audioSource);
  if (err != LH_OK) return fail(vch_eStatusErrorCreatingAudioSourceObject, err);
  err = lh_CreateFx(h->asr, &h->fx);
  if (err != LH_OK) return fail(vch_eStatusErrorCreatingFxObject, err);
  err = lh_CreateJumpBackBuffer(h->asr, &h->jb);
  if (err != LH_OK) return fail(vch_eStatusErrorCreatingJbObject, err);
  // One gate recogniser is made per gate context. The objects are still unconnected at this point;
  // linking follows once the whole set exists.
  for (uint32_t g = 0; g < h->gateCount; ++g) {
    err = lh_CreateGateRec(h->asr, &h->gates[g].gateRec);
    if (err != LH_OK) return fail(vch_eStatusErrorCreatingGateRecogniserObject, err);
  }
  err = lh_CreateRec(h->asr, &h->rec);
  if (err != LH_OK) return fail(vch_eStatusErrorCreatingMainRecogniserObject, err);
  if (h->hasSem3) {
    err = lh_CreateSem3Eng(h->sem3, &h->sem3Engine);
    if (err != LH_OK) return fail(vch_eStatusErrorCreatingSem3Object, err);
  }
  // The model information supplies the sample frequency for the audio type below. The pointer is
  // not released here.
  const vch_AcousticModelInfo *info = nullptr;
  err = lh_AcModBorrowInfo(h->acmod, &info);
  if (err != LH_OK || info == nullptr) return fail(vch_eStatusErrorGettingAcmodInfo, err);

  // Links.
  err = lh_ProducerSetConsumer(h->audioSource, h->fx);
  if (err != LH_OK) return fail(vch_eStatusErrorLinkingFxToAudioSource, err);
  err = lh_ProducerSetConsumer(h->fx, h->jb);
  if (err != LH_OK) return fail(vch_eStatusErrorLinkingJbToFx, err);
  // Without gates the jump-back buffer feeds the main recogniser directly. With gates it feeds the
  // first gate, each gate feeds the next, and the last one feeds the recogniser.
  if (h->gateCount == 0) {
    err = lh_ProducerSetConsumer(h->jb, h->rec);
    if (err != LH_OK) return fail(vch_eStatusErrorLinkingRecogniserToJb, err);
  } else {
    err = lh_ProducerSetConsumer(h->jb, h->gates[0].gateRec);
    if (err != LH_OK) return fail(vch_eStatusErrorLinkingFirstGateRecToJb, err);
    // Writing the test as g + 1 < gateCount links neighbouring pairs without running past the end.
    // Three gates give the links 0 to 1 and 1 to 2; a single gate gives none, and the first and
    // last links both use gates[0].
    for (uint32_t g = 0; g + 1 < h->gateCount; ++g) {
      err = lh_ProducerSetConsumer(h->gates[g].gateRec, h->gates[g + 1].gateRec);
      if (err != LH_OK) return fail(vch_eStatusErrorLinkingGateRecognisers, err);
    }
    err = lh_ProducerSetConsumer(h->gates[h->gateCount - 1].gateRec, h->rec);
    if (err != LH_OK) return fail(vch_eStatusErrorLinkingLastGateRecToJb, err);
  }
  // Sem3 takes recognition results rather than audio, so it hangs off the main recogniser through
  // the result link and not the audio chain.
  if (h->hasSem3) {
    err = lh_ResultProducerSetResultConsumer(h->rec, h->sem3Engine);
    if (err != LH_OK) return fail(vch_eStatusErrorLinkingRecToSem3, err);
  }

  // Fx and audio type.
  err = lh_FxConfigure(h->fx, h->acmod);
  if (err != LH_OK) return fail(vch_eStatusErrorConfiguringFxWithTheAcmod, err);
  {
    // The audio type is a temporary object held outside the handle. vch_Close cannot reach it, so
    // each failure after its creation has to close it here before returning.
    LH_OBJ audioType = lh_GetNullObj();
    err = lh_CreateAudioTypeSamples(h->asr, static_cast<LH_U32>(info->sampleFrequency), &audioType);
    if (err != LH_OK) return fail(vch_eStatusErrorCreatingAudioTypeObject, err);
    err = lh_AudioSourceSetAudioType(h->audioSource, audioType);
    if (err != LH_OK) {
      lh_ObjClose(&audioType);
      return fail(vch_eStatusErrorSettingAudioTypeOnAudioSource, err);
    }
    size_t frameSize = 0;
    err = lh_AudioTypeGetFrameSize(audioType, &frameSize);
    if (err != LH_OK) {
      lh_ObjClose(&audioType);
      return fail(vch_eStatusErrorGettingAudioTypeFrameSize, err);
    }
    // Kept in the handle because the audio type is closed right after this; vch_GetFrameSize later
    // answers from this copy.
    h->frameSize = frameSize;
    err = lh_ObjClose(&audioType);
    if (err != LH_OK) return fail(vch_eStatusErrorClosingAudioTypeObject, err);
  }
  // This Fx parameter is set when at least one plugin context is configured, and before the audio
  // source is started.
  if (h->hasPlugin) {
    err = lh_ConfigSetParam(h->fx, LH_FX_PARAM_INCLUDEPCMINFEATURES, LH_TRUE);
    if (err != LH_OK) return fail(vch_eStatusErrorSettingParameterOnStoppedAudioChain, err);
  }

  // Parameters and contexts.
  if (config->paramCount != 0 && config->params == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  // The source has not been started yet, so vch_ParameterSet applies each value directly, without
  // the pause, unload and reload it does on a running chain.
  for (uint32_t i = 0; i < config->paramCount; ++i) {
    vch_Status st = vch_ParameterSet(h, &config->params[i]);
    if (failed(st)) return st;
  }
  for (uint32_t i = 0; i < config->contextCount; ++i) {
    const vch_ContextConfig *cfg = &config->contexts[i];
    // The load flag counts for main recogniser contexts alone. Gate, plugin and Sem3 contexts are
    // loaded whatever it says.
    if (cfg->type == vch_eContextRec && !cfg->load) continue;
    vch_Status st = vch_ContextLoadConstructed(h, cfg->id);
    if (failed(st)) return st;
  }
  // Gates are armed after their contexts have been set and before the source starts, so they are
  // ready when audio begins to flow.
  if (!h->noInitialGateArming) {
    for (uint32_t g = 0; g < h->gateCount; ++g) {
      err = lh_GateRecArm(h->gates[g].gateRec);
      if (err != LH_OK) return fail(vch_eStatusErrorArmingGateRecogniser, err);
    }
  }
  vch_Status st = vch_detail::startAudioSourceIfStopped(h);
  if (failed(st)) return st;
  h->state = vch_eStateRunning;
  return vch_StatusOk();
}

// Keeps the first failure of a sequence of steps.
void keepFirst(vch_Status *first, vch_Status status) {
  if (!failed(*first) && failed(status)) *first = status;
}

// Takes an LH error and turns it into a failed status only when it is not LH_OK, so release calls
// can be passed straight in as arguments. The call itself runs even if an earlier step has failed.
void keepFirst(vch_Status *first, uint32_t helperStatus, LH_ERROR err) {
  if (err != LH_OK) keepFirst(first, fail(helperStatus, err));
}

}  // namespace

namespace vch_detail {

vch_Status readAudioSourceState(vch_Handle *h, LH_U64 *state) {
  *state = 0;
  LH_ERROR err = lh_StateGetState(h->audioSource, state);
  if (err != LH_OK) return fail(vch_eStatusErrorGettingObjectState, err);
  return vch_StatusOk();
}

// Stopping a source that is already stopped succeeds, so callers need not check first. A state
// that is neither stopped nor running is refused rather than broken off.
vch_Status stopAudioSource(vch_Handle *h) {
  LH_U64 state = 0;
  vch_Status st = readAudioSourceState(h, &state);
  if (failed(st)) return st;
  if (state == LH_AUDIOSOURCE_STATE_STOPPED) return vch_StatusOk();
  if (!isRunningState(state)) return fail(vch_eStatusErrorStoppingAudioSourceInThisState);
  LH_ERROR err = lh_AudioSourceBreak(h->audioSource);
  if (err != LH_OK) return fail(vch_eStatusErrorStoppingAudioSource, err);
  return vch_StatusOk();
}

// Does nothing on a running source. Any other state leads to a start attempt, and the library
// decides whether that is allowed.
vch_Status startAudioSourceIfStopped(vch_Handle *h) {
  LH_U64 state = 0;
  vch_Status st = readAudioSourceState(h, &state);
  if (failed(st)) return st;
  if (isRunningState(state)) return vch_StatusOk();
  LH_ERROR err = lh_AudioSourceStart(h->audioSource);
  if (err != LH_OK) return fail(vch_eStatusErrorStartingAudioSource, err);
  return vch_StatusOk();
}

// The array must have room for gateCount values. If a read fails midway, the earlier elements have
// already been overwritten.
vch_Status readGateStates(vch_Handle *h, uint64_t *states) {
  for (uint32_t g = 0; g < h->gateCount; ++g) {
    LH_U64 state = 0;
    LH_ERROR err = lh_StateGetState(h->gates[g].gateRec, &state);
    if (err != LH_OK) return fail(vch_eStatusErrorGettingObjectState, err);
    states[g] = state;
  }
  return vch_StatusOk();
}

// Sets *running to the state found before the pause, which tells the caller whether it has to
// resume later. When one operation calls another, the inner one finds the source stopped, skips
// the pause and so leaves both the saved gate states and the final resume to the outer one.
vch_Status pauseIfRunning(vch_Handle *h, bool *running) {
  vch_Status st = vch_IsAudioSourceRunning(h, running);
  if (failed(st) || !*running) return st;
  return vch_AudioProcessingPause(h);
}

vch_Status armGates(vch_Handle *h, const uint64_t *states) {
  for (uint32_t g = 0; g < h->gateCount; ++g) {
    // The state is a bit mask, so the armed bit is tested by itself. If states[0] has the bit and
    // states[1] does not, gate 0 is armed and gate 1 is left as it is.
    if ((states[g] & LH_GATEREC_STATE_ARMED) == 0) continue;
    LH_ERROR err = lh_GateRecArm(h->gates[g].gateRec);
    if (err != LH_OK) return fail(vch_eStatusErrorArmingGateRecogniser, err);
  }
  return vch_StatusOk();
}

// Closes the hole at index by moving later entries down one place, and repairs the pointers that
// refer to entries by address. The index must be below contextCount. The removed entry's own
// object and slot list are not released here, so the caller has to deal with them first.
void removeContextEntry(vch_Handle *h, uint32_t index) {
  // Hosts are compared by address, so slots naming this entry must be dropped before the shift;
  // afterwards the same address holds its successor.
  vch_ContextEntry *removed = &h->contexts[index];
  // Guests of the removed entry lose their slot in it.
  for (uint32_t i = 0; i < h->contextCount; ++i) {
    vch_ContextEntry *e = &h->contexts[i];
    // Compacts the slot list in place and keeps its order. For slots A, removed, B, the second
    // name is freed, B moves to position 1 and the count becomes 2.
    uint32_t kept = 0;
    for (uint32_t s = 0; s < e->guestSlotCount; ++s) {
      if (e->guestSlots[s].host == removed) {
        free(e->guestSlots[s].slotName);
      } else {
        e->guestSlots[kept++] = e->guestSlots[s];
      }
    }
    e->guestSlotCount = kept;
  }
  // Removing index 0 from A, B, C copies B to 0 and redirects hosts from address 1 to 0, then
  // copies C to 1 and redirects from 2 to 1. Going upwards keeps this unambiguous: when step i
  // runs, address i + 1 still means the entry just moved, because its next tenant has not arrived
  // yet.
  for (uint32_t i = index; i + 1 < h->contextCount; ++i) {
    h->contexts[i] = h->contexts[i + 1];
    vch_ContextEntry *moved = &h->contexts[i + 1];
    for (uint32_t j = 0; j < h->contextCount; ++j) {
      vch_ContextEntry *e = &h->contexts[j];
      for (uint32_t s = 0; s < e->guestSlotCount; ++s) {
        if (e->guestSlots[s].host == moved) e->guestSlots[s].host = &h->contexts[i];
      }
    }
    // The object still carries the address of its old place, so results would name the wrong entry
    // as their producer without this.
    if (!lh_ObjIsNull(h->contexts[i].object)) lh_ObjSetUserData(h->contexts[i].object, &h->contexts[i]);
  }
  h->contextCount--;
  // After a shift the last place is a plain copy that shares its slot list with the entry below
  // it. It is wiped without freeing, since the list now belongs to the moved entry.
  memset(&h->contexts[h->contextCount], 0, sizeof(vch_ContextEntry));
  h->contexts[h->contextCount].object = lh_GetNullObj();
}

}  // namespace vch_detail

extern "C" {

// Gives the smallest instanceMemorySize that vch_Create accepts when the caller supplies the
// memory for the handle.
size_t vch_GetInstanceSize(void) { return sizeof(vch_Handle); }

// Prepares the handle and then runs createInstance. Failures up to the allocation leave *instance
// untouched. After that the handle is published before building starts, so a failed creation still
// leaves the caller with a handle to release.
vch_Status vch_Create(const vch_Config *config, vch_Handle **instance) {
  if (config == nullptr || instance == nullptr || config->eventCallback == nullptr)
    return fail(vch_eStatusErrorNullPointerPassed);
  if (config->contextCount != 0 && config->contexts == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_Handle *h = nullptr;
  bool callerMemory = false;
  if (config->instanceMemory != nullptr) {
    if (config->instanceMemorySize < sizeof(vch_Handle)) return fail(vch_eStatusErrorInsufficientInstanceMemoryProvided);
    h = static_cast<vch_Handle *>(config->instanceMemory);
    callerMemory = true;
  } else {
    h = static_cast<vch_Handle *>(malloc(sizeof(vch_Handle)));
    if (h == nullptr) return fail(vch_eStatusErrorAllocatingNewInstanceMemory);
  }
  memset(h, 0, sizeof(vch_Handle));
  *instance = h;
  h->state = vch_eStateCreating;
  // Remembered for vch_Destroy, which frees the handle only if it was allocated here.
  h->callerMemory = callerMemory ? 1 : 0;
  h->noResultText = config->noResultText;
  h->noInitialGateArming = config->noInitialGateArming;
  h->eventCallback = config->eventCallback;

  // Handles get the library's own null values instead of relying on the zeroed memory. This comes
  // before the first step that can fail, so that tests with lh_ObjIsNull work on a half-built
  // instance.
  h->base = lh_GetNullComponent();
  h->asr = lh_GetNullComponent();
  h->sem3 = lh_GetNullComponent();
  h->acmod = lh_GetNullObj();
  h->audioSource = lh_GetNullObj();
  h->fx = lh_GetNullObj();
  h->jb = lh_GetNullObj();
  h->rec = lh_GetNullObj();
  h->sem3Engine = lh_GetNullObj();
  for (uint32_t i = 0; i < VCH_MAX_CONTEXTS; ++i) h->contexts[i].object = lh_GetNullObj();
  for (uint32_t g = 0; g < VCH_MAX_GATES; ++g) h->gates[g].gateRec = lh_GetNullObj();
  // Checked before createInstance writes entries into the fixed array. At this exit
  // h->contextCount is still 0, so later loops over contexts do nothing.
  if (config->contextCount > VCH_MAX_CONTEXTS) return fail(vch_eStatusErrorContextsLimitExceeded);
  return createInstance(config, h);
}

// Stops the source, takes contexts out of the recognisers and hosts, undoes the links, closes the
// objects and hands the rest to vch_Destroy, which also sets *instance to null.
vch_Status vch_Close(vch_Handle **instance) {
  if (instance == nullptr || *instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_Handle *h = *instance;
  // Every step is tried even after a failure, so that whatever was built is
  // released; the first failure is the result.
  vch_Status first = vch_StatusOk();
  // With the source stopped first, the vch_ContextUnload calls below find nothing running, and so
  // neither pause nor resume the chain between contexts.
  keepFirst(&first, vch_detail::stopAudioSource(h));
  for (uint32_t i = 0; i < h->contextCount; ++i) keepFirst(&first, vch_ContextUnload(h, h->contexts[i].id));
  for (uint32_t i = 0; i < h->contextCount; ++i) {
    vch_ContextEntry *e = &h->contexts[i];
    if (e->type != vch_eContextRec) continue;
    // Clearing a guest needs the host's object and the slot name, so it has to come before the
    // slots are cleared and before context objects are closed.
    for (uint32_t s = 0; s < e->guestSlotCount; ++s) {
      keepFirst(&first, vch_eStatusErrorClearingContextFromHost,
                lh_HostCtxClearCtx(e->guestSlots[s].host->object, e->guestSlots[s].slotName));
    }
  }
  for (uint32_t i = 0; i < h->contextCount; ++i) vch_ClearContextSlots(&h->contexts[i]);

  if (h->hasSem3)
    keepFirst(&first, vch_eStatusErrorReleasingRecConsumer, lh_ResultProducerReleaseResultConsumer(h->rec));
  keepFirst(&first, vch_eStatusErrorReleasingAudioSourceConsumer, lh_ProducerReleaseConsumer(h->audioSource));
  keepFirst(&first, vch_eStatusErrorReleasingFxConsumer, lh_ProducerReleaseConsumer(h->fx));
  keepFirst(&first, vch_eStatusErrorReleasingJbConsumer, lh_ProducerReleaseConsumer(h->jb));
  for (uint32_t g = 0; g < h->gateCount; ++g)
    keepFirst(&first, vch_eStatusErrorReleasingGateRecConsumer, lh_ProducerReleaseConsumer(h->gates[g].gateRec));

  // Objects are closed from the end of the chain back to the audio source. Contexts follow once
  // the recognisers that used them are gone, and the acoustic model comes last because contexts
  // were created with it.
  if (h->hasSem3) keepFirst(&first, vch_eStatusErrorClosingSem3Engine, lh_ObjClose(&h->sem3Engine));
  keepFirst(&first, vch_eStatusErrorClosingMainRecogniserObject, lh_ObjClose(&h->rec));
  for (uint32_t g = 0; g < h->gateCount; ++g)
    keepFirst(&first, vch_eStatusErrorClosingGateRecogniserObject, lh_ObjClose(&h->gates[g].gateRec));
  keepFirst(&first, vch_eStatusErrorClosingJbObject, lh_ObjClose(&h->jb));
  keepFirst(&first, vch_eStatusErrorClosingFxObject, lh_ObjClose(&h->fx));
  keepFirst(&first, vch_eStatusErrorClosingAudioSourceObject, lh_ObjClose(&h->audioSource));
  for (uint32_t i = 0; i < h->contextCount; ++i)
    keepFirst(&first, vch_eStatusErrorClosingRecognitionContextObject, lh_ObjClose(&h->contexts[i].object));
  keepFirst(&first, vch_eStatusErrorClosingAcmodObject, lh_ObjClose(&h->acmod));

  vch_Status destroyed = vch_Destroy(instance);
  // A failure while closing takes precedence; the result of vch_Destroy counts only if the earlier
  // steps succeeded.
  return failed(first) ? first : destroyed;
}

// Ends the components and releases heap and handle, but does not close chain or context objects;
// vch_Close does that beforehand. A null *instance counts as success, so a second call after the
// first has no effect.
vch_Status vch_Destroy(vch_Handle **instance) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_Handle *h = *instance;
  if (h == nullptr) return vch_StatusOk();
  vch_Status result = vch_StatusOk();
  LH_ERROR err = LH_OK;
  if (h->hasSem3) {
    err = lh_ComponentTerminate(&h->sem3);
    if (err != LH_OK) result = fail(vch_eStatusErrorTerminatingSem3Component, err);
  }
  err = lh_ComponentTerminate(&h->asr);
  if (err != LH_OK && !failed(result)) result = fail(vch_eStatusErrorTerminatingAsrComponent, err);
  err = lh_ComponentTerminate(&h->base);
  if (err != LH_OK && !failed(result)) result = fail(vch_eStatusErrorTerminatingBaseComponent, err);
  // The arena goes after the components that allocate from it, and before the handle that holds
  // its pointer. It is still null if creation failed before or while making it.
  if (h->heap != nullptr) {
    if (heap_DestroyArena(&h->heap) != 0) result = fail(vch_eStatusErrorClosingHeap);
  }
  if (!h->callerMemory) free(h);
  *instance = nullptr;
  return result;
}

// Registers a context object that already exists, under an id not yet in use. It does not load it
// on a recogniser. Once registered, the object is closed by vch_Close together with the configured
// ones.
vch_Status vch_AddContext(vch_Handle *instance, int32_t type, int32_t id, LH_OBJ context) {
  if (instance == nullptr || lh_ObjIsNull(context)) return fail(vch_eStatusErrorNullPointerPassed);
  if (instance->contextCount >= VCH_MAX_CONTEXTS) return fail(vch_eStatusErrorContextsLimitExceeded);
  for (uint32_t i = 0; i < instance->contextCount; ++i) {
    if (instance->contexts[i].id == id) return fail(vch_eStatusErrorContextIdCollision);
  }
  vch_ContextEntry *entry = &instance->contexts[instance->contextCount];
  // The user data lets results of this context name it as their producer.
  LH_ERROR err = lh_ObjSetUserData(context, entry);
  if (err != LH_OK) return fail(vch_eStatusErrorAppendingContextUserData, err);
  entry->id = id;
  entry->object = context;
  entry->type = type;
  entry->guestSlots = nullptr;
  entry->guestSlotCount = 0;
  // Counted last, so a failure above leaves the list as it was.
  instance->contextCount++;
  return vch_StatusOk();
}

// The returned pointer refers into the handle's array. It should not be kept across
// removeContextEntry, which may move another entry to that address. On failure *entry is not
// written.
vch_Status vch_FindContextById(vch_Handle *instance, int32_t id, vch_ContextEntry **entry) {
  if (instance == nullptr || entry == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  for (uint32_t i = 0; i < instance->contextCount; ++i) {
    if (instance->contexts[i].id == id) {
      *entry = &instance->contexts[i];
      return vch_StatusOk();
    }
  }
  return fail(vch_eStatusErrorFindingContextWithTheProvidedId);
}

// A gate has the same id as its gate context, so one id leads to both entries.
vch_Status vch_FindGateById(vch_Handle *instance, int32_t id, vch_GateEntry **entry) {
  if (instance == nullptr || entry == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  for (uint32_t g = 0; g < instance->gateCount; ++g) {
    if (instance->gates[g].id == id) {
      *entry = &instance->gates[g];
      return vch_StatusOk();
    }
  }
  return fail(vch_eStatusErrorFindingGateRecWithTheProvidedId);
}

// Puts an already created context where its type belongs: the main recogniser, its own gate or the
// Sem3 engine. It does not pause the source itself; the callers here run it before the first start
// or while paused.
vch_Status vch_ContextLoadConstructed(vch_Handle *instance, int32_t id) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *entry = nullptr;
  vch_Status st = vch_FindContextById(instance, id, &entry);
  if (failed(st)) return st;
  LH_ERROR err = LH_OK;
  switch (entry->type) {
    case vch_eContextRec:
    case vch_eContextPlugin:
      err = lh_RecAddCtx(instance->rec, entry->object);
      if (err != LH_OK) return fail(vch_eStatusErrorLoadingContextOnMainRecogniser, err);
      return vch_StatusOk();
    case vch_eContextGateRec: {
      vch_GateEntry *gate = nullptr;
      st = vch_FindGateById(instance, id, &gate);
      if (failed(st)) return st;
      // Suitability is asked first, so that an unfit context gets its own status instead of a
      // general loading error.
      LH_BOOL suitable = LH_FALSE;
      err = lh_GateRecCanSetCtx(gate->gateRec, entry->object, &suitable);
      if (err != LH_OK) return fail(vch_eStatusErrorWhileCheckingGateContextSuitability, err);
      if (suitable != LH_TRUE) return fail(vch_eStatusErrorGateContextUnsuitable);
      err = lh_GateRecSetCtx(gate->gateRec, entry->object);
      if (err != LH_OK) return fail(vch_eStatusErrorLoadingGateContextOnRecogniser, err);
      return vch_StatusOk();
    }
    case vch_eContextSem3: {
      // The engine reports through two channels, and both must be good: the call can return LH_OK
      // while the answer refuses the context.
      LH_S32 answer = LH_SEM3_ANSWER_UNSET;
      err = lh_Sem3EngAddSem3Ctx(instance->sem3Engine, entry->object, &answer);
      if (err != LH_OK || answer != LH_SEM3_ANSWER_OK) return fail(vch_eStatusErrorLoadingContextOnSem3Engine, err);
      return vch_StatusOk();
    }
    default:
      return fail(vch_eStatusErrorUnknownContextType);
  }
}

// Counterpart of vch_ContextLoadConstructed, which removes the context from its recogniser but
// keeps its entry and object. If removal fails after a pause, the source stays paused until the
// caller resumes it.
vch_Status vch_ContextUnload(vch_Handle *instance, int32_t id) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  vch_ContextEntry *entry = nullptr;
  vch_Status st = vch_FindContextById(instance, id, &entry);
  if (failed(st)) return st;
  bool running = false;
  st = vch_detail::pauseIfRunning(instance, &running);
  if (failed(st)) return st;
  LH_ERROR err = LH_OK;
  switch (entry->type) {
    case vch_eContextRec:
      // A guest sits in its hosts' slots, never on the recogniser itself.
      if (entry->guestSlotCount == 0) {
        err = lh_RecRemoveCtx(instance->rec, entry->object);
        if (err != LH_OK) return fail(vch_eStatusErrorRemovingContextFromMainRecogniser, err);
      }
      break;
    case vch_eContextPlugin:
      err = lh_RecRemoveCtx(instance->rec, entry->object);
      if (err != LH_OK) return fail(vch_eStatusErrorRemovingContextFromMainRecogniser, err);
      break;
    case vch_eContextGateRec: {
      vch_GateEntry *gate = nullptr;
      st = vch_FindGateById(instance, id, &gate);
      if (failed(st)) return st;
      err = lh_GateRecClearCtx(gate->gateRec);
      if (err != LH_OK) return fail(vch_eStatusErrorRemovingContextFromGateRecogniser, err);
      break;
    }
    case vch_eContextSem3: {
      LH_S32 answer = LH_SEM3_ANSWER_UNSET;
      err = lh_Sem3EngRemoveSem3Ctx(instance->sem3Engine, entry->object, &answer);
      if (err != LH_OK || answer != LH_SEM3_ANSWER_OK)
        return fail(vch_eStatusErrorRemovingContextFromSem3Engine, err);
      break;
    }
    default:
      return fail(vch_eStatusErrorFindingContextToUnload);
  }
  // Resumes only what this call paused, so a chain stopped by the caller stays stopped.
  if (running) return vch_AudioProcessingResume(instance);
  return vch_StatusOk();
}

// Pauses a running chain, sets one value on the chosen object and resumes. A context is also taken
// off its recogniser for the change and put back after it; on a stopped chain the value is set
// directly.
vch_Status vch_ParameterSet(vch_Handle *instance, const vch_Parameter *parameter) {
  if (instance == nullptr || parameter == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  bool running = false;
  vch_Status st = vch_detail::pauseIfRunning(instance, &running);
  if (failed(st)) return st;
  if (running) {
    if (parameter->component == vch_eComponentCtx) {
      st = vch_ContextUnload(instance, parameter->contextId);
      if (failed(st)) return st;
    }
  }
  // The component selects the target. contextId is used for gates and contexts and ignored for the
  // others.
  LH_OBJ target = lh_GetNullObj();
  switch (parameter->component) {
    case vch_eComponentAudioSource:
      target = instance->audioSource;
      break;
    case vch_eComponentFx:
      target = instance->fx;
      break;
    case vch_eComponentJb:
      target = instance->jb;
      break;
    case vch_eComponentGateRec: {
      vch_GateEntry *gate = nullptr;
      st = vch_FindGateById(instance, parameter->contextId, &gate);
      if (failed(st)) return st;
      target = gate->gateRec;
      break;
    }
    case vch_eComponentRec:
      target = instance->rec;
      break;
    case vch_eComponentCtx: {
      vch_ContextEntry *entry = nullptr;
      st = vch_FindContextById(instance, parameter->contextId, &entry);
      if (failed(st)) return st;
      target = entry->object;
      break;
    }
    default:
      return fail(vch_eStatusErrorFindingObjectToUpdateParameter);
  }
  LH_ERROR err = lh_ConfigSetParam(target, static_cast<LH_U32>(parameter->id), static_cast<LH_S32>(parameter->value));
  if (err != LH_OK) return fail(vch_eStatusErrorSettingParameterOnStoppedAudioChain, err);
  // Undoes the preparation in reverse: the context has to be back in place before audio flows
  // again.
  if (running) {
    if (parameter->component == vch_eComponentCtx) {
      st = vch_ContextLoadConstructed(instance, parameter->contextId);
      if (failed(st)) return st;
    }
    return vch_AudioProcessingResume(instance);
  }
  return vch_StatusOk();
}

vch_Status vch_AudioProcessingPause(vch_Handle *instance) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  // Gate states are read while the source is still as the caller left it, so a later resume can
  // restore the gates that were armed at this moment.
  vch_Status st = vch_detail::readGateStates(instance, instance->savedGateStates);
  if (failed(st)) return st;
  st = vch_detail::stopAudioSource(instance);
  if (failed(st)) return st;
  instance->state = vch_eStatePaused;
  return vch_StatusOk();
}

// Gates are armed again only after a real pause, since savedGateStates has meaning only then, and
// before the source starts, so that no audio passes them unarmed.
vch_Status vch_AudioProcessingResume(vch_Handle *instance) {
  if (instance == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  if (instance->state == vch_eStatePaused) {
    vch_Status st = vch_detail::armGates(instance, instance->savedGateStates);
    if (failed(st)) return st;
  }
  vch_Status st = vch_detail::startAudioSourceIfStopped(instance);
  if (failed(st)) return st;
  instance->state = vch_eStateRunning;
  return vch_StatusOk();
}

vch_Status vch_AcousticModelGetInfo(vch_Handle *instance, const vch_AcousticModelInfo **info) {
  if (instance == nullptr || info == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  *info = nullptr;
  LH_ERROR err = lh_AcModBorrowInfo(instance->acmod, info);
  if (err != LH_OK) return fail(vch_eStatusErrorGettingAcmodInfo, err);
  return vch_StatusOk();
}

// Reads the value stored during creation without asking the library; it is 0 if creation did not
// get that far.
vch_Status vch_GetFrameSize(vch_Handle *instance, uint64_t *size) {
  if (instance == nullptr || size == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  *size = instance->frameSize;
  return vch_StatusOk();
}

// *running is false when the state cannot be read, so callers must check the status to tell that
// from a stopped source.
vch_Status vch_IsAudioSourceRunning(vch_Handle *instance, bool *running) {
  if (instance == nullptr || running == nullptr) return fail(vch_eStatusErrorNullPointerPassed);
  *running = false;
  LH_U64 state = 0;
  vch_Status st = vch_detail::readAudioSourceState(instance, &state);
  if (failed(st)) return st;
  *running = vch_detail::isRunningState(state);
  return vch_StatusOk();
}

}  // extern "C"
