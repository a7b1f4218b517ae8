/*
 * Writes a list of recognition results to the log for diagnosis, one block per result with intent,
 * confidence and slots. Both printers walk the list in its given order and pass each slot to one
 * shared helper, which adds a line per user id. They only read the list, so a call changes nothing
 * for later steps, and an empty list leaves just the rule lines.
 */
#include "recognition/result.h"

#include "core/log/log.h"

namespace tev {
namespace dm {

namespace {

const char *const kSource = "result_ds";
const char *const kRule = "=======================================================";

void logIds(const ResultSlot &slot) {
  for (uint64_t id : slot.ids) {
    // The id is split into its high and low 32 bits, so 0x4E00000005 appears as 0x0000004e :
    // 0x00000005, with the tag first and the value second.
    log_message(LOG_DBG, kSource, __LINE__, "%s : 0x%08x : 0x%08x", slot.name.c_str(),
                static_cast<unsigned>(id >> 32), static_cast<unsigned>(id & 0xFFFFFFFFu));
  }
}

}  // namespace

void printNBestResults(const std::vector<Result> &results) {
  log_message(LOG_DBG, kSource, __LINE__, "%s", kRule);
  for (const Result &r : results) {
    log_message(LOG_DBG, kSource, __LINE__,
                "==================== NBEST Result ======================");
    log_message(LOG_DBG, kSource, __LINE__, "normalized orthography: %s",
                r.normalizedOrthography.c_str());
    log_message(LOG_DBG, kSource, __LINE__, "intent: %s", r.intent.c_str());
    log_message(LOG_DBG, kSource, __LINE__, "confidence : %d", static_cast<int>(r.confidence));
    log_message(LOG_DBG, kSource, __LINE__, "slots: ");
    for (const ResultSlot &s : r.slots) {
      log_message(LOG_DBG, kSource, __LINE__, "%s : %s ", s.name.c_str(), s.orthography.c_str());
      logIds(s);
    }
  }
  log_message(LOG_DBG, kSource, __LINE__, "%s", kRule);
}

void printSem3Results(const std::vector<Result> &results) {
  log_message(LOG_DBG, kSource, __LINE__, "%s", kRule);
  for (const Result &r : results) {
    log_message(LOG_DBG, kSource, __LINE__,
                "==================== SEM3 Result ======================");
    log_message(LOG_INF, kSource, __LINE__, "(%u) intent: %s", static_cast<unsigned>(r.confidence),
                r.intent.c_str());
    log_message(LOG_DBG, kSource, __LINE__, "slots: ");
    for (const ResultSlot &s : r.slots) {
      // These three fields are left out as slots, but their ids are still logged below.
      if (s.name != "Topic" && s.name != "Domain" && s.name != "id") {
        log_message(LOG_INF, kSource, __LINE__, "  %s : %s ", s.name.c_str(),
                    s.orthography.c_str());
      }
      logIds(s);
    }
  }
}

}  // namespace dm
}  // namespace tev
