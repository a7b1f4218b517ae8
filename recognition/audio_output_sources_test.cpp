/*
 * Drives the registry through its public calls and checks three results: the active type, the
 * playing events and the calls that reach each source's listener. The fixture registers a
 * text-to-speech and a file source with forwarding off; two separate tests build their own
 * registry, one in forwarding mode and one without a dialog listener. Events arrive on the
 * notifier's thread, so the fixture flushes before it compares them.
 */
#include "recognition/audio_output_sources.h"

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "core/test_support.h"
#include "recognition/test_audio_helpers.h"

namespace tev {
namespace dm {
namespace {

using testing_support::thrownText;

// The file source is registered without a FIFO, because these tests switch sources but copy no
// audio.
class OutputSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sources.registerSource(kOutputTts, &tts, &ttsFifo);
    sources.registerSource(kOutputFile, &player, nullptr);
  }
  // What the listener has been told so far.
  std::vector<bool> events() {
    // Without the flush the comparison could run before the notifier's thread has delivered the
    // last event.
    sources.flushPlayingEvents();
    return playing.events();
  }
  test::PlayingRecorder playing;
  test::SourceRecorder tts, player;
  AudioFifo ttsFifo;
  // Declared last and so destroyed first: the registry holds pointers to the recorders and the
  // FIFO above.
  AudioOutputSources sources{false, &playing};
};

TEST_F(OutputSourcesTest, SecondRegistrationOfATypeIsRefused) {
  EXPECT_EQ("Audio output type already registered",
            thrownText<RequestRejectedException>(
                [&] { sources.registerSource(kOutputTts, &player, nullptr); }));
  // The first registration stays: interrupting text-to-speech tells its listener.
  ASSERT_TRUE(sources.activate(kOutputTts));
  ASSERT_TRUE(sources.activate(kOutputFile));
  // A count on tts shows that the refused call did not put player in its place.
  EXPECT_EQ(1, tts.interrupted);
  EXPECT_EQ(0, player.interrupted);
}

TEST_F(OutputSourcesTest, SwitchingSourceAnnouncesAndInterruptsThePreviousOne) {
  ASSERT_TRUE(sources.activate(kOutputTts));
  EXPECT_EQ((std::vector<bool>{true}), events());
  // The interrupted listener may call back into the registry: no lock is held.
  tts.onEvent = [&] { EXPECT_EQ(kOutputFile, sources.activeType()); sources.requestStop(kOutputFile); };
  ASSERT_TRUE(sources.activate(kOutputFile));
  EXPECT_EQ(kOutputFile, sources.activeType());
  // One true for each start; the switch itself posts no false, although text-to-speech has ended.
  EXPECT_EQ((std::vector<bool>{true, true}), events());
  EXPECT_EQ(1, tts.interrupted);
  EXPECT_EQ(0, tts.completed);
}

TEST_F(OutputSourcesTest, ActivatingTheActiveTypeAgainOnlyClearsTheStopRequest) {
  ASSERT_TRUE(sources.activate(kOutputTts));
  sources.requestStop(kOutputTts);
  ASSERT_TRUE(sources.activate(kOutputTts));
  // Still a single true, since activateLocked returns before announcing when the type does not
  // change.
  EXPECT_EQ((std::vector<bool>{true}), events());
  EXPECT_EQ(0, tts.interrupted);
  EXPECT_FALSE(sources.stopRequested());
}

TEST_F(OutputSourcesTest, StopWithoutNotificationEndsSilently) {
  ASSERT_TRUE(sources.activate(kOutputTts));
  sources.stop(kOutputTts, false);
  EXPECT_EQ(kOutputNone, sources.activeType());
  EXPECT_EQ((std::vector<bool>{true}), events());
  // The caller of stop already knows that the source ends, so its listener gets neither callback.
  EXPECT_EQ(0, tts.interrupted + tts.completed);
}

TEST_F(OutputSourcesTest, StopWithNotificationAnnouncesTheEnd) {
  ASSERT_TRUE(sources.activate(kOutputFile));
  sources.stop(kOutputTts, true);  // not the active type: nothing
  EXPECT_EQ(kOutputFile, sources.activeType());
  sources.stop(kOutputFile, true);
  EXPECT_EQ(kOutputNone, sources.activeType());
  EXPECT_EQ((std::vector<bool>{true, false}), events());
  EXPECT_EQ(0, player.interrupted + player.completed);
}

TEST_F(OutputSourcesTest, FinishHandsBackTheSourceListener) {
  ASSERT_TRUE(sources.activate(kOutputTts));
  AudioOutputSourceListener *ended = nullptr;
  {
    // finish does not lock by itself; the caller has to hold the mutex, as the output callback
    // does.
    std::lock_guard<std::mutex> lock(sources.mutex());
    sources.finish(&ended, true);
  }
  EXPECT_EQ(&tts, ended);
  EXPECT_EQ(kOutputNone, sources.activeType());
  EXPECT_EQ((std::vector<bool>{true, false}), events());
  {
    std::lock_guard<std::mutex> lock(sources.mutex());
    // ended still points to tts from the first call, so the null below shows that finish resets it
    // even with nothing to end.
    sources.finish(&ended, true);  // nothing active
  }
  EXPECT_EQ(nullptr, ended);
  EXPECT_EQ(2u, events().size());
}

TEST_F(OutputSourcesTest, RequestStopForAnotherTypeChangesNothing) {
  ASSERT_TRUE(sources.activate(kOutputTts));
  sources.requestStop(kOutputFile);
  EXPECT_FALSE(sources.stopRequested());
  sources.requestStop(kOutputTts);
  EXPECT_TRUE(sources.stopRequested());
  // stop also drops the pending request, so it cannot carry over to the next source.
  sources.stop(kOutputTts, false);
  EXPECT_FALSE(sources.stopRequested());
}

TEST_F(OutputSourcesTest, DeactivateInterruptsWithoutAnnouncement) {
  sources.deactivate();  // nothing active
  ASSERT_TRUE(sources.activate(kOutputFile));
  sources.deactivate();
  EXPECT_EQ(kOutputNone, sources.activeType());
  EXPECT_EQ(1, player.interrupted);
  // Only the start is there: deactivate tells the source's listener but posts no false.
  EXPECT_EQ((std::vector<bool>{true}), events());
}

TEST(OutputSourcesForwarding, ForwardingCannotBeReplacedOrEnded) {
  test::PlayingRecorder playing;
  test::SourceRecorder tts;
  AudioFifo forwarding, ttsFifo;
  AudioOutputSources sources(true, &playing);
  sources.registerSource(kOutputMicrophone, nullptr, &forwarding);
  sources.registerSource(kOutputTts, &tts, &ttsFifo);
  ASSERT_TRUE(sources.activate(kOutputMicrophone));
  EXPECT_FALSE(sources.activate(kOutputTts));
  EXPECT_FALSE(sources.activate(kOutputFile));
  EXPECT_EQ(kOutputMicrophone, sources.activeType());
  const char *text = "Cannot end microphone forwarding";
  // The refusal depends on the active type, not on the argument: text-to-speech is named here
  // while the microphone is active.
  EXPECT_EQ(text, thrownText<RequestRejectedException>([&] { sources.requestStop(kOutputTts); }));
  EXPECT_EQ(text, thrownText<RequestRejectedException>([&] { sources.stop(kOutputFile, true); }));
  // Starts out non-null so that the null expected below can only come from finish.
  AudioOutputSourceListener *ended = &tts;
  {
    std::lock_guard<std::mutex> lock(sources.mutex());
    sources.finish(&ended, true);
  }
  EXPECT_EQ(nullptr, ended);
  sources.deactivate();
  EXPECT_EQ(kOutputMicrophone, sources.activeType());
  // Microphone forwarding does not count as playing, so even its activation posts nothing.
  EXPECT_TRUE(playing.events().empty());
}

TEST(OutputSourcesWithoutListener, WorkWithoutDialogSystemListener) {
  test::SourceRecorder player;
  // The null listener goes on to the notifier, so a start and an end must both get through without
  // one.
  AudioOutputSources sources(false, nullptr);
  sources.registerSource(kOutputFile, &player, nullptr);
  ASSERT_TRUE(sources.activate(kOutputFile));
  sources.stop(kOutputFile, true);
  EXPECT_EQ(kOutputNone, sources.activeType());
}

}  // namespace
}  // namespace dm
}  // namespace tev
