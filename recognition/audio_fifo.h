// AudioFifo: a byte FIFO with its own storage and the mutex that every reader
// and writer holds. It carries audio between threads: the input FIFO, the
// microphone forwarding buffer and the text-to-speech output.
#ifndef RECOGNITION_AUDIO_FIFO_H
#define RECOGNITION_AUDIO_FIFO_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "recognition/fifo/fifo.h"

namespace tev {
namespace dm {

class AudioFifo {
 public:
  AudioFifo() = default;
  AudioFifo(const AudioFifo &) = delete;
  AudioFifo &operator=(const AudioFifo &) = delete;

  // Resizes the storage to `size` zero bytes, sets the FIFO up over it and
  // turns overwrite on; throws DialogSystemException
  // "Input fifo initialisation failed" for a size of 0.
  void allocate(uint32_t size);

  std::vector<uint8_t> storage;
  ByteFifo fifo{};
  std::mutex mutex;
};

}  // namespace dm
}  // namespace tev

#endif
