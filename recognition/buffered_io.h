// BufferedAudioIO: the sound device without the sound library. It moves each
// captured block into the input FIFO, fills each playback block from the one
// active output source (forwarded microphone, text-to-speech, or the player's
// playlist of raw and WAV files), serves the stop-playback requests and runs
// the set-up sequence. PortaudioIO binds it to PortAudio.
//
// Threads: processInput and processOutput run on the sound library's
// callback threads; everything else on the caller's. The file being played
// and its counters are only touched under the output sources' mutex.
// Lock order: drain mutex, output sources' mutex, then the active source's
// FIFO mutex or the player's playlist mutex.
// Waits on the output callback are bounded (callbackTimeout): a stop request
// that the callback does not serve in time is withdrawn and carried out on
// the caller's thread, and a file the output cannot play is skipped with an
// error instead of ending the stream.
#ifndef RECOGNITION_BUFFERED_IO_H
#define RECOGNITION_BUFFERED_IO_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/dialog_system_listener.h"
#include "core/player.h"
#include "recognition/audio.h"
#include "recognition/audio_fifo.h"
#include "recognition/audio_output_sources.h"

namespace tev {
namespace dm {

class BufferedAudioIO : public AudioIO {
 public:
  // `player` is the one whose playlist file playback reads (the system's
  // BufferedPlayer), or null. `reserved` is kept and not read.
  BufferedAudioIO(AudioFifo *inputFifo, Player *player, uint32_t inputSampleRate,
                  uint32_t outputSampleRate, uint32_t inputChannels, uint32_t outputChannels,
                  uint32_t frameSamplesPerChannel, uint32_t audioBufferSize, bool usingOutput,
                  uint32_t inputAmplification, bool microphoneForwarding, void *reserved,
                  DialogSystemListener *listener);
  ~BufferedAudioIO() override;

  // initHardware, listDevices, openStreams; each failure logs, de-initialises
  // and returns false.
  bool initialise() override;
  void processInput(const int16_t *samples, unsigned long frames) override;
  void processOutput(int16_t *buffer, unsigned long frames) override;
  // Returns when no text-to-speech or file playback is running, when exit is
  // requested, or when the output callback has not run for callbackTimeout.
  void waitWhilePlaying() override;
  bool isPlaying() override;
  // Ends the playing source at the next output block; with wait, returns once
  // the callback has done so, or after callbackTimeout, when the request is
  // withdrawn and playback is ended on this thread. With the output callback
  // not running, playback is ended here at once.
  void stopPlayback(bool wait) override;
  // Ends a reader's wait on the input FIFO.
  void wakeInput() override;

  // Opens the streams; true here, PortaudioIO opens its streams.
  virtual bool openStreams() { return true; }

  AudioOutputSources &audioOutputSources() { return outputSources_; }
  // Opens the next playlist file (raw or WAV) for playback; false with an
  // error log when the output cannot play it. Called by the output callback.
  bool openAudioFile(const std::string &path);

  // Upper bound of every wait on the output callback (default 2 s).
  void setCallbackTimeout(std::chrono::milliseconds timeout) { callbackTimeout_ = timeout; }
  std::chrono::milliseconds callbackTimeout() const { return callbackTimeout_; }
  bool usingOutput() const { return usingOutput_; }

 protected:
  // Whether the output callback is being called; a wait for it is pointless
  // otherwise. PortaudioIO asks its output stream.
  virtual bool outputRunning() { return true; }
  uint32_t inputSampleRate() const { return inputSampleRate_; }
  uint32_t outputSampleRate() const { return outputSampleRate_; }
  uint32_t inputChannels() const { return inputChannels_; }
  uint32_t outputChannels() const { return outputChannels_; }
  uint32_t frameSamplesPerChannel() const { return frameSamplesPerChannel_; }
  uint32_t audioBufferSize() const { return audioBufferSize_; }
  void *reserved() const { return reserved_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Closes the file being played, resets its counters and silences a playing
  // source; hands back the interrupted source's listener.
  AudioOutputSourceListener *endPlayback();
  // Copies one block of the active source; the caller holds the output
  // sources' mutex. Hands back the listener of a finished source.
  AudioOutputSourceListener *fillFromFifo(int type, uint8_t *block, std::size_t length);
  AudioOutputSourceListener *fillFromPlaylist(uint8_t *block, std::size_t length);
  // Ends the current file after its last block (or a read error).
  void endFile();
  void closePlaybackFile();

  AudioFifo *inputFifo_;
  Player *player_;
  uint32_t inputAmplification_;
  DialogSystemListener *listener_;
  AudioOutputSources outputSources_;
  std::atomic<bool> flushRequest_{false};
  std::atomic<bool> drainRequest_{false};
  bool usingOutput_;
  uint32_t inputSampleRate_, outputSampleRate_;
  uint32_t inputChannels_, outputChannels_;
  uint32_t frameSamplesPerChannel_;
  uint32_t audioBufferSize_;
  void *reserved_;
  uint64_t fileDataSize_ = 0;
  uint64_t fileBytesDelivered_ = 0;
  std::FILE *playbackFile_ = nullptr;
  std::mutex drainMutex_;
  std::condition_variable drainCv_;
  std::atomic<uint64_t> outputCalls_{0};
  std::chrono::milliseconds callbackTimeout_{2000};
};

}  // namespace dm
}  // namespace tev

#endif
