#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "recognition/vch/vch.h"
#include "recognition/vch/vch_test_speech.h"

namespace {

using vch_test::take;

const std::string kInvalid = R"({"status":{"helperStatus":"vch_eStatusErrorInvalidInput"}})";

// Only fills the callback argument; the starts that receive it are expected to be refused.
bool acceptEvent(const char *) { return true; }

TEST(VchJsonReply, StatusTexts) {
  EXPECT_EQ(take(vch_StatusToJson(vch_StatusOk())), R"({"status":{"helperStatus":"vch_eStatusOk"}})");
  // An engine error adds its name and description after the helper status. The expected
  // description is looked up by the number 2, so it has to be the text for LH_E_STATE.
  EXPECT_EQ(take(vch_StatusToJson(vch_ComposeStatus(vch_eStatusErrorStoppingAudioSource, LH_E_STATE))),
            std::string(R"({"status":{"helperStatus":"vch_eStatusErrorStoppingAudioSource",)") +
                R"("voconStatus":"LH_E_STATE","voconStatusDescription":")" + vch_VoconStatusDescription(2) +
                R"("}})");
  // A status without a name gives no reply at all.
  EXPECT_EQ(take(vch_StatusToJson(vch_ComposeStatus(118, 0))), "<none>");
  EXPECT_EQ(take(vch_StatusToJson(vch_ComposeStatus(1, 11))), "<none>");
}

// Starts from a zeroed record with a null instance and a null result object, so a test sets just
// the fields that its flags call for.
vch_Event makeEvent(uint64_t flags) {
  vch_Event e{};
  e.flags = flags;
  e.time = 1234;
  e.result = lh_GetNullObj();
  return e;
}

TEST(VchJsonEvent, OneObjectPerFlagInTableOrder) {
  // 0x28 is 0x20 plus 0x8, two flags and so two objects. Each object carries the members selected
  // by the whole mask, not only by its own flag, which is why the result object also has
  // abnormalCondition.
  vch_Event e = makeEvent(0x28);
  e.resultText = R"({"_isSpeech":"yes","_hypotheses":[]})";
  e.resultProducerId = 7;
  e.abnormalCondition = 2;
  EXPECT_EQ(take(vch_EventToJson(&e)),
            R"([{"type":"LH_AUDIOCHAIN_EVENT_RESULT","resultProducerId":7,"result":{"_isSpeech":"yes","_hypotheses":[]},)"
            R"("abnormalCondition":"LH_FX_OVERLOAD","timeMs":1234},)"
            R"({"type":"LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND","resultProducerId":7,"result":{"_isSpeech":"yes","_hypotheses":[]},)"
            R"("abnormalCondition":"LH_FX_OVERLOAD","timeMs":1234}])");
}

TEST(VchJsonEvent, MembersFollowTheFlags) {
  vch_Event bos = makeEvent(0x1);
  EXPECT_EQ(take(vch_EventToJson(&bos)), R"([{"type":"LH_AUDIOCHAIN_EVENT_BOS","timeMs":1234}])");
  // 0x10 | 0x2 is 0x12. The gain is written in both objects although just one of the two types is
  // a gain request.
  vch_Event gain = makeEvent(0x10 | 0x2);
  gain.requestedGain = 12;
  EXPECT_EQ(take(vch_EventToJson(&gain)),
            R"([{"type":"LH_AUDIOCHAIN_EVENT_TS_FX","requestedGain":12,"timeMs":1234},)"
            R"({"type":"LH_AUDIOCHAIN_EVENT_FX_GAINREQUEST","requestedGain":12,"timeMs":1234}])");
  vch_Event gate = makeEvent(0x400000);
  gate.resultText = R"({"a":1})";
  gate.resultProducerId = 1;
  EXPECT_EQ(take(vch_EventToJson(&gate)),
            R"([{"type":"LH_AUDIOCHAIN_EVENT_GATEREC_RESULT","resultProducerId":1,"result":{"a":1},"timeMs":1234}])");
  // A Sem3 result carries no result member.
  vch_Event sem = makeEvent(0x200000);
  // Set although it must not appear: the producer id is left out together with the result.
  sem.resultProducerId = 3;
  EXPECT_EQ(take(vch_EventToJson(&sem)), R"([{"type":"LH_AUDIOCHAIN_EVENT_SEM3RESULT","timeMs":1234}])");
}

TEST(VchJsonEvent, UnknownConditionOrNoEventGivesNothing) {
  vch_Event e = makeEvent(0x20);
  // The number 9 has no condition name, and the whole reply is dropped instead of being written
  // without the member.
  e.abnormalCondition = 9;
  EXPECT_EQ(take(vch_EventToJson(&e)), "<none>");
  EXPECT_EQ(take(vch_EventToJson(nullptr)), "<none>");
  EXPECT_FALSE(vch_JsonEventForwarder(nullptr));
  // An event of an instance that no entry has is refused.
  vch_Event orphan = makeEvent(0x1);
  // The instance is null from makeEvent, so the lookup of a registered recogniser finds no match
  // and the forwarder returns false.
  EXPECT_FALSE(vch_JsonEventForwarder(&orphan));
}

TEST(VchJsonRequest, ContextId) {
  int32_t id = 0;
  // Negative ids are valid, and members the parser does not know are ignored.
  EXPECT_TRUE(vch_ParseContextIdRequest(R"({"contextId": -5, "x": 1})", &id));
  EXPECT_EQ(id, -5);
  // 2147483648 is one more than the largest int32_t and must be refused, not wrapped to a negative
  // id. The last two texts are valid JSON of the wrong kind and JSON that breaks off.
  for (const char *bad : {R"({"contextId": 1.5})", R"({"contextId": "7"})", R"({"contextId": 2147483648})", "{}",
                          "[]", "{"}) {
    EXPECT_FALSE(vch_ParseContextIdRequest(bad, &id)) << bad;
  }
  EXPECT_FALSE(vch_ParseContextIdRequest(nullptr, &id));
}

TEST(VchJsonRequest, Rules) {
  struct Case {
    const char *text;
    bool valid;
    uint32_t count;
  } cases[] = {
      {R"({"contextId": 2, "rules": ["a", "b"]})", true, 2},
      {R"({"contextId": 2, "rules": "all"})", true, 0},
      {R"({"contextId": 2, "rules": []})", true, 0},
      {R"({"contextId": 2, "rules": "some"})", false, 0},
      {R"({"contextId": 2, "rules": ["a", 3]})", false, 0},
      {R"({"contextId": 2})", false, 0},
      {R"({"rules": "all"})", false, 0},
      {R"({"contextId": 2, "rules": 1})", false, 0},
  };
  for (const Case &c : cases) {
    int32_t id = 0;
    // Start values that no valid request produces. If the parser left names or count untouched for
    // "all", the checks for null and 0 would fail.
    char **names = reinterpret_cast<char **>(0x1);
    uint32_t count = 99;
    bool valid = vch_ParseContextRulesRequest(c.text, &id, &names, &count);
    EXPECT_EQ(valid, c.valid) << c.text;
    // After a refusal the outputs are not read or freed, since names may still hold the marker
    // pointer.
    if (!valid) continue;
    EXPECT_EQ(id, 2);
    EXPECT_EQ(count, c.count) << c.text;
    if (c.count == 0) {
      EXPECT_EQ(names, nullptr) << c.text;
    } else {
      EXPECT_STREQ(names[0], "a");
      EXPECT_STREQ(names[1], "b");
      // The caller owns each name and the array separately, so the names have to be freed before
      // the array that points to them.
      for (uint32_t i = 0; i < count; ++i) free(names[i]);
      free(names);
    }
  }
}

TEST(VchJsonRequest, ParameterSet) {
  vch_Parameter *p = vch_ParseParameterSetRequest(R"({"name": "LH_CTX_PARAM_TSILENCE", "value": 400, "contextId": 3})");
  ASSERT_NE(p, nullptr);
  // The component is not in the request; it follows from the parameter name. A context parameter
  // then needs the contextId, as the first refusal below shows.
  EXPECT_EQ(p->id, uint64_t{LH_CTX_PARAM_TSILENCE});
  EXPECT_EQ(p->value, 400);
  EXPECT_EQ(p->component, vch_eComponentCtx);
  EXPECT_EQ(p->contextId, 3);
  free(p);
  EXPECT_EQ(vch_ParseParameterSetRequest(R"({"name": "LH_CTX_PARAM_TSILENCE", "value": 400})"), nullptr);
  // A string value must be a known value name, which "yes" is not.
  EXPECT_EQ(vch_ParseParameterSetRequest(R"({"name": "LH_FX_PARAM_TSILENCE", "value": "yes"})"), nullptr);
  EXPECT_EQ(vch_ParseParameterSetRequest("{}"), nullptr);
  EXPECT_EQ(vch_ParseParameterSetRequest(nullptr), nullptr);
}

TEST(VchJsonRequest, TableQuery) {
  int32_t id = 0;
  char *query = nullptr;
  uint64_t value = 0;
  ASSERT_TRUE(vch_ParseTableQueryRequest(R"({"contextId": 4, "query": "colour = 'red'", "activationValue": 2})", &id,
                                         &query, &value));
  EXPECT_EQ(id, 4);
  EXPECT_STREQ(query, "colour = 'red'");
  EXPECT_EQ(value, 2u);
  // Must happen before the next parse, which overwrites the pointer.
  free(query);
  ASSERT_TRUE(vch_ParseTableQueryRequest(R"({"contextId": 4, "query": "all", "activationValue": 0})", &id, &query,
                                         &value));
  // "all" is returned as a null query and not as text, so there is nothing to free. An activation
  // value of 0 is accepted.
  EXPECT_EQ(query, nullptr);
  // The activation value is unsigned, so -1 is refused instead of becoming a huge number. The
  // other texts have a fraction, a query that is not a string, or a missing member.
  for (const char *bad : {R"({"contextId": 4, "query": "all", "activationValue": -1})",
                          R"({"contextId": 4, "query": "all", "activationValue": 1.5})",
                          R"({"contextId": 4, "query": 3, "activationValue": 1})", R"({"contextId": 4, "query": "all"})",
                          R"({"query": "all", "activationValue": 1})"}) {
    EXPECT_FALSE(vch_ParseTableQueryRequest(bad, &id, &query, &value)) << bad;
  }
}

TEST(VchJsonCommand, RefusedWithoutARegisteredRecogniser) {
  // An unknown name, a null argument and an unsupported command give the same reply, so a caller
  // cannot tell them apart by the text.
  EXPECT_EQ(take(vch_ExecuteJsonCommand("nobody", "AudioProcessingPause", "{}")), kInvalid);
  EXPECT_EQ(take(vch_ExecuteJsonCommand("nobody", "RecogniserStart", "{}")), kInvalid);
  EXPECT_EQ(take(vch_ExecuteJsonCommand(nullptr, "AudioProcessingPause", "{}")), kInvalid);
  EXPECT_EQ(take(vch_ExecuteJsonCommand("nobody", nullptr, "{}")), kInvalid);
  EXPECT_EQ(take(vch_ExecuteJsonCommand("nobody", "AudioProcessingPause", nullptr)), kInvalid);
  const int16_t samples[4] = {0, 0, 0, 0};
  EXPECT_EQ(take(vch_RecogniserSupplyData("nobody", samples, 4)), kInvalid);
  EXPECT_EQ(take(vch_RecogniserSupplyData(nullptr, samples, 4)), kInvalid);
}

TEST(VchJsonCommand, StartRefusesMissingArgumentsAndBadConfigurations) {
  // Complete as a configuration, so the null arguments in the first two starts must be what is
  // refused. The file it names does not matter, because those starts end before it is opened.
  const char *good = R"({"acmodFilepath": "missing.dat", "contexts": []})";
  EXPECT_EQ(take(vch_RecogniserStart(nullptr, acceptEvent, good)), kInvalid);
  EXPECT_EQ(take(vch_RecogniserStart("r", nullptr, good)), kInvalid);
  EXPECT_EQ(take(vch_RecogniserStart("r", acceptEvent, nullptr)), kInvalid);
  EXPECT_EQ(take(vch_RecogniserStart("r", acceptEvent, R"({"contexts": []})")), kInvalid);
  // Nothing was registered.
  EXPECT_EQ(take(vch_ExecuteJsonCommand("r", "AudioProcessingPause", "{}")), kInvalid);
}

}  // namespace
