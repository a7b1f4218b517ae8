/*
 * Checks how a resources folder's "config.json" becomes a filled configuration record, what text
 * each refused value gives, and how caller overrides, the version check and folder creation act on
 * that record afterwards. Most cases are driven by tables: a row pairs a JSON Pointer with a
 * member pointer, a small JSON text is written into a temporary folder and loaded, and the field
 * is compared with the row. The storage tests also depend on the process-wide HOME variable, so
 * those that change it hold a guard that puts it back. Overrides have to be applied before the
 * storage folders are initialised, because the temp folder can be derived from the storage folder.
 * The last tests call the readers directly on a parsed document, without a record.
 */
#include "core/cfg.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/exceptions.h"
#include "core/test_support.h"

namespace tev {
namespace dm {
namespace {

using testing_support::LogCapture;
using testing_support::TempDir;

// GoogleTest builds a new fixture object for each TEST_F, so no test sees a "config.json" left by
// another one.
class AppConfigTest : public ::testing::Test {
 protected:
  // Each call replaces the previous "config.json". The record is returned by value, so one loaded
  // earlier, such as the `defaults` of the table tests, keeps its values while later calls write
  // other texts.
  AppConfig loadWith(const std::string &json) {
    dir.write("config.json", json);
    return AppConfig(dir.path());
  }
  // {"configuration": {"<key>": <value>}}
  static std::string one(const std::string &pointer, const std::string &value) {
    // The prefix is cut off by length and not compared, so the pointer has to start with
    // "/configuration/" and name a key directly below it. The value goes in as raw JSON, so a
    // string must bring its own quotes: "/configuration/testDuration" with 600 gives
    // {"configuration": {"testDuration": 600}}.
    const std::string key = pointer.substr(std::string("/configuration/").size());
    return "{\"configuration\": {\"" + key + "\": " + value + "}}";
  }
  // The text of the InvalidConfigRejection that loading gives, or "".
  std::string refusal(const std::string &json) {
    // Only the exception matters here, so the loaded record is dropped. A load that succeeds gives
    // "", which never equals an expected message, so a missing refusal fails the comparison.
    return testing_support::thrownText<InvalidConfigRejection>([&] { loadWith(json); });
  }
  // The tests compare this text in full, so a change to the wording in the readers has to be
  // repeated here and in the endings passed in.
  static std::string msg(const std::string &pointer, const std::string &ending) {
    return "Configuration parameter '" + pointer + "' " + ending;
  }
  TempDir dir;
};

// ---- unsigned values --------------------------------------------------

struct UnsignedRow {
  const char *pointer;
  // A member pointer lets a single loop read a different field for each row, as in
  // `defaults.*r.field`.
  uint32_t AppConfig::*field;
  uint32_t defaultValue;
  uint32_t minimum;
  uint32_t maximum;
};

// The columns run default, minimum, maximum, while readUnsignedParameter takes the maximum before
// the minimum; swapping them here would go unnoticed by the compiler. One confidence key has two
// rows because it fills two fields.
const UnsignedRow kUnsigned[] = {
    {"/configuration/maxInactivityAfterSpeechEvent", &AppConfig::maxInactivityAfterSpeechEvent, 0,
     0, 2147483647u},
    {"/configuration/maxTimeUntilFirstSpeechResult", &AppConfig::maxTimeUntilFirstSpeechResult, 10,
     0, 60},
    {"/configuration/minSemanticResultConfidence", &AppConfig::minSemanticResultConfidence, 4000, 0,
     10000},
    {"/configuration/minSemanticResultConfidence", &AppConfig::minSemanticResultConfidence2, 4000,
     0, 10000},
    {"/configuration/contextInterval", &AppConfig::contextInterval, 60, 0, 2147483647u},
    // 200 frames of this size must still fit in a 32-bit buffer size.
    {"/configuration/frameSamplesPerChannel", &AppConfig::frameSamplesPerChannel, 256, 0,
     21474836u},
    {"/configuration/testDuration", &AppConfig::testDuration, 10, 1, 600},
    {"/configuration/inputAmplification", &AppConfig::inputAmplification, 1, 1, 100},
    {"/configuration/zmqAudioOutputFrameSize", &AppConfig::zmqAudioOutputFrameSize, 384, 0,
     2147483647u},
    {"/configuration/zmqSleepDuration", &AppConfig::zmqSleepDuration, 5, 0, 2147483647u},
    {"/configuration/gateConfidences", &AppConfig::gateConfidences, 5000, 0, 10000},
    {"/configuration/sem3Probability", &AppConfig::sem3Probability, 1500, 0, 10000},
};

TEST_F(AppConfigTest, UnsignedDefaultsAndBounds) {
  // There is no "configuration" object at all in this text, so each lookup misses and the fields
  // show their defaults.
  const AppConfig defaults = loadWith("{}");
  for (const UnsignedRow &r : kUnsigned) {
    SCOPED_TRACE(r.pointer);
    EXPECT_EQ(defaults.*r.field, r.defaultValue);
    // Both bounds are inclusive: the maximum and the minimum themselves must load.
    EXPECT_EQ(loadWith(one(r.pointer, std::to_string(r.maximum))).*r.field, r.maximum);
    EXPECT_EQ(loadWith(one(r.pointer, std::to_string(r.minimum))).*r.field, r.minimum);
    // Widening to 64 bits keeps the addition from wrapping, whatever maximum a row holds. The
    // largest one in the table gives 2147483648, which still fits in 32 unsigned bits and is
    // therefore refused as too large, not as a wrong type.
    EXPECT_EQ(refusal(one(r.pointer, std::to_string(uint64_t(r.maximum) + 1))),
              msg(r.pointer, "has value greater than the maximum"));
    // With a minimum of 0 the subtraction would wrap to 4294967295 and test the upper bound
    // instead; negative input is covered by "-1" below.
    if (r.minimum > 0) {
      EXPECT_EQ(refusal(one(r.pointer, std::to_string(r.minimum - 1))),
                msg(r.pointer, "has value lower than the minimum"));
    }
    // 4294967296 is 2^32, the first integer that no longer fits the field, and it is reported as a
    // wrong type, not as above the maximum. A null counts as a present value of the wrong type, so
    // it does not fall back to the default.
    for (const char *wrong : {"-1", "2.5", "\"10\"", "true", "4294967296", "null", "[]"}) {
      EXPECT_EQ(refusal(one(r.pointer, wrong)), msg(r.pointer, "must be non-negative integer"))
          << wrong;
    }
  }
}

// Repeats one row's limits as literals, so a wrong edit of the table alone cannot hide a changed
// range: 600 loads, while 601 and 0 are refused.
TEST_F(AppConfigTest, TestDurationEdges) {
  const std::string p = "/configuration/testDuration";
  EXPECT_EQ(loadWith(one(p, "600")).testDuration, 600u);
  EXPECT_EQ(refusal(one(p, "601")), msg(p, "has value greater than the maximum"));
  EXPECT_EQ(refusal(one(p, "0")), msg(p, "has value lower than the minimum"));
}

// ---- Boolean values ---------------------------------------------------

struct BoolRow {
  const char *pointer;
  bool AppConfig::*field;
  bool defaultValue;
};

// Three switches are on by default: usingOutput, useNLU and useEarcons. A default-constructed
// record has them off, so these defaults come from loading.
const BoolRow kBool[] = {
    {"/configuration/promptsInsteadOfErrors", &AppConfig::promptsInsteadOfErrors, false},
    {"/configuration/forwardingMicrophone", &AppConfig::forwardingMicrophone, false},
    {"/configuration/usingOutput", &AppConfig::usingOutput, true},
    {"/configuration/discardMultipleSlotOccurences", &AppConfig::discardMultipleSlotOccurences,
     false},
    {"/configuration/inTestMode", &AppConfig::inTestMode, false},
    {"/configuration/startToPowerSavingMode", &AppConfig::startToPowerSavingMode, false},
    {"/configuration/opmAutostart", &AppConfig::opmAutostart, false},
    {"/configuration/useSEM3", &AppConfig::useSEM3, false},
    {"/configuration/useNLU", &AppConfig::useNLU, true},
    {"/configuration/pauseTimerOnBeginOfSpeech", &AppConfig::pauseTimerOnBeginOfSpeech, false},
    {"/configuration/useTts", &AppConfig::useTts, false},
    {"/configuration/muteOnTts", &AppConfig::muteOnTts, false},
    {"/configuration/useEarcons", &AppConfig::useEarcons, true},
    {"/configuration/presentSlotsForUnknownIntents", &AppConfig::presentSlotsForUnknownIntents,
     false},
};

TEST_F(AppConfigTest, BooleanDefaultsAndTypes) {
  const AppConfig defaults = loadWith("{}");
  for (const BoolRow &r : kBool) {
    SCOPED_TRACE(r.pointer);
    EXPECT_EQ(defaults.*r.field, r.defaultValue);
    // The configured value has to differ from the default; otherwise a key that is never read
    // would pass unnoticed.
    const std::string flipped = r.defaultValue ? "false" : "true";
    EXPECT_EQ(loadWith(one(r.pointer, flipped)).*r.field, !r.defaultValue);
    // Numbers and quoted words are not converted: 1 is refused just like "true" in quotes.
    for (const char *wrong : {"\"true\"", "1", "0", "null"}) {
      EXPECT_EQ(refusal(one(r.pointer, wrong)), msg(r.pointer, "must be Boolean")) << wrong;
    }
  }
}

// ---- string values ----------------------------------------------------

struct StringRow {
  // Both suffixes are appended to the resources folder, whose path is only known at run time.
  const char *pointer;
  std::string AppConfig::*field;
  const char *defaultSuffix;  // the field for "{}" is resources folder + this
  const char *value;          // a configured value ...
  const char *valueSuffix;    // ... and the field it gives
};

// The paths hang on different bases. "language" is a folder name and gets its "/" from the loader;
// the other values bring their own. Audio, ASR, NLU and dialog paths lie below the language
// folder, user audio lies below the audio folder, and the rest lie directly below the resources
// folder. So "/u" for user_audio gives "/German_Germany/audio/u", while "/sp" for the status
// prompts gives just "/sp".
const StringRow kStrings[] = {
    {"/configuration/language", &AppConfig::speechApplicationFolder, "/German_Germany",
     "English_USA", "/English_USA"},
    {"/configuration/audio_path", &AppConfig::audioFolder, "/German_Germany/audio", "/a",
     "/German_Germany/a"},
    {"/configuration/user_audio", &AppConfig::userAudioFolder, "/German_Germany/audio/user", "/u",
     "/German_Germany/audio/u"},
    {"/configuration/status_prompts_path", &AppConfig::statusPromptsFolder, "/status_prompts",
     "/sp", "/sp"},
    {"/configuration/asr_config", &AppConfig::asrConfigFile, "/German_Germany/config/asr.dat",
     "/x.dat", "/German_Germany/x.dat"},
    {"/configuration/nlu_model_path", &AppConfig::intentModelPath, "/German_Germany/nlu/model_c",
     "/m", "/German_Germany/m"},
    {"/configuration/dialog", &AppConfig::dialogFile, "/German_Germany/dialog/main.dat", "/d.dat",
     "/German_Germany/d.dat"},
    {"/configuration/communication", &AppConfig::communicationFile, "/config_mqtt.json", "/c.json",
     "/c.json"},
    {"/configuration/beamforming_config", &AppConfig::beamformingConfigFile,
     "/config_beamforming.json", "/b.json", "/b.json"},
    {"/configuration/tts_config", &AppConfig::ttsConfigFile, "/config_tts.json", "/t.json",
     "/t.json"},
    {"/configuration/tts_languages", &AppConfig::ttsLanguagesPath, "/tts_languages", "/tl", "/tl"},
    {"/configuration/ignoreValuesFile", &AppConfig::ignoreValuesFile, "/ignore_values.txt",
     "/i.txt", "/i.txt"},
};

TEST_F(AppConfigTest, PathDefaultsValuesAndRefusals) {
  const AppConfig defaults = loadWith("{}");
  const std::string res = dir.path();
  for (const StringRow &r : kStrings) {
    SCOPED_TRACE(r.pointer);
    EXPECT_EQ(defaults.*r.field, res + r.defaultSuffix);
    EXPECT_EQ(loadWith(one(r.pointer, std::string("\"") + r.value + "\"")).*r.field,
              res + r.valueSuffix);
    // An empty value is refused instead of being replaced by the default; only an absent key gives
    // the default.
    EXPECT_EQ(refusal(one(r.pointer, "\"\"")), msg(r.pointer, "cannot be empty string"));
    EXPECT_EQ(refusal(one(r.pointer, "5")), msg(r.pointer, "must be a string"));
  }
}

struct PlainStringRow {
  const char *pointer;
  std::string AppConfig::*field;
  const char *defaultValue;
  bool emptyAllowed;
};

// These values are stored as given, with no folder put in front. The two folders may be empty
// because initStorage treats empty as "not configured" and fills them in.
const PlainStringRow kPlainStrings[] = {
    {"/configuration/storageFolder", &AppConfig::storageFolder, "", true},
    {"/configuration/tempFolder", &AppConfig::tempFolder, "", true},
    {"/configuration/inputDevice", &AppConfig::inputDevice, "-", false},
    {"/configuration/outputDevice", &AppConfig::outputDevice, "-", false},
    {"/configuration/zmqAudioInputAddress", &AppConfig::zmqAudioInputAddress,
     "tcp://127.0.0.1:5001", false},
    {"/configuration/zmqAudioOutputAddress", &AppConfig::zmqAudioOutputAddress,
     "tcp://127.0.0.1:5002", false},
};

TEST_F(AppConfigTest, PlainStringDefaultsAndRefusals) {
  const AppConfig defaults = loadWith("{}");
  for (const PlainStringRow &r : kPlainStrings) {
    SCOPED_TRACE(r.pointer);
    EXPECT_EQ(defaults.*r.field, r.defaultValue);
    EXPECT_EQ(loadWith(one(r.pointer, "\"hw:1\"")).*r.field, "hw:1");
    if (r.emptyAllowed) {
      EXPECT_EQ(loadWith(one(r.pointer, "\"\"")).*r.field, "");
    } else {
      EXPECT_EQ(refusal(one(r.pointer, "\"\"")), msg(r.pointer, "cannot be empty string"));
    }
    EXPECT_EQ(refusal(one(r.pointer, "false")), msg(r.pointer, "must be a string"));
  }
}

// Covers fields that are computed or set to constants, not copied from a key. The request flags
// match the "wuw" activation mode, which is the default.
TEST_F(AppConfigTest, EmptyObjectGivesDerivedDefaults) {
  const AppConfig c = loadWith("{}");
  EXPECT_EQ(c.resourcesFolder, dir.path());
  EXPECT_EQ(c.activationMode, 0);
  EXPECT_TRUE(c.openRequested);
  EXPECT_FALSE(c.gateless);
  EXPECT_FALSE(c.closeRequested);
  EXPECT_FALSE(c.restartRequested);
  EXPECT_EQ(c.asrFrameSamples, 256u);
  // 256 samples times 200 buffer frames.
  EXPECT_EQ(c.audioBufferSize, 51200u);
  EXPECT_EQ(c.ignoreSlotName, "SYSTEM_IGNORE");
  EXPECT_EQ(c.ignoreSlotId, 0x49474E5200000000ull);
  // Stays empty until initStorage knows the storage folder.
  EXPECT_EQ(c.dynamicSlotsMetadataFile, "");
  EXPECT_EQ(c.dialogManagerVersion, "");
  EXPECT_EQ(c.supportedSpeechApplicationVersion, "");
  EXPECT_EQ(c.messageProtocolVersion, "");
}

// The buffer size is the frame size times 200: 160 gives 32000. The largest allowed frame gives
// 4294967200, just under the 32-bit limit of 4294967295; one sample more would need 4294967400 and
// wrap.
TEST_F(AppConfigTest, FrameSizeDrivesBufferSizes) {
  const AppConfig c = loadWith(one("/configuration/frameSamplesPerChannel", "160"));
  EXPECT_EQ(c.asrFrameSamples, 160u);
  EXPECT_EQ(c.audioBufferSize, 32000u);
  const AppConfig largest = loadWith(one("/configuration/frameSamplesPerChannel", "21474836"));
  EXPECT_EQ(largest.audioBufferSize, 4294967200u);
}

// Without a load the record has only its in-class initial values, so useNLU is false here although
// loading "{}" makes it true.
TEST(AppConfigDefault, EmptyRecord) {
  AppConfig c;
  EXPECT_EQ(c.resourcesFolder, "");
  EXPECT_EQ(c.frameSamplesPerChannel, 0u);
  EXPECT_FALSE(c.useNLU);
  EXPECT_EQ(c.ignoreSlotName, "");
}

// ---- activation mode --------------------------------------------------

TEST_F(AppConfigTest, ActivationModeTable) {
  // Expected result per mode text. Autostart opens the gate request only for "opm": the "PTT" row
  // has it switched on and still expects no open request, while "wuw" requests opening without it.
  struct Row {
    const char *value;
    bool autostart;
    int mode;
    bool gateless, open;
  };
  const Row rows[] = {
      {"wuw", false, 0, false, true}, {"WUW", false, 0, false, true},
      {"ptt", false, 1, true, false}, {"PTT", true, 1, true, false},
      {"pwt", false, 2, true, false}, {"PWT", false, 2, true, false},
      {"opm", false, 3, true, false}, {"OPM", true, 3, true, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value);
    const AppConfig c = loadWith(std::string("{\"configuration\": {\"activationMode\": \"") +
                                 r.value + "\", \"opmAutostart\": " +
                                 (r.autostart ? "true" : "false") + "}}");
    EXPECT_EQ(c.activationMode, r.mode);
    EXPECT_EQ(c.gateless, r.gateless);
    EXPECT_EQ(c.openRequested, r.open);
    EXPECT_FALSE(c.closeRequested);
    EXPECT_FALSE(c.restartRequested);
  }
  const std::string p = "/configuration/activationMode";
  // Only the fully lower-case and fully upper-case spellings are accepted, and blanks are not
  // trimmed. An unknown word gets a message of its own; an empty or non-string value is stopped
  // earlier by the string reader, with the usual parameter message.
  for (const char *bad : {"\"Wuw\"", "\"xyz\"", "\" wuw\""}) {
    EXPECT_EQ(refusal(one(p, bad)), "Invalid configuration value for 'activationMode'") << bad;
  }
  EXPECT_EQ(refusal(one(p, "\"\"")), msg(p, "cannot be empty string"));
  EXPECT_EQ(refusal(one(p, "0")), msg(p, "must be a string"));
}

// ---- the file ---------------------------------------------------------

TEST_F(AppConfigTest, MissingFileIsLoggedAndRefused) {
  // Has to exist before the load, since the message is logged during construction.
  LogCapture log;
  try {
    AppConfig c(dir.path() + "/nowhere");
    FAIL() << "no exception";
  } catch (const InvalidConfigRejection &e) {
    EXPECT_STREQ(e.what(), "Configuration invalid");
  }
  EXPECT_TRUE(log.contains("Unable to open configuration file " + dir.path() +
                           "/nowhere/config.json"));
}

TEST_F(AppConfigTest, FileLevelRefusals) {
  // An empty file is told apart from malformed JSON and gives the same text as a missing file. The
  // malformed cases show strict parsing: nothing may follow the root value, and comments are not
  // accepted.
  const std::pair<const char *, const char *> cases[] = {
      {"", "Configuration invalid"},
      {"{} x", "Configuration has invalid JSON format"},
      {"{}{}", "Configuration has invalid JSON format"},
      {"{\"configuration\": {}", "Configuration has invalid JSON format"},
      {"// comment\n{}", "Configuration has invalid JSON format"},
  };
  for (const auto &c : cases) EXPECT_EQ(refusal(c.first), c.second) << c.first;
}

TEST_F(AppConfigTest, FirstRefusedValueInTableOrderWins) {
  const std::string json =
      "{\"configuration\": {\"testDuration\": 0, \"inputDevice\": \"\", \"language\": 3}}";
  // The language is last in the JSON text but is still the value reported, so the order in which
  // the loader reads the keys decides, not their order in the file.
  EXPECT_EQ(refusal(json), msg("/configuration/language", "must be a string"));
}

TEST_F(AppConfigTest, BackslashesInTheFolderBecomeSlashes) {
  dir.write("config.json", "{}");
  std::string withBackslashes = dir.path();
  for (char &ch : withBackslashes)
    if (ch == '/') ch = '\\';
  // The file system needs "/", so only the stored texts can be compared:
  // the refusal names the converted path.
  LogCapture log;
  EXPECT_THROW(AppConfig c(withBackslashes + "\\missing"), InvalidConfigRejection);
  EXPECT_TRUE(log.contains("Unable to open configuration file " + dir.path() +
                           "/missing/config.json"));
  // On a POSIX system a backslash is an ordinary file name character, so this load succeeds only
  // if the path is converted before the file is opened. The "/." then names the same folder and
  // stays in the stored paths, because they are not normalised.
  const AppConfig ok(dir.path() + "\\.");
  EXPECT_EQ(ok.resourcesFolder, dir.path() + "/.");
  EXPECT_EQ(ok.speechApplicationFolder, dir.path() + "/./German_Germany");
  EXPECT_EQ(ok.userAudioFolder, dir.path() + "/./German_Germany/audio/user");
}

// ---- user overrides ---------------------------------------------------

TEST_F(AppConfigTest, UserOverridesApplyOnlyWhenSet) {
  const AppConfig base = loadWith("{}");
  struct Row {
    const char *name;
    UserConfig user;
  };
  // Each override differs from the loaded default, so an ignored one shows up. The "none" row
  // checks that an empty set changes nothing.
  const Row rows[] = {
      {"storage", UserConfig().setStorageFolder("/tmp/s")},
      {"amplification", UserConfig().setInputAmplification(7)},
      {"tts", UserConfig().setUseTts(true)},
      {"slots", UserConfig().setPresentSlotsForUnknownIntents(true)},
      {"none", UserConfig()},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh copy for each row keeps one row's override from leaking into the next.
    AppConfig c = base;
    c.applyUserConfig(r.user);
    EXPECT_EQ(c.storageFolder, r.user.hasStorageFolder ? "/tmp/s" : base.storageFolder);
    EXPECT_EQ(c.inputAmplification, r.user.hasInputAmplification ? 7u : base.inputAmplification);
    EXPECT_EQ(c.useTts, r.user.hasUseTts ? true : base.useTts);
    EXPECT_EQ(c.presentSlotsForUnknownIntents,
              r.user.hasPresentSlotsForUnknownIntents ? true : base.presentSlotsForUnknownIntents);
    EXPECT_EQ(c.audioFolder, base.audioFolder);
    EXPECT_EQ(c.testDuration, base.testDuration);
  }
  // The setters return a reference to the temporary, so the result is copied into a variable here;
  // binding a reference to it would dangle after this statement.
  const UserConfig chained = UserConfig().setUseTts(false).setInputAmplification(3);
  EXPECT_TRUE(chained.hasUseTts);
  EXPECT_TRUE(chained.hasInputAmplification);
  EXPECT_FALSE(chained.hasStorageFolder);
  // An explicit false must beat a configured true, which shows that the "has" flag decides and not
  // the value itself.
  AppConfig c = loadWith(one("/configuration/useTts", "true"));
  c.applyUserConfig(chained);
  EXPECT_FALSE(c.useTts);
  EXPECT_EQ(c.inputAmplification, 3u);
}

// ---- speech application version ---------------------------------------

TEST_F(AppConfigTest, VersionCheckTable) {
  AppConfig c = loadWith("{}");
  // Loading leaves the supported version empty, so the test has to supply one.
  c.supportedSpeechApplicationVersion = "3.0.0";
  // Only the text before the first "." counts, and it is compared whole: "3.2.1" gives "3" and
  // matches, "30.0" gives "30" and does not. A version without any "." is refused even when it is
  // "3". Wrong types, a root that is not an object and broken JSON give false, not an exception.
  const std::pair<const char *, bool> cases[] = {
      {"{\"version\": \"3.0.0\"}", true},  {"{\"version\": \"3.2.1\"}", true},
      {"{\"version\": \"3.9\"}", true},    {"{\"version\": \"3.x.y\"}", true},
      {"{\"version\": \"2.0.0\"}", false}, {"{\"version\": \"4.0.0\"}", false},
      {"{\"version\": \"30.0\"}", false},  {"{\"version\": \"3\"}", false},
      {"{\"version\": 3}", false},         {"{\"version\": \"\"}", false},
      {"{}", false},                       {"[\"3.0.0\"]", false},
      {"{\"version\": \"3.0\"} x", false}, {"", false},
  };
  for (const auto &cs : cases) {
    // The file is read again on each check, so one record can serve the whole table.
    dir.write("metadata.json", cs.first);
    EXPECT_EQ(c.isSpeechApplicationCompatible(), cs.second) << cs.first;
  }
}

TEST_F(AppConfigTest, MissingMetadataIsIncompatible) {
  AppConfig c = loadWith("{}");
  c.supportedSpeechApplicationVersion = "3.0.0";
  LogCapture log;
  // Unlike a missing "config.json", this gives a logged message and a plain false, with no
  // exception.
  EXPECT_FALSE(c.isSpeechApplicationCompatible());
  EXPECT_TRUE(log.contains("Unable to open configuration file " + dir.path() + "/metadata.json"));
}

// ---- storage ----------------------------------------------------------

class HomeGuard {
 public:
  // Copies the text of HOME, because the pointer from getenv may become invalid once setenv
  // changes the variable. had_ keeps an unset variable apart from an empty one.
  HomeGuard() {
    const char *h = std::getenv("HOME");
    had_ = h != nullptr;
    if (had_) old_ = h;
  }
  // Runs on each way out of the test, including the early return of FAIL, so later tests in the
  // process see the original environment.
  ~HomeGuard() {
    if (had_)
      setenv("HOME", old_.c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Returns 0 when the path does not exist, so a folder that was not created fails the comparison
// with 0700. The mask drops the file type bits that stat reports in the same field.
mode_t modeOf(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST_F(AppConfigTest, StorageDefaultsUnderHome) {
  HomeGuard guard;
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  AppConfig c = loadWith("{}");
  // With no folder configured, three levels are created in turn: ".speech", "storage" and "temp".
  // Each is expected to be private to its owner, including the intermediate one.
  c.initStorage();
  EXPECT_EQ(c.storageFolder, home.path() + "/.speech/storage");
  EXPECT_EQ(c.tempFolder, home.path() + "/.speech/storage/temp");
  EXPECT_EQ(c.dynamicSlotsMetadataFile, home.path() + "/.speech/storage/dynamic_slots_metadata.json");
  EXPECT_EQ(modeOf(home.path() + "/.speech"), 0700u);
  EXPECT_EQ(modeOf(c.storageFolder), 0700u);
  EXPECT_EQ(modeOf(c.tempFolder), 0700u);
}

TEST_F(AppConfigTest, StorageTwiceSaysAlreadyCreated) {
  HomeGuard guard;
  TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  AppConfig c = loadWith("{}");
  c.initStorage();
  AppConfig again = loadWith("{}");
  // Capturing starts after the first initStorage, so only the second run is counted: one "already
  // created" line for each of the three levels. The "Creating folder" line is logged even when the
  // folder exists.
  LogCapture log;
  again.initStorage();
  EXPECT_EQ(log.count("Folder already created"), 3);
  EXPECT_EQ(log.count("Folder successfully created"), 0);
  EXPECT_TRUE(log.contains("Creating folder: (" + home.path() + "/.speech/storage)"));
}

TEST_F(AppConfigTest, NoHomeNoStorageFolder) {
  HomeGuard guard;
  // The default storage folder lies under HOME, so without the variable no default can be formed
  // and initStorage throws.
  unsetenv("HOME");
  AppConfig c = loadWith("{}");
  try {
    c.initStorage();
    FAIL() << "no exception";
  } catch (const DialogSystemException &e) {
    EXPECT_STREQ(e.what(),
                 "No user home environment variable found. The storage path must be set manually.");
  }
}

TEST_F(AppConfigTest, ConfiguredStorageAndTempFolders) {
  HomeGuard guard;
  unsetenv("HOME");  // not needed when the folder is configured
  AppConfig c = loadWith("{\"configuration\": {\"storageFolder\": \"" + dir.path() +
                         "/st\", \"tempFolder\": \"" + dir.path() + "/tp\"}}");
  // A configured temp folder is used as it stands and not placed below the storage folder.
  c.initStorage();
  EXPECT_EQ(c.storageFolder, dir.path() + "/st");
  EXPECT_EQ(c.tempFolder, dir.path() + "/tp");
  EXPECT_EQ(modeOf(dir.path() + "/st"), 0700u);
  EXPECT_EQ(modeOf(dir.path() + "/tp"), 0700u);
}

TEST_F(AppConfigTest, UserStorageFolderOverridesAndBackslashesAreConverted) {
  AppConfig c = loadWith("{}");
  std::string withBackslashes = dir.path() + "/user";
  for (char &ch : withBackslashes)
    if (ch == '/') ch = '\\';
  // The override has to come before initStorage: the temp folder is still empty and is derived
  // from the storage folder, giving "/user/temp". The "/" form is expected once both calls are
  // done.
  c.applyUserConfig(UserConfig().setStorageFolder(withBackslashes));
  c.initStorage();
  EXPECT_EQ(c.storageFolder, dir.path() + "/user");
  EXPECT_EQ(c.tempFolder, dir.path() + "/user/temp");
  EXPECT_EQ(modeOf(c.tempFolder), 0700u);
}

TEST_F(AppConfigTest, StorageThatCannotBeCreatedNamesTheFolder) {
  dir.write("plain", "a file, not a folder");
  // The first path fails because its parent is missing and only the last level is created. The
  // second fails because the name is taken by a regular file, which does not count as an existing
  // folder.
  for (const char *folder : {"/no/such", "/plain"}) {
    SCOPED_TRACE(folder);
    AppConfig c = loadWith(one("/configuration/storageFolder", "\"" + dir.path() + folder + "\""));
    try {
      c.initStorage();
      FAIL() << "no exception";
    } catch (const DialogSystemException &e) {
      EXPECT_EQ(std::string(e.what()), "Could not create folder (" + dir.path() + folder + ")");
    }
  }
}

// ---- readers on their own ---------------------------------------------

TEST(ConfigReaders, ReadConfigurationFileGivesContentOrEmpty) {
  TempDir dir;
  dir.write("a.txt", "abc\n");
  dir.write("empty.txt", "");
  EXPECT_EQ(readConfigurationFile(dir.path() + "/a.txt"), "abc\n");
  EXPECT_EQ(readConfigurationFile(dir.path() + "/empty.txt"), "");
  // Created after the reads that succeed, so the message found belongs to the missing file. The
  // returned text is the same for an empty and a missing file; only the log tells them apart.
  LogCapture log;
  EXPECT_EQ(readConfigurationFile(dir.path() + "/none.txt"), "");
  EXPECT_TRUE(log.contains("Unable to open configuration file " + dir.path() + "/none.txt"));
}

TEST(ConfigReaders, DefaultsAndAllowEmpty) {
  rapidjson::Document d;
  // ASSERT ends the test here if parsing fails, since the readers below need a valid document.
  ASSERT_TRUE(parseConfiguration("{\"a\": {\"s\": \"\", \"b\": true}}", d));
  EXPECT_EQ(readStringParameter(d, "/a/none", "dflt"), "dflt");
  EXPECT_EQ(readStringParameter(d, "/a/s", "dflt", true), "");
  EXPECT_THROW(readStringParameter(d, "/a/s", "dflt"), InvalidConfigRejection);
  EXPECT_FALSE(readBooleanParameter(d, "/a/none"));
  EXPECT_TRUE(readBooleanParameter(d, "/a/none", true));
  EXPECT_TRUE(readBooleanParameter(d, "/a/b"));
  // The bounds are maximum 10 and minimum 20, so 17 breaks both and still comes back unchanged.
  EXPECT_EQ(readUnsignedParameter(d, "/a/none", 17, 10, 20), 17u);  // a default is not checked
}

TEST(ConfigReaders, MaximumIsCheckedBeforeMinimum) {
  rapidjson::Document d;
  ASSERT_TRUE(parseConfiguration("{\"v\": 5}", d));
  try {
    // The arguments after the default are maximum 4 and minimum 6. The value 5 breaks both bounds,
    // so the message shows which check runs first.
    readUnsignedParameter(d, "/v", 0, 4, 6);
    FAIL() << "no exception";
  } catch (const InvalidConfigRejection &e) {
    EXPECT_STREQ(e.what(), "Configuration parameter '/v' has value greater than the maximum");
  }
}

}  // namespace
}  // namespace dm
}  // namespace tev
