/*
 * Exercises a file-backed ALSA device end to end through PortAudio streams, and the pacer behind
 * it on a clock advanced by hand. Capture tests queue a known ramp, gather what the stream
 * callback receives and search it for the ramp as one unbroken run, so a lost or stale period
 * shows up. Playback goes the other way: a callback feeds a ramp and the bytes collected by the
 * device are searched. The stream tests build the device before Pa_Initialize and call
 * Pa_Terminate while it is still in scope, because its pacers must outlive the streams.
 */
#include "tests/support/file_alsa_device.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/pace.h"

namespace {

using vox::test::FileAlsaDevice;
using vox::test::findSamples;
using vox::test::Pace;
using namespace std::chrono_literals;

// Sawtooth that climbs by one and restarts after 3000 samples: ramp(8000, 1) gives 1..3000 twice,
// then 1..2000. A positive offset keeps zero out of the signal, so it can't be confused with the
// silence the pacer adds.
std::vector<int16_t> ramp(std::size_t n, int16_t offset) {
  std::vector<int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(offset + static_cast<int>(i % 3000));
  return s;
}

// Filled on PortAudio's callback thread and read by the test, hence the mutex.
struct Capture {
  std::mutex mutex;
  std::vector<int16_t> samples;
};

int captureCallback(const void *in, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
                    PaStreamCallbackFlags, void *user) {
  auto *c = static_cast<Capture *>(user);
  const auto *s = static_cast<const int16_t *>(in);
  std::lock_guard<std::mutex> lock(c->mutex);
  // The stream is mono, so the frame count is also the sample count.
  c->samples.insert(c->samples.end(), s, s + frames);
  return paContinue;
}

// Source for playCallback. Once started, the callback alone moves next, which therefore needs no
// lock; the test reads only samples, which stays constant.
struct Tone {
  std::vector<int16_t> samples;
  std::size_t next = 0;
};

int playCallback(const void *, void *out, unsigned long frames, const PaStreamCallbackTimeInfo *,
                 PaStreamCallbackFlags, void *user) {
  auto *t = static_cast<Tone *>(user);
  auto *s = static_cast<int16_t *>(out);
  // next runs on past the end of the samples, so the tone sounds once and zeros follow for as long
  // as the stream lasts.
  for (unsigned long i = 0; i < frames; ++i, ++t->next) {
    s[i] = t->next < t->samples.size() ? t->samples[t->next] : 0;
  }
  return paContinue;
}

// Needs an exact name match. A negative count, PortAudio's error result, skips the loop and also
// ends in paNoDevice.
PaDeviceIndex deviceNamed(const std::string &name) {
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    if (name == Pa_GetDeviceInfo(i)->name) return i;
  }
  return paNoDevice;
}

// Opens a one-way mono 16-bit stream. The device index must be valid, since its info is read first
// for the latency. A failed open is recorded and yields null, which callers assert against; ASSERT
// itself can't be used in a function that returns a value.
PaStream *open(PaDeviceIndex device, bool input, double rate, PaStreamCallback *cb, void *user) {
  const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
  PaStreamParameters p{device, 1, paInt16,
                       input ? info->defaultHighInputLatency : info->defaultHighOutputLatency,
                       nullptr};
  PaStream *stream = nullptr;
  // 256 frames of 2 bytes make a 512-byte period; the capture chunk must be a multiple of it.
  EXPECT_EQ(paNoError, Pa_OpenStream(&stream, input ? &p : nullptr, input ? nullptr : &p, rate,
                                     256, paClipOff, cb, user));
  return stream;
}

TEST(FileAlsaDevice, WritesConfigurationAndRestoresHome) {
  // An unset HOME and an empty one both compare as "" here.
  const std::string before = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string home;
  {
    FileAlsaDevice device;
    home = device.home();
    EXPECT_EQ(home, std::getenv("HOME"));
    std::ifstream rc(home + "/.asoundrc");
    std::stringstream text;
    text << rc.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find("infile \"" + device.capturePipe() + "\""));
    EXPECT_NE(std::string::npos, text.str().find("file \"" + device.playbackPipe() + "\""));
    struct stat st {};
    ASSERT_EQ(0, stat(device.playbackPipe().c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  EXPECT_EQ(before, std::getenv("HOME") ? std::getenv("HOME") : "");
  struct stat st {};
  // The destructor uses rmdir, which succeeds only on an empty folder, so this also shows that
  // both pipes and the configuration are gone.
  EXPECT_NE(0, stat(home.c_str(), &st)) << "temporary HOME left behind";
}

TEST(FileAlsaDevice, GivenFolderIsKeptAndHomeLeftAlone) {
  char pattern[] = "/tmp/vox_alsa_test_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  // The subfolder doesn't exist yet, so the constructor has to create it.
  const std::string folder = std::string(pattern) + "/home";
  const std::string before = std::getenv("HOME") ? std::getenv("HOME") : "";
  {
    FileAlsaDevice::Options options;
    options.home = folder;
    options.setHome = false;
    FileAlsaDevice device(options);
    EXPECT_EQ(folder, device.home());
    EXPECT_EQ(before, std::getenv("HOME") ? std::getenv("HOME") : "");
    struct stat st {};
    EXPECT_EQ(0, stat((folder + "/.asoundrc").c_str(), &st));
  }
  struct stat st {};
  EXPECT_EQ(0, stat(folder.c_str(), &st));
  EXPECT_NE(0, stat((folder + "/.asoundrc").c_str(), &st));
  EXPECT_NE(0, stat((folder + "/capture.pipe").c_str(), &st));
  rmdir(folder.c_str());
  rmdir(pattern);
}

TEST(FileAlsaDevice, RejectsCaptureChunkThatCannotBeWrittenAtomically) {
  // 8192 exceeds the 4096-byte pipe; 511 would fit but cuts a 16-bit sample in half.
  FileAlsaDevice::Options options;
  options.captureChunkBytes = 8192;
  EXPECT_THROW(FileAlsaDevice{options}, std::invalid_argument);
  options.captureChunkBytes = 511;
  EXPECT_THROW(FileAlsaDevice{options}, std::invalid_argument);
}

// Capture is paced and exact; playback is collected; both through the named
// devices and through "default".
TEST(FileAlsaDevice, CarriesCaptureAndPlaybackThroughPortAudio) {
  FileAlsaDevice::Options options;
  options.captureBytesPerSecond = 4 * 32000;
  options.playbackBytesPerSecond = 4 * 44100;
  FileAlsaDevice device(options);
  const std::vector<int16_t> speech = ramp(8000, 1);
  // 600 bytes of silence are one 512-byte period plus 88 bytes, so the speech starts in the middle
  // of a period.
  device.writeCaptureSilence(300);
  device.writeCapture(speech);

  ASSERT_EQ(paNoError, Pa_Initialize());
  const PaDeviceIndex in = deviceNamed(device.captureDevice());
  const PaDeviceIndex out = deviceNamed(device.playbackDevice());
  ASSERT_NE(paNoDevice, in);
  ASSERT_NE(paNoDevice, out);
  EXPECT_EQ(std::string("default"), Pa_GetDeviceInfo(Pa_GetDefaultOutputDevice())->name);

  Capture capture;
  Tone tone{ramp(6000, 100)};
  PaStream *is = open(in, true, 16000, captureCallback, &capture);
  // Playback goes through "default" and capture through the device's own name, which covers both
  // routes.
  PaStream *os = open(Pa_GetDefaultOutputDevice(), false, 22050, playCallback, &tone);
  ASSERT_NE(nullptr, is);
  ASSERT_NE(nullptr, os);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(paNoError, Pa_StartStream(os));
  ASSERT_EQ(paNoError, Pa_StartStream(is));
  // Bounds ample for a loaded machine; both come in a fraction of a second.
  EXPECT_TRUE(device.waitCaptureQueued(30s));
  const bool played = device.waitForPlayback(
      [&](const std::vector<int16_t> &s) { return findSamples(s, tone.samples) >= 0; }, 30s);
  // An empty queue only means the bytes are in the pipe; the running stream needs this time to
  // read the last of them.
  Pa_Sleep(100);
  Pa_StopStream(is);
  Pa_StopStream(os);
  Pa_CloseStream(is);
  Pa_CloseStream(os);
  Pa_Terminate();
  // The pacer may still be reading what the closed stream left in the pipe.
  EXPECT_TRUE(device.waitPlaybackDrained(30s));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  EXPECT_TRUE(played);
  std::lock_guard<std::mutex> lock(capture.mutex);
  const long at = findSamples(capture.samples, speech);
  ASSERT_GE(at, 0) << "captured audio differs from what was written";
  for (long i = 0; i < at; ++i) ASSERT_EQ(0, capture.samples[i]) << "non-silence before speech";
  // Paced: no more than the pace allows (plus the pipe and the ALSA buffer).
  EXPECT_LT(static_cast<double>(capture.samples.size()), seconds * 4 * 16000 + 16000);
  // (300 + 8000) * 2 = 16600 bytes. Silence that fills up the last chunk isn't counted.
  EXPECT_EQ(device.captureBytesWritten(), (300 + speech.size()) * 2);
  const std::vector<int16_t> taken = device.takePlayback();
  EXPECT_GE(findSamples(taken, tone.samples), 0);
  EXPECT_TRUE(device.playback().empty());
  // Taking the samples empties the collection but leaves the running total alone.
  EXPECT_GE(device.playbackBytes(), taken.size() * 2);
}

// The capture pacer's loop on a clock driven by hand: it sleeps until the
// next chunk is due and wakes up to 6 ms late; over a minute it moves what
// the rate allows, to within one burst, whatever the chunk.
TEST(Pace, KeepsTheRateAtAnyChunkSizeDespiteLateWakeUps) {
  struct Case {
    unsigned rate;
    std::size_t chunk;
  };
  const Case cases[] = {{32000, 2}, {32000, 512}, {32000, 2048}, {32000, 4096},
                        {320000, 512}, {320000, 4096}, {44100, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE("rate " + std::to_string(c.rate) + ", chunk " + std::to_string(c.chunk));
    // Same burst and write limits as the capture loop. At 320000 bytes a second, waking 6 ms late
    // earns 1920 extra bytes; on top of a 4096-byte chunk that makes 6016, which a burst of 8192
    // can hold and one of 4096 would cut off.
    const std::size_t burst = std::max<std::size_t>(4096, 2 * c.chunk);
    // Whole chunks only: a chunk of 1000 gives 4000.
    const std::size_t perWrite = 4096 / c.chunk * c.chunk;
    const Pace::Clock::time_point start{};
    Pace pace(c.rate, burst, start);
    Pace::Clock::time_point now = start;
    const Pace::Clock::time_point end = start + 60s;
    unsigned random = 12345;
    std::size_t moved = 0;
    std::size_t wakeUps = 0;
    while (now < end) {
      const std::size_t credit = pace.available(now);
      if (credit >= c.chunk) {
        const std::size_t n = std::min(credit / c.chunk * c.chunk, perWrite);
        pace.used(n);
        moved += n;
        // The clock stands still here, so credit for several writes is spent before the next
        // sleep.
        continue;
      }
      const Pace::Clock::time_point due = pace.readyAt(c.chunk);
      // A due time at or before now could stall the loop, as time advances only through it.
      ASSERT_GT(due, now);
      // The fixed seed and unsigned wrap-around repeat the same delays, 0 to 5999 microseconds, in
      // each run.
      random = random * 1103515245u + 12345u;
      now = due + std::chrono::microseconds(random % 6000);
      ++wakeUps;
      ASSERT_GE(pace.available(now), c.chunk) << "woken before the chunk was due";
    }
    const double allowed = 60.0 * c.rate;
    EXPECT_LE(static_cast<double>(moved), allowed + static_cast<double>(perWrite));
    EXPECT_GE(static_cast<double>(moved), allowed - static_cast<double>(burst));
    // One wake-up per chunk at most: no polling in between.
    EXPECT_LE(wakeUps, static_cast<std::size_t>(allowed) / c.chunk + 1);
  }
}

TEST(Pace, SavesAtMostOneBurstAndIsAlwaysEven) {
  const Pace::Clock::time_point start{};
  Pace pace(32000, 4096, start);
  // The bucket starts empty, so even the first chunk has to wait its full time.
  EXPECT_EQ(0u, pace.available(start));
  // 512 / 32000 s is 16 ms; the extra clock tick keeps the wake-up from falling just short of the
  // chunk.
  EXPECT_EQ(start + 16ms + Pace::Clock::duration(1), pace.readyAt(512));
  EXPECT_EQ(0u, pace.available(start + std::chrono::microseconds(31)) % 2);  // 0.992 bytes
  // Ten seconds would earn 320000 bytes without the cap.
  EXPECT_EQ(4096u, pace.available(start + 10s)) << "a pause must not save more than the burst";
  pace.used(4096);
  EXPECT_EQ(0u, pace.available(start + 10s));
  // Asking for more than a burst waits for one burst only.
  EXPECT_EQ(start + 10s + 128ms + Pace::Clock::duration(1), pace.readyAt(8192));
  // A clock reading from before the last one changes nothing.
  EXPECT_EQ(0u, pace.available(start + 5s));

  // Rate 0 means unpaced: a full burst is on offer at once, using it takes nothing away, and there
  // is no wait.
  Pace unpaced(0, 4096, start);
  EXPECT_EQ(4096u, unpaced.available(start));
  unpaced.used(4096);
  EXPECT_EQ(4096u, unpaced.available(start));
  EXPECT_EQ(start, unpaced.readyAt(4096));
}

// Chunks smaller than a pipe's worth carry the audio whole to a 256-frame
// (512-byte) stream: each chunk is a whole number of its periods.
TEST(FileAlsaDevice, SmallChunksCarryCaptureWhole) {
  for (const std::size_t chunk : {std::size_t{512}, std::size_t{2048}}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    FileAlsaDevice::Options options;
    options.captureBytesPerSecond = 4 * 32000;
    options.captureChunkBytes = chunk;
    FileAlsaDevice device(options);
    // 12000 samples are four full ramps. With the 700 silent ones they make 25400 bytes, a
    // multiple of neither chunk size, so the last chunk is topped up with silence.
    const std::vector<int16_t> speech = ramp(12000, 7);
    device.writeCaptureSilence(700);
    device.writeCapture(speech);

    ASSERT_EQ(paNoError, Pa_Initialize());
    Capture capture;
    PaStream *is = open(deviceNamed(device.captureDevice()), true, 16000, captureCallback, &capture);
    ASSERT_NE(nullptr, is);
    ASSERT_EQ(paNoError, Pa_StartStream(is));
    EXPECT_TRUE(device.waitCaptureQueued(30s));
    Pa_Sleep(100);
    Pa_StopStream(is);
    Pa_CloseStream(is);
    Pa_Terminate();

    std::lock_guard<std::mutex> lock(capture.mutex);
    const long at = findSamples(capture.samples, speech);
    ASSERT_GE(at, 0) << "captured audio differs from what was written";
    for (long i = 0; i < at; ++i) ASSERT_EQ(0, capture.samples[i]) << "non-silence before speech";
    // Searching from one past the first match still finds a later or overlapping copy, such as one
    // shifted by a 3000-sample ramp.
    EXPECT_EQ(-1, findSamples(capture.samples, speech, static_cast<std::size_t>(at) + 1))
        << "speech heard twice";
    EXPECT_EQ(device.captureBytesWritten(), (700 + speech.size()) * 2);
  }
}

}  // namespace
