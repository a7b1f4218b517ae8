/*
 * Wraps std::regex for replacing, matching and escaping text; each regex call builds its
 * expression from scratch.
 */
#include "core/string_utils.h"

#include <regex>

namespace tev {
namespace dm {

std::string normalizeSpaces(const std::string &text) {
  // Only the inner-run branch fills group 1, so "$1" puts one space there and nothing at the ends:
  // "  a  b  " becomes "a b".
  return regexReplace(text, "^ +| +$|( ) +", "$1");
}

std::string regexReplace(const std::string &text, const std::string &pattern,
                         const std::string &replacement) {
  return std::regex_replace(text, std::regex(pattern, std::regex::ECMAScript), replacement);
}

bool isBoolean(const std::string &text) {
  return std::regex_match(text, std::regex("(true|false)", std::regex::ECMAScript));
}

bool isInteger(const std::string &text) {
  return std::regex_match(text, std::regex("[+-]?[0-9]+", std::regex::ECMAScript));
}

bool regexContains(const std::string &text, const std::string &pattern) {
  // regex_match must cover the whole text, hence the ".*" on both sides.
  return std::regex_match(text, std::regex(".*" + pattern + ".*", std::regex::ECMAScript));
}

std::string regexEscape(const std::string &text) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string regexFormatEscape(const std::string &text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    // Turns "$5" into "$$5", which regex_replace writes out as "$5" again.
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace dm
}  // namespace tev
