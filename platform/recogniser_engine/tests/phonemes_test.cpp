// eSpeak NG phonemes of the voices our applications speak, mapped onto the
// US model's phones; and the build-time check that refuses a word with a
// phoneme the map lacks.
#include "platform/recogniser_engine/src/phonemes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/recogniser_engine/src/private_tmp.h"

namespace {

struct Case {
  const char *voice, *word, *phones;
};

// Words that exercise each language's own phonemes.
const Case kCases[] = {
    // German: front rounded vowels, ç x, pf ts, the tapped r and the
    // r-coloured u that eSpeak NG writes as "??".
    {"de", "Bücher", "B UW HH AH"},
    {"de", "schön", "SH ER N"},
    {"de", "Größe", "G R ER S AH"},
    {"de", "Häuser", "HH OY Z AH"},
    {"de", "nicht", "N IH HH T"},
    {"de", "Bach", "B AA HH"},
    {"de", "pfeifen", "P F AY F AH N"},
    {"de", "Zeit", "T S AY T"},
    {"de", "Tschüss", "CH UW S"},
    {"de", "Kurt", "K UH R T"},
    {"de", "Grad", "G R AA T"},
    {"de", "Mütter", "M UW T AH"},
    // French: nasal vowels, the uvular r, ɲ, the rounded ɥ (as y).
    {"fr-fr", "bonjour", "B AO N ZH UW R"},
    {"fr-fr", "un", "AH N"},
    {"fr-fr", "vin", "V AE N"},
    {"fr-fr", "blanc", "B L AA N"},
    {"fr-fr", "brun", "B R AH N"},
    {"fr-fr", "peur", "P ER R"},
    {"fr-fr", "huit", "UW IY T"},
    {"fr-fr", "agneau", "AA N Y OW"},
    {"fr-fr", "rouge", "R UW ZH"},
    {"fr-fr", "du", "D UW"},
    {"fr-fr", "la", "L AA"},
    // Mandarin pinyin: unaspirated and aspirated initials, the retroflex and
    // palatal series, finals as one phoneme, tones dropped.
    {"cmn-latn-pinyin", "zhong1", "JH UH NG"},
    {"cmn-latn-pinyin", "guo2", "G W AO"},
    {"cmn-latn-pinyin", "xie4", "SH Y EH"},
    {"cmn-latn-pinyin", "nü3", "N UW"},
    {"cmn-latn-pinyin", "qu4", "CH UW"},
    {"cmn-latn-pinyin", "ri4", "R ER"},
    {"cmn-latn-pinyin", "er2", "ER"},
    {"cmn-latn-pinyin", "cai4", "T S AY"},
    {"cmn-latn-pinyin", "shi4", "SH ER"},
    {"cmn-latn-pinyin", "si1", "S IH"},
    {"cmn-latn-pinyin", "lüe4", "L UW EH"},
    {"cmn-latn-pinyin", "xiong2", "SH UW NG"},
    {"cmn-latn-pinyin", "bo1", "B OW"},
    {"cmn-latn-pinyin", "ka3", "K AA"},
    {"cmn-latn-pinyin", "e4", "AH"},
    // English, both voices: the tap, the glottal stop, syllabic n, r colour.
    {"en-us", "butter", "B AH D ER"},
    {"en-us", "button", "B AH AH N"},
    {"en-us", "church", "CH ER CH"},
    {"en-gb", "hair", "HH EH R"},
    {"en-gb", "hello", "HH AH L OW"},
    {"en-gb", "bird", "B ER D"},
};

TEST(Phonemes, WordsOfEachVoiceMapOntoTheNearestModelPhones) {
  for (const Case &c : kCases) {
    std::string ipa;
    ASSERT_TRUE(lhx::espeakIpa(c.word, c.voice, &ipa)) << c.voice;
    lhx::PhoneMapping m = lhx::mapEspeakIpa(ipa, c.voice);
    EXPECT_EQ(m.phones, c.phones) << c.voice << " " << c.word << " [" << ipa << "]";
    EXPECT_TRUE(m.unmapped.empty()) << c.voice << " " << c.word << " [" << ipa << "]";
  }
}

// Every syllable of pinyin in every tone.
TEST(Phonemes, EveryPinyinSyllableIsMapped) {
  const char *initials[] = {"", "b", "p", "m", "f", "d", "t", "n", "l", "g", "k", "h",
                            "j", "q", "x", "zh", "ch", "sh", "r", "z", "c", "s", "y", "w"};
  const char *finals[] = {"a", "o", "e", "i", "u", "ü", "ai", "ei", "ao", "ou", "an", "en", "ang", "eng",
                          "ong", "er", "ia", "ie", "iao", "iu", "ian", "in", "iang", "ing", "iong", "ua",
                          "uo", "uai", "ui", "uan", "un", "uang", "ue", "üe", "ueng"};
  size_t words = 0;
  for (const char *i : initials)
    for (const char *f : finals)
      for (char tone = '1'; tone <= '5'; tone++) {
        const std::string w = std::string(i) + f + tone;
        std::string ipa;
        ASSERT_TRUE(lhx::espeakIpa(w, "cmn-latn-pinyin", &ipa));
        lhx::PhoneMapping m = lhx::mapEspeakIpa(ipa, "cmn-latn-pinyin");
        ASSERT_TRUE(m.unmapped.empty()) << w << " [" << ipa << "]: " << m.unmapped[0];
        EXPECT_FALSE(m.phones.empty()) << w;
        words++;
      }
  EXPECT_EQ(words, 24u * 35u * 5u);
}

TEST(Phonemes, AnUnknownSymbolIsReportedAndLeftOut) {
  lhx::PhoneMapping m = lhx::mapEspeakIpa("b_ˈʘ_a ħ_ˈu", "de");
  EXPECT_EQ(m.phones, "B AA UW");
  EXPECT_EQ(m.unmapped, (std::vector<std::string>{"ʘ", "ħ"}));
}

// A word of another language inside a voice is said in that language's
// own voice, and mapped with its table: the tap is a d in English, an r in
// German.
TEST(Phonemes, LanguageSwitchesChooseTheTable) {
  EXPECT_EQ(lhx::mapEspeakIpa("ɾ_(en)_b_ˈʌ_ɾ_ɚ_(de)_ɾ", "de").phones, "R B AH D ER R");
  EXPECT_EQ(lhx::mapEspeakIpa("p_ˈa_(en)_p_(cmn)_p", "cmn-latn-pinyin").phones, "B AA P B");
}

TEST(Phonemes, UnknownVoiceIsRefused) {
  std::string ipa;
  EXPECT_FALSE(lhx::espeakIpa("hallo", "xx-nosuchvoice", &ipa));
  // The engine itself falls back to US English rather than lose the word.
  EXPECT_EQ(lhx::espeakPhones("hello", "xx-nosuchvoice"), "HH AH L OW");
}

// ---- the build-time check ----

struct CheckRun {
  int status;
  std::string err;
};

CheckRun runCheck(const std::string &args) {
  const std::string errFile = lhx::PrivateTmp::acquire()->newFile("err");
  const std::string cmd = std::string(LH_PHONEME_CHECK) + " " + args + " 2>" + errFile;
  int st = std::system(cmd.c_str());
  std::ifstream f(errFile);
  std::string err((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  unlink(errFile.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, err};
}

class PhonemeCheck : public ::testing::Test {
 protected:
  void SetUp() override { tmp_ = lhx::PrivateTmp::acquire(); ASSERT_TRUE(tmp_); }
  std::string write(const std::string &stem, const std::string &text) {
    std::string p = tmp_->newFile(stem);
    std::ofstream(p) << text;
    return p;
  }
  std::shared_ptr<lhx::PrivateTmp> tmp_;
};

TEST_F(PhonemeCheck, FailsNamingThePhonemeTheWordAndTheVoice) {
  const std::string corpus = write("corpus", "salam حب\n");
  CheckRun r = runCheck("--voice ar --text " + corpus);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'ħ'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("'حب'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("voice ar"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("salam"), std::string::npos) << r.err;
}

TEST_F(PhonemeCheck, TakesAGrammarsWordsThroughTheGrammarParser) {
  const std::string grammar = write("slm",
                                    "#GRAMMAR 1\nlanguage ara;\npublic <a> = (salam | \"ya حب\" !id(3)) [<b>];\n"
                                    "<b> = عين;\npron عين = AY N;\n");
  const std::string stamp = tmp_->newFile("stamp");
  CheckRun r = runCheck("--voice ar --grammar " + grammar + " --stamp " + stamp);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'حب'"), std::string::npos) << r.err;
  // A word with the context's own pronunciation is not eSpeak NG's to say.
  EXPECT_EQ(r.err.find("عين"), std::string::npos) << r.err;
  EXPECT_EQ(access(stamp.c_str(), F_OK), -1);

  const std::string bad = write("bad", "#GRAMMAR 1\npublic <a> = (open;\n");
  r = runCheck("--voice de --grammar " + bad);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a grammar"), std::string::npos) << r.err;
}

TEST_F(PhonemeCheck, PassesTheSampleApplicationAndWritesItsStamp) {
  const std::string stamp = tmp_->newFile("stamp");
  const std::string corpus = write("corpus", "Waschmaschine Feinwäsche Kurt schön pfeifen\n");
  CheckRun r = runCheck(std::string("--voice en-us --grammar ") + LH_SAMPLE_CTX + "/slm.dat --grammar " + LH_SAMPLE_CTX +
                   "/wuw.dat --stamp " + stamp);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(access(stamp.c_str(), F_OK), 0);
  r = runCheck("--voice de --text " + corpus);
  EXPECT_EQ(r.status, 0) << r.err;
  r = runCheck("--voice xx-nosuchvoice --text " + corpus);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no voice 'xx-nosuchvoice'"), std::string::npos) << r.err;
}

}  // namespace
