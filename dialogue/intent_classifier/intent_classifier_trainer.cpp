/*
 * Trains a liblinear model from a text corpus and writes the model and map files that the
 * classifier loads. Training reads the corpus twice: the first pass collects the intent and token
 * names, which are then numbered, and the second writes each example as a label with token counts
 * to a temporary training file. That file is parsed into liblinear's problem, and the model is
 * trained and saved. Map and model are first written under ".part" names and renamed at the end.
 * The steps depend on this order, since the second pass looks up ids that the first one assigned.
 */
#include "dialogue/intent_classifier/intent_classifier_trainer.h"

#include <linear.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "dialogue/intent_classifier/sparse_features.h"

namespace {

const char* const kCorpusNotFound = "NLU model of type model_b not found";
const char* const kInvalidTrainingInput = "Invalid classifier training data input";
const char* const kIntentMarker = "## intent:";
const char* const kSynonymMarker = "## synonym:";

// Reads the corpus up to its first synonym line. `onIntent` gets the text
// after the intent marker of each intent line (possibly empty), `onExample`
// every other line.
void readCorpus(std::istream& in, const std::function<void(const std::string&)>& onIntent,
                const std::function<void(const std::string&)>& onExample) {
  std::string line;
  while (std::getline(in, line)) {
    // Nothing after this line is read, so an intent that follows a synonym section is not trained.
    if (line.find(kSynonymMarker) != std::string::npos) break;
    // The marker counts wherever it stands in the line, and the name is all that follows: "##
    // intent:music" gives "music".
    const std::size_t marker = line.find(kIntentMarker);
    if (marker != std::string::npos) {
      onIntent(line.substr(marker + std::char_traits<char>::length(kIntentMarker)));
    } else {
      onExample(line);
    }
  }
}

// Both corpus passes split examples through this function; they must agree, because the second
// looks up each token among those the first one found.
std::vector<std::string> exampleTokens(const std::string& line) {
  return intent_features::tokenise(intent_features::removeParenthesisedGroups(line),
                                   intent_features::kCorpusSeparators);
}

// "map.dat" reads every line holding '#' as a section header, so such a name
// cannot be stored in it.
void refuseHash(const std::set<std::string>& names, const char* what) {
  for (const std::string& name : names) {
    if (name.find('#') != std::string::npos) {
      throw IntentClassifierException(std::string("Invalid ") + what +
                                      " in corpus (contains '#'): " + name);
    }
  }
}

// The pointer members stay null, so destroy_param has nothing to release. The version guards keep
// fields out that an older liblinear does not declare.
parameter trainingParameters() {
  parameter param{};
  param.solver_type = L2R_L2LOSS_SVC;
  param.eps = 0.01;
  param.C = 1;
  param.nr_weight = 0;
  param.weight_label = nullptr;
  param.weight = nullptr;
  param.p = 0.1;
#if LIBLINEAR_VERSION >= 241
  param.nu = 0.5;
#endif
  param.init_sol = nullptr;
#if LIBLINEAR_VERSION >= 243
  param.regularize_bias = 1;
#endif
  return param;
}

// Given to liblinear as its print function, to keep training progress off the standard output.
void quiet(const char*) {}

}  // namespace

IntentClassifierTrainer::IntentClassifierTrainer(const std::string& corpusPath,
                                                 const std::string& outputFolder)
    : mapFilePath_(outputFolder + "/map.dat"),
      modelFilePath_(outputFolder + "/classifier.model"),
      trainingFilePath_(outputFolder + "/training_data.dat"),
      corpusPath_(corpusPath) {
  std::replace(corpusPath_.begin(), corpusPath_.end(), '\\', '/');
  // Opened only to report a missing corpus at construction; train opens the file again for each
  // pass.
  std::ifstream corpus(corpusPath_);
  if (!corpus.is_open()) throw IntentClassifierException(kCorpusNotFound);
}

IntentClassifierTrainer::~IntentClassifierTrainer() {
  if (model_ != nullptr) free_and_destroy_model(&model_);
}

void IntentClassifierTrainer::train() {
  // The sets drop duplicates and sort, so ids do not depend on corpus order: music, weather,
  // lights_on, music are numbered lights_on 1, music 2, weather 3.
  std::set<std::string> intentNames;
  std::set<std::string> tokenNames;
  {
    std::ifstream corpus(corpusPath_);
    if (!corpus.is_open()) throw IntentClassifierException(kCorpusNotFound);
    readCorpus(
        corpus, [&](const std::string& name) { if (!name.empty()) intentNames.insert(name); },
        [&](const std::string& line) {
          for (std::string& token : exampleTokens(line)) tokenNames.insert(std::move(token));
        });
  }
  // Both checks run before the first file is written, so a refused corpus changes nothing on disk.
  refuseHash(intentNames, "intent name");
  refuseHash(tokenNames, "token");

  // Cleared so that a second call does not keep ids of the previous training.
  intents_.clear();
  tokens_.clear();
  std::string mapText = "#INTENTS\n";
  std::uint32_t id = 0;
  for (const std::string& name : intentNames) {
    // The increment comes first, so ids start at 1, as liblinear's feature indices do.
    intents_.emplace(name, ++id);
    mapText += std::to_string(id) + ":" + name + "\n";
  }
  mapText += "#TOKENS\n";
  id = 0;
  for (const std::string& token : tokenNames) {
    tokens_.emplace(token, ++id);
    mapText += std::to_string(id) + ":" + token + "\n";
  }
  // The map and the model belong together: both are written beside the old
  // pair and renamed into place only when both are complete, so a failed
  // training leaves the previous model folder as it was.
  try {
    writeMap(mapText);
    writeTrainingData();
    trainFromTrainingData();
  } catch (...) {
    std::remove(partOf(mapFilePath_).c_str());
    std::remove(partOf(modelFilePath_).c_str());
    throw;
  }
  // Stands outside the try block because it removes its own ".part" files when it fails.
  replaceModelFiles();
}

void IntentClassifierTrainer::replaceModelFiles() {
  // The old map stays reachable under a second name until the model is in
  // place, so that a model that cannot be renamed takes the new map back.
  const std::string oldMap = mapFilePath_ + ".old";
  // A leftover of this name would make link fail, as link does not overwrite.
  std::remove(oldMap.c_str());
  std::error_code ignored;
  // A hard link gives the old map a second name without copying it; the rename below then replaces
  // only the first name.
  const bool hadMap = std::filesystem::is_regular_file(mapFilePath_, ignored) &&
                      ::link(mapFilePath_.c_str(), oldMap.c_str()) == 0;
  if (std::rename(partOf(mapFilePath_).c_str(), mapFilePath_.c_str()) != 0) {
    std::remove(partOf(mapFilePath_).c_str());
    std::remove(partOf(modelFilePath_).c_str());
    if (hadMap) std::remove(oldMap.c_str());
    throw IntentClassifierException("Error writing intent map file " + mapFilePath_);
  }
  if (std::rename(partOf(modelFilePath_).c_str(), modelFilePath_.c_str()) != 0) {
    std::remove(partOf(modelFilePath_).c_str());
    if (hadMap) {
      // Puts the old map back over the new one, so that it matches the model that is still in
      // place.
      std::rename(oldMap.c_str(), mapFilePath_.c_str());
    } else {
      std::remove(mapFilePath_.c_str());
    }
    throw IntentClassifierException("Error saving classification model");
  }
  if (hadMap) std::remove(oldMap.c_str());
}

std::string IntentClassifierTrainer::partOf(const std::string& path) { return path + ".part"; }

void IntentClassifierTrainer::writeMap(const std::string& mapText) {
  bool written = false;
  {
    std::ofstream out(partOf(mapFilePath_), std::ios::trunc);
    if (out.is_open()) {
      out << mapText;
      // Closing flushes the buffer, so a full disk may show only now; the state is therefore
      // tested after close.
      out.close();
      written = !out.fail();
    }
  }
  if (!written) throw IntentClassifierException("Error writing intent map file " + mapFilePath_);
}

// Second pass over the corpus. The output stream is closed on return, so the file is complete when
// trainFromTrainingData opens it.
void IntentClassifierTrainer::writeTrainingData() {
  std::ifstream corpus(corpusPath_);
  if (!corpus.is_open()) throw IntentClassifierException(kCorpusNotFound);
  // A training file that cannot be created shows when it is read back.
  std::ofstream out(trainingFilePath_, std::ios::trunc);
  // 0 belongs to no intent; lines before the first named intent carry it.
  std::uint32_t label = 0;
  readCorpus(
      corpus,
      [&](const std::string& name) {
        if (!name.empty()) label = intents_.at(name);
      },
      [&](const std::string& line) {
        std::map<std::uint32_t, std::uint32_t> counts;
        // at throws if the corpus has gained a token since the first pass, where operator[] would
        // quietly add it with id 0.
        for (const std::string& token : exampleTokens(line)) ++counts[tokens_.at(token)];
        out << label;
        for (const auto& entry : counts) out << ' ' << entry.first << ':' << entry.second;
        out << '\n';
      });
}

void IntentClassifierTrainer::trainFromTrainingData() {
  std::ifstream in(trainingFilePath_);
  if (!in.is_open()) throw IntentClassifierException("Invalid classifier training data file");

  parameter param = trainingParameters();
  bool cleanedUp = false;
  auto cleanUp = [&]() {
    cleanedUp = true;
    destroy_param(&param);
    // Reading to the end leaves the fail bit set; without clear, the test after close would take
    // that for a closing error.
    in.clear();
    in.close();
    if (in.fail()) throw IntentClassifierException("Error closing training data file");
    if (std::ifstream(trainingFilePath_).is_open() &&
        std::remove(trainingFilePath_.c_str()) != 0) {
      throw IntentClassifierException("Error removing training data file");
    }
  };
  auto cleanUpAfterFailure = [&]() {
    if (cleanedUp) return;
    try {
      cleanUp();
    } catch (const IntentClassifierException&) {
      // The failure that stopped the training is the one reported.
    }
  };

  try {
    // Size the problem: lines, and elements (every pair plus one per line).
    std::size_t lines = 0;
    // The label is counted too, and its place serves the end mark: "2 1:1 2:2" counts 3 elements
    // and needs two pairs and one end mark.
    std::size_t elements = 0;
    std::string line;
    try {
      while (std::getline(in, line)) {
        std::size_t pos = 0;
        std::string token;
        while (intent_features::nextToken(line, pos, " \t", token)) ++elements;
        ++lines;
      }
    } catch (const std::bad_alloc&) {
      throw IntentClassifierException("Error reallocating memory for reading training data file line");
    }
    // The counting loop ended with the fail bit set, and seekg does nothing while it is set.
    in.clear();
    in.seekg(0);

    std::vector<double> labels;
    std::vector<feature_node*> instances;
    std::vector<feature_node> nodes;
    std::vector<std::size_t> starts;
    try {
      labels.reserve(lines);
    } catch (const std::bad_alloc&) {
      throw IntentClassifierException("Error allocating memory for prob.y");
    }
    try {
      instances.reserve(lines);
      starts.reserve(lines);
    } catch (const std::bad_alloc&) {
      throw IntentClassifierException("Error allocating memory for prob.x");
    }
    try {
      nodes.reserve(elements + lines);
    } catch (const std::bad_alloc&) {
      throw IntentClassifierException("Error allocating memory for x-space");
    }

    int maxIndex = 0;
    while (std::getline(in, line)) {
      // Offsets are stored, not pointers, because a growing vector may move its nodes; the
      // pointers are taken once all nodes are in.
      starts.push_back(nodes.size());
      labels.push_back(intent_features::parseSparseLine(
          line, kInvalidTrainingInput, [&](int index, double value) {
            nodes.push_back(feature_node{index, value});
            maxIndex = std::max(maxIndex, index);
          }));
      // Index -1 tells liblinear where an instance ends; without it, it would read on into the
      // next one.
      nodes.push_back(feature_node{-1, 0.0});
    }
    for (std::size_t start : starts) instances.push_back(&nodes[start]);

    problem prob{};
    prob.l = static_cast<int>(labels.size());
    prob.n = maxIndex;
    prob.y = labels.data();
    prob.x = instances.data();
    // A negative bias means no bias feature, so predict in the classifier adds no bias pair for
    // these models.
    prob.bias = -1;

    // check_parameter returns null when all is well and a message otherwise.
    if (check_parameter(&prob, &param) != nullptr) {
      throw IntentClassifierException("Invalid classifier parameters");
    }
    if (model_ != nullptr) free_and_destroy_model(&model_);
    set_print_string_function(&quiet);
    // The leading :: selects liblinear's function, which the member train would otherwise hide.
    model_ = ::train(&prob, &param);
    // A null pointer brings back liblinear's default printing; the setting is global to the
    // process.
    set_print_string_function(nullptr);
    if (model_ == nullptr || save_model(partOf(modelFilePath_).c_str(), model_) != 0) {
      throw IntentClassifierException("Error saving classification model");
    }
  } catch (const IntentClassifierException&) {
    cleanUpAfterFailure();
    throw;
  } catch (...) {
    // Other exceptions, such as a failed allocation outside the guarded spots, are reported under
    // one common message.
    cleanUpAfterFailure();
    throw IntentClassifierException("Error creating a classifier");
  }
  // A failure here still fails the training: train catches it and removes the ".part" files,
  // although the model was saved.
  cleanUp();
}
