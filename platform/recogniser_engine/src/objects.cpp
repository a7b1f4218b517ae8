// Handles, components and the calls common to every object.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "hooks.h"
#include "internal.h"

#ifdef LH_TESTHOOKS
#include "lh_testhooks.h"
#endif

namespace lhx {

namespace {
// Tracks live components and objects, so that a handle is believed only while what it names
// exists. Creation registers an address with its kind and a sequence number, and the handle
// carries that number's low 32 bits. API calls turn a handle back into a pointer through
// component(), object() or anyObject(), which look it up here before the pointer is followed.
// Components form a tree through parent and children, and have to be terminated from the leaves
// up.
struct Reg {
  std::mutex m;
  std::unordered_map<const void *, std::pair<LH_U32, LH_U64>> live;
  LH_U64 seq = 0;
};
// Built on first use, which C++ makes thread-safe, so registration works even from another file's
// static initialiser.
Reg &reg() {
  static Reg r;
  return r;
}
}  // namespace

// Every object and component gets the next sequence number, which its
// handles carry as their tag: a handle kept after its object was closed
// names a number no live object has, even once another object takes the
// same address. 0 is never a tag (it is the null handle's).
void registerObj(void *p, LH_U32 kind) {
  auto &r = reg();
  std::lock_guard<std::mutex> l(r.m);
  // The test is on the low half because that is what a handle carries. After 0xFFFFFFFF the
  // counter becomes 0x100000000, whose low half is 0, so it steps on to 0x100000001 and the tag is
  // 1. The full 64 bits are stored, which keeps liveObjects in order of age past the wrap.
  if (static_cast<LH_U32>(++r.seq) == 0) ++r.seq;
  r.live[p] = {kind, r.seq};
  noteLive(1);
}
LH_U32 tagOf(const void *p) {
  auto &r = reg();
  std::lock_guard<std::mutex> l(r.m);
  auto it = r.live.find(p);
  return it == r.live.end() ? 0 : static_cast<LH_U32>(it->second.second);
}
// The kind of the live object a handle names, 0 when it names none.
static LH_U32 handleKind(const void *p, LH_U32 tag) {
  // A tag of 0 has to fail early because tagOf gives 0 for an address that is not registered.
  if (!p || tag == 0) return 0;
  auto &r = reg();
  std::lock_guard<std::mutex> l(r.m);
  auto it = r.live.find(p);
  return it != r.live.end() && static_cast<LH_U32>(it->second.second) == tag ? it->second.first : 0;
}
void unregisterObj(void *p) {
  auto &r = reg();
  std::lock_guard<std::mutex> l(r.m);
  // erase returns 0 for an address that is already gone, so unregistering twice lowers the live
  // count once.
  if (r.live.erase(p)) noteLive(-1);
}
// Compares the kind but not the tag, so it cannot tell an object from a later one of the same kind
// at the same address. Handles from callers go through handleKind instead.
bool isLive(const void *p, LH_U32 kind) {
  if (!p) return false;
  auto &r = reg();
  std::lock_guard<std::mutex> l(r.m);
  auto it = r.live.find(p);
  return it != r.live.end() && it->second.first == kind;
}

// Live objects of one kind (or of a component), oldest first.
std::vector<Obj *> liveObjects(LH_U32 kind, Component *comp) {
  // The sequence number comes first in the pair, so the sort is by age; the pointer never decides,
  // as no two entries share a number.
  std::vector<std::pair<LH_U64, Obj *>> v;
  {
    auto &r = reg();
    std::lock_guard<std::mutex> l(r.m);
    for (auto &e : r.live) {
      LH_U32 k = e.second.first;
      if (k < K_ACMOD) continue;  // components
      Obj *o = static_cast<Obj *>(const_cast<void *>(e.first));
      // A kind of 0 or a null comp switches that half of the test off. With both given, an object
      // matching either one is taken.
      if ((kind && k == kind) || (comp && o->comp == comp)) v.push_back({e.second.second, o});
    }
  }
  std::sort(v.begin(), v.end());
  std::vector<Obj *> out;
  for (auto &p : v) out.push_back(p.second);
  return out;
}

void destroyObj(Obj *o) {
  if (!o) return;
  Component *c = o->comp;
  // Unregistering comes before the destructor because liveObjects reads o->comp under the lock for
  // whatever is still in the map. The component was fetched above for the same kind of reason: its
  // heap is needed after o is gone.
  unregisterObj(o);
  o->~Obj();
  c->heap.itf->pffree(c->heap.inst, o);
  if (c->children) c->children--;
}

bool Obj::hasInterface(LH_U32 iid) const { return iid == LH_IID_CONFIG; }

LH_S32 paramOr(const Obj *o, LH_U32 id, LH_S32 dflt) {
  LH_S32 v;
  return o && o->param(id, &v) ? v : dflt;
}

// Passing an earlier result as h continues that hash, so two pieces hashed in turn give the same
// value as their bytes joined. With n of 0, h comes back unchanged.
LH_U64 fnv64(const void *p, size_t n, LH_U64 h) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; i++) {
    h ^= b[i];
    h *= 1099511628211ull;
  }
  return h;
}

static bool heapOk(const LH_HEAP_INTERFACE *h) {
  return h && h->pfmalloc && h->pfcalloc && h->pfrealloc && h->pffree;
}

static Component *newComponent(LH_U32 kind, const LH_HEAP_INTERFACE *h, void *inst, Component *parent) {
  void *mem = h->pfmalloc(inst, sizeof(Component));
  if (!mem) return nullptr;
  Component *c = new (mem) Component(kind);
  // The table's address is stored, not its contents, so the caller's heap interface has to outlive
  // the component: termination frees through it.
  c->heap.itf = h;
  c->heap.inst = inst;
  c->parent = parent;
  if (parent) parent->children++;
  registerObj(c, kind);
  return c;
}

Component *component(LH_COMPONENT h, LH_U32 kind) {
  // kind must not be 0, since handleKind also answers 0 for a dead handle and the two would
  // compare equal.
  if (handleKind(h.pComponent, h.nTag) != kind) return nullptr;
  return static_cast<Component *>(h.pComponent);
}

Obj *object(LH_OBJ h, LH_U32 kind) {
  if (handleKind(h.pObj, h.nTag) != kind) return nullptr;
  return static_cast<Obj *>(h.pObj);
}

Obj *anyObject(LH_OBJ h) {
  // One comparison turns away both dead handles, whose kind is 0, and components, whose kinds lie
  // below K_ACMOD.
  if (handleKind(h.pObj, h.nTag) < K_ACMOD) return nullptr;
  return static_cast<Obj *>(h.pObj);
}

LH_OBJ handle(Obj *o) {
  LH_OBJ h;
  h.pObj = o;
  // The object must already be registered, or the handle gets tag 0 and every later call rejects
  // it.
  h.nTag = o ? tagOf(o) : 0;
  return h;
}

}  // namespace lhx

using namespace lhx;

extern "C" {

LH_COMPONENT lh_GetNullComponent(void) {
  LH_COMPONENT h;
  h.pComponent = nullptr;
  h.nTag = 0;
  return h;
}
LH_OBJ lh_GetNullObj(void) {
  LH_OBJ h;
  h.pObj = nullptr;
  h.nTag = 0;
  return h;
}
LH_BOOL lh_ComponentIsNull(LH_COMPONENT h) { return h.pComponent == nullptr && h.nTag == 0 ? LH_TRUE : LH_FALSE; }
LH_BOOL lh_ObjIsNull(LH_OBJ h) { return h.pObj == nullptr && h.nTag == 0 ? LH_TRUE : LH_FALSE; }

static LH_ERROR initComponent(LH_U32 kind, Component *parent, const LH_HEAP_INTERFACE *h, void *inst,
                              LH_COMPONENT *out) {
  if (!out || !heapOk(h)) return LH_E_ARG;
  *out = lh_GetNullComponent();
  Component *c = newComponent(kind, h, inst, parent);
  if (!c) return LH_E_RESOURCE;
  out->pComponent = c;
  out->nTag = tagOf(c);
  return LH_OK;
}

LH_ERROR lh_InitBase(const LH_HEAP_INTERFACE *h, void *inst, void *init, void *res, LH_COMPONENT *out) {
  LH_CALL_LATE("lh_InitBase", "%p,%p,%p,%p,%p", (const void *)h, inst, init, res, (void *)out);
  // Cleared ahead of LH_INJECTED and the checks, so an early return leaves a null handle instead
  // of the caller's old value.
  if (out) *out = lh_GetNullComponent();
  LH_INJECTED();
  LH_RET(initComponent(K_BASE, nullptr, h, inst, out));
}
LH_ERROR lh_InitAsr(LH_COMPONENT base, const LH_HEAP_INTERFACE *h, void *inst, LH_COMPONENT *out) {
  LH_CALL_LATE("lh_InitAsr", "%p,%p,%p,%p", base.pComponent, (const void *)h, inst, (void *)out);
  if (out) *out = lh_GetNullComponent();
  LH_INJECTED();
  Component *b = component(base, K_BASE);
  if (!b) LH_RET(LH_E_ARG);
  LH_RET(initComponent(K_ASR, b, h, inst, out));
}
LH_ERROR lh_InitSem3(LH_COMPONENT asr, const LH_HEAP_INTERFACE *h, void *inst, LH_COMPONENT *out) {
  LH_CALL_LATE("lh_InitSem3", "%p,%p,%p,%p", asr.pComponent, (const void *)h, inst, (void *)out);
  if (out) *out = lh_GetNullComponent();
  LH_INJECTED();
  // This component hangs under the ASR one and not under the base, so the order of termination is
  // this, then ASR, then base.
  Component *a = component(asr, K_ASR);
  if (!a) LH_RET(LH_E_ARG);
  LH_RET(initComponent(K_SEM3, a, h, inst, out));
}
LH_ERROR lh_InitPron(LH_COMPONENT base, const LH_HEAP_INTERFACE *h, void *inst, LH_COMPONENT *out) {
  LH_CALL_LATE("lh_InitPron", "%p,%p,%p,%p", base.pComponent, (const void *)h, inst, (void *)out);
  if (out) *out = lh_GetNullComponent();
  LH_INJECTED();
  Component *b = component(base, K_BASE);
  if (!b) LH_RET(LH_E_ARG);
  LH_RET(initComponent(K_PRON, b, h, inst, out));
}

LH_ERROR lh_ComponentTerminate(LH_COMPONENT *ph) {
  LH_CALL("lh_ComponentTerminate", "%p", ph ? ph->pComponent : nullptr);
  if (!ph) LH_RET(LH_E_ARG);
  const LH_U32 k = handleKind(ph->pComponent, ph->nTag);
  if (k == 0 || k >= K_ACMOD) LH_RET(LH_E_ARG);
  Component *c = static_cast<Component *>(ph->pComponent);
  // Objects still open are closed with it; sub-components must go first.
  auto objs = liveObjects(0, c);
  for (auto it = objs.rbegin(); it != objs.rend(); ++it)
    if (isLive(*it, (*it)->kind)) destroyObj(*it);
  // Open objects have been closed by now even when the answer is LH_E_STATE, and the component
  // itself stays usable. Terminate its sub-components and call again.
  if (c->children) LH_RET(LH_E_STATE);
  if (c->parent && c->parent->children) c->parent->children--;
  unregisterObj(c);
  // Copied out first because the destructor ends the life of c->heap, which is still needed to
  // free the memory.
  const LH_HEAP_INTERFACE *h = c->heap.itf;
  void *inst = c->heap.inst;
  c->~Component();
  h->pffree(inst, c);
  *ph = lh_GetNullComponent();
  LH_RET(LH_OK);
}

LH_ERROR lh_ObjClose(LH_OBJ *ph) {
  LH_CALL("lh_ObjClose", "%p:%08x", ph ? ph->pObj : nullptr, ph ? ph->nTag : 0u);
  if (!ph) LH_RET(LH_E_ARG);
  // Closing a copy of a closed handle ends here with LH_E_ARG: if {p, 7} was closed and p now
  // holds an object with tag 9, 7 does not match.
  Obj *o = anyObject(*ph);
  if (!o) LH_RET(LH_E_ARG);
  destroyObj(o);
  *ph = lh_GetNullObj();
  LH_RET(LH_OK);
}

LH_ERROR lh_ObjHasInterface(LH_OBJ h, LH_U32 iid, LH_BOOL *ans) {
  LH_CALL("lh_ObjHasInterface", "%p,%08x", h.pObj, iid);
  Obj *o = anyObject(h);
  if (!o || !ans) LH_RET(LH_E_ARG);
  *ans = o->hasInterface(iid) ? LH_TRUE : LH_FALSE;
  LH_U64 v;
  if (LH_OUT(LH_TEST_OUT_ANSWER, &v)) *ans = static_cast<LH_BOOL>(v);
  LH_RET(LH_OK);
}

LH_ERROR lh_ObjSetUserData(LH_OBJ h, void *p) {
  LH_CALL("lh_ObjSetUserData", "%p,%p", h.pObj, p);
  Obj *o = anyObject(h);
  if (!o) LH_RET(LH_E_ARG);
  o->user = p;
  LH_RET(LH_OK);
}

LH_ERROR lh_ObjGetUserData(LH_OBJ h, void **pp) {
  LH_CALL("lh_ObjGetUserData", "%p", h.pObj);
  Obj *o = anyObject(h);
  if (!o || !pp) LH_RET(LH_E_ARG);
  *pp = o->user;
  LH_RET(LH_OK);
}

LH_ERROR lh_StateGetState(LH_OBJ h, LH_U64 *ps) {
  LH_CALL("lh_StateGetState", "%p:%08x", h.pObj, h.nTag);
  Obj *o = anyObject(h);
  if (!o || !ps) LH_RET(LH_E_ARG);
  *ps = o->state();
  LH_U64 v;
  if (LH_OUT(LH_TEST_OUT_STATE, &v)) *ps = v;
  LH_RET(LH_OK);
}

}  // extern "C"

namespace lhx {
// Which parameters an object kind takes (by the component prefix).
static bool paramFits(LH_U32 kind, LH_U32 id) {
  // The upper 16 bits choose the group: 0x4C410003 >> 16 is 0x4C41, which only an audio source
  // takes.
  LH_U32 pre = id >> 16;
  switch (kind) {
    case K_AUDIOSOURCE: return pre == 0x4C41;
    // This one id is let in by its full value, whatever its prefix. The list parameter for K_CTX
    // is handled likewise.
    case K_FX: return pre == 0x4C46 || id == LH_FX_PARAM_INCLUDEPCMINFEATURES;
    case K_JB: return pre == 0x4C4A;
    case K_GATEREC: return pre == 0x4C47;
    case K_REC: return pre == 0x4C52;
    case K_CTX: return pre == 0x4C43 || id == LH_LISTCTX_PARAM_OPTIMIZATION;
    default: return false;
  }
}
}  // namespace lhx

extern "C" {

LH_ERROR lh_ConfigSetParam(LH_OBJ h, LH_U32 id, LH_S32 value) {
  LH_CALL("lh_ConfigSetParam", "%p,%08x,%d", h.pObj, id, value);
  Obj *o = anyObject(h);
  if (!o) LH_RET(LH_E_ARG);
  if (id == LH_CTX_PARAM_INVALID || !paramFits(o->kind, id)) LH_RET(LH_E_ARG);
  if (value < 0) LH_RET(LH_E_ARG);
  // These four run from 0 to 10000 inclusive, so 10000 is stored and 10001 refused. Other
  // parameters have no upper limit here.
  if ((id == LH_CTX_PARAM_GATE_WORDCONF || id == LH_CTX_PARAM_GATE_TAGCONF || id == LH_CTX_PARAM_IG_LOWCONF ||
       id == LH_CTX_PARAM_IG_HIGHCONF) && value > 10000)
    LH_RET(LH_E_ARG);
  o->params[id] = value;
  if (o->kind == K_CTX) static_cast<CtxObj *>(o)->touch();
  LH_RET(LH_OK);
}

LH_ERROR lh_ConfigGetParam(LH_OBJ h, LH_U32 id, LH_S32 *pv) {
  LH_CALL("lh_ConfigGetParam", "%p,%08x", h.pObj, id);
  Obj *o = anyObject(h);
  if (!o || !pv) LH_RET(LH_E_ARG);
  if (!paramFits(o->kind, id)) LH_RET(LH_E_ARG);
  // A parameter without a value reads as 0 with LH_OK, so the caller cannot tell it from one set
  // to 0. Code that needs another fallback uses paramOr.
  if (!o->param(id, pv)) *pv = 0;
  LH_RET(LH_OK);
}

LH_ERROR lh_ConfigUpdateAllComputedParams(LH_OBJ h) {
  LH_CALL("lh_ConfigUpdateAllComputedParams", "%p", h.pObj);
  Obj *o = anyObject(h);
  if (!o) LH_RET(LH_E_ARG);
  // Nothing is derived lazily here: a change is seen at the next utterance.
  if (o->kind == K_CTX) static_cast<CtxObj *>(o)->touch();
  LH_RET(LH_OK);
}

}  // extern "C"
