/*
 * Turns descriptor text into a list of voices, one 'key = value' line at a time. A 'voice' line
 * opens a new entry, and the lines after it fill that last entry until the next one opens. An
 * entry is checked for its required keys when the next begins, or at the end of the text. The
 * first error empties the list and sets the error text, so a caller never gets both voices and an
 * error.
 */
#include "voice_descriptors.h"

#include <cctype>
#include <cstdlib>
#include <cerrno>

namespace ve_engine {

namespace {

std::string trim(const std::string& text) {
  // '\r' is among the blanks so that lines ending in CRLF read like plain ones.
  const char* blanks = " \t\r";
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Succeeds only if strtol consumes the whole text and the value lies in low..high, so "90x" and ""
// fail. On failure `out` keeps its old value.
bool readNumber(const std::string& text, int low, int high, int& out) {
  // strtol reports overflow through errno but does not reset it on success, so a stale value must
  // go first.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno != 0 || value < low || value > high) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

}  // namespace

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

DescriptorList parseVoiceDescriptors(const std::string& text) {
  DescriptorList list;
  // Keys already given for the voice being read.
  bool have[5] = {};
  const char* const keys[5] = {"language", "quality", "espeak", "rate", "pitch"};
  auto fail = [&](int line, const std::string& what) {
    list.voices.clear();
    list.error = "voice descriptor line " + std::to_string(line) + ": " + what;
    return list;
  };
  int voiceLine = 0;  // line of the voice being read
  auto complete = [&]() {
    if (list.voices.empty()) return true;
    // Only the first three keys are required; rate and pitch keep their defaults when absent.
    for (int k = 0; k < 3; ++k) {
      if (!have[k]) {
        // The message is built before fail() empties the list, so back() is still valid here.
        fail(voiceLine, "voice '" + list.voices.back().voice + "' has no '" + keys[k] + "'");
        return false;
      }
    }
    return true;
  };

  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;

    // Only the first '=' splits the line; later ones stay in the value.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return fail(lineNumber, "expected 'key = value'");
    const std::string key = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    if (value.empty()) return fail(lineNumber, "'" + key + "' has no value");

    if (key == "voice") {
      if (!complete()) return list;
      for (bool& h : have) h = false;
      voiceLine = lineNumber;
      list.voices.push_back(VoiceDescriptor{});
      list.voices.back().voice = value;
      continue;
    }
    int k = 0;
    while (k < 5 && key != keys[k]) ++k;
    if (k == 5) return fail(lineNumber, "unknown key '" + key + "'");
    if (list.voices.empty()) return fail(lineNumber, "'" + key + "' before the first 'voice'");
    if (have[k]) return fail(lineNumber, "'" + key + "' given twice");
    have[k] = true;
    VoiceDescriptor& voice = list.voices.back();
    switch (k) {
      case 0: voice.language = value; break;
      case 1: voice.quality = value; break;
      case 2: voice.espeakVoice = value; break;
      case 3:
        if (!readNumber(value, 80, 450, voice.rate)) {
          return fail(lineNumber, "'rate' must be 80 to 450 words per minute");
        }
        break;
      default:
        if (!readNumber(value, 0, 99, voice.pitch)) return fail(lineNumber, "'pitch' must be 0 to 99");
        break;
    }
  }
  if (!complete()) return list;

  // The pair of voice and quality must be unique, ignoring case: Tom/compact may stand beside
  // Tom/premium-high, but not beside tom/COMPACT.
  for (std::size_t i = 0; i < list.voices.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (sameName(list.voices[i].voice, list.voices[j].voice) &&
          sameName(list.voices[i].quality, list.voices[j].quality)) {
        list.error = "voice '" + list.voices[i].voice + "' in quality '" + list.voices[i].quality +
                     "' is described twice";
        list.voices.clear();
        return list;
      }
    }
  }
  return list;
}

}  // namespace ve_engine
