// The frames the decoder searches, told as frames of the audio: the
// decoder's voice activity detection drops quiet frames, so its frame
// numbers do not count the audio's. A word is found where it was said
// however long the silence before it.
#include <gtest/gtest.h>
#include <pocketsphinx.h>

#include <string>
#include <vector>

#include "platform/recogniser_engine/src/internal.h"
#include "platform/recogniser_engine/tests/engine_fixture.h"
#include "platform/recogniser_engine/tests/ps_decoder_fixture.h"

namespace {

// Speech after lead seconds of silence, with a low noise floor over it all
// (as the engine decodes it: digital silence has no spectrum).
std::vector<LH_S16> spoken(const char *text, double lead) {
  std::vector<LH_S16> pcm = lhtest::speech(text, lead, 0.8);
  unsigned x = 777;
  for (LH_S16 &s : pcm) {
    x = x * 1103515245u + 12345u;
    s = static_cast<LH_S16>(s + static_cast<int>((x >> 16) % 257) - 128);
  }
  return pcm;
}

struct Word {
  std::string word;
  size_t first, last;  // frames of the audio
};

// The words of the best hypothesis, placed in the audio.
std::vector<Word> placed(ps_decoder_t *ps, const std::vector<size_t> &searched) {
  std::vector<Word> w;
  for (ps_seg_t *s = ps_seg_iter(ps); s; s = ps_seg_next(s)) {
    int sf = 0, ef = 0;
    ps_seg_frames(s, &sf, &ef);
    const std::string word = ps_seg_word(s);
    if (lhx::isFiller(word) || sf < 0 || ef < sf || static_cast<size_t>(ef) >= searched.size()) continue;
    w.push_back({lhx::baseWord(word), searched[static_cast<size_t>(sf)], searched[static_cast<size_t>(ef)]});
  }
  return w;
}

}  // namespace

TEST(SearchedFrames, WordsFallWhereTheyWereSaidAfterAnyLeadingSilence) {
  lhtest::Decoder d;
  ASSERT_NE(d.ps, nullptr);
  ASSERT_TRUE(d.grammar("commands"));
  ASSERT_EQ(ps_set_search(d.ps, "commands"), 0);
  const char *texts[] = {"switch on the kitchen light", "set a timer for fifteen minutes"};
  // Leads from under the frames the detection keeps before speech to well
  // over them; 100 frames a second.
  const double leads[] = {0.1, 0.5, 1.5};
  for (const char *text : texts) {
    std::vector<std::vector<Word>> byLead;
    for (double lead : leads) {
      const std::vector<LH_S16> pcm = spoken(text, lead);
      const std::vector<size_t> searched = lhx::searchedFrames(d.ps, pcm);
      d.decode(pcm, true);
      // One frame of audio per frame searched (the decoder counts one over).
      ASSERT_EQ(searched.size() + 1, static_cast<size_t>(ps_get_n_frames(d.ps))) << text << " after " << lead << " s";
      for (size_t k = 1; k < searched.size(); k++) ASSERT_LT(searched[k - 1], searched[k]) << text;
      ASSERT_LE(searched.back(), pcm.size() / 160) << text;
      // More silence is dropped, not searched.
      EXPECT_LT(searched.size(), pcm.size() / 160 - 20) << text << " after " << lead << " s";
      std::vector<Word> w = placed(d.ps, searched);
      ASSERT_FALSE(w.empty()) << text;
      // The first word starts after the silence (eSpeak NG's own lead is
      // under a tenth of a second).
      const size_t leadFrames = static_cast<size_t>(lead * 100 + 0.5);
      EXPECT_GE(w[0].first + 3, leadFrames) << text << " after " << lead << " s";
      EXPECT_LE(w[0].first, leadFrames + 15) << text << " after " << lead << " s";
      for (Word &x : w) x.first -= leadFrames, x.last -= leadFrames;
      byLead.push_back(w);
    }
    // The same words in the same places of the speech, a frame or two aside.
    for (size_t i = 1; i < byLead.size(); i++) {
      ASSERT_EQ(byLead[i].size(), byLead[0].size()) << text;
      for (size_t k = 0; k < byLead[0].size(); k++) {
        EXPECT_EQ(byLead[i][k].word, byLead[0][k].word) << text;
        EXPECT_NEAR(static_cast<double>(byLead[i][k].first), static_cast<double>(byLead[0][k].first), 2.0)
            << text << ": " << byLead[0][k].word << " after " << leads[i] << " s";
        EXPECT_NEAR(static_cast<double>(byLead[i][k].last), static_cast<double>(byLead[0][k].last), 2.0)
            << text << ": " << byLead[0][k].word << " after " << leads[i] << " s";
      }
    }
  }
}
