// The end-to-end harness itself, over a stand-in program that talks the
// dialog manager's start-up, status and exit messages.
#include "tests/e2e/voxdialog_run.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace vox {
namespace e2e {
namespace {

using std::chrono::seconds;

class Harness : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(run.start(seconds(20))) << run.log(); }
  VoxdialogRun run{FAKE_VOXDIALOG, {VOX_SAMPLE_RESOURCES}};
};

TEST_F(Harness, RunsTheProgramOnItsOwnBrokerSoundCardAndStorage) {
  EXPECT_NE(run.log().find("The Dialog Manager is Ready."), std::string::npos);
  run.command("get_system_status", "", "status");
  const Message status = run.waitFor(isResponse("status"), seconds(10));
  ASSERT_NE(status, nullptr);
  const std::string home = memberText((*status)["content"], "home");
  const std::string storage = memberText((*status)["content"], "storage");
  EXPECT_NE(home.find("/home"), std::string::npos) << home;
  EXPECT_NE(storage.find("/storage0"), std::string::npos) << storage;
  EXPECT_EQ(home.substr(0, home.size() - 5), storage.substr(0, storage.size() - 9)) << "one work folder";
  // The copy links to everything else of the application.
  EXPECT_NE(run.application(0), VOX_SAMPLE_RESOURCES);
}

TEST_F(Harness, WaitsOnlyForMessagesThatPass) {
  EXPECT_EQ(run.waitFor(isIntent("never_sent"), std::chrono::milliseconds(600)), nullptr);
  run.command("exit");
  EXPECT_EQ(run.waitForExit(seconds(10)), std::optional<int>(0));
  // Nothing more can come once the program has ended.
  EXPECT_EQ(run.waitFor(isEvent("system_status"), seconds(5)), nullptr);
}

TEST_F(Harness, TerminatesTheProgramBySignal) {
  run.terminate();
  EXPECT_EQ(run.waitForExit(seconds(10)), std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
}  // namespace vox
