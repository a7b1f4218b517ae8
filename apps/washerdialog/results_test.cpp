// Semantic results to topics: the time keys, the reduction to one topic, and
// the engine objects closed on every path (scripted engine results).
#include <gtest/gtest.h>

#include <vector>

#include "apps/washerdialog/results.h"
#include "lh_consts.h"
#include "recognition/fake_lh_results.h"

namespace {

using Slots = std::map<std::string, int32_t>;

// One element of the parallel key and value arrays, kept together so that the tables read in
// spoken order.
struct Entry {
  const char *key;  // "" for a plain value
  int32_t value;
};

struct TimeCase {
  const char *what;
  const char *field;
  std::vector<Entry> entries;
  Slots expected;
};

Slots convert(const char *field, const std::vector<Entry> &entries) {
  std::vector<int32_t> values, keys;
  for (const Entry &e : entries) {
    // A plain value gets key 0, which equals no time key, so the converter uses it only as the
    // value of the entry before it.
    keys.push_back(e.key[0] == '\0' ? 0 : timeKey(e.key));
    values.push_back(e.value);
  }
  Slots slots;
  convertTimeField(field, values.data(), keys.data(), values.size(), &slots);
  return slots;
}

const char *kAbs = "time_abs.TIME_ABS";
const char *kRel = "time_rel.TIME_REL";

// For "rT", 'r' is 0x72 and 'T' is 0x54, which gives 0x72 + 0x5400 = 0x5472. Single letters are
// their own character code.
TEST(TimeConversion, KeyCodesHoldTheFirstLetterInTheLowByte) {
  EXPECT_EQ(timeKey("T"), 0x54);
  EXPECT_EQ(timeKey("rT"), 0x5472);
  EXPECT_EQ(timeKey("rH"), 0x4872);
  EXPECT_EQ(timeKey("rM"), 0x4D72);
  EXPECT_EQ(timeKey("rS"), 0x5372);
}

// Covers the direction words, the period words, the carries and the rejected inputs. The rows for
// 60 and 90 minutes mark both sides of the strict carry limit, and an expected map holding only
// TIME_TYPE means that the type was recognised but no time could be formed.
TEST(TimeConversion, SpokenTimesBecomeHoursAndMinutes) {
  const TimeCase cases[] = {
      {"H 5, P 30, no s: the half hour before", kAbs, {{"T", 0}, {"H", 0}, {"", 5}, {"P", 0}, {"", 30}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 4}, {"TIME_MINUTES", 30}}},
      {"half past five", kAbs, {{"T", 0}, {"H", 0}, {"", 5}, {"P", 0}, {"", 30}, {"s", 1}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 5}, {"TIME_MINUTES", 30}}},
      {"half to five", kAbs, {{"T", 0}, {"H", 0}, {"", 5}, {"P", 0}, {"", 30}, {"s", 0}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 4}, {"TIME_MINUTES", 30}}},
      {"quarter to midnight wraps to 23", kAbs, {{"T", 0}, {"H", 0}, {"", 0}, {"P", 0}, {"", 15}, {"s", 0}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 23}, {"TIME_MINUTES", 45}}},
      {"P with another direction stores no time", kAbs,
       {{"T", 0}, {"H", 0}, {"", 5}, {"P", 0}, {"", 30}, {"s", 2}}, {{"TIME_TYPE", 0}}},
      {"seven p.m.", kAbs, {{"T", 0}, {"H", 0}, {"", 7}, {"p", 1}}, {{"TIME_TYPE", 0}, {"TIME_HOURS", 19}}},
      {"seven at night (t 4)", kAbs, {{"T", 0}, {"H", 0}, {"", 7}, {"t", 4}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 19}}},
      {"seven in the afternoon (t 2) stays", kAbs, {{"T", 0}, {"H", 0}, {"", 7}, {"t", 2}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 7}}},
      {"one in the afternoon", kAbs, {{"T", 0}, {"H", 0}, {"", 1}, {"t", 2}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 13}}},
      {"five in the evening", kAbs, {{"T", 0}, {"H", 0}, {"", 5}, {"t", 3}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 17}}},
      {"twelve at night is 0", kAbs, {{"T", 0}, {"H", 0}, {"", 12}, {"t", 5}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 0}}},
      {"p.m. is not added to 12", kAbs, {{"T", 0}, {"H", 0}, {"", 12}, {"p", 1}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 12}}},
      {"six thirty", kAbs, {{"T", 0}, {"H", 0}, {"", 6}, {"M", 0}, {"", 30}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 6}, {"TIME_MINUTES", 30}}},
      {"ten to six", kAbs, {{"T", 0}, {"M", 0}, {"", 10}, {"s", 0}, {"H", 0}, {"", 6}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 5}, {"TIME_MINUTES", 50}}},
      {"twenty past six", kAbs, {{"T", 0}, {"M", 0}, {"", 20}, {"s", 1}, {"H", 0}, {"", 6}},
       {{"TIME_TYPE", 0}, {"TIME_HOURS", 6}, {"TIME_MINUTES", 20}}},
      {"rM 90 carries into an hour", kRel, {{"rT", 0}, {"rM", 0}, {"", 90}},
       {{"TIME_TYPE", 1}, {"TIME_HOURS", 1}, {"TIME_MINUTES", 30}}},
      {"rM 60 stays 60", kRel, {{"rT", 0}, {"rM", 0}, {"", 60}}, {{"TIME_TYPE", 1}, {"TIME_MINUTES", 60}}},
      {"seconds carry into minutes", kRel, {{"rT", 0}, {"rS", 0}, {"", 125}},
       {{"TIME_TYPE", 1}, {"TIME_MINUTES", 2}, {"TIME_SECONDS", 5}}},
      {"in two hours", kRel, {{"rT", 0}, {"rH", 0}, {"", 2}}, {{"TIME_TYPE", 1}, {"TIME_HOURS", 2}}},
      {"hours are not reduced to a day", kRel, {{"rT", 0}, {"rH", 0}, {"", 30}},
       {{"TIME_TYPE", 1}, {"TIME_HOURS", 30}}},
      {"relative keys in the absolute field", kAbs, {{"rT", 0}, {"rH", 0}, {"", 2}}, {}},
      {"both flags", kRel, {{"T", 0}, {"rT", 0}, {"rH", 0}, {"", 2}}, {}},
      {"no flag", kAbs, {{"H", 0}, {"", 2}}, {}},
      {"a key at the end has no value", kAbs, {{"T", 0}, {"H", 0}}, {{"TIME_TYPE", 0}}},
      {"a later key overwrites", kRel, {{"rT", 0}, {"rH", 0}, {"", 2}, {"rH", 0}, {"", 3}},
       {{"TIME_TYPE", 1}, {"TIME_HOURS", 3}}},
      {"unknown keys are ignored", kRel, {{"rT", 0}, {"X", 9}, {"rM", 0}, {"", 5}},
       {{"TIME_TYPE", 1}, {"TIME_MINUTES", 5}}},
  };
  // Whole maps are compared, so an unexpected extra slot fails as surely as a wrong value.
  for (const TimeCase &c : cases) EXPECT_EQ(convert(c.field, c.entries), c.expected) << c.what;
}

Topic topic(const char *name, uint32_t probability, Slots slots) {
  Topic t;
  t.name = name;
  t.probability = probability;
  t.slots = std::move(slots);
  return t;
}

// The input order matters to the cases with three rivals, since slots are merged in list order.
struct NormaliseCase {
  const char *what;
  std::vector<Topic> topics;
  std::vector<Topic> expected;
};

// Topic has no equality operator, so the parts are compared one by one. The size test comes first
// and keeps the iterator from running past the end of the list.
bool sameTopics(const TopicList &a, const std::vector<Topic> &b) {
  if (a.size() != b.size()) return false;
  auto it = a.begin();
  for (const Topic &t : b) {
    if (it->name != t.name || it->probability != t.probability || it->slots != t.slots) return false;
    ++it;
  }
  return true;
}

// Each expected list has one topic or none. In the row with 40 and 50 degrees, the id 3 wins
// because 50 is not a machine temperature, yet the text slot disappears because 40 and 50
// disagree. With 40 and 60 both ids qualify, so neither the id nor the text survives.
TEST(NormaliseSlots, EquallyProbableAlternativesKeepWhatTheyAgreeOn) {
  const char *ps = "program_selection";
  const NormaliseCase cases[] = {
      {"nothing", {}, {}},
      {"hours alone get minutes 0", {topic(ps, 9000, {{"TIME_HOURS", 5}})},
       {topic(ps, 9000, {{"TIME_HOURS", 5}, {"TIME_MINUTES", 0}})}},
      {"minutes alone get hours 0", {topic(ps, 9000, {{"TIME_MINUTES", 20}})},
       {topic(ps, 9000, {{"TIME_HOURS", 0}, {"TIME_MINUTES", 20}})}},
      {"a less probable rival is left out",
       {topic(ps, 9000, {{"program.PROGRAM", 1000}}), topic("status_request", 8000, {})},
       {topic(ps, 9000, {{"program.PROGRAM", 1000}})}},
      {"different names at the top give nothing", {topic(ps, 9000, {}), topic("HelpIntent", 9000, {})}, {}},
      {"a spin speed they differ on is dropped",
       {topic(ps, 9000, {{"program.PROGRAM", 1001}, {"spin_speed.SPIN_SPEED", 3001}}),
        topic(ps, 9000, {{"program.PROGRAM", 1001}, {"spin_speed.SPIN_SPEED", 3002}})},
       {topic(ps, 9000, {{"program.PROGRAM", 1001}})}},
      {"dropped for good even when a third agrees with the first",
       {topic(ps, 7000, {{"spin_speed.SPIN_SPEED", 3001}}), topic(ps, 7000, {{"spin_speed.SPIN_SPEED", 3002}}),
        topic(ps, 7000, {{"spin_speed.SPIN_SPEED", 3001}})},
       {topic(ps, 7000, {})}},
      {"times that disagree give no time",
       {topic(ps, 9000, {{"TIME_HOURS", 5}, {"program.PROGRAM", 1000}}), topic(ps, 9000, {{"TIME_HOURS", 6}})},
       {topic(ps, 9000, {{"program.PROGRAM", 1000}})}},
      {"times that agree where present",
       {topic(ps, 9000, {{"TIME_HOURS", 5}}), topic(ps, 9000, {{"TIME_HOURS", 5}, {"TIME_MINUTES", 10}})},
       {topic(ps, 9000, {{"TIME_HOURS", 5}, {"TIME_MINUTES", 10}})}},
      {"a machine temperature wins over one the machine lacks",
       {topic(ps, 9000, {{"temperature.TEMPERATURE", 3}, {"TEMPERATURE_ORTOGRAPHY", 40}}),
        topic(ps, 9000, {{"temperature.TEMPERATURE", 4}, {"TEMPERATURE_ORTOGRAPHY", 50}})},
       {topic(ps, 9000, {{"temperature.TEMPERATURE", 3}})}},
      {"two machine temperatures cancel",
       {topic(ps, 9000, {{"temperature.TEMPERATURE", 3}, {"TEMPERATURE_ORTOGRAPHY", 40}}),
        topic(ps, 9000, {{"temperature.TEMPERATURE", 4}, {"TEMPERATURE_ORTOGRAPHY", 60}})},
       {topic(ps, 9000, {})}},
      {"a temperature text without id counts as 0",
       {topic(ps, 9000, {{"TEMPERATURE_ORTOGRAPHY", 0}})},
       {topic(ps, 9000, {{"temperature.TEMPERATURE", 0}, {"TEMPERATURE_ORTOGRAPHY", 0}})}},
      {"one alternative passes its temperature through",
       {topic(ps, 9000, {{"temperature.TEMPERATURE", 2}, {"TEMPERATURE_ORTOGRAPHY", 30}})},
       {topic(ps, 9000, {{"temperature.TEMPERATURE", 2}, {"TEMPERATURE_ORTOGRAPHY", 30}})}},
  };
  for (const NormaliseCase &c : cases) {
    const TopicList in(c.topics.begin(), c.topics.end());
    EXPECT_TRUE(sameTopics(normaliseSlots(in), c.expected)) << c.what;
  }
}

// The lows arrive in the code under test as the values and the highs as the key codes, so a plain
// id such as 1003 is paired with the high 0.
fakelh::Field ids(std::vector<int32_t> lows, std::vector<int32_t> highs, std::vector<std::string> strings = {}) {
  fakelh::Field f;
  f.lows = std::move(lows);
  f.highs = std::move(highs);
  f.strings = std::move(strings);
  return f;
}

// A field with text but no integers, as the topic name is read.
fakelh::Field text(const std::string &s) {
  fakelh::Field f;
  f.strings = {s};
  return f;
}

// Three alternatives in falling probability: a full programme selection, a status request, and one
// without a topic. The error tests count engine calls against this script, so adding a field or an
// alternative can shift which call their numbers hit.
fakelh::Script selectionScript() {
  fakelh::Script script;
  script.interfaceId = LH_IID_SEMANTICRESULT;
  script.fieldNames = {"Topic", "program.PROGRAM", "temperature.TEMPERATURE", "time_rel.TIME_REL"};
  fakelh::Alternative a;
  a.probability = 9100;
  a.fields["Topic"] = text("program_selection");
  a.fields["program.PROGRAM"] = ids({1003}, {0}, {"jeans"});
  a.fields["temperature.TEMPERATURE"] = ids({4}, {0}, {"60"});
  // Read as key and value pairs this is rT 0, rH 0, then a plain 2, so the two hours come from the
  // entry after rH.
  a.fields["time_rel.TIME_REL"] =
      ids({0, 0, 2}, {timeKey("rT"), timeKey("rH"), 0}, {"two hours"});
  fakelh::Alternative b;
  b.probability = 3000;
  b.fields["Topic"] = text("status_request");
  b.fields["program.PROGRAM"] = ids({1000}, {0});  // read only for a programme selection
  fakelh::Alternative untitled;
  untitled.probability = 2000;
  script.alternatives = {a, b, untitled};
  return script;
}

TEST(ExtractTopics, ReadsEveryAlternativeWithATopic) {
  // The script has to be installed before the result is requested, and this is done again for each
  // scenario.
  fakelh::reset(selectionScript());
  const TopicList topics = extractTopics(fakelh::resultObject(), 5, 0);
  // The third alternative has no topic name and is skipped without ending the walk.
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics.front().name, "program_selection");
  EXPECT_EQ(topics.front().probability, 9100u);
  // The temperature gives two slots, the id 4 and the spoken 60, and the relative time gives its
  // type and hours but no minutes.
  const Slots expected{{"program.PROGRAM", 1003}, {"temperature.TEMPERATURE", 4}, {"TEMPERATURE_ORTOGRAPHY", 60},
                       {"TIME_TYPE", 1}, {"TIME_HOURS", 2}};
  EXPECT_EQ(topics.front().slots, expected);
  EXPECT_EQ(topics.back().name, "status_request");
  // The script does give this alternative a programme, so an empty map shows that slots are read
  // for "program_selection" alone.
  EXPECT_TRUE(topics.back().slots.empty());
  // Both counts must be back at zero: no iterator or node still open and no fetched array still on
  // loan.
  EXPECT_EQ(fakelh::openObjects(), 0);
  EXPECT_EQ(fakelh::outstandingArrays(), 0);
}

// Each case goes through the whole extraction, so it also checks how the id and the text of a
// field combine. A rejected text leaves the id in place. In the spin speed row the first value is
// -1, and the 3001 behind it is not used instead.
TEST(ExtractTopics, TemperatureTextsAndTheWordTemperature) {
  struct Case {
    const char *what;
    std::map<std::string, fakelh::Field> fields;
    Slots expected;
  } cases[] = {
      {"a text that is no number is ignored", {{"temperature.TEMPERATURE", ids({3}, {0}, {"forty"})}},
       {{"temperature.TEMPERATURE", 3}}},
      {"leading blanks and a sign", {{"temperature.TEMPERATURE", ids({2}, {0}, {" +30 degrees"})}},
       {{"temperature.TEMPERATURE", 2}, {"TEMPERATURE_ORTOGRAPHY", 30}}},
      {"a negative text is ignored", {{"temperature.TEMPERATURE", ids({1}, {0}, {"-5"})}},
       {{"temperature.TEMPERATURE", 1}}},
      {"a text beyond 32 bits is ignored", {{"temperature.TEMPERATURE", ids({1}, {0}, {"99999999999"})}},
       {{"temperature.TEMPERATURE", 1}}},
      {"the word temperature replaces the number",
       {{"temperature.TEMPERATURE", ids({2}, {0}, {"30"})}, {"word_temperature.WORD_TEMPERATURE", ids({5}, {0}, {"90"})}},
       {{"temperature.TEMPERATURE", 5}, {"TEMPERATURE_ORTOGRAPHY", 90}}},
      {"a first value of -1 stores no id", {{"spin_speed.SPIN_SPEED", ids({-1, 3001}, {-1, 0})}}, {}},
  };
  for (const Case &c : cases) {
    fakelh::Script script;
    script.interfaceId = LH_IID_SEMANTICRESULT;
    fakelh::Alternative a;
    a.probability = 5000;
    a.fields = c.fields;
    // Set after the fields were assigned, since that assignment replaces the whole map and would
    // remove the topic name.
    a.fields["Topic"] = text("program_selection");
    script.alternatives = {a};
    fakelh::reset(script);
    const TopicList topics = extractTopics(fakelh::resultObject(), 5, 0);
    ASSERT_EQ(topics.size(), 1u) << c.what;
    EXPECT_EQ(topics.front().slots, c.expected) << c.what;
  }
}

// The fields are the same as in the successful test and just the interface differs, so the empty
// list comes from the interface check alone.
TEST(ExtractTopics, NoSemanticResultGivesNothing) {
  fakelh::Script script = selectionScript();
  script.interfaceId = LH_IID_NBESTRESULT;
  fakelh::reset(script);
  EXPECT_TRUE(extractTopics(fakelh::resultObject(), 5, 0).empty());
}

// Every engine call that can fail: what was read before stays, and nothing
// is left open.
TEST(ExtractTopics, AnEngineErrorClosesEverythingOpened) {
  // The number says which call of that function fails. The first borrowed string is the topic name
  // and the second the temperature text, and a failure in either loses the first topic. The third
  // integer fetch is the extra settings, after the two time fields. A second HasNext, CreateNext
  // or GetProbability fails after the first topic was stored, so one remains. The first close is
  // that of the first node, which also comes after storing.
  const struct {
    const char *function;
    int nth;
    size_t topicsKept;
  } cases[] = {
      {"lh_ObjHasInterface", 1, 0},
      {"lh_SemanticResultNodeUnfoldAll", 1, 0},
      {"lh_SemanticResultCreateIterator", 1, 0},
      {"lh_SemanticResultIteratorHasNext", 1, 0},
      {"lh_SemanticResultIteratorHasNext", 2, 1},
      {"lh_SemanticResultIteratorCreateNext", 1, 0},
      {"lh_SemanticResultIteratorCreateNext", 2, 1},
      {"lh_SemanticResultNodeGetProbability", 2, 1},
      {"lh_SemanticResultNodeBorrowStrings", 1, 0},
      {"lh_SemanticResultNodeBorrowStrings", 2, 0},  // the temperature text
      {"lh_SemanticResultNodeFetchIntegerField", 3, 0},
      {"lh_SemanticResultNodeReturnIntegerField", 1, 0},
      {"lh_ObjClose", 1, 1},
  };
  for (const auto &c : cases) {
    fakelh::Script script = selectionScript();
    script.failFunction = c.function;
    script.failNth = c.nth;
    fakelh::reset(script);
    const TopicList topics = extractTopics(fakelh::resultObject(), 5, 0);
    EXPECT_EQ(topics.size(), c.topicsKept) << c.function << " #" << c.nth;
    // Checked for each row, because every failure leaves through a different return and relies on
    // the destructors or on the array return call.
    EXPECT_EQ(fakelh::openObjects(), 0) << c.function << " #" << c.nth;
    EXPECT_EQ(fakelh::outstandingArrays(), 0) << c.function << " #" << c.nth;
  }
}

TEST(PrintSem3Result, PrintsAndClosesOnEveryPath) {
  fakelh::reset(selectionScript());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(printSem3Result(fakelh::resultObject(), 5, 0));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  SEM3 Alternative 0\n  Maximum probability: 9100\n"), std::string::npos) << out;
  // The key comes before the value, first in hexadecimal and then in decimal: 0x3eb is 1003.
  EXPECT_NE(out.find("    program.PROGRAM:\n       #0 0|3eb (0|1003)\n      txt jeans\n"), std::string::npos) << out;
  // The second entry of the relative time has the key code of "rH", 0x4872 or 18546, and its own
  // value 0; the hours follow in the next entry.
  EXPECT_NE(out.find("       #1 4872|0 (18546|0)\n"), std::string::npos) << out;
  EXPECT_EQ(fakelh::openObjects(), 0);
  EXPECT_EQ(fakelh::outstandingArrays(), 0);

  // These calls all fail inside the loop over alternatives, when the field names are already
  // fetched and the iterator is open, so both must be given back on the way out.
  for (const char *function : {"lh_SemanticResultIteratorCreateNext", "lh_SemanticResultNodeGetProbability",
                               "lh_SemanticResultNodeFetchIntegerField", "lh_SemanticResultNodeBorrowStrings"}) {
    fakelh::Script script = selectionScript();
    script.failFunction = function;
    script.failNth = 1;
    fakelh::reset(script);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(printSem3Result(fakelh::resultObject(), 5, 0)) << function;
    // Ends the capture and discards the partial output; a new capture cannot start in the next
    // round while one is active.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fakelh::openObjects(), 0) << function;
    EXPECT_EQ(fakelh::outstandingArrays(), 0) << function;
  }
}

// The map sorts by character code, where capitals precede small letters, so TIME_HOURS is printed
// first although it was listed second.
TEST(PrintTopic, NameThenSlotsInKeyOrder) {
  std::ostringstream out;
  printTopic(out, topic("program_selection", 1, {{"program.PROGRAM", 1000}, {"TIME_HOURS", 2}}));
  EXPECT_EQ(out.str(), "Intent: program_selection\nSlots:\n  TIME_HOURS: 2\n  program.PROGRAM: 1000\n");
}

}  // namespace
