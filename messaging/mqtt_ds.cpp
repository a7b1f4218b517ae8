/*
 * Links JsonDs to an MQTT message handler in both directions. Outgoing texts pass through the
 * listener straight into the handler, without a lock, so JsonDs can answer from inside an incoming
 * call. Payloads travel the other way on the receive thread, which shares handOverMutex_ with the
 * connect notification and with setJsonDs.
 */
#include "messaging/mqtt_ds.h"

#include <exception>

#include "core/log/log.h"

namespace tev {
namespace dm {

void MqttJsonDsListener::send(const std::string &message) {
  const std::string &topic = owner_->config_.sendTopic;
  LOG_DEBUG("Sending on (%s) the message (%s)", topic.c_str(), message.c_str());
  owner_->handler_->send(message_handler::Message(message, topic, 0));
}

void MqttInfoListener::onInfo(const std::string &text) { LOG_DEBUG("%s", text.c_str()); }

void MqttInfoListener::onConnected() {
  if (owner_ != nullptr) owner_->onConnected();
}

// A system status published while the broker was away is lost: every
// connection publishes it again.
void MQTT::onConnected() {
  std::lock_guard<std::mutex> lock(handOverMutex_);
  if (json_ != nullptr) json_->onConnected();
}

MQTT::MQTT(const MqttConfig &config, DialogSystemAsync &facade) : config_(config), facade_(facade) {
  message_handler::MqttMessageHandlerConfig c;
  c.messagingType = message_handler::Sync;
  c.eventListener = &info_;
  c.serverUri = "tcp://" + config_.host;
  c.clientId = config_.clientId;
  c.topics = {message_handler::SubscriptionTopic(config_.recvTopic, 0)};
  c.qos = config_.qos;
  c.keepAlive = static_cast<int>(config_.keepAlive);
  c.willTopic = config_.sendTopic;
  c.willPayload = config_.lastWillPayload;
  handler_ = std::make_unique<message_handler::MqttMessageHandler>(c);
  // Started last because the loop uses handler_ at once. A connection reported before setJsonDs
  // finds json_ null and is not passed on.
  receiveThread_ = std::thread(&MQTT::receiveLoop, this);
}

MQTT::~MQTT() {
  LOG_DEBUG("MQTT De-Initialisation");
  // The flag is set before the handler stops, so a receive() that returns then ends the loop. The
  // handler is deleted only after the join, as the thread still uses it.
  stop_.store(true);
  handler_->stop();
  if (receiveThread_.joinable()) receiveThread_.join();
  handler_.reset();
}

void MQTT::setJsonDs(JsonDs *json) {
  std::lock_guard<std::mutex> lock(handOverMutex_);
  json_ = json;
}

void MQTT::receiveLoop() {
  while (!stop_.load()) {
    message_handler::Message message = handler_->receive();
    if (message.payload.empty()) continue;
    // Nothing about one message may end the thread.
    try {
      // Plain text: a topic's brackets or dots are not a pattern.
      if (message.topic.find(config_.recvTopic) == std::string::npos) {
        LOG_ERROR("Incoming message has unknown event");
        continue;
      }
      // Held during the whole call, so setJsonDs waits for it to finish. The mutex is not
      // recursive: calling setJsonDs from inside onIncomingMessage would deadlock.
      std::lock_guard<std::mutex> lock(handOverMutex_);
      if (json_ != nullptr) json_->onIncomingMessage(message.payload);
    } catch (const std::exception &e) {
      LOG_ERROR("Incoming message dropped: %s", e.what());
    } catch (...) {
      LOG_ERROR("Incoming message dropped");
    }
  }
}

}  // namespace dm
}  // namespace tev
