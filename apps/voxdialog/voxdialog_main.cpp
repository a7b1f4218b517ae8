#include "apps/voxdialog/voxdialog_main.h"

#include "apps/voxdialog/command_line.h"
#include "core/cfg.h"
#include "core/dialog_system_async.h"
#include "core/dialogsys.h"
#include "core/exceptions.h"
#include "core/exit_guard.h"
#include "core/log/log.h"

namespace tev {
namespace dm {

namespace {

// Detaches the listener from the messaging side and from the dialog
// system, then destroys the messaging side; on the normal and the
// exception path alike.
class CommunicationGuard {
 public:
  CommunicationGuard(std::unique_ptr<CommunicationInterface> comms, DialogSystemAsync &facade)
      : comms_(std::move(comms)), facade_(facade) {}
  ~CommunicationGuard() {
    if (!comms_) return;
    comms_->detach();
    facade_.setListener(nullptr, true);
    comms_.reset();
  }
  CommunicationInterface &operator*() { return *comms_; }

 private:
  std::unique_ptr<CommunicationInterface> comms_;
  DialogSystemAsync &facade_;
};

// Installs the pass builder for the run and takes it back afterwards.
class BuilderGuard {
 public:
  explicit BuilderGuard(PassBuilder *builder) { DialogSystem::instance().setPassBuilder(builder); }
  ~BuilderGuard() { DialogSystem::instance().setPassBuilder(nullptr); }
};

}  // namespace

int voxdialogMain(const std::vector<std::string> &args, const CommunicationFactory &communication,
                  PassBuilder *builder, std::ostream &out) {
  try {
    DialogSystemAsync::setDefaultLogging();
    const CommandLine cl = parseCommandLine(args);
    switch (cl.action) {
      case CommandLine::PrintVersion:
        printVersion(out);
        return 0;
      case CommandLine::PrintUsage:
        printUsage(out);
        return 0;
      case CommandLine::Invalid:
        out << "Invalid arguments.\n\n";
        printUsage(out);
        return 1;
      case CommandLine::Run:
        break;
    }
    const std::string resourcesFolder = cl.resourcesFolder;
    AppConfig appConfig(resourcesFolder);
    UserConfig userConfig;
    // An exit signal ends the process within about two seconds, also while
    // a request or a device holds the run up, or the request being handled
    // holds up the end of the facade and the communication below (they are
    // ended before the watchdog).
    ExitWatchdog watchdog(std::chrono::milliseconds(1500));
    DialogSystemAsync facade;
    LOG_INFO("Initialising Communication Interface...");
    CommunicationGuard comms(communication(appConfig, facade), facade);
    facade.setListener((*comms).listener(), true);
    (*comms).attach();
    LOG_INFO("Starting the dialog manager...");
    BuilderGuard installed(builder);
    facade.run(appConfig, userConfig, nullptr);
  } catch (const DialogSystemException &e) {
    LOG_ERROR("%s", e.what());
    return 1;
  } catch (...) {
    LOG_ERROR("Unexpected error occured");
    return 1;
  }
  return 0;
}

}  // namespace dm
}  // namespace tev
