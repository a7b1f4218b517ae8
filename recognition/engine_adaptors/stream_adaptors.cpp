// Stream adaptors for the recogniser engine: file streams, memory streams and
// the chunk reader.
#include "recognition/engine_adaptors/stream_adaptors.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr int kOk = 0;
constexpr int kNoResource = 1;
constexpr int kBadArgument = 2;

// ---------------------------------------------------------------- file streams

FILE *asFile(void *inst) { return static_cast<FILE *>(inst); }

// An unknown origin or an offset that does not fit answers -1 before fseeko is called, so the file
// position stays where it was.
int fileSeek(void *inst, LH_S64 offset, int origin) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return -1;
  }
  // Where off_t is narrower than LH_S64, the cast below would cut the offset and move to a wrong
  // place; such offsets are refused instead.
  if (offset < std::numeric_limits<off_t>::min() || offset > std::numeric_limits<off_t>::max()) return -1;
  return fseeko(asFile(inst), static_cast<off_t>(offset), whence);
}

int fileError(void *inst) { return ferror(asFile(inst)); }

size_t fileRead(void *dst, size_t size, size_t count, void *inst) { return fread(dst, size, count, asFile(inst)); }

size_t fileWrite(const void *src, size_t size, size_t count, void *inst) {
  return fwrite(src, size, count, asFile(inst));
}

int fileCloseInput(void *inst) { return fclose(asFile(inst)); }
int fileCloseOutput(void *inst, int /*discard*/) { return fclose(asFile(inst)); }
// These two report success without touching the FILE, so written data may still sit in its buffer
// until closeFile runs.
int fileKeepInput(void * /*inst*/) { return 0; }
int fileKeepOutput(void * /*inst*/, int /*discard*/) { return 0; }

// Arguments are checked before fopen and the table is filled after it, so a refused call neither
// opens a file nor changes the caller's places.
int openFileInput(const char *path, LH_ISTREAM_INTERFACE *ifc, void **inst, bool closeOnFinish) {
  if (path == nullptr || ifc == nullptr || inst == nullptr) return kBadArgument;
  FILE *f = fopen(path, "rb");
  if (f == nullptr) return kNoResource;
  ifc->pfread = fileRead;
  ifc->pfseek = fileSeek;
  ifc->pferror = fileError;
  ifc->pffinished = closeOnFinish ? fileCloseInput : fileKeepInput;
  *inst = f;
  return kOk;
}

// Mode "wb" empties an existing file as soon as it is opened, before the first write.
int openFileOutput(const char *path, LH_OSTREAM_INTERFACE *ifc, void **inst, bool closeOnFinish) {
  if (path == nullptr || ifc == nullptr || inst == nullptr) return kBadArgument;
  FILE *f = fopen(path, "wb");
  if (f == nullptr) return kNoResource;
  ifc->pfwrite = fileWrite;
  ifc->pfseek = fileSeek;
  ifc->pferror = fileError;
  ifc->pffinished = closeOnFinish ? fileCloseOutput : fileKeepOutput;
  *inst = f;
  return kOk;
}

int closeFile(void **place) {
  if (place == nullptr || *place == nullptr) return kBadArgument;
  FILE *f = asFile(*place);
  // Whatever fclose answers, the handle is gone afterwards: never leave it
  // in the place for a second close.
  *place = nullptr;
  return fclose(f) == 0 ? kOk : 1;
}

// -------------------------------------------------------------- memory streams

StreamMemory *asMemory(void *inst) { return static_cast<StreamMemory *>(inst); }

// All four functions are required, although the streams and the reader here call only pfmalloc and
// pffree.
bool heapComplete(const LH_HEAP_INTERFACE *heap) {
  return heap != nullptr && heap->pfmalloc != nullptr && heap->pfcalloc != nullptr && heap->pfrealloc != nullptr &&
         heap->pffree != nullptr;
}

// Works out the target from the origin's base, then accepts it only between 0 and the size. With
// position 5, offset 2 and origin 1 the target is 7. A failure is stored in the status, which
// makes later seeks, reads and writes on this record fail as well.
int memorySeek(void *inst, LH_S64 offset, int origin) {
  StreamMemory *m = asMemory(inst);
  if (m->status != STREAM_MEMORY_OK) return m->status;
  // Positions are kept below 2^63 so that signed arithmetic stays exact.
  auto base = [](uint64_t v) { return static_cast<LH_S64>(v); };
  LH_S64 target = 0;
  bool overflow = false;
  switch (origin) {
    case 0: target = offset; break;
    case 1: overflow = __builtin_add_overflow(base(m->position), offset, &target); break;
    case 2: overflow = __builtin_add_overflow(base(m->highWater), offset, &target); break;
    default: m->status = STREAM_MEMORY_BAD_ORIGIN; return m->status;
  }
  if (overflow) {
    // The sign of the offset tells which end the sum ran off.
    m->status = offset < 0 ? STREAM_MEMORY_BEFORE_START : STREAM_MEMORY_PAST_END;
    // Running past the end puts the position back to 0, while a target before the start or a bad
    // origin leaves it alone.
    if (m->status == STREAM_MEMORY_PAST_END) m->position = 0;
    return m->status;
  }
  if (target < 0) {
    m->status = STREAM_MEMORY_BEFORE_START;
    return m->status;
  }
  const uint64_t pos = static_cast<uint64_t>(target);
  // A position equal to the size is valid: it is the end, where reads give 0 items. A counting
  // output has no data pointer and so no upper bound here.
  if (m->pData != nullptr && pos > m->size) {
    m->status = STREAM_MEMORY_PAST_END;
    m->position = 0;
    return m->status;
  }
  m->position = pos;
  // On an output a forward seek alone raises the mark, and with it the length stored at finish. On
  // an input the mark already stands at the data size.
  if (pos > m->highWater) m->highWater = pos;
  return m->status;
}

int memoryError(void *inst) { return asMemory(inst)->status; }

// Serves whole items only. With 10 bytes left and 3 items of 4 requested, it copies 2 items, moves
// on by 8 and leaves the last 2 bytes unread. Coming up short does not set the status.
size_t memoryRead(void *dst, size_t size, size_t count, void *inst) {
  StreamMemory *m = asMemory(inst);
  if (m->status != STREAM_MEMORY_OK || size == 0 || count == 0 || m->position >= m->size) return 0;
  const uint64_t available = m->size - m->position;
  // Dividing the remaining bytes avoids computing size * count, which could overflow; items * size
  // below can never exceed what is available.
  uint64_t items = available / size;
  if (items > count) items = count;
  const uint64_t bytes = items * size;
  if (bytes > 0) std::memcpy(dst, m->pData + m->position, bytes);
  m->position += bytes;
  if (m->position > m->highWater) m->highWater = m->position;
  return static_cast<size_t>(items);
}

// A write is all or nothing: when the whole request does not fit, no byte is copied, the position
// stays and the status becomes STREAM_MEMORY_PAST_END.
size_t memoryWrite(const void *src, size_t size, size_t count, void *inst) {
  StreamMemory *m = asMemory(inst);
  if (m->status != STREAM_MEMORY_OK) return 0;
  uint64_t bytes = 0;
  uint64_t end = 0;
  // The end must also fit in LH_S64, because memorySeek converts the position and the high-water
  // mark to that signed type.
  if (__builtin_mul_overflow(static_cast<uint64_t>(size), static_cast<uint64_t>(count), &bytes) ||
      __builtin_add_overflow(m->position, bytes, &end) ||
      end > static_cast<uint64_t>(std::numeric_limits<LH_S64>::max())) {
    m->status = STREAM_MEMORY_PAST_END;
    return 0;
  }
  // Without a destination the capacity is ignored and src is never read; only the position and the
  // mark advance.
  if (m->pData != nullptr) {
    if (end > m->size) {
      m->status = STREAM_MEMORY_PAST_END;
      return 0;
    }
    if (bytes > 0) std::memcpy(m->pData + m->position, src, bytes);
  }
  m->position = end;
  if (end > m->highWater) m->highWater = end;
  return count;
}

// The record itself is freed here, so the instance pointer must not be used again. The caller's
// data is left alone.
int memoryFinishInput(void *inst) {
  StreamMemory *m = asMemory(inst);
  m->heap.pffree(m->pHeapInst, m);
  return 0;
}

// Stores the result through pLength, so the caller's variable must live until this call. An
// earlier failure does not matter: the length is still the highest position reached.
int memoryFinishOutput(void *inst, int discard) {
  StreamMemory *m = asMemory(inst);
  if (discard != 0) {
    // Clears up to the mark only; bytes of the destination beyond it keep their old contents.
    if (m->pData != nullptr && m->highWater > 0) std::memset(m->pData, 0, m->highWater);
    *m->pLength = 0;
  } else {
    *m->pLength = static_cast<size_t>(m->highWater);
  }
  m->heap.pffree(m->pHeapInst, m);
  return 0;
}

// Sets every field, since memory from pfmalloc has no defined contents. The open functions then
// fill in the data, the size and, for output, the length pointer.
StreamMemory *newMemoryRecord(const LH_HEAP_INTERFACE *heap, void *heapInst) {
  void *raw = heap->pfmalloc(heapInst, sizeof(StreamMemory));
  if (raw == nullptr) return nullptr;
  StreamMemory *m = static_cast<StreamMemory *>(raw);
  m->heap = *heap;
  m->pHeapInst = heapInst;
  m->pData = nullptr;
  m->position = 0;
  m->size = 0;
  m->highWater = 0;
  m->pLength = nullptr;
  m->status = STREAM_MEMORY_OK;
  return m;
}

// ---------------------------------------------------------------- chunk reader

StreamChunkReader *asReader(void *inst) { return static_cast<StreamChunkReader *>(inst); }

// Returns the source's own seek result, so a memory source whose status is already nonzero cannot
// be rewound.
int chunkRewind(void *inst) {
  StreamChunkReader *r = asReader(inst);
  return r->source.pfseek(r->pSourceInst, 0, 0);
}

int chunkClose(void *inst) {
  StreamChunkReader *r = asReader(inst);
  // The source is finished first; if it answers nonzero, neither the buffer nor the record has
  // been freed.
  if (r->source.pffinished(r->pSourceInst) != 0) return 1;
  // The heap table and instance are copied out because they live in the record that the last call
  // frees.
  const LH_HEAP_INTERFACE heap = r->heap;
  void *heapInst = r->pHeapInst;
  heap.pffree(heapInst, r->pBuffer);
  heap.pffree(heapInst, r);
  return 0;
}

// Tests for more data by reading one byte and stepping back over it, so the source has to support
// relative seeks. The source position ends up unchanged.
int chunkHasMore(void *inst, LH_BOOL *hasMore) {
  StreamChunkReader *r = asReader(inst);
  uint8_t probe = 0;
  if (r->source.pfread(&probe, 1, 1, r->pSourceInst) == 1) {
    *hasMore = LH_TRUE;
    return r->source.pfseek(r->pSourceInst, -1, 1);
  }
  *hasMore = LH_FALSE;
  return 0;
}

// The last chunk may be short: 1000 bytes come as 768, then 232. After that the end shows as null
// data with length 0, while the return value stays 0.
int chunkNext(void *inst, const void **data, size_t *length) {
  StreamChunkReader *r = asReader(inst);
  const size_t got = r->source.pfread(r->pBuffer, 1, r->bufferSize, r->pSourceInst);
  if (got > 0) {
    *data = r->pBuffer;
    *length = got;
  } else {
    *data = nullptr;
    *length = 0;
  }
  return 0;
}

// Chunks lie in the reader's own buffer, which chunkClose frees, so there is nothing to give back.
int chunkRelease(void * /*inst*/, const void * /*data*/) { return 0; }

}  // namespace

extern "C" {

int stream_OpenFileInput(const char *szPath, LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst) {
  return openFileInput(szPath, pInterface, ppStreamInst, true);
}

int stream_OpenFileOutput(const char *szPath, LH_OSTREAM_INTERFACE *pInterface, void **ppStreamInst) {
  return openFileOutput(szPath, pInterface, ppStreamInst, true);
}

int stream_OpenFileInputNoClose(const char *szPath, LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst) {
  return openFileInput(szPath, pInterface, ppStreamInst, false);
}

int stream_OpenFileOutputNoClose(const char *szPath, LH_OSTREAM_INTERFACE *pInterface, void **ppStreamInst) {
  return openFileOutput(szPath, pInterface, ppStreamInst, false);
}

int stream_CloseFileInput(void **ppFile) { return closeFile(ppFile); }

int stream_CloseFileOutput(void **ppFile) { return closeFile(ppFile); }

int stream_OpenMemoryInput(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const void *pData, size_t dataSize,
                           LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst) {
  // Null data is refused even when dataSize is 0.
  if (!heapComplete(pHeap) || pData == nullptr || pInterface == nullptr || ppStreamInst == nullptr) {
    return kBadArgument;
  }
  StreamMemory *m = newMemoryRecord(pHeap, pHeapInst);
  if (m == nullptr) return kNoResource;
  // The data is only read; the record shares one layout with the output
  // stream, whose destination is writable.
  m->pData = static_cast<uint8_t *>(const_cast<void *>(pData));
  m->size = dataSize;
  // Starting the mark at the data size makes origin 2 count from the end of the data.
  m->highWater = dataSize;
  pInterface->pfread = memoryRead;
  pInterface->pfseek = memorySeek;
  pInterface->pferror = memoryError;
  pInterface->pffinished = memoryFinishInput;
  *ppStreamInst = m;
  return kOk;
}

int stream_OpenChunkedInput(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const void *pData, size_t dataSize,
                            LH_ISTREAM_INTERFACE *pInterface, void **ppStreamInst) {
  return stream_OpenMemoryInput(pHeap, pHeapInst, pData, dataSize, pInterface, ppStreamInst);
}

int stream_OpenMemoryOutput(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, void *pDestination, size_t *pLength,
                            LH_OSTREAM_INTERFACE *pInterface, void **ppStreamInst) {
  if (!heapComplete(pHeap) || pLength == nullptr || pInterface == nullptr || ppStreamInst == nullptr) {
    return kBadArgument;
  }
  StreamMemory *m = newMemoryRecord(pHeap, pHeapInst);
  if (m == nullptr) return kNoResource;
  m->pData = static_cast<uint8_t *>(pDestination);
  // The capacity is read once, here; later changes to the caller's variable do not move the limit.
  m->size = *pLength;
  m->pLength = pLength;
  pInterface->pfwrite = memoryWrite;
  pInterface->pfseek = memorySeek;
  pInterface->pferror = memoryError;
  pInterface->pffinished = memoryFinishOutput;
  *ppStreamInst = m;
  return kOk;
}

int stream_OpenChunkReader(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const LH_ISTREAM_INTERFACE *pSource,
                           void *pSourceInst, STREAM_CHUNK_INTERFACE *pInterface, void **ppReader) {
  if (!heapComplete(pHeap) || pSource == nullptr || pSource->pfread == nullptr || pSource->pfseek == nullptr ||
      pSource->pferror == nullptr || pSource->pffinished == nullptr || pInterface == nullptr || ppReader == nullptr) {
    return kBadArgument;
  }
  void *raw = pHeap->pfmalloc(pHeapInst, sizeof(StreamChunkReader));
  if (raw == nullptr) return kNoResource;
  void *buffer = pHeap->pfmalloc(pHeapInst, STREAM_CHUNK_SIZE);
  if (buffer == nullptr) {
    // The record is given back when the buffer is refused. The source is not finished on failure
    // and remains the caller's.
    pHeap->pffree(pHeapInst, raw);
    return kNoResource;
  }
  StreamChunkReader *r = static_cast<StreamChunkReader *>(raw);
  r->heap = *pHeap;
  r->pHeapInst = pHeapInst;
  r->pBuffer = static_cast<uint8_t *>(buffer);
  r->bufferSize = STREAM_CHUNK_SIZE;
  // The table is copied, so the caller's may go out of scope, as the local one in
  // stream_OpenFileChunkReader does.
  r->source = *pSource;
  r->pSourceInst = pSourceInst;
  pInterface->pfRewind = chunkRewind;
  pInterface->pfClose = chunkClose;
  pInterface->pfHasMore = chunkHasMore;
  pInterface->pfNextChunk = chunkNext;
  pInterface->pfReleaseChunk = chunkRelease;
  *ppReader = r;
  return kOk;
}

int stream_OpenFileChunkReader(const LH_HEAP_INTERFACE *pHeap, void *pHeapInst, const char *szPath,
                               STREAM_CHUNK_INTERFACE *pInterface, void **ppReader) {
  // Checked before the file is opened, so that a bad argument needs no closing.
  if (!heapComplete(pHeap) || szPath == nullptr || pInterface == nullptr || ppReader == nullptr) {
    return kBadArgument;
  }
  LH_ISTREAM_INTERFACE source;
  void *sourceInst = nullptr;
  const int opened = stream_OpenFileInput(szPath, &source, &sourceInst);
  if (opened != kOk) return opened;
  const int wrapped = stream_OpenChunkReader(pHeap, pHeapInst, &source, sourceInst, pInterface, ppReader);
  if (wrapped != kOk) source.pffinished(sourceInst);  // the file would otherwise stay open
  return wrapped;
}

}  // extern "C"
