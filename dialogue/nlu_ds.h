/*
 * Understanding after recognition: collects the N-best and the semantic
 * result lists of one utterance, gives the best N-best hypothesis an intent
 * through the sentence classifier when classification is on, and hands the
 * chosen list to the dialogue manager.
 */
#ifndef DIALOGUE_NLU_DS_H
#define DIALOGUE_NLU_DS_H

#include <string>
#include <vector>

#include "core/nlu.h"
#include "core/semantic_processor.h"
#include "dialogue/intent_classifier/intent_classifier.h"
#include "recognition/result.h"

namespace tev {
namespace dm {

class NluAll : public Nlu {
 public:
  // The processor may be null: then no classifier is asked.
  explicit NluAll(SemanticProcessor *processor);

  bool initialise() override;
  bool reinitialise() override;
  bool reserved1() override;
  bool reserved2() override;
  // Always true. `semanticArrived` tells whether a semantic result event
  // (rather than an N-best result) has just been stored.
  bool process(bool semanticArrived) override;
  // Gives the first N-best hypothesis its intent and confidence.
  bool classify(const std::string &sentence) override;

  std::vector<Result> outputResults;
  SemanticProcessor *semanticProcessor = nullptr;

 private:
  void classifyPath();
  void semanticPath();
  void clearLists();
};

// The sentence classifier on the speech application's intent model folder.
class IntentClassifierProcessor : public SemanticProcessor {
 public:
  // Throws IntentClassifierException when the model folder cannot be read.
  explicit IntentClassifierProcessor(const std::string &modelFolder);

  // The predicted intent with the fixed confidence "0.9".
  bool classify(const std::string &sentence, ClassificationResult &result, int count) override;

 private:
  IntentClassifier classifier;
};

}  // namespace dm
}  // namespace tev

#endif
