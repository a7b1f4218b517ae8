// Dynamic-slot words against the same words written into the grammar: the
// application's sentences that name a slot word, said with each word of the
// slot, recognised with the words written into the grammar, loaded into the
// slot as the engine pronounces them, and loaded with the transcriptions of
// the pronunciation data (as the dialog manager loads them).
#include <regex>
#include <set>
#include <sstream>

#include "platform/recogniser_engine/eval/evaluation.h"

namespace lh_eval {
namespace {

// The sentence's words with the first whole occurrence of `from` replaced by
// `to`; "" when `from` does not occur.
std::string swapped(const std::string &said, const std::string &from, const std::string &to) {
  const std::string s = " " + said + " ", f = " " + from + " ";
  const size_t p = s.find(f);
  if (p == std::string::npos) return "";
  return words(s.substr(0, p) + " " + to + " " + s.substr(p + f.size()));
}

}  // namespace

// Accepted with the words said, the words of the other slots (the filler
// words of the ignore slot) left out of what was heard.
bool slotWordRight(const Application &app, const Outcome &o) {
  if (o.kind != "in" || !o.hasHyp || o.conf < app.threshold) return false;
  std::set<std::string> fillers;
  for (const auto &s : app.slots)
    if (s.first != app.nameSlot)
      for (const std::string &w : s.second) fillers.insert(words(w));
  return withoutFillers(o.heard, fillers) == o.said;
}

namespace {

int rightAccepted(const Application &app, const Figures &f) {
  int n = 0;
  for (const Outcome &o : f.outcomes) n += slotWordRight(app, o);
  return n;
}

}  // namespace

bool evaluateSlotWords(const Application &app, const std::vector<Voice> &voices,
                       const std::vector<Sentence> &sentences, const std::string &split, SlotWordFigures *out,
                       std::string *err) {
  *out = SlotWordFigures();
  auto slot = app.slots.find(app.nameSlot);
  if (app.nameSlot.empty() || slot == app.slots.end()) return true;
  std::vector<Sentence> said;
  std::set<std::string> seen;
  for (const Sentence &s : sentences) {
    if (s.split != split || s.kind != "in") continue;
    for (const std::string &from : slot->second)
      for (const std::string &to : slot->second) {
        const std::string t = swapped(words(s.text), words(from), words(to));
        if (!t.empty() && seen.insert(t).second) said.push_back(Sentence{split, "in", t, "", ""});
      }
  }
  if (said.empty()) return true;
  // The grammar with the slot's words written in, quoted so that a word of
  // several words stays one terminal.
  std::string alts;
  for (const std::string &w : slot->second) alts += (alts.empty() ? "\"" : " | \"") + words(w) + "\"";
  Application written = app, loaded = app, fetched = app;
  const std::regex host("<SLM#" + app.nameSlot + ">\\s*=\\s*!slot\\s*;");
  written.grammar = std::regex_replace(app.grammar, host, "<SLM#" + app.nameSlot + "> = " + alts + ";");
  if (written.grammar == app.grammar) {
    *err = "the grammar has no host slot " + app.nameSlot;
    return false;
  }
  written.slots.erase(app.nameSlot);
  loaded.fetchTranscriptions = false;
  fetched.fetchTranscriptions = true;
  Figures fw, fl, ff;
  for (Application *a : {&written, &loaded, &fetched}) a->gate.clear();
  if (!evaluate(written, voices, said, split, &fw, err) || !evaluate(loaded, voices, said, split, &fl, err) ||
      !evaluate(fetched, voices, said, split, &ff, err))
    return false;
  out->total = fw.inTotal;
  out->grammar = rightAccepted(app, fw);
  out->slot = rightAccepted(app, fl);
  out->fetched = rightAccepted(app, ff);
  out->grammarOutcomes = fw.outcomes;
  out->slotOutcomes = fl.outcomes;
  out->fetchedOutcomes = ff.outcomes;
  return true;
}

std::string reportSlotWords(const Application &app, const SlotWordFigures &f, bool each) {
  if (!f.total) return "";
  std::ostringstream s;
  const std::string p = app.name + ".slot_words.";
  s << p << "utterances=" << f.total << "\n";
  s << p << "written_right_accepted=" << f.grammar << "\n";
  s << p << "loaded_right_accepted=" << f.slot << "\n";
  s << p << "loaded_with_transcriptions_right_accepted=" << f.fetched << "\n";
  if (each) {
    const std::pair<const char *, const std::vector<Outcome> *> ways[] = {
        {"written", &f.grammarOutcomes}, {"loaded", &f.slotOutcomes}, {"transcribed", &f.fetchedOutcomes}};
    for (const auto &w : ways)
      for (const Outcome &o : *w.second)
        s << p << "utterance " << w.first << " [" << o.voice << "] said \"" << o.said << "\" heard \"" << o.heard
          << "\" conf " << o.conf << (slotWordRight(app, o) ? " right" : "") << "\n";
  }
  return s.str();
}

}  // namespace lh_eval
