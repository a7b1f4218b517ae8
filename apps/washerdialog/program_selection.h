// The washing-programme command that the panel understands: four settings
// as the panel's codes and the time the user said.
#ifndef APPS_WASHERDIALOG_PROGRAM_SELECTION_H
#define APPS_WASHERDIALOG_PROGRAM_SELECTION_H

#include <cstdint>
#include <map>
#include <string>

#include "apps/washerdialog/results.h"

// One code table: semantic id of the recogniser's model -> the panel's code
// (1 and up, in the order of the ids).
using CodeTable = std::map<int32_t, int32_t>;

extern const CodeTable programCodes;      // slot "program.PROGRAM", ids 1000 to 1004
extern const CodeTable temperatureCodes;  // slot "temperature.TEMPERATURE", ids 1 to 5
extern const CodeTable spinSpeedCodes;    // slot "spin_speed.SPIN_SPEED", ids 3000 to 3004
extern const CodeTable extrasCodes;       // slot "extra_settings.EXTRAS", ids 4000 to 4003

struct ProgramSelection {
  int32_t programme = 0;
  int32_t temperature = 0;
  int32_t spinSpeed = 0;
  int32_t extras = 0;
  int32_t hours = -1;
  int32_t minutes = -1;

  // Fills the fields from the slots of one recognised topic; a setting the
  // topic does not hold keeps its value, an id no table holds gives 0.
  bool fromSlots(const Topic &topic);
  // What a cancel sends: the first entry of every column, time 0:00.
  void setDefault();
  // "program_selection,<programme>,<temperature>,<spin>,<extras>,<h>,<m>"
  std::string serialise() const;
};

std::string statusRequestMessage();

// The text the dialogue sends for a recognised topic: the selection it names,
// the default selection for a cancel, or the time question; empty for a
// topic that sends nothing.
std::string commandForTopic(const Topic &topic);

#endif
