// Build-time writer of the engine's model data.
//
//   lh_image dict --words <word list> --voice <espeak voice> [--dictionary <dict>] --out <dict>
//   lh_image acmod --language <name> --voice <espeak voice> --model <PocketSphinx model folder>
//                  --dictionary <dict> --out <image>
//   lh_image dictation --lm <ARPA or PocketSphinx binary model> --dictionary <dict>
//                      [--slot <name>] [--rule <name>] --out <image>
//
// dict: a pronunciation dictionary (PocketSphinx's format, "word PHONES",
// variants as "word(2) PHONES") for the words of a list, one a line: every
// pronunciation the given dictionary has for a word, else eSpeak NG's
// phonemes in the voice, mapped onto the model's phones. Fails on a word that
// gets no phones at all.
//
// acmod, dictation: the "#ACMOD 2" and "#DICTATION 2" images of the engine's
// README, with the files inside.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/recogniser_engine/src/phonemes.h"
#include "platform/recogniser_engine/src/sections.h"

namespace {

int usage() {
  std::cerr << "usage: lh_image dict --words <file> --voice <voice> [--dictionary <dict>] --out <dict>\n"
               "       lh_image acmod --language <name> --voice <voice> --model <folder> --dictionary <dict> --out <image>\n"
               "       lh_image dictation --lm <model> --dictionary <dict> [--slot <name>] [--rule <name>] --out <image>\n";
  return 2;
}

bool slurp(const std::string &path, std::string *out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int writeImage(const std::string &path, const std::string &header, const lhx::Sections &s) {
  std::ofstream o(path, std::ios::binary | std::ios::trunc);
  o << lhx::writeSections(header, s);
  if (!o.flush()) {
    std::cerr << "lh_image: cannot write " << path << "\n";
    return 1;
  }
  return 0;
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

std::string opt1(const std::map<std::string, std::string> &opt, const char *k) {
  auto it = opt.find(k);
  return it == opt.end() ? std::string() : it->second;
}

int acmod(const std::map<std::string, std::string> &opt) {
  const std::string language = opt1(opt, "language"), voice = opt1(opt, "voice"), model = opt1(opt, "model"),
                    dictionary = opt1(opt, "dictionary"), out = opt1(opt, "out");
  if (language.empty() || voice.empty() || model.empty() || dictionary.empty() || out.empty()) return usage();
  lhx::Sections s;
  s.lines = {"language " + language, "samplerate 16000", "frameshift 160", "voice " + voice};
  // Every file of the model folder but its README, in name order.
  std::vector<std::string> names;
  if (DIR *d = opendir(model.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && n != "README") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  if (std::find(names.begin(), names.end(), "mdef") == names.end()) {
    std::cerr << "lh_image: " << model << " is not a PocketSphinx model folder\n";
    return 1;
  }
  for (const std::string &n : names) {
    std::string bytes;
    if (!slurp(model + "/" + n, &bytes)) {
      std::cerr << "lh_image: cannot read " << model << "/" << n << "\n";
      return 1;
    }
    s.data.emplace_back("model/" + n, bytes);
  }
  std::string dict;
  if (!slurp(dictionary, &dict)) {
    std::cerr << "lh_image: cannot read " << dictionary << "\n";
    return 1;
  }
  s.data.emplace_back("dictionary", dict);
  return writeImage(out, "#ACMOD 2", s);
}

int dictation(const std::map<std::string, std::string> &opt) {
  const std::string lm = opt1(opt, "lm"), dictionary = opt1(opt, "dictionary"), out = opt1(opt, "out");
  if (lm.empty() || dictionary.empty() || out.empty()) return usage();
  lhx::Sections s;
  s.lines = {"slot " + (opt.count("slot") ? opt1(opt, "slot") : std::string("MESSAGING")),
             "rule " + (opt.count("rule") ? opt1(opt, "rule") : std::string("dictation"))};
  std::string model, dict;
  if (!slurp(lm, &model) || !slurp(dictionary, &dict)) {
    std::cerr << "lh_image: cannot read " << lm << " or " << dictionary << "\n";
    return 1;
  }
  s.data.emplace_back("lm", model);
  s.data.emplace_back("dictionary", dict);
  return writeImage(out, "#DICTATION 2", s);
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
  if (cmd == "acmod") return acmod(opt);
  if (cmd == "dictation") return dictation(opt);
  return usage();
}
