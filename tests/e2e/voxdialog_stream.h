// voxdialog on a paced stream of utterances: the sentences and voices of the
// recogniser engine's evaluation (platform/recogniser_engine/eval), commands
// said after the wake-up phrase and other speech said alone, fed one after
// another through the file-backed sound card into a real voxdialog on a copy
// of the sample application, its messages read over MQTT and each paired
// with the utterance that was being fed when it was produced.
//
//   std::vector<Utterance> all;
//   makeUtterances(voices, sentences, "held", "hello assistant", 1.5, &all, &err);
//   Timeline t;
//   runStream(config, all, tableOrder(all.size()), &t, &err);
//   Figures f = figures(all, pairMessages(all, tableOrder(all.size()), t, config.lag));
#ifndef TESTS_E2E_VOXDIALOG_STREAM_H
#define TESTS_E2E_VOXDIALOG_STREAM_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/recogniser_engine/eval/evaluation.h"
#include "tests/e2e/voxdialog_run.h"

namespace vox {
namespace e2e {
namespace stream {

struct Utterance {
  std::string voice;  // "<voice>/<pitch>/<speed>"
  // in, oog: said after the wake-up phrase; near, other: said alone;
  // silence: nothing said.
  std::string kind;
  std::string said;  // the sentence's words
  // For "in": the intent message expected ("-": none), its slots.
  std::string intent;
  std::vector<std::pair<std::string, std::string>> slots;
  std::vector<int16_t> samples;  // 16 kHz, the gap after the speech included
  size_t gap = 0;                // samples of silence at the end, the gap
  lh_eval::Voice speaker;
  std::string text;  // the sentence as the table writes it

  bool afterWakeUp() const { return kind == "in" || kind == "oog"; }
  // An in-grammar command whose intent goes out as a message.
  bool command() const { return kind == "in" && !intent.empty() && intent != "-"; }
};

// "room=living room, state=on" as pairs; false when a part has no "=".
bool parseSlots(const std::string &text, std::vector<std::pair<std::string, std::string>> *out);

// Every sentence of `split` said by every voice of `split`, in the
// evaluation's order (voice by voice, the table's rows in turn): commands
// ("in", "oog") after "<wakePhrase>.", near misses and other speech alone,
// each followed by `gapS` seconds of silence.
bool makeUtterances(const std::vector<lh_eval::Voice> &voices, const std::vector<lh_eval::Sentence> &sentences,
                    const std::string &split, const std::string &wakePhrase, double gapS,
                    std::vector<Utterance> *out, std::string *err);

// Orders of feeding, as indexes into the utterances.
std::vector<size_t> tableOrder(size_t count);
// A shuffle that gives the same order for the same seed on every machine.
std::vector<size_t> shuffledOrder(size_t count, uint32_t seed);

// What came over MQTT while the stream was fed; times in seconds since the
// first utterance was queued.
struct Timeline {
  std::vector<double> starts;  // when each utterance, in the order fed, began to go into the capture
  double end = 0;              // when the last one had gone in
  std::vector<double> times;
  std::vector<Message> messages;
  std::string log;  // voxdialog's standard output and error
};

// The position (in the order fed) of the utterance that was being fed `lag`
// seconds before `time`; -1 before the first.
int playingAt(const std::vector<double> &starts, double time, double lag);

struct Outcome {
  bool woke = false;        // a "listening" true event
  bool dialogOpen = false;  // the dialog was listening when the utterance began
  std::vector<Message> intents;
  bool right = false;       // the first intent is the expected one
};

// Outcomes by utterance index (not by position in the order).
std::vector<Outcome> pairMessages(const std::vector<Utterance> &utterances, const std::vector<size_t> &order,
                                  const Timeline &timeline, double lag);

// Whether an intent message has the utterance's intent and exactly its
// slots, numbers compared as numbers.
bool rightIntent(const Utterance &utterance, const rapidjson::Document &intent);

struct Config {
  std::string voxdialog, application;
  std::vector<std::string> contacts;  // loaded into the slot "contact", ids 1, 2, ...
  bool output = true;                 // the application's usingOutput
  // A message is paired with the utterance being fed this long before it
  // arrived: the application's trailing silence, which ends a command.
  double lag = 0.5;
  double drainS = 6;  // silence fed after the last utterance
  // Asked between rounds of feeding; true ends the run early (false is
  // returned), its voxdialog and broker stopped as on any other return.
  std::function<bool()> stopRequested;
};

// Feeds the utterances in `order` at real time into a voxdialog of its own
// (private broker and sound card) and records its messages.
bool runStream(const Config &config, const std::vector<Utterance> &utterances, const std::vector<size_t> &order,
               Timeline *timeline, std::string *err);

// The ceiling: what the plain PocketSphinx decoder of the engine's
// evaluation hears of the same utterances, each on its own.
struct Plain {
  bool measured = false;
  // Said after the wake-up phrase: the phrase spotted in the utterance's
  // speech (the gap left out), at PocketSphinx's default settings and at
  // the gate's threshold and loop weight.
  bool spotted = false, spottedAtGate = false;
  // A command with an intent message, said alone as the evaluation says
  // it: the words the grammar search hears, and whether they are the words
  // said, the application's filler words left out of both (the intent and
  // its slots do not see them either).
  std::string heard;
  bool heardRight = false;
  // What our "commands right" is held against: the phrase spotted at the
  // gate's settings, and the command heard with its words.
  bool commandRight() const { return spottedAtGate && heardRight; }
};

// The plain decoder on `app` over the utterances (by index): those said
// after the wake-up phrase spotted, the commands with an intent message
// said alone and heard. Asks `stopRequested` between utterances. False with
// *err set when the decoder or the synthesis fails, or it was stopped.
bool plainCeiling(const lh_eval::Application &app, const std::vector<Utterance> &utterances,
                  std::vector<Plain> *out, std::string *err, const std::function<bool()> &stopRequested = {});

struct Counts {
  int commands = 0, commandsRight = 0;  // in-grammar commands with an intent message
  int silent = 0, silentNone = 0;       // in-grammar ones that send none, and sent none
  int oog = 0, oogAccepted = 0;         // any intent paired with an out-of-grammar command
  int wakeUps = 0, woke = 0, missedWhileOpen = 0;
  int metClosed = 0, wokeClosed = 0;    // those that began with the dialog closed, and woke
  int near = 0, nearWoke = 0, other = 0, otherWoke = 0;
  double otherSeconds = 0;
  // The ceiling, when measured: commands right by the plain decoder (and
  // its two parts: the command said alone heard with its words, the phrase
  // in front of it spotted at the gate's settings), and the wake-up phrase
  // spotted at the default settings and at the gate's.
  bool ceiling = false;
  int plainCommandsRight = 0, plainCommandsHeard = 0, plainCommandsSpotted = 0, plainWoke = 0, plainWokeAtGate = 0;
  int plainWakeUps() const { return std::max(plainWoke, plainWokeAtGate); }  // the better of the two
  // Where ours falls below it: "commands", "wake-ups", both, or "".
  std::string belowCeiling() const;
};

struct Figures {
  Counts all;
  std::map<std::string, Counts> voices;
};

// With `plain` (by utterance index) the ceiling's counts too.
Figures figures(const std::vector<Utterance> &utterances, const std::vector<Outcome> &outcomes,
                const std::vector<Plain> *plain = nullptr);

// One order's figures as key=value lines under `prefix`, with a line per
// voice, and a line per utterance when `each`; with `plain` the ceiling,
// ours as a share of it, and the voices where ours falls below it.
std::string report(const std::string &prefix, const std::vector<Utterance> &utterances,
                   const std::vector<Outcome> &outcomes, bool each, const std::vector<Plain> *plain = nullptr);
// The stream as it went: each utterance's start and each message, with
// their times, in time order.
std::string timelineText(const std::vector<Utterance> &utterances, const std::vector<size_t> &order,
                         const Timeline &timeline, double lag);
// The figures in one phrase, for the summary line.
std::string summary(const Counts &c);

// Utterances said after the wake-up phrase whose wake-up outcome differs
// between two runs of the same utterances.
struct Changes {
  int changed = 0, firstOnly = 0, secondOnly = 0, of = 0;
};
Changes wakeUpChanges(const std::vector<Utterance> &utterances, const std::vector<Outcome> &first,
                      const std::vector<Outcome> &second);

}  // namespace stream
}  // namespace e2e
}  // namespace vox

#endif
