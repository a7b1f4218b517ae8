// Test helpers: speech synthesised with eSpeak NG at 16 kHz, a scratch
// folder for speech application files, and reply texts.
#ifndef RECOGNITION_VCH_VCH_TEST_SPEECH_H
#define RECOGNITION_VCH_VCH_TEST_SPEECH_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace vch_test {

// Synthesises text into signed 16-bit mono samples at 16000 Hz.
inline std::vector<int16_t> synthesise(const std::string &text, int wordsPerMinute = 175) {
  std::string command = "espeak-ng -v en-us -s " + std::to_string(wordsPerMinute) + " --stdout \"" + text +
                        "\" 2>/dev/null | sox -R -q -t wav - -r 16000 -c 1 -b 16 -e signed-integer -t raw - 2>/dev/null";
  std::vector<int16_t> samples;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return samples;
  int16_t buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, sizeof(int16_t), 4096, pipe)) > 0) samples.insert(samples.end(), buffer, buffer + n);
  pclose(pipe);
  return samples;
}

inline void appendSilence(std::vector<int16_t> *samples, int milliseconds) {
  samples->insert(samples->end(), static_cast<size_t>(milliseconds) * 16, int16_t{0});
}

// Takes over a malloc'd reply text; "<none>" when there is none.
inline std::string take(char *text) {
  if (text == nullptr) return "<none>";
  std::string s(text);
  free(text);
  return s;
}

// A folder under /tmp removed with its content at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/vch_test_XXXXXX";
    const char *made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~ScratchDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (system(command.c_str()) != 0) {
    }
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  std::string write(const std::string &name, const std::string &content) const {
    std::string full = file(name);
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full;
  }

 private:
  std::string path_;
};

}  // namespace vch_test

#endif  // RECOGNITION_VCH_VCH_TEST_SPEECH_H
