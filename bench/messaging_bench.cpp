// Messaging library through a running MQTT broker: command-to-response round
// trip and one-way messages per second, both ends being MqttMessageHandlers
// of this process (two clients, as the dialog manager and its controlling
// application would be).
//
//   messaging_bench <server uri> [round trips] [flood messages] [qos]
//
// Prints one line:
//   rtt_median_us=<x> rtt_p95_us=<x> rtt_mean_us=<x> round_trips=<n> msgs_per_s=<x> messages=<n> qos=<n>
// and exits 1 (with a message on standard error) when a message does not
// arrive in time.
#include "messaging/message_handler/mqtt_message_handler.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using message_handler::Message;
using message_handler::MqttMessageHandler;
using message_handler::MqttMessageHandlerConfig;
using Clock = std::chrono::steady_clock;

namespace {

const char *const kCommandTopic = "/bench/cmd";
const char *const kResponseTopic = "/bench/resp";
const char *const kFloodTopic = "/bench/flood";

std::unique_ptr<MqttMessageHandler> makeHandler(const std::string &uri, const std::string &id,
                                                const std::vector<std::string> &topics, int qos) {
  MqttMessageHandlerConfig c;
  c.messagingType = message_handler::Sync;
  c.serverUri = uri;
  c.clientId = id + "-" + std::to_string(::getpid());
  c.qos = qos;
  for (const auto &t : topics) c.topics.emplace_back(t, 0);
  return std::make_unique<MqttMessageHandler>(c);
}

// Stops a handler when a deadline passes, so that a lost message ends the
// run (receive() then returns the empty message) instead of hanging it.
class Watchdog {
public:
  Watchdog(std::vector<MqttMessageHandler *> handlers, std::chrono::seconds limit)
      : handlers_(std::move(handlers)), thread_([this, limit] { run(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool fired() const { return fired_.load(); }

private:
  void run(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
      fired_ = true;
      for (auto *h : handlers_) h->stop();
    }
  }
  std::vector<MqttMessageHandler *> handlers_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// Sends probes until one comes back on `topic`, which proves that the
// subscription of `receiver` is in place.
bool waitSubscribed(MqttMessageHandler &sender, MqttMessageHandler &receiver,
                    const std::string &topic) {
  std::atomic<bool> seen{false};
  std::thread probe([&] {
    for (int i = 0; i < 100 && !seen; ++i) {
      sender.send(Message("probe", topic, 0));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  Message m;
  do {
    m = receiver.receive();
  } while (!m.topic.empty() && m.topic != topic);
  seen = true;
  probe.join();
  return !m.topic.empty();
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <server uri> [round trips] [flood messages] [qos]\n", argv[0]);
    return 2;
  }
  const std::string uri = argv[1];
  const int trips = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int flood = argc > 3 ? std::atoi(argv[3]) : 20000;
  const int qos = argc > 4 ? std::atoi(argv[4]) : 2;
  if (trips < 1 || flood < 1 || qos < 0 || qos > 2) {
    std::fprintf(stderr, "%s: round trips and messages must be positive, qos 0..2\n", argv[0]);
    return 2;
  }

  auto controller = makeHandler(uri, "bench-controller", {kResponseTopic}, qos);
  auto responder = makeHandler(uri, "bench-responder", {kCommandTopic, kFloodTopic}, qos);
  if (!controller->isConnected() || !responder->isConnected()) {
    std::fprintf(stderr, "%s: cannot connect to %s\n", argv[0], uri.c_str());
    return 1;
  }
  Watchdog watchdog({controller.get(), responder.get()}, std::chrono::seconds(120));

  bool ok = waitSubscribed(*controller, *responder, kCommandTopic) &&
            waitSubscribed(*responder, *controller, kResponseTopic);
  // Round trips: the responder answers each command with its payload.
  std::thread echo([&] {
    for (;;) {
      const Message m = responder->receive();
      if (m.topic.empty() || m.payload == "quit") return;
      if (m.topic == kCommandTopic) responder->send(Message(m.payload, kResponseTopic, 0));
    }
  });
  std::vector<double> rtt;
  rtt.reserve(trips);
  const int warmUp = 20;
  for (int i = -warmUp; ok && i < trips; ++i) {
    const std::string payload = "{\"header\":{\"type\":\"command\"},\"content\":{\"n\":" +
                                std::to_string(i) + "}}";
    const auto t0 = Clock::now();
    controller->send(Message(payload, kCommandTopic, 0));
    Message m;
    do {
      m = controller->receive();
    } while (!m.topic.empty() && m.payload != payload);
    if (m.topic.empty()) ok = false;
    if (i >= 0) rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  controller->send(Message("quit", kCommandTopic, 0));
  echo.join();
  if (!ok) {
    std::fprintf(stderr, "%s: a round trip did not complete\n", argv[0]);
    return 1;
  }

  // One-way flood from the controller to the responder.
  if (!waitSubscribed(*controller, *responder, kFloodTopic)) {
    std::fprintf(stderr, "%s: the flood subscription did not answer\n", argv[0]);
    return 1;
  }
  const std::string body(120, 'x');
  const auto t0 = Clock::now();
  std::thread sender([&] {
    for (int i = 0; i < flood; ++i)
      controller->send(Message(std::to_string(i) + body, kFloodTopic, 0));
  });
  int received = 0;
  while (received < flood) {
    const Message m = responder->receive();
    if (m.topic.empty()) break;
    if (m.topic == kFloodTopic && m.payload != "probe") ++received;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  sender.join();
  if (received < flood || watchdog.fired()) {
    std::fprintf(stderr, "%s: %d of %d flood messages arrived\n", argv[0], received, flood);
    return 1;
  }
  double sum = 0;
  for (double v : rtt) sum += v;
  std::printf("rtt_median_us=%.1f rtt_p95_us=%.1f rtt_mean_us=%.1f round_trips=%d msgs_per_s=%.0f "
              "messages=%d qos=%d\n",
              percentile(rtt, 0.5), percentile(rtt, 0.95), sum / rtt.size(), trips, flood / seconds,
              flood, qos);
  return 0;
}
