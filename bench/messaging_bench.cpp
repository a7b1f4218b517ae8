// Messaging library through a running MQTT broker: command-to-response round
// trip and one-way messages per second between two MqttMessageHandlers in two
// processes (as the dialog manager and its controlling application are):
// this one, the controller, and a forked responder that echoes commands and
// counts the flood.
//
//   messaging_bench <server uri> [round trips] [flood messages] [qos]
//
// Prints one line:
//   rtt_median_us=<x> rtt_p95_us=<x> rtt_mean_us=<x> round_trips=<n> msgs_per_s=<x> messages=<n> qos=<n>
// and exits 1 (with a message on standard error) when a message does not
// arrive in time.
#include "messaging/message_handler/mqtt_message_handler.h"

#include <signal.h>
#include <sys/wait.h>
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

const auto kLimit = std::chrono::seconds(120);

// Sends probes on the command topic until the responder echoes one, which
// proves both subscriptions in place.
bool waitEcho(MqttMessageHandler &controller) {
  std::atomic<bool> seen{false};
  std::thread probe([&] {
    for (int i = 0; i < 600 && !seen; ++i) {
      controller.send(Message("probe", kCommandTopic, 0));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  Message m;
  do {
    m = controller.receive();
  } while (!m.topic.empty() && m.payload != "probe");
  seen = true;
  probe.join();
  return !m.topic.empty();
}

// The forked responder: echoes every command (probes included) on the
// response topic until "quit", and answers the last flood message with
// "flood-done".
int runResponder(const std::string &uri, int flood, int qos) {
  auto responder = makeHandler(uri, "bench-responder", {kCommandTopic, kFloodTopic}, qos);
  Watchdog watchdog({responder.get()}, kLimit);
  // Both subscriptions confirmed before the first echo, so that the flood
  // reaches this side once the controller has seen a probe come back.
  const auto giveUp = Clock::now() + std::chrono::seconds(30);
  while (responder->confirmedSubscriptions() < 2) {
    if (Clock::now() > giveUp) {
      std::fprintf(stderr, "messaging_bench: the responder's subscriptions were not confirmed\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int received = 0;
  for (;;) {
    const Message m = responder->receive();
    if (m.topic.empty()) return 1; // stopped by the watchdog
    if (m.topic == kCommandTopic) {
      if (m.payload == "quit") return 0;
      responder->send(Message(m.payload, kResponseTopic, 0));
    } else if (m.topic == kFloodTopic && ++received == flood) {
      responder->send(Message("flood-done", kResponseTopic, 0));
    }
  }
}

int runController(const std::string &uri, int trips, int flood, int qos) {
  auto controller = makeHandler(uri, "bench-controller", {kResponseTopic}, qos);
  if (!controller->isConnected()) {
    std::fprintf(stderr, "messaging_bench: cannot connect to %s\n", uri.c_str());
    return 1;
  }
  Watchdog watchdog({controller.get()}, kLimit);
  if (!waitEcho(*controller)) {
    std::fprintf(stderr, "messaging_bench: the responder did not answer\n");
    return 1;
  }

  // Round trips: the responder answers each command with its payload.
  std::vector<double> rtt;
  rtt.reserve(trips);
  const int warmUp = 10;
  for (int i = -warmUp; i < trips; ++i) {
    const std::string payload = "{\"header\":{\"type\":\"command\"},\"content\":{\"n\":" +
                                std::to_string(i) + "}}";
    const auto t0 = Clock::now();
    controller->send(Message(payload, kCommandTopic, 0));
    Message m;
    do {
      m = controller->receive();
    } while (!m.topic.empty() && m.payload != payload);
    if (m.topic.empty()) {
      std::fprintf(stderr, "messaging_bench: a round trip did not complete\n");
      return 1;
    }
    if (i >= 0) rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }

  // One-way flood from the controller to the responder, timed until the
  // responder's answer to the last message.
  const std::string body(120, 'x');
  const auto t0 = Clock::now();
  for (int i = 0; i < flood; ++i) controller->send(Message(std::to_string(i) + body, kFloodTopic, 0));
  Message m;
  do {
    m = controller->receive();
  } while (!m.topic.empty() && m.payload != "flood-done");
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  controller->send(Message("quit", kCommandTopic, 0));
  if (m.topic.empty() || watchdog.fired()) {
    std::fprintf(stderr, "messaging_bench: the %d flood messages did not all arrive\n", flood);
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
  std::fflush(nullptr);
  // Forked before any thread exists.
  const pid_t responder = ::fork();
  if (responder < 0) {
    std::perror("messaging_bench: fork");
    return 1;
  }
  if (responder == 0) ::_exit(runResponder(uri, flood, qos));
  const int rc = runController(uri, trips, flood, qos);
  // A controller that gave up leaves the responder waiting for "quit".
  if (rc != 0) ::kill(responder, SIGTERM);
  int status = 0;
  if (::waitpid(responder, &status, 0) != responder) return 1;
  if (rc == 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    std::fprintf(stderr, "%s: the responder failed\n", argv[0]);
    return 1;
  }
  return rc;
}
