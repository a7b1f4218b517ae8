// Business logic hook of the dialogue.
#ifndef CORE_BLOGIC_H
#define CORE_BLOGIC_H

#include <vector>

#include "recognition/result.h"

namespace tev {
namespace dm {

class DialogSystem;
class dmSlot;

class BLogic {
 public:
  explicit BLogic(bool playEarcons) : playEarcons(playEarcons) {}
  virtual ~BLogic() = default;

  // A copy of the complete result, which may be changed.
  virtual void handleResult(Result &result) = 0;
  virtual bool processSlot(ResultSlot &slot, const dmSlot &declared) = 0;
  virtual bool openInput() = 0;
  virtual bool closeInput() = 0;
  virtual bool onCorrection() = 0;
  virtual bool onCancel() = 0;
  virtual bool onHelp() = 0;
  virtual bool onRepeat() = 0;
  virtual bool onDialogReset() = 0;
  virtual bool askUserModel(ResultSlot &slot, const dmSlot &declared) = 0;
  virtual void processResults(std::vector<Result> &results) = 0;

  void setContext(DialogSystem *system) { dialogSystem = system; }

  DialogSystem *dialogSystem = nullptr;
  bool playEarcons = false;
  bool promptPlayed = false;
};

}  // namespace dm
}  // namespace tev

#endif
