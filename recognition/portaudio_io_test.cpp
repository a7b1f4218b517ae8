// PortaudioIO over the real PortAudio and ALSA libraries, on the file-backed
// ALSA device of the test harness.
#include "recognition/portaudio_io.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "core/test_support.h"
#include "recognition/test_audio_helpers.h"
#include "tests/support/file_alsa_device.h"

namespace tev {
namespace dm {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;
using test::kNever;
using test::kWait;
using test::pattern;
using test::returnsWithin;
using testing_support::LogCapture;
using testing_support::TempDir;
using vox::test::FileAlsaDevice;
using vox::test::findSamples;

constexpr uint32_t kFrames = 256;

// The tests use 16-bit mono, 32000 bytes a second for capture at 16000 Hz and 44100 for playback
// at 22050 Hz, so these rates are two and four times real time.
FileAlsaDevice::Options fastDevice() {
  FileAlsaDevice::Options options;
  options.captureBytesPerSecond = 2 * 32000;
  options.playbackBytesPerSecond = 4 * 44100;
  return options;
}

class PortaudioIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input.allocate(200 * kFrames);
    ttsFifo.allocate(200 * kFrames);
  }
  // Closing before the reset keeps the destructor from finding open streams and logging its
  // warning. A test that already dropped io has nothing left to close.
  void TearDown() override {
    if (io) {
      io->stop();
      io->deinitialise();
      io.reset();
    }
  }

  // Builds the object and registers both sources but opens nothing; initialise and start are left
  // to the caller. The player needs the new pointer, since each call replaces the object.
  PortaudioIO &make(const std::string &in, const std::string &out, bool usingOutput = true) {
    io = std::make_unique<PortaudioIO>(in, out, &input, &player, 16000, 22050, 1, 1, kFrames,
                                       200 * kFrames, usingOutput, 1, false, nullptr, &playing);
    player.io = io.get();
    io->audioOutputSources().registerSource(kOutputFile, &player, nullptr);
    io->audioOutputSources().registerSource(kOutputTts, &tts, &ttsFifo);
    return *io;
  }
  PortaudioIO &running() {
    PortaudioIO &p = make(device.captureDevice(), device.playbackDevice());
    // The stream's callback answers every stop; only a stalled one may not.
    p.setCallbackTimeout(kWait);
    EXPECT_TRUE(p.initialise());
    EXPECT_TRUE(p.start());
    return p;
  }
  // The default rate equals the output rate given in make, so the samples are expected back
  // unchanged; another rate makes a file that is expected to be refused.
  std::string wav(const std::string &name, const Samples &samples, uint32_t rate = 22050) {
    const std::string path = dir.path() + "/" + name;
    test::writeWav(path, samples, rate);
    return path;
  }
  bool played(const Samples &samples) {
    return device.waitForPlayback(
        [&](const Samples &out) { return findSamples(out, samples) >= 0; }, kWait);
  }

  LogCapture log;
  TempDir dir;
  FileAlsaDevice device{fastDevice()};
  AudioFifo input, ttsFifo;
  test::PlayingRecorder playing;
  test::SourceRecorder tts;
  test::FakePlayer player;
  // Declared last, so even without TearDown it is destroyed before the device, FIFOs and recorders
  // it points to.
  std::unique_ptr<PortaudioIO> io;
};

TEST_F(PortaudioIOTest, CapturedAudioArrivesSampleForSample) {
  const Samples speech = pattern(12000, -6000);
  device.writeCaptureSilence(1000);
  device.writeCapture(speech);
  PortaudioIO &p = running();
  EXPECT_FALSE(p.isStopped());
  EXPECT_TRUE(log.contains("Using input device:  vox_capture (API: ALSA)"));
  EXPECT_TRUE(log.contains("Using output device: vox_playback (API: ALSA)"));

  // Read the input FIFO as the recognition loop does, one frame at a time.
  Samples captured;
  const bool found = test::eventually(
      [&] {
        Samples frame(kFrames);
        std::lock_guard<std::mutex> lock(input.mutex);
        // fifo_Read refuses a partial frame and consumes nothing, so a remainder stays for the
        // next poll. The length is in bytes, 512 for 256 samples.
        while (fifo_Read(&input.fifo, frame.data(), kFrames * 2) == FIFO_OK) {
          captured.insert(captured.end(), frame.begin(), frame.end());
        }
        return captured.size() > speech.size() + 1000 && findSamples(captured, speech) >= 0;
      },
      kWait);
  ASSERT_TRUE(found) << "captured " << captured.size() << " samples";
  const long at = findSamples(captured, speech);
  // Everything ahead of the speech must be zero samples, so no stray data came before it.
  EXPECT_EQ(Samples(static_cast<std::size_t>(at), 0), Samples(captured.begin(), captured.begin() + at));
  // After the speech the capture runs on silence, not stale data.
  const auto after = captured.begin() + at + static_cast<long>(speech.size());
  EXPECT_EQ(Samples(static_cast<std::size_t>(captured.end() - after), 0), Samples(after, captured.end()));
}

TEST_F(PortaudioIOTest, WavFilesAndTtsComeOutInOrderWithCompletion) {
  PortaudioIO &p = running();
  const Samples a = pattern(3000, 1000), b = pattern(2000, 8000), speech = pattern(4000, -9000);
  player.play({wav("a.wav", a), wav("b.wav", b)});
  ASSERT_TRUE(test::eventually([&] { return player.completed == 1; }, kWait));
  EXPECT_FALSE(p.isPlaying());

  ASSERT_TRUE(p.audioOutputSources().activate(kOutputTts));
  {
    std::lock_guard<std::mutex> lock(ttsFifo.mutex);
    fifo_Write(&ttsFifo.fifo, speech.data(), static_cast<uint32_t>(speech.size() * 2));
  }
  // Asked for right after queueing 8000 bytes; the whole speech must still be heard and end as
  // completed, not interrupted.
  p.audioOutputSources().requestStop(kOutputTts);
  ASSERT_TRUE(test::eventually([&] { return tts.completed == 1; }, kWait));
  ASSERT_TRUE(played(speech));

  const Samples out = device.playback();
  const long atA = findSamples(out, a), atB = findSamples(out, b, atA), atTts = findSamples(out, speech);
  ASSERT_GE(atA, 0);
  EXPECT_GT(atB, atA);
  EXPECT_GT(atTts, atB);
  EXPECT_EQ(0, player.interrupted + tts.interrupted);
  // The listener hears of changes on another thread, so they are flushed before the comparison.
  // The expected run is one true for each file, false after the list, then true and false around
  // the speech.
  p.audioOutputSources().flushPlayingEvents();
  EXPECT_EQ((std::vector<bool>{true, true, false, true, false}), playing.events());
}

TEST_F(PortaudioIOTest, ReplacedPlaybackReportsInterruption) {
  PortaudioIO &p = running();
  // Three seconds at 22050 Hz, so the file is still running when its first 2000 samples have been
  // heard.
  const Samples longFile = pattern(22050 * 3, 1), next = pattern(1500, 20000);
  player.play({wav("long.wav", longFile)});
  ASSERT_TRUE(played(Samples(longFile.begin(), longFile.begin() + 2000)));
  // The new list waits for the callback to end the running file.
  player.play({wav("next.wav", next)});
  // Read right after play returns, so the interruption must have been reported by then.
  EXPECT_EQ(1, player.interrupted);
  EXPECT_FALSE(log.contains("Audio output did not answer the stop request in time"));
  ASSERT_TRUE(test::eventually([&] { return player.completed == 1; }, kWait));
  EXPECT_TRUE(played(next));
  EXPECT_FALSE(p.isStopped());
}

TEST_F(PortaudioIOTest, DamagedWavInThePlaylistIsSkipped) {
  PortaudioIO &p = running();
  const Samples a = pattern(2000, 1000), b = pattern(2000, 9000);
  // The length 16 is given because the text holds zero bytes, at which a plain C string would end.
  // The file stops after the name of its format chunk.
  dir.write("damaged.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16));
  player.play({wav("a.wav", a), dir.path() + "/damaged.wav", wav("narrow.wav", a, 16000),
               wav("b.wav", b)});
  ASSERT_TRUE(test::eventually([&] { return player.completed == 1; }, kWait));
  ASSERT_TRUE(played(b));
  const Samples out = device.playback();
  EXPECT_GT(findSamples(out, b), findSamples(out, a));
  // One for the damaged file and one for narrow.wav, whose 16000 Hz differs from the 22050 Hz of
  // the output.
  EXPECT_EQ(2, log.count("Invalid file to play"));
  EXPECT_TRUE(log.contains("Unsupported wav format"));
  EXPECT_FALSE(p.isStopped()) << "the output stream must go on";
  EXPECT_EQ(0, player.interrupted);
}

TEST_F(PortaudioIOTest, WaitsOnAStoppedOutputReturn) {
  PortaudioIO &p = running();
  // With no limit on the wait, any wait for the stopped callback would hang, and returnsWithin
  // would report it.
  p.setCallbackTimeout(kNever);
  player.play({wav("long.wav", pattern(22050 * 3, 1))});
  ASSERT_TRUE(p.stop());
  EXPECT_TRUE(p.isStopped());
  // Waits on the stopped callback would last for ever.
  ASSERT_TRUE(returnsWithin([&] {
    p.waitWhilePlaying();
    player.play({wav("short.wav", pattern(100, 1))});
  }));
  EXPECT_EQ(1, player.interrupted);
  // Started again, the new list plays to its end.
  ASSERT_TRUE(p.start());
  EXPECT_TRUE(test::eventually([&] { return player.completed == 1; }, kWait));
}

TEST_F(PortaudioIOTest, AbortedOutputLeavesCaptureRunningAndWaitsBounded) {
  PortaudioIO &p = running();
  p.setCallbackTimeout(300ms);
  // No source is registered under 7, so the output callback throws and guarded turns that into
  // paAbort for the output stream alone.
  ASSERT_TRUE(p.audioOutputSources().activate(7));
  ASSERT_TRUE(test::eventually(
      [&] { return log.contains("Audio output stopped: Unexpected audio output selected"); }, kWait));
  EXPECT_FALSE(p.isStopped()) << "capture goes on";
  EXPECT_TRUE(returnsWithin([&] {
    p.stopPlayback(true);
    player.play({wav("a.wav", pattern(100, 1))});
    p.waitWhilePlaying();
  }));
}

struct DeviceCase {
  const char *in;
  const char *out;
  bool usingOutput;
  std::vector<std::string> errors;
};

TEST_F(PortaudioIOTest, BadDeviceNamesGiveClearErrors) {
  // The upper-case name shows that the look-up respects case, as the device itself is called
  // vox_capture.
  const std::vector<DeviceCase> cases = {
      {"no_such_mic", "-", true,
       {"Device no_such_mic not found.", "Invalid audio devices configuration",
        "Error initialising audio"}},
      {"VOX_CAPTURE", "-", true, {"Device VOX_CAPTURE not found."}},
      {"-", "no_such_speaker", true,
       {"Device no_such_speaker not found.", "Invalid audio devices configuration"}},
      {"", "-", true, {"Cannot continue without microphone input device"}},
      {"-", "", true, {"Using audio output but no valid output device set"}},
  };
  for (const DeviceCase &c : cases) {
    PortaudioIO &p = make(c.in, c.out, c.usingOutput);
    EXPECT_FALSE(p.initialise()) << c.in << " / " << c.out;
    for (const std::string &e : c.errors) EXPECT_TRUE(log.contains(e)) << e;
    EXPECT_FALSE(p.start());
    EXPECT_TRUE(p.isStopped());
    // The old object has to go before make builds the next: replacing it directly would construct
    // the new one first, and the old destructor's resetInstance would run after that.
    io.reset();
  }
}

TEST_F(PortaudioIOTest, DefaultInputWithoutOutput) {
  device.writeCapture(pattern(4000, 1));
  // The unknown output name is only logged, because with output off it is not needed.
  PortaudioIO &p = make("-", "no_such_speaker", false);
  ASSERT_TRUE(p.initialise());
  EXPECT_TRUE(log.contains("Not using output"));
  EXPECT_TRUE(log.contains("Using input device:  default (API: ALSA)"));
  ASSERT_TRUE(p.start());
  EXPECT_FALSE(p.isStopped());
  p.setCallbackTimeout(kNever);
  EXPECT_TRUE(returnsWithin([&] { p.stopPlayback(true); }));
  EXPECT_TRUE(test::eventually(
      [&] {
        std::lock_guard<std::mutex> lock(input.mutex);
        // The 4000 samples written above are 8000 bytes.
        return fifo_GetUsed(&input.fifo) >= 8000;
      },
      kWait));
  ASSERT_TRUE(p.stop());
  EXPECT_TRUE(p.isStopped());
  EXPECT_TRUE(p.deinitialise());
  EXPECT_TRUE(p.deinitialise()) << "a second call closes nothing twice";
}

TEST_F(PortaudioIOTest, ExitSignalStopsTheLoop) {
  PortaudioIO &p = running();
  EXPECT_FALSE(p.exitRequested());
  // raise returns only after the handler has run, so the request can be checked on the next line.
  // isStopped then holds though the streams are still open.
  std::raise(SIGTERM);
  EXPECT_TRUE(p.exitRequested());
  EXPECT_TRUE(p.isStopped());
}

}  // namespace
}  // namespace dm
}  // namespace tev
