// Sound device interface. One audio object lives at a time; it carries the
// exit flag that SIGINT and SIGTERM set and that the main loop polls.
#ifndef CORE_AUDIO_IO_H
#define CORE_AUDIO_IO_H

#include <atomic>
#include <cstdint>

namespace tev {
namespace dm {

class AudioIO {
 public:
  // Becomes the living instance, clears the exit flag and installs the
  // handler for SIGINT and SIGTERM.
  AudioIO();
  // Clears the instance pointer when it still points here.
  virtual ~AudioIO();
  AudioIO(const AudioIO &) = delete;
  AudioIO &operator=(const AudioIO &) = delete;

  virtual bool initHardware() { return true; }
  virtual bool listDevices() = 0;
  virtual bool initialise() = 0;
  virtual bool start() = 0;
  virtual bool stop() = 0;
  // True when exit was requested or no stream is running.
  virtual bool isStopped() = 0;
  virtual bool exitRequested() { return exitFlag_.load(std::memory_order_acquire); }
  virtual bool deinitialise() = 0;
  // One captured block (sound library thread).
  virtual void processInput(const int16_t *samples, unsigned long frames) {
    (void)samples;
    (void)frames;
  }
  // Fill one playback block (sound library thread).
  virtual void processOutput(int16_t *buffer, unsigned long frames) {
    (void)buffer;
    (void)frames;
  }
  virtual void waitWhilePlaying() {}
  virtual bool isPlaying() { return false; }
  virtual void stopPlayback(bool wait) = 0;
  // Wakes the reader of the captured audio if it waits for input (a request
  // came that it should serve now).
  virtual void wakeInput() {}

  // The living audio object; throws NotInitialisedException
  // "Object not initialised" when there is none.
  static AudioIO &instance();
  static void resetInstance();

  // Sets the exit flag as the signal handler does.
  void setExitFlag() { exitFlag_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> exitFlag_{false};
};

}  // namespace dm
}  // namespace tev

#endif
