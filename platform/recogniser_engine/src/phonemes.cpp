// eSpeak NG phonemes mapped onto the US English model's phones.
//
// The only acoustic model is US English, so a word of another language is
// said with the US phones that sound nearest to eSpeak NG's rendering of it:
// one shared table for the symbols that mean the same sound in every voice,
// and a short table per language for the symbols that the language's voice
// uses for another sound (German r written as a tap, Mandarin unaspirated
// stops). Stress, length and tone marks are dropped: the model has no place
// for them.
#include "phonemes.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/espeak_session/espeak_session.h"

namespace lhx {
namespace {

struct Entry {
  const char *ipa;
  const char *phones;  // "" = dropped on purpose
};

// Symbols with the same sound in every voice.
const Entry kShared[] = {
    // Plosives and affricates.
    {"p", "P"}, {"b", "B"}, {"t", "T"}, {"d", "D"}, {"k", "K"}, {"ɡ", "G"}, {"g", "G"},
    {"c", "K"}, {"q", "K"}, {"ʔ", ""},
    {"tʃ", "CH"}, {"dʒ", "JH"}, {"ts", "T S"}, {"dz", "D Z"}, {"pf", "P F"},
    {"tɕ", "CH"}, {"dʑ", "JH"},
    // Fricatives.
    {"f", "F"}, {"v", "V"}, {"θ", "TH"}, {"ð", "DH"}, {"s", "S"}, {"z", "Z"}, {"ʃ", "SH"},
    {"ʒ", "ZH"}, {"ɕ", "SH"}, {"ʑ", "ZH"}, {"h", "HH"}, {"ɦ", "HH"}, {"x", "HH"},
    {"χ", "HH"}, {"ç", "HH"}, {"ʝ", "Y"}, {"ɣ", "G"}, {"β", "V"}, {"ɸ", "F"},
    // Nasals.
    {"m", "M"}, {"n", "N"}, {"ŋ", "NG"}, {"ɲ", "N Y"}, {"ɱ", "M"},
    {"n̩", "AH N"}, {"m̩", "AH M"}, {"l̩", "AH L"},
    // Liquids and glides. ɾ is the US tap of "butter".
    {"l", "L"}, {"ɫ", "L"}, {"ɬ", "L"}, {"ʎ", "L Y"}, {"əl", "AH L"},
    {"r", "R"}, {"ɹ", "R"}, {"ɾ", "D"}, {"ʁ", "R"}, {"ʀ", "R"}, {"ɻ", "R"},
    {"w", "W"}, {"ʍ", "W"}, {"j", "Y"}, {"ʲ", "Y"}, {"ɥ", "W"},
    // Vowels. Front rounded vowels have no US match: ü and u take UW, ö and
    // eu take ER (no r is said, but its lips and tongue are the nearest).
    {"i", "IY"}, {"ɪ", "IH"}, {"ᵻ", "IH"}, {"ɨ", "IH"}, {"e", "EY"}, {"ɛ", "EH"},
    {"æ", "AE"}, {"a", "AA"}, {"ɑ", "AA"}, {"ɒ", "AA"}, {"ɐ", "AH"}, {"ʌ", "AH"},
    {"ə", "AH"}, {"ə-", "AH"}, {"ɜ", "ER"}, {"ɚ", "ER"}, {"ɝ", "ER"},
    {"ɔ", "AO"}, {"o", "OW"}, {"ʊ", "UH"}, {"u", "UW"}, {"ɯ", "UW"}, {"ɤ", "AH"},
    {"y", "UW"}, {"ʏ", "UH"}, {"ø", "ER"}, {"œ", "ER"},
    // Weak forms of function words ("la", "du") carry a trailing "-".
    {"a-", "AA"}, {"e-", "EY"}, {"ɛ-", "EH"}, {"i-", "IY"}, {"o-", "OW"}, {"ɔ-", "AO"},
    {"u-", "UW"}, {"y-", "UW"}, {"ø-", "ER"}, {"œ-", "ER"},
    // Nasal vowels: the vowel and a nasal, as English speakers say them.
    {"ɑ̃", "AA N"}, {"ɔ̃", "AO N"}, {"ɛ̃", "AE N"}, {"œ̃", "AH N"}, {"ã", "AA N"}, {"õ", "OW N"},
    // Diphthongs and r-coloured vowels.
    {"aɪ", "AY"}, {"aʊ", "AW"}, {"ɔɪ", "OY"}, {"ɔʏ", "OY"}, {"ɔø", "OY"}, {"eɪ", "EY"},
    {"oʊ", "OW"}, {"əʊ", "OW"}, {"aɪə", "AY AH"}, {"aɪɚ", "AY ER"}, {"iə", "IY AH"},
    {"ɪə", "IH R"}, {"eə", "EH R"}, {"ʊə", "UH R"}, {"ɪɹ", "IH R"}, {"ɛɹ", "EH R"},
    {"ʊɹ", "UH R"}, {"oɹ", "AO R"}, {"ɔɹ", "AO R"}, {"ɑɹ", "AA R"},
};

// Symbols that a language's voice uses for another sound.
struct LangEntries {
  const char *lang;
  std::vector<Entry> entries;
};
const LangEntries kLang[] = {
    // German: r is written as a tap but said as an r; final -er is a
    // central vowel without r colour. eSpeak NG has no IPA for its u with
    // vocalic r ("Kurt", "Turm") and writes "??" for it.
    {"de", {{"ɾ", "R"}, {"ɜ", "AH"}, {"??", "UH R"}}},
    // Mandarin (pinyin): b d g z j zh are unaspirated, which English ears
    // take for voiced; p t k c q ch carry an aspiration mark "h". The
    // retroflex series is written with a dot. Finals come as one phoneme.
    {"cmn",
     {{"p", "B"}, {"t", "D"}, {"k", "G"}, {"ph", "P"}, {"th", "T"}, {"kh", "K"},
      {"ts", "D Z"}, {"tsh", "T S"}, {"tɕ", "JH"}, {"tɕh", "CH"}, {"ts.", "JH"},
      {"ts.h", "CH"}, {"s.", "SH"}, {"ʐ", "R"}, {"i.", "ER"}, {"i̪", "IH"},
      {"ai", "AY"}, {"ei", "EY"}, {"ɑu", "AW"}, {"ou", "OW"}, {"o-", "AH"},
      {"onɡ", "UH NG"}, {"ər", "ER"}, {"io", "Y OW"}, {"iou", "Y OW"}, {"iɑ", "Y AA"},
      {"iɛ", "Y EH"}, {"ua", "W AA"}, {"uai", "W AY"}, {"uei", "W EY"}, {"uo", "W AO"},
      {"uə", "W AH"}, {"yɛ", "UW EH"}, {"yæ", "UW EH"}, {"yə", "UW AH"}, {"yi", "UW IH"},
      {"yu", "Y UH"}}},
};

using Table = std::map<std::string, std::string>;

const Table &tableFor(const std::string &lang) {
  static const std::map<std::string, Table> tables = [] {
    std::map<std::string, Table> t;
    Table shared;
    for (const Entry &e : kShared) shared[e.ipa] = e.phones;
    t[""] = shared;
    for (const LangEntries &l : kLang) {
      Table own = shared;
      for (const Entry &e : l.entries) own[e.ipa] = e.phones;
      t[l.lang] = own;
    }
    return t;
  }();
  auto it = tables.find(lang);
  return it == tables.end() ? tables.at("") : it->second;
}

// "cmn-latn-pinyin" -> "cmn", "gmw/de" -> "de", "fr-fr" -> "fr".
std::string languageOf(const std::string &voice) {
  std::string v = voice.substr(voice.find('/') == std::string::npos ? 0 : voice.find('/') + 1);
  v = v.substr(0, v.find('-'));
  for (char &c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v;
}

bool startsWith(const std::string &s, size_t at, const char *p) { return s.compare(at, strlen(p), p) == 0; }

// Drops stress, length and tone marks from one phoneme.
std::string bare(const std::string &t, const std::string &lang) {
  static const char *const kMarks[] = {"ˈ", "ˌ", "ː", "ˑ", "˥", "˦", "˧", "˨", "˩", "'", ",", "%", "=", "‿"};
  std::string out;
  for (size_t i = 0; i < t.size();) {
    bool mark = t[i] >= '0' && t[i] <= '9';
    size_t n = 1;
    for (const char *m : kMarks)
      if (!mark && startsWith(t, i, m)) {
        mark = true;
        n = strlen(m);
      }
    if (!mark) out.append(t, i, n);
    i += n;
  }
  // Mandarin's rising tone comes as a trailing ɜ on the final.
  static const std::string kRising = "ɜ";
  if (lang == "cmn" && out.size() > kRising.size() && out.compare(out.size() - kRising.size(), kRising.size(), kRising) == 0)
    out.erase(out.size() - kRising.size());
  return out;
}

}  // namespace

PhoneMapping mapEspeakIpa(const std::string &ipa, const std::string &voice) {
  const std::string own = languageOf(voice);
  std::string lang = own;
  PhoneMapping r;
  size_t i = 0;
  while (i <= ipa.size()) {
    size_t e = ipa.find_first_of("_ \n\t", i);
    if (e == std::string::npos) e = ipa.size();
    std::string tok = ipa.substr(i, e - i);
    i = e + 1;
    // A word of another language is said in that language's voice:
    // "(en)" ... "(cmn)".
    size_t open;
    while ((open = tok.find('(')) != std::string::npos) {
      size_t close = tok.find(')', open);
      if (close == std::string::npos) close = tok.size() - 1;
      std::string sw = tok.substr(open + 1, close - open - 1);
      lang = sw.empty() ? own : languageOf(sw);
      tok.erase(open, close - open + 1);
    }
    std::string b = bare(tok, lang);
    if (b.empty()) continue;
    const Table &t = tableFor(lang);
    auto it = t.find(b);
    if (it == t.end()) {
      r.unmapped.push_back(b);
      continue;
    }
    if (it->second[0] == '\0') continue;
    if (!r.phones.empty()) r.phones += ' ';
    r.phones += it->second;
  }
  return r;
}

bool espeakIpa(const std::string &text, const std::string &voice, std::string *ipa) {
  std::lock_guard<std::mutex> l(espeak_session::mutex());
  if (espeak_session::ensureStarted() < 0) return false;
  if (!espeak_session::setVoice(voice)) return false;
  ipa->clear();
  const void *p = text.c_str();
  while (p) {
    // IPA (bit 1), phonemes separated by '_' (bits 8-23).
    const char *ph = espeak_TextToPhonemes(&p, espeakCHARS_UTF8, 0x02 | ('_' << 8));
    if (!ph) break;
    if (!ipa->empty()) *ipa += ' ';
    *ipa += ph;
  }
  return true;
}

std::string espeakPhones(const std::string &text, const std::string &voice) {
  std::string ipa;
  std::string used = voice;
  if (!espeakIpa(text, used, &ipa)) {
    used = "en-us";
    if (!espeakIpa(text, used, &ipa)) return "";
  }
  return mapEspeakIpa(ipa, used).phones;
}

}  // namespace lhx
