// Slot value normalisation: number and date/time grammars deliver one user
// id per word (hi32 a tag of up to four characters, first character in the
// lowest byte; lo32 the word's value), custom slots map words to the
// canonical texts of their elements.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/log/log.h"
#include "core/string_utils.h"
#include "dialogue/dm_slot.h"
#include "recognition/result_ds.h"

namespace tev {
namespace dm {

namespace {

const char *const kSource = "result_ds";

// Number tags.
constexpr uint32_t kTagN = 0x4E;
constexpr uint32_t kTagKPerN = 0x6E2F6B;     // k/n
constexpr uint32_t kTagSpelled = 0x5350454C;  // LEPS
constexpr uint32_t kTagDozen = 0x44545A44;    // DZTD
constexpr uint32_t kTagDecimal = 0x46;        // F
constexpr uint32_t kTagSlash = 0x2F;          // /
constexpr uint32_t kTagMillion = 0x6E2A4D;    // M*n
constexpr uint32_t kTagThousand = 0x6E2A6B;   // k*n
constexpr uint32_t kTagHundred = 0x6E2A68;    // h*n
constexpr uint32_t kTagComma = 0x2C;          // ,
constexpr uint32_t kTagMinus = 0x2D;          // -
constexpr uint32_t kTagRatio = 0x52;          // R
// Must differ from 0, because 0 is the tag of an id that carries a plain value.
constexpr uint32_t kTagNone = 0xFFFFFFFFu;    // no previous tag

// These tags are only remembered as the previous tag. The hundred tag is among them because it
// multiplies the current group without closing it, so it must not set the multiplier flag. In the
// D1n to D6n range a step of 0x100 changes only the digit, as from 0x6E3144 to 0x6E3244.
bool isNeutralNumberTag(uint32_t tag) {
  if (tag >= 0x6E3144 && tag <= 0x6E3644 && (tag - 0x6E3144) % 0x100 == 0) return true;  // D1n-D6n
  return tag == 0x6E2A6461 || tag == 0x6E373944 || tag == 0x06E2A313 || tag == kTagHundred ||
         tag == 0x6E2A31;
}

// Spelled digits as a number; 0 when there are none or they do not convert.
uint64_t spelledValue(const std::string &digits) {
  if (digits.empty()) return 0;
  // strtoull reports overflow through errno and does not clear it on success, so it is reset
  // first. A number too large for 64 bits gives 0.
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(digits.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return 0;
  return v;
}

uint32_t tagOf(uint64_t id) { return static_cast<uint32_t>(id >> 32); }
uint32_t valueOf(uint64_t id) { return static_cast<uint32_t>(id & 0xFFFFFFFFu); }

template <typename... Args>
std::string formatText(const char *format, Args... args) {
  // The first call only measures and the second writes; the extra byte is for the terminating
  // zero.
  int size = std::snprintf(nullptr, 0, format, args...);
  if (size < 0) return std::string();
  std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size) + 1]);
  std::snprintf(buffer.get(), static_cast<size_t>(size) + 1, format, args...);
  return std::string(buffer.get(), static_cast<size_t>(size));
}

}  // namespace

std::string formatFixed6(double value) { return formatText("%.6f", value); }

// Does nothing unless the first id has the number tag. A tagged id announces the meaning of the
// next id with tag 0, which holds the value; `previous` links the two. `g` is the group being
// built and `sum` the finished thousands and millions. For 2, thousand 1000, 3, hundred 100, 5: g
// is 2, sum becomes 2000, g goes from 3 to 300 to 305, and the text is 2305.000000.
void evaluateNumberIds(ResultSlot &slot) {
  if (slot.ids.empty() || tagOf(slot.ids.front()) != kTagN) return;
  uint32_t g = 0;
  uint32_t sum = 0;
  uint32_t previous = kTagNone;
  uint64_t integerPart = 0;
  uint32_t fractionNumber = 0;
  uint64_t fractionBase = 1;
  bool multiplier = false, slash = false, decimal = false, ratio = false, spelled = false,
       dozen = false, negative = false;
  std::string spelledDigits;
  auto wholePart = [&]() -> uint64_t {
    // Once spelling was announced, the digit text alone is the whole part and g and sum do not
    // count.
    return spelled ? spelledValue(spelledDigits) : static_cast<uint64_t>(g + sum);
  };

  for (uint64_t id : slot.ids) {
    uint32_t tag = tagOf(id);
    uint32_t v = valueOf(id);
    if (tag == kTagKPerN || isNeutralNumberTag(tag)) {
      previous = tag;
    } else if (tag == kTagSpelled) {
      spelled = true;
      previous = tag;
    } else if (tag == kTagDozen) {
      dozen = true;
      previous = tag;
    } else if (tag == kTagDecimal) {
      decimal = true;
      previous = tag;
    } else if (tag == kTagSlash) {
      slash = true;
      previous = tag;
    } else if (tag == kTagMillion || tag == kTagThousand) {
      // Marks the group as finished: the value that follows multiplies g and moves the product
      // into sum.
      multiplier = true;
      previous = tag;
    } else if (tag == kTagComma) {
      // What was read so far becomes the integer part, and the words that follow start again from
      // zero as the fraction.
      integerPart = wholePart();
      spelledDigits.clear();
      g = 0;
      sum = 0;
    } else if (tag == kTagMinus) {
      negative = true;
    } else if (tag == kTagRatio) {
      integerPart = wholePart();
      g = 0;
      sum = 0;
      ratio = true;
      previous = tag;
    } else if (tag == 0) {
      if (previous == kTagMillion || previous == kTagHundred || previous == kTagThousand) {
        // A multiplier with nothing before it counts once, so thousand alone is 1000.
        uint32_t x = g == 0 ? v : g * v;
        if (multiplier) {
          sum += x;
          g = 0;
          multiplier = false;
        } else {
          g = x;
        }
      } else if (previous == kTagDozen) {
        // The value after a dozen tag is dropped, because the factor 12 is applied once at the
        // end: 2 and a dozen give 24.
        continue;  // the previous tag stays
      } else if (previous == kTagKPerN && ratio) {
        // The words since the ratio tag are the numerator and v is the unit fraction in
        // millionths. For 1, ratio, 3 and 250000 the result is 1 + 250000 * 3 * 0.000001 = 1.75.
        fractionBase = wholePart();
        g = 0;
        sum = 0;
        fractionNumber = v;
      } else if (previous == kTagSlash && ratio) {
        // Here the base is the number words alone, also when spelled.
        fractionBase = static_cast<uint64_t>(g + sum);
        fractionNumber = v;
      } else if (spelled && v < 10) {
        spelledDigits += std::to_string(v);
      } else {
        g += v;
      }
      previous = kTagNone;
    } else {
      previous = kTagNone;
    }
  }
  g = sum + g;

  double value = 0.0;
  // A fraction without a numerator counts as one: base 0 becomes 1, so 500000 millionths alone
  // give 0.5.
  double base = fractionBase == 0 ? 1.0 : static_cast<double>(fractionBase);
  if (decimal && !ratio) {
    // Joined as text, so spelled digits keep their leading zeros: 3, a comma, then spelled 0 and 5
    // give 3.05.
    std::string text = std::to_string(integerPart) + "." +
                       (spelled && !spelledDigits.empty() ? spelledDigits : std::to_string(g));
    value = std::strtod(text.c_str(), nullptr);
  } else if (ratio && !decimal) {
    if (slash) {
      value = base / static_cast<double>(fractionNumber);
    } else {
      value = static_cast<double>(integerPart) + fractionNumber * base * 0.000001;
    }
  } else if (ratio && decimal) {
    value = static_cast<double>(integerPart) + fractionNumber * base * 0.000001;
  } else {
    value = spelled ? static_cast<double>(spelledValue(spelledDigits)) : static_cast<double>(g);
  }
  if (dozen) value *= 12;
  std::string text = (negative ? "-" : "") + formatFixed6(value);
  // The text also replaces the spoken words. As values is no longer empty, normaliseSlotValues
  // then skips the custom slot lookup.
  slot.values.push_back(text);
  slot.orthography = text;
}

// Does nothing unless the first id opens a time, a date or a part of the day. A marker tag is kept
// in `previous` and the next id with tag 0 is read in its meaning; an unknown tag clears it, so
// the value behind it is ignored. The loop only stores the parts, and the clock arithmetic waits
// until all of them are known.
void evaluateDateTimeIds(ResultSlot &slot) {
  if (slot.ids.empty()) return;
  uint32_t first = tagOf(slot.ids.front());
  if (first != 0x44 && first != 0x54 && first != 0x74 && first != 0x4472 && first != 0x5472) {
    return;
  }
  unsigned hours = 0, minutes = 0, seconds = 0, day = 0, month = 0, year = 0, weekday = 0,
           partials = 0, partOfDay = 0, amPm = 0;
  bool timeSeen = false, dateSeen = false, beforeHours = false, hoursSeen = false,
       partOfDaySeen = false, amPmSeen = false, timeBeforeAfter = false, dateBeforeAfter = false;
  bool timeAbsolute = true, dateAbsolute = true;
  unsigned timeDirection = 0, dateDirection = 0;
  std::string timeSign, dateSign;
  uint32_t previous = 0;  // none
  (void)seconds;
  (void)weekday;

  for (uint64_t id : slot.ids) {
    uint32_t tag = tagOf(id);
    unsigned v = valueOf(id);
    switch (tag) {
      case 0x54:
      case 0x5472:
        timeSeen = true;
        // The second form of the marker makes the time an offset, which gets a sign if a direction
        // was given.
        if (tag == 0x5472) timeAbsolute = false;
        previous = 0;
        continue;
      case 0x44:
      case 0x4472:
        dateSeen = true;
        if (tag == 0x4472) dateAbsolute = false;
        previous = 0;
        continue;
      case 0x48: case 0x4872: case 0x4D: case 0x4D72: case 0x53: case 0x5372: case 0x64:
      case 0x6472: case 0x6D: case 0x6D72: case 0x79: case 0x7972: case 0x41: case 0x4172:
      case 0x50: case 0x70: case 0x73: case 0x74: case 0x55: case 0x5A:
        previous = tag;
        continue;
      case 0:
        break;
      default:
        previous = 0;
        continue;
    }
    switch (previous) {
      case 0x73:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Before/After");
        // The direction belongs to the time once a time marker was read and to the date otherwise,
        // so the order of the ids decides.
        if (timeSeen) {
          timeBeforeAfter = true;
          timeDirection = v;
        } else {
          dateBeforeAfter = true;
          dateDirection = v;
        }
        break;
      case 0x50:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Getting partials");
        partials = v;
        if (!hoursSeen) beforeHours = true;
        break;
      case 0x74:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Getting part of the day ");
        partOfDay = v;
        partOfDaySeen = true;
        break;
      case 0x48:
      case 0x4872:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Hours time");
        hours = v;
        hoursSeen = true;
        break;
      case 0x4D:
      case 0x4D72:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Minutes time");
        minutes = v;
        if (!hoursSeen) beforeHours = true;
        break;
      case 0x53:
      case 0x5372:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Seconds time");
        seconds = v;
        break;
      case 0x64:
      case 0x6472:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Day date");
        day = v;
        break;
      case 0x6D:
      case 0x6D72:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Month date");
        month = v;
        break;
      case 0x79:
      case 0x7972:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Year date");
        year = v;
        break;
      case 0x41:
      case 0x4172:
        log_message(LOG_DBG, kSource, __LINE__, "BL: Weekday");
        weekday = v;
        break;
      case 0x70:
        log_message(LOG_DBG, kSource, __LINE__, "BL: AM/PM");
        amPm = v;
        amPmSeen = true;
        break;
      default:
        break;
    }
    previous = 0;
  }

  std::string text;
  // Hours are unsigned, so 0 has to go to 23 explicitly instead of wrapping to a huge number.
  auto hourBack = [&]() { hours = hours == 0 ? 23 : hours - 1; };
  if (timeSeen) {
    log_message(LOG_DBG, kSource, __LINE__, "BL: Calculating partials");
    if (timeAbsolute) {
      // Without a direction, a partial named before the hour falls in the hour before it: 30 and
      // then 8 give 07:30. With one, 15 after 8 gives 08:15 and 15 before 8 gives 07:45.
      if (!timeBeforeAfter) {
        if (partials != 0 && beforeHours) {
          minutes = partials;
          hourBack();
        }
      } else if (timeDirection != 0) {
        if (partials != 0) minutes = partials;
      } else {
        hourBack();
        minutes = 60 - (partials != 0 ? partials : minutes);
      }
    } else {
      // The minutes of an offset may exceed an hour, so 90 minutes become 01:30.
      hours += minutes / 60;
      minutes = minutes % 60;
      if (timeBeforeAfter) timeSign = timeDirection != 0 ? "+" : "-";
    }
    if (partOfDaySeen) {
      log_message(LOG_DBG, kSource, __LINE__, "BL: Calculating part of the day");
      // Whether an hour moves depends on the part of the day as well: 4 with part 4 becomes 16,
      // while 2 with part 4 stays 2.
      if (((hours == 1 || hours == 2) && (partOfDay == 2 || partOfDay == 3)) ||
          ((hours == 3 || hours == 4) && partOfDay >= 2 && partOfDay <= 4) ||
          (hours >= 6 && hours <= 12 && partOfDay >= 3 && partOfDay <= 6)) {
        hours += 12;
      }
    }
    // The limit of 12 keeps an hour already moved by the part of the day from being moved twice.
    if (amPmSeen && amPm == 1 && hours <= 12) hours += 12;
    if (!dateSeen) text = formatText("%s%02u:%02u", timeSign.c_str(), hours, minutes);
  }
  if (dateSeen) {
    if (!dateAbsolute && dateBeforeAfter) dateSign = dateDirection != 0 ? "+" : "-";
    if (timeSeen) {
      text = formatText("%s%04u-%02u-%02u %s%02u:%02u", dateSign.c_str(), year, month, day,
                        timeSign.c_str(), hours, minutes);
    } else {
      // Parts that were not spoken print as zeros: day 3 of month 5 without a year gives
      // 0000-05-03.
      text = formatText("%s%04u-%02u-%02u", dateSign.c_str(), year, month, day);
    }
  }
  // Reached only when the ids start with a part of the day and hold no time or date marker; part 2
  // gives PoD_2.
  if (!timeSeen && !dateSeen) {
    text = partOfDaySeen ? formatText("PoD_%u", partOfDay) : std::string("Y-m-d H:M:S");
  }
  if (text.size() > 79) text.resize(79);
  log_message(LOG_DBG, kSource, __LINE__, "%s", text.c_str());
  log_message(LOG_DBG, kSource, __LINE__, "%02d:%02d %02d-%02d-%02d", static_cast<int>(hours),
              static_cast<int>(minutes), static_cast<int>(day), static_cast<int>(month),
              static_cast<int>(year));
  slot.values.push_back(text);
  // When a part of the day was given the spoken words stay, and the computed text is found only in
  // values.
  if (!partOfDaySeen) slot.orthography = text;
}

void applyCustomSlotElements(ResultSlot &slot, const dmSlot &description) {
  const auto *custom = dynamic_cast<const dmCustomSlot *>(&description);
  // Other kinds of slot have no elements to compare with, so the slot is left unchanged.
  if (custom == nullptr) return;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = slot.orthography.find(',', start);
    // Without a further comma, npos - start still exceeds what is left, so substr takes the whole
    // rest. Even empty words give one part.
    parts.push_back(normalizeSpaces(slot.orthography.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const std::string &part : parts) {
    for (const IntentRecord &element : custom->elements) {
      if (element.forms.empty()) continue;
      // Only the first form of an element is compared, by exact text, and the canonical text is
      // stored whichever synonym was spoken. A part without a match adds nothing, so values need
      // not line up with the parts.
      const SlotRecord &form = element.forms.front();
      bool match = part == form.canonical;
      for (size_t i = 0; !match && i < form.synonyms.size(); ++i) match = part == form.synonyms[i];
      if (match) slot.values.push_back(form.canonical);
    }
  }
}

// At most one of the two steps acts, since they require different tags on the first id. No custom
// slot lookup follows here.
void evaluateSlotIds(ResultSlot &slot) {
  evaluateNumberIds(slot);
  evaluateDateTimeIds(slot);
}

void normaliseSlotValues(ResultSlot &slot, SlotList slots) {
  if (!slot.ids.empty()) {
    evaluateNumberIds(slot);
    evaluateDateTimeIds(slot);
  }
  // Custom elements are tried only while there is no value. The first description of the slot's
  // type decides, even if none of its elements matches.
  if (!slot.values.empty()) return;
  for (const auto &description : slots) {
    if (description && description->type == slot.name) {
      applyCustomSlotElements(slot, *description);
      return;
    }
  }
}

}  // namespace dm
}  // namespace tev
