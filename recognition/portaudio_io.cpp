/*
 * Drives one PortAudio input stream and, when output is in use, one output stream, whose callbacks
 * pass sample buffers to the audio object found through AudioIO::instance. The order is
 * initHardware, openStreams, start, stop and deinitialise; a stopped object can be started again
 * because stop leaves the streams open when it succeeds. Two flags record whether the library and
 * the streams are up, and deinitialise uses them to undo only what was done. A failed start or
 * stop tears everything down, so both steps before start are needed again.
 */
#include "recognition/portaudio_io.h"

#include <exception>

#include "core/log/log.h"

namespace tev {
namespace dm {

namespace {

// No exception may leave a stream callback: it is logged and the stream
// is aborted.
template <typename Work>
int guarded(const char *side, Work &&work) {
  try {
    work(AudioIO::instance());
    return paContinue;
  } catch (const std::exception &e) {
    LOG_ERROR("Audio %s stopped: %s", side, e.what());
  } catch (...) {
    LOG_ERROR("Audio %s stopped: unknown error", side);
  }
  // With paAbort PortAudio ends just the stream whose callback returned it, so a failing output
  // leaves the capture running.
  return paAbort;
}

int inputCallback(const void *input, void *, unsigned long frames,
                  const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *) {
  return guarded("input", [&](AudioIO &io) {
    io.processInput(static_cast<const int16_t *>(input), frames);
  });
}

int outputCallback(const void *, void *output, unsigned long frames,
                   const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *) {
  return guarded("output", [&](AudioIO &io) {
    io.processOutput(static_cast<int16_t *>(output), frames);
  });
}

// Pa_IsStreamActive gives 1 for a running stream, 0 for an idle one and a negative code on error,
// so an error counts as not active.
bool isActive(PaStream *stream) { return stream != nullptr && Pa_IsStreamActive(stream) == 1; }

}  // namespace

PortaudioIO::PortaudioIO(const std::string &inputDevice, const std::string &outputDevice,
                         AudioFifo *inputFifo, Player *player, uint32_t inputSampleRate,
                         uint32_t outputSampleRate, uint32_t inputChannels,
                         uint32_t outputChannels, uint32_t frameSamplesPerChannel,
                         uint32_t audioBufferSize, bool usingOutput, uint32_t inputAmplification,
                         bool microphoneForwarding, void *reserved,
                         DialogSystemListener *listener)
    : BufferedAudioIO(inputFifo, player, inputSampleRate, outputSampleRate, inputChannels,
                      outputChannels, frameSamplesPerChannel, audioBufferSize, usingOutput,
                      inputAmplification, microphoneForwarding, reserved, listener),
      inputDevice_(inputDevice),
      outputDevice_(outputDevice) {}

PortaudioIO::~PortaudioIO() {
  if (streamsOpen_) {
    LOG_WARNING("Audio streams still open at destruction");
    deinitialise();
  }
  // Comes after the streams are closed, since until then a callback may still ask for the
  // instance.
  resetInstance();
}

bool PortaudioIO::initHardware() {
  streamsOpen_ = false;
  if (Pa_Initialize() != paNoError) {
    LOG_ERROR("Error initialising PortAudio");
    return false;
  }
  libraryUp_ = true;
  return true;
}

bool PortaudioIO::listDevices() {
  const PaDeviceIndex count = Pa_GetDeviceCount();
  if (count < 0) {
    LOG_ERROR("ERROR: Pa_GetDeviceCount returned 0x%x", static_cast<unsigned>(count));
    return false;
  }
  LOG_INFO("Available audio devices:");
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
    if (info == nullptr || Pa_GetHostApiInfo(info->hostApi) == nullptr) {
      LOG_ERROR("Error getting host API info");
      return false;
    }
    LOG_INFO("    %s", info->name);
  }
  return true;
}

PaDeviceIndex PortaudioIO::findDevice(const std::string &name) {
  const PaDeviceIndex count = Pa_GetDeviceCount();
  if (count < 0) {
    LOG_ERROR("Pa_GetDeviceCount returned 0x%x", static_cast<unsigned>(count));
    return paNoDevice;
  }
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
    // The comparison is exact, case included, and the first match in index order wins.
    if (info == nullptr || name != info->name) continue;
    if (Pa_GetHostApiInfo(info->hostApi) == nullptr) {
      LOG_ERROR("Error getting host API info");
      return 0;
    }
    return i;
  }
  LOG_ERROR("Device %s not found.", name.c_str());
  return paNoDevice;
}

// The format must take two strings, the device name and the API name; either stays empty when its
// look-up fails, so the line is logged all the same.
void PortaudioIO::logDevice(const char *format, PaDeviceIndex device) {
  const char *name = "";
  const char *api = "";
  const PaDeviceInfo *info = Pa_GetDeviceInfo(device);
  if (info == nullptr) {
    LOG_ERROR("Error getting device info");
  } else {
    name = info->name;
    const PaHostApiInfo *host = Pa_GetHostApiInfo(info->hostApi);
    if (host == nullptr) {
      LOG_ERROR("Error getting host API info");
    } else {
      api = host->name;
    }
  }
  log_message(LOG_INF, __FILE__, __LINE__, format, name, api);
}

bool PortaudioIO::openStreams() {
  if (inputDevice_.empty()) {
    LOG_ERROR("Cannot continue without microphone input device");
    return false;
  }
  const PaDeviceIndex input =
      inputDevice_ == "-" ? Pa_GetDefaultInputDevice() : findDevice(inputDevice_);
  if (usingOutput() && outputDevice_.empty()) {
    LOG_ERROR("Using audio output but no valid output device set");
    return false;
  }
  PaDeviceIndex output = paNoDevice;
  // A named output is looked up even when output is not in use; a miss then only logs an error, as
  // the check below ignores it.
  if (!outputDevice_.empty()) {
    output = outputDevice_ == "-" ? Pa_GetDefaultOutputDevice() : findDevice(outputDevice_);
  }
  if (input == paNoDevice || (usingOutput() && output == paNoDevice)) {
    LOG_ERROR("Invalid audio devices configuration");
    return false;
  }
  logDevice("Using input device:  %s (API: %s)", input);
  if (usingOutput()) {
    logDevice("Using output device: %s (API: %s)", output);
  } else {
    LOG_INFO("Not using output");
  }

  const PaDeviceInfo *inputInfo = Pa_GetDeviceInfo(input);
  PaStreamParameters in{};
  in.device = input;
  in.channelCount = static_cast<int>(inputChannels());
  in.sampleFormat = paInt16;
  // The high default latency gives larger buffers and so fewer dropouts, at the price of delay.
  in.suggestedLatency = inputInfo != nullptr ? inputInfo->defaultHighInputLatency : 0.0;
  in.hostApiSpecificStreamInfo = nullptr;
  // Null output parameters make this a capture-only stream, and each callback gets
  // frameSamplesPerChannel() frames.
  PaError err = Pa_OpenStream(&inputStream_, &in, nullptr, inputSampleRate(),
                              frameSamplesPerChannel(), paClipOff, inputCallback, nullptr);
  if (err != paNoError) {
    LOG_ERROR("Error opening PortAudio stream: %d", err);
    inputStream_ = nullptr;
    return false;
  }
  if (usingOutput()) {
    const PaDeviceInfo *outputInfo = Pa_GetDeviceInfo(output);
    PaStreamParameters out{};
    out.device = output;
    out.channelCount = static_cast<int>(outputChannels());
    out.sampleFormat = paInt16;
    out.suggestedLatency = outputInfo != nullptr ? outputInfo->defaultHighOutputLatency : 0.0;
    out.hostApiSpecificStreamInfo = nullptr;
    err = Pa_OpenStream(&outputStream_, nullptr, &out, outputSampleRate(),
                        frameSamplesPerChannel(), paClipOff, outputCallback, nullptr);
    if (err != paNoError) {
      LOG_ERROR("Error opening PortAudio stream");
      outputStream_ = nullptr;
      // streamsOpen_ is still false here, so deinitialise would not close the input stream; it has
      // to be closed on the spot.
      Pa_CloseStream(inputStream_);
      inputStream_ = nullptr;
      return false;
    }
  }
  streamsOpen_ = true;
  return true;
}

bool PortaudioIO::start() {
  // Keeps null streams from being started: streamsOpen_ is set only after every needed stream was
  // opened.
  if (!streamsOpen_) {
    LOG_ERROR("Error starting PortAudio input stream");
    return false;
  }
  if (usingOutput() && Pa_StartStream(outputStream_) != paNoError) {
    LOG_ERROR("Error starting PortAudio output stream");
    if (Pa_StartStream(inputStream_) != paNoError) {
      LOG_ERROR("Error starting PortAudio input stream");
    }
    deinitialise();
    return false;
  }
  if (Pa_StartStream(inputStream_) != paNoError) {
    LOG_ERROR("Error starting PortAudio input stream");
    deinitialise();
    return false;
  }
  LOG_DEBUG("Audio I/O running");
  return true;
}

bool PortaudioIO::stop() {
  if (!streamsOpen_) {
    LOG_DEBUG("Audio I/O stopped");
    return true;
  }
  bool ok = true;
  // A stream that its callback aborted still counts as not stopped, so Pa_StopStream is called for
  // it too and makes it startable again. An error code from the query also leads to a stop
  // attempt.
  if (Pa_IsStreamStopped(inputStream_) != 1 && Pa_StopStream(inputStream_) != paNoError) {
    LOG_ERROR("Error while stopping PortAudio input stream");
    ok = false;
  }
  if (usingOutput() && Pa_IsStreamStopped(outputStream_) != 1 &&
      Pa_StopStream(outputStream_) != paNoError) {
    LOG_ERROR("Error while stopping PortAudio output stream");
    ok = false;
  }
  if (!ok) {
    deinitialise();
    return false;
  }
  LOG_DEBUG("Audio I/O stopped");
  return true;
}

// Both directions must be idle: an aborted output with a live capture is not stopped, while an
// exit request counts as stopped even with streams running.
bool PortaudioIO::isStopped() {
  if (exitRequested()) return true;
  return !isActive(inputStream_) && (!usingOutput() || !isActive(outputStream_));
}

bool PortaudioIO::outputRunning() { return isActive(outputStream_); }

bool PortaudioIO::deinitialise() {
  bool ok = true;
  if (streamsOpen_) {
    // A failed close is remembered but does not end the work; the pointers and flags are cleared
    // either way, so a second call finds nothing to do and succeeds.
    if (inputStream_ != nullptr && Pa_CloseStream(inputStream_) != paNoError) ok = false;
    if (outputStream_ != nullptr && Pa_CloseStream(outputStream_) != paNoError) ok = false;
    inputStream_ = nullptr;
    outputStream_ = nullptr;
    streamsOpen_ = false;
  }
  // The streams are closed before this, as Pa_Terminate ends the library they belong to; PortAudio
  // wants one such call for each successful Pa_Initialize.
  if (libraryUp_) {
    if (Pa_Terminate() != paNoError) ok = false;
    libraryUp_ = false;
  }
  if (!ok) {
    LOG_ERROR("Error while closing PortAudio");
    return false;
  }
  LOG_DEBUG("Audio de-initialization finished");
  return true;
}

}  // namespace dm
}  // namespace tev
