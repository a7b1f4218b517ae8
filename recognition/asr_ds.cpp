/*
 * Runs speech recognition for a dialogue: it starts audio and the vch helper, feeds microphone
 * frames to the helper and hands its results to the dialogue manager. The expected order is
 * configure, start, recognitionLoop, then release or shutdown; start uses up the configuration
 * that configure parsed. Activation requests mostly set flags that the loop reads on a later pass.
 * Results return through a static callback, which finds its objects in process-wide pointers.
 * Dynamic slot contents are also kept on disk, and start reloads them while the hash of the speech
 * application is unchanged.
 */
#include "recognition/asr_ds.h"

#include <mbedtls/sha256.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "core/audio_io.h"
#include "core/audio_processor.h"
#include "core/blogic.h"
#include "core/cfg.h"
#include "core/commands_handler.h"
#include "core/dialog_system_listener.h"
#include "core/exceptions.h"
#include "core/exit_guard.h"
#include "core/log/log.h"
#include "core/nlg.h"
#include "core/nlu.h"
#include "core/player.h"
#include "core/string_utils.h"
#include "core/timer.h"
#include "dialogue/dialogue_manager.h"
#include "recognition/result_ds.h"

namespace tev {
namespace dm {

namespace {

// Event flags of the helper.
constexpr uint64_t kBeginOfSpeech = 0x1;
constexpr uint64_t kEndOfSpeechFx = 0x2;
constexpr uint64_t kEndOfSpeechRec = 0x4;
constexpr uint64_t kNBestResult = 0x8;
constexpr uint64_t kAbnormalCondition = 0x20;
constexpr uint64_t kSem3Result = 0x200000;
constexpr uint64_t kGateResult = 0x400000;

// One recogniser per process.
DialogueManager *g_dialogueManager = nullptr;
// May be null, so the event code tests it before reporting an abnormal condition.
DialogSystemListener *g_listener = nullptr;
// The event callback is given nothing but the event, so it finds its object here. While this is
// null, events are acknowledged and dropped.
VoconAsr *g_recogniser = nullptr;

// A status packs two codes: the helper's in the low 32 bits, the engine's in the high 32. For
// example 0x0000000500000002 gives helper 2 and engine 5.
unsigned helperPart(vch_Status status) { return static_cast<unsigned>(status & 0xFFFFFFFFu); }
unsigned enginePart(vch_Status status) { return static_cast<unsigned>(status >> 32); }

bool fileOpensForReading(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// Reads and parses the metadata file; the texts are those of the cache.
void readMetadata(const std::string &path, rapidjson::Document &doc) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DialogSystemException("Error opening metadata cache file");
  std::stringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  // The iterative parser keeps its state on the heap, so a deeply nested file cannot exhaust the
  // call stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  if (doc.HasParseError()) throw DialogSystemException("Error parsing metadata cache file");
}

// Writing a document back recurses once per level; a configuration nested
// deeper than this is refused like one that does not parse.
constexpr size_t kMaxConfigurationDepth = 256;

// Walks the tree with its own stack instead of recursion, since the depth is what is in doubt. The
// root is level 1 and scalars count as a level too: [[1]] reaches depth 3, so it passes a limit of
// 3 and exceeds a limit of 2.
bool nestedDeeperThan(const rapidjson::Value &root, size_t limit) {
  std::vector<std::pair<const rapidjson::Value *, size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    const rapidjson::Value *v = pending.back().first;
    const size_t depth = pending.back().second;
    pending.pop_back();
    if (depth > limit) return true;
    if (v->IsArray()) {
      for (const rapidjson::Value &e : v->GetArray()) pending.emplace_back(&e, depth + 1);
    } else if (v->IsObject()) {
      for (const auto &m : v->GetObject()) pending.emplace_back(&m.value, depth + 1);
    }
  }
  return false;
}

// Opening at the end makes tellg return the file size; its failure value of -1 is caught by the
// same comparison as an empty file.
bool emptyOrUnreadable(const char *path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return !in || in.tellg() <= 0;
}

// The file a failed start points at, as far as the status tells: the
// acoustic model for its statuses; for a context, the first context file (in
// the order the helper creates them) that does not open or is empty. Empty
// when no file can be named.
std::string fileOfStartFailure(const vch_Config &config, uint32_t helperStatus) {
  switch (helperStatus) {
    case vch_eStatusErrorCreatingInputStreamForAcmodFile:
    case vch_eStatusErrorCreatingAcmodObject:
      // A model loaded from memory has no path, so there is no file to name for it.
      if (config.acmodLoadType == vch_eLoadFile && config.acmodFilePath != nullptr) {
        return config.acmodFilePath;
      }
      return std::string();
    case vch_eStatusErrorCreatingInputStreamForContextFile:
    case vch_eStatusErrorCreatingContextObject:
      for (uint32_t i = 0; i < config.contextCount; ++i) {
        const vch_ContextConfig &context = config.contexts[i];
        if (context.loadType == vch_eLoadFile && context.filePath != nullptr &&
            emptyOrUnreadable(context.filePath)) {
          return context.filePath;
        }
      }
      return std::string();
    default:
      return std::string();
  }
}

// True when the file is gone afterwards (also when it never existed).
bool removeFileIfPresent(const std::string &path) {
  // ENOENT counts as success because the wanted state, no such file, is already reached.
  return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

// A dialogue that waits for an answer counts as open as well.
bool dialogueOpen(const DialogueManager *dm) {
  return dm->state == DialogueOpened || dm->state == WaitingAnswer;
}

}  // namespace

VoconAsr::VoconAsr(AudioFifo &inputFifo, AudioProcessor *processor, int sampleRate, int channels,
                   uint32_t frameSamplesPerChannel, uint32_t frameSamples,
                   uint32_t audioBufferSize, bool forwarding, bool inTestMode, int testDuration,
                   DialogSystemListener *listener)
    : VoconAsr(inputFifo, nullptr, processor, sampleRate, channels, frameSamplesPerChannel,
               frameSamples, audioBufferSize, forwarding, inTestMode, testDuration, listener) {}

// Recogniser that runs on linked-in model images and its own input FIFO. The FIFO is passed on by
// reference before it is constructed, which works because the target constructor just binds it;
// the allocation has to wait for this body. The models are kept by pointer, so they must outlive
// this object.
VoconAsr::VoconAsr(const LinkedModels &models, AudioProcessor *processor, int sampleRate,
                   int channels, uint32_t frameSamplesPerChannel, uint32_t frameSamples,
                   uint32_t audioBufferSize, bool forwarding, bool inTestMode, int testDuration,
                   DialogSystemListener *listener)
    : VoconAsr(ownInputFifo_, &models, processor, sampleRate, channels, frameSamplesPerChannel,
               frameSamples, audioBufferSize, forwarding, inTestMode, testDuration, listener) {
  ownInputFifo_.allocate(audioBufferSize);
}

VoconAsr::VoconAsr(AudioFifo &inputFifo, const LinkedModels *models, AudioProcessor *processor,
                   int sampleRate, int channels, uint32_t frameSamplesPerChannel,
                   uint32_t frameSamples, uint32_t audioBufferSize, bool forwarding,
                   bool inTestMode, int testDuration, DialogSystemListener *listener)
    : Asr(processor, forwarding, inTestMode, testDuration),
      sampleRate(sampleRate),
      channels(channels),
      linkedModels(models),
      inputFifo(inputFifo),
      frameSamplesPerChannel(frameSamplesPerChannel),
      frameBytesPerChannel(2 * frameSamplesPerChannel),
      frameSamples(frameSamples),
      frameBytes(2 * frameSamples),
      audioBufferSize(audioBufferSize) {
  // Samples are 16 bits wide, hence the factor 2 in the byte sizes above: a frame of 320 samples
  // takes 640 bytes.
  state = Configured;
  restartRequested = false;
  openRequested = false;
  closeRequested = false;
  g_listener = listener;
  // The object constructed last receives the helper's events; configure claims them again for the
  // object it runs on.
  g_recogniser = this;
  // Without forwarding this FIFO has no storage, which is why its users test the flag before they
  // touch it.
  if (forwarding) forwardingFifo.allocate(audioBufferSize);
}

// Closes a helper that is still open and frees a configuration that start did not use up. The
// process-wide pointers are cleared only if they still belong to this object, because a newer
// recogniser may have taken them over.
VoconAsr::~VoconAsr() {
  state = Released;
  LOG_DEBUG("Recognition ended, releasing resources...");
  if (instance != nullptr) closeHelper();
  if (parsedConfig != nullptr) vch_ConfigFree(parsedConfig);
  if (g_recogniser == this) {
    g_recogniser = nullptr;
    g_dialogueManager = nullptr;
  }
}

// The handle is set to null even when closing fails, so release and the destructor, which test it,
// do not close the same instance twice.
bool VoconAsr::closeHelper() {
  lastStatus = vch_Close(&instance);
  instance = nullptr;
  if (helperFailed(lastStatus)) {
    logHelperError("Got error (helper: %u, vocon: %u) while destructing the recogniser.",
                   lastStatus);
    return false;
  }
  return true;
}

bool VoconAsr::restartAudioSource() {
  lastStatus = vch_AudioSourceRestart(instance);
  if (helperFailed(lastStatus)) {
    logHelperError("Got error (helper: %u, vocon: %u) while sending activate message in WUW.",
                   lastStatus);
    return false;
  }
  return true;
}

// The helper half alone decides: a status with an engine code but a helper code of 0 counts as
// success.
bool VoconAsr::helperFailed(vch_Status status) const { return helperPart(status) != 0; }

// The format must hold exactly two %u, the helper code first and the engine code second.
void VoconAsr::logHelperError(const char *format, vch_Status status) const {
  log_message(LOG_ERR, __FILE__, __LINE__, format, helperPart(status), enginePart(status));
}

// The content id is the file name: id 7 in the folder /data gives /data/7.dat. Records in the
// metadata therefore need no path of their own.
std::string VoconAsr::cacheFilePath(int id) const {
  return dialogueManager->config.storageFolder + "/" + std::to_string(id) + ".dat";
}

std::string VoconAsr::metadataPath() const {
  return dialogueManager->config.dynamicSlotsMetadataFile;
}

// ---- Configuration, start and release ----------------------------------------

bool VoconAsr::configure(bool gatelessMode) {
  // The callback reads the dialogue manager from this global, so it has to be set before a helper
  // exists that can raise events.
  g_dialogueManager = dialogueManager;
  g_recogniser = this;
  state = Configured;
  const AppConfig &config = dialogueManager->config;
  asrConfig = readConfigurationFile(config.asrConfigFile);
  // The folder goes into the raw text before it is parsed as JSON. It must therefore contain no
  // characters that JSON would need escaped.
  asrConfig = regexReplace(asrConfig, "PATH", config.speechApplicationFolder);
  asrConfig = adaptRecogniserConfiguration(asrConfig);
  // A configuration from an earlier call is still here if start has not run since; free it before
  // the pointer is overwritten.
  if (parsedConfig != nullptr) {
    vch_ConfigFree(parsedConfig);
    parsedConfig = nullptr;
  }
  parsedConfig = vch_ParseConfiguration(asrConfig.c_str());
  if (parsedConfig == nullptr) {
    LOG_ERROR("Configuration parsing failed.\n");
    std::fflush(stdout);
    return false;
  }
  if (linkedModels != nullptr) {
    // On failure the parsed configuration is dropped, so a start after this reports an error
    // instead of running without the images.
    if (!useLinkedModels(*parsedConfig)) {
      vch_ConfigFree(parsedConfig);
      parsedConfig = nullptr;
      LOG_ERROR("Configuration parsing failed.\n");
      std::fflush(stdout);
      return false;
    }
    // Context 3 of the images is the semantic pipeline.
    sem3InUse = true;
    dialogueManager->config.useSEM3 = true;
  }
  parsedConfig->noResultText = 0;
  parsedConfig->eventCallback = &VoconAsr::onRecogniserEvent;
  // The parameter governs this field alone. The silence settings in adaptRecogniserConfiguration
  // depend on the gateless member instead, so both have to agree with the activation mode.
  parsedConfig->noInitialGateArming = gatelessMode ? 1 : 0;
  return true;
}

// Turns a file-based configuration into one that loads from memory. The table gets pointers into
// linkedModels, not copies, so the images must stay valid while the configuration is in use.
bool VoconAsr::useLinkedModels(vch_Config &config) const {
  const LinkedModels &m = *linkedModels;
  // The file's acoustic model and contexts only had to parse; the images
  // replace them, always as these three contexts.
  const struct {
    int32_t id;
    int32_t type;
    LinkedModels::Image image;
  } kContexts[] = {{1, vch_eContextGateRec, m.wakeUpWord},
                   {2, vch_eContextRec, m.dictation},
                   {3, vch_eContextSem3, m.nlu}};
  const uint32_t count = sizeof kContexts / sizeof kContexts[0];
  // Allocated before anything old is freed, so a failure leaves the configuration as it was. The
  // zeroed memory also leaves the file paths of the new contexts null.
  auto *contexts = static_cast<vch_ContextConfig *>(std::calloc(count, sizeof(vch_ContextConfig)));
  if (contexts == nullptr) return false;
  // The path strings belong to the table entries, so they go before the table that leads to them.
  for (uint32_t i = 0; i < config.contextCount; ++i) std::free(config.contexts[i].filePath);
  std::free(config.contexts);
  for (uint32_t i = 0; i < count; ++i) {
    contexts[i].id = kContexts[i].id;
    contexts[i].type = kContexts[i].type;
    contexts[i].loadType = vch_eLoadMemory;
    contexts[i].image = kContexts[i].image.bytes;
    contexts[i].imageSize = kContexts[i].image.size;
    contexts[i].load = 1;
  }
  config.contexts = contexts;
  config.contextCount = count;
  std::free(config.acmodFilePath);
  config.acmodFilePath = nullptr;
  config.acmodLoadType = vch_eLoadMemory;
  config.acmodImage = m.acousticModel.bytes;
  config.acmodImageSize = m.acousticModel.size;
  return true;
}

// Overrides selected engine parameters with values from the application configuration and returns
// the text anew. A text that is refused comes back as "null", so the caller has one string to
// parse in either case.
std::string VoconAsr::adaptRecogniserConfiguration(const std::string &text) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
  const bool refused = doc.HasParseError() || nestedDeeperThan(doc, kMaxConfigurationDepth);
  if (!refused && doc.IsObject()) {
    AppConfig &config = dialogueManager->config;
    auto contexts = doc.FindMember("contexts");
    // A third context switches the semantic results on, here and in the shared configuration. With
    // two or fewer the flags stay as they are.
    if (contexts != doc.MemberEnd() && contexts->value.IsArray() && contexts->value.Size() > 2) {
      sem3InUse = true;
      config.useSEM3 = true;
    }
    auto params = doc.FindMember("params");
    if (params != doc.MemberEnd() && params->value.IsArray()) {
      // The silence parameters are zeroed further down for PWT without a gate; in the other modes
      // the values of the file remain.
      const bool silenceOff = config.activationMode == ACTIVATION_PWT && gateless;
      for (rapidjson::Value &param : params->value.GetArray()) {
        if (!param.IsObject()) continue;
        auto name = param.FindMember("name");
        auto value = param.FindMember("value");
        // Elements without a name text or a value are left as they are.
        if (name == param.MemberEnd() || !name->value.IsString() || value == param.MemberEnd()) {
          continue;
        }
        const std::string n = name->value.GetString();
        if (n == "LH_CTX_PARAM_GATE_WORDCONF" || n == "LH_CTX_PARAM_GATE_TAGCONF") {
          value->value.SetInt64(config.gateConfidences);
        }
        if (n == "LH_CTX_PARAM_IG_LOWCONF" || n == "LH_CTX_PARAM_IG_HIGHCONF") {
          value->value.SetInt64(config.minSemanticResultConfidence);
        }
        if (n == "LH_CTX_PARAM_TIMEOUT_SPEECH") {
          // The limit is scaled by 1000 in 64-bit arithmetic before the comparison. With a maximum
          // of 8 the limit is 8000: a value of 5000 is raised to 8000, and 9000 stays. A value
          // that is not an unsigned integer is left alone.
          const uint64_t minimum = static_cast<uint64_t>(config.maxTimeUntilFirstSpeechResult) * 1000;
          if (value->value.IsUint64() && value->value.GetUint64() < minimum) {
            LOG_WARNING(
                "LH_CTX_PARAM_TIMEOUT_SPEECH too short. Increasing to maxTimeUntilFirstSpeechResult");
            value->value.SetUint64(minimum);
          }
        }
        if ((n == "LH_FX_PARAM_TSILENCE" || n == "LH_CTX_PARAM_TSILENCE" ||
             n == "LH_CTX_PARAM_TSILENCE_FX" || n == "LH_FX_PARAM_TIMEOUT_LSILENCE") &&
            silenceOff) {
          value->value.SetUint64(0);
        }
      }
    }
  } else if (refused) {
    // Only a text that does not parse (or nests too deeply) becomes "null";
    // another root is written back as it is.
    doc.SetNull();
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Brings up audio, then the helper, then the cached dynamic slots. The parsed configuration is
// used up whether or not this succeeds, so configure has to run again before another start.
bool VoconAsr::start() {
  stopLoop = false;
  if (audioIO == nullptr || !audioIO->start()) {
    LOG_ERROR("Audio start failed");
    return false;
  }
  LOG_DEBUG("Starting the recognizer...");
  vch_Status status = vch_eStatusOk;
  std::string failedFile;
  if (parsedConfig == nullptr) {
    // A missing configuration is given a helper status, so it takes the same error path as a
    // failed creation.
    status = vch_eStatusErrorNullPointerPassed;
  } else {
    status = vch_Create(parsedConfig, &instance);
    // The file has to be found now: its path lives in the configuration, which is freed on the
    // next line.
    if (helperFailed(status)) failedFile = fileOfStartFailure(*parsedConfig, helperPart(status));
    vch_ConfigFree(parsedConfig);
    parsedConfig = nullptr;
  }
  lastStatus = status;
  if (helperFailed(status)) {
    logHelperError("Got error (helper: %u, vocon: %u) while starting the recognizer.", status);
    // The numbers alone do not say what to mend.
    if (failedFile.empty()) {
      LOG_ERROR("Recognizer not started: %s", vch_StatusName(helperPart(status)));
    } else {
      LOG_ERROR("Recognizer not started: %s (%s)", vch_StatusName(helperPart(status)),
                failedFile.c_str());
    }
    // Audio is already running at this point and has to be shut down along with whatever the
    // helper left behind.
    release(false);
    return false;
  }
  // A new helper instance holds no dynamic content: records of an earlier
  // instance (before a mode change) are void; the cache refills them.
  dynamicSlotContents.clear();
  // Cache files change only under this lock; an exit that cannot wait for
  // the run takes it first (core/exit_guard.h).
  std::lock_guard<std::recursive_mutex> whole(wholeFilesMutex());
  // There are three normal outcomes: no metadata means nothing to load, a matching hash loads the
  // cache, and a differing hash removes it. An exception from any of these steps means damage and
  // ends in discardDynamicSlotCache.
  try {
    if (!fileOpensForReading(metadataPath())) {
      LOG_INFO("No cached dynamic slots.");
    } else if (checkDynamicSlotCache()) {
      LOG_DEBUG("Using cache from the speech application");
      loadDynamicSlotCache();
      LOG_INFO("Dynamic slots cache loaded");
    } else {
      LOG_DEBUG("Speech application changed. Removing cache");
      removeDynamicSlotCache();
      LOG_INFO("Dynamic slots cache removed");
    }
  } catch (const DialogSystemException &e) {
    // A cache is only a shortcut: a damaged one must not keep the device
    // down. Its slots start empty and the next load builds them afresh.
    LOG_ERROR("%s", e.what());
    discardDynamicSlotCache();
  }
  LOG_DEBUG("Recognizer started successfully.");
  // Set last, because recognitionLoop runs only in the states Started and Recognising.
  state = Started;
  return true;
}

// An audio failure does not keep the helper from being closed; it only turns the result to false.
// With keepAudio the audio device is left as it is.
bool VoconAsr::release(bool keepAudio) {
  state = Released;
  bool result = true;
  if (!keepAudio && audioIO != nullptr && !audioIO->deinitialise()) {
    LOG_ERROR("Deinitializing audio failed");
    result = false;
  }
  LOG_DEBUG("Recognition ended, releasing resources...");
  if (instance != nullptr && !closeHelper()) return false;
  return result;
}

// ---- Activation modes and gate ------------------------------------------------

bool VoconAsr::armGate() {
  lastStatus = vch_GateRecArmAll(instance);
  if (helperFailed(lastStatus)) {
    LOG_ERROR("Error while arming gate recognisers");
    return false;
  }
  return true;
}

// Tells the helper that no more audio will come, so it finishes with what it has instead of
// waiting for the end of speech.
bool VoconAsr::forceResult() {
  lastStatus = vch_NoMoreData(instance);
  if (helperFailed(lastStatus)) {
    LOG_ERROR("Error while forcing recognition result");
    return false;
  }
  return true;
}

// Sets flags and returns at once. The loop sees stopLoop at the top of its next pass and then does
// the shutdown itself, so audio and helper are not torn down while a frame is being processed.
bool VoconAsr::requestExit() {
  stopLoop = true;
  shutdownAfterLoop = true;
  return true;
}

// Discards everything buffered. The two locks are taken one after the other and not nested, so
// this adds no lock order between the FIFOs.
void VoconAsr::flushAudio() {
  {
    std::lock_guard<std::mutex> lock(inputFifo.mutex);
    fifo_Reset(&inputFifo.fifo);
  }
  if (forwarding) {
    std::lock_guard<std::mutex> lock(forwardingFifo.mutex);
    fifo_Reset(&forwardingFifo.fifo);
  }
}

AudioFifo &VoconAsr::micForwardingBuffer() {
  if (!forwarding) {
    throw RequestRejectedException("Accessed mic forwarding buffer while forwarding disabled");
  }
  return forwardingFifo;
}

// Stops audio first so that no new samples arrive after the flush, then releases the helper. The
// release is a statement of its own so that it runs even if the stop failed. An exit is requested
// only when both succeeded; without an audioIO the result is false.
bool VoconAsr::shutdown() {
  bool stopped = false;
  if (audioIO != nullptr) {
    audioIO->stopPlayback(true);
    stopped = audioIO->stop();
  }
  flushAudio();
  bool released = release(false);
  if (stopped && released && dialogueManager != nullptr) dialogueManager->exitRequested = true;
  return stopped && released;
}

// Takes the running recogniser down for a mode that needs a new helper instance. It does not start
// anything itself: restartRequested is set at the very end, so a failure on the way returns before
// a restart is asked for.
bool VoconAsr::changeActivationMode(int mode) {
  // No helper is running in these states, so there is nothing to stop or restart.
  if (state == Configured || state == Released) return true;
  DialogueManager *dm = dialogueManager;
  if (dialogueOpen(dm)) {
    if (!dm->closeDialogue(false)) {
      LOG_ERROR("Error closing the dialog");
      return false;
    }
    dm->state = DialogIdle;
  }
  // Leaving the running states and setting stopLoop both make the loop end at its top test. The
  // flags are cleared so that an old open or close request does not reach the next run.
  state = Configured;
  openRequested = false;
  closeRequested = false;
  stopLoop = true;
  LOG_INFO("Activation mode change.");
  audioIO->stopPlayback(true);
  if (!audioIO->stop()) {
    LOG_ERROR("Audio stop failed");
    return false;
  }
  flushAudio();
  dm->setInputOpen(false);
  if (!closeHelper()) return false;
  if (mode == ACTIVATION_PTT || mode == ACTIVATION_PWT) {
    gateless = true;
  } else if (mode == ACTIVATION_WUW) {
    gateless = false;
  } else if (mode == ACTIVATION_OPM) {
    gateless = true;
    // With autostart the first pass of the new loop opens the input; otherwise it waits for an
    // open request through setActivationState.
    openRequested = dm->config.opmAutostart;
  }
  restartRequested = true;
  return true;
}

// Request 0 opens the input and request 1 closes it. What that means depends on the mode: PTT and
// PWT work through flags for the loop, OPM also restarts the audio source on opening, and WUW acts
// on the dialogue directly.
bool VoconAsr::setActivationState(int request) {
  DialogueManager *dm = dialogueManager;
  const int mode = dm->config.activationMode;
  // Runs before the mode is looked at, so the timer of an open dialogue stops even if the open
  // request is ignored below.
  if (request == 0 && dialogueOpen(dm) && dm->timer != nullptr) dm->timer->stop();
  // An ignored request is not an error, hence true. It also withdraws an open or close that the
  // loop has not yet handled.
  auto ignored = [this]() {
    LOG_DEBUG("State change request ignored");
    openRequested = false;
    closeRequested = false;
    return true;
  };
  // stopLoop is reset because the previous close left it set; without that a new loop would end at
  // its first test.
  auto gatelessOpen = [this, dm]() {
    openRequested = true;
    stopLoop = false;
    dm->setInputOpen(true);
    return true;
  };
  // The helper is not told here. The loop sees closeRequested after its next frame and ends the
  // audio stream on its own thread.
  auto gatelessClose = [this, dm]() {
    closeRequested = true;
    dm->state = DialogIdle;
    dm->setInputOpen(false);
    return true;
  };
  if (request != 0 && request != 1) return ignored();
  switch (mode) {
    // PTT accepts an open in any state, whereas PWT below takes it only when Started, so a second
    // PWT open during recognition is ignored.
    case ACTIVATION_PTT:
      if (request == 0) {
        LOG_DEBUG("PTT Open received");
        return gatelessOpen();
      }
      if (state != Recognising) return ignored();
      LOG_DEBUG("PTT Close received");
      return gatelessClose();
    case ACTIVATION_PWT:
      if (request == 0) {
        if (state != Started) return ignored();
        LOG_DEBUG("PWT Open received");
        return gatelessOpen();
      }
      if (state != Recognising) return ignored();
      LOG_DEBUG("PWT Close received");
      return gatelessClose();
    case ACTIVATION_OPM:
      if (request == 0) {
        openRequested = true;
        stopLoop = false;
        if (!restartAudioSource()) return false;
        dm->setInputOpen(true);
        return true;
      }
      if (state != Recognising) return ignored();
      LOG_DEBUG("OPM Close received");
      // Unlike gatelessClose this leaves the dialogue state alone; only the input is closed.
      closeRequested = true;
      dm->setInputOpen(false);
      return true;
    case ACTIVATION_WUW:
      // Both requests need a running loop here, since wake-up word mode listens all the time and a
      // request only opens or closes the dialogue.
      if (state != Recognising) return ignored();
      if (request == 0) {
        LOG_DEBUG("Activate message received in WUW");
        if (!restartAudioSource()) return false;
        dm->setInputOpen(true);
        // The loop handles openRequested only without a gate, so in this mode the dialogue input
        // has to be opened here.
        if (!dm->openDialogInput()) {
          LOG_ERROR("Error opening dialog intent handler");
          return false;
        }
        return true;
      }
      LOG_DEBUG("Deactivate message received in WUW");
      dm->state = DialogIdle;
      dm->setInputOpen(false);
      if (!dm->closeDialogue(false)) {
        LOG_ERROR("Error closing the dialog");
        return false;
      }
      return true;
    default:
      return ignored();
  }
}

// Returns to waiting for the next activation. In OPM nothing changes, in PTT and PWT the current
// input is ended through closeRequested, and in WUW the gate is armed again for the next wake-up
// word.
bool VoconAsr::resetGate() {
  DialogueManager *dm = dialogueManager;
  const int mode = dm->config.activationMode;
  if (mode == ACTIVATION_OPM) {
    LOG_DEBUG("OPM Mode. Gate Disarmed.");
    return true;
  }
  if (mode == ACTIVATION_PTT || mode == ACTIVATION_PWT) {
    LOG_DEBUG("PTT/PWT Mode. Gate Disarmed.");
    openRequested = false;
    closeRequested = true;
    dm->setInputOpen(false);
    return true;
  }
  if (!armGate()) {
    LOG_ERROR("Error while arming gate in WUW mode.");
    return false;
  }
  LOG_DEBUG("WUW Mode. Gate armed.");
  dm->setInputOpen(false);
  openRequested = true;
  return true;
}

// ---- Recognition loop ----------------------------------------------------------

bool VoconAsr::recognitionLoop() {
  LOG_DEBUG("The loop started...");
  // Held for the whole run, so a second call waits until the first loop has ended.
  std::lock_guard<std::mutex> loopLock(loopMutex);
  std::vector<uint8_t> frame(frameBytes, 0);
  DialogueManager *dm = dialogueManager;
  const AppConfig &config = dm->config;

  std::FILE *testFile = nullptr;
  if (inTestMode) {
    const std::string path = config.storageFolder + "/original_input.pcm";
    testFile = std::fopen(path.c_str(), "wb");
    if (testFile == nullptr) {
      // A recording that cannot be opened only switches test mode off; recognition goes on without
      // it.
      LOG_ERROR("Error opening original input test file");
      inTestMode = false;
    }
  }
  auto closeTestFile = [&testFile]() -> bool {
    bool ok = std::fclose(testFile) == 0;
    testFile = nullptr;
    return ok;
  };

  for (;;) {
    // Checked before the state is set to Recognising, so a state of Released or Configured ends
    // the loop instead of being overwritten.
    if (stopLoop || (state != Started && state != Recognising)) break;
    state = Recognising;
    // The timer has no other driver in this loop, so each pass has to reach this line soon. That
    // is why the wait for audio further down has a time limit.
    if (dm->timer != nullptr) dm->timer->poll();
    if (audioIO == nullptr || audioIO->isStopped()) {
      // Audio that stopped by itself leads to a full shutdown, not just the end of the loop.
      flushAudio();
      shutdownAfterLoop = true;
      break;
    }
    if (openRequested && gateless) {
      if (config.activationMode == ACTIVATION_OPM) {
        if (dm->blogic == nullptr || !dm->blogic->openInput()) {
          LOG_ERROR("Error opening dialog input event handler");
          shutdownAfterLoop = true;
          break;
        }
      } else if (config.activationMode == ACTIVATION_PTT ||
                 config.activationMode == ACTIVATION_PWT) {
        dm->processEventIntent("listening");
      }
      openRequested = false;
      // An open starts afresh: a close that was still pending must not end the input just opened.
      closeRequested = false;
    }

    bool haveFrame = false;
    Player *player = dm->nlg != nullptr ? dm->nlg->getPlayer() : nullptr;
    // Microphone audio is thrown away while speech is playing or still queued, so the recogniser
    // does not hear the device's own voice. With forwarding on, the audio has to keep flowing and
    // is not muted.
    if (config.muteOnTts && !forwarding &&
        (audioIO->isPlaying() || (player != nullptr && !player->playbackTracker().isEmpty()))) {
      flushAudio();
    } else {
      uint32_t used = 0;
      {
        std::lock_guard<std::mutex> lock(inputFifo.mutex);
        used = fifo_GetUsed(&inputFifo.fifo);
      }
      // Reports a FIFO with room for one more frame at most. With a buffer of 6400 bytes and
      // frames of 640 the message starts at 5760 bytes used.
      if (used + frameBytes >= audioBufferSize) LOG_DEBUG("RT failure audio input");
      // Only whole frames are taken; a partial one stays in the FIFO until the rest arrives.
      haveFrame = used >= frameBytes;
    }
    if (!haveFrame) {
      if (dm->commands != nullptr && dm->commands->hasPending()) {
        dm->commands->processPending();
      } else {
        // Waits for a full frame, but at most idleSleepMs, so that stop requests, commands and the
        // timer are still noticed in silence.
        inputFifo.waitForData(frameBytes, std::chrono::milliseconds(idleSleepMs));
      }
      continue;
    }

    {
      std::lock_guard<std::mutex> lock(inputFifo.mutex);
      fifo_Read(&inputFifo.fifo, frame.data(), frameBytes);
    }
    std::unique_ptr<int16_t[]> processed;
    const int16_t *use = reinterpret_cast<const int16_t *>(frame.data());
    // The processor returns an array that this code owns and frees. If it returns null the
    // unprocessed frame is used. The result must hold at least frameSamples samples, as that many
    // are read from it below.
    if (audioProcessor != nullptr) {
      processed.reset(audioProcessor->process(use, frameSamples));
      if (processed) use = processed.get();
    }
    if (inTestMode && testFile != nullptr) {
      // Records the frame as it came from the FIFO, not the processed one.
      size_t written = std::fwrite(frame.data(), 2, frameSamples, testFile);
      if (written < frameSamples) {
        LOG_ERROR("Error writing to the original input test file");
        closeTestFile();
        inTestMode = false;
      } else {
        testSamplesWritten += frameSamples;
        // The target is counted in samples: a duration of 10 gives 160000, reached after 500
        // frames of 320 samples.
        if (testSamplesWritten >= static_cast<unsigned>(testDuration) * 16000u * 1u) {
          if (!closeTestFile()) LOG_ERROR("Error closing the original input test file");
          LOG_INFO("Original input test file completed");
          inTestMode = false;
        }
      }
    }
    if (forwarding) {
      std::lock_guard<std::mutex> lock(forwardingFifo.mutex);
      // If the reader lags, the whole frame is dropped. Waiting for room would hold up
      // recognition, and a partial write would split a frame.
      if (fifo_GetFree(&forwardingFifo.fifo) < frameBytes) {
        LOG_DEBUG("RT failure audio output");
      } else {
        fifo_Write(&forwardingFifo.fifo, use, frameBytes);
      }
    }
    vch_Status status;
    // Ends the input instead of supplying this frame, which is discarded. Setting the state to
    // Started lets the next PWT open pass its check, and stopLoop ends the loop at the top of the
    // next pass.
    if (closeRequested && gateless) {
      state = Started;
      closeRequested = false;
      stopLoop = true;
      status = vch_NoMoreData(instance);
    } else {
      status = vch_SupplyData(instance, use, frameSamples);
    }
    lastStatus = status;
    if (helperFailed(status)) {
      logHelperError("Got error (helper: %u, vocon: %u) while processing microphone output.",
                     status);
      break;
    }
    processed.reset();
    // Commands run between frames on this thread, so they do not overlap with a supply call of
    // this loop. They get a turn here too, because a steady stream of audio would leave no idle
    // pass for them.
    if (dm->commands != nullptr && dm->commands->hasPending()) dm->commands->processPending();
  }

  if (testFile != nullptr) closeTestFile();
  bool result = true;
  if (shutdownAfterLoop) {
    if (!shutdown()) {
      LOG_DEBUG("Error while deinitializing the recognizer!");
      result = false;
    }
  }
  // Only Recognising is turned back. Released from a shutdown or Configured from a mode change has
  // to survive the end of the loop.
  if (result && state == Recognising) state = Started;
  if (result) LOG_DEBUG("Leaving ASR loop");
  return result;
}

// ---- Events and results ---------------------------------------------------------

bool VoconAsr::onRecogniserEvent(const vch_Event *event) {
  // No exception may cross back into the helper: it reports a failed callback.
  try {
    // Events that arrive without a recogniser are answered with true, so the helper does not take
    // them for a failed callback.
    if (g_recogniser == nullptr || event == nullptr) return true;
    return g_recogniser->callEventHandlers(event);
  } catch (const std::exception &e) {
    LOG_ERROR("Error in the recogniser event callback: %s", e.what());
  } catch (...) {
    LOG_ERROR("Error in the recogniser event callback: unknown exception");
  }
  return false;
}

// One event may carry several flags, so they are tested one by one instead of as alternatives. The
// order matters: a wake-up result is handled before recognition results. The return value is that
// of the last result handler that ran.
bool VoconAsr::callEventHandlers(const vch_Event *event) {
  DialogueManager *dm = g_dialogueManager;
  bool result = true;
  const uint64_t flags = event->flags;
  if (flags & kGateResult) {
    LOG_DEBUG("Wakeup word detected");
    // Playback stops before the result is read, so the prompt does not talk over the user who has
    // just woken the device.
    if (audioIO != nullptr) audioIO->stopPlayback(true);
    result = processWakeUpResult(event);
    dm->processEventIntent("listening");
  }
  if (flags & kNBestResult) {
    LOG_DEBUG("Audio Chain Result arrived");
    result = processNBestResult(event);
  }
  if (flags & kSem3Result) {
    LOG_DEBUG("SEM3 result arrived");
    result = processSem3Result(event->result);
  }
  if (flags & kAbnormalCondition) {
    static const char *const kNames[] = {"AbnormN", "Bad SNR",     "Overload", "Quiet",
                                         "Signal lost", "Bad mic", "Jump start"};
    const int code = event->abnormalCondition;
    // The range test guards the array index. The listener gets codes shifted down by one: 1
    // becomes 0 and 6 becomes 5, while code 0 is logged but not passed on.
    LOG_DEBUG("%s", code >= 0 && code <= 6 ? kNames[code] : "AbnormE");
    if (code >= 1 && code <= 6 && g_listener != nullptr) g_listener->onAbnormalCondition(code - 1);
  }
  // Includes the null test for the timer, so the two branches below may use it directly.
  const bool pauseTimer = dm->config.pauseTimerOnBeginOfSpeech && dm->timer != nullptr;
  if (flags & kBeginOfSpeech) {
    LOG_INFO("BOS");
    // Stops the answer timer while the user is speaking, so the dialogue does not time out in the
    // middle of a sentence. The end of speech resumes it.
    if (pauseTimer && dm->timer->isArmed() && dialogueOpen(dm)) {
      dm->timer->stop();
      LOG_DEBUG("TIMER PAUSED");
    }
  }
  if (flags & kEndOfSpeechFx) {
    LOG_INFO("EOSFX");
    if (pauseTimer && !dm->timer->isArmed() && dialogueOpen(dm)) {
      dm->timer->resume();
      LOG_DEBUG("TIMER ACTIVE");
    }
  }
  if (flags & kEndOfSpeechRec) LOG_INFO("EOSRG");
  return result;
}

// The result serves the log only. An empty one is no error, because the gate event itself already
// told that the word was heard.
bool VoconAsr::processWakeUpResult(const vch_Event *event) {
  DialogueManager *dm = g_dialogueManager;
  std::vector<Result> results =
      readNBestJsonResult(event->resultText ? event->resultText : "",
                          dm->config.minSemanticResultConfidence, dm->description.slots,
                          g_recogniser->dynamicSlotContents);
  if (!results.empty()) {
    LOG_INFO("(%u) : \"WUW\"", static_cast<unsigned>(results.front().confidence));
  }
  return true;
}

bool VoconAsr::processNBestResult(const vch_Event *event) {
  DialogueManager *dm = g_dialogueManager;
  std::vector<Result> results =
      readNBestJsonResult(event->resultText ? event->resultText : "",
                          dm->config.minSemanticResultConfidence, dm->description.slots,
                          g_recogniser->dynamicSlotContents);
  if (results.empty()) {
    // Reset so that later code does not read the confidence of an earlier utterance.
    dm->nbestConfidence = 0;
    return true;
  }
  dm->nbestConfidence = results.front().confidence;
  LOG_INFO("(%u): \"%s\"", static_cast<unsigned>(results.front().confidence),
           results.front().orthography.c_str());
  // A timeout is a result too, recognised by its intent. It restarts the timer and is not passed
  // to language understanding.
  if (results.back().intent == "timeout") {
    dm->restartTimer(0);
  } else if (dm->nlu != nullptr) {
    // The results have to be stored before process runs. The argument tells the two callers apart:
    // false here, true from processSem3Result.
    dm->nlu->nbestResults = results;
    dm->nlu->process(false);
  }
  return true;
}

bool VoconAsr::processSem3Result(LH_OBJ result) {
  DialogueManager *dm = g_dialogueManager;
  std::vector<Result> results =
      readSem3Result(result, 5, dm->config.sem3Probability, dm->description.slots);
  if (!results.empty() && g_recogniser->sem3InUse) {
    if (results.back().intent == "timeout") {
      dm->restartTimer(0);
    } else if (dm->nlu != nullptr) {
      dm->nlu->sem3Results = results;
    }
    printSem3Results({results.front()});
  }
  // Runs even when no semantic result was usable or a timeout came, so language understanding is
  // told about each semantic event.
  if (dm->nlu != nullptr) dm->nlu->process(true);
  return true;
}

bool VoconAsr::processNBestResultObject(LH_OBJ result) {
  DialogueManager *dm = g_dialogueManager;
  std::vector<Result> results =
      readNBestResult(result, dm->config.minSemanticResultConfidence, dm->description.slots);
  (void)results;
  return true;
}

// ---- Dynamic slots ---------------------------------------------------------------

bool VoconAsr::createDynamicSlotContent(int id, const std::string &slotName,
                                        const std::vector<DynamicSlotEntry> &entries,
                                        bool loadedFromApi) {
  // The id must be free in the records, since it names both the context in the helper and the file
  // in the cache. What follows builds the context, saves it, hands it to the helper, ties it to
  // the slot and finally records it.
  for (const DynamicSlotContent &c : dynamicSlotContents) {
    if (c.id == id) {
      LOG_ERROR("Dynamic slot content with id: %d already exists!", id);
      return false;
    }
  }
  const std::string cacheFile = cacheFilePath(id);
  std::vector<vch_ListEntry> list;
  try {
    list.reserve(entries.size());
    // The list borrows the text pointers of the entries, so the entries must not change until the
    // context has been created.
    for (const DynamicSlotEntry &e : entries) list.push_back({e.orthography.c_str(), e.id});
  } catch (const std::bad_alloc &) {
    LOG_ERROR("Unsuccessful memory allocation for list entries!");
    return false;
  }
  // Kept as a named string because the source structure holds only a pointer to its characters.
  const std::string pronunciation = dialogueManager->config.speechApplicationFolder + "/ctx/clc.dat";
  vch_ListContextSource source{};
  source.entries = list.data();
  source.entryCount = static_cast<uint32_t>(list.size());
  if (linkedModels != nullptr) {
    source.pronLoadType = vch_eLoadMemory;
    source.pronImage = linkedModels->pronunciation.bytes;
    source.pronImageSize = linkedModels->pronunciation.size;
  } else {
    source.pronLoadType = vch_eLoadFile;
    source.pronFilePath = pronunciation.c_str();
  }
  LH_OBJ context = lh_GetNullObj();
  lastStatus = vch_CreateListContext(instance, &source, &context);
  // Swapping with an empty vector returns the memory at once; clear would keep the capacity until
  // the function ends.
  std::vector<vch_ListEntry>().swap(list);
  if (helperFailed(lastStatus)) {
    LOG_ERROR("Error while creating dynamic slot content!");
    return false;
  }
  // From the content file to the metadata that names it.
  std::lock_guard<std::recursive_mutex> whole(wholeFilesMutex());
  // Saved while this function still owns the context; after vch_AddContext succeeds it belongs to
  // the helper's table.
  lastStatus = vch_ContextArchive(context, cacheFile.c_str());
  if (helperFailed(lastStatus)) {
    LOG_ERROR("Error while saving dynamic slot content as an object!");
    // The context never reached the helper's table: close it here.
    lh_ObjClose(&context);
    std::remove(cacheFile.c_str());
    return false;
  }
  bool failed = false;
  lastStatus = vch_AddContext(instance, vch_eContextRec, id, context);
  if (helperFailed(lastStatus)) {
    LOG_ERROR("Error while loading dynamic slot content from an object!");
    // Not in the helper's table, so nothing else would ever close it.
    lh_ObjClose(&context);
    failed = true;
  }
  const std::string hostSlot = addParentName(slotName);
  lastStatus = vch_SetSlotContext(instance, id, hostContextId, hostSlot.c_str());
  if (helperFailed(lastStatus)) {
    LOG_ERROR("Error while setting content to dynamic slot!");
    // The context is in the helper's table under this id but has no record:
    // take it out again, or every later load of the slot would collide.
    if (!failed && helperFailed(vch_ContextDestroy(instance, id))) {
      LOG_ERROR("Error when clearing dynamic slot content with id: %d", id);
    }
    failed = true;
  }
  // Without a record nothing would refer to the content file any more, so it is removed along with
  // the failed context.
  if (failed) {
    if (std::remove(cacheFile.c_str()) != 0) {
      LOG_ERROR("Error while removing dynamic slot (%s) content with id (%d) from cache",
                slotName.c_str(), id);
    } else {
      LOG_DEBUG("Successfully removed dynamic slot (%s) content with id (%d) from cache",
                slotName.c_str(), id);
    }
    return false;
  }
  // Recorded only after every helper step succeeded. If the metadata cannot be written the result
  // is false, although the slot is filled and its record stays.
  dynamicSlotContents.emplace_back(id, slotName, loadedFromApi);
  bool written = writeDynamicSlotCache();
  if (!written) LOG_ERROR("Error while writing dynamic slot metadata to JSON");
  return written;
}

// Removes the content from the helper, then its file, then its record. Each step runs only if the
// one before it succeeded, and the lock spans all of them so that file and metadata change
// together.
bool VoconAsr::clearDynamicSlotContent(int id) {
  std::lock_guard<std::recursive_mutex> whole(wholeFilesMutex());
  lastStatus = vch_ContextDestroy(instance, id);
  if (helperFailed(lastStatus)) {
    LOG_ERROR("Error when clearing dynamic slot content with id: %d", id);
    return false;
  }
  LOG_DEBUG("Successfully cleared dynamic slot content with id: %d", id);
  if (std::remove(cacheFilePath(id).c_str()) != 0) {
    LOG_ERROR("Error while removing dynamic slot content with id: %d from cache", id);
    return false;
  }
  LOG_DEBUG("Successfully removed dynamic slot content with id: %d from cache", id);
  return removeDynamicSlotContent(id);
}

bool VoconAsr::loadDynamicSlot(const std::string &slotName,
                               const std::vector<DynamicSlotEntry> &entries, bool loadedFromApi) {
  // Checked before anything is cleared, so an unknown name does not affect existing contents.
  if (!isValidDynamicSlotName(slotName)) {
    LOG_ERROR("%s is not a valid dynamic slot name", slotName.c_str());
    return false;
  }
  if (hasDynamicSlotContent(slotName)) {
    const int id = contentIdOfSlot(slotName);
    // The id is reused, so the old context has to leave the helper and the records first. If the
    // new content then cannot be created, the slot stays empty; the old content does not come
    // back.
    if (!clearDynamicSlotContent(id)) return false;
    return createDynamicSlotContent(id, slotName, entries, loadedFromApi);
  }
  return createDynamicSlotContent(newContentId(), slotName, entries, loadedFromApi);
}

bool VoconAsr::hasDynamicSlotContent(const std::string &slotName) {
  for (const DynamicSlotContent &c : dynamicSlotContents) {
    if (c.slotName == slotName) return true;
  }
  return false;
}

bool VoconAsr::isDynamicSlotLoadedFromApi(const std::string &slotName) {
  for (const DynamicSlotContent &c : dynamicSlotContents) {
    if (c.slotName == slotName && c.loadedFromApi) return true;
  }
  return false;
}

// Throws if the slot has no record, so callers test hasDynamicSlotContent first.
int VoconAsr::contentIdOfSlot(const std::string &slotName) {
  for (const DynamicSlotContent &c : dynamicSlotContents) {
    if (c.slotName == slotName) return c.id;
  }
  throw DialogSystemException("Error getting content ID for a loaded dynamic slot");
}

// Takes the lowest id without a record, so gaps left by cleared contents are filled. If the first
// id and the third are in use, the result is the second.
int VoconAsr::newContentId() {
  for (int id = firstDynamicContentId; id < INT32_MAX - 1; ++id) {
    bool used = false;
    for (const DynamicSlotContent &c : dynamicSlotContents) used |= c.id == id;
    if (!used) return id;
  }
  throw DialogSystemException("Error getting content ID for a new dynamic slot");
}

std::vector<std::string> VoconAsr::hostContextSlotNames() {
  const char **names = nullptr;
  uint32_t count = 0;
  lastStatus = vch_HostContextFetchSlots(instance, hostContextId, &names, &count);
  if (helperFailed(lastStatus)) throw DialogSystemException("Error getting dynamic slot names");
  std::vector<std::string> result;
  // The names belong to the helper. They are copied into strings here, before the array is handed
  // back below.
  for (uint32_t i = 0; i < count && names != nullptr; ++i) {
    result.push_back(removeParentName(names[i] ? names[i] : ""));
  }
  lastStatus = vch_HostContextReturnSlots(instance, hostContextId, &names);
  if (helperFailed(lastStatus)) throw DialogSystemException("Error returning dynamic slot names");
  return result;
}

// Asks the helper anew on each call and compares the name without its parent. A failed query
// throws instead of returning false.
bool VoconAsr::isValidDynamicSlotName(const std::string &slotName) {
  for (const std::string &name : hostContextSlotNames()) {
    if (name == slotName) return true;
  }
  return false;
}

std::string VoconAsr::addParentName(const std::string &slotName) {
  // The parent name is accepted anywhere in the text, so adding it twice does no harm. With a
  // parent of "x." the slot "city" becomes "x.city", and "x.city" stays as it is.
  if (slotName.find(dynamicSlotParentName) != std::string::npos) {
    LOG_DEBUG("Slot name already contains its parent name");
    return slotName;
  }
  return dynamicSlotParentName + slotName;
}

std::string VoconAsr::removeParentName(const std::string &slotName) {
  size_t at = slotName.find(dynamicSlotParentName);
  if (at == std::string::npos) {
    LOG_DEBUG("Slot name already does not contain its parent name");
    return slotName;
  }
  // Cuts everything up to and including the parent name: with a parent of "x." the name "a.x.city"
  // becomes "city".
  return slotName.substr(at + dynamicSlotParentName.size());
}

bool VoconAsr::removeDynamicSlotContent(int id) {
  std::vector<DynamicSlotContent> kept;
  for (const DynamicSlotContent &c : dynamicSlotContents) {
    if (c.id != id) kept.push_back(c);
  }
  dynamicSlotContents.swap(kept);
  // The metadata is rewritten from the shortened list, so a later start does not look for the
  // removed content.
  bool written = writeDynamicSlotCache();
  if (!written) LOG_ERROR("Error while writing dynamic slot metadata to JSON");
  return written;
}

// Writes the metadata from the records in memory, replacing the old file. The lock is recursive
// because callers such as createDynamicSlotContent already hold it.
bool VoconAsr::writeDynamicSlotCache() {
  std::lock_guard<std::recursive_mutex> whole(wholeFilesMutex());
  const std::string path = metadataPath();
  if (fileOpensForReading(path) && !removeDynamicSlotMetadata()) {
    LOG_ERROR("Error removing dynamic slots metadata file");
    return false;
  }
  // With no contents there is no file at all, which start reads as "no cache"; the loader refuses
  // an empty list.
  if (dynamicSlotContents.empty()) return true;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  writer.StartObject();
  writer.Key("speech_app_hash");
  const std::string hash = speechApplicationHash();
  writer.String(hash.c_str(), static_cast<rapidjson::SizeType>(hash.size()));
  writer.Key("contents");
  writer.StartArray();
  for (const DynamicSlotContent &c : dynamicSlotContents) {
    writer.StartObject();
    writer.Key("id");
    writer.Int(c.id);
    writer.Key("slot_name");
    writer.String(c.slotName.c_str(), static_cast<rapidjson::SizeType>(c.slotName.size()));
    writer.Key("loaded_from_api");
    writer.Bool(c.loadedFromApi);
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(buffer.GetString(), static_cast<std::streamsize>(buffer.GetSize()));
  // Closing flushes the stream, so an error such as a full disk shows up in the test that follows.
  out.close();
  if (!out) {
    LOG_ERROR("Error while writing cached file: (%s)", path.c_str());
    return false;
  }
  return true;
}

// Also false when there is no file, unlike removeFileIfPresent; writeDynamicSlotCache therefore
// looks for the file first.
bool VoconAsr::removeDynamicSlotMetadata() { return std::remove(metadataPath().c_str()) == 0; }

// Identifies the speech application by one SHA-256 over its files in this fixed order. Changing
// the list or the order changes the hash and so invalidates existing caches.
std::string VoconAsr::speechApplicationHash() {
  static const char *const kFiles[] = {"/ctx/slm.dat", "/ctx/sem.dat", "/ctx/wuw.dat"};
  mbedtls_sha256_context ctx;
  mbedtls_sha256_init(&ctx);
  // Frees the hash context on every way out, including the exceptions thrown below.
  struct Free {
    mbedtls_sha256_context *c;
    ~Free() { mbedtls_sha256_free(c); }
  } freeLater{&ctx};
  // The second argument 0 selects SHA-256; 1 would select SHA-224.
  mbedtls_sha256_starts_ret(&ctx, 0);
  std::vector<unsigned char> block(65536);
  for (const char *name : kFiles) {
    const std::string path = dialogueManager->config.speechApplicationFolder + name;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // A file that does not open adds nothing to the hash and is not an error.
    if (f == nullptr) continue;
    for (;;) {
      size_t n = std::fread(block.data(), 1, block.size(), f);
      if (n > 0 && mbedtls_sha256_update_ret(&ctx, block.data(), n) != 0) {
        std::fclose(f);
        throw DialogSystemException("Error creating speech app hash");
      }
      // A short read ends the file, at its end or at a read error alike.
      if (n < block.size()) break;
    }
    std::fclose(f);
  }
  // Linked-in models are not in these files: without the build's identity
  // every application without them would hash alike, and a build would take
  // another build's cache, or one made for its older images, as its own.
  if (linkedModels != nullptr) {
    const std::string &identity = linkedModels->identity;
    if (mbedtls_sha256_update_ret(&ctx, reinterpret_cast<const unsigned char *>(identity.data()),
                                  identity.size()) != 0) {
      throw DialogSystemException("Error creating speech app hash");
    }
  }
  unsigned char digest[32];
  if (mbedtls_sha256_finish_ret(&ctx, digest) != 0) {
    throw DialogSystemException("Error finishing speech app hash");
  }
  char hex[65];
  // Each call writes two digits and a terminator, which the next pair overwrites: byte 10 becomes
  // "0a". The last one ends at index 64, so 65 characters are enough.
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 64);
}

// False means a well-formed cache of another application, which start removes in the ordinary way.
// Damaged metadata throws instead and takes the path for damaged caches.
bool VoconAsr::checkDynamicSlotCache() {
  rapidjson::Document doc;
  readMetadata(metadataPath(), doc);
  if (!doc.IsObject() || !doc.HasMember("speech_app_hash")) {
    throw DialogSystemException("Invalid metadata cache file structure");
  }
  const rapidjson::Value &hash = doc["speech_app_hash"];
  if (!hash.IsString()) throw DialogSystemException("Invalid cached app hash type");
  return std::string(hash.GetString(), hash.GetStringLength()) == speechApplicationHash();
}

// Removes the content files first and the metadata last. If it throws midway the metadata is still
// there, so discardDynamicSlotCache can read from it which files remain.
void VoconAsr::removeDynamicSlotCache() {
  rapidjson::Document doc;
  readMetadata(metadataPath(), doc);
  if (!doc.IsObject() || !doc.HasMember("contents")) {
    throw DialogSystemException("Invalid metadata cache file structure");
  }
  const rapidjson::Value &contents = doc["contents"];
  if (!contents.IsArray() || contents.Empty()) {
    throw DialogSystemException("Invalid dynamic slot cache contents");
  }
  for (const rapidjson::Value &element : contents.GetArray()) {
    if (!element.IsObject() || !element.HasMember("id") || !element["id"].IsInt()) {
      throw DialogSystemException("Invalid dynamic slot content ID");
    }
    if (std::remove(cacheFilePath(element["id"].GetInt()).c_str()) != 0) {
      throw DialogSystemException("Error removing a dynamic slot content from cache");
    }
  }
  LOG_DEBUG("Successfully removed dynamic slot contents from cache");
  if (!removeDynamicSlotMetadata()) {
    throw DialogSystemException("Error removing dynamic slot metadata cache file");
  }
  LOG_DEBUG("Successfully removed dynamic slot metadata cache file");
}

void VoconAsr::loadDynamicSlotCache() {
  rapidjson::Document doc;
  readMetadata(metadataPath(), doc);
  dynamicSlotContents.clear();
  if (!doc.IsObject() || !doc.HasMember("contents")) {
    throw DialogSystemException("Invalid metadata cache file structure");
  }
  const rapidjson::Value &contents = doc["contents"];
  if (!contents.IsArray() || contents.Empty()) {
    throw DialogSystemException("Invalid cached contents type");
  }
  // All records are checked before the first one reaches the helper, so malformed metadata throws
  // with no slot filled.
  for (const rapidjson::Value &element : contents.GetArray()) {
    if (!element.IsObject() || !element.HasMember("id") || !element["id"].IsInt()) {
      throw DialogSystemException("Invalid dynamic slot content ID");
    }
    if (!element.HasMember("slot_name") || !element["slot_name"].IsString()) {
      throw DialogSystemException("Invalid dynamic slot name");
    }
    if (!element.HasMember("loaded_from_api") || !element["loaded_from_api"].IsBool()) {
      throw DialogSystemException("Invalid loaded from API attribute");
    }
  }
  // The records are sound; a content that does not load is dropped on its
  // own (file included), and the others stay filled.
  bool dropped = false;
  for (const rapidjson::Value &element : contents.GetArray()) {
    const int id = element["id"].GetInt();
    const std::string slotName = element["slot_name"].GetString();
    const std::string path = cacheFilePath(id);
    bool known = false;
    for (const DynamicSlotContent &c : dynamicSlotContents) known |= c.id == id;
    // The first record with an id wins. The file is kept here because that first record uses it.
    if (known) {
      LOG_ERROR("Dynamic slot content with id: %d already exists!", id);
      dropped = true;
      continue;
    }
    std::string damage;
    if (!fileOpensForReading(path)) {
      damage = "Error opening cache content (" + path + ")";
    } else {
      lastStatus = vch_CreateContextFromFile(instance, vch_eContextRec, id, path.c_str());
      if (helperFailed(lastStatus)) {
        damage = "Error loading dynamic slot (" + slotName + ") from cached file";
      } else {
        const std::string hostSlot = addParentName(slotName);
        lastStatus = vch_SetSlotContext(instance, id, hostContextId, hostSlot.c_str());
        if (helperFailed(lastStatus)) {
          damage = "Error setting dynamic slot (" + slotName + ")";
          // Takes the context out again so that the id is free for the next load of the slot.
          vch_ContextDestroy(instance, id);
        }
      }
    }
    if (!damage.empty()) {
      LOG_ERROR("%s", damage.c_str());
      removeFileIfPresent(path);
      dropped = true;
      continue;
    }
    dynamicSlotContents.emplace_back(id, slotName, element["loaded_from_api"].GetBool());
  }
  // The metadata names only what is filled now.
  if (dropped && !writeDynamicSlotCache()) {
    LOG_ERROR("Error while writing dynamic slot metadata to JSON");
  }
}

void VoconAsr::discardDynamicSlotCache() {
  // Whatever of the damaged cache can still be read names the content
  // files to remove; a record that cannot be read leaves its file to be
  // overwritten by the next load under that id.
  for (const DynamicSlotContent &c : dynamicSlotContents) vch_ContextDestroy(instance, c.id);
  // Cleared after the loop above, which needs the ids to take the contexts out of the helper.
  dynamicSlotContents.clear();
  rapidjson::Document doc;
  try {
    readMetadata(metadataPath(), doc);
  } catch (const DialogSystemException &) {
    // An empty document skips the loop below, so unreadable metadata is simply removed.
    doc.SetNull();
  }
  if (doc.IsObject() && doc.HasMember("contents") && doc["contents"].IsArray()) {
    for (const rapidjson::Value &element : doc["contents"].GetArray()) {
      // Malformed records are passed over instead of refused, since this step has to get through a
      // damaged file.
      if (element.IsObject() && element.HasMember("id") && element["id"].IsInt()) {
        removeFileIfPresent(cacheFilePath(element["id"].GetInt()));
      }
    }
  }
  // A metadata file that is already gone is fine here. One that stays would be read again by the
  // next start.
  if (!removeFileIfPresent(metadataPath())) {
    LOG_ERROR("Error removing dynamic slots metadata file");
    return;
  }
  LOG_INFO("Damaged dynamic slots cache removed");
}

}  // namespace dm
}  // namespace tev
