/*
 * Checks tokenising, group removal and sparse line parsing with tables of inputs and exact
 * results. The parse helper gathers what the callback receives, so the parser tests can compare
 * whole lists of pairs. Failures name the input, and a failing row does not stop the rows after
 * it.
 */
#include "dialogue/intent_classifier/sparse_features.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dialogue/intent_classifier/intent_classifier.h"

using intent_features::kCorpusSeparators;
using intent_features::kSentenceSeparators;
using Tokens = std::vector<std::string>;

TEST(Tokenise, SentenceTokens) {
  // In the row with two numbers, 7 is dropped as a single byte while 25 becomes __NUMBER__. "12a"
  // stays as it is because one letter is enough to make it a word, and the comma stays on "Turn,".
  const std::vector<std::pair<std::string, Tokens>> cases = {
      {"turn on the light", {"turn", "on", "the", "light"}},
      {"Turn, on the light", {"Turn,", "on", "the", "light"}},
      {"a b cd", {"cd"}},
      {"set 7 timers for 25 minutes", {"set", "timers", "for", "__NUMBER__", "minutes"}},
      {"007 and 12a", {"__NUMBER__", "and", "12a"}},
      {"  re-set...the::clock''now\t\tplease ", {"re", "set", "the", "clock", "now", "please"}},
      {"[Berlin] weather", {"[Berlin]", "weather"}},
      {"", {}},
      {"- . : '", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intent_features::tokenise(c.first, kSentenceSeparators), c.second) << c.first;
  }
}

TEST(Tokenise, CorpusTokensAlsoSplitAtSquareBrackets) {
  EXPECT_EQ(intent_features::tokenise("weather in [Berlin]", kCorpusSeparators),
            (Tokens{"weather", "in", "Berlin"}));
  // The brackets have to go before the digit check: with the sentence separators "[12]" would stay
  // one token and not count as a number.
  EXPECT_EQ(intent_features::tokenise("[12]", kCorpusSeparators), (Tokens{"__NUMBER__"}));
}

TEST(RemoveParenthesisedGroups, Table) {
  // Groups do not nest. In the last row the cut runs from the first '(' to the first ')', which
  // leaves the second ')' behind.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"weather in [Berlin](city) today", "weather in [Berlin] today"},
      {"a (b) c (d) e", "a  c  e"},
      {"open (never closed", "open "},
      {"close) before (open", "close) before "},
      {"no groups", "no groups"},
      {"((nested)) end", ") end"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intent_features::removeParenthesisedGroups(c.first), c.second) << c.first;
  }
}

namespace {

// The label is stored only after the whole line has parsed; when the parser throws, the pairs
// gathered so far are lost with it.
std::vector<std::pair<int, double>> parse(const std::string& line, double* label = nullptr) {
  std::vector<std::pair<int, double>> pairs;
  const double l = intent_features::parseSparseLine(
      line, "bad line", [&](int index, double value) { pairs.emplace_back(index, value); });
  if (label != nullptr) *label = l;
  return pairs;
}

}  // namespace

TEST(ParseSparseLine, ValidLines) {
  double label = 0;
  EXPECT_EQ(parse("1 3:1 7:2 ", &label), (std::vector<std::pair<int, double>>{{3, 1}, {7, 2}}));
  EXPECT_EQ(label, 1.0);
  EXPECT_TRUE(parse("1 ", &label).empty());
  // A label with no pairs is a valid line, with or without a trailing space.
  EXPECT_TRUE(parse("4", &label).empty());
  EXPECT_EQ(label, 4.0);
  EXPECT_EQ(parse("2.5\t1:0.5\t2:1e2"), (std::vector<std::pair<int, double>>{{1, 0.5}, {2, 100}}));
  // An index without value ends the line.
  EXPECT_EQ(parse("1 3:1 9"), (std::vector<std::pair<int, double>>{{3, 1}}));
}

TEST(ParseSparseLine, InvalidLinesThrowTheGivenMessage) {
  // The index 99999999999 fits a 64-bit long, so there only the comparison with INT_MAX refuses
  // it.
  const std::vector<std::string> lines = {
      "",            // no label
      "   ",         // no label
      "x 1:1",       // label not a number
      "1x 1:1",      // text after the label
      "1 0:1",       // first index below 1
      "1 3:1 3:1",   // index not increasing
      "1 4:1 2:1",   // index decreasing
      "1 a:1",       // index not a number
      "1 2b:1",      // text after the index
      "1 99999999999:1",  // index beyond int
      "1 2:x",       // value not a number
      "1 2:1x",      // text after the value
      "1 2:1e999",   // value overflows
  };
  for (const std::string& line : lines) {
    try {
      parse(line);
      ADD_FAILURE() << "accepted: '" << line << "'";
    } catch (const IntentClassifierException& e) {
      EXPECT_STREQ(e.what(), "bad line") << line;
    }
  }
}
