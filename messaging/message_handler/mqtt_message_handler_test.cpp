/*
 * Exercises the MQTT handler end to end against a Mosquitto broker that the tests start, stop,
 * freeze and resume. The handler reports its progress as texts to a recorder, and a test waits for
 * a text before its next step, since connecting, subscribing and publishing finish on other
 * threads. Probes act as the remote side: they publish what the handler should receive and collect
 * what it sends. Checks on exit destroy the handler first and then read the recorder, so the
 * recorder has to outlive the handler.
 */
#include "messaging/message_handler/mqtt_message_handler.h"

#include "tests/support/mosquitto.h"
#include "tests/support/mqtt_probe.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace message_handler;
using namespace std::chrono_literals;
using vox_test::Mosquitto;
using vox_test::MqttProbe;

namespace {

// Bound of every wait for something the broker or the handler does: ample for
// a sanitised build on a loaded machine; a passing test never waits it out.
constexpr std::chrono::milliseconds kWait = 30s;

// Collects the handler's status texts and lets a test wait for one.
class InfoRecorder : public EventListener {
public:
  void onInfo(const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    infos_.push_back(text);
    cv_.notify_all();
  }
  // Waits until text has been reported at least count times.
  bool waitFor(const std::string &text, size_t count = 1, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before the first wait, so a text reported earlier counts too.
    // Counting starts at construction of the recorder: to see a second subscription, a test must
    // ask for 2, not for 1 again.
    return cv_.wait_for(lock, timeout, [&] { return countLocked(text) >= count; });
  }
  size_t count(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return countLocked(text);
  }
  std::vector<std::string> infos() {
    std::lock_guard<std::mutex> lock(mutex_);
    return infos_;
  }

private:
  // The caller must hold mutex_. Texts are compared whole, so a report with a different topic or
  // suffix does not count.
  size_t countLocked(const std::string &text) const {
    return static_cast<size_t>(std::count(infos_.begin(), infos_.end(), text));
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> infos_;
};

// Joins the base, the process id and a running number, for example "probe-4711-3". The number is
// shared by all bases, and the process id keeps parallel test runs apart. A repeated id would make
// the broker end the earlier client's session, which the last-will tests do on purpose.
std::string uniqueId(const std::string &base) {
  static std::atomic<int> counter{0};
  return base + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// The listener is kept as a plain pointer and still receives texts while the handler is being
// destroyed, so it must be declared before the handler.
MqttMessageHandlerConfig makeConfig(const Mosquitto &broker, InfoRecorder *listener,
                                    std::vector<SubscriptionTopic> topics = {{"/speech/input", 0}}) {
  MqttMessageHandlerConfig c;
  c.messagingType = Sync;
  c.eventListener = listener;
  c.serverUri = broker.uri();
  c.clientId = uniqueId("handler");
  c.topics = std::move(topics);
  c.keepAlive = 5;
  return c;
}

// receive() with a time limit: on time-out the handler is stopped, which
// releases the blocked call.
std::optional<Message> receiveWithin(MessageHandler &h, std::chrono::milliseconds timeout = kWait) {
  // The call runs on its own thread because receive() blocks without a limit. The future has to be
  // finished before returning: the task refers to h, and the destructor of a future from
  // std::async waits for its task anyway.
  auto f = std::async(std::launch::async, [&h] { return h.receive(); });
  if (f.wait_for(timeout) != std::future_status::ready) {
    h.stop();
    // Whatever the call still returns after the time-out is discarded, so a late message counts as
    // not received.
    f.wait();
    return std::nullopt;
  }
  return f.get();
}

class MqttMessageHandlerTest : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running, so no test starts without a broker.
  void SetUp() override { ASSERT_TRUE(broker.start()); }

  // With an empty topic the probe subscribes to nothing and serves for publishing only.
  std::unique_ptr<MqttProbe> probe(const std::string &subscribeTo = "") {
    auto p = std::make_unique<MqttProbe>(broker.uri(), uniqueId("probe"));
    if (!subscribeTo.empty())
      p->subscribe(subscribeTo);
    return p;
  }

  Mosquitto broker;
  InfoRecorder info;
};

// Fits the default topic of makeConfig; tests with other topics have to spell out their own text.
const char *const kSubscribed = "Subscription success. Topic: /speech/input";

// TCP_NODELAY of each socket of this process connected to 127.0.0.1:<port>.
std::vector<bool> noDelayToPort(int port) {
  std::vector<bool> out;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir)
    return out;
  while (dirent *entry = readdir(dir)) {
    // The entries "." and ".." become 0 here and are skipped by the fd <= 2 test, together with
    // the standard streams.
    int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // getpeername fails for files, listening sockets and unconnected sockets, which drops them.
    // The directory's own descriptor is left out as well.
    if (fd <= 2 || fd == dirfd(dir) || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != port ||
        peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
      continue;
    int flag = 0;
    // len is both input and output of these calls and now holds an address size, so it is set
    // again for the int.
    len = sizeof flag;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &flag, &len) == 0)
      out.push_back(flag != 0);
  }
  closedir(dir);
  return out;
}

} // namespace

TEST_F(MqttMessageHandlerTest, ConnectsSubscribesReceivesAndPublishes) {
  auto handler = std::make_unique<MqttMessageHandler>(makeConfig(broker, &info));
  ASSERT_TRUE(info.waitFor(kSubscribed));
  // Comparing with a vector of one element also demands exactly one connection to the broker's
  // port, so the check comes before the test creates its probe.
  EXPECT_TRUE(handler->isConnected());
  // Small packets (a PUBCOMP, then an answer) leave without waiting for an ACK.
  EXPECT_EQ(noDelayToPort(broker.port()), std::vector<bool>{true});

  auto peer = probe("/speech/output");
  peer->publish("/speech/input", "{\"hello\":1}");
  std::optional<Message> in = receiveWithin(*handler);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->topic, "/speech/input");
  EXPECT_EQ(in->payload, "{\"hello\":1}");
  EXPECT_EQ(in->priority, 0);

  handler->send(Message("out-1", "/speech/output", 0));
  std::optional<vox_test::ProbeMessage> out = peer->next();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->topic, "/speech/output");
  EXPECT_EQ(out->payload, "out-1");
  // Both reports are awaited before the handler is destroyed, so the texts of the exit come last
  // in the list.
  ASSERT_TRUE(info.waitFor("Publishing message succeeded"));
  ASSERT_TRUE(info.waitFor("Delivery complete"));

  handler.reset();
  std::vector<std::string> texts = info.infos();
  // Guards the accesses to the front and to the last two elements below.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts.front(), "Connecting to the MQTT server...");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connection success"), 1);
  EXPECT_EQ(texts[texts.size() - 2], "MQTT disconnected");
  EXPECT_EQ(texts.back(), "MQTT destroyed");
}

TEST_F(MqttMessageHandlerTest, ArrivalsTakeThePriorityOfTheFirstEqualTopic) {
  MqttMessageHandler handler(makeConfig(broker, &info, {{"/p/a", 3}, {"/p/a", 7}, {"/p/b", -2}}));
  // Two entries name /p/a, with priorities 3 and 7; the first one wins, so the result is 3. The
  // comparison is case-sensitive, hence no priority for /P/A.
  EXPECT_EQ(handler.topicPriority("/p/a"), std::optional<int32_t>(3));
  EXPECT_EQ(handler.topicPriority("/p/b"), std::optional<int32_t>(-2));
  EXPECT_EQ(handler.topicPriority("/P/A"), std::nullopt);
  ASSERT_TRUE(info.waitFor("Subscription success. Topic: /p/b"));

  auto peer = probe();
  peer->publish("/p/b", "low");
  peer->publish("/p/a", "high");
  // The duplicate entry is subscribed like any other, so /p/a is confirmed twice.
  ASSERT_TRUE(info.waitFor("Subscription success. Topic: /p/a", 2));
  std::vector<Message> got;
  for (int i = 0; i < 2; ++i) {
    std::optional<Message> m = receiveWithin(handler);
    ASSERT_TRUE(m);
    got.push_back(*m);
  }
  // Both may already wait together, or arrive one by one: check by payload.
  std::sort(got.begin(), got.end(), [](const Message &a, const Message &b) { return a.payload < b.payload; });
  // "high" sorts before "low", so index 0 is the message on /p/a whichever arrived first.
  EXPECT_EQ(got[0].payload, "high");
  EXPECT_EQ(got[0].priority, 3);
  EXPECT_EQ(got[1].payload, "low");
  EXPECT_EQ(got[1].priority, -2);
}

TEST_F(MqttMessageHandlerTest, MessageOnUnconfiguredTopicIsDropped) {
  // A wildcard subscription lets topics through that equal no entry.
  MqttMessageHandler handler(makeConfig(broker, &info, {{"/w/#", 0}, {"/w/known", 1}}));
  ASSERT_TRUE(info.waitFor("Subscription success. Topic: /w/known"));
  auto peer = probe();
  peer->publish("/w/other", "dropped");
  // Once the drop is reported, the first message has been dealt with, so the next one received can
  // only come from the second publish.
  ASSERT_TRUE(info.waitFor("Dropping message on unexpected topic: /w/other"));
  peer->publish("/w/known", "kept");
  std::optional<Message> m = receiveWithin(handler);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload, "kept");
  // /w/known also matches the wildcard entry with priority 0. Getting 1 shows that the entry equal
  // to the topic decides, not the first one whose pattern fits.
  EXPECT_EQ(m->priority, 1);
}

TEST_F(MqttMessageHandlerTest, LastWillIsPublishedWhenTheConnectionBreaks) {
  MqttMessageHandlerConfig c = makeConfig(broker, &info);
  c.willTopic = "/speech/output";
  c.willPayload = "{\"gone\":true}";
  auto handler = std::make_unique<MqttMessageHandler>(c);
  ASSERT_TRUE(info.waitFor(kSubscribed));
  auto peer = probe("/speech/output");

  // A second client with the same id takes the session over; the broker
  // treats the first connection as broken and publishes its will.
  {
    // Connecting is all the intruder has to do. The block ends it at once, so it does not keep
    // holding the id that the handler reconnects with.
    MqttProbe intruder(broker.uri(), c.clientId);
  }
  std::optional<vox_test::ProbeMessage> will = peer->next(kWait);
  ASSERT_TRUE(will);
  EXPECT_EQ(will->topic, "/speech/output");
  EXPECT_EQ(will->payload, "{\"gone\":true}");
}

TEST_F(MqttMessageHandlerTest, NoLastWillWithoutBothWillFields) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    // A recorder per round, so that "Connection lost" from the first round cannot satisfy the wait
    // of the second.
    InfoRecorder local;
    MqttMessageHandlerConfig c = makeConfig(broker, &local);
    // Round 0 has a topic without payload, round 1 a payload without topic. Neither may register a
    // will.
    c.willTopic = variant == 0 ? "/speech/output" : "";
    c.willPayload = variant == 0 ? "" : "payload";
    auto handler = std::make_unique<MqttMessageHandler>(c);
    ASSERT_TRUE(local.waitFor(kSubscribed));
    // The wildcard catches a will on whatever ordinary topic it might be published.
    auto peer = probe("#");
    {
      MqttProbe intruder(broker.uri(), c.clientId);
    }
    ASSERT_TRUE(local.waitFor("Connection lost"));
    // A marker published afterwards arrives first: no will came before it.
    peer->publish("/marker", "m");
    std::optional<vox_test::ProbeMessage> first = peer->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->topic, "/marker");
  }
}

// Only the broker's own socket loses Nagle's delay: another connection of
// the process to the same port number on another host keeps its setting.
TEST_F(MqttMessageHandlerTest, NoDelayIsSetOnlyOnTheSocketToTheBroker) {
  sockaddr_in other{};
  other.sin_family = AF_INET;
  other.sin_port = htons(static_cast<uint16_t>(broker.port()));
  other.sin_addr.s_addr = htonl(0x7f000002); // 127.0.0.2: another host, the broker's port
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr *>(&other), sizeof other), 0);
  // No accept is needed: the kernel completes the handshake for a connection waiting in the
  // backlog, so the connect below succeeds.
  ASSERT_EQ(listen(server, 1), 0);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&other), sizeof other), 0);

  // The foreign connection is already open at this point, so it is among the process's sockets
  // when the handler picks the one to change.
  auto handler = std::make_unique<MqttMessageHandler>(makeConfig(broker, &info));
  ASSERT_TRUE(info.waitFor(kSubscribed));
  // Starts at -1 so that a value never filled in cannot pass for the expected 0.
  int flag = -1;
  socklen_t len = sizeof flag;
  ASSERT_EQ(getsockopt(client, IPPROTO_TCP, TCP_NODELAY, &flag, &len), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(noDelayToPort(broker.port()), std::vector<bool>{true});
  handler.reset();
  close(client);
  close(server);
}

TEST_F(MqttMessageHandlerTest, BrokerRestartReconnectsAndSubscribesAgain) {
  auto handler = std::make_unique<MqttMessageHandler>(makeConfig(broker, &info));
  ASSERT_TRUE(info.waitFor(kSubscribed));

  broker.stop(true);
  ASSERT_TRUE(info.waitFor("Connection lost"));
  handler->send(Message("while away", "/speech/output", 0));
  // The broker may return only after this report. Otherwise the sender might reach the message
  // when the link is up again and deliver it.
  ASSERT_TRUE(info.waitFor("Sending with not connected MQTT broker"));

  ASSERT_TRUE(broker.start());
  // The first confirmation belongs to the initial connection, so the second one proves the new
  // subscription.
  ASSERT_TRUE(info.waitFor(kSubscribed, 2)); // the restarted broker has no session
  EXPECT_EQ(noDelayToPort(broker.port()), std::vector<bool>{true}); // the new socket too
  auto peer = probe("/speech/output");
  peer->publish("/speech/input", "after restart");
  std::optional<Message> in = receiveWithin(*handler);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->payload, "after restart");

  handler->send(Message("back again", "/speech/output", 0));
  std::optional<vox_test::ProbeMessage> out = peer->next();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->payload, "back again"); // the dropped message never shows up
}

TEST_F(MqttMessageHandlerTest, LateBrokerIsConnectedInTheBackground) {
  // The fixture has already started the broker; stopping it leaves a known address where nobody
  // answers.
  broker.stop();
  auto handler = std::make_unique<MqttMessageHandler>(makeConfig(broker, &info));
  // Needs no wait, because the constructor returns only after its first attempt has completed.
  EXPECT_EQ(info.count("ERROR: Unable to connect to MQTT server: " + broker.uri()), 1u);
  EXPECT_FALSE(handler->isConnected());

  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(info.waitFor(kSubscribed));
  auto peer = probe("/speech/output");
  peer->publish("/speech/input", "hello late");
  std::optional<Message> in = receiveWithin(*handler);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->payload, "hello late");
  handler->send(Message("answer", "/speech/output", 0));
  std::optional<vox_test::ProbeMessage> out = peer->next();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->payload, "answer");
}

TEST_F(MqttMessageHandlerTest, UnconnectedHandlerReportsTheFailedDisconnect) {
  broker.stop();
  auto handler = std::make_unique<MqttMessageHandler>(makeConfig(broker, &info));
  handler->send(Message("nowhere", "/speech/output", 0));
  handler.reset();
  std::vector<std::string> texts = info.infos();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[texts.size() - 2], "MQTT disconnecting failed");
  EXPECT_EQ(texts.back(), "MQTT destroyed");
}

TEST_F(MqttMessageHandlerTest, UnansweredPublishesLimitTheWaitOnExit) {
  MqttMessageHandlerConfig c = makeConfig(broker, &info);
  c.deliveryWaitMs = 100;
  auto handler = std::make_unique<MqttMessageHandler>(c);
  ASSERT_TRUE(info.waitFor(kSubscribed));
  // Frozen only after the subscription is confirmed, so the connection stands and just the answer
  // to the publish is missing.
  broker.pause();
  handler->send(Message("never answered", "/speech/output", 0));
  handler.reset();
  broker.resume();
  EXPECT_EQ(info.count("Exiting before all messages are delivered"), 1u);
  EXPECT_EQ(info.infos().back(), "MQTT destroyed");
}

// A frozen broker answers nothing: the window of unanswered publishes stays
// full. The whole exit, flush included, keeps to one deadline however many
// messages wait, and a stop wakes the sender out of its wait for room.
TEST_F(MqttMessageHandlerTest, StalledBrokerExitKeepsToOneDeadline) {
  struct Stall {
    int queued;
    bool stopFirst;
  };
  // Every count must be large enough to leave messages unsent, since the flush error is expected
  // in each round.
  for (const Stall &stall : {Stall{20, false}, Stall{28, false}, Stall{40, false}, Stall{28, true}}) {
    SCOPED_TRACE(std::to_string(stall.queued) + (stall.stopFirst ? " stop first" : ""));
    InfoRecorder local;
    MqttMessageHandlerConfig c = makeConfig(broker, &local);
    c.deliveryWaitMs = 1000;
    auto handler = std::make_unique<MqttMessageHandler>(c);
    ASSERT_TRUE(local.waitFor(kSubscribed));
    broker.pause();
    for (int i = 0; i < stall.queued; ++i)
      handler->send(Message("stalled " + std::to_string(i), "/speech/output", 0));
    std::this_thread::sleep_for(200ms); // the sender is waiting for room now
    // Taken before the optional stop, because the deadline runs from the first stop: stop and
    // destruction together share the 1000 ms.
    const auto started = std::chrono::steady_clock::now();
    if (stall.stopFirst) {
      handler->stop();
      EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
    handler.reset();
    // Measured before the broker resumes, so no late answer can shorten the exit.
    const auto took = std::chrono::steady_clock::now() - started;
    broker.resume();
    // A hang guard: one deadline and the disconnect, far below one wait of
    // ten seconds for room.
    EXPECT_LT(took, 5s);
    EXPECT_EQ(local.count("Error while sending output messages on exit"), 1u);
    EXPECT_EQ(local.count("Exiting before all messages are delivered"), 1u);
    EXPECT_EQ(local.infos().back(), "MQTT destroyed");
  }
}

TEST_F(MqttMessageHandlerTest, WithoutDeliveryTrackingExitNeitherFlushesNorWaits) {
  MqttMessageHandlerConfig c = makeConfig(broker, &info);
  c.trackDelivery = false;
  c.deliveryWaitMs = 60000; // would be felt if it were used
  auto handler = std::make_unique<MqttMessageHandler>(c);
  ASSERT_TRUE(info.waitFor(kSubscribed));
  broker.pause();
  handler->send(Message("unanswered", "/speech/output", 0));
  auto started = std::chrono::steady_clock::now();
  handler.reset();
  broker.resume();
  // The limit is half the configured 60 s wait, so an exit that waited for answers would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(info.count("Exiting before all messages are delivered"), 0u);
  EXPECT_EQ(info.count("Error while sending output messages on exit"), 0u);
  EXPECT_EQ(info.infos().back(), "MQTT destroyed");
}

TEST_F(MqttMessageHandlerTest, WrongConfigurationTypeIsRefused) {
  // A plain base configuration lacks the MQTT part, so the cast in the constructor throws.
  MessageHandlerConfig plain;
  plain.messagingType = Sync;
  EXPECT_THROW(MqttMessageHandler{plain}, std::bad_cast);

  MqttMessageHandlerConfig bad = makeConfig(broker, &info);
  // An unusable address throws out of the constructor, unlike an unreachable broker, which is
  // retried in the background.
  bad.serverUri = "nonsense://host";
  EXPECT_THROW(MqttMessageHandler{bad}, mqtt::exception);
}

TEST_F(MqttMessageHandlerTest, StopWithMessagesInFlightDeliversTheQueue) {
  const int count = 2000;
  Mosquitto::Options options;
  // The broker's queue limit is ten times the 2000 messages sent, so the broker itself has no
  // reason to discard any.
  options.maxQueuedMessages = 20000;
  options.maxInflightMessages = 1000;
  Mosquitto big(options);
  ASSERT_TRUE(big.start());
  MqttProbe peer(big.uri(), uniqueId("probe"));
  peer.subscribe("/speech/output");

  MqttMessageHandlerConfig c = makeConfig(big, &info);
  c.deliveryWaitMs = 60000; // a bound only: the exit waits for the answers, not for this
  auto handler = std::make_unique<MqttMessageHandler>(c);
  ASSERT_TRUE(info.waitFor(kSubscribed));
  for (int i = 0; i < count; ++i)
    handler->send(Message(std::to_string(i), "/speech/output", 0));
  handler.reset(); // stops the sender mid-stream; the flush sends the rest
  EXPECT_EQ(info.count("Exiting before all messages are delivered"), 0u);

  std::vector<vox_test::ProbeMessage> got = peer.collect(count, 2 * kWait);
  // Checked first, as the loop below indexes got up to count.
  ASSERT_EQ(got.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(got[i].payload, std::to_string(i));
}

TEST(MqttBulkTest, TenThousandMessagesArriveCompleteAndInOrder) {
  const int count = 10000;
  Mosquitto::Options options;
  options.maxQueuedMessages = 20000;
  options.maxInflightMessages = 1000;
  Mosquitto broker(options);
  ASSERT_TRUE(broker.start());

  // Declared before both handlers and so destroyed after them, which keeps the listeners valid
  // during each exit.
  InfoRecorder rxInfo, txInfo;
  MqttMessageHandler receiver(makeConfig(broker, &rxInfo, {{"/bulk", 0}}));
  // The subscription must stand before the first send, or the broker would have nobody to pass the
  // early messages to.
  ASSERT_TRUE(rxInfo.waitFor("Subscription success. Topic: /bulk"));
  MqttMessageHandler sender(makeConfig(broker, &txInfo, {}));
  // Without topics there is no subscription report to wait for. The connection has to be up,
  // because a message sent while disconnected is dropped.
  ASSERT_TRUE(txInfo.waitFor("Connection success"));

  for (int i = 0; i < count; ++i)
    sender.send(Message(std::to_string(i), "/bulk", 0));

  std::vector<std::string> got;
  for (int i = 0; i < count; ++i) {
    // The time limit applies to each message anew, not to the whole run.
    std::optional<Message> m = receiveWithin(receiver);
    ASSERT_TRUE(m) << "only " << i << " arrived";
    got.push_back(m->payload);
  }
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(got[i], std::to_string(i)) << "at " << i;
  EXPECT_EQ(txInfo.count("Sending with not connected MQTT broker"), 0u);
}
