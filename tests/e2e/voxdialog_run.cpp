/*
 * Runs the dialog program as a child process against a private broker and a file-backed sound
 * card, and collects what it publishes. The constructor prepares the work folder, broker,
 * application copies, device and subscription, in that order, and start() then spawns the program.
 * Samples go in through device_ and commands through probe_. Received messages are appended to
 * messages_, and waitFor() moves the cursor seen_ over them, so a message it has passed is not
 * offered to a later call. Once the child is reaped its status stays in exitStatus_, which is
 * checked before pid_ is used again.
 */
#include "tests/e2e/voxdialog_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tests/e2e/message_line.h"
#include "tests/support/file_alsa_device.h"
#include "tests/support/mosquitto.h"
#include "tests/support/mqtt_probe.h"

extern char **environ;

namespace vox {
namespace e2e {

namespace fs = std::filesystem;
using Clock = VoxdialogRun::Clock;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Rewrites one string member (and any boolean members) of a JSON file.
void setString(const std::string &from, const std::string &to, const char *pointer, const std::string &value,
               const std::vector<std::pair<std::string, bool>> &flags = {}) {
  rapidjson::Document document;
  const std::string text = readFile(from);
  document.Parse(text.c_str());
  // An absent or empty source file also ends here, because an empty text is a JSON parse error.
  if (document.HasParseError()) throw std::runtime_error("cannot read " + from);
  // Setting through a pointer creates the members that are missing on the way, so the source file
  // need not contain the setting already.
  rapidjson::Pointer(pointer).Set(document, value.c_str(), document.GetAllocator());
  for (const auto &flag : flags) rapidjson::Pointer(flag.first.c_str()).Set(document, flag.second, document.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  std::ofstream(to) << buffer.GetString() << "\n";
}

// Numbers, objects and arrays give "" just as a missing member does; booleans become words so that
// tests can compare them as text.
std::string member(const rapidjson::Value &value, const char *pointer) {
  const rapidjson::Value *found = rapidjson::Pointer(pointer).Get(value);
  if (found == nullptr) return "";
  if (found->IsString()) return found->GetString();
  if (found->IsBool()) return found->GetBool() ? "true" : "false";
  return "";
}

}  // namespace

MessageTest isIntent(const std::string &intent) {
  return [intent](const rapidjson::Document &m) {
    return member(m, "/header/type") == "intent" && member(m, "/content/intent") == intent;
  };
}

MessageTest isEvent(const std::string &name) {
  return [name](const rapidjson::Document &m) {
    return member(m, "/header/type") == "event" && member(m, "/content/name") == name;
  };
}

MessageTest isEvent(const std::string &name, bool value) {
  // The name is captured by value, so the test can outlive the caller's string. A JSON true and
  // the string "true" both pass for value = true.
  return [name, value](const rapidjson::Document &m) {
    return member(m, "/header/type") == "event" && member(m, "/content/name") == name &&
           member(m, "/content/value") == (value ? "true" : "false");
  };
}

MessageTest isResponse(const std::string &requestId) {
  return [requestId](const rapidjson::Document &m) {
    return member(m, "/header/type") == "response" && member(m, "/header/request_id") == requestId;
  };
}

// The result points into the intent document, so it is valid only while that document lives
// unchanged. With duplicate names the first slot wins.
const rapidjson::Value *findSlot(const rapidjson::Document &intent, const std::string &name) {
  const rapidjson::Value *slots = rapidjson::Pointer("/content/slots").Get(intent);
  if (slots == nullptr || !slots->IsArray()) return nullptr;
  for (const auto &slot : slots->GetArray()) {
    if (slot.IsObject() && memberText(slot, "name") == name) return &slot;
  }
  return nullptr;
}

std::string memberText(const rapidjson::Value &object, const char *name) {
  // FindMember() may be called on objects only, so any other kind of value is turned away first.
  if (!object.IsObject()) return "";
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return "";
  if (it->value.IsString()) return it->value.GetString();
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  it->value.Accept(writer);
  return buffer.GetString();
}

VoxdialogRun::VoxdialogRun(const std::string &voxdialog, const std::vector<std::string> &applications)
    : VoxdialogRun(voxdialog, applications, Options()) {}

VoxdialogRun::VoxdialogRun(const std::string &voxdialog, const std::vector<std::string> &applications,
                           Options runOptions)
    : voxdialog_(voxdialog), options_(std::move(runOptions)) {
  std::string pattern = (fs::temp_directory_path() / "vox_e2e_XXXXXX").string();
  // mkdtemp() writes the final name over the X's, which is why it gets the string's own writable
  // buffer.
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot create a work folder");
  work_ = pattern;
  broker_ = std::make_unique<vox_test::Mosquitto>();
  if (!broker_->start()) throw std::runtime_error("the MQTT broker did not start");
  // The copies carry the broker's address in their settings, so the broker has to be running by
  // now.
  for (size_t i = 0; i < applications.size(); ++i) copies_.push_back(prepare(applications[i], i));

  vox::test::FileAlsaDevice::Options options;
  options.home = work_ + "/home";
  // The home folder reaches the program through the environment that start() builds.
  options.setHome = false;
  device_ = std::make_unique<vox::test::FileAlsaDevice>(options);

  probe_ = std::make_unique<vox_test::MqttProbe>(broker_->uri(), "e2e-" + std::to_string(getpid()));
  // Subscribed before the program is spawned, so that its first "system_status" is not published
  // to a topic without a listener.
  probe_->subscribe("/speech/output");
}

VoxdialogRun::~VoxdialogRun() {
  if (pid_ > 0 && !exitStatus_) {
    terminate();
    // The program gets ten seconds to end after SIGTERM. After SIGKILL the blocking waitpid()
    // reaps it, so no zombie stays behind.
    if (!waitForExit(std::chrono::seconds(10))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  probe_.reset();
  device_.reset();
  broker_.reset();
  std::error_code ignored;
  // Removing the tree deletes the links in the copies, not the application files they point to.
  // The error code form does not throw on a file system error, which matters in a destructor.
  fs::remove_all(work_, ignored);
}

// A folder of links to the assembled application, with its own MQTT
// settings (this run's broker) and its own storage folder.
std::string VoxdialogRun::prepare(const std::string &application, size_t index) {
  const std::string copy = work_ + "/app" + std::to_string(index);
  fs::create_directories(copy);
  for (const auto &entry : fs::directory_iterator(application)) {
    const std::string name = entry.path().filename().string();
    // These two are written as real files below. A link under either name would send that write
    // through to the original application.
    if (name == "config_mqtt.json" || name == "config.json") continue;
    // The target is made absolute because a relative one would be looked up from the folder of the
    // link.
    fs::create_symlink(fs::absolute(entry.path()), copy + "/" + name);
  }
  setString(application + "/config_mqtt.json", copy + "/config_mqtt.json", "/mqtt/host", broker_->hostAndPort());
  setString(application + "/config.json", copy + "/config.json", "/configuration/storageFolder",
            storage(index), options_.settings);
  return copy;
}

bool VoxdialogRun::start(std::chrono::milliseconds timeout) {
  std::vector<std::string> environment;
  for (char **e = environ; *e != nullptr; ++e) {
    // The inherited HOME is dropped, so that the one added after the loop is the single entry the
    // child finds.
    if (std::strncmp(*e, "HOME=", 5) != 0) environment.push_back(*e);
  }
  environment.push_back("HOME=" + device_->home());
  std::vector<char *> envp;
  // The pointers refer to the strings inside environment, so all entries must be in place first: a
  // later push_back could move them.
  for (auto &e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string program = voxdialog_;
  std::string folder = copies_.at(0);
  char *argv[] = {&program[0], &folder[0], nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string logPath = work_ + "/voxdialog.log";
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The child carries out these actions in the order added: output 1 is opened on the log first,
  // then 2 is made a duplicate of it, so both share one file position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
  const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    // The value left in pid_ after a failed spawn is unspecified; -1 tells terminate(),
    // waitForExit() and the destructor that there is no child.
    pid_ = -1;
    return false;
  }
  // False also when the program ends before sending the event, since waitFor() gives up early in
  // that case.
  return waitFor(isEvent("system_status"), timeout) != nullptr;
}

void VoxdialogRun::say(const std::vector<int16_t> &samples) { device_->writeCapture(samples); }

size_t VoxdialogRun::captureBytesFed() const { return device_->captureBytesWritten(); }

// The message is put together as text without escaping: name and requestId must not need any, and
// members is raw JSON without a leading comma. For example, "exit" alone gives the content
// {"name":"exit"}.
void VoxdialogRun::command(const std::string &name, const std::string &members, const std::string &requestId) {
  std::string header = R"({"source":"e2e","type":"command","version":"1.6.0")";
  if (!requestId.empty()) header += R"(,"request_id":")" + requestId + "\"";
  header += "}";
  const std::string content = R"({"name":")" + name + "\"" + (members.empty() ? "" : "," + members) + "}";
  probe_->publish("/speech/input", R"({"header":)" + header + R"(,"content":)" + content + "}");
}

// Takes at most one message. One that does not parse is stored as well, so readers of messages_
// have to check for parse errors.
void VoxdialogRun::receive(std::chrono::milliseconds timeout) {
  std::optional<vox_test::ProbeMessage> next = probe_->next(timeout);
  if (!next) return;
  auto document = std::make_shared<rapidjson::Document>();
  document->Parse(next->payload.c_str());
  if (options_.echo) std::cout << "  " << describeMessage(next->payload) << std::endl;
  messages_.push_back(document);
  // Pushed together with the message, so that both lists share their indexes. It is the time of
  // taking the message from the probe, not of its publication.
  arrivals_.push_back(Clock::now());
}

void VoxdialogRun::receiveFor(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const size_t before = messages_.size();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    receive(std::max(left, std::chrono::milliseconds(1)));
    // Past the deadline the loop still goes on while messages keep coming, with waits of 1 ms, so
    // a timeout of zero empties what is waiting. seen_ is untouched, and waitFor() can still find
    // these messages.
    if (messages_.size() == before && left.count() <= 0) return;
  }
}

Message VoxdialogRun::waitFor(const MessageTest &test, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    while (seen_ < messages_.size()) {
      // The cursor moves before the test runs, so messages that fail are passed over for good.
      // What is already stored is tested even with a timeout of zero.
      const Message &m = messages_[seen_++];
      if (!m->HasParseError() && m->IsObject() && test(*m)) return m;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return nullptr;
    if (exitStatus_ || waitForExit(std::chrono::milliseconds(0))) {
      // The program has ended: only what is still on its way can come.
      receive(std::chrono::milliseconds(200));
      // If the short wait brought nothing, the search ends; otherwise the loop goes round to test
      // the new message.
      if (seen_ == messages_.size()) return nullptr;
      continue;
    }
    // Waiting in slices of at most 250 ms lets the loop notice the end of the program well before
    // a long timeout runs out.
    receive(std::min(left, std::chrono::milliseconds(250)));
  }
}

std::vector<int16_t> VoxdialogRun::takePlayback() { return device_->takePlayback(); }

bool VoxdialogRun::waitForSpeechInPlayback(std::chrono::milliseconds timeout) {
  // A tenth of a second of samples well above silence.
  return device_->waitForPlayback(
      [](const std::vector<int16_t> &samples) {
        // The loud samples need not be adjacent; they are counted over the whole of the samples
        // passed in.
        size_t loud = 0;
        for (int16_t s : samples) loud += (s > 1000 || s < -1000) ? 1 : 0;
        return loud > 2205;
      },
      timeout);
}

void VoxdialogRun::terminate() {
  // After the child is reaped its process id may be given to another process, so no signal is sent
  // once the status is known.
  if (pid_ > 0 && !exitStatus_) kill(pid_, SIGTERM);
}

std::optional<int> VoxdialogRun::waitForExit(std::chrono::milliseconds timeout) {
  if (exitStatus_ || pid_ <= 0) return exitStatus_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // The status can be fetched just once, so it is kept. An exit code is stored as it is and a
      // signal as 128 plus its number: SIGKILL, 9, gives 137.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    // Checked after waitpid(), so that a timeout of zero still polls once.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string VoxdialogRun::log() const { return readFile(work_ + "/voxdialog.log"); }

}  // namespace e2e
}  // namespace vox
