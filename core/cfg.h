// Configuration of a resources folder: the readers shared by every
// configuration file, the application configuration read from
// "config.json" and the caller's optional overrides.
#ifndef CORE_CFG_H
#define CORE_CFG_H

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

namespace tev {
namespace dm {

// The whole content of a file; an empty text (logged) when it cannot be
// opened.
std::string readConfigurationFile(const std::string &path);

// JSON Pointer readers. A missing value yields the default; a value of the
// wrong type or out of bounds throws InvalidConfigRejection
// "Configuration parameter '<pointer>' ...".
std::string readStringParameter(const rapidjson::Value &document, const std::string &pointer,
                                const std::string &defaultValue);
std::string readStringParameter(const rapidjson::Value &document, const std::string &pointer,
                                const std::string &defaultValue, bool allowEmpty);
uint32_t readUnsignedParameter(const rapidjson::Value &document, const std::string &pointer,
                               uint32_t defaultValue, uint32_t maximum, uint32_t minimum);
bool readBooleanParameter(const rapidjson::Value &document, const std::string &pointer);
bool readBooleanParameter(const rapidjson::Value &document, const std::string &pointer,
                          bool defaultValue);

// Parses strict JSON into the document; false on a syntax error.
bool parseConfiguration(const std::string &text, rapidjson::Document &document);

// The HOME folder with "/" separators; throws DialogSystemException when
// HOME is unset.
std::string homeFolder();
// Creates one folder level with mode 0700; an existing folder is fine.
// Throws DialogSystemException "Could not create folder (<path>)".
void createFolder(const std::string &path);

// Optional overrides of the caller of a run.
class UserConfig {
 public:
  UserConfig() = default;

  UserConfig &setStorageFolder(const std::string &folder);
  UserConfig &setInputAmplification(uint32_t amplification);
  UserConfig &setUseTts(bool use);
  UserConfig &setPresentSlotsForUnknownIntents(bool present);

  bool hasStorageFolder = false;
  std::string storageFolder;
  bool hasInputAmplification = false;
  uint32_t inputAmplification = 0;
  bool hasUseTts = false;
  bool useTts = false;
  bool hasPresentSlotsForUnknownIntents = false;
  bool presentSlotsForUnknownIntents = false;
};

class AppConfig {
 public:
  static constexpr uint64_t kIgnoreSlotId = 0x49474E5200000000ull;
  static constexpr const char *kIgnoreSlotName = "SYSTEM_IGNORE";

  // Empty record: empty texts, zero numbers and switches.
  AppConfig() = default;
  // Loads "config.json" of the folder; throws InvalidConfigRejection.
  explicit AppConfig(const std::string &resourcesFolder);

  void load(const std::string &resourcesFolder);
  void applyUserConfig(const UserConfig &user);
  // Checks "metadata.json" of the resources folder against the supported
  // speech application version (same text up to the first ".").
  bool isSpeechApplicationCompatible() const;
  // Completes and creates the storage and temp folders.
  void initStorage();

  std::string resourcesFolder;
  std::string speechApplicationFolder;
  std::string audioFolder;
  std::string userAudioFolder;
  std::string statusPromptsFolder;
  std::string ignoreValuesFile;
  std::string asrConfigFile;
  std::string intentModelPath;
  std::string communicationFile;
  std::string ttsLanguagesPath;
  std::string ttsConfigFile;
  std::string beamformingConfigFile;
  std::string dialogFile;
  std::string storageFolder;
  std::string tempFolder;
  std::string dynamicSlotsMetadataFile;
  uint32_t maxTimeUntilFirstSpeechResult = 0;
  uint32_t maxInactivityAfterSpeechEvent = 0;
  uint32_t minSemanticResultConfidence = 0;
  uint32_t contextInterval = 0;
  bool promptsInsteadOfErrors = false;
  std::string inputDevice;
  std::string outputDevice;
  // The audio buffers are this many frames; the largest frame is the one
  // whose buffer still fits in 32 bits.
  static constexpr uint64_t kBufferFrames = 200;
  static constexpr uint32_t kMaxFrameSamples = 21474836;
  uint32_t frameSamplesPerChannel = 0;
  uint32_t asrFrameSamples = 0;
  uint32_t audioBufferSize = 0;
  std::string zmqAudioInputAddress;
  std::string zmqAudioOutputAddress;
  uint32_t zmqAudioOutputFrameSize = 0;
  uint32_t zmqSleepDuration = 0;
  uint32_t inputAmplification = 0;
  bool usingOutput = false;
  bool discardMultipleSlotOccurences = false;
  bool inTestMode = false;
  uint32_t testDuration = 0;
  bool forwardingMicrophone = false;
  bool gateless = false;
  bool openRequested = false;
  bool closeRequested = false;
  bool restartRequested = false;
  int activationMode = 0;
  bool opmAutostart = false;
  bool startToPowerSavingMode = false;
  uint32_t gateConfidences = 0;
  // Read again from the same key as minSemanticResultConfidence.
  uint32_t minSemanticResultConfidence2 = 0;
  uint32_t sem3Probability = 0;
  bool useSEM3 = false;
  bool useNLU = false;
  bool pauseTimerOnBeginOfSpeech = false;
  bool useTts = false;
  bool muteOnTts = false;
  bool useEarcons = false;
  bool presentSlotsForUnknownIntents = false;
  std::string ignoreSlotName;
  uint64_t ignoreSlotId = 0;
  std::string dialogManagerVersion;
  std::string supportedSpeechApplicationVersion;
  std::string messageProtocolVersion;
};

}  // namespace dm
}  // namespace tev

#endif
