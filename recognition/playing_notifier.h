// Hands the "playing" changes of the audio output to a thread of its own.
// They are raised on the sound library's real-time callback, often with the
// output registry's mutex held, while telling the listener builds and sends
// a message; so the callback only queues the change, without allocating, and
// this thread tells the listener with no lock held. Changes keep their order.
#ifndef RECOGNITION_PLAYING_NOTIFIER_H
#define RECOGNITION_PLAYING_NOTIFIER_H

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "core/dialog_system_listener.h"

namespace tev {
namespace dm {

class PlayingNotifier {
 public:
  // Without a listener nothing is queued and no thread runs.
  explicit PlayingNotifier(DialogSystemListener *listener);
  // Tells the listener what is still queued, then ends the thread.
  ~PlayingNotifier();
  PlayingNotifier(const PlayingNotifier &) = delete;
  PlayingNotifier &operator=(const PlayingNotifier &) = delete;

  // Queues one change. When the queue is full the newest entry takes the
  // change, so the listener still ends on the latest state.
  void post(bool playing);
  // Returns once every change posted before the call has been told.
  void flush();

 private:
  void run();

  static constexpr std::size_t kCapacity = 64;
  DialogSystemListener *const listener_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::condition_variable idle_;
  std::array<bool, kCapacity> queue_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool telling_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dm
}  // namespace tev

#endif
