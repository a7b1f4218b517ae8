/*
 * Gives a speech engine its platform layer: heap, stream and clock tables, a list of resource
 * files, and a cache of fetched URLs. ttsplat_Install fills a ttsDataClass from folders or from
 * two cache files and hangs it on the VE_PLATFORM; ttsplat_Release frees it along with its URL
 * fetcher. A stream opened through the table takes its bytes from a listed resource, a plain file,
 * a temporary copy or a cached download. Streams on URLs share the fetcher's documents by count,
 * so they have to be closed before that fetcher goes away.
 */
#include "speech_output/ttsplat.h"

#include <curl/curl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// One data file known by its resource name. Entries form a singly linked list in the order they
// were added, and lookups take the first match.
struct ttsResourceEntry {
  std::string path;
  std::string name;
  // Zero means free. A marker other than zero stops ttsplat_RemoveEntry from deleting the entry
  // when its count is 1.
  uintptr_t inUse = 0;
  // How many times the same name and path were added while names are unique. Each removal takes
  // one off, and the entry goes with the last.
  uint32_t count = 1;
  ttsResourceEntry *next = nullptr;
};

// The state behind VE_PLATFORM::hDataClass. It owns its entries and the fetcher it holds when
// ttsplat_Release runs.
struct ttsDataClass {
  void *hHeap = nullptr;
  // The text of the .hdr files found, one after another. VE_PLATFORM::szHeaderText may point into
  // it, so it must not change while installed.
  std::string header;
  ttsResourceEntry *first = nullptr;
  ttsUrlFetcher *fetcher = nullptr;
  // Set from TTSPLAT_FLAG_UNIQUE_NAMES. When false, a repeated name simply gets a second entry,
  // hidden behind the first in lookups.
  bool unique = false;
};

namespace {

// The body of one download, held in memory. It belongs to its CacheEntry, and the streams reading
// it just borrow it.
struct Document {
  std::vector<char> data;
  std::string url;
  void *hHeap = nullptr;
};

// Ties a URL to its document. The count is the number of open streams on it; at zero urlClose
// frees both.
struct CacheEntry {
  std::string url;
  Document *document = nullptr;
  uint32_t count = 0;
  CacheEntry *next = nullptr;
};

// One reader's view of a shared document. The position is kept here and not in the document, so
// two streams on the same URL move independently.
struct UrlStream {
  ttsUrlFetcher *fetcher = nullptr;
  Document *document = nullptr;
  size_t position = 0;
  // The result of the latest seek, which ttsplat_StreamError reports for remote streams.
  VE_STATUS lastSeek = TTSPLAT_OK;
};

// What the engine holds as a stream handle. With remote set the data comes through url, otherwise
// through file; while opening fails, both may still be null.
struct Stream {
  std::FILE *file = nullptr;
  UrlStream *url = nullptr;
  uint32_t remote = 0;
  void *hHeap = nullptr;
};

// The starting point that ttsplat_GetTime subtracts: wall time, and the process's user and system
// CPU time in clock ticks.
struct Clock {
  void *hHeap = nullptr;
  struct timeval wall {};
  clock_t user = 0;
  clock_t system = 0;
};

// The fixed token of the no-op critical sections.
void *const kLockToken = reinterpret_cast<void *>(static_cast<uintptr_t>(0x1234abcd));

const VE_HEAP_INTERFACE kHeapTable = {ttsplat_Malloc, ttsplat_Calloc, ttsplat_Realloc,
                                      ttsplat_Free};
const VE_STREAM_INTERFACE kStreamTable = {ttsplat_StreamOpen, ttsplat_StreamClose,
                                          ttsplat_StreamRead, ttsplat_StreamSeek,
                                          ttsplat_StreamSize, ttsplat_StreamError,
                                          ttsplat_StreamWrite};
const VE_TIME_INTERFACE kTimeTable = {ttsplat_GetTime};

bool startsWith(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Only the name is lowered before comparing, so the suffix must be given in lower case.
bool endsWithNoCase(const std::string &name, const char *suffix) {
  const size_t n = std::strlen(suffix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != suffix[i]) {
      return false;
    }
  }
  return true;
}

// Treats '/' and '\\' as the same separator, so "a/b.dat" equals "a\\b.dat". Everything else is
// compared exactly, including case, and no path is resolved.
bool samePath(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool sepA = a[i] == '/' || a[i] == '\\';
    const bool sepB = b[i] == '/' || b[i] == '\\';
    if (sepA && sepB) continue;
    if (a[i] != b[i]) return false;
  }
  return true;
}

std::string joinPath(const std::string &folder, const std::string &name) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
  return folder + "/" + name;
}

bool isFolder(const std::string &path) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder too.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the whole file; false when it does not open or does not read.
bool readWhole(const char *path, const char *mode, std::string *out) {
  // Text is appended to *out, not replaced. scanFolder relies on this to join several header
  // files, and after a failure *out may hold part of the file.
  std::FILE *f = std::fopen(path, mode);
  if (f == nullptr) return false;
  char buffer[4096];
  size_t got;
  bool ok = true;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, got);
  // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
  if (std::ferror(f)) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

void freeEntries(ttsDataClass *c) {
  ttsResourceEntry *e = c->first;
  while (e != nullptr) {
    ttsResourceEntry *next = e->next;
    delete e;
    e = next;
  }
  c->first = nullptr;
}

size_t entryCount(const ttsDataClass *c) {
  size_t n = 0;
  for (const ttsResourceEntry *e = c->first; e != nullptr; e = e->next) ++n;
  return n;
}

// Drops every entry after the first `keep`.
void truncateEntries(ttsDataClass *c, size_t keep) {
  // link points at the pointer to cut, which is the list head itself when keep is 0. With five
  // entries and keep 2 it stops at the second entry's next, and the last three are deleted.
  ttsResourceEntry **link = &c->first;
  while (*link != nullptr && keep > 0) {
    link = &(*link)->next;
    --keep;
  }
  ttsResourceEntry *e = *link;
  *link = nullptr;
  while (e != nullptr) {
    ttsResourceEntry *next = e->next;
    delete e;
    e = next;
  }
}

enum ScanMode { kScanAdd, kScanRemove };

// Walks one folder and adds or removes the resource of each .dat file, stopping at the first
// failure. ttsplat_Install also collects headers and enters subfolders; ttsplat_AddFolders and
// ttsplat_RemoveFolders do neither.
VE_STATUS scanFolder(ttsDataClass *c, const std::string &folder, ScanMode mode,
                     bool collectHeaders, bool enterFolders) {
  DIR *dir = opendir(folder.c_str());
  // A folder that can't be opened counts as empty, not as an error.
  if (dir == nullptr) return TTSPLAT_OK;
  VE_STATUS status = TTSPLAT_OK;
  while (status == TTSPLAT_OK) {
    struct dirent *entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    // Skipping these two entries keeps the recursion from running into the same folder or its
    // parent for ever.
    if (name == "." || name == "..") continue;
    const std::string path = joinPath(folder, name);
    if (isFolder(path)) {
      if (enterFolders) status = scanFolder(c, path, mode, collectHeaders, enterFolders);
    } else if (name.size() > 4 && endsWithNoCase(name, ".hdr")) {
      // The length test asks for at least one character before the extension, so a file named just
      // ".hdr" or ".dat" is passed over.
      if (collectHeaders && !readWhole(path.c_str(), "rb", &c->header)) status = TTSPLAT_E_READ;
    } else if (name.size() > 4 && endsWithNoCase(name, ".dat")) {
      const std::string resource = ttsplat_ResourceName(name);
      status = mode == kScanAdd ? ttsplat_AddEntry(c, path.c_str(), resource.c_str())
                                : ttsplat_RemoveEntry(c, resource.c_str());
    }
  }
  closedir(dir);
  return status;
}

VE_STATUS writeFile(const char *path, const std::string &text) {
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return TTSPLAT_E_OPEN;
  const size_t put = std::fwrite(text.data(), 1, text.size(), f);
  // The file is closed even after a short write. The result of fclose matters because buffered
  // bytes may reach the disk only then.
  const bool closed = std::fclose(f) == 0;
  return put == text.size() && closed ? TTSPLAT_OK : TTSPLAT_E_WRITE;
}

// Writes one "name<tab>path" line per entry in list order, which readMap turns back into the same
// order.
std::string mapText(const ttsDataClass *c) {
  std::string text;
  for (const ttsResourceEntry *e = c->first; e != nullptr; e = e->next) {
    text += e->name + "\t" + e->path + "\r\n";
  }
  return text;
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Reads the lines written by mapText. A name ends at the first blank or tab, while the path takes
// the rest of the line and may therefore contain blanks.
VE_STATUS readMap(ttsDataClass *c, const char *path) {
  std::string text;
  if (!readWhole(path, "rb", &text)) return TTSPLAT_E_OPEN;
  size_t pos = 0;
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first name.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  size_t expected = ttsplat_CountLines(text.c_str() + pos);
  for (; expected > 0; --expected) {
    // The name runs up to the next blank or tab.
    const size_t nameEnd = text.find_first_of(" \t", pos);
    if (nameEnd == std::string::npos) return TTSPLAT_E_READ;
    const std::string name = text.substr(pos, nameEnd - pos);
    size_t lineEnd = text.find('\n', nameEnd);
    // The last line may lack its line break; it then ends with the text.
    if (lineEnd == std::string::npos) lineEnd = text.size();
    size_t b = nameEnd;
    size_t e = lineEnd;
    while (b < e && (isBlank(text[b]) || text[b] == '\r')) ++b;
    while (e > b && (isBlank(text[e - 1]) || text[e - 1] == '\r')) --e;
    // Both parts are required. Since the path is trimmed of blanks and '\r', a line with a name
    // alone is refused.
    if (name.empty() || e == b) return TTSPLAT_E_READ;
    const VE_STATUS status = ttsplat_AddEntry(c, text.substr(b, e - b).c_str(), name.c_str());
    if (status != TTSPLAT_OK) return status;
    pos = lineEnd;
    // Moves past the line break and any blanks that lead the next line, so that pos stands on a
    // name again.
    while (pos < text.size() && (isBlank(text[pos]) || text[pos] == '\r' || text[pos] == '\n')) {
      ++pos;
    }
  }
  return TTSPLAT_OK;
}

// Write callback for libcurl, which treats a returned count other than the one it passed as a
// failed transfer. Returning 0 therefore stops the download when memory runs out, and the
// exception doesn't pass through C code.
size_t appendReceived(char *data, size_t size, size_t count, void *user) {
  auto *document = static_cast<Document *>(user);
  const size_t bytes = size * count;
  try {
    document->data.insert(document->data.end(), data, data + bytes);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return bytes;
}

// Declared ahead because the stream functions call them, while their bodies need the full
// ttsUrlFetcher defined further down.
VE_STATUS urlOpen(ttsUrlFetcher *fetcher, const char *url, UrlStream **out);
void urlClose(UrlStream *stream);

// Chooses the source by the form of the name, in this order: a resource name, an audio
// pseudo-path, then an ordinary path. Names opened for writing go straight to the last case.
VE_STATUS openLocal(ttsDataClass *c, const char *name, const char *mode, std::FILE **out) {
  const bool reading = mode[0] == 'r';
  // A name to be read that has no dot is looked up in the resource list and is not tried as a file
  // path. So "foo/bar" needs an entry of that name.
  if (reading && std::strchr(name, '.') == nullptr) {
    const char *path = nullptr;
    if (ttsplat_FindEntryPath(c, name, &path) != TTSPLAT_OK) return TTSPLAT_E_NOT_FOUND;
    *out = std::fopen(path, "rb");
    return *out != nullptr ? TTSPLAT_OK : TTSPLAT_E_OPEN;
  }
  if (reading && std::strchr(name, ':') != nullptr && std::strstr(name, "audio/") != nullptr) {
    // An audio pseudo-path "<prefix>:<file>": the engine reads a copy.
    const char *colon = std::strchr(name, ':');
    // The prefix before the first colon may have at most 31 characters.
    if (colon - name >= 32) return TTSPLAT_E_ARGUMENT;
    std::string bytes;
    if (!readWhole(colon + 1, mode, &bytes)) return TTSPLAT_E_COPY;
    std::FILE *copy = std::tmpfile();
    if (copy == nullptr) return TTSPLAT_E_COPY;
    // The copy is flushed and rewound, so that reading starts at its first byte and fstat sees its
    // full size. tmpfile removes the file once the stream is closed.
    if (std::fwrite(bytes.data(), 1, bytes.size(), copy) != bytes.size() ||
        std::fflush(copy) != 0 || std::fseek(copy, 0, SEEK_SET) != 0) {
      std::fclose(copy);
      return TTSPLAT_E_COPY;
    }
    *out = copy;
    return TTSPLAT_OK;
  }
  *out = std::fopen(name, mode);
  return *out != nullptr ? TTSPLAT_OK : TTSPLAT_E_OPEN;
}

}  // namespace

// ---- Heap ----

void *ttsplat_Malloc(void *, size_t size) { return std::malloc(size); }
void *ttsplat_Calloc(void *, size_t count, size_t size) { return std::calloc(count, size); }
void *ttsplat_Realloc(void *, void *block, size_t size) { return std::realloc(block, size); }
void ttsplat_Free(void *, void *block) { std::free(block); }

// ---- Streams ----

VE_STATUS ttsplat_StreamOpen(void *hDataClass, void *hHeap, const char *szName,
                             const char *szMode, void **phStream) {
  // The data class is required even for plain files, since the same call may need its resource
  // list or its fetcher.
  if (hDataClass == nullptr || szName == nullptr || szMode == nullptr || phStream == nullptr) {
    return TTSPLAT_E_ARGUMENT;
  }
  *phStream = nullptr;
  auto *c = static_cast<ttsDataClass *>(hDataClass);
  Stream *stream = new (std::nothrow) Stream;
  if (stream == nullptr) return TTSPLAT_E_NO_MEMORY;
  stream->hHeap = hHeap;
  VE_STATUS status;
  try {
    // These prefixes are matched in lower case, and only reading goes to the fetcher. In another
    // mode the name is handed to openLocal as it stands.
    const bool url = startsWith(szName, "http://") || startsWith(szName, "ftp://") ||
                     startsWith(szName, "https://") || startsWith(szName, "file://");
    if (url && szMode[0] == 'r') {
      stream->remote = 1;
      status = urlOpen(c->fetcher, szName, &stream->url);
    } else {
      status = openLocal(c, szName, szMode, &stream->file);
    }
  } catch (const std::bad_alloc &) {
    status = TTSPLAT_E_NO_MEMORY;
  }
  if (status != TTSPLAT_OK) {
    // ttsplat_StreamClose copes with a half-built stream because it checks url and file
    // separately. *phStream stays null on this path.
    ttsplat_StreamClose(stream);
    return status;
  }
  *phStream = stream;
  return TTSPLAT_OK;
}

VE_STATUS ttsplat_StreamClose(void *hStream) {
  auto *stream = static_cast<Stream *>(hStream);
  if (stream == nullptr) return TTSPLAT_OK;
  // Gives up this stream's share of the document; the document itself stays while other streams
  // use it.
  if (stream->url != nullptr) urlClose(stream->url);
  if (stream->file != nullptr) std::fclose(stream->file);
  delete stream;
  return TTSPLAT_OK;
}

size_t ttsplat_StreamRead(void *pBuffer, size_t size, size_t count, void *hStream) {
  auto *stream = static_cast<Stream *>(hStream);
  if (stream == nullptr) return 0;
  if (stream->remote) {
    UrlStream *u = stream->url;
    if (u == nullptr || u->document == nullptr || pBuffer == nullptr) return 0;
    const size_t total = u->document->data.size();
    // A seek may have put the position past the end. The check makes that read nothing, where a
    // plain subtraction would wrap round to a huge size.
    const size_t left = u->position < total ? total - u->position : 0;
    size_t wanted = size * count;
    // A request past the end is cut short: with 100 bytes held, position 90 and 4 times 5 bytes
    // wanted, 10 bytes are copied.
    if (wanted > left) wanted = left;
    if (wanted > 0) std::memcpy(pBuffer, u->document->data.data() + u->position, wanted);
    u->position += wanted;
    return wanted;
  }
  const size_t got = std::fread(pBuffer, size, count, stream->file);
  // An error before any item was read gives 0xFFFFFFFF, so the caller can tell it from the 0 of a
  // file's end.
  if (got == 0 && std::ferror(stream->file)) return 0xFFFFFFFFu;
  return got;
}

// The offset has no sign; direction, 1 or -1, says which way to go from the start (0), the current
// position (1) or the end (2). With 100 bytes held, origin 2, direction -1 and offset 30 lead to
// position 70.
VE_STATUS ttsplat_StreamSeek(void *hStream, size_t offset, int origin, int direction) {
  auto *stream = static_cast<Stream *>(hStream);
  if (stream == nullptr) return TTSPLAT_E_ARGUMENT;
  if (stream->remote) {
    UrlStream *u = stream->url;
    if (u == nullptr || u->document == nullptr) return TTSPLAT_E_INTERNAL;
    const size_t size = u->document->data.size();
    VE_STATUS status = TTSPLAT_OK;
    if (direction != 1 && direction != -1) {
      status = TTSPLAT_E_ARGUMENT;
    } else if (origin == 0) {
      if (direction == 1) {
        u->position = offset;
      } else if (offset != 0) {
        status = TTSPLAT_E_SEEK;
      }
    } else if (origin == 1) {
      if (direction == 1) {
        u->position += offset;
      } else if (offset <= u->position) {
        u->position -= offset;
      } else {
        status = TTSPLAT_E_SEEK;
      }
    } else if (origin == 2) {
      if (direction == 1) {
        u->position = size + offset;
      } else if (offset <= size) {
        u->position = size - offset;
      } else {
        status = TTSPLAT_E_SEEK;
      }
    } else {
      status = TTSPLAT_E_ARGUMENT;
    }
    u->lastSeek = status;
    return status;
  }
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return TTSPLAT_E_ARGUMENT;
  }
  if (direction != 1 && direction != -1) return TTSPLAT_E_ARGUMENT;
  // The limit keeps the signed product below within a long, even where long has 32 bits.
  if (offset > static_cast<size_t>(INT32_MAX)) return TTSPLAT_E_SEEK;
  const long move = static_cast<long>(offset) * direction;
  return std::fseek(stream->file, move, whence) == 0 ? TTSPLAT_OK : TTSPLAT_E_SEEK;
}

size_t ttsplat_StreamSize(void *hStream) {
  auto *stream = static_cast<Stream *>(hStream);
  if (stream == nullptr) return 0;
  if (stream->remote) return ttsplat_UrlStreamSize(stream);
  // The size is asked of the system, so the read position isn't disturbed.
  struct stat st;
  if (fstat(fileno(stream->file), &st) != 0) return 0;
  return static_cast<size_t>(st.st_size);
}

VE_STATUS ttsplat_StreamError(void *hStream) {
  auto *stream = static_cast<Stream *>(hStream);
  if (stream == nullptr) return TTSPLAT_E_ARGUMENT;
  if (stream->remote) {
    if (stream->url == nullptr || stream->url->document == nullptr) return TTSPLAT_E_INTERNAL;
    // Reports the last seek and not the last read; a later successful seek clears an earlier
    // failure.
    return stream->url->lastSeek;
  }
  return std::ferror(stream->file) ? TTSPLAT_E_READ : TTSPLAT_OK;
}

size_t ttsplat_StreamWrite(const void *pData, size_t size, size_t count, void *hStream) {
  auto *stream = static_cast<Stream *>(hStream);
  if (stream == nullptr) return TTSPLAT_E_ARGUMENT;
  if (stream->remote) return TTSPLAT_E_NOT_SUPPORTED;
  return std::fwrite(pData, size, count, stream->file);
}

VE_STATUS ttsplat_StreamFlush(void *hStream) {
  auto *stream = static_cast<Stream *>(hStream);
  // Remote streams have no file to flush, so they are refused together with a null handle.
  if (stream == nullptr || stream->remote) return TTSPLAT_E_ARGUMENT;
  return std::fflush(stream->file) == 0 ? TTSPLAT_OK : TTSPLAT_E_WRITE;
}

VE_STATUS ttsplat_StreamMap(void *, size_t, size_t, const void **) {
  // Mapping is turned down for every stream, so data has to be fetched through ttsplat_StreamRead.
  return TTSPLAT_E_NOT_SUPPORTED;
}
VE_STATUS ttsplat_StreamUnmap(void *, const void *) { return TTSPLAT_E_NOT_SUPPORTED; }

// ---- Install and release ----

VE_STATUS ttsplat_Install(VE_PLATFORM *p, const ttsPlatformParams *params) {
  // Works in one of two ways. With folders it scans them and can write both cache files; with a
  // folder count of 0 it reads those cache files instead of scanning.
  if (p == nullptr || params == nullptr) return TTSPLAT_E_ARGUMENT;
  if (params->u16Version != TTSPLAT_PARAMS_VERSION) return TTSPLAT_E_VERSION;
  p->pHeap = &kHeapTable;
  p->hHeap = nullptr;
  p->pLockInterface = nullptr;
  p->hLock = nullptr;
  ttsDataClass *c = new (std::nothrow) ttsDataClass;
  if (c == nullptr) return TTSPLAT_E_NO_MEMORY;
  c->unique = (params->u32Flags & TTSPLAT_FLAG_UNIQUE_NAMES) != 0;
  VE_STATUS status = TTSPLAT_OK;
  try {
    if (params->u16FolderCount != 0) {
      if (params->pszFolders == nullptr) {
        status = TTSPLAT_E_ARGUMENT;
      }
      for (uint16_t i = 0; status == TTSPLAT_OK && i < params->u16FolderCount; ++i) {
        if (params->pszFolders[i] == nullptr) {
          status = TTSPLAT_E_ARGUMENT;
          break;
        }
        status = scanFolder(c, params->pszFolders[i], kScanAdd, true, true);
      }
      const bool header = params->szHeaderCacheFile != nullptr;
      const bool map = params->szMapCacheFile != nullptr;
      // When folders are scanned the two cache files go together: both are written, or neither is
      // named. Just one of them is an argument error.
      if (status == TTSPLAT_OK && header && map) {
        status = writeFile(params->szHeaderCacheFile, c->header);
        if (status == TTSPLAT_OK) status = writeFile(params->szMapCacheFile, mapText(c));
      } else if (status == TTSPLAT_OK && header != map) {
        status = TTSPLAT_E_ARGUMENT;
      }
    } else {
      // Here each cache file is optional, and a missing name leaves that part of the data class
      // empty.
      if (params->szMapCacheFile != nullptr) status = readMap(c, params->szMapCacheFile);
      if (status == TTSPLAT_OK && params->szHeaderCacheFile != nullptr &&
          !readWhole(params->szHeaderCacheFile, "rb", &c->header)) {
        status = TTSPLAT_E_READ;
      }
    }
  } catch (const std::bad_alloc &) {
    status = TTSPLAT_E_NO_MEMORY;
  }
  // Nothing in the platform points at the data class yet, so it can be freed here. The handle and
  // the stream table are set only after success.
  if (status != TTSPLAT_OK) {
    freeEntries(c);
    delete c;
    p->pHeap = nullptr;
    return status;
  }
  // A header text supplied by the caller wins. Otherwise the pointer leads into the data class and
  // is valid until ttsplat_Release.
  if (p->szHeaderText == nullptr) p->szHeaderText = c->header.c_str();
  p->hDataClass = c;
  p->pStream = &kStreamTable;
  p->hStream = nullptr;
  p->pReservedInterface = nullptr;
  p->hReserved = nullptr;
  return TTSPLAT_OK;
}

VE_STATUS ttsplat_Release(VE_PLATFORM *p) {
  if (p == nullptr) return TTSPLAT_OK;
  p->hReserved = nullptr;
  auto *c = static_cast<ttsDataClass *>(p->hDataClass);
  if (c != nullptr) {
    // Clears only a pointer into the header about to be freed; a text the caller supplied is kept.
    // This has to come before the delete.
    if (p->szHeaderText == c->header.c_str()) p->szHeaderText = nullptr;
    if (c->fetcher != nullptr) ttsplat_UrlFetcherDestroy(c->fetcher);
    freeEntries(c);
    delete c;
    // With the handle null, a second release finds nothing to free.
    p->hDataClass = nullptr;
  }
  p->hLock = nullptr;
  return TTSPLAT_OK;
}

// ---- Clock ----

VE_STATUS ttsplat_InstallClock(VE_PLATFORM *p) {
  // Records the present wall and CPU times as zero point, so later readings count from this call.
  // ttsplat_RemoveClock frees the record.
  if (p == nullptr) return TTSPLAT_E_ARGUMENT;
  Clock *clock = new (std::nothrow) Clock;
  if (clock == nullptr) return TTSPLAT_E_NO_MEMORY;
  gettimeofday(&clock->wall, nullptr);
  struct tms t;
  times(&t);
  clock->user = t.tms_utime;
  clock->system = t.tms_stime;
  p->pTime = &kTimeTable;
  p->hTime = clock;
  return TTSPLAT_OK;
}

VE_STATUS ttsplat_RemoveClock(VE_PLATFORM *p) {
  if (p == nullptr) return TTSPLAT_E_ARGUMENT;
  delete static_cast<Clock *>(p->hTime);
  p->hTime = nullptr;
  p->pTime = nullptr;
  return TTSPLAT_OK;
}

VE_STATUS ttsplat_GetTime(void *hTime, uint32_t *pWallMs, uint32_t *pUserMs,
                          uint32_t *pSystemMs) {
  const Clock *clock = static_cast<const Clock *>(hTime);
  if (clock == nullptr) return TTSPLAT_E_NO_HANDLE;
  struct timeval now;
  gettimeofday(&now, nullptr);
  // The microsecond part may be negative and then borrows from the seconds. From 10.9 s to 12.1 s
  // this gives 2000 - 800 = 1200 ms.
  const long long wall = (static_cast<long long>(now.tv_sec) - clock->wall.tv_sec) * 1000 +
                         (static_cast<long long>(now.tv_usec) - clock->wall.tv_usec) / 1000;
  struct tms t;
  times(&t);
  const long ticks = sysconf(_SC_CLK_TCK);
  // Turns clock ticks into milliseconds: 25 ticks at 100 per second make 250. An unknown tick rate
  // or a value below the start gives 0.
  const auto cpuMs = [ticks](clock_t current, clock_t start) -> uint32_t {
    if (ticks <= 0 || current < start) return 0;
    return static_cast<uint32_t>(static_cast<long long>(current - start) * 1000 / ticks);
  };
  // The wall clock can be set back while running, so a negative span is reported as 0. Each output
  // pointer may be null if its value isn't wanted.
  if (pWallMs != nullptr) *pWallMs = wall < 0 ? 0 : static_cast<uint32_t>(wall);
  if (pUserMs != nullptr) *pUserMs = cpuMs(t.tms_utime, clock->user);
  if (pSystemMs != nullptr) *pSystemMs = cpuMs(t.tms_stime, clock->system);
  return TTSPLAT_OK;
}

// ---- Resources ----

VE_STATUS ttsplat_AddFolders(ttsDataClass *c, const char *const *folders, size_t count) {
  if (c == nullptr) return TTSPLAT_E_NO_HANDLE;
  if (folders == nullptr && count > 0) return TTSPLAT_E_NO_FOLDER;
  // New entries go to the end of the list, so this length marks where the additions of this call
  // begin, and truncateEntries can cut them off after a failure.
  const size_t before = entryCount(c);
  VE_STATUS status = TTSPLAT_OK;
  try {
    for (size_t i = 0; status == TTSPLAT_OK && i < count; ++i) {
      status = folders[i] == nullptr ? TTSPLAT_E_NO_FOLDER
                                     : scanFolder(c, folders[i], kScanAdd, false, false);
    }
  } catch (const std::bad_alloc &) {
    status = TTSPLAT_E_NO_MEMORY;
  }
  if (status != TTSPLAT_OK) truncateEntries(c, before);
  return status;
}

// Takes out the names derived from the .dat files now present in the folders. Removals made before
// a failure stay in effect.
VE_STATUS ttsplat_RemoveFolders(ttsDataClass *c, const char *const *folders, size_t count) {
  if (c == nullptr) return TTSPLAT_E_NO_HANDLE;
  if (folders == nullptr && count > 0) return TTSPLAT_E_NO_FOLDER;
  VE_STATUS status = TTSPLAT_OK;
  try {
    for (size_t i = 0; status == TTSPLAT_OK && i < count; ++i) {
      status = folders[i] == nullptr ? TTSPLAT_E_NO_FOLDER
                                     : scanFolder(c, folders[i], kScanRemove, false, false);
    }
  } catch (const std::bad_alloc &) {
    status = TTSPLAT_E_NO_MEMORY;
  }
  return status;
}

VE_STATUS ttsplat_AddEntry(ttsDataClass *c, const char *path, const char *name) {
  if (c == nullptr) return TTSPLAT_E_NO_HANDLE;
  if (path == nullptr || name == nullptr) return TTSPLAT_E_NULL_TEXT;
  try {
    // The walk ends on the null pointer at the tail, which is where the new entry is linked. It
    // covers the whole list even when names need not be unique.
    ttsResourceEntry **link = &c->first;
    for (; *link != nullptr; link = &(*link)->next) {
      ttsResourceEntry *e = *link;
      if (c->unique && e->name == name) {
        // Under unique names, the same name with another path is refused, while the same path just
        // raises the count.
        if (!samePath(e->path, path)) return TTSPLAT_E_DUPLICATE;
        ++e->count;
        return TTSPLAT_OK;
      }
    }
    ttsResourceEntry *entry = new (std::nothrow) ttsResourceEntry;
    if (entry == nullptr) return TTSPLAT_E_NO_MEMORY;
    try {
      entry->path = path;
      entry->name = name;
    } catch (...) {
      delete entry;
      throw;
    }
    *link = entry;
  } catch (const std::bad_alloc &) {
    return TTSPLAT_E_NO_MEMORY;
  }
  return TTSPLAT_OK;
}

VE_STATUS ttsplat_RemoveEntry(ttsDataClass *c, const char *name) {
  if (c == nullptr) return TTSPLAT_E_NO_HANDLE;
  if (name == nullptr) return TTSPLAT_E_NULL_TEXT;
  for (ttsResourceEntry **link = &c->first; *link != nullptr; link = &(*link)->next) {
    ttsResourceEntry *e = *link;
    if (e->name != name) continue;
    // Only the removal that would delete the entry is refused. With a count of 2, an entry in use
    // still drops to 1.
    if (e->inUse != 0 && e->count == 1) return TTSPLAT_E_IN_USE;
    if (e->count < 2) {
      *link = e->next;
      delete e;
    } else {
      --e->count;
    }
    return TTSPLAT_OK;
  }
  // An unknown name counts as removed, so a folder can be taken out again without an error.
  return TTSPLAT_OK;
}

// Each output may be null if unwanted. The path and entry handed out belong to the list and end
// with the entry, so they must not be kept across its removal.
VE_STATUS ttsplat_FindEntry(ttsDataClass *c, const char *name, const char **path,
                            uintptr_t *inUse, ttsResourceEntry **entry) {
  if (c == nullptr) return TTSPLAT_E_NO_HANDLE;
  if (name == nullptr) return TTSPLAT_E_ARGUMENT;
  for (ttsResourceEntry *e = c->first; e != nullptr; e = e->next) {
    if (e->name != name) continue;
    if (path != nullptr) *path = e->path.c_str();
    if (inUse != nullptr) *inUse = e->inUse;
    if (entry != nullptr) *entry = e;
    return TTSPLAT_OK;
  }
  return TTSPLAT_E_NOT_FOUND;
}

VE_STATUS ttsplat_FindEntryPath(ttsDataClass *c, const char *name, const char **path) {
  return ttsplat_FindEntry(c, name, path, nullptr, nullptr);
}

VE_STATUS ttsplat_SetEntryInUse(ttsResourceEntry *entry, uintptr_t marker) {
  if (entry == nullptr) return TTSPLAT_E_ARGUMENT;
  entry->inUse = marker;
  return TTSPLAT_OK;
}

VE_STATUS ttsplat_ClearEntryInUse(ttsResourceEntry *entry) {
  return ttsplat_SetEntryInUse(entry, 0);
}

const char *ttsplat_HeaderText(const ttsDataClass *c) {
  return c != nullptr ? c->header.c_str() : "";
}

// ---- URL fetcher ----

struct ttsUrlFetcher {
  void *hHeap = nullptr;
  // One handle serves all downloads of this fetcher, and options set on it stay until set again.
  CURL *easy = nullptr;
  CacheEntry *head = nullptr;
  // Kept in step with the list: raised when urlOpen links an entry, lowered when urlClose drops
  // one.
  size_t entries = 0;
  void *lock = nullptr;
};

VE_STATUS ttsplat_UrlFetcherCreate(void *hHeap, ttsUrlFetcher **out) {
  if (out == nullptr) return TTSPLAT_E_NO_FETCHER;
  *out = nullptr;
  ttsUrlFetcher *f = new (std::nothrow) ttsUrlFetcher;
  if (f == nullptr) return TTSPLAT_E_NO_MEMORY;
  f->hHeap = hHeap;
  f->easy = curl_easy_init();
  if (f->easy == nullptr || ttsplat_CritSecCreate(hHeap, &f->lock) != TTSPLAT_OK) {
    if (f->easy != nullptr) curl_easy_cleanup(f->easy);
    delete f;
    return TTSPLAT_E_INTERNAL;
  }
  *out = f;
  return TTSPLAT_OK;
}

// Frees every cached document whatever its count, so no stream on this fetcher may still be open.
void ttsplat_UrlFetcherDestroy(ttsUrlFetcher *f) {
  if (f == nullptr) return;
  CacheEntry *e = f->head;
  while (e != nullptr) {
    CacheEntry *next = e->next;
    delete e->document;
    delete e;
    e = next;
  }
  curl_easy_cleanup(f->easy);
  ttsplat_CritSecDestroy(f->lock);
  delete f;
}

VE_STATUS ttsplat_InstallUrlFetcher(ttsDataClass *c, void *hHeap) {
  if (c == nullptr) return TTSPLAT_E_NO_HANDLE;
  ttsUrlFetcher *f = nullptr;
  // The new fetcher is made before the old one is destroyed, so a failure leaves the old one in
  // place.
  if (ttsplat_UrlFetcherCreate(hHeap, &f) != TTSPLAT_OK) return TTSPLAT_E_FETCHER;
  if (c->fetcher != nullptr) ttsplat_UrlFetcherDestroy(c->fetcher);
  c->fetcher = f;
  return TTSPLAT_OK;
}

VE_STATUS ttsplat_RemoveUrlFetcher(ttsDataClass *c) {
  if (c == nullptr) return TTSPLAT_E_NO_HANDLE;
  ttsplat_UrlFetcherDestroy(c->fetcher);
  c->fetcher = nullptr;
  return TTSPLAT_OK;
}

ttsUrlFetcher *ttsplat_GetUrlFetcher(const ttsDataClass *c) {
  return c != nullptr ? c->fetcher : nullptr;
}

void ttsplat_SetUrlFetcher(ttsDataClass *c, ttsUrlFetcher *f) {
  // Replaces the pointer without destroying the previous fetcher, which the caller then has to
  // look after. The one set here is destroyed by ttsplat_Release.
  if (c != nullptr) c->fetcher = f;
}

size_t ttsplat_UrlStreamSize(void *hStream) {
  auto *stream = static_cast<Stream *>(hStream);
  if (stream == nullptr || !stream->remote || stream->url == nullptr ||
      stream->url->document == nullptr) {
    return 0;
  }
  return stream->url->document->data.size();
}

namespace {

// Looks for the exact URL in the cache and shares its document. Otherwise it downloads the whole
// body first and adds an entry at the head, so a stream never sees a partial document.
VE_STATUS urlOpen(ttsUrlFetcher *f, const char *url, UrlStream **out) {
  if (f == nullptr) return TTSPLAT_E_NO_FETCHER;
  UrlStream *stream = new (std::nothrow) UrlStream;
  if (stream == nullptr) return TTSPLAT_E_NO_MEMORY;
  stream->fetcher = f;
  ttsplat_CritSecEnter(f->lock);
  for (CacheEntry *e = f->head; e != nullptr; e = e->next) {
    if (e->url == url) {
      // Counts the new reader, so that the document outlives the close of any earlier stream.
      ++e->count;
      stream->document = e->document;
      ttsplat_CritSecLeave(f->lock);
      *out = stream;
      return TTSPLAT_OK;
    }
  }
  ttsplat_CritSecLeave(f->lock);

  Document *document = new (std::nothrow) Document;
  if (document == nullptr) {
    delete stream;
    return TTSPLAT_E_NO_MEMORY;
  }
  document->hHeap = f->hHeap;
  long code = 0;
  VE_STATUS status = TTSPLAT_OK;
  // curl_easy_perform blocks until the transfer ends, and appendReceived fills the document
  // meanwhile.
  if (curl_easy_setopt(f->easy, CURLOPT_URL, url) != CURLE_OK ||
      curl_easy_setopt(f->easy, CURLOPT_WRITEFUNCTION, appendReceived) != CURLE_OK ||
      curl_easy_setopt(f->easy, CURLOPT_WRITEDATA, document) != CURLE_OK ||
      curl_easy_perform(f->easy) != CURLE_OK ||
      curl_easy_getinfo(f->easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
    status = TTSPLAT_E_INTERNAL;
  } else if (code >= 400) {
    status = TTSPLAT_E_READ;
  }
  CacheEntry *entry = status == TTSPLAT_OK ? new (std::nothrow) CacheEntry : nullptr;
  if (status == TTSPLAT_OK && entry == nullptr) status = TTSPLAT_E_NO_MEMORY;
  if (status == TTSPLAT_OK) {
    try {
      document->url = url;
      entry->url = url;
    } catch (const std::bad_alloc &) {
      status = TTSPLAT_E_NO_MEMORY;
    }
  }
  // Nothing is linked into the cache yet, so all three objects still belong to this function;
  // entry may be null here.
  if (status != TTSPLAT_OK) {
    delete entry;
    delete document;
    delete stream;
    return status;
  }
  entry->document = document;
  entry->count = 1;
  ttsplat_CritSecEnter(f->lock);
  entry->next = f->head;
  f->head = entry;
  ++f->entries;
  ttsplat_CritSecLeave(f->lock);
  stream->document = document;
  *out = stream;
  return TTSPLAT_OK;
}

void urlClose(UrlStream *stream) {
  ttsUrlFetcher *f = stream->fetcher;
  if (f != nullptr && stream->document != nullptr) {
    ttsplat_CritSecEnter(f->lock);
    for (CacheEntry **link = &f->head; *link != nullptr; link = &(*link)->next) {
      CacheEntry *e = *link;
      // The entry is found by its document pointer, which belongs to one entry alone.
      if (e->document != stream->document) continue;
      // Two opens of a URL give a count of 2. The first close leaves 1 and keeps the data, the
      // second frees it, and a later open downloads again.
      if (--e->count == 0) {
        *link = e->next;
        --f->entries;
        delete e->document;
        delete e;
      }
      break;
    }
    ttsplat_CritSecLeave(f->lock);
  }
  delete stream;
}

}  // namespace

// ---- Critical sections ----

VE_STATUS ttsplat_CritSecCreate(void *, void **phLock) {
  // Hands out the same fixed token each time and allocates nothing, so there is nothing to free.
  if (phLock == nullptr) return TTSPLAT_E_ARGUMENT;
  *phLock = kLockToken;
  return TTSPLAT_OK;
}
// Enter and leave return at once without waiting, so they put no order between threads.
VE_STATUS ttsplat_CritSecEnter(void *) { return TTSPLAT_OK; }
VE_STATUS ttsplat_CritSecLeave(void *) { return TTSPLAT_OK; }
VE_STATUS ttsplat_CritSecDestroy(void *) { return TTSPLAT_OK; }

// ---- Helpers ----

std::string ttsplat_ResourceName(const std::string &fileName) {
  // Drops the folder, cuts at the first dot, lowers the letters and turns '_' into '/'.
  // "voices/Foo_Bar.v1.dat" becomes "foo/bar".
  const size_t slash = fileName.find_last_of("/\\");
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  for (char &ch : name) {
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ch == '_') ch = '/';
  }
  return name;
}

// Builds a file name from a resource name: "foo/bar" gives "foo_bar.dat". Characters other than a
// to z, 0 to 9 and '/' become '-', so different names can give the same file name.
std::string ttsplat_ResourceFileName(const std::string &resourceName) {
  std::string file;
  for (char ch : resourceName) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) {
      file += ch;
    } else if (ch == '/') {
      file += '_';
    } else {
      file += '-';
    }
  }
  return file + ".dat";
}

size_t ttsplat_CountLines(const char *text) {
  if (text == nullptr) return 0;
  size_t lines = 0;
  size_t end = std::strlen(text);
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') ++lines;
  }
  while (end > 0 && isBlank(text[end - 1])) --end;
  // A last line without a line break still counts, but trailing blanks alone do not. "a\nb" gives
  // 2 and "a\n  " gives 1.
  if (end > 0 && text[end - 1] != '\n') ++lines;
  return lines;
}

bool ttsplat_FileHasContent(const char *path) {
  if (path == nullptr) return false;
  std::FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  struct stat st;
  const bool content = fstat(fileno(f), &st) == 0 && st.st_size > 0;
  std::fclose(f);
  // An empty file is deleted as a side effect, so this is more than a query. A file that can't be
  // opened is left alone.
  if (!content) std::remove(path);
  return content;
}

// Gives the resource name of a path together with a copy of the unchanged path. If memory runs
// out, the name may already have been set.
VE_STATUS ttsplat_SplitPath(const char *path, std::string *name, std::string *copy) {
  if (path == nullptr) return TTSPLAT_E_NULL_TEXT;
  if (name == nullptr || copy == nullptr) return TTSPLAT_E_ARGUMENT;
  try {
    *name = ttsplat_ResourceName(path);
    *copy = path;
  } catch (const std::bad_alloc &) {
    return TTSPLAT_E_NO_MEMORY;
  }
  return TTSPLAT_OK;
}
