/*
 * Checks which of the two result lists NluAll hands to the dialogue and how it fills in the best
 * hypothesis, with a scripted classifier in place of a model. A fixture loads a two-intent
 * dialogue into a rig and connects NluAll to it; tests then fill nbestResults and sem3Results and
 * call process or classify. Outcomes are read from the lists left behind, from the results the
 * rig's listener received and from the captured log. The last tests use a real classifier, trained
 * on a small corpus in a temporary folder.
 */
#include "dialogue/nlu_ds.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/dialogue_fakes.h"
#include "dialogue/intent_classifier/intent_classifier_trainer.h"
#include "dialogue/log_capture.h"

namespace tev {
namespace dm {
namespace {

using testing::DialogueRig;
using testing::LogCapture;

// A hand-written classifier: answers every sentence with one intent and
// confidence text, or fails.
class FakeClassifier : public SemanticProcessor {
 public:
  // The call is recorded before the fake may throw, so a failing call still counts as a question
  // asked. The answer is written even when `returns` is false, which lets a test show that the
  // return value has no influence.
  bool classify(const std::string &sentence, ClassificationResult &result, int count) override {
    sentences.push_back(sentence);
    counts.push_back(count);
    // Thrown before `result` is assigned, so the caller is left with whatever it had put there
    // itself.
    if (throws) throw std::runtime_error("no model");
    result = answer;
    return returns;
  }
  ClassificationResult answer{"lights", "0.9"};
  bool throws = false;
  bool returns = true;
  std::vector<std::string> sentences;
  std::vector<int> counts;
};

// `intents` is pasted in as raw JSON, so it must be a complete array such as [] or [{"name":
// "a"}], not a bare name.
std::string description(const std::string &intents) {
  return R"({"dialog": {"version": "1", "language": "l", "invocationName": "i",
    "globalNoSpeechPrompt": "", "globalNoSpeechPrompt_id": "", "globalNoMatchPrompt": "",
    "globalNoMatchPrompt_id": "", "globalErrorPrompt": "", "globalErrorPrompt_id": "",
    "globalDisambigPrompt": "", "globalDisambigPrompt_id": "", "globalHelpPrompt": "",
    "globalHelpPrompt_id": "", "intents": )" +
         intents + "}}";
}

// The two text fields differ by the " (words)" suffix, so a test can tell which of them was passed
// on or copied.
Result hypothesis(const std::string &intent, const std::string &text, uint32_t confidence) {
  Result r;
  r.intent = intent;
  r.normalizedOrthography = text;
  r.orthography = text + " (words)";
  r.confidence = confidence;
  return r;
}

class NluTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT is used in the body because a fatal gtest assertion returns from the
  // function and does not compile in a constructor.
  explicit NluTest(const std::string &intents = R"([{"name": "lights"}, {"name": "heating"}])")
      : rig(ACTIVATION_WUW), nlu(&classifier) {
    EXPECT_TRUE(rig.manager.loader.loadFromText(description(intents)));
    rig.manager.applyLoadedDialog();
    rig.manager.minSemanticResultConfidence = 4000;
    rig.manager.config.sem3Probability = 1500;
    rig.manager.nbestConfidence = 6000;
    rig.manager.config.useNLU = true;
    nlu.setDialogueManager(&rig.manager);
  }

  // Members are built in this order and destroyed in reverse: the log captures from before the rig
  // exists until after it is gone, and `nlu` comes last because it holds pointers to the
  // classifier and the rig's manager.
  LogCapture log;
  DialogueRig rig;
  FakeClassifier classifier;
  NluAll nlu;
};

// ---------------------------------------------------------------------------
// Which list stands for the utterance

enum Action { Wait, Classify, Semantic };

// One row of the decision table: the first three fields set the switches and the event kind, the
// next two say which lists are filled, and `action` is the expected outcome.
struct DecisionCase {
  bool classification;
  bool sem3InUse;
  bool arrived;
  bool nbest;
  bool semantic;
  Action action;
};

class Decision : public NluTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, PicksTheListOfTheTable) {
  const DecisionCase &c = GetParam();
  rig.manager.config.useNLU = c.classification;
  rig.asr.sem3InUse = c.sem3InUse;
  // The lists differ in size (2 against 1) and the intents in origin: "heating" can come only from
  // the semantic list, "lights" only from the classifier. The outcome therefore names its source.
  if (c.nbest) nlu.nbestResults = {hypothesis("", "turn on the lights", 7000), hypothesis("", "turn on", 3000)};
  if (c.semantic) nlu.sem3Results = {hypothesis("heating", "", 5000)};

  EXPECT_TRUE(nlu.process(c.arrived));

  switch (c.action) {
    case Wait:
      // While waiting, both lists must survive untouched for the next event, so this case returns
      // before the checks for emptied lists below.
      EXPECT_TRUE(log.contains(LOG_DBG, "Waiting for the SEM3 result"));
      EXPECT_EQ(nlu.nbestResults.size(), c.nbest ? 2u : 0u);
      EXPECT_EQ(nlu.sem3Results.size(), c.semantic ? 1u : 0u);
      EXPECT_TRUE(rig.listener.results.empty());
      EXPECT_FALSE(log.contains(LOG_INF, "Invalid result"));
      return;
    case Classify:
      ASSERT_EQ(rig.listener.results.size(), 1u);
      EXPECT_EQ(rig.listener.results[0].intent, "lights");
      // The classifier's "0.9" becomes 9000 and replaces the 7000 the recogniser gave.
      EXPECT_EQ(rig.listener.results[0].confidence, 9000u);
      EXPECT_EQ(classifier.sentences, (std::vector<std::string>{"turn on the lights"}));
      EXPECT_EQ(classifier.counts, (std::vector<int>{2}));
      break;
    case Semantic:
      EXPECT_TRUE(classifier.sentences.empty());
      if (c.semantic) {
        ASSERT_EQ(rig.listener.results.size(), 1u);
        const Result &r = rig.listener.results[0];
        EXPECT_EQ(r.intent, "heating");
        // The semantic result has no text of its own. It takes both texts from the best N-best
        // hypothesis when there is one and otherwise keeps them empty.
        EXPECT_EQ(r.normalizedOrthography, c.nbest ? "turn on the lights" : "");
        EXPECT_EQ(r.orthography, c.nbest ? "turn on the lights (words)" : "");
      } else {
        // The empty semantic list reaches the dialogue as no speech.
        EXPECT_TRUE(rig.listener.results.empty());
        EXPECT_TRUE(log.contains(LOG_INF, "Invalid result"));
      }
      break;
  }
  // Once an utterance has been handed over, even as no speech, nothing of it may remain to mix
  // with the next one.
  EXPECT_TRUE(nlu.nbestResults.empty());
  EXPECT_TRUE(nlu.sem3Results.empty());
  EXPECT_TRUE(nlu.outputResults.empty());
}

// With classification on, the semantic list is used on its event only if there is no N-best list,
// or if a semantic context is in use and the list has an entry. Thus {true, true, true, true,
// false} falls back to classifying, while {false, false, true, true, false} passes on the empty
// semantic list although an N-best list is there.
INSTANTIATE_TEST_SUITE_P(Table, Decision,
                         ::testing::Values(
                             // classification on, no semantic context
                             DecisionCase{true, false, false, true, false, Classify},
                             DecisionCase{true, false, true, true, true, Classify},
                             DecisionCase{true, false, false, false, true, Wait},
                             DecisionCase{true, false, true, false, false, Semantic},
                             DecisionCase{true, false, true, false, true, Semantic},
                             // classification on, semantic context in use
                             DecisionCase{true, true, false, true, true, Wait},
                             DecisionCase{true, true, true, true, true, Semantic},
                             DecisionCase{true, true, true, true, false, Classify},
                             DecisionCase{true, true, true, false, false, Semantic},
                             // classification off
                             DecisionCase{false, false, false, true, false, Wait},
                             DecisionCase{false, true, true, true, true, Semantic},
                             DecisionCase{false, false, true, true, false, Semantic}));

// Two calls for one utterance: the first only waits because a semantic context is in use, the
// second brings an empty semantic list. The hypothesis stored before the first call must still be
// there to be classified.
TEST_F(NluTest, WaitingNBestListIsClassifiedWhenTheSemanticEventArrives) {
  rig.asr.sem3InUse = true;
  nlu.nbestResults = {hypothesis("", "lights please", 7000)};
  nlu.process(false);
  EXPECT_TRUE(rig.listener.results.empty());
  nlu.process(true);
  ASSERT_EQ(rig.listener.results.size(), 1u);
  EXPECT_EQ(rig.listener.results[0].intent, "lights");
}

// ---------------------------------------------------------------------------
// Classification of the best hypothesis

struct ConfidenceCase {
  const char *text;
  const char *intent;
  uint32_t confidence;
  bool logged;
  bool returns;  // what the processor returns, which is not looked at
};

class ConfidenceText : public NluTest, public ::testing::WithParamInterface<ConfidenceCase> {};

TEST_P(ConfidenceText, IsReadOntoTheConfidenceScale) {
  const ConfidenceCase &c = GetParam();
  classifier.answer = {"heating", c.text};
  classifier.returns = c.returns;
  nlu.nbestResults = {hypothesis("", "warm", 7000), hypothesis("x", "warmer", 100)};
  nlu.classify("warm");
  EXPECT_EQ(nlu.nbestResults[0].intent, c.intent) << c.text;
  EXPECT_EQ(nlu.nbestResults[0].confidence, c.confidence) << c.text;
  EXPECT_EQ(log.contains(LOG_DBG, "Error classifying test sentence"), c.logged) << c.text;
  // Only the first hypothesis is touched.
  EXPECT_EQ(nlu.nbestResults[1].intent, "x");
  EXPECT_EQ(nlu.nbestResults[1].confidence, 100u);
}

// The number is scaled by 10000, so 0.25 gives 2500. Leading blanks and trailing words are
// accepted. Text without a number, an overflowing 1e999 and a negative value are logged and leave
// the recogniser's 7000, yet the intent is still taken from the answer.
INSTANTIATE_TEST_SUITE_P(Cases, ConfidenceText,
                         ::testing::Values(ConfidenceCase{"0.9", "heating", 9000, false, true},
                                           ConfidenceCase{"  0.25 points", "heating", 2500, false, true},
                                           ConfidenceCase{"1", "heating", 10000, false, true},
                                           ConfidenceCase{"0.6", "heating", 6000, false, false},
                                           ConfidenceCase{"abc", "heating", 7000, true, true},
                                           ConfidenceCase{"", "heating", 7000, true, false},
                                           ConfidenceCase{"1e999", "heating", 7000, true, true},
                                           ConfidenceCase{"-0.5", "heating", 7000, true, true}));

// The exception must end inside classify. The hypothesis is then marked "unknown" but keeps 7000,
// since no new confidence was obtained.
TEST_F(NluTest, FailingClassifierLeavesUnknownAndTheRecognitionConfidence) {
  classifier.throws = true;
  nlu.nbestResults = {hypothesis("", "warm", 7000)};
  nlu.classify("warm");
  EXPECT_EQ(nlu.nbestResults[0].intent, "unknown");
  EXPECT_EQ(nlu.nbestResults[0].confidence, 7000u);
  EXPECT_TRUE(log.contains(LOG_DBG, "Error classifying test sentence"));
}

TEST_F(NluTest, WithoutProcessorTheIntentIsEmpty) {
  // A second NluAll on the same manager is needed, because the fixture's own one always has a
  // classifier.
  NluAll bare(nullptr);
  bare.setDialogueManager(&rig.manager);
  bare.nbestResults = {hypothesis("", "warm", 7000)};
  bare.classify("warm");
  EXPECT_EQ(bare.nbestResults[0].intent, "");
  EXPECT_EQ(bare.nbestResults[0].confidence, 7000u);
}

// `intents` is the JSON array for the description; the last two fields are what the first
// hypothesis must hold afterwards.
struct CountCase {
  const char *intents;
  bool asksClassifier;
  const char *intent;
  uint32_t confidence;
};

class IntentCount : public ::testing::TestWithParam<CountCase> {};

// Does not use NluTest, because every case loads its own dialogue. classify is called directly, so
// the choice between the lists plays no part.
TEST_P(IntentCount, DecidesWhetherTheClassifierIsAsked) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW);
  ASSERT_TRUE(rig.manager.loader.loadFromText(description(GetParam().intents)));
  rig.manager.applyLoadedDialog();
  rig.manager.minSemanticResultConfidence = 4000;
  FakeClassifier classifier;
  NluAll nlu(&classifier);
  nlu.setDialogueManager(&rig.manager);
  // "grammar" and 6500 occur in no answer, so finding them again proves that the hypothesis was
  // left alone.
  nlu.nbestResults = {hypothesis("grammar", "hello", 6500)};
  nlu.classify("hello");
  EXPECT_EQ(classifier.sentences.size(), GetParam().asksClassifier ? 1u : 0u) << GetParam().intents;
  EXPECT_EQ(nlu.nbestResults[0].intent, GetParam().intent) << GetParam().intents;
  EXPECT_EQ(nlu.nbestResults[0].confidence, GetParam().confidence) << GetParam().intents;
}

// A single ordinary intent needs no question and is assigned with 5000. "helpintent" beside it is
// enough to have the classifier asked, but alone it counts like an empty dialogue and the
// hypothesis stays as recognised.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntentCount,
    ::testing::Values(CountCase{R"([{"name": "only"}])", false, "only", 5000},
                      CountCase{R"([{"name": "only"}, {"name": "helpintent"}])", true, "lights", 9000},
                      CountCase{R"([{"name": "helpintent"}])", false, "grammar", 6500},
                      CountCase{"[]", false, "grammar", 6500},
                      CountCase{R"([{"name": "a"}, {"name": "b"}])", true, "lights", 9000}));

// A model trained at test time from a corpus of a few sentences.
class TrainedModel : public NluTest {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/vox_nlu_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    std::ofstream corpus(folder + "/corpus.md");
    corpus << "## intent:lights\nturn on the lights\nswitch the lights on\nlights on please\n"
              "## intent:heating\nturn up the heating\nmake the room warmer\nheating up please\n";
    // Closing flushes the stream; the trainer opens the file by name and would otherwise find it
    // incomplete.
    corpus.close();
    IntentClassifierTrainer(folder + "/corpus.md", folder).train();
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the corpus and the files left by training have to go
    // first.
    for (const char *name : {"/corpus.md", "/map.dat", "/classifier.model"}) std::remove((folder + name).c_str());
    rmdir(folder.c_str());
  }
  std::string folder;
};

TEST_F(TrainedModel, ClassifiesTheBestHypothesisWithTheFixedConfidence) {
  // NluAll keeps the bare pointer, so the processor is declared first and outlives it.
  IntentClassifierProcessor processor(folder);
  NluAll withModel(&processor);
  withModel.setDialogueManager(&rig.manager);
  // The sentence is not in the corpus but shares "make", "heating" and "warmer" with the heating
  // examples alone. The confidence of 6100 must give way to 9000.
  withModel.nbestResults = {hypothesis("", "make the heating warmer", 6100)};
  withModel.process(false);
  ASSERT_EQ(rig.listener.results.size(), 1u);
  EXPECT_EQ(rig.listener.results[0].intent, "heating");
  EXPECT_EQ(rig.listener.results[0].confidence, 9000u);
}

TEST(IntentClassifierProcessor, MissingModelFolderThrows) {
  EXPECT_THROW(IntentClassifierProcessor("/nonexistent/nlu/model_c"), IntentClassifierException);
}

}  // namespace
}  // namespace dm
}  // namespace tev
