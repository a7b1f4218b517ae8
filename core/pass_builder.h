// How an initialise-and-run pass gets its components. The dialog system
// runs the steps of a pass in their fixed order and asks the builder for
// each component; a program installs the builder for its own set of
// components (DialogSystem::setPassBuilder).
#ifndef CORE_PASS_BUILDER_H
#define CORE_PASS_BUILDER_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "core/asr.h"

namespace tev {
namespace dm {

class AppConfig;
class Asr;
class AudioIO;
class BLogic;
class CommandsHandler;
class DialogSystem;
class DialogSystemListener;
class DialogueManager;
class Nlg;
class Nlu;
class Player;
class SemanticProcessor;
class Timer;
class TtsConfig;
class Tts;

// The dialogue manager of one pass, as the dialog system drives it.
class PassDialogue {
 public:
  virtual ~PassDialogue() = default;

  // The dialogue manager itself, handed to the recogniser and the
  // understanding component.
  virtual DialogueManager *manager() = 0;
  // The dialogue manager's own configuration copy: the pass's configuration.
  virtual AppConfig &config() = 0;
  // Ends the main loop of the pass when set (any thread).
  virtual std::atomic<bool> &exitRequested() = 0;
  // Copies the time-outs, confidences and switches from config() into the
  // dialogue manager's own fields and clears its text-to-speech failure.
  virtual void takeConfigurationValues() = 0;
  virtual void setTtsFailed(bool failed) = 0;
  // Loads the dialogue description; on success the speech application
  // language becomes the description's language.
  virtual bool loadDialog(const std::string &path) = 0;
  virtual std::string language() = 0;
  virtual std::string wakeUpPhrase() = 0;
  // The pass's components; the business logic also learns the dialogue
  // manager here.
  virtual void attach(Asr *asr, BLogic *blogic, Nlu *nlu, Nlg *nlg, CommandsHandler *commands,
                      Timer *timer) = 0;

  virtual bool startListening() = 0;
  virtual bool stopListening() = 0;
  virtual bool closeDialogue(bool force) = 0;
  virtual void setInputOpen(bool open) = 0;
  virtual bool isInputOpen() = 0;
  virtual bool onTimeout() = 0;
};

// An object of a pass that the dialog system only keeps alive (the input
// FIFO).
class PassResource {
 public:
  virtual ~PassResource() = default;
};

class PassBuilder {
 public:
  virtual ~PassBuilder() = default;

  virtual std::unique_ptr<PassDialogue> makeDialogue() = 0;
  virtual std::unique_ptr<Player> makePlayer() = 0;
  // Null when the program carries no text-to-speech engine. exitFlag is
  // set when the component is destroyed.
  virtual std::unique_ptr<Tts> makeTts(const AppConfig &config, const TtsConfig &ttsConfig,
                                       std::atomic<bool> *exitFlag) = 0;
  // A classifier model that cannot be loaded is a DialogSystemException
  // with the classifier's text.
  virtual std::unique_ptr<SemanticProcessor> makeSemanticProcessor(
      const std::string &intentModelPath) = 0;
  virtual std::unique_ptr<Nlu> makeNlu(SemanticProcessor *processor) = 0;
  virtual std::unique_ptr<BLogic> makeBLogic(bool active) = 0;
  virtual std::unique_ptr<Nlg> makeNlg(DialogSystem *system, Player *player, bool outputCarriesPrompts,
                                       const std::string &language, const AppConfig &config) = 0;
  // Throws DialogSystemException "Input fifo initialisation failed" when
  // bytes is 0.
  virtual std::unique_ptr<PassResource> makeInputFifo(size_t bytes) = 0;
  virtual std::unique_ptr<AudioIO> makeAudio(const AppConfig &config, PassResource &inputFifo,
                                             Player *player, bool forwarding,
                                             DialogSystemListener *listener) = 0;
  virtual std::unique_ptr<Asr> makeAsr(const AppConfig &config, PassResource &inputFifo,
                                       bool forwarding, DialogSystemListener *listener) = 0;

  // Whether the program carries a text-to-speech engine at all; without one
  // a configuration that wants text-to-speech fails the pass before any
  // text-to-speech file is read.
  virtual bool carriesTts() const { return true; }
  // A recogniser that owns the input FIFO is built before the audio
  // input/output (which writes into its FIFO) and destroyed after it. For
  // such a builder makeInputFifo is not called: the pass takes
  // makeRecogniserWithInput, then hands inputFifoOf(its recogniser) to
  // makeAudio.
  virtual bool recogniserOwnsInputFifo() const { return false; }
  virtual std::unique_ptr<Asr> makeRecogniserWithInput(const AppConfig &config, bool forwarding,
                                                       DialogSystemListener *listener) {
    (void)config;
    (void)forwarding;
    (void)listener;
    return nullptr;
  }
  virtual std::unique_ptr<PassResource> inputFifoOf(Asr &asr) {
    (void)asr;
    return nullptr;
  }

  // Output sources of the audio object: text-to-speech (when it is the
  // program's own kind), the player, and the recogniser's microphone
  // forwarding buffer (registered and made the active source).
  virtual void attachTts(Tts &tts, AudioIO &audio) = 0;
  virtual void attachPlayer(Player &player, AudioIO &audio) = 0;
  virtual void registerForwarding(Asr &asr, AudioIO &audio) = 0;
  // The pass's audio object is about to go; the player attached to it
  // survives the pass.
  virtual void detachPlayer(Player &player, AudioIO &audio) {
    (void)player;
    (void)audio;
  }
};

}  // namespace dm
}  // namespace tev

#endif
