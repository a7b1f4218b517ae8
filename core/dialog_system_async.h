// Facades of the dialog system. DialogSystemAsync runs it and posts every
// request into its queue without waiting; DialogSystemSync offers the same
// requests as calls that wait for the outcome.
#ifndef CORE_DIALOG_SYSTEM_ASYNC_H
#define CORE_DIALOG_SYSTEM_ASYNC_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/status.h"
#include "core/status_listeners.h"

namespace tev {
namespace dm {

class DialogSystem;
class DialogSystemListener;
class Player;
class SemanticProcessor;
class Tts;

class DialogSystemAsync {
 public:
  // Binds to the process-wide dialog system.
  DialogSystemAsync();
  // Deinitialises the dialog system.
  ~DialogSystemAsync();
  DialogSystemAsync(const DialogSystemAsync &) = delete;
  DialogSystemAsync &operator=(const DialogSystemAsync &) = delete;

  static void setDefaultLogging();
  void setListener(DialogSystemListener *listener, bool echo);
  void setSemanticProcessor(SemanticProcessor *processor);
  void setTts(Tts *tts);
  void setPlayer(Player *player);
  // Runs the dialog system on the calling thread until it exits.
  void run(AppConfig &config, UserConfig &userConfig, StatusListener *listener);
  // The same run on a thread of its own; returns at once.
  void startThread(AppConfig &config, UserConfig &userConfig, StatusListener *listener);
  bool isRunning() const;

  // Posting operations: callable from any thread, they never wait. A
  // non-null listener must stay alive until its onCompleted has run.
  void exit();
  void setListening(bool open, StatusListener *listener);
  void setActivationMode(int mode);
  void play(const std::vector<std::string> &files, StatusListener *listener);
  void stopPlayback(StatusListener *listener);
  void setPowerSaving(bool on, StatusListener *listener);
  void loadDynamicSlot(const std::string &name, const std::vector<DynamicSlotEntry> &entries,
                       StatusListener *listener);
  void unloadDynamicSlot(const std::string &name, StatusListener *listener);
  void getDynamicSlotNames(DynamicSlotNamesListener *listener);
  void loadIgnoreValues(const std::vector<std::string> &values, StatusListener *listener);
  void unloadIgnoreValues(StatusListener *listener);
  void setResources(const std::string &path);
  void say(const std::string &text, StatusListener *listener);
  void getSystemStatus(SystemStatusListener *listener);

 private:
  DialogSystem *system_;
};

// Shared state of one waiting call; the mutex and condition variable
// belong to the call.
class SyncStatusListener : public BaseStatusListener {
 public:
  SyncStatusListener(std::mutex &mutex, std::condition_variable &cv) : mutex(mutex), cv(cv) {}

  std::atomic<bool> done{false};
  bool success = false;
  std::string reason;
  std::mutex &mutex;
  std::condition_variable &cv;

 protected:
  void complete(bool ok, const std::string &why);
};

class SyncListener : public SyncStatusListener, public StatusListener {
 public:
  using SyncStatusListener::SyncStatusListener;
  void onCompleted(bool success, const std::string &reason) override;
};

class DynamicSlotNamesSyncListener : public SyncStatusListener, public DynamicSlotNamesListener {
 public:
  using SyncStatusListener::SyncStatusListener;
  void onCompleted(bool success, const std::string &reason,
                   std::vector<std::string> names) override;
  std::vector<std::string> names;
};

class SystemStatusSyncListener : public SyncStatusListener, public SystemStatusListener {
 public:
  using SyncStatusListener::SyncStatusListener;
  void onCompleted(bool success, const std::string &reason, SystemStatus status) override;
  SystemStatus status;
};

// Waiting variants. A waiting call blocks until the dialog system has
// executed its request (there is no time limit) and throws
// DialogSystemException with the reason of a failure. Never call one on
// the thread that runs the dialog system.
class DialogSystemSync {
 public:
  DialogSystemSync() = default;

  static void setDefaultLogging();
  void setListener(DialogSystemListener *listener, bool echo);
  void setSemanticProcessor(SemanticProcessor *processor);
  void setTts(Tts *tts);
  void setPlayer(Player *player);
  void run(AppConfig &config, UserConfig &userConfig);
  bool isRunning() const;

  void exit();
  void setActivationMode(int mode);
  void setResources(const std::string &path);

  // Starts the dialog system on its own thread and waits until it is ready
  // (or throws when the first pass fails).
  void start(AppConfig &config, UserConfig &userConfig);
  void setListening(bool open);
  void stopPlayback();
  void setPowerSaving(bool on);
  void loadDynamicSlot(const std::string &name, const std::vector<DynamicSlotEntry> &entries);
  void unloadDynamicSlot(const std::string &name);
  void loadIgnoreValues(const std::vector<std::string> &values);
  void unloadIgnoreValues();
  void say(const std::string &text);
  void play(const std::vector<std::string> &files);
  std::vector<std::string> getDynamicSlotNames();
  SystemStatus getSystemStatus();

 private:
  DialogSystemAsync async_;
};

}  // namespace dm
}  // namespace tev

#endif
