// voxdialog end to end: the program on the sample speech applications,
// through a real mosquitto broker, PortAudio's ALSA path on the file-backed
// sound card (paced pipes both ways) and both engine stand-ins. Speech is
// synthesised at test time.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/speech.h"
#include "tests/e2e/voxdialog_run.h"

namespace vox {
namespace e2e {
namespace {

using std::chrono::seconds;

const char *const kWakeUp = "hello assistant";
// Members for the body of a command, without the outer braces. The ids are decimal text here but
// are reported as 16 hex digits, so zoltan's "9" returns as 0x0000000000000009.
const char *const kContacts =
    R"("value":{"slot_name":"contact","entries":[{"orthography":"anna","id":"7"},{"orthography":"zoltan","id":"9"}]})";

// Each test gets its own program run, started with two applications: index 0 is the sample one,
// index 1 the one that the set_resources tests switch to.
class Voxdialog : public ::testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<VoxdialogRun>(VOX_VOXDIALOG, std::vector<std::string>{VOX_SAMPLE_RESOURCES, VOX_SECOND_APP});
    // A fatal failure here skips the test body but not TearDown, which can still print the log
    // because run is already set.
    ASSERT_TRUE(run->start()) << run->log();
  }
  void TearDown() override {
    if (HasFailure()) std::cout << "voxdialog log:\n" << run->log() << std::endl;
  }

  // Says the command after the wake-up phrase and waits for its intent.
  Message command(const std::string &said, const std::string &intent) {
    // The phrase is spoken every time, so a test that gives several commands first waits for the
    // listening event to turn false. The result is null when the intent does not come within 30 s.
    run->say(wakeUpAndSay(kWakeUp, said));
    return run->waitFor(isIntent(intent), seconds(30));
  }

  // The ids are compared as the text of a JSON array, so their order and form count. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void expectSlot(const Message &intent, const std::string &name, const std::string &value, const std::string &ids) {
    ASSERT_NE(intent, nullptr);
    const rapidjson::Value *slot = findSlot(*intent, name);
    ASSERT_NE(slot, nullptr) << name;
    EXPECT_EQ(memberText(*slot, "value"), value) << name;
    EXPECT_EQ(memberText(*slot, "ids"), ids) << name;
  }

  std::unique_ptr<VoxdialogRun> run;
};

TEST_F(Voxdialog, WakeUpPhraseThenEachCommandGivesItsIntent) {
  const Message light = command("switch on the kitchen light", "switch_light");
  ASSERT_NE(light, nullptr) << "no switch_light intent";
  expectSlot(light, "room", "kitchen", R"(["0x0000000000000001"])");
  expectSlot(light, "state", "on", R"(["0x0000000000000001"])");
  // The dialog has to close before the next wake-up phrase, or that phrase would be spoken into an
  // open dialog.
  ASSERT_NE(run->waitFor(isEvent("listening", false), seconds(15)), nullptr);

  const Message time = command("what time is it", "ask_time");
  ASSERT_NE(time, nullptr) << "no ask_time intent";
  EXPECT_EQ(memberText((*time)["content"], "slots"), "[]");
  ASSERT_NE(run->waitFor(isEvent("listening", false), seconds(15)), nullptr);

  const Message timer = command("set a timer for twenty two minutes", "set_timer");
  ASSERT_NE(timer, nullptr) << "no set_timer intent";
  const rapidjson::Value *duration = findSlot(*timer, "duration");
  ASSERT_NE(duration, nullptr);
  // The spoken number comes back as text with six decimals, so "twenty two" has to match
  // "22.000000" exactly.
  EXPECT_EQ(memberText(*duration, "value"), "22.000000");
}

// A user who is not sure the device heard the wake-up phrase says it again,
// straight on into the command, while the dialog is already open and
// listening.
TEST_F(Voxdialog, WakeUpPhraseSaidAgainInFrontOfTheCommandWhileTheDialogIsOpen) {
  run->say(speech(kWakeUp, 0.3, 1.0));
  ASSERT_NE(run->waitFor(isEvent("listening", true), seconds(30)), nullptr);
  // One synthesis call for phrase and command leaves no added pause between them, unlike
  // wakeUpAndSay.
  run->say(speech(std::string(kWakeUp) + " what time is it"));
  EXPECT_NE(run->waitFor(isIntent("ask_time"), seconds(30)), nullptr) << "no ask_time intent";
}

TEST_F(Voxdialog, TimerWithoutDurationAsksForItAndTheAnswerCompletesIt) {
  run->say(wakeUpAndSay(kWakeUp, "set a timer"));
  ASSERT_NE(run->waitFor(isEvent("listening", true), seconds(15)), nullptr);
  // The question is played; no intent goes out before the answer.
  ASSERT_TRUE(run->waitForSpeechInPlayback(seconds(20)));
  // The answer goes into the dialog that the question keeps open, so it has no wake-up phrase, and
  // its lead is 1.0 s instead of the usual 0.3 s.
  run->say(speech("twenty two minutes", 1.0));
  const Message timer = run->waitFor(isIntent("set_timer"), seconds(30));
  ASSERT_NE(timer, nullptr) << "the answer did not complete the timer";
  const rapidjson::Value *duration = findSlot(*timer, "duration");
  ASSERT_NE(duration, nullptr);
  EXPECT_EQ(memberText(*duration, "value"), "22.000000");
}

TEST_F(Voxdialog, ContactLoadedOverMqttIsReported) {
  // The last argument is the id by which isResponse finds the reply, which keeps this reply apart
  // from the later "status" one.
  run->command("load_dynamic_slot", kContacts, "contacts");
  const Message loaded = run->waitFor(isResponse("contacts"), seconds(20));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(memberText((*loaded)["content"], "success"), "true") << memberText((*loaded)["content"], "reason");
  run->command("get_system_status", "", "status");
  const Message status = run->waitFor(isResponse("status"), seconds(20));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(memberText((*status)["content"]["speech_application"], "dynamic_slots"),
            R"([{"name":"contact","loaded":true}])");
}

TEST_F(Voxdialog, ContactLoadedOverMqttIsRecognisedWithItsId) {
  run->command("load_dynamic_slot", kContacts, "contacts");
  const Message loaded = run->waitFor(isResponse("contacts"), seconds(20));
  ASSERT_NE(loaded, nullptr);
  // Speaking before the load is confirmed could test an application that does not know the name
  // yet.
  ASSERT_EQ(memberText((*loaded)["content"], "success"), "true") << memberText((*loaded)["content"], "reason");

  const Message call = command("call zoltan", "call_contact");
  ASSERT_NE(call, nullptr) << "no call_contact intent";
  const rapidjson::Value *contact = findSlot(*call, "contact");
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(memberText(*contact, "orthography"), "zoltan");
  EXPECT_EQ(memberText(*contact, "ids"), R"(["0x0000000000000009"])");
}

TEST_F(Voxdialog, SayIsSpokenIntoThePlayback) {
  run->takePlayback();
  run->command("say", R"("value":"The kitchen light is on.")", "say");
  const Message said = run->waitFor(isResponse("say"), seconds(20));
  ASSERT_NE(said, nullptr);
  EXPECT_EQ(memberText((*said)["content"], "success"), "true") << memberText((*said)["content"], "reason");
  // The reply only reports on the command; that sound really reached the card is checked
  // separately.
  EXPECT_TRUE(run->waitForSpeechInPlayback(seconds(20)));
}

// Deriving from the fixture reuses its SetUp and TearDown, so each mode in each test starts a
// fresh program.
class ActivationMode : public Voxdialog, public ::testing::WithParamInterface<const char *> {
 protected:
  // Changes to the mode, checks it in the system status and opens the input.
  void changeModeAndOpen(const std::string &mode) {
    // This command carries no id and no reply is awaited; the status query after it shows whether
    // the mode took effect. For "ptt" the body is "value":"ptt".
    run->command("set_activation_mode", R"("value":")" + mode + "\"");
    run->command("get_system_status", "", "status");
    const Message status = run->waitFor(isResponse("status"), seconds(20));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(memberText((*status)["content"]["speech_application"], "activation_mode"), mode);
    // Activating by command takes the place of the wake-up phrase, so the tests can speak a bare
    // command next.
    run->command("activate", "", "open");
    const Message opened = run->waitFor(isResponse("open"), seconds(20));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(memberText((*opened)["content"], "success"), "true") << memberText((*opened)["content"], "reason");
  }
};

TEST_P(ActivationMode, IsReportedInTheSystemStatus) { changeModeAndOpen(GetParam()); }

TEST_P(ActivationMode, OpensWithoutTheWakeUpPhrase) {
  const std::string mode = GetParam();
  changeModeAndOpen(mode);
  run->say(speech("what time is it", 0.5, 2.0));
  if (mode == "pwt") {
    // Push while talking: the utterance ends when the button is let go.
    std::this_thread::sleep_for(seconds(3));
    // The card runs at real-time pace: of the 3 s waited, 0.5 s is the lead, which leaves 2.5 s
    // for the words before the input closes.
    run->command("deactivate", "", "close");
  }
  EXPECT_NE(run->waitFor(isIntent("ask_time"), seconds(30)), nullptr) << mode;
}

// The values have no name generator, so test names end in their index: 0 is ptt, 1 is pwt and 2 is
// opm.
INSTANTIATE_TEST_SUITE_P(Modes, ActivationMode, ::testing::Values("ptt", "pwt", "opm"));

TEST_F(Voxdialog, SetResourcesSwitchesToTheSecondApplication) {
  run->command("set_resources", R"("value":")" + run->application(1) + "\"");
  const Message status = run->waitFor(isEvent("system_status"), seconds(60));
  ASSERT_NE(status, nullptr) << "no new pass";
  // In the event the application's data lies under content.value, while in the reply to
  // get_system_status it lies directly under content.
  EXPECT_EQ(memberText((*status)["content"]["value"]["speech_application"], "wakeup_phrase"), "hello coffee");
}

TEST_F(Voxdialog, SecondApplicationHearsItsCommands) {
  run->command("set_resources", R"("value":")" + run->application(1) + "\"");
  // The new system_status event marks the end of the switch; the new wake-up phrase is spoken only
  // after it.
  ASSERT_NE(run->waitFor(isEvent("system_status"), seconds(60)), nullptr) << "no new pass";
  // The command helper is no use here because it speaks the first application's phrase.
  run->say(wakeUpAndSay("hello coffee", "make a large coffee"));
  const Message coffee = run->waitFor(isIntent("make_coffee"), seconds(30));
  ASSERT_NE(coffee, nullptr) << "no make_coffee intent";
  const rapidjson::Value *size = findSlot(*coffee, "size");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(memberText(*size, "value"), "large");
}

TEST_F(Voxdialog, ExitCommandEndsTheProgram) {
  run->command("exit");
  // Comparing with an optional that holds 0 fails both for another exit code and for an empty
  // result.
  EXPECT_EQ(run->waitForExit(seconds(20)), std::optional<int>(0));
}

TEST_F(Voxdialog, SigtermEndsTheProgram) {
  run->terminate();
  // Code 0 is expected here as well, so the program has to handle the signal and end by itself;
  // the signal's default action would kill it.
  EXPECT_EQ(run->waitForExit(seconds(20)), std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
}  // namespace vox
