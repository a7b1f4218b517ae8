// A to-do build that finds the dynamic-slot cache of another build in its
// storage folder (both builds share the default one) removes it as a cache
// of another speech application and starts.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/voxdialog_run.h"

namespace vox {
namespace e2e {
namespace {

namespace fs = std::filesystem;

// The hash that every to-do application had when only its ctx files went
// into it: the digest of no bytes.
const char *const kHashOfNothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void write(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(TaskdialogCache, CacheOfAnotherBuildIsRemovedAndTheBuildStarts) {
  for (const char *program : {VOX_TASKDIALOG_ENU, VOX_TASKDIALOG_GED}) {
    SCOPED_TRACE(program);
    const std::string application =
        std::string(program) == VOX_TASKDIALOG_ENU ? VOX_TODO_ENU : VOX_TODO_GED;
    VoxdialogRun run(program, {application});
    const std::string storage = run.storage(0);
    fs::create_directories(storage);
    write(storage + "/dynamic_slots_metadata.json",
          std::string("{\"speech_app_hash\": \"") + kHashOfNothing +
              "\", \"contents\": [{\"id\": 101, \"slot_name\": \"contact\", "
              "\"loaded_from_api\": true}]}");
    write(storage + "/101.dat", "compiled by the other build");

    ASSERT_TRUE(run.start()) << run.log();
    EXPECT_FALSE(fs::exists(storage + "/101.dat"));
    EXPECT_FALSE(fs::exists(storage + "/dynamic_slots_metadata.json"));
    EXPECT_NE(run.log().find("Dynamic slots cache removed"), std::string::npos) << run.log();
    EXPECT_EQ(run.log().find("ERR"), std::string::npos) << run.log();
    run.command("exit");
    EXPECT_EQ(run.waitForExit(std::chrono::seconds(20)), 0);
  }
}

}  // namespace
}  // namespace e2e
}  // namespace vox
