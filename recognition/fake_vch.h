// A stand-in for the recogniser helper, linked into the wrapper tests in
// place of the helper and the engine. It hears "words": the first sample of
// each frame is a word code (0 silence, 1 the wake-up phrase, others looked
// up in the vocabulary). An armed gate waits for the wake-up phrase; the
// main recogniser collects words until the trailing silence (or the end of
// data) and delivers an N-best JSON result, followed by a semantic result
// when the configuration has a semantic context. List contexts placed into
// host slots make their entries recognisable as slot groups with user ids;
// they archive to and load from plain files.
#ifndef RECOGNITION_FAKE_VCH_H
#define RECOGNITION_FAKE_VCH_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fakevch {

struct State {
  // Set by the test.
  std::map<int16_t, std::string> vocabulary;
  std::vector<std::string> hostSlots{"SLM#contact", "SLM#SYSTEM_IGNORE"};
  // Frames of silence that end an utterance (unless the configured
  // LH_CTX_PARAM_TSILENCE is 0).
  int trailingSilenceFrames = 3;
  // Fails the named call (every call while set) with this helper status.
  std::map<std::string, uint64_t> failures;

  // Observed.
  bool created = false;
  bool gateArmed = false;
  bool silenceEndsUtterance = true;
  bool hasSem3 = false;
  int creates = 0;
  int closes = 0;
  int restarts = 0;
  int noMoreData = 0;
  std::vector<std::string> configParams;  // "name=value" of the created configuration
  std::vector<std::string> results;       // N-best texts delivered
  // Contexts by id: entries {orthography, user id}, and the host slot that
  // holds each.
  std::map<int, std::vector<std::pair<std::string, uint64_t>>> contexts;
  std::map<int, std::string> slotOfContext;
  // The pronunciation data of the last list context compiled.
  int pronLoadType = -1;
  std::string pronFile;
  const void *pronImage = nullptr;
  uint64_t pronImageSize = 0;
};

State &state();
void reset();
// Heard words so far of the utterance in progress.
const std::vector<std::string> &pendingWords();

}  // namespace fakevch

#endif
