// Resident size of a process that loads a dynamic slot again and again, as
// an application does when its list of names changes: each load makes a
// list context of the same words, puts it into the grammar's host slot,
// takes it out and closes it.
//
//   slot_growth <acoustic model descriptor> <word file> <loads>
//
// Prints "load=<n> rss_kb=<resident kB>" after every load.
#include "platform/recogniser_engine/include/lh.h"
#include "platform/recogniser_engine/eval/engine_io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench_engine::kHeap;
using bench_engine::MemoryStream;

long residentKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
  return -1;
}

#define CHECK(call)                                                      \
  do {                                                                   \
    LH_ERROR e_ = (call);                                                \
    if (e_ != LH_OK) {                                                   \
      std::fprintf(stderr, "slot_growth: %s = %d\n", #call, int(e_));   \
      return 1;                                                          \
    }                                                                    \
  } while (0)

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: slot_growth <acmod descriptor> <word file> <loads>\n");
    return 2;
  }
  std::ifstream df(argv[1]), wf(argv[2]);
  MemoryStream acmodText{std::string(std::istreambuf_iterator<char>(df), {})};
  std::vector<std::string> words;
  for (std::string w; wf >> w;) words.push_back(w);
  const int loads = std::atoi(argv[3]);
  if (words.empty() || loads <= 0) return 2;
  MemoryStream grammarText{"#GRAMMAR 1\nlanguage eng-USA;\npublic <call> = call <SLM#name>;\n<SLM#name> = !slot;\n"};

  LH_COMPONENT base = lh_GetNullComponent(), asr = lh_GetNullComponent();
  LH_OBJ acmod = lh_GetNullObj(), grammar = lh_GetNullObj();
  CHECK(lh_InitBase(&kHeap, nullptr, nullptr, nullptr, &base));
  CHECK(lh_InitAsr(base, &kHeap, nullptr, &asr));
  CHECK(lh_CreateAcMod(asr, &acmodText.itf, &acmodText, nullptr, &acmod));
  CHECK(lh_CreateCtx(asr, &grammarText.itf, &grammarText, nullptr, acmod, &grammar));
  std::vector<LH_TERM> terms(words.size());
  for (size_t i = 0; i < words.size(); i++) terms[i] = LH_TERM{words[i].c_str(), 0, LH_U32(i), nullptr, 0, 0};
  for (int load = 1; load <= loads; load++) {
    LH_OBJ list = lh_GetNullObj();
    CHECK(lh_CreateEmptyListCtx(asr, acmod, 1, LH_U32(terms.size()), &list));
    LH_TERMSEQ_RESULT r{};
    CHECK(lh_ListCtxAddTermSeq(list, terms.data(), terms.size(), &r));
    CHECK(lh_ListCtxCommit(list));
    CHECK(lh_HostCtxSetCtx(grammar, "SLM#name", list));
    CHECK(lh_HostCtxClearCtx(grammar, "SLM#name"));
    CHECK(lh_ObjClose(&list));
    std::printf("load=%d rss_kb=%ld\n", load, residentKb());
    std::fflush(stdout);
  }
  CHECK(lh_ObjClose(&grammar));
  CHECK(lh_ObjClose(&acmod));
  CHECK(lh_ComponentTerminate(&asr));
  CHECK(lh_ComponentTerminate(&base));
  return 0;
}
