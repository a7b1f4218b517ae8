// Dictates recordings to the recogniser engine as the to-do dialog manager
// does (platform/recogniser_engine/testing/dictation_run.h) and scores the
// words against what was said.
//
//   dictation_wer <acoustic model image> <dictation context image> <list> [<gate context image>]
//
// With a gate context each recording starts with the wake-up phrase, and
// only what follows it is dictated (the dialog manager's wake-up mode).
// <list> has one utterance a line: "<16 kHz raw s16 mono file>\t<words said>".
// Per utterance:
//   utt=<n> conf=<best result's confidence> errors=<e> words=<n> hyp: <words>
// and last:
//   words=<n> errors=<e> wer=<percent> decode_cpu_s=<x> audio_s=<x> utterances=<n>
// with the process CPU time spent feeding and decoding (set-up excluded) and
// the errors as the word-level edit distance (substitutions, deletions,
// insertions).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/recogniser_engine/testing/dictation_run.h"

namespace {
bool readFile(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s <acoustic model image> <dictation context image> <list> [<gate context image>]\n",
                 argv[0]);
    return 2;
  }
  std::string acmod, dictation, gate;
  if (!readFile(argv[1], acmod) || !readFile(argv[2], dictation) || (argc == 5 && !readFile(argv[4], gate))) {
    std::fprintf(stderr, "%s: cannot read the images\n", argv[0]);
    return 1;
  }
  lhtest::DictationRun run(acmod, dictation, "", gate);
  if (!run.error().empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], run.error().c_str());
    return 1;
  }
  std::ifstream list(argv[3]);
  std::string line;
  size_t n = 0, words = 0, errors = 0;
  double cpu = 0, audio = 0;
  while (std::getline(list, line)) {
    const size_t tab = line.find('\t');
    if (line.empty() || tab == std::string::npos) continue;
    std::string raw;
    if (!readFile(line.substr(0, tab), raw)) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], line.substr(0, tab).c_str());
      return 1;
    }
    std::vector<LH_S16> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    const lhtest::Dictated d = run.dictate(pcm);
    if (!run.error().empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[0], run.error().c_str());
      return 1;
    }
    const std::string said = line.substr(tab + 1);
    const size_t e = lhtest::wordErrors(said, d.words);
    ++n;
    words += lhtest::wordCount(said);
    errors += e;
    cpu += d.cpuSeconds;
    audio += pcm.size() / 16000.0;
    std::printf("utt=%zu conf=%ld errors=%zu words=%zu hyp: %s\n", n, d.conf, e, lhtest::wordCount(said),
                d.words.c_str());
  }
  if (n == 0 || words == 0) {
    std::fprintf(stderr, "%s: no utterances in %s\n", argv[0], argv[3]);
    return 1;
  }
  std::printf("words=%zu errors=%zu wer=%.2f decode_cpu_s=%.6f audio_s=%.3f utterances=%zu\n", words, errors,
              100.0 * errors / words, cpu, audio, n);
  return 0;
}
