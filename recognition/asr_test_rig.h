// Test rig of the recogniser wrapper: the real dialogue manager and
// business logic around it, with a recording understanding step and a
// recording listener, wired the way a pass wires them.
#ifndef RECOGNITION_ASR_TEST_RIG_H
#define RECOGNITION_ASR_TEST_RIG_H

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/nlu.h"
#include "core/status.h"
#include "dialogue/dialogue_fakes.h"
#include "recognition/asr_ds.h"

namespace tev {
namespace dm {
namespace asrtest {

class Listener : public testing::RecordingListener {
 public:
  using RecordingListener::RecordingListener;
  void onAbnormalCondition(int code) override { abnormal.push_back(code); }
  std::vector<int> abnormal;
};

// Understanding stand-in: keeps every N-best list it is given.
class RecordingNlu : public Nlu {
 public:
  bool initialise() override { return true; }
  bool reinitialise() override { return true; }
  bool reserved1() override { return true; }
  bool reserved2() override { return true; }
  bool process(bool semanticArrived) override {
    if (throwOnProcess) throw std::runtime_error("understanding broke");
    if (!semanticArrived) {
      received.push_back(nbestResults);
      ++receivedCount;
    } else {
      semantic.push_back(sem3Results);
      ++semanticCount;
    }
    return true;
  }
  bool classify(const std::string &) override { return true; }

  // The first hypothesis's words of every list received.
  std::vector<std::string> heardTexts() const {
    std::vector<std::string> texts;
    for (const auto &list : received) texts.push_back(list.empty() ? "" : list[0].orthography);
    return texts;
  }

  bool throwOnProcess = false;
  std::vector<std::vector<Result>> received;
  // Readable from any thread while the loop runs.
  std::atomic<size_t> receivedCount{0};
  // The semantic lists stored when a semantic result arrived.
  std::vector<std::vector<Result>> semantic;
  std::atomic<size_t> semanticCount{0};
};

// The recogniser configuration of the test speech application: a gate
// context 1 and the host context 2.
inline const char *const kRecogniserConfig = R"({
  "acmodFilepath": "PATH/acmod.dat",
  "contexts": [
    {"id": 1, "type": "gateRec", "filepath": "PATH/ctx/wuw.dat", "load": true},
    {"id": 2, "type": "rec", "filepath": "PATH/ctx/slm.dat", "load": true}
  ],
  "params": [
    {"name": "LH_CTX_PARAM_TSILENCE", "value": 500, "contextId": 2},
    {"name": "LH_FX_PARAM_TSILENCE", "value": 400}
  ]
})";

inline bool dialogueTimerCallback(void *manager) {
  return static_cast<DialogueManager *>(manager)->onTimeout();
}

// The dialogue side of a pass for one recogniser.
struct DialogueSide {
  DialogueSide(int mode, const std::string &app, const std::string &storage)
      : listener(events),
        nlg(events),
        blogic(false, &listener, events),
        timer(&dialogueTimerCallback, &manager, &testing::FakeClock::steady) {
    AppConfig &c = manager.config;
    c.speechApplicationFolder = app;
    c.asrConfigFile = app + "/config/asr.dat";
    c.storageFolder = storage;
    c.dynamicSlotsMetadataFile = storage + "/dynamic_slots_metadata.json";
    c.activationMode = mode;
    c.opmAutostart = true;
    c.maxTimeUntilFirstSpeechResult = 10;
    c.gateConfidences = 4500;
    c.minSemanticResultConfidence = 3000;
    c.ignoreSlotName = "SYSTEM_IGNORE";
    manager.maxTimeUntilFirstSpeechResult = 10;
    manager.wallClock = &testing::FakeClock::wall;
    manager.contextTime = manager.answerTime = testing::FakeClock::wall();
    manager.blogic = &blogic;
    manager.nlu = &nlu;
    manager.nlg = &nlg;
    manager.timer = &timer;
    blogic.setDialogueManager(&manager);
    nlu.setDialogueManager(&manager);
  }

  // What the dialog system does with its recogniser before configure.
  void attach(Asr &asr, AudioIO &audio) {
    const int mode = manager.config.activationMode;
    asr.audioIO = &audio;
    asr.setDialogueManager(&manager);
    manager.asr = &asr;
    asr.gateless = mode != ACTIVATION_WUW;
    asr.openRequested =
        mode == ACTIVATION_WUW || (mode == ACTIVATION_OPM && manager.config.opmAutostart);
  }

  int count(const std::string &event) const {
    int n = 0;
    for (const auto &e : events) n += e == event;
    return n;
  }

  testing::Events events;
  Listener listener;
  testing::FakeNlg nlg;
  testing::TestNoxBl blogic;
  DialogueManager manager;
  Timer timer;
  RecordingNlu nlu;
};

}  // namespace asrtest
}  // namespace dm
}  // namespace tev

#endif
