// Dictates recordings to the recogniser engine as the to-do dialog manager
// does (audio source, feature extraction with end-of-speech detection,
// jump-back buffer, main recogniser with one dictation context) and scores
// the words against what was said.
//
//   dictation_wer <acoustic model image> <dictation context image> <list>
//
// <list> has one utterance a line: "<16 kHz raw s16 mono file>\t<words said>".
// Each recording is fed in 20 ms blocks as fast as the engine takes them and
// ended with no-more-data; the words of all its results make its hypothesis.
// Per utterance:
//   utt=<n> conf=<best result's confidence> errors=<e> words=<n> hyp: <words>
// and last:
//   words=<n> errors=<e> wer=<percent> decode_cpu_s=<x> audio_s=<x> utterances=<n>
// with the process CPU time spent feeding and decoding (set-up excluded) and
// the errors as the word-level edit distance (substitutions, deletions,
// insertions).
#include "platform/recogniser_engine/include/lh.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

void *heapMalloc(void *, size_t n) { return std::malloc(n); }
void *heapCalloc(void *, size_t n, size_t s) { return std::calloc(n, s); }
void *heapRealloc(void *, void *p, size_t n) { return std::realloc(p, n); }
void heapFree(void *, void *p) { std::free(p); }
const LH_HEAP_INTERFACE kHeap{heapMalloc, heapCalloc, heapRealloc, heapFree};

struct MemoryStream {
  std::string data;
  size_t pos = 0;
  static size_t read(void *dst, size_t size, size_t count, void *inst) {
    auto *s = static_cast<MemoryStream *>(inst);
    if (size == 0) return 0;
    const size_t n = std::min(count, (s->data.size() - s->pos) / size);
    std::memcpy(dst, s->data.data() + s->pos, n * size);
    s->pos += n * size;
    return n;
  }
  static int seek(void *inst, LH_S64 offset, int origin) {
    auto *s = static_cast<MemoryStream *>(inst);
    const LH_S64 base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? LH_S64(s->pos) : LH_S64(s->data.size());
    if (base + offset < 0 || base + offset > LH_S64(s->data.size())) return -1;
    s->pos = size_t(base + offset);
    return 0;
  }
  static int error(void *) { return 0; }
  static int finished(void *) { return 0; }
  LH_ISTREAM_INTERFACE itf{read, seek, error, finished};
};

bool readFile(const std::string &path, std::string &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> w;
  std::istringstream is(s);
  std::string t;
  while (is >> t) w.push_back(t);
  return w;
}

size_t editDistance(const std::vector<std::string> &r, const std::vector<std::string> &h) {
  std::vector<size_t> prev(h.size() + 1), cur(h.size() + 1);
  for (size_t j = 0; j <= h.size(); ++j) prev[j] = j;
  for (size_t i = 1; i <= r.size(); ++i) {
    cur[0] = i;
    for (size_t j = 1; j <= h.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (r[i - 1] == h[j - 1] ? 0 : 1)});
    std::swap(prev, cur);
  }
  return prev[h.size()];
}

#define CHECK(call)                                                                      \
  do {                                                                                   \
    const LH_ERROR e_ = (call);                                                          \
    if (e_ != LH_OK) {                                                                   \
      std::fprintf(stderr, "dictation_wer: %s failed with status %d\n", #call, int(e_)); \
      std::exit(1);                                                                      \
    }                                                                                    \
  } while (0)

// Appends the best hypothesis of the result that the recogniser holds;
// returns its confidence, -1 without one.
long takeResult(LH_OBJ rec, std::string *text) {
  LH_OBJ result = lh_GetNullObj();
  CHECK(lh_RecCreateResult(rec, &result));
  size_t count = 0;
  CHECK(lh_NBestResultGetNbrHypotheses(result, &count));
  long conf = -1;
  if (count > 0) {
    const LH_CHAR **w = nullptr;
    size_t n = 0;
    CHECK(lh_NBestResultBorrowTerminalOrthographies(result, 0, &w, &n));
    for (size_t i = 0; i < n; ++i) *text += (text->empty() ? "" : " ") + std::string(w[i]);
    const LH_U64 *confs = nullptr;
    size_t nc = 0;
    CHECK(lh_NBestResultBorrowConfLevels(result, &confs, &nc));
    if (nc > 0) conf = static_cast<long>(confs[0]);
  }
  CHECK(lh_ObjClose(&result));
  return conf;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <acoustic model image> <dictation context image> <list>\n", argv[0]);
    return 2;
  }
  MemoryStream acmodImage, dictationImage;
  if (!readFile(argv[1], acmodImage.data) || !readFile(argv[2], dictationImage.data)) {
    std::fprintf(stderr, "%s: cannot read the images\n", argv[0]);
    return 1;
  }
  struct Utt {
    std::vector<LH_S16> pcm;
    std::string said;
  };
  std::vector<Utt> utts;
  {
    std::ifstream list(argv[3]);
    std::string line;
    while (std::getline(list, line)) {
      size_t tab = line.find('\t');
      if (line.empty() || tab == std::string::npos) continue;
      std::string audio;
      if (!readFile(line.substr(0, tab), audio)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], line.substr(0, tab).c_str());
        return 1;
      }
      Utt u;
      u.pcm.resize(audio.size() / 2);
      std::memcpy(u.pcm.data(), audio.data(), u.pcm.size() * 2);
      u.said = line.substr(tab + 1);
      utts.push_back(std::move(u));
    }
  }
  if (utts.empty()) {
    std::fprintf(stderr, "%s: no utterances in %s\n", argv[0], argv[3]);
    return 1;
  }

  LH_COMPONENT base = lh_GetNullComponent(), asr = lh_GetNullComponent();
  LH_OBJ acmod = lh_GetNullObj(), ctx = lh_GetNullObj(), src = lh_GetNullObj(), fx = lh_GetNullObj(),
         jb = lh_GetNullObj(), rec = lh_GetNullObj(), type = lh_GetNullObj();
  CHECK(lh_InitBase(&kHeap, nullptr, nullptr, nullptr, &base));
  CHECK(lh_InitAsr(base, &kHeap, nullptr, &asr));
  CHECK(lh_CreateAcMod(asr, &acmodImage.itf, &acmodImage, nullptr, &acmod));
  CHECK(lh_CreateCtx(asr, &dictationImage.itf, &dictationImage, nullptr, acmod, &ctx));
  CHECK(lh_CreateAudioSource(asr, &src));
  CHECK(lh_CreateFx(asr, &fx));
  CHECK(lh_CreateJumpBackBuffer(asr, &jb));
  CHECK(lh_CreateRec(asr, &rec));
  CHECK(lh_ProducerSetConsumer(src, fx));
  CHECK(lh_ProducerSetConsumer(fx, jb));
  CHECK(lh_ProducerSetConsumer(jb, rec));
  CHECK(lh_FxConfigure(fx, acmod));
  CHECK(lh_CreateAudioTypeSamples(asr, 16000, &type));
  CHECK(lh_AudioSourceSetAudioType(src, type));
  CHECK(lh_ObjClose(&type));
  CHECK(lh_RecAddCtx(rec, ctx));

  double cpu = 0, audioS = 0;
  size_t totalWords = 0, totalErrors = 0;
  for (size_t u = 0; u < utts.size(); ++u) {
    const std::vector<LH_S16> &pcm = utts[u].pcm;
    std::string hyp;
    long conf = -1;
    bool running = false;
    const double cpu0 = cpuSeconds();
    auto drain = [&]() {
      for (;;) {
        LH_AUDIOCHAIN_EVENT_INFO ev{};
        LH_BOOL stopped = 0, needsData = 0;
        CHECK(lh_AudioSourceAdvance(src, &ev, &stopped, &needsData));
        if (ev.eventMask & LH_AUDIOCHAIN_EVENT_RESULT) conf = std::max(conf, takeResult(rec, &hyp));
        if (stopped) {
          running = false;
          return;
        }
        if (needsData) return;
      }
    };
    const size_t block = 320;
    for (size_t i = 0; i < pcm.size(); i += block) {
      if (!running) {
        CHECK(lh_AudioSourceStart(src));
        running = true;
      }
      CHECK(lh_AudioSourceSupplyData(src, pcm.data() + i, std::min(block, pcm.size() - i) * 2));
      drain();
    }
    if (running) {
      CHECK(lh_AudioSourceNoMoreData(src));
      for (int step = 0; running && step < 100000; ++step) drain();
      if (running) {
        std::fprintf(stderr, "%s: the chain did not halt after utterance %zu\n", argv[0], u + 1);
        return 1;
      }
    }
    cpu += cpuSeconds() - cpu0;
    audioS += pcm.size() / 16000.0;
    const std::vector<std::string> ref = words(utts[u].said);
    const size_t errors = editDistance(ref, words(hyp));
    totalWords += ref.size();
    totalErrors += errors;
    std::printf("utt=%zu conf=%ld errors=%zu words=%zu hyp: %s\n", u + 1, conf, errors, ref.size(), hyp.c_str());
  }

  CHECK(lh_RecRemoveCtx(rec, ctx));
  for (LH_OBJ *o : {&rec, &jb, &fx, &src, &ctx, &acmod}) CHECK(lh_ObjClose(o));
  CHECK(lh_ComponentTerminate(&asr));
  CHECK(lh_ComponentTerminate(&base));
  std::printf("words=%zu errors=%zu wer=%.2f decode_cpu_s=%.6f audio_s=%.3f utterances=%zu\n", totalWords,
              totalErrors, 100.0 * totalErrors / totalWords, cpu, audioS, utts.size());
  return 0;
}
