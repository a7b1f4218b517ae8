// The recogniser files of the sample speech applications ("config/asr.dat",
// the acoustic model descriptor and the contexts under "ctx/"), loaded the way
// the dialog manager loads them, through the recogniser helper over the
// recogniser engine, and fed with speech synthesised at test time.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cfg.h"
#include "core/string_utils.h"
#include "recognition/vch/vch.h"
#include "tests/e2e/speech.h"

namespace tev {
namespace dm {
namespace {

const int32_t kHostContext = 2;

using vox::e2e::speech;
using vox::e2e::wakeUpAndSay;

// What one semantic alternative says: its topic and the strings and values
// of its fields.
struct Meaning {
  std::string topic;
  std::map<std::string, std::string> strings;  // field -> words, joined by ", "
  std::map<std::string, std::vector<int64_t>> ids;
};

struct Heard {
  int wakeUps = 0;
  std::vector<std::string> nbest;   // N-best JSON texts
  std::vector<Meaning> meanings;    // first alternative of each semantic result
};

Heard *g_heard = nullptr;

Meaning readMeaning(LH_OBJ result) {
  Meaning meaning;
  if (lh_SemanticResultNodeUnfoldAll(result, 5, 0, nullptr) != LH_OK) return meaning;
  const LH_CHAR **names = nullptr;
  size_t nameCount = 0;
  if (lh_SemanticResultFetchFieldNames(result, &names, &nameCount) != LH_OK) return meaning;
  LH_OBJ iterator = lh_GetNullObj();
  LH_BOOL more = LH_FALSE;
  if (lh_SemanticResultCreateIterator(result, &iterator) == LH_OK &&
      lh_SemanticResultIteratorHasNext(iterator, &more) == LH_OK && more) {
    LH_OBJ node = lh_GetNullObj();
    if (lh_SemanticResultIteratorCreateNext(iterator, &node) == LH_OK) {
      for (size_t k = 0; k < nameCount; ++k) {
        const LH_CHAR **strings = nullptr;
        size_t count = 0;
        if (lh_SemanticResultNodeBorrowStrings(node, names[k], &strings, &count) == LH_OK) {
          std::string joined;
          for (size_t j = 0; j < count; ++j) joined += (j ? ", " : "") + std::string(strings[j]);
          if (std::string(names[k]) == "Topic") meaning.topic = joined;
          else meaning.strings[names[k]] = joined;
        }
        const LH_S32 *low = nullptr, *high = nullptr;
        if (lh_SemanticResultNodeFetchIntegerField(node, names[k], &low, &high, &count) == LH_OK) {
          for (size_t j = 0; j < count; ++j) {
            if (low[j] != -1) {
              meaning.ids[names[k]].push_back(static_cast<int64_t>(
                  (static_cast<uint64_t>(static_cast<uint32_t>(high[j])) << 32) | static_cast<uint32_t>(low[j])));
            }
          }
          lh_SemanticResultNodeReturnIntegerField(node, low, high);
        }
      }
      lh_ObjClose(&node);
    }
  }
  lh_ObjClose(&iterator);
  lh_SemanticResultReturnFieldNames(result, names);
  return meaning;
}

bool onEvent(const vch_Event *event) {
  if (g_heard == nullptr) return true;
  if (event->flags & LH_AUDIOCHAIN_EVENT_GATEREC_RESULT) ++g_heard->wakeUps;
  if ((event->flags & LH_AUDIOCHAIN_EVENT_RESULT) && event->resultText != nullptr) {
    g_heard->nbest.push_back(event->resultText);
  }
  if (event->flags & LH_AUDIOCHAIN_EVENT_SEM3RESULT) g_heard->meanings.push_back(readMeaning(event->result));
  return true;
}

// One recogniser helper instance built from a speech application's
// recogniser configuration, with "PATH" standing for its folder.
class Recogniser {
 public:
  explicit Recogniser(const std::string &resources) : config_(resources) {
    std::string text = readConfigurationFile(config_.asrConfigFile);
    text = regexReplace(text, "PATH", config_.speechApplicationFolder);
    vch_Config *parsed = vch_ParseConfiguration(text.c_str());
    if (parsed == nullptr) return;
    parsed->eventCallback = onEvent;
    status_ = vch_Create(parsed, &instance_);
    vch_ConfigFree(parsed);
  }
  ~Recogniser() {
    if (instance_ != nullptr) vch_Close(&instance_);
    g_heard = nullptr;
  }

  bool created() const { return instance_ != nullptr; }
  vch_Status status() const { return status_; }
  vch_Handle *instance() { return instance_; }

  std::set<std::string> hostSlots() {
    const char **names = nullptr;
    uint32_t count = 0;
    std::set<std::string> slots;
    if (vch_HostContextFetchSlots(instance_, kHostContext, &names, &count) != vch_StatusOk()) return slots;
    for (uint32_t i = 0; i < count; ++i) slots.insert(names[i]);
    vch_HostContextReturnSlots(instance_, kHostContext, &names);
    return slots;
  }

  // Fills a host slot with words and ids, as the dynamic slots do.
  bool fillSlot(const std::string &slot, int32_t id, const std::vector<std::pair<std::string, uint64_t>> &words) {
    std::vector<vch_ListEntry> entries;
    for (const auto &word : words) entries.push_back({word.first.c_str(), word.second});
    const std::string pron = config_.speechApplicationFolder + "/ctx/clc.dat";
    vch_ListContextSource source{entries.data(), static_cast<uint32_t>(entries.size()), vch_eLoadFile,
                                 pron.c_str(), nullptr, 0};
    LH_OBJ context = lh_GetNullObj();
    return vch_CreateListContext(instance_, &source, &context) == vch_StatusOk() &&
           vch_AddContext(instance_, vch_eContextRec, id, context) == vch_StatusOk() &&
           vch_SetSlotContext(instance_, id, kHostContext, slot.c_str()) == vch_StatusOk();
  }

  // Arms the wake-up gate and feeds the speech in frames, as the recognition
  // loop does.
  Heard hear(const std::vector<int16_t> &samples) {
    Heard heard;
    g_heard = &heard;
    EXPECT_EQ(vch_GateRecArmAll(instance_), vch_StatusOk());
    uint64_t frame = 0;
    EXPECT_EQ(vch_GetFrameSize(instance_, &frame), vch_StatusOk());
    if (frame == 0) frame = 160;
    for (size_t at = 0; at < samples.size(); at += frame) {
      const uint32_t count = static_cast<uint32_t>(std::min<size_t>(frame, samples.size() - at));
      EXPECT_EQ(vch_SupplyData(instance_, samples.data() + at, count), vch_StatusOk());
    }
    g_heard = nullptr;
    return heard;
  }

 private:
  AppConfig config_;
  vch_Handle *instance_ = nullptr;
  vch_Status status_ = vch_StatusOk();
};

struct Command {
  std::string said;
  std::string topic;
  std::map<std::string, std::string> fields;
};

// The best hypothesis's confidence, which the dialog manager compares with
// "minSemanticResultConfidence".
unsigned bestConfidence(const std::string &nbest) {
  const auto at = nbest.find("\"_conf\":");
  return at == std::string::npos ? 0u : static_cast<unsigned>(std::stoul(nbest.substr(at + 8)));
}

void expectUnderstood(Recogniser &recogniser, const std::string &resources, const std::string &wakeUp,
                      const Command &command) {
  SCOPED_TRACE(command.said);
  const Heard heard = recogniser.hear(wakeUpAndSay(wakeUp, command.said));
  EXPECT_EQ(heard.wakeUps, 1);
  ASSERT_EQ(heard.meanings.size(), 1u) << (heard.nbest.empty() ? "nothing heard" : heard.nbest[0]);
  EXPECT_EQ(heard.meanings[0].topic, command.topic) << heard.nbest[0];
  EXPECT_GE(bestConfidence(heard.nbest[0]), AppConfig(resources).minSemanticResultConfidence) << heard.nbest[0];
  for (const auto &field : command.fields) {
    auto found = heard.meanings[0].strings.find(field.first);
    ASSERT_NE(found, heard.meanings[0].strings.end()) << field.first << " in " << heard.nbest[0];
    EXPECT_EQ(found->second, field.second) << field.first;
  }
}

// Each command to a recogniser of its own, as after a start of the dialog
// manager: what one utterance leaves behind (noise floor, gate timing) does
// not decide the next.
void expectEachUnderstood(const std::string &resources, const std::string &wakeUp,
                          const std::vector<Command> &commands) {
  for (const auto &command : commands) {
    Recogniser recogniser(resources);
    ASSERT_TRUE(recogniser.created()) << "status " << recogniser.status();
    expectUnderstood(recogniser, resources, wakeUp, command);
  }
}

class HomeRecogniser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(recogniser.created()) << "status " << recogniser.status(); }
  Recogniser recogniser{VOX_SAMPLE_RESOURCES};
};

TEST_F(HomeRecogniser, HostContextHasTheDynamicSlots) {
  EXPECT_EQ(recogniser.hostSlots(), (std::set<std::string>{"SLM#SYSTEM_IGNORE", "SLM#contact"}));
}

TEST(HomeRecognition, CommandsAfterTheWakeUpPhraseGiveTheirIntentsAndSlots) {
  expectEachUnderstood(VOX_SAMPLE_RESOURCES, "hello assistant",
                       {{"switch on the kitchen light", "switch_light", {{"room.ROOM", "kitchen"}, {"state.SWITCH", "on"}}},
                        {"switch on the light in the bedroom", "switch_light", {{"room.ROOM", "bedroom"}, {"state.SWITCH", "on"}}},
                        {"set a timer for twenty minutes", "set_timer", {{"duration.NUMBER", "twenty minutes"}}},
                        {"set a timer", "set_timer", {}},
                        {"what time is it", "ask_time", {}},
                        {"cancel", "cancelintent", {}},
                        {"help", "helpintent", {}},
                        {"repeat", "repeatintent", {}}});
}

TEST(HomeRecognition, AnswersToElicitationsAreUnderstoodAlone) {
  expectEachUnderstood(VOX_SAMPLE_RESOURCES, "hello assistant",
                       {{"twenty minutes", "set_timer", {{"duration.NUMBER", "twenty minutes"}}},
                        {"in the bedroom", "switch_light", {{"room.ROOM", "bedroom"}}},
                        {"on", "switch_light", {{"state.SWITCH", "on"}}}});
}

TEST_F(HomeRecogniser, NumbersCarryTheirValues) {
  Heard heard = recogniser.hear(wakeUpAndSay("hello assistant", "set a timer for twenty two minutes"));
  ASSERT_EQ(heard.meanings.size(), 1u);
  // The number tag, then the value of each word.
  EXPECT_EQ(heard.meanings[0].ids["duration.NUMBER"], (std::vector<int64_t>{0x4E00000000ll, 20, 2}));
}

TEST_F(HomeRecogniser, ContactsAreHeardOnceLoaded) {
  ASSERT_TRUE(recogniser.fillSlot("SLM#contact", 101, {{"anna", 7}, {"zoltan", 9}}));
  Heard heard = recogniser.hear(wakeUpAndSay("hello assistant", "call zoltan"));
  ASSERT_EQ(heard.meanings.size(), 1u);
  EXPECT_EQ(heard.meanings[0].topic, "call_contact");
  EXPECT_EQ(heard.meanings[0].strings["contact.PERSON"], "zoltan");
  EXPECT_EQ(heard.meanings[0].ids["contact.PERSON"], (std::vector<int64_t>{9}));
}

// A contact name the model's dictionary has, loaded as the dialog manager
// loads it (with the transcriptions of the pronunciation data), is heard
// over several voices, each by a recogniser of its own. With the first of
// its two dictionary pronunciations alone, "oliver" was heard right on two
// of these eight (as "anna", or as "on" of the light commands, on the
// others). On en-us-nyc "call oliver" is heard as "on", and on en-029 the
// wake-up phrase is not heard; neither changed.
TEST(DynamicContacts, DictionaryNamesAreHeardOverSeveralVoices) {
  for (const char *voice :
       {"en-us", "en-us+f3", "en-us+m3", "en-gb", "en-gb+m7", "en-gb-x-rp", "en-gb-x-gbclan", "en-gb-scotland"}) {
    Recogniser recogniser(VOX_SAMPLE_RESOURCES);
    ASSERT_TRUE(recogniser.created()) << "status " << recogniser.status();
    ASSERT_TRUE(recogniser.fillSlot("SLM#contact", 101, {{"anna", 7}, {"oliver", 8}, {"peter", 9}}));
    Heard heard = recogniser.hear(wakeUpAndSay("hello assistant", "call oliver", voice));
    const std::string best = heard.nbest.empty() ? "nothing heard" : heard.nbest[0];
    ASSERT_EQ(heard.meanings.size(), 1u) << voice << ": " << best;
    EXPECT_EQ(heard.meanings[0].topic, "call_contact") << voice << ": " << best;
    EXPECT_EQ(heard.meanings[0].ids["contact.PERSON"], (std::vector<int64_t>{8})) << voice << ": " << best;
  }
}

TEST_F(HomeRecogniser, FillerWordsFormTheIgnoreSlot) {
  ASSERT_TRUE(recogniser.fillSlot("SLM#SYSTEM_IGNORE", 102, {{"please", AppConfig::kIgnoreSlotId}}));
  expectUnderstood(recogniser, VOX_SAMPLE_RESOURCES, "hello assistant",
                   {"switch on the kitchen light please", "switch_light",
                    {{"room.ROOM", "kitchen"}, {"SYSTEM_IGNORE.SYSTEM_IGNORE", "please"}}});
}

// The wake-up phrase is heard, and only the command after it, wherever the
// 10 ms frames fall in the speech: the sound card's blocks do not start with
// the speaker's words.
TEST(HomeRecognition, WakeUpPhraseIsHeardAtAnyFramePhase) {
  const std::vector<int16_t> said = wakeUpAndSay("hello assistant", "what time is it");
  for (size_t offset = 0; offset < 1200; offset += 111) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    Recogniser recogniser(VOX_SAMPLE_RESOURCES);
    ASSERT_TRUE(recogniser.created());
    std::vector<int16_t> samples(offset, 0);
    samples.insert(samples.end(), said.begin(), said.end());
    const Heard heard = recogniser.hear(samples);
    EXPECT_EQ(heard.wakeUps, 1);
    ASSERT_EQ(heard.meanings.size(), 1u) << (heard.nbest.empty() ? "nothing heard" : heard.nbest[0]);
    EXPECT_EQ(heard.meanings[0].topic, "ask_time") << heard.nbest[0];
  }
}

TEST_F(HomeRecogniser, NothingIsHeardWithoutTheWakeUpPhrase) {
  const Heard heard = recogniser.hear(speech("switch on the kitchen light"));
  EXPECT_EQ(heard.wakeUps, 0);
  EXPECT_TRUE(heard.nbest.empty());
}

TEST(SecondRecognition, HearsItsOwnWakeUpPhraseAndCommand) {
  expectEachUnderstood(VOX_SECOND_APP, "hello coffee",
                       {{"make a large coffee", "make_coffee", {{"size.SIZE", "large"}}},
                        {"cancel", "cancelintent", {}}});
}

}  // namespace
}  // namespace dm
}  // namespace tev
