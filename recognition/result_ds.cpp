/*
 * Turns recogniser output in three shapes, JSON text, an N-best engine object and a semantic
 * result object, into one list of Result records. The readers gather the words and user ids of a
 * slot first and only then call setDescriptionTag and normaliseSlotValues, which work on the name,
 * words and ids. A failure cuts the reading short, and the caller gets what was read so far,
 * possibly an empty list. Only the semantic reader takes the intent from its input;
 * collapseResults compares that intent when it folds a list into one result.
 */
#include "recognition/result_ds.h"

#include <cctype>

#include "core/log/log.h"
#include "core/string_utils.h"

namespace tev {
namespace dm {

namespace {

const char *const kSource = "result_ds";

// Removes every occurrence of `part` from `text`.
std::string removeAll(std::string text, const std::string &part) {
  // `part` must not be empty, as find would then match at the same place for ever. The search goes
  // on from the cut, since the text behind it has moved up.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

// A null word counts as empty text, because a std::string must not be built from a null pointer.
std::string withoutIda(const char *word) { return removeAll(word ? word : "", "_ida_"); }

// The low 32 bits of an integer member; 0 when absent or not an integer.
uint32_t memberU32(const rapidjson::Value &object, const char *name) {
  // `object` must be a JSON object, as rapidjson requires for FindMember; the callers test
  // IsObject first.
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return 0;
  const rapidjson::Value &v = it->value;
  if (v.IsUint64()) return static_cast<uint32_t>(v.GetUint64());
  // Reached only for negative numbers. The casts keep the bit pattern, so -1 gives 0xFFFFFFFF.
  if (v.IsInt64()) return static_cast<uint32_t>(static_cast<uint64_t>(v.GetInt64()));
  return 0;
}

// A text member; empty when absent or not a string.
std::string memberText(const rapidjson::Value &object, const char *name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::string();
  // The length is passed so that text with an embedded zero byte is copied whole.
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Empty text is blank too. The cast is needed because std::isspace is undefined for negative
// values, which bytes above 0x7F give where char is signed.
bool isBlank(const std::string &text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

ResultSlot freshSlot() {
  ResultSlot slot;
  slot.pending = true;
  slot.inIntent = false;
  return slot;
}

// The handle is set to null after the attempt, even a failed one, so a second call does nothing. A
// null handle is accepted, which lets error paths call this whether or not the object was created.
void closeObj(LH_OBJ &obj, const char *what) {
  if (lh_ObjIsNull(obj) == LH_TRUE) return;
  if (lh_ObjClose(&obj) != LH_OK) {
    log_message(LOG_ERR, kSource, __LINE__, "Error during lh_ObjClose(%s)", what);
  }
  obj = lh_GetNullObj();
}

}  // namespace

// Walks the item tree depth first and gathers it into the first slot of `working`, which must
// already exist. An item with an `_items` array is a group and can give the name; a leaf gives
// words and perhaps an id. The recursion adds no slots, so the reference taken here stays valid.
void readNBestItem(const rapidjson::Value &item, Result &working) {
  ResultSlot &slot = working.slots.front();
  if (!item.IsObject()) return;
  auto items = item.FindMember("_items");
  if (items != item.MemberEnd() && items->value.IsArray()) {
    // The outermost group with a non-empty name wins and the names of groups below it are ignored.
    // With SLM#city around a group named street, the slot is city and takes the words of both.
    if (slot.name.empty()) {
      slot.name = removeAll(memberText(item, "_name"), "SLM#");
      slot.tag = slot.name;
      slot.confidence = memberU32(item, "_conf");
    }
    for (const rapidjson::Value &child : items->value.GetArray()) readNBestItem(child, working);
    return;
  }
  slot.orthography += " " + normalizeSpaces(removeAll(memberText(item, "_orthography"), "_ida_"));
  // Both halves are needed, otherwise the leaf adds words but no id. Halves 0x4E and 5 become
  // 0x4E00000005; hi is 64 bits wide so that the shift keeps its bits.
  if (item.HasMember("_userID.hi32") && item.HasMember("_userID.lo32")) {
    uint64_t hi = memberU32(item, "_userID.hi32");
    uint64_t lo = memberU32(item, "_userID.lo32");
    slot.ids.push_back((hi << 32) | lo);
  }
}

bool isDynamicSlotName(const ResultSlot &slot, const std::vector<DynamicSlotContent> &contents) {
  for (const DynamicSlotContent &content : contents) {
    // Only the part after the first '#' is compared: content named app#city matches the slot city,
    // and a name without '#' is compared whole.
    size_t hash = content.slotName.find('#');
    std::string name =
        hash == std::string::npos ? content.slotName : content.slotName.substr(hash + 1);
    if (name == slot.name) return true;
  }
  return false;
}

void setDescriptionTag(ResultSlot &slot, SlotList slots) {
  for (const auto &description : slots) {
    // The first description of this type wins, and null entries are skipped. Without a match the
    // description tag keeps its old value.
    if (description && description->type == slot.name) {
      slot.descriptionTag = description->tag;
      return;
    }
  }
}

std::vector<Result> readNBestJsonResult(const std::string &json, uint32_t minConfidence,
                                        SlotList slots,
                                        const std::vector<DynamicSlotContent> &dynamicSlots) {
  std::vector<Result> results;
  if (isBlank(json)) return results;
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return results;

  auto isSpeech = doc.FindMember("_isSpeech");
  auto hypotheses = doc.FindMember("_hypotheses");
  if (isSpeech != doc.MemberEnd()) {
    log_message(LOG_DBG, kSource, __LINE__, "Is speech: %s", memberText(doc, "_isSpeech").c_str());
    // A timeout counts only together with an empty hypothesis array. It is returned as a single
    // result with the intent "timeout", so the caller can tell it from input that gave nothing.
    if (isSpeech->value.IsString() && std::string(isSpeech->value.GetString()) == "timeout" &&
        hypotheses != doc.MemberEnd() && hypotheses->value.IsArray() &&
        hypotheses->value.Empty()) {
      log_message(LOG_WRN, kSource, __LINE__, "No Speech - Leading Silence Timeout");
      Result timeout;
      timeout.intent = "timeout";
      results.push_back(timeout);
      return results;
    }
  }
  // `_isInGrammar` only has to be present; its value is not read.
  if (hypotheses == doc.MemberEnd() || isSpeech == doc.MemberEnd() ||
      !doc.HasMember("_isInGrammar") || !hypotheses->value.IsArray() ||
      hypotheses->value.Empty()) {
    return results;
  }

  int index = 0;
  for (const rapidjson::Value &hypothesis : hypotheses->value.GetArray()) {
    // A hypothesis that is no object has neither a confidence nor items.
    uint32_t confidence = hypothesis.IsObject() ? memberU32(hypothesis, "_conf") : 0;
    // The list is taken to run best first, so the first hypothesis below the limit ends the loop:
    // with a limit of 5000, confidences 7000, 4000 and 6000 keep one result. An entry that is no
    // object counts as 0, so it ends the loop under a positive limit and is merely skipped under a
    // limit of 0.
    if (confidence < minConfidence) {
      log_message(LOG_WRN, kSource, __LINE__, "Confidence %d < %d  of the hypothesis %d",
                  static_cast<int>(confidence), static_cast<int>(minConfidence), index);
      break;
    }
    ++index;
    if (!hypothesis.IsObject()) continue;
    auto items = hypothesis.FindMember("_items");
    if (items == hypothesis.MemberEnd() || !items->value.IsArray()) continue;

    Result r;
    for (const rapidjson::Value &item : items->value.GetArray()) {
      // A new working record per top-level item keeps words and ids from running over into the
      // next item.
      Result working;
      working.slots.push_back(freshSlot());
      readNBestItem(item, working);
      ResultSlot s = working.slots.front();
      // Items without a name are plain words: they join the texts below but have no description or
      // values to look up.
      if (!s.name.empty()) {
        setDescriptionTag(s, slots);
        normaliseSlotValues(s, slots);
      }
      s.orthography = normalizeSpaces(s.orthography);
      // The normalised text takes the first value if normalisation found one, next a placeholder
      // such as __SLOT_city__ for a dynamic slot, and otherwise the words.
      if (!s.values.empty()) {
        r.normalizedOrthography += " " + normalizeSpaces(s.values.front());
      } else if (!s.name.empty() && !dynamicSlots.empty() && isDynamicSlotName(s, dynamicSlots)) {
        r.normalizedOrthography += " __SLOT_" + s.name + "__ ";
      } else {
        r.normalizedOrthography += " " + s.orthography;
      }
      r.orthography += " " + s.orthography;
      // Tested after both texts are extended, so an unnamed item has still added its words
      // although it gives no slot.
      if (!s.name.empty() && !s.orthography.empty()) r.slots.push_back(s);
    }
    r.confidence = confidence;
    r.normalizedOrthography = normalizeSpaces(r.normalizedOrthography);
    r.orthography = normalizeSpaces(r.orthography);
    results.push_back(r);
  }
  return results;
}

std::vector<Result> readNBestResult(LH_OBJ result, uint32_t minConfidence, SlotList slots) {
  std::vector<Result> results;
  LH_S32 isSpeech = 0;
  // A leading silence timeout gives an empty list here, while readNBestJsonResult returns a result
  // for it. If the query itself fails, reading goes on.
  if (lh_NBestResultIsSpeech(result, &isSpeech) == LH_OK && isSpeech == 3) {
    log_message(LOG_WRN, kSource, __LINE__, "No Speech - Leading Silence Timeout");
    return results;
  }
  LH_BOOL hasInterface = LH_FALSE;
  if (lh_ObjHasInterface(result, LH_IID_NBESTRESULT, &hasInterface) != LH_OK) {
    log_message(LOG_ERR, kSource, __LINE__, "bad result");
    return results;
  }
  if (hasInterface != LH_TRUE) return results;
  size_t count = 0;
  if (lh_NBestResultGetNbrHypotheses(result, &count) != LH_OK) {
    log_message(LOG_ERR, kSource, __LINE__, "bad num hyp");
    return results;
  }
  const LH_U64 *confidences = nullptr;
  size_t confidenceCount = 0;
  // The levels are indexed by hypothesis number below, so their count must equal the number of
  // hypotheses.
  if (lh_NBestResultBorrowConfLevels(result, &confidences, &confidenceCount) != LH_OK ||
      confidences == nullptr || confidenceCount == 0 || confidenceCount != count) {
    return results;
  }
  for (size_t i = 0; i < count; ++i) {
    // Weak hypotheses are skipped one by one, unlike in the JSON reader, which stops at the first.
    if (confidences[i] < minConfidence) continue;
    Result r;
    log_message(LOG_DBG, kSource, __LINE__, "Hypothesis #%u:", static_cast<unsigned>(i));
    log_message(LOG_DBG, kSource, __LINE__, "CNF:%lu ", static_cast<unsigned long>(confidences[i]));
    r.confidence = static_cast<uint32_t>(confidences[i]);
    const LH_CHAR **words = nullptr;
    size_t wordCount = 0;
    // If this call fails the hypothesis is still kept, with an empty normalised text.
    if (lh_NBestResultBorrowTerminalOrthographies(result, i, &words, &wordCount) == LH_OK &&
        words != nullptr) {
      for (size_t w = 0; w < wordCount; ++w) r.normalizedOrthography += " " + withoutIda(words[w]);
    }
    r.normalizedOrthography = normalizeSpaces(r.normalizedOrthography);
    log_message(LOG_DBG, kSource, __LINE__, "Normalized ortography: %s",
                r.normalizedOrthography.c_str());

    const LH_CHAR **tags = nullptr;
    const size_t *tagWordCounts = nullptr;
    size_t tagCount = 0;
    if (lh_NBestResultBorrowTerminalOrthographiesInTag(result, i, &tags, &tagWordCounts,
                                                       &tagCount) == LH_OK &&
        tags != nullptr) {
      for (size_t t = 0; t < tagCount; ++t) {
        ResultSlot s = freshSlot();
        s.name = tags[t] ? tags[t] : "";
        log_message(LOG_INF, kSource, __LINE__, "Tag: %s", s.name.c_str());
        const LH_CHAR **inTag = nullptr;
        size_t inTagCount = 0;
        // This array is fetched, not borrowed, so it has to go back through the Return call once
        // its words are copied.
        if (lh_NBestResultFetchTerminalOrthographiesInTag(result, i, tags[t], 0, &inTag,
                                                          &inTagCount) == LH_OK &&
            inTag != nullptr) {
          for (size_t w = 0; w < inTagCount; ++w) s.orthography += " " + withoutIda(inTag[w]);
          lh_NBestResultReturnTerminalOrthographiesInTag(result, inTag);
        }
        s.orthography = normalizeSpaces(s.orthography);
        log_message(LOG_DBG, kSource, __LINE__, "Tag: %s , Ort: %s", s.name.c_str(),
                    s.orthography.c_str());
        const LH_USERID *ids = nullptr;
        size_t idCount = 0;
        if (lh_NBestResultBorrowTerminalUserIDsInTag(result, i, tags[t], 0, &ids, &idCount) ==
                LH_OK &&
            ids != nullptr) {
          for (size_t k = 0; k < idCount; ++k) {
            log_message(LOG_DBG, kSource, __LINE__, "UserID nr:%zu lo32:0x%08x hi32:0x%08x",
                        idCount, static_cast<unsigned>(ids[k].lo32),
                        static_cast<unsigned>(ids[k].hi32));
            // The cast must come before the shift, because shifting a 32-bit value by 32 is
            // undefined.
            s.ids.push_back((static_cast<uint64_t>(ids[k].hi32) << 32) | ids[k].lo32);
          }
        }
        // Runs once words and ids are complete, as normalisation reads both and may replace the
        // words.
        if (!s.name.empty()) {
          setDescriptionTag(s, slots);
          normaliseSlotValues(s, slots);
        }
        r.slots.push_back(s);
      }
    }
    results.push_back(r);
  }
  return results;
}

std::vector<Result> readSem3Result(LH_OBJ result, uint32_t maxAlternatives,
                                   uint32_t minProbability, SlotList slots) {
  std::vector<Result> results;
  LH_BOOL hasInterface = LH_FALSE;
  if (lh_ObjHasInterface(result, LH_IID_SEMANTICRESULT, &hasInterface) != LH_OK) {
    log_message(LOG_ERR, kSource, __LINE__, "Error checking sem3 result interface");
    return results;
  }
  if (hasInterface != LH_TRUE) return results;
  size_t unfolded = 0;
  // The two limits are applied only here; the loop below takes whatever alternatives the iterator
  // delivers.
  if (lh_SemanticResultNodeUnfoldAll(result, maxAlternatives, minProbability, &unfolded) != LH_OK) {
    log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultNodeUnfoldAll");
    return results;
  }
  LH_OBJ iterator = lh_GetNullObj();
  if (lh_SemanticResultCreateIterator(result, &iterator) != LH_OK) {
    log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultCreateIterator");
    closeObj(iterator, "sem_result_iterator");
    return results;
  }
  LH_BOOL hasNext = LH_FALSE;
  if (lh_SemanticResultIteratorHasNext(iterator, &hasNext) != LH_OK) {
    log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultIteratorHasNext");
    closeObj(iterator, "sem_result_iterator");
    return results;
  }
  // An error inside the loop ends it but keeps the results gathered before.
  while (hasNext == LH_TRUE) {
    Result r;
    LH_OBJ node = lh_GetNullObj();
    if (lh_SemanticResultIteratorCreateNext(iterator, &node) != LH_OK) {
      log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultIteratorCreateNext");
      closeObj(node, "sem_result_node");
      break;
    }
    // Reads one alternative; false ends the reading after the node is closed.
    auto readNode = [&]() -> bool {
      // Returning from the lambda, not from the function, makes each early exit still pass the
      // lh_ObjClose(&node) call below.
      LH_U32 probability = 0;
      LH_BOOL valid = LH_FALSE;
      if (lh_SemanticResultNodeGetProbability(node, &probability, &valid) != LH_OK ||
          valid != LH_TRUE) {
        log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultNodeGetProbability");
        return false;
      }
      r.confidence = probability;
      const LH_CHAR **topic = nullptr;
      size_t topicCount = 0;
      if (lh_SemanticResultNodeBorrowStrings(node, "Topic", &topic, &topicCount) != LH_OK) {
        log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultNodeBorrowStrings");
        return false;
      }
      // An alternative without a Topic is still a result, with its confidence but no intent or
      // slots.
      if (topicCount == 0 || topic == nullptr) return true;
      r.intent = topic[0] ? topic[0] : "";
      const LH_CHAR **names = nullptr;
      size_t nameCount = 0;
      // The names stay fetched until lh_SemanticResultReturnFieldNames, so errors in the loop
      // below clear ok and break instead of returning.
      if (lh_SemanticResultFetchFieldNames(result, &names, &nameCount) != LH_OK) {
        log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultFetchFieldNames");
        return false;
      }
      bool ok = true;
      for (size_t f = 0; f < nameCount && names != nullptr; ++f) {
        std::string field = names[f] ? names[f] : "";
        ResultSlot s = freshSlot();
        // The last dot splits the field: a.b.c gives the name a.b and the tag c. A field without a
        // dot has no tag.
        size_t dot = field.rfind('.');
        if (dot != std::string::npos) {
          s.name = field.substr(0, dot);
          s.tag = field.substr(dot + 1);
        } else {
          s.name = field;
        }
        const LH_CHAR **strings = nullptr;
        size_t stringCount = 0;
        if (lh_SemanticResultNodeBorrowStrings(node, field.c_str(), &strings, &stringCount) !=
            LH_OK) {
          log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultNodeBorrowStrings");
          ok = false;
          break;
        }
        std::string joined;
        for (size_t k = 0; k < stringCount && strings != nullptr; ++k) {
          // The comma matters: applyCustomSlotElements splits the words at commas to look up each
          // part.
          if (k > 0) joined += ", ";
          joined += withoutIda(strings[k]);
        }
        s.orthography = normalizeSpaces(joined);
        const LH_S32 *lows = nullptr;
        const LH_S32 *highs = nullptr;
        size_t idCount = 0;
        if (lh_SemanticResultNodeFetchIntegerField(node, field.c_str(), &lows, &highs, &idCount) !=
            LH_OK) {
          log_message(LOG_ERR, kSource, __LINE__,
                      "Error during lh_SemanticResultNodeFetchIntegerField");
          ok = false;
          break;
        }
        for (size_t k = 0; k < idCount && lows != nullptr && highs != nullptr; ++k) {
          if (lows[k] == -1) continue;
          // Going through uint32_t stops sign extension: a low word of -2 widened directly would
          // set all the upper bits and hide the high word.
          s.ids.push_back((static_cast<uint64_t>(static_cast<uint32_t>(highs[k])) << 32) |
                          static_cast<uint32_t>(lows[k]));
        }
        // The ids must be copied before this call, since it gives the arrays back.
        if (lh_SemanticResultNodeReturnIntegerField(node, lows, highs) != LH_OK) {
          log_message(LOG_ERR, kSource, __LINE__,
                      "Error during lh_SemanticResultNodeReturnIntegerField");
          ok = false;
          break;
        }
        // The names come from the whole result, not from this node, so a field may have no words
        // here; it is then dropped.
        if (!s.name.empty() && !s.orthography.empty()) {
          setDescriptionTag(s, slots);
          normaliseSlotValues(s, slots);
          r.slots.push_back(s);
        }
      }
      if (lh_SemanticResultReturnFieldNames(result, names) != LH_OK) {
        log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultReturnFieldFieldNames");
        ok = false;
      }
      return ok;
    };
    bool ok = readNode();
    // Added only when the node was read to the end, so no half-filled result gets into the list. A
    // failed close afterwards ends the loop but leaves this result in.
    if (ok) results.push_back(r);
    if (lh_ObjClose(&node) != LH_OK) {
      log_message(LOG_ERR, kSource, __LINE__, "Error during lh_ObjClose(sem_result_node)");
      ok = false;
    }
    if (!ok) break;
    if (lh_SemanticResultIteratorHasNext(iterator, &hasNext) != LH_OK) {
      log_message(LOG_ERR, kSource, __LINE__, "Error during lh_SemanticResultIteratorHasNext");
      break;
    }
  }
  closeObj(iterator, "sem_result_iterator");
  return results;
}

void collapseResults(std::vector<Result> &results) {
  log_message(LOG_DBG, "result", __LINE__, "Colapse results");
  if (results.empty()) return;
  // A copy, because slots are added to it while the loop still reads the list, which holds this
  // same result as its first entry.
  Result first = results.front();
  for (const Result &r : results) {
    if (r.intent != first.intent) continue;
    // The distance is a percentage of the first confidence. With 8000 as the first, 5000 gives
    // 37.5 and is merged, 4000 gives exactly 50 and still is, and 3000 gives 62.5 and is not. A
    // first confidence of 0 counts as distance 0, which avoids the division and lets in all
    // results of the intent.
    float d = first.confidence == 0
                  ? 0.0f
                  : (static_cast<float>(first.confidence) - static_cast<float>(r.confidence)) /
                        static_cast<float>(first.confidence) * 100.0f;
    if (d > 50.0f) continue;
    for (const ResultSlot &slot : r.slots) {
      bool present = false;
      for (const ResultSlot &have : first.slots) {
        // Names alone decide, so a slot of the first result is never replaced by a later one with
        // other words. Slots added on the way count too: if two later results both bring the slot
        // date, the earlier one supplies it.
        if (have.name == slot.name) {
          present = true;
          break;
        }
      }
      if (!present) first.slots.push_back(slot);
    }
  }
  results.assign(1, first);
}

}  // namespace dm
}  // namespace tev
