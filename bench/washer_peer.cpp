// The panel's end of the washer link for bench/run.sh: binds the panel's
// port on the loopback and prints every frame it receives as
//   <seconds since the epoch> <text up to the NUL>
// one a line, flushed at once. Answers "status_request" with "status_reply,0,0".
// Runs until SIGINT or SIGTERM; exits 1 when the port cannot be bound.
#include <signal.h>
#include <time.h>
#include <zmq.h>

#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

}  // namespace

int main() {
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);
  void *context = zmq_ctx_new();
  void *socket = zmq_socket(context, ZMQ_DEALER);
  const int linger = 0, timeout = 100;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(socket, ZMQ_RCVTIMEO, &timeout, sizeof timeout);
  if (zmq_bind(socket, "tcp://127.0.0.1:6666") != 0) {
    fprintf(stderr, "washer_peer: cannot bind tcp://127.0.0.1:6666: %s\n", zmq_strerror(zmq_errno()));
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  char buffer[512];
  while (!g_stop) {
    const int n = zmq_recv(socket, buffer, sizeof buffer - 1, 0);
    if (n < 0) continue;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    buffer[n < static_cast<int>(sizeof buffer) - 1 ? n : static_cast<int>(sizeof buffer) - 1] = '\0';
    printf("%lld.%09ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec, buffer);
    fflush(stdout);
    if (strcmp(buffer, "status_request") == 0) zmq_send(socket, "status_reply,0,0", 17, 0);
  }
  zmq_close(socket);
  zmq_ctx_term(context);
  return 0;
}
