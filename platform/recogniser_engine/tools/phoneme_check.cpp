// lh_phoneme_check: fails when eSpeak NG gives a word of a grammar, gate
// or corpus a phoneme that the engine cannot map onto the model's phones
// (such a word would be recognised with a hole in its pronunciation).
//
//   lh_phoneme_check --voice V [--grammar FILE]... [--text FILE]... [--stamp FILE]
//
// Every word is checked through eSpeak NG, in the dictionary or not, so the
// answer does not depend on the model installed. --stamp is written on
// success (the build's record that the check passed).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../src/internal.h"
#include "../src/phonemes.h"

using namespace lhx;

namespace {

bool readFile(const std::string &path, std::string *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

void terminals(const GNode &n, const std::set<std::string> &own, std::set<std::string> *words) {
  if (n.t == GNode::TERM)
    for (const std::string &w : splitWords(lowerAscii(n.name)))
      if (!own.count(w)) words->insert(w);
  for (const GNode &k : n.kids) terminals(k, own, words);
}

// The words of a grammar or gate context, through the engine's own parsers;
// words with the context's own pronunciation are left out.
std::string contextWords(const std::string &text, std::set<std::string> *words) {
  if (text.compare(0, 5, "#GATE") == 0) {
    std::vector<GatePhrase> phrases;
    double loop = 0;
    std::string e = parseGate(text, &phrases, &loop);
    for (const GatePhrase &p : phrases)
      for (const std::string &w : splitWords(p.words)) words->insert(w);
    return e;
  }
  Grammar g;
  std::string e = parseGrammar(text, &g);
  if (!e.empty()) return e;
  std::set<std::string> own;
  for (const auto &p : g.prons) own.insert(lowerAscii(p.first));
  for (const Rule &r : g.rules) terminals(r.body, own, words);
  return "";
}

int usage() {
  std::cerr << "usage: lh_phoneme_check --voice V [--grammar FILE]... [--text FILE]... [--stamp FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string voice, stamp;
  std::vector<std::pair<std::string, bool>> files;  // path, is a grammar
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--voice") voice = argv[++i];
    else if (a == "--stamp") stamp = argv[++i];
    else if (a == "--grammar") files.emplace_back(argv[++i], true);
    else if (a == "--text") files.emplace_back(argv[++i], false);
    else return usage();
  }
  if (voice.empty()) return usage();
  std::string probe;
  if (!espeakIpa("a", voice, &probe)) {
    std::cerr << "lh_phoneme_check: eSpeak NG has no voice '" << voice << "'\n";
    return 1;
  }
  int faults = 0;
  for (const auto &f : files) {
    std::string text;
    if (!readFile(f.first, &text)) {
      std::cerr << f.first << ": cannot be read\n";
      faults++;
      continue;
    }
    std::set<std::string> words;
    if (f.second) {
      std::string e = contextWords(text, &words);
      if (!e.empty()) {
        std::cerr << f.first << ": not a grammar or gate context: " << e << "\n";
        faults++;
        continue;
      }
    } else {
      for (const std::string &w : splitWords(text)) words.insert(lowerAscii(w));
    }
    for (const std::string &w : words) {
      std::string ipa;
      if (!espeakIpa(w, voice, &ipa)) {
        faults++;
        continue;
      }
      std::set<std::string> seen;
      for (const std::string &ph : mapEspeakIpa(ipa, voice).unmapped) {
        if (!seen.insert(ph).second) continue;
        std::cerr << f.first << ": eSpeak NG phoneme '" << ph << "' of the word '" << w << "' (voice " << voice
                  << ") has no model phone in the engine's map\n";
        faults++;
      }
    }
  }
  if (faults) return 1;
  if (!stamp.empty()) {
    std::ofstream s(stamp);
    s << "ok\n";
    if (!s) return 1;
  }
  return 0;
}
