/*
 * Turns one JSON message into one line of text, choosing the layout by the type in its header:
 * intent, event, response, or a plain dump of the content for other types. describeMessage checks
 * the envelope first, then reads fields through member, which hands values back as text, so flags
 * are compared with the string "true". Slots and status objects have their own formatters, and the
 * status one serves both events and responses. No state is kept between calls.
 */
#include "tests/e2e/message_line.h"

#include <cinttypes>
#include <cstdio>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace vox {
namespace e2e {
namespace {

using rapidjson::Value;

// Strings come back bare, without quotes or escapes; other values come back as compact JSON, so
// true gives "true" and ["contact"] keeps its brackets and quotes.
std::string text(const Value &value) {
  if (value.IsString()) return std::string(value.GetString(), value.GetStringLength());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

// An absent key, a non-object and an empty string all give "", so callers cannot tell them apart.
std::string member(const Value &object, const char *name) {
  if (!object.IsObject()) return "";
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? std::string() : text(it->value);
}

// "0x0000000000000007" as "0x7".
std::string shortId(const std::string &id) {
  // An id that does not scan as 0x plus hex digits is returned unchanged. Hex letters come out in
  // upper case: "0x00ab" gives "0xAB".
  unsigned long long number = 0;
  if (std::sscanf(id.c_str(), "0x%llx", &number) != 1) return id;
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llX", number);
  return buffer;
}

std::string slotText(const Value &slot) {
  std::string line = member(slot, "name") + "=";
  auto value = slot.FindMember("value");
  if (value != slot.MemberEnd()) {
    // A value wins over the spoken words: once "value" is present, orthography and ids are left
    // out. The array ["a","b"] for the slot pair gives pair=a|b.
    if (value->value.IsArray()) {
      std::string joined;
      for (const auto &v : value->value.GetArray()) joined += (joined.empty() ? "" : "|") + text(v);
      return line + joined;
    }
    return line + text(value->value);
  }
  line += "\"" + member(slot, "orthography") + "\"";
  auto ids = slot.FindMember("ids");
  if (ids != slot.MemberEnd() && ids->value.IsArray() && !ids->value.Empty()) {
    std::string joined;
    for (const auto &id : ids->value.GetArray()) joined += (joined.empty() ? "" : ",") + shortId(text(id));
    line += "(id " + joined + ")";
  }
  return line;
}

std::string statusText(const Value &status) {
  std::string line = "dm " + member(status, "dm_version");
  if (member(status, "power_saving") == "true") line += ", power saving";
  auto app = status.FindMember("speech_application");
  // Without an application object the line ends after the version and the power saving note.
  if (app == status.MemberEnd() || !app->value.IsObject()) return line;
  const Value &a = app->value;
  line += ", " + member(a, "language") + ", " + member(a, "activation_mode") + ", wake-up phrase \"" +
          member(a, "wakeup_phrase") + "\"";
  line += member(a, "ignore_values_loaded") == "true" ? ", ignore values loaded" : ", no ignore values";
  auto slots = a.FindMember("dynamic_slots");
  if (slots != a.MemberEnd() && slots->value.IsArray()) {
    for (const auto &slot : slots->value.GetArray()) {
      line += ", slot " + member(slot, "name") + (member(slot, "loaded") == "true" ? " loaded" : " empty");
    }
  }
  return line;
}

}  // namespace

std::string describeMessage(const std::string &payload) {
  rapidjson::Document message;
  message.Parse(payload.c_str(), payload.size());
  if (message.HasParseError() || !message.IsObject() || !message.HasMember("header") ||
      !message.HasMember("content")) {
    return "[?]        " + payload;
  }
  const std::string type = member(message["header"], "type");
  const Value &content = message["content"];
  if (type == "intent") {
    std::string line = "[intent]   " + member(content, "intent") + " \"" + member(content, "orthography") + "\"";
    auto slots = content.IsObject() ? content.FindMember("slots") : content.MemberEnd();
    if (content.IsObject() && slots != content.MemberEnd() && slots->value.IsArray()) {
      for (const auto &slot : slots->value.GetArray()) line += " " + slotText(slot);
    }
    return line;
  }
  if (type == "event") {
    const std::string name = member(content, "name");
    // A matching name proves that content is an object, which HasMember requires.
    if (name == "system_status" && content.HasMember("value")) {
      return "[event]    system_status: " + statusText(content["value"]);
    }
    return "[event]    " + name + ": " + member(content, "value");
  }
  if (type == "response") {
    std::string line = "[response] " + member(message["header"], "request_id") + ": ";
    if (member(content, "success") != "true") return line + "failed, " + member(content, "reason");
    line += "success";
    if (content.HasMember("dynamic_slot_names")) line += ", dynamic slots " + member(content, "dynamic_slot_names");
    // A response carries the status fields directly in its content, while the event holds them
    // under "value".
    if (content.HasMember("speech_application")) line += ", " + statusText(content);
    return line;
  }
  return "[" + type + "] " + text(content);
}

}  // namespace e2e
}  // namespace vox
