/*
 * Drives the business logic through a rig that records listener calls and earcons in one event
 * list, so the tests can check their order as well as their presence. Results handed over are read
 * back from the rig's listener. Log lines are captured where a test expects them.
 */
#include "dialogue/bl_ds.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/dialogue_fakes.h"
#include "dialogue/log_capture.h"

namespace tev {
namespace dm {
namespace {

using testing::DialogueRig;
using testing::Events;
using testing::LogCapture;

// Leaves the values empty, which is the state in which processSlot() falls back to the
// orthography.
ResultSlot named(const std::string &name, const std::string &orthography = "") {
  ResultSlot s;
  s.name = name;
  s.orthography = orthography;
  return s;
}

// One hand-over: the intent, the slot names put in and the names that must reach the listener, in
// order.
struct HandOverCase {
  const char *intent;
  std::vector<std::string> slots;
  std::vector<std::string> delivered;  // empty intent: nothing delivered
};

class HandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOver, RemovesTheInternalSlots) {
  DialogueRig rig(ACTIVATION_WUW);
  Result result;
  result.intent = GetParam().intent;
  for (const auto &name : GetParam().slots) result.slots.push_back(named(name));
  // The qualified call runs NoxBl's own version, whatever the rig's class may override.
  rig.blogic.NoxBl::handleResult(result);
  if (result.intent.empty()) {
    EXPECT_TRUE(rig.listener.results.empty());
    return;
  }
  ASSERT_EQ(rig.listener.results.size(), 1u);
  std::vector<std::string> names;
  for (const auto &s : rig.listener.results[0].slots) names.push_back(s.name);
  EXPECT_EQ(names, GetParam().delivered);
}

// The third case shows that matching is by exact case: "Topic" goes, while "domain" and "ID" are
// delivered. The last one shows that a result without slots is still handed over.
INSTANTIATE_TEST_SUITE_P(Cases, HandOver,
                         ::testing::Values(HandOverCase{"", {"room"}, {}},
                                           HandOverCase{"lights", {"Domain", "room", "Topic", "id"}, {"room"}},
                                           HandOverCase{"lights", {"domain", "ID", "Topic"}, {"domain", "ID"}},
                                           HandOverCase{"lights", {}, {}}));

TEST(NoxBl, PendingSlotWithoutValuesTakesItsOrthography) {
  DialogueRig rig(ACTIVATION_WUW);
  dmSlot declared;
  ResultSlot empty = named("room", "the hall");
  EXPECT_TRUE(rig.blogic.processSlot(empty, declared));
  EXPECT_EQ(empty.values, (std::vector<std::string>{"the hall"}));
  // Without an orthography the slot gets one empty value, not an empty list.
  ResultSlot blank = named("room");
  EXPECT_TRUE(rig.blogic.processSlot(blank, declared));
  EXPECT_EQ(blank.values, (std::vector<std::string>{""}));
}

TEST(NoxBl, SlotWithValuesKeepsThemAndLogsEach) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW);
  dmSlot declared;
  ResultSlot slot = named("level", "three");
  // The orthography "three" is not added again, as the list already has entries.
  slot.values = {"3.000000", "three"};
  EXPECT_TRUE(rig.blogic.processSlot(slot, declared));
  EXPECT_EQ(slot.values, (std::vector<std::string>{"3.000000", "three"}));
  EXPECT_TRUE(log.contains(LOG_DBG, "Processed (level) : (3.000000)"));
  EXPECT_TRUE(log.contains(LOG_DBG, "Processed (level) : (three)"));
}

TEST(NoxBl, EarconsFollowTheListeningEvents) {
  DialogueRig rig(ACTIVATION_WUW, true);
  EXPECT_TRUE(rig.blogic.openInput());
  EXPECT_TRUE(rig.blogic.closeInput());
  // After a spoken answer the next close has no stop earcon, the one after has.
  rig.blogic.promptPlayed = true;
  EXPECT_TRUE(rig.blogic.closeInput());
  EXPECT_TRUE(rig.blogic.closeInput());
  // The open gives listening:true and the start earcon, the first close listening:false and the
  // stop earcon. The second close is silent because promptPlayed was set; it clears the flag, so
  // the third close has its earcon again.
  EXPECT_EQ(rig.events, (Events{"listening:true", "earcon:start", "listening:false", "earcon:stop", "listening:false",
                                "listening:false", "earcon:stop"}));
}

TEST(NoxBl, WithoutEarconsOnlyTheEventsAreSent) {
  DialogueRig rig(ACTIVATION_WUW, false);
  EXPECT_TRUE(rig.blogic.openInput());
  EXPECT_TRUE(rig.blogic.closeInput());
  EXPECT_EQ(rig.events, (Events{"listening:true", "listening:false"}));
}

TEST(NoxBl, EarconFailureIsLoggedAfterTheListenerWasTold) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW, true);
  rig.nlg.failEarcons = true;
  // With the flag set, closeInput() would skip the stop earcon and return true, and the failure
  // would not be seen.
  rig.blogic.promptPlayed = false;
  EXPECT_FALSE(rig.blogic.openInput());
  EXPECT_FALSE(rig.blogic.closeInput());
  EXPECT_EQ(rig.events, (Events{"listening:true", "listening:false"}));
  // One line for the failed start earcon and one for the failed stop earcon.
  EXPECT_EQ(log.count("Could not open audio file: earcon"), 2u);
}

TEST(NoxBl, RepeatedSlotsAreRemovedOnlyWhenConfigured) {
  for (bool discard : {false, true}) {
    DialogueRig rig(ACTIVATION_WUW);
    rig.manager.config.discardMultipleSlotOccurences = discard;
    Result r;
    r.slots = {named("a"), named("b"), named("a")};
    // Two equal results show that the filter reaches each entry of the list and not just the
    // first.
    std::vector<Result> results{r, r};
    rig.blogic.processResults(results);
    for (const Result &each : results) {
      // Of a, b, a one slot is left. Keeping the first of the repeated slots would leave two.
      EXPECT_EQ(each.slots.size(), discard ? 1u : 3u);
    }
  }
}

TEST(NoxBl, OtherHooksAccept) {
  // No rig is used here, so no dialogue manager is set either.
  NoxBl bl(false);
  ResultSlot slot;
  dmSlot declared;
  EXPECT_TRUE(bl.onCorrection());
  EXPECT_TRUE(bl.onCancel());
  EXPECT_TRUE(bl.onHelp());
  EXPECT_TRUE(bl.onRepeat());
  EXPECT_TRUE(bl.onDialogReset());
  EXPECT_TRUE(bl.askUserModel(slot, declared));
  // Without a dialog system there is nobody to tell; opening still works.
  EXPECT_TRUE(bl.openInput());
}

}  // namespace
}  // namespace dm
}  // namespace tev
