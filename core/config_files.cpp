/*
 * Loads the MQTT, speech synthesis and beamforming settings from JSON files and maps language
 * display names to identifiers. Each load reads and parses its file through readDocument, fills a
 * fresh object with configured values or defaults, and copies it over the current one as its last
 * step. A load that throws therefore leaves the earlier settings untouched, and a later load keeps
 * nothing from the one before.
 */
#include "core/config_files.h"

#include <map>

#include <rapidjson/document.h>

#include "core/cfg.h"
#include "core/exceptions.h"

namespace tev {
namespace dm {

const char *const kDefaultTtsVoice = "Greta";

namespace {

// The largest value of a signed 32-bit integer, so a number up to this limit also fits where a
// signed type is used.
const uint32_t kMax = 2147483647u;

// Prefixes a topic part with "/" unless it is empty, "/" itself, or the main
// topic is exactly "/".
std::string topicPart(const std::string &part, const std::string &mainTopic) {
  if (!part.empty() && part != "/" && mainTopic != "/") return "/" + part;
  return part;
}

// Reads and parses a file or throws, so callers can use the document without checking it. The flag
// only changes the exception type for an empty text; a syntax error is an InvalidConfigRejection
// either way.
void readDocument(const std::string &path, rapidjson::Document &d, const char *emptyText,
                  const char *syntaxText, bool emptyIsMissingResource) {
  const std::string text = readConfigurationFile(path);
  if (text.empty()) {
    if (emptyIsMissingResource) throw MissingTtsResourceException(emptyText);
    throw InvalidConfigRejection(emptyText);
  }
  if (!parseConfiguration(text, d)) throw InvalidConfigRejection(syntaxText);
}

}  // namespace

// If loading throws, the constructor throws too and no object with partial settings exists.
MqttConfig::MqttConfig(const std::string &path) { load(path); }

void MqttConfig::load(const std::string &path) {
  rapidjson::Document d;
  readDocument(path, d, "MQTT configuration invalid", "MQTT configuration has invalid JSON format",
               false);
  MqttConfig c;
  c.host = readStringParameter(d, "/mqtt/host", "127.0.0.1");
  // MQTT defines the QoS levels 0 to 2, so a valid level survives the cast to a signed type
  // unchanged.
  c.qos = static_cast<int32_t>(readUnsignedParameter(d, "/mqtt/qos", 2, 2, 0));
  c.keepAlive = readUnsignedParameter(d, "/mqtt/keepAlive", 80, kMax, 0);
  c.provider = readStringParameter(d, "/mqtt/provider", "dialogsystem");
  c.clientId = readStringParameter(d, "/mqtt/id", "1234567890");
  c.lastWillPayload = readStringParameter(d, "/mqtt/lastWillPayload", "", true);

  std::string mainTopic = readStringParameter(d, "/mqtt/mainTopic", "speech", true);
  // Must come before the two topics are built, as both start with this value. "speech" becomes
  // "/speech", while an empty topic and "/" stay as they are.
  if (!mainTopic.empty() && mainTopic != "/") mainTopic = "/" + mainTopic;

  const std::string send = readStringParameter(d, "/mqtt/sendTopic", "output", true);
  c.sendTopic = mainTopic + topicPart(send, mainTopic);
  // Reached only when main topic and send topic are both empty. With just the send topic empty,
  // the main topic alone is used, for example "/speech".
  if (c.sendTopic.empty()) throw InvalidConfigRejection("The MQTT send topic cannot be empty");

  // Follows the same rules as the send topic, so with both defaults in place the result is
  // "/speech/input".
  const std::string recv = readStringParameter(d, "/mqtt/recvTopic", "input", true);
  c.recvTopic = mainTopic + topicPart(recv, mainTopic);
  if (c.recvTopic.empty()) throw InvalidConfigRejection("The MQTT receive topic cannot be empty");

  *this = c;
}

TtsConfig::TtsConfig(const std::string &path) { load(path); }

// Differs from the other loads in that an empty text counts as a missing speech resource, which
// callers can tell from a malformed file by the exception type.
void TtsConfig::load(const std::string &path) {
  rapidjson::Document d;
  readDocument(path, d, "Invalid Vocalizer TTS configuration file",
               "Error parsing the Vocalizer TTS configuration file", true);
  TtsConfig c;
  // The shared constant is used here so that other code can refer to the same default voice.
  c.voice = readStringParameter(d, "/ve/voice", kDefaultTtsVoice);
  c.quality = readStringParameter(d, "/ve/quality", "premium-high");
  c.language = readStringParameter(d, "/ve/language", "", true);
  *this = c;
}

BeamformingConfig::BeamformingConfig(const std::string &path) { load(path); }

// An empty text is rejected as invalid configuration, so the defaults below apply to values absent
// from a readable file and not to an empty one.
void BeamformingConfig::load(const std::string &path) {
  rapidjson::Document d;
  readDocument(path, d, "Invalid beamforming configuration file",
               "Error parsing the beamforming configuration file", false);
  BeamformingConfig c;
  c.useBypass = readBooleanParameter(d, "/beamforming/useBypass", false);
  c.sector = readUnsignedParameter(d, "/beamforming/sector", 1, kMax, 0);
  *this = c;
}

// The match is exact, including case: "American English" gives "English_USA", but plain "English"
// has no entry and gives an empty string. Callers must handle that empty result.
std::string languageIdentifier(const std::string &displayName) {
  const std::map<std::string, std::string> table = {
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
  };
  auto it = table.find(displayName);
  // Returns a copy, which is needed because the table is local and gone after the call.
  return it == table.end() ? std::string() : it->second;
}

}  // namespace dm
}  // namespace tev
