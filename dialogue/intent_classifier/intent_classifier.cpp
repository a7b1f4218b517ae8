/*
 * Turns a sentence into an intent name with a liblinear model. Construction checks that both files
 * open, fills the token and intent tables from the map, then loads the model. Classification
 * afterwards works from memory: the sentence becomes a line of token counts, the line becomes
 * liblinear's node array, and the predicted label is looked up among the intent ids. These steps
 * are const and build their data in locals, so a call that throws leaves the object as it was. The
 * model is held by a raw pointer with one owner, which a move hands over.
 */
#include "dialogue/intent_classifier/intent_classifier.h"

#include <linear.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <utility>
#include <vector>

#include "dialogue/intent_classifier/sparse_features.h"

namespace {

const char* const kInvalidTestInput = "Invalid classifier test data input";
// Has to stay above 2, because predict subtracts 2 from the capacity, which is unsigned.
constexpr std::size_t kInitialNodes = 64;

bool canOpenForReading(const std::string& path) {
  std::ifstream in(path);
  return in.is_open();
}

}  // namespace

IntentClassifier::IntentClassifier(const std::string& modelFolder) {
  std::string folder = modelFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  modelFilePath_ = folder + "/classifier.model";
  mapFilePath_ = folder + "/map.dat";

  if (!canOpenForReading(modelFilePath_)) {
    // Named in full: a program started from the wrong folder looks here.
    throw IntentClassifierException("NLU classifier model of type model_c not found: " + modelFilePath_);
  }
  if (!canOpenForReading(mapFilePath_)) {
    throw IntentClassifierException("NLU model map of type model_c not found: " + mapFilePath_);
  }
  // The map is read while model_ is still null, so an error in it leaves no model to free.
  readMap();
  model_ = load_model(modelFilePath_.c_str());
  if (model_ == nullptr) throw IntentClassifierException("Error loading classification model");
  // A model without classes (trained from no examples) cannot predict.
  if (get_nr_class(model_) < 1) {
    // A constructor that throws gets no destructor call, so the model has to be freed here.
    free_and_destroy_model(&model_);
    throw IntentClassifierException("Error loading classification model");
  }
}

IntentClassifier::~IntentClassifier() {
  if (model_ != nullptr) free_and_destroy_model(&model_);
}

IntentClassifier::IntentClassifier(IntentClassifier&& other) noexcept
    : model_(std::exchange(other.model_, nullptr)),
      mapFilePath_(std::move(other.mapFilePath_)),
      modelFilePath_(std::move(other.modelFilePath_)),
      tokens_(std::move(other.tokens_)),
      intents_(std::move(other.intents_)) {}

IntentClassifier& IntentClassifier::operator=(IntentClassifier&& other) noexcept {
  // Without this test a self-assignment would free the model it is about to keep.
  if (this != &other) {
    if (model_ != nullptr) free_and_destroy_model(&model_);
    model_ = std::exchange(other.model_, nullptr);
    mapFilePath_ = std::move(other.mapFilePath_);
    modelFilePath_ = std::move(other.modelFilePath_);
    tokens_ = std::move(other.tokens_);
    intents_ = std::move(other.intents_);
  }
  return *this;
}

void IntentClassifier::readMap() {
  std::ifstream in(mapFilePath_);
  if (!in.is_open()) throw IntentClassifierException("Invalid corpus map file");

  std::string section;
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    // Without this, a header in a file with CRLF line ends would give the section "INTENTS\r",
    // which matches neither name.
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) {
      section = line.substr(hash + 1);
      inSection = true;
      continue;
    }

    std::map<std::string, std::uint32_t>* target = nullptr;
    const char* missingColon = nullptr;
    if (inSection && section == "INTENTS") {
      target = &intents_;
      missingColon = "Invalid corpus intent mapping";
    } else if (inSection && section == "TOKENS") {
      target = &tokens_;
      missingColon = "Invalid corpus token mapping";
    } else {
      throw IntentClassifierException("Invalid data map file content");
    }

    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) throw IntentClassifierException(missingColon);
    // std::stoull throws std::invalid_argument / std::out_of_range for an id
    // without digits or beyond 64 bits; ids are kept as 32-bit.
    const auto id = static_cast<std::uint32_t>(std::stoull(line.substr(0, colon)));
    target->emplace(line.substr(colon + 1), id);
  }
}

std::string IntentClassifier::featureLine(const std::string& sentence) const {
  // The ordered map sorts by id and adds up repeats: with light as 1 and rain as 2, "rain rain
  // light" gives "1 1:1 2:2 ".
  std::map<std::uint32_t, std::uint32_t> counts;
  for (const std::string& token :
       intent_features::tokenise(sentence, intent_features::kSentenceSeparators)) {
    const auto known = tokens_.find(token);
    if (known != tokens_.end()) ++counts[known->second];
  }
  // The 1 only fills the label place of the format; predict does not use the label of the parsed
  // line.
  std::string line = "1 ";
  for (const auto& entry : counts) {
    line += std::to_string(entry.first);
    line += ':';
    line += std::to_string(entry.second);
    line += ' ';
  }
  return line;
}

double IntentClassifier::predict(const std::string& featureLine) const {
  const int featureCount = get_nr_feature(model_);
  std::vector<feature_node> nodes;
  try {
    nodes.reserve(kInitialNodes);
  } catch (const std::bad_alloc&) {
    throw IntentClassifierException("Error allocating memory to transform test input");
  }

  intent_features::parseSparseLine(featureLine, kInvalidTestInput, [&](int index, double value) {
    // In a model with a bias the weight at featureCount + 1 belongs to the bias; with three
    // features, token id 4 would be scored with it.
    if (index > featureCount) return;
    nodes.push_back(feature_node{index, value});
    // At a capacity of 64 the 62nd node triggers the growth to 128. Growing here turns a failed
    // allocation into the classifier's own exception.
    if (nodes.size() >= nodes.capacity() - 2) {
      try {
        nodes.reserve(nodes.capacity() * 2);
      } catch (const std::bad_alloc&) {
        throw IntentClassifierException("Error reallocating memory to transform test input");
      }
    }
  });

  // The buffer always keeps two free places: the bias pair and the end mark.
  if (model_->bias >= 0) nodes.push_back(feature_node{featureCount + 1, model_->bias});
  nodes.push_back(feature_node{-1, 0.0});
  return ::predict(model_, nodes.data());
}

std::string IntentClassifier::classify(const std::string& sentence) const {
  const double label = predict(featureLine(sentence));
  for (const auto& intent : intents_) {
    // The exact comparison works because a double holds each 32-bit id without rounding.
    if (static_cast<double>(intent.second) == label) return intent.first;
  }
  throw IntentClassifierException("Invalid intent id map");
}
