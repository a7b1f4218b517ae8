// BufferedPlayer: plays lists of WAV (or raw) files through the buffered audio
// output. It owns what is to be played and when a list is finished; the
// audio output's callback reads the playlist (source type 3) under
// playlistMutex and tells the player when the list has run out or was cut
// off.
//
// The player is process-wide: it is made once and attached to the audio
// output of every pass (attachAudioIO registers it there).
#ifndef SPEECH_OUTPUT_BUFFERED_PLAYER_H
#define SPEECH_OUTPUT_BUFFERED_PLAYER_H

#include <atomic>
#include <string>
#include <vector>

#include "core/audio_output_source_listener.h"
#include "core/player.h"

namespace tev {
namespace dm {

class BufferedAudioIO;

class BufferedPlayer : public Player, public AudioOutputSourceListener {
 public:
  BufferedPlayer() = default;
  ~BufferedPlayer() override = default;

  // Keeps the audio object and registers the player as its file source;
  // a second registration on the same audio object throws what the registry
  // throws ("Audio output type already registered").
  void attachAudioIO(BufferedAudioIO *audioIO);
  // Forgets the audio object (its pass is over); play requests are then
  // dropped with a warning until the next attachAudioIO.
  void detachAudioIO(BufferedAudioIO *audioIO);
  BufferedAudioIO *getAudioIO() const { return audioIO_.load(); }

  // Replaces the playlist with these paths and starts playing them.
  void play(const std::vector<std::string> &paths) override;
  // play with one path.
  void enqueue(const std::string &path) override;
  // Empties the playlist; the audio output ends the source at its next block.
  void stop() override;

  void playbackCompleted() override;
  void playbackInterrupted() override;

 private:
  std::atomic<BufferedAudioIO *> audioIO_{nullptr};
};

}  // namespace dm
}  // namespace tev

#endif
