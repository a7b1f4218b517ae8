#include "tests/support/mosquitto.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace vox_test {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_in addr = loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Waits for the child; true when it has ended within the time.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD))
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Lowest port handed to a test server: clear of the well-known services.
constexpr int kLowestTestPort = 10000;

// The kernel's range for outgoing connections and for binds to port 0.
std::pair<int, int> ephemeralRange() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  if (!(in >> low >> high) || low < 1 || high < low || high > 65535)
    return {32768, 60999};
  return {low, high};
}

// Whether a server could listen on the port now (mosquitto sets SO_REUSEADDR
// too, so a port whose last connections linger in TIME_WAIT counts as free).
bool bindable(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = loopback(port);
  bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Takes the abstract local socket name that stands for the port: the kernel
// gives a name to one socket at a time and frees it when its holder closes
// it or ends, crashed or not. Returns the holding socket, -1 when taken.
int lockPort(int port) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::string name = "vox-test-port-" + std::to_string(port);
  std::memcpy(addr.sun_path + 1, name.data(), name.size()); // sun_path[0] == 0: abstract
  auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

} // namespace

PortReservation::PortReservation() {
  auto range = ephemeralRange();
  std::vector<std::pair<int, int>> spans; // inclusive
  if (range.first > kLowestTestPort)
    spans.emplace_back(kLowestTestPort, range.first - 1);
  if (range.second < 65535)
    spans.emplace_back(std::max(range.second + 1, kLowestTestPort), 65535);
  int total = 0;
  for (const auto &span : spans)
    total += span.second - span.first + 1;

  std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int port = 0;
    if (total > 0) {
      int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
      for (const auto &span : spans) {
        int size = span.second - span.first + 1;
        if (pick < size) {
          port = span.first + pick;
          break;
        }
        pick -= size;
      }
    } else {
      port = freeLocalPort(); // no room outside the range: the best we can
    }
    int lock = lockPort(port);
    if (lock < 0)
      continue;
    if (!bindable(port)) {
      close(lock);
      continue;
    }
    port_ = port;
    lock_ = lock;
    return;
  }
  throw std::runtime_error("no free port");
}

PortReservation::~PortReservation() {
  if (lock_ >= 0)
    close(lock_);
}

int freeLocalPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    throw std::runtime_error("socket failed");
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

Mosquitto::Mosquitto() : Mosquitto(Options()) {}

Mosquitto::Mosquitto(const Options &options) : options_(options), port_(reservation_.port()) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vox-mosquitto-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr)
    throw std::runtime_error("cannot create broker folder");
  dir_ = pattern;
  configPath_ = dir_ + "/mosquitto.conf";
  writeConfig();
  // Started as root, mosquitto drops to its own user: let it reach its log.
  chmod(dir_.c_str(), 0711);
  std::string log = dir_ + "/mosquitto.log";
  int fd = open(log.c_str(), O_CREAT | O_WRONLY, 0666);
  if (fd >= 0) {
    fchmod(fd, 0666);
    close(fd);
  }
}

Mosquitto::~Mosquitto() {
  stop();
  std::remove(configPath_.c_str());
  std::remove((dir_ + "/mosquitto.log").c_str());
  rmdir(dir_.c_str());
}

void Mosquitto::writeConfig() {
  std::ofstream out(configPath_);
  out << "listener " << port_ << " 127.0.0.1\n"
      << "allow_anonymous true\n"
      << "persistence false\n"
      << "max_queued_messages " << options_.maxQueuedMessages << "\n"
      << "max_inflight_messages " << options_.maxInflightMessages << "\n"
      << "log_dest file " << dir_ << "/mosquitto.log\n";
  if (!out)
    throw std::runtime_error("cannot write broker configuration");
}

std::string Mosquitto::uri() const { return "tcp://" + hostAndPort(); }

std::string Mosquitto::hostAndPort() const { return host() + ":" + std::to_string(port_); }

bool Mosquitto::start(std::chrono::milliseconds timeout) {
  if (pid_ > 0)
    return true;
  pid_t pid = fork();
  if (pid < 0)
    return false;
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execl(options_.binary.c_str(), options_.binary.c_str(), "-c", configPath_.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  pid_ = pid;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    bool listening = accepts(port_);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1; // ended: it could not listen, whoever answered
      return false;
    }
    if (listening)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop(true);
  return false;
}

void Mosquitto::pause() {
  if (pid_ > 0)
    kill(pid_, SIGSTOP);
}

void Mosquitto::resume() {
  if (pid_ > 0)
    kill(pid_, SIGCONT);
}

void Mosquitto::stop(bool hard) {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGCONT); // a frozen broker cannot act on SIGTERM
  kill(pid_, hard ? SIGKILL : SIGTERM);
  if (!reap(pid_, std::chrono::seconds(5))) {
    kill(pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(5));
  }
  pid_ = -1;
}

} // namespace vox_test
