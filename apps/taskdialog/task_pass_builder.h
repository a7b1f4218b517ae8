// The components of a to-do build's pass: voxdialog's, except that the
// recogniser gets the linked-in models and owns the input FIFO, and the
// prompt output keeps no record of a played result prompt, so the stop
// earcon sounds at every close of the dialog input.
#ifndef APPS_TASKDIALOG_TASK_PASS_BUILDER_H
#define APPS_TASKDIALOG_TASK_PASS_BUILDER_H

#include "apps/voxdialog/vox_pass_builder.h"
#include "recognition/asr_ds.h"

namespace tev {
namespace dm {

class TaskPassBuilder : public VoxPassBuilder {
 public:
  // The models outlive the builder.
  explicit TaskPassBuilder(const LinkedModels &models);

  bool recogniserOwnsInputFifo() const override { return true; }
  std::unique_ptr<Asr> makeRecogniserWithInput(const AppConfig &config, bool forwarding,
                                               DialogSystemListener *listener) override;
  std::unique_ptr<PassResource> inputFifoOf(Asr &asr) override;

 private:
  const LinkedModels &models_;
};

}  // namespace dm
}  // namespace tev

#endif
