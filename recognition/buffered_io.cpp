/*
 * Moves audio between the device callbacks and the program. Captured samples are amplified,
 * clamped and put into the input FIFO. For each output block, processOutput first serves a pending
 * stop request, then fills the block from the active source under the output sources' mutex, and
 * tells a finished source after unlocking. stopPlayback leaves its request in an atomic flag for
 * that callback, or ends playback itself when the callback is not running or does not answer.
 * waitWhilePlaying uses the callback counter to notice a stalled stream.
 */
#include "recognition/buffered_io.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/exceptions.h"
#include "core/log/log.h"

namespace tev {
namespace dm {

BufferedAudioIO::BufferedAudioIO(AudioFifo *inputFifo, Player *player, uint32_t inputSampleRate,
                                 uint32_t outputSampleRate, uint32_t inputChannels,
                                 uint32_t outputChannels, uint32_t frameSamplesPerChannel,
                                 uint32_t audioBufferSize, bool usingOutput,
                                 uint32_t inputAmplification, bool microphoneForwarding,
                                 void *reserved, DialogSystemListener *listener)
    : inputFifo_(inputFifo),
      player_(player),
      inputAmplification_(inputAmplification),
      listener_(listener),
      outputSources_(microphoneForwarding, listener),
      usingOutput_(usingOutput),
      inputSampleRate_(inputSampleRate),
      outputSampleRate_(outputSampleRate),
      inputChannels_(inputChannels),
      outputChannels_(outputChannels),
      frameSamplesPerChannel_(frameSamplesPerChannel),
      audioBufferSize_(audioBufferSize),
      reserved_(reserved) {}

BufferedAudioIO::~BufferedAudioIO() {
  // The playback file is only touched under this mutex, and closing it here is no exception.
  std::lock_guard<std::mutex> lock(outputSources_.mutex());
  closePlaybackFile();
}

// The first failing step ends the sequence, so deinitialise() has to cope with later steps never
// having run.
bool BufferedAudioIO::initialise() {
  if (!initHardware()) {
    LOG_ERROR("Error initialising hardware");
    deinitialise();
    return false;
  }
  if (!listDevices()) {
    LOG_ERROR("Error printing available devices");
    deinitialise();
    return false;
  }
  if (!openStreams()) {
    LOG_ERROR("Error initialising audio");
    deinitialise();
    return false;
  }
  return true;
}

void BufferedAudioIO::processInput(const int16_t *samples, unsigned long frames) {
  if (inputFifo_ == nullptr || samples == nullptr) return;
  // An amplification of 0 counts as 1, which also keeps the divisions below from dividing by zero.
  const int32_t a = static_cast<int32_t>(std::max<uint32_t>(inputAmplification_, 1));
  const unsigned long count = frames * inputChannels_;
  {
    std::lock_guard<std::mutex> lock(inputFifo_->mutex);
    for (unsigned long i = 0; i < count; ++i) {
      const int32_t s = samples[i];
      int16_t out;
      if (s > 0) {
        // Compares before multiplying, so the product stays in range. With a = 3 the limit is
        // 32767 / 3 = 10922: a sample of 10922 becomes 32766, while 10923 is clamped to 32767.
        out = (32767 / a < s) ? int16_t{32767} : static_cast<int16_t>(s * a);
      } else {
        out = (s < -32768 / a) ? int16_t{-32768} : static_cast<int16_t>(s * a);
      }
      // Overwrite mode drops the oldest audio when the reader falls behind.
      fifo_Write(&inputFifo_->fifo, &out, sizeof out);
    }
  }
  // Signalled once for the whole block and after the FIFO mutex is released, so a woken reader
  // does not run straight into that lock.
  inputFifo_->dataWritten();
}

void BufferedAudioIO::wakeInput() {
  if (inputFifo_ != nullptr) inputFifo_->wake();
}

void BufferedAudioIO::closePlaybackFile() {
  if (playbackFile_ != nullptr) {
    if (std::fclose(playbackFile_) != 0) LOG_ERROR("Error while closing wave file");
    playbackFile_ = nullptr;
  }
}

// Locks the output sources' mutex itself, so the caller must not hold it. The listener is returned
// rather than called, because it may use the registry again.
AudioOutputSourceListener *BufferedAudioIO::endPlayback() {
  AudioOutputSourceListener *interrupted = nullptr;
  std::lock_guard<std::mutex> lock(outputSources_.mutex());
  closePlaybackFile();
  fileDataSize_ = 0;
  fileBytesDelivered_ = 0;
  const int active = outputSources_.activeType();
  // An active microphone is left running; for it only the file state and the flush request are
  // reset.
  if (active == kOutputTts || active == kOutputFile) {
    outputSources_.activateLocked(kOutputNone, &interrupted);
    // A flush or drain ends playing as surely as running dry does.
    outputSources_.announce(false);
  }
  // Cleared on the drain path too, so an older flush request cannot end a source that starts after
  // the drain.
  flushRequest_.store(false);
  return interrupted;
}

void BufferedAudioIO::processOutput(int16_t *buffer, unsigned long frames) {
  if (!usingOutput_) return;
  // Counted before any work is done, as the sign of life that waitWhilePlaying watches.
  outputCalls_.fetch_add(1, std::memory_order_relaxed);
  auto *block = reinterpret_cast<uint8_t *>(buffer);
  // In bytes, while frames counts samples per channel: 512 frames in stereo make 512 * 2 * 2 =
  // 2048.
  const std::size_t length = frames * outputChannels_ * sizeof(int16_t);

  // This first look takes no lock, so ordinary blocks do not touch the drain mutex; the second
  // look, under the mutex, notices a request withdrawn in between.
  if (drainRequest_.load()) {
    // Served under the drain mutex, so that a waiter that gave up (and
    // withdrew the request under the same mutex) is never served late.
    std::lock_guard<std::mutex> lock(drainMutex_);
    if (drainRequest_.load()) {
      AudioOutputSourceListener *interrupted = endPlayback();
      if (interrupted != nullptr) interrupted->playbackInterrupted();
      // Reset only after playback has ended, because the waiter in stopPlayback returns as soon as
      // it sees false.
      drainRequest_.store(false);
      drainCv_.notify_all();
    }
  } else if (flushRequest_.load()) {
    AudioOutputSourceListener *interrupted = endPlayback();
    if (interrupted != nullptr) interrupted->playbackInterrupted();
  }

  // Set under the lock and used after it, so that playbackCompleted can activate the next source.
  AudioOutputSourceListener *finished = nullptr;
  {
    std::lock_guard<std::mutex> lock(outputSources_.mutex());
    const int type = outputSources_.activeType();
    switch (type) {
      case kOutputNone:
        std::memset(block, 0, length);
        break;
      case kOutputMicrophone:
      case kOutputTts:
        finished = fillFromFifo(type, block, length);
        break;
      case kOutputFile:
        finished = fillFromPlaylist(block, length);
        break;
      default:
        throw DialogSystemException("Unexpected audio output selected");
    }
  }
  if (finished != nullptr) finished->playbackCompleted();
}

AudioOutputSourceListener *BufferedAudioIO::fillFromFifo(int type, uint8_t *block,
                                                         std::size_t length) {
  AudioOutputSources &sources = outputSources_;
  const auto entry = sources.registry_.find(type);
  if (entry == sources.registry_.end() || entry->second.fifo == nullptr) {
    throw DialogSystemException("Audio output source not registered");
  }
  AudioFifo &source = *entry->second.fifo;
  std::size_t waiting;
  std::size_t taken;
  bool heldBack = false;
  {
    std::lock_guard<std::mutex> lock(source.mutex);
    waiting = std::min<std::size_t>(length, fifo_GetUsed(&source.fifo));
    taken = waiting;
    // Holds back a short first block once: with 300 bytes waiting for a block of 1024, nothing is
    // taken and silence goes out, while the 300 stay queued. The flag is set by then, so the next
    // call plays whatever there is. A requested stop skips the delay, since no further data need
    // be waited for.
    if (type == kOutputTts && waiting > 0 && !sources.firstFrame_ && !sources.stopRequested_) {
      // Speech starts with a full block.
      sources.firstFrame_ = true;
      if (waiting < length) {
        taken = 0;
        heldBack = true;
      }
    }
    fifo_Read(&source.fifo, block, static_cast<uint32_t>(taken));
  }
  AudioOutputSourceListener *finished = nullptr;
  if (taken < length) {
    std::memset(block + taken, 0, length - taken);
    // Reached only when the FIFO could not fill the block. If the last data fills it exactly, the
    // source ends on the next call, with a block of silence.
    if (sources.stopRequested_) {
      sources.finish(&finished, true);
      sources.stopRequested_ = false;
    } else if (heldBack) {
      LOG_DEBUG("Delayed first TTS frame, had %u bytes less",
                static_cast<unsigned>(length - waiting));
    } else {
      LOG_DEBUG("Output buffer underrun: %u bytes less", static_cast<unsigned>(length - taken));
    }
  }
  return finished;
}

// Needs the playlist mutex as well as the output sources' mutex. The file stays at the front of
// the playlist while it plays and is removed only here.
void BufferedAudioIO::endFile() {
  closePlaybackFile();
  fileDataSize_ = 0;
  fileBytesDelivered_ = 0;
  player_->playlist.pop_front();
  outputSources_.nextFile_ = true;
}

AudioOutputSourceListener *BufferedAudioIO::fillFromPlaylist(uint8_t *block, std::size_t length) {
  AudioOutputSources &sources = outputSources_;
  AudioOutputSourceListener *finished = nullptr;
  // With nothing left to play, a requested stop takes effect at once; without one the source stays
  // active and sends silence, so files added later are picked up.
  const auto silenceAndMaybeFinish = [&](bool logIdle) {
    std::memset(block, 0, length);
    if (sources.stopRequested_) {
      sources.finish(&finished, true);
      sources.stopRequested_ = false;
    } else if (logIdle) {
      LOG_DEBUG("File playback active while the playlist is empty");
    }
  };
  if (player_ == nullptr) {
    silenceAndMaybeFinish(true);
    return finished;
  }
  std::lock_guard<std::mutex> lock(player_->playlistMutex);
  std::deque<std::string> &playlist = player_->playlist;
  if (playlist.empty()) {
    silenceAndMaybeFinish(true);
    return finished;
  }

  // Open the next playable file; one the output cannot play is skipped.
  while (playbackFile_ == nullptr && !playlist.empty()) {
    const std::string &path = playlist.front();
    LOG_DEBUG("Playing: %s", path.c_str());
    if (openAudioFile(path)) {
      // The start of the first file was already announced on activation; nextFile_ is set once a
      // file has ended, so only files after that are announced here.
      if (sources.nextFile_) sources.announce(true);
      break;
    }
    LOG_ERROR("Invalid file to play");
    LOG_ERROR("Skipping audio file: (%s)", path.c_str());
    closePlaybackFile();
    fileDataSize_ = 0;
    fileBytesDelivered_ = 0;
    // path refers to this front element, so it must not be used after the pop.
    playlist.pop_front();
  }
  if (playbackFile_ == nullptr) {
    silenceAndMaybeFinish(false);
    return finished;
  }

  const uint64_t remaining = fileDataSize_ - fileBytesDelivered_;
  bool fileEnded = false;
  // For 5000 bytes of data and blocks of 2048, two full blocks leave 904 bytes: 452 samples are
  // read and the other 1144 bytes are zeroed. With 4096 bytes nothing is left after two blocks, so
  // the third call sends silence and ends the file.
  if (remaining < length) {
    // Last block of the file; an odd trailing byte is dropped.
    const std::size_t expected = static_cast<std::size_t>(remaining / 2);
    const std::size_t got = std::fread(block, sizeof(int16_t), expected, playbackFile_);
    if (got < expected) {
      LOG_ERROR("Error while reading elements at the end of the file");
      LOG_ERROR("Samples read: %zu; Expected samples: %zu", got, expected);
    }
    fileBytesDelivered_ += got * sizeof(int16_t);
    std::memset(block + got * sizeof(int16_t), 0, length - got * sizeof(int16_t));
    fileEnded = true;
  } else {
    const std::size_t wanted = length / sizeof(int16_t);
    const std::size_t got = std::fread(block, sizeof(int16_t), wanted, playbackFile_);
    if (got < wanted) {
      // A file shorter than its header says: play what there is, then go on.
      LOG_ERROR("Insufficient number of elements read from the file");
      LOG_ERROR("Samples read: %zu; Buffer samples: %lu", got, static_cast<unsigned long>(wanted));
      std::memset(block + got * sizeof(int16_t), 0, length - got * sizeof(int16_t));
      fileEnded = true;
    } else {
      fileBytesDelivered_ += length;
    }
  }
  if (fileEnded) {
    endFile();
    // A requested stop waits for the whole playlist: while files are queued, the next call opens
    // the next one.
    if (sources.stopRequested_ && playlist.empty()) {
      sources.finish(&finished, true);
      sources.stopRequested_ = false;
    }
  }
  return finished;
}

// On failure the handle may stay open; fillFromPlaylist closes it before going on to the next
// file.
bool BufferedAudioIO::openAudioFile(const std::string &path) {
  closePlaybackFile();
  fileDataSize_ = 0;
  fileBytesDelivered_ = 0;
  playbackFile_ = std::fopen(path.c_str(), "rb");
  if (playbackFile_ == nullptr) {
    LOG_ERROR("Error while reading audio file: (%s)", path.c_str());
    return false;
  }
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) {
    LOG_ERROR("Error getting extension of file: (%s)", path.c_str());
    return false;
  }
  // Compared as written, so an extension in capitals is refused as unsupported.
  const std::string extension = path.substr(dot + 1);
  if (extension == "raw") {
    // The size is taken through a second handle, so that playbackFile_ stays at the first sample.
    std::FILE *end = std::fopen(path.c_str(), "rb");
    if (end == nullptr) {
      LOG_ERROR("Error while opening raw file: (%s)", path.c_str());
      return false;
    }
    const long size = std::fseek(end, 0, SEEK_END) == 0 ? std::ftell(end) : -1;
    std::fclose(end);
    if (size < 0) {
      LOG_ERROR("Error seeking through audio file");
      return false;
    }
    // A raw file has no header to check; its bytes are played as 16-bit samples at the output's
    // own rate and channel count.
    fileDataSize_ = static_cast<uint64_t>(size);
    return true;
  }
  if (extension == "wav") {
    uint16_t format, channels, bits;
    uint32_t rate, dataSize;
    const int status = readWavHeader(playbackFile_, format, channels, rate, bits, dataSize);
    if (status != kWavOk) {
      LOG_ERROR("Error while reading wav file: (%d)", status);
      return false;
    }
    // Samples are copied to the device without conversion, so the file must match the output
    // exactly.
    if (format != 1 || channels != outputChannels_ || rate != outputSampleRate_ || bits != 16) {
      LOG_ERROR("Unsupported wav format");
      return false;
    }
    fileDataSize_ = dataSize;
    return true;
  }
  LOG_ERROR("Unsupported audio format");
  return false;
}

bool BufferedAudioIO::isPlaying() {
  std::lock_guard<std::mutex> lock(outputSources_.mutex());
  const int type = outputSources_.activeType();
  return type == kOutputTts || type == kOutputFile;
}

void BufferedAudioIO::stopPlayback(bool wait) {
  if (!usingOutput_) return;
  // A request left for a callback that is not running would end whatever
  // source plays once the stream runs again.
  if (!wait && outputRunning()) {
    // Returns without waiting, so isPlaying() can still be true until the next output block.
    flushRequest_.store(true);
    return;
  }
  std::unique_lock<std::mutex> lock(drainMutex_);
  if (wait && outputRunning()) {
    drainRequest_.store(true);
    // The wait releases the drain mutex, which the callback needs to serve the request; the
    // predicate guards against spurious wake-ups.
    if (drainCv_.wait_for(lock, callbackTimeout_, [this] { return !drainRequest_.load(); })) {
      return;
    }
    // Withdrawn under the drain mutex: the callback cannot serve it later and
    // end whatever source comes next.
    drainRequest_.store(false);
    LOG_WARNING("Audio output did not answer the stop request in time");
  }
  // No callback to do it: end playback here, under the same locks.
  AudioOutputSourceListener *interrupted = endPlayback();
  if (interrupted != nullptr) interrupted->playbackInterrupted();
}

// Polls every 200 ms. Each change of the counter restarts the time limit, so a long file is not
// cut short; with the default of 2000 ms, it gives up after about ten polls without a callback.
void BufferedAudioIO::waitWhilePlaying() {
  uint64_t seen = outputCalls_.load();
  Clock::time_point since = Clock::now();
  while (isPlaying()) {
    if (exitRequested()) return;
    if (!usingOutput_ || !outputRunning()) {
      LOG_WARNING("Audio output is not running while playing");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t calls = outputCalls_.load();
    const Clock::time_point now = Clock::now();
    if (calls != seen) {
      seen = calls;
      since = now;
    } else if (now - since >= callbackTimeout_) {
      LOG_WARNING("Audio output stalled while playing");
      return;
    }
  }
}

}  // namespace dm
}  // namespace tev
