/*
 * Links a dialogue pass to the listener and to the prompt output. The listener is told of a change
 * of the input before the earcon is tried, so it hears of it even when the earcon fails. A missing
 * dialog system, manager or prompt output is skipped and counts as success.
 */
#include "dialogue/bl_ds.h"

#include <algorithm>
#include <exception>

#include "core/dialog_system_listener.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/log/log.h"
#include "core/nlg.h"
#include "dialogue/dialogue_manager.h"
#include "dialogue/dm_slot.h"
#include "dialogue/result_filters.h"

namespace tev {
namespace dm {

NoxBl::NoxBl(bool playEarcons) : BLogic(playEarcons) {}

NoxBl::~NoxBl() = default;

DialogSystemListener *NoxBl::listener() const {
  return dialogSystem != nullptr ? dialogSystem->getListener() : nullptr;
}

void NoxBl::handleResult(Result &result) {
  if (result.intent.empty()) {
    return;
  }
  auto internal = [](const ResultSlot &slot) {
    return slot.name == "Domain" || slot.name == "Topic" || slot.name == "id";
  };
  // Names match exactly, so "domain" stays. The caller's result loses the slots too, since it is
  // changed in place.
  result.slots.erase(std::remove_if(result.slots.begin(), result.slots.end(), internal), result.slots.end());
  if (DialogSystemListener *l = listener()) {
    l->onResult(result);
  }
}

bool NoxBl::processSlot(ResultSlot &slot, const dmSlot &declared) {
  (void)declared;
  // Existing values are kept. A slot without any gets its orthography as the single value, even
  // when that is empty, so the list is not empty on return.
  if (!slot.values.empty()) {
    for (const std::string &value : slot.values) {
      LOG_DEBUG("Processed (%s) : (%s)", slot.name.c_str(), value.c_str());
    }
    return true;
  }
  // The application's check of the value: this application takes any value.
  slot.values.push_back(slot.orthography);
  return true;
}

bool NoxBl::playEarcon(int kind) {
  Nlg *nlg = dialogueManager != nullptr ? dialogueManager->nlg : nullptr;
  if (nlg == nullptr) {
    return true;
  }
  // No exception gets past this point; openInput() and closeInput() see a failure as false.
  try {
    nlg->playEarcon(kind);
  } catch (const DialogSystemException &e) {
    LOG_ERROR("%s", e.what());
    return false;
  } catch (...) {
    return false;
  }
  return true;
}

bool NoxBl::openInput() {
  if (DialogSystemListener *l = listener()) {
    l->onListening(true);
  }
  if (playEarcons && !playEarcon(Nlg::Start)) {
    return false;
  }
  return true;
}

bool NoxBl::closeInput() {
  if (DialogSystemListener *l = listener()) {
    l->onListening(false);
  }
  // The early return need not clear promptPlayed, because the stop earcon is tried only while it
  // is false. After a prompt one stop earcon is left out, then the flag is reset.
  if (playEarcons && !promptPlayed && !playEarcon(Nlg::Stop)) {
    return false;
  }
  promptPlayed = false;
  return true;
}

bool NoxBl::accept() { return true; }

bool NoxBl::onCorrection() { return accept(); }
bool NoxBl::onCancel() { return accept(); }
bool NoxBl::onHelp() { return accept(); }
bool NoxBl::onRepeat() { return accept(); }
bool NoxBl::onDialogReset() { return accept(); }

bool NoxBl::askUserModel(ResultSlot &slot, const dmSlot &declared) {
  (void)slot;
  (void)declared;
  return accept();
}

void NoxBl::processResults(std::vector<Result> &results) {
  LOG_DEBUG("Application specific result processing");
  if (dialogueManager != nullptr && dialogueManager->config.discardMultipleSlotOccurences) {
    resultfilter::discardDoubleSlots(results);
  }
}

}  // namespace dm
}  // namespace tev
