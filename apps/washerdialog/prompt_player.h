// Recorded prompts and earcons: names a signal or a remaining time as raw
// 16 kHz mono files under the prompt folder and queues their samples for the
// loudspeaker.
#ifndef APPS_WASHERDIALOG_PROMPT_PLAYER_H
#define APPS_WASHERDIALOG_PROMPT_PLAYER_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "recognition/fifo/fifo.h"

using PromptNames = std::map<std::string, std::string>;  // prompt key -> file-name stem

// Language code -> its prompt file names. A look-up of a code or key that is
// missing inserts an empty row or stem.
extern std::map<std::string, PromptNames> promptNamesByLanguage;

// The bytes every file carries after its audio and that are never queued:
// 0.4 s of 16 kHz 16-bit mono.
constexpr uint32_t kPromptTailBytes = 12800;

class PromptPlayer {
 public:
  PromptPlayer() = default;
  PromptPlayer(const std::string &folder, ByteFifo *fifo, std::mutex *fifoMutex, const std::string &language);

  // "dialogue_opened", "dialogue_closed" or "help_prompt".
  bool playSignal(const std::string &signal);
  bool announceRemainingTime(uint32_t hours, uint32_t minutes);
  bool playFile(const std::string &path);
  // Queues the files in order; false at the first that fails.
  bool queueFiles(const std::vector<std::string> &paths);

  // The files of an announcement, in order.
  std::vector<std::string> announcementFiles(uint32_t hours, uint32_t minutes);
  std::string composeHours(uint32_t hours);
  std::string composeMinutes(uint32_t minutes);
  std::string composeMinutesAfterHours(uint32_t minutes);

  const std::string &promptFolder() const { return promptFolder_; }

 private:
  std::string stem(const std::string &key);
  std::string piece(const std::string &prefixKey, uint32_t value, const std::string &oneKey,
                    const std::string &manyKey);

  std::string promptFolder_;
  ByteFifo *promptFifo_ = nullptr;
  std::string language_;
  PromptNames promptNames_;
  std::mutex *fifoMutex_ = nullptr;
};

#endif
