// Optional processing of each input frame.
#ifndef CORE_AUDIO_PROCESSOR_H
#define CORE_AUDIO_PROCESSOR_H

#include <cstddef>
#include <cstdint>

namespace tev {
namespace dm {

class AudioProcessor {
 public:
  virtual ~AudioProcessor() = default;
  // Returns a new buffer of the same size (samples), freed by the caller
  // with delete[].
  virtual int16_t *process(const int16_t *frame, size_t samples) = 0;
};

}  // namespace dm
}  // namespace tev

#endif
