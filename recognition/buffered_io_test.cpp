/*
 * Drives BufferedAudioIO without sound hardware and compares samples, log text and listener events
 * with worked-out values. Tests feed bytes through FIFOs or start a playlist on the fake player,
 * then pull output block by block, either by calling processOutput directly or from a thread that
 * plays the part of the callback. The flag running decides how a stop behaves: when false it ends
 * playback on the caller's thread, when true it leaves a request for an output block to serve.
 * Playing events arrive on another thread, so the fixture flushes them before reading the recorded
 * list.
 */
#include "recognition/buffered_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/exceptions.h"
#include "core/test_support.h"
#include "recognition/test_audio_helpers.h"

namespace tev {
namespace dm {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::thrownText;

constexpr unsigned kFrames = 256;
// Size of one mono 16-bit block in bytes, 256 * 2 = 512. FIFO sizes and waitForData count bytes,
// while processInput and processOutput count samples.
constexpr std::size_t kBlock = kFrames * 2;

class TestAudioIO : public BufferedAudioIO {
 public:
  // The output runs at 22050 Hz with one channel, which is also what wav() writes by default; a
  // file with another rate or channel count is refused.
  TestAudioIO(AudioFifo *input, Player *player, bool usingOutput, uint32_t amplification,
              bool forwarding, DialogSystemListener *listener)
      : BufferedAudioIO(input, player, 16000, 22050, 1, 1, kFrames, 200 * kFrames, usingOutput,
                        amplification, forwarding, nullptr, listener) {}
  bool listDevices() override { return true; }
  bool start() override { return true; }
  bool stop() override { return true; }
  bool isStopped() override { return false; }
  bool deinitialise() override { return true; }
  // Whether an output callback is said to run; the tests that drive the
  // callback themselves say so.
  std::atomic<bool> running{false};

 protected:
  // With false, a stop does not wait for a callback and ends playback itself. With true, the io
  // expects processOutput to be called soon, so a test that sets the flag without driving blocks
  // gets the timeout paths.
  bool outputRunning() override { return running; }
};

using test::FakePlayer;
using test::kNever;
using test::pattern;
using test::returnsWithin;

class BufferedIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_setLevelEnabled(LOG_DBG, true);
    // Room for 64 blocks, 32768 bytes, so no test that uses these FIFOs comes near the point where
    // old data is overwritten.
    input.allocate(64 * kBlock);
    ttsFifo.allocate(64 * kBlock);
    player.io = &io;
    // The file source has no FIFO because its samples are read from disk, whereas speech is pulled
    // from ttsFifo.
    io.audioOutputSources().registerSource(kOutputFile, &player, nullptr);
    io.audioOutputSources().registerSource(kOutputTts, &tts, &ttsFifo);
  }
  // Joins here as well as in the tests, because a failed ASSERT leaves a test early and destroying
  // a thread that is still joinable terminates the process.
  void TearDown() override { stopCallback(); }

  std::string wav(const std::string &name, const Samples &samples, uint32_t rate = 22050,
                  uint16_t channels = 1) {
    const std::string path = dir.path() + "/" + name;
    test::writeWav(path, samples, rate, channels);
    return path;
  }
  std::string file(const std::string &name, const std::string &bytes) {
    dir.write(name, bytes);
    return dir.path() + "/" + name;
  }

  Samples block() {
    // Filled with a non-zero value so that samples processOutput leaves unwritten cannot pass for
    // silence.
    Samples out(kFrames, 0x5555);
    io.processOutput(out.data(), kFrames);
    return out;
  }
  Samples blocks(int n) {
    Samples all;
    for (int i = 0; i < n; ++i) {
      const Samples b = block();
      all.insert(all.end(), b.begin(), b.end());
    }
    return all;
  }
  void writeTts(const Samples &s) {
    // The FIFO has its own mutex, since writer and output callback may be on different threads.
    // The length is in bytes, hence two per sample.
    std::lock_guard<std::mutex> lock(ttsFifo.mutex);
    fifo_Write(&ttsFifo.fifo, s.data(), static_cast<uint32_t>(s.size() * 2));
  }
  // An output callback on its own thread, as the sound library runs it.
  void startCallback() {
    // Set before the thread starts, so that a stop issued right after startCallback already sees a
    // running output and waits for it.
    io.running = true;
    callbackRun = true;
    callback = std::thread([this] {
      Samples out(kFrames);
      while (callbackRun) {
        io.processOutput(out.data(), kFrames);
        std::this_thread::sleep_for(2ms);
      }
    });
  }
  void stopCallback() {
    callbackRun = false;
    // The joinable check lets a test stop the callback itself and TearDown call this again.
    if (callback.joinable()) callback.join();
  }

  // What the listener has been told so far.
  std::vector<bool> events() {
    // Events are delivered on another thread; without the flush the recorder could be read before
    // the last one has arrived.
    io.audioOutputSources().flushPlayingEvents();
    return playing.events();
  }

  LogCapture log;
  TempDir dir;
  AudioFifo input, ttsFifo;
  test::PlayingRecorder playing;
  test::SourceRecorder tts;
  FakePlayer player;
  // Declared after the FIFO, player and recorder it points to, so it is built after them and
  // destroyed before them.
  TestAudioIO io{&input, &player, true, 1, false, &playing};
  std::atomic<bool> callbackRun{false};
  std::thread callback;
};

// Expected output of a playlist: each file's samples, then silence up to the
// end of its last block, which is the first block that could not be filled
// from the file (a file of whole blocks ends with a silent block).
Samples padded(std::initializer_list<Samples> files) {
  Samples out;
  for (const Samples &f : files) {
    out.insert(out.end(), f.begin(), f.end());
    // The fill is computed from the file's own length, which works because out is a whole number
    // of blocks before each file. For 700 samples, 700 % 256 is 188, so 68 zeros follow and the
    // file takes 768 samples; for 256 samples a full 256 zeros follow.
    out.resize(out.size() + kFrames - f.size() % kFrames, 0);
  }
  return out;
}

TEST_F(BufferedIOTest, InputIsAmplifiedWithSaturation) {
  struct Case {
    uint32_t amplification;
    Samples in, out;
  };
  // The values sit on both sides of the 16-bit limits: 10922 * 3 = 32766 still fits, 10923 * 3 =
  // 32769 is cut to 32767, and -10923 * 3 = -32769 is cut to -32768. With factor 100, 327 gives
  // 32700 but 328 would give 32800.
  const std::vector<Case> cases = {
      {3, {10922, 10923, -10922, -10923, 0, 1}, {32766, 32767, -32766, -32768, 0, 3}},
      {1, {32767, -32768, 5, -5}, {32767, -32768, 5, -5}},
      {100, {328, 327, -328, -327}, {32767, 32700, -32768, -32700}},
  };
  for (const Case &c : cases) {
    AudioFifo fifo;
    fifo.allocate(64);
    TestAudioIO amp(&fifo, nullptr, true, c.amplification, false, nullptr);
    amp.processInput(c.in.data(), c.in.size());
    Samples got(c.in.size());
    ASSERT_EQ(0u, fifo_Read(&fifo.fifo, got.data(), static_cast<uint32_t>(got.size() * 2)));
    EXPECT_EQ(c.out, got) << "amplification " << c.amplification;
  }
}

TEST_F(BufferedIOTest, InputFifoKeepsTheNewestAudioWhenFull) {
  AudioFifo small;
  // Eight bytes hold four samples, so writing six pushes out the oldest two and leaves 3 to 6.
  small.allocate(8);
  TestAudioIO amp(&small, nullptr, true, 1, false, nullptr);
  const Samples in = pattern(6, 1);
  amp.processInput(in.data(), in.size());
  Samples got(4);
  ASSERT_EQ(0u, fifo_Read(&small.fifo, got.data(), 8));
  EXPECT_EQ(Samples({3, 4, 5, 6}), got);
}

// The reader of the input FIFO sleeps until a frame is there or it is woken;
// a wait that nothing ends would run into kNever and trip the hang guard.
TEST_F(BufferedIOTest, InputWakesTheReaderOnceAFrameIsThere) {
  // 128 samples are 256 bytes, half of kBlock. The second call with the same data completes the
  // 512 bytes the reader waits for.
  const Samples half = pattern(kFrames / 2, 1);
  io.processInput(half.data(), half.size());
  EXPECT_FALSE(input.waitForData(kBlock, 1ms)) << "half a frame is not a frame";
  bool got = false;
  // The reader may reach its wait before or after the second half is written; it has to return
  // true in both orders.
  std::thread reader([&] { got = input.waitForData(kBlock, kNever); });
  EXPECT_TRUE(returnsWithin([&] {
    io.processInput(half.data(), half.size());
    reader.join();
  }));
  EXPECT_TRUE(got);
}

TEST_F(BufferedIOTest, WakeInputEndsTheWaitWithoutData) {
  // Starts as true, so the false checked below can only have come from waitForData.
  bool got = true;
  std::thread reader([&] { got = input.waitForData(kBlock, kNever); });
  EXPECT_TRUE(returnsWithin([&] {
    io.wakeInput();
    reader.join();
  }));
  EXPECT_FALSE(got);
  // A wake-up that comes before the wait ends the next wait, and only that.
  io.wakeInput();
  EXPECT_TRUE(returnsWithin([&] { EXPECT_FALSE(input.waitForData(kBlock, kNever)); }));
  EXPECT_FALSE(input.waitForData(kBlock, 1ms));
}

TEST_F(BufferedIOTest, NoActiveSourceGivesSilence) {
  EXPECT_EQ(Samples(kFrames, 0), block());
}

TEST_F(BufferedIOTest, WithoutOutputNothingIsTouchedAndStopReturnsAtOnce) {
  // With usingOutput false, processOutput leaves the buffer alone, so the sevens stay, and a
  // waiting stop has no callback to wait for.
  TestAudioIO quiet(&input, nullptr, false, 1, false, nullptr);
  Samples out(kFrames, 7);
  quiet.processOutput(out.data(), kFrames);
  EXPECT_EQ(Samples(kFrames, 7), out);
  // A stop that waited for the callback would wait for ever.
  quiet.setCallbackTimeout(kNever);
  EXPECT_TRUE(returnsWithin([&] { quiet.stopPlayback(true); }));
}

TEST_F(BufferedIOTest, FirstTtsBlockWaitsForAFullBlock) {
  ASSERT_TRUE(io.audioOutputSources().activate(kOutputTts));
  // 150 samples are 300 of the 512 bytes needed, 212 short. The block is silent and the data stays
  // in the FIFO, so speech does not begin with a gap.
  const Samples first = pattern(150, 1);  // 300 bytes
  writeTts(first);
  EXPECT_EQ(Samples(kFrames, 0), block());
  EXPECT_TRUE(log.contains("Delayed first TTS frame, had 212 bytes less"));
  // Now 350 samples are queued. The next block takes 256 and leaves 94, numbered from 257, which
  // are 188 bytes; the block after that is 512 - 188 = 324 bytes short.
  const Samples more = pattern(200, 151);
  writeTts(more);
  EXPECT_EQ(pattern(kFrames, 1), block());
  // Before the stop request a shortage is only an underrun.
  const Samples rest = block();
  EXPECT_EQ(pattern(94, 257), Samples(rest.begin(), rest.begin() + 94));
  EXPECT_EQ(Samples(kFrames - 94, 0), Samples(rest.begin() + 94, rest.end()));
  EXPECT_TRUE(log.contains("Output buffer underrun: 324 bytes less"));
  // A shortage without a stop request keeps the source active, since more speech may still be
  // written.
  EXPECT_EQ(kOutputTts, io.audioOutputSources().activeType());
  EXPECT_EQ(0, tts.completed);
}

TEST_F(BufferedIOTest, TtsEndsWhenDryAfterStopRequestAndCompletesWithoutLocks) {
  ASSERT_TRUE(io.audioOutputSources().activate(kOutputTts));
  // 356 samples fill one block and leave 100 for a second. The source ends inside that second
  // call, as the FIFO runs dry after the stop was requested.
  writeTts(pattern(kFrames + 100, 1));
  io.audioOutputSources().requestStop(kOutputTts);
  // The completion call has to come after the source lock is released, so that the source may use
  // the registry from within it. The mutex is given back before isPlaying is asked.
  tts.onEvent = [&] {
    EXPECT_TRUE(io.audioOutputSources().mutex().try_lock()) << "called with the lock held";
    io.audioOutputSources().mutex().unlock();
    EXPECT_FALSE(io.isPlaying());
  };
  EXPECT_EQ(pattern(kFrames, 1), block());
  EXPECT_EQ(0, tts.completed);
  const Samples last = block();
  EXPECT_EQ(pattern(100, kFrames + 1), Samples(last.begin(), last.begin() + 100));
  EXPECT_EQ(Samples(kFrames - 100, 0), Samples(last.begin() + 100, last.end()));
  EXPECT_EQ(1, tts.completed);
  EXPECT_EQ(kOutputNone, io.audioOutputSources().activeType());
  EXPECT_EQ((std::vector<bool>{true, false}), events());
}

TEST_F(BufferedIOTest, MicrophoneForwardingCopiesItsFifo) {
  AudioFifo forwarding;
  forwarding.allocate(4 * kBlock);
  TestAudioIO fwd(&input, nullptr, true, 1, true, &playing);
  fwd.audioOutputSources().registerSource(kOutputMicrophone, nullptr, &forwarding);
  ASSERT_TRUE(fwd.audioOutputSources().activate(kOutputMicrophone));
  const Samples mic = pattern(100, 9);
  // 100 samples, less than a block. Unlike the first speech block, microphone audio is not held
  // back: it goes out at once with silence behind it, and the source stays active.
  fifo_Write(&forwarding.fifo, mic.data(), 200);
  Samples out(kFrames, 1);
  fwd.processOutput(out.data(), kFrames);
  EXPECT_EQ(mic, Samples(out.begin(), out.begin() + 100));
  EXPECT_EQ(Samples(kFrames - 100, 0), Samples(out.begin() + 100, out.end()));
  EXPECT_EQ(kOutputMicrophone, fwd.audioOutputSources().activeType());
  EXPECT_TRUE(events().empty());
}

TEST_F(BufferedIOTest, PlaylistPlaysInOrderAnnouncesEachFileAndCompletes) {
  // 700 samples take three blocks and 300 take two, 1280 samples in all. Six blocks are pulled, so
  // the last one shows that silence follows the end of the list.
  const Samples a = pattern(700, 1000), b = pattern(300, 5000);
  player.play({wav("a.wav", a), wav("b.wav", b)});
  EXPECT_TRUE(io.isPlaying());
  const Samples out = blocks(6);
  const Samples expected = padded({a, b});
  EXPECT_EQ(expected, Samples(out.begin(), out.begin() + static_cast<long>(expected.size())));
  EXPECT_EQ(Samples(out.size() - expected.size(), 0),
            Samples(out.begin() + static_cast<long>(expected.size()), out.end()));
  EXPECT_EQ(1, player.completed);
  EXPECT_EQ(0, player.interrupted);
  EXPECT_FALSE(io.isPlaying());
  // One true per file started and a single false at the end; there is no false between the two
  // files.
  EXPECT_EQ((std::vector<bool>{true, true, false}), events());
  EXPECT_TRUE(log.contains("Playing: " + dir.path() + "/b.wav"));
}

TEST_F(BufferedIOTest, FilesTheOutputCannotPlayAreSkipped) {
  const Samples a = pattern(300, 100), b = pattern(256, 2000), c = pattern(10, 7000);
  // The explicit length keeps the zero bytes in the string. The data stops after 22 bytes, before
  // a complete wav header.
  const std::string truncated = file("truncated.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22));
  Samples longer = pattern(400, 3000);
  std::string shortWav = wav("short.wav", longer);
  {
    // The header promises 800 bytes; only 200 are there.
    std::FILE *f = std::fopen(shortWav.c_str(), "r+b");
    std::fseek(f, 0, SEEK_SET);
    // Cutting the finished file leaves the size in its header untouched. 44 header bytes and 200
    // data bytes remain, which is 100 samples.
    ASSERT_EQ(0, ftruncate(fileno(f), 44 + 200));
    std::fclose(f);
  }
  player.play({wav("a.wav", a), truncated, wav("slow.wav", a, 16000), wav("stereo.wav", a, 22050, 2),
               dir.path() + "/missing.wav", file("noext", "xx"), file("x.mp3", "xx"),
               wav("b.wav", b), shortWav, wav("c.wav", c)});
  // The playable files need two blocks for 300 samples, two for 256 because of the silent end
  // block, one for the 100 that are left of the short file and one for 10.
  const Samples out = blocks(6);
  const Samples expected = padded({a, b, Samples(longer.begin(), longer.begin() + 100), c});
  EXPECT_EQ(expected, Samples(out.begin(), out.begin() + static_cast<long>(expected.size())));
  EXPECT_EQ(1, player.completed);
  // Refused are the truncated, slow, stereo, missing, extensionless and mp3 files. The short file
  // is not among them: what it holds is played and the shortage is logged.
  EXPECT_EQ(6, log.count("Invalid file to play"));
  EXPECT_TRUE(log.contains("Error while reading wav file: (1)"));
  EXPECT_EQ(2, log.count("Unsupported wav format"));
  EXPECT_TRUE(log.contains("Error while reading audio file: (" + dir.path() + "/missing.wav)"));
  EXPECT_TRUE(log.contains("Error getting extension of file: (" + dir.path() + "/noext)"));
  EXPECT_TRUE(log.contains("Unsupported audio format"));
  EXPECT_TRUE(log.contains("Insufficient number of elements read from the file"));
  EXPECT_TRUE(log.contains("Samples read: 100; Buffer samples: 256"));
}

TEST_F(BufferedIOTest, PlaylistOfOnlyBadFilesCompletesSilently) {
  player.play({file("bad.wav", "RIFF")});
  // The one call that looks for a playable file also finds the list exhausted, so it gives silence
  // and completes the player.
  EXPECT_EQ(Samples(kFrames, 0), block());
  EXPECT_EQ(1, player.completed);
  EXPECT_FALSE(io.isPlaying());
}

TEST_F(BufferedIOTest, RawFileOfOddLengthDropsTheLastByte) {
  const Samples s = pattern(300, 40);
  std::string bytes(reinterpret_cast<const char *>(s.data()), s.size() * 2);
  // Makes the file 601 bytes long. The odd byte is no whole sample, so the output equals that of
  // the 300 samples alone, padded to two blocks.
  bytes.push_back('\x7f');
  player.play({file("odd.raw", bytes)});
  const Samples out = blocks(3);
  EXPECT_EQ(padded({s}), Samples(out.begin(), out.begin() + 2 * kFrames));
  EXPECT_EQ(1, player.completed);
}

TEST_F(BufferedIOTest, EmptiedPlaylistEndsAtTheNextBlock) {
  player.play({wav("a.wav", pattern(2000, 1))});
  block();
  player.stop();
  // 1744 samples of the file are still unplayed, yet the block is silent. An emptied list counts
  // as completed, not as interrupted.
  EXPECT_EQ(Samples(kFrames, 0), block());
  EXPECT_EQ(1, player.completed);
}

TEST_F(BufferedIOTest, FlushRequestInterruptsAtTheNextBlock) {
  player.play({wav("a.wav", pattern(2000, 1))});
  // Makes stopPlayback(false) leave a request and return, so isPlaying stays true until the next
  // block serves it.
  io.running = true;
  block();
  io.stopPlayback(false);
  EXPECT_TRUE(io.isPlaying());
  EXPECT_EQ(Samples(kFrames, 0), block());
  EXPECT_EQ(1, player.interrupted);
  EXPECT_FALSE(io.isPlaying());
}

// However playback is cut short, the application is told that it stopped.
TEST_F(BufferedIOTest, EveryWayOfCuttingPlaybackShortSaysPlayingFalse) {
  // Each cut starts playback and ends it in its own way; told lists the events it must add.
  struct Row {
    const char *how;
    std::function<void()> cut;
    std::vector<bool> told;
  };
  const Row rows[] = {
      {"flush served by the next block",
       [&] {
         player.play({wav("a.wav", pattern(2000, 1))});
         io.running = true;
         block();
         io.stopPlayback(false);
         block();
         io.running = false;
       },
       {true, false}},
      {"flush with the output stopped",
       [&] {
         player.play({wav("a.wav", pattern(2000, 1))});
         io.stopPlayback(false);
       },
       {true, false}},
      {"drain served by the callback",
       [&] {
         // With no timeout in reach, the stop can return only because the callback served it.
         // 20000 samples last for more than 78 blocks, so the file is meant to be still playing
         // when the stop comes.
         io.setCallbackTimeout(kNever);
         player.play({wav("a.wav", pattern(20000, 1))});
         startCallback();
         io.stopPlayback(true);
         stopCallback();
         io.running = false;
       },
       {true, false}},
      {"a new playlist replaces the old one",
       [&] {
         player.play({wav("a.wav", pattern(2000, 1))});
         block();
         // The output counts as stopped here, so play ends the old list at once. That gives the
         // first true and false; the second pair belongs to b.wav, whose 100 samples fit one
         // block.
         player.play({wav("b.wav", pattern(100, 1))});
         blocks(2);
       },
       {true, false, true, false}},
      {"speech flushed",
       [&] {
         // A failed ASSERT returns from this lambda only, and the loop then goes on to its checks.
         ASSERT_TRUE(io.audioOutputSources().activate(kOutputTts));
         writeTts(pattern(4 * kFrames, 1));
         io.running = true;
         block();
         io.stopPlayback(false);
         block();
         io.running = false;
       },
       {true, false}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.how);
    // The recorder keeps growing over the rows, so each row compares just the events added after
    // this count.
    const size_t before = events().size();
    row.cut();
    EXPECT_FALSE(io.isPlaying());
    const std::vector<bool> all = events();
    EXPECT_EQ(row.told, std::vector<bool>(all.begin() + static_cast<long>(before), all.end()));
  }
}

// Telling the application is no work for the real-time callback: a listener
// that takes its time holds up neither playback nor the one who starts it,
// and is told on a thread of its own.
TEST_F(BufferedIOTest, PlayingChangesAreToldOffTheAudioCallback) {
  // Holds every onPlaying call until release, to show whether playback waits for its listener.
  class SlowListener : public DialogSystemListener {
   public:
    void onPlaying(bool playing) override {
      std::unique_lock<std::mutex> lock(mutex);
      // The wait gives up the mutex while it sleeps, and the condition covers a release that came
      // before the call.
      released.wait(lock, [this] { return open; });
      told.push_back(playing);
      threads.push_back(std::this_thread::get_id());
    }
    void release() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
      }
      released.notify_all();
    }
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    std::vector<bool> told;
    std::vector<std::thread::id> threads;
  } slow;
  FakePlayer slowPlayer;
  // Declared after its listener and player, so both outlive it.
  TestAudioIO slowIo{&input, &slowPlayer, true, 1, false, &slow};
  slowPlayer.io = &slowIo;
  slowIo.audioOutputSources().registerSource(kOutputFile, &slowPlayer, nullptr);
  const std::string a = wav("a.wav", pattern(700, 1)), b = wav("b.wav", pattern(300, 1));

  std::thread::id callbackThread;
  std::promise<void> played;
  std::thread callback([&] {
    callbackThread = std::this_thread::get_id();
    slowPlayer.play({a, b});
    Samples out(kFrames);
    // Five blocks play the 700 and 300 samples; the sixth runs after the end.
    for (int i = 0; i < 6; ++i) slowIo.processOutput(out.data(), kFrames);
    played.set_value();
  });
  const bool unhindered = played.get_future().wait_for(5s) == std::future_status::ready;
  // Released before the join even if the five seconds ran out, so that a callback stuck behind the
  // listener can finish and the failure is reported instead of a hang.
  slow.release();
  callback.join();
  EXPECT_TRUE(unhindered) << "playback waited for the listener";
  EXPECT_EQ(1, slowPlayer.completed);
  // Flushed before slow.mutex is taken: onPlaying needs that mutex, so flushing with it held would
  // block the delivery being waited for.
  slowIo.audioOutputSources().flushPlayingEvents();
  std::lock_guard<std::mutex> lock(slow.mutex);
  EXPECT_EQ((std::vector<bool>{true, true, false}), slow.told);
  for (const std::thread::id &t : slow.threads) EXPECT_NE(callbackThread, t);
}

TEST_F(BufferedIOTest, FlushWithStoppedOutputEndsAtOnceAndLeavesNoRequest) {
  player.play({wav("a.wav", pattern(2000, 1))});
  io.stopPlayback(false);
  EXPECT_FALSE(io.isPlaying());
  EXPECT_EQ(1, player.interrupted);
  const Samples next = pattern(100, 500);
  player.play({wav("b.wav", next)});
  io.running = true;
  // A request left over from the earlier stop would silence this block and count a second
  // interruption. Instead the 100 samples play and the list completes.
  EXPECT_EQ(padded({next}), block());
  EXPECT_EQ(1, player.completed);
  EXPECT_EQ(1, player.interrupted);
}

TEST_F(BufferedIOTest, WaitingStopIsServedByTheCallback) {
  io.setCallbackTimeout(kNever);
  player.play({wav("a.wav", pattern(20000, 1))});
  startCallback();
  ASSERT_TRUE(returnsWithin([&] { io.stopPlayback(true); }));
  EXPECT_FALSE(io.isPlaying());
  EXPECT_EQ(1, player.interrupted);
  EXPECT_FALSE(log.contains("Audio output did not answer the stop request in time"));
}

TEST_F(BufferedIOTest, UnansweredStopIsWithdrawnAndDoesNotEndTheNextSource) {
  // Short, because this test sits through the whole timeout.
  io.setCallbackTimeout(100ms);
  const Samples first = pattern(2000, 1), second = pattern(600, 9000);
  player.play({wav("a.wav", first)});
  block();
  io.running = true;
  // No callback runs now: the wait gives up, ends playback itself and takes
  // its request back.
  player.play({wav("b.wav", second)});
  EXPECT_TRUE(log.contains("Audio output did not answer the stop request in time"));
  EXPECT_EQ(1, player.interrupted);
  EXPECT_TRUE(io.isPlaying());
  // 600 samples take three blocks. They come out complete, which shows that the withdrawn request
  // did not reach the new list.
  const Samples out = blocks(4);
  EXPECT_EQ(padded({second}), Samples(out.begin(), out.begin() + 3 * kFrames));
  EXPECT_EQ(1, player.completed);
  EXPECT_EQ(1, player.interrupted);
}

TEST_F(BufferedIOTest, StopWithStoppedOutputDoesNotWait) {
  // If the stop waited in spite of the stopped output, this timeout would make it hang.
  io.setCallbackTimeout(kNever);
  player.play({wav("a.wav", pattern(2000, 1))});
  ASSERT_TRUE(returnsWithin([&] { io.stopPlayback(true); }));
  EXPECT_FALSE(io.isPlaying());
  EXPECT_EQ(1, player.interrupted);
}

TEST_F(BufferedIOTest, WaitWhilePlayingIsBounded) {
  io.setCallbackTimeout(300ms);
  player.play({wav("a.wav", pattern(2000, 1))});
  io.running = true;
  // Nothing drains the output: the wait ends once the callback is overdue.
  ASSERT_TRUE(returnsWithin([&] { io.waitWhilePlaying(); }));
  EXPECT_TRUE(log.contains("Audio output stalled while playing"));
  // The wait gives up without ending playback, so the same file serves for the second case, where
  // a stopped output ends the wait with another message.
  EXPECT_TRUE(io.isPlaying());
  io.running = false;
  io.waitWhilePlaying();
  EXPECT_TRUE(log.contains("Audio output is not running while playing"));
}

TEST_F(BufferedIOTest, WaitWhilePlayingReturnsWhenPlaybackEnds) {
  io.setCallbackTimeout(kNever);  // a slow callback is no stalled one
  player.play({wav("a.wav", pattern(1000, 1))});
  startCallback();
  ASSERT_TRUE(returnsWithin([&] { io.waitWhilePlaying(); }));
  EXPECT_FALSE(io.isPlaying());
  EXPECT_EQ(1, player.completed);
}

TEST_F(BufferedIOTest, UnknownOrUnregisteredActiveTypeIsAnError) {
  // activate accepts a type that is unknown or has no source; the error comes when processOutput
  // tries to serve it.
  ASSERT_TRUE(io.audioOutputSources().activate(7));
  Samples out(kFrames);
  EXPECT_EQ("Unexpected audio output selected",
            thrownText<DialogSystemException>([&] { io.processOutput(out.data(), kFrames); }));
  ASSERT_TRUE(io.audioOutputSources().activate(kOutputMicrophone));
  EXPECT_EQ("Audio output source not registered",
            thrownText<DialogSystemException>([&] { io.processOutput(out.data(), kFrames); }));
}

TEST_F(BufferedIOTest, InitialiseReportsTheFailingStep) {
  // Lets a single start-up step fail per case, so the logged message can be tied to that step, and
  // counts the clean-up calls.
  struct Failing : TestAudioIO {
    using TestAudioIO::TestAudioIO;
    bool initHardware() override { return hardware; }
    bool listDevices() override { return devices; }
    bool openStreams() override { return streams; }
    bool deinitialise() override {
      ++deinitialised;
      return true;
    }
    bool hardware = true, devices = true, streams = true;
    int deinitialised = 0;
  };
  struct Case {
    bool hardware, devices, streams;
    const char *error;
  };
  const std::vector<Case> cases = {{false, true, true, "Error initialising hardware"},
                                   {true, false, true, "Error printing available devices"},
                                   {true, true, false, "Error initialising audio"}};
  for (const Case &c : cases) {
    Failing f(&input, nullptr, true, 1, false, nullptr);
    f.hardware = c.hardware;
    f.devices = c.devices;
    f.streams = c.streams;
    EXPECT_FALSE(f.initialise());
    EXPECT_TRUE(log.contains(c.error)) << c.error;
    // A failed initialise cleans up by itself, and does so once, whichever step failed.
    EXPECT_EQ(1, f.deinitialised);
  }
  TestAudioIO ok(&input, nullptr, true, 1, false, nullptr);
  EXPECT_TRUE(ok.initialise());
}

TEST(AudioFifo, ZeroSizeIsRefused) {
  AudioFifo fifo;
  EXPECT_EQ("Input fifo initialisation failed",
            thrownText<DialogSystemException>([&] { fifo.allocate(0); }));
  // The refused size leaves the object usable. Overwrite mode is on after allocate, which is what
  // makes a full input FIFO drop its oldest samples.
  fifo.allocate(16);
  bool overwrite = false;
  fifo_GetOverwrite(&fifo.fifo, &overwrite);
  EXPECT_TRUE(overwrite);
  EXPECT_EQ(16u, fifo_GetFree(&fifo.fifo));
}

}  // namespace
}  // namespace dm
}  // namespace tev
