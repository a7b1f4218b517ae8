// lh_eval: the engine's evaluation on one split of the sentence and voice
// tables (see the engine README, "Evaluation").
//
//   lh_eval [--split tune|test|held] [--app sample|washer|both] [--each] [--no-ceiling]
//           [--only <text>] [--nbest <alternatives>] [--data <folder of the tables>] [--resources <the sample application>]
//
// Prints the figures of each application as key=value lines, the
// confidence histograms, the ceiling (a plain PocketSphinx decoder on the
// same audio; --no-ceiling leaves it out) with a table of voices, and last
// a "summary:" line.
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "platform/recogniser_engine/eval/evaluation.h"

using namespace lh_eval;

int main(int argc, char **argv) {
  std::string split = "held", which = "both", data = LH_EVAL_DATA, resources = LH_EVAL_RESOURCES;
  bool each = false;
  Ceiling ceiling = Ceiling::all;
  std::string only;  // only the sentences that contain this text
  int nbest = 0;     // alternatives asked for, 0: the application's
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a == "--each") each = true;
    else if (a == "--no-ceiling") ceiling = Ceiling::none;
    else if (i + 1 < argc && a == "--split") split = argv[++i];
    else if (i + 1 < argc && a == "--app") which = argv[++i];
    else if (i + 1 < argc && a == "--data") data = argv[++i];
    else if (i + 1 < argc && a == "--resources") resources = argv[++i];
    else if (i + 1 < argc && a == "--only") only = argv[++i];
    else if (i + 1 < argc && a == "--nbest") nbest = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: lh_eval [--split tune|test|held] [--app sample|washer|both] [--each] [--no-ceiling] "
                   "[--only TEXT] [--nbest N] [--data DIR] [--resources DIR]\n";
      return 2;
    }
  }
  std::string err;
  std::vector<Voice> voices;
  if (!readVoices(data + "/voices.tsv", &voices, &err)) {
    std::cerr << "lh_eval: " << err << "\n";
    return 1;
  }
  std::string summary = "summary: split " + split;
  for (const std::string name : {"sample", "washer"}) {
    if (which != "both" && which != name) continue;
    Application app;
    std::vector<Sentence> sentences;
    if (!loadApplication(name, resources, data, &app, &sentences, &err)) {
      std::cerr << "lh_eval: " << err << "\n";
      return 1;
    }
    if (nbest > 0) app.maxNBest = nbest;
    if (!only.empty()) {
      std::vector<Sentence> some;
      for (const Sentence &x : sentences)
        if (x.text.find(only) != std::string::npos) some.push_back(x);
      sentences = some;
    }
    Figures f;
    if (!evaluate(app, voices, sentences, split, &f, &err, ceiling)) {
      std::cerr << "lh_eval: " << name << ": " << err << "\n";
      return 1;
    }
    std::cout << report(app, f, each);
    SlotWordFigures sw;
    if (!evaluateSlotWords(app, voices, sentences, split, &sw, &err)) {
      std::cerr << "lh_eval: " << name << ": " << err << "\n";
      return 1;
    }
    std::cout << reportSlotWords(app, sw, each);
    std::ostringstream s;
    s << "; " << name << ": oog accepted " << f.oogAccepted << "/" << f.oogTotal << ", exact accepted "
      << f.inExactAccepted << "/" << f.inExact;
    if (f.ceiling)
      s << " (plain PocketSphinx exact " << f.bareExact << "/" << f.inTotal << ", ours "
        << ofCeiling(f.inExactAccepted, f.bareExact) << " % of it)";
    s << ", wrong word accepted " << f.inWrongAccepted << "/" << f.inTotal;
    if (!app.gate.empty()) {
      s << ", wake-ups " << f.wakeDetected << "/" << f.wakeTotal;
      if (f.ceiling)
        s << " (plain PocketSphinx " << f.bareWake << " at its default threshold, " << f.bareGateWake
          << " at the gate's; ours " << ofCeiling(f.wakeDetected, wakeCeiling(f)) << " % of the better)";
      s << ", after them exact accepted " << f.wakeExactAccepted << "/" << f.wakeExact << " and wrong word accepted "
        << f.wakeWrongAccepted << "/" << f.wakeDetected;
      s << ", near misses woke " << f.nearWoke << "/" << f.nearTotal;
      if (f.ceilingFalseWakes) s << " (plain " << f.bareNear << ", " << f.bareGateNear << ")";
      s << ", " << f.otherWakes << " on " << int(f.otherSeconds) << " s of other speech";
      if (f.ceilingFalseWakes) s << " (plain " << f.bareOther << ", " << f.bareGateOther << ")";
    }
    if (f.ceiling) {
      const std::string below = belowCeiling(app, f);
      s << ", below plain PocketSphinx on: " << (below.empty() ? "no voice" : below);
    }
    if (sw.total)
      s << ", slot words right accepted " << sw.fetched << "/" << sw.total << " (written into the grammar "
        << sw.grammar << "/" << sw.total << ")";
    summary += s.str();
  }
  std::cout << summary << "\n";
  return 0;
}
