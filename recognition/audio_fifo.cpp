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

}  // namespace dm
}  // namespace tev
