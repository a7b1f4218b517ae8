// The protocol's exact wording: the log lines (with their levels) that each
// outgoing message and each incoming command writes, and payloads that
// must be refused without harm to the dialog manager.
#include "messaging/json_ds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dialogsys.h"
#include "messaging/test_level_log.h"
#include "messaging/test_sink.h"

namespace tev {
namespace dm {
namespace {

using testing_support::LevelLog;
using testing_support::RecordingSink;

// The fixture installs no components and runs no queue. Its tests therefore use only outgoing
// messages and payloads that end before a request is posted, which TearDown confirms.
class JsonDsConformanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Nothing here may have reached the request queue.
    EXPECT_FALSE(DialogSystem::instance().getCommandsHandler().hasPending());
    // The listeners in the outgoing cases are temporaries that never enter the pending list, and a
    // refused command must not leave its listener behind.
    EXPECT_EQ(json.pendingCount(), 0u);
  }

  DialogSystemAsync facade;
  RecordingSink sink;
  LevelLog log;
  // Declared last because it is built with the facade and a pointer to the sink. Members are
  // destroyed in reverse order, so both outlive it.
  JsonDs json{facade, "dialogsystem", &sink};
};

// The mode has to be one that activationModeName can name, otherwise the ready event would throw
// instead of being sent; 1 is written as "ptt".
SystemStatus someStatus() {
  SystemStatus status;
  status.dialogManagerVersion = "5.0.3";
  status.speechApplication.activationMode = 1;
  return status;
}

// The raise member is a plain function pointer, so the lambdas in the table cannot capture
// anything and get the JsonDs as their argument.
struct LogCase {
  const char *what;
  void (*raise)(JsonDs &json);
  std::vector<std::string> lines;
};

// Lines are compared as a whole list, so an extra line, a changed level prefix or another order
// fails. Plain, slot name and failed status responses must log nothing; only a successful status
// response logs its conversion.
TEST_F(JsonDsConformanceTest, EachOutgoingMessageWritesExactlyItsLogLines) {
  const std::vector<LogCase> cases = {
      {"listening", [](JsonDs &j) { j.onListening(true); }, {"DBG Event to JSON format", "DBG Send Event Message"}},
      {"playing", [](JsonDs &j) { j.onPlaying(false); }, {"DBG Event to JSON format", "DBG Send Event Message"}},
      {"error", [](JsonDs &j) { j.onError("disk full"); },
       {"DBG Event to JSON format", "DBG Sending 'error' event message"}},
      {"result", [](JsonDs &j) { j.onResult(Result()); }, {"DBG Result to JSON format"}},
      {"ready", [](JsonDs &j) { j.onReady(someStatus()); },
       {"DBG Status event message to JSON format", "DBG Sending 'ready' event message"}},
      {"status response",
       [](JsonDs &j) { SystemStatusResultListener("app", "1", &j).onCompleted(true, "", someStatus()); },
       {"DBG Status response message to JSON format"}},
      {"failed status response",
       [](JsonDs &j) { SystemStatusResultListener("app", "1", &j).onCompleted(false, "no", someStatus()); }, {}},
      {"plain response", [](JsonDs &j) { ResultListener("app", "1", &j).onCompleted(true, ""); }, {}},
      {"slot names response",
       [](JsonDs &j) { DynamicSlotNamesResultListener("app", "1", &j).onCompleted(true, "", {"a"}); }, {}},
  };
  for (const LogCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Drops whatever was logged before, so the comparison below covers this case alone.
    log.take();
    c.raise(json);
    EXPECT_EQ(log.take(), c.lines);
    // Each case sends exactly one message, including those that log nothing. Taking it also
    // empties the sink for the next case.
    EXPECT_EQ(sink.take().size(), 1u);
  }
}

// The lines expected for one payload, in the order they are written.
struct IncomingCase {
  std::string payload;
  std::vector<std::string> lines;
};

// The order shows how far a payload gets: version first, then source, request ID, type and
// content. Version "3" therefore logs only its rejection, although its header also lacks a source,
// a request ID and a type.
TEST_F(JsonDsConformanceTest, IncomingMessagesWriteTheirLogLinesInOrder) {
  const std::string reject = "ERR Invalid message input: ";
  const std::vector<IncomingCase> cases = {
      {R"({"header":{"type":"event","version":"1.6.0"},"content":{}})",
       {"DBG Incoming message has no source information", "DBG Incoming message has no request ID",
        "DBG Received Message Type: Event"}},
      {R"({"header":{"source":"app","request_id":"3","type":"request","version":"1"},"content":null})",
       {"DBG Received Message Type: Request"}},
      {R"({"header":{"source":"app","type":"command","version":"1.6.0"},"content":{"name":"dance"}})",
       {"DBG Incoming message has no request ID", "DBG Received Message Type: Command",
        reject + "Incoming message has unknown content name"}},
      {R"({"header":{"source":"app","request_id":"3","type":"command","version":"1.6.0"},)"
       R"("content":{"name":"say"}})",
       {"DBG Received Message Type: Command", reject + "Invalid TTS utterance"}},
      {R"({"header":{"version":"3"},"content":{}})", {reject + "Incoming message has wrong minimum supported version"}},
  };
  for (const IncomingCase &c : cases) {
    SCOPED_TRACE(c.payload);
    log.take();
    json.onIncomingMessage(c.payload);
    EXPECT_EQ(log.take(), c.lines);
    // The answers are not compared here; they are only removed.
    sink.take();
  }
}

// nested(2, true) gives "[[]]" and nested(2, false) gives "[[", which is not complete JSON.
std::string nested(size_t depth, bool closed) {
  std::string s(depth, '[');
  if (closed) s.append(depth, ']');
  return s;
}

// The requester is the one the answer must name. It stays empty when the payload is refused before
// its header can be read.
struct HostileCase {
  const char *what;
  std::string payload;
  std::string reason;
  std::string requester;
};

// A payload nested far deeper than any message is refused like any other
// malformed one instead of exhausting the receive thread's stack.
TEST_F(JsonDsConformanceTest, DeeplyNestedPayloadsAreRefused) {
  // A million levels; a parser or a destructor that recursed once per level would need as many
  // stack frames.
  const size_t depth = 1000000;
  const std::string header = R"({"header":{"source":"app","type":"command","version":"1.6.0"},"content":)";
  const std::vector<HostileCase> cases = {
      {"open arrays", nested(depth, false), "Incoming message is invalid in terms of the header and/or content part",
       ""},
      {"closed arrays", nested(depth, true), "Incoming message is invalid in terms of the header and/or content part",
       ""},
      {"deep content", header + nested(depth, true) + "}", "Incoming message has invalid format for content name",
       "app"},
  };
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.what);
    json.onIncomingMessage(c.payload);
    // No payload carries a request ID, so the answer's is empty. In the third case the header is
    // still readable, so "app" is named and the refusal concerns the content, which is an array
    // and has no name.
    EXPECT_EQ(sink.take(), std::vector<std::string>{
                               R"({"header":{"source":"dialogsystem","type":"response","requester":")" + c.requester +
                               R"(","request_id":"","version":"1.6.0"},"content":{"success":false,"reason":")" +
                               c.reason + "\"}}"});
  }
}

}  // namespace
}  // namespace dm
}  // namespace tev
