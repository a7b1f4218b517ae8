// The best word paths of a grammar decoding after the best one, from the
// decoder's word-exit history.
//
// The decoder's own word lattice for a grammar search finds the node of each
// link by walking the list of every node made so far, once per word exit and
// transition: on a noisy three-second command that costs up to six times the
// decoding itself, where the lattice left at the end holds a hundred nodes.
// This builds the same lattice from the same history with the nodes indexed,
// and searches it in the same order with the same scores (an A* search, at
// most 500 partial paths, as the decoder's N-best search does), so that the
// alternatives are the decoder's own.
//
// The history is not part of the decoder's published interface. It is read
// at the places where the Debian build of PocketSphinx 5prealpha keeps it,
// and only when what lies there agrees with what the published interface
// says about the same decoder (its configuration, the named search's
// grammar, name and type, and the frame count); otherwise the caller uses the decoder's own
// lattice. word_paths_test compares both on real decodings.
#include <pocketsphinx.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/logmath.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "internal.h"

struct fsg_history_s;
extern "C" {
// Exported by libpocketsphinx, declared in a header it does not install.
int32 fsg_history_n_entries(fsg_history_s *h);
void *fsg_history_entry_get(fsg_history_s *h, int32 id);
}

namespace lhx {

namespace {

// Where the decoder keeps what is read here (byte offsets, 64-bit builds).
const bool kKnownLayout = sizeof(void *) == 8 && sizeof(int32) == 4;
const size_t kDecoderSearch = 0x38;  // ps_decoder_t: the active search
const size_t kSearchType = 0x08;     // search: its type name
const size_t kSearchName = 0x10;     // search: its name
const size_t kSearchConfig = 0x20;   // search: the decoder configuration
const size_t kFsgSearchFsg = 0x78;   // grammar search: its word graph
const size_t kFsgSearchHistory = 0x88;
const size_t kFsgSearchFrame = 0xc8;  // grammar search: frames searched

// One word exit of the history.
struct HistEntry {
  fsg_link_t *link;  // the word's transition; null or no word for a null one
  int32 score;       // path score at the word's end
  int32 pred;        // entry the word followed, 0 for none
  int32 frame;       // last frame of the word
};

template <typename T>
T fieldAt(const void *base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char *>(base) + offset, sizeof v);
  return v;
}

const int32 kWorstScore = static_cast<int32>(0xE0000000);
const int kMaxPaths = 500;  // partial paths the search keeps, as the decoder's
const int32 kScoreShift = 10;

// Frames, words and states a node's key holds (20 bits each, less the
// lattice's own words and states).
const int32 kKeyLimit = 0xffff0;

// Words of the lattice's own start and end nodes (not in the graph).
const int32 kStartWord = -2;
const int32 kEndWord = -3;

struct Link {
  int from, to;
  int32 ascr;
};

struct Node {
  int32 wid, sf, fef, lef, state, bestExit;
  bool reachable = false, alive = true;
  std::vector<int> exits, entries;  // links, newest last
  int32 rem = 1;                    // best score to the end; 1: not known yet
};

class Lattice {
 public:
  std::vector<Node> nodes;  // in making order; the decoder lists them newest first
  std::vector<Link> links;
  int start = -1, end = -1;

  int find(int32 sf, int32 wid, int32 state) const {
    auto it = index_.find(key(sf, wid, state));
    return it == index_.end() ? -1 : it->second;
  }

  int add(int32 sf, int32 ef, int32 wid, int32 state, int32 ascr) {
    int n = find(sf, wid, state);
    if (n >= 0) {
      Node &x = nodes[static_cast<size_t>(n)];
      if (x.lef == -1 || x.lef < ef) x.lef = ef;
      if (x.fef == -1 || x.fef > ef) x.fef = ef;
      if (ascr > x.bestExit) x.bestExit = ascr;
      return n;
    }
    Node x;
    x.wid = wid;
    x.sf = sf;
    x.fef = x.lef = ef;
    x.state = state;
    x.bestExit = ascr;
    nodes.push_back(x);
    n = static_cast<int>(nodes.size() - 1);
    index_.emplace(key(sf, wid, state), n);
    return n;
  }

  void link(int from, int to, int32 ascr) {
    Node &f = nodes[static_cast<size_t>(from)];
    for (int l : f.exits)
      if (links[static_cast<size_t>(l)].to == to) {
        if (ascr > links[static_cast<size_t>(l)].ascr) links[static_cast<size_t>(l)].ascr = ascr;
        return;
      }
    links.push_back({from, to, ascr});
    const int l = static_cast<int>(links.size() - 1);
    f.exits.push_back(l);
    nodes[static_cast<size_t>(to)].entries.push_back(l);
  }

 private:
  static uint64_t key(int32 sf, int32 wid, int32 state) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(sf) & 0xfffffu) << 40) |
           (static_cast<uint64_t>(static_cast<uint32_t>(wid) & 0xfffffu) << 20) |
           (static_cast<uint64_t>(static_cast<uint32_t>(state) & 0xfffffu));
  }
  std::unordered_map<uint64_t, int> index_;
};

// Nodes in the order the decoder lists them (newest first).
template <typename F>
void eachNode(Lattice &d, F f) {
  for (size_t i = d.nodes.size(); i-- > 0;)
    if (d.nodes[i].alive) f(static_cast<int>(i));
}

// A node's exits in the order the decoder lists them (newest first).
template <typename F>
void eachExit(const Node &n, F f) {
  for (size_t i = n.exits.size(); i-- > 0;) f(n.exits[i]);
}

std::string wordOf(fsg_model_t *fsg, int32 wid) {
  if (wid < 0) return wid == kStartWord ? "<s>" : wid == kEndWord ? "</s>" : "";
  const char *w = fsg_model_word_str(fsg, wid);
  return w ? w : "";
}

// The dictionary word of an alternative pronunciation ("light(2)").
std::string baseOf(const std::string &w) {
  size_t p = w.rfind('(');
  if (p == std::string::npos || p == 0 || w.back() != ')') return w;
  for (size_t i = p + 1; i + 1 < w.size(); i++)
    if (w[i] < '0' || w[i] > '9') return w;
  return w.substr(0, p);
}

struct Words {
  std::vector<std::string> base;
  std::vector<bool> real;    // a word of the hypothesis (not silence, filler, start or end)
  std::vector<bool> filler;  // silence or filler
};

bool buildLattice(fsg_model_t *fsg, fsg_history_s *history, int32 frames, Lattice *d) {
  const int32 n = fsg_history_n_entries(history);
  if (n <= 0) return false;
  std::vector<HistEntry> h(static_cast<size_t>(n));
  const int32 states = fsg_model_n_state(fsg);
  const int32 words = fsg_model_n_word(fsg);
  if (states >= kKeyLimit || words >= kKeyLimit || frames >= kKeyLimit) return false;
  for (int32 i = 0; i < n; i++) {
    void *e = fsg_history_entry_get(history, i);
    if (!e) return false;
    std::memcpy(&h[static_cast<size_t>(i)], e, sizeof(HistEntry));
    const HistEntry &x = h[static_cast<size_t>(i)];
    if (x.pred < (i ? 0 : -1) || x.pred >= (i ? i : 1) || x.frame < -1 || x.frame >= frames) return false;
    if (x.link && (x.link->to_state < 0 || x.link->to_state >= states || x.link->wid < -1 || x.link->wid >= words))
      return false;
  }
  auto startOf = [&](const HistEntry &x, int32 *sf) {
    if (!x.pred) {
      *sf = 0;
      return x.score;
    }
    const HistEntry &p = h[static_cast<size_t>(x.pred)];
    *sf = p.frame + 1;
    return x.score - p.score;
  };
  for (const HistEntry &x : h) {
    if (!x.link || x.link->wid < 0) continue;
    int32 sf = 0;
    const int32 ascr = startOf(x, &sf);
    d->add(sf, x.frame, x.link->wid, x.link->to_state, ascr);
  }
  for (const HistEntry &x : h) {
    if (!x.link || x.link->wid < 0) continue;
    int32 sf = 0;
    const int32 ascr = startOf(x, &sf);
    const int src = d->find(sf, x.link->wid, x.link->to_state);
    const int32 next = x.frame + 1;
    for (fsg_arciter_t *it = fsg_model_arcs(fsg, x.link->to_state); it; it = fsg_arciter_next(it)) {
      fsg_link_t *a = fsg_arciter_get(it);
      if (a->wid < 0) {
        // Null transitions are closed already: one step on from them.
        for (fsg_arciter_t *jt = fsg_model_arcs(fsg, a->to_state); jt; jt = fsg_arciter_next(jt)) {
          fsg_link_t *b = fsg_arciter_get(jt);
          if (b->wid == -1) continue;
          const int dest = d->find(next, b->wid, b->to_state);
          if (dest >= 0) d->link(src, dest, ascr);
        }
        continue;
      }
      const int dest = d->find(next, a->wid, a->to_state);
      if (dest >= 0) d->link(src, dest, ascr);
    }
  }
  // The start: the one node at frame 0 with exits, else a node of its own
  // before all of them.
  std::vector<int> firsts;
  eachNode(*d, [&](int i) {
    const Node &x = d->nodes[static_cast<size_t>(i)];
    if (x.sf == 0 && !x.exits.empty()) firsts.push_back(i);
  });
  std::reverse(firsts.begin(), firsts.end());  // the decoder links them oldest first
  if (firsts.size() == 1) {
    d->start = firsts[0];
  } else {
    d->start = d->add(0, 0, kStartWord, -1, 0);
    for (int f : firsts) d->link(d->start, f, 0);
  }
  // The end: the one node ending in the last frame with entries, else the
  // latest ending one, else a node of its own after all of them.
  std::vector<int> lasts;
  eachNode(*d, [&](int i) {
    const Node &x = d->nodes[static_cast<size_t>(i)];
    if (x.lef == frames - 1 && !x.entries.empty()) lasts.push_back(i);
  });
  std::reverse(lasts.begin(), lasts.end());
  if (lasts.size() == 1) {
    d->end = lasts[0];
  } else if (lasts.empty()) {
    int32 ef = 0;
    eachNode(*d, [&](int i) {
      const Node &x = d->nodes[static_cast<size_t>(i)];
      if (x.lef > ef && !x.entries.empty()) {
        d->end = i;
        ef = x.lef;
      }
    });
    if (d->end < 0) return true;  // no lattice: no paths
  } else {
    d->end = d->add(frames, frames, kEndWord, -1, 0);
    for (int l : lasts) d->link(l, d->end, d->nodes[static_cast<size_t>(l)].bestExit);
  }
  // Only what reaches the end stays.
  std::vector<int> todo{d->end};
  d->nodes[static_cast<size_t>(d->end)].reachable = true;
  while (!todo.empty()) {
    const int i = todo.back();
    todo.pop_back();
    for (int l : d->nodes[static_cast<size_t>(i)].entries) {
      Node &f = d->nodes[static_cast<size_t>(d->links[static_cast<size_t>(l)].from)];
      if (!f.reachable) {
        f.reachable = true;
        todo.push_back(d->links[static_cast<size_t>(l)].from);
      }
    }
  }
  for (Node &x : d->nodes) {
    x.alive = x.reachable;
    if (!x.alive) continue;
    std::vector<int> kept;
    for (int l : x.exits)
      if (d->nodes[static_cast<size_t>(d->links[static_cast<size_t>(l)].to)].reachable) kept.push_back(l);
    x.exits.swap(kept);
  }
  return true;
}

// Silence and filler words cost what the decoder's lattice charges them.
void penaliseFillers(fsg_model_t *fsg, cmd_ln_t *config, const Words &w, Lattice *d) {
  auto penalty = [&](const char *name) {
    const float p = static_cast<float>(cmd_ln_float_r(config, name));
    return static_cast<int32>(static_cast<float>(logmath_log(fsg->lmath, p)) * fsg->lw) >> kScoreShift;
  };
  const int32 silpen = penalty("-silprob"), fillpen = penalty("-fillprob");
  eachNode(*d, [&](int i) {
    if (i == d->start || i == d->end) return;
    const size_t k = static_cast<size_t>(i);
    if (!w.filler[k]) return;
    const int32 pen = w.base[k] == "<sil>" ? silpen : fillpen;
    for (int l : d->nodes[k].entries) d->links[static_cast<size_t>(l)].ascr += pen;
  });
}

class PathSearch {
 public:
  PathSearch(Lattice *d, int32 frames) : d_(d), ef_(frames + 1) {
    for (size_t i = 0; i < d_->nodes.size(); i++) {
      Node &x = d_->nodes[i];
      x.rem = static_cast<int>(i) == d_->end ? 0 : x.exits.empty() ? kWorstScore : 1;
    }
    eachNode(*d_, [&](int i) {
      if (d_->nodes[static_cast<size_t>(i)].sf != 0) return;
      const int32 rem = bestRest(i);
      insert(newPath(i, -1, 0), rem);
    });
  }

  // The next complete path: its last path element, or -1.
  int next() {
    while (head_ >= 0) {
      const int top = head_;
      head_ = paths_[static_cast<size_t>(top)].next;
      if (top == tail_) tail_ = -1;
      count_--;
      const Node &x = d_->nodes[static_cast<size_t>(paths_[static_cast<size_t>(top)].node)];
      if (x.sf >= ef_ || (paths_[static_cast<size_t>(top)].node == d_->end && ef_ > x.sf)) return top;
      if (x.fef < ef_) extend(top);
    }
    return -1;
  }

  int32 score(int p) const { return paths_[static_cast<size_t>(p)].score; }
  int parent(int p) const { return paths_[static_cast<size_t>(p)].parent; }
  int node(int p) const { return paths_[static_cast<size_t>(p)].node; }

 private:
  struct Path {
    int node, parent;
    int32 score;
    int next = -1;
  };

  int32 bestRest(int i) {
    Node &x = d_->nodes[static_cast<size_t>(i)];
    if (x.rem <= 0) return x.rem;
    int32 best = kWorstScore;
    for (size_t e = x.exits.size(); e-- > 0;) {
      const Link &l = d_->links[static_cast<size_t>(x.exits[e])];
      const int32 s = bestRest(l.to) + l.ascr;
      if (s > best) best = s;
    }
    d_->nodes[static_cast<size_t>(i)].rem = best;
    return best;
  }

  int newPath(int node, int parent, int32 score) {
    paths_.push_back({node, parent, score});
    return static_cast<int>(paths_.size() - 1);
  }

  int32 total(int p) const {
    const Path &x = paths_[static_cast<size_t>(p)];
    return x.score + d_->nodes[static_cast<size_t>(x.node)].rem;
  }

  // Into the sorted list after the paths that score as well, as the
  // decoder's search does; the list keeps the best kMaxPaths.
  void insert(int p, int32 score) {
    int prev = -1, at = head_, i = 0;
    for (; i < kMaxPaths && at >= 0; at = paths_[static_cast<size_t>(at)].next, i++) {
      if (total(at) < score) break;
      prev = at;
    }
    if (i < kMaxPaths) {
      paths_[static_cast<size_t>(p)].next = at;
      if (prev < 0)
        head_ = p;
      else
        paths_[static_cast<size_t>(prev)].next = p;
      if (at < 0) tail_ = p;
      count_++;
      return;
    }
    tail_ = prev;
    paths_[static_cast<size_t>(prev)].next = -1;
    count_ = kMaxPaths;
  }

  void extend(int p) {
    const Node &x = d_->nodes[static_cast<size_t>(paths_[static_cast<size_t>(p)].node)];
    eachExit(x, [&](int l) {
      const Link &k = d_->links[static_cast<size_t>(l)];
      if (d_->nodes[static_cast<size_t>(k.to)].rem <= kWorstScore) return;
      const int32 s = paths_[static_cast<size_t>(p)].score + k.ascr;
      const int32 t = s + d_->nodes[static_cast<size_t>(k.to)].rem;
      if (count_ >= kMaxPaths && t < total(tail_)) return;
      insert(newPath(k.to, p, s), t);
    });
  }

  Lattice *d_;
  const int32 ef_;
  std::vector<Path> paths_;
  int head_ = -1, tail_ = -1, count_ = 0;
};

}  // namespace

bool historyWordPaths(ps_decoder_s *ps, const char *searchName, size_t maxPaths,
                      const std::function<bool(const std::string &, int32_t)> &visit) {
  if (!kKnownLayout || !ps || !searchName) return false;
  const void *search = fieldAt<const void *>(ps, kDecoderSearch);
  cmd_ln_t *config = ps_get_config(ps);
  fsg_model_t *fsg = ps_get_fsg(ps, searchName);
  // (Not ps_get_search: it leaks an iterator on every call.)
  if (!search || !config || !fsg) return false;
  if (fieldAt<cmd_ln_t *>(search, kSearchConfig) != config || fieldAt<fsg_model_t *>(search, kFsgSearchFsg) != fsg)
    return false;
  const char *type = fieldAt<const char *>(search, kSearchType);
  const char *name = fieldAt<const char *>(search, kSearchName);
  if (!type || !name || std::strcmp(type, "fsg") != 0 || std::strcmp(name, searchName) != 0) return false;
  const int32 frames = fieldAt<int32>(search, kFsgSearchFrame);
  fsg_history_s *history = fieldAt<fsg_history_s *>(search, kFsgSearchHistory);
  if (frames <= 0 || frames + 1 != ps_get_n_frames(ps) || !history) return false;

  Lattice d;
  if (!buildLattice(fsg, history, frames, &d)) return false;
  Words w;
  w.base.resize(d.nodes.size());
  w.real.resize(d.nodes.size());
  w.filler.resize(d.nodes.size());
  for (size_t i = 0; i < d.nodes.size(); i++) {
    const int32 wid = d.nodes[i].wid;
    w.base[i] = baseOf(wordOf(fsg, wid));
    const bool startOrEnd = w.base[i] == "<s>" || w.base[i] == "</s>";
    w.filler[i] = !startOrEnd && wid >= 0 && fsg_model_is_filler(fsg, wid);
    w.real[i] = !startOrEnd && !w.filler[i] && !w.base[i].empty();
  }
  if (d.end < 0) return true;
  penaliseFillers(fsg, config, w, &d);
  PathSearch paths(&d, frames);
  for (size_t k = 0; k < maxPaths; k++) {
    const int p = paths.next();
    if (p < 0) break;
    std::vector<const std::string *> said;
    for (int q = p; q >= 0; q = paths.parent(q))
      if (w.real[static_cast<size_t>(paths.node(q))]) said.push_back(&w.base[static_cast<size_t>(paths.node(q))]);
    std::string text;
    for (size_t i = said.size(); i-- > 0;) text += (text.empty() ? "" : " ") + *said[i];
    if (!visit(text, paths.score(p))) break;
  }
  return true;
}

void latticeWordPaths(ps_decoder_s *ps, size_t maxPaths, const std::function<bool(const std::string &, int32_t)> &visit) {
  size_t k = 0;
  ps_nbest_t *n = ps_nbest(ps);
  for (; n && k < maxPaths; n = ps_nbest_next(n), k++) {
    int32 sc = 0;
    const char *h = ps_nbest_hyp(n, &sc);
    if (!visit(h ? h : "", sc)) break;
  }
  if (n) ps_nbest_free(n);  // ps_nbest_next frees it only at its end
}

}  // namespace lhx
