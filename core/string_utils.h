// Small text helpers on ECMAScript regular expressions. Every call compiles
// its expression anew; an invalid pattern raises std::regex_error.
#ifndef CORE_STRING_UTILS_H
#define CORE_STRING_UTILS_H

#include <string>

namespace tev {
namespace dm {

// Trims leading and trailing spaces and collapses inner runs of spaces.
// Only the space character counts.
std::string normalizeSpaces(const std::string &text);
std::string regexReplace(const std::string &text, const std::string &pattern,
                         const std::string &replacement);
bool isBoolean(const std::string &text);
bool isInteger(const std::string &text);
// True when the pattern matches somewhere in the text (with no line break
// between the text's ends and the match).
bool regexContains(const std::string &text, const std::string &pattern);
// A pattern that matches the text itself, character for character.
std::string regexEscape(const std::string &text);
// A replacement (format text) that inserts the text itself: "$" doubled.
std::string regexFormatEscape(const std::string &text);

}  // namespace dm
}  // namespace tev

#endif
