#include "messaging/message_handler/mqtt_message_handler.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace message_handler {

namespace {

// Pause between two attempts of a first connection that failed, and the
// bounds of the client library's own reconnect back-off (seconds).
constexpr int kRetryMinSeconds = 1;
constexpr int kRetryMaxSeconds = 5;
// Publishes the client library holds at once before it refuses more; a
// burst beyond this waits in our own queue until the library has room.
constexpr int kClientBuffer = 1000;
constexpr auto kBufferFullWait = std::chrono::seconds(10);
// Unanswered publishes at a time. An MQTT 3.1.1 broker cannot tell a client
// its limit; mosquitto acknowledges but drops what exceeds its own
// (max_inflight_messages, 20 by default), so stay below it.
constexpr size_t kInFlightWindow = 16;
constexpr auto kInFlightWait = std::chrono::seconds(10);

void *contextFromId(uint64_t id) { return reinterpret_cast<void *>(static_cast<uintptr_t>(id)); }
uint64_t idFromContext(void *context) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)); }

// The broker's port in a server URI ("tcp://host:1883", "ssl://[::1]:8883",
// "mqtt://host"), the scheme's default when the URI names none; 0 when the
// URI has no port to go by.
int brokerPort(const std::string &uri) {
  size_t at = uri.find("://");
  std::string scheme = at == std::string::npos ? "tcp" : uri.substr(0, at);
  std::string rest = at == std::string::npos ? uri : uri.substr(at + 3);
  rest = rest.substr(0, rest.find('/'));
  size_t colon = rest.rfind(':');
  if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
    char *end = nullptr;
    long port = std::strtol(rest.c_str() + colon + 1, &end, 10);
    return *end == '\0' && port > 0 && port < 65536 ? static_cast<int>(port) : 0;
  }
  if (scheme == "tcp" || scheme == "mqtt")
    return 1883;
  if (scheme == "ssl" || scheme == "mqtts")
    return 8883;
  return 0;
}

// The broker's host in a server URI, without the brackets of an IPv6
// address.
std::string brokerHost(const std::string &uri) {
  size_t at = uri.find("://");
  std::string rest = at == std::string::npos ? uri : uri.substr(at + 3);
  rest = rest.substr(0, rest.find('/'));
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    return close == std::string::npos ? std::string() : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.rfind(':'));
}

// An address as 16 bytes, IPv4 in its IPv6-mapped form, so that a socket of
// either family compares with a resolved address of either family.
bool addressBytes(const sockaddr *address, unsigned char out[16], int *port) {
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (address->sa_family == AF_INET) {
    const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
    std::memcpy(out, kMapped, 12);
    std::memcpy(out + 12, &v4->sin_addr, 4);
    *port = ntohs(v4->sin_port);
    return true;
  }
  if (address->sa_family == AF_INET6) {
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
    std::memcpy(out, &v6->sin6_addr, 16);
    *port = ntohs(v6->sin6_port);
    return true;
  }
  return false;
}

// The broker's addresses as the resolver gives them now, which is what the
// client library has just connected to.
std::vector<std::vector<unsigned char>> brokerAddresses(const std::string &host) {
  std::vector<std::vector<unsigned char>> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    return out;
  for (addrinfo *a = found; a != nullptr; a = a->ai_next) {
    unsigned char bytes[16];
    int ignored = 0;
    if (addressBytes(a->ai_addr, bytes, &ignored))
      out.emplace_back(bytes, bytes + 16);
  }
  freeaddrinfo(found);
  return out;
}

// The client library writes the PUBCOMP of a request and then the PUBLISH of
// its answer as two small segments; Nagle's algorithm holds the second until
// the broker's delayed ACK of the first, about 40 ms, twice in a QoS 2 round
// trip. The library has no setting for TCP_NODELAY, so it is set on its
// socket: the TCP socket of this process whose peer is the broker's address
// and port. Another client of the same broker in the process gets it as
// well, which only sends its small packets sooner.
void sendWithoutDelay(const std::string &host, int port) {
  if (port <= 0)
    return;
  const std::vector<std::vector<unsigned char>> addresses = brokerAddresses(host);
  if (addresses.empty())
    return;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return;
  while (dirent *entry = readdir(dir)) {
    char *end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || end == entry->d_name || fd == dirfd(dir))
      continue;
    struct stat st;
    int type = 0;
    socklen_t len = sizeof type;
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
      continue;
    sockaddr_storage peer{};
    len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &len) != 0)
      continue;
    unsigned char peerBytes[16];
    int peerPort = -1;
    if (!addressBytes(reinterpret_cast<const sockaddr *>(&peer), peerBytes, &peerPort) || peerPort != port ||
        std::find(addresses.begin(), addresses.end(), std::vector<unsigned char>(peerBytes, peerBytes + 16)) ==
            addresses.end())
      continue;
    int one = 1;
    setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  closedir(dir);
}

} // namespace

MqttMessageHandler::MqttMessageHandler(const MessageHandlerConfig &config)
    : MessageHandler(config), config_(dynamic_cast<const MqttMessageHandlerConfig &>(config)) {
  client_ = std::make_unique<mqtt::async_client>(config_.serverUri, config_.clientId,
                                                 mqtt::create_options(MQTTVERSION_DEFAULT, kClientBuffer), nullptr);

  connectOptions_.set_keep_alive_interval(config_.keepAlive);
  connectOptions_.set_clean_session(false);
  connectOptions_.set_automatic_reconnect(kRetryMinSeconds, kRetryMaxSeconds);
  if (!config_.willTopic.empty() && !config_.willPayload.empty())
    connectOptions_.set_will(mqtt::will_options(config_.willTopic, config_.willPayload, 0, false));

  client_->set_callback(*this);

  notifyInfo("Connecting to the MQTT server...");
  try {
    connectReported_.store(false);
    client_->connect(connectOptions_, nullptr, connectionListener_)->wait();
  } catch (const mqtt::exception &) {
    notifyInfo("ERROR: Unable to connect to MQTT server: " + config_.serverUri);
    retryThread_ = std::thread(&MqttMessageHandler::retryLoop, this);
  }
}

MqttMessageHandler::~MqttMessageHandler() {
  {
    std::lock_guard<std::mutex> lock(closingMutex_);
    closing_ = true;
  }
  beginExit();
  stop();
  stopRetrying();

  if (trackDelivery()) {
    try {
      flushOutgoing();
    } catch (const std::exception &) {
      safeInfo("Error while sending output messages on exit");
    }
    // What was sent may still be answered before the deadline.
    try {
      waitForDeliveries();
    } catch (const std::exception &) {
    }
  }

  try {
    client_->disconnect()->wait();
    safeInfo("MQTT disconnected");
  } catch (const std::exception &) {
    safeInfo("MQTT disconnecting failed");
  }

  client_.reset();
  safeInfo("MQTT destroyed");
}

bool MqttMessageHandler::isConnected() const { return client_ && client_->is_connected(); }

void MqttMessageHandler::transmit(const Message &message) {
  if (!client_->is_connected()) {
    notifyInfo("Sending with not connected MQTT broker");
    return;
  }
  {
    // Wait for room in the window; a window that never drains (answers
    // lost with the connection) does not hold the sender for ever.
    // The client library's own lock must not be taken under flowMutex_:
    // it calls the publish listener with that lock held.
    // On exit the wait ends at the exit deadline, and a message that found
    // no room by then is not sent.
    std::unique_lock<std::mutex> lock(flowMutex_);
    const auto limit = std::chrono::steady_clock::now() + kInFlightWait;
    auto room = [this] { return inFlight_ < kInFlightWindow || !linkUp_.load(); };
    while (!room()) {
      const auto until = exiting_ ? std::min(limit, exitDeadline_) : limit;
      if (std::chrono::steady_clock::now() >= until)
        break;
      flowCv_.wait_until(lock, until);
    }
    if (!room() && exiting_)
      throw std::runtime_error("no room to send before the exit deadline");
    ++inFlight_;
  }
  if (!client_->is_connected()) {
    publishAnswered();
    notifyInfo("Sending with not connected MQTT broker");
    return;
  }
  uint64_t id = 0;
  if (trackDelivery()) {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    id = nextMessageId_++;
    pendingIds_.insert(id);
  }
  try {
    auto giveUp = std::chrono::steady_clock::now() + kBufferFullWait;
    for (;;) {
      try {
        client_->publish(message.topic, message.payload.data(), message.payload.size(), config_.qos, false,
                         contextFromId(id), publishListener_);
        break;
      } catch (const mqtt::exception &e) {
        // The client library's buffer is full: wait until it has sent some.
        if (e.get_return_code() != MQTTASYNC_MAX_BUFFERED_MESSAGES || !client_->is_connected() ||
            std::chrono::steady_clock::now() >= std::min(giveUp, exitDeadline()))
          throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  } catch (...) {
    // Refused at once: no answer will come for this id.
    publishAnswered();
    if (trackDelivery())
      forgetPending(id);
    throw;
  }
}

void MqttMessageHandler::connection_lost(const std::string &cause) {
  connectReported_.store(false);
  {
    std::lock_guard<std::mutex> lock(flowMutex_);
    linkUp_.store(false);
  }
  flowCv_.notify_all(); // a sender waiting for room sees the lost connection
  if (cause.empty())
    safeInfo("Connection lost");
  else
    safeInfo("Connection lost  cause: " + cause);
}

void MqttMessageHandler::message_arrived(mqtt::const_message_ptr msg) {
  try {
    if (!msg)
      return;
    const std::string &topic = msg->get_topic();
    std::optional<int32_t> priority = topicPriority(topic);
    if (!priority) {
      safeInfo("Dropping message on unexpected topic: " + topic);
      return;
    }
    handleIncoming(Message(msg->to_string(), topic, *priority));
  } catch (const std::exception &e) {
    safeInfo(std::string("Incoming message dropped: ") + e.what());
  } catch (...) {
    safeInfo("Incoming message dropped");
  }
}

void MqttMessageHandler::delivery_complete(mqtt::delivery_token_ptr) { safeInfo("Delivery complete"); }

void MqttMessageHandler::connected(const std::string &) {
  linkUp_.store(true);
  sendWithoutDelay(brokerHost(config_.serverUri), brokerPort(config_.serverUri));
  subscribeAll();
  // No exception may leave into the client library.
  try {
    notifyConnected();
  } catch (...) {
    safeInfo("Connection listener failed");
  }
}

std::optional<int32_t> MqttMessageHandler::topicPriority(const std::string &topic) const {
  for (const SubscriptionTopic &entry : config_.topics) {
    if (entry.topic == topic)
      return entry.priority;
  }
  return std::nullopt;
}

void MqttMessageHandler::onStop() { beginExit(); }

void MqttMessageHandler::beginExit() {
  {
    std::lock_guard<std::mutex> lock(flowMutex_);
    if (!exiting_) {
      exiting_ = true;
      exitDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(deliveryWaitMs());
    }
  }
  flowCv_.notify_all();
}

std::chrono::steady_clock::time_point MqttMessageHandler::exitDeadline() {
  std::lock_guard<std::mutex> lock(flowMutex_);
  return exiting_ ? exitDeadline_ : std::chrono::steady_clock::time_point::max();
}

void MqttMessageHandler::waitForDeliveries() {
  bool delivered;
  {
    auto deadline = exitDeadline();
    if (deadline == std::chrono::steady_clock::time_point::max())
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deliveryWaitMs());
    std::unique_lock<std::mutex> lock(pendingMutex_);
    delivered = pendingCv_.wait_until(lock, deadline, [this] { return pendingIds_.empty(); });
  }
  if (!delivered)
    notifyInfo("Exiting before all messages are delivered");
}

void MqttMessageHandler::forgetPending(uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pendingIds_.erase(id);
  }
  pendingCv_.notify_all();
}

void MqttMessageHandler::publishAnswered() noexcept {
  {
    std::lock_guard<std::mutex> lock(flowMutex_);
    if (inFlight_ > 0)
      --inFlight_;
  }
  flowCv_.notify_all();
}

void MqttMessageHandler::safeInfo(const std::string &info) noexcept {
  try {
    notifyInfo(info);
  } catch (...) {
  }
}

void MqttMessageHandler::subscribeAll() {
  // Held across the calls: the destructor cannot get past setting closing_
  // while they use the client.
  std::lock_guard<std::mutex> lock(closingMutex_);
  if (closing_)
    return;
  for (const SubscriptionTopic &entry : config_.topics) {
    try {
      client_->subscribe(entry.topic, config_.qos, nullptr, subscriptionListener_);
    } catch (const std::exception &) {
      safeInfo("Subscription failure");
    }
  }
}

void MqttMessageHandler::retryLoop() {
  std::chrono::seconds pause(kRetryMinSeconds);
  std::unique_lock<std::mutex> lock(retryMutex_);
  while (!retryStop_) {
    if (retryCv_.wait_for(lock, pause, [this] { return retryStop_; }))
      return;
    lock.unlock();
    bool connected = false;
    try {
      connected = client_->is_connected();
      if (!connected) {
        connectReported_.store(false);
        client_->connect(connectOptions_, nullptr, connectionListener_)->wait();
        connected = true;
      }
    } catch (const std::exception &) {
    }
    lock.lock();
    if (connected)
      return;
    pause = std::min(pause * 2, std::chrono::seconds(kRetryMaxSeconds));
  }
}

void MqttMessageHandler::stopRetrying() {
  {
    std::lock_guard<std::mutex> lock(retryMutex_);
    retryStop_ = true;
  }
  retryCv_.notify_all();
  if (retryThread_.joinable())
    retryThread_.join();
}

void MqttMessageHandler::ConnectionListener::on_failure(const mqtt::token &) {
  handler_->safeInfo("Connection failure");
}

void MqttMessageHandler::ConnectionListener::on_success(const mqtt::token &) {
  // The client library may answer one connection twice.
  if (!handler_->connectReported_.exchange(true))
    handler_->safeInfo("Connection success");
}

void MqttMessageHandler::SubscriptionListener::on_failure(const mqtt::token &) {
  handler_->safeInfo("Subscription failure");
}

void MqttMessageHandler::SubscriptionListener::on_success(const mqtt::token &token) {
  ++handler_->confirmedSubscriptions_;
  try {
    std::string text = "Subscription success.";
    mqtt::const_string_collection_ptr topics = token.get_topics();
    if (topics && !topics->empty())
      text += " Topic: " + (*topics)[0];
    handler_->safeInfo(text);
  } catch (...) {
  }
}

void MqttMessageHandler::PublishListener::finish(const mqtt::token &token, const char *text) {
  try {
    if (handler_->trackDelivery())
      handler_->forgetPending(idFromContext(token.get_user_context()));
  } catch (...) {
  }
  handler_->publishAnswered();
  handler_->safeInfo(text);
}

void MqttMessageHandler::PublishListener::on_failure(const mqtt::token &token) {
  finish(token, "Publishing message failed");
}

void MqttMessageHandler::PublishListener::on_success(const mqtt::token &token) {
  finish(token, "Publishing message succeeded");
}

} // namespace message_handler
