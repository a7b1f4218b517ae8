// The helper on the recogniser engine stand-in with synthesised speech: the
// wake-up phrase and a command, pause and resume, a list context in a host
// slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/vch/vch.h"
#include "recognition/vch/vch_engine_fixture.h"

using vch_test::RecordedEvent;
using vch_test::SpeechApp;

namespace {

// Events are kept in the order the callback delivers them, so an index into this vector serves as
// a position in time. It is a global because the callback gets nothing but the event, with no
// pointer back to the fixture. SetUp clears it so that one test never sees another's events.
std::vector<RecordedEvent> g_events;

// Keeps what the tests compare from each event. A null resultText is stored as "", since a
// std::string must not be built from a null pointer, and the separate hasText flag still tells a
// missing text from an empty one.
bool record(const vch_Event *e) {
  g_events.push_back(RecordedEvent{e->flags, e->resultProducerId, e->resultText != nullptr ? e->resultText : "",
                                   e->resultText != nullptr, !lh_ObjIsNull(e->result)});
  return true;
}

// Drops the engine half, so a result can be compared directly with a vch_eStatus value even when
// an engine code is packed above it.
uint32_t helper(vch_Status st) { return vch_HelperStatus(st); }

// Each test calls create to open h_, feeds audio or calls the helper, and then reads g_events and
// the fields of the handle. Closing the handle is left to TearDown.
class VchSpeech : public ::testing::Test {
 protected:
  void SetUp() override { g_events.clear(); }
  void TearDown() override {
    // h_ is still null if create stopped before a handle existed, and then there is nothing to
    // close.
    if (h_ != nullptr) {
      EXPECT_EQ(helper(vch_Close(&h_)), vch_eStatusOk);
    }
  }

  // The defaults give one gate, armed at creation, with result text. The function returns void
  // because the ASSERT macros can only be used in such a function.
  void create(const std::string &extraParams = "", bool twoGates = false, bool noArming = false,
              bool noResultText = false) {
    vch_Config *config = vch_ParseConfiguration(app_.configText(extraParams, twoGates).c_str());
    ASSERT_NE(config, nullptr);
    // The callback and the two switches are set on the parsed configuration, so this has to happen
    // before vch_Create reads it.
    config->eventCallback = record;
    config->noInitialGateArming = noArming ? 1 : 0;
    config->noResultText = noResultText ? 1 : 0;
    vch_Status st = vch_Create(config, &h_);
    // Freed before the status is checked, because a failing ASSERT returns at once and would leak
    // the configuration. The message below needs only st, which is a plain value.
    vch_ConfigFree(config);
    ASSERT_EQ(helper(st), vch_eStatusOk) << vch_StatusName(helper(st)) << " / "
                                         << vch_VoconStatusName(vch_EngineStatus(st));
    ASSERT_NE(h_, nullptr);
  }

  // Returns the raw state bits, which callers mask with LH_GATEREC_STATE_ARMED. g must be below
  // h_->gateCount. EXPECT is used because ASSERT cannot appear in a function that returns a value.
  uint64_t gateState(uint32_t g) {
    LH_U64 state = 0;
    EXPECT_EQ(lh_StateGetState(h_->gates[g].gateRec, &state), LH_OK);
    return state;
  }

  // Index of the first recorded event at or after from with one of the flags.
  static size_t find(uint64_t flags, size_t from = 0) {
    // One shared bit is enough for a match, so a mask of 0x2 | 0x4 finds an event whose flags are
    // just 0x2. With no match the result is g_events.size(), which is why callers assert that the
    // index is smaller before they use it.
    for (size_t i = from; i < g_events.size(); ++i) {
      if (g_events[i].flags & flags) return i;
    }
    return g_events.size();
  }

  SpeechApp app_;
  // Null means that no helper is open; TearDown relies on this.
  vch_Handle *h_ = nullptr;
};

// Each search starts from the index found by the one before, so the test proves the order of the
// events and not only their presence.
TEST_F(VchSpeech, WakeUpPhraseThenCommandGivesTheEventSequence) {
  create();
  EXPECT_EQ(h_->state, uint32_t{vch_eStateRunning});
  EXPECT_EQ(h_->gateCount, 1u);
  EXPECT_TRUE(h_->hasSem3);
  EXPECT_NE(gateState(0) & LH_GATEREC_STATE_ARMED, 0u);
  uint64_t frame = 0;
  ASSERT_EQ(helper(vch_GetFrameSize(h_, &frame)), vch_eStatusOk);
  EXPECT_EQ(frame, 160u);

  ASSERT_EQ(helper(vch_test::feed(h_, vch_test::utterances({"hello washer turn on the light"}))),
            vch_eStatusOk);

  const size_t gate = find(LH_AUDIOCHAIN_EVENT_GATEREC_RESULT);
  ASSERT_LT(gate, g_events.size()) << "no wake-up phrase";
  EXPECT_EQ(g_events[gate].producer, vch_test::kGateId);
  EXPECT_NE(g_events[gate].text.find("\"_hypotheses\""), std::string::npos) << g_events[gate].text;
  // The gate no longer listens after its phrase.
  const size_t bos = find(LH_AUDIOCHAIN_EVENT_BOS, gate + 1);
  ASSERT_LT(bos, g_events.size());
  // Compared for equality rather than by mask: this event must carry no other flag.
  EXPECT_EQ(g_events[bos].flags, uint64_t{LH_AUDIOCHAIN_EVENT_BOS});
  EXPECT_FALSE(g_events[bos].hasText) << "an event without a result has no text";
  EXPECT_FALSE(g_events[bos].hasResult) << "and no result object";
  // Either flag may mark the end of the speech, so the first of the two is taken.
  const size_t eos = find(LH_AUDIOCHAIN_EVENT_TS_FX | LH_AUDIOCHAIN_EVENT_TS_REC, bos);
  ASSERT_LT(eos, g_events.size());
  // Starts at eos itself, so a result that shares its event with the end flag is accepted too.
  const size_t result = find(LH_AUDIOCHAIN_EVENT_RESULT, eos);
  ASSERT_LT(result, g_events.size());
  EXPECT_EQ(g_events[result].producer, vch_test::kRecId);
  EXPECT_NE(g_events[result].text.find("\"light\""), std::string::npos) << g_events[result].text;
  EXPECT_NE(g_events[result].text.find("\"_isSpeech\""), std::string::npos);
  // Also starts at result itself. If one event carried both flags, sem would equal result and the
  // strict comparison below would fail.
  const size_t sem = find(LH_AUDIOCHAIN_EVENT_SEM3RESULT, result);
  ASSERT_LT(sem, g_events.size());
  EXPECT_GT(sem, result) << "the semantic result comes in a later step";
  EXPECT_EQ(g_events[sem].producer, vch_test::kSemId);
  EXPECT_FALSE(g_events[sem].hasText) << "a semantic result has no text";
  EXPECT_TRUE(g_events[sem].hasResult);
  // Exactly one gate result, one result and one semantic result.
  EXPECT_EQ(find(LH_AUDIOCHAIN_EVENT_GATEREC_RESULT, gate + 1), g_events.size());
  EXPECT_EQ(find(LH_AUDIOCHAIN_EVENT_RESULT, result + 1), g_events.size());
  EXPECT_EQ(find(LH_AUDIOCHAIN_EVENT_SEM3RESULT, sem + 1), g_events.size());
  // After the halt the source runs again; the gate, unarmed by its phrase,
  // stays unarmed until it is armed again.
  bool running = false;
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &running)), vch_eStatusOk);
  EXPECT_TRUE(running);
  EXPECT_EQ(gateState(0) & LH_GATEREC_STATE_ARMED, 0u);
  ASSERT_EQ(helper(vch_GateRecArmAll(h_)), vch_eStatusOk);
  EXPECT_NE(gateState(0) & LH_GATEREC_STATE_ARMED, 0u);
}

TEST_F(VchSpeech, WithoutResultTextTheResultObjectAndProducerStillCome) {
  // The earlier defaults must be spelled out to reach the last parameter.
  create("", false, false, /*noResultText=*/true);
  ASSERT_EQ(helper(vch_test::feed(h_, vch_test::utterances({"hello washer turn on the light"}))), vch_eStatusOk);
  const size_t gate = find(LH_AUDIOCHAIN_EVENT_GATEREC_RESULT);
  const size_t result = find(LH_AUDIOCHAIN_EVENT_RESULT);
  ASSERT_LT(gate, g_events.size());
  ASSERT_LT(result, g_events.size());
  for (size_t i : {gate, result}) {
    EXPECT_FALSE(g_events[i].hasText) << i;
    EXPECT_TRUE(g_events[i].hasResult) << i;
  }
  EXPECT_EQ(g_events[gate].producer, vch_test::kGateId);
  EXPECT_EQ(g_events[result].producer, vch_test::kRecId);
}

TEST_F(VchSpeech, CommandWithoutWakeUpPhraseIsNotHeard) {
  create();
  ASSERT_EQ(helper(vch_test::feed(h_, vch_test::utterances({"turn on the light"}))), vch_eStatusOk);
  // The two flags are joined in one mask, so reaching the end of the list rules out a gate result
  // and a command result together.
  EXPECT_EQ(find(LH_AUDIOCHAIN_EVENT_RESULT | LH_AUDIOCHAIN_EVENT_GATEREC_RESULT), g_events.size());
}

TEST_F(VchSpeech, PauseAndResumeRearmExactlyTheArmedGates) {
  // Both gates start unarmed and only the second is armed below. A resume that armed every gate,
  // or none, would therefore fail the checks.
  create("", /*twoGates=*/true, /*noArming=*/true);
  ASSERT_EQ(h_->gateCount, 2u);
  EXPECT_EQ(gateState(0) & LH_GATEREC_STATE_ARMED, 0u);
  EXPECT_EQ(gateState(1) & LH_GATEREC_STATE_ARMED, 0u);
  ASSERT_EQ(lh_GateRecArm(h_->gates[1].gateRec), LH_OK);

  ASSERT_EQ(helper(vch_AudioProcessingPause(h_)), vch_eStatusOk);
  EXPECT_EQ(h_->state, uint32_t{vch_eStatePaused});
  // Starts as true so that the check passes only if the call really writes false.
  bool running = true;
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &running)), vch_eStatusOk);
  EXPECT_FALSE(running);
  // Audio offered while paused is dropped.
  std::vector<int16_t> silence(1600, 0);
  EXPECT_EQ(helper(vch_SupplyData(h_, silence.data(), 1600)), vch_eStatusOk);
  EXPECT_EQ(helper(vch_SupplyData(h_, silence.data(), 0)), vch_eStatusOk);
  EXPECT_TRUE(g_events.empty());

  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);
  EXPECT_EQ(h_->state, uint32_t{vch_eStateRunning});
  EXPECT_EQ(gateState(0) & LH_GATEREC_STATE_ARMED, 0u);
  EXPECT_NE(gateState(1) & LH_GATEREC_STATE_ARMED, 0u);
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &running)), vch_eStatusOk);
  EXPECT_TRUE(running);

  // The same through a context parameter, which pauses and resumes around it.
  vch_Parameter p{LH_CTX_PARAM_TSILENCE, 400, vch_eComponentCtx, vch_test::kRecId};
  ASSERT_EQ(helper(vch_ParameterSet(h_, &p)), vch_eStatusOk);
  EXPECT_EQ(gateState(0) & LH_GATEREC_STATE_ARMED, 0u);
  EXPECT_NE(gateState(1) & LH_GATEREC_STATE_ARMED, 0u);
  EXPECT_EQ(h_->state, uint32_t{vch_eStateRunning});

  // Pausing a stopped source still pauses; resuming starts it.
  ASSERT_EQ(helper(vch_AudioProcessingPause(h_)), vch_eStatusOk);
  // The second pause must succeed as well, and the single resume below undoes both, so pauses are
  // not counted.
  ASSERT_EQ(helper(vch_AudioProcessingPause(h_)), vch_eStatusOk);
  EXPECT_EQ(h_->state, uint32_t{vch_eStatePaused});
  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &running)), vch_eStatusOk);
  EXPECT_TRUE(running);
}

TEST_F(VchSpeech, PauseAfterTheWakeUpPhraseKeepsTheGateClosed) {
  create();
  ASSERT_EQ(helper(vch_test::feed(h_, vch_test::utterances({"hello washer"}, 300, 300))), vch_eStatusOk);
  ASSERT_LT(find(LH_AUDIOCHAIN_EVENT_GATEREC_RESULT), g_events.size());
  ASSERT_EQ(helper(vch_AudioProcessingPause(h_)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);
  // The phrase had already disarmed the gate when the pause came, so resuming must not arm it.
  EXPECT_EQ(gateState(0) & LH_GATEREC_STATE_ARMED, 0u);
}

TEST_F(VchSpeech, ListContextInAHostSlotIsRecognised) {
  create();
  // The two halves of each id differ, so swapped halves would show: 0x0000000100000002 has 1 in
  // the high half and 2 in the low half, the values expected in the result text below.
  const vch_ListEntry entries[] = {{"alice", 0x0000000100000002ull}, {"zorbla", 0x0000000700000009ull}};
  vch_ListContextSource source{entries, 2, vch_eLoadFile, app_.clc().c_str(), nullptr, 0};
  LH_OBJ list = lh_GetNullObj();
  ASSERT_EQ(helper(vch_CreateListContext(h_, &source, &list)), vch_eStatusOk);
  ASSERT_FALSE(lh_ObjIsNull(list));
  // The context is registered under id 20 first, because the slot call on the next line refers to
  // it by that id.
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 20, list)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_SetSlotContext(h_, 20, vch_test::kRecId, "SLM#contact")), vch_eStatusOk);
  vch_ContextEntry *guest = nullptr;
  ASSERT_EQ(helper(vch_FindContextById(h_, 20, &guest)), vch_eStatusOk);
  ASSERT_EQ(guest->guestSlotCount, 1u);
  EXPECT_STREQ(guest->guestSlots[0].slotName, "SLM#contact");
  // The guest's slot record points back to the entry of the context that hosts it.
  EXPECT_EQ(guest->guestSlots[0].host->id, vch_test::kRecId);

  ASSERT_EQ(helper(vch_test::feed(h_, vch_test::utterances({"hello washer please call alice"}))),
            vch_eStatusOk);
  const size_t result = find(LH_AUDIOCHAIN_EVENT_RESULT);
  ASSERT_LT(result, g_events.size());
  const std::string &text = g_events[result].text;
  EXPECT_NE(text.find("\"SLM#contact\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"alice\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"_userID.lo32\":2"), std::string::npos) << text;
  EXPECT_NE(text.find("\"_userID.hi32\":1"), std::string::npos) << text;

  // Taking the guest out again.
  ASSERT_EQ(helper(vch_ContextDestroy(h_, 20)), vch_eStatusOk);
  EXPECT_EQ(helper(vch_FindContextById(h_, 20, &guest)), vch_eStatusErrorFindingContextWithTheProvidedId);
}

TEST_F(VchSpeech, NoMoreDataFinishesTheUtterance) {
  create("{\"name\": \"LH_FX_PARAM_TSILENCE\", \"value\": 0}");
  std::vector<int16_t> audio = vch_test::utterances({"hello washer turn off the radio"}, 500, 0);
  ASSERT_EQ(helper(vch_test::feed(h_, audio)), vch_eStatusOk);
  // Tells the helper that the audio has ended; the result is looked up only after this call.
  ASSERT_EQ(helper(vch_NoMoreData(h_)), vch_eStatusOk);
  const size_t result = find(LH_AUDIOCHAIN_EVENT_RESULT);
  ASSERT_LT(result, g_events.size());
  EXPECT_NE(g_events[result].text.find("\"radio\""), std::string::npos) << g_events[result].text;
}

}  // namespace
