// A PocketSphinx decoder with the engine's own settings (decoder.cpp) and a
// small command grammar, for the tests that call PocketSphinx themselves.
#pragma once

#include <pocketsphinx.h>
#include <sphinxbase/jsgf.h>

#include <vector>

#include "platform/recogniser_engine/include/lh_types.h"

namespace lhtest {

inline const char *const kGrammar =
    "#JSGF V1.0;\ngrammar g;\n"
    "<room> = kitchen | bathroom | bedroom | living room;\n"
    "public <root> = [please] (switch | turn) (on | off) the <room> light"
    " | set a timer for (one | two | three | five | ten | fifteen) minutes"
    " | start the (cotton | wool | delicate) program;\n";

struct Decoder {
  ps_decoder_t *ps = nullptr;
  Decoder() {
    // The engine's own settings (decoder.cpp).
    cmd_ln_t *cfg = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", "/usr/share/pocketsphinx/model/en-us/en-us", "-dict",
                                "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict", "-logfn", "/dev/null",
                                "-bestpath", "yes", "-beam", "1e-60", "-pbeam", "1e-60", "-wbeam", "1e-40", "-samprate",
                                "16000", nullptr);
    if (cfg) ps = ps_init(cfg);
    cmd_ln_free_r(cfg);
  }
  ~Decoder() {
    if (ps) ps_free(ps);
  }
  // As the engine sets a grammar (ps_set_jsgf_string keeps the parsed
  // grammar for ever).
  bool grammar(const char *name) {
    jsgf_t *jg = jsgf_parse_string(kGrammar, nullptr);
    jsgf_rule_t *root = jg ? jsgf_get_public_rule(jg) : nullptr;
    fsg_model_t *fsg = root ? jsgf_build_fsg(jg, root, ps_get_logmath(ps), 6.5f) : nullptr;
    const int rc = fsg ? ps_set_fsg(ps, name, fsg) : -1;
    if (fsg) fsg_model_free(fsg);
    if (jg) jsgf_grammar_free(jg);
    return rc >= 0;
  }
  // Decodes pcm whole, as the main recogniser does (from a fresh stream
  // when asked).
  void decode(const std::vector<LH_S16> &pcm, bool freshStream = false) {
    ps_start_utt(ps);
    if (freshStream) ps_start_stream(ps);
    ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(ps);
  }
};

}  // namespace lhtest
