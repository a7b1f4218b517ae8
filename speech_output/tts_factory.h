// The text-to-speech component of a build. A build with text-to-speech
// (DM_WITH_TTS) makes a VocalizerTts; a build without it makes nothing and
// links no engine.
#ifndef SPEECH_OUTPUT_TTS_FACTORY_H
#define SPEECH_OUTPUT_TTS_FACTORY_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/tts.h"

namespace tev {
namespace dm {

class AudioOutputSources;

// Whether this build carries text-to-speech.
bool ttsBuiltIn();

// A VocalizerTts (its constructor's exceptions pass through), or null in a
// build without text-to-speech.
std::unique_ptr<Tts> createTts(const std::string &languagesFolder, const std::string &voice,
                               const std::string &quality, uint32_t frameSamples,
                               const std::atomic<bool> *exitFlag);

// Registers a component made by createTts with the audio output (output
// source type 2); nothing for any other component or a null one.
void attachTtsOutput(Tts *tts, AudioOutputSources *sources);

}  // namespace dm
}  // namespace tev

#endif
