// Contexts: grammar, gate, list, plug-in and semantic contexts; host
// slots, rules, tables, archives; pronunciation objects.
#include <cstdio>
#include <cstring>

#include "hooks.h"
#include "internal.h"

namespace lhx {

Component *component(LH_COMPONENT h, LH_U32 kind);
Obj *object(LH_OBJ h, LH_U32 kind);
LH_OBJ handle(Obj *o);
std::vector<Obj *> liveObjects(LH_U32 kind, Component *comp);
bool isArchive(const std::string &data);

// Reads a whole input stream and finishes it (exactly once).
bool readStream(const LH_ISTREAM_INTERFACE *s, void *inst, std::string *out) {
  // Without both callbacks nothing is read or finished; past this check every path reaches
  // pffinished, even after an error.
  if (!s || !s->pfread || !s->pffinished) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    size_t n = s->pfread(buf, 1, sizeof buf, inst);
    // A count above the buffer size can't be true, and appending it would read past buf.
    if (n > sizeof buf) {
      ok = false;
      break;
    }
    out->append(buf, n);
    // A short read, zero included, is taken as the end of the stream; whether it was really an
    // error is asked of pferror after the loop.
    if (n < sizeof buf) break;
    // The limit is looked at only after a full chunk. 8192 chunks of 65536 bytes make exactly 512
    // MiB and pass; a further full chunk stops the read, while a shorter last one is still
    // accepted.
    if (out->size() > (512u << 20)) {
      ok = false;
      break;
    }
  }
  if (ok && s->pferror && s->pferror(inst) != 0) ok = false;
  if (s->pffinished(inst) != 0) ok = false;
  return ok;
}

// Sets the flag when a term anywhere in the tree has columns and never clears it, so the caller
// starts it at false and can carry it across several rules.
static void walkTerms(GNode &n, bool *table) {
  if (n.t == GNode::TERM && !n.cols.empty()) *table = true;
  for (GNode &k : n.kids) walkTerms(k, table);
}

// Makes an empty slot for each rule whose body is itself a slot node. The host functions accept
// only names found in this map, so a slot name is a rule name.
static void slotNames(const Grammar &g, std::map<std::string, CtxObj *> *slots) {
  for (const Rule &r : g.rules)
    if (r.body.t == GNode::SLOT) (*slots)[r.name] = nullptr;
}

// Contexts, recognisers and gate recognisers hold plain pointers to each other, so a dying context
// has to be taken out of each of them. Both directions are undone: as a guest it empties the slots
// of its hosts, as a host it leaves the host sets of its guests.
CtxObj::~CtxObj() {
  closeDictation(this);
  for (CtxObj *h : hosts) {
    if (!isLive(h, K_CTX)) continue;
    // One list may fill several slots of a host, so the scan goes on after a match. The slot
    // itself stays in the map, empty, and can be filled again.
    for (auto &s : h->slots)
      if (s.second == this) s.second = nullptr;
    h->touch();
  }
  for (auto &s : slots)
    if (s.second && isLive(s.second, K_CTX)) s.second->hosts.erase(this);
  for (Obj *o : liveObjects(K_REC, nullptr)) {
    RecObj *r = static_cast<RecObj *>(o);
    for (auto it = r->ctxs.begin(); it != r->ctxs.end();)
      it = *it == this ? r->ctxs.erase(it) : it + 1;
  }
  for (Obj *o : liveObjects(K_GATEREC, nullptr)) {
    GateRecObj *g = static_cast<GateRecObj *>(o);
    // The gate is disarmed while its context pointer is still set, and only then forgets the
    // context.
    if (g->ctx == this) {
      gateDisarm(g);
      g->ctx = nullptr;
    }
  }
}

// Only grammars and gates tell free from in use, by their count of users; the other types are
// ready at all times.
LH_U64 CtxObj::state() const {
  switch (type) {
    case GRAMMAR: return users > 0 ? LH_GRAMMARCTX_STATE_INUSE : LH_GRAMMARCTX_STATE_FREE;
    case GATE: return users > 0 ? LH_GATECTX_STATE_INUSE : LH_GATECTX_STATE_FREE;
    default: return LH_OBJ_STATE_READY;
  }
}

// What a grammar offers depends on its text: the host interface needs at least one slot and the
// table interface a term with columns, both worked out by loadCtx. A plug-in context is not
// archivable, which lh_ArchivableArchive enforces too.
bool CtxObj::hasInterface(LH_U32 iid) const {
  if (iid == LH_IID_CONFIG) return true;
  switch (type) {
    case GRAMMAR:
      return iid == LH_IID_GRAMMARCTX || iid == LH_IID_ACTIVATABLE || iid == LH_IID_ARCHIVABLE ||
             (iid == LH_IID_HOSTCTX && !slots.empty()) || (iid == LH_IID_TABLECTX && hasTable);
    case GATE: return iid == LH_IID_GATECTX || iid == LH_IID_ACTIVATABLE || iid == LH_IID_ARCHIVABLE;
    case LIST: return iid == LH_IID_LISTCTX || iid == LH_IID_ARCHIVABLE;
    case PLUGIN: return iid == LH_IID_PLUGINCTX;
    case DICTATION: return iid == LH_IID_ARCHIVABLE;
  }
  return false;
}

// Marks a change by a new version number. A host's grammar includes its guests' terms, so a
// changed list also raises the version of each live host, one level up and no further.
void CtxObj::touch() {
  version++;
  for (CtxObj *h : hosts)
    if (isLive(h, K_CTX)) h->version++;
}

// Frees the transcription arrays that were fetched and never returned; pointers a caller still has
// from them end with this object.
ClcObj::~ClcObj() {
  for (auto &f : fetched) {
    delete[] f.first;
    delete f.second;
  }
}

// Fills a grammar or gate context from its text or archive.
static LH_ERROR loadCtx(const std::string &data, CtxObj *c, AcMod *am) {
  // The kind is told by the first bytes alone, archive first. The parsers answer with an error
  // text, so an empty string means success. After a failure the context may be half filled, and
  // the caller destroys it.
  if (isArchive(data)) {
    LH_ERROR e = unarchiveCtx(data, c, am);
    if (e != LH_OK) return e;
  } else if (data.rfind("#GRAMMAR", 0) == 0) {
    if (!parseGrammar(data, &c->g).empty()) return LH_E_DATA;
    c->type = CtxObj::GRAMMAR;
    c->source = data;
  } else if (data.rfind("#DICTATION", 0) == 0) {
    if (!parseDictation(data, c).empty()) return LH_E_DATA;
    c->type = CtxObj::DICTATION;
    c->source = data;
  } else if (data.rfind("#GATE", 0) == 0) {
    if (!parseGate(data, &c->phrases, &c->gateLoop).empty()) return LH_E_DATA;
    c->type = CtxObj::GATE;
    c->source = data;
  } else {
    return LH_E_DATA;
  }
  // From here on, text and archive take the same path: the dictation is opened, or the table flag
  // and slots are derived from the rules, whichever way the context was filled.
  if (c->type == CtxObj::DICTATION) {
    LH_ERROR e = openDictation(c, am);
    if (e != LH_OK) return e;
  }
  if (c->type == CtxObj::GRAMMAR) {
    bool t = false;
    for (Rule &r : c->g.rules) walkTerms(r.body, &t);
    c->hasTable = t;
    slotNames(c->g, &c->slots);
  }
  return LH_OK;
}

}  // namespace lhx

using namespace lhx;

extern "C" {

LH_ERROR lh_CreateCtx(LH_COMPONENT hAsr, const LH_ISTREAM_INTERFACE *s, void *inst, void *res, LH_OBJ hAcMod,
                      LH_OBJ *out) {
  LH_CALL_LATE("lh_CreateCtx", "%p,%p,%p,%p,%p", hAsr.pComponent, (const void *)s, inst, res, hAcMod.pObj);
  std::string data;
  // The stream is read before any argument is checked, so that it is finished even when the call
  // then fails on a bad handle. The result is kept and reported only after the argument errors.
  bool readOk = readStream(s, inst, &data);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Component *asr = component(hAsr, K_ASR);
  AcMod *am = static_cast<AcMod *>(object(hAcMod, K_ACMOD));
  if (!asr || !am || !s) LH_RET(LH_E_ARG);
  if (!readOk) LH_RET(LH_E_DATA);
  CtxObj *c = make<CtxObj>(asr);
  if (!c) LH_RET(LH_E_RESOURCE);
  c->acmod = am;
  LH_ERROR e = loadCtx(data, c, am);
  // The handle given out is still the null one here, so the half-made context can be destroyed
  // without the caller ever having seen it.
  if (e != LH_OK) {
    destroyObj(c);
    LH_RET(e);
  }
  *out = handle(c);
  if (LH_OUT(LH_TEST_OUT_NULLOBJ, nullptr)) {
    destroyObj(c);
    *out = lh_GetNullObj();
  }
  LH_RET(LH_OK);
}

LH_ERROR lh_CreateSem3Ctx(LH_COMPONENT hSem3, const LH_ISTREAM_INTERFACE *s, void *inst, void *res, LH_OBJ *out) {
  LH_CALL_LATE("lh_CreateSem3Ctx", "%p,%p,%p,%p", hSem3.pComponent, (const void *)s, inst, res);
  std::string data;
  // As in lh_CreateCtx, the stream is consumed first and a failed read is reported after the
  // argument checks.
  bool readOk = readStream(s, inst, &data);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Component *sem = component(hSem3, K_SEM3);
  if (!sem || !s) LH_RET(LH_E_ARG);
  if (!readOk) LH_RET(LH_E_DATA);
  Sem3CtxObj *c = make<Sem3CtxObj>(sem);
  if (!c) LH_RET(LH_E_RESOURCE);
  if (!parseSem(data, c).empty()) {
    destroyObj(c);
    LH_RET(LH_E_DATA);
  }
  *out = handle(c);
  if (LH_OUT(LH_TEST_OUT_NULLOBJ, nullptr)) {
    destroyObj(c);
    *out = lh_GetNullObj();
  }
  LH_RET(LH_OK);
}

LH_ERROR lh_CreatePluginCtx(LH_COMPONENT hAsr, const LH_PLUGIN_INTERFACE *p, void *data, LH_OBJ *out) {
  LH_CALL_LATE("lh_CreatePluginCtx", "%p,%p,%p", hAsr.pComponent, (const void *)p, data);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Component *asr = component(hAsr, K_ASR);
  if (!asr || !p) LH_RET(LH_E_ARG);
  if (p->version != LH_PLUGIN_INTERFACE_VERSION) LH_RET(LH_E_VERSION);
  CtxObj *c = make<CtxObj>(asr);
  if (!c) LH_RET(LH_E_RESOURCE);
  c->type = CtxObj::PLUGIN;
  // Only the pointers are stored, so the interface and its data must outlive their use by the
  // context.
  c->plugin = p;
  c->pluginData = data;
  *out = handle(c);
  LH_RET(LH_OK);
}

LH_ERROR lh_CreateEmptyListCtx(LH_COMPONENT hAsr, LH_OBJ hAcMod, LH_U32 maxTrans, LH_U32 initial, LH_OBJ *out) {
  LH_CALL_LATE("lh_CreateEmptyListCtx", "%p,%p,%u,%u", hAsr.pComponent, hAcMod.pObj, maxTrans, initial);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Component *asr = component(hAsr, K_ASR);
  AcMod *am = static_cast<AcMod *>(object(hAcMod, K_ACMOD));
  if (!asr || !am || maxTrans == 0) LH_RET(LH_E_ARG);
  CtxObj *c = make<CtxObj>(asr);
  if (!c) LH_RET(LH_E_RESOURCE);
  c->type = CtxObj::LIST;
  c->acmod = am;
  c->maxTrans = maxTrans;
  // The initial size only reserves room; the list can grow past it. It starts empty, and
  // lh_HostCtxSetCtx takes it only once it is committed.
  c->terms.reserve(initial);
  *out = handle(c);
  if (LH_OUT(LH_TEST_OUT_NULLOBJ, nullptr)) {
    destroyObj(c);
    *out = lh_GetNullObj();
  }
  LH_RET(LH_OK);
}

// A bad term does not fail the call: it is skipped, and the index of the first of each kind is
// reported. With a good term, a blank one and one that gets no phones, nAdded is 1, iFirstRejected
// 1 and iFirstNoTrans 2.
LH_ERROR lh_ListCtxAddTermSeq(LH_OBJ h, const LH_TERM *terms, size_t n, LH_TERMSEQ_RESULT *res) {
  LH_CALL("lh_ListCtxAddTermSeq", "%p,%p,%zu", h.pObj, (const void *)terms, n);
  CtxObj *c = static_cast<CtxObj *>(object(h, K_CTX));
  if (!c || c->type != CtxObj::LIST || !res || (n && !terms)) LH_RET(LH_E_ARG);
  res->nAdded = 0;
  res->iFirstRejected = -1;
  res->iFirstNoTrans = -1;
  for (size_t i = 0; i < n; i++) {
    const LH_TERM &t = terms[i];
    if (!t.szOrthography || splitWords(t.szOrthography).empty() || (t.nTranscriptions && !t.pTranscriptions)) {
      if (res->iFirstRejected < 0) res->iFirstRejected = static_cast<LH_S32>(i);
      continue;
    }
    ListTerm lt;
    lt.orth = t.szOrthography;
    lt.hi = t.userIdHi32;
    lt.lo = t.userIdLo32;
    // Empty transcriptions are passed over without counting towards the limit: with maxTrans 2,
    // the entries "", "a", "b", "c" leave "a" and "b".
    for (size_t k = 0; k < t.nTranscriptions && lt.trans.size() < c->maxTrans; k++)
      if (t.pTranscriptions[k].szPhones && *t.pTranscriptions[k].szPhones)
        lt.trans.push_back(t.pTranscriptions[k].szPhones);
    // With no usable transcription given, one is made from the orthography. The model may have
    // been destroyed since, leaving acmod null; pronounce then goes to eSpeak NG with its en-us
    // voice. It leaves out words without phones, so the result is empty only when no word gave
    // any.
    if (lt.trans.empty()) {
      std::string ph = pronounce(c->acmod, lt.orth, nullptr);
      if (ph.empty()) {
        if (res->iFirstNoTrans < 0) res->iFirstNoTrans = static_cast<LH_S32>(i);
        continue;
      }
      lt.trans.push_back(ph);
    }
    c->terms.push_back(std::move(lt));
    res->nAdded++;
  }
  // Even a call that added nothing reopens the list; it must be committed again before it can be
  // archived or put in a slot.
  c->committed = false;
  c->touch();
  LH_U64 v;
  if (LH_OUT(LH_TEST_OUT_ANSWER, &v)) res->nAdded = static_cast<LH_S32>(v);
  LH_RET(LH_OK);
}

LH_ERROR lh_ListCtxCommit(LH_OBJ h) {
  LH_CALL("lh_ListCtxCommit", "%p", h.pObj);
  CtxObj *c = static_cast<CtxObj *>(object(h, K_CTX));
  if (!c || c->type != CtxObj::LIST) LH_RET(LH_E_ARG);
  c->committed = true;
  c->touch();
  LH_RET(LH_OK);
}

LH_ERROR lh_HostCtxSetCtx(LH_OBJ hHost, const LH_CHAR *slot, LH_OBJ hGuest) {
  LH_CALL("lh_HostCtxSetCtx", "%p,%s,%p", hHost.pObj, slot ? slot : "(null)", hGuest.pObj);
  CtxObj *host = static_cast<CtxObj *>(object(hHost, K_CTX));
  CtxObj *guest = static_cast<CtxObj *>(object(hGuest, K_CTX));
  if (!host || !guest || !slot || host == guest) LH_RET(LH_E_ARG);
  auto it = host->slots.find(slot);
  if (it == host->slots.end() || guest->type != CtxObj::LIST) LH_RET(LH_E_ARG);
  // Only the moment of filling the slot is checked: a list that is reopened later stays where it
  // is.
  if (!guest->committed) LH_RET(LH_E_STATE);
  if (host->users > 0) LH_RET(LH_E_STATE);  // take the host off its recogniser first
  if (it->second && it->second != guest && isLive(it->second, K_CTX)) it->second->hosts.erase(host);
  it->second = guest;
  // The link back is what lets a change to the list, or its destruction, reach the host.
  guest->hosts.insert(host);
  host->touch();
  LH_RET(LH_OK);
}

LH_ERROR lh_HostCtxClearCtx(LH_OBJ hHost, const LH_CHAR *slot) {
  LH_CALL("lh_HostCtxClearCtx", "%p,%s", hHost.pObj, slot ? slot : "(null)");
  CtxObj *host = static_cast<CtxObj *>(object(hHost, K_CTX));
  if (!host || !slot) LH_RET(LH_E_ARG);
  auto it = host->slots.find(slot);
  if (it == host->slots.end()) LH_RET(LH_E_ARG);
  if (host->users > 0) LH_RET(LH_E_STATE);
  CtxObj *g = it->second;
  it->second = nullptr;
  if (g && isLive(g, K_CTX)) {
    // The guest's host set has one entry per host, however many slots it fills. With the same list
    // in slots "a" and "b", clearing "a" must keep the link, or later changes to the list would no
    // longer reach this host; clearing "b" then drops it. The slot is emptied before the scan so
    // that it doesn't count itself.
    bool still = false;
    for (auto &s : host->slots) still = still || s.second == g;
    if (!still) g->hosts.erase(host);
  }
  host->touch();
  LH_RET(LH_OK);
}

LH_ERROR lh_HostCtxFetchSlots(LH_OBJ hHost, const LH_CHAR ***ppp, size_t *pn) {
  LH_CALL("lh_HostCtxFetchSlots", "%p", hHost.pObj);
  CtxObj *host = static_cast<CtxObj *>(object(hHost, K_CTX));
  if (!host || !ppp || !pn) LH_RET(LH_E_ARG);
  size_t n = host->slots.size();
  // The array comes from the component's heap, but the names in it point into the grammar's rules,
  // so they last no longer than the context. The extra element means that a context without slots
  // doesn't ask for zero elements.
  const LH_CHAR **arr = static_cast<const LH_CHAR **>(
      host->comp->heap.itf->pfcalloc(host->comp->heap.inst, n + 1, sizeof(const LH_CHAR *)));
  if (!arr) LH_RET(LH_E_RESOURCE);
  size_t i = 0;
  for (const Rule &r : host->g.rules)  // in grammar order
    if (r.body.t == GNode::SLOT) arr[i++] = r.name.c_str();
  *ppp = arr;
  *pn = n;
  LH_RET(LH_OK);
}

LH_ERROR lh_HostCtxReturnSlots(LH_OBJ hHost, const LH_CHAR **pp) {
  LH_CALL("lh_HostCtxReturnSlots", "%p,%p", hHost.pObj, (const void *)pp);
  CtxObj *host = static_cast<CtxObj *>(object(hHost, K_CTX));
  if (!host || !pp) LH_RET(LH_E_ARG);
  // Only the array is freed; the names belong to the rules.
  host->comp->heap.itf->pffree(host->comp->heap.inst, const_cast<LH_CHAR **>(pp));
  LH_RET(LH_OK);
}

// Shared by the four activation calls; with all set, rule is ignored and may be null. An unknown
// name is an argument error, while switching all succeeds even if there is nothing to switch.
static LH_ERROR setRule(LH_OBJ h, const LH_CHAR *rule, bool all, bool on) {
  CtxObj *c = static_cast<CtxObj *>(object(h, K_CTX));
  if (!c || (!all && !rule)) return LH_E_ARG;
  if (c->type == CtxObj::GRAMMAR) {
    bool found = false;
    for (Rule &r : c->g.rules) {
      // Private rules are never switched, so naming one fails just like an unknown name.
      if (!r.isPublic) continue;
      if (all || r.name == rule) {
        r.active = on;
        found = true;
      }
    }
    if (!found && !all) return LH_E_ARG;
  } else if (c->type == CtxObj::GATE) {
    bool found = false;
    // Several phrases can carry the same rule name, and they are switched together.
    for (GatePhrase &p : c->phrases)
      if (all || p.rule == rule) {
        p.active = on;
        found = true;
      }
    if (!found && !all) return LH_E_ARG;
  } else {
    return LH_E_NOTSUPPORTED;
  }
  c->touch();
  return LH_OK;
}

LH_ERROR lh_ActivatableActivateRule(LH_OBJ h, const LH_CHAR *rule) {
  LH_CALL("lh_ActivatableActivateRule", "%p,%s", h.pObj, rule ? rule : "(null)");
  LH_RET(setRule(h, rule, false, true));
}
LH_ERROR lh_ActivatableDeactivateRule(LH_OBJ h, const LH_CHAR *rule) {
  LH_CALL("lh_ActivatableDeactivateRule", "%p,%s", h.pObj, rule ? rule : "(null)");
  LH_RET(setRule(h, rule, false, false));
}
LH_ERROR lh_ActivatableActivateAllRules(LH_OBJ h) {
  LH_CALL("lh_ActivatableActivateAllRules", "%p", h.pObj);
  LH_RET(setRule(h, nullptr, true, true));
}
LH_ERROR lh_ActivatableDeactivateAllRules(LH_OBJ h) {
  LH_CALL("lh_ActivatableDeactivateAllRules", "%p", h.pObj);
  LH_RET(setRule(h, nullptr, true, false));
}

}  // extern "C"

namespace lhx {
namespace {
struct Cond {
  std::string col, val;
};
// query := cond { ("and" | "&") cond }, cond := column "=" value
bool parseQuery(const std::string &q, std::vector<Cond> *out) {
  // Values are lower-cased along with column names and are later compared exactly with the cells.
  std::string s = lowerAscii(q);
  size_t i = 0;
  auto skip = [&] {
    while (i < s.size() && isspace(static_cast<unsigned char>(s[i]))) i++;
  };
  auto ident = [&](std::string *o) {
    skip();
    // Quotes of either kind allow spaces and other characters, and even an empty value; the text
    // runs to the next quote of the same kind, with no escapes. An unquoted word needs at least
    // one letter, digit, underscore or hyphen.
    if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
      char q2 = s[i++];
      size_t e = s.find(q2, i);
      if (e == std::string::npos) return false;
      *o = s.substr(i, e - i);
      i = e + 1;
      return true;
    }
    size_t b = i;
    while (i < s.size() && (isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '-')) i++;
    *o = s.substr(b, i - b);
    return !o->empty();
  };
  for (;;) {
    Cond c;
    if (!ident(&c.col)) return false;
    skip();
    if (i >= s.size() || s[i] != '=') return false;
    i++;
    if (!ident(&c.val)) return false;
    out->push_back(c);
    skip();
    // The query may end only here, after a whole condition; a trailing "and" or "&" goes round
    // again and fails for want of a column.
    if (i >= s.size()) return true;
    if (s[i] == '&') {
      i++;
      continue;
    }
    if (s.compare(i, 3, "and") == 0) {
      i += 3;
      continue;
    }
    return false;
  }
}
// Gathers pointers into the grammar tree itself, so an activation set through them changes the
// grammar. They hold only as long as the tree is not altered.
void collectTerms(GNode &n, std::vector<GNode *> *v) {
  if (n.t == GNode::TERM && !n.cols.empty()) v->push_back(&n);
  for (GNode &k : n.kids) collectTerms(k, v);
}
}  // namespace
}  // namespace lhx

extern "C" {

LH_ERROR lh_TableCtxActivate(LH_OBJ h, const LH_CHAR *query, LH_U64 value, LH_TABLECTX_ACTIVATESTATUS *st) {
  LH_CALL("lh_TableCtxActivate", "%p,%s,%llu", h.pObj, query ? query : "(null)",
          static_cast<unsigned long long>(value));
  CtxObj *c = static_cast<CtxObj *>(object(h, K_CTX));
  if (!c || !st) LH_RET(LH_E_ARG);
  if (!c->hasTable) LH_RET(LH_E_NOTSUPPORTED);
  std::vector<GNode *> rows;
  for (Rule &r : c->g.rules) collectTerms(r.body, &rows);
  std::vector<Cond> conds;
  std::string q = query ? query : "";
  // A null or blank query gives no conditions, and every row then matches. Query errors are
  // reported through the status, with LH_OK as the return value.
  if (!splitWords(q).empty() && !parseQuery(q, &conds)) {
    *st = LH_TABLECTX_ACTIVATESTATUS_SYNTAX_ERROR;
    LH_RET(LH_OK);
  }
  // Each condition is first checked alone against all rows, before any activation is changed, so a
  // rejected query leaves the table as it was. With rows rome/1 and oslo/2, city=paris is an
  // invalid value, but city=rome and size=2 passes here and ends as no match, since no single row
  // has both.
  for (const Cond &cd : conds) {
    bool col = false, val = false;
    for (GNode *t : rows) {
      auto it = t->cols.find(cd.col);
      if (it == t->cols.end()) continue;
      col = true;
      val = val || it->second == cd.val;
    }
    if (!col) {
      *st = LH_TABLECTX_ACTIVATESTATUS_INVALID_COLUMN;
      LH_RET(LH_OK);
    }
    if (!val) {
      *st = LH_TABLECTX_ACTIVATESTATUS_INVALID_VALUE;
      LH_RET(LH_OK);
    }
  }
  size_t hits = 0;
  for (GNode *t : rows) {
    bool m = true;
    for (const Cond &cd : conds) {
      auto it = t->cols.find(cd.col);
      m = m && it != t->cols.end() && it->second == cd.val;
    }
    // Rows that don't match keep the activation they had from earlier calls.
    if (m) {
      t->activation = value;
      hits++;
    }
  }
  *st = hits ? LH_TABLECTX_ACTIVATESTATUS_OK : LH_TABLECTX_ACTIVATESTATUS_NOMATCH;
  c->touch();
  LH_RET(LH_OK);
}

LH_ERROR lh_ArchivableArchive(LH_OBJ h, const LH_OSTREAM_INTERFACE *s, void *inst, void *res) {
  LH_CALL_LATE("lh_ArchivableArchive", "%p,%p,%p,%p", h.pObj, (const void *)s, inst, res);
  if (!s || !s->pfwrite || !s->pffinished) LH_RET(LH_E_ARG);
#ifdef LH_TESTHOOKS
  if (call_.injected()) s->pffinished(inst, 1);  // nothing was written
#endif
  LH_INJECTED();
  CtxObj *c = static_cast<CtxObj *>(object(h, K_CTX));
  if (!c || c->type == CtxObj::PLUGIN || (c->type == CtxObj::LIST && !c->committed)) {
    // A refused context still finishes the stream, with 1 to say that the output is no good. An
    // unknown handle or a plug-in is an argument error; an uncommitted list is a matter of state.
    s->pffinished(inst, 1);
    LH_RET(c && c->type == CtxObj::LIST ? LH_E_STATE : LH_E_ARG);
  }
  std::string data = archiveCtx(c);
  size_t n = s->pfwrite(data.data(), 1, data.size(), inst);
  bool ok = n == data.size() && (!s->pferror || s->pferror(inst) == 0);
  // Finished exactly once, whether or not the write went through. A short write, a stream error
  // and a failing finish all come back as LH_E_CALLBACK.
  int f = s->pffinished(inst, ok ? 0 : 1);
  if (!ok) LH_RET(LH_E_CALLBACK);
  LH_RET(f == 0 ? LH_OK : LH_E_CALLBACK);
}

LH_ERROR lh_CreateMLCLC(LH_COMPONENT hPron, const LH_ISTREAM_INTERFACE *s, void *inst, void *r1, void *r2,
                        LH_OBJ *out) {
  LH_CALL_LATE("lh_CreateMLCLC", "%p,%p,%p,%p,%p", hPron.pComponent, (const void *)s, inst, r1, r2);
  std::string data;
  bool readOk = readStream(s, inst, &data);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Component *pron = component(hPron, K_PRON);
  if (!pron || !s) LH_RET(LH_E_ARG);
  if (!readOk) LH_RET(LH_E_DATA);
  ClcObj *c = make<ClcObj>(pron);
  if (!c) LH_RET(LH_E_RESOURCE);
  if (!parseClc(data, &c->extra).empty()) {
    destroyObj(c);
    LH_RET(LH_E_DATA);
  }
  // The lookup goes from this component to its parent to find an acoustic model.
  c->pron = pron;
  *out = handle(c);
  LH_RET(LH_OK);
}

LH_ERROR lh_TransLookUpFetch(LH_OBJ h, const LH_CHAR *orth, const LH_TRANSCRIPTION **pp, size_t *pn) {
  LH_CALL("lh_TransLookUpFetch", "%p,%s", h.pObj, orth ? orth : "(null)");
  ClcObj *c = static_cast<ClcObj *>(object(h, K_CLC));
  if (!c || !orth || !pp || !pn || splitWords(orth).empty()) LH_RET(LH_E_ARG);
  // The dictionary of the first acoustic model made under the same base.
  AcMod *am = nullptr;
  Component *base = c->pron ? c->pron->parent : nullptr;
  // The hint may name a model that is gone by now, hence the check. Without a model, pronounce
  // uses the extra entries and then eSpeak NG.
  if (base && isLive(base->acmodHint, K_ACMOD)) am = static_cast<AcMod *>(base->acmodHint);
  std::vector<std::string> alts;
  pronounce(am, orth, &c->extra, &alts);
  if (alts.empty()) LH_RET(LH_E_DATA);
  // The array's szPhones point into these strings, so the copy must live as long as the array.
  // Both are kept under the array's address, which is how the return call and the destructor find
  // them.
  auto *strs = new std::vector<std::string>(alts);
  auto *arr = new LH_TRANSCRIPTION[strs->size()];
  for (size_t i = 0; i < strs->size(); i++) arr[i].szPhones = (*strs)[i].c_str();
  c->fetched[arr] = strs;
  *pp = arr;
  *pn = strs->size();
  LH_RET(LH_OK);
}

LH_ERROR lh_TransLookUpReturnTranscriptions(LH_OBJ h, const LH_TRANSCRIPTION *p) {
  LH_CALL("lh_TransLookUpReturnTranscriptions", "%p,%p", h.pObj, (const void *)p);
  ClcObj *c = static_cast<ClcObj *>(object(h, K_CLC));
  if (!c || !p) LH_RET(LH_E_ARG);
  auto it = c->fetched.find(p);
  // An array from another object, or one already returned, is not in the map and is refused, so
  // nothing is freed twice.
  if (it == c->fetched.end()) LH_RET(LH_E_ARG);
  delete[] it->first;
  delete it->second;
  c->fetched.erase(it);
  LH_RET(LH_OK);
}

}  // extern "C"
