/*
 * Turns play requests into a playlist for the audio output. A request clears the old list, ends
 * the running playback and activates the file source before it queues new paths, so a dropped
 * request leaves nothing queued. Completion and interruption both empty the list again.
 */
#include "speech_output/buffered_player.h"

#include <deque>
#include <mutex>

#include "core/log/log.h"
#include "recognition/buffered_io.h"

namespace tev {
namespace dm {

void BufferedPlayer::attachAudioIO(BufferedAudioIO *audioIO) {
  if (audioIO == nullptr) return;
  audioIO->audioOutputSources().registerSource(kOutputFile, this, nullptr);
  audioIO_.store(audioIO);
}

void BufferedPlayer::detachAudioIO(BufferedAudioIO *audioIO) {
  BufferedAudioIO *expected = audioIO;
  // Clears the pointer only while it still holds this object, so a late detach cannot undo a newer
  // attachment.
  audioIO_.compare_exchange_strong(expected, nullptr);
}

void BufferedPlayer::play(const std::vector<std::string> &paths) {
  stop();
  BufferedAudioIO *io = audioIO_.load();
  if (io == nullptr) {
    LOG_WARNING("Playback request ignored because no audio output is attached");
    return;
  }
  // A prompt or file still playing ends first (a bounded wait).
  io->stopPlayback(true);
  AudioOutputSources &sources = io->audioOutputSources();
  if (!sources.activate(kOutputFile)) {
    LOG_WARNING("Playback request ignored because microphone forwarding is active");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(playlistMutex);
    LOG_DEBUG("Playlist of %zu file(s):", paths.size());
    for (const std::string &path : paths) {
      LOG_DEBUG("%s", path.c_str());
      playlist.push_back(path);
    }
  }
  // The source ends once the playlist has run empty.
  sources.requestStop(kOutputFile);
}

void BufferedPlayer::enqueue(const std::string &path) { play({path}); }

void BufferedPlayer::stop() {
  // Declared before the lock and so destroyed after it: the old paths are freed once the mutex is
  // released.
  std::deque<std::string> old;
  std::lock_guard<std::mutex> lock(playlistMutex);
  playlist.swap(old);
}

void BufferedPlayer::playbackCompleted() {
  LOG_DEBUG("File playback completed");
  stop();
}

void BufferedPlayer::playbackInterrupted() {
  LOG_DEBUG("File playback was interrupted");
  stop();
}

}  // namespace dm
}  // namespace tev
