/*
 * Measures how the dialog program copes with many utterances fed as one continuous capture.
 * makeUtterances() synthesises the samples, runStream() feeds them in a given order and records a
 * Timeline, and pairMessages() gives each usable message to the utterance playing at its time.
 * figures() turns the outcomes into counts, overall and by voice, which report() prints, beside
 * the results of plainCeiling() if those were measured. Utterances, outcomes and plain results
 * share one index, the table's; Timeline::starts goes by position in the stream, and order[p]
 * leads from a position to the table.
 */
#include "tests/e2e/voxdialog_stream.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tests/e2e/message_line.h"

namespace vox {
namespace e2e {
namespace stream {

namespace {

constexpr double kBytesPerSecond = 32000;  // 16 kHz, 16-bit mono

// Strips spaces only; tabs and line ends stay.
std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string text(const rapidjson::Value *v) {
  if (v == nullptr) return "";
  if (v->IsString()) return v->GetString();
  if (v->IsBool()) return v->GetBool() ? "true" : "false";
  return "";
}

std::string type(const rapidjson::Document &m) { return text(rapidjson::Pointer("/header/type").Get(m)); }

// The event's name and value ("listening", "true"); empty for other messages.
std::pair<std::string, std::string> event(const rapidjson::Document &m) {
  if (type(m) != "event") return {};
  return {text(rapidjson::Pointer("/content/name").Get(m)), text(rapidjson::Pointer("/content/value").Get(m))};
}

bool number(const std::string &s, double *out) {
  if (s.empty()) return false;
  char *end = nullptr;
  errno = 0;
  *out = std::strtod(s.c_str(), &end);
  // The whole string has to be a number in range: "7.0" passes, while "7 pm" stops at the space
  // and fails.
  return errno == 0 && end != nullptr && *end == '\0';
}

bool sameValue(const std::string &a, const std::string &b) {
  double x = 0, y = 0;
  // Two numbers are compared by value, so "7" equals "7.0"; if either side is not a number, the
  // texts have to be identical.
  if (number(a, &x) && number(b, &y)) return std::fabs(x - y) < 1e-6;
  return a == b;
}

// A slot's value as text: one value, or several joined by "|".
std::string slotValue(const rapidjson::Value &slot) {
  auto it = slot.FindMember("value");
  if (it == slot.MemberEnd()) return "";
  if (it->value.IsString()) return it->value.GetString();
  // An array ["a","b"] becomes "a|b". Elements that are not strings add empty text, and a value
  // that is neither string nor array gives "".
  std::string out;
  if (it->value.IsArray())
    for (const auto &v : it->value.GetArray()) out += (out.empty() ? "" : "|") + std::string(v.IsString() ? v.GetString() : "");
  return out;
}

std::string pct(int a, int b) {
  char buf[32];
  // The zero case avoids a division by zero: 3 of 8 gives "37.5", while 0 of 0 gives "0.0".
  std::snprintf(buf, sizeof buf, "%.1f", b ? 100.0 * a / b : 0.0);
  return buf;
}

std::string of(int a, int b) { return std::to_string(a) + "/" + std::to_string(b); }

// A compact description of a message, one line.
std::string describe(const Message &m) {
  // describeMessage() takes JSON text, so the parsed message is written out again for it.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  m->Accept(writer);
  std::string line = describeMessage(buffer.GetString());
  // Line breaks would split the entry in the reports, which give a message part of a single line.
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

}  // namespace

// "a = 7, b=x y" gives {a, 7} and {b, x y}. An empty text is valid and means no slots. Commas
// always separate, so a value cannot contain one, but a second "=" stays in the value.
bool parseSlots(const std::string &text, std::vector<std::pair<std::string, std::string>> *out) {
  out->clear();
  std::istringstream is(text);
  for (std::string part; std::getline(is, part, ',');) {
    part = trim(part);
    if (part.empty()) continue;
    const size_t eq = part.find('=');
    // The part is trimmed already, so a missing name always shows as "=" in first place. An empty
    // value, as in "a=", is accepted.
    if (eq == std::string::npos || eq == 0) return false;
    out->emplace_back(trim(part.substr(0, eq)), trim(part.substr(eq + 1)));
  }
  return true;
}

// Pairs each voice of the split with each of its sentences, voice by voice. The results are
// appended to out without clearing it, and after a failure those made so far remain there.
bool makeUtterances(const std::vector<lh_eval::Voice> &voices, const std::vector<lh_eval::Sentence> &sentences,
                    const std::string &split, const std::string &wakePhrase, double gapS,
                    std::vector<Utterance> *out, std::string *err) {
  // Seconds to samples at 16 kHz: 0.5 s gives 8000, and a negative gap counts as none.
  const size_t gap = static_cast<size_t>(std::max(0.0, gapS) * 16000);
  for (const lh_eval::Voice &v : voices) {
    if (v.split != split) continue;
    for (const lh_eval::Sentence &s : sentences) {
      if (s.split != split) continue;
      Utterance u;
      // Name, pitch and speed together form the key by which figures() groups the counts, so one
      // name at two speeds makes two voices.
      u.voice = v.name + "/" + std::to_string(v.pitch) + "/" + std::to_string(v.speed);
      u.kind = s.kind;
      u.said = lh_eval::words(s.text);
      // Sentences of other kinds expect no intent, so one given in their table row is dropped
      // here.
      u.intent = s.kind == "in" ? s.intent : "";
      if (!parseSlots(s.slots, &u.slots)) {
        *err = "the slots \"" + s.slots + "\" of \"" + s.text + "\" are not <slot>=<value>, ...";
        return false;
      }
      u.speaker = v;
      u.text = s.text;
      // Said as the engine's evaluation says it, so that both hear the same samples.
      if (!lh_eval::say(v, u.afterWakeUp() ? wakePhrase + ". " + s.text : s.text, &u.samples, err)) return false;
      // The silence is part of the utterance's samples, so it counts in the stream's byte offsets.
      // Its length is kept in gap for plainCeiling() to cut it off again.
      u.samples.insert(u.samples.end(), gap, 0);
      u.gap = gap;
      out->push_back(std::move(u));
    }
  }
  if (out->empty()) *err = "no voice and sentence of the split \"" + split + "\"";
  return !out->empty();
}

// The order that feeds the utterances as they stand in the table: position i holds utterance i.
std::vector<size_t> tableOrder(size_t count) {
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; i++) order[i] = i;
  return order;
}

std::vector<size_t> shuffledOrder(size_t count, uint32_t seed) {
  // Fisher-Yates over mt19937's numbers, whose sequence the standard fixes
  // (std::shuffle's use of them it does not).
  std::vector<size_t> order = tableOrder(count);
  std::mt19937 random(seed);
  // Each step swaps the last place of the unsettled front part with one of its i places, itself
  // included, and then leaves it settled. The same seed and count give the same order again;
  // counts 0 and 1 need no step.
  for (size_t i = count; i > 1; i--) std::swap(order[i - 1], order[random() % i]);
  return order;
}

// Finds the last start at or before time - lag; starts must ascend. With starts 0, 4, 9 and a lag
// of 0.5, a message at 4.3 looks up 3.8 and belongs to position 0, one at 4.5 looks up 4.0 and
// belongs to position 1. Before the first start the result is -1.
int playingAt(const std::vector<double> &starts, double time, double lag) {
  const auto after = std::upper_bound(starts.begin(), starts.end(), time - lag);
  return static_cast<int>(after - starts.begin()) - 1;
}

bool rightIntent(const Utterance &u, const rapidjson::Document &intent) {
  if (!u.command() || type(intent) != "intent" || text(rapidjson::Pointer("/content/intent").Get(intent)) != u.intent)
    return false;
  const rapidjson::Value *slots = rapidjson::Pointer("/content/slots").Get(intent);
  // With equal counts required, a slot beyond the wanted ones makes the intent wrong, even if all
  // wanted slots match.
  if (slots == nullptr || !slots->IsArray() || slots->Size() != u.slots.size()) return false;
  for (const auto &want : u.slots) {
    // Slots are looked up by name, so their order in the message does not matter.
    const rapidjson::Value *slot = findSlot(intent, want.first);
    if (slot == nullptr || !sameValue(slotValue(*slot), want.second)) return false;
  }
  return true;
}

// Walks the messages in order of arrival and returns outcomes indexed like utterances, not by
// stream position. An utterance that order leaves out keeps a default outcome and is never right.
std::vector<Outcome> pairMessages(const std::vector<Utterance> &utterances, const std::vector<size_t> &order,
                                  const Timeline &timeline, double lag) {
  std::vector<Outcome> out(utterances.size());
  // Whether the dialog listens, after the messages of the utterances before.
  bool listening = false;
  int position = -1;
  // Advances to position p and notes for each utterance on the way whether the dialog was
  // listening. If the last state was true at position 0 and the next message falls in position 2,
  // utterances 1 and 2 both count as met by an open dialog.
  auto reach = [&](int p) {
    for (; position < p; position++)
      if (position + 1 < static_cast<int>(order.size())) out[order[position + 1]].dialogOpen = listening;
  };
  for (size_t k = 0; k < timeline.messages.size(); k++) {
    const Message &m = timeline.messages[k];
    if (!m || m->HasParseError() || !m->IsObject()) continue;
    const int p = std::min(playingAt(timeline.starts, timeline.times[k], lag), static_cast<int>(order.size()) - 1);
    // Messages from before the first utterance belong to none, and their listening events are not
    // taken over either.
    if (p < 0) continue;
    // Must come before the message is applied: dialogOpen is the state the utterance met, not the
    // one it caused.
    reach(p);
    Outcome &o = out[order[p]];
    const auto e = event(*m);
    if (e.first == "listening") {
      listening = e.second == "true";
      // Once woken, the utterance stays so, even if the dialog stops listening again while it
      // plays.
      o.woke = o.woke || listening;
    } else if (type(*m) == "intent") {
      o.intents.push_back(m);
    }
  }
  // Utterances after the last message were not reached in the loop; they get the final state.
  reach(static_cast<int>(order.size()) - 1);
  // Only the first intent decides: a right one that follows a wrong one does not count.
  for (size_t i = 0; i < utterances.size(); i++)
    out[i].right = !out[i].intents.empty() && rightIntent(utterances[i], *out[i].intents.front());
  return out;
}

// Feeds the utterances in real time and fills timeline with starts and message times in seconds
// from one common zero. On false, err says why and the messages are not handed over.
bool runStream(const Config &config, const std::vector<Utterance> &utterances, const std::vector<size_t> &order,
               Timeline *timeline, std::string *err) {
  using Clock = VoxdialogRun::Clock;
  VoxdialogRun::Options options;
  options.echo = false;
  if (!config.output) options.settings.emplace_back("/configuration/usingOutput", false);
  VoxdialogRun run(config.voxdialog, {config.application}, options);
  if (!run.start()) {
    *err = "voxdialog sent no system_status; its log:\n" + run.log();
    return false;
  }
  if (!config.contacts.empty()) {
    std::string entries;
    for (size_t i = 0; i < config.contacts.size(); i++)
      entries += std::string(i ? "," : "") + R"({"orthography":")" + config.contacts[i] + R"(","id":")" +
                 std::to_string(i + 1) + "\"}";
    run.command("load_dynamic_slot", R"("value":{"slot_name":"contact","entries":[)" + entries + "]}", "contacts");
    // The stream begins only after the reply, so that no command is spoken before the contacts are
    // loaded.
    const Message loaded = run.waitFor(isResponse("contacts"), std::chrono::seconds(30));
    if (!loaded || memberText((*loaded)["content"], "success") != "true") {
      *err = "the contacts were not loaded; voxdialog's log:\n" + run.log();
      return false;
    }
  }

  // Byte offsets of the utterances in the capture, in the order fed.
  std::vector<size_t> offsets{0};
  // Two bytes a sample. Utterances of 16000 and 8000 samples give 0, 32000, 48000: the extra last
  // entry is the end of the stream.
  for (size_t i : order) offsets.push_back(offsets.back() + utterances.at(i).samples.size() * 2);
  const size_t n = order.size();
  // Both marks leave out what came before the stream: bytes already fed, and the messages of
  // start-up and contact loading.
  const size_t base = run.captureBytesFed();
  const size_t firstMessage = run.messages().size();
  size_t queued = 0, started = 0;
  // Two utterances ahead of the capture, so that it never runs dry.
  auto queue = [&] {
    // The check makes further calls harmless once all utterances are queued, as happens when the
    // last ones start.
    if (queued < n) run.say(utterances[order[queued++]].samples);
  };
  const Clock::time_point t0 = Clock::now();
  auto seconds = [&](Clock::time_point t) { return std::chrono::duration<double>(t - t0).count(); };
  // One utterance to play and one waiting behind it; from then on, each start queues one more.
  queue();
  queue();
  timeline->starts.assign(n, 0);
  bool done = false;
  for (;;) {
    const size_t fed = run.captureBytesFed() - base;
    const double now = seconds(Clock::now());
    // The pacer moves bytes at real time: a byte `fed - offset` bytes back
    // went in that long ago.
    while (started < n && fed > offsets[started]) {
      // Corrects for the time between the real start and this look at the counter. With 33600
      // bytes fed and an offset of 32000, the start was 1600 bytes ago, 0.05 s before now.
      timeline->starts[started] = now - double(fed - offsets[started]) / kBytesPerSecond;
      started++;
      queue();
    }
    // The end is the moment the last byte went in, closing silence included, worked out in the
    // same way as the starts.
    if (!done && started == n && fed >= offsets[n]) {
      done = true;
      timeline->end = now - double(fed - offsets[n]) / kBytesPerSecond;
    }
    // After the end the loop keeps receiving for drainS seconds, because replies to the last
    // utterances can still be on their way.
    if (done && now - timeline->end > config.drainS) break;
    if (config.stopRequested && config.stopRequested()) {
      *err = "stopped before the stream was fed whole";
      return false;
    }
    if (run.waitForExit(std::chrono::milliseconds(0))) {
      *err = "voxdialog ended while the stream was fed; its log:\n" + run.log();
      return false;
    }
    // Collects messages and also paces the loop, which would otherwise spin on the byte counter.
    run.receiveFor(std::chrono::milliseconds(10));
  }
  for (size_t k = firstMessage; k < run.messages().size(); k++) {
    timeline->messages.push_back(run.messages()[k]);
    // Measured from t0 like the starts, which is what lets playingAt() compare the two.
    timeline->times.push_back(seconds(run.arrivals()[k]));
  }
  timeline->log = run.log();
  return true;
}

// Runs the plain decoder over the same utterances, without the dialog program. The wake phrase and
// the command are tried separately, and commandRight() later brings the two results together.
bool plainCeiling(const lh_eval::Application &app, const std::vector<Utterance> &utterances,
                  std::vector<Plain> *out, std::string *err, const std::function<bool()> &stopRequested) {
  lh_eval::PlainDecoder plain;
  if (!plain.open(app, err)) return false;
  const std::set<std::string> fillers = lh_eval::fillerWords(app);
  // Entries that neither branch below fills keep their defaults.
  out->assign(utterances.size(), Plain());
  for (size_t i = 0; i < utterances.size(); i++) {
    if (stopRequested && stopRequested()) {
      *err = "stopped before the ceiling was measured";
      return false;
    }
    const Utterance &u = utterances[i];
    Plain &p = (*out)[i];
    if (u.afterWakeUp()) {
      // The decoder gets the speech without the closing silence; the minimum keeps the end from
      // falling before the beginning if the gap were longer than the samples.
      const std::vector<int16_t> speech(u.samples.begin(), u.samples.end() - std::min(u.gap, u.samples.size()));
      p.spotted = plain.spots(speech, false);
      p.spottedAtGate = plain.spots(speech, true);
      // Lets report() tell a phrase that was not spotted from an utterance that was not tried.
      p.measured = true;
    }
    if (u.command()) {
      std::vector<int16_t> alone;
      // The command is synthesised anew without the wake phrase, since the stored samples may
      // begin with it.
      if (!lh_eval::say(u.speaker, u.text, &alone, err)) return false;
      p.heard = plain.heard(alone);
      // Filler words are taken out on both sides, so one heard too many or too few does not make
      // the command wrong.
      p.heardRight = lh_eval::withoutFillers(p.heard, fillers) == lh_eval::withoutFillers(u.said, fillers);
    }
  }
  return true;
}

// Names what fell short of the plain decoder: "commands", "wake-ups" or "commands, wake-ups".
// Empty means that nothing did, or that no ceiling was measured.
std::string Counts::belowCeiling() const {
  if (!ceiling) return "";
  std::string why;
  if (commandsRight < plainCommandsRight) why = "commands";
  if (woke < plainWakeUps()) why += why.empty() ? "wake-ups" : ", wake-ups";
  return why;
}

Figures figures(const std::vector<Utterance> &utterances, const std::vector<Outcome> &outcomes,
                const std::vector<Plain> *plain) {
  Figures f;
  f.all.ceiling = plain != nullptr;
  for (size_t i = 0; i < utterances.size(); i++) {
    const Utterance &u = utterances[i];
    const Outcome &o = outcomes.at(i);
    // Without plain results a default entry stands in, so that the sums below need no separate
    // path; the ceiling flag tells readers whether those sums mean anything.
    const Plain p = plain ? plain->at(i) : Plain();
    Counts &voice = f.voices[u.voice];
    voice.ceiling = plain != nullptr;
    // Each utterance is added to the total and to its voice in the same pass, so the voices add up
    // to the total.
    for (Counts *c : {&f.all, &voice}) {
      c->plainWoke += p.spotted;
      c->plainWokeAtGate += p.spottedAtGate;
      // Tested first, so an "in" utterance that reaches the next branch is not a command, and
      // there no intent is the expected result.
      if (u.command()) {
        c->commands++;
        c->commandsRight += o.right;
        c->plainCommandsRight += p.commandRight();
        c->plainCommandsHeard += p.heardRight;
        c->plainCommandsSpotted += p.spottedAtGate;
      } else if (u.kind == "in") {
        c->silent++;
        c->silentNone += o.intents.empty();
      } else if (u.kind == "oog") {
        c->oog++;
        c->oogAccepted += !o.intents.empty();
      } else if (u.kind == "near") {
        c->near++;
        c->nearWoke += o.woke;
      } else if (u.kind == "other") {
        c->other++;
        c->otherWoke += o.woke;
        // Samples over the rate: 48000 samples count as 3 s, with the closing silence included.
        c->otherSeconds += u.samples.size() / 16000.0;
      }
      // Separate from the chain above, because an utterance counted by its kind can also be a
      // wake-up.
      if (u.afterWakeUp()) {
        c->wakeUps++;
        c->woke += o.woke;
        // A wake-up that met an open dialog is kept apart: missed, it counts in missedWhileOpen;
        // woken, it counts in woke but not in wokeClosed. wokeClosed is therefore to be read
        // against metClosed, not against wakeUps.
        c->missedWhileOpen += !o.woke && o.dialogOpen;
        c->metClosed += !o.dialogOpen;
        c->wokeClosed += o.woke && !o.dialogOpen;
      }
    }
  }
  return f;
}

// Gives the totals in one line without a line end; the comparison with the plain decoder is added
// only if it was measured.
std::string summary(const Counts &c) {
  std::ostringstream s;
  s << "commands right " << of(c.commandsRight, c.commands) << " (" << pct(c.commandsRight, c.commands)
    << " %), no intent as expected " << of(c.silentNone, c.silent) << ", oog accepted " << of(c.oogAccepted, c.oog)
    << ", wake-ups " << of(c.woke, c.wakeUps) << " (" << of(c.wokeClosed, c.metClosed)
    << " of those that met a closed dialog; " << c.missedWhileOpen
    << " missed while it was still open), near misses woke " << of(c.nearWoke, c.near) << ", other speech woke "
    << of(c.otherWoke, c.other);
  if (c.ceiling)
    s << "; of plain PocketSphinx (the ceiling): commands right " << lh_eval::ofCeiling(c.commandsRight, c.plainCommandsRight)
      << " % of its " << c.plainCommandsRight << ", wake-ups " << lh_eval::ofCeiling(c.woke, c.plainWakeUps())
      << " % of its " << c.plainWakeUps();
  return s.str();
}

// Writes the totals as <prefix>.<name>=<value> lines, then a row for each voice and, with each
// set, a line for each utterance. outcomes and plain must be at least as long as utterances and in
// the same order.
std::string report(const std::string &prefix, const std::vector<Utterance> &utterances,
                   const std::vector<Outcome> &outcomes, bool each, const std::vector<Plain> *plain) {
  const Figures f = figures(utterances, outcomes, plain);
  const Counts &c = f.all;
  const std::string p = prefix + ".";
  std::ostringstream s;
  s << p << "commands_right=" << of(c.commandsRight, c.commands) << " (" << pct(c.commandsRight, c.commands)
    << " %)\n";
  s << p << "no_intent_as_expected=" << of(c.silentNone, c.silent) << "\n";
  s << p << "oog_accepted=" << of(c.oogAccepted, c.oog) << " (" << pct(c.oogAccepted, c.oog) << " %)\n";
  s << p << "wake_ups=" << of(c.woke, c.wakeUps) << " (" << pct(c.woke, c.wakeUps) << " %)\n";
  s << p << "wake_ups_when_dialog_closed=" << of(c.wokeClosed, c.metClosed) << " (" << pct(c.wokeClosed, c.metClosed)
    << " %)\n";
  s << p << "wake_ups_missed_while_dialog_open=" << c.missedWhileOpen << "\n";
  s << p << "near_misses_woke=" << of(c.nearWoke, c.near) << "\n";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d in %.0f s", c.otherWoke, c.otherSeconds);
  s << p << "other_speech_woke=" << buf << " (" << c.other << " sentences)\n";
  if (c.ceiling) {
    s << p << "ceiling_commands_right=" << of(c.plainCommandsRight, c.commands)
      << " (plain PocketSphinx: the phrase spotted at the gate's settings, " << c.plainCommandsSpotted
      << ", and the command said alone heard with its words, filler words aside, " << c.plainCommandsHeard << ")\n";
    s << p << "commands_right_of_ceiling_pct=" << lh_eval::ofCeiling(c.commandsRight, c.plainCommandsRight) << " ("
      << of(c.commandsRight, c.plainCommandsRight) << ")\n";
    s << p << "ceiling_wake_ups=" << of(c.plainWoke, c.wakeUps) << " (default settings), "
      << of(c.plainWokeAtGate, c.wakeUps) << " (the gate's threshold and loop weight)\n";
    s << p << "wake_ups_of_ceiling_pct=" << lh_eval::ofCeiling(c.woke, c.plainWakeUps()) << " ("
      << of(c.woke, c.plainWakeUps()) << ")\n";
  }
  s << p << "voices: voice | commands right" << (c.ceiling ? ", plain" : "")
    << " | no intent as expected | oog accepted | wake-ups" << (c.ceiling ? ", plain (default, gate's)" : "")
    << " | near misses woke | other speech woke\n";
  std::string below;
  for (const auto &v : f.voices) {
    const Counts &x = v.second;
    s << p << "voice " << v.first << " | " << of(x.commandsRight, x.commands);
    if (c.ceiling) s << ", " << x.plainCommandsRight;
    s << " | " << of(x.silentNone, x.silent) << " | " << of(x.oogAccepted, x.oog) << " | " << of(x.woke, x.wakeUps);
    if (c.ceiling) s << ", " << x.plainWoke << " " << x.plainWokeAtGate;
    s << " | " << of(x.nearWoke, x.near) << " | " << of(x.otherWoke, x.other);
    const std::string why = x.belowCeiling();
    if (!why.empty()) {
      s << " | below the plain decoder: " << why;
      // Gathers the voices that fell short while their rows are written, for the below_ceiling
      // line after the table.
      below += (below.empty() ? "" : "; ") + v.first + " (" + why + ")";
    }
    s << "\n";
  }
  if (c.ceiling) s << p << "below_ceiling=" << (below.empty() ? "none" : below) << "\n";
  if (each)
    for (size_t i = 0; i < utterances.size(); i++) {
      // These lines follow the table's order, whatever order the utterances were fed in.
      const Utterance &u = utterances[i];
      const Outcome &o = outcomes[i];
      s << p << "utterance " << u.kind << " [" << u.voice << "] said \"" << u.said << "\"";
      if (u.kind == "in") s << " expected " << u.intent;
      s << (o.woke ? " woke" : " no wake") << (o.dialogOpen ? " (dialog open)" : "");
      for (const Message &m : o.intents) s << " | " << describe(m);
      if (u.command()) s << (o.right ? " | right" : " | wrong");
      if (plain && plain->at(i).measured)
        s << " | plain " << (plain->at(i).spotted ? "woke" : "no wake") << ", at the gate's settings "
          << (plain->at(i).spottedAtGate ? "woke" : "no wake");
      if (plain && u.command())
        s << ", alone heard \"" << plain->at(i).heard << "\"" << (plain->at(i).commandRight() ? " right" : " wrong");
      s << "\n";
    }
  return s.str();
}

// Merges starts and messages into one listing by time. The number in brackets before a message is
// the position playingAt() gives it for this lag, -1 before the first start.
std::string timelineText(const std::vector<Utterance> &utterances, const std::vector<size_t> &order,
                         const Timeline &timeline, double lag) {
  std::vector<std::pair<double, std::string>> lines;
  char buf[32];
  for (size_t p = 0; p < timeline.starts.size() && p < order.size(); p++) {
    const Utterance &u = utterances[order[p]];
    lines.emplace_back(timeline.starts[p], "start " + std::to_string(p) + ": " + u.kind + " [" + u.voice + "] \"" +
                                               u.said + "\"");
  }
  for (size_t k = 0; k < timeline.messages.size(); k++)
    lines.emplace_back(timeline.times[k], "  (" + std::to_string(playingAt(timeline.starts, timeline.times[k], lag)) +
                                              ") " + describe(timeline.messages[k]));
  // Starts were added first and the sort is stable, so a start comes before a message of the same
  // time.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::string out;
  for (const auto &l : lines) {
    std::snprintf(buf, sizeof buf, "%9.3f ", l.first);
    out += buf + l.second + "\n";
  }
  return out;
}

// Compares two runs utterance by utterance. Outcomes are in table order, so runs fed in different
// orders can be compared directly.
Changes wakeUpChanges(const std::vector<Utterance> &utterances, const std::vector<Outcome> &first,
                      const std::vector<Outcome> &second) {
  Changes c;
  for (size_t i = 0; i < utterances.size(); i++) {
    if (!utterances[i].afterWakeUp()) continue;
    c.of++;
    if (first.at(i).woke == second.at(i).woke) continue;
    c.changed++;
    // Just one of the two runs woke here, so one of these sums grows by one and the other by zero:
    // changed is always firstOnly plus secondOnly.
    c.firstOnly += first[i].woke;
    c.secondOnly += second[i].woke;
  }
  return c;
}

}  // namespace stream
}  // namespace e2e
}  // namespace vox
