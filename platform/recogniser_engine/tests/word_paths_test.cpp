// The word paths read from the decoder's word-exit history are the decoder's
// own N-best paths (the same words and scores, in the same order), on real
// grammar decodings; and where the history is not the grammar search's, none
// are read.
#include <gtest/gtest.h>
#include <pocketsphinx.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/recogniser_engine/src/internal.h"
#include "platform/recogniser_engine/tests/engine_fixture.h"
#include "platform/recogniser_engine/tests/ps_decoder_fixture.h"

namespace {

using lhtest::Decoder;
using Paths = std::vector<std::pair<std::string, int32_t>>;

Paths fromHistory(ps_decoder_t *ps, const char *search, bool *read) {
  Paths p;
  *read = lhx::historyWordPaths(ps, search, 40, [&](const std::string &w, int32_t s) {
    p.emplace_back(w, s);
    return true;
  });
  return p;
}

Paths fromLattice(ps_decoder_t *ps) {
  Paths p;
  lhx::latticeWordPaths(ps, 40, [&](const std::string &w, int32_t s) {
    p.emplace_back(w, s);
    return true;
  });
  return p;
}

}  // namespace

TEST(WordPaths, SameAsTheDecodersOwnNBest) {
  Decoder d;
  ASSERT_NE(d.ps, nullptr);
  ASSERT_TRUE(d.grammar("commands"));
  ASSERT_EQ(ps_set_search(d.ps, "commands"), 0);
  // Clean speech, other voices, speech outside the grammar and noise: each
  // gives the lattice a different shape (one or several start and end
  // nodes, fillers, words that reach no end).
  struct Case {
    const char *text, *voice;
  } cases[] = {{"switch on the kitchen light", "en-us"},
               {"please turn off the living room light", "en-us+m7"},
               {"set a timer for fifteen minutes", "en-us+f3"},
               {"start the wool program now please", "en-gb"},
               {"what is the weather like tomorrow", "en-us"}};
  for (const Case &c : cases) {
    std::vector<LH_S16> pcm = lhtest::speech(c.text, 0.3, 0.8, c.voice);
    ASSERT_FALSE(pcm.empty()) << c.text;
    d.decode(pcm);
    bool read = false;
    Paths history = fromHistory(d.ps, "commands", &read);
    EXPECT_TRUE(read) << c.text << ": the history was not read; the decoder's layout has changed";
    Paths lattice = fromLattice(d.ps);
    EXPECT_EQ(history, lattice) << c.text;
    EXPECT_GE(history.size(), 2u) << c.text;
    for (size_t i = 1; i < history.size(); i++) EXPECT_LE(history[i].second, history[i - 1].second) << c.text;
  }
  // Noise (deterministic) in place of speech.
  std::vector<LH_S16> noise(16000);
  unsigned x = 12345;
  for (LH_S16 &s : noise) {
    x = x * 1103515245u + 12345u;
    s = static_cast<LH_S16>(static_cast<int>((x >> 16) % 2001) - 1000);
  }
  d.decode(noise);
  bool read = false;
  Paths history = fromHistory(d.ps, "commands", &read);
  EXPECT_TRUE(read);
  EXPECT_EQ(history, fromLattice(d.ps));
}

TEST(WordPaths, NoneReadForASearchThatIsNotTheActiveGrammar) {
  Decoder d;
  ASSERT_NE(d.ps, nullptr);
  ASSERT_TRUE(d.grammar("commands"));
  ASSERT_TRUE(d.grammar("other"));
  ASSERT_EQ(ps_set_keyphrase(d.ps, "phrase", "hello computer"), 0);
  ASSERT_EQ(ps_set_search(d.ps, "commands"), 0);
  d.decode(lhtest::speech("switch on the kitchen light"));
  bool read = true;
  EXPECT_TRUE(fromHistory(d.ps, "other", &read).empty());
  EXPECT_FALSE(read) << "another grammar than the one decoded";
  EXPECT_TRUE(fromHistory(d.ps, "missing", &read).empty());
  EXPECT_FALSE(read);
  ASSERT_EQ(ps_set_search(d.ps, "phrase"), 0);
  d.decode(lhtest::speech("hello computer"));
  EXPECT_TRUE(fromHistory(d.ps, "phrase", &read).empty());
  EXPECT_FALSE(read) << "a keyphrase search has no grammar history";
}
