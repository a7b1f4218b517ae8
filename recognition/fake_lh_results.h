// A scripted stand-in for the engine's result objects (N-best and semantic),
// linked into the reader tests instead of the engine. It counts every
// object it hands out and every close, and can fail one named call.
#ifndef RECOGNITION_FAKE_LH_RESULTS_H
#define RECOGNITION_FAKE_LH_RESULTS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lh.h"

namespace fakelh {

struct Field {
  std::vector<std::string> strings;
  std::vector<int32_t> lows;   // -1: entry without id
  std::vector<int32_t> highs;
};

struct Alternative {
  uint32_t probability = 0;
  bool valid = true;
  std::map<std::string, Field> fields;  // "Topic" among them
};

struct Tag {
  std::string name;
  std::vector<std::string> words;
  std::vector<LH_USERID> ids;
};

struct Hypothesis {
  uint64_t confidence = 0;
  std::vector<std::string> words;
  std::vector<Tag> tags;
};

struct Script {
  // Semantic result.
  std::vector<std::string> fieldNames;
  std::vector<Alternative> alternatives;
  // N-best result.
  int32_t isSpeech = 0;
  std::vector<Hypothesis> hypotheses;
  // Interface answered by lh_ObjHasInterface.
  uint32_t interfaceId = 0;
  // The nth call (from 1) of this function fails with LH_E_INTERNAL.
  std::string failFunction;
  int failNth = 0;
};

void reset(const Script &script);
LH_OBJ resultObject();
// Objects handed out minus objects closed.
int openObjects();
// Fetched arrays not yet given back.
int outstandingArrays();

}  // namespace fakelh

#endif
