/*
 * Turns dialogue signals and remaining times into prompt file paths and puts the sound bytes of
 * those files into a FIFO shared under a mutex. Paths are built from a per-language table of file
 * name stems, so one code path serves all languages. Signals and announcements both end in
 * queueFiles, which writes the files in playing order and stops at the first failure. The
 * path-composing methods touch neither the FIFO nor the mutex.
 */
#include "apps/washerdialog/prompt_player.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

// The inner keys are fixed names used by the code below; the values are parts of real file and
// folder names. Their spelling, case, spaces and accented letters must match the names on disk, so
// a change here needs the same change there. "remaining time" names a folder, and the two keys
// ending in an underscore give prefixes that bring their own separator.
std::map<std::string, PromptNames> promptNamesByLanguage = {
    {"ged",
     {{"programme done", "das_programm_ist_fertig"},
      {"programme will be running for", "das_aktuelle_Programm_laeuft"},
      {"remaining time", "restzeit"},
      {"still_time_", "noch_"},
      {"and_", "und_"},
      {"hour", "stunde"},
      {"hours", "stunden"},
      {"minute", "minute"},
      {"minutes", "minuten"},
      {"help_prompt", "sie_können_das_program_die_parameter_und_eine_Zeitangabe_per_Sprache_angeben"}}},
    {"frf",
     {{"programme done", "Le programme est terminé"},
      {"programme will be running for", "Le programme actuel dure"},
      {"remaining time", "reste du temps"},
      {"still_time_", "encore_"},
      {"and_", "et_"},
      {"hour", "heure"},
      {"hours", "heures"},
      {"minute", "minute"},
      {"minutes", "minutes"},
      {"help_prompt", "Vous_pouvez_spécifier_le_programme,_les_paramètres_et_une_heure_par_la_voix"}}},
    {"eng",
     {{"programme done", "The_program_has_finished"},
      {"programme will be running for", "The_program_will_finish"},
      {"remaining time", "time_left"},
      {"still_time_", "in_"},
      {"and_", "and_"},
      {"hour", "hour"},
      {"hours", "hours"},
      {"minute", "minute"},
      {"minutes", "minutes"},
      {"help_prompt", "You_can_specify_the_program,_the_parameters_and_a_time_by_voice"}}},
    {"enu",
     {{"programme done", "the_program_is_finished"},
      {"programme will be running for", "the_program_will_finish"},
      {"remaining time", "time_left"},
      {"still_time_", "in_"},
      {"and_", "and_"},
      {"hour", "hour"},
      {"hours", "hours"},
      {"minute", "minute"},
      {"minutes", "minutes"},
      {"help_prompt", "You_can_specify_the_program,_the_parameters_and_a_time_by_voice"}}},
    {"mkm",
     {{"programme done", "The_program_has_finished"},
      {"programme will be running for", "The_program_will_finish"},
      {"remaining time", "time_left"},
      {"still_time_", "in_"},
      {"and_", "and_"},
      {"hour", "hour"},
      {"hours", "hours"},
      {"minute", "minute"},
      {"minutes", "minutes"},
      {"help_prompt", "You_can_specify_the_program,_the_parameters_and_a_time_by_voice"}}},
    {"mnc",
     {{"programme done", "the_program_has_finished"},
      {"programme will be running for", "the_program_will_finish"},
      {"remaining time", "time_left"},
      {"still_time_", ""},
      {"and_", ""},
      {"hour", "hour"},
      {"hours", "hours"},
      {"minute", "minute"},
      {"minutes", "minutes"},
      {"help_prompt", "help_prompt"}}},
};

namespace {

// Pads to the two digits used in the file names: 5 gives "05", 12 gives "12".
std::string twoDigits(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, value <= 9 ? "0%u" : "%u", value);
  return text;
}

}  // namespace

// The language code selects both the subfolder and the table row. A code missing from the table
// makes operator[] add an empty row instead of failing, so a new language needs its entry first.
// The FIFO and mutex must stay valid for as long as files are queued.
PromptPlayer::PromptPlayer(const std::string &folder, ByteFifo *fifo, std::mutex *fifoMutex,
                           const std::string &language)
    : promptFolder_(folder + "/" + language),
      promptFifo_(fifo),
      language_(language),
      promptNames_(promptNamesByLanguage[language]),
      fifoMutex_(fifoMutex) {}

std::string PromptPlayer::stem(const std::string &key) { return promptNames_[key]; }

// The earcons are shared by all languages: from <base>/synthesis/enu, the two steps up lead to
// <base>/earcons. An unknown signal queues nothing and returns false.
bool PromptPlayer::playSignal(const std::string &signal) {
  if (signal == "dialogue_opened") return playFile(promptFolder_ + "/../../earcons/start.raw");
  if (signal == "dialogue_closed") return playFile(promptFolder_ + "/../../earcons/stop3.raw");
  if (signal == "help_prompt") return playFile(promptFolder_ + "/" + stem("help_prompt") + ".raw");
  std::cout << "Unknown signal to play" << std::endl;
  return false;
}

// Builds the path of one spoken number with its unit. In German, 1 hour gives
// restzeit/noch_01_stunde.raw and 5 minutes after hours give restzeit/und_05_minuten.raw. Only the
// value 1 takes the singular.
std::string PromptPlayer::piece(const std::string &prefixKey, uint32_t value, const std::string &oneKey,
                                const std::string &manyKey) {
  return promptFolder_ + "/" + stem("remaining time") + "/" + stem(prefixKey) + twoDigits(value) + "_" +
         stem(value == 1 ? oneKey : manyKey) + ".raw";
}

std::string PromptPlayer::composeHours(uint32_t hours) { return piece("still_time_", hours, "hour", "hours"); }

std::string PromptPlayer::composeMinutes(uint32_t minutes) {
  return piece("still_time_", minutes, "minute", "minutes");
}

std::string PromptPlayer::composeMinutesAfterHours(uint32_t minutes) {
  return piece("and_", minutes, "minute", "minutes");
}

// Lists the files in speaking order. For "enu", 1:30 gives the lead-in, in_01_hour and
// and_30_minutes; 2:00 drops the minutes, 0:05 drops the hours, and 0:00 is the finished message
// alone without a lead-in. Values are not limited here, so the caller must stay within the hours
// and minutes that have recordings.
std::vector<std::string> PromptPlayer::announcementFiles(uint32_t hours, uint32_t minutes) {
  const std::string folder = promptFolder_ + "/";
  if (hours == 0 && minutes == 0) return {folder + stem("programme done") + ".raw"};
  std::vector<std::string> files{folder + stem("programme will be running for") + ".raw"};
  if (hours != 0) {
    files.push_back(composeHours(hours));
    if (minutes != 0) files.push_back(composeMinutesAfterHours(minutes));
  } else {
    files.push_back(composeMinutes(minutes));
  }
  return files;
}

bool PromptPlayer::announceRemainingTime(uint32_t hours, uint32_t minutes) {
  return queueFiles(announcementFiles(hours, minutes));
}

bool PromptPlayer::playFile(const std::string &path) { return queueFiles({path}); }

bool PromptPlayer::queueFiles(const std::vector<std::string> &paths) {
  for (const std::string &path : paths) {
    std::vector<char> bytes;
    {
      // The file is read before the lock is taken, so slow storage does not hold up other users of
      // the FIFO. A file that cannot be opened leaves bytes empty and is then handled like one
      // that is too short.
      std::ifstream in(path, std::ios::binary);
      if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every file ends in silence that is not played; a file shorter than
    // that wraps to a length above any capacity and is refused by the FIFO.
    const uint32_t length = static_cast<uint32_t>(bytes.size()) - kPromptTailBytes;
    // The lock is held for one file at a time, so another thread can reach the FIFO between two
    // pieces of an announcement.
    std::lock_guard<std::mutex> lock(*fifoMutex_);
    // A file of 20000 bytes queues its first 7200.
    const unsigned status = fifo_Write(promptFifo_, bytes.data(), length);
    // Files queued before the failure stay in the FIFO, so false can mean that an announcement is
    // partly queued.
    if (status != 0) {
      std::cout << "fifo error: " << status << std::endl;
      return false;
    }
  }
  return true;
}
