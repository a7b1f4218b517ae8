// The stream measurement's pairing of voxdialog's messages with the
// utterances fed: on a made-up timeline, and on a short stream of the test
// split through a real voxdialog.
#include "tests/e2e/voxdialog_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <set>
#include <thread>

namespace vox {
namespace e2e {
namespace stream {
namespace {

Message parse(const std::string &json) {
  auto m = std::make_shared<rapidjson::Document>();
  m->Parse(json.c_str());
  return m;
}

Message listening(bool on) {
  return parse(std::string(R"({"header":{"type":"event"},"content":{"name":"listening","value":)") +
               (on ? "true" : "false") + "}}");
}

Message intent(const std::string &name, const std::string &slots = "") {
  return parse(R"({"header":{"type":"intent"},"content":{"orthography":"x","intent":")" + name + R"(","slots":[)" +
               slots + "]}}");
}

Utterance command(const std::string &intentName, const std::string &slots) {
  Utterance u;
  u.kind = "in";
  u.intent = intentName;
  EXPECT_TRUE(parseSlots(slots, &u.slots));
  return u;
}

TEST(StreamPairing, EachMessageGoesToTheUtteranceFedLagSecondsBefore) {
  // Utterances fed at 0, 5 and 10 s in the order 2, 0, 1.
  std::vector<Utterance> u{command("ask_time", ""), command("ask_time", ""), command("ask_time", "")};
  u[0].kind = "other";
  Timeline t;
  t.starts = {0, 5, 10};
  const std::vector<size_t> order{2, 0, 1};
  // Position 0 (utterance 2) wakes and has its intent, and the event just
  // after the next start, within the lag, is still its own; position 1
  // (utterance 0) wakes while the dialog is open; position 2 (utterance 1)
  // has no wake, the dialog being open, and its intent.
  const std::vector<std::pair<double, Message>> messages{
      {-1.0, listening(true)},  {1.5, listening(true)},   {5.2, intent("ask_time")}, {5.4, listening(true)},
      {9.0, listening(true)},   {12.0, intent("ask_time")}, {12.1, listening(false)}};
  for (const auto &m : messages) {
    t.times.push_back(m.first);
    t.messages.push_back(m.second);
  }
  const std::vector<Outcome> o = pairMessages(u, order, t, 0.5);
  EXPECT_TRUE(o[2].woke);
  EXPECT_FALSE(o[2].dialogOpen);
  ASSERT_EQ(o[2].intents.size(), 1u);
  EXPECT_TRUE(o[2].right);
  EXPECT_TRUE(o[0].woke);
  EXPECT_TRUE(o[0].dialogOpen);
  EXPECT_TRUE(o[0].intents.empty());
  EXPECT_FALSE(o[1].woke);
  EXPECT_TRUE(o[1].dialogOpen);
  EXPECT_TRUE(o[1].right);
}

TEST(StreamPairing, PlayingAtCountsTheLag) {
  const std::vector<double> starts{1.0, 4.0, 9.0};
  const std::vector<std::pair<double, int>> cases{{0.5, -1}, {1.4, -1}, {1.5, 0}, {4.4, 0}, {4.6, 1}, {100, 2}};
  for (const auto &c : cases) EXPECT_EQ(playingAt(starts, c.first, 0.5), c.second) << c.first;
}

TEST(StreamPairing, RightIntentNeedsTheIntentAndExactlyItsSlots) {
  const Utterance timer = command("set_timer", "duration=35");
  const Utterance light = command("switch_light", "room=living room, state=on");
  const std::string room = R"({"name":"room","value":"living room","orthography":"lounge","ids":[]})";
  const std::string on = R"({"name":"state","value":"on","orthography":"on","ids":[]})";
  const std::string off = R"({"name":"state","value":"off","orthography":"off","ids":[]})";
  const struct {
    const Utterance &u;
    Message m;
    bool right;
  } cases[] = {
      {timer, intent("set_timer", R"({"name":"duration","value":"35.000000","orthography":"x","ids":[]})"), true},
      {timer, intent("set_timer", R"({"name":"duration","value":"25.000000","orthography":"x","ids":[]})"), false},
      {timer, intent("set_timer"), false},
      {timer, intent("switch_light", R"({"name":"duration","value":"35","orthography":"x","ids":[]})"), false},
      {light, intent("switch_light", room + "," + on), true},
      {light, intent("switch_light", on + "," + room), true},
      {light, intent("switch_light", room + "," + off), false},
      {light, intent("switch_light", on), false},
      {light, intent("switch_light", room + "," + on + "," + off), false},
  };
  for (const auto &c : cases) EXPECT_EQ(rightIntent(c.u, *c.m), c.right) << c.u.intent;
}

TEST(StreamPairing, ShuffledOrderIsAPermutationFixedBySeed) {
  const std::vector<size_t> a = shuffledOrder(50, 1), b = shuffledOrder(50, 1), c = shuffledOrder(50, 2);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, tableOrder(50));
  std::vector<size_t> sorted = a;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, tableOrder(50));
}

// The test split's voices en-us+f3 and en-gb+m7, and the table's rows of `texts`.
void twoTestVoices(const std::set<std::string> &texts, std::vector<lh_eval::Voice> *two,
                   std::vector<lh_eval::Sentence> *some) {
  std::string err;
  std::vector<lh_eval::Voice> voices;
  std::vector<lh_eval::Sentence> sentences;
  ASSERT_TRUE(lh_eval::readVoices(std::string(LH_EVAL_DATA) + "/voices.tsv", &voices, &err)) << err;
  ASSERT_TRUE(lh_eval::readSentences(std::string(LH_EVAL_DATA) + "/sample.tsv", &sentences, &err)) << err;
  for (const lh_eval::Voice &v : voices)
    if (v.split == "test" && (v.name == "en-us+f3" || v.name == "en-gb+m7")) two->push_back(v);
  for (const lh_eval::Sentence &s : sentences)
    if (texts.count(s.text)) some->push_back(s);
}

// The ceiling is the engine evaluation's: on each utterance the plain
// decoder hears and spots what lh_eval's does on the same samples (a
// decoder that kept state from one utterance to the next, or heard the
// wrong audio, differs here); and the report holds ours against its count.
TEST(StreamCeiling, IsTheEvaluationsCeilingOnTheSameUtterances) {
  std::string err;
  std::vector<lh_eval::Voice> two;
  std::vector<lh_eval::Sentence> some, rows;
  ASSERT_NO_FATAL_FAILURE(twoTestVoices({"what is the time", "switch off the light in the kitchen"}, &two, &some));
  std::vector<Utterance> u;
  ASSERT_TRUE(makeUtterances(two, some, "test", "hello assistant", 1.0, &u, &err)) << err;
  ASSERT_EQ(u.size(), 4u);
  lh_eval::Application app;
  ASSERT_TRUE(lh_eval::loadApplication("sample", VOX_SAMPLE_RESOURCES, LH_EVAL_DATA, &app, &rows, &err)) << err;
  std::vector<Plain> plain;
  ASSERT_TRUE(plainCeiling(app, u, &plain, &err)) << err;
  lh_eval::Figures f;
  ASSERT_TRUE(lh_eval::evaluate(app, two, some, "test", &f, &err, lh_eval::Ceiling::commands)) << err;
  int compared = 0;
  for (const lh_eval::Outcome &o : f.outcomes)
    for (size_t i = 0; i < u.size(); i++) {
      if (u[i].voice != o.voice || u[i].said != o.said) continue;
      compared++;
      if (o.kind == "in") {
        EXPECT_EQ(plain[i].heard, o.bareHeard) << o.voice << " " << o.said;
      } else {
        EXPECT_EQ(plain[i].spotted, o.bareWoke) << o.voice << " " << o.said;
        EXPECT_EQ(plain[i].spottedAtGate, o.bareGateWoke) << o.voice << " " << o.said;
      }
    }
  EXPECT_EQ(compared, 8);

  // Ours right on the first command only.
  std::vector<Outcome> ours(u.size());
  ours[0].right = ours[0].woke = true;
  int ceiling = 0;
  for (const Plain &p : plain) ceiling += p.commandRight();
  const std::string text = report("t", u, ours, false, &plain);
  EXPECT_NE(text.find("t.ceiling_commands_right=" + std::to_string(ceiling) + "/4 "), std::string::npos) << text;
  EXPECT_NE(text.find("t.commands_right_of_ceiling_pct=" + lh_eval::ofCeiling(1, ceiling) + " (1/" +
                      std::to_string(ceiling) + ")"),
            std::string::npos)
      << text;
}

// Two test-split voices: a command each, other speech and a stretch of
// silence between them. A message paired with the wrong utterance shows as
// an intent on the silence or the other speech, or as a command without
// its own intent.
TEST(StreamThroughVoxdialog, MessagesArePairedWithTheUtterancesFed) {
  std::string err;
  std::vector<lh_eval::Voice> two;
  std::vector<lh_eval::Sentence> some;
  ASSERT_NO_FATAL_FAILURE(twoTestVoices(
      {"what is the time", "switch off the light in the kitchen", "The cat slept on the warm windowsill."}, &two,
      &some));
  std::vector<Utterance> u;
  ASSERT_TRUE(makeUtterances(two, some, "test", "hello assistant", 1.0, &u, &err)) << err;
  ASSERT_EQ(u.size(), 6u);
  Utterance silence;
  silence.kind = "silence";
  silence.samples.assign(4 * 16000, 0);
  u.push_back(silence);
  // By voice, then by the table's rows: 0-2 the first voice's "what is the
  // time", kitchen light and other speech, 3-5 the second's, 6 silence.
  const size_t secondTime = 3, silent = 6, secondOther = 5, firstLight = 1, firstOther = 2;
  const std::vector<size_t> order{secondTime, silent, secondOther, firstLight, firstOther};

  Config config;
  config.voxdialog = VOX_VOXDIALOG;
  config.application = VOX_SAMPLE_RESOURCES;
  config.drainS = 4;
  Timeline t;
  ASSERT_TRUE(runStream(config, u, order, &t, &err)) << err;
  const std::vector<Outcome> o = pairMessages(u, order, t, config.lag);
  std::cout << report("test", u, o, true) << timelineText(u, order, t, config.lag);
  for (size_t i : {secondTime, firstLight}) {
    EXPECT_TRUE(o[i].woke) << u[i].voice << " " << u[i].said;
    EXPECT_TRUE(o[i].right) << u[i].voice << " " << u[i].said;
    EXPECT_EQ(o[i].intents.size(), 1u) << u[i].voice << " " << u[i].said;
  }
  for (size_t i : {silent, secondOther, firstOther}) {
    EXPECT_FALSE(o[i].woke) << u[i].kind << " " << u[i].voice;
    EXPECT_TRUE(o[i].intents.empty()) << u[i].kind << " " << u[i].voice;
  }
}

// Processes whose parent is `parent`: their ids and names.
std::vector<std::pair<pid_t, std::string>> childrenOf(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> found;
  DIR *proc = opendir("/proc");
  if (!proc) return found;
  while (dirent *e = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...; comm may hold spaces, so read on from its ')'.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z")
      found.emplace_back(static_cast<pid_t>(std::atol(line.c_str())), line.substr(open + 1, close - open - 1));
  }
  closedir(proc);
  return found;
}

// Stopped by a signal while it feeds, the tool stops the voxdialogs and
// brokers it started and says so in its exit status. This process adopts
// whatever the tool leaves behind, so a service left running shows here.
TEST(StreamTool, ASignalStopsItsServicesToo) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t tool = fork();
  ASSERT_GE(tool, 0);
  if (tool == 0) {
    execl(VOX_STREAM_TOOL, VOX_STREAM_TOOL, "--split", "test", "--voice", "en-us+f3", "--only", "what is the time",
          "--no-output", static_cast<char *>(nullptr));
    _exit(127);
  }
  // Wait until both orders' voxdialogs run, so that the signal comes while
  // the stream is fed.
  auto voxdialogs = [&] {
    int n = 0;
    for (const auto &c : childrenOf(tool)) n += c.second == "voxdialog";
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (voxdialogs() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(voxdialogs(), 2) << "the tool's voxdialogs did not start";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(tool, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  }
  // Reap what ended on its own; anything still running fails the test and
  // is ended here.
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
  const auto left = childrenOf(getpid());
  for (const auto &c : left) {
    ADD_FAILURE() << "left running: " << c.second << " (" << c.first << ")";
    kill(c.first, SIGKILL);
    waitpid(c.first, nullptr, 0);
  }
}

}  // namespace
}  // namespace stream
}  // namespace e2e
}  // namespace vox
