// Plain records of the system status and of dynamic slot values.
#ifndef CORE_STATUS_H
#define CORE_STATUS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tev {
namespace dm {

// Activation modes of the recogniser (the wire names are "wuw", "ptt",
// "pwt" and "opm").
enum ActivationMode : int {
  ACTIVATION_WUW = 0,
  ACTIVATION_PTT = 1,
  ACTIVATION_PWT = 2,
  ACTIVATION_OPM = 3,
};

// The activation-mode name table: "wuw" 0, "ptt" 1, "pwt" 2, "opm" 3 (lower
// case only), for the message protocol in both directions.
const std::map<std::string, int> &activationModeNames();

// One value of a dynamic slot: the words to recognise and the id reported
// in results.
struct DynamicSlotEntry {
  std::string orthography;
  uint64_t id = 0;

  DynamicSlotEntry() = default;
  DynamicSlotEntry(const std::string &orthography, uint64_t id)
      : orthography(orthography), id(id) {}
};

// One filled dynamic slot of the recogniser.
struct DynamicSlotContent {
  int id = 0;
  std::string slotName;
  bool loadedFromApi = false;

  DynamicSlotContent() = default;
  DynamicSlotContent(int id, const std::string &slotName, bool loadedFromApi)
      : id(id), slotName(slotName), loadedFromApi(loadedFromApi) {}
};

struct DynamicSlotStatus {
  std::string name;
  bool loaded = false;
};

struct SpeechApplicationStatus {
  std::string language;
  int activationMode = 0;
  std::string wakeUpPhrase;
  std::vector<DynamicSlotStatus> dynamicSlots;
  bool ignoreValuesLoaded = false;
};

struct SystemStatus {
  std::string dialogManagerVersion;
  int powerSaving = 0;
  SpeechApplicationStatus speechApplication;
};

}  // namespace dm
}  // namespace tev

#endif
