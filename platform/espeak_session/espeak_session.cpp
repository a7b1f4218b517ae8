#include "platform/espeak_session/espeak_session.h"

#include <espeak-ng/speak_lib.h>

namespace espeak_session {
namespace {
// Length of the sample blocks handed to the synthesis callback.
constexpr int kBufferMs = 100;
int g_rate = 0;  // guarded by mutex(); 0 until started
}  // namespace

std::mutex &mutex() {
  static std::mutex m;
  return m;
}

int ensureStarted() {
  if (g_rate > 0) return g_rate;
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (rate > 0) g_rate = rate;
  return rate;
}

}  // namespace espeak_session
