// The grammar a main recogniser hands its decoder, as text: for the engine's
// evaluation, which decodes the same audio with a plain PocketSphinx decoder
// on the same grammar.
#ifndef LH_COMPILED_GRAMMAR_H
#define LH_COMPILED_GRAMMAR_H

#include <map>
#include <string>
#include <vector>

#include "platform/recogniser_engine/include/lh.h"

namespace lhx {

struct CompiledGrammar {
  std::string jsgf;  // the JSGF text the decoder's search is compiled from
  // Decoder words the engine made for grammar terms and slot entries:
  // their orthography, and their pronunciations (phones), first one first.
  struct Word {
    std::string orth;
    std::vector<std::string> phones;
  };
  std::map<std::string, Word> words;
};

// The grammar of a main recogniser over the contexts it holds now, built
// first if it is not yet; false when the handle is no main recogniser or
// the grammar cannot be made.
bool compiledGrammar(LH_OBJ rec, CompiledGrammar *out);

}  // namespace lhx

#endif
