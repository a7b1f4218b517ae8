// The recogniser wrapper end to end: eSpeak NG speech played into the
// file-backed ALSA device, captured through PortaudioIO into the input FIFO,
// recognised by the recogniser helper over the engine stand-in, and handed
// to the real dialogue manager.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "core/test_support.h"
#include "recognition/asr_ds.h"
#include "recognition/asr_test_rig.h"
#include "recognition/portaudio_io.h"
#include "recognition/vch/vch_test_speech.h"
#include "tests/support/file_alsa_device.h"

namespace tev {
namespace dm {
namespace {

using namespace std::chrono_literals;
using testing_support::LogCapture;
using testing_support::TempDir;
using vox::test::FileAlsaDevice;

constexpr uint32_t kFrames = 256;
constexpr unsigned kPace = 2;  // capture runs at this many times real time

// The sound device of the pass, with a hook that runs on the loop's thread
// at every turn (the loop asks isStopped once per turn).
class HookedAudio : public PortaudioIO {
 public:
  using PortaudioIO::PortaudioIO;
  bool isStopped() override {
    if (onTurn) onTurn();
    return PortaudioIO::isStopped();
  }
  std::function<void()> onTurn;
};

FileAlsaDevice::Options pacedDevice() {
  FileAlsaDevice::Options options;
  options.captureBytesPerSecond = kPace * 32000;
  options.collectPlayback = false;
  return options;
}

const char *kGrammar =
    "#GRAMMAR 1\n"
    "language eng-USA;\n"
    "public <program> = (start | choose) <SLM#program> [program];\n"
    "<SLM#program> = cotton !id(1) | synthetics !id(2);\n"
    "public <call> = call <SLM#contact>;\n"
    "<SLM#contact> = !slot;\n";



std::vector<int16_t> utterances(std::initializer_list<const char *> texts) {
  std::vector<int16_t> samples;
  vch_test::appendSilence(&samples, 500);
  for (const char *text : texts) {
    // eSpeak NG at its default rate: the gate threshold suits that voice.
    std::vector<int16_t> s = vch_test::synthesise(text, 175);
    samples.insert(samples.end(), s.begin(), s.end());
    vch_test::appendSilence(&samples, 1200);
  }
  return samples;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    app = dir.path() + "/app";
    storage = dir.path() + "/storage";
    int rc = std::system(
        ("mkdir -p '" + app + "/ctx' '" + app + "/config' '" + storage + "'").c_str());
    ASSERT_EQ(rc, 0);
    dir.write("app/acmod.dat",
              "#ACMOD 1\nlanguage eng-USA\nsamplerate 16000\nframeshift 160\n"
              "model /usr/share/pocketsphinx/model/en-us/en-us\n"
              "dictionary /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict\nvoice en-us\n");
    dir.write("app/ctx/slm.dat", kGrammar);
    dir.write("app/ctx/wuw.dat", "#GATE 1\nphrase hello_washer 1e-60 hello washer\n");
    dir.write("app/ctx/clc.dat", "#CLC 1\n");
    dir.write("app/config/asr.dat", asrtest::kRecogniserConfig);
  }
  void TearDown() override {
    if (asr) asr->release(false);
    asr.reset();
    audio.reset();
    side.reset();
  }

  bool startUp(int mode) {
    side.reset(new asrtest::DialogueSide(mode, app, storage));
    // Synthetic speech scores unevenly; the words are what these tests check.
    side->manager.config.minSemanticResultConfidence = 0;
    input.allocate(200 * kFrames);
    audio.reset(new HookedAudio(device.captureDevice(), device.playbackDevice(), &input, nullptr,
                                16000, 22050, 1, 1, kFrames, 200 * kFrames, false, 1, false,
                                nullptr, &side->listener));
    if (!audio->initialise()) return false;
    asr.reset(new VoconAsr(input, nullptr, 16000, 1, kFrames, kFrames, 200 * kFrames, false,
                           false, 0, &side->listener));
    side->attach(*asr, *audio);
    return asr->configure(asr->gateless) && asr->start();
  }

  // Plays the samples and runs the loop until `done` holds (checked at every
  // turn, with the bytes of the samples captured so far) or time runs out.
  void play(const std::vector<int16_t> &samples) {
    captureStart = device.captureBytesWritten();
    device.writeCapture(samples);
  }
  size_t captured() const { return device.captureBytesWritten() - captureStart; }
  bool runLoopUntil(const std::function<bool()> &done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool reached = false;
    // The test ends each run by stopLoop; the next run starts afresh, as
    // after leaving power saving.
    asr->stopLoop = false;
    audio->onTurn = [&] {
      if (done()) {
        reached = true;
        asr->stopLoop = true;
      } else if (std::chrono::steady_clock::now() > deadline) {
        asr->stopLoop = true;
      }
    };
    bool ok = asr->recognitionLoop();
    audio->onTurn = nullptr;
    return ok && reached;
  }
  // True once all the samples have gone in and the tail had time to pass.
  std::function<bool()> allCaptured(size_t bytes) {
    return [this, bytes] { return captured() >= bytes; };
  }
  std::vector<std::string> heard() const { return side->nlu.heardTexts(); }

  FileAlsaDevice device{pacedDevice()};
  TempDir dir;
  std::string app;
  std::string storage;
  std::unique_ptr<asrtest::DialogueSide> side;
  AudioFifo input;
  std::unique_ptr<HookedAudio> audio;
  std::unique_ptr<VoconAsr> asr;
  size_t captureStart = 0;
};

TEST_F(EndToEnd, WakeUpWordModeAnswersOnlyAfterThePhrase) {
  ASSERT_TRUE(startUp(ACTIVATION_WUW));
  std::vector<int16_t> command = utterances({"start cotton program"});
  play(command);
  ASSERT_TRUE(runLoopUntil(allCaptured(command.size() * 2)));
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(side->count("listening:true"), 0);

  std::vector<int16_t> woken = utterances({"hello washer", "choose synthetics"});
  play(woken);
  ASSERT_TRUE(runLoopUntil([&] { return side->nlu.receivedCount >= 1 && captured() >= woken.size() * 2; }));
  EXPECT_EQ(side->count("listening:true"), 1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"choose synthetics"}));
}

TEST_F(EndToEnd, PushToTalkTwiceInARow) {
  ASSERT_TRUE(startUp(ACTIVATION_PTT));
  for (const char *text : {"start cotton program", "choose synthetics"}) {
    ASSERT_TRUE(asr->setActivationState(0));
    std::vector<int16_t> speech = utterances({text});
    play(speech);
    bool closed = false;
    // Deactivate once the speech is in; the loop then ends by itself.
    runLoopUntil([&] {
      if (!closed && captured() >= speech.size() * 2) closed = asr->setActivationState(1);
      return false;
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(asr->getState(), Asr::Started);
  }
  EXPECT_EQ(heard(), (std::vector<std::string>{"start cotton program", "choose synthetics"}));
}

TEST_F(EndToEnd, PushWhileTalkingEndsOnlyOnDeactivate) {
  ASSERT_TRUE(startUp(ACTIVATION_PWT));
  ASSERT_TRUE(asr->setActivationState(0));
  std::vector<int16_t> speech = utterances({"start cotton program"});
  vch_test::appendSilence(&speech, 1500);
  play(speech);
  runLoopUntil(allCaptured(speech.size() * 2));
  // Long silence after the words ended nothing: no result yet.
  EXPECT_TRUE(heard().empty());
  bool closed = false;
  runLoopUntil([&] {
    if (!closed) closed = asr->setActivationState(1);
    return false;
  });
  EXPECT_EQ(heard(), (std::vector<std::string>{"start cotton program"}));
}

TEST_F(EndToEnd, OpenModeGivesOneResultPerUtterance) {
  ASSERT_TRUE(startUp(ACTIVATION_OPM));
  std::vector<int16_t> speech = utterances({"start cotton program", "choose synthetics"});
  play(speech);
  ASSERT_TRUE(runLoopUntil([&] { return side->nlu.receivedCount >= 2 && captured() >= speech.size() * 2; }));
  EXPECT_EQ(heard(), (std::vector<std::string>{"start cotton program", "choose synthetics"}));
  EXPECT_EQ(side->count("listening:true"), 1);
}

TEST_F(EndToEnd, DynamicSlotIsRecognisedWithItsIdsAndSurvivesAModeChange) {
  ASSERT_TRUE(startUp(ACTIVATION_OPM));
  EXPECT_EQ(asr->hostContextSlotNames(), (std::vector<std::string>{"contact"}));
  ASSERT_TRUE(asr->loadDynamicSlot("contact", {{"anna", 0x0000000200000011ull}, {"robert", 18}},
                                   true));
  std::vector<int16_t> speech = utterances({"call anna"});
  play(speech);
  ASSERT_TRUE(runLoopUntil([&] { return side->nlu.receivedCount >= 1; }));
  ASSERT_EQ(side->nlu.received.size(), 1u);
  const Result &r = side->nlu.received[0][0];
  EXPECT_EQ(r.normalizedOrthography, "call __SLOT_contact__");
  ASSERT_EQ(r.slots.size(), 1u);
  EXPECT_EQ(r.slots[0].name, "contact");
  EXPECT_EQ(r.slots[0].ids, (std::vector<uint64_t>{0x0000000200000011ull}));

  // A mode change restarts the recogniser; the slot comes back from the cache.
  side->manager.config.activationMode = ACTIVATION_OPM;
  ASSERT_TRUE(asr->changeActivationMode(ACTIVATION_OPM));
  LogCapture log;
  ASSERT_TRUE(asr->configure(asr->gateless));
  ASSERT_TRUE(asr->start());
  asr->restartRequested = false;
  EXPECT_TRUE(log.contains("Dynamic slots cache loaded"));
  std::vector<int16_t> again = utterances({"call robert"});
  play(again);
  ASSERT_TRUE(runLoopUntil([&] { return side->nlu.receivedCount >= 2; }));
  ASSERT_EQ(side->nlu.received[1][0].slots.size(), 1u);
  EXPECT_EQ(side->nlu.received[1][0].slots[0].ids, (std::vector<uint64_t>{18}));

  // The application's contexts change: the next start drops the cache.
  dir.write("app/ctx/slm.dat", std::string(kGrammar) + "public <stop> = stop;\n");
  ASSERT_TRUE(asr->changeActivationMode(ACTIVATION_OPM));
  LogCapture dropped;
  ASSERT_TRUE(asr->configure(asr->gateless));
  ASSERT_TRUE(asr->start());
  EXPECT_TRUE(dropped.contains("Dynamic slots cache removed"));
  EXPECT_TRUE(asr->dynamicSlotContents.empty());
  EXPECT_FALSE(asr->hasDynamicSlotContent("contact"));
  EXPECT_FALSE(std::ifstream(storage + "/dynamic_slots_metadata.json").good());
}

TEST_F(EndToEnd, SemanticResultsGiveTheIntentAndItsSlots) {
  dir.write("app/ctx/sem.dat",
            "#SEM 1\ntopic program_selection rule program domain washer id 7\n"
            "topic call_contact rule call\ntag program PROGRAM\n");
  std::string config = asrtest::kRecogniserConfig;
  config.replace(config.find("\n  ],"), 5, ",\n    {\"id\": 3, \"type\": \"sem3\", \"filepath\": \"PATH/ctx/sem.dat\", "
                    "\"load\": true}\n  ],");
  dir.write("app/config/asr.dat", config);
  ASSERT_TRUE(startUp(ACTIVATION_OPM));
  EXPECT_TRUE(asr->sem3InUse);
  std::vector<int16_t> speech = utterances({"choose synthetics"});
  play(speech);
  ASSERT_TRUE(runLoopUntil([&] { return side->nlu.semanticCount >= 1; }));
  // Understanding waits for the semantic result after the N-best one.
  ASSERT_EQ(side->nlu.received.size(), 1u);
  ASSERT_EQ(side->nlu.semantic.size(), 1u);
  ASSERT_FALSE(side->nlu.semantic[0].empty());
  const Result &r = side->nlu.semantic[0][0];
  EXPECT_EQ(r.intent, "program_selection");
  const ResultSlot *program = nullptr;
  for (const ResultSlot &slot : r.slots) {
    if (slot.name == "program") program = &slot;
  }
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->tag, "PROGRAM");
  EXPECT_EQ(program->orthography, "synthetics");
  EXPECT_EQ(program->ids, (std::vector<uint64_t>{2}));
}

}  // namespace
}  // namespace dm
}  // namespace tev
