/*
 * Drives a DialogueManager through scripted conversations and checks its visible traces: the
 * ordered event list, the results given to the listener, the log and the state. A case wakes the
 * manager with the "listening" event, hands recognition results to processResult, and moves a fake
 * clock so that time-outs fire without waiting. The fixtures load one sample application and
 * replace its settings, since thresholds and windows decide the outcome of nearly every dialogue
 * case. Event lists are compared whole where the order matters, so a case clears the events of its
 * preparation before the step it examines.
 */
#include "dialogue/dialogue_manager.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogue/dialogue_fakes.h"
#include "dialogue/log_capture.h"

namespace tev {
namespace dm {
namespace {

using testing::DialogueRig;
using testing::Events;
using testing::LogCapture;

// A small speech application: a heating intent whose room is required (the
// room slot's name equals its type, so an answer to its question completes
// it), a lights intent without slots, and the four built-in intents.
std::string applicationDescription(const std::string &disambigPrompt) {
  // The literal is cut in two so that the argument lands between the JSON quotes of
  // globalDisambigPrompt. It is inserted unescaped, so it must not contain a quote or backslash.
  // Slot order matters as well: ROOM stands before LEVEL, and the elicitation cases rely on the
  // dialogue walking the slots in that order. LEVEL has no elicitation prompt and is therefore
  // optional.
  return R"({"dialog": {"version": "1", "language": "English_USA", "invocationName": "hello box",
    "maxNoMatch": 2, "maxNoSpeech": 2, "maxRetrials": 3,
    "globalNoSpeechPrompt": "I did not hear you", "globalNoSpeechPrompt_id": "nospeech",
    "globalNoMatchPrompt": "I did not understand", "globalNoMatchPrompt_id": "nomatch",
    "globalErrorPrompt": "Something went wrong", "globalErrorPrompt_id": "error",
    "globalDisambigPrompt": ")" +
         disambigPrompt + R"(", "globalDisambigPrompt_id": "disambig",
    "globalHelpPrompt": "Say a command", "globalHelpPrompt_id": "help",
    "intents": [
      {"name": "heating", "prompts": {"confirmation": "Heating set", "confirmation_id": "heating_done",
                                      "help": "Say heat a room", "help_id": "heating_help"},
       "slots": [{"name": "ROOM", "type": "ROOM", "tag": "room_tag",
                  "prompts": {"elicitation": "Which room?", "elicitation_id": "ask_room",
                              "help": "Say kitchen or hall", "help_id": "room_help"}},
                 {"name": "LEVEL", "type": "LEVEL", "minimum": "0",
                  "prompts": {"confirmation": "Level _LEVEL_", "confirmation_id": "level_ok"}}]},
      {"name": "lights"},
      {"name": "helpintent"}, {"name": "cancelintent"}, {"name": "repeatintent"}, {"name": "correctionintent"}
    ]}})";
}

// The settings the cases rely on; the defaults would close every dialogue at
// once (no answer window, no retrials).
void applySettings(DialogueManager &manager) {
  // Both windows are in seconds of the fake clock. Cases stop one second short and then step onto
  // the limit: 4 + 1 for this window, 7 + 1 for the next one.
  manager.maxTimeUntilFirstSpeechResult = 5;
  manager.maxInactivityAfterSpeechEvent = 8;
  // Also the confidence with which a completed question is delivered: an answer of 2000 comes out
  // as 4000.
  manager.minSemanticResultConfidence = 4000;
  manager.contextInterval = 60;
  // Results below this value are dropped, so 1499 is rejected while an answer of 2000 still
  // counts.
  manager.config.sem3Probability = 1500;
  // Must equal the tag that ignoreUtterance() puts on its slot.
  manager.config.ignoreSlotName = "SYSTEM_IGNORE";
  // Kept above the 4000 set for minSemanticResultConfidence, so that the n-best check does not
  // interfere unless a case lowers it.
  manager.nbestConfidence = 6000;
}

// Fills the orthography but neither values nor inIntent. Cases that look at values thus see what
// the dialogue filled in, and a slot the intent does not declare is dropped unless the case sets
// inIntent itself.
ResultSlot slot(const std::string &name, const std::string &orthography) {
  ResultSlot s;
  s.name = name;
  s.tag = name;
  s.orthography = orthography;
  return s;
}

// The default confidence of 5000 clears both the 1500 and the 4000 threshold, so a case that
// passes none is not rejected for confidence. An empty intent stands for an answer that carries
// just slots.
Result result(const std::string &intent, uint32_t confidence = 5000, std::vector<ResultSlot> slots = {}) {
  Result r;
  r.intent = intent;
  r.confidence = confidence;
  r.orthography = intent;
  r.slots = std::move(slots);
  return r;
}

// A test name made of a case label: letters and digits kept, the rest '_'.
struct LabelName {
  // A template, so that one functor serves every case struct with a label member. GoogleTest
  // demands unique names: labels that differ in punctuation alone would collide after the
  // replacement.
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
    std::string name;
    // The cast is needed because isalnum is undefined for negative char values. As an example, "at
    // the limit" becomes "at_the_limit".
    for (const char *c = info.param.label; *c; ++c) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
  }
};

// Gives each case a fresh manager with the sample application loaded and applied. A derived
// fixture chooses the activation mode or the disambiguation prompt through the constructor,
// because the description is loaded there.
class DialogueTest : public ::testing::Test {
 protected:
  explicit DialogueTest(int mode = ACTIVATION_WUW, const std::string &disambig = "")
      : rig(mode) {
    // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(rig.manager.loader.loadFromText(applicationDescription(disambig)));
    rig.manager.applyLoadedDialog();
    applySettings(rig.manager);
  }

  // Opens a dialogue as the wake-up phrase does and forgets the events.
  void openDialogue() {
    rig.manager.processEventIntent("listening");
    // A fatal failure here leaves just this helper; the calling test carries on with its next
    // line.
    ASSERT_EQ(rig.manager.state, DialogueOpened);
    rig.events.clear();
  }

  // Compares whole strings, not prefixes: "bl:handleResult:" counts a result with an empty intent
  // and does not match "bl:handleResult:lights".
  size_t count(const std::string &event) const {
    return static_cast<size_t>(std::count(rig.events.begin(), rig.events.end(), event));
  }

  // Declared before the rig, so it is constructed first and destroyed last and is in place for the
  // rig's whole lifetime.
  LogCapture log;
  DialogueRig rig;
};

// ---------------------------------------------------------------------------
// Dropped results

struct DroppedCase {
  const char *label;
  std::vector<Result> results;
  // Replaces the 6000 of applySettings for this case.
  uint32_t nbestConfidence;
  const char *logLine;
};

class DroppedResult : public DialogueTest, public ::testing::WithParamInterface<DroppedCase> {};

// A dropped result must leave the dialogue open for another try, so the case checks the absence of
// a close as well as the absence of a delivery. The log line tells a confidence rejection from an
// ambiguity.
TEST_P(DroppedResult, NeverReachesTheListener) {
  const DroppedCase &c = GetParam();
  openDialogue();
  rig.manager.nbestConfidence = c.nbestConfidence;
  rig.manager.processResult(c.results);

  EXPECT_TRUE(rig.listener.results.empty()) << c.label;
  EXPECT_EQ(count("bl:handleResult:lights"), 0u) << c.label;
  EXPECT_EQ(count("listening:false"), 0u) << c.label;
  // Exactly one line is expected: a second one would mean that the result was judged twice.
  EXPECT_TRUE(log.count(c.logLine) == 1) << c.label << ": " << c.logLine;
  EXPECT_EQ(rig.manager.state, DialogueOpened) << c.label;
}

// The first case is one below the limit of 1500. The second has a good semantic confidence, but
// its n-best value of 3999 is one below 4000. The third shows that the threshold comes before the
// built-in intents: at 1000 the help request is not obeyed. The last has two good results that
// differ in intent at the same 5000.
INSTANTIATE_TEST_SUITE_P(
    Cases, DroppedResult,
    ::testing::Values(
        DroppedCase{"semantic confidence below sem3Probability", {result("lights", 1499)}, 6000, "Low confidence!"},
        DroppedCase{"n-best confidence below the minimum", {result("lights", 5000)}, 3999, "Low confidence!"},
        DroppedCase{"help below sem3Probability is no help", {result("helpintent", 1000)}, 6000, "Low confidence!"},
        DroppedCase{"two intents of equal confidence",
                    {result("lights", 5000), result("heating", 5000)},
                    6000,
                    "Ambiguity over multiple intents. Result dismissed."}),
    LabelName());

// With maxNoMatch at 2, the first two rejections each play the prompt and keep the input open. The
// third plays nothing and closes instead, so the prompt count stays at 2.
TEST_F(DialogueTest, LowConfidencePlaysNoMatchUntilTheLimitCloses) {
  openDialogue();
  Result weak = result("lights", 1000);
  rig.manager.processResult({weak});
  rig.manager.processResult({weak});
  EXPECT_EQ(count("prompt:I did not understand"), 2u);
  EXPECT_EQ(count("listening:false"), 0u);
  rig.manager.processResult({weak});  // third no-match: the limits are reached
  EXPECT_EQ(count("prompt:I did not understand"), 2u);
  EXPECT_EQ(count("listening:false"), 1u);
  // A completed close puts the counter back to 1, the value a new manager starts with.
  EXPECT_EQ(rig.manager.retrialCount, 1u);
  EXPECT_TRUE(rig.listener.results.empty());
}

TEST_F(DialogueTest, AmbiguityWithoutDisambiguationPromptTimesOutAtTheNextPoll) {
  openDialogue();
  rig.manager.processResult({result("lights", 5000), result("heating", 5000)});
  // The timer is armed but already due: with no prompt to wait for, advance(0) fires the time-out
  // although the clock has not moved.
  EXPECT_TRUE(rig.timer.isArmed());
  rig.advance(0);
  // The time-out of an opened dialogue closes the input and forces a result.
  EXPECT_EQ(rig.events, (Events{"listening:false", "asr:forceResult", "asr:resetGate"}));
  // The state stays here until the result forced from the recognizer comes back.
  EXPECT_EQ(rig.manager.state, PostprocessingAfterTimeout);
}

// Ambiguity needs different intents; equal confidence alone is not enough. The two entries lead to
// one delivery, not two.
TEST_F(DialogueTest, EqualConfidenceWithTheSameIntentIsNoAmbiguity) {
  openDialogue();
  rig.manager.processResult({result("lights", 5000), result("lights", 5000)});
  EXPECT_EQ(rig.listener.results.size(), 1u);
}

class DisambiguationTest : public DialogueTest {
 protected:
  // The non-empty prompt is the sole difference from the base fixture. It turns the immediate
  // time-out of the ambiguous case into a question with an answer window.
  DisambiguationTest() : DialogueTest(ACTIVATION_WUW, "Did you mean lights or heating?") {}
};

TEST_F(DisambiguationTest, PlaysTheDisambiguationPromptAndWaits) {
  openDialogue();
  rig.manager.processResult({result("lights", 5000), result("heating", 5000)});
  EXPECT_EQ(rig.events, (Events{"prompt:Did you mean lights or heating?"}));
  EXPECT_TRUE(log.contains(LOG_INF, "Disambiguation..."));
  EXPECT_TRUE(rig.advance(7));
  EXPECT_EQ(rig.events.size(), 1u);  // 7 of 8 seconds: still waiting
}

// ---------------------------------------------------------------------------
// Built-in intents

struct BuiltInCase {
  const char *intent;
  Events expected;
  // True when the intent ends the question: the timer is then disarmed and the requested slot
  // forgotten. Otherwise both must survive, so that the user can still answer.
  bool closes;
};

class BuiltInIntent : public DialogueTest, public ::testing::WithParamInterface<BuiltInCase> {};

// The question has to be pending before the built-in intent arrives, because help and repeat
// depend on it and cancel and correction have to clear it.
TEST_P(BuiltInIntent, IsHandledByTheDialogue) {
  const BuiltInCase &c = GetParam();
  openDialogue();
  // First ask for the room, so that there is a question to repeat and a
  // slot help prompt in force.
  rig.manager.processResult({result("heating")});
  ASSERT_EQ(rig.manager.state, WaitingAnswer);
  rig.events.clear();

  rig.manager.processResult({result(c.intent)});
  EXPECT_EQ(rig.events, c.expected) << c.intent;
  EXPECT_TRUE(rig.listener.results.empty()) << c.intent;
  EXPECT_EQ(rig.manager.state, WaitingAnswer) << c.intent;  // no built-in intent changes the state
  if (c.closes) {
    EXPECT_FALSE(rig.timer.isArmed()) << c.intent;
    // A question left behind here could claim a slot of a later result as its answer.
    EXPECT_EQ(rig.manager.requestedSlot.type, "") << c.intent;
  } else {
    EXPECT_TRUE(rig.timer.isArmed()) << c.intent;
    // Help and repeat keep the question, so an answer after them still completes the intent.
    EXPECT_EQ(rig.manager.requestedSlot.type, "ROOM") << c.intent;
  }
}

// Help picks the prompt of the requested slot, "Say kitchen or hall", although the heating intent
// and the application have help prompts too. Repeat plays the elicitation again. Cancel and
// correction differ in the call to the business logic and then close alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltInIntent,
    ::testing::Values(BuiltInCase{"helpintent", {"bl:onHelp", "prompt:Say kitchen or hall"}, false},
                      BuiltInCase{"repeatintent", {"bl:onRepeat", "prompt:Which room?"}, false},
                      BuiltInCase{"cancelintent", {"bl:onCancel", "listening:false", "asr:resetGate"}, true},
                      BuiltInCase{"correctionintent", {"bl:onCorrection", "listening:false", "asr:resetGate"}, true}),
    [](const ::testing::TestParamInfo<BuiltInCase> &info) { return std::string(info.param.intent); });

// With no slot being asked for, help falls back to the application's prompt.
TEST_F(DialogueTest, HelpWithoutAQuestionPlaysTheGlobalHelp) {
  openDialogue();
  rig.manager.processResult({result("helpintent")});
  EXPECT_EQ(rig.events, (Events{"bl:onHelp", "prompt:Say a command"}));
}

// ---------------------------------------------------------------------------
// Elicitation of a missing required slot

TEST_F(DialogueTest, MissingRequiredSlotIsAskedForAndTheAnswerCompletesIt) {
  openDialogue();
  // LEVEL is already known, but its confirmation is not played yet: the walk halts at ROOM before
  // reaching it.
  rig.manager.processResult({result("heating", 5000, {slot("LEVEL", "three")})});
  // The room comes first in the intent, so the question stops the walk.
  EXPECT_EQ(rig.events, (Events{"prompt:Which room?"}));
  EXPECT_EQ(rig.manager.state, WaitingAnswer);
  EXPECT_EQ(rig.manager.requestedSlot.name, "ROOM");
  EXPECT_TRUE(rig.listener.results.empty());
  rig.events.clear();

  // The answer carries only the room; it takes the pending intent.
  testing::FakeClock::seconds() += 3;
  // Three seconds lie inside the window of 8, so the question is still valid. The confidence of
  // 2000 passes the limit of 1500 but is below 4000.
  rig.manager.processResult({result("", 2000, {slot("ROOM", "kitchen")})});
  EXPECT_TRUE(log.contains(LOG_DBG, "Requested slot found"));
  ASSERT_EQ(rig.listener.results.size(), 1u);
  const Result &complete = rig.listener.results[0];
  EXPECT_EQ(complete.intent, "heating");
  // Raised from the answer's 2000 to minSemanticResultConfidence; the 5000 of the first utterance
  // is not carried over.
  EXPECT_EQ(complete.confidence, 4000u);
  ASSERT_EQ(complete.slots.size(), 2u);
  // The slots follow the order of the intent's declaration, not of speaking: LEVEL was said first
  // and still comes second.
  EXPECT_EQ(complete.slots[0].name, "ROOM");
  EXPECT_EQ(complete.slots[0].values, (std::vector<std::string>{"kitchen"}));
  EXPECT_EQ(complete.slots[1].name, "LEVEL");
  // The order is part of the contract: slot confirmation, intent confirmation, business logic,
  // listener, and the close last. ROOM has no confirmation prompt and leaves no event. The
  // recorded prompt text still holds its placeholder.
  EXPECT_EQ(rig.events, (Events{"slotprompt:LEVEL:Level _LEVEL_", "resultprompt:Heating set",
                                "bl:handleResult:heating", "result:heating", "listening:false", "asr:resetGate"}));
  EXPECT_EQ(rig.manager.state, DialogIdle);
}

// The answer takes the asked slot's display name; it completes the question
// whether or not that name equals the slot's type.
class AnswerToQuestion : public DialogueTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(AnswerToQuestion, CompletesTheIntentWhateverTheDisplayName) {
  // The name is changed in the loaded description before the question is asked, because the
  // manager then takes its own copy of the slot.
  rig.manager.description.intents[0].slots[0]->name = GetParam();
  openDialogue();
  rig.manager.processResult({result("heating")});
  ASSERT_EQ(rig.manager.state, WaitingAnswer);
  rig.events.clear();

  // Recognition reports the slot under its type, ROOM. If the answer were matched by display name,
  // "Room" would not be found and the question would be asked again, which the next check rules
  // out.
  rig.manager.processResult({result("", 2000, {slot("ROOM", "kitchen")})});
  EXPECT_EQ(count("prompt:Which room?"), 0u) << GetParam();
  ASSERT_EQ(rig.listener.results.size(), 1u) << GetParam();
  const Result &complete = rig.listener.results[0];
  EXPECT_EQ(complete.intent, "heating");
  ASSERT_EQ(complete.slots.size(), 1u);
  EXPECT_EQ(complete.slots[0].name, GetParam());
  // The tag stays the one recognition delivered; the description's "room_tag" does not replace it.
  EXPECT_EQ(complete.slots[0].tag, "ROOM");
  EXPECT_EQ(complete.slots[0].values, (std::vector<std::string>{"kitchen"}));
  EXPECT_EQ(rig.manager.state, DialogIdle);
}

INSTANTIATE_TEST_SUITE_P(Names, AnswerToQuestion, ::testing::Values("ROOM", "Room"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           // Converted to std::string because comparing two const char pointers
                           // would compare addresses, not text.
                           return std::string(info.param) == "ROOM" ? "SameAsType" : "DiffersFromType";
                         });

TEST_F(DialogueTest, UnansweredQuestionTimesOutAndClosesTheDialogue) {
  openDialogue();
  rig.manager.processResult({result("heating")});
  ASSERT_EQ(rig.manager.state, WaitingAnswer);
  rig.events.clear();

  EXPECT_TRUE(rig.advance(7));
  EXPECT_TRUE(rig.events.empty());
  EXPECT_TRUE(rig.advance(1));  // 8 seconds: the answer window is over
  // Unlike the time-out of a freshly opened dialogue, this one forces no result from the
  // recognizer: the events hold no "asr:forceResult".
  EXPECT_EQ(rig.events, (Events{"listening:false", "asr:resetGate"}));
  EXPECT_TRUE(log.contains(LOG_DBG, "State Waiting Answer"));
  EXPECT_TRUE(rig.listener.results.empty());
}

TEST_F(DialogueTest, AnswerAfterTheWindowIsNoAnswer) {
  openDialogue();
  rig.manager.processResult({result("heating")});
  // Moves the clock without polling the timer, so the question is still pending when the answer
  // arrives. processResult itself has to notice its age, and at exactly 8 seconds the window is
  // already over.
  testing::FakeClock::seconds() += 8;
  rig.manager.processResult({result("", 5000, {slot("ROOM", "kitchen")})});
  EXPECT_TRUE(log.contains(LOG_DBG, "Forget the question"));
  // The answer is now a result without intent: complete for the dialogue,
  // but the business logic does not pass a result without intent on.
  EXPECT_EQ(count("bl:handleResult:"), 1u);
  EXPECT_TRUE(rig.listener.results.empty());
  EXPECT_EQ(rig.manager.state, DialogIdle);
}

TEST_F(DialogueTest, UntaggedAnswerToAnUntaggedQuestionIsNotTakenForIt) {
  // A question whose slot has no tag must not take any untagged slot.
  openDialogue();
  rig.manager.processResult({result("heating")});
  rig.manager.requestedSlot.tag = "";
  ResultSlot other = slot("COLOUR", "red");
  rig.manager.processResult({result("", 5000, {other})});
  EXPECT_FALSE(log.contains(LOG_DBG, "Requested slot found"));
}

TEST_F(DialogueTest, UnplayablePromptIsLoggedAndTheDialogueGoesOn) {
  DialogDescription &d = rig.manager.description;
  // The text stays as it was; the changed id alone makes playing fail.
  d.intents[0].slots[0]->elicitationPrompt.id = "unplayable";
  openDialogue();
  rig.manager.processResult({result("heating")});
  EXPECT_TRUE(log.contains(LOG_ERR, "Prompt could not be played: Dialog manager is not configured to use TTS"));
  // A prompt that fails does not undo the question: the manager waits for the answer and runs the
  // window just as if it had been heard.
  EXPECT_EQ(rig.manager.state, WaitingAnswer);
  EXPECT_TRUE(rig.timer.isArmed());
  EXPECT_FALSE(rig.manager.exitRequested);
}

// ---------------------------------------------------------------------------
// Complete results

TEST_F(DialogueTest, CompleteResultReachesTheBusinessLogicAndTheListenerOnce) {
  openDialogue();
  // The lights intent declares no slots, so each of these needs inIntent to be kept. Domain, Topic
  // and id carry the flag too and still do not reach the listener; room is the one that remains.
  Result lights = result("lights", 5000, {slot("Domain", "home"), slot("Topic", "t"), slot("id", "1")});
  for (ResultSlot &s : lights.slots) s.inIntent = true;
  lights.slots.push_back(slot("room", "hall"));
  lights.slots.back().inIntent = true;
  rig.manager.processResult({lights});

  EXPECT_EQ(count("bl:handleResult:lights"), 1u);
  ASSERT_EQ(rig.listener.results.size(), 1u);
  ASSERT_EQ(rig.listener.results[0].slots.size(), 1u);
  EXPECT_EQ(rig.listener.results[0].slots[0].name, "room");
  EXPECT_EQ(rig.manager.state, DialogIdle);
  EXPECT_EQ(count("listening:false"), 1u);
}

// The same room slot without the inIntent flag: the result is still delivered, but empty.
TEST_F(DialogueTest, SlotsOutsideTheIntentAreDropped) {
  openDialogue();
  rig.manager.processResult({result("lights", 5000, {slot("room", "hall")})});
  ASSERT_EQ(rig.listener.results.size(), 1u);
  EXPECT_TRUE(rig.listener.results[0].slots.empty());
}

// Results that end the dialogue step without a question.
struct PathCase {
  const char *label;
  // Runs after the dialogue is open and before the result is processed, so it can change the
  // limits and settings that the step reads.
  std::function<void(DialogueManager &)> setup;
  Result result;
  Events events;
  std::vector<std::string> delivered;  // slot names of the one result handed over
  // Kept apart from the slot names because an empty list is ambiguous: a result may be handed over
  // without slots or not at all.
  bool handedOver;
  DialogueState state;
};

class ResultPath : public DialogueTest, public ::testing::WithParamInterface<PathCase> {};

// The comparison of the whole event list also proves that no prompt was played where the case
// lists none.
TEST_P(ResultPath, EndsAsTheDialogueStepSays) {
  const PathCase &c = GetParam();
  openDialogue();
  c.setup(rig.manager);
  rig.manager.processResult({c.result});
  EXPECT_EQ(rig.events, c.events) << c.label;
  // Fatal on a mismatch, because the lines below read the first result.
  ASSERT_EQ(rig.listener.results.size(), c.handedOver ? 1u : 0u) << c.label;
  if (c.handedOver) {
    std::vector<std::string> names;
    for (const ResultSlot &s : rig.listener.results[0].slots) names.push_back(s.name);
    EXPECT_EQ(names, c.delivered) << c.label;
  }
  EXPECT_EQ(rig.manager.state, c.state) << c.label;
}

// Builds an utterance made of nothing but the ignored slot. The slot's tag carries the configured
// name, and the normalized text consists entirely of that slot's placeholder, with no other words
// around it.
Result ignoreUtterance() {
  Result r = result("lights", 5000, {slot("uhm", "uhm")});
  r.slots[0].tag = "SYSTEM_IGNORE";
  r.normalizedOrthography = "__SLOT_SYSTEM_IGNORE__";
  return r;
}

// With every limit at zero the missing room is not asked for; the dialogue closes without a
// prompt. An unknown intent is delivered like any other, with an empty "resultprompt:" as it has
// no confirmation text; presentSlotsForUnknownIntents decides whether song stays. An ignored
// utterance causes no event and leaves the dialogue open.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultPath,
    ::testing::Values(
        PathCase{"required slot with every limit zero closes at once",
                 [](DialogueManager &m) {
                   m.description.maxNoMatch = m.description.maxNoSpeech = m.description.maxRetrials = 0;
                 },
                 result("heating"),
                 {"listening:false", "asr:resetGate"},
                 {},
                 false,
                 DialogueOpened},
        PathCase{"unknown intent loses the slots outside the intent", [](DialogueManager &) {},
                 result("music", 5000, {slot("song", "blue")}),
                 {"resultprompt:", "bl:handleResult:music", "result:music", "listening:false", "asr:resetGate"},
                 {},
                 true,
                 DialogIdle},
        PathCase{"unknown intent keeps them when configured",
                 [](DialogueManager &m) { m.config.presentSlotsForUnknownIntents = true; },
                 result("music", 5000, {slot("song", "blue")}),
                 {"resultprompt:", "bl:handleResult:music", "result:music", "listening:false", "asr:resetGate"},
                 {"song"},
                 true,
                 DialogIdle},
        PathCase{"whole ignore utterance is discarded", [](DialogueManager &) {}, ignoreUtterance(), {}, {}, false,
                 DialogueOpened}),
    LabelName());

TEST_F(DialogueTest, RefusedSlotValuePlaysTheErrorPromptAndCloses) {
  struct Refusing : testing::TestNoxBl {
    using TestNoxBl::TestNoxBl;
    // Refuses every slot value. The rest of the behaviour, including the recorded events, is
    // inherited.
    bool processSlot(ResultSlot &, const dmSlot &) override { return false; }
  } refusing(false, &rig.listener, rig.events);
  // Both directions have to be set: the business logic needs its manager, and the manager must
  // call this object instead of the rig's.
  refusing.setDialogueManager(&rig.manager);
  rig.manager.blogic = &refusing;
  openDialogue();
  // The room is supplied, so no question intervenes and the refusal is the one reason for the
  // failure.
  rig.manager.processResult({result("heating", 5000, {slot("ROOM", "kitchen")})});
  EXPECT_EQ(rig.events, (Events{"prompt:Something went wrong", "listening:false", "asr:resetGate"}));
  EXPECT_TRUE(rig.listener.results.empty());
  EXPECT_EQ(rig.manager.state, DialogueOpened);
}

TEST_F(DialogueTest, EmptyListInIdleOnlyLogs) {
  // No dialogue has been opened, so the empty list does not count as silence from the user: no
  // prompt is played and no timer starts.
  rig.manager.processResult({});
  EXPECT_TRUE(log.contains(LOG_INF, "Invalid result"));
  EXPECT_TRUE(rig.events.empty());
  EXPECT_FALSE(rig.timer.isArmed());
}

TEST_F(DialogueTest, NoSpeechPlaysTheNoSpeechPrompt) {
  openDialogue();
  // In an open dialogue an empty list means that nothing was said, which plays the prompt and
  // keeps waiting.
  rig.manager.processResult({});
  EXPECT_EQ(rig.events, (Events{"prompt:I did not hear you"}));
  EXPECT_TRUE(rig.timer.isArmed());
}

TEST_F(DialogueTest, WithoutNoSpeechLimitRejectionsOnlyResumeTheTimer) {
  // With this limit at zero even the low-confidence result passes in silence, although maxNoMatch
  // is still 2.
  rig.manager.description.maxNoSpeech = 0;
  openDialogue();
  for (const std::vector<Result> &rejected : {std::vector<Result>{}, std::vector<Result>{result("lights", 10)}}) {
    rig.manager.processResult(rejected);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_TRUE(rig.timer.isArmed());  // resumed: the first time-out still counts
  }
  // 4 + 1 reaches the first window of 5 seconds. Had a rejection restarted the timer with the
  // window of 8, nothing would have happened yet.
  EXPECT_TRUE(rig.advance(4));
  EXPECT_TRUE(rig.advance(1));  // 5 seconds after the opening
  EXPECT_EQ(rig.events.front(), "listening:false");
}

// ---------------------------------------------------------------------------
// Opening and closing in each activation mode

struct ModeCase {
  int mode;
  const char *name;
  Events timeout;  // the time-out of an opened dialogue
  DialogueState afterTimeout;
  // Empty where the first time-out already ended the dialogue, so that nothing is left to close.
  Events forcedResultTimeout;  // the time-out after the forced (empty) result
};

// Takes the activation mode from the test parameter, which GoogleTest sets before it constructs
// the fixture. The setup otherwise matches that of DialogueTest with no disambiguation prompt.
class ActivationModes : public ::testing::TestWithParam<ModeCase> {
 protected:
  ActivationModes() : rig(GetParam().mode) {
    EXPECT_TRUE(rig.manager.loader.loadFromText(applicationDescription("")));
    rig.manager.applyLoadedDialog();
    applySettings(rig.manager);
  }
  LogCapture log;
  DialogueRig rig;
};

TEST_P(ActivationModes, WakeUpOpensAndTheTimeOutClosesOnce) {
  rig.manager.processEventIntent("listening");
  EXPECT_EQ(rig.events, (Events{"listening:true"}));
  EXPECT_TRUE(rig.manager.isInputOpen());
  rig.events.clear();

  EXPECT_TRUE(rig.advance(5));  // maxTimeUntilFirstSpeechResult
  EXPECT_EQ(rig.events, GetParam().timeout);
  EXPECT_EQ(rig.manager.state, GetParam().afterTimeout);
  rig.events.clear();

  // The forced result comes back as a time-out; the close that follows
  // sends no second listening event.
  rig.manager.restartTimer(0);
  rig.advance(0);
  EXPECT_EQ(rig.events, GetParam().forcedResultTimeout);
}

// Events are counted instead of compared as a list, because the recognizer calls around them
// differ between the modes.
TEST_P(ActivationModes, StartAndStopListeningSendOneEventEach) {
  EXPECT_TRUE(rig.manager.startListening());
  if (GetParam().mode != ACTIVATION_WUW) {
    // Gateless modes open when the recognition loop takes the open request.
    rig.manager.processEventIntent("listening");
  }
  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "listening:true"), 1);
  rig.events.clear();
  EXPECT_TRUE(rig.manager.stopListening());
  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "listening:false"), 1) << GetParam().name;
  EXPECT_FALSE(rig.manager.isInputOpen());
}

TEST_P(ActivationModes, EndOfDialogueClosesExceptAlwaysOpen) {
  rig.manager.processEventIntent("listening");
  rig.events.clear();
  rig.manager.processResult({result("lights")});
  // In this mode the end of a dialogue leaves the input open, ready for the next utterance.
  bool opm = GetParam().mode == ACTIVATION_OPM;
  EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), "listening:false"), opm ? 0 : 1);
  EXPECT_EQ(rig.manager.isInputOpen(), opm);
  // Power saving forces the close event in every mode.
  rig.manager.setInputOpen(true);
  rig.events.clear();
  // The input was marked open again because the other modes had already shut it, and closing a
  // shut input sends no listening event. The argument true overrides the exception for the
  // always-open mode.
  EXPECT_TRUE(rig.manager.closeDialogue(true));
  EXPECT_EQ(rig.events.front(), "listening:false");
}

// Wake-up and push-to-talk cases force a result and wait for it. The always-open mode skips the
// forced result but still passes through the same waiting state. Push-while-talking closes the
// recognizer and is idle at once, hence its empty last list.
INSTANTIATE_TEST_SUITE_P(
    Modes, ActivationModes,
    ::testing::Values(ModeCase{ACTIVATION_WUW, "wuw", {"listening:false", "asr:forceResult", "asr:resetGate"},
                               PostprocessingAfterTimeout, {"asr:resetGate"}},
                      ModeCase{ACTIVATION_PTT, "ptt", {"listening:false", "asr:forceResult", "asr:resetGate"},
                               PostprocessingAfterTimeout, {"asr:resetGate"}},
                      // The push-while-talking close ends the dialogue at once.
                      ModeCase{ACTIVATION_PWT, "pwt", {"listening:false", "asr:close", "asr:resetGate"}, DialogIdle, {}},
                      ModeCase{ACTIVATION_OPM, "opm", {"listening:false", "asr:resetGate"},
                               PostprocessingAfterTimeout, {"asr:resetGate"}}),
    [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });

TEST(DialogueManagerOpening, EarconsFollowListeningAndFailureStillOpens) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW, true);
  applySettings(rig.manager);
  // The failure is reported at three levels, the audio file, the input handler and the intent
  // handler, yet the dialogue is open afterwards.
  rig.nlg.failEarcons = true;
  rig.manager.processEventIntent("listening");
  EXPECT_EQ(rig.events, (Events{"listening:true"}));
  EXPECT_EQ(rig.manager.state, DialogueOpened);
  EXPECT_TRUE(log.contains(LOG_ERR, "Could not open audio file: earcon"));
  EXPECT_TRUE(log.contains(LOG_ERR, "Error opening dialog input event handler"));
  EXPECT_TRUE(log.contains(LOG_ERR, "Error opening dialog intent handler"));
}

TEST(DialogueManagerClosing, FailedGateResetStopsTheClose) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW);
  rig.manager.processEventIntent("listening");
  // Any value other than 1 would do: a completed close resets the counter to 1, so an unchanged 3
  // proves that the close stopped before that step.
  rig.manager.retrialCount = 3;
  rig.asr.resetGateResult = false;
  EXPECT_FALSE(rig.manager.closeDialogue(false));
  EXPECT_TRUE(log.contains(LOG_ERR, "Error resetting ASR"));
  EXPECT_EQ(rig.manager.retrialCount, 3u);
}

TEST(DialogueManagerClosing, FailedInputCloseStopsTheClose) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW, true);
  rig.manager.processEventIntent("listening");
  rig.manager.retrialCount = 3;
  // Set after the opening, so that the failure strikes the closing tone alone.
  rig.nlg.failEarcons = true;
  rig.events.clear();
  EXPECT_FALSE(rig.manager.closeDialogue(false));
  EXPECT_TRUE(log.contains(LOG_ERR, "Error closing dialog input event handler"));
  EXPECT_EQ(rig.events, (Events{"listening:false"}));  // no gate reset
  EXPECT_EQ(rig.manager.retrialCount, 3u);
}

struct WindowCase {
  const char *label;
  uint32_t contextInterval;
  // Signed, so that a case can turn the clock back.
  long clockStep;
  bool current;
};

class ContextWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ContextWindow, DecidesWhetherTheContextIsKept) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW);
  rig.manager.contextInterval = GetParam().contextInterval;
  rig.manager.contextResult.intent = "heating";
  testing::FakeClock::seconds() += GetParam().clockStep;
  // The check also has a side effect: a context that is too old is cleared, not just reported.
  EXPECT_EQ(rig.manager.checkContext(), GetParam().current) << GetParam().label;
  EXPECT_EQ(rig.manager.contextResult.intent, GetParam().current ? "heating" : "") << GetParam().label;
}

// The context lives while its age is below the interval: 59 of 60 keeps it, 60 drops it, and an
// interval of 0 drops it even with no time passed. A clock that went back by 5 seconds also drops
// it, since no age can be told.
INSTANTIATE_TEST_SUITE_P(Cases, ContextWindow,
                         ::testing::Values(WindowCase{"within", 60, 59, true}, WindowCase{"at the limit", 60, 60, false},
                                           WindowCase{"interval zero", 0, 0, false},
                                           WindowCase{"clock set back", 60, -5, false}),
                         LabelName());

TEST(DialogueManagerDefaults, WithoutAnAnswerWindowTheQuestionClosesAtTheNextPoll) {
  LogCapture log;
  DialogueRig rig(ACTIVATION_WUW);
  ASSERT_TRUE(rig.manager.loader.loadFromText(applicationDescription("")));
  rig.manager.applyLoadedDialog();
  applySettings(rig.manager);
  // Overrides the 8 seconds of applySettings. The question is still asked and the state still
  // changes, but the window is over at once, so a poll without any clock movement closes the
  // dialogue.
  rig.manager.maxInactivityAfterSpeechEvent = 0;
  rig.manager.processEventIntent("listening");
  rig.manager.processResult({result("heating")});
  ASSERT_EQ(rig.manager.state, WaitingAnswer);
  rig.events.clear();
  rig.advance(0);
  EXPECT_EQ(rig.events, (Events{"listening:false", "asr:resetGate"}));
}

TEST(DialogueManagerLoad, LoadDialogKeepsTheOldDescriptionOnFailure) {
  LogCapture log;
  DialogueManager manager;
  // The manager stands alone here, without a rig. A failed load is reported by the return value
  // and must not ask the program to exit or disturb the initial state.
  EXPECT_FALSE(manager.loadDialog("/nonexistent/main.dat"));
  EXPECT_EQ(manager.description.name, "");
  EXPECT_FALSE(manager.exitRequested);
  EXPECT_EQ(manager.state, DialogIdle);
  EXPECT_EQ(manager.retrialCount, 1u);
}

}  // namespace
}  // namespace dm
}  // namespace tev
