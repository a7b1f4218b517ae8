/*
 * Chooses at compile time, through DM_WITH_TTS, between two sets of the same three functions, so
 * callers link unchanged in either build and only have to cope with a null component.
 */
#include "speech_output/tts_factory.h"

#ifdef DM_WITH_TTS
#include "speech_output/vocalizer_tts.h"
#endif

namespace tev {
namespace dm {

#ifdef DM_WITH_TTS

bool ttsBuiltIn() { return true; }

std::unique_ptr<Tts> createTts(const std::string &languagesFolder, const std::string &voice,
                               const std::string &quality, uint32_t frameSamples,
                               const std::atomic<bool> *exitFlag) {
  return std::make_unique<VocalizerTts>(languagesFolder, voice, quality, frameSamples, exitFlag);
}

void attachTtsOutput(Tts *tts, AudioOutputSources *sources) {
  // The cast gives null for a null pointer and for another kind of Tts, so neither reaches
  // attachAudioOutput.
  if (auto *vocalizer = dynamic_cast<VocalizerTts *>(tts)) vocalizer->attachAudioOutput(sources);
}

#else

bool ttsBuiltIn() { return false; }

std::unique_ptr<Tts> createTts(const std::string &, const std::string &, const std::string &,
                               uint32_t, const std::atomic<bool> *) {
  return nullptr;
}

void attachTtsOutput(Tts *, AudioOutputSources *) {}

#endif

}  // namespace dm
}  // namespace tev
