/*
 * Carries messages over a ZeroMQ DEALER socket and parses the status reply. openDataSocket comes
 * first and fills the DataSocket that the other socket functions work on; closeDataSocket empties
 * it again. Sending can wait up to a time limit, while receiving and dropping return at once when
 * nothing is queued.
 */
#include "apps/washerdialog/zmq_wrapper.h"

#include <zmq.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log/log.h"

#define ZMQ_ERROR(...) log_message(LOG_ERR, "zmq_wrapper", __LINE__, __VA_ARGS__)

int openDataSocket(const char *endpoint, DataSocket *data) {
  data->context = zmq_ctx_new();
  if (data->context == nullptr) {
    ZMQ_ERROR("Could not create ZMQ context.");
    return 0;
  }
  data->socket = zmq_socket(data->context, ZMQ_DEALER);
  if (data->socket == nullptr) {
    ZMQ_ERROR("Could not create data socket.");
    return 0;
  }
  // Without this, zmq_ctx_term in closeDataSocket could wait for unsent messages; with 0 they are
  // discarded.
  const int linger = 0;
  if (zmq_setsockopt(data->socket, ZMQ_LINGER, &linger, sizeof linger) != 0) {
    ZMQ_ERROR("Could not set linger value for data socket.");
    return 0;
  }
  const int sendTimeout = kSendTimeoutMs;
  if (zmq_setsockopt(data->socket, ZMQ_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0) {
    ZMQ_ERROR("Could not set send time-out for data socket.");
    return 0;
  }
  // Connecting goes on in the background, so success here does not mean that a peer is listening
  // yet.
  if (zmq_connect(data->socket, endpoint) != 0) {
    ZMQ_ERROR("Could not connect the data socket.");
    return 0;
  }
  return 1;
}

bool sendData(DataSocket *data, const void *bytes, size_t length) {
  if (bytes == nullptr) return false;
  const int sent = zmq_send(data->socket, bytes, length, 0);
  if (sent < 0 || static_cast<size_t>(sent) < length) {
    ZMQ_ERROR("Error while sending data.");
    return false;
  }
  return true;
}

char *receiveData(DataSocket *data) {
  zmq_msg_t message;
  if (zmq_msg_init(&message) != 0) {
    ZMQ_ERROR("Error calling zmq_msg_init during receiveData.");
    return nullptr;
  }
  // An empty queue also ends here, with EAGAIN, so it is logged and gives nullptr like a real
  // error.
  if (zmq_msg_recv(&message, data->socket, ZMQ_DONTWAIT) < 0) {
    ZMQ_ERROR("Error calling zmq_msg_recv during receiveData.");
    zmq_msg_close(&message);
    return nullptr;
  }
  const size_t size = zmq_msg_size(&message);
  // An empty message still gets one byte, since malloc(0) may return nullptr, which means failure
  // here. The caller releases the copy with free.
  char *copy = static_cast<char *>(malloc(size > 0 ? size : 1));
  if (copy != nullptr && size > 0) memcpy(copy, zmq_msg_data(&message), size);
  if (zmq_msg_close(&message) != 0) {
    ZMQ_ERROR("Error calling zmq_msg_close during receiveAudio.");
    free(copy);
    return nullptr;
  }
  return copy;
}

int closeDataSocket(DataSocket *data) {
  if (zmq_close(data->socket) != 0) {
    ZMQ_ERROR("Could not close the data socket.");
    return 0;
  }
  data->socket = nullptr;
  // Comes after zmq_close, because zmq_ctx_term blocks while a socket of the context is open.
  if (zmq_ctx_term(data->context) != 0) {
    ZMQ_ERROR("Could not close the ZMQ context.");
    return 0;
  }
  data->context = nullptr;
  return 1;
}

size_t dropWaitingFrames(DataSocket *data) {
  size_t dropped = 0;
  if (data->socket == nullptr) return dropped;
  zmq_msg_t message;
  // Takes one message part per round until a receive fails, so a late reply is not what the next
  // receiveData returns.
  for (;;) {
    if (zmq_msg_init(&message) != 0) return dropped;
    const int got = zmq_msg_recv(&message, data->socket, ZMQ_DONTWAIT);
    zmq_msg_close(&message);
    if (got < 0) return dropped;
    ++dropped;
  }
}

namespace {

// A decimal integer: leading blanks and a sign, at least one digit, reading
// stops at the first other character, and it fits 32 bits.
bool readNumber(const std::string &text, int32_t *value) {
  const char *start = text.c_str();
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long long number = strtoll(start, &end, 10);
  if (end == start || errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

bool parseStatusReply(const std::string &text, int32_t *hours, int32_t *minutes) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // "status_reply,1," gives three fields, the last one empty, which readNumber then refuses.
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 3 || fields[0] != "status_reply") return false;
  // Parsed into locals, so the caller's values stay untouched unless both numbers are in range.
  int32_t h = 0, m = 0;
  if (!readNumber(fields[1], &h) || !readNumber(fields[2], &m)) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59) return false;
  *hours = h;
  *minutes = m;
  return true;
}
