// The assembled sample speech applications, read through the loaders that
// voxdialog uses: configuration files, dialogue description, intent model,
// recordings, earcons and the ignore values file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/cfg.h"
#include "core/config_files.h"
#include "core/version.h"
#include "dialogue/dialog_loader.h"
#include "dialogue/intent_classifier/intent_classifier.h"
#include "recognition/audio.h"

namespace tev {
namespace dm {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that carriage returns and other bytes arrive unchanged. A file that cannot be
// opened gives an empty string, not an error, so callers notice it only through their checks of
// the content.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits at line feeds and drops one carriage return at the end of a line. Empty lines inside the
// text are kept, but a final line feed adds none: "a\r\n\nb\n" gives "a", "" and "b". Empty text
// gives no lines.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> result;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(line);
  }
  return result;
}

// Checks that a file is a WAV recording that the player takes: canonical
// PCM header, 16-bit mono at 22050 Hz, and some sound in it.
void expectPlayableWav(const std::string &path) {
  SCOPED_TRACE(path);
  std::FILE *file = std::fopen(path.c_str(), "rb");
  // A failed assertion leaves only this helper, before the null file is used; the calling test
  // goes on to its next recording.
  ASSERT_NE(file, nullptr) << "missing recording";
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, size = 0;
  EXPECT_EQ(readWavHeader(file, format, channels, rate, bits, size), kWavOk);
  std::fclose(file);
  EXPECT_EQ(format, 1);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(bits, 16);
  // 22050 / 10 is 2205 samples, and at two bytes each the data must be longer than 4410 bytes.
  EXPECT_GT(size, 22050u / 10 * 2) << "shorter than a tenth of a second";
  // The header takes 44 bytes and the samples fill the rest, so a file cut short or with further
  // chunks after the data fails here.
  EXPECT_EQ(fs::file_size(path), 44u + size);
}

// The intents named in the "INTENTS" section of a model's "map.dat".
std::set<std::string> modelIntents(const std::string &modelFolder) {
  std::set<std::string> intents;
  bool inIntents = false;
  // A line with '#' is a section heading. Only the exact text "INTENTS" after it turns collecting
  // on, and the next heading turns it off again. Within the section the name is what follows the
  // first colon, so "0:help" would give "help"; lines without a colon are passed over.
  for (const auto &line : lines(readFile(modelFolder + "/map.dat"))) {
    const auto hash = line.find('#');
    if (hash != std::string::npos) {
      inIntents = line.substr(hash + 1) == "INTENTS";
      continue;
    }
    const auto colon = line.find(':');
    if (inIntents && colon != std::string::npos) intents.insert(line.substr(colon + 1));
  }
  return intents;
}

// Uses the placeholder form that vox_app_plan looks for: with a slot type "colour", "Painting it
// _colour_." matches and "Say a colour." does not.
bool hasPlaceholder(const std::string &text, const DialogDescription &description) {
  for (const auto &slot : description.slots) {
    if (text.find("_" + slot->type + "_") != std::string::npos) return true;
  }
  return false;
}

// Gathers the global prompts and those of the regular and built-in intents with their slots. The
// first of each pair is only a label for failure messages, so it need not be unique: the five
// prompts of one slot share theirs.
std::vector<std::pair<std::string, PromptDescription>> allPrompts(const DialogDescription &d) {
  std::vector<std::pair<std::string, PromptDescription>> prompts = {
      {"globalNoSpeechPrompt", d.globalNoSpeechPrompt}, {"globalNoMatchPrompt", d.globalNoMatchPrompt},
      {"globalDisambigPrompt", d.globalDisambigPrompt}, {"globalHelpPrompt", d.globalHelpPrompt},
      {"globalErrorPrompt", d.globalErrorPrompt}};
  // A copy, so that the built-in intents can be appended without changing the description. A
  // built-in intent that the application lacks still adds its entries, and the caller skips those
  // with neither id nor text.
  std::vector<IntentDescription> intents = d.intents;
  intents.insert(intents.end(), {d.helpIntent, d.cancelIntent, d.repeatIntent, d.correctionIntent});
  for (const auto &intent : intents) {
    prompts.push_back({intent.name + " confirmation", intent.confirmationPrompt});
    prompts.push_back({intent.name + " help", intent.helpPrompt});
    for (const auto &slot : intent.slots) {
      for (const auto *p : {&slot->elicitationPrompt, &slot->confirmationPrompt, &slot->helpPrompt,
                            &slot->noMatchPrompt, &slot->noSpeechPrompt}) {
        prompts.push_back({intent.name + "/" + slot->name, *p});
      }
    }
  }
  return prompts;
}

// One sample application and what its files are expected to hold. The suite's tests run once for
// each of these.
struct Application {
  const char *label;
  std::string folder;
  std::string invocationName;
  std::vector<std::string> intents;  // regular intents, in file order
  // Listed in the order help, cancel, repeat, correction, since the test collects them that way
  // and compares whole vectors. Those the application does not have are left out.
  std::vector<std::string> builtIns;
  // Sentences as the classifier sees them, with the intent expected.
  std::vector<std::pair<std::string, std::string>> sentences;
};

// GoogleTest prints a parameter through this operator, so failures show the label instead of the
// raw bytes of the struct. It has to stay in the namespace of Application to be found.
std::ostream &operator<<(std::ostream &out, const Application &app) { return out << app.label; }

// Loads the application anew for each test: first the configuration, then the dialogue description
// whose path the configuration gives. The assertion in SetUp keeps a test body from running on a
// description that did not load.
class SpeechApplication : public ::testing::TestWithParam<Application> {
 protected:
  void SetUp() override {
    config = std::make_unique<AppConfig>(GetParam().folder);
    ASSERT_TRUE(loader.load(config->dialogFile));
  }
  const DialogDescription &description() const { return loader.description; }

  std::unique_ptr<AppConfig> config;
  DialogLoader loader;
};

TEST_P(SpeechApplication, ConfigurationFilesLoadAndAgree) {
  // As a pass of the dialog system does before its check.
  config->supportedSpeechApplicationVersion = kSupportedSpeechApplicationVersion;
  EXPECT_TRUE(config->isSpeechApplicationCompatible());
  // The language from the configuration names the subfolder that holds the application's own
  // files.
  EXPECT_EQ(config->speechApplicationFolder, GetParam().folder + "/English_USA");
  EXPECT_EQ(config->activationMode, 0);
  EXPECT_TRUE(config->useNLU);
  EXPECT_GT(config->maxInactivityAfterSpeechEvent, 0u) << "an elicited answer would be forgotten at once";

  const MqttConfig mqtt(config->communicationFile);
  EXPECT_EQ(mqtt.sendTopic, "/speech/output");
  EXPECT_EQ(mqtt.recvTopic, "/speech/input");

  const TtsConfig tts(config->ttsConfigFile);
  // The TTS language goes through languageIdentifier before the comparison, while the language of
  // the description is taken as it stands.
  EXPECT_EQ(languageIdentifier(tts.language), description().language);
  // The voice is described in the TTS languages folder.
  bool described = false;
  for (const auto &entry : fs::recursive_directory_iterator(config->ttsLanguagesPath)) {
    if (entry.path().extension() != ".hdr") continue;
    const std::string text = readFile(entry.path());
    // One descriptor has to hold both the voice and the language; two files that each hold one of
    // them do not count.
    described = described || (text.find("voice = " + tts.voice) != std::string::npos &&
                              text.find("language = " + description().language) != std::string::npos);
  }
  EXPECT_TRUE(described) << "no descriptor of the voice " << tts.voice;

  // The object is thrown away at once; what counts is that the constructor reads the file without
  // an exception.
  EXPECT_NO_THROW(BeamformingConfig(config->beamformingConfigFile));
}

TEST_P(SpeechApplication, DialogueDescriptionNamesItsIntentsAndSlots) {
  const Application &app = GetParam();
  EXPECT_EQ(description().language, "English_USA");
  // The system status reports the invocation name as the wake-up phrase.
  EXPECT_EQ(description().invocationName, app.invocationName);
  const std::string gate = readFile(config->speechApplicationFolder + "/ctx/wuw.dat");
  // The phrase must follow a space and end its line, so a longer phrase that merely begins with it
  // does not match. The last line of the file needs its line feed too.
  EXPECT_NE(gate.find(" " + app.invocationName + "\n"), std::string::npos) << gate;
  EXPECT_GT(description().maxRetrials, 0u);
  EXPECT_GT(description().maxNoMatch, 0u);
  EXPECT_GT(description().maxNoSpeech, 0u);

  std::vector<std::string> names;
  for (const auto &intent : description().intents) names.push_back(intent.name);
  // Comparing vectors also checks the order of the intents in the file.
  EXPECT_EQ(names, app.intents);
  std::vector<std::string> builtIns;
  for (const auto *intent : {&description().helpIntent, &description().cancelIntent,
                             &description().repeatIntent, &description().correctionIntent}) {
    // An empty name marks a built-in intent that the application does not define, as with repeat
    // and correction in "coffee".
    if (!intent->name.empty()) builtIns.push_back(intent->name);
  }
  EXPECT_EQ(builtIns, app.builtIns);

  // An elicited answer is matched by the slot's type and checked by its
  // name: the two are the same text in every slot.
  for (const auto &slot : description().slots) {
    EXPECT_EQ(slot->name, slot->type);
    EXPECT_TRUE(slot->required) << slot->name;
  }
}

TEST_P(SpeechApplication, EveryPromptHasARecordingOrIsSpokenWithItsSlots) {
  for (const auto &entry : allPrompts(description())) {
    const PromptDescription &prompt = entry.second;
    // Neither id nor text means that the application has no such prompt. A prompt with only one of
    // the two is a mistake in the description, and the assertions below end the test on it.
    if (prompt.id.empty() && prompt.text.empty()) continue;
    SCOPED_TRACE(entry.first);
    ASSERT_FALSE(prompt.id.empty());
    ASSERT_FALSE(prompt.text.empty());
    // The same path that vox_app_plan writes into its RENDER line for this prompt.
    const std::string path = config->userAudioFolder + "/" + prompt.id + ".wav";
    if (hasPlaceholder(prompt.text, description())) {
      EXPECT_FALSE(fs::exists(path)) << "a recording would be played without the slot's words";
    } else {
      expectPlayableWav(path);
    }
  }
}

TEST_P(SpeechApplication, EarconsAndStatusPromptsArePlayable) {
  expectPlayableWav(config->audioFolder + "/earcons/earcon_start.wav");
  expectPlayableWav(config->audioFolder + "/earcons/earcon_stop.wav");
  // This name has no language in it, while the two below end in the language, such as
  // "no_tts_voice_English_USA.wav". The plan tool builds the names by the same rule.
  expectPlayableWav(config->statusPromptsFolder + "/use_tts_false.wav");
  expectPlayableWav(config->statusPromptsFolder + "/no_tts_voice_" + description().language + ".wav");
  expectPlayableWav(config->statusPromptsFolder + "/wrong_tts_voice_" + description().language + ".wav");
}

TEST_P(SpeechApplication, IntentModelKnowsEveryIntentAndClassifiesExamples) {
  const Application &app = GetParam();
  // Sets, because the order in the model does not matter. Equality fails in both directions: on an
  // intent that the model lacks and on one that it still holds after its removal from the
  // application.
  std::set<std::string> expected(app.intents.begin(), app.intents.end());
  expected.insert(app.builtIns.begin(), app.builtIns.end());
  EXPECT_EQ(modelIntents(config->intentModelPath), expected);
  EXPECT_FALSE(fs::exists(config->intentModelPath + "/training_data.dat"));

  const IntentClassifier classifier(config->intentModelPath);
  for (const auto &sentence : app.sentences) {
    EXPECT_EQ(classifier.classify(sentence.first), sentence.second) << sentence.first;
  }
}

// Filler words, or a phrase of them (the home application's wake-up
// phrase), each word of lower-case letters, one space between words.
TEST_P(SpeechApplication, IgnoreValuesAreFillerWords) {
  const auto values = lines(readFile(config->ignoreValuesFile));
  ASSERT_FALSE(values.empty());
  // The whole line has to match. "hello assistant" passes, while "Please", two spaces in a row, a
  // space at the end and an empty line all fail.
  const std::regex phrase("[a-z']+( [a-z']+)*");
  for (const auto &value : values) EXPECT_TRUE(std::regex_match(value, phrase)) << '"' << value << '"';
}

// Six tests for two applications make twelve. The label becomes the end of the test name, as in
// "Samples/SpeechApplication.IgnoreValuesAreFillerWords/home", so it must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Samples, SpeechApplication,
    ::testing::Values(
        Application{"home",
                    VOX_SAMPLE_RESOURCES,
                    "hello assistant",
                    {"set_timer", "switch_light", "call_contact", "ask_time"},
                    {"helpintent", "cancelintent", "repeatintent", "correctionintent"},
                    {{"set a timer for 12.000000 minutes", "set_timer"},
                     {"start the timer", "set_timer"},
                     {"switch on the light in the bathroom", "switch_light"},
                     {"turn the bedroom light off", "switch_light"},
                     {"call __SLOT_contact__", "call_contact"},
                     {"what is the time please", "ask_time"},
                     {"help", "helpintent"},
                     {"cancel", "cancelintent"},
                     {"say that again", "repeatintent"},
                     {"no that is wrong", "correctionintent"}}},
        Application{"coffee",
                    VOX_SECOND_APP,
                    "hello coffee",
                    {"make_coffee"},
                    {"helpintent", "cancelintent"},
                    {{"make a large coffee", "make_coffee"}, {"never mind", "cancelintent"}}}),
    [](const ::testing::TestParamInfo<Application> &info) { return std::string(info.param.label); });

// The loader picks a class for each slot by its kind, and the casts below check which one it
// chose.
TEST(HomeApplication, SlotsHaveTheirKinds) {
  const AppConfig config(VOX_SAMPLE_RESOURCES);
  DialogLoader loader;
  ASSERT_TRUE(loader.load(config.dialogFile));
  std::map<std::string, std::shared_ptr<dmSlot>> slots;
  for (const auto &slot : loader.description.slots) slots[slot->type] = slot;
  // Has to come before the lookups below, because operator[] adds a null entry for a missing type.
  // The cast of such an entry gives null as well, so a slot under another name fails its own
  // assertion.
  ASSERT_EQ(slots.size(), 4u);

  const auto *duration = dynamic_cast<dmIntNumberSlot *>(slots["duration"].get());
  ASSERT_NE(duration, nullptr);
  EXPECT_EQ(duration->unit, "minutes");

  const auto *room = dynamic_cast<dmCustomSlot *>(slots["room"].get());
  ASSERT_NE(room, nullptr);
  // The size is asserted before an element is taken by its index, as operator[] on a vector does
  // not check it.
  ASSERT_EQ(room->elements.size(), 4u);
  EXPECT_EQ(room->elements[1].forms.at(0).canonical, "living room");
  EXPECT_EQ(room->elements[1].forms.at(0).synonyms, std::vector<std::string>{"lounge"});

  const auto *state = dynamic_cast<dmCustomSlot *>(slots["state"].get());
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->elements.size(), 2u);

  // Contacts come over MQTT at run time: no elements in the file.
  const auto *contact = dynamic_cast<dmCustomSlot *>(slots["contact"].get());
  ASSERT_NE(contact, nullptr);
  EXPECT_TRUE(contact->elements.empty());
}

// vox_app_plan on a small hand-made folder.
class AppPlan : public ::testing::Test {
 protected:
  // The process id keeps test programs that run at the same time apart. Tests within one process
  // use the same name in turn, which works because TearDown removes the folder.
  void SetUp() override {
    folder = fs::temp_directory_path() / ("vox_app_plan_" + std::to_string(::getpid()));
    fs::create_directories(folder / "English_USA/dialog");
    // With useNLU off the tool asks for neither a corpus nor a model. The temporary stream is
    // closed at the end of the statement, so the file is complete before the tool starts.
    std::ofstream(folder / "config.json") << R"({"configuration": {"language": "English_USA", "useNLU": false}})";
  }
  void TearDown() override { fs::remove_all(folder); }

  // The argument is the JSON array of intents. The global prompts cover the cases the collector
  // tells apart: three with id and text, one with both empty, and one with the id "null" and no
  // text. The last two must not reach the plan.
  void writeDialog(const std::string &intents) {
    std::ofstream(folder / "English_USA/dialog/main.dat")
        << R"({"dialog": {"version": "1", "language": "English_USA", "invocationName": "box",
          "globalNoSpeechPrompt": "Nothing heard.", "globalNoSpeechPrompt_id": "quiet",
          "globalNoMatchPrompt": "Not understood.", "globalNoMatchPrompt_id": "unclear",
          "globalErrorPrompt": "", "globalErrorPrompt_id": "",
          "globalDisambigPrompt": "", "globalDisambigPrompt_id": "null",
          "globalHelpPrompt": "Say a colour.", "globalHelpPrompt_id": "help", "intents": )"
        << intents << "}}";
  }

  // Runs the tool; returns its exit status and fills its messages.
  int run(std::string &messages) {
    const std::string plan = (folder / "plan").string();
    const std::string errors = (folder / "errors").string();
    const std::string command = std::string(VOX_APP_PLAN) + " " + folder.string() + " " + plan + " 2>" + errors;
    const int status = std::system(command.c_str());
    messages = readFile(errors);
    // Empty when the tool refuses the application, because it makes the whole plan before it opens
    // the output file.
    planText = readFile(plan);
    // std::system returns a wait status, not the exit code, so the code has to be unpacked. -1
    // stands for a tool that did not exit by itself, for example one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path folder;
  std::string planText;
};

TEST_F(AppPlan, ListsRecordingsExceptThoseWithPlaceholders) {
  // The confirmation holds "_colour_", the placeholder of the slot type below, and so gets no
  // recording. The help prompt repeats the id and text of the global one, which is allowed and
  // adds no second line.
  writeDialog(R"([{"name": "paint", "prompts": {"confirmation": "Painting it _colour_.",
      "confirmation_id": "painting", "help": "Say a colour.", "help_id": "help"},
      "slots": [{"name": "colour", "type": "colour", "prompts": {"elicitation": "Which colour?",
      "elicitation_id": "which"}}]}])");
  std::string messages;
  ASSERT_EQ(run(messages), 0) << messages;
  const std::string user = (folder / "English_USA/audio/user").string();
  const auto planned = lines(planText);
  // A set, so that the checks do not depend on the order of the plan's lines.
  const std::set<std::string> set(planned.begin(), planned.end());
  EXPECT_TRUE(set.count("RENDER\t" + user + "/quiet.wav\tNothing heard."));
  EXPECT_TRUE(set.count("RENDER\t" + user + "/which.wav\tWhich colour?"));
  EXPECT_TRUE(set.count("RENDER\t" + user + "/help.wav\tSay a colour."));
  EXPECT_TRUE(set.count("TONE\t" + (folder / "English_USA/audio/earcons/earcon_start.wav").string() + "\tstart"));
  EXPECT_EQ(planText.find("painting"), std::string::npos);
  EXPECT_EQ(planText.find("null"), std::string::npos);
  EXPECT_EQ(planText.find("TRAIN"), std::string::npos) << "no corpus, no training";
  // help appears once although two prompts share it with the same text.
  EXPECT_EQ(planText.find("help.wav"), planText.rfind("help.wav"));
}

TEST_F(AppPlan, RefusesOneRecordingForTwoTexts) {
  // "quiet" already belongs to "Nothing heard.", because the global prompts are collected before
  // the intents. "Done." under the same id would need a second recording in the same file, so the
  // tool stops with exit code 1.
  writeDialog(R"([{"name": "paint", "prompts": {"confirmation": "Done.", "confirmation_id": "quiet",
      "help": "Say a colour.", "help_id": "help"}}])");
  std::string messages;
  EXPECT_EQ(run(messages), 1);
  EXPECT_NE(messages.find("\"quiet\" is already used"), std::string::npos) << messages;
}

TEST_F(AppPlan, RefusesFileNamesOutsideTheAudioFolder) {
  writeDialog("[]");
  // SetUp creates only the dialog folder, and a stream does not create missing folders.
  fs::create_directories(folder / "English_USA/audio/user");
  // The line itself is well formed, a name, a tab and a text, so it gets past the list reader; the
  // ".." part of the name is what the plan rejects.
  std::ofstream(folder / "English_USA/audio/user/audio_files.txt") << "../escape\tHello.\n";
  std::string messages;
  EXPECT_EQ(run(messages), 1);
  EXPECT_NE(messages.find("unusable file name \"../escape\""), std::string::npos) << messages;
}

TEST_F(AppPlan, RefusesAnApplicationThatNeedsAModelWithoutCorpus) {
  // Replaces the file from SetUp and leaves useNLU out, so the test also shows that the setting is
  // on by default. The folder has neither "corpus.md" nor "classifier.model"; either of them would
  // be enough for the tool to go on.
  std::ofstream(folder / "config.json") << R"({"configuration": {"language": "English_USA"}})";
  writeDialog("[]");
  std::string messages;
  EXPECT_EQ(run(messages), 1);
  EXPECT_NE(messages.find("useNLU is on"), std::string::npos) << messages;
}

}  // namespace
}  // namespace dm
}  // namespace tev
