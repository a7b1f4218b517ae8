/*
 * Turns a semantic recognition result into topics, reduces rival topics to one, and prints results
 * for inspection. extractTopics walks the alternatives through an engine iterator and, for a
 * programme selection, lets readField fill the slots, handing time fields to convertTimeField.
 * normaliseSlots then works on the finished list without touching the engine. Both walks over a
 * result unfold it before creating the iterator, and hold iterator and nodes in OpenObject so that
 * early exits still close them. Arrays of integers and field names are fetched from the engine and
 * have to be handed back to it.
 */
#include "apps/washerdialog/results.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "core/log/log.h"
#include "lh_consts.h"

// A macro and not a function, so that __LINE__ is the line of the failing call.
#define RESULTS_ERROR(...) log_message(LOG_ERR, "results", __LINE__, __VA_ARGS__)

namespace {

// Closes an engine object when it goes out of scope, so that no error path
// leaves an iterator or a node open. close() does it early and reports.
class OpenObject {
 public:
  // Starts out null, which lets the destructor run harmlessly when the engine call that should
  // have filled the object failed.
  OpenObject() : obj_(lh_GetNullObj()) {}
  ~OpenObject() {
    if (!lh_ObjIsNull(obj_)) lh_ObjClose(&obj_);
  }
  // Two copies would hold the same handle and close it twice.
  OpenObject(const OpenObject &) = delete;
  OpenObject &operator=(const OpenObject &) = delete;
  // Where an engine create call stores its new handle. Use it only while the object is empty,
  // since a handle already held would be overwritten without being closed.
  LH_OBJ *place() { return &obj_; }
  // Lends the handle; closing it stays with this object.
  LH_OBJ get() const { return obj_; }
  // Closing an empty object counts as success, so callers need not know whether creation got that
  // far.
  LH_ERROR close() { return lh_ObjIsNull(obj_) ? LH_OK : lh_ObjClose(&obj_); }

 private:
  LH_OBJ obj_;
};

// The order matters for the temperatures: the word temperature is read after the number and writes
// to the same slots, so it wins when both were said.
const char *const kSelectionFields[] = {
    "time_abs.TIME_ABS",         "time_rel.TIME_REL",
    "extra_settings.EXTRAS",     "spin_speed.SPIN_SPEED",
    "temperature.TEMPERATURE",   "word_temperature.WORD_TEMPERATURE",
    "program.PROGRAM",
};

// A decimal integer at the start of text (leading blanks and a sign), as
// long as it is not negative and fits 32 bits.
bool readTemperatureText(const char *text, int32_t *value) {
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  long long number = strtoll(text, &end, 10);
  // An end that has not moved means there were no digits, as in "forty". Text after the number is
  // accepted: " +30 degrees" gives 30. "99999999999" fits a long long but is refused by the
  // INT32_MAX test.
  if (end == text || errno == ERANGE || number < 0 || number > INT32_MAX) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// Reads one field of a "program_selection" alternative into its slots;
// false after an engine error (already logged).
bool readField(LH_OBJ node, const char *field, std::map<std::string, int32_t> *slots) {
  const LH_S32 *values = nullptr;
  const LH_S32 *keys = nullptr;
  size_t count = 0;
  // From here on the two arrays are on loan, so later failures set ok to false and fall through to
  // the return call instead of leaving at once.
  if (lh_SemanticResultNodeFetchIntegerField(node, field, &values, &keys, &count) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultNodeFetchIntegerField");
    return false;
  }
  const std::string name = field;
  // Both temperature fields share the slot "temperature.TEMPERATURE" and also have their spoken
  // text read.
  const bool temperature =
      name == "temperature.TEMPERATURE" || name == "word_temperature.WORD_TEMPERATURE";
  bool ok = true;
  if (count == 0) {
    // Nothing said for this field.
  } else if (name == "time_abs.TIME_ABS" || name == "time_rel.TIME_REL") {
    // A time needs the whole key and value sequence, whereas the other fields use just their first
    // value, with -1 meaning no id.
    convertTimeField(name, values, keys, count, slots);
  } else if (values[0] != -1) {
    (*slots)[temperature ? "temperature.TEMPERATURE" : name] = values[0];
  }
  // The text is read even if the id was -1, so an alternative can carry spoken degrees without an
  // id. normaliseSlots then takes the id as 0.
  if (temperature && count > 0) {
    const LH_CHAR **strings = nullptr;
    size_t stringCount = 0;
    if (lh_SemanticResultNodeBorrowStrings(node, field, &strings, &stringCount) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultNodeBorrowStrings");
      ok = false;
    } else if (stringCount > 0) {
      int32_t degrees = 0;
      if (readTemperatureText(strings[0], &degrees)) (*slots)["TEMPERATURE_ORTOGRAPHY"] = degrees;
    }
  }
  // The arrays go back to the engine on the error path too.
  if (lh_SemanticResultNodeReturnIntegerField(node, values, keys) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultNodeReturnIntegerField");
    ok = false;
  }
  return ok;
}

// Whether the result is a semantic one; logs an engine error with its text.
bool isSemanticResult(LH_OBJ result, const char *errorText) {
  // False means either an engine error or another kind of result; only the error is logged, and
  // extractTopics returns an empty list for both.
  LH_BOOL answer = LH_FALSE;
  if (lh_ObjHasInterface(result, LH_IID_SEMANTICRESULT, &answer) != LH_OK) {
    RESULTS_ERROR("%s", errorText);
    return false;
  }
  return answer == LH_TRUE;
}

// In the time code -1 stands for a part that was not said, since 0 is a real hour or minute.
bool given(int32_t v) { return v != -1; }

// The hour before h on a 24-hour clock.
int32_t hourBefore(int32_t h) { return h == 0 ? 23 : h - 1; }

// Evening, afternoon and night words move a clock hour into the second half
// of the day.
int32_t adjustForPeriod(int32_t h, int32_t t) {
  // Which values of t count depends on the hour: 7 with t 4 becomes 19, but 7 with t 2 stays 7,
  // while 1 with t 2 becomes 13. Twelve with t from 3 to 6 is midnight, 0. Hours above 12 pass
  // unchanged, so an hour already moved by "p" is not moved twice.
  if ((h == 1 || h == 2) && (t == 2 || t == 3)) return h + 12;
  if (h >= 3 && h <= 5 && t >= 2 && t <= 4) return h + 12;
  if (h >= 6 && h <= 11 && t >= 3 && t <= 5) return h + 12;
  if (h == 12 && t >= 3 && t <= 6) return 0;
  return h;
}

}  // namespace

// Works in three steps: collect the keys, pick the absolute or relative parts, then resolve
// directions and carries. Slots are written only for parts that were given, so values already in
// the map under other names survive.
void convertTimeField(const std::string &field, const int32_t *values, const int32_t *keys, size_t count,
                      std::map<std::string, int32_t> *slots) {
  bool absolute = false, relative = false;
  int32_t H = -1, M = -1, S = -1, rH = -1, rM = -1, rS = -1, P = -1, s = -1, p = -1, t = -1;
  // Keys whose value stands in the following entry; "s", "p" and "t" carry theirs in their own
  // entry.
  struct NextValue {
    int32_t key;
    int32_t *value;
  };
  const NextValue nextValues[] = {
      {timeKey("H"), &H},   {timeKey("M"), &M},   {timeKey("S"), &S}, {timeKey("rH"), &rH},
      {timeKey("rM"), &rM}, {timeKey("rS"), &rS}, {timeKey("P"), &P},
  };
  // For H 0 followed by a plain 5, the first entry sets H to 5 and the second matches no key. A
  // key in the last position has no following entry and is skipped. If a key comes twice, the
  // later one counts.
  for (size_t i = 0; i < count; ++i) {
    const int32_t key = keys[i];
    if (key == timeKey("T")) absolute = true;
    if (key == timeKey("rT")) relative = true;
    if (key == timeKey("s")) s = values[i];
    if (key == timeKey("p")) p = values[i];
    if (key == timeKey("t")) t = values[i];
    for (const NextValue &n : nextValues)
      if (key == n.key && i + 1 < count) *n.value = values[i + 1];
  }

  int32_t h, m, x;
  // The field name and the flag must agree, and the other flag must be absent; otherwise the
  // function returns with the slots untouched.
  if (field == "time_abs.TIME_ABS" && absolute && !relative) {
    (*slots)["TIME_TYPE"] = 0;
    // Twelve is left out, so 12 p.m. stays 12 while 7 p.m. becomes 19. This runs before the period
    // words, which then see the moved hour.
    if (H >= 0 && H <= 11 && p == 1) H += 12;
    if (given(H) && given(t)) H = adjustForPeriod(H, t);
    h = H, m = M, x = S;
  } else if (field == "time_rel.TIME_REL" && relative && !absolute) {
    (*slots)["TIME_TYPE"] = 1;
    h = rH, m = rM, x = rS;
  } else {
    return;
  }

  // Compared as unsigned, so that a value not given (-1) never counts as small.
  const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  // With hour 5 and P 30, direction 1 gives 5:30, while 0 and no direction both give 4:30. Hour 0
  // with P 15 and direction 0 wraps to 23:45. Another direction returns early, leaving TIME_TYPE
  // as the only slot written here.
  if (given(h) && u(P) <= 59) {
    // "half past", "quarter to": minutes relative to the hour.
    if (s == 0) h = hourBefore(h), m = 60 - P;
    else if (s == 1) m = P;
    else if (s == -1) h = hourBefore(h), m = P;
    else return;
    x = -1;
  } else if (given(h) && given(s) && u(m) <= 60) {
    // "ten to", "twenty past": spoken minutes before or after the hour.
    if (s == 0) h = hourBefore(h), m = 60 - m;
    else if (s == 1) {
    } else return;
    x = -1;
  } else {
    // Seconds are carried before minutes because they can push the minutes over the limit: 3725
    // seconds become 62 minutes 5 seconds, then 1 hour 2 minutes 5 seconds. The tests are strict,
    // so exactly 60 is kept as 60. Hours are not reduced to a day.
    if (given(x) && x > 60) {
      m = (given(m) ? m : 0) + x / 60;
      x %= 60;
    }
    if (given(m) && m > 60) {
      h = (given(h) ? h : 0) + m / 60;
      m %= 60;
    }
  }
  if (given(h)) (*slots)["TIME_HOURS"] = h;
  if (given(m)) (*slots)["TIME_MINUTES"] = m;
  if (given(x)) (*slots)["TIME_SECONDS"] = x;
}

TopicList extractTopics(LH_OBJ result, size_t maxAlternatives, uint32_t minProbability) {
  TopicList topics;
  if (!isSemanticResult(result, "Error checking sem3 result interface")) return topics;
  size_t unfolded = 0;
  if (lh_SemanticResultNodeUnfoldAll(result, maxAlternatives, minProbability, &unfolded) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultNodeUnfoldAll");
    return topics;
  }
  OpenObject iterator;
  if (lh_SemanticResultCreateIterator(result, iterator.place()) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultCreateIterator");
    return topics;
  }
  LH_BOOL hasNext = LH_FALSE;
  if (lh_SemanticResultIteratorHasNext(iterator.get(), &hasNext) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultIteratorHasNext");
    return topics;
  }
  while (hasNext == LH_TRUE) {
    OpenObject node;
    if (lh_SemanticResultIteratorCreateNext(iterator.get(), node.place()) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultIteratorCreateNext");
      return topics;
    }
    Topic topic;
    LH_BOOL present = LH_FALSE;
    // A probability that is not present is treated like an engine error and ends the walk, as
    // normaliseSlots ranks topics by it.
    if (lh_SemanticResultNodeGetProbability(node.get(), &topic.probability, &present) != LH_OK ||
        present != LH_TRUE) {
      RESULTS_ERROR("Error during lh_SemanticResultNodeGetProbability");
      return topics;
    }
    const LH_CHAR **names = nullptr;
    size_t nameCount = 0;
    if (lh_SemanticResultNodeBorrowStrings(node.get(), "Topic", &names, &nameCount) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultNodeBorrowStrings");
      return topics;
    }
    // An alternative without a topic name is passed over and the walk goes on.
    if (nameCount > 0) {
      topic.name = names[0];
      if (topic.name == "program_selection") {
        // Leaving here drops the half-read topic, because it joins the list only after its fields
        // were read.
        for (const char *field : kSelectionFields)
          if (!readField(node.get(), field, &topic.slots)) return topics;
      }
      // Added before the node is closed, so a failing close still keeps this topic.
      topics.push_back(topic);
    }
    if (node.close() != LH_OK) {
      RESULTS_ERROR("Error during lh_ObjClose(sem_result_node)");
      return topics;
    }
    if (lh_SemanticResultIteratorHasNext(iterator.get(), &hasNext) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultIteratorHasNext");
      return topics;
    }
  }
  return topics;
}

// Looks only at the topics that share the highest probability. Times are settled first, then
// temperatures, and the slots these passes have decided are taken out of the alternatives, so the
// general comparison at the end cannot overturn them.
TopicList normaliseSlots(TopicList topics) {
  if (topics.empty()) return topics;
  uint32_t highest = 0;
  for (const Topic &t : topics)
    if (t.probability > highest) highest = t.probability;
  std::vector<Topic> best;
  for (const Topic &t : topics)
    if (t.probability == highest) best.push_back(t);
  for (const Topic &t : best)
    if (t.name != best.front().name) return TopicList();

  Topic merged;
  merged.name = best.front().name;
  merged.probability = best.front().probability;

  // Time: kept only when every alternative that says it says the same.
  bool timeAgrees = true;
  bool haveHours = false, haveMinutes = false;
  int32_t hours = 0, minutes = 0;
  for (Topic &t : best) {
    // Hours and minutes are removed from every alternative even when they disagree, so a rejected
    // time cannot come back through the general pass. The value is read before the erase, which
    // invalidates the iterator.
    auto h = t.slots.find("TIME_HOURS");
    if (h != t.slots.end()) {
      if (haveHours && h->second != hours) timeAgrees = false;
      hours = h->second, haveHours = true;
      t.slots.erase(h);
    }
    auto m = t.slots.find("TIME_MINUTES");
    if (m != t.slots.end()) {
      if (haveMinutes && m->second != minutes) timeAgrees = false;
      minutes = m->second, haveMinutes = true;
      t.slots.erase(m);
    }
  }
  // One disagreement discards both parts. Hours 5 alone become 5:00, and hours from one
  // alternative combine with minutes from another.
  if (timeAgrees && (haveHours || haveMinutes)) {
    merged.slots["TIME_HOURS"] = haveHours ? hours : 0;
    merged.slots["TIME_MINUTES"] = haveMinutes ? minutes : 0;
  }

  // Temperature: only alternatives whose spoken temperature is one the
  // machine has take part; they must name one temperature.
  std::vector<int32_t> temperatures;
  for (const Topic &t : best) {
    auto o = t.slots.find("TEMPERATURE_ORTOGRAPHY");
    if (o == t.slots.end()) continue;
    const int32_t degrees = o->second;
    // An alternative heard as 50 is skipped, so its id cannot compete with that of one heard as
    // 40.
    if (degrees != 0 && degrees != 30 && degrees != 40 && degrees != 60 && degrees != 90) continue;
    auto v = t.slots.find("temperature.TEMPERATURE");
    const int32_t value = v == t.slots.end() ? 0 : v->second;
    // Comparing with the last entry is enough: ids 3, 3 leave one entry, while 3, 4, 3 leave
    // three, and only a list of exactly one is accepted.
    if (temperatures.empty() || temperatures.back() != value) temperatures.push_back(value);
  }
  // With none or several, the ids stay in the alternatives and the general pass drops them if they
  // differ.
  if (temperatures.size() == 1) {
    merged.slots["temperature.TEMPERATURE"] = temperatures.front();
    for (Topic &t : best) t.slots.erase("temperature.TEMPERATURE");
  }

  // Everything else: what the alternatives disagree on is dropped for good.
  std::map<std::string, bool> dropped;
  // A slot that only some alternatives have is kept. The dropped names are needed for three or
  // more: with 3001, 3002, 3001 the third would otherwise insert the value again.
  for (const Topic &t : best) {
    for (const auto &slot : t.slots) {
      if (dropped.count(slot.first)) continue;
      auto there = merged.slots.find(slot.first);
      if (there == merged.slots.end()) {
        merged.slots.insert(slot);
      } else if (there->second != slot.second) {
        merged.slots.erase(there);
        dropped[slot.first] = true;
      }
    }
  }
  return TopicList{merged};
}

std::ostream &printTopic(std::ostream &out, const Topic &topic) {
  out << "Intent: " << topic.name << "\nSlots:\n";
  for (const auto &slot : topic.slots) out << "  " << slot.first << ": " << slot.second << "\n";
  return out;
}

namespace {

// Prints one alternative's fields; false after an engine error (logged).
bool printAlternative(LH_OBJ node, const LH_CHAR *const *fieldNames, size_t fieldCount) {
  LH_U32 probability = 0;
  LH_BOOL present = LH_FALSE;
  if (lh_SemanticResultNodeGetProbability(node, &probability, &present) != LH_OK || present != LH_TRUE) {
    RESULTS_ERROR("Error during lh_SemanticResultNodeGetProbability");
    return false;
  }
  printf("  Maximum probability: %u\n", probability);
  for (size_t f = 0; f < fieldCount; ++f) {
    printf("    %s:\n", fieldNames[f]);
    const LH_S32 *values = nullptr;
    const LH_S32 *keys = nullptr;
    size_t count = 0;
    if (lh_SemanticResultNodeFetchIntegerField(node, fieldNames[f], &values, &keys, &count) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultNodeFetchIntegerField");
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      printf("       #%zu %x|%x", i, static_cast<unsigned>(keys[i]), static_cast<unsigned>(values[i]));
      // The decimal pair is left out when key or value is -1; the hexadecimal pair before it is
      // printed regardless.
      if (keys[i] != -1 && values[i] != -1) printf(" (%d|%d)", keys[i], values[i]);
      printf("\n");
    }
    // The arrays are returned before the strings are borrowed, so an error there leaves no array
    // on loan.
    if (lh_SemanticResultNodeReturnIntegerField(node, values, keys) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultNodeReturnIntegerField");
      return false;
    }
    const LH_CHAR **strings = nullptr;
    size_t stringCount = 0;
    if (lh_SemanticResultNodeBorrowStrings(node, fieldNames[f], &strings, &stringCount) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultNodeBorrowStrings");
      return false;
    }
    for (size_t i = 0; i < stringCount; ++i) printf("      txt %s\n", strings[i]);
  }
  return true;
}

}  // namespace

bool printSem3Result(LH_OBJ result, size_t maxAlternatives, uint32_t minProbability) {
  LH_BOOL answer = LH_FALSE;
  if (lh_ObjHasInterface(result, LH_IID_SEMANTICRESULT, &answer) != LH_OK) {
    RESULTS_ERROR("Error checking SEM3 result interface");
    return false;
  }
  if (answer != LH_TRUE) {
    RESULTS_ERROR("Received non-SEM3 result");
    return false;
  }
  const LH_CHAR **fieldNames = nullptr;
  size_t fieldCount = 0;
  if (lh_SemanticResultFetchFieldNames(result, &fieldNames, &fieldCount) != LH_OK) {
    RESULTS_ERROR("Error fething sem3 result filed names");
    return false;
  }
  // Once the field names are fetched, failures clear this flag instead of returning, so that
  // control reaches the calls at the end that give things back.
  bool ok = true;
  size_t unfolded = 0;
  OpenObject iterator;
  LH_BOOL hasNext = LH_FALSE;
  // The chain stops at the first failing step; hasNext is then still false and the loop is
  // skipped.
  if (lh_SemanticResultNodeUnfoldAll(result, maxAlternatives, minProbability, &unfolded) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultNodeUnfoldAll");
    ok = false;
  } else if (lh_SemanticResultCreateIterator(result, iterator.place()) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultCreateIterator");
    ok = false;
  } else if (lh_SemanticResultIteratorHasNext(iterator.get(), &hasNext) != LH_OK) {
    RESULTS_ERROR("Error during lh_SemanticResultIteratorHasNext");
    ok = false;
  }
  for (size_t i = 0; ok && hasNext == LH_TRUE; ++i) {
    printf("  SEM3 Alternative %zu\n", i);
    OpenObject node;
    if (lh_SemanticResultIteratorCreateNext(iterator.get(), node.place()) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultIteratorCreateNext");
      ok = false;
      break;
    }
    if (!printAlternative(node.get(), fieldNames, fieldCount)) {
      ok = false;
      break;
    }
    if (node.close() != LH_OK) {
      RESULTS_ERROR("Error during lh_ObjClose(semanticResultNode)");
      ok = false;
      break;
    }
    printf("\n");
    if (lh_SemanticResultIteratorHasNext(iterator.get(), &hasNext) != LH_OK) {
      RESULTS_ERROR("Error during lh_SemanticResultIteratorHasNext");
      ok = false;
    }
  }
  // The iterator and the field names go back on every path.
  if (iterator.close() != LH_OK && ok) {
    RESULTS_ERROR("Error closing semantic result iterator");
    ok = false;
  }
  if (fieldNames != nullptr && lh_SemanticResultReturnFieldNames(result, fieldNames) != LH_OK && ok) {
    RESULTS_ERROR("Error returning sem3 result filed names");
    ok = false;
  }
  fflush(stdout);
  return ok;
}
