// Which wake-up phrase the spotter heard: only an active phrase whose
// decoder words are exactly the hypothesis.
#include <gtest/gtest.h>

#include "platform/recogniser_engine/src/internal.h"

namespace {

TEST(SpottedPhrase, OnlyAnActivePhraseWithTheseWordsIsADetection) {
  std::vector<lhx::GatePhrase> phrases(3);
  phrases[0].rule = "hello";
  phrases[0].words = "hello washer";
  phrases[1].rule = "night";
  phrases[1].words = "good night";
  phrases[2].rule = "off";
  phrases[2].words = "switch off";
  phrases[2].active = false;
  // Words missing from the dictionary are decoder words of their own.
  auto keyOf = [](const std::string &w) { return w == "washer" ? std::string("g42") : w; };
  struct Case {
    const char *hyp;
    const char *rule;  // nullptr: no detection
  } cases[] = {
      {"hello g42", "hello"},
      {"good night", "night"},
      {"hello washer", nullptr},  // not its decoder words
      {"hello", nullptr},         // a part of a phrase
      {"good night hello g42", nullptr},
      {"switch off", nullptr},    // switched off
      {"", nullptr},
  };
  for (const Case &c : cases) {
    const lhx::GatePhrase *p = lhx::spottedPhrase(phrases, c.hyp, keyOf);
    if (c.rule) {
      ASSERT_NE(p, nullptr) << c.hyp;
      EXPECT_EQ(p->rule, c.rule) << c.hyp;
    } else {
      EXPECT_EQ(p, nullptr) << c.hyp << " taken for " << (p ? p->rule : "");
    }
  }
}

// How much speech the spotter's phrase came after: the frames back to the
// first pause.
TEST(SpottedPhrase, SpeechBeforeThePhraseEndsAtAPause) {
  struct Case {
    const char *heard;  // S: speech, .: quiet
    long start;
    size_t speech;
  } cases[] = {
      {"........SSSSSS", 8, 0},     // the phrase begins the speech
      {"SSSSSSSSSSSSSS", 8, 8},     // after speech since the first frame
      {"SSSS.......SSS", 11, 0},    // a pause of 7 frames is one
      {"SSSS...SSSSSSS", 10, 10},   // 3 quiet frames are no pause
      {"SSSS..SSS...SS", 12, 12},   // nor are two short ones
      {"SSSS...SSSSSSS", -3, 0},    // a start before them
      {"", 5, 0},
  };
  for (const Case &c : cases) {
    std::deque<bool> heard;
    for (const char *p = c.heard; *p; p++) heard.push_back(*p == 'S');
    EXPECT_EQ(lhx::speechBefore(heard, c.start, 7), c.speech) << c.heard << " from " << c.start;
  }
}

}  // namespace
