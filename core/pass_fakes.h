// A pass builder whose components record what the dialog system does with
// them, in one shared journal.
#ifndef CORE_PASS_FAKES_H
#define CORE_PASS_FAKES_H

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/audio_io.h"
#include "core/blogic.h"
#include "core/cfg.h"
#include "core/exceptions.h"
#include "core/nlg.h"
#include "core/nlu.h"
#include "core/pass_builder.h"
#include "core/semantic_processor.h"
#include "core/test_fakes.h"

namespace tev {
namespace dm {
namespace testing_support {

// Builds a pass out of fakes that write their construction, their destruction and many of their
// calls into one journal, so a test can check the order of events across components.
// JournalBuilder owns the journal and the answers and gives the fakes references to them, so it
// must outlive every component it makes. A test sets the answers, lets a pass run on the builder,
// then searches the journal. An entry with a plus marks a construction and one with a minus a
// destruction. The mutex lets components and the test use the journal from different threads.
class Journal {
 public:
  void add(const std::string &entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can walk it while other threads go on adding entries.
    return entries_;
  }
  bool has(const std::string &entry) {
    // Searches the copy from get without holding the lock; taking the mutex here as well would
    // deadlock, since std::mutex is not recursive. Only a whole entry matches: "release" does not
    // find "release(true)".
    auto e = get();
    return std::find(e.begin(), e.end(), entry) != e.end();
  }
  // Position of the first entry, or -1.
  int index(const std::string &entry) {
    auto e = get();
    auto it = std::find(e.begin(), e.end(), entry);
    return it == e.end() ? -1 : static_cast<int>(it - e.begin());
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Answers of the fake components, set by a test before the pass starts.
struct FakeAnswers {
  // Every step succeeds by default, so a test switches off just the one whose failure it wants to
  // see. The fakes read these flags at each call, so a change takes effect from the next call on.
  bool loadDialog = true;
  bool startListening = true;
  bool stopListening = true;
  bool closeDialogue = true;
  bool audioInitialise = true;
  bool audioStop = true;
  bool audioStart = true;
  bool nlgInit = true;
  bool nluInitialise = true;
  bool asrConfigure = true;
  bool asrStart = true;
  // configure answers after the first one.
  bool asrConfigureAgain = true;
  // False makes makeTts return null although carriesTts can still be true; noTtsEngine is the
  // separate case where carriesTts itself says no.
  bool buildTts = true;
  // The program carries no text-to-speech engine at all.
  bool noTtsEngine = false;
  // The recogniser owns the input FIFO (built before the audio).
  bool recogniserOwnsInput = false;
  std::string language = "English_USA";
  std::string wakeUpPhrase = "hello box";
  // Copied by the JournalAsr constructor, so a later change reaches only the next recogniser.
  std::vector<std::string> slotNames;
};

// Stands for the dialogue side of the pass and has no dialogue manager: manager returns null.
// Getters leave no entry, so polling them does not fill the journal.
class JournalDialogue : public PassDialogue {
 public:
  JournalDialogue(Journal &j, FakeAnswers &a) : j(j), a(a) { j.add("+dialogue"); }
  ~JournalDialogue() override { j.add("-dialogue"); }
  DialogueManager *manager() override { return nullptr; }
  AppConfig &config() override { return cfg; }
  std::atomic<bool> &exitRequested() override { return exit; }
  void takeConfigurationValues() override { j.add("values"); }
  void setTtsFailed(bool failed) override { j.add(failed ? "ttsFailed" : "ttsOk"); }
  bool loadDialog(const std::string &) override {
    j.add("loadDialog");
    return a.loadDialog;
  }
  std::string language() override { return a.language; }
  std::string wakeUpPhrase() override { return a.wakeUpPhrase; }
  void attach(Asr *asr, BLogic *blogic, Nlu *nlu, Nlg *nlg, CommandsHandler *commands,
              Timer *timer) override {
    // True only when all six pointers are non-null; a single missing component makes it false,
    // while "attach" is journalled either way.
    attachedAll = asr && blogic && nlu && nlg && commands && timer;
    j.add("attach");
  }
  bool startListening() override {
    j.add("startListening");
    return a.startListening;
  }
  bool stopListening() override {
    j.add("stopListening");
    return a.stopListening;
  }
  bool closeDialogue(bool force) override {
    j.add(force ? "closeDialogue(force)" : "closeDialogue");
    return a.closeDialogue;
  }
  // Keeps the state as well as the entry, so isInputOpen answers with the last value set here; it
  // starts as closed.
  void setInputOpen(bool open) override {
    inputOpen = open;
    j.add(open ? "inputOpen" : "inputClosed");
  }
  bool isInputOpen() override { return inputOpen; }
  bool onTimeout() override { return true; }

  Journal &j;
  FakeAnswers &a;
  AppConfig cfg;
  std::atomic<bool> exit{false};
  bool inputOpen = false;
  bool attachedAll = false;
};

// Adds journal entries and settable answers to FakeAsr. The state moves on even when the answer is
// false, so a failed configure still leaves Configured behind.
class JournalAsr : public FakeAsr {
 public:
  JournalAsr(Journal &j, FakeAnswers &a) : j(j), a(a) {
    slotNames = a.slotNames;
    j.add("+asr");
  }
  ~JournalAsr() override { j.add("-asr"); }
  bool configure(bool) override {
    j.add("configure");
    state = Configured;
    // The post-increment compares the old count: the first call sees 0 and returns asrConfigure,
    // the second sees 1 and returns asrConfigureAgain. With true and false set there, the first
    // configuration works and the next one fails.
    return configures++ == 0 ? a.asrConfigure : a.asrConfigureAgain;
  }
  bool start() override {
    j.add("start");
    state = Started;
    return a.asrStart;
  }
  // Returns at once and is only counted, not journalled, since a pass may call it over and over.
  bool recognitionLoop() override {
    ++loops;
    return true;
  }
  bool release(bool keep) override {
    j.add(keep ? "release(true)" : "release(false)");
    state = Released;
    return true;
  }
  bool shutdown() override {
    j.add("shutdown");
    state = Released;
    return true;
  }
  void flushAudio() override { j.add("flushAudio"); }
  bool changeActivationMode(int mode) override {
    j.add("changeActivationMode " + std::to_string(mode));
    // Raises the restart request itself, then lets FakeAsr record the mode in modes.
    restartRequested = true;
    return FakeAsr::changeActivationMode(mode);
  }
  // Ignores the id and drops every recorded load, so hasDynamicSlotContent finds nothing
  // afterwards; everLoaded keeps the history.
  bool clearDynamicSlotContent(int) override {
    j.add("clearDynamicSlotContent");
    loaded.clear();
    return true;
  }
  bool loadDynamicSlot(const std::string &name, const std::vector<DynamicSlotEntry> &entries,
                       bool fromApi) override {
    // Recorded before the base class decides, so a load turned down through refuseLoads shows up
    // here but not in loaded.
    everLoaded.emplace_back(name, entries);
    return FakeAsr::loadDynamicSlot(name, entries, fromApi);
  }

  Journal &j;
  FakeAnswers &a;
  // Every load, also of contents cleared since.
  std::vector<std::pair<std::string, std::vector<DynamicSlotEntry>>> everLoaded;
  std::atomic<int> configures{0};  // read by the test while the pass runs
  std::atomic<int> loops{0};
};

// Opens no device; initialise, start and stop journal the call first and then give the preset
// answer, so failed attempts are visible too.
class JournalAudio : public AudioIO {
 public:
  JournalAudio(Journal &j, FakeAnswers &a) : j(j), a(a) { j.add("+audio"); }
  ~JournalAudio() override { j.add("-audio"); }
  bool listDevices() override { return true; }
  bool initialise() override {
    j.add("audio.initialise");
    return a.audioInitialise;
  }
  bool start() override {
    j.add("audio.start");
    return a.audioStart;
  }
  bool stop() override {
    j.add("audio.stop");
    return a.audioStop;
  }
  // Constant, whatever start and stop were asked before.
  bool isStopped() override { return false; }
  bool deinitialise() override {
    j.add("audio.deinitialise");
    return true;
  }
  void waitWhilePlaying() override { j.add("audio.waitWhilePlaying"); }
  void stopPlayback(bool wait) override { j.add(wait ? "stopPlayback(wait)" : "stopPlayback"); }

  Journal &j;
  FakeAnswers &a;
};

// Journals earcons, status prompts and file lists with their arguments; the other prompt calls do
// nothing. The player is only passed on to the base class, so no call here puts a file in its
// queue.
class JournalNlg : public Nlg {
 public:
  JournalNlg(Journal &j, FakeAnswers &a, DialogSystem *ds, Player *player, bool on)
      : Nlg(ds, player, on), j(j), a(a) {
    j.add("+nlg");
  }
  ~JournalNlg() override { j.add("-nlg"); }
  bool init() override {
    j.add("nlg.init");
    return a.nlgInit;
  }
  bool isReady() override { return true; }
  void playEarcon(int kind) override { j.add("earcon " + std::to_string(kind)); }
  void playStatusPrompt(int kind) override { j.add("statusPrompt " + std::to_string(kind)); }
  void playPrompt(const PromptDescription &) override {}
  void playSlotPrompt(const PromptDescription &, const ResultSlot &) override {}
  void playResultPrompt(const PromptDescription &, const Result &) override {}
  void playAudioFile(const std::string &) override {}
  void playAudioFiles(const std::vector<std::string> &names) override {
    // Joins the names into one entry: "a.wav" and "b.wav" give "playAudioFiles a.wav b.wav", and
    // an empty list gives just "playAudioFiles".
    std::string all = "playAudioFiles";
    for (const auto &n : names) all += " " + n;
    j.add(all);
  }

  Journal &j;
  FakeAnswers &a;
};

// Journals its lifetime and initialise only; process and classify succeed without doing anything.
class JournalNlu : public Nlu {
 public:
  JournalNlu(Journal &j, FakeAnswers &a, SemanticProcessor *p) : j(j), a(a), processor(p) {
    j.add("+nlu");
  }
  ~JournalNlu() override { j.add("-nlu"); }
  bool initialise() override {
    j.add("nlu.initialise");
    return a.nluInitialise;
  }
  bool reinitialise() override { return true; }
  bool reserved1() override { return true; }
  bool reserved2() override { return true; }
  bool process(bool) override { return true; }
  bool classify(const std::string &) override { return true; }

  Journal &j;
  FakeAnswers &a;
  // The pointer given to makeNlu, not owned here, so a test can check which classifier the pass
  // handed over.
  SemanticProcessor *processor;
};

class JournalBLogic : public AcceptingBLogic {
 public:
  JournalBLogic(Journal &j, bool active) : AcceptingBLogic(active), j(j) {
    // The active flag shows only in this entry; the destructor writes "-blogic" for both kinds.
    j.add(active ? "+blogic(active)" : "+blogic");
  }
  ~JournalBLogic() override { j.add("-blogic"); }

  Journal &j;
};

class JournalTts : public FakeTts {
 public:
  JournalTts(Journal &j, std::atomic<bool> *exitFlag) : j(j), exitFlag(exitFlag) { j.add("+tts"); }
  // The flag is set before the entry is added, so whoever finds "-tts" in the journal can rely on
  // the exit flag being true. The flag must be non-null and outlive this object.
  ~JournalTts() override {
    // As the real component does: its destruction ends the pass's loop.
    exitFlag->store(true);
    j.add("-tts");
  }
  Journal &j;
  std::atomic<bool> *exitFlag;
};

// Journals only its lifetime; the files it is given are found in enqueued, inherited from
// FakePlayer.
class JournalPlayer : public FakePlayer {
 public:
  explicit JournalPlayer(Journal &j) : j(j) { j.add("+player"); }
  ~JournalPlayer() override { j.add("-player"); }
  Journal &j;
};

class JournalProcessor : public SemanticProcessor {
 public:
  explicit JournalProcessor(Journal &j) : j(j) { j.add("+classifier"); }
  ~JournalProcessor() override { j.add("-classifier"); }
  // Reports success but leaves the result as the caller passed it.
  bool classify(const std::string &, ClassificationResult &, int) override { return true; }
  Journal &j;
};

// Holds no data; it only shows when the pass creates and destroys the input FIFO.
class JournalFifo : public PassResource {
 public:
  explicit JournalFifo(Journal &j) : j(j) { j.add("+fifo"); }
  ~JournalFifo() override { j.add("-fifo"); }
  Journal &j;
};

// Each make method gives ownership to the caller, and some also keep a raw pointer for the test.
// The answers and the journal carry over from pass to pass, so a test that runs several calls
// clear on the journal to start afresh.
class JournalBuilder : public PassBuilder {
 public:
  std::unique_ptr<PassDialogue> makeDialogue() override {
    auto d = std::unique_ptr<JournalDialogue>(new JournalDialogue(journal, answers));
    // Taken before the return, which moves the ownership out of d and leaves it empty.
    dialogue = d.get();
    return d;
  }
  std::unique_ptr<Player> makePlayer() override {
    auto p = std::unique_ptr<JournalPlayer>(new JournalPlayer(journal));
    player = p.get();
    return p;
  }
  std::unique_ptr<Tts> makeTts(const AppConfig &, const TtsConfig &,
                               std::atomic<bool> *exitFlag) override {
    // Leaves neither a "+tts" entry nor a new tts pointer; the pointer keeps its former value.
    if (!answers.buildTts) return nullptr;
    auto t = std::unique_ptr<JournalTts>(new JournalTts(journal, exitFlag));
    tts = t.get();
    return t;
  }
  // Keeps no pointer of its own; a test reaches the classifier through the processor member of the
  // JournalNlu that received it.
  std::unique_ptr<SemanticProcessor> makeSemanticProcessor(const std::string &) override {
    return std::unique_ptr<SemanticProcessor>(new JournalProcessor(journal));
  }
  std::unique_ptr<Nlu> makeNlu(SemanticProcessor *processor) override {
    auto n = std::unique_ptr<JournalNlu>(new JournalNlu(journal, answers, processor));
    nlu = n.get();
    return n;
  }
  std::unique_ptr<BLogic> makeBLogic(bool active) override {
    return std::unique_ptr<BLogic>(new JournalBLogic(journal, active));
  }
  std::unique_ptr<Nlg> makeNlg(DialogSystem *system, Player *p, bool on, const std::string &,
                               const AppConfig &) override {
    return std::unique_ptr<Nlg>(new JournalNlg(journal, answers, system, p, on));
  }
  std::unique_ptr<PassResource> makeInputFifo(size_t bytes) override {
    // A size of 0 plays the failed FIFO creation; it throws before anything is built, so no
    // "+fifo" appears.
    if (bytes == 0) throw DialogSystemException("Input fifo initialisation failed");
    return std::unique_ptr<PassResource>(new JournalFifo(journal));
  }
  std::unique_ptr<AudioIO> makeAudio(const AppConfig &, PassResource &, Player *, bool,
                                     DialogSystemListener *) override {
    auto a = std::unique_ptr<JournalAudio>(new JournalAudio(journal, answers));
    audio = a.get();
    return a;
  }
  std::unique_ptr<Asr> makeAsr(const AppConfig &, PassResource &, bool,
                               DialogSystemListener *) override {
    auto a = std::unique_ptr<JournalAsr>(new JournalAsr(journal, answers));
    asr = a.get();
    return a;
  }
  bool carriesTts() const override { return !answers.noTtsEngine; }
  bool recogniserOwnsInputFifo() const override { return answers.recogniserOwnsInput; }
  std::unique_ptr<Asr> makeRecogniserWithInput(const AppConfig &, bool,
                                               DialogSystemListener *) override {
    // Writes "+asr" from the constructor and then "asr.inputFifo", which tells this path from
    // makeAsr, where only "+asr" appears.
    auto a = std::unique_ptr<JournalAsr>(new JournalAsr(journal, answers));
    asr = a.get();
    journal.add("asr.inputFifo");
    return a;
  }
  std::unique_ptr<PassResource> inputFifoOf(Asr &) override {
    journal.add("inputFifoOf");
    // A plain PassResource rather than a JournalFifo, so this path adds no "+fifo" or "-fifo"
    // entry.
    return std::unique_ptr<PassResource>(new PassResource());
  }
  // The wiring calls connect nothing; their entries show only when the pass made each connection
  // relative to the other steps.
  void attachTts(Tts &, AudioIO &) override { journal.add("attachTts"); }
  void attachPlayer(Player &, AudioIO &) override { journal.add("attachPlayer"); }
  void registerForwarding(Asr &, AudioIO &) override { journal.add("registerForwarding"); }
  void detachPlayer(Player &, AudioIO &) override { journal.add("detachPlayer"); }

  Journal journal;
  FakeAnswers answers;
  // The components of the last pass (valid while it runs).
  JournalDialogue *dialogue = nullptr;
  JournalAsr *asr = nullptr;
  JournalAudio *audio = nullptr;
  JournalNlu *nlu = nullptr;
  JournalTts *tts = nullptr;
  JournalPlayer *player = nullptr;
};

}  // namespace testing_support
}  // namespace dm
}  // namespace tev

#endif
