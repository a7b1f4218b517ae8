// Dictation through the recogniser engine as the to-do dialog manager
// drives it: audio source, feature extraction with end-of-speech detection,
// jump-back buffer and main recogniser with one dictation context, and a
// semantic context when one is given. Used by the dictation benchmark and
// the model tests.
#ifndef LH_DICTATION_RUN_H
#define LH_DICTATION_RUN_H

#include <map>
#include <string>
#include <vector>

#include "platform/recogniser_engine/include/lh.h"

namespace lhtest {

struct Dictated {
  std::string words;   // the best hypotheses of every result of the recording
  long conf = -1;      // the best result's confidence, -1 without a hypothesis
  std::string json;    // the JSON of the last result with a hypothesis (else of the first)
  std::map<std::string, std::vector<std::string>> fields;  // semantic fields of the last semantic result
  double cpuSeconds = 0;  // feeding and decoding
};

class DictationRun {
 public:
  // Opens the images (acoustic model, dictation context, optional semantic
  // context, optional wake-up gate context); error() tells what failed.
  // With a gate the recogniser hears only what follows the wake-up phrase,
  // as in the dialog manager's wake-up mode.
  DictationRun(const std::string &acmodImage, const std::string &dictationImage, const std::string &semImage = "",
               const std::string &gateImage = "");
  ~DictationRun();
  DictationRun(const DictationRun &) = delete;
  DictationRun &operator=(const DictationRun &) = delete;

  const std::string &error() const { return error_; }
  // Feeds one recording (16 kHz s16 mono) in 20 ms blocks as fast as the
  // engine takes them, ends it with no-more-data and collects the results.
  Dictated dictate(const std::vector<LH_S16> &pcm);

 private:
  bool check(LH_ERROR e, const char *what);
  void take(Dictated *d);
  void readSem(Dictated *d);
  std::string error_;
  LH_COMPONENT base_{}, asr_{}, sem3_{};
  LH_OBJ acmod_{}, ctx_{}, semCtx_{}, src_{}, fx_{}, jb_{}, rec_{}, semEng_{}, gateCtx_{}, gate_{};
};

// Word-level edit distance (substitutions, deletions, insertions).
size_t wordErrors(const std::string &said, const std::string &heard);
size_t wordCount(const std::string &s);

}  // namespace lhtest

#endif
