// The prompts that each build renders: every file an announcement, a signal
// or the help can name exists, holds speech, and ends in the 12800 bytes of
// silence that the player leaves unqueued.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "apps/washerdialog/prompt_player.h"

namespace {

// WASHER_LANGUAGES is a list of language codes separated by white space.
std::vector<std::string> builds() {
  std::vector<std::string> codes;
  std::istringstream in(WASHER_LANGUAGES);
  std::string code;
  while (in >> code) codes.push_back(code);
  return codes;
}

// A failed ASSERT leaves only this function, so the caller's loop still checks the remaining
// files.
void checkFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This check must come before the loop, where the size minus the tail would wrap for a shorter
  // file.
  ASSERT_GT(bytes.size(), kPromptTailBytes + 1600) << path;  // more than 50 ms of sound
  // Samples are 16 bits wide, so an odd size would mean a broken sample.
  ASSERT_EQ(bytes.size() % 2, 0u) << path;
  bool silentTail = true, sound = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i >= bytes.size() - kPromptTailBytes) silentTail = silentTail && bytes[i] == 0;
    else sound = sound || bytes[i] != 0;
  }
  EXPECT_TRUE(silentTail) << path;
  EXPECT_TRUE(sound) << path;
}

TEST(PromptFiles, EveryFileTheDialogueCanPlay) {
  const std::vector<std::string> codes = builds();
  ASSERT_FALSE(codes.empty());
  for (const std::string &code : codes) {
    const std::string resources = std::string(WASHER_BUILD_DIR) + "/" + code + "/resources";
    // The FIFO and the mutex may be null here because only methods that compose paths are called;
    // nothing is queued.
    PromptPlayer player(resources + "/audio/synthesis", nullptr, nullptr, code);
    std::vector<std::string> files = player.announcementFiles(0, 0);
    // The ranges cover a time of up to 23:59. Minutes need both forms, since they use another
    // prefix after hours than alone.
    for (uint32_t h = 1; h <= 23; ++h) files.push_back(player.composeHours(h));
    for (uint32_t m = 1; m <= 59; ++m) {
      files.push_back(player.composeMinutes(m));
      files.push_back(player.composeMinutesAfterHours(m));
    }
    // The first file of any non-zero time is the lead-in sentence; its hour piece is already in
    // the list.
    files.push_back(player.announcementFiles(1, 0).front());
    files.push_back(player.promptFolder() + "/" + promptNamesByLanguage[code]["help_prompt"] + ".raw");
    files.push_back(player.promptFolder() + "/../../earcons/start.raw");
    files.push_back(player.promptFolder() + "/../../earcons/stop3.raw");
    for (const std::string &f : files) checkFile(f);
  }
}

}  // namespace
