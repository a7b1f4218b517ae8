// The built to-do programs: no text-to-speech inside, no libcurl linked,
// the to-do version, and the linked-in images of their own language.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if !defined(VOX_TASKDIALOG_ENU) || !defined(VOX_TASKDIALOG_GED)
#error VOX_TASKDIALOG_ENU and VOX_TASKDIALOG_GED name the built to-do programs
#endif

namespace {

// Runs a shell command and returns its standard output and error output together. The exit status
// is dropped and a failed popen gives "", so a test must look for text that proves the command
// worked.
std::string output(const std::string &command) {
  std::string out;
  if (std::FILE *pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

const std::vector<std::string> &programs() {
  static const std::vector<std::string> list = {VOX_TASKDIALOG_ENU, VOX_TASKDIALOG_GED};
  return list;
}

TEST(TaskdialogBinaryTest, NoTextToSpeechSymbolIsInEitherProgram) {
  for (const std::string &program : programs()) {
    SCOPED_TRACE(program);
    // The -C option demangles C++ names, which is what allows a search for a qualified name.
    const std::string symbols = output("nm -C '" + program + "'");
    // The check sees the program's own symbols.
    ASSERT_NE(symbols.find("tev::dm::VoconAsr::configure"), std::string::npos);
    ASSERT_NE(symbols.find("taskdialog_acmod_image"), std::string::npos);
    // These absences mean something only after the two finds above: an error message from nm, or a
    // program without symbols, contains none of the names either.
    for (const char *part : {"ve_tts", "ttsplat_", "VocalizerTts"}) {
      EXPECT_EQ(symbols.find(part), std::string::npos) << part;
    }
  }
}

TEST(TaskdialogBinaryTest, NeitherProgramLinksLibcurl) {
  for (const std::string &program : programs()) {
    SCOPED_TRACE(program);
    const std::string libraries = output("ldd '" + program + "'");
    // Proves that ldd really listed the libraries; its error text would pass the libcurl check as
    // well.
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libcurl"), std::string::npos) << libraries;
  }
}

TEST(TaskdialogBinaryTest, VersionLineNamesTheToDoVersion) {
  for (const std::string &program : programs()) {
    SCOPED_TRACE(program);
    // The entire output is compared, error output included, so one extra line of logging at
    // start-up would fail. The two blanks before the number belong to the format.
    EXPECT_EQ(output("'" + program + "' --version"), " \nvoxdialog version  5.0.0\n \n");
  }
}

}  // namespace
