#include <gtest/gtest.h>
#include <sphinxbase/fsg_model.h>
#include <sphinxbase/jsgf.h>
#include <sphinxbase/logmath.h>

#include <set>
#include <string>
#include <vector>

#include "platform/recogniser_engine/src/internal.h"

namespace {

const float kLw = 6.5f;

struct Graphs {
  logmath_t *lmath = logmath_init(1.0001, 0, 0);
  jsgf_t *jsgf = nullptr;
  fsg_model_t *compiled = nullptr;
  fsg_model_t *small = nullptr;

  explicit Graphs(const std::string &body, size_t limit = 20000) {
    std::string text = "#JSGF V1.0;\ngrammar g;\n" + body;
    jsgf = jsgf_parse_string(text.c_str(), nullptr);
    if (!jsgf) return;
    compiled = jsgf_build_fsg(jsgf, jsgf_get_public_rule(jsgf), lmath, kLw);
    small = lhx::fsgMinimise(compiled, kLw, limit);
  }
  ~Graphs() {
    if (small) fsg_model_free(small);
    if (compiled) fsg_model_free(compiled);
    if (jsgf) jsgf_grammar_free(jsgf);
    logmath_free(lmath);
  }
};

// Every word string of at most `maxWords` words that the graph accepts.
void accepted(fsg_model_t *g, int32 state, const std::string &said, int words, int maxWords, int depth,
              std::set<std::string> *out) {
  if (depth > 64) return;  // null loops
  if (state == fsg_model_final_state(g)) out->insert(said);
  for (fsg_arciter_t *it = fsg_model_arcs(g, state); it; it = fsg_arciter_next(it)) {
    fsg_link_t *l = fsg_arciter_get(it);
    if (fsg_link_wid(l) < 0) {
      accepted(g, fsg_link_to_state(l), said, words, maxWords, depth + 1, out);
    } else if (words < maxWords) {
      std::string w = fsg_model_word_str(g, fsg_link_wid(l));
      accepted(g, fsg_link_to_state(l), said.empty() ? w : said + " " + w, words + 1, maxWords, depth + 1, out);
    }
  }
}

std::set<std::string> language(fsg_model_t *g, int maxWords) {
  std::set<std::string> out;
  accepted(g, fsg_model_start_state(g), "", 0, maxWords, 0, &out);
  return out;
}

}  // namespace

// The same sentences, from grammars with alternatives that share beginnings
// and ends, optional words, rule references and repetition. Only the first
// names its words in many places; a deterministic graph may need more copies
// of a word that a null transition skipped (the caller keeps the smaller).
TEST(FsgMinimise, SameSentences) {
  const char *grammars[] = {
      "<filler> = [um | please];\n"
      "<room> = kitchen | living room | bedroom;\n"
      "public <root> = <filler> (switch | turn) (on the <room> light | on the light [in the <room>]"
      " | the <room> light on | the light on [in the <room>]) <filler> | <filler> what time is it <filler>;\n",
      "public <root> = (one | two | three)+ | call (anna | peter) [now];\n",
      "public <root> = [please] start [the] (cotton | wool) [program];\n",
  };
  for (const char *body : grammars) {
    Graphs g(body);
    ASSERT_NE(g.compiled, nullptr) << body;
    ASSERT_NE(g.small, nullptr) << body;
    if (body == grammars[0]) {
      EXPECT_LT(lhx::fsgWordArcs(g.small), lhx::fsgWordArcs(g.compiled));
    }
    std::set<std::string> before = language(g.compiled, 8), after = language(g.small, 8);
    EXPECT_FALSE(before.empty()) << body;
    EXPECT_EQ(before, after) << body;
  }
}

TEST(FsgMinimise, SharedWordsLeaveOneCopyEach) {
  // Each filler word is named before every sentence, but is one choice of
  // the start state once the graph is deterministic.
  Graphs g("<f> = [um | uh];\npublic <root> = <f> yes <f> | <f> no <f> | <f> maybe <f>;\n");
  ASSERT_NE(g.small, nullptr);
  int fillerArcs = 0;
  for (int32 s = 0; s < fsg_model_n_state(g.small); s++)
    for (fsg_arciter_t *it = fsg_model_arcs(g.small, s); it; it = fsg_arciter_next(it)) {
      fsg_link_t *l = fsg_arciter_get(it);
      if (fsg_link_wid(l) >= 0 && std::string(fsg_model_word_str(g.small, fsg_link_wid(l))) == "um") fillerArcs++;
    }
  // "um" at the start, and "um" after each of the three words (one state).
  EXPECT_EQ(fillerArcs, 2);
  EXPECT_LT(lhx::fsgWordArcs(g.small), lhx::fsgWordArcs(g.compiled));
}

// Paths score as in the compiled graph, where every transition weighs 1.
TEST(FsgMinimise, TransitionsWeighAsCompiled) {
  Graphs g("public <root> = a (b | c | d) [e];\n");
  ASSERT_NE(g.small, nullptr);
  std::set<int32> compiled, small;
  for (int32 s = 0; s < fsg_model_n_state(g.compiled); s++)
    for (fsg_arciter_t *it = fsg_model_arcs(g.compiled, s); it; it = fsg_arciter_next(it))
      compiled.insert(fsg_link_logs2prob(fsg_arciter_get(it)));
  for (int32 s = 0; s < fsg_model_n_state(g.small); s++)
    for (fsg_arciter_t *it = fsg_model_arcs(g.small, s); it; it = fsg_arciter_next(it))
      small.insert(fsg_link_logs2prob(fsg_arciter_get(it)));
  EXPECT_EQ(compiled, std::set<int32>{0});
  EXPECT_EQ(small, compiled);
}

TEST(FsgMinimise, GraphPastTheLimitIsRefused) {
  Graphs g("public <root> = (a | b) (c | d) (e | f) (g | h);\n", 3);
  ASSERT_NE(g.compiled, nullptr);
  EXPECT_EQ(g.small, nullptr);
  EXPECT_EQ(lhx::fsgMinimise(nullptr, kLw, 10), nullptr);
}
