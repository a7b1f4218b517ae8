// The command link against a test panel on a port of its own: framing, the
// reply rules, replies that came too late, and sends while no panel listens.
#include <gtest/gtest.h>
#include <zmq.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "apps/washerdialog/zmq_wrapper.h"

namespace {

// Every row checks the verdict, and the accepted rows also check both numbers. Number reading is
// lenient: a leading space, a plus sign and text after the minutes ("4x" gives 4) all pass. An
// empty field, a lone sign, a third number or a value out of range refuses the whole text.
TEST(StatusReply, Rules) {
  const struct {
    const char *text;
    bool valid;
    int32_t hours, minutes;
  } cases[] = {
      {"status_reply,23,59", true, 23, 59},
      {"status_reply,0,0", true, 0, 0},
      {"status_reply,1,25", true, 1, 25},
      {"status_reply, 1,2", true, 1, 2},
      {"status_reply,+3,4", true, 3, 4},
      {"status_reply,3,4x", true, 3, 4},
      {"status_reply,24,0", false, 0, 0},
      {"status_reply,3,60", false, 0, 0},
      {"status_reply,-1,5", false, 0, 0},
      {"status_reply,1,2,3", false, 0, 0},
      {"status_reply,1", false, 0, 0},
      {"status_reply,a,2", false, 0, 0},
      {"status_reply,,2", false, 0, 0},
      {"status_reply,1,", false, 0, 0},
      {"status_reply,-,2", false, 0, 0},
      {"status_reply,99999999999,2", false, 0, 0},
      {"status_request,1,2", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto &c : cases) {
    // -7 lies outside both valid ranges, so an output that was never written can be told from a
    // parsed one.
    int32_t h = -7, m = -7;
    EXPECT_EQ(parseStatusReply(c.text, &h, &m), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(h, c.hours) << c.text;
      EXPECT_EQ(m, c.minutes) << c.text;
    } else {
      // Hours must stay untouched even when they were good by themselves: "status_reply,3,60"
      // fails on its minutes, and h is still -7, not 3.
      EXPECT_EQ(h, -7) << c.text;
    }
  }
}

// A panel's end: a DEALER bound to a port on the loopback.
class TestPanel {
 public:
  explicit TestPanel(const std::string &endpoint = "tcp://127.0.0.1:*") {
    context_ = zmq_ctx_new();
    socket_ = zmq_socket(context_, ZMQ_DEALER);
    // With a linger of 0, unsent frames are discarded at close, so zmq_ctx_term() in the
    // destructor does not wait for them. The receive timeout turns a missing frame into a failed
    // comparison instead of a hang.
    const int linger = 0, timeout = 2000;
    zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
    // The result is kept for bound(), because a fatal gtest assertion cannot be used in a
    // constructor.
    bound_ = zmq_bind(socket_, endpoint.c_str()) == 0;
    char last[256] = {0};
    // The wildcard port is chosen at bind time, so the real address has to be read back. The size
    // goes in as the buffer's capacity and comes out as the length used.
    size_t size = sizeof last;
    zmq_getsockopt(socket_, ZMQ_LAST_ENDPOINT, last, &size);
    endpoint_ = last;
  }
  ~TestPanel() {
    // The socket goes first: zmq_ctx_term() blocks while a socket of its context is still open.
    zmq_close(socket_);
    zmq_ctx_term(context_);
  }
  bool bound() const { return bound_; }
  const std::string &endpoint() const { return endpoint_; }
  // One frame as received, or "<none>" after two seconds.
  std::string receive() {
    char buffer[512];
    const int n = zmq_recv(socket_, buffer, sizeof buffer, 0);
    return n < 0 ? "<none>" : std::string(buffer, static_cast<size_t>(n));
  }
  void send(const std::string &bytes) { zmq_send(socket_, bytes.data(), bytes.size(), 0); }

 private:
  void *context_;
  void *socket_;
  bool bound_ = false;
  std::string endpoint_;
};

// A loopback endpoint whose port nothing listens on.
std::string unusedEndpoint() {
  // The probe is destroyed on return, which releases the port again; the endpoint text has been
  // copied out by then.
  TestPanel probe;
  return probe.endpoint();
}

TEST(DataSocket, OneFramePerMessageWithItsNul) {
  TestPanel panel;
  ASSERT_TRUE(panel.bound());
  DataSocket link;
  ASSERT_EQ(openDataSocket(panel.endpoint().c_str(), &link), 1);
  const std::string text = "mic_state_change,0";
  // The text has 18 characters; the extra one sends the terminating NUL, which makes a frame of 19
  // bytes.
  EXPECT_TRUE(sendData(&link, text.c_str(), text.size() + 1));
  // The explicit length keeps the NUL in the expected string; without it the string would end
  // before the NUL.
  EXPECT_EQ(panel.receive(), std::string("mic_state_change,0\0", 19));
  EXPECT_FALSE(sendData(&link, nullptr, 4));

  panel.send(std::string("status_reply,1,25\0", 18));
  char *copy = nullptr;
  // receiveData() returns null at once when nothing has arrived, so the test polls: 200 tries with
  // 10 ms between them, about two seconds at most.
  for (int i = 0; i < 200 && copy == nullptr; ++i) {
    copy = receiveData(&link);
    if (copy == nullptr) usleep(10000);
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "status_reply,1,25");
  free(copy);
  EXPECT_EQ(receiveData(&link), nullptr);
  EXPECT_EQ(closeDataSocket(&link), 1);
}

TEST(DataSocket, LateRepliesAreDroppedBeforeTheNextQuestion) {
  TestPanel panel;
  DataSocket link;
  ASSERT_EQ(openDataSocket(panel.endpoint().c_str(), &link), 1);
  // This round trip proves that the link is up before the panel sends its replies.
  ASSERT_TRUE(sendData(&link, "x", 2));
  ASSERT_EQ(panel.receive(), std::string("x\0", 2));
  panel.send(std::string("status_reply,0,5\0", 17));
  panel.send(std::string("status_reply,0,6\0", 17));
  size_t dropped = 0;
  // The two replies may arrive in separate polls, so the counts are added up: 1 and then 1 is as
  // good as 2 at once.
  for (int i = 0; i < 200 && dropped < 2; ++i) {
    dropped += dropWaitingFrames(&link);
    if (dropped < 2) usleep(10000);
  }
  EXPECT_EQ(dropped, 2u);
  EXPECT_EQ(receiveData(&link), nullptr);
  closeDataSocket(&link);
}

TEST(DataSocket, WithNoPanelSendsQueueThenFailWithoutBlocking) {
  const std::string endpoint = unusedEndpoint();
  DataSocket link;
  // A ZeroMQ connect succeeds without a listener, because the connection is made in the
  // background.
  ASSERT_EQ(openDataSocket(endpoint.c_str(), &link), 1);
  const std::string text = "mic_state_change,0";
  EXPECT_TRUE(sendData(&link, text.c_str(), text.size() + 1));
  // The default high-water mark is 1000 messages; beyond it a send gives up.
  int accepted = 1;
  while (accepted < 5000 && sendData(&link, "program_selection,1,1,1,1,0,0", 30)) ++accepted;
  // Stopping short of 5000 means that a send returned false, so the queue is bounded.
  EXPECT_LT(accepted, 5000);
  EXPECT_GE(accepted, 1000);

  // What was queued reaches a panel that binds later, in order.
  TestPanel panel(endpoint);
  ASSERT_TRUE(panel.bound());
  EXPECT_EQ(panel.receive(), std::string("mic_state_change,0\0", 19));
  EXPECT_EQ(panel.receive(), std::string("program_selection,1,1,1,1,0,0\0", 30));
  closeDataSocket(&link);
}

TEST(DataSocket, SendsFailWhenTheLinkCouldNotBeOpened) {
  DataSocket link;
  EXPECT_EQ(openDataSocket("no-such-transport://x", &link), 0);
  // The socket exists but is not connected, so a test for null alone would not show that the link
  // is unusable. The handles stay in the record for closeDataSocket() to release.
  EXPECT_NE(link.socket, nullptr);
  EXPECT_FALSE(sendData(&link, "a", 2));
  closeDataSocket(&link);
}

}  // namespace
