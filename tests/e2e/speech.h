// Speech for tests, spoken by eSpeak NG (US English) at test time.
#ifndef TESTS_E2E_SPEECH_H
#define TESTS_E2E_SPEECH_H

#include <cstdint>
#include <string>
#include <vector>

namespace vox {
namespace e2e {

// 16 kHz signed 16-bit mono samples of the text with `lead` seconds of
// silence before and `tail` seconds after it; empty when synthesis fails.
std::vector<int16_t> speech(const std::string &text, double lead = 0.3, double tail = 1.5);

// The wake-up phrase, a short pause, then the command, as a user says them.
std::vector<int16_t> wakeUpAndSay(const std::string &wakeUp, const std::string &command);

}  // namespace e2e
}  // namespace vox

#endif
