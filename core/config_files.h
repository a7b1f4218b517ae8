// The smaller configuration files of a resources folder (MQTT, speech
// synthesis, beamforming) and the language name table.
#ifndef CORE_CONFIG_FILES_H
#define CORE_CONFIG_FILES_H

#include <cstdint>
#include <string>

namespace tev {
namespace dm {

// Voice used when "/ve/voice" is not configured.
extern const char *const kDefaultTtsVoice;

class MqttConfig {
 public:
  MqttConfig() = default;
  // Throws InvalidConfigRejection.
  explicit MqttConfig(const std::string &path);
  void load(const std::string &path);

  std::string host;
  int32_t qos = 0;
  std::string provider;
  std::string clientId;
  uint32_t keepAlive = 0;
  std::string lastWillPayload;
  std::string sendTopic;
  std::string recvTopic;
};

class TtsConfig {
 public:
  TtsConfig() = default;
  // Throws MissingTtsResourceException or InvalidConfigRejection.
  explicit TtsConfig(const std::string &path);
  void load(const std::string &path);

  std::string voice;
  std::string language;
  std::string quality;
};

class BeamformingConfig {
 public:
  BeamformingConfig() = default;
  // Throws InvalidConfigRejection.
  explicit BeamformingConfig(const std::string &path);
  void load(const std::string &path);

  bool useBypass = false;
  uint32_t sector = 0;
};

// The language identifier (for example "English_USA") of a display name
// (for example "American English"); empty when the name is unknown.
std::string languageIdentifier(const std::string &displayName);

}  // namespace dm
}  // namespace tev

#endif
