/*
 * Makes the parts of a dialogue pass and connects them to the dialogue manager. The manager takes
 * its settings from its configuration, its language from the loaded dialog and its partners
 * through attach(). Audio and recogniser are each built on an input FIFO passed in by the caller,
 * and giving both the same one joins them. Microphone forwarding can be registered only once both
 * exist.
 */
#include "apps/voxdialog/pass_components.h"

#include "core/cfg.h"
#include "core/exceptions.h"
#include "dialogue/bl_ds.h"
#include "dialogue/nlu_ds.h"
#include "recognition/asr_ds.h"
#include "recognition/audio_output_sources.h"
#include "recognition/portaudio_io.h"

namespace tev {
namespace dm {

// Copies the settings, so the configuration must be filled in before the call, and a later change
// to it has no effect on these fields until this runs again.
void ManagedDialogue::takeConfigurationValues() {
  const AppConfig &c = dm_.config;
  dm_.maxTimeUntilFirstSpeechResult = c.maxTimeUntilFirstSpeechResult;
  dm_.maxInactivityAfterSpeechEvent = c.maxInactivityAfterSpeechEvent;
  dm_.minSemanticResultConfidence = c.minSemanticResultConfidence;
  dm_.contextInterval = c.contextInterval;
  dm_.useTts = c.useTts;
  dm_.muteOnTts = c.muteOnTts;
  dm_.useEarcons = c.useEarcons;
  // This is state, not a setting: clearing it keeps an earlier speech output failure from carrying
  // over.
  dm_.ttsFailed = false;
}

// The language is known only from the loaded description. When loading fails, the function returns
// before touching it, so dm_.language keeps its former value.
bool ManagedDialogue::loadDialog(const std::string &path) {
  if (!dm_.loadDialog(path)) return false;
  dm_.language = dm_.description.language;
  return true;
}

// Stores bare pointers and takes no ownership, so the caller must keep the components alive for as
// long as the manager uses them.
void ManagedDialogue::attach(Asr *asr, BLogic *blogic, Nlu *nlu, Nlg *nlg,
                             CommandsHandler *commands, Timer *timer) {
  dm_.asr = asr;
  dm_.blogic = blogic;
  dm_.nlu = nlu;
  dm_.nlg = nlg;
  dm_.commands = commands;
  dm_.timer = timer;
  // The cast gives null for a null pointer or another kind of business logic, and then no link
  // back to the manager is set.
  if (NoxBl *bl = dynamic_cast<NoxBl *>(blogic)) bl->setDialogueManager(&dm_);
}

std::unique_ptr<PassDialogue> DialoguePassBuilder::makeDialogue() {
  return std::unique_ptr<PassDialogue>(new ManagedDialogue());
}

std::unique_ptr<SemanticProcessor> DialoguePassBuilder::makeSemanticProcessor(
    const std::string &intentModelPath) {
  // Turns the classifier's own exception into the one used throughout this code, so callers need
  // to handle one type. Only the message survives; other exceptions pass through unchanged.
  try {
    return std::unique_ptr<SemanticProcessor>(new IntentClassifierProcessor(intentModelPath));
  } catch (const IntentClassifierException &e) {
    throw DialogSystemException(e.what());
  }
}

std::unique_ptr<Nlu> DialoguePassBuilder::makeNlu(SemanticProcessor *processor) {
  return std::unique_ptr<Nlu>(new NluAll(processor));
}

std::unique_ptr<BLogic> DialoguePassBuilder::makeBLogic(bool active) {
  return std::unique_ptr<BLogic>(new NoxBl(active));
}

std::unique_ptr<PassResource> DialoguePassBuilder::makeInputFifo(size_t bytes) {
  // Held by its concrete type at first, because allocate() is called on the fifo member; should
  // that throw, the object is still freed.
  std::unique_ptr<InputFifo> f(new InputFifo());
  // The size is narrowed to 32 bits, so bytes must fit into a uint32_t.
  f->fifo.allocate(static_cast<uint32_t>(bytes));
  return std::unique_ptr<PassResource>(f.release());
}

std::unique_ptr<AudioIO> DialoguePassBuilder::makeAudio(const AppConfig &c,
                                                        PassResource &inputFifo, Player *player,
                                                        bool forwarding,
                                                        DialogSystemListener *listener) {
  // PortaudioIO takes the player only to drain a BufferedPlayer's playlist.
  return std::unique_ptr<AudioIO>(new PortaudioIO(
      c.inputDevice, c.outputDevice, &fifoOf(inputFifo), player, 16000, 22050, 1, 1,
      c.frameSamplesPerChannel, c.audioBufferSize, c.usingOutput, c.inputAmplification,
      forwarding, nullptr, listener));
}

// The recogniser works on a FIFO made outside it, unlike the one from TaskPassBuilder, which
// brings its own.
std::unique_ptr<Asr> DialoguePassBuilder::makeAsr(const AppConfig &c, PassResource &inputFifo,
                                                 bool forwarding, DialogSystemListener *listener) {
  return std::unique_ptr<Asr>(new VoconAsr(fifoOf(inputFifo), nullptr, 16000, 1,
                                           c.frameSamplesPerChannel, c.asrFrameSamples,
                                           c.audioBufferSize, forwarding, c.inTestMode,
                                           static_cast<int>(c.testDuration), listener));
}

void DialoguePassBuilder::registerForwarding(Asr &asr, AudioIO &audio) {
  VoconAsr *vocon = dynamic_cast<VoconAsr *>(&asr);
  BufferedAudioIO *buffered = dynamic_cast<BufferedAudioIO *>(&audio);
  // Both types are checked before anything is registered, so a mismatch throws without having
  // changed the audio output.
  if (vocon == nullptr || buffered == nullptr) {
    throw DialogSystemException("Microphone forwarding needs the buffered audio output");
  }
  AudioOutputSources &sources = buffered->audioOutputSources();
  // The source is registered before it is activated under the same id. The buffer belongs to the
  // recogniser and is passed by address, so the recogniser must live as long as the audio output
  // may read from it.
  sources.registerSource(kOutputMicrophone, nullptr, &vocon->micForwardingBuffer());
  sources.activate(kOutputMicrophone);
}

}  // namespace dm
}  // namespace tev
