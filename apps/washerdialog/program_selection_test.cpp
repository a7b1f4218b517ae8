// Topics to the panel's programme command, one row per case.
#include <gtest/gtest.h>

#include "apps/washerdialog/program_selection.h"

namespace {

// One row: a label printed on failure, the slots of the topic, and the exact command text expected
// from them.
struct SelectionCase {
  const char *what;
  std::map<std::string, int32_t> slots;
  const char *serialised;
};

// The expected texts keep two kinds of "nothing" apart: 0 for a setting that was not said or has
// an unknown id, -1 for a time part that was not said. The ids just outside a table, such as 999,
// 1005 and 4004, guard its edges, and hours of 30 show that the time is not range-checked.
TEST(ProgramSelection, SlotsBecomeTheCommandText) {
  const SelectionCase cases[] = {
      {"nothing said", {}, "program_selection,0,0,0,0,-1,-1"},
      {"programme and temperature", {{"program.PROGRAM", 1002}, {"temperature.TEMPERATURE", 2}},
       "program_selection,3,2,0,0,-1,-1"},
      {"every setting and a time",
       {{"program.PROGRAM", 1004}, {"temperature.TEMPERATURE", 5}, {"spin_speed.SPIN_SPEED", 3004},
        {"extra_settings.EXTRAS", 4003}, {"TIME_HOURS", 18}, {"TIME_MINUTES", 30}},
       "program_selection,5,5,5,4,18,30"},
      {"first ids of every table",
       {{"program.PROGRAM", 1000}, {"temperature.TEMPERATURE", 1}, {"spin_speed.SPIN_SPEED", 3000},
        {"extra_settings.EXTRAS", 4000}},
       "program_selection,1,1,1,1,-1,-1"},
      {"programme id below the table", {{"program.PROGRAM", 999}}, "program_selection,0,0,0,0,-1,-1"},
      {"programme id above the table", {{"program.PROGRAM", 1005}}, "program_selection,0,0,0,0,-1,-1"},
      {"extras table ends at 4003", {{"extra_settings.EXTRAS", 4004}}, "program_selection,0,0,0,0,-1,-1"},
      {"temperature id 0 is none", {{"temperature.TEMPERATURE", 0}}, "program_selection,0,0,0,0,-1,-1"},
      {"minutes alone", {{"TIME_MINUTES", 45}}, "program_selection,0,0,0,0,-1,45"},
      {"hours passed on unchanged", {{"TIME_HOURS", 30}}, "program_selection,0,0,0,0,30,-1"},
      {"slot names compared exactly", {{"program.program", 1001}, {"Spin_speed.SPIN_SPEED", 3001}},
       "program_selection,0,0,0,0,-1,-1"},
      {"a spoken temperature text is no setting", {{"TEMPERATURE_ORTOGRAPHY", 40}, {"TIME_TYPE", 0}},
       "program_selection,0,0,0,0,-1,-1"},
  };
  for (const SelectionCase &c : cases) {
    Topic topic;
    topic.name = "program_selection";
    topic.slots = c.slots;
    // A fresh selection per row is needed because fromSlots keeps the fields whose slots are
    // absent; a shared one would carry values over from the row before.
    ProgramSelection selection;
    EXPECT_TRUE(selection.fromSlots(topic)) << c.what;
    EXPECT_EQ(selection.serialise(), c.serialised) << c.what;
  }
}

// Unlike an empty selection, the cancel sends real codes and a time of 0:00, not zeros and -1.
TEST(ProgramSelection, CancelSendsTheFirstEntryOfEveryColumn) {
  ProgramSelection selection;
  selection.setDefault();
  EXPECT_EQ(selection.serialise(), "program_selection,1,1,1,1,0,0");
}

// Checks that each table maps consecutive ids to 1, 2, 3 and so on; for example 3002 is the third
// spin speed and must give 3.
TEST(ProgramSelection, CodeTablesFollowTheOrderOfTheIds) {
  const struct {
    const CodeTable *table;
    int32_t firstId;
    size_t rows;
  } tables[] = {{&programCodes, 1000, 5}, {&temperatureCodes, 1, 5}, {&spinSpeedCodes, 3000, 5},
                {&extrasCodes, 4000, 4}};
  for (const auto &t : tables) {
    // With the size fixed first, finding every consecutive id below also proves that the table
    // holds no others. A gap makes at() throw, which fails the test.
    ASSERT_EQ(t.table->size(), t.rows);
    for (size_t i = 0; i < t.rows; ++i) EXPECT_EQ(t.table->at(t.firstId + static_cast<int32_t>(i)), i + 1);
  }
}

TEST(ProgramSelection, StatusQuestionText) { EXPECT_EQ(statusRequestMessage(), "status_request"); }

// The CancelIntent row carries a programme slot to show that it is ignored, and the last row shows
// that slots alone send nothing without a known topic name.
TEST(ProgramSelection, CommandOfEachTopic) {
  const struct {
    const char *name;
    std::map<std::string, int32_t> slots;
    const char *command;
  } cases[] = {
      {"program_selection", {{"program.PROGRAM", 1001}}, "program_selection,2,0,0,0,-1,-1"},
      {"CancelIntent", {{"program.PROGRAM", 1001}}, "program_selection,1,1,1,1,0,0"},
      {"status_request", {}, "status_request"},
      {"HelpIntent", {}, ""},
      {"something_else", {{"program.PROGRAM", 1001}}, ""},
  };
  for (const auto &c : cases) {
    Topic topic;
    topic.name = c.name;
    topic.slots = c.slots;
    EXPECT_EQ(commandForTopic(topic), c.command) << c.name;
  }
}

}  // namespace
