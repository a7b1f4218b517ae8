// Recognition result records. A result list is ordered best hypothesis
// first; every record is a plain value (copies are deep).
#ifndef RECOGNITION_RESULT_H
#define RECOGNITION_RESULT_H

#include <cstdint>
#include <string>
#include <vector>

namespace tev {
namespace dm {

struct ResultSlot {
  std::string name;
  std::vector<std::string> values;
  std::string tag;
  std::string descriptionTag;
  bool pending = true;
  std::string orthography;
  std::vector<uint64_t> ids;
  uint32_t confidence = 0;
  bool inIntent = false;
};

struct Result {
  std::string normalizedOrthography;
  std::string orthography;
  std::string intent;
  std::vector<ResultSlot> slots;
  uint32_t confidence = 0;
};

// The spoken forms of one element of a custom slot.
struct SlotRecord {
  std::string canonical;
  std::string prefix;
  std::string sufix;
  std::vector<std::string> synonyms;
};

// One element of a custom slot.
struct IntentRecord {
  std::string reference;
  std::string id;
  std::vector<SlotRecord> forms;
};

// Diagnostic dumps of a result list to the log.
void printNBestResults(const std::vector<Result> &results);
void printSem3Results(const std::vector<Result> &results);

}  // namespace dm
}  // namespace tev

#endif
