/*
 * Moves bytes through a fixed-size ring with memcpy, keeping the free and used counts beside the
 * two positions. Writing and reading share one copy routine, which advances a position and its
 * room to the end, while the callers adjust the counts. A full and an empty ring both have equal
 * positions, so only the counts tell them apart. A FIFO must go through fifo_Create or fifo_Init
 * before bytes are written or read.
 */
#include "recognition/fifo/fifo.h"

#include <cstdlib>
#include <cstring>

// Identification of the module inside the program image.
extern "C" const char fifo_moduleId[] = "MODULE:fifo 1.0.5.0.0 (" __DATE__ ")";

namespace {

void setEmpty(ByteFifo *f, uint8_t *storage, uint32_t capacity) {
  f->buffer = storage;
  f->readPos = storage;
  f->writePos = storage;
  f->capacity = capacity;
  f->free = capacity;
  f->used = 0;
  f->writeRoomToEnd = capacity;
  f->readRoomToEnd = capacity;
  f->overwrite = false;
}

// Moves n bytes between the ring and a flat buffer at one side of the ring
// (its position and room to end), wrapping at the end of the storage.
void copyWrapped(ByteFifo *f, uint8_t *&pos, uint32_t &roomToEnd, uint8_t *flat, uint32_t n, bool intoRing) {
  auto move = [intoRing](uint8_t *ring, uint8_t *other, uint32_t count) {
    if (intoRing) {
      memcpy(ring, other, count);
    } else {
      memcpy(other, ring, count);
    }
  };
  if (n < roomToEnd) {
    move(pos, flat, n);
    pos += n;
    roomToEnd -= n;
  } else if (n == roomToEnd) {
    // Wrapping at once keeps the position inside the storage and the room above zero.
    move(pos, flat, n);
    pos = f->buffer;
    roomToEnd = f->capacity;
  } else {
    // Needs n no larger than the capacity, as it wraps only once. With capacity 8, position 5 and
    // n 5, three bytes go to offsets 5 to 7 and two to offsets 0 and 1, leaving the position at 2
    // and the room at 6.
    uint32_t first = roomToEnd;
    uint32_t rest = n - first;
    move(pos, flat, first);
    move(f->buffer, flat + first, rest);
    pos = f->buffer + rest;
    roomToEnd = f->capacity - rest;
  }
}

}  // namespace

extern "C" {

unsigned fifo_Create(ByteFifo *fifo, uint32_t capacity) {
  // The extra byte keeps a capacity of 0 from becoming malloc(0), which may return null and look
  // like a failure.
  auto *storage = static_cast<uint8_t *>(malloc(static_cast<size_t>(capacity) + 1));
  if (storage == nullptr) return FIFO_NO_STORAGE;
  setEmpty(fifo, storage, capacity);
  return FIFO_OK;
}

unsigned fifo_Init(ByteFifo *fifo, uint32_t capacity, uint8_t *storage) {
  if (storage == nullptr) return FIFO_NO_STORAGE;
  setEmpty(fifo, storage, capacity);
  return FIFO_OK;
}

// The buffer goes to free(), so it must have come from malloc.
void fifo_Free(ByteFifo *fifo) {
  if (fifo->buffer == nullptr) return;
  free(fifo->buffer);
  fifo->buffer = nullptr;
  fifo->readPos = nullptr;
  fifo->writePos = nullptr;
  fifo->capacity = 0;
  fifo->free = 0;
  fifo->used = 0;
  fifo->writeRoomToEnd = 0;
  fifo->readRoomToEnd = 0;
}

unsigned fifo_Write(ByteFifo *fifo, const void *data, uint32_t length) {
  if (length == 0) return FIFO_OK;
  const auto *src = static_cast<const uint8_t *>(data);
  if (length <= fifo->free) {
    fifo->free -= length;
    fifo->used += length;
    copyWrapped(fifo, fifo->writePos, fifo->writeRoomToEnd, const_cast<uint8_t *>(src), length, true);
    return FIFO_OK;
  }
  if (length > fifo->capacity) return FIFO_WRITE_TOO_LARGE;
  if (!fifo->overwrite) return FIFO_WRITE_NO_ROOM;
  copyWrapped(fifo, fifo->writePos, fifo->writeRoomToEnd, const_cast<uint8_t *>(src), length, true);
  fifo->free = 0;
  fifo->used = fifo->capacity;
  // With 5 bytes held in a ring of 8, 5 more drop the oldest two; the write position now also
  // marks the oldest byte.
  fifo->readPos = fifo->writePos;
  fifo->readRoomToEnd = fifo->writeRoomToEnd;
  return FIFO_OVERWRITTEN;
}

unsigned fifo_Read(ByteFifo *fifo, void *destination, uint32_t length) {
  if (length > fifo->used) return length > fifo->capacity ? FIFO_READ_TOO_LARGE : FIFO_READ_NOT_ENOUGH;
  if (length == 0) return FIFO_OK;
  fifo->used -= length;
  fifo->free += length;
  copyWrapped(fifo, fifo->readPos, fifo->readRoomToEnd, static_cast<uint8_t *>(destination), length, false);
  return FIFO_OK;
}

uint32_t fifo_GetFree(const ByteFifo *fifo) { return fifo->free; }
uint32_t fifo_GetUsed(const ByteFifo *fifo) { return fifo->used; }
void fifo_SetOverwrite(ByteFifo *fifo, bool flag) { fifo->overwrite = flag; }
void fifo_GetOverwrite(const ByteFifo *fifo, bool *flag) { *flag = fifo->overwrite; }

void fifo_Reset(ByteFifo *fifo) {
  fifo->readPos = fifo->buffer;
  fifo->writePos = fifo->buffer;
  fifo->free = fifo->capacity;
  fifo->used = 0;
  fifo->writeRoomToEnd = fifo->capacity;
  fifo->readRoomToEnd = fifo->capacity;
}

}  // extern "C"
