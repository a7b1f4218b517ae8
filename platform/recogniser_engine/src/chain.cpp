// The audio chain: audio source, Fx (voice activity), jump-back buffer,
// gate recognisers (keyphrase spotting), main recogniser and semantic
// engine, advanced one frame or one event per step.
#include <pocketsphinx.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "hooks.h"
#include "internal.h"
#include "private_tmp.h"

namespace lhx {

Component *component(LH_COMPONENT h, LH_U32 kind);
Obj *object(LH_OBJ h, LH_U32 kind);
Obj *anyObject(LH_OBJ h);
LH_OBJ handle(Obj *o);
std::vector<Obj *> liveObjects(LH_U32 kind, Component *comp);

static const LH_U32 kStop = 0x80000000u;  // pending marker: the chain halts
static const size_t kMaxBuffered = 16000 * 60;

bool ChainObj::hasInterface(LH_U32 iid) const {
  switch (kind) {
    case K_AUDIOSOURCE: return iid == LH_IID_AUDIOSOURCE || iid == LH_IID_PRODUCER || iid == LH_IID_CONFIG;
    case K_FX: return iid == LH_IID_FX || iid == LH_IID_PRODUCER || iid == LH_IID_CONSUMER || iid == LH_IID_CONFIG;
    case K_JB:
      return iid == LH_IID_JUMPBACKBUFFER || iid == LH_IID_PRODUCER || iid == LH_IID_CONSUMER || iid == LH_IID_CONFIG;
    case K_GATEREC:
      return iid == LH_IID_GATEREC || iid == LH_IID_PRODUCER || iid == LH_IID_CONSUMER || iid == LH_IID_CONFIG;
    case K_REC: return iid == LH_IID_REC || iid == LH_IID_CONSUMER || iid == LH_IID_CONFIG;
  }
  return false;
}

ChainObj::~ChainObj() {
  if (consumer && isLive(consumer, consumer->kind)) consumer->producer = nullptr;
  if (producer && isLive(producer, producer->kind)) producer->consumer = nullptr;
}

LH_U64 AudioSourceObj::state() const {
  switch (st) {
    case RUNNING: return LH_AUDIOSOURCE_STATE_RUNNING;
    case DRAINING: return LH_AUDIOSOURCE_STATE_RUNNING_NOMOREDATA;
    default: return LH_AUDIOSOURCE_STATE_STOPPED;
  }
}

LH_U64 GateRecObj::state() const {
  LH_U64 s = 0;
  if (ctx) s |= LH_GATEREC_STATE_HASCTX;
  if (armed) s |= LH_GATEREC_STATE_ARMED;
  if (hasResult) s |= LH_GATEREC_STATE_HASRESULT;
  return s;
}

static AcMod *ctxAcmod(CtxObj *c) { return c && isLive(c->acmod, K_ACMOD) ? c->acmod : nullptr; }

void gateDisarm(GateRecObj *g) {
  g->armed = false;
  g->heard.clear();
  g->recent.clear();
  g->quietRun = static_cast<size_t>(-1);
  g->pending.clear();
  g->pendingSpeech = g->pendingLead = 0;
  g->collecting = false;
  if (g->inUtt) {
    AcMod *am = ctxAcmod(g->ctx);
    if (am) am->release(g);
    g->inUtt = false;
  }
}

GateRecObj::~GateRecObj() {
  gateDisarm(this);
  if (ctx && isLive(ctx, K_CTX)) ctx->users--;
}

static void pluginStop(RecObj *r) {
  if (!r->pluginStarted) return;
  r->pluginStarted = false;
  for (CtxObj *c : r->ctxs)
    if (c->type == CtxObj::PLUGIN && c->plugin->pfStop) c->plugin->pfStop(c->pluginData);
}

void recReset(RecObj *r) {
  pluginStop(r);
  r->phase = RecObj::IDLE;
  r->utt.clear();
  r->preroll.clear();
  r->listenFrames = r->silenceFrames = r->speechFrames = 0;
  r->tsFxSent = false;
}

RecObj::~RecObj() {
  recReset(this);
  for (CtxObj *c : ctxs)
    if (isLive(c, K_CTX)) c->users--;
  if (sem && isLive(sem, K_SEM3ENG)) sem->rec = nullptr;
  for (Obj *o : liveObjects(K_ACMOD, nullptr)) {
    AcMod *am = static_cast<AcMod *>(o);
    if (am->owner == this) am->release(this);
  }
}

Sem3EngObj::~Sem3EngObj() {
  if (rec && isLive(rec, K_REC)) rec->sem = nullptr;
}

void FxObj::reset() {
  noise = -1.0;
  speechRun = silenceRun = 0;
  inSpeech = false;
  peak = 0;
  cond = LH_FX_ABNORMNULL;
}

double frameDb(const LH_S16 *s, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; i++) e += static_cast<double>(s[i]) * s[i];
  return 10.0 * std::log10(e / (n ? n : 1) + 1.0);
}

bool speechLevel(double db, double noise, double floorDb) { return db > std::max(noise + 12.0, floorDb); }

bool FxObj::frameIsSpeech(const LH_S16 *s, size_t n) {
  int pk = 0;
  for (size_t i = 0; i < n; i++) pk = std::max(pk, std::abs(static_cast<int>(s[i])));
  const double db = frameDb(s, n);
  if (noise < 0) noise = db;
  const bool sp = speechLevel(db, noise, paramOr(this, LH_FX_PARAM_ABSOLUTE_THRESHOLD, kSpeechFloorDb));
  if (db < noise) noise = db;
  else if (!sp) noise += 0.02 * (db - noise);
  if (sp) peak = std::max(peak, pk);
  return sp;
}

// Parameter of the loaded contexts (first that sets it), else of obj, else dflt.
static LH_S32 ctxParam(RecObj *r, LH_U32 id, const Obj *alt, LH_U32 altId, LH_S32 dflt) {
  for (CtxObj *c : r->ctxs) {
    LH_S32 v;
    if (c->param(id, &v)) return v;
  }
  return paramOr(alt, altId, dflt);
}

static GateRecObj *asGate(ChainObj *o) { return o && o->kind == K_GATEREC ? static_cast<GateRecObj *>(o) : nullptr; }

// Elements downstream of the jump-back buffer: gates, then the recogniser.
static bool chainOf(AudioSourceObj *src, FxObj **fx, JbObj **jb, std::vector<ChainObj *> *tail, RecObj **rec) {
  ChainObj *c = src->consumer;
  if (!c || c->kind != K_FX) return false;
  *fx = static_cast<FxObj *>(c);
  c = c->consumer;
  if (!c || c->kind != K_JB) return false;
  *jb = static_cast<JbObj *>(c);
  for (c = c->consumer; c && c->kind == K_GATEREC; c = c->consumer) tail->push_back(c);
  if (!c || c->kind != K_REC) return false;
  *rec = static_cast<RecObj *>(c);
  tail->push_back(c);
  return true;
}

static AcMod *recAcmod(RecObj *r, FxObj *fx) {
  if (fx && isLive(fx->acmod, K_ACMOD)) return fx->acmod;
  for (CtxObj *c : r->ctxs)
    if (ctxAcmod(c)) return c->acmod;
  return nullptr;
}

static void finishUtt(AudioSourceObj *src, RecObj *r, FxObj *fx, LH_U32 *flags) {
  AcMod *am = recAcmod(r, fx);
  pluginStop(r);
  std::shared_ptr<RecResultData> d;
  if (am) d = recDecode(r, am, r->utt);
  if (!d) {
    d = std::make_shared<RecResultData>();
    d->finish();
  }
  r->result = d;
  if (fx->peak >= 32000) fx->cond = LH_FX_OVERLOAD;
  else if (fx->peak > 0 && fx->peak < 600) fx->cond = LH_FX_TOOQUIET;
  if (fx->cond != LH_FX_ABNORMNULL) *flags |= LH_AUDIOCHAIN_EVENT_FX_ABNORMCOND;
  if (paramOr(fx, LH_FX_PARAM_AGC, 0) && fx->peak > 0) {
    double g = 16000.0 / fx->peak * 100.0;
    fx->gain = static_cast<LH_U16>(std::min(g, 1000.0));
    *flags |= LH_AUDIOCHAIN_EVENT_FX_GAINREQUEST;
  }
  src->pending.push_back(LH_AUDIOCHAIN_EVENT_RESULT);
  if (r->sem && !r->sem->ctxs.empty() && !d->hyps.empty()) {
    r->sem->pending = interpret(r->sem->ctxs, *d);
    src->pending.push_back(LH_AUDIOCHAIN_EVENT_SEM3RESULT);
  }
  src->pending.push_back(kStop);
  r->phase = RecObj::DONE;
  r->utt.clear();
}

static void emptyResult(AudioSourceObj *src, RecObj *r, LH_S32 isSpeech) {
  auto d = std::make_shared<RecResultData>();
  d->isSpeech = isSpeech;
  for (CtxObj *c : r->ctxs)
    if (c->type != CtxObj::PLUGIN) {
      d->source = c;
      break;
    }
  d->finish();
  r->result = d;
  pluginStop(r);
  src->pending.push_back(LH_AUDIOCHAIN_EVENT_RESULT);
  src->pending.push_back(kStop);
  r->phase = RecObj::DONE;
  r->utt.clear();
}

// Frames (10 ms) after a detection in which the wake-up phrase's last sound
// may still ring on, and the pause (frames) that ends it.
const size_t kPhraseTailFrames = 30;
const size_t kPhrasePauseFrames = 8;

static void recFrame(AudioSourceObj *src, RecObj *r, FxObj *fx, const std::vector<LH_S16> &f, bool speech,
                     LH_U32 *flags) {
  if (r->phase == RecObj::DONE) return;
  if (r->phase == RecObj::IDLE) {
    recReset(r);
    r->phase = RecObj::LISTEN;
  }
  if (!r->pluginStarted && paramOr(fx, LH_FX_PARAM_INCLUDEPCMINFEATURES, LH_FALSE)) {
    for (CtxObj *c : r->ctxs)
      if (c->type == CtxObj::PLUGIN && c->plugin->pfStart) c->plugin->pfStart(c->pluginData);
    r->pluginStarted = true;
  }
  if (r->pluginStarted)
    for (CtxObj *c : r->ctxs)
      if (c->type == CtxObj::PLUGIN && c->plugin->pfFrame) c->plugin->pfFrame(c->pluginData, f.data(), f.size());
  const size_t ms = 1000 * f.size() / src->freq;
  if (r->phase == RecObj::LISTEN) {
    r->preroll.push_back(f);
    if (r->preroll.size() > 25) r->preroll.pop_front();
    r->listenFrames++;
    if (r->phraseTail > 0) {
      // The spotter reports the wake-up phrase on its last sound, which may
      // still ring on: a pause ends it, and what came before the pause is
      // not the command. Unbroken sound is a command said straight on.
      r->phraseTail--;
      r->tailQuiet = speech ? 0 : r->tailQuiet + 1;
      if (r->tailQuiet >= kPhrasePauseFrames) {
        r->phraseTail = 0;
        r->preroll.clear();
        r->speechFrames = 0;
      }
      if (r->phraseTail > 0) return;
    }
    r->speechFrames = speech ? r->speechFrames + 1 : 0;
    LH_S32 minSpeech = paramOr(fx, LH_FX_PARAM_MINSPEECH, 60);
    if (r->speechFrames * ms >= static_cast<size_t>(std::max<LH_S32>(minSpeech, 10))) {
      *flags |= LH_AUDIOCHAIN_EVENT_BOS;
      r->phase = RecObj::SPEECH;
      for (auto &p : r->preroll) r->utt.insert(r->utt.end(), p.begin(), p.end());
      r->preroll.clear();
      r->silenceFrames = 0;
      r->tsFxSent = false;
      fx->peak = 0;
      return;
    }
    LH_S32 t1 = ctxParam(r, LH_CTX_PARAM_TIMEOUT_SPEECH, nullptr, 0, 0);
    LH_S32 t2 = paramOr(fx, LH_FX_PARAM_TIMEOUT_LSILENCE, 0);
    LH_S32 t = t1 && t2 ? std::min(t1, t2) : std::max(t1, t2);
    if (t > 0 && r->listenFrames * ms >= static_cast<size_t>(t)) emptyResult(src, r, LH_ISSPEECH_TIMEOUT);
    return;
  }
  // SPEECH
  r->utt.insert(r->utt.end(), f.begin(), f.end());
  if (speech) {
    r->silenceFrames = 0;
    r->tsFxSent = false;
  } else {
    r->silenceFrames++;
  }
  LH_S32 fxTs = paramOr(fx, LH_FX_PARAM_TSILENCE, 400);
  LH_S32 tsFx = ctxParam(r, LH_CTX_PARAM_TSILENCE_FX, fx, LH_FX_PARAM_TSILENCE, 400);
  LH_S32 tsRec = ctxParam(r, LH_CTX_PARAM_TSILENCE, nullptr, 0, fxTs == 0 ? 0 : std::max(fxTs, 500));
  size_t sil = r->silenceFrames * ms;
  if (tsFx > 0 && !r->tsFxSent && sil >= static_cast<size_t>(tsFx)) {
    *flags |= LH_AUDIOCHAIN_EVENT_TS_FX;
    r->tsFxSent = true;
  }
  LH_S32 maxSpeech = paramOr(fx, LH_FX_PARAM_TIMEOUT_SPEECH, 0);
  size_t len = 1000 * r->utt.size() / src->freq;
  bool tooLong = (maxSpeech > 0 && len >= static_cast<size_t>(maxSpeech)) || len >= 30000;
  if ((tsRec > 0 && sil >= static_cast<size_t>(tsRec)) || tooLong) {
    *flags |= LH_AUDIOCHAIN_EVENT_TS_REC;
    finishUtt(src, r, fx, flags);
  }
}

// The spotter's decoder word for a word of a gate phrase: the word itself,
// or one of ours for a word the dictionary lacks.
static std::string gateWordKey(AcMod *am, const std::string &w) {
  return am->inDict(w) ? w : "g" + std::to_string(fnv64(w.data(), w.size()) & 0xFFFFFFFFu);
}

// Keyphrase search of a gate context.
static bool gateSearch(GateRecObj *g, AcMod *am) {
  if (g->builtVersion == g->ctx->version && !g->searchName.empty()) return true;
  // PocketSphinx reads the keyphrases from a file only.
  if (!g->tmp) g->tmp = PrivateTmp::acquire();
  if (!g->tmp) return false;
  const std::string file = g->tmp->newFile("kws");
  const char *path = file.c_str();
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  FILE *f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(path);
    return false;
  }
  size_t n = 0;
  for (const GatePhrase &p : g->ctx->phrases) {
    if (!p.active) continue;
    std::string keys;
    for (const std::string &w : splitWords(p.words)) {
      std::string k = w;
      if (!am->inDict(w)) {
        std::string ph = pronounce(am, w, nullptr);
        k = gateWordKey(am, w);
        if (!am->addWord(k, ph)) continue;
      }
      keys += (keys.empty() ? "" : " ") + k;
    }
    fprintf(f, "%s /%g/\n", keys.c_str(), p.threshold);
    n++;
  }
  fclose(f);
  std::string name = "kws" + std::to_string(reinterpret_cast<uintptr_t>(g) & 0xFFFFFFu);
  am->release(am->owner);
  // The search takes the phone-loop weight from the decoder's settings as it
  // is made: the context's own for it, the decoder's for everything else.
  cmd_ln_t *cfg = ps_get_config(am->ps);
  const double loop = cmd_ln_float64_r(cfg, "-kws_plp");
  if (g->ctx->gateLoop > 0) cmd_ln_set_float64_r(cfg, "-kws_plp", g->ctx->gateLoop);
  int rc = n ? ps_set_kws(am->ps, name.c_str(), path) : -1;
  cmd_ln_set_float64_r(cfg, "-kws_plp", loop);
  unlink(path);
  am->search.clear();
  if (rc < 0) return false;
  g->searchName = name;
  g->builtVersion = g->ctx->version;
  return true;
}

// The active phrase whose decoder words are the spotter's hypothesis; a
// hypothesis that is none of them is no detection.
const GatePhrase *spottedPhrase(const std::vector<GatePhrase> &phrases, const std::string &hyp,
                                const std::function<std::string(const std::string &)> &keyOf) {
  for (const GatePhrase &p : phrases) {
    if (!p.active) continue;
    std::string keys;
    for (const std::string &w : splitWords(p.words)) keys += (keys.empty() ? "" : " ") + keyOf(w);
    if (keys == hyp) return &p;
  }
  return nullptr;
}

size_t speechBefore(const std::deque<bool> &heard, long start, size_t pause) {
  size_t run = 0, quiet = 0;
  for (long i = std::min<long>(start, static_cast<long>(heard.size()) - 1); i >= 0 && quiet < pause; i--) {
    if (heard[static_cast<size_t>(i)]) {
      run = static_cast<size_t>(start - i);
      quiet = 0;
    } else {
      quiet++;
    }
  }
  return run;
}

// A wake-up phrase is said after a pause: one the spotter places after more
// than kLeadFrames of speech (the pause being kPauseFrames quiet frames in a
// row) is a word of other speech that sounds like it ("the sales assistant
// wrapped the present"). The spotter places the phrase's start up to about
// 35 frames late on slow voices, so that much of the phrase itself may come
// before it. The gate keeps the speech decisions of kHeardFrames frames.
const size_t kLeadFrames = 50;
const size_t kPauseFrames = 15;
const size_t kHeardFrames = 1000;

// The replay after a spotted phrase starts this many frames before the end
// the spotter gives it. That end falls late where the phrase's last sound
// runs into the command's first, and by how much depends on the state the
// spotter is in: replayed from there, "switch" lost its onset (82 per frame
// where it costs 34 otherwise) and the command was rejected. What the
// margin takes of the phrase's tail goes to the silence or a filler in
// front of the command. (Chosen at 5 frames while the spotter went on from
// the running mean and the replay took only the frames its voice activity
// still held back; now that it always takes -vad_startspeech of them, 3
// frames heard the most exact commands after the phrase on the tuning
// split and accepted the fewest wrong words, 5 frames one more wrong word
// with filler words left out.)
const size_t kReplayMarginFrames = 3;

// Speech that follows kSpotPauseFrames quiet frames is spotted as the gate
// spots it freshly armed: in a spotter utterance of its own, started
// kSpotLeadFrames before the speech begins with a new noise estimate and
// a cepstral mean of its own, its 10 ms frames placed from the first
// sample at which the last frame's worth of samples reaches the speech
// level. The mean is told from the utterance's first kSpotMeanFrames
// frames from where the speech begins (see AcMod::acquire), which are
// held until then and spotted at once: the phrase is reported up to that
// much later. What the spotter heard before (the running mean of the
// voices it heard last, the noise estimate of the command before) and
// where the 10 ms frames of the stream happen to fall do not change what
// it hears then: both had made a wake-up phrase that was heard at the
// start of a stream missed after another one, and one frame placing in
// three or four missed a phrase heard at the others.
const size_t kSpotPauseFrames = 50;
const size_t kSpotLeadFrames = 25;
// Samples by which the spotter starts later than kSpotLeadFrames before the
// speech. Gates at the spotter's default phone-loop weight miss a phrase at
// some placings of the frames: the default-loop gates of the applications
// and tests ("hello washer" at 1e-40) hear theirs 120 to 140 samples later
// and missed them 0 to 40 samples later; the sample application's gate
// (loop 1e-4) woke as often at each on the tuning split.
const size_t kSpotPlacing = 120;
// Where the speech begins is looked for over the newest frames.
const size_t kOnsetSearchFrames = 3;
// With the mean drawn towards the model's, 1.2 s woke the gate as often as
// 1 and 1.5 s on the tuning split and least on its near misses and other
// speech; after 2 s the jump-back buffer (1 s) no longer held the start of
// the command after the phrase, which lost its first words.
const size_t kSpotMeanFrames = 120;

// Index into `s` of the first sample whose last `frame` samples (the
// sample included) are at `levelDb` or above, within the newest `span`
// samples; s.size() when none is.
static size_t speechOnset(const std::deque<LH_S16> &s, size_t frame, size_t span, double levelDb) {
  if (s.size() < frame || frame == 0) return s.size();
  const double level = (std::pow(10.0, levelDb / 10.0) - 1.0) * static_cast<double>(frame);
  const size_t from = s.size() - std::min(s.size(), span);
  const size_t first = std::max(from, frame - 1);
  double e = 0;
  for (size_t i = first + 1 - frame; i < first; i++) e += static_cast<double>(s[i]) * s[i];
  for (size_t i = first; i < s.size(); i++) {
    e += static_cast<double>(s[i]) * s[i];
    if (e >= level) return i;
    e -= static_cast<double>(s[i + 1 - frame]) * s[i + 1 - frame];
  }
  return s.size();
}

static bool spotterHeard(GateRecObj *g, AcMod *am, size_t behind, size_t *after);

// Opens a spotter utterance of gate g (see AcMod::acquire); its frame
// counts start anew.
static bool spotterStart(GateRecObj *g, AcMod *am, bool fresh = false, const std::vector<LH_S16> *own = nullptr) {
  if (!am->acquire(g, g->searchName, fresh, own)) return false;
  g->inUtt = true;
  g->framesInUtt = 0;
  g->searchedAt.clear();
  return true;
}

// Starts the spotter afresh on the audio held since the speech began, fed
// in frames of n samples; true when it found its phrase in it.
static bool spotPending(GateRecObj *g, AcMod *am, size_t n, size_t *after) {
  g->collecting = false;
  const std::vector<LH_S16> pcm = std::move(g->pending);
  g->pending.clear();
  // The mean of the same stretch of the speech, wherever the stream's
  // frames fall.
  const size_t upTo = std::min(pcm.size(), g->pendingLead + kSpotMeanFrames * n);
  const std::vector<LH_S16> own(pcm.begin(), pcm.begin() + static_cast<long>(upTo));
  if (!spotterStart(g, am, true, &own)) return false;
  for (size_t at = 0; at < pcm.size(); at += n) {
    // It took something for its phrase and goes on.
    if (!g->inUtt && !spotterStart(g, am)) return false;
    const size_t len = std::min(n, pcm.size() - at);
    ps_process_raw(am->ps, pcm.data() + at, len, FALSE, FALSE);
    g->framesInUtt++;
    if (spotterHeard(g, am, (pcm.size() - at - len + n / 2) / n, after)) return true;
  }
  return false;
}

// The input has ended: an armed gate spots the speech it still holds.
static bool gateFlush(GateRecObj *g, size_t n, size_t *after) {
  AcMod *am = ctxAcmod(g->ctx);
  if (!g->collecting || !am || !gateSearch(g, am)) return false;
  return spotPending(g, am, n, after);
}

// Feeds one frame to an armed gate; true when its phrase was found. *after
// is the number of frames of this utterance that came after the phrase.
// levelDb is the Fx's speech level for the frame.
static bool gateFrame(GateRecObj *g, const std::vector<LH_S16> &f, bool speech, double levelDb, size_t *after) {
  AcMod *am = ctxAcmod(g->ctx);
  if (!am || !gateSearch(g, am)) return false;
  const size_t n = f.size();
  const size_t leadSamples = kSpotLeadFrames * n - std::min(n, kSpotPlacing);
  g->recent.insert(g->recent.end(), f.begin(), f.end());
  while (g->recent.size() > leadSamples + kOnsetSearchFrames * n) g->recent.pop_front();
  const bool begins = speech && g->quietRun >= kSpotPauseFrames;
  g->quietRun = speech ? 0 : std::min(g->quietRun, kHeardFrames) + 1;
  g->heard.push_back(speech);
  if (g->heard.size() > kHeardFrames) g->heard.pop_front();
  if (begins) {
    if (g->inUtt) am->release(g);
    g->inUtt = false;
    const size_t onset = std::min(speechOnset(g->recent, n, kOnsetSearchFrames * n, levelDb),
                                  g->recent.size() - 1);
    const size_t from = onset - std::min(onset, leadSamples);
    g->pending.assign(g->recent.begin() + static_cast<long>(from), g->recent.end());
    g->pendingSpeech = g->recent.size() - onset;
    g->pendingLead = onset - from;
    g->collecting = true;
    if (getenv("LH_DEBUG_CONF"))
      fprintf(stderr, "lh gate: speech begins: the spotter starts afresh %zu samples before it\n", onset - from);
  } else if (g->collecting) {
    g->pending.insert(g->pending.end(), f.begin(), f.end());
    g->pendingSpeech += n;
  }
  if (g->collecting && g->pendingSpeech >= kSpotMeanFrames * n) return spotPending(g, am, n, after);
  if (g->collecting) return false;
  if (!g->inUtt) {
    if (g->quietRun >= kSpotPauseFrames) return false;  // nothing to spot until speech begins
    if (!spotterStart(g, am)) return false;
  } else if (am->owner != g && !spotterStart(g, am)) {
    return false;
  }
  ps_process_raw(am->ps, f.data(), f.size(), FALSE, FALSE);
  g->framesInUtt++;
  return spotterHeard(g, am, 0, after);
}

// After audio was fed to the spotter: true when it found its phrase.
// `behind` frames of the stream are still to be fed to it.
static bool spotterHeard(GateRecObj *g, AcMod *am, size_t behind, size_t *after) {
  for (int n = ps_get_n_frames(am->ps); n > 0 && g->searchedAt.size() < static_cast<size_t>(n);)
    g->searchedAt.push_back(g->framesInUtt);
  const char *h = ps_get_hyp(am->ps, nullptr);
  std::string hyp = h ? h : "";
  while (!hyp.empty() && hyp.back() == ' ') hyp.pop_back();
  if (hyp.empty()) {
    if (g->framesInUtt > 3000) {  // keep the spotter's utterance bounded
      am->release(g);
      g->inUtt = false;
    }
    return false;
  }
  // Each detection the spotter reports is one keyphrase. Of those that are
  // an active phrase, the one that starts first is what was said: a phrase
  // that ends another ("washer" of "hello washer") is found with it.
  const auto keyOf = [am](const std::string &w) { return gateWordKey(am, w); };
  const GatePhrase *ph = nullptr;
  double bad = 40.0;
  long span = 0;  // frames the phrase took
  int first = 0;
  for (ps_seg_t *s = ps_seg_iter(am->ps); s; s = ps_seg_next(s)) {
    int a = 0, b = 0;
    ps_seg_frames(s, &a, &b);
    std::string keys = ps_seg_word(s) ? ps_seg_word(s) : "";
    while (!keys.empty() && keys.back() == ' ') keys.pop_back();  // as the list line had it
    const GatePhrase *p = spottedPhrase(g->ctx->phrases, keys, keyOf);
    if (!p || (ph && (a > first || (a == first && b - a <= span)))) continue;
    ph = p;
    first = a;
    span = std::max(0, b - a);
    int32 ascr = 0, l1 = 0, l2 = 0;
    ps_seg_prob(s, &ascr, &l1, &l2);
    bad = b >= a && ascr != 0 ? -static_cast<double>(ascr) / (b - a + 1) : 40.0;
  }
  // The spotter names its phrase once it has searched its delay past the
  // phrase's end. After the phrase came the frames fed since the decoder
  // searched that end, and as many as its voice activity may still hold back
  // (the frames it takes to start speech). (Counted as the frames fed and not
  // yet searched, the replay began up to 6 frames later once the spotter
  // started in quiet that its voice activity passes, and commands lost their
  // first sound: "repeat" heard as "uh peter".) (The spotter's own frame numbers
  // count neither from this utterance's first frame nor over the quiet
  // frames the decoder drops: taken as frames fed, the phrase's end was past
  // the end of the audio, nothing was replayed and the command lost its
  // first words.)
  cmd_ln_t *cfg = ps_get_config(am->ps);
  const long end = static_cast<long>(g->searchedAt.size()) - 1 - cmd_ln_int32_r(cfg, "-kws_delay");
  const size_t endFed = end >= 0 ? g->searchedAt[static_cast<size_t>(end)] : 0;
  const size_t heldBack = static_cast<size_t>(std::max<long>(0, cmd_ln_int32_r(cfg, "-vad_startspeech")));
  am->release(g);
  g->inUtt = false;
  if (!ph) return false;
  LH_U32 conf = static_cast<LH_U32>(std::lround(10000.0 / (1.0 + std::exp((bad - 75.0) / 8.0))));
  LH_S32 minConf = paramOr(g->ctx, LH_CTX_PARAM_GATE_WORDCONF, 0);
  if (static_cast<LH_S32>(conf) < minConf) return false;
  // Where in the frames heard the phrase began: frame endFed of this
  // utterance is its end.
  const size_t sinceEnd = g->framesInUtt - std::min(endFed, g->framesInUtt) + behind;
  const long start = static_cast<long>(g->heard.size()) - static_cast<long>(sinceEnd) - span;
  const size_t lead = speechBefore(g->heard, start, kPauseFrames);
  if (getenv("LH_DEBUG_CONF"))
    fprintf(stderr, "lh gate: '%s' after %zu frames of speech (at most %zu)\n", hyp.c_str(), lead, kLeadFrames);
  if (lead > kLeadFrames) return false;
  auto d = std::make_shared<RecResultData>();
  d->inGrammar = true;
  d->source = g->ctx;
  Hyp hy;
  hy.conf = conf;
  Item it;
  it.orth = ph->words;
  it.conf = conf;
  hy.items.push_back(it);
  hy.words.push_back(ph->words);
  hy.rules.push_back(ph->rule);
  hy.source = g->ctx;
  d->hyps.push_back(hy);
  d->finish();
  g->result = d;
  g->hasResult = true;
  g->armed = false;
  *after = sinceEnd + heldBack + kReplayMarginFrames;
  if (getenv("LH_DEBUG_CONF"))
    fprintf(stderr, "lh gate: '%s' after %zu frames: %zu after the phrase\n", hyp.c_str(), g->framesInUtt, *after);
  return true;
}

// Gate i of the chain has heard its phrase: the audio after the phrase goes
// on down the chain from the buffer.
static void gateFired(AudioSourceObj *src, JbObj *jb, RecObj *rec, size_t i, size_t after, LH_U32 *flags) {
  *flags |= LH_AUDIOCHAIN_EVENT_GATEREC_RESULT;
  after = std::min(after, jb->frames.size());
  src->replay.assign(jb->frames.end() - static_cast<long>(after), jb->frames.end());
  src->replayFrom = i + 1;
  recReset(rec);
  rec->result.reset();
  rec->phraseTail = kPhraseTailFrames;
  rec->tailQuiet = 0;
}

LH_ERROR chainAdvance(AudioSourceObj *src, LH_AUDIOCHAIN_EVENT_INFO *ev, LH_BOOL *stopped, LH_BOOL *needs) {
  ev->eventMask = 0;
  ev->timeMs = static_cast<LH_U32>(src->samples * 1000 / src->freq);
  *stopped = LH_FALSE;
  *needs = LH_FALSE;
  if (src->st == AudioSourceObj::STOPPED) {
    *stopped = LH_TRUE;
    return LH_OK;
  }
  FxObj *fx = nullptr;
  JbObj *jb = nullptr;
  RecObj *rec = nullptr;
  std::vector<ChainObj *> tail;
  if (!chainOf(src, &fx, &jb, &tail, &rec)) return LH_E_INCONSISTENT;
  if (!isLive(fx->acmod, K_ACMOD)) return LH_E_STATE;
  if (!src->pending.empty()) {
    LH_U32 e = src->pending.front();
    src->pending.pop_front();
    if (e == kStop) {
      chainBreak(src);
      src->halted = true;
      *stopped = LH_TRUE;
    } else {
      ev->eventMask = e;
    }
    return LH_OK;
  }
  std::vector<LH_S16> frame;
  size_t from = 0;
  bool fresh = false;
  if (!src->replay.empty()) {
    frame = std::move(src->replay.front());
    src->replay.pop_front();
    from = src->replayFrom;
  } else if (src->buf.size() - src->pos >= src->frame) {
    frame.assign(src->buf.begin() + static_cast<long>(src->pos), src->buf.begin() + static_cast<long>(src->pos + src->frame));
    src->pos += src->frame;
    fresh = true;
  } else if (src->st == AudioSourceObj::DRAINING) {
    if (src->buf.size() > src->pos) {
      frame.assign(src->buf.begin() + static_cast<long>(src->pos), src->buf.end());
      frame.resize(src->frame, 0);
      src->pos = src->buf.size();
      fresh = true;
    } else {
      // End of input: finish what is open, then halt.
      LH_U32 flags = 0;
      bool gated = false;
      for (size_t i = 0; i < tail.size(); i++) {
        GateRecObj *g = asGate(tail[i]);
        if (g && g->armed && g->ctx) {
          size_t after = 0;
          if (gateFlush(g, src->frame, &after)) {
            gateFired(src, jb, rec, i, after, &flags);
            ev->eventMask = flags;
            return LH_OK;
          }
          gated = true;
          break;
        }
      }
      if (!gated && rec->phase == RecObj::SPEECH) {
        flags |= LH_AUDIOCHAIN_EVENT_TS_REC;
        finishUtt(src, rec, fx, &flags);
      } else if (!gated && rec->phase != RecObj::DONE) {
        emptyResult(src, rec, LH_ISSPEECH_NO);
      } else if (src->pending.empty()) {
        src->pending.push_back(kStop);
      }
      ev->eventMask = flags;
      return LH_OK;
    }
  } else {
    *needs = LH_TRUE;
    if (src->pos > 0 && src->pos == src->buf.size()) {
      src->buf.clear();
      src->pos = 0;
    }
    return LH_OK;
  }
  LH_U32 flags = 0;
  bool speech = fx->frameIsSpeech(frame.data(), frame.size());
  if (fresh) {
    src->samples += frame.size();
    ev->timeMs = static_cast<LH_U32>(src->samples * 1000 / src->freq);
    jb->frames.push_back(frame);
    size_t keep = static_cast<size_t>(std::max<LH_S32>(paramOr(jb, LH_JB_PARAM_BUFFER_SIZE, 1000), 100)) / 10;
    while (jb->frames.size() > keep) jb->frames.pop_front();
  }
  for (size_t i = from; i < tail.size(); i++) {
    GateRecObj *g = asGate(tail[i]);
    if (!g) {
      recFrame(src, rec, fx, frame, speech, &flags);
      break;
    }
    if (!g->armed || !g->ctx) continue;  // transparent
    size_t after = 0;
    const double level = std::max(fx->noise + 12.0,
                                  static_cast<double>(paramOr(fx, LH_FX_PARAM_ABSOLUTE_THRESHOLD, kSpeechFloorDb)));
    if (gateFrame(g, frame, speech, level, &after)) gateFired(src, jb, rec, i, after, &flags);
    break;  // an armed gate consumes the audio
  }
  ev->eventMask = flags;
  return LH_OK;
}

void chainBreak(AudioSourceObj *src) { chainReset(src, true); }

void chainReset(AudioSourceObj *src, bool disarm) {
  src->st = AudioSourceObj::STOPPED;
  src->buf.clear();
  src->pos = 0;
  src->pending.clear();
  src->replay.clear();
  src->halted = false;
  for (ChainObj *c = src->consumer; c; c = c->consumer) {
    if (c->kind == K_FX) static_cast<FxObj *>(c)->reset();
    if (c->kind == K_JB) static_cast<JbObj *>(c)->frames.clear();
    if (c->kind == K_GATEREC) {
      GateRecObj *g = static_cast<GateRecObj *>(c);
      bool armed = g->armed;
      gateDisarm(g);  // ends its utterance
      g->armed = armed && !disarm;
    }
    if (c->kind == K_REC) {
      recReset(static_cast<RecObj *>(c));
      static_cast<RecObj *>(c)->phraseTail = 0;
    }
    if (c->consumer == src) break;
  }
}

}  // namespace lhx

using namespace lhx;

namespace lhx {
template <class T>
static LH_ERROR createChain(const char *, LH_COMPONENT h, LH_U32 compKind, LH_OBJ *out) {
  if (!out) return LH_E_ARG;
  *out = lh_GetNullObj();
  Component *c = component(h, compKind);
  if (!c) return LH_E_ARG;
  T *o = make<T>(c);
  if (!o) return LH_E_RESOURCE;
  *out = handle(o);
  return LH_OK;
}
}  // namespace lhx

extern "C" {

#define CREATE_CHAIN(fn, T, ck)                                           \
  LH_ERROR fn(LH_COMPONENT h, LH_OBJ *out) {                              \
    LH_CALL_LATE(#fn, "%p", h.pComponent);                                \
    if (out) *out = lh_GetNullObj();                                      \
    LH_INJECTED();                                                        \
    LH_ERROR e = createChain<T>(#fn, h, ck, out);                         \
    if (e == LH_OK && LH_OUT(LH_TEST_OUT_NULLOBJ, nullptr)) {             \
      destroyObj(static_cast<Obj *>(out->pObj));                          \
      *out = lh_GetNullObj();                                             \
    }                                                                     \
    LH_RET(e);                                                            \
  }

CREATE_CHAIN(lh_CreateAudioSource, AudioSourceObj, K_ASR)
CREATE_CHAIN(lh_CreateFx, FxObj, K_ASR)
CREATE_CHAIN(lh_CreateJumpBackBuffer, JbObj, K_ASR)
CREATE_CHAIN(lh_CreateGateRec, GateRecObj, K_ASR)
CREATE_CHAIN(lh_CreateRec, RecObj, K_ASR)
CREATE_CHAIN(lh_CreateSem3Eng, Sem3EngObj, K_SEM3)

LH_ERROR lh_CreateAudioTypeSamples(LH_COMPONENT h, LH_U32 freq, LH_OBJ *out) {
  LH_CALL_LATE("lh_CreateAudioTypeSamples", "%p,%u", h.pComponent, freq);
  if (!out) LH_RET(LH_E_ARG);
  *out = lh_GetNullObj();
  LH_INJECTED();
  Component *c = component(h, K_ASR);
  if (!c) LH_RET(LH_E_ARG);
  if (freq != 16000) LH_RET(LH_E_NOTSUPPORTED);
  AudioTypeObj *t = make<AudioTypeObj>(c);
  if (!t) LH_RET(LH_E_RESOURCE);
  t->freq = freq;
  *out = handle(t);
  LH_RET(LH_OK);
}

LH_ERROR lh_AudioTypeGetFrameSize(LH_OBJ h, size_t *p) {
  LH_CALL("lh_AudioTypeGetFrameSize", "%p", h.pObj);
  AudioTypeObj *t = static_cast<AudioTypeObj *>(object(h, K_AUDIOTYPE));
  if (!t || !p) LH_RET(LH_E_ARG);
  *p = t->freq / 100;
  LH_RET(LH_OK);
}

static ChainObj *chainObj(LH_OBJ h) {
  Obj *o = anyObject(h);
  if (!o) return nullptr;
  switch (o->kind) {
    case K_AUDIOSOURCE:
    case K_FX:
    case K_JB:
    case K_GATEREC:
    case K_REC: return static_cast<ChainObj *>(o);
  }
  return nullptr;
}

LH_ERROR lh_ProducerSetConsumer(LH_OBJ hp, LH_OBJ hc) {
  LH_CALL("lh_ProducerSetConsumer", "%p,%p", hp.pObj, hc.pObj);
  ChainObj *p = chainObj(hp), *c = chainObj(hc);
  if (!p || !c || p == c) LH_RET(LH_E_ARG);
  if (p->kind == K_REC || c->kind == K_AUDIOSOURCE) LH_RET(LH_E_ARG);
  bool fits = (p->kind == K_AUDIOSOURCE && c->kind == K_FX) || (p->kind == K_FX && c->kind == K_JB) ||
              ((p->kind == K_JB || p->kind == K_GATEREC) && (c->kind == K_GATEREC || c->kind == K_REC));
  if (!fits) LH_RET(LH_E_INCONSISTENT);
  if (p->consumer || c->producer) LH_RET(LH_E_STATE);
  p->consumer = c;
  c->producer = p;
  LH_RET(LH_OK);
}

LH_ERROR lh_ProducerReleaseConsumer(LH_OBJ hp) {
  LH_CALL("lh_ProducerReleaseConsumer", "%p", hp.pObj);
  ChainObj *p = chainObj(hp);
  if (!p || p->kind == K_REC) LH_RET(LH_E_ARG);
  if (p->consumer) p->consumer->producer = nullptr;
  p->consumer = nullptr;
  LH_RET(LH_OK);
}

LH_ERROR lh_ResultProducerSetResultConsumer(LH_OBJ hr, LH_OBJ hs) {
  LH_CALL("lh_ResultProducerSetResultConsumer", "%p,%p", hr.pObj, hs.pObj);
  RecObj *r = static_cast<RecObj *>(object(hr, K_REC));
  Sem3EngObj *s = static_cast<Sem3EngObj *>(object(hs, K_SEM3ENG));
  if (!r || !s) LH_RET(LH_E_ARG);
  if (r->sem || s->rec) LH_RET(LH_E_STATE);
  r->sem = s;
  s->rec = r;
  LH_RET(LH_OK);
}

LH_ERROR lh_ResultProducerReleaseResultConsumer(LH_OBJ hr) {
  LH_CALL("lh_ResultProducerReleaseResultConsumer", "%p", hr.pObj);
  RecObj *r = static_cast<RecObj *>(object(hr, K_REC));
  if (!r) LH_RET(LH_E_ARG);
  if (r->sem) r->sem->rec = nullptr;
  r->sem = nullptr;
  LH_RET(LH_OK);
}

LH_ERROR lh_AudioSourceSetAudioType(LH_OBJ hs, LH_OBJ ht) {
  LH_CALL("lh_AudioSourceSetAudioType", "%p,%p", hs.pObj, ht.pObj);
  AudioSourceObj *s = static_cast<AudioSourceObj *>(object(hs, K_AUDIOSOURCE));
  AudioTypeObj *t = static_cast<AudioTypeObj *>(object(ht, K_AUDIOTYPE));
  if (!s || !t) LH_RET(LH_E_ARG);
  if (s->st != AudioSourceObj::STOPPED) LH_RET(LH_E_STATE);
  s->freq = t->freq;
  s->frame = t->freq / 100;
  LH_RET(LH_OK);
}

LH_ERROR lh_AudioSourceStart(LH_OBJ h) {
  LH_CALL("lh_AudioSourceStart", "%p", h.pObj);
  AudioSourceObj *s = static_cast<AudioSourceObj *>(object(h, K_AUDIOSOURCE));
  if (!s) LH_RET(LH_E_ARG);
  if (s->st != AudioSourceObj::STOPPED) LH_RET(LH_OK);
  chainReset(s, false);  // armed gates stay armed
  s->st = AudioSourceObj::RUNNING;
  s->samples = 0;
  LH_RET(LH_OK);
}

LH_ERROR lh_AudioSourceBreak(LH_OBJ h) {
  LH_CALL("lh_AudioSourceBreak", "%p", h.pObj);
  AudioSourceObj *s = static_cast<AudioSourceObj *>(object(h, K_AUDIOSOURCE));
  if (!s) LH_RET(LH_E_ARG);
  chainBreak(s);
  LH_RET(LH_OK);
}

LH_ERROR lh_AudioSourceSupplyData(LH_OBJ h, const void *data, size_t n) {
  LH_CALL("lh_AudioSourceSupplyData", "%p,%p,%zu", h.pObj, data, n);
  AudioSourceObj *s = static_cast<AudioSourceObj *>(object(h, K_AUDIOSOURCE));
  if (!s || (n && !data) || n % 2) LH_RET(LH_E_ARG);
  if (s->st != AudioSourceObj::RUNNING) LH_RET(LH_E_STATE);
  if (s->buf.size() - s->pos + n / 2 > kMaxBuffered) LH_RET(LH_E_LIMIT);
  const LH_S16 *p = static_cast<const LH_S16 *>(data);
  s->buf.insert(s->buf.end(), p, p + n / 2);
  LH_RET(LH_OK);
}

LH_ERROR lh_AudioSourceNoMoreData(LH_OBJ h) {
  LH_CALL("lh_AudioSourceNoMoreData", "%p", h.pObj);
  AudioSourceObj *s = static_cast<AudioSourceObj *>(object(h, K_AUDIOSOURCE));
  if (!s) LH_RET(LH_E_ARG);
  if (s->st != AudioSourceObj::RUNNING) LH_RET(LH_E_STATE);
  s->st = AudioSourceObj::DRAINING;
  LH_RET(LH_OK);
}

LH_ERROR lh_AudioSourceAdvance(LH_OBJ h, LH_AUDIOCHAIN_EVENT_INFO *ev, LH_BOOL *stopped, LH_BOOL *needs) {
  LH_CALL("lh_AudioSourceAdvance", "%p", h.pObj);
  AudioSourceObj *s = static_cast<AudioSourceObj *>(object(h, K_AUDIOSOURCE));
  if (!s || !ev || !stopped || !needs) LH_RET(LH_E_ARG);
  LH_RET(chainAdvance(s, ev, stopped, needs));
}

LH_ERROR lh_FxConfigure(LH_OBJ hf, LH_OBJ ha) {
  LH_CALL("lh_FxConfigure", "%p,%p", hf.pObj, ha.pObj);
  FxObj *f = static_cast<FxObj *>(object(hf, K_FX));
  AcMod *am = static_cast<AcMod *>(object(ha, K_ACMOD));
  if (!f || !am) LH_RET(LH_E_ARG);
  f->acmod = am;
  LH_RET(LH_OK);
}

LH_ERROR lh_FxGetRequestedGain(LH_OBJ h, LH_U16 *p) {
  LH_CALL("lh_FxGetRequestedGain", "%p", h.pObj);
  FxObj *f = static_cast<FxObj *>(object(h, K_FX));
  if (!f || !p) LH_RET(LH_E_ARG);
  *p = f->gain;
  LH_RET(LH_OK);
}

LH_ERROR lh_FxGetAbnormCondition(LH_OBJ h, LH_FX_ABNORMCOND *p) {
  LH_CALL("lh_FxGetAbnormCondition", "%p", h.pObj);
  FxObj *f = static_cast<FxObj *>(object(h, K_FX));
  if (!f || !p) LH_RET(LH_E_ARG);
  *p = f->cond;
  LH_RET(LH_OK);
}

LH_ERROR lh_RecAddCtx(LH_OBJ hr, LH_OBJ hc) {
  LH_CALL("lh_RecAddCtx", "%p,%p", hr.pObj, hc.pObj);
  RecObj *r = static_cast<RecObj *>(object(hr, K_REC));
  CtxObj *c = static_cast<CtxObj *>(object(hc, K_CTX));
  if (!r || !c) LH_RET(LH_E_ARG);
  if (c->type == CtxObj::GATE) LH_RET(LH_E_INCONSISTENT);
  if (c->type == CtxObj::LIST && !c->committed) LH_RET(LH_E_STATE);
  for (CtxObj *x : r->ctxs)
    if (x == c) LH_RET(LH_E_STATE);
  r->ctxs.push_back(c);
  c->users++;
  LH_RET(LH_OK);
}

LH_ERROR lh_RecRemoveCtx(LH_OBJ hr, LH_OBJ hc) {
  LH_CALL("lh_RecRemoveCtx", "%p,%p", hr.pObj, hc.pObj);
  RecObj *r = static_cast<RecObj *>(object(hr, K_REC));
  CtxObj *c = static_cast<CtxObj *>(object(hc, K_CTX));
  if (!r || !c) LH_RET(LH_E_ARG);
  for (auto it = r->ctxs.begin(); it != r->ctxs.end(); ++it)
    if (*it == c) {
      r->ctxs.erase(it);
      c->users--;
      if (c->type == CtxObj::PLUGIN) pluginStop(r);
      LH_RET(LH_OK);
    }
  LH_RET(LH_E_ARG);
}

LH_ERROR lh_GateRecCanSetCtx(LH_OBJ hg, LH_OBJ hc, LH_BOOL *ans) {
  LH_CALL("lh_GateRecCanSetCtx", "%p,%p", hg.pObj, hc.pObj);
  GateRecObj *g = static_cast<GateRecObj *>(object(hg, K_GATEREC));
  CtxObj *c = static_cast<CtxObj *>(object(hc, K_CTX));
  if (!g || !c || !ans) LH_RET(LH_E_ARG);
  *ans = c->type == CtxObj::GATE ? LH_TRUE : LH_FALSE;
  LH_U64 v;
  if (LH_OUT(LH_TEST_OUT_ANSWER, &v)) *ans = static_cast<LH_BOOL>(v);
  LH_RET(LH_OK);
}

LH_ERROR lh_GateRecSetCtx(LH_OBJ hg, LH_OBJ hc) {
  LH_CALL("lh_GateRecSetCtx", "%p,%p", hg.pObj, hc.pObj);
  GateRecObj *g = static_cast<GateRecObj *>(object(hg, K_GATEREC));
  CtxObj *c = static_cast<CtxObj *>(object(hc, K_CTX));
  if (!g || !c) LH_RET(LH_E_ARG);
  if (c->type != CtxObj::GATE) LH_RET(LH_E_INCONSISTENT);
  bool wasArmed = g->armed;
  gateDisarm(g);
  if (g->ctx && isLive(g->ctx, K_CTX)) g->ctx->users--;
  g->ctx = c;
  c->users++;
  g->builtVersion = 0;
  g->armed = wasArmed;
  LH_RET(LH_OK);
}

LH_ERROR lh_GateRecClearCtx(LH_OBJ hg) {
  LH_CALL("lh_GateRecClearCtx", "%p", hg.pObj);
  GateRecObj *g = static_cast<GateRecObj *>(object(hg, K_GATEREC));
  if (!g) LH_RET(LH_E_ARG);
  if (!g->ctx) LH_RET(LH_E_STATE);
  bool wasArmed = g->armed;
  gateDisarm(g);
  if (isLive(g->ctx, K_CTX)) g->ctx->users--;
  g->ctx = nullptr;
  g->armed = wasArmed;  // kept for the next context; without one the gate is transparent
  LH_RET(LH_OK);
}

LH_ERROR lh_GateRecArm(LH_OBJ hg) {
  LH_CALL("lh_GateRecArm", "%p", hg.pObj);
  GateRecObj *g = static_cast<GateRecObj *>(object(hg, K_GATEREC));
  if (!g) LH_RET(LH_E_ARG);
  if (!g->ctx) LH_RET(LH_E_STATE);
  gateDisarm(g);
  g->armed = true;
  g->hasResult = false;
  g->result.reset();
  LH_RET(LH_OK);
}

LH_ERROR lh_GateRecRejectResult(LH_OBJ hg) {
  LH_CALL("lh_GateRecRejectResult", "%p", hg.pObj);
  GateRecObj *g = static_cast<GateRecObj *>(object(hg, K_GATEREC));
  if (!g) LH_RET(LH_E_ARG);
  if (!g->hasResult) LH_RET(LH_E_STATE);
  g->hasResult = false;
  g->result.reset();
  LH_RET(LH_OK);
}

LH_ERROR lh_Sem3EngAddSem3Ctx(LH_OBJ he, LH_OBJ hc, LH_S32 *ans) {
  LH_CALL("lh_Sem3EngAddSem3Ctx", "%p,%p", he.pObj, hc.pObj);
  Sem3EngObj *e = static_cast<Sem3EngObj *>(object(he, K_SEM3ENG));
  Sem3CtxObj *c = static_cast<Sem3CtxObj *>(object(hc, K_SEM3CTX));
  if (!e || !c || !ans) LH_RET(LH_E_ARG);
  *ans = LH_SEM3_ANSWER_OK;
  for (Sem3CtxObj *x : e->ctxs)
    if (x == c) *ans = LH_SEM3_ANSWER_REFUSED;
  if (*ans == LH_SEM3_ANSWER_OK) e->ctxs.push_back(c);
  LH_U64 v;
  if (LH_OUT(LH_TEST_OUT_ANSWER, &v)) *ans = static_cast<LH_S32>(v);
  LH_RET(LH_OK);
}

LH_ERROR lh_Sem3EngRemoveSem3Ctx(LH_OBJ he, LH_OBJ hc, LH_S32 *ans) {
  LH_CALL("lh_Sem3EngRemoveSem3Ctx", "%p,%p", he.pObj, hc.pObj);
  Sem3EngObj *e = static_cast<Sem3EngObj *>(object(he, K_SEM3ENG));
  Sem3CtxObj *c = static_cast<Sem3CtxObj *>(object(hc, K_SEM3CTX));
  if (!e || !c || !ans) LH_RET(LH_E_ARG);
  *ans = LH_SEM3_ANSWER_REFUSED;
  for (auto it = e->ctxs.begin(); it != e->ctxs.end(); ++it)
    if (*it == c) {
      e->ctxs.erase(it);
      *ans = LH_SEM3_ANSWER_OK;
      break;
    }
  LH_U64 v;
  if (LH_OUT(LH_TEST_OUT_ANSWER, &v)) *ans = static_cast<LH_S32>(v);
  LH_RET(LH_OK);
}

}  // extern "C"

namespace lhx {
Sem3CtxObj *semCtxGone(Sem3CtxObj *c) {
  for (Obj *o : liveObjects(K_SEM3ENG, nullptr)) {
    Sem3EngObj *e = static_cast<Sem3EngObj *>(o);
    for (auto it = e->ctxs.begin(); it != e->ctxs.end();) it = *it == c ? e->ctxs.erase(it) : it + 1;
  }
  return c;
}
Sem3CtxObj::~Sem3CtxObj() { semCtxGone(this); }
}  // namespace lhx
