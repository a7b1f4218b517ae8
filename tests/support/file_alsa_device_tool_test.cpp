// The shell tool sets up the same device for another process.
#include <gtest/gtest.h>
#include <portaudio.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_alsa_device.h"

// Runs the tool as a child process with a temporary home directory and checks that a queued raw
// file reaches a PortAudio capture stream. The child's "ready" line tells the test that the device
// exists; only then is HOME switched and PortAudio initialised, since ALSA finds the PCMs through
// the configuration under HOME. PortAudio's callback appends samples to a mutex-guarded buffer
// that the test polls for the file's contents. SIGTERM then ends the child, which must exit with 0
// and take its configuration with it.
extern char **environ;

namespace {

using namespace std::chrono_literals;

// Shared by PortAudio's callback and the polling test, so samples is touched only with mutex held.
struct Captured {
  std::mutex mutex;
  std::vector<int16_t> samples;
};

int onCapture(const void *in, void *, unsigned long frames, const PaStreamCallbackTimeInfo *,
              PaStreamCallbackFlags, void *user) {
  auto *c = static_cast<Captured *>(user);
  const auto *s = static_cast<const int16_t *>(in);
  std::lock_guard<std::mutex> lock(c->mutex);
  // The stream is mono, so frames equals the number of samples.
  c->samples.insert(c->samples.end(), s, s + frames);
  return paContinue;
}

TEST(FileAlsaDeviceTool, PacesAQueuedRawFileForAnotherProcess) {
  char pattern[] = "/tmp/vox_alsa_tool_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  const std::string home = dir + "/home";
  const std::string raw = dir + "/speech.raw";
  std::vector<int16_t> speech(6000);
  // A ramp from 100 to 4099 that starts again at index 4000 and ends at 2099; no sample is 0, so
  // it stands out from the silence that fills gaps.
  for (std::size_t i = 0; i < speech.size(); ++i) speech[i] = static_cast<int16_t>(100 + i % 4000);
  {
    std::ofstream out(raw, std::ios::binary);
    out.write(reinterpret_cast<const char *>(speech.data()),
              static_cast<std::streamsize>(speech.size() * 2));
  }

  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  // The tool reads further paths from standard input; /dev/null gives it end of file at once.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // 128000 bytes per second is four times real time: the 12000 bytes take about 0.1 s.
  std::vector<std::string> args = {VOX_FILE_ALSA_TOOL, "--home",         home,
                                   "--capture-rate",   "128000",         raw};
  std::vector<char *> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn.
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(0, posix_spawn(&pid, VOX_FILE_ALSA_TOOL, &actions, nullptr, argv.data(), environ));
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, the read below returns 0 instead of blocking if the child
  // dies early.
  close(ready[1]);
  char line[6] = {};
  ASSERT_EQ(6, read(ready[0], line, 6));
  EXPECT_EQ("ready\n", std::string(line, 6));

  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  ASSERT_EQ(paNoError, Pa_Initialize());
  PaDeviceIndex device = paNoDevice;
  for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
    if (std::string("vox_capture") == Pa_GetDeviceInfo(i)->name) device = i;
  }
  ASSERT_NE(paNoDevice, device);
  Captured captured;
  PaStreamParameters p{device, 1, paInt16, Pa_GetDeviceInfo(device)->defaultHighInputLatency,
                       nullptr};
  PaStream *stream = nullptr;
  ASSERT_EQ(paNoError,
            Pa_OpenStream(&stream, &p, nullptr, 16000, 256, paClipOff, onCapture, &captured));
  ASSERT_EQ(paNoError, Pa_StartStream(stream));
  bool found = false;
  // A bound ample for a loaded machine; the file comes in a fraction of a second.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> lock(captured.mutex);
    found = vox::test::findSamples(captured.samples, speech) >= 0;
  }
  Pa_StopStream(stream);
  Pa_CloseStream(stream);
  Pa_Terminate();
  setenv("HOME", oldHome.c_str(), 1);

  // The signal ends the tool's wait loop; its status would be 1 had the raw file been unreadable.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  EXPECT_TRUE(found) << "the queued file did not reach the capture";
  EXPECT_NE(0, access((home + "/.asoundrc").c_str(), F_OK)) << "configuration left behind";
  unlink(raw.c_str());
  rmdir(home.c_str());
  rmdir(dir.c_str());
}

}  // namespace
