// A pass with the real dialogue manager, understanding, business logic,
// input FIFO and PortAudio input and output on the file-backed sound card;
// the recogniser and the speech output are recording stand-ins.
#include "apps/voxdialog/pass_components.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/dialog_system_async.h"
#include "core/dialogsys.h"
#include "core/pass_fakes.h"
#include "core/test_support.h"
#include "core/timer.h"
#include "dialogue/dialogue_manager.h"
#include "recognition/portaudio_io.h"
#include "apps/voxdialog/test_speech.h"
#include "tests/support/file_alsa_device.h"

#ifndef VOX_TESTDATA
#error VOX_TESTDATA names the folder of the test speech applications
#endif

namespace tev {
namespace dm {
namespace {

using namespace testing_support;

// Real dialogue side and audio; journal stand-ins for the rest.
class HalfRealBuilder : public DialoguePassBuilder {
 public:
  std::unique_ptr<PassDialogue> makeDialogue() override {
    auto d = DialoguePassBuilder::makeDialogue();
    dialogue = static_cast<ManagedDialogue *>(d.get());
    return d;
  }
  std::unique_ptr<Player> makePlayer() override { return fakes.makePlayer(); }
  std::unique_ptr<Tts> makeTts(const AppConfig &c, const TtsConfig &t,
                               std::atomic<bool> *exitFlag) override {
    return fakes.makeTts(c, t, exitFlag);
  }
  std::unique_ptr<Nlg> makeNlg(DialogSystem *s, Player *p, bool on, const std::string &l,
                               const AppConfig &c) override {
    return fakes.makeNlg(s, p, on, l, c);
  }
  std::unique_ptr<AudioIO> makeAudio(const AppConfig &c, PassResource &fifo, Player *,
                                     bool forwarding, DialogSystemListener *l) override {
    auto a = DialoguePassBuilder::makeAudio(c, fifo, nullptr, forwarding, l);
    audio = static_cast<PortaudioIO *>(a.get());
    return a;
  }
  std::unique_ptr<Asr> makeAsr(const AppConfig &c, PassResource &f, bool forwarding,
                               DialogSystemListener *l) override {
    return fakes.makeAsr(c, f, forwarding, l);
  }
  void attachTts(Tts &t, AudioIO &a) override { fakes.attachTts(t, a); }
  void attachPlayer(Player &p, AudioIO &a) override { fakes.attachPlayer(p, a); }
  void registerForwarding(Asr &s, AudioIO &a) override { fakes.registerForwarding(s, a); }

  JournalBuilder fakes;
  ManagedDialogue *dialogue = nullptr;
  PortaudioIO *audio = nullptr;
};

// Everything real but the speech output.
class RecogniserBuilder : public HalfRealBuilder {
 public:
  std::unique_ptr<Asr> makeAsr(const AppConfig &c, PassResource &f, bool forwarding,
                               DialogSystemListener *l) override {
    return DialoguePassBuilder::makeAsr(c, f, forwarding, l);
  }
  void registerForwarding(Asr &s, AudioIO &a) override {
    DialoguePassBuilder::registerForwarding(s, a);
  }
};

class RecordingEvents : public RecordingDialogListener {
 public:
  void onListening(bool on) override {
    std::lock_guard<std::mutex> lock(mutex);
    listening.push_back(on);
  }
  void onResult(const Result &r) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(r);
  }
  std::vector<Result> getResults() {
    std::lock_guard<std::mutex> lock(mutex);
    return results;
  }
  std::vector<bool> listening;
  std::vector<Result> results;
};

class PassComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string copy = "cp -r '" + std::string(VOX_TESTDATA) + "/enu/.' '" + dir.path() + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    dir.write("config.json", R"({"configuration": {"language": "English_USA",
        "inputDevice": "vox_capture", "outputDevice": "vox_playback", "useNLU": false,
        "maxTimeUntilFirstSpeechResult": 7}})");
    ds.setPassBuilder(&builder);
    ds.setListener(&events, false);
  }
  void TearDown() override { ds.setPassBuilder(nullptr); }

  vox::test::FileAlsaDevice device;
  TempDir dir;
  HalfRealBuilder builder;
  RecordingEvents events;
  DialogSystem &ds = DialogSystem::instance();
};

TEST_F(PassComponentsTest, PassRunsWithTheRealDialogueSideAndAudio) {
  AppConfig config(dir.path());
  UserConfig user;
  DialogSystemSync sync;
  sync.start(config, user);
  ASSERT_NE(builder.dialogue, nullptr);
  DialogueManager &dm = *builder.dialogue->manager();
  // The dialogue manager got the pass's configuration copy and values.
  EXPECT_EQ(dm.config.resourcesFolder, dir.path());
  EXPECT_EQ(dm.maxTimeUntilFirstSpeechResult, 7u);
  EXPECT_EQ(dm.config.dialogManagerVersion, "5.0.3");
  EXPECT_NE(dm.asr, nullptr);
  EXPECT_NE(dm.nlg, nullptr);
  EXPECT_NE(dm.timer, nullptr);

  const SystemStatus status = sync.getSystemStatus();
  EXPECT_EQ(status.speechApplication.language, "English_USA");
  EXPECT_EQ(status.speechApplication.wakeUpPhrase, "hello washer");

  // Power saving stops and starts the PortAudio streams (the recogniser,
  // a stand-in here, would have started them).
  sync.setPowerSaving(true);
  EXPECT_TRUE(builder.audio->isStopped());
  EXPECT_EQ(sync.getSystemStatus().powerSaving, 1);
  sync.setPowerSaving(false);
  EXPECT_FALSE(builder.audio->isStopped());

  // Opening the microphone goes through the dialogue manager, which arms
  // its timer.
  sync.setListening(true);
  EXPECT_TRUE(dm.timer->isArmed());
  sync.setListening(false);
  // The business logic tells the listener and plays the stop earcon.
  EXPECT_EQ(events.listening, std::vector<bool>{false});
  EXPECT_TRUE(builder.fakes.journal.has("earcon 1"));

  sync.exit();
  EXPECT_TRUE(eventually([&] { return builder.fakes.journal.has("-asr"); }));
}

TEST_F(PassComponentsTest, MissingIntentModelEndsThePassWithTheClassifierText) {
  dir.write("config.json", R"({"configuration": {"language": "English_USA",
      "inputDevice": "vox_capture", "outputDevice": "vox_playback", "useNLU": true}})");
  AppConfig config(dir.path());
  const std::string missingModel =
      "NLU classifier model of type model_c not found: " + config.intentModelPath + "/classifier.model";
  UserConfig user;
  DialogSystemSync sync;
  try {
    sync.start(config, user);
    FAIL() << "the pass started";
  } catch (const DialogSystemException &e) {
    EXPECT_EQ(e.what(), missingModel);
  }
  // onError follows the status listener's report on the dialog system's
  // thread.
  EXPECT_TRUE(eventually([&] { return !events.getErrors().empty(); }));
  EXPECT_EQ(events.getErrors(),
            std::vector<std::string>{missingModel});
}

using voxdialog_test::speech;

// The test speech application of testdata/enu, the real pass components
// and the file-backed sound card; each test runs one pass of the dialog system.
class RecogniserPass : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string copy = "cp -r '" + std::string(VOX_TESTDATA) + "/enu/.' '" + dir.path() + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    DialogSystem &ds = DialogSystem::instance();
    ds.setPassBuilder(&builder);
    // VOX_DEBUG=1 shows the dialog system's debug log.
    ds.setListener(&events, getenv("VOX_DEBUG") != nullptr);
    if (getenv("VOX_DEBUG")) log_setLevelEnabled(LOG_DBG, true);
  }
  void TearDown() override { DialogSystem::instance().setPassBuilder(nullptr); }

  // Starts a pass, feeds the audio and expects the intent of the first result.
  void expectIntent(const std::vector<int16_t> &audio, const std::string &intent, bool openListening,
                    const std::string &wakeUpPhrase = "") {
    if (!device) device = std::make_unique<vox::test::FileAlsaDevice>();
    AppConfig config(dir.path());
    UserConfig user;
    DialogSystemSync sync;  // deinitialises the dialog system when it goes
    sync.start(config, user);
    if (!wakeUpPhrase.empty()) {
      EXPECT_EQ(sync.getSystemStatus().speechApplication.wakeUpPhrase, wakeUpPhrase);
    }
    if (openListening) sync.setListening(true);
    ASSERT_GT(audio.size(), 16000u);
    device->writeCapture(audio);
    ASSERT_TRUE(eventually([&] { return !events.getResults().empty(); }, 20));
    EXPECT_EQ(events.getResults()[0].intent, intent);
  }

  std::unique_ptr<vox::test::FileAlsaDevice> device;  // the default one unless a test sets its own
  TempDir dir;
  RecogniserBuilder builder;
  RecordingEvents events;
};

TEST_F(RecogniserPass, PushToTalkCommandGivesAResult) {
  vox::test::FileAlsaDevice::Options options;
  options.captureBytesPerSecond = 64000;  // twice real time
  device = std::make_unique<vox::test::FileAlsaDevice>(options);
  dir.write("config.json", R"({"configuration": {"language": "English_USA",
      "inputDevice": "vox_capture", "outputDevice": "vox_playback", "useNLU": false,
      "useEarcons": false, "activationMode": "ptt"}})");
  expectIntent(speech("turn on the kitchen light", 1500), "lights", true);
}

TEST_F(RecogniserPass, WakeUpPhraseAndCommandGiveAResult) {
  std::vector<int16_t> audio = speech("hello washer", 1000);
  const std::vector<int16_t> command = speech("turn on the kitchen light", 1500);
  audio.insert(audio.end(), command.begin(), command.end());
  expectIntent(audio, "lights", false, "hello washer");
}

}  // namespace
}  // namespace dm
}  // namespace tev
