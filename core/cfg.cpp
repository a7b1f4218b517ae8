/*
 * Turns the JSON configuration of an application into an AppConfig, lets a UserConfig override a
 * few values and prepares the storage folders. Each parameter is looked up by its JSON pointer: an
 * absent one gives the default, while one of the wrong type or range throws, so a bad value is
 * never silently replaced. The constructor loads the file; applyUserConfig() has to come before
 * initStorage() if the user's storage folder is to count, because initStorage() fixes the final
 * paths and creates the folders.
 */
#include "core/cfg.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>

#include <rapidjson/error/en.h>
#include <rapidjson/pointer.h>

#include "core/exceptions.h"
#include "core/log/log.h"
#include "core/string_utils.h"

namespace tev {
namespace dm {

namespace {

// Appended directly to resourcesFolder, hence the leading slash.
const char *const kSupportedVersionFile = "/metadata.json";

// The ending must begin with the quote that closes the parameter name. For example, "' must be
// Boolean" gives "Configuration parameter '/configuration/useTts' must be Boolean".
[[noreturn]] void refuse(const std::string &pointer, const char *ending) {
  throw InvalidConfigRejection("Configuration parameter '" + pointer + ending);
}

// Gives null for a malformed pointer as well as for an absent value, so a mistyped pointer in the
// code shows up as a default and not as an error. The result points into the document and must not
// outlive it.
const rapidjson::Value *lookUp(const rapidjson::Value &document, const std::string &pointer) {
  rapidjson::Pointer p(pointer.c_str());
  if (!p.IsValid()) return nullptr;
  return p.Get(document);
}

// The literal holds two backslashes, which as a regular expression match one, so a\b becomes a/b.
std::string forwardSlashes(const std::string &path) { return regexReplace(path, "\\\\", "/"); }

}  // namespace

// A file that cannot be opened and an empty file both give an empty string. Callers test for that
// alone, and only the log tells the two apart.
std::string readConfigurationFile(const std::string &path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    LOG_ERROR("Unable to open configuration file %s", path.c_str());
    return std::string();
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool parseConfiguration(const std::string &text, rapidjson::Document &document) {
  // Iterative, so that a file nested however deeply cannot exhaust the stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  return !document.HasParseError();
}

// This form refuses an empty string. An audio_path of "" therefore throws, where joining it would
// have made audioFolder the same as speechApplicationFolder.
std::string readStringParameter(const rapidjson::Value &document, const std::string &pointer,
                                const std::string &defaultValue) {
  return readStringParameter(document, pointer, defaultValue, false);
}

// The default is returned unchecked, even if it is empty. A JSON null counts as present, so it is
// refused for its type and does not select the default.
std::string readStringParameter(const rapidjson::Value &document, const std::string &pointer,
                                const std::string &defaultValue, bool allowEmpty) {
  const rapidjson::Value *v = lookUp(document, pointer);
  if (v == nullptr) return defaultValue;
  if (!v->IsString()) refuse(pointer, "' must be a string");
  // The explicit length keeps any NUL characters that the JSON string contains.
  std::string value(v->GetString(), v->GetStringLength());
  if (value.empty() && !allowEmpty) refuse(pointer, "' cannot be empty string");
  return value;
}

// The maximum comes before the minimum, and both have the same type, so swapped arguments would
// still compile. Both bounds are inclusive: with default 10, maximum 600 and minimum 1, as for
// testDuration, 600 passes, 601 and 0 throw, and an absent value gives 10.
uint32_t readUnsignedParameter(const rapidjson::Value &document, const std::string &pointer,
                               uint32_t defaultValue, uint32_t maximum, uint32_t minimum) {
  const rapidjson::Value *v = lookUp(document, pointer);
  if (v == nullptr) return defaultValue;
  // Also fails for -1, for 5.0, which is parsed as a double, and for integers above 4294967295.
  if (!v->IsUint()) refuse(pointer, "' must be non-negative integer");
  uint32_t value = v->GetUint();
  if (value > maximum) refuse(pointer, "' has value greater than the maximum");
  if (value < minimum) refuse(pointer, "' has value lower than the minimum");
  return value;
}

bool readBooleanParameter(const rapidjson::Value &document, const std::string &pointer) {
  return readBooleanParameter(document, pointer, false);
}

bool readBooleanParameter(const rapidjson::Value &document, const std::string &pointer,
                          bool defaultValue) {
  const rapidjson::Value *v = lookUp(document, pointer);
  if (v == nullptr) return defaultValue;
  if (!v->IsBool()) refuse(pointer, "' must be Boolean");
  return v->GetBool();
}

std::string homeFolder() {
  const char *home = std::getenv("HOME");
  if (home == nullptr) {
    throw DialogSystemException(
        "No user home environment variable found. The storage path must be set manually.");
  }
  return forwardSlashes(home);
}

// Creates one level only, so the parent must exist already. Mode 0700 gives access to the owner
// alone.
void createFolder(const std::string &path) {
  LOG_DEBUG("Creating folder: (%s)", path.c_str());
  if (mkdir(path.c_str(), 0700) == 0) {
    LOG_DEBUG("Folder successfully created");
    return;
  }
  // Only a folder counts as already there; a file of that name does not.
  struct stat st {};
  // errno is tested before stat(), which may overwrite it, so no other call should come between
  // mkdir() and this test. A symbolic link to a folder is accepted, since stat() follows links.
  if (errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    LOG_DEBUG("Folder already created");
    return;
  }
  throw DialogSystemException("Could not create folder (" + path + ")");
}

// ---- UserConfig -----------------------------------------------------------

UserConfig &UserConfig::setStorageFolder(const std::string &folder) {
  // The flag tells a value that was set from one that was never given, so setUseTts(false), say,
  // can still override true from the file. Each setter returns the object so that calls can be
  // chained.
  hasStorageFolder = true;
  storageFolder = folder;
  return *this;
}

UserConfig &UserConfig::setInputAmplification(uint32_t amplification) {
  hasInputAmplification = true;
  inputAmplification = amplification;
  return *this;
}

UserConfig &UserConfig::setUseTts(bool use) {
  hasUseTts = true;
  useTts = use;
  return *this;
}

UserConfig &UserConfig::setPresentSlotsForUnknownIntents(bool present) {
  hasPresentSlotsForUnknownIntents = true;
  presentSlotsForUnknownIntents = present;
  return *this;
}

// ---- AppConfig ------------------------------------------------------------

AppConfig::AppConfig(const std::string &folder) {
  // load() replaces the whole record, so the two sizes derived below must be computed after it.
  // With 200 frames of 256 samples, audioBufferSize is 51200.
  load(folder);
  asrFrameSamples = frameSamplesPerChannel;
  audioBufferSize = static_cast<uint32_t>(kBufferFrames * frameSamplesPerChannel);
}

void AppConfig::load(const std::string &folder) {
  // Fill a scratch record so that a refused value leaves this one untouched.
  AppConfig c;
  c.resourcesFolder = forwardSlashes(folder);

  const std::string text = readConfigurationFile(c.resourcesFolder + "/config.json");
  // Reached for a missing file as well as for an empty one.
  if (text.empty()) throw InvalidConfigRejection("Configuration invalid");
  rapidjson::Document d;
  if (!parseConfiguration(text, d)) {
    throw InvalidConfigRejection("Configuration has invalid JSON format");
  }

  // 2^31 - 1, the largest value that also fits a signed 32-bit integer.
  const uint32_t kMax = 2147483647u;
  const std::string &res = c.resourcesFolder;
  // Paths are joined as plain text. The language gets its slash here, but the other values must
  // bring their own. With the defaults and a resources folder "res", audioFolder becomes
  // "res/German_Germany/audio" and userAudioFolder "res/German_Germany/audio/user", so the order
  // of these assignments matters.
  c.speechApplicationFolder =
      res + "/" + readStringParameter(d, "/configuration/language", "German_Germany");
  c.audioFolder = c.speechApplicationFolder +
                  readStringParameter(d, "/configuration/audio_path", "/audio");
  c.userAudioFolder = c.audioFolder + readStringParameter(d, "/configuration/user_audio", "/user");
  // Files built on res are shared by all languages, while those built on speechApplicationFolder
  // change with the language.
  c.statusPromptsFolder =
      res + readStringParameter(d, "/configuration/status_prompts_path", "/status_prompts");
  c.asrConfigFile = c.speechApplicationFolder +
                    readStringParameter(d, "/configuration/asr_config", "/config/asr.dat");
  c.intentModelPath = c.speechApplicationFolder +
                      readStringParameter(d, "/configuration/nlu_model_path", "/nlu/model_c");
  c.dialogFile = c.speechApplicationFolder +
                 readStringParameter(d, "/configuration/dialog", "/dialog/main.dat");
  c.communicationFile =
      res + readStringParameter(d, "/configuration/communication", "/config_mqtt.json");
  c.beamformingConfigFile = res + readStringParameter(d, "/configuration/beamforming_config",
                                                      "/config_beamforming.json");
  c.ttsConfigFile = res + readStringParameter(d, "/configuration/tts_config", "/config_tts.json");
  c.ttsLanguagesPath =
      res + readStringParameter(d, "/configuration/tts_languages", "/tts_languages");
  c.ignoreValuesFile =
      res + readStringParameter(d, "/configuration/ignoreValuesFile", "/ignore_values.txt");
  c.ignoreSlotName = kIgnoreSlotName;
  c.ignoreSlotId = kIgnoreSlotId;
  // Empty is allowed for these two folders because initStorage() takes it as a request for the
  // default location.
  c.storageFolder = readStringParameter(d, "/configuration/storageFolder", "", true);
  c.tempFolder = readStringParameter(d, "/configuration/tempFolder", "", true);
  c.maxInactivityAfterSpeechEvent =
      readUnsignedParameter(d, "/configuration/maxInactivityAfterSpeechEvent", 0, kMax, 0);
  c.maxTimeUntilFirstSpeechResult =
      readUnsignedParameter(d, "/configuration/maxTimeUntilFirstSpeechResult", 10, 60, 0);
  c.minSemanticResultConfidence =
      readUnsignedParameter(d, "/configuration/minSemanticResultConfidence", 4000, 10000, 0);
  c.contextInterval = readUnsignedParameter(d, "/configuration/contextInterval", 60, kMax, 0);
  c.promptsInsteadOfErrors = readBooleanParameter(d, "/configuration/promptsInsteadOfErrors", false);
  c.forwardingMicrophone = readBooleanParameter(d, "/configuration/forwardingMicrophone", false);
  c.usingOutput = readBooleanParameter(d, "/configuration/usingOutput", true);
  // The audio buffers hold 200 frames of 2-byte samples per channel, a size
  // that must fit in 32 bits.
  c.frameSamplesPerChannel =
      readUnsignedParameter(d, "/configuration/frameSamplesPerChannel", 256, kMaxFrameSamples, 0);
  c.discardMultipleSlotOccurences =
      readBooleanParameter(d, "/configuration/discardMultipleSlotOccurences", false);
  c.inTestMode = readBooleanParameter(d, "/configuration/inTestMode", false);
  c.testDuration = readUnsignedParameter(d, "/configuration/testDuration", 10, 600, 1);
  c.inputAmplification = readUnsignedParameter(d, "/configuration/inputAmplification", 1, 100, 1);
  c.startToPowerSavingMode = readBooleanParameter(d, "/configuration/startToPowerSavingMode", false);
  c.opmAutostart = readBooleanParameter(d, "/configuration/opmAutostart", false);

  // Only the all-lower-case and all-upper-case spellings are accepted, so "Wuw" throws. Of the
  // four modes, wuw is the one that does not set gateless.
  const std::string mode = readStringParameter(d, "/configuration/activationMode", "wuw");
  if (mode == "wuw" || mode == "WUW") {
    c.activationMode = 0;
    c.openRequested = true;
  } else if (mode == "ptt" || mode == "PTT") {
    c.activationMode = 1;
    c.gateless = true;
  } else if (mode == "pwt" || mode == "PWT") {
    c.activationMode = 2;
    c.gateless = true;
  } else if (mode == "opm" || mode == "OPM") {
    c.activationMode = 3;
    c.gateless = true;
    // Needs opmAutostart to have been read already, so this block must stay below that line.
    c.openRequested = c.opmAutostart;
  } else {
    throw InvalidConfigRejection("Invalid configuration value for 'activationMode'");
  }

  c.inputDevice = readStringParameter(d, "/configuration/inputDevice", "-");
  c.outputDevice = readStringParameter(d, "/configuration/outputDevice", "-");
  c.zmqAudioInputAddress =
      readStringParameter(d, "/configuration/zmqAudioInputAddress", "tcp://127.0.0.1:5001");
  c.zmqAudioOutputAddress =
      readStringParameter(d, "/configuration/zmqAudioOutputAddress", "tcp://127.0.0.1:5002");
  c.zmqAudioOutputFrameSize =
      readUnsignedParameter(d, "/configuration/zmqAudioOutputFrameSize", 384, kMax, 0);
  c.zmqSleepDuration = readUnsignedParameter(d, "/configuration/zmqSleepDuration", 5, kMax, 0);
  c.gateConfidences = readUnsignedParameter(d, "/configuration/gateConfidences", 5000, 10000, 0);
  c.minSemanticResultConfidence2 =
      readUnsignedParameter(d, "/configuration/minSemanticResultConfidence", 4000, 10000, 0);
  c.sem3Probability = readUnsignedParameter(d, "/configuration/sem3Probability", 1500, 10000, 0);
  c.useSEM3 = readBooleanParameter(d, "/configuration/useSEM3", false);
  c.useNLU = readBooleanParameter(d, "/configuration/useNLU", true);
  c.pauseTimerOnBeginOfSpeech =
      readBooleanParameter(d, "/configuration/pauseTimerOnBeginOfSpeech", false);
  c.useTts = readBooleanParameter(d, "/configuration/useTts", false);
  c.muteOnTts = readBooleanParameter(d, "/configuration/muteOnTts", false);
  c.useEarcons = readBooleanParameter(d, "/configuration/useEarcons", true);
  c.presentSlotsForUnknownIntents =
      readBooleanParameter(d, "/configuration/presentSlotsForUnknownIntents", false);

  *this = c;
}

// Call it after load(), which would overwrite these values. Fields that the user did not set keep
// what the file gave.
void AppConfig::applyUserConfig(const UserConfig &user) {
  if (user.hasStorageFolder) storageFolder = user.storageFolder;
  if (user.hasInputAmplification) inputAmplification = user.inputAmplification;
  if (user.hasUseTts) useTts = user.useTts;
  if (user.hasPresentSlotsForUnknownIntents) {
    presentSlotsForUnknownIntents = user.presentSlotsForUnknownIntents;
  }
}

// A missing, unparsable or incomplete metadata file counts as incompatible and does not throw.
bool AppConfig::isSpeechApplicationCompatible() const {
  const std::string text = readConfigurationFile(resourcesFolder + kSupportedVersionFile);
  if (text.empty()) return false;
  rapidjson::Document d;
  if (!parseConfiguration(text, d) || !d.IsObject()) return false;
  auto it = d.FindMember("version");
  if (it == d.MemberEnd() || !it->value.IsString()) return false;
  const std::string version(it->value.GetString(), it->value.GetStringLength());
  const std::string &supported = supportedSpeechApplicationVersion;
  // Compares character by character up to the first dot in version and ignores the rest. If
  // supported is "2.0", version "2.5" matches at '2' and returns true at the dot, "3.0" fails at
  // once, "21.0" fails at its second character, and "2" fails because it ends without a dot.
  for (size_t i = 0;; ++i) {
    if (i >= version.size()) return false;
    if (version[i] == '.') return true;
    if (i >= supported.size() || version[i] != supported[i]) return false;
  }
}

void AppConfig::initStorage() {
  std::string storage;
  if (!storageFolder.empty()) {
    storage = forwardSlashes(storageFolder);
  } else {
    const std::string speech = homeFolder() + "/.speech";
    // Must exist before the storage folder inside it, since createFolder() makes a single level.
    // With a configured storageFolder, its parent has to be there already.
    createFolder(speech);
    storage = speech + "/storage";
  }
  const std::string temp = tempFolder.empty() ? storage + "/temp" : forwardSlashes(tempFolder);
  // Storage comes first because the default temp folder lies inside it.
  createFolder(storage);
  createFolder(temp);
  // The members change only after both folders exist, so an exception from createFolder() leaves
  // the configured paths as they were.
  storageFolder = storage;
  tempFolder = temp;
  dynamicSlotsMetadataFile = storage + "/dynamic_slots_metadata.json";
}

}  // namespace dm
}  // namespace tev
