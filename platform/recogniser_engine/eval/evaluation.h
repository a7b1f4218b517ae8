// The engine's own evaluation: sentences of an application said by many
// eSpeak NG voices, recognised and spotted by the engine, and the figures
// that say whether it accepts only what was said.
#ifndef LH_EVALUATION_H
#define LH_EVALUATION_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lh_eval {

struct Voice {
  std::string split, name;
  int pitch = 50, speed = 175;
};

struct Sentence {
  std::string split, kind, text;  // kind: in, oog, near, other
  // What the dialog manager sends for an in-grammar sentence: the intent
  // ("-" when it sends none) and its slots, "<slot>=<value>" joined by ", ";
  // empty where the table does not say.
  std::string intent, slots;
};

// An application: its acoustic model, grammar, optional gate, and the lists
// its host slots are filled with (slot name -> words, one term a line).
struct Application {
  std::string name;
  std::string acmod, grammar, gate;  // file contents
  std::map<std::string, std::vector<std::string>> slots;
  int gateWordConf = 0;   // LH_CTX_PARAM_GATE_WORDCONF on the gate
  int maxNBest = 3;       // LH_CTX_PARAM_MAXNBEST on the grammar
  int threshold = 1000;   // a hypothesis is accepted from this confidence on
  std::string wakePhrase; // said before a command for the wake-up figures
  // The host slot whose words the slot-word figures swap ("" for none), the
  // pronunciation data, and whether the slots are filled as the dialog
  // manager fills them: each word with the transcriptions that
  // lh_TransLookUpFetch gives over that data.
  std::string nameSlot, pronData;
  bool fetchTranscriptions = false;
};

// One recognised or spotted utterance.
struct Outcome {
  std::string voice, kind, said, heard;  // heard: the best hypothesis's words
  bool hasHyp = false;
  int conf = -1;      // of the best hypothesis
  int minWordConf = -1;
  bool woke = false;  // the armed gate fired
  int gateConf = -1;
  double audioS = 0, decodeS = 0;
  // The same audio through a plain PocketSphinx decoder (the ceiling):
  // its words on the application's grammar, and whether its keyphrase
  // search spotted the wake-up phrase at the default settings, and at the
  // threshold and loop weight of the application's gate.
  std::string bareHeard;
  bool bareWoke = false, bareGateWoke = false;
};

// Per voice: ours beside the plain decoder's on the same utterances.
struct VoiceFigures {
  int inTotal = 0, inExactAccepted = 0, bareExact = 0;
  int wakeTotal = 0, wakeDetected = 0, bareWake = 0, bareGateWake = 0;
  int nearWoke = 0, bareNear = 0, bareGateNear = 0, otherWakes = 0, bareOther = 0, bareGateOther = 0;
};

struct Figures {
  int inTotal = 0, inExact = 0, inExactAccepted = 0, inWrongAccepted = 0;
  int oogTotal = 0, oogAccepted = 0;
  int wakeTotal = 0, wakeDetected = 0;
  // Commands said after the wake-up phrase, as the recogniser hears them
  // once the gate fired: exactly the words said, and accepted with others.
  int wakeExact = 0, wakeExactAccepted = 0, wakeWrongAccepted = 0;
  // Of the commands heard exactly and accepted said alone, those that woke
  // the gate said after the phrase, and how many of them were not then.
  int wakeAloneRight = 0, wakeLostAfterPhrase = 0;
  int nearTotal = 0, nearWoke = 0;
  int otherWakes = 0;
  double otherSeconds = 0;
  // The ceiling: a plain PocketSphinx decoder with the default settings, on
  // the same model, dictionary and audio. Its in-grammar utterances heard
  // with exactly the spoken words (on the grammar the engine compiles, the
  // slots holding the same words), and its wake-up phrase spotted (the
  // phrase as a keyphrase at the default threshold) on the wake-up
  // utterances, the near misses and the other speech; the same at the
  // threshold and loop weight of the application's gate.
  bool ceiling = false, ceilingFalseWakes = false;  // measured; on near misses and other speech too
  int bareExact = 0, bareWake = 0, bareNear = 0, bareOther = 0;
  // The same with the application's filler words ("uh", "please") left out
  // of both the spoken and the heard words: ours exact, ours exact and
  // accepted, the plain decoder's exact.
  int inExactFillersAside = 0, inExactFillersAsideAccepted = 0, bareExactFillersAside = 0;
  int bareGateWake = 0, bareGateNear = 0, bareGateOther = 0;
  double bareDecodeS = 0;  // its CPU time over all utterances
  std::map<std::string, VoiceFigures> voices;  // by voice name/pitch/speed
  // Confidences of the best hypotheses by class: exact, wrong (in-grammar
  // heard with other words), oog; and gate confidences of true and false
  // detections.
  std::map<std::string, std::vector<int>> confs;
  std::vector<Outcome> outcomes;
};

// The sample application (from the resources folder: its grammar, gate,
// filler words and settings, with the contacts of the tables) or the
// benchmark's washer grammar, and its sentence table from `data`.
bool loadApplication(const std::string &name, const std::string &resources, const std::string &data,
                     Application *app, std::vector<Sentence> *sentences, std::string *err);

bool readVoices(const std::string &path, std::vector<Voice> *out, std::string *err);
// Rows <split> <kind> <text> [<intent> [<slots>]], tab-separated.
bool readSentences(const std::string &path, std::vector<Sentence> *out, std::string *err);

// How much of the evaluation also goes through the plain decoder: nothing;
// the commands and wake-up utterances (what ours is held against); or
// everything, the near misses and other speech too.
enum class Ceiling { none, commands, all };

// Says every sentence of `split` with every voice of `split` and runs it
// through the engine, and as `ceiling` says through the plain decoder too.
// Returns false with *err set when the engine, the plain decoder or the
// synthesis fails.
bool evaluate(const Application &app, const std::vector<Voice> &voices, const std::vector<Sentence> &sentences,
              const std::string &split, Figures *out, std::string *err, Ceiling ceiling = Ceiling::all);

// The figures as text: one "key=value" line per figure, then a histogram
// line per confidence class, the ceiling and the table of voices when it
// was measured, then one line per utterance when `each`.
std::string report(const Application &app, const Figures &f, bool each);

// Ours over the ceiling, in per cent ("-" when the ceiling is 0).
std::string ofCeiling(int ours, int ceiling);
// The wake-up ceiling: the better of the plain spotter's two settings.
int wakeCeiling(const VoiceFigures &v);
int wakeCeiling(const Figures &f);
// What of ours falls below the plain decoder on a voice ("exact",
// "wake-ups", both, or ""), and on which voices ("<voice> (<what>); ...").
std::string belowCeiling(const Application &app, const VoiceFigures &v);
std::string belowCeiling(const Application &app, const Figures &f);
// The plain PocketSphinx decoder of the ceiling, for utterances one at a
// time: the grammar the engine compiles for the application, and the
// wake-up phrase as a keyphrase at PocketSphinx's default settings and at
// the gate's. Each utterance is decoded whole, independent of the ones
// before it.
class PlainDecoder {
 public:
  PlainDecoder();
  ~PlainDecoder();
  PlainDecoder(const PlainDecoder &) = delete;
  PlainDecoder &operator=(const PlainDecoder &) = delete;
  // Opens the engine on the application for its compiled grammar, then the
  // plain decoder. False with *err set when either fails.
  bool open(const Application &app, std::string *err);
  // The words the grammar search hears.
  std::string heard(const std::vector<int16_t> &pcm);
  // Whether the keyphrase search spots the wake-up phrase, at the default
  // settings or at the gate's threshold and loop weight.
  bool spots(const std::vector<int16_t> &pcm, bool gateSettings);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The application's filler words (its SYSTEM_IGNORE slot), and words with
// them left out.
std::set<std::string> fillerWords(const Application &app);
std::string withoutFillers(const std::string &words, const std::set<std::string> &fillers);

// A word loaded into a dynamic slot against the same word written into the
// grammar: the in-grammar sentences of `split` that name a word of the
// application's nameSlot, said with each word of that slot, recognised
// three ways (alone, without the gate). Counts are utterances accepted with
// the words said, filler words of the other slots aside.
struct SlotWordFigures {
  int total = 0;     // utterances, the same for each way
  int grammar = 0;   // the words written into the grammar
  int slot = 0;      // loaded into the slot, the engine pronouncing them
  int fetched = 0;   // loaded with the pronunciation data's transcriptions
  std::vector<Outcome> grammarOutcomes, slotOutcomes, fetchedOutcomes;
};
bool evaluateSlotWords(const Application &app, const std::vector<Voice> &voices,
                       const std::vector<Sentence> &sentences, const std::string &split, SlotWordFigures *out,
                       std::string *err);
// Whether an utterance of those counts: accepted, with the words said.
bool slotWordRight(const Application &app, const Outcome &o);
// key=value lines (and with `each` one line per utterance and way).
std::string reportSlotWords(const Application &app, const SlotWordFigures &f, bool each);

// 16 kHz signed 16-bit speech of text said by a voice, with 0.3 s of
// silence before and 1.2 s after, as the evaluation says it (the same
// samples on every run). False with *err set when synthesis fails.
bool say(const Voice &voice, const std::string &text, std::vector<int16_t> *pcm, std::string *err);

// The lower-case words of a sentence, punctuation dropped.
std::string words(const std::string &text);

}  // namespace lh_eval

#endif
