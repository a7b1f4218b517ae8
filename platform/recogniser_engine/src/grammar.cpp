// Text formats: grammar contexts, gate contexts, semantic contexts and
// pronunciation data; context archives.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "internal.h"

namespace lhx {

// Returns the first match in definition order, or nullptr when no rule has the name. The pointer
// goes into `rules`, so a push_back there may leave it dangling; use it before the list grows.
const Rule *Grammar::find(const std::string &n) const {
  for (const Rule &r : rules)
    if (r.name == n) return &r;
  return nullptr;
}
Rule *Grammar::find(const std::string &n) {
  for (Rule &r : rules)
    if (r.name == n) return &r;
  return nullptr;
}

namespace {

// The delimiters are stripped from `s`: `<light>` gives REF with "light". At END, `s` keeps the
// text of the token before, so test `t` first.
struct Tok {
  enum T { END, SYM, REF, WORD, QUOTED, ANNOT } t = END;
  std::string s;    // text
  std::string arg;  // ANNOT: inside the parentheses
  int line = 1;
};

// Hands out one token per call; the state is just the position and the line counter. There is no
// way back, so the parser works with a single token of lookahead.
class Lexer {
 public:
  explicit Lexer(std::string t) : s_(std::move(t)) {}
  // False means a malformed token, with the message in `err`. The end of the text is a success
  // that gives END, and further calls give END again.
  bool next(Tok *k, std::string *err) {
    skip();
    // Taken after the skip, so that a message names the line where the token starts and not the
    // one where the token before it ended.
    k->line = line_;
    k->arg.clear();
    if (i_ >= s_.size()) {
      k->t = Tok::END;
      return true;
    }
    char c = s_[i_];
    if (strchr("=;|()[]*+", c)) {
      k->t = Tok::SYM;
      k->s = std::string(1, c);
      i_++;
      return true;
    }
    if (c == '<') {
      size_t e = s_.find('>', i_);
      if (e == std::string::npos) return fail(err, "unterminated rule name");
      k->t = Tok::REF;
      k->s = s_.substr(i_ + 1, e - i_ - 1);
      i_ = e + 1;
      if (k->s.empty()) return fail(err, "empty rule name");
      return true;
    }
    if (c == '"') {
      size_t e = s_.find('"', i_ + 1);
      if (e == std::string::npos) return fail(err, "unterminated quotation");
      k->t = Tok::QUOTED;
      k->s = s_.substr(i_ + 1, e - i_ - 1);
      i_ = e + 1;
      return true;
    }
    // `!id(1,2)` gives `s` "id" and `arg` "1,2". The parenthesis must follow the name directly,
    // and the argument ends at the first ')', so it cannot contain one. Without a parenthesis
    // `arg` stays empty, as cleared above.
    if (c == '!') {
      size_t b = ++i_;
      while (i_ < s_.size() && (isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) i_++;
      k->t = Tok::ANNOT;
      k->s = s_.substr(b, i_ - b);
      if (i_ < s_.size() && s_[i_] == '(') {
        size_t e = s_.find(')', i_);
        if (e == std::string::npos) return fail(err, "unterminated annotation");
        k->arg = s_.substr(i_ + 1, e - i_ - 1);
        i_ = e + 1;
      }
      return true;
    }
    // Comments are recognised between tokens, so '#' or "//" inside a word belongs to it: `a#b` is
    // one word. The branches above have taken the characters that stop this loop, so a word has at
    // least one character and the lexer moves on.
    size_t b = i_;
    while (i_ < s_.size() && !isspace(static_cast<unsigned char>(s_[i_])) && !strchr("=;|()[]*+<\"!", s_[i_])) i_++;
    k->t = Tok::WORD;
    k->s = s_.substr(b, i_ - b);
    return true;
  }

 private:
  bool fail(std::string *err, const char *m) {
    *err = "line " + std::to_string(line_) + ": " + m;
    return false;
  }
  // Loops because blanks and comments may alternate. A comment is skipped up to its newline, not
  // past it, so that the blank loop counts that line.
  void skip() {
    for (;;) {
      while (i_ < s_.size() && isspace(static_cast<unsigned char>(s_[i_]))) {
        if (s_[i_] == '\n') line_++;
        i_++;
      }
      if (i_ < s_.size() && (s_[i_] == '#' || (s_[i_] == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/'))) {
        while (i_ < s_.size() && s_[i_] != '\n') i_++;
        continue;
      }
      break;
    }
  }
  const std::string s_;
  size_t i_ = 0;
  int line_ = 1;
};

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// A tag text of up to four characters, first in the lowest byte, or a number.
bool parseTag(const std::string &t, LH_U32 *v) {
  std::string s = trim(t);
  if (s.empty()) return false;
  // The first character decides: "12" and "-1" are numbers, "A1" is text. A text that starts like
  // a number but doesn't end as one, such as "12ab", is refused and not taken as characters. Base
  // 0 also admits hexadecimal, so "0x10" is 16.
  if (isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-') {
    char *e = nullptr;
    long long n = strtoll(s.c_str(), &e, 0);
    if (*e) return false;
    *v = static_cast<LH_U32>(n);
    return true;
  }
  if (s.size() > 4) return false;
  LH_U32 r = 0;
  // "AB" gives 0x41 | 0x42 << 8 = 0x4241; unused high bytes stay zero. The cast to unsigned char
  // keeps bytes above 0x7F from being sign-extended over the others.
  for (size_t i = 0; i < s.size(); i++) r |= static_cast<LH_U32>(static_cast<unsigned char>(s[i])) << (8 * i);
  *v = r;
  return true;
}

// The whole trimmed text must be a number, in decimal, octal or hexadecimal by its prefix. `*v` is
// written on success and left alone otherwise.
bool parseNum(const std::string &t, LH_U64 *v) {
  std::string s = trim(t);
  if (s.empty()) return false;
  char *e = nullptr;
  unsigned long long n = strtoull(s.c_str(), &e, 0);
  if (*e) return false;
  *v = n;
  return true;
}

// Recursive descent over the lexer. A parsing method starts with `cur_` on its first token and,
// when it succeeds, leaves `cur_` on the token after its last; `annotate` is the exception.
// Failure travels up as false with the text in `err_`. The grammar is filled on the way, so after
// an error it holds the statements read so far.
class Parser {
 public:
  Parser(const std::string &text, Grammar *g) : lx_(text), g_(g) {}
  std::string run() {
    if (!adv()) return err_;
    while (cur_.t != Tok::END) {
      if (!statement()) return err_.empty() ? "syntax error" : err_;
    }
    // Every referenced rule must exist.
    for (const Rule &r : g_->rules) {
      // Done after the last statement, so a rule may refer to one defined further down.
      std::string e = checkRefs(r.body);
      if (!e.empty()) return e;
    }
    return "";
  }

 private:
  bool adv() {
    if (!lx_.next(&cur_, &err_)) return false;
    return true;
  }
  bool fail(const std::string &m) {
    // The first message wins, so a caller that fails in turn can't replace the more exact one from
    // deeper down.
    if (err_.empty()) err_ = "line " + std::to_string(cur_.line) + ": " + m;
    return false;
  }
  bool sym(const char *s) { return cur_.t == Tok::SYM && cur_.s == s; }
  bool expect(const char *s) {
    if (!sym(s)) return fail(std::string("'") + s + "' expected");
    return adv();
  }
  // Walks the nodes of one body and looks referenced names up without entering those rules, so
  // rules that refer to each other can't make it loop.
  std::string checkRefs(const GNode &n) {
    if (n.t == GNode::REF && !g_->find(n.name)) return "rule <" + n.name + "> is not defined";
    for (const GNode &k : n.kids) {
      std::string e = checkRefs(k);
      if (!e.empty()) return e;
    }
    return "";
  }
  // `language`, `pron` and `public` are keywords at the start of a statement and ordinary words
  // inside a rule body.
  bool statement() {
    if (cur_.t == Tok::WORD && cur_.s == "language") {
      if (!adv()) return false;
      if (cur_.t != Tok::WORD) return fail("language name expected");
      g_->language = cur_.s;
      return adv() && expect(";");
    }
    if (cur_.t == Tok::WORD && cur_.s == "pron") {
      if (!adv()) return false;
      std::string w;
      if (cur_.t == Tok::WORD || cur_.t == Tok::QUOTED) w = lowerAscii(cur_.s);
      else return fail("word expected after pron");
      if (!adv() || !expect("=")) return false;
      std::string ph;
      while (cur_.t == Tok::WORD) {
        if (!ph.empty()) ph += ' ';
        ph += cur_.s;
        if (!adv()) return false;
      }
      if (ph.empty()) return fail("phones expected");
      // Repeated `pron` statements for a word add variants in the order of the text. The key is
      // lower case, so `pron Hello` and `pron hello` fill the same entry.
      g_->prons[w].push_back(ph);
      return expect(";");
    }
    Rule r;
    if (cur_.t == Tok::WORD && cur_.s == "public") {
      r.isPublic = true;
      if (!adv()) return false;
    }
    if (cur_.t != Tok::REF) return fail("rule definition expected");
    r.name = cur_.s;
    if (g_->find(r.name)) return fail("rule <" + r.name + "> defined twice");
    if (!adv() || !expect("=")) return false;
    // `<name> = !slot;` makes a body that is a slot named after its rule. The ';' must follow, so
    // a slot can't be mixed with words in the same rule.
    if (cur_.t == Tok::ANNOT && cur_.s == "slot") {
      r.body.t = GNode::SLOT;
      r.body.name = r.name;
      if (!adv()) return false;
    } else if (!expansion(&r.body)) {
      return false;
    }
    if (!expect(";")) return false;
    // The rule joins the list after its closing ';', so the duplicate test above compares it with
    // finished rules and not with itself.
    g_->rules.push_back(std::move(r));
    return true;
  }
  bool expansion(GNode *out) {
    GNode alt;
    alt.t = GNode::ALT;
    for (;;) {
      GNode seq;
      seq.t = GNode::SEQ;
      if (!sequence(&seq)) return false;
      alt.kids.push_back(std::move(seq));
      if (!sym("|")) break;
      if (!adv()) return false;
    }
    // A lone alternative loses its ALT wrapper: `a b` becomes a SEQ of two terms, while `a | b`
    // becomes an ALT of two SEQs with one term each.
    if (alt.kids.size() == 1) *out = std::move(alt.kids[0]);
    else *out = std::move(alt);
    return true;
  }
  bool sequence(GNode *seq) {
    // The closing token is left in place for the caller, which knows whether it needs ')', ']' or
    // ';'.
    while (cur_.t != Tok::END && !sym("|") && !sym(")") && !sym("]") && !sym(";")) {
      GNode item;
      if (!primary(&item)) return false;
      // Repetition binds to the one item before it: `a b*` repeats b, `(a b)*` repeats both. A
      // second mark, as in `a**`, reaches `primary` and is an error.
      if (sym("*") || sym("+")) {
        GNode rep;
        rep.t = GNode::REP;
        rep.minRep = sym("+") ? 1 : 0;
        rep.kids.push_back(std::move(item));
        item = std::move(rep);
        if (!adv()) return false;
      }
      seq->kids.push_back(std::move(item));
    }
    // Rejects `()`, `a |` and `<r> = ;`. Words that may be left out are written with brackets.
    if (seq->kids.empty()) return fail("empty alternative");
    return true;
  }
  bool annotations(GNode *term) {
    while (cur_.t == Tok::ANNOT && (cur_.s == "id" || cur_.s == "tag" || cur_.s == "col")) {
      if (!annotate(term)) return false;
      if (!adv()) return false;
    }
    return true;
  }
  // Reads the current annotation without advancing; the callers do that afterwards, which keeps
  // the reference to `cur_.arg` valid throughout. Anything other than `id` and `tag` is treated as
  // `col`, so callers must filter the names first.
  bool annotate(GNode *n) {
    const std::string &a = cur_.arg;
    if (cur_.s == "id") {
      size_t c = a.find(',');
      LH_U64 x, y;
      if (c == std::string::npos) {
        if (!parseNum(a, &x)) return fail("bad !id");
        // A single number is split into halves: `!id(0x100000002)` gives hi 1 and lo 2, the same
        // as `!id(1,2)`.
        n->hi = static_cast<LH_U32>(x >> 32);
        n->lo = static_cast<LH_U32>(x);
      } else {
        if (!parseNum(a.substr(0, c), &x) || !parseNum(a.substr(c + 1), &y)) return fail("bad !id");
        n->hi = static_cast<LH_U32>(x);
        n->lo = static_cast<LH_U32>(y);
      }
      n->hasId = true;
      return true;
    }
    if (cur_.s == "tag") {
      size_t c = a.find(',');
      LH_U32 t, v = 0;
      if (!parseTag(c == std::string::npos ? a : a.substr(0, c), &t)) return fail("bad !tag");
      if (c != std::string::npos) {
        std::string vs = trim(a.substr(c + 1));
        char *e = nullptr;
        long long n2 = strtoll(vs.c_str(), &e, 0);
        if (vs.empty() || *e) return fail("bad !tag value");
        v = static_cast<LH_U32>(n2);
      }
      // A tag uses the same two fields as an id, so on a term that carries both the later one
      // wins. `!tag(AB,5)` gives hi 0x4241 and lo 5; without a value lo is 0.
      n->hi = t;
      n->lo = v;
      n->hasId = true;
      return true;
    }
    // !col(name=value, ...)
    std::stringstream ss(a);
    std::string part;
    while (std::getline(ss, part, ',')) {
      size_t e = part.find('=');
      if (e == std::string::npos) return fail("bad !col");
      std::string k = lowerAscii(trim(part.substr(0, e))), v = lowerAscii(trim(part.substr(e + 1)));
      if (k.empty()) return fail("bad !col");
      // Names and values are stored in lower case. A repeated name keeps its last value, and an
      // empty value is accepted.
      n->cols[k] = v;
    }
    hasTable_ = true;
    return true;
  }
  bool primary(GNode *n) {
    if (sym("(")) {
      // The group is parsed straight into `n`, so parentheses shape the tree but leave no node of
      // their own.
      if (!adv() || !expansion(n)) return false;
      return expect(")");
    }
    if (sym("[")) {
      GNode in;
      if (!adv() || !expansion(&in)) return false;
      n->t = GNode::OPT;
      n->kids.push_back(std::move(in));
      return expect("]");
    }
    if (cur_.t == Tok::REF) {
      n->t = GNode::REF;
      n->name = cur_.s;
      return adv();
    }
    // Reached when no term stands directly before the tag, since `annotations` takes those. `a
    // !tag(X)` marks the word a, while `<r> !tag(X)` gives a reference followed by a separate tag
    // leaf.
    if (cur_.t == Tok::ANNOT && cur_.s == "tag") {
      n->t = GNode::TAGLEAF;
      if (!annotate(n)) return false;
      return adv();
    }
    if (cur_.t == Tok::WORD || cur_.t == Tok::QUOTED) {
      n->t = GNode::TERM;
      n->name = cur_.s;
      if (splitWords(n->name).empty()) return fail("empty word");
      if (!adv()) return false;
      return annotations(n);
    }
    return fail("unexpected '" + cur_.s + "'");
  }

  Lexer lx_;
  Grammar *g_;
  Tok cur_;
  std::string err_;

 public:
  bool hasTable_ = false;
};

}  // namespace

std::string parseGrammar(const std::string &text, Grammar *g) {
  std::istringstream is(text);
  std::string first;
  std::getline(is, first);
  first = trim(first);
  if (first.rfind("#GRAMMAR", 0) != 0) return "not a grammar";
  if (trim(first.substr(8)) != "1") return "version";
  // The body starts at the newline that ends the header, not after it, so the lexer counts that
  // line and its messages give line numbers of the whole text. A header without a newline leaves
  // an empty body, which ends in "no public rule".
  Parser p(text.substr(text.find('\n') == std::string::npos ? text.size() : text.find('\n')), g);
  std::string e = p.run();
  if (!e.empty()) return e;
  bool pub = false;
  for (const Rule &r : g->rules) pub = pub || r.isPublic;
  if (!pub) return "no public rule";
  return "";
}

// Line formats: the first non-empty line is "<magic> 1"; later lines that
// start with '#' are comments. Calls fn(line, number) for every other line;
// returns the first error.
template <class F>
std::string eachLine(const std::string &text, const char *magic, const char *what, F fn) {
  std::istringstream is(text);
  std::string line;
  bool header = false;
  int n = 0;
  while (std::getline(is, line)) {
    n++;
    line = trim(line);
    if (line.empty()) continue;
    // Tested before the comment rule because the header itself starts with '#'. Thus blank lines
    // may come before the header, but comments may not.
    if (!header) {
      if (line.rfind(magic, 0) != 0) return std::string("not ") + what;
      if (trim(line.substr(strlen(magic))) != "1") return "version";
      header = true;
      continue;
    }
    if (line[0] == '#') continue;
    std::string e = fn(line, n);
    if (!e.empty()) return "line " + std::to_string(n) + ": " + e;
  }
  if (!header) return std::string("not ") + what;
  return "";
}

std::string parseGate(const std::string &text, std::vector<GatePhrase> *out, double *loop) {
  std::string e = eachLine(text, "#GATE", "a gate context", [&](const std::string &line, int) -> std::string {
    std::istringstream ls(line);
    std::string kw, name, thr;
    ls >> kw >> name >> thr;
    if (kw == "loop") {
      char *end = nullptr;
      *loop = strtod(name.c_str(), &end);
      // Exactly one number strictly between 0 and 1. The comparison is negated so that NaN, which
      // compares false with everything, is refused too.
      if (name.empty() || *end || !thr.empty() || !(*loop > 0.0) || *loop >= 1.0) return "bad loop weight";
      return "";
    }
    if (kw != "phrase") return "'phrase' or 'loop' expected";
    GatePhrase p;
    p.rule = name;
    char *end = nullptr;
    p.threshold = strtod(thr.c_str(), &end);
    if (thr.empty() || *end || !(p.threshold > 0.0) || p.threshold >= 1.0) return "bad threshold";
    // `phrase wake 0.5 hello there` has given the rule "wake" and the threshold 0.5 by now; the
    // rest of the line, "hello there", is the phrase.
    std::string rest;
    std::getline(ls, rest);
    p.words = lowerAscii(trim(rest));
    if (name.empty() || p.words.empty()) return "phrase words expected";
    out->push_back(p);
    return "";
  });
  if (e.empty() && out->empty()) return "no phrase";
  return e;
}

std::string parseDictation(const std::string &text, CtxObj *c) {
  // An image must begin with exactly these bytes, newline included. Any other text goes through
  // the line format, where a number other than 1 gives "version".
  if (text.rfind("#DICTATION 2\n", 0) == 0) return parseDictationImage(text, c);
  std::string e = eachLine(text, "#DICTATION", "a dictation context", [&](const std::string &line, int) -> std::string {
    std::istringstream ls(line);
    std::string kw, val;
    ls >> kw;
    // Takes the rest of the line and not the next word, so that a path may contain spaces.
    std::getline(ls, val);
    val = trim(val);
    if (val.empty()) return "value expected";
    if (kw == "lm") c->lmPath = val;
    else if (kw == "slot") c->dictSlot = val;
    else if (kw == "rule") c->dictRule = val;
    else return "unknown statement " + kw;
    return "";
  });
  if (e.empty() && c->lmPath.empty()) return "lm expected";
  if (c->dictSlot.empty()) c->dictSlot = "MESSAGING";
  if (c->dictRule.empty()) c->dictRule = "dictation";
  return e;
}

std::string parseSem(const std::string &text, Sem3CtxObj *s) {
  return eachLine(text, "#SEM", "a semantic context", [&](const std::string &line, int) -> std::string {
    std::istringstream ls(line);
    std::string kw;
    ls >> kw;
    if (kw == "topic") {
      SemTopic t;
      ls >> t.topic;
      std::string k, v;
      while (ls >> k >> v) {
        if (k == "rule") {
          t.rule = v;
        } else if (k == "domain") {
          t.domain = v;
        } else if (k == "id") {
          char *end = nullptr;
          long x = strtol(v.c_str(), &end, 10);
          if (*end) return "bad id";
          t.id = static_cast<LH_S32>(x);
          // Tells an id of 0 from a topic without an id. Domain and id are optional; topic and
          // rule are not.
          t.hasId = true;
        } else {
          return "unknown key " + k;
        }
      }
      if (t.topic.empty() || t.rule.empty()) return "topic and rule expected";
      s->topics.push_back(t);
      return "";
    }
    if (kw == "tag") {
      std::string slot, tag;
      ls >> slot >> tag;
      if (slot.empty() || tag.empty()) return "slot and tag expected";
      s->tags[slot] = tag;
      return "";
    }
    return "unknown statement " + kw;
  });
}

std::string parseClc(const std::string &text, std::map<std::string, std::vector<std::string>> *m) {
  if (trim(text).empty()) return "";  // empty pronunciation data: no extra entries
  return eachLine(text, "#CLC", "pronunciation data", [&](const std::string &line, int) -> std::string {
    size_t e = line.find('=');
    if (e == std::string::npos) return "'=' expected";
    std::string w = lowerAscii(trim(line.substr(0, e)));
    std::string ph;
    for (const std::string &p : splitWords(line.substr(e + 1))) {
      std::string up;
      for (char c : p) {
        // Phones are letters only and are stored in upper case with single spaces: `tomato = t ah`
        // adds "T AH", while a digit, as in "ah0", refuses the line.
        if (!isalpha(static_cast<unsigned char>(c))) return "bad phone";
        up += static_cast<char>(toupper(static_cast<unsigned char>(c)));
      }
      ph += (ph.empty() ? "" : " ") + up;
    }
    if (splitWords(w).empty() || ph.empty()) return "word and phones expected";
    (*m)[w].push_back(ph);
    return "";
  });
}

// ---- archives ----
namespace {
// `isArchive` compares the first six bytes; the last two are left to `unarchiveCtx`, so data can
// count as an archive and still be refused on loading.
const char kMagic[8] = {'L', 'H', 'A', 'R', 'C', 'H', 0, 1};
const LH_U32 kArchiveVersion = 1;

// Lowest byte first whatever the host's byte order: 0x0102 is written as 02 01 00 00.
// `Reader::u32` is the inverse.
void put32(std::string &s, LH_U32 v) {
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put64(std::string &s, LH_U64 v) {
  for (int i = 0; i < 8; i++) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putStr(std::string &s, const std::string &t) {
  put32(s, static_cast<LH_U32>(t.size()));
  s += t;
}
// A read past the end clears `ok` and gives 0 or an empty string, and `ok` is never set again, so
// callers may read several fields and test once. It keeps a reference: the data must outlive the
// reader.
struct Reader {
  const std::string &s;
  size_t i;
  bool ok = true;
  LH_U32 u32() {
    if (i + 4 > s.size()) {
      ok = false;
      return 0;
    }
    LH_U32 v = 0;
    for (int k = 0; k < 4; k++) v |= static_cast<LH_U32>(static_cast<unsigned char>(s[i + k])) << (8 * k);
    i += 4;
    return v;
  }
  LH_U64 u64() {
    // Two statements, because the low half is stored first and the order of calls within one
    // expression is not fixed.
    LH_U64 lo = u32();
    LH_U64 hi = u32();
    return lo | (hi << 32);
  }
  std::string str() {
    LH_U32 n = u32();
    // Compares with the bytes that remain instead of adding `n` to the position, so a huge length
    // can't wrap around.
    if (!ok || n > s.size() - i) {
      ok = false;
      return "";
    }
    std::string r = s.substr(i, n);
    i += n;
    return r;
  }
};
}  // namespace

bool isArchive(const std::string &data) { return data.size() >= 8 && memcmp(data.data(), kMagic, 6) == 0; }

// Layout: magic 8 bytes, version 4, model fingerprint 8, body length 8, the body, checksum 8. A
// list is written term by term; the other kinds store their source text, which is parsed again on
// loading. A change here needs the same change in `unarchiveCtx`.
std::string archiveCtx(const CtxObj *c) {
  std::string body;
  put32(body, static_cast<LH_U32>(c->type));
  if (c->type == CtxObj::LIST) {
    put32(body, static_cast<LH_U32>(c->maxTrans));
    put32(body, c->committed ? 1u : 0u);
    put32(body, static_cast<LH_U32>(c->terms.size()));
    for (const ListTerm &t : c->terms) {
      putStr(body, t.orth);
      put32(body, t.hi);
      put32(body, t.lo);
      put32(body, static_cast<LH_U32>(t.trans.size()));
      for (const std::string &p : t.trans) putStr(body, p);
    }
  } else {
    putStr(body, c->source);
  }
  std::string out(kMagic, 8);
  put32(out, kArchiveVersion);
  put64(out, c->acmod ? c->acmod->fingerprint : 0);
  put64(out, body.size());
  out += body;
  // Must come last, since the sum covers all bytes before it, header included.
  put64(out, fnv64(out.data(), out.size()));
  return out;
}

// Restores the archived parts of a context; the caller finishes the rest.
LH_ERROR unarchiveCtx(const std::string &data, CtxObj *c, AcMod *am) {
  if (!isArchive(data) || data[6] != 0 || data[7] != 1) return LH_E_DATA;
  // An empty body still takes 36 bytes. This test must precede the subtractions of 8 below, which
  // would wrap on shorter data.
  if (data.size() < 8 + 4 + 8 + 8 + 8) return LH_E_DATA;
  LH_U64 sum = fnv64(data.data(), data.size() - 8);
  Reader tail{data, data.size() - 8};
  if (tail.u64() != sum) return LH_E_DATA;
  Reader r{data, 8};
  LH_U32 ver = r.u32();
  if (ver != kArchiveVersion) return LH_E_DATA;
  LH_U64 fp = r.u64();
  // An archive loads only with a model of the same fingerprint, so a context can't be combined
  // with a different model.
  if (!am || fp != am->fingerprint) return LH_E_DATA;
  LH_U64 len = r.u64();
  // `r.i` is 28 here, so the stored length must be the total size less 36.
  if (len != data.size() - 8 - r.i) return LH_E_DATA;
  LH_U32 type = r.u32();
  if (type == CtxObj::LIST) {
    c->type = CtxObj::LIST;
    c->maxTrans = r.u32();
    c->committed = r.u32() != 0;
    LH_U32 n = r.u32();
    // A term takes at least 16 bytes, so a count above the data size can't be true and is refused
    // before the loop.
    if (!r.ok || n > data.size()) return LH_E_DATA;
    for (LH_U32 k = 0; k < n && r.ok; k++) {
      ListTerm t;
      t.orth = r.str();
      t.hi = r.u32();
      t.lo = r.u32();
      LH_U32 nt = r.u32();
      if (!r.ok || nt > 64) return LH_E_DATA;
      for (LH_U32 j = 0; j < nt && r.ok; j++) t.trans.push_back(r.str());
      c->terms.push_back(std::move(t));
    }
    // The body must end exactly where the checksum begins; leftover bytes are an error as much as
    // missing ones.
    if (!r.ok || r.i != data.size() - 8) return LH_E_DATA;
    return LH_OK;
  }
  if (type == CtxObj::GRAMMAR || type == CtxObj::GATE || type == CtxObj::DICTATION) {
    std::string src = r.str();
    if (!r.ok || r.i != data.size() - 8) return LH_E_DATA;
    // Kept so that the restored context can be archived again from the same text.
    c->source = src;
    c->type = static_cast<CtxObj::Type>(type);
    std::string e = type == CtxObj::GRAMMAR ? parseGrammar(src, &c->g)
                    : type == CtxObj::GATE  ? parseGate(src, &c->phrases, &c->gateLoop)
                                            : parseDictation(src, c);
    return e.empty() ? LH_OK : LH_E_DATA;
  }
  return LH_E_DATA;
}

}  // namespace lhx
