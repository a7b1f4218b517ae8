/*
 * Reads, writes and completes the 44-byte PCM WAV header on an open stdio stream. The helpers
 * assemble numbers byte by byte in little-endian order, so the host's byte order has no effect. A
 * new file takes writeWavHeader first, then its samples, then finaliseWavHeader, which needs a
 * stream open for both reading and writing.
 */
#include "recognition/audio.h"

#include <cstring>

namespace tev {
namespace dm {

namespace {

bool readBytes(std::FILE *file, void *out, std::size_t n) {
  return std::fread(out, 1, n, file) == n;
}

bool readTag(std::FILE *file, const char *tag) {
  char buf[4];
  return readBytes(file, buf, 4) && std::memcmp(buf, tag, 4) == 0;
}

// Low byte first: 0x80 0x3E gives 0x3E80, or 16000. A short read leaves value unchanged.
bool readU16(std::FILE *file, uint16_t &value) {
  uint8_t b[2];
  if (!readBytes(file, b, 2)) return false;
  value = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool readU32(std::FILE *file, uint32_t &value) {
  uint8_t b[4];
  if (!readBytes(file, b, 4)) return false;
  // Each byte is widened before the shift, since a top byte of 0x80 or more would overflow a
  // signed int.
  value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
          (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

void putU16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void putU32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool writeU32At(std::FILE *file, long offset, uint32_t value) {
  uint8_t b[4];
  putU32(b, value);
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(b, 1, 4, file) == 4;
}

}  // namespace

int readWavHeader(std::FILE *file, uint16_t &format, uint16_t &channels, uint32_t &sampleRate,
                  uint16_t &bitsPerSample, uint32_t &dataSize) {
  format = channels = bitsPerSample = 0;
  sampleRate = dataSize = 0;
  std::rewind(file);

  uint32_t riffSize = 0;
  uint32_t fmtSize = 0;
  // The checks run in file order, each moving the stream on. A file that ends before the format
  // code therefore gives kWavNotPcm, not kWavTruncated.
  if (!readTag(file, "RIFF") || !readU32(file, riffSize) || !readTag(file, "WAVE") ||
      !readTag(file, "fmt ") || !readU32(file, fmtSize) || fmtSize != 16 ||
      !readU16(file, format) || format != 1) {
    return kWavNotPcm;
  }

  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  char chunkId[4];
  // byteRate and blockAlign are read only to reach the fields behind them; their values are not
  // checked.
  if (!readU16(file, channels) || !readU32(file, sampleRate) || !readU32(file, byteRate) ||
      !readU16(file, blockAlign) || !readU16(file, bitsPerSample) ||
      !readBytes(file, chunkId, 4)) {
    return kWavTruncated;
  }
  if (std::memcmp(chunkId, "data", 4) != 0) return kWavOtherChunk;
  if (!readU32(file, dataSize)) return kWavTruncated;
  return kWavOk;
}

bool writeWavHeader(std::FILE *file, uint16_t channels, uint32_t sampleRate,
                    uint16_t bitsPerSample) {
  const uint16_t bytesPerSample = static_cast<uint16_t>(bitsPerSample / 8);
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  putU32(h + 4, 0);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  putU32(h + 16, 16);
  putU16(h + 20, 1);
  putU16(h + 22, channels);
  putU32(h + 24, sampleRate);
  // Bytes per second: 16000 Hz, mono, 16 bits gives 16000 * 1 * 2 = 32000.
  putU32(h + 28, sampleRate * channels * bytesPerSample);
  putU16(h + 32, static_cast<uint16_t>(channels * bytesPerSample));
  putU16(h + 34, bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, 0);
  std::rewind(file);
  return std::fwrite(h, 1, sizeof h, file) == sizeof h;
}

int finaliseWavHeader(std::FILE *file) {
  std::rewind(file);
  char tag[4];
  if (!readBytes(file, tag, 4)) return 1;
  if (std::memcmp(tag, "RIFF", 4) != 0) return 2;
  if (std::fseek(file, 0, SEEK_END) != 0) return 1;
  const long length = std::ftell(file);
  // Below 44 bytes the subtractions that follow would wrap around.
  if (length < 44) return 1;
  const uint32_t size = static_cast<uint32_t>(length);
  // A 1044-byte file gets 1036 at offset 4 and 1000 at offset 40.
  if (!writeU32At(file, 4, size - 8) || !writeU32At(file, 40, size - 44)) return 1;
  std::fflush(file);
  return 0;
}

}  // namespace dm
}  // namespace tev
