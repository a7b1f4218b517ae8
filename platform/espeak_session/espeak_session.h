/*
 * eSpeak NG keeps one synthesiser per process. Both engine stand-ins use it
 * (the text-to-speech engine to speak, the recogniser engine to find the
 * pronunciation of unknown words), so every eSpeak NG call of either holds
 * this one mutex, and each caller sets the voice it needs under that lock
 * instead of assuming the voice it set last is still in place.
 */
#ifndef PLATFORM_ESPEAK_SESSION_H
#define PLATFORM_ESPEAK_SESSION_H

#include <mutex>

namespace espeak_session {

// The process-wide lock around every eSpeak NG call.
std::mutex &mutex();

// Starts eSpeak NG for synchronous output once per process (it is never
// terminated: its terminate call hangs in some builds). The caller holds
// mutex(). Returns the output sample rate, or a negative value on failure.
int ensureStarted();

}  // namespace espeak_session

#endif
