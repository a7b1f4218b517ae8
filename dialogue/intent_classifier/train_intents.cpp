// train_intents <corpus file> <model folder>
//
// Trains the intent model of a speech application from its corpus and writes
// "classifier.model" and "map.dat" into the model folder (created when
// missing).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "dialogue/intent_classifier/intent_classifier_trainer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s <corpus file> <model folder>\n", argc > 0 ? argv[0] : "train_intents");
    return 2;
  }
  const std::string corpus = argv[1];
  const std::string folder = argv[2];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "Cannot create model folder %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return 1;
  }
  try {
    IntentClassifierTrainer trainer(corpus, folder);
    trainer.train();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Training from %s failed: %s\n", corpus.c_str(), e.what());
    return 1;
  }
  return 0;
}
