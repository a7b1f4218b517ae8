// The to-do model images as the recogniser engine opens them: dictation of
// pinned sentences within a tolerance, a confidence that tells task speech
// from speech outside the task, the semantic result of a dictation, and
// images that carry their model instead of naming files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/recogniser_engine/testing/dictation_run.h"
#include "tests/e2e/speech.h"

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string rather
// than an error, so a test that relies on the content has to check for it.
std::string image(const std::string &lang, const std::string &name) {
  std::ifstream in(std::string(TASKDIALOG_MODELS_DIR) + "/" + lang + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One engine run on a language's acoustic, dictation and nlu images. A failure to open them shows
// in run.error(), which the tests check before they call say().
struct Models {
  explicit Models(const std::string &lang)
      : run(image(lang, "acmod.img"), image(lang, "dictation.img"), image(lang, "nlu.img")) {}
  // Synthesises the text and dictates it. The EXPECT does not return, so after a failed synthesis
  // the engine is still given the empty audio and the test goes on, already marked as failed.
  lhtest::Dictated say(const std::string &text, const std::string &voice) {
    std::vector<int16_t> pcm = vox::e2e::speech(text, 0.3, 0.8, voice);
    EXPECT_FALSE(pcm.empty()) << "eSpeak NG could not say: " << text;
    return run.dictate(std::vector<LH_S16>(pcm.begin(), pcm.end()));
  }
  lhtest::DictationRun run;
};

TEST(TaskdialogModels, ImagesCarryTheirModelAndNameNoFile) {
  for (const char *lang : {"enu", "ged"}) {
    const std::string acmod = image(lang, "acmod.img"), dictation = image(lang, "dictation.img");
    ASSERT_GT(acmod.size(), 1000000u) << lang << ": the acoustic model's bytes are inside";
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not scan a large image.
    EXPECT_EQ(acmod.rfind("#ACMOD 2\n", 0), 0u) << lang;
    EXPECT_EQ(dictation.rfind("#DICTATION 2\n", 0), 0u) << lang;
    for (const std::string &img : {acmod, dictation, image(lang, "wuw.img"), image(lang, "nlu.img")})
      EXPECT_EQ(img.find("/usr/share/"), std::string::npos) << lang << ": an image names a file";
    // An absent file and an empty one both read as "", so either satisfies this.
    EXPECT_TRUE(image(lang, "pron.img").empty()) << lang;
  }
}

// Keeps the lines that are neither empty nor start with '#'. Nothing is trimmed, so two sentences
// that differ only in trailing blanks count as different.
std::vector<std::string> lines(const std::string &path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

// The benchmark's held-out notes must be new to the language model.
TEST(TaskdialogModels, HeldOutNotesAreNotInTheTrainingCorpus) {
  for (const char *lang : {"enu", "ged"}) {
    const std::vector<std::string> corpus = lines(std::string(TASKDIALOG_MODELS_WORK) + "/" + lang + "/corpus.txt");
    const std::vector<std::string> heldOut = lines(std::string(TASKDIALOG_MODELS_SOURCE) + "/corpus/" + lang + "_heldout.txt");
    // The lower bounds also catch a missing file: lines() returns an empty list for it, and the
    // loop over the held-out notes would then pass without comparing anything.
    EXPECT_GE(corpus.size(), 10000u) << lang;
    EXPECT_GE(heldOut.size(), 20u) << lang;
    // The set serves twice: a size equal to the list's proves that no sentence is repeated, and it
    // makes the lookup of each held-out note cheap.
    const std::set<std::string> trained(corpus.begin(), corpus.end());
    EXPECT_EQ(trained.size(), corpus.size()) << lang << ": every corpus sentence once";
    for (const std::string &h : heldOut) EXPECT_EQ(trained.count(h), 0u) << lang << ": " << h;
  }
}

// A dictated note gives the intent "dictation" with the words as MESSAGING.
struct Pinned {
  const char *lang, *voice, *text;
  // The largest number of word errors that still passes, so 1 accepts a single wrong word and
  // fails at two.
  size_t maxErrors;
  const char *domain;
};

TEST(TaskdialogModels, PinnedDictationsWithinTheirTolerance) {
  const Pinned cases[] = {
      {"enu", "en-us", "remind me to buy milk and eggs tomorrow morning", 1, "en_dictation"},
      {"enu", "en-us", "call the dentist on friday at ten am", 1, "en_dictation"},
      {"ged", "de", "am montag um acht uhr zum arzt gehen", 2, "de_dictation"},
      {"ged", "de", "mama am samstag wegen der party anrufen", 2, "de_dictation"},
  };
  for (const Pinned &c : cases) {
    SCOPED_TRACE(std::string(c.lang) + ": " + c.text);
    // A new engine run for each case, so that nothing the decoder kept from one sentence can
    // affect the next.
    Models m(c.lang);
    ASSERT_EQ(m.run.error(), "");
    const lhtest::Dictated d = m.say(c.text, c.voice);
    // Checked a second time because dictation can fail after the images opened well; without this
    // the word comparison would report a misleading result.
    ASSERT_EQ(m.run.error(), "");
    EXPECT_LE(lhtest::wordErrors(c.text, d.words), c.maxErrors) << "heard: " << d.words;
    EXPECT_NE(d.json.find("\"_name\":\"SLM#MESSAGING\""), std::string::npos) << d.json;
    EXPECT_NE(d.json.find("\"_isInGrammar\":true"), std::string::npos) << d.json;
    // The count is asserted before at(), which would throw on a missing key and hide which field
    // was absent.
    ASSERT_EQ(d.fields.count("Topic"), 1u);
    EXPECT_EQ(d.fields.at("Topic"), std::vector<std::string>{"dictation"});
    ASSERT_EQ(d.fields.count("Domain"), 1u);
    EXPECT_EQ(d.fields.at("Domain"), std::vector<std::string>{c.domain});
    ASSERT_EQ(d.fields.count("MESSAGING"), 1u);
    // Compared with the words heard, not with the pinned text: a recognition error within the
    // tolerance must not fail here a second time.
    EXPECT_EQ(d.fields.at("MESSAGING"), std::vector<std::string>{d.words});
  }
}

// A note said after the wake-up phrase, which the gate hears first on the
// same decoder, is dictated as well as the note said alone.
TEST(TaskdialogModels, NoteAfterTheWakeUpPhraseAsWellAsAlone) {
  const struct {
    const char *lang, *voice, *wakeUp, *text;
    size_t maxErrors;
  } cases[] = {
      {"enu", "en-us", "hello assistant", "buy milk and bread", 0},
      {"ged", "de", "hallo assistent", "milch und eier kaufen", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.lang) + ": " + c.text);
    // Both runs share the acoustic and dictation images, so what sets them apart is the wake-up
    // image and the audio they are given.
    lhtest::DictationRun alone(image(c.lang, "acmod.img"), image(c.lang, "dictation.img"));
    // The empty third argument takes the place of the nlu image, which this test does not need, so
    // that the wake-up image can be passed fourth.
    lhtest::DictationRun gated(image(c.lang, "acmod.img"), image(c.lang, "dictation.img"), "",
                               image(c.lang, "wuw.img"));
    ASSERT_EQ(alone.error(), "");
    ASSERT_EQ(gated.error(), "");
    const std::vector<int16_t> note = vox::e2e::speech(c.text, 0.3, 1.5, c.voice);
    const std::vector<int16_t> both = vox::e2e::wakeUpAndSay(c.wakeUp, c.text, c.voice);
    ASSERT_FALSE(note.empty());
    ASSERT_FALSE(both.empty());
    const lhtest::Dictated a = alone.dictate(std::vector<LH_S16>(note.begin(), note.end()));
    const lhtest::Dictated g = gated.dictate(std::vector<LH_S16>(both.begin(), both.end()));
    ASSERT_EQ(gated.error(), "");
    // Each run is held to the same limit against the spoken text; the two results are not compared
    // with each other, so they may differ within the tolerance.
    EXPECT_LE(lhtest::wordErrors(c.text, a.words), c.maxErrors) << "alone heard: " << a.words;
    EXPECT_LE(lhtest::wordErrors(c.text, g.words), c.maxErrors) << "after the wake-up phrase heard: " << g.words;
  }
}

// Speech from outside the task is forced onto task words: its confidence
// must stay well below that of a note said clearly.
TEST(TaskdialogModels, ConfidenceTellsTaskSpeechFromOtherSpeech) {
  Models m("enu");
  ASSERT_EQ(m.run.error(), "");
  const char *task[] = {"remind me to buy milk and eggs tomorrow morning", "ask uncle bob about the barbecue",
                        "pick up the kids from school at three fifteen"};
  const char *other[] = {"the committee discussed the economic impact of climate policy",
                         "photosynthesis converts sunlight into chemical energy",
                         "blorf zindle quappa moxet trabu"};
  // Starting points for the running minimum and maximum. A confidence above 10000 or below 0 would
  // leave them where they are.
  long lowestTask = 10000, highestOther = 0;
  for (const char *t : task) {
    const lhtest::Dictated d = m.say(t, "en-us");
    EXPECT_GE(d.conf, 6000) << t << " heard as: " << d.words;
    lowestTask = std::min(lowestTask, d.conf);
  }
  for (const char *t : other) {
    const lhtest::Dictated d = m.say(t, "en-us");
    EXPECT_LE(d.conf, 4000) << t << " heard as: " << d.words;
    highestOther = std::max(highestOther, d.conf);
  }
  // Results at the two limits, 6000 and 4000, give exactly 2000. The limits above are EXPECTs, so
  // the gap is still judged when one is missed: 5900 against 3500 fails the first limit but passes
  // here with 2400.
  EXPECT_GE(lowestTask - highestOther, 2000);
}

}  // namespace
