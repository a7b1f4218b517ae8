/*
 * Feeds description texts to the loader and checks what is accepted, what is refused and where
 * each part ends up. Most tests build their text with dialogWith(), which supplies a valid global
 * part, so that only the intents or limits under test vary. The refusal tests first load a good
 * description and then check that the bad one changed nothing. One test goes through a real file.
 */
#include "dialogue/dialog_loader.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dialogue/log_capture.h"

namespace tev {
namespace dm {
namespace {

using testing::LogCapture;

const char *const kLoadError = "Error while loading dialog description";

// The required members of "dialog" around a given "intents" text.
std::string dialogWith(const std::string &intents,
                       const std::string &limits = R"("maxNoMatch": 2, "maxNoSpeech": 3, "maxRetrials": 4)") {
  // Both arguments are pasted in as raw JSON, so a test can also pass text that breaks the format.
  return R"({"dialog": {"version": "1.0", "language": "English_USA", "invocationName": "hello box", )" + limits +
         R"(, "globalNoSpeechPrompt": "I did not hear you", "globalNoSpeechPrompt_id": "nospeech",
    "globalNoMatchPrompt": "I did not understand", "globalNoMatchPrompt_id": "nomatch",
    "globalErrorPrompt": "Something went wrong", "globalErrorPrompt_id": "error",
    "globalDisambigPrompt": "Which one?", "globalDisambigPrompt_id": "disambig",
    "globalHelpPrompt": "Say a command", "globalHelpPrompt_id": "help", "intents": )" +
         intents + "}}";
}

struct RefusedCase {
  // Serves as the failure message and, after a conversion, as part of the test's name.
  const char *label;
  std::string text;
};

class RefusedDescription : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedDescription, IsRefusedAndLeavesTheDescriptionUntouched) {
  LogCapture log;
  DialogLoader loader;
  // A known intent is loaded first, so that "untouched" is checked against a description that is
  // not empty.
  ASSERT_TRUE(loader.loadFromText(dialogWith(R"([{"name": "first"}])")));
  // Drops earlier lines, so the error found below must come from the refused text.
  log.clear();

  EXPECT_FALSE(loader.loadFromText(GetParam().text)) << GetParam().label;
  EXPECT_TRUE(log.contains(LOG_ERR, kLoadError)) << GetParam().label;
  ASSERT_EQ(loader.description.intents.size(), 1u);
  EXPECT_EQ(loader.description.intents[0].name, "first");
}

// Each text fails at a different check. In "two top-level values" the first object is followed by
// a second one, which is a parse error. "global prompt id missing" has no global prompts at all
// and already stops at the first text. "limit a string" leaves out the other two limits, which is
// allowed, so only the string is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDescription,
    ::testing::Values(
        RefusedCase{"not JSON", "dialog: {"}, RefusedCase{"empty text", ""},
        RefusedCase{"two top-level values", R"({"dialog": {"version": "1"}} {})"},
        RefusedCase{"top level an array", R"([{"dialog": {"version": "1"}}])"},
        RefusedCase{"empty top-level object", "{}"},
        RefusedCase{"no version, empty intents", R"({"dialog": {"intents": []}})"},
        RefusedCase{"version not a string", R"({"dialog": {"version": 3, "intents": []}})"},
        RefusedCase{"dialog not an object", R"({"dialog": "version"})"},
        RefusedCase{"global prompt id missing",
                    R"({"dialog": {"version": "1", "language": "l", "invocationName": "i", "intents": []}})"},
        RefusedCase{"intent prompts incomplete", dialogWith(R"([{"name": "a", "prompts": {"help": "h"}}])")},
        RefusedCase{"slot prompt without id",
                    dialogWith(R"([{"name": "a", "slots": [{"type": "T", "prompts": {"help": "h"}}]}])")},
        RefusedCase{"slot type a number", dialogWith(R"([{"name": "a", "slots": [{"type": 5}]}])")},
        RefusedCase{"intent not an object", dialogWith(R"(["a"])")},
        RefusedCase{"synonym not a string",
                    dialogWith(R"([{"name": "a", "slots": [{"type": "T", "elements": [{"synonyms": [1]}]}]}])")},
        RefusedCase{"negative limit", dialogWith("[]", R"("maxNoMatch": 2, "maxNoSpeech": 3, "maxRetrials": -1)")},
        RefusedCase{"limit a string", dialogWith("[]", R"("maxNoMatch": "2")")}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) {
      std::string name;
      // Test names may hold only letters, digits and underscores: "not JSON" becomes "not_JSON".
      // Labels must stay distinct after this change. The cast is needed because isalnum() is
      // undefined for negative values other than EOF.
      for (const char *c = info.param.label; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// Beside the general refusal, the log says at the same level what is wrong.
TEST(DialogLoader, ReasonOfARefusalIsAnError) {
  // Each pair holds the text to load and the reason expected in the log.
  const std::pair<std::string, std::string> cases[] = {
      {dialogWith(R"(["a"])"), "an element of \"intents\" must be an object"},
      {dialogWith(R"([{"name": "a", "slots": [{"type": "T", "elements": [{"synonyms": [1]}]}]}])"),
       "an element of \"synonyms\" must be a string"},
  };
  for (const auto &c : cases) {
    LogCapture log;
    EXPECT_FALSE(DialogLoader().loadFromText(c.first));
    EXPECT_TRUE(log.contains(LOG_ERR, kLoadError));
    EXPECT_TRUE(log.contains(LOG_ERR, "Malformed dialog description: " + c.second)) << c.second;
  }
}

TEST(DialogLoader, MissingFileIsRefused) {
  LogCapture log;
  DialogLoader loader;
  EXPECT_FALSE(loader.load("/nonexistent/dialog/main.dat"));
  EXPECT_TRUE(log.contains(LOG_ERR, "Unable to open dialog configuration file...\n"));
}

TEST(DialogLoader, ReadsAFile) {
  std::string path = ::testing::TempDir() + "dialog_loader_test_main.dat";
  {
    // The inner block ends the stream's life, so the text is written out and the file closed
    // before load() opens it.
    std::ofstream out(path);
    out << dialogWith(R"([{"name": "lights"}])");
  }
  DialogLoader loader;
  EXPECT_TRUE(loader.load(path));
  // Removed before the assertion, which would leave the test early and the file behind.
  std::remove(path.c_str());
  ASSERT_EQ(loader.description.intents.size(), 1u);
  EXPECT_EQ(loader.description.language, "English_USA");
}

TEST(DialogLoader, WithoutIntentsArrayNothingIsRead) {
  // Three ways to have no array: the member is absent, an object or a string.
  for (const char *intents : {"", R"(, "intents": {})", R"(, "intents": "x")"}) {
    DialogLoader loader;
    // The invocation name and the global prompts are missing too, yet the load succeeds, because
    // they are checked only once an intents array is found.
    std::string text = std::string(R"({"dialog": {"version": "1", "language": "l")") + intents + "}}";
    ASSERT_TRUE(loader.loadFromText(text)) << text;
    const DialogDescription &d = loader.description;
    // A description that had been read would be named "dialog", so the empty name shows that the
    // filling step never ran.
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.version, "");
    EXPECT_EQ(d.language, "");
    EXPECT_TRUE(d.intents.empty());
    EXPECT_EQ(d.maxNoMatch, 0u);
    EXPECT_EQ(d.globalHelpPrompt.text, "");
  }
}

TEST(DialogLoader, ReadsTheGlobalPartWithEmptyIntents) {
  DialogLoader loader;
  ASSERT_TRUE(loader.loadFromText(dialogWith("[]")));
  const DialogDescription &d = loader.description;
  EXPECT_EQ(d.name, "dialog");
  EXPECT_EQ(d.version, "1.0");
  EXPECT_EQ(d.language, "English_USA");
  EXPECT_EQ(d.invocationName, "hello box");
  EXPECT_EQ(d.maxNoMatch, 2u);
  EXPECT_EQ(d.maxNoSpeech, 3u);
  EXPECT_EQ(d.maxRetrials, 4u);
  EXPECT_EQ(d.globalNoSpeechPrompt.text, "I did not hear you");
  EXPECT_EQ(d.globalNoSpeechPrompt.id, "nospeech");
  EXPECT_EQ(d.globalNoMatchPrompt.id, "nomatch");
  EXPECT_EQ(d.globalErrorPrompt.text, "Something went wrong");
  EXPECT_EQ(d.globalDisambigPrompt.id, "disambig");
  EXPECT_EQ(d.globalHelpPrompt.text, "Say a command");
  EXPECT_TRUE(d.intents.empty());
}

TEST(DialogLoader, AbsentLimitIsZero) {
  DialogLoader loader;
  // Empty strings satisfy the mandatory global members; only their absence or another type is
  // refused.
  ASSERT_TRUE(loader.loadFromText(
      R"({"dialog": {"version": "1", "language": "l", "invocationName": "i",
      "globalNoSpeechPrompt": "", "globalNoSpeechPrompt_id": "", "globalNoMatchPrompt": "",
      "globalNoMatchPrompt_id": "", "globalErrorPrompt": "", "globalErrorPrompt_id": "",
      "globalDisambigPrompt": "", "globalDisambigPrompt_id": "", "globalHelpPrompt": "",
      "globalHelpPrompt_id": "", "intents": []}})"));
  EXPECT_EQ(loader.description.maxNoMatch, 0u);
  EXPECT_EQ(loader.description.maxNoSpeech, 0u);
  EXPECT_EQ(loader.description.maxRetrials, 0u);
}

TEST(DialogLoader, RoutesBuiltInIntents) {
  DialogLoader loader;
  ASSERT_TRUE(loader.loadFromText(dialogWith(R"([
    {"name": "helpintent", "intent action": "a1"},
    {"name": "cancelintent", "intent action": "first"},
    {"name": "cancelintent", "intent action": "second"},
    {"name": "correctionintent"}, {"name": "repeatintent"},
    {"name": "HelpIntent"}, {"name": 7}, {"name": "lights", "intent configuration": "c", "intent action": "on",
     "prompts": {"confirmation": "Done", "help": "Say lights", "confirmation_id": "done", "help_id": "lhelp"}},
    {"name": "empty prompts", "prompts": {}}
  ])")));
  const DialogDescription &d = loader.description;
  EXPECT_EQ(d.helpIntent.name, "helpintent");
  EXPECT_EQ(d.helpIntent.action, "a1");
  // Of the two intents with this name the later one is kept.
  EXPECT_EQ(d.cancelIntent.action, "second");
  EXPECT_EQ(d.correctionIntent.name, "correctionintent");
  EXPECT_EQ(d.repeatIntent.name, "repeatintent");
  // Of the nine intents five carry a built-in name. Left are "HelpIntent" with its capitals, the
  // one whose name is the number 7, "lights" and "empty prompts".
  ASSERT_EQ(d.intents.size(), 4u);
  EXPECT_EQ(d.intents[0].name, "HelpIntent");
  EXPECT_EQ(d.intents[1].name, "");
  const IntentDescription &lights = d.intents[2];
  EXPECT_EQ(lights.name, "lights");
  EXPECT_EQ(lights.configuration, "c");
  EXPECT_EQ(lights.action, "on");
  EXPECT_EQ(lights.confirmationPrompt.text, "Done");
  EXPECT_EQ(lights.confirmationPrompt.id, "done");
  EXPECT_EQ(lights.helpPrompt.text, "Say lights");
  EXPECT_EQ(lights.helpPrompt.id, "lhelp");
  // The empty prompts object is taken as no prompts, so the four strings are not demanded.
  EXPECT_EQ(d.intents[3].confirmationPrompt.text, "");
  EXPECT_EQ(d.intents[3].helpPrompt.id, "");
}

TEST(DialogLoader, KeepsOneDescriptionSlotPerTypeAndSharesTheObjects) {
  DialogLoader loader;
  ASSERT_TRUE(loader.loadFromText(dialogWith(R"([
    {"name": "a", "slots": [{"name": "room", "type": "ROOM"}, {"name": "level", "type": "LEVEL"}]},
    {"name": "b", "slots": [{"name": "room2", "type": "ROOM"}, {"name": "untyped"}]},
    {"name": "helpintent", "slots": [{"name": "topic", "type": "TOPIC"}]}
  ])")));
  const DialogDescription &d = loader.description;
  ASSERT_EQ(d.intents.size(), 2u);
  ASSERT_EQ(d.intents[1].slots.size(), 2u);
  // The intent keeps its own ROOM slot, although the description's list has dropped it.
  EXPECT_EQ(d.intents[1].slots[0]->name, "room2");
  // Five slots are declared, and the second of type ROOM is dropped. The untyped one stays, as no
  // other slot has an empty type.
  ASSERT_EQ(d.slots.size(), 4u);
  EXPECT_EQ(d.slots[0]->name, "room");
  // The same object, not an equal copy.
  EXPECT_EQ(d.slots[0].get(), d.intents[0].slots[0].get());
  EXPECT_EQ(d.slots[1]->type, "LEVEL");
  EXPECT_EQ(d.slots[2]->name, "untyped");
  // The slot of a built-in intent is listed too, though that intent is not among the ordinary
  // ones.
  EXPECT_EQ(d.slots[3]->type, "TOPIC");
  // The dropped duplicate is held by its intent alone.
  EXPECT_EQ(d.intents[1].slots[0].use_count(), 1);
  // One owner is the intent, the other the description's list. The loader's working copy holds no
  // further reference after the load.
  EXPECT_EQ(d.slots[0].use_count(), 2);
}

}  // namespace
}  // namespace dm
}  // namespace tev
