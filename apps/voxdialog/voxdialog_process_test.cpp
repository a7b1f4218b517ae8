// voxdialog started as a user would: a resources folder, a broker on
// loopback and the file-backed sound card on paced pipes. Every request
// kind arrives as JSON over MQTT.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "apps/voxdialog/test_speech.h"
#include "tests/support/file_alsa_device.h"
#include "tests/support/mosquitto.h"
#include "tests/support/mqtt_probe.h"

#ifndef VOX_VOXDIALOG
#error VOX_VOXDIALOG names the program under test
#endif

namespace {

using namespace std::chrono_literals;

// Generous: the program runs under the sanitizers too.
constexpr auto kGuard = 10s;

// A file that cannot be opened gives an empty string, so polling a log that the child has not
// created yet simply finds nothing.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the status of std::system, where 0 means that the command ran and succeeded.
int shell(const std::string &command) { return std::system(command.c_str()); }

using voxdialog_test::speech;

// The program as a child process, its output in a file.
class Program {
 public:
  // `home`: the HOME the program runs with (its sound devices); empty: this
  // process's.
  Program(const std::vector<std::string> &args, const std::string &logPath, const std::string &home = "")
      : log_(logPath) {
    // From here two processes run: the branch below belongs to the child alone, and the parent
    // goes on with the child's pid.
    pid_ = fork();
    if (pid_ == 0) {
      // Set after the fork, so the test process keeps its own HOME.
      if (!home.empty()) setenv("HOME", home.c_str(), 1);
      const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Both streams share one open file and so one write position; neither overwrites the other's
      // text.
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char *> argv;
      // execv takes pointers to non-const characters but leaves the strings alone, so the casts
      // are sound. The list must end with a null pointer.
      argv.push_back(const_cast<char *>(VOX_VOXDIALOG));
      for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(VOX_VOXDIALOG, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream flushes inherited
      // from the test process, and 127 is the shell's code for a command that could not be run.
      _exit(127);
    }
  }
  ~Program() {
    // Once wait() has reaped the child its pid may belong to another process, so it is killed only
    // while exited_ is false. The waitpid afterwards keeps a zombie from staying behind.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code, or none when the program is still running after the
  // time.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    // The loop tests the time at its end, so the child is polled at least once even with a timeout
    // of zero.
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
      int status = 0;
      // With WNOHANG, waitpid returns 0 while the child still runs; only its own pid means that
      // status has been filled in.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        // A death by signal becomes 128 plus the signal number, so SIGTERM (15) would give 143 and
        // cannot pass for a clean exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
  }
  void signal(int sig) { kill(pid_, sig); }
  std::string output() const { return readFile(log_); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string log_;
};

// One parsed message from the broker. type() relies on a header with a string type, while name()
// gives an empty string when the content is no object or has no string name. The document cannot
// be copied, so messages are moved.
struct Message {
  rapidjson::Document doc;
  std::string type() const { return doc["header"]["type"].GetString(); }
  std::string name() const {
    const auto &c = doc["content"];
    return c.IsObject() && c.HasMember("name") && c["name"].IsString() ? c["name"].GetString() : "";
  }
};

class VoxdialogProcessTest : public ::testing::Test {
 protected:
  // The broker starts first because installApp writes its address into each application. The probe
  // subscribes before a test starts the program, so the first status event is not missed.
  void SetUp() override {
    ASSERT_TRUE(broker.start());
    // Under TMPDIR when it is set, as every temporary file should be.
    const char *tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the pattern would point at the root directory.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/voxdialog_process_XXXXXX";
    // mkdtemp replaces the six X characters in place, which is why it gets the writable buffer of
    // the string.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr) << pattern;
    root = pattern;
    installApp("enu", {"enu"});
    // Layers are copied in order, so files of "ptt" replace those of the same name from "enu" and
    // the rest are kept.
    installApp("ptt", {"enu", "ptt"});
    // The classifier model is trained here from the copied corpus, into the copy, so the test data
    // folder is left unchanged.
    ASSERT_EQ(shell(std::string(VOX_TRAIN_INTENTS) + " '" + root + "/apps/ptt/English_USA/nlu/corpus.md' '" +
                    root + "/apps/ptt/English_USA/nlu/model_c' > /dev/null"),
              0);
    probe.reset(new vox_test::MqttProbe(broker.uri(), "tester"));
    probe->subscribe("/speech/output");
  }
  void TearDown() override {
    // The client goes first, while the broker, a member of the fixture, is still running.
    probe.reset();
    shell("rm -rf '" + root + "'");
  }
  // Copies the layers of test data into apps/<name>, with the broker's
  // address.
  void installApp(const std::string &name, const std::vector<std::string> &layers) {
    const std::string folder = root + "/apps/" + name;
    ASSERT_EQ(shell("mkdir -p '" + folder + "'"), 0);
    for (const auto &layer : layers) {
      ASSERT_EQ(shell("cp -r '" + std::string(VOX_TESTDATA) + "/" + layer + "/.' '" + folder + "'"), 0);
    }
    // Written after the layers so that it replaces a file of that name copied from them. The
    // temporary stream closes at the end of the statement, so the file is complete before a
    // program can read it.
    std::ofstream(folder + "/config_mqtt.json")
        << "{\"mqtt\": {\"host\": \"" << broker.hostAndPort() << "\", \"id\": \"voxdialog-test\"}}";
  }
  std::string app(const std::string &name) const { return root + "/apps/" + name; }

  // The next message of the given type and name (or response to the
  // request id) within the time.
  std::optional<Message> await(const std::function<bool(const Message &)> &match,
                               std::chrono::milliseconds timeout = kGuard) {
    // One deadline covers the whole search: each wait gets only the time that is left, so a stream
    // of other messages cannot prolong it. Messages that do not match are consumed and dropped, so
    // a test must await messages in the order in which they arrive.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      auto m = probe->next(std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now()));
      // No message within the remaining time ends the search.
      if (!m) break;
      Message msg;
      msg.doc.Parse(m->payload.c_str());
      // Payloads that are not a JSON object are skipped, because the accessors of Message need
      // one.
      if (msg.doc.HasParseError() || !msg.doc.IsObject()) continue;
      if (match(msg)) return msg;
    }
    return std::nullopt;
  }
  std::optional<Message> awaitEvent(const std::string &name) {
    return await([&](const Message &m) { return m.type() == "event" && m.name() == name; });
  }
  std::optional<Message> awaitResponse(const std::string &id) {
    // The type is tested first, so request_id is read only from responses; an event need not have
    // one.
    return await([&](const Message &m) {
      return m.type() == "response" && m.doc["header"]["request_id"].GetString() == id;
    });
  }
  // Sends one command; the content is the JSON text of its members.
  void send(const std::string &id, const std::string &content) {
    // The content is spliced in as it stands, so the caller supplies valid JSON members without
    // the outer braces.
    probe->publish("/speech/input", "{\"header\": {\"source\": \"tester\", \"type\": \"command\", "
                                    "\"request_id\": \"" + id + "\", \"version\": \"1.6.0\"}, "
                                    "\"content\": {" + content + "}}");
  }
  // Sends one command and returns the "content" of its response.
  std::optional<Message> call(const std::string &content) {
    // Ids count up as r1, r2 and so on within a test, so a late response to an earlier request
    // cannot be taken for this one.
    const std::string id = "r" + std::to_string(++requests);
    send(id, content);
    return awaitResponse(id);
  }
  // A timeout, a missing member and a value that is not a boolean all count as failure.
  static bool succeeded(const std::optional<Message> &m) {
    return m && m->doc["content"].HasMember("success") && m->doc["content"]["success"].IsBool() &&
           m->doc["content"]["success"].GetBool();
  }
  // Tells a timeout ("no response") from a response without a reason (empty), so a failed
  // comparison shows which of the two happened.
  static std::string reason(const std::optional<Message> &m) {
    if (!m) return "no response";
    const auto &c = m->doc["content"];
    return c.HasMember("reason") && c["reason"].IsString() ? c["reason"].GetString() : "";
  }

  vox::test::FileAlsaDevice device;
  vox_test::Mosquitto broker;
  std::unique_ptr<vox_test::MqttProbe> probe;
  std::string root;
  int requests = 0;
};

// Writes the content without spaces or line breaks, so the tests can search for exact fragments
// such as "power_saving":true.
std::string statusText(const Message &m) {
  rapidjson::StringBuffer b;
  rapidjson::Writer<rapidjson::StringBuffer> w(b);
  m.doc["content"].Accept(w);
  return b.GetString();
}

TEST_F(VoxdialogProcessTest, EveryRequestKindOverMqttThenExit) {
  Program program({app("enu")}, root + "/enu.log");
  // The first status event marks the pass as ready; requests and audio are sent only after it.
  auto ready = awaitEvent("system_status");
  ASSERT_TRUE(ready) << program.output();
  const std::string status = statusText(*ready);
  EXPECT_NE(status.find("hello washer"), std::string::npos) << status;
  EXPECT_NE(status.find("English_USA"), std::string::npos) << status;
  EXPECT_NE(status.find("5.0.3"), std::string::npos) << status;

  // A spoken command after the wake-up phrase reaches the client.
  std::vector<int16_t> audio = speech("hello washer", 1000);
  // This clip brings its own 300 ms of leading silence, so the phrase and the command are at least
  // 1000 + 300 = 1300 ms apart, or 20800 samples at 16 per millisecond.
  const std::vector<int16_t> command = speech("turn on the kitchen light", 1500);
  audio.insert(audio.end(), command.begin(), command.end());
  device.writeCapture(audio);
  // Longer than the usual guard, since the speech has to be played in and recognised first.
  auto intent = await([](const Message &m) { return m.type() == "intent"; }, 20s);
  ASSERT_TRUE(intent) << program.output();
  EXPECT_NE(statusText(*intent).find("lights"), std::string::npos) << statusText(*intent);

  auto names = call("\"name\": \"get_dynamic_slot_names\"");
  ASSERT_TRUE(succeeded(names)) << reason(names);
  EXPECT_NE(statusText(*names).find("contact"), std::string::npos);
  // The ignore values are held in a slot of this name, as the refusal text further down shows, but
  // clients do not see it in the list.
  EXPECT_EQ(statusText(*names).find("SYSTEM_IGNORE"), std::string::npos);

  EXPECT_TRUE(succeeded(call("\"name\": \"load_dynamic_slot\", \"value\": {\"slot_name\": \"contact\", "
                             "\"entries\": [{\"orthography\": \"anna\", \"id\": \"0x0000000000000001\"}]}")));
  auto withSlot = call("\"name\": \"get_system_status\"");
  ASSERT_TRUE(succeeded(withSlot));
  // Matches the compact text exactly, so the order of the two members counts as well.
  EXPECT_NE(statusText(*withSlot).find("{\"name\":\"contact\",\"loaded\":true}"), std::string::npos)
      << statusText(*withSlot);
  EXPECT_TRUE(succeeded(call("\"name\": \"unload_dynamic_slot\", \"value\": \"contact\"")));
  // The same request again must be refused, which shows that the first one really removed the
  // slot.
  EXPECT_EQ(reason(call("\"name\": \"unload_dynamic_slot\", \"value\": \"contact\"")),
            "Dynamic slot (contact) not loaded to unload");
  EXPECT_EQ(reason(call("\"name\": \"load_dynamic_slot\", \"value\": {\"slot_name\": \"nothing\", "
                        "\"entries\": []}")),
            "The specified name is not a valid dynamic slot name");

  EXPECT_TRUE(succeeded(call("\"name\": \"load_ignore_values\", \"values\": [\"um\", \"er\"]")));
  EXPECT_TRUE(succeeded(call("\"name\": \"unload_ignore_values\"")));
  EXPECT_EQ(reason(call("\"name\": \"unload_ignore_values\"")),
            "Dynamic slot (SYSTEM_IGNORE) not loaded to unload");
  EXPECT_EQ(reason(call("\"name\": \"load_ignore_values\", \"values\": []")), "Ignore values empty");

  EXPECT_TRUE(succeeded(call("\"name\": \"activate\"")));
  EXPECT_TRUE(succeeded(call("\"name\": \"deactivate\"")));
  // Only the beginning is compared, because the rest of the text depends on the temporary folder.
  EXPECT_EQ(reason(call("\"name\": \"play\", \"values\": [\"missing\"]")).rfind("Could not open audio file: ", 0),
            0u);
  EXPECT_TRUE(succeeded(call("\"name\": \"stop_playback\"")));
  // This application does not use text-to-speech, so the request is answered with a refusal.
  EXPECT_EQ(reason(call("\"name\": \"say\", \"value\": \"hello\"")),
            "Dialog manager is not configured to use TTS");

  EXPECT_TRUE(succeeded(call("\"name\": \"power_saving\", \"value\": \"start\"")));
  EXPECT_EQ(reason(call("\"name\": \"power_saving\", \"value\": \"start\"")), "Already in power saving mode");
  // While saving power the program refuses to listen but still answers status requests, as the
  // next call checks.
  EXPECT_EQ(reason(call("\"name\": \"activate\"")), "Dialog manager is not running");
  auto saving = call("\"name\": \"get_system_status\"");
  ASSERT_TRUE(succeeded(saving));
  EXPECT_NE(statusText(*saving).find("\"power_saving\":true"), std::string::npos) << statusText(*saving);
  EXPECT_TRUE(succeeded(call("\"name\": \"power_saving\", \"value\": \"stop\"")));
  EXPECT_EQ(reason(call("\"name\": \"power_saving\", \"value\": \"stop\"")), "Not in power saving mode");

  // Answered only when refused.
  send("mode-ok", "\"name\": \"set_activation_mode\", \"value\": \"ptt\"");
  // The accepted request before this one gets no answer, so call() would have waited its full time
  // for it. The refused one is answered, and the status afterwards shows that the accepted mode
  // stayed in force.
  auto refused = call("\"name\": \"set_activation_mode\", \"value\": \"loud\"");
  EXPECT_EQ(reason(refused), "Unexpected activation mode string");
  auto afterMode = call("\"name\": \"get_system_status\"");
  ASSERT_TRUE(succeeded(afterMode));
  EXPECT_NE(statusText(*afterMode).find("\"ptt\""), std::string::npos) << statusText(*afterMode);

  // A refused folder is only logged (the request has no listener); the
  // pass goes on.
  send("res-missing", "\"name\": \"set_resources\", \"value\": \"missing\"");
  // The answer also serves as a barrier: the log is read only after it, relying on the earlier
  // request having been handled by then.
  EXPECT_TRUE(succeeded(call("\"name\": \"get_system_status\"")));
  EXPECT_NE(program.output().find("Call without response failed: Invalid new configuration path"),
            std::string::npos);

  // Sent without waiting for a response; the end of the process is the result that counts.
  send("bye", "\"name\": \"exit\"");
  const auto code = program.wait(kGuard);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 0) << program.output();
  const std::string out = program.output();
  EXPECT_NE(out.find("Initialising Communication Interface..."), std::string::npos);
  EXPECT_NE(out.find("Starting the dialog manager..."), std::string::npos);
  EXPECT_NE(out.find("The Dialog Manager is Ready."), std::string::npos);
}

TEST_F(VoxdialogProcessTest, SetResourcesRunsTheSecondApplication) {
  Program program({app("enu")}, root + "/switch.log");
  ASSERT_TRUE(awaitEvent("system_status")) << program.output();
  send("switch", "\"name\": \"set_resources\", \"value\": \"ptt\"");
  // The first status event was consumed above, so this one can only come from a later report, and
  // the wake-up phrase below shows that it belongs to the second application.
  auto next = awaitEvent("system_status");
  ASSERT_TRUE(next) << program.output();
  const std::string status = statusText(*next);
  EXPECT_NE(status.find("hello lamp"), std::string::npos) << status;
  EXPECT_NE(status.find("\"ptt\""), std::string::npos) << status;

  // Push to talk, and the intent comes from this application's classifier.
  EXPECT_TRUE(succeeded(call("\"name\": \"activate\"")));
  // Written after "activate" was answered, so the input is already open when the speech begins.
  device.writeCapture(speech("turn off the garage light", 1500));
  auto intent = await([](const Message &m) { return m.type() == "intent"; }, 20s);
  ASSERT_TRUE(intent) << program.output();
  // The longer name matters: the first application gives "lights" for its command, and a search
  // for that alone would match both.
  EXPECT_NE(statusText(*intent).find("lights_off"), std::string::npos) << statusText(*intent);

  program.signal(SIGTERM);
  const auto code = program.wait(kGuard);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 0) << program.output();
}

TEST_F(VoxdialogProcessTest, RefusedConfigurationOfTheNextPassEndsWithOne) {
  installApp("broken", {"enu"});
  // Replaces the copied configuration with one whose activation mode is refused. The running pass
  // is not affected; the value is read only when the next pass is set up.
  std::ofstream(app("broken") + "/config.json")
      << "{\"configuration\": {\"activationMode\": \"loud\"}}";
  Program program({app("enu")}, root + "/broken.log");
  ASSERT_TRUE(awaitEvent("system_status")) << program.output();
  send("switch", "\"name\": \"set_resources\", \"value\": \"broken\"");
  const auto code = program.wait(kGuard);
  ASSERT_TRUE(code) << "still running";
  // An error in a later pass ends the whole program with 1; it does not fall back to the
  // application that ran before.
  EXPECT_EQ(*code, 1);
  EXPECT_NE(program.output().find("Invalid configuration value for 'activationMode'"), std::string::npos)
      << program.output();
}

TEST_F(VoxdialogProcessTest, SigtermEndsARunningProgram) {
  Program program({app("enu")}, root + "/term.log");
  ASSERT_TRUE(awaitEvent("system_status")) << program.output();
  program.signal(SIGTERM);
  const auto code = program.wait(kGuard);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 0) << program.output();
}

// SIGTERM ends the program within about two seconds whatever holds its run
// up, and the dynamic-slot cache stays whole.
TEST_F(VoxdialogProcessTest, SigtermEndsTheProgramWhileItIsHeldUp) {
  // Measures from just before the signal. The wait allows 10 s and the check 4 s, so a program
  // that ends late is reported differently from one that never ends.
  const auto signalAndWait = [](Program &program) {
    const auto sent = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    const auto code = program.wait(kGuard);
    EXPECT_TRUE(code) << "still running";
    // A hang guard: the program must not wait for the request or device.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 4s);
    if (code) {
      EXPECT_EQ(*code, 0);
    }
  };
  {
    // A load of so many words that it is still in hand seconds after the
    // signal.
    Program program({app("enu")}, root + "/load.log");
    ASSERT_TRUE(awaitEvent("system_status")) << program.output();
    // A small load that completes first, so there is earlier content which the interrupted load
    // could damage.
    ASSERT_TRUE(succeeded(call("\"name\": \"load_dynamic_slot\", \"value\": {\"slot_name\": \"contact\", "
                               "\"entries\": [{\"orthography\": \"anna\", \"id\": \"0x1\"}]}")));
    std::string entries;
    for (int i = 0; i < 400000; ++i) {
      std::string word = "zq";
      // Appends the base-26 digits of i, lowest first, so that every word is different: 0 gives
      // "zq", 26 gives "zqab" and 27 gives "zqbb".
      for (int n = i; n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
      // Ids start at 2 because "anna" has 0x1. The decimal digits are placed after 0x, so i = 8
      // gives 0x10; the ids still differ from one another.
      entries += std::string(i ? "," : "") + "{\"orthography\": \"" + word + "\", \"id\": \"0x" +
                 std::to_string(i + 2) + "\"}";
    }
    // Sent without waiting for an answer, because the signal has to arrive while the load is in
    // hand.
    send("long", "\"name\": \"load_dynamic_slot\", \"value\": {\"slot_name\": \"contact\", \"entries\": [" +
                     entries + "]}");
    // Gives the request time to reach the program and the load time to begin.
    std::this_thread::sleep_for(1s);
    signalAndWait(program);
  }
  {
    // The cache is whole: the next start reads it, and the old content or
    // none is in place.
    Program again({app("enu")}, root + "/again.log");
    // Runs on the same folder as the program just stopped, so it meets whatever cache that one
    // left.
    ASSERT_TRUE(awaitEvent("system_status")) << again.output();
    send("bye", "\"name\": \"exit\"");
    ASSERT_TRUE(again.wait(kGuard));
    const std::string out = again.output();
    // Both outcomes are accepted, since the moment of the signal decides whether a cache is there.
    EXPECT_TRUE(out.find("No cached dynamic slots.") != std::string::npos ||
                out.find("Dynamic slots cache loaded") != std::string::npos)
        << out;
    // Fragments of the messages about an unreadable or damaged cache; none of them may appear in
    // the log.
    for (const char *damage : {"metadata cache file", "cache content", "from cached file", "Damaged dynamic slots"}) {
      EXPECT_EQ(out.find(damage), std::string::npos) << damage << "\n" << out;
    }
  }
  {
    // Start-up with a capture device whose pipe nobody writes.
    const std::string home = root + "/blocking";
    // Opening a FIFO for reading blocks until a writer opens it, and nothing in this test does, so
    // the capture device holds the start-up.
    ASSERT_EQ(shell("mkdir -p '" + home + "' && mkfifo '" + home + "/capture'"), 0);
    // ALSA reads the user's settings from .asoundrc in HOME, so handing this folder to the program
    // redirects its default device alone. Playback goes to the null device and only capture
    // blocks.
    std::ofstream(home + "/.asoundrc") << "pcm.blocked { type file slave.pcm \"null\" file \"/dev/null\" infile \""
                                       << home << "/capture\" format \"raw\" }\n"
                                       << "pcm.!default { type asym playback.pcm \"null\" capture.pcm \"blocked\" }\n";
    Program program({app("enu")}, root + "/blocked.log", home);
    const auto end = std::chrono::steady_clock::now() + kGuard;
    // The log is polled because a program that is held up sends no status event to wait for.
    while (program.output().find("Loading the Dialogue Model...") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(program.output().find("Loading the Dialogue Model..."), std::string::npos) << program.output();
    // Leaves time to get from the logged step to opening the device.
    std::this_thread::sleep_for(2s);
    // If the program were ready by now, the signal would only repeat the ordinary exit and prove
    // nothing about a blocked start.
    EXPECT_EQ(program.output().find("The Dialog Manager is Ready."), std::string::npos) << "not held up";
    signalAndWait(program);
  }
}

TEST_F(VoxdialogProcessTest, FolderWithoutConfigurationEndsBeforeAnyConnection) {
  // The root folder holds the applications but has no configuration of its own.
  Program program({root}, root + "/missing.log");
  const auto code = program.wait(kGuard);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  const std::string out = program.output();
  EXPECT_NE(out.find("ERR"), std::string::npos);
  EXPECT_NE(out.find("Configuration invalid"), std::string::npos) << out;
  EXPECT_EQ(out.find("Initialising Communication Interface..."), std::string::npos) << out;
  // Silence can be shown only for a limited time; the program has already ended, so a short wait
  // is enough.
  EXPECT_FALSE(probe->next(300ms)) << "the program published something";
}

}  // namespace
