// The file-backed sound card of the benchmarks, telling when speech was fed.
//
//   paced_feeder --home DIR [--rate BYTES_PER_S] [--chunk BYTES]
//
// Sets up the capture and playback PCMs in DIR (see FileAlsaDevice; a program
// run with HOME=DIR captures from them), prints "ready", then reads raw files
// (16-bit mono 16 kHz) to queue for capture from standard input, one path a
// line; silence fills the gaps. For the n-th file queued (from 1) it prints
//   queued <n> <time>      when it was queued
//   speech_end <n> <time>  when its last sample of speech went into the pipe
//   fed <n> <time>         when all of it had
// with times in seconds since the epoch. The last sample of speech is the
// last one above a small amplitude. Runs until SIGINT or SIGTERM (the end of
// standard input leaves it feeding silence). The chunk (default 2048 bytes,
// 64 ms at real time) bounds how close the times are; it must be a multiple
// of the reader's period in bytes.
#include "tests/support/file_alsa_device.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Pending {
  int index;
  std::size_t speechEnd; // cumulative byte offset just past the last speech sample
  std::size_t end;       // cumulative byte offset of the file's end
  bool speechReported;
};

double epochSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::size_t lastSpeechByte(const std::vector<char> &bytes) {
  const int kThreshold = 64;
  for (std::size_t i = bytes.size() / 2; i > 0; --i) {
    int16_t s;
    std::memcpy(&s, bytes.data() + 2 * (i - 1), 2);
    if (s > kThreshold || s < -kThreshold) return 2 * i;
  }
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: paced_feeder --home DIR [--rate BYTES_PER_S] [--chunk BYTES]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  vox::test::FileAlsaDevice::Options options;
  options.setHome = false;
  options.collectPlayback = false;
  options.captureChunkBytes = 2048;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      options.home = argv[++i];
    } else if (arg == "--rate" && i + 1 < argc) {
      options.captureBytesPerSecond = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--chunk" && i + 1 < argc) {
      options.captureChunkBytes = std::strtoul(argv[++i], nullptr, 10);
    } else {
      return usage();
    }
  }
  if (options.home.empty()) return usage();

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  {
    vox::test::FileAlsaDevice device(options);
    std::printf("ready\n");
    std::fflush(stdout);
    std::deque<Pending> pending;
    std::size_t queuedBytes = 0;
    int count = 0;
    std::string input;  // standard input not yet split into lines
    bool inputOpen = true;
    const timespec tick{0, 1000 * 1000};
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0) {
      std::vector<std::string> lines;
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (inputOpen && poll(&in, 1, 0) > 0) {
        char buf[4096];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) inputOpen = false;
        else input.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = input.find('\n')) != std::string::npos) {
          lines.push_back(input.substr(0, nl));
          input.erase(0, nl + 1);
        }
      }
      for (const std::string &path : lines) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
          std::fprintf(stderr, "paced_feeder: cannot read %s\n", path.c_str());
          continue;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(bytes.size() & ~static_cast<std::size_t>(1));
        const std::size_t speech = lastSpeechByte(bytes);
        device.writeCaptureBytes(bytes.data(), bytes.size());
        pending.push_back({++count, queuedBytes + speech, queuedBytes + bytes.size(), false});
        queuedBytes += bytes.size();
        std::printf("queued %d %.6f\n", count, epochSeconds());
      }
      const std::size_t written = device.captureBytesWritten();
      while (!pending.empty()) {
        Pending &p = pending.front();
        if (!p.speechReported && written >= p.speechEnd) {
          std::printf("speech_end %d %.6f\n", p.index, epochSeconds());
          p.speechReported = true;
        }
        if (written < p.end) break;
        std::printf("fed %d %.6f\n", p.index, epochSeconds());
        pending.pop_front();
      }
      std::fflush(stdout);
    }
  }
  std::fflush(stdout);
  return 0;
}
