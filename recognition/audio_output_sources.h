// Registry of the audio output sources and the switch that says which one the
// output callback copies: 0 none (silence), 1 microphone forwarding,
// 2 text-to-speech, 3 file playback. Switching to another source interrupts
// the previous one; a source asked to stop ends once it has run dry.
//
// Lock order: this registry's mutex first, then the active source's FIFO
// mutex or the player's playlist mutex. Source listeners are only ever called
// with no lock held; onPlaying of the DialogSystemListener is told on a thread
// of its own (PlayingNotifier), never on the audio callback.
#ifndef RECOGNITION_AUDIO_OUTPUT_SOURCES_H
#define RECOGNITION_AUDIO_OUTPUT_SOURCES_H

#include <atomic>
#include <map>
#include <mutex>

#include "core/audio_output_source_listener.h"
#include "core/dialog_system_listener.h"
#include "recognition/audio_fifo.h"
#include "recognition/playing_notifier.h"

namespace tev {
namespace dm {

enum AudioOutputType : int {
  kOutputNone = 0,
  kOutputMicrophone = 1,
  kOutputTts = 2,
  kOutputFile = 3,
};

class AudioOutputSources {
 public:
  struct Entry {
    AudioFifo *fifo = nullptr;
    AudioOutputSourceListener *listener = nullptr;
  };

  AudioOutputSources(bool forwardingMode, DialogSystemListener *listener);
  AudioOutputSources(const AudioOutputSources &) = delete;
  AudioOutputSources &operator=(const AudioOutputSources &) = delete;

  // Throws RequestRejectedException "Audio output type already registered"
  // for a second registration of one type.
  void registerSource(int type, AudioOutputSourceListener *listener, AudioFifo *fifo);
  // Makes the type the active one; false (no change) when forwarding mode is
  // on and the type is not 1.
  bool activate(int type);
  // Asks the active source of that type to end once it has run dry.
  void requestStop(int type);
  // Ends the active source of that type at once; its own listener is not told.
  void stop(int type, bool notify);
  // Ends the active source; the caller holds mutex(). When sourceListener is
  // given it receives the ended source's listener for the caller to tell
  // after unlocking.
  void finish(AudioOutputSourceListener **sourceListener, bool notify);
  // Ends an active text-to-speech or file source and interrupts it.
  void deactivate();

  int activeType() const { return activeType_.load(std::memory_order_acquire); }
  // Whether the active source is to end once it has run dry (read it under
  // mutex()).
  bool stopRequested() const { return stopRequested_; }
  bool forwardingMode() const { return forwardingMode_; }
  std::mutex &mutex() { return mutex_; }
  // Returns once the listener has been told every playing change so far.
  void flushPlayingEvents() { notifier_.flush(); }

 private:
  friend class BufferedAudioIO;

  // The caller holds the mutex; hands back the listener to interrupt.
  bool activateLocked(int type, AudioOutputSourceListener **interrupted);
  AudioOutputSourceListener *listenerOf(int type) const;
  void announce(bool playing);

  std::atomic<int> activeType_{kOutputNone};
  std::mutex mutex_;
  const bool forwardingMode_;
  bool stopRequested_ = false;
  bool firstFrame_ = false;
  bool nextFile_ = false;
  std::map<int, Entry> registry_;
  DialogSystemListener *const listener_;
  PlayingNotifier notifier_;
};

}  // namespace dm
}  // namespace tev

#endif
