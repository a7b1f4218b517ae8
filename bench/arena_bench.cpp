// Engine heap arena against the system allocator on one replayed mix of
// allocate, allocate zeroed, resize and free over mixed sizes.
#include "recognition/engine_adaptors/heap_arena.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Builds a repeatable list of heap operations, then replays it in a timed loop against malloc or
// the arena. makeMix writes the steps, mix keeps one finished list for each size range, and replay
// runs a list on the heap wrapper that a BM function passes in. Both wrappers have the same four
// methods, so one loop serves both.
enum class Op { Alloc, Zalloc, Resize, Free };

// slot indexes replay's table of live pointers; size is 0 for Free, which has no use for it.
struct Step {
  Op op;
  size_t slot;
  size_t size;
};

// Fixed-seed operation sequence over at most `slots` live blocks. Sizes:
// mostly small (up to 240 bytes), some up to 4 KiB, a few up to 64 KiB.
std::vector<Step> makeMix(size_t count, size_t slots, bool smallOnly) {
  std::mt19937_64 rng(7);
  std::vector<bool> used(slots, false);
  std::vector<Step> steps;
  steps.reserve(count);
  // Takes two numbers from rng whichever branch returns, so the mixed and small lists share their
  // operations and slots and differ only in sizes. The ranges are 1 to 240, 241 to 4095 and 4096
  // to 65535 bytes.
  auto size = [&]() -> size_t {
    const unsigned b = unsigned(rng() % 100);
    if (smallOnly || b < 75) return 1 + rng() % 240;
    if (b < 97) return 241 + rng() % 3855;
    return 4096 + rng() % 61440;
  };
  for (size_t i = 0; i < count; ++i) {
    const size_t slot = rng() % slots;
    const unsigned k = unsigned(rng() % 100);
    // An empty slot can only be filled, and only a live one is resized or freed.
    if (!used[slot]) {
      steps.push_back({k < 75 ? Op::Alloc : Op::Zalloc, slot, size()});
      used[slot] = true;
    } else if (k < 30) {
      steps.push_back({Op::Resize, slot, size()});
    } else {
      steps.push_back({Op::Free, slot, 0});
      used[slot] = false;
    }
  }
  // Frees what is still live, so that the list can be replayed from its start with empty slots.
  // This adds at most 2000 steps to the 200000.
  for (size_t slot = 0; slot < slots; ++slot) {
    if (used[slot]) steps.push_back({Op::Free, slot, 0});
  }
  return steps;
}

constexpr size_t kSteps = 200000;
constexpr size_t kSlots = 2000;

const std::vector<Step> &mix(bool smallOnly) {
  static const std::vector<Step> mixed = makeMix(kSteps, kSlots, false);
  static const std::vector<Step> small = makeMix(kSteps, kSlots, true);
  return smallOnly ? small : mixed;
}

struct SystemHeap {
  void *alloc(size_t n) { return std::malloc(n); }
  void *zalloc(size_t c, size_t n) { return std::calloc(c, n); }
  void *resize(void *p, size_t n) { return std::realloc(p, n); }
  void release(void *p) { std::free(p); }
};

struct ArenaHeap {
  LH_HEAP_INTERFACE ifc{};
  HeapArena *arena = nullptr;
  explicit ArenaHeap(bool statistics) {
    HeapArenaConfig config{};
    config.bStatistics = statistics;
    // Later calls go through the function pointers in ifc, with arena as their first argument.
    heap_CreateArena(&config, &ifc, &arena);
  }
  ~ArenaHeap() { heap_DestroyArena(&arena); }
  void *alloc(size_t n) { return ifc.pfmalloc(arena, n); }
  void *zalloc(size_t c, size_t n) { return ifc.pfcalloc(arena, c, n); }
  void *resize(void *p, size_t n) { return ifc.pfrealloc(arena, p, n); }
  void release(void *p) { ifc.pffree(arena, p); }
};

template <typename Heap>
void replay(benchmark::State &state, Heap &heap, bool smallOnly) {
  const std::vector<Step> &steps = mix(smallOnly);
  std::vector<void *> live(kSlots, nullptr);
  for (auto _ : state) {
    for (const Step &s : steps) {
      void *&p = live[s.slot];
      switch (s.op) {
        case Op::Alloc: p = heap.alloc(s.size); break;
        case Op::Zalloc: p = heap.zalloc(1, s.size); break;
        case Op::Resize: p = heap.resize(p, s.size); break;
        case Op::Free: heap.release(p); p = nullptr; break;
      }
      // Skipped after Free, which leaves p null. A 5-byte block gets 5 bytes written, a 4096-byte
      // one 16.
      if (p != nullptr) std::memset(p, 0x5A, s.size < 16 ? s.size : 16);  // touch the block
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(steps.size()));
}

void BM_System(benchmark::State &state) {
  SystemHeap heap;
  replay(state, heap, state.range(0) != 0);
}

void BM_Arena(benchmark::State &state) {
  ArenaHeap heap(false);
  replay(state, heap, state.range(0) != 0);
}

void BM_ArenaWithStatistics(benchmark::State &state) {
  ArenaHeap heap(true);
  replay(state, heap, state.range(0) != 0);
}

}  // namespace

// Argument: 0 mixed sizes, 1 small sizes only.
BENCHMARK(BM_System)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Arena)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArenaWithStatistics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
