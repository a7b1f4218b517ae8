// The JSON protocol against the dialog system's own request queue: every
// command is posted, then executed here on the test thread with stand-in
// components, so each request's content and its answer can be checked.
#include "messaging/json_ds.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/test_fakes.h"
#include "core/test_support.h"
#include "messaging/test_nlg.h"
#include "messaging/test_sink.h"

namespace tev {
namespace dm {
namespace {

using namespace testing_support;



// The header argument is raw JSON text placed before "type", so a non-empty one must end with a
// comma. The content is also inserted as it is, which lets a test pass malformed members.
std::string command(const std::string &content, const std::string &header = "\"source\":\"app\",\"request_id\":\"7\",") {
  return "{\"header\":{" + header + "\"type\":\"command\",\"version\":\"1.6.0\"},\"content\":" + content + "}";
}

// Answers are compared as whole texts, so the order of the members and the absence of spaces are
// part of what the tests fix.
std::string response(const std::string &content, const std::string &requester = "app", const std::string &id = "7") {
  return "{\"header\":{\"source\":\"dialogsystem\",\"type\":\"response\",\"requester\":\"" + requester +
         "\",\"request_id\":\"" + id + "\",\"version\":\"1.6.0\"},\"content\":" + content + "}";
}

// The reason is inserted without escaping, so it must not contain quotes, backslashes or control
// characters.
std::string failure(const std::string &reason) { return "{\"success\":false,\"reason\":\"" + reason + "\"}"; }

// A successful answer has no "reason" member.
const std::string kOk = "{\"success\":true}";

class JsonDsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ignore slot is listed beside "contacts" to show that it stays out of the answers: both
    // the slot names and the status are expected to mention "contacts" only.
    asr.slotNames = {"contacts", AppConfig::kIgnoreSlotName};
    // The middle component stays null. The command table relies on this: activate, deactivate and
    // the start of power saving are expected to fail with "Dialogue manager component not
    // available".
    ds.setPassComponents({&asr, nullptr, &nlg});
    ds.setTts(&tts);
    ds.setPlayer(&player);
    LogCapture::install();
  }
  void TearDown() override {
    executeAll();
    ds.setPassComponents({});
    ds.setTts(nullptr);
    ds.setPlayer(nullptr);
  }
  // Runs every queued request as the dialog system's thread would.
  int executeAll() {
    // Counts the rounds of processPending. The tests that check the count post one command at a
    // time and expect 1.
    int n = 0;
    while (ds.getCommandsHandler().hasPending()) {
      ds.getCommandsHandler().processPending();
      ++n;
    }
    return n;
  }

  DialogSystem &ds = DialogSystem::instance();
  DialogSystemAsync facade;
  FakeAsr asr;
  RecordingNlg nlg;
  FakeTts tts;
  FakePlayer player;
  RecordingSink sink;
  LogCapture log;
  // Declared last so that it is destroyed before the facade and the sink it was given.
  JsonDs json{facade, "dialogsystem", &sink};
};

// One command's content and its expected outcome. An empty answer also means that no listener may
// be pending after the command was posted.
struct CommandCase {
  const char *content;
  // Answer once executed; none for the kinds that are only answered when
  // rejected.
  std::optional<std::string> answer;
};

// The cases run in order on shared state, so their sequence matters. The status near the end
// reports "ptt" after set_activation_mode, loaded ignore values after load_ignore_values, and
// power saving off because the earlier start failed.
TEST_F(JsonDsTest, EveryCommandKindPostsItsRequestAndAnswersWhenExecuted) {
  const std::vector<CommandCase> cases = {
      {R"({"name":"activate"})", failure("Dialogue manager component not available")},
      {R"({"name":"deactivate"})", failure("Dialogue manager component not available")},
      {R"({"name":"set_activation_mode","value":"ptt"})", std::nullopt},
      {R"({"name":"play","values":["intro","menu/one"]})", kOk},
      {R"({"name":"stop_playback"})", kOk},
      {R"({"name":"power_saving","value":"start"})", failure("Dialogue manager component not available")},
      {R"({"name":"power_saving","value":"stop"})", failure("Not in power saving mode")},
      {R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[)"
       R"({"orthography":"Anna","id":"1F"},{"orthography":"Bob","id":"0x1F"},)"
       R"({"orthography":"Cy","id":" -1"},{"orthography":"Di","id":"ab12zz"}]}})",
       kOk},
      {R"({"name":"get_dynamic_slot_names"})", R"({"success":true,"dynamic_slot_names":["contacts"]})"},
      {R"({"name":"unload_dynamic_slot","value":"contacts"})", kOk},
      {R"({"name":"load_ignore_values","values":["uh",""]})", kOk},
      {R"({"name":"unload_ignore_values"})", kOk},
      {R"({"name":"say","value":"hello there"})", kOk},
      {R"({"name":"get_system_status"})",
       R"({"success":true,"dm_version":"5.0.3","power_saving":false,"speech_application":{"language":"",)"
       R"("activation_mode":"ptt","wakeup_phrase":"","ignore_values_loaded":true,)"
       R"("dynamic_slots":[{"name":"contacts","loaded":true}]}})"},  // the stand-in never forgets a load
      {R"({"name":"set_resources","value":"no/such/folder"})", std::nullopt},
      {R"({"name":"exit"})", std::nullopt},
  };
  for (const CommandCase &c : cases) {
    SCOPED_TRACE(c.content);
    json.onIncomingMessage(command(c.content));
    // Posting and answering are separate steps: onIncomingMessage only queues the request, and the
    // answer comes from its listener when the request runs.
    EXPECT_TRUE(sink.take().empty()) << "answered before execution";
    // Commands without an answer, such as "exit", must not register a listener, since nothing
    // would complete it and it would stay in the list.
    EXPECT_EQ(json.pendingCount(), c.answer ? 1u : 0u);
    // One command posts exactly one request, including those whose execution fails.
    EXPECT_EQ(executeAll(), 1);
    std::vector<std::string> sent = sink.take();
    if (c.answer) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], response(*c.answer));
    } else {
      EXPECT_TRUE(sent.empty());
    }
    // Answering also takes the listener out of the pending list.
    EXPECT_EQ(json.pendingCount(), 0u);
  }

  // What the requests carried.
  EXPECT_EQ(asr.modes, std::vector<int>{1});
  EXPECT_EQ(nlg.files, (std::vector<std::string>{"intro", "menu/one"}));
  // A single stop_playback reaches both the player and the speech output.
  EXPECT_EQ(player.stops, 1);
  EXPECT_EQ(tts.stops, 1);
  // Both load commands arrive here: the dynamic slot first, then the ignore values as a load of
  // their own.
  ASSERT_EQ(asr.loaded.size(), 2u);
  EXPECT_EQ(asr.loaded[0].first, "contacts");
  const auto &entries = asr.loaded[0].second;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].orthography, "Anna");
  // IDs are read as hexadecimal: 1F is 1 * 16 + 15 = 31. The next entry shows that a 0x prefix
  // gives the same number.
  EXPECT_EQ(entries[0].id, 31u);
  EXPECT_EQ(entries[1].id, 31u);
  // The leading space is skipped and the minus sign wraps around in 64 bits, so " -1" becomes the
  // largest unsigned value, as strtoull does it.
  EXPECT_EQ(entries[2].id, 0xFFFFFFFFFFFFFFFFull);
  // Reading stops at the first character that is no hex digit, so "ab12zz" gives 0xAB12. Only an
  // ID without any leading digit, such as "zz" in the rejection table, is refused.
  EXPECT_EQ(entries[3].id, 0xAB12u);
  // Ignore values travel as entries of a reserved slot, not through a separate recognizer call.
  EXPECT_EQ(asr.loaded[1].first, AppConfig::kIgnoreSlotName);
  ASSERT_EQ(asr.loaded[1].second.size(), 2u);
  EXPECT_EQ(asr.loaded[1].second[0].orthography, "uh");
  // An empty ignore value is accepted and passed on, whereas an empty orthography in
  // load_dynamic_slot is refused.
  EXPECT_EQ(asr.loaded[1].second[1].orthography, "");
  EXPECT_EQ(tts.spoken(), std::vector<std::string>{"hello there"});
  // The set_resources command has no answer, so its failure during execution shows only in the
  // log.
  EXPECT_TRUE(log.contains("Call without response failed: Invalid new configuration path"));
  EXPECT_TRUE(log.contains("Received Message Type: Command"));
}

// The requester and request ID are those read before the check that failed. A numeric request_id,
// for instance, is refused with the requester already "app" but the ID still empty.
struct RejectCase {
  std::string payload;
  std::string reason;
  std::string requester;
  std::string requestId;
};

// The table also fixes the order of the checks: JSON structure, version, source, request ID, type,
// content name, then the command's own values. A message with several faults is answered with the
// first one found, so moving a check changes both the reason and the identity in the answer.
TEST_F(JsonDsTest, RejectedMessagesAreAnsweredAtOnceAndPostNothing) {
  auto cmd = [](const std::string &content) { return command(content); };
  const std::vector<RejectCase> cases = {
      {"not json", "Incoming message is invalid in terms of the header and/or content part", "", ""},
      {"[1,2]", "Incoming message is invalid in terms of the header and/or content part", "", ""},
      {R"({"header":{"type":"command","version":"1.6.0"}})",
       "Incoming message is invalid in terms of the header and/or content part", "", ""},
      {R"({"header":{"type":"command"},"content":{}})", "Incoming message has invalid format for version", "", ""},
      {R"({"header":{"type":"command","version":1.6},"content":{}})",
       "Incoming message has invalid format for version", "", ""},
      {R"({"header":{"source":"app","type":"command","version":"2.0.0"},"content":{"name":"exit"}})",
       "Incoming message has wrong minimum supported version", "", ""},
      {R"({"header":{"type":"command","version":"01.6.0"},"content":{"name":"exit"}})",
       "Incoming message has wrong minimum supported version", "", ""},
      {R"({"header":{"source":5,"type":"command","version":"1.6.0"},"content":{"name":"exit"}})",
       "Incoming message has invalid format for source", "", ""},
      {R"({"header":{"source":"app","request_id":7,"type":"command","version":"1.6.0"},"content":{}})",
       "Incoming message has invalid format for request ID", "app", ""},
      {R"({"header":{"source":"app","request_id":"9","version":"1.6.0"},"content":{}})",
       "Incoming message has invalid format for type", "app", "9"},
      {R"({"header":{"source":"app","request_id":"9","type":"Command","version":"1.6.0"},"content":{}})",
       "Incoming message has unknown type", "app", "9"},
      {cmd(R"({"value":"x"})"), "Incoming message has invalid format for content name", "app", "7"},
      {cmd(R"({"name":3})"), "Incoming message has invalid format for content name", "app", "7"},
      {cmd(R"({"name":"dance"})"), "Incoming message has unknown content name", "app", "7"},
      {cmd(R"({"name":"set_activation_mode"})"), "Incoming message has invalid format for content value", "app", "7"},
      {cmd(R"({"name":"set_activation_mode","value":"PTT"})"), "Unexpected activation mode string", "app", "7"},
      {cmd(R"({"name":"play"})"), "Incoming message has invalid format for content values", "app", "7"},
      {cmd(R"({"name":"play","values":[]})"), "Incoming message has invalid format for content values", "app", "7"},
      {cmd(R"({"name":"play","values":["a",3]})"), "Incoming message has invalid format for content values", "app",
       "7"},
      {cmd(R"({"name":"play","values":"a"})"), "Incoming message has invalid format for content values", "app", "7"},
      {cmd(R"({"name":"play","values":["a",""]})"), "Incoming message has empty content values", "app", "7"},
      {cmd(R"({"name":"power_saving","value":"pause"})"), "Incoming message contains unknown audio control command",
       "app", "7"},
      {cmd(R"({"name":"power_saving"})"), "Incoming message has invalid format for content value", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"entries":[]}})"), "Invalid dynamic slot name", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts"}})"), "Invalid dynamic slot entry", "app",
       "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":{}}})"),
       "Invalid dynamic slot entry", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":["Anna"]}})"),
       "Invalid dynamic slot entry orthography", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[{"orthography":1,"id":"1"}]}})"),
       "Invalid dynamic slot entry orthography", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[)"
           R"({"orthography":"A","id":"1"},{"orthography":"","id":"1"}]}})"),
       "Invalid dynamic slot entry orthography", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[{"orthography":"A"}]}})"),
       "Invalid dynamic slot entry ID", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[{"orthography":"A","id":1}]}})"),
       "Invalid dynamic slot entry ID", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[)"
           R"({"orthography":"A","id":"1"},{"orthography":"B","id":"zz"}]}})"),
       "Invalid dynamic slot entry ID", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"c","entries":[{"orthography":"A",)"
           R"("id":"1FFFFFFFFFFFFFFFF"}]}})"),
       "Invalid dynamic slot entry ID", "app", "7"},
      {cmd(R"({"name":"unload_dynamic_slot","value":4})"), "Invalid dynamic slot name", "app", "7"},
      {cmd(R"({"name":"load_ignore_values","values":"uh"})"), "Invalid ignore values structure", "app", "7"},
      {cmd(R"({"name":"load_ignore_values","values":["uh",2]})"), "Invalid ignore value", "app", "7"},
      {cmd(R"({"name":"set_resources"})"), "Invalid resources path value", "app", "7"},
      {cmd(R"({"name":"say","value":["hi"]})"), "Invalid TTS utterance", "app", "7"},
      // A NUL would cut a text short where it becomes a path or a C string.
      {R"({"header":{"source":"a\u0000pp","type":"command","version":"1.6.0"},"content":{"name":"exit"}})",
       "Incoming message has invalid format for source", "", ""},
      {R"({"header":{"source":"app","request_id":"7\u0000","type":"command","version":"1.6.0"},"content":{}})",
       "Incoming message has invalid format for request ID", "app", ""},
      {cmd(R"({"name":"exit\u0000"})"), "Incoming message has invalid format for content name", "app", "7"},
      {cmd(R"({"name":"play","values":["..\u0000"]})"), "Incoming message has invalid format for content values",
       "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts\u0000x","entries":[]}})"),
       "Invalid dynamic slot name", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[)"
           R"({"orthography":"An\u0000na","id":"1"}]}})"),
       "Invalid dynamic slot entry orthography", "app", "7"},
      {cmd(R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[)"
           R"({"orthography":"Anna","id":"1\u00002"}]}})"),
       "Invalid dynamic slot entry ID", "app", "7"},
      {cmd(R"({"name":"unload_dynamic_slot","value":"contacts\u0000"})"), "Invalid dynamic slot name", "app", "7"},
      {cmd(R"({"name":"load_ignore_values","values":["uh\u0000"]})"), "Invalid ignore value", "app", "7"},
      {cmd(R"({"name":"set_resources","value":"/tmp\u0000/x"})"), "Invalid resources path value", "app", "7"},
      {cmd(R"({"name":"say","value":"hi\u0000there"})"), "Invalid TTS utterance", "app", "7"},
  };
  for (const RejectCase &c : cases) {
    SCOPED_TRACE(c.payload);
    json.onIncomingMessage(c.payload);
    // The answer is expected without running the queue, because a rejection is sent directly from
    // onIncomingMessage.
    std::vector<std::string> sent = sink.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], response(failure(c.reason), c.requester, c.requestId));
    // Validation has to finish before anything is posted; otherwise a command could be answered as
    // refused and still be executed.
    EXPECT_FALSE(ds.getCommandsHandler().hasPending());
    // A listener created before the fault was found must be gone as well.
    EXPECT_EQ(json.pendingCount(), 0u);
    EXPECT_TRUE(log.contains("Invalid message input: " + c.reason));
  }
  // Covers lists that start well: with entries A/1 and B/zz the second ID is refused, and the
  // first entry must not be loaded on its own.
  EXPECT_TRUE(asr.loaded.empty());
}

// An application-specific dialog manager refuses to change its resources
// at once, whatever the value; the other commands are unchanged.
TEST_F(JsonDsTest, ApplicationSpecificDialogManagerRefusesEverySetResources) {
  const std::string reason =
      "Changing resources is not supported for an application-specific dialog manager";
  // A real folder with a configuration file, so that the first refusal below cannot be due to a
  // bad path.
  TempDir dir;
  dir.write("other/config.json", "{\"configuration\": {}}");
  json.setApplicationSpecific(true);
  // A usable path, a missing value and a number must give the same reason. The last two would
  // otherwise be answered with "Invalid resources path value", so this refusal has to come before
  // the value is checked. The explicit std::string conversions give the braced list a single
  // element type.
  for (const std::string &content :
       {R"({"name":"set_resources","value":")" + dir.path() + R"(/other"})",
        std::string(R"({"name":"set_resources"})"), std::string(R"({"name":"set_resources","value":4})")}) {
    SCOPED_TRACE(content);
    json.onIncomingMessage(command(content));
    // Exactly one answer, and it is there without executing anything.
    EXPECT_EQ(sink.take(), std::vector<std::string>{response(failure(reason))});
    EXPECT_FALSE(ds.getCommandsHandler().hasPending());
    EXPECT_TRUE(log.contains("Invalid message input: " + reason));
  }
  // As an event or a request it is only logged, as every other name.
  json.onIncomingMessage(R"({"header":{"type":"event","version":"1.6.0"},"content":{"name":"set_resources"}})");
  // The refusal applies to commands only; an event with the same name gets no answer.
  EXPECT_TRUE(sink.take().empty());
  // Other commands keep their own value checks and reasons in this mode.
  json.onIncomingMessage(command(R"({"name":"say","value":["hi"]})"));
  EXPECT_EQ(sink.take(), std::vector<std::string>{response(failure("Invalid TTS utterance"))});
  json.onIncomingMessage(command(R"({"name":"get_system_status"})"));
  // This request is deliberately not run here; TearDown executes it while json and its listener
  // still exist.
  EXPECT_TRUE(ds.getCommandsHandler().hasPending());
}

// The content names "exit", which would be queued if it came as a command. Here the type alone
// decides: the message is logged and neither executed nor answered.
TEST_F(JsonDsTest, EventsAndRequestsAreAcceptedSilently) {
  for (const char *type : {"event", "request"}) {
    json.onIncomingMessage(std::string(R"({"header":{"type":")") + type +
                           R"(","version":"1.2"},"content":{"name":"exit"}})");
  }
  EXPECT_TRUE(sink.take().empty());
  EXPECT_FALSE(ds.getCommandsHandler().hasPending());
  EXPECT_TRUE(log.contains("Received Message Type: Event"));
  EXPECT_TRUE(log.contains("Received Message Type: Request"));
}

// Any of these versions with major number 1 is accepted, even 1.9.3, which is newer than the
// protocol's own 1.6.0. The rejection table holds the counterparts "2.0.0" and "01.6.0", the
// latter refused for its leading zero.
TEST_F(JsonDsTest, CompatibleVersionsAndMissingHeaderFields) {
  for (const char *version : {"1", "1.0.0", "1.9.3", "1.2"}) {
    SCOPED_TRACE(version);
    json.onIncomingMessage(std::string(R"({"header":{"type":"command","version":")") + version +
                           R"("},"content":{"name":"stop_playback"}})");
    EXPECT_EQ(executeAll(), 1);
    std::vector<std::string> sent = sink.take();
    ASSERT_EQ(sent.size(), 1u);
    // Source and request ID are optional. When they are missing the command still runs, and the
    // answer carries both fields as empty strings instead of leaving them out.
    EXPECT_EQ(sent[0], response(kOk, "", ""));
  }
  EXPECT_TRUE(log.contains("Incoming message has no source information"));
  EXPECT_TRUE(log.contains("Incoming message has no request ID"));
}

// Event values are passed as text but written with a JSON type, which the error texts below
// explore.
TEST_F(JsonDsTest, EventMessages) {
  json.onListening(true);
  json.onPlaying(false);
  json.onListening(false);
  // Unlike a response, an event header has no requester or request_id member.
  const std::string head = R"({"header":{"source":"dialogsystem","type":"event","version":"1.6.0"},"content":)";
  // Taken once after three calls, so the order of sending is checked too. The values are JSON
  // booleans, not the strings "true" and "false".
  EXPECT_EQ(sink.take(), (std::vector<std::string>{head + R"({"name":"listening","value":true}})",
                                                   head + R"({"name":"playing","value":false}})",
                                                   head + R"({"name":"listening","value":false}})"}));
  EXPECT_EQ(log.count("Send Event Message"), 3);

  // Text that reads completely as an integer, or is exactly "true" or "false", is written bare;
  // anything else becomes an escaped string. "a12" and "True" therefore keep their quotes, and
  // 3000000000 stays a number although it exceeds the signed 32-bit maximum of 2147483647.
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"42", "42"},
      {"-7", "-7"},
      {"true", "true"},
      {"false", "false"},
      {"a12", "\"a12\""},
      {"Out of memory", "\"Out of memory\""},
      {"True", "\"True\""},
      {"", "\"\""},
      {"3000000000", "3000000000"},
      {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},
  };
  for (const auto &e : errors) {
    SCOPED_TRACE(e.first);
    json.onError(e.first);
    EXPECT_EQ(sink.take(), std::vector<std::string>{head + R"({"name":"error","value":)" + e.second + "}}"});
  }
  EXPECT_TRUE(log.contains("Sending 'error' event message"));
  EXPECT_TRUE(log.contains("Event to JSON format"));
}

// Two events from nearly the same status show the full layout, once with slots and once without.
TEST_F(JsonDsTest, ReadyEventCarriesTheSystemStatus) {
  SystemStatus status;
  status.dialogManagerVersion = "5.0.3";
  // The field is set as a number but must appear as the boolean true.
  status.powerSaving = 1;
  status.speechApplication.language = "English_USA";
  // Mode 2 is written as "pwt".
  status.speechApplication.activationMode = 2;
  status.speechApplication.wakeUpPhrase = "hello box";
  status.speechApplication.ignoreValuesLoaded = true;
  status.speechApplication.dynamicSlots = {{"contacts", true}, {"places", false}};
  json.onReady(status);
  // With no slots left the member must stay as an empty array, so a receiver can rely on its
  // presence.
  status.speechApplication.dynamicSlots.clear();
  json.onReady(status);
  const std::string head = R"({"header":{"source":"dialogsystem","type":"event","version":"1.6.0"},"content":)";
  const std::string value = R"({"dm_version":"5.0.3","power_saving":true,"speech_application":{)"
                            R"("language":"English_USA","activation_mode":"pwt","wakeup_phrase":"hello box",)"
                            R"("ignore_values_loaded":true,"dynamic_slots":)";
  EXPECT_EQ(sink.take(),
            (std::vector<std::string>{
                head + R"({"name":"system_status","value":)" + value +
                    R"([{"name":"contacts","loaded":true},{"name":"places","loaded":false}]}}}})",
                head + R"({"name":"system_status","value":)" + value + "[]}}}}"}));
  EXPECT_TRUE(log.contains("Sending 'ready' event message"));
  EXPECT_TRUE(log.contains("Status event message to JSON format"));

  // Mode 9 has no name. For an event the exception leaves onReady and reaches its caller, unlike a
  // status response, which turns the same problem into a failure answer.
  status.speechApplication.activationMode = 9;
  EXPECT_EQ(thrownText<RequestRejectedException>([&] { json.onReady(status); }),
            "Unexpected activation mode string");
  // The exception comes before sending, so no partial message goes out.
  EXPECT_TRUE(sink.take().empty());
}

// Only part of a result is published: the normalized orthography, the confidence and the slot tags
// are set here but do not occur in the expected text.
TEST_F(JsonDsTest, ResultMessage) {
  Result r;
  r.orthography = "call Anna in Paris";
  r.normalizedOrthography = "call anna in paris";
  r.intent = "call";
  r.confidence = 7000;
  // Builds a slot with a tag that must not show up in the message.
  auto slot = [](const std::string &name, std::vector<std::string> values, const std::string &orth,
                 std::vector<uint64_t> ids) {
    ResultSlot s;
    s.name = name;
    s.values = std::move(values);
    s.orthography = orth;
    s.ids = std::move(ids);
    s.tag = "ignored";
    return s;
  };
  // Topic, Domain and id come with an empty orthography and must vanish, while the last slot has
  // one and stays, though without name and value. Names are lowercased, one value is written as a
  // string and two as an array, and IDs become 0x with sixteen uppercase hex digits, so 1 gives
  // 0x0000000000000001.
  r.slots = {slot("Topic", {"call"}, "", {}),
             slot("CityName", {"Paris"}, "Paris", {1}),
             slot("Domain", {"phone"}, "", {}),
             slot("Contact", {"A", "B"}, "Anna", {0xFFFFFFFFFFFFFFFFull, 0x4E554D0000000010ull}),
             slot("id", {"x"}, "", {}),
             slot("topic", {}, "in", {})};
  json.onResult(r);
  EXPECT_EQ(sink.take(),
            std::vector<std::string>{
                R"({"header":{"source":"dialogsystem","type":"intent","version":"1.6.0"},"content":{)"
                R"("orthography":"call Anna in Paris","intent":"call","slots":[)"
                R"({"name":"cityname","value":"Paris","orthography":"Paris","ids":["0x0000000000000001"]},)"
                R"({"name":"contact","value":["A","B"],"orthography":"Anna",)"
                R"("ids":["0xFFFFFFFFFFFFFFFF","0x4E554D0000000010"]},)"
                R"({"orthography":"in","ids":[]}]}})"});
  EXPECT_TRUE(log.contains("Result to JSON format"));

  // When the only slot is left out, "slots" remains as an empty array.
  r.slots = {slot("Topic", {"call"}, "", {})};
  json.onResult(r);
  EXPECT_EQ(sink.take(), std::vector<std::string>{R"({"header":{"source":"dialogsystem","type":"intent",)"
                                                  R"("version":"1.6.0"},"content":{"orthography":)"
                                                  R"("call Anna in Paris","intent":"call","slots":[]}})"});
}

// Answering must not depend on the pending list: sending and leaving the list are independent.
TEST_F(JsonDsTest, CompletionOutsideThePendingListStillAnswers) {
  // This listener lives on the stack and was never added, so looking it up finds nothing, yet its
  // answer is sent.
  ResultListener orphan("panel", "r1", &json);
  orphan.onCompleted(false, "late");
  EXPECT_EQ(sink.take(), std::vector<std::string>{response(failure("late"), "panel", "r1")});
  EXPECT_EQ(json.pendingCount(), 0u);

  // The local pointer keeps the listener alive after the list has dropped its own references.
  auto kept = std::make_shared<DynamicSlotNamesResultListener>("panel", "r2", &json);
  json.addPending(kept);
  // Adding the same listener again makes a second entry; duplicates are not merged.
  json.addPending(kept);
  EXPECT_EQ(json.pendingCount(), 2u);
  kept->onCompleted(true, "", {"a", "b"});
  EXPECT_EQ(json.pendingCount(), 0u);  // every entry of the listener leaves
  // Two entries but one completion, so only one answer is sent.
  EXPECT_EQ(sink.take(), std::vector<std::string>{response(R"({"success":true,"dynamic_slot_names":["a","b"]})",
                                                           "panel", "r2")});
}

// The request itself succeeded, but mode -1 has no name, so the status cannot be written. The
// requester must still get an answer, and the text of the exception becomes its reason.
TEST_F(JsonDsTest, StatusThatCannotBeNamedIsAnsweredAsFailure) {
  SystemStatusResultListener listener("panel", "s", &json);
  SystemStatus status;
  status.speechApplication.activationMode = -1;
  listener.onCompleted(true, "", status);
  EXPECT_EQ(sink.take(), std::vector<std::string>{response(failure("Unexpected activation mode string"), "panel", "s")});
  // The lowest and highest modes named in these tests; 1 and 2 appear as "ptt" and "pwt" in the
  // status messages above.
  EXPECT_EQ(JsonDs::activationModeName(0), "wuw");
  EXPECT_EQ(JsonDs::activationModeName(3), "opm");
}

}  // namespace
}  // namespace dm
}  // namespace tev
