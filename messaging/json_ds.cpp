/*
 * Translates between the JSON message protocol and the dialog system facade. An incoming command
 * is parsed and checked, then turned into a facade call, usually with a listener that is put on
 * the pending list first. On completion the listener takes itself off that list and sends its
 * outcome, a response carrying the requester and request id of the command. Events, status and
 * recognition results go the other way: they are built as JSON content, wrapped by createMessage
 * and passed to the sink. A mutex guards the pending list.
 */
#include "messaging/json_ds.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/exceptions.h"
#include "core/log/log.h"
#include "core/string_utils.h"

namespace tev {
namespace dm {

namespace {

using rapidjson::Document;
using rapidjson::Pointer;
using rapidjson::StringRef;
using rapidjson::Value;

std::string toText(const Value &value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The characters are copied into the allocator, so `s` may be a temporary. The explicit length
// keeps text after a NUL.
Value text(const std::string &s, Document::AllocatorType &allocator) {
  return Value(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), allocator);
}

// Changes only A to Z and ignores the locale, so the bytes of multi-byte UTF-8 characters pass
// through intact.
std::string lowerAscii(std::string s) {
  for (char &c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string formatId(uint64_t id) {
  char buffer[32];
  // Always 18 characters, padded with zeros: 42 becomes 0x000000000000002A.
  std::snprintf(buffer, sizeof buffer, "0x%016llX", static_cast<unsigned long long>(id));
  return buffer;
}

// The major part of a version text: everything before the first ".".
std::string majorOf(const std::string &version) { return version.substr(0, version.find('.')); }

// Null when any step of the path is missing, so callers need one check even for nested members.
const Value *member(const Document &doc, const char *pointer) { return Pointer(pointer).Get(doc); }

// A text of the protocol: a string without NUL, which would cut a name short
// where it becomes a path or a C string further on.
bool isText(const Value &v) {
  return v.IsString() && std::memchr(v.GetString(), '\0', v.GetStringLength()) == nullptr;
}

// A missing member, a wrong type and a NUL inside the text all give the same `error`, which
// becomes the reason in the failure response.
std::string requireString(const Document &doc, const char *pointer, const char *error) {
  const Value *v = member(doc, pointer);
  if (v == nullptr || !isText(*v)) throw InvalidInputRejection(error);
  return std::string(v->GetString(), v->GetStringLength());
}

// Reads a hexadecimal id the way strtoull does: leading blanks, optional
// sign and 0x prefix, stops at the first non-digit.
bool parseHexId(const std::string &s, uint64_t &id) {
  const char *begin = s.c_str();
  char *end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(begin, &end, 16);
  // Text without a digit at its start leaves `end` at `begin`. Overflow is told by errno and not
  // by the value, because the largest 64-bit number is itself a valid id.
  if (end == begin || errno == ERANGE) return false;
  id = static_cast<uint64_t>(value);
  return true;
}

void failureContent(Document &content, const std::string &reason) {
  // SetObject drops members that were already there, so a half-built success answer can be turned
  // into a failure.
  content.SetObject();
  Pointer("/success").Set(content, false);
  Pointer("/reason").Set(content, reason.c_str());
}

}  // namespace

// Sent in full in every header, but only the part before the first dot decides whether an incoming
// message is accepted: "1.2" passes, "2.0" and "10.0" do not.
const char *const JsonDs::kVersion = "1.6.0";

// ---- answering listeners ----------------------------------------------------

void JsonDsResultListener::answer(const rapidjson::Document &content) {
  JsonDs *self = owner;
  // Keeps this listener alive until the end of the call even when the list
  // held its last reference.
  std::shared_ptr<JsonDsResultListener> keep = self->takePending(this);
  // `requester` and `requestId` are members of this listener, so they are readable here only
  // because `keep` still holds it.
  self->send(self->createMessage(content, "response", requester, requestId));
}

void ResultListener::onCompleted(bool success, const std::string &reason) {
  Document content;
  if (success) {
    content.SetObject();
    content.AddMember("success", true, content.GetAllocator());
  } else {
    failureContent(content, reason);
  }
  answer(content);
}

void DynamicSlotNamesResultListener::onCompleted(bool success, const std::string &reason,
                                                 std::vector<std::string> names) {
  Document content;
  if (success) {
    auto &a = content.GetAllocator();
    content.SetObject();
    content.AddMember("success", true, a);
    Value list(rapidjson::kArrayType);
    // No names give an empty array, not a missing member, so a reader can rely on the key after
    // success.
    for (const std::string &n : names) list.PushBack(text(n, a), a);
    content.AddMember("dynamic_slot_names", list, a);
  } else {
    failureContent(content, reason);
  }
  answer(content);
}

void SystemStatusResultListener::onCompleted(bool success, const std::string &reason,
                                             SystemStatus status) {
  Document content;
  if (success) {
    content.SetObject();
    content.AddMember("success", true, content.GetAllocator());
    try {
      // Adds the status members next to "success". An activation mode without a name throws, and
      // the handler then replaces the whole content so that no "success": true is left.
      owner->statusResponseToJson(content, content.GetAllocator(), status);
    } catch (const RequestRejectedException &e) {
      // A status that cannot be named is answered as a failure: throwing
      // here would reach the dialog system's thread unanswered.
      failureContent(content, e.what());
    }
  } else {
    failureContent(content, reason);
  }
  answer(content);
}

void SystemStatusEventListener::onCompleted(bool success, const std::string &reason,
                                            SystemStatus status) {
  // Does not go through answer(), since nobody sent a request: the status is published as an
  // event. The listener leaves the pending list before the outcome is looked at, so a failure does
  // not leave it there.
  JsonDs *self = owner;
  std::shared_ptr<JsonDsResultListener> keep = self->takePending(this);
  if (!success) {
    LOG_DEBUG("No system status to publish: %s", reason.c_str());
    return;
  }
  Document content;
  try {
    self->statusEventToJson(content, status);
  } catch (const RequestRejectedException &e) {
    // Thrown here it would reach the dialog system's thread.
    LOG_ERROR("%s", e.what());
    return;
  }
  LOG_DEBUG("Sending 'system_status' event message after a connection");
  self->send(self->createMessage(content, "event", "", ""));
}

// ---- JsonDs -----------------------------------------------------------------

JsonDs::JsonDs(DialogSystemAsync &facade, const std::string &source, JsonDsListener *sink)
    : facade_(facade), sink_(sink), source_(source), version_(kVersion) {}

// Drops listeners that were never completed. The facade was given bare pointers to them, so it
// must not call them after this point.
JsonDs::~JsonDs() {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  pending_.clear();
}

std::string JsonDs::createMessage(const rapidjson::Document &content, const std::string &type,
                                  const std::string &requester, const std::string &requestId) const {
  // The content is serialised on its own and then inserted as finished text, which avoids copying
  // it into another document.
  const std::string body = toText(content);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto str = [&writer](const std::string &s) {
    writer.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
  };
  writer.StartObject();
  writer.Key("header");
  writer.StartObject();
  writer.Key("source");
  str(source_);
  writer.Key("type");
  str(type);
  // Only a response names whom it answers. Other types pass empty texts for both values, and these
  // never reach the message.
  if (type == "response") {
    writer.Key("requester");
    str(requester);
    writer.Key("request_id");
    str(requestId);
  }
  writer.Key("version");
  str(version_);
  writer.EndObject();
  writer.Key("content");
  // RawValue writes the text without quoting or checking it, so it must be complete JSON, which
  // toText delivers.
  writer.RawValue(body.c_str(), body.size(), content.GetType());
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Gives the value the JSON type its text suggests: "42" becomes a number, "true" a boolean and
// anything else a string. This holds for every event, so an error text made of digits alone is
// also sent as a number.
void JsonDs::eventToJson(rapidjson::Document &content, const std::string &name,
                         const std::string &value) const {
  LOG_DEBUG("Event to JSON format");
  auto &a = content.GetAllocator();
  content.SetObject();
  content.AddMember("name", text(name, a), a);
  Value v;
  if (isInteger(value)) {
    // strtoll reports overflow through errno but does not reset it, so it has to be cleared before
    // the call.
    errno = 0;
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    if (errno == ERANGE) {
      v = text(value, a);  // beyond 64 bits: keep the digits as they are
    } else if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
      v.SetInt(static_cast<int>(n));
    } else {
      v.SetInt64(n);
    }
  } else if (isBoolean(value)) {
    v.SetBool(value == "true");
  } else {
    v = text(value, a);  // also the empty text: an empty string
  }
  content.AddMember("value", v, a);
}

void JsonDs::resultToJson(rapidjson::Document &content, const Result &result) const {
  LOG_DEBUG("Result to JSON format");
  auto &a = content.GetAllocator();
  content.SetObject();
  content.AddMember("orthography", text(result.orthography, a), a);
  content.AddMember("intent", text(result.intent, a), a);
  Value slots(rapidjson::kArrayType);
  for (const ResultSlot &slot : result.slots) {
    // These three names are matched with exact case, before the name is put into lower case below.
    if (slot.name == "Topic" || slot.name == "Domain" || slot.name == "id") continue;
    Value s(rapidjson::kObjectType);
    // A slot without values gets neither "name" nor "value", only its orthography and ids.
    if (!slot.values.empty()) {
      s.AddMember("name", text(lowerAscii(slot.name), a), a);
      // A single value is sent as a plain string and several as an array, so a receiver has to
      // handle both forms.
      if (slot.values.size() == 1) {
        s.AddMember("value", text(slot.values[0], a), a);
      } else {
        Value values(rapidjson::kArrayType);
        for (const std::string &v : slot.values) values.PushBack(text(v, a), a);
        s.AddMember("value", values, a);
      }
    }
    s.AddMember("orthography", text(slot.orthography, a), a);
    Value ids(rapidjson::kArrayType);
    for (uint64_t id : slot.ids) ids.PushBack(text(formatId(id), a), a);
    s.AddMember("ids", ids, a);
    // PushBack moves `s` into the array and leaves it null, so nothing can be added to the slot
    // afterwards.
    slots.PushBack(s, a);
  }
  content.AddMember("slots", slots, a);
}

// The status members shared by the "system_status" event and the status
// response; each builder writes its own log line.
void JsonDs::statusMembers(rapidjson::Value &object, rapidjson::Document::AllocatorType &a,
                           const SystemStatus &status) {
  const SpeechApplicationStatus &app = status.speechApplication;
  Value speech(rapidjson::kObjectType);
  speech.AddMember("language", text(app.language, a), a);
  // The lookup throws for a mode without a name. At this point `object` has not been touched, so a
  // failure leaves no partial status in it.
  speech.AddMember("activation_mode", text(activationModeName(app.activationMode), a), a);
  speech.AddMember("wakeup_phrase", text(app.wakeUpPhrase, a), a);
  speech.AddMember("ignore_values_loaded", app.ignoreValuesLoaded, a);
  Value slots(rapidjson::kArrayType);
  for (const DynamicSlotStatus &d : app.dynamicSlots) {
    Value s(rapidjson::kObjectType);
    s.AddMember("name", text(d.name, a), a);
    s.AddMember("loaded", d.loaded, a);
    slots.PushBack(s, a);
  }
  speech.AddMember("dynamic_slots", slots, a);
  object.AddMember("dm_version", text(status.dialogManagerVersion, a), a);
  // Any non-zero number is sent as true.
  object.AddMember("power_saving", status.powerSaving != 0, a);
  object.AddMember("speech_application", speech, a);
}

void JsonDs::statusResponseToJson(rapidjson::Value &object, rapidjson::Document::AllocatorType &a,
                                  const SystemStatus &status) const {
  LOG_DEBUG("Status response message to JSON format");
  statusMembers(object, a, status);
}

void JsonDs::statusEventToJson(rapidjson::Document &content, const SystemStatus &status) const {
  LOG_DEBUG("Status event message to JSON format");
  auto &a = content.GetAllocator();
  // Built with the allocator of `content`, because it is moved into that document below and has to
  // live as long.
  Value value(rapidjson::kObjectType);
  statusMembers(value, a, status);
  content.SetObject();
  content.AddMember("name", "system_status", a);
  content.AddMember("value", value, a);
}

// Searches the name-to-mode table backwards. If two names had the same mode, the first in the
// table's order would be used.
std::string JsonDs::activationModeName(int mode) {
  for (const auto &entry : activationModeNames()) {
    if (entry.second == mode) return entry.first;
  }
  throw RequestRejectedException("Unexpected activation mode string");
}

void JsonDs::send(const std::string &message) const {
  // Without a sink messages are dropped silently; building them works just the same.
  if (sink_ != nullptr) sink_->send(message);
}

void JsonDs::sendEvent(const std::string &name, const std::string &value, const char *logLine) {
  Document content;
  eventToJson(content, name, value);
  // The line is passed as an argument to "%s", so a percent sign in it is not read as a format.
  log_message(LOG_DBG, __FILE__, __LINE__, "%s", logLine);
  send(createMessage(content, "event", "", ""));
}

void JsonDs::onListening(bool listening) { sendEvent("listening", listening ? "true" : "false", "Send Event Message"); }

void JsonDs::onPlaying(bool playing) { sendEvent("playing", playing ? "true" : "false", "Send Event Message"); }

void JsonDs::onError(const std::string &text) { sendEvent("error", text, "Sending 'error' event message"); }

void JsonDs::onConnected() {
  // Before the first onReady there is nothing to ask for: the ready event itself carries the
  // status. After it, each new connection triggers a status query, so a client that joins late
  // gets the same kind of event.
  if (!readySeen_.load()) return;
  std::shared_ptr<JsonDsResultListener> created;
  // Requester and id stay empty because the outcome is published as an event. `created` is only
  // there for the signature; the pending list keeps the listener alive.
  facade_.getSystemStatus(createListener<SystemStatusEventListener>("", "", created));
}

void JsonDs::onReady(const SystemStatus &status) {
  // Set before the message goes out, so a connection made while it is being sent already asks for
  // the status.
  readySeen_.store(true);
  Document content;
  statusEventToJson(content, status);
  LOG_DEBUG("Sending 'ready' event message");
  send(createMessage(content, "event", "", ""));
}

void JsonDs::onResult(const Result &result) {
  // The message is built from this copy, not from the caller's object.
  const Result copy = result;
  Document content;
  resultToJson(content, copy);
  send(createMessage(content, "intent", "", ""));
}

void JsonDs::addPending(const std::shared_ptr<JsonDsResultListener> &listener) {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  pending_.push_back(listener);
}

std::shared_ptr<JsonDsResultListener> JsonDs::takePending(const JsonDsResultListener *listener) {
  // Handing the reference back keeps the listener from being destroyed under the lock and lets the
  // caller decide when it goes. Null is returned if the listener is not on the list.
  std::shared_ptr<JsonDsResultListener> last;
  std::lock_guard<std::mutex> lock(pendingMutex_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->get() == listener) {
      last = *it;
      // erase returns the element after the removed one, so the iterator is advanced by hand only
      // when nothing was removed.
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return last;
}

size_t JsonDs::pendingCount() const {
  std::lock_guard<std::mutex> lock(pendingMutex_);
  return pending_.size();
}

// ---- incoming commands --------------------------------------------------------

template <typename L>
L *JsonDs::createListener(const std::string &requester, const std::string &requestId,
                          std::shared_ptr<JsonDsResultListener> &created) {
  std::shared_ptr<L> listener = std::make_shared<L>(requester, requestId, this);
  created = listener;
  // Registered before the caller passes the pointer to the facade, so a completion that comes
  // during that very call already finds the listener on the list. `created` lets onIncomingMessage
  // withdraw it if the facade throws.
  addPending(listener);
  return listener.get();
}

void JsonDs::onIncomingMessage(const std::string &payload) {
  // Declared outside the try block so that a failure response carries whatever was read before the
  // error: both are empty after a bad version and already set when the type is wrong.
  std::string requester;
  std::string requestId;
  std::shared_ptr<JsonDsResultListener> created;
  std::string reason;
  bool critical = false;
  try {
    handleIncoming(payload, requester, requestId, created);
    return;
  } catch (const RequestRejectedException &e) {
    LOG_ERROR("Invalid message input: %s", e.what());
    reason = e.what();
  } catch (const DialogSystemException &e) {
    LOG_ERROR("Error while processing message: %s", e.what());
    reason = e.what();
    // A failure of the dialog system, unlike a rejected message, ends with an error event and a
    // call to exit.
    critical = true;
  } catch (...) {
    LOG_ERROR("Unexpected error while processing message");
    reason = "Unexpected error";
    critical = true;
  }
  // A second guard, so that an exception from building the answer, from the sink or from exit()
  // does not reach the caller.
  try {
    Document content;
    failureContent(content, reason);
    // The command is answered here, so its listener must not remain pending. Nothing is registered
    // when the message was rejected during the checks.
    if (created) takePending(created.get());
    created.reset();
    // The response goes first, then the error event, then the exit, so both messages are handed to
    // the sink before shutdown is requested.
    send(createMessage(content, "response", requester, requestId));
    if (critical) {
      onError(reason);
      facade_.exit();
    }
  } catch (...) {
    LOG_ERROR("Unexpected error while processing message");
  }
}

// Checks the envelope, version, source, request id and type in that order, then the command. Each
// command's arguments are checked in full before createListener runs, so a malformed command
// leaves no listener behind. Commands that pass no listener, such as set_activation_mode,
// set_resources and exit, get a response only if they fail.
void JsonDs::handleIncoming(const std::string &payload, std::string &requester, std::string &requestId,
                            std::shared_ptr<JsonDsResultListener> &created) {
  Document doc;
  // Iterative: a payload nested without limit must not exhaust this
  // thread's stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(payload.c_str(), payload.size());
  // IsObject has to come before HasMember, which RapidJSON allows only on objects.
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("header") || !doc.HasMember("content")) {
    throw InvalidInputRejection("Incoming message is invalid in terms of the header and/or content part");
  }

  const std::string version =
      requireString(doc, "/header/version", "Incoming message has invalid format for version");
  if (majorOf(version) != majorOf(version_)) {
    throw InvalidInputRejection("Incoming message has wrong minimum supported version");
  }

  // The source may be missing, and the requester then stays empty. One that is present but is no
  // proper text is rejected.
  if (const Value *source = member(doc, "/header/source")) {
    if (!isText(*source)) throw InvalidInputRejection("Incoming message has invalid format for source");
    requester.assign(source->GetString(), source->GetStringLength());
  } else {
    LOG_DEBUG("Incoming message has no source information");
  }

  if (const Value *id = member(doc, "/header/request_id")) {
    if (!isText(*id)) throw InvalidInputRejection("Incoming message has invalid format for request ID");
    requestId.assign(id->GetString(), id->GetStringLength());
  } else {
    LOG_DEBUG("Incoming message has no request ID");
  }

  const std::string type = requireString(doc, "/header/type", "Incoming message has invalid format for type");
  if (type == "event") {
    // Events and requests are accepted and ignored, without an answer.
    LOG_DEBUG("Received Message Type: Event");
    return;
  }
  if (type == "request") {
    LOG_DEBUG("Received Message Type: Request");
    return;
  }
  if (type != "command") throw InvalidInputRejection("Incoming message has unknown type");
  LOG_DEBUG("Received Message Type: Command");

  const std::string name =
      requireString(doc, "/content/name", "Incoming message has invalid format for content name");

  if (name == "activate" || name == "deactivate") {
    facade_.setListening(name == "activate", createListener<ResultListener>(requester, requestId, created));
  } else if (name == "set_activation_mode") {
    const std::string value =
        requireString(doc, "/content/value", "Incoming message has invalid format for content value");
    const auto &table = activationModeNames();
    auto it = table.find(value);
    // The same table serves both directions: a name read here is one that status messages can send
    // back.
    if (it == table.end()) throw InvalidInputRejection("Unexpected activation mode string");
    facade_.setActivationMode(it->second);
  } else if (name == "play") {
    const Value *values = member(doc, "/content/values");
    // Playing needs at least one file. An empty array is refused here, while dynamic slot entries
    // and ignore values may be empty lists.
    if (values == nullptr || !values->IsArray() || values->Empty()) {
      throw InvalidInputRejection("Incoming message has invalid format for content values");
    }
    std::vector<std::string> files;
    for (const Value &v : values->GetArray()) {
      // The whole list is checked before the facade is called, so one bad entry means that no file
      // is played.
      if (!isText(v)) throw InvalidInputRejection("Incoming message has invalid format for content values");
      if (v.GetStringLength() == 0) throw InvalidInputRejection("Incoming message has empty content values");
      files.emplace_back(v.GetString(), v.GetStringLength());
    }
    facade_.play(files, createListener<ResultListener>(requester, requestId, created));
  } else if (name == "stop_playback") {
    facade_.stopPlayback(createListener<ResultListener>(requester, requestId, created));
  } else if (name == "power_saving") {
    const std::string value =
        requireString(doc, "/content/value", "Incoming message has invalid format for content value");
    // Needed because only "start" is tested below; any other word would otherwise switch power
    // saving off.
    if (value != "start" && value != "stop") {
      throw InvalidInputRejection("Incoming message contains unknown audio control command");
    }
    facade_.setPowerSaving(value == "start", createListener<ResultListener>(requester, requestId, created));
  } else if (name == "load_dynamic_slot") {
    const std::string slot = requireString(doc, "/content/value/slot_name", "Invalid dynamic slot name");
    const Value *entries = member(doc, "/content/value/entries");
    if (entries == nullptr || !entries->IsArray()) throw InvalidInputRejection("Invalid dynamic slot entry");
    std::vector<DynamicSlotEntry> list;
    for (const Value &e : entries->GetArray()) {
      // An empty orthography gives the engine nothing to build a word from.
      if (!e.IsObject() || !e.HasMember("orthography") || !isText(e["orthography"]) ||
          e["orthography"].GetStringLength() == 0) {
        throw InvalidInputRejection("Invalid dynamic slot entry orthography");
      }
      // Set by parseHexId only when it succeeds. Ids are hexadecimal with or without a prefix, so
      // "0x2A" and "2A" both give 42.
      uint64_t id = 0;
      if (!e.HasMember("id") || !isText(e["id"]) ||
          !parseHexId(std::string(e["id"].GetString(), e["id"].GetStringLength()), id)) {
        throw InvalidInputRejection("Invalid dynamic slot entry ID");
      }
      list.emplace_back(std::string(e["orthography"].GetString(), e["orthography"].GetStringLength()), id);
    }
    facade_.loadDynamicSlot(slot, list, createListener<ResultListener>(requester, requestId, created));
  } else if (name == "unload_dynamic_slot") {
    const std::string slot = requireString(doc, "/content/value", "Invalid dynamic slot name");
    facade_.unloadDynamicSlot(slot, createListener<ResultListener>(requester, requestId, created));
  } else if (name == "get_dynamic_slot_names") {
    facade_.getDynamicSlotNames(createListener<DynamicSlotNamesResultListener>(requester, requestId, created));
  } else if (name == "load_ignore_values") {
    const Value *values = member(doc, "/content/values");
    if (values == nullptr || !values->IsArray()) throw InvalidInputRejection("Invalid ignore values structure");
    std::vector<std::string> list;
    for (const Value &v : values->GetArray()) {
      // Unlike file names and orthographies, an empty text is let through here.
      if (!isText(v)) throw InvalidInputRejection("Invalid ignore value");
      list.emplace_back(v.GetString(), v.GetStringLength());
    }
    facade_.loadIgnoreValues(list, createListener<ResultListener>(requester, requestId, created));
  } else if (name == "unload_ignore_values") {
    facade_.unloadIgnoreValues(createListener<ResultListener>(requester, requestId, created));
  } else if (name == "set_resources") {
    // Tested before the path is read, so this reason is given even when the path is malformed too.
    if (applicationSpecific_.load()) {
      throw InvalidInputRejection(
          "Changing resources is not supported for an application-specific dialog manager");
    }
    facade_.setResources(requireString(doc, "/content/value", "Invalid resources path value"));
  } else if (name == "say") {
    const std::string utterance = requireString(doc, "/content/value", "Invalid TTS utterance");
    facade_.say(utterance, createListener<ResultListener>(requester, requestId, created));
  } else if (name == "get_system_status") {
    facade_.getSystemStatus(createListener<SystemStatusResultListener>(requester, requestId, created));
  } else if (name == "exit") {
    facade_.exit();
  } else {
    // Command names are compared exactly, including case. An unknown one is answered with a
    // failure, and the dialog system keeps running.
    throw InvalidInputRejection("Incoming message has unknown content name");
  }
}

}  // namespace dm
}  // namespace tev
