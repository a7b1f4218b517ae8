// The MQTT front end's own wording and its shut-down, without a broker: the
// front end exists unconnected, so every text it and its handler write
// can be read in order.
#include "messaging/mqtt_ds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "messaging/test_level_log.h"
#include "tests/support/mosquitto.h"

namespace tev {
namespace dm {
namespace {

using testing_support::LevelLog;

bool contains(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::string kDbg = "DBG ";

MqttConfig unreachable(const vox_test::Mosquitto &neverStarted) {
  MqttConfig c;
  c.host = neverStarted.hostAndPort();
  c.qos = 2;
  c.provider = "dialogsystem";
  c.clientId = "voxdialog-unconnected";
  c.keepAlive = 5;
  c.lastWillPayload = "gone";
  c.sendTopic = "/speech/output";
  c.recvTopic = "/speech/input";
  return c;
}

TEST(MqttFrontEndWording, InfoTextsAreLoggedVerbatimAtDebugLevel) {
  LevelLog log;
  MqttInfoListener info;
  for (const std::string text : {"Connection success", "100%s done %d", ""}) {
    SCOPED_TRACE(text);
    info.onInfo(text);
    EXPECT_EQ(log.take(), std::vector<std::string>{kDbg + text});
  }
}

TEST(MqttFrontEndWording, UnconnectedFrontEndSendsAndShutsDownInOrder) {
  vox_test::Mosquitto neverStarted;
  DialogSystemAsync facade;
  LevelLog log;  // after the dialog system has set its own logging up
  auto mqtt = std::make_unique<MQTT>(unreachable(neverStarted), facade);
  // The connect listener may add "Connection failure" on either side of the
  // constructor's own report.
  std::vector<std::string> lines = log.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kDbg + "Connecting to the MQTT server...");
  EXPECT_TRUE(contains(lines, kDbg + "ERROR: Unable to connect to MQTT server: tcp://" + neverStarted.hostAndPort()));

  // Each text goes out on the send topic (and the unconnected handler
  // drops it).
  for (const std::string text : {R"({"a":1})", "50% (sure)"}) {
    SCOPED_TRACE(text);
    mqtt->jsonDsListener()->send(text);
    EXPECT_TRUE(contains(log.take(), kDbg + "Sending on (/speech/output) the message (" + text + ")"));
  }

  // Destroyed while its receive thread waits for a message.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  log.take();
  mqtt.reset();
  const std::vector<std::string> closing = log.takeFrom(kDbg + "MQTT De-Initialisation");
  ASSERT_FALSE(closing.empty());
  EXPECT_EQ(closing.back(), kDbg + "MQTT destroyed");
}

}  // namespace
}  // namespace dm
}  // namespace tev
