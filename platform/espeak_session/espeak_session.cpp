#include "platform/espeak_session/espeak_session.h"

#include <espeak-ng/speak_lib.h>

namespace espeak_session {
namespace {
// Length of the sample blocks handed to the synthesis callback.
constexpr int kBufferMs = 100;
// All guarded by mutex().
int g_rate = 0;             // 0 until started
std::string g_voice;        // the voice in place, empty when unknown
unsigned long g_changes = 0;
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

bool setVoice(const std::string &name) {
  if (name.empty()) return false;
  if (name == g_voice) return true;
  g_voice.clear();
  bool ok = espeak_SetVoiceByName(name.c_str()) == EE_OK;
  if (!ok) {
    // Language names such as "fr-fr" or "en-gb" are not file names.
    espeak_VOICE want{};
    want.languages = name.c_str();
    ok = espeak_SetVoiceByProperties(&want) == EE_OK;
  }
  if (!ok) return false;
  g_voice = name;
  g_changes++;
  return true;
}

unsigned long voiceChanges() { return g_changes; }

}  // namespace espeak_session
