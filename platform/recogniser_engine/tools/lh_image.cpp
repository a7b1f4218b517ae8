// Build-time writer of the engine's model data.
//
//   lh_image dict --words <word list> --voice <espeak voice> [--dictionary <dict>] --out <dict>
//
// dict: a pronunciation dictionary (PocketSphinx's format, "word PHONES",
// variants as "word(2) PHONES") for the words of a list, one a line: every
// pronunciation the given dictionary has for a word, else eSpeak NG's
// phonemes in the voice, mapped onto the model's phones. Fails on a word that
// gets no phones at all.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/recogniser_engine/src/internal.h"

namespace {

int usage() {
  std::cerr << "usage: lh_image dict --words <file> --voice <voice> [--dictionary <dict>] --out <dict>\n";
  return 2;
}

// Pronunciations of a dictionary in PocketSphinx's format, variants in order.
bool readDictionary(const std::string &path, std::map<std::string, std::vector<std::string>> *d) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string w, ph, p;
    if (!(ls >> w)) continue;
    while (ls >> p) ph += (ph.empty() ? "" : " ") + p;
    size_t paren = w.find('(');
    if (paren != std::string::npos && paren > 0 && w.back() == ')') w = w.substr(0, paren);
    if (!ph.empty()) (*d)[w].push_back(ph);
  }
  return true;
}

int dict(const std::map<std::string, std::string> &opt) {
  auto get = [&](const char *k) {
    auto it = opt.find(k);
    return it == opt.end() ? std::string() : it->second;
  };
  const std::string wordsPath = get("words"), voice = get("voice"), out = get("out"), base = get("dictionary");
  if (wordsPath.empty() || voice.empty() || out.empty()) return usage();
  std::map<std::string, std::vector<std::string>> known;
  if (!base.empty() && !readDictionary(base, &known)) {
    std::cerr << "lh_image: cannot read the dictionary " << base << "\n";
    return 1;
  }
  std::ifstream in(wordsPath);
  if (!in) {
    std::cerr << "lh_image: cannot read " << wordsPath << "\n";
    return 1;
  }
  std::ofstream o(out);
  std::string w;
  size_t n = 0, spoken = 0;
  while (in >> w) {
    auto it = known.find(w);
    std::vector<std::string> prons;
    if (it != known.end()) {
      prons = it->second;
    } else {
      std::string ph = lhx::espeakPhones(w, voice);
      if (ph.empty()) {
        std::cerr << "lh_image: eSpeak NG (" << voice << ") gives no phones for '" << w << "'\n";
        return 1;
      }
      prons.push_back(ph);
      spoken++;
    }
    for (size_t i = 0; i < prons.size(); i++)
      o << w << (i ? "(" + std::to_string(i + 1) + ")" : std::string()) << " " << prons[i] << "\n";
    n++;
  }
  if (!o.flush()) {
    std::cerr << "lh_image: cannot write " << out << "\n";
    return 1;
  }
  std::cerr << "lh_image: " << n << " words, " << spoken << " pronounced by eSpeak NG (" << voice << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  std::map<std::string, std::string> opt;
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) return usage();
    opt[a.substr(2)] = argv[++i];
  }
  if (cmd == "dict") return dict(opt);
  return usage();
}
