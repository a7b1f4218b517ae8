/*
 * Exercises the byte FIFO through its C functions, mostly on a ring of 8 bytes that the fixture
 * creates and frees around each test. Runs of consecutive byte values make lost, repeated or
 * reordered bytes visible. Some tests also look at the raw positions and rooms, so they depend on
 * the struct's fields as well as on the returned statuses. The setup tests build their own FIFOs
 * to choose the storage and capacity.
 */
#include "recognition/fifo/fifo.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

std::vector<uint8_t> bytes(uint8_t first, size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fifo_Create(&f, 8), FIFO_OK); }
  void TearDown() override { fifo_Free(&f); }
  // The rooms never reach 0, because a position that arrives at the end is moved to the start
  // straight away; the bounds hold for a capacity above 0.
  void expectInvariants() {
    EXPECT_EQ(f.free + f.used, f.capacity);
    EXPECT_GE(f.writeRoomToEnd, 1u);
    EXPECT_LE(f.writeRoomToEnd, f.capacity);
    EXPECT_GE(f.readRoomToEnd, 1u);
    EXPECT_LE(f.readRoomToEnd, f.capacity);
  }
  ByteFifo f{};
};

TEST_F(FifoTest, SecondWriteRefusedWithoutOverwrite) {
  auto a = bytes(1, 5), b = bytes(101, 5);
  EXPECT_EQ(fifo_Write(&f, a.data(), 5), FIFO_OK);
  EXPECT_EQ(fifo_Write(&f, b.data(), 5), FIFO_WRITE_NO_ROOM);
  EXPECT_EQ(fifo_GetUsed(&f), 5u);
  EXPECT_EQ(fifo_GetFree(&f), 3u);
  std::vector<uint8_t> out(5);
  EXPECT_EQ(fifo_Read(&f, out.data(), 5), FIFO_OK);
  EXPECT_EQ(out, a);
  expectInvariants();
}

TEST_F(FifoTest, OverwriteKeepsTheNewestBytesOldestFirst) {
  fifo_SetOverwrite(&f, true);
  bool flag = false;
  fifo_GetOverwrite(&f, &flag);
  EXPECT_TRUE(flag);
  auto a = bytes(1, 5), b = bytes(101, 5);
  EXPECT_EQ(fifo_Write(&f, a.data(), 5), FIFO_OK);
  EXPECT_EQ(fifo_Write(&f, b.data(), 5), FIFO_OVERWRITTEN);
  EXPECT_EQ(fifo_GetUsed(&f), 8u);
  expectInvariants();
  std::vector<uint8_t> out(8);
  EXPECT_EQ(fifo_Read(&f, out.data(), 8), FIFO_OK);
  // Ten bytes went into eight places, so 1 and 2 are gone and the read starts at 3.
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 4, 5, 101, 102, 103, 104, 105}));
  EXPECT_EQ(fifo_GetUsed(&f), 0u);
}

TEST_F(FifoTest, RefusalsLeaveEverythingUntouched) {
  auto big = bytes(0, 9);
  const ByteFifo before = f;
  for (bool overwrite : {false, true}) {
    fifo_SetOverwrite(&f, overwrite);
    EXPECT_EQ(fifo_Write(&f, big.data(), 9), FIFO_WRITE_TOO_LARGE);
  }
  fifo_SetOverwrite(&f, false);
  // The 0xAA filler shows that a refused read writes nothing to the destination.
  std::vector<uint8_t> out(9, 0xAA);
  EXPECT_EQ(fifo_Read(&f, out.data(), 9), FIFO_READ_TOO_LARGE);
  EXPECT_EQ(fifo_Read(&f, out.data(), 3), FIFO_READ_NOT_ENOUGH);
  EXPECT_EQ(out, std::vector<uint8_t>(9, 0xAA));
  EXPECT_EQ(f.readPos, before.readPos);
  EXPECT_EQ(f.writePos, before.writePos);
  EXPECT_EQ(f.used, 0u);
  EXPECT_EQ(fifo_Write(&f, big.data(), 0), FIFO_OK);
  EXPECT_EQ(fifo_Read(&f, out.data(), 0), FIFO_OK);
  EXPECT_EQ(f.used, 0u);
}

TEST_F(FifoTest, WriteEndingAtTheEndWrapsThePosition) {
  auto a = bytes(1, 8);
  std::vector<uint8_t> out(8);
  EXPECT_EQ(fifo_Write(&f, a.data(), 6), FIFO_OK);
  EXPECT_EQ(fifo_Read(&f, out.data(), 6), FIFO_OK);
  EXPECT_EQ(fifo_Write(&f, a.data(), 2), FIFO_OK);  // ends exactly at the end
  EXPECT_EQ(f.writePos, f.buffer);
  EXPECT_EQ(f.writeRoomToEnd, 8u);
  uint8_t one = 77;
  EXPECT_EQ(fifo_Write(&f, &one, 1), FIFO_OK);
  EXPECT_EQ(f.buffer[0], 77);
  // The read starts at offset 6 and wraps: two bytes from the end, then the 77 at offset 0.
  EXPECT_EQ(fifo_Read(&f, out.data(), 3), FIFO_OK);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[2], 77);
  expectInvariants();
}

TEST_F(FifoTest, WrapAroundAcrossManyWritesKeepsOrder) {
  uint8_t next = 0, expect = 0;
  for (int round = 0; round < 50; ++round) {
    // Sizes run from 1 to 7, so writes begin at varying offsets and some straddle the end. In all
    // 197 bytes pass, which next and expect count without overflowing.
    const uint32_t n = 1 + round % 7;
    uint8_t in[7] = {}, out[7] = {};
    for (uint32_t i = 0; i < n; ++i) in[i] = next++;
    ASSERT_EQ(fifo_Write(&f, in, n), FIFO_OK);
    ASSERT_EQ(fifo_Read(&f, out, n), FIFO_OK);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], expect++);
    expectInvariants();
  }
}

TEST_F(FifoTest, FullCapacityWriteAndReset) {
  auto a = bytes(1, 8);
  // Both positions are back at the start after this write, so only the counts tell the full ring
  // from an empty one.
  EXPECT_EQ(fifo_Write(&f, a.data(), 8), FIFO_OK);
  EXPECT_EQ(fifo_GetFree(&f), 0u);
  fifo_SetOverwrite(&f, true);
  fifo_Reset(&f);
  bool flag = false;
  fifo_GetOverwrite(&f, &flag);
  EXPECT_TRUE(flag);  // reset keeps the flag
  uint8_t b;
  EXPECT_EQ(fifo_Read(&f, &b, 1), FIFO_READ_NOT_ENOUGH);
  EXPECT_EQ(fifo_Write(&f, a.data(), 8), FIFO_OK);
  expectInvariants();
}

TEST(FifoSetup, CallerStorageAndNullStorage) {
  ByteFifo f{};
  EXPECT_EQ(fifo_Init(&f, 4, nullptr), FIFO_NO_STORAGE);
  EXPECT_EQ(f.buffer, nullptr);
  // The storage is on the stack, so this FIFO must not go to fifo_Free, which would pass it to
  // free().
  uint8_t storage[4];
  ASSERT_EQ(fifo_Init(&f, 4, storage), FIFO_OK);
  EXPECT_EQ(f.buffer, storage);
  bool flag = true;
  fifo_GetOverwrite(&f, &flag);
  EXPECT_FALSE(flag);
  uint8_t in[4] = {9, 8, 7, 6};
  EXPECT_EQ(fifo_Write(&f, in, 4), FIFO_OK);
  EXPECT_EQ(storage[0], 9);
  EXPECT_EQ(storage[3], 6);
}

TEST(FifoSetup, ZeroCapacityRefusesEveryWrite) {
  ByteFifo f{};
  ASSERT_EQ(fifo_Create(&f, 0), FIFO_OK);
  uint8_t b = 1;
  EXPECT_EQ(fifo_Write(&f, &b, 1), FIFO_WRITE_TOO_LARGE);
  fifo_SetOverwrite(&f, true);
  EXPECT_EQ(fifo_Write(&f, &b, 1), FIFO_WRITE_TOO_LARGE);
  fifo_Free(&f);
  EXPECT_EQ(f.buffer, nullptr);
  fifo_Free(&f);  // second free is harmless
}

}  // namespace
