/*
 * Transport-neutral core of the messaging library: an outgoing queue that
 * one sender thread drains into the transport, an incoming queue that the
 * transport fills, and one status channel (EventListener::onInfo). The
 * library writes no log of its own.
 */
#ifndef MESSAGING_MESSAGE_HANDLER_MESSAGE_HANDLER_H
#define MESSAGING_MESSAGE_HANDLER_MESSAGE_HANDLER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace message_handler {

// Refused use of the library (a wrong configuration or call).
class UsageError : public std::logic_error {
public:
  explicit UsageError(const std::string &what = std::string()) : std::logic_error(what) {}
};

struct Message {
  Message() = default;
  Message(const std::string &payload_, const std::string &topic_, int32_t priority_)
      : topic(topic_), payload(payload_), priority(priority_) {}

  std::string topic;
  std::string payload;
  int32_t priority = 0;
};

struct SubscriptionTopic {
  SubscriptionTopic() = default;
  SubscriptionTopic(const std::string &topic_, int32_t priority_) : topic(topic_), priority(priority_) {}

  std::string topic;
  int32_t priority = 0;
};

enum MessagingType : int {
  Async = 0, // incoming messages go straight to EventListener::onMessage
  Sync = 1,  // incoming messages are queued for receive()
};

class EventListener {
public:
  virtual void onMessage(const Message &message) { (void)message; }
  virtual void onInfo(const std::string &info) { (void)info; }
  // The transport is connected (the first time or again) and subscribed.
  virtual void onConnected() {}
  virtual ~EventListener() = default;
};

class MessageHandlerConfig {
public:
  virtual ~MessageHandlerConfig() = default;

  int messagingType = Async;
  EventListener *eventListener = nullptr; // not owned
  bool trackDelivery = true;
  uint32_t deliveryWaitMs = 1000;
};

class MqttMessageHandlerConfig : public MessageHandlerConfig {
public:
  std::string serverUri;
  std::string clientId;
  std::vector<SubscriptionTopic> topics;
  int qos = 2;
  int keepAlive = 60;
  std::string willTopic;
  std::string willPayload;
};

class MessageHandler {
public:
  explicit MessageHandler(const MessageHandlerConfig &config);
  virtual ~MessageHandler();

  MessageHandler(const MessageHandler &) = delete;
  MessageHandler &operator=(const MessageHandler &) = delete;

  // Queues a copy for the sender thread; never waits for the transport.
  void send(const Message &message);
  // Sync type only: blocks until a message arrives or the handler stops;
  // a stopped handler returns the empty message.
  Message receive();
  // Wakes every waiter and joins the sender thread. Idempotent.
  void stop();

  // Sends exactly one message over the transport.
  virtual void transmit(const Message &message) = 0;

protected:
  void handleIncoming(const Message &message);
  void notifyInfo(const std::string &info);
  void notifyConnected();
  // Transmits everything still queued, highest priority first.
  void flushOutgoing();

  bool trackDelivery() const { return trackDelivery_; }
  uint32_t deliveryWaitMs() const { return deliveryWaitMs_; }
  // Called by stop() before it joins the sender thread, which may be inside
  // transmit: wakes whatever transmit waits for.
  virtual void onStop() {}

private:
  // Messages of equal priority leave in the order they were queued.
  struct Entry {
    Message message;
    uint64_t sequence;
  };
  struct EntryOrder {
    bool operator()(const Entry &a, const Entry &b) const {
      if (a.message.priority != b.message.priority)
        return a.message.priority < b.message.priority;
      return a.sequence > b.sequence;
    }
  };
  using Queue = std::priority_queue<Entry, std::vector<Entry>, EntryOrder>;

  void senderLoop();

  std::atomic<bool> stopped_{false};

  Queue incoming_;
  uint64_t incomingSequence_ = 0;
  std::mutex incomingMutex_;
  std::condition_variable incomingCv_;

  Queue outgoing_;
  uint64_t outgoingSequence_ = 0;
  std::mutex outgoingMutex_;
  std::condition_variable outgoingCv_;

  int messagingType_;
  EventListener *eventListener_;
  bool trackDelivery_;
  uint32_t deliveryWaitMs_;

  std::mutex joinMutex_;
  std::thread sender_;
};

} // namespace message_handler

#endif
