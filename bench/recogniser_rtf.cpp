// Recognises a recording with the recogniser engine as the dialog manager
// drives it: audio source, feature extraction with end-of-speech detection,
// jump-back buffer and main recogniser with one grammar, fed in 20 ms blocks
// as fast as the engine takes them. Every utterance that the endpointer cuts
// gives one result; its best hypothesis is printed as "hyp: <words>" (an
// empty line after "hyp:" for a result without one).
//
//   recogniser_rtf [--gate <gate context>] <acoustic model descriptor> <grammar context>
//                  <16 kHz raw s16 mono>
//
// With --gate, an armed gate recogniser sits in front of the main recogniser,
// as while the dialog manager waits for its wake-up phrase; each detection is
// printed as "gate" and the gate is armed again.
//
// The last line is
//   decode_cpu_s=<x> audio_s=<x> results=<n> hypotheses=<n> gate_results=<n>
// with the process CPU time spent feeding and decoding (set-up excluded).
#include "platform/recogniser_engine/include/lh.h"
#include "platform/recogniser_engine/eval/engine_io.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using bench_engine::kHeap;
using bench_engine::MemoryStream;

bool readFile(const char *path, std::string &out) {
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

#define CHECK(call)                                                                  \
  do {                                                                               \
    const LH_ERROR e_ = (call);                                                      \
    if (e_ != LH_OK) {                                                               \
      std::fprintf(stderr, "recogniser_rtf: %s failed with status %d\n", #call, int(e_)); \
      std::exit(1);                                                                  \
    }                                                                                \
  } while (0)

// Prints the best hypothesis of the result that the recogniser holds.
bool printResult(LH_OBJ rec) {
  LH_OBJ result = lh_GetNullObj();
  CHECK(lh_RecCreateResult(rec, &result));
  size_t count = 0;
  CHECK(lh_NBestResultGetNbrHypotheses(result, &count));
  std::string line;
  if (count > 0) {
    const LH_CHAR **words = nullptr;
    size_t n = 0;
    CHECK(lh_NBestResultBorrowTerminalOrthographies(result, 0, &words, &n));
    for (size_t i = 0; i < n; ++i) {
      if (!line.empty()) line += ' ';
      line += words[i];
    }
  }
  std::printf("hyp: %s\n", line.c_str());
  CHECK(lh_ObjClose(&result));
  return count > 0;
}

} // namespace

int main(int argc, char **argv) {
  const char *gatePath = nullptr;
  if (argc == 6 && std::strcmp(argv[1], "--gate") == 0) {
    gatePath = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s [--gate <gate context>] <acoustic model descriptor> <grammar context> <raw audio>\n",
                 argv[0]);
    return 2;
  }
  MemoryStream acmodText, grammarText, gateText;
  std::string audio;
  if (!readFile(argv[1], acmodText.data) || !readFile(argv[2], grammarText.data) ||
      !readFile(argv[3], audio) || (gatePath && !readFile(gatePath, gateText.data))) {
    std::fprintf(stderr, "%s: cannot read the input files\n", argv[0]);
    return 1;
  }
  std::vector<LH_S16> pcm(audio.size() / 2);
  std::memcpy(pcm.data(), audio.data(), pcm.size() * 2);

  LH_COMPONENT base = lh_GetNullComponent(), asr = lh_GetNullComponent();
  LH_OBJ acmod = lh_GetNullObj(), grammar = lh_GetNullObj(), src = lh_GetNullObj(),
         fx = lh_GetNullObj(), jb = lh_GetNullObj(), rec = lh_GetNullObj(), type = lh_GetNullObj(),
         gateCtx = lh_GetNullObj(), gate = lh_GetNullObj();
  CHECK(lh_InitBase(&kHeap, nullptr, nullptr, nullptr, &base));
  CHECK(lh_InitAsr(base, &kHeap, nullptr, &asr));
  CHECK(lh_CreateAcMod(asr, &acmodText.itf, &acmodText, nullptr, &acmod));
  CHECK(lh_CreateCtx(asr, &grammarText.itf, &grammarText, nullptr, acmod, &grammar));
  CHECK(lh_CreateAudioSource(asr, &src));
  CHECK(lh_CreateFx(asr, &fx));
  CHECK(lh_CreateJumpBackBuffer(asr, &jb));
  CHECK(lh_CreateRec(asr, &rec));
  CHECK(lh_ProducerSetConsumer(src, fx));
  CHECK(lh_ProducerSetConsumer(fx, jb));
  if (gatePath) {
    CHECK(lh_CreateCtx(asr, &gateText.itf, &gateText, nullptr, acmod, &gateCtx));
    CHECK(lh_CreateGateRec(asr, &gate));
    CHECK(lh_ProducerSetConsumer(jb, gate));
    CHECK(lh_ProducerSetConsumer(gate, rec));
    CHECK(lh_GateRecSetCtx(gate, gateCtx));
  } else {
    CHECK(lh_ProducerSetConsumer(jb, rec));
  }
  CHECK(lh_FxConfigure(fx, acmod));
  CHECK(lh_CreateAudioTypeSamples(asr, 16000, &type));
  CHECK(lh_AudioSourceSetAudioType(src, type));
  CHECK(lh_ObjClose(&type));
  CHECK(lh_RecAddCtx(rec, grammar));

  const double cpu0 = cpuSeconds();
  int results = 0, hypotheses = 0, gateResults = 0;
  bool running = false;
  auto drain = [&]() {
    for (;;) {
      LH_AUDIOCHAIN_EVENT_INFO ev{};
      LH_BOOL stopped = 0, needsData = 0;
      CHECK(lh_AudioSourceAdvance(src, &ev, &stopped, &needsData));
      if (ev.eventMask & LH_AUDIOCHAIN_EVENT_GATEREC_RESULT) {
        ++gateResults;
        std::printf("gate\n");
      }
      if (ev.eventMask & LH_AUDIOCHAIN_EVENT_RESULT) {
        ++results;
        if (printResult(rec)) ++hypotheses;
      }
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
      // Starting the source breaks the chain, which disarms the gate.
      CHECK(lh_AudioSourceStart(src));
      if (gatePath) CHECK(lh_GateRecArm(gate));
      running = true;
    }
    CHECK(lh_AudioSourceSupplyData(src, pcm.data() + i, std::min(block, pcm.size() - i) * 2));
    drain();
  }
  if (running) {
    CHECK(lh_AudioSourceNoMoreData(src));
    // The chain halts after the last utterance; bounded in case it never does.
    for (int step = 0; running && step < 100000; ++step) drain();
    if (running) {
      std::fprintf(stderr, "%s: the chain did not halt after the end of the audio\n", argv[0]);
      return 1;
    }
  }
  const double cpu = cpuSeconds() - cpu0;

  CHECK(lh_RecRemoveCtx(rec, grammar));
  if (gatePath) {
    CHECK(lh_GateRecClearCtx(gate));
    CHECK(lh_ObjClose(&gate));
    CHECK(lh_ObjClose(&gateCtx));
  }
  for (LH_OBJ *o : {&rec, &jb, &fx, &src, &grammar, &acmod}) CHECK(lh_ObjClose(o));
  CHECK(lh_ComponentTerminate(&asr));
  CHECK(lh_ComponentTerminate(&base));
  std::printf("decode_cpu_s=%.6f audio_s=%.3f results=%d hypotheses=%d gate_results=%d\n", cpu,
              pcm.size() / 16000.0, results, hypotheses, gateResults);
  return 0;
}
