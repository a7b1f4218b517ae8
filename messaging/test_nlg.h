// A prompt output for the messaging tests that only records the files it
// is asked to play.
#ifndef MESSAGING_TEST_NLG_H
#define MESSAGING_TEST_NLG_H

#include <string>
#include <vector>

#include "core/nlg.h"

namespace tev {
namespace dm {
namespace testing_support {

class RecordingNlg : public Nlg {
 public:
  RecordingNlg() : Nlg(nullptr, nullptr, false) {}
  bool init() override { return true; }
  bool isReady() override { return true; }
  void playEarcon(int) override {}
  void playStatusPrompt(int) override {}
  void playPrompt(const PromptDescription &) override {}
  void playSlotPrompt(const PromptDescription &, const ResultSlot &) override {}
  void playResultPrompt(const PromptDescription &, const Result &) override {}
  void playAudioFile(const std::string &name) override { files.push_back(name); }
  void playAudioFiles(const std::vector<std::string> &names) override {
    files.insert(files.end(), names.begin(), names.end());
  }
  std::vector<std::string> files;
};

}  // namespace testing_support
}  // namespace dm
}  // namespace tev

#endif
