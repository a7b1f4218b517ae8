#include "platform/espeak_session/espeak_session.h"

#include <espeak-ng/speak_lib.h>

#include <cctype>
#include <cstring>

namespace espeak_session {
namespace {
// Length of the sample blocks handed to the synthesis callback.
constexpr int kBufferMs = 100;
// All guarded by mutex().
int g_rate = 0;             // 0 until started
std::string g_voice;        // the voice in place, empty when unknown
unsigned long g_changes = 0;
bool sameText(const char *a, const std::string &b) {
  if (strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); i++)
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The identifier ("gmw/en") of the installed voice that lists `language`.
std::string voiceOfLanguage(const std::string &language) {
  const espeak_VOICE **voices = espeak_ListVoices(nullptr);
  for (size_t i = 0; voices && voices[i]; i++) {
    // languages: a priority byte, a name and its NUL, ..., then a NUL.
    for (const char *l = voices[i]->languages; l && *l; l += strlen(l + 1) + 2)
      if (sameText(l + 1, language) && voices[i]->identifier) return voices[i]->identifier;
  }
  return "";
}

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
    // Language names such as "fr-fr" or "en-gb" are not file names: the
    // voice that lists exactly that language (eSpeak NG's own search by
    // language would take "no-such-voice" for Norwegian).
    const std::string id = voiceOfLanguage(name);
    ok = !id.empty() && espeak_SetVoiceByName(id.c_str()) == EE_OK;
  }
  if (!ok) return false;
  g_voice = name;
  g_changes++;
  return true;
}

unsigned long voiceChanges() { return g_changes; }

}  // namespace espeak_session
