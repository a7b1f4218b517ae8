// voxdialog_stream: voxdialog on a paced stream of the engine evaluation's
// utterances (see tests/e2e/voxdialog_stream.h and the engine README,
// "Evaluation").
//
//   voxdialog_stream [--split tune|test|held] [--seed N] [--gap SECONDS] [--each] [--one-order]
//                    [--voice NAME]... [--only TEXT] [--no-output] [--lag SECONDS] [--no-ceiling]
//                    [--voxdialog PROGRAM] [--app FOLDER] [--data FOLDER] [--timeline FILE]
//
// Says every sentence of the split with every voice of the split (commands
// after "hello assistant.", near misses and other speech alone), feeds them
// at real time, each followed by --gap seconds of silence, through the
// file-backed sound card into voxdialog on a copy of the sample application
// (the contacts of the tables loaded), and pairs each message with the
// utterance being fed --lag seconds before it arrived. The same audio goes
// once in the table's order and once shuffled with --seed, both at the same
// time into two voxdialogs of their own. Prints each order's figures as
// key=value lines, how many wake-up outcomes changed between the orders, and
// last a "summary:" line. Beside ours, the ceiling: the engine evaluation's
// plain PocketSphinx decoder on the same utterances of the same application,
// measured on a thread of its own while the stream is fed (--no-ceiling
// leaves it out). --timeline writes every start and message of each
// order, with its time, into FILE, and each voxdialog's log into
// FILE.<order>.log. SIGINT, SIGTERM or SIGHUP stop the runs, their voxdialogs
// and brokers with them, and end the tool with 128 + the signal.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <time.h>

#include "tests/e2e/voxdialog_stream.h"

using namespace vox::e2e::stream;

namespace {

// The signal that asked the tool to stop. The runs see it between rounds of
// feeding and return, which stops their voxdialogs and brokers.
volatile std::sig_atomic_t gStopSignal = 0;

void onStopSignal(int sig) { gStopSignal = sig; }

void catchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int stoppedBySignal() {
  std::cerr << "voxdialog_stream: stopped by signal " << gStopSignal << "\n";
  return 128 + gStopSignal;
}

int usage() {
  std::cerr << "usage: voxdialog_stream [--split tune|test|held] [--seed N] [--gap SECONDS] [--each] [--one-order] "
               "[--voice NAME]... [--only TEXT] [--no-output] [--lag SECONDS] [--no-ceiling] [--voxdialog PROGRAM] "
               "[--app FOLDER] [--data FOLDER] [--timeline FILE]\n";
  return 2;
}

struct Order {
  std::string name;
  std::vector<size_t> order;
  Timeline timeline;
  std::string err;
  bool ok = false;
};

}  // namespace

int main(int argc, char **argv) {
  std::string split = "held", data = LH_EVAL_DATA, only, timelineFile;
  Config config;
  config.voxdialog = VOX_VOXDIALOG;
  config.application = VOX_SAMPLE_RESOURCES;
  uint32_t seed = 1;
  double gap = 1.5;
  bool each = false, oneOrder = false, ceiling = true;
  std::vector<std::string> voiceNames;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool value = i + 1 < argc;
    if (a == "--each") each = true;
    else if (a == "--one-order") oneOrder = true;
    else if (a == "--no-output") config.output = false;
    else if (a == "--no-ceiling") ceiling = false;
    else if (value && a == "--split") split = argv[++i];
    else if (value && a == "--seed") seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (value && a == "--gap") gap = std::atof(argv[++i]);
    else if (value && a == "--lag") config.lag = std::atof(argv[++i]);
    else if (value && a == "--voice") voiceNames.push_back(argv[++i]);
    else if (value && a == "--only") only = argv[++i];
    else if (value && a == "--voxdialog") config.voxdialog = argv[++i];
    else if (value && a == "--app") config.application = argv[++i];
    else if (value && a == "--data") data = argv[++i];
    else if (value && a == "--timeline") timelineFile = argv[++i];
    else return usage();
  }

  catchStopSignals();
  config.stopRequested = [] { return gStopSignal != 0; };
  std::string err;
  std::vector<lh_eval::Voice> voices, chosen;
  std::vector<lh_eval::Sentence> sentences, some;
  if (!lh_eval::readVoices(data + "/voices.tsv", &voices, &err) ||
      !lh_eval::readSentences(data + "/sample.tsv", &sentences, &err)) {
    std::cerr << "voxdialog_stream: " << err << "\n";
    return 1;
  }
  for (const lh_eval::Voice &v : voices)
    if (voiceNames.empty() || std::find(voiceNames.begin(), voiceNames.end(), v.name) != voiceNames.end())
      chosen.push_back(v);
  for (const lh_eval::Sentence &s : sentences)
    if (only.empty() || s.text.find(only) != std::string::npos) some.push_back(s);
  std::ifstream contacts(data + "/contacts.txt");
  for (std::string line; std::getline(contacts, line);)
    if (!line.empty() && line[0] != '#') config.contacts.push_back(line);

  const auto t0 = std::chrono::steady_clock::now();
  std::vector<Utterance> utterances;
  if (!makeUtterances(chosen, some, split, "hello assistant", gap, &utterances, &err)) {
    std::cerr << "voxdialog_stream: " << err << "\n";
    return 1;
  }
  if (gStopSignal) return stoppedBySignal();
  double audio = 0;
  for (const Utterance &u : utterances) audio += u.samples.size() / 16000.0;
  std::cerr << "voxdialog_stream: " << utterances.size() << " utterances, " << int(audio) << " s each order\n";

  std::vector<Order> orders(oneOrder ? 1 : 2);
  orders[0].name = "table";
  orders[0].order = tableOrder(utterances.size());
  if (!oneOrder) {
    orders[1].name = "shuffled";
    orders[1].order = shuffledOrder(utterances.size(), seed);
  }
  // The ceiling on a thread of its own, beside the real-time runs.
  std::vector<Plain> plain;
  std::string ceilingErr;
  bool ceilingOk = true;
  double ceilingCpu = 0;
  std::vector<std::thread> runs;
  if (ceiling)
    runs.emplace_back([&] {
      lh_eval::Application app;
      std::vector<lh_eval::Sentence> rows;
      ceilingOk = lh_eval::loadApplication("sample", config.application, data, &app, &rows, &ceilingErr) &&
                  plainCeiling(app, utterances, &plain, &ceilingErr, config.stopRequested);
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      ceilingCpu = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    });
  // Both orders at once, each into its own voxdialog: half the time, and
  // the machine's load the same for both.
  for (Order &o : orders)
    runs.emplace_back([&config, &utterances, &o] { o.ok = runStream(config, utterances, o.order, &o.timeline, &o.err); });
  for (std::thread &t : runs) t.join();
  if (gStopSignal) return stoppedBySignal();
  for (const Order &o : orders)
    if (!o.ok) {
      std::cerr << "voxdialog_stream: the " << o.name << " order: " << o.err << "\n";
      return 1;
    }
  if (!ceilingOk) {
    std::cerr << "voxdialog_stream: the ceiling: " << ceilingErr << "\n";
    return 1;
  }
  const std::vector<Plain> *measured = ceiling ? &plain : nullptr;

  if (!timelineFile.empty()) {
    std::ofstream out(timelineFile);
    for (const Order &o : orders) {
      out << o.name << " order:\n" << timelineText(utterances, o.order, o.timeline, config.lag);
      std::ofstream(timelineFile + "." + o.name + ".log") << o.timeline.log;
    }
  }
  std::vector<std::vector<Outcome>> outcomes;
  std::ostringstream line;
  line << "summary: split " << split << ", " << utterances.size() << " utterances, " << int(audio) << " s";
  for (const Order &o : orders) {
    outcomes.push_back(pairMessages(utterances, o.order, o.timeline, config.lag));
    std::cout << report(o.name, utterances, outcomes.back(), each, measured);
    line << "; " << (o.name == "table" ? std::string("table order") : "shuffled (seed " + std::to_string(seed) + ")")
         << ": " << summary(figures(utterances, outcomes.back(), measured).all);
  }
  if (outcomes.size() == 2) {
    const Changes c = wakeUpChanges(utterances, outcomes[0], outcomes[1]);
    std::cout << "wake_up_outcome_changed=" << c.changed << "/" << c.of << " (" << c.firstOnly
              << " woke only in the table order, " << c.secondOnly << " only shuffled)\n";
    line << "; wake-up outcome changed between the orders on " << c.changed << " of " << c.of;
  }
  if (ceiling) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", ceilingCpu);
    std::cout << "ceiling_cpu=" << buf << " s\n";
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::cout << "run_seconds=" << int(wall) << "\n";
  std::cout << line.str() << "\n";
  return 0;
}
