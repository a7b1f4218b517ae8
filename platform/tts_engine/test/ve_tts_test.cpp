/*
 * Tests the engine's C interface from the caller's side, with real eSpeak NG synthesis. A counting
 * heap and a descriptor text go into a platform record, from which a class and then an instance
 * are opened. The Listener plays the output device: it hands out buffers, records each message and
 * sample, and can stop or misbehave at a chosen point. Tests then compare the message order, the
 * status codes and the amount of sound. Since synthesis varies slightly between runs, lengths are
 * compared with a tolerance and never exactly.
 */
#include "ve_tts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/espeak_session/espeak_session.h"

// The records keep the layout their callers rely on.
static_assert(sizeof(VE_PLATFORM) == 13 * sizeof(void*), "platform record: 13 words");
// Words are counted from zero, so with 8-byte pointers the platform record is 104 bytes, the data
// class starts at byte 64 and the time handle fills the last word at byte 96.
static_assert(sizeof(VE_HANDLE) == 2 * sizeof(void*), "handles: two words");
static_assert(sizeof(VE_PARAMETER) == 132, "parameter entry: 132 bytes");
static_assert(offsetof(VE_PLATFORM, hDataClass) == 8 * sizeof(void*), "data class: word 8");
static_assert(offsetof(VE_PLATFORM, hTime) == 12 * sizeof(void*), "time handle: word 12");

namespace {

// ---- A heap over malloc that counts the blocks it holds. ----
std::atomic<int> liveBlocks{0};
// The first argument of these four functions is ignored, as the count is global to the test
// program. It is atomic, so blocks may be taken and freed on different threads.
void* heapMalloc(void*, size_t size) {
  ++liveBlocks;
  return std::malloc(size);
}
void* heapCalloc(void*, size_t count, size_t size) {
  ++liveBlocks;
  return std::calloc(count, size);
}
// Resizing a held block leaves one block held, so the count does not move.
void* heapRealloc(void*, void* block, size_t size) { return std::realloc(block, size); }
void heapFree(void*, void* block) {
  // Freeing null is legal and releases nothing, so it must not lower the count.
  if (block != nullptr) --liveBlocks;
  std::free(block);
}
const VE_HEAP_INTERFACE kHeap = {heapMalloc, heapCalloc, heapRealloc, heapFree};

// The two Toms differ in quality and rate, so a choice of quality can be heard as a change in
// length. Entries without a 'rate' line speak at eSpeak NG's normal rate. Slow has only
// premium-high, and Anna is the only voice in another language; the refusal tests depend on both.
const char* const kVoices =
    "voice = Tom\n"
    "language = English_USA\n"
    "quality = premium-high\n"
    "espeak = en-us\n"
    "\n"
    "voice = Tom\n"
    "language = English_USA\n"
    "quality = compact\n"
    "espeak = en-us\n"
    "rate = 400\n"
    "\n"
    "voice = Slow\n"
    "language = English_USA\n"
    "quality = premium-high\n"
    "espeak = en-us\n"
    "rate = 100\n"
    "\n"
    "voice = Anna\n"
    "language = German_Germany\n"
    "quality = premium-high\n"
    "espeak = de\n";

const char* const kSentence = "The quick brown fox jumps over the lazy dog.";

// The record points at the header text and at kHeap and copies neither, so the header must outlive
// the record. All other fields are zero, which leaves the optional handles empty.
VE_PLATFORM platformWith(const char* header) {
  VE_PLATFORM platform;
  std::memset(&platform, 0, sizeof platform);
  platform.u16FormatVersion = VE_PLATFORM_FORMAT_VERSION;
  platform.szHeaderText = header;
  platform.pHeap = &kHeap;
  return platform;
}

VE_PARAMETER textParam(uint32_t id, const std::string& text) {
  VE_PARAMETER param;
  std::memset(&param, 0, sizeof param);
  param.u32Id = id;
  // At most VE_PARAM_TEXT_SIZE - 1 characters are copied into the zeroed field, so the last byte
  // stays zero and the text is terminated even when it had to be cut.
  std::strncpy(param.value.szText, text.c_str(), VE_PARAM_TEXT_SIZE - 1);
  return param;
}

VE_PARAMETER valueParam(uint32_t id, uint16_t value) {
  VE_PARAMETER param;
  std::memset(&param, 0, sizeof param);
  param.u32Id = id;
  param.value.u16Value = value;
  return param;
}

struct Message {
  uint32_t kind;
  size_t bytes;
};

// The output side, as a caller of the engine would have it.
struct Listener {
  // Bytes offered per request; 2048 bytes hold 1024 samples of 16 bits.
  size_t askBytes = 2048;
  std::vector<unsigned char> buffer;
  std::vector<Message> messages;
  std::vector<int16_t> pcm;
  int stopAtDelivery = -1;  // stop when this delivery (1-based) arrives
  bool stopAtRequest = false;
  bool stopAtStart = false;
  bool giveNoBuffer = false;
  int deliveries = 0;
  bool bufferMismatch = false;
  std::thread::id thread;
  // Deliveries during which another thread could take the eSpeak NG lock.
  bool probeLock = false;
  int deliveriesWithLockFree = 0;

  // The device record takes a plain function pointer, so this static function finds its Listener
  // through the user pointer. The Listener must therefore stay at the same address while the
  // device is set.
  static VE_STATUS callback(VE_INSTANCE_HANDLE, void* user, VE_MESSAGE* message) {
    return static_cast<Listener*>(user)->onMessage(*message);
  }

  VE_STATUS onMessage(VE_MESSAGE& message) {
    thread = std::this_thread::get_id();
    switch (message.u32Kind) {
      case VE_MSG_STARTED:
        messages.push_back({message.u32Kind, 0});
        return stopAtStart ? VE_STATUS_STOPPED : VE_STATUS_OK;
      case VE_MSG_BUFFER_REQUEST:
        messages.push_back({message.u32Kind, 0});
        // Both cases return no buffer and differ only in the status: a stop is a wish of the
        // caller, while OK without a buffer is an error. If both flags are set, the stop wins.
        if (stopAtRequest || giveNoBuffer) {
          message.buffer.cntBytes = 0;
          message.buffer.pBuffer = nullptr;
          return stopAtRequest ? VE_STATUS_STOPPED : VE_STATUS_OK;
        }
        // This may move the storage and overwrites the last delivery, which is why deliveries are
        // copied into pcm.
        buffer.assign(askBytes, 0);
        message.buffer.cntBytes = askBytes;
        message.buffer.pBuffer = buffer.data();
        return VE_STATUS_OK;
      case VE_MSG_BUFFER_DELIVERY: {
        messages.push_back({message.u32Kind, message.buffer.cntBytes});
        // The engine must deliver in the very buffer it was last given. The flag stays set once
        // raised, so a test can check it after the run.
        if (message.buffer.pBuffer != buffer.data()) bufferMismatch = true;
        const size_t samples = message.buffer.cntBytes / 2;
        const size_t start = pcm.size();
        pcm.resize(start + samples);
        std::memcpy(pcm.data() + start, message.buffer.pBuffer, samples * 2);
        if (probeLock) {
          // The probe needs its own thread, because try_lock on a std::mutex is undefined if the
          // calling thread already owns it. launch::async forces that thread, and get() waits for
          // its answer before the callback goes on.
          const bool free = std::async(std::launch::async, [] {
                              std::unique_lock<std::mutex> lock(espeak_session::mutex(), std::try_to_lock);
                              return lock.owns_lock();
                            }).get();
          if (free) ++deliveriesWithLockFree;
        }
        // The delivery is counted and stored before the comparison, so the stopping delivery is
        // part of pcm. The count is at least 1 here, so the default of -1 never stops.
        return ++deliveries == stopAtDelivery ? VE_STATUS_STOPPED : VE_STATUS_OK;
      }
      default:
        messages.push_back({message.u32Kind, 0});
        return VE_STATUS_OK;
    }
  }

  // One sample per time step: the sound has a single channel.
  double seconds() const { return static_cast<double>(pcm.size()) / VE_SAMPLE_RATE_HZ; }
  double rms() const {
    double sum = 0;
    // Summed as double, since the squares of a few loud 16-bit samples would already overflow a
    // 32-bit integer.
    for (int16_t s : pcm) sum += static_cast<double>(s) * s;
    return pcm.empty() ? 0 : std::sqrt(sum / static_cast<double>(pcm.size()));
  }
  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> out;
    for (const Message& m : messages) out.push_back(m.kind);
    return out;
  }
};

// One class and one instance on the voices above.
class Engine : public ::testing::Test {
 protected:
  // The order matters: the instance needs the class, and the device needs the instance. The engine
  // keeps the address of listener_, so tests reset it by assignment and do not replace the object.
  void SetUp() override {
    platform_ = platformWith(kVoices);
    ASSERT_EQ(ve_ttsInitialize(&platform_, &class_), VE_STATUS_OK);
    ASSERT_EQ(ve_ttsOpen(class_, platform_.hHeap, nullptr, &instance_), VE_STATUS_OK);
    const VE_OUTPUT_DEVICE device = {&listener_, &Listener::callback};
    ASSERT_EQ(ve_ttsSetOutDevice(instance_, &device), VE_STATUS_OK);
  }
  void TearDown() override {
    // The instance goes first, because a class with open instances answers VE_E_BUSY.
    EXPECT_EQ(ve_ttsClose(instance_), VE_STATUS_OK);
    EXPECT_EQ(ve_ttsUnInitialize(class_), VE_STATUS_OK);
  }

  // The call returns after the last message, so a test can read the listener straight away. The
  // text goes in by length, without relying on its terminator.
  VE_STATUS speak(const std::string& text) {
    const VE_TEXT_INPUT input = {VE_TEXT_FORMAT_UTF8, text.size(), text.data()};
    return ve_ttsProcessText2Speech(instance_, &input);
  }
  VE_STATUS select(const std::vector<VE_PARAMETER>& params) {
    return ve_ttsSetParamList(instance_, params.data(), static_cast<uint16_t>(params.size()));
  }
  Listener fresh() {
    Listener listener;
    listener.askBytes = listener_.askBytes;
    return listener;
  }

  VE_PLATFORM platform_{};
  VE_CLASS_HANDLE class_{};
  VE_INSTANCE_HANDLE instance_{};
  Listener listener_;
};

// eSpeak NG's output length for one text varies by a few samples per run.
void expectAbout(size_t samples, size_t expected) {
  EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(expected),
              0.02 * static_cast<double>(expected));
}

// Started first, ended last, requests and deliveries alternating between.
void expectCadence(const Listener& listener) {
  const std::vector<Message>& m = listener.messages;
  // A failed ASSERT leaves only this helper, not the calling test, but it keeps front() and back()
  // off an empty list.
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m.front().kind, VE_MSG_STARTED);
  EXPECT_EQ(m.back().kind, VE_MSG_ENDED);
  for (size_t i = 1; i + 1 < m.size(); ++i) {
    EXPECT_EQ(m[i].kind, i % 2 == 1 ? VE_MSG_BUFFER_REQUEST : VE_MSG_BUFFER_DELIVERY) << i;
  }
}

}  // namespace

TEST_F(Engine, CadenceAndSignalForEveryBufferSize) {
  size_t reference = 0;
  // 1001 is odd and so cannot be filled with whole 16-bit samples.
  for (size_t askBytes : {2048u, 512u, 4410u, 1001u}) {
    SCOPED_TRACE(askBytes);
    listener_ = Listener();
    listener_.askBytes = askBytes;
    ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
    expectCadence(listener_);
    // Start and end make two messages and each request with its delivery two more. An odd count
    // would mean a last request that was never answered by a delivery.
    EXPECT_EQ(listener_.messages.size() % 2, 0u);
    // Clears the lowest bit to get the bytes that whole samples can fill: 1001 becomes 1000, even
    // sizes stay.
    const size_t whole = askBytes & ~size_t{1};
    for (size_t i = 2; i + 1 < listener_.messages.size(); i += 2) {
      const size_t bytes = listener_.messages[i].bytes;
      // Deliveries sit at even indexes. With 8 messages they are 2, 4 and 6; for 6 this test
      // fails, so it is the last one and may be shorter, though not empty.
      if (i + 2 < listener_.messages.size()) {
        EXPECT_EQ(bytes, whole) << "delivery " << i / 2;
      } else {
        EXPECT_GT(bytes, 0u);
        EXPECT_LE(bytes, whole);
      }
    }
    EXPECT_FALSE(listener_.bufferMismatch);
    // About two and a half seconds of speech, clearly not silence.
    EXPECT_GT(listener_.seconds(), 1.0);
    EXPECT_LT(listener_.seconds(), 6.0);
    EXPECT_GT(listener_.rms(), 300.0);
    // The buffer size changes how the samples are cut, not how many there
    // are (give or take eSpeak NG's own small variation from run to run).
    if (reference == 0) {
      reference = listener_.pcm.size();
    } else {
      expectAbout(listener_.pcm.size(), reference);
    }
  }
}

TEST_F(Engine, StopCodeFromADeliveryStopsAndCountsAsStopped) {
  ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
  const size_t fullSamples = listener_.pcm.size();

  listener_ = Listener();
  // Three pairs plus start and end give the eight messages expected below. The ended message must
  // still come after a stop.
  listener_.stopAtDelivery = 3;
  EXPECT_EQ(speak(kSentence), VE_STATUS_STOPPED);
  expectCadence(listener_);
  EXPECT_EQ(listener_.kinds(),
            (std::vector<uint32_t>{VE_MSG_STARTED, VE_MSG_BUFFER_REQUEST, VE_MSG_BUFFER_DELIVERY,
                                   VE_MSG_BUFFER_REQUEST, VE_MSG_BUFFER_DELIVERY,
                                   VE_MSG_BUFFER_REQUEST, VE_MSG_BUFFER_DELIVERY, VE_MSG_ENDED}));
  // Guards against an engine that returns the stop code but has already delivered the whole
  // sentence.
  EXPECT_LT(listener_.pcm.size(), fullSamples);
}

TEST_F(Engine, StopCodeFromARequestOrTheStart) {
  // A stop at a request means no delivery follows, and a stop at the start means no buffer is even
  // asked for. Both still end with the ended message.
  listener_.stopAtRequest = true;
  EXPECT_EQ(speak(kSentence), VE_STATUS_STOPPED);
  EXPECT_EQ(listener_.kinds(),
            (std::vector<uint32_t>{VE_MSG_STARTED, VE_MSG_BUFFER_REQUEST, VE_MSG_ENDED}));

  listener_ = Listener();
  listener_.stopAtStart = true;
  EXPECT_EQ(speak(kSentence), VE_STATUS_STOPPED);
  EXPECT_EQ(listener_.kinds(), (std::vector<uint32_t>{VE_MSG_STARTED, VE_MSG_ENDED}));

  // The instance speaks again after a stop.
  listener_ = Listener();
  EXPECT_EQ(speak("again"), VE_STATUS_OK);
  EXPECT_GT(listener_.pcm.size(), 0u);
}

TEST_F(Engine, RequestAnsweredWithoutBufferFails) {
  listener_.giveNoBuffer = true;
  // A missing buffer with an OK status is reported as a callback error, not as a stop, but the run
  // is still closed with the ended message.
  EXPECT_EQ(speak(kSentence), VE_E_CALLBACK);
  EXPECT_EQ(listener_.kinds(),
            (std::vector<uint32_t>{VE_MSG_STARTED, VE_MSG_BUFFER_REQUEST, VE_MSG_ENDED}));
}

TEST_F(Engine, EmptyTextStartsAndEnds) {
  // No sound means no buffer request, yet the caller still sees a complete start and end.
  EXPECT_EQ(speak(""), VE_STATUS_OK);
  EXPECT_EQ(listener_.kinds(), (std::vector<uint32_t>{VE_MSG_STARTED, VE_MSG_ENDED}));
}

TEST_F(Engine, TextIsTakenByLengthWithoutTerminator) {
  ASSERT_EQ(speak("hello world"), VE_STATUS_OK);
  const size_t expected = listener_.pcm.size();
  listener_ = Listener();
  const char text[] = "hello worldly things";
  // The first 11 bytes are "hello world". An engine that read on to the terminator would speak the
  // longer text and miss the expected length by more than two per cent.
  const VE_TEXT_INPUT input = {VE_TEXT_FORMAT_UTF8, 11, text};
  ASSERT_EQ(ve_ttsProcessText2Speech(instance_, &input), VE_STATUS_OK);
  expectAbout(listener_.pcm.size(), expected);
}

// The output callback paces delivery by playback; the recogniser's
// pronunciation look-ups, which need eSpeak NG too, must not wait for it.
TEST_F(Engine, DeliveriesRunWithoutTheEspeakLock) {
  listener_.probeLock = true;
  ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
  // Makes sure the probe ran often enough to mean something; with no deliveries the next check
  // would pass as 0 == 0.
  EXPECT_GT(listener_.deliveries, 10);
  EXPECT_EQ(listener_.deliveriesWithLockFree, listener_.deliveries);
}

TEST_F(Engine, CallbackRunsOnTheSynthesisingThread) {
  std::thread::id worker;
  VE_STATUS status = 0;
  // The speaking thread is joined before anything is read, so worker, status and the listener need
  // no lock.
  std::thread thread([&] {
    worker = std::this_thread::get_id();
    status = speak("on a worker");
  });
  thread.join();
  EXPECT_EQ(status, VE_STATUS_OK);
  EXPECT_EQ(listener_.thread, worker);
}

TEST_F(Engine, VoiceAndQualitySelectTheDescriptor) {
  // The caller's parameter list: voice, quality, sample-rate code.
  ASSERT_EQ(select({textParam(VE_PARAM_VOICE, "Tom"), textParam(VE_PARAM_QUALITY, "premium-high"),
                    valueParam(VE_PARAM_SAMPLE_RATE, VE_SAMPLE_RATE_22K)}),
            VE_STATUS_OK);
  ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
  const double normal = listener_.seconds();

  listener_ = Listener();
  // Only the quality is given, so Tom must still hold from the list before. The capitals check
  // that names match regardless of case.
  ASSERT_EQ(select({textParam(VE_PARAM_QUALITY, "COMPACT")}), VE_STATUS_OK);  // rate 400
  ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
  const double fast = listener_.seconds();

  listener_ = Listener();
  // Voice and quality change together, because the compact quality still in force does not exist
  // for Slow.
  ASSERT_EQ(select({textParam(VE_PARAM_VOICE, "slow"), textParam(VE_PARAM_QUALITY, "premium-high"),
                    textParam(VE_PARAM_LANGUAGE, "english_usa")}),
            VE_STATUS_OK);
  ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
  const double slow = listener_.seconds();
  // The bounds are looser than the rates suggest, since pauses and rounding do not scale exactly.
  // At eSpeak NG's normal 175 words per minute, 400 is about 2.3 times as fast and 100 about 1.75
  // times as slow.
  EXPECT_LT(fast * 1.5, normal);
  EXPECT_LT(normal * 1.3, slow);

  listener_ = Listener();
  // The language given before still holds: it must be cleared or changed.
  EXPECT_EQ(select({textParam(VE_PARAM_VOICE, "Anna")}), VE_E_WRONG_LANGUAGE);
  // The voice and the language are judged together as one list, so the order of the two entries
  // does not leave Anna with the old language. The quality premium-high carries over from Slow.
  ASSERT_EQ(select({textParam(VE_PARAM_VOICE, "Anna"), textParam(VE_PARAM_LANGUAGE, "")}),
            VE_STATUS_OK);
  ASSERT_EQ(speak("Guten Morgen, wie geht es Ihnen heute?"), VE_STATUS_OK);
  EXPECT_GT(listener_.rms(), 300.0);
}

TEST_F(Engine, RefusedParameterListsChangeNothing) {
  // Starts from the fast Tom at rate 400, so that slipping to any other voice or quality would
  // clearly lengthen the sentence.
  ASSERT_EQ(select({textParam(VE_PARAM_VOICE, "Tom"), textParam(VE_PARAM_QUALITY, "compact")}),
            VE_STATUS_OK);
  ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
  const size_t before = listener_.pcm.size();

  VE_PARAMETER unterminated = textParam(VE_PARAM_VOICE, "");
  // Fills the whole field, leaving no room for a terminator.
  std::memset(unterminated.value.szText, 'x', VE_PARAM_TEXT_SIZE);
  // Most rows put acceptable entries before the one that is refused. An engine that applied
  // entries as it read them would keep the early ones: the last row would leave Tom at
  // premium-high and the normal rate.
  const std::vector<std::pair<std::vector<VE_PARAMETER>, VE_STATUS>> cases = {
      {{textParam(VE_PARAM_VOICE, "Nobody")}, VE_E_UNKNOWN_VOICE},
      {{textParam(VE_PARAM_VOICE, "Slow"), textParam(VE_PARAM_QUALITY, "ultra")}, VE_E_UNKNOWN_QUALITY},
      {{textParam(VE_PARAM_VOICE, "Anna"), textParam(VE_PARAM_QUALITY, "premium-high"),
        textParam(VE_PARAM_LANGUAGE, "English_USA")},
       VE_E_WRONG_LANGUAGE},
      {{textParam(VE_PARAM_VOICE, "Slow"), textParam(VE_PARAM_QUALITY, "premium-high"),
        valueParam(VE_PARAM_SAMPLE_RATE, 1)},
       VE_E_NOT_SUPPORTED},
      {{textParam(VE_PARAM_VOICE, "Slow"), textParam(VE_PARAM_QUALITY, "premium-high"),
        valueParam(42, 0)},
       VE_E_NOT_SUPPORTED},
      {{textParam(VE_PARAM_QUALITY, "premium-high"), unterminated}, VE_E_INVALID_ARGUMENT},
  };
  // All rows run on one instance, so each also relies on the earlier refusals having left Tom and
  // compact in place.
  for (const auto& c : cases) {
    EXPECT_EQ(select(c.first), c.second);
  }
  // A count of 1 promises an entry that the null pointer cannot supply.
  EXPECT_EQ(ve_ttsSetParamList(instance_, nullptr, 1), VE_E_INVALID_ARGUMENT);

  listener_ = Listener();
  ASSERT_EQ(speak(kSentence), VE_STATUS_OK);
  // The same text at the old length shows that none of the refused lists left a trace.
  expectAbout(listener_.pcm.size(), before);
}

TEST_F(Engine, InstanceCallFailures) {
  // 7 stands for a format other than UTF-8; the text itself is valid.
  const VE_TEXT_INPUT latin1 = {7, 5, "hello"};
  EXPECT_EQ(ve_ttsProcessText2Speech(instance_, &latin1), VE_E_NOT_SUPPORTED);
  EXPECT_EQ(ve_ttsProcessText2Speech(instance_, nullptr), VE_E_INVALID_ARGUMENT);
  // Null data with a length of 5 is an error, unlike the empty text, which is spoken as nothing.
  const VE_TEXT_INPUT nothing = {VE_TEXT_FORMAT_UTF8, 5, nullptr};
  EXPECT_EQ(ve_ttsProcessText2Speech(instance_, &nothing), VE_E_INVALID_ARGUMENT);
  const VE_OUTPUT_DEVICE noCallback = {nullptr, nullptr};
  EXPECT_EQ(ve_ttsSetOutDevice(instance_, &noCallback), VE_E_INVALID_ARGUMENT);

  // A second instance without an output device.
  VE_INSTANCE_HANDLE second{};
  ASSERT_EQ(ve_ttsOpen(class_, nullptr, nullptr, &second), VE_STATUS_OK);
  const VE_TEXT_INPUT text = {VE_TEXT_FORMAT_UTF8, 5, "hello"};
  EXPECT_EQ(ve_ttsProcessText2Speech(second, &text), VE_E_NO_OUTPUT_DEVICE);
  // The refusal must leave the class intact, as the lines below and TearDown go on using it.
  EXPECT_EQ(ve_ttsUnInitialize(class_), VE_E_BUSY);
  EXPECT_EQ(ve_ttsClose(second), VE_STATUS_OK);
  // A closed handle must be recognised as such and not be closed a second time.
  EXPECT_EQ(ve_ttsClose(second), VE_E_INVALID_HANDLE);

  // Handles of the wrong kind or empty.
  const VE_HANDLE null = {nullptr, 0};
  EXPECT_EQ(ve_ttsProcessText2Speech(null, &text), VE_E_INVALID_HANDLE);
  // Class and instance handles convert to each other freely, so the compiler does not catch a
  // mix-up and the engine has to tell them apart at run time.
  EXPECT_EQ(ve_ttsSetParamList(class_, nullptr, 0), VE_E_INVALID_HANDLE);
  EXPECT_EQ(ve_ttsClose(class_), VE_E_INVALID_HANDLE);
  EXPECT_EQ(ve_ttsUnInitialize(instance_), VE_E_INVALID_HANDLE);
  VE_INSTANCE_HANDLE third{};
  EXPECT_EQ(ve_ttsOpen(instance_, nullptr, nullptr, &third), VE_E_INVALID_HANDLE);
  int reserved = 0;
  // The third argument must be null. `third` is never opened here, so there is nothing to close.
  EXPECT_EQ(ve_ttsOpen(class_, nullptr, &reserved, &third), VE_E_INVALID_ARGUMENT);
}

TEST(EngineClass, TakesItsMemoryFromThePlatformHeap) {
  // The counter is shared by all tests in the program, so only differences from this value are
  // compared.
  const int before = liveBlocks.load();
  VE_PLATFORM platform = platformWith(kVoices);
  VE_CLASS_HANDLE engine{};
  ASSERT_EQ(ve_ttsInitialize(&platform, &engine), VE_STATUS_OK);
  // Exactly one block for the class and one for each instance: a change in how the engine
  // allocates these shows up here.
  EXPECT_EQ(liveBlocks.load(), before + 1);
  VE_INSTANCE_HANDLE instance{};
  ASSERT_EQ(ve_ttsOpen(engine, nullptr, nullptr, &instance), VE_STATUS_OK);
  EXPECT_EQ(liveBlocks.load(), before + 2);
  EXPECT_EQ(ve_ttsClose(instance), VE_STATUS_OK);
  EXPECT_EQ(ve_ttsUnInitialize(engine), VE_STATUS_OK);
  EXPECT_EQ(liveBlocks.load(), before);
  // The class block is already back in the heap, yet the stale handle must be refused.
  EXPECT_EQ(ve_ttsUnInitialize(engine), VE_E_INVALID_HANDLE);
}

TEST(EngineClass, InitialisationFailures) {
  // Each row has its own platform record, and the text in `what` names the row when a check fails.
  struct Case {
    const char* what;
    VE_PLATFORM platform;
    VE_STATUS status;
  };
  VE_PLATFORM oldFormat = platformWith(kVoices);
  oldFormat.u16FormatVersion = 0x510;
  VE_PLATFORM noHeap = platformWith(kVoices);
  noHeap.pHeap = nullptr;
  // Missing resources and unreadable ones give different codes: text without any voice counts as
  // missing, while "language English", which has no '=', is a bad resource.
  const std::vector<Case> cases = {
      {"wrong format version", oldFormat, VE_E_PLATFORM},
      {"no heap interface", noHeap, VE_E_PLATFORM},
      {"no header text (no resources found)", platformWith(nullptr), VE_E_NO_RESOURCES},
      {"header text without voices", platformWith("# nothing here\n"), VE_E_NO_RESOURCES},
      {"descriptor that does not read", platformWith("voice = Tom\nlanguage English\n"),
       VE_E_BAD_RESOURCE},
      {"eSpeak NG voice that is not installed",
       platformWith("voice = Tom\nlanguage = x\nquality = q\nespeak = no-such-voice\n"),
       VE_E_NO_RESOURCES},
  };
  for (const Case& c : cases) {
    // The handle starts out non-null, so the check below proves that a failed call clears it. A
    // handle that began empty would pass even if the call never touched it.
    VE_CLASS_HANDLE engine{reinterpret_cast<void*>(1), 7};
    EXPECT_EQ(ve_ttsInitialize(&c.platform, &engine), c.status) << c.what;
    EXPECT_EQ(engine.pObject, nullptr) << c.what;
  }
  VE_CLASS_HANDLE engine{};
  EXPECT_EQ(ve_ttsInitialize(nullptr, &engine), VE_E_INVALID_ARGUMENT);
  const VE_PLATFORM platform = platformWith(kVoices);
  EXPECT_EQ(ve_ttsInitialize(&platform, nullptr), VE_E_INVALID_ARGUMENT);
}

TEST(EngineClass, ExampleVoicesReadAndSpeak) {
  std::string header;
  // The paths are relative, so the test must run from the directory that holds voices/. The files
  // are joined as they are: the first must end with a newline, or its last line would run into the
  // next file's first.
  for (const char* file : {"voices/greta.hdr", "voices/tom.hdr"}) {
    std::FILE* in = std::fopen(file, "rb");
    ASSERT_NE(in, nullptr) << file;
    char block[512];
    // The blocks are not terminated, so each is appended with the number of bytes read.
    for (size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) header.append(block, n);
    std::fclose(in);
  }
  // header must stay unchanged from here on, because the record points into its storage.
  VE_PLATFORM platform = platformWith(header.c_str());
  VE_CLASS_HANDLE engine{};
  ASSERT_EQ(ve_ttsInitialize(&platform, &engine), VE_STATUS_OK);
  VE_INSTANCE_HANDLE instance{};
  ASSERT_EQ(ve_ttsOpen(engine, nullptr, nullptr, &instance), VE_STATUS_OK);
  const std::vector<VE_PARAMETER> params = {textParam(VE_PARAM_VOICE, "Greta"),
                                            textParam(VE_PARAM_QUALITY, "premium-high"),
                                            valueParam(VE_PARAM_SAMPLE_RATE, VE_SAMPLE_RATE_22K)};
  EXPECT_EQ(ve_ttsSetParamList(instance, params.data(), 3), VE_STATUS_OK);
  // Only the voice changes, so this succeeds only if the Tom file also offers the premium-high
  // quality set for Greta.
  const VE_PARAMETER tom = textParam(VE_PARAM_VOICE, "Tom");
  EXPECT_EQ(ve_ttsSetParamList(instance, &tom, 1), VE_STATUS_OK);
  Listener listener;
  const VE_OUTPUT_DEVICE device = {&listener, &Listener::callback};
  ASSERT_EQ(ve_ttsSetOutDevice(instance, &device), VE_STATUS_OK);
  const VE_TEXT_INPUT text = {VE_TEXT_FORMAT_UTF8, 5, "hello"};
  EXPECT_EQ(ve_ttsProcessText2Speech(instance, &text), VE_STATUS_OK);
  EXPECT_GT(listener.rms(), 300.0);
  EXPECT_EQ(ve_ttsClose(instance), VE_STATUS_OK);
  EXPECT_EQ(ve_ttsUnInitialize(engine), VE_STATUS_OK);
}
