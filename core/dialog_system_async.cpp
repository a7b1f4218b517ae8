/*
 * Offers two ways to drive the one shared DialogSystem: calls that return at once and calls that
 * wait for the outcome. The first kind mostly packs its arguments into a message and pushes it
 * onto the system's command queue, and the answer comes back through the listener sent along. The
 * second kind builds on the first: it sends a listener from its own stack, sleeps until that is
 * completed and throws the reason if the request failed. Component setters and the calls that
 * start a run go straight to the system and bypass the queue.
 */
#include "core/dialog_system_async.h"

#include <memory>

#include "core/commands_handler.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"

namespace tev {
namespace dm {

// ---- DialogSystemAsync ------------------------------------------------------

DialogSystemAsync::DialogSystemAsync() : system_(&DialogSystem::instance()) {}

// The system is shared by all objects of this class, so destroying any one of them deinitialises
// it for the others too.
DialogSystemAsync::~DialogSystemAsync() { system_->deinitialise(); }

void DialogSystemAsync::setDefaultLogging() { DialogSystem::setDefaultLogging(); }

void DialogSystemAsync::setListener(DialogSystemListener *listener, bool echo) {
  system_->setListener(listener, echo);
}

void DialogSystemAsync::setSemanticProcessor(SemanticProcessor *processor) {
  system_->setSemanticProcessor(processor);
}

void DialogSystemAsync::setTts(Tts *tts) { system_->setTts(tts); }

void DialogSystemAsync::setPlayer(Player *player) { system_->setPlayer(player); }

void DialogSystemAsync::run(AppConfig &config, UserConfig &userConfig, StatusListener *listener) {
  system_->run(config, userConfig, listener);
}

void DialogSystemAsync::startThread(AppConfig &config, UserConfig &userConfig,
                                    StatusListener *listener) {
  system_->startThread(config, userConfig, listener);
}

bool DialogSystemAsync::isRunning() const { return system_->isRunning(); }

namespace {

// Request cannot be deduced and is named by the caller; the other arguments go to its constructor
// unchanged. The queue takes ownership of the message.
template <typename Request, typename... Args>
void post(DialogSystem *system, Args &&...args) {
  system->getCommandsHandler().push(std::make_unique<Request>(std::forward<Args>(args)...));
}

}  // namespace

// Returns as soon as the message is queued. A caller that needs the run to be over has to wait for
// run() itself to return.
void DialogSystemAsync::exit() { post<ExitQueueMessage>(system_); }

void DialogSystemAsync::setListening(bool open, StatusListener *listener) {
  post<SetListeningQueueMessage>(system_, open, listener);
}

void DialogSystemAsync::setActivationMode(int mode) {
  post<SetActivationModeQueueMessage>(system_, mode);
}

void DialogSystemAsync::play(const std::vector<std::string> &files, StatusListener *listener) {
  post<PlayQueueMessage>(system_, files, listener);
}

void DialogSystemAsync::stopPlayback(StatusListener *listener) {
  post<StopPlaybackQueueMessage>(system_, listener);
}

void DialogSystemAsync::setPowerSaving(bool on, StatusListener *listener) {
  post<SetPowerSavingQueueMessage>(system_, on, listener);
}

void DialogSystemAsync::loadDynamicSlot(const std::string &name,
                                        const std::vector<DynamicSlotEntry> &entries,
                                        StatusListener *listener) {
  post<LoadDynamicSlotQueueMessage>(system_, name, entries, listener);
}

void DialogSystemAsync::unloadDynamicSlot(const std::string &name, StatusListener *listener) {
  post<UnloadDynamicSlotQueueMessage>(system_, name, listener);
}

void DialogSystemAsync::getDynamicSlotNames(DynamicSlotNamesListener *listener) {
  post<GetDynamicSlotNamesQueueMessage>(system_, listener);
}

void DialogSystemAsync::loadIgnoreValues(const std::vector<std::string> &values,
                                         StatusListener *listener) {
  post<LoadIgnoreValuesQueueMessage>(system_, values, listener);
}

void DialogSystemAsync::unloadIgnoreValues(StatusListener *listener) {
  post<UnloadIgnoreValuesQueueMessage>(system_, listener);
}

void DialogSystemAsync::setResources(const std::string &path) {
  post<SetResourcesQueueMessage>(system_, path);
}

void DialogSystemAsync::say(const std::string &text, StatusListener *listener) {
  post<SayQueueMessage>(system_, text, listener);
}

void DialogSystemAsync::getSystemStatus(SystemStatusListener *listener) {
  post<GetSystemStatusQueueMessage>(system_, listener);
}

// ---- sync listeners ---------------------------------------------------------

void SyncStatusListener::complete(bool ok, const std::string &why) {
  // The result is stored before done is set, because the waiting thread reads it as soon as it
  // sees done.
  success = ok;
  reason = why;
  // Setting done under the mutex closes the gap between the waiter's test of done and its going to
  // sleep, in which a notification would be lost.
  std::lock_guard<std::mutex> lock(mutex);
  done.store(true);
  // Notified with the mutex still held. The condition variable lives on the waiter's stack, and
  // the waiter could otherwise see done, return and destroy it before this call.
  cv.notify_one();
}

void SyncListener::onCompleted(bool ok, const std::string &why) { complete(ok, why); }

void DynamicSlotNamesSyncListener::onCompleted(bool ok, const std::string &why,
                                               std::vector<std::string> received) {
  // The names have to be in place before complete(), which lets the waiting thread go on and read
  // them.
  for (std::string &n : received) names.push_back(std::move(n));
  complete(ok, why);
}

void SystemStatusSyncListener::onCompleted(bool ok, const std::string &why,
                                           SystemStatus received) {
  status = std::move(received);
  complete(ok, why);
}

// ---- DialogSystemSync -------------------------------------------------------

namespace {

// Creates the call's mutex, condition variable and listener, posts, waits
// for the outcome and throws its reason on failure.
template <typename Listener, typename PostFn>
Listener &waitFor(Listener &listener, PostFn &&postFn) {
  // Posted before the mutex is taken, so a listener completed during the post itself can lock it.
  postFn(listener);
  std::unique_lock<std::mutex> lock(listener.mutex);
  // Testing done covers an outcome that came before the wait began, as well as a wake-up without
  // cause. There is no time limit.
  listener.cv.wait(lock, [&] { return listener.done.load(); });
  if (!listener.success) throw DialogSystemException(listener.reason);
  return listener;
}

// Without a run nothing would ever answer the call.
void requireRun(const DialogSystem &system) {
  if (!system.inRun()) throw DialogSystemException("Dialog manager is not running");
}

// Declares mutex, cv and listener in the calling function, so it can be used once per scope, and
// the code after it can read the results from listener. The call expression refers to the listener
// as l.
#define VOX_SYNC_CALL(ListenerType, call)         \
  std::mutex mutex;                               \
  std::condition_variable cv;                     \
  ListenerType listener(mutex, cv);               \
  waitFor(listener, [&](ListenerType &l) { call; })

// Expands to several statements, so it needs a braced body. The check for a run comes first,
// before anything is posted.
#define VOX_SYNC_REQUEST(ListenerType, call) \
  requireRun(DialogSystem::instance());      \
  VOX_SYNC_CALL(ListenerType, call)

}  // namespace

void DialogSystemSync::setDefaultLogging() { DialogSystemAsync::setDefaultLogging(); }

void DialogSystemSync::setListener(DialogSystemListener *listener, bool echo) {
  async_.setListener(listener, echo);
}

void DialogSystemSync::setSemanticProcessor(SemanticProcessor *processor) {
  async_.setSemanticProcessor(processor);
}

void DialogSystemSync::setTts(Tts *tts) { async_.setTts(tts); }

void DialogSystemSync::setPlayer(Player *player) { async_.setPlayer(player); }

void DialogSystemSync::run(AppConfig &config, UserConfig &userConfig) {
  // No listener is needed: the call lasts as long as the run, and a failure reaches the caller as
  // an exception.
  async_.run(config, userConfig, nullptr);
}

bool DialogSystemSync::isRunning() const { return async_.isRunning(); }

// The requests for exit, activation mode and resources carry no listener, so these calls return at
// once even in this class and do not report an outcome.
void DialogSystemSync::exit() { async_.exit(); }

void DialogSystemSync::setActivationMode(int mode) { async_.setActivationMode(mode); }

void DialogSystemSync::setResources(const std::string &path) { async_.setResources(path); }

void DialogSystemSync::start(AppConfig &config, UserConfig &userConfig) {
  // Uses the form without the check for a run, since none exists yet and the check would refuse
  // the call. It returns once the start has been reported as done, or throws the reason.
  VOX_SYNC_CALL(SyncListener, async_.startThread(config, userConfig, &l));
}

void DialogSystemSync::setListening(bool open) {
  VOX_SYNC_REQUEST(SyncListener, async_.setListening(open, &l));
}

void DialogSystemSync::stopPlayback() { VOX_SYNC_REQUEST(SyncListener, async_.stopPlayback(&l)); }

void DialogSystemSync::setPowerSaving(bool on) {
  VOX_SYNC_REQUEST(SyncListener, async_.setPowerSaving(on, &l));
}

void DialogSystemSync::loadDynamicSlot(const std::string &name,
                                       const std::vector<DynamicSlotEntry> &entries) {
  VOX_SYNC_REQUEST(SyncListener, async_.loadDynamicSlot(name, entries, &l));
}

void DialogSystemSync::unloadDynamicSlot(const std::string &name) {
  VOX_SYNC_REQUEST(SyncListener, async_.unloadDynamicSlot(name, &l));
}

void DialogSystemSync::loadIgnoreValues(const std::vector<std::string> &values) {
  VOX_SYNC_REQUEST(SyncListener, async_.loadIgnoreValues(values, &l));
}

void DialogSystemSync::unloadIgnoreValues() {
  VOX_SYNC_REQUEST(SyncListener, async_.unloadIgnoreValues(&l));
}

void DialogSystemSync::say(const std::string &text) {
  VOX_SYNC_REQUEST(SyncListener, async_.say(text, &l));
}

void DialogSystemSync::play(const std::vector<std::string> &files) {
  VOX_SYNC_REQUEST(SyncListener, async_.play(files, &l));
}

std::vector<std::string> DialogSystemSync::getDynamicSlotNames() {
  VOX_SYNC_REQUEST(DynamicSlotNamesSyncListener, async_.getDynamicSlotNames(&l));
  // Reached only on success, as a failed request has already thrown.
  return listener.names;
}

SystemStatus DialogSystemSync::getSystemStatus() {
  VOX_SYNC_REQUEST(SystemStatusSyncListener, async_.getSystemStatus(&l));
  return listener.status;
}

#undef VOX_SYNC_REQUEST
#undef VOX_SYNC_CALL

}  // namespace dm
}  // namespace tev
