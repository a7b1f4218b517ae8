/*
 * Runs a fixed ring of booleans between posting threads and one worker, with a mutex over the ring
 * and both flags. One condition variable wakes the worker for work or stopping; the other wakes
 * flush once the ring is empty and no call to the listener is running.
 */
#include "recognition/playing_notifier.h"

#include <exception>

#include "core/log/log.h"

namespace tev {
namespace dm {

PlayingNotifier::PlayingNotifier(DialogSystemListener *listener) : listener_(listener) {
  if (listener_ != nullptr) thread_ = std::thread(&PlayingNotifier::run, this);
}

PlayingNotifier::~PlayingNotifier() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_one();
  thread_.join();
}

void PlayingNotifier::post(bool playing) {
  if (listener_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kCapacity) {
      // With head_ at 10 and 64 entries, the newest sits at (10 + 63) % 64 = 9.
      queue_[(head_ + count_ - 1) % kCapacity] = playing;
    } else {
      queue_[(head_ + count_) % kCapacity] = playing;
      ++count_;
    }
  }
  posted_.notify_one();
}

void PlayingNotifier::flush() {
  if (listener_ == nullptr) return;
  std::unique_lock<std::mutex> lock(mutex_);
  // An entry leaves the ring before the listener hears of it, so count_ alone would let flush
  // return too early.
  idle_.wait(lock, [this] { return count_ == 0 && !telling_; });
}

void PlayingNotifier::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    posted_.wait(lock, [this] { return count_ > 0 || stopping_; });
    if (count_ == 0) return;  // stopping, and everything told
    const bool playing = queue_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    telling_ = true;
    lock.unlock();
    // A listener's failure must not end the thread that tells the others.
    try {
      listener_->onPlaying(playing);
    } catch (const std::exception &e) {
      LOG_ERROR("Playing event not delivered: %s", e.what());
    } catch (...) {
      LOG_ERROR("Playing event not delivered");
    }
    lock.lock();
    telling_ = false;
    if (count_ == 0) idle_.notify_all();
  }
}

}  // namespace dm
}  // namespace tev
