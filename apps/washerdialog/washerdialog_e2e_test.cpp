// Each washer build as a process on the file-backed sound card, with a test
// panel bound on the panel's port: eSpeak NG says the wake-up phrase and a
// command in the build's language, and the panel sees the frames.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zmq.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/washerdialog/prompt_player.h"
#include "apps/washerdialog/testing/washer_speech.h"
#include "tests/support/file_alsa_device.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;

std::vector<int16_t> readRaw(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The panel's end of the link on the fixed port: keeps every frame by the
// connection it came from and answers a time question with the reply it is
// given. It is a ROUTER, so that it knows the connections apart: washer
// programs of other checkouts' test runs on this machine connect to the
// same port and hand whoever binds it what they have queued.
class TestPanel {
 public:
  explicit TestPanel(const std::string &reply) : reply_(reply) {
    context_ = zmq_ctx_new();
    socket_ = zmq_socket(context_, ZMQ_ROUTER);
    const int linger = 0, timeout = 50;
    zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
    zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
    // The port is fixed: a panel of another checkout's tests may hold it for
    // a while.
    for (int i = 0; i < 900 && !bound_; ++i) {
      bound_ = zmq_bind(socket_, "tcp://127.0.0.1:6666") == 0;
      if (!bound_) std::this_thread::sleep_for(200ms);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~TestPanel() {
    stop_ = true;
    thread_.join();
    zmq_close(socket_);
    zmq_ctx_term(context_);
  }
  bool bound() const { return bound_; }
  // Waits until one connection's frames from index from on begin with
  // expected; false after the time-out.
  bool waitForFrames(const std::vector<std::string> &expected, size_t from, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto &c : frames_) {
          const std::vector<std::string> &f = c.second;
          if (f.size() >= from + expected.size() &&
              std::equal(expected.begin(), expected.end(), f.begin() + static_cast<long>(from)))
            return true;
        }
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Every connection's frames, for a failure message.
  std::string describe() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    int n = 0;
    for (const auto &c : frames_) {
      out += "connection " + std::to_string(++n) + ":";
      for (const std::string &f : c.second) out += " [" + f.substr(0, f.size() - 1) + "]";
      out += "\n";
    }
    return out;
  }

 private:
  void run() {
    char id[256], buffer[512];
    while (!stop_) {
      const int idSize = zmq_recv(socket_, id, sizeof id, 0);
      if (idSize < 0) continue;
      int more = 0;
      size_t moreSize = sizeof more;
      zmq_getsockopt(socket_, ZMQ_RCVMORE, &more, &moreSize);
      if (!more) continue;
      const int n = zmq_recv(socket_, buffer, sizeof buffer, 0);
      if (n < 0) continue;
      const std::string sender(id, static_cast<size_t>(std::min(idSize, 256)));
      const std::string frame(buffer, static_cast<size_t>(std::min(n, 512)));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_[sender].push_back(frame);
      }
      if (frame == std::string("status_request\0", 15) && !reply_.empty()) {
        zmq_send(socket_, sender.data(), sender.size(), ZMQ_SNDMORE);
        zmq_send(socket_, reply_.c_str(), reply_.size() + 1, 0);
      }
    }
  }

  std::string reply_;
  void *context_;
  void *socket_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> frames_;
  std::thread thread_;
};

struct Language {
  const char *code;
  const char *voice;
  const char *wakeUp;
};

// One build as a process in its working directory on the file-backed card.
class WasherProcess {
 public:
  explicit WasherProcess(const Language &language, const std::string &workDir = "",
                         const std::string &arguments = "- -")
      : language_(language), device_(options()) {
    workDir_ = workDir.empty() ? std::string(WASHER_BUILD_DIR) + "/" + language.code : workDir;
    output_ = device_.home() + "/stdout.txt";
    const std::string program = std::string(WASHER_BUILD_DIR) + "/washerdialog_" + language.code;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string cd = "cd '" + workDir_ + "' && exec '" + program + "' " + arguments;
    char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(cd.c_str()), nullptr};
    spawned_ = posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~WasherProcess() { stop(); }

  bool started() { return spawned_ && waitOutput("audio I/O running", 60s); }

  // Says the wake-up phrase and then the command; marks the output so far.
  void wakeUpAndSay(const std::string &command) {
    mark_ = output().size();
    device_.writeCapture(washer_test::say(language_.voice, language_.wakeUp, 0.3, 0.8));
    device_.writeCapture(washer_test::say(language_.voice, command, 0.0, 1.5));
  }

  std::string output() const {
    std::ifstream in(output_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool waitOutput(const std::string &text, std::chrono::milliseconds timeout, size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // SIGINT, as a user stops it; the exit status.
  int stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGINT);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = -1;
    return status_;
  }

  vox::test::FileAlsaDevice &device() { return device_; }
  size_t mark() const { return mark_; }
  const std::string &workDir() const { return workDir_; }

 private:
  static vox::test::FileAlsaDevice::Options options() {
    vox::test::FileAlsaDevice::Options o;
    o.captureChunkBytes = 3840;  // ten of the program's 384-byte periods
    o.playbackBytesPerSecond = 32000;
    return o;
  }

  Language language_;
  vox::test::FileAlsaDevice device_;
  std::string workDir_;
  std::string output_;
  pid_t pid_ = -1;
  bool spawned_ = false;
  int status_ = -1;
  size_t mark_ = 0;
};

const Language kEnu{"enu", "en-us", "hey washer"};
const Language kEng{"eng", "en-gb", "hello washing machine"};
const Language kFrf{"frf", "fr-fr", "allô lave-linge"};
const Language kGed{"ged", "de", "hallo Waschmaschine"};
const Language kMnc{"mnc", "cmn-latn-pinyin", "嘿，小特朵"};

// The frames of one command: the dialogue opens, the command, it closes.
void expectDialogue(TestPanel &panel, WasherProcess &washer, const std::string &command, size_t from) {
  const std::vector<std::string> expected{std::string("mic_state_change,0\0", 19), command + std::string(1, '\0'),
                                          std::string("mic_state_change,1\0", 19)};
  EXPECT_TRUE(panel.waitForFrames(expected, from, 20s))
      << command << "\n" << panel.describe() << washer.output().substr(washer.mark());
}

struct Command {
  const char *said;
  const char *frame;
};

// A programme command, the time question and a cancel in one run.
void runDialogues(const Language &language, const std::vector<Command> &commands, const char *timeQuestion) {
  TestPanel panel("status_reply,1,25");
  ASSERT_TRUE(panel.bound());
  WasherProcess washer(language);
  ASSERT_TRUE(washer.started()) << washer.output();
  size_t from = 0;
  for (const Command &c : commands) {
    washer.wakeUpAndSay(c.said);
    expectDialogue(panel, washer, c.frame, from);
    from += 3;
    ASSERT_TRUE(washer.device().waitCaptureQueued(10s));
  }

  // The time question: the announcement of 1 hour 25 minutes is played.
  washer.device().clearPlayback();
  washer.wakeUpAndSay(timeQuestion);
  expectDialogue(panel, washer, "status_request", from);
  PromptPlayer names(washer.workDir() + "/resources/audio/synthesis", nullptr, nullptr, language.code);
  const std::vector<std::string> pieces = names.announcementFiles(1, 25);
  ASSERT_EQ(pieces.size(), 3u);
  for (const std::string &piece : pieces) {
    std::vector<int16_t> audio = readRaw(piece);
    ASSERT_GT(audio.size(), 6400u + 4000u) << piece;
    // A stretch from inside the speech, which the card plays unchanged.
    const std::vector<int16_t> stretch(audio.begin() + 2000, audio.begin() + 3000);
    EXPECT_TRUE(washer.device().waitForPlayback(
        [&](const std::vector<int16_t> &played) { return vox::test::findSamples(played, stretch) >= 0; }, 15s))
        << piece;
  }
  EXPECT_NE(washer.output().find("got response status_reply,1,25"), std::string::npos);
  EXPECT_EQ(washer.stop(), 0);
  EXPECT_NE(washer.output().find("Application finished."), std::string::npos);
}

TEST(WasherDialog, UsEnglishCommandsTimeQuestionAndCancel) {
  runDialogues(kEnu,
               {{"whites warm with light spin", "program_selection,1,4,2,0,-1,-1"},
                {"cancel", "program_selection,1,1,1,1,0,0"}},
               "what is the remaining time");
}

TEST(WasherDialog, BritishEnglishCommandsTimeQuestionAndCancel) {
  runDialogues(kEng,
               {{"cotton at 40 degrees", "program_selection,1,3,0,0,-1,-1"},
                {"stop", "program_selection,1,1,1,1,0,0"}},
               "when will it be finished");
}

// The other builds start and recognise one command of their language.
void startAndRecognise(const Language &language, const Command &command) {
  TestPanel panel("");
  ASSERT_TRUE(panel.bound());
  WasherProcess washer(language);
  ASSERT_TRUE(washer.started()) << washer.output();
  washer.wakeUpAndSay(command.said);
  expectDialogue(panel, washer, command.frame, 0);
  EXPECT_EQ(washer.stop(), 0);
}

TEST(WasherDialog, FrenchStartsAndRecognises) {
  startAndRecognise(kFrf, {"laine", "program_selection,3,0,0,0,-1,-1"});
}

TEST(WasherDialog, GermanStartsAndRecognises) {
  startAndRecognise(kGed, {"Schleudern", "program_selection,5,0,0,0,-1,-1"});
}

TEST(WasherDialog, MandarinStartsAndRecognises) {
  startAndRecognise(kMnc, {"脱水", "program_selection,5,0,0,0,-1,-1"});
}

// A panel that never answers: the time question goes unanswered, and the
// recogniser keeps listening for the next command. The silent panel holds
// the port, so that no panel running elsewhere on this machine answers.
TEST(WasherDialog, UnansweredTimeQuestionKeepsTheRecogniserListening) {
  TestPanel silent("");
  ASSERT_TRUE(silent.bound());
  WasherProcess washer(kEnu);
  ASSERT_TRUE(washer.started()) << washer.output();
  washer.wakeUpAndSay("what is the remaining time");
  ASSERT_TRUE(washer.waitOutput("did not receive response", 25s)) << washer.output();
  EXPECT_TRUE(washer.waitOutput("Sem Processing error", 5s));
  const size_t after = washer.output().size();
  washer.wakeUpAndSay("jeans");
  EXPECT_TRUE(washer.waitOutput("serialised command: program_selection,4,0,0,0,-1,-1", 25s, after))
      << washer.output().substr(after);
  EXPECT_EQ(washer.stop(), 0);
  EXPECT_NE(washer.output().find("Application finished."), std::string::npos);
}

// Test mode: ten seconds of the microphone go into test.pcm, and the
// microphone is looped back to the loudspeaker without prompts or earcons.
TEST(WasherDialog, TestModeRecordsAndLoopsTheMicrophoneBack) {
  char dir[] = "/tmp/washer_testmodeXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string work = dir;
  ASSERT_EQ(symlink((std::string(WASHER_BUILD_DIR) + "/enu/resources").c_str(), (work + "/resources").c_str()), 0);
  {
    WasherProcess washer(kEnu, work, "- - 1 test");
    ASSERT_TRUE(washer.started()) << washer.output();
    std::vector<int16_t> tone(32000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 37 % 2000) - 1000);
    washer.device().writeCapture(tone);
    EXPECT_TRUE(washer.waitOutput("Test ended.", 30s)) << washer.output();
    const std::vector<int16_t> stretch(tone.begin() + 10000, tone.begin() + 11000);
    EXPECT_TRUE(washer.device().waitForPlayback(
        [&](const std::vector<int16_t> &played) { return vox::test::findSamples(played, stretch) >= 0; }, 5s));
    EXPECT_EQ(washer.stop(), 0);
    const std::vector<int16_t> recorded = readRaw(work + "/test.pcm");
    EXPECT_EQ(recorded.size(), 160128u);
    EXPECT_GE(vox::test::findSamples(recorded, stretch), 0);
    EXPECT_EQ(washer.output().find("Unknown signal"), std::string::npos);
  }
  unlink((work + "/test.pcm").c_str());
  unlink((work + "/resources").c_str());
  rmdir(dir);
}

}  // namespace
