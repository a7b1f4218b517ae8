// The dialog system running passes on a thread of its own, driven through
// the facades.
#include "core/dialogsys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <typeinfo>

#include "core/dialog_system_async.h"
#include "core/exceptions.h"
#include "core/pass_fakes.h"
#include "core/test_fakes.h"
#include "core/test_support.h"

namespace tev {
namespace dm {
namespace {

using namespace testing_support;

// A resources folder with a compatible speech application and its storage
// inside the temporary folder.
void writeResources(const TempDir &dir, const std::string &sub, const std::string &extra = "") {
  // The ASSERT below needs a void function and leaves just this helper when it fails; the calling
  // test goes on.
  const std::string folder = dir.path() + "/" + sub;
  std::string cmd = "mkdir -p '" + folder + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The extra text lands inside the configuration object right after storageFolder, so it has to
  // begin with a comma, as in ', "startToPowerSavingMode": true'.
  dir.write(sub + "/config.json", "{\"configuration\": {\"storageFolder\": \"" + folder +
                                      "/storage\"" + extra + "}}");
  // Version 3.1.0 passes the compatibility check of a pass; a test that wants a refusal overwrites
  // this file.
  dir.write(sub + "/metadata.json", "{\"version\": \"3.1.0\"}");
}

// Fixture around the process-wide DialogSystem. The instance outlives each test while the builder,
// listener and engine are members that die with the fixture, so TearDown has to detach them.
class DialogSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeResources(dir, "app/resources");
    ds.setPassBuilder(&builder);
    ds.setListener(&events, false);
    LogCapture::install();
  }
  void TearDown() override {
    // deinitialise joins the run thread first; taking the builder away before that would pull it
    // from under a pass that is still using it.
    ds.deinitialise();
    ds.setPassBuilder(nullptr);
  }
  std::string resources() const { return dir.path() + "/app/resources"; }

  DialogSystem &ds = DialogSystem::instance();
  JournalBuilder builder;
  TempDir dir;
  FakeTts tts;
  RecordingDialogListener events;
  LogCapture log;
};

TEST_F(DialogSystemTest, SyncCallsReturnAfterExecutionOnTheDialogSystemThread) {
  AppConfig config(resources());
  UserConfig user;
  DialogSystemSync sync;
  sync.setTts(&tts);
  sync.start(config, user);
  EXPECT_TRUE(sync.isRunning());
  // The status listener hears "ready" just before onReady is raised.
  EXPECT_TRUE(eventually([&] { return log.contains("The Dialog Manager is Ready."); }));
  // runOnce calls onReady before it logs the ready line, so once that line is seen the count no
  // longer changes.
  EXPECT_EQ(events.readyCount(), 1u);

  sync.say("hello");
  ASSERT_EQ(tts.spoken(), std::vector<std::string>{"hello"});
  // The engine was called on another thread than this one, which shows that say was queued and
  // executed by the run.
  EXPECT_NE(tts.threads[0], std::this_thread::get_id());

  const SystemStatus status = sync.getSystemStatus();
  EXPECT_EQ(status.dialogManagerVersion, "5.0.3");
  EXPECT_EQ(status.powerSaving, 0);
  EXPECT_EQ(status.speechApplication.activationMode, 0);
}

TEST_F(DialogSystemTest, SyncRefusalThrowsTheBaseTypeWithTheReason) {
  AppConfig config(resources());
  UserConfig user;
  DialogSystemSync sync;  // no text-to-speech
  sync.start(config, user);
  try {
    sync.say("hello");
    FAIL() << "no exception";
  } catch (const DialogSystemException &e) {
    // typeid on a reference gives the dynamic type: the executor throws a derived rejection, but
    // the waiting caller gets exactly the base class with the same text.
    EXPECT_EQ(typeid(e), typeid(DialogSystemException));
    EXPECT_STREQ(e.what(), "Dialog manager is not configured to use TTS");
  }
  EXPECT_TRUE(log.contains("Dialog manager is not configured to use TTS"));
  // The dialog system goes on.
  EXPECT_TRUE(sync.isRunning());
  sync.stopPlayback();
}

TEST_F(DialogSystemTest, SyncSetActivationModeReturnsAtOnceAndTheRefusalIsLogged) {
  AppConfig config(resources());
  UserConfig user;
  DialogSystemSync sync;
  sync.start(config, user);
  // 9 matches none of the four modes and is refused in the executor. The call has no listener to
  // tell, so the refusal shows up in the log alone.
  sync.setActivationMode(9);
  sync.stopPlayback();  // executed after the activation mode request
  EXPECT_TRUE(log.contains("Call without response failed: Unexpected activation mode requested"));
}

TEST_F(DialogSystemTest, ConcurrentSyncCallsEachReturnAfterTheirOwnRequest) {
  AppConfig config(resources());
  UserConfig user;
  DialogSystemSync sync;
  sync.setTts(&tts);
  sync.start(config, user);
  std::vector<std::thread> callers;
  // Three callers with two texts each make the six spoken entries checked below, from "0:0" to
  // "2:1".
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&sync, this, t] {
      for (int i = 0; i < 2; ++i) {
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        sync.say(text);
        const auto spoken = tts.spoken();
        // Other callers may have added entries in between, so the check looks for this caller's
        // own text and not for a position.
        EXPECT_NE(std::find(spoken.begin(), spoken.end(), text), spoken.end());
      }
    });
  }
  for (auto &c : callers) c.join();
  EXPECT_EQ(tts.spoken().size(), 6u);
  // However many threads call, the engine sees a single one: the thread of the run.
  for (const auto &id : tts.threads) EXPECT_EQ(id, tts.threads[0]);
}

TEST_F(DialogSystemTest, DynamicSlotNamesInTheRecognisersOrder) {
  // The ignore slot sits between ordinary ones to show that it is filtered out without disturbing
  // the order of the rest.
  builder.answers.slotNames = {"b", "SYSTEM_IGNORE", "a", "c"};
  AppConfig config(resources());
  UserConfig user;
  DialogSystemSync sync;
  sync.start(config, user);
  EXPECT_EQ(sync.getDynamicSlotNames(), (std::vector<std::string>{"b", "a", "c"}));
  sync.loadDynamicSlot("a", {DynamicSlotEntry("x", 1)});
  const SystemStatus status = sync.getSystemStatus();
  ASSERT_EQ(status.speechApplication.dynamicSlots.size(), 3u);
  // After filtering the order is b, a, c, so the loaded slot "a" is at index 1 and "b" at index 0.
  EXPECT_TRUE(status.speechApplication.dynamicSlots[1].loaded);
  EXPECT_FALSE(status.speechApplication.dynamicSlots[0].loaded);
  EXPECT_FALSE(status.speechApplication.ignoreValuesLoaded);
}

TEST_F(DialogSystemTest, FirstPassFailureReportsOnceAndRunThrows) {
  // Replaces the metadata from SetUp with a version that the compatibility check refuses, so the
  // pass fails before any component is built.
  dir.write("app/resources/metadata.json", "{\"version\": \"4.0.0\"}");
  AppConfig config(resources());
  UserConfig user;
  RecordingStatusListener status;
  DialogSystemAsync async;
  try {
    async.run(config, user, &status);
    FAIL() << "no exception";
  } catch (const DialogSystemException &e) {
    // run throws its own general text; the actual reason reaches the status listener, onError and
    // the log.
    EXPECT_STREQ(e.what(), "Error occurred while running the application");
  }
  const std::string text = "Non-matching versions between the speech application and the Dialog Manager";
  ASSERT_EQ(status.get().size(), 1u);
  EXPECT_FALSE(status.get()[0].success);
  EXPECT_EQ(status.get()[0].reason, text);
  EXPECT_EQ(events.getErrors(), std::vector<std::string>{text});
  EXPECT_TRUE(log.contains(text));
  EXPECT_TRUE(log.contains("Critical Error. Closing the Dialog Manager."));
  // The failure comes before runOnce stores Running, so the state is still the one set at the
  // start of the run.
  EXPECT_EQ(ds.getRunState(), DialogSystem::Initialising);
}

TEST_F(DialogSystemTest, FailureAfterReadyDoesNotCompleteTheListenerAgain) {
  // Entering power saving at start stops the streams, which refuse: the
  // pass fails after it reported ready.
  builder.answers.audioStop = false;
  // Writes the same folder again, this time with the option that makes mainLoop enter power saving
  // on its first turn.
  writeResources(dir, "app/resources", ", \"startToPowerSavingMode\": true");
  AppConfig config(resources());
  UserConfig user;
  RecordingStatusListener status;
  DialogSystemAsync async;
  EXPECT_THROW(async.run(config, user, &status), DialogSystemException);
  // One success and nothing after it: the later failure is reported through onError and by the
  // exception from run.
  ASSERT_EQ(status.get().size(), 1u);
  EXPECT_TRUE(status.get()[0].success);
  EXPECT_EQ(status.get()[0].reason, "");
  EXPECT_EQ(events.getErrors(), std::vector<std::string>{"Error stopping the audio streams"});
  EXPECT_TRUE(log.contains("Critical Error. Closing the Dialog Manager."));
}

TEST_F(DialogSystemTest, CriticalRequestErrorEndsTheRun) {
  // A logic_error is no refusal of the request but an unexpected error, which ends the whole run.
  tts.onSay = [](const std::string &) { throw std::logic_error("x"); };
  AppConfig config(resources());
  UserConfig user;
  DialogSystemSync sync;
  sync.setTts(&tts);
  sync.start(config, user);
  EXPECT_THROW(sync.say("boom"), DialogSystemException);
  // The caller may be answered before the run has finished ending, hence the wait.
  EXPECT_TRUE(eventually([&] { return !sync.isRunning(); }));
  EXPECT_EQ(events.getErrors(), std::vector<std::string>{"Unexpected error occured"});
  EXPECT_TRUE(log.contains("Critical error occurred while processing request. Exiting."));
}

TEST_F(DialogSystemTest, SetResourcesStartsANewPassWithTheNewFolder) {
  // The new folder lies beside the current one, because a relative path is resolved against the
  // parent: app/resources and "other" give app/other.
  writeResources(dir, "app/other");
  AppConfig config(resources());
  UserConfig user;
  RecordingStatusListener first;
  FakePlayer player;
  DialogSystemAsync async;
  async.setTts(&tts);
  async.setPlayer(&player);
  async.startThread(config, user, &first);
  ASSERT_TRUE(eventually([&] { return async.isRunning(); }));

  async.setResources("missing");  // no config.json there: refused, the pass goes on
  async.setResources("other");
  // The second onReady proves that a new pass was built; the refused "missing" must not add a
  // third.
  ASSERT_TRUE(eventually([&] { return events.readyCount() == 2 && async.isRunning(); }));
  EXPECT_TRUE(log.contains("Call without response failed: Invalid new configuration path"));
  EXPECT_EQ(ds.passConfig().resourcesFolder, dir.path() + "/app/other");
  EXPECT_EQ(first.get().size(), 1u);  // the first pass's listener only
  // The text-to-speech handed in served the first pass only.
  RecordingStatusListener sayResult;
  async.say("again", &sayResult);
  ASSERT_TRUE(eventually([&] { return sayResult.get().size() == 1; }));
  EXPECT_FALSE(sayResult.get()[0].success);
  EXPECT_TRUE(tts.spoken().empty());
  // The player survives the restart.
  RecordingStatusListener stopResult;
  async.stopPlayback(&stopResult);
  ASSERT_TRUE(eventually([&] { return stopResult.get().size() == 1; }));
  // The one stop went to the player, which releasePass leaves registered, while the engine from
  // the first pass was forgotten and counts none.
  EXPECT_EQ(player.stops, 1);
  EXPECT_EQ(tts.stops, 0);
}

TEST_F(DialogSystemTest, DeinitialiseEndsTheRunningPass) {
  AppConfig config(resources());
  UserConfig user;
  {
    DialogSystemSync sync;
    sync.start(config, user);
    EXPECT_TRUE(sync.isRunning());
  }  // destroying the facade deinitialises and joins
  EXPECT_FALSE(ds.isRunning());
  // The listener registration is cleared as well, so a later user of the instance has to register
  // again.
  EXPECT_EQ(ds.getListener(), nullptr);
}

TEST_F(DialogSystemTest, ExitRequestEndsTheRun) {
  AppConfig config(resources());
  UserConfig user;
  DialogSystemAsync async;
  std::thread runner([&] { async.run(config, user, nullptr); });
  // Waits for a pass that is ready, because an exit request that finds no active pass has no
  // effect and the join below would then hang.
  ASSERT_TRUE(eventually([&] { return ds.inRun() && async.isRunning(); }));
  async.exit();
  runner.join();
  // Nothing resets the state after a run, so Exiting stays until the next start.
  EXPECT_EQ(ds.getRunState(), DialogSystem::Exiting);
}

TEST_F(DialogSystemTest, RunWithoutAPassBuilderIsRefused) {
  // Undoes the installation from SetUp; runOnce then throws before it makes a dialogue.
  ds.setPassBuilder(nullptr);
  AppConfig config(resources());
  UserConfig user;
  DialogSystemSync sync;
  try {
    sync.start(config, user);
    FAIL() << "no exception";
  } catch (const DialogSystemException &e) {
    EXPECT_STREQ(e.what(), "No pass builder installed");
  }
  EXPECT_FALSE(log.contains("The Dialog Manager is Ready."));
  EXPECT_EQ(events.readyCount(), 0u);
  // runOnce completes the status listener first and raises onError afterwards, so start can throw
  // here before the error has been recorded.
  EXPECT_TRUE(eventually([&] { return events.getErrors() == std::vector<std::string>{"No pass builder installed"}; }));
}

// Nothing executes a request once its run has ended: what is still queued
// then, and what comes later, is answered at once; a blocking call without
// a run does not wait.
TEST_F(DialogSystemTest, RequestsLeftWhenTheRunEndsAreAnswered) {
  AppConfig config(resources());
  UserConfig user;
  DialogSystemAsync async;
  async.setTts(&tts);
  std::thread runner([&] { async.run(config, user, nullptr); });
  ASSERT_TRUE(eventually([&] { return ds.inRun() && async.isRunning(); }));
  RecordingStatusListener queued;
  async.exit();
  async.say("after exit", &queued);
  async.stopPlayback(&queued);
  runner.join();
  // Both requests share one listener, so two outcomes are expected, whichever way each was
  // answered.
  ASSERT_TRUE(eventually([&] { return queued.get().size() == 2; }));
  RecordingStatusListener later;
  async.stopPlayback(&later);
  // No waiting here: with the queue closed the answer is given inside the call itself.
  ASSERT_EQ(later.get().size(), 1u);
  for (const Outcome &o : {queued.get()[0], queued.get()[1], later.get()[0]}) {
    EXPECT_FALSE(o.success);
    EXPECT_EQ(o.reason, "Dialog manager is not running");
  }
  // The queued text was answered with a failure and never handed to the engine.
  EXPECT_TRUE(tts.spoken().empty());
  DialogSystemSync sync;
  try {
    sync.stopPlayback();
    FAIL() << "no exception";
  } catch (const DialogSystemException &e) {
    EXPECT_STREQ(e.what(), "Dialog manager is not running");
  }
}

TEST(DialogSystemFrame, ExitWithoutAPassDoesNothing) {
  DialogSystem &ds = DialogSystem::instance();
  // The instance is shared with the tests that ran before, so its state is compared with itself
  // and not with a fixed value.
  const int before = ds.getRunState();
  ds.exit();
  EXPECT_EQ(ds.getRunState(), before);
}

TEST(DialogSystemFrame, ResolveResourcesFolderTable) {
  // Columns are the current folder, the requested path and the expected result. The fourth row
  // shows that a current folder starting with "./" resolves to "." however deep it is.
  const std::tuple<const char *, const char *, const char *> cases[] = {
      {"/opt/app/resources", "other", "/opt/app/other"},
      {"./resources", "other", "./other"},
      {"resources", "other", "resources/other"},
      {"./a/resources", "other", "./other"},
      {"/opt/app/resources", "/abs/path", "/abs/path"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(DialogSystem::resolveResourcesFolder(std::get<0>(c), std::get<1>(c)), std::get<2>(c));
  }
}

// Overriding onLog keeps the base class flag unset, so the log callback goes on delivering. The
// mutex is there because records arrive on whatever thread logs.
class LogListener : public DialogSystemListener {
 public:
  void onLog(int level, const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.emplace_back(level, text);
  }
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> records;
};

TEST(DialogSystemFrame, RegisteredListenerReceivesLogRecords) {
  DialogSystem &ds = DialogSystem::instance();
  LogListener listener;
  // Registering also restores the default levels, which is why the debug message below is dropped
  // and one record remains.
  ds.setListener(&listener, false);
  log_message(LOG_WRN, "f", 1, "hello %d", 5);
  log_message(LOG_DBG, "f", 1, "debug is off by default");
  ASSERT_EQ(listener.records.size(), 1u);
  EXPECT_EQ(listener.records[0].first, LOG_WRN);
  EXPECT_EQ(listener.records[0].second, "hello 5");
  ds.deinitialise();
  // deinitialise has cleared the registered listener, so this record must not reach the object
  // even though the callback is still installed.
  log_message(LOG_WRN, "f", 1, "after");
  EXPECT_EQ(listener.records.size(), 1u);
  // deinitialise leaves the callback in the logging module; it is removed here so that later tests
  // start without it.
  log_clearCallback();
}

TEST(DialogSystemFrame, DefaultListenerSeesNoRecordsAndEchoStillPrints) {
  DialogSystem &ds = DialogSystem::instance();
  DialogSystemListener plain;
  ds.setListener(&plain, true);
  testing::internal::CaptureStdout();
  log_message(LOG_ERR, "f", 1, "to stdout");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("to stdout"), std::string::npos);
  // The first record ran the default onLog, which sets the flag; from then on the callback returns
  // early, while the echo does not depend on the listener.
  EXPECT_TRUE(plain.keepsDefaultOnLog());
  ds.deinitialise();
  log_clearCallback();
}

}  // namespace
}  // namespace dm
}  // namespace tev
