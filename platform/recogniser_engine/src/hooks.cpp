// Test hooks: call trace and fault injection (test variant only), and the
// count of live engine objects.
#include "hooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#ifdef LH_TESTHOOKS
#include "lh_testhooks.h"
#endif

namespace lhx {

// Keeps a live-object count in both variants and, in the test variant, one shared state of call
// counts, trace lines and rules. A Call applies the matching rules when constructed and adds its
// trace line in ret, so lines stand in order of return, not entry. A rule must therefore be added
// before the call it is to affect. One mutex guards that state; the live count is atomic and takes
// no lock.
static std::atomic<long> g_live{0};
void noteLive(int delta) { g_live += delta; }

#ifdef LH_TESTHOOKS
namespace {
struct Rule {
  std::string fn;
  size_t nth;     // 0: every call
  // Counts from when the rule was added, not from the last reset.
  size_t seen = 0;
  bool fail;
  LH_ERROR status = LH_OK;
  int kind = 0;
  LH_U64 value = 0;
};
struct State {
  std::mutex m;
  bool trace = false;
  std::vector<std::string> lines;
  std::map<std::string, size_t> counts;
  std::vector<Rule> rules;
};
State &st() {
  static State s;
  return s;
}
}  // namespace

std::string fmtArgs(const char *f, ...) {
  // Longer text is cut to 511 characters and the terminator.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

Call::Call(const char *fn, std::string args) : fn_(fn), args_(std::move(args)) {
  State &s = st();
  std::lock_guard<std::mutex> l(s.m);
  s.counts[fn]++;
  // No early exit: each matching rule must advance its own count, and the last added wins among
  // those of one sort that fire.
  for (Rule &r : s.rules) {
    if (r.fn != fn) continue;
    r.seen++;
    // With nth 2, seen is 1, 2, 3 over three calls and only the second fires.
    if (r.nth != 0 && r.seen != r.nth) continue;
    if (r.fail) {
      injected_ = true;
      inj_ = r.status;
    } else {
      outKind_ = r.kind;
      outVal_ = r.value;
    }
  }
}

bool Call::out(int kind, LH_U64 *v) const {
  if (outKind_ != kind) return false;
  if (v) *v = outVal_;
  return true;
}

LH_ERROR Call::ret(LH_ERROR status) {
  State &s = st();
  std::lock_guard<std::mutex> l(s.m);
  if (s.trace) s.lines.push_back(std::string(fn_) + "(" + args_ + ") = " + std::to_string(status));
  return status;
}
#endif

}  // namespace lhx

#ifdef LH_TESTHOOKS
using lhx::st;
extern "C" {
// Leaves the live-object count as it is.
void lh_TestReset(void) {
  auto &s = st();
  std::lock_guard<std::mutex> l(s.m);
  s.trace = false;
  s.lines.clear();
  s.counts.clear();
  s.rules.clear();
}
void lh_TestTraceEnable(LH_BOOL on) {
  auto &s = st();
  std::lock_guard<std::mutex> l(s.m);
  s.trace = on != LH_FALSE;
}
size_t lh_TestTraceCount(void) {
  auto &s = st();
  std::lock_guard<std::mutex> l(s.m);
  return s.lines.size();
}
// The trace owns the text; copy it before a reset or another traced call, which may free or move
// it.
const char *lh_TestTraceLine(size_t i) {
  auto &s = st();
  std::lock_guard<std::mutex> l(s.m);
  return i < s.lines.size() ? s.lines[i].c_str() : nullptr;
}
// Counts calls even while tracing is off.
size_t lh_TestCallCount(const char *fn) {
  auto &s = st();
  std::lock_guard<std::mutex> l(s.m);
  auto it = s.counts.find(fn ? fn : "");
  return it == s.counts.end() ? 0 : it->second;
}
void lh_TestFailCall(const char *fn, size_t nth, LH_ERROR status) {
  auto &s = st();
  std::lock_guard<std::mutex> l(s.m);
  lhx::Rule r;
  r.fn = fn ? fn : "";
  r.nth = nth;
  r.fail = true;
  r.status = status;
  s.rules.push_back(r);
}
void lh_TestSetOutValue(const char *fn, size_t nth, int kind, LH_U64 value) {
  auto &s = st();
  std::lock_guard<std::mutex> l(s.m);
  lhx::Rule r;
  r.fn = fn ? fn : "";
  r.nth = nth;
  r.fail = false;
  r.kind = kind;
  r.value = value;
  s.rules.push_back(r);
}
size_t lh_TestLiveObjects(void) { return static_cast<size_t>(lhx::g_live.load()); }
}
#endif
