// The smallest deterministic word graph that accepts what a grammar accepts.
//
// The grammar compiler gives every alternative and every rule reference its
// own states, so one word of the grammar ends up on many states ("the" after
// each way of saying the light command, each filler word before each public
// rule). The decoder keeps a history entry per word, start frame and state,
// and the lattice that the alternatives come from costs about the square of
// those entries. Matching the words back to rules and slots is done on the
// word string afterwards, so the graph's shape is free: determinising it and
// merging the states with the same futures removes the copies.
#include "internal.h"

#include <sphinxbase/fsg_model.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace lhx {

namespace {

// States reached by null transitions, the starting ones included, sorted.
class NullClosure {
 public:
  explicit NullClosure(fsg_model_t *fsg) : fsg_(fsg), mark_(static_cast<size_t>(fsg_model_n_state(fsg)), 0) {}

  std::vector<int32> operator()(const std::vector<int32> &from) {
    // A fresh stamp per call, so the marks need no clearing.
    ++stamp_;
    std::vector<int32> stack, out;
    for (int32 s : from) visit(s, &stack);
    while (!stack.empty()) {
      int32 s = stack.back();
      stack.pop_back();
      out.push_back(s);
      for (fsg_arciter_t *it = fsg_model_arcs(fsg_, s); it; it = fsg_arciter_next(it)) {
        fsg_link_t *l = fsg_arciter_get(it);
        if (fsg_link_wid(l) < 0) visit(fsg_link_to_state(l), &stack);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  void visit(int32 s, std::vector<int32> *stack) {
    if (mark_[static_cast<size_t>(s)] == stamp_) return;
    mark_[static_cast<size_t>(s)] = stamp_;
    stack->push_back(s);
  }

  fsg_model_t *fsg_;
  std::vector<unsigned> mark_;
  unsigned stamp_ = 0;
};

struct Dfa {
  std::vector<std::map<int32, int32>> next;  // word id -> state
  std::vector<bool> accepting;
};

// Subset construction; false when the graph grows past `limit` states.
bool determinise(fsg_model_t *fsg, size_t limit, Dfa *d) {
  NullClosure closure(fsg);
  std::map<std::vector<int32>, int32> ids;
  std::vector<std::vector<int32>> sets;
  auto add = [&](std::vector<int32> set) {
    auto it = ids.find(set);
    if (it != ids.end()) return it->second;
    int32 id = static_cast<int32>(sets.size());
    ids.emplace(set, id);
    d->accepting.push_back(std::binary_search(set.begin(), set.end(), fsg_model_final_state(fsg)));
    d->next.emplace_back();
    sets.push_back(std::move(set));
    return id;
  };
  add(closure({fsg_model_start_state(fsg)}));
  for (size_t i = 0; i < sets.size(); i++) {
    if (sets.size() > limit) return false;
    std::map<int32, std::vector<int32>> moves;
    for (int32 s : sets[i])
      for (fsg_arciter_t *it = fsg_model_arcs(fsg, s); it; it = fsg_arciter_next(it)) {
        fsg_link_t *l = fsg_arciter_get(it);
        if (fsg_link_wid(l) >= 0) moves[fsg_link_wid(l)].push_back(fsg_link_to_state(l));
      }
    for (auto &m : moves) {
      std::sort(m.second.begin(), m.second.end());
      m.second.erase(std::unique(m.second.begin(), m.second.end()), m.second.end());
      int32 to = add(closure(m.second));
      d->next[i][m.first] = to;
    }
  }
  return true;
}

// Merges the states with the same futures (partition refinement); returns
// the block of each state, blocks numbered from 0 with the start's first.
std::vector<int32> minimise(const Dfa &d, int32 *blocks) {
  const size_t n = d.next.size();
  std::vector<int32> block(n);
  for (size_t i = 0; i < n; i++) block[i] = d.accepting[i] ? 1 : 0;
  int32 count = 0;
  for (;;) {
    std::map<std::pair<int32, std::vector<std::pair<int32, int32>>>, int32> sig;
    std::vector<int32> refined(n);
    // The start state is visited first, so it gets block 0.
    for (size_t i = 0; i < n; i++) {
      std::vector<std::pair<int32, int32>> arcs;
      for (const auto &a : d.next[i]) arcs.emplace_back(a.first, block[static_cast<size_t>(a.second)]);
      auto key = std::make_pair(block[i], std::move(arcs));
      auto it = sig.find(key);
      if (it == sig.end()) it = sig.emplace(std::move(key), static_cast<int32>(sig.size())).first;
      refined[i] = it->second;
    }
    int32 c = static_cast<int32>(sig.size());
    block.swap(refined);
    if (c == count) break;
    count = c;
  }
  *blocks = count;
  return block;
}

}  // namespace

fsg_model_t *fsgMinimise(fsg_model_t *fsg, float lw, size_t limit) {
  if (!fsg) return nullptr;
  Dfa d;
  if (!determinise(fsg, limit, &d)) return nullptr;
  int32 blocks = 0;
  std::vector<int32> block = minimise(d, &blocks);
  // One state per block plus the single final state that the decoder wants,
  // reached from each accepting block by a null transition.
  const int32 final = blocks;
  logmath_t *lmath = fsg->lmath;
  // The grammar compiler weighs every transition 1, whatever the number of
  // ways on; so does this graph, so that paths score as they did.
  const int32 logp = static_cast<int32>(logmath_log(lmath, 1.0) * lw);
  fsg_model_t *out = fsg_model_init(fsg_model_name(fsg), lmath, lw, blocks + 1);
  out->start_state = block[0];
  out->final_state = final;
  std::vector<bool> done(static_cast<size_t>(blocks), false);
  for (size_t i = 0; i < d.next.size(); i++) {
    int32 b = block[i];
    if (done[static_cast<size_t>(b)]) continue;
    done[static_cast<size_t>(b)] = true;
    for (const auto &a : d.next[i]) {
      int32 wid = fsg_model_word_add(out, fsg_model_word_str(fsg, a.first));
      fsg_model_trans_add(out, b, block[static_cast<size_t>(a.second)], logp, wid);
    }
    if (d.accepting[i]) fsg_model_null_trans_add(out, b, final, logp);
  }
  return out;
}

size_t fsgWordArcs(fsg_model_t *fsg) {
  size_t n = 0;
  for (int32 s = 0; s < fsg_model_n_state(fsg); s++)
    for (fsg_arciter_t *it = fsg_model_arcs(fsg, s); it; it = fsg_arciter_next(it))
      if (fsg_link_wid(fsg_arciter_get(it)) >= 0) n++;
  return n;
}

}  // namespace lhx
