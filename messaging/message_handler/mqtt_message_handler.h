/*
 * MQTT transport of the messaging library over the Paho asynchronous client.
 * Connects once in the constructor; when that first attempt fails, a
 * background thread keeps trying until the broker answers. After every
 * (re)connection the configured topics are subscribed again, so a broker
 * that starts late or restarts without a stored session does not leave the
 * handler deaf.
 */
#ifndef MESSAGING_MESSAGE_HANDLER_MQTT_MESSAGE_HANDLER_H
#define MESSAGING_MESSAGE_HANDLER_MQTT_MESSAGE_HANDLER_H

#include "messaging/message_handler/message_handler.h"

#include <mqtt/async_client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>

namespace message_handler {

class MqttMessageHandler : public MessageHandler, public virtual mqtt::callback {
public:
  // The configuration must be an MqttMessageHandlerConfig (std::bad_cast
  // otherwise). Returns once the first connection attempt has completed.
  explicit MqttMessageHandler(const MessageHandlerConfig &config);
  ~MqttMessageHandler() override;

  void transmit(const Message &message) override;

  void connection_lost(const std::string &cause) override;
  void message_arrived(mqtt::const_message_ptr msg) override;
  void delivery_complete(mqtt::delivery_token_ptr token) override;
  void connected(const std::string &cause) override;

  // Priority of the first configured topic equal to the given one, none when
  // no entry matches.
  std::optional<int32_t> topicPriority(const std::string &topic) const;

  bool isConnected() const;
  // Subscriptions the broker has confirmed since construction.
  size_t confirmedSubscriptions() const { return confirmedSubscriptions_.load(); }

protected:
  void waitForDeliveries();

private:
  class ConnectionListener : public virtual mqtt::iaction_listener {
  public:
    explicit ConnectionListener(MqttMessageHandler *handler) : handler_(handler) {}
    void on_failure(const mqtt::token &token) override;
    void on_success(const mqtt::token &token) override;

  private:
    MqttMessageHandler *handler_;
  };

  class SubscriptionListener : public virtual mqtt::iaction_listener {
  public:
    explicit SubscriptionListener(MqttMessageHandler *handler) : handler_(handler) {}
    void on_failure(const mqtt::token &token) override;
    void on_success(const mqtt::token &token) override;

  private:
    MqttMessageHandler *handler_;
  };

  class PublishListener : public virtual mqtt::iaction_listener {
  public:
    explicit PublishListener(MqttMessageHandler *handler) : handler_(handler) {}
    void on_failure(const mqtt::token &token) override;
    void on_success(const mqtt::token &token) override;

  private:
    MqttMessageHandler *handler_;
    void finish(const mqtt::token &token, const char *text);
  };

  // Reports a text from inside a client library callback, where nothing
  // may be thrown.
  void safeInfo(const std::string &info) noexcept;
  void subscribeAll();
  void retryLoop();
  void stopRetrying();

  MqttMessageHandlerConfig config_;
  std::unique_ptr<mqtt::async_client> client_;
  mqtt::connect_options connectOptions_;

  // Publishes not yet answered, for the wait on exit.
  void forgetPending(uint64_t id);
  std::unordered_set<uint64_t> pendingIds_;
  std::mutex pendingMutex_;
  std::condition_variable pendingCv_;
  uint64_t nextMessageId_ = 0;

  ConnectionListener connectionListener_{this};
  SubscriptionListener subscriptionListener_{this};
  PublishListener publishListener_{this};

  std::atomic<bool> connectReported_{false};
  std::atomic<size_t> confirmedSubscriptions_{0};

  // Flow control of unanswered publishes (see kInFlightWindow).
  void publishAnswered() noexcept;
  void onStop() override;
  // From the first stop on, every wait of the exit (the sender's last
  // message, the flush, the wait for answers) ends by one deadline,
  // deliveryWaitMs after that stop.
  void beginExit();
  std::chrono::steady_clock::time_point exitDeadline();
  std::mutex flowMutex_;
  std::condition_variable flowCv_;
  size_t inFlight_ = 0;
  bool exiting_ = false;  // guarded by flowMutex_
  std::chrono::steady_clock::time_point exitDeadline_;  // guarded by flowMutex_
  std::atomic<bool> linkUp_{false};

  // Set when destruction begins: from then on a (re)connection that the
  // client library still completes subscribes nothing, as the client may
  // already be on its way out.
  std::mutex closingMutex_;
  bool closing_ = false;

  std::mutex retryMutex_;
  std::condition_variable retryCv_;
  bool retryStop_ = false;
  std::thread retryThread_;
};

} // namespace message_handler

#endif
