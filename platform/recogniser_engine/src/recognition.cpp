// Main recogniser decoding: the finite-state grammar from the loaded
// contexts, decoding, confidences, the grammar matcher, result JSON and
// the semantic interpretation.
#include <pocketsphinx.h>
#include <sphinxbase/jsgf.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "internal.h"

namespace lhx {


namespace {

std::string hex64(LH_U64 v) {
  char b[20];
  snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}

bool plainWord(const std::string &w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'')) return false;
  return true;
}

// Decoder words of a terminal: dictionary words when all are known, else
// one word of its own carrying the whole pronunciation.
bool termKeys(AcMod *am, const std::string &orth, const std::map<std::string, std::vector<std::string>> *extra,
              std::vector<std::string> *keys) {
  keys->clear();
  std::vector<std::string> w = splitWords(lowerAscii(orth));
  bool known = !w.empty();
  for (const std::string &x : w) known = known && plainWord(x) && am->inDict(x);
  if (known) {
    *keys = w;
    return true;
  }
  std::vector<std::string> alts;
  pronounce(am, orth, extra, &alts);
  if (alts.empty()) return false;
  std::string key = "t" + hex64(fnv64(orth.data(), orth.size()) ^ fnv64(alts[0].data(), alts[0].size()));
  if (!am->addWord(key, alts[0])) return false;
  for (size_t i = 1; i < alts.size(); i++) am->addWord(key + "(" + std::to_string(i + 1) + ")", alts[i]);
  keys->push_back(key);
  return true;
}

// Pronunciations a list term of several dictionary words is given at most.
const size_t kMaxTermPronunciations = 8;

// Phones with single spaces, so that transcriptions compare.
std::string phoneText(const std::string &phones) {
  std::string r;
  for (const std::string &p : splitWords(phones)) r += (r.empty() ? "" : " ") + p;
  return r;
}

// The decoder word of a list term. A term whose words the model's
// dictionary all has is said with every pronunciation the dictionary gives
// them, as the same words written into the grammar are: with the first
// alone, a spoken "oliver" loaded as a contact was heard as another contact
// where the grammar's "oliver" was heard. A transcription that the caller
// gave and that differs from those is one more alternative; a term with a
// word the dictionary lacks is said with its transcriptions alone. The key
// names the whole set, so that one set of pronunciations is one decoder word.
bool listTermKey(AcMod *am, ListTerm *t) {
  std::vector<std::string> w = splitWords(lowerAscii(t->orth));
  bool known = !w.empty();
  for (const std::string &x : w) known = known && plainWord(x) && am->inDict(x);
  std::vector<std::string> prons;
  if (known) {
    prons.push_back("");
    for (const std::string &x : w) {
      std::vector<std::string> next;
      const std::vector<std::string> alts = am->dictAlternatives(x);
      for (const std::string &p : prons)
        for (const std::string &a : alts)
          if (next.size() < kMaxTermPronunciations) next.push_back(p.empty() ? a : p + " " + a);
      prons = next;
    }
  }
  for (const std::string &tr : t->trans) {
    const std::string p = phoneText(tr);
    if (!p.empty() && std::find(prons.begin(), prons.end(), p) == prons.end()) prons.push_back(p);
  }
  if (prons.empty()) return false;
  std::string all;
  for (const std::string &p : prons) all += p + "\n";
  const std::string key = "l" + hex64(fnv64(t->orth.data(), t->orth.size()) ^ fnv64(all.data(), all.size()));
  if (!am->addWord(key, prons[0])) return false;
  for (size_t i = 1; i < prons.size(); i++) am->addWord(key + "(" + std::to_string(i + 1) + ")", prons[i]);
  t->key = key;
  return true;
}

std::string ruleId(size_t ci, const std::string &name) {
  std::string r = "c" + std::to_string(ci) + "_";
  for (char c : name) r += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return r + "_" + hex64(fnv64(name.data(), name.size())).substr(0, 6);
}

struct Emit {
  AcMod *am;
  CtxObj *ctx;
  size_t ci;
  bool ok = true;
  std::map<std::string, std::string> memo;  // rule -> its expression
  std::set<std::string> busy;
  std::string rule(const std::string &name) {
    auto it = memo.find(name);
    if (it != memo.end()) return it->second;
    Rule *r = ctx->g.find(name);
    if (!r || busy.count(name)) return "<" + ruleId(ci, name) + ">";  // recursion: keep the reference
    busy.insert(name);
    std::string e = expr(r->body);
    busy.erase(name);
    memo[name] = e;
    return e;
  }
  std::string expr(GNode &n) {
    switch (n.t) {
      case GNode::SEQ: {
        std::string s;
        for (GNode &k : n.kids) {
          std::string e = expr(k);
          if (e == "<VOID>") return e;
          if (e == "<NULL>") continue;
          s += (s.empty() ? "" : " ") + e;
        }
        return s.empty() ? "<NULL>" : "(" + s + ")";
      }
      case GNode::ALT: {
        std::string s;
        bool null = false;
        for (GNode &k : n.kids) {
          std::string e = expr(k);
          if (e == "<VOID>") continue;
          if (e == "<NULL>") {
            null = true;
            continue;
          }
          s += (s.empty() ? "" : " | ") + e;
        }
        if (s.empty()) return null ? "<NULL>" : "<VOID>";
        return null ? "[" + s + "]" : "(" + s + ")";
      }
      case GNode::OPT: {
        std::string e = expr(n.kids[0]);
        if (e == "<VOID>" || e == "<NULL>") return "<NULL>";
        return "[" + e + "]";
      }
      case GNode::REP: {
        std::string e = expr(n.kids[0]);
        if (e == "<VOID>") return n.minRep ? "<VOID>" : "<NULL>";
        if (e == "<NULL>") return "<NULL>";
        return "(" + e + ")" + (n.minRep ? "+" : "*");
      }
      case GNode::REF: {
        std::string e = rule(n.name);
        if (e == "<VOID>" || e == "<NULL>") return e;
        return "<" + ruleId(ci, n.name) + ">";
      }
      case GNode::TAGLEAF: return "<NULL>";
      case GNode::TERM: {
        if (n.activation == 0) return "<VOID>";
        if (n.keys.empty() && !termKeys(am, n.name, &ctx->g.prons, &n.keys)) {
          ok = false;
          return "<VOID>";
        }
        std::string s;
        for (const std::string &k : n.keys) s += (s.empty() ? "" : " ") + k;
        return s;
      }
      case GNode::SLOT: {
        auto it = ctx->slots.find(n.name);
        CtxObj *g = it == ctx->slots.end() ? nullptr : it->second;
        if (!g || !isLive(g, K_CTX)) return "<VOID>";
        std::string s;
        for (ListTerm &t : g->terms) {
          if (t.key.empty() && !listTermKey(am, &t)) continue;
          s += (s.empty() ? "" : " | ") + t.key;
        }
        return s.empty() ? "<VOID>" : "(" + s + ")";
      }
    }
    return "<VOID>";
  }
};

}  // namespace

// States of a grammar's deterministic word graph at most.
const size_t kMaxGraphStates = 20000;

bool recBuild(RecObj *r, AcMod *am) {
  std::string key;
  for (CtxObj *c : r->ctxs) key += std::to_string(reinterpret_cast<uintptr_t>(c)) + ":" + std::to_string(c->version) + ";";
  if (key == r->builtKey && !r->searchName.empty()) return true;
  std::string j = "#JSGF V1.0;\ngrammar g;\n";
  std::string roots;
  for (size_t ci = 0; ci < r->ctxs.size(); ci++) {
    CtxObj *c = r->ctxs[ci];
    if (c->type == CtxObj::GRAMMAR) {
      Emit em{am, c, ci, true, {}, {}};
      for (Rule &rule : c->g.rules) {
        std::string e = em.rule(rule.name);
        if (e == "<VOID>") continue;  // nothing can match it now
        j += "<" + ruleId(ci, rule.name) + "> = " + e + ";\n";
        if (rule.isPublic && rule.active) roots += (roots.empty() ? "" : " | ") + ("<" + ruleId(ci, rule.name) + ">");
      }
      if (!em.ok) return false;
    } else if (c->type == CtxObj::LIST) {
      GNode slot;
      slot.t = GNode::SLOT;
      slot.name = "list";
      CtxObj tmp;
      tmp.slots["list"] = c;
      Emit em{am, &tmp, ci, true, {}, {}};
      std::string e = em.expr(slot);
      tmp.slots.clear();
      if (e != "<VOID>") roots += (roots.empty() ? "" : " | ") + e;
    }
  }
  j += "public <root> = " + (roots.empty() ? std::string("<VOID>") : roots) + ";\n";
  if (getenv("LH_DEBUG_JSGF")) fprintf(stderr, "%s", j.c_str());
  std::string name = "rec" + hex64(reinterpret_cast<uintptr_t>(r)).substr(8);
  am->release(am->owner);
  // Parsed here rather than by ps_set_jsgf_string, which keeps the parsed
  // grammar for ever.
  jsgf_t *jg = jsgf_parse_string(j.c_str(), nullptr);
  jsgf_rule_t *root = jg ? jsgf_get_public_rule(jg) : nullptr;
  const float lw = cmd_ln_float32_r(ps_get_config(am->ps), "-lw");
  fsg_model_t *fsg = root ? jsgf_build_fsg(jg, root, ps_get_logmath(am->ps), lw) : nullptr;
  // The compiled graph has a copy of a word per place the grammar names it;
  // the decoder's lattice grows with the square of those copies. A grammar
  // whose deterministic graph would be huge, or no smaller, keeps the
  // compiled one.
  if (fsg_model_t *small = fsg ? fsgMinimise(fsg, lw, kMaxGraphStates) : nullptr) {
    std::swap(fsg, small);
    if (fsgWordArcs(fsg) >= fsgWordArcs(small)) std::swap(fsg, small);
    fsg_model_free(small);
  }
  int rc = fsg ? ps_set_fsg(am->ps, name.c_str(), fsg) : -1;
  if (fsg) fsg_model_free(fsg);
  if (jg) jsgf_grammar_free(jg);
  if (rc < 0) {
    r->searchName.clear();
    r->builtKey.clear();
    return false;
  }
  am->search.clear();
  r->searchName = name;
  r->builtKey = key;
  r->jsgf = j;
  return true;
}

// ---- matcher ----
namespace {
struct Ev {
  enum T { OPEN, CLOSE, LEAF, RULE } t;
  std::string s;
  bool hasId = false;
  LH_U32 hi = 0, lo = 0;
  size_t first = 0, count = 0;  // decoder words of a leaf
};

struct Matcher {
  const std::vector<std::string> &w;
  CtxObj *ctx;
  std::vector<Ev> ev;
  using K = std::function<bool(size_t)>;

  bool node(const GNode &n, size_t p, const K &k) {
    switch (n.t) {
      case GNode::SEQ: return seq(n, 0, p, k);
      case GNode::ALT:
        for (const GNode &c : n.kids)
          if (node(c, p, k)) return true;
        return false;
      case GNode::OPT:
        if (node(n.kids[0], p, k)) return true;
        return k(p);
      case GNode::REP: return rep(n, 0, p, k);
      case GNode::REF: {
        const Rule *r = ctx->g.find(n.name);
        if (!r) return false;
        bool group = r->name.rfind("SLM#", 0) == 0;
        size_t mark = ev.size();
        ev.push_back({Ev::RULE, r->name});
        if (group) ev.push_back({Ev::OPEN, r->name});
        bool ok = node(r->body, p, [&](size_t q) {
          size_t m2 = ev.size();
          if (group) ev.push_back({Ev::CLOSE, r->name});
          if (k(q)) return true;
          ev.resize(m2);
          return false;
        });
        if (!ok) ev.resize(mark);
        return ok;
      }
      case GNode::TAGLEAF: {
        Ev e{Ev::LEAF, ""};
        e.hasId = true;
        e.hi = n.hi;
        e.lo = n.lo;
        e.first = p;
        ev.push_back(e);
        if (k(p)) return true;
        ev.pop_back();
        return false;
      }
      case GNode::TERM: {
        if (n.activation == 0 || n.keys.empty() || p + n.keys.size() > w.size()) return false;
        for (size_t i = 0; i < n.keys.size(); i++)
          if (w[p + i] != n.keys[i]) return false;
        Ev e{Ev::LEAF, n.name};
        e.hasId = n.hasId;
        e.hi = n.hi;
        e.lo = n.lo;
        e.first = p;
        e.count = n.keys.size();
        ev.push_back(e);
        if (k(p + n.keys.size())) return true;
        ev.pop_back();
        return false;
      }
      case GNode::SLOT: {
        auto it = ctx->slots.find(n.name);
        CtxObj *g = it == ctx->slots.end() ? nullptr : it->second;
        if (!g || !isLive(g, K_CTX) || p >= w.size()) return false;
        for (const ListTerm &t : g->terms) {
          if (t.key.empty() || w[p] != t.key) continue;
          Ev e{Ev::LEAF, t.orth};
          e.hasId = true;
          e.hi = t.hi;
          e.lo = t.lo;
          e.first = p;
          e.count = 1;
          ev.push_back(e);
          if (k(p + 1)) return true;
          ev.pop_back();
        }
        return false;
      }
    }
    return false;
  }
  bool seq(const GNode &n, size_t i, size_t p, const K &k) {
    if (i == n.kids.size()) return k(p);
    return node(n.kids[i], p, [&](size_t q) { return seq(n, i + 1, q, k); });
  }
  bool rep(const GNode &n, int count, size_t p, const K &k) {
    if (node(n.kids[0], p, [&](size_t q) { return q > p && rep(n, count + 1, q, k); })) return true;
    return count >= n.minRep && k(p);
  }
};

void buildItems(const std::vector<Ev> &ev, size_t &i, std::vector<Item> *out, Hyp *h,
                const std::vector<LH_U32> &wordConf) {
  while (i < ev.size()) {
    const Ev &e = ev[i++];
    if (e.t == Ev::CLOSE) return;
    if (e.t == Ev::RULE) {
      h->rules.push_back(e.s);
      continue;
    }
    Item it;
    if (e.t == Ev::OPEN) {
      it.group = true;
      it.name = e.s;
      buildItems(ev, i, &it.kids, h, wordConf);
      it.conf = 10000;
      std::function<void(const Item &)> minc = [&](const Item &x) {
        if (!x.group && !x.orth.empty()) it.conf = std::min(it.conf, x.conf);
        for (const Item &y : x.kids) minc(y);
      };
      minc(it);
      if (it.conf == 10000) it.conf = h->conf;
    } else {
      it.orth = e.s;
      it.hasId = e.hasId;
      it.hi = e.hi;
      it.lo = e.lo;
      it.conf = h->conf;
      if (e.count) {
        LH_U32 c = 10000;
        for (size_t k = e.first; k < e.first + e.count && k < wordConf.size(); k++) c = std::min(c, wordConf[k]);
        it.conf = c;
      }
      if (!it.orth.empty()) h->words.push_back(it.orth);
    }
    out->push_back(std::move(it));
  }
}

bool matchWith(RecObj *r, const std::vector<std::string> &words, const std::vector<LH_U32> &wordConf, Hyp *h) {
  for (CtxObj *c : r->ctxs) {
    if (c->type == CtxObj::GRAMMAR) {
      for (const Rule &rule : c->g.rules) {
        if (!rule.isPublic || !rule.active) continue;
        Matcher m{words, c, {}};
        GNode ref;
        ref.t = GNode::REF;
        ref.name = rule.name;
        if (m.node(ref, 0, [&](size_t q) { return q == words.size(); })) {
          size_t i = 0;
          buildItems(m.ev, i, &h->items, h, wordConf);
          h->source = c;
          return true;
        }
      }
    } else if (c->type == CtxObj::LIST && words.size() == 1) {
      for (const ListTerm &t : c->terms) {
        if (t.key != words[0]) continue;
        Item it;
        it.orth = t.orth;
        it.hasId = true;
        it.hi = t.hi;
        it.lo = t.lo;
        it.conf = wordConf.empty() ? h->conf : wordConf[0];
        h->items.push_back(it);
        h->words.push_back(t.orth);
        h->source = c;
        return true;
      }
    }
  }
  return false;
}


// Frames (10 ms) of speech energy that a silence or filler must hold to
// count as having swallowed a word; the closure before a stop consonant, the
// run-up to the first word or the fading end of the last hold fewer. On the
// evaluation's tuning split no silence of an exactly right hypothesis held
// more than 4 (their speech costing at most 7 per frame under the silence
// model), while every silence holding 5 or more of an out-of-grammar one
// cost 49 or more; 15 (chosen while these frames were read from the wrong
// place in the audio) let 3 more out-of-grammar and 3 more wrong-word
// commands of the sample application through there.
const int kSwallowedSpeechFrames = 5;
// Frames of speech energy at the start of a silence after a word that are
// taken as that word ringing on; they are left out of the silence's speech
// frames.
const int kRunOnFrames = 8;
// Per-frame acoustic cost of a quiet frame under the silence model.
const double kQuietSilenceCost = 10.0;

// The per-frame acoustic cost at which the mean of a hypothesis's words
// scores half of full confidence, and the spread of the logistic around it;
// and the cost at which a word on its own scores half, which also bounds the
// hypothesis by its weakest word. The mean is taken after an allowance for the
// edges of the speech: the first and last sounds, out of and into silence,
// cost more per frame and weigh more in a short command (on the tuning and
// test splits the exact hypotheses with under 0.5 s of words had a median
// mean cost of 49, those over 1.2 s 31 to 32). Chosen on the evaluation's
// tuning split: the mean cost of an exactly right hypothesis lies mostly
// under 40 and one with a word forced onto foreign speech mostly over it,
// but the two overlap, and a forced word often shows only in its own cost.
// At these values, against the same audio normalised by a running mean and
// scored by the mean word alone (half at 75, spread 8), the sample
// application's threshold (1000) accepts 23 of 50 out-of-grammar commands
// (26 before), 33 of the 37 heard exactly said alone (19 of 19) and 25 of
// 32 after the wake-up phrase (14 of 15); the washer 22 of 35
// out-of-grammar (21), 29 of 32 exact (24 of 24). Without the allowance,
// 18 of 50 out-of-grammar were accepted, but 2 of the 10 single-word
// commands heard exactly were not.
const double kWordCostMid = 38.0;
const double kWordCostSpread = 3.0;
const double kWeakestWordCostMid = 60.0;
const double kEdgeCostAllowance = 600.0;  // cost times frames

// Speech frames (10 ms) per phone that a word can hold: the longest word
// of an exactly right hypothesis on the evaluation's tuning split held 20.5
// frames per phone; a word stretched over other speech holds more ("the"
// over "the living room").
const double kMaxSpeechFramesPerPhone = 22.0;

// Per 10 ms frame of the utterance: whether it carries speech energy, at
// least 12 dB over the utterance's quiet frames and over the absolute floor,
// the rule the Fx uses for the beginning of speech.
std::vector<bool> speechFrames(const std::vector<LH_S16> &pcm) {
  const size_t n = 160;
  std::vector<double> db;
  for (size_t at = 0; at + n <= pcm.size(); at += n) db.push_back(frameDb(pcm.data() + at, n));
  std::vector<bool> speech(db.size(), false);
  if (db.empty()) return speech;
  std::vector<double> sorted = db;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 10), sorted.end());
  const double quiet = sorted[sorted.size() / 10];
  for (size_t i = 0; i < db.size(); i++) speech[i] = speechLevel(db[i], quiet, kSpeechFloorDb);
  return speech;
}

// Phones of a decoder word, 0 when it has none.
size_t phoneCount(ps_decoder_t *ps, const std::string &w) {
  char *p = ps_lookup_word(ps, w.c_str());
  if (!p) return 0;
  const size_t n = splitWords(p).size();
  ckd_free(p);
  return n;
}

// Confidence of one segmentation, 0..10000, and each word's confidence.
// A word scores its per-frame acoustic cost against a fixed calibration.
// The hypothesis scores its words' frame-weighted mean cost against a
// stricter one (a mean over the words, so that a short function word the
// synthesiser or speaker slurs does not decide the command alone), bounded
// by its weakest word (a word forced onto speech it does not fit shows in
// its own cost, which the mean hides). A silence or filler that holds the
// frames of a word (speech energy) swallowed speech the grammar has no place
// for: its speech frames, scored against the silence calibration, bound the
// result, as does a word holding far more speech than its phones can take.
LH_U32 segConf(ps_decoder_t *ps, ps_seg_t *s, const std::vector<LH_S16> &pcm, const std::vector<size_t> &searched,
               std::vector<std::string> *words, std::vector<LH_U32> *wc) {
  const std::vector<bool> energy = speechFrames(pcm);
  // Whether the decoder's frame f (f >= 0) is one of speech: the frame of
  // the audio it was computed from (the decoder's frames leave out what its
  // voice activity detection dropped), or, when that could not be told, the
  // frame of the same number.
  auto speechAt = [&](int f) {
    const size_t k = static_cast<size_t>(f);
    const size_t at = searched.empty() ? k : k < searched.size() ? searched[k] : energy.size();
    return at < energy.size() && energy[at];
  };
  const bool debug = debugConf();
  double swallowed = 1.0, costs = 0, wordFrames = 0, weakest = 1.0;
  bool afterWord = false;
  for (; s; s = ps_seg_next(s)) {
    std::string w = ps_seg_word(s);
    int sf = 0, ef = 0;
    ps_seg_frames(s, &sf, &ef);
    if (ef < sf || w == "(NULL)") continue;
    int32 ascr = 0, lscr = 0, lback = 0;
    ps_seg_prob(s, &ascr, &lscr, &lback);
    const double frames = ef - sf + 1;
    const double bad = -static_cast<double>(ascr) / frames;
    if (isFiller(w)) {
      int voiced = 0, runOn = 0;
      for (int f = std::max(sf, 0); f <= ef; f++) voiced += speechAt(f);
      // The last sound of the word before may ring on under the silence (a
      // nasal or a vowel the model ends early): speech energy straight from
      // the word's end, up to a short tail, is still that word's.
      if (afterWord)
        for (int f = std::max(sf, 0); runOn < kRunOnFrames && f <= ef && speechAt(f); f++) runOn++;
      voiced -= runOn;
      if (debug) fprintf(stderr, "lh conf: %s %d-%d cost %.1f speech frames %d (run-on %d)\n", w.c_str(), sf, ef, bad, voiced, runOn);
      afterWord = false;
      if (voiced < kSwallowedSpeechFrames) continue;
      // The quiet frames cost what silence costs; the rest is the speech's.
      const double speechCost = std::max(bad, (frames * bad - (frames - voiced) * kQuietSilenceCost) / voiced);
      swallowed = std::min(swallowed, logistic((22.0 - speechCost) / 3.0));
      continue;
    }
    afterWord = true;
    double c = logistic((kWeakestWordCostMid - bad) / kWordCostSpread);
    // A word holding far more speech than its phones can take has swallowed
    // other words ("uh" over a whole word the grammar has no place for).
    const size_t phones = phoneCount(ps, w);
    double perPhone = 0;
    if (phones > 0) {
      int voiced = 0;
      for (int f = std::max(sf, 0); f <= ef; f++) voiced += speechAt(f);
      perPhone = static_cast<double>(voiced) / static_cast<double>(phones);
      c = std::min(c, logistic((kMaxSpeechFramesPerPhone - perPhone) / 1.5));
    }
    if (debug)
      fprintf(stderr, "lh conf: %s %d-%d cost %.1f conf %.0f, %.1f speech frames per phone\n", w.c_str(), sf, ef, bad, c * 10000,
              perPhone);
    costs += bad * frames;
    weakest = std::min(weakest, c);
    wordFrames += frames;
    words->push_back(baseWord(w));
    wc->push_back(static_cast<LH_U32>(std::lround(c * 10000)));
  }
  if (wordFrames <= 0) return 0;
  const double meanCost = (costs - kEdgeCostAllowance) / wordFrames;
  const double conf = std::min({logistic((kWordCostMid - meanCost) / kWordCostSpread), weakest, swallowed});
  return static_cast<LH_U32>(std::lround(conf * 10000));
}

}  // namespace

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

bool isFiller(const std::string &w) { return w.empty() || w[0] == '<' || w[0] == '[' || w == "(NULL)"; }

std::string baseWord(const std::string &w) {
  size_t p = w.find('(');
  return p == std::string::npos || p == 0 ? w : w.substr(0, p);
}

// LH_DEBUG_CONF set: segment costs and results go to standard error.
bool debugConf() {
  static const bool on = getenv("LH_DEBUG_CONF") != nullptr;
  return on;
}

bool matchWords(RecObj *r, const std::vector<std::string> &words, Hyp *h) {
  return matchWith(r, words, {}, h);
}

// Word paths looked at for the alternatives: paths that differ only in where
// the words or silences fall give the same words.
const size_t kMaxWordPaths = 40;

std::shared_ptr<RecResultData> recDecode(RecObj *r, AcMod *am, const std::vector<LH_S16> &pcm) {
  auto d = std::make_shared<RecResultData>();
  for (CtxObj *c : r->ctxs)
    if (c->type == CtxObj::DICTATION) {
      if (!pcm.empty()) dictate(c, am, r, pcm, d.get());
      if (!d->source) d->source = c;
      d->finish();
      return d;
    }
  d->isSpeech = LH_ISSPEECH_YES;
  for (CtxObj *c : r->ctxs)
    if (c->type != CtxObj::PLUGIN) {
      d->source = c;
      break;
    }
  bool anyGrammar = false;
  for (CtxObj *c : r->ctxs) anyGrammar = anyGrammar || c->type == CtxObj::GRAMMAR || c->type == CtxObj::LIST;
  if (!anyGrammar || pcm.empty() || !recBuild(r, am)) {
    d->finish();
    return d;
  }
  LH_S32 maxN = 5;  // hypotheses at most: the first context that sets it decides
  for (CtxObj *c : r->ctxs)
    if (c->param(LH_CTX_PARAM_MAXNBEST, &maxN)) break;
  maxN = std::max<LH_S32>(1, std::min<LH_S32>(maxN, 20));
  if (!am->acquire(r, r->searchName)) {
    d->finish();
    return d;
  }
  std::vector<size_t> searched;
  decodeWhole(am, pcm, &searched);
  am->owner = nullptr;
  int32 best = 0;
  const char *hyp = ps_get_hyp(am->ps, &best);
  const std::string hypText = debugConf() && hyp ? hyp : "";  // for the debug line at the end
  if (hyp && *hyp) {
    Hyp h;
    std::vector<std::string> words;
    std::vector<LH_U32> wc;
    h.conf = segConf(am->ps, ps_seg_iter(am->ps), pcm, searched, &words, &wc);
    h.key = hyp;
    if (matchWith(r, words, wc, &h)) d->hyps.push_back(std::move(h));
  }
  // The alternatives are the next best word paths, read from the decoder's
  // word-exit history; they are searched for only when more than the best
  // is asked for.
  if (!d->hyps.empty() && maxN > 1) {
    LH_U32 top = d->hyps[0].conf;
    std::set<std::string> seen{d->hyps[0].key};
    auto alternative = [&](const std::string &nh, int32 sc) {
      if (!nh.empty() && seen.insert(nh).second) {
        std::vector<std::string> words;
        for (const std::string &w : splitWords(nh))
          if (!isFiller(w)) words.push_back(baseWord(w));
        Hyp h;
        double c = top * std::exp((static_cast<double>(sc) - best) / 1000.0);
        h.conf = static_cast<LH_U32>(std::min<double>(c, d->hyps.back().conf > 0 ? d->hyps.back().conf - 1 : 0));
        h.key = nh;
        std::vector<LH_U32> wc(words.size(), h.conf);
        if (matchWith(r, words, wc, &h)) d->hyps.push_back(std::move(h));
      }
      return static_cast<LH_S32>(d->hyps.size()) < maxN;
    };
    if (!historyWordPaths(am->ps, r->searchName.c_str(), kMaxWordPaths, alternative))
      latticeWordPaths(am->ps, kMaxWordPaths, alternative);
  }
  d->inGrammar = !d->hyps.empty();
  if (d->inGrammar && d->hyps[0].source) d->source = d->hyps[0].source;
  d->finish();
  if (debugConf()) fprintf(stderr, "lh conf: '%s' %zu frames: %s\n", hypText.c_str(), pcm.size() / 160, d->json.c_str());
  return d;
}

// ---- JSON and borrowed arrays ----
namespace {
using W = rapidjson::Writer<rapidjson::StringBuffer>;
void writeItem(W &w, const Item &it) {
  w.StartObject();
  if (it.group) {
    w.Key("_name");
    w.String(it.name.c_str());
    w.Key("_conf");
    w.Uint(it.conf);
    w.Key("_items");
    w.StartArray();
    for (const Item &k : it.kids) writeItem(w, k);
    w.EndArray();
  } else {
    w.Key("_orthography");
    w.String(it.orth.c_str());
    w.Key("_conf");
    w.Uint(it.conf);
    if (it.hasId) {
      w.Key("_userID.hi32");
      w.Uint(it.hi);
      w.Key("_userID.lo32");
      w.Uint(it.lo);
    }
  }
  w.EndObject();
}
}  // namespace

void RecResultData::finish() {
  rapidjson::StringBuffer sb;
  W w(sb);
  w.StartObject();
  w.Key("_isSpeech");
  w.String(isSpeech == LH_ISSPEECH_TIMEOUT ? "timeout"
                                           : isSpeech == LH_ISSPEECH_YES ? "yes"
                                                                         : isSpeech == LH_ISSPEECH_NO ? "no" : "maybe");
  w.Key("_isInGrammar");
  w.Bool(inGrammar);
  w.Key("_hypotheses");
  w.StartArray();
  for (const Hyp &h : hyps) {
    w.StartObject();
    w.Key("_conf");
    w.Uint(h.conf);
    w.Key("_items");
    w.StartArray();
    for (const Item &it : h.items) writeItem(w, it);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  json = sb.GetString();
  confs.clear();
  wordPtrs.clear();
  tagPtrs.clear();
  tagCounts.clear();
  tagNames.clear();
  for (const Hyp &h : hyps) {
    confs.push_back(h.conf);
    std::vector<const char *> wp;
    for (const std::string &s : h.words) wp.push_back(s.c_str());
    wordPtrs.push_back(wp);
    std::vector<std::string> names;
    std::vector<size_t> counts;
    for (const Item &it : h.items) {
      if (!it.group) continue;
      names.push_back(it.name);
      size_t n = 0;
      std::function<void(const Item &)> cnt = [&](const Item &x) {
        if (!x.group && !x.orth.empty()) n++;
        for (const Item &y : x.kids) cnt(y);
      };
      cnt(it);
      counts.push_back(n);
    }
    tagNames.push_back(names);
    tagCounts.push_back(counts);
  }
  for (const auto &names : tagNames) {
    std::vector<const char *> tp;
    for (const std::string &s : names) tp.push_back(s.c_str());
    tagPtrs.push_back(tp);
  }
}

// ---- semantic interpretation ----
std::shared_ptr<SemData> interpret(const std::vector<Sem3CtxObj *> &ctxs, const RecResultData &r) {
  auto d = std::make_shared<SemData>();
  d->source = ctxs.empty() ? nullptr : ctxs[0];
  auto addName = [&](const std::string &n) {
    for (const std::string &x : d->fieldNames)
      if (x == n) return;
    d->fieldNames.push_back(n);
  };
  for (const Hyp &h : r.hyps) {
    SemAlt a;
    a.prob = h.conf;
    const SemTopic *topic = nullptr;
    for (Sem3CtxObj *c : ctxs) {
      for (const SemTopic &t : c->topics) {
        for (const std::string &rn : h.rules)
          if (rn == t.rule) {
            topic = &t;
            d->source = c;
            break;
          }
        if (topic) break;
      }
      if (topic) break;
    }
    if (topic) {
      a.fields["Topic"].strings.push_back(topic->topic);
      addName("Topic");
      if (!topic->domain.empty()) {
        a.fields["Domain"].strings.push_back(topic->domain);
        addName("Domain");
      }
      if (topic->hasId) {
        SemField &f = a.fields["id"];
        f.strings.push_back(std::to_string(topic->id));
        f.values.push_back(topic->id);
        f.keys.push_back(0);
        addName("id");
      }
    }
    std::function<void(const Item &)> walk = [&](const Item &it) {
      if (it.group) {
        std::string slot = it.name.rfind("SLM#", 0) == 0 ? it.name.substr(4) : it.name;
        std::string tag;
        for (Sem3CtxObj *c : ctxs) {
          auto t = c->tags.find(slot);
          if (t != c->tags.end()) {
            tag = t->second;
            break;
          }
        }
        if (tag.empty())
          for (char ch : slot) tag += static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        // A tag of "-" names the field by the slot alone.
        std::string fname = tag == "-" ? slot : slot + "." + tag;
        SemField &f = a.fields[fname];
        addName(fname);
        std::string text;
        std::function<void(const Item &)> leaves = [&](const Item &x) {
          if (!x.group) {
            if (!x.orth.empty()) text += (text.empty() ? "" : " ") + x.orth;
            if (x.hasId) {
              f.values.push_back(static_cast<LH_S32>(x.lo));
              f.keys.push_back(static_cast<LH_S32>(x.hi));
            }
          }
          for (const Item &y : x.kids) leaves(y);
        };
        leaves(it);
        f.strings.push_back(text);
      }
      for (const Item &k : it.kids) walk(k);
    };
    for (const Item &it : h.items) walk(it);
    d->alts.push_back(std::move(a));
  }
  for (size_t i = 0; i < d->alts.size(); i++) d->unfolded.push_back(i);
  return d;
}

}  // namespace lhx
