/*
 * Arena heap for the recogniser engine. One arena per recogniser helper
 * instance; it takes its memory as whole regions from map/unmap/remap
 * functions chosen at creation (anonymous memory maps by default, or a
 * caller-supplied block that it never releases) and hands it to the engine
 * through the four callbacks of LH_HEAP_INTERFACE.
 *
 * Small requests (up to 240 bytes) are served from 32 exact-size bins, larger
 * ones from 32 size-ordered trees; every block lies inside a region, however
 * large. Freed memory stays in the arena until heap_Trim or heap_DestroyArena.
 * An arena has no lock: use it from one thread.
 *
 * The heap_ functions return 0 on success, 1 when an arena cannot be made,
 * 2 when an arena keeps no statistics, and 3 for a bad argument.
 */
#ifndef RECOGNITION_ENGINE_ADAPTORS_HEAP_ARENA_H
#define RECOGNITION_ENGINE_ADAPTORS_HEAP_ARENA_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "lh_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HeapArena HeapArena;

/* Region functions. map answers a new readable and writable region of the
 * given size, or null or (void*)-1 on failure; unmap answers 0 on success;
 * remap resizes a region in place (it must keep its address) to *pNewSize
 * and answers nonzero on success. */
typedef void *(*HeapMapFunction)(size_t size);
typedef int (*HeapUnmapFunction)(void *pAddress, size_t size);
typedef int (*HeapRemapFunction)(void *pAddress, size_t oldSize, size_t *pNewSize, unsigned int flags);

/* Creation record. Initial block and its size go together, as do map and
 * unmap; null map/unmap/remap mean the system's anonymous maps. */
typedef struct HeapArenaConfig {
  void *pInitialBlock;
  uint64_t initialBlockSize;
  HeapMapFunction pfMap;
  HeapUnmapFunction pfUnmap;
  HeapRemapFunction pfRemap;
  bool bStatistics;
} HeapArenaConfig;

/* Usage statistics. Byte values count whole chunks, headers included;
 * the smallest and largest sizes are the requested ones. */
typedef struct HeapArenaStatistics {
  uint64_t allocCount;          /* successful allocations */
  uint64_t allocMaxSize;
  uint64_t allocMinSize;
  uint64_t zallocCount;         /* successful zeroed allocations */
  uint64_t zallocMaxSize;       /* count times size */
  uint64_t zallocMinSize;
  uint64_t resizeCount;         /* successful resizes */
  uint64_t resizeMaxSize;
  uint64_t resizeMinSize;
  uint64_t freeCount;           /* frees of a non-null block */
  uint64_t freeNullCount;       /* frees of a null pointer */
  uint64_t failedCount;         /* allocations, zeroed allocations, resizes that answered null */
  uint64_t freeOutsideCount;    /* frees of a pointer outside every region (null included) */
  uint64_t regionLookups;       /* blocks not in the last region used */
  uint64_t regionsMapped;
  uint64_t regionsMappedPeak;
  uint64_t bytesMapped;
  uint64_t bytesMappedPeak;
  uint64_t bytesInUse;
  uint64_t bytesInUsePeak;
  uint64_t bytesAllocatedWalk;  /* in-use chunks counted by a walk at query time */
  uint64_t bytesInUsePeakWalk;  /* bytesInUsePeak + (bytesAllocatedWalk - bytesInUse) */
} HeapArenaStatistics;

/* Ten-value usage summary. */
typedef struct HeapArenaInfo {
  uint64_t arena;     /* bytes held from regions */
  uint64_t ordblks;   /* number of free chunks (the top chunk included) */
  uint64_t smblks;    /* always 0 */
  uint64_t hblks;     /* always 0: no separately mapped blocks */
  uint64_t hblkhd;    /* always 0 */
  uint64_t usmblks;   /* peak bytes held from regions */
  uint64_t fsmblks;   /* always 0 */
  uint64_t uordblks;  /* bytes in allocated chunks */
  uint64_t fordblks;  /* bytes in free chunks */
  uint64_t keepcost;  /* bytes of the top chunk that trimming could release */
} HeapArenaInfo;

/* Parameters for heap_SetParameter. */
enum {
  HEAP_PARAM_TRIM_THRESHOLD = -1, /* free trims by itself when the top exceeds it */
  HEAP_PARAM_GRANULARITY = -2,    /* region request unit: power of two, at least 4096 */
  HEAP_PARAM_MMAP_THRESHOLD = -3  /* kept for compatibility; blocks are never mapped separately */
};

int heap_CreateArena(const HeapArenaConfig *pConfig, LH_HEAP_INTERFACE *pInterface, HeapArena **ppArena);
int heap_DestroyArena(HeapArena **ppArena);
int heap_Trim(HeapArena *pArena, size_t reserve, size_t *pReleased);
int heap_GetStatistics(HeapArena *pArena, HeapArenaStatistics *pStatistics);

/* Further arena operations. */
void *heap_Memalign(HeapArena *pArena, size_t alignment, size_t size);
/* n blocks of elementSize zeroed bytes each, carved from one request; the
 * blocks go to pBlocks, or to a new array from the arena when pBlocks is null.
 * Answers the array, or null. Each block is freed on its own. */
void **heap_IndependentCalloc(HeapArena *pArena, size_t n, size_t elementSize, void **pBlocks);
/* n blocks of the given sizes, as above but not zeroed. */
void **heap_IndependentComalloc(HeapArena *pArena, size_t n, const size_t *pSizes, void **pBlocks);
/* Bytes usable in a block handed out by an arena; 0 for null. */
size_t heap_UsableSize(const void *pBlock);
size_t heap_Footprint(HeapArena *pArena);
size_t heap_MaxFootprint(HeapArena *pArena);
int heap_GetInfo(HeapArena *pArena, HeapArenaInfo *pInfo);
/* 0 when the value was taken, 3 for a null arena, an unknown parameter or a
 * bad granularity. */
int heap_SetParameter(HeapArena *pArena, int parameter, size_t value);

/* Diagnostics: walks every region, bin and tree and answers 0 when the
 * arena's bookkeeping is consistent, else the number of the first failed
 * check. Costs time in proportion to the number of chunks. */
int heap_CheckIntegrity(HeapArena *pArena);

#ifdef __cplusplus
}
#endif

#endif /* RECOGNITION_ENGINE_ADAPTORS_HEAP_ARENA_H */
