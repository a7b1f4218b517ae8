// The recogniser's end of the text link to the panel: one DEALER socket that
// connects to the panel's port and sends each message as one frame ending in
// its NUL byte.
#ifndef APPS_WASHERDIALOG_ZMQ_WRAPPER_H
#define APPS_WASHERDIALOG_ZMQ_WRAPPER_H

#include <cstddef>
#include <cstdint>
#include <string>

struct DataSocket {
  void *context = nullptr;
  void *socket = nullptr;
};

// How long one send may wait while no panel takes the messages (the queue is
// full): a longer wait would stop the audio, which shares the thread.
constexpr int kSendTimeoutMs = 100;

// 1 when the socket is connected; the handles made before a failure stay in
// the record.
int openDataSocket(const char *endpoint, DataSocket *data);
// True when all bytes went out as one frame.
bool sendData(DataSocket *data, const void *bytes, size_t length);
// A copy of one waiting frame (free() it), or null when none is waiting.
char *receiveData(DataSocket *data);
int closeDataSocket(DataSocket *data);

// Throws away every frame already waiting, so that a reply that came too
// late for one question is not taken as the answer to the next; returns how
// many frames were dropped.
size_t dropWaitingFrames(DataSocket *data);

// A "status_reply,<hours>,<minutes>" text with hours 0 to 23 and minutes
// 0 to 59.
bool parseStatusReply(const std::string &text, int32_t *hours, int32_t *minutes);

#endif
