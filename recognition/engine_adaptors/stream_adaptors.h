/*
 * Stream adaptors for the recogniser engine: input and output streams over
 * files and over blocks of memory, and a chunk reader that serves any input
 * stream in buffers of STREAM_CHUNK_SIZE bytes.
 *
 * An open function fills the caller's interface table and instance place;
 * from then on the stream belongs to whoever calls its finish operation
 * (normally the engine). Open functions return 0 on success, 1 when the file
 * cannot be opened or a record cannot be allocated, and 2 for a bad argument.
 * On failure the caller's places are left untouched.
 */
#ifndef RECOGNITION_ENGINE_ADAPTORS_STREAM_ADAPTORS_H
#define RECOGNITION_ENGINE_ADAPTORS_STREAM_ADAPTORS_H

#include <stddef.h>
#include <stdint.h>

#include "lh_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer through which the chunk reader serves its source. */
#define STREAM_CHUNK_SIZE 768

/* Memory stream status values, as returned by pferror and pfseek. */
enum {
  STREAM_MEMORY_OK = 0,
  STREAM_MEMORY_PAST_END = 1,   /* seek beyond the data, or a write that did not fit */
  STREAM_MEMORY_BAD_ORIGIN = 3, /* seek origin other than 0, 1 and 2 */
  STREAM_MEMORY_BEFORE_START = 4 /* seek to a position before the start */
};

/* Record of a memory input or output stream; allocated through the heap
 * named at opening and freed by the stream's finish operation. */
typedef struct StreamMemory {
  LH_HEAP_INTERFACE heap;  /* the four heap functions, copied */
  void *pHeapInst;
  uint8_t *pData;          /* input: the data; output: destination or null */
  uint64_t position;
  uint64_t size;           /* input: data size; output: capacity */
  uint64_t highWater;      /* largest position reached */
  size_t *pLength;         /* output only: the caller's length variable */
  int status;              /* 0 while sound; stays once nonzero */
} StreamMemory;

/* Chunk reader interface: five entries, in this order. A chunk handed out by
 * pfNextChunk stays valid until the next call of pfNextChunk. */
typedef struct STREAM_CHUNK_INTERFACE_S {
  int (*pfRewind)(void *pReader);
  int (*pfClose)(void *pReader);
  int (*pfHasMore)(void *pReader, LH_BOOL *pbHasMore);
  int (*pfNextChunk)(void *pReader, const void **ppData, size_t *pLength);
  int (*pfReleaseChunk)(void *pReader, const void *pData);
} STREAM_CHUNK_INTERFACE;

/* Record of a chunk reader; allocated through the heap named at opening. */
typedef struct StreamChunkReader {
  LH_HEAP_INTERFACE heap;
  void *pHeapInst;
  uint8_t *pBuffer;        /* STREAM_CHUNK_SIZE bytes, from the heap */
  size_t bufferSize;
  LH_ISTREAM_INTERFACE source;
  void *pSourceInst;
} StreamChunkReader;

/* File streams: the instance is a FILE* opened with "rb" or "wb". The finish
 * operation closes the file and returns the result of closing. */
int stream_OpenFileInput(const char *szPath, LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst);
int stream_OpenFileOutput(const char *szPath, LH_OSTREAM_INTERFACE *pInterface, void **ppStreamInst);

/* The same file streams whose finish operation leaves the file open; the
 * caller closes it afterwards with stream_CloseFileInput/Output. */
int stream_OpenFileInputNoClose(const char *szPath, LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst);
int stream_OpenFileOutputNoClose(const char *szPath, LH_OSTREAM_INTERFACE *pInterface, void **ppStreamInst);

/* Close a file left open by the no-close streams and clear the place.
 * 0 on success; 1 when closing fails; 2 for a null place or a null file.
 * The place is cleared in both of the first two cases: after a failed close
 * the file handle is no longer usable. */
int stream_CloseFileInput(void **ppFile);
int stream_CloseFileOutput(void **ppFile);

/* Memory input over the caller's data, read in place (not copied). */
int stream_OpenMemoryInput(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const void *pData, size_t dataSize,
                           LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst);

/* Memory input over a model or context image linked into the program; the
 * engine reads the image in place. Behaves exactly as stream_OpenMemoryInput. */
int stream_OpenChunkedInput(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const void *pData, size_t dataSize,
                            LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst);

/* Memory output into pDestination (or, when it is null, counting only).
 * *pLength gives the capacity at opening; the finish operation stores the
 * number of bytes written there (0 when asked to discard). */
int stream_OpenMemoryOutput(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, void *pDestination, size_t *pLength,
                            LH_OSTREAM_INTERFACE *pInterface, void **ppStreamInst);

/* Chunk reader over any input stream. Closing the reader finishes the source. */
int stream_OpenChunkReader(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const LH_ISTREAM_INTERFACE *pSource,
                           void *pSourceInst, STREAM_CHUNK_INTERFACE *pInterface, void **ppReader);

/* File input stream wrapped in a chunk reader. */
int stream_OpenFileChunkReader(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const char *szPath,
                               STREAM_CHUNK_INTERFACE *pInterface, void **ppReader);

#ifdef __cplusplus
}
#endif

#endif /* RECOGNITION_ENGINE_ADAPTORS_STREAM_ADAPTORS_H */
