// Dictation contexts: free text with a statistical language model, decoded
// with PocketSphinx's n-gram search. The words of a dictation make one slot
// group, and the hypothesis passes the context's rule for the semantic
// context.
//
// "#DICTATION 1" names a language model file; "#DICTATION 2" is an image
// that carries its language model and the pronunciations of its words
// (sections.h), so that the program reads no model file.
#include <fcntl.h>
#include <pocketsphinx.h>
#include <sphinxbase/ngram_model.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "internal.h"
#include "private_tmp.h"
#include "sections.h"

namespace lhx {

namespace {

// How well the words fit the task: the mean log10 probability per word under
// the language model (sentence end included) at which the fit halves the
// confidence, and the spread of the fit's logistic.
const double kLmFitMid = -1.6;
const double kLmFitSpread = 0.2;

}  // namespace

std::string parseDictationImage(const std::string &image, CtxObj *c) {
  Sections s;
  std::string e = readSections(image, "#DICTATION 2", &s);
  if (!e.empty()) return e;
  for (const std::string &line : s.lines) {
    std::istringstream ls(line);
    std::string kw, val;
    if (!(ls >> kw) || kw[0] == '#') continue;
    ls >> val;
    if (val.empty()) return "value expected";
    if (kw == "slot") c->dictSlot = val;
    else if (kw == "rule") c->dictRule = val;
    else return "unknown statement " + kw;
  }
  const std::string *lm = s.find("lm");
  if (!lm || lm->empty()) return "lm expected";
  c->lmData = *lm;
  if (const std::string *d = s.find("dictionary")) c->dictData = *d;
  for (const auto &d : s.data)
    if (d.first != "lm" && d.first != "dictionary") return "unknown data " + d.first;
  if (c->dictSlot.empty()) c->dictSlot = "MESSAGING";
  if (c->dictRule.empty()) c->dictRule = "dictation";
  return "";
}

LH_ERROR openDictation(CtxObj *c, AcMod *am) {
  if (!am || !am->ps) return LH_E_DATA;
  cmd_ln_t *config = ps_get_config(am->ps);
  logmath_t *lmath = ps_get_logmath(am->ps);
  ngram_model_t *lm = nullptr;
  if (c->lmData.empty()) {
    lm = ngram_model_read(config, c->lmPath.c_str(), NGRAM_AUTO, lmath);
  } else {
    // PocketSphinx reads a language model from a file only: it stays on
    // disk, in the private folder, just while it is read.
    std::shared_ptr<PrivateTmp> tmp = PrivateTmp::acquire();
    if (!tmp) return LH_E_RESOURCE;
    const std::string path = tmp->newFile("lm");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return LH_E_RESOURCE;
    size_t done = 0;
    while (done < c->lmData.size()) {
      ssize_t n = write(fd, c->lmData.data() + done, c->lmData.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    const bool written = close(fd) == 0 && done == c->lmData.size();
    if (written) lm = ngram_model_read(config, path.c_str(), NGRAM_AUTO, lmath);
    unlink(path.c_str());
    std::string().swap(c->lmData);
    if (!written) return LH_E_RESOURCE;
  }
  if (!lm) return LH_E_DATA;
  c->lm = lm;
  // Words that the model's dictionary lacks take the context's own
  // pronunciations; a word it has keeps the dictionary's.
  std::istringstream in(c->dictData);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string w, p, phones;
    if (!(ls >> w)) continue;
    while (ls >> p) phones += (phones.empty() ? "" : " ") + p;
    if (phones.empty() || !am->addWord(w, phones)) return LH_E_DATA;
  }
  std::string().swap(c->dictData);
  return LH_OK;
}

void closeDictation(CtxObj *c) {
  if (c->lm) ngram_model_free(static_cast<ngram_model_t *>(c->lm));
  c->lm = nullptr;
}

void dictate(CtxObj *c, AcMod *am, RecObj *r, const std::vector<LH_S16> &pcm, RecResultData *d) {
  if (!c->lm) return;
  if (c->dictSearch.empty()) {
    char name[32];
    snprintf(name, sizeof name, "lm%08llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(c) & 0xFFFFFFFFu));
    am->release(am->owner);
    // One pass: the flat second pass over the first one's words cost a third
    // of the time and brought no fewer errors on the held-out dictations.
    // The search reads the setting when it is made.
    cmd_ln_t *cfg = ps_get_config(am->ps);
    const bool flat = cmd_ln_boolean_r(cfg, "-fwdflat") != 0;
    cmd_ln_set_boolean_r(cfg, "-fwdflat", FALSE);
    const int rc = ps_set_lm(am->ps, name, static_cast<ngram_model_t *>(c->lm));
    cmd_ln_set_boolean_r(cfg, "-fwdflat", flat);
    if (rc < 0) return;
    am->search.clear();
    c->dictSearch = name;
  }
  if (!am->acquire(r, c->dictSearch)) return;
  decodeWhole(am, pcm);
  am->owner = nullptr;
  const char *hyp = ps_get_hyp(am->ps, nullptr);
  if (!hyp || !*hyp) return;

  // Confidence: each word's posterior probability in the word lattice, and
  // for the sentence the frame-weighted mean of its words' posteriors,
  // lowered when the words fit the task's language model badly (speech from
  // outside the task is forced onto task words, in orders the model seldom
  // saw).
  ngram_model_t *lm = static_cast<ngram_model_t *>(c->lm);
  logmath_t *lmath = ps_get_logmath(am->ps);
  ps_get_prob(am->ps);  // computes the lattice posteriors
  Hyp h;
  std::vector<LH_U32> wc;
  double weighted = 0, frames = 0, lmLog10 = 0;
  std::vector<const char *> history;  // most recent first, for ngram_prob
  std::vector<std::string> kept;
  for (ps_seg_t *s = ps_seg_iter(am->ps); s; s = ps_seg_next(s)) {
    const std::string w = ps_seg_word(s);
    if (isFiller(w)) continue;
    int sf = 0, ef = 0;
    ps_seg_frames(s, &sf, &ef);
    int32 ascr = 0, lscr = 0, lback = 0;
    const double post = std::min(1.0, logmath_exp(lmath, ps_seg_prob(s, &ascr, &lscr, &lback)));
    const double n = std::max(1, ef - sf + 1);
    weighted += post * n;
    frames += n;
    h.words.push_back(baseWord(w));
    wc.push_back(static_cast<LH_U32>(std::lround(post * 10000)));
  }
  if (h.words.empty()) return;
  {
    std::vector<std::string> seq{"<s>"};
    seq.insert(seq.end(), h.words.begin(), h.words.end());
    seq.push_back("</s>");
    for (size_t i = 1; i < seq.size(); i++) {
      const char *ctx[3] = {seq[i].c_str(), seq[i - 1].c_str(), i >= 2 ? seq[i - 2].c_str() : nullptr};
      lmLog10 += logmath_log_to_log10(lmath, ngram_prob(lm, ctx, i >= 2 ? 3 : 2));
    }
    lmLog10 /= static_cast<double>(seq.size() - 1);
  }
  const double meanPost = weighted / frames;
  const double fit = logistic((lmLog10 - kLmFitMid) / kLmFitSpread);
  h.conf = static_cast<LH_U32>(std::lround(10000 * meanPost * fit));
  if (debugConf())
    fprintf(stderr, "lh conf: dictation '%s' posterior %.3f lm %.2f/word fit %.3f conf %u\n", hyp, meanPost, lmLog10,
            fit, h.conf);
  Item g;
  g.group = true;
  g.name = "SLM#" + c->dictSlot;
  g.conf = h.conf;
  for (size_t i = 0; i < h.words.size(); i++) {
    Item w;
    w.orth = h.words[i];
    w.conf = wc[i];
    g.kids.push_back(w);
  }
  h.items.push_back(g);
  h.rules.push_back(c->dictRule);
  h.key = hyp;
  h.source = c;
  d->hyps.push_back(std::move(h));
  d->inGrammar = true;
  d->source = c;
}

}  // namespace lhx
