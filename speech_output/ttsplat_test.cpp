/*
 * Exercises the text-to-speech platform adaptor against real files in a temporary folder, mostly
 * through the function tables that the engine itself calls. The fixture builds a parameter record,
 * installs the adaptor into a platform record, reads streams through it and releases it after the
 * test. Files are written before the installation, since folders are scanned and caches read
 * during it. Tests that install more than once release the record in between. The helper and clock
 * tests at the end run without the fixture.
 */
#include "speech_output/ttsplat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "core/test_support.h"

namespace {

using tev::dm::testing_support::TempDir;

class TtsPlatTest : public ::testing::Test {
 protected:
  void mkdir(const std::string &relative) {
    ASSERT_EQ(0, std::system(("mkdir -p '" + dir.path() + "/" + relative + "'").c_str()));
  }
  std::string path(const std::string &relative) const { return dir.path() + "/" + relative; }
  // Installs over the folders; the record is released by TearDown.
  VE_STATUS install(std::vector<std::string> folders, uint32_t flags = 0,
                    const char *headerCache = nullptr, const char *mapCache = nullptr) {
    // The parameter record holds bare C strings, so the texts move into the fixture first and the
    // pointers are taken from there; they stay valid after the caller's vector is gone.
    folderTexts = std::move(folders);
    folderPtrs.clear();
    for (const std::string &f : folderTexts) folderPtrs.push_back(f.c_str());
    params = ttsPlatformParams{};
    params.u16Version = TTSPLAT_PARAMS_VERSION;
    params.u16FolderCount = static_cast<uint16_t>(folderPtrs.size());
    params.pszFolders = folderPtrs.empty() ? nullptr : folderPtrs.data();
    params.szHeaderCacheFile = headerCache;
    params.szMapCacheFile = mapCache;
    params.u32Flags = flags;
    // The old record is overwritten without being released, so a test that installs again must
    // call ttsplat_Release before. The format version is set by hand because ttsplat_Install
    // leaves that word to its caller.
    platform = VE_PLATFORM{};
    platform.u16FormatVersion = VE_PLATFORM_FORMAT_VERSION;
    return ttsplat_Install(&platform, &params);
  }
  // Runs after a failed assertion too. Several tests have released the record by then, so
  // ttsplat_Release has to cope with an emptied one.
  void TearDown() override { ttsplat_Release(&platform); }
  ttsDataClass *dataClass() { return static_cast<ttsDataClass *>(platform.hDataClass); }
  // Opens through the stream table as the engine does.
  VE_STATUS open(const std::string &name, const char *mode, void **stream) {
    return platform.pStream->pfOpen(platform.hDataClass, nullptr, name.c_str(), mode, stream);
  }
  std::string readAll(void *stream) {
    std::string out;
    char buffer[64];
    size_t got;
    // The item size is 1, so got is a byte count. Besides 0 at the end, the loop stops on
    // 0xFFFFFFFF, which as a length would make append read far past the 64-byte buffer.
    while ((got = platform.pStream->pfRead(buffer, 1, sizeof buffer, stream)) > 0 &&
           got != 0xFFFFFFFFu) {
      out.append(buffer, got);
    }
    return out;
  }

  TempDir dir;
  std::vector<std::string> folderTexts;
  std::vector<const char *> folderPtrs;
  ttsPlatformParams params{};
  VE_PLATFORM platform{};
};

TEST_F(TtsPlatTest, InstallFillsThePlatformRecord) {
  ASSERT_EQ(TTSPLAT_OK, install({dir.path()}));
  EXPECT_EQ(VE_PLATFORM_FORMAT_VERSION, platform.u16FormatVersion);
  ASSERT_NE(nullptr, platform.pHeap);
  EXPECT_EQ(nullptr, platform.hHeap);
  EXPECT_EQ(nullptr, platform.pLockInterface);
  EXPECT_EQ(nullptr, platform.hLock);
  ASSERT_NE(nullptr, platform.pStream);
  EXPECT_NE(nullptr, platform.hDataClass);
  EXPECT_EQ(nullptr, platform.hReserved);
  EXPECT_EQ(nullptr, platform.pTime);
  ASSERT_NE(nullptr, platform.szHeaderText);
  EXPECT_STREQ("", platform.szHeaderText);
  void *block = platform.pHeap->pfCalloc(nullptr, 4, 8);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, static_cast<char *>(block)[31]);
  block = platform.pHeap->pfRealloc(nullptr, block, 1024);
  ASSERT_NE(nullptr, block);
  platform.pHeap->pfFree(nullptr, block);
  ttsplat_Release(&platform);
  EXPECT_EQ(nullptr, platform.hDataClass);
}

TEST_F(TtsPlatTest, ParameterVersionOtherThan0x200IsRefused) {
  install({});
  ttsplat_Release(&platform);
  params.u16Version = 0x201;
  EXPECT_EQ(TTSPLAT_E_VERSION, ttsplat_Install(&platform, &params));
  EXPECT_EQ(nullptr, platform.hDataClass);
}

TEST_F(TtsPlatTest, ResourceNamesOfFilesInFolderAndSubFolder) {
  mkdir("common");
  // The extension is matched whatever its case. The name comes from the file name alone:
  // common/Common_Data.dat becomes common/data through its underscore, not through its folder.
  dir.write("enu_voice.DAT", "voice data");
  dir.write("common/Common_Data.dat", "common data");
  ASSERT_EQ(TTSPLAT_OK, install({dir.path()}));
  void *voice = nullptr;
  void *common = nullptr;
  ASSERT_EQ(TTSPLAT_OK, open("enu/voice", "rb", &voice));
  ASSERT_EQ(TTSPLAT_OK, open("common/data", "r", &common));
  EXPECT_EQ("voice data", readAll(voice));
  EXPECT_EQ("common data", readAll(common));
  EXPECT_EQ(11u, platform.pStream->pfSize(common));
  platform.pStream->pfClose(voice);
  platform.pStream->pfClose(common);
  // Starts as a non-null value so that the check after the failed open proves that the out pointer
  // is reset to null rather than left alone.
  void *none = reinterpret_cast<void *>(1);
  EXPECT_EQ(TTSPLAT_E_NOT_FOUND, open("enu/other", "rb", &none));
  EXPECT_EQ(nullptr, none);
}

TEST_F(TtsPlatTest, OnlyDatFilesLongerThanTheirExtensionAreResources) {
  mkdir("folder.dat");
  dir.write("notes.txt", "x");
  // This file name is nothing but the extension; registered, it would have an empty resource name,
  // which the lookup of "" below rules out.
  dir.write(".dat", "x");
  dir.write("folder.dat/inner.dat", "inner");
  ASSERT_EQ(TTSPLAT_OK, install({dir.path()}));
  const char *found = nullptr;
  EXPECT_EQ(TTSPLAT_E_NOT_FOUND, ttsplat_FindEntryPath(dataClass(), "notes", &found));
  EXPECT_EQ(TTSPLAT_E_NOT_FOUND, ttsplat_FindEntryPath(dataClass(), "folder", &found));
  EXPECT_EQ(TTSPLAT_E_NOT_FOUND, ttsplat_FindEntryPath(dataClass(), "", &found));
  // The folder named like a resource is scanned as a folder.
  ASSERT_EQ(TTSPLAT_OK, ttsplat_FindEntryPath(dataClass(), "inner", &found));
  EXPECT_EQ(path("folder.dat/inner.dat"), found);
}

TEST_F(TtsPlatTest, HeaderTextIsTheConcatenationInFolderOrder) {
  dir.write("one.hdr", "first\n");
  dir.write("TWO.HDR", "second\n");
  ASSERT_EQ(TTSPLAT_OK, install({dir.path()}));
  // The order in which a folder lists its files is up to the file system, so the expected text is
  // built with the same readdir walk instead of assuming that one.hdr comes first.
  std::string expected;
  DIR *d = opendir(dir.path().c_str());
  while (struct dirent *e = readdir(d)) {
    if (std::strcmp(e->d_name, "one.hdr") == 0) expected += "first\n";
    if (std::strcmp(e->d_name, "TWO.HDR") == 0) expected += "second\n";
  }
  closedir(d);
  EXPECT_EQ(expected, platform.szHeaderText);
  EXPECT_EQ(expected, ttsplat_HeaderText(dataClass()));
}

TEST_F(TtsPlatTest, MissingFolderIsNoInstallFailure) {
  ASSERT_EQ(TTSPLAT_OK, install({path("absent")}));
  EXPECT_STREQ("", platform.szHeaderText);
}

TEST_F(TtsPlatTest, WritingModeOpensTheNameAsAPlainPath) {
  dir.write("enu_voice.dat", "voice");
  ASSERT_EQ(TTSPLAT_OK, install({dir.path()}));
  void *stream = nullptr;
  // Not looked up: the working folder has no folder "enu".
  EXPECT_EQ(TTSPLAT_E_OPEN, open("enu/voice", "wb", &stream));
  mkdir("enu");
  ASSERT_EQ(TTSPLAT_OK, open(path("enu/voice"), "wb", &stream));
  platform.pStream->pfClose(stream);
  ASSERT_EQ(TTSPLAT_OK, open("enu/voice", "rb", &stream));
  EXPECT_EQ("voice", readAll(stream));
  platform.pStream->pfClose(stream);
  ASSERT_EQ(TTSPLAT_OK, open(path("written.bin"), "wb", &stream));
  EXPECT_EQ(3u, platform.pStream->pfWrite("abc", 1, 3, stream));
  EXPECT_EQ(TTSPLAT_OK, ttsplat_StreamFlush(stream));
  EXPECT_EQ(TTSPLAT_OK, platform.pStream->pfError(stream));
  platform.pStream->pfClose(stream);
  ASSERT_EQ(TTSPLAT_OK, open(path("written.bin"), "rb", &stream));
  EXPECT_EQ("abc", readAll(stream));
  platform.pStream->pfClose(stream);
}

TEST_F(TtsPlatTest, AudioPseudoPathReadsACopyOfTheFile) {
  mkdir("audio");
  dir.write("audio/sound.wav", "RIFF....WAVE");
  ASSERT_EQ(TTSPLAT_OK, install({}));
  void *stream = nullptr;
  ASSERT_EQ(TTSPLAT_OK, open("pfx:" + path("audio/sound.wav"), "rb", &stream));
  // The original may change; the stream reads its copy.
  dir.write("audio/sound.wav", "changed");
  EXPECT_EQ("RIFF....WAVE", readAll(stream));
  platform.pStream->pfClose(stream);
  // The part before the colon may have at most 31 characters: 32 are refused as an argument error,
  // 31 open normally. The path behind it is the same in both calls, so only the length decides.
  const std::string prefix(32, 'p');
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, open(prefix + ":" + path("audio/sound.wav"), "rb", &stream));
  EXPECT_EQ(TTSPLAT_OK, open(std::string(31, 'p') + ":" + path("audio/sound.wav"), "rb", &stream));
  platform.pStream->pfClose(stream);
  EXPECT_EQ(TTSPLAT_E_COPY, open("pfx:" + path("audio/absent.wav"), "rb", &stream));
}

TEST_F(TtsPlatTest, FileSeekAndErrors) {
  dir.write("data.bin", "0123456789");
  ASSERT_EQ(TTSPLAT_OK, install({}));
  void *s = nullptr;
  ASSERT_EQ(TTSPLAT_OK, open(path("data.bin"), "rb", &s));
  const VE_STREAM_INTERFACE &t = *platform.pStream;
  char c = 0;
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(s, 3, 0, 1));
  EXPECT_EQ(1u, t.pfRead(&c, 1, 1, s));
  EXPECT_EQ('3', c);
  // Offsets are unsigned, and the last argument carries the sign. Two back from the end of 10
  // bytes is position 8; reading one byte moves to 9, and four back from there gives '5'.
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(s, 2, 2, -1));
  EXPECT_EQ(1u, t.pfRead(&c, 1, 1, s));
  EXPECT_EQ('8', c);
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(s, 4, 1, -1));
  EXPECT_EQ(1u, t.pfRead(&c, 1, 1, s));
  EXPECT_EQ('5', c);
  // An offset of 2^31 is too large for a file stream, and 20 backwards from the start would lie
  // before the file; both are seek errors. Origin 3 is outside 0 to 2 (start, current, end), which
  // is an argument error.
  EXPECT_EQ(TTSPLAT_E_SEEK, t.pfSeek(s, 0x80000000u, 0, 1));
  EXPECT_EQ(TTSPLAT_E_SEEK, t.pfSeek(s, 20, 0, -1));
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, t.pfSeek(s, 0, 3, 1));
  EXPECT_EQ(10u, t.pfSize(s));
  t.pfClose(s);
  // Null streams.
  EXPECT_EQ(0u, t.pfRead(&c, 1, 1, nullptr));
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, t.pfSeek(nullptr, 0, 0, 1));
  EXPECT_EQ(0u, t.pfSize(nullptr));
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, t.pfError(nullptr));
  // The write slot returns a size_t, so on a null stream the status code arrives in place of the
  // count, whereas a read gives 0. A caller has to check for codes before using the result as a
  // length.
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, t.pfWrite("x", 1, 1, nullptr));
  EXPECT_EQ(TTSPLAT_OK, t.pfClose(nullptr));
  EXPECT_EQ(TTSPLAT_E_ARGUMENT,
            t.pfOpen(nullptr, nullptr, "x", "rb", &s));
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, t.pfOpen(platform.hDataClass, nullptr, "x", "rb", nullptr));
}

TEST_F(TtsPlatTest, UrlWithoutFetcherIsRefused) {
  ASSERT_EQ(TTSPLAT_OK, install({}));
  void *s = nullptr;
  for (const char *url : {"http://127.0.0.1/x", "https://h/x", "ftp://h/x", "file:///x"}) {
    EXPECT_EQ(TTSPLAT_E_NO_FETCHER, open(url, "rb", &s)) << url;
  }
}

TEST_F(TtsPlatTest, FileUrlsAreFetchedCachedAndSeekable) {
  dir.write("doc.txt", "0123456789");
  ASSERT_EQ(TTSPLAT_OK, install({}));
  ASSERT_EQ(TTSPLAT_OK, ttsplat_InstallUrlFetcher(dataClass(), nullptr));
  ASSERT_NE(nullptr, ttsplat_GetUrlFetcher(dataClass()));
  const std::string url = "file://" + path("doc.txt");
  void *a = nullptr;
  void *b = nullptr;
  ASSERT_EQ(TTSPLAT_OK, open(url, "rb", &a));
  // The second stream reads the cached document: a change is not seen.
  dir.write("doc.txt", "changed");
  ASSERT_EQ(TTSPLAT_OK, open(url, "rb", &b));
  const VE_STREAM_INTERFACE &t = *platform.pStream;
  EXPECT_EQ(10u, t.pfSize(a));
  EXPECT_EQ(10u, ttsplat_UrlStreamSize(b));
  char buffer[4] = {};
  // Two items of two bytes give 4, so a URL stream returns bytes here and not the number of items
  // as fread does.
  EXPECT_EQ(4u, t.pfRead(buffer, 2, 2, a));
  EXPECT_EQ(0, std::memcmp(buffer, "0123", 4));
  // Stream b starts at 0 though a has already moved to 4: the document is shared, but each stream
  // has its own position.
  EXPECT_EQ("0123456789", readAll(b));
  // Backwards from the start by 1.
  EXPECT_EQ(TTSPLAT_E_SEEK, t.pfSeek(a, 1, 0, -1));
  // The stream keeps the status of its last seek: it reports the failure until a seek that
  // succeeds clears it.
  EXPECT_EQ(TTSPLAT_E_SEEK, t.pfError(a));
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(a, 0, 0, -1));
  EXPECT_EQ(TTSPLAT_OK, t.pfError(a));
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(a, 3, 2, -1));
  EXPECT_EQ("789", readAll(a));
  EXPECT_EQ(TTSPLAT_E_SEEK, t.pfSeek(a, 11, 2, -1));
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(a, 2, 0, 1));
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(a, 1, 1, 1));
  // The position is 2 + 1 = 3, so 4 back would be -1 and fails. The failed seek leaves the
  // position at 3, which is why 3 back lands on 0 and the last read returns the whole document.
  EXPECT_EQ(TTSPLAT_E_SEEK, t.pfSeek(a, 4, 1, -1));
  EXPECT_EQ(TTSPLAT_OK, t.pfSeek(a, 3, 1, -1));
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, t.pfSeek(a, 0, 1, 0));
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, t.pfSeek(a, 0, 5, 1));
  EXPECT_EQ("0123456789", readAll(a));
  EXPECT_EQ(TTSPLAT_E_NOT_SUPPORTED, t.pfWrite("x", 1, 1, a));
  t.pfClose(a);
  t.pfClose(b);
  // Both streams closed: the document is dropped and fetched anew.
  ASSERT_EQ(TTSPLAT_OK, open(url, "rb", &a));
  EXPECT_EQ("changed", readAll(a));
  t.pfClose(a);
  // Writing to a URL is a plain path open, and fails.
  EXPECT_EQ(TTSPLAT_E_OPEN, open(url, "wb", &a));
  EXPECT_EQ(TTSPLAT_E_INTERNAL, open("file://" + path("absent.txt"), "rb", &a));
  EXPECT_EQ(TTSPLAT_OK, ttsplat_RemoveUrlFetcher(dataClass()));
  EXPECT_EQ(TTSPLAT_E_NO_FETCHER, open(url, "rb", &a));
}

TEST_F(TtsPlatTest, CacheFilesAreWrittenAndReadBack) {
  dir.write("voices/enu_voice.dat", "");
  mkdir("voices");
  dir.write("voices/enu_voice.dat", "v");
  dir.write("voices/a.hdr", "header\n");
  const std::string headerCache = path("header.cache");
  const std::string mapCache = path("map.cache");
  ASSERT_EQ(TTSPLAT_OK, install({path("voices")}, 0, headerCache.c_str(), mapCache.c_str()));
  ttsplat_Release(&platform);
  // No folder is given this time, so the header text and the entry checked below can come only
  // from the two cache files.
  ASSERT_EQ(TTSPLAT_OK, install({}, 0, headerCache.c_str(), mapCache.c_str()));
  EXPECT_STREQ("header\n", platform.szHeaderText);
  const char *found = nullptr;
  ASSERT_EQ(TTSPLAT_OK, ttsplat_FindEntryPath(dataClass(), "enu/voice", &found));
  EXPECT_EQ(path("voices/enu_voice.dat"), found);
  ttsplat_Release(&platform);
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, install({path("voices")}, 0, headerCache.c_str(), nullptr));
}

TEST_F(TtsPlatTest, MapCacheLinesAreReadAsWritten) {
  struct Case {
    std::string text;
    VE_STATUS status;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // The first literal is split after the byte order mark because a hex escape takes in every hex
  // digit that follows, and the "a" of the name is one. Blanks and tabs separate name and path and
  // are dropped at the end of a line; the last line may lack its line end or hold blanks alone. An
  // empty line between entries, or a name without a path, makes the installation fail with a read
  // error.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF" "a/b\t/p/one\r\nc  \t /p/two \t\r\n", TTSPLAT_OK,
       {{"a/b", "/p/one"}, {"c", "/p/two"}}},
      {"a\t/p/one", TTSPLAT_OK, {{"a", "/p/one"}}},
      {"a\t/p/one\r\n \t", TTSPLAT_OK, {{"a", "/p/one"}}},
      {"a\t/p/one\r\n\r\nb\t/p/two\r\n", TTSPLAT_E_READ, {}},
      {"lonely\r\n", TTSPLAT_E_READ, {}},
      {"a\t \r\n", TTSPLAT_E_READ, {}},
  };
  for (const Case &c : cases) {
    dir.write("map.cache", c.text);
    const std::string mapCache = path("map.cache");
    EXPECT_EQ(c.status, install({}, 0, nullptr, mapCache.c_str())) << c.text;
    for (const auto &e : c.entries) {
      const char *found = nullptr;
      ASSERT_EQ(TTSPLAT_OK, ttsplat_FindEntryPath(dataClass(), e.first.c_str(), &found));
      EXPECT_EQ(e.second, found);
    }
    ttsplat_Release(&platform);
  }
}

TEST_F(TtsPlatTest, EntriesInUniqueAndPlainMode) {
  ASSERT_EQ(TTSPLAT_OK, install({}, TTSPLAT_FLAG_UNIQUE_NAMES));
  ttsDataClass *c = dataClass();
  EXPECT_EQ(TTSPLAT_OK, ttsplat_AddEntry(c, "/p/x.dat", "x"));
  // Backslashes count as slashes, so this is the same path again: the entry stays single and its
  // count goes to 2. A different path under the same name is refused in this mode.
  EXPECT_EQ(TTSPLAT_OK, ttsplat_AddEntry(c, "\\p\\x.dat", "x"));
  EXPECT_EQ(TTSPLAT_E_DUPLICATE, ttsplat_AddEntry(c, "/q/x.dat", "x"));
  const char *found = nullptr;
  uintptr_t inUse = 9;
  ttsResourceEntry *entry = nullptr;
  ASSERT_EQ(TTSPLAT_OK, ttsplat_FindEntry(c, "x", &found, &inUse, &entry));
  EXPECT_EQ(0u, inUse);
  ttsplat_SetEntryInUse(entry, 1);
  // Count 2: the removal only counts down, then refuses while in use.
  EXPECT_EQ(TTSPLAT_OK, ttsplat_RemoveEntry(c, "x"));
  EXPECT_EQ(TTSPLAT_E_IN_USE, ttsplat_RemoveEntry(c, "x"));
  ttsplat_ClearEntryInUse(entry);
  EXPECT_EQ(TTSPLAT_OK, ttsplat_RemoveEntry(c, "x"));
  EXPECT_EQ(TTSPLAT_E_NOT_FOUND, ttsplat_FindEntryPath(c, "x", &found));
  EXPECT_EQ(TTSPLAT_OK, ttsplat_RemoveEntry(c, "x"));
  ttsplat_Release(&platform);

  ASSERT_EQ(TTSPLAT_OK, install({}));
  c = dataClass();
  EXPECT_EQ(TTSPLAT_OK, ttsplat_AddEntry(c, "/first", "y"));
  // Without the unique flag a name can have several entries, and the lookup returns the one added
  // first, here /first.
  EXPECT_EQ(TTSPLAT_OK, ttsplat_AddEntry(c, "/second", "y"));
  ASSERT_EQ(TTSPLAT_OK, ttsplat_FindEntryPath(c, "y", &found));
  EXPECT_STREQ("/first", found);
  EXPECT_EQ(TTSPLAT_E_NULL_TEXT, ttsplat_AddEntry(c, nullptr, "y"));
}

TEST_F(TtsPlatTest, AddAndRemoveFoldersWithoutSubFolders) {
  mkdir("extra/sub");
  dir.write("extra/en_x.dat", "x");
  dir.write("extra/sub/en_y.dat", "y");
  dir.write("extra/h.hdr", "ignored");
  ASSERT_EQ(TTSPLAT_OK, install({}));
  const std::string extra = path("extra");
  const char *folders[] = {extra.c_str()};
  // Unlike the scan at installation, adding folders later does not go into sub-folders and does
  // not collect .hdr files: en/x is found, en/y is not, and the header text stays empty.
  ASSERT_EQ(TTSPLAT_OK, ttsplat_AddFolders(dataClass(), folders, 1));
  const char *found = nullptr;
  EXPECT_EQ(TTSPLAT_OK, ttsplat_FindEntryPath(dataClass(), "en/x", &found));
  EXPECT_EQ(TTSPLAT_E_NOT_FOUND, ttsplat_FindEntryPath(dataClass(), "en/y", &found));
  EXPECT_STREQ("", ttsplat_HeaderText(dataClass()));
  ASSERT_EQ(TTSPLAT_OK, ttsplat_RemoveFolders(dataClass(), folders, 1));
  EXPECT_EQ(TTSPLAT_E_NOT_FOUND, ttsplat_FindEntryPath(dataClass(), "en/x", &found));
  EXPECT_EQ(TTSPLAT_E_NO_FOLDER, ttsplat_AddFolders(dataClass(), nullptr, 1));
}

TEST(TtsPlatHelpersTest, NamesAndLines) {
  EXPECT_EQ("enu/voice/premium", ttsplat_ResourceName("/x/y/ENU_Voice_Premium.dat"));
  EXPECT_EQ("a/b", ttsplat_ResourceName("A_B.x.dat"));
  EXPECT_EQ("enu_voice-1.dat", ttsplat_ResourceFileName("enu/voice-1"));
  // The way back from a name is not an exact inverse: an upper-case letter and a blank each turn
  // into "-", so "aB c" becomes a--c.dat.
  EXPECT_EQ("a--c.dat", ttsplat_ResourceFileName("aB c"));
  // In "a\n \t" the trailing blanks are dropped, the text then ends in its newline and the count
  // stays 1. In "a\nb \t" the "b" remains after the last newline, which adds one and gives 2.
  const std::vector<std::pair<const char *, size_t>> lines = {
      {"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"a\n \t", 1}, {"a\nb \t", 2}, {"\n\n", 2}};
  for (const auto &l : lines) EXPECT_EQ(l.second, ttsplat_CountLines(l.first)) << l.first;
  std::string name, copy;
  EXPECT_EQ(TTSPLAT_OK, ttsplat_SplitPath("/d/EN_X.dat", &name, &copy));
  EXPECT_EQ("en/x", name);
  EXPECT_EQ("/d/EN_X.dat", copy);
  EXPECT_EQ(TTSPLAT_E_NULL_TEXT, ttsplat_SplitPath(nullptr, &name, &copy));
  void *lock = nullptr;
  EXPECT_EQ(TTSPLAT_OK, ttsplat_CritSecCreate(nullptr, &lock));
  EXPECT_EQ(reinterpret_cast<void *>(static_cast<uintptr_t>(0x1234abcd)), lock);
  EXPECT_EQ(TTSPLAT_E_ARGUMENT, ttsplat_CritSecCreate(nullptr, nullptr));
  EXPECT_EQ(TTSPLAT_E_NOT_SUPPORTED, ttsplat_StreamMap(nullptr, 0, 0, nullptr));
  EXPECT_EQ(TTSPLAT_E_NOT_SUPPORTED, ttsplat_StreamUnmap(nullptr, nullptr));
}

TEST(TtsPlatHelpersTest, FileContentTestDeletesEmptyFiles) {
  TempDir dir;
  dir.write("full", "x");
  dir.write("empty", "");
  EXPECT_TRUE(ttsplat_FileHasContent((dir.path() + "/full").c_str()));
  EXPECT_FALSE(ttsplat_FileHasContent((dir.path() + "/empty").c_str()));
  // The open must fail, which shows that the call above really deleted the empty file.
  // ttsplat_FileHasContent is thus no pure query.
  EXPECT_EQ(nullptr, std::fopen((dir.path() + "/empty").c_str(), "rb"));
  EXPECT_FALSE(ttsplat_FileHasContent((dir.path() + "/absent").c_str()));
}

TEST(TtsPlatClockTest, TimesSinceInstallation) {
  VE_PLATFORM platform{};
  uint32_t wall = 1, user = 1, sys = 1;
  EXPECT_EQ(TTSPLAT_E_NO_HANDLE, ttsplat_GetTime(nullptr, &wall, &user, &sys));
  ASSERT_EQ(TTSPLAT_OK, ttsplat_InstallClock(&platform));
  ASSERT_NE(nullptr, platform.pTime);
  ASSERT_NE(nullptr, platform.hTime);
  ASSERT_EQ(TTSPLAT_OK, platform.pTime->pfGetTime(platform.hTime, &wall, &user, &sys));
  // Both times are in milliseconds and count from ttsplat_InstallClock, so a few steps later they
  // lie under one second.
  EXPECT_LT(wall, 1000u);
  EXPECT_LT(user, 1000u);
  EXPECT_EQ(TTSPLAT_OK, ttsplat_RemoveClock(&platform));
  EXPECT_EQ(nullptr, platform.hTime);
}

}  // namespace
