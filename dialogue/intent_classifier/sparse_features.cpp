/*
 * Cuts text into tokens and reads sparse data lines, both on top of nextToken, which keeps its
 * position in the caller's variable. tokenise uses one separator set throughout, while
 * parseSparseLine switches sets between calls: white space ends the label, ':' an index, white
 * space a value. Parentheses are in neither separator set, so a corpus line has to pass
 * removeParenthesisedGroups before tokenise.
 */
#include "dialogue/intent_classifier/sparse_features.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dialogue/intent_classifier/intent_classifier.h"

namespace intent_features {

const char* const kNumberToken = "__NUMBER__";
const char* const kSentenceSeparators = "-.:' \t";
const char* const kCorpusSeparators = "-[].:' \t";

namespace {

bool isDigitsOnly(const std::string& token) {
  for (char c : token) {
    if (c < '0' || c > '9') return false;
  }
  return !token.empty();
}

}  // namespace

std::vector<std::string> tokenise(const std::string& text, const char* separators) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  std::string token;
  while (nextToken(text, pos, separators, token)) {
    // Must come before the number check: "7" is dropped here, but as __NUMBER__ it would be long
    // enough to stay.
    if (token.size() < 2) continue;
    if (isDigitsOnly(token)) token = kNumberToken;
    tokens.push_back(token);
  }
  return tokens;
}

std::string removeParenthesisedGroups(std::string line) {
  for (std::size_t open = line.find('('); open != std::string::npos; open = line.find('(')) {
    // Searched from the start of the line, so in "a) b (c) d" the early ')' makes the cut run to
    // the end and leaves "a) b ". Each round removes a '(', so the loop ends.
    const std::size_t close = line.find(')');
    if (close != std::string::npos && close > open) {
      line.erase(open, close - open + 1);
    } else {
      line.erase(open);
    }
  }
  return line;
}

bool nextToken(const std::string& text, std::size_t& pos, const char* delimiters,
               std::string& token) {
  const std::size_t begin = text.find_first_not_of(delimiters, pos);
  if (begin == std::string::npos) {
    pos = text.size();
    return false;
  }
  const std::size_t end = text.find_first_of(delimiters, begin);
  if (end == std::string::npos) {
    token.assign(text, begin, std::string::npos);
    pos = text.size();
  } else {
    token.assign(text, begin, end - begin);
    pos = end + 1;
  }
  return true;
}

double parseSparseLine(const std::string& line, const char* error,
                       const std::function<void(int index, double value)>& onPair) {
  std::size_t pos = 0;
  std::string label;
  if (!nextToken(line, pos, " \t\n", label)) throw IntentClassifierException(error);
  char* end = nullptr;
  const double target = std::strtod(label.c_str(), &end);
  if (end == label.c_str() || *end != '\0') throw IntentClassifierException(error);

  // Starting at 0 makes the rising order check refuse index 0 too.
  long previous = 0;
  std::string indexText;
  std::string valueText;
  while (true) {
    const bool haveIndex = nextToken(line, pos, ":", indexText);
    if (!haveIndex || !nextToken(line, pos, " \t", valueText)) break;

    // strtol sets errno on overflow but does not clear it on success.
    errno = 0;
    const long index = std::strtol(indexText.c_str(), &end, 10);
    if (end == indexText.c_str() || errno != 0 || *end != '\0' || index <= previous ||
        index > INT_MAX) {
      throw IntentClassifierException(error);
    }
    previous = index;

    errno = 0;
    const double value = std::strtod(valueText.c_str(), &end);
    if (end == valueText.c_str() || errno != 0 ||
        (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end)))) {
      throw IntentClassifierException(error);
    }
    // Earlier pairs are already delivered when a later one throws: "1 3:1 3:1" hands over 3:1
    // first.
    onPair(static_cast<int>(index), value);
  }
  return target;
}

}  // namespace intent_features
