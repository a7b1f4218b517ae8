/*
 * Measures how well the recogniser engine hears an application's commands and wake-up phrase,
 * using synthesised speech. The application's files and tab-separated tables are loaded first;
 * evaluate() then speaks the sentences of one split in the voices of that split, feeds the samples
 * through the engine's audio chain and adds each outcome to the counters that report() turns into
 * text. On request the same samples also go to a plain PocketSphinx decoder, whose results serve
 * as a ceiling for the engine's. That decoder is built from the grammar text the engine compiled,
 * so an Engine has to be open before a BareDecoder can be.
 */
#include "platform/recogniser_engine/eval/evaluation.h"

#include <pocketsphinx.h>
#include <rapidjson/document.h>
#include <sphinxbase/jsgf.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "platform/recogniser_engine/eval/engine_io.h"
#include "platform/recogniser_engine/include/lh.h"
#include "platform/recogniser_engine/include/lh_consts.h"
#include "platform/recogniser_engine/src/compiled_grammar.h"
#include "platform/recogniser_engine/src/private_tmp.h"

namespace lh_eval {
namespace {

using bench_engine::kHeap;
using bench_engine::MemoryStream;

// An unreadable file gives no rows and a message in *err. Callers clear *err first and test it
// afterwards, which is how they tell such a file from an empty one. Two tabs in a row give an
// empty column, but a tab at the end of a line adds none.
std::vector<std::vector<std::string>> readTable(const std::string &path, std::string *err) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream f(path);
  if (!f) {
    *err = path + ": cannot be read";
    return rows;
  }
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::istringstream ls(line);
    std::string c;
    while (std::getline(ls, c, '\t')) cols.push_back(c);
    rows.push_back(cols);
  }
  return rows;
}

// CPU time of this process over all its threads. Time spent waiting, or used by the child
// processes that synthesise() starts, does not count.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A voice name goes into a command line: only the characters voice names have.
bool safeVoice(const std::string &v) {
  if (v.empty()) return false;
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '+' && c != '_') return false;
  return true;
}

// 16 kHz signed 16-bit speech of text in a voice, with 0.3 s of silence
// before and 1.2 s after. sox dithers with its repeatable seed (-R), so a
// run gives the same figures as the one before.
bool synthesise(lhx::PrivateTmp &tmp, const Voice &v, const std::string &text, std::vector<int16_t> *pcm,
                std::string *err) {
  if (!safeVoice(v.name)) {
    *err = "voice name '" + v.name + "' is not a voice name";
    return false;
  }
  // The text reaches espeak-ng through a file and not on the command line, so quotes and other
  // shell characters in a sentence need no escaping.
  const std::string txt = tmp.newFile("say"), wav = tmp.newFile("wav"), raw = tmp.newFile("raw");
  std::ofstream(txt) << text << "\n";
  const std::string cmd = "espeak-ng -v " + v.name + " -p " + std::to_string(v.pitch) + " -s " +
                          std::to_string(v.speed) + " -w '" + wav + "' -f '" + txt + "' && sox -R -V1 '" + wav +
                          "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "' pad 0.3 1.2";
  // The two programs are joined with &&, so a failure of either one shows in rc.
  const int rc = std::system(cmd.c_str());
  std::ifstream in(raw, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Removed before the result is checked, so that a failed run leaves no files behind either.
  std::remove(txt.c_str());
  std::remove(wav.c_str());
  std::remove(raw.c_str());
  if (rc != 0 || data.size() < 2) {
    *err = "espeak-ng or sox failed for voice " + v.name;
    return false;
  }
  // Two bytes make one sample, and an odd last byte is dropped: 5 bytes give 2 samples.
  pcm->resize(data.size() / 2);
  std::memcpy(pcm->data(), data.data(), pcm->size() * 2);
  return true;
}

// Walks the result tree depth first, so the words come out in the order of the items. An item with
// "_items" is a group: its children are visited and its own confidence is not looked at. *minConf
// below zero means that no word has been seen yet, so the caller starts it at -1; word confidences
// 7000, 5200 and 6100 then leave 5200.
void leaves(const rapidjson::Value &items, std::vector<std::string> *w, int *minConf) {
  if (!items.IsArray()) return;
  for (const auto &it : items.GetArray()) {
    if (it.HasMember("_items")) {
      leaves(it["_items"], w, minConf);
    } else if (it.HasMember("_orthography") && it["_orthography"].IsString() && it["_orthography"].GetStringLength()) {
      w->push_back(it["_orthography"].GetString());
      if (it.HasMember("_conf") && it["_conf"].IsInt()) {
        const int c = it["_conf"].GetInt();
        if (*minConf < 0 || c < *minConf) *minConf = c;
      }
    }
  }
}

// The engine set up as the application runs it: audio source, Fx,
// jump-back buffer, gate, main recogniser with the grammar and its slots.
class Engine {
 public:
  // Also cleans up after an open() that stopped halfway, since close() skips the handles that are
  // still null.
  ~Engine() { close(); }

  // Builds everything in order of dependence: components, acoustic model, grammar, slot lists,
  // then the chain from audio source through Fx and jump-back buffer, and the gate if there is
  // one, to the recogniser. Each && stops at the first refusal, and what was created up to then
  // stays in the members for close().
  bool open(const Application &app, std::string *err) {
    MemoryStream acmodText{app.acmod}, grammarText{app.grammar}, gateText{app.gate};
    bool ok = lh_InitBase(&kHeap, nullptr, nullptr, nullptr, &base_) == LH_OK &&
              lh_InitAsr(base_, &kHeap, nullptr, &asr_) == LH_OK &&
              lh_CreateAcMod(asr_, &acmodText.itf, &acmodText, nullptr, &acmod_) == LH_OK &&
              lh_CreateCtx(asr_, &grammarText.itf, &grammarText, nullptr, acmod_, &grammar_) == LH_OK;
    if (!ok) {
      *err = "the acoustic model or grammar was refused";
      return false;
    }
    lh_ConfigSetParam(grammar_, LH_CTX_PARAM_MAXNBEST, app.maxNBest);
    for (const auto &slot : app.slots) {
      // Each slot becomes a list context of its own. The terms go in first, then the list is
      // committed, and then it is bound to the grammar under the slot's name with a prefix: slot
      // "contact" is bound as "SLM#contact". The terms point into the strings of app.slots and are
      // numbered from 1.
      LH_OBJ list = lh_GetNullObj();
      std::vector<LH_TERM> terms;
      for (size_t i = 0; i < slot.second.size(); i++)
        terms.push_back(LH_TERM{slot.second[i].c_str(), 0, LH_U32(i + 1), nullptr, 0, 0});
      LH_TERMSEQ_RESULT r{};
      if (lh_CreateEmptyListCtx(asr_, acmod_, app.fetchTranscriptions ? 3 : 1, LH_U32(terms.size()), &list) !=
              LH_OK ||
          !addTerms(app, list, terms, &r) || lh_ListCtxCommit(list) != LH_OK ||
          lh_HostCtxSetCtx(grammar_, ("SLM#" + slot.first).c_str(), list) != LH_OK) {
        *err = "slot " + slot.first + " could not be filled";
        // The list is not in lists_ yet, so close() would not find it.
        lh_ObjClose(&list);
        return false;
      }
      lists_.push_back(list);
    }
    ok = lh_CreateAudioSource(asr_, &src_) == LH_OK && lh_CreateFx(asr_, &fx_) == LH_OK &&
         lh_CreateJumpBackBuffer(asr_, &jb_) == LH_OK && lh_CreateRec(asr_, &rec_) == LH_OK &&
         lh_ProducerSetConsumer(src_, fx_) == LH_OK && lh_ProducerSetConsumer(fx_, jb_) == LH_OK;
    // With gate text the gate sits between the jump-back buffer and the recogniser. Without it the
    // buffer feeds the recogniser directly and gate_ stays null, which run() and close() check
    // for.
    if (ok && !app.gate.empty()) {
      ok = lh_CreateCtx(asr_, &gateText.itf, &gateText, nullptr, acmod_, &gateCtx_) == LH_OK &&
           lh_CreateGateRec(asr_, &gate_) == LH_OK && lh_ProducerSetConsumer(jb_, gate_) == LH_OK &&
           lh_ProducerSetConsumer(gate_, rec_) == LH_OK && lh_GateRecSetCtx(gate_, gateCtx_) == LH_OK;
      if (ok) lh_ConfigSetParam(gateCtx_, LH_CTX_PARAM_GATE_WORDCONF, app.gateWordConf);
    } else if (ok) {
      ok = lh_ProducerSetConsumer(jb_, rec_) == LH_OK;
    }
    LH_OBJ type = lh_GetNullObj();
    // The source is set to 16000 Hz because that is the rate synthesise() produces; the two must
    // change together.
    ok = ok && lh_FxConfigure(fx_, acmod_) == LH_OK && lh_CreateAudioTypeSamples(asr_, 16000, &type) == LH_OK &&
         lh_AudioSourceSetAudioType(src_, type) == LH_OK && lh_ObjClose(&type) == LH_OK &&
         lh_RecAddCtx(rec_, grammar_) == LH_OK;
    if (!ok) *err = "the audio chain could not be built";
    return ok;
  }

  // The grammar the main recogniser decodes, as text.
  bool grammar(lhx::CompiledGrammar *g) const { return lhx::compiledGrammar(rec_, g); }

  // The terms go in as they are, or as the dialog manager adds them: one by
  // one, each with the transcriptions the pronunciation data gives it.
  bool addTerms(const Application &app, LH_OBJ list, std::vector<LH_TERM> &terms, LH_TERMSEQ_RESULT *r) {
    if (!app.fetchTranscriptions) return lh_ListCtxAddTermSeq(list, terms.data(), terms.size(), r) == LH_OK;
    // The pronunciation component and its lookup exist for this one call. If either cannot be set
    // up, ok is false and the loop is skipped, but the closing lines below still run.
    MemoryStream pronText{app.pronData};
    LH_COMPONENT pron = lh_GetNullComponent();
    LH_OBJ clc = lh_GetNullObj();
    bool ok = lh_InitPron(base_, &kHeap, nullptr, &pron) == LH_OK &&
              lh_CreateMLCLC(pron, &pronText.itf, &pronText, nullptr, nullptr, &clc) == LH_OK;
    for (size_t i = 0; ok && i < terms.size(); i++) {
      const LH_TRANSCRIPTION *t = nullptr;
      size_t n = 0;
      ok = lh_TransLookUpFetch(clc, terms[i].szOrthography, &t, &n) == LH_OK;
      if (!ok) break;
      // The transcriptions are borrowed from the lookup for the length of the add call: fetch,
      // add, give back. The pointer is then cleared, because the term must not refer to them once
      // they have been returned.
      terms[i].pTranscriptions = t;
      terms[i].nTranscriptions = n;
      // nAdded is tested as well as the return code, so a call that succeeds without taking the
      // term still counts as a failure.
      ok = lh_ListCtxAddTermSeq(list, &terms[i], 1, r) == LH_OK && r->nAdded == 1;
      lh_TransLookUpReturnTranscriptions(clc, t);
      terms[i].pTranscriptions = nullptr;
    }
    // The lookup was created from the component, so it is closed first.
    if (!lh_ObjIsNull(clc)) lh_ObjClose(&clc);
    if (!lh_ComponentIsNull(pron)) lh_ComponentTerminate(&pron);
    return ok;
  }

  // Feeds one utterance; with `armed` the gate listens for its phrase first.
  bool run(const std::vector<int16_t> &pcm, bool armed, Outcome *o, std::string *err) {
    // Done before every utterance, with the return code ignored. It stops a source that the
    // previous run() may have left going, for instance when drain() reported an error.
    lh_AudioSourceBreak(src_);
    // The gate is armed before the source starts, so that it is already listening when the first
    // samples arrive. Asking for an armed run on an engine without a gate is an error.
    if (armed && (lh_ObjIsNull(gate_) || lh_GateRecArm(gate_) != LH_OK)) {
      *err = "the gate cannot be armed";
      return false;
    }
    if (lh_AudioSourceStart(src_) != LH_OK) {
      *err = "the audio source does not start";
      return false;
    }
    const double cpu0 = cpuSeconds();
    bool stopped = false;
    // 1600 samples are 0.1 s at 16 kHz. The supply call takes bytes, hence the * 2 below: 4000
    // samples go in as 3200, 3200 and 1600 bytes.
    const size_t block = 1600;
    for (size_t i = 0; i < pcm.size() && !stopped; i += block) {
      if (lh_AudioSourceSupplyData(src_, pcm.data() + i, std::min(block, pcm.size() - i) * 2) != LH_OK) break;
      if (!drain(o, &stopped, err)) return false;
    }
    // The chain has not stopped by itself, so it is told that the audio is over and drained once
    // more, which lets it deliver a result that was waiting for the end of speech.
    if (!stopped) {
      lh_AudioSourceNoMoreData(src_);
      if (!drain(o, &stopped, err)) return false;
    }
    // Covers the feeding and decoding above but not the synthesis, which happened before run().
    // audioS includes the silence added around the speech: 40000 samples are 2.5 s.
    o->decodeS = cpuSeconds() - cpu0;
    o->audioS = double(pcm.size()) / 16000.0;
    return true;
  }

 private:
  // Advances the chain until it stops or asks for more samples. Events are read before those two
  // checks, so a result that arrives in the same step as the stop is not lost. The step limit
  // turns a chain that does neither into an error instead of an endless loop.
  bool drain(Outcome *o, bool *stopped, std::string *err) {
    for (int steps = 0; steps < 1000000; steps++) {
      LH_AUDIOCHAIN_EVENT_INFO ev{};
      LH_BOOL st = 0, needs = 0;
      if (lh_AudioSourceAdvance(src_, &ev, &st, &needs) != LH_OK) {
        *err = "lh_AudioSourceAdvance failed";
        return false;
      }
      if (ev.eventMask & 0x400000) readGate(o);
      if (ev.eventMask & 0x8) readResult(o);
      if (st) {
        *stopped = true;
        return true;
      }
      if (needs) return true;
    }
    *err = "the chain does not stop";
    return false;
  }

  // Parse() copies the strings into the document, so the text can go back to the engine at once.
  // It goes back before the check for errors, and so also when the text does not parse.
  static bool json(LH_OBJ res, rapidjson::Document *d) {
    const LH_CHAR *text = nullptr;
    if (lh_JSONParserFetchString(res, &text) != LH_OK || !text) return false;
    d->Parse(text);
    lh_JSONParserReturnString(res, text);
    return !d->HasParseError() && d->IsObject();
  }

  // Being able to create a gate result already counts as a wake-up; the JSON is read just for the
  // confidence, which keeps its earlier value when there is no hypothesis.
  void readGate(Outcome *o) {
    LH_OBJ res = lh_GetNullObj();
    if (lh_GateRecCreateResult(gate_, &res) != LH_OK) return;
    o->woke = true;
    rapidjson::Document d;
    if (json(res, &d) && d.HasMember("_hypotheses") && d["_hypotheses"].IsArray() && !d["_hypotheses"].Empty())
      o->gateConf = d["_hypotheses"][0]["_conf"].GetInt();
    lh_ObjClose(&res);
  }

  // Takes the first hypothesis and ignores the others. A second result in the same utterance
  // replaces the first, which is why minWordConf and heard are reset here. Without a hypothesis
  // hasHyp is not set, and evaluate() then does not accept the utterance whatever conf holds.
  void readResult(Outcome *o) {
    LH_OBJ res = lh_GetNullObj();
    if (lh_RecCreateResult(rec_, &res) != LH_OK) return;
    rapidjson::Document d;
    if (json(res, &d) && d.HasMember("_hypotheses") && d["_hypotheses"].IsArray() && !d["_hypotheses"].Empty()) {
      const auto &h = d["_hypotheses"][0];
      o->hasHyp = true;
      o->conf = h["_conf"].GetInt();
      std::vector<std::string> w;
      o->minWordConf = -1;
      leaves(h["_items"], &w, &o->minWordConf);
      o->heard.clear();
      for (const std::string &x : w) o->heard += (o->heard.empty() ? "" : " ") + x;
    }
    lh_ObjClose(&res);
  }

  // Takes things down in the reverse direction of use: grammars are detached from the recognisers,
  // then the chain is closed from recogniser to source, and the slot lists, acoustic model and
  // components follow, base last. Null handles are skipped because open() may have failed early.
  void close() {
    if (!lh_ObjIsNull(gate_)) lh_GateRecClearCtx(gate_);
    if (!lh_ObjIsNull(rec_)) lh_RecRemoveCtx(rec_, grammar_);
    for (LH_OBJ *o : {&rec_, &gate_, &gateCtx_, &jb_, &fx_, &src_, &grammar_})
      if (!lh_ObjIsNull(*o)) lh_ObjClose(o);
    for (LH_OBJ &l : lists_) lh_ObjClose(&l);
    if (!lh_ObjIsNull(acmod_)) lh_ObjClose(&acmod_);
    if (!lh_ComponentIsNull(asr_)) lh_ComponentTerminate(&asr_);
    if (!lh_ComponentIsNull(base_)) lh_ComponentTerminate(&base_);
  }

  LH_COMPONENT base_ = lh_GetNullComponent(), asr_ = lh_GetNullComponent();
  LH_OBJ acmod_ = lh_GetNullObj(), grammar_ = lh_GetNullObj(), src_ = lh_GetNullObj(), fx_ = lh_GetNullObj(),
         jb_ = lh_GetNullObj(), rec_ = lh_GetNullObj(), gate_ = lh_GetNullObj(), gateCtx_ = lh_GetNullObj();
  // The slot lists bound to grammar_. They are owned here and closed after the grammar that uses
  // them.
  std::vector<LH_OBJ> lists_;
};

// The model folder and dictionary of an acoustic model descriptor.
bool descriptorFiles(const std::string &acmod, std::string *model, std::string *dict) {
  // Each line is read as a key and a value separated by white space, so a path ends at its first
  // space, and a repeated key overrides the earlier one. The text must begin with "#ACMOD 1" and
  // name both files, otherwise the result is false.
  std::istringstream is(acmod);
  for (std::string line; std::getline(is, line);) {
    std::istringstream ls(line);
    std::string key, val;
    ls >> key >> val;
    if (key == "model") *model = val;
    else if (key == "dictionary") *dict = val;
  }
  return acmod.rfind("#ACMOD 1", 0) == 0 && !model->empty() && !dict->empty();
}

// A plain PocketSphinx decoder on the engine's model and dictionary with
// the default settings: one search on the grammar the engine compiles, one
// spotting the wake-up phrase. Each utterance is decoded whole, as the
// engine decodes a command, so that no utterance depends on the ones
// before it.
class BareDecoder {
 public:
  ~BareDecoder() {
    if (ps_) ps_free(ps_);
  }

  bool open(const Application &app, const lhx::CompiledGrammar &g, std::string *err) {
    std::string model, dict;
    if (!descriptorFiles(app.acmod, &model, &dict)) {
      *err = "the plain decoder needs the model folder and dictionary of a model descriptor";
      return false;
    }
    cmd_ln_t *cfg = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.c_str(), "-dict", dict.c_str(), "-logfn",
                                "/dev/null", nullptr);
    ps_ = cfg ? ps_init(cfg) : nullptr;
    // ps_init() keeps its own reference to the configuration, so this one is released whether or
    // not the decoder opened.
    if (cfg) cmd_ln_free_r(cfg);
    if (!ps_) {
      *err = "the plain decoder does not open " + model;
      return false;
    }
    // plainGrammar() looks words up in the decoder's dictionary and adds words to it. It therefore
    // needs ps_ to be open, and has to run before the grammar search is built from words that must
    // already be in the dictionary.
    if (!setGrammar(plainGrammar(g))) {
      *err = "the plain decoder refuses the grammar";
      return false;
    }
    if (app.wakePhrase.empty()) return true;
    if (ps_set_keyphrase(ps_, "wake", app.wakePhrase.c_str()) < 0) {
      *err = "the plain decoder refuses the keyphrase '" + app.wakePhrase + "'";
      return false;
    }
    // At PocketSphinx's default threshold and phone-loop weight a two-word
    // phrase is hardly ever spotted, so the phrase is also spotted with the
    // threshold and loop weight that the application's gate gives it.
    double threshold = 0, loop = 0;
    gateSettings(app.gate, app.wakePhrase, &threshold, &loop);
    cmd_ln_t *c = ps_get_config(ps_);
    // A keyphrase search takes its threshold and loop weight from the configuration when it is
    // created. So "wake" above was created at the defaults, and for "wake_gate" the gate's values
    // are put in place for a moment. A value of 0 means that the gate gives none, and the default
    // stays.
    const double t0 = cmd_ln_float64_r(c, "-kws_threshold"), l0 = cmd_ln_float64_r(c, "-kws_plp");
    if (threshold > 0) cmd_ln_set_float64_r(c, "-kws_threshold", threshold);
    if (loop > 0) cmd_ln_set_float64_r(c, "-kws_plp", loop);
    const int rc = ps_set_keyphrase(ps_, "wake_gate", app.wakePhrase.c_str());
    // Restored before rc is looked at, so the configuration is back at its defaults on failure
    // too.
    cmd_ln_set_float64_r(c, "-kws_threshold", t0);
    cmd_ln_set_float64_r(c, "-kws_plp", l0);
    if (rc < 0) {
      *err = "the plain decoder refuses the keyphrase '" + app.wakePhrase + "' at the gate's settings";
      return false;
    }
    return true;
  }

  // The words of the grammar search's hypothesis (PocketSphinx leaves out
  // its silences and noises).
  std::string decode(const std::vector<int16_t> &pcm) {
    std::string out;
    // The search returns the engine's own word for a term that the dictionary lacked, and orth_
    // turns it back into what it stands for. If "w7" stands for "Pre-wash", the hypothesis "start
    // w7" becomes "start Pre-wash", and words() makes that "start pre wash", the same form as the
    // sentence it is compared with.
    std::istringstream is(run("grammar", pcm));
    for (std::string w; is >> w;) {
      auto it = orth_.find(w);
      out += (out.empty() ? "" : " ") + (it == orth_.end() ? w : it->second);
    }
    return words(out);
  }

  // Whether the keyphrase search spotted the wake-up phrase: at the
  // default settings, or at the gate's.
  bool spot(const std::vector<int16_t> &pcm, bool gate) { return !run(gate ? "wake_gate" : "wake", pcm).empty(); }

 private:
  // The threshold of the gate's line for the phrase and the gate's loop
  // weight ("phrase <rule> <threshold> <words>", "loop <weight>"); 0 where
  // the gate gives none.
  static void gateSettings(const std::string &gate, const std::string &phrase, double *threshold, double *loop) {
    // Both phrases are compared after words(), so case and punctuation do not matter: a line
    // "phrase r 1e-20 Hello Assistant" gives 1e-20 for "hello assistant". If several lines match,
    // the last one wins.
    std::istringstream is(gate);
    for (std::string line; std::getline(is, line);) {
      std::istringstream ls(line);
      std::string key, rule, rest, w;
      ls >> key;
      if (key == "loop") {
        ls >> *loop;
      } else if (key == "phrase") {
        double t = 0;
        ls >> rule >> t;
        while (ls >> w) rest += (rest.empty() ? "" : " ") + w;
        if (words(rest) == words(phrase)) *threshold = t;
      }
    }
  }

  // As ps_set_jsgf_string does, but without keeping the parsed grammar
  // until the process ends.
  bool setGrammar(const std::string &jsgf) {
    // Each step runs just when the one before gave something, so a grammar that does not parse or
    // has no public rule ends with rc at -1. The decoder holds its own reference to the search
    // graph, so both objects are freed here on success as well as on failure.
    jsgf_t *jg = jsgf_parse_string(jsgf.c_str(), nullptr);
    jsgf_rule_t *root = jg ? jsgf_get_public_rule(jg) : nullptr;
    const float lw = cmd_ln_float32_r(ps_get_config(ps_), "-lw");
    fsg_model_t *fsg = root ? jsgf_build_fsg(jg, root, ps_get_logmath(ps_), lw) : nullptr;
    const int rc = fsg ? ps_set_fsg(ps_, "grammar", fsg) : -1;
    if (fsg) fsg_model_free(fsg);
    if (jg) jsgf_grammar_free(jg);
    return rc >= 0;
  }

  std::string run(const char *search, const std::vector<int16_t> &pcm) {
    // Empty stands for a search that could not start as well as for nothing heard; the callers
    // treat both alike.
    if (ps_set_search(ps_, search) < 0 || ps_start_utt(ps_) < 0) return "";
    // The last two arguments mean that the search is not put off and that the data is a complete
    // utterance, which lets PocketSphinx normalise over the whole of it.
    ps_process_raw(ps_, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(ps_);
    const char *h = ps_get_hyp(ps_, nullptr);
    return h ? h : "";
  }

  // The engine's grammar text with its own words written back as the words
  // they stand for, each from the dictionary when it has them all; a term
  // with a word the dictionary lacks keeps the engine's pronunciation.
  std::string plainGrammar(const lhx::CompiledGrammar &g) {
    // Maps an engine word to the text that replaces it in the grammar. Words that keep the
    // engine's pronunciation are left out of it and go into orth_ instead.
    std::map<std::string, std::string> as;
    for (const auto &w : g.words) {
      const std::string plain = words(w.second.orth);
      bool known = !plain.empty();
      std::istringstream is(plain);
      for (std::string x; known && is >> x;) {
        // The returned pronunciation is allocated for the caller, who frees it; ckd_free() accepts
        // null, so an unknown word needs no special case.
        char *ph = ps_lookup_word(ps_, x.c_str());
        known = ph != nullptr;
        ckd_free(ph);
      }
      if (known) {
        // The brackets keep an orthography of several words together. If "w7" stands for "pre
        // wash", then "w7*" becomes "(pre wash)*"; without them the star would apply to "wash"
        // alone.
        as[w.first] = "(" + plain + ")";
        continue;
      }
      for (size_t i = 0; i < w.second.phones.size(); i++) {
        // PocketSphinx names further pronunciations of a word by number: three for "w7" are added
        // as "w7", "w7(2)" and "w7(3)". FALSE leaves the searches as they are, which is enough
        // because the grammar is set after this.
        const std::string key = i == 0 ? w.first : w.first + "(" + std::to_string(i + 1) + ")";
        ps_add_word(ps_, key.c_str(), w.second.phones[i].c_str(), FALSE);
      }
      orth_[w.first] = w.second.orth;
    }
    std::string out, token;
    auto flush = [&] {
      auto it = as.find(token);
      out += it == as.end() ? token : it->second;
      token.clear();
    };
    // Copies the grammar and replaces whole tokens of letters, digits and underscores, so that
    // "w1" is not replaced inside "w12". Any other character ends the token and is copied
    // unchanged.
    for (char c : g.jsgf) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        token += c;
      } else {
        flush();
        out += c;
      }
    }
    // The text may end in a token with no character after it to flush it.
    flush();
    return out;
  }

  ps_decoder_t *ps_ = nullptr;
  std::map<std::string, std::string> orth_;  // engine word -> its orthography
};

bool slurp(const std::string &path, std::string *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream is(text);
  for (std::string l; std::getline(is, l);)
    if (!l.empty() && l[0] != '#') v.push_back(l);
  return v;
}

// Searches the text for the first "key": number at any depth, without parsing the JSON. A missing
// key or a quoted number gives dflt. The key becomes part of the pattern unescaped, so it must not
// contain characters that are special in a regular expression.
int jsonInt(const std::string &json, const std::string &key, int dflt) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\"\\s*:\\s*(-?[0-9]+)"))) return std::stoi(m[1]);
  return dflt;
}

// Eleven bins, each 1000 wide. The index is clamped at both ends: 5400 falls in bin 5, 10000 and
// above in bin 10, and negative values in bin 0.
std::string histogram(const std::vector<int> &v) {
  int bins[11] = {0};
  for (int c : v) bins[std::min(10, std::max(0, c / 1000))]++;
  std::string s;
  for (int i = 0; i <= 10; i++) s += (i ? " " : "") + std::to_string(bins[i]);
  return s;
}

// One decimal, with "0.0" when there is nothing to divide by: 7 of 8 gives "87.5". Multiplying by
// 100.0 first keeps the division from being done in integers.
std::string pct(int a, int b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", b ? 100.0 * a / b : 0.0);
  return buf;
}

}  // namespace

class PlainDecoder::Impl {
 public:
  BareDecoder bare;
};

// Constructor and destructor are defined here, after Impl is complete, as a smart pointer such as
// std::unique_ptr needs in order to delete it.
PlainDecoder::PlainDecoder() = default;
PlainDecoder::~PlainDecoder() = default;

// The engine is opened just to compile the grammar, and closes when this returns. If the plain
// decoder then fails to open, impl_ is emptied, and heard() gives "" and spots() false. A failure
// before that point leaves an earlier decoder in place.
bool PlainDecoder::open(const Application &app, std::string *err) {
  Engine engine;
  lhx::CompiledGrammar g;
  if (!engine.open(app, err)) return false;
  if (!engine.grammar(&g)) {
    *err = "the engine gives no grammar text";
    return false;
  }
  impl_.reset(new Impl);
  if (impl_->bare.open(app, g, err)) return true;
  impl_.reset();
  return false;
}

std::string PlainDecoder::heard(const std::vector<int16_t> &pcm) { return impl_ ? impl_->bare.decode(pcm) : ""; }

bool PlainDecoder::spots(const std::vector<int16_t> &pcm, bool gateSettings) {
  return impl_ && impl_->bare.spot(pcm, gateSettings);
}

// Passing the fillers through words() gives them the same form as the sentences they are removed
// from. An application without the slot gets an empty set, and withoutFillers() then removes
// nothing.
std::set<std::string> fillerWords(const Application &app) {
  std::set<std::string> fillers;
  auto ignore = app.slots.find("SYSTEM_IGNORE");
  if (ignore != app.slots.end())
    for (const std::string &w : ignore->second) fillers.insert(words(w));
  return fillers;
}

// With "please" as a filler, "please start the washer" becomes "start the washer".
std::string withoutFillers(const std::string &heard, const std::set<std::string> &fillers) {
  std::string out;
  std::istringstream is(heard);
  for (std::string w; is >> w;)
    if (!fillers.count(w)) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The common form in which said and heard texts are compared: lower-case runs of letters, digits
// and apostrophes with one space between them. "Hello, Assistant. What's up?" becomes "hello
// assistant what's up". In the C locale the bytes of non-ASCII letters act as separators.
std::string words(const std::string &text) {
  std::string out, w;
  auto flush = [&] {
    if (!w.empty()) out += (out.empty() ? "" : " ") + w;
    w.clear();
  };
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else flush();
  }
  flush();
  return out;
}

bool say(const Voice &voice, const std::string &text, std::vector<int16_t> *pcm, std::string *err) {
  std::shared_ptr<lhx::PrivateTmp> tmp = lhx::PrivateTmp::acquire();
  if (!tmp) {
    *err = "no private temporary folder";
    return false;
  }
  return synthesise(*tmp, voice, text, pcm, err);
}

// *err is cleared first because the final return value is whether it is still empty. Voices are
// appended to *out, and those read before a faulty line stay there. A column that is not a number
// becomes 0.
bool readVoices(const std::string &path, std::vector<Voice> *out, std::string *err) {
  err->clear();
  for (const auto &r : readTable(path, err)) {
    if (r.size() != 4) {
      *err = path + ": a voice line has four columns";
      return false;
    }
    out->push_back(Voice{r[0], r[1], std::atoi(r[2].c_str()), std::atoi(r[3].c_str())});
  }
  return err->empty();
}

// Follows readVoices() in clearing *err and appending to *out. The intent and slots columns may be
// missing and are then empty.
bool readSentences(const std::string &path, std::vector<Sentence> *out, std::string *err) {
  err->clear();
  for (const auto &r : readTable(path, err)) {
    if (r.size() < 3 || r.size() > 5 || (r[1] != "in" && r[1] != "oog" && r[1] != "near" && r[1] != "other")) {
      *err = path + ": a sentence line is <split> <in|oog|near|other> <text> [<intent> [<slots>]]";
      return false;
    }
    out->push_back(Sentence{r[0], r[1], r[2], r.size() > 3 ? r[3] : "", r.size() > 4 ? r[4] : ""});
  }
  return err->empty();
}

// Adds to the counters in *f without resetting them, so a fresh Figures is needed unless runs are
// to be summed. The first failure ends the run and leaves the counts made so far. With a gate, 2
// voices and 3 "in" sentences of the split make 12 utterances: each sentence alone and after the
// phrase.
bool evaluate(const Application &app, const std::vector<Voice> &voices, const std::vector<Sentence> &sentences,
              const std::string &split, Figures *f, std::string *err, Ceiling ceiling) {
  std::shared_ptr<lhx::PrivateTmp> tmp = lhx::PrivateTmp::acquire();
  if (!tmp) {
    *err = "no private temporary folder";
    return false;
  }
  Engine engine;
  if (!engine.open(app, err)) return false;
  std::unique_ptr<BareDecoder> bare;
  if (ceiling != Ceiling::none) {
    lhx::CompiledGrammar g;
    if (!engine.grammar(&g)) {
      *err = "the engine gives no grammar text";
      return false;
    }
    bare.reset(new BareDecoder);
    if (!bare->open(app, g, err)) return false;
    f->ceiling = true;
    // With any other ceiling the plain decoder is not run on "near" and "other" utterances.
    f->ceilingFalseWakes = ceiling == Ceiling::all;
  }
  const std::set<std::string> fillers = fillerWords(app);
  for (const Voice &v : voices) {
    if (v.split != split) continue;
    for (const Sentence &s : sentences) {
      if (s.split != split) continue;
      const bool gateKind = s.kind == "near" || s.kind == "other";
      // These two kinds test nothing but the gate.
      if (gateKind && app.gate.empty()) continue;
      // Commands are heard twice: alone, and after the wake-up phrase.
      bool rightAlone = false;
      // The order of the passes matters: the first one sets rightAlone, and the second reads it to
      // tell whether the wake-up phrase cost a command that was right without it.
      for (int pass = 0; pass < (s.kind == "in" && !app.gate.empty() ? 2 : 1); pass++) {
        const bool wake = pass == 1;
        std::vector<int16_t> pcm;
        const std::string text = wake ? app.wakePhrase + ". " + s.text : s.text;
        if (!synthesise(*tmp, v, text, &pcm, err)) return false;
        Outcome o;
        o.voice = v.name + "/" + std::to_string(v.pitch) + "/" + std::to_string(v.speed);
        o.kind = wake ? "wake" : s.kind;
        // The wake-up phrase is not counted as said. It is meant for the gate, and the main
        // recogniser is expected to give the command alone.
        o.said = words(s.text);
        if (std::getenv("LH_DEBUG_CONF")) std::fprintf(stderr, "lh_eval: utterance %s|%s\n", o.kind.c_str(), o.said.c_str());
        if (!engine.run(pcm, wake || gateKind, &o, err)) return false;
        if (bare) {
          // Commands on their own go through the grammar search, utterances for the gate through
          // both keyphrase searches. Out-of-grammar ones are not given to the plain decoder.
          const double cpu0 = cpuSeconds();
          if (o.kind == "in") o.bareHeard = bare->decode(pcm);
          else if (o.kind == "wake" || (f->ceilingFalseWakes && o.kind != "oog")) {
            o.bareWoke = bare->spot(pcm, false);
            o.bareGateWoke = bare->spot(pcm, true);
          }
          f->bareDecodeS += cpuSeconds() - cpu0;
        }
        // A confidence equal to the threshold is accepted. As a bool this adds 0 or 1 to the
        // counters below.
        const bool accepted = o.hasHyp && o.conf >= app.threshold;
        const bool rightAndAccepted = o.heard == o.said && accepted;
        // The key is name, pitch and speed, so one voice at two speeds gets two rows; the entry is
        // created at its first utterance.
        VoiceFigures &vf = f->voices[o.voice];
        if (o.kind == "in") {
          f->inTotal++;
          vf.inTotal++;
          rightAlone = rightAndAccepted;
          if (o.heard == o.said) {
            f->inExact++;
            f->inExactAccepted += accepted;
            vf.inExactAccepted += accepted;
            f->confs["exact"].push_back(o.conf);
          } else {
            // A misheard command that is rejected does not count here; it shows as the difference
            // between inTotal and inExact. No hypothesis enters the histogram as 0.
            f->inWrongAccepted += accepted;
            f->confs["wrong"].push_back(o.hasHyp ? o.conf : 0);
          }
          // The test of bare comes first because bareHeard stays empty without it and must not be
          // compared.
          const bool bareExact = bare && o.bareHeard == o.said;
          f->bareExact += bareExact;
          vf.bareExact += bareExact;
          if (bare) {
            // Counts again with the fillers removed from both sides, so "please start" heard as
            // "start" is right here although it is not in inExact.
            const std::string said = withoutFillers(o.said, fillers);
            const bool ours = withoutFillers(o.heard, fillers) == said;
            f->inExactFillersAside += ours;
            f->inExactFillersAsideAccepted += ours && accepted;
            f->bareExactFillersAside += withoutFillers(o.bareHeard, fillers) == said;
          }
        } else if (o.kind == "oog") {
          f->oogTotal++;
          f->oogAccepted += accepted;
          f->confs["oog"].push_back(o.hasHyp ? o.conf : 0);
        } else if (o.kind == "wake") {
          f->wakeTotal++;
          f->wakeDetected += o.woke;
          f->bareWake += o.bareWoke;
          f->bareGateWake += o.bareGateWoke;
          vf.wakeTotal++;
          vf.wakeDetected += o.woke;
          vf.bareWake += o.bareWoke;
          vf.bareGateWake += o.bareGateWoke;
          if (o.woke) f->confs["gate_true"].push_back(o.gateConf);
          // Looks just at commands that were right and accepted alone and whose phrase woke the
          // gate. If there are 10 of these and 2 are misheard or rejected after the phrase,
          // wakeAloneRight is 10 and wakeLostAfterPhrase 2.
          if (o.woke && rightAlone) {
            f->wakeAloneRight++;
            f->wakeLostAfterPhrase += !rightAndAccepted;
          }
          if (o.woke && o.heard == o.said) {
            f->wakeExact++;
            f->wakeExactAccepted += accepted;
          } else if (o.woke) {
            f->wakeWrongAccepted += accepted;
          }
        } else if (o.kind == "near") {
          f->nearTotal++;
          f->nearWoke += o.woke;
          f->bareNear += o.bareWoke;
          f->bareGateNear += o.bareGateWoke;
          vf.nearWoke += o.woke;
          vf.bareNear += o.bareWoke;
          vf.bareGateNear += o.bareGateWoke;
          // The wake-up phrase was not said, so each wake-up here is a false one.
          if (o.woke) f->confs["gate_false"].push_back(o.gateConf);
        } else {
          // Kept as a duration because report() gives false wake-ups against seconds of speech and
          // not as a percentage.
          f->otherSeconds += o.audioS;
          f->otherWakes += o.woke;
          f->bareOther += o.bareWoke;
          f->bareGateOther += o.bareGateWoke;
          vf.otherWakes += o.woke;
          vf.bareOther += o.bareWoke;
          vf.bareGateOther += o.bareGateWoke;
          if (o.woke) f->confs["gate_false"].push_back(o.gateConf);
        }
        f->outcomes.push_back(o);
      }
    }
  }
  return true;
}

// The reads are chained with &&, so the first missing file skips the later ones in the chain and
// gives one message for the application.
bool loadApplication(const std::string &name, const std::string &resources, const std::string &data,
                     Application *app, std::vector<Sentence> *sentences, std::string *err) {
  app->name = name;
  std::string config, fillers, contacts;
  bool ok = slurp(resources + "/English_USA/acmod/acmod.dat", &app->acmod);
  if (name == "sample") {
    ok = ok && slurp(resources + "/English_USA/ctx/slm.dat", &app->grammar) &&
         slurp(resources + "/English_USA/ctx/wuw.dat", &app->gate) && slurp(resources + "/config.json", &config) &&
         slurp(resources + "/ignore_values.txt", &fillers) && slurp(data + "/contacts.txt", &contacts);
    // The settings the sample application gives the recogniser.
    app->gateWordConf = jsonInt(config, "gateConfidences", 0);
    app->threshold = jsonInt(config, "minSemanticResultConfidence", 1000);
    app->slots["SYSTEM_IGNORE"] = lines(fillers);
    app->slots["contact"] = lines(contacts);
    app->nameSlot = "contact";
    // The result is not part of ok: without this file the application still loads, and pronData
    // stays as it was.
    slurp(resources + "/English_USA/ctx/clc.dat", &app->pronData);
    app->wakePhrase = "hello assistant";
  } else if (name == "washer") {
    // No gate, slots or wake-up phrase are set here, so on a fresh Application evaluate() hears
    // each command once and skips the "near" and "other" sentences.
    ok = ok && slurp(data + "/washer.dat", &app->grammar);
  } else {
    *err = "no application '" + name + "'";
    return false;
  }
  if (!ok) {
    *err = "the " + name + " application's files cannot be read";
    return false;
  }
  return readSentences(data + "/" + name + ".tsv", sentences, err);
}

// Writes one "name.key=value" item per line and changes no counter. The gate's lines appear if the
// application has a gate, the ceiling's if the plain decoder ran, and one line per utterance if
// each is set.
std::string report(const Application &app, const Figures &f, bool each) {
  std::ostringstream s;
  const std::string p = app.name + ".";
  s << p << "in_grammar=" << f.inTotal << "\n";
  s << p << "in_grammar_exact=" << f.inExact << "\n";
  s << p << "exact_accepted_pct=" << pct(f.inExactAccepted, f.inExact) << "\n";
  s << p << "exact_accepted=" << f.inExactAccepted << "/" << f.inExact << "\n";
  // The base differs from the percentage above, which is taken of the exactly heard commands. With
  // 200 commands, 180 exact, 171 of those accepted and 5 wrong ones accepted, the two lines give
  // 95.0 and 2.5.
  s << p << "wrong_word_accepted_pct=" << pct(f.inWrongAccepted, f.inTotal) << "\n";
  s << p << "oog=" << f.oogTotal << "\n";
  s << p << "oog_accepted_pct=" << pct(f.oogAccepted, f.oogTotal) << "\n";
  if (!app.gate.empty()) {
    s << p << "wake_detected_pct=" << pct(f.wakeDetected, f.wakeTotal) << " (" << f.wakeDetected << "/" << f.wakeTotal
      << ")\n";
    s << p << "after_wake_exact=" << f.wakeExact << " (of " << f.wakeDetected << " woke)\n";
    s << p << "after_wake_exact_accepted_pct=" << pct(f.wakeExactAccepted, f.wakeExact) << "\n";
    s << p << "after_wake_wrong_word_accepted_pct=" << pct(f.wakeWrongAccepted, f.wakeDetected) << "\n";
    s << p << "after_wake_lost=" << f.wakeLostAfterPhrase << "/" << f.wakeAloneRight
      << " (exact and accepted alone, not after the phrase)\n";
    s << p << "near_miss_woke_pct=" << pct(f.nearWoke, f.nearTotal) << " (" << f.nearWoke << "/" << f.nearTotal << ")\n";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d in %.0f s", f.otherWakes, f.otherSeconds);
    s << p << "other_speech_wakes=" << buf << "\n";
  }
  double worst = 0, sum = 0;
  std::vector<double> t;
  for (const Outcome &o : f.outcomes) {
    t.push_back(o.decodeS);
    sum += o.decodeS;
    worst = std::max(worst, o.decodeS);
  }
  std::sort(t.begin(), t.end());
  if (!t.empty()) {
    char buf[96];
    // Percentiles are picked by index from the sorted times without interpolation: of 20 times,
    // the median is t[10] and p90 is t[18]. The index stays below the size for any list that is
    // not empty.
    std::snprintf(buf, sizeof buf, "median %.3f s, p90 %.3f s, max %.3f s", t[t.size() / 2], t[t.size() * 9 / 10], worst);
    s << p << "decode_cpu=" << buf << "\n";
  }
  for (const auto &c : f.confs)
    s << p << "conf_histogram." << c.first << "=" << histogram(c.second) << "  (per 1000, 0-999 ... 10000)\n";
  if (f.ceiling) {
    const bool gate = !app.gate.empty();
    s << p << "ceiling_exact=" << f.bareExact << "/" << f.inTotal << "\n";
    // Can exceed 100, since the engine may get more commands right than the plain decoder: 40
    // against 38 gives 105.3.
    s << p << "exact_accepted_of_ceiling_pct=" << ofCeiling(f.inExactAccepted, f.bareExact) << " ("
      << f.inExactAccepted << "/" << f.bareExact << ")\n";
    if (app.slots.count("SYSTEM_IGNORE"))
      s << p << "fillers_aside=ours exact " << f.inExactFillersAside << ", accepted "
        << f.inExactFillersAsideAccepted << "; plain exact " << f.bareExactFillersAside << " (of " << f.inTotal
        << "; ours accepted " << ofCeiling(f.inExactFillersAsideAccepted, f.bareExactFillersAside)
        << " % of it)\n";
    if (gate) {
      s << p << "ceiling_wake_detected=" << f.bareWake << "/" << f.wakeTotal << " (default settings), "
        << f.bareGateWake << "/" << f.wakeTotal << " (the gate's threshold and loop weight)\n";
      s << p << "wake_detected_of_ceiling_pct=" << ofCeiling(f.wakeDetected, wakeCeiling(f)) << " ("
        << f.wakeDetected << "/" << wakeCeiling(f) << ")\n";
      if (f.ceilingFalseWakes) {
        s << p << "ceiling_near_miss_woke=" << f.bareNear << "/" << f.nearTotal << " (default settings), "
          << f.bareGateNear << "/" << f.nearTotal << " (the gate's)\n";
        s << p << "ceiling_other_speech_wakes=" << f.bareOther << " (default settings), " << f.bareGateOther
          << " (the gate's)\n";
      }
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f s", f.bareDecodeS);
    s << p << "ceiling_cpu=" << buf << " over all utterances\n";
    // The table of voices: ours beside the plain decoder's.
    s << p << "voices: voice | exact accepted, plain exact, of in-grammar";
    if (gate) s << " | wake-ups, plain (default, gate's settings), of wake-up utterances";
    if (gate && f.ceilingFalseWakes) s << " | near misses woke, plain | other speech woke, plain";
    s << "\n";
    for (const auto &v : f.voices) {
      const VoiceFigures &x = v.second;
      s << p << "voice " << v.first << " | " << x.inExactAccepted << ", " << x.bareExact << ", of " << x.inTotal;
      if (gate)
        s << " | " << x.wakeDetected << ", " << x.bareWake << " " << x.bareGateWake << ", of " << x.wakeTotal;
      if (gate && f.ceilingFalseWakes)
        s << " | " << x.nearWoke << ", " << x.bareNear << " " << x.bareGateNear << " | " << x.otherWakes << ", "
          << x.bareOther << " " << x.bareGateOther;
      // Empty for a voice that reaches the ceiling, whose row then ends without a remark.
      const std::string why = belowCeiling(app, x);
      if (!why.empty()) s << " | below the plain decoder: " << why;
      s << "\n";
    }
    const std::string below = belowCeiling(app, f);
    s << p << "below_ceiling=" << (below.empty() ? "none" : below) << "\n";
  }
  if (each)
    for (const Outcome &o : f.outcomes) {
      s << p << "utterance " << o.kind << " [" << o.voice << "] said \"" << o.said << "\" heard \"" << o.heard
        << "\" conf " << o.conf << " min_word " << o.minWordConf << (o.woke ? " woke " + std::to_string(o.gateConf) : "")
        << " cpu " << o.decodeS;
      if (f.ceiling && o.kind == "in") s << " plain \"" << o.bareHeard << "\"";
      // The condition mirrors the one in evaluate(), so that "no wake" is not printed for an
      // utterance the plain decoder was not given.
      if (f.ceiling && (o.kind == "wake" || (f.ceilingFalseWakes && o.kind != "in" && o.kind != "oog")))
        s << " plain " << (o.bareWoke ? "woke" : "no wake") << ", at the gate's settings "
          << (o.bareGateWoke ? "woke" : "no wake");
      s << "\n";
    }
  return s.str();
}

// A ceiling of zero gives "-", because the "0.0" of pct() would read as a bad result where there
// is nothing to compare with.
std::string ofCeiling(int ours, int ceiling) { return ceiling ? pct(ours, ceiling) : "-"; }

// The better of the two keyphrase settings by total count, not utterance by utterance: 12 at the
// defaults and 17 at the gate's settings give 17.
int wakeCeiling(const VoiceFigures &v) { return std::max(v.bareWake, v.bareGateWake); }
int wakeCeiling(const Figures &f) { return std::max(f.bareWake, f.bareGateWake); }

// Reaching the ceiling exactly is not below it. The engine's side counts commands that were also
// accepted, while the plain decoder's has no threshold. With 18 accepted against 19, and 9
// wake-ups against 10, the result is "exact, wake-ups".
std::string belowCeiling(const Application &app, const VoiceFigures &v) {
  std::string why;
  if (v.inExactAccepted < v.bareExact) why = "exact";
  if (!app.gate.empty() && v.wakeDetected < wakeCeiling(v)) why += why.empty() ? "wake-ups" : ", wake-ups";
  return why;
}

// Judges voice by voice, so one weak voice is reported even when the totals reach the ceiling. The
// result looks like "en-us/50/160 (exact); en-gb/40/150 (wake-ups)", and is empty when no voice is
// below.
std::string belowCeiling(const Application &app, const Figures &f) {
  std::string out;
  for (const auto &v : f.voices) {
    const std::string why = belowCeiling(app, v.second);
    if (!why.empty()) out += (out.empty() ? "" : "; ") + v.first + " (" + why + ")";
  }
  return out;
}

}  // namespace lh_eval
