/*
 * Plays a speech recogniser whose audio is a code: the first sample of each supplied block says
 * what was heard. While the gate is armed, just code 1 has an effect and opens it; after that,
 * codes above 1 add words and other codes count as silence, until enough silence or vch_NoMoreData
 * ends the utterance and sends a JSON result to the callback. The context calls keep word lists by
 * id, and a list placed in a host slot changes how its words appear in that JSON. Everything lives
 * in globals rather than in the handle, so reset comes between tests and vch_Create before audio,
 * since it stores the callback.
 */
#include "recognition/fake_vch.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>

#include "recognition/vch/vch.h"

namespace fakevch {
namespace {

using Entries = std::vector<std::pair<std::string, uint64_t>>;

State g_state;
std::vector<std::string> g_words;
int g_silence = 0;
bool g_inSpeech = false;
vch_EventCallback g_callback = nullptr;
std::deque<Entries> g_listObjects;
std::vector<const char *> g_slotNames;

// A scripted failure repeats on each call until its entry is removed from failures. The calls ask
// this before they check arguments or change state, so a failed call has no side effects.
bool failing(const char *call, vch_Status *status) {
  auto it = g_state.failures.find(call);
  if (it == g_state.failures.end()) return false;
  *status = it->second;
  return true;
}

// Without a callback the event counts as accepted. resultText points into the caller's string, so
// it is good only for the duration of the callback; an empty text is passed as null.
bool deliver(vch_Handle *instance, uint64_t flags, const std::string &text) {
  if (g_callback == nullptr) return true;
  vch_Event event;
  std::memset(&event, 0, sizeof event);
  event.instance = instance;
  event.flags = flags;
  event.resultText = text.empty() ? nullptr : text.c_str();
  event.result = lh_GetNullObj();
  return g_callback(&event);
}

// The host slot and user id of a word that a placed list context knows.
bool dynamicWord(const std::string &word, std::string *slot, uint64_t *id) {
  for (const auto &placed : g_state.slotOfContext) {
    auto ctx = g_state.contexts.find(placed.first);
    if (ctx == g_state.contexts.end()) continue;
    for (const auto &entry : ctx->second) {
      if (entry.first == word) {
        *slot = placed.second;
        *id = entry.second;
        return true;
      }
    }
  }
  return false;
}

// Without words the result is a timeout with no hypotheses. A word from a placed list is nested
// under its slot name, with its id split into two 32-bit halves: 4294967298 gives hi32 1 and lo32
// 2. Texts are inserted unescaped, so words and slot names must not contain quotes or backslashes.
std::string nbestText() {
  if (g_words.empty()) return R"({"_isSpeech":"timeout","_isInGrammar":false,"_hypotheses":[]})";
  std::ostringstream items;
  for (size_t i = 0; i < g_words.size(); ++i) {
    if (i > 0) items << ",";
    std::string slot;
    uint64_t id = 0;
    if (dynamicWord(g_words[i], &slot, &id)) {
      items << R"({"_name":")" << slot << R"(","_conf":7000,"_items":[{"_orthography":")"
            << g_words[i] << R"(","_userID.hi32":)" << (id >> 32) << R"(,"_userID.lo32":)"
            << (id & 0xFFFFFFFFu) << "}]}";
    } else {
      items << R"({"_orthography":")" << g_words[i] << R"("})";
    }
  }
  return R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[{"_conf":8000,"_items":[)" +
         items.str() + "]}]}";
}

// Ends the utterance in progress with its result; false when the callback
// refused it.
bool finishUtterance(vch_Handle *instance) {
  // The text has to be built before the words are cleared. Recording and clearing come before
  // delivery, so a refused result is still in results, and the callback already sees an idle
  // recogniser.
  std::string text = nbestText();
  g_state.results.push_back(text);
  g_words.clear();
  g_inSpeech = false;
  g_silence = 0;
  return deliver(instance, 0x4 | 0x8, text);
}

vch_Status callbackFailed() { return vch_eStatusErrorDuringEventCallback; }

}  // namespace

// Gives write access: vocabulary, hostSlots, failures and trailingSilenceFrames are only read
// here, so a test sets them through this reference, after reset, which would overwrite them.
State &state() { return g_state; }

void reset() {
  g_state = State();
  g_words.clear();
  g_silence = 0;
  g_inSpeech = false;
  g_callback = nullptr;
  g_listObjects.clear();
}

const std::vector<std::string> &pendingWords() { return g_words; }

}  // namespace fakevch

using namespace fakevch;

extern "C" {

vch_Status vch_Create(const vch_Config *config, vch_Handle **instance) {
  vch_Status status = 0;
  if (failing("vch_Create", &status)) return status;
  if (config == nullptr || instance == nullptr) return vch_eStatusErrorNullPointerPassed;
  *instance = static_cast<vch_Handle *>(std::calloc(1, sizeof(vch_Handle)));
  g_callback = config->eventCallback;
  g_state.created = true;
  ++g_state.creates;
  g_state.gateArmed = config->noInitialGateArming == 0;
  g_state.silenceEndsUtterance = true;
  g_state.configParams.clear();
  // A silence parameter of 0 turns off ending by silence, and then only vch_NoMoreData finishes an
  // utterance. Each parameter is also recorded as text, such as "12=0" for id 12 with value 0.
  uint64_t silenceId = 0;
  vch_GetParameterIdByName("LH_CTX_PARAM_TSILENCE", &silenceId);
  for (uint32_t i = 0; i < config->paramCount; ++i) {
    g_state.configParams.push_back(std::to_string(config->params[i].id) + "=" +
                                   std::to_string(config->params[i].value));
    if (config->params[i].id == silenceId && config->params[i].value == 0) {
      g_state.silenceEndsUtterance = false;
    }
  }
  g_words.clear();
  g_inSpeech = false;
  g_silence = 0;
  return 0;
}

vch_Status vch_Close(vch_Handle **instance) {
  vch_Status status = 0;
  if (failing("vch_Close", &status)) return status;
  if (instance == nullptr || *instance == nullptr) return vch_eStatusErrorNullPointerPassed;
  std::free(*instance);
  *instance = nullptr;
  // Contexts and their slots go with the instance, while results and the call counters stay
  // readable after closing.
  g_state.created = false;
  ++g_state.closes;
  g_state.contexts.clear();
  g_state.slotOfContext.clear();
  g_callback = nullptr;
  return 0;
}

vch_Status vch_SupplyData(vch_Handle *instance, const int16_t *samples, uint32_t sampleCount) {
  vch_Status status = 0;
  if (failing("vch_SupplyData", &status)) return status;
  if (instance == nullptr || samples == nullptr || sampleCount == 0) {
    return vch_eStatusErrorNullPointerPassed;
  }
  const int16_t code = samples[0];
  if (g_state.gateArmed) {
    if (code == 1) {
      // The gate opens before the event goes out and stays open if the callback refuses it. The
      // opening block returns at once, so it is never counted as a word or as silence.
      g_state.gateArmed = false;
      std::string text =
          R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[{"_conf":9000,"_items":[{"_orthography":"hello box"}]}]})";
      if (!deliver(instance, 0x400000, text)) return callbackFailed();
    }
    return 0;
  }
  if (code > 1) {
    // Each block adds one word, so repeating a code repeats the word, and a code missing from the
    // vocabulary becomes "unknown". Any word restarts the silence count. The speech event fires
    // just for the first word of an utterance, which is already pending by then.
    auto word = g_state.vocabulary.find(code);
    g_words.push_back(word == g_state.vocabulary.end() ? "unknown" : word->second);
    g_silence = 0;
    if (!g_inSpeech) {
      g_inSpeech = true;
      if (!deliver(instance, 0x1, "")) return callbackFailed();
    }
    return 0;
  }
  // The order of the tests matters: g_silence rises only during speech, so leading silence is not
  // counted. With trailingSilenceFrames at 3, two silent blocks leave the count at 2 and the third
  // ends the utterance.
  if (g_inSpeech && g_state.silenceEndsUtterance &&
      ++g_silence >= g_state.trailingSilenceFrames) {
    if (!finishUtterance(instance)) return callbackFailed();
  }
  return 0;
}

vch_Status vch_NoMoreData(vch_Handle *instance) {
  vch_Status status = 0;
  if (failing("vch_NoMoreData", &status)) return status;
  if (instance == nullptr) return vch_eStatusErrorNullPointerPassed;
  ++g_state.noMoreData;
  // Runs even when no speech has started, in which case the callback gets the timeout result.
  if (!finishUtterance(instance)) return callbackFailed();
  return 0;
}

vch_Status vch_GateRecArmAll(vch_Handle *instance) {
  vch_Status status = 0;
  if (failing("vch_GateRecArmAll", &status)) return status;
  if (instance == nullptr) return vch_eStatusErrorNullPointerPassed;
  g_state.gateArmed = true;
  // Pending words are dropped without a result. g_silence can keep its value, because the next
  // word sets it to 0 before silence counts again.
  g_words.clear();
  g_inSpeech = false;
  return 0;
}

// Discards the utterance as arming does, but leaves the gate as it is.
vch_Status vch_AudioSourceRestart(vch_Handle *instance) {
  vch_Status status = 0;
  if (failing("vch_AudioSourceRestart", &status)) return status;
  if (instance == nullptr) return vch_eStatusErrorNullPointerPassed;
  ++g_state.restarts;
  g_words.clear();
  g_inSpeech = false;
  return 0;
}

vch_Status vch_CreateListContext(vch_Handle *instance, const vch_ListContextSource *source,
                                 LH_OBJ *context) {
  vch_Status status = 0;
  if (failing("vch_CreateListContext", &status)) return status;
  if (instance == nullptr || source == nullptr || context == nullptr) {
    return vch_eStatusErrorNullPointerPassed;
  }
  State &st = state();
  st.pronLoadType = source->pronLoadType;
  st.pronFile = source->pronFilePath != nullptr ? source->pronFilePath : "";
  st.pronImage = source->pronImage;
  st.pronImageSize = source->pronImageSize;
  // The entries are copied, and the handle points at the copy. Later lists do not move it, since
  // the deque only grows at its end, so the handle stays usable until reset.
  g_listObjects.emplace_back();
  for (uint32_t i = 0; i < source->entryCount; ++i) {
    g_listObjects.back().emplace_back(source->entries[i].orthography, source->entries[i].userId);
  }
  context->pObj = &g_listObjects.back();
  context->nTag = 7;
  return 0;
}

// Writes a header line, then one line per entry with the id first, such as 7, a tab and "kitchen".
// vch_CreateContextFromFile splits at the first tab, so a word may contain tabs but not line
// breaks.
vch_Status vch_ContextArchive(LH_OBJ context, const char *filePath) {
  vch_Status status = 0;
  if (failing("vch_ContextArchive", &status)) return status;
  const auto *entries = static_cast<const Entries *>(context.pObj);
  std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
  if (!out || entries == nullptr) return 37;
  out << "fake list context\n";
  for (const auto &e : *entries) out << e.second << "\t" << e.first << "\n";
  return out ? 0 : 37;
}

vch_Status vch_AddContext(vch_Handle *instance, int32_t type, int32_t id, LH_OBJ context) {
  vch_Status status = 0;
  if (failing("vch_AddContext", &status)) return status;
  (void)type;
  if (instance == nullptr || context.pObj == nullptr) return vch_eStatusErrorNullPointerPassed;
  // An id in use is refused and its context kept. The entries are copied, so the context does not
  // depend on the list object afterwards.
  if (g_state.contexts.count(id) != 0) return 5;
  g_state.contexts[id] = *static_cast<const Entries *>(context.pObj);
  return 0;
}

vch_Status vch_CreateContextFromFile(vch_Handle *instance, int32_t type, int32_t id,
                                     const char *filePath) {
  vch_Status status = 0;
  if (failing("vch_CreateContextFromFile", &status)) return status;
  (void)type;
  if (instance == nullptr) return vch_eStatusErrorNullPointerPassed;
  std::ifstream in(filePath, std::ios::binary);
  std::string line;
  // A file that cannot be opened, is empty or has another header gives the same status as a line
  // without a tab. 4ull makes the shift 64 bits wide, which keeps the upper half of the status.
  if (!std::getline(in, line) || line != "fake list context") return (4ull << 32) | 17;
  Entries entries;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) return (4ull << 32) | 17;
    entries.emplace_back(line.substr(tab + 1), std::strtoull(line.substr(0, tab).c_str(), nullptr, 10));
  }
  // Stored only after the whole file has parsed, so a bad line leaves no partial context. A
  // context already under this id is replaced.
  g_state.contexts[id] = entries;
  return 0;
}

vch_Status vch_SetSlotContext(vch_Handle *instance, int32_t guestId, int32_t hostId,
                              const char *slotName) {
  vch_Status status = 0;
  if (failing("vch_SetSlotContext", &status)) return status;
  if (instance == nullptr || slotName == nullptr) return vch_eStatusErrorNullPointerPassed;
  // The guest must already exist, so add or load it before placing it. Placing it again overwrites
  // its slot.
  if (hostId != 2 || g_state.contexts.count(guestId) == 0) return 40;
  g_state.slotOfContext[guestId] = slotName;
  return 0;
}

vch_Status vch_ContextDestroy(vch_Handle *instance, int32_t id) {
  vch_Status status = 0;
  if (failing("vch_ContextDestroy", &status)) return status;
  if (instance == nullptr) return vch_eStatusErrorNullPointerPassed;
  if (g_state.contexts.erase(id) == 0) return 41;
  // Without this, a new context under the same id would take over the old slot without being
  // placed.
  g_state.slotOfContext.erase(id);
  return 0;
}

vch_Status vch_HostContextFetchSlots(vch_Handle *instance, int32_t hostId, const char ***slotNames,
                                     uint32_t *count) {
  vch_Status status = 0;
  if (failing("vch_HostContextFetchSlots", &status)) return status;
  if (instance == nullptr || hostId != 2) return vch_eStatusErrorNullPointerPassed;
  // The array is rebuilt on each fetch and points into hostSlots, so the names hold until the next
  // fetch or a change to hostSlots.
  g_slotNames.clear();
  for (const std::string &s : g_state.hostSlots) g_slotNames.push_back(s.c_str());
  *slotNames = g_slotNames.data();
  *count = static_cast<uint32_t>(g_slotNames.size());
  return 0;
}

vch_Status vch_HostContextReturnSlots(vch_Handle *instance, int32_t hostId,
                                      const char ***slotNames) {
  vch_Status status = 0;
  if (failing("vch_HostContextReturnSlots", &status)) return status;
  (void)instance;
  (void)hostId;
  *slotNames = nullptr;
  return 0;
}

}  // extern "C"
