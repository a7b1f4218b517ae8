/*
 * Makes the speech-output parts of a pass (player, text-to-speech and prompt output) and joins
 * them to the audio output that the base class builds. The parts arrive through abstract
 * interfaces, so the joining methods look for the buffered types with dynamic_cast and do nothing
 * when another implementation is in use. makeBLogic keeps a pointer that makeNlg later hands to
 * the prompt output, so the business logic has to be made first.
 */
#include "apps/voxdialog/vox_pass_builder.h"

#include "core/blogic.h"
#include "core/cfg.h"
#include "core/config_files.h"
#include "recognition/buffered_io.h"
#include "speech_output/buffered_player.h"
#include "speech_output/nlg_ds.h"
#include "speech_output/tts_factory.h"

namespace tev {
namespace dm {

std::unique_ptr<Player> VoxPassBuilder::makePlayer() {
  return std::unique_ptr<Player>(new BufferedPlayer());
}

std::unique_ptr<Tts> VoxPassBuilder::makeTts(const AppConfig &config, const TtsConfig &ttsConfig,
                                             std::atomic<bool> *exitFlag) {
  return createTts(config.ttsLanguagesPath, ttsConfig.voice, ttsConfig.quality,
                   config.frameSamplesPerChannel, exitFlag);
}

bool VoxPassBuilder::carriesTts() const { return ttsBuiltIn(); }

std::unique_ptr<BLogic> VoxPassBuilder::makeBLogic(bool active) {
  std::unique_ptr<BLogic> blogic = DialoguePassBuilder::makeBLogic(active);
  // The caller owns the business logic; this raw pointer is replaced on each call and is valid
  // only while that owner lives.
  blogic_ = blogic.get();
  return blogic;
}

std::unique_ptr<Nlg> VoxPassBuilder::makeNlg(DialogSystem *system, Player *player,
                                             bool outputCarriesPrompts, const std::string &language,
                                             const AppConfig &config) {
  // Held by its concrete type because setBusinessLogic is called on it below; ownership then moves
  // to the interface pointer.
  std::unique_ptr<NlgAudio> nlg(new NlgAudio(system, player, outputCarriesPrompts, language,
                                             config.audioFolder, config.userAudioFolder,
                                             config.statusPromptsFolder));
  if (recordResultPrompts_) nlg->setBusinessLogic(blogic_);
  return std::unique_ptr<Nlg>(nlg.release());
}

std::unique_ptr<AudioIO> VoxPassBuilder::makeAudio(const AppConfig &config,
                                                   PassResource &inputFifo, Player *player,
                                                   bool forwarding,
                                                   DialogSystemListener *listener) {
  return DialoguePassBuilder::makeAudio(config, inputFifo, dynamic_cast<BufferedPlayer *>(player),
                                        forwarding, listener);
}

void VoxPassBuilder::attachTts(Tts &tts, AudioIO &audio) {
  // Casting the address gives null on a mismatch, where casting the reference would throw
  // std::bad_cast.
  if (BufferedAudioIO *buffered = dynamic_cast<BufferedAudioIO *>(&audio)) {
    attachTtsOutput(&tts, &buffered->audioOutputSources());
  }
}

void VoxPassBuilder::attachPlayer(Player &player, AudioIO &audio) {
  BufferedPlayer *buffered = dynamic_cast<BufferedPlayer *>(&player);
  BufferedAudioIO *io = dynamic_cast<BufferedAudioIO *>(&audio);
  if (buffered != nullptr && io != nullptr) buffered->attachAudioIO(io);
}

void VoxPassBuilder::detachPlayer(Player &player, AudioIO &audio) {
  BufferedPlayer *buffered = dynamic_cast<BufferedPlayer *>(&player);
  BufferedAudioIO *io = dynamic_cast<BufferedAudioIO *>(&audio);
  if (buffered != nullptr && io != nullptr) buffered->detachAudioIO(io);
}

}  // namespace dm
}  // namespace tev
