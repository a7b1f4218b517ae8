// The one process-wide dialog system: it owns the request queue, keeps the
// registered listener and the components an application hands in, runs
// initialise-and-run passes and executes every request on its own thread.
//
// This library holds the frame of the dialog system: the run and its
// passes, the main loop, the request executors and the failure handling.
// The components of a pass that live in other libraries (dialogue manager,
// prompt output, audio device, recogniser) are reached through their core
// interfaces; a pass uses the ones attached with setPassComponents, and an
// executor that needs a component that is not there refuses the request.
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
  int getRunState() const { return runState_.load(); }
  // Ends a running pass, joins the run thread and releases everything.
  void deinitialise();

  void setListener(DialogSystemListener *listener, bool echo);
  DialogSystemListener *getListener() const { return listener_.load(); }
  static void setDefaultLogging();
  void setSemanticProcessor(SemanticProcessor *processor) { semanticProcessor_ = processor; }
  void setTts(Tts *tts) { tts_ = tts; }
  void setPlayer(Player *player) { player_ = player; }
  void setPassComponents(const PassComponents &components) { components_ = components; }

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
  void mainLoop();
  void endOfPass();
  void forgetPassComponents();
  void checkNotPowerSaving() const;
  Asr &requireAsr() const;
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
  std::atomic<bool> exitRequested_{false};
  bool restartRequested_ = false;
  std::string newResourcesFolder_;

  AppConfig passConfig_;
  PassComponents components_;
  // Components in use (handed in or built by a pass) and the ones the
  // dialog system built itself.
  SemanticProcessor *semanticProcessor_ = nullptr;
  Tts *tts_ = nullptr;
  Player *player_ = nullptr;
  std::unique_ptr<SemanticProcessor> ownSemanticProcessor_;
  std::unique_ptr<Tts> ownTts_;
  std::unique_ptr<Player> ownPlayer_;
  std::atomic<int> runState_{NotStarted};
  std::mutex startupMutex_;
  int ttsFailureKind_ = 0;
};

}  // namespace dm
}  // namespace tev

#endif
