/*
 * Lets a caller run recognisers by name and exchange JSON text with them. Starting one parses its
 * configuration, creates the instance and records it in a registry shared by the functions below;
 * later commands and audio look the instance up there by name, while events find their callback by
 * instance. Command requests are parsed and checked before the matching vch call is made, and the
 * resulting status and any result are written as one JSON reply. Returned texts are malloc blocks
 * that the caller must free, and null stands for a text that could not be built.
 */
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdlib.h>
#include <string.h>

#include "recognition/vch/vch.h"
#include "recognition/vch/vch_internal.h"
#include "recognition/vch/vch_json_config.h"

using vch_detail::fail;
using vch_detail::failed;

namespace {

// ---- Registry of the recognisers started by name ----

struct RegistryEntry {
  // Heap copy owned by the entry; removeEntry frees it.
  char *name;
  // Removing the entry does not close the instance, so the closing call has to be made separately.
  vch_Handle *instance;
  vch_JsonEventCallback callback;
};

// Null whenever the count is 0. Both change together in appendEntry and removeEntry.
RegistryEntry *g_registry = nullptr;
uint32_t g_registryCount = 0;

// The returned pointer aims into the registry array, so it holds only until the next append or
// removal, which may move the entries.
RegistryEntry *findByName(const char *name) {
  for (uint32_t i = 0; i < g_registryCount; ++i) {
    if (strcmp(g_registry[i].name, name) == 0) return &g_registry[i];
  }
  return nullptr;
}

RegistryEntry *findByInstance(const vch_Handle *instance) {
  for (uint32_t i = 0; i < g_registryCount; ++i) {
    if (g_registry[i].instance == instance) return &g_registry[i];
  }
  return nullptr;
}

// Takes ownership of name only on success; after false the caller still has to free it and close
// the instance.
bool appendEntry(char *name, vch_Handle *instance, vch_JsonEventCallback callback) {
  RegistryEntry *grown =
      static_cast<RegistryEntry *>(realloc(g_registry, (g_registryCount + 1) * sizeof(RegistryEntry)));
  // A failed realloc leaves the old block valid, so g_registry is overwritten only after this
  // check and the existing entries survive.
  if (grown == nullptr) return false;
  g_registry = grown;
  g_registry[g_registryCount++] = RegistryEntry{name, instance, callback};
  return true;
}

// Removes the first entry with the name, keeping the order of the others.
bool removeEntry(const char *name) {
  for (uint32_t i = 0; i < g_registryCount; ++i) {
    if (strcmp(g_registry[i].name, name) != 0) continue;
    free(g_registry[i].name);
    // Closes the gap: with three entries and i = 0 two entries move forward, and with i = 2 none
    // do. The block keeps its size until the next append reallocates it.
    memmove(&g_registry[i], &g_registry[i + 1], (g_registryCount - i - 1) * sizeof(RegistryEntry));
    g_registryCount--;
    if (g_registryCount == 0) {
      free(g_registry);
      g_registry = nullptr;
    }
    return true;
  }
  return false;
}

// ---- Writing ----

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// GetSize leaves out the terminator, hence the extra byte. The copy is needed because the buffer's
// own text dies with the buffer.
char *copyOut(const rapidjson::StringBuffer &buffer) {
  size_t size = buffer.GetSize();
  char *text = static_cast<char *>(malloc(size + 1));
  if (text == nullptr) return nullptr;
  memcpy(text, buffer.GetString(), size);
  text[size] = '\0';
  return text;
}

// Writes the "status" member; false when a name or description is unknown.
bool writeStatus(Writer &writer, vch_Status status) {
  const char *helperName = vch_StatusName(vch_HelperStatus(status));
  if (strcmp(helperName, "unknown") == 0) return false;
  writer.Key("status");
  writer.StartObject();
  writer.Key("helperStatus");
  writer.String(helperName);
  const uint32_t engine = vch_EngineStatus(status);
  // An engine status of 0 adds nothing, so the object then holds helperStatus alone.
  if (engine != 0) {
    const char *name = vch_VoconStatusName(engine);
    const char *description = vch_VoconStatusDescription(engine);
    // Returning here leaves the object half written, so the caller must discard the whole buffer,
    // as writeReply does.
    if (strcmp(name, "unknown") == 0 || strcmp(description, "unknown") == 0) return false;
    writer.Key("voconStatus");
    writer.String(name);
    writer.Key("voconStatusDescription");
    writer.String(description);
  }
  writer.EndObject();
  return true;
}

// What a command produced beside its status.
struct CommandResult {
  // Selects which of the two pointers below is valid; with None neither is read. The pointers are
  // borrowed and must stay valid until writeReply returns.
  enum Kind { None, AcousticModel, TableQuery } kind = None;
  const vch_AcousticModelInfo *info = nullptr;
  const char *tableStatusName = nullptr;
};

// Builds an object with "status" first and "result" only when the command produced one. Null means
// that a status has no known name or that memory ran out.
char *writeReply(vch_Status status, const CommandResult &result) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  if (!writeStatus(writer, status)) return nullptr;
  if (result.kind == CommandResult::AcousticModel) {
    writer.Key("result");
    writer.StartObject();
    writer.Key("languageName");
    writer.String(result.info->szLanguage != nullptr ? result.info->szLanguage : "");
    writer.Key("sampleFrequency");
    writer.Uint64(result.info->sampleFrequency);
    writer.Key("frameShift");
    writer.Uint64(result.info->frameShift);
    writer.EndObject();
  } else if (result.kind == CommandResult::TableQuery) {
    writer.Key("result");
    writer.StartObject();
    writer.Key("tableQueryStatus");
    writer.String(result.tableStatusName);
    writer.EndObject();
  }
  writer.EndObject();
  return copyOut(buffer);
}

// ---- Reading requests ----

bool parseObject(const char *text, rapidjson::Document *doc) {
  if (text == nullptr) return false;
  doc->Parse(text);
  // The root must be an object because the callers go on to use FindMember, which is defined for
  // objects only.
  return !doc->HasParseError() && doc->IsObject();
}

bool readContextId(const rapidjson::Document &doc, int32_t *id) {
  auto member = doc.FindMember("contextId");
  // IsInt accepts only whole numbers that fit 32 signed bits: 5 passes, while 5.0, 3000000000 and
  // "5" are refused.
  if (member == doc.MemberEnd() || !member->value.IsInt()) return false;
  *id = member->value.GetInt();
  return true;
}

// Accepts a partly filled list, since free ignores null slots, and a null list, which stands for
// no names.
void freeNames(char **names, uint32_t count) {
  if (names == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) free(names[i]);
  free(names);
}

}  // namespace

extern "C" {

char *vch_StatusToJson(vch_Status status) { return writeReply(status, CommandResult{}); }

// Produces an array with one object for each table row whose bits occur in the event's flags. The
// extra members depend on the flags as a whole, so an event matching two rows gives two objects
// that differ only in "type". When no row matches, the result is an empty array.
char *vch_EventToJson(const vch_Event *event) {
  if (event == nullptr) return nullptr;
  const vch_EventFlagRow *rows = nullptr;
  uint32_t rowCount = 0;
  vch_GetEventFlagTable(&rows, &rowCount);
  const uint64_t flags = event->flags;
  const bool withResult = (flags & (LH_AUDIOCHAIN_EVENT_RESULT | LH_AUDIOCHAIN_EVENT_GATEREC_RESULT)) != 0;
  const char *conditionName = nullptr;
  // Checked before anything is written, so an unnamed condition drops the whole event. Later a
  // non-null conditionName doubles as the sign that the member is wanted.
  if (flags & LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND) {
    conditionName = vch_AbnormalConditionName(event->abnormalCondition);
    if (strcmp(conditionName, "unknown") == 0) return nullptr;
  }
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartArray();
  for (uint32_t r = 0; r < rowCount; ++r) {
    if ((rows[r].value & flags) == 0) continue;
    writer.StartObject();
    writer.Key("type");
    writer.String(rows[r].name);
    if (withResult) {
      writer.Key("resultProducerId");
      writer.Int(event->resultProducerId);
      writer.Key("result");
      if (event->resultText != nullptr) {
        // RawValue inserts the text as it stands, without quoting or checking it, so resultText
        // must already be a complete JSON value for the output to be valid.
        writer.RawValue(event->resultText, strlen(event->resultText), rapidjson::kObjectType);
      } else {
        writer.Null();
      }
    }
    if (flags & LH_AUDIOCHAIN_EVENT_FX_GAINREQUEST) {
      writer.Key("requestedGain");
      writer.Uint(event->requestedGain);
    }
    if (conditionName != nullptr) {
      writer.Key("abnormalCondition");
      writer.String(conditionName);
    }
    writer.Key("timeMs");
    writer.Uint64(event->time);
    writer.EndObject();
  }
  writer.EndArray();
  return copyOut(buffer);
}

// Serves as the event callback of each instance started by name and passes on the answer of that
// entry's own callback. An event that cannot be written as JSON, or whose instance is not
// registered, as during vch_Create, is answered with false.
bool vch_JsonEventForwarder(const vch_Event *event) {
  if (event == nullptr) return false;
  char *text = vch_EventToJson(event);
  if (text == nullptr) return false;
  RegistryEntry *entry = findByInstance(event->instance);
  bool answer = false;
  if (entry != nullptr && entry->callback != nullptr) answer = entry->callback(text);
  // The text lives only for the duration of the callback, which must copy whatever it wants to
  // keep.
  free(text);
  return answer;
}

bool vch_ParseContextIdRequest(const char *text, int32_t *id) {
  if (id == nullptr) return false;
  rapidjson::Document doc;
  if (!parseObject(text, &doc)) return false;
  return readContextId(doc, id);
}

// The outputs are written only on success. The string "all" comes back as a null list with count
// 0, and so does an empty array; otherwise the caller owns the list and each name in it.
bool vch_ParseContextRulesRequest(const char *text, int32_t *id, char ***ruleNames, uint32_t *count) {
  if (id == nullptr || ruleNames == nullptr || count == nullptr) return false;
  rapidjson::Document doc;
  if (!parseObject(text, &doc)) return false;
  int32_t contextId = 0;
  if (!readContextId(doc, &contextId)) return false;
  auto rules = doc.FindMember("rules");
  if (rules == doc.MemberEnd()) return false;
  char **names = nullptr;
  uint32_t n = 0;
  if (rules->value.IsString()) {
    if (strcmp(rules->value.GetString(), "all") != 0) return false;
  } else if (rules->value.IsArray()) {
    const rapidjson::Value &array = rules->value;
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
      // Checking the types of the whole array first means a bad element is found before there is
      // anything to free.
      if (!array[i].IsString()) return false;
    }
    if (array.Size() > 0) {
      // Zeroed slots let freeNames run over the full array size when a later copy fails.
      names = static_cast<char **>(calloc(array.Size(), sizeof(char *)));
      if (names == nullptr) return false;
      for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
        names[i] = vch_DuplicateString(array[i].GetString());
        if (names[i] == nullptr) {
          freeNames(names, array.Size());
          return false;
        }
      }
      n = array.Size();
    }
  } else {
    return false;
  }
  *id = contextId;
  *ruleNames = names;
  *count = n;
  return true;
}

// Parses into a local first, so a block is allocated only for a valid parameter. The caller
// releases it with free.
vch_Parameter *vch_ParseParameterSetRequest(const char *text) {
  rapidjson::Document doc;
  if (!parseObject(text, &doc)) return nullptr;
  vch_Parameter parameter;
  if (!vch_ParseParameter(doc, &parameter)) return nullptr;
  vch_Parameter *copy = static_cast<vch_Parameter *>(malloc(sizeof(vch_Parameter)));
  if (copy != nullptr) *copy = parameter;
  return copy;
}

bool vch_ParseTableQueryRequest(const char *text, int32_t *id, char **query, uint64_t *activationValue) {
  if (id == nullptr || query == nullptr || activationValue == nullptr) return false;
  rapidjson::Document doc;
  if (!parseObject(text, &doc)) return false;
  int32_t contextId = 0;
  if (!readContextId(doc, &contextId)) return false;
  auto queryMember = doc.FindMember("query");
  auto value = doc.FindMember("activationValue");
  if (queryMember == doc.MemberEnd() || !queryMember->value.IsString()) return false;
  // Accepts whole numbers from 0 up to the 64-bit unsigned maximum; -1 and 1.0 are refused.
  if (value == doc.MemberEnd() || !value->value.IsUint64()) return false;
  char *copy = nullptr;
  // A null query stands for "all". Other texts are copied because the document's strings vanish
  // when this function returns.
  if (strcmp(queryMember->value.GetString(), "all") != 0) {
    copy = vch_DuplicateString(queryMember->value.GetString());
    if (copy == nullptr) return false;
  }
  *id = contextId;
  *query = copy;
  *activationValue = value->value.GetUint64();
  return true;
}

char *vch_RecogniserStart(const char *name, vch_JsonEventCallback callback, const char *configText) {
  // Names must be unique, since lookup and removal act on the first match only.
  if (name == nullptr || callback == nullptr || configText == nullptr || findByName(name) != nullptr)
    return vch_StatusToJson(fail(vch_eStatusErrorInvalidInput));
  vch_Config *config = vch_ParseConfiguration(configText);
  if (config == nullptr) return vch_StatusToJson(fail(vch_eStatusErrorInvalidInput));
  // Replaces whatever callback the configuration had, so that events pass through the registry to
  // the caller's JSON callback.
  config->eventCallback = vch_JsonEventForwarder;
  vch_Handle *instance = nullptr;
  vch_Status status = vch_Create(config, &instance);
  vch_ConfigFree(config);
  if (failed(status)) {
    // A failed creation can still hand back an instance. It is closed here, but the reply reports
    // the creation's status, not that of the close.
    if (instance != nullptr) vch_Close(&instance);
    return vch_StatusToJson(status);
  }
  char *copy = vch_DuplicateString(name);
  if (copy == nullptr || !appendEntry(copy, instance, callback)) {
    free(copy);
    // Without a registry entry no later command could reach the instance, so it is closed again.
    vch_Close(&instance);
    return vch_StatusToJson(fail(vch_eStatusFailure));
  }
  return vch_StatusToJson(status);
}

char *vch_RecogniserSupplyData(const char *name, const int16_t *samples, uint32_t sampleCount) {
  if (name == nullptr || samples == nullptr) return vch_StatusToJson(fail(vch_eStatusErrorInvalidInput));
  RegistryEntry *entry = findByName(name);
  if (entry == nullptr) return vch_StatusToJson(fail(vch_eStatusErrorInvalidInput));
  return vch_StatusToJson(vch_SupplyData(entry->instance, samples, sampleCount));
}

// Runs one named command on a registered recogniser and always answers through a status reply. The
// request text must be non-null even for commands that do not read it, such as
// AudioProcessingPause. Malformed requests and unknown commands give the invalid-input status
// without touching the instance.
char *vch_ExecuteJsonCommand(const char *name, const char *command, const char *requestText) {
  const vch_Status invalid = fail(vch_eStatusErrorInvalidInput);
  if (name == nullptr || command == nullptr || requestText == nullptr) return vch_StatusToJson(invalid);
  RegistryEntry *entry = findByName(name);
  if (entry == nullptr) return vch_StatusToJson(invalid);
  vch_Handle *instance = entry->instance;
  CommandResult result;
  vch_Status status = vch_StatusOk();

  if (strcmp(command, "RecogniserStart") == 0) {
    // Starting needs a callback and a free name, while this point is reached only with a name
    // already in use; vch_RecogniserStart is the way in.
    status = invalid;
  } else if (strcmp(command, "RecogniserClose") == 0 || strcmp(command, "RecogniserDestroy") == 0) {
    const bool close = strcmp(command, "RecogniserClose") == 0;
    // Both calls get the address of the local copy, so the registry entry keeps its pointer until
    // removeEntry runs and events raised meanwhile can still be matched to their callback.
    status = close ? vch_Close(&instance) : vch_Destroy(&instance);
    // The instance is gone whatever the status; so is its entry.
    if (!removeEntry(name) && !failed(status)) status = fail(vch_eStatusFailure);
  } else if (strcmp(command, "AcousticModelGetInfo") == 0) {
    const vch_AcousticModelInfo *info = nullptr;
    status = vch_AcousticModelGetInfo(instance, &info);
    if (!failed(status)) {
      if (info == nullptr) {
        status = fail(vch_eStatusFailure);
      } else {
        result.kind = CommandResult::AcousticModel;
        // Nothing is copied or freed here; the pointer is only read when the reply is written
        // below.
        result.info = info;
      }
    }
  } else if (strcmp(command, "AudioProcessingPause") == 0) {
    status = vch_AudioProcessingPause(instance);
  } else if (strcmp(command, "AudioProcessingResume") == 0) {
    status = vch_AudioProcessingResume(instance);
  } else if (strcmp(command, "ParameterSet") == 0) {
    vch_Parameter *parameter = vch_ParseParameterSetRequest(requestText);
    if (parameter == nullptr) return vch_StatusToJson(invalid);
    status = vch_ParameterSet(instance, parameter);
    free(parameter);
  } else if (strcmp(command, "GateRecArmAll") == 0) {
    status = vch_GateRecArmAll(instance);
  } else if (strcmp(command, "ContextLoadConstructed") == 0 || strcmp(command, "ContextUnload") == 0 ||
             strcmp(command, "ContextUpdateAllComputableParameters") == 0) {
    int32_t id = 0;
    if (!vch_ParseContextIdRequest(requestText, &id)) return vch_StatusToJson(invalid);
    if (strcmp(command, "ContextLoadConstructed") == 0) {
      status = vch_ContextLoadConstructed(instance, id);
    } else if (strcmp(command, "ContextUnload") == 0) {
      status = vch_ContextUnload(instance, id);
    } else {
      status = vch_ContextUpdateAllComputableParameters(instance, id);
    }
  } else if (strcmp(command, "ContextRulesActivate") == 0 || strcmp(command, "ContextRulesDeactivate") == 0) {
    int32_t id = 0;
    char **names = nullptr;
    uint32_t count = 0;
    if (!vch_ParseContextRulesRequest(requestText, &id, &names, &count)) return vch_StatusToJson(invalid);
    const char *const *ruleNames = names;
    status = strcmp(command, "ContextRulesActivate") == 0 ? vch_ContextRulesActivate(instance, id, ruleNames, count)
                                                          : vch_ContextRulesDeactivate(instance, id, ruleNames, count);
    freeNames(names, count);
  } else if (strcmp(command, "TableContextQuery") == 0) {
    int32_t id = 0;
    char *query = nullptr;
    uint64_t activationValue = 0;
    if (!vch_ParseTableQueryRequest(requestText, &id, &query, &activationValue)) return vch_StatusToJson(invalid);
    uint32_t activation = 0;
    status = vch_TableContextQuery(instance, id, query, activationValue, &activation);
    free(query);
    if (!failed(status)) {
      const char *activationName = vch_TableStatusName(activation);
      // A query that succeeded but gave a value without a name is reported as a failure, because
      // writeReply needs a text for tableQueryStatus.
      if (strcmp(activationName, "unknown") == 0) {
        status = fail(vch_eStatusFailure);
      } else {
        result.kind = CommandResult::TableQuery;
        result.tableStatusName = activationName;
      }
    }
  } else {
    status = invalid;
  }
  // The result kind is set only after a successful call, so a failing command's reply carries the
  // status alone.
  return writeReply(status, result);
}

}  // extern "C"
