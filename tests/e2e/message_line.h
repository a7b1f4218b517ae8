// One readable line for each message that the dialog manager sends on its
// output topic, for the demo and for the logs of the end-to-end tests.
//
//   [intent]   switch_light "switch on the kitchen light" room=kitchen state=on
//   [event]    listening: true
//   [event]    system_status: English_USA, wuw, wake-up phrase "hello assistant", ...
//   [response] 7: success
//
// A slot shows its value (values joined by "|"), or, without a value, its
// words with its ids.
#ifndef TESTS_E2E_MESSAGE_LINE_H
#define TESTS_E2E_MESSAGE_LINE_H

#include <string>

namespace vox {
namespace e2e {

std::string describeMessage(const std::string &payload);

}  // namespace e2e
}  // namespace vox

#endif
