// The text-to-speech wrapper over the engine stand-in, with an audio object
// whose output callback a test thread runs (a few times real time).
#include "speech_output/vocalizer_tts.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "core/exceptions.h"
#include "core/test_support.h"
#include "speech_output/speech_test_support.h"

namespace tev {
namespace dm {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;
using speech_test::kFrames;
using speech_test::TestAudioIO;
using test::eventually;
using test::kWait;
using test::returnsWithin;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::thrownText;

void writeVoices(const TempDir &dir) { speech_test::copyVoices(dir.path()); }

size_t loudSamples(const Samples &s) {
  size_t n = 0;
  for (int16_t v : s) n += (v > 300 || v < -300) ? 1 : 0;
  return n;
}

// Records "playing" and can run a hook when playing ends.
class PlayingEvents : public DialogSystemListener {
 public:
  void onPlaying(bool playing) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(playing);
    if (!playing) ++ends;
  }
  std::vector<bool> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<bool> events;
  std::atomic<int> ends{0};
};

// Reports the end of playback late when asked, as an audio callback that
// is held up between ending the source and telling its listener.
class LateReportTts : public VocalizerTts {
 public:
  using VocalizerTts::VocalizerTts;
  void playbackCompleted() override {
    if (lateReports) std::this_thread::sleep_for(400ms);
    VocalizerTts::playbackCompleted();
  }
  std::atomic<bool> lateReports{false};
};

class VocalizerTtsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_setLevelEnabled(LOG_DBG, true);
    writeVoices(dir);
  }
  // As the dialog system does: the output stream stops before the wrapper
  // whose FIFO it reads goes.
  void TearDown() override {
    stopOutput();
    tts.reset();
  }
  void make(const std::string &voice = "Tom", bool forwarding = false) {
    io = std::make_unique<TestAudioIO>(nullptr, forwarding, &playing);
    tts = std::make_unique<LateReportTts>(dir.path(), voice, "premium-high", kFrames, &exitFlag);
    tts->attachAudioOutput(&io->audioOutputSources());
  }
  // Runs the output callback about four times faster than real time.
  void startOutput() {
    io->running = true;
    output = std::thread([this] {
      while (!outputStop) {
        const Samples b = io->block();
        {
          std::lock_guard<std::mutex> lock(outMutex);
          out.insert(out.end(), b.begin(), b.end());
        }
        std::this_thread::sleep_for(3ms);
      }
    });
  }
  void stopOutput() {
    outputStop = true;
    if (output.joinable()) output.join();
  }
  Samples played() {
    std::lock_guard<std::mutex> lock(outMutex);
    return out;
  }
  void clearPlayed() {
    std::lock_guard<std::mutex> lock(outMutex);
    out.clear();
  }
  bool endsReach(int n) {
    return eventually([&] { return playing.ends.load() >= n; }, kWait);
  }
  // Waits until the output callback has run for another hundred blocks.
  bool playedOn() {
    const size_t mark = played().size();
    return eventually([&] { return played().size() >= mark + 100 * kFrames; }, kWait);
  }

  LogCapture log;
  TempDir dir;
  std::atomic<bool> exitFlag{false};
  PlayingEvents playing;
  std::unique_ptr<TestAudioIO> io;
  std::unique_ptr<LateReportTts> tts;
  std::thread output;
  std::atomic<bool> outputStop{false};
  std::mutex outMutex;
  Samples out;
};

TEST_F(VocalizerTtsTest, SpokenTextComesOutAndCompletes) {
  make();
  startOutput();
  tts->say("Hello world, this is a test.");
  EXPECT_TRUE(log.contains("Text to synthetise: \"Hello world, this is a test.\""));
  ASSERT_TRUE(endsReach(1));
  EXPECT_EQ((std::vector<bool>{true, false}), playing.get());
  const size_t loud = loudSamples(played());
  // About two seconds of speech at 22050 Hz.
  EXPECT_GT(loud, 22050u / 4);
  EXPECT_LT(loud, 22050u * 5);
  EXPECT_TRUE(eventually([&] { return log.contains("TTS playback completed"); }, kWait));
  EXPECT_TRUE(log.contains("Text-to-speech synthetization has started"));
  EXPECT_TRUE(log.contains("Text-to-speech synthetization has ended"));
  // The worker is free again for the next text.
  tts->say("Again.");
  ASSERT_TRUE(endsReach(2));
}

TEST_F(VocalizerTtsTest, StopCutsTheTextShortWithTheEndOfPlaybackReport) {
  make();
  startOutput();
  const std::string longText(
      "This is a long text that would take many seconds to speak from its start to its end, "
      "so that a stop request arrives while the engine is still producing speech for it.");
  tts->say(longText);
  ASSERT_TRUE(eventually([&] { return loudSamples(played()) > 2000; }, kWait));
  tts->stop();
  ASSERT_TRUE(endsReach(1));
  EXPECT_EQ((std::vector<bool>{true, false}), playing.get());
  ASSERT_TRUE(playedOn());
  const size_t atEnd = loudSamples(played());
  ASSERT_TRUE(playedOn());
  EXPECT_EQ(atEnd, loudSamples(played()));
  // Far less than the whole text (about ten seconds).
  EXPECT_LT(atEnd, 22050u * 4);
  {
    std::lock_guard<std::mutex> lock(tts->outputFifo().mutex);
    EXPECT_EQ(0u, fifo_GetUsed(&tts->outputFifo().fifo));
  }
}

TEST_F(VocalizerTtsTest, NewTextInterruptsTheCurrentOneWithoutEndReport) {
  make();
  startOutput();
  tts->say("This first text is rather long and is going to be cut off by the next one, "
           "long before it could ever reach its end.");
  ASSERT_TRUE(eventually([&] { return loudSamples(played()) > 2000; }, kWait));
  tts->say("Second.");
  ASSERT_TRUE(endsReach(1));
  // The first utterance ends without "playing" false; the second starts
  // and completes.
  EXPECT_EQ((std::vector<bool>{true, true, false}), playing.get());
  EXPECT_TRUE(eventually([&] { return log.contains("TTS playback completed"); }, kWait));
}

TEST_F(VocalizerTtsTest, EmptyTextLeavesTheWorkerReady) {
  make();
  startOutput();
  tts->say("");
  // The engine starts and ends the empty text at once.
  ASSERT_TRUE(eventually([&] { return log.contains("Text-to-speech synthetization has ended"); }, kWait));
  tts->say("Ready.");
  ASSERT_TRUE(eventually([&] { return loudSamples(played()) > 1000; }, kWait));
  ASSERT_TRUE(endsReach(1));
}

// A say that arrives just as playback completes: the report of the ended
// utterance comes late, once the new one is speaking, and must not stop it.
TEST_F(VocalizerTtsTest, SayWhilePlaybackCompletesIsNeverDropped) {
  make();
  startOutput();
  tts->say("One.");
  ASSERT_TRUE(endsReach(1));
  // The source reports its end after "playing" false: wait for the report
  // of "One." before the reports turn late.
  ASSERT_TRUE(eventually([&] { return log.contains("TTS playback completed"); }, kWait));
  tts->lateReports = true;
  clearPlayed();
  tts->say("Two.");
  // Exactly when "Two." has played out, the next text arrives.
  ASSERT_TRUE(endsReach(2));
  tts->say("Three is a somewhat longer sentence than the others.");
  ASSERT_TRUE(endsReach(3));
  const Samples all = played();
  EXPECT_GT(loudSamples(all), 22050u);
  EXPECT_EQ((std::vector<bool>{true, false, true, false, true, false}), playing.get());
}

TEST_F(VocalizerTtsTest, LateReportOfAnEarlierUtteranceIsIgnored) {
  make();
  startOutput();
  tts->say("This text keeps speaking for a few seconds while a stale report arrives.");
  ASSERT_TRUE(eventually([&] { return loudSamples(played()) > 1000; }, kWait));
  // The source of this utterance is active: the report belongs to another.
  // Reports are taken or refused in the call itself.
  tts->playbackCompleted();
  tts->playbackInterrupted();
  EXPECT_FALSE(log.contains("TTS playback completed"));
  EXPECT_FALSE(log.contains("TTS playback was interrupted"));
  EXPECT_TRUE(tts->synthesisStarted());
  EXPECT_EQ(kOutputTts, io->audioOutputSources().activeType());
  EXPECT_EQ(0, playing.ends.load());
  // The utterance plays on to its own end.
  ASSERT_TRUE(endsReach(1));
  EXPECT_EQ((std::vector<bool>{true, false}), playing.get());
  EXPECT_TRUE(eventually([&] { return log.contains("TTS playback completed"); }, kWait));
  EXPECT_FALSE(log.contains("TTS playback was interrupted"));
}

TEST_F(VocalizerTtsTest, TextIsDroppedWhileForwardingHoldsTheOutput) {
  make("Tom", true);
  startOutput();
  tts->say("Nothing.");
  EXPECT_TRUE(eventually(
      [&] {
        return log.contains("Synthesis request ignored because microphone forwarding is active");
      },
      kWait));
  EXPECT_TRUE(playing.get().empty());
}

TEST_F(VocalizerTtsTest, ExitFlagEndsTheWorker) {
  make();
  startOutput();
  tts->say("A text that is long enough to be spoken while the exit flag gets set for it.");
  ASSERT_TRUE(eventually([&] { return loudSamples(played()) > 1000; }, kWait));
  exitFlag = true;
  // The worker ends without waiting for the text to play out, even with
  // the output stopped and the FIFO full (a hang guard, far above the few
  // polls it takes).
  stopOutput();
  EXPECT_TRUE(returnsWithin([&] { tts.reset(); }));
  EXPECT_TRUE(log.contains("Vocalizer deinitialized"));
}

// With the audio output stalled the FIFO fills and the engine is held; a
// new text still winds the old one down in bounded time.
TEST_F(VocalizerTtsTest, SayReturnsPromptlyWhileTheOutputIsStalled) {
  make();
  tts->say("A long text whose audio does not fit into the output buffer of the wrapper, so "
           "that the engine has to wait for room that a stalled audio output never makes.");
  ASSERT_TRUE(eventually(
      [&] {
        std::lock_guard<std::mutex> lock(tts->outputFifo().mutex);
        return fifo_GetFree(&tts->outputFifo().fifo) < kFrames * 4;
      },
      kWait));
  // A hang guard: say waits for a few polls of the worker only.
  EXPECT_TRUE(returnsWithin([&] { tts->say("Next."); }));
  // The first text ended without the end-of-playback report.
  EXPECT_EQ(0, playing.ends.load());
  tts->stop();
  EXPECT_TRUE(endsReach(1));
}

TEST_F(VocalizerTtsTest, CallbackTakesNoExceptionIntoTheEngine) {
  make();
  VE_INSTANCE_HANDLE none{};
  VE_MESSAGE message{};
  message.u32Kind = VE_MSG_BUFFER_REQUEST;
  EXPECT_EQ(VE_STATUS_STOPPED, VocalizerTts::outputCallback(none, nullptr, &message));
  EXPECT_EQ(VE_STATUS_STOPPED, VocalizerTts::outputCallback(none, tts.get(), nullptr));
  // A delivery larger than the buffer that was handed out.
  message.u32Kind = VE_MSG_BUFFER_DELIVERY;
  message.buffer.cntBytes = kFrames * 4;
  message.buffer.pBuffer = nullptr;
  EXPECT_EQ(VE_STATUS_STOPPED, VocalizerTts::outputCallback(none, tts.get(), &message));
  EXPECT_TRUE(log.contains("Output fifo writing error"));
  message.u32Kind = 99;
  EXPECT_EQ(VE_STATUS_OK, VocalizerTts::outputCallback(none, tts.get(), &message));
}

TEST_F(VocalizerTtsTest, AttachingTwiceIsRefused) {
  make();
  EXPECT_EQ("Audio output type already registered",
            thrownText<RequestRejectedException>(
                [&] { tts->attachAudioOutput(&io->audioOutputSources()); }));
}

struct ConstructionCase {
  const char *what;
  std::string voice;
  std::string quality;
  std::function<void(const TempDir &)> prepare;
  std::string text;
  bool missingResource;
};

TEST(VocalizerTtsConstructionTest, FailuresGiveTheirTexts) {
  LogCapture log;
  const std::vector<ConstructionCase> cases = {
      {"issues marker", "Tom", "premium-high",
       [](const TempDir &d) {
         writeVoices(d);
         d.write("issues.txt", "");
       },
       "Invalid TTS languages resources", true},
      {"unreadable header", "Tom", "premium-high",
       [](const TempDir &d) {
         ASSERT_EQ(0, symlink((d.path() + "/absent").c_str(), (d.path() + "/x.hdr").c_str()));
       },
       "Invalid TTS languages folder", true},
      {"no voices", "Tom", "premium-high", [](const TempDir &) {},
       "Error initializing the Vocalizer with provided resources", false},
      {"unknown voice", "Nobody", "premium-high", writeVoices,
       "Error initializing the Vocalizer with provided configuration", false},
      {"unknown quality", "Tom", "lowest", writeVoices,
       "Error initializing the Vocalizer with provided configuration", false},
      {"voice name too long", std::string(128, 'T'), "premium-high", writeVoices,
       "Error initializing the Vocalizer with provided configuration", false},
  };
  for (const ConstructionCase &c : cases) {
    TempDir dir;
    c.prepare(dir);
    std::string text;
    bool missing = false;
    try {
      VocalizerTts tts(dir.path(), c.voice, c.quality, kFrames, nullptr);
    } catch (const MissingTtsResourceException &e) {
      text = e.what();
      missing = true;
    } catch (const DialogSystemException &e) {
      text = e.what();
    }
    EXPECT_EQ(c.text, text) << c.what;
    EXPECT_EQ(c.missingResource, missing) << c.what;
  }
  // Every engine that was initialised was released again.
  EXPECT_EQ(5, log.count("Vocalizer deinitialized"));
}

}  // namespace
}  // namespace dm
}  // namespace tev
