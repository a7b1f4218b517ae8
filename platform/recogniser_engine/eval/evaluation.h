// The engine's own evaluation: sentences of an application said by many
// eSpeak NG voices, recognised and spotted by the engine, and the figures
// that say whether it accepts only what was said.
#ifndef LH_EVALUATION_H
#define LH_EVALUATION_H

#include <map>
#include <string>
#include <vector>

namespace lh_eval {

struct Voice {
  std::string split, name;
  int pitch = 50, speed = 175;
};

struct Sentence {
  std::string split, kind, text;  // kind: in, oog, near, other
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
};

struct Figures {
  int inTotal = 0, inExact = 0, inExactAccepted = 0, inWrongAccepted = 0;
  int oogTotal = 0, oogAccepted = 0;
  int wakeTotal = 0, wakeDetected = 0;
  int nearTotal = 0, nearWoke = 0;
  int otherWakes = 0;
  double otherSeconds = 0;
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
bool readSentences(const std::string &path, std::vector<Sentence> *out, std::string *err);

// Says every sentence of `split` with every voice of `split` and runs it
// through the engine. Returns false with *err set when the engine or the
// synthesis fails.
bool evaluate(const Application &app, const std::vector<Voice> &voices, const std::vector<Sentence> &sentences,
              const std::string &split, Figures *out, std::string *err);

// The figures as text: one "key=value" line per figure, then a histogram
// line per confidence class, then one line per utterance when `each`.
std::string report(const Application &app, const Figures &f, bool each);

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

// The lower-case words of a sentence, punctuation dropped.
std::string words(const std::string &text);

}  // namespace lh_eval

#endif
