/*
 * A plain MQTT client for tests: subscribes to topics, publishes text, and
 * waits with a time limit for the messages that arrive. Requests to the broker
 * throw when the broker does not confirm them in time.
 */
#ifndef TESTS_SUPPORT_MQTT_PROBE_H
#define TESTS_SUPPORT_MQTT_PROBE_H

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mqtt {
class async_client;
}

namespace vox_test {

struct ProbeMessage {
  std::string topic;
  std::string payload;
};

class MqttProbe {
public:
  // Connects (clean session) to the broker at uri; throws on failure.
  MqttProbe(const std::string &uri, const std::string &clientId);
  ~MqttProbe();

  MqttProbe(const MqttProbe &) = delete;
  MqttProbe &operator=(const MqttProbe &) = delete;

  void subscribe(const std::string &topic, int qos = 2);
  void publish(const std::string &topic, const std::string &payload, int qos = 2);

  // Next message that arrived, or none when nothing came within the time.
  std::optional<ProbeMessage> next(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Collects messages until count have arrived or the time has run out.
  std::vector<ProbeMessage> collect(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Everything that arrives within the time.
  std::vector<ProbeMessage> drain(std::chrono::milliseconds quiet);

private:
  std::unique_ptr<mqtt::async_client> client_;
};

} // namespace vox_test

#endif
