// Real-time factor of the recogniser engine stand-in: CPU seconds spent per
// second of speech, for a command through the main recogniser and for
// audio through an armed wake-up gate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/recogniser_engine/include/lh.h"

namespace {

// Measures the CPU time the engine needs for synthetic speech. speech makes a clip with espeak-ng
// and sox, a Bench holds a whole audio chain, and measure feeds the clip through it and sets CPU
// time against clip length. The chains are built once and serve many runs. MemIn hands the engine
// its model, grammar and gate texts from memory.
void *hm(void *, size_t n) { return malloc(n); }
void *hc(void *, size_t n, size_t s) { return calloc(n, s); }
void *hr(void *, void *p, size_t n) { return realloc(p, n); }
void hf(void *, void *p) { free(p); }
LH_HEAP_INTERFACE g_heap{hm, hc, hr, hf};

struct MemIn {
  std::string data;
  size_t pos = 0;
  static size_t rd(void *dst, size_t size, size_t count, void *inst) {
    auto *s = static_cast<MemIn *>(inst);
    // Hands out whole items only, as fread does: with 10 bytes left, size 4 and count 5, n is 2
    // and pos moves on by 8.
    size_t n = std::min(count, (s->data.size() - s->pos) / size);
    memcpy(dst, s->data.data() + s->pos, n * size);
    s->pos += n * size;
    return n;
  }
  static int sk(void *, LH_S64, int) { return 0; }
  static int er(void *) { return 0; }
  static int fin(void *) { return 0; }
  LH_ISTREAM_INTERFACE itf{rd, sk, er, fin};
};

std::vector<LH_S16> speech(const std::string &text) {
  char wav[] = "/tmp/lh_benchXXXXXX";
  // mkstemp reserves a unique name; the descriptor is closed at once because espeak-ng writes the
  // file by its path.
  int fd = mkstemp(wav);
  close(fd);
  std::string raw = std::string(wav) + ".raw";
  // sox adds 0.3 s of silence before the speech and 1.0 s after it, 4800 and 16000 samples. If
  // either program fails, the result is an empty vector.
  std::string cmd = "espeak-ng -v en-us -w " + std::string(wav) + " \"" + text + "\" && sox -R " + wav +
                    " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw + " pad 0.3 1.0";
  std::vector<LH_S16> out;
  if (std::system(cmd.c_str()) == 0) {
    FILE *f = fopen(raw.c_str(), "rb");
    LH_S16 b[4096];
    size_t n;
    while (f && (n = fread(b, 2, 4096, f)) > 0) out.insert(out.end(), b, b + n);
    if (f) fclose(f);
  }
  unlink(wav);
  unlink(raw.c_str());
  return out;
}

struct Bench {
  LH_COMPONENT base{}, asr{};
  LH_OBJ acmod{}, src{}, fx{}, jb{}, gate{}, rec{}, grammar{}, wuw{};
  explicit Bench(bool dictation = false) {
    lh_InitBase(&g_heap, nullptr, nullptr, nullptr, &base);
    lh_InitAsr(base, &g_heap, nullptr, &asr);
    MemIn am;
    am.data = "#ACMOD 1\nlanguage eng-USA\nsamplerate 16000\nframeshift 160\n"
              "model /usr/share/pocketsphinx/model/en-us/en-us\n"
              "dictionary /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict\n";
    lh_CreateAcMod(asr, &am.itf, &am, nullptr, &acmod);
    MemIn g;
    g.data = "#GRAMMAR 1\npublic <c> = [please] (start | choose) <SLM#p> [program];\n"
             "<SLM#p> = cotton !id(1) | synthetics !id(2) | \"delicate wash\" !id(3) | wool !id(4);\n";
    // Replaces the command grammar, so the grammar member then holds the dictation context.
    if (dictation) g.data = "#DICTATION 1\nlm /usr/share/pocketsphinx/model/en-us/en-us.lm.bin\n";
    lh_CreateCtx(asr, &g.itf, &g, nullptr, acmod, &grammar);
    MemIn w;
    w.data = "#GATE 1\nphrase hello_washer 1e-40 hello washer\n";
    lh_CreateCtx(asr, &w.itf, &w, nullptr, acmod, &wuw);
    lh_CreateAudioSource(asr, &src);
    lh_CreateFx(asr, &fx);
    lh_CreateJumpBackBuffer(asr, &jb);
    lh_CreateGateRec(asr, &gate);
    lh_CreateRec(asr, &rec);
    // Links the chain in the order src, fx, jb, gate, rec; run supplies and advances only src.
    lh_ProducerSetConsumer(src, fx);
    lh_ProducerSetConsumer(fx, jb);
    lh_ProducerSetConsumer(jb, gate);
    lh_ProducerSetConsumer(gate, rec);
    lh_FxConfigure(fx, acmod);
    lh_RecAddCtx(rec, grammar);
    lh_GateRecSetCtx(gate, wuw);
  }
  // Detaches the contexts before closing any object, closes the acoustic model after the contexts
  // made from it, and ends asr before the base it was set up on.
  ~Bench() {
    lh_AudioSourceBreak(src);
    lh_GateRecClearCtx(gate);
    lh_RecRemoveCtx(rec, grammar);
    for (LH_OBJ *o : {&rec, &gate, &jb, &fx, &src, &grammar, &wuw, &acmod}) lh_ObjClose(o);
    lh_ComponentTerminate(&asr);
    lh_ComponentTerminate(&base);
  }
  // Feeds the audio in 20 ms blocks; returns the number of results.
  int run(const std::vector<LH_S16> &pcm) {
    lh_AudioSourceStart(src);
    int results = 0;
    for (size_t i = 0; i < pcm.size(); i += 320) {
      size_t n = std::min<size_t>(320, pcm.size() - i);
      if (lh_AudioSourceSupplyData(src, pcm.data() + i, n * 2) != LH_OK) break;
      // Advances until the chain asks for more audio or stops by itself; a stop ends the run even
      // with audio left over. A failed advance gives -1.
      for (;;) {
        LH_AUDIOCHAIN_EVENT_INFO ev;
        LH_BOOL stopped = 0, needs = 0;
        if (lh_AudioSourceAdvance(src, &ev, &stopped, &needs) != LH_OK) return -1;
        if (ev.eventMask & (LH_AUDIOCHAIN_EVENT_RESULT | LH_AUDIOCHAIN_EVENT_GATEREC_RESULT)) results++;
        if (stopped) return results;
        if (needs) break;
      }
    }
    lh_AudioSourceBreak(src);
    return results;
  }
};

// The first call builds both chains, whichever is asked for; measure makes it before its timed
// loop.
Bench &bench(bool dictation = false) {
  static Bench b;
  static Bench d(true);
  return dictation ? d : b;
}

void report(benchmark::State &state, double cpu, double audio) {
  // 0.5 s of CPU for 2.5 s of audio gives 0.2, and below 1 is faster than real time. An empty clip
  // gives 0, not a division by zero.
  state.counters["rtf"] = audio > 0 ? cpu / audio : 0;
}

double cpuNow() { return static_cast<double>(clock()) / CLOCKS_PER_SEC; }

// Runs the audio through the chain once per iteration; prepare is called
// before each run (outside the measured CPU time).
void measure(benchmark::State &state, const std::vector<LH_S16> &pcm, void (*prepare)(Bench &),
             bool dictation = false) {
  Bench &b = bench(dictation);
  double cpu = 0, audio = 0;
  for (auto _ : state) {
    if (prepare) prepare(b);
    double t0 = cpuNow();
    int r = b.run(pcm);
    cpu += cpuNow() - t0;
    audio += pcm.size() / 16000.0;
    benchmark::DoNotOptimize(r);
  }
  report(state, cpu, audio);
}

void BM_CommandRecognition(benchmark::State &state) {
  // Static because the benchmark library can call this function several times, and the clip is
  // synthesised only once.
  static std::vector<LH_S16> pcm = speech("please start delicate wash program");
  measure(state, pcm, nullptr);
}
BENCHMARK(BM_CommandRecognition)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_WakeUpGateListening(benchmark::State &state) {
  // The sentence does not contain the gate's phrase, "hello washer".
  static std::vector<LH_S16> pcm = speech("what is the weather like today in the city");
  measure(state, pcm, [](Bench &b) { lh_GateRecArm(b.gate); });
}
BENCHMARK(BM_WakeUpGateListening)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Dictation(benchmark::State &state) {
  static std::vector<LH_S16> pcm = speech("remind me to buy some milk and bread tomorrow");
  measure(state, pcm, nullptr, true);
}
BENCHMARK(BM_Dictation)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
