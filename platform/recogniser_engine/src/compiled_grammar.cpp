/*
 * Finds an acoustic model among the recogniser's contexts, has recBuild make the grammar with it,
 * and copies out the JSGF text. It then walks the grammar's rule bodies, the lists in its slots
 * and the lists held directly, noting which orthography stands behind a decoder word. The caller's
 * struct is written only once the build has succeeded.
 */
#include "compiled_grammar.h"

#include "internal.h"

namespace lhx {

Obj *object(LH_OBJ h, LH_U32 kind);

namespace {

// The pronunciations the decoder has for one of our words: "w", "w(2)"...
std::vector<std::string> decoderPhones(AcMod *am, const std::string &key) {
  std::vector<std::string> out;
  for (int i = 1;; i++) {
    const std::string ph = am->dictPhones(i == 1 ? key : key + "(" + std::to_string(i) + ")");
    if (ph.empty()) break;
    out.push_back(ph);
  }
  return out;
}

void termWords(AcMod *am, const GNode &n, CompiledGrammar *out) {
  // A term whose single key is just its lower-cased name needs no entry, as the decoder word
  // already reads as the orthography.
  if (n.t == GNode::TERM && n.keys.size() == 1 && n.keys != splitWords(lowerAscii(n.name)))
    out->words[n.keys[0]] = {n.name, decoderPhones(am, n.keys[0])};
  for (const GNode &k : n.kids) termWords(am, k, out);
}

void listWords(AcMod *am, const CtxObj *list, CompiledGrammar *out) {
  for (const ListTerm &t : list->terms)
    if (!t.key.empty()) out->words[t.key] = {t.orth, decoderPhones(am, t.key)};
}

}  // namespace

bool compiledGrammar(LH_OBJ h, CompiledGrammar *out) {
  RecObj *r = static_cast<RecObj *>(object(h, K_REC));
  if (!r || !out) return false;
  AcMod *am = nullptr;
  for (CtxObj *c : r->ctxs)
    if (c->acmod && isLive(c->acmod, K_ACMOD)) {
      am = c->acmod;
      break;
    }
  if (!am || !recBuild(r, am)) return false;
  out->jsgf = r->jsgf;
  // Clearing first keeps words of an earlier grammar out of a reused struct.
  out->words.clear();
  for (CtxObj *c : r->ctxs) {
    if (c->type == CtxObj::LIST) listWords(am, c, out);
    if (c->type != CtxObj::GRAMMAR) continue;
    for (const Rule &rule : c->g.rules) termWords(am, rule.body, out);
    for (const auto &slot : c->slots)
      if (slot.second && isLive(slot.second, K_CTX)) listWords(am, slot.second, out);
  }
  return true;
}

}  // namespace lhx
