// Internal object model of the recogniser engine stand-in.
#ifndef LH_INTERNAL_H
#define LH_INTERNAL_H

#include "lh.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

struct ps_decoder_s;
struct fsg_model_s;

namespace lhx {

// Tags of handles: one per kind of component or object.
enum Kind : LH_U32 {
  K_BASE = 0x4C480101u,
  K_ASR,
  K_SEM3,
  K_PRON,
  K_ACMOD = 0x4C480201u,
  K_CTX,       // grammar, gate, list and plug-in contexts
  K_SEM3CTX,
  K_CLC,
  K_AUDIOSOURCE,
  K_FX,
  K_JB,
  K_GATEREC,
  K_REC,
  K_SEM3ENG,
  K_AUDIOTYPE,
  K_NBEST,
  K_SEMRES,
  K_SEMITER,
  K_SEMNODE,
};

struct Heap {
  const LH_HEAP_INTERFACE *itf = nullptr;
  void *inst = nullptr;
};

struct Component {
  LH_U32 kind;
  Heap heap;
  Component *parent = nullptr;
  size_t children = 0;   // live components and objects made from it
  void *acmodHint = nullptr;  // base: the first acoustic model made under it
  explicit Component(LH_U32 k) : kind(k) {}
};

struct Obj {
  LH_U32 kind;
  Component *comp = nullptr;
  void *user = nullptr;
  std::map<LH_U32, LH_S32> params;
  explicit Obj(LH_U32 k) : kind(k) {}
  virtual ~Obj() = default;
  virtual LH_U64 state() const { return LH_OBJ_STATE_READY; }
  virtual bool hasInterface(LH_U32 iid) const;
  bool param(LH_U32 id, LH_S32 *v) const {
    auto it = params.find(id);
    if (it == params.end()) return false;
    *v = it->second;
    return true;
  }
};

// ---- allocation through the caller's heap ----
void registerObj(void *p, LH_U32 kind);
void unregisterObj(void *p);
bool isLive(const void *p, LH_U32 kind);

template <class T, class... A>
T *make(Component *comp, A &&...args) {
  void *mem = comp->heap.itf->pfmalloc(comp->heap.inst, sizeof(T));
  if (!mem) return nullptr;
  T *o;
  try {
    o = new (mem) T(std::forward<A>(args)...);
  } catch (...) {
    comp->heap.itf->pffree(comp->heap.inst, mem);
    return nullptr;
  }
  o->comp = comp;
  comp->children++;
  registerObj(o, o->kind);
  return o;
}
void destroyObj(Obj *o);

// ---- acoustic model and pronunciations ----
struct AcMod;
class PrivateTmp;
std::string lowerAscii(const std::string &s);
std::vector<std::string> splitWords(const std::string &s);
// Phones of an orthography: dictionary, then extra entries, then eSpeak NG.
std::string pronounce(AcMod *am, const std::string &orth,
                      const std::map<std::string, std::vector<std::string>> *extra,
                      std::vector<std::string> *alternatives = nullptr);

// Decodes one whole utterance on the search the caller has acquired
// (decoder.cpp). With `searched`, also tells for each frame the decoder
// searched the 10 ms frame of pcm it was computed from (none when that
// could not be told); that costs a second pass of the front end.
void decodeWhole(AcMod *am, const std::vector<LH_S16> &pcm, std::vector<size_t> *searched = nullptr);
// The 10 ms frames of pcm that decoder ps, decoding it whole from a fresh
// stream, passes to its search, in order (decoder.cpp).
std::vector<size_t> searchedFrames(ps_decoder_s *ps, const std::vector<LH_S16> &pcm);
// The words of a decoder hypothesis (recognition.cpp): silences, noises and
// fillers, and a word without its pronunciation number ("on(2)" -> "on").
bool isFiller(const std::string &w);
std::string baseWord(const std::string &w);
double logistic(double x);
// LH_DEBUG_CONF set: segment costs and results go to standard error.
bool debugConf();

// Acoustic model images ("#ACMOD 2", acmod_image.cpp): unpacks the files
// for the decoder; dropUnpacked removes them once it has read them.
LH_ERROR openAcmodImage(const std::string &image, AcMod *am);
void dropUnpacked(AcMod *am);

struct AcMod : Obj {
  LH_ACMOD_INFO info{};
  std::string language, modelDir, dictPath, voice, descriptor;
  std::shared_ptr<PrivateTmp> tmp;  // holds the private folder while the model lives
  std::string unpacked;             // an image's files while the decoder reads them
  LH_U64 fingerprint = 0;
  ps_decoder_s *ps = nullptr;
  void *config = nullptr;  // cmd_ln_t
  std::set<std::string> phones;  // phone set of the model
  std::set<std::string> added;   // decoder words we added
  void *owner = nullptr;         // who has an utterance open on the decoder
  std::string search;            // current search
  AcMod() : Obj(K_ACMOD) {}
  ~AcMod() override;
  bool hasInterface(LH_U32 iid) const override { return iid == LH_IID_ACMOD || Obj::hasInterface(iid); }
  // Puts a decoder word with these phones, returns false when refused.
  bool addWord(const std::string &key, const std::string &phones);
  bool inDict(const std::string &word);
  std::string dictPhones(const std::string &word);  // "" when unknown
  // Every pronunciation the dictionary has for the word, its first first;
  // none when unknown.
  std::vector<std::string> dictAlternatives(const std::string &word);
  void release(void *who);  // ends the utterance of who, if any
  // Opens an utterance of who on the search (ending another's). `fresh`
  // starts it from the model's initial state, as the first utterance after
  // loading: a new noise estimate and the model's initial cepstral mean (an
  // utterance of who already open is ended first); given `own`, the audio
  // the utterance begins with, the mean starts from that audio's own,
  // drawn towards the model's.
  bool acquire(void *who, const std::string &searchName, bool fresh = false,
               const std::vector<LH_S16> *own = nullptr);
};

// ---- grammar ----
struct GNode {
  enum T { SEQ, ALT, OPT, REP, REF, TERM, TAGLEAF, SLOT } t = SEQ;
  std::vector<GNode> kids;
  std::string name;   // REF/SLOT: rule name; TERM: orthography
  int minRep = 0;     // REP
  bool hasId = false;
  LH_U32 hi = 0, lo = 0;
  std::map<std::string, std::string> cols;  // table columns of a TERM
  LH_U64 activation = 1;                    // table activation of a TERM
  std::vector<std::string> keys;            // decoder words (filled at build)
};

struct Rule {
  std::string name;
  bool isPublic = false;
  bool active = true;
  GNode body;
};

struct Grammar {
  std::vector<Rule> rules;
  std::map<std::string, std::vector<std::string>> prons;  // own entries
  std::string language;
  const Rule *find(const std::string &n) const;
  Rule *find(const std::string &n);
};
// Parses the grammar text; returns an error text or "".
std::string parseGrammar(const std::string &text, Grammar *g);

struct GatePhrase {
  std::string rule, words;
  double threshold = 1e-30;
  bool active = true;
};

// The active phrase whose decoder words (keyOf each word) are a spotter's
// hypothesis, nullptr when none is.
const GatePhrase *spottedPhrase(const std::vector<GatePhrase> &phrases, const std::string &hyp,
                                const std::function<std::string(const std::string &)> &keyOf);

// Frames of speech (heard[i] true) before frame `start` of `heard`, back to
// the first pause of `pause` quiet frames in a row (frame `start` counting
// towards it); frames before the first count as quiet.
size_t speechBefore(const std::deque<bool> &heard, long start, size_t pause);

struct ListTerm {
  std::string orth;
  LH_U32 hi = 0, lo = 0;
  std::vector<std::string> trans;
  std::string key;  // decoder word
};

struct CtxObj;
// One item of a recognised hypothesis.
struct Item {
  bool group = false;
  std::string name;  // group: "SLM#x"
  LH_U32 conf = 0;
  std::string orth;
  bool hasId = false;
  LH_U32 hi = 0, lo = 0;
  std::vector<Item> kids;
};

struct Hyp {
  LH_U32 conf = 0;
  std::vector<Item> items;
  std::vector<std::string> words;  // leaf orthographies
  std::vector<std::string> rules;  // every rule passed, without ctx prefix
  std::string key;                 // decoder word string
  CtxObj *source = nullptr;
};

struct CtxObj : Obj {
  enum Type { GRAMMAR, GATE, LIST, PLUGIN, DICTATION } type = GRAMMAR;
  AcMod *acmod = nullptr;
  Grammar g;
  std::vector<GatePhrase> phrases;
  double gateLoop = 0;  // the spotter's phone-loop weight, 0: the decoder's
  std::vector<ListTerm> terms;
  size_t maxTrans = 3;
  bool committed = false;
  std::map<std::string, CtxObj *> slots;  // host slot -> guest
  std::set<CtxObj *> hosts;                // list: hosts that hold it
  int users = 0;                           // recognisers and gates holding it
  LH_U64 version = 1;
  std::string source;  // grammar or gate text (archived)
  const LH_PLUGIN_INTERFACE *plugin = nullptr;
  void *pluginData = nullptr;
  bool hasTable = false;
  // Dictation: a statistical language model; the words form one slot group.
  std::string lmPath, dictSlot, dictRule, dictSearch;
  std::string lmData, dictData;  // an image's model and pronunciations until opened
  void *lm = nullptr;            // ngram_model_t, opened with the context
  CtxObj() : Obj(K_CTX) {}
  ~CtxObj() override;
  LH_U64 state() const override;
  bool hasInterface(LH_U32 iid) const override;
  void touch();  // marks it and its hosts changed
};

// Semantic model.
struct SemTopic {
  std::string topic, rule, domain;
  bool hasId = false;
  LH_S32 id = 0;
};
struct Sem3CtxObj : Obj {
  std::vector<SemTopic> topics;
  std::map<std::string, std::string> tags;  // slot -> TAG
  Sem3CtxObj() : Obj(K_SEM3CTX) {}
  ~Sem3CtxObj() override;
  bool hasInterface(LH_U32 iid) const override { return iid == LH_IID_SEM3CTX || Obj::hasInterface(iid); }
};
std::string parseSem(const std::string &text, Sem3CtxObj *s);
std::string parseGate(const std::string &text, std::vector<GatePhrase> *p, double *loop);
std::string parseDictation(const std::string &text, CtxObj *c);
// Dictation contexts (dictation.cpp): the image form, opening the language
// model with the context, decoding an utterance.
std::string parseDictationImage(const std::string &image, CtxObj *c);
LH_ERROR openDictation(CtxObj *c, AcMod *am);
void closeDictation(CtxObj *c);
struct RecObj;
struct RecResultData;
void dictate(CtxObj *c, AcMod *am, RecObj *r, const std::vector<LH_S16> &pcm, RecResultData *d);
std::string parseClc(const std::string &text, std::map<std::string, std::vector<std::string>> *m);

struct ClcObj : Obj {
  std::map<std::string, std::vector<std::string>> extra;
  Component *pron = nullptr;
  std::map<const LH_TRANSCRIPTION *, std::vector<std::string> *> fetched;
  ClcObj() : Obj(K_CLC) {}
  ~ClcObj() override;
};

// ---- results ----
struct RecResultData {
  LH_S32 isSpeech = LH_ISSPEECH_YES;
  bool inGrammar = false;
  std::vector<Hyp> hyps;
  std::string json;
  CtxObj *source = nullptr;
  std::vector<LH_U64> confs;
  std::vector<std::vector<const char *>> wordPtrs;
  std::vector<std::vector<const char *>> tagPtrs;
  std::vector<std::vector<size_t>> tagCounts;
  std::vector<std::vector<std::string>> tagNames;
  void finish();  // builds json and the borrowed arrays
};

struct NBestObj : Obj {
  std::shared_ptr<RecResultData> d;
  bool jsonOut = false;
  std::vector<std::unique_ptr<std::vector<const char *>>> fetched;
  std::map<std::string, std::vector<LH_USERID>> idCache;
  NBestObj() : Obj(K_NBEST) {}
  bool hasInterface(LH_U32 iid) const override { return iid == LH_IID_NBESTRESULT || Obj::hasInterface(iid); }
};

struct SemField {
  std::vector<std::string> strings;
  std::vector<LH_S32> values, keys;
};
struct SemAlt {
  LH_U32 prob = 0;
  std::map<std::string, SemField> fields;
};
struct SemData {
  std::vector<SemAlt> alts;
  std::vector<std::string> fieldNames;
  std::vector<size_t> unfolded;  // indexes of the alternatives in view
  Sem3CtxObj *source = nullptr;
};
struct SemResObj : Obj {
  std::shared_ptr<SemData> d;
  std::vector<std::unique_ptr<std::vector<const char *>>> names;
  SemResObj() : Obj(K_SEMRES) {}
  bool hasInterface(LH_U32 iid) const override { return iid == LH_IID_SEMANTICRESULT || Obj::hasInterface(iid); }
};
struct SemIterObj : Obj {
  std::shared_ptr<SemData> d;
  size_t next = 0;
  SemIterObj() : Obj(K_SEMITER) {}
};
struct SemNodeObj : Obj {
  std::shared_ptr<SemData> d;
  size_t alt = 0;
  std::map<std::string, std::vector<const char *>> strs;
  int fetchedInts = 0;
  SemNodeObj() : Obj(K_SEMNODE) {}
  bool hasInterface(LH_U32 iid) const override { return iid == LH_IID_SEMANTICNODE || Obj::hasInterface(iid); }
};

// Sem3 interpretation of recogniser hypotheses.
std::shared_ptr<SemData> interpret(const std::vector<Sem3CtxObj *> &ctxs, const RecResultData &r);

// ---- audio chain ----
struct ChainObj : Obj {
  ChainObj *consumer = nullptr;
  ChainObj *producer = nullptr;
  explicit ChainObj(LH_U32 k) : Obj(k) {}
  ~ChainObj() override;
  bool hasInterface(LH_U32 iid) const override;
};

struct AudioTypeObj : Obj {
  LH_U32 freq = 16000;
  AudioTypeObj() : Obj(K_AUDIOTYPE) {}
};

struct FxObj : ChainObj {
  AcMod *acmod = nullptr;
  // voice activity
  double noise = -1.0;   // noise floor, dB
  int speechRun = 0, silenceRun = 0;
  bool inSpeech = false;
  int peak = 0;
  LH_U16 gain = 100;
  LH_FX_ABNORMCOND cond = LH_FX_ABNORMNULL;
  FxObj() : ChainObj(K_FX) {}
  bool frameIsSpeech(const LH_S16 *s, size_t n);
  void reset();
};

struct JbObj : ChainObj {
  std::deque<std::vector<LH_S16>> frames;  // newest last
  JbObj() : ChainObj(K_JB) {}
};

struct GateRecObj : ChainObj {
  CtxObj *ctx = nullptr;
  bool armed = false, hasResult = false, inUtt = false;
  std::shared_ptr<RecResultData> result;
  LH_U64 builtVersion = 0;
  std::string searchName;
  size_t framesInUtt = 0;
  // For each frame the decoder has searched in this utterance, how many
  // frames had been fed when it came out (its own voice activity drops
  // quiet frames, so the two counts part).
  std::vector<size_t> searchedAt;
  // The Fx's speech decision for each of the latest frames fed, across the
  // spotter's own restarts; emptied when the gate is armed or its audio
  // starts anew.
  std::deque<bool> heard;
  // The latest samples fed and the frames without speech in a row before
  // the newest, counted from the arming (what came before counts as quiet).
  std::deque<LH_S16> recent;
  size_t quietRun = static_cast<size_t>(-1);
  // The audio of speech that began after a pause, from shortly before it,
  // held until the spotter's cepstral mean can be told from it, and how
  // many of its samples came before and from where the speech began.
  std::vector<LH_S16> pending;
  size_t pendingLead = 0, pendingSpeech = 0;
  bool collecting = false;
  std::shared_ptr<PrivateTmp> tmp;  // where its keyphrase list is written
  GateRecObj() : ChainObj(K_GATEREC) {}
  ~GateRecObj() override;
  LH_U64 state() const override;
};

struct Sem3EngObj;
struct RecObj : ChainObj {
  std::vector<CtxObj *> ctxs;
  Sem3EngObj *sem = nullptr;
  enum Phase { IDLE, LISTEN, SPEECH, DONE } phase = IDLE;
  std::vector<LH_S16> utt;
  std::deque<std::vector<LH_S16>> preroll;
  size_t listenFrames = 0, silenceFrames = 0, speechFrames = 0;
  // Frames left in which the wake-up phrase may still be dying away, and the
  // quiet frames heard in them in a row.
  size_t phraseTail = 0, tailQuiet = 0;
  bool tsFxSent = false;
  std::shared_ptr<RecResultData> result;  // last result
  std::string searchName;
  std::string builtKey;  // grammar identity of the search
  std::string jsgf;      // the grammar text the search was compiled from
  std::vector<GNode> builtRoots;
  bool pluginStarted = false;
  RecObj() : ChainObj(K_REC) {}
  ~RecObj() override;
};

struct Sem3EngObj : Obj {
  std::vector<Sem3CtxObj *> ctxs;
  RecObj *rec = nullptr;
  std::shared_ptr<SemData> pending;
  Sem3EngObj() : Obj(K_SEM3ENG) {}
  ~Sem3EngObj() override;
};

struct AudioSourceObj : ChainObj {
  enum St { STOPPED, RUNNING, DRAINING } st = STOPPED;
  std::vector<LH_S16> buf;
  size_t pos = 0;
  LH_U32 freq = 16000;
  size_t frame = 160;
  LH_U64 samples = 0;  // since start
  std::deque<LH_U32> pending;  // events still to report, one per step
  std::deque<std::vector<LH_S16>> replay;  // frames for the chain after a gate fired
  size_t replayFrom = 0;                   // index of the first chain element to feed
  bool halted = false;
  AudioSourceObj() : ChainObj(K_AUDIOSOURCE) {}
  LH_U64 state() const override;
};

// Chain operations (chain.cpp).
LH_ERROR chainAdvance(AudioSourceObj *src, LH_AUDIOCHAIN_EVENT_INFO *ev, LH_BOOL *stopped, LH_BOOL *needs);
void chainBreak(AudioSourceObj *src);
void chainReset(AudioSourceObj *src, bool disarm);
void recReset(RecObj *r);
void gateDisarm(GateRecObj *g);

// Parameters with defaults.
LH_S32 paramOr(const Obj *o, LH_U32 id, LH_S32 dflt);
// Level of a frame of samples, dB over one unit of mean power.
double frameDb(const LH_S16 *s, size_t n);
// The speech rule for a frame level: at least 12 dB over the noise floor and
// over the absolute floor (the Fx's default absolute threshold, in dB).
const LH_S32 kSpeechFloorDb = 35;
bool speechLevel(double db, double noise, double floorDb);

// Builds the decoder search of a recogniser over its contexts; false when
// the grammar cannot be made.
bool recBuild(RecObj *r, AcMod *am);
std::shared_ptr<RecResultData> recDecode(RecObj *r, AcMod *am, const std::vector<LH_S16> &pcm);
// The smallest deterministic word graph accepting what `fsg` accepts, every
// transition weighed 1 as the grammar compiler does (`lw` is the language
// weight); null when it would pass `limit` states. The caller frees both.
fsg_model_s *fsgMinimise(fsg_model_s *fsg, float lw, size_t limit);
// Transitions of a word graph that carry a word.
size_t fsgWordArcs(fsg_model_s *fsg);
// The best word paths of the decoder's last grammar decoding of search
// `searchName`, best first, at most `maxPaths`: the words of each (no
// silences or fillers) and its path score; `visit` returns false to stop.
// From the decoder's word-exit history (word_paths.cpp); false, having
// visited none, when that history cannot be read.
bool historyWordPaths(ps_decoder_s *ps, const char *searchName, size_t maxPaths,
                      const std::function<bool(const std::string &, int32_t)> &visit);
// The same from the decoder's own word lattice.
void latticeWordPaths(ps_decoder_s *ps, size_t maxPaths, const std::function<bool(const std::string &, int32_t)> &visit);
// Hypothesis matching: parses decoder words against the contexts of r.
bool matchWords(RecObj *r, const std::vector<std::string> &words, Hyp *h);

// Archive of a context (list or grammar).
std::string archiveCtx(const CtxObj *c);
LH_ERROR unarchiveCtx(const std::string &data, CtxObj *c, AcMod *am);

LH_U64 fnv64(const void *p, size_t n, LH_U64 h = 1469598103934665603ull);

}  // namespace lhx

#endif
