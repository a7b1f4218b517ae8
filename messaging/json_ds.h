// The JSON message protocol of the dialog manager (version "1.6.0"): every
// outward event of the dialog system becomes one JSON message for a sink,
// and every incoming JSON command becomes one queued request whose outcome
// is answered with a "response" message.
#ifndef MESSAGING_JSON_DS_H
#define MESSAGING_JSON_DS_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/dialog_system_async.h"
#include "core/dialog_system_listener.h"
#include "core/status.h"
#include "core/status_listeners.h"
#include "recognition/result.h"

namespace tev {
namespace dm {

class JsonDs;

// Sink of complete outgoing message texts. Must accept calls from several
// threads at once.
class JsonDsListener {
 public:
  virtual void send(const std::string &message) = 0;

 protected:
  ~JsonDsListener() = default;
};

class BaseResultListener {
 public:
  virtual ~BaseResultListener() = default;
};

// What every answering listener knows about the request it answers.
class JsonDsResultListener : public BaseResultListener {
 public:
  JsonDsResultListener(const std::string &requester, const std::string &requestId, JsonDs *owner)
      : requester(requester), requestId(requestId), owner(owner) {}

  std::string requester;
  std::string requestId;
  JsonDs *owner;

 protected:
  // Sends the response with this content and leaves the owner's pending list.
  void answer(const rapidjson::Document &content);
};

class ResultListener : public JsonDsResultListener, public StatusListener {
 public:
  using JsonDsResultListener::JsonDsResultListener;
  void onCompleted(bool success, const std::string &reason) override;
};

class DynamicSlotNamesResultListener : public JsonDsResultListener, public DynamicSlotNamesListener {
 public:
  using JsonDsResultListener::JsonDsResultListener;
  void onCompleted(bool success, const std::string &reason, std::vector<std::string> names) override;
};

class SystemStatusResultListener : public JsonDsResultListener, public SystemStatusListener {
 public:
  using JsonDsResultListener::JsonDsResultListener;
  void onCompleted(bool success, const std::string &reason, SystemStatus status) override;
};

// Publishes the outcome of a status request as the "system_status" event.
class SystemStatusEventListener : public JsonDsResultListener, public SystemStatusListener {
 public:
  using JsonDsResultListener::JsonDsResultListener;
  void onCompleted(bool success, const std::string &reason, SystemStatus status) override;
};

class JsonDs : public DialogSystemListener {
 public:
  static const char *const kVersion;  // "1.6.0"

  JsonDs(DialogSystemAsync &facade, const std::string &source, JsonDsListener *sink);
  ~JsonDs() override;
  JsonDs(const JsonDs &) = delete;
  JsonDs &operator=(const JsonDs &) = delete;

  void onResult(const Result &result) override;
  void onListening(bool listening) override;
  void onPlaying(bool playing) override;
  void onReady(const SystemStatus &status) override;
  void onError(const std::string &text) override;

  // An application-specific dialog manager has fixed resources: it refuses
  // "set_resources" whatever its value.
  void setApplicationSpecific(bool on) { applicationSpecific_ = on; }

  // Validates one incoming payload and executes it; never throws. Called on
  // the MQTT receive thread, one message at a time.
  void onIncomingMessage(const std::string &payload);
  // The broker connection came up (again): once the dialog system has been
  // ready, its status is published again as the "system_status" event.
  void onConnected();

  // The message text: "header" (source, type, for "response" also
  // requester and request_id, version) and "content".
  std::string createMessage(const rapidjson::Document &content, const std::string &type,
                            const std::string &requester, const std::string &requestId) const;

  // Content builders.
  void eventToJson(rapidjson::Document &content, const std::string &name, const std::string &value) const;
  void resultToJson(rapidjson::Document &content, const Result &result) const;
  void statusEventToJson(rapidjson::Document &content, const SystemStatus &status) const;
  // Adds the status members to an object.
  void statusResponseToJson(rapidjson::Value &object, rapidjson::Document::AllocatorType &allocator,
                            const SystemStatus &status) const;
  // Throws RequestRejectedException "Unexpected activation mode string".
  static std::string activationModeName(int mode);

  // Pending result listeners.
  void addPending(const std::shared_ptr<JsonDsResultListener> &listener);
  // Removes every entry that points to the listener and hands the last one
  // back (empty when there was none), so the caller decides when it ends.
  std::shared_ptr<JsonDsResultListener> takePending(const JsonDsResultListener *listener);
  size_t pendingCount() const;

  void send(const std::string &message) const;
  const std::string &source() const { return source_; }
  const std::string &version() const { return version_; }

 private:
  static void statusMembers(rapidjson::Value &object, rapidjson::Document::AllocatorType &allocator,
                            const SystemStatus &status);
  void sendEvent(const std::string &name, const std::string &value, const char *logLine);
  void handleIncoming(const std::string &payload, std::string &requester, std::string &requestId,
                      std::shared_ptr<JsonDsResultListener> &created);
  template <typename L>
  L *createListener(const std::string &requester, const std::string &requestId,
                    std::shared_ptr<JsonDsResultListener> &created);

  DialogSystemAsync &facade_;
  JsonDsListener *sink_;
  std::string source_;
  std::string version_;
  std::atomic<bool> applicationSpecific_{false};
  std::atomic<bool> readySeen_{false};
  std::vector<std::shared_ptr<JsonDsResultListener>> pending_;
  mutable std::mutex pendingMutex_;
};

}  // namespace dm
}  // namespace tev

#endif
