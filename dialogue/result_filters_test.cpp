/*
 * Calls each slot filter on small hand-made results and compares the slot names that remain, in
 * order. The ignore-slot tests share a fixture with one ignore slot and one custom slot, so the
 * same declarations serve for dropping, converting and keeping.
 */
#include "dialogue/result_filters.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tev {
namespace dm {
namespace {

using namespace resultfilter;

// Leaves inIntent and all other fields at their defaults; tests set what they need afterwards.
ResultSlot slot(const std::string &name, const std::string &tag = "", uint32_t confidence = 0) {
  ResultSlot s;
  s.name = name;
  s.tag = tag;
  s.confidence = confidence;
  return s;
}

// Comparing whole name lists checks order and repetitions as well as presence.
std::vector<std::string> names(const Result &r) {
  std::vector<std::string> out;
  for (const auto &s : r.slots) out.push_back(s.name);
  return out;
}

// "y" exists on both sides and is taken from `self`; the doubled "z" is new and stays doubled.
// `self` must come out unchanged.
TEST(ResultFilters, MergeAppendsTheOtherSlotsWithNewNames) {
  Result self;
  self.intent = "new";
  self.slots = {slot("x"), slot("y")};
  Result other;
  other.intent = "old";
  other.slots = {slot("y"), slot("z"), slot("z")};
  merge(self, other);
  EXPECT_EQ(other.intent, "new");
  EXPECT_EQ(names(other), (std::vector<std::string>{"x", "y", "z", "z"}));
  EXPECT_EQ(names(self), (std::vector<std::string>{"x", "y"}));
}

TEST(ResultFilters, MergeTreatsEmptyNamesAsEqual) {
  Result self;
  self.slots = {slot("")};
  Result other;
  other.slots = {slot(""), slot("a")};
  merge(self, other);
  EXPECT_EQ(names(other), (std::vector<std::string>{"", "a"}));
}

// Only "b" gets the flag; "a" relies on inIntent being false by default.
TEST(ResultFilters, DiscardSlotsNotInIntent) {
  Result r;
  r.slots = {slot("a"), slot("b")};
  r.slots[1].inIntent = true;
  discardSlotsNotInIntent(r);
  EXPECT_EQ(names(r), (std::vector<std::string>{"b"}));
}

struct DoubleCase {
  std::vector<std::string> in;
  std::vector<std::string> out;
};

class DoubleSlots : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleSlots, RemovesEveryRepeatedName) {
  Result r;
  for (const auto &n : GetParam().in) r.slots.push_back(slot(n));
  std::vector<Result> list{r};
  discardDoubleSlots(list);
  EXPECT_EQ(names(list[0]), GetParam().out);
}

// All occurrences of a repeated name go, not just the later ones: a, b, a leaves b. Two empty
// names also count as a repetition.
INSTANTIATE_TEST_SUITE_P(Cases, DoubleSlots,
                         ::testing::Values(DoubleCase{{"a", "b", "a"}, {"b"}}, DoubleCase{{"a", "a"}, {}},
                                           DoubleCase{{"", ""}, {}}, DoubleCase{{"a", "b"}, {"a", "b"}}));

class IgnoreSlots : public ::testing::Test {
 protected:
  IgnoreSlots() {
    auto colour = std::make_shared<dmCustomSlot>();
    colour->name = "colour";
    colour->type = "COLOUR";
    colour->tag = "ctag";
    IntentRecord element;
    element.id = "42";
    // Two synonyms, so that a match on the second shows the search going past the first.
    element.forms.push_back(SlotRecord{"red", "", "", {"crimson", "scarlet"}});
    colour->elements.push_back(element);
    auto ignored = std::make_shared<dmCustomSlot>();
    ignored->type = "SYSTEM_IGNORE";
    ignored->elements.push_back(IntentRecord{"", "7", {SlotRecord{"uhm", "", "", {}}}});
    // The ignore slot stands first, so every search meets it before "colour" and has to step over
    // it.
    slots = {ignored, colour};
  }
  SlotList slots;
  const std::string N = "SYSTEM_IGNORE";
};

// One slot of each kind: user-defined, ignore and untagged. Once an ignore slot is present, the
// untagged one goes with it.
TEST_F(IgnoreSlots, IgnoreAndUntaggedSlotsGoBesideAUserSlot) {
  Result r;
  r.slots = {slot("city", "city"), slot("uh", N), slot("loose", "")};
  EXPECT_FALSE(discardIgnoreSlots(r, slots, N));
  EXPECT_EQ(names(r), (std::vector<std::string>{"city"}));
}

TEST_F(IgnoreSlots, WholeIgnoreUtteranceIsDropped) {
  Result r;
  r.normalizedOrthography = "__SLOT_SYSTEM_IGNORE__";
  r.orthography = "uhm";  // an element of the ignore slot itself is never searched
  r.slots = {slot("ig", N)};
  EXPECT_TRUE(discardIgnoreSlots(r, slots, N));
  EXPECT_EQ(r.slots.size(), 1u);
  // The same result is used again, still holding its slot because the first call changed nothing.
  // One word before the placeholder is enough to keep the utterance, and then the slot is removed.
  r.normalizedOrthography = "well __SLOT_SYSTEM_IGNORE__";
  EXPECT_FALSE(discardIgnoreSlots(r, slots, N));
  EXPECT_TRUE(r.slots.empty());
}

// The id text "42" must arrive as a number, and the 3300 of the ignore slot passes to the slot
// that replaces it.
TEST_F(IgnoreSlots, IgnoreWordsNamingAnElementBecomeThatSlot) {
  Result r;
  r.orthography = "scarlet";
  r.slots = {slot("ig", N, 3300)};
  EXPECT_FALSE(discardIgnoreSlots(r, slots, N));
  ASSERT_EQ(r.slots.size(), 1u);
  const ResultSlot &s = r.slots[0];
  EXPECT_EQ(s.name, "colour");
  EXPECT_EQ(s.tag, "COLOUR");
  EXPECT_EQ(s.descriptionTag, "ctag");
  EXPECT_EQ(s.values, (std::vector<std::string>{"red"}));
  EXPECT_EQ(s.ids, (std::vector<uint64_t>{42}));
  EXPECT_EQ(s.confidence, 3300u);
  EXPECT_TRUE(s.pending);
}

// Without an ignore slot nothing is filtered, so even the untagged slot survives here.
TEST_F(IgnoreSlots, UntaggedOrUserSlotsOnlyAreLeftAlone) {
  Result r;
  r.slots = {slot("a", ""), slot("b", "B")};
  EXPECT_FALSE(discardIgnoreSlots(r, slots, N));
  EXPECT_EQ(names(r), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace dm
}  // namespace tev
