/*
 * Checks how the MQTT, text-to-speech and beamforming settings are read from JSON files, and how a
 * plain language name maps to a voice language identifier. Apart from the cases of a missing file,
 * a settings test writes JSON into a temporary folder, constructs the settings object from that
 * path and compares its fields or the text of the exception. The texts are compared whole, so
 * rewording a message in the loaders means changing it here as well.
 */
#include "core/config_files.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/test_support.h"

namespace tev {
namespace dm {
namespace {

using testing_support::LogCapture;
using testing_support::TempDir;

class MqttConfigTest : public ::testing::Test {
 protected:
  // Each call writes to the same file name, so a test can load several documents in turn and each
  // load sees the JSON it was given.
  MqttConfig loadWith(const std::string &json) {
    dir.write("config_mqtt.json", json);
    return MqttConfig(dir.path() + "/config_mqtt.json");
  }
  // The text of the InvalidConfigRejection that loading gives, or "".
  std::string refusal(const std::string &json) {
    return testing_support::thrownText<InvalidConfigRejection>([&] { loadWith(json); });
  }
  TempDir dir;
};

TEST_F(MqttConfigTest, Defaults) {
  const MqttConfig c = loadWith("{}");
  EXPECT_EQ(c.host, "127.0.0.1");
  EXPECT_EQ(c.qos, 2);
  EXPECT_EQ(c.keepAlive, 80u);
  EXPECT_EQ(c.provider, "dialogsystem");
  EXPECT_EQ(c.clientId, "1234567890");
  EXPECT_EQ(c.lastWillPayload, "");
  EXPECT_EQ(c.sendTopic, "/speech/output");
  EXPECT_EQ(c.recvTopic, "/speech/input");
}

TEST_F(MqttConfigTest, ValuesAreRead) {
  // The numbers sit at the accepted limits: 0 is the lowest qos and 2147483647 the highest
  // keepAlive, since ValueRefusals has 2147483648 refused.
  const MqttConfig c = loadWith(
      "{\"mqtt\": {\"host\": \"broker:1883\", \"qos\": 0, \"keepAlive\": 2147483647, "
      "\"provider\": \"p\", \"id\": \"c1\", \"lastWillPayload\": \"bye\"}}");
  EXPECT_EQ(c.host, "broker:1883");
  EXPECT_EQ(c.qos, 0);
  EXPECT_EQ(c.keepAlive, 2147483647u);
  EXPECT_EQ(c.provider, "p");
  EXPECT_EQ(c.clientId, "c1");
  EXPECT_EQ(c.lastWillPayload, "bye");
}

TEST_F(MqttConfigTest, TopicComposition) {
  struct Row {
    const char *json;
    const char *send;
    const char *recv;
  };
  // A composed topic begins with one slash and an empty part adds nothing: main a with send b
  // gives /a/b, and an empty main topic gives /output. A main topic of a lone slash counts as
  // empty, so the result is not //output. A send topic of a lone slash keeps it, giving /speech/,
  // while an empty one gives just /speech.
  const Row rows[] = {
      {"{\"mqtt\": {\"mainTopic\": \"\"}}", "/output", "/input"},
      {"{\"mqtt\": {\"mainTopic\": \"/\"}}", "/output", "/input"},
      {"{\"mqtt\": {\"sendTopic\": \"/\"}}", "/speech/", "/speech/input"},
      {"{\"mqtt\": {\"mainTopic\": \"a\", \"sendTopic\": \"b\", \"recvTopic\": \"c\"}}", "/a/b",
       "/a/c"},
      {"{\"mqtt\": {\"mainTopic\": \"\", \"recvTopic\": \"/\"}}", "/output", "/"},
      {"{\"mqtt\": {\"sendTopic\": \"\"}}", "/speech", "/speech/input"},
  };
  for (const Row &r : rows) {
    const MqttConfig c = loadWith(r.json);
    EXPECT_EQ(c.sendTopic, r.send) << r.json;
    EXPECT_EQ(c.recvTopic, r.recv) << r.json;
  }
}

TEST_F(MqttConfigTest, EmptyTopicsAreRefused) {
  // With both parts empty no topic is left. The recvTopic of 5 has the wrong type, yet the send
  // topic is the one reported, so the send topic must be checked before the receive topic is read.
  EXPECT_EQ(refusal("{\"mqtt\": {\"mainTopic\": \"\", \"sendTopic\": \"\", \"recvTopic\": 5}}"),
            "The MQTT send topic cannot be empty");
  // Here sendTopic keeps its default, so the send topic becomes /output and passes, and the
  // receive topic is the first to fail.
  EXPECT_EQ(refusal("{\"mqtt\": {\"mainTopic\": \"\", \"recvTopic\": \"\"}}"),
            "The MQTT receive topic cannot be empty");
}

TEST_F(MqttConfigTest, ValueRefusals) {
  // A qos of 3 is one above the maximum, and -1 has a text of its own. The last two rows concern
  // the whole file: an empty one is told apart from one whose JSON breaks off.
  const std::pair<const char *, const char *> cases[] = {
      {"{\"mqtt\": {\"qos\": 3}}", "Configuration parameter '/mqtt/qos' has value greater than the maximum"},
      {"{\"mqtt\": {\"qos\": -1}}", "Configuration parameter '/mqtt/qos' must be non-negative integer"},
      {"{\"mqtt\": {\"keepAlive\": 2147483648}}",
       "Configuration parameter '/mqtt/keepAlive' has value greater than the maximum"},
      {"{\"mqtt\": {\"host\": \"\"}}", "Configuration parameter '/mqtt/host' cannot be empty string"},
      {"{\"mqtt\": {\"provider\": 1}}", "Configuration parameter '/mqtt/provider' must be a string"},
      {"{\"mqtt\": {\"id\": \"\"}}", "Configuration parameter '/mqtt/id' cannot be empty string"},
      {"{\"mqtt\": {\"lastWillPayload\": false}}",
       "Configuration parameter '/mqtt/lastWillPayload' must be a string"},
      {"{\"mqtt\": {\"mainTopic\": 1}}", "Configuration parameter '/mqtt/mainTopic' must be a string"},
      {"", "MQTT configuration invalid"},
      {"{", "MQTT configuration has invalid JSON format"},
  };
  for (const auto &c : cases) EXPECT_EQ(refusal(c.first), c.second) << c.first;
}

TEST(MqttConfigFile, MissingFile) {
  // The capture has to exist before the constructor runs, because the path of the missing file is
  // expected in the log and not in the exception text.
  LogCapture log;
  try {
    MqttConfig c("/nonexistent/config_mqtt.json");
    FAIL() << "no exception";
  } catch (const InvalidConfigRejection &e) {
    EXPECT_STREQ(e.what(), "MQTT configuration invalid");
  }
  EXPECT_TRUE(log.contains("Unable to open configuration file /nonexistent/config_mqtt.json"));
}

TEST(TtsConfigFile, DefaultsValuesAndRefusals) {
  TempDir dir;
  const std::string path = dir.path() + "/config_tts.json";
  dir.write("config_tts.json", "{}");
  TtsConfig d(path);
  EXPECT_EQ(d.voice, kDefaultTtsVoice);
  EXPECT_EQ(d.quality, "premium-high");
  EXPECT_EQ(d.language, "");

  dir.write("config_tts.json",
            "{\"ve\": {\"voice\": \"v\", \"quality\": \"q\", \"language\": \"German\"}}");
  TtsConfig c(path);
  EXPECT_EQ(c.voice, "v");
  EXPECT_EQ(c.quality, "q");
  EXPECT_EQ(c.language, "German");

  // Read in the order voice, quality, language: the first refusal wins.
  const std::pair<const char *, const char *> refusals[] = {
      {"{\"ve\": {\"voice\": \"\", \"quality\": \"\"}}",
       "Configuration parameter '/ve/voice' cannot be empty string"},
      {"{\"ve\": {\"quality\": \"\", \"language\": 5}}",
       "Configuration parameter '/ve/quality' cannot be empty string"},
      {"{\"ve\": {\"language\": 5}}", "Configuration parameter '/ve/language' must be a string"},
  };
  // In the first row quality is empty too, but voice is read before it and is the one named.
  for (const auto &r : refusals) {
    dir.write("config_tts.json", r.first);
    EXPECT_EQ(testing_support::thrownText<InvalidConfigRejection>([&] { TtsConfig t(path); }),
              r.second)
        << r.first;
  }
  // An empty language is accepted, unlike an empty voice or quality, and equals the default.
  dir.write("config_tts.json", "{\"ve\": {\"language\": \"\"}}");
  EXPECT_EQ(TtsConfig(path).language, "");

  // This file can be read but its JSON breaks off, which counts as a refused configuration.
  dir.write("config_tts.json", "{\"ve\": ");
  try {
    TtsConfig t(path);
    FAIL() << "no exception";
  } catch (const InvalidConfigRejection &e) {
    EXPECT_STREQ(e.what(), "Error parsing the Vocalizer TTS configuration file");
  }
}

TEST(TtsConfigFile, UnreadableIsAMissingResource) {
  try {
    // For the MQTT settings a missing file gives InvalidConfigRejection; here it has an exception
    // type of its own, so a caller can tell an absent file from wrong contents.
    TtsConfig t("/nonexistent/config_tts.json");
    FAIL() << "no exception";
  } catch (const MissingTtsResourceException &e) {
    EXPECT_STREQ(e.what(), "Invalid Vocalizer TTS configuration file");
  }
}

TEST(BeamformingConfigFile, DefaultsValuesAndRefusals) {
  TempDir dir;
  const std::string path = dir.path() + "/config_beamforming.json";
  dir.write("config_beamforming.json", "{}");
  BeamformingConfig d(path);
  EXPECT_FALSE(d.useBypass);
  EXPECT_EQ(d.sector, 1u);
  // Sector 0 is valid and differs from the default of 1, so this also shows that a given zero is
  // not taken for an absent value.
  dir.write("config_beamforming.json", "{\"beamforming\": {\"useBypass\": true, \"sector\": 0}}");
  BeamformingConfig c(path);
  EXPECT_TRUE(c.useBypass);
  EXPECT_EQ(c.sector, 0u);
  const std::pair<const char *, const char *> cases[] = {
      {"{\"beamforming\": {\"useBypass\": 1}}",
       "Configuration parameter '/beamforming/useBypass' must be Boolean"},
      {"{\"beamforming\": {\"sector\": 2147483648}}",
       "Configuration parameter '/beamforming/sector' has value greater than the maximum"},
      {"", "Invalid beamforming configuration file"},
      {"[", "Error parsing the beamforming configuration file"},
  };
  for (const auto &cs : cases) {
    dir.write("config_beamforming.json", cs.first);
    try {
      BeamformingConfig b(path);
      // ADD_FAILURE records the failure and goes on to the next row, where FAIL would leave the
      // test.
      ADD_FAILURE() << "no exception for " << cs.first;
    } catch (const InvalidConfigRejection &e) {
      EXPECT_STREQ(e.what(), cs.second);
    }
  }
}

TEST(LanguageTable, Lookups) {
  // The lookup is exact. The last three rows miss because of a lower case letter, a trailing space
  // and an empty name, and a miss gives an empty identifier instead of an exception.
  const std::pair<const char *, const char *> cases[] = {
      {"Arabic", "Arabic_Gulf"},
      {"Bulgarian", "Bulgarian_Bulgaria"},
      {"Hong Kong Cantonese", "Cantonese_Hong_Kong"},
      {"Czech", "Czech_Czech_Republic"},
      {"Danish", "Danish_Denmark"},
      {"Dutch", "Dutch_The_Netherlands"},
      {"Australian English", "English_Australia"},
      {"British English", "English_Great_Britain"},
      {"Indian English", "English_India"},
      {"American English", "English_USA"},
      {"Finnish", "Finnish_Finland"},
      {"Canadian French", "French_Canada"},
      {"French", "French_France"},
      {"German", "German_Germany"},
      {"Greek", "Greek_Greece"},
      {"Italian", "Italian_Italy"},
      {"Japanese", "Japanese_Japan"},
      {"Korean", "Korean_Korea_South"},
      {"Chinese Mandarin", "Mandarin_China"},
      {"Norwegian", "Norwegian_(Bokmal)_Norway"},
      {"Polish", "Polish_Poland"},
      {"Brazilian Portuguese", "Portuguese_Brazil"},
      {"Portuguese", "Portuguese_Portugal"},
      {"Russian", "Russian_Russian_Federation"},
      {"Sichuanese", "Sichuanese_China"},
      {"Spanish", "Spanish_Spain"},
      {"Mexican Spanish", "Spanish_Mexico"},
      {"Swedish", "Swedish_Sweden"},
      {"Thai", "Thai_Thailand"},
      {"Turkish", "Turkish_Turkey"},
      {"english", ""},
      {"German ", ""},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(languageIdentifier(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace dm
}  // namespace tev
