/*
 * Runs a shell pipeline and reads its raw output back as samples. A pipe that cannot be opened and
 * a failing exit status both give an empty vector.
 */
#include "apps/washerdialog/testing/washer_speech.h"

#include <cstdio>

namespace washer_test {

std::vector<int16_t> say(const std::string &voice, const std::string &text, double lead, double tail,
                         int wordsPerMinute) {
  // The text is a literal of the caller's; single quotes keep it one word.
  std::string quoted;
  // A quote ends the quoted string, adds an escaped quote and opens it again: it's becomes
  // it'\''s.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string speed = wordsPerMinute > 0 ? " -s " + std::to_string(wordsPerMinute) : "";
  const std::string command = "espeak-ng -v " + voice + speed + " --stdout '" + quoted +
                              "' | sox -D -t wav - -t raw -r 16000 -c 1 -b 16 -e signed-integer - rate 16000 pad " +
                              std::to_string(lead) + " " + std::to_string(tail);
  std::vector<int16_t> samples;
  FILE *in = popen(command.c_str(), "r");
  if (in == nullptr) return samples;
  int16_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, sizeof(int16_t), 4096, in)) > 0) samples.insert(samples.end(), buffer, buffer + n);
  // Drops what was read before a failing exit, instead of returning part of the speech.
  if (pclose(in) != 0) samples.clear();
  return samples;
}

}  // namespace washer_test
