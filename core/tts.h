// Text-to-speech component interface.
#ifndef CORE_TTS_H
#define CORE_TTS_H

#include <string>

namespace tev {
namespace dm {

class Tts {
 public:
  virtual ~Tts() = default;
  // Synthesise the text into the audio output.
  virtual void say(const std::string &text) = 0;
  // End a running synthesis.
  virtual void stop() {}
};

}  // namespace dm
}  // namespace tev

#endif
