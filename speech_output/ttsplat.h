/*
 * Platform adaptor of the text-to-speech engine: the heap, stream and time
 * tables handed to the engine, and the data class through which the engine
 * finds its resources by name.
 *
 * Resource names: every ".dat" file of the data folders (sub-folders
 * included) is registered under its file name in lower case, "_" turned
 * into "/", cut at the first "." (ENU_Voice_Premium.dat: enu/voice/premium).
 * The ".hdr" files of the folders are joined into the header text.
 *
 * Every operation returns a status in the engine's scheme (0 success,
 * 0x80000000 and up failures) and never throws. The module keeps no global
 * state; its critical sections do nothing (there is one engine instance).
 * URL streams need an installed URL fetcher (libcurl); without one every
 * URL open answers TTSPLAT_E_NO_FETCHER.
 */
#ifndef SPEECH_OUTPUT_TTSPLAT_H
#define SPEECH_OUTPUT_TTSPLAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "ve_platform.h"

/* Status codes. */
#define TTSPLAT_OK 0u
#define TTSPLAT_E_COPY 0x80000000u
#define TTSPLAT_E_NOT_SUPPORTED 0x80000001u
#define TTSPLAT_E_NO_FETCHER 0x80000002u
#define TTSPLAT_E_OPEN 0x80000003u
#define TTSPLAT_E_READ 0x80000004u
#define TTSPLAT_E_WRITE 0x80000005u
#define TTSPLAT_E_NO_HANDLE 0x80000006u
#define TTSPLAT_E_ARGUMENT 0x80000007u
#define TTSPLAT_E_NO_MEMORY 0x8000000au
#define TTSPLAT_E_NULL_TEXT 0x80000010u
#define TTSPLAT_E_NOT_FOUND 0x80000014u
#define TTSPLAT_E_DUPLICATE 0x80000018u
#define TTSPLAT_E_CLOSE 0x80000103u
#define TTSPLAT_E_SEEK 0x80000104u
#define TTSPLAT_E_NO_FOLDER 0x8000010du
#define TTSPLAT_E_INTERNAL 0x8000010eu
#define TTSPLAT_E_IN_USE 0x80000112u
#define TTSPLAT_E_FETCHER 0x80000113u
#define TTSPLAT_E_VERSION 0x80000300u

/* Version of the platform parameter record read by ttsplat_Install. */
#define TTSPLAT_PARAMS_VERSION 0x200

/* Flags of the platform parameter record. */
#define TTSPLAT_FLAG_UNIQUE_NAMES 0x1u

/* Input of ttsplat_Install: nine machine words. */
typedef struct ttsPlatformParams_s {
  uint16_t u16Version;      /* 0: TTSPLAT_PARAMS_VERSION */
  uint16_t u16FolderCount;  /*    number of data folders */
  const char *const *pszFolders; /* 1 */
  void *reserved[4];        /* 2 to 5: zero */
  const char *szHeaderCacheFile; /* 6: path or null */
  const char *szMapCacheFile;    /* 7: path or null */
  uint32_t u32Flags;        /* 8 */
} ttsPlatformParams;

struct ttsDataClass;
struct ttsResourceEntry;
struct ttsUrlFetcher;

/* Heap table (slot order). */
void *ttsplat_Malloc(void *hHeap, size_t size);
void *ttsplat_Calloc(void *hHeap, size_t count, size_t size);
void *ttsplat_Realloc(void *hHeap, void *pBlock, size_t size);
void ttsplat_Free(void *hHeap, void *pBlock);

/* Stream table (slot order). */
VE_STATUS ttsplat_StreamOpen(void *hDataClass, void *hHeap, const char *szName,
                             const char *szMode, void **phStream);
VE_STATUS ttsplat_StreamClose(void *hStream);
size_t ttsplat_StreamRead(void *pBuffer, size_t size, size_t count, void *hStream);
VE_STATUS ttsplat_StreamSeek(void *hStream, size_t offset, int origin, int direction);
size_t ttsplat_StreamSize(void *hStream);
VE_STATUS ttsplat_StreamError(void *hStream);
size_t ttsplat_StreamWrite(const void *pData, size_t size, size_t count, void *hStream);
/* Flushes a file stream (TTSPLAT_E_WRITE on failure). */
VE_STATUS ttsplat_StreamFlush(void *hStream);

/* The whole module: fills every word of the platform record but the format
 * version. */
VE_STATUS ttsplat_Install(VE_PLATFORM *pPlatform, const ttsPlatformParams *pParams);
VE_STATUS ttsplat_Release(VE_PLATFORM *pPlatform);

/* Clock (time table): words 11 and 12 of the platform record. */
VE_STATUS ttsplat_InstallClock(VE_PLATFORM *pPlatform);
VE_STATUS ttsplat_RemoveClock(VE_PLATFORM *pPlatform);
VE_STATUS ttsplat_GetTime(void *hTime, uint32_t *pWallMs, uint32_t *pUserMs, uint32_t *pSystemMs);

/* Resources of the data class. */
VE_STATUS ttsplat_AddFolders(ttsDataClass *pClass, const char *const *pszFolders, size_t count);
VE_STATUS ttsplat_RemoveFolders(ttsDataClass *pClass, const char *const *pszFolders,
                                size_t count);
VE_STATUS ttsplat_AddEntry(ttsDataClass *pClass, const char *szPath, const char *szName);
VE_STATUS ttsplat_RemoveEntry(ttsDataClass *pClass, const char *szName);
/* The path of the first entry of that name (TTSPLAT_E_NOT_FOUND). */
VE_STATUS ttsplat_FindEntryPath(ttsDataClass *pClass, const char *szName, const char **pszPath);
VE_STATUS ttsplat_FindEntry(ttsDataClass *pClass, const char *szName, const char **pszPath,
                            uintptr_t *pInUse, ttsResourceEntry **ppEntry);
VE_STATUS ttsplat_SetEntryInUse(ttsResourceEntry *pEntry, uintptr_t marker);
VE_STATUS ttsplat_ClearEntryInUse(ttsResourceEntry *pEntry);
/* The header text of the data class ("" when none). */
const char *ttsplat_HeaderText(const ttsDataClass *pClass);

/* URL fetcher of the data class. */
VE_STATUS ttsplat_InstallUrlFetcher(ttsDataClass *pClass, void *hHeap);
VE_STATUS ttsplat_RemoveUrlFetcher(ttsDataClass *pClass);
ttsUrlFetcher *ttsplat_GetUrlFetcher(const ttsDataClass *pClass);
void ttsplat_SetUrlFetcher(ttsDataClass *pClass, ttsUrlFetcher *pFetcher);
VE_STATUS ttsplat_UrlFetcherCreate(void *hHeap, ttsUrlFetcher **ppFetcher);
void ttsplat_UrlFetcherDestroy(ttsUrlFetcher *pFetcher);
/* Size of the document behind a URL stream (0 for any other stream). */
size_t ttsplat_UrlStreamSize(void *hStream);

/* Critical sections: no-ops (a fixed token). */
VE_STATUS ttsplat_CritSecCreate(void *hHeap, void **phLock);
VE_STATUS ttsplat_CritSecEnter(void *hLock);
VE_STATUS ttsplat_CritSecLeave(void *hLock);
VE_STATUS ttsplat_CritSecDestroy(void *hLock);

/* Not supported: both answer TTSPLAT_E_NOT_SUPPORTED. */
VE_STATUS ttsplat_StreamMap(void *hStream, size_t offset, size_t length, const void **ppData);
VE_STATUS ttsplat_StreamUnmap(void *hStream, const void *pData);

/* Helpers. */
std::string ttsplat_ResourceName(const std::string &fileName);
std::string ttsplat_ResourceFileName(const std::string &resourceName);
/* Newlines of the text, plus one when it does not end in a newline after
 * trailing blanks and tabs. */
size_t ttsplat_CountLines(const char *szText);
/* True when the file opens with a size above 0; a file that opens empty is
 * deleted. */
bool ttsplat_FileHasContent(const char *szPath);
/* The resource name of a path and a copy of the whole path. */
VE_STATUS ttsplat_SplitPath(const char *szPath, std::string *pName, std::string *pPath);

#endif
