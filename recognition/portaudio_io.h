// PortaudioIO: the sound device over PortAudio (its ALSA host on the board):
// library set-up and tear-down, device listing and look-up by name ("-" for
// the default device), one input stream and, when output is used, one output
// stream, and the two stream callbacks, which reach the living audio object
// through AudioIO::instance.
#ifndef RECOGNITION_PORTAUDIO_IO_H
#define RECOGNITION_PORTAUDIO_IO_H

#include <portaudio.h>

#include <string>

#include "recognition/buffered_io.h"

namespace tev {
namespace dm {

class PortaudioIO : public BufferedAudioIO {
 public:
  PortaudioIO(const std::string &inputDevice, const std::string &outputDevice,
              AudioFifo *inputFifo, Player *player, uint32_t inputSampleRate,
              uint32_t outputSampleRate, uint32_t inputChannels, uint32_t outputChannels,
              uint32_t frameSamplesPerChannel, uint32_t audioBufferSize, bool usingOutput,
              uint32_t inputAmplification, bool microphoneForwarding, void *reserved,
              DialogSystemListener *listener);
  // Streams must have been closed by deinitialise(); a stream still open is
  // closed here so that no callback outlives the object.
  ~PortaudioIO() override;

  bool initHardware() override;
  bool listDevices() override;
  bool openStreams() override;
  bool start() override;
  bool stop() override;
  bool isStopped() override;
  bool deinitialise() override;

 protected:
  bool outputRunning() override;

 private:
  // Index of the device with exactly this name, or paNoDevice.
  PaDeviceIndex findDevice(const std::string &name);
  void logDevice(const char *format, PaDeviceIndex device);

  std::string inputDevice_;
  std::string outputDevice_;
  PaStream *inputStream_ = nullptr;
  PaStream *outputStream_ = nullptr;
  bool streamsOpen_ = false;
  bool libraryUp_ = false;
};

}  // namespace dm
}  // namespace tev

#endif
