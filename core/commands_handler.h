// The request queue: requests from any thread, executed one at a time by
// the thread that runs the dialog system, which polls it.
#ifndef CORE_COMMANDS_HANDLER_H
#define CORE_COMMANDS_HANDLER_H

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/status_listeners.h"

namespace tev {
namespace dm {

class DialogSystem;

// Base of every queued request. The listener is not owned; its creator
// keeps it alive until it has been told the outcome.
class QueueMessage {
 public:
  enum Type : int {
    Exit = 0,
    SetListening = 1,
    SetActivationMode = 2,
    Play = 3,
    StopPlayback = 4,
    SetPowerSaving = 5,
    LoadDynamicSlot = 6,
    UnloadDynamicSlot = 7,
    GetDynamicSlotNames = 8,
    LoadIgnoreValues = 9,
    UnloadIgnoreValues = 10,
    SetResources = 11,
    Say = 12,
    GetSystemStatus = 13,
  };

  virtual ~QueueMessage() = default;

  int type;
  BaseStatusListener *listener;

 protected:
  QueueMessage(int type, BaseStatusListener *listener) : type(type), listener(listener) {}
};

class ExitQueueMessage : public QueueMessage {
 public:
  ExitQueueMessage() : QueueMessage(Exit, nullptr) {}
};

class SetListeningQueueMessage : public QueueMessage {
 public:
  SetListeningQueueMessage(bool open, StatusListener *l)
      : QueueMessage(SetListening, l), open(open) {}
  bool open;
};

class SetActivationModeQueueMessage : public QueueMessage {
 public:
  explicit SetActivationModeQueueMessage(int mode)
      : QueueMessage(SetActivationMode, nullptr), mode(mode) {}
  int mode;
};

class PlayQueueMessage : public QueueMessage {
 public:
  PlayQueueMessage(const std::vector<std::string> &files, StatusListener *l)
      : QueueMessage(Play, l), files(files) {}
  std::vector<std::string> files;
};

class StopPlaybackQueueMessage : public QueueMessage {
 public:
  explicit StopPlaybackQueueMessage(StatusListener *l) : QueueMessage(StopPlayback, l) {}
};

class SetPowerSavingQueueMessage : public QueueMessage {
 public:
  SetPowerSavingQueueMessage(bool on, StatusListener *l)
      : QueueMessage(SetPowerSaving, l), on(on) {}
  bool on;
};

class LoadDynamicSlotQueueMessage : public QueueMessage {
 public:
  LoadDynamicSlotQueueMessage(const std::string &slotName,
                              const std::vector<DynamicSlotEntry> &entries, StatusListener *l)
      : QueueMessage(LoadDynamicSlot, l), slotName(slotName), entries(entries) {}
  std::string slotName;
  std::vector<DynamicSlotEntry> entries;
};

class UnloadDynamicSlotQueueMessage : public QueueMessage {
 public:
  UnloadDynamicSlotQueueMessage(const std::string &slotName, StatusListener *l)
      : QueueMessage(UnloadDynamicSlot, l), slotName(slotName) {}
  std::string slotName;
};

class GetDynamicSlotNamesQueueMessage : public QueueMessage {
 public:
  explicit GetDynamicSlotNamesQueueMessage(DynamicSlotNamesListener *l)
      : QueueMessage(GetDynamicSlotNames, l) {}
  std::vector<std::string> names;
};

class LoadIgnoreValuesQueueMessage : public QueueMessage {
 public:
  LoadIgnoreValuesQueueMessage(const std::vector<std::string> &values, StatusListener *l)
      : QueueMessage(LoadIgnoreValues, l), values(values) {}
  std::vector<std::string> values;
};

class UnloadIgnoreValuesQueueMessage : public QueueMessage {
 public:
  explicit UnloadIgnoreValuesQueueMessage(StatusListener *l) : QueueMessage(UnloadIgnoreValues, l) {}
};

class SetResourcesQueueMessage : public QueueMessage {
 public:
  explicit SetResourcesQueueMessage(const std::string &path)
      : QueueMessage(SetResources, nullptr), path(path) {}
  std::string path;
};

class SayQueueMessage : public QueueMessage {
 public:
  SayQueueMessage(const std::string &text, StatusListener *l) : QueueMessage(Say, l), text(text) {}
  std::string text;
};

class GetSystemStatusQueueMessage : public QueueMessage {
 public:
  explicit GetSystemStatusQueueMessage(SystemStatusListener *l)
      : QueueMessage(GetSystemStatus, l) {}
  SystemStatus status;
};

class CommandsHandler {
 public:
  explicit CommandsHandler(DialogSystem *owner) : owner_(owner) {}
  CommandsHandler(const CommandsHandler &) = delete;
  CommandsHandler &operator=(const CommandsHandler &) = delete;

  // Takes the request and appends it, then calls the wake-up (if any) so
  // that a thread waiting for audio serves it now; callable from any thread.
  void push(std::unique_ptr<QueueMessage> request);
  // Sets (or, with an empty function, clears) what push calls after
  // queueing; called under the queue mutex, so it is never called once
  // cleared.
  void setWakeUp(std::function<void()> wakeUp);
  bool hasPending();
  // Executes at most one request, outside the queue mutex. Only the thread
  // that runs the dialog system calls it.
  void processPending();
  // When a run ends nothing would ever execute what is still queued: every
  // queued request and every later one is answered at once with this
  // failure, until reopen (the next run).
  void closeWithFailure(const std::string &reason);
  void reopen();

 private:
  void handle(QueueMessage &request);
  void execute(QueueMessage &request);
  // Tells the request's listener (if any) the outcome, once.
  static void report(QueueMessage &request, bool success, const std::string &reason);

  std::deque<std::unique_ptr<QueueMessage>> queue_;
  std::function<void()> wakeUp_;
  bool closed_ = false;
  std::string closedReason_;
  std::mutex mutex_;
  DialogSystem *owner_;
};

}  // namespace dm
}  // namespace tev

#endif
