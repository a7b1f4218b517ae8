/*
 * Maps activation mode names to their numbers in one table, built on first use and then shared.
 */
#include "core/status.h"

namespace tev {
namespace dm {

const std::map<std::string, int> &activationModeNames() {
  static const std::map<std::string, int> table = {
      {"wuw", ACTIVATION_WUW},
      {"ptt", ACTIVATION_PTT},
      {"pwt", ACTIVATION_PWT},
      {"opm", ACTIVATION_OPM},
  };
  return table;
}

}  // namespace dm
}  // namespace tev
