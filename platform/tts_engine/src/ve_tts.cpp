// Text-to-speech engine over eSpeak NG.
//
// eSpeak NG keeps one synthesiser per process: it is initialised once, on
// the first ve_ttsInitialize, and kept until the process ends (its
// termination call does not return in synchronous mode). Every use of it is
// serialised by one process-wide mutex, which the recogniser engine also
// takes to find pronunciations. A text is therefore synthesised into memory
// under that mutex, and handed to the output callback only after it is
// released: the callback may wait for playback for as long as the text
// lasts, and nobody else's eSpeak NG call waits with it.
#include "ve_tts.h"

#include <espeak-ng/speak_lib.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/espeak_session/espeak_session.h"
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "voice_descriptors.h"

using ve_engine::DescriptorList;
using ve_engine::VoiceDescriptor;

namespace {

// The tag stands both in the handle and in the object it points to. fromHandle compares the two,
// so a class handle passed where an instance is expected is refused.
constexpr uint32_t kClassTag = 0x56454331u;     // "VEC1"
constexpr uint32_t kInstanceTag = 0x56454931u;  // "VEI1"
constexpr int kEspeakNormalRate = 175;
constexpr int kEspeakNormalPitch = 50;

// Lives in memory from the program's heap. Only the pointer to the heap interface is kept, so that
// table must outlive the class. The voices are filled in by ve_ttsInitialize and not changed
// afterwards; instances refer to them by index.
struct EngineClass {
  uint32_t tag = kClassTag;
  const VE_HEAP_INTERFACE* heap = nullptr;
  void* hHeap = nullptr;
  std::vector<VoiceDescriptor> voices;
  std::atomic<int> openInstances{0};
};

struct EngineInstance {
  uint32_t tag = kInstanceTag;
  // Borrowed, not owned: ve_ttsUnInitialize answers VE_E_BUSY while openInstances is above zero.
  EngineClass* owner = nullptr;
  void* hHeap = nullptr;
  // Index into owner->voices. The starting value 0 exists because ve_ttsInitialize refuses an
  // empty descriptor list.
  std::size_t voice = 0;
  std::string language;  // the language parameter; empty: not set
  VE_OUTPUT_DEVICE device{nullptr, nullptr};
  // True for a whole ve_ttsProcessText2Speech call, callbacks included, so a callback that tries
  // to close or reconfigure its own instance gets VE_E_BUSY.
  std::atomic<bool> busy{false};
};

// Objects handed out and not yet released: a handle is checked against this
// list, so a stale or foreign handle is refused without being read.
std::mutex& liveMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<const void*>& liveObjects() {
  static std::set<const void*> objects;
  return objects;
}

template <typename T>
T* fromHandle(VE_HANDLE handle, uint32_t tag) {
  if (handle.pObject == nullptr || handle.u32Tag != tag) return nullptr;
  std::lock_guard<std::mutex> lock(liveMutex());
  if (liveObjects().count(handle.pObject) == 0) return nullptr;
  T* object = static_cast<T*>(handle.pObject);
  // Read last, once the address is known to be live. A freed address may since have been reused
  // for an object of the other kind; its tag then differs and the old handle is refused. Both
  // object types keep the tag as first member for this.
  return object->tag == tag ? object : nullptr;
}

// Takes the object itself from the platform heap and registers it as live. Strings and vectors
// inside it still allocate from the ordinary C++ heap. Returns null when memory runs out, with
// nothing left behind.
template <typename T>
T* createOn(const VE_HEAP_INTERFACE* heap, void* hHeap) {
  void* memory = heap->pfMalloc(hHeap, sizeof(T));
  if (memory == nullptr) return nullptr;
  T* object = nullptr;
  try {
    object = new (memory) T();
    std::lock_guard<std::mutex> lock(liveMutex());
    liveObjects().insert(object);
  } catch (const std::bad_alloc&) {
    // A non-null object was constructed and it was the insertion into the live set that failed, so
    // it needs its destructor; otherwise only the raw memory goes back.
    if (object != nullptr) object->~T();
    heap->pfFree(hHeap, memory);
    return nullptr;
  }
  return object;
}

// The handle stops being accepted before the object is taken apart. heap and hHeap must be the
// pair used in createOn; they are passed by value, so they remain usable after the destructor even
// when the caller read them from the object itself.
template <typename T>
void destroyOn(const VE_HEAP_INTERFACE* heap, void* hHeap, T* object) {
  {
    std::lock_guard<std::mutex> lock(liveMutex());
    liveObjects().erase(object);
  }
  object->~T();
  heap->pfFree(hHeap, object);
}

// ---- eSpeak NG, process-wide. ----

std::mutex& espeakMutex() { return espeak_session::mutex(); }

bool espeakReady = false;  // guarded by espeakMutex

// Samples of the text being synthesised, and whether they all fitted in
// memory; guarded by espeakMutex.
std::vector<short>* currentSamples = nullptr;
bool samplesLost = false;

// Re-cuts eSpeak NG's sample blocks into the buffers the output callback
// hands out, one request and one delivery at a time.
class Synthesis {
 public:
  Synthesis(VE_INSTANCE_HANDLE handle, const VE_OUTPUT_DEVICE& device)
      : handle_(handle), device_(device) {}

  // True only when the callback answers VE_STATUS_OK; on false the caller must stop requesting and
  // delivering. The first failure stays in outcome_: a stop as it is, any other answer as
  // VE_E_CALLBACK.
  bool send(uint32_t kind) {
    message_.u32Kind = kind;
    const VE_STATUS answer = device_.pfCallback(handle_, device_.pUserData, &message_);
    if (answer == VE_STATUS_OK) return true;
    if (outcome_ == VE_STATUS_OK) outcome_ = answer == VE_STATUS_STOPPED ? VE_STATUS_STOPPED : VE_E_CALLBACK;
    return false;
  }

  // With buffers of 8 bytes, 5 samples give a request, 4 samples copied, a delivery of 8 bytes, a
  // second request and 1 sample copied. That last sample waits in the buffer until flush delivers
  // its 2 bytes.
  bool feed(const short* samples, std::size_t count) {
    while (count > 0) {
      if (buffer_ == nullptr && !requestBuffer()) return false;
      const std::size_t room = (capacity_ - filled_) / sizeof(short);
      const std::size_t take = count < room ? count : room;
      std::memcpy(buffer_ + filled_, samples, take * sizeof(short));
      filled_ += take * sizeof(short);
      samples += take;
      count -= take;
      if (filled_ == capacity_ && !deliver()) return false;
    }
    return true;
  }

  bool flush() { return buffer_ == nullptr || filled_ == 0 || deliver(); }

  void fail(VE_STATUS status) {
    if (outcome_ == VE_STATUS_OK) outcome_ = status;
  }
  VE_STATUS outcome() const { return outcome_; }

  // Sends the end message whatever the callback answers.
  void end() {
    // Goes round send, so the answer to this message cannot change the outcome.
    message_.u32Kind = VE_MSG_ENDED;
    message_.buffer = VE_OUTPUT_BUFFER{0, nullptr};
    device_.pfCallback(handle_, device_.pUserData, &message_);
  }

 private:
  bool requestBuffer() {
    // Emptied first, so a callback that answers without filling in a buffer is noticed below.
    message_.buffer = VE_OUTPUT_BUFFER{0, nullptr};
    if (!send(VE_MSG_BUFFER_REQUEST)) return false;
    // Whole samples only: an odd last byte of the buffer stays unused.
    capacity_ = message_.buffer.cntBytes & ~static_cast<std::size_t>(1);
    // A buffer of 1 byte also ends here, rounded down to 0: feed could put no sample in it and
    // would never advance.
    if (message_.buffer.pBuffer == nullptr || capacity_ == 0) {
      fail(VE_E_CALLBACK);
      return false;
    }
    buffer_ = static_cast<unsigned char*>(message_.buffer.pBuffer);
    filled_ = 0;
    return true;
  }

  bool deliver() {
    message_.buffer = VE_OUTPUT_BUFFER{filled_, buffer_};
    // Forgotten before the callback runs, so whatever it answers, the next sample needs a new
    // request and flush cannot deliver the same buffer twice.
    buffer_ = nullptr;
    filled_ = 0;
    return send(VE_MSG_BUFFER_DELIVERY);
  }

  VE_INSTANCE_HANDLE handle_;
  VE_OUTPUT_DEVICE device_;
  VE_MESSAGE message_{};
  unsigned char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;
  VE_STATUS outcome_ = VE_STATUS_OK;
};

// Runs inside espeak_Synth, with espeakMutex held by the thread that called it. An answer of 0
// lets the synthesis go on, 1 aborts it.
int onEspeakSamples(short* samples, int count, espeak_EVENT*) {
  // No text of this engine is being collected, so there is nowhere to put the samples.
  if (currentSamples == nullptr) return 1;
  if (samples == nullptr || count <= 0) return 0;
  // No exception may leave into eSpeak NG.
  try {
    currentSamples->insert(currentSamples->end(), samples, samples + count);
  } catch (const std::bad_alloc&) {
    samplesLost = true;
    return 1;
  }
  return 0;
}

// Caller holds espeakMutex.
bool startEspeak() {
  if (espeakReady) return true;
  const int rate = espeak_session::ensureStarted();
  // Samples are passed on without resampling, so the rate must be exactly the one promised to
  // callers. After a failure espeakReady stays false and the next ve_ttsInitialize tries again.
  if (rate != VE_SAMPLE_RATE_HZ) {
    LOG_ERROR("eSpeak NG could not be initialised for %d Hz output (%d)", VE_SAMPLE_RATE_HZ, rate);
    return false;
  }
  espeak_SetSynthCallback(onEspeakSamples);
  espeakReady = true;
  return true;
}

bool readParamText(const VE_PARAMETER& param, std::string& out) {
  // The search is bounded to the 128 bytes of the field, so the string assignment below cannot run
  // past it. The longest accepted text has 127 bytes.
  const void* end = std::memchr(param.value.szText, '\0', VE_PARAM_TEXT_SIZE);
  if (end == nullptr) return false;
  out = param.value.szText;
  return true;
}

}  // namespace

extern "C" {

VE_STATUS ve_ttsInitialize(const VE_PLATFORM* pPlatform, VE_CLASS_HANDLE* phClass) {
  if (pPlatform == nullptr || phClass == nullptr) return VE_E_INVALID_ARGUMENT;
  *phClass = VE_HANDLE{nullptr, 0};
  if (pPlatform->u16FormatVersion != VE_PLATFORM_FORMAT_VERSION || pPlatform->pHeap == nullptr ||
      pPlatform->pHeap->pfMalloc == nullptr || pPlatform->pHeap->pfFree == nullptr) {
    return VE_E_PLATFORM;
  }
  if (pPlatform->szHeaderText == nullptr) {
    LOG_ERROR("No voice descriptor in the TTS languages folder");
    return VE_E_NO_RESOURCES;
  }
  DescriptorList descriptors = ve_engine::parseVoiceDescriptors(pPlatform->szHeaderText);
  if (!descriptors.error.empty()) {
    LOG_ERROR("TTS %s", descriptors.error.c_str());
    return VE_E_BAD_RESOURCE;
  }
  if (descriptors.voices.empty()) {
    LOG_ERROR("No voice descriptor in the TTS languages folder");
    return VE_E_NO_RESOURCES;
  }
  {
    std::lock_guard<std::mutex> lock(espeakMutex());
    if (!startEspeak()) return VE_E_NO_RESOURCES;
    // Every descriptor's voice is tried now, so one that eSpeak NG lacks fails the initialisation
    // and not a later text. The voice left selected does not matter, as each synthesis selects its
    // own.
    for (const VoiceDescriptor& voice : descriptors.voices) {
      if (!espeak_session::setVoice(voice.espeakVoice)) {
        LOG_ERROR("TTS voice '%s': eSpeak NG has no voice '%s'", voice.voice.c_str(),
                  voice.espeakVoice.c_str());
        return VE_E_NO_RESOURCES;
      }
    }
  }

  EngineClass* engine = createOn<EngineClass>(pPlatform->pHeap, pPlatform->hHeap);
  if (engine == nullptr) return VE_E_NO_MEMORY;
  engine->heap = pPlatform->pHeap;
  engine->hHeap = pPlatform->hHeap;
  engine->voices = std::move(descriptors.voices);
  *phClass = VE_HANDLE{engine, kClassTag};
  return VE_STATUS_OK;
}

VE_STATUS ve_ttsUnInitialize(VE_CLASS_HANDLE hClass) {
  EngineClass* engine = fromHandle<EngineClass>(hClass, kClassTag);
  if (engine == nullptr) return VE_E_INVALID_HANDLE;
  // Instances reach the voices and the heap interface through their owner, so the class has to go
  // last. eSpeak NG itself keeps running.
  if (engine->openInstances.load() != 0) return VE_E_BUSY;
  destroyOn(engine->heap, engine->hHeap, engine);
  return VE_STATUS_OK;
}

VE_STATUS ve_ttsOpen(VE_CLASS_HANDLE hClass, void* hHeap, void* hReserved,
                     VE_INSTANCE_HANDLE* phInstance) {
  EngineClass* engine = fromHandle<EngineClass>(hClass, kClassTag);
  if (engine == nullptr) return VE_E_INVALID_HANDLE;
  if (phInstance == nullptr || hReserved != nullptr) return VE_E_INVALID_ARGUMENT;
  *phInstance = VE_HANDLE{nullptr, 0};
  // The heap functions come from the class, the heap handle from the caller. A null hHeap is
  // passed on as it is, not replaced by the class's handle.
  EngineInstance* instance = createOn<EngineInstance>(engine->heap, hHeap);
  if (instance == nullptr) return VE_E_NO_MEMORY;
  instance->owner = engine;
  instance->hHeap = hHeap;
  ++engine->openInstances;
  *phInstance = VE_HANDLE{instance, kInstanceTag};
  return VE_STATUS_OK;
}

VE_STATUS ve_ttsClose(VE_INSTANCE_HANDLE hInstance) {
  EngineInstance* instance = fromHandle<EngineInstance>(hInstance, kInstanceTag);
  if (instance == nullptr) return VE_E_INVALID_HANDLE;
  if (instance->busy.load()) return VE_E_BUSY;
  // Fetched before the instance is destroyed, as it is needed afterwards. The count drops last
  // because destroyOn still uses the class's heap interface.
  EngineClass* engine = instance->owner;
  destroyOn(engine->heap, instance->hHeap, instance);
  --engine->openInstances;
  return VE_STATUS_OK;
}

// Works on local copies that start from the current choice and stores them only once a descriptor
// matches, so a failing list changes nothing. When an id appears twice, the later value wins.
VE_STATUS ve_ttsSetParamList(VE_INSTANCE_HANDLE hInstance, const VE_PARAMETER* pParams,
                             uint16_t count) {
  EngineInstance* instance = fromHandle<EngineInstance>(hInstance, kInstanceTag);
  if (instance == nullptr) return VE_E_INVALID_HANDLE;
  if (pParams == nullptr && count > 0) return VE_E_INVALID_ARGUMENT;
  if (instance->busy.load()) return VE_E_BUSY;

  const std::vector<VoiceDescriptor>& voices = instance->owner->voices;
  std::string voice = voices[instance->voice].voice;
  std::string quality = voices[instance->voice].quality;
  // A language once set also binds later calls: moving to a voice of another language needs the
  // new language in the same list. An empty text lifts the restriction.
  std::string language = instance->language;
  for (uint16_t i = 0; i < count; ++i) {
    const VE_PARAMETER& param = pParams[i];
    switch (param.u32Id) {
      case VE_PARAM_LANGUAGE:
        if (!readParamText(param, language)) return VE_E_INVALID_ARGUMENT;
        break;
      case VE_PARAM_VOICE:
        if (!readParamText(param, voice)) return VE_E_INVALID_ARGUMENT;
        break;
      case VE_PARAM_QUALITY:
        if (!readParamText(param, quality)) return VE_E_INVALID_ARGUMENT;
        break;
      case VE_PARAM_SAMPLE_RATE:
        // Only checked, not stored, since the output rate is fixed.
        if (param.value.u16Value != VE_SAMPLE_RATE_22K) return VE_E_NOT_SUPPORTED;
        break;
      default:
        return VE_E_NOT_SUPPORTED;
    }
  }

  // With descriptors (A, low) and (A, high), asking for A and high passes over the first and
  // selects the second; A and medium gives VE_E_UNKNOWN_QUALITY, and B and low VE_E_UNKNOWN_VOICE.
  // As an omitted quality keeps its current value, a new voice without that quality needs both in
  // one list.
  bool voiceKnown = false;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    if (!ve_engine::sameName(voices[v].voice, voice)) continue;
    voiceKnown = true;
    if (!ve_engine::sameName(voices[v].quality, quality)) continue;
    // The first descriptor with matching voice and quality decides; a later one with the same
    // names in the wanted language is not looked for.
    if (!language.empty() && !ve_engine::sameName(voices[v].language, language)) {
      return VE_E_WRONG_LANGUAGE;
    }
    instance->voice = v;
    instance->language = language;
    return VE_STATUS_OK;
  }
  return voiceKnown ? VE_E_UNKNOWN_QUALITY : VE_E_UNKNOWN_VOICE;
}

VE_STATUS ve_ttsSetOutDevice(VE_INSTANCE_HANDLE hInstance, const VE_OUTPUT_DEVICE* pDevice) {
  EngineInstance* instance = fromHandle<EngineInstance>(hInstance, kInstanceTag);
  if (instance == nullptr) return VE_E_INVALID_HANDLE;
  if (pDevice == nullptr || pDevice->pfCallback == nullptr) return VE_E_INVALID_ARGUMENT;
  if (instance->busy.load()) return VE_E_BUSY;
  // The record is copied, so the caller's may go away; what pUserData points to must last as long
  // as texts are spoken.
  instance->device = *pDevice;
  return VE_STATUS_OK;
}

VE_STATUS ve_ttsProcessText2Speech(VE_INSTANCE_HANDLE hInstance, const VE_TEXT_INPUT* pText) {
  EngineInstance* instance = fromHandle<EngineInstance>(hInstance, kInstanceTag);
  if (instance == nullptr) return VE_E_INVALID_HANDLE;
  if (pText == nullptr || (pText->pText == nullptr && pText->cntBytes > 0)) {
    return VE_E_INVALID_ARGUMENT;
  }
  if (pText->u32Format != VE_TEXT_FORMAT_UTF8) return VE_E_NOT_SUPPORTED;
  if (instance->device.pfCallback == nullptr) return VE_E_NO_OUTPUT_DEVICE;
  // Test and set in one step, so of two threads speaking on one instance only one gets through.
  // Every return from here on has to clear the flag.
  if (instance->busy.exchange(true)) return VE_E_BUSY;

  const VoiceDescriptor& voice = instance->owner->voices[instance->voice];
  Synthesis synthesis(hInstance, instance->device);
  try {
    // Copied before the first message, so a text too large for memory fails without
    // VE_MSG_STARTED.
    const std::string text(static_cast<const char*>(pText->pText), pText->cntBytes);
    std::vector<short> samples;
    {
      std::lock_guard<std::mutex> lock(espeakMutex());
      // Tried ahead of VE_MSG_STARTED, so a voice that cannot be selected is reported without any
      // callback. The lock is then released, because the callback must not run under it.
      if (!espeak_session::setVoice(voice.espeakVoice)) {
        instance->busy = false;
        return VE_E_SYNTHESIS;
      }
    }
    // An empty text, or a callback that refuses the start, skips the synthesis and goes straight
    // to the end message.
    if (synthesis.send(VE_MSG_STARTED) && !text.empty()) {
      espeak_ERROR result = EE_OK;
      bool lost = false;
      {
        std::lock_guard<std::mutex> lock(espeakMutex());
        // Another caller may have changed the voice since it was checked.
        if (!espeak_session::setVoice(voice.espeakVoice)) {
          result = EE_INTERNAL_ERROR;
        } else {
          // Set for each text, because the synthesiser is shared by the process and may still hold
          // another voice's values.
          espeak_SetParameter(espeakRATE, voice.rate > 0 ? voice.rate : kEspeakNormalRate, 0);
          espeak_SetParameter(espeakPITCH, voice.pitch >= 0 ? voice.pitch : kEspeakNormalPitch, 0);
          currentSamples = &samples;
          samplesLost = false;
          // The size includes the terminating zero. In synchronous mode the call returns once the
          // samples are collected.
          result = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                espeakCHARS_UTF8, nullptr, nullptr);
          // Points to a local vector, so it is cleared before the lock is released and no later
          // synthesis can write there.
          currentSamples = nullptr;
          lost = samplesLost;
        }
      }
      // Output, paced by the caller, runs without the eSpeak NG lock.
      if (lost) {
        synthesis.fail(VE_E_NO_MEMORY);
      } else if (result != EE_OK) {
        synthesis.fail(VE_E_SYNTHESIS);
      } else if (synthesis.feed(samples.data(), samples.size())) {
        // Delivers the last, partly filled buffer. Its answer needs no check, as send has already
        // recorded a failure in the outcome.
        synthesis.flush();
      }
    }
    // The instance is still busy during this message, so it can be closed only after the call
    // returns.
    synthesis.end();
  } catch (const std::bad_alloc&) {
    instance->busy = false;
    return VE_E_NO_MEMORY;
  }
  instance->busy = false;
  return synthesis.outcome();
}

}  // extern "C"
