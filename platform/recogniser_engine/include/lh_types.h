/*
 * Basic types of the recogniser engine interface: integer types, booleans,
 * and the heap and stream interfaces through which the engine takes its
 * memory and reads or writes its data. The program supplies these tables;
 * the engine calls them.
 */
#ifndef LH_TYPES_H
#define LH_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t LH_S8;
typedef uint8_t LH_U8;
typedef int16_t LH_S16;
typedef uint16_t LH_U16;
typedef int32_t LH_S32;
typedef uint32_t LH_U32;
typedef int64_t LH_S64;
typedef uint64_t LH_U64;
typedef char LH_CHAR;
typedef int LH_BOOL;

#define LH_FALSE 0
#define LH_TRUE 1

/* Heap interface: every callback receives the heap instance first. */
typedef struct LH_HEAP_INTERFACE_S {
  void *(*pfmalloc)(void *pHeapInst, size_t size);
  void *(*pfcalloc)(void *pHeapInst, size_t count, size_t size);
  void *(*pfrealloc)(void *pHeapInst, void *pBlock, size_t size);
  void (*pffree)(void *pHeapInst, void *pBlock);
} LH_HEAP_INTERFACE;

/* Input stream: the engine finishes the stream exactly once through
 * pffinished, which releases it. pfseek origins: 0 start, 1 current, 2 end. */
typedef struct LH_ISTREAM_INTERFACE_S {
  size_t (*pfread)(void *pDst, size_t size, size_t count, void *pStreamInst);
  int (*pfseek)(void *pStreamInst, LH_S64 offset, int origin);
  int (*pferror)(void *pStreamInst);
  int (*pffinished)(void *pStreamInst);
} LH_ISTREAM_INTERFACE;

/* Output stream: pffinished with a nonzero discard flag asks to throw away
 * what was written. */
typedef struct LH_OSTREAM_INTERFACE_S {
  size_t (*pfwrite)(const void *pSrc, size_t size, size_t count, void *pStreamInst);
  int (*pfseek)(void *pStreamInst, LH_S64 offset, int origin);
  int (*pferror)(void *pStreamInst);
  int (*pffinished)(void *pStreamInst, int bDiscard);
} LH_OSTREAM_INTERFACE;

#ifdef __cplusplus
}
#endif

#endif /* LH_TYPES_H */
