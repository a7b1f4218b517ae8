/*
 * The business logic of the dialog manager: turns the opening and closing
 * of the dialog input into listening events and earcons, removes repeated
 * slots when configured, and hands complete results to the dialog system's
 * listener. Every other hook accepts and does nothing.
 */
#ifndef DIALOGUE_BL_DS_H
#define DIALOGUE_BL_DS_H

#include <vector>

#include "core/blogic.h"
#include "recognition/result.h"

namespace tev {
namespace dm {

class DialogSystemListener;
class DialogueManager;

class NoxBl : public BLogic {
 public:
  explicit NoxBl(bool playEarcons);
  ~NoxBl() override;

  void handleResult(Result &result) override;
  bool processSlot(ResultSlot &slot, const dmSlot &declared) override;
  bool openInput() override;
  bool closeInput() override;
  bool onCorrection() override;
  bool onCancel() override;
  bool onHelp() override;
  bool onRepeat() override;
  bool onDialogReset() override;
  bool askUserModel(ResultSlot &slot, const dmSlot &declared) override;
  void processResults(std::vector<Result> &results) override;

  // The dialogue manager of the pass, whose prompt output plays the earcons
  // and whose configuration copy is read. Set by the pass with the context.
  void setDialogueManager(DialogueManager *manager) { dialogueManager = manager; }

 protected:
  // The listener registered with the dialog system (null when none).
  virtual DialogSystemListener *listener() const;

 private:
  bool playEarcon(int kind);
  bool accept();

  DialogueManager *dialogueManager = nullptr;
};

}  // namespace dm
}  // namespace tev

#endif
