/*
 * Sets up the byte FIFO over its own storage and lets a reader sleep until enough bytes or a
 * wake-up arrive.
 */
#include "recognition/audio_fifo.h"

#include "core/exceptions.h"

namespace tev {
namespace dm {

void AudioFifo::allocate(uint32_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  storage.assign(size, 0);
  if (fifo_Init(&fifo, size, storage.empty() ? nullptr : storage.data()) != FIFO_OK) {
    throw DialogSystemException("Input fifo initialisation failed");
  }
  fifo_SetOverwrite(&fifo, true);
}

bool AudioFifo::waitForData(uint32_t bytes, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex);
  changed_.wait_for(lock, timeout, [&] { return woken_ || fifo_GetUsed(&fifo) >= bytes; });
  // Consumed here, so a wake() sent before the wait began still ends it, but not the next one.
  woken_ = false;
  return fifo_GetUsed(&fifo) >= bytes;
}

void AudioFifo::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    woken_ = true;
  }
  changed_.notify_all();
}

}  // namespace dm
}  // namespace tev
