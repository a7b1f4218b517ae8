/*
 * Platform record of the text-to-speech engine: the tables through which
 * the engine takes memory and opens its data, and the record that hands
 * them to ve_ttsInitialize. The program fills these; the engine calls them.
 */
#ifndef VE_PLATFORM_H
#define VE_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Status of every call: 0 success, 0x80000000 and above failures. */
typedef uint32_t VE_STATUS;

/* Format version of VE_PLATFORM that this engine reads. */
#define VE_PLATFORM_FORMAT_VERSION 0x520

/* Heap interface: every operation receives the heap handle first. */
typedef struct VE_HEAP_INTERFACE_S {
  void *(*pfMalloc)(void *hHeap, size_t size);
  void *(*pfCalloc)(void *hHeap, size_t count, size_t size);
  void *(*pfRealloc)(void *hHeap, void *pBlock, size_t size);
  void (*pfFree)(void *hHeap, void *pBlock);
} VE_HEAP_INTERFACE;

/*
 * Stream interface. pfOpen opens a resource by name (a name without '.'
 * opened for reading is a resource name of the data class), a plain path or
 * a URL. pfRead and pfWrite return element counts; pfSeek moves by
 * offset x direction (+1 or -1) from origin 0 start, 1 current, 2 end.
 */
typedef struct VE_STREAM_INTERFACE_S {
  VE_STATUS (*pfOpen)(void *hDataClass, void *hHeap, const char *szName, const char *szMode,
                      void **phStream);
  VE_STATUS (*pfClose)(void *hStream);
  size_t (*pfRead)(void *pBuffer, size_t size, size_t count, void *hStream);
  VE_STATUS (*pfSeek)(void *hStream, size_t offset, int origin, int direction);
  size_t (*pfSize)(void *hStream);
  VE_STATUS (*pfError)(void *hStream);
  size_t (*pfWrite)(const void *pData, size_t size, size_t count, void *hStream);
} VE_STREAM_INTERFACE;

/* Time interface: milliseconds of wall-clock, user and system time. */
typedef struct VE_TIME_INTERFACE_S {
  VE_STATUS (*pfGetTime)(void *hTime, uint32_t *pWallMs, uint32_t *pUserMs, uint32_t *pSystemMs);
} VE_TIME_INTERFACE;

/*
 * The platform record, thirteen machine words. The program zeroes it and
 * sets the format version; its platform adaptor fills the rest.
 */
typedef struct VE_PLATFORM_S {
  uint16_t u16FormatVersion;              /* 0: VE_PLATFORM_FORMAT_VERSION */
  const char *szHeaderText;               /* 1: concatenated ".hdr" texts */
  const VE_HEAP_INTERFACE *pHeap;         /* 2 */
  void *hHeap;                            /* 3 */
  const void *pLockInterface;             /* 4: no critical sections: null */
  void *hLock;                            /* 5 */
  const VE_STREAM_INTERFACE *pStream;     /* 6 */
  void *hStream;                          /* 7 */
  void *hDataClass;                       /* 8: resources by name */
  const void *pReservedInterface;         /* 9 */
  void *hReserved;                        /* 10 */
  const VE_TIME_INTERFACE *pTime;         /* 11: optional */
  void *hTime;                            /* 12 */
} VE_PLATFORM;

#ifdef __cplusplus
}
#endif

#endif /* VE_PLATFORM_H */
