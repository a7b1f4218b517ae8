// Acoustic model (a PocketSphinx decoder per model object) and
// pronunciations: the model's dictionary, extra entries, then eSpeak NG.
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "hooks.h"
#include "internal.h"
#include "phonemes.h"

namespace lhx {

Component *component(LH_COMPONENT h, LH_U32 kind);
Obj *object(LH_OBJ h, LH_U32 kind);
LH_OBJ handle(Obj *o);
std::vector<Obj *> liveObjects(LH_U32 kind, Component *comp);
bool readStream(const LH_ISTREAM_INTERFACE *s, void *inst, std::string *out);

std::string lowerAscii(const std::string &s) {
  std::string r = s;
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::vector<std::string> splitWords(const std::string &s) {
  std::vector<std::string> w;
  std::istringstream is(s);
  std::string t;
  while (is >> t) w.push_back(t);
  return w;
}

namespace {
// A decoder's cepstral mean state: the mean, the running sums a live mean
// is made from, and the kind of normalisation.
struct CmnState {
  std::vector<mfcc_t> mean, sum;
  int32 nframe = 0;
  cmn_type_t type = CMN_NONE;
};
// The state each model starts with, so that each utterance of the main
// recogniser starts from the model's initial normalisation.
std::map<const AcMod *, CmnState> &snaps() {
  static std::map<const AcMod *, CmnState> m;
  return m;
}
std::mutex g_psMutex;

bool cmnGet(AcMod *am, CmnState *s) {
  feat_t *f = ps_get_feat(am->ps);
  if (!f || !f->cmn_struct) return false;
  cmn_t *c = f->cmn_struct;
  s->mean.assign(c->cmn_mean, c->cmn_mean + c->veclen);
  s->sum.assign(c->sum, c->sum + c->veclen);
  s->nframe = c->nframe;
  s->type = f->cmn;
  return true;
}

void cmnSet(AcMod *am, const CmnState &s) {
  feat_t *f = ps_get_feat(am->ps);
  if (!f || !f->cmn_struct || s.mean.size() != static_cast<size_t>(f->cmn_struct->veclen)) return;
  cmn_t *c = f->cmn_struct;
  std::copy(s.mean.begin(), s.mean.end(), c->cmn_mean);
  std::copy(s.sum.begin(), s.sum.end(), c->sum);
  c->nframe = s.nframe;
  f->cmn = s.type;
}

// Exact digital silence (a file, a muted or gated input) has no spectrum:
// its frames pull the utterance's cepstral mean far from anything the
// model was trained on, and the words at the edges of the speech are lost.
// A fixed noise floor, below any microphone's own, makes every utterance
// look like a recording (measured on eSpeak NG speech padded with zeros:
// a third of the word errors of a dictation went). The level is in sample
// units (uniform, about 55 dB under full scale).
const int kNoiseFloor = 128;
std::vector<LH_S16> withNoiseFloor(const std::vector<LH_S16> &pcm) {
  std::vector<LH_S16> out(pcm);
  LH_U32 x = 0x2545F491u;
  for (LH_S16 &v : out) {
    x = x * 1664525u + 1013904223u;
    const int n = static_cast<int>((x >> 16) % (2 * kNoiseFloor + 1)) - kNoiseFloor;
    v = static_cast<LH_S16>(std::max(-32768, std::min(32767, v + n)));
  }
  return out;
}
}  // namespace

void cmnSave(AcMod *am) {
  CmnState s;
  if (cmnGet(am, &s)) snaps()[am] = s;
}

// An utterance of the main recogniser or a dictation is decoded from the
// model's initial state: a fresh noise estimate (the decoder keeps its
// estimate across utterances, so the leading frames of a command were
// scored against whatever the wake-up gate heard last) and the model's own
// kind of normalisation, the utterance's own cepstral mean. Once the wake-up
// gate has fed audio frame by frame, the decoder would otherwise normalise
// every later utterance with a running mean that starts from the model's
// initial one: a command or a note said after the wake-up phrase lost words
// that the same one said alone kept. The gate's running mean is left as it
// was, so what it hears next does not depend on the commands between.
void decodeWhole(AcMod *am, const std::vector<LH_S16> &pcm, std::vector<size_t> *searched) {
  CmnState gate;
  const bool saved = cmnGet(am, &gate);
  ps_start_stream(am->ps);
  auto it = snaps().find(am);
  if (it != snaps().end()) cmnSet(am, it->second);
  const std::vector<LH_S16> floor = withNoiseFloor(pcm);
  if (searched) *searched = searchedFrames(am->ps, floor);
  ps_process_raw(am->ps, floor.data(), floor.size(), FALSE, TRUE);
  ps_end_utt(am->ps);
  if (saved) cmnSet(am, gate);
  // The decoder counts one frame over those it searched (its last segment
  // ends at frame n - 2).
  if (searched && searched->size() + 1 != static_cast<size_t>(std::max(0, ps_get_n_frames(am->ps)))) {
    if (debugConf())
      fprintf(stderr, "lh conf: %zu frames kept by the voice activity detection, %d searched\n", searched->size(),
              ps_get_n_frames(am->ps));
    searched->clear();
  }
}

// A front end made from decoder ps's own settings, its output with room for
// the frames of `samples` samples fed at once and those its voice activity
// holds before the speech starts; started on a fresh stream, freed with the
// object.
namespace {
struct DecoderFrontEnd {
  fe_t *fe = nullptr;
  mfcc_t **cep = nullptr;
  int shift = 0, size = 0, ncep = 0, cap = 0;
  DecoderFrontEnd(ps_decoder_s *ps, size_t samples) {
    cmd_ln_t *cfg = ps_get_config(ps);
    fe = cfg ? fe_init_auto_r(cfg) : nullptr;  // takes a reference of its own
    if (!fe) return;
    fe_get_input_size(fe, &shift, &size);
    ncep = fe_get_output_size(fe);
    cap = static_cast<int>(samples / static_cast<size_t>(std::max(shift, 1))) +
          std::max(0, static_cast<int>(cmd_ln_int32_r(cfg, "-vad_prespeech"))) + 2;
    cep = static_cast<mfcc_t **>(ckd_calloc_2d(cap, ncep, sizeof(mfcc_t)));
    fe_start_stream(fe);
    fe_start_utt(fe);
  }
  ~DecoderFrontEnd() {
    if (cep) ckd_free_2d(cep);
    if (fe) fe_free(fe);
  }
  DecoderFrontEnd(const DecoderFrontEnd &) = delete;
  DecoderFrontEnd &operator=(const DecoderFrontEnd &) = delete;
  // Ends the utterance; the frames it put out then (into cep[0]).
  int32 end() {
    int32 tail = 0;
    fe_end_utt(fe, cep[0], &tail);
    return tail;
  }
};
}  // namespace

// The decoder's front end drops the frames its voice activity detection
// takes for silence (keeping a few before the speech starts), so a frame
// number of the search does not count the frames of the audio. A front end
// made from the decoder's own settings, fed the same audio frame by frame,
// drops the same frames: what it puts out after each frame fed are the
// latest frames it has computed (one, or the frames held before the speech
// started, up to and including this one).
std::vector<size_t> searchedFrames(ps_decoder_s *ps, const std::vector<LH_S16> &pcm) {
  std::vector<size_t> out;
  DecoderFrontEnd fe(ps, 0);  // fed a frame's shift at a time
  if (!fe.fe) return out;
  const size_t shift = static_cast<size_t>(fe.shift), size = static_cast<size_t>(fe.size);
  // The frame of pcm (10 ms) that holds the centre of the front end's
  // analysis window k.
  auto centre = [&](size_t k) { return (k * shift + size / 2) / 160; };
  size_t fed = 0, computed = 0;
  while (fed < pcm.size()) {
    const int16 *p = pcm.data() + fed;
    size_t n = std::min(shift, pcm.size() - fed);
    fed += n;
    int32 nfr = fe.cap;
    fe_process_frames(fe.fe, &p, &n, fe.cep, &nfr, nullptr);
    fed -= n;  // what it did not take
    if (fed >= size) computed = (fed - size) / shift + 1;
    for (size_t k = computed - std::min<size_t>(computed, static_cast<size_t>(nfr)); k < computed; k++)
      out.push_back(centre(k));
    if (n > 0) break;  // it takes what it is given while its output has room
  }
  if (fe.end() > 0) out.push_back(centre(computed));
  return out;
}

AcMod::~AcMod() {
  // Contexts and Fx objects made for this model forget it.
  for (Obj *o : liveObjects(K_CTX, nullptr)) {
    CtxObj *c = static_cast<CtxObj *>(o);
    if (c->acmod == this) c->acmod = nullptr;
  }
  for (Obj *o : liveObjects(K_FX, nullptr)) {
    FxObj *f = static_cast<FxObj *>(o);
    if (f->acmod == this) f->acmod = nullptr;
  }
  snaps().erase(this);
  if (ps) ps_free(ps);
  if (config) cmd_ln_free_r(static_cast<cmd_ln_t *>(config));
}

bool AcMod::inDict(const std::string &w) { return !dictPhones(w).empty(); }

std::string AcMod::dictPhones(const std::string &w) {
  if (!ps || w.empty()) return "";
  for (char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'')) return "";
  char *p = ps_lookup_word(ps, w.c_str());
  if (!p) return "";
  std::string r = p;
  ckd_free(p);
  return r;
}

std::vector<std::string> AcMod::dictAlternatives(const std::string &w) {
  std::vector<std::string> r;
  std::string ph = dictPhones(w);
  // The dictionary numbers a word's further pronunciations "w(2)", "w(3)"...
  for (int i = 2; !ph.empty(); i++) {
    r.push_back(ph);
    char *p = ps_lookup_word(ps, (w + "(" + std::to_string(i) + ")").c_str());
    ph = p ? p : "";
    if (p) ckd_free(p);
  }
  return r;
}

bool AcMod::addWord(const std::string &key, const std::string &ph) {
  if (added.count(key)) return true;
  if (ph.empty()) return false;
  char *existing = ps_lookup_word(ps, key.c_str());
  if (existing) {
    ckd_free(existing);
    added.insert(key);
    return true;
  }
  if (ps_add_word(ps, key.c_str(), ph.c_str(), FALSE) < 0) return false;
  added.insert(key);
  return true;
}

void AcMod::release(void *who) {
  if (owner == who && owner) {
    ps_end_utt(ps);
    owner = nullptr;
  }
}

// The cepstral mean of pcm over the frames that decoder ps, fed pcm from a
// fresh stream, counts into its running mean (those its voice activity
// passes, with energy), and how many they are; none, 0.
static size_t liveMean(ps_decoder_s *ps, const std::vector<LH_S16> &pcm, std::vector<double> *mean) {
  mean->clear();
  DecoderFrontEnd fe(ps, pcm.size());
  if (!fe.fe) return 0;
  std::vector<double> sum(static_cast<size_t>(fe.ncep), 0.0);
  size_t frames = 0;
  const int16 *p = pcm.data();
  size_t left = pcm.size();
  while (left > 0) {
    const size_t before = left;
    int32 nfr = fe.cap;
    fe_process_frames(fe.fe, &p, &left, fe.cep, &nfr, nullptr);
    for (int32 k = 0; k < nfr; k++) {
      if (fe.cep[k][0] < 0) continue;  // no energy: the running mean passes it by too
      for (int j = 0; j < fe.ncep; j++) sum[static_cast<size_t>(j)] += fe.cep[k][j];
      frames++;
    }
    if (left == before && nfr == 0) break;
  }
  fe.end();
  if (frames == 0) return 0;
  for (double v : sum) mean->push_back(v / static_cast<double>(frames));
  return frames;
}

// A wake-up gate's spotter, fed frame by frame, normalises with a running
// cepstral mean, which PocketSphinx carries from one utterance to the next:
// after one utterance it is that utterance's (the model's initial mean
// counts for nothing once speech has been heard), so whether a phrase was
// heard depended on whose speech came before it. Started from its own
// speech, the spotter hears a phrase the same way whatever came before,
// and still fits the voice and the microphone. The speech's own mean alone
// does not do: some voices heard "hello assistant" only from their own
// mean of a second or more, others never from it. Drawn towards the
// model's mean, weighed as kModelMeanFrames frames of speech, every voice
// that woke the gate with the last utterance's mean still does (see "The
// wake-up gate" in the README).
const double kModelMeanFrames = 50;

bool AcMod::acquire(void *who, const std::string &name, bool fresh, const std::vector<LH_S16> *own) {
  if (owner && (owner != who || fresh)) {
    ps_end_utt(ps);
    owner = nullptr;
  }
  if (owner == who) return true;
  if (search != name) {
    if (ps_set_search(ps, name.c_str()) < 0) return false;
    search = name;
  }
  if (fresh) {
    ps_start_stream(ps);
    auto it = snaps().find(this);
    if (it != snaps().end()) {
      CmnState s = it->second;
      std::vector<double> mean;
      const size_t frames = own ? liveMean(ps, *own, &mean) : 0;
      if (frames > 0 && mean.size() == s.mean.size()) {
        for (size_t j = 0; j < s.mean.size(); j++)
          s.mean[j] = static_cast<mfcc_t>((kModelMeanFrames * s.mean[j] + static_cast<double>(frames) * mean[j]) /
                                          (kModelMeanFrames + static_cast<double>(frames)));
        // The running mean learns from this utterance alone.
        std::fill(s.sum.begin(), s.sum.end(), mfcc_t(0));
        s.nframe = 0;
        s.type = CMN_LIVE;
      }
      cmnSet(this, s);
    }
  }
  if (ps_start_utt(ps) < 0) return false;
  owner = who;
  return true;
}

std::string pronounce(AcMod *am, const std::string &orth,
                      const std::map<std::string, std::vector<std::string>> *extra,
                      std::vector<std::string> *alts) {
  std::string low = lowerAscii(orth);
  if (extra) {
    auto it = extra->find(low);
    if (it != extra->end() && !it->second.empty() && splitWords(low).size() > 1) {
      if (alts) *alts = it->second;
      return it->second[0];
    }
  }
  std::string out;
  for (const std::string &w : splitWords(low)) {
    std::string ph = am ? am->dictPhones(w) : "";
    if (ph.empty() && extra) {
      auto it = extra->find(w);
      if (it != extra->end() && !it->second.empty()) ph = it->second[0];
    }
    if (ph.empty()) ph = espeakPhones(w, am ? am->voice : "en-us");
    if (ph.empty()) continue;
    if (!out.empty()) out += ' ';
    out += ph;
  }
  if (alts) {
    alts->clear();
    if (!out.empty()) alts->push_back(out);
  }
  return out;
}

// Parses an acoustic model descriptor.
static LH_ERROR parseDescriptor(const std::string &text, AcMod *am) {
  std::istringstream is(text);
  std::string line;
  bool header = false;
  LH_U64 rate = 0, shift = 0;
  while (std::getline(is, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::string key;
    if (!(ls >> key)) continue;
    if (!header) {
      if (key != "#ACMOD") return LH_E_DATA;
      std::string ver;
      ls >> ver;
      if (ver != "1") return LH_E_VERSION;
      header = true;
      continue;
    }
    if (key[0] == '#') continue;
    std::string val;
    std::getline(ls, val);
    size_t b = val.find_first_not_of(" \t");
    val = b == std::string::npos ? "" : val.substr(b);
    while (!val.empty() && (val.back() == ' ' || val.back() == '\t')) val.pop_back();
    if (key == "language") am->language = val;
    else if (key == "samplerate") rate = std::strtoull(val.c_str(), nullptr, 10);
    else if (key == "frameshift") shift = std::strtoull(val.c_str(), nullptr, 10);
    else if (key == "model") am->modelDir = val;
    else if (key == "dictionary") am->dictPath = val;
    else if (key == "voice") am->voice = val;
    else return LH_E_DATA;
  }
  if (!header || am->language.empty() || am->modelDir.empty() || am->dictPath.empty()) return LH_E_DATA;
  if (rate != 16000) return LH_E_NOTSUPPORTED;
  if (shift == 0) shift = 160;
  if (shift != 160) return LH_E_NOTSUPPORTED;
  if (am->voice.empty()) am->voice = "en-us";
  am->info.sampleFrequency = rate;
  am->info.frameShift = shift;
  std::string id = am->language + "\n" + am->modelDir + "\n" + am->dictPath + "\n" + std::to_string(rate);
  am->fingerprint = fnv64(id.data(), id.size());
  return LH_OK;
}

}  // namespace lhx

using namespace lhx;

extern "C" {

LH_ERROR lh_CreateAcMod(LH_COMPONENT hAsr, const LH_ISTREAM_INTERFACE *s, void *inst, void *res, LH_OBJ *out) {
  LH_CALL_LATE("lh_CreateAcMod", "%p,%p,%p,%p", hAsr.pComponent, (const void *)s, inst, res);
  std::string text;
  bool readOk = readStream(s, inst, &text);  // finishes the stream
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Component *asr = component(hAsr, K_ASR);
  if (!asr || !s) LH_RET(LH_E_ARG);
  if (!readOk) LH_RET(LH_E_DATA);
  AcMod *am = make<AcMod>(asr);
  if (!am) LH_RET(LH_E_RESOURCE);
  const bool image = text.rfind("#ACMOD 2\n", 0) == 0;
  LH_ERROR st = image ? openAcmodImage(text, am) : parseDescriptor(text, am);
  if (st == LH_OK) {
    if (!image) am->descriptor = text;
    // Every word end kept by the word beam becomes a node of the lattice that
    // the alternatives come from, and that lattice costs about the square of
    // its nodes. On the evaluation's tuning and test splits 1e-40 hears every
    // exact command that 1e-48 did, alone and after the wake-up phrase, and
    // halves the 90th percentile of the decode time; at 1e-32 exact commands
    // begin to be lost. (The wider beam was chosen while the audio after the
    // wake-up phrase was replayed from the wrong place.)
    cmd_ln_t *cfg = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", am->modelDir.c_str(), "-dict",
                                am->dictPath.c_str(), "-logfn", "/dev/null", "-bestpath", "yes", "-beam",
                                "1e-60", "-pbeam", "1e-60", "-wbeam", "1e-40", "-samprate", "16000", nullptr);
    if (!cfg) {
      st = LH_E_DATA;
    } else {
      am->config = cfg;
      std::lock_guard<std::mutex> l(g_psMutex);
      am->ps = ps_init(cfg);
      if (!am->ps) st = LH_E_DATA;
    }
  }
  // The decoder has read the files of an image: none stays on disk.
  dropUnpacked(am);
  if (st != LH_OK) {
    destroyObj(am);
    LH_RET(st);
  }
  cmnSave(am);
  am->info.szLanguage = am->language.c_str();
  if (asr->parent && !asr->parent->acmodHint) asr->parent->acmodHint = am;
  *out = handle(am);
  if (LH_OUT(LH_TEST_OUT_NULLOBJ, nullptr)) {
    destroyObj(am);
    *out = lh_GetNullObj();
  }
  LH_RET(LH_OK);
}

LH_ERROR lh_AcModBorrowInfo(LH_OBJ h, const LH_ACMOD_INFO **pp) {
  LH_CALL("lh_AcModBorrowInfo", "%p", h.pObj);
  AcMod *am = static_cast<AcMod *>(object(h, K_ACMOD));
  if (!am || !pp) LH_RET(LH_E_ARG);
  *pp = &am->info;
  LH_RET(LH_OK);
}

}  // extern "C"
