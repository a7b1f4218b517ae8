// VocalizerTts: speaks texts through the text-to-speech engine. One worker
// thread synthesises one text at a time into the output FIFO, which the audio
// output plays as source type 2. A new text interrupts the one being spoken;
// stop ends synthesis and playback; the audio output tells the wrapper when
// the spoken audio has run out or was cut off.
//
// Threads: say, stop, construction and destruction on the main thread; the
// engine and its output callback on the worker; the audio callback reads the
// FIFO and reports the end of playback.
// Locks: say takes stopMutex_, then requestMutex_ (held by the worker for a
// whole utterance). notifyMutex_ orders the worker's start and end of an
// utterance against the audio output's end-of-playback reports, so that a
// late report of an earlier utterance never stops the next one.
//
// The audio output keeps pointers to the wrapper's FIFO and listener: the
// destructor ends source type 2, and the owner destroys the wrapper before
// the audio output, with its stream stopped (no report is then in flight).
#ifndef SPEECH_OUTPUT_VOCALIZER_TTS_H
#define SPEECH_OUTPUT_VOCALIZER_TTS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_output_source_listener.h"
#include "core/tts.h"
#include "recognition/audio_fifo.h"
#include "speech_output/ttsplat.h"
#include "ve_tts.h"

namespace tev {
namespace dm {

class AudioOutputSources;

class VocalizerTts : public Tts, public AudioOutputSourceListener {
 public:
  // Installs the platform adaptor on the languages folder, initialises the
  // engine, opens an instance with the voice and quality and starts the
  // worker. Throws MissingTtsResourceException ("Invalid TTS languages
  // folder", "Invalid TTS languages resources") or DialogSystemException.
  // `exitFlag` (may be null) ends the worker when set; it must outlive the
  // wrapper.
  VocalizerTts(const std::string &languagesFolder, const std::string &voice,
               const std::string &quality, uint32_t frameSamples,
               const std::atomic<bool> *exitFlag);
  ~VocalizerTts() override;
  VocalizerTts(const VocalizerTts &) = delete;
  VocalizerTts &operator=(const VocalizerTts &) = delete;

  // Registers as output source type 2 with the output FIFO.
  void attachAudioOutput(AudioOutputSources *sources);

  void say(const std::string &text) override;
  void stop() override;
  void playbackCompleted() override;
  void playbackInterrupted() override;

  // The engine's output callback (worker thread).
  static VE_STATUS outputCallback(VE_INSTANCE_HANDLE instance, void *userData,
                                  VE_MESSAGE *message);

  // For tests and diagnostics.
  AudioFifo &outputFifo() { return outputFifo_; }
  bool synthesisStarted() const { return synthesisStarted_.load(); }

 private:
  bool exiting() const;
  void workerLoop();
  void synthesize(const std::string &text);
  VE_STATUS onOutput(VE_MESSAGE *message);
  // An end-of-playback report of the audio output.
  void endedByOutput(const char *line);
  // Closes the instance, uninitialises the engine, releases the adaptor.
  void deinitialise();
  void fail(const char *text, bool missingResource);

  std::string languagesFolder_;
  const char *folders_[1] = {nullptr};
  ttsPlatformParams ttsPlatformParams_{};
  VE_PLATFORM ttsInstall_{};
  bool adaptorInstalled_ = false;
  VE_CLASS_HANDLE ttsClass_{};
  VE_INSTANCE_HANDLE ttsInstance_{};
  bool haveClass_ = false;
  bool haveInstance_ = false;
  VE_PARAMETER params_[3]{};
  VE_OUTPUT_DEVICE outputDevice_{};

  std::string pendingText_;
  bool requestPending_ = false;
  std::mutex requestMutex_;
  std::condition_variable requestCondition_;
  std::mutex stopMutex_;
  std::mutex notifyMutex_;
  bool speaking_ = false;  // guarded by notifyMutex_

  const std::atomic<bool> *exitFlag_;
  std::atomic<bool> ownExit_{false};
  uint32_t frameSamples_;
  std::vector<uint8_t> outputBuffer_;
  AudioFifo outputFifo_;
  std::atomic<AudioOutputSources *> outputSources_{nullptr};
  std::atomic<bool> synthesisStarted_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> newRequestWaiting_{false};
  std::thread worker_;
};

}  // namespace dm
}  // namespace tev

#endif
