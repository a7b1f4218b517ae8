/*
 * Speaks texts by running a speech engine on one worker thread and passing its samples through a
 * FIFO to the audio output. A caller of say leaves one pending text for the worker, which makes
 * the output active, runs the engine, waits for the playback report and then clears the FIFO. The
 * worker holds requestMutex_ for that whole cycle, so whoever else gets that mutex knows that no
 * utterance is running. Stopping works through atomic flags that the engine callback and the
 * waiting loops poll. attachAudioOutput has to come before say, or the request is dropped.
 */
#include "speech_output/vocalizer_tts.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/log/log.h"
#include "recognition/audio_output_sources.h"

namespace tev {
namespace dm {

namespace {

constexpr VE_STATUS kStop = VE_STATUS_STOPPED;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// False when the text does not fit a parameter record.
bool setTextParam(VE_PARAMETER &param, uint32_t id, const std::string &text) {
  param.u32Id = id;
  // The limit leaves at least one zero byte at the end: a text of VE_PARAM_TEXT_SIZE - 1 bytes is
  // the longest accepted.
  if (text.size() >= VE_PARAM_TEXT_SIZE) return false;
  std::memset(param.value.szText, 0, sizeof param.value.szText);
  std::memcpy(param.value.szText, text.data(), text.size());
  return true;
}

}  // namespace

// Each acquired stage sets its flag at once, because the destructor does not run when a
// constructor throws: fail then undoes just the stages reached. A failed first stage throws
// directly, as nothing has been acquired yet.
VocalizerTts::VocalizerTts(const std::string &languagesFolder, const std::string &voice,
                           const std::string &quality, uint32_t frameSamples,
                           const std::atomic<bool> *exitFlag)
    : languagesFolder_(languagesFolder), exitFlag_(exitFlag), frameSamples_(frameSamples) {
  // The adaptor gets a pointer into the member, which lives as long as the installed record, not
  // into the caller's argument.
  folders_[0] = languagesFolder_.c_str();
  ttsPlatformParams_.u16Version = TTSPLAT_PARAMS_VERSION;
  ttsPlatformParams_.u16FolderCount = 1;
  ttsPlatformParams_.pszFolders = folders_;
  ttsInstall_.u16FormatVersion = VE_PLATFORM_FORMAT_VERSION;
  if (ttsplat_Install(&ttsInstall_, &ttsPlatformParams_) != TTSPLAT_OK) {
    throw MissingTtsResourceException("Invalid TTS languages folder");
  }
  adaptorInstalled_ = true;

  const std::string marker = languagesFolder_ + "/issues.txt";
  if (std::FILE *issues = std::fopen(marker.c_str(), "rb")) {
    std::fclose(issues);
    fail("Invalid TTS languages resources", true);
  }
  if (ve_ttsInitialize(&ttsInstall_, &ttsClass_) != VE_STATUS_OK) {
    fail("Error initializing the Vocalizer with provided resources", false);
  }
  haveClass_ = true;
  if (ve_ttsOpen(ttsClass_, ttsInstall_.hHeap, ttsInstall_.hReserved, &ttsInstance_) !=
      VE_STATUS_OK) {
    fail("Error opening a TTS instance", false);
  }
  haveInstance_ = true;
  // A voice or quality name too long for the parameter record cannot name
  // any voice of the engine.
  bool fits = setTextParam(params_[0], VE_PARAM_VOICE, voice);
  fits = setTextParam(params_[1], VE_PARAM_QUALITY, quality) && fits;
  params_[2].u32Id = VE_PARAM_SAMPLE_RATE;
  params_[2].value.u16Value = VE_SAMPLE_RATE_22K;
  if (!fits || ve_ttsSetParamList(ttsInstance_, params_, 3) != VE_STATUS_OK) {
    fail("Error initializing the Vocalizer with provided configuration", false);
  }
  try {
    // A size past 32 bits is refused like an empty one.
    const uint64_t fifoBytes = uint64_t(frameSamples_) * 200;
    outputFifo_.allocate(fifoBytes > UINT32_MAX ? 0 : static_cast<uint32_t>(fifoBytes));
    outputBuffer_.assign(static_cast<size_t>(frameSamples_) * 2, 0);
  } catch (...) {
    deinitialise();
    throw;
  }
  outputDevice_.pUserData = this;
  outputDevice_.pfCallback = &VocalizerTts::outputCallback;
  if (ve_ttsSetOutDevice(ttsInstance_, &outputDevice_) != VE_STATUS_OK) {
    fail("Error setting up output device", false);
  }
  worker_ = std::thread(&VocalizerTts::workerLoop, this);
}

void VocalizerTts::fail(const char *text, bool missingResource) {
  deinitialise();
  if (missingResource) throw MissingTtsResourceException(text);
  throw DialogSystemException(text);
}

VocalizerTts::~VocalizerTts() {
  // Set before taking requestMutex_: the worker holds it while an utterance
  // waits for the end of its playback, which a stopped output never reports.
  ownExit_.store(true);
  {
    std::lock_guard<std::mutex> lock(requestMutex_);
    requestPending_ = true;
  }
  requestCondition_.notify_all();
  if (worker_.joinable()) worker_.join();
  // The audio output must not read the FIFO of a wrapper that is gone.
  if (AudioOutputSources *sources = outputSources_.load()) {
    try {
      sources->stop(kOutputTts, true);
    } catch (const RequestRejectedException &) {
      // Forwarding holds the output: type 2 was never active.
    }
  }
  deinitialise();
}

// Undoes the stages in reverse order of construction, and clears each flag so that a second call
// releases nothing twice. A failing step does not keep the later ones from running; the last
// failure is the one logged.
void VocalizerTts::deinitialise() {
  const char *failure = nullptr;
  if (haveInstance_) {
    if (ve_ttsClose(ttsInstance_) != VE_STATUS_OK) failure = "Error closing TTS instance";
    haveInstance_ = false;
  }
  if (haveClass_) {
    if (ve_ttsUnInitialize(ttsClass_) != VE_STATUS_OK) {
      failure = "Error deinitializing the Vocalizer";
    }
    haveClass_ = false;
  }
  if (adaptorInstalled_) {
    if (ttsplat_Release(&ttsInstall_) != TTSPLAT_OK) {
      failure = "Error releasing common TTS language resources";
    }
    adaptorInstalled_ = false;
  }
  if (failure != nullptr) LOG_DEBUG("Error deinitializing Vocalizer: %s", failure);
  LOG_DEBUG("Vocalizer deinitialized");
}

void VocalizerTts::attachAudioOutput(AudioOutputSources *sources) {
  if (sources == nullptr) return;
  // Registered before the pointer is published, so the worker cannot activate a source that the
  // output does not know yet.
  sources->registerSource(kOutputTts, this, &outputFifo_);
  outputSources_.store(sources);
}

bool VocalizerTts::exiting() const {
  return ownExit_.load() || (exitFlag_ != nullptr && exitFlag_->load());
}

void VocalizerTts::say(const std::string &text) {
  LOG_DEBUG("Text to synthetise: \"%s\"", text.c_str());
  std::lock_guard<std::mutex> stopLock(stopMutex_);
  // Set before stopRequested_, so a worker that sees this stop also sees that a new text is
  // waiting and passes false to sources->stop.
  newRequestWaiting_.store(true);
  stopRequested_.store(true);
  {
    // Waits until the worker has wound the current utterance down.
    std::lock_guard<std::mutex> lock(requestMutex_);
    // Reached only between utterances. Both flags are cleared here so that the new text is not
    // stopped by its own request; a pending text not yet taken up is replaced.
    newRequestWaiting_.store(false);
    stopRequested_.store(false);
    pendingText_ = text;
    requestPending_ = true;
  }
  requestCondition_.notify_all();
}

void VocalizerTts::stop() {
  // Returning before the lock keeps a caller from blocking behind say, which holds stopMutex_
  // until the worker has finished.
  if (stopRequested_.load()) return;
  std::lock_guard<std::mutex> lock(stopMutex_);
  stopRequested_.store(true);
}

void VocalizerTts::playbackCompleted() { endedByOutput("TTS playback completed"); }

void VocalizerTts::playbackInterrupted() { endedByOutput("TTS playback was interrupted"); }

void VocalizerTts::endedByOutput(const char *line) {
  std::lock_guard<std::mutex> lock(notifyMutex_);
  AudioOutputSources *sources = outputSources_.load();
  // A report that arrives after its utterance was wound down, or once the
  // next utterance owns the output again, belongs to an earlier utterance.
  if (!speaking_ || (sources != nullptr && sources->activeType() == kOutputTts)) return;
  LOG_DEBUG("%s", line);
  // Releases the worker's wait for the end of playback; the stop flag below also ends a synthesis
  // that is still running.
  synthesisStarted_.store(false);
  // Set without stopMutex_: say holds it while it waits for the worker, and
  // the worker may be waiting for this report.
  stopRequested_.store(true);
}

void VocalizerTts::workerLoop() {
  for (;;) {
    if (exiting()) return;
    std::unique_lock<std::mutex> lock(requestMutex_);
    while (!requestPending_ && !exiting()) {
      // The dialogue manager's flag does not signal the condition.
      requestCondition_.wait_for(lock, std::chrono::milliseconds(100));
    }
    requestPending_ = false;
    if (exiting()) return;
    AudioOutputSources *sources = outputSources_.load();
    if (sources == nullptr) {
      LOG_WARNING("Synthesis request ignored because no audio output is attached");
      continue;
    }
    bool activated;
    {
      // The activation and speaking_ change together under notifyMutex_, so a report from the
      // output sees both or neither.
      std::lock_guard<std::mutex> notify(notifyMutex_);
      activated = sources->activate(kOutputTts);
      speaking_ = activated;
    }
    if (!activated) {
      LOG_WARNING("Synthesis request ignored because microphone forwarding is active");
      continue;
    }
    const std::string text = pendingText_;
    synthesize(text);
    try {
      sources->requestStop(kOutputTts);
    } catch (const RequestRejectedException &e) {
      LOG_ERROR("%s", e.what());
    }
    // The flag is set by the engine's start message and cleared when playback is over, so an
    // utterance that never started is not waited for.
    while (synthesisStarted_.load()) {
      if (stopRequested_.load() || exiting()) {
        try {
          sources->stop(kOutputTts, !newRequestWaiting_.load());
        } catch (const RequestRejectedException &e) {
          LOG_ERROR("%s", e.what());
        }
        synthesisStarted_.store(false);
        break;
      }
      sleepMs(50);
    }
    {
      // Samples left by a stopped utterance would otherwise still be in the FIFO when the next one
      // starts.
      std::lock_guard<std::mutex> fifoLock(outputFifo_.mutex);
      fifo_Reset(&outputFifo_.fifo);
    }
    std::lock_guard<std::mutex> notify(notifyMutex_);
    speaking_ = false;
  }
}

void VocalizerTts::synthesize(const std::string &text) {
  VE_TEXT_INPUT input;
  input.u32Format = VE_TEXT_FORMAT_UTF8;
  input.cntBytes = text.size();
  input.pText = text.data();
  const VE_STATUS status = ve_ttsProcessText2Speech(ttsInstance_, &input);
  // kStop is what the output callback answers to end a synthesis early, so it is not logged as a
  // failure here.
  if (status != VE_STATUS_OK && status != kStop) LOG_ERROR("Error processing text-to-speech");
}

VE_STATUS VocalizerTts::outputCallback(VE_INSTANCE_HANDLE, void *userData, VE_MESSAGE *message) {
  // No exception may leave into the engine.
  try {
    if (userData == nullptr || message == nullptr) return kStop;
    return static_cast<VocalizerTts *>(userData)->onOutput(message);
  } catch (const std::exception &e) {
    LOG_ERROR("Error in the text-to-speech output: %s", e.what());
  } catch (...) {
    LOG_ERROR("Error in the text-to-speech output");
  }
  return kStop;
}

VE_STATUS VocalizerTts::onOutput(VE_MESSAGE *message) {
  switch (message->u32Kind) {
    case VE_MSG_STARTED:
      LOG_DEBUG("Text-to-speech synthetization has started");
      synthesisStarted_.store(true);
      return VE_STATUS_OK;
    // synthesisStarted_ stays set here, because the FIFO may still hold samples to be played;
    // endedByOutput or the worker clears it.
    case VE_MSG_ENDED:
      LOG_DEBUG("Text-to-speech synthetization has ended");
      return VE_STATUS_OK;
    case VE_MSG_BUFFER_REQUEST:
      if (!stopRequested_.load() && !exiting()) {
        message->buffer.pBuffer = outputBuffer_.data();
        message->buffer.cntBytes = outputBuffer_.size();
        return VE_STATUS_OK;
      }
      message->buffer.pBuffer = nullptr;
      message->buffer.cntBytes = 0;
      std::memset(outputBuffer_.data(), 0, outputBuffer_.size());
      return kStop;
    case VE_MSG_BUFFER_DELIVERY: {
      const size_t size = message->buffer.cntBytes;
      // Samples delivered after a stop are dropped with a success answer; the next buffer request
      // is then answered with kStop.
      if (size == 0 || stopRequested_.load() || exiting()) return VE_STATUS_OK;
      if (message->buffer.pBuffer == nullptr || size > outputBuffer_.size()) {
        LOG_ERROR("Output fifo writing error");
        return kStop;
      }
      // Held while the FIFO is full: output is paced by playback.
      for (;;) {
        uint32_t free;
        {
          // The lock is held only for the query, not during the sleep, so that the output can
          // drain the FIFO meanwhile. Samples are written only by this callback, so the free space
          // cannot shrink before the write below.
          std::lock_guard<std::mutex> lock(outputFifo_.mutex);
          free = fifo_GetFree(&outputFifo_.fifo);
        }
        if (free >= size) break;
        if (stopRequested_.load() || exiting()) return VE_STATUS_OK;
        sleepMs(100);
      }
      unsigned written;
      {
        std::lock_guard<std::mutex> lock(outputFifo_.mutex);
        written = fifo_Write(&outputFifo_.fifo, message->buffer.pBuffer,
                             static_cast<uint32_t>(size));
      }
      if (written != 0) {
        LOG_ERROR("Output fifo writing error");
        return kStop;
      }
      return VE_STATUS_OK;
    }
    default:
      return VE_STATUS_OK;
  }
}

}  // namespace dm
}  // namespace tev
