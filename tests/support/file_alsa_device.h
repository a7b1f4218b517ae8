/*
 * FileAlsaDevice: a sound card for tests and the demo, made of files.
 *
 * The constructor creates a temporary folder, points HOME at it and writes an
 * ".asoundrc" there with two ALSA PCMs of type "file" over the "null" slave:
 *
 *   captureDevice()  (default "vox_capture")  reads its capture data from a
 *                    named pipe that this object writes at a chosen pace;
 *   playbackDevice() (default "vox_playback") writes its playback data into a
 *                    named pipe that this object drains at a chosen pace and,
 *                    optionally, collects.
 *
 * "default" is redirected to the pair, so PortAudio's default input and output
 * devices are these two as well. PortAudio's ALSA host finds both by name like
 * real devices (they appear in its device list).
 *
 * Pacing: the ALSA file plugin reads and writes its files as fast as the
 * program asks (capture about a hundred and playback about 800 times real
 * time). Each pipe is therefore driven by a pacer thread that holds it open
 * for reading and writing (so that PortAudio's device probing, which opens
 * and closes every device, neither blocks nor ends the pacer) and moves bytes
 * at the configured rate (a token bucket, see pace.h: exact on the long run
 * at any chunk size; after a pause at most a pipe's worth or two chunks go
 * at once). The pipes are shrunk to one page so that the pace is close to
 * exact from the start.
 *
 * Capture: bytes queued with writeCapture() are written in order, in whole
 * chunks (see Options::captureChunkBytes); while the queue is empty the pacer
 * writes silence (zero samples), so the program never sees the stale data
 * that the file plugin returns when its input runs short.
 * Playback: every byte the program plays is read from the pipe and, when
 * collecting, kept; playback() returns it as samples.
 *
 * Use, in a test (link the CMake target vox_test_support):
 *
 *   vox::test::FileAlsaDevice device;              // before Pa_Initialize
 *   device.writeCapture(samples);                  // 16-bit mono samples
 *   ... open PortAudio streams on device.captureDevice() and
 *       device.playbackDevice() (or "-" / the defaults), run, close them ...
 *   device.waitForPlayback([](const std::vector<int16_t>& s) { ... }, 5s);
 *
 * Rules:
 * - Build the device before PortAudio is initialised (ALSA reads HOME's
 *   configuration then) and destroy it only after every stream on it has been
 *   closed and PortAudio terminated: the pacers must run while a stream runs,
 *   or the stream blocks on its pipe.
 * - Only one FileAlsaDevice may live in a process at a time (HOME is process
 *   wide); the destructor restores the previous HOME.
 * - Another process (the demo, a program under test) uses the device by
 *   running with HOME set to home(); the tool vox_file_alsa_device does that
 *   set-up from a shell (see file_alsa_device_tool.cpp).
 * - The constructor ignores SIGPIPE for the process, so that a pipe closed at
 *   tear-down gives the program a write error instead of ending it, and
 *   silences ALSA's error messages (PortAudio probes the absent cards).
 * Rates are in bytes per second: 32000 is real time for 16 kHz 16-bit mono
 * capture, 44100 for 22050 Hz 16-bit mono playback; 0 means unpaced.
 */
#ifndef TESTS_SUPPORT_FILE_ALSA_DEVICE_H
#define TESTS_SUPPORT_FILE_ALSA_DEVICE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vox {
namespace test {

class FileAlsaDevice {
 public:
  struct Options {
    std::string captureName = "vox_capture";
    std::string playbackName = "vox_playback";
    // Bytes per second moved through each pipe; 0 = as fast as possible.
    unsigned captureBytesPerSecond = 32000;
    unsigned playbackBytesPerSecond = 44100;
    // Capture is written in chunks of this many bytes. The ALSA file plugin
    // reads one period (PortAudio: frames per buffer x 2 bytes) at a time and
    // needs it whole: what one read of the pipe does not return stays stale
    // in the period. So the chunk must be a multiple of that period (a
    // 256-frame stream takes chunks of 512 bytes and more; 2048 frames need
    // 4096); at most 4096 (one atomic pipe write). 4096 suits periods of 128
    // to 2048 frames; smaller chunks time the audio more finely.
    std::size_t captureChunkBytes = 4096;
    // Keep the played bytes (playback()); otherwise they are dropped.
    bool collectPlayback = true;
    // Folder for the configuration and the pipes; empty: a new temporary
    // folder, removed again by the destructor. A given folder is created
    // when missing and kept (only the files made here are removed).
    std::string home;
    // Point HOME at the folder for this process (restored by the destructor).
    bool setHome = true;
  };

  FileAlsaDevice();
  explicit FileAlsaDevice(Options options);
  ~FileAlsaDevice();
  FileAlsaDevice(const FileAlsaDevice&) = delete;
  FileAlsaDevice& operator=(const FileAlsaDevice&) = delete;

  const std::string& home() const { return home_; }
  const std::string& captureDevice() const { return options_.captureName; }
  const std::string& playbackDevice() const { return options_.playbackName; }
  const std::string& capturePipe() const { return capturePipe_; }
  const std::string& playbackPipe() const { return playbackPipe_; }

  // Queues samples (or raw bytes, an even number) for capture, after what is
  // already queued.
  void writeCapture(const std::vector<int16_t>& samples);
  void writeCaptureBytes(const void* data, std::size_t length);
  void writeCaptureSilence(std::size_t samples);
  // Waits until every queued byte has gone into the pipe.
  bool waitCaptureQueued(std::chrono::milliseconds timeout);
  // Bytes of queued (non-idle) data written into the pipe so far.
  std::size_t captureBytesWritten() const;

  // Everything played so far, as samples (an odd trailing byte is left out).
  std::vector<int16_t> playback() const;
  // Returns what was collected and forgets it, in one step.
  std::vector<int16_t> takePlayback();
  // Bytes played since construction (collected or not).
  std::size_t playbackBytes() const;
  void clearPlayback();
  // Waits until the predicate holds for the collected playback.
  bool waitForPlayback(const std::function<bool(const std::vector<int16_t>&)>& predicate,
                       std::chrono::milliseconds timeout);
  // Waits until the playback pipe is empty. Once every stream on the device
  // has been closed, everything played has then been collected.
  bool waitPlaybackDrained(std::chrono::milliseconds timeout);

 private:
  void captureLoop();
  void playbackLoop();
  void removeFiles();

  Options options_;
  std::string home_;
  std::string oldHome_;
  bool hadHome_ = false;
  bool ownHome_ = true;
  std::string capturePipe_;
  std::string playbackPipe_;
  std::string asoundrc_;
  int captureFd_ = -1;
  int playbackFd_ = -1;

  std::atomic<bool> stop_{false};

  mutable std::mutex captureMutex_;
  std::condition_variable captureCv_;
  std::deque<uint8_t> captureQueue_;
  std::size_t captureWritten_ = 0;

  mutable std::mutex playbackMutex_;
  std::condition_variable playbackCv_;
  std::vector<uint8_t> played_;
  std::size_t playedTotal_ = 0;

  std::thread captureThread_;
  std::thread playbackThread_;
};

// Finds `needle` in `haystack` from `from`; returns the index or -1.
long findSamples(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle,
                 std::size_t from = 0);

}  // namespace test
}  // namespace vox

#endif
