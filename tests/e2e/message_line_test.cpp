/*
 * Checks describeMessage against whole expected lines, one parameterised test per message. The
 * helper message wraps a content fragment in the envelope that describeMessage looks for, and each
 * Case pairs the resulting payload with its exact line, so a change of spacing or punctuation in
 * the output fails here too. The last case bypasses the helper to feed in text that is not JSON.
 */
#include "tests/e2e/message_line.h"

#include <string>

#include <gtest/gtest.h>

namespace vox {
namespace e2e {
namespace {

// Both content and extra are pasted in as raw JSON. extra lands inside the header right after the
// type, so it must be empty or begin with a comma, as in ,"request_id":"4".
std::string message(const std::string &type, const std::string &content, const std::string &extra = "") {
  return R"({"header":{"source":"dialogsystem","type":")" + type + "\"" + extra +
         R"(,"version":"1.6.0"},"content":)" + content + "}";
}

struct Case {
  const char *label;
  std::string payload;
  std::string line;
};

class MessageLine : public ::testing::TestWithParam<Case> {};

TEST_P(MessageLine, IsReadable) { EXPECT_EQ(describeMessage(GetParam().payload), GetParam().line); }

// The first case covers the three slot forms: contact has no value and shows "anna"(id 0x7), room
// has a value and so drops "lounge", and pair joins its array as a|b. In the status case
// power_saving is false and leaves no trace, while loaded false reads as empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageLine,
    ::testing::Values(
        Case{"intent with values and with ids",
             message("intent", R"({"orthography":"call anna","intent":"call_contact","slots":[)"
                               R"({"name":"contact","orthography":"anna","ids":["0x0000000000000007"]},)"
                               R"({"name":"room","value":"living room","orthography":"lounge","ids":[]},)"
                               R"({"name":"pair","value":["a","b"],"orthography":"a b","ids":[]}]})"),
             R"([intent]   call_contact "call anna" contact="anna"(id 0x7) room=living room pair=a|b)"},
        Case{"intent without slots", message("intent", R"({"orthography":"","intent":"ask_time","slots":[]})"),
             R"([intent]   ask_time "")"},
        Case{"event", message("event", R"({"name":"listening","value":true})"), "[event]    listening: true"},
        Case{"error event", message("event", R"({"name":"error","value":"Audio initialisation error."})"),
             "[event]    error: Audio initialisation error."},
        Case{"system status",
             message("event", R"({"name":"system_status","value":{"dm_version":"5.0.3","power_saving":false,)"
                              R"("speech_application":{"language":"English_USA","activation_mode":"wuw",)"
                              R"("wakeup_phrase":"hello assistant","ignore_values_loaded":true,)"
                              R"("dynamic_slots":[{"name":"contact","loaded":false}]}}})"),
             R"([event]    system_status: dm 5.0.3, English_USA, wuw, wake-up phrase "hello assistant", )"
             R"(ignore values loaded, slot contact empty)"},
        Case{"failed response", message("response", R"({"success":false,"reason":"Ignore values empty"})",
                                        R"(,"requester":"demo","request_id":"4")"),
             "[response] 4: failed, Ignore values empty"},
        Case{"response with names", message("response", R"({"success":true,"dynamic_slot_names":["contact"]})",
                                            R"(,"requester":"demo","request_id":"5")"),
             R"([response] 5: success, dynamic slots ["contact"])"},
        Case{"not a message", "hello", "[?]        hello"}),
    [](const ::testing::TestParamInfo<Case> &info) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
      // labels must still differ after the replacement: "error event" becomes error_event.
      std::string name = info.param.label;
      for (char &c : name) {
        // The cast matters because isalnum is undefined for negative char values.
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace e2e
}  // namespace vox
