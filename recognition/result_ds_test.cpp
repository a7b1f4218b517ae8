/*
 * Feeds hand-made inputs to the result readers and to slot normalisation and checks the results
 * they give. ID lists and custom slot elements go straight into normaliseSlotValues; JSON texts
 * and scripted lh_ objects go through the readers, whose slots come back with normalised values
 * already filled in. The scripted engine is shared state: fakelh::reset must install a script
 * before resultObject is handed to a reader, and the counts of open objects and outstanding arrays
 * are read afterwards. A LogCapture has to exist before the call whose messages it is to hold. The
 * last test merges finished results with collapseResults.
 */
#include "recognition/result_ds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "core/test_support.h"
#include "dialogue/dm_slot.h"
#include "recognition/fake_lh_results.h"

namespace tev {
namespace dm {
namespace {

using testing_support::LogCapture;

// An ID holds its tag in the upper 32 bits and a number in the lower 32. The cast has to come
// before the shift, since shifting a 32-bit value by 32 is undefined. tagged(N, 0) is
// 0x0000004E00000000.
constexpr uint64_t tagged(uint32_t tag, uint32_t value) {
  return (static_cast<uint64_t>(tag) << 32) | value;
}
// A plain number has a zero upper half, which is how it differs from a tag in the same list.
constexpr uint64_t word(uint32_t value) { return value; }

// Tags of the number and date/time grammars.
constexpr uint32_t N = 0x4E, LEPS = 0x5350454C, DZTD = 0x44545A44, F = 0x46, SLASH = 0x2F,
                   MN = 0x6E2A4D, KN = 0x6E2A6B, HN = 0x6E2A68, COMMA = 0x2C, MINUS = 0x2D,
                   R = 0x52, KPERN = 0x6E2F6B;
// Upper and lower case are different tags and must not be swapped. In the table below D opens a
// date while d is followed by the day, M is followed by minutes but m by the month, and P counts
// minutes back from the hour while p followed by 1 moves 7 to 19:00.
constexpr uint32_t D = 0x44, T = 0x54, DAYPART = 0x74, rD = 0x4472, H = 0x48, M = 0x4D, P = 0x50,
                   s = 0x73, d = 0x64, m = 0x6D, y = 0x79, p = 0x70;

// The default orthography is a marker: if it is still there after normalisation, the words were
// left alone; if not, they were overwritten by the value.
ResultSlot slotWithIds(std::vector<uint64_t> ids, const std::string &orthography = "said words") {
  ResultSlot slot;
  slot.name = "value";
  slot.orthography = orthography;
  slot.ids = std::move(ids);
  return slot;
}

struct IdCase {
  const char *label;
  std::vector<uint64_t> ids;
  std::string value;
  // True where normalisation also writes the value over the spoken words. The rows with a DAYPART
  // tag expect the value to be set but the words to stay.
  bool orthographyReplaced;
};

class NumberAndDateCases : public ::testing::TestWithParam<IdCase> {};

// The slot list is empty, so the value can come from the IDs alone and not from a custom slot
// element. The size check is an ASSERT because the next line indexes values[0], which would be
// undefined on an empty vector.
TEST_P(NumberAndDateCases, GiveTheCanonicalValue) {
  const IdCase &c = GetParam();
  ResultSlot slot = slotWithIds(c.ids);
  normaliseSlotValues(slot, {});
  ASSERT_EQ(slot.values.size(), 1u) << c.label;
  EXPECT_EQ(slot.values[0], c.value) << c.label;
  EXPECT_EQ(slot.orthography, c.orthographyReplaced ? c.value : "said words") << c.label;
}

// Multipliers apply to what was gathered so far and later words are added: 2 * 100 * 1000 + 5 =
// 200005. The dozen tag brings its own factor, as the row without word(12) shows: 4000000 * 1000 *
// 12 = 48000000000. Spelled digits are strung together, so 4 and 2 give 42. For times, s with 0
// counts back and s with 1 counts on: 15 before 5 is 04:45, 20 after 4 is 04:20, and 10 before
// hour 0 wraps to 23:50. Date fields that are not given print as zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberAndDateCases,
    ::testing::Values(
        IdCase{"twenty five", {tagged(N, 0), word(20), word(5)}, "25.000000", true},
        IdCase{"minus three", {tagged(N, 0), tagged(MINUS, 0), word(3)}, "-3.000000", true},
        IdCase{"two dozen", {tagged(N, 0), word(2), tagged(DZTD, 0), word(12)}, "24.000000", true},
        IdCase{"two hundred thousand five",
               {tagged(N, 0), word(2), tagged(HN, 0), word(100), tagged(KN, 0), word(1000), word(5)},
               "200005.000000", true},
        IdCase{"three million",
               {tagged(N, 0), word(3), tagged(MN, 0), word(1000000)}, "3000000.000000", true},
        IdCase{"ratio per thousand",
               {tagged(N, 0), word(3), tagged(R, 0), tagged(KPERN, 0), word(4)}, "3.000004", true},
        IdCase{"ratio with slash", {tagged(N, 0), word(3), tagged(R, 0), tagged(SLASH, 0), word(4)},
               "0.250000", true},
        // After a slash the base is the number words alone: spelled digits
        // before the ratio do not count.
        IdCase{"spelled ratio with slash",
               {tagged(N, 0), tagged(LEPS, 0), word(3), tagged(R, 0), tagged(SLASH, 0), word(4)},
               "0.250000", true},
        IdCase{"spelled ratio per thousand",
               {tagged(N, 0), tagged(LEPS, 0), word(3), tagged(R, 0), tagged(KPERN, 0), word(4)},
               "3.000012", true},
        IdCase{"three point five",
               {tagged(N, 0), word(3), tagged(COMMA, 0), tagged(F, 0), word(5)}, "3.500000", true},
        IdCase{"decimal flag first",
               {tagged(N, 0), tagged(F, 0), word(3), tagged(COMMA, 0), word(5)}, "3.500000", true},
        IdCase{"spelled digits", {tagged(N, 0), tagged(LEPS, 0), word(4), word(2)}, "42.000000",
               true},
        IdCase{"spelled decimal",
               {tagged(N, 0), tagged(LEPS, 0), word(1), tagged(COMMA, 0), tagged(F, 0), word(2),
                word(5)},
               "1.250000", true},
        // A value whose "%.6f" text is longer than any small fixed buffer.
        IdCase{"long spelled number",
               {tagged(N, 0), tagged(LEPS, 0), word(1), word(2), word(3), word(4), word(5), word(6),
                word(7), word(8), word(9), word(0), word(1), word(2), word(3), word(4), word(5)},
               "123456789012345.000000", true},
        // Twelve times a huge product: a text longer than fifty characters.
        IdCase{"huge product",
               {tagged(N, 0), word(4000000), tagged(KN, 0), word(1000), tagged(DZTD, 0)},
               "48000000000.000000", true},
        IdCase{"partials before the hour", {tagged(T, 0), tagged(P, 0), word(30), tagged(H, 0), word(5)},
               "04:30", true},
        IdCase{"quarter to five",
               {tagged(T, 0), tagged(P, 0), word(15), tagged(s, 0), word(0), tagged(H, 0), word(5)},
               "04:45", true},
        IdCase{"ten to midnight",
               {tagged(T, 0), tagged(H, 0), word(0), tagged(M, 0), word(10), tagged(s, 0), word(0)},
               "23:50", true},
        IdCase{"twenty past four",
               {tagged(T, 0), tagged(M, 0), word(20), tagged(s, 0), word(1), tagged(H, 0), word(4)},
               "04:20", true},
        IdCase{"three in the afternoon", {tagged(T, 0), tagged(H, 0), word(3), tagged(DAYPART, 0), word(3)},
               "15:00", false},
        IdCase{"five in the afternoon", {tagged(T, 0), tagged(H, 0), word(5), tagged(DAYPART, 0), word(3)},
               "05:00", false},
        IdCase{"seven pm", {tagged(T, 0), tagged(H, 0), word(7), tagged(p, 0), word(1)}, "19:00",
               true},
        IdCase{"two days back", {tagged(rD, 0), tagged(s, 0), word(0), tagged(d, 0), word(2)},
               "-0000-00-02", true},
        IdCase{"christmas eve",
               {tagged(D, 0), tagged(d, 0), word(24), tagged(m, 0), word(12), tagged(y, 0),
                word(2024)},
               "2024-12-24", true},
        IdCase{"date and time",
               {tagged(D, 0), tagged(d, 0), word(1), tagged(m, 0), word(2), tagged(y, 0), word(2025),
                tagged(T, 0), tagged(H, 0), word(8), tagged(M, 0), word(5)},
               "2025-02-01 08:05", true},
        IdCase{"part of the day alone", {tagged(DAYPART, 0), word(3)}, "PoD_3", false},
        IdCase{"bare date", {tagged(D, 0)}, "0000-00-00", true}));

// The first ID selects the grammar. With a tag that no grammar claims, the 3 behind it must not be
// taken for a number, and both values and words stay as they were.
TEST(Normalisation, UnknownFirstTagLeavesTheSlotAlone) {
  ResultSlot slot = slotWithIds({tagged(0x5A5A, 0), word(3)});
  normaliseSlotValues(slot, {});
  EXPECT_TRUE(slot.values.empty());
  EXPECT_EQ(slot.orthography, "said words");
}

TEST(Normalisation, FormatFixedIsNeverCut) {
  // The expected text is made by snprintf and not written out, because the digits of 1e60 past
  // double precision are whatever the C library prints. The text has about sixty digits, a point
  // and six decimals, so 512 bytes hold it with room to spare.
  char reference[512];
  std::snprintf(reference, sizeof reference, "%.6f", 1e60);
  EXPECT_EQ(formatFixed6(1e60), reference);
  EXPECT_GT(formatFixed6(1e60).size(), 60u);
  EXPECT_EQ(formatFixed6(0.25), "0.250000");
}

// Builds a custom slot in which two elements, 41 and 43, share the canonical text "red" but have
// different synonyms. The tests need this pair to tell a match on one element from a match on
// several.
std::shared_ptr<dmCustomSlot> colourSlot() {
  auto slot = std::make_shared<dmCustomSlot>();
  slot->name = "colour";
  // Result slots are tied to this description by its type: the tests name their slot "COLOUR",
  // which differs in case from the name "colour" above.
  slot->type = "COLOUR";
  slot->tag = "paint";
  // Each element gets exactly one form, so a match can add its canonical text once at most.
  auto element = [](const std::string &id, const std::string &canonical,
                    std::vector<std::string> synonyms) {
    IntentRecord record;
    record.id = id;
    SlotRecord form;
    form.canonical = canonical;
    form.synonyms = std::move(synonyms);
    record.forms.push_back(form);
    return record;
  };
  slot->elements.push_back(element("41", "red", {"crimson", "scarlet"}));
  slot->elements.push_back(element("42", "blue", {"navy"}));
  slot->elements.push_back(element("43", "red", {"ruby"}));
  return slot;
}

// The orthography is split at commas and the blanks around each part are dropped, so "navy ,
// crimson" is looked up as "navy" and "crimson". The values follow the order of the spoken parts,
// not the order of the elements; otherwise red would come first here.
TEST(Normalisation, CustomSlotPartsMapToCanonicalTexts) {
  SlotList slots{colourSlot()};
  ResultSlot slot;
  slot.name = "COLOUR";
  slot.orthography = "navy ,  crimson";
  normaliseSlotValues(slot, slots);
  // "navy" gives blue; "crimson" names the first red element only.
  EXPECT_EQ(slot.values, (std::vector<std::string>{"blue", "red"}));

  // A part may also equal the canonical text itself. "red" fits elements 41 and 43, and each adds
  // its text, so the value appears twice: duplicates are kept.
  ResultSlot both;
  both.name = "COLOUR";
  both.orthography = "red";
  normaliseSlotValues(both, slots);
  EXPECT_EQ(both.values, (std::vector<std::string>{"red", "red"}));

  // A word that fits no element gives no value; the spoken text is not passed on as a substitute.
  ResultSlot none;
  none.name = "COLOUR";
  none.orthography = "green";
  normaliseSlotValues(none, slots);
  EXPECT_TRUE(none.values.empty());
}

// The element is built to match by accident: its type equals the slot name "value", and its
// canonical text equals what normalisation writes into the orthography for 25. If element matching
// still ran after the IDs had given a value, "25.000000" would appear twice.
TEST(Normalisation, SlotWithIdValuesIsNotMatchedAgainstElements) {
  auto numbers = std::make_shared<dmCustomSlot>();
  numbers->type = "value";
  IntentRecord record;
  SlotRecord form;
  form.canonical = "25.000000";
  record.forms.push_back(form);
  numbers->elements.push_back(record);
  ResultSlot slot = slotWithIds({tagged(N, 0), word(25)});
  normaliseSlotValues(slot, {numbers});
  EXPECT_EQ(slot.values, (std::vector<std::string>{"25.000000"}));
}

// ---- N-best JSON -------------------------------------------------------------

TEST(NBestJson, LeadingSilenceTimeoutGivesOneTimeoutResult) {
  // The capture must be alive before the reader runs, or the message checked at the end would be
  // missed.
  LogCapture log;
  auto results =
      readNBestJsonResult(R"({"_isSpeech":"timeout","_isInGrammar":false,"_hypotheses":[]})", 0,
                          {}, {});
  // A timeout is told apart from a useless text: although it is out of grammar and has no
  // hypotheses, it gives one result whose intent is "timeout", where the texts of the next test
  // give an empty list.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].intent, "timeout");
  EXPECT_TRUE(results[0].slots.empty());
  EXPECT_EQ(results[0].confidence, 0u);
  EXPECT_TRUE(results[0].orthography.empty());
  EXPECT_TRUE(log.contains("No Speech - Leading Silence Timeout"));
}

TEST(NBestJson, MalformedOrIncompleteTextsGiveNothing) {
  // In turn: empty, blank, no JSON, an array at the top, no _isSpeech, no _isInGrammar, no
  // hypotheses, and hypotheses that are an object instead of an array. The minimum confidence is 0
  // below, so none of them can be dropped for low confidence.
  const char *texts[] = {
      "", "   ", "not json", "[1,2]",
      R"({"_isInGrammar":true,"_hypotheses":[{"_conf":5000,"_items":[]}]})",
      R"({"_isSpeech":"yes","_hypotheses":[{"_conf":5000,"_items":[]}]})",
      R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[]})",
      R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":{}})",
  };
  for (const char *text : texts) {
    EXPECT_TRUE(readNBestJsonResult(text, 0, {}, {}).empty()) << text;
  }
}

// The first hypothesis under the minimum ends the reading. With a minimum of 4000, "a" at 6000 is
// kept, "b" at 3000 stops the loop, and "c" is lost although its 5000 would pass. The reader of
// N-best engine objects differs: it skips the low one and goes on. The index in the message counts
// from zero.
TEST(NBestJson, StopsAtTheFirstHypothesisBelowTheMinimum) {
  LogCapture log;
  auto results = readNBestJsonResult(
      R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[
           {"_conf":6000,"_items":[{"_orthography":"a"}]},
           {"_conf":3000,"_items":[{"_orthography":"b"}]},
           {"_conf":5000,"_items":[{"_orthography":"c"}]}]})",
      4000, {}, {});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].orthography, "a");
  EXPECT_TRUE(log.contains("Confidence 3000 < 4000  of the hypothesis 1"));
}

// The entry 5 is treated as a hypothesis of confidence 0. With a minimum of 4000 it ends the
// reading, so the good hypothesis behind it is lost too. With a minimum of 0 the test 0 < 0 fails,
// the entry is passed over without a result, and "a" is read.
TEST(NBestJson, AHypothesisThatIsNoObjectHasConfidenceZero) {
  const char *text = R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[
      5, {"_conf":6000,"_items":[{"_orthography":"a"}]}]})";
  struct Case {
    uint32_t minimum;
    size_t results;
  };
  for (const Case &c : {Case{4000, 0}, Case{0, 1}}) {
    LogCapture log;
    auto results = readNBestJsonResult(text, c.minimum, {}, {});
    ASSERT_EQ(results.size(), c.results) << c.minimum;
    // Checks both directions: the message must appear for the minimum 4000 and must be absent for
    // 0.
    EXPECT_EQ(log.contains("Confidence 0 < 4000  of the hypothesis 0"), c.minimum == 4000);
    if (c.results == 1) {
      EXPECT_EQ(results[0].orthography, "a");
    }
  }
}

// An empty _items array is still a valid hypothesis and keeps its confidence, while _items of
// another type gives no result at all. The one result must therefore be the hypothesis with 7000.
TEST(NBestJson, EmptyItemsGiveAnEmptyResultAndNonArrayItemsNone) {
  auto results = readNBestJsonResult(
      R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[
           {"_conf":7000,"_items":[]}, {"_conf":6000,"_items":"x"}]})",
      0, {}, {});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].confidence, 7000u);
  EXPECT_TRUE(results[0].normalizedOrthography.empty());
  EXPECT_TRUE(results[0].slots.empty());
}

// Holds several things the reader has to tidy up: a double blank in "drive  to", the marker _ida_
// inside a word, a group name with the prefix "SLM#", and a second group nested in the first.
const char *kCityHypothesis = R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[
    {"_conf":6100,"_items":[
      {"_orthography":"drive  to"},
      {"_name":"SLM#city","_conf":4200,"_items":[
          {"_orthography":"new_ida_"},{"_items":[{"_orthography":"york"}],"_name":"inner"}]}]}]})";

// The words of all leaves are joined with single blanks, whatever their depth. The outer group
// makes the slot: its name loses everything up to the '#', and its own confidence 4200 is used,
// not the 6100 of the hypothesis. The nested group "inner" makes no slot of its own but still adds
// "york".
TEST(NBestJson, GroupNamesTheSlotAndLeavesGiveItsWords) {
  // The description is found through its type, which equals the group name without the prefix; its
  // tag then ends up in descriptionTag, while the slot's own tag stays "city".
  auto description = std::make_shared<dmSlot>();
  description->type = "city";
  description->tag = "destination";
  auto results = readNBestJsonResult(kCityHypothesis, 1000, {description}, {});
  ASSERT_EQ(results.size(), 1u);
  const Result &r = results[0];
  EXPECT_EQ(r.confidence, 6100u);
  EXPECT_EQ(r.orthography, "drive to new york");
  EXPECT_EQ(r.normalizedOrthography, "drive to new york");
  EXPECT_TRUE(r.intent.empty());
  ASSERT_EQ(r.slots.size(), 1u);
  const ResultSlot &slot = r.slots[0];
  EXPECT_EQ(slot.name, "city");
  EXPECT_EQ(slot.tag, "city");
  EXPECT_EQ(slot.descriptionTag, "destination");
  EXPECT_EQ(slot.confidence, 4200u);
  EXPECT_EQ(slot.orthography, "new york");
  EXPECT_TRUE(slot.pending);
  EXPECT_FALSE(slot.inIntent);
}

// The content is registered under the full group name "SLM#city", but the placeholder uses the
// short name. Just the normalised text gets the placeholder; the plain orthography keeps the
// spoken words.
TEST(NBestJson, DynamicSlotPutsItsPlaceholderIntoTheNormalisedText) {
  std::vector<DynamicSlotContent> contents{DynamicSlotContent(101, "SLM#city", true)};
  auto results = readNBestJsonResult(kCityHypothesis, 0, {}, contents);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].normalizedOrthography, "drive to __SLOT_city__");
  EXPECT_EQ(results[0].orthography, "drive to new york");
}

// The reader joins each hi32 and lo32 pair into one ID, and 78 is 0x4E, the tag N. The list N, 20,
// 5 therefore normalises to 20 + 5 = 25. The value replaces "twenty five" in the slot and also in
// both texts of the result, so "degrees" follows the number directly.
TEST(NBestJson, NumberSlotValueReplacesItsWordsAndCarriesTheIds) {
  auto results = readNBestJsonResult(
      R"({"_isSpeech":"yes","_isInGrammar":true,"_hypotheses":[{"_conf":5000,"_items":[
          {"_orthography":"set"},
          {"_name":"SLM#temperature","_conf":4000,"_items":[
            {"_orthography":"","_userID.hi32":78,"_userID.lo32":0},
            {"_orthography":"twenty","_userID.hi32":0,"_userID.lo32":20},
            {"_orthography":"five","_userID.hi32":0,"_userID.lo32":5}]},
          {"_orthography":"degrees"}]}]})",
      0, {}, {});
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].slots.size(), 1u);
  const ResultSlot &slot = results[0].slots[0];
  EXPECT_EQ(slot.ids, (std::vector<uint64_t>{0x0000004E00000000ull, 20, 5}));
  EXPECT_EQ(slot.values, (std::vector<std::string>{"25.000000"}));
  EXPECT_EQ(slot.orthography, "25.000000");
  EXPECT_EQ(results[0].orthography, "set 25.000000 degrees");
  EXPECT_EQ(results[0].normalizedOrthography, "set 25.000000 degrees");
}

// ---- Engine result objects ---------------------------------------------------

fakelh::Script semanticScript() {
  fakelh::Script script;
  script.interfaceId = LH_IID_SEMANTICRESULT;
  // A field name is split at the dot into slot name and tag: "city.CITY" gives "city" and "CITY".
  // A name without a dot gives an empty tag.
  script.fieldNames = {"Topic", "city.CITY", "when"};
  fakelh::Alternative first;
  first.probability = 8100;
  // A field holds its strings, then the lower halves and the upper halves of its IDs. A lower half
  // of -1 means that there is no ID, so "Topic" has none and "city.CITY" keeps just 7. For "when"
  // the pairs give T, H and 5, which normalise to 05:00.
  first.fields["Topic"] = {{"drive"}, {-1}, {0}};
  first.fields["city.CITY"] = {{"new_ida_ york", "paris"}, {7, -1}, {0, 0}};
  first.fields["when"] = {{"five"}, {0, 0, 5}, {0x54, 0x48, 0}};
  fakelh::Alternative second;
  second.probability = 4000;
  second.fields["city.CITY"] = {{"rome"}, {}, {}};
  script.alternatives = {first, second};
  return script;
}

TEST(Sem3Reader, ReadsAlternativesWithFieldsAndIdsAndClosesEveryObject) {
  // The script has to be installed first, since the result object and both counters belong to the
  // fake engine's shared state.
  fakelh::reset(semanticScript());
  auto results = readSem3Result(fakelh::resultObject(), 5, 1000, {});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].intent, "drive");
  EXPECT_EQ(results[0].confidence, 8100u);
  ASSERT_EQ(results[0].slots.size(), 3u);
  EXPECT_EQ(results[0].slots[0].name, "Topic");
  EXPECT_TRUE(results[0].slots[0].ids.empty());
  EXPECT_EQ(results[0].slots[1].name, "city");
  EXPECT_EQ(results[0].slots[1].tag, "CITY");
  // Several strings of one field are joined with a comma and a blank, the same separator at which
  // normalisation splits custom slot texts.
  EXPECT_EQ(results[0].slots[1].orthography, "new york, paris");
  EXPECT_EQ(results[0].slots[1].ids, (std::vector<uint64_t>{7}));
  EXPECT_EQ(results[0].slots[2].name, "when");
  EXPECT_EQ(results[0].slots[2].tag, "");
  EXPECT_EQ(results[0].slots[2].values, (std::vector<std::string>{"05:00"}));
  // Without a Topic an alternative is kept, with no intent and no slots.
  EXPECT_EQ(results[1].confidence, 4000u);
  EXPECT_TRUE(results[1].intent.empty());
  EXPECT_TRUE(results[1].slots.empty());
  // The reader must close every object it opened and give back every array it borrowed or fetched
  // before it returns; both counts go back to zero.
  EXPECT_EQ(fakelh::openObjects(), 0);
  EXPECT_EQ(fakelh::outstandingArrays(), 0);
}

struct FailCase {
  const char *function;
  // Counts calls from one: failing the first HasNext leaves no result, failing the second leaves
  // the first alternative.
  int nth;
  size_t resultsKept;
  const char *message;
};

class Sem3ReaderFailures : public ::testing::TestWithParam<FailCase> {};

// Runs the same script as the successful test, so any difference comes from the one failed call. A
// failure ends the reading without throwing away alternatives already finished, and the cleanup
// still has to run on that path.
TEST_P(Sem3ReaderFailures, EndTheReadingAndCloseWhatWasOpened) {
  const FailCase &c = GetParam();
  fakelh::Script script = semanticScript();
  script.failFunction = c.function;
  script.failNth = c.nth;
  fakelh::reset(script);
  LogCapture log;
  auto results = readSem3Result(fakelh::resultObject(), 5, 1000, {});
  EXPECT_EQ(results.size(), c.resultsKept) << c.function;
  EXPECT_EQ(fakelh::outstandingArrays(), 0) << c.function;
  bool logged = false;
  // The expected message may stand anywhere within a logged line, and further messages before or
  // after it do not matter.
  for (const std::string &line : log.messages()) logged |= line.find(c.message) != std::string::npos;
  EXPECT_TRUE(logged) << c.message;
  // A failing close leaves that one object open; every other one is closed.
  EXPECT_EQ(fakelh::openObjects(), std::string(c.function) == "lh_ObjClose" ? 1 : 0);
}

// The number of results kept shows when the call fails. The second GetProbability belongs to the
// second alternative, so the first is kept. The third BorrowStrings falls within the first
// alternative, and a half-read alternative is dropped, so nothing is kept. A failed close of the
// first node comes after its alternative is complete: that one is kept, but the second is no
// longer read.
INSTANTIATE_TEST_SUITE_P(
    Table, Sem3ReaderFailures,
    ::testing::Values(
        FailCase{"lh_ObjHasInterface", 1, 0, "Error checking sem3 result interface"},
        FailCase{"lh_SemanticResultNodeUnfoldAll", 1, 0, "Error during lh_SemanticResultNodeUnfoldAll"},
        FailCase{"lh_SemanticResultCreateIterator", 1, 0,
                 "Error during lh_SemanticResultCreateIterator"},
        FailCase{"lh_SemanticResultIteratorHasNext", 1, 0,
                 "Error during lh_SemanticResultIteratorHasNext"},
        FailCase{"lh_SemanticResultIteratorHasNext", 2, 1,
                 "Error during lh_SemanticResultIteratorHasNext"},
        FailCase{"lh_SemanticResultNodeGetProbability", 2, 1,
                 "Error during lh_SemanticResultNodeGetProbability"},
        FailCase{"lh_SemanticResultNodeBorrowStrings", 3, 0,
                 "Error during lh_SemanticResultNodeBorrowStrings"},
        FailCase{"lh_SemanticResultNodeFetchIntegerField", 2, 0,
                 "Error during lh_SemanticResultNodeFetchIntegerField"},
        FailCase{"lh_SemanticResultNodeReturnIntegerField", 1, 0,
                 "Error during lh_SemanticResultNodeReturnIntegerField"},
        FailCase{"lh_SemanticResultReturnFieldNames", 1, 0,
                 "Error during lh_SemanticResultReturnFieldFieldNames"},
        FailCase{"lh_ObjClose", 1, 1, "Error during lh_ObjClose(sem_result_node)"}));

// Here the interface check itself succeeds and answers no, unlike the failing call in the table
// above. The minimum of 0 rules out confidence as the reason for the empty list.
TEST(Sem3Reader, ObjectWithoutTheInterfaceGivesNothing) {
  fakelh::Script script = semanticScript();
  script.interfaceId = LH_IID_NBESTRESULT;
  fakelh::reset(script);
  EXPECT_TRUE(readSem3Result(fakelh::resultObject(), 5, 0, {}).empty());
}

TEST(NBestObjectReader, SkipsLowHypothesesAndReadsTags) {
  fakelh::Script script;
  script.interfaceId = LH_IID_NBESTRESULT;
  // The ID pairs here are written with the upper half first: {0, 1} is the plain number 1, and {N,
  // 0} in the third hypothesis is the tag that turns 10 into "10.000000".
  fakelh::Hypothesis a{6000, {"to", "new_ida_", "york"}, {{"city", {"new", "york"}, {{0, 1}, {0, 2}}}}};
  fakelh::Hypothesis b{3000, {"to", "rome"}, {}};
  fakelh::Hypothesis c{5000, {"to", "paris"}, {{"price", {"ten"}, {{N, 0}, {0, 10}}}}};
  script.hypotheses = {a, b, c};
  fakelh::reset(script);
  auto results = readNBestResult(fakelh::resultObject(), 4000, {});
  // The hypothesis at 3000 is skipped and the one at 5000 behind it is still read, so results[1]
  // is "to paris".
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].normalizedOrthography, "to new york");
  // This reader fills the normalised text and leaves the plain orthography empty.
  EXPECT_TRUE(results[0].orthography.empty());
  ASSERT_EQ(results[0].slots.size(), 1u);
  EXPECT_EQ(results[0].slots[0].orthography, "new york");
  EXPECT_EQ(results[0].slots[0].ids, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(results[1].confidence, 5000u);
  EXPECT_EQ(results[1].slots[0].values, (std::vector<std::string>{"10.000000"}));
  EXPECT_EQ(fakelh::outstandingArrays(), 0);

  // The hypotheses stay in the script and the minimum is 0, so the changed speech state alone must
  // suppress them. The script is installed again because reset is what hands it to the fake.
  script.isSpeech = 3;
  fakelh::reset(script);
  EXPECT_TRUE(readNBestResult(fakelh::resultObject(), 0, {}).empty());
}

// ---- Collapsing ---------------------------------------------------------------

TEST(CollapseResults, AddsSlotsOfCloseHypothesesOfTheSameIntent) {
  auto make = [](uint32_t confidence, const std::string &intent,
                 std::vector<std::string> names) {
    Result r;
    r.intent = intent;
    r.confidence = confidence;
    for (const std::string &n : names) {
      ResultSlot slot;
      slot.name = n;
      r.slots.push_back(slot);
    }
    return r;
  };
  // The first result is the base at 8000. The second has the same intent and is near enough at
  // 5000: its "a" is already there by name, so just "b" is added. The third is too far away at
  // 3000, so "c" is left out. The fourth is close at 7900 but has another intent, so "d" is left
  // out. Afterwards the base alone remains.
  std::vector<Result> results{make(8000, "go", {"a"}), make(5000, "go", {"a", "b"}),
                              make(3000, "go", {"c"}), make(7900, "stop", {"d"})};
  collapseResults(results);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].slots.size(), 2u);
  EXPECT_EQ(results[0].slots[0].name, "a");
  EXPECT_EQ(results[0].slots[1].name, "b");

  // With no results there is no base to merge into, and the call must leave the list empty.
  std::vector<Result> empty;
  collapseResults(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace dm
}  // namespace tev
