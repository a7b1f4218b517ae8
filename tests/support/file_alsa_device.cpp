#include "tests/support/file_alsa_device.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/pace.h"

namespace vox {
namespace test {

namespace {

constexpr std::size_t kPipeSize = 4096;  // one page: the smallest pipe Linux allows
constexpr std::size_t kChunk = 4096;     // largest playback read
constexpr int kTickMs = 5;

using Clock = std::chrono::steady_clock;

// Credit the capture pacer may save up: a pipe's worth (the largest period
// a chunk can fit) or two chunks, so that a late wake-up loses nothing.
std::size_t captureBurst(std::size_t chunkBytes) { return std::max(kPipeSize, 2 * chunkBytes); }

// ALSA reports every device it cannot open while PortAudio probes them (the
// board's cards are not here); keep that noise out of the test output.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

int openPipe(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo " + path + ": " + std::strerror(errno));
  }
  // Read-write, so that neither side ever sees the other end vanish while
  // PortAudio opens and closes the device.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kPipeSize));
  return fd;
}

void waitFd(int fd, short events) {
  pollfd p{fd, events, 0};
  poll(&p, 1, kTickMs);
}

}  // namespace

FileAlsaDevice::FileAlsaDevice() : FileAlsaDevice(Options{}) {}

FileAlsaDevice::FileAlsaDevice(Options options) : options_(std::move(options)) {
  if (options_.captureChunkBytes < 2 || options_.captureChunkBytes > kPipeSize ||
      options_.captureChunkBytes % 2 != 0) {
    throw std::invalid_argument("captureChunkBytes must be even and at most 4096");
  }
  signal(SIGPIPE, SIG_IGN);
  snd_lib_error_set_handler(&quietAlsa);
  if (options_.home.empty()) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vox_alsa_XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
    }
    home_ = pattern;
  } else {
    home_ = options_.home;
    ownHome_ = false;
    if (mkdir(home_.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("mkdir " + home_ + ": " + std::strerror(errno));
    }
  }
  capturePipe_ = home_ + "/capture.pipe";
  playbackPipe_ = home_ + "/playback.pipe";
  asoundrc_ = home_ + "/.asoundrc";
  try {
    captureFd_ = openPipe(capturePipe_);
    playbackFd_ = openPipe(playbackPipe_);
    std::ofstream rc(asoundrc_);
    rc << "pcm." << options_.captureName << " {\n"
       << "    type file\n"
       << "    slave.pcm \"null\"\n"
       << "    file \"/dev/null\"\n"
       << "    infile \"" << capturePipe_ << "\"\n"
       << "    format \"raw\"\n"
       << "}\n"
       << "pcm." << options_.playbackName << " {\n"
       << "    type file\n"
       << "    slave.pcm \"null\"\n"
       << "    file \"" << playbackPipe_ << "\"\n"
       << "    format \"raw\"\n"
       << "}\n"
       << "pcm.!default {\n"
       << "    type asym\n"
       << "    playback.pcm \"" << options_.playbackName << "\"\n"
       << "    capture.pcm \"" << options_.captureName << "\"\n"
       << "}\n";
    rc.close();
    if (!rc) throw std::runtime_error("cannot write " + asoundrc_);
  } catch (...) {
    removeFiles();
    throw;
  }
  if (options_.setHome) {
    const char* old = std::getenv("HOME");
    hadHome_ = old != nullptr;
    if (hadHome_) oldHome_ = old;
    setenv("HOME", home_.c_str(), 1);
  }
  captureThread_ = std::thread([this] { captureLoop(); });
  playbackThread_ = std::thread([this] { playbackLoop(); });
}

FileAlsaDevice::~FileAlsaDevice() {
  {
    // Under the mutex: the capture pacer checks the flag under it before it
    // sleeps.
    std::lock_guard<std::mutex> lock(captureMutex_);
    stop_.store(true);
  }
  captureCv_.notify_all();
  if (captureThread_.joinable()) captureThread_.join();
  if (playbackThread_.joinable()) playbackThread_.join();
  if (options_.setHome) {
    if (hadHome_) {
      setenv("HOME", oldHome_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  removeFiles();
}

void FileAlsaDevice::removeFiles() {
  if (captureFd_ >= 0) close(captureFd_);
  if (playbackFd_ >= 0) close(playbackFd_);
  captureFd_ = playbackFd_ = -1;
  unlink(capturePipe_.c_str());
  unlink(playbackPipe_.c_str());
  unlink(asoundrc_.c_str());
  if (ownHome_) rmdir(home_.c_str());
}

void FileAlsaDevice::writeCapture(const std::vector<int16_t>& samples) {
  writeCaptureBytes(samples.data(), samples.size() * sizeof(int16_t));
}

void FileAlsaDevice::writeCaptureBytes(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> lock(captureMutex_);
  captureQueue_.insert(captureQueue_.end(), bytes, bytes + length);
}

void FileAlsaDevice::writeCaptureSilence(std::size_t samples) {
  std::lock_guard<std::mutex> lock(captureMutex_);
  captureQueue_.insert(captureQueue_.end(), samples * sizeof(int16_t), 0);
}

bool FileAlsaDevice::waitCaptureQueued(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(captureMutex_);
  return captureCv_.wait_for(lock, timeout, [this] { return captureQueue_.empty(); });
}

std::size_t FileAlsaDevice::captureBytesWritten() const {
  std::lock_guard<std::mutex> lock(captureMutex_);
  return captureWritten_;
}

void FileAlsaDevice::captureLoop() {
  // The file plugin copies only what one read() returns and leaves the rest
  // of its period stale, so the pipe must always hold whole periods: write
  // whole chunks only, and each write atomically (a pipe's worth at most).
  // The pacer sleeps until the next chunk is due; when it wakes late it
  // writes the chunks it owes in one go.
  const std::size_t chunkBytes = options_.captureChunkBytes;
  const std::size_t mostPerWrite = kPipeSize / chunkBytes * chunkBytes;
  Pace pace(options_.captureBytesPerSecond, captureBurst(chunkBytes), Clock::now());
  std::vector<uint8_t> block(mostPerWrite);
  std::size_t length = 0;  // bytes of the block still to be written
  std::size_t fromQueue = 0;
  while (!stop_.load()) {
    if (length == 0) {
      const std::size_t credit = pace.available(Clock::now());
      std::unique_lock<std::mutex> lock(captureMutex_);
      if (credit < chunkBytes) {
        captureCv_.wait_until(lock, pace.readyAt(chunkBytes), [this] { return stop_.load(); });
        continue;
      }
      length = std::min(credit / chunkBytes * chunkBytes, mostPerWrite);
      fromQueue = std::min(length, captureQueue_.size());
      std::copy_n(captureQueue_.begin(), fromQueue, block.begin());
      // Idle or a short tail: silence fills the chunks.
      std::fill(block.begin() + static_cast<long>(fromQueue),
                block.begin() + static_cast<long>(length), 0);
    }
    const ssize_t n = write(captureFd_, block.data(), length);
    if (n < 0) {
      waitFd(captureFd_, POLLOUT);
      continue;
    }
    pace.used(length);
    length = 0;
    if (fromQueue > 0) {
      std::lock_guard<std::mutex> lock(captureMutex_);
      captureQueue_.erase(captureQueue_.begin(), captureQueue_.begin() + static_cast<long>(fromQueue));
      captureWritten_ += fromQueue;
      if (captureQueue_.empty()) captureCv_.notify_all();
    }
  }
}

namespace {

std::vector<int16_t> asSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace

std::vector<int16_t> FileAlsaDevice::playback() const {
  std::lock_guard<std::mutex> lock(playbackMutex_);
  return asSamples(played_);
}

std::vector<int16_t> FileAlsaDevice::takePlayback() {
  std::lock_guard<std::mutex> lock(playbackMutex_);
  std::vector<int16_t> samples = asSamples(played_);
  played_.erase(played_.begin(), played_.begin() + static_cast<long>(samples.size() * 2));
  return samples;
}

std::size_t FileAlsaDevice::playbackBytes() const {
  std::lock_guard<std::mutex> lock(playbackMutex_);
  return playedTotal_;
}

void FileAlsaDevice::clearPlayback() {
  std::lock_guard<std::mutex> lock(playbackMutex_);
  played_.clear();
}

bool FileAlsaDevice::waitForPlayback(
    const std::function<bool(const std::vector<int16_t>&)>& predicate,
    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate(playback())) return true;
    std::unique_lock<std::mutex> lock(playbackMutex_);
    if (playbackCv_.wait_until(lock, deadline) == std::cv_status::timeout) {
      lock.unlock();
      return predicate(playback());
    }
  }
}

bool FileAlsaDevice::waitPlaybackDrained(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(playbackMutex_);
  for (;;) {
    // Under the lock the pacer holds from its read until it has kept the
    // bytes: an empty pipe then means nothing is on its way.
    int queued = 0;
    if (ioctl(playbackFd_, FIONREAD, &queued) != 0 || queued == 0) return true;
    if (Clock::now() >= deadline) return false;
    playbackCv_.wait_for(lock, std::chrono::milliseconds(kTickMs));
  }
}

void FileAlsaDevice::playbackLoop() {
  Pace pace(options_.playbackBytesPerSecond, kChunk, Clock::now());
  uint8_t chunk[kChunk];
  while (!stop_.load()) {
    const std::size_t allowed = pace.available(Clock::now());
    if (allowed < 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
      continue;
    }
    ssize_t n;
    {
      // The read does not block (the pipe is non-blocking).
      std::lock_guard<std::mutex> lock(playbackMutex_);
      n = read(playbackFd_, chunk, allowed);
      if (n > 0) {
        if (options_.collectPlayback) played_.insert(played_.end(), chunk, chunk + n);
        playedTotal_ += static_cast<std::size_t>(n);
      }
    }
    if (n > 0) {
      pace.used(static_cast<std::size_t>(n));
      playbackCv_.notify_all();
    } else {
      waitFd(playbackFd_, POLLIN);
    }
  }
}

long findSamples(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle,
                 std::size_t from) {
  if (needle.empty() || from > haystack.size()) return -1;
  const auto it = std::search(haystack.begin() + static_cast<long>(from), haystack.end(),
                              needle.begin(), needle.end());
  return it == haystack.end() ? -1 : static_cast<long>(it - haystack.begin());
}

}  // namespace test
}  // namespace vox
