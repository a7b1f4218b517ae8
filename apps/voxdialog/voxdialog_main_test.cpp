// The program entry with recording stand-ins for the messaging side and
// the components of a pass.
#include "apps/voxdialog/voxdialog_main.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/cfg.h"
#include "core/dialog_system_async.h"
#include "core/dialog_system_listener.h"
#include "core/dialogsys.h"
#include "core/pass_fakes.h"
#include "core/test_support.h"

namespace tev {
namespace dm {
namespace {

using namespace testing_support;

// Asks the dialog system to exit as soon as it is ready, like a client
// that sends "exit".
class ExitOnReady : public DialogSystemListener {
 public:
  // Keeps references only, so the journal and the facade must outlive the listener.
  ExitOnReady(Journal &j, DialogSystemAsync &facade) : j(j), facade(facade) {}
  void onReady(const SystemStatus &) override {
    j.add("ready");
    // Called from inside the callback; this request is what lets facade.run return in the
    // normal-run test.
    facade.exit();
  }
  void onError(const std::string &text) override { j.add("error " + text); }
  Journal &j;
  DialogSystemAsync &facade;
};

class RecordingCommunication : public CommunicationInterface {
 public:
  RecordingCommunication(Journal &j, DialogSystemAsync &facade) : j(j), listener_(j, facade) {
    j.add("+communication");
  }
  // The plain "-communication" entry appears only if the dialog system's listener was cleared
  // before the messaging side was destroyed, so the journal text itself checks the teardown order.
  ~RecordingCommunication() override {
    // Nothing may reach the listener any more.
    j.add(DialogSystem::instance().getListener() == nullptr ? "-communication"
                                                            : "-communication (still registered)");
  }
  DialogSystemListener *listener() override { return &listener_; }
  void attach() override {
    // The pointer comparison proves that setListener ran before attach; the other order would
    // leave "attach (unregistered)" in the journal.
    j.add(DialogSystem::instance().getListener() == &listener_ ? "attach" : "attach (unregistered)");
  }
  void detach() override { j.add("detach"); }

  Journal &j;
  ExitOnReady listener_;
};

class VoxdialogMainTest : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::install(); }
  void TearDown() override { log_clearCallback(); }
  // The metadata version decides how the run goes: the tests below start a pass with 3.0.0 and
  // have 4.0.0 refused as non-matching. Storage stays inside the temporary folder.
  void writeApp(const std::string &metadataVersion) {
    dir.write("config.json", "{\"configuration\": {\"storageFolder\": \"" + dir.path() +
                                 "/storage\"}}");
    dir.write("metadata.json", "{\"version\": \"" + metadataVersion + "\"}");
  }
  // Runs the whole program entry in this process. The factory journals its call first, so an empty
  // journal means the run ended before any messaging side was asked for.
  int run(const std::vector<std::string> &args) {
    CommunicationFactory factory = [this](const AppConfig &config, DialogSystemAsync &facade) {
      journal.add("factory " + config.resourcesFolder);
      // Not a DialogSystemException, so it passes the first handler of voxdialogMain and lands in
      // the catch-all.
      if (throwFromFactory) throw std::runtime_error("broker library failure");
      return std::unique_ptr<CommunicationInterface>(new RecordingCommunication(journal, facade));
    };
    // Once the listener is registered, records reach standard output only.
    ::testing::internal::CaptureStdout();
    const int code = voxdialogMain(args, factory, &builder, out);
    // Appended, so a test with several runs can search the output of all of them.
    printed += ::testing::internal::GetCapturedStdout();
    return code;
  }
  // Looks in both places because a record goes to the log callback or to standard output depending
  // on when it was written.
  bool logged(const std::string &text) {
    return log.contains(text) || printed.find(text) != std::string::npos;
  }

  TempDir dir;
  LogCapture log;
  Journal journal;
  JournalBuilder builder;
  std::ostringstream out;
  std::string printed;
  bool throwFromFactory = false;
};

TEST_F(VoxdialogMainTest, OptionsPrintAndEndWithoutBuildingAnything) {
  EXPECT_EQ(run({"--version", "extra"}), 0);
  EXPECT_NE(out.str().find("voxdialog version  5.0.3"), std::string::npos);
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_NE(out.str().find("Usage: voxdialog [OPTION]"), std::string::npos);
  EXPECT_TRUE(journal.get().empty());
}

TEST_F(VoxdialogMainTest, TwoPlainArgumentsAreInvalid) {
  EXPECT_EQ(run({"a", "b"}), 1);
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(out.str().rfind("Invalid arguments.\n\n \nvoxdialog version", 0), 0u);
  EXPECT_NE(out.str().find("  --version             display the current version\n"),
            std::string::npos);
  EXPECT_TRUE(journal.get().empty());
}

TEST_F(VoxdialogMainTest, FolderWithoutConfigurationEndsBeforeTheCommunication) {
  EXPECT_EQ(run({dir.path()}), 1);
  EXPECT_TRUE(journal.get().empty());
  EXPECT_TRUE(logged("Configuration invalid"));
  // This text is logged after AppConfig is constructed, so its absence shows that the
  // configuration was what stopped the run.
  EXPECT_FALSE(logged("Initialising Communication Interface..."));
}

TEST_F(VoxdialogMainTest, NormalRunBuildsInOrderAndTearsDownInReverse) {
  writeApp("3.0.0");
  EXPECT_EQ(run({dir.path()}), 0);
  // The exact sequence matters: "ready" lies between attach and detach, and the destructor entry
  // comes last.
  const std::vector<std::string> expected = {"factory " + dir.path(), "+communication", "attach",
                                             "ready", "detach", "-communication"};
  EXPECT_EQ(journal.get(), expected);
  EXPECT_TRUE(logged("Initialising Communication Interface..."));
  EXPECT_TRUE(logged("Starting the dialog manager..."));
  // The pass ran with the components of the builder, and the builder is
  // taken back after the run.
  EXPECT_TRUE(builder.journal.has("-dialogue"));
  EXPECT_EQ(DialogSystem::instance().getPassBuilder(), nullptr);
  EXPECT_EQ(DialogSystem::instance().getListener(), nullptr);
}

TEST_F(VoxdialogMainTest, FailedRunDetachesTheListenerAndEndsWithOne) {
  writeApp("4.0.0");
  EXPECT_EQ(run({dir.path()}), 1);
  // The error entry comes before "detach" because the listener is still registered while the run
  // fails; the guard detaches it only when the exception unwinds voxdialogMain.
  const std::vector<std::string> expected = {
      "factory " + dir.path(), "+communication", "attach",
      "error Non-matching versions between the speech application and the Dialog Manager",
      "detach", "-communication"};
  EXPECT_EQ(journal.get(), expected);
  EXPECT_TRUE(logged("Error occurred while running the application"));
}

TEST_F(VoxdialogMainTest, ForeignExceptionIsAnUnexpectedError) {
  writeApp("3.0.0");
  // The factory throws while the guard's argument is being evaluated, so no guard exists yet and
  // nothing has to be detached.
  throwFromFactory = true;
  EXPECT_EQ(run({dir.path()}), 1);
  EXPECT_TRUE(logged("Unexpected error occured"));
  // The catch-all has no access to the exception's text, so only the general message is logged.
  EXPECT_FALSE(logged("broker library failure"));
}

}  // namespace
}  // namespace dm
}  // namespace tev
