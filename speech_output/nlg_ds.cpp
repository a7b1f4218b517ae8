/*
 * Chooses what the user hears for earcons, status prompts, audio files and dialogue prompts. Files
 * are resolved to a path and checked before the player gets them. A dialogue prompt prefers its
 * recording and falls back to its text, with slot values filled in, spoken by the dialog system.
 * With prompts disabled the play methods return before any file is looked up, so a missing file
 * raises no error then.
 */
#include "speech_output/nlg_ds.h"

#include <cstdio>
#include <functional>

#include "core/blogic.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/log/log.h"
#include "core/player.h"
#include "core/string_utils.h"
#include "dialogue/dm_slot.h"

namespace tev {
namespace dm {

namespace {

// Throws FileNotFoundRejection when the file cannot be opened for reading.
const std::string &checkReadable(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw FileNotFoundRejection("Could not open audio file: " + path);
  std::fclose(file);
  // Returns the caller's own string by reference. Callers pass a temporary path, so they must copy
  // the result before the statement ends, as the returns by value below do.
  return path;
}

// Looks at whole segments between slashes: "a/../b" is found at its second segment, while "a..b"
// is one segment and passes.
bool hasParentSegment(const std::string &name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Every "_<tag>_" of the text replaced by the slot's orthography. Both are
// plain text (an orthography can come from a controlling application), so
// each is escaped before it meets the expression.
std::string fillSlot(const std::string &text, const ResultSlot &slot) {
  // With tag "city" and orthography "Ulm", "To _city_" becomes "To Ulm".
  const std::string placeholder = regexEscape("_" + slot.tag + "_");
  if (!regexContains(text, placeholder)) return text;
  return regexReplace(text, placeholder, regexFormatEscape(slot.orthography));
}

}  // namespace

NlgAudio::NlgAudio(DialogSystem *dialogSystem, Player *player, bool promptsEnabled,
                   const std::string &language, const std::string &audioPath,
                   const std::string &userAudioPath, const std::string &statusPromptsPath)
    : Nlg(dialogSystem, player, promptsEnabled),
      language_(language),
      audioPath_(audioPath),
      userAudioPath_(userAudioPath),
      statusPromptsPath_(statusPromptsPath) {
  if (player == nullptr && promptsEnabled) {
    LOG_DEBUG("Disabling prompts as no player is provided");
    // The play methods use player without a null check and rely on this. "this->" is needed
    // because the parameter has the same name as the member.
    this->promptsEnabled = false;
  }
}

std::string NlgAudio::promptFilePath(const PromptDescription &prompt) const {
  return checkReadable(userAudioPath_ + "/" + prompt.id + ".wav");
}

std::string NlgAudio::audioFilePath(const std::string &name) const {
  // Tested before the path is built. Names with subfolders such as "sub/name" remain allowed.
  if (hasParentSegment(name)) {
    throw InvalidInputRejection("Audio file name leaves the audio folder");
  }
  return checkReadable(userAudioPath_ + "/" + name + ".wav");
}

std::string NlgAudio::earconFilePath(int kind) const {
  switch (kind) {
    case Start:
      return checkReadable(audioPath_ + "/earcons/earcon_start.wav");
    case Stop:
      return checkReadable(audioPath_ + "/earcons/earcon_stop.wav");
    default:
      throw RequestRejectedException("Unknown earcon to play");
  }
}

// The two voice prompts exist per language: with language "de", NoTtsVoice gives
// "no_tts_voice_de.wav". UseTtsFalse has one file for all languages.
std::string NlgAudio::statusPromptFilePath(int kind) const {
  switch (kind) {
    case UseTtsFalse:
      return checkReadable(statusPromptsPath_ + "/use_tts_false.wav");
    case NoTtsVoice:
      return checkReadable(statusPromptsPath_ + "/no_tts_voice_" + language_ + ".wav");
    case WrongTtsVoice:
      return checkReadable(statusPromptsPath_ + "/wrong_tts_voice_" + language_ + ".wav");
    default:
      throw RequestRejectedException("Unknown status prompt to play");
  }
}

void NlgAudio::playEarcon(int kind) {
  if (!promptsEnabled) return;
  const std::string path = earconFilePath(kind);
  LOG_DEBUG("Play earcon: (%s)", path.c_str());
  player->enqueue(path);
}

void NlgAudio::playStatusPrompt(int kind) {
  if (!promptsEnabled) return;
  const std::string path = statusPromptFilePath(kind);
  LOG_DEBUG("Play status prompt: (%s)", path.c_str());
  player->enqueue(path);
}

void NlgAudio::playAudioFile(const std::string &name) {
  if (!promptsEnabled) return;
  const std::string path = audioFilePath(name);
  LOG_DEBUG("Play audio file: (%s)", path.c_str());
  player->enqueue(path);
}

void NlgAudio::playAudioFiles(const std::vector<std::string> &names) {
  if (!promptsEnabled) return;
  std::vector<std::string> paths;
  paths.reserve(names.size());
  // All names are resolved before anything is played, so one bad or missing name throws and leaves
  // the current playback untouched.
  for (const std::string &name : names) paths.push_back(audioFilePath(name));
  player->play(paths);
}

// Returns true once a recording or a text has been handed on, false when there is neither.
// spokenText is called only when no recording was found, so slots are not filled in needlessly.
bool NlgAudio::playOrSpeak(const PromptDescription &prompt,
                           const std::function<std::string()> &spokenText) {
  std::string path;
  try {
    path = promptFilePath(prompt);
  } catch (const FileNotFoundRejection &) {
    // No recording: the text is spoken instead.
  }
  if (!path.empty()) {
    LOG_DEBUG("Play prompt: (%s)", path.c_str());
    player->enqueue(path);
    return true;
  }
  const std::string text = spokenText();
  if (text.empty()) {
    LOG_DEBUG("Playing/synthesizing audio prompt failed: no suitable prompt found");
    return false;
  }
  LOG_DEBUG("Synthetise audio prompt: (%s)", text.c_str());
  // Checked this late so that prompts with recordings work without a dialog system.
  if (dialogSystem == nullptr) {
    throw TtsNotConfiguredRejection("Dialog manager is not configured to use TTS");
  }
  dialogSystem->say(text);
  return true;
}

namespace {

bool noPromptGiven(const PromptDescription &prompt) {
  // The literal text "null" counts as no id, like an empty one.
  if (prompt.id.empty() || prompt.id == "null") {
    LOG_DEBUG("Playing/synthesizing audio prompt failed: no prompt specified");
    return true;
  }
  return false;
}

}  // namespace

void NlgAudio::playPrompt(const PromptDescription &prompt) {
  if (!promptsEnabled || noPromptGiven(prompt)) return;
  playOrSpeak(prompt, [&] { return prompt.text; });
}

void NlgAudio::playSlotPrompt(const PromptDescription &prompt, const ResultSlot &slot) {
  if (!promptsEnabled || noPromptGiven(prompt)) return;
  playOrSpeak(prompt, [&] { return fillSlot(prompt.text, slot); });
}

void NlgAudio::playResultPrompt(const PromptDescription &prompt, const Result &result) {
  // Reset before the early return, so a disabled or missing prompt does not leave the true of an
  // earlier result behind.
  if (blogic_ != nullptr) blogic_->promptPlayed = false;
  if (!promptsEnabled || noPromptGiven(prompt)) return;
  const auto filled = [&] {
    std::string text = prompt.text;
    // Each slot works on the text left by the one before: "_from_ to _dest_" becomes "Ulm to
    // _dest_" and then "Ulm to Bonn".
    for (const ResultSlot &slot : result.slots) text = fillSlot(text, slot);
    return text;
  };
  // Set after playOrSpeak has returned, so the flag stays false if it throws.
  if (playOrSpeak(prompt, filled) && blogic_ != nullptr) blogic_->promptPlayed = true;
}

}  // namespace dm
}  // namespace tev
