/*
 * Byte FIFO: a fixed-size ring buffer of bytes over its own or the caller's
 * storage. No locking: callers sharing a FIFO between threads guard it with
 * their own mutex.
 */
#ifndef RECOGNITION_FIFO_FIFO_H
#define RECOGNITION_FIFO_FIFO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ByteFifo {
  uint8_t *buffer;
  uint8_t *readPos;
  uint8_t *writePos;
  uint32_t capacity;
  uint32_t free;
  uint32_t used;
  uint32_t writeRoomToEnd;
  uint32_t readRoomToEnd;
  bool overwrite;
} ByteFifo;

typedef enum ByteFifoStatus {
  FIFO_OK = 0,
  FIFO_NO_STORAGE = 1,
  FIFO_WRITE_NO_ROOM = 2,
  FIFO_READ_NOT_ENOUGH = 3,
  FIFO_WRITE_TOO_LARGE = 4,
  FIFO_READ_TOO_LARGE = 5,
  FIFO_OVERWRITTEN = 6
} ByteFifoStatus;

unsigned fifo_Create(ByteFifo *fifo, uint32_t capacity);
unsigned fifo_Init(ByteFifo *fifo, uint32_t capacity, uint8_t *storage);
void fifo_Free(ByteFifo *fifo);
unsigned fifo_Write(ByteFifo *fifo, const void *data, uint32_t length);
unsigned fifo_Read(ByteFifo *fifo, void *destination, uint32_t length);
uint32_t fifo_GetFree(const ByteFifo *fifo);
uint32_t fifo_GetUsed(const ByteFifo *fifo);
void fifo_SetOverwrite(ByteFifo *fifo, bool flag);
void fifo_GetOverwrite(const ByteFifo *fifo, bool *flag);
void fifo_Reset(ByteFifo *fifo);

#ifdef __cplusplus
}
#endif

#endif
