// The recogniser wrapper over a scripted helper (fake_vch): activation modes,
// the wake-up gate, the recognition loop, restarts and the dynamic slots
// with their cache, with the real dialogue manager and business logic.
#include "recognition/asr_ds.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/audio_io.h"
#include "core/cfg.h"
#include "core/commands_handler.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/nlu.h"
#include "core/test_fakes.h"
#include "core/test_support.h"
#include "dialogue/dialog_loader.h"
#include "recognition/asr_test_rig.h"
#include "recognition/fake_vch.h"
#include "recognition/vch/vch.h"

namespace tev {
namespace dm {
namespace {

using testing_support::LogCapture;
using testing_support::TempDir;

// A mono frame is 8 samples of 16 bits, so 16 bytes. The 200 * kFrame = 1600 bytes given to the
// input and forwarding buffers therefore hold 100 frames.
constexpr uint32_t kFrame = 8;  // samples per frame
// Each code travels as the first sample of a frame, and 0 there means silence. WAKE is kept out of
// the vocabulary that Rig sets, because it stands for the gate's phrase and not for a word of a
// command.
constexpr int16_t WAKE = 1, CALL = 2, MOM = 3, TURN = 4, ON = 5, LIGHT = 6, ANNA = 7, BOB = 8;

// Reads in binary, so archived content with NUL bytes comes back whole. A file that cannot be
// opened gives an empty string and no error, so a wrong path shows up only in the comparison that
// follows.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string &path) { return std::ifstream(path).good(); }

// Returns void because ASSERT_EQ leaves the function with a bare return. A failing command marks
// the test as failed but ends only this helper; the caller goes on.
void shell(const std::string &command) {
  int rc = std::system(command.c_str());
  ASSERT_EQ(rc, 0) << command;
}

// Looks for the text anywhere inside a message, so a test can name just the part it cares about,
// such as "(9000) : \"WUW\"" without what is logged around it.
bool logged(LogCapture &log, const std::string &text) {
  for (const std::string &line : log.messages()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Audio device stand-in: every poll of isStopped plays the next step of the
// script (one frame into the input FIFO, or an action); when the script is
// done the loop is asked to end after a few idle turns.
class ScriptedAudio : public AudioIO {
 public:
  using Step = std::function<void()>;
  bool listDevices() override { return true; }
  bool initialise() override { return true; }
  // Counts the call even when startResult makes it fail, which is how a test plays an audio device
  // that does not start.
  bool start() override {
    ++starts;
    return startResult;
  }
  bool stop() override {
    ++stops;
    return true;
  }
  // The step is copied and taken off the queue before it runs, so a step may queue further steps
  // or end the script. With an empty script the counter goes 1, 2, 3, 4 and the fifth poll sets
  // stopLoop; the turns in between let the loop work off what is still in the FIFO.
  bool isStopped() override {
    if (!script.empty()) {
      Step step = script.front();
      script.pop_front();
      step();
    } else if (++idleTurns > 4 && asr != nullptr) {
      asr->stopLoop = true;
    }
    return stopped;
  }
  bool deinitialise() override { return true; }
  void stopPlayback(bool) override { ++playbackStops; }
  bool isPlaying() override { return playing; }

  // Only queues the frame; the write happens when isStopped plays the step. The code is captured
  // by value, but fifo is looked up at that moment, so the pointer may be set or changed after the
  // script is written.
  void frame(int16_t code) {
    script.push_back([this, code] {
      std::vector<int16_t> samples(kFrame, 0);
      samples[0] = code;
      // The step runs on the loop's own thread and this mutex is not recursive, so the loop must
      // not hold it while it polls isStopped, or the write would block for good.
      std::lock_guard<std::mutex> lock(fifo->mutex);
      // The FIFO counts bytes, hence 8 samples * 2 = 16.
      fifo_Write(&fifo->fifo, samples.data(), kFrame * 2);
    });
  }
  // The trailing silence is what ends an utterance in the modes where silence may end it:
  // say({CALL, MOM}) queues two word frames and four silent ones. Pass 0 where a close request has
  // to end the utterance, so that silence cannot do it first.
  void say(std::initializer_list<int16_t> words, int silence = 4) {
    for (int16_t w : words) frame(w);
    for (int i = 0; i < silence; ++i) frame(0);
  }
  // Queues an action at this point of the script. It runs inside the recognition loop, between
  // frames, so it can check a state halfway through or send a request while the loop is running.
  void then(Step step) { script.push_back(step); }

  std::deque<Step> script;
  // Has to point at the FIFO the recogniser reads, which is the rig's own or, with linked-in
  // models, the recogniser's. It must be set again whenever the recogniser is replaced.
  AudioFifo *fifo = nullptr;
  Asr *asr = nullptr;
  int idleTurns = 0;
  int starts = 0;
  int stops = 0;
  int playbackStops = 0;
  bool startResult = true;
  // Handed back by each poll, whether or not the script still has steps, so setting it plays the
  // end of the audio at the very first turn.
  bool stopped = false;
  bool playing = false;
};



// The order of the members matters. dir, app and storage come before side, which is built from
// them, and the three references point into side. asr comes last, so it is destroyed first, while
// the audio, the FIFO and the dialogue side it works with still exist.
struct Rig {
  explicit Rig(int mode, bool opmAutostart = true, bool forwarding = false, bool testMode = false,
               const LinkedModels *linked = nullptr)
      : app(dir.path() + "/app"), storage(dir.path() + "/storage"), side(mode, app, storage) {
    // The fake helper's state is shared by the whole process, so what an earlier rig left behind,
    // forced failures included, is cleared here. It follows that a test with two rigs must be done
    // with the fake's state for the first before it builds the second.
    fakevch::reset();
    fakevch::state().vocabulary = {{CALL, "call"}, {MOM, "mom"},   {TURN, "turn"},
                                   {ON, "on"},     {LIGHT, "light"}, {ANNA, "anna"},
                                   {BOB, "bob"}};
    shell("mkdir -p '" + app + "/ctx' '" + app + "/config' '" + storage + "'");
    dir.write("app/config/asr.dat", asrtest::kRecogniserConfig);
    // The text of the context files goes into the speech application hash, so a test can make a
    // cache stale by rewriting one of them. ctx/sem.dat is not written here, and the hash skips a
    // file that is not there.
    dir.write("app/ctx/slm.dat", "grammar one");
    dir.write("app/ctx/wuw.dat", "hello box");
    // With auto-start off, a start in OPM leaves openRequested false until setActivationState(0)
    // asks for the input.
    side.manager.config.opmAutostart = opmAutostart;

    // With linked-in models the recogniser owns its input FIFO, so the audio must write into
    // asr->inputFifo and the rig's input stays unallocated. Otherwise input needs its 1600 bytes
    // before the recogniser is built on it.
    if (linked != nullptr) {
      asr.reset(new VoconAsr(*linked, nullptr, 16000, 1, kFrame, kFrame, 200 * kFrame, forwarding,
                             testMode, 1, &side.listener));
      audio.fifo = &asr->inputFifo;
    } else {
      input.allocate(200 * kFrame);
      asr.reset(new VoconAsr(input, nullptr, 16000, 1, kFrame, kFrame, 200 * kFrame, forwarding,
                             testMode, 1, &side.listener));
      audio.fifo = &input;
    }
    // A plain pointer, used to set stopLoop. A test that replaces asr must renew this and call
    // attach again, or the audio would reach a destroyed recogniser.
    audio.asr = asr.get();
    side.attach(*asr, audio);
  }

  // start uses the configuration that configure leaves behind, so it is not tried when configure
  // fails. Passing the recogniser's own gateless keeps the choice that a mode change made.
  bool startUp() { return asr->configure(asr->gateless) && asr->start(); }
  // What the dialog system's main loop does after a mode change.
  bool restart() {
    bool ok = asr->configure(asr->gateless) && asr->start();
    // changeActivationMode sets this flag, and it is cleared even when the restart fails; the
    // failure is reported by the return value alone.
    asr->restartRequested = false;
    return ok;
  }
  bool runLoop() {
    // A finished run leaves the counter at 5. Without the reset the next run would stop at its
    // first poll with an empty script, before the last frames were worked off.
    audio.idleTurns = 0;
    return asr->recognitionLoop();
  }
  std::vector<std::string> heardTexts() const { return side.nlu.heardTexts(); }
  int count(const std::string &event) const { return side.count(event); }

  TempDir dir;
  std::string app;
  std::string storage;
  asrtest::DialogueSide side;
  DialogueManager &manager = side.manager;
  asrtest::RecordingNlu &nlu = side.nlu;
  asrtest::Listener &listener = side.listener;
  ScriptedAudio audio;
  AudioFifo input;
  std::unique_ptr<VoconAsr> asr;
};

// ---- Configuration ---------------------------------------------------------------

TEST(VoconAsrConfiguration, ConfidencesTimeoutsAndSilencesAreAdapted) {
  // The gate confidences become 4500 and the IG ones 3000 whatever stood there, even a text or a
  // switch. The speech time-out is only raised: 5000 becomes 10000, while 15000, -5 and "x" stay.
  // In PWT the four silence parameters become 0, so that silence cannot end an utterance. An entry
  // with no name, or with an unknown one, passes unchanged.
  Rig rig(ACTIVATION_PWT);
  LogCapture log;
  std::string adapted = rig.asr->adaptRecogniserConfiguration(R"({"contexts":[1,2],"params":[
      {"name":"LH_CTX_PARAM_GATE_WORDCONF","value":"low"},
      {"name":"LH_CTX_PARAM_GATE_TAGCONF","value":1},
      {"name":"LH_CTX_PARAM_IG_LOWCONF","value":9},
      {"name":"LH_CTX_PARAM_IG_HIGHCONF","value":true},
      {"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":5000},
      {"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":15000},
      {"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":-5},
      {"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":"x"},
      {"name":"LH_FX_PARAM_TSILENCE","value":600},
      {"name":"LH_CTX_PARAM_TSILENCE","value":600},
      {"name":"LH_CTX_PARAM_TSILENCE_FX","value":600},
      {"name":"LH_FX_PARAM_TIMEOUT_LSILENCE","value":600},
      {"value":7},
      {"name":"OTHER","value":600}]})");
  // Compared as exact text, which also fixes the order of the members and the compact form without
  // blanks.
  EXPECT_EQ(adapted,
            R"({"contexts":[1,2],"params":[)"
            R"({"name":"LH_CTX_PARAM_GATE_WORDCONF","value":4500},)"
            R"({"name":"LH_CTX_PARAM_GATE_TAGCONF","value":4500},)"
            R"({"name":"LH_CTX_PARAM_IG_LOWCONF","value":3000},)"
            R"({"name":"LH_CTX_PARAM_IG_HIGHCONF","value":3000},)"
            R"({"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":10000},)"
            R"({"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":15000},)"
            R"({"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":-5},)"
            R"({"name":"LH_CTX_PARAM_TIMEOUT_SPEECH","value":"x"},)"
            R"({"name":"LH_FX_PARAM_TSILENCE","value":0},)"
            R"({"name":"LH_CTX_PARAM_TSILENCE","value":0},)"
            R"({"name":"LH_CTX_PARAM_TSILENCE_FX","value":0},)"
            R"({"name":"LH_FX_PARAM_TIMEOUT_LSILENCE","value":0},)"
            R"({"value":7},{"name":"OTHER","value":600}]})");
  // One message for four time-out entries: only the 5000 was raised, and the values left alone are
  // not logged.
  EXPECT_EQ(log.count("LH_CTX_PARAM_TIMEOUT_SPEECH too short. Increasing to "
                      "maxTimeUntilFirstSpeechResult"),
            1);
  EXPECT_FALSE(rig.asr->sem3InUse);
}

TEST(VoconAsrConfiguration, SilencesStayOutsidePwtAndThreeContextsTurnSem3On) {
  // The same 600 that PWT turns into 0 is kept in the other three modes, where silence may end an
  // utterance. The third context switches SEM3 on both in the recogniser and in the dialog
  // manager's configuration.
  for (int mode : {ACTIVATION_WUW, ACTIVATION_PTT, ACTIVATION_OPM}) {
    Rig rig(mode);
    EXPECT_EQ(rig.asr->adaptRecogniserConfiguration(
                  R"({"contexts":[1,2,3],"params":[{"name":"LH_CTX_PARAM_TSILENCE","value":600}]})"),
              R"({"contexts":[1,2,3],"params":[{"name":"LH_CTX_PARAM_TSILENCE","value":600}]})");
    EXPECT_TRUE(rig.asr->sem3InUse);
    EXPECT_TRUE(rig.manager.config.useSEM3);
  }
  Rig rig(ACTIVATION_WUW);
  // The adaptation only ever switches the flag on: a text with a single context leaves it true.
  rig.asr->sem3InUse = true;
  rig.asr->adaptRecogniserConfiguration(R"({"contexts":[1]})");
  EXPECT_TRUE(rig.asr->sem3InUse);
}

TEST(VoconAsrConfiguration, OnlyATextThatDoesNotParseBecomesNull) {
  Rig rig(ACTIVATION_PWT);
  rig.asr->gateless = true;
  // Text that is no JSON, is empty or breaks off gives "null". Other JSON comes back compact, so "
  // 5 " becomes "5". The last row names a silence parameter in PWT and still keeps 600, because
  // the entries stand in a bare array and not in the "params" of an object.
  const std::pair<const char *, const char *> cases[] = {
      {"not json", "null"},
      {"", "null"},
      {R"({"params":[)", "null"},
      {"[1, 2]", "[1,2]"},
      {" 5 ", "5"},
      {R"([{"name":"LH_CTX_PARAM_TSILENCE","value":600}])",
       R"([{"name":"LH_CTX_PARAM_TSILENCE","value":600}])"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(rig.asr->adaptRecogniserConfiguration(c.first), c.second) << c.first;
  }
}

// Files nested far deeper than any real one, open and closed: each reader
// refuses them with its usual error instead of running out of stack.
TEST(VoconAsrConfiguration, DeeplyNestedFilesAreRefusedWithTheirUsualError) {
  const std::string open(300000, '[');
  // The closed text is well-formed JSON, so its refusal can come only from the depth. The open one
  // also lacks its closing brackets.
  const std::string closed = open + std::string(300000, ']');
  struct Row {
    const char *file;  // under the rig's folder
    std::string content;
    // Runs the reader that owns the file and returns true only when that reader refuses it with
    // its usual error.
    std::function<bool(Rig &, LogCapture &)> refused;
  };
  const Row rows[] = {
      {"res/config.json", open,
       [](Rig &rig, LogCapture &) {
         try {
           AppConfig config(rig.dir.path() + "/res");
         } catch (const InvalidConfigRejection &e) {
           return std::string(e.what()) == "Configuration has invalid JSON format";
         }
         // Reached when the constructor threw nothing, which means that the nested text was
         // accepted.
         return false;
       }},
      {"res/main.dat", "{\"dialog\":" + closed + "}",
       [](Rig &rig, LogCapture &log) {
         return !DialogLoader().load(rig.dir.path() + "/res/main.dat") &&
                logged(log, "Error while loading dialog description");
       }},
      {"app/config/asr.dat", "{\"acmodFilepath\":\"a\",\"contexts\":[],\"x\":" + closed + "}",
       [](Rig &rig, LogCapture &log) {
         return !rig.asr->configure(false) && logged(log, "Configuration parsing failed.");
       }},
      {"res/helper.json", open,
       [](Rig &rig, LogCapture &) {
         return vch_ParseConfiguration(readFile(rig.dir.path() + "/res/helper.json").c_str()) ==
                nullptr;
       }},
      {"storage/dynamic_slots_metadata.json", open,
       [](Rig &rig, LogCapture &log) {
         // The result of the start is not looked at here, only the message. DamagedCacheTest
         // checks that the start goes on after metadata that cannot be parsed.
         rig.startUp();
         return logged(log, "Error parsing metadata cache file");
       }},
  };
  for (const Row &row : rows) {
    // Each row needs a rig of its own, because its file may replace one that the rig has written,
    // as the asr.dat row does. The row's content is therefore written after the rig is built.
    Rig rig(ACTIVATION_OPM);
    shell("mkdir -p '" + rig.dir.path() + "/res'");
    rig.dir.write(row.file, row.content);
    LogCapture log;
    EXPECT_TRUE(row.refused(rig, log)) << row.file;
  }
}

TEST(VoconAsrConfiguration, PathIsReplacedAndAMissingFileFailsTheConfiguration) {
  Rig rig(ACTIVATION_WUW);
  // "PATH" in the recogniser configuration stands for the application folder and must be gone from
  // the text kept in asrConfig.
  ASSERT_TRUE(rig.asr->configure(false));
  EXPECT_NE(rig.asr->asrConfig.find(rig.app + "/acmod.dat"), std::string::npos);
  EXPECT_EQ(rig.asr->asrConfig.find("PATH"), std::string::npos);

  // The same recogniser was configured a moment ago, so the second call must read the file again
  // and not fall back on the text it already has. A file that is missing is reported with the same
  // message as one that does not parse.
  rig.manager.config.asrConfigFile = rig.app + "/config/missing.dat";
  LogCapture log;
  EXPECT_FALSE(rig.asr->configure(false));
  EXPECT_TRUE(logged(log, "Configuration parsing failed."));
}

TEST(VoconAsrConfiguration, StartFailuresAreReported) {
  {
    Rig rig(ACTIVATION_WUW);
    rig.audio.startResult = false;
    LogCapture log;
    EXPECT_FALSE(rig.startUp());
    EXPECT_TRUE(logged(log, "Audio start failed"));
  }
  Rig rig(ACTIVATION_WUW);
  // A status carries two numbers: the helper's in the low 32 bits and the recogniser's in the high
  // 32 bits. Here 14 and 4 are packed, and the message below must take them apart again.
  fakevch::state().failures["vch_Create"] = (4ull << 32) | 14;
  LogCapture log;
  EXPECT_FALSE(rig.startUp());
  EXPECT_TRUE(logged(log, "Got error (helper: 14, vocon: 4) while starting the recognizer."));
  EXPECT_EQ(rig.asr->getState(), Asr::Released);
  // The configuration was used up: a second start has nothing to create from.
  fakevch::state().failures.clear();
  EXPECT_FALSE(rig.asr->start());
}

// ---- Activation modes ------------------------------------------------------------

// Besides the helper's numbers, a failed start says which status it was and,
// where the status points at one, which file to look at.
TEST(VoconAsrConfiguration, StartFailureNamesTheStatusAndTheFile) {
  struct Row {
    const char *what;
    std::function<void(Rig &)> damage;
    vch_Status status;
    std::string file;  // under the application folder; empty: none named
  };
  // The status alone picks the kind of file, and the damage lets the recogniser find which one it
  // is. The acoustic model row also fills the high half of the status, so the lookup has to go by
  // the helper's half.
  const Row rows[] = {
      {"missing grammar", [](Rig &rig) { std::remove((rig.app + "/ctx/slm.dat").c_str()); },
       vch_eStatusErrorCreatingInputStreamForContextFile, "/ctx/slm.dat"},
      {"empty gate context", [](Rig &rig) { rig.dir.write("app/ctx/wuw.dat", ""); },
       vch_eStatusErrorCreatingContextObject, "/ctx/wuw.dat"},
      {"empty acoustic model", [](Rig &rig) { rig.dir.write("app/acmod.dat", ""); },
       (4ull << 32) | vch_eStatusErrorCreatingAcmodObject, "/acmod.dat"},
      {"no file to blame", [](Rig &) {}, vch_eStatusErrorCreatingMainRecogniserObject, ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Rig rig(ACTIVATION_WUW);
    row.damage(rig);
    // The fake returns this status whatever the files hold. The damage above only matters for the
    // file name in the message.
    fakevch::state().failures["vch_Create"] = row.status;
    LogCapture log;
    EXPECT_FALSE(rig.startUp());
    // vch_HelperStatus drops the high half. Without it the acoustic model row would ask for the
    // name of a number with 4 in its upper 32 bits.
    const std::string name = vch_StatusName(vch_HelperStatus(row.status));
    EXPECT_TRUE(logged(log, "while starting the recognizer."));
    EXPECT_TRUE(log.contains(row.file.empty()
                                 ? "Recognizer not started: " + name
                                 : "Recognizer not started: " + name + " (" + rig.app + row.file + ")"));
  }
}

TEST(VoconAsrModes, WakeUpWordGatesTheCommand) {
  Rig rig(ACTIVATION_WUW);
  ASSERT_TRUE(rig.startUp());
  EXPECT_TRUE(fakevch::state().gateArmed);
  // A whole command before the wake-up phrase. The step after it runs once the words and their
  // silence have been queued and checks that nothing got past the gate to understanding.
  rig.audio.say({TURN, ON, LIGHT});
  rig.audio.then([&] { EXPECT_TRUE(rig.nlu.received.empty()); });
  rig.audio.say({WAKE}, 1);
  // The same words as before the wake-up phrase, so the single text expected below shows that just
  // one of the two commands came through.
  rig.audio.say({TURN, ON, LIGHT});
  LogCapture log;
  EXPECT_TRUE(rig.runLoop());
  EXPECT_EQ(rig.heardTexts(), (std::vector<std::string>{"turn on light"}));
  EXPECT_EQ(rig.count("listening:true"), 1);
  EXPECT_EQ(rig.audio.playbackStops, 1);
  EXPECT_TRUE(logged(log, "Wakeup word detected"));
  // Two confidences are logged: 9000 for the wake-up phrase and 8000 for the command. It is the
  // command's that the dialogue manager keeps in nbestConfidence.
  EXPECT_TRUE(logged(log, "(9000) : \"WUW\""));
  EXPECT_TRUE(logged(log, "(8000): \"turn on light\""));
  EXPECT_EQ(rig.manager.nbestConfidence, 8000u);
  EXPECT_EQ(rig.asr->getState(), Asr::Started);
}

// An open and a close of the input tell the listener once each: the close
// request in WUW closes the dialogue after the input is marked closed, so
// the dialogue's close sends no second "listening" false.
TEST(VoconAsrModes, OpenAndCloseTellTheListenerOnceEach) {
  struct Case {
    const char *label;
    int mode;
    bool byWakeUpPhrase;
  };
  for (const Case &c : {Case{"wuw, wake-up phrase", ACTIVATION_WUW, true},
                        Case{"wuw, listening request", ACTIVATION_WUW, false},
                        Case{"ptt", ACTIVATION_PTT, false}, Case{"pwt", ACTIVATION_PWT, false}}) {
    Rig rig(c.mode);
    ASSERT_TRUE(rig.startUp()) << c.label;
    // PTT and PWT are opened before the loop runs. In WUW the loop runs for the gate already, so
    // there the open comes as a step in the middle, by request or by the phrase.
    if (c.mode != ACTIVATION_WUW) {
      ASSERT_TRUE(rig.manager.startListening()) << c.label;
    }
    rig.audio.frame(0);
    rig.audio.then([&] {
      if (c.mode == ACTIVATION_WUW && !c.byWakeUpPhrase) {
        EXPECT_TRUE(rig.manager.startListening()) << c.label;
      }
    });
    if (c.byWakeUpPhrase) rig.audio.say({WAKE}, 1);
    rig.audio.frame(0);
    rig.audio.then([&] {
      // Checked before the close is asked for, so an open that is told late or twice fails here.
      // The counts after the loop then show that the close added exactly one "listening" false and
      // no further true.
      EXPECT_EQ(rig.count("listening:true"), 1) << c.label;
      EXPECT_TRUE(rig.manager.stopListening()) << c.label;
    });
    rig.audio.frame(0);
    rig.audio.frame(0);
    EXPECT_TRUE(rig.runLoop()) << c.label;
    EXPECT_EQ(rig.count("listening:true"), 1) << c.label;
    EXPECT_EQ(rig.count("listening:false"), 1) << c.label;
    EXPECT_FALSE(rig.manager.isInputOpen()) << c.label;
  }
}

TEST(VoconAsrModes, PushToTalkGivesAResultBetweenOpenAndCloseTwice) {
  Rig rig(ACTIVATION_PTT);
  ASSERT_TRUE(rig.startUp());
  EXPECT_FALSE(fakevch::state().gateArmed);
  // The second round runs on the same helper with no restart between, so it shows that a close
  // leaves nothing behind that would block the next open.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(rig.asr->setActivationState(0));
    EXPECT_TRUE(rig.asr->openRequested);
    // No silence follows the words, so it is the close request that must bring out the result.
    rig.audio.say({CALL, MOM}, 0);
    rig.audio.then([&] { EXPECT_TRUE(rig.asr->setActivationState(1)); });
    rig.audio.frame(0);
    EXPECT_TRUE(rig.runLoop());
    EXPECT_EQ(rig.asr->getState(), Asr::Started);
    // A close tells the helper once that no more data comes, so the count is 1 after the first
    // round and 2 after the second.
    EXPECT_EQ(fakevch::state().noMoreData, round + 1);
  }
  EXPECT_EQ(rig.heardTexts(), (std::vector<std::string>{"call mom", "call mom"}));
  EXPECT_EQ(rig.count("listening:true"), 2);
}

TEST(VoconAsrModes, PushToTalkCloseWithoutALoopIsIgnored) {
  Rig rig(ACTIVATION_PTT);
  ASSERT_TRUE(rig.startUp());
  LogCapture log;
  // Set by hand so that the clearing can be seen. A close with no loop running is accepted, logged
  // as ignored and not kept, so the flag is not there for the next loop to find.
  rig.asr->closeRequested = true;
  EXPECT_TRUE(rig.asr->setActivationState(1));
  EXPECT_TRUE(log.contains("State change request ignored"));
  EXPECT_FALSE(rig.asr->closeRequested);
}

TEST(VoconAsrModes, PushWhileTalkingEndsOnlyOnClose) {
  Rig rig(ACTIVATION_PWT);
  ASSERT_TRUE(rig.startUp());
  EXPECT_FALSE(fakevch::state().silenceEndsUtterance);
  ASSERT_TRUE(rig.asr->setActivationState(0));
  // Ten silent frames are well above the four that end an utterance in the other tests. In PWT
  // they must give no result, and the word after them still belongs to the same utterance.
  rig.audio.say({TURN, ON}, 10);
  rig.audio.then([&] {
    EXPECT_TRUE(rig.nlu.received.empty());
    // A second open while the loop runs is ignored.
    EXPECT_TRUE(rig.asr->setActivationState(0));
  });
  rig.audio.say({LIGHT}, 10);
  rig.audio.then([&] { EXPECT_TRUE(rig.asr->setActivationState(1)); });
  rig.audio.frame(0);
  EXPECT_TRUE(rig.runLoop());
  EXPECT_EQ(rig.heardTexts(), (std::vector<std::string>{"turn on light"}));
}

TEST(VoconAsrModes, OpenModeGivesOneResultPerUtterance) {
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  // Two utterances parted by silence give two results from one run of the loop. The input stays
  // open between them, so the listener is told of listening just once.
  rig.audio.say({CALL, MOM});
  rig.audio.say({TURN, ON, LIGHT});
  EXPECT_TRUE(rig.runLoop());
  EXPECT_EQ(rig.heardTexts(), (std::vector<std::string>{"call mom", "turn on light"}));
  EXPECT_EQ(rig.count("listening:true"), 1);
}

TEST(VoconAsrModes, ModeChangeClosesTheHelperAndRequestsARestart) {
  Rig rig(ACTIVATION_WUW);
  ASSERT_TRUE(rig.startUp());
  LogCapture log;
  // The new mode is stored in the configuration before the change is asked for.
  // changeActivationMode then only takes things down: it stops the audio, closes the helper and
  // falls back to Configured. The new helper comes from the configure and start in restart().
  rig.manager.config.activationMode = ACTIVATION_PTT;
  ASSERT_TRUE(rig.asr->changeActivationMode(ACTIVATION_PTT));
  EXPECT_TRUE(log.contains("Activation mode change."));
  EXPECT_EQ(rig.asr->getState(), Asr::Configured);
  EXPECT_TRUE(rig.asr->restartRequested);
  // PTT has no wake-up phrase, so the next configure is told to do without the gate. This is the
  // value that restart() passes on.
  EXPECT_TRUE(rig.asr->gateless);
  EXPECT_EQ(fakevch::state().closes, 1);
  EXPECT_EQ(rig.audio.stops, 1);

  ASSERT_TRUE(rig.restart());
  EXPECT_EQ(fakevch::state().creates, 2);
  EXPECT_FALSE(fakevch::state().gateArmed);
  ASSERT_TRUE(rig.asr->setActivationState(0));
  rig.audio.say({CALL, MOM}, 0);
  rig.audio.then([&] { rig.asr->setActivationState(1); });
  rig.audio.frame(0);
  EXPECT_TRUE(rig.runLoop());
  EXPECT_EQ(rig.heardTexts(), (std::vector<std::string>{"call mom"}));

  // Into OPM with auto-start: the loop is requested at once.
  rig.manager.config.activationMode = ACTIVATION_OPM;
  ASSERT_TRUE(rig.asr->changeActivationMode(ACTIVATION_OPM));
  EXPECT_TRUE(rig.asr->openRequested);
  // A failing restart is reported as a failure for the main loop to act on.
  fakevch::state().failures["vch_Create"] = 14;
  EXPECT_FALSE(rig.restart());
  EXPECT_NE(rig.asr->getState(), Asr::Started);
}

TEST(VoconAsrModes, ChangeWhileNotStartedDoesNothing) {
  Rig rig(ACTIVATION_WUW);
  // Before a start there is no helper to close. The call succeeds but changes nothing, not even
  // gateless, although the mode asked for would need it.
  EXPECT_TRUE(rig.asr->changeActivationMode(ACTIVATION_PTT));
  EXPECT_FALSE(rig.asr->restartRequested);
  EXPECT_FALSE(rig.asr->gateless);
}

TEST(VoconAsrModes, GateIsResetPerMode) {
  Rig wuw(ACTIVATION_WUW);
  ASSERT_TRUE(wuw.startUp());
  // Both the gate and the request are taken back by hand, so the two checks after resetGate can
  // hold only if it arms the gate and asks for the loop again.
  fakevch::state().gateArmed = false;
  wuw.asr->openRequested = false;
  EXPECT_TRUE(wuw.asr->resetGate());
  EXPECT_TRUE(fakevch::state().gateArmed);
  EXPECT_TRUE(wuw.asr->openRequested);
  fakevch::state().failures["vch_GateRecArmAll"] = 33;
  LogCapture log;
  EXPECT_FALSE(wuw.asr->resetGate());
  EXPECT_TRUE(log.contains("Error while arming gate recognisers"));
  EXPECT_TRUE(log.contains("Error while arming gate in WUW mode."));

  // Building this rig resets the fake, which also removes the arming failure set above.
  Rig ptt(ACTIVATION_PTT);
  ASSERT_TRUE(ptt.startUp());
  // Without a gate, resetting means closing: the waiting open request is dropped and a close is
  // asked for in its place.
  ptt.asr->openRequested = true;
  EXPECT_TRUE(ptt.asr->resetGate());
  EXPECT_FALSE(ptt.asr->openRequested);
  EXPECT_TRUE(ptt.asr->closeRequested);
}

TEST(VoconAsrLoop, ACallbackExceptionFailsTheCallbackAndEndsTheLoop) {
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  // The exception starts in understanding, inside the helper's callback. It must be caught there
  // and turned into a failed callback; the helper then returns an error, which ends the loop. The
  // loop still returns true and the recogniser stays Started.
  rig.nlu.throwOnProcess = true;
  rig.audio.say({CALL, MOM});
  LogCapture log;
  EXPECT_TRUE(rig.runLoop());
  EXPECT_TRUE(logged(log, "understanding broke"));
  EXPECT_TRUE(logged(log, "Got error (helper: 89, vocon: 0) while processing microphone output."));
  EXPECT_EQ(rig.asr->getState(), Asr::Started);
}

TEST(VoconAsrLoop, LeadingSilenceTimeoutRestartsTheTimerInsteadOfUnderstanding) {
  Rig rig(ACTIVATION_PTT);
  ASSERT_TRUE(rig.startUp());
  ASSERT_TRUE(rig.asr->setActivationState(0));
  // Opened and closed with nothing but silence between. The end of the utterance then brings no
  // words, and understanding must not be called with an empty result.
  rig.audio.frame(0);
  rig.audio.then([&] { rig.asr->setActivationState(1); });
  rig.audio.frame(0);
  LogCapture log;
  EXPECT_TRUE(rig.runLoop());
  EXPECT_TRUE(log.contains("No Speech - Leading Silence Timeout"));
  EXPECT_TRUE(rig.nlu.received.empty());
  EXPECT_EQ(rig.manager.nbestConfidence, 0u);
  // Restarted with 0 seconds: the dialogue times out at the next poll,
  // with no time passing.
  ASSERT_TRUE(rig.side.timer.isArmed());
  rig.side.timer.poll();
  EXPECT_FALSE(rig.side.timer.isArmed());
}

TEST(VoconAsrLoop, MutedWhileOutputPlays) {
  Rig rig(ACTIVATION_OPM);
  // Muted frames are taken out of the FIFO and dropped, not held back: no word waits in the helper
  // and the FIFO ends empty. Frames left in it would be recognised as soon as the output ends.
  rig.manager.config.muteOnTts = true;
  ASSERT_TRUE(rig.startUp());
  rig.audio.playing = true;
  rig.audio.say({CALL, MOM});
  EXPECT_TRUE(rig.runLoop());
  EXPECT_TRUE(rig.nlu.received.empty());
  EXPECT_TRUE(fakevch::pendingWords().empty());
  std::lock_guard<std::mutex> lock(rig.input.mutex);
  EXPECT_EQ(fifo_GetUsed(&rig.input.fifo), 0u);
}

TEST(VoconAsrLoop, BeginOfSpeechPausesTheDialogueTimerAndEndOfSpeechResumesIt) {
  Rig rig(ACTIVATION_WUW);
  rig.manager.config.pauseTimerOnBeginOfSpeech = true;
  ASSERT_TRUE(rig.startUp());
  // The state and the timer are set by hand and the events are passed straight to the callback, so
  // no loop runs. The callback finds the dialogue through the process-wide pointers that the rig
  // has set.
  rig.manager.state = DialogueOpened;
  rig.side.timer.start(10);
  LogCapture log;
  vch_Event bos{};
  bos.flags = 0x1;
  EXPECT_TRUE(VoconAsr::onRecogniserEvent(&bos));
  EXPECT_FALSE(rig.side.timer.isArmed());
  EXPECT_TRUE(log.contains("TIMER PAUSED"));
  vch_Event eos{};
  // One event can carry several flags. This one has two, and both effects are expected from the
  // single call: the timer runs again and EOSRG is logged.
  eos.flags = 0x2 | 0x4;
  EXPECT_TRUE(VoconAsr::onRecogniserEvent(&eos));
  EXPECT_TRUE(rig.side.timer.isArmed());
  EXPECT_TRUE(log.contains("TIMER ACTIVE"));
  EXPECT_TRUE(log.contains("EOSRG"));
  // Outside an open dialogue the timer is left alone.
  rig.manager.state = DialogIdle;
  EXPECT_TRUE(VoconAsr::onRecogniserEvent(&bos));
  EXPECT_TRUE(rig.side.timer.isArmed());
}

TEST(VoconAsrModes, OpenModeOpenRestartsTheAudioSource) {
  Rig rig(ACTIVATION_OPM, false);
  ASSERT_TRUE(rig.startUp());
  EXPECT_FALSE(rig.asr->openRequested);
  ASSERT_TRUE(rig.asr->setActivationState(0));
  // With auto-start off, the open request itself must restart the audio source, set openRequested
  // and mark the input as open.
  EXPECT_TRUE(rig.asr->openRequested);
  EXPECT_EQ(fakevch::state().restarts, 1);
  EXPECT_TRUE(rig.manager.isInputOpen());
  // The helper's number 60 sits in the low half and the recogniser's 2 in the high half. When the
  // audio source cannot be restarted, the open request returns false.
  fakevch::state().failures["vch_AudioSourceRestart"] = (2ull << 32) | 60;
  LogCapture log;
  EXPECT_FALSE(rig.asr->setActivationState(0));
  EXPECT_TRUE(
      log.contains("Got error (helper: 60, vocon: 2) while sending activate message in WUW."));
}

TEST(VoconAsrLoop, QueuedRequestsRunBetweenFrames) {
  Rig rig(ACTIVATION_OPM);
  CommandsHandler handler(&DialogSystem::instance());
  rig.manager.commands = &handler;
  ASSERT_TRUE(rig.startUp());
  testing_support::RecordingStatusListener status;
  std::vector<size_t> executedAt;
  rig.audio.frame(CALL);
  // Both requests are queued in one step. The next two steps note how many have been answered so
  // far: 1 and then 2 means that each turn of the loop took one. Taking both at once would give 2
  // and 2.
  rig.audio.then([&] {
    handler.push(std::make_unique<SetListeningQueueMessage>(true, &status));
    handler.push(std::make_unique<SetListeningQueueMessage>(false, &status));
  });
  // At most one request per turn of the loop.
  rig.audio.then([&] { executedAt.push_back(status.get().size()); });
  rig.audio.then([&] { executedAt.push_back(status.get().size()); });
  rig.audio.frame(MOM);
  EXPECT_TRUE(rig.runLoop());
  EXPECT_EQ(executedAt, (std::vector<size_t>{1, 2}));
  ASSERT_EQ(status.get().size(), 2u);
  EXPECT_FALSE(handler.hasPending());
}

TEST(VoconAsrLoop, AbnormalConditionsReachTheListener) {
  Rig rig(ACTIVATION_WUW);
  ASSERT_TRUE(rig.startUp());
  // Of the four codes only two reach the listener, and the 5 it gets is not among the codes sent,
  // so the callback both filters and renumbers. It returns true for all four: a condition that is
  // not passed on is no failure.
  for (int code : {0, 1, 6, 7}) {
    vch_Event event{};
    event.flags = 0x20;
    event.abnormalCondition = code;
    EXPECT_TRUE(VoconAsr::onRecogniserEvent(&event));
  }
  EXPECT_EQ(rig.listener.abnormal, (std::vector<int>{0, 5}));
}

TEST(VoconAsrLoop, AudioEndShutsTheRecogniserDown) {
  Rig rig(ACTIVATION_WUW);
  ASSERT_TRUE(rig.startUp());
  // The end of the audio is more than the end of a loop: the helper is closed, the recogniser is
  // Released and the dialogue manager is asked to exit. The loop still returns true.
  rig.audio.stopped = true;
  EXPECT_TRUE(rig.runLoop());
  EXPECT_EQ(rig.asr->getState(), Asr::Released);
  EXPECT_TRUE(rig.manager.exitRequested);
  EXPECT_EQ(fakevch::state().closes, 1);
}

TEST(VoconAsrLoop, TestModeRecordsTheInputAndForwardingIsChecked) {
  Rig rig(ACTIVATION_OPM, true, false, true);
  ASSERT_TRUE(rig.startUp());
  rig.audio.say({CALL, MOM}, 2);
  EXPECT_TRUE(rig.runLoop());
  std::string pcm = readFile(rig.storage + "/original_input.pcm");
  // Two words and two silent frames are 4 * 8 samples * 2 bytes = 64 bytes, so silence is recorded
  // as well.
  ASSERT_EQ(pcm.size(), 4 * kFrame * 2);
  // Puts the first sample together from its low and high byte. The low byte goes through uint8_t,
  // since a plain char may be signed and would then spread its sign over the high byte.
  EXPECT_EQ(static_cast<int16_t>(static_cast<uint8_t>(pcm[0]) | (pcm[1] << 8)), CALL);
  EXPECT_THROW(rig.asr->micForwardingBuffer(), RequestRejectedException);

  Rig forwarding(ACTIVATION_OPM, true, true);
  ASSERT_TRUE(forwarding.startUp());
  forwarding.audio.say({CALL}, 1);
  EXPECT_TRUE(forwarding.runLoop());
  AudioFifo &out = forwarding.asr->micForwardingBuffer();
  // One word and one silent frame, copied to the forwarding buffer as they came in: 2 * 8 * 2 = 32
  // bytes.
  EXPECT_EQ(fifo_GetUsed(&out.fifo), 2 * kFrame * 2);
}

// ---- Dynamic slots --------------------------------------------------------------

const std::vector<DynamicSlotEntry> kContacts{{"anna", 0x0000000100000007ull}, {"bob", 8}};

TEST(VoconAsrDynamicSlots, LoadedSlotIsRecognisedWithItsIdsAndCached) {
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  // The names are given without their parent. The helper knows the same slot as "SLM#contact", as
  // the check below shows.
  EXPECT_EQ(rig.asr->hostContextSlotNames(), (std::vector<std::string>{"contact", "SYSTEM_IGNORE"}));
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  EXPECT_TRUE(rig.asr->hasDynamicSlotContent("contact"));
  EXPECT_TRUE(rig.asr->isDynamicSlotLoadedFromApi("contact"));
  // Content ids begin at 101. The id is also the context number in the helper and the name of the
  // cache file, 101.dat.
  EXPECT_EQ(rig.asr->contentIdOfSlot("contact"), 101);
  EXPECT_EQ(fakevch::state().slotOfContext[101], "SLM#contact");
  EXPECT_TRUE(exists(rig.storage + "/101.dat"));
  const std::string hash = rig.asr->speechApplicationHash();
  EXPECT_EQ(hash.size(), 64u);
  // Compared letter by letter, so any change to the layout or the member order of the metadata
  // fails here.
  EXPECT_EQ(readFile(rig.storage + "/dynamic_slots_metadata.json"),
            "{\n"
            "    \"speech_app_hash\": \"" + hash + "\",\n"
            "    \"contents\": [\n"
            "        {\n"
            "            \"id\": 101,\n"
            "            \"slot_name\": \"contact\",\n"
            "            \"loaded_from_api\": true\n"
            "        }\n"
            "    ]\n"
            "}");

  rig.audio.say({CALL, ANNA});
  EXPECT_TRUE(rig.runLoop());
  ASSERT_EQ(rig.nlu.received.size(), 1u);
  const Result &r = rig.nlu.received[0][0];
  // In the normalised text the slot's words are replaced by a mark with the slot's name. What was
  // really said is kept in the slot's orthography.
  EXPECT_EQ(r.normalizedOrthography, "call __SLOT_contact__");
  ASSERT_EQ(r.slots.size(), 1u);
  EXPECT_EQ(r.slots[0].name, "contact");
  EXPECT_EQ(r.slots[0].orthography, "anna");
  // The id needs more than 32 bits. If any step on the way cut it to its low half, 7 would come
  // back.
  EXPECT_EQ(r.slots[0].ids, (std::vector<uint64_t>{0x0000000100000007ull}));
}

TEST(VoconAsrDynamicSlots, CacheSurvivesARestartAndIsDroppedWhenTheContextsChange) {
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  rig.manager.config.activationMode = ACTIVATION_OPM;
  // A change to the mode already in use serves as a plain restart: it closes the helper and asks
  // for a new one while the cache files stay in the storage folder.
  ASSERT_TRUE(rig.asr->changeActivationMode(ACTIVATION_OPM));
  {
    LogCapture log;
    ASSERT_TRUE(rig.restart());
    EXPECT_TRUE(log.contains("Using cache from the speech application"));
    EXPECT_TRUE(log.contains("Dynamic slots cache loaded"));
  }
  // The recogniser object is the same as before the restart, so loading the cache must not add a
  // second record beside the old one.
  ASSERT_EQ(rig.asr->dynamicSlotContents.size(), 1u);
  EXPECT_EQ(rig.asr->dynamicSlotContents[0].id, 101);
  rig.audio.say({CALL, BOB});
  EXPECT_TRUE(rig.runLoop());
  ASSERT_EQ(rig.nlu.received.size(), 1u);
  ASSERT_EQ(rig.nlu.received[0][0].slots.size(), 1u);
  // The id was given only before the restart, so it must have come back from the cached content.
  EXPECT_EQ(rig.nlu.received[0][0].slots[0].ids, (std::vector<uint64_t>{8}));

  // Another grammar: the cache belongs to another application now.
  rig.dir.write("app/ctx/slm.dat", "grammar two");
  ASSERT_TRUE(rig.asr->changeActivationMode(ACTIVATION_OPM));
  LogCapture log;
  ASSERT_TRUE(rig.restart());
  EXPECT_TRUE(log.contains("Speech application changed. Removing cache"));
  EXPECT_TRUE(log.contains("Dynamic slots cache removed"));
  EXPECT_FALSE(exists(rig.storage + "/101.dat"));
  EXPECT_FALSE(exists(rig.storage + "/dynamic_slots_metadata.json"));
  EXPECT_TRUE(fakevch::state().slotOfContext.empty());
  // The new helper holds no content, and no record claims otherwise.
  EXPECT_FALSE(rig.asr->hasDynamicSlotContent("contact"));
}

// One kind of damage to a cache that held SYSTEM_IGNORE (101) and contact
// (102). Every kind is logged at ERR; the start goes on with the damaged
// slots empty and their files gone, and the next load builds them afresh.
struct DamagedCache {
  const char *kind;
  // Takes the rig, the metadata text and the application's hash; writes
  // the damage.
  std::function<void(Rig &, const std::string &, const std::string &)> damage;
  const char *error;  // "STORAGE" stands for the storage folder
  // True for damage to one content file only: the metadata is still sound, so the other slot is
  // loaded and the metadata is written again without the damaged one. Damage to the metadata
  // itself costs both slots.
  bool ignoreSlotKept;
  // The metadata still names the content files, so they go too; a file
  // nothing names stays until a load under its id overwrites it.
  bool filesNamed;
};

void writeMetadata(Rig &rig, const std::string &text) {
  rig.dir.write("storage/dynamic_slots_metadata.json", text);
}

// The elements are put in as raw JSON, so a row can pass entries of the wrong type. With the
// application's own hash the cache gets past the hash check to the contents; with "other" it is
// taken for another application's.
std::string contentsWith(const std::string &hash, const std::string &elements) {
  return "{\"speech_app_hash\": \"" + hash + "\", \"contents\": [" + elements + "]}";
}

// The same ids and names as the cache that the test builds, so metadata written with these records
// still points at the real files 101.dat and 102.dat.
const char kBothRecords[] =
    "{\"id\": 101, \"slot_name\": \"SYSTEM_IGNORE\", \"loaded_from_api\": false},"
    "{\"id\": 102, \"slot_name\": \"contact\", \"loaded_from_api\": true}";

class DamagedCacheTest : public ::testing::TestWithParam<DamagedCache> {};

TEST_P(DamagedCacheTest, StartsWithTheDamagedSlotsEmptyAndLoadsThemAfresh) {
  const DamagedCache &c = GetParam();
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  // Loaded first, so that it gets 101 and contact gets 102. The table relies on these numbers.
  ASSERT_TRUE(rig.asr->loadDynamicSlot("SYSTEM_IGNORE", {{"uhm", 5}}, false));
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  // The helper is closed before the files are damaged, and the metadata and the hash are read
  // while they are still whole. The next restart is then the first to meet the damage.
  ASSERT_TRUE(rig.asr->changeActivationMode(ACTIVATION_OPM));
  const std::string metadata = rig.storage + "/dynamic_slots_metadata.json";
  c.damage(rig, readFile(metadata), rig.asr->speechApplicationHash());

  std::string error = c.error;
  const size_t at = error.find("STORAGE");
  // The storage folder is new for each rig, so its path cannot stand in the table. The 7 is the
  // length of "STORAGE".
  if (at != std::string::npos) error.replace(at, 7, rig.storage);
  {
    LogCapture log;
    ASSERT_TRUE(rig.restart()) << c.kind;
    EXPECT_TRUE(log.containsError(error)) << c.kind << ": " << error;
  }
  EXPECT_EQ(rig.asr->getState(), Asr::Started) << c.kind;
  EXPECT_FALSE(rig.asr->hasDynamicSlotContent("contact")) << c.kind;
  EXPECT_EQ(exists(rig.storage + "/102.dat"), !c.filesNamed) << c.kind;
  EXPECT_EQ(rig.asr->hasDynamicSlotContent("SYSTEM_IGNORE"), c.ignoreSlotKept) << c.kind;
  // Metadata stays only while it has a slot to name. When both are lost, the file is removed and
  // not left with an empty list.
  EXPECT_EQ(exists(metadata), c.ignoreSlotKept) << c.kind;
  if (c.ignoreSlotKept) {
    EXPECT_EQ(readFile(metadata).find("contact"), std::string::npos) << c.kind;
  }

  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true)) << c.kind;
  // The id is asked for and not assumed, because it depends on the damage: while SYSTEM_IGNORE
  // still holds 101, contact cannot get that number.
  const int id = rig.asr->contentIdOfSlot("contact");
  EXPECT_EQ(fakevch::state().slotOfContext[id], "SLM#contact") << c.kind;
  // What is written now is a whole cache again.
  ASSERT_TRUE(rig.asr->changeActivationMode(ACTIVATION_OPM));
  LogCapture again;
  ASSERT_TRUE(rig.restart()) << c.kind;
  EXPECT_TRUE(again.contains("Dynamic slots cache loaded")) << c.kind;
  EXPECT_TRUE(rig.asr->hasDynamicSlotContent("contact")) << c.kind;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedCacheTest,
    ::testing::Values(
        DamagedCache{"truncated content",
                     [](Rig &rig, const std::string &, const std::string &) {
                       // Six bytes are too few for a whole content but still make a file that
                       // opens, so the error must come from loading it and not from opening it as
                       // in the missing-file row.
                       rig.dir.write("storage/102.dat", readFile(rig.storage + "/102.dat").substr(0, 6));
                     },
                     "Error loading dynamic slot (contact) from cached file", true, true},
        DamagedCache{"garbage content",
                     [](Rig &rig, const std::string &, const std::string &) {
                       // The length is given because the bytes contain a NUL, at which a plain
                       // string would end: 2 + 7 + 2 bytes and the closing NUL make 12.
                       rig.dir.write("storage/102.dat", std::string("\x7f\x01garbage\0\xff", 12));
                     },
                     "Error loading dynamic slot (contact) from cached file", true, true},
        DamagedCache{"missing content",
                     [](Rig &rig, const std::string &, const std::string &) {
                       std::remove((rig.storage + "/102.dat").c_str());
                     },
                     "Error opening cache content (STORAGE/102.dat)", true, true},
        DamagedCache{"truncated metadata",
                     [](Rig &rig, const std::string &text, const std::string &) {
                       writeMetadata(rig, text.substr(0, text.size() / 2));
                     },
                     "Error parsing metadata cache file", false, false},
        DamagedCache{"metadata not JSON",
                     [](Rig &rig, const std::string &, const std::string &) {
                       writeMetadata(rig, "not a cache at all");
                     },
                     "Error parsing metadata cache file", false, false},
        DamagedCache{"empty contents",
                     [](Rig &rig, const std::string &, const std::string &hash) {
                       // The hash matches, so the cache is taken as the application's own and then
                       // refused for having no records. A list without records is not written by
                       // the recogniser, since clearing the last slot removes the metadata file.
                       writeMetadata(rig, contentsWith(hash, ""));
                     },
                     "Invalid cached contents type", false, false},
        DamagedCache{"root not an object",
                     [](Rig &rig, const std::string &, const std::string &) { writeMetadata(rig, "[1]"); },
                     "Invalid metadata cache file structure", false, false},
        DamagedCache{"hash not a text",
                     [](Rig &rig, const std::string &, const std::string &) {
                       // The records are sound but the hash cannot be compared, so neither slot is
                       // kept. Their files are still named and are removed with the metadata.
                       writeMetadata(rig, "{\"speech_app_hash\": 5, \"contents\": [" +
                                              std::string(kBothRecords) + "]}");
                     },
                     "Invalid cached app hash type", false, true},
        DamagedCache{"id not a number",
                     [](Rig &rig, const std::string &, const std::string &hash) {
                       // Two good records come before the bad one. One bad entry costs the whole
                       // cache, and the files that the good entries name are removed too.
                       writeMetadata(rig, contentsWith(hash, std::string(kBothRecords) + ",{\"id\": \"x\"}"));
                     },
                     "Invalid dynamic slot content ID", false, true},
        DamagedCache{"loaded from API not a switch",
                     [](Rig &rig, const std::string &, const std::string &hash) {
                       // A number is not taken for a switch, not even 1.
                       writeMetadata(rig, contentsWith(hash, std::string(kBothRecords) +
                                                                 ",{\"id\": 103, \"slot_name\": \"x\", "
                                                                 "\"loaded_from_api\": 1}"));
                     },
                     "Invalid loaded from API attribute", false, true},
        DamagedCache{"other application, a content file missing",
                     [](Rig &rig, const std::string &, const std::string &) {
                       // The entry without a file comes first on purpose: its removal fails and is
                       // logged, and the files of the two entries after it must still be removed.
                       writeMetadata(rig, contentsWith("other", "{\"id\": 103}," + std::string(kBothRecords)));
                     },
                     "Error removing a dynamic slot content from cache", false, true},
        DamagedCache{"other application, empty contents",
                     [](Rig &rig, const std::string &, const std::string &) {
                       // The same empty list as above but under another hash, so it is met while
                       // removing the cache and not while loading it, with a message of its own.
                       writeMetadata(rig, contentsWith("other", ""));
                     },
                     "Invalid dynamic slot cache contents", false, false}));

TEST(VoconAsrDynamicSlots, UnloadListAndReplaceAnswerAsTheyShould) {
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  LogCapture log;
  // The name is checked against the slots of the host context before anything is compiled, so a
  // refused name leaves no file and no metadata.
  EXPECT_FALSE(rig.asr->loadDynamicSlot("city", kContacts, true));
  EXPECT_TRUE(log.contains("city is not a valid dynamic slot name"));
  EXPECT_FALSE(exists(rig.storage + "/dynamic_slots_metadata.json"));

  ASSERT_TRUE(rig.asr->loadDynamicSlot("SYSTEM_IGNORE", {{"uhm", 0x49474E5200000000ull}}, false));
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  EXPECT_EQ(rig.asr->contentIdOfSlot("contact"), 102);
  EXPECT_FALSE(rig.asr->isDynamicSlotLoadedFromApi("SYSTEM_IGNORE"));
  // Loading again keeps the id and moves the record to the end.
  ASSERT_TRUE(rig.asr->loadDynamicSlot("SYSTEM_IGNORE", {{"erm", 1}}, false));
  ASSERT_EQ(rig.asr->dynamicSlotContents.size(), 2u);
  EXPECT_EQ(rig.asr->dynamicSlotContents[0].slotName, "contact");
  EXPECT_EQ(rig.asr->dynamicSlotContents[1].id, 101);
  // Keeping the id does not mean keeping the content: the helper's context 101 now holds the new
  // entry.
  EXPECT_EQ(fakevch::state().contexts[101].front().first, "erm");

  // Unloading: the freed id is given again.
  ASSERT_TRUE(rig.asr->clearDynamicSlotContent(101));
  EXPECT_FALSE(exists(rig.storage + "/101.dat"));
  EXPECT_EQ(rig.asr->newContentId(), 101);
  // The last slot goes, and the metadata file goes with it. After that the slot has no id: asking
  // for one throws, while clearing an unknown id only returns false and logs.
  ASSERT_TRUE(rig.asr->clearDynamicSlotContent(rig.asr->contentIdOfSlot("contact")));
  EXPECT_FALSE(exists(rig.storage + "/dynamic_slots_metadata.json"));
  EXPECT_THROW(rig.asr->contentIdOfSlot("contact"), DialogSystemException);
  EXPECT_FALSE(rig.asr->clearDynamicSlotContent(102));
  EXPECT_TRUE(log.contains("Error when clearing dynamic slot content with id: 102"));

  ASSERT_TRUE(rig.asr->changeActivationMode(ACTIVATION_OPM));
  LogCapture second;
  ASSERT_TRUE(rig.restart());
  EXPECT_TRUE(second.contains("No cached dynamic slots."));
  EXPECT_TRUE(rig.asr->dynamicSlotContents.empty());
}

TEST(VoconAsrDynamicSlots, FailedInsertionRemovesTheCacheFile) {
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  // Putting the content into the slot comes after it has been compiled and archived, so the cache
  // file exists by the time this fails and has to be taken back.
  fakevch::state().failures["vch_SetSlotContext"] = 40;
  LogCapture log;
  EXPECT_FALSE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  EXPECT_TRUE(log.contains("Error while setting content to dynamic slot!"));
  EXPECT_TRUE(
      log.contains("Successfully removed dynamic slot (contact) content with id (101) from cache"));
  EXPECT_FALSE(exists(rig.storage + "/101.dat"));
  EXPECT_FALSE(rig.asr->hasDynamicSlotContent("contact"));
  // Nothing of the failed content is left in the helper: the slot loads
  // under the same id once the helper takes it.
  EXPECT_TRUE(fakevch::state().contexts.empty());
  fakevch::state().failures.clear();
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  EXPECT_EQ(rig.asr->contentIdOfSlot("contact"), 101);
  EXPECT_EQ(fakevch::state().slotOfContext[101], "SLM#contact");
}

TEST(VoconAsrDynamicSlots, FailedArchiveOrTableEntryLeavesNoRecordAndNoFile) {
  // One call for each earlier stage of a load. Whichever fails, the outcome must be the same: no
  // file, no metadata and no record, so that a later start finds nothing half done.
  for (const char *call : {"vch_ContextArchive", "vch_AddContext", "vch_CreateListContext"}) {
    Rig rig(ACTIVATION_OPM);
    ASSERT_TRUE(rig.startUp());
    fakevch::state().failures[call] = 37;
    EXPECT_FALSE(rig.asr->loadDynamicSlot("contact", kContacts, true)) << call;
    EXPECT_FALSE(exists(rig.storage + "/101.dat")) << call;
    EXPECT_FALSE(exists(rig.storage + "/dynamic_slots_metadata.json")) << call;
    EXPECT_FALSE(rig.asr->hasDynamicSlotContent("contact")) << call;
  }
}

TEST(VoconAsrDynamicSlots, ParentNameHelpers) {
  Rig rig(ACTIVATION_OPM);
  LogCapture log;
  // Adding is harmless when repeated: a name that has its parent comes back unchanged, and this is
  // logged.
  EXPECT_EQ(rig.asr->addParentName("city"), "SLM#city");
  EXPECT_EQ(rig.asr->addParentName("SLM#city"), "SLM#city");
  EXPECT_TRUE(log.contains("Slot name already contains its parent name"));
  // The cut is made after "SLM#" wherever it stands, so whatever comes before it goes as well. A
  // name without it comes back unchanged.
  EXPECT_EQ(rig.asr->removeParentName("x_SLM#city"), "city");
  EXPECT_EQ(rig.asr->removeParentName("city"), "city");
  EXPECT_TRUE(log.contains("Slot name already does not contain its parent name"));
}

TEST(VoconAsrDynamicSlots, HashSkipsMissingFilesAndFollowsTheirContent) {
  Rig rig(ACTIVATION_OPM);
  // The hash needs neither configure nor start; it reads the files when it is called, so each
  // change below shows at once.
  const std::string first = rig.asr->speechApplicationHash();
  rig.dir.write("app/ctx/sem.dat", "semantics");
  const std::string second = rig.asr->speechApplicationHash();
  EXPECT_NE(first, second);
  EXPECT_EQ(second.size(), 64u);
  for (char c : second) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
  // The star stands outside the quotes, so the shell expands it while the folder name stays
  // protected.
  shell("rm -f '" + rig.app + "'/ctx/*.dat");
  // SHA-256 of no bytes at all.
  EXPECT_EQ(rig.asr->speechApplicationHash(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// ---- Linked-in models -------------------------------------------------------------

namespace linked {
// sizeof counts the closing NUL too. That does no harm, because the tests compare addresses and
// sizes and do not need the text itself.
const unsigned char kAcmod[] = "acoustic model";
const unsigned char kWuw[] = "wake-up";
const unsigned char kDictation[] = "dictation model";
const unsigned char kNlu[] = "semantic pipeline";
// C++ has no arrays of length zero, so the empty image is one byte with a stated size of 0. Its
// address is real, which lets a test tell it from a null pointer.
const unsigned char kPron[1] = {0};
const LinkedModels kModels{{kAcmod, sizeof kAcmod},     {kWuw, sizeof kWuw},
                           {kDictation, sizeof kDictation}, {kNlu, sizeof kNlu},
                           {kPron, 0},                  "enu:0123abcd"};
}  // namespace linked

// Whatever the recogniser configuration lists, the recogniser gets the
// three linked-in contexts and the linked-in acoustic model.
TEST(VoconAsrLinkedModels, RecogniserGetsExactlyTheThreeLinkedInContexts) {
  // The first list has a single context with another id, the second is the usual one, and the
  // third has one context too many. None of their ids, paths or counts may show in the result.
  const char *const kLists[] = {
      R"({"acmodFilepath":"PATH/a.dat","contexts":[{"id":7,"type":"rec","filepath":"PATH/x.dat"}]})",
      asrtest::kRecogniserConfig,
      R"({"acmodFilepath":"/elsewhere/acmod","contexts":[
          {"id":1,"type":"gateRec","filepath":"/a"},{"id":2,"type":"rec","filepath":"/b"},
          {"id":3,"type":"sem3","filepath":"/c"},{"id":9,"type":"rec","filepath":"/d"}]})"};
  for (const char *list : kLists) {
    SCOPED_TRACE(list);
    Rig rig(ACTIVATION_WUW, true, false, false, &linked::kModels);
    rig.dir.write("app/config/asr.dat", list);
    ASSERT_TRUE(rig.asr->configure(false));
    // Looked at between configure and start, because a start uses the parsed configuration up.
    const vch_Config &c = *rig.asr->parsedConfig;
    EXPECT_EQ(c.acmodLoadType, vch_eLoadMemory);
    EXPECT_EQ(c.acmodFilePath, nullptr);
    // The addresses are compared, not the bytes: the images must be handed over in place, and a
    // copy would fail here.
    EXPECT_EQ(c.acmodImage, linked::kAcmod);
    EXPECT_EQ(c.acmodImageSize, sizeof linked::kAcmod);
    ASSERT_EQ(c.contextCount, 3u);
    const struct {
      int32_t id, type;
      const void *image;
      uint64_t size;
    } expected[] = {{1, vch_eContextGateRec, linked::kWuw, sizeof linked::kWuw},
                    {2, vch_eContextRec, linked::kDictation, sizeof linked::kDictation},
                    {3, vch_eContextSem3, linked::kNlu, sizeof linked::kNlu}};
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(c.contexts[i].id, expected[i].id);
      EXPECT_EQ(c.contexts[i].type, expected[i].type);
      EXPECT_EQ(c.contexts[i].loadType, vch_eLoadMemory);
      EXPECT_EQ(c.contexts[i].filePath, nullptr);
      EXPECT_EQ(c.contexts[i].image, expected[i].image);
      EXPECT_EQ(c.contexts[i].imageSize, expected[i].size);
      EXPECT_EQ(c.contexts[i].load, 1);
    }
    // True for the first list as well, which names no third context: the linked-in models always
    // bring the semantic one.
    EXPECT_TRUE(rig.asr->sem3InUse);
    ASSERT_TRUE(rig.asr->start());
  }
}

TEST(VoconAsrLinkedModels, AnUnreadableRecogniserConfigurationStillFails) {
  Rig rig(ACTIVATION_WUW, true, false, false, &linked::kModels);
  // Valid JSON, but the contexts are not a list. The images replace what the configuration names
  // only once it has been parsed, so they cannot rescue a broken file.
  rig.dir.write("app/config/asr.dat", "{\"contexts\": 5}");
  LogCapture log;
  EXPECT_FALSE(rig.asr->configure(false));
  EXPECT_TRUE(logged(log, "Configuration parsing failed."));
}

// The recogniser owns its input FIFO, of the forwarding buffer's size.
TEST(VoconAsrLinkedModels, RecogniserOwnsAnInputFifoOfTheBufferSize) {
  Rig rig(ACTIVATION_OPM, true, false, false, &linked::kModels);
  // 200 * 8 = 1600 bytes, all of them free before the first frame. The audio then writes straight
  // into this FIFO.
  EXPECT_EQ(rig.asr->inputFifo.storage.size(), 200u * kFrame);
  EXPECT_EQ(fifo_GetFree(&rig.asr->inputFifo.fifo), 200u * kFrame);
  ASSERT_TRUE(rig.startUp());
  rig.audio.say({TURN, ON, LIGHT});
  EXPECT_TRUE(rig.runLoop());
  ASSERT_EQ(rig.nlu.received.size(), 1u);
  EXPECT_EQ(rig.nlu.received[0][0].normalizedOrthography, "turn on light");
}

// Dynamic-slot content is compiled with the empty pronunciation image, not
// with a file of the speech application.
TEST(VoconAsrLinkedModels, DynamicSlotsAreCompiledWithTheEmptyPronunciationImage) {
  Rig rig(ACTIVATION_OPM, true, false, false, &linked::kModels);
  ASSERT_TRUE(rig.startUp());
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  EXPECT_EQ(fakevch::state().pronLoadType, vch_eLoadMemory);
  // A real address with size 0, so the fake must have been given the image itself and not a null
  // pointer, and no file name.
  EXPECT_EQ(fakevch::state().pronImage, linked::kPron);
  EXPECT_EQ(fakevch::state().pronImageSize, 0u);
  EXPECT_EQ(fakevch::state().pronFile, "");
}

TEST(VoconAsrLinkedModels, GeneralBuildCompilesDynamicSlotsWithTheApplicationsFile) {
  Rig rig(ACTIVATION_OPM);
  ASSERT_TRUE(rig.startUp());
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  EXPECT_EQ(fakevch::state().pronLoadType, vch_eLoadFile);
  EXPECT_EQ(fakevch::state().pronFile, rig.app + "/ctx/clc.dat");
}

// The build's identity is part of the speech application hash: a cache
// written by another build (or for other images) on the same folder is
// removed at the start and the recogniser starts without it; the same
// build keeps its cache.
TEST(VoconAsrLinkedModels, CacheOfAnotherBuildIsRemovedAndTheStartGoesOn) {
  // The three sets share the same images and differ in their identity text alone, so any change of
  // the hash below comes from that text.
  LinkedModels enu = linked::kModels;
  enu.identity = "enu:1111";
  LinkedModels ged = linked::kModels;
  ged.identity = "ged:2222";
  LinkedModels newerEnu = enu;
  newerEnu.identity = "enu:3333";

  Rig rig(ACTIVATION_OPM, true, false, false, &enu);
  ASSERT_TRUE(rig.startUp());
  const std::string enuHash = rig.asr->speechApplicationHash();
  ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
  ASSERT_TRUE(exists(rig.storage + "/101.dat"));

  auto restartAs = [&](const LinkedModels &models) {
    // The old recogniser goes before the new one is built. In a single step the new one would be
    // built first, and the old one's destructor would then run after it, although both use the
    // same process-wide pointers.
    rig.asr.reset();
    rig.asr.reset(new VoconAsr(models, nullptr, 16000, 1, kFrame, kFrame, 200 * kFrame, false,
                               false, 1, &rig.side.listener));
    // The input FIFO went with the old recogniser, so the audio needs the new one's. The storage
    // folder stays the same, which is what hands the cache on.
    rig.audio.fifo = &rig.asr->inputFifo;
    rig.audio.asr = rig.asr.get();
    rig.side.attach(*rig.asr, rig.audio);
    return rig.startUp();
  };
  {
    LogCapture log;
    ASSERT_TRUE(restartAs(enu));
    EXPECT_TRUE(log.contains("Dynamic slots cache loaded"));
    EXPECT_TRUE(rig.asr->hasDynamicSlotContent("contact"));
  }
  for (const LinkedModels *other : {&ged, &newerEnu}) {
    SCOPED_TRACE(other->identity);
    // The slot is loaded again for each case, because the case before removed the cache and the
    // first build came back without it.
    ASSERT_TRUE(rig.asr->loadDynamicSlot("contact", kContacts, true));
    LogCapture log;
    ASSERT_TRUE(restartAs(*other));
    EXPECT_NE(rig.asr->speechApplicationHash(), enuHash);
    EXPECT_TRUE(log.contains("Speech application changed. Removing cache"));
    EXPECT_TRUE(log.contains("Dynamic slots cache removed"));
    EXPECT_FALSE(exists(rig.storage + "/101.dat"));
    EXPECT_FALSE(exists(rig.storage + "/dynamic_slots_metadata.json"));
    EXPECT_FALSE(rig.asr->hasDynamicSlotContent("contact"));
    EXPECT_EQ(rig.asr->getState(), Asr::Started);
    // Back to the first build for the next case.
    ASSERT_TRUE(restartAs(enu));
  }
}

TEST(VoconAsrLinkedModels, GeneralBuildHashesOnlyTheApplicationsFiles) {
  Rig general(ACTIVATION_OPM);
  const std::string generalHash = general.asr->speechApplicationHash();
  // Both hashes are taken over the same application folder, so the difference can come only from
  // the identity of the linked-in models. No loop runs here, so the audio's FIFO pointer is not
  // renewed.
  general.asr.reset();
  general.asr.reset(new VoconAsr(linked::kModels, nullptr, 16000, 1, kFrame, kFrame,
                                 200 * kFrame, false, false, 1, &general.side.listener));
  general.side.attach(*general.asr, general.audio);
  EXPECT_NE(general.asr->speechApplicationHash(), generalHash);
  EXPECT_EQ(general.asr->speechApplicationHash().size(), 64u);
}

}  // namespace
}  // namespace dm
}  // namespace tev
