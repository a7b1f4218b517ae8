// vox_file_alsa_device: the file-backed ALSA device for shell scripts and the
// demo.
//
//   vox_file_alsa_device --home DIR [--capture-rate BYTES_PER_S]
//                        [--capture-chunk BYTES] [--playback-rate BYTES_PER_S]
//                        [--playback-out FILE] [RAW_FILE...]
//
// Writes DIR/.asoundrc with the PCMs "vox_capture" and "vox_playback" (and
// "default" over both) and paces their pipes, like FileAlsaDevice in a test.
// A program run with HOME=DIR then captures the queued audio and plays into
// the playback pipe. RAW_FILEs (16-bit mono 16 kHz samples) are queued for
// capture in order; further paths are read from standard input, one a line;
// silence fills the gaps. Played audio is appended to the --playback-out file
// (22050 Hz 16-bit mono raw) or dropped. Prints "ready" once the device
// exists and runs until SIGINT or SIGTERM. Rates default to real time
// (32000 capture, 44100 playback). The capture chunk must be a multiple of
// the reader's period (FileAlsaDevice::Options::captureChunkBytes): it fits
// PortAudio streams of 128 to 2048 frames per buffer; other ALSA clients may
// read periods that no chunk fits.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_alsa_device.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_pending;

bool queueFile(vox::test::FileAlsaDevice &device, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() & ~static_cast<std::size_t>(1));
  device.writeCaptureBytes(bytes.data(), bytes.size());
  return true;
}

int usage() {
  std::cerr << "usage: vox_file_alsa_device --home DIR [--capture-rate N] [--capture-chunk N]"
               " [--playback-rate N] [--playback-out FILE] [RAW_FILE...]\n";
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  vox::test::FileAlsaDevice::Options options;
  options.setHome = false;
  options.collectPlayback = false;
  std::string playbackOut;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--home" && hasValue) {
      options.home = argv[++i];
    } else if (arg == "--capture-rate" && hasValue) {
      options.captureBytesPerSecond = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--capture-chunk" && hasValue) {
      options.captureChunkBytes = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--playback-rate" && hasValue) {
      options.playbackBytesPerSecond = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--playback-out" && hasValue) {
      playbackOut = argv[++i];
      options.collectPlayback = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  if (options.home.empty()) return usage();

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::FILE *out = nullptr;
  if (!playbackOut.empty() && (out = std::fopen(playbackOut.c_str(), "ab")) == nullptr) {
    std::cerr << "cannot write " << playbackOut << "\n";
    return 1;
  }
  int status = 0;
  {
    vox::test::FileAlsaDevice device(options);
    for (const std::string &f : files) {
      if (!queueFile(device, f)) status = 1;
    }
    std::cout << "ready" << std::endl;
    std::thread([] {
      std::string line;
      while (std::getline(std::cin, line)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending.push_back(line);
      }
    }).detach();

    const timespec tick{0, 100 * 1000 * 1000};
    while (sigtimedwait(&stopSignals, nullptr, &tick) < 0) {
      std::vector<std::string> pending;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        pending.swap(g_pending);
      }
      for (const std::string &f : pending) queueFile(device, f);
      if (out != nullptr) {
        const std::vector<int16_t> played = device.takePlayback();
        std::fwrite(played.data(), sizeof(int16_t), played.size(), out);
        std::fflush(out);
      }
    }
  }
  if (out != nullptr) std::fclose(out);
  // The standard-input reader may still be blocked in a read.
  std::fflush(stdout);
  _exit(status);
}
