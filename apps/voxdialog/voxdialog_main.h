// The program entry of voxdialog, apart from the communication side it is
// given: command line, configuration, facade, communication interface,
// the run, and the teardown in reverse order.
#ifndef APPS_VOXDIALOG_VOXDIALOG_MAIN_H
#define APPS_VOXDIALOG_VOXDIALOG_MAIN_H

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tev {
namespace dm {

class AppConfig;
class DialogSystemAsync;
class DialogSystemListener;
class PassBuilder;

// The messaging side of the program: the front end to the broker and the
// listener that turns dialog-system events into messages. Built after the
// facade; destroyed (in the reverse order of its own parts) before it.
class CommunicationInterface {
 public:
  virtual ~CommunicationInterface() = default;
  // The listener to register with the dialog system.
  virtual DialogSystemListener *listener() = 0;
  // From now on incoming messages reach the listener and become requests.
  virtual void attach() = 0;
  // Incoming messages no longer reach the listener (other threads may
  // still be delivering).
  virtual void detach() = 0;
};

using CommunicationFactory = std::function<std::unique_ptr<CommunicationInterface>(
    const AppConfig &config, DialogSystemAsync &facade)>;

// Runs the program with the arguments after the program name; returns the
// exit code. Texts of the command line go to out.
int voxdialogMain(const std::vector<std::string> &args, const CommunicationFactory &communication,
                  PassBuilder *builder, std::ostream &out);

}  // namespace dm
}  // namespace tev

#endif
