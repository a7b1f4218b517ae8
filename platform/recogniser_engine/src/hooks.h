// Call recording and fault injection. In the plain library every hook is
// compiled away; the test variant (LH_TESTHOOKS) records each call and may
// replace its status or one of its out-values.
#ifndef LH_HOOKS_H
#define LH_HOOKS_H

#include "lh.h"
#include "lh_testhooks.h"  // out-value kinds

#include <string>

namespace lhx {

#ifdef LH_TESTHOOKS
std::string fmtArgs(const char *f, ...) __attribute__((format(printf, 1, 2)));

class Call {
 public:
  Call(const char *fn, std::string args);
  bool injected() const { return injected_; }
  LH_ERROR injectedStatus() const { return inj_; }
  // True when a rule replaces the out-value of this kind; value in *v.
  bool out(int kind, LH_U64 *v = nullptr) const;
  LH_ERROR ret(LH_ERROR st);

 private:
  const char *fn_;
  std::string args_;
  bool injected_ = false;
  LH_ERROR inj_ = LH_OK;
  int outKind_ = 0;
  LH_U64 outVal_ = 0;
};

#define LH_CALL(name, ...)                                   \
  ::lhx::Call call_(name, ::lhx::fmtArgs(__VA_ARGS__));      \
  if (call_.injected()) return call_.ret(call_.injectedStatus())
// For a call that must finish its stream or empty its out place on every
// path: it records the call, and LH_INJECTED() returns the injected status
// once the stream is finished and the out place emptied.
#define LH_CALL_LATE(name, ...) ::lhx::Call call_(name, ::lhx::fmtArgs(__VA_ARGS__))
#define LH_INJECTED()      \
  if (call_.injected()) return call_.ret(call_.injectedStatus())
#define LH_RET(st) return call_.ret(st)
#define LH_OUT(kind, pv) call_.out(kind, pv)
#else
int fmtUnused(const char *f, ...);  // never called: marks the arguments used
#define LH_CALL(name, ...)                               \
  do {                                                   \
    (void)sizeof(::lhx::fmtUnused(__VA_ARGS__));         \
  } while (0)
#define LH_CALL_LATE(name, ...) LH_CALL(name, __VA_ARGS__)
#define LH_INJECTED() \
  do {                \
  } while (0)
#define LH_RET(st) return (st)
#define LH_OUT(kind, pv) ((void)(kind), (void)(pv), false)
#endif

void noteLive(int delta);

}  // namespace lhx

#endif
