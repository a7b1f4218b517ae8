/*
 * Makes a recogniser on the linked-in models and hands out the input FIFO that lives inside it.
 * The recogniser has to be made first, because inputFifoOf() takes the FIFO from it.
 */
#include "apps/taskdialog/task_pass_builder.h"

#include "core/cfg.h"
#include "core/exceptions.h"

namespace tev {
namespace dm {

TaskPassBuilder::TaskPassBuilder(const LinkedModels &models) : models_(models) {
  // An inherited member, so it is set in the body; an initialiser list cannot name it.
  recordResultPrompts_ = false;
}

std::unique_ptr<Asr> TaskPassBuilder::makeRecogniserWithInput(const AppConfig &c, bool forwarding,
                                                              DialogSystemListener *listener) {
  return std::unique_ptr<Asr>(new VoconAsr(models_, nullptr, 16000, 1, c.frameSamplesPerChannel,
                                           c.asrFrameSamples, c.audioBufferSize, forwarding,
                                           c.inTestMode, static_cast<int>(c.testDuration),
                                           listener));
}

// The result refers to the recogniser's own FIFO, so it must not be used after the recogniser is
// gone. Any other kind of Asr is refused with an exception.
std::unique_ptr<PassResource> TaskPassBuilder::inputFifoOf(Asr &asr) {
  VoconAsr *vocon = dynamic_cast<VoconAsr *>(&asr);
  if (vocon == nullptr) throw DialogSystemException("Input fifo initialisation failed");
  return std::unique_ptr<PassResource>(new InputFifo(vocon->inputFifo));
}

}  // namespace dm
}  // namespace tev
