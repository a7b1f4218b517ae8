// Speech for tests, spoken by eSpeak NG at test time (US English unless a
// voice is given).
#ifndef TESTS_E2E_SPEECH_H
#define TESTS_E2E_SPEECH_H

#include <cstdint>
#include <string>
#include <vector>

namespace vox {
namespace e2e {

// 16 kHz signed 16-bit mono samples of the text with `lead` seconds of
// silence before and `tail` seconds after it; empty when synthesis fails.
std::vector<int16_t> speech(const std::string &text, double lead = 0.3, double tail = 1.5,
                            const std::string &voice = "en-us");

// The wake-up phrase, a short pause, then the command, as a user says them.
std::vector<int16_t> wakeUpAndSay(const std::string &wakeUp, const std::string &command,
                                  const std::string &voice = "en-us");

}  // namespace e2e
}  // namespace vox

#endif
