// The command line of voxdialog and its texts.
#include "apps/voxdialog/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tev {
namespace dm {
namespace {

// Spelled out rather than built from the version constant, so a change of version or layout has to
// be made here as well.
const char *const kVersionText = " \nvoxdialog version  5.0.3\n \n";
// Only the part after the version block; the usage test puts kVersionText in front of it.
const char *const kUsageTail =
    " \n"
    "voxdialog is a spoken dialog system\n"
    "Usage: voxdialog [OPTION]\n"
    " \n"
    "OPTION:\n"
    "  [PATH]                PATH to the resource folder (default: ./resources)\n"
    "  --help                display this message\n"
    "  --version             display the current version\n";

TEST(CommandLine, ArgumentTable) {
  struct Case {
    std::vector<std::string> args;
    CommandLine::Action action;
    std::string folder;
  };
  // Each row states the folder too, since every outcome but a run with a path must leave it at the
  // default. The two rows of empty strings pin the order of the checks: one empty argument is a
  // run, but two are invalid because the number is tested before the emptiness.
  const Case cases[] = {
      {{}, CommandLine::Run, "./resources"},
      {{""}, CommandLine::Run, "./resources"},
      {{"/opt/app/resources"}, CommandLine::Run, "/opt/app/resources"},
      {{"--version"}, CommandLine::PrintVersion, "./resources"},
      {{"--version", "x", "y"}, CommandLine::PrintVersion, "./resources"},
      {{"--help"}, CommandLine::PrintUsage, "./resources"},
      {{"-h", "x"}, CommandLine::PrintUsage, "./resources"},
      {{"a", "b"}, CommandLine::Invalid, "./resources"},
      {{"", ""}, CommandLine::Invalid, "./resources"},
      // Options are compared exactly.
      {{"--Version"}, CommandLine::Run, "--Version"},
      {{"-help"}, CommandLine::Run, "-help"},
  };
  for (const Case &c : cases) {
    const CommandLine cl = parseCommandLine(c.args);
    // EXPECT lets the remaining rows run after a failure, and the printed arguments tell which row
    // it was.
    EXPECT_EQ(cl.action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.resourcesFolder, c.folder) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, VersionText) {
  std::ostringstream out;
  printVersion(out);
  EXPECT_EQ(out.str(), kVersionText);
}

TEST(CommandLine, UsageTextBeginsWithTheVersion) {
  std::ostringstream out;
  printUsage(out);
  // Joining the two constants pins that the usage text starts with exactly the block that
  // printVersion() writes, with nothing in between.
  EXPECT_EQ(out.str(), std::string(kVersionText) + kUsageTail);
}

}  // namespace
}  // namespace dm
}  // namespace tev
