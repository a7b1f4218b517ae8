// The JSON command interface on recognisers of the engine stand-in.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lh_testhooks.h"
#include "recognition/vch/vch.h"
#include "recognition/vch/vch_engine_fixture.h"

using vch_test::SpeechApp;

namespace {

using vch_test::take;

// Builds the whole expected reply for a status that carries no engine error, so tests can compare
// complete texts and would notice an extra member.
std::string reply(const char *helperStatus) {
  return std::string(R"({"status":{"helperStatus":")") + helperStatus + R"("}})";
}

const std::string kOk = reply("vch_eStatusOk");
const std::string kInvalid = reply("vch_eStatusErrorInvalidInput");

// Shared between the fixture and the callback, which is a plain function and has no other way to
// reach the running test. SetUp resets both variables, so a refusal set by one test does not leak
// into the next.
std::vector<std::string> g_texts;
bool g_answer = true;

// Copies the text into a string of its own, so the tests can read it after the callback has
// returned. The return value is what the recogniser takes as acceptance or refusal of the event.
bool collect(const char *text) {
  g_texts.emplace_back(text);
  return g_answer;
}

// Gives each test a started recogniser named "first" with collect as its callback, and checks
// afterwards that no engine object is left open. Tests may also start "second"; other names would
// not be closed by TearDown.
class VchJsonEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    lh_TestReset();
    g_texts.clear();
    g_answer = true;
    ASSERT_EQ(take(vch_RecogniserStart("first", collect, app_.configText().c_str())), kOk);
  }
  void TearDown() override {
    // The hooks are reset before this, so the closes do not run with a test's own hook settings.
    // The replies are ignored because a name may never have been started or may be closed already,
    // which gives an invalid input reply.
    lh_TestReset();
    // Whatever a test left registered is closed.
    for (const char *name : {"first", "second"}) take(vch_ExecuteJsonCommand(name, "RecogniserClose", "{}"));
    EXPECT_EQ(lh_TestLiveObjects(), 0u);
  }
  std::string run(const char *command, const char *request = "{}", const char *name = "first") {
    return take(vch_ExecuteJsonCommand(name, command, request));
  }
  SpeechApp app_;
};

TEST_F(VchJsonEngine, StartRefusals) {
  // A registered name is not started twice, and nothing more is created.
  const size_t live = lh_TestLiveObjects();
  // The configuration is the one that worked in SetUp, so only the name already in use can cause
  // the refusal.
  EXPECT_EQ(take(vch_RecogniserStart("first", collect, app_.configText().c_str())), kInvalid);
  EXPECT_EQ(lh_TestLiveObjects(), live);
  // Starting needs a callback, which a JSON request cannot carry, so the command is refused for a
  // registered name and for a free one alike.
  EXPECT_EQ(run("RecogniserStart"), kInvalid);
  EXPECT_EQ(run("RecogniserStart", "{}", "second"), kInvalid);
  // A path that is a number fails while the configuration is read, so the reply is invalid input
  // and not a creation status.
  EXPECT_EQ(take(vch_RecogniserStart("second", collect, "{\"acmodFilepath\": 3}")), kInvalid);
  // A creation failure is answered with its status and registers nothing.
  std::string missing = R"({"acmodFilepath": "/nonexistent/acmod.dat", "contexts": []})";
  EXPECT_EQ(take(vch_RecogniserStart("second", collect, missing.c_str())),
            reply("vch_eStatusErrorCreatingInputStreamForAcmodFile"));
  // A command for "second" would find a recogniser if the failed start had left an entry behind.
  EXPECT_EQ(run("AudioProcessingPause", "{}", "second"), kInvalid);
  EXPECT_EQ(lh_TestLiveObjects(), live);
}

TEST_F(VchJsonEngine, CommandsWithoutData) {
  EXPECT_EQ(run("AudioProcessingPause"), kOk);
  EXPECT_EQ(run("AudioProcessingResume"), kOk);
  EXPECT_EQ(run("GateRecArmAll"), kOk);
  EXPECT_EQ(run("ParameterSet", R"({"name": "LH_FX_PARAM_TSILENCE", "value": 400})"), kOk);
  // The value may be a name such as "LH_TRUE" instead of an integer. A context parameter also
  // needs the contextId, as the refusal without it shows.
  EXPECT_EQ(run("ParameterSet", R"({"name": "LH_CTX_PARAM_TSILENCE", "value": "LH_TRUE", "contextId": 2})"), kOk);
  EXPECT_EQ(run("ParameterSet", R"({"name": "LH_CTX_PARAM_TSILENCE", "value": 1})"), kInvalid);
  // The request is well formed, so it passes parsing and fails only at the lookup of context 42.
  // That is why the status differs from the invalid input above.
  EXPECT_EQ(run("ParameterSet", R"({"name": "LH_CTX_PARAM_TSILENCE", "value": 1, "contextId": 42})"),
            reply("vch_eStatusErrorFindingContextWithTheProvidedId"));
  EXPECT_EQ(run("AudioProcessingResume"), kOk);
  EXPECT_EQ(run("ContextUnload", R"({"contextId": 2})"), kOk);
  // Loads context 2 again after the unload; the commands further down address the same context.
  EXPECT_EQ(run("ContextLoadConstructed", R"({"contextId": 2})"), kOk);
  EXPECT_EQ(run("ContextLoadConstructed", R"({"contextId": 1.5})"), kInvalid);
  EXPECT_EQ(run("ContextUnload", R"({"contextId": "7"})"), kInvalid);
  EXPECT_EQ(run("ContextUnload", R"({"contextId": 42})"), reply("vch_eStatusErrorFindingContextWithTheProvidedId"));
  EXPECT_EQ(run("ContextUpdateAllComputableParameters", R"({"contextId": 2})"), kOk);
  EXPECT_EQ(run("ContextRulesDeactivate", R"({"contextId": 2, "rules": ["lights"]})"), kOk);
  EXPECT_EQ(run("ContextRulesActivate", R"({"contextId": 2, "rules": []})"), kOk);
  // The word "all" and an empty array both select the whole set of rules; another string, such as
  // "some", is refused.
  EXPECT_EQ(run("ContextRulesActivate", R"({"contextId": 2, "rules": "all"})"), kOk);
  EXPECT_EQ(run("ContextRulesActivate", R"({"contextId": 2, "rules": "some"})"), kInvalid);
  EXPECT_EQ(run("NoSuchCommand"), kInvalid);
}

TEST_F(VchJsonEngine, RulesCommandReachesEveryRuleOrTheNamedOnes) {
  // Sets the call counts back, so that calls made while SetUp started the recogniser are not
  // counted.
  lh_TestReset();
  EXPECT_EQ(run("ContextRulesActivate", R"({"contextId": 2, "rules": []})"), kOk);
  // An empty list leads to one call for the whole set, while a list of names leads to one call per
  // name, so two names give a count of 2.
  EXPECT_EQ(lh_TestCallCount("lh_ActivatableActivateAllRules"), 1u);
  EXPECT_EQ(run("ContextRulesDeactivate", R"({"contextId": 2, "rules": ["lights", "calls"]})"), kOk);
  EXPECT_EQ(lh_TestCallCount("lh_ActivatableDeactivateRule"), 2u);
  // An invalid request never reaches the instance.
  lh_TestReset();
  // The bad entry comes second on purpose: if names were applied while being read, "lights" would
  // already have been deactivated and the count would be 1.
  EXPECT_EQ(run("ContextRulesDeactivate", R"({"contextId": 2, "rules": ["lights", 4]})"), kInvalid);
  EXPECT_EQ(lh_TestCallCount("lh_ActivatableDeactivateRule"), 0u);
  EXPECT_EQ(lh_TestCallCount("lh_StateGetState"), 0u);
}

TEST_F(VchJsonEngine, CommandsWithData) {
  // Cutting the last character of kOk removes the outer closing brace, so "result" is expected
  // beside "status" in the same object; the text added here closes it again.
  EXPECT_EQ(run("AcousticModelGetInfo"),
            kOk.substr(0, kOk.size() - 1) +
                R"(,"result":{"languageName":"eng-USA","sampleFrequency":16000,"frameShift":160}})");
  std::string table = run("TableContextQuery", R"({"contextId": 2, "query": "all", "activationValue": 1})");
  EXPECT_EQ(table, kOk.substr(0, kOk.size() - 1) + R"(,"result":{"tableQueryStatus":"LH_TABLECTX_ACTIVATESTATUS_OK"}})");
  // A value the table does not know is an answer and not a failure: helperStatus stays ok and the
  // reason is in tableQueryStatus.
  table = run("TableContextQuery", R"({"contextId": 2, "query": "room = attic", "activationValue": 1})");
  EXPECT_EQ(table,
            kOk.substr(0, kOk.size() - 1) + R"(,"result":{"tableQueryStatus":"LH_TABLECTX_ACTIVATESTATUS_INVALID_VALUE"}})");
  EXPECT_EQ(run("TableContextQuery", R"({"contextId": 2, "query": "all", "activationValue": -1})"), kInvalid);
  EXPECT_EQ(run("TableContextQuery", R"({"contextId": 42, "query": "all", "activationValue": 1})"),
            reply("vch_eStatusErrorFindingContextWithTheProvidedId"));
}

TEST_F(VchJsonEngine, EngineFailuresCarryTheEngineStatus) {
  // Failures from the engine add voconStatus and its description to the helper status. Refusals by
  // the helper itself, such as kInvalid, have neither member.
  lh_TestFailCall("lh_AudioSourceBreak", 1, LH_E_STATE);
  EXPECT_EQ(run("AudioProcessingPause"),
            std::string(R"({"status":{"helperStatus":"vch_eStatusErrorStoppingAudioSource",)") +
                R"("voconStatus":"LH_E_STATE","voconStatusDescription":")" + vch_VoconStatusDescription(LH_E_STATE) +
                R"("}})");
  lh_TestFailCall("lh_ConfigUpdateAllComputedParams", 1, LH_E_NOTSUPPORTED);
  EXPECT_EQ(run("ContextUpdateAllComputableParameters", R"({"contextId": 2})"),
            std::string(R"({"status":{"helperStatus":"vch_eStatusErrorUpdatingAllComputableCtxParams",)") +
                R"("voconStatus":"LH_E_NOTSUPPORTED","voconStatusDescription":"A requested feature is not supported."}})");
  lh_TestFailCall("lh_TableCtxActivate", 1, LH_E_ARG);
  // Only fragments are compared here. The last check makes sure that a failed query gives no
  // "result" member beside the error.
  std::string table = run("TableContextQuery", R"({"contextId": 2, "query": "colour = red", "activationValue": 1})");
  EXPECT_NE(table.find(R"("helperStatus":"vch_eStatusErrorExecutingTableContextActivation")"), std::string::npos)
      << table;
  EXPECT_NE(table.find(R"("voconStatus":"LH_E_ARG")"), std::string::npos) << table;
  EXPECT_EQ(table.find("\"result\""), std::string::npos);
}

TEST_F(VchJsonEngine, SpeechBecomesEventTexts) {
  std::vector<int16_t> audio = vch_test::utterances({"hello washer turn on the light"});
  // Blocks of 160 samples are 10 ms at the model's 16000 Hz. Each call passes a full block, so the
  // audio length must be a multiple of 160.
  for (size_t i = 0; i < audio.size(); i += 160) {
    ASSERT_EQ(take(vch_RecogniserSupplyData("first", audio.data() + i, 160)), kOk) << i;
  }
  ASSERT_FALSE(g_texts.empty());
  std::vector<std::string> types;
  for (const std::string &text : g_texts) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_FALSE(doc.HasParseError()) << text;
    ASSERT_TRUE(doc.IsArray()) << text;
    // One text can hold several events, since each flag of an engine event becomes its own object
    // in the array.
    for (const rapidjson::Value &o : doc.GetArray()) {
      ASSERT_TRUE(o.HasMember("type") && o.HasMember("timeMs")) << text;
      std::string type = o["type"].GetString();
      types.push_back(type);
      if (type == "LH_AUDIOCHAIN_EVENT_RESULT" || type == "LH_AUDIOCHAIN_EVENT_GATEREC_RESULT") {
        ASSERT_TRUE(o["result"].IsObject()) << text;
        EXPECT_TRUE(o["result"].HasMember("_hypotheses")) << text;
        // Results of the main recogniser come from context 2 and gate results from context 1, so
        // the id shows that the right source was asked.
        EXPECT_EQ(o["resultProducerId"].GetInt(), type == "LH_AUDIOCHAIN_EVENT_RESULT" ? 2 : 1) << text;
      }
    }
  }
  // Gives the index of the first event of a type, or n when there is none. Comparing with n
  // therefore checks presence: with 6 events a missing type gives 6, and 6 < 6 fails.
  auto at = [&](const char *t) { return std::find(types.begin(), types.end(), t) - types.begin(); };
  const long n = static_cast<long>(types.size());
  EXPECT_LT(at("LH_AUDIOCHAIN_EVENT_GATEREC_RESULT"), n);
  EXPECT_LT(at("LH_AUDIOCHAIN_EVENT_GATEREC_RESULT"), at("LH_AUDIOCHAIN_EVENT_RESULT"));
  // Together with the next check this also proves that the recognition result is present, because
  // a missing one would have index n.
  EXPECT_LT(at("LH_AUDIOCHAIN_EVENT_RESULT"), at("LH_AUDIOCHAIN_EVENT_SEM3RESULT"));
  EXPECT_LT(at("LH_AUDIOCHAIN_EVENT_SEM3RESULT"), n);
}

TEST_F(VchJsonEngine, RefusingCallbackGives89) {
  g_answer = false;
  std::vector<int16_t> audio = vch_test::utterances({"hello washer"}, 300, 300);
  std::string last;
  for (size_t i = 0; i < audio.size(); i += 160) {
    last = take(vch_RecogniserSupplyData("first", audio.data() + i, 160));
    // Stops at the first reply that is not ok, so last holds the refusal and not the reply to a
    // later block.
    if (last != kOk) break;
  }
  EXPECT_EQ(last, reply("vch_eStatusErrorDuringEventCallback"));
  // One text means that delivery ended with the refused event and the same call did not go on to
  // another.
  EXPECT_EQ(g_texts.size(), 1u);
}

TEST_F(VchJsonEngine, ClosingOneRecogniserKeepsTheOther) {
  ASSERT_EQ(take(vch_RecogniserStart("second", collect, app_.configText().c_str())), kOk);
  EXPECT_EQ(run("RecogniserClose"), kOk);
  // The name is unknown once closed, while "second" still answers, so closing removes one entry
  // and not the whole registry.
  EXPECT_EQ(run("AudioProcessingPause"), kInvalid);
  EXPECT_EQ(run("AudioProcessingPause", "{}", "second"), kOk);
  // RecogniserDestroy ends a registration just as RecogniserClose does: the next command for the
  // name is refused.
  EXPECT_EQ(run("RecogniserDestroy", "{}", "second"), kOk);
  EXPECT_EQ(run("AudioProcessingPause", "{}", "second"), kInvalid);
}

}  // namespace
