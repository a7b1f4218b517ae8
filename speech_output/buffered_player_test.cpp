/*
 * Checks the player against a test audio output whose blocks are pulled by hand, so each step of a
 * playback happens on the test's own thread. The tests compare the pulled samples, the number of
 * end reports and the captured log lines. Most share a fixture with an attached player; the
 * forwarding and detached cases build their own.
 */
#include "speech_output/buffered_player.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/test_support.h"
#include "speech_output/speech_test_support.h"
#include "tests/support/file_alsa_device.h"

namespace tev {
namespace dm {
namespace {

using Samples = std::vector<int16_t>;
using speech_test::kFrames;
using speech_test::TestAudioIO;
using test::pattern;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::thrownText;

// Counts the player's end reports, then lets the player handle them.
class CountingPlayer : public BufferedPlayer {
 public:
  void playbackCompleted() override {
    ++completed;
    BufferedPlayer::playbackCompleted();
  }
  void playbackInterrupted() override {
    ++interrupted;
    BufferedPlayer::playbackInterrupted();
  }
  // Takes playlistMutex itself, so it must not be called with that lock held.
  size_t queued() {
    std::lock_guard<std::mutex> lock(playlistMutex);
    return playlist.size();
  }
  int completed = 0;
  int interrupted = 0;
};

class BufferedPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several tests look for messages that the player logs at debug level.
    log_setLevelEnabled(LOG_DBG, true);
    player.attachAudioIO(&io);
  }
  std::string wav(const std::string &name, const Samples &samples) {
    const std::string path = dir.path() + "/" + name;
    test::writeWav(path, samples);
    return path;
  }
  // Every block until the file source has ended (at most `limit` blocks).
  Samples drain(int limit = 64) {
    Samples out;
    // The limit makes a source that never ends fail the test's checks instead of hanging the run.
    for (int i = 0; i < limit && io.audioOutputSources().activeType() == kOutputFile; ++i) {
      const Samples b = io.block();
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }

  LogCapture log;
  TempDir dir;
  test::PlayingRecorder playing;
  CountingPlayer player;
  // Declared last because it is given the addresses of player and playing; it is then also
  // destroyed before them.
  TestAudioIO io{&player, false, &playing};
};

TEST_F(BufferedPlayerTest, PlaysTheListInOrderAndCompletes) {
  const Samples a = pattern(kFrames * 2, 100);
  // The 7 extra samples make this file end inside a block, so a last block that is partly filled
  // is covered too.
  const Samples b = pattern(kFrames + 7, 9000);
  player.play({wav("a.wav", a), wav("b.wav", b)});
  EXPECT_TRUE(log.contains("Playlist of 2 file(s):"));
  EXPECT_EQ(2u, player.queued());
  const Samples out = drain();
  const long at = vox::test::findSamples(out, a);
  const long bt = vox::test::findSamples(out, b);
  ASSERT_GE(at, 0);
  // Strictly greater, since the second file has to follow the first.
  ASSERT_GT(bt, at);
  EXPECT_EQ(1, player.completed);
  EXPECT_EQ(0, player.interrupted);
  EXPECT_TRUE(log.contains("File playback completed"));
  EXPECT_EQ(0u, player.queued());
  io.audioOutputSources().flushPlayingEvents();
  const std::vector<bool> events = playing.events();
  ASSERT_FALSE(events.empty());
  // Playing must be reported as started first and as ended last.
  EXPECT_TRUE(events.front());
  EXPECT_FALSE(events.back());
}

TEST_F(BufferedPlayerTest, EmptyListEndsAtTheNextBlockWithCompletion) {
  // An empty list still activates the source, which then ends through the usual path: one block of
  // silence and one completion.
  player.play({});
  EXPECT_EQ(kOutputFile, io.audioOutputSources().activeType());
  const Samples out = io.block();
  EXPECT_EQ(Samples(kFrames, 0), out);
  EXPECT_EQ(kOutputNone, io.audioOutputSources().activeType());
  EXPECT_EQ(1, player.completed);
}

TEST_F(BufferedPlayerTest, SecondListReplacesTheFirstFromItsStart) {
  const Samples first = pattern(kFrames * 8, 1);
  const Samples second = pattern(kFrames * 2, 20000);
  // The first list holds 16 blocks and one of them is pulled, so it is far from finished when the
  // second list arrives.
  player.play({wav("first.wav", first), wav("first2.wav", first)});
  io.block();
  // The first list is cut off (the audio output ends it on this thread
  // while no callback runs) and only the second one plays.
  player.play({wav("second.wav", second)});
  EXPECT_EQ(1, player.interrupted);
  EXPECT_EQ(1u, player.queued());
  const Samples out = drain();
  // Position 0 means that no remainder of the first list comes before the second.
  EXPECT_EQ(0, vox::test::findSamples(out, second));
  // A negative position means not found: the last block of the first file is never heard.
  EXPECT_LT(vox::test::findSamples(out, Samples(first.end() - kFrames, first.end())), 0);
  EXPECT_EQ(1, player.completed);
}

// stop clears the playlist but leaves the source active. The next block finds nothing to play,
// gives silence and reports completion; an interruption is reported when play cuts a list off.
TEST_F(BufferedPlayerTest, StopGivesSilenceAndCompletionNotInterruption) {
  player.play({wav("long.wav", pattern(kFrames * 20, 3))});
  io.block();
  player.stop();
  EXPECT_EQ(0u, player.queued());
  EXPECT_EQ(Samples(kFrames, 0), io.block());
  EXPECT_EQ(kOutputNone, io.audioOutputSources().activeType());
  EXPECT_EQ(1, player.completed);
  EXPECT_EQ(0, player.interrupted);
}

TEST_F(BufferedPlayerTest, EnqueueIsAOneElementList) {
  const Samples s = pattern(kFrames, 40);
  player.play({wav("x.wav", s), wav("y.wav", s)});
  player.enqueue(wav("z.wav", s));
  // The count is 1 and not 3, because enqueue replaces the two waiting files instead of adding to
  // them.
  EXPECT_EQ(1u, player.queued());
  EXPECT_TRUE(log.contains("Playlist of 1 file(s):"));
  EXPECT_TRUE(log.contains(dir.path() + "/z.wav"));
}

TEST_F(BufferedPlayerTest, AttachingTwiceToOneAudioOutputIsRefused) {
  // SetUp has already attached the player to io, so this is the second registration.
  EXPECT_EQ("Audio output type already registered",
            thrownText<RequestRejectedException>([&] { player.attachAudioIO(&io); }));
}

TEST(BufferedPlayerForwardingTest, PlayWhileForwardingIsDroppedWithAWarning) {
  LogCapture log;
  CountingPlayer player;
  TestAudioIO io(&player, true, nullptr);
  player.attachAudioIO(&io);
  // The file need not exist, since the request is refused before its path is queued.
  player.play({"/nowhere/a.wav"});
  EXPECT_TRUE(log.contains("Playback request ignored because microphone forwarding is active"));
  EXPECT_EQ(0u, player.queued());
}

TEST(BufferedPlayerDetachedTest, PlayWithoutAudioOutputQueuesNothing) {
  LogCapture log;
  CountingPlayer player;
  {
    // The inner scope destroys the audio output before play is called, so the player must have let
    // go of it by then.
    TestAudioIO io(&player, false, nullptr);
    player.attachAudioIO(&io);
    player.detachAudioIO(&io);
  }
  player.play({"/nowhere/a.wav"});
  EXPECT_EQ(0u, player.queued());
  EXPECT_EQ(nullptr, player.getAudioIO());
}

}  // namespace
}  // namespace dm
}  // namespace tev
