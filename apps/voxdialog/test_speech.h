// Test speech for the voxdialog tests, synthesised with eSpeak NG.
#ifndef APPS_VOXDIALOG_TEST_SPEECH_H
#define APPS_VOXDIALOG_TEST_SPEECH_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace voxdialog_test {

// 16 kHz signed 16-bit mono samples of the text, between 300 ms of silence
// and the given silence.
inline std::vector<int16_t> speech(const std::string &text, int silenceMs) {
  const std::string command = "espeak-ng -v en-us --stdout \"" + text +
                              "\" 2>/dev/null | sox -q -R -t wav - -r 16000 -c 1 -b 16 "
                              "-e signed-integer -t raw - 2>/dev/null";
  std::vector<int16_t> samples(300 * 16, int16_t{0});
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return samples;
  int16_t buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, sizeof(int16_t), 4096, pipe)) > 0) {
    samples.insert(samples.end(), buffer, buffer + n);
  }
  pclose(pipe);
  samples.insert(samples.end(), static_cast<size_t>(silenceMs) * 16, int16_t{0});
  return samples;
}

}  // namespace voxdialog_test

#endif
