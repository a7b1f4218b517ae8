// Command line of voxdialog: [PATH | --help | -h | --version].
#ifndef APPS_VOXDIALOG_COMMAND_LINE_H
#define APPS_VOXDIALOG_COMMAND_LINE_H

#include <ostream>
#include <string>
#include <vector>

namespace tev {
namespace dm {

struct CommandLine {
  enum Action { Run, PrintVersion, PrintUsage, Invalid };
  Action action = Run;
  // The resources folder of a run.
  std::string resourcesFolder = "./resources";
};

// The arguments after the program name. Only the first one is compared
// with the options, before the number of arguments is looked at.
CommandLine parseCommandLine(const std::vector<std::string> &args);

void printVersion(std::ostream &out);
void printUsage(std::ostream &out);

}  // namespace dm
}  // namespace tev

#endif
