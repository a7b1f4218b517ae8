// Arena heap for the recogniser engine.
//
// Layout. Memory comes in regions. Every block is a chunk with boundary tags:
// an 8-byte header word (size | PINUSE | CINUSE) in front of the payload, and
// for a free chunk a copy of its size (the "foot") in the first word of the
// following chunk. An in-use chunk therefore costs 8 bytes and may use the
// following chunk's foot word as payload.
//
//   region: [state chunk (first region only)] [chunks ...] [top] [end reserve]
//   end reserve (96 bytes): fence header (in use, stops coalescing),
//                           region record, spare words
//
// Free chunks below 256 bytes sit in 32 exact-size bins (circular lists);
// larger ones in 32 bitwise tries keyed by size, with equal sizes in a ring
// hanging off one trie node. The designated victim (dv) is the remainder of
// the last split of a small request and serves the next small request
// first. The top chunk is the free space at the end of the newest region and
// is never binned.
#include "recognition/engine_adaptors/heap_arena.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>

namespace {

constexpr size_t kAlignMask = 7;
constexpr size_t kOverhead = 8;  // header word of an in-use chunk
constexpr size_t kMinChunk = 32;
// Requests below 23 bytes get the smallest chunk directly. Those of 23 and 24 are padded to the
// same 32 bytes, and 25 is the first to need 40.
constexpr size_t kMinRequest = kMinChunk - kOverhead - 1;
constexpr unsigned kSmallBins = 32;
constexpr unsigned kTreeBins = 32;
constexpr size_t kMinLargeSize = size_t(kSmallBins) << 3;       // 256
// The largest request whose padded size still has a small bin: 240 becomes 248, bin 31, while 241
// becomes 256 and goes to the tries.
constexpr size_t kMaxSmallRequest = kMinLargeSize - 1 - kAlignMask - kOverhead;  // 240
constexpr size_t kPageSize = 4096;
constexpr size_t kDefaultGranularity = 0x40000;
constexpr size_t kStateChunk = 1288;
// The fence takes 16 bytes and the region record follows it. Top and the chunk walks end where
// this reserve begins.
constexpr size_t kEndReserve = 96;
constexpr size_t kFenceHeader = 16;  // prev foot and head of the fence
// Larger requests are refused before padding, so adding the header and rounding up cannot wrap
// around.
constexpr size_t kMaxRequest = size_t(0) - (kMinChunk << 2);

// Chunk sizes are multiples of 8, which leaves the low three bits of the header free for flags.
// PINUSE describes the chunk in front, CINUSE the chunk itself.
constexpr size_t PINUSE = 1;
constexpr size_t CINUSE = 2;
constexpr size_t kFlagBits = 7;

constexpr uint32_t kRegionMapped = 1;
// Memory supplied by the caller. It is never unmapped, extended, joined with new memory or shrunk.
constexpr uint32_t kRegionExternal = 2;


// prevFoot belongs to the chunk in front and holds a size only while PINUSE is clear; otherwise it
// is that chunk's payload. fd and bk lie in the payload and mean something only while the chunk is
// in a bin.
struct Chunk {
  size_t prevFoot;
  size_t head;
  Chunk *fd;
  Chunk *bk;
};

// Begins with the same four words as Chunk, so a pointer to one can be cast to the other. The
// further fields fit because a chunk in a trie has at least 256 bytes.
struct TreeChunk {
  size_t prevFoot;
  size_t head;
  TreeChunk *fd;
  TreeChunk *bk;
  TreeChunk *child[2];
  TreeChunk *parent;  // null for the root of a bin
  uint32_t index;     // tree bin
  uint32_t inTree;    // 1 for a trie node, 0 for a further member of a node's ring
};

// Stored in the end reserve of the region it describes. A change of size therefore moves the
// record, and unmapping the region destroys it, so callers copy what they need first.
struct Region {
  char *base;
  size_t size;
  size_t inUse;       // statistics only
  size_t peakInUse;   // statistics only
  size_t highestEnd;  // statistics only: offset of the end of the highest block handed out
  Region *next;
  uint32_t flags;
};

static_assert(sizeof(TreeChunk) <= kMinLargeSize, "tree chunk fits the smallest large chunk");
static_assert(kFenceHeader + sizeof(Region) <= kEndReserve, "region record fits the end reserve");

}  // namespace

// Lives in the payload of the first region's state chunk, so it needs no memory from elsewhere and
// disappears with that region. dv is null exactly when dvSize is 0, and neither dv nor top is ever
// in a bin.
struct HeapArena {
  // Bit i is set while bin i holds a chunk, which lets a search find the next filled bin with one
  // bit operation. Inserting and unlinking must keep bits and bin heads in step.
  uint32_t smallMap;
  uint32_t treeMap;
  size_t dvSize;
  size_t topSize;
  Chunk *dv;
  Chunk *top;
  Chunk *smallBins[kSmallBins];
  TreeChunk *treeBins[kTreeBins];
  size_t footprint;
  size_t maxFootprint;
  // cbFree trims when top grows beyond this. It starts at the largest value, so trimming on free
  // is off until a parameter sets it.
  size_t trimThreshold;
  // Unit in which regions are mapped and top is trimmed. It has to be a power of two, because grow
  // rounds with a mask.
  size_t granularity;
  size_t mmapThreshold;
  Region *regions;  // newest first; the region holding this state comes last
  Region *cache;    // last region used
  HeapMapFunction map;
  HeapUnmapFunction unmap;
  HeapRemapFunction remap;
  bool statistics;
  HeapArenaStatistics stats;
};

static_assert(sizeof(HeapArena) + 2 * sizeof(size_t) <= kStateChunk, "arena state fits its chunk");

namespace {

// ------------------------------------------------------------ chunk helpers

inline size_t chunkSize(const void *p) { return static_cast<const Chunk *>(p)->head & ~kFlagBits; }
inline bool cinuse(const void *p) { return (static_cast<const Chunk *>(p)->head & CINUSE) != 0; }
inline bool pinuse(const void *p) { return (static_cast<const Chunk *>(p)->head & PINUSE) != 0; }
inline Chunk *at(void *p, size_t offset) { return reinterpret_cast<Chunk *>(static_cast<char *>(p) + offset); }
inline Chunk *back(void *p, size_t offset) { return reinterpret_cast<Chunk *>(static_cast<char *>(p) - offset); }
inline void *toMem(Chunk *p) { return reinterpret_cast<char *>(p) + 2 * sizeof(size_t); }
// The payload starts 16 bytes into the chunk, after prevFoot and head.
inline Chunk *toChunk(const void *mem) {
  return reinterpret_cast<Chunk *>(const_cast<char *>(static_cast<const char *>(mem)) - 2 * sizeof(size_t));
}
inline TreeChunk *asTree(Chunk *p) { return reinterpret_cast<TreeChunk *>(p); }
inline Chunk *asChunk(TreeChunk *p) { return reinterpret_cast<Chunk *>(p); }

// Adds the header and rounds up to 8: a request of 100 gives 115, rounded down to 112.
inline size_t padRequest(size_t req) { return (req + kOverhead + kAlignMask) & ~kAlignMask; }
inline size_t requestToSize(size_t req) { return req < kMinRequest ? kMinChunk : padRequest(req); }

// Writes the header and the foot together. PINUSE is set because neighbouring free chunks are
// merged, so the chunk before a free one is in use.
inline void setSizeAndPinuseOfFree(Chunk *p, size_t s) {
  p->head = s | PINUSE;
  at(p, s)->prevFoot = s;
}
// Clearing the bit in next is what makes the foot valid; a later free of next then finds this
// chunk through it.
inline void setFreeWithPinuse(Chunk *p, size_t s, Chunk *next) {
  next->head &= ~PINUSE;
  setSizeAndPinuseOfFree(p, s);
}
// For a chunk handed out whole. The chunk behind it must learn that its neighbour is in use, or
// freeing it would read payload as a foot.
inline void setInuseAndPinuse(Chunk *p, size_t s) {
  p->head = s | PINUSE | CINUSE;
  at(p, s)->head |= PINUSE;
}
// Marks p in use with size s, keeping its PINUSE bit; the following chunk's
// bits are left alone.
inline void setInuseKeepPinuse(Chunk *p, size_t s) { p->head = s | (p->head & PINUSE) | CINUSE; }

inline bool isSmall(size_t s) { return (s >> 3) < kSmallBins; }
inline unsigned smallIndex(size_t s) { return unsigned(s >> 3); }
// Mask of the bits above the lowest set bit of x: for x = 8 it is bits 4 to 31. Used to find
// filled bins beyond a given one.
inline uint32_t leftBits(uint32_t x) { return (x << 1) | (~(x << 1) + 1); }
// The result is undefined for 0, so callers check that some bit is set first.
inline unsigned lowestBit(uint32_t x) { return unsigned(__builtin_ctz(x)); }

// Two bins per power of two, the odd one for the upper half: 256 to 383 gives 0, 384 to 511 gives
// 1, 512 gives 2 and 768 gives 3. The last bin also takes everything from 16 MiB up.
unsigned treeIndex(size_t s) {
  const size_t x = s >> 8;
  if (x == 0) return 0;
  if (x > 0xFFFF) return kTreeBins - 1;
  const unsigned k = 31u - unsigned(__builtin_clz(unsigned(x)));
  return (k << 1) + unsigned((s >> (k + 7)) & 1);
}
// Shift that brings the highest size bit not already fixed by the bin to the top of the word. In
// bin 0 bits 8 and 7 are the same for all sizes, so a shift of 57 brings up bit 6.
inline unsigned leftShiftForTreeIndex(unsigned i) {
  return i == kTreeBins - 1 ? 0 : unsigned(sizeof(size_t) * 8 - 1) - ((i >> 1) + 6);
}
// Sizes under child 0 are smaller than those under child 1, so following this path from a node
// passes the smallest chunk of its subtree.
inline TreeChunk *leftmostChild(TreeChunk *t) { return t->child[0] != nullptr ? t->child[0] : t->child[1]; }

// ---------------------------------------------------------------- regions

inline Chunk *fenceOf(char *base, size_t size) { return reinterpret_cast<Chunk *>(base + size - kEndReserve); }
inline Region *recordSlot(char *base, size_t size) {
  return reinterpret_cast<Region *>(base + size - kEndReserve + kFenceHeader);
}
// The end is exclusive, so of two adjoining regions only one holds a given address.
inline bool contains(const Region *r, const void *p) {
  const char *c = static_cast<const char *>(p);
  return c >= r->base && c < r->base + r->size;
}

void writeFence(char *base, size_t size, bool prevInUse) {
  // The fence has size 0 and counts as in use, so freeChunk never merges past the end of a region.
  // The PINUSE bit must match the chunk in front of it, which is free when that is top.
  Chunk *f = fenceOf(base, size);
  f->head = CINUSE | (prevInUse ? PINUSE : 0);
}

// Returns the pointer that leads to r, so the caller can drop or replace r without treating the
// list head apart. r must be in the list, since the loop has no end check.
Region **linkTo(HeapArena *m, Region *r) {
  Region **link = &m->regions;
  while (*link != r) link = &(*link)->next;
  return link;
}

// Moves a region's record to the end of the region after its size changed.
Region *relocateRecord(HeapArena *m, Region *r, size_t newSize) {
  // Copied before anything is written, because the old slot turns into ordinary chunk space once
  // the region has grown.
  Region copy = *r;
  copy.size = newSize;
  Region **link = linkTo(m, r);
  Region *nr = recordSlot(copy.base, newSize);
  *nr = copy;
  *link = nr;
  if (m->cache == r) m->cache = nr;
  return nr;
}

// Finds the region holding p through the one-entry cache; a miss walks the
// list and, with statistics on, counts one look-up.
Region *findRegion(HeapArena *m, const void *p) {
  if (m->cache != nullptr && contains(m->cache, p)) return m->cache;
  if (m->statistics) ++m->stats.regionLookups;
  for (Region *r = m->regions; r != nullptr; r = r->next) {
    if (contains(r, p)) {
      m->cache = r;
      return r;
    }
  }
  return nullptr;
}

// Walks the list directly, so it neither changes the region cache nor counts as a look-up in the
// statistics.
Region *regionOfTop(HeapArena *m) {
  for (Region *r = m->regions; r != nullptr; r = r->next) {
    if (contains(r, m->top)) return r;
  }
  return nullptr;
}

// ------------------------------------------------------------------ bins

void insertSmall(HeapArena *m, Chunk *p, size_t s) {
  const unsigned i = smallIndex(s);
  Chunk *h = m->smallBins[i];
  if (h == nullptr) {
    m->smallBins[i] = p;
    p->fd = p->bk = p;
    m->smallMap |= 1u << i;
  } else {
    // A new chunk joins at the tail while allocation takes the head, so chunks of one size are
    // reused in the order they were freed.
    p->fd = h;
    p->bk = h->bk;
    h->bk->fd = p;
    h->bk = p;
  }
}

void unlinkSmall(HeapArena *m, Chunk *p, size_t s) {
  const unsigned i = smallIndex(s);
  // A chunk linked to itself is the last one, so the bin and its map bit are cleared together.
  // Otherwise the head must move on if it was the chunk taken out.
  if (p->fd == p) {
    m->smallBins[i] = nullptr;
    m->smallMap &= ~(1u << i);
  } else {
    p->bk->fd = p->fd;
    p->fd->bk = p->bk;
    if (m->smallBins[i] == p) m->smallBins[i] = p->fd;
  }
}

void insertLarge(HeapArena *m, TreeChunk *x, size_t s) {
  const unsigned i = treeIndex(s);
  x->index = i;
  x->child[0] = x->child[1] = nullptr;
  if ((m->treeMap & (1u << i)) == 0) {
    m->treeMap |= 1u << i;
    m->treeBins[i] = x;
    x->parent = nullptr;
    x->inTree = 1;
    x->fd = x->bk = x;
    return;
  }
  TreeChunk *t = m->treeBins[i];
  // At each level the top bit of k picks the child and k moves up by one. A node may hold any size
  // that fits its path, so every node passed is compared as well.
  size_t k = s << leftShiftForTreeIndex(i);
  for (;;) {
    if (chunkSize(t) != s) {
      TreeChunk **c = &t->child[(k >> (sizeof(size_t) * 8 - 1)) & 1];
      k <<= 1;
      if (*c != nullptr) {
        t = *c;
      } else {
        *c = x;
        x->parent = t;
        x->inTree = 1;
        x->fd = x->bk = x;
        return;
      }
    } else {
      // An equal size joins the ring behind the node and leaves the trie as it is. Its parent is
      // null like that of a root, so inTree is what tells the two apart.
      TreeChunk *f = t->fd;
      t->fd = f->bk = x;
      x->fd = f;
      x->bk = t;
      x->parent = nullptr;
      x->inTree = 0;
      return;
    }
  }
}

void unlinkLarge(HeapArena *m, TreeChunk *x) {
  TreeChunk *xp = x->parent;
  TreeChunk *r = nullptr;
  // If the ring has another member, that one takes over the node's place; it has the same size, so
  // the paths below stay valid.
  if (x->bk != x) {
    TreeChunk *f = x->fd;
    r = x->bk;
    f->bk = r;
    r->fd = f;
  } else {
    // Without a ring, a leaf below x is found by going right where possible and is cut from its
    // parent. Any descendant shares the key bits leading to x, so the leaf may stand in its place.
    TreeChunk **rp = &x->child[1];
    if ((r = *rp) != nullptr || (r = *(rp = &x->child[0])) != nullptr) {
      TreeChunk **cp;
      while (*(cp = &r->child[1]) != nullptr || *(cp = &r->child[0]) != nullptr) r = *(rp = cp);
      *rp = nullptr;
    }
  }
  if (x->inTree == 0) return;  // a ring member: the trie is unchanged
  if (xp == nullptr) {
    m->treeBins[x->index] = r;
    if (r == nullptr) m->treeMap &= ~(1u << x->index);
  } else if (xp->child[0] == x) {
    xp->child[0] = r;
  } else {
    xp->child[1] = r;
  }
  // The replacement takes over parent and children. A leaf that was a direct child of x has
  // already been cut from x's child slot, so it cannot become its own child.
  if (r != nullptr) {
    r->parent = xp;
    r->inTree = 1;
    if ((r->child[0] = x->child[0]) != nullptr) r->child[0]->parent = r;
    if ((r->child[1] = x->child[1]) != nullptr) r->child[1]->parent = r;
  }
}

void insertChunk(HeapArena *m, Chunk *p, size_t s) {
  if (isSmall(s)) {
    insertSmall(m, p, s);
  } else {
    insertLarge(m, asTree(p), s);
  }
}

void unlinkChunk(HeapArena *m, Chunk *p, size_t s) {
  if (isSmall(s)) {
    unlinkSmall(m, p, s);
  } else {
    unlinkLarge(m, asTree(p));
  }
}

// Makes p the designated victim, binning the previous one.
void replaceDv(HeapArena *m, Chunk *p, size_t s) {
  // The old victim goes to a bin here; otherwise it would be free but in no list, and lost until a
  // neighbour is freed.
  if (m->dvSize != 0) insertChunk(m, m->dv, m->dvSize);
  m->dv = p;
  m->dvSize = s;
}

// Hands out chunk p of size psize for a request of nb bytes, splitting off
// a remainder of at least kMinChunk; the remainder goes to dv or the bins.
Chunk *carve(HeapArena *m, Chunk *p, size_t psize, size_t nb, bool remainderToDv) {
  // A remainder under 32 bytes could not stand as a chunk, so it stays with the block: 128 bytes
  // for a need of 104 leaves 24, and the whole 128 are handed out.
  const size_t rsize = psize - nb;
  if (rsize < kMinChunk) {
    setInuseAndPinuse(p, psize);
  } else {
    // The chunk after p keeps its clear PINUSE bit, since the remainder in front of it is still
    // free. Only the foot changes, and setSizeAndPinuseOfFree rewrites it.
    setInuseKeepPinuse(p, nb);
    Chunk *r = at(p, nb);
    setSizeAndPinuseOfFree(r, rsize);
    if (remainderToDv) {
      replaceDv(m, r, rsize);
    } else {
      insertChunk(m, r, rsize);
    }
  }
  return p;
}

// ------------------------------------------------------------ allocation

Chunk *treeAllocSmall(HeapArena *m, size_t nb) {
  // The lowest filled bin holds the smallest large chunks. Each has at least 256 bytes and a small
  // need is at most 248, so the subtraction cannot wrap and the search always succeeds.
  TreeChunk *t = m->treeBins[lowestBit(m->treeMap)];
  TreeChunk *v = t;
  size_t rsize = chunkSize(t) - nb;
  while ((t = leftmostChild(t)) != nullptr) {
    const size_t trem = chunkSize(t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
  }
  unlinkLarge(m, v);
  return carve(m, asChunk(v), chunkSize(v), nb, true);
}

Chunk *treeAllocLarge(HeapArena *m, size_t nb) {
  TreeChunk *v = nullptr;
  size_t rsize = ~nb + 1;  // "minus nb": any fitting chunk improves on it
  const unsigned idx = treeIndex(nb);
  TreeChunk *t = m->treeBins[idx];
  if (t != nullptr) {
    // Walks down along the bits of nb, looking for an exact or close fit in the bin that nb itself
    // belongs to.
    size_t sizeBits = nb << leftShiftForTreeIndex(idx);
    TreeChunk *rst = nullptr;  // deepest untaken right subtree
    for (;;) {
      // A chunk that is too small wraps to a huge value and loses the comparison: size 384 for a
      // need of 400 gives 2^64 - 16, which is not below the starting 2^64 - 400.
      const size_t trem = chunkSize(t) - nb;
      if (trem < rsize) {
        v = t;
        if ((rsize = trem) == 0) break;
      }
      TreeChunk *rt = t->child[1];
      t = t->child[(sizeBits >> (sizeof(size_t) * 8 - 1)) & 1];
      // Sizes in a right subtree that was passed by are larger than nb. The one remembered last
      // lies deepest and so holds the closest of them.
      if (rt != nullptr && rt != t) rst = rt;
      if (t == nullptr) {
        t = rst;
        break;
      }
      sizeBits <<= 1;
    }
  }
  // Nothing in this bin fits, so the next filled bin above is taken, where every chunk is larger
  // than nb.
  if (t == nullptr && v == nullptr) {
    const uint32_t bits = leftBits(1u << idx) & m->treeMap;
    if (bits != 0) t = m->treeBins[lowestBit(bits)];
  }
  // Follows the leftmost path of the subtree that is left and keeps the smallest chunk that fits.
  while (t != nullptr) {
    const size_t trem = chunkSize(t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
    t = leftmostChild(t);
  }
  // If dv is smaller than nb, the subtraction wraps to a huge value and the trie chunk wins.
  // Otherwise null sends the caller on to dv, which fits at least as closely.
  if (v == nullptr || rsize >= m->dvSize - nb) return nullptr;  // dv fits better
  unlinkLarge(m, v);
  return carve(m, asChunk(v), chunkSize(v), nb, false);
}

// Serves a chunk of at least nb bytes from the free lists, dv or top, or
// answers null when none fits.
Chunk *allocateFromFree(HeapArena *m, size_t bytes, size_t nb) {
  if (bytes <= kMaxSmallRequest) {
    unsigned idx = smallIndex(nb);
    const uint32_t smallBits = m->smallMap >> idx;
    if ((smallBits & 3u) != 0) {  // exact fit, or one size up (remainder too small to split)
      // Adds 1 only when the exact bin is empty. For a need of 64 that is bin 9 with 72 bytes, and
      // the extra 8 stay with the block.
      idx += ~smallBits & 1u;
      Chunk *p = m->smallBins[idx];
      const size_t s = size_t(idx) << 3;
      unlinkSmall(m, p, s);
      setInuseAndPinuse(p, s);
      return p;
    }
    // Larger small bins and the tries are tried only when dv is too small, so a run of small
    // requests is cut from one chunk and lies close together.
    if (nb > m->dvSize) {
      if (smallBits != 0) {
        // Shifting back restores the bin numbers; the mask leaves the filled bins above idx, and
        // the lowest of them has the smallest chunk that fits.
        const unsigned i = lowestBit((smallBits << idx) & leftBits(1u << idx));
        Chunk *p = m->smallBins[i];
        const size_t s = size_t(i) << 3;
        unlinkSmall(m, p, s);
        return carve(m, p, s, nb, true);
      }
      if (m->treeMap != 0) return treeAllocSmall(m, nb);
    }
  } else if (m->treeMap != 0) {
    if (Chunk *p = treeAllocLarge(m, nb)) return p;
  }

  if (nb <= m->dvSize) {
    Chunk *p = m->dv;
    const size_t rsize = m->dvSize - nb;
    // The block comes from the front of dv and the rest stays dv. If the rest would be under 32
    // bytes, the whole chunk goes out and dv becomes empty.
    if (rsize >= kMinChunk) {
      m->dv = at(p, nb);
      m->dvSize = rsize;
      setSizeAndPinuseOfFree(m->dv, rsize);
      setInuseKeepPinuse(p, nb);
    } else {
      const size_t whole = m->dvSize;
      m->dv = nullptr;
      m->dvSize = 0;
      setInuseAndPinuse(p, whole);
    }
    return p;
  }
  // The comparison is strict, so top keeps at least 8 bytes and a valid header in front of the
  // fence.
  if (nb < m->topSize) {
    Chunk *p = m->top;
    m->topSize -= nb;
    m->top = at(p, nb);
    m->top->head = m->topSize | PINUSE;
    setInuseKeepPinuse(p, nb);
    return p;
  }
  return nullptr;
}

void freeChunk(HeapArena *m, Chunk *p);

void noteMapped(HeapArena *m, size_t size, bool newRegion) {
  // The footprint is kept even with statistics off, since heap_Footprint and heap_MaxFootprint
  // answer from it.
  m->footprint += size;
  if (m->footprint > m->maxFootprint) m->maxFootprint = m->footprint;
  if (!m->statistics) return;
  HeapArenaStatistics &s = m->stats;
  s.bytesMapped += size;
  if (s.bytesMapped > s.bytesMappedPeak) s.bytesMappedPeak = s.bytesMapped;
  if (newRegion) {
    ++s.regionsMapped;
    if (s.regionsMapped > s.regionsMappedPeak) s.regionsMappedPeak = s.regionsMapped;
  }
}

void noteUnmapped(HeapArena *m, size_t size, bool wholeRegion) {
  m->footprint -= size;
  if (!m->statistics) return;
  m->stats.bytesMapped -= size;
  if (wholeRegion) --m->stats.regionsMapped;
}

// Covers both ways a map function can report failure, null and the all-ones address that mmap
// returns.
bool mapFailed(void *p) { return p == nullptr || p == reinterpret_cast<void *>(~uintptr_t(0)); }

// Maps a further region big enough for a chunk of nb bytes and joins it to
// the arena. Answers false when the map fails.
bool grow(HeapArena *m, size_t nb) {
  const size_t unit = m->granularity;
  // Keeps the sum in the next line from wrapping around for very large needs.
  if (nb > std::numeric_limits<size_t>::max() - kEndReserve - 1 - unit) return false;
  // The extra byte makes top larger than nb after the reserve is taken off, as the strict test
  // against topSize demands. A need of 1008 gives 1105, rounded up to one unit of 262144.
  const size_t size = (nb + kEndReserve + 1 + unit - 1) & ~(unit - 1);
  void *raw = m->map(size);
  if (mapFailed(raw)) return false;
  char *base = static_cast<char *>(raw);
  if ((reinterpret_cast<uintptr_t>(base) & kAlignMask) != 0) {  // unusable: chunks need 8-byte alignment
    m->unmap(raw, size);
    return false;
  }

  Region *topRegion = regionOfTop(m);
  if (topRegion != nullptr && (topRegion->flags & kRegionExternal) == 0 &&
      base == topRegion->base + topRegion->size) {
    // Extends the region that holds top: its end reserve becomes top space.
    relocateRecord(m, topRegion, topRegion->size + size);
    // Top gains exactly size: the 96 bytes of the old reserve become part of it, and the same
    // amount is set aside at the new end.
    m->topSize += size;
    m->top->head = m->topSize | PINUSE;
    writeFence(base, size, false);
    noteMapped(m, size, false);
    return true;
  }
  for (Region *r = m->regions; r != nullptr; r = r->next) {
    if ((r->flags & kRegionMapped) != 0 && (r->flags & kRegionExternal) == 0 && base + size == r->base) {
      // Joins the new memory in front of r as one free chunk.
      Chunk *first = reinterpret_cast<Chunk *>(base);
      r->base = base;
      r->size += size;
      // The offset counts from the base, which has just moved down by size.
      if (m->statistics) r->highestEnd += size;
      noteMapped(m, size, false);
      // Marked in use so that freeChunk can take it like any returned block. That merges it with a
      // free first chunk of the old region, or clears that chunk's PINUSE bit if it is in use.
      first->head = size | PINUSE | CINUSE;
      freeChunk(m, first);
      return true;
    }
  }

  // A separate segment: top moves there, the old top becomes a free chunk.
  Region *rec = recordSlot(base, size);
  *rec = Region{base, size, 0, 0, 0, m->regions, kRegionMapped};
  // Put at the head of the list, which keeps the region with the arena state last, as
  // heap_DestroyArena relies on.
  m->regions = rec;
  noteMapped(m, size, true);
  Chunk *oldTop = m->top;
  const size_t oldSize = m->topSize;
  m->top = reinterpret_cast<Chunk *>(base);
  m->topSize = size - kEndReserve;
  m->top->head = m->topSize | PINUSE;
  writeFence(base, size, false);
  if (oldTop != nullptr) {
    // The old top is dressed up as a block in use, with the fence bit to match, and then freed
    // like one. m->top has moved by now, so freeChunk puts it in a bin instead of treating it as
    // top.
    oldTop->head = oldSize | (oldTop->head & PINUSE) | CINUSE;
    at(oldTop, oldSize)->head |= PINUSE;  // the fence after it
    if (oldSize >= kMinChunk) freeChunk(m, oldTop);  // smaller leftovers stay as dead in-use space
  }
  return true;
}

Chunk *allocateChunk(HeapArena *m, size_t bytes) {
  if (bytes >= kMaxRequest) return nullptr;
  const size_t nb = requestToSize(bytes);
  if (Chunk *p = allocateFromFree(m, bytes, nb)) return p;
  if (!grow(m, nb)) return nullptr;
  // grow made room for more than nb bytes in top, dv or a bin, so the second attempt finds it.
  return allocateFromFree(m, bytes, nb);
}

void *allocate(HeapArena *m, size_t bytes) {
  Chunk *p = allocateChunk(m, bytes);
  return p != nullptr ? toMem(p) : nullptr;
}

// --------------------------------------------------------------------- free

void freeChunk(HeapArena *m, Chunk *p) {
  // Merges p with a free neighbour on either side, then leaves the result in top, in dv or in a
  // bin. Because of this, two free chunks never lie side by side, which the boundary tags depend
  // on.
  size_t psize = chunkSize(p);
  Chunk *next = at(p, psize);
  if (!pinuse(p)) {
    // The foot may be read because the clear PINUSE bit says that the chunk in front is free.
    const size_t prevSize = p->prevFoot;
    p = back(p, prevSize);
    psize += prevSize;
    if (p != m->dv) {
      // Unlinked with the size it was filed under, since the bin number follows from that size and
      // not from the merged one.
      unlinkChunk(m, p, prevSize);
    } else if ((next->head & (PINUSE | CINUSE)) == (PINUSE | CINUSE)) {
      // dv lies in front and the chunk behind is in use, so dv just grows and stays out of the
      // bins. If the chunk behind is free, the merge goes on below with p equal to dv.
      m->dvSize = psize;
      setFreeWithPinuse(p, psize, next);
      return;
    }
  }
  if (!cinuse(next)) {
    if (next == m->top) {
      m->topSize += psize;
      m->top = p;
      p->head = m->topSize | PINUSE;
      // dv was in front of p and is now part of top, so it must not be offered a second time.
      if (p == m->dv) {
        m->dv = nullptr;
        m->dvSize = 0;
      }
      return;
    }
    // dv lies behind p, so it grows towards lower addresses and needs no bin.
    if (next == m->dv) {
      m->dvSize += psize;
      m->dv = p;
      setSizeAndPinuseOfFree(p, m->dvSize);
      return;
    }
    const size_t nsize = chunkSize(next);
    psize += nsize;
    unlinkChunk(m, next, nsize);
    setSizeAndPinuseOfFree(p, psize);
    // Both sides merged around dv; the larger chunk stays dv and is not binned.
    if (p == m->dv) {
      m->dvSize = psize;
      return;
    }
  } else {
    setFreeWithPinuse(p, psize, next);
  }
  insertChunk(m, p, psize);
}

// Gives the tail of in-use chunk p beyond nb bytes back as a free chunk.
void splitTail(HeapArena *m, Chunk *p, size_t nb) {
  const size_t size = chunkSize(p);
  // A tail under 32 bytes stays with the block. Callers ensure that size is at least nb, so the
  // difference cannot wrap.
  if (size - nb < kMinChunk) return;
  setInuseKeepPinuse(p, nb);
  Chunk *r = at(p, nb);
  // Given the header of a block in use, so that freeChunk merges it with a free chunk behind it.
  r->head = (size - nb) | PINUSE | CINUSE;
  freeChunk(m, r);
}

// ------------------------------------------------------------------ resize

// Resizes in place when possible, else moves. Null when no room; the old
// block then stays as it was.
void *resize(HeapArena *m, void *mem, size_t bytes) {
  if (bytes >= kMaxRequest) return nullptr;
  Chunk *oldp = toChunk(mem);
  const size_t oldSize = chunkSize(oldp);
  Chunk *next = at(oldp, oldSize);
  const size_t nb = requestToSize(bytes);
  // Shrinking never moves the block; a large enough tail is given back.
  if (oldSize >= nb) {
    splitTail(m, oldp, nb);
    return mem;
  }
  // The block runs into top and moves its start forward. As in allocation, something of top must
  // remain.
  if (next == m->top && oldSize + m->topSize > nb) {
    const size_t newTop = oldSize + m->topSize - nb;
    setInuseKeepPinuse(oldp, nb);
    m->top = at(oldp, nb);
    m->top->head = newTop | PINUSE;
    m->topSize = newTop;
    return mem;
  }
  // top carries no CINUSE bit, so it is ruled out by address here; it is in no bin and could not
  // be unlinked.
  if (next != m->top && !cinuse(next) && oldSize + chunkSize(next) >= nb) {
    const size_t nsize = chunkSize(next);
    if (next == m->dv) {
      m->dv = nullptr;
      m->dvSize = 0;
    } else {
      unlinkChunk(m, next, nsize);
    }
    setInuseKeepPinuse(oldp, oldSize + nsize);
    // The bit must be set before the tail is split off, because freeing the tail clears it again
    // if the tail ends there.
    at(oldp, oldSize + nsize)->head |= PINUSE;
    splitTail(m, oldp, nb);
    return mem;
  }
  void *fresh = allocate(m, bytes);
  if (fresh == nullptr) return nullptr;
  // oldSize - 8 is the full payload of the old chunk. The new chunk is larger, and the old one
  // stays in use until the copy is done, so the two cannot overlap.
  std::memcpy(fresh, mem, oldSize - kOverhead);
  freeChunk(m, oldp);
  return fresh;
}

// --------------------------------------------------------------- statistics

void noteAllocated(HeapArena *m, void *mem) {
  if (!m->statistics) return;
  Chunk *p = toChunk(mem);
  // Statistics count whole chunks, header and rounding included, not the bytes asked for.
  const size_t cs = chunkSize(p);
  if (Region *r = findRegion(m, p)) {
    r->inUse += cs;
    if (r->inUse > r->peakInUse) r->peakInUse = r->inUse;
    const size_t end = size_t(reinterpret_cast<char *>(p) + cs - r->base);
    if (end > r->highestEnd) r->highestEnd = end;
  }
  m->stats.bytesInUse += cs;
  if (m->stats.bytesInUse > m->stats.bytesInUsePeak) m->stats.bytesInUsePeak = m->stats.bytesInUse;
}

// The caller passes the region and size because the header no longer tells the block's size once
// it is freed or resized.
void noteReleased(HeapArena *m, Region *r, size_t cs) {
  if (!m->statistics) return;
  if (r != nullptr) r->inUse -= cs;
  m->stats.bytesInUse -= cs;
}

void noteRequest(uint64_t &count, uint64_t &maxSize, uint64_t &minSize, uint64_t size) {
  // With a zero count the first request sets both limits; otherwise the initial 0 would stay the
  // minimum for good.
  if (count == 0 || size < minSize) minSize = size;
  if (count == 0 || size > maxSize) maxSize = size;
  ++count;
}

void *fail(HeapArena *m) {
  if (m->statistics) ++m->stats.failedCount;
  return nullptr;
}

// Walks every chunk of every region; calls f(chunk, size, inUse) for each
// chunk other than top.
template <typename F>
void walk(HeapArena *m, F f) {
  for (Region *r = m->regions; r != nullptr; r = r->next) {
    Chunk *c = reinterpret_cast<Chunk *>(r->base);
    Chunk *end = fenceOf(r->base, r->size);
    // Stops at top, behind which only the fence follows; callers that need top add it themselves.
    while (c < end && c != m->top) {
      const size_t cs = chunkSize(c);
      // A chunk of size 0 would keep the loop on the same spot for ever.
      if (cs == 0) break;
      f(c, cs, cinuse(c));
      c = at(c, cs);
    }
  }
}

// ------------------------------------------------------------------ trimming

// Releases whole regions holding nothing but one free chunk, then shrinks the
// region holding top in place. Answers the bytes given back.
size_t trim(HeapArena *m, size_t reserve) {
  size_t released = 0;
  Region *holdingTop = regionOfTop(m);
  for (Region *r = m->regions; r != nullptr;) {
    // Read now, because the record of r lies inside the region and is gone after the unmap.
    Region *next = r->next;
    Chunk *first = reinterpret_cast<Chunk *>(r->base);
    // The region qualifies when its first chunk is free and reaches to the fence. The region with
    // the arena state never does, since the state chunk is in use.
    if ((r->flags & kRegionMapped) != 0 && (r->flags & kRegionExternal) == 0 && r != holdingTop &&
        !cinuse(first) && at(first, chunkSize(first)) == fenceOf(r->base, r->size)) {
      const size_t fsize = chunkSize(first);
      // The free chunk is either dv or in a bin. It must leave that place before the unmap, or
      // later searches would follow links into memory that is gone.
      const bool wasDv = first == m->dv;
      if (wasDv) {
        m->dv = nullptr;
        m->dvSize = 0;
      } else {
        unlinkChunk(m, first, fsize);
      }
      char *base = r->base;
      const size_t size = r->size;
      Region **link = linkTo(m, r);
      *link = next;
      if (m->cache == r) m->cache = nullptr;
      if (m->unmap(base, size) == 0) {
        released += size;
        noteUnmapped(m, size, true);
      } else {  // still ours: put everything back
        *link = r;
        if (wasDv) {
          m->dv = first;
          m->dvSize = fsize;
        } else {
          insertChunk(m, first, fsize);
        }
      }
    }
    r = next;
  }

  holdingTop = regionOfTop(m);
  if (holdingTop != nullptr && (holdingTop->flags & kRegionMapped) != 0 &&
      (holdingTop->flags & kRegionExternal) == 0 && m->topSize > kMinChunk && reserve < m->topSize - kMinChunk) {
    // Shrinks the region in place, keeping at least reserve bytes (and one
    // smallest chunk) of top; the region's record moves to its new end.
    const size_t unit = m->granularity;
    // Only whole units are given back. With top at 600000, no reserve and units of 262144, 599968
    // / 262144 is 2, so 524288 bytes go and 75712 remain.
    const size_t extra = ((m->topSize - kMinChunk - reserve) / unit) * unit;
    if (extra > 0) {
      // The record lies in the part that is cut off, so it is copied before the remap and written
      // again at the new end.
      const Region copy = *holdingTop;
      size_t newSize = copy.size - extra;
      Region **link = linkTo(m, holdingTop);  // compares addresses only
      // Non-zero means success here, while the unmap function answers 0 for success.
      if (m->remap(copy.base, copy.size, &newSize, 0) != 0) {
        // The remap function receives a pointer to newSize and may change it; the bookkeeping
        // needs the size that matches extra.
        newSize = copy.size - extra;
        Region *nr = recordSlot(copy.base, newSize);
        *nr = copy;
        nr->size = newSize;
        *link = nr;
        if (m->cache == holdingTop) m->cache = nr;
        m->topSize -= extra;
        m->top->head = m->topSize | PINUSE;
        writeFence(copy.base, newSize, false);
        released += extra;
        noteUnmapped(m, extra, false);
      }
    }
  }
  return released;
}

// --------------------------------------------------------------- callbacks

void *cbAllocate(void *inst, size_t size) {
  if (inst == nullptr) return nullptr;
  HeapArena *m = static_cast<HeapArena *>(inst);
  // A request for no bytes is answered with null and counted as failed.
  if (size == 0) return fail(m);
  void *mem = allocate(m, size);
  if (mem == nullptr) return fail(m);
  if (m->statistics) {
    noteRequest(m->stats.allocCount, m->stats.allocMaxSize, m->stats.allocMinSize, size);
    noteAllocated(m, mem);
  }
  return mem;
}

void *cbAllocateZeroed(void *inst, size_t count, size_t size) {
  if (inst == nullptr) return nullptr;
  HeapArena *m = static_cast<HeapArena *>(inst);
  size_t total = 0;
  // The product is checked for overflow, since a wrapped total would give a block far smaller than
  // the caller expects.
  if (count == 0 || size == 0 || __builtin_mul_overflow(count, size, &total)) return fail(m);
  void *mem = allocate(m, total);
  if (mem == nullptr) return fail(m);
  // Needed because reused chunks still hold old payload and free-list links.
  std::memset(mem, 0, total);
  if (m->statistics) {
    noteRequest(m->stats.zallocCount, m->stats.zallocMaxSize, m->stats.zallocMinSize, total);
    noteAllocated(m, mem);
  }
  return mem;
}

void *cbResize(void *inst, void *block, size_t size) {
  if (inst == nullptr) return nullptr;
  HeapArena *m = static_cast<HeapArena *>(inst);
  // Size 0 is refused and leaves the block allocated; it does not act as a free.
  if (size == 0) return fail(m);
  void *mem;
  if (block == nullptr) {
    mem = allocate(m, size);
    if (mem == nullptr) return fail(m);
    if (m->statistics) noteAllocated(m, mem);
  } else {
    if (findRegion(m, block) == nullptr || !cinuse(toChunk(block))) return fail(m);  // not ours
    // Taken before the resize, which rewrites or frees the old header.
    const size_t oldSize = chunkSize(toChunk(block));
    mem = resize(m, block, size);
    if (mem == nullptr) return fail(m);
    if (m->statistics) {
      if (mem != block) {  // both blocks were live at once
        noteAllocated(m, mem);
        noteReleased(m, findRegion(m, block), oldSize);
      } else {
        // Resized in place, so the old size is taken off first; adding first would count the block
        // twice in the peak.
        noteReleased(m, findRegion(m, block), oldSize);
        noteAllocated(m, mem);
      }
    }
  }
  if (m->statistics) noteRequest(m->stats.resizeCount, m->stats.resizeMaxSize, m->stats.resizeMinSize, size);
  return mem;
}

void cbFree(void *inst, void *block) {
  if (inst == nullptr) return;
  HeapArena *m = static_cast<HeapArena *>(inst);
  if (block == nullptr) {
    // A null free raises both the null and the outside counter, but not freeCount.
    if (m->statistics) {
      ++m->stats.freeNullCount;
      ++m->stats.freeOutsideCount;
    }
    return;
  }
  if (m->statistics) ++m->stats.freeCount;
  Region *r = findRegion(m, block);
  if (r == nullptr) {
    if (m->statistics) ++m->stats.freeOutsideCount;
    return;
  }
  Chunk *p = toChunk(block);
  if (!cinuse(p)) return;  // already free: leave the arena as it is
  // Has to run before the free, as merging overwrites the header that holds the size.
  noteReleased(m, r, chunkSize(p));
  freeChunk(m, p);
  // Comes last: a trim can unmap the region the block was in, so neither r nor p may be used
  // afterwards.
  if (m->topSize > m->trimThreshold) trim(m, 0);
}

// ------------------------------------------------------- system functions

void *systemMap(size_t size) {
  return mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

int systemUnmap(void *address, size_t size) { return munmap(address, size) == 0 ? 0 : -1; }

int systemRemap(void *address, size_t oldSize, size_t *pNewSize, unsigned int /*flags*/) {
  // Flags of 0 forbid moving the mapping, so a success means the region was resized at its old
  // address and pointers into it stay valid.
  return mremap(address, oldSize, *pNewSize, 0) != MAP_FAILED ? 1 : 0;
}

void clearInterface(LH_HEAP_INTERFACE *ifc) {
  ifc->pfmalloc = nullptr;
  ifc->pfcalloc = nullptr;
  ifc->pfrealloc = nullptr;
  ifc->pffree = nullptr;
}

// Independent allocation of n blocks carved from one chunk.
void **allocateIndependent(HeapArena *m, size_t n, size_t elementSize, const size_t *sizes, void **blocks,
                           bool zero) {
  if (n == 0) return blocks;
  size_t arrayChunk = 0;
  if (blocks == nullptr) {
    size_t arrayBytes = 0;
    if (__builtin_mul_overflow(n, sizeof(void *), &arrayBytes) || arrayBytes >= kMaxRequest) return nullptr;
    // Without a caller's array the pointer array becomes a block of its own, carved from the same
    // chunk.
    arrayChunk = requestToSize(arrayBytes);
  }
  size_t contents = 0;
  if (sizes == nullptr) {
    if (elementSize >= kMaxRequest) return nullptr;
    if (__builtin_mul_overflow(n, requestToSize(elementSize), &contents)) return nullptr;
  } else {
    for (size_t i = 0; i < n; ++i) {
      // Adds the padded sizes, not the requested ones, and gives up on overflow before anything is
      // allocated.
      if (sizes[i] >= kMaxRequest || __builtin_add_overflow(contents, requestToSize(sizes[i]), &contents)) {
        return nullptr;
      }
    }
  }
  size_t total = 0;
  if (__builtin_add_overflow(contents, arrayChunk, &total) || total >= kMaxRequest) return nullptr;
  // allocateChunk adds the header again, so it is left out here and the padded need comes back as
  // total. Three blocks of 20 bytes make 96, plus 32 for an array of three pointers: total 128,
  // request 120.
  Chunk *p = allocateChunk(m, total - kOverhead);
  if (p == nullptr) return nullptr;
  size_t remaining = chunkSize(p);
  // Describes the chunk in front of the whole piece, so it goes to the first block; the others
  // have a block in use before them.
  const size_t pinuseBit = p->head & PINUSE;
  void **array = blocks;
  if (array == nullptr) {
    // The pointer array takes the last chunk, with whatever is left over.
    Chunk *a = at(p, contents);
    a->head = (remaining - contents) | PINUSE | CINUSE;
    array = static_cast<void **>(toMem(a));
    remaining = contents;
  }
  for (size_t i = 0; i < n; ++i) {
    size_t cs = sizes == nullptr ? requestToSize(elementSize) : requestToSize(sizes[i]);
    // The chunk found may be slightly larger than asked for; giving the rest to the last block
    // leaves no gap between the headers.
    if (i == n - 1) cs = remaining;  // the last block takes the rest
    p->head = cs | (i == 0 ? pinuseBit : PINUSE) | CINUSE;
    array[i] = toMem(p);
    remaining -= cs;
    p = at(p, cs);
  }
  for (size_t i = 0; i < n; ++i) {
    // Clears the full payload, which ends right before the next header and so does not damage the
    // next block.
    if (zero) std::memset(array[i], 0, chunkSize(toChunk(array[i])) - kOverhead);
    noteAllocated(m, array[i]);
  }
  if (blocks == nullptr) noteAllocated(m, array);
  return array;
}

// ------------------------------------------------------------ diagnostics

inline bool isFreeSpace(const HeapArena *m, const Chunk *c) { return !cinuse(c) || c == m->top; }

// Checks one trie below node t (at key depth `depth` of bin i); counts the
// chunks met. Answers 0 or the number of the failed check.
int checkTree(HeapArena *m, TreeChunk *t, TreeChunk *parent, unsigned i, unsigned depth, size_t &count) {
  if (t->parent != parent || t->inTree != 1 || t->index != i) return 40;
  const size_t s = chunkSize(t);
  if (treeIndex(s) != i || isSmall(s) || cinuse(t) || asChunk(t) == m->dv) return 41;
  if (parent != nullptr) {
    const unsigned bits = unsigned(sizeof(size_t) * 8);
    const size_t key = s << leftShiftForTreeIndex(i);
    // Repeats the choice insertLarge made at this depth: a child at depth 1 hangs on the slot
    // named by the top bit of the key, one at depth 2 by the bit below it.
    const unsigned bit = depth - 1 < bits ? unsigned((key << (depth - 1)) >> (bits - 1)) : 0;
    if (parent->child[bit] != t) return 42;
  }
  ++count;
  // Members of the ring must have the node's size and must not count as trie nodes themselves.
  for (TreeChunk *r = t->fd; r != t; r = r->fd) {
    if (r->fd->bk != r || chunkSize(r) != s || r->inTree != 0 || cinuse(r)) return 43;
    ++count;
  }
  for (TreeChunk *c : t->child) {
    if (c != nullptr) {
      if (int rc = checkTree(m, c, t, i, depth + 1, count)) return rc;
    }
  }
  return 0;
}

int checkArena(HeapArena *m) {
  // Free chunks other than top and dv are counted here by address order and later through the
  // bins. The two counts must agree, which reveals lost chunks and ones listed twice.
  size_t freeWalked = 0;
  bool topSeen = false;
  for (Region *r = m->regions; r != nullptr; r = r->next) {
    if (recordSlot(r->base, r->size) != r) return 1;
    Chunk *end = fenceOf(r->base, r->size);
    Chunk *c = reinterpret_cast<Chunk *>(r->base);
    // Nothing lies in front of the first chunk; a clear bit would make freeChunk step back out of
    // the region.
    if (!pinuse(c)) return 2;
    while (c < end) {
      const size_t cs = chunkSize(c);
      if (cs == 0 || (cs & kAlignMask) != 0) return 3;
      Chunk *next = at(c, cs);
      if (next > end) return 4;
      if (c == m->top) {
        topSeen = true;
        if (next != end || cs != m->topSize) return 5;
      } else {
        // Both copies of the state must agree: the bit in the chunk itself and the one in its
        // successor.
        if (pinuse(next) != cinuse(c)) return 6;
        if (!cinuse(c)) {
          if (cs < kMinChunk || next->prevFoot != cs) return 7;
          if (next != end && isFreeSpace(m, next)) return 8;  // two free chunks side by side
          if (c != m->dv) ++freeWalked;
        }
      }
      c = next;
    }
    if (c != end || !cinuse(end)) return 9;
  }
  if (!topSeen) return 10;
  if (m->dvSize != 0) {
    if (m->dv == nullptr || chunkSize(m->dv) != m->dvSize || cinuse(m->dv) || findRegion(m, m->dv) == nullptr) {
      return 11;
    }
  } else if (m->dv != nullptr) {
    return 12;
  }
  size_t binned = 0;
  for (unsigned i = 0; i < kSmallBins; ++i) {
    Chunk *h = m->smallBins[i];
    if ((h != nullptr) != ((m->smallMap >> i) & 1u)) return 20;
    if (h == nullptr) continue;
    Chunk *c = h;
    do {
      if (chunkSize(c) != (size_t(i) << 3) || cinuse(c) || c == m->dv || c->fd->bk != c) return 21;
      ++binned;
      c = c->fd;
    } while (c != h);
  }
  for (unsigned i = 0; i < kTreeBins; ++i) {
    TreeChunk *t = m->treeBins[i];
    if ((t != nullptr) != ((m->treeMap >> i) & 1u)) return 30;
    if (t != nullptr) {
      if (int rc = checkTree(m, t, nullptr, i, 0, binned)) return rc;
    }
  }
  if (binned != freeWalked) return 50;  // every free chunk binned once, and nothing else
  return 0;
}

}  // namespace

extern "C" {

int heap_CreateArena(const HeapArenaConfig *pConfig, LH_HEAP_INTERFACE *pInterface, HeapArena **ppArena) {
  if (pInterface == nullptr || ppArena == nullptr) return 3;
  HeapArenaConfig config{};
  if (pConfig != nullptr) config = *pConfig;
  // Block and size are accepted only together, and so are the map and unmap functions. These
  // checks answer 3 and leave the outputs as they were.
  if ((config.pInitialBlock == nullptr) != (config.initialBlockSize == 0)) return 3;
  if ((config.pfMap == nullptr) != (config.pfUnmap == nullptr)) return 3;
  if (config.pfMap == nullptr) {
    config.pfMap = systemMap;
    config.pfUnmap = systemUnmap;
  }
  if (config.pfRemap == nullptr) config.pfRemap = systemRemap;

  // Used once the arguments are in order but no region can be set up: handle and callbacks are
  // cleared, so the caller does not hold stale ones.
  auto refuse = [&]() {
    *ppArena = nullptr;
    clearInterface(pInterface);
    return 1;
  };

  char *base;
  size_t size;
  uint32_t flags;
  if (config.pInitialBlock != nullptr) {
    const uint64_t smallest = kStateChunk + kEndReserve;
    const uint64_t largest = ~uint64_t(0) - (kStateChunk + kEndReserve + kPageSize) + 1;
    if (config.initialBlockSize <= smallest || config.initialBlockSize >= largest ||
        config.initialBlockSize > std::numeric_limits<size_t>::max()) {
      return refuse();
    }
    char *raw = static_cast<char *>(config.pInitialBlock);
    // Bytes to skip up to the next multiple of 8: an address ending in 3 gives 5, an aligned one
    // gives 0.
    const size_t adjust = (kAlignMask + 1 - (reinterpret_cast<uintptr_t>(raw) & kAlignMask)) & kAlignMask;
    base = raw + adjust;
    size = (size_t(config.initialBlockSize) - adjust) & ~kAlignMask;
    // Checked again, because aligning the start and rounding the size can take up to 14 bytes.
    if (size <= smallest) return refuse();
    flags = kRegionExternal;
  } else {
    size = kDefaultGranularity;
    void *raw = config.pfMap(size);
    if (mapFailed(raw)) return refuse();
    base = static_cast<char *>(raw);
    if ((reinterpret_cast<uintptr_t>(base) & kAlignMask) != 0) {
      config.pfUnmap(raw, size);
      return refuse();
    }
    flags = kRegionMapped;
  }

  Chunk *stateChunk = reinterpret_cast<Chunk *>(base);
  // The state is an ordinary block in use with PINUSE set, so the chunk behind it never merges
  // into it and the walks step over it.
  stateChunk->head = kStateChunk | PINUSE | CINUSE;
  HeapArena *m = static_cast<HeapArena *>(toMem(stateChunk));
  std::memset(static_cast<void *>(m), 0, sizeof(HeapArena));
  m->trimThreshold = std::numeric_limits<size_t>::max();
  m->mmapThreshold = std::numeric_limits<size_t>::max();
  m->granularity = kDefaultGranularity;
  m->map = config.pfMap;
  m->unmap = config.pfUnmap;
  m->remap = config.pfRemap;
  m->statistics = config.bStatistics;
  m->top = at(stateChunk, kStateChunk);
  // What is left after the state chunk and the end reserve; for a default region 262144 - 1288 -
  // 96 = 260760 bytes.
  m->topSize = size - kStateChunk - kEndReserve;
  m->top->head = m->topSize | PINUSE;
  writeFence(base, size, false);
  Region *rec = recordSlot(base, size);
  *rec = Region{base, size, 0, 0, 0, nullptr, flags};
  m->regions = rec;
  m->cache = rec;
  if (flags == kRegionMapped) {
    noteMapped(m, size, true);
  } else {  // the caller's block is held, not mapped from the system
    m->footprint = m->maxFootprint = size;
  }

  pInterface->pfmalloc = cbAllocate;
  pInterface->pfcalloc = cbAllocateZeroed;
  pInterface->pfrealloc = cbResize;
  pInterface->pffree = cbFree;
  *ppArena = m;
  return 0;
}

int heap_DestroyArena(HeapArena **ppArena) {
  if (ppArena == nullptr || *ppArena == nullptr) return 3;
  HeapArena *m = *ppArena;
  // Copied out first, since the arena state is unmapped together with the last region.
  const HeapUnmapFunction unmap = m->unmap;
  // Newest first; the region holding the state comes last.
  for (Region *r = m->regions; r != nullptr;) {
    Region *next = r->next;
    // A block supplied by the caller is left to the caller.
    if ((r->flags & kRegionMapped) != 0 && (r->flags & kRegionExternal) == 0) unmap(r->base, r->size);
    r = next;
  }
  *ppArena = nullptr;
  return 0;
}

int heap_Trim(HeapArena *pArena, size_t reserve, size_t *pReleased) {
  if (pArena == nullptr || pReleased == nullptr) return 3;
  *pReleased = trim(pArena, reserve);
  return 0;
}

int heap_GetStatistics(HeapArena *pArena, HeapArenaStatistics *pStatistics) {
  if (pArena == nullptr || pStatistics == nullptr) return 3;
  if (!pArena->statistics) {
    std::memset(pStatistics, 0, sizeof *pStatistics);
    return 2;
  }
  HeapArenaStatistics s = pArena->stats;
  uint64_t held = 0;
  walk(pArena, [&](Chunk *, size_t cs, bool inUse) {
    if (inUse) held += cs;
  });
  // The walk also meets chunks that the counters leave out, such as the 1288 bytes of the state
  // chunk, so held is normally above bytesInUse. The same difference is added to the peak.
  s.bytesAllocatedWalk = held;
  s.bytesInUsePeakWalk = s.bytesInUsePeak + (held - s.bytesInUse);
  *pStatistics = s;
  return 0;
}

void *heap_Memalign(HeapArena *pArena, size_t alignment, size_t size) {
  if (pArena == nullptr || size == 0) return nullptr;
  HeapArena *m = pArena;
  // Payloads are aligned to 8 bytes anyway, so such requests take the plain path.
  if (alignment <= kAlignMask + 1) {
    void *mem = allocate(m, size);
    if (mem != nullptr) noteAllocated(m, mem);
    return mem;
  }
  if (alignment < kMinChunk) alignment = kMinChunk;
  if ((alignment & (alignment - 1)) != 0) {
    // Rounds an alignment that is no power of two up to the next one, 48 to 64 for example,
    // because the address is rounded with a mask.
    size_t a = kMinChunk;
    while (a < alignment && a <= (std::numeric_limits<size_t>::max() >> 1)) a <<= 1;
    if (a < alignment) return nullptr;
    alignment = a;
  }
  if (size >= kMaxRequest - alignment - kMinChunk) return nullptr;
  const size_t nb = requestToSize(size);
  // Asks for enough to move the start forward to an aligned address and still leave a whole chunk
  // in front of it.
  Chunk *p = allocateChunk(m, nb + alignment + kMinChunk - kOverhead);
  if (p == nullptr) return nullptr;
  const uintptr_t mem = reinterpret_cast<uintptr_t>(toMem(p));
  if ((mem % alignment) != 0) {
    const uintptr_t alignedMem = (mem + alignment - 1) & ~(uintptr_t(alignment) - 1);
    Chunk *br = toChunk(reinterpret_cast<void *>(alignedMem));
    // The space in front must be able to stand as a chunk. With alignment 64 and a payload at
    // 0x1030, 0x1040 would leave 16 bytes in front, so the block moves to 0x1080 and leaves 80.
    if (reinterpret_cast<char *>(br) - reinterpret_cast<char *>(p) < static_cast<ptrdiff_t>(kMinChunk)) {
      br = at(br, alignment);
    }
    const size_t lead = size_t(reinterpret_cast<char *>(br) - reinterpret_cast<char *>(p));
    const size_t rest = chunkSize(p) - lead;
    // The aligned block gets its header before the front part is freed; that free then clears its
    // PINUSE bit and writes the foot.
    br->head = rest | PINUSE | CINUSE;
    setInuseKeepPinuse(p, lead);
    freeChunk(m, p);
    p = br;
  }
  splitTail(m, p, nb);
  noteAllocated(m, toMem(p));
  return toMem(p);
}

void **heap_IndependentCalloc(HeapArena *pArena, size_t n, size_t elementSize, void **pBlocks) {
  if (pArena == nullptr) return nullptr;
  return allocateIndependent(pArena, n, elementSize, nullptr, pBlocks, true);
}

void **heap_IndependentComalloc(HeapArena *pArena, size_t n, const size_t *pSizes, void **pBlocks) {
  if (pArena == nullptr || pSizes == nullptr) return nullptr;
  return allocateIndependent(pArena, n, 0, pSizes, pBlocks, false);
}

size_t heap_UsableSize(const void *pBlock) {
  if (pBlock == nullptr) return 0;
  const Chunk *p = toChunk(pBlock);
  // The payload includes the foot word of the next chunk, so just 8 bytes are lost: a chunk of 112
  // offers 104. A freed block gives 0.
  return cinuse(p) ? chunkSize(p) - kOverhead : 0;
}

size_t heap_Footprint(HeapArena *pArena) { return pArena != nullptr ? pArena->footprint : 0; }

size_t heap_MaxFootprint(HeapArena *pArena) { return pArena != nullptr ? pArena->maxFootprint : 0; }

int heap_GetInfo(HeapArena *pArena, HeapArenaInfo *pInfo) {
  if (pArena == nullptr || pInfo == nullptr) return 3;
  HeapArenaInfo info{};
  info.arena = pArena->footprint;
  info.usmblks = pArena->maxFootprint;
  // walk leaves top out, so it enters the free count and the free bytes here.
  info.ordblks = pArena->topSize > 0 ? 1 : 0;
  info.fordblks = pArena->topSize;
  walk(pArena, [&](Chunk *, size_t cs, bool inUse) {
    if (inUse) {
      info.uordblks += cs;
    } else {
      ++info.ordblks;
      info.fordblks += cs;
    }
  });
  info.keepcost = pArena->topSize;
  *pInfo = info;
  return 0;
}

int heap_SetParameter(HeapArena *pArena, int parameter, size_t value) {
  if (pArena == nullptr) return 3;
  switch (parameter) {
    case HEAP_PARAM_TRIM_THRESHOLD: pArena->trimThreshold = value; return 0;
    case HEAP_PARAM_GRANULARITY:
      // grow rounds with a mask and trim counts in whole units, so only powers of two from the
      // page size up are taken.
      if (value < kPageSize || (value & (value - 1)) != 0) return 3;
      pArena->granularity = value;
      return 0;
    case HEAP_PARAM_MMAP_THRESHOLD: pArena->mmapThreshold = value; return 0;
    default: return 3;
  }
}

int heap_CheckIntegrity(HeapArena *pArena) { return pArena != nullptr ? checkArena(pArena) : 3; }

}  // extern "C"
