/*
 * Runs NlgAudio on real files in a temporary folder, with a player that writes down the paths it
 * gets and a fake speech engine that keeps the texts it is asked to say. Each test calls the play
 * operations and then compares the player's records, the spoken texts, the captured log and the
 * promptPlayed switch. A prompt goes to the player when its recording exists, otherwise its
 * filled-in text travels through the dialog system to the fake engine. The fixture therefore has
 * to connect engine and business logic before a test body runs.
 */
#include "speech_output/nlg_ds.h"

#include <gtest/gtest.h>

#include "core/blogic.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/test_fakes.h"
#include "core/test_support.h"
#include "dialogue/dm_slot.h"

namespace tev {
namespace dm {
namespace {

using testing_support::FakeTts;
using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::thrownText;

// Records each hand-over: a list (play) or a single file (enqueue).
class RecordingPlayer : public Player {
 public:
  // An empty list still adds an entry here, so a test can tell an empty hand-over from no
  // hand-over.
  void play(const std::vector<std::string> &paths) override { lists.push_back(paths); }
  void enqueue(const std::string &path) override { singles.push_back(path); }
  void stop() override {}
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> singles;
};

using StubBLogic = testing_support::AcceptingBLogic;

PromptDescription prompt(const std::string &id, const std::string &text) {
  PromptDescription p;
  p.id = id;
  p.text = text;
  return p;
}

ResultSlot slot(const std::string &tag, const std::string &orthography) {
  ResultSlot s;
  s.tag = tag;
  s.orthography = orthography;
  return s;
}

class NlgAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests look for lines such as "Play prompt: (...)" in the captured log, so the debug level is
    // switched on first.
    log_setLevelEnabled(LOG_DBG, true);
    for (const char *sub : {"/audio", "/audio/earcons", "/audio/user", "/audio/user/sub",
                            "/status"}) {
      ASSERT_EQ(0, mkdirs(dir.path() + sub));
    }
    system.setTts(&tts);
    nlg.setBusinessLogic(&blogic);
  }
  // Disconnects the engine while both objects still exist, so the dialog system holds no pointer
  // to the fake once the fixture's members start to go.
  void TearDown() override { system.setTts(nullptr); }
  static int mkdirs(const std::string &path) {
    // The quotes let the path contain spaces, but a single quote in it would end the argument
    // early.
    return std::system(("mkdir -p '" + path + "'").c_str());
  }
  // Four bytes are enough content, because the file is merely checked for being readable and the
  // recording player never opens it. The path is joined the way NlgAudio is expected to build it,
  // so tests can compare the strings directly.
  std::string touch(const std::string &relative) {
    dir.write(relative, "RIFF");
    return dir.path() + "/" + relative;
  }
  std::string user() const { return dir.path() + "/audio/user"; }

  // Members are built in this order and destroyed in reverse. nlg comes last because its
  // initialiser takes the addresses of system and player and reads dir.path(). tts stands before
  // system, so it outlives the object that points to it.
  LogCapture log;
  TempDir dir;
  FakeTts tts;
  DialogSystem system;
  RecordingPlayer player;
  StubBLogic blogic;
  NlgAudio nlg{&system, &player, true, "German_Germany", dir.path() + "/audio",
               dir.path() + "/audio/user", dir.path() + "/status"};
};

TEST_F(NlgAudioTest, InitAndReadyAlwaysSucceed) {
  EXPECT_TRUE(nlg.init());
  EXPECT_TRUE(nlg.isReady());
  EXPECT_EQ(&player, nlg.getPlayer());
}

TEST_F(NlgAudioTest, PromptWithNullIdPlaysAndSpeaksNothing) {
  // Both the word "null" and an empty id count as no prompt. The text is deliberately not empty:
  // it must stay unspoken although it could be said, and each id logs the failure once, which
  // gives the count of 2.
  for (const char *id : {"null", ""}) {
    nlg.playPrompt(prompt(id, "Hello there"));
  }
  EXPECT_TRUE(player.singles.empty());
  EXPECT_TRUE(tts.spoken().empty());
  EXPECT_EQ(2, log.count("Playing/synthesizing audio prompt failed: no prompt specified"));
}

TEST_F(NlgAudioTest, RecordingIsPlayedAsItIsAndTextNotSpoken) {
  const std::string path = touch("audio/user/greet.wav");
  // The slot would fit the placeholder, yet the recording wins and is handed over unchanged.
  nlg.playSlotPrompt(prompt("greet", "Hello _DATE_"), slot("DATE", "Monday"));
  EXPECT_EQ(std::vector<std::string>{path}, player.singles);
  EXPECT_TRUE(tts.spoken().empty());
  EXPECT_TRUE(log.contains("Play prompt: (" + path + ")"));
}

TEST_F(NlgAudioTest, MissingRecordingSpeaksTextWithEveryPlaceholderFilled) {
  nlg.playSlotPrompt(prompt("absent", "From _DATE_ to _DATE_"), slot("DATE", "Monday"));
  EXPECT_EQ(std::vector<std::string>{"From Monday to Monday"}, tts.spoken());
  EXPECT_TRUE(log.contains("Synthetise audio prompt: (From Monday to Monday)"));
  EXPECT_TRUE(player.singles.empty());
}

// Slot types and orthographies (which can come from a controlling
// application) are plain text: no expression or format character in them
// changes what is replaced or what it is replaced by.
TEST_F(NlgAudioTest, PlaceholdersAndOrthographiesAreFilledInAsPlainText) {
  struct Row {
    const char *type;
    const char *orthography;
    const char *text;
    const char *spoken;
  };
  // Each row breaks if the type is used as a regular expression or the orthography as a format.
  // "$&" would insert the match itself, so "On _DATE_" would not become "On $&$&". "_A|B_" would
  // match "_A" and "B_" separately, "_D.TE_" would also match "_DATE_", "_N+_" would match "_NN_",
  // and "_C(_" is not a valid expression.
  const Row rows[] = {
      {"DATE", "$&$&", "On _DATE_", "On $&$&"},
      {"DATE", "$1 $$ $` $'", "On _DATE_ now", "On $1 $$ $` $' now"},
      {"DATE", "a|b", "_DATE_ or _DATE_", "a|b or a|b"},
      {"A|B", "x", "_A|B_ and _A_ B_", "x and _A_ B_"},
      {"D.TE", "x", "_DATE_ _D.TE_", "_DATE_ x"},
      {"C(", "x", "to _C(_", "to x"},
      {"N+", "x", "_NN_ _N+_", "_NN_ x"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    // The fake keeps the texts of earlier rows, so the row is judged by its growth of exactly one.
    // Asserting that first also makes back() valid.
    const size_t before = tts.spoken().size();
    nlg.playSlotPrompt(prompt("absent", row.text), slot(row.type, row.orthography));
    ASSERT_EQ(tts.spoken().size(), before + 1);
    EXPECT_EQ(tts.spoken().back(), row.spoken);
  }
}

TEST_F(NlgAudioTest, MissingRecordingAndEmptyTextDoNothing) {
  // With neither a recording nor a text the call logs the failure and returns without an
  // exception.
  nlg.playPrompt(prompt("absent", ""));
  EXPECT_TRUE(tts.spoken().empty());
  EXPECT_TRUE(log.contains("Playing/synthesizing audio prompt failed: no suitable prompt found"));
}

TEST_F(NlgAudioTest, ResultPromptFillsSlotsInOrderAndMarksThePromptPlayed) {
  Result result;
  // The order of the slots matters here. TO goes first and turns the text into "_FROM_ then _FROM_
  // again", then FROM fills both places. The other way round, the second "_FROM_" would be left
  // standing.
  result.slots = {slot("TO", "_FROM_ again"), slot("FROM", "Berlin")};
  nlg.playResultPrompt(prompt("absent", "_FROM_ then _TO_"), result);
  // Each slot works on the text the ones before it made.
  EXPECT_EQ(std::vector<std::string>{"Berlin then Berlin again"}, tts.spoken());
  EXPECT_TRUE(blogic.promptPlayed);
}

TEST_F(NlgAudioTest, ResultPromptWithoutSlotsIsSpokenUnchanged) {
  // No slot names X, so its placeholder stays in the spoken text.
  nlg.playResultPrompt(prompt("absent", "Done _X_"), Result());
  EXPECT_EQ(std::vector<std::string>{"Done _X_"}, tts.spoken());
  EXPECT_TRUE(blogic.promptPlayed);
}

TEST_F(NlgAudioTest, ResultPromptWithRecordingMarksThePromptPlayed) {
  touch("audio/user/done.wav");
  nlg.playResultPrompt(prompt("done", "x"), Result());
  EXPECT_EQ(1u, player.singles.size());
  EXPECT_TRUE(blogic.promptPlayed);
}

TEST_F(NlgAudioTest, ResultPromptThatPlaysNothingClearsTheSwitch) {
  // Starting from true proves that the call itself turns the switch off.
  blogic.promptPlayed = true;
  nlg.playResultPrompt(prompt("null", "x"), Result());
  EXPECT_FALSE(blogic.promptPlayed);
}

TEST_F(NlgAudioTest, ResultPromptWhoseSayFailsLeavesTheSwitchOff) {
  blogic.promptPlayed = true;
  // The refusal passes through playResultPrompt to the caller. As the switch was on beforehand, it
  // has to be off by the time the exception leaves.
  tts.onSay = [](const std::string &) { throw TtsNotConfiguredRejection("refused"); };
  EXPECT_EQ("refused", thrownText<TtsNotConfiguredRejection>(
                           [&] { nlg.playResultPrompt(prompt("absent", "x"), Result()); }));
  EXPECT_FALSE(blogic.promptPlayed);
}

TEST_F(NlgAudioTest, EarconsAndStatusPrompts) {
  const std::string start = touch("audio/earcons/earcon_start.wav");
  const std::string stop = touch("audio/earcons/earcon_stop.wav");
  // Two of the status prompts carry the language in their file name, while use_tts_false has one
  // file for any language.
  const std::string noVoice = touch("status/no_tts_voice_German_Germany.wav");
  const std::string off = touch("status/use_tts_false.wav");
  const std::string wrong = touch("status/wrong_tts_voice_German_Germany.wav");
  nlg.playEarcon(Nlg::Start);
  nlg.playEarcon(Nlg::Stop);
  nlg.playStatusPrompt(Nlg::UseTtsFalse);
  nlg.playStatusPrompt(Nlg::NoTtsVoice);
  nlg.playStatusPrompt(Nlg::WrongTtsVoice);
  EXPECT_EQ((std::vector<std::string>{start, stop, off, noVoice, wrong}), player.singles);
  EXPECT_TRUE(log.contains("Play earcon: (" + start + ")"));
  EXPECT_TRUE(log.contains("Play status prompt: (" + noVoice + ")"));
}

TEST_F(NlgAudioTest, UnknownKindsAndMissingFilesAreRefused) {
  // An unknown kind and a known kind without its file are different refusals, and neither reaches
  // the player.
  EXPECT_EQ("Unknown earcon to play",
            thrownText<RequestRejectedException>([&] { nlg.playEarcon(2); }));
  EXPECT_EQ("Unknown status prompt to play",
            thrownText<RequestRejectedException>([&] { nlg.playStatusPrompt(3); }));
  EXPECT_EQ("Could not open audio file: " + dir.path() + "/audio/earcons/earcon_start.wav",
            thrownText<FileNotFoundRejection>([&] { nlg.playEarcon(Nlg::Start); }));
  EXPECT_TRUE(player.singles.empty());
}

TEST_F(NlgAudioTest, AudioFilesAreCheckedBeforeAnyIsPlayed) {
  const std::string a = touch("audio/user/a.wav");
  const std::string c = touch("audio/user/c.wav");
  // "a" exists and comes before the missing "b", so an empty player shows that no file goes out
  // until the whole list has been checked.
  EXPECT_EQ("Could not open audio file: " + user() + "/b.wav",
            thrownText<FileNotFoundRejection>([&] { nlg.playAudioFiles({"a", "b", "c"}); }));
  EXPECT_TRUE(player.lists.empty());
  nlg.playAudioFiles({"c", "a"});
  EXPECT_EQ((std::vector<std::vector<std::string>>{{c, a}}), player.lists);
  // An empty request is valid and is still handed over, as a second, empty list.
  nlg.playAudioFiles({});
  EXPECT_EQ(2u, player.lists.size());
  EXPECT_TRUE(player.lists.back().empty());
}

TEST_F(NlgAudioTest, SingleAudioFile) {
  const std::string a = touch("audio/user/sub/a.wav");
  // The caller leaves out the extension: "sub/a" becomes sub/a.wav under the user folder.
  nlg.playAudioFile("sub/a");
  EXPECT_EQ(std::vector<std::string>{a}, player.singles);
  EXPECT_TRUE(log.contains("Play audio file: (" + a + ")"));
}

// A requested name stays inside the user audio folder; subfolders are fine.
TEST_F(NlgAudioTest, RequestedNamesThatLeaveTheUserFolderAreRefused) {
  touch("audio/earcons/earcon_start.wav");
  const std::string sub = touch("audio/user/sub/a.wav");
  // The rule looks at segments, not at where the path ends up: "sub/.." and "../user/sub/a" stay
  // inside the user folder and are refused all the same. The name is judged before the extension
  // is added, since ".." would otherwise become the ordinary file name "...wav".
  for (const char *name : {"../earcons/earcon_start", "..", "sub/../../earcons/earcon_start",
                           "sub/..", "../user/sub/a"}) {
    EXPECT_EQ("Audio file name leaves the audio folder",
              thrownText<InvalidInputRejection>([&] { nlg.playAudioFiles({"sub/a", name}); }))
        << name;
    EXPECT_EQ("Audio file name leaves the audio folder",
              thrownText<InvalidInputRejection>([&] { nlg.playAudioFile(name); }))
        << name;
  }
  EXPECT_TRUE(player.lists.empty());
  EXPECT_TRUE(player.singles.empty());
  // Dots that are no parent segment are plain names.
  touch("audio/user/..a.wav");
  // The requested name "sub/a.." gets ".wav" appended, which gives these three dots.
  touch("audio/user/sub/a...wav");
  nlg.playAudioFiles({"sub/a", "..a", "sub/a.."});
  ASSERT_EQ(1u, player.lists.size());
  EXPECT_EQ(sub, player.lists[0][0]);
  // An empty name keeps its own refusal.
  EXPECT_EQ("Could not open audio file: " + user() + "/.wav",
            thrownText<FileNotFoundRejection>([&] { nlg.playAudioFiles({""}); }));
}

TEST_F(NlgAudioTest, DisabledPromptsDoNothingAtAll) {
  // The folders do not exist, the kinds 7 and 9 are unknown and "../x" would be refused, so any
  // check made before the enabled test would throw here.
  NlgAudio off(&system, &player, false, "German_Germany", "/nowhere", "/nowhere", "/nowhere");
  off.setBusinessLogic(&blogic);
  blogic.promptPlayed = true;
  off.playEarcon(7);
  off.playStatusPrompt(9);
  off.playPrompt(prompt("absent", "text"));
  off.playSlotPrompt(prompt("absent", "text"), slot("A", "b"));
  off.playAudioFile("../x");
  off.playAudioFiles({"missing"});
  off.playResultPrompt(prompt("absent", "text"), Result());
  // This is the one effect left when prompts are off: nothing was played, so the switch is
  // cleared.
  EXPECT_FALSE(blogic.promptPlayed);
  EXPECT_TRUE(player.singles.empty());
  EXPECT_TRUE(player.lists.empty());
  EXPECT_TRUE(tts.spoken().empty());
}

TEST_F(NlgAudioTest, NoPlayerDisablesPrompts) {
  NlgAudio none(&system, nullptr, true, "German_Germany", dir.path() + "/audio", user(),
                dir.path() + "/status");
  EXPECT_TRUE(log.contains("Disabling prompts as no player is provided"));
  // The constructor was asked for prompts, but the null player overrides that.
  EXPECT_FALSE(none.promptsEnabled);
  none.playPrompt(prompt("absent", "text"));
  none.playEarcon(Nlg::Start);
  EXPECT_TRUE(tts.spoken().empty());
}

TEST_F(NlgAudioTest, SayRefusalsReachTheCaller) {
  // Player and prompts are still available, so the refusal can come from say alone, and playPrompt
  // lets it through.
  system.setTts(nullptr);
  EXPECT_EQ("Dialog manager is not configured to use TTS",
            thrownText<TtsNotConfiguredRejection>(
                [&] { nlg.playPrompt(prompt("absent", "Hello")); }));
}

}  // namespace
}  // namespace dm
}  // namespace tev
