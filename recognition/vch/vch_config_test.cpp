/*
 * Tests the JSON configuration parser, the name lookups behind it and the string copy helper. Most
 * cases go through parse, which wraps the returned record in an owning pointer, so that
 * vch_ConfigFree also runs on each record that was built. One test reads a full configuration back
 * field by field. Another feeds a list of broken texts that must all give null, and the rest call
 * the lookups and vch_ParseParameter directly.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "recognition/vch/vch.h"
#include "recognition/vch/vch_json_config.h"

namespace {

struct ConfigDeleter {
  // The record holds nested malloc'd memory, so the default delete would be wrong here. unique_ptr
  // skips this call when the parser returned null.
  void operator()(vch_Config *c) const { vch_ConfigFree(c); }
};
using ConfigPtr = std::unique_ptr<vch_Config, ConfigDeleter>;

ConfigPtr parse(const std::string &text) { return ConfigPtr(vch_ParseConfiguration(text.c_str())); }

// Nearly all members have zero as their empty value, and the two type fields are zero because file
// loading and the mapped heap are numbered 0.
TEST(VchConfig, InitIsAllEmpty) {
  vch_Config c = vch_ConfigInit();
  EXPECT_EQ(c.instanceMemory, nullptr);
  EXPECT_EQ(c.eventCallback, nullptr);
  EXPECT_EQ(c.heapType, 0);
  EXPECT_EQ(c.contexts, nullptr);
  EXPECT_EQ(c.contextCount, 0u);
  EXPECT_EQ(c.acmodLoadType, 0);
  EXPECT_EQ(c.acmodFilePath, nullptr);
  EXPECT_EQ(c.params, nullptr);
  EXPECT_EQ(c.paramCount, 0u);
  EXPECT_EQ(c.noResultText, 0);
  EXPECT_EQ(c.noInitialGateArming, 0);
  EXPECT_EQ(c.baseInitData, nullptr);
}

TEST(VchConfig, ParsesAFullConfiguration) {
  // Also covers what the parser tolerates: white space around the text, unknown members ("unused",
  // "other"), a missing "load" and a negative id.
  ConfigPtr c = parse(R"(  {
    "acmodFilepath": "am/acmod.dat",
    "unused": [1, 2],
    "contexts": [
      {"id": 1, "type": "gateRec", "filepath": "ctx/wuw.dat", "load": false},
      {"id": 2, "type": "rec", "filepath": "ctx/slm.dat", "other": "x"},
      {"id": -3, "type": "sem3", "filepath": "ctx/sem.dat", "load": true},
      {"id": 4, "type": "rec", "filepath": "ctx/dyn.dat", "load": false}
    ],
    "params": [
      {"name": "LH_FX_PARAM_TSILENCE", "value": 600},
      {"name": "LH_REC_PARAM_RESULTSTRATEGY", "value": "LH_RESULTSTRATEGY_ONLY_FIRST", "contextId": 99},
      {"name": "LH_CTX_PARAM_MAXNBEST", "value": 5, "contextId": 2},
      {"name": "LH_GATEREC_PARAM_GARBAGE", "value": "LH_TRUE", "contextId": 1},
      {"name": "LH_FX_PARAM_INCLUDEPCMINFEATURES", "value": -7}
    ]
  }  )");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->acmodFilePath, "am/acmod.dat");
  EXPECT_EQ(c->acmodLoadType, vch_eLoadFile);
  EXPECT_EQ(c->eventCallback, nullptr);
  ASSERT_EQ(c->contextCount, 4u);
  // The type column holds the enum numbers: 0 for rec, 1 for gateRec, 2 for sem3. The second
  // context has no "load" in the text, so its 1 comes from the default.
  const struct {
    int32_t id, type;
    const char *path;
    uint8_t load;
  } expected[] = {{1, 1, "ctx/wuw.dat", 0}, {2, 0, "ctx/slm.dat", 1}, {-3, 2, "ctx/sem.dat", 1}, {4, 0, "ctx/dyn.dat", 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(c->contexts[i].id, expected[i].id) << i;
    EXPECT_EQ(c->contexts[i].type, expected[i].type) << i;
    EXPECT_STREQ(c->contexts[i].filePath, expected[i].path) << i;
    EXPECT_EQ(c->contexts[i].load, expected[i].load) << i;
    EXPECT_EQ(c->contexts[i].loadType, vch_eLoadFile) << i;
  }
  ASSERT_EQ(c->paramCount, 5u);
  EXPECT_EQ(c->params[0].id, uint64_t{LH_FX_PARAM_TSILENCE});
  EXPECT_EQ(c->params[0].value, 600);
  EXPECT_EQ(c->params[0].component, vch_eComponentFx);
  EXPECT_EQ(c->params[1].id, uint64_t{LH_REC_PARAM_RESULTSTRATEGY});
  // The text gave a name as the value; the value table turns LH_RESULTSTRATEGY_ONLY_FIRST into 2.
  EXPECT_EQ(c->params[1].value, 2);
  EXPECT_EQ(c->params[1].component, vch_eComponentRec);
  EXPECT_EQ(c->params[1].contextId, 0);  // ignored outside components 3 and 5
  EXPECT_EQ(c->params[2].component, vch_eComponentCtx);
  EXPECT_EQ(c->params[2].contextId, 2);
  EXPECT_EQ(c->params[3].component, vch_eComponentGateRec);
  EXPECT_EQ(c->params[3].contextId, 1);
  EXPECT_EQ(c->params[3].value, 1);
  // Compared with the literal number rather than the macro, so a changed engine constant would
  // show up here.
  EXPECT_EQ(c->params[4].id, 0x761D1B39u);
  // Values are signed and are not range-checked against the parameter.
  EXPECT_EQ(c->params[4].value, -7);
}

// Empty arrays are valid and allocate nothing, which is why params stays null.
TEST(VchConfig, EmptyContextsAndParams) {
  ConfigPtr c = parse(R"({"acmodFilepath": "a", "contexts": [], "params": []})");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->contextCount, 0u);
  EXPECT_EQ(c->paramCount, 0u);
  EXPECT_EQ(c->params, nullptr);
}

// The first group breaks the document itself or its two required members, the next ones a context
// or a parameter element. Apart from the texts that are not valid JSON objects, a case is meant to
// have a single fault, so that a failing line points at one check. 4294967296 is 2 to the power of
// 32 and does not fit the 32-bit id.
TEST(VchConfig, InvalidConfigurationsGiveNothing) {
  const char *cases[] = {
      "",
      "{",
      "[]",
      R"({"acmodFilepath": "a", "contexts": []} x)",
      R"({"contexts": []})",
      R"({"acmodFilepath": 1, "contexts": []})",
      R"({"acmodFilepath": "a"})",
      R"({"acmodFilepath": "a", "contexts": {}})",
      // contexts elements
      R"({"acmodFilepath": "a", "contexts": [5]})",
      R"({"acmodFilepath": "a", "contexts": [{"type": "rec", "filepath": "f"}]})",
      R"({"acmodFilepath": "a", "contexts": [{"id": 1.5, "type": "rec", "filepath": "f"}]})",
      R"({"acmodFilepath": "a", "contexts": [{"id": 4294967296, "type": "rec", "filepath": "f"}]})",
      R"({"acmodFilepath": "a", "contexts": [{"id": 1, "type": "plugin", "filepath": "f"}]})",
      R"({"acmodFilepath": "a", "contexts": [{"id": 1, "type": "rec"}]})",
      R"({"acmodFilepath": "a", "contexts": [{"id": 1, "type": "rec", "filepath": "f", "load": 1}]})",
      // a bad element followed by good ones: all are read, then nothing is returned
      R"({"acmodFilepath": "a", "contexts": [{"id": 1, "type": "Rec", "filepath": "f"},
          {"id": 2, "type": "rec", "filepath": "g"}, {"id": 3, "type": "sem3", "filepath": "h"}]})",
      // params
      R"({"acmodFilepath": "a", "contexts": [], "params": {}})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [3]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"value": 1}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_FX_PARAM_TSILENCE"}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_FX_PARAM_NOPE", "value": 1}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_FX_PARAM_TSILENCE", "value": "LH_MAYBE"}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_FX_PARAM_TSILENCE", "value": 1.5}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_FX_PARAM_TSILENCE", "value": true}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_CTX_PARAM_TSILENCE", "value": 1}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_CTX_PARAM_TSILENCE", "value": 1,
          "contextId": "2"}]})",
      R"({"acmodFilepath": "a", "contexts": [], "params": [{"name": "LH_GATEREC_PARAM_GARBAGE", "value": 1}]})",
      R"({"acmodFilepath": "a", "contexts": [{"id": 1, "type": "rec", "filepath": "f"}],
          "params": [{"name": "LH_FX_PARAM_TSILENCE", "value": 1}, {"name": "bad", "value": 1}]})",
  };
  // The text is printed on failure, since the loop would otherwise not show which case was
  // accepted. In the last case a context path has already been copied when the parameter fails, so
  // it also runs the cleanup of a partly built record.
  for (const char *text : cases) EXPECT_EQ(parse(text), nullptr) << text;
  EXPECT_EQ(vch_ParseConfiguration(nullptr), nullptr);
}

TEST(VchConfig, FreeAcceptsNothing) { vch_ConfigFree(nullptr); }

TEST(VchConfig, ParameterNameLookups) {
  uint64_t id = 0;
  EXPECT_TRUE(vch_GetParameterIdByName("LH_FX_PARAM_INCLUDEPCMINFEATURES", &id));
  // Literal numbers again pin the engine's constants, while the timeout below is checked against
  // its macro.
  EXPECT_EQ(id, 0x761D1B39u);
  EXPECT_TRUE(vch_GetParameterIdByName("LH_CTX_PARAM_INVALID", &id));
  EXPECT_EQ(id, 0x7FFFFFFFu);
  EXPECT_TRUE(vch_GetParameterIdByName("LH_AUDIOSOURCE_PARAM_TIMEOUT", &id));
  EXPECT_EQ(id, uint64_t{LH_AUDIOSOURCE_PARAM_TIMEOUT});
  // The match is exact: a trailing space or a bare prefix must not find a row.
  EXPECT_FALSE(vch_GetParameterIdByName("LH_FX_PARAM_TSILENCE ", &id));
  EXPECT_FALSE(vch_GetParameterIdByName("LH_FX_PARAM", &id));
  EXPECT_FALSE(vch_GetParameterIdByName(nullptr, &id));
  EXPECT_FALSE(vch_GetParameterIdByName("LH_FX_PARAM_TSILENCE", nullptr));

  const struct {
    const char *name;
    int64_t value;
  } values[] = {{"LH_FALSE", 0},
                {"LH_TRUE", 1},
                {"LH_FX_AUTOSELECT_MFC_WARPFACTOR", 14},
                {"LH_FX_AUTOSELECT_WARPFACTOR", 6},
                {"LH_REC_SPEAKER_PROFILE_CONTINUOUS", 4},
                {"LH_FSTCTX_WORDSCORE_MODE_SLM", 3}};
  // The start value of -1 is not among the expected numbers, so a lookup that reports success
  // without writing is caught.
  for (const auto &v : values) {
    int64_t value = -1;
    EXPECT_TRUE(vch_GetParameterValueByName(v.name, &value)) << v.name;
    EXPECT_EQ(value, v.value) << v.name;
  }
  int64_t value = 0;
  // Value names are case-sensitive too.
  EXPECT_FALSE(vch_GetParameterValueByName("LH_true", &value));
  EXPECT_FALSE(vch_GetParameterValueByName(nullptr, &value));

  // Has one name for each of the six prefixes. The REC and GATEREC rows show that the prefix is
  // matched from the start of the name, not somewhere inside it.
  const struct {
    const char *name;
    int32_t component;
  } components[] = {{"LH_AUDIOSOURCE_PARAM_TIMEOUT", 0}, {"LH_FX_PARAM_AGC", 1},
                    {"LH_JB_PARAM_BUFFER_SIZE", 2},      {"LH_GATEREC_PARAM_GARBAGE", 3},
                    {"LH_REC_PARAM_GARBAGE", 4},         {"LH_CTX_PARAM_ACCURACY", 5}};
  for (const auto &c : components) {
    int32_t component = -1;
    EXPECT_TRUE(vch_GetComponentIdByName(c.name, &component)) << c.name;
    EXPECT_EQ(component, c.component) << c.name;
  }
  int32_t component = 0;
  // No row starts like this name. The empty name fails as well, because it is shorter than any
  // prefix.
  EXPECT_FALSE(vch_GetComponentIdByName("LH_SEM3_PARAM_X", &component));
  EXPECT_FALSE(vch_GetComponentIdByName("", &component));
  EXPECT_FALSE(vch_GetComponentIdByName("LH_FX", nullptr));
}

TEST(VchConfig, ParseParameterFromAnObject) {
  rapidjson::Document doc;
  doc.Parse(R"({"name": "LH_CTX_PARAM_TIMEOUT_SPEECH", "value": 3000, "contextId": 7})");
  vch_Parameter p{};
  // The document's root serves as the parameter object, as it could when a request holds a single
  // parameter.
  ASSERT_TRUE(vch_ParseParameter(doc, &p));
  EXPECT_EQ(p.id, uint64_t{LH_CTX_PARAM_TIMEOUT_SPEECH});
  EXPECT_EQ(p.value, 3000);
  EXPECT_EQ(p.component, vch_eComponentCtx);
  EXPECT_EQ(p.contextId, 7);
  // Parsing again replaces the root with an array. It must be refused before any member lookup,
  // which RapidJSON allows on objects only.
  doc.Parse("[1]");
  EXPECT_FALSE(vch_ParseParameter(doc, &p));
}

TEST(VchConfig, DuplicateString) {
  char *copy = vch_DuplicateString("abc");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "abc");
  // The copy comes from malloc, so it goes back through free and not delete.
  free(copy);
  EXPECT_EQ(vch_DuplicateString(nullptr), nullptr);
}

}  // namespace
