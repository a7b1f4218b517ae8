// The pass components of the to-do builds against voxdialog's: the prompt
// output keeps no record of a played result prompt (so the next close of
// the input has its stop earcon), the program carries no text-to-speech,
// and the recogniser owns the input FIFO.
#include "apps/taskdialog/task_pass_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/blogic.h"
#include "core/cfg.h"
#include "core/config_files.h"
#include "core/tts.h"
#include "core/nlg.h"
#include "core/player.h"
#include "core/test_support.h"
#include "dialogue/dialog_loader.h"
#include "recognition/asr_ds.h"

namespace tev {
namespace dm {
namespace {

using testing_support::TempDir;

// Makes no sound and only counts the files it is handed, whether through play() or enqueue();
// stop() leaves the count alone.
class CountingPlayer : public Player {
 public:
  void play(const std::vector<std::string> &paths) override { played += paths.size(); }
  void enqueue(const std::string &) override { ++played; }
  void stop() override {}
  size_t played = 0;
};

// Six bytes with the closing zero. They serve as four of the images, while the fifth has a valid
// pointer but size 0. The objects are at namespace scope because the builder keeps a reference to
// its models.
const unsigned char kImage[] = "image";
const LinkedModels kModels{{kImage, sizeof kImage}, {kImage, sizeof kImage},
                           {kImage, sizeof kImage}, {kImage, sizeof kImage},
                           {kImage, 0},             "enu:00"};

TEST(TaskPassBuilderTest, ResultPromptLeavesNoRecordInTheBusinessLogic) {
  TempDir dir;
  ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/audio/user'").c_str()), 0);
  // The file carries the prompt's id as its name and lies in the user audio folder set below.
  dir.write("audio/user/done.wav", "RIFF");
  AppConfig config;
  config.audioFolder = dir.path() + "/audio";
  config.userAudioFolder = dir.path() + "/audio/user";
  config.statusPromptsFolder = dir.path() + "/status";
  PromptDescription prompt;
  prompt.id = "done";
  prompt.text = "Added to your list.";

  TaskPassBuilder task(kModels);
  VoxPassBuilder vox;
  struct Case {
    const char *name;
    // A reference, since copying a TaskPassBuilder into a VoxPassBuilder would slice off what
    // makes it different.
    VoxPassBuilder &builder;
    bool recorded;
  } cases[] = {{"to-do", task, false}, {"voxdialog", vox, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Player, business logic and prompt output are new for each builder. They are destroyed in
    // reverse order, so the player outlives the Nlg that was given its address.
    CountingPlayer player;
    std::unique_ptr<BLogic> blogic = c.builder.makeBLogic(true);
    std::unique_ptr<Nlg> nlg = c.builder.makeNlg(nullptr, &player, true, "English_USA", config);
    nlg->playResultPrompt(prompt, Result());
    // One played file is expected from both builders; this shows that a missing record does not
    // come from a prompt that was never played.
    EXPECT_EQ(player.played, 1u);
    EXPECT_EQ(blogic->promptPlayed, c.recorded);
  }
}

TEST(TaskPassBuilderTest, ProgramCarriesNoTextToSpeech) {
  TaskPassBuilder task(kModels);
  EXPECT_FALSE(task.carriesTts());
  AppConfig config;
  TtsConfig tts;
  // Null is the expected answer of a builder without speech output, even with both configurations
  // supplied.
  EXPECT_EQ(task.makeTts(config, tts, nullptr), nullptr);
}

TEST(TaskPassBuilderTest, RecogniserOwnsTheInputThatTheAudioWritesInto) {
  TaskPassBuilder task(kModels);
  EXPECT_TRUE(task.recogniserOwnsInputFifo());
  AppConfig config;
  config.frameSamplesPerChannel = 256;
  // 200 frames of 256 samples make 51200, the storage size expected of the FIFO below.
  config.audioBufferSize = 200 * config.frameSamplesPerChannel;
  std::unique_ptr<Asr> asr = task.makeRecogniserWithInput(config, false, nullptr);
  VoconAsr *vocon = dynamic_cast<VoconAsr *>(asr.get());
  // An ASSERT, because the lines after it dereference the pointer.
  ASSERT_NE(vocon, nullptr);
  // Comparing addresses shows that the recogniser points at the caller's models and holds no copy,
  // hence the rule that the models must live longer.
  EXPECT_EQ(vocon->linkedModels, &kModels);
  EXPECT_EQ(vocon->inputFifo.storage.size(), config.audioBufferSize);
  std::unique_ptr<PassResource> view = task.inputFifoOf(*asr);
  // Also a comparison of addresses: a second FIFO of the same size would fail, and audio written
  // into it would never reach the recogniser.
  EXPECT_EQ(&DialoguePassBuilder::fifoOf(*view), &vocon->inputFifo);
}

}  // namespace
}  // namespace dm
}  // namespace tev
