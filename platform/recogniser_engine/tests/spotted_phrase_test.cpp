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

}  // namespace
