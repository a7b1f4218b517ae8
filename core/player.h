// Audio file playback interface and its playback tracker.
#ifndef CORE_PLAYER_H
#define CORE_PLAYER_H

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tev {
namespace dm {

class DialogSystemListener;

// Active playback ids; tells the listener when playback starts and ends.
class PlaybackTracker {
 public:
  // onPlaying(true) to the listener, then registers and returns a new id.
  unsigned add();
  // Removes every entry equal to the id, then onPlaying(false).
  void remove(unsigned id);
  bool isEmpty();
  void setListener(DialogSystemListener *listener);

 private:
  std::vector<unsigned> active_;
  std::mutex mutex_;
  unsigned nextId_ = 0;
  DialogSystemListener *listener_ = nullptr;
};

class Player {
 public:
  Player() = default;
  virtual ~Player() = default;
  Player(const Player &) = delete;
  Player &operator=(const Player &) = delete;

  // Default: enqueue each path, in order.
  virtual void play(const std::vector<std::string> &paths);
  virtual void enqueue(const std::string &path) = 0;
  // End playback and empty the playlist.
  virtual void stop() = 0;

  PlaybackTracker &playbackTracker() { return tracker_; }

 private:
  PlaybackTracker tracker_;

 public:
  // File paths still to play; guarded by playlistMutex (the audio output
  // callback reads it under the same mutex).
  std::deque<std::string> playlist;
  std::mutex playlistMutex;
};

}  // namespace dm
}  // namespace tev

#endif
