// Speech output end to end through PortAudio on the file-backed ALSA device
// of the test harness: the played sound is read back from the paced
// playback pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/blogic.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/test_support.h"
#include "dialogue/dm_slot.h"
#include "recognition/portaudio_io.h"
#include "recognition/test_audio_helpers.h"
#include "speech_output/buffered_player.h"
#include "speech_output/nlg_ds.h"
#include "speech_output/speech_test_support.h"
#include "speech_output/vocalizer_tts.h"
#include "tests/support/file_alsa_device.h"

namespace tev {
namespace dm {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;
using test::pattern;
using testing_support::LogCapture;
using testing_support::TempDir;
using vox::test::FileAlsaDevice;
using vox::test::findSamples;
using test::kWait;

constexpr uint32_t kFrames = 256;
// One second of playback, in bytes: more than the stream and the pipe hold,
// so once it has come out after the end report, everything before it has.
constexpr size_t kFlushBytes = 44100;

// Counts samples beyond 300 in either direction, so silence and very faint sound count as nothing.
// Starting at `from` lets a test judge just the part after a certain moment.
size_t loudSamples(const Samples &s, size_t from = 0) {
  size_t n = 0;
  for (size_t i = from; i < s.size(); ++i) n += (s[i] > 300 || s[i] < -300) ? 1 : 0;
  return n;
}

FileAlsaDevice::Options pacedDevice() {
  FileAlsaDevice::Options options;
  // A few times real time.
  options.captureBytesPerSecond = 4 * 32000;
  // 22050 Hz with 2 bytes a sample makes 44100 bytes a second, so this is four times real time;
  // the capture rate does the same for 16000 Hz.
  options.playbackBytesPerSecond = 4 * 44100;
  return options;
}

class PlayingEvents : public DialogSystemListener {
 public:
  // Reports can arrive on another thread than the test's, so the list is locked here and get()
  // returns a copy.
  void onPlaying(bool playing) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(playing);
  }
  std::vector<bool> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  // True once the last report is "playing" false.
  bool ended() {
    std::lock_guard<std::mutex> lock(mutex);
    // An empty list does not count as ended, otherwise a wait could succeed before playback had
    // begun.
    return !events.empty() && !events.back();
  }
  std::mutex mutex;
  std::vector<bool> events;
};

class SpeechOutputDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_setLevelEnabled(LOG_DBG, true);
    for (const char *sub : {"/voices", "/audio/earcons", "/audio/user", "/status"}) {
      ASSERT_EQ(0, std::system(("mkdir -p '" + dir.path() + sub + "'").c_str()));
    }
    speech_test::copyVoices(dir.path() + "/voices");
    input.allocate(200 * kFrames);
    // The output and the player refer to each other: the player's address goes in here, and the
    // player is attached once initialise has succeeded. The stream starts last, when the speech
    // engine is connected too.
    io = std::make_unique<PortaudioIO>(device.captureDevice(), device.playbackDevice(), &input,
                                       &player, 16000, 22050, 1, 1, kFrames, 200 * kFrames, true,
                                       1, false, nullptr, &playing);
    io->setCallbackTimeout(kWait);  // the stream's callback answers every stop
    ASSERT_TRUE(io->initialise());
    player.attachAudioIO(io.get());
    tts = std::make_unique<VocalizerTts>(dir.path() + "/voices", "Tom", "premium-high", kFrames,
                                         &exitFlag);
    tts->attachAudioOutput(&io->audioOutputSources());
    system.setTts(tts.get());
    ASSERT_TRUE(io->start());
  }
  // Also runs when SetUp stopped early, hence the checks of io. The stream is stopped before the
  // engine goes, and the engine goes while the output sources it is attached to still exist. The
  // player is detached before io is destroyed.
  void TearDown() override {
    system.setTts(nullptr);
    if (io) io->stop();
    tts.reset();
    if (io) {
      io->deinitialise();
      player.detachAudioIO(io.get());
      io.reset();
    }
  }
  std::string wav(const std::string &relative, const Samples &samples) {
    const std::string path = dir.path() + "/" + relative;
    test::writeWav(path, samples);
    return path;
  }
  bool waitEnded() {
    return test::eventually([&] { return playing.ended(); }, kWait);
  }
  bool heard(const Samples &samples) {
    // findSamples gives the position of the sound, and a negative number while it has not come out
    // yet.
    return device.waitForPlayback([&](const Samples &s) { return findSamples(s, samples) >= 0; },
                                  kWait);
  }
  // Waits until another second of sound has been played: the output stream
  // runs on (with silence) after playback ends, so this carries whatever was
  // still on its way through the stream and the pipe.
  bool playedOn() {
    // The count is taken at the call, so sound played earlier does not shorten the wait.
    const size_t mark = device.playbackBytes();
    return device.waitForPlayback([&](const Samples &) { return device.playbackBytes() >= mark + kFlushBytes; },
                                  kWait);
  }

  LogCapture log;
  // nlg takes the addresses of system and player, tts that of exitFlag, and io those of input,
  // playing and player. Each is declared after what it points to, so it is destroyed first.
  TempDir dir;
  FileAlsaDevice device{pacedDevice()};
  AudioFifo input;
  PlayingEvents playing;
  BufferedPlayer player;
  std::unique_ptr<PortaudioIO> io;
  std::atomic<bool> exitFlag{false};
  std::unique_ptr<VocalizerTts> tts;
  DialogSystem system;
  NlgAudio nlg{&system, &player, true, "English_USA", dir.path() + "/audio",
               dir.path() + "/audio/user", dir.path() + "/status"};
};

TEST_F(SpeechOutputDeviceTest, SayComesOutAsSpeech) {
  system.say("Good morning. The washing machine has finished.");
  ASSERT_TRUE(waitEnded());
  // Two sentences still make a single playback: one start, one end, and no report in between.
  EXPECT_EQ((std::vector<bool>{true, false}), playing.get());
  ASSERT_TRUE(playedOn());
  const size_t loud = loudSamples(device.playback());
  // Roughly two to three seconds of speech at 22050 Hz.
  EXPECT_GT(loud, 22050u / 2);
  // Six seconds' worth of loud samples is the upper limit, which would catch speech that is
  // repeated or never ends.
  EXPECT_LT(loud, 22050u * 6);
}

TEST_F(SpeechOutputDeviceTest, StopCutsSpeechShortAndReportsTheEnd) {
  system.say("This is a long announcement that goes on and on for a good number of seconds, "
             "because it has to be cut short by a stop request long before its end.");
  // Waiting for 4000 loud samples, about 0.2 s of sound, makes sure the stop request meets speech
  // that is really being played.
  ASSERT_TRUE(device.waitForPlayback([](const Samples &s) { return loudSamples(s) > 4000; }, kWait));
  system.stopPlayback();
  ASSERT_TRUE(waitEnded());
  EXPECT_EQ((std::vector<bool>{true, false}), playing.get());
  ASSERT_TRUE(playedOn());
  // The end report can be ahead of the sound in the pipe, so the mark is set after one flush. The
  // second flush then provides fresh output to be checked for silence.
  const size_t afterStop = device.playback().size();
  ASSERT_TRUE(playedOn());
  // Only silence follows, and far less than the whole text was spoken.
  EXPECT_EQ(0u, loudSamples(device.playback(), afterStop));
  EXPECT_LT(loudSamples(device.playback()), 22050u * 5);
}

TEST_F(SpeechOutputDeviceTest, PromptWithRecordingPlaysTheWav) {
  const Samples recording = pattern(4000, 1000);
  wav("audio/user/welcome.wav", recording);
  PromptDescription prompt;
  prompt.id = "welcome";
  prompt.text = "This text is not spoken";
  nlg.playPrompt(prompt);
  // Hearing the recording itself, not merely some sound, tells it apart from the text being
  // spoken.
  ASSERT_TRUE(heard(recording));
  ASSERT_TRUE(waitEnded());
}

TEST_F(SpeechOutputDeviceTest, PromptWithoutRecordingIsSpoken) {
  PromptDescription prompt;
  prompt.id = "absent";
  prompt.text = "Your program starts at _TIME_.";
  ResultSlot slot;
  slot.tag = "TIME";
  slot.orthography = "nine";
  nlg.playSlotPrompt(prompt, slot);
  EXPECT_TRUE(log.contains("Synthetise audio prompt: (Your program starts at nine.)"));
  ASSERT_TRUE(waitEnded());
  // Carries the tail of the speech out of the pipe before the samples are counted.
  ASSERT_TRUE(playedOn());
  EXPECT_GT(loudSamples(device.playback()), 22050u / 2);
}

TEST_F(SpeechOutputDeviceTest, EarconsAndAFileListPlayInOrder) {
  const Samples start = pattern(1500, -9000);
  wav("audio/earcons/earcon_start.wav", start);
  nlg.playEarcon(Nlg::Start);
  ASSERT_TRUE(heard(start));
  // The earcon has to be over before the list starts, so that the two playbacks do not mix.
  ASSERT_TRUE(waitEnded());

  const Samples a = pattern(3000, 100);
  const Samples b = pattern(2000, 5000);
  const Samples c = pattern(2500, 12000);
  wav("audio/user/a.wav", a);
  wav("audio/user/b.wav", b);
  wav("audio/user/c.wav", c);
  // Drops the earcon, so the positions found below refer to the list alone.
  device.clearPlayback();
  // The order is deliberately not alphabetical, to show that the request decides it. b is last, so
  // once it is heard the other two must already have come out.
  nlg.playAudioFiles({"c", "a", "b"});
  ASSERT_TRUE(heard(b));
  const Samples out = device.playback();
  const long ct = findSamples(out, c);
  const long at = findSamples(out, a);
  const long bt = findSamples(out, b);
  // c must be found at all, because a missing sound has a negative position and would let the next
  // comparison pass too easily.
  ASSERT_GE(ct, 0);
  EXPECT_GT(at, ct);
  EXPECT_GT(bt, at);
}

TEST_F(SpeechOutputDeviceTest, FileInterruptsSpeech) {
  system.say("A sentence that is interrupted by a recorded prompt before it ends, "
             "so that only the prompt is heard afterwards.");
  // The file has to arrive while speech is sounding, otherwise there would be nothing to
  // interrupt.
  ASSERT_TRUE(device.waitForPlayback([](const Samples &s) { return loudSamples(s) > 2000; }, kWait));
  const Samples recording = pattern(3000, 2000);
  player.enqueue(wav("audio/user/now.wav", recording));
  ASSERT_TRUE(heard(recording));
  ASSERT_TRUE(waitEnded());
  // This line may be logged a little after the end report, so it is polled for and not checked
  // once.
  EXPECT_TRUE(test::eventually([&] { return log.contains("TTS playback was interrupted"); }, kWait));
}

}  // namespace
}  // namespace dm
}  // namespace tev
