/*
 * Pins down the text helpers with tables of inputs and expected results, including empty text,
 * tabs, line breaks and invalid patterns.
 */
#include "core/string_utils.h"

#include <gtest/gtest.h>

#include <regex>

namespace tev {
namespace dm {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

// Tabs and line breaks are kept, as only spaces count: in "\t  a" the two spaces after the tab are
// an inner run and shrink to one.
TEST(NormalizeSpaces, Table) {
  const Case cases[] = {
      {"  a  b  ", "a b"},
      {"     ", ""},
      {"", ""},
      {"\t  a", "\t a"},
      {"\t  ", "\t"},
      {"a\n  b", "a\n b"},
      {"a b", "a b"},
      {" a", "a"},
  };
  for (const Case &c : cases) EXPECT_EQ(normalizeSpaces(c.input), c.expected) << c.input;
}

// The match covers the whole text and is case-sensitive, so a stray space or letter fails.
TEST(IsBoolean, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"true", true},   {"false", true}, {"True", false}, {" true", false},
      {"truex", false}, {"", false},     {"true ", false},
  };
  for (const auto &c : cases) EXPECT_EQ(isBoolean(c.first), c.second) << c.first;
}

// One sign at most, then at least one digit; leading zeros are fine.
TEST(IsInteger, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"7", true},    {"42", true},   {"-7", true},  {"+12", true}, {"007", true},
      {"", false},    {"-", false},   {" 12", false}, {"1.5", false}, {"a12", false},
      {"12a", false}, {"1e3", false}, {"+-1", false},
  };
  for (const auto &c : cases) EXPECT_EQ(isInteger(c.first), c.second) << c.first;
}

TEST(RegexContains, Table) {
  EXPECT_TRUE(regexContains("/speech/input", "input"));
  EXPECT_TRUE(regexContains("input", "input"));
  EXPECT_FALSE(regexContains("/speech/output", "input"));
  // "." does not cross a line break.
  EXPECT_FALSE(regexContains("x\ninput", "input"));
  EXPECT_TRUE(regexContains("say _DATE_ now", "_DATE_"));
}

TEST(RegexReplace, BackslashesBecomeSlashes) {
  // The C++ literal holds two backslashes, which as a pattern match a single one.
  EXPECT_EQ(regexReplace("C:\\res\\dir\\", "\\\\", "/"), "C:/res/dir/");
}

TEST(RegexReplace, SubstitutionRules) {
  // Group 1 is "b" and group 2 is "c", so "b-c" turns into "c+b" between the untouched "a" and
  // "d".
  EXPECT_EQ(regexReplace("ab-cd", "(b)-(c)", "$2+$1"), "ac+bd");
  EXPECT_EQ(regexReplace("x", "x", "[$&]"), "[x]");
  EXPECT_EQ(regexReplace("x", "x", "$$"), "$");
  EXPECT_EQ(regexReplace("unchanged", "q", "z"), "unchanged");
}

TEST(RegexErrors, InvalidPatternRaises) {
  EXPECT_THROW(regexReplace("a", "(", "b"), std::regex_error);
  EXPECT_THROW(regexContains("a", "[a"), std::regex_error);
}

}  // namespace
}  // namespace dm
}  // namespace tev
