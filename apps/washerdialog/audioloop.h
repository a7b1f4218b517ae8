// The washing-machine recogniser's program: command link, one full-duplex
// audio stream, the recogniser helper with the build's three linked-in
// contexts, and the dialogue that runs inside the helper's event callback.
#ifndef APPS_WASHERDIALOG_AUDIOLOOP_H
#define APPS_WASHERDIALOG_AUDIOLOOP_H

#include <cstdint>
#include <optional>
#include <string>

#include "apps/washerdialog/prompt_player.h"
#include "apps/washerdialog/zmq_wrapper.h"
#include "core/timer.h"
#include "recognition/vch/vch.h"

// What differs between the builds: the language and its recogniser data.
struct WasherBuild {
  const char *language;       // "enu", "eng", "frf", "ged", "mnc"
  const char *acousticModel;  // file name in resources/bin/acmod/
  const unsigned char *wakeUpGrammar;
  uint64_t wakeUpGrammarSize;
  const unsigned char *commandGrammar;
  uint64_t commandGrammarSize;
  const unsigned char *semanticModel;
  uint64_t semanticModelSize;
};

bool _aloop_dialogueTimeout(void *context);

struct AudioLoopContext {
  // 0 before the recogniser runs, 1 waiting for the wake-up phrase, 2 dialogue open.
  int32_t state = 0;
  vch_Handle *recogniser = nullptr;
  tev::dm::Timer timer{_aloop_dialogueTimeout, this};
  DataSocket dataSocket;
  std::optional<PromptPlayer> promptPlayer;  // normal mode only
  uint32_t bestConfidence = 0;
  uint32_t wuwTimeoutSeconds = 0;
  uint32_t nbestConfidenceThreshold = 0;
  uint32_t sem3ProbabilityThreshold = 0;
};

// The three values of the configuration's "/dialogue" object; none has a default.
struct DialogueSettings {
  uint32_t wuwTimeoutSeconds = 0;
  uint32_t nbestConfidenceThreshold = 0;
  uint32_t sem3ProbabilityThreshold = 0;
};

// The program; returns the exit code (always 0).
int washerMain(int argc, char **argv, const WasherBuild &build);

// The dialogue's reaction to one recogniser event; false after a failed step.
bool _aloop_recognitionResultProcess(const vch_Event *event);
// Closes the dialogue: gates armed again, closing earcon, "mic_state_change,1".
bool _aloop_rearm(AudioLoopContext *context);
int _aloop_findDevice(const char *name);

// ---- pieces of the entry, exposed for tests ----

// The amplification word: an unsigned decimal number after optional blanks;
// its low 32 bits.
bool readAmplification(const char *word, uint32_t *factor);
// False (the text is no JSON, or a value is missing, negative, fractional or
// too large) ends start-up with "Error parsing json".
bool readDialogueSettings(const std::string &configText, DialogueSettings *settings);
int16_t amplifySample(int16_t sample, uint32_t factor);
// Whether the main loop goes on feeding after a helper status. A dialogue
// step that failed (the callback's false, status 89) has been handled by the
// dialogue itself; anything else ends the run.
bool feedingContinues(vch_Status status);

#endif
