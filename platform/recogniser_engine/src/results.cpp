// Result objects: N-best results of recognisers and gates, semantic
// results with their iterators and nodes.
#include "hooks.h"
#include "internal.h"

namespace lhx {
// A null return means the handle is not a live object of the asked kind. The functions below test
// for that before they use the result of their static_cast, so the kind passed must match the type
// cast to.
Obj *object(LH_OBJ h, LH_U32 kind);
Obj *anyObject(LH_OBJ h);
LH_OBJ handle(Obj *o);
}  // namespace lhx

using namespace lhx;

using Fetched = std::vector<std::unique_ptr<std::vector<const char *>>>;

// Hands out a null-terminated copy of the text pointers and keeps it until
// it is given back.
static void handOut(Fetched *store, std::vector<const char *> texts, const LH_CHAR ***pp, size_t *pn) {
  // The array sits behind its own unique_ptr, so its address stays the same when the store grows
  // or another entry is erased. giveBack relies on that address to find it again.
  auto arr = std::make_unique<std::vector<const char *>>(std::move(texts));
  *pn = arr->size();
  // The count is taken before the terminator goes in, and data() after it, because push_back may
  // move the elements. Three texts give a count of 3 and an array of four pointers; no texts give
  // a count of 0 and a non-null array holding just the null.
  arr->push_back(nullptr);
  *pp = arr->data();
  store->push_back(std::move(arr));
}

// Compares addresses, not texts. Erasing the entry frees the pointer array but not the strings,
// which belong to the result data. A second return of the same array normally finds nothing and
// yields false.
static bool giveBack(Fetched *store, const LH_CHAR **pp) {
  for (auto it = store->begin(); it != store->end(); ++it)
    if ((*it)->data() == pp) {
      store->erase(it);
      return true;
    }
  return false;
}

extern "C" {

// The new object shares the recogniser's data instead of copying it, so the data stays alive as
// long as either side holds it. On failure *out is left alone, which is why the callers set it to
// the null object first.
static LH_ERROR newNBest(Obj *owner, const std::shared_ptr<RecResultData> &d, LH_OBJ *out) {
  NBestObj *n = make<NBestObj>(owner->comp);
  if (!n) return LH_E_RESOURCE;
  n->d = d;
  *out = handle(n);
  return LH_OK;
}

LH_ERROR lh_RecCreateResult(LH_OBJ h, LH_OBJ *out) {
  LH_CALL_LATE("lh_RecCreateResult", "%p", h.pObj);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  // *out already holds the null object here, so an exit from this point on leaves the caller a
  // defined handle.
  LH_INJECTED();
  RecObj *r = static_cast<RecObj *>(object(h, K_REC));
  if (!r) LH_RET(LH_E_ARG);
  // A valid recogniser that has no result yet is a matter of state, not a bad argument.
  if (!r->result) LH_RET(LH_E_STATE);
  LH_ERROR e = newNBest(r, r->result, out);
  // When the hook asks for a null object, the one just made is destroyed first, as the caller
  // would have no handle left to release it with. The call still returns LH_OK.
  if (e == LH_OK && LH_OUT(LH_TEST_OUT_NULLOBJ, nullptr)) {
    destroyObj(static_cast<Obj *>(out->pObj));
    *out = lh_GetNullObj();
  }
  LH_RET(e);
}

LH_ERROR lh_GateRecCreateResult(LH_OBJ h, LH_OBJ *out) {
  LH_CALL_LATE("lh_GateRecCreateResult", "%p", h.pObj);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  GateRecObj *g = static_cast<GateRecObj *>(object(h, K_GATEREC));
  if (!g) LH_RET(LH_E_ARG);
  // Both the flag and the pointer must be set, so data left in place while the flag is down is not
  // handed out.
  if (!g->hasResult || !g->result) LH_RET(LH_E_STATE);
  LH_RET(newNBest(g, g->result, out));
}

LH_ERROR lh_Sem3EngCreateResult(LH_OBJ h, LH_OBJ *out, LH_S32 *ans) {
  LH_CALL_LATE("lh_Sem3EngCreateResult", "%p", h.pObj);
  if (!out || !ans) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Sem3EngObj *e = static_cast<Sem3EngObj *>(object(h, K_SEM3ENG));
  if (!e) LH_RET(LH_E_ARG);
  // Having nothing pending is not an error: the call returns LH_OK, and the caller must read *ans
  // to learn that *out is the null object.
  if (!e->pending) {
    *ans = LH_SEM3_ANSWER_REFUSED;
    LH_RET(LH_OK);
  }
  SemResObj *s = make<SemResObj>(e->comp);
  if (!s) LH_RET(LH_E_RESOURCE);
  // The pending data stays with the engine object, so another call while it is there makes a
  // second result on the same data.
  s->d = e->pending;
  *out = handle(s);
  *ans = LH_SEM3_ANSWER_OK;
  LH_U64 v;
  if (LH_OUT(LH_TEST_OUT_ANSWER, &v)) *ans = static_cast<LH_S32>(v);
  LH_RET(LH_OK);
}

LH_ERROR lh_ResultBorrowSource(LH_OBJ h, LH_OBJ *out) {
  LH_CALL_LATE("lh_ResultBorrowSource", "%p", h.pObj);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Obj *o = anyObject(h);
  if (!o) LH_RET(LH_E_ARG);
  if (o->kind == K_NBEST) {
    CtxObj *c = static_cast<NBestObj *>(o)->d->source;
    // The result data holds a plain pointer to its context and may outlive it, so the context is
    // checked before a handle is made. If it is gone, the caller gets LH_OK with the null object.
    if (c && isLive(c, K_CTX)) *out = handle(c);
  } else if (o->kind == K_SEMRES) {
    Sem3CtxObj *c = static_cast<SemResObj *>(o)->d->source;
    if (c && isLive(c, K_SEM3CTX)) *out = handle(c);
  } else {
    LH_RET(LH_E_ARG);
  }
  if (LH_OUT(LH_TEST_OUT_NULLOBJ, nullptr)) *out = lh_GetNullObj();
  LH_RET(LH_OK);
}

LH_ERROR lh_JSONParserFetchString(LH_OBJ h, const LH_CHAR **p) {
  LH_CALL("lh_JSONParserFetchString", "%p", h.pObj);
  NBestObj *n = static_cast<NBestObj *>(object(h, K_NBEST));
  if (!n || !p) LH_RET(LH_E_ARG);
  // One fetch may be open at a time for each result object. The pointer leads into the shared
  // data, so returning it only lowers the flag and frees nothing.
  if (n->jsonOut) LH_RET(LH_E_STATE);
  n->jsonOut = true;
  *p = n->d->json.c_str();
  LH_RET(LH_OK);
}

LH_ERROR lh_JSONParserReturnString(LH_OBJ h, const LH_CHAR *s) {
  LH_CALL("lh_JSONParserReturnString", "%p,%p", h.pObj, (const void *)s);
  NBestObj *n = static_cast<NBestObj *>(object(h, K_NBEST));
  if (!n || !s) LH_RET(LH_E_ARG);
  // The very pointer that was fetched is required; an equal text at another address is refused and
  // the fetch stays open.
  if (!n->jsonOut || s != n->d->json.c_str()) LH_RET(LH_E_ARG);
  n->jsonOut = false;
  LH_RET(LH_OK);
}

static NBestObj *nbest(LH_OBJ h) { return static_cast<NBestObj *>(object(h, K_NBEST)); }

LH_ERROR lh_NBestResultIsSpeech(LH_OBJ h, LH_S32 *p) {
  LH_CALL("lh_NBestResultIsSpeech", "%p", h.pObj);
  NBestObj *n = nbest(h);
  if (!n || !p) LH_RET(LH_E_ARG);
  *p = n->d->isSpeech;
  LH_RET(LH_OK);
}

LH_ERROR lh_NBestResultIsInGrammar(LH_OBJ h, LH_BOOL *p) {
  LH_CALL("lh_NBestResultIsInGrammar", "%p", h.pObj);
  NBestObj *n = nbest(h);
  if (!n || !p) LH_RET(LH_E_ARG);
  *p = n->d->inGrammar ? LH_TRUE : LH_FALSE;
  LH_RET(LH_OK);
}

LH_ERROR lh_NBestResultGetNbrHypotheses(LH_OBJ h, size_t *p) {
  LH_CALL("lh_NBestResultGetNbrHypotheses", "%p", h.pObj);
  NBestObj *n = nbest(h);
  if (!n || !p) LH_RET(LH_E_ARG);
  *p = n->d->hyps.size();
  LH_RET(LH_OK);
}

LH_ERROR lh_NBestResultBorrowConfLevels(LH_OBJ h, const LH_U64 **pp, size_t *pn) {
  LH_CALL("lh_NBestResultBorrowConfLevels", "%p", h.pObj);
  NBestObj *n = nbest(h);
  if (!n || !pp || !pn) LH_RET(LH_E_ARG);
  *pp = n->d->confs.empty() ? nullptr : n->d->confs.data();
  *pn = n->d->confs.size();
  LH_RET(LH_OK);
}

LH_ERROR lh_NBestResultBorrowTerminalOrthographies(LH_OBJ h, size_t i, const LH_CHAR ***pp, size_t *pn) {
  LH_CALL("lh_NBestResultBorrowTerminalOrthographies", "%p,%zu", h.pObj, i);
  NBestObj *n = nbest(h);
  if (!n || !pp || !pn || i >= n->d->hyps.size()) LH_RET(LH_E_ARG);
  // Only the size of hyps is checked, so wordPtrs needs an entry for each hypothesis, even if it
  // is empty. The same goes for tagPtrs and tagCounts below.
  auto &v = n->d->wordPtrs[i];
  *pp = v.empty() ? nullptr : v.data();
  *pn = v.size();
  LH_RET(LH_OK);
}

LH_ERROR lh_NBestResultBorrowTerminalOrthographiesInTag(LH_OBJ h, size_t i, const LH_CHAR ***pp,
                                                        const size_t **pc, size_t *pn) {
  LH_CALL("lh_NBestResultBorrowTerminalOrthographiesInTag", "%p,%zu", h.pObj, i);
  NBestObj *n = nbest(h);
  if (!n || !pp || !pn || i >= n->d->hyps.size()) LH_RET(LH_E_ARG);
  auto &v = n->d->tagPtrs[i];
  *pp = v.empty() ? nullptr : v.data();
  if (pc) *pc = n->d->tagCounts[i].empty() ? nullptr : n->d->tagCounts[i].data();
  *pn = v.size();
  LH_RET(LH_OK);
}

// Looks at the top-level items only, with occ counted from 0. k moves on only when the name
// matches: for groups a, b, a and occ 1, the first a compares 0 with 1, b is skipped, and the
// second a compares 1 with 1 and is returned.
static const Item *findTag(const Hyp &hy, const char *tag, size_t occ) {
  size_t k = 0;
  for (const Item &it : hy.items)
    if (it.group && it.name == tag && k++ == occ) return &it;
  return nullptr;
}

// Walks depth first, so the words come out in spoken order as the tree lists them. Groups and
// items without orthography add nothing themselves, but their kids are still visited.
static void leaves(const Item &it, std::vector<const Item *> *out) {
  if (!it.group && !it.orth.empty()) out->push_back(&it);
  for (const Item &k : it.kids) leaves(k, out);
}

LH_ERROR lh_NBestResultFetchTerminalOrthographiesInTag(LH_OBJ h, size_t i, const LH_CHAR *tag, size_t occ,
                                                       const LH_CHAR ***pp, size_t *pn) {
  LH_CALL("lh_NBestResultFetchTerminalOrthographiesInTag", "%p,%zu,%s,%zu", h.pObj, i, tag ? tag : "(null)", occ);
  NBestObj *n = nbest(h);
  if (!n || !tag || !pp || !pn || i >= n->d->hyps.size()) LH_RET(LH_E_ARG);
  const Item *g = findTag(n->d->hyps[i], tag, occ);
  // A tag that does not occur is an argument error, while a tag without words below it succeeds
  // with a count of 0.
  if (!g) LH_RET(LH_E_ARG);
  std::vector<const Item *> lv;
  leaves(*g, &lv);
  std::vector<const char *> texts;
  for (const Item *x : lv) texts.push_back(x->orth.c_str());
  handOut(&n->fetched, std::move(texts), pp, pn);
  LH_RET(LH_OK);
}

LH_ERROR lh_NBestResultReturnTerminalOrthographiesInTag(LH_OBJ h, const LH_CHAR **pp) {
  LH_CALL("lh_NBestResultReturnTerminalOrthographiesInTag", "%p,%p", h.pObj, (const void *)pp);
  NBestObj *n = nbest(h);
  if (!n || !pp) LH_RET(LH_E_ARG);
  LH_RET(giveBack(&n->fetched, pp) ? LH_OK : LH_E_ARG);
}

LH_ERROR lh_NBestResultBorrowTerminalUserIDsInTag(LH_OBJ h, size_t i, const LH_CHAR *tag, size_t occ,
                                                  const LH_USERID **pp, size_t *pn) {
  LH_CALL("lh_NBestResultBorrowTerminalUserIDsInTag", "%p,%zu,%s,%zu", h.pObj, i, tag ? tag : "(null)", occ);
  NBestObj *n = nbest(h);
  if (!n || !tag || !pp || !pn || i >= n->d->hyps.size()) LH_RET(LH_E_ARG);
  const Item *g = findTag(n->d->hyps[i], tag, occ);
  if (!g) LH_RET(LH_E_ARG);
  std::vector<const Item *> lv;
  leaves(*g, &lv);
  std::string key = std::to_string(i) + "/" + tag + "/" + std::to_string(occ);
  // The object keeps one list for each hypothesis, tag and occurrence, for instance under
  // "0/name/1", so there is no return call. Asking again refills the same list, hence the clear.
  auto &ids = n->idCache[key];
  ids.clear();
  for (const Item *x : lv) {
    LH_USERID u;
    // A word without an id gets all ones in both halves instead of being left out. Entry k
    // therefore belongs to text k of lh_NBestResultFetchTerminalOrthographiesInTag for the same
    // arguments.
    u.hi32 = x->hasId ? x->hi : 0xFFFFFFFFu;
    u.lo32 = x->hasId ? x->lo : 0xFFFFFFFFu;
    ids.push_back(u);
  }
  *pp = ids.empty() ? nullptr : ids.data();
  *pn = ids.size();
  LH_RET(LH_OK);
}

// ---- semantic results ----
static SemResObj *semres(LH_OBJ h) { return static_cast<SemResObj *>(object(h, K_SEMRES)); }

LH_ERROR lh_SemanticResultNodeUnfoldAll(LH_OBJ h, size_t maxAlt, LH_U32 minProb, size_t *pn) {
  LH_CALL("lh_SemanticResultNodeUnfoldAll", "%p,%zu,%u", h.pObj, maxAlt, minProb);
  SemResObj *s = semres(h);
  if (!s) LH_RET(LH_E_ARG);
  // The selection is stored in the result data, where the iterators read it, so this has to run
  // before iterating. With probabilities 900, 200, 700, maxAlt 2 and minProb 500 it becomes 0, 2;
  // alternatives keep their order and are not sorted.
  s->d->unfolded.clear();
  for (size_t i = 0; i < s->d->alts.size() && s->d->unfolded.size() < maxAlt; i++)
    if (s->d->alts[i].prob >= minProb) s->d->unfolded.push_back(i);
  if (pn) *pn = s->d->unfolded.size();
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultCreateIterator(LH_OBJ h, LH_OBJ *out) {
  LH_CALL_LATE("lh_SemanticResultCreateIterator", "%p", h.pObj);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  SemResObj *s = semres(h);
  if (!s) LH_RET(LH_E_ARG);
  SemIterObj *it = make<SemIterObj>(s->comp);
  if (!it) LH_RET(LH_E_RESOURCE);
  it->d = s->d;
  *out = handle(it);
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultIteratorHasNext(LH_OBJ h, LH_BOOL *p) {
  LH_CALL("lh_SemanticResultIteratorHasNext", "%p", h.pObj);
  SemIterObj *it = static_cast<SemIterObj *>(object(h, K_SEMITER));
  if (!it || !p) LH_RET(LH_E_ARG);
  *p = it->next < it->d->unfolded.size() ? LH_TRUE : LH_FALSE;
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultIteratorCreateNext(LH_OBJ h, LH_OBJ *out) {
  LH_CALL_LATE("lh_SemanticResultIteratorCreateNext", "%p", h.pObj);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  SemIterObj *it = static_cast<SemIterObj *>(object(h, K_SEMITER));
  if (!it) LH_RET(LH_E_ARG);
  if (it->next >= it->d->unfolded.size()) LH_RET(LH_E_STATE);
  // The node is made before next moves on, so when memory runs out the same alternative is still
  // to come on a retry.
  SemNodeObj *n = make<SemNodeObj>(it->comp);
  if (!n) LH_RET(LH_E_RESOURCE);
  n->d = it->d;
  // The list holds indexes into alts. With 0, 2 unfolded, the second node gets alternative 2, not
  // 1.
  n->alt = it->d->unfolded[it->next++];
  *out = handle(n);
  LH_RET(LH_OK);
}

static SemNodeObj *node(LH_OBJ h) { return static_cast<SemNodeObj *>(object(h, K_SEMNODE)); }

LH_ERROR lh_SemanticResultNodeGetProbability(LH_OBJ h, LH_U32 *p, LH_BOOL *valid) {
  LH_CALL("lh_SemanticResultNodeGetProbability", "%p", h.pObj);
  SemNodeObj *n = node(h);
  if (!n || !p || !valid) LH_RET(LH_E_ARG);
  *p = n->d->alts[n->alt].prob;
  *valid = LH_TRUE;
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultNodeBorrowStrings(LH_OBJ h, const LH_CHAR *field, const LH_CHAR ***pp, size_t *pn) {
  LH_CALL("lh_SemanticResultNodeBorrowStrings", "%p,%s", h.pObj, field ? field : "(null)");
  SemNodeObj *n = node(h);
  if (!n || !field || !pp || !pn) LH_RET(LH_E_ARG);
  auto &alt = n->d->alts[n->alt];
  auto f = alt.fields.find(field);
  auto &v = n->strs[field];
  // Without this a second borrow of the same field would list its strings twice. An unknown field
  // gives LH_OK with null and 0, just like a field without strings.
  v.clear();
  if (f != alt.fields.end())
    for (const std::string &s : f->second.strings) v.push_back(s.c_str());
  *pp = v.empty() ? nullptr : v.data();
  *pn = v.size();
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultNodeFetchIntegerField(LH_OBJ h, const LH_CHAR *field, const LH_S32 **pv,
                                                const LH_S32 **pk, size_t *pn) {
  LH_CALL("lh_SemanticResultNodeFetchIntegerField", "%p,%s", h.pObj, field ? field : "(null)");
  SemNodeObj *n = node(h);
  if (!n || !field || !pv || !pk || !pn) LH_RET(LH_E_ARG);
  auto &alt = n->d->alts[n->alt];
  auto f = alt.fields.find(field);
  *pv = nullptr;
  *pk = nullptr;
  *pn = 0;
  if (f != alt.fields.end() && !f->second.values.empty()) {
    *pv = f->second.values.data();
    *pk = f->second.keys.data();
    *pn = f->second.values.size();
  }
  // Counted even when the field is absent or empty, so every successful fetch is to be paired with
  // one return.
  n->fetchedInts++;
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultNodeReturnIntegerField(LH_OBJ h, const LH_S32 *v, const LH_S32 *k) {
  LH_CALL("lh_SemanticResultNodeReturnIntegerField", "%p,%p,%p", h.pObj, (const void *)v, (const void *)k);
  SemNodeObj *n = node(h);
  if (!n) LH_RET(LH_E_ARG);
  // Returns are balanced by number alone: the fetch gave out pointers into the result data, so
  // there is nothing to free.
  if (n->fetchedInts <= 0) LH_RET(LH_E_STATE);
  n->fetchedInts--;
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultFetchFieldNames(LH_OBJ h, const LH_CHAR ***pp, size_t *pn) {
  LH_CALL("lh_SemanticResultFetchFieldNames", "%p", h.pObj);
  SemResObj *s = semres(h);
  if (!s || !pp || !pn) LH_RET(LH_E_ARG);
  std::vector<const char *> texts;
  for (const std::string &f : s->d->fieldNames) texts.push_back(f.c_str());
  handOut(&s->names, std::move(texts), pp, pn);
  LH_RET(LH_OK);
}

LH_ERROR lh_SemanticResultReturnFieldNames(LH_OBJ h, const LH_CHAR **pp) {
  LH_CALL("lh_SemanticResultReturnFieldNames", "%p,%p", h.pObj, (const void *)pp);
  SemResObj *s = semres(h);
  if (!s || !pp) LH_RET(LH_E_ARG);
  LH_RET(giveBack(&s->names, pp) ? LH_OK : LH_E_ARG);
}

}  // extern "C"
