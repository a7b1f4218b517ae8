// Helpers of the speech output tests: an audio object whose output callback
// the test calls itself, and WAV files in a folder.
#ifndef SPEECH_OUTPUT_SPEECH_TEST_SUPPORT_H
#define SPEECH_OUTPUT_SPEECH_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "recognition/buffered_io.h"
#include "recognition/test_audio_helpers.h"

namespace tev {
namespace dm {
namespace speech_test {

constexpr unsigned kFrames = 256;

class TestAudioIO : public BufferedAudioIO {
 public:
  TestAudioIO(Player *player, bool forwarding, DialogSystemListener *listener)
      : BufferedAudioIO(nullptr, player, 16000, 22050, 1, 1, kFrames, 200 * kFrames, true, 1,
                        forwarding, nullptr, listener) {}
  bool listDevices() override { return true; }
  bool start() override { return true; }
  bool stop() override { return true; }
  bool isStopped() override { return false; }
  bool deinitialise() override { return true; }
  // One output block, as the sound library's callback would ask for it.
  std::vector<int16_t> block() {
    std::vector<int16_t> out(kFrames, 0x5555);
    processOutput(out.data(), kFrames);
    return out;
  }
  // Whether an output callback is said to run (a test thread calls block).
  std::atomic<bool> running{false};

 protected:
  bool outputRunning() override { return running; }
};

#ifdef VOX_TTS_VOICES_DIR
// Copies the engine's example voice descriptors into a languages folder.
inline void copyVoices(const std::string &folder) {
  const std::string cmd = std::string("cp '") + VOX_TTS_VOICES_DIR + "'/*.hdr '" + folder + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
}
#endif

}  // namespace speech_test
}  // namespace dm
}  // namespace tev

#endif
