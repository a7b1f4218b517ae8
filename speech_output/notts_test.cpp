// The speech output built without text-to-speech: no engine is linked, say
// is refused and a configuration that asks for text-to-speech fails the pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/cfg.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/pass_fakes.h"
#include "core/test_support.h"
#include "dialogue/dm_slot.h"
#include "speech_output/buffered_player.h"
#include "speech_output/nlg_ds.h"
#include "speech_output/tts_factory.h"

namespace tev {
namespace dm {
namespace {

using testing_support::LogCapture;
using testing_support::TempDir;
using testing_support::thrownText;

// The symbols of this very program whose names contain `part`.
std::string symbolsContaining(const std::string &part) {
  // nm -C prints the demangled names, and /proc/<pid>/exe is the running program. The pid is taken
  // here, because the shell that popen starts has its own. `part` sits between single quotes and
  // is read by grep as a pattern.
  const std::string cmd = "nm -C /proc/" + std::to_string(getpid()) + "/exe 2>&1 | grep '" +
                          part + "'";
  std::string out;
  if (std::FILE *pipe = popen(cmd.c_str(), "r")) {
    // A longer line arrives in several pieces, which appending joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

TEST(NoTtsBuildTest, NoEngineSymbolIsLinked) {
  EXPECT_FALSE(ttsBuiltIn());
  EXPECT_EQ(nullptr, createTts("/nowhere", "Tom", "premium-high", 256, nullptr));
  // The speech output is linked, and the check sees this program's symbols.
  BufferedPlayer player;
  // A null dialog system will do, because this prompt never gets as far as being spoken. The call
  // makes sure playPrompt is linked in.
  NlgAudio nlg(nullptr, &player, true, "English_USA", "/a", "/a/u", "/s");
  nlg.playPrompt(PromptDescription());
  // An empty answer could also mean that nm printed no symbols, so names that must be present are
  // looked up first. Without them the empty results below would prove nothing.
  ASSERT_NE("", symbolsContaining("tev::dm::NlgAudio::playPrompt"));
  ASSERT_NE("", symbolsContaining("tev::dm::ttsBuiltIn"));
  EXPECT_EQ("", symbolsContaining("ve_tts"));
  EXPECT_EQ("", symbolsContaining("ttsplat_"));
  EXPECT_EQ("", symbolsContaining("espeak"));
}

class NoTtsPassTest : public ::testing::Test {
 protected:
  // config.json is left out here because its switches differ from test to test; writeConfig adds
  // it.
  void SetUp() override {
    const std::string folder = dir.path() + "/resources";
    ASSERT_EQ(0, std::system(("mkdir -p '" + folder + "'").c_str()));
    dir.write("resources/metadata.json", "{\"version\": \"3.0.0\"}");
    dir.write("resources/config_tts.json",
              "{\"ve\": {\"voice\": \"Tom\", \"language\": \"\"}}");
  }
  // The folder is pasted into the JSON unescaped, so its path must not contain quotes or
  // backslashes. writeConfig(true, false) yields "useTts": true and "promptsInsteadOfErrors":
  // false.
  void writeConfig(bool useTts, bool promptsInsteadOfErrors) {
    dir.write("resources/config.json",
              std::string("{\"configuration\": {\"storageFolder\": \"") + dir.path() +
                  "/storage\", \"useTts\": " + (useTts ? "true" : "false") +
                  ", \"promptsInsteadOfErrors\": " + (promptsInsteadOfErrors ? "true" : "false") +
                  "}}");
  }
  TempDir dir;
  LogCapture log;
};

TEST_F(NoTtsPassTest, SayIsRefusedWhenTtsIsOffAndNoPromptReplacesIt) {
  writeConfig(false, false);
  DialogSystem system;
  EXPECT_EQ("Dialog manager is not configured to use TTS",
            thrownText<TtsNotConfiguredRejection>([&] { system.say("Hello"); }));
  EXPECT_TRUE(log.contains("Dialog manager is not configured to use TTS"));
}

TEST_F(NoTtsPassTest, AConfigurationWithTtsFailsThePass) {
  writeConfig(true, false);
  AppConfig config(dir.path() + "/resources");
  UserConfig user;
  // A program without an engine: its builder makes no text-to-speech.
  testing_support::JournalBuilder builder;
  builder.answers.buildTts = false;
  DialogSystem system;
  // The system keeps using the builder during runOnce. The builder is declared earlier and so is
  // destroyed later.
  system.setPassBuilder(&builder);
  // The failure comes back as false, not as an exception; the log then has to name both the cause
  // and the closing.
  EXPECT_FALSE(system.runOnce(config, user, nullptr));
  EXPECT_TRUE(log.contains("Dialog manager built without a TTS engine, but configured to use one"));
  EXPECT_TRUE(log.contains("Critical Error. Closing the Dialog Manager."));
}

}  // namespace
}  // namespace dm
}  // namespace tev
