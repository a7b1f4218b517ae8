// Trains an intent model folder ("classifier.model", "map.dat") that
// IntentClassifier loads, from a corpus of example sentences:
//
//   ## intent:<name>        the following lines are examples of <name>
//   <example sentence>      one example; "[text](type)" keeps only "text"
//   ## synonym:...          this line and everything after it is ignored
//
// Intents and tokens are numbered from 1 in byte-wise order. Training writes
// "training_data.dat" (liblinear's sparse format) into the output folder and
// removes it again.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "dialogue/intent_classifier/intent_classifier.h"

struct model;

class IntentClassifierTrainer {
 public:
  // Throws IntentClassifierException when the corpus cannot be opened.
  IntentClassifierTrainer(const std::string& corpusPath, const std::string& outputFolder);
  ~IntentClassifierTrainer();

  IntentClassifierTrainer(const IntentClassifierTrainer&) = delete;
  IntentClassifierTrainer& operator=(const IntentClassifierTrainer&) = delete;

  // Writes "map.dat" and "classifier.model" into the output folder. An intent
  // name or token holding '#' is refused before anything is written; a
  // "map.dat" that cannot be written fails the training. Both files are
  // replaced together or not at all.
  void train();

 private:
  static std::string partOf(const std::string& path);
  void writeMap(const std::string& mapText);
  void replaceModelFiles();
  void writeTrainingData();
  void trainFromTrainingData();

  struct model* model_ = nullptr;
  std::string mapFilePath_;
  std::string modelFilePath_;
  std::string trainingFilePath_;
  std::string corpusPath_;
  std::map<std::string, std::uint32_t> tokens_;
  std::map<std::string, std::uint32_t> intents_;
};
