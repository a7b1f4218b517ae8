/*
 * Runs a spoken dialogue between a microphone, a recogniser and a panel reached over ZeroMQ. The
 * PortAudio callback fills the input fifo and drains a playback fifo, while the loop in washerMain
 * takes frames of 192 samples from the input fifo and supplies them to the recogniser. Recogniser
 * events arrive in _aloop_recognitionResultProcess: a wake-up word sets state 2 and starts the
 * timer, and a semantic result is turned into a command, a prompt or a time question. A dialogue
 * ends in _aloop_rearm, which arms the gates again and sets state 1. Fifos, settings and g_context
 * must be in place before the stream starts, since both callbacks reach them through globals.
 */
#include "apps/washerdialog/audioloop.h"

#include <portaudio.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <zmq.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "apps/washerdialog/program_selection.h"
#include "apps/washerdialog/results.h"
#include "core/log/log.h"
#include "lh_consts.h"
#include "recognition/fifo/fifo.h"

// Macros rather than functions, so that __LINE__ gives the line of the logging call.
#define ALOOP_INFO(...) log_message(LOG_INF, "audioloop", __LINE__, __VA_ARGS__)
#define ALOOP_ERROR(...) log_message(LOG_ERR, "audioloop", __LINE__, __VA_ARGS__)

namespace {

// At the 16000 Hz used for the stream, 192 samples last 12 ms; with 2 bytes per sample that is 384
// bytes, so the input fifo's 19200 bytes are 50 frames.
constexpr uint32_t kFrameSamples = 192;
constexpr uint32_t kFrameBytes = kFrameSamples * 2;
constexpr uint32_t kInputFifoBytes = 19200;    // 0.6 s
constexpr uint32_t kPromptFifoBytes = 640000;  // 20 s
constexpr uint32_t kLoopBackFifoBytes = 19200;
// Compared with ">" after whole frames are added: 833 frames give 159936 samples and recording
// goes on, 834 give 160128 and it ends, after about 10 s.
constexpr uint32_t kTestRecordingSamples = 159999;
constexpr size_t kMaxAlternatives = 5;
// How long a time question waits for the panel's answer.
constexpr int64_t kReplyWaitNs = 2500999999LL;

static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");
std::atomic<bool> g_stop{false};
// This flag and g_amplification are written before the stream is opened and not changed
// afterwards, which is why the audio callback may read them without a lock.
bool g_testMode = false;
uint32_t g_amplification = 1;
// Points at the local context of washerMain, because a recogniser event carries no context that
// the handler here could use. Null before washerMain sets it and after it ends.
AudioLoopContext *g_context = nullptr;

uint8_t g_inputStorage[kInputFifoBytes];
uint8_t g_promptStorage[kPromptFifoBytes];
uint8_t g_loopBackStorage[kLoopBackFifoBytes];
ByteFifo g_inputFifo;
ByteFifo g_promptFifo;
ByteFifo g_loopBackFifo;
// One mutex per fifo. The PortAudio thread and the main loop share the fifos, so take the matching
// mutex around any access once the stream runs.
std::mutex g_inputMutex;
std::mutex g_promptMutex;
std::mutex g_loopBackMutex;

// Sleeps the whole time, also when a signal interrupts the sleep.
void sleepMs(long ms) {
  // Splits into whole seconds and nanoseconds: 150 ms becomes 0 s and 150000000 ns.
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time still to go into left, so a repeat sleeps the rest and does not
  // start over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// A status carries two codes, one from the helper and one from the engine; both are named because
// either may hold the cause.
std::string statusText(vch_Status status) {
  char text[512];
  snprintf(text, sizeof text, "\n  helper: %s\n  vocon : %s\n", vch_StatusName(vch_HelperStatus(status)),
           vch_VoconStatusName(vch_EngineStatus(status)));
  return text;
}

const char *abnormalConditionName(int32_t code) {
  static const char *const names[] = {"AbnormN", "Bad SNR", "Overload", "Quiet", "Signal lost", "Bad mic",
                                      "Jump start"};
  // The upper bound 6 is the last index of the table and must change with it. Any other code,
  // negative ones included, gives "AbnormE".
  return code >= 0 && code <= 6 ? names[code] : "AbnormE";
}

// Sends one text with its NUL byte, announced on standard output.
bool sendEvent(AudioLoopContext *ctx, const std::string &text) {
  std::cout << "sending event: " << text << std::endl;
  if (!sendData(&ctx->dataSocket, text.c_str(), text.size() + 1)) {
    std::cout << "error while sending zmq message" << std::endl;
    return false;
  }
  return true;
}

// Sends a serialised command, then gives the panel a moment before the
// dialogue closes.
bool sendCommand(AudioLoopContext *ctx, const std::string &text) {
  std::cout << "serialised command: " << text << std::endl;
  if (!sendData(&ctx->dataSocket, text.c_str(), text.size() + 1)) {
    std::cout << "error while sending zmq message" << std::endl;
    // The dialogue is closed even though the command was not sent. The result of closing is
    // ignored because this path reports failure anyway.
    _aloop_rearm(ctx);
    return false;
  }
  sleepMs(150);
  return _aloop_rearm(ctx);
}

// Reads the N-best result: prints its hypotheses and keeps the best
// confidence; false after an engine error (logged).
bool readNBest(AudioLoopContext *ctx, LH_OBJ result) {
  ALOOP_INFO("Result arrived");
  // Cleared first and stored again only at the end, so a read that fails midway cannot leave an
  // earlier utterance's confidence for handleSemanticResult to judge by.
  ctx->bestConfidence = 0;
  LH_BOOL isNBest = LH_FALSE;
  if (lh_ObjHasInterface(result, LH_IID_NBESTRESULT, &isNBest) != LH_OK) {
    ALOOP_ERROR("Error checking NBest result interface");
    return false;
  }
  if (isNBest != LH_TRUE) {
    ALOOP_ERROR("Error: Result not NBest result");
    return false;
  }
  size_t hypotheses = 0;
  if (lh_NBestResultGetNbrHypotheses(result, &hypotheses) != LH_OK) {
    ALOOP_ERROR("Error getting NBest result number of hypotheses");
    return false;
  }
  const LH_U64 *confidences = nullptr;
  size_t confidenceCount = 0;
  // The counts must agree because the loop below indexes the confidences by hypothesis number.
  if (lh_NBestResultBorrowConfLevels(result, &confidences, &confidenceCount) != LH_OK ||
      confidenceCount != hypotheses) {
    ALOOP_ERROR("Invalid NBest confidence levels");
    return false;
  }
  std::cout << "NBest result hypotheses" << std::endl;
  // Keeps the maximum over the hypotheses without relying on their order: 4200 and 5100 give 5100.
  // With no hypotheses, or no confidence array, it stays 0.
  uint32_t best = 0;
  for (size_t i = 0; i < hypotheses; ++i) {
    std::cout << "\nHypothesis #" << i << std::endl;
    if (confidences != nullptr) {
      std::cout << "  confidence: " << confidences[i] << std::endl;
      if (confidences[i] > best) best = static_cast<uint32_t>(confidences[i]);
    }
    const LH_CHAR **words = nullptr;
    size_t wordCount = 0;
    if (lh_NBestResultBorrowTerminalOrthographies(result, i, &words, &wordCount) != LH_OK) {
      ALOOP_ERROR("Error getting NBest result orthographies");
      return false;
    }
    std::cout << "  ";
    for (size_t w = 0; w < wordCount; ++w) std::cout << words[w] << " ";
    std::cout << std::endl;
  }
  std::cout << std::endl;
  ctx->bestConfidence = best;
  return true;
}

// The time question: asks the panel and announces its answer; false when a
// step failed (the dialogue is closed then too).
bool statusRoundTrip(AudioLoopContext *ctx) {
  std::cout << "serialised command: " << statusRequestMessage() << std::endl;
  ALOOP_INFO("sending request");
  // A reply that came too late for an earlier question is no answer to this one.
  dropWaitingFrames(&ctx->dataSocket);
  const std::string request = statusRequestMessage();
  if (!sendData(&ctx->dataSocket, request.c_str(), request.size() + 1)) {
    std::cout << "error while sending zmq message" << std::endl;
    _aloop_rearm(ctx);
    return false;
  }
  // A steady clock keeps the waiting time right when the system time is changed.
  const auto asked = std::chrono::steady_clock::now();
  std::string reply;
  bool replied = false;
  while (!replied) {
    zmq_msg_t message;
    if (zmq_msg_init(&message) != 0) {
      std::cout << "Error during zmq_msg_init: " << zmq_strerror(zmq_errno()) << std::endl;
      _aloop_rearm(ctx);
      return false;
    }
    // Polls without blocking, so that this loop can enforce its own time limit; EAGAIN just means
    // that nothing has arrived yet.
    if (zmq_msg_recv(&message, ctx->dataSocket.socket, ZMQ_DONTWAIT) < 0) {
      // The error number is saved before zmq_msg_close, which may overwrite it.
      const int error = zmq_errno();
      zmq_msg_close(&message);
      if (error != EAGAIN) {
        std::cout << "Error during zmq_recvmsg: " << zmq_strerror(error) << std::endl;
        _aloop_rearm(ctx);
        return false;
      }
      const auto waited = std::chrono::steady_clock::now() - asked;
      // The limit is checked after an empty poll, so an answer already waiting is still taken.
      // With polls 5 ms apart, the wait ends shortly after 2.5 s.
      if (std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count() > kReplyWaitNs) break;
      sleepMs(5);
      continue;
    }
    const size_t size = zmq_msg_size(&message);
    // A frame of 0 or 1 bytes has no room for a character and its NUL; it is skipped and the wait
    // goes on.
    if (size >= 2) {
      const char *bytes = static_cast<const char *>(zmq_msg_data(&message));
      // Stops at the first NUL or at the end of the frame, so a reply without a terminator is not
      // read past its end.
      reply.assign(bytes, strnlen(bytes, size));
      replied = true;
    }
    if (zmq_msg_close(&message) != 0) {
      std::cout << "Error during zmq_msg_close: " << zmq_strerror(zmq_errno()) << std::endl;
      _aloop_rearm(ctx);
      return false;
    }
  }
  if (!replied) {
    std::cout << "did not receive response" << std::endl;
    _aloop_rearm(ctx);
    return false;
  }
  ALOOP_INFO("response received");
  std::cout << "got response " << reply << std::endl;
  int32_t hours = 0, minutes = 0;
  if (!parseStatusReply(reply, &hours, &minutes)) {
    std::cout << "invalid response message" << std::endl;
    _aloop_rearm(ctx);
    return false;
  }
  std::cout << "hours:   " << hours << std::endl << "minutes: " << minutes << std::endl;
  // In test mode no prompt player is set up, so the announcement is skipped and the round trip can
  // still succeed.
  if (!g_testMode && !ctx->promptPlayer->announceRemainingTime(static_cast<uint32_t>(hours),
                                                               static_cast<uint32_t>(minutes))) {
    std::cout << "playing failed" << std::endl;
    _aloop_rearm(ctx);
    return false;
  }
  return _aloop_rearm(ctx);
}

// Judges one semantic result and carries out its command; false when a step failed.
bool handleSemanticResult(AudioLoopContext *ctx, LH_OBJ result) {
  ALOOP_INFO("SEM3 result arrived");
  std::cout << std::endl;
  // Judges by the value that readNBest stored; equality passes. With a threshold of 5000, 5000 is
  // accepted and 4999 is skipped.
  const bool confident = ctx->bestConfidence >= ctx->nbestConfidenceThreshold;
  if (!confident) {
    std::cout << "Low NBest confidence (" << ctx->bestConfidence << "), result skipped" << std::endl;
  } else {
    std::cout << "NBest confidence: " << ctx->bestConfidence << " >= " << ctx->nbestConfidenceThreshold
              << ", SEM3 result accepted" << std::endl;
  }
  // Printed before the early return, so that skipped results show up in the output too.
  printSem3Result(result, kMaxAlternatives, ctx->sem3ProbabilityThreshold);
  if (!confident) return _aloop_rearm(ctx);

  TopicList topics = extractTopics(result, kMaxAlternatives, ctx->sem3ProbabilityThreshold);
  std::cout << "Received " << topics.size() << " result(s)" << std::endl;
  for (const Topic &topic : topics) printTopic(std::cout, topic) << std::endl;
  if (topics.empty()) {
    const bool closed = _aloop_rearm(ctx);
    ALOOP_INFO("0 sem");
    return closed;
  }
  // Normalising can leave the list empty, hence the second check: front() below needs at least one
  // topic.
  topics = normaliseSlots(topics);
  if (topics.empty()) {
    ALOOP_INFO("0 processed sem");
    return _aloop_rearm(ctx);
  }
  // Only the first topic is acted on; any others have merely been printed. Each branch from here
  // on ends in _aloop_rearm, so one semantic result closes the dialogue whatever its topic.
  const Topic &topic = topics.front();
  if (topic.name == "program_selection" || topic.name == "CancelIntent")
    return sendCommand(ctx, commandForTopic(topic));
  if (topic.name == "HelpIntent") {
    // The result of playing is not checked: a help prompt that fails still closes the dialogue
    // normally.
    if (!g_testMode) ctx->promptPlayer->playSignal("help_prompt");
    return _aloop_rearm(ctx);
  }
  if (topic.name == "status_request") return statusRoundTrip(ctx);
  return _aloop_rearm(ctx);
}

int paDeviceOrDefault(const char *word, bool input) {
  // "-" selects the system's default device. Both ways give a negative number when there is no
  // such device, which washerMain checks for.
  if (strcmp(word, "-") == 0) return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  return _aloop_findDevice(word);
}

// Does nothing but store the flag, as little else is allowed in a signal handler; the main loop
// sees it on its next pass.
void _aloop_signalHandler(int) { g_stop.store(true); }

// Runs on PortAudio's own thread and must return quickly, so the locks are held just for copying.
// It touches nothing but the fifos and the two fixed settings, not the recogniser or the context.
int _aloop_audioCallback(const void *input, void *output, unsigned long frames,
                         const PaStreamCallbackTimeInfo *, PaStreamCallbackFlags, void *) {
  if (input != nullptr) {
    const int16_t *in = static_cast<const int16_t *>(input);
    std::lock_guard<std::mutex> lock(g_inputMutex);
    for (unsigned long i = 0; i < frames; ++i) {
      const int16_t sample = amplifySample(in[i], g_amplification);
      fifo_Write(&g_inputFifo, &sample, sizeof sample);
    }
  }
  if (output != nullptr) {
    uint8_t *out = static_cast<uint8_t *>(output);
    const uint32_t wanted = static_cast<uint32_t>(frames * 2);
    uint32_t got = 0;
    {
      // Test mode plays the microphone back instead of prompts. The fifo and the mutex on the next
      // line are chosen by the same flag and must stay paired.
      ByteFifo *fifo = g_testMode ? &g_loopBackFifo : &g_promptFifo;
      std::lock_guard<std::mutex> lock(g_testMode ? g_loopBackMutex : g_promptMutex);
      got = std::min(fifo_GetUsed(fifo), wanted);
      fifo_Read(fifo, out, got);
    }
    // Rounds down to a whole 16-bit sample, so half a sample is not played as noise. With 384
    // bytes wanted and 101 read, silence starts at byte 100 and covers 284 bytes; an empty fifo
    // gives pure silence.
    const uint32_t silenceFrom = got & ~1u;
    memset(out + silenceFrom, 0, wanted - silenceFrom);
  }
  return paContinue;
}

// A file that cannot be opened gives an empty string and no error here, so the failure has to
// surface when the text is parsed.
std::string readWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Puts the build's linked-in contexts, acoustic model and event callback
// into the helper configuration; false when memory ran out.
bool completeConfiguration(vch_Config *config, const WasherBuild &build) {
  // The parsed contexts are replaced as a whole: the path strings go first, because they are
  // reachable only through the array freed next.
  for (uint32_t i = 0; i < config->contextCount; ++i) free(config->contexts[i].filePath);
  free(config->contexts);
  // Set to 0 before the allocation, so that if calloc fails the caller can still pass a consistent
  // configuration, with no contexts, to vch_ConfigFree.
  config->contextCount = 0;
  // calloc rather than malloc: fields not assigned below, such as filePath, must be null or zero.
  config->contexts = static_cast<vch_ContextConfig *>(calloc(3, sizeof(vch_ContextConfig)));
  if (config->contexts == nullptr) return false;
  config->contextCount = 3;
  const struct {
    int32_t id;
    int32_t type;
    const unsigned char *image;
    uint64_t size;
  } contexts[] = {
      {1, vch_eContextGateRec, build.wakeUpGrammar, build.wakeUpGrammarSize},
      {2, vch_eContextRec, build.commandGrammar, build.commandGrammarSize},
      {3, vch_eContextSem3, build.semanticModel, build.semanticModelSize},
  };
  for (uint32_t i = 0; i < 3; ++i) {
    // Just the pointer to the image is stored, so the build's data must stay in place while the
    // configuration is used.
    vch_ContextConfig &c = config->contexts[i];
    c.id = contexts[i].id;
    c.type = contexts[i].type;
    c.loadType = vch_eLoadMemory;
    c.image = contexts[i].image;
    c.imageSize = contexts[i].size;
    c.load = 1;
  }
  // The old path is released before its pointer is overwritten. If the copy cannot be made the
  // pointer is null, which the return value reports.
  free(config->acmodFilePath);
  config->acmodLoadType = vch_eLoadFile;
  config->acmodFilePath = vch_DuplicateString((std::string("resources/bin/acmod/") + build.acousticModel).c_str());
  config->eventCallback = _aloop_recognitionResultProcess;
  config->noResultText = 1;
  return config->acmodFilePath != nullptr;
}

}  // namespace

// ---- dialogue ----

bool _aloop_recognitionResultProcess(const vch_Event *event) {
  AudioLoopContext *ctx = g_context;
  const uint64_t flags = event->flags;
  // One event may carry several flags, so they are tested one after another and not as
  // alternatives.
  if (flags & LH_AUDIOCHAIN_EVENT_GATEREC_RESULT) {
    ALOOP_INFO("Wakeup word detected");
    // State 2 means a dialogue is open; without it _aloop_dialogueTimeout would ignore the timer's
    // expiry.
    ctx->state = 2;
    ctx->timer.start(static_cast<int32_t>(ctx->wuwTimeoutSeconds));
    if (!g_testMode) ctx->promptPlayer->playSignal("dialogue_opened");
    // The panel must learn of the opened dialogue. If it cannot be told, the dialogue is closed at
    // once.
    if (!sendEvent(ctx, "mic_state_change,0")) {
      _aloop_rearm(ctx);
      return false;
    }
  }
  // Must come before the semantic part: when one event carries both results, handleSemanticResult
  // needs the confidence that readNBest stores here.
  if (flags & LH_AUDIOCHAIN_EVENT_RESULT) {
    if (!readNBest(ctx, event->result)) {
      std::cout << "Error in _aloop_recognitionResultProcess()" << std::endl;
      return false;
    }
  }
  if (flags & LH_AUDIOCHAIN_EVENT_SEM3RESULT) {
    if (!handleSemanticResult(ctx, event->result)) {
      ALOOP_ERROR("Sem Processing error");
      return false;
    }
  }
  if (flags & LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND) ALOOP_INFO("%s", abnormalConditionName(event->abnormalCondition));
  if (flags & LH_AUDIOCHAIN_EVENT_BOS) ALOOP_INFO("BOS");
  if (flags & LH_AUDIOCHAIN_EVENT_TS_FX) ALOOP_INFO("EOSFX");
  if (flags & LH_AUDIOCHAIN_EVENT_TS_REC) ALOOP_INFO("EOSRG");
  fflush(stdout);
  return true;
}

// Closes a dialogue and returns to waiting for the wake-up word. Arming comes first: if it fails,
// the timer and state stay as they are and neither the user nor the panel is told that the
// dialogue closed.
bool _aloop_rearm(AudioLoopContext *ctx) {
  ALOOP_INFO("Rearming gates");
  fflush(stdout);
  if (vch_GateRecArmAll(ctx->recogniser) != 0) {
    ALOOP_ERROR("Error while arming gate recognisers");
    fflush(stdout);
    return false;
  }
  ctx->timer.stop();
  ctx->state = 1;
  // A signal that fails to play does not keep the panel from being told; the failure is returned
  // after the message is sent. Test mode counts as played.
  const bool played = g_testMode ? true : ctx->promptPlayer->playSignal("dialogue_closed");
  if (!sendEvent(ctx, "mic_state_change,1")) return false;
  return played;
}

bool _aloop_dialogueTimeout(void *context) {
  AudioLoopContext *ctx = static_cast<AudioLoopContext *>(context);
  // An expiry outside an open dialogue is no error and must not arm the gates or announce a
  // closing a second time.
  if (ctx->state != 2) return true;
  ALOOP_INFO("Application dialogoue timeout");
  fflush(stdout);
  return _aloop_rearm(ctx);
}

// ---- entry ----

int _aloop_findDevice(const char *name) {
  // Names must match exactly, including case. The search does not stop at a match, so the last of
  // several devices with the same name wins. A negative device count skips the loop and gives -1.
  int found = -1;
  const int count = Pa_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
    if (info != nullptr && info->name != nullptr && strcmp(info->name, name) == 0) found = i;
  }
  if (found < 0) ALOOP_ERROR("Device %s not found.", name);
  return found;
}

bool readAmplification(const char *word, uint32_t *factor) {
  const char *p = word;
  while (*p == ' ' || *p == '\t') ++p;
  // Requires a digit because strtoull would accept "-1" and wrap it to a huge value. This also
  // refuses an empty word.
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  // strtoull sets errno on overflow but does not clear it, so an old ERANGE would otherwise refuse
  // a good number.
  errno = 0;
  // Reading stops at the first character that is not a digit: "4x" gives 4.
  const unsigned long long value = strtoull(p, nullptr, 10);
  if (errno == ERANGE) return false;
  *factor = static_cast<uint32_t>(value);
  return true;
}

bool readDialogueSettings(const std::string &configText, DialogueSettings *settings) {
  rapidjson::Document doc;
  doc.Parse(configText.c_str());
  if (doc.HasParseError()) return false;
  const char *const pointers[] = {"/dialogue/wuw_timeout_seconds", "/dialogue/nbest_confidence_threshold",
                                  "/dialogue/sem3_probability_threshold"};
  // Paired with the pointers by index, so both arrays must keep the same order and length.
  uint32_t *const places[] = {&settings->wuwTimeoutSeconds, &settings->nbestConfidenceThreshold,
                              &settings->sem3ProbabilityThreshold};
  for (int i = 0; i < 3; ++i) {
    const rapidjson::Value *value = rapidjson::Pointer(pointers[i]).Get(doc);
    // IsUint refuses negative numbers, fractions, strings and values beyond 32 bits. Settings
    // before the bad one are already written by then, so use the result only after true.
    if (value == nullptr || !value->IsUint()) return false;
    *places[i] = value->GetUint();
  }
  return true;
}

int16_t amplifySample(int16_t sample, uint32_t factor) {
  // Computed in 64 bits, where even -32768 times the largest factor fits. Clamping then avoids
  // wrap-around: 20000 times 2 is 40000 and becomes 32767, where a plain cast would give a
  // negative sample.
  const int64_t product = static_cast<int64_t>(sample) * static_cast<int64_t>(factor);
  if (product > 32767) return 32767;
  if (product < -32768) return -32768;
  return static_cast<int16_t>(product);
}

bool feedingContinues(vch_Status status) {
  if (status == 0) return true;
  // An error in the event callback, such as a failed dialogue step, does not end the application
  // as long as the engine itself reports none.
  return vch_HelperStatus(status) == vch_eStatusErrorDuringEventCallback && vch_EngineStatus(status) == 0;
}

// Takes the input device, output device, amplification and the word "test" as arguments 1 to 4;
// the last two are optional. Returns 0 however it ends, so failures show in the log alone.
int washerMain(int argc, char **argv, const WasherBuild &build) {
  AudioLoopContext context;
  g_context = &context;
  const std::string language = build.language;

  const char *endpoint = "tcp://127.0.0.1:6666";
  // The result decides just whether the connection is logged; start-up continues either way.
  const int connected = openDataSocket(endpoint, &context.dataSocket);
  ALOOP_INFO("vocon_zmq started.");
  if (connected) ALOOP_INFO("Data socket connected to: %s", endpoint);
  ALOOP_INFO("Application started. Initialising...");

  // Declared ahead of the first goto, because C++ forbids jumping past an initialised variable
  // into its scope. The bare blocks further down exist for the same reason.
  PaError paError = paNoError;
  PaStream *stream = nullptr;
  bool recording = false;
  FILE *testFile = nullptr;
  uint64_t recordedSamples = 0;
  int inputDevice = -1, outputDevice = -1;

  if (argc == 5 && strcmp(argv[4], "test") == 0) {
    g_testMode = true;
    paError = Pa_Initialize();
    if (paError == paNoError) {
      const int count = Pa_GetDeviceCount();
      if (count < 0) {
        ALOOP_ERROR("ERROR: Pa_GetDeviceCount returned 0x%x", static_cast<unsigned>(count));
      } else {
        ALOOP_INFO("Available audio devices:");
        for (int i = 0; i < count; ++i) {
          const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
          ALOOP_INFO("    %s", info != nullptr && info->name != nullptr ? info->name : "");
        }
      }
    }
    recording = true;
  } else {
    paError = Pa_Initialize();
    // With 3 to 5 entries guaranteed, argv[1] and argv[2] can be read below; the test branch has
    // exactly 5.
    if (paError == paNoError && (argc < 3 || argc > 5)) {
      ALOOP_ERROR("Invalid input arguments");
      goto shutdown;
    }
  }
  if (paError != paNoError) goto shutdown;

  inputDevice = paDeviceOrDefault(argv[1], true);
  outputDevice = paDeviceOrDefault(argv[2], false);
  if (argc == 5) {
    if (!readAmplification(argv[3], &g_amplification)) {
      ALOOP_ERROR("Invalid input arguments");
      goto shutdown;
    }
    if (g_amplification != 1) ALOOP_INFO("Using %u times input amplification", g_amplification);
  }
  if (inputDevice < 0) {
    ALOOP_ERROR("Invalid input device");
    goto shutdown;
  }
  if (outputDevice < 0) {
    ALOOP_ERROR("Invalid output device");
    goto shutdown;
  }

  {
    PaStreamParameters in{};
    in.device = inputDevice;
    in.channelCount = 1;
    in.sampleFormat = paInt16;
    // Twice the device's own high latency, so a default of 0.1 s asks for 0.2 s: more delay in
    // exchange for fewer dropouts.
    in.suggestedLatency = 2 * Pa_GetDeviceInfo(inputDevice)->defaultHighInputLatency;
    PaStreamParameters out{};
    out.device = outputDevice;
    out.channelCount = 1;
    out.sampleFormat = paInt16;
    out.suggestedLatency = 2 * Pa_GetDeviceInfo(outputDevice)->defaultHighOutputLatency;
    // One channel, 16 bits, 16000 Hz and 192 samples per call are what the fifo sizes and the byte
    // counts in the callback and main loop are built on; change them together.
    paError = Pa_OpenStream(&stream, &in, &out, 16000.0, kFrameSamples, paClipOff, _aloop_audioCallback, nullptr);
    if (paError != paNoError) {
      // Keeps the shutdown code from treating a stream that was not opened as one to close.
      stream = nullptr;
      goto shutdown;
    }
  }

  // The fifos must be ready before Pa_StartStream, since the callback may use them immediately.
  // Besides the input fifo, just the one played in the chosen mode is set up.
  if (fifo_Init(&g_inputFifo, kInputFifoBytes, g_inputStorage) != 0) {
    ALOOP_ERROR("Input fifo initialisation failed");
    goto shutdown;
  }
  fifo_SetOverwrite(&g_inputFifo, true);
  if (g_testMode) {
    if (fifo_Init(&g_loopBackFifo, kLoopBackFifoBytes, g_loopBackStorage) != 0) {
      ALOOP_ERROR("Mic output fifo initialisation failed");
      goto shutdown;
    }
    fifo_SetOverwrite(&g_loopBackFifo, true);
  } else {
    if (fifo_Init(&g_promptFifo, kPromptFifoBytes, g_promptStorage) != 0) {
      ALOOP_ERROR("Tts output fifo initialisation failed");
      goto shutdown;
    }
    fifo_SetOverwrite(&g_promptFifo, true);
    // The player gets the fifo together with the mutex under which the audio callback reads it.
    context.promptPlayer = PromptPlayer("resources/audio/synthesis", &g_promptFifo, &g_promptMutex, language);
  }

  ALOOP_INFO("Starting the test...");
  ALOOP_INFO("Building the configuration...");
  ALOOP_INFO("Language: %s", language.c_str());

  {
    // The same text is parsed twice, once by the helper for the recogniser and once by
    // readDialogueSettings. Each failure in this block frees the configuration before leaving.
    const std::string configText = readWholeFile("resources/config/recognition_" + language + ".config");
    vch_Config *config = vch_ParseConfiguration(configText.c_str());
    if (config == nullptr) {
      ALOOP_ERROR("Error parsing configuration");
      goto shutdown;
    }
    if (!completeConfiguration(config, build)) {
      vch_ConfigFree(config);
      ALOOP_ERROR("Error parsing configuration");
      goto shutdown;
    }
    DialogueSettings settings;
    if (!readDialogueSettings(configText, &settings)) {
      vch_ConfigFree(config);
      ALOOP_ERROR("Error parsing json");
      goto shutdown;
    }
    context.wuwTimeoutSeconds = settings.wuwTimeoutSeconds;
    context.nbestConfidenceThreshold = settings.nbestConfidenceThreshold;
    context.sem3ProbabilityThreshold = settings.sem3ProbabilityThreshold;

    ALOOP_INFO("Starting the recogniser...");
    const vch_Status created = vch_Create(config, &context.recogniser);
    // Freed before the status is looked at, so success and failure share one release.
    vch_ConfigFree(config);
    if (created != 0) {
      ALOOP_ERROR("Error while starting the recogniser:%s", statusText(created).c_str());
      goto release;
    }
    ALOOP_INFO("Recogniser started successfully.");
  }

  context.state = 1;
  ALOOP_INFO("Sending audio to the recogniser...");
  paError = Pa_StartStream(stream);
  if (paError != paNoError) goto release;
  ALOOP_INFO("audio I/O running");
  signal(SIGINT, _aloop_signalHandler);

  if (recording) {
    testFile = fopen("test.pcm", "wb");
    if (testFile == nullptr) {
      ALOOP_ERROR("Error opening test file");
      // A recording that cannot be opened does not end the test: the loop goes on without writing.
      recording = false;
    }
  }

  for (;;) {
    // The timer is polled from this loop, so it advances while audio is being handled and needs no
    // thread of its own.
    context.timer.poll();
    // Pa_IsStreamActive gives 0 for a stopped stream and a negative number for an error; both end
    // the loop.
    if (Pa_IsStreamActive(stream) != 1 || g_stop.load()) break;
    uint32_t waiting = 0;
    {
      std::lock_guard<std::mutex> lock(g_inputMutex);
      waiting = fifo_GetUsed(&g_inputFifo);
    }
    // The limit is 19200 - 384 - 1 = 18815, so the message appears when at most one frame of room
    // is left. It is a warning: processing continues.
    if (waiting > kInputFifoBytes - kFrameBytes - 1) ALOOP_ERROR("RT failure audio input.");
    if (waiting < kFrameBytes) {
      sleepMs(3);
      continue;
    }
    int16_t frame[kFrameSamples];
    {
      // The lock is released between the check and this read so the callback can keep writing. No
      // other code here reads this fifo, so the frame counted above is not taken in between.
      std::lock_guard<std::mutex> lock(g_inputMutex);
      fifo_Read(&g_inputFifo, frame, kFrameBytes);
    }
    if (g_testMode) {
      std::lock_guard<std::mutex> lock(g_loopBackMutex);
      // Writes a whole frame or none; at least 384 bytes must be free, otherwise this frame is
      // missing from the playback.
      if (fifo_GetFree(&g_loopBackFifo) > kFrameBytes - 1) fifo_Write(&g_loopBackFifo, frame, kFrameBytes);
      else ALOOP_ERROR("RT failure audio output");
    }
    if (recording) {
      if (fwrite(frame, sizeof(int16_t), kFrameSamples, testFile) != kFrameSamples) {
        ALOOP_ERROR("Error writing to test file");
        fclose(testFile);
        // Also marks the file as closed, so the fclose after the loop does not close it a second
        // time.
        recording = false;
      } else {
        recordedSamples += kFrameSamples;
        if (recordedSamples > kTestRecordingSamples) {
          // Checked because buffered samples may reach the file only here. The application keeps
          // running after the recording ends.
          if (fclose(testFile) != 0) ALOOP_ERROR("Error closing the test file");
          ALOOP_INFO("Test ended.");
          recording = false;
        }
      }
    }
    // The length is given in samples, not in bytes as for the fifo.
    const vch_Status fed = vch_SupplyData(context.recogniser, frame, kFrameSamples);
    if (!feedingContinues(fed)) {
      ALOOP_ERROR("Error while processing microphone output:%s", statusText(fed).c_str());
      break;
    }
  }
  if (recording) fclose(testFile);

release:
  // Reached from a failed creation or stream start as well as from the loop, and continues into
  // shutdown. The stream may still be running, which does not disturb vch_Close because the audio
  // callback does not use the recogniser.
  ALOOP_INFO("Recognition ended, releasing resources...");
  {
    const vch_Status closed = vch_Close(&context.recogniser);
    if (closed != 0) ALOOP_ERROR("Error while destructing the recogniser:%s", statusText(closed).c_str());
  }

shutdown:
  // An earlier error is kept for the report below and not overwritten by the result of closing;
  // Pa_Terminate closes streams that are still open.
  if (paError == paNoError && stream != nullptr) paError = Pa_CloseStream(stream);
  Pa_Terminate();
  if (paError != paNoError) {
    ALOOP_ERROR("An error occurred while using the portaudio stream");
    ALOOP_ERROR("Error number: %d", paError);
    ALOOP_ERROR("Error message: %s", Pa_GetErrorText(paError));
  }
  ALOOP_INFO("Application finished.");
  fflush(stdout);
  // The context is a local variable and ends with this function, so the global pointer must not
  // outlive it.
  g_context = nullptr;
  return 0;
}
