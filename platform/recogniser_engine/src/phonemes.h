// eSpeak NG phonemes mapped onto the US English model's phones.
#ifndef LH_PHONEMES_H
#define LH_PHONEMES_H

#include <string>
#include <vector>

namespace lhx {

struct PhoneMapping {
  std::string phones;                 // model phones, space separated
  std::vector<std::string> unmapped;  // eSpeak NG phonemes the map lacks
};

// Maps eSpeak NG's IPA output (phonemes separated by '_', words by spaces,
// language switches as "(en)") spoken in `voice`.
PhoneMapping mapEspeakIpa(const std::string &ipa, const std::string &voice);

// eSpeak NG's IPA for `text` in `voice`, phonemes separated by '_'. False
// when eSpeak NG cannot start or has no such voice.
bool espeakIpa(const std::string &text, const std::string &voice, std::string *ipa);

// The model phones of `text`: eSpeak NG in `voice` (en-us when eSpeak NG
// has no such voice), mapped. Unmapped phonemes are left out.
std::string espeakPhones(const std::string &text, const std::string &voice);

}  // namespace lhx

#endif
