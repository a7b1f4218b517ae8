// A small speech application for the helper's tests on the recogniser
// engine stand-in: a wake-up gate, a command grammar with a host slot, a
// semantic context and pronunciation data, written into a scratch folder.
#ifndef RECOGNITION_VCH_VCH_ENGINE_FIXTURE_H
#define RECOGNITION_VCH_VCH_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/vch/vch.h"
#include "recognition/vch/vch_test_speech.h"

namespace vch_test {

// These match the ids written by configText. The optional second gate there uses id 4 and has no
// constant.
constexpr int32_t kGateId = 1;
constexpr int32_t kRecId = 2;
constexpr int32_t kSemId = 3;

struct RecordedEvent {
  uint64_t flags;
  int32_t producer;
  std::string text;
  bool hasText;
  bool hasResult;
};

class SpeechApp {
 public:
  // The files refer to each other by name: the topics in the semantic data name the rules lights
  // and calls of the grammar, so renaming a rule means changing both.
  SpeechApp() {
    acmod_ = dir_.write("acmod.dat",
                        "#ACMOD 1\n"
                        "language eng-USA\n"
                        "samplerate 16000\n"
                        "frameshift 160\n"
                        "model /usr/share/pocketsphinx/model/en-us/en-us\n"
                        "dictionary /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict\n");
    gate_ = dir_.write("wuw.dat",
                       "#GATE 1\n"
                       "phrase wakeup 1e-40 hello washer\n");
    gate2_ = dir_.write("wuw2.dat",
                        "#GATE 1\n"
                        "phrase wakeup2 1e-40 okay robot\n");
    // The device rule carries ids and a room column, which table queries such as "room = kitchen"
    // select on. The contact rule is an empty slot, which makes this grammar a host for guest
    // contexts.
    rec_ = dir_.write("slm.dat",
                      "#GRAMMAR 1\n"
                      "language eng-USA;\n"
                      "public <lights> = turn (on | off) the <SLM#device>;\n"
                      "public <calls> = please call <SLM#contact>;\n"
                      "<SLM#device> = light !id(1) !col(room=kitchen) | radio !id(2) !col(room=hall);\n"
                      "<SLM#contact> = !slot;\n");
    sem_ = dir_.write("sem.dat",
                      "#SEM 1\n"
                      "topic LightSwitch rule lights domain home id 10\n"
                      "topic Call rule calls domain phone id 11\n"
                      "tag contact NAME\n");
    clc_ = dir_.write("clc.dat", "#CLC 1\nzorbla = Z AO R B L AH\n");
    // Its first line matches none of the headers above, so the engine opens the file but refuses
    // its content.
    damaged_ = dir_.write("damaged.dat", "#NOTHING 1\nthis is no speech data\n");
  }

  // The configuration text with a gate, a recognition and a semantic context.
  std::string configText(const std::string &extraParams = "", bool twoGates = false) const {
    // Each optional part brings its own comma. The recognition and semantic entries are present in
    // every variant, so the array ends without a stray comma.
    std::string text = "{\"acmodFilepath\": \"" + acmod_ + "\", \"contexts\": [";
    text += "{\"id\": 1, \"type\": \"gateRec\", \"filepath\": \"" + gate_ + "\"},";
    if (twoGates) text += "{\"id\": 4, \"type\": \"gateRec\", \"filepath\": \"" + gate2_ + "\"},";
    text += "{\"id\": 2, \"type\": \"rec\", \"filepath\": \"" + rec_ + "\"},";
    text += "{\"id\": 3, \"type\": \"sem3\", \"filepath\": \"" + sem_ + "\"}]";
    text += ", \"params\": [{\"name\": \"LH_FX_PARAM_TSILENCE\", \"value\": 500}";
    text += ", {\"name\": \"LH_CTX_PARAM_TIMEOUT_SPEECH\", \"value\": 8000, \"contextId\": 2}";
    // extraParams must be complete JSON objects without a leading comma; two of them need a comma
    // between them.
    if (!extraParams.empty()) text += ", " + extraParams;
    text += "]}";
    return text;
  }

  const ScratchDir &dir() const { return dir_; }
  const std::string &acmod() const { return acmod_; }
  const std::string &gate() const { return gate_; }
  const std::string &rec() const { return rec_; }
  const std::string &sem() const { return sem_; }
  const std::string &clc() const { return clc_; }
  // A file that no reader accepts.
  const std::string &damaged() const { return damaged_; }

 private:
  ScratchDir dir_;
  std::string acmod_, gate_, gate2_, rec_, sem_, clc_, damaged_;
};

// Speech: silence, the phrases with pauses between them, then silence.
inline std::vector<int16_t> utterances(const std::vector<std::string> &phrases, int pauseMs = 700,
                                       int tailMs = 2000) {
  std::vector<int16_t> audio;
  // With the default lengths, one phrase is surrounded by 400 + 700 + 2000 = 3100 ms of silence,
  // and each further phrase adds its own speech and 700 ms.
  appendSilence(&audio, 400);
  for (const std::string &p : phrases) {
    std::vector<int16_t> s = synthesise(p);
    audio.insert(audio.end(), s.begin(), s.end());
    appendSilence(&audio, pauseMs);
  }
  appendSilence(&audio, tailMs);
  return audio;
}

// Feeds audio frame by frame; stops at the first failure.
inline vch_Status feed(vch_Handle *h, const std::vector<int16_t> &audio, size_t frame = 160) {
  for (size_t i = 0; i < audio.size(); i += frame) {
    // The last frame may be short: 400 samples go out as 160, 160 and 80. The frame must be above
    // 0 or i would not advance, and empty audio makes no call and succeeds.
    size_t n = std::min(frame, audio.size() - i);
    vch_Status st = vch_SupplyData(h, audio.data() + i, static_cast<uint32_t>(n));
    // Returns the whole status, so the caller can still read the engine half.
    if (vch_HelperStatus(st) != vch_eStatusOk) return st;
  }
  return vch_StatusOk();
}

}  // namespace vch_test

#endif  // RECOGNITION_VCH_VCH_ENGINE_FIXTURE_H
