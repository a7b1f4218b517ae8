// The request queue, drained by the test thread itself (no pass runs).
#include "core/commands_handler.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/dialog_system_async.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/test_fakes.h"
#include "core/test_support.h"

namespace tev {
namespace dm {
namespace {

using namespace testing_support;

// Shares the process-wide dialog system between tests, with fakes for speech output and events.
// Requests are posted through the facade and executed when a test calls processPending. The facade
// is declared last and therefore destroyed first, while the fakes its destructor may still reach
// are alive.
class CommandsHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.setTts(&tts);
    ds.setListener(&events, false);
    LogCapture::install();
  }
  // Leftover requests are drained first, while the speech fake is still set, so they cannot run in
  // the next test. Clearing the pass components then drops pointers to recognisers that lived on a
  // test's stack.
  void TearDown() override {
    while (queue().hasPending()) queue().processPending();
    ds.setPassComponents({});
    ds.deinitialise();
  }
  CommandsHandler &queue() { return ds.getCommandsHandler(); }

  DialogSystem &ds = DialogSystem::instance();
  FakeTts tts;
  RecordingDialogListener events;
  LogCapture log;
  DialogSystemAsync facade;
};

// Polling with nothing queued must return quietly, because the polling thread may call it at any
// time.
TEST_F(CommandsHandlerTest, EmptyQueue) {
  EXPECT_FALSE(queue().hasPending());
  queue().processPending();
  EXPECT_FALSE(queue().hasPending());
  EXPECT_TRUE(tts.spoken().empty());
}

// Each push rings the wake-up (the recognition loop's wait for audio); a
// cleared one is not called again.
TEST_F(CommandsHandlerTest, PushCallsTheWakeUpUntilCleared) {
  int wakeUps = 0;
  queue().setWakeUp([&] { ++wakeUps; });
  facade.say("one", nullptr);
  facade.say("two", nullptr);
  EXPECT_EQ(wakeUps, 2);
  EXPECT_TRUE(queue().hasPending());
  // An empty function stops the ringing but not the queueing: the third request is still accepted
  // and waits for TearDown to drain it.
  queue().setWakeUp(nullptr);
  facade.say("three", nullptr);
  EXPECT_EQ(wakeUps, 2);
}

// Each poll takes one request from the front, so after the first poll only "one" has been spoken
// although three were queued.
TEST_F(CommandsHandlerTest, OneRequestPerPollInPushOrder) {
  facade.say("one", nullptr);
  facade.say("two", nullptr);
  facade.say("three", nullptr);
  queue().processPending();
  EXPECT_EQ(tts.spoken(), (std::vector<std::string>{"one"}));
  queue().processPending();
  queue().processPending();
  EXPECT_EQ(tts.spoken(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_FALSE(queue().hasPending());
}

// The order between producers is left open; what must hold is that each producer's own requests
// keep their order and that none is lost or doubled.
TEST_F(CommandsHandlerTest, PostedFromManyThreadsExecutedOnceEachInOrderOnTheDrainingThread) {
  const int kThreads = 8, kEach = 25;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([this, t] {
      // The text carries producer and sequence number, so "3:17" is request 17 of producer 3.
      for (int i = 0; i < kEach; ++i) facade.say(std::to_string(t) + ":" + std::to_string(i), nullptr);
    });
  }
  // All producers finish before draining starts, so hasPending turning false really means the end
  // and the count must be 8 * 25 = 200.
  for (auto &p : producers) p.join();
  int executed = 0;
  while (queue().hasPending()) {
    queue().processPending();
    ++executed;
  }
  EXPECT_EQ(executed, kThreads * kEach);
  const std::vector<std::string> spoken = tts.spoken();
  ASSERT_EQ(spoken.size(), size_t(kThreads * kEach));
  // Holds the sequence number expected next from each producer. When "3:17" is spoken, next[3]
  // must be 17 and then becomes 18; a lost, repeated or swapped request breaks the match.
  std::vector<int> next(kThreads, 0);
  for (const std::string &s : spoken) {
    const int t = std::stoi(s.substr(0, s.find(':')));
    const int i = std::stoi(s.substr(s.find(':') + 1));
    EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach);
  // Speech must happen on the thread that polls, not on the one that posted.
  for (const auto &id : tts.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// Shows that the queue mutex is free during execution. If it were held, the producer's push would
// block and the join inside the callback would never return.
TEST_F(CommandsHandlerTest, PushDuringExecutionIsAcceptedAndRunsOnALaterPoll) {
  tts.onSay = [this](const std::string &text) {
    // Speaking "late" runs this callback too; without the return it would post another request
    // each time.
    if (text != "first") return;
    std::thread producer([this] { facade.say("late", nullptr); });
    producer.join();  // returns although a request is executing
    EXPECT_TRUE(queue().hasPending());
  };
  facade.say("first", nullptr);
  queue().processPending();
  EXPECT_EQ(tts.spoken(), (std::vector<std::string>{"first"}));
  queue().processPending();
  EXPECT_EQ(tts.spoken(), (std::vector<std::string>{"first", "late"}));
}

// The reason is filled in before execution and not cleared afterwards, so a listener has to look
// at the success flag and not at the text.
TEST_F(CommandsHandlerTest, SuccessReportsTrueWithThePresetReason) {
  RecordingStatusListener l;
  facade.say("hi", &l);
  queue().processPending();
  ASSERT_EQ(l.get().size(), 1u);
  EXPECT_TRUE(l.get()[0].success);
  EXPECT_EQ(l.get()[0].reason, "Unexpected error occured");
}

// One row of the failure table: what the speech fake throws, the reason the listener must receive,
// and whether the failure also ends in an exit request.
struct FailureCase {
  const char *name;
  std::function<void()> thrower;
  const char *reason;
  bool critical;
};

// Covers each catch branch of the handler. Rejections, including derived kinds, keep their text
// and leave the system running; dialog system exceptions keep their text but are critical; a
// standard exception or a thrown int is critical and gets the preset reason.
TEST_F(CommandsHandlerTest, FailureKindsTable) {
  const FailureCase cases[] = {
      {"refusal", [] { throw RequestRejectedException("nope"); }, "nope", false},
      {"refusal kind", [] { throw FileNotFoundRejection("Could not open audio file: x"); },
       "Could not open audio file: x", false},
      {"dialog system", [] { throw DialogSystemException("broken"); }, "broken", true},
      {"critical kind", [] { throw FileClosingException("Error while closing wave file"); },
       "Error while closing wave file", true},
      {"standard", [] { throw std::out_of_range("x"); }, "Unexpected error occured", true},
      {"other", [] { throw 42; }, "Unexpected error occured", true},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture and a cleared error list for each row keep the messages of an earlier
    // critical row from counting for this one.
    LogCapture local;
    events.errors.clear();
    tts.onSay = [&c](const std::string &) { c.thrower(); };
    RecordingStatusListener l;
    facade.say("x", &l);
    queue().processPending();
    ASSERT_EQ(l.get().size(), 1u);
    EXPECT_FALSE(l.get()[0].success);
    EXPECT_EQ(l.get()[0].reason, c.reason);
    EXPECT_EQ(local.contains("Critical error occurred while processing request. Exiting."),
              c.critical);
    // The exit message comes from the dialog system itself, so it shows that exit was really
    // called and not merely announced.
    EXPECT_EQ(local.contains("Request to exit"), c.critical);
    EXPECT_EQ(events.getErrors(), c.critical ? std::vector<std::string>{c.reason}
                                             : std::vector<std::string>{});
    // That line is reserved for rejections nobody is told about, and here every request has a
    // listener.
    EXPECT_FALSE(local.contains(std::string("Call without response failed: ") + c.reason));
  }
}

// This request type carries no listener, so the log is the only place where the refusal of mode 4
// shows. It must not count as critical.
TEST_F(CommandsHandlerTest, RefusalWithoutListenerIsOnlyLogged) {
  facade.setActivationMode(4);
  queue().processPending();
  EXPECT_TRUE(log.contains("Call without response failed: Unexpected activation mode requested"));
  EXPECT_FALSE(log.contains("Critical error occurred while processing request. Exiting."));
  EXPECT_TRUE(events.getErrors().empty());
}

// The exception's own text "x" is lost in the catch-all branch. With no request listener the
// failure still reaches the dialog listener, and the log line for unanswered rejections is not
// used.
TEST_F(CommandsHandlerTest, CriticalFailureWithoutListener) {
  tts.onSay = [](const std::string &) { throw std::runtime_error("x"); };
  facade.say("x", nullptr);
  queue().processPending();
  EXPECT_TRUE(log.contains("Critical error occurred while processing request. Exiting."));
  EXPECT_FALSE(log.contains("Call without response failed: Unexpected error occured"));
  EXPECT_EQ(events.getErrors(), std::vector<std::string>{"Unexpected error occured"});
}

// Records what it is told. The names start as "preset" so that an empty result can be told from a
// callback that never came.
class NamesListener : public DynamicSlotNamesListener {
 public:
  void onCompleted(bool s, const std::string &r, std::vector<std::string> n) override {
    ++calls;
    success = s;
    reason = r;
    names = n;
  }
  int calls = 0;
  bool success = false;
  std::string reason;
  std::vector<std::string> names{"preset"};
};

// Success starts as true so that a test expecting failure passes only if the callback really
// stored false.
class StatusRecorder : public SystemStatusListener {
 public:
  void onCompleted(bool s, const std::string &r, SystemStatus st) override {
    ++calls;
    success = s;
    reason = r;
    status = st;
  }
  int calls = 0;
  bool success = true;
  std::string reason;
  SystemStatus status;
};

// Both requests carry their result back through the listener. Of the three slots in the fake,
// SYSTEM_IGNORE is left out of both answers, which leaves two entries with "Songs" at index 1.
TEST_F(CommandsHandlerTest, ResultRequestsReportTheirResult) {
  FakeAsr asr;
  asr.slotNames = {"Contacts", "SYSTEM_IGNORE", "Songs"};
  ds.setPassComponents({&asr, nullptr, nullptr});
  NamesListener names;
  StatusRecorder status;
  facade.getDynamicSlotNames(&names);
  facade.getSystemStatus(&status);
  queue().processPending();
  queue().processPending();
  EXPECT_EQ(names.calls, 1);
  EXPECT_TRUE(names.success);
  EXPECT_EQ(names.names, (std::vector<std::string>{"Contacts", "Songs"}));
  EXPECT_EQ(status.calls, 1);
  EXPECT_TRUE(status.success);
  EXPECT_EQ(status.status.dialogManagerVersion, "5.0.3");
  ASSERT_EQ(status.status.speechApplication.dynamicSlots.size(), 2u);
  EXPECT_EQ(status.status.speechApplication.dynamicSlots[1].name, "Songs");
}

// When execution throws, the result is never assigned, so the listener gets the default value the
// request was built with. The first failure is a rejection; the second comes from the recogniser
// and takes the catch-all branch.
TEST_F(CommandsHandlerTest, FailedResultRequestsReportEmptyResults) {
  NamesListener names;
  facade.getDynamicSlotNames(&names);  // no recogniser: refused
  queue().processPending();
  EXPECT_EQ(names.calls, 1);
  EXPECT_FALSE(names.success);
  EXPECT_EQ(names.reason, "Recognizer component not available");
  EXPECT_TRUE(names.names.empty());

  FakeAsr asr;
  asr.slotNames = {"Contacts"};
  asr.throwOnContentQuery = true;
  ds.setPassComponents({&asr, nullptr, nullptr});
  StatusRecorder status;
  facade.getSystemStatus(&status);
  queue().processPending();
  EXPECT_EQ(status.calls, 1);
  EXPECT_FALSE(status.success);
  EXPECT_EQ(status.reason, "Unexpected error occured");
  EXPECT_EQ(status.status.dialogManagerVersion, "");
  EXPECT_TRUE(status.status.speechApplication.dynamicSlots.empty());
}

// Uses 99, which lies outside the Type enumeration, to reach the default branch of the dispatch.
class UnknownQueueMessage : public QueueMessage {
 public:
  explicit UnknownQueueMessage(StatusListener *l) : QueueMessage(99, l) {}
};

// The default branch logs and returns normally, and a normal return counts as success, so the
// listener hears true although nothing was done.
TEST_F(CommandsHandlerTest, UnknownTypeIsIgnoredAsExecuted) {
  RecordingStatusListener l;
  queue().push(std::make_unique<UnknownQueueMessage>(&l));
  queue().processPending();
  EXPECT_TRUE(log.contains("Unknown message type received and ignored"));
  ASSERT_EQ(l.get().size(), 1u);
  EXPECT_TRUE(l.get()[0].success);
}

// Counts the call before throwing, so a second report would be noticed.
class ThrowingListener : public StatusListener {
 public:
  void onCompleted(bool, const std::string &) override {
    ++calls;
    throw std::runtime_error("listener failed");
  }
  int calls = 0;
};

// The request has left the queue and been spoken before its listener throws, so the error neither
// repeats the work nor leads to a second report.
TEST_F(CommandsHandlerTest, ThrowingListenerIsCompletedOnceAndTheErrorLeavesProcessPending) {
  ThrowingListener l;
  facade.say("x", &l);
  EXPECT_THROW(queue().processPending(), std::runtime_error);
  EXPECT_EQ(l.calls, 1);
  EXPECT_FALSE(queue().hasPending());
  EXPECT_EQ(tts.spoken().size(), 1u);
}

// The queue belongs to the dialog system and not to a facade, so a request outlives the facade
// that posted it.
TEST_F(CommandsHandlerTest, TwoFacadesPostIntoTheSameQueue) {
  {
    DialogSystemAsync first;
    first.say("from first", nullptr);
  }  // its destructor deinitialises, the queue stays
  // Set again because the first facade's destructor has deinitialised the dialog system; both
  // requests need it to speak.
  ds.setTts(&tts);
  DialogSystemAsync second;
  second.say("from second", nullptr);
  queue().processPending();
  queue().processPending();
  EXPECT_EQ(tts.spoken(), (std::vector<std::string>{"from first", "from second"}));
}

// Checks the reason for each request that cannot be carried out in this state. The empty ignore
// values are refused for being empty even though the recogniser is absent too, so the content is
// checked first.
TEST_F(CommandsHandlerTest, ExecutorsWithoutThePassComponentsRefuse) {
  struct Row {
    std::function<void(StatusListener *)> post;
    const char *reason;
  };
  FakePlayer player;
  const Row rows[] = {
      {[this](StatusListener *l) { facade.setListening(true, l); },
       "Dialogue manager component not available"},
      {[this](StatusListener *l) { facade.play({"a"}, l); },
       "Dialog manager is not configured to use audio playback"},
      {[this](StatusListener *l) { facade.setPowerSaving(false, l); }, "Not in power saving mode"},
      {[this](StatusListener *l) { facade.loadIgnoreValues({}, l); }, "Ignore values empty"},
      {[this](StatusListener *l) { facade.unloadIgnoreValues(l); },
       "Recognizer component not available"},
  };
  for (const Row &r : rows) {
    RecordingStatusListener l;
    r.post(&l);
    queue().processPending();
    ASSERT_EQ(l.get().size(), 1u);
    EXPECT_FALSE(l.get()[0].success);
    EXPECT_EQ(l.get()[0].reason, r.reason);
  }
  // All of these are plain rejections, so the dialog listener hears of none of them.
  EXPECT_TRUE(events.getErrors().empty());
}

// One listener collects all four outcomes, and since requests run in push order, index n belongs
// to the n-th call.
TEST_F(CommandsHandlerTest, DynamicSlotAndIgnoreValueRequestsReachTheRecogniser) {
  FakeAsr asr;
  asr.slotNames = {"Contacts", "SYSTEM_IGNORE"};
  ds.setPassComponents({&asr, nullptr, nullptr});
  RecordingStatusListener l;
  facade.loadDynamicSlot("Contacts", {DynamicSlotEntry("Anna", 7)}, &l);
  facade.loadDynamicSlot("Nope", {DynamicSlotEntry("x", 1)}, &l);
  facade.unloadDynamicSlot("Other", &l);
  facade.unloadIgnoreValues(&l);
  while (queue().hasPending()) queue().processPending();
  const auto o = l.get();
  ASSERT_EQ(o.size(), 4u);
  EXPECT_TRUE(o[0].success);
  EXPECT_EQ(o[1].reason, "The specified name is not a valid dynamic slot name");
  EXPECT_EQ(o[2].reason, "Dynamic slot (Other) not loaded to unload");
  // Unloading the ignore values is handled as unloading the slot SYSTEM_IGNORE, hence that name in
  // the reason.
  EXPECT_EQ(o[3].reason, "Dynamic slot (SYSTEM_IGNORE) not loaded to unload");
  // The unknown slot "Nope" was refused before reaching the recogniser, so only the "Contacts"
  // load arrived.
  ASSERT_EQ(asr.loaded.size(), 1u);
  EXPECT_EQ(asr.loaded[0].second[0].orthography, "Anna");
  EXPECT_EQ(asr.loaded[0].second[0].id, 7u);
}

// Both slot names are valid, so the refusal comes from the engine during the load. It must arrive
// as a rejection with the same reason for slots and ignore values, because a critical failure
// would make the whole service exit over one bad entry.
TEST_F(CommandsHandlerTest, ContentTheEngineRefusesFailsTheRequestAndNotTheService) {
  FakeAsr asr;
  asr.slotNames = {"Contacts", "SYSTEM_IGNORE"};
  asr.refuseLoads = true;
  ds.setPassComponents({&asr, nullptr, nullptr});
  RecordingStatusListener l;
  facade.loadDynamicSlot("Contacts", {DynamicSlotEntry(" ", 1)}, &l);
  facade.loadIgnoreValues({" "}, &l);
  while (queue().hasPending()) queue().processPending();
  const auto o = l.get();
  ASSERT_EQ(o.size(), 2u);
  for (const auto &outcome : o) {
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.reason, "Error while loading the dynamic slot");
  }
  EXPECT_FALSE(log.contains("Critical error occurred while processing request. Exiting."));
  EXPECT_FALSE(log.contains("Request to exit"));
  EXPECT_TRUE(events.getErrors().empty());
}

}  // namespace
}  // namespace dm
}  // namespace tev
