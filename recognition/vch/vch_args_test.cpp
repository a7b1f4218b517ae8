// Argument failures of the helper: refused before the engine is asked.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "recognition/vch/vch.h"

namespace {

// Vch_Create refuses a record without a callback, so the tests set this one to get past that check
// and reach the failure they aim at. Returning true means "go on".
bool acceptAll(const vch_Event *) { return true; }

// Takes the helper's part out of a combined vch_Status, so a test can compare it apart from the
// engine's part.
uint32_t helper(vch_Status st) { return vch_HelperStatus(st); }

// Each of the three pointers is left out in turn while the other two are good, so a refusal can
// come from that pointer alone. The handle must still be null at the end, since nothing was built.
TEST(VchArgs, CreateNeedsConfigPlaceAndCallback) {
  vch_Config config = vch_ConfigInit();
  config.eventCallback = acceptAll;
  vch_Handle *h = nullptr;
  EXPECT_EQ(helper(vch_Create(nullptr, &h)), vch_eStatusErrorNullPointerPassed);
  EXPECT_EQ(helper(vch_Create(&config, nullptr)), vch_eStatusErrorNullPointerPassed);
  config.eventCallback = nullptr;
  EXPECT_EQ(helper(vch_Create(&config, &h)), vch_eStatusErrorNullPointerPassed);
  EXPECT_EQ(h, nullptr);
}

TEST(VchArgs, CallerMemoryOneByteShortBuildsNothing) {
  // One byte less than vch_GetInstanceSize() is the largest size that must be refused. The 0xAB
  // fill serves as a marker for the check at the end of the test.
  std::vector<unsigned char> memory(vch_GetInstanceSize() - 1, 0xAB);
  vch_Config config = vch_ConfigInit();
  config.eventCallback = acceptAll;
  config.instanceMemory = memory.data();
  config.instanceMemorySize = memory.size();
  vch_Handle *h = nullptr;
  vch_Status st = vch_Create(&config, &h);
  EXPECT_EQ(helper(st), vch_eStatusErrorInsufficientInstanceMemoryProvided);
  EXPECT_EQ(vch_EngineStatus(st), 0u);
  EXPECT_EQ(h, nullptr);
  // A changed byte would mean that vch_Create wrote into the caller's memory before checking its
  // size.
  for (unsigned char byte : memory) ASSERT_EQ(byte, 0xAB);
}

// Failures after the instance exists: the instance is handed out and
// vch_Close releases it.
struct EarlyCase {
  const char *what;
  uint32_t contexts;
  // Passed on unchecked, so a row can hold a number outside the heap type enum.
  int32_t heapType;
  // Zero also makes the test pass a null heapBlock; any other size comes with a real buffer.
  uint64_t heapBlockSize;
  uint32_t expected;
};

class VchEarlyFailure : public ::testing::TestWithParam<EarlyCase> {};

TEST_P(VchEarlyFailure, ReportsItsStatusAndCloseFreesTheInstance) {
  const EarlyCase &c = GetParam();
  // The elements are value-initialised, so their paths are null and loadType is 0 (file). The
  // eleven-context row is about the count, not about what the contexts hold.
  std::vector<vch_ContextConfig> contexts(c.contexts);
  for (uint32_t i = 0; i < c.contexts; ++i) {
    contexts[i].id = static_cast<int32_t>(i + 1);
    contexts[i].type = vch_eContextRec;
    contexts[i].load = 1;
  }
  // The extra byte keeps the vector non-empty when the size is 0. The size announced to vch_Create
  // stays without it.
  std::vector<unsigned char> block(c.heapBlockSize + 1);
  vch_Config config = vch_ConfigInit();
  config.eventCallback = acceptAll;
  config.contexts = contexts.empty() ? nullptr : contexts.data();
  config.contextCount = c.contexts;
  config.heapType = c.heapType;
  config.heapBlock = c.heapBlockSize != 0 ? block.data() : nullptr;
  config.heapBlockSize = c.heapBlockSize;
  vch_Handle *h = nullptr;
  vch_Status st = vch_Create(&config, &h);
  EXPECT_EQ(helper(st), c.expected) << c.what;
  EXPECT_EQ(vch_EngineStatus(st), 0u) << c.what;
  ASSERT_NE(h, nullptr);
  // The instance has to be left in the creating state, and vch_Close has to accept it like that
  // and reset the caller's pointer.
  EXPECT_EQ(h->state, uint32_t{vch_eStateCreating});
  vch_Close(&h);
  EXPECT_EQ(h, nullptr);
}

// The rows sit just outside what is accepted: 11 contexts against VCH_MAX_CONTEXTS of 10, and heap
// type 2 where only 0 and 1 are defined. The last two rows choose the caller's block, once with no
// block and once with 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, VchEarlyFailure,
    ::testing::Values(EarlyCase{"eleven contexts", 11, 0, 0, vch_eStatusErrorContextsLimitExceeded},
                      EarlyCase{"unknown heap type", 0, 2, 0, vch_eStatusErrorUnknownHeapTypeChosen},
                      EarlyCase{"caller heap block without a block", 0, 1, 0, vch_eStatusErrorInitialisingHeap},
                      EarlyCase{"caller heap block too small for the arena", 0, 1, 512,
                                vch_eStatusErrorInitialisingHeap}));

// Arguments other than the instance are mostly valid here, so the null instance is what gets
// refused.
TEST(VchArgs, EmptyInstanceOrPointerIs72Everywhere) {
  const uint32_t np = vch_eStatusErrorNullPointerPassed;
  vch_Handle *none = nullptr;
  int16_t samples[2] = {0, 0};
  vch_Parameter parameter{};
  vch_ListContextSource source{};
  LH_OBJ object = lh_GetNullObj();
  uint32_t activation = 0;
  const char **slots = nullptr;
  uint32_t count = 0;
  bool running = false;
  uint64_t frame = 0;
  const vch_AcousticModelInfo *info = nullptr;
  vch_ContextEntry *entry = nullptr;
  EXPECT_EQ(helper(vch_Close(nullptr)), np);
  EXPECT_EQ(helper(vch_Close(&none)), np);
  EXPECT_EQ(helper(vch_Destroy(nullptr)), np);
  // Unlike vch_Close, vch_Destroy takes an already empty handle as success; only a null pointer to
  // the handle is an error.
  EXPECT_EQ(helper(vch_Destroy(&none)), vch_eStatusOk);
  EXPECT_EQ(helper(vch_SupplyData(nullptr, samples, 2)), np);
  EXPECT_EQ(helper(vch_NoMoreData(nullptr)), np);
  EXPECT_EQ(helper(vch_Process(nullptr)), np);
  EXPECT_EQ(helper(vch_GateRecArmAll(nullptr)), np);
  EXPECT_EQ(helper(vch_AudioSourceRestart(nullptr)), np);
  EXPECT_EQ(helper(vch_GateRecRejectResult(nullptr, 1)), np);
  EXPECT_EQ(helper(vch_AudioProcessingPause(nullptr)), np);
  EXPECT_EQ(helper(vch_AudioProcessingResume(nullptr)), np);
  EXPECT_EQ(helper(vch_ParameterSet(nullptr, &parameter)), np);
  EXPECT_EQ(helper(vch_ContextLoadConstructed(nullptr, 1)), np);
  EXPECT_EQ(helper(vch_ContextUnload(nullptr, 1)), np);
  EXPECT_EQ(helper(vch_FindContextById(nullptr, 1, &entry)), np);
  EXPECT_EQ(helper(vch_AddContext(nullptr, 0, 1, object)), np);
  EXPECT_EQ(helper(vch_AcousticModelGetInfo(nullptr, &info)), np);
  EXPECT_EQ(helper(vch_GetFrameSize(nullptr, &frame)), np);
  EXPECT_EQ(helper(vch_IsAudioSourceRunning(nullptr, &running)), np);
  EXPECT_EQ(helper(vch_CreateListContext(nullptr, &source, &object)), np);
  EXPECT_EQ(helper(vch_CreateContextFromFile(nullptr, 0, 1, "x")), np);
  EXPECT_EQ(helper(vch_SetSlotContext(nullptr, 1, 2, "s")), np);
  EXPECT_EQ(helper(vch_ContextDestroy(nullptr, 1)), np);
  // This function takes no instance, so the missing file path is the null pointer under test.
  EXPECT_EQ(helper(vch_ContextArchive(object, nullptr)), np);
  EXPECT_EQ(helper(vch_HostContextFetchSlots(nullptr, 1, &slots, &count)), np);
  EXPECT_EQ(helper(vch_HostContextReturnSlots(nullptr, 1, &slots)), np);
  EXPECT_EQ(helper(vch_ContextRulesActivate(nullptr, 1, nullptr, 0)), np);
  EXPECT_EQ(helper(vch_ContextRulesDeactivate(nullptr, 1, nullptr, 0)), np);
  EXPECT_EQ(helper(vch_ContextUpdateAllComputableParameters(nullptr, 1)), np);
  EXPECT_EQ(helper(vch_TableContextQuery(nullptr, 1, nullptr, 0, &activation)), np);
  // Returns nothing to compare; the call just has to come back when given null.
  vch_ClearContextSlots(nullptr);
}

}  // namespace
