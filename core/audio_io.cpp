/*
 * Keeps one process-wide pointer to the living audio object, because a signal handler gets no
 * argument through which it could find the object. The constructor publishes the pointer before it
 * installs the handlers, so a signal that follows reaches the new object's exit flag.
 */
#include "core/audio_io.h"

#include <csignal>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/exit_guard.h"

namespace tev {
namespace dm {

namespace {

std::atomic<AudioIO *> g_instance{nullptr};

void onExitSignal(int) {
  noteExitSignal();
  AudioIO *io = g_instance.load(std::memory_order_acquire);
  if (io != nullptr) {
    io->setExitFlag();
    return;
  }
  // Only async-signal-safe calls here: one write of a preformatted line.
  static const char kLine[] = "ERR: audio: Received exit signal during uninitialised audio system\n";
  ssize_t ignored = write(STDOUT_FILENO, kLine, sizeof(kLine) - 1);
  (void)ignored;
}

}  // namespace

AudioIO::AudioIO() {
  g_instance.store(this, std::memory_order_release);
  std::signal(SIGINT, onExitSignal);
  std::signal(SIGTERM, onExitSignal);
}

AudioIO::~AudioIO() {
  // The exchange succeeds only if this object is still the registered one, so destroying an older
  // object leaves a newer registration alone. It needs a local copy because a failed exchange
  // overwrites its first argument.
  AudioIO *self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

AudioIO &AudioIO::instance() {
  AudioIO *io = g_instance.load(std::memory_order_acquire);
  if (io == nullptr) throw NotInitialisedException("Object not initialised");
  return *io;
}

void AudioIO::resetInstance() { g_instance.store(nullptr, std::memory_order_release); }

}  // namespace dm
}  // namespace tev
