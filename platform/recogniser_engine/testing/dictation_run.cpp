/*
 * Pushes whole recordings through one engine audio chain and gathers what the recogniser, and the
 * semantic engine if there is one, answer. The constructor builds and links the chain in
 * dependency order and stops at the first call that fails; dictate() feeds blocks and drains the
 * chain's events, handing them to take() and readSem(), which copy results into a Dictated.
 * check() keeps the first failure in error_, and once that is set dictate() returns an empty
 * result. The word helpers at the end stand apart and score text against text.
 */
#include "dictation_run.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/recogniser_engine/eval/engine_io.h"

namespace lhtest {

namespace {

using bench_engine::kHeap;
using bench_engine::MemoryStream;

// CPU time of the whole process, all threads included, so time spent waiting does not count. ts
// starts at zero, so a failing call gives 0.
double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Runs of blanks give no empty words. Case and punctuation stay, so "Milk" and "milk" count as
// different words.
std::vector<std::string> split(const std::string &s) {
  std::vector<std::string> w;
  std::istringstream is(s);
  std::string t;
  while (is >> t) w.push_back(t);
  return w;
}

}  // namespace

// The first failure stays in error_ and later ones do not overwrite it. The returned bool lets
// callers chain calls with || and stop at the first failure.
bool DictationRun::check(LH_ERROR e, const char *what) {
  if (e != LH_OK && error_.empty()) error_ = std::string(what) + " failed with status " + std::to_string(e);
  return e == LH_OK;
}

DictationRun::DictationRun(const std::string &acmodImage, const std::string &dictationImage,
                           const std::string &semImage, const std::string &gateImage) {
  // The streams are locals that die with the constructor, so each image has to be read within its
  // create call.
  MemoryStream am{acmodImage}, dict{dictationImage}, sem{semImage}, gate{gateImage};
  // The || chain stops at the first failure. Handles not reached keep their zero value, which the
  // destructor skips, so a half-built chain can still be torn down.
  if (!check(lh_InitBase(&kHeap, nullptr, nullptr, nullptr, &base_), "lh_InitBase") ||
      !check(lh_InitAsr(base_, &kHeap, nullptr, &asr_), "lh_InitAsr") ||
      !check(lh_CreateAcMod(asr_, &am.itf, &am, nullptr, &acmod_), "lh_CreateAcMod") ||
      !check(lh_CreateCtx(asr_, &dict.itf, &dict, nullptr, acmod_, &ctx_), "lh_CreateCtx") ||
      !check(lh_CreateAudioSource(asr_, &src_), "lh_CreateAudioSource") ||
      !check(lh_CreateFx(asr_, &fx_), "lh_CreateFx") || !check(lh_CreateJumpBackBuffer(asr_, &jb_), "jb") ||
      !check(lh_CreateRec(asr_, &rec_), "lh_CreateRec") || !check(lh_ProducerSetConsumer(src_, fx_), "chain") ||
      !check(lh_ProducerSetConsumer(fx_, jb_), "chain") || !check(lh_FxConfigure(fx_, acmod_), "lh_FxConfigure"))
    return;
  // The gate, when there is one, sits between the jump-back buffer and the recogniser; otherwise
  // the two are linked directly.
  if (gateImage.empty()) {
    if (!check(lh_ProducerSetConsumer(jb_, rec_), "chain")) return;
  } else if (!check(lh_CreateCtx(asr_, &gate.itf, &gate, nullptr, acmod_, &gateCtx_), "gate context") ||
             !check(lh_CreateGateRec(asr_, &gate_), "lh_CreateGateRec") ||
             !check(lh_ProducerSetConsumer(jb_, gate_), "chain") || !check(lh_ProducerSetConsumer(gate_, rec_), "chain") ||
             !check(lh_GateRecSetCtx(gate_, gateCtx_), "lh_GateRecSetCtx") || !check(lh_GateRecArm(gate_), "arm")) {
    return;
  }
  // The audio type is needed only to set up the source and is closed straight after.
  LH_OBJ type = lh_GetNullObj();
  if (!check(lh_CreateAudioTypeSamples(asr_, 16000, &type), "audio type") ||
      !check(lh_AudioSourceSetAudioType(src_, type), "audio type") || !check(lh_ObjClose(&type), "audio type") ||
      !check(lh_RecAddCtx(rec_, ctx_), "lh_RecAddCtx"))
    return;
  // Without a semantic image semEng_ stays null, which is what dictate() and the destructor test.
  if (semImage.empty()) return;
  LH_S32 answer = LH_SEM3_ANSWER_UNSET;
  if (!check(lh_InitSem3(asr_, &kHeap, nullptr, &sem3_), "lh_InitSem3") ||
      !check(lh_CreateSem3Ctx(sem3_, &sem.itf, &sem, nullptr, &semCtx_), "lh_CreateSem3Ctx") ||
      !check(lh_CreateSem3Eng(sem3_, &semEng_), "lh_CreateSem3Eng") ||
      !check(lh_ResultProducerSetResultConsumer(rec_, semEng_), "result consumer") ||
      !check(lh_Sem3EngAddSem3Ctx(semEng_, semCtx_, &answer), "lh_Sem3EngAddSem3Ctx"))
    return;
}

DictationRun::~DictationRun() {
  // Links and contexts are undone before anything is closed.
  if (!lh_ObjIsNull(semEng_)) {
    LH_S32 answer = 0;
    lh_ResultProducerReleaseResultConsumer(rec_);
    if (!lh_ObjIsNull(semCtx_)) lh_Sem3EngRemoveSem3Ctx(semEng_, semCtx_, &answer);
  }
  if (!lh_ObjIsNull(rec_) && !lh_ObjIsNull(ctx_)) lh_RecRemoveCtx(rec_, ctx_);
  if (!lh_ObjIsNull(gate_) && !lh_ObjIsNull(gateCtx_)) lh_GateRecClearCtx(gate_);
  // Users are closed before what they use: the recogniser before the gate and buffer, the contexts
  // later, the acoustic model last. The components follow in reverse order of their creation.
  for (LH_OBJ *o : {&semEng_, &semCtx_, &rec_, &gate_, &jb_, &fx_, &src_, &gateCtx_, &ctx_, &acmod_})
    if (!lh_ObjIsNull(*o)) lh_ObjClose(o);
  for (LH_COMPONENT *c : {&sem3_, &asr_, &base_})
    if (c->pComponent) lh_ComponentTerminate(c);
}

// With results of 0, 2 and 0 hypotheses the JSON is first that of the first result, then replaced
// by the second, and the third leaves it alone. Words are appended and the highest confidence is
// kept.
void DictationRun::take(Dictated *d) {
  LH_OBJ result = lh_GetNullObj();
  if (!check(lh_RecCreateResult(rec_, &result), "lh_RecCreateResult")) return;
  size_t count = 0;
  const LH_CHAR *json = nullptr;
  if (check(lh_NBestResultGetNbrHypotheses(result, &count), "hypotheses") && (count > 0 || d->json.empty()) &&
      check(lh_JSONParserFetchString(result, &json), "lh_JSONParserFetchString") && json) {
    d->json = json;
    lh_JSONParserReturnString(result, json);
  }
  if (count > 0) {
    const LH_CHAR **w = nullptr;
    size_t n = 0;
    if (check(lh_NBestResultBorrowTerminalOrthographies(result, 0, &w, &n), "orthographies"))
      for (size_t i = 0; i < n; ++i) d->words += (d->words.empty() ? "" : " ") + std::string(w[i]);
    const LH_U64 *confs = nullptr;
    size_t nc = 0;
    if (check(lh_NBestResultBorrowConfLevels(result, &confs, &nc), "confidences") && nc > 0)
      d->conf = std::max(d->conf, static_cast<long>(confs[0]));
  }
  lh_ObjClose(&result);
}

Dictated DictationRun::dictate(const std::vector<LH_S16> &pcm) {
  Dictated d;
  if (!error_.empty()) return d;
  // The gate is armed again for every recording, as the dialog manager
  // arms it again after each result.
  if (!lh_ObjIsNull(gate_) && !check(lh_GateRecArm(gate_), "arm")) return d;
  const double cpu0 = cpuNow();
  bool running = false;
  // Results are read before stopped is looked at, so one that arrives in the halting step is not
  // lost. The guard bounds a chain that neither stops nor asks for data.
  auto drain = [&]() {
    for (int guard = 0; guard < 1000000; ++guard) {
      LH_AUDIOCHAIN_EVENT_INFO ev{};
      LH_BOOL stopped = 0, needsData = 0;
      if (!check(lh_AudioSourceAdvance(src_, &ev, &stopped, &needsData), "lh_AudioSourceAdvance")) return;
      if (ev.eventMask & LH_AUDIOCHAIN_EVENT_RESULT) take(&d);
      if ((ev.eventMask & LH_AUDIOCHAIN_EVENT_SEM3RESULT) && !lh_ObjIsNull(semEng_)) readSem(&d);
      if (stopped) {
        running = false;
        return;
      }
      if (needsData) return;
    }
  };
  const size_t block = 320;
  for (size_t i = 0; i < pcm.size() && error_.empty(); i += block) {
    // The chain may halt in the middle of a recording, after a result; the next block then starts
    // the source again.
    if (!running) {
      if (!check(lh_AudioSourceStart(src_), "lh_AudioSourceStart")) break;
      running = true;
    }
    // The size is in bytes. 700 samples go as 320, 320 and 60, the last as 120 bytes.
    check(lh_AudioSourceSupplyData(src_, pcm.data() + i, std::min(block, pcm.size() - i) * 2), "supply");
    drain();
  }
  if (running && error_.empty()) {
    check(lh_AudioSourceNoMoreData(src_), "lh_AudioSourceNoMoreData");
    for (int step = 0; running && step < 100000 && error_.empty(); ++step) drain();
    if (running && error_.empty()) error_ = "the chain did not halt after the end of the audio";
  }
  d.cpuSeconds = cpuNow() - cpu0;
  return d;
}

void DictationRun::readSem(Dictated *d) {
  LH_OBJ res = lh_GetNullObj();
  LH_S32 answer = LH_SEM3_ANSWER_UNSET;
  if (!check(lh_Sem3EngCreateResult(semEng_, &res, &answer), "lh_Sem3EngCreateResult")) return;
  // Cleared only once the new result exists, so a later result replaces the fields and a failed
  // create keeps the old ones.
  d->fields.clear();
  size_t unfolded = 0;
  LH_OBJ it = lh_GetNullObj();
  if (check(lh_SemanticResultNodeUnfoldAll(res, 1, 0, &unfolded), "unfold") &&
      check(lh_SemanticResultCreateIterator(res, &it), "iterator")) {
    LH_BOOL more = LH_FALSE;
    if (check(lh_SemanticResultIteratorHasNext(it, &more), "has next") && more) {
      LH_OBJ node = lh_GetNullObj();
      const LH_CHAR **names = nullptr;
      size_t nNames = 0;
      if (check(lh_SemanticResultIteratorCreateNext(it, &node), "next") &&
          check(lh_SemanticResultFetchFieldNames(res, &names, &nNames), "field names")) {
        for (size_t f = 0; f < nNames; ++f) {
          const LH_CHAR **strs = nullptr;
          size_t n = 0;
          // A field this node cannot give is skipped without setting error_.
          if (lh_SemanticResultNodeBorrowStrings(node, names[f], &strs, &n) != LH_OK) continue;
          for (size_t k = 0; k < n; ++k) d->fields[names[f]].push_back(strs[k]);
        }
        lh_SemanticResultReturnFieldNames(res, names);
      }
      if (!lh_ObjIsNull(node)) lh_ObjClose(&node);
    }
  }
  if (!lh_ObjIsNull(it)) lh_ObjClose(&it);
  lh_ObjClose(&res);
}

size_t wordErrors(const std::string &said, const std::string &heard) {
  const std::vector<std::string> r = split(said), h = split(heard);
  std::vector<size_t> prev(h.size() + 1), cur(h.size() + 1);
  for (size_t j = 0; j <= h.size(); ++j) prev[j] = j;
  // Before each round prev[j] is the cost of turning the first i-1 said words into the first j
  // heard ones. "buy some milk" heard as "buy milk" gives 1; nothing heard gives the number of
  // words said.
  for (size_t i = 1; i <= r.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= h.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r[i - 1] == h[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  // The swap has moved the last finished row into prev.
  return prev[h.size()];
}

size_t wordCount(const std::string &s) { return split(s).size(); }

}  // namespace lhtest
