// The to-do builds end to end: each program on its own to-do application,
// through a real mosquitto broker and the file-backed sound card at real
// time, with speech synthesised at test time. The wake-up phrase and a
// dictated note give the "dictation" intent with the note; changing the
// resources is refused; "exit" ends the program with code 0.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/speech.h"
#include "tests/e2e/voxdialog_run.h"

namespace vox {
namespace e2e {
namespace {

using std::chrono::seconds;

struct Build {
  const char *name;
  const char *program;
  const char *application;
  const char *voice;
  const char *wakeUp;
  const char *note;
  // Word error rate allowed on the note, in percent: none in English, and
  // in German the rate the benchmark measures on held-out notes (README).
  int allowedWordErrorRate;
};

void PrintTo(const Build &build, std::ostream *out) { *out << build.name; }

// The notes are pinned, as are the voices: recognition of synthetic speech
// changes with both, and with where the 10 ms frames of the note start.
const Build kBuilds[] = {
    {"enu", VOX_TASKDIALOG_ENU, VOX_TODO_ENU, "en-us", "hello assistant",
     "water the plants on friday", 0},
    {"ged", VOX_TASKDIALOG_GED, VOX_TODO_GED, "de", "hallo assistent",
     "die mama anrufen", 13},
};

std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) {
    // A word may carry a sense tag after a backslash.
    w = w.substr(0, w.find('\\'));
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
    out.push_back(w);
  }
  return out;
}

// Word error rate of the hypothesis against the reference, in percent.
int wordErrorRate(const std::string &reference, const std::string &hypothesis) {
  const std::vector<std::string> r = words(reference), h = words(hypothesis);
  std::vector<std::vector<size_t>> d(r.size() + 1, std::vector<size_t>(h.size() + 1));
  for (size_t i = 0; i <= r.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= h.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= r.size(); ++i) {
    for (size_t j = 1; j <= h.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (r[i - 1] != h[j - 1])});
    }
  }
  return r.empty() ? 0 : static_cast<int>(100 * d[r.size()][h.size()] / r.size());
}

class Taskdialog : public ::testing::TestWithParam<Build> {
 protected:
  void TearDown() override {
    if (HasFailure() && run) std::cout << GetParam().name << " log:\n" << run->log() << std::endl;
  }
  std::unique_ptr<VoxdialogRun> run;
};

TEST_P(Taskdialog, DictatedNoteGivesTheDictationIntentThenResourcesStayAndExitEndsIt) {
  const Build &b = GetParam();
  run = std::make_unique<VoxdialogRun>(b.program, std::vector<std::string>{b.application});
  ASSERT_TRUE(run->start()) << "no system_status";
  const rapidjson::Document &ready = *run->messages().back();
  EXPECT_EQ(memberText(ready["content"]["value"], "dm_version"), "5.0.0");

  run->say(wakeUpAndSay(b.wakeUp, b.note, b.voice));
  const Message intent = run->waitFor(isIntent("dictation"), seconds(40));
  ASSERT_NE(intent, nullptr) << "no dictation intent";
  const rapidjson::Value &content = (*intent)["content"];
  const std::string orthography = memberText(content, "orthography");
  EXPECT_LE(wordErrorRate(b.note, orthography), b.allowedWordErrorRate) << orthography;
  const rapidjson::Value *note = findSlot(*intent, "messaging");
  ASSERT_NE(note, nullptr) << memberText(content, "slots");
  EXPECT_LE(wordErrorRate(b.note, memberText(*note, "value")), b.allowedWordErrorRate);
  EXPECT_EQ(findSlot(*intent, "domain"), nullptr);
  ASSERT_NE(run->waitFor(isEvent("listening", false), seconds(15)), nullptr);

  // Even a folder that holds a valid application is refused.
  run->command("set_resources", "\"value\":\"" + run->application(0) + "\"", "res");
  const Message refused = run->waitFor(isResponse("res"), seconds(10));
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(memberText((*refused)["content"], "success"), "false");
  EXPECT_EQ(memberText((*refused)["content"], "reason"),
            "Changing resources is not supported for an application-specific dialog manager");

  run->command("get_system_status", "", "status");
  const Message status = run->waitFor(isResponse("status"), seconds(10));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(memberText((*status)["content"], "success"), "true");
  EXPECT_EQ(memberText((*status)["content"], "dm_version"), "5.0.0");

  run->command("exit");
  EXPECT_EQ(run->waitForExit(seconds(20)), 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, Taskdialog, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
}  // namespace vox
