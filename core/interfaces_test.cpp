/*
 * Pins down what callers may rely on in the core interfaces: which catch clause takes an
 * exception, what a listener does by default, when playback events are sent, how results are
 * copied and dumped, and how an exit signal reaches the audio object. Small recorders and fakes
 * stand in for real components. The log settings and the current audio object are shared by the
 * whole process, so tests that use them first bring them to a known state. The dump tests read
 * their output through a log callback that fills two global vectors.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "core/asr.h"
#include "core/audio_io.h"
#include "core/audio_output_source_listener.h"
#include "core/audio_processor.h"
#include "core/blogic.h"
#include "core/dialog_system_listener.h"
#include "core/exceptions.h"
#include "core/log/log.h"
#include "core/nlg.h"
#include "core/nlu.h"
#include "core/player.h"
#include "core/semantic_processor.h"
#include "core/status.h"
#include "core/test_fakes.h"
#include "core/tts.h"
#include "recognition/result.h"

namespace tev {
namespace dm {
namespace {

// ---- exceptions ----------------------------------------------------------

template <typename E>
std::string caughtAs() {
  // Handlers are tried from top to bottom and the first match wins. The returned name is therefore
  // the nearest listed family, not the thrown type: an InvalidInputRejection comes back as
  // "RequestRejectedException". Moving a base class above its derived class would change the
  // answers.
  try {
    throw E("text");
  } catch (const FileNotFoundRejection &) {
    return "FileNotFoundRejection";
  } catch (const RequestRejectedException &e) {
    EXPECT_STREQ(e.what(), "text");
    return "RequestRejectedException";
  } catch (const DialogSystemException &e) {
    EXPECT_STREQ(e.what(), "text");
    return "DialogSystemException";
  } catch (const std::runtime_error &) {
    return "runtime_error";
  }
}

TEST(Exceptions, HandlersCatchByFamily) {
  EXPECT_EQ(caughtAs<RequestRejectedException>(), "RequestRejectedException");
  EXPECT_EQ(caughtAs<InvalidInputRejection>(), "RequestRejectedException");
  EXPECT_EQ(caughtAs<TtsNotConfiguredRejection>(), "RequestRejectedException");
  EXPECT_EQ(caughtAs<PlayerNotConfiguredRejection>(), "RequestRejectedException");
  EXPECT_EQ(caughtAs<InvalidConfigRejection>(), "RequestRejectedException");
  EXPECT_EQ(caughtAs<FileNotFoundRejection>(), "FileNotFoundRejection");
  EXPECT_EQ(caughtAs<DialogSystemException>(), "DialogSystemException");
  // None of these may match the RequestRejectedException handler, which is tried earlier; deriving
  // one of them from that class would change the returned name.
  EXPECT_EQ(caughtAs<MissingTtsResourceException>(), "DialogSystemException");
  EXPECT_EQ(caughtAs<WrongTtsVoiceException>(), "DialogSystemException");
  EXPECT_EQ(caughtAs<NotInitialisedException>(), "DialogSystemException");
  EXPECT_EQ(caughtAs<FileClosingException>(), "DialogSystemException");
  EXPECT_EQ(caughtAs<InsufficientFileElementsReadException>(), "DialogSystemException");
}

// ---- listener and log level ---------------------------------------------

TEST(LogLevelOutput, Names) {
  // The names cover 0 to 4. The values just past each end, 5 and -1, must print an empty string
  // and not a number.
  const std::pair<int, const char *> cases[] = {
      {0, "error"}, {1, "warning"}, {2, "info"}, {3, "debug"}, {4, "trace"}, {5, ""}, {-1, ""},
  };
  for (const auto &c : cases) {
    std::ostringstream os;
    os << static_cast<LogLevel>(c.first);
    EXPECT_EQ(os.str(), c.second) << c.first;
  }
}

class PlayingRecorder : public DialogSystemListener {
 public:
  void onPlaying(bool playing) override { events.push_back(playing); }
  std::vector<bool> events;
};

TEST(DialogSystemListenerDefaults, EmptyListenerAcceptsEverything) {
  DialogSystemListener listener;
  listener.onResult(Result());
  listener.onListening(true);
  listener.onPlaying(false);
  listener.onReady(SystemStatus());
  listener.onAbnormalCondition(3);
  listener.onError("x");
  // The flag turns true once the base class's onLog has run, so it is read both before and after
  // the call.
  EXPECT_FALSE(listener.keepsDefaultOnLog());
  listener.onLog(0, "x");
  EXPECT_TRUE(listener.keepsDefaultOnLog());
}

TEST(ActivationModeNames, LowerCaseOnly) {
  const auto &table = activationModeNames();
  EXPECT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at("wuw"), 0);
  EXPECT_EQ(table.at("ptt"), 1);
  EXPECT_EQ(table.at("pwt"), 2);
  EXPECT_EQ(table.at("opm"), 3);
  // The lookup is case-sensitive. count is used here because at would throw for a missing key.
  EXPECT_EQ(table.count("WUW"), 0u);
}

// ---- playback tracker and player ----------------------------------------

TEST(PlaybackTracker, TwoAddsOneRemove) {
  // Declared before the tracker and so destroyed after it, which keeps the listener pointer valid
  // for the tracker's whole life.
  PlayingRecorder rec;
  PlaybackTracker tracker;
  EXPECT_TRUE(tracker.isEmpty());
  tracker.setListener(&rec);
  unsigned first = tracker.add();
  unsigned second = tracker.add();
  EXPECT_NE(first, second);
  tracker.remove(first);
  // Every add sends true and every remove sends false, even while another entry is still open. The
  // last event alone does not tell whether playback is over; isEmpty does.
  EXPECT_EQ(rec.events, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(tracker.isEmpty());
  tracker.remove(second);
  EXPECT_TRUE(tracker.isEmpty());
}

TEST(PlaybackTracker, RemovingUnknownIdStillNotifies) {
  PlayingRecorder rec;
  PlaybackTracker tracker;
  tracker.setListener(&rec);
  tracker.remove(42);
  EXPECT_EQ(rec.events, (std::vector<bool>{false}));
}

TEST(PlaybackTracker, WithoutListenerNothingIsSent) {
  PlaybackTracker tracker;
  // Ids start at 0 in a new tracker, so 0 is a valid id and cannot serve as a mark for "none".
  EXPECT_EQ(tracker.add(), 0u);
  EXPECT_EQ(tracker.add(), 1u);
  tracker.remove(0);
  tracker.remove(1);
  EXPECT_TRUE(tracker.isEmpty());
}

TEST(Player, DefaultPlayEnqueuesInOrder) {
  testing_support::FakePlayer player;
  player.play({"a.wav", "b.wav", "c.wav"});
  EXPECT_EQ(player.enqueued, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  // The default play only passes the names on to enqueue; it adds nothing to the tracker or the
  // playlist itself.
  EXPECT_TRUE(player.playbackTracker().isEmpty());
  EXPECT_TRUE(player.playlist.empty());
}

TEST(Player, EmptyListDoesNothing) {
  testing_support::FakePlayer player;
  player.play({});
  EXPECT_TRUE(player.enqueued.empty());
  // An empty list must not stop anything either.
  EXPECT_EQ(player.stops, 0);
}

// ---- result records -----------------------------------------------------

TEST(ResultRecords, DefaultSlotIsPendingAndNotInIntent) {
  ResultSlot slot;
  EXPECT_TRUE(slot.pending);
  EXPECT_FALSE(slot.inIntent);
  EXPECT_EQ(slot.confidence, 0u);
  Result r;
  EXPECT_TRUE(r.slots.empty());
  EXPECT_EQ(r.confidence, 0u);
}

TEST(ResultRecords, CopyIsDeep) {
  Result source;
  source.intent = "order";
  ResultSlot slot;
  slot.name = "size";
  slot.values = {"large"};
  slot.ids = {7};
  source.slots.push_back(slot);
  Result copy = source;
  // The slots and their vectors are held by value, so these changes stay in the copy: the source
  // keeps "large" and the single id 7.
  copy.slots[0].values[0] = "small";
  copy.slots[0].ids.push_back(8);
  EXPECT_EQ(source.slots[0].values[0], "large");
  EXPECT_EQ(source.slots[0].ids.size(), 1u);
}

// Globals, because a LogCallback is a plain function pointer without a context argument.
std::vector<std::string> g_lines;
std::vector<int> g_levels;
void captureLog(const LogRecord *record) {
  // The text is copied because it lies in a buffer of log_message that is gone after the call.
  g_lines.push_back(record->message);
  g_levels.push_back(record->level);
}

class DumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    g_levels.clear();
    // Must come before the settings below, since it switches all fields and the echo back on.
    log_init();
    // The level field has to be on, because a record carries its level only when that field is
    // shown. The "INF: " prefix does not reach g_lines, since the record's message starts behind
    // it.
    log_setFields(true, false, false, false, true);
    log_setEcho(false);
    log_setCallback(&captureLog);
  }
  void TearDown() override {
    // log_init keeps the callback, so it has to be removed separately.
    log_clearCallback();
    log_init();
  }
};

ResultSlot slotWithId(const std::string &name, uint64_t id) {
  ResultSlot s;
  s.name = name;
  s.orthography = name + "-words";
  s.ids = {id};
  return s;
}

TEST_F(DumpTest, Sem3HidesTopicDomainIdButPrintsTheirIds) {
  Result r;
  r.intent = "wash";
  r.confidence = 8000;
  r.slots = {slotWithId("Topic", 1), slotWithId("Domain", 2), slotWithId("id", 3)};
  printSem3Results({r});
  // Topic, Domain and id get no line with their words, only their id lines. An id is printed as
  // its upper and lower 32 bits, so 1 becomes 0x00000000 : 0x00000001.
  const std::vector<std::string> expected = {
      "=======================================================",
      "==================== SEM3 Result ======================",
      "(8000) intent: wash",
      "slots: ",
      "Topic : 0x00000000 : 0x00000001",
      "Domain : 0x00000000 : 0x00000002",
      "id : 0x00000000 : 0x00000003",
  };
  EXPECT_EQ(g_lines, expected);
  EXPECT_EQ(g_levels[2], LOG_INF);
}

TEST_F(DumpTest, Sem3PrintsOtherSlotsAtInfo) {
  Result r;
  r.intent = "wash";
  r.slots = {slotWithId("temp", 0x0000004E00000007ull)};
  printSem3Results({r});
  // Two heading lines, intent, "slots: ", the slot and its id make six. ASSERT ends the test here
  // if lines are missing, before the indexes below run past the end.
  ASSERT_EQ(g_lines.size(), 6u);
  EXPECT_EQ(g_lines[4], "  temp : temp-words ");
  EXPECT_EQ(g_levels[4], LOG_INF);
  EXPECT_EQ(g_lines[5], "temp : 0x0000004e : 0x00000007");
  EXPECT_EQ(g_levels[5], LOG_DBG);
}

TEST_F(DumpTest, NBestForm) {
  Result r;
  r.normalizedOrthography = "two apples";
  r.intent = "";
  r.confidence = 5000;
  r.slots = {slotWithId("fruit", 0x0000004E00000002ull)};
  printNBestResults({r});
  // Unlike the SEM3 form, slot lines are not indented, the confidence has its own line, a closing
  // rule follows, and everything is logged at debug level. An empty intent still gets its line.
  const std::vector<std::string> expected = {
      "=======================================================",
      "==================== NBEST Result ======================",
      "normalized orthography: two apples",
      "intent: ",
      "confidence : 5000",
      "slots: ",
      "fruit : fruit-words ",
      "fruit : 0x0000004e : 0x00000002",
      "=======================================================",
  };
  EXPECT_EQ(g_lines, expected);
  for (int level : g_levels) EXPECT_EQ(level, LOG_DBG);
}

// ---- audio object --------------------------------------------------------

class NullAudio : public AudioIO {
 public:
  bool listDevices() override { return true; }
  bool initialise() override { return true; }
  bool start() override { return true; }
  bool stop() override { return true; }
  bool isStopped() override { return exitRequested(); }
  bool deinitialise() override { return true; }
  void stopPlayback(bool) override {}
};

TEST(AudioIOInstance, NoObjectThrows) {
  // Makes the test independent of any object left registered by an earlier test.
  AudioIO::resetInstance();
  try {
    AudioIO::instance();
    FAIL() << "no exception";
  } catch (const NotInitialisedException &e) {
    EXPECT_STREQ(e.what(), "Object not initialised");
  }
}

TEST(AudioIOInstance, SigtermSetsTheExitFlagOfTheLivingObject) {
  {
    NullAudio audio;
    EXPECT_EQ(&AudioIO::instance(), &audio);
    EXPECT_FALSE(audio.exitRequested());
    // raise returns only after the handler has run, so the flag can be checked at once. The
    // constructor must have installed the handler by now, or SIGTERM would end the test program.
    std::raise(SIGTERM);
    EXPECT_TRUE(audio.exitRequested());
    // Reading the flag does not clear it.
    EXPECT_TRUE(audio.exitRequested());
  }
  EXPECT_THROW(AudioIO::instance(), NotInitialisedException);
  // A new object starts with a clear flag; the earlier signal does not carry over.
  NullAudio next;
  EXPECT_FALSE(next.exitRequested());
}

TEST(AudioIOInstance, SignalWithoutObjectIsOnlyReported) {
  { NullAudio installsHandler; }
  testing::internal::CaptureStdout();
  // The handler stays installed after its object is gone. With no object to flag, it prints a
  // message and the process goes on.
  std::raise(SIGINT);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Received exit signal during uninitialised audio system"), std::string::npos);
}

}  // namespace
}  // namespace dm
}  // namespace tev
