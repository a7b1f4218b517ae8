// MQTT front end of the dialog manager: owns the MQTT message handler,
// publishes JsonDs's outgoing texts on the send topic and hands every
// payload that arrives on the receive topic to JsonDs on its own receive
// thread.
#ifndef MESSAGING_MQTT_DS_H
#define MESSAGING_MQTT_DS_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/config_files.h"
#include "core/dialog_system_async.h"
#include "messaging/json_ds.h"
#include "messaging/message_handler/mqtt_message_handler.h"

namespace tev {
namespace dm {

class MQTT;

class MqttJsonDsListener : public JsonDsListener {
 public:
  explicit MqttJsonDsListener(MQTT *owner) : owner_(owner) {}
  void send(const std::string &message) override;

 private:
  MQTT *owner_;
};

// Writes the message handler's status texts to the log at "DBG" and tells
// the front end of every (re)connection.
class MqttInfoListener : public message_handler::EventListener {
 public:
  // Without an owner it only logs.
  explicit MqttInfoListener(MQTT *owner = nullptr) : owner_(owner) {}
  void onInfo(const std::string &text) override;
  void onConnected() override;

 private:
  MQTT *owner_;
};

class MQTT {
 public:
  // Creates the handler (which connects and subscribes) and starts the
  // receive thread. A broker that is not reachable is no error: the handler
  // keeps trying in the background.
  MQTT(const MqttConfig &config, DialogSystemAsync &facade);
  // Stops the handler, joins the receive thread, then deletes the handler.
  ~MQTT();
  MQTT(const MQTT &) = delete;
  MQTT &operator=(const MQTT &) = delete;

  JsonDsListener *jsonDsListener() { return &sender_; }
  // When this returns, no call into the previous JsonDs runs or will start.
  void setJsonDs(JsonDs *json);

  const MqttConfig &config() const { return config_; }
  message_handler::MqttMessageHandler &handler() { return *handler_; }

 private:
  friend class MqttJsonDsListener;
  friend class MqttInfoListener;
  void receiveLoop();
  void onConnected();

  MqttConfig config_;
  JsonDs *json_ = nullptr;
  DialogSystemAsync &facade_;
  MqttJsonDsListener sender_{this};
  MqttInfoListener info_{this};
  std::atomic<bool> stop_{false};
  std::thread receiveThread_;
  std::unique_ptr<message_handler::MqttMessageHandler> handler_;
  std::mutex handOverMutex_;
};

}  // namespace dm
}  // namespace tev

#endif
