// AudioFifo: a byte FIFO with its own storage and the mutex that every reader
// and writer holds. It carries audio between threads: the input FIFO, the
// microphone forwarding buffer and the text-to-speech output.
// A reader that has nothing to do blocks in waitForData instead of polling:
// a writer calls dataWritten() after each block it adds, and wake() ends the
// wait early for work that does not come through the FIFO.
#ifndef RECOGNITION_AUDIO_FIFO_H
#define RECOGNITION_AUDIO_FIFO_H

#include <chrono>
#include <condition_variable>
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

  // Waits, without holding the mutex, until at least `bytes` are buffered,
  // wake() was called since the last wait, or `timeout` has passed; returns
  // whether `bytes` are buffered.
  bool waitForData(uint32_t bytes, std::chrono::milliseconds timeout);
  // Tells a waiting reader that data was written; the writer has released
  // the mutex.
  void dataWritten() { changed_.notify_all(); }
  // Ends the current (or the next) waitForData.
  void wake();

  std::vector<uint8_t> storage;
  ByteFifo fifo{};
  std::mutex mutex;

 private:
  std::condition_variable changed_;
  bool woken_ = false;  // under mutex
};

}  // namespace dm
}  // namespace tev

#endif
