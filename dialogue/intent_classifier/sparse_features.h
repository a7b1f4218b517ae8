// Shared pieces of the intent classifier and its trainer: cutting text into
// vocabulary tokens and reading lines in liblinear's sparse data format
// ("<label> <index>:<value> <index>:<value> ...").
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace intent_features {

// Token that stands for every word made of ASCII digits only.
extern const char* const kNumberToken;

// Separators of sentences handed to the classifier.
extern const char* const kSentenceSeparators;
// Separators of corpus example lines (square brackets separate there too).
extern const char* const kCorpusSeparators;

// Cuts `text` at every character of `separators` (runs count as one), drops
// tokens shorter than two bytes and replaces tokens of ASCII digits only by
// kNumberToken. Tokens keep their case and any other punctuation.
std::vector<std::string> tokenise(const std::string& text, const char* separators);

// Removes parenthesised groups from a corpus example line: while the line holds
// a '(', the text from its first '(' to its first ')' is removed when that ')'
// follows the '('; otherwise everything from the '(' to the end goes.
std::string removeParenthesisedGroups(std::string line);

// Cuts the next token of `text` starting at `pos`, the way strtok does: leading
// delimiters are skipped, the token runs to the next delimiter, and `pos` moves
// past that one delimiter. Returns false when no token is left.
bool nextToken(const std::string& text, std::size_t& pos, const char* delimiters,
               std::string& token);

// Reads one sparse data line. The label (first token, delimited by space, tab
// or '\n') must be a decimal floating-point number with nothing after it. Each
// following pair is an index (base 10, at least 1, strictly increasing, within
// int) and a value (decimal floating-point, followed by nothing or white
// space); `onPair` gets every pair in order. Any violation throws
// IntentClassifierException with `error`. Returns the label.
double parseSparseLine(const std::string& line, const char* error,
                       const std::function<void(int index, double value)>& onPair);

}  // namespace intent_features
