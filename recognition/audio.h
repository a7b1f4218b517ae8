// Audio device base (the AudioIO interface of the core, with its exit flag
// and signal handling) and the helpers for the canonical 44-byte header of
// PCM WAV files.
#ifndef RECOGNITION_AUDIO_H
#define RECOGNITION_AUDIO_H

#include <cstdint>
#include <cstdio>

#include "core/audio_io.h"

namespace tev {
namespace dm {

// Status codes of readWavHeader.
enum WavHeaderStatus : int {
  kWavOk = 0,           // PCM header, samples follow
  kWavTruncated = 1,    // the header is cut short
  kWavOtherChunk = 2,   // another chunk follows the format chunk
  kWavNotPcm = 4,       // not a PCM WAV file with a 16-byte format chunk
};

// Rewinds the file and reads the header. Every output is set to 0 first and
// filled as far as the reading got. On 0 the file stands at the first sample.
int readWavHeader(std::FILE *file, uint16_t &format, uint16_t &channels, uint32_t &sampleRate,
                  uint16_t &bitsPerSample, uint32_t &dataSize);

// Rewinds the file and writes a header with both sizes 0. False when the
// write fails.
bool writeWavHeader(std::FILE *file, uint16_t channels, uint32_t sampleRate,
                    uint16_t bitsPerSample);

// Fills in the two sizes from the file length: 0 done, 1 the first four
// bytes cannot be read, 2 the file does not start with "RIFF".
int finaliseWavHeader(std::FILE *file);

}  // namespace dm
}  // namespace tev

#endif
