// Speech for the washer's tests and measurements: eSpeak NG in a build's
// voice, resampled by sox to the program's 16 kHz 16-bit mono.
#ifndef APPS_WASHERDIALOG_TESTING_WASHER_SPEECH_H
#define APPS_WASHERDIALOG_TESTING_WASHER_SPEECH_H

#include <cstdint>
#include <string>
#include <vector>

namespace washer_test {

// The text with lead and tail seconds of silence; words per minute 0 keeps
// the voice's own speed. Empty when synthesis failed.
std::vector<int16_t> say(const std::string &voice, const std::string &text, double lead, double tail,
                         int wordsPerMinute = 0);

}  // namespace washer_test

#endif
