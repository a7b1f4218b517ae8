/*
 * Turns the JSON configuration text into a vch_Config and owns the name tables that map engine
 * parameter, value and component names to numbers. vch_ParseConfiguration checks the required
 * members, copies the strings, then hands context elements to parseContext and parameter elements
 * to vch_ParseParameter, which resolves names through the three lookup functions. The result is
 * all or nothing: on an invalid element or failed allocation, vch_ConfigFree releases the partly
 * filled record and null is returned. That works because counts and zeroed arrays are in place
 * before the elements are read.
 */
#include <rapidjson/document.h>

#include <stdlib.h>
#include <string.h>

#include "recognition/vch/vch.h"
#include "recognition/vch/vch_json_config.h"

namespace {

struct ParameterName {
  const char *name;
  uint64_t id;
};

// The # operator takes the argument unexpanded, so the row keeps the LH_ spelling as text even if
// that name is itself a macro, while the cast yields its number. Text and id therefore cannot
// drift apart.
#define VCH_PARAM(name) {#name, static_cast<uint64_t>(name)}

// Parameter names missing here are refused by vch_GetParameterIdByName, and with them the whole
// configuration. A new row also needs its prefix in kComponentPrefixes, or vch_ParseParameter
// finds no component for it.
const ParameterName kParameterNames[] = {
    VCH_PARAM(LH_AUDIOSOURCE_PARAM_TIMEOUT),
    VCH_PARAM(LH_AUDIOSOURCE_PARAM_ALLOW_CORRUPT_SIDEINFO),
    VCH_PARAM(LH_FX_PARAM_START_ENABLE),
    VCH_PARAM(LH_FX_PARAM_SENSITIVITY),
    VCH_PARAM(LH_FX_PARAM_ABSOLUTE_THRESHOLD),
    VCH_PARAM(LH_FX_PARAM_MINSPEECH),
    VCH_PARAM(LH_FX_PARAM_FARTALK),
    VCH_PARAM(LH_FX_PARAM_AGC),
    VCH_PARAM(LH_FX_PARAM_TIMEOUT_LSILENCE),
    VCH_PARAM(LH_FX_PARAM_TIMEOUT_SPEECH),
    VCH_PARAM(LH_FX_PARAM_TSILENCE),
    VCH_PARAM(LH_FX_PARAM_FIX_WARPFACTOR),
    VCH_PARAM(LH_FX_PARAM_ADAPTATION),
    VCH_PARAM(LH_FX_PARAM_EVENT_TIMER),
    VCH_PARAM(LH_FX_PARAM_KNOWN_SPEAKER_CHANGES),
    VCH_PARAM(LH_FX_PARAM_ENABLEFETCHPCMAUDIO),
    VCH_PARAM(LH_FX_PARAM_AUTOMATIC_RESTART),
    VCH_PARAM(LH_FX_PARAM_CONTINUE_WHEN_CONSUMER_FINISHES),
    VCH_PARAM(LH_FX_PARAM_INCLUDEPCMINFEATURES),
    VCH_PARAM(LH_JB_PARAM_FLUSH_WHEN_FULL),
    VCH_PARAM(LH_JB_PARAM_BUFFER_SIZE),
    VCH_PARAM(LH_GATEREC_PARAM_EXTRAEVENT_ENABLE),
    VCH_PARAM(LH_GATEREC_PARAM_GARBAGE),
    VCH_PARAM(LH_GATEREC_PARAM_FIRSTPASS_DISTAPPROX),
    VCH_PARAM(LH_GATEREC_PARAM_MINIMAL_DELAY),
    VCH_PARAM(LH_REC_PARAM_AUTOMATIC_RESTART),
    VCH_PARAM(LH_REC_PARAM_EXTRAEVENT_ENABLE),
    VCH_PARAM(LH_REC_PARAM_GARBAGE),
    VCH_PARAM(LH_REC_PARAM_FIRSTPASS_DISTAPPROX),
    VCH_PARAM(LH_REC_PARAM_RESULTSTRATEGY),
    VCH_PARAM(LH_REC_PARAM_SPEAKER_ADAPTATION),
    VCH_PARAM(LH_CTX_PARAM_ACCURACY),
    VCH_PARAM(LH_CTX_PARAM_MAXNBEST),
    VCH_PARAM(LH_CTX_PARAM_MAXNBEST_SECONDPASS),
    VCH_PARAM(LH_CTX_PARAM_TSILENCE_FX),
    VCH_PARAM(LH_CTX_PARAM_TSILENCE),
    VCH_PARAM(LH_CTX_PARAM_TANYSPEECH),
    VCH_PARAM(LH_CTX_PARAM_INITBEAMWIDTH),
    VCH_PARAM(LH_CTX_PARAM_DECODING_STRATEGY),
    VCH_PARAM(LH_CTX_PARAM_IG_LOWCONF),
    VCH_PARAM(LH_CTX_PARAM_IG_HIGHCONF),
    VCH_PARAM(LH_CTX_PARAM_GATE_TAGCONF),
    VCH_PARAM(LH_CTX_PARAM_GATE_WORDCONF),
    VCH_PARAM(LH_CTX_PARAM_TIMEOUT_SPEECH),
    VCH_PARAM(LH_CTX_PARAM_INVALID),
};

#undef VCH_PARAM

struct ValueName {
  const char *name;
  int64_t value;
};

// The lookup goes from name to number, so several names may share one number. The combined warp
// factors are sums of the single ones: 2 + 4 = 6 for MF and 2 + 4 + 8 = 14 for MFC. Names are not
// tied to a parameter: "LH_TRUE" gives 1 wherever it is used as a value.
const ValueName kValueNames[] = {
    {"LH_FALSE", 0},
    {"LH_TRUE", 1},
    {"LH_FX_NEUTRAL_WARPFACTOR", 1},
    {"LH_FX_MALE_WARPFACTOR", 2},
    {"LH_FX_FEMALE_WARPFACTOR", 4},
    {"LH_FX_CHILD_WARPFACTOR", 8},
    {"LH_FX_AUTOSELECT_MF_WARPFACTOR", 6},
    {"LH_FX_AUTOSELECT_MFC_WARPFACTOR", 14},
    {"LH_FX_AUTOSELECT_WARPFACTOR", 6},
    {"LH_FX_STANDARD_ADAPTATION", 0},
    {"LH_FX_FAST_ADAPTATION", 1},
    {"LH_FX_FASTACMOD5_ADAPTATION", 2},
    {"LH_RESULTSTRATEGY_DEFAULT", 0},
    {"LH_RESULTSTRATEGY_ALL_AT_FIRST", 1},
    {"LH_RESULTSTRATEGY_ONLY_FIRST", 2},
    {"LH_REC_SPEAKER_PROFILE_AUTOMATIC", 0},
    {"LH_REC_SPEAKER_PROFILE_APPLY", 1},
    {"LH_REC_SPEAKER_PROFILE_TRAIN", 2},
    {"LH_REC_SPEAKER_PROFILE_DISABLE", 3},
    {"LH_REC_SPEAKER_PROFILE_CONTINUOUS", 4},
    {"LH_REC_EXTRAEVENT_ENABLE_FALSE", 0},
    {"LH_REC_EXTRAEVENT_ENABLE_TRUE", 1},
    {"LH_REC_EXTRAEVENT_ENABLE_AUTOMATIC", 2},
    {"LH_CTX_DECODING_STRATEGY_FORWARD", 0},
    {"LH_CTX_DECODING_STRATEGY_BACKWARD", 1},
    {"LH_FSTCTX_WORDSCORE_MODE_WORDPENALTY", 1},
    {"LH_FSTCTX_WORDSCORE_MODE_UNIFORM", 2},
    {"LH_FSTCTX_WORDSCORE_MODE_SLM", 3},
};

struct ComponentPrefix {
  const char *prefix;
  int32_t component;
};

// No prefix here is the start of another, so the order of the rows does not matter. A new prefix
// that breaks this would have to stand before the shorter one.
const ComponentPrefix kComponentPrefixes[] = {
    {"LH_AUDIOSOURCE", vch_eComponentAudioSource}, {"LH_FX", vch_eComponentFx},   {"LH_JB", vch_eComponentJb},
    {"LH_GATEREC", vch_eComponentGateRec},         {"LH_REC", vch_eComponentRec}, {"LH_CTX", vch_eComponentCtx},
};

// Relies on the array being zeroed at allocation: elements that failed before their path was
// copied hold null, which free ignores. The image and plugin pointers are not owned and stay
// untouched.
void freeContextPaths(vch_ContextConfig *contexts, uint32_t count) {
  if (contexts == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) free(contexts[i].filePath);
}

// Reads one "contexts" element into ctx (already initialised); false when
// the element is not valid or memory runs out.
bool parseContext(const rapidjson::Value &element, vch_ContextConfig *ctx) {
  // RapidJSON's FindMember requires an object, so this check has to come first.
  if (!element.IsObject()) return false;
  auto id = element.FindMember("id");
  auto type = element.FindMember("type");
  auto path = element.FindMember("filepath");
  // IsInt accepts whole numbers in the 32-bit signed range: -3 passes, while 1.5 and 4294967296
  // are refused.
  if (id == element.MemberEnd() || !id->value.IsInt()) return false;
  if (type == element.MemberEnd() || !type->value.IsString()) return false;
  if (path == element.MemberEnd() || !path->value.IsString()) return false;
  const char *typeName = type->value.GetString();
  // The comparison is case-sensitive, so "Rec" is refused. Plugin contexts need pointers that text
  // cannot carry, so they have no name here.
  if (strcmp(typeName, "rec") == 0) {
    ctx->type = vch_eContextRec;
  } else if (strcmp(typeName, "gateRec") == 0) {
    ctx->type = vch_eContextGateRec;
  } else if (strcmp(typeName, "sem3") == 0) {
    ctx->type = vch_eContextSem3;
  } else {
    return false;
  }
  ctx->id = id->value.GetInt();
  // Optional: when it is absent, the value set by the caller stays, which is 1 in
  // vch_ParseConfiguration. A number such as 1 is not taken for a boolean.
  auto load = element.FindMember("load");
  if (load != element.MemberEnd()) {
    if (!load->value.IsBool()) return false;
    ctx->load = load->value.GetBool() ? 1 : 0;
  }
  // The text belongs to the rapidjson document, which is gone once parsing returns, so the record
  // needs its own copy. Being the last step, it leaves nothing to undo on the earlier failures.
  ctx->filePath = vch_DuplicateString(path->value.GetString());
  return ctx->filePath != nullptr;
}

}  // namespace

// Fills a local record and copies it to out at the end, so out is unchanged on failure.
bool vch_ParseParameter(const rapidjson::Value &object, vch_Parameter *out) {
  if (out == nullptr || !object.IsObject()) return false;
  auto name = object.FindMember("name");
  auto value = object.FindMember("value");
  if (name == object.MemberEnd() || !name->value.IsString()) return false;
  if (value == object.MemberEnd()) return false;
  vch_Parameter parameter{};
  if (!vch_GetParameterIdByName(name->value.GetString(), &parameter.id)) return false;
  // Whole numbers are taken as they are and strings go through the value table. Fractions,
  // booleans and integers beyond int64 fall through to the refusal.
  if (value->value.IsInt64()) {
    parameter.value = value->value.GetInt64();
  } else if (value->value.IsString()) {
    if (!vch_GetParameterValueByName(value->value.GetString(), &parameter.value)) return false;
  } else {
    return false;
  }
  if (!vch_GetComponentIdByName(name->value.GetString(), &parameter.component)) return false;
  // Gate recognisers and contexts exist several times over, so the parameter has to say which one
  // it means. For the other components contextId is not read and stays 0.
  if (parameter.component == vch_eComponentGateRec || parameter.component == vch_eComponentCtx) {
    auto contextId = object.FindMember("contextId");
    if (contextId == object.MemberEnd() || !contextId->value.IsInt()) return false;
    parameter.contextId = contextId->value.GetInt();
  }
  *out = parameter;
  return true;
}

extern "C" {

// Returns a plain value with no memory behind it. The caller still has to set at least
// eventCallback, without which vch_Create refuses the record.
vch_Config vch_ConfigInit(void) {
  vch_Config config;
  memset(&config, 0, sizeof config);
  config.heapType = vch_eHeapMapped;
  config.acmodLoadType = vch_eLoadFile;
  return config;
}

vch_Config *vch_ParseConfiguration(const char *text) {
  if (text == nullptr) return nullptr;
  rapidjson::Document doc;
  // Iterative, so that a file nested however deeply cannot exhaust the stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text);
  if (doc.HasParseError() || !doc.IsObject()) return nullptr;
  auto acmod = doc.FindMember("acmodFilepath");
  auto contexts = doc.FindMember("contexts");
  if (acmod == doc.MemberEnd() || !acmod->value.IsString()) return nullptr;
  if (contexts == doc.MemberEnd() || !contexts->value.IsArray()) return nullptr;

  // Allocated with malloc because vch_ConfigFree ends by passing the record itself to free.
  vch_Config *config = static_cast<vch_Config *>(malloc(sizeof(vch_Config)));
  if (config == nullptr) return nullptr;
  *config = vch_ConfigInit();
  config->acmodFilePath = vch_DuplicateString(acmod->value.GetString());
  if (config->acmodFilePath == nullptr) {
    vch_ConfigFree(config);
    return nullptr;
  }

  const rapidjson::Value &ctxArray = contexts->value;
  // An empty array is valid and leaves contexts null with a count of 0.
  if (ctxArray.Size() > 0) {
    config->contexts = static_cast<vch_ContextConfig *>(calloc(ctxArray.Size(), sizeof(vch_ContextConfig)));
    if (config->contexts == nullptr) {
      vch_ConfigFree(config);
      return nullptr;
    }
  }
  // Set before the loop, so that vch_ConfigFree reaches the paths already copied when a later
  // element fails.
  config->contextCount = ctxArray.Size();
  bool contextsValid = true;
  for (rapidjson::SizeType i = 0; i < ctxArray.Size(); ++i) {
    vch_ContextConfig *ctx = &config->contexts[i];
    ctx->loadType = vch_eLoadFile;
    ctx->load = 1;
    // Every element is visited, even after a failing one.
    if (!parseContext(ctxArray[i], ctx)) contextsValid = false;
  }
  if (!contextsValid) {
    vch_ConfigFree(config);
    return nullptr;
  }

  auto params = doc.FindMember("params");
  if (params != doc.MemberEnd()) {
    if (!params->value.IsArray()) {
      vch_ConfigFree(config);
      return nullptr;
    }
    const rapidjson::Value &paramArray = params->value;
    if (paramArray.Size() > 0) {
      config->params = static_cast<vch_Parameter *>(calloc(paramArray.Size(), sizeof(vch_Parameter)));
      if (config->params == nullptr) {
        vch_ConfigFree(config);
        return nullptr;
      }
      config->paramCount = paramArray.Size();
      // Stops at the first invalid element. Parameters own no memory of their own, so freeing the
      // array is enough.
      for (rapidjson::SizeType i = 0; i < paramArray.Size(); ++i) {
        if (!vch_ParseParameter(paramArray[i], &config->params[i])) {
          vch_ConfigFree(config);
          return nullptr;
        }
      }
    }
  }
  return config;
}

// Meant for records from vch_ParseConfiguration; one held by value from vch_ConfigInit must not be
// passed, as the record itself is freed. The instance memory, heap block and model image belong to
// the caller and are left alone.
void vch_ConfigFree(vch_Config *config) {
  if (config == nullptr) return;
  free(config->acmodFilePath);
  freeContextPaths(config->contexts, config->contextCount);
  free(config->contexts);
  free(config->params);
  free(config);
}

// Needs an exact match and leaves id unchanged when there is none.
bool vch_GetParameterIdByName(const char *name, uint64_t *id) {
  if (name == nullptr || id == nullptr) return false;
  for (const ParameterName &row : kParameterNames) {
    if (strcmp(row.name, name) == 0) {
      *id = row.id;
      return true;
    }
  }
  return false;
}

bool vch_GetParameterValueByName(const char *name, int64_t *value) {
  if (name == nullptr || value == nullptr) return false;
  for (const ValueName &row : kValueNames) {
    if (strcmp(row.name, name) == 0) {
      *value = row.value;
      return true;
    }
  }
  return false;
}

// Compares just the length of each prefix, so the rest of the name is not checked:
// "LH_FX_PARAM_AGC" matches "LH_FX" and gives 1. Whether the full name exists is for
// vch_GetParameterIdByName to decide.
bool vch_GetComponentIdByName(const char *name, int32_t *component) {
  if (name == nullptr || component == nullptr) return false;
  for (const ComponentPrefix &row : kComponentPrefixes) {
    if (strncmp(row.prefix, name, strlen(row.prefix)) == 0) {
      *component = row.component;
      return true;
    }
  }
  return false;
}

char *vch_DuplicateString(const char *text) {
  if (text == nullptr) return nullptr;
  // Counts the terminating zero, so memcpy brings it along. The caller releases the copy with
  // free.
  size_t length = strlen(text) + 1;
  char *copy = static_cast<char *>(malloc(length));
  if (copy != nullptr) memcpy(copy, text, length);
  return copy;
}

}  // extern "C"
