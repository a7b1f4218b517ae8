// The components of voxdialog's initialise-and-run passes: the dialogue
// manager, the understanding component with its intent classifier, the
// business logic, the input FIFO, the PortAudio input and output and the
// recogniser.
#ifndef APPS_VOXDIALOG_PASS_COMPONENTS_H
#define APPS_VOXDIALOG_PASS_COMPONENTS_H

#include <memory>
#include <string>

#include "core/pass_builder.h"
#include "dialogue/dialogue_manager.h"
#include "recognition/audio_fifo.h"

namespace tev {
namespace dm {

// The pass's DialogueManager as the dialog system drives it.
class ManagedDialogue : public PassDialogue {
 public:
  ManagedDialogue() = default;

  DialogueManager *manager() override { return &dm_; }
  AppConfig &config() override { return dm_.config; }
  std::atomic<bool> &exitRequested() override { return dm_.exitRequested; }
  void takeConfigurationValues() override;
  void setTtsFailed(bool failed) override { dm_.ttsFailed = failed; }
  bool loadDialog(const std::string &path) override;
  std::string language() override { return dm_.language; }
  std::string wakeUpPhrase() override { return dm_.description.invocationName; }
  void attach(Asr *asr, BLogic *blogic, Nlu *nlu, Nlg *nlg, CommandsHandler *commands,
              Timer *timer) override;
  bool startListening() override { return dm_.startListening(); }
  bool stopListening() override { return dm_.stopListening(); }
  bool closeDialogue(bool force) override { return dm_.closeDialogue(force); }
  void setInputOpen(bool open) override { dm_.setInputOpen(open); }
  bool isInputOpen() override { return dm_.isInputOpen(); }
  bool onTimeout() override { return dm_.onTimeout(); }

 private:
  DialogueManager dm_;
};

// The input FIFO of a pass: its own, or the one of a recogniser that owns
// it (which then outlives this view).
class InputFifo : public PassResource {
 public:
  InputFifo() : fifo(own_) {}
  explicit InputFifo(AudioFifo &recogniserFifo) : fifo(recogniserFifo) {}

 private:
  AudioFifo own_;

 public:
  AudioFifo &fifo;
};

// The parts of the pass that every build of the dialog manager shares; a
// program adds its speech output.
class DialoguePassBuilder : public PassBuilder {
 public:
  std::unique_ptr<PassDialogue> makeDialogue() override;
  std::unique_ptr<SemanticProcessor> makeSemanticProcessor(
      const std::string &intentModelPath) override;
  std::unique_ptr<Nlu> makeNlu(SemanticProcessor *processor) override;
  std::unique_ptr<BLogic> makeBLogic(bool active) override;
  std::unique_ptr<PassResource> makeInputFifo(size_t bytes) override;
  std::unique_ptr<AudioIO> makeAudio(const AppConfig &config, PassResource &inputFifo,
                                     Player *player, bool forwarding,
                                     DialogSystemListener *listener) override;
  std::unique_ptr<Asr> makeAsr(const AppConfig &config, PassResource &inputFifo, bool forwarding,
                               DialogSystemListener *listener) override;
  // The recogniser's microphone forwarding buffer becomes output source 1
  // and the active one.
  void registerForwarding(Asr &asr, AudioIO &audio) override;

  static AudioFifo &fifoOf(PassResource &resource) {
    return static_cast<InputFifo &>(resource).fifo;
  }
};

}  // namespace dm
}  // namespace tev

#endif
