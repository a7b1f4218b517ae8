#include "core/dialogsys.h"

#include <cerrno>
#include <fstream>
#include <time.h>

#include "core/asr.h"
#include "core/audio_io.h"
#include "core/config_files.h"
#include "core/dialog_system_listener.h"
#include "core/exceptions.h"
#include "core/log/log.h"
#include "core/nlg.h"
#include "core/player.h"
#include "core/semantic_processor.h"
#include "core/tts.h"
#include "core/version.h"

namespace tev {
namespace dm {

namespace {

// The registered listener, read by the log callback on any thread.
std::atomic<DialogSystemListener *> g_registeredListener{nullptr};

void onLogRecord(const LogRecord *record) {
  DialogSystemListener *l = g_registeredListener.load();
  if (l == nullptr || l->keepsDefaultOnLog() || record == nullptr) return;
  try {
    l->onLog(record->level, record->message != nullptr ? record->message : "");
  } catch (...) {
    // Nothing may leave the logging module's callback; logging the failure
    // would recurse.
  }
}

void sleepTurn() {
  struct timespec rest = {0, 100000000};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

bool fileOpens(const std::string &path) {
  std::ifstream in(path);
  return in.is_open();
}

}  // namespace

DialogSystem::DialogSystem() : listener_(g_registeredListener.load()), commandsHandler_(this) {
  setDefaultLogging();
}

DialogSystem::~DialogSystem() {
  // deinitialise joins a run thread; one still running here would end the
  // process when its thread object is destroyed.
  if (runThread_.joinable()) {
    try {
      exit();
    } catch (...) {
    }
    runThread_.join();
  }
}

DialogSystem &DialogSystem::instance() {
  static DialogSystem system;
  return system;
}

void DialogSystem::setDefaultLogging() {
  log_setLevelEnabled(LOG_TRC, false);
  log_setLevelEnabled(LOG_DBG, false);
  log_setLevelEnabled(LOG_INF, true);
  log_setLevelEnabled(LOG_WRN, true);
  log_setLevelEnabled(LOG_ERR, true);
  log_setFields(true, true, false, false, true);
}

void DialogSystem::setListener(DialogSystemListener *listener, bool echo) {
  listener_.store(listener);
  g_registeredListener.store(listener);
  log_setEcho(echo);
  log_setCallback(&onLogRecord);
  setDefaultLogging();
}

// ---- run and passes ---------------------------------------------------------

void DialogSystem::run(AppConfig &config, UserConfig &userConfig, StatusListener *listener) {
  userConfig_ = userConfig;
  runState_.store(Initialising);
  bool ended = runOnce(config, userConfig_, listener);
  while (ended && restartRequested_) {
    restartRequested_ = false;
    AppConfig next(newResourcesFolder_);
    runState_.store(Initialising);
    ended = runOnce(next, userConfig_, nullptr);
  }
  if (!ended) throw DialogSystemException("Error occurred while running the application");
}

void DialogSystem::startThread(AppConfig &config, UserConfig &userConfig,
                               StatusListener *listener) {
  if (runThread_.joinable()) {
    throw DialogSystemException("The dialog system thread is already running");
  }
  runThread_ = std::thread([this, &config, &userConfig, listener] {
    try {
      run(config, userConfig, listener);
    } catch (const std::exception &e) {
      LOG_ERROR("%s", e.what());
    } catch (...) {
      LOG_ERROR("Unexpected error occured");
    }
  });
}

bool DialogSystem::runOnce(AppConfig &config, UserConfig &userConfig, StatusListener *listener) {
  bool reported = false;
  std::unique_lock<std::mutex> startup(startupMutex_);
  try {
    LOG_DEBUG("Starting with configuration %s", config.resourcesFolder.c_str());
    LOG_DEBUG("Initialising...");
    exitRequested_.store(false);

    passConfig_ = config;
    passConfig_.applyUserConfig(userConfig);
    passConfig_.dialogManagerVersion = kDialogManagerVersion;
    passConfig_.supportedSpeechApplicationVersion = kSupportedSpeechApplicationVersion;
    passConfig_.messageProtocolVersion = kMessageProtocolVersion;
    if (!passConfig_.isSpeechApplicationCompatible()) {
      throw DialogSystemException(
          "Non-matching versions between the speech application and the Dialog Manager");
    }
    LOG_INFO("Dialog Manager. Initialising...");
    LOG_INFO("Initialise storage...");
    passConfig_.initStorage();
    ttsFailureKind_ = 0;

    const bool outputCarriesPrompts = passConfig_.usingOutput && !passConfig_.forwardingMicrophone;
    if (!outputCarriesPrompts) {
      if (player_ != nullptr) {
        LOG_WARNING("Disabling set player because the audio output is not active");
        player_ = nullptr;
      }
      if (tts_ != nullptr) {
        LOG_WARNING("Disabling set TTS because the audio output is not active");
        tts_ = nullptr;
      }
    } else {
      if (player_ != nullptr) player_->playbackTracker().setListener(listener_.load());
      if (tts_ == nullptr && passConfig_.useTts) {
        LOG_INFO("Initialise TTS...");
        try {
          TtsConfig ttsConfig(passConfig_.ttsConfigFile);
          (void)ttsConfig;
          // This library carries no text-to-speech engine of its own.
          throw DialogSystemException(
              "Dialog manager built without a TTS engine, but configured to use one");
        } catch (const MissingTtsResourceException &e) {
          if (!passConfig_.promptsInsteadOfErrors) throw;
          LOG_ERROR("%s", e.what());
          ttsFailureKind_ = 1;
        } catch (const WrongTtsVoiceException &e) {
          if (!passConfig_.promptsInsteadOfErrors) throw;
          LOG_ERROR("%s", e.what());
          ttsFailureKind_ = 2;
        }
      }
    }

    Asr *asr = components_.asr;
    if (asr != nullptr) {
      asr->restartRequested = passConfig_.restartRequested;
      asr->openRequested = passConfig_.openRequested;
      asr->closeRequested = passConfig_.closeRequested;
      asr->gateless = passConfig_.gateless;
      asr->sem3InUse = passConfig_.useSEM3;
      LOG_INFO("Initialise ASR...");
      if (!asr->configure(passConfig_.gateless)) {
        throw DialogSystemException("Error initialising ASR component.");
      }
    }
    passActive_.store(true);
    LOG_INFO("Starting the Dialog Manager...");
    if (asr != nullptr) {
      if (!asr->start()) throw DialogSystemException("Error starting ASR component.");
    }
    if (passConfig_.promptsInsteadOfErrors && ttsFailureKind_ == 2 && components_.nlg != nullptr) {
      components_.nlg->playStatusPrompt(Nlg::WrongTtsVoice);
    }
    if (asr != nullptr) loadIgnoreValuesFromFile(passConfig_.ignoreValuesFile);

    startup.unlock();
    runState_.store(Running);
    if (listener != nullptr) {
      reported = true;
      listener->onCompleted(true, "");
    }
    const SystemStatus status = getSystemStatus();
    if (DialogSystemListener *l = listener_.load()) l->onReady(status);
    LOG_INFO("The Dialog Manager is Ready.");

    mainLoop();

    if (asr != nullptr && asr->getState() != Asr::Released) {
      if (!asr->release(false)) throw DialogSystemException("Error while deinitializing the recognizer!");
    }
    endOfPass();
    return true;
  } catch (...) {
    std::string text = "Unexpected error";
    try {
      throw;
    } catch (const DialogSystemException &e) {
      text = e.what();
    } catch (...) {
    }
    if (!startup.owns_lock()) startup.lock();
    passActive_.store(false);
    startup.unlock();
    forgetPassComponents();
    LOG_ERROR("%s", text.c_str());
    LOG_ERROR("Critical Error. Closing the Dialog Manager.");
    powerSaving_.store(0);
    // A listener that already heard "ready" is not told again.
    if (listener != nullptr && !reported) listener->onCompleted(false, text);
    if (DialogSystemListener *l = listener_.load()) l->onError(text);
    return false;
  }
}

void DialogSystem::mainLoop() {
  bool powerSavingAtStartDone = false;
  while (!exitRequested_.load()) {
    Asr *asr = components_.asr;
    if (powerSaving_.load() == 0) {
      if (passConfig_.startToPowerSavingMode && !powerSavingAtStartDone) {
        powerSavingAtStartDone = true;
        setPowerSavingMode(true);
      } else if (asr != nullptr) {
        if (asr->openRequested) asr->recognitionLoop();
        if (asr->restartRequested) {
          asr->configure(asr->gateless);
          asr->start();
          asr->restartRequested = false;
          if (!asr->gateless) asr->recognitionLoop();
        }
      }
    }
    const int state = asr != nullptr ? asr->getState() : Asr::Started;
    if (commandsHandler_.hasPending() && state != Asr::Configured && state != Asr::Released) {
      commandsHandler_.processPending();
    }
    AudioIO *audio = components_.audio;
    if (audio != nullptr && audio->exitRequested() && asr != nullptr &&
        asr->getState() != Asr::Released) {
      bool ok;
      if (powerSaving_.load() == 1) {
        ok = asr->release(false);
      } else {
        ok = asr->shutdown();
      }
      if (!ok) throw DialogSystemException("Error while deinitializing the recognizer!");
      exitRequested_.store(true);
    }
    sleepTurn();
  }
}

void DialogSystem::endOfPass() {
  powerSaving_.store(0);
  {
    std::lock_guard<std::mutex> lock(startupMutex_);
    passActive_.store(false);
  }
  forgetPassComponents();
}

void DialogSystem::forgetPassComponents() {
  semanticProcessor_ = nullptr;
  ownSemanticProcessor_.reset();
  tts_ = nullptr;
  ownTts_.reset();
}

void DialogSystem::deinitialise() {
  LOG_DEBUG("DialogSystem deinitialisation started");
  try {
    exit();
  } catch (const DialogSystemException &e) {
    LOG_ERROR("%s", e.what());
  }
  if (runThread_.joinable()) runThread_.join();
  g_registeredListener.store(nullptr);
  listener_.store(nullptr);
  semanticProcessor_ = nullptr;
  tts_ = nullptr;
  player_ = nullptr;
  ownPlayer_.reset();
  ownTts_.reset();
  ownSemanticProcessor_.reset();
  LOG_DEBUG("DialogSystem deinitialisation done");
}

void DialogSystem::loadIgnoreValuesFromFile(const std::string &path) {
  Asr &asr = requireAsr();
  const std::string slot = AppConfig::kIgnoreSlotName;
  std::ifstream in(path);
  if (!in.is_open()) {
    if (asr.hasDynamicSlotContent(slot) && !asr.isDynamicSlotLoadedFromApi(slot)) {
      unloadDynamicSlot(slot);
    }
    return;
  }
  std::vector<DynamicSlotEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    std::string kept;
    for (char c : line)
      if (c != '\r') kept += c;
    if (!kept.empty()) entries.emplace_back(kept, AppConfig::kIgnoreSlotId);
  }
  if (entries.empty()) throw DialogSystemException("Ignore values file empty");
  if (!asr.loadDynamicSlot(slot, entries, false)) {
    throw DialogSystemException("Error loading ignore values");
  }
  LOG_INFO("Ignore values loaded from file");
}

// ---- request executors ------------------------------------------------------

void DialogSystem::checkNotPowerSaving() const {
  if (powerSaving_.load() == 1) throw RequestRejectedException("Dialog manager is not running");
}

Asr &DialogSystem::requireAsr() const {
  if (components_.asr == nullptr) {
    throw RequestRejectedException("Recognizer component not available");
  }
  return *components_.asr;
}

void DialogSystem::exit() {
  LOG_DEBUG("Request to exit");
  if (!passActive_.load()) return;
  runState_.store(Exiting);
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(startupMutex_);
    if (!passActive_.load()) return;
    exitRequested_.store(true);
    if (components_.asr != nullptr) ok = components_.asr->requestExit();
  }
  if (!ok) throw DialogSystemException("Unexpected error during exit");
}

void DialogSystem::setListening(bool open) {
  LOG_DEBUG("Request to change listening mode");
  checkNotPowerSaving();
  (void)open;
  // Opening and closing go through the dialogue manager of the pass.
  throw RequestRejectedException("Dialogue manager component not available");
}

void DialogSystem::setActivationMode(int mode) {
  LOG_DEBUG("Request to change activation mode");
  checkNotPowerSaving();
  switch (mode) {
    case ACTIVATION_WUW:
      LOG_DEBUG("Activating WUW mode");
      break;
    case ACTIVATION_PTT:
      LOG_DEBUG("Activating PTT mode");
      break;
    case ACTIVATION_PWT:
      LOG_DEBUG("Activating PWT mode");
      break;
    case ACTIVATION_OPM:
      LOG_DEBUG("Activating OPM mode");
      break;
    default:
      throw RequestRejectedException("Unexpected activation mode requested");
  }
  Asr &asr = requireAsr();
  passConfig_.activationMode = mode;
  asr.changeActivationMode(mode);
}

void DialogSystem::play(const std::vector<std::string> &files) {
  LOG_DEBUG("Request to play files");
  checkNotPowerSaving();
  if (player_ == nullptr) {
    throw PlayerNotConfiguredRejection("Dialog manager is not configured to use audio playback");
  }
  if (components_.nlg == nullptr) {
    throw RequestRejectedException("Prompt output component not available");
  }
  components_.nlg->playAudioFiles(files);
}

void DialogSystem::stopPlayback() {
  LOG_DEBUG("Request to stop playback");
  if (player_ != nullptr) player_->stop();
  if (tts_ != nullptr) tts_->stop();
}

void DialogSystem::setPowerSavingMode(bool on) {
  if (on) {
    LOG_DEBUG("Request to activate power saving mode");
    if (powerSaving_.load() == 1) throw RequestRejectedException("Already in power saving mode");
    // Entering closes the dialogue through the dialogue manager of the pass.
    throw RequestRejectedException("Dialogue manager component not available");
  }
  LOG_DEBUG("Request to deactivate power saving mode");
  if (powerSaving_.load() != 1) throw RequestRejectedException("Not in power saving mode");
  Asr &asr = requireAsr();
  asr.stopLoop = false;
  if (passConfig_.activationMode == ACTIVATION_OPM) asr.openRequested = passConfig_.opmAutostart;
  if (components_.audio == nullptr || !components_.audio->start()) {
    throw DialogSystemException("Error starting the audio streams");
  }
  powerSaving_.store(0);
}

void DialogSystem::loadDynamicSlotEntries(const std::string &name,
                                          const std::vector<DynamicSlotEntry> &entries,
                                          bool fromApi) {
  Asr &asr = requireAsr();
  if (!asr.isValidDynamicSlotName(name)) {
    throw RequestRejectedException("The specified name is not a valid dynamic slot name");
  }
  if (!asr.loadDynamicSlot(name, entries, fromApi)) {
    throw DialogSystemException("Error while loading the dynamic slot");
  }
  LOG_INFO("Successfully loaded dynamic slot (%s)", name.c_str());
}

void DialogSystem::loadDynamicSlot(const std::string &name,
                                   const std::vector<DynamicSlotEntry> &entries) {
  loadDynamicSlotEntries(name, entries, true);
}

void DialogSystem::unloadDynamicSlot(const std::string &name) {
  Asr &asr = requireAsr();
  if (!asr.hasDynamicSlotContent(name)) {
    throw RequestRejectedException("Dynamic slot (" + name + ") not loaded to unload");
  }
  if (!asr.clearDynamicSlotContent(asr.contentIdOfSlot(name))) {
    throw DialogSystemException("Error while unloading the dynamic slot");
  }
  LOG_INFO("Successfully unloaded dynamic slot (%s)", name.c_str());
}

std::vector<std::string> DialogSystem::getDynamicSlotNames() {
  std::vector<std::string> names;
  for (const std::string &n : requireAsr().hostContextSlotNames()) {
    if (n != AppConfig::kIgnoreSlotName) names.push_back(n);
  }
  return names;
}

void DialogSystem::loadIgnoreValues(const std::vector<std::string> &values) {
  if (values.empty()) throw RequestRejectedException("Ignore values empty");
  Asr &asr = requireAsr();
  const std::string slot = AppConfig::kIgnoreSlotName;
  if (!asr.isValidDynamicSlotName(slot)) {
    throw RequestRejectedException("Ignore slot does not exist to be loaded");
  }
  if (asr.hasDynamicSlotContent(slot) && fileOpens(passConfig_.ignoreValuesFile)) {
    throw RequestRejectedException(
        "Ignore values loading rejected because loading from file is active");
  }
  std::vector<DynamicSlotEntry> entries;
  for (const std::string &v : values) entries.emplace_back(v, AppConfig::kIgnoreSlotId);
  loadDynamicSlotEntries(slot, entries, true);
  LOG_INFO("Ignore values loaded");
}

void DialogSystem::unloadIgnoreValues() { unloadDynamicSlot(AppConfig::kIgnoreSlotName); }

std::string DialogSystem::resolveResourcesFolder(const std::string &current,
                                                 const std::string &path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string parent;
  if (current.compare(0, 2, "./") == 0) {
    parent = ".";
  } else {
    const size_t slash = current.rfind('/');
    parent = slash == std::string::npos ? current : current.substr(0, slash);
  }
  return parent + "/" + path;
}

void DialogSystem::setResources(const std::string &path) {
  const std::string folder = resolveResourcesFolder(passConfig_.resourcesFolder, path);
  if (readConfigurationFile(folder + "/config.json").empty()) {
    throw InvalidInputRejection("Invalid new configuration path");
  }
  newResourcesFolder_ = folder;
  restartRequested_ = true;
  exit();
}

void DialogSystem::say(const std::string &text) {
  checkNotPowerSaving();
  if (tts_ != nullptr) {
    tts_->say(text);
    return;
  }
  LOG_ERROR("Dialog manager is not configured to use TTS");
  if (passConfig_.promptsInsteadOfErrors && components_.nlg != nullptr) {
    if (ttsFailureKind_ != 0) {
      components_.nlg->playStatusPrompt(ttsFailureKind_);
      return;
    }
    if (!passConfig_.useTts) {
      components_.nlg->playStatusPrompt(Nlg::UseTtsFalse);
      return;
    }
  }
  throw TtsNotConfiguredRejection("Dialog manager is not configured to use TTS");
}

SystemStatus DialogSystem::getSystemStatus() {
  SystemStatus status;
  status.dialogManagerVersion = kDialogManagerVersion;
  status.powerSaving = powerSaving_.load() == 1 ? 1 : 0;
  SpeechApplicationStatus &app = status.speechApplication;
  if (components_.asr != nullptr) {
    for (const std::string &name : getDynamicSlotNames()) {
      DynamicSlotStatus slot;
      slot.name = name;
      slot.loaded = components_.asr->hasDynamicSlotContent(name);
      app.dynamicSlots.push_back(slot);
    }
    app.ignoreValuesLoaded = components_.asr->hasDynamicSlotContent(AppConfig::kIgnoreSlotName);
  }
  // Language and wake-up phrase come from the dialogue description of the
  // pass's dialogue manager.
  app.activationMode = passConfig_.activationMode;
  return status;
}

}  // namespace dm
}  // namespace tev
