/*
 * Drives the stream adaptors through the interface tables that their open functions fill,
 * comparing return values, positions and contents with worked-out results. File tests use
 * temporary files that are removed again, while memory and chunk reader tests allocate through a
 * counting heap. That heap can refuse allocations at a chosen point, and the shared fixture
 * expects no live block after each test, so a test must finish every stream and close every reader
 * it opens. Refusal tests start from empty tables and a marker pointer to show that a failed open
 * wrote nothing.
 */
#include "recognition/engine_adaptors/stream_adaptors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Heap over malloc that counts live blocks and can refuse from the Nth
// allocation on.
struct CountingHeap {
  // Signed, so one release too many gives -1 and also fails the check for zero.
  int live = 0;
  // Counts granted blocks only and never goes down on release; it serves as the index compared
  // with failFrom.
  int allocations = 0;
  int failFrom = -1;  // index of the first refused allocation, -1 never

  static void *alloc(void *inst, size_t size) {
    auto *h = static_cast<CountingHeap *>(inst);
    // Compared before the count goes up: failFrom 0 refuses the very first request, while failFrom
    // 2 with one block already granted allows one more.
    if (h->failFrom >= 0 && h->allocations >= h->failFrom) return nullptr;
    ++h->allocations;
    ++h->live;
    return std::malloc(size);
  }
  // Goes through alloc, so zeroed blocks are counted and can be refused in the same way.
  static void *zalloc(void *inst, size_t count, size_t size) {
    void *p = alloc(inst, count * size);
    if (p != nullptr) std::memset(p, 0, count * size);
    return p;
  }
  // Resizing leaves the number of blocks alone, so nothing is counted, and failFrom has no effect
  // here.
  static void *resize(void *, void *block, size_t size) { return std::realloc(block, size); }
  static void release(void *inst, void *block) {
    // Releasing null is allowed and must not lower the count.
    if (block == nullptr) return;
    --static_cast<CountingHeap *>(inst)->live;
    std::free(block);
  }
  // The entries are matched by position to the members of LH_HEAP_INTERFACE. Whoever uses the
  // table must pass the address of the CountingHeap as the heap instance, since the functions cast
  // it back.
  LH_HEAP_INTERFACE table() const { return {alloc, zalloc, resize, release}; }
};

// A uniquely named file with given contents, which lives as long as the object. The destructor
// removes the name.
class TempFile {
 public:
  explicit TempFile(const std::string &content = "") {
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // is copied to path_ only afterwards.
    char name[] = "/tmp/stream_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
      if (!content.empty()) {
        EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
      }
      // Only the name is kept; the code under test opens the file itself.
      close(fd);
    }
    path_ = name;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const char *path() const { return path_.c_str(); }
  // Reads through a handle of its own, so the stream being tested must be closed first or its
  // buffered bytes may be missing.
  std::string read() const {
    std::string out;
    FILE *f = fopen(path_.c_str(), "rb");
    if (f == nullptr) return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
  }

 private:
  std::string path_;
};

// A marker that is compared but never dereferenced. Unlike null, it also reveals an open function
// that clears the place on failure.
void *const kUntouched = reinterpret_cast<void *>(0x1234);

// Meaningful only for a table that started out value-initialised with {}.
bool interfaceUntouched(const LH_ISTREAM_INTERFACE &ifc) {
  return ifc.pfread == nullptr && ifc.pfseek == nullptr && ifc.pferror == nullptr && ifc.pffinished == nullptr;
}

// ------------------------------------------------------------------ file streams

TEST(FileStreamTest, OpenRefusalsLeavePlacesUntouched) {
  LH_ISTREAM_INTERFACE in{};
  LH_OSTREAM_INTERFACE out{};
  void *inst = kUntouched;
  // A null path is a bad argument and gives 2, whereas a path that cannot be opened gives 1.
  EXPECT_EQ(stream_OpenFileInput(nullptr, &in, &inst), 2);
  EXPECT_EQ(stream_OpenFileInput("/nonexistent/dir/file", &in, &inst), 1);
  EXPECT_EQ(stream_OpenFileInputNoClose("/nonexistent/dir/file", &in, &inst), 1);
  EXPECT_EQ(stream_OpenFileOutput("/nonexistent/dir/file", &out, &inst), 1);
  EXPECT_EQ(stream_OpenFileOutputNoClose(nullptr, &out, &inst), 2);
  // The file exists, so the null argument is the only possible reason for the refusals that
  // follow.
  TempFile file("x");
  EXPECT_EQ(stream_OpenFileInput(file.path(), nullptr, &inst), 2);
  EXPECT_EQ(stream_OpenFileInput(file.path(), &in, nullptr), 2);
  EXPECT_EQ(stream_OpenFileOutput(file.path(), nullptr, &inst), 2);
  EXPECT_EQ(stream_OpenFileOutput(file.path(), &out, nullptr), 2);
  EXPECT_EQ(inst, kUntouched);
  EXPECT_TRUE(interfaceUntouched(in));
  EXPECT_EQ(out.pfwrite, nullptr);
}

// Each digit equals its own offset in the file, so a byte read shows directly where the position
// was.
TEST(FileStreamTest, ReadsAndSeeksFromEachOrigin) {
  TempFile file("0123456789");
  LH_ISTREAM_INTERFACE in{};
  void *inst = nullptr;
  ASSERT_EQ(stream_OpenFileInput(file.path(), &in, &inst), 0);
  char buf[8] = {};
  EXPECT_EQ(in.pfread(buf, 2, 2, inst), 2u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Two items of 2 bytes left the position at 4, so moving on by 2 reaches the '6'.
  EXPECT_EQ(in.pfseek(inst, 2, 1), 0);
  EXPECT_EQ(in.pfread(buf, 1, 1, inst), 1u);
  EXPECT_EQ(buf[0], '6');
  // Three before the end of 10 bytes is offset 7; only 3 of the 8 bytes requested remain.
  EXPECT_EQ(in.pfseek(inst, -3, 2), 0);
  EXPECT_EQ(in.pfread(buf, 1, 8, inst), 3u);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(in.pfseek(inst, 1, 0), 0);
  EXPECT_EQ(in.pfread(buf, 1, 1, inst), 1u);
  EXPECT_EQ(buf[0], '1');
  EXPECT_EQ(in.pfseek(inst, 0, 7), -1);  // unknown origin: no move
  EXPECT_EQ(in.pfread(buf, 1, 1, inst), 1u);
  EXPECT_EQ(buf[0], '2');
  // The seek fails, yet the error flag of the file stays clear, as the next line checks.
  EXPECT_NE(in.pfseek(inst, -100, 0), 0);
  EXPECT_EQ(in.pferror(inst), 0);
  EXPECT_EQ(in.pffinished(inst), 0);
}

TEST(FileStreamTest, OutputWritesAndFinishCloses) {
  TempFile file;
  LH_OSTREAM_INTERFACE out{};
  void *inst = nullptr;
  ASSERT_EQ(stream_OpenFileOutput(file.path(), &out, &inst), 0);
  EXPECT_EQ(out.pfwrite("abcdef", 3, 2, inst), 2u);
  // Going back to offset 1 makes the next write replace the 'b' without shortening the file.
  EXPECT_EQ(out.pfseek(inst, 1, 0), 0);
  EXPECT_EQ(out.pfwrite("X", 1, 1, inst), 1u);
  EXPECT_EQ(out.pferror(inst), 0);
  EXPECT_EQ(out.pffinished(inst, 1), 0);  // the discard flag is ignored by files
  // Compared after the finish operation, because closing is what surely flushes the buffered
  // bytes.
  EXPECT_EQ(file.read(), "aXcdef");
}

TEST(FileStreamTest, NoCloseStreamsLeaveTheFileToTheCaller) {
  TempFile file("hello");
  LH_ISTREAM_INTERFACE in{};
  void *inInst = nullptr;
  ASSERT_EQ(stream_OpenFileInputNoClose(file.path(), &in, &inInst), 0);
  EXPECT_EQ(in.pffinished(inInst), 0);
  char c = 0;
  EXPECT_EQ(fread(&c, 1, 1, static_cast<FILE *>(inInst)), 1u);  // still open
  EXPECT_EQ(c, 'h');
  EXPECT_EQ(stream_CloseFileInput(&inInst), 0);
  EXPECT_EQ(inInst, nullptr);
  // The first close cleared the place, so a second one finds a null file and gives 2 instead of
  // closing twice.
  EXPECT_EQ(stream_CloseFileInput(&inInst), 2);
  EXPECT_EQ(stream_CloseFileInput(nullptr), 2);

  TempFile target;
  LH_OSTREAM_INTERFACE out{};
  void *outInst = nullptr;
  ASSERT_EQ(stream_OpenFileOutputNoClose(target.path(), &out, &outInst), 0);
  EXPECT_EQ(out.pfwrite("ab", 1, 2, outInst), 2u);
  EXPECT_EQ(out.pffinished(outInst, 0), 0);
  // Writing directly to the FILE after the finish operation proves it is still open; the byte
  // lands behind "ab".
  EXPECT_EQ(fwrite("c", 1, 1, static_cast<FILE *>(outInst)), 1u);
  EXPECT_EQ(stream_CloseFileOutput(&outInst), 0);
  EXPECT_EQ(outInst, nullptr);
  EXPECT_EQ(stream_CloseFileOutput(nullptr), 2);
  EXPECT_EQ(target.read(), "abc");
}

TEST(FileStreamTest, FailedCloseReportsOneAndClearsThePlace) {
  LH_OSTREAM_INTERFACE out{};
  void *inst = nullptr;
  // The test depends on a device that refuses written data, and is skipped where it cannot be
  // opened.
  if (stream_OpenFileOutputNoClose("/dev/full", &out, &inst) != 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(out.pfwrite("data", 1, 4, inst), 4u);  // buffered; flushing at close fails
  EXPECT_EQ(stream_CloseFileOutput(&inst), 1);
  EXPECT_EQ(inst, nullptr);
}

// ---------------------------------------------------------------- memory input

struct MemoryFixture : ::testing::Test {
  // Declared before table, whose initialiser calls it. The tests pass &heap along with &table, so
  // that the counts end up in this object.
  CountingHeap heap;
  LH_HEAP_INTERFACE table = heap.table();
  // Runs after every test of the fixture, so a block left over or released twice fails the test
  // that caused it.
  void TearDown() override { EXPECT_EQ(heap.live, 0); }
};

using MemoryInputTest = MemoryFixture;

TEST_F(MemoryInputTest, ArgumentRefusals) {
  const char data[4] = {1, 2, 3, 4};
  // Each row spoils exactly one argument, so a result of 2 can be traced to that argument.
  struct Case {
    const char *name;
    bool nullHeap;
    int missingFunction;  // -1 none, else index in the table
    bool nullData, nullInterface, nullPlace;
  };
  const Case cases[] = {
      {"null heap", true, -1, false, false, false},   {"no malloc", false, 0, false, false, false},
      {"no calloc", false, 1, false, false, false},   {"no realloc", false, 2, false, false, false},
      {"no free", false, 3, false, false, false},     {"null data", false, -1, true, false, false},
      {"null interface", false, -1, false, true, false}, {"null place", false, -1, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row; a function removed for one case is back for the next.
    LH_HEAP_INTERFACE t = table;
    if (c.missingFunction == 0) t.pfmalloc = nullptr;
    if (c.missingFunction == 1) t.pfcalloc = nullptr;
    if (c.missingFunction == 2) t.pfrealloc = nullptr;
    if (c.missingFunction == 3) t.pffree = nullptr;
    LH_ISTREAM_INTERFACE in{};
    void *inst = kUntouched;
    // Both functions share one signature and must refuse alike.
    for (auto open : {stream_OpenMemoryInput, stream_OpenChunkedInput}) {
      EXPECT_EQ(open(c.nullHeap ? nullptr : &t, &heap, c.nullData ? nullptr : data, sizeof data,
                     c.nullInterface ? nullptr : &in, c.nullPlace ? nullptr : &inst),
                2);
    }
    EXPECT_EQ(inst, kUntouched);
    EXPECT_TRUE(interfaceUntouched(in));
  }
  // The arguments are checked before the heap is asked for anything.
  EXPECT_EQ(heap.allocations, 0);
}

TEST_F(MemoryInputTest, HeapFailureGivesOneAndLeavesPlacesUntouched) {
  const char data[4] = {};
  heap.failFrom = 0;
  LH_ISTREAM_INTERFACE in{};
  void *inst = kUntouched;
  EXPECT_EQ(stream_OpenMemoryInput(&table, &heap, data, sizeof data, &in, &inst), 1);
  EXPECT_EQ(stream_OpenChunkedInput(&table, &heap, data, sizeof data, &in, &inst), 1);
  EXPECT_EQ(inst, kUntouched);
  EXPECT_TRUE(interfaceUntouched(in));
}

// Covers a read cut to whole items, a remainder smaller than one item, and an item size of zero,
// none of which counts as an error.
TEST_F(MemoryInputTest, ReadsWholeItemsAndStopsAtTheEnd) {
  const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  LH_ISTREAM_INTERFACE in{};
  void *inst = nullptr;
  ASSERT_EQ(stream_OpenMemoryInput(&table, &heap, data, sizeof data, &in, &inst), 0);
  auto *rec = static_cast<StreamMemory *>(inst);
  EXPECT_EQ(heap.live, 1);
  char buf[12] = {};
  // Of 12 bytes requested 10 exist, which makes two whole items of 4 and position 8.
  EXPECT_EQ(in.pfread(buf, 4, 3, inst), 2u);
  EXPECT_EQ(rec->position, 8u);
  EXPECT_EQ(std::memcmp(buf, data, 8), 0);
  // The 2 bytes left do not fill an item, so nothing is read and the position stays at 8 for the
  // single-byte read below.
  EXPECT_EQ(in.pfread(buf, 4, 1, inst), 0u);
  EXPECT_EQ(in.pferror(inst), 0);
  EXPECT_EQ(in.pfread(buf, 1, 5, inst), 2u);
  EXPECT_EQ(buf[1], 9);
  EXPECT_EQ(in.pfread(buf, 0, 5, inst), 0u);  // zero item size reads nothing
  EXPECT_EQ(in.pferror(inst), 0);
  EXPECT_EQ(in.pffinished(inst), 0);
  EXPECT_EQ(heap.live, 0);  // finishing freed the record
}

TEST_F(MemoryInputTest, SeeksFromEachOrigin) {
  const char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    LH_S64 start;  // position set first (origin 0)
    LH_S64 offset;
    int origin;
    int status;
    uint64_t position;
  };
  // Columns are start, offset, origin, expected status and expected position. In {4, 7, 1, 1, 0}
  // the target 4 + 7 = 11 lies beyond the 10 bytes, giving status 1 and position 0. In {3, -1, 0,
  // 4, 3} the target is before the start, so the status is 4 and the position stays 3.
  const Case cases[] = {
      {0, 3, 0, 0, 3},  {5, 2, 1, 0, 7},  {5, -5, 1, 0, 0}, {0, 0, 2, 0, 10}, {0, -4, 2, 0, 6},
      {0, 10, 0, 0, 10}, {4, 11, 0, 1, 0}, {4, 7, 1, 1, 0},  {4, 1, 2, 1, 0},  {0, -1, 1, 4, 0},
      {3, -1, 0, 4, 3}, {0, -11, 2, 4, 0}, {2, 0, 5, 3, 2},  {2, 0, -1, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.offset << " " << c.origin);
    LH_ISTREAM_INTERFACE in{};
    void *inst = nullptr;
    // Every case needs a new stream, because a failed seek would make all later ones fail too.
    ASSERT_EQ(stream_OpenMemoryInput(&table, &heap, data, sizeof data, &in, &inst), 0);
    auto *rec = static_cast<StreamMemory *>(inst);
    ASSERT_EQ(in.pfseek(inst, c.start, 0), 0);
    EXPECT_EQ(in.pfseek(inst, c.offset, c.origin), c.status);
    EXPECT_EQ(rec->position, c.position);
    EXPECT_EQ(in.pferror(inst), c.status);
    // Position 10 is a valid place to seek to but holds no byte to compare.
    if (c.status == 0 && c.position < sizeof data) {
      char b = -1;
      EXPECT_EQ(in.pfread(&b, 1, 1, inst), 1u);
      EXPECT_EQ(b, data[c.position]);
    }
    EXPECT_EQ(in.pffinished(inst), 0);
  }
}

TEST_F(MemoryInputTest, ErrorSticks) {
  const char data[10] = {};
  LH_ISTREAM_INTERFACE in{};
  void *inst = nullptr;
  ASSERT_EQ(stream_OpenMemoryInput(&table, &heap, data, sizeof data, &in, &inst), 0);
  // One past the end of 10 bytes; seeking to 10 itself would succeed.
  EXPECT_EQ(in.pfseek(inst, 11, 0), 1);
  EXPECT_EQ(static_cast<StreamMemory *>(inst)->position, 0u);
  char b;
  EXPECT_EQ(in.pfread(&b, 1, 1, inst), 0u);
  EXPECT_EQ(in.pfseek(inst, 0, 0), 1);
  EXPECT_EQ(in.pfseek(inst, -1, 1), 1);  // status stays 1, not 4
  EXPECT_EQ(in.pferror(inst), 1);
  EXPECT_EQ(in.pffinished(inst), 0);
}

TEST_F(MemoryInputTest, ChunkedInputReadsTheImageInPlace) {
  char image[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  LH_ISTREAM_INTERFACE in{};
  void *inst = nullptr;
  ASSERT_EQ(stream_OpenChunkedInput(&table, &heap, image, sizeof image, &in, &inst), 0);
  EXPECT_EQ(static_cast<StreamMemory *>(inst)->pData, reinterpret_cast<uint8_t *>(image));
  // Changed after opening, so the 'X' can only be seen if the stream reads the caller's array. Two
  // before the end of 6 is offset 4, just where it stands.
  image[4] = 'X';  // not a copy
  char buf[6];
  EXPECT_EQ(in.pfseek(inst, -2, 2), 0);
  EXPECT_EQ(in.pfread(buf, 2, 1, inst), 1u);
  EXPECT_EQ(std::string(buf, 2), "Xf");
  EXPECT_EQ(in.pffinished(inst), 0);
}

// The pointer must be non-null even for zero bytes. Start and end coincide at 0, so a seek to the
// end succeeds and a seek to 1 fails.
TEST_F(MemoryInputTest, EmptyDataReadsNothing) {
  const char data[1] = {};
  LH_ISTREAM_INTERFACE in{};
  void *inst = nullptr;
  ASSERT_EQ(stream_OpenMemoryInput(&table, &heap, data, 0, &in, &inst), 0);
  char b;
  EXPECT_EQ(in.pfread(&b, 1, 1, inst), 0u);
  EXPECT_EQ(in.pfseek(inst, 0, 2), 0);
  EXPECT_EQ(in.pfseek(inst, 1, 0), 1);
  EXPECT_EQ(in.pffinished(inst), 0);
}

// --------------------------------------------------------------- memory output

// An output stream over an 8-byte destination pre-filled with 0xEE.
struct MemoryOutputTest : MemoryFixture {
  uint8_t dest[8];
  // Goes in as the capacity of 8 and comes back from the finish operation as the number of bytes.
  size_t length = sizeof dest;
  LH_OSTREAM_INTERFACE out{};
  void *inst = nullptr;
  // The fill value makes bytes that the stream never touched recognisable.
  void SetUp() override { std::memset(dest, 0xEE, sizeof dest); }
  int open() { return stream_OpenMemoryOutput(&table, &heap, dest, &length, &out, &inst); }
};

TEST_F(MemoryOutputTest, ArgumentRefusalsAndHeapFailure) {
  inst = kUntouched;
  LH_HEAP_INTERFACE noFree = table;
  noFree.pffree = nullptr;
  EXPECT_EQ(stream_OpenMemoryOutput(nullptr, &heap, dest, &length, &out, &inst), 2);
  EXPECT_EQ(stream_OpenMemoryOutput(&noFree, &heap, dest, &length, &out, &inst), 2);
  EXPECT_EQ(stream_OpenMemoryOutput(&table, &heap, dest, nullptr, &out, &inst), 2);
  EXPECT_EQ(stream_OpenMemoryOutput(&table, &heap, dest, &length, nullptr, &inst), 2);
  EXPECT_EQ(stream_OpenMemoryOutput(&table, &heap, dest, &length, &out, nullptr), 2);
  heap.failFrom = 0;
  EXPECT_EQ(stream_OpenMemoryOutput(&table, &heap, dest, &length, &out, &inst), 1);
  EXPECT_EQ(inst, kUntouched);
  EXPECT_EQ(out.pfwrite, nullptr);
  // A refused open must not change the length either.
  EXPECT_EQ(length, sizeof dest);
}

TEST_F(MemoryOutputTest, CapacityBoundsWritesAndFinishStoresTheLength) {
  ASSERT_EQ(open(), 0);
  // Two items of 4 end exactly at the capacity, which still fits; the single byte after them does
  // not.
  EXPECT_EQ(out.pfwrite("abcdefgh", 4, 2, inst), 2u);
  EXPECT_EQ(out.pferror(inst), 0);
  EXPECT_EQ(out.pfwrite("z", 1, 1, inst), 0u);
  EXPECT_EQ(out.pferror(inst), 1);
  EXPECT_EQ(out.pfseek(inst, 0, 0), 1);  // sticky
  EXPECT_EQ(out.pffinished(inst, 0), 0);
  // The failed write and seek leave the high-water mark alone, so the 8 good bytes are still
  // reported.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::memcmp(dest, "abcdefgh", 8), 0);
}

TEST_F(MemoryOutputTest, WriteThatDoesNotFitWritesNothing) {
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(out.pfwrite("abcdef", 1, 6, inst), 6u);
  // Two of these 4 bytes would fit, since 6 + 4 = 10 exceeds 8 by two, but none may be copied.
  EXPECT_EQ(out.pfwrite("wxyz", 2, 2, inst), 0u);
  EXPECT_EQ(dest[6], 0xEE);
  EXPECT_EQ(dest[7], 0xEE);
  // The write before left the status nonzero, so this call returns 0 before it looks at the null
  // source.
  EXPECT_EQ(out.pfwrite(nullptr, SIZE_MAX, 2, inst), 0u);  // overflowing size refused too
  EXPECT_EQ(out.pffinished(inst, 0), 0);
  EXPECT_EQ(length, 6u);
}

TEST_F(MemoryOutputTest, SeekAndOverwriteKeepsTheHighWaterMark) {
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(out.pfwrite("abcde", 1, 5, inst), 5u);
  EXPECT_EQ(out.pfseek(inst, 1, 0), 0);
  EXPECT_EQ(out.pfwrite("X", 1, 1, inst), 1u);
  // The position was 2 after the overwrite; the mark is still 5, so the 'f' becomes the sixth
  // byte.
  EXPECT_EQ(out.pfseek(inst, 0, 2), 0);  // back to the high-water mark
  EXPECT_EQ(out.pfwrite("f", 1, 1, inst), 1u);
  // Beyond the capacity of 8: the position falls back to 0, but the length comes from the mark and
  // stays 6.
  EXPECT_EQ(out.pfseek(inst, 9, 0), 1);
  EXPECT_EQ(out.pffinished(inst, 0), 0);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(std::memcmp(dest, "aXcdef", 6), 0);
}

TEST_F(MemoryOutputTest, DiscardClearsTheDestinationAndTheLength) {
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(out.pfwrite("abc", 1, 3, inst), 3u);
  EXPECT_EQ(out.pffinished(inst, 1), 0);
  EXPECT_EQ(length, 0u);
  // Only the 3 bytes written are zeroed; the other 5 keep the fill value.
  const uint8_t expected[8] = {0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(dest, expected, 8), 0);
}

TEST_F(MemoryOutputTest, WithoutDestinationCountsOnly) {
  // A capacity of 0 sets no limit here, because the size is not checked without a destination.
  length = 0;
  ASSERT_EQ(stream_OpenMemoryOutput(&table, &heap, nullptr, &length, &out, &inst), 0);
  EXPECT_EQ(out.pfwrite("abcd", 2, 2, inst), 2u);
  EXPECT_EQ(out.pfwrite("abcdefghij", 1, 10, inst), 10u);
  // Zero-size items add no bytes, yet all 3 are reported as written, so the total stays 4 + 10 =
  // 14.
  EXPECT_EQ(out.pfwrite(nullptr, 0, 3, inst), 3u);
  EXPECT_EQ(out.pferror(inst), 0);
  EXPECT_EQ(out.pffinished(inst, 0), 0);
  EXPECT_EQ(length, 14u);
}

// ---------------------------------------------------------------- chunk reader

using ChunkReaderTest = MemoryFixture;

TEST_F(ChunkReaderTest, ServesAThousandBytesInTwoChunks) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  LH_ISTREAM_INTERFACE src{};
  void *srcInst = nullptr;
  ASSERT_EQ(stream_OpenMemoryInput(&table, &heap, data.data(), data.size(), &src, &srcInst), 0);
  STREAM_CHUNK_INTERFACE chunks{};
  void *reader = nullptr;
  ASSERT_EQ(stream_OpenChunkReader(&table, &heap, &src, srcInst, &chunks, &reader), 0);
  auto *srcRec = static_cast<StreamMemory *>(srcInst);

  LH_BOOL more = LH_FALSE;
  EXPECT_EQ(chunks.pfHasMore(reader, &more), 0);
  EXPECT_EQ(more, LH_TRUE);
  // The probe byte was put back, so the first chunk starts at the beginning.
  EXPECT_EQ(srcRec->position, 0u);

  const void *chunk = nullptr;
  size_t len = 0;
  EXPECT_EQ(chunks.pfNextChunk(reader, &chunk, &len), 0);
  ASSERT_EQ(len, 768u);
  EXPECT_EQ(std::memcmp(chunk, data.data(), 768), 0);
  EXPECT_EQ(chunks.pfReleaseChunk(reader, chunk), 0);
  EXPECT_EQ(chunks.pfNextChunk(reader, &chunk, &len), 0);
  ASSERT_EQ(len, 232u);
  EXPECT_EQ(std::memcmp(chunk, data.data() + 768, 232), 0);

  EXPECT_EQ(chunks.pfHasMore(reader, &more), 0);
  EXPECT_EQ(more, LH_FALSE);
  // At the end the probe reads nothing, so there is no step back and the position stays at 1000.
  EXPECT_EQ(srcRec->position, 1000u);
  EXPECT_EQ(chunks.pfNextChunk(reader, &chunk, &len), 0);
  EXPECT_EQ(chunk, nullptr);
  EXPECT_EQ(len, 0u);

  // Reaching the end sets no error in the source, which is why it can be rewound and read again.
  EXPECT_EQ(chunks.pfRewind(reader), 0);
  EXPECT_EQ(chunks.pfNextChunk(reader, &chunk, &len), 0);
  EXPECT_EQ(len, 768u);

  EXPECT_EQ(heap.live, 3);  // source record, reader record, buffer
  EXPECT_EQ(chunks.pfClose(reader), 0);  // finishes the source too
}

TEST_F(ChunkReaderTest, ArgumentRefusalsAndHeapFailures) {
  const uint8_t data[4] = {};
  LH_ISTREAM_INTERFACE src{};
  void *srcInst = nullptr;
  ASSERT_EQ(stream_OpenMemoryInput(&table, &heap, data, sizeof data, &src, &srcInst), 0);
  STREAM_CHUNK_INTERFACE chunks{};
  void *reader = kUntouched;
  for (int missing = 0; missing < 4; ++missing) {
    // Works on a copy, so src keeps all its functions for the later calls.
    LH_ISTREAM_INTERFACE s = src;
    if (missing == 0) s.pfread = nullptr;
    if (missing == 1) s.pfseek = nullptr;
    if (missing == 2) s.pferror = nullptr;
    if (missing == 3) s.pffinished = nullptr;
    EXPECT_EQ(stream_OpenChunkReader(&table, &heap, &s, srcInst, &chunks, &reader), 2);
  }
  EXPECT_EQ(stream_OpenChunkReader(&table, &heap, nullptr, srcInst, &chunks, &reader), 2);
  EXPECT_EQ(stream_OpenChunkReader(nullptr, &heap, &src, srcInst, &chunks, &reader), 2);
  EXPECT_EQ(stream_OpenChunkReader(&table, &heap, &src, srcInst, nullptr, &reader), 2);
  EXPECT_EQ(stream_OpenChunkReader(&table, &heap, &src, srcInst, &chunks, nullptr), 2);
  for (int failAt : {1, 2}) {  // the record, then the buffer
    heap.failFrom = failAt;
    // Reset in each round so that the source record counts as allocation 0. Then failAt 1 refuses
    // the reader's record, and failAt 2 grants it but refuses the buffer, after which the record
    // must be released.
    heap.allocations = 1;
    EXPECT_EQ(stream_OpenChunkReader(&table, &heap, &src, srcInst, &chunks, &reader), 1);
    EXPECT_EQ(heap.live, 1);  // nothing leaked
  }
  EXPECT_EQ(reader, kUntouched);
  EXPECT_EQ(chunks.pfClose, nullptr);
  // After the refused opens the source still belongs to the test, which has to finish it to free
  // its record.
  EXPECT_EQ(src.pffinished(srcInst), 0);
}

// Returns something other than 1 to show that closing the reader turns any nonzero answer into 1.
int failingFinish(void *) { return 5; }

TEST_F(ChunkReaderTest, CloseKeepsTheReaderWhenTheSourceRefusesToFinish) {
  const uint8_t data[4] = {};
  LH_ISTREAM_INTERFACE src{};
  void *srcInst = nullptr;
  ASSERT_EQ(stream_OpenMemoryInput(&table, &heap, data, sizeof data, &src, &srcInst), 0);
  // Only the finish function is replaced; reads and seeks still reach the real memory stream.
  LH_ISTREAM_INTERFACE stubborn = src;
  stubborn.pffinished = failingFinish;
  STREAM_CHUNK_INTERFACE chunks{};
  void *reader = nullptr;
  ASSERT_EQ(stream_OpenChunkReader(&table, &heap, &stubborn, srcInst, &chunks, &reader), 0);
  EXPECT_EQ(chunks.pfClose(reader), 1);
  // The source record, the reader record and its buffer are all still allocated.
  EXPECT_EQ(heap.live, 3);
  // Still usable after the refused close.
  const void *chunk = nullptr;
  size_t len = 0;
  EXPECT_EQ(chunks.pfNextChunk(reader, &chunk, &len), 0);
  EXPECT_EQ(len, 4u);
  auto *r = static_cast<StreamChunkReader *>(reader);
  // The reader holds its own copy of the source table, so the real finish function has to be
  // restored there; changing stubborn would have no effect.
  r->source.pffinished = src.pffinished;
  EXPECT_EQ(chunks.pfClose(reader), 0);
}

TEST_F(ChunkReaderTest, FileChunkReader) {
  STREAM_CHUNK_INTERFACE chunks{};
  void *reader = kUntouched;
  EXPECT_EQ(stream_OpenFileChunkReader(&table, &heap, nullptr, &chunks, &reader), 2);
  EXPECT_EQ(stream_OpenFileChunkReader(&table, &heap, "/nonexistent/x", &chunks, &reader), 1);
  TempFile file(std::string(800, 'q'));
  // The file itself opens, then the first request for the reader's record is refused.
  heap.failFrom = 0;
  EXPECT_EQ(stream_OpenFileChunkReader(&table, &heap, file.path(), &chunks, &reader), 1);  // file closed again
  EXPECT_EQ(reader, kUntouched);
  heap.failFrom = -1;
  ASSERT_EQ(stream_OpenFileChunkReader(&table, &heap, file.path(), &chunks, &reader), 0);
  const void *chunk = nullptr;
  size_t len = 0;
  EXPECT_EQ(chunks.pfNextChunk(reader, &chunk, &len), 0);
  EXPECT_EQ(len, 768u);
  EXPECT_EQ(chunks.pfNextChunk(reader, &chunk, &len), 0);
  // 800 bytes are one full chunk of 768 and a rest of 32, whose last byte has index 31.
  EXPECT_EQ(len, 32u);
  EXPECT_EQ(static_cast<const char *>(chunk)[31], 'q');
  EXPECT_EQ(chunks.pfClose(reader), 0);
}

}  // namespace
