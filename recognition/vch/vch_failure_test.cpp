// Numbered failures of vch_Create, vch_Close and the context operations,
// driven through the engine stand-in's fault injection; after each one
// vch_Close releases everything.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "lh_testhooks.h"
#include "recognition/vch/vch.h"
#include "recognition/vch/vch_engine_fixture.h"

using vch_test::SpeechApp;

namespace {

// A true answer lets processing go on; a false one ends it with a status of its own, which the
// callback tests further down rely on.
bool acceptAll(const vch_Event *) { return true; }

// A status holds two codes: the helper's in the low half and the engine's in the high half. Most
// checks compare the halves separately; where the engine half must be 0, some compare the whole
// value instead.
uint32_t helper(vch_Status st) { return vch_HelperStatus(st); }

// Gives both halves by name, so a failed expectation shows which engine error came along with the
// helper's status.
std::string describe(vch_Status st) {
  return std::string(vch_StatusName(helper(st))) + " / " + vch_VoconStatusName(vch_EngineStatus(st));
}

// One engine fault: the nth call of a function fails with a status, or
// answers with a forced out-value.
struct Fault {
  const char *function;
  // Counted from the injection on, not from the start of the test: RulesAndTables fails the first
  // lh_ObjHasInterface although earlier calls were made.
  size_t nth;
  LH_ERROR status;  // 0: an out-value instead
  int outKind;
  LH_U64 outValue;
};

// The status decides the kind of fault, so a Fault with LH_OK forces an out-value. Fault{} has a
// null function and stands for no injection at all; callers test for that before they come here.
void inject(const Fault &f) {
  if (f.status != LH_OK) {
    lh_TestFailCall(f.function, f.nth, f.status);
  } else {
    lh_TestSetOutValue(f.function, f.nth, f.outKind, f.outValue);
  }
}

// LH_E_STATE is the usual error, and some checks below compare against exactly that value. The two
// zeros are the out-value fields, which inject does not read for a failing call.
Fault fails(const char *function, size_t nth = 1, LH_ERROR status = LH_E_STATE) {
  return Fault{function, nth, status, 0, 0};
}

// The call itself reports no error and only its answer is changed. The helper then has no engine
// error to pass on, so cases built with this expect an engine half of 0.
Fault answers(const char *function, int kind, LH_U64 value, size_t nth = 1) {
  return Fault{function, nth, LH_OK, kind, value};
}

struct FailureCase {
  const char *name;
  Fault fault;
  // The helper half that must come back, whatever the engine half holds.
  uint32_t expected;
  bool engineStatus;  // whether the engine status is carried in the high half
  int gates = 1;      // gate contexts in the configuration (0, 1 or 2)
  // A file of the configuration replaced by damaged data ("acmod", "gate",
  // "rec", "sem"): the engine refuses it after finishing its stream, which an
  // injected fault would skip.
  const char *damaged = nullptr;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

// A template over the parameter so that the table of creation and closing faults and the audio
// table with its own case type can share the same setup, configuration and leak check.
template <class Param>
class VchFailureT : public ::testing::TestWithParam<Param> {
 protected:
  // The hooks are global to the process, so faults, counts and traces of an earlier test are
  // dropped before this one starts.
  void SetUp() override { lh_TestReset(); }
  // The order matters: the instance is closed first, because its own objects count as live, then
  // the leak check runs, and only then are the hooks reset for the next test.
  void TearDown() override {
    if (h_ != nullptr) vch_Close(&h_);
    if (!componentsKept_) {
      EXPECT_EQ(lh_TestLiveObjects(), 0u) << "engine objects left behind";
    }
    lh_TestReset();
  }

  // Builds the smallest configuration for the wanted number of gates, from 0 to 2. With no gate
  // the recognition context comes first; it and the semantic context are present in every variant.
  vch_Config *config(int gates, const char *damaged = nullptr) {
    // Swaps in the damaged file for the one part that was named. A path that is not named, or a
    // null damaged, leaves the configuration whole.
    auto pick = [&](const char *which, const std::string &path) {
      return damaged != nullptr && strcmp(damaged, which) == 0 ? app_.damaged() : path;
    };
    std::string text = "{\"acmodFilepath\": \"" + pick("acmod", app_.acmod()) + "\", \"contexts\": [";
    if (gates >= 1) text += "{\"id\": 1, \"type\": \"gateRec\", \"filepath\": \"" + pick("gate", app_.gate()) + "\"},";
    // The second gate uses the same gate file and is not passed through pick, so the name "gate"
    // damages only the context with id 1.
    if (gates >= 2) text += "{\"id\": 4, \"type\": \"gateRec\", \"filepath\": \"" + app_.gate() + "\"},";
    text += "{\"id\": 2, \"type\": \"rec\", \"filepath\": \"" + pick("rec", app_.rec()) + "\"},";
    text += "{\"id\": 3, \"type\": \"sem3\", \"filepath\": \"" + pick("sem", app_.sem()) + "\"}],";
    text += "\"params\": [{\"name\": \"LH_FX_PARAM_TSILENCE\", \"value\": 500}]}";
    vch_Config *c = vch_ParseConfiguration(text.c_str());
    // The text has no place for a callback, so it is set on the parsed structure. A text that did
    // not parse stays null and is caught by the caller.
    if (c != nullptr) c->eventCallback = acceptAll;
    return c;
  }

  // Stores the handle in h_ even when creation fails, so that TearDown can close a half-built
  // instance. The configuration is freed directly after the call, which means that the instance
  // has to run without it.
  vch_Status create(int gates = 1, const char *damaged = nullptr) {
    vch_Config *c = config(gates, damaged);
    EXPECT_NE(c, nullptr);
    vch_Status st = vch_Create(c, &h_);
    vch_ConfigFree(c);
    return st;
  }

  SpeechApp app_;
  vch_Handle *h_ = nullptr;
  // A component whose termination the engine refused stays with what it
  // holds; the helper cannot release it.
  bool componentsKept_ = false;
};

using VchFailure = VchFailureT<FailureCase>;

// Checks both halves. A case that carries no engine status must show 0 there, so an engine code
// that slips through fails the test just as a missing one does.
void expectStatus(vch_Status st, const FailureCase &c, LH_ERROR injected) {
  EXPECT_EQ(helper(st), c.expected) << describe(st);
  if (c.engineStatus) {
    EXPECT_EQ(vch_EngineStatus(st), static_cast<uint32_t>(injected)) << describe(st);
  } else {
    EXPECT_EQ(vch_EngineStatus(st), 0u) << describe(st);
  }
}

// ---- vch_Create ----

class VchCreateFailure : public VchFailure {};

TEST_P(VchCreateFailure, ReportsItsStatus) {
  const FailureCase &c = GetParam();
  // Damaged-file cases have no function to inject; the engine itself then finds the bad data, and
  // LH_E_DATA is the code expected in the high half.
  if (c.fault.function != nullptr) inject(c.fault);
  vch_Status st = create(c.gates, c.damaged);
  expectStatus(st, c, c.fault.function != nullptr ? c.fault.status : LH_E_DATA);
  ASSERT_NE(h_, nullptr) << "the half-built instance is handed out";
  // A failed creation still hands out its instance, in the creating state, and closing it is the
  // caller's task. The close must accept whatever had been built by then; TearDown afterwards
  // counts what is left.
  EXPECT_EQ(h_->state, uint32_t{vch_eStateCreating});
  vch_Close(&h_);
  EXPECT_EQ(h_, nullptr);
}

// Where a function is called several times, the position picks the step. Links are made along the
// chain: 1 source to Fx, 2 Fx to jump-back buffer, and 3 from the buffer to the first gate, or to
// the recogniser when gates is 0. Call 4 follows the first gate: with one gate it is the last
// gate's link, with two it joins the gates. A new link in the chain shifts these numbers, so the
// cases must be changed along with it.
const FailureCase kCreateCases[] = {
    {"InitBase", fails("lh_InitBase"), vch_eStatusErrorInitialisingBaseComponent, true},
    {"InitAsr", fails("lh_InitAsr"), vch_eStatusErrorInitialisingAsrComponent, true},
    {"InitSem3", fails("lh_InitSem3"), vch_eStatusErrorInitialisingSem3Component, true},
    {"DamagedAcmod", Fault{}, vch_eStatusErrorCreatingAcmodObject, true, 1, "acmod"},
    {"DamagedGateCtx", Fault{}, vch_eStatusErrorCreatingContextObject, true, 1, "gate"},
    {"DamagedRecCtx", Fault{}, vch_eStatusErrorCreatingContextObject, true, 1, "rec"},
    {"DamagedSem3Ctx", Fault{}, vch_eStatusErrorCreatingContextObject, true, 1, "sem"},
    {"CreateCtxEmpty", answers("lh_CreateCtx", LH_TEST_OUT_NULLOBJ, 0), vch_eStatusErrorCreatingContextObject,
     false},
    {"SetUserData", fails("lh_ObjSetUserData", 2), vch_eStatusErrorAppendingContextUserData, true},
    {"CreateAudioSource", fails("lh_CreateAudioSource"), vch_eStatusErrorCreatingAudioSourceObject, true},
    {"CreateFx", fails("lh_CreateFx"), vch_eStatusErrorCreatingFxObject, true},
    {"CreateJb", fails("lh_CreateJumpBackBuffer"), vch_eStatusErrorCreatingJbObject, true},
    {"CreateGateRec", fails("lh_CreateGateRec"), vch_eStatusErrorCreatingGateRecogniserObject, true},
    {"CreateRec", fails("lh_CreateRec"), vch_eStatusErrorCreatingMainRecogniserObject, true},
    {"CreateSem3Eng", fails("lh_CreateSem3Eng"), vch_eStatusErrorCreatingSem3Object, true},
    {"BorrowInfo", fails("lh_AcModBorrowInfo"), vch_eStatusErrorGettingAcmodInfo, true},
    {"LinkFx", fails("lh_ProducerSetConsumer", 1), vch_eStatusErrorLinkingFxToAudioSource, true},
    {"LinkJb", fails("lh_ProducerSetConsumer", 2), vch_eStatusErrorLinkingJbToFx, true},
    {"LinkRecToJb", fails("lh_ProducerSetConsumer", 3), vch_eStatusErrorLinkingRecogniserToJb, true, 0},
    {"LinkFirstGate", fails("lh_ProducerSetConsumer", 3), vch_eStatusErrorLinkingFirstGateRecToJb, true},
    {"LinkGates", fails("lh_ProducerSetConsumer", 4), vch_eStatusErrorLinkingGateRecognisers, true, 2},
    {"LinkLastGate", fails("lh_ProducerSetConsumer", 4), vch_eStatusErrorLinkingLastGateRecToJb, true},
    {"LinkSem3", fails("lh_ResultProducerSetResultConsumer"), vch_eStatusErrorLinkingRecToSem3, true},
    {"FxConfigure", fails("lh_FxConfigure"), vch_eStatusErrorConfiguringFxWithTheAcmod, true},
    {"AudioType", fails("lh_CreateAudioTypeSamples"), vch_eStatusErrorCreatingAudioTypeObject, true},
    {"SetAudioType", fails("lh_AudioSourceSetAudioType"), vch_eStatusErrorSettingAudioTypeOnAudioSource, true},
    {"FrameSize", fails("lh_AudioTypeGetFrameSize"), vch_eStatusErrorGettingAudioTypeFrameSize, true},
    {"CloseAudioType", fails("lh_ObjClose"), vch_eStatusErrorClosingAudioTypeObject, true},
    {"Parameter", fails("lh_ConfigSetParam", 1, LH_E_ARG), vch_eStatusErrorSettingParameterOnStoppedAudioChain,
     true},
    {"ParameterState", fails("lh_StateGetState"), vch_eStatusErrorGettingObjectState, true},
    {"CanSetGateCtx", fails("lh_GateRecCanSetCtx"), vch_eStatusErrorWhileCheckingGateContextSuitability, true},
    {"GateCtxUnsuitable", answers("lh_GateRecCanSetCtx", LH_TEST_OUT_ANSWER, 0),
     vch_eStatusErrorGateContextUnsuitable, false},
    {"SetGateCtx", fails("lh_GateRecSetCtx"), vch_eStatusErrorLoadingGateContextOnRecogniser, true},
    {"AddRecCtx", fails("lh_RecAddCtx"), vch_eStatusErrorLoadingContextOnMainRecogniser, true},
    {"AddSem3Ctx", fails("lh_Sem3EngAddSem3Ctx"), vch_eStatusErrorLoadingContextOnSem3Engine, true},
    {"Sem3CtxRefused", answers("lh_Sem3EngAddSem3Ctx", LH_TEST_OUT_ANSWER, 1),
     vch_eStatusErrorLoadingContextOnSem3Engine, false},
    {"ArmGate", fails("lh_GateRecArm"), vch_eStatusErrorArmingGateRecogniser, true},
    {"StartSource", fails("lh_AudioSourceStart"), vch_eStatusErrorStartingAudioSource, true},
};

// The case name becomes part of the test name, so names must be unique within a table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, VchCreateFailure, ::testing::ValuesIn(kCreateCases),
                         [](const ::testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.name); });

// Failures of the helper's own checks and of the adaptors (engine half 0).
struct ConfigCase {
  const char *name;
  // A plain function pointer, so the lambdas in the table cannot capture; what they need comes in
  // as arguments.
  void (*edit)(vch_Config *, const SpeechApp &);
  uint32_t expected;
};

void PrintTo(const ConfigCase &c, std::ostream *os) { *os << c.name; }

// Stands apart from the shared fixture because each case changes the parsed configuration itself.
// The test therefore resets the hooks, closes the instance and counts live objects on its own.
class VchCreateConfigFailure : public ::testing::TestWithParam<ConfigCase> {};

// The old path is released with free before the copy takes its place, so the configuration holds
// one allocated string there before and after the change.
void setPath(char **place, const std::string &path) {
  free(*place);
  *place = vch_DuplicateString(path.c_str());
}

TEST_P(VchCreateConfigFailure, ReportsItsStatus) {
  lh_TestReset();
  SpeechApp app;
  std::string text = "{\"acmodFilepath\": \"" + app.acmod() +
                     "\", \"contexts\": [{\"id\": 2, \"type\": \"rec\", \"filepath\": \"" + app.rec() + "\"}]}";
  vch_Config *config = vch_ParseConfiguration(text.c_str());
  ASSERT_NE(config, nullptr);
  config->eventCallback = acceptAll;
  // The change is made after parsing, so vch_Create meets values that did not have to pass the
  // parser.
  GetParam().edit(config, app);
  vch_Handle *h = nullptr;
  vch_Status st = vch_Create(config, &h);
  vch_ConfigFree(config);
  EXPECT_EQ(helper(st), GetParam().expected) << describe(st);
  // These failures are found before the engine is asked, or in opening a stream, so there is no
  // engine code to report.
  EXPECT_EQ(vch_EngineStatus(st), 0u);
  vch_Close(&h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(lh_TestLiveObjects(), 0u);
}

// The out-of-range cases use numbers outside the known sets: load types 2 and 5, context type 7.
// The image cases switch to loading from memory while no image is set, and ParamsMissing announces
// one parameter without an array.
const ConfigCase kConfigCases[] = {
    {"MissingAcmodFile", [](vch_Config *c, const SpeechApp &a) { setPath(&c->acmodFilePath, a.dir().file("no")); },
     vch_eStatusErrorCreatingInputStreamForAcmodFile},
    {"AcmodImageMissing", [](vch_Config *c, const SpeechApp &) { c->acmodLoadType = vch_eLoadMemory; },
     vch_eStatusErrorCreatingInputStreamForAcmodFromMemory},
    {"AcmodLoadType", [](vch_Config *c, const SpeechApp &) { c->acmodLoadType = 2; },
     vch_eStatusErrorUnknownAcmodLoadingType},
    {"MissingContextFile",
     [](vch_Config *c, const SpeechApp &a) { setPath(&c->contexts[0].filePath, a.dir().file("none")); },
     vch_eStatusErrorCreatingInputStreamForContextFile},
    {"ContextImageMissing", [](vch_Config *c, const SpeechApp &) { c->contexts[0].loadType = vch_eLoadMemory; },
     vch_eStatusErrorCreatingInputStreamForContextFromMemory},
    {"ContextLoadType", [](vch_Config *c, const SpeechApp &) { c->contexts[0].loadType = 5; },
     vch_eStatusErrorUnknownContextLoadingType},
    {"ContextType", [](vch_Config *c, const SpeechApp &) { c->contexts[0].type = 7; },
     vch_eStatusErrorUnknownContextType},
    {"ParamsMissing", [](vch_Config *c, const SpeechApp &) { c->paramCount = 1; },
     vch_eStatusErrorNullPointerPassed},
    {"ParameterComponent",
     [](vch_Config *c, const SpeechApp &) {
       // Allocated on the heap because the configuration is read after the lambda has returned.
       c->params = static_cast<vch_Parameter *>(calloc(1, sizeof(vch_Parameter)));
       // The third value is the component and the fourth the id. Component 9 matches nothing, so
       // the search for an object to update fails before an id could matter.
       c->params[0] = vch_Parameter{LH_FX_PARAM_TSILENCE, 1, 9, 0};
       c->paramCount = 1;
     },
     vch_eStatusErrorFindingObjectToUpdateParameter},
    {"ParameterUnknownGate",
     [](vch_Config *c, const SpeechApp &) {
       c->params = static_cast<vch_Parameter *>(calloc(1, sizeof(vch_Parameter)));
       // Here the component is a known one, but the configuration has no gate with id 99, which
       // leads to the more specific status.
       c->params[0] = vch_Parameter{LH_GATEREC_PARAM_GARBAGE, 1, vch_eComponentGateRec, 99};
       c->paramCount = 1;
     },
     vch_eStatusErrorFindingGateRecWithTheProvidedId},
};

INSTANTIATE_TEST_SUITE_P(Table, VchCreateConfigFailure, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase> &i) { return std::string(i.param.name); });

// An arena confined to a caller block that is too small for the engine.
TEST(VchCreateHeap, CallerBlockRunsOut) {
  lh_TestReset();
  SpeechApp app;
  std::string text = "{\"acmodFilepath\": \"" + app.acmod() +
                     "\", \"contexts\": [{\"id\": 2, \"type\": \"rec\", \"filepath\": \"" + app.rec() + "\"}]}";
  vch_Config *config = vch_ParseConfiguration(text.c_str());
  ASSERT_NE(config, nullptr);
  config->eventCallback = acceptAll;
  // 1600 bytes let the component setup pass and run out when the acoustic model is created. If the
  // engine came to need more or less memory in the earlier steps, the failure would move to
  // another status and this size would have to follow.
  std::vector<unsigned char> block(1600);
  config->heapType = vch_eHeapCallerBlock;
  config->heapBlock = block.data();
  config->heapBlockSize = block.size();
  // The instance itself is placed in a second caller block of the size the helper asks for. Both
  // vectors must outlive the handle, which is why the close comes before the end of the scope.
  std::vector<unsigned char> memory(vch_GetInstanceSize());
  config->instanceMemory = memory.data();
  config->instanceMemorySize = memory.size();
  vch_Handle *h = nullptr;
  vch_Status st = vch_Create(config, &h);
  vch_ConfigFree(config);
  EXPECT_EQ(helper(st), vch_eStatusErrorCreatingAcmodObject) << describe(st);
  EXPECT_EQ(vch_EngineStatus(st), static_cast<uint32_t>(LH_E_RESOURCE)) << describe(st);
  // The handle is the caller's block itself and not a copy, and callerMemory marks it as such.
  EXPECT_EQ(static_cast<void *>(h), static_cast<void *>(memory.data()));
  EXPECT_TRUE(h->callerMemory);
  vch_Close(&h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(lh_TestLiveObjects(), 0u);
}

// ---- vch_Close ----

class VchCloseFailure : public VchFailure {};

TEST_P(VchCloseFailure, ReportsTheFirstFailureAndStillDestroys) {
  const FailureCase &c = GetParam();
  ASSERT_EQ(helper(create(c.gates)), vch_eStatusOk);
  // Creation has called many of the same engine functions, so the hooks are reset here and the
  // positions in the table concern vch_Close alone.
  lh_TestReset();
  inject(c.fault);
  // A component that the engine refuses to terminate keeps its objects, so TearDown must leave out
  // the leak check for these cases.
  componentsKept_ = strcmp(c.fault.function, "lh_ComponentTerminate") == 0;
  // Closing goes on past a failed step and reports that first failure; the handle is null
  // afterwards in every case.
  vch_Status st = vch_Close(&h_);
  expectStatus(st, c, c.fault.status);
  EXPECT_EQ(h_, nullptr);
}

// The positions follow the teardown order with one gate. lh_ObjClose takes the semantic engine,
// recogniser, gate, buffer, Fx and source as calls 1 to 6, then the three contexts as 7 to 9, and
// the acoustic model as 10; position 8 is thus the second context. Consumers are released from the
// source onwards, and components end in the order semantic, recognition, base.
const FailureCase kCloseCases[] = {
    {"SourceState", fails("lh_StateGetState"), vch_eStatusErrorGettingObjectState, true},
    {"SourceOddState", answers("lh_StateGetState", LH_TEST_OUT_STATE, 0x1234),
     vch_eStatusErrorStoppingAudioSourceInThisState, false},
    {"Break", fails("lh_AudioSourceBreak"), vch_eStatusErrorStoppingAudioSource, true},
    {"ClearGateCtx", fails("lh_GateRecClearCtx"), vch_eStatusErrorRemovingContextFromGateRecogniser, true},
    {"RemoveRecCtx", fails("lh_RecRemoveCtx"), vch_eStatusErrorRemovingContextFromMainRecogniser, true},
    {"RemoveSem3Ctx", fails("lh_Sem3EngRemoveSem3Ctx"), vch_eStatusErrorRemovingContextFromSem3Engine, true},
    {"Sem3CtxRemovalRefused", answers("lh_Sem3EngRemoveSem3Ctx", LH_TEST_OUT_ANSWER, 1),
     vch_eStatusErrorRemovingContextFromSem3Engine, false},
    {"ReleaseRecConsumer", fails("lh_ResultProducerReleaseResultConsumer"), vch_eStatusErrorReleasingRecConsumer,
     true},
    {"ReleaseSourceConsumer", fails("lh_ProducerReleaseConsumer", 1), vch_eStatusErrorReleasingAudioSourceConsumer,
     true},
    {"ReleaseFxConsumer", fails("lh_ProducerReleaseConsumer", 2), vch_eStatusErrorReleasingFxConsumer, true},
    {"ReleaseJbConsumer", fails("lh_ProducerReleaseConsumer", 3), vch_eStatusErrorReleasingJbConsumer, true},
    {"ReleaseGateConsumer", fails("lh_ProducerReleaseConsumer", 4), vch_eStatusErrorReleasingGateRecConsumer, true},
    {"CloseSem3Eng", fails("lh_ObjClose", 1), vch_eStatusErrorClosingSem3Engine, true},
    {"CloseRec", fails("lh_ObjClose", 2), vch_eStatusErrorClosingMainRecogniserObject, true},
    {"CloseGateRec", fails("lh_ObjClose", 3), vch_eStatusErrorClosingGateRecogniserObject, true},
    {"CloseJb", fails("lh_ObjClose", 4), vch_eStatusErrorClosingJbObject, true},
    {"CloseFx", fails("lh_ObjClose", 5), vch_eStatusErrorClosingFxObject, true},
    {"CloseSource", fails("lh_ObjClose", 6), vch_eStatusErrorClosingAudioSourceObject, true},
    {"CloseContext", fails("lh_ObjClose", 8), vch_eStatusErrorClosingRecognitionContextObject, true},
    {"CloseAcmod", fails("lh_ObjClose", 10), vch_eStatusErrorClosingAcmodObject, true},
    {"TerminateSem3", fails("lh_ComponentTerminate", 1), vch_eStatusErrorTerminatingSem3Component, true},
    {"TerminateAsr", fails("lh_ComponentTerminate", 2), vch_eStatusErrorTerminatingAsrComponent, true},
    {"TerminateBase", fails("lh_ComponentTerminate", 3), vch_eStatusErrorTerminatingBaseComponent, true},
};

INSTANTIATE_TEST_SUITE_P(Table, VchCloseFailure, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<FailureCase> &i) { return std::string(i.param.name); });

// ---- Context operations ----

class VchContextFailure : public VchFailure {
 protected:
  // Each test here starts from a running instance with contexts 1 (gate), 2 (recognition) and 3
  // (semantic). If creation fails, the assertion keeps the test body from running.
  void SetUp() override {
    VchFailure::SetUp();
    ASSERT_EQ(helper(create()), vch_eStatusOk);
  }
  // Makes a list of one word with user id 5. It belongs to the test until vch_AddContext accepts
  // it; a list that is refused or never added must be closed by hand.
  LH_OBJ makeList(const char *word = "alice") {
    vch_ListEntry entry{word, 5};
    vch_ListContextSource source{&entry, 1, vch_eLoadFile, app_.clc().c_str(), nullptr, 0};
    LH_OBJ list = lh_GetNullObj();
    EXPECT_EQ(helper(vch_CreateListContext(h_, &source, &list)), vch_eStatusOk);
    return list;
  }
};

TEST_F(VchContextFailure, AddContextLimitsAndCollisions) {
  LH_OBJ list = makeList();
  // The refused list still belongs to the test, which is why the same object can be added under id
  // 10 two lines later.
  EXPECT_EQ(helper(vch_AddContext(h_, vch_eContextRec, vch_test::kRecId, list)), vch_eStatusErrorContextIdCollision);
  EXPECT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 10, lh_GetNullObj())), vch_eStatusErrorNullPointerPassed);
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 10, list)), vch_eStatusOk);
  // Three configured contexts, id 10 and the six ids 11 to 16 make 10, which is the limit. The
  // next one is refused and must be closed here, or the leak check would count it.
  for (int32_t id = 11; id < 17; ++id) ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, id, makeList())), 0u);
  ASSERT_EQ(h_->contextCount, 10u);
  LH_OBJ extra = makeList();
  EXPECT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 30, extra)), vch_eStatusErrorContextsLimitExceeded);
  lh_ObjClose(&extra);
}

TEST_F(VchContextFailure, ListContextFailuresLeaveNothingBehind) {
  // The instance is alive during the whole test, so leaks show as a difference from this count and
  // not from zero.
  const size_t live = lh_TestLiveObjects();
  vch_ListEntry entry{"alice", 5};
  struct Case {
    const char *name;
    Fault fault;
    uint32_t expected;
    bool engineStatus;
  } cases[] = {
      {"DamagedClc", Fault{}, vch_eStatusErrorCreatingClcObject, false},
      {"EmptyList", fails("lh_CreateEmptyListCtx"), vch_eStatusErrorCreatingContextObject, true},
      {"InitPron", fails("lh_InitPron"), vch_eStatusErrorInitialisingPronComponent, true},
      {"Fetch", fails("lh_TransLookUpFetch"), vch_eStatusErrorFetchingTranscriptions, true},
      {"AddTerm", fails("lh_ListCtxAddTermSeq"), vch_eStatusErrorAddingContextTerminals, true},
      {"TermRefused", answers("lh_ListCtxAddTermSeq", LH_TEST_OUT_ANSWER, 0), vch_eStatusErrorAddingContextTerminals,
       false},
      {"Return", fails("lh_TransLookUpReturnTranscriptions"), vch_eStatusErrorReleasingTranscriptions, true},
      {"Optimise", fails("lh_ConfigSetParam"), vch_eStatusErrorSettingContextOptimisation, true},
      {"Commit", fails("lh_ListCtxCommit"), vch_eStatusErrorCommittingContext, true},
      {"CloseClc", fails("lh_ObjClose"), vch_eStatusErrorClosingClcObject, true},
      {"TerminatePron", fails("lh_ComponentTerminate"), vch_eStatusErrorTerminatingPronComponent, true},
  };
  for (const Case &c : cases) {
    // Clears the fault of the case before, so that a fault which was not used up cannot strike in
    // this one.
    lh_TestReset();
    if (c.fault.function != nullptr) inject(c.fault);
    const bool damaged = c.fault.function == nullptr;
    vch_ListContextSource source{&entry, 1, vch_eLoadFile, damaged ? app_.damaged().c_str() : app_.clc().c_str(),
                                 nullptr, 0};
    LH_OBJ list = lh_GetNullObj();
    vch_Status st = vch_CreateListContext(h_, &source, &list);
    // Disarmed before the checks and before the next round; the status in st has already been
    // taken.
    lh_TestReset();
    EXPECT_EQ(helper(st), c.expected) << c.name << ": " << describe(st);
    EXPECT_EQ(vch_EngineStatus(st), c.engineStatus ? uint32_t{LH_E_STATE} : 0u) << c.name;
    // Every failure must hand back the null object, whether the list was never made or was made
    // and closed again.
    EXPECT_TRUE(lh_ObjIsNull(list)) << c.name;
    // Faults that keep the engine from closing leave their object; the rest
    // leave nothing.
    if (strcmp(c.name, "CloseClc") != 0 && strcmp(c.name, "TerminatePron") != 0) {
      EXPECT_EQ(lh_TestLiveObjects(), live) << c.name;
    }
  }
  // Missing pronunciation data and an unknown load type.
  vch_ListContextSource missing{&entry, 1, vch_eLoadFile, "/nonexistent/clc.dat", nullptr, 0};
  // These three fail before pronunciation data exists, each in a different branch of the load
  // type: a path that cannot be opened, memory without an image, and a type that is neither.
  LH_OBJ list = lh_GetNullObj();
  EXPECT_EQ(helper(vch_CreateListContext(h_, &missing, &list)), vch_eStatusErrorCreatingInputStreamForClcFile);
  missing.pronLoadType = vch_eLoadMemory;
  EXPECT_EQ(helper(vch_CreateListContext(h_, &missing, &list)), vch_eStatusErrorCreatingInputStreamForClcFromMemory);
  missing.pronLoadType = 4;
  EXPECT_EQ(helper(vch_CreateListContext(h_, &missing, &list)), vch_eStatusErrorUnknownClcLoadingType);
  EXPECT_TRUE(lh_ObjIsNull(list));
}

TEST_F(VchContextFailure, EmptyListIsCommitted) {
  // A null array is valid here because the count is 0. The loop over the terms does not run, but
  // the commit must still happen once, or the list would not be ready for use.
  vch_ListContextSource source{nullptr, 0, vch_eLoadFile, app_.clc().c_str(), nullptr, 0};
  LH_OBJ list = lh_GetNullObj();
  lh_TestReset();
  ASSERT_EQ(helper(vch_CreateListContext(h_, &source, &list)), vch_eStatusOk);
  EXPECT_EQ(lh_TestCallCount("lh_ListCtxAddTermSeq"), 0u);
  EXPECT_EQ(lh_TestCallCount("lh_ListCtxCommit"), 1u);
  lh_ObjClose(&list);
}

TEST_F(VchContextFailure, SlotPlacementFailures) {
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 10, makeList())), vch_eStatusOk);
  EXPECT_EQ(helper(vch_SetSlotContext(h_, 10, 2, nullptr)), vch_eStatusErrorNullPointerPassed);
  EXPECT_EQ(helper(vch_SetSlotContext(h_, 99, 2, "SLM#contact")), vch_eStatusErrorFindingContextWithTheProvidedId);
  EXPECT_EQ(helper(vch_SetSlotContext(h_, 10, 99, "SLM#contact")), vch_eStatusErrorFindingContextWithTheProvidedId);
  // Host or guest not of type 0: refused, nothing recorded.
  EXPECT_EQ(helper(vch_SetSlotContext(h_, 10, 1, "SLM#contact")), vch_eStatusErrorInvalidInput);
  // Context 3 is of the semantic type, so here the guest is at fault; in the line before it was
  // the host, which is a gate.
  EXPECT_EQ(helper(vch_SetSlotContext(h_, 3, 2, "SLM#contact")), vch_eStatusErrorInvalidInput);
  vch_ContextEntry *guest = nullptr;
  ASSERT_EQ(helper(vch_FindContextById(h_, 10, &guest)), vch_eStatusOk);
  EXPECT_EQ(guest->guestSlotCount, 0u);

  // The engine is made to refuse the placement, which happens after the record is written and the
  // host unloaded, so the effects of those earlier steps remain visible.
  lh_TestFailCall("lh_HostCtxSetCtx", 1, LH_E_ARG);
  vch_Status st = vch_SetSlotContext(h_, 10, 2, "SLM#nothing");
  EXPECT_EQ(helper(st), vch_eStatusErrorSettingContextToHost) << describe(st);
  EXPECT_EQ(vch_EngineStatus(st), uint32_t{LH_E_ARG});
  // The placement was recorded before the engine refused it; vch_Close
  // clears and frees it.
  EXPECT_EQ(guest->guestSlotCount, 1u);
  EXPECT_EQ(h_->state, uint32_t{vch_eStatePaused}) << "a failure leaves processing paused";
}

TEST_F(VchContextFailure, OneGuestInTwoHostsIsClearedFromBoth) {
  // A second host: the same grammar loaded again under id 5.
  ASSERT_EQ(helper(vch_CreateContextFromFile(h_, vch_eContextRec, 5, app_.rec().c_str())), vch_eStatusOk);
  // Creating a context from a file does not load it, so the second host is put on the recogniser
  // explicitly.
  ASSERT_EQ(helper(vch_ContextLoadConstructed(h_, 5)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 10, makeList())), vch_eStatusOk);
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 11, makeList("bob"))), vch_eStatusOk);
  ASSERT_EQ(helper(vch_SetSlotContext(h_, 10, 2, "SLM#contact")), vch_eStatusOk);
  ASSERT_EQ(helper(vch_SetSlotContext(h_, 10, 5, "SLM#contact")), vch_eStatusOk);
  vch_ContextEntry *guest = nullptr;
  ASSERT_EQ(helper(vch_FindContextById(h_, 10, &guest)), vch_eStatusOk);
  ASSERT_EQ(guest->guestSlotCount, 2u);
  // Unloading a guest leaves the recogniser alone.
  lh_TestReset();
  // A guest is reached through its host's slot and is not itself on the recogniser, so unloading
  // it must succeed without a removal there.
  EXPECT_EQ(helper(vch_ContextUnload(h_, 10)), vch_eStatusOk);
  EXPECT_EQ(lh_TestCallCount("lh_RecRemoveCtx"), 0u);

  lh_TestReset();
  ASSERT_EQ(helper(vch_ContextDestroy(h_, 10)), vch_eStatusOk);
  // One round for each of the two hosts: a removal from the recogniser, a cleared slot and a new
  // load, hence 2 for each count.
  EXPECT_EQ(lh_TestCallCount("lh_HostCtxClearCtx"), 2u);
  EXPECT_EQ(lh_TestCallCount("lh_RecRemoveCtx"), 2u);
  EXPECT_EQ(lh_TestCallCount("lh_RecAddCtx"), 2u);
  // The later entry moved forward and still produces under its own id.
  vch_ContextEntry *moved = nullptr;
  ASSERT_EQ(helper(vch_FindContextById(h_, 11, &moved)), vch_eStatusOk);
  // The array held six contexts with 11 last. With 10 gone, five are left and 11 has moved from
  // index 5 to index 4, the new last place.
  EXPECT_EQ(moved, &h_->contexts[h_->contextCount - 1]);
  void *userData = nullptr;
  ASSERT_EQ(lh_ObjGetUserData(moved->object, &userData), LH_OK);
  // The engine object carries a pointer to its entry, by which results find their context id. When
  // the entry moves, the pointer must be set again, or results would be credited to the wrong
  // context.
  EXPECT_EQ(userData, moved);
  bool running = false;
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &running)), vch_eStatusOk);
  EXPECT_TRUE(running);
}

TEST_F(VchContextFailure, SlotReferencesFollowAHostThatMoves) {
  // The order of adding is the point: 10 sits before host 5 and the host before guest 11, so
  // removing 10 moves both the host and the guest that refers to it.
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 10, makeList())), vch_eStatusOk);
  ASSERT_EQ(helper(vch_CreateContextFromFile(h_, vch_eContextRec, 5, app_.rec().c_str())), vch_eStatusOk);
  ASSERT_EQ(helper(vch_ContextLoadConstructed(h_, 5)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 11, makeList("bob"))), vch_eStatusOk);
  ASSERT_EQ(helper(vch_SetSlotContext(h_, 11, 5, "SLM#contact")), vch_eStatusOk);
  // Destroying an entry before the host moves the host one place forward.
  ASSERT_EQ(helper(vch_ContextDestroy(h_, 10)), vch_eStatusOk);
  vch_ContextEntry *guest = nullptr;
  ASSERT_EQ(helper(vch_FindContextById(h_, 11, &guest)), vch_eStatusOk);
  ASSERT_EQ(guest->guestSlotCount, 1u);
  EXPECT_EQ(guest->guestSlots[0].host->id, 5);
  vch_ContextEntry *host = nullptr;
  ASSERT_EQ(helper(vch_FindContextById(h_, 5, &host)), vch_eStatusOk);
  // The pointer itself must match the host's new place. The id check alone could not tell whether
  // the reference leads to the entry in the array.
  EXPECT_EQ(guest->guestSlots[0].host, host);
  // The guest comes out of the host's slot again.
  lh_TestReset();
  lh_TestTraceEnable(LH_TRUE);
  // Destroying the guest has to reach the host through the moved reference. A count of 1 shows
  // only that the slot call was made, so the trace is read as well.
  ASSERT_EQ(helper(vch_ContextDestroy(h_, 11)), vch_eStatusOk);
  EXPECT_EQ(lh_TestCallCount("lh_HostCtxClearCtx"), 1u);
  bool cleared = false;
  for (size_t i = 0; i < lh_TestTraceCount(); ++i) {
    std::string line = lh_TestTraceLine(i);
    // rfind with position 0 is a test for the start of the line. The traced call must end in " =
    // 0", the engine's success code, and the length is checked first because size() - 4 would wrap
    // around on a shorter line.
    if (line.rfind("lh_HostCtxClearCtx(", 0) == 0) cleared = line.size() >= 4 && line.substr(line.size() - 4) == " = 0";
  }
  EXPECT_TRUE(cleared) << "the slot is cleared on the host itself";
  // A host destroyed before its guest takes the guest's reference with it.
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 12, makeList("carol"))), vch_eStatusOk);
  ASSERT_EQ(helper(vch_SetSlotContext(h_, 12, 5, "SLM#contact")), vch_eStatusOk);
  ASSERT_EQ(helper(vch_ContextDestroy(h_, 5)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_FindContextById(h_, 12, &guest)), vch_eStatusOk);
  // With the host gone its slot no longer exists, so the record must vanish from the guest;
  // otherwise destroying the guest later would follow a reference to an entry that has been
  // removed.
  EXPECT_EQ(guest->guestSlotCount, 0u);
}

TEST_F(VchContextFailure, CloseClearsEveryHostSlot) {
  ASSERT_EQ(helper(vch_AddContext(h_, vch_eContextRec, 10, makeList())), vch_eStatusOk);
  ASSERT_EQ(helper(vch_SetSlotContext(h_, 10, 2, "SLM#contact")), vch_eStatusOk);
  lh_TestReset();
  // Makes the clearing of the slot fail during the close, which proves that vch_Close does that
  // step. The failure is reported and the instance is destroyed all the same.
  lh_TestFailCall("lh_HostCtxClearCtx", 1, LH_E_STATE);
  vch_Status st = vch_Close(&h_);
  EXPECT_EQ(helper(st), vch_eStatusErrorClearingContextFromHost) << describe(st);
  EXPECT_EQ(h_, nullptr);
}

TEST_F(VchContextFailure, RulesAndTables) {
  // The grammar context has rules; the list context (a plain list) has none.
  EXPECT_EQ(helper(vch_ContextRulesDeactivate(h_, 2, nullptr, 0)), vch_eStatusOk);
  EXPECT_EQ(helper(vch_ContextRulesActivate(h_, 2, nullptr, 0)), vch_eStatusOk);
  const char *rules[] = {"lights"};
  lh_TestReset();
  // A non-null array with count 0 names no rule. It must not be taken for the null array, which
  // means all rules, so neither engine function may be called.
  EXPECT_EQ(helper(vch_ContextRulesDeactivate(h_, 2, rules, 0)), vch_eStatusOk);
  EXPECT_EQ(lh_TestCallCount("lh_ActivatableDeactivateRule"), 0u);
  EXPECT_EQ(lh_TestCallCount("lh_ActivatableDeactivateAllRules"), 0u);
  EXPECT_EQ(helper(vch_ContextRulesDeactivate(h_, 2, rules, 1)), vch_eStatusOk);
  EXPECT_EQ(lh_TestCallCount("lh_ActivatableDeactivateRule"), 1u);
  EXPECT_EQ(helper(vch_ContextRulesActivate(h_, 99, rules, 1)), vch_eStatusErrorFindingContextWithTheProvidedId);

  // A failure leaves the steps before it done: the context stays off its
  // recogniser and processing stays paused.
  lh_TestFailCall("lh_ActivatableActivateRule", 1, LH_E_ARG);
  EXPECT_EQ(helper(vch_ContextRulesActivate(h_, 2, rules, 1)), vch_eStatusErrorChangingActivationOfRule);
  EXPECT_EQ(h_->state, uint32_t{vch_eStatePaused});
  // Repairs by hand what the failed call left behind: load the context first, then resume. The
  // same pair follows the next failure, since both strike after the unload.
  ASSERT_EQ(helper(vch_ContextLoadConstructed(h_, 2)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);
  lh_TestFailCall("lh_ActivatableActivateAllRules", 1, LH_E_ARG);
  EXPECT_EQ(helper(vch_ContextRulesActivate(h_, 2, nullptr, 0)), vch_eStatusErrorChangingActivationOfAllRulesInContext);
  ASSERT_EQ(helper(vch_ContextLoadConstructed(h_, 2)), vch_eStatusOk);
  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);
  // This fault strikes while it is still being decided whether the context must come off, so
  // nothing has been unloaded and resuming is enough.
  lh_TestFailCall("lh_ObjHasInterface", 1, LH_E_ARG);
  EXPECT_EQ(helper(vch_ContextRulesActivate(h_, 2, nullptr, 0)), vch_eStatusErrorCheckingObjectInterface);
  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);
  // A context with none of the rule interfaces.
  lh_TestSetOutValue("lh_ObjHasInterface", 0, LH_TEST_OUT_ANSWER, 0);
  // Position 0 forces the answer on each call, which this needs because the grammar, host, table
  // and gate interfaces are asked in turn and all four must say no.
  EXPECT_EQ(helper(vch_ContextRulesActivate(h_, 2, nullptr, 0)), vch_eStatusErrorUnknownContextType);
  // The forced answer must go before processing resumes, as it would otherwise stay in force for
  // later calls.
  lh_TestReset();
  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);

  lh_TestFailCall("lh_ConfigUpdateAllComputedParams", 1, LH_E_STATE);
  EXPECT_EQ(helper(vch_ContextUpdateAllComputableParameters(h_, 2)), vch_eStatusErrorUpdatingAllComputableCtxParams);
  EXPECT_EQ(helper(vch_ContextUpdateAllComputableParameters(h_, 2)), vch_eStatusOk);

  uint32_t activation = 99;
  // The grammar gives the device rule a room column with kitchen and hall. Kitchen is therefore
  // accepted, while cellar below is answered as an invalid value, with the call itself still
  // reporting success.
  EXPECT_EQ(helper(vch_TableContextQuery(h_, 2, "room = kitchen", 0, &activation)), vch_eStatusOk);
  EXPECT_EQ(activation, uint32_t{LH_TABLECTX_ACTIVATESTATUS_OK});
  EXPECT_EQ(helper(vch_TableContextQuery(h_, 2, "room = cellar", 1, &activation)), vch_eStatusOk);
  EXPECT_EQ(activation, uint32_t{LH_TABLECTX_ACTIVATESTATUS_INVALID_VALUE});
  EXPECT_EQ(helper(vch_TableContextQuery(h_, 2, nullptr, 1, &activation)), vch_eStatusOk);
  // On a running instance the source keeps running; the gates are left as the
  // stop left them, not armed again.
  bool sourceRuns = false;
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &sourceRuns)), vch_eStatusOk);
  EXPECT_TRUE(sourceRuns);
  LH_U64 gate = 0;
  ASSERT_EQ(lh_StateGetState(h_->gates[0].gateRec, &gate), LH_OK);
  // Only the armed bit is tested, since the state can hold others. The table query restarts the
  // source but not the gates, while the instance still counts as running.
  EXPECT_EQ(gate & LH_GATEREC_STATE_ARMED, 0u);
  EXPECT_EQ(h_->state, uint32_t{vch_eStateRunning});
  lh_TestFailCall("lh_TableCtxActivate", 1, LH_E_STATE);
  EXPECT_EQ(helper(vch_TableContextQuery(h_, 2, nullptr, 1, &activation)),
            vch_eStatusErrorExecutingTableContextActivation);
  // The failed query had already unloaded the context and returned before its own load, so that
  // step is made up for here.
  ASSERT_EQ(helper(vch_ContextLoadConstructed(h_, 2)), vch_eStatusOk);
  // A table query on a paused instance starts the audio source.
  ASSERT_EQ(helper(vch_AudioProcessingPause(h_)), vch_eStatusOk);
  EXPECT_EQ(helper(vch_TableContextQuery(h_, 2, nullptr, 1, &activation)), vch_eStatusOk);
  bool running = false;
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &running)), vch_eStatusOk);
  EXPECT_TRUE(running);
}

TEST_F(VchContextFailure, LoadUnloadAndParameters) {
  // An unknown id is refused by each call that takes one, and the status tells whether a context
  // or a gate was looked for.
  EXPECT_EQ(helper(vch_ContextLoadConstructed(h_, 42)), vch_eStatusErrorFindingContextWithTheProvidedId);
  EXPECT_EQ(helper(vch_ContextUnload(h_, 42)), vch_eStatusErrorFindingContextWithTheProvidedId);
  vch_Parameter unknownCtx{LH_CTX_PARAM_TSILENCE, 300, vch_eComponentCtx, 42};
  EXPECT_EQ(helper(vch_ParameterSet(h_, &unknownCtx)), vch_eStatusErrorFindingContextWithTheProvidedId);
  ASSERT_EQ(helper(vch_AudioProcessingResume(h_)), vch_eStatusOk);
  EXPECT_EQ(helper(vch_ParameterSet(h_, nullptr)), vch_eStatusErrorNullPointerPassed);
  EXPECT_EQ(helper(vch_GateRecRejectResult(h_, 42)), vch_eStatusErrorFindingGateRecWithTheProvidedId);
  lh_TestFailCall("lh_GateRecRejectResult", 1, LH_E_STATE);
  EXPECT_EQ(helper(vch_GateRecRejectResult(h_, 1)), vch_eStatusErrorRejectingGateRecResult);
  lh_TestFailCall("lh_GateRecArm", 1, LH_E_STATE);
  EXPECT_EQ(helper(vch_GateRecArmAll(h_)), vch_eStatusErrorArmingGateRecogniser);
  lh_TestFailCall("lh_AudioSourceStart", 1, LH_E_STATE);
  EXPECT_EQ(helper(vch_AudioSourceRestart(h_)), vch_eStatusErrorStartingAudioSource);
  // The injected fault hits one call only, so the same restart succeeds directly afterwards and
  // the source is running again.
  EXPECT_EQ(helper(vch_AudioSourceRestart(h_)), vch_eStatusOk);
  const vch_AcousticModelInfo *info = nullptr;
  ASSERT_EQ(helper(vch_AcousticModelGetInfo(h_, &info)), vch_eStatusOk);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->sampleFrequency, 16000u);
  EXPECT_STREQ(info->szLanguage, "eng-USA");
  // Archive and reload of a list context.
  LH_OBJ list = makeList();
  std::string archive = app_.dir().file("list.arc");
  ASSERT_EQ(helper(vch_ContextArchive(list, archive.c_str())), vch_eStatusOk);
  EXPECT_EQ(helper(vch_ContextArchive(list, "/nonexistent/dir/x.arc")), vch_eStatusErrorCreatingOutputStreamForArchiving);
  // An object the engine cannot archive: the failure carries no engine status.
  EXPECT_EQ(vch_ContextArchive(h_->rec, app_.dir().file("rec.arc").c_str()), uint64_t{vch_eStatusErrorArchiving});
  lh_ObjClose(&list);
  // The archive is read back through the same call as any other context file. The second attempt
  // with id 12 builds a context, is refused at the registration and must close it again; the leak
  // check in TearDown would find it.
  ASSERT_EQ(helper(vch_CreateContextFromFile(h_, vch_eContextRec, 12, archive.c_str())), vch_eStatusOk);
  EXPECT_EQ(helper(vch_CreateContextFromFile(h_, vch_eContextRec, 12, archive.c_str())),
            vch_eStatusErrorContextIdCollision);
  EXPECT_EQ(helper(vch_CreateContextFromFile(h_, vch_eContextRec, 13, "/nonexistent")),
            vch_eStatusErrorCreatingInputStreamForContextFile);
  // Host slots.
  const char **slots = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(helper(vch_HostContextFetchSlots(h_, 2, &slots, &count)), vch_eStatusOk);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(slots[0], "SLM#contact");
  // The array belongs to the engine and must be returned to the host it came from. A successful
  // return sets the pointer to null, so it cannot be used by mistake.
  ASSERT_EQ(helper(vch_HostContextReturnSlots(h_, 2, &slots)), vch_eStatusOk);
  EXPECT_EQ(slots, nullptr);
  EXPECT_EQ(helper(vch_HostContextFetchSlots(h_, 42, &slots, &count)), vch_eStatusErrorFindingContextWithTheProvidedId);
  lh_TestFailCall("lh_HostCtxFetchSlots", 1, LH_E_STATE);
  EXPECT_EQ(helper(vch_HostContextFetchSlots(h_, 2, &slots, &count)), vch_eStatusErrorFetchingHostContextSlots);
}

}  // namespace

// ---- Audio processing ----

struct ProcessCase {
  const char *name;
  Fault fault;
  uint32_t expected;
  bool engineStatus;
  // Such a result stays alive although the helper did ask for it to be closed, so the count of
  // live objects may be one higher.
  bool resultKept;  // the fault keeps the engine from closing a result
};

void PrintTo(const ProcessCase &c, std::ostream *os) { *os << c.name; }

class VchProcessFailure : public VchFailureT<ProcessCase> {};

TEST_P(VchProcessFailure, ReportsItsStatusAndClosesTheResults) {
  const ProcessCase &c = GetParam();
  ASSERT_EQ(helper(create()), vch_eStatusOk);
  // The wake-up phrase and the command come in one utterance, so a single feed leads through the
  // gate result, the recognition result and the semantic result, and each row of the table has a
  // step to strike.
  std::vector<int16_t> audio = vch_test::utterances({"hello washer turn on the light"}, 300, 1500);
  // Taken after creation, so the comparison at the end sees only what audio processing left
  // behind.
  const size_t live = lh_TestLiveObjects();
  lh_TestReset();
  inject(c.fault);
  vch_Status st = vch_test::feed(h_, audio);
  // Some faults show only when the audio is ended, so the end is signalled if feeding went
  // through. After a failure it is skipped, so that the first status is the one checked.
  if (helper(st) == vch_eStatusOk) st = vch_NoMoreData(h_);
  EXPECT_EQ(helper(st), c.expected) << describe(st);
  EXPECT_EQ(vch_EngineStatus(st), c.engineStatus ? uint32_t{LH_E_STATE} : 0u) << describe(st);
  EXPECT_EQ(lh_TestLiveObjects(), live + (c.resultKept ? 1 : 0)) << "results are closed on every path";
}

// Positions follow the order of results in one utterance: gate, recognition, semantic. The second
// string fetch therefore belongs to the recognition result, and the third source lookup to the
// semantic one.
const ProcessCase kProcessCases[] = {
    {"Supply", fails("lh_AudioSourceSupplyData"), vch_eStatusErrorSupplyingDataToAudioSource, true, false},
    {"Advance", fails("lh_AudioSourceAdvance", 20), vch_eStatusErrorProcessingCurrentAudioDataBlock, true, false},
    {"GateResult", fails("lh_GateRecCreateResult"), vch_eStatusErrorCreatingRecognitionResultObject, true, false},
    {"RecResult", fails("lh_RecCreateResult"), vch_eStatusErrorCreatingRecognitionResultObject, true, false},
    {"Sem3Result", fails("lh_Sem3EngCreateResult"), vch_eStatusErrorCreatingSem3ResultObject, true, false},
    {"Sem3ResultRefused", answers("lh_Sem3EngCreateResult", LH_TEST_OUT_ANSWER, 1),
     vch_eStatusErrorCreatingSem3ResultObject, false, false},
    {"FetchText", fails("lh_JSONParserFetchString"), vch_eStatusErrorFetchingRecognitionResultJsonString, true,
     false},
    {"FetchRecText", fails("lh_JSONParserFetchString", 2), vch_eStatusErrorFetchingRecognitionResultJsonString,
     true, false},
    {"ReturnText", fails("lh_JSONParserReturnString"), vch_eStatusErrorReturningRecognitionResultJsonString, true,
     false},
    {"BorrowSource", fails("lh_ResultBorrowSource"), vch_eStatusErrorBorrowingResultSource, true, false},
    {"Sem3BorrowSource", fails("lh_ResultBorrowSource", 3), vch_eStatusErrorBorrowingResultSource, true, false},
    {"UserData", fails("lh_ObjGetUserData"), vch_eStatusErrorGettingResultContextUserData, true, false},
    {"CloseResult", fails("lh_ObjClose"), vch_eStatusErrorClosingResultObject, true, true},
    {"RestartAfterHalt", fails("lh_AudioSourceStart"), vch_eStatusErrorStartingAudioSource, true, false},
    {"NoMoreData", fails("lh_AudioSourceNoMoreData"), vch_eStatusErrorNoMoreDataToAudioSource, true, false},
};

INSTANTIATE_TEST_SUITE_P(Table, VchProcessFailure, ::testing::ValuesIn(kProcessCases),
                         [](const ::testing::TestParamInfo<ProcessCase> &i) { return std::string(i.param.name); });

// Callbacks that refuse or stop processing.
int g_calls = 0;
// Selects what refuseGate does: false makes it refuse gate results, true makes it pause the
// instance from inside the callback.
bool g_pause = false;
std::vector<uint64_t> g_flags;

// Records the event first, so refused ones are counted too. When pausing, the answer is true if
// the pause succeeded; otherwise it is false for gate results only and other events pass.
bool refuseGate(const vch_Event *e) {
  g_calls++;
  g_flags.push_back(e->flags);
  if (g_pause) return helper(vch_AudioProcessingPause(e->instance)) == vch_eStatusOk;
  return (e->flags & LH_AUDIOCHAIN_EVENT_GATEREC_RESULT) == 0;
}

class VchCallback : public VchFailure {
 protected:
  // Creates the instance itself, because the shared create() installs the callback that accepts
  // everything. The globals are reset here, as they outlive each test.
  void SetUp() override {
    VchFailure::SetUp();
    g_calls = 0;
    g_pause = false;
    g_flags.clear();
    vch_Config *c = config(1);
    ASSERT_NE(c, nullptr);
    c->eventCallback = refuseGate;
    ASSERT_EQ(helper(vch_Create(c, &h_)), vch_eStatusOk);
    vch_ConfigFree(c);
  }
};

TEST_F(VchCallback, FalseAnswerGives89AfterClosingTheResult) {
  const size_t live = lh_TestLiveObjects();
  lh_TestReset();
  vch_Status st = vch_test::feed(h_, vch_test::utterances({"hello washer"}, 300, 300));
  // The whole status is compared: the refusal comes from the callback, so the engine half must be
  // 0.
  EXPECT_EQ(st, uint64_t{vch_eStatusErrorDuringEventCallback});
  EXPECT_EQ(g_calls, 1);
  // The refusal must not cut the cleanup short: the text goes back to the engine and the result is
  // closed, once each, before the status is returned.
  EXPECT_EQ(lh_TestCallCount("lh_JSONParserReturnString"), 1u);
  EXPECT_EQ(lh_TestCallCount("lh_ObjClose"), 1u);
  EXPECT_EQ(lh_TestLiveObjects(), live);
}

TEST_F(VchCallback, PausingCallbackEndsProcessingWithSuccess) {
  g_pause = true;
  std::vector<int16_t> audio = vch_test::utterances({"hello washer turn on the light"}, 300, 1500);
  // Feeding goes on with the rest of the audio after the pause. Those calls must succeed without
  // processing anything, so the command in the same utterance gives no second event.
  EXPECT_EQ(helper(vch_test::feed(h_, audio)), vch_eStatusOk);
  ASSERT_EQ(g_calls, 1) << "nothing is processed once the callback paused";
  EXPECT_NE(g_flags[0] & LH_AUDIOCHAIN_EVENT_GATEREC_RESULT, 0u);
  EXPECT_EQ(h_->state, uint32_t{vch_eStatePaused});
  // Starts as true, so the check below passes only if the call really writes false.
  bool running = true;
  ASSERT_EQ(helper(vch_IsAudioSourceRunning(h_, &running)), vch_eStatusOk);
  EXPECT_FALSE(running);
}

// ---- Shapes of the instance ----

TEST(VchShape, EmptyContextsAndUnloadedRecContext) {
  lh_TestReset();
  SpeechApp app;
  std::string text = "{\"acmodFilepath\": \"" + app.acmod() + "\", \"contexts\": []}";
  vch_Config *config = vch_ParseConfiguration(text.c_str());
  ASSERT_NE(config, nullptr);
  config->eventCallback = acceptAll;
  vch_Handle *h = nullptr;
  ASSERT_EQ(helper(vch_Create(config, &h)), vch_eStatusOk);
  vch_ConfigFree(config);
  // Without a gate the chain has four members and thus three links, with the recogniser directly
  // behind the buffer.
  EXPECT_EQ(lh_TestCallCount("lh_ProducerSetConsumer"), 3u) << "source, Fx, jump-back buffer, recogniser";
  EXPECT_EQ(lh_TestCallCount("lh_CreateGateRec"), 0u);
  // Arming with no gates succeeds and makes no engine call.
  EXPECT_EQ(helper(vch_GateRecArmAll(h)), vch_eStatusOk);
  EXPECT_EQ(lh_TestCallCount("lh_GateRecArm"), 0u);
  EXPECT_EQ(helper(vch_Close(&h)), vch_eStatusOk);

  // The second half sets load to false on every context. For the two gates this has no effect,
  // while the recognition context is built but kept off the recogniser.
  lh_TestReset();
  text = "{\"acmodFilepath\": \"" + app.acmod() + "\", \"contexts\": [{\"id\": 1, \"type\": \"gateRec\", " +
         "\"filepath\": \"" + app.gate() + "\", \"load\": false}, {\"id\": 4, \"type\": \"gateRec\", " +
         "\"filepath\": \"" + app.gate() + "\", \"load\": false}, {\"id\": 2, \"type\": \"rec\", \"filepath\": \"" +
         app.rec() + "\", \"load\": false}]}";
  config = vch_ParseConfiguration(text.c_str());
  ASSERT_NE(config, nullptr);
  config->eventCallback = acceptAll;
  ASSERT_EQ(helper(vch_Create(config, &h)), vch_eStatusOk);
  vch_ConfigFree(config);
  ASSERT_EQ(h->gateCount, 2u);
  // Gates keep the order of the configuration, so ids 1 and 4 land at index 0 and 1.
  EXPECT_EQ(h->gates[0].id, 1);
  EXPECT_EQ(h->gates[1].id, 4);
  EXPECT_EQ(lh_TestCallCount("lh_GateRecSetCtx"), 2u) << "gate contexts are always loaded";
  for (uint32_t g = 0; g < 2; ++g) {
    LH_U64 state = 0;
    ASSERT_EQ(lh_StateGetState(h->gates[g].gateRec, &state), LH_OK);
    EXPECT_NE(state & LH_GATEREC_STATE_ARMED, 0u) << g;
  }
  EXPECT_EQ(lh_TestCallCount("lh_RecAddCtx"), 0u) << "a rec context with load false waits";
  vch_ContextEntry *entry = nullptr;
  ASSERT_EQ(helper(vch_FindContextById(h, 2, &entry)), vch_eStatusOk);
  // The object exists although it was not loaded, so the later load needs no file and causes the
  // single lh_RecAddCtx that is counted next.
  EXPECT_FALSE(lh_ObjIsNull(entry->object));
  ASSERT_EQ(helper(vch_ContextLoadConstructed(h, 2)), vch_eStatusOk);
  EXPECT_EQ(lh_TestCallCount("lh_RecAddCtx"), 1u);
  EXPECT_EQ(helper(vch_Close(&h)), vch_eStatusOk);
  // Covers both instances of the test, because the first one was closed before the second was
  // created.
  EXPECT_EQ(lh_TestLiveObjects(), 0u);
}
