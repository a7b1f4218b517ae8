/*
 * Tests the queueing, ordering, stopping and error reporting of MessageHandler through a fake
 * transport, without a network. GatedTransport can hold the sender thread inside transmit() while
 * a test fills the queue, then let it go and compare the order of arrival. Tests wait on counters
 * that the transport raises under its mutex, and run receive() through a future with a time limit.
 * Handlers are stopped by the transport's destructor, so a test may end with messages still
 * queued.
 */
#include "messaging/message_handler/message_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace message_handler;
using namespace std::chrono_literals;

namespace {

// Bound of every wait for the handler's threads: ample for a sanitised build
// on a loaded machine; a passing test never waits it out.
constexpr std::chrono::milliseconds kWait = 30s;

// Keeps what it is told for later checks. The mutex is needed because onInfo can run on the sender
// thread while the test thread reads.
struct RecordingListener : EventListener {
  void onMessage(const Message &m) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(m);
  }
  void onInfo(const std::string &text) override {
    std::lock_guard<std::mutex> lock(mutex);
    infos.push_back(text);
  }
  std::mutex mutex;
  std::vector<Message> messages;
  std::vector<std::string> infos;
};

// Transport whose transmit records every message; while the gate is closed,
// transmit blocks, so that later messages wait in the queue together.
class GatedTransport : public MessageHandler {
public:
  explicit GatedTransport(const MessageHandlerConfig &config) : MessageHandler(config) {}
  // The gate opens first, because stop() joins a sender that may be blocked on it. Stopping here,
  // not in the base destructor, ends that thread while the mutex, the list and the transmit()
  // override it uses still exist.
  ~GatedTransport() override {
    open();
    stop();
  }

  void transmit(const Message &m) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the gate, so waitEntered() can tell that the sender has taken a message
    // although nothing is recorded as sent yet.
    ++entered_;
    cv_.notify_all();
    // Twice kWait, 60 s against 30 s, so a test's own wait runs out before a forgotten gate gives
    // way by itself.
    cv_.wait_for(lock, 2 * kWait, [this] { return open_; });
    // This payload plays a failing transport: the call counts as entered but never reaches sent_.
    if (m.payload == "throw")
      throw std::runtime_error("transport down");
    sent_.push_back(m);
    cv_.notify_all();
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // The count runs from construction and is not reset by close() or open().
  bool waitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kWait, [&] { return entered_ >= count; });
  }
  bool waitSent(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kWait, [&] { return sent_.size() >= count; });
  }
  std::vector<Message> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }

  // These three open protected members of the base to the tests; each runs on the calling thread,
  // not on the sender.
  void inject(const Message &m) { handleIncoming(m); }
  void info(const std::string &text) { notifyInfo(text); }
  void flush() { flushOutgoing(); }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = true;
  int entered_ = 0;
  std::vector<Message> sent_;
};

MessageHandlerConfig syncConfig(EventListener *listener = nullptr) {
  MessageHandlerConfig c;
  c.messagingType = Sync;
  c.eventListener = listener;
  return c;
}

std::vector<std::string> payloads(const std::vector<Message> &messages) {
  std::vector<std::string> out;
  for (const Message &m : messages)
    out.push_back(m.payload);
  return out;
}

// Runs receive on a thread so that a missing message fails the test instead
// of hanging it.
std::future<Message> receiveAsync(MessageHandler &h) {
  return std::async(std::launch::async, [&h] { return h.receive(); });
}

} // namespace

TEST(MessageTest, ConstructorTakesPayloadTopicPriority) {
  // Payload comes before topic, unlike the order of the fields; both are strings, so a swap would
  // compile unnoticed.
  Message m("body", "/speech/input", 3);
  EXPECT_EQ(m.topic, "/speech/input");
  EXPECT_EQ(m.payload, "body");
  EXPECT_EQ(m.priority, 3);

  Message empty;
  EXPECT_EQ(empty.topic, "");
  EXPECT_EQ(empty.payload, "");
  EXPECT_EQ(empty.priority, 0);

  SubscriptionTopic s;
  EXPECT_EQ(s.topic, "");
  EXPECT_EQ(s.priority, 0);
}

TEST(MessageHandlerTest, AsyncWithoutListenerIsRefused) {
  MessageHandlerConfig c;
  c.messagingType = Async;
  try {
    // The check throws before the sender thread is started, so there is nothing to stop or join.
    GatedTransport h(c);
    FAIL() << "constructed";
  } catch (const UsageError &e) {
    EXPECT_STREQ(e.what(), "Event listener must be set when async messaging type is used");
  }
}

TEST(MessageHandlerTest, SyncWithoutListenerDropsStatusTexts) {
  GatedTransport h(syncConfig());
  h.info("nobody listens"); // must not crash
  h.send(Message("x", "t", 0));
  ASSERT_TRUE(h.waitSent(1));
  EXPECT_EQ(payloads(h.sent()), std::vector<std::string>{"x"});
}

TEST(MessageHandlerTest, ReceiveWithAsyncTypeFailsAtOnce) {
  // Declared before the handler and so destroyed after it: the handler keeps only a raw pointer to
  // the listener.
  RecordingListener listener;
  MessageHandlerConfig c;
  c.messagingType = Async;
  c.eventListener = &listener;
  GatedTransport h(c);
  EXPECT_THROW(h.receive(), UsageError);

  // Async delivers arrivals straight to the listener.
  h.inject(Message("hello", "in", 2));
  // Read without the listener's mutex: inject() has already delivered on this thread, and nothing
  // was sent that could make the sender call the listener.
  ASSERT_EQ(listener.messages.size(), 1u);
  EXPECT_EQ(listener.messages[0].payload, "hello");
  EXPECT_EQ(listener.messages[0].priority, 2);
}

TEST(MessageHandlerTest, OutgoingLeavesByPriorityThenQueueOrder) {
  GatedTransport h(syncConfig());
  // With the gate open, the sender could take m1 before h1 is even queued, and the order would
  // depend on timing.
  h.close();
  h.send(Message("busy", "t", 0));
  ASSERT_TRUE(h.waitEntered(1)); // the sender thread now holds "busy"

  struct Item {
    const char *name;
    int32_t priority;
  };
  const std::vector<Item> items = {{"m1", 0}, {"m2", 0}, {"h1", 5}, {"m3", 0}, {"n1", -1},
                                   {"h2", 5}, {"m4", 0}, {"n2", -1}, {"h3", 5}, {"x1", 1}};
  for (const Item &i : items)
    h.send(Message(i.name, "t", i.priority));
  h.open();

  // One more than the items, for "busy", which left first because it was already out of the queue.
  ASSERT_TRUE(h.waitSent(items.size() + 1));
  EXPECT_EQ(payloads(h.sent()), (std::vector<std::string>{"busy", "h1", "h2", "h3", "x1", "m1", "m2", "m3", "m4",
                                                          "n1", "n2"}));
}

TEST(MessageHandlerTest, IncomingLeavesByPriorityThenQueueOrder) {
  GatedTransport h(syncConfig());
  const std::vector<std::pair<std::string, int32_t>> in = {{"a", 0}, {"b", 0}, {"c", 7}, {"d", 0}, {"e", -3}, {"f", 7}};
  for (const auto &i : in)
    h.inject(Message(i.first, "in", i.second));
  std::vector<std::string> got;
  for (size_t n = 0; n < in.size(); ++n) {
    // One receive at a time, so the order of the results is the order in which the queue gave them
    // out.
    auto f = receiveAsync(h);
    ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
    got.push_back(f.get().payload);
  }
  // Priority 7 gives c then f, priority 0 gives a, b, d in arrival order, and e with -3 comes
  // last.
  EXPECT_EQ(got, (std::vector<std::string>{"c", "f", "a", "b", "d", "e"}));
}

TEST(MessageHandlerTest, ReceiveOnStoppedHandlerReturnsEmptyMessage) {
  GatedTransport h(syncConfig());
  // Left in the queue on purpose: after stop() the empty message must come back, not this one.
  h.inject(Message("queued", "in", 4));
  h.stop();
  auto f = receiveAsync(h);
  ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
  Message m = f.get();
  EXPECT_EQ(m.topic, "");
  EXPECT_EQ(m.payload, "");
  EXPECT_EQ(m.priority, 0);
}

TEST(MessageHandlerTest, StopWakesEveryBlockedReceiver) {
  GatedTransport h(syncConfig());
  std::vector<std::future<Message>> waiting;
  for (int i = 0; i < 4; ++i)
    waiting.push_back(receiveAsync(h));
  std::this_thread::sleep_for(20ms); // let them block; correctness does not depend on it
  h.stop();
  h.stop(); // idempotent
  for (auto &f : waiting) {
    ASSERT_EQ(f.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(f.get().payload, "");
  }
}

TEST(MessageHandlerTest, MessagesPostedAfterStopWaitForTheFlush) {
  GatedTransport h(syncConfig());
  // Once this returns the sender thread has been joined, so the messages below can leave only
  // through flush(), which transmits on the test thread.
  h.stop();
  h.send(Message("late-low", "t", 0));
  h.send(Message("late-high", "t", 9));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(h.sent().empty());
  h.flush();
  EXPECT_EQ(payloads(h.sent()), (std::vector<std::string>{"late-high", "late-low"}));
}

TEST(MessageHandlerTest, TransmitFailureDropsOnlyThatMessage) {
  RecordingListener listener;
  GatedTransport h(syncConfig(&listener));
  // Equal priorities keep queue order, so "throw" goes first. Its failure is reported before the
  // sender takes the next message, so once "after" is recorded the info text is already there.
  h.send(Message("throw", "t", 0));
  h.send(Message("after", "t", 0));
  ASSERT_TRUE(h.waitSent(1));
  EXPECT_EQ(payloads(h.sent()), std::vector<std::string>{"after"});
  std::lock_guard<std::mutex> lock(listener.mutex);
  ASSERT_FALSE(listener.infos.empty());
  EXPECT_EQ(listener.infos[0], "Sending message failed: transport down");
}

TEST(MessageHandlerTest, DestroyWithQueuedMessagesInBothDirections) {
  auto h = std::make_unique<GatedTransport>(syncConfig());
  // Holds the sender on "busy", so the 1000 outgoing messages are still queued when the handler is
  // destroyed.
  h->close();
  h->send(Message("busy", "t", 0));
  ASSERT_TRUE(h->waitEntered(1));
  for (int i = 0; i < 1000; ++i) {
    h->send(Message("out" + std::to_string(i), "t", i % 3));
    h->inject(Message("in" + std::to_string(i), "in", i % 5));
  }
  auto receiver = receiveAsync(*h);
  ASSERT_EQ(receiver.wait_for(kWait), std::future_status::ready);
  // i % 5 gives priorities 0 to 4, so the first message out has 4; the other 999 stay in the
  // incoming queue.
  EXPECT_EQ(receiver.get().priority, 4);
  h.reset(); // opens the gate, stops, joins the sender; queued messages are discarded
}
