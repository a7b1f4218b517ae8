// Told by the audio output sources when a source ends.
#ifndef CORE_AUDIO_OUTPUT_SOURCE_LISTENER_H
#define CORE_AUDIO_OUTPUT_SOURCE_LISTENER_H

namespace tev {
namespace dm {

class AudioOutputSourceListener {
 public:
  virtual ~AudioOutputSourceListener() = default;
  // The source ran to its end after a stop request.
  virtual void playbackCompleted() = 0;
  // Another source took over, or playback was ended early.
  virtual void playbackInterrupted() = 0;
};

}  // namespace dm
}  // namespace tev

#endif
