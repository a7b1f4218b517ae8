// Version texts of the program. A build with other versions links its own
// definitions of these three constants (version.cpp then stays out).
#ifndef CORE_VERSION_H
#define CORE_VERSION_H

namespace tev {
namespace dm {

extern const char *const kDialogManagerVersion;
extern const char *const kSupportedSpeechApplicationVersion;
extern const char *const kMessageProtocolVersion;

}  // namespace dm
}  // namespace tev

#endif
