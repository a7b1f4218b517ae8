/*
 * Turns the program's arguments into an action and a resources folder, and writes the version and
 * usage texts.
 */
#include "apps/voxdialog/command_line.h"

#include "core/version.h"

namespace tev {
namespace dm {

CommandLine parseCommandLine(const std::vector<std::string> &args) {
  CommandLine cl;
  // The defaults stand for a plain run; returning here also keeps args[0] from being read on an
  // empty list.
  if (args.empty()) return cl;
  const std::string &first = args[0];
  if (first == "--version") {
    cl.action = CommandLine::PrintVersion;
  } else if (first == "--help" || first == "-h") {
    cl.action = CommandLine::PrintUsage;
  } else if (args.size() > 1) {
    // Reached only when the first argument is no option: "a b" is invalid, while "--version x"
    // still prints the version.
    cl.action = CommandLine::Invalid;
  } else if (!first.empty()) {
    // An empty argument keeps the default folder. Any other text is taken as a path, even a
    // misspelt option.
    cl.resourcesFolder = first;
  }
  return cl;
}

void printVersion(std::ostream &out) {
  out << " \n"
      << "voxdialog version " << ' ' << kDialogManagerVersion << "\n"
      << " \n";
}

void printUsage(std::ostream &out) {
  printVersion(out);
  out << " \n"
      << "voxdialog is a spoken dialog system\n"
      << "Usage: voxdialog [OPTION]\n"
      << " \n"
      << "OPTION:\n"
      << "  [PATH]                PATH to the resource folder (default: ./resources)\n"
      << "  --help                display this message\n"
      << "  --version             display the current version\n";
}

}  // namespace dm
}  // namespace tev
