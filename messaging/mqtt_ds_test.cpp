// The dialog manager's messaging side end to end: a real mosquitto broker, a
// controlling application (probe client) and the dialog system running on a
// thread of its own with stand-in components.
#include "messaging/mqtt_ds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "core/cfg.h"
#include "core/dialogsys.h"
#include "core/pass_fakes.h"
#include "core/test_fakes.h"
#include "core/test_support.h"
#include "tests/support/mosquitto.h"
#include "tests/support/mqtt_probe.h"

namespace tev {
namespace dm {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using vox_test::Mosquitto;
using vox_test::MqttProbe;
using vox_test::ProbeMessage;

// Bound of every wait for the broker or the dialog manager: ample for a
// sanitised build on a loaded machine; a passing test never waits it out.
constexpr std::chrono::milliseconds kWait = 30s;

// Polls every 10 ms and returns as soon as the condition holds. The last check after the deadline
// catches a condition that became true during the final sleep. The condition runs on the calling
// thread, possibly many times, so it must be repeatable.
template <typename F>
bool eventually(F &&condition, std::chrono::milliseconds timeout = kWait) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Builds a command as the panel would send it. Both arguments are pasted in unescaped, so content
// must be complete JSON and requestId must hold no quotes or backslashes.
std::string command(const std::string &content, const std::string &requestId) {
  return R"({"header":{"source":"panel","request_id":")" + requestId +
         R"(","type":"command","version":"1.6.0"},"content":)" + content + "}";
}

// The exact text expected for an answer to command(): the requester is the command's source,
// "panel", and the request id comes back unchanged. Tests compare whole strings, so key order and
// the absence of spaces matter here.
std::string response(const std::string &requestId, const std::string &content) {
  return R"({"header":{"source":"dialogsystem","type":"response","requester":"panel","request_id":")" + requestId +
         R"(","version":"1.6.0"},"content":)" + content + "}";
}

// Gives only the content part, to be wrapped by response(). For example, failure("x") yields
// {"success":false,"reason":"x"}.
std::string failure(const std::string &reason) { return R"({"success":false,"reason":")" + reason + "\"}"; }

// Runs the front end, JsonDs and the dialog system in one process against a broker that each test
// starts itself, since several tests depend on when it appears. The broker's address is already
// known before it runs. DialogSystem is a process-wide singleton, so whatever a test hangs into it
// has to be taken out again in TearDown.
class MqttDsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = dir.path() + "/resources";
    // The resource folder has to exist before the two files are written into it. The quotes keep a
    // path with spaces in one piece for the shell.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    dir.write("resources/config.json",
              "{\"configuration\": {\"storageFolder\": \"" + folder + "/storage\"}}");
    dir.write("resources/metadata.json", "{\"version\": \"3.1.0\"}");
    // The ignore slot is listed beside "contacts" on purpose: the answer to get_dynamic_slot_names
    // is later expected to name "contacts" alone.
    builder.answers.slotNames = {"contacts", AppConfig::kIgnoreSlotName};
    DialogSystem::instance().setPassBuilder(&builder);
    facade.setTts(&tts);

    mqttConfig.host = broker.hostAndPort();
    mqttConfig.qos = 2;
    mqttConfig.provider = "dialogsystem";
    // A broker drops an older connection when a new one arrives with the same client id. The
    // process id keeps test processes that run side by side apart, and the panel's id uses another
    // prefix.
    mqttConfig.clientId = "voxdialog-test-" + std::to_string(::getpid());
    mqttConfig.keepAlive = 5;
    mqttConfig.sendTopic = "/speech/output";
    mqttConfig.recvTopic = "/speech/input";
    LogCapture::install();  // after the dialog system set its default logging
  }

  void TearDown() override {
    // Also runs after tests that called shutDown() themselves, so shutDown() has to tolerate a
    // second call. The builder is a member of the fixture and must leave the singleton before it
    // is destroyed.
    shutDown();
    DialogSystem::instance().setPassBuilder(nullptr);
  }

  // The program entry's order: front end, JsonDs, listener, run.
  void startDialogManager() {
    // JsonDs needs the front end's listener, so the front end comes first. It may already receive
    // messages at this point, but drops them until setJsonDs hands over the JsonDs.
    mqtt = std::make_unique<MQTT>(mqttConfig, facade);
    json = std::make_unique<JsonDs>(facade, mqttConfig.provider, mqtt->jsonDsListener());
    mqtt->setJsonDs(json.get());
    facade.setListener(json.get(), false);
    // Installed before the thread starts, so that the texts written while the dialog system comes
    // up, such as the ready message one test counts, are captured.
    LogCapture::install();
    appConfig = std::make_unique<AppConfig>(dir.path() + "/resources");
    facade.startThread(*appConfig, userConfig, nullptr);
  }

  // The reverse order, as the program entry shuts down.
  void shutDown() {
    // Detaching comes first: it waits for a running incoming call, and from then on no message
    // reaches JsonDs while the dialog system is being taken down. The null check covers tests that
    // never started a front end and the second call from TearDown.
    if (mqtt) mqtt->setJsonDs(nullptr);
    facade.setListener(nullptr, false);
    LogCapture::install();  // registering a listener takes the log callback
    DialogSystem::instance().deinitialise();
    // JsonDs holds a pointer to the listener inside the front end, so it is deleted before it.
    json.reset();
    mqtt.reset();
  }

  // Waits until the broker has confirmed the front end's subscription.
  bool subscribed(size_t times = 1) {
    // The count is compared as a running total over the handler's life: after one reconnection a
    // test waits for 2, because 1 was already reached by the first connection.
    return eventually([&] { return mqtt->handler().confirmedSubscriptions() >= times; });
  }

  std::unique_ptr<MqttProbe> connectPanel() {
    auto p = std::make_unique<MqttProbe>(broker.uri(), "panel-" + std::to_string(::getpid()));
    p->subscribe("/speech/output");
    return p;
  }

  // The next message on the output topic that is not an event.
  std::optional<std::string> nextAnswer(MqttProbe &panel) {
    // Each skipped event starts a new wait of kWait, so the limit applies to the gap between
    // messages and not to the whole call. An empty result means that nothing arrived within one
    // such wait.
    while (std::optional<ProbeMessage> m = panel.next(kWait)) {
      if (m->payload.find(R"("type":"event")") == std::string::npos) return m->payload;
    }
    return std::nullopt;
  }

  // Members are destroyed in reverse order: json before mqtt, and both before the facade that the
  // front end refers to. Keep that order when adding members.
  TempDir dir;
  Mosquitto broker;
  LogCapture log;
  JournalBuilder builder;
  FakeTts tts;
  DialogSystemAsync facade;
  MqttConfig mqttConfig;
  std::unique_ptr<AppConfig> appConfig;
  UserConfig userConfig;
  std::unique_ptr<MQTT> mqtt;
  std::unique_ptr<JsonDs> json;
};

// Walks one running dialog manager through its ready event, valid and rejected commands, malformed
// payloads, outgoing events and exit. The parts build on each other's state and on the order of
// messages at the panel, so a new step can change what later ones see.
TEST_F(MqttDsTest, ControllingApplicationDrivesTheDialogManager) {
  ASSERT_TRUE(broker.start());
  auto panel = connectPanel();
  startDialogManager();
  // The broker does not keep ordinary messages for a client that has yet to subscribe, so a
  // command published earlier could be lost. The panel was connected before the start so that it
  // sees the ready event.
  ASSERT_TRUE(subscribed());

  // Ready: the system status event.
  std::optional<ProbeMessage> ready = panel->next(kWait);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->topic, "/speech/output");
  // rfind with position 0 can match only at the start, so this is a prefix test. What follows the
  // version in the event is left open.
  EXPECT_EQ(ready->payload.rfind(R"({"header":{"source":"dialogsystem","type":"event","version":"1.6.0"},)"
                                 R"("content":{"name":"system_status","value":{"dm_version":"5.0.3",)",
                                 0),
            0u)
      << ready->payload;

  struct Exchange {
    std::string content;
    std::optional<std::string> answer;  // none: no response once posted
  };
  // The entries run in this order against the same dialog system: the slot is loaded, listed and
  // then unloaded. The mode string is case-sensitive, so "ptt" is accepted and "PTT" is refused.
  const std::vector<Exchange> exchanges = {
      {R"({"name":"say","value":"hello"})", R"({"success":true})"},
      {R"({"name":"set_activation_mode","value":"ptt"})", std::nullopt},
      {R"({"name":"activate"})", R"({"success":true})"},
      {R"({"name":"play","values":["intro"]})", R"({"success":true})"},
      {R"({"name":"stop_playback"})", R"({"success":true})"},
      {R"({"name":"power_saving","value":"stop"})", failure("Not in power saving mode")},
      {R"({"name":"load_dynamic_slot","value":{"slot_name":"contacts","entries":[{"orthography":"Anna","id":"0x1F"}]}})",
       R"({"success":true})"},
      {R"({"name":"get_dynamic_slot_names"})", R"({"success":true,"dynamic_slot_names":["contacts"]})"},
      {R"({"name":"unload_dynamic_slot","value":"contacts"})", R"({"success":true})"},
      {R"({"name":"load_ignore_values","values":["uh"]})", R"({"success":true})"},
      {R"({"name":"unload_ignore_values"})", R"({"success":true})"},
      {R"({"name":"set_resources","value":"/no/such/folder"})", std::nullopt},
      // Rejected before anything is posted.
      {R"({"name":"set_activation_mode","value":"PTT"})", failure("Unexpected activation mode string")},
      {R"({"name":"set_resources","value":7})", failure("Invalid resources path value")},
      {R"({"name":"fly"})", failure("Incoming message has unknown content name")},
      {R"({"name":"play","values":[""]})", failure("Incoming message has empty content values")},
  };
  int n = 0;
  for (const Exchange &e : exchanges) {
    SCOPED_TRACE(e.content);
    // Ids count up from r0, so set_activation_mode, the second entry, is sent as r1. It gets no
    // answer, and the next one must therefore carry r1-marker; a stray answer to r1 would arrive
    // first and fail the comparison.
    const std::string id = "r" + std::to_string(n++);
    panel->publish("/speech/input", command(e.content, id));
    // A marker after a command that is not answered shows that nothing came.
    if (!e.answer) panel->publish("/speech/input", command(R"({"name":"stop_playback"})", id + "-marker"));
    std::optional<std::string> got = nextAnswer(*panel);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, e.answer ? response(id, *e.answer) : response(id + "-marker", R"({"success":true})"));
  }
  EXPECT_EQ(tts.spoken(), std::vector<std::string>{"hello"});
  ASSERT_NE(builder.asr, nullptr);
  // Exactly one mode reached the recogniser, 1 for "ptt". The refused "PTT" left no trace.
  EXPECT_EQ(builder.asr->modes, std::vector<int>{1});
  ASSERT_FALSE(builder.asr->everLoaded.empty());
  // The entry's id was sent as the hexadecimal text "0x1F", which is 1 * 16 + 15 = 31.
  EXPECT_EQ(builder.asr->everLoaded[0].second.at(0).id, 31u);

  // Malformed payloads on the wire.
  struct Bad {
    std::string payload;
    std::string answer;
  };
  // Text that cannot be parsed yields no requester or id to echo, so both come back empty. The
  // other payloads have a readable header and are answered under their own id. In b3 the unknown
  // type is reported although its content has no name either.
  const std::vector<Bad> bad = {
      {"{not json", R"({"header":{"source":"dialogsystem","type":"response","requester":"","request_id":"",)"
                    R"("version":"1.6.0"},"content":)" +
                        failure("Incoming message is invalid in terms of the header and/or content part") + "}"},
      {R"({"header":{"source":"panel","request_id":"b1","type":"command","version":"1.6.0"},"content":{"name":["x"]}})",
       response("b1", failure("Incoming message has invalid format for content name"))},
      {R"({"header":{"source":"panel","request_id":"b2","type":"command","version":"1.6.0"},"content":{"name":"say"}})",
       response("b2", failure("Invalid TTS utterance"))},
      {R"({"header":{"source":"panel","request_id":"b3","type":"order","version":"1.6.0"},"content":{}})",
       response("b3", failure("Incoming message has unknown type"))},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.payload);
    panel->publish("/speech/input", b.payload);
    std::optional<std::string> got = nextAnswer(*panel);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, b.answer);
  }

  // An empty payload is skipped without a word.
  panel->publish("/speech/input", "");
  // The status command doubles as a marker: had the empty payload been answered, that answer would
  // be the next one read here.
  panel->publish("/speech/input", command(R"({"name":"get_system_status"})", "status"));
  std::optional<std::string> status = nextAnswer(*panel);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->rfind(response("status", R"({"success":true,"dm_version":"5.0.3")").substr(0, 140), 0), 0u)
      << *status;
  EXPECT_EQ(log.count("Incoming message has unknown event"), 0);

  // Outgoing events and a result through the broker.
  json->onListening(true);
  Result r;
  r.orthography = "call Anna";
  r.intent = "call";
  ResultSlot slot;
  slot.name = "Contact";
  slot.values = {"Anna"};
  slot.orthography = "Anna";
  slot.ids = {0x1F};
  r.slots = {slot};
  json->onResult(r);
  std::vector<ProbeMessage> out = panel->collect(2, kWait);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].payload, R"({"header":{"source":"dialogsystem","type":"event","version":"1.6.0"},)"
                            R"("content":{"name":"listening","value":true}})");
  EXPECT_EQ(out[1].payload, R"({"header":{"source":"dialogsystem","type":"intent","version":"1.6.0"},)"
                            R"("content":{"orthography":"call Anna","intent":"call","slots":[{"name":"contact",)"
                            R"("value":"Anna","orthography":"Anna","ids":["0x000000000000001F"]}]}})");

  // Exit ends the run and is not answered.
  panel->publish("/speech/input", command(R"({"name":"exit"})", "bye"));
  // Leaving the Running state shows that the command was handled; only then does the silence that
  // follows mean anything. The id is searched with its quotes, so other text containing bye does
  // not match.
  EXPECT_TRUE(eventually([&] { return DialogSystem::instance().getRunState() != DialogSystem::Running; }));
  for (const ProbeMessage &m : panel->drain(500ms)) EXPECT_EQ(m.payload.find("\"bye\""), std::string::npos);
}

// An outage must not end the dialog manager: an event sent meanwhile is only logged as
// undeliverable, and commands and events work again once the handler has reconnected by itself.
TEST_F(MqttDsTest, BrokerRestartWhileTheDialogManagerRuns) {
  ASSERT_TRUE(broker.start());
  startDialogManager();
  ASSERT_TRUE(subscribed());

  broker.stop(true);
  ASSERT_TRUE(eventually([&] { return log.contains("Connection lost"); }));
  json->onListening(false);  // nobody to take it
  ASSERT_TRUE(eventually([&] { return log.contains("Sending with not connected MQTT broker"); }));

  ASSERT_TRUE(broker.start());
  // The second confirmation proves that the new connection has subscribed again. Waiting for one
  // would succeed at once on the count left from before the restart.
  ASSERT_TRUE(subscribed(2));
  auto panel = connectPanel();
  panel->publish("/speech/input", command(R"({"name":"stop_playback"})", "after"));
  // The new connection also publishes the system status, which the panel may or may not catch;
  // nextAnswer skips it if it arrives before the answer.
  std::optional<std::string> got = nextAnswer(*panel);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, response("after", R"({"success":true})"));
  json->onPlaying(true);
  std::optional<ProbeMessage> event = panel->next(kWait);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload, R"({"header":{"source":"dialogsystem","type":"event","version":"1.6.0"},)"
                            R"("content":{"name":"playing","value":true}})");
}

TEST_F(MqttDsTest, DialogManagerStartedBeforeItsBroker) {
  startDialogManager();  // the broker is not there yet
  // Checked without waiting, because the failed attempt is logged before the front end's
  // constructor returns. The later subscription then comes from the handler's own retries, with no
  // further call from the test.
  EXPECT_TRUE(log.contains("ERROR: Unable to connect to MQTT server: tcp://" + broker.hostAndPort()));
  ASSERT_TRUE(broker.start());
  ASSERT_TRUE(subscribed());
  auto panel = connectPanel();
  panel->publish("/speech/input", command(R"({"name":"say","value":"late"})", "late"));
  std::optional<std::string> got = nextAnswer(*panel);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, response("late", R"({"success":true})"));
  EXPECT_EQ(tts.spoken(), std::vector<std::string>{"late"});
}

// The controlling application learns that the dialog manager is ready after
// every connection: when the ready event went nowhere (the broker was not
// there yet), and when the broker came back after an outage.
TEST_F(MqttDsTest, SystemStatusIsPublishedAgainAfterEveryConnection) {
  int readies = 0;
  // With false the broker first appears after the dialog manager is ready; with true it is there,
  // goes away and comes back. Both rounds share one log, so readies is a running total, 1 and then
  // 2, and lost is the count to be exceeded in this round.
  for (bool brokerFirst : {false, true}) {
    SCOPED_TRACE(brokerFirst ? "broker restart" : "broker started late");
    const int lost = log.count("Connection lost");
    if (brokerFirst) {
      ASSERT_TRUE(broker.start());
    }
    startDialogManager();
    ++readies;
    ASSERT_TRUE(eventually([&] { return log.count("The Dialog Manager is Ready.") == readies; }));
    if (brokerFirst) {
      ASSERT_TRUE(subscribed());
      broker.stop(true);
      ASSERT_TRUE(eventually([&] { return log.count("Connection lost") > lost; }));
    }
    ASSERT_TRUE(broker.start());
    // Subscribed before the dialog manager's next attempt (a second or more).
    auto panel = connectPanel();
    std::optional<ProbeMessage> event;
    // Skips other messages until a system status arrives. A timeout leaves event empty and ends
    // the loop too, which the assertion below then reports.
    while ((event = panel->next(kWait)) && event->payload.find(R"("name":"system_status")") == std::string::npos) {
    }
    ASSERT_TRUE(event);
    EXPECT_NE(event->payload.find(R"("type":"event")"), std::string::npos) << event->payload;
    EXPECT_NE(event->payload.find(R"("dm_version":"5.0.3")"), std::string::npos) << event->payload;
    panel.reset();
    shutDown();
    broker.stop(true);
  }
}

// The receive topic is plain text that the message's topic must contain:
// brackets, dots and stars are just characters of the topic.
TEST_F(MqttDsTest, ReceiveTopicIsPlainTextThatTheTopicMustContain) {
  ASSERT_TRUE(broker.start());
  // Read as a pattern, "/speech/(in)" would look for "/speech/in", which the topic with its
  // brackets does not contain, and "/speech/[in" would have an unclosed bracket. None of these
  // characters is an MQTT wildcard, so the subscription takes them literally too.
  for (const char *topic : {"/speech/(in)", "/speech/[in", "/speech/in.*put?"}) {
    SCOPED_TRACE(topic);
    mqttConfig.recvTopic = topic;
    // The dialog system's thread is not started here: an unknown command is refused by JsonDs
    // itself, which is enough to show that the message got through the topic check.
    mqtt = std::make_unique<MQTT>(mqttConfig, facade);
    json = std::make_unique<JsonDs>(facade, mqttConfig.provider, mqtt->jsonDsListener());
    mqtt->setJsonDs(json.get());
    ASSERT_TRUE(subscribed());
    auto panel = connectPanel();
    // Two messages, so that the second answer shows the receive thread still running after the
    // first.
    for (const char *id : {"x", "y"}) {
      panel->publish(topic, command(R"({"name":"no_such_command"})", id));
    }
    for (const char *id : {"x", "y"}) {
      EXPECT_EQ(nextAnswer(*panel),
                response(id, failure("Incoming message has unknown content name")));
    }
    EXPECT_EQ(log.count("Incoming message has unknown event"), 0);
    shutDown();
  }
}

// Shuts down while commands are still coming in and events are waiting to go out, and requires
// each of the 500 events to reach the panel exactly once.
TEST_F(MqttDsTest, ShutDownWithMessagesInFlight) {
  Mosquitto::Options options;
  // The panel has to be able to fall behind without loss: a broker discards messages for a slow
  // client beyond its queue limit, and 500 events plus up to 300 answers must fit.
  options.maxQueuedMessages = 20000;
  options.maxInflightMessages = 1000;
  Mosquitto big(options);
  ASSERT_TRUE(big.start());
  mqttConfig.host = big.hostAndPort();
  MqttProbe panel(big.uri(), "panel-flight");
  panel.subscribe("/speech/output");
  startDialogManager();
  ASSERT_TRUE(subscribed());

  // Commands keep arriving while events pile up in the outgoing queue.
  std::thread flood([&] {
    // The panel is used by this thread alone until the join; the main thread touches only json
    // meanwhile. The join also has to come before shutDown(), since the thread refers to locals of
    // this test.
    for (int i = 0; i < 300; ++i) panel.publish("/speech/input", command(R"({"name":"stop_playback"})", std::to_string(i)), 0);
  });
  for (int i = 0; i < 500; ++i) json->onPlaying(i % 2 == 0);
  flood.join();
  shutDown();
  EXPECT_TRUE(log.contains("MQTT De-Initialisation"));
  EXPECT_TRUE(log.contains("MQTT destroyed"));
  // Everything queued for sending went out before the handler was deleted:
  // wait for all of it, then for anything beyond it.
  size_t events = 0;
  auto deadline = std::chrono::steady_clock::now() + kWait;
  // The deadline bounds the whole loop, as answers to the commands are read here as well and only
  // events are counted. The answers are not checked, because shutting down may cut off commands
  // not yet handled.
  while (events < 500u && std::chrono::steady_clock::now() < deadline) {
    std::optional<ProbeMessage> m = panel.next(kWait);
    if (!m) break;
    events += m->payload.find(R"("name":"playing")") != std::string::npos;
  }
  // Adds whatever arrives after the 500th event, so a duplicate makes the total 501 and fails the
  // test instead of going unnoticed.
  for (const ProbeMessage &m : panel.drain(500ms)) events += m.payload.find(R"("name":"playing")") != std::string::npos;
  EXPECT_EQ(events, 500u);
}

}  // namespace
}  // namespace dm
}  // namespace tev
