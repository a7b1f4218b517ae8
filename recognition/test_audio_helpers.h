// Helpers of the audio device tests: recording listeners, a player that
// drives file playback like the system's player, sample patterns and WAV
// files.
#ifndef RECOGNITION_TEST_AUDIO_HELPERS_H
#define RECOGNITION_TEST_AUDIO_HELPERS_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_output_source_listener.h"
#include "core/dialog_system_listener.h"
#include "core/player.h"
#include "recognition/audio.h"
#include "recognition/buffered_io.h"

namespace tev {
namespace dm {
namespace test {

class PlayingRecorder : public DialogSystemListener {
 public:
  void onPlaying(bool playing) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(playing);
  }
  std::vector<bool> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<bool> events_;
};

class SourceRecorder : public AudioOutputSourceListener {
 public:
  void playbackCompleted() override {
    ++completed;
    if (onEvent) onEvent();
  }
  void playbackInterrupted() override {
    ++interrupted;
    if (onEvent) onEvent();
  }
  std::atomic<int> completed{0};
  std::atomic<int> interrupted{0};
  // Runs inside the notification (to show that no lock is held then).
  std::function<void()> onEvent;
};

// Plays like the system's player: the playlist is replaced, file playback is
// activated and asked to end once the list has run empty.
class FakePlayer : public Player, public SourceRecorder {
 public:
  void enqueue(const std::string &path) override { play({path}); }
  void play(const std::vector<std::string> &paths) override {
    stop();
    io->stopPlayback(true);
    ASSERT_TRUE(io->audioOutputSources().activate(3));
    {
      std::lock_guard<std::mutex> lock(playlistMutex);
      playlist.assign(paths.begin(), paths.end());
    }
    io->audioOutputSources().requestStop(3);
  }
  void stop() override {
    std::lock_guard<std::mutex> lock(playlistMutex);
    playlist.clear();
  }
  BufferedAudioIO *io = nullptr;
};

inline std::vector<int16_t> pattern(std::size_t n, int start) {
  std::vector<int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(start + static_cast<int>(i));
  return s;
}

// Writes a 16-bit PCM WAV file.
inline void writeWav(const std::string &path, const std::vector<int16_t> &samples,
                     uint32_t rate = 22050, uint16_t channels = 1) {
  std::FILE *f = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(nullptr, f) << path;
  EXPECT_TRUE(writeWavHeader(f, channels, rate, 16));
  std::fwrite(samples.data(), 2, samples.size(), f);
  EXPECT_EQ(0, finaliseWavHeader(f));
  std::fclose(f);
}

// Bound of every wait for something the audio side does: ample for a
// sanitised build on a loaded machine; a passing test never waits it out.
constexpr std::chrono::milliseconds kWait{30000};
// A callback time-out that no test outlasts: a call that waited for it would
// fail a hang guard (returnsWithin with kWait) instead of passing slowly.
constexpr std::chrono::milliseconds kNever{3600 * 1000};

// Hang guard: runs f on a thread of its own; false when it has not returned
// within the limit (the thread is then left to finish on its own).
inline bool returnsWithin(std::function<void()> f, std::chrono::milliseconds limit = kWait) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([f, done] {
    f();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

// Polls the condition until it holds or the time is up.
inline bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test
}  // namespace dm
}  // namespace tev

#endif
