/*
 * Turns a log level into its lower-case word on a stream; a value outside the five enumerators
 * writes nothing and still returns the stream.
 */
#include "core/dialog_system_listener.h"

namespace tev {
namespace dm {

std::ostream &operator<<(std::ostream &os, LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return os << "error";
    case LogLevel::Warning:
      return os << "warning";
    case LogLevel::Info:
      return os << "info";
    case LogLevel::Debug:
      return os << "debug";
    case LogLevel::Trace:
      return os << "trace";
  }
  return os;
}

}  // namespace dm
}  // namespace tev
