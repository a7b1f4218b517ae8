/*
 * Drives the arena heap through its callbacks and functions while a counting region source books
 * every mapping it grants, giving an account of memory independent of the arena's own statistics.
 * The source's state is one global record, so an arena must be destroyed before resetSource
 * replaces the record; the fixture's teardown keeps that order. One parameterised test runs long
 * random sequences over several sources and compares contents and counters with a shadow model.
 * The remaining tests each pin down a narrower behaviour, such as creation, refusal, region
 * joining, trimming or alignment.
 */
#include "recognition/engine_adaptors/heap_arena.h"
#include "recognition/engine_adaptors/stream_adaptors.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ region sources
//
// The map functions take no context, so the sources keep their state in one
// process-wide record that each test resets.

enum class Source { System, Guarded, Ascending, Descending, Failing };

struct SourceState {
  Source kind = Source::System;
  // Counts attempts, not successes: countingMap raises it and records the size before it looks at
  // the kind, so refused requests are included.
  size_t mapCalls = 0;
  size_t unmapCalls = 0;
  size_t remapCalls = 0;
  std::vector<size_t> mapSizes;
  std::map<uintptr_t, size_t> live;  // what the arena holds from us: base -> size
  // The size in live can shrink through countingRemap and never includes the guard page, so the
  // full length needed by the final munmap is kept here.
  std::map<uintptr_t, size_t> extent;  // guarded source: the whole system mapping
  // Equals the sum of the sizes in live. Tests compare it with the arena's bytesMapped.
  size_t liveBytes = 0;
  // Pool for the ascending and descending sources: one reservation handed
  // out in consecutive slices.
  char *pool = nullptr;
  size_t poolSize = 0;
  // Only grows until resetSource, so a slice that was unmapped is not handed out again. That is
  // why the pool is much larger than what a test holds at one time.
  size_t poolUsed = 0;
};
SourceState g;

constexpr size_t kGuard = 4096;
constexpr size_t kPoolSize = size_t(512) << 20;

// Stands in as the arena's map function. A failure returns before the booking at the end, so live
// and liveBytes describe granted regions only. Both failure answers the arena must understand
// occur here: null from the failing source and MAP_FAILED from the others.
void *countingMap(size_t size) {
  ++g.mapCalls;
  g.mapSizes.push_back(size);
  void *p = nullptr;
  switch (g.kind) {
    case Source::Failing: return nullptr;
    case Source::System:
      p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return MAP_FAILED;
      break;
    case Source::Guarded: {
      // A guard page after every region: no two regions are ever adjacent.
      p = mmap(nullptr, size + kGuard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) return MAP_FAILED;
      // The protected page must start on a page boundary, which holds because the arena asks for
      // regions in multiples of its granularity. A write past the region's end then faults at once
      // instead of damaging another mapping.
      mprotect(static_cast<char *>(p) + size, kGuard, PROT_NONE);
      g.extent[reinterpret_cast<uintptr_t>(p)] = size + kGuard;
      break;
    }
    case Source::Ascending:
    case Source::Descending: {
      if (g.poolUsed + size > g.poolSize) return MAP_FAILED;
      // Ascending slices start where the previous one ended; descending slices end where the
      // previous one began. With two requests of 256 KiB the offsets are 0 and 256 KiB going up,
      // or 256 KiB and 512 KiB below the pool's end going down. So the arena meets a neighbour on
      // either side.
      p = g.kind == Source::Ascending ? g.pool + g.poolUsed : g.pool + g.poolSize - g.poolUsed - size;
      g.poolUsed += size;
      break;
    }
  }
  g.live[reinterpret_cast<uintptr_t>(p)] = size;
  g.liveBytes += size;
  return p;
}

// First collects the mappings that tile the range and releases them only once the total matches
// exactly, so a bad request changes no booking. For example, two adjacent 256 KiB slices may come
// back as one 512 KiB range, but 384 KiB of them is reported as a test failure.
int countingUnmap(void *address, size_t size) {
  ++g.unmapCalls;
  // Regions that the arena joined are released as one; accept any exact
  // union of consecutive mappings we handed out.
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  size_t covered = 0;
  std::vector<uintptr_t> parts;
  while (covered < size) {
    auto it = g.live.find(a + covered);
    if (it == g.live.end()) {
      ADD_FAILURE() << "unmap of a range that was never mapped";
      return -1;
    }
    parts.push_back(it->first);
    covered += it->second;
  }
  if (covered != size) {
    ADD_FAILURE() << "unmap of part of a mapping";
    return -1;
  }
  for (uintptr_t part : parts) {
    const size_t s = g.live[part];
    // Pool slices are only taken off the books here; the reservation itself is released in one
    // piece by resetSource.
    if (g.kind == Source::System) munmap(reinterpret_cast<void *>(part), s);
    if (g.kind == Source::Guarded) {
      munmap(reinterpret_cast<void *>(part), g.extent[part]);
      g.extent.erase(part);
    }
    g.live.erase(part);
    g.liveBytes -= s;
  }
  return 0;
}

// In-place shrink. The pool and guarded sources keep the tail mapped and
// only book it as returned.
int countingRemap(void *address, size_t oldSize, size_t *newSize, unsigned int) {
  ++g.remapCalls;
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  // Growth is refused with 0, the failure answer of a remap function, so an arena on this source
  // can grow only through new mappings.
  if (*newSize > oldSize) return 0;
  // Flags of 0 forbid mremap to move the mapping, which keeps the promise that a region stays at
  // its address.
  if (g.kind == Source::System &&
      mremap(address, oldSize, *newSize, 0) == MAP_FAILED) {
    return 0;
  }
  // Book the shrink against the last mapping(s) of the range.
  size_t drop = oldSize - *newSize;
  while (drop > 0) {
    // The first mapping that starts beyond the range's last byte is found, then one step back
    // gives the last mapping inside it. Cutting 512 KiB made of two 256 KiB slices down to 128 KiB
    // drops 384 KiB: the upper slice goes entirely and is erased, then the next pass takes 128 KiB
    // from the lower one. Without the erase, the loop would find the empty entry again and never
    // end.
    auto it = g.live.upper_bound(a + oldSize - 1);
    if (it == g.live.begin()) return 0;
    --it;
    const size_t take = std::min(drop, it->second);
    it->second -= take;
    g.liveBytes -= take;
    drop -= take;
    if (it->second == 0) g.live.erase(it);
  }
  return 1;
}

// Only the pool is released here; the record of other live mappings is simply dropped. An arena
// that outlived this call would have its later unmaps reported as ranges that were never mapped.
void resetSource(Source kind) {
  if (g.pool != nullptr) munmap(g.pool, g.poolSize);
  g = SourceState{};
  g.kind = kind;
  if (kind == Source::Ascending || kind == Source::Descending) {
    g.poolSize = kPoolSize;
    // MAP_NORESERVE lets the reservation be large without swap space being set aside for all of
    // it. If it fails, pool stays null, which the tests that use a pool assert against before
    // creating an arena.
    void *p = mmap(nullptr, g.poolSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    g.pool = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
  }
}

HeapArenaConfig countingConfig(bool statistics) {
  HeapArenaConfig c{};
  c.pfMap = countingMap;
  c.pfUnmap = countingUnmap;
  c.pfRemap = countingRemap;
  c.bStatistics = statistics;
  return c;
}

int alwaysZero(void *, size_t) { return 0; }
void *alwaysNull(size_t) { return nullptr; }
// All bits set is the value of MAP_FAILED, the other failure answer besides null that a map
// function may give.
void *allOnes(size_t) { return reinterpret_cast<void *>(~uintptr_t(0)); }

// Works only for an arena created with statistics; any other answers 2 and fails the expectation.
HeapArenaStatistics statsOf(HeapArena *arena) {
  HeapArenaStatistics s;
  EXPECT_EQ(heap_GetStatistics(arena, &s), 0);
  return s;
}

// Turns usable bytes into the whole chunk size, which is what the byte statistics count: 8 bytes
// of header are added to what the caller may use.
size_t chunkOf(const void *block) { return heap_UsableSize(block) + 8; }
// Smallest chunk that can hold a request: 8 bytes of header, rounded up to a multiple of 8, and
// never below 32. A request of 100 gives 115 rounded down to 112, one of 1000 gives 1008, and one
// of 1 gives 32.
size_t padded(size_t request) { return std::max<size_t>(32, (request + 15) & ~size_t(7)); }

struct ArenaFixture : ::testing::Test {
  LH_HEAP_INTERFACE ifc{};
  HeapArena *arena = nullptr;
  void TearDown() override {
    // A test that destroyed its arena leaves null here, since heap_DestroyArena clears the handle.
    // Otherwise the arena must go before the reset, while the source still knows its regions.
    if (arena != nullptr) {
      EXPECT_EQ(heap_DestroyArena(&arena), 0);
    }
    resetSource(Source::System);
  }
  // A failed ASSERT returns only from this helper, not from the test that called it.
  void create(const HeapArenaConfig *config) { ASSERT_EQ(heap_CreateArena(config, &ifc, &arena), 0); }
  void createCounting(bool statistics) {
    const HeapArenaConfig config = countingConfig(statistics);
    create(&config);
  }
};

// ------------------------------------------------------------------ randomised

struct Block {
  uint8_t *ptr;
  size_t size;
  // Chunk size as measured when the block was handed out or last resized. Frees are booked with
  // this value rather than a fresh measurement.
  size_t chunk;
  std::vector<uint8_t> shadow;
};

// Fills bytes [from, to) of the block and its shadow with random content.
void fill(Block &b, size_t from, std::mt19937_64 &rng) {
  b.shadow.resize(b.size);
  size_t i = from;
  while (i < b.size) {
    uint64_t word = rng();
    const size_t n = std::min<size_t>(8, b.size - i);
    std::memcpy(&b.shadow[i], &word, n);
    i += n;
  }
  if (b.size > from) std::memcpy(b.ptr + from, b.shadow.data() + from, b.size - from);
}

bool intact(const Block &b) { return std::memcmp(b.ptr, b.shadow.data(), b.size) == 0; }

// Weighted towards the small bins: 70% of sizes are 1 to 240, 23% are 241 to 4095, 6.5% are 4096
// to 69631 and 0.5% are 65536 to 393215. The bounds straddle 240 because larger requests are
// served from the trees.
size_t randomSize(std::mt19937_64 &rng) {
  const unsigned bucket = unsigned(rng() % 1000);
  if (bucket < 700) return 1 + rng() % 240;
  if (bucket < 930) return 241 + rng() % (4096 - 241);
  if (bucket < 995) return 4096 + rng() % (64 * 1024);
  return 64 * 1024 + rng() % (320 * 1024);
}

struct Expected {
  HeapArenaStatistics s{};
  void request(uint64_t &count, uint64_t &mx, uint64_t &mn, uint64_t size) {
    // The minimum starts at 0, so the first request must set both limits whatever its size;
    // otherwise the minimum would stay 0.
    if (count == 0 || size < mn) mn = size;
    if (count == 0 || size > mx) mx = size;
    ++count;
  }
  // Frees lower bytesInUse directly and leave the peak alone, so the order of add and subtraction
  // around a resize decides the expected peak.
  void add(size_t chunk) {
    s.bytesInUse += chunk;
    s.bytesInUsePeak = std::max(s.bytesInUsePeak, s.bytesInUse);
  }
};

void compareStatistics(HeapArena *arena, const Expected &e, bool checkMapped) {
  const HeapArenaStatistics s = statsOf(arena);
  EXPECT_EQ(s.allocCount, e.s.allocCount);
  EXPECT_EQ(s.allocMaxSize, e.s.allocMaxSize);
  EXPECT_EQ(s.allocMinSize, e.s.allocMinSize);
  EXPECT_EQ(s.zallocCount, e.s.zallocCount);
  EXPECT_EQ(s.zallocMaxSize, e.s.zallocMaxSize);
  EXPECT_EQ(s.zallocMinSize, e.s.zallocMinSize);
  EXPECT_EQ(s.resizeCount, e.s.resizeCount);
  EXPECT_EQ(s.resizeMaxSize, e.s.resizeMaxSize);
  EXPECT_EQ(s.resizeMinSize, e.s.resizeMinSize);
  EXPECT_EQ(s.freeCount, e.s.freeCount);
  EXPECT_EQ(s.freeNullCount, e.s.freeNullCount);
  EXPECT_EQ(s.failedCount, e.s.failedCount);
  EXPECT_EQ(s.freeOutsideCount, e.s.freeOutsideCount);
  EXPECT_EQ(s.bytesInUse, e.s.bytesInUse);
  EXPECT_EQ(s.bytesInUsePeak, e.s.bytesInUsePeak);
  // The walk sees the blocks in use plus the arena's own bookkeeping.
  EXPECT_GE(s.bytesAllocatedWalk, s.bytesInUse);
  EXPECT_EQ(s.bytesInUsePeakWalk, s.bytesInUsePeak + (s.bytesAllocatedWalk - s.bytesInUse));
  if (checkMapped) {
    // A caller's block is not part of bytesMapped, so with the failing source both sides are 0.
    EXPECT_EQ(s.bytesMapped, g.liveBytes);
    EXPECT_GE(s.bytesMappedPeak, s.bytesMapped);
    EXPECT_GE(s.regionsMappedPeak, s.regionsMapped);
    // Regions that were joined count once, and failed attempts raise mapCalls, so mapCalls is only
    // an upper bound.
    EXPECT_LE(s.regionsMapped, g.mapCalls);
  }
}

struct RandomCase {
  const char *name;
  Source source;
  size_t fixedBlock;  // 0: no initial block
  int operations;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const RandomCase &c, std::ostream *os) { *os << c.name; }

class ArenaRandomTest : public ArenaFixture, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(ArenaRandomTest, ContentsAndStatisticsFollowTheShadow) {
  const RandomCase &rc = GetParam();
  resetSource(rc.source);
  if (rc.source == Source::Ascending || rc.source == Source::Descending) {
    ASSERT_NE(g.pool, nullptr);
  }
  std::vector<uint64_t> block;
  HeapArenaConfig config = countingConfig(true);
  if (rc.fixedBlock != 0) {
    block.resize(rc.fixedBlock / 8);
    config.pInitialBlock = block.data();
    config.initialBlockSize = rc.fixedBlock;
  }
  create(&config);
  const bool fixed = rc.fixedBlock != 0;

  // The fixed seed repeats the same sequence of random draws on each run, so the operation number
  // in a failure message can be reached again.
  std::mt19937_64 rng(20240611);
  std::vector<Block> live;
  Expected e;
  e.s.bytesInUse = 0;
  const size_t maxLive = 1500;
  int refusals = 0;
  uint64_t outside = 0;

  auto checkNew = [&](void *p, size_t size) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_GE(heap_UsableSize(p), size);
    // The slack must be under 32 bytes, the smallest chunk, because a larger remainder could have
    // been split off. The subtraction is unsigned, so a chunk that is too small wraps to a huge
    // value and fails as well.
    EXPECT_LT(chunkOf(p) - padded(size), 32u);
    if (fixed) {
      auto *c = static_cast<uint8_t *>(p);
      auto *lo = reinterpret_cast<uint8_t *>(block.data());
      EXPECT_TRUE(c >= lo && c + size <= lo + rc.fixedBlock);
    }
  };

  // Of 100 draws, 35 allocate, 15 allocate zeroed, 22 resize, 25 free and 3 go to the refusals. At
  // the limit of live blocks every draw below 97 frees; with none live, draws from 50 upwards fall
  // through to the refusals.
  for (int op = 0; op < rc.operations; ++op) {
    const unsigned kind = unsigned(rng() % 100);
    const bool mustFree = live.size() >= maxLive;
    if (!mustFree && kind < 35) {  // allocate
      const size_t size = randomSize(rng);
      void *p = ifc.pfmalloc(arena, size);
      if (p == nullptr) {
        // Only the caller-supplied block may run out. Any refusal on a source that can map more is
        // an error.
        ASSERT_TRUE(fixed) << "allocation of " << size << " failed at operation " << op;
        ++e.s.failedCount;
        ++refusals;
        continue;
      }
      checkNew(p, size);
      e.request(e.s.allocCount, e.s.allocMaxSize, e.s.allocMinSize, size);
      Block b{static_cast<uint8_t *>(p), size, chunkOf(p), {}};
      e.add(b.chunk);
      fill(b, 0, rng);
      live.push_back(std::move(b));
    } else if (!mustFree && kind < 50) {  // allocate zeroed
      const size_t count = 1 + rng() % 16;
      // Adding 1 keeps the element size above zero, and the product exceeds the drawn size by at
      // most count. A draw of 12 with a count of 5 gives elements of 3 bytes, 15 in all.
      const size_t each = 1 + randomSize(rng) / count;
      void *p = ifc.pfcalloc(arena, count, each);
      if (p == nullptr) {
        ASSERT_TRUE(fixed);
        ++e.s.failedCount;
        ++refusals;
        continue;
      }
      const size_t size = count * each;
      checkNew(p, size);
      e.request(e.s.zallocCount, e.s.zallocMaxSize, e.s.zallocMinSize, size);
      Block b{static_cast<uint8_t *>(p), size, chunkOf(p), std::vector<uint8_t>(size, 0)};
      // The check comes before the random fill, since earlier blocks left random bytes in the
      // freed memory that this one may reuse.
      ASSERT_TRUE(intact(b)) << "zeroed block not zero at operation " << op;
      e.add(b.chunk);
      fill(b, 0, rng);
      live.push_back(std::move(b));
    } else if (!mustFree && kind < 72 && !live.empty()) {  // resize
      Block &b = live[rng() % live.size()];
      ASSERT_TRUE(intact(b)) << "block damaged before resize at operation " << op;
      // One resize in four halves the block, so shrinking is exercised often, also for small
      // blocks; a block of 1 byte stays at 1.
      const size_t size = (rng() % 4 == 0) ? std::max<size_t>(1, b.size / 2) : randomSize(rng);
      void *p = ifc.pfrealloc(arena, b.ptr, size);
      if (p == nullptr) {
        ASSERT_TRUE(fixed);
        ++e.s.failedCount;
        ++refusals;
        ASSERT_TRUE(intact(b)) << "failed resize damaged the block";
        continue;
      }
      checkNew(p, size);
      e.request(e.s.resizeCount, e.s.resizeMaxSize, e.s.resizeMinSize, size);
      const size_t newChunk = chunkOf(p);
      // A moved block is held together with its old copy for a moment, so the new chunk is added
      // first and the peak sees both. In place, the old size goes first. Growing a chunk from 112
      // to 208 adds 320 to the peak's base when moved, but 208 when not.
      if (p != b.ptr) {
        e.add(newChunk);
        e.s.bytesInUse -= b.chunk;
      } else {
        e.s.bytesInUse -= b.chunk;
        e.add(newChunk);
      }
      // Only the common prefix is promised to survive; the bytes past it are then refilled in
      // block and shadow alike.
      const size_t kept = std::min(b.size, size);
      b.ptr = static_cast<uint8_t *>(p);
      ASSERT_EQ(std::memcmp(b.ptr, b.shadow.data(), kept), 0) << "resize lost content at operation " << op;
      b.size = size;
      b.chunk = newChunk;
      fill(b, kept, rng);
    } else if (kind < 97 && !live.empty()) {  // free
      const size_t i = rng() % live.size();
      ASSERT_TRUE(intact(live[i])) << "block damaged before free at operation " << op;
      ifc.pffree(arena, live[i].ptr);
      ++e.s.freeCount;
      e.s.bytesInUse -= live[i].chunk;
      // The last entry fills the gap, which avoids shifting the vector; the order of live carries
      // no meaning.
      live[i] = std::move(live.back());
      live.pop_back();
    } else {  // requests the arena refuses, and frees it ignores
      switch (rng() % 5) {
        case 0:
          EXPECT_EQ(ifc.pfmalloc(arena, 0), nullptr);
          ++e.s.failedCount;
          break;
        case 1:
          EXPECT_EQ(ifc.pfcalloc(arena, SIZE_MAX / 2, 3), nullptr);
          ++e.s.failedCount;
          break;
        case 2:
          // A null free counts as null and as outside but not in freeCount, whereas the foreign
          // pointer in the next case counts in freeCount and as outside.
          ifc.pffree(arena, nullptr);
          ++e.s.freeNullCount;
          ++e.s.freeOutsideCount;
          break;
        case 3:
          ifc.pffree(arena, &outside);
          ++e.s.freeCount;
          ++e.s.freeOutsideCount;
          break;
        default:
          if (!live.empty()) {
            const Block &b = live[rng() % live.size()];
            EXPECT_EQ(ifc.pfrealloc(arena, b.ptr, 0), nullptr);
            ++e.s.failedCount;
            ASSERT_TRUE(intact(b));
          }
      }
    }
    if (op % 4000 == 0) {
      ASSERT_EQ(heap_CheckIntegrity(arena), 0) << "at operation " << op;
    }
    if (op % 25000 == 0) {
      for (const Block &b : live) ASSERT_TRUE(intact(b)) << "block damaged, sweep at operation " << op;
      compareStatistics(arena, e, true);
    }
  }
  for (const Block &b : live) ASSERT_TRUE(intact(b));
  compareStatistics(arena, e, true);
  if (fixed) {
    // Fresh requests average about 4 KB, so roughly 500 live blocks are enough to fill the 2 MiB
    // block, well below the limit of 1500.
    EXPECT_GT(refusals, 0) << "the block never filled up";
    EXPECT_EQ(g.liveBytes, 0u);
  }
  for (const Block &b : live) ifc.pffree(arena, b.ptr);
  EXPECT_EQ(statsOf(arena).bytesInUse, 0u);
  // Everything freed: one trim gives back all but the first region's share.
  size_t released = 0;
  EXPECT_EQ(heap_Trim(arena, 0, &released), 0);
  EXPECT_EQ(statsOf(arena).bytesMapped, g.liveBytes);
  EXPECT_EQ(heap_CheckIntegrity(arena), 0);
  EXPECT_EQ(heap_DestroyArena(&arena), 0);
  EXPECT_EQ(arena, nullptr);
  EXPECT_TRUE(g.live.empty() || rc.source == Source::Failing);
  EXPECT_EQ(g.liveBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ArenaRandomTest,
    ::testing::Values(RandomCase{"system", Source::System, 0, 200000},
                      RandomCase{"guarded", Source::Guarded, 0, 60000},
                      RandomCase{"ascending", Source::Ascending, 0, 60000},
                      RandomCase{"descending", Source::Descending, 0, 60000},
                      RandomCase{"fixedBlock", Source::Failing, size_t(2) << 20, 60000}),
    [](const ::testing::TestParamInfo<RandomCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ creation

// Refusals: 3 for bad arguments, touching neither interface nor handle; 1
// when the arena cannot be made, clearing both.
TEST(ArenaCreateTest, RefusalsAndWhatTheyLeaveInThePlaces) {
  static uint64_t block[1024];
  static uint64_t small[1384 / 8];
  struct Case {
    const char *name;
    bool nullInterface, nullPlace;
    void *initial;
    uint64_t size;
    HeapMapFunction map;
    HeapUnmapFunction unmap;
    int expected;
  };
  const Case cases[] = {
      {"null interface", true, false, nullptr, 0, nullptr, nullptr, 3},
      {"null handle place", false, true, nullptr, 0, nullptr, nullptr, 3},
      {"block without size", false, false, block, 0, nullptr, nullptr, 3},
      {"size without block", false, false, nullptr, sizeof block, nullptr, nullptr, 3},
      {"map without unmap", false, false, nullptr, 0, alwaysNull, nullptr, 3},
      {"unmap without map", false, false, nullptr, 0, nullptr, alwaysZero, 3},
      {"map answers null", false, false, nullptr, 0, alwaysNull, alwaysZero, 1},
      {"map answers all ones", false, false, nullptr, 0, allOnes, alwaysZero, 1},
      {"block of state plus reserve only", false, false, small, sizeof small, alwaysNull, alwaysZero, 1},
      {"absurd block size", false, false, small, ~uint64_t(0) - 100, alwaysNull, alwaysZero, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HeapArenaConfig config{};
    config.pInitialBlock = c.initial;
    config.initialBlockSize = c.size;
    config.pfMap = c.map;
    config.pfUnmap = c.unmap;
    LH_HEAP_INTERFACE ifc;
    // The filler shows whether a refusal wrote to the interface: an answer of 3 must leave every
    // byte as it was, an answer of 1 must leave zeros.
    std::memset(&ifc, 0xAB, sizeof ifc);
    HeapArena *sentinel = reinterpret_cast<HeapArena *>(0x5678);
    HeapArena *arena = sentinel;
    EXPECT_EQ(heap_CreateArena(&config, c.nullInterface ? nullptr : &ifc, c.nullPlace ? nullptr : &arena),
              c.expected);
    LH_HEAP_INTERFACE expectedIfc;
    std::memset(&expectedIfc, c.expected == 3 ? 0xAB : 0, sizeof expectedIfc);
    EXPECT_EQ(std::memcmp(&ifc, &expectedIfc, sizeof ifc), 0);
    EXPECT_EQ(arena, c.expected == 3 ? sentinel : nullptr);
  }
}

using ArenaTest = ArenaFixture;

TEST_F(ArenaTest, NullConfigurationUsesSystemMapsWithoutStatistics) {
  create(nullptr);
  void *p = ifc.pfmalloc(arena, 3 << 20);  // beyond the first region
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5A, 3 << 20);
  EXPECT_GE(heap_Footprint(arena), size_t(3) << 20);
  HeapArenaStatistics s;
  // Filled with ones first, so the comparison with zeros proves that the record is cleared even
  // though the call answers 2.
  std::memset(&s, 0xFF, sizeof s);
  EXPECT_EQ(heap_GetStatistics(arena, &s), 2);
  const HeapArenaStatistics zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
  ifc.pffree(arena, p);
}

TEST_F(ArenaTest, FirstRegionIsOneGranuleAndLargeRequestsGrowByRoundedRegions) {
  // The guard pages keep the second region from being joined to the first, so the region counts
  // below are exact.
  resetSource(Source::Guarded);
  createCounting(true);
  ASSERT_EQ(g.mapSizes.size(), 1u);
  EXPECT_EQ(g.mapSizes[0], size_t(256) << 10);
  EXPECT_EQ(statsOf(arena).regionsMapped, 1u);
  EXPECT_EQ(statsOf(arena).bytesMapped, size_t(256) << 10);
  void *p = ifc.pfmalloc(arena, 1 << 20);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(g.mapSizes.size(), 2u);
  EXPECT_EQ(g.mapSizes[1], size_t(1280) << 10);  // 1 MiB plus overhead, rounded to 256 KiB
  const HeapArenaStatistics s = statsOf(arena);
  EXPECT_EQ(s.regionsMapped, 2u);
  EXPECT_EQ(s.regionsMappedPeak, 2u);
  EXPECT_EQ(s.bytesMapped, size_t(1536) << 10);
  EXPECT_EQ(s.bytesMappedPeak, size_t(1536) << 10);
  ifc.pffree(arena, p);
}

TEST_F(ArenaTest, RefusedRequests) {
  createCounting(true);
  void *keep = ifc.pfmalloc(arena, 100);
  ASSERT_NE(keep, nullptr);
  std::memset(keep, 0x33, 100);
  EXPECT_EQ(ifc.pfmalloc(arena, 0), nullptr);
  EXPECT_EQ(ifc.pfrealloc(arena, keep, 0), nullptr);
  EXPECT_EQ(ifc.pfcalloc(arena, 0, 8), nullptr);
  EXPECT_EQ(ifc.pfcalloc(arena, 8, 0), nullptr);
  EXPECT_EQ(ifc.pfcalloc(arena, SIZE_MAX / 4 + 1, 4), nullptr);  // count times size overflows
  EXPECT_EQ(ifc.pfmalloc(arena, SIZE_MAX - 16), nullptr);
  EXPECT_EQ(ifc.pfrealloc(arena, keep, SIZE_MAX - 16), nullptr);
  EXPECT_EQ(ifc.pfmalloc(nullptr, 10), nullptr);
  EXPECT_EQ(ifc.pfcalloc(nullptr, 1, 10), nullptr);
  EXPECT_EQ(ifc.pfrealloc(nullptr, keep, 10), nullptr);
  ifc.pffree(nullptr, keep);  // nothing happens
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t *>(keep)[i], 0x33);
  const HeapArenaStatistics s = statsOf(arena);
  // The three calls with a null arena have no statistics to count in, which leaves seven refusals.
  EXPECT_EQ(s.failedCount, 7u);
  EXPECT_EQ(s.allocCount, 1u);
  EXPECT_EQ(s.freeCount, 0u);
  void *grown = ifc.pfrealloc(arena, nullptr, 50);  // a null block makes it an allocation
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(statsOf(arena).resizeCount, 1u);
  ifc.pffree(arena, grown);
  ifc.pffree(arena, keep);
}

TEST_F(ArenaTest, ForeignAndNullFreesChangeNothing) {
  createCounting(true);
  void *a = ifc.pfmalloc(arena, 64);
  ASSERT_NE(a, nullptr);
  HeapArenaStatistics before = statsOf(arena);
  uint64_t foreign[8] = {};
  // A pointer into the middle of the array has two zero words in front of it. A write to a
  // supposed header there would show in the check of the array below.
  ifc.pffree(arena, &foreign[2]);
  HeapArenaStatistics s = statsOf(arena);
  EXPECT_EQ(s.freeCount, before.freeCount + 1);
  EXPECT_EQ(s.freeOutsideCount, before.freeOutsideCount + 1);
  EXPECT_EQ(s.freeNullCount, before.freeNullCount);
  EXPECT_EQ(s.bytesInUse, before.bytesInUse);
  EXPECT_EQ(s.bytesAllocatedWalk, before.bytesAllocatedWalk);
  ifc.pffree(arena, nullptr);
  s = statsOf(arena);
  EXPECT_EQ(s.freeNullCount, before.freeNullCount + 1);
  EXPECT_EQ(s.freeOutsideCount, before.freeOutsideCount + 2);
  EXPECT_EQ(s.freeCount, before.freeCount + 1);
  EXPECT_EQ(s.bytesAllocatedWalk, before.bytesAllocatedWalk);
  for (uint64_t w : foreign) EXPECT_EQ(w, 0u);
  ifc.pffree(arena, a);
  ifc.pffree(arena, a);  // a second free of the same block is ignored
  EXPECT_EQ(statsOf(arena).bytesInUse, 0u);
}

TEST_F(ArenaTest, FixedBlockWithFailingMapFillsUpAndReleasesNothing) {
  std::vector<uint64_t> block(64 * 1024 / 8);
  HeapArenaConfig config{};
  config.pInitialBlock = block.data();
  config.initialBlockSize = 64 * 1024;
  config.pfMap = countingMap;
  config.pfUnmap = countingUnmap;
  config.bStatistics = true;
  resetSource(Source::Failing);
  create(&config);
  std::vector<void *> got;
  for (;;) {
    void *p = ifc.pfmalloc(arena, 1000);
    if (p == nullptr) break;
    auto *c = static_cast<char *>(p);
    auto *lo = reinterpret_cast<char *>(block.data());
    ASSERT_TRUE(c >= lo && c + 1000 <= lo + 64 * 1024);
    // Each block is filled with its own index, so the later look at its last byte reveals a
    // neighbour that overlaps it.
    std::memset(p, int(got.size()), 1000);
    got.push_back(p);
    ASSERT_LT(got.size(), 100u);
  }
  // Each request takes a chunk of at least 1008 bytes, so 60 of them use 60480 of the 65536 bytes
  // and leave 5056 for everything else.
  EXPECT_GE(got.size(), 60u);  // the block minus bookkeeping
  EXPECT_EQ(g.liveBytes, 0u);  // every map attempt failed
  EXPECT_EQ(statsOf(arena).failedCount, 1u);
  EXPECT_EQ(ifc.pfmalloc(arena, 1000), nullptr);
  ifc.pffree(arena, got[3]);
  void *again = ifc.pfmalloc(arena, 1000);
  // The same request was refused just before, so the hole left by got[3] is the only place that
  // can serve it.
  EXPECT_EQ(again, got[3]);  // freed space is reused
  for (size_t i = 0; i < got.size(); ++i) {
    if (i != 3) {
      ASSERT_EQ(static_cast<uint8_t *>(got[i])[999], uint8_t(i));
    }
  }
  size_t released = 1;
  EXPECT_EQ(heap_Trim(arena, 0, &released), 0);
  EXPECT_EQ(released, 0u);
  // Destroyed here and not in TearDown, because the vector that holds the arena's memory is gone
  // once the test body returns.
  EXPECT_EQ(heap_DestroyArena(&arena), 0);
  EXPECT_EQ(g.unmapCalls, 0u);
}

TEST_F(ArenaTest, HelperHeapTypeOneConfiguration) {
  // An arena over the caller's block whose map always answers null and
  // whose unmap always answers 0, as the recogniser helper sets it up.
  std::vector<uint64_t> block(256 * 1024 / 8);
  HeapArenaConfig config{block.data(), 256 * 1024, alwaysNull, alwaysZero, nullptr, true};
  create(&config);
  size_t total = 0;
  while (void *p = ifc.pfmalloc(arena, 4000)) {
    total += 4000;
    std::memset(p, 1, 4000);
  }
  // A chunk for 4000 bytes takes at least 4008, so at most 65 fit, 260000 bytes in all; the lower
  // bound demands at least 51.
  EXPECT_GT(total, 200000u);
  EXPECT_LT(total, 256u * 1024);
  EXPECT_EQ(statsOf(arena).regionsMapped, 0u);  // the caller's block is not mapped from the system
  EXPECT_EQ(statsOf(arena).bytesMapped, 0u);
  EXPECT_EQ(heap_Footprint(arena), 256u * 1024);
  EXPECT_EQ(heap_DestroyArena(&arena), 0);  // before the block goes
}

TEST_F(ArenaTest, DestroyReleasesEveryRegionAndClearsTheHandle) {
  resetSource(Source::Guarded);
  createCounting(true);
  // The first region of 256 KiB cannot hold even one of these, and the guard pages prevent
  // extension, so each block needs a region of its own.
  for (int i = 0; i < 6; ++i) ASSERT_NE(ifc.pfmalloc(arena, 300 * 1024), nullptr);
  EXPECT_EQ(statsOf(arena).regionsMapped, g.mapCalls);
  EXPECT_GE(g.mapCalls, 6u);
  EXPECT_EQ(heap_DestroyArena(&arena), 0);
  EXPECT_EQ(arena, nullptr);
  EXPECT_TRUE(g.live.empty());
  EXPECT_EQ(g.unmapCalls, g.mapCalls);
  EXPECT_EQ(heap_DestroyArena(&arena), 3);
  EXPECT_EQ(heap_DestroyArena(nullptr), 3);
}

TEST_F(ArenaTest, DestroyNeverReleasesTheCallersBlockButReleasesItsOwnRegions) {
  resetSource(Source::Guarded);
  std::vector<uint64_t> block(8 * 1024);
  HeapArenaConfig config = countingConfig(true);
  config.pInitialBlock = block.data();
  config.initialBlockSize = block.size() * 8;
  create(&config);
  // The block is 64 KiB, so at most one of the four requests fits in it and the rest force
  // mappings.
  for (int i = 0; i < 4; ++i) ASSERT_NE(ifc.pfmalloc(arena, 50 * 1024), nullptr);
  EXPECT_GE(g.mapCalls, 1u);
  EXPECT_EQ(heap_DestroyArena(&arena), 0);
  EXPECT_TRUE(g.live.empty());
  EXPECT_EQ(g.unmapCalls, g.mapCalls);
}

TEST_F(ArenaTest, ExtendedAndJoinedRegionsStayOneRegion) {
  for (Source source : {Source::Ascending, Source::Descending}) {
    SCOPED_TRACE(source == Source::Ascending ? "ascending" : "descending");
    resetSource(source);
    ASSERT_NE(g.pool, nullptr);
    HeapArenaConfig config = countingConfig(true);
    ASSERT_EQ(heap_CreateArena(&config, &ifc, &arena), 0);
    std::vector<void *> blocks;
    for (int i = 0; i < 8; ++i) {
      void *p = ifc.pfmalloc(arena, 200 * 1024);
      ASSERT_NE(p, nullptr);
      std::memset(p, i, 200 * 1024);
      blocks.push_back(p);
    }
    EXPECT_GT(g.mapCalls, 1u);
    EXPECT_EQ(statsOf(arena).regionsMapped, 1u);
    EXPECT_EQ(statsOf(arena).bytesMapped, g.liveBytes);
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t *>(blocks[i])[200 * 1024 - 1], uint8_t(i));
    }
    EXPECT_EQ(heap_CheckIntegrity(arena), 0);
    for (void *p : blocks) ifc.pffree(arena, p);
    EXPECT_EQ(heap_CheckIntegrity(arena), 0);
    // Must happen inside the loop, since the next resetSource unmaps the pool in which this arena
    // lives.
    EXPECT_EQ(heap_DestroyArena(&arena), 0);
    EXPECT_TRUE(g.live.empty());
  }
}

// ------------------------------------------------------------------ trimming

TEST_F(ArenaTest, TrimReturnsWholeFreeRegionsAndTheTopsTail) {
  resetSource(Source::Guarded);
  createCounting(true);
  std::vector<void *> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(ifc.pfmalloc(arena, 400 * 1024));
  const size_t grown = heap_Footprint(arena);
  size_t released = 0;
  // With all blocks in use this trim has to release nothing: the comparison with grown after the
  // frees would fail otherwise.
  EXPECT_EQ(heap_Trim(arena, 0, &released), 0);
  EXPECT_EQ(heap_Footprint(arena), grown - released);
  for (void *p : blocks) ifc.pffree(arena, p);
  EXPECT_EQ(heap_Footprint(arena), grown);  // freeing alone keeps the memory
  EXPECT_EQ(heap_Trim(arena, 0, &released), 0);
  EXPECT_GT(released, size_t(1) << 20);
  EXPECT_EQ(heap_CheckIntegrity(arena), 0);
  EXPECT_EQ(heap_Footprint(arena), grown - released);
  EXPECT_EQ(statsOf(arena).bytesMapped, g.liveBytes);
  EXPECT_EQ(statsOf(arena).regionsMapped, g.live.size());
  EXPECT_LE(heap_Footprint(arena), size_t(512) << 10);  // the first region and the shrunk top region
  EXPECT_GE(heap_MaxFootprint(arena), grown);
  void *p = ifc.pfmalloc(arena, 100000);  // still serves
  ASSERT_NE(p, nullptr);
  std::memset(p, 1, 100000);
  EXPECT_EQ(heap_Trim(nullptr, 0, &released), 3);
  EXPECT_EQ(heap_Trim(arena, 0, nullptr), 3);
}

TEST_F(ArenaTest, TrimShrinksTheTopRegionInPlaceKeepingTheReserve) {
  resetSource(Source::Guarded);
  createCounting(false);
  void *p = ifc.pfmalloc(arena, 2 << 20);
  ASSERT_NE(p, nullptr);
  void *small = ifc.pfmalloc(arena, 100);
  // Stays allocated across the trim to show that shrinking a region leaves other blocks' contents
  // alone.
  ASSERT_NE(small, nullptr);
  std::memset(small, 7, 100);
  ifc.pffree(arena, p);
  const size_t before = heap_Footprint(arena);
  size_t released = 0;
  EXPECT_EQ(heap_Trim(arena, 512 * 1024, &released), 0);
  EXPECT_GE(released, size_t(1) << 20);
  EXPECT_EQ(g.remapCalls, 1u);
  EXPECT_EQ(heap_CheckIntegrity(arena), 0);
  EXPECT_EQ(heap_Footprint(arena), before - released);
  EXPECT_EQ(g.liveBytes, before - released);
  // The reserve stays: a request that fits it needs no new region.
  const size_t maps = g.mapCalls;
  // 500 KiB plus the header fits in the 512 KiB reserve, so neither the map count nor the
  // footprint may change.
  void *q = ifc.pfmalloc(arena, 500 * 1024);
  ASSERT_NE(q, nullptr);
  std::memset(q, 1, 500 * 1024);
  EXPECT_EQ(g.mapCalls, maps);
  EXPECT_EQ(heap_Footprint(arena), before - released);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<uint8_t *>(small)[i], 7);
  ifc.pffree(arena, q);
  ifc.pffree(arena, small);
}

TEST_F(ArenaTest, LoweredTrimThresholdTrimsOnFree) {
  resetSource(Source::Guarded);
  createCounting(false);
  ASSERT_EQ(heap_SetParameter(arena, HEAP_PARAM_TRIM_THRESHOLD, 64 * 1024), 0);
  void *p = ifc.pfmalloc(arena, 2 << 20);
  ASSERT_NE(p, nullptr);
  const size_t grown = heap_Footprint(arena);
  // No heap_Trim is called: the freed 2 MiB lifts the top above the 64 KiB threshold, and the free
  // itself gives memory back.
  ifc.pffree(arena, p);
  EXPECT_LT(heap_Footprint(arena), grown);
}

// ----------------------------------------------------------- other operations

TEST_F(ArenaTest, AlignedAndIndependentAllocation) {
  createCounting(true);
  for (size_t alignment : {size_t(8), size_t(16), size_t(64), size_t(100), size_t(4096), size_t(65536)}) {
    SCOPED_TRACE(alignment);
    void *p = heap_Memalign(arena, alignment, 1000);
    ASSERT_NE(p, nullptr);
    size_t expect = alignment;
    // An alignment that is not a power of two is rounded up to the next one, here from 100 to 128.
    if (alignment == 100) expect = 128;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % expect, 0u);
    EXPECT_GE(heap_UsableSize(p), 1000u);
    std::memset(p, 0x11, 1000);
    ifc.pffree(arena, p);
  }
  EXPECT_EQ(statsOf(arena).bytesInUse, 0u);

  void **zeroed = heap_IndependentCalloc(arena, 5, 40, nullptr);
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 5; ++i) {
    ASSERT_GE(heap_UsableSize(zeroed[i]), 40u);
    for (int b = 0; b < 40; ++b) ASSERT_EQ(static_cast<uint8_t *>(zeroed[i])[b], 0);
    std::memset(zeroed[i], i + 1, 40);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<uint8_t *>(zeroed[i])[39], i + 1);
  const size_t sizes[3] = {10, 300, 5000};
  void *into[3] = {};
  ASSERT_EQ(heap_IndependentComalloc(arena, 3, sizes, into), into);
  for (int i = 0; i < 3; ++i) {
    ASSERT_GE(heap_UsableSize(into[i]), sizes[i]);
    std::memset(into[i], 0x22, sizes[i]);
  }
  for (int i = 0; i < 5; ++i) ifc.pffree(arena, zeroed[i]);
  // The array came from the arena because no place was passed, so it is freed as a block of its
  // own. The array into belongs to the test and only its elements are freed.
  ifc.pffree(arena, zeroed);
  for (void *p : into) ifc.pffree(arena, p);
  EXPECT_EQ(statsOf(arena).bytesInUse, 0u);
  EXPECT_EQ(heap_CheckIntegrity(arena), 0);
  EXPECT_EQ(heap_IndependentCalloc(arena, SIZE_MAX / 4, 64, nullptr), nullptr);
  EXPECT_EQ(heap_CheckIntegrity(nullptr), 3);
  EXPECT_EQ(heap_UsableSize(nullptr), 0u);
}

TEST_F(ArenaTest, SummaryAndParameters) {
  createCounting(true);
  void *a = ifc.pfmalloc(arena, 1000);
  void *b = ifc.pfmalloc(arena, 3000);
  ifc.pffree(arena, a);
  HeapArenaInfo info{};
  ASSERT_EQ(heap_GetInfo(arena, &info), 0);
  EXPECT_EQ(info.arena, heap_Footprint(arena));
  EXPECT_EQ(info.uordblks, statsOf(arena).bytesAllocatedWalk);
  EXPECT_GE(info.ordblks, 2u);  // the freed block and top
  EXPECT_GE(info.fordblks, chunkOf(a));
  EXPECT_LE(info.uordblks + info.fordblks, info.arena);
  EXPECT_EQ(info.hblks, 0u);
  EXPECT_EQ(heap_GetInfo(nullptr, &info), 3);
  // 3000 is not a power of two; 2048 is one but lies below the minimum of 4096.
  EXPECT_EQ(heap_SetParameter(arena, HEAP_PARAM_GRANULARITY, 3000), 3);
  EXPECT_EQ(heap_SetParameter(arena, HEAP_PARAM_GRANULARITY, 2048), 3);
  EXPECT_EQ(heap_SetParameter(arena, HEAP_PARAM_GRANULARITY, 1 << 20), 0);
  EXPECT_EQ(heap_SetParameter(arena, HEAP_PARAM_MMAP_THRESHOLD, 4096), 0);
  EXPECT_EQ(heap_SetParameter(arena, 7, 1), 3);
  EXPECT_EQ(heap_SetParameter(nullptr, HEAP_PARAM_GRANULARITY, 8192), 3);
  const size_t maps = g.mapCalls;
  // More than the first region of 256 KiB can hold, so exactly one mapping follows, rounded up
  // from 300 KiB to the new unit of 1 MiB.
  ASSERT_NE(ifc.pfmalloc(arena, 300 * 1024), nullptr);
  EXPECT_EQ(g.mapCalls, maps + 1);
  EXPECT_EQ(g.mapSizes.back(), size_t(1) << 20);  // the new granularity
  HeapArenaStatistics s;
  EXPECT_EQ(heap_GetStatistics(nullptr, &s), 3);
  EXPECT_EQ(heap_GetStatistics(arena, nullptr), 3);
  ifc.pffree(arena, b);
}

TEST_F(ArenaTest, StreamRecordsComeFromTheArena) {
  createCounting(true);
  const char data[] = "model image";
  LH_ISTREAM_INTERFACE in{};
  void *inst = nullptr;
  ASSERT_EQ(stream_OpenChunkedInput(&ifc, arena, data, sizeof data, &in, &inst), 0);
  EXPECT_EQ(statsOf(arena).allocCount, 1u);
  char buf[sizeof data];
  EXPECT_EQ(in.pfread(buf, 1, sizeof buf, inst), sizeof data);
  EXPECT_STREQ(buf, data);
  // Finishing the stream frees its record through the same interface that allocated it, so the
  // arena's counters return to balance without a further call.
  EXPECT_EQ(in.pffinished(inst), 0);
  EXPECT_EQ(statsOf(arena).freeCount, 1u);
  EXPECT_EQ(statsOf(arena).bytesInUse, 0u);
}

}  // namespace
