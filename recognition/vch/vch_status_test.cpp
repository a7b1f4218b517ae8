/*
 * Pins the number layout of a combined status and the texts that the lookup functions give for
 * statuses, event flags, abnormal conditions and table activation results. The cases call those
 * functions directly and share no state, so they can run in any order. Lookups are tried at and
 * just past the end of their tables, where the answer is the text "unknown", so a new table entry
 * also moves the expectations here.
 */
#include "recognition/vch/vch_status.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(VchStatus, ComposeKeepsHelperLowAndEngineHigh) {
  vch_Status st = vch_ComposeStatus(vch_eStatusErrorStoppingAudioSource, 2);
  // The helper code fills the low 32 bits and the engine code the high 32: 2 * 4294967296 + 46 =
  // 8589934638.
  EXPECT_EQ(st, (uint64_t{2} << 32) | 46u);
  EXPECT_EQ(vch_HelperStatus(st), 46u);
  EXPECT_EQ(vch_EngineStatus(st), 2u);
  EXPECT_EQ(vch_StatusOk(), 0u);
  EXPECT_EQ(vch_ComposeStatus(vch_eStatusOk, 0), vch_StatusOk());
}

struct NameCase {
  uint32_t code;
  const char *name;
};

TEST(VchStatus, HelperStatusNames) {
  // 117 is the last code and 118 the first without a name. The samples in between catch an entry
  // added or dropped in the middle, which would shift the names after it.
  const NameCase cases[] = {
      {0, "vch_eStatusOk"},
      {1, "vch_eStatusFailure"},
      {4, "vch_eStatusErrorInsufficientInstanceMemoryProvided"},
      {42, "vch_eStatusErrorAppendingContextUserData"},
      {71, "vch_eStatusErrorInvalidInput"},
      {72, "vch_eStatusErrorNullPointerPassed"},
      {89, "vch_eStatusErrorDuringEventCallback"},
      {117, "vch_eStatusErrorReturningHostContextSlots"},
      {118, "unknown"},
      {0xFFFFFFFFu, "unknown"},
  };
  for (const NameCase &c : cases) EXPECT_STREQ(vch_StatusName(c.code), c.name) << c.code;
}

TEST(VchStatus, HelperStatusNamesAreDistinctAndPrefixed) {
  std::set<std::string> names;
  for (uint32_t code = 0; code < vch_eStatusCount; ++code) {
    std::string name = vch_StatusName(code);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It also fails on "unknown", which would mean a gap in the table.
    EXPECT_EQ(name.rfind("vch_eStatus", 0), 0u) << code;
    names.insert(name);
  }
  // The set drops duplicates, so 118 names remain only if codes 0 to 117 all differ.
  EXPECT_EQ(names.size(), 118u);
}

TEST(VchStatus, EngineStatusNamesAndDescriptions) {
  EXPECT_STREQ(vch_VoconStatusName(0), "LH_OK");
  EXPECT_STREQ(vch_VoconStatusName(2), "LH_E_STATE");
  EXPECT_STREQ(vch_VoconStatusName(10), "LH_E_INCONSISTENT");
  EXPECT_STREQ(vch_VoconStatusName(11), "unknown");
  EXPECT_STREQ(vch_VoconStatusDescription(11), "unknown");
  EXPECT_STREQ(vch_VoconStatusDescription(6), "A user callback has returned an error.");
  EXPECT_STREQ(vch_VoconStatusDescription(2),
               "The requested operation cannot be performed because the object is not in the proper state. For "
               "example, Trying to run recognition when no context is loaded on the recognizer.");
}

TEST(VchStatus, EventFlagTable) {
  const vch_EventFlagRow *rows = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(vch_GetEventFlagTable(&rows, &count));
  ASSERT_EQ(count, 25u);
  EXPECT_EQ(rows[0].value, 0u);
  EXPECT_STREQ(rows[0].name, "LH_AUDIOCHAIN_NOEVENT");
  // Row i holds bit i - 1: row 4 is 0x8 and row 24 is 0x800000.
  for (uint32_t i = 1; i < count; ++i) EXPECT_EQ(rows[i].value, uint64_t{1} << (i - 1)) << i;
  EXPECT_STREQ(rows[24].name, "LH_AUDIOCHAIN_EVENT_GATEREC_RESTART");
  EXPECT_FALSE(vch_GetEventFlagTable(nullptr, &count));
  EXPECT_FALSE(vch_GetEventFlagTable(&rows, nullptr));
}

TEST(VchStatus, EventFlagNamesNeedAnExactValue) {
  EXPECT_STREQ(vch_EventFlagName(0x8), "LH_AUDIOCHAIN_EVENT_RESULT");
  EXPECT_STREQ(vch_EventFlagName(0x400000), "LH_AUDIOCHAIN_EVENT_GATEREC_RESULT");
  EXPECT_STREQ(vch_EventFlagName(0x0), "LH_AUDIOCHAIN_NOEVENT");
  // 0x9 is 0x8 and 0x1 together; a combination is not split into its flags.
  EXPECT_STREQ(vch_EventFlagName(0x9), "unknown");
  EXPECT_STREQ(vch_EventFlagName(0x1000000), "unknown");
}

TEST(VchStatus, AbnormalConditionNames) {
  EXPECT_STREQ(vch_AbnormalConditionName(0), "LH_FX_ABNORMNULL");
  EXPECT_STREQ(vch_AbnormalConditionName(2), "LH_FX_OVERLOAD");
  EXPECT_STREQ(vch_AbnormalConditionName(6), "LH_FX_NOLEADINGSILENCE");
  EXPECT_STREQ(vch_AbnormalConditionName(7), "unknown");
  // A negative value must not be used as an index.
  EXPECT_STREQ(vch_AbnormalConditionName(-1), "unknown");
}

TEST(VchStatus, TableActivationStatusTexts) {
  EXPECT_STREQ(vch_TableStatusName(0), "LH_TABLECTX_ACTIVATESTATUS_OK");
  EXPECT_STREQ(vch_TableStatusDescription(1), "Activation could not activate anything. This may not be an error");
  EXPECT_STREQ(vch_TableStatusName(4), "LH_TABLECTX_ACTIVATESTATUS_INVALID_VALUE");
  EXPECT_STREQ(vch_TableStatusDescription(4), "Invalid value");
  EXPECT_STREQ(vch_TableStatusName(5), "unknown");
  EXPECT_STREQ(vch_TableStatusDescription(5), "unknown");
}

}  // namespace
