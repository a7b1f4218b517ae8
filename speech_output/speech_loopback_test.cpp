// Speech of the text-to-speech wrapper, taken from its output at 22050 Hz,
// brought to 16 kHz and fed to the recogniser engine: the grammar sentence
// that was spoken is recognised.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "core/test_support.h"
#include "platform/recogniser_engine/include/lh.h"
#include "platform/recogniser_engine/include/lh_consts.h"
#include "speech_output/speech_test_support.h"
#include "speech_output/vocalizer_tts.h"

namespace tev {
namespace dm {
namespace {

using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;
using speech_test::kFrames;
using speech_test::TestAudioIO;
using testing_support::LogCapture;
using testing_support::TempDir;

// The sample rate has to agree with the output of to16k and with the audio type that Recogniser
// sets on its source.
const char *kAcousticModel =
    "#ACMOD 1\nlanguage eng-USA\nsamplerate 16000\nframeshift 160\n"
    "model /usr/share/pocketsphinx/model/en-us/en-us\n"
    "dictionary /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict\nvoice en-us\n";

// The two test sentences take different routes: "start the washing machine" matches <command>
// directly, while "how long until the dryer is done" passes through the nested <SLM#device> rule.
const char *kGrammar =
    "#GRAMMAR 1\n"
    "language eng-USA;\n"
    "public <command> = (start | stop | pause) the (washing machine | dryer | dishwasher);\n"
    "public <question> = how long until the <SLM#device> is done;\n"
    "<SLM#device> = washing machine !id(1) | dryer !id(2);\n";

// An input stream over a text, for the engine.
struct TextStream {
  std::string data;
  size_t pos = 0;
  // Works like fread: it returns the number of whole elements copied, fewer near the end and 0 at
  // the end. With size 1, count 10 and 4 bytes left it copies 4. A size of 0 is divided as 1 to
  // avoid a division by zero.
  static size_t read(void *dst, size_t size, size_t count, void *inst) {
    auto *s = static_cast<TextStream *>(inst);
    const size_t n = std::min(count, (s->data.size() - s->pos) / (size ? size : 1));
    std::memcpy(dst, s->data.data() + s->pos, n * size);
    s->pos += n * size;
    return n;
  }
  // Reports success without moving, so the text has to be read once from front to back.
  static int seek(void *, LH_S64, int) { return 0; }
  static int error(void *) { return 0; }
  static int finished(void *) { return 0; }
  // The callbacks are static and find their text through the instance pointer, so the engine must
  // be given both this table and the stream's address.
  LH_ISTREAM_INTERFACE itf{read, seek, error, finished};
};

void *heapMalloc(void *, size_t n) { return std::malloc(n); }
void *heapCalloc(void *, size_t n, size_t s) { return std::calloc(n, s); }
void *heapRealloc(void *, void *p, size_t n) { return std::realloc(p, n); }
void heapFree(void *, void *p) { std::free(p); }
const LH_HEAP_INTERFACE kHeap{heapMalloc, heapCalloc, heapRealloc, heapFree};

class EndOfPlayback : public DialogSystemListener {
 public:
  // The flag is atomic because the report may come from a thread other than the one that polls it.
  void onPlaying(bool playing) override {
    if (!playing) ended = true;
  }
  std::atomic<bool> ended{false};
};

// What the wrapper speaks for the text, as the audio output plays it.
Samples synthesise(const std::string &text) {
  // The declaration order matters: tts is destroyed first, then the output it is attached to, then
  // the listener which that output reports to.
  TempDir voices;
  speech_test::copyVoices(voices.path());
  EndOfPlayback end;
  TestAudioIO io(nullptr, false, &end);
  VocalizerTts tts(voices.path(), "Tom", "premium-high", kFrames, nullptr);
  tts.attachAudioOutput(&io.audioOutputSources());
  io.running = true;
  tts.say(text);
  Samples out;
  const auto deadline = std::chrono::steady_clock::now() + test::kWait;
  // Draws the audio block by block in the place of a sound device, and the short sleep gives the
  // synthesis time to deliver. Without an end report the deadline ends the loop, and the check
  // below fails.
  while (!end.ended && std::chrono::steady_clock::now() < deadline) {
    const Samples b = io.block();
    out.insert(out.end(), b.begin(), b.end());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(end.ended.load());
  return out;
}

// 22050 Hz to 16 kHz with sox, with silence around the speech.
Samples to16k(const Samples &in) {
  TempDir dir;
  const std::string from = dir.path() + "/in.raw";
  const std::string to = dir.path() + "/out.raw";
  std::FILE *f = std::fopen(from.c_str(), "wb");
  EXPECT_NE(nullptr, f);
  if (f == nullptr) return {};
  // Each sample is 2 bytes wide, matching the 16 bits given to sox.
  std::fwrite(in.data(), 2, in.size(), f);
  std::fclose(f);
  // Raw files have no header, so rate, encoding and channels are spelled out for both sides. -R
  // keeps the random numbers of sox the same from run to run. The padding adds 0.3 s before and
  // 1.0 s after the speech, 20800 samples at 16 kHz.
  const std::string cmd = "sox -R -t raw -r 22050 -e signed-integer -b 16 -c 1 '" + from +
                          "' -t raw -r 16000 -e signed-integer -b 16 -c 1 '" + to +
                          "' pad 0.3 1.0";
  EXPECT_EQ(0, std::system(cmd.c_str()));
  Samples out;
  if (std::FILE *g = std::fopen(to.c_str(), "rb")) {
    int16_t b[4096];
    size_t n;
    while ((n = std::fread(b, 2, 4096, g)) > 0) out.insert(out.end(), b, b + n);
    std::fclose(g);
  }
  return out;
}

// The words of the best hypothesis, leaves of every group included.
void collectWords(const rapidjson::Value &items, std::vector<std::string> &words) {
  // Walks depth first, so the words come out in sentence order. An item that has both a word and
  // children gives its own word first.
  for (const auto &item : items.GetArray()) {
    if (item.HasMember("_orthography")) words.push_back(item["_orthography"].GetString());
    if (item.HasMember("_items")) collectWords(item["_items"], words);
  }
}

// The recogniser: one grammar, a plain chain without gates.
class Recogniser {
 public:
  Recogniser() {
    EXPECT_EQ(LH_OK, lh_InitBase(&kHeap, nullptr, nullptr, nullptr, &base_));
    EXPECT_EQ(LH_OK, lh_InitAsr(base_, &kHeap, nullptr, &asr_));
    // The stream lives no longer than this constructor, so the engine must have finished reading
    // it by then. The same holds for the grammar.
    TextStream acmod{kAcousticModel};
    EXPECT_EQ(LH_OK, lh_CreateAcMod(asr_, &acmod.itf, &acmod, nullptr, &acmod_));
    TextStream grammar{kGrammar};
    EXPECT_EQ(LH_OK, lh_CreateCtx(asr_, &grammar.itf, &grammar, nullptr, acmod_, &ctx_));
    EXPECT_EQ(LH_OK, lh_CreateAudioSource(asr_, &src_));
    EXPECT_EQ(LH_OK, lh_CreateFx(asr_, &fx_));
    EXPECT_EQ(LH_OK, lh_CreateJumpBackBuffer(asr_, &jb_));
    EXPECT_EQ(LH_OK, lh_CreateRec(asr_, &rec_));
    // Audio flows from the source through fx_ and jb_ to rec_. Each link needs both objects to
    // exist, so they are all created beforehand.
    EXPECT_EQ(LH_OK, lh_ProducerSetConsumer(src_, fx_));
    EXPECT_EQ(LH_OK, lh_ProducerSetConsumer(fx_, jb_));
    EXPECT_EQ(LH_OK, lh_ProducerSetConsumer(jb_, rec_));
    EXPECT_EQ(LH_OK, lh_FxConfigure(fx_, acmod_));
    LH_OBJ type;
    EXPECT_EQ(LH_OK, lh_CreateAudioTypeSamples(asr_, 16000, &type));
    EXPECT_EQ(LH_OK, lh_AudioSourceSetAudioType(src_, type));
    EXPECT_EQ(LH_OK, lh_ObjClose(&type));
    EXPECT_EQ(LH_OK, lh_RecAddCtx(rec_, ctx_));
    // Started last, once the chain, the audio type and the grammar context are in place.
    EXPECT_EQ(LH_OK, lh_AudioSourceStart(src_));
  }
  ~Recogniser() {
    // Takes down in reverse: the context leaves the recogniser before either is closed, consumers
    // go before their producers, the context goes before its acoustic model, and asr_ ends before
    // the base_ it was made from.
    lh_RecRemoveCtx(rec_, ctx_);
    for (LH_OBJ *o : {&rec_, &jb_, &fx_, &src_, &ctx_, &acmod_}) lh_ObjClose(o);
    lh_ComponentTerminate(&asr_);
    lh_ComponentTerminate(&base_);
  }

  // Feeds the audio and returns the JSON of the first N-best result.
  std::string recognise(const Samples &pcm) {
    // Supplies 1600 samples at a time, a tenth of a second at 16 kHz, and stops at the first
    // result. The last piece may be shorter, and the length is passed in bytes, hence n * 2.
    for (size_t i = 0; i < pcm.size() && result_.empty(); i += 1600) {
      LH_U64 state = 0;
      EXPECT_EQ(LH_OK, lh_StateGetState(src_, &state));
      if (state == LH_AUDIOSOURCE_STATE_STOPPED) break;
      const size_t n = std::min<size_t>(1600, pcm.size() - i);
      EXPECT_EQ(LH_OK, lh_AudioSourceSupplyData(src_, pcm.data() + i, n * 2));
      advance();
    }
    if (result_.empty()) {
      // The end of the audio is announced when feeding gave no result, so that the engine can
      // still finish what it holds.
      lh_AudioSourceNoMoreData(src_);
      advance();
    }
    return result_;
  }

 private:
  void advance() {
    // Runs the chain until it stops or asks for more audio. The bound keeps a chain that does
    // neither from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
      LH_AUDIOCHAIN_EVENT_INFO event;
      LH_BOOL stopped = 0;
      LH_BOOL needsData = 0;
      ASSERT_EQ(LH_OK, lh_AudioSourceAdvance(src_, &event, &stopped, &needsData));
      // Later results are ignored once result_ is filled.
      if ((event.eventMask & 0x8) && result_.empty()) {
        LH_OBJ res = lh_GetNullObj();
        ASSERT_EQ(LH_OK, lh_RecCreateResult(rec_, &res));
        const LH_CHAR *json = nullptr;
        ASSERT_EQ(LH_OK, lh_JSONParserFetchString(res, &json));
        // Copies the text, because the next line hands the string back to the parser.
        result_ = json;
        lh_JSONParserReturnString(res, json);
        lh_ObjClose(&res);
      }
      if (stopped || needsData) return;
    }
  }

  LH_COMPONENT base_{}, asr_{};
  LH_OBJ acmod_{}, ctx_{}, src_{}, fx_{}, jb_{}, rec_{};
  std::string result_;
};

TEST(SpeechLoopbackTest, SynthesisedSentencesAreRecognisedAsSpoken) {
  LogCapture log;
  for (const std::string text : {"start the washing machine", "how long until the dryer is done"}) {
    const Samples spoken = synthesise(text);
    // 22050 / 2 samples are half a second of sound.
    ASSERT_GT(spoken.size(), 22050u / 2) << text;
    const Samples pcm = to16k(spoken);
    ASSERT_GT(pcm.size(), 16000u) << text;
    // A fresh recogniser for each sentence is required, since result_ is never cleared and would
    // return the first sentence again.
    Recogniser recogniser;
    const std::string json = recogniser.recognise(pcm);
    rapidjson::Document d;
    d.Parse(json.c_str());
    ASSERT_TRUE(d.IsObject()) << text << ": " << json;
    ASSERT_TRUE(d["_hypotheses"].IsArray() && !d["_hypotheses"].Empty()) << text << ": " << json;
    std::vector<std::string> words;
    collectWords(d["_hypotheses"][0]["_items"], words);
    std::string heard;
    // Puts a space before each word but the first, so the result can be compared with the sentence
    // as a whole.
    for (const std::string &w : words) heard += (heard.empty() ? "" : " ") + w;
    EXPECT_EQ(text, heard) << json;
    EXPECT_GT(d["_hypotheses"][0]["_conf"].GetUint(), 4000u) << json;
  }
}

}  // namespace
}  // namespace dm
}  // namespace tev
