#include "core/version.h"

namespace tev {
namespace dm {

const char *const kDialogManagerVersion = "5.0.3";
const char *const kSupportedSpeechApplicationVersion = "3.0.0";
const char *const kMessageProtocolVersion = "1.6.0";

}  // namespace dm
}  // namespace tev
