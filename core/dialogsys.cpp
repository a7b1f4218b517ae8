/*
 * Runs the dialog system as a series of passes. A pass builds its components through the installed
 * builder, wires them together, reports ready, loops over recogniser work and queued requests, and
 * is torn down once its exit flag is set; run starts another pass when a request left new
 * resources behind. The request executors further down work on the components of the current pass
 * and throw when one they need is absent. startupMutex_ keeps an exit from another thread apart
 * from the start and end of a pass, and releasePass depends on its order of destruction.
 */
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
#include "core/nlu.h"
#include "core/blogic.h"
#include "core/semantic_processor.h"
#include "core/timer.h"
#include "core/tts.h"
#include "core/version.h"

namespace tev {
namespace dm {

namespace {

// The registered listener, read by the log callback on any thread.
std::atomic<DialogSystemListener *> g_registeredListener{nullptr};

// Filters before forwarding: no record goes out without a listener, or to one whose default onLog
// has already run once and flagged itself. A null message is passed on as an empty text.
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

// Rests for 100,000,000 ns, a tenth of a second. When a signal interrupts it, nanosleep writes the
// remaining time back into rest, so the loop sleeps just the remainder.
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

// The local static is built on first use, and the language guarantees one construction even when
// several threads arrive together.
DialogSystem &DialogSystem::instance() {
  static DialogSystem system;
  return system;
}

// Info, warnings and errors on, trace and debug off. setListener calls this again, so levels
// changed earlier are lost when a listener is registered.
void DialogSystem::setDefaultLogging() {
  log_setLevelEnabled(LOG_TRC, false);
  log_setLevelEnabled(LOG_DBG, false);
  log_setLevelEnabled(LOG_INF, true);
  log_setLevelEnabled(LOG_WRN, true);
  log_setLevelEnabled(LOG_ERR, true);
  log_setFields(true, true, false, false, true);
}

// The pointer is kept twice: listener_ serves the events of the dialog system, the global one
// serves the log callback, which is a plain function without an object.
void DialogSystem::setListener(DialogSystemListener *listener, bool echo) {
  listener_.store(listener);
  g_registeredListener.store(listener);
  log_setEcho(echo);
  log_setCallback(&onLogRecord);
  setDefaultLogging();
}

// ---- run and passes ---------------------------------------------------------

void DialogSystem::run(AppConfig &config, UserConfig &userConfig, StatusListener *listener) {
  // Whichever way the run ends, no request is left waiting for it.
  struct EndOfRun {
    DialogSystem *self;
    ~EndOfRun() {
      // Runs on a normal return and on the exception at the end of run alike. Closing the queue
      // answers what is still in it with this reason, and later requests get the same answer until
      // the next reopen.
      self->inRun_.store(false);
      self->commandsHandler_.closeWithFailure("Dialog manager is not running");
    }
  };
  runState_.store(Initialising);
  inRun_.store(true);
  commandsHandler_.reopen();
  EndOfRun endOfRun{this};
  // Kept as a member because passes after a restart apply the same user settings.
  userConfig_ = userConfig;
  bool ended = runOnce(config, userConfig_, listener);
  // setResources sets the flag and then ends the pass. It is cleared before the next pass, so that
  // a plain exit of that pass leaves the loop; a failed pass ends the run even with a restart
  // pending.
  while (ended && restartRequested_) {
    restartRequested_ = false;
    AppConfig next(newResourcesFolder_);
    runState_.store(Initialising);
    // The caller's listener was completed by the first pass, so later passes get none.
    ended = runOnce(next, userConfig_, nullptr);
  }
  if (!ended) throw DialogSystemException("Error occurred while running the application");
}

void DialogSystem::startThread(AppConfig &config, UserConfig &userConfig,
                               StatusListener *listener) {
  // A thread that has finished stays joinable until deinitialise joins it, so a second start needs
  // a deinitialise in between.
  if (runThread_.joinable()) {
    throw DialogSystemException("The dialog system thread is already running");
  }
  // Calls that wait for their outcome may be made as soon as this returns.
  runState_.store(Initialising);
  inRun_.store(true);
  // Both configurations are captured by reference and must live until the first pass has copied
  // them during its startup. The handlers are needed because an exception leaving a thread
  // function terminates the process.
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

// Timer callback; self is the DialogSystem given to the Timer. dialogue_ is set late in the
// startup and cleared at the end of the pass, and outside that span the answer is true.
bool DialogSystem::onDialogueTimeout(void *self) {
  DialogSystem *ds = static_cast<DialogSystem *>(self);
  return ds->dialogue_ != nullptr ? ds->dialogue_->onTimeout() : true;
}

// During a pass the live configuration belongs to its dialogue; without one, the copy in
// passConfig_ answers.
AppConfig &DialogSystem::config() {
  return pass_.dialogue ? pass_.dialogue->config() : passConfig_;
}

// Carries out one pass and returns true when it ended on request, false when it failed. The
// startup lock is held until the pass is ready, so an exit that already sees the pass active waits
// for the startup to finish.
bool DialogSystem::runOnce(AppConfig &config, UserConfig &userConfig, StatusListener *listener) {
  bool reported = false;
  std::unique_lock<std::mutex> startup(startupMutex_);
  try {
    LOG_DEBUG("Starting with configuration %s", config.resourcesFolder.c_str());
    LOG_DEBUG("Initialising...");
    exitRequested_.store(false);
    // Points at the system's own flag until the dialogue exists, then at the flag of the dialogue,
    // so that exit and mainLoop share one flag with it.
    exitFlag_ = &exitRequested_;

    // Without a builder a pass would report ready with no dialogue model,
    // recogniser or audio at all.
    if (builder_ == nullptr) throw DialogSystemException("No pass builder installed");
    pass_.dialogue = builder_->makeDialogue();
    pass_.timer.reset(new Timer(&DialogSystem::onDialogueTimeout, this));
    exitFlag_ = &pass_.dialogue->exitRequested();
    AppConfig &cfg = this->config();
    // cfg is the dialogue's own configuration, so this assignment fills it. User settings go on
    // top, and the version fields come last so that neither source can override them before the
    // compatibility check.
    cfg = config;
    cfg.applyUserConfig(userConfig);
    cfg.dialogManagerVersion = kDialogManagerVersion;
    cfg.supportedSpeechApplicationVersion = kSupportedSpeechApplicationVersion;
    cfg.messageProtocolVersion = kMessageProtocolVersion;
    if (!cfg.isSpeechApplicationCompatible()) {
      throw DialogSystemException(
          "Non-matching versions between the speech application and the Dialog Manager");
    }
    LOG_INFO("Dialog Manager. Initialising...");
    LOG_INFO("Initialise storage...");
    cfg.initStorage();
    // Copied after the user settings and the storage setup, so that it still describes the pass
    // when the dialogue is gone.
    passConfig_ = cfg;
    // Cleared for each pass; a voice failure of the previous one would otherwise keep say
    // answering with a status prompt.
    ttsFailureKind_ = 0;

    // With the microphone forwarded to the output there is no room for prompts: usingOutput and
    // forwardingMicrophone both true give false here, and buildComponents then turns forwarding
    // on.
    const bool outputCarriesPrompts = cfg.usingOutput && !cfg.forwardingMicrophone;
    buildComponents(outputCarriesPrompts);

    if (audio_ != nullptr) {
      // A request wakes the recognition loop from its wait for audio.
      AudioIO *audio = audio_;
      commandsHandler_.setWakeUp([audio] { audio->wakeInput(); });
    }
    dialogue_ = pass_.dialogue.get();
    // From here on exit takes effect; before this it returns without doing anything.
    passActive_.store(true);
    LOG_INFO("Starting the Dialog Manager...");
    if (asr_ != nullptr) {
      if (!asr_->start()) throw DialogSystemException("Error starting ASR component.");
    }
    // Announces a voice that does not fit (kind 2). A missing resource (kind 1) is not announced
    // here, but say answers with its prompt later.
    if (cfg.promptsInsteadOfErrors && ttsFailureKind_ != 0 && ttsFailureKind_ != 1 &&
        nlg_ != nullptr) {
      nlg_->playStatusPrompt(Nlg::WrongTtsVoice);
    }
    if (asr_ != nullptr) loadIgnoreValuesFromFile(cfg.ignoreValuesFile);

    // The lock must go before any listener is called: a callback may call exit, which locks the
    // same non-recursive mutex on this thread.
    startup.unlock();
    runState_.store(Running);
    if (listener != nullptr) {
      // Set before the call, so that a listener that throws is not completed a second time by the
      // handler below.
      reported = true;
      listener->onCompleted(true, "");
    }
    const SystemStatus status = getSystemStatus();
    if (DialogSystemListener *l = listener_.load()) l->onReady(status);
    LOG_INFO("The Dialog Manager is Ready.");

    mainLoop();

    // mainLoop may have released the recogniser already when the audio asked for the exit; it must
    // not be released twice.
    if (asr_ != nullptr && asr_->getState() != Asr::Released) {
      bool ok;
      if (asr_->gateless && dialogue_ != nullptr && !dialogue_->isInputOpen()) {
        ok = asr_->shutdown();
      } else {
        ok = asr_->release(false);
      }
      if (!ok) throw DialogSystemException("Error while deinitializing the recognizer!");
    }
    endOfPass();
    return true;
  } catch (...) {
    // The rethrow sorts the exception by type: a DialogSystemException supplies its text, anything
    // else is reported with the general one.
    std::string text = "Unexpected error";
    try {
      throw;
    } catch (const DialogSystemException &e) {
      text = e.what();
    } catch (...) {
    }
    // A failure during startup still holds the lock, one after ready has given it up. Either way
    // passActive_ and dialogue_ change under it, which is what exit relies on.
    if (!startup.owns_lock()) startup.lock();
    passActive_.store(false);
    dialogue_ = nullptr;
    startup.unlock();
    releasePass();
    LOG_ERROR("%s", text.c_str());
    LOG_ERROR("Critical Error. Closing the Dialog Manager.");
    powerSaving_.store(0);
    // A listener that already heard "ready" is not told again.
    if (listener != nullptr && !reported) listener->onCompleted(false, text);
    if (DialogSystemListener *l = listener_.load()) l->onError(text);
    return false;
  }
}

// Creates the configured engine. With promptsInsteadOfErrors a missing resource (kind 1) or an
// unsuitable voice (kind 2) is remembered and the pass goes on without speech; without it the
// exception travels on and fails the pass.
void DialogSystem::buildTts() {
  LOG_INFO("Initialise TTS...");
  if (builder_ != nullptr && !builder_->carriesTts()) {
    throw DialogSystemException(
        "Dialog manager built without a TTS engine, but configured to use one");
  }
  AppConfig &cfg = config();
  try {
    TtsConfig ttsConfig(cfg.ttsConfigFile);
    const std::string language = pass_.dialogue ? pass_.dialogue->language() : std::string();
    // A configuration that names no language skips the comparison.
    if (!ttsConfig.language.empty() && languageIdentifier(ttsConfig.language) != language) {
      throw WrongTtsVoiceException("TTS voice language (" + ttsConfig.language +
                                   ") does not match the speech application language (" +
                                   language + ")");
    }
    // The engine receives a pointer to the dialogue's exit flag, so it has to be destroyed before
    // the dialogue; releasePass does this through forgetPassComponents.
    ownTts_ = builder_->makeTts(cfg, ttsConfig, &pass_.dialogue->exitRequested());
    tts_ = ownTts_.get();
  } catch (const MissingTtsResourceException &e) {
    if (!cfg.promptsInsteadOfErrors) throw;
    LOG_ERROR("%s", e.what());
    ttsFailureKind_ = 1;
  } catch (const WrongTtsVoiceException &e) {
    if (!cfg.promptsInsteadOfErrors) throw;
    LOG_ERROR("%s", e.what());
    ttsFailureKind_ = 2;
  }
  if (ttsFailureKind_ != 0) {
    // Tells the dialogue as well, since tts_ stays null and the pass continues.
    if (pass_.dialogue) pass_.dialogue->setTtsFailed(true);
  } else if (tts_ == nullptr) {
    throw DialogSystemException(
        "Dialog manager built without a TTS engine, but configured to use one");
  }
}

// Hands the pass's settings to the recogniser and configures it.
void DialogSystem::configureAsr(const AppConfig &cfg) {
  // openRequested and restartRequested are what mainLoop polls, so these values decide what its
  // first turn does with the recogniser.
  asr_->restartRequested = cfg.restartRequested;
  asr_->openRequested = cfg.openRequested;
  asr_->closeRequested = cfg.closeRequested;
  asr_->gateless = cfg.gateless;
  asr_->sem3InUse = cfg.useSEM3;
  LOG_INFO("Initialise ASR...");
  if (!asr_->configure(cfg.gateless)) throw DialogSystemException("Error initialising ASR component.");
}

// A player or text-to-speech engine attached by the caller has nothing to
// play to when the audio output does not carry the prompts.
void DialogSystem::disableOutputComponents() {
  // Just the pointers are dropped, the objects stay with their owners. A later pass that carries
  // prompts finds no player here and makes its own.
  if (player_ != nullptr) {
    LOG_WARNING("Disabling set player because the audio output is not active");
    player_ = nullptr;
  }
  if (tts_ != nullptr) {
    LOG_WARNING("Disabling set TTS because the audio output is not active");
    tts_ = nullptr;
  }
}

// Builds in order of dependency: dialogue model, output, language understanding, prompts, audio
// and recogniser, then the wiring and the initialisation that needs it. Any failure throws, and
// releasePass clears up whatever exists by then.
void DialogSystem::buildComponents(bool outputCarriesPrompts) {
  PassBuilder &b = *builder_;
  PassDialogue &dialogue = *pass_.dialogue;
  AppConfig &cfg = dialogue.config();
  DialogSystemListener *listener = listener_.load();

  dialogue.takeConfigurationValues();
  LOG_INFO("Loading the Dialogue Model...");
  if (!dialogue.loadDialog(cfg.dialogFile)) throw DialogSystemException("Error loading dialog.");

  if (!outputCarriesPrompts) {
    disableOutputComponents();
  } else {
    // The player may be the caller's or one left from the pass before, since releasePass keeps it;
    // its tracker is pointed at the current listener again.
    if (player_ != nullptr) {
      player_->playbackTracker().setListener(listener);
    } else {
      LOG_INFO("Initialise Player...");
      // Destroys an old player before the new one is made; the assignment alone would have both
      // alive for a moment.
      ownPlayer_.reset();
      ownPlayer_ = b.makePlayer();
      player_ = ownPlayer_.get();
    }
    // An engine attached by the caller wins over the configured one, and the semantic processor
    // below follows the same rule.
    if (tts_ == nullptr && cfg.useTts) buildTts();
  }

  if (cfg.useNLU && semanticProcessor_ == nullptr) {
    LOG_INFO("Initialise Classifier...");
    ownSemanticProcessor_ = b.makeSemanticProcessor(cfg.intentModelPath);
    semanticProcessor_ = ownSemanticProcessor_.get();
  }
  pass_.nlu = b.makeNlu(semanticProcessor_);
  pass_.blogic = b.makeBLogic(outputCarriesPrompts && cfg.useEarcons);
  pass_.nlg = b.makeNlg(this, player_, outputCarriesPrompts, dialogue.language(), cfg);
  nlg_ = pass_.nlg.get();
  const bool forwarding = cfg.forwardingMicrophone && cfg.usingOutput;
  // Remembered for releasePass, which has to take the audio and the FIFO down first in this case.
  recogniserOwnsInput_ = b.recogniserOwnsInputFifo();
  if (recogniserOwnsInput_) {
    pass_.asr = b.makeRecogniserWithInput(cfg, forwarding, listener);
    if (!pass_.asr) throw DialogSystemException("Error initialising ASR component.");
    asr_ = pass_.asr.get();
    // The FIFO comes out of the recogniser here, so the recogniser has to be made first and the
    // audio after it. In the other branch the FIFO stands alone and the audio is initialised
    // before the recogniser exists.
    pass_.inputFifo = b.inputFifoOf(*asr_);
    if (!pass_.inputFifo) throw DialogSystemException("Input fifo initialisation failed");
    pass_.audio = b.makeAudio(cfg, *pass_.inputFifo, player_, forwarding, listener);
    audio_ = pass_.audio.get();
    if (!audio_->initialise()) throw DialogSystemException("Audio initialisation error.");
  } else {
    pass_.inputFifo = b.makeInputFifo(cfg.audioBufferSize);
    pass_.audio = b.makeAudio(cfg, *pass_.inputFifo, player_, forwarding, listener);
    audio_ = pass_.audio.get();
    if (!audio_->initialise()) throw DialogSystemException("Audio initialisation error.");
    pass_.asr = b.makeAsr(cfg, *pass_.inputFifo, forwarding, listener);
    asr_ = pass_.asr.get();
  }

  if (outputCarriesPrompts) {
    if (cfg.useTts && ttsFailureKind_ == 0 && tts_ != nullptr) b.attachTts(*tts_, *audio_);
    if (player_ != nullptr) {
      b.attachPlayer(*player_, *audio_);
      // Records exactly which player was attached, so that releasePass detaches that one.
      attachedPlayer_ = player_;
    }
  }

  // The parts refer to each other, so they are connected once all of them exist and before the
  // prompt output, recogniser and language understanding are initialised.
  dialogue.attach(asr_, pass_.blogic.get(), pass_.nlu.get(), nlg_, &commandsHandler_,
                  pass_.timer.get());
  asr_->audioIO = audio_;
  asr_->setDialogueManager(dialogue.manager());
  pass_.blogic->setContext(this);
  pass_.nlu->setDialogueManager(dialogue.manager());

  LOG_INFO("Initialise NLG...");
  if (!nlg_->init()) throw DialogSystemException("Error initialising NLG component.");
  if (forwarding) b.registerForwarding(*asr_, *audio_);

  configureAsr(cfg);
  LOG_INFO("Initialise NLU...");
  if (!pass_.nlu->initialise()) throw DialogSystemException("Error initialising NLU component.");
}

// One turn serves the recogniser, then the queued requests, then an exit asked for by the audio,
// and rests before the next. An exception from any step leaves the loop and fails the pass.
void DialogSystem::mainLoop() {
  bool powerSavingAtStartDone = false;
  while (!exitFlag_->load()) {
    Asr *asr = asr_;
    if (powerSaving_.load() == 0) {
      if (config().startToPowerSavingMode && !powerSavingAtStartDone) {
        // Done once per pass, and marked before the attempt; otherwise the system would fall
        // asleep again right after a request had woken it.
        powerSavingAtStartDone = true;
        setPowerSavingMode(true);
      } else if (asr != nullptr) {
        if (asr->openRequested) asr->recognitionLoop();
        if (asr->restartRequested) restartRecogniser();
      }
    }
    // Without a recogniser the state counts as Started, so that requests are still executed.
    const int state = asr != nullptr ? asr->getState() : Asr::Started;
    // While the recogniser is configured but not started, or released, requests stay in the queue;
    // if the run ends first, its end answers them.
    if (commandsHandler_.hasPending() && state != Asr::Configured && state != Asr::Released) {
      commandsHandler_.processPending();
    }
    if (audio_ != nullptr && audio_->exitRequested() && asr != nullptr &&
        asr->getState() != Asr::Released) {
      // shutdown sets the dialogue manager's exit flag itself; setting it
      // here as well covers a pass without dialogue manager.
      const bool ok = powerSaving_.load() == 1 ? asr->release(false) : asr->shutdown();
      if (!ok) throw DialogSystemException("Error while deinitializing the recognizer!");
      exitFlag_->store(true);
    }
    // Keeps an idle loop from spinning; a request that arrives during the rest waits for up to
    // about a tenth of a second.
    sleepTurn();
  }
}

// Configures and starts the recogniser again in the running pass. A failure does not throw: it
// goes to onError and asks for an exit, so the pass ends in the ordinary way.
void DialogSystem::restartRecogniser() {
  Asr &asr = *asr_;
  std::string failure;
  if (!asr.configure(asr.gateless)) {
    failure = "Error initialising ASR component.";
  } else if (!asr.start()) {
    failure = "Error starting ASR component.";
  }
  // Cleared on success and on failure, otherwise mainLoop would try the restart again on its next
  // turn.
  asr.restartRequested = false;
  if (failure.empty()) {
    if (!asr.gateless) asr.recognitionLoop();
    return;
  }
  // A recogniser that cannot run again would leave every request waiting:
  // end the dialog system so that it can be restarted from outside.
  LOG_ERROR("%s", failure.c_str());
  LOG_ERROR("Critical error occurred while processing request. Exiting.");
  if (DialogSystemListener *l = listener_.load()) l->onError(failure);
  exit();
}

void DialogSystem::endOfPass() {
  powerSaving_.store(0);
  {
    // exit uses the flag, the recogniser and the audio under this mutex. After this block a late
    // exit sees no active pass and returns, so releasePass can destroy them.
    std::lock_guard<std::mutex> lock(startupMutex_);
    passActive_.store(false);
    dialogue_ = nullptr;
  }
  releasePass();
}

// Takes down a complete pass or one that failed halfway; what was never built is null and is
// skipped.
void DialogSystem::releasePass() {
  // The wake-up function holds a raw pointer to the audio object, so it is removed before that
  // object goes.
  commandsHandler_.setWakeUp(nullptr);
  // The audio streams read the FIFOs of the text-to-speech and of the
  // recogniser's microphone forwarding: close them before those go.
  if (pass_.audio) {
    pass_.audio->deinitialise();
    if (attachedPlayer_ != nullptr && builder_ != nullptr) {
      builder_->detachPlayer(*attachedPlayer_, *pass_.audio);
    }
  }
  attachedPlayer_ = nullptr;
  // Frees the engine after the streams that read its FIFO are closed and before the dialogue whose
  // exit flag it points to.
  forgetPassComponents();
  // In reverse order of construction: a recogniser that owns the input FIFO
  // outlives the audio callback that writes into it.
  if (recogniserOwnsInput_) {
    pass_.audio.reset();
    pass_.inputFifo.reset();
  }
  // Reset because the next pass can fail before it asks its builder, and would then be torn down
  // by the old answer.
  recogniserOwnsInput_ = false;
  pass_.asr.reset();
  pass_.audio.reset();
  pass_.inputFifo.reset();
  pass_.nlg.reset();
  pass_.blogic.reset();
  pass_.nlu.reset();
  pass_.timer.reset();
  // Goes last: its configuration, exit flag and manager were handed to the other parts.
  pass_.dialogue.reset();
  exitFlag_ = &exitRequested_;
  // Falls back to the components given through setPassComponents, so that no pointer to a
  // destroyed part remains.
  asr_ = components_.asr;
  audio_ = components_.audio;
  nlg_ = components_.nlg;
}

// Keeps the pointers without owning them. During a pass they are just stored, and releasePass puts
// them in place when it ends.
void DialogSystem::setPassComponents(const PassComponents &components) {
  components_ = components;
  if (!pass_.dialogue && !passActive_.load()) {
    asr_ = components.asr;
    audio_ = components.audio;
    nlg_ = components.nlg;
  }
}

// Drops the caller's engine and semantic processor along with the built ones, so what a caller
// attached serves one pass. The player is left out and survives a restart.
void DialogSystem::forgetPassComponents() {
  semanticProcessor_ = nullptr;
  ownSemanticProcessor_.reset();
  tts_ = nullptr;
  ownTts_.reset();
}

// Asks the pass to exit, joins the run thread and only then clears the pointers that thread was
// using. It must not be called on the run thread, which would have to join itself.
void DialogSystem::deinitialise() {
  LOG_DEBUG("DialogSystem deinitialisation started");
  try {
    exit();
  } catch (const DialogSystemException &e) {
    // A failing exit is logged and the clean-up continues.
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

// Runs at the start of each pass that has a recogniser. Without a file, ignore values that came
// from a file are unloaded and those set through the API stay. A file that opens but holds no
// value fails the pass.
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
    // Carriage returns are dropped and lines left empty are skipped: "yes\r\n\r\nno" yields the
    // entries "yes" and "no".
    std::string kept;
    for (char c : line)
      if (c != '\r') kept += c;
    if (!kept.empty()) entries.emplace_back(kept, AppConfig::kIgnoreSlotId);
  }
  if (entries.empty()) throw DialogSystemException("Ignore values file empty");
  // The false marks the content as coming from the file, which is what the check at the top asks
  // for when the file is gone.
  if (!asr.loadDynamicSlot(slot, entries, false)) {
    throw DialogSystemException("Error loading ignore values");
  }
  LOG_INFO("Ignore values loaded from file");
}

// ---- request executors ------------------------------------------------------

void DialogSystem::checkNotPowerSaving() const {
  // Power saving has the audio streams stopped, so listening, activation mode, play and say are
  // refused. stopPlayback, the slot requests and the status do not ask this and still work.
  if (powerSaving_.load() == 1) throw RequestRejectedException("Dialog manager is not running");
}

Asr &DialogSystem::requireAsr() const {
  if (asr_ == nullptr) throw RequestRejectedException("Recognizer component not available");
  return *asr_;
}

// dialogue_ is set once a pass is built, so a call outside a pass is refused here instead of
// following a null pointer.
PassDialogue &DialogSystem::requireDialogue() const {
  if (dialogue_ == nullptr) {
    throw RequestRejectedException("Dialogue manager component not available");
  }
  return *dialogue_;
}

// Callable from any thread. Without an active pass it returns before touching the run state, so
// the state of the last run remains.
void DialogSystem::exit() {
  LOG_DEBUG("Request to exit");
  if (!passActive_.load()) return;
  runState_.store(Exiting);
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(startupMutex_);
    // Asked again under the lock, because the pass may have failed or ended while this call waited
    // for it.
    if (!passActive_.load()) return;
    exitFlag_->store(true);
    if (asr_ != nullptr) ok = asr_->requestExit();
    // A recogniser waiting for audio would not notice the flag, so its input is woken.
    if (audio_ != nullptr) audio_->wakeInput();
  }
  // Thrown after the flag is set and the input woken, so the pass still ends when the recogniser
  // reports a problem.
  if (!ok) throw DialogSystemException("Unexpected error during exit");
}

void DialogSystem::setListening(bool open) {
  LOG_DEBUG("Request to change listening mode");
  checkNotPowerSaving();
  PassDialogue &dialogue = requireDialogue();
  if (open) {
    // A running prompt is stopped before the microphone opens.
    if (audio_ != nullptr) audio_->stopPlayback(true);
    if (!dialogue.startListening()) throw DialogSystemException("Error opening microphone");
  } else {
    if (!dialogue.stopListening()) throw DialogSystemException("Error closing microphone");
  }
}

void DialogSystem::setActivationMode(int mode) {
  LOG_DEBUG("Request to change activation mode");
  checkNotPowerSaving();
  // The mode is checked before anything is changed; an unknown one such as 9 leaves the
  // configuration and the recogniser as they were.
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
  config().activationMode = mode;
  // The live configuration goes with the dialogue, so the copy that answers afterwards is kept in
  // step. A new pass starts from its own configuration again.
  passConfig_.activationMode = mode;
  asr.changeActivationMode(mode);
}

void DialogSystem::play(const std::vector<std::string> &files) {
  LOG_DEBUG("Request to play files");
  checkNotPowerSaving();
  if (player_ == nullptr) {
    throw PlayerNotConfiguredRejection("Dialog manager is not configured to use audio playback");
  }
  if (nlg_ == nullptr) throw RequestRejectedException("Prompt output component not available");
  nlg_->playAudioFiles(files);
}

// Allowed in power saving too, and successful when there is neither a player nor an engine.
void DialogSystem::stopPlayback() {
  LOG_DEBUG("Request to stop playback");
  if (player_ != nullptr) player_->stop();
  if (tts_ != nullptr) tts_->stop();
}

void DialogSystem::setPowerSavingMode(bool on) {
  if (on) {
    LOG_DEBUG("Request to activate power saving mode");
    if (powerSaving_.load() == 1) throw RequestRejectedException("Already in power saving mode");
    // Both parts are demanded before the first change, so a refusal leaves nothing half switched.
    PassDialogue &dialogue = requireDialogue();
    Asr &asr = requireAsr();
    if (!dialogue.closeDialogue(true)) throw DialogSystemException("Error closing the dialog");
    dialogue.setInputOpen(false);
    // Lets what is playing finish; stopping the streams first would cut it off.
    if (audio_ != nullptr) audio_->waitWhilePlaying();
    asr.stopLoop = true;
    if (audio_ == nullptr || !audio_->stop()) {
      throw DialogSystemException("Error stopping the audio streams");
    }
    asr.flushAudio();
    // Set last, so a failure on the way leaves the mode at 0.
    powerSaving_.store(1);
    return;
  }
  LOG_DEBUG("Request to deactivate power saving mode");
  if (powerSaving_.load() != 1) throw RequestRejectedException("Not in power saving mode");
  Asr &asr = requireAsr();
  asr.stopLoop = false;
  // In OPM mode the configuration decides whether mainLoop opens recognition by itself after
  // waking; the other modes keep the flag they had.
  if (config().activationMode == ACTIVATION_OPM) asr.openRequested = config().opmAutostart;
  if (audio_ == nullptr || !audio_->start()) {
    throw DialogSystemException("Error starting the audio streams");
  }
  powerSaving_.store(0);
}

// Shared by the slot and ignore value requests. fromApi travels to the recogniser so that
// loadIgnoreValuesFromFile can tell the two sources apart.
void DialogSystem::loadDynamicSlotEntries(const std::string &name,
                                          const std::vector<DynamicSlotEntry> &entries,
                                          bool fromApi) {
  Asr &asr = requireAsr();
  if (!asr.isValidDynamicSlotName(name)) {
    throw RequestRejectedException("The specified name is not a valid dynamic slot name");
  }
  // The engine refuses content it cannot build; the request fails, the
  // dialog system does not.
  if (!asr.loadDynamicSlot(name, entries, fromApi)) {
    throw RequestRejectedException("Error while loading the dynamic slot");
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
  // Content is cleared by its id and not by the slot name, hence the lookup.
  if (!asr.clearDynamicSlotContent(asr.contentIdOfSlot(name))) {
    throw DialogSystemException("Error while unloading the dynamic slot");
  }
  LOG_INFO("Successfully unloaded dynamic slot (%s)", name.c_str());
}

std::vector<std::string> DialogSystem::getDynamicSlotNames() {
  std::vector<std::string> names;
  for (const std::string &n : requireAsr().hostContextSlotNames()) {
    // The ignore slot is internal and left out; the recogniser's order is kept, and the status
    // reports that slot separately.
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
  // Values from the file take precedence: while the slot has content and the file can be opened,
  // the API may not replace it.
  if (asr.hasDynamicSlotContent(slot) && fileOpens(config().ignoreValuesFile)) {
    throw RequestRejectedException(
        "Ignore values loading rejected because loading from file is active");
  }
  std::vector<DynamicSlotEntry> entries;
  // All values share one id.
  for (const std::string &v : values) entries.emplace_back(v, AppConfig::kIgnoreSlotId);
  loadDynamicSlotEntries(slot, entries, true);
  LOG_INFO("Ignore values loaded");
}

void DialogSystem::unloadIgnoreValues() { unloadDynamicSlot(AppConfig::kIgnoreSlotName); }

// An absolute path is taken as it is; a relative one replaces the last part of the current folder.
// "/opt/app/resources" and "other" give "/opt/app/other", "/resources" gives "/other", and a
// folder without a slash becomes the parent itself: "resources/other".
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
  const std::string folder = resolveResourcesFolder(config().resourcesFolder, path);
  // Checked before anything is changed, so a refused path leaves the current pass running.
  if (readConfigurationFile(folder + "/config.json").empty()) {
    throw InvalidInputRejection("Invalid new configuration path");
  }
  newResourcesFolder_ = folder;
  // Both values must be in place before exit, because run reads them as soon as the pass has
  // ended.
  restartRequested_ = true;
  exit();
}

// Speaks through the engine if there is one. Otherwise, with promptsInsteadOfErrors, a recorded
// failure or a switched-off engine is answered with a status prompt and the request counts as
// done; what remains is refused.
void DialogSystem::say(const std::string &text) {
  checkNotPowerSaving();
  if (tts_ != nullptr) {
    tts_->say(text);
    return;
  }
  LOG_ERROR("Dialog manager is not configured to use TTS");
  const AppConfig &cfg = config();
  if (cfg.promptsInsteadOfErrors && nlg_ != nullptr) {
    if (ttsFailureKind_ != 0) {
      // The failure kind is used directly as the prompt number, so the values 1 and 2 set in
      // buildTts must agree with the numbering in Nlg.
      nlg_->playStatusPrompt(ttsFailureKind_);
      return;
    }
    if (!cfg.useTts) {
      nlg_->playStatusPrompt(Nlg::UseTtsFalse);
      return;
    }
  }
  throw TtsNotConfiguredRejection("Dialog manager is not configured to use TTS");
}

// Serves the ready report and the status request. Parts that are absent leave their fields at the
// defaults instead of failing.
SystemStatus DialogSystem::getSystemStatus() {
  SystemStatus status;
  status.dialogManagerVersion = kDialogManagerVersion;
  status.powerSaving = powerSaving_.load() == 1 ? 1 : 0;
  SpeechApplicationStatus &app = status.speechApplication;
  // The check is needed because getDynamicSlotNames throws without a recogniser.
  if (asr_ != nullptr) {
    for (const std::string &name : getDynamicSlotNames()) {
      DynamicSlotStatus slot;
      slot.name = name;
      slot.loaded = asr_->hasDynamicSlotContent(name);
      app.dynamicSlots.push_back(slot);
    }
    app.ignoreValuesLoaded = asr_->hasDynamicSlotContent(AppConfig::kIgnoreSlotName);
  }
  if (pass_.dialogue) {
    app.language = pass_.dialogue->language();
    app.wakeUpPhrase = pass_.dialogue->wakeUpPhrase();
  }
  app.activationMode = config().activationMode;
  return status;
}

}  // namespace dm
}  // namespace tev
