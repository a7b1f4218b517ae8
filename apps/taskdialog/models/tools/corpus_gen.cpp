// Expands the to-do corpus templates of one language into sentences, one a
// line, lower case, for the task language model.
//
//   corpus_gen --templates enu.txt --count 4000 --seed 1 [--exclude heldout.txt]
//              --out corpus.txt [--vocab vocab.txt]
//
// Template file (UTF-8):
//   # comment
//   @name = entry | entry | ...      a word list; an entry may use the syntax below
//   [N*] template                    a sentence shape, drawn N times as often (default 1)
// In entries and templates: {name} one entry of a list, (a | b) one of the
// alternatives, [a] optional (taken half the time).
//
// The sentences of --exclude (the held-out dictations of the benchmark) never
// enter the corpus; a held-out word the corpus does not hold is an error,
// since the benchmark would then measure a word the model cannot know.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A sentence template with its weight. The line number is kept because mistakes inside a template
// come to light only when it is expanded, long after the file was read.
struct Shape {
  std::string text;
  unsigned weight = 1;
  int line = 0;
};

// The carriage return is stripped too, so a file with CRLF line ends parses like one with LF. A
// line of blanks alone gives "".
std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

[[noreturn]] void fail(const std::string &file, int line, const std::string &what) {
  std::cerr << file << ":" << line << ": " << what << "\n";
  std::exit(1);
}

std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> w;
  std::istringstream is(s);
  std::string t;
  while (is >> t) w.push_back(t);
  return w;
}

// Expands templates by random choice. It holds references to the lists and the generator, so both
// must outlive it, and each draw advances the generator that main also uses to choose shapes.
class Expander {
 public:
  Expander(const std::map<std::string, std::vector<std::string>> &lists, std::mt19937 &rng, std::string file)
      : lists_(lists), rng_(rng), file_(std::move(file)) {}

  // Copies plain characters and replaces each {list}, (group) and [group] by the expansion of one
  // entry, one level deeper. Blanks are put around the result so that it cannot fuse with its
  // neighbours; normalise() later removes the surplus. "buy [some] milk" thus ends as "buy some
  // milk" or "buy milk".
  std::string expand(const std::string &s, int line, int depth = 0) {
    // Stops lists that name each other in a circle. Brackets add a level as well, so the limit is
    // on lists and groups nested together.
    if (depth > 20) fail(file_, line, "lists refer to each other without end");
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '{') {
        size_t e = s.find('}', i);
        if (e == std::string::npos) fail(file_, line, "'{' without '}'");
        // The name is used exactly as written, without trimming: "{ food }" looks for a list
        // called " food ", which cannot exist because list names are trimmed.
        std::string name = s.substr(i + 1, e - i - 1);
        auto it = lists_.find(name);
        if (it == lists_.end()) fail(file_, line, "no list @" + name);
        const auto &v = it->second;
        out += " " + expand(v[pick(v.size())], line, depth + 1) + " ";
        i = e + 1;
      } else if (c == '(' || c == '[') {
        size_t e = close(s, i, line);
        std::vector<std::string> alts = split(s.substr(i + 1, e - i - 1));
        if (c == '(') out += " " + expand(alts[pick(alts.size())], line, depth + 1) + " ";
        else if (pick(2) == 0) out += " " + expand(alts[pick(alts.size())], line, depth + 1) + " ";
        i = e + 1;
      } else if (c == ')' || c == ']' || c == '}' || c == '|') {
        // A matched closing bracket is skipped together with its opening one, so one met here has
        // no partner, and a '|' met here stands outside a group.
        fail(file_, line, std::string("unexpected '") + c + "'");
      } else {
        out += c;
        i++;
      }
    }
    return out;
  }

 private:
  // An index from 0 to n - 1. n must not be 0, since n - 1 would wrap around; the callers keep to
  // this because a stored list has at least one entry and split() returns at least one string.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  // Finds the bracket that closes the one at open by counting depth. In "(a [b] c)" from index 0
  // the depth goes 1, 2, 1, 0 and the result is 8.
  size_t close(const std::string &s, size_t open, int line) {
    int depth = 0;
    for (size_t i = open; i < s.size(); i++) {
      if (s[i] == '(' || s[i] == '[') depth++;
      if (s[i] == ')' || s[i] == ']') {
        if (--depth == 0) return i;
      }
    }
    fail(file_, line, "bracket without its closing one");
  }
  // Alternatives at the top level of a group.
  static std::vector<std::string> split(const std::string &s) {
    // Starting with one empty string means that text without a bar gives one alternative. "a|"
    // gives "a" and "", and the empty one expands to nothing; in a list, by contrast, an empty
    // entry is an error.
    std::vector<std::string> out(1);
    int depth = 0;
    for (char c : s) {
      if (c == '(' || c == '[' || c == '{') depth++;
      if (c == ')' || c == ']' || c == '}') depth--;
      if (c == '|' && depth == 0) {
        out.emplace_back();
        continue;
      }
      out.back() += c;
    }
    return out;
  }

  const std::map<std::string, std::vector<std::string>> &lists_;
  std::mt19937 &rng_;
  std::string file_;
};

// Joins the words with single blanks and lowers the letters A to Z. Drawn sentences and held-out
// ones both pass through here, which is what lets them be compared as plain strings.
std::string normalise(const std::string &s) {
  std::string r;
  for (const std::string &w : words(s)) r += (r.empty() ? "" : " ") + w;
  // Lower case for ASCII; the templates write other letters in lower case.
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::string tplPath, outPath, vocabPath, excludePath;
  size_t count = 3000;
  unsigned seed = 1;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Moves the loop's own index on, so the value is consumed and not taken for the next option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "corpus_gen: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--templates") tplPath = next();
    else if (a == "--out") outPath = next();
    else if (a == "--vocab") vocabPath = next();
    else if (a == "--exclude") excludePath = next();
    else if (a == "--count") count = std::strtoul(next().c_str(), nullptr, 10);
    else if (a == "--seed") seed = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
    else {
      std::cerr << "corpus_gen: unknown argument " << a << "\n";
      return 2;
    }
  }
  // A --count that is not a number also ends here, because strtoul returns 0 for it.
  if (tplPath.empty() || outPath.empty() || count == 0) {
    std::cerr << "usage: corpus_gen --templates <file> --out <file> [--count n] [--seed s] [--exclude file] [--vocab file]\n";
    return 2;
  }
  std::ifstream in(tplPath);
  if (!in) fail(tplPath, 0, "cannot be read");
  std::map<std::string, std::vector<std::string>> lists;
  std::vector<Shape> shapes;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '@') {
      size_t eq = line.find('=');
      if (eq == std::string::npos) fail(tplPath, n, "a list needs '='");
      std::string name = trim(line.substr(1, eq - 1));
      std::vector<std::string> entries;
      std::string cur;
      int depth = 0;
      // Only bars outside brackets separate entries: "milk | (rye | white) bread" gives two
      // entries, the second kept with its group and expanded when it is drawn.
      for (char c : line.substr(eq + 1)) {
        if (c == '(' || c == '[' || c == '{') depth++;
        if (c == ')' || c == ']' || c == '}') depth--;
        if (c == '|' && depth == 0) {
          entries.push_back(trim(cur));
          cur.clear();
          continue;
        }
        cur += c;
      }
      // The last entry has no bar after it. An empty right-hand side becomes one empty entry here,
      // which the next check rejects.
      entries.push_back(trim(cur));
      for (const std::string &e : entries)
        if (e.empty()) fail(tplPath, n, "empty entry in @" + name);
      if (name.empty() || lists.count(name)) fail(tplPath, n, "list without a name, or named twice");
      // Names used inside entries are not looked up yet, so a list may refer to one defined
      // further down; an unknown name fails when a draw reaches it.
      lists[name] = entries;
      continue;
    }
    Shape s;
    s.line = n;
    size_t star = line.find('*');
    // A weight counts only if nothing but digits stands before the star: in "3* buy milk" the
    // first non-digit is the star at index 1, giving weight 3 and the text "buy milk". Any other
    // star stays part of the sentence.
    if (star != std::string::npos && star > 0 && line.find_first_not_of("0123456789") == star) {
      s.weight = static_cast<unsigned>(std::strtoul(line.substr(0, star).c_str(), nullptr, 10));
      line = trim(line.substr(star + 1));
    }
    s.text = line;
    // Weight 0 switches a shape off. The weights that remain are positive, which the weighted draw
    // below relies on.
    if (s.weight > 0) shapes.push_back(s);
  }
  // Without a shape the total weight would be 0, and total - 1 in the draw would wrap around.
  if (shapes.empty()) fail(tplPath, n, "no sentence shapes");

  std::set<std::string> excluded;
  std::vector<std::string> heldOut;
  if (!excludePath.empty()) {
    std::ifstream ex(excludePath);
    if (!ex) fail(excludePath, 0, "cannot be read");
    while (std::getline(ex, line)) {
      line = trim(line);
      if (line.empty() || line[0] == '#') continue;
      excluded.insert(normalise(line));
      heldOut.push_back(normalise(line));
    }
  }

  // One generator drives all draws, so a seed repeats its corpus for the same templates, count and
  // exclusions. The standard does not fix the algorithm of uniform_int_distribution, so another
  // standard library may give another corpus.
  std::mt19937 rng(seed);
  Expander ex(lists, rng, tplPath);
  std::vector<unsigned> cumulative;
  unsigned total = 0;
  // Running sums of the weights: 1, 3 and 2 become 1, 4 and 6.
  for (const Shape &s : shapes) cumulative.push_back(total += s.weight);
  std::set<std::string> seen;
  std::vector<std::string> out;
  size_t tries = 0, skippedHeldOut = 0;
  // The limit of 50 tries per wanted sentence ends the loop when the templates cannot yield enough
  // different ones. The corpus is then shorter than count, which is not an error.
  while (out.size() < count && tries < count * 50) {
    tries++;
    unsigned r = std::uniform_int_distribution<unsigned>(0, total - 1)(rng);
    // The first sum greater than r names the shape. With sums 1, 4 and 6, r = 0 picks the first, 1
    // to 3 the second, and 4 or 5 the third, so each gets as many values as its weight.
    size_t k = std::upper_bound(cumulative.begin(), cumulative.end(), r) - cumulative.begin();
    std::string sentence = normalise(ex.expand(shapes[k].text, shapes[k].line));
    if (sentence.empty()) continue;
    if (excluded.count(sentence)) {
      skippedHeldOut++;
      continue;
    }
    // The set only detects repeats; the vector keeps the order of drawing, which is the order
    // written to the file.
    if (seen.insert(sentence).second) out.push_back(sentence);
  }
  std::set<std::string> vocab;
  for (const std::string &s : out)
    for (const std::string &w : words(s)) vocab.insert(w);
  // Done before either output file is opened, so a failure here leaves files from an earlier run
  // untouched.
  for (const std::string &h : heldOut)
    for (const std::string &w : words(h))
      if (!vocab.count(w)) fail(excludePath, 0, "held-out word '" + w + "' is not in the corpus");

  std::ofstream o(outPath);
  for (const std::string &s : out) o << s << "\n";
  if (!o) fail(outPath, 0, "cannot be written");
  if (!vocabPath.empty()) {
    std::ofstream v(vocabPath);
    // Iterating a set gives each word once, in sorted order.
    for (const std::string &w : vocab) v << w << "\n";
    if (!v) fail(vocabPath, 0, "cannot be written");
  }
  std::cerr << "corpus_gen: " << out.size() << " sentences, " << vocab.size() << " words from " << shapes.size()
            << " shapes (" << skippedHeldOut << " held-out sentences drawn and left out)\n";
  return 0;
}
