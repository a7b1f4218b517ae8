// Prompt and earcon file names, and the rule that every file is queued
// 12800 bytes short.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "apps/washerdialog/prompt_player.h"

namespace {

using Files = std::vector<std::string>;

// Hours and minutes of zero give the single finished prompt. Otherwise a lead-in comes first,
// followed by a piece for hours and one for minutes, and a part that is zero is left out. Numbers
// are padded to two digits, so 2:05 in "enu" names in_02_hours and and_05_minutes. The "xyz" row
// shows what a language without names yields: empty stems, hence "p/xyz/.raw" and
// "p/xyz//01_.raw".
TEST(PromptPlayer, AnnouncementFiles) {
  const struct {
    const char *language;
    uint32_t hours, minutes;
    Files files;
  } cases[] = {
      {"enu", 0, 0, {"p/enu/the_program_is_finished.raw"}},
      {"enu", 0, 1, {"p/enu/the_program_will_finish.raw", "p/enu/time_left/in_01_minute.raw"}},
      {"enu", 1, 0, {"p/enu/the_program_will_finish.raw", "p/enu/time_left/in_01_hour.raw"}},
      {"enu", 2, 30,
       {"p/enu/the_program_will_finish.raw", "p/enu/time_left/in_02_hours.raw", "p/enu/time_left/and_30_minutes.raw"}},
      {"enu", 23, 1,
       {"p/enu/the_program_will_finish.raw", "p/enu/time_left/in_23_hours.raw", "p/enu/time_left/and_01_minute.raw"}},
      {"ged", 2, 5,
       {"p/ged/das_aktuelle_Programm_laeuft.raw", "p/ged/restzeit/noch_02_stunden.raw",
        "p/ged/restzeit/und_05_minuten.raw"}},
      {"frf", 2, 5,
       {"p/frf/Le programme actuel dure.raw", "p/frf/reste du temps/encore_02_heures.raw",
        "p/frf/reste du temps/et_05_minutes.raw"}},
      {"frf", 0, 0, {"p/frf/Le programme est terminé.raw"}},
      {"eng", 2, 5,
       {"p/eng/The_program_will_finish.raw", "p/eng/time_left/in_02_hours.raw", "p/eng/time_left/and_05_minutes.raw"}},
      {"mnc", 2, 5,
       {"p/mnc/the_program_will_finish.raw", "p/mnc/time_left/02_hours.raw", "p/mnc/time_left/05_minutes.raw"}},
      {"mnc", 0, 59, {"p/mnc/the_program_will_finish.raw", "p/mnc/time_left/59_minutes.raw"}},
      {"xyz", 1, 1, {"p/xyz/.raw", "p/xyz//01_.raw", "p/xyz//01_.raw"}},
  };
  for (const auto &c : cases) {
    // Null queue and mutex are enough here, because composing names touches neither; only queueing
    // a file needs them.
    PromptPlayer player("p", nullptr, nullptr, c.language);
    EXPECT_EQ(player.announcementFiles(c.hours, c.minutes), c.files) << c.language << " " << c.hours << ":" << c.minutes;
  }
  // The unknown code now has an empty row in the table.
  EXPECT_EQ(promptNamesByLanguage.count("xyz"), 1u);
  EXPECT_EQ(promptNamesByLanguage.count("mkm"), 1u);
}

// Gives each test its own queue of 64000 bytes and its own temporary folder. Files made through
// file() are remembered in made_ so that TearDown can delete them.
class Queueing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fifo_Init(&fifo_, sizeof storage_, storage_), 0u);
    // With overwriting on, a write beyond the capacity leaves the queue full; the overrun test
    // depends on this.
    fifo_SetOverwrite(&fifo_, true);
    // mkdtemp replaces the six X's in place, so the template has to be a writable array and not a
    // string literal.
    char dir[] = "/tmp/washer_promptsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const std::string &f : made_) unlink(f.c_str());
    // rmdir removes only empty folders, so the files go first and inner folders precede outer
    // ones; "" stands for the temporary folder itself. Folders that a test did not create just
    // make rmdir fail, which is ignored.
    for (const char *d : {"/synthesis/lang", "/synthesis", "/earcons", "/x", ""}) rmdir((dir_ + d).c_str());
  }
  // A file of n bytes, each byte its position modulo 251.
  std::string file(const std::string &name, size_t n) {
    const std::string path = dir_ + "/" + name;
    // Opening for output truncates, so a test can write the same name again with another size. The
    // stream closes on return, before the player reads the file.
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < n; ++i) out.put(static_cast<char>(i % 251));
    made_.push_back(path);
    return path;
  }
  // Empties the queue as it reads, so the next case in a loop starts from zero bytes.
  std::vector<uint8_t> queued() {
    std::vector<uint8_t> bytes(fifo_GetUsed(&fifo_));
    fifo_Read(&fifo_, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }
  PromptPlayer player() { return PromptPlayer(dir_ + "/x/..", &fifo_, &mutex_, "lang"); }

  uint8_t storage_[64000];
  ByteFifo fifo_;
  std::mutex mutex_;
  std::string dir_;
  std::vector<std::string> made_;
};

// The limit is exact: 12800 bytes is a valid file with nothing to play, 12801 yields one byte, and
// 12799 fails just as a file that does not exist does.
TEST_F(Queueing, EveryFileIsQueuedWithoutItsLast12800Bytes) {
  const struct {
    long size;  // -1: no file
    bool queued;
    size_t bytes;
    const char *output;
  } cases[] = {
      {12800 + 4000, true, 4000, ""}, {12800, true, 0, ""},          {12801, true, 1, ""},
      {12799, false, 0, "fifo error: 4\n"}, {0, false, 0, "fifo error: 4\n"}, {-1, false, 0, "fifo error: 4\n"},
  };
  for (const auto &c : cases) {
    const std::string path = c.size < 0 ? dir_ + "/missing.raw" : file("one.raw", static_cast<size_t>(c.size));
    testing::internal::CaptureStdout();
    EXPECT_EQ(player().playFile(path), c.queued) << c.size;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.size;
    const std::vector<uint8_t> bytes = queued();
    ASSERT_EQ(bytes.size(), c.bytes) << c.size;
    // The bytes must match the start of the file, which shows that the cut is made at the end and
    // not at the front.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], i % 251) << c.size;
  }
}

TEST_F(Queueing, AFailedFileStopsTheList) {
  const std::string good = file("good.raw", 12800 + 100);
  testing::internal::CaptureStdout();
  // Were the list continued after the failure, the second good file would bring the count to 200
  // bytes instead of 100.
  EXPECT_FALSE(player().queueFiles({good, dir_ + "/missing.raw", good}));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(queued().size(), 100u);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(player().queueFiles({dir_ + "/missing.raw", good}));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(queued().size(), 0u);
}

TEST_F(Queueing, OverrunningTheFifoQueuesTheFileButReportsIt) {
  // Leaves 40000 bytes after the tail is cut, so one copy fits into the 64000-byte queue and a
  // second does not.
  const std::string big = file("big.raw", 12800 + 40000);
  EXPECT_TRUE(player().playFile(big));
  testing::internal::CaptureStdout();
  // The queue still holds 40000 bytes from the call above, so the first file of this list already
  // overruns it. The list stops there, which is why the error is printed once.
  EXPECT_FALSE(player().queueFiles({big, big}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "fifo error: 6\n");
  EXPECT_EQ(fifo_GetUsed(&fifo_), sizeof storage_);
}

TEST_F(Queueing, Signals) {
  mkdir((dir_ + "/earcons").c_str(), 0700);
  mkdir((dir_ + "/synthesis").c_str(), 0700);
  mkdir((dir_ + "/synthesis/lang").c_str(), 0700);
  // The three files differ in length (10, 20 and 30 bytes after the cut), so the number of queued
  // bytes tells which one was played.
  file("earcons/start.raw", 12800 + 10);
  file("earcons/stop3.raw", 12800 + 20);
  // "lang" has no row of names: the help prompt is "<language folder>/.raw".
  file("synthesis/lang/.raw", 12800 + 30);
  // The earcons lie two folders up from the language folder.
  PromptPlayer p(dir_ + "/synthesis", &fifo_, &mutex_, "lang");
  const struct {
    const char *signal;
    bool played;
    size_t bytes;
  } cases[] = {{"dialogue_opened", true, 10}, {"dialogue_closed", true, 20}, {"help_prompt", true, 30},
               {"Dialogue_opened", false, 0}, {"", false, 0}};
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.playSignal(c.signal), c.played) << c.signal;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.played ? "" : "Unknown signal to play\n") << c.signal;
    EXPECT_EQ(queued().size(), c.bytes) << c.signal;
  }
}

}  // namespace
