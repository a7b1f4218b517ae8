// The entry's readings of its command line and configuration, the input
// amplification, and which helper statuses end the main loop.
#include <gtest/gtest.h>

#include "apps/washerdialog/audioloop.h"

namespace {

// The factor starts at 12345 so that each refused word also proves the output is left untouched.
// The value is read in 64 bits and cut to its low 32: 4294967296 is 2^32 and gives 0, 4294967297
// gives 1, while a number too long for 64 bits is refused. Trailing text as in "3x" is ignored,
// but a sign is not accepted.
TEST(Audioloop, AmplificationWord) {
  const struct {
    const char *word;
    bool valid;
    uint32_t factor;
  } cases[] = {
      {"1", true, 1},       {"2", true, 2},           {"  7", true, 7},        {"3x", true, 3},
      {"0", true, 0},       {"4294967296", true, 0},  {"4294967297", true, 1}, {"x", false, 0},
      {"", false, 0},       {"-2", false, 0},         {"+2", false, 0},        {"99999999999999999999", false, 0},
  };
  for (const auto &c : cases) {
    uint32_t factor = 12345;
    EXPECT_EQ(readAmplification(c.word, &factor), c.valid) << c.word;
    EXPECT_EQ(factor, c.valid ? c.factor : 12345u) << c.word;
  }
}

// Products clamp at the 16-bit limits instead of wrapping: 16384 x 2 is 32768, one above the
// maximum, and becomes 32767, whereas -16384 x 2 is exactly -32768 and fits. The rows with
// 4294967295 pin the factor as unsigned; read as -1 it would merely flip the sign.
TEST(Audioloop, AmplifiedSamplesSaturate) {
  const struct {
    int16_t sample;
    uint32_t factor;
    int16_t out;
  } cases[] = {{16384, 2, 32767}, {-16385, 2, -32768}, {-16384, 2, -32768}, {100, 3, 300},
               {1000, 0, 0},      {-5, 1, -5},         {1, 4294967295u, 32767}, {-1, 4294967295u, -32768}};
  for (const auto &c : cases) EXPECT_EQ(amplifySample(c.sample, c.factor), c.out) << c.sample << "x" << c.factor;
}

// Zero is a valid setting, so a missing value cannot be signalled by 0.
TEST(Audioloop, DialogueSettings) {
  const std::string good =
      R"({"dialogue":{"wuw_timeout_seconds":8,"nbest_confidence_threshold":4000,"sem3_probability_threshold":0}})";
  DialogueSettings settings;
  ASSERT_TRUE(readDialogueSettings(good, &settings));
  EXPECT_EQ(settings.wuwTimeoutSeconds, 8u);
  EXPECT_EQ(settings.nbestConfidenceThreshold, 4000u);
  EXPECT_EQ(settings.sem3ProbabilityThreshold, 0u);

  // Each row breaks one rule, among them 4294967296, one more than uint32_t holds, a number given
  // as a string, and the keys placed outside the "dialogue" object.
  const char *const bad[] = {
      R"({"dialogue":{"wuw_timeout_seconds":8,"nbest_confidence_threshold":4000}})",
      R"({"dialogue":{"wuw_timeout_seconds":8,"nbest_confidence_threshold":4000,"sem3_probability_threshold":-1}})",
      R"({"dialogue":{"wuw_timeout_seconds":8,"nbest_confidence_threshold":4000,"sem3_probability_threshold":1.5}})",
      R"({"dialogue":{"wuw_timeout_seconds":4294967296,"nbest_confidence_threshold":1,"sem3_probability_threshold":1}})",
      R"({"dialogue":{"wuw_timeout_seconds":"8","nbest_confidence_threshold":1,"sem3_probability_threshold":1}})",
      R"({"wuw_timeout_seconds":8,"nbest_confidence_threshold":1,"sem3_probability_threshold":1})",
      R"({"dialogue":{)",
      "",
  };
  for (const char *text : bad) EXPECT_FALSE(readDialogueSettings(text, &settings)) << text;
}

// The second argument decides for the callback error: 0 keeps feeding, 3 ends the run.
TEST(Audioloop, OnlyAFailedDialogueStepKeepsTheLoopFeeding) {
  EXPECT_TRUE(feedingContinues(vch_StatusOk()));
  EXPECT_TRUE(feedingContinues(vch_ComposeStatus(vch_eStatusErrorDuringEventCallback, 0)));
  EXPECT_FALSE(feedingContinues(vch_ComposeStatus(vch_eStatusErrorDuringEventCallback, 3)));
  EXPECT_FALSE(feedingContinues(vch_ComposeStatus(vch_eStatusErrorSupplyingDataToAudioSource, 2)));
  EXPECT_FALSE(feedingContinues(vch_ComposeStatus(vch_eStatusErrorProcessingCurrentAudioDataBlock, 0)));
}

}  // namespace
