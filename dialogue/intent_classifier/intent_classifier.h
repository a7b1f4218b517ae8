// Intent classifier: a bag-of-words linear model (liblinear) that maps one
// sentence to the name of one intent of the speech application.
//
// The model folder holds "classifier.model" (liblinear's text format; class
// labels are intent ids, feature indices are token ids) and "map.dat", the
// intent and token numbering:
//
//   #INTENTS
//   1:<intent name>
//   ...
//   #TOKENS
//   1:<token>
//   ...
//
// A line holding '#' starts a section (its name is the text after the first
// '#'); every other line is "<id>:<name>". Carriage returns are ignored.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

struct model;

// Every failure of the classifier and of its trainer.
class IntentClassifierException : public std::runtime_error {
 public:
  explicit IntentClassifierException(const std::string& message)
      : std::runtime_error(message) {}
};

class IntentClassifier {
 public:
  // Loads the model folder (backslashes in the path are read as '/').
  explicit IntentClassifier(const std::string& modelFolder);
  ~IntentClassifier();

  IntentClassifier(const IntentClassifier&) = delete;
  IntentClassifier& operator=(const IntentClassifier&) = delete;
  IntentClassifier(IntentClassifier&& other) noexcept;
  IntentClassifier& operator=(IntentClassifier&& other) noexcept;

  // Name of the intent the model predicts for `sentence`. Words the model
  // does not know are ignored. A failure leaves the classifier usable.
  std::string classify(const std::string& sentence) const;

  // The feature line of `sentence` in liblinear's sparse format: "1 " then
  // "<token id>:<count> " for each known token, ids ascending.
  std::string featureLine(const std::string& sentence) const;

 private:
  void readMap();
  double predict(const std::string& featureLine) const;

  struct model* model_ = nullptr;
  std::string mapFilePath_;
  std::string modelFilePath_;
  std::map<std::string, std::uint32_t> tokens_;
  std::map<std::string, std::uint32_t> intents_;
};

namespace tev {
namespace dm {
// The classifier is a library of its own; the dialog manager may also reach
// it through its namespace.
using ::IntentClassifier;
using ::IntentClassifierException;
}  // namespace dm
}  // namespace tev
