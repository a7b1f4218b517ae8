// The engine's evaluation on the sentences and voices kept for the engine
// tests (split "test"): the figures must not fall back from those measured
// when this test was written, by more than a margin. Speech is synthesised
// at test time and the run repeats exactly (sox's repeatable dither), so a
// change of the engine shows here. The engine is also held against a plain
// PocketSphinx decoder on the same audio, which says how many commands the
// model itself hears right: fewer heard right shows even where the shares
// of accepted ones stay.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/recogniser_engine/eval/evaluation.h"

namespace {

struct Limits {
  const char *app;
  double maxOogAcceptedPct, minExactAcceptedPct, maxWrongAcceptedPct;
  double minWakePct, maxNearPct;
  int maxOtherWakes;
  // Against a plain PocketSphinx decoder on the same audio: exact and
  // accepted commands, in per cent of the plain decoder's exact ones.
  double minExactOfCeilingPct;
  // Commands said after the wake-up phrase: exact and accepted, in per cent
  // of the wake-up utterances; accepted with a wrong word, of those that
  // woke it.
  double minAfterWakeExactPct, maxAfterWakeWrongPct;
  // Commands heard exactly and accepted said alone but not after the
  // phrase, of those that woke it.
  int maxAfterWakeLost;
};

double pct(int a, int b) { return b ? 100.0 * a / b : 0.0; }

// Measured on the test split (see the engine README, "Evaluation"), with a
// margin of two or three utterances: washer 14/35 out-of-grammar accepted,
// 33/34 exact accepted, 1/35 wrong words; sample 5/50 out-of-grammar,
// 20/32 exact, 4/50 with wrong words, wake-ups 30/50, near misses 11/30,
// no wake-up on 245 s of other speech (7 while the gate took a phrase said
// straight on after other words). (While the gate's spotter went on with
// the running mean of whatever it had heard before: wake-ups 28/50, near
// misses 10/30.) (While the swallowed-speech rule read the
// speech energy of the wrong frames and took 15 of them as a swallowed
// word: washer 15/35 out-of-grammar, sample 14/50 and 5/50 with wrong
// words, the rest the same; before the wake-up phrase joined the sample's
// filler words: sample 9/50 out-of-grammar.) (With each command normalised
// by a running mean that the gate's feeding left behind, and scored by the
// mean of its words alone, the sample accepted 28/50 out-of-grammar, 13/13
// exact and 25/50 with wrong words, the washer 16/35, 23/24 and 0/35.)
//
// Beside the plain decoder (same model, grammar, keyphrase and audio): the
// sample gave 20 exact and accepted commands where it heard 21 exactly, the
// washer 33 where it heard 22; on every test voice the gate heard at least
// as many wake-up phrases as the plain spotter at the gate's threshold and
// loop weight (10 and 8, 10 and 10 on the voices where it hears them).
//
// After the wake-up phrase the sample heard 19 of the 30 commands that woke
// it exactly, accepted 14 of them, and accepted 3 of the 30 with a wrong
// word (17, 12 and 4 of 28 while the spotter went on with the running mean
// of what it had heard before and the replay began 5 frames before the end
// the spotter gave the phrase; 10 and 5 while it began at that end, 11 and
// 6 before the wake-up phrase joined the filler words, 9 and 17 with the
// running mean, 5 and 20 before that when the audio after the phrase was
// replayed from the wrong place). Of the 12 commands heard exactly and
// accepted said alone that woke it, none was lost after the phrase.
const Limits kLimits[] = {
    {"washer", 48.0, 85.0, 9.0, 0, 100, 0, 130.0, 0, 100, 0},
    {"sample", 16.0, 50.0, 14.0, 54.0, 40.0, 2, 80.0, 24.0, 22.0, 2},
};
// Wake-up phrases the gate may miss on a voice where the plain spotter
// hears them.
const int kWakeMarginPerVoice = 2;

TEST(EngineEvaluation, TestSplitFiguresHoldOverSeveralVoices) {
  std::string err;
  std::vector<lh_eval::Voice> voices;
  ASSERT_TRUE(lh_eval::readVoices(std::string(LH_EVAL_DATA) + "/voices.tsv", &voices, &err)) << err;
  std::set<std::string> testVoices;
  for (const lh_eval::Voice &v : voices)
    if (v.split == "test") testVoices.insert(v.name);
  ASSERT_GE(testVoices.size(), 4u) << "the figures are read over several voices";
  for (const Limits &l : kLimits) {
    lh_eval::Application app;
    std::vector<lh_eval::Sentence> sentences;
    ASSERT_TRUE(lh_eval::loadApplication(l.app, LH_EVAL_RESOURCES, LH_EVAL_DATA, &app, &sentences, &err)) << err;
    lh_eval::Figures f;
    // The plain decoder on the commands and wake-up utterances only, which
    // is what ours is held against here.
    ASSERT_TRUE(lh_eval::evaluate(app, voices, sentences, "test", &f, &err, lh_eval::Ceiling::commands)) << err;
    const std::string figures = lh_eval::report(app, f, false);
    ASSERT_GT(f.inTotal, 0) << l.app;
    ASSERT_GT(f.oogTotal, 0) << l.app;
    EXPECT_LE(pct(f.oogAccepted, f.oogTotal), l.maxOogAcceptedPct) << figures;
    EXPECT_GE(pct(f.inExactAccepted, f.inExact), l.minExactAcceptedPct) << figures;
    EXPECT_LE(pct(f.inWrongAccepted, f.inTotal), l.maxWrongAcceptedPct) << figures;
    ASSERT_TRUE(f.ceiling) << l.app;
    ASSERT_GT(f.bareExact, 0) << figures;
    EXPECT_GE(pct(f.inExactAccepted, f.bareExact), l.minExactOfCeilingPct) << figures;
    if (!app.gate.empty()) {
      ASSERT_GT(f.wakeTotal, 0);
      EXPECT_GE(pct(f.wakeDetected, f.wakeTotal), l.minWakePct) << figures;
      EXPECT_LE(pct(f.nearWoke, f.nearTotal), l.maxNearPct) << figures;
      EXPECT_LE(f.otherWakes, l.maxOtherWakes) << figures;
      EXPECT_GE(pct(f.wakeExactAccepted, f.wakeTotal), l.minAfterWakeExactPct) << figures;
      EXPECT_LE(pct(f.wakeWrongAccepted, f.wakeDetected), l.maxAfterWakeWrongPct) << figures;
      ASSERT_GT(f.wakeAloneRight, 0) << figures;
      EXPECT_LE(f.wakeLostAfterPhrase, l.maxAfterWakeLost) << figures;
      ASSERT_GT(lh_eval::wakeCeiling(f), 0) << figures;
      for (const auto &v : f.voices)
        EXPECT_GE(v.second.wakeDetected, lh_eval::wakeCeiling(v.second) - kWakeMarginPerVoice)
            << l.app << " " << v.first << "\n" << figures;
    }
    // No voice is left out: every test voice said every sentence.
    std::set<std::string> heardVoices;
    for (const lh_eval::Outcome &o : f.outcomes) heardVoices.insert(o.voice.substr(0, o.voice.find('/')));
    EXPECT_EQ(heardVoices, testVoices) << l.app;
  }
}

// A contact loaded into the dynamic slot is heard right, on every test
// voice, as often as the same contact written into the grammar, whether the
// engine pronounces it or the slot is filled with the transcriptions of the
// pronunciation data as the dialog manager fills it.
TEST(EngineEvaluation, DynamicSlotWordsHeardAsTheWordsWrittenIntoTheGrammar) {
  std::string err;
  std::vector<lh_eval::Voice> voices;
  ASSERT_TRUE(lh_eval::readVoices(std::string(LH_EVAL_DATA) + "/voices.tsv", &voices, &err)) << err;
  lh_eval::Application app;
  std::vector<lh_eval::Sentence> sentences;
  ASSERT_TRUE(lh_eval::loadApplication("sample", LH_EVAL_RESOURCES, LH_EVAL_DATA, &app, &sentences, &err)) << err;
  lh_eval::SlotWordFigures f;
  ASSERT_TRUE(lh_eval::evaluateSlotWords(app, voices, sentences, "test", &f, &err)) << err;
  const std::string figures = lh_eval::reportSlotWords(app, f, true);
  ASSERT_GE(f.total, 12) << "several contacts over several voices";
  // Right and accepted, per voice and way.
  auto perVoice = [&](const std::vector<lh_eval::Outcome> &outcomes) {
    std::map<std::string, int> right;
    for (const lh_eval::Outcome &o : outcomes) right[o.voice] += lh_eval::slotWordRight(app, o);
    return right;
  };
  const std::map<std::string, int> written = perVoice(f.grammarOutcomes);
  ASSERT_GE(written.size(), 4u) << figures;
  ASSERT_GT(f.grammar, 0) << figures;
  for (const auto *way : {&f.slotOutcomes, &f.fetchedOutcomes}) {
    const std::map<std::string, int> loaded = perVoice(*way);
    for (const auto &v : written) EXPECT_GE(loaded.at(v.first), v.second) << v.first << "\n" << figures;
  }
  EXPECT_GE(f.slot, f.grammar) << figures;
  EXPECT_GE(f.fetched, f.grammar) << figures;
}

}  // namespace
