// A build that links its own version texts reports them.
#include <gtest/gtest.h>

#include "core/dialogsys.h"
#include "core/version.h"

namespace tev {
namespace dm {

const char *const kDialogManagerVersion = "5.0.0";
const char *const kSupportedSpeechApplicationVersion = "3.0.0";
const char *const kMessageProtocolVersion = "1.6.0";

namespace {

TEST(VersionOverride, SystemStatusReportsTheLinkedVersion) {
  EXPECT_EQ(DialogSystem::instance().getSystemStatus().dialogManagerVersion, "5.0.0");
}

}  // namespace
}  // namespace dm
}  // namespace tev
