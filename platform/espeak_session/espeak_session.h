/*
 * eSpeak NG keeps one synthesiser per process. Both engine stand-ins use it
 * (the text-to-speech engine to speak, the recogniser engine to find the
 * pronunciation of unknown words), so every eSpeak NG call of either holds
 * this one mutex, and each caller asks for the voice it needs under that
 * lock through setVoice() instead of assuming the voice it set last is still
 * in place.
 */
#ifndef PLATFORM_ESPEAK_SESSION_H
#define PLATFORM_ESPEAK_SESSION_H

#include <mutex>
#include <string>

namespace espeak_session {

// The process-wide lock around every eSpeak NG call.
std::mutex &mutex();

// Starts eSpeak NG for synchronous output once per process (it is never
// terminated: its terminate call hangs in some builds). The caller holds
// mutex(). Returns the output sample rate, or a negative value on failure.
int ensureStarted();

// Makes `name` the synthesiser's voice; the caller holds mutex() and has
// started the session. The name is a voice file name ("de", "en-us",
// "cmn-latn-pinyin") or a language name ("fr-fr", "en-gb"). eSpeak NG leaks
// about a kilobyte on every voice change, so the voice is only set when it
// differs from the one in place. False when eSpeak NG has no such voice
// (the voice in place is then unknown and set again on the next call).
bool setVoice(const std::string &name);

// How many times setVoice() has really changed the voice (for tests).
unsigned long voiceChanges();

}  // namespace espeak_session

#endif
