// The heap and in-memory input stream that the engine's evaluation, its
// benchmarks and its dictation test harness hand to the recogniser engine.
#ifndef LH_EVAL_ENGINE_IO_H
#define LH_EVAL_ENGINE_IO_H

#include "platform/recogniser_engine/include/lh.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench_engine {

inline void *heapMalloc(void *, size_t n) { return std::malloc(n); }
inline void *heapCalloc(void *, size_t n, size_t s) { return std::calloc(n, s); }
inline void *heapRealloc(void *, void *p, size_t n) { return std::realloc(p, n); }
inline void heapFree(void *, void *p) { std::free(p); }
// The members are in the order malloc, calloc, realloc, free. Each wrapper ignores its first
// argument, so the engine may be given a null heap pointer.
inline const LH_HEAP_INTERFACE kHeap{heapMalloc, heapCalloc, heapRealloc, heapFree};

// The object itself must be passed as the instance pointer beside its own itf, since read() and
// seek() cast that pointer back to a MemoryStream.
struct MemoryStream {
  std::string data;
  size_t pos = 0;
  static size_t read(void *dst, size_t size, size_t count, void *inst) {
    auto *s = static_cast<MemoryStream *>(inst);
    // Keeps the division below from dividing by zero.
    if (size == 0) return 0;
    // Whole items only: with 10 bytes left, size 4 and count 5, two items are copied and pos moves
    // by 8.
    const size_t n = std::min(count, (s->data.size() - s->pos) / size);
    std::memcpy(dst, s->data.data() + s->pos, n * size);
    s->pos += n * size;
    return n;
  }
  static int seek(void *inst, LH_S64 offset, int origin) {
    auto *s = static_cast<MemoryStream *>(inst);
    const LH_S64 base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? LH_S64(s->pos) : LH_S64(s->data.size());
    // Seeking exactly to the end is allowed; a refused seek leaves pos where it was.
    if (base + offset < 0 || base + offset > LH_S64(s->data.size())) return -1;
    s->pos = size_t(base + offset);
    return 0;
  }
  static int error(void *) { return 0; }
  static int finished(void *) { return 0; }
  LH_ISTREAM_INTERFACE itf{read, seek, error, finished};
};

}  // namespace bench_engine

#endif
