/*
 * Drives a spoken dialogue by turning timer expiries and recognition results into state changes,
 * prompts and calls to the business logic. Opening the input starts the timer and stamps the time;
 * processResult() then stops the timer and filters the result step by step until it is dismissed,
 * answered with a prompt or merged into contextResult. A missing required slot leaves the state at
 * WaitingAnswer with requestedSlot set, so that the next result can be read as its answer. Once no
 * required slot is missing, the result goes to handleResult() and the dialogue closes. The
 * pointers asr and blogic must be set before use, while timer and nlg may be null.
 */
#include "dialogue/dialogue_manager.h"

#include <exception>
#include <utility>

#include "core/asr.h"
#include "core/blogic.h"
#include "core/exceptions.h"
#include "core/log/log.h"
#include "core/nlg.h"
#include "core/timer.h"
#include "dialogue/result_filters.h"

namespace tev {
namespace dm {

namespace {

// Wraps std::time() so that it fits the argument-free WallClock pointer, which can be replaced to
// run on a different clock.
std::time_t systemTime() { return std::time(nullptr); }

// Recognition names a slot by the declared slot's type. The answer to the
// question for a slot has taken that slot's name and type instead, so it
// counts too; otherwise a slot whose display name differs from its type could
// never be answered and its question would be asked again.
bool carriesValueOf(const ResultSlot &slot, const dmSlot &declared) {
  return slot.name == declared.type || (slot.name == declared.name && slot.tag == declared.type);
}

}  // namespace

// wallClock has to be set in the initialiser list because stamp() calls through it.
DialogueManager::DialogueManager() : wallClock(&systemTime) { stamp(); }

DialogueManager::~DialogueManager() = default;

// ---------------------------------------------------------------------------
// Description

bool DialogueManager::loadDialog(const std::string &path) {
  // A failed load returns before the copy, so the description in use stays as it was.
  if (!loader.load(path)) {
    return false;
  }
  description = loader.description;
  return true;
}

bool DialogueManager::applyLoadedDialog() {
  description = loader.description;
  return true;
}

// ---------------------------------------------------------------------------
// Helpers

void DialogueManager::stamp() {
  // Both times move together, so each restartTimer() renews the life of the context as well as the
  // answer window.
  contextTime = wallClock();
  answerTime = contextTime;
}

// Whole seconds since the stamp, compared unsigned: a limit of 0 is never met.
bool DialogueManager::secondsSinceBelow(std::time_t since, uint32_t limit) const {
  std::time_t now = wallClock();
  // With a stamp of 1000 and a limit of 8, 1007 is still inside (7 < 8) and 1008 is not. If the
  // clock was set back, the negative difference turns into a huge unsigned number and counts as
  // expired.
  return static_cast<uint64_t>(now - since) < limit;
}

void DialogueManager::startTimer(uint32_t seconds) {
  if (timer) timer->start(static_cast<int32_t>(seconds));
}

void DialogueManager::stopTimer() {
  if (timer) timer->stop();
}

void DialogueManager::resumeTimer() {
  if (timer) timer->resume();
}

// A prompt that cannot be played or spoken is logged; the dialogue goes on.
template <typename Play>
void DialogueManager::guarded(Play &&play) {
  // Without a prompt output the dialogue runs on silently. Only exceptions derived from
  // std::exception are caught below; others pass through to the caller.
  if (!nlg) return;
  try {
    play();
  } catch (const std::exception &e) {
    LOG_ERROR("Prompt could not be played: %s", e.what());
  }
}

void DialogueManager::playPrompt(const PromptDescription &prompt) {
  guarded([&] { nlg->playPrompt(prompt); });
}

void DialogueManager::playSlotPrompt(const PromptDescription &prompt, const ResultSlot &slot) {
  guarded([&] { nlg->playSlotPrompt(prompt, slot); });
}

void DialogueManager::playResultPrompt(const PromptDescription &prompt, const Result &result) {
  guarded([&] { nlg->playResultPrompt(prompt, result); });
}

// ---------------------------------------------------------------------------
// Opening and closing

bool DialogueManager::openDialogInput() {
  startTimer(maxTimeUntilFirstSpeechResult);
  stamp();
  LOG_DEBUG("Listening...");
  // State and flags are set before openInput() is called, so the business logic already finds the
  // dialogue open. Clearing closing lets the next closeDialogue() report the close again.
  state = DialogueOpened;
  closing = false;
  inputOpen = true;
  if (!blogic->openInput()) {
    LOG_ERROR("Error opening dialog input event handler");
    return false;
  }
  return true;
}

// Request 0 asks the recogniser to open. The state is not changed here: that is left to the
// recogniser, which may call back into openDialogInput() depending on the activation mode.
bool DialogueManager::startListening() {
  startTimer(maxTimeUntilFirstSpeechResult);
  stamp();
  if (!asr->setActivationState(0)) {
    LOG_ERROR("Error setting activation mode state");
    return false;
  }
  return true;
}

// The business logic is told first, and if it refuses, the recogniser is not asked to close
// (request 1).
bool DialogueManager::stopListening() {
  if (!blogic->closeInput()) {
    LOG_ERROR("Error closing dialog input event handler");
    return false;
  }
  if (!asr->setActivationState(1)) {
    LOG_ERROR("Error setting activation mode state");
    return false;
  }
  return true;
}

bool DialogueManager::restartTimer(uint32_t seconds) {
  startTimer(seconds);
  stamp();
  return true;
}

void DialogueManager::setInputOpen(bool open) { inputOpen = open; }

bool DialogueManager::isInputOpen() const { return inputOpen; }

// closeInput() is skipped when finishListening() has already called it (closing is set), when the
// input is not open, or in ACTIVATION_OPM unless force is given. Neither the state nor the context
// is changed here, so callers handle those themselves.
bool DialogueManager::closeDialogue(bool force) {
  stopTimer();
  if (!closing && inputOpen && (force || config.activationMode != ACTIVATION_OPM)) {
    LOG_DEBUG("Send an event message");
    if (!blogic->closeInput()) {
      LOG_ERROR("Error closing dialog input event handler");
      return false;
    }
  }
  if (!asr->resetGate()) {
    LOG_ERROR("Error resetting ASR");
    return false;
  }
  // Reached only when both steps above succeeded; after a failure the counters and the closing
  // flag keep their values.
  resetDialogue();
  return true;
}

void DialogueManager::close() {
  if (!closeDialogue(false)) {
    LOG_ERROR("Error closing the dialog");
  }
}

// The first expiry in an open dialogue only ends listening and leaves room for a late result; an
// expiry in WaitingAnswer or PostprocessingAfterTimeout closes the dialogue. When idle or
// initialising it is accepted without effect.
bool DialogueManager::onTimeout() {
  LOG_DEBUG("Timeout");
  switch (state) {
    case DialogInitialising:
      LOG_DEBUG("State Dialog Initialising");
      return true;
    case DialogIdle:
      LOG_DEBUG("State Dialog Idle");
      return true;
    case DialogueOpened:
      LOG_DEBUG("State Dialogue Opened");
      return finishListening();
    case WaitingAnswer:
      LOG_DEBUG("State Waiting Answer");
      return closeDialogue(false);
    case PostprocessingAfterTimeout:
      LOG_DEBUG("State Postprocessing After Timeout");
      return closeDialogue(false);
  }
  return false;
}

bool DialogueManager::finishListening() {
  if (!blogic->closeInput()) {
    LOG_ERROR("Error closing dialog input event handler");
    return false;
  }
  state = PostprocessingAfterTimeout;
  // Marks that closeInput() has run, so that a closeDialogue() that follows does not call it a
  // second time. resetDialogue() and openDialogInput() clear the flag.
  closing = true;
  // ACTIVATION_PWT switches the recogniser off, ACTIVATION_WUW and ACTIVATION_PTT ask it for a
  // result from what it has so far, and the remaining modes only have the gate reset below.
  switch (config.activationMode) {
    case ACTIVATION_PWT:
      if (!asr->setActivationState(1)) {
        LOG_ERROR("Error setting activation mode state");
        return false;
      }
      break;
    case ACTIVATION_WUW:
    case ACTIVATION_PTT:
      if (!asr->forceResult()) {
        LOG_ERROR("Error forcing a result from the ASR");
        return false;
      }
      break;
    default:
      break;
  }
  if (!asr->resetGate()) {
    LOG_ERROR("Error resetting ASR");
    return false;
  }
  return true;
}

void DialogueManager::resetDialogue() {
  // The counters start at 1, not 0, and limitsReached() compares with "greater than"; changing one
  // without the other shifts the number of attempts.
  retrialCount = 1;
  noSpeechCount = 1;
  noMatchCount = 1;
  helpPrompt = description.globalHelpPrompt;
  closing = false;
  blogic->onDialogReset();
}

void DialogueManager::resetContext() {
  contextResult = emptyResult;
  workingResult = emptyResult;
  requestedSlot = emptySlot;
  lastPrompt = emptyPrompt;
  helpPrompt = description.globalHelpPrompt;
}

// Not a pure query: an expired context is wiped, including requestedSlot and lastPrompt, before
// false is returned.
bool DialogueManager::checkContext() {
  if (secondsSinceBelow(contextTime, contextInterval)) {
    LOG_DEBUG("Current dialog context");
    return true;
  }
  LOG_DEBUG("Dialog context exired - Reset Context");
  resetContext();
  return false;
}

bool DialogueManager::isWaitingForAnswer() {
  if (secondsSinceBelow(answerTime, maxInactivityAfterSpeechEvent)) {
    LOG_DEBUG("Waiting for answer");
    return true;
  }
  LOG_DEBUG("Forget the question");
  return false;
}

// ---------------------------------------------------------------------------
// Result processing

void DialogueManager::processEventIntent(const std::string &name) {
  // The event takes the same path as speech. Its confidence must still reach
  // config.sem3Probability, and nbestConfidence is used as it stands, so the low confidence check
  // applies to events too.
  stopTimer();
  Result result;
  result.intent = name;
  result.confidence = minSemanticResultConfidence;
  processResult(std::vector<Result>{result});
}

bool DialogueManager::limitsReached() const {
  // With maxRetrials and maxNoMatch both 2, the first miss raises the counters from 1 to 2 and the
  // user is prompted again; the second raises them to 3 and the dialogue closes.
  return retrialCount > description.maxRetrials &&
         (noMatchCount > description.maxNoMatch || noSpeechCount > description.maxNoSpeech);
}

void DialogueManager::applyRequestedSlot(Result &result) {
  for (ResultSlot &slot : result.slots) {
    // An empty text on the requested side names nothing; it must not make
    // every untagged slot the answer.
    bool byType = !requestedSlot.type.empty() && slot.tag == requestedSlot.type;
    bool byTag = !requestedSlot.tag.empty() && slot.descriptionTag == requestedSlot.tag;
    if (byType || byTag) {
      LOG_DEBUG("Requested slot found");
      // For a requested slot named "destination" of type "city", a recognised slot tagged "city"
      // is renamed "destination". Taking over the context's intent makes processResult() merge the
      // answer into the running context instead of starting a new one.
      slot.name = requestedSlot.name;
      slot.tag = requestedSlot.type;
      result.intent = contextResult.intent;
      result.confidence = minSemanticResultConfidence;
      // Only the first matching slot becomes the answer; later ones keep their own names.
      return;
    }
  }
}

void DialogueManager::playHelp() {
  blogic->onHelp();
  LOG_DEBUG("Help Intent");
  // A slot or intent without its own help text falls back to the global one.
  if (helpPrompt.text.empty()) {
    helpPrompt = description.globalHelpPrompt;
  }
  playPrompt(helpPrompt);
}

void DialogueManager::onCancelIntent() {
  blogic->onCancel();
  LOG_DEBUG("Cancel Intent");
}

void DialogueManager::onCorrectionIntent() {
  blogic->onCorrection();
  LOG_DEBUG("Correction Intent");
}

void DialogueManager::onRepeatIntent() {
  blogic->onRepeat();
  LOG_DEBUG("Repeat Intent");
  playPrompt(lastPrompt);
}

void DialogueManager::noSpeech() {
  LOG_INFO("Invalid result");
  // A limit of 0 switches the reprompts off, and the timer that processResult() stopped just runs
  // on.
  if (description.maxNoSpeech == 0 || description.maxRetrials == 0) {
    resumeTimer();
    return;
  }
  if (state == DialogIdle) {
    return;
  }
  ++retrialCount;
  ++noSpeechCount;
  if (limitsReached()) {
    close();
    return;
  }
  playPrompt(description.globalNoSpeechPrompt);
  // Restarting also stamps the time, so the user gets a full answer window after the prompt.
  restartTimer(maxInactivityAfterSpeechEvent);
}

void DialogueManager::noMatch() {
  if (description.maxNoSpeech == 0 || description.maxRetrials == 0) {
    resumeTimer();
    return;
  }
  ++retrialCount;
  ++noMatchCount;
  if (limitsReached()) {
    close();
    return;
  }
  playPrompt(description.globalNoMatchPrompt);
  restartTimer(maxInactivityAfterSpeechEvent);
}

void DialogueManager::processResult(std::vector<Result> results) {
  // The timer must not expire while a result is being handled. Paths that keep the dialogue going
  // restart or resume it further down.
  stopTimer();

  // Answer window.
  if (secondsSinceBelow(answerTime, maxInactivityAfterSpeechEvent)) {
    LOG_DEBUG("Waiting for answer");
  } else {
    LOG_DEBUG("Forget the question");
    // An answer that comes too late is treated as a fresh request: without the reset, it could
    // still be merged into the old intent.
    if (state == WaitingAnswer) {
      state = DialogueOpened;
      resetContext();
    }
  }

  if (results.empty()) {
    noSpeech();
    return;
  }
  // This is a control event rather than speech, so it is handled before the confidence checks.
  if (results[0].intent == "listening") {
    if (!openDialogInput()) {
      LOG_ERROR("Error opening dialog intent handler");
    }
    return;
  }
  LOG_DEBUG("Process SEM Result Event");

  if (state == WaitingAnswer && checkContext()) {
    applyRequestedSlot(results[0]);
  }

  // Two best results of equal confidence and different intents.
  if (results.size() >= 2 && results[1].confidence == results[0].confidence &&
      results[1].intent != results[0].intent) {
    LOG_DEBUG("Intent 1: %s, p=%d", results[0].intent.c_str(), static_cast<int>(results[0].confidence));
    LOG_DEBUG("Intent 2: %s, p=%d", results[1].intent.c_str(), static_cast<int>(results[1].confidence));
    // Only exact equality of the first two counts: 70 and 70 end here, 70 and 69 go on with the
    // first. The result is dropped with or without a prompt.
    if (description.globalDisambigPrompt.text.empty()) {
      LOG_WARNING("Ambiguity over multiple intents. Result dismissed.");
      restartTimer(0);
    } else {
      LOG_INFO("Disambiguation...");
      playPrompt(description.globalDisambigPrompt);
      restartTimer(maxInactivityAfterSpeechEvent);
    }
    return;
  }

  if (results[0].confidence < config.sem3Probability || nbestConfidence < minSemanticResultConfidence) {
    LOG_INFO("Low confidence!");
    LOG_INFO("NBest result confidence: (%d)", static_cast<int>(nbestConfidence));
    LOG_INFO("Semantic result confidence: (%d)", static_cast<int>(results[0].confidence));
    noMatch();
    return;
  }

  // This refers into results, so it must not be used after processResults(), which can remove
  // entries.
  const std::string &intent = results[0].intent;
  if (intent == "helpintent") {
    playHelp();
    // The state is left alone, so a question that was open before the help request can still be
    // answered within the renewed window.
    restartTimer(maxInactivityAfterSpeechEvent);
    return;
  }
  if (intent == "cancelintent") {
    blogic->onCancel();
    LOG_DEBUG("Cancel Intent");
    resetContext();
    close();
    return;
  }
  if (intent == "repeatintent") {
    blogic->onRepeat();
    LOG_DEBUG("Repeat Intent");
    playPrompt(lastPrompt);
    restartTimer(maxInactivityAfterSpeechEvent);
    return;
  }
  if (intent == "correctionintent") {
    blogic->onCorrection();
    LOG_DEBUG("Correction Intent");
    close();
    resetContext();
    return;
  }

  blogic->processResults(results);
  LOG_INFO("Valid result");
  if (results.empty()) {
    // The business logic took every result away: nothing left to process.
    resumeTimer();
    return;
  }
  const Result &result = results[0];

  // Dialogue context.
  if (!contextResult.intent.empty() && contextResult.intent == result.intent && checkContext()) {
    // The new result is merged into the stored context, so slots collected in earlier turns stay
    // available.
    resultfilter::merge(result, contextResult);
  } else {
    LOG_DEBUG("Start new dialogue context");
    contextResult = result;
    contextTime = wallClock();
  }
  // Keeps the intent and the other result fields but no slots, as the base for the final merge.
  workingResult = contextResult;
  workingResult.slots.clear();

  if (resultfilter::discardIgnoreSlots(contextResult, description.slots, config.ignoreSlotName)) {
    LOG_INFO("Result is ignore slot and is discarded");
    // The discarded result has already entered contextResult, so the whole context has to go with
    // it.
    resetContext();
    resumeTimer();
    return;
  }

  // Slots of the intent.
  IntentDescription currentIntent;
  for (const IntentDescription &declaredIntent : description.intents) {
    // If no declaration matches, currentIntent stays empty, no slot is required, and the result
    // goes on as complete with empty prompts.
    if (declaredIntent.name != contextResult.intent) continue;
    LOG_DEBUG("Intent (%s)", declaredIntent.name.c_str());
    currentIntent = declaredIntent;
    for (const auto &declared : declaredIntent.slots) {
      bool found = false;
      for (ResultSlot &slot : contextResult.slots) {
        if (!carriesValueOf(slot, *declared) || slot.orthography.empty()) continue;
        LOG_DEBUG("Slot (%s) : (%s)", slot.name.c_str(), slot.orthography.c_str());
        // A slot handled in an earlier turn counts as found but is not processed or confirmed
        // again.
        if (!slot.pending) {
          found = true;
          continue;
        }
        if (!blogic->askUserModel(slot, *declared)) {
          LOG_DEBUG("No answer from user model");
        }
        if (!blogic->processSlot(slot, *declared)) {
          playPrompt(description.globalErrorPrompt);
          close();
          return;
        }
        found = true;
        slot.pending = false;
        slot.inIntent = true;
        // A newly filled slot is progress, so the counters start over and an intent with many
        // slots does not run into the limits merely by its length.
        noMatchCount = 1;
        retrialCount = 1;
        noSpeechCount = 1;
        if (!declared->confirmationPrompt.text.empty()) {
          playSlotPrompt(declared->confirmationPrompt, slot);
        }
      }
      if (found || !declared->required) continue;

      // Asking for a slot counts as a miss. With both limits at 2, the first question is asked at
      // 2, and if it brings no new slot, the next attempt reaches 3 and closes instead of asking
      // again.
      ++retrialCount;
      ++noMatchCount;
      if (limitsReached()) {
        close();
        return;
      }
      LOG_DEBUG("Slot (%s) is required and not found", declared->name.c_str());
      LOG_DEBUG("Elicit Prompt (%s)", declared->elicitationPrompt.text.c_str());
      if (!declared->elicitationPrompt.text.empty()) {
        playPrompt(declared->elicitationPrompt);
      }
      lastPrompt = declared->elicitationPrompt;
      helpPrompt = declared->helpPrompt;
      // applyRequestedSlot() matches the next result against this copy, while lastPrompt and
      // helpPrompt serve a repeat or help request made in the meantime.
      requestedSlot = *declared;
      state = WaitingAnswer;
      restartTimer(maxInactivityAfterSpeechEvent);
      // Only one slot is asked for per turn, in declared order; the values found so far wait in
      // contextResult.
      return;
    }
  }

  // Every required slot is there.
  resultfilter::merge(contextResult, workingResult);
  contextResult = workingResult;
  workingResult.slots.clear();
  LOG_DEBUG("All required slots there");
  playResultPrompt(currentIntent.confirmationPrompt, contextResult);
  lastPrompt = currentIntent.confirmationPrompt;
  helpPrompt = currentIntent.helpPrompt;

  // Runs after the result prompt, so that prompt still gets the slots removed here.
  if (!config.presentSlotsForUnknownIntents) {
    resultfilter::discardSlotsNotInIntent(contextResult);
  }

  // handleResult() takes a modifiable reference, so it works on a copy.
  Result complete = contextResult;
  blogic->handleResult(complete);
  resetContext();
  state = DialogIdle;
  // The state is already idle and the context empty when the input closes. After a timeout
  // closeInput() has run before, and the closing flag keeps it from running again.
  close();
}

}  // namespace dm
}  // namespace tev
