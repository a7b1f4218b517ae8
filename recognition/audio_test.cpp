/*
 * Checks reading, writing and finalising of WAV headers on temporary files. The helpers build
 * headers byte by byte, so the reader is tested against bytes that the writer under test did not
 * produce. Cases then cut or alter such a header and compare the status code and the outputs
 * filled so far. The writer's test goes the other way: it checks fixed offsets in the finished
 * file and then reads the header back.
 */
#include "recognition/audio.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>


namespace tev {
namespace dm {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as RIFF files store numbers: 22050 is 0x5622 and becomes 0x22, 0x56.
void put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters without the terminating zero, so a shorter string must not be
// passed.
void tag(Bytes &b, const char *t) { b.insert(b.end(), t, t + 4); }

// A PCM header with the given format chunk size and whatever follows it.
Bytes header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t fmtSize = 16,
             uint16_t format = 1) {
  Bytes b;
  tag(b, "RIFF");
  put32(b, 36);
  tag(b, "WAVE");
  tag(b, "fmt ");
  put32(b, fmtSize);
  put16(b, format);
  put16(b, channels);
  put32(b, rate);
  // Bytes per second: 22050 Hz, one channel and 16 bits give 44100.
  put32(b, rate * channels * bits / 8);
  put16(b, static_cast<uint16_t>(channels * bits / 8));
  put16(b, bits);
  return b;
}

class TempFile {
 public:
  // The position is left behind the written bytes, so the function under test has to go back to
  // the start by itself.
  explicit TempFile(const Bytes &content) {
    file_ = std::tmpfile();
    if (!content.empty()) std::fwrite(content.data(), 1, content.size(), file_);
  }
  // A file from tmpfile is removed when it is closed, so the tests leave nothing on disk.
  ~TempFile() { std::fclose(file_); }
  std::FILE *get() { return file_; }
  Bytes content() {
    // Brings buffered writes into the file before its size is taken from the end position.
    std::fflush(file_);
    std::fseek(file_, 0, SEEK_END);
    Bytes b(static_cast<std::size_t>(std::ftell(file_)));
    std::rewind(file_);
    EXPECT_EQ(b.size(), std::fread(b.data(), 1, b.size(), file_));
    return b;
  }

 private:
  std::FILE *file_;
};

uint32_t at32(const Bytes &b, std::size_t offset) {
  // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
  // not fit after moving 24 bits.
  return b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) |
         (static_cast<uint32_t>(b[offset + 3]) << 24);
}

struct HeaderCase {
  const char *name;
  Bytes content;
  int status;
};

TEST(ReadWavHeader, StatusCodes) {
  Bytes valid = header(1, 8000, 8);
  tag(valid, "data");
  put32(valid, 4);
  valid.insert(valid.end(), {1, 2, 3, 4});

  Bytes fmt18 = header(1, 22050, 16, 18);
  Bytes list = header(1, 22050, 16);
  tag(list, "LIST");
  put32(list, 4);
  Bytes cutAfterBits = header(1, 22050, 16);
  Bytes cutInRate = header(1, 22050, 16);
  // The rate occupies bytes 24 to 27, so 26 bytes keep only half of it.
  cutInRate.resize(26);
  Bytes cutInDataSize = header(1, 22050, 16);
  tag(cutInDataSize, "data");
  cutInDataSize.push_back(0);
  Bytes notWave = header(1, 22050, 16);
  std::memcpy(notWave.data() + 8, "AVI ", 4);
  Bytes floatFormat = header(1, 22050, 32, 16, 3);
  tag(floatFormat, "data");
  put32(floatFormat, 0);

  const std::vector<HeaderCase> cases = {
      {"8-bit mono 8000 Hz", valid, 0},       {"format chunk of 18 bytes", fmt18, 4},
      {"LIST before data", list, 2},          {"cut after bits per sample", cutAfterBits, 1},
      {"cut inside the rate", cutInRate, 1},  {"cut inside the data size", cutInDataSize, 1},
      {"not WAVE", notWave, 4},               {"not PCM", floatFormat, 4},
      {"empty file", {}, 4},
  };
  for (const HeaderCase &c : cases) {
    TempFile file(c.content);
    // Preset to 9 so that a zero found afterwards must have been written by the reader.
    uint16_t format = 9, channels = 9, bits = 9;
    uint32_t rate = 9, size = 9;
    EXPECT_EQ(c.status, readWavHeader(file.get(), format, channels, rate, bits, size)) << c.name;
    // The format field ends at byte 22; of the cases with status 4 only the empty file is shorter
    // than that.
    if (c.status == 4 && c.content.size() < 22) {
      EXPECT_EQ(0, format) << c.name;
    }
    if (c.status != 0) {
      EXPECT_EQ(0u, size) << c.name;
    }
  }
}

TEST(ReadWavHeader, ReportsValuesAndLeavesFileAtFirstSample) {
  Bytes valid = header(1, 8000, 8);
  tag(valid, "data");
  put32(valid, 4);
  valid.insert(valid.end(), {7, 2, 3, 4});
  TempFile file(valid);
  uint16_t format, channels, bits;
  uint32_t rate, size;
  ASSERT_EQ(0, readWavHeader(file.get(), format, channels, rate, bits, size));
  EXPECT_EQ(1, format);
  EXPECT_EQ(1, channels);
  EXPECT_EQ(8000u, rate);
  EXPECT_EQ(8, bits);
  EXPECT_EQ(4u, size);
  // The next byte is the first sample, 7, so playback can go on reading from the same handle.
  EXPECT_EQ(7, std::fgetc(file.get()));
}

TEST(ReadWavHeader, FillsOutputsAsFarAsReadingGot) {
  Bytes list = header(2, 44100, 16);
  // No size follows the tag, so status 2 is decided by the tag alone, after the format fields have
  // been filled.
  tag(list, "LIST");
  TempFile file(list);
  uint16_t format, channels, bits;
  uint32_t rate, size;
  ASSERT_EQ(2, readWavHeader(file.get(), format, channels, rate, bits, size));
  EXPECT_EQ(1, format);
  EXPECT_EQ(2, channels);
  EXPECT_EQ(44100u, rate);
  EXPECT_EQ(16, bits);
  EXPECT_EQ(0u, size);
}

TEST(WriteWavHeader, WritesAndFinalisesSizes) {
  TempFile file({});
  ASSERT_TRUE(writeWavHeader(file.get(), 1, 22050, 16));
  const Bytes samples(1000, 0x11);
  std::fwrite(samples.data(), 1, samples.size(), file.get());
  ASSERT_EQ(0, finaliseWavHeader(file.get()));
  const Bytes b = file.content();
  ASSERT_EQ(1044u, b.size());
  EXPECT_EQ(0, std::memcmp(b.data(), "RIFF", 4));
  // The size at offset 4 leaves out the first 8 bytes of the file: 44 of header plus 1000 of
  // samples, less 8, is 1036.
  EXPECT_EQ(1036u, at32(b, 4));
  EXPECT_EQ(44100u, at32(b, 28));
  EXPECT_EQ(2, b[32] | (b[33] << 8));
  EXPECT_EQ(1000u, at32(b, 40));

  uint16_t format, channels, bits;
  uint32_t rate, size;
  ASSERT_EQ(0, readWavHeader(file.get(), format, channels, rate, bits, size));
  EXPECT_EQ(22050u, rate);
  EXPECT_EQ(1000u, size);
}

TEST(FinaliseWavHeader, RefusesFileWithoutRiffAndLeavesItAlone) {
  // At 60 bytes the file is longer than a 44-byte header, so the missing tag causes the refusal
  // and not the length; the empty file below gives 1 instead.
  const Bytes other(60, 'x');
  TempFile file(other);
  EXPECT_EQ(2, finaliseWavHeader(file.get()));
  EXPECT_EQ(other, file.content());
  TempFile empty({});
  EXPECT_EQ(1, finaliseWavHeader(empty.get()));
}

}  // namespace
}  // namespace dm
}  // namespace tev
