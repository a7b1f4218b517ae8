/*
 * Switches the one active output type and settles who is told about it. Changes are made under the
 * registry mutex, while activeType() reads the atomic without it. Playing changes are posted to
 * the notifier under that mutex, so they are queued in the order of the switches. A source
 * listener is only looked up under the lock and handed out as a pointer; activate and deactivate
 * call it after unlocking, finish leaves that to its caller.
 */
#include "recognition/audio_output_sources.h"

#include "core/exceptions.h"

namespace tev {
namespace dm {

namespace {

bool isPlayingType(int type) { return type == kOutputTts || type == kOutputFile; }

}  // namespace

AudioOutputSources::AudioOutputSources(bool forwardingMode, DialogSystemListener *listener)
    : forwardingMode_(forwardingMode), listener_(listener), notifier_(listener) {}

void AudioOutputSources::registerSource(int type, AudioOutputSourceListener *listener,
                                        AudioFifo *fifo) {
  std::lock_guard<std::mutex> lock(mutex_);
  // emplace leaves an existing entry untouched, so after the exception the first registration is
  // still in force.
  if (!registry_.emplace(type, Entry{fifo, listener}).second) {
    throw RequestRejectedException("Audio output type already registered");
  }
}

AudioOutputSourceListener *AudioOutputSources::listenerOf(int type) const {
  const auto it = registry_.find(type);
  return it == registry_.end() ? nullptr : it->second.listener;
}

void AudioOutputSources::announce(bool playing) {
  notifier_.post(playing);
}

bool AudioOutputSources::activateLocked(int type, AudioOutputSourceListener **interrupted) {
  *interrupted = nullptr;
  if (forwardingMode_ && type != kOutputMicrophone) return false;
  // Cleared before the comparison below, so activating the type that is already active withdraws a
  // pending stop request.
  stopRequested_ = firstFrame_ = nextFile_ = false;
  const int old = activeType();
  if (old == type) return true;
  activeType_.store(type, std::memory_order_release);
  if (isPlayingType(type)) announce(true);
  // Going from type 2 to type 3 posts true and hands back the listener of type 2, with no false in
  // between; coming from the microphone, interrupted stays null.
  if (isPlayingType(old)) *interrupted = listenerOf(old);
  return true;
}

bool AudioOutputSources::activate(int type) {
  AudioOutputSourceListener *interrupted = nullptr;
  bool done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done = activateLocked(type, &interrupted);
  }
  // The listener may call requestStop, which locks the same non-recursive mutex, so this has to
  // wait until the lock is released.
  if (interrupted != nullptr) interrupted->playbackInterrupted();
  return done;
}

void AudioOutputSources::requestStop(int type) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int active = activeType();
  if (active == kOutputMicrophone) {
    throw RequestRejectedException("Cannot end microphone forwarding");
  }
  if (type == active) stopRequested_ = true;
}

void AudioOutputSources::stop(int type, bool notify) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int active = activeType();
  if (active == kOutputMicrophone) {
    throw RequestRejectedException("Cannot end microphone forwarding");
  }
  if (type != active) return;
  finish(nullptr, notify);
  stopRequested_ = false;
}

void AudioOutputSources::finish(AudioOutputSourceListener **sourceListener, bool notify) {
  if (sourceListener != nullptr) *sourceListener = nullptr;
  if (forwardingMode_) return;
  const int old = activeType();
  activeType_.store(kOutputNone, std::memory_order_release);
  if (old == kOutputNone) return;
  if (sourceListener != nullptr && old != kOutputMicrophone) *sourceListener = listenerOf(old);
  if (notify && isPlayingType(old)) announce(false);
}

void AudioOutputSources::deactivate() {
  AudioOutputSourceListener *interrupted = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int old = activeType();
    // Returning here keeps the flags as well as the type, so microphone forwarding carries on
    // undisturbed.
    if (old == kOutputNone || old == kOutputMicrophone || forwardingMode_) return;
    activeType_.store(kOutputNone, std::memory_order_release);
    stopRequested_ = firstFrame_ = nextFile_ = false;
    interrupted = listenerOf(old);
  }
  if (interrupted != nullptr) interrupted->playbackInterrupted();
}

}  // namespace dm
}  // namespace tev
