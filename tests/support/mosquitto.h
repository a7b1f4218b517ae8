/*
 * A private mosquitto broker for tests and demos: listens on 127.0.0.1 on a
 * port reserved for it (see PortReservation), reads a configuration file of
 * its own (no persistence), and is stopped by its process id. The port stays
 * the same, and reserved, across restarts.
 */
#ifndef TESTS_SUPPORT_MOSQUITTO_H
#define TESTS_SUPPORT_MOSQUITTO_H

#include <sys/types.h>

#include <chrono>
#include <string>

namespace vox_test {

// A TCP port on 127.0.0.1 that nothing listens on at the time of the call.
int freeLocalPort();

// A port held for a private server of a test: below (or above) the kernel's
// range of ports for outgoing connections, so no connection and no bind to
// port 0 on the machine takes it, and reserved against every other test
// process for as long as the object lives. Nothing listens on it when it is
// handed out.
class PortReservation {
public:
  PortReservation();
  ~PortReservation();
  PortReservation(const PortReservation &) = delete;
  PortReservation &operator=(const PortReservation &) = delete;
  int port() const { return port_; }

private:
  int port_ = 0;
  int lock_ = -1;
};

class Mosquitto {
public:
  struct Options {
    // Raised for bulk tests; mosquitto's own defaults are 1000 and 20.
    int maxQueuedMessages = 1000;
    int maxInflightMessages = 20;
    std::string binary = "/usr/sbin/mosquitto";
  };

  Mosquitto();
  explicit Mosquitto(const Options &options);
  ~Mosquitto(); // stops the broker if it runs, removes its folder

  Mosquitto(const Mosquitto &) = delete;
  Mosquitto &operator=(const Mosquitto &) = delete;

  // Starts the broker and waits (bounded) until it accepts connections.
  // Returns false when it did not come up in time.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // SIGTERM, or SIGKILL when hard, then waits for the process; bounded.
  void stop(bool hard = false);
  bool running() const { return pid_ > 0; }
  // Freezes (SIGSTOP) and thaws (SIGCONT) the broker: a frozen broker keeps
  // its connections open but answers nothing.
  void pause();
  void resume();
  pid_t pid() const { return pid_; }

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1"; }
  std::string uri() const; // "tcp://127.0.0.1:<port>"
  std::string hostAndPort() const; // "127.0.0.1:<port>"
  const std::string &directory() const { return dir_; }

private:
  void writeConfig();

  Options options_;
  PortReservation reservation_;
  int port_ = 0;
  std::string dir_;
  std::string configPath_;
  pid_t pid_ = -1;
};

} // namespace vox_test

#endif
