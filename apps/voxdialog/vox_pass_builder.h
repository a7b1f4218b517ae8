// The components of a voxdialog pass: the shared dialogue side, recogniser
// and audio, with the file player, the prompt output and (in a build with
// text-to-speech) the text-to-speech wrapper.
#ifndef APPS_VOXDIALOG_VOX_PASS_BUILDER_H
#define APPS_VOXDIALOG_VOX_PASS_BUILDER_H

#include "apps/voxdialog/pass_components.h"

namespace tev {
namespace dm {

class VoxPassBuilder : public DialoguePassBuilder {
 public:
  // Whether the speech output library of the program has text-to-speech.
  bool carriesTts() const override;
  std::unique_ptr<Player> makePlayer() override;
  std::unique_ptr<Tts> makeTts(const AppConfig &config, const TtsConfig &ttsConfig,
                               std::atomic<bool> *exitFlag) override;
  std::unique_ptr<BLogic> makeBLogic(bool active) override;
  std::unique_ptr<Nlg> makeNlg(DialogSystem *system, Player *player, bool outputCarriesPrompts,
                               const std::string &language, const AppConfig &config) override;
  // The audio output drains the player only when it is a BufferedPlayer.
  std::unique_ptr<AudioIO> makeAudio(const AppConfig &config, PassResource &inputFifo,
                                     Player *player, bool forwarding,
                                     DialogSystemListener *listener) override;
  void attachTts(Tts &tts, AudioIO &audio) override;
  void attachPlayer(Player &player, AudioIO &audio) override;
  void detachPlayer(Player &player, AudioIO &audio) override;

 protected:
  // Whether the prompt output tells the business logic of a played result
  // prompt, so that the next close of the input has no stop earcon.
  bool recordResultPrompts_ = true;

 private:
  // The business logic of the pass being built, whose confirmation-prompt
  // switch the prompt output sets.
  BLogic *blogic_ = nullptr;
};

}  // namespace dm
}  // namespace tev

#endif
