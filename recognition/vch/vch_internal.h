/*
 * Shared pieces of the helper's implementation files.
 */
#ifndef RECOGNITION_VCH_VCH_INTERNAL_H
#define RECOGNITION_VCH_VCH_INTERNAL_H

#include "recognition/vch/vch.h"

namespace vch_detail {

inline vch_Status fail(uint32_t helperStatus, LH_ERROR engineStatus = LH_OK) {
  return vch_ComposeStatus(helperStatus, static_cast<uint32_t>(engineStatus));
}

inline bool failed(vch_Status status) { return vch_HelperStatus(status) != vch_eStatusOk; }

inline bool isRunningState(LH_U64 state) {
  return state == LH_AUDIOSOURCE_STATE_RUNNING || state == LH_AUDIOSOURCE_STATE_RUNNING_NOMOREDATA;
}

/* Reads the audio source's state; 96 when it cannot be read. */
vch_Status readAudioSourceState(vch_Handle *h, LH_U64 *state);
/* Stopped is fine, running is broken (46), any other state fails (45). */
vch_Status stopAudioSource(vch_Handle *h);
/* Starts the audio source unless it runs already (44). */
vch_Status startAudioSourceIfStopped(vch_Handle *h);
/* Reads every gate recogniser's state in gate order (96). */
vch_Status readGateStates(vch_Handle *h, uint64_t *states);
/* Reads whether the audio source runs (96) and, if it does, pauses audio
 * processing. */
vch_Status pauseIfRunning(vch_Handle *h, bool *running);
/* Arms the gate recognisers whose state has the armed bit (101). */
vch_Status armGates(vch_Handle *h, const uint64_t *states);
/* Removes the table entry at index (its slot list must be freed already):
 * the later entries move one place forward, their objects' user data and the
 * guest-slot references to them follow the move, and guest-slot references
 * to the removed entry are dropped. */
void removeContextEntry(vch_Handle *h, uint32_t index);

}  // namespace vch_detail

#endif /* RECOGNITION_VCH_VCH_INTERNAL_H */
