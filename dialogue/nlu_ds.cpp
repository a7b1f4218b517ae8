#include "dialogue/nlu_ds.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/asr.h"
#include "core/log/log.h"
#include "dialogue/dialogue_manager.h"

namespace tev {
namespace dm {

namespace {

// Reads a decimal confidence between 0 and 1 (leading white space skipped,
// trailing text ignored) onto the 0 to 10000 scale; false when the text
// holds no number or one that does not fit the scale.
bool confidenceFromText(const std::string &text, uint32_t &confidence) {
  const char *begin = text.c_str();
  char *end = nullptr;
  errno = 0;
  double value = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE || !std::isfinite(value)) return false;
  double scaled = std::round(value * 10000.0);
  if (scaled < 0.0 || scaled > static_cast<double>(UINT32_MAX)) return false;
  confidence = static_cast<uint32_t>(scaled);
  return true;
}

}  // namespace

NluAll::NluAll(SemanticProcessor *processor) : semanticProcessor(processor) {}

bool NluAll::initialise() { return true; }

bool NluAll::reinitialise() { return initialise(); }

bool NluAll::reserved1() { return true; }

bool NluAll::reserved2() { return true; }

void NluAll::clearLists() {
  nbestResults.clear();
  sem3Results.clear();
  outputResults.clear();
}

void NluAll::classifyPath() {
  classify(nbestResults.front().normalizedOrthography);
  std::vector<Result> results = nbestResults;
  clearLists();
  dialogueManager->processResult(std::move(results));
}

void NluAll::semanticPath() {
  outputResults = sem3Results;
  std::string rawText, orthography;
  if (!nbestResults.empty()) {
    rawText = nbestResults.front().normalizedOrthography;
    orthography = nbestResults.front().orthography;
  }
  for (Result &result : outputResults) {
    result.normalizedOrthography = rawText;
    result.orthography = orthography;
  }
  std::vector<Result> results = outputResults;
  clearLists();
  dialogueManager->processResult(std::move(results));
}

bool NluAll::process(bool semanticArrived) {
  bool classification = dialogueManager->config.useNLU;
  bool sem3InUse = dialogueManager->asr != nullptr && dialogueManager->asr->sem3InUse;
  bool nbestPresent = !nbestResults.empty();
  bool semanticPresent = !sem3Results.empty();

  if (!semanticArrived && (!classification || sem3InUse || !nbestPresent)) {
    LOG_DEBUG("Waiting for the SEM3 result");
    return true;
  }
  if (classification && nbestPresent && (!sem3InUse || !semanticPresent)) {
    classifyPath();
  } else {
    semanticPath();
  }
  return true;
}

bool NluAll::classify(const std::string &sentence) {
  const DialogDescription &description = dialogueManager->description;
  size_t intentCount = description.intents.size();
  intentCount += description.helpIntent.name == "helpintent" ? 1 : 0;
  intentCount += description.cancelIntent.name == "cancelintent" ? 1 : 0;
  intentCount += description.correctionIntent.name == "correctionintent" ? 1 : 0;
  intentCount += description.repeatIntent.name == "repeatintent" ? 1 : 0;

  Result &best = nbestResults.front();
  if (intentCount < 2) {
    // Nothing to tell apart: the one regular intent it is. Without a regular
    // intent the hypothesis stays as the recogniser produced it.
    if (!description.intents.empty()) {
      best.intent = description.intents.front().name;
      best.confidence = dialogueManager->minSemanticResultConfidence + 1000;
    }
    return true;
  }

  best.intent = "unknown";
  ClassificationResult pair;
  try {
    // What the processor returns is not looked at: the pair it filled is the
    // answer, and a failure comes as an exception.
    if (semanticProcessor != nullptr) semanticProcessor->classify(sentence, pair, 2);
  } catch (const std::exception &) {
    LOG_DEBUG("Error classifying test sentence");
    return true;
  }
  best.intent = pair.first;
  uint32_t confidence = 0;
  if (!confidenceFromText(pair.second, confidence)) {
    LOG_DEBUG("Error classifying test sentence");
    return true;
  }
  best.confidence = confidence;
  return true;
}

IntentClassifierProcessor::IntentClassifierProcessor(const std::string &modelFolder)
    : classifier(modelFolder) {}

bool IntentClassifierProcessor::classify(const std::string &sentence, ClassificationResult &result, int count) {
  (void)count;
  result.first = classifier.classify(sentence);
  result.second = "0.9";
  return true;
}

}  // namespace dm
}  // namespace tev
