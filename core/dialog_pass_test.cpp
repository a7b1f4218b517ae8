// Initialise-and-run passes built through a pass builder: the order of
// construction and teardown, the main loop and the request executors
// against recording components.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/dialog_system_async.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/pass_fakes.h"
#include "core/test_support.h"

namespace tev {
namespace dm {
namespace {

using namespace testing_support;

// Returns up to count journal entries starting at the first one equal to from. If from is absent
// the result is empty, and if the journal ends early it is shorter, so comparing it with the
// expected list fails cleanly in both cases.
std::vector<std::string> slice(const std::vector<std::string> &all, const std::string &from,
                               size_t count) {
  auto it = std::find(all.begin(), all.end(), from);
  std::vector<std::string> out;
  for (; it != all.end() && out.size() < count; ++it) out.push_back(*it);
  return out;
}

// Drives the shared dialog system through DialogSystemAsync while the builder supplies recording
// components. The builder's answers choose which step fails or which variant is built, and its
// journal keeps the order of the calls. Answers and the files of the application have to be set
// before start(), because a pass is built from them.
class DialogPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.setPassBuilder(&builder);
    ds.setListener(&events, false);
    LogCapture::install();
    writeApp("app/resources", "");
  }
  // A test may end with the run still going, and destroying a joinable std::thread terminates the
  // program, so the run is ended and joined first. The builder is taken out last: the dialog
  // system is a single instance that outlives this fixture and would otherwise keep a pointer to a
  // destroyed object.
  void TearDown() override {
    if (runner.joinable()) {
      async.exit();
      runner.join();
    }
    ds.deinitialise();
    ds.setPassBuilder(nullptr);
  }
  // The text in extra is spliced in behind the storage folder, inside the configuration object, so
  // it has to start with a comma, as in ', "useTts": true'. Calling this again for the same folder
  // replaces the configuration that SetUp wrote.
  void writeApp(const std::string &sub, const std::string &extra) {
    const std::string folder = dir.path() + "/" + sub;
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    dir.write(sub + "/config.json", "{\"configuration\": {\"storageFolder\": \"" + folder +
                                        "/storage\"" + extra + "}}");
    dir.write(sub + "/metadata.json", "{\"version\": \"3.0.0\"}");
  }
  std::string resources() const { return dir.path() + "/app/resources"; }
  // Runs the dialog system on a thread of its own until it is ready.
  void start() {
    // The wait at the end of start() also stops on an outcome, so one left from an earlier run
    // would end it too soon.
    status.outcomes.clear();
    config.load(resources());
    // Set after load() because the size is derived from the frame size held in the configuration:
    // 200 frames' worth of samples for one channel.
    config.audioBufferSize = 200 * config.frameSamplesPerChannel;
    // An exception leaving a thread function terminates the program, so the text is kept in
    // runError instead. Tests read it only after joining the thread, which makes the access free
    // of a race.
    runner = std::thread([this] {
      try {
        async.run(config, user, &status);
      } catch (const DialogSystemException &e) {
        runError = e.what();
      }
    });
    // The run state of the last run stays until the new one has begun.
    ASSERT_TRUE(eventually([&] { return (ds.inRun() && ds.isRunning()) || !status.get().empty(); }));
  }
  // exit() merely posts a request. The join is what makes sure that the teardown is over and its
  // journal entries are complete.
  void stop() {
    async.exit();
    runner.join();
  }
  // Executes one request and returns its outcome.
  Outcome request(const std::function<void(StatusListener *)> &post) {
    // The outcome arrives on another thread, so the listener is polled. The check is an EXPECT
    // because an ASSERT cannot be used in a function that returns a value; after a timeout the
    // caller gets a failed outcome with the reason "no outcome".
    RecordingStatusListener l;
    post(&l);
    EXPECT_TRUE(eventually([&] { return !l.get().empty(); }));
    return l.get().empty() ? Outcome{false, "no outcome"} : l.get()[0];
  }
  SystemStatus systemStatus() {
    struct L : SystemStatusListener {
      // The status is written before done is set. The reader waits for done and so sees the whole
      // status, although only the flag is atomic.
      void onCompleted(bool, const std::string &, SystemStatus s) override {
        status = s;
        done = true;
      }
      SystemStatus status;
      std::atomic<bool> done{false};
    } l;
    async.getSystemStatus(&l);
    EXPECT_TRUE(eventually([&] { return l.done.load(); }));
    return l.status;
  }

  DialogSystem &ds = DialogSystem::instance();
  JournalBuilder builder;
  TempDir dir;
  RecordingDialogListener events;
  RecordingStatusListener status;
  LogCapture log;
  AppConfig config;
  UserConfig user;
  // Destroyed before the configuration, listeners and builder declared above it. Its destructor
  // deinitialises the shared dialog system once more, after TearDown has already done so.
  DialogSystemAsync async;
  std::thread runner;
  std::string runError;
};

TEST_F(DialogPassTest, ComponentsAreBuiltInOrderAndDestroyedInReverse) {
  writeApp("app/resources", ", \"useTts\": true");
  // American English maps to English_USA, the language of the fake speech application, so the
  // voice is accepted and the text-to-speech component is built.
  dir.write("app/resources/config_tts.json", "{\"ve\": {\"language\": \"American English\"}}");
  start();
  ASSERT_TRUE(ds.isRunning());
  stop();
  EXPECT_EQ(runError, "");
  const std::vector<std::string> built = {
      "+dialogue", "values", "loadDialog", "+player", "+tts", "+classifier", "+nlu",
      "+blogic(active)", "+nlg", "+fifo", "+audio", "audio.initialise", "+asr", "attachTts",
      "attachPlayer", "attach", "nlg.init", "configure", "nlu.initialise", "start"};
  // Taken once the run has ended, so this one copy holds the building as well as the teardown.
  const auto journal = builder.journal.get();
  EXPECT_EQ(slice(journal, "+dialogue", built.size()), built);
  // The streams close before the sources they read go; the text-to-speech
  // goes before the dialogue manager whose exit flag it sets.
  const std::vector<std::string> teardown = {
      "release(false)", "audio.deinitialise", "detachPlayer", "-classifier", "-tts", "-asr", "-audio", "-fifo",
      "-nlg", "-blogic", "-nlu", "-dialogue"};
  EXPECT_EQ(slice(journal, "release(false)", teardown.size()), teardown);
  // The player survives the pass.
  EXPECT_FALSE(builder.journal.has("-player"));
  ASSERT_EQ(status.get().size(), 1u);
  EXPECT_TRUE(status.get()[0].success);
  EXPECT_TRUE(log.contains("The Dialog Manager is Ready."));
  // The player is kept between passes and goes only when the whole system is deinitialised.
  ds.deinitialise();
  EXPECT_TRUE(builder.journal.has("-player"));
}

TEST_F(DialogPassTest, ReadyReportsTheSpeechApplication) {
  // Two slots are given but one is reported: SYSTEM_IGNORE is left out of the dynamic slots, as it
  // is served by the ignore values requests.
  builder.answers.slotNames = {"names", "SYSTEM_IGNORE"};
  start();
  ASSERT_EQ(events.readyCount(), 1u);
  const SystemStatus s = events.ready[0];
  EXPECT_EQ(s.dialogManagerVersion, "5.0.3");
  EXPECT_EQ(s.speechApplication.language, "English_USA");
  EXPECT_EQ(s.speechApplication.wakeUpPhrase, "hello box");
  ASSERT_EQ(s.speechApplication.dynamicSlots.size(), 1u);
  EXPECT_EQ(s.speechApplication.dynamicSlots[0].name, "names");
  EXPECT_TRUE(builder.dialogue->attachedAll);
}

TEST_F(DialogPassTest, InitialisationFailureTearsDownWhatWasBuilt) {
  struct Case {
    std::function<void(FakeAnswers &)> arrange;
    std::string text;
    std::string lastBuilt;
  };
  // The rows follow the order of initialisation. Each one makes a single step fail and names the
  // journal entry of that step.
  const Case cases[] = {
      {[](FakeAnswers &a) { a.loadDialog = false; }, "Error loading dialog.", "loadDialog"},
      {[](FakeAnswers &a) { a.audioInitialise = false; }, "Audio initialisation error.",
       "audio.initialise"},
      {[](FakeAnswers &a) { a.nlgInit = false; }, "Error initialising NLG component.", "nlg.init"},
      {[](FakeAnswers &a) { a.asrConfigure = false; }, "Error initialising ASR component.",
       "configure"},
      {[](FakeAnswers &a) { a.nluInitialise = false; }, "Error initialising NLU component.",
       "nlu.initialise"},
      {[](FakeAnswers &a) { a.asrStart = false; }, "Error starting ASR component.", "start"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh answers and an empty journal keep the failure of one row out of the next.
    builder.answers = FakeAnswers();
    builder.journal.clear();
    c.arrange(builder.answers);
    RecordingStatusListener heard;
    AppConfig cfg(resources());
    // Run on the test's own thread: a failed initialisation leaves run() with an exception, so the
    // call does not block.
    EXPECT_THROW(async.run(cfg, user, &heard), DialogSystemException);
    ASSERT_EQ(heard.get().size(), 1u);
    EXPECT_FALSE(heard.get()[0].success);
    EXPECT_EQ(heard.get()[0].reason, c.text);
    const auto j = builder.journal.get();
    // Nothing is built after the failing step.
    const int failed = builder.journal.index(c.lastBuilt);
    ASSERT_GE(failed, 0);
    // Constructions are the entries that start with a plus sign, so none may follow the failing
    // step; calls and destructions may.
    for (size_t i = failed + 1; i < j.size(); ++i) EXPECT_NE(j[i][0], '+') << j[i];
    EXPECT_TRUE(builder.journal.has("-dialogue"));
    // The dialogue manager is built first and therefore has to be the last to go, however far the
    // initialisation got.
    EXPECT_EQ(builder.journal.index("-dialogue"), static_cast<int>(j.size()) - 1);
    // The first row fails before the audio exists. In the second the audio fails before a
    // recogniser is built, so the index of "-asr" is negative and the audio's own destruction is
    // the later mark. In the other rows the streams have to be closed before the recogniser goes.
    if (builder.journal.has("+audio")) {
      EXPECT_LT(builder.journal.index("audio.deinitialise"), builder.journal.index("-asr") < 0
                                                                 ? builder.journal.index("-audio")
                                                                 : builder.journal.index("-asr"));
    }
  }
  EXPECT_GE(events.getErrors().size(), 6u);
}

TEST_F(DialogPassTest, ExitSignalShutsTheRecogniserDown) {
  start();
  builder.audio->setExitFlag();
  // No exit request is posted, so the join returns only if the flag by itself ends the main loop.
  runner.join();
  EXPECT_EQ(runError, "");
  EXPECT_TRUE(builder.journal.has("shutdown"));
  // The two ways out differ: an exit request releases the recogniser, as the teardown list above
  // shows, while the signal shuts it down.
  EXPECT_FALSE(builder.journal.has("release(false)"));
}

TEST_F(DialogPassTest, ExitSignalInPowerSavingReleasesTheRecogniser) {
  start();
  ASSERT_TRUE(request([&](StatusListener *l) { async.setPowerSaving(true, l); }).success);
  builder.audio->setExitFlag();
  runner.join();
  EXPECT_EQ(runError, "");
  // In power saving the recogniser's loop has already been stopped, and the signal then leads to a
  // release instead of a shutdown.
  EXPECT_TRUE(builder.journal.has("release(false)"));
  EXPECT_FALSE(builder.journal.has("shutdown"));
}

TEST_F(DialogPassTest, ListeningOpensAfterPlaybackEndedAndCloses) {
  start();
  EXPECT_TRUE(request([&](StatusListener *l) { async.setListening(true, l); }).success);
  // Playback has to be over before the microphone opens, so the stop that waits comes first.
  EXPECT_LT(builder.journal.index("stopPlayback(wait)"), builder.journal.index("startListening"));
  EXPECT_TRUE(request([&](StatusListener *l) { async.setListening(false, l); }).success);
  EXPECT_TRUE(builder.journal.has("stopListening"));
}

TEST_F(DialogPassTest, FailedListeningChangeIsCritical) {
  builder.answers.startListening = false;
  start();
  const Outcome o = request([&](StatusListener *l) { async.setListening(true, l); });
  EXPECT_FALSE(o.success);
  EXPECT_EQ(o.reason, "Error opening microphone");
  // The request is answered first and then the run ends on its own; nothing here asks it to exit.
  runner.join();
  // Comparing the whole list also shows that the error is reported once.
  EXPECT_EQ(events.getErrors(), std::vector<std::string>{"Error opening microphone"});
  EXPECT_TRUE(log.contains("Critical error occurred while processing request. Exiting."));
}

TEST_F(DialogPassTest, PowerSavingStopsAndRestartsTheStreams) {
  start();
  EXPECT_EQ(request([&](StatusListener *l) { async.setPowerSaving(false, l); }).reason,
            "Not in power saving mode");
  ASSERT_TRUE(request([&](StatusListener *l) { async.setPowerSaving(true, l); }).success);
  // The order matters: the dialogue is closed and the prompt still playing is waited for before
  // the streams stop, and the audio left over is flushed after that.
  const std::vector<std::string> entering = {"closeDialogue(force)", "inputClosed",
                                             "audio.waitWhilePlaying", "audio.stop", "flushAudio"};
  EXPECT_EQ(slice(builder.journal.get(), "closeDialogue(force)", entering.size()), entering);
  EXPECT_TRUE(builder.asr->stopLoop.load());
  EXPECT_EQ(systemStatus().powerSaving, 1);

  // Refused while saving power; stop playback and the status still work.
  EXPECT_EQ(request([&](StatusListener *l) { async.setPowerSaving(true, l); }).reason,
            "Already in power saving mode");
  EXPECT_EQ(request([&](StatusListener *l) { async.setListening(true, l); }).reason,
            "Dialog manager is not running");
  EXPECT_EQ(request([&](StatusListener *l) { async.say("x", l); }).reason,
            "Dialog manager is not running");
  EXPECT_EQ(request([&](StatusListener *l) { async.play({"a"}, l); }).reason,
            "Dialog manager is not running");
  EXPECT_TRUE(request([&](StatusListener *l) { async.stopPlayback(l); }).success);

  ASSERT_TRUE(request([&](StatusListener *l) { async.setPowerSaving(false, l); }).success);
  EXPECT_TRUE(builder.journal.has("audio.start"));
  // Leaving the mode has to clear the flag that entering it set, or the recognition loop would
  // stay stopped.
  EXPECT_FALSE(builder.asr->stopLoop.load());
  EXPECT_EQ(systemStatus().powerSaving, 0);
}

TEST_F(DialogPassTest, FailedStreamStopIsCritical) {
  builder.answers.audioStop = false;
  start();
  EXPECT_EQ(request([&](StatusListener *l) { async.setPowerSaving(true, l); }).reason,
            "Error stopping the audio streams");
  runner.join();
  EXPECT_EQ(events.getErrors(), std::vector<std::string>{"Error stopping the audio streams"});
}

TEST_F(DialogPassTest, StartInPowerSavingModeRunsNoRecognition) {
  writeApp("app/resources", ", \"startToPowerSavingMode\": true");
  start();
  // Polled so that the loop count below is taken once the mode is in force.
  ASSERT_TRUE(eventually([&] { return systemStatus().powerSaving == 1; }));
  const int loops = builder.asr->loops.load();
  // The count must stay the same over 300 ms in the mode and rise again after leaving it, which
  // rules out a recogniser that is merely slow to start.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(builder.asr->loops.load(), loops);
  EXPECT_TRUE(builder.journal.has("audio.stop"));
  ASSERT_TRUE(request([&](StatusListener *l) { async.setPowerSaving(false, l); }).success);
  EXPECT_TRUE(eventually([&] { return builder.asr->loops.load() > loops; }));
}

TEST_F(DialogPassTest, ActivationModeChangeRestartsTheRecogniser) {
  start();
  async.setActivationMode(1);
  // The request carries no listener, so its effect is awaited instead: the recogniser is
  // configured once at the start and a second time for the new mode.
  ASSERT_TRUE(eventually([&] { return builder.asr->configures == 2; }));
  EXPECT_TRUE(eventually([&] { return systemStatus().speechApplication.activationMode == 1; }));
  EXPECT_EQ(builder.dialogue->config().activationMode, 1);
  EXPECT_TRUE(ds.isRunning());
}

TEST_F(DialogPassTest, RecogniserThatCannotRestartEndsTheDialogSystem) {
  // The first configuration succeeds and just the repeated one fails, so the pass starts normally
  // and breaks at the mode change.
  builder.answers.asrConfigureAgain = false;
  start();
  async.setActivationMode(2);
  runner.join();
  // The pass ended by an exit: the run returns normally.
  EXPECT_EQ(runError, "");
  EXPECT_EQ(events.getErrors(), std::vector<std::string>{"Error initialising ASR component."});
  EXPECT_TRUE(log.contains("Critical error occurred while processing request. Exiting."));
}

TEST_F(DialogPassTest, SayWithoutTtsPlaysTheStatusPromptWhenConfigured) {
  writeApp("app/resources", ", \"promptsInsteadOfErrors\": true");
  start();
  // Nothing can be spoken, but the request counts as a success because the prompt takes the place
  // of the error.
  EXPECT_TRUE(request([&](StatusListener *l) { async.say("hi", l); }).success);
  EXPECT_TRUE(builder.journal.has("statusPrompt 0"));
}

TEST_F(DialogPassTest, WrongVoicePlaysItsStatusPromptAtStartAndOnSay) {
  writeApp("app/resources", ", \"useTts\": true, \"promptsInsteadOfErrors\": true");
  // British English maps to English_Great_Britain, which differs from the application's
  // English_USA. With prompts instead of errors this does not stop the start; the pass runs
  // without a text-to-speech component.
  dir.write("app/resources/config_tts.json", "{\"ve\": {\"language\": \"British English\"}}");
  start();
  EXPECT_TRUE(ds.isRunning());
  EXPECT_TRUE(builder.journal.has("ttsFailed"));
  EXPECT_FALSE(builder.journal.has("+tts"));
  EXPECT_FALSE(builder.journal.has("attachTts"));
  EXPECT_LT(builder.journal.index("start"), builder.journal.index("statusPrompt 2"));
  EXPECT_TRUE(log.contains(
      "TTS voice language (British English) does not match the speech application language "
      "(English_USA)"));
  // The same prompt was played at the start, so the journal is emptied to make sure the one found
  // next comes from say().
  builder.journal.clear();
  EXPECT_TRUE(request([&](StatusListener *l) { async.say("hi", l); }).success);
  EXPECT_TRUE(builder.journal.has("statusPrompt 2"));
}

TEST_F(DialogPassTest, ProgramWithoutTtsEngineRefusesAConfigurationThatWantsOne) {
  writeApp("app/resources", ", \"useTts\": true");
  dir.write("app/resources/config_tts.json", "{\"ve\": {}}");
  builder.answers.buildTts = false;
  start();
  runner.join();
  // The exception from run() carries a general text, while the status listener gets the actual
  // reason.
  EXPECT_EQ(runError, "Error occurred while running the application");
  ASSERT_EQ(status.get().size(), 1u);
  EXPECT_EQ(status.get()[0].reason,
            "Dialog manager built without a TTS engine, but configured to use one");
}

// A program without a text-to-speech engine: a configuration that wants
// text-to-speech with the output on fails after "Initialise TTS..." without
// reading the text-to-speech configuration (here a file that does not
// parse, which the general build would report instead).
TEST_F(DialogPassTest, ProgramWithoutTtsEngineFailsBeforeReadingTheTtsConfiguration) {
  // A file that does not parse, and none at all: the general build reports
  // either, this one neither.
  for (const char *ttsFile : {"{ not json", ""}) {
    SCOPED_TRACE(ttsFile);
    writeApp("app/resources", ", \"useTts\": true, \"promptsInsteadOfErrors\": true");
    // The earlier row wrote this file, so it is removed here; the empty row then writes none and
    // stands for a missing file.
    std::remove((resources() + "/config_tts.json").c_str());
    if (*ttsFile != '\0') dir.write("app/resources/config_tts.json", ttsFile);
    builder.answers.noTtsEngine = true;
    builder.journal.clear();
    start();
    runner.join();
    ASSERT_EQ(status.get().size(), 1u);
    EXPECT_EQ(status.get()[0].reason,
              "Dialog manager built without a TTS engine, but configured to use one");
    EXPECT_TRUE(log.contains("Initialise TTS..."));
    EXPECT_FALSE(log.contains("Error parsing the Vocalizer TTS configuration file"));
    EXPECT_FALSE(log.contains("Invalid Vocalizer TTS configuration file"));
    EXPECT_TRUE(log.contains("Critical Error. Closing the Dialog Manager."));
    EXPECT_FALSE(builder.journal.has("+tts"));
    EXPECT_FALSE(builder.journal.has("+asr"));
    EXPECT_FALSE(builder.journal.has("statusPrompt 1"));
  }
}

// Without the prompts on the output the text-to-speech step is skipped with
// the player, so wanting text-to-speech does not stop the start.
TEST_F(DialogPassTest, ProgramWithoutTtsEngineStartsWhenTheOutputCarriesNoPrompts) {
  // Either setting keeps prompts off the output: the output is not used at all, or it carries the
  // microphone signal.
  for (const char *extra : {", \"useTts\": true, \"usingOutput\": false",
                            ", \"useTts\": true, \"forwardingMicrophone\": true"}) {
    SCOPED_TRACE(extra);
    writeApp("app/resources", extra);
    builder.answers.noTtsEngine = true;
    builder.journal.clear();
    start();
    EXPECT_TRUE(ds.isRunning());
    EXPECT_FALSE(log.contains("Initialise TTS..."));
    stop();
    EXPECT_EQ(runError, "");
  }
}

TEST_F(DialogPassTest, SayWithoutTtsEngineIsAnsweredByTheStatusPromptOrRefused) {
  struct Case {
    const char *extra;
    bool success;
  } cases[] = {{", \"promptsInsteadOfErrors\": true", true},
               {", \"promptsInsteadOfErrors\": false", false},
               // useTts on passes the start only without prompts on the output.
               {", \"promptsInsteadOfErrors\": true, \"useTts\": true, \"usingOutput\": false",
                false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extra);
    writeApp("app/resources", c.extra);
    builder.answers.noTtsEngine = true;
    builder.journal.clear();
    start();
    ASSERT_TRUE(ds.isRunning());
    const Outcome said = request([&](StatusListener *l) { async.say("buy milk", l); });
    EXPECT_EQ(said.success, c.success);
    if (!c.success) {
      EXPECT_EQ(said.reason, "Dialog manager is not configured to use TTS");
    }
    // The prompt is in the journal exactly when the request succeeds, while the text about the
    // missing configuration is logged in all three cases.
    EXPECT_EQ(builder.journal.has("statusPrompt 0"), c.success);
    EXPECT_TRUE(log.contains("Dialog manager is not configured to use TTS"));
    stop();
  }
}

// A recogniser that owns the input FIFO is built before the audio
// input/output and goes after it, so the audio callback never writes into
// a FIFO that is gone.
TEST_F(DialogPassTest, RecogniserOwningTheInputIsBuiltBeforeTheAudioAndOutlivesIt) {
  builder.answers.recogniserOwnsInput = true;
  start();
  ASSERT_TRUE(ds.isRunning());
  stop();
  EXPECT_EQ(runError, "");
  // The recogniser moves ahead of the audio and its FIFO is fetched in between, so the separate
  // FIFO of the usual order is not built.
  const std::vector<std::string> built = {"+nlg", "+asr", "asr.inputFifo", "inputFifoOf",
                                          "+audio", "audio.initialise", "attachPlayer", "attach"};
  const auto journal = builder.journal.get();
  EXPECT_EQ(slice(journal, "+nlg", built.size()), built);
  EXPECT_FALSE(builder.journal.has("+fifo"));
  const std::vector<std::string> teardown = {"release(false)", "audio.deinitialise",
                                             "detachPlayer", "-classifier", "-audio", "-asr",
                                             "-nlg"};
  EXPECT_EQ(slice(journal, "release(false)", teardown.size()), teardown);
}

TEST_F(DialogPassTest, OutputWithoutPromptsForgetsTheHandedInPlayer) {
  writeApp("app/resources", ", \"usingOutput\": false");
  FakePlayer player;
  // Handed in before the start. The pass drops it because the output is off, and play() is refused
  // later for the same reason.
  async.setPlayer(&player);
  start();
  EXPECT_TRUE(log.contains("Disabling set player because the audio output is not active"));
  EXPECT_FALSE(builder.journal.has("+player"));
  EXPECT_FALSE(builder.journal.has("attachPlayer"));
  EXPECT_TRUE(builder.journal.has("+blogic"));
  EXPECT_EQ(request([&](StatusListener *l) { async.play({"a"}, l); }).reason,
            "Dialog manager is not configured to use audio playback");
}

TEST_F(DialogPassTest, PlayHandsTheNamesToThePromptOutput) {
  start();
  EXPECT_TRUE(request([&](StatusListener *l) { async.play({"a", "b"}, l); }).success);
  EXPECT_TRUE(builder.journal.has("playAudioFiles a b"));
}

TEST_F(DialogPassTest, IgnoreValuesFileTakesPrecedenceOverRequests) {
  builder.answers.slotNames = {"SYSTEM_IGNORE"};
  writeApp("app/resources",
           ", \"ignoreValuesFile\": \"/ignore.txt\"");
  start();
  // The first run serves to learn the full path that the configuration gives the file. The
  // temporary folder and the slash after it are then cut off, as dir.write() takes a relative
  // name.
  const std::string file = ds.passConfig().ignoreValuesFile;
  stop();
  // Three lines, of which the middle one holds only a carriage return. It is skipped and the line
  // ends are stripped, which leaves the two values um and uh.
  dir.write(file.substr(dir.path().size() + 1), "um\r\n\r\nuh\n");
  builder.journal.clear();
  start();
  ASSERT_TRUE(ds.isRunning());
  EXPECT_TRUE(log.contains("Ignore values loaded from file"));
  ASSERT_EQ(builder.asr->loaded.size(), 1u);
  EXPECT_EQ(builder.asr->loaded[0].second.size(), 2u);
  EXPECT_EQ(builder.asr->loaded[0].second[1].orthography, "uh");
  EXPECT_EQ(request([&](StatusListener *l) { async.loadIgnoreValues({"er"}, l); }).reason,
            "Ignore values loading rejected because loading from file is active");
  EXPECT_TRUE(systemStatus().speechApplication.ignoreValuesLoaded);
  // Unloading is allowed even though the values came from the file. The second call is refused
  // because nothing is loaded any more.
  EXPECT_TRUE(request([&](StatusListener *l) { async.unloadIgnoreValues(l); }).success);
  EXPECT_EQ(request([&](StatusListener *l) { async.unloadIgnoreValues(l); }).reason,
            "Dynamic slot (SYSTEM_IGNORE) not loaded to unload");
}

TEST_F(DialogPassTest, IgnoreValuesFileOfEmptyLinesEndsThePass) {
  builder.answers.slotNames = {"SYSTEM_IGNORE"};
  start();
  const std::string file = ds.passConfig().ignoreValuesFile;
  stop();
  // Each line is empty once its line end is gone, so no value remains. A file that is present but
  // holds no value ends the pass instead of being ignored.
  dir.write(file.substr(dir.path().size() + 1), "\r\n\n\r\n");
  start();
  runner.join();
  EXPECT_EQ(status.get().back().reason, "Ignore values file empty");
}

TEST_F(DialogPassTest, SetResourcesRunsTheNextPassWithTheNewFolder) {
  writeApp("app/other", ", \"activationMode\": \"ptt\"");
  start();
  // The name is taken relative to the parent of the current folder, so app/resources becomes
  // app/other.
  async.setResources("other");
  ASSERT_TRUE(eventually([&] { return events.readyCount() == 2 && ds.isRunning(); }));
  EXPECT_EQ(ds.passConfig().resourcesFolder, dir.path() + "/app/other");
  EXPECT_EQ(systemStatus().speechApplication.activationMode, 1);
  // One player for both passes; a classifier, dialogue manager and
  // recogniser per pass.
  const auto j = builder.journal.get();
  EXPECT_EQ(std::count(j.begin(), j.end(), "+player"), 1);
  EXPECT_EQ(std::count(j.begin(), j.end(), "+classifier"), 2);
  // Only the dialogue manager of the first pass is gone, as the second pass is still running. The
  // status listener is likewise answered for the first start alone, while the ready event comes
  // once per pass.
  EXPECT_EQ(std::count(j.begin(), j.end(), "-dialogue"), 1);
  EXPECT_EQ(status.get().size(), 1u);
}

TEST_F(DialogPassTest, RefusedConfigurationOfTheNextPassEndsTheRun) {
  writeApp("app/other", "");
  // Replaces the valid configuration just written; writeApp() was needed for the folder and the
  // metadata.
  dir.write("app/other/config.json", "{\"configuration\": {\"activationMode\": \"bad\"}}");
  start();
  async.setResources("other");
  runner.join();
  EXPECT_EQ(runError, "Invalid configuration value for 'activationMode'");
  // The refusal leaves run() as an exception and does not go to the error listener. The one
  // outcome is that of the first pass.
  EXPECT_TRUE(events.getErrors().empty());
  EXPECT_EQ(status.get().size(), 1u);
}

}  // namespace
}  // namespace dm
}  // namespace tev
