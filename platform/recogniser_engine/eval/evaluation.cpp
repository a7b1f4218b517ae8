#include "platform/recogniser_engine/eval/evaluation.h"

#include <rapidjson/document.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "platform/recogniser_engine/eval/engine_io.h"
#include "platform/recogniser_engine/include/lh.h"
#include "platform/recogniser_engine/include/lh_consts.h"
#include "platform/recogniser_engine/src/private_tmp.h"

namespace lh_eval {
namespace {

using bench_engine::kHeap;
using bench_engine::MemoryStream;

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
  const std::string txt = tmp.newFile("say"), wav = tmp.newFile("wav"), raw = tmp.newFile("raw");
  std::ofstream(txt) << text << "\n";
  const std::string cmd = "espeak-ng -v " + v.name + " -p " + std::to_string(v.pitch) + " -s " +
                          std::to_string(v.speed) + " -w '" + wav + "' -f '" + txt + "' && sox -R -V1 '" + wav +
                          "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "' pad 0.3 1.2";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(raw, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(txt.c_str());
  std::remove(wav.c_str());
  std::remove(raw.c_str());
  if (rc != 0 || data.size() < 2) {
    *err = "espeak-ng or sox failed for voice " + v.name;
    return false;
  }
  pcm->resize(data.size() / 2);
  std::memcpy(pcm->data(), data.data(), pcm->size() * 2);
  return true;
}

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
  ~Engine() { close(); }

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
        lh_ObjClose(&list);
        return false;
      }
      lists_.push_back(list);
    }
    ok = lh_CreateAudioSource(asr_, &src_) == LH_OK && lh_CreateFx(asr_, &fx_) == LH_OK &&
         lh_CreateJumpBackBuffer(asr_, &jb_) == LH_OK && lh_CreateRec(asr_, &rec_) == LH_OK &&
         lh_ProducerSetConsumer(src_, fx_) == LH_OK && lh_ProducerSetConsumer(fx_, jb_) == LH_OK;
    if (ok && !app.gate.empty()) {
      ok = lh_CreateCtx(asr_, &gateText.itf, &gateText, nullptr, acmod_, &gateCtx_) == LH_OK &&
           lh_CreateGateRec(asr_, &gate_) == LH_OK && lh_ProducerSetConsumer(jb_, gate_) == LH_OK &&
           lh_ProducerSetConsumer(gate_, rec_) == LH_OK && lh_GateRecSetCtx(gate_, gateCtx_) == LH_OK;
      if (ok) lh_ConfigSetParam(gateCtx_, LH_CTX_PARAM_GATE_WORDCONF, app.gateWordConf);
    } else if (ok) {
      ok = lh_ProducerSetConsumer(jb_, rec_) == LH_OK;
    }
    LH_OBJ type = lh_GetNullObj();
    ok = ok && lh_FxConfigure(fx_, acmod_) == LH_OK && lh_CreateAudioTypeSamples(asr_, 16000, &type) == LH_OK &&
         lh_AudioSourceSetAudioType(src_, type) == LH_OK && lh_ObjClose(&type) == LH_OK &&
         lh_RecAddCtx(rec_, grammar_) == LH_OK;
    if (!ok) *err = "the audio chain could not be built";
    return ok;
  }

  // The terms go in as they are, or as the dialog manager adds them: one by
  // one, each with the transcriptions the pronunciation data gives it.
  bool addTerms(const Application &app, LH_OBJ list, std::vector<LH_TERM> &terms, LH_TERMSEQ_RESULT *r) {
    if (!app.fetchTranscriptions) return lh_ListCtxAddTermSeq(list, terms.data(), terms.size(), r) == LH_OK;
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
      terms[i].pTranscriptions = t;
      terms[i].nTranscriptions = n;
      ok = lh_ListCtxAddTermSeq(list, &terms[i], 1, r) == LH_OK && r->nAdded == 1;
      lh_TransLookUpReturnTranscriptions(clc, t);
      terms[i].pTranscriptions = nullptr;
    }
    if (!lh_ObjIsNull(clc)) lh_ObjClose(&clc);
    if (!lh_ComponentIsNull(pron)) lh_ComponentTerminate(&pron);
    return ok;
  }

  // Feeds one utterance; with `armed` the gate listens for its phrase first.
  bool run(const std::vector<int16_t> &pcm, bool armed, Outcome *o, std::string *err) {
    lh_AudioSourceBreak(src_);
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
    const size_t block = 1600;
    for (size_t i = 0; i < pcm.size() && !stopped; i += block) {
      if (lh_AudioSourceSupplyData(src_, pcm.data() + i, std::min(block, pcm.size() - i) * 2) != LH_OK) break;
      if (!drain(o, &stopped, err)) return false;
    }
    if (!stopped) {
      lh_AudioSourceNoMoreData(src_);
      if (!drain(o, &stopped, err)) return false;
    }
    o->decodeS = cpuSeconds() - cpu0;
    o->audioS = double(pcm.size()) / 16000.0;
    return true;
  }

 private:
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

  static bool json(LH_OBJ res, rapidjson::Document *d) {
    const LH_CHAR *text = nullptr;
    if (lh_JSONParserFetchString(res, &text) != LH_OK || !text) return false;
    d->Parse(text);
    lh_JSONParserReturnString(res, text);
    return !d->HasParseError() && d->IsObject();
  }

  void readGate(Outcome *o) {
    LH_OBJ res = lh_GetNullObj();
    if (lh_GateRecCreateResult(gate_, &res) != LH_OK) return;
    o->woke = true;
    rapidjson::Document d;
    if (json(res, &d) && d.HasMember("_hypotheses") && d["_hypotheses"].IsArray() && !d["_hypotheses"].Empty())
      o->gateConf = d["_hypotheses"][0]["_conf"].GetInt();
    lh_ObjClose(&res);
  }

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
  std::vector<LH_OBJ> lists_;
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

int jsonInt(const std::string &json, const std::string &key, int dflt) {
  std::smatch m;
  if (std::regex_search(json, m, std::regex("\"" + key + "\"\\s*:\\s*(-?[0-9]+)"))) return std::stoi(m[1]);
  return dflt;
}

std::string histogram(const std::vector<int> &v) {
  int bins[11] = {0};
  for (int c : v) bins[std::min(10, std::max(0, c / 1000))]++;
  std::string s;
  for (int i = 0; i <= 10; i++) s += (i ? " " : "") + std::to_string(bins[i]);
  return s;
}

std::string pct(int a, int b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", b ? 100.0 * a / b : 0.0);
  return buf;
}

}  // namespace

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

bool readSentences(const std::string &path, std::vector<Sentence> *out, std::string *err) {
  err->clear();
  for (const auto &r : readTable(path, err)) {
    if (r.size() != 3 || (r[1] != "in" && r[1] != "oog" && r[1] != "near" && r[1] != "other")) {
      *err = path + ": a sentence line is <split> <in|oog|near|other> <text>";
      return false;
    }
    out->push_back(Sentence{r[0], r[1], r[2]});
  }
  return err->empty();
}

bool evaluate(const Application &app, const std::vector<Voice> &voices, const std::vector<Sentence> &sentences,
              const std::string &split, Figures *f, std::string *err) {
  std::shared_ptr<lhx::PrivateTmp> tmp = lhx::PrivateTmp::acquire();
  if (!tmp) {
    *err = "no private temporary folder";
    return false;
  }
  Engine engine;
  if (!engine.open(app, err)) return false;
  for (const Voice &v : voices) {
    if (v.split != split) continue;
    for (const Sentence &s : sentences) {
      if (s.split != split) continue;
      const bool gateKind = s.kind == "near" || s.kind == "other";
      if (gateKind && app.gate.empty()) continue;
      // Commands are heard twice: alone, and after the wake-up phrase.
      for (int pass = 0; pass < (s.kind == "in" && !app.gate.empty() ? 2 : 1); pass++) {
        const bool wake = pass == 1;
        std::vector<int16_t> pcm;
        const std::string text = wake ? app.wakePhrase + ". " + s.text : s.text;
        if (!synthesise(*tmp, v, text, &pcm, err)) return false;
        Outcome o;
        o.voice = v.name + "/" + std::to_string(v.pitch) + "/" + std::to_string(v.speed);
        o.kind = wake ? "wake" : s.kind;
        o.said = words(s.text);
        if (std::getenv("LH_DEBUG_CONF")) std::fprintf(stderr, "lh_eval: utterance %s|%s\n", o.kind.c_str(), o.said.c_str());
        if (!engine.run(pcm, wake || gateKind, &o, err)) return false;
        const bool accepted = o.hasHyp && o.conf >= app.threshold;
        if (o.kind == "in") {
          f->inTotal++;
          if (o.heard == o.said) {
            f->inExact++;
            f->inExactAccepted += accepted;
            f->confs["exact"].push_back(o.conf);
          } else {
            f->inWrongAccepted += accepted;
            f->confs["wrong"].push_back(o.hasHyp ? o.conf : 0);
          }
        } else if (o.kind == "oog") {
          f->oogTotal++;
          f->oogAccepted += accepted;
          f->confs["oog"].push_back(o.hasHyp ? o.conf : 0);
        } else if (o.kind == "wake") {
          f->wakeTotal++;
          f->wakeDetected += o.woke;
          if (o.woke) f->confs["gate_true"].push_back(o.gateConf);
        } else if (o.kind == "near") {
          f->nearTotal++;
          f->nearWoke += o.woke;
          if (o.woke) f->confs["gate_false"].push_back(o.gateConf);
        } else {
          f->otherSeconds += o.audioS;
          f->otherWakes += o.woke;
          if (o.woke) f->confs["gate_false"].push_back(o.gateConf);
        }
        f->outcomes.push_back(o);
      }
    }
  }
  return true;
}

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
    slurp(resources + "/English_USA/ctx/clc.dat", &app->pronData);
    app->wakePhrase = "hello assistant";
  } else if (name == "washer") {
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

std::string report(const Application &app, const Figures &f, bool each) {
  std::ostringstream s;
  const std::string p = app.name + ".";
  s << p << "in_grammar=" << f.inTotal << "\n";
  s << p << "in_grammar_exact=" << f.inExact << "\n";
  s << p << "exact_accepted_pct=" << pct(f.inExactAccepted, f.inExact) << "\n";
  s << p << "wrong_word_accepted_pct=" << pct(f.inWrongAccepted, f.inTotal) << "\n";
  s << p << "oog=" << f.oogTotal << "\n";
  s << p << "oog_accepted_pct=" << pct(f.oogAccepted, f.oogTotal) << "\n";
  if (!app.gate.empty()) {
    s << p << "wake_detected_pct=" << pct(f.wakeDetected, f.wakeTotal) << " (" << f.wakeDetected << "/" << f.wakeTotal
      << ")\n";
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
    std::snprintf(buf, sizeof buf, "median %.3f s, p90 %.3f s, max %.3f s", t[t.size() / 2], t[t.size() * 9 / 10], worst);
    s << p << "decode_cpu=" << buf << "\n";
  }
  for (const auto &c : f.confs)
    s << p << "conf_histogram." << c.first << "=" << histogram(c.second) << "  (per 1000, 0-999 ... 10000)\n";
  if (each)
    for (const Outcome &o : f.outcomes)
      s << p << "utterance " << o.kind << " [" << o.voice << "] said \"" << o.said << "\" heard \"" << o.heard
        << "\" conf " << o.conf << " min_word " << o.minWordConf << (o.woke ? " woke " + std::to_string(o.gateConf) : "")
        << " cpu " << o.decodeS << "\n";
  return s.str();
}

}  // namespace lh_eval
