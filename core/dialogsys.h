// The one process-wide dialog system: it owns the request queue, keeps the
// registered listener and the components an application hands in, runs
// initialise-and-run passes and executes every request on its own thread.
//
// A pass builds its components through the PassBuilder that the program
// installs (setPassBuilder), in the fixed order of the start-up sequence,
// and destroys them in reverse order at its end; without a builder a run
// is refused. Outside a pass the executors reach only the components
// attached through setPassComponents: those that need a missing one
// refuse.
#ifndef CORE_DIALOGSYS_H
#define CORE_DIALOGSYS_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cfg.h"
#include "core/commands_handler.h"
#include "core/pass_builder.h"
#include "core/status.h"
#include "core/status_listeners.h"

namespace tev {
namespace dm {

class Asr;
class AudioIO;
class DialogSystemListener;
class DialogueManager;
class Nlg;
class Player;
class SemanticProcessor;
class Timer;
class Tts;

class DialogSystem {
 public:
  // Run states.
  enum RunState : int { NotStarted = 0, Initialising = 1, Running = 2, Exiting = 3 };

  // Components of a pass that are built outside this library. Not owned.
  struct PassComponents {
    Asr *asr = nullptr;
    AudioIO *audio = nullptr;
    Nlg *nlg = nullptr;
  };

  DialogSystem();
  ~DialogSystem();
  DialogSystem(const DialogSystem &) = delete;
  DialogSystem &operator=(const DialogSystem &) = delete;

  // The process-wide instance.
  static DialogSystem &instance();

  // Runs passes until the dialog system exits for good; throws
  // DialogSystemException "Error occurred while running the application"
  // when a pass fails. The status listener hears about the first pass only.
  void run(AppConfig &config, UserConfig &userConfig, StatusListener *listener);
  // One initialise-and-run pass; true when it ended by an exit.
  bool runOnce(AppConfig &config, UserConfig &userConfig, StatusListener *listener);
  // run on a thread of its own; the caller keeps both records alive.
  void startThread(AppConfig &config, UserConfig &userConfig, StatusListener *listener);
  bool isRunning() const { return runState_.load() == Running; }
  // From the start of a run (or of its thread) until the run has ended,
  // passes and the steps between them included.
  bool inRun() const { return inRun_.load(); }
  int getRunState() const { return runState_.load(); }
  // Ends a running pass, joins the run thread and releases everything.
  void deinitialise();

  void setListener(DialogSystemListener *listener, bool echo);
  DialogSystemListener *getListener() const { return listener_.load(); }
  static void setDefaultLogging();
  void setSemanticProcessor(SemanticProcessor *processor) { semanticProcessor_ = processor; }
  void setTts(Tts *tts) { tts_ = tts; }
  void setPlayer(Player *player) { player_ = player; }
  // Between passes the attached components are also the ones executors
  // reach.
  void setPassComponents(const PassComponents &components);
  // The builder of the components of every following pass; not owned.
  void setPassBuilder(PassBuilder *builder) { builder_ = builder; }
  PassBuilder *getPassBuilder() const { return builder_; }

  // Loads the ignore values file into the recogniser's ignore slot.
  void loadIgnoreValuesFromFile(const std::string &path);

  CommandsHandler &getCommandsHandler() { return commandsHandler_; }
  // The configuration of the running (or last) pass.
  const AppConfig &passConfig() const { return passConfig_; }
  int getPowerSaving() const { return powerSaving_.load(); }

  // Request executors, one per request kind (run on the dialog system's
  // thread; exit also from any thread).
  void exit();
  void setListening(bool open);
  void setActivationMode(int mode);
  void play(const std::vector<std::string> &files);
  void stopPlayback();
  void setPowerSavingMode(bool on);
  void loadDynamicSlot(const std::string &name, const std::vector<DynamicSlotEntry> &entries);
  void unloadDynamicSlot(const std::string &name);
  std::vector<std::string> getDynamicSlotNames();
  void loadIgnoreValues(const std::vector<std::string> &values);
  void unloadIgnoreValues();
  void setResources(const std::string &path);
  void say(const std::string &text);
  SystemStatus getSystemStatus();

  // The folder a set-resources request with this path moves to, seen from
  // the current resources folder.
  static std::string resolveResourcesFolder(const std::string &current, const std::string &path);

 private:
  // The objects a pass builds, in order of construction.
  struct PassObjects {
    std::unique_ptr<PassDialogue> dialogue;
    std::unique_ptr<Timer> timer;
    std::unique_ptr<Nlu> nlu;
    std::unique_ptr<BLogic> blogic;
    std::unique_ptr<Nlg> nlg;
    std::unique_ptr<PassResource> inputFifo;
    std::unique_ptr<AudioIO> audio;
    std::unique_ptr<Asr> asr;
  };

  void buildComponents(bool outputCarriesPrompts);
  void disableOutputComponents();
  void configureAsr(const AppConfig &cfg);
  void buildTts();
  void mainLoop();
  void restartRecogniser();
  void endOfPass();
  void releasePass();
  void forgetPassComponents();
  void checkNotPowerSaving() const;
  Asr &requireAsr() const;
  PassDialogue &requireDialogue() const;
  AppConfig &config();
  static bool onDialogueTimeout(void *self);
  void loadDynamicSlotEntries(const std::string &name,
                              const std::vector<DynamicSlotEntry> &entries, bool fromApi);

  std::atomic<int> powerSaving_{0};
  UserConfig userConfig_;
  std::atomic<DialogSystemListener *> listener_{nullptr};
  CommandsHandler commandsHandler_;
  std::thread runThread_;
  // Set while a pass is running (from the start of the recogniser to the
  // end of the pass); guarded by startupMutex_ when it changes.
  std::atomic<bool> passActive_{false};
  // Exit flag of a pass without dialogue manager.
  std::atomic<bool> exitRequested_{false};
  // The exit flag of the running pass (the dialogue manager's when there
  // is one).
  std::atomic<bool> *exitFlag_ = &exitRequested_;
  bool restartRequested_ = false;
  std::string newResourcesFolder_;

  AppConfig passConfig_;
  PassComponents components_;
  PassBuilder *builder_ = nullptr;
  PassObjects pass_;
  // The components the running pass uses (built or attached).
  Asr *asr_ = nullptr;
  AudioIO *audio_ = nullptr;
  Nlg *nlg_ = nullptr;
  PassDialogue *dialogue_ = nullptr;
  // The player attached to the pass's audio object.
  Player *attachedPlayer_ = nullptr;
  // The pass's recogniser owns the input FIFO and goes after the audio.
  bool recogniserOwnsInput_ = false;
  // Components in use (handed in or built by a pass) and the ones the
  // dialog system built itself.
  SemanticProcessor *semanticProcessor_ = nullptr;
  Tts *tts_ = nullptr;
  Player *player_ = nullptr;
  std::unique_ptr<SemanticProcessor> ownSemanticProcessor_;
  std::unique_ptr<Tts> ownTts_;
  std::unique_ptr<Player> ownPlayer_;
  std::atomic<int> runState_{NotStarted};
  std::atomic<bool> inRun_{false};
  std::mutex startupMutex_;
  int ttsFailureKind_ = 0;
};

}  // namespace dm
}  // namespace tev

#endif
