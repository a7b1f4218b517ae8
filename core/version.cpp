#include "core/version.h"

namespace tev {
namespace dm {

// A build of the dialog manager with a version of its own compiles this file
// with DM_VERSION.
#ifndef DM_VERSION
#define DM_VERSION "5.0.3"
#endif

const char *const kDialogManagerVersion = DM_VERSION;
const char *const kSupportedSpeechApplicationVersion = "3.0.0";
const char *const kMessageProtocolVersion = "1.6.0";

}  // namespace dm
}  // namespace tev
