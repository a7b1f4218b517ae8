#include "tests/support/mqtt_probe.h"

#include <mqtt/async_client.h>

#include <stdexcept>

namespace vox_test {

namespace {

// Bound of a broker's answer to one request: generous, as a loaded machine
// running sanitised builds can take seconds; a broker that is alive answers
// at once, so the bound only tells a dead broker from a slow one.
constexpr auto kAnswerWait = std::chrono::seconds(30);

void await(const mqtt::token_ptr &token, const char *what) {
  if (!token->wait_for(kAnswerWait))
    throw std::runtime_error(std::string("broker did not confirm the ") + what);
}

} // namespace

MqttProbe::MqttProbe(const std::string &uri, const std::string &clientId)
    : client_(std::make_unique<mqtt::async_client>(uri, clientId, nullptr)) {
  mqtt::connect_options options;
  options.set_clean_session(true);
  options.set_connect_timeout(static_cast<int>(kAnswerWait.count()));
  client_->start_consuming();
  client_->connect(options)->wait();
}

MqttProbe::~MqttProbe() {
  try {
    if (client_->is_connected())
      client_->disconnect()->wait_for(std::chrono::seconds(5)); // unconfirmed is fine here
  } catch (...) {
  }
}

void MqttProbe::subscribe(const std::string &topic, int qos) {
  await(client_->subscribe(topic, qos), "subscription");
}

void MqttProbe::publish(const std::string &topic, const std::string &payload, int qos) {
  await(client_->publish(topic, payload.data(), payload.size(), qos, false), "publish");
}

std::optional<ProbeMessage> MqttProbe::next(std::chrono::milliseconds timeout) {
  mqtt::const_message_ptr msg;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !client_->try_consume_message_for(&msg, left))
      return std::nullopt;
    if (msg) // a null entry marks a lost connection
      return ProbeMessage{msg->get_topic(), msg->to_string()};
  }
}

std::vector<ProbeMessage> MqttProbe::collect(size_t count, std::chrono::milliseconds timeout) {
  std::vector<ProbeMessage> out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    std::optional<ProbeMessage> m = next(left);
    if (!m)
      break;
    out.push_back(*m);
  }
  return out;
}

std::vector<ProbeMessage> MqttProbe::drain(std::chrono::milliseconds quiet) {
  std::vector<ProbeMessage> out;
  while (std::optional<ProbeMessage> m = next(quiet))
    out.push_back(*m);
  return out;
}

} // namespace vox_test
