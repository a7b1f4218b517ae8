// Reading the recogniser's semantic result into topics: the intent, its slot
// values and its probability, with spoken times turned into hours and
// minutes.
#ifndef APPS_WASHERDIALOG_RESULTS_H
#define APPS_WASHERDIALOG_RESULTS_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <ostream>
#include <string>

#include "lh.h"

struct Topic {
  std::string name;
  std::map<std::string, int32_t> slots;
  uint32_t probability = 0;
};

using TopicList = std::list<Topic>;

// Every alternative of the result (at most maxAlternatives, each of at least
// minProbability) that carries a "Topic", in the engine's order. An engine
// error ends the walk with what was read so far.
TopicList extractTopics(LH_OBJ result, size_t maxAlternatives, uint32_t minProbability);

// The most probable topic with the slots its equally probable rivals agree
// on; empty when those rivals name different topics.
TopicList normaliseSlots(TopicList topics);

// The whole result on standard output; false when the engine failed on the way.
bool printSem3Result(LH_OBJ result, size_t maxAlternatives, uint32_t minProbability);

std::ostream &printTopic(std::ostream &out, const Topic &topic);

// One time field ("time_abs.TIME_ABS" or "time_rel.TIME_REL") given as
// parallel arrays of values and key codes: stores "TIME_TYPE" and what was
// said of "TIME_HOURS", "TIME_MINUTES" and "TIME_SECONDS" into slots.
void convertTimeField(const std::string &field, const int32_t *values, const int32_t *keys, size_t count,
                      std::map<std::string, int32_t> *slots);

// The key code of a one- or two-letter time key ("H", "rM"): the first
// letter in the low byte.
constexpr int32_t timeKey(const char *code) {
  return code[1] == '\0' ? code[0] : (code[0] | (code[1] << 8));
}

#endif
