// Test helpers: a counting heap, memory streams that count their finish
// calls, speech synthesised with eSpeak NG, and an audio chain driver.
#ifndef LH_ENGINE_FIXTURE_H
#define LH_ENGINE_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/recogniser_engine/include/lh.h"
#include "platform/recogniser_engine/include/lh_testhooks.h"

namespace lhtest {

// live is the number of blocks handed out and not yet given back, total the number ever handed
// out. The callbacks take the struct itself as their first argument, so its address must be passed
// along with itf.
struct CountingHeap {
  long live = 0, total = 0;
  bool failAll = false;
  static void *m(void *h, size_t n) {
    auto *c = static_cast<CountingHeap *>(h);
    if (c->failAll) return nullptr;
    c->live++;
    c->total++;
    return malloc(n);
  }
  static void *ca(void *h, size_t n, size_t s) {
    auto *c = static_cast<CountingHeap *>(h);
    if (c->failAll) return nullptr;
    c->live++;
    c->total++;
    return calloc(n, s);
  }
  // Resizing a block that exists leaves one block, so neither count moves.
  static void *re(void *, void *p, size_t n) { return realloc(p, n); }
  static void fr(void *h, void *p) {
    // Freeing null is allowed and must not lower live.
    if (!p) return;
    static_cast<CountingHeap *>(h)->live--;
    free(p);
  }
  LH_HEAP_INTERFACE itf{m, ca, re, fr};
};

// Reads from a string. finished lets a test check that the engine ends a stream exactly once, on
// success and on failure.
struct MemIn {
  std::string data;
  size_t pos = 0;
  int finished = 0;
  static size_t rd(void *dst, size_t size, size_t count, void *inst) {
    auto *s = static_cast<MemIn *>(inst);
    // Whole items only: with 10 bytes left, size 4 and count 5 give 2 items and move pos by 8. A
    // size of 0 divides by 1 instead and copies nothing.
    size_t n = std::min(count, (s->data.size() - s->pos) / (size ? size : 1));
    memcpy(dst, s->data.data() + s->pos, n * size);
    s->pos += n * size;
    return n;
  }
  static int sk(void *, LH_S64, int) { return 0; }
  static int er(void *) { return 0; }
  static int fin(void *inst) {
    static_cast<MemIn *>(inst)->finished++;
    return 0;
  }
  LH_ISTREAM_INTERFACE itf{rd, sk, er, fin};
  explicit MemIn(std::string d) : data(std::move(d)) {}
};

// A discarded stream counts in both finished and discarded, and data keeps what was written
// before.
struct MemOut {
  std::string data;
  int finished = 0, discarded = 0;
  static size_t wr(const void *src, size_t size, size_t count, void *inst) {
    static_cast<MemOut *>(inst)->data.append(static_cast<const char *>(src), size * count);
    return count;
  }
  static int sk(void *, LH_S64, int) { return 0; }
  static int er(void *) { return 0; }
  static int fin(void *inst, int discard) {
    static_cast<MemOut *>(inst)->finished++;
    if (discard) static_cast<MemOut *>(inst)->discarded++;
    return 0;
  }
  LH_OSTREAM_INTERFACE itf{wr, sk, er, fin};
};

// The model and dictionary are read from the system's PocketSphinx folder, so the tests need it
// installed. A frame shift of 160 samples at 16000 a second is 10 ms.
inline std::string acmodDescriptor() {
  return "#ACMOD 1\nlanguage eng-USA\nsamplerate 16000\nframeshift 160\n"
         "model /usr/share/pocketsphinx/model/en-us/en-us\n"
         "dictionary /usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict\nvoice en-us\n";
}

// 16 kHz signed 16-bit mono speech of text in an eSpeak NG voice, with
// silence around it. The resampling dithers with sox's repeatable seed, so
// the same text gives the same samples.
inline std::vector<LH_S16> speech(const std::string &text, double leadSilence = 0.3, double tailSilence = 1.0,
                                  const std::string &voice = "en-us") {
  // Voice, text and both silences form the key. std::to_string writes six decimals, so leads of
  // 0.300 and 0.301 s are kept apart.
  static std::map<std::string, std::vector<LH_S16>> cache;
  std::string key = voice + "|" + text + "|" + std::to_string(leadSilence) + "|" + std::to_string(tailSilence);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  char wav[] = "/tmp/lh_speechXXXXXX";
  int fd = mkstemp(wav);
  close(fd);
  std::string raw = std::string(wav) + ".raw";
  std::string cmd = "espeak-ng -v " + voice + " -w " + std::string(wav) + " \"" + text + "\" && sox -R " + wav +
                    " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw + " pad " +
                    std::to_string(leadSilence) + " " + std::to_string(tailSilence);
  std::vector<LH_S16> out;
  // If either program fails, out stays empty, and that empty result is cached like any other.
  if (std::system(cmd.c_str()) == 0) {
    FILE *f = fopen(raw.c_str(), "rb");
    if (f) {
      LH_S16 b[4096];
      size_t n;
      while ((n = fread(b, 2, 4096, f)) > 0) out.insert(out.end(), b, b + n);
      fclose(f);
    }
  }
  unlink(wav);
  unlink(raw.c_str());
  cache[key] = out;
  return out;
}

// 1.5 seconds give 24000 samples; a fraction of a sample is cut off.
inline std::vector<LH_S16> silence(double seconds) {
  return std::vector<LH_S16>(static_cast<size_t>(seconds * 16000), 0);
}

// What one step of the chain reported, copied out of the engine's objects so that it outlives
// them. A halt is stored as an event of its own, with flags 0 and stopped set.
struct Event {
  LH_U32 flags = 0;
  std::string json;          // 0x8 and 0x400000
  LH_U64 gateState = 0;      // state of the first gate at a 0x400000
  std::vector<std::string> topics;
  std::map<std::string, std::vector<std::string>> semStrings;
  std::map<std::string, std::vector<LH_S32>> semValues;
  bool stopped = false;
};

}  // namespace lhtest

#endif
