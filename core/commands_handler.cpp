/*
 * Queues requests from several threads and runs them one at a time against the dialog system. A
 * request enters through push, is taken out by processPending and goes through handle to execute,
 * after which report passes the outcome to its listener. The mutex guards the queue, the wake-up
 * and the closed state, but is never held while a request executes or a listener is told, so that
 * code may push again. closeWithFailure and reopen bracket the time in which requests are answered
 * without being executed.
 */
#include "core/commands_handler.h"

#include "core/dialog_system_listener.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/log/log.h"

namespace tev {
namespace dm {

// The closed check and the append share one lock, so no request can slip into the queue behind
// closeWithFailure's swap. A null request is dropped without any report.
void CommandsHandler::push(std::unique_ptr<QueueMessage> request) {
  if (!request) return;
  std::string refusal;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
      queue_.push_back(std::move(request));
      // Runs with the mutex held, so the wake-up must not call back into this handler: std::mutex
      // is not recursive.
      if (wakeUp_) wakeUp_();
      return;
    }
    // Copied under the lock because another thread may change the reason once the lock is
    // released.
    refusal = closedReason_;
  }
  // The request was not moved on this path, so it is still owned here; its listener is called on
  // the pushing thread.
  report(*request, false, refusal);
}

void CommandsHandler::closeWithFailure(const std::string &reason) {
  std::deque<std::unique_ptr<QueueMessage>> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    closedReason_ = reason;
    // Swapping empties the queue in one step and lets the listeners run after the lock is
    // released.
    left.swap(queue_);
  }
  for (std::unique_ptr<QueueMessage> &request : left) {
    try {
      report(*request, false, reason);
    } catch (...) {
      // The other waiting callers must still hear the outcome.
      LOG_ERROR("A status listener failed while the queue was closed");
    }
  }
}

// The old reason may stay, since push reads it only while closed_ is set.
void CommandsHandler::reopen() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = false;
}

void CommandsHandler::setWakeUp(std::function<void()> wakeUp) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakeUp_ = std::move(wakeUp);
}

bool CommandsHandler::hasPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !queue_.empty();
}

void CommandsHandler::processPending() {
  std::unique_ptr<QueueMessage> request;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return;
    // Removed before it runs, so a request whose handling throws is not executed again.
    request = std::move(queue_.front());
    queue_.pop_front();
  }
  handle(*request);
}

// The casts rely on type matching the concrete class, which the message constructors ensure by
// setting it themselves. Results of the two Get requests are stored in the request, where report
// finds them.
void CommandsHandler::execute(QueueMessage &request) {
  DialogSystem &ds = *owner_;
  switch (request.type) {
    case QueueMessage::Exit:
      ds.exit();
      break;
    case QueueMessage::SetListening:
      ds.setListening(static_cast<SetListeningQueueMessage &>(request).open);
      break;
    case QueueMessage::SetActivationMode:
      ds.setActivationMode(static_cast<SetActivationModeQueueMessage &>(request).mode);
      break;
    case QueueMessage::Play:
      ds.play(static_cast<PlayQueueMessage &>(request).files);
      break;
    case QueueMessage::StopPlayback:
      ds.stopPlayback();
      break;
    case QueueMessage::SetPowerSaving:
      ds.setPowerSavingMode(static_cast<SetPowerSavingQueueMessage &>(request).on);
      break;
    case QueueMessage::LoadDynamicSlot: {
      auto &r = static_cast<LoadDynamicSlotQueueMessage &>(request);
      ds.loadDynamicSlot(r.slotName, r.entries);
      break;
    }
    case QueueMessage::UnloadDynamicSlot:
      ds.unloadDynamicSlot(static_cast<UnloadDynamicSlotQueueMessage &>(request).slotName);
      break;
    case QueueMessage::GetDynamicSlotNames:
      static_cast<GetDynamicSlotNamesQueueMessage &>(request).names = ds.getDynamicSlotNames();
      break;
    case QueueMessage::LoadIgnoreValues:
      ds.loadIgnoreValues(static_cast<LoadIgnoreValuesQueueMessage &>(request).values);
      break;
    case QueueMessage::UnloadIgnoreValues:
      ds.unloadIgnoreValues();
      break;
    case QueueMessage::SetResources:
      ds.setResources(static_cast<SetResourcesQueueMessage &>(request).path);
      break;
    case QueueMessage::Say:
      ds.say(static_cast<SayQueueMessage &>(request).text);
      break;
    case QueueMessage::GetSystemStatus:
      static_cast<GetSystemStatusQueueMessage &>(request).status = ds.getSystemStatus();
      break;
    default:
      LOG_WARNING("Unknown message type received and ignored");
      break;
  }
}

// Turns the way execute ends into an outcome: a rejection fails just this request, while anything
// else thrown also ends in exit. The preset reason is passed on unchanged on success and for
// exceptions of other types.
void CommandsHandler::handle(QueueMessage &request) {
  std::string reason = "Unexpected error occured";
  bool success = false;
  bool critical = false;
  try {
    execute(request);
    success = true;
  } catch (const RequestRejectedException &e) {
    reason = e.what();
    if (request.listener == nullptr) LOG_ERROR("Call without response failed: %s", reason.c_str());
  } catch (const DialogSystemException &e) {
    reason = e.what();
    critical = true;
  } catch (...) {
    critical = true;
  }

  // Outside the try block, so an exception from a listener reaches the caller of processPending
  // and is not taken for a failed request.
  report(request, success, reason);

  if (critical) {
    LOG_ERROR("Critical error occurred while processing request. Exiting.");
    if (DialogSystemListener *l = owner_->getListener()) l->onError(reason);
    owner_->exit();
  }
}

// Exactly one report per request; a listener that throws is not called
// again.
void CommandsHandler::report(QueueMessage &request, bool success, const std::string &reason) {
  if (request.listener != nullptr) {
    switch (request.type) {
      case QueueMessage::GetDynamicSlotNames:
        // A listener of another kind gives null here and is skipped. After a failed execution the
        // names are still passed, as the request holds them.
        if (auto *l = dynamic_cast<DynamicSlotNamesListener *>(request.listener)) {
          l->onCompleted(success, reason,
                         static_cast<GetDynamicSlotNamesQueueMessage &>(request).names);
        }
        break;
      case QueueMessage::GetSystemStatus:
        if (auto *l = dynamic_cast<SystemStatusListener *>(request.listener)) {
          l->onCompleted(success, reason, static_cast<GetSystemStatusQueueMessage &>(request).status);
        }
        break;
      default:
        if (auto *l = dynamic_cast<StatusListener *>(request.listener)) {
          l->onCompleted(success, reason);
        }
        break;
    }
  }
}

}  // namespace dm
}  // namespace tev
