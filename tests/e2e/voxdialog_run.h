// One run of the voxdialog program for an end-to-end test: a private
// mosquitto broker, the file-backed sound card with paced capture and
// playback pipes, copies of the speech applications pointed at that broker,
// the program itself as a child process, and an MQTT client on its topics.
//
//   VoxdialogRun run(VOX_VOXDIALOG, {VOX_SAMPLE_RESOURCES});
//   ASSERT_TRUE(run.start());                       // up to "system_status"
//   run.say(wakeUpAndSay("hello assistant", "what time is it"));
//   auto intent = run.waitFor(isIntent("ask_time"), std::chrono::seconds(20));
//
// Everything it starts is stopped by process id when it is destroyed.
#ifndef TESTS_E2E_VOXDIALOG_RUN_H
#define TESTS_E2E_VOXDIALOG_RUN_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace vox_test {
class Mosquitto;
class MqttProbe;
}  // namespace vox_test

namespace vox {
namespace test {
class FileAlsaDevice;
}

namespace e2e {

using Message = std::shared_ptr<rapidjson::Document>;
using MessageTest = std::function<bool(const rapidjson::Document &)>;

MessageTest isIntent(const std::string &intent);
MessageTest isEvent(const std::string &name);
MessageTest isEvent(const std::string &name, bool value);
MessageTest isResponse(const std::string &requestId);

// The slot of an intent message with that name; null when there is none.
const rapidjson::Value *findSlot(const rapidjson::Document &intent, const std::string &name);
// A member as text ("" when missing; other JSON values in compact form).
std::string memberText(const rapidjson::Value &object, const char *name);

class VoxdialogRun {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    // Print a line for each message received (the tests' logs).
    bool echo = true;
    // Settings of the copies' config.json changed for this run, as
    // {JSON pointer, value}: {"/configuration/usingOutput", false}.
    std::vector<std::pair<std::string, bool>> settings;
  };

  // `applications`: assembled speech application folders; the first is the
  // one voxdialog starts with, the others are there for set-resources.
  VoxdialogRun(const std::string &voxdialog, const std::vector<std::string> &applications);
  VoxdialogRun(const std::string &voxdialog, const std::vector<std::string> &applications, Options options);
  ~VoxdialogRun();
  VoxdialogRun(const VoxdialogRun &) = delete;
  VoxdialogRun &operator=(const VoxdialogRun &) = delete;

  // The copy of application i that this run uses.
  const std::string &application(size_t i) const { return copies_.at(i); }
  // The storage folder (dynamic-slot cache) of application i in this run.
  std::string storage(size_t i) const { return work_ + "/storage" + std::to_string(i); }

  // Starts voxdialog and waits for its "system_status" event.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Queues speech for capture (16 kHz samples), after what is queued.
  void say(const std::vector<int16_t> &samples);
  // Bytes of queued speech gone into the capture pipe so far (the silence
  // the card plays while nothing is queued does not count).
  size_t captureBytesFed() const;
  // Sends a command; `members` are further members of the content object.
  void command(const std::string &name, const std::string &members = "", const std::string &requestId = "");

  // The next message from now on that passes the test, or none in time.
  Message waitFor(const MessageTest &test, std::chrono::milliseconds timeout);
  // Every message received so far, and when each was received.
  const std::vector<Message> &messages() const { return messages_; }
  const std::vector<Clock::time_point> &arrivals() const { return arrivals_; }
  // Receives what arrives within the time (at least what is already there).
  void receiveFor(std::chrono::milliseconds timeout);

  // Played samples (22050 Hz) since the last call.
  std::vector<int16_t> takePlayback();
  bool waitForSpeechInPlayback(std::chrono::milliseconds timeout);

  // Sends SIGTERM to voxdialog.
  void terminate();
  // Exit status of voxdialog once it has ended, none when it still runs
  // after the time.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  // What voxdialog wrote on its standard output and error.
  std::string log() const;

 private:
  std::string prepare(const std::string &application, size_t index);
  void receive(std::chrono::milliseconds timeout);

  std::string work_;
  std::unique_ptr<vox_test::Mosquitto> broker_;
  std::unique_ptr<vox::test::FileAlsaDevice> device_;
  std::unique_ptr<vox_test::MqttProbe> probe_;
  std::string voxdialog_;
  std::vector<std::string> copies_;
  Options options_;
  std::vector<Message> messages_;
  std::vector<Clock::time_point> arrivals_;
  size_t seen_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

}  // namespace e2e
}  // namespace vox

#endif
