/*
 * Turns a recognised topic into the text sent to the panel. The topic's name picks the command;
 * for a selection, the slots are looked up in four id-to-code tables, collected in a
 * ProgramSelection and printed as one comma-separated line. The tables are filled from the row
 * arrays during static initialisation, so static initialisers in other source files must not rely
 * on them.
 */
#include "apps/washerdialog/program_selection.h"

#include <cstdio>

namespace {

struct NamedCode {
  int32_t id;
  int32_t code;
  // A \x escape swallows every hex digit after it, so a letter from a to f directly behind one
  // needs a split literal.
  const char *name;  // what the panel shows for it (ISO-8859-1)
};

const NamedCode kProgrammes[] = {
    {1000, 1, "Kochw\xE4sche / Buntes"}, {1001, 2, "Feinw\xE4sche"}, {1002, 3, "Wolle / Handw\xE4sche"},
    {1003, 4, "Abpumpen"},               {1004, 5, "Schleudern"},
};
const NamedCode kTemperatures[] = {
    {1, 1, "0\xB0"}, {2, 2, "30\xB0"}, {3, 3, "40\xB0"}, {4, 4, "60\xB0"}, {5, 5, "90\xB0"},
};
const NamedCode kSpinSpeeds[] = {
    {3000, 1, "0"}, {3001, 2, "600"}, {3002, 3, "800"}, {3003, 4, "1000"}, {3004, 5, "1200"},
};
// Four rows: there is no fifth extra.
const NamedCode kExtras[] = {
    {4000, 1, "keine"}, {4001, 2, "Kurzw\xE4sche"}, {4002, 3, "Vorw\xE4sche"}, {4003, 4, "Extra Sp\xFClen"},
};

// Rows with the same id would overwrite each other, the last one winning, so ids must be unique
// within a table.
template <size_t N>
CodeTable tableOf(const NamedCode (&rows)[N]) {
  CodeTable table;
  for (const NamedCode &row : rows) table[row.id] = row.code;
  return table;
}

// The codes start at 1, which leaves 0 free to mean an id that the table does not hold.
int32_t codeOf(const CodeTable &table, int32_t id) {
  auto it = table.find(id);
  return it == table.end() ? 0 : it->second;
}

// An absent slot leaves the field alone, but a present slot with an unknown id overwrites it:
// program.PROGRAM 1005 sets the programme to 0.
void take(const Topic &topic, const char *slot, const CodeTable &table, int32_t *field) {
  auto it = topic.slots.find(slot);
  if (it != topic.slots.end()) *field = codeOf(table, it->second);
}

}  // namespace

const CodeTable programCodes = tableOf(kProgrammes);
const CodeTable temperatureCodes = tableOf(kTemperatures);
const CodeTable spinSpeedCodes = tableOf(kSpinSpeeds);
const CodeTable extrasCodes = tableOf(kExtras);

bool ProgramSelection::fromSlots(const Topic &topic) {
  take(topic, "program.PROGRAM", programCodes, &programme);
  take(topic, "temperature.TEMPERATURE", temperatureCodes, &temperature);
  take(topic, "spin_speed.SPIN_SPEED", spinSpeedCodes, &spinSpeed);
  take(topic, "extra_settings.EXTRAS", extrasCodes, &extras);
  // The time has no table: hours and minutes are passed on without a range check, and -1 stays in
  // a fresh selection when no time was said.
  auto h = topic.slots.find("TIME_HOURS");
  if (h != topic.slots.end()) hours = h->second;
  auto m = topic.slots.find("TIME_MINUTES");
  if (m != topic.slots.end()) minutes = m->second;
  return true;
}

void ProgramSelection::setDefault() {
  programme = codeOf(programCodes, 1000);
  temperature = codeOf(temperatureCodes, 1);
  spinSpeed = codeOf(spinSpeedCodes, 3000);
  extras = codeOf(extrasCodes, 4000);
  hours = 0;
  minutes = 0;
}

std::string ProgramSelection::serialise() const {
  // The longest text is 18 characters of prefix, six numbers of up to 11 characters and five
  // commas, 89 in all, so it is never cut.
  char text[128];
  snprintf(text, sizeof text, "program_selection,%d,%d,%d,%d,%d,%d", programme, temperature, spinSpeed, extras,
           hours, minutes);
  return text;
}

std::string statusRequestMessage() { return "status_request"; }

std::string commandForTopic(const Topic &topic) {
  ProgramSelection selection;
  if (topic.name == "program_selection") {
    selection.fromSlots(topic);
    return selection.serialise();
  }
  // A cancel ignores the topic's slots and sends 1,1,1,1,0,0 whatever was said with it.
  if (topic.name == "CancelIntent") {
    selection.setDefault();
    return selection.serialise();
  }
  if (topic.name == "status_request") return statusRequestMessage();
  return "";
}
