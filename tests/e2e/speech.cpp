/*
 * Synthesises test speech through a shell pipeline of eSpeak NG and sox and reads the raw samples
 * back from a temporary file. Failure shows only as an empty vector, or a shorter one when two
 * utterances are joined.
 */
#include "tests/e2e/speech.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace vox {
namespace e2e {

std::vector<int16_t> speech(const std::string &text, double lead, double tail,
                            const std::string &voice) {
  std::vector<int16_t> samples;
  for (char c : voice) {
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+')) return samples;
  }
  for (char c : text) {
    // The text goes into a shell command: words only.
    if (!(isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '\'')) return samples;
  }
  // mkstemp creates this file only to reserve a unique name; the samples go to that name plus
  // .raw, so both are unlinked below.
  char base[] = "/tmp/vox_speechXXXXXX";
  const int fd = mkstemp(base);
  if (fd < 0) return samples;
  close(fd);
  const std::string raw = std::string(base) + ".raw";
  std::string quoted;
  // An apostrophe closes the quoted string, adds an escaped one and opens it again: what's becomes
  // what'\''s.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string command = "espeak-ng -v " + voice + " --stdout '" + quoted + "' | sox -R -t wav - -r 16000 -c 1 -b 16 " +
                              "-e signed-integer -t raw " + raw + " pad " + std::to_string(lead) + " " +
                              std::to_string(tail);
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(raw, std::ios::binary);
    int16_t sample = 0;
    while (in.read(reinterpret_cast<char *>(&sample), sizeof sample)) samples.push_back(sample);
  }
  unlink(base);
  unlink(raw.c_str());
  return samples;
}

std::vector<int16_t> wakeUpAndSay(const std::string &wakeUp, const std::string &command,
                                  const std::string &voice) {
  std::vector<int16_t> samples = speech(wakeUp, 0.3, 1.0, voice);
  // The 1.0 s tail and this 0.3 s lead put at least 1.3 s (20800 samples) of silence between the
  // two.
  const std::vector<int16_t> said = speech(command, 0.3, 1.5, voice);
  samples.insert(samples.end(), said.begin(), said.end());
  return samples;
}

}  // namespace e2e
}  // namespace vox
