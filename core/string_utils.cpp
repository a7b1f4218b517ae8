#include "core/string_utils.h"

#include <regex>

namespace tev {
namespace dm {

std::string normalizeSpaces(const std::string &text) {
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
  return std::regex_match(text, std::regex(".*" + pattern + ".*", std::regex::ECMAScript));
}

}  // namespace dm
}  // namespace tev
