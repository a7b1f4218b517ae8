/*
 * Tracks active playbacks by id and tells the listener of each change; the listener is called
 * without the mutex held, so it may call isEmpty.
 */
#include "core/player.h"

#include <algorithm>

#include "core/dialog_system_listener.h"

namespace tev {
namespace dm {

unsigned PlaybackTracker::add() {
  if (listener_ != nullptr) listener_->onPlaying(true);
  std::lock_guard<std::mutex> lock(mutex_);
  unsigned id = nextId_++;
  active_.push_back(id);
  return id;
}

void PlaybackTracker::remove(unsigned id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops every match; an unknown id changes nothing, yet the listener still hears
    // onPlaying(false).
    active_.erase(std::remove(active_.begin(), active_.end(), id), active_.end());
  }
  if (listener_ != nullptr) listener_->onPlaying(false);
}

bool PlaybackTracker::isEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_.empty();
}

void PlaybackTracker::setListener(DialogSystemListener *listener) { listener_ = listener; }

void Player::play(const std::vector<std::string> &paths) {
  for (const std::string &path : paths) enqueue(path);
}

}  // namespace dm
}  // namespace tev
