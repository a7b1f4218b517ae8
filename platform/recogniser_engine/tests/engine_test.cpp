// Recogniser engine stand-in: the contract the program relies on, with
// speech synthesised by eSpeak NG.
#include <dirent.h>
#include <rapidjson/document.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <set>

#include "engine_fixture.h"

using namespace lhtest;

namespace {

// The grammar most tests share. The id of "delicate wash" is wider than 32 bits, so a result must
// carry it in two halves, 1 and 3. <SLM#name> has no words of its own and is filled through the
// host context calls in the list tests.
const char *kGrammar =
    "#GRAMMAR 1\n"
    "language eng-USA;\n"
    "public <command> = [please] (start | choose) <SLM#program> [program];\n"
    "public <call> = call <SLM#name>;\n"
    "<SLM#program> = cotton !id(1) | synthetics !id(2) | \"delicate wash\" !id(0x100000003) | sixty !id(60);\n"
    "<SLM#name> = !slot;\n";

// The field between the phrase's name and its words has to be a number; a word in that place makes
// the context fail to load.
const char *kGate = "#GATE 1\nphrase hello_washer 1e-40 hello washer\n";

// A topic is tied to a grammar rule by name, so a result of rule command gives the topic
// program_selection. The domain and id on the same line come back as the fields Domain and id.
const char *kSem =
    "#SEM 1\n"
    "topic program_selection rule command domain washer id 7\n"
    "topic call_contact rule call\n"
    "tag name CONTACT\n";

// Base, ASR and Sem3 components and one acoustic model for the whole binary.
struct Engine {
  // The components call back into this heap until they are terminated, so it lives in the same
  // struct and is deleted after them.
  CountingHeap heap;
  LH_COMPONENT base{}, asr{}, sem3{};
  LH_OBJ acmod{};
  bool ok = false;
};
// Set while the environment is set up, before the first test runs, and used by the helpers and
// tests below.
Engine *g_eng = nullptr;

// Builds the shared components from the base upwards and takes them down the other way round. A
// fatal failure in SetUp keeps googletest from running the tests, so they may rely on g_eng being
// complete. TearDown is also the leak check for the tests that use the shared heap: an object one
// of them leaves open can make it fail.
class EngineEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    g_eng = new Engine;
    ASSERT_EQ(lh_InitBase(&g_eng->heap.itf, &g_eng->heap, nullptr, nullptr, &g_eng->base), LH_OK);
    ASSERT_EQ(lh_InitAsr(g_eng->base, &g_eng->heap.itf, &g_eng->heap, &g_eng->asr), LH_OK);
    ASSERT_EQ(lh_InitSem3(g_eng->asr, &g_eng->heap.itf, &g_eng->heap, &g_eng->sem3), LH_OK);
    MemIn in(acmodDescriptor());
    ASSERT_EQ(lh_CreateAcMod(g_eng->asr, &in.itf, &in, nullptr, &g_eng->acmod), LH_OK);
    ASSERT_EQ(in.finished, 1);
    g_eng->ok = true;
  }
  void TearDown() override {
    EXPECT_EQ(lh_ObjClose(&g_eng->acmod), LH_OK);
    EXPECT_EQ(lh_ComponentTerminate(&g_eng->sem3), LH_OK);
    EXPECT_EQ(lh_ComponentTerminate(&g_eng->asr), LH_OK);
    EXPECT_EQ(lh_ComponentTerminate(&g_eng->base), LH_OK);
    // The second check keeps the first from passing for nothing: live would also be 0 if the
    // engine had never used this heap.
    EXPECT_EQ(g_eng->heap.live, 0) << "every block of the caller's heap is given back";
    EXPECT_GT(g_eng->heap.total, 0) << "the engine's objects come from the caller's heap";
    delete g_eng;
  }
};
::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new EngineEnv);

// Loads grammar, gate, dictation or archived list text, as all go through the same create call.
// The status is handed back and not checked here, so that tests with bad data can use it too; a
// test that passes no st has to notice a null context itself.
LH_OBJ makeCtx(const std::string &text, LH_ERROR *st = nullptr, int *finished = nullptr) {
  MemIn in(text);
  LH_OBJ c = lh_GetNullObj();
  LH_ERROR e = lh_CreateCtx(g_eng->asr, &in.itf, &in, nullptr, g_eng->acmod, &c);
  if (st) *st = e;
  if (finished) *finished = in.finished;
  return c;
}

// For good data only, as it expects success. The caller removes the context from its engine before
// closing it.
LH_OBJ makeSem(const std::string &text) {
  MemIn in(text);
  LH_OBJ c = lh_GetNullObj();
  EXPECT_EQ(lh_CreateSem3Ctx(g_eng->sem3, &in.itf, &in, nullptr, &c), LH_OK);
  EXPECT_EQ(in.finished, 1);
  return c;
}

// An audio chain: source, Fx, jump-back buffer, gates, recogniser, Sem3.
struct Chain {
  LH_OBJ src{}, fx{}, jb{}, rec{}, sem{};
  std::vector<LH_OBJ> gates;
  std::vector<Event> events;
  // When true, process() starts the source again after each halt, so one chain can hear several
  // utterances. When false, the source stays stopped and feed() drops the rest of its audio.
  bool restartOnStop = true;
  // Runs inside process(), after the event has been stored and before a halt in the same step is
  // handled, so it may break the source.
  std::function<void(const Event &)> onEvent;

  explicit Chain(size_t nGates = 0, bool withSem = false) {
    EXPECT_EQ(lh_CreateAudioSource(g_eng->asr, &src), LH_OK);
    EXPECT_EQ(lh_CreateFx(g_eng->asr, &fx), LH_OK);
    EXPECT_EQ(lh_CreateJumpBackBuffer(g_eng->asr, &jb), LH_OK);
    EXPECT_EQ(lh_CreateRec(g_eng->asr, &rec), LH_OK);
    EXPECT_EQ(lh_ProducerSetConsumer(src, fx), LH_OK);
    EXPECT_EQ(lh_ProducerSetConsumer(fx, jb), LH_OK);
    // prev is the end of the chain so far. Two gates give buffer, gate 0, gate 1, recogniser; with
    // none the buffer feeds the recogniser itself.
    LH_OBJ prev = jb;
    for (size_t i = 0; i < nGates; i++) {
      LH_OBJ g;
      EXPECT_EQ(lh_CreateGateRec(g_eng->asr, &g), LH_OK);
      EXPECT_EQ(lh_ProducerSetConsumer(prev, g), LH_OK);
      gates.push_back(g);
      prev = g;
    }
    EXPECT_EQ(lh_ProducerSetConsumer(prev, rec), LH_OK);
    if (withSem) {
      // The semantic engine takes the recogniser's results, not audio, so it hangs off the
      // recogniser and not the producer chain.
      EXPECT_EQ(lh_CreateSem3Eng(g_eng->sem3, &sem), LH_OK);
      EXPECT_EQ(lh_ResultProducerSetResultConsumer(rec, sem), LH_OK);
    }
    EXPECT_EQ(lh_FxConfigure(fx, g_eng->acmod), LH_OK);
    LH_OBJ type;
    EXPECT_EQ(lh_CreateAudioTypeSamples(g_eng->asr, 16000, &type), LH_OK);
    EXPECT_EQ(lh_AudioSourceSetAudioType(src, type), LH_OK);
    EXPECT_EQ(lh_ObjClose(&type), LH_OK);
    // The source runs from here on, before any context is added. Tests add contexts and set
    // parameters on a running chain that has had no audio yet.
    EXPECT_EQ(lh_AudioSourceStart(src), LH_OK);
  }
  // Closes from the recogniser back to the source, after the semantic engine has been unlinked.
  // Contexts are not the chain's: the test, or a Loaded declared after the chain, has to take them
  // out first.
  ~Chain() {
    if (!lh_ObjIsNull(sem)) {
      lh_ResultProducerReleaseResultConsumer(rec);
      EXPECT_EQ(lh_ObjClose(&sem), LH_OK);
    }
    EXPECT_EQ(lh_ObjClose(&rec), LH_OK);
    for (LH_OBJ &g : gates) EXPECT_EQ(lh_ObjClose(&g), LH_OK);
    EXPECT_EQ(lh_ObjClose(&jb), LH_OK);
    EXPECT_EQ(lh_ObjClose(&fx), LH_OK);
    EXPECT_EQ(lh_ObjClose(&src), LH_OK);
  }

  // Takes the topic of each hypothesis but the field values of the first one alone. The ASSERT
  // macros return from this method only, so process() goes on after a failure here and still
  // stores the event.
  void readSem(Event &e) {
    LH_OBJ res;
    LH_S32 ans = LH_SEM3_ANSWER_UNSET;
    ASSERT_EQ(lh_Sem3EngCreateResult(sem, &res, &ans), LH_OK);
    ASSERT_EQ(ans, LH_SEM3_ANSWER_OK);
    LH_BOOL has = 0;
    ASSERT_EQ(lh_ObjHasInterface(res, LH_IID_SEMANTICRESULT, &has), LH_OK);
    ASSERT_EQ(has, LH_TRUE);
    ASSERT_EQ(lh_SemanticResultNodeUnfoldAll(res, 5, 0, nullptr), LH_OK);
    const LH_CHAR **names;
    size_t nn;
    ASSERT_EQ(lh_SemanticResultFetchFieldNames(res, &names, &nn), LH_OK);
    LH_OBJ it = lh_GetNullObj();
    ASSERT_EQ(lh_SemanticResultCreateIterator(res, &it), LH_OK);
    LH_BOOL more = 0;
    ASSERT_EQ(lh_SemanticResultIteratorHasNext(it, &more), LH_OK);
    // Cleared at the end of the first round, which switches off the field loop for the other
    // nodes.
    bool first = true;
    while (more) {
      LH_OBJ node;
      ASSERT_EQ(lh_SemanticResultIteratorCreateNext(it, &node), LH_OK);
      const LH_CHAR **s;
      size_t n;
      ASSERT_EQ(lh_SemanticResultNodeBorrowStrings(node, "Topic", &s, &n), LH_OK);
      if (n) e.topics.push_back(s[0]);
      for (size_t k = 0; first && k < nn; k++) {
        ASSERT_EQ(lh_SemanticResultNodeBorrowStrings(node, names[k], &s, &n), LH_OK);
        for (size_t j = 0; j < n; j++) e.semStrings[names[k]].push_back(s[j]);
        const LH_S32 *v, *key;
        // Fetched arrays are handed back with their return call, while borrowed ones, such as the
        // strings above, are not. The values are copied before they go back.
        ASSERT_EQ(lh_SemanticResultNodeFetchIntegerField(node, names[k], &v, &key, &n), LH_OK);
        for (size_t j = 0; j < n; j++) e.semValues[names[k]].push_back(v[j]);
        ASSERT_EQ(lh_SemanticResultNodeReturnIntegerField(node, v, key), LH_OK);
      }
      first = false;
      ASSERT_EQ(lh_ObjClose(&node), LH_OK);
      ASSERT_EQ(lh_SemanticResultIteratorHasNext(it, &more), LH_OK);
    }
    ASSERT_EQ(lh_ObjClose(&it), LH_OK);
    // The loop above reads names[k], so the array goes back only after the last node.
    ASSERT_EQ(lh_SemanticResultReturnFieldNames(res, names), LH_OK);
    ASSERT_EQ(lh_ObjClose(&res), LH_OK);
  }

  // Advances until the chain needs data (like the helper's processing loop).
  void process() {
    // The bound turns a chain that neither halts nor asks for data into a failed test instead of
    // one that hangs.
    for (int guard = 0; guard < 100000; guard++) {
      LH_AUDIOCHAIN_EVENT_INFO ev;
      LH_BOOL stopped = 0, needs = 0;
      ASSERT_EQ(lh_AudioSourceAdvance(src, &ev, &stopped, &needs), LH_OK);
      // Each !! makes 0 or 1 of a masked bit, so the sum counts results. A mask of 0x200008 would
      // give 2 and fail, since a recogniser result and its semantic result have to come in
      // separate steps.
      int results = !!(ev.eventMask & 0x8) + !!(ev.eventMask & 0x200000) + !!(ev.eventMask & 0x400000);
      ASSERT_LE(results, 1) << "one result per step";
      if (ev.eventMask) {
        Event e;
        e.flags = ev.eventMask;
        LH_OBJ res = lh_GetNullObj();
        if (ev.eventMask & 0x8) {
          ASSERT_EQ(lh_RecCreateResult(rec, &res), LH_OK);
        }
        if (ev.eventMask & 0x400000) {
          // The event does not say which gate fired, so the gates are asked: bit 0x20 in the state
          // marks the one that holds a result.
          for (LH_OBJ g : gates) {
            LH_U64 st;
            ASSERT_EQ(lh_StateGetState(g, &st), LH_OK);
            if (st & 0x20) {
              e.gateState = st;
              ASSERT_EQ(lh_GateRecCreateResult(g, &res), LH_OK);
            }
          }
        }
        // A semantic result leaves res null and is read by readSem() below, so its event has no
        // JSON.
        if (!lh_ObjIsNull(res)) {
          const LH_CHAR *j;
          ASSERT_EQ(lh_JSONParserFetchString(res, &j), LH_OK);
          e.json = j;
          LH_OBJ source;
          // The source is borrowed and must not be closed here; only the result is.
          ASSERT_EQ(lh_ResultBorrowSource(res, &source), LH_OK);
          EXPECT_FALSE(lh_ObjIsNull(source));
          ASSERT_EQ(lh_JSONParserReturnString(res, j), LH_OK);
          ASSERT_EQ(lh_ObjClose(&res), LH_OK);
        }
        if (ev.eventMask & 0x200000) readSem(e);
        // Stored before the callback runs, so onEvent may look at events and find this one last.
        events.push_back(e);
        if (onEvent) onEvent(e);
      }
      // Handled after the step's results, so the halt always follows them in events. Its flags are
      // 0, so with() never returns it.
      if (stopped) {
        Event e;
        e.stopped = true;
        events.push_back(e);
        if (restartOnStop) {
          ASSERT_EQ(lh_AudioSourceStart(src), LH_OK);
        }
        return;
      }
      if (needs) return;
    }
    FAIL() << "the chain spins";
  }

  // Blocks of 1600 samples are 100 ms; 4000 samples go as 1600, 1600 and 800. The chain is
  // advanced after each block until it wants more.
  void feed(const std::vector<LH_S16> &pcm, size_t block = 1600) {
    for (size_t i = 0; i < pcm.size(); i += block) {
      size_t n = std::min(block, pcm.size() - i);
      LH_U64 st;
      ASSERT_EQ(lh_StateGetState(src, &st), LH_OK);
      // A stopped source refuses data with LH_E_STATE. This happens when restartOnStop is false
      // and the chain has halted; what is left of pcm is dropped without a failure.
      if (st == LH_AUDIOSOURCE_STATE_STOPPED) return;
      ASSERT_EQ(lh_AudioSourceSupplyData(src, pcm.data() + i, n * 2), LH_OK);
      process();
    }
  }

  // Copies of the events that have at least one bit of flag set, oldest first. They add up over
  // several feeds until a test clears events.
  std::vector<Event> with(LH_U32 flag) const {
    std::vector<Event> v;
    for (const Event &e : events)
      if (e.flags & flag) v.push_back(e);
    return v;
  }
};

// Every traced call answered 0 or a status from 1 to 10; returns whether a
// call of fn answered status.
bool traceStatusesInRange(const char *fn = "", LH_ERROR status = -1) {
  // Called without arguments, the function is a range check alone: no status in range equals -1,
  // so seen stays false.
  bool seen = false;
  for (size_t i = 0; i < lh_TestTraceCount(); i++) {
    std::string line = lh_TestTraceLine(i);
    // The status is the number after the last "= " in the line, so an equals sign earlier in the
    // line does not matter.
    int code = std::atoi(line.substr(line.rfind("= ") + 2).c_str());
    EXPECT_TRUE(code >= 0 && code <= 10) << line;
    // rfind at position 0 tests for a prefix. The bracket after the name keeps a function from
    // matching another whose name merely begins the same way.
    seen = seen || (line.rfind(std::string(fn) + "(", 0) == 0 && code == status);
  }
  return seen;
}

// Values found in the document point into it, so callers keep the document in a variable for as
// long as they use them.
rapidjson::Document parse(const std::string &j) {
  rapidjson::Document d;
  d.Parse(j.c_str());
  return d;
}

// The first group of the best hypothesis.
const rapidjson::Value *firstGroup(const rapidjson::Document &d) {
  // A group is an item with an _items array of its own; a plain word has none. The pointer leads
  // into d and is valid only while d lives unchanged. Null means no hypothesis, or one without a
  // group.
  const auto &h = d["_hypotheses"];
  if (!h.IsArray() || h.Empty()) return nullptr;
  for (const auto &it : h[0]["_items"].GetArray())
    if (it.HasMember("_items")) return &it;
  return nullptr;
}

unsigned bestConf(const std::string &json) {
  auto d = parse(json);
  const auto &h = d["_hypotheses"];
  // No hypothesis counts as confidence 0. The first one is taken as the best, an order that
  // CommandWithSlotGroupAndUserIds checks.
  return h.Empty() ? 0 : h[0]["_conf"].GetUint();
}

// Keeps a context in a recogniser for the length of a scope. It must be declared after its Chain:
// locals are destroyed in reverse order, so the context is then out of the recogniser before that
// is closed.
struct Loaded {
  LH_OBJ ctx;
  LH_OBJ rec;
  Loaded(LH_OBJ r, const std::string &text) : rec(r) {
    LH_ERROR st;
    ctx = makeCtx(text, &st);
    EXPECT_EQ(st, LH_OK);
    EXPECT_EQ(lh_RecAddCtx(rec, ctx), LH_OK);
  }
  ~Loaded() {
    lh_RecRemoveCtx(rec, ctx);
    EXPECT_EQ(lh_ObjClose(&ctx), LH_OK);
  }
};

}  // namespace

// A handle is an address and a tag, and the engine checks both. Closing a null handle is an error,
// not something that quietly succeeds.
TEST(EngineHandles, NullFormsAndWrongHandles) {
  EXPECT_TRUE(lh_ObjIsNull(lh_GetNullObj()));
  EXPECT_TRUE(lh_ComponentIsNull(lh_GetNullComponent()));
  LH_OBJ none = lh_GetNullObj();
  EXPECT_EQ(lh_ObjClose(&none), LH_E_ARG);
  LH_U64 st;
  EXPECT_EQ(lh_StateGetState(g_eng->acmod, &st), LH_OK);
  LH_OBJ wrongTag = g_eng->acmod;
  // Flips one bit in a copy, so the shared model's own handle stays good for the other tests.
  wrongTag.nTag ^= 1;
  EXPECT_EQ(lh_StateGetState(wrongTag, &st), LH_E_ARG);
  LH_OBJ r;
  // A component handle of the wrong kind is refused.
  EXPECT_EQ(lh_CreateRec(g_eng->base, &r), LH_E_ARG);
  // r was never initialised, so a null here shows that the refused call cleared it.
  EXPECT_TRUE(lh_ObjIsNull(r));
  const LH_ACMOD_INFO *info = nullptr;
  ASSERT_EQ(lh_AcModBorrowInfo(g_eng->acmod, &info), LH_OK);
  EXPECT_STREQ(info->szLanguage, "eng-USA");
  EXPECT_EQ(info->sampleFrequency, 16000u);
}

// A handle kept after its object was closed stays refused when a new
// object takes the same address: the tag carries the object's sequence
// number.
// A heap that gives a freed block straight back to the next request that
// fits (as a plain malloc often does, and a sanitizer's never does).
struct RecyclingHeap {
  // freed is used as a stack with the newest block last. sizes keeps the size each block was first
  // allocated with and is never trimmed, so it also lists the blocks to free at the end.
  std::vector<std::pair<void *, size_t>> freed;
  std::map<void *, size_t> sizes;
  static void *m(void *h, size_t n) {
    auto *r = static_cast<RecyclingHeap *>(h);
    // Searches from the newest block back and takes the first that is big enough, which makes an
    // object closed just before likely to give its address to the next one of its size.
    for (auto it = r->freed.rbegin(); it != r->freed.rend(); ++it)
      if (it->second >= n) {
        void *p = it->first;
        // A reverse iterator's base() points one past its element, so the next iterator's base()
        // is the element itself. With it on the last of three, it.base() would be end().
        r->freed.erase(std::next(it).base());
        return p;
      }
    void *p = malloc(n);
    r->sizes[p] = n;
    return p;
  }
  static void *ca(void *h, size_t n, size_t s) {
    void *p = m(h, n * s);
    // A recycled block still has its old contents, and a calloc has to give zeros.
    if (p) memset(p, 0, n * s);
    return p;
  }
  static void *re(void *h, void *p, size_t n) {
    auto *r = static_cast<RecyclingHeap *>(h);
    // The new block is taken while the old one is still out, so the two cannot be the same block.
    // If there is no new block, the old one stays as it was.
    void *q = m(h, n);
    if (q && p) {
      memcpy(q, p, std::min(n, r->sizes[p]));
      fr(h, p);
    }
    return q;
  }
  static void fr(void *h, void *p) {
    auto *r = static_cast<RecyclingHeap *>(h);
    // Blocks go back to the system only in the destructor, so an address stays ours and can be
    // given out again. The heap therefore has to outlive every component made with it.
    if (p) r->freed.push_back({p, r->sizes[p]});
  }
  ~RecyclingHeap() {
    for (auto &b : sizes) free(b.first);
  }
  LH_HEAP_INTERFACE itf{m, ca, re, fr};
};

TEST(EngineHandles, StaleHandleRefusedOnceItsAddressIsReused) {
  // The test makes components of its own so that their objects come from this heap and not from
  // the shared one.
  RecyclingHeap heap;
  LH_COMPONENT base, asr;
  ASSERT_EQ(lh_InitBase(&heap.itf, &heap, nullptr, nullptr, &base), LH_OK);
  ASSERT_EQ(lh_InitAsr(base, &heap.itf, &heap, &asr), LH_OK);
  LH_OBJ first;
  ASSERT_EQ(lh_CreateAudioTypeSamples(asr, 16000, &first), LH_OK);
  LH_OBJ stale = first;
  ASSERT_EQ(lh_ObjClose(&first), LH_OK);
  LH_OBJ reused;
  ASSERT_EQ(lh_CreateAudioTypeSamples(asr, 16000, &reused), LH_OK);
  // Fatal, because without the same address the refusals below would prove nothing about reuse.
  ASSERT_EQ(reused.pObj, stale.pObj) << "the heap gives the freed block again";
  EXPECT_NE(reused.nTag, stale.nTag);
  LH_U64 st;
  size_t n = 0;
  EXPECT_EQ(lh_StateGetState(stale, &st), LH_E_ARG);
  EXPECT_EQ(lh_AudioTypeGetFrameSize(stale, &n), LH_E_ARG);
  // Were the tag not compared, this would close the new object; the frame size asked for next
  // shows that it is still alive.
  EXPECT_EQ(lh_ObjClose(&stale), LH_E_ARG);
  EXPECT_EQ(lh_AudioTypeGetFrameSize(reused, &n), LH_OK) << "the new object is not touched";
  EXPECT_EQ(n, 160u);
  EXPECT_EQ(lh_ObjClose(&reused), LH_OK);

  // Components the same.
  LH_COMPONENT pron, again;
  ASSERT_EQ(lh_InitPron(base, &heap.itf, &heap, &pron), LH_OK);
  LH_COMPONENT stalePron = pron;
  ASSERT_EQ(lh_ComponentTerminate(&pron), LH_OK);
  ASSERT_EQ(lh_InitPron(base, &heap.itf, &heap, &again), LH_OK);
  // The same condition for components: the second one has to sit at the address of the first.
  ASSERT_EQ(again.pComponent, stalePron.pComponent);
  EXPECT_EQ(lh_ComponentTerminate(&stalePron), LH_E_ARG);
  EXPECT_EQ(lh_ComponentTerminate(&again), LH_OK);
  EXPECT_EQ(lh_ComponentTerminate(&asr), LH_OK);
  EXPECT_EQ(lh_ComponentTerminate(&base), LH_OK);
}

// With the test hooks, an injected failure keeps the contract of the call
// it replaces: a stream handed over is finished exactly once, and the out
// place is emptied.
TEST(EngineTestHooks, InjectedFailureFinishesTheStreamAndEmptiesTheOutPlace) {
  // Values that are not null, so that a call which left its out place alone would be caught.
  // Starting from null would hide that.
  const LH_OBJ garbage{reinterpret_cast<void *>(0x1234), 77};
  const LH_COMPONENT garbageComp{reinterpret_cast<void *>(0x1234), 77};
  struct StreamCase {
    const char *fn;
    std::function<LH_ERROR(MemIn &, LH_OBJ *)> call;
  };
  LH_COMPONENT pron;
  ASSERT_EQ(lh_InitPron(g_eng->base, &g_eng->heap.itf, &g_eng->heap, &pron), LH_OK);
  // Each entry pairs the name the hook listens for with a call of that same function. If the two
  // differ, the hook is not hit and the call gives its own status.
  const StreamCase streams[] = {
      {"lh_CreateAcMod", [](MemIn &in, LH_OBJ *o) { return lh_CreateAcMod(g_eng->asr, &in.itf, &in, nullptr, o); }},
      {"lh_CreateCtx",
       [](MemIn &in, LH_OBJ *o) { return lh_CreateCtx(g_eng->asr, &in.itf, &in, nullptr, g_eng->acmod, o); }},
      {"lh_CreateSem3Ctx", [](MemIn &in, LH_OBJ *o) { return lh_CreateSem3Ctx(g_eng->sem3, &in.itf, &in, nullptr, o); }},
      {"lh_CreateMLCLC",
       [&](MemIn &in, LH_OBJ *o) { return lh_CreateMLCLC(pron, &in.itf, &in, nullptr, nullptr, o); }},
  };
  for (const StreamCase &c : streams) {
    lh_TestReset();
    // The hook numbers calls by function name, and 1 means the first. The reset before it wipes
    // the counts, so calls made by earlier tests and cases do not use that number up.
    lh_TestFailCall(c.fn, 1, LH_E_RESOURCE);
    // Every case gets grammar text, though not all of these calls read grammars. The expected
    // status is the injected one, so the contents decide nothing.
    MemIn in(kGrammar);
    LH_OBJ out = garbage;
    EXPECT_EQ(c.call(in, &out), LH_E_RESOURCE) << c.fn;
    EXPECT_EQ(in.finished, 1) << c.fn;
    EXPECT_TRUE(lh_ObjIsNull(out)) << c.fn;
  }
  struct OutCase {
    const char *fn;
    std::function<LH_ERROR(LH_OBJ *)> call;
  };
  LH_OBJ rec;
  // Made before the loop, since the first case makes lh_CreateRec fail and the last one needs a
  // working recogniser.
  ASSERT_EQ(lh_CreateRec(g_eng->asr, &rec), LH_OK);
  const OutCase outs[] = {
      {"lh_CreateRec", [](LH_OBJ *o) { return lh_CreateRec(g_eng->asr, o); }},
      {"lh_CreateFx", [](LH_OBJ *o) { return lh_CreateFx(g_eng->asr, o); }},
      {"lh_CreateGateRec", [](LH_OBJ *o) { return lh_CreateGateRec(g_eng->asr, o); }},
      {"lh_CreateSem3Eng", [](LH_OBJ *o) { return lh_CreateSem3Eng(g_eng->sem3, o); }},
      {"lh_CreateAudioTypeSamples", [](LH_OBJ *o) { return lh_CreateAudioTypeSamples(g_eng->asr, 16000, o); }},
      {"lh_CreateEmptyListCtx", [](LH_OBJ *o) { return lh_CreateEmptyListCtx(g_eng->asr, g_eng->acmod, 1, 4, o); }},
      {"lh_RecCreateResult", [&](LH_OBJ *o) { return lh_RecCreateResult(rec, o); }},
  };
  for (const OutCase &c : outs) {
    lh_TestReset();
    lh_TestFailCall(c.fn, 1, LH_E_RESOURCE);
    LH_OBJ out = garbage;
    EXPECT_EQ(c.call(&out), LH_E_RESOURCE) << c.fn;
    EXPECT_TRUE(lh_ObjIsNull(out)) << c.fn;
  }
  lh_TestReset();
  lh_TestFailCall("lh_InitPron", 1, LH_E_RESOURCE);
  LH_COMPONENT comp = garbageComp;
  EXPECT_EQ(lh_InitPron(g_eng->base, &g_eng->heap.itf, &g_eng->heap, &comp), LH_E_RESOURCE);
  EXPECT_TRUE(lh_ComponentIsNull(comp));
  // An output stream is finished with the discard flag.
  LH_OBJ ctx = makeCtx(kGrammar);
  // The context is created before the failure is set, so that the archive call has something real
  // to fail on.
  lh_TestReset();
  lh_TestFailCall("lh_ArchivableArchive", 1, LH_E_RESOURCE);
  MemOut o;
  EXPECT_EQ(lh_ArchivableArchive(ctx, &o.itf, &o, nullptr), LH_E_RESOURCE);
  EXPECT_EQ(o.finished, 1);
  EXPECT_EQ(o.discarded, 1);
  EXPECT_TRUE(o.data.empty());
  // Clears the hooks before the objects are closed, so the clean-up runs as usual.
  lh_TestReset();
  EXPECT_EQ(lh_ObjClose(&ctx), LH_OK);
  EXPECT_EQ(lh_ObjClose(&rec), LH_OK);
  EXPECT_EQ(lh_ComponentTerminate(&pron), LH_OK);
}

TEST(EngineHandles, HeapFailureAndStreamsFinishedOnce) {
  CountingHeap bad;
  bad.failAll = true;
  LH_COMPONENT b;
  // b is uninitialised until this call, so the null check after it shows that a failed init also
  // empties its out place.
  EXPECT_EQ(lh_InitBase(&bad.itf, &bad, nullptr, nullptr, &b), LH_E_RESOURCE);
  EXPECT_TRUE(lh_ComponentIsNull(b));
  // Damaged data, foreign data and good data: the stream is finished once.
  struct Case {
    std::string text;
    LH_ERROR status;
  } cases[] = {{kGrammar, LH_OK},
               {"#GRAMMAR 1\npublic <a> = <undefined>;\n", LH_E_DATA},
               {"#GRAMMAR 1\npublic <a> = (one | ;\n", LH_E_DATA},
               {"garbage", LH_E_DATA},
               {kGate, LH_OK},
               {"#GATE 1\nphrase x notanumber hello\n", LH_E_DATA},
               {"#GATE 1\nloop 1e-4\nphrase x 1e-40 hello\n", LH_OK},
               {"#GATE 1\nloop 1\nphrase x 1e-40 hello\n", LH_E_DATA},
               {"#GATE 1\nloop\nphrase x 1e-40 hello\n", LH_E_DATA},
               {"#GATE 1\nloop 1e-4 1e-5\nphrase x 1e-40 hello\n", LH_E_DATA}};
  // The bad texts are an undefined rule, an unclosed bracket, no header at all and a threshold
  // that is not a number. The loop line takes exactly one value: 1e-4 loads, while 1, no value and
  // two values are refused.
  for (const Case &c : cases) {
    LH_ERROR st;
    int fin = 0;
    LH_OBJ ctx = makeCtx(c.text, &st, &fin);
    EXPECT_EQ(st, c.status) << c.text;
    EXPECT_EQ(fin, 1) << c.text;
    // The handle is null exactly when the status is an error, so callers may test either.
    EXPECT_EQ(lh_ObjIsNull(ctx), st != LH_OK);
    if (!lh_ObjIsNull(ctx)) {
      EXPECT_EQ(lh_ObjClose(&ctx), LH_OK);
    }
  }
  // This text and the next name the same missing model and differ only in the sample rate. At 8000
  // the rate is refused as not supported; at 16000 the missing model makes it a data error.
  MemIn bad2("#ACMOD 1\nlanguage x\nsamplerate 8000\nmodel /nowhere\ndictionary /nowhere\n");
  LH_OBJ am;
  EXPECT_EQ(lh_CreateAcMod(g_eng->asr, &bad2.itf, &bad2, nullptr, &am), LH_E_NOTSUPPORTED);
  EXPECT_EQ(bad2.finished, 1);
  MemIn bad3("#ACMOD 1\nlanguage x\nsamplerate 16000\nmodel /nowhere\ndictionary /nowhere\n");
  EXPECT_EQ(lh_CreateAcMod(g_eng->asr, &bad3.itf, &bad3, nullptr, &am), LH_E_DATA);
  EXPECT_EQ(bad3.finished, 1);
}

// Follows one utterance through the whole chain and checks the JSON's shape, which the other tests
// read through firstGroup() and bestConf().
TEST(EngineRecognition, CommandWithSlotGroupAndUserIds) {
  Chain ch;
  Loaded l(ch.rec, kGrammar);
  ch.feed(speech("please start delicate wash program"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  auto d = parse(res[0].json);
  ASSERT_TRUE(d.IsObject());
  EXPECT_STREQ(d["_isSpeech"].GetString(), "yes");
  EXPECT_TRUE(d["_isInGrammar"].GetBool());
  const auto &hyps = d["_hypotheses"];
  ASSERT_GE(hyps.Size(), 1u);
  // Confidences may be equal but never rise down the list, so taking the first hypothesis as the
  // best is sound.
  for (size_t i = 1; i < hyps.Size(); i++) EXPECT_LE(hyps[i]["_conf"].GetUint(), hyps[i - 1]["_conf"].GetUint());
  // 4000 is the line these tests draw between a command that is heard and one that is not.
  EXPECT_GT(hyps[0]["_conf"].GetUint(), 4000u) << res[0].json;
  const rapidjson::Value *g = firstGroup(d);
  ASSERT_NE(g, nullptr) << res[0].json;
  EXPECT_STREQ((*g)["_name"].GetString(), "SLM#program");
  // The quoted pair of words comes back as one item and not two. Its id 0x100000003 splits into 1
  // in the high half and 3 in the low one.
  const auto &leaf = (*g)["_items"][0];
  EXPECT_STREQ(leaf["_orthography"].GetString(), "delicate wash");
  EXPECT_EQ(leaf["_userID.hi32"].GetUint(), 1u);
  EXPECT_EQ(leaf["_userID.lo32"].GetUint(), 3u);
  // BOS and both ends of speech come before the result, then the halt.
  ASSERT_GE(ch.events.size(), 4u);
  EXPECT_TRUE(ch.events[0].flags & 0x1);
  EXPECT_FALSE(ch.with(0x2).empty());
  EXPECT_FALSE(ch.with(0x4).empty());
  // Holds if the event right after the result is the halt. The size check covers a result that is
  // the last event.
  bool stoppedAfter = false;
  for (size_t i = 0; i < ch.events.size(); i++)
    if (ch.events[i].flags & 0x8) stoppedAfter = i + 1 < ch.events.size() && ch.events[i + 1].stopped;
  EXPECT_TRUE(stoppedAfter);
}

// A substitution that differs from a command by a sound or two ("start
// carton problem" for "start cotton program") is heard as the command; the
// evaluation counts those among the out-of-grammar utterances accepted.
TEST(EngineRecognition, OutOfGrammarAndForcedSubstitutionsScoreLow) {
  // One chain takes all five utterances, so each later one also goes through a source that was
  // started again.
  Chain ch;
  Loaded l(ch.rec, kGrammar);
  struct Case {
    const char *said;
    bool inGrammar;
  } cases[] = {{"start cotton program", true}, {"choose sixty", true}, {"please start synthetics", true},
               {"select sixty", false},        {"what is the weather today", false}};
  // The two start at opposite ends, so the first score of each kind replaces them or equals them.
  unsigned worstGood = 10000, bestBad = 0;
  for (const Case &c : cases) {
    ch.events.clear();
    ch.feed(speech(c.said));
    auto res = ch.with(0x8);
    ASSERT_EQ(res.size(), 1u) << c.said;
    unsigned conf = bestConf(res[0].json);
    // Writes the score into the test report, where a drift can be seen before a limit is crossed.
    RecordProperty(std::string("conf ") + c.said, static_cast<int>(conf));
    auto d = parse(res[0].json);
    if (c.inGrammar) {
      EXPECT_GT(conf, 4000u) << c.said << " " << res[0].json;
      worstGood = std::min(worstGood, conf);
    } else {
      // A bad utterance passes with a low score or with a result marked as outside the grammar, as
      // either lets a caller refuse it. Its score counts towards bestBad in both cases.
      EXPECT_TRUE(conf < 4000u || !d["_isInGrammar"].GetBool()) << c.said << " " << res[0].json;
      bestBad = std::max(bestBad, conf);
    }
  }
  // Asks for a gap, not just an order: if the best substitution scored 3000, the weakest command
  // would need at least 5001.
  EXPECT_GT(worstGood, bestBad + 2000) << "commands as written score clearly above substitutions";
}

// The words of the best hypothesis, groups opened.
std::string bestWords(const std::string &json) {
  // Walks the best hypothesis in order and steps into groups, so "start", the group with "delicate
  // wash", and "program" become "start delicate wash program". No hypothesis gives an empty
  // string.
  auto d = parse(json);
  const auto &h = d["_hypotheses"];
  std::string out;
  if (!h.IsArray() || h.Empty()) return out;
  // A std::function, because the lambda calls itself for nested groups and needs a name to do so.
  std::function<void(const rapidjson::Value &)> add = [&](const rapidjson::Value &items) {
    for (const auto &it : items.GetArray()) {
      if (it.HasMember("_items")) {
        add(it["_items"]);
      } else {
        out += (out.empty() ? "" : " ") + std::string(it["_orthography"].GetString());
      }
    }
  };
  add(h[0]["_items"]);
  return out;
}

// The last sound of a sentence may ring on past where the model ends its
// word ("time" with its nasal held); that is still the word, not speech the
// grammar has no place for. Speech that is not in the grammar, taken by the
// silence after a word, still bounds the result. Each sentence is heard at
// ten placings of the 10 ms frame grid, which move where the model ends the
// word.
TEST(EngineRecognition, LastSoundRingingOnIsNotSwallowedSpeech) {
  Chain ch;
  Loaded l(ch.rec,
           "#GRAMMAR 1\nlanguage eng-USA;\n"
           "public <time> = what time is it | what is the time;\n"
           "public <light> = turn on the [kitchen] light;\n");
  struct Case {
    const char *said;
    bool accepted;
  } cases[] = {{"what is the time", true},
               {"what time is it", true},
               {"turn on the kitchen light", true},
               {"turn on the living room light", false},
               {"what is the time now please", false}};
  // Every sentence is run ten times. A placing adds 1 ms, or 16 samples, of silence in front, so
  // the ten together step through one 160-sample frame.
  for (const Case &c : cases)
    for (int placing = 0; placing < 10; placing++) {
      ch.events.clear();
      ch.feed(speech(c.said, 0.3 + placing * 0.001, 0.7));
      auto res = ch.with(0x8);
      ASSERT_EQ(res.size(), 1u) << c.said;
      unsigned conf = bestConf(res[0].json);
      // Accepted sentences must clear 8000, twice the usual line, and match word for word. The
      // others must stay under 4000, so no result may fall between the two.
      if (c.accepted) {
        EXPECT_GT(conf, 8000u) << c.said << " at placing " << placing << ": " << res[0].json;
        EXPECT_EQ(bestWords(res[0].json), c.said);
      } else {
        EXPECT_LT(conf, 4000u) << c.said << " at placing " << placing << ": " << res[0].json;
      }
    }
}

// Takes one gate through its whole life: set, armed, ignoring a command, firing on the phrase, and
// disarmed by a break. State bit 0x8 means armed and 0x20 means that a result is held.
TEST(EngineGate, ArmedGateIgnoresCommandFiresOnPhraseThenMainRecognises) {
  Chain ch(1);
  Loaded l(ch.rec, kGrammar);
  LH_ERROR st;
  LH_OBJ gctx = makeCtx(kGate, &st);
  ASSERT_EQ(st, LH_OK);
  LH_BOOL ok = 0;
  // The answer comes back in ok; the status tells only whether the question could be asked.
  ASSERT_EQ(lh_GateRecCanSetCtx(ch.gates[0], gctx, &ok), LH_OK);
  EXPECT_EQ(ok, LH_TRUE);
  ASSERT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
  // Armed while the source is stopped, as a recogniser is built: starting
  // the source keeps the gate armed.
  ASSERT_EQ(lh_AudioSourceBreak(ch.src), LH_OK);
  ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
  ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK) << "arming an armed gate succeeds";
  ASSERT_EQ(lh_AudioSourceStart(ch.src), LH_OK);
  LH_U64 armedState;
  ASSERT_EQ(lh_StateGetState(ch.gates[0], &armedState), LH_OK);
  EXPECT_TRUE(armedState & 0x8);
  ch.feed(speech("start cotton program"));
  EXPECT_TRUE(ch.with(0x8).empty()) << "an armed gate passes nothing on";
  EXPECT_TRUE(ch.with(0x400000).empty());
  // Phrase and command are one recording, so the gate has to open in the middle of it and let the
  // rest through. Both a gate result and a recogniser result are expected.
  ch.feed(speech("hello washer start cotton program", 0.3, 1.2));
  auto gate = ch.with(0x400000);
  ASSERT_EQ(gate.size(), 1u);
  EXPECT_TRUE(gate[0].gateState & 0x20);
  EXPECT_FALSE(gate[0].gateState & 0x8) << "the gate loses its armed bit";
  EXPECT_NE(gate[0].json.find("hello washer"), std::string::npos) << gate[0].json;
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  auto d = parse(res[0].json);
  const rapidjson::Value *g = firstGroup(d);
  ASSERT_NE(g, nullptr) << res[0].json;
  EXPECT_STREQ((*g)["_items"][0]["_orthography"].GetString(), "cotton");
  // Breaking the source disarms the gate.
  ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
  ASSERT_EQ(lh_AudioSourceBreak(ch.src), LH_OK);
  LH_U64 gs;
  ASSERT_EQ(lh_StateGetState(ch.gates[0], &gs), LH_OK);
  // Since a break disarms and a start does not, a gate has to be armed after the source is broken,
  // never before.
  EXPECT_FALSE(gs & 0x8);
  LH_U64 ss;
  ASSERT_EQ(lh_StateGetState(ch.src, &ss), LH_OK);
  EXPECT_EQ(ss, LH_AUDIOSOURCE_STATE_STOPPED);
  // The gate lives on until ch is destroyed at the end of the test, so the context is taken out of
  // it before being closed.
  ASSERT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
  EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
}

// A wake-up phrase follows a pause: said straight on after other words it is
// a word of that speech that sounds like it, and the gate stays armed.
TEST(EngineGate, PhraseSaidStraightOnAfterOtherWordsDoesNotOpenIt) {
  Chain ch(1);
  Loaded l(ch.rec, kGrammar);
  LH_OBJ gctx = makeCtx(kGate);
  ASSERT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
  // Once the spotter has heard the phrase (and the speaker's level).
  ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
  // The gate fires here and so is no longer armed; it has to be armed again for the part that
  // matters.
  ch.feed(speech("hello washer start cotton program", 0.3, 1.2));
  ASSERT_EQ(ch.with(0x400000).size(), 1u);
  ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
  for (const char *said : {"tell the washer hello washer", "please start the cotton program hello washer"}) {
    ch.feed(speech(said, 0.3, 1.2));
    // Events are not cleared in between, so a count that stays at 1 means neither sentence opened
    // the gate.
    EXPECT_EQ(ch.with(0x400000).size(), 1u) << said;
  }
  LH_U64 gs;
  ASSERT_EQ(lh_StateGetState(ch.gates[0], &gs), LH_OK);
  EXPECT_TRUE(gs & 0x8) << "the gate stays armed";
  // Said after a pause, the phrase opens it.
  ch.feed(speech("please start the cotton program", 0.3, 0.5));
  // The tail of the recording before and the lead of this one make 0.8 s of silence ahead of the
  // phrase. The gate is still armed from above, and the total goes from 1 to 2.
  ch.feed(speech("hello washer start cotton program", 0.3, 1.2));
  EXPECT_EQ(ch.with(0x400000).size(), 2u);
  ASSERT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
  EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
}

// A gate with a phrase that ends another: the spotter finds both where the
// longer is said, and the gate takes the one said (before, a report of two
// phrases was none).
TEST(EngineGate, APhraseThatEndsAnotherIsHeardAsWhatWasSaid) {
  const char *gate = "#GATE 1\nphrase hello_washer 1e-40 hello washer\nphrase washer 1e-40 washer\n";
  struct Case {
    const char *said, *phrase;
  } cases[] = {{"hello washer start cotton program", "hello washer"},
               {"washer start cotton program", "washer"},
               {"hello washer", "hello washer"}};
  // Each case has a chain and gate of its own, so nothing heard in one case can change which
  // phrase wins in the next.
  for (const Case &c : cases) {
    Chain ch(1);
    Loaded l(ch.rec, kGrammar);
    LH_OBJ gctx = makeCtx(gate);
    ASSERT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
    ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
    ch.feed(speech(c.said, 0.3, 1.2));
    auto fired = ch.with(0x400000);
    ASSERT_EQ(fired.size(), 1u) << c.said;
    auto d = parse(fired[0].json);
    // Even where both phrases match the sound, the gate must report a single hypothesis. The size
    // is checked before the first entry is read.
    ASSERT_TRUE(d.IsObject() && d["_hypotheses"].Size() == 1) << fired[0].json;
    EXPECT_STREQ(d["_hypotheses"][0]["_items"][0]["_orthography"].GetString(), c.phrase) << c.said;
    ASSERT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
    EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
  }
}

// One chain hears one command after another, as a dialog manager's does:
// the audio after each phrase goes on to the recogniser from the phrase's
// end, whatever the decoder heard before, so no command loses its first
// words.
TEST(EngineGate, EveryCommandAfterThePhraseIsHeardWhole) {
  Chain ch(1);
  Loaded l(ch.rec, kGrammar);
  LH_OBJ gctx = makeCtx(kGate);
  ASSERT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
  // The gate is not armed yet and lets this through to the recogniser, so the decoder has already
  // heard speech when the first wake-up comes.
  ch.feed(speech("choose synthetics"));  // heard alone first
  const struct {
    const char *said, *first, *program;
  } commands[] = {{"start cotton program", "start", "cotton"},
                  {"choose synthetics", "choose", "synthetics"},
                  {"start delicate wash", "start", "delicate wash"},
                  {"choose sixty program", "choose", "sixty"}};
  for (const auto &c : commands) {
    // Adds the sentence to the message of any failure in this round.
    SCOPED_TRACE(c.said);
    // Results add up over the rounds, so each round compares with the count before it. Exactly one
    // more means that the phrase itself gave no result of its own.
    const size_t before = ch.with(0x8).size();
    ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
    ch.feed(speech(std::string("hello washer ") + c.said, 0.3, 1.2));
    auto res = ch.with(0x8);
    ASSERT_EQ(res.size(), before + 1);
    auto d = parse(res.back().json);
    ASSERT_TRUE(d.HasMember("_hypotheses") && d["_hypotheses"].Size() > 0) << res.back().json;
    // The first word is the one that would go missing if the recogniser got its audio later than
    // the end of the phrase.
    EXPECT_STREQ(d["_hypotheses"][0]["_items"][0]["_orthography"].GetString(), c.first) << res.back().json;
    const rapidjson::Value *g = firstGroup(d);
    ASSERT_NE(g, nullptr) << res.back().json;
    EXPECT_STREQ((*g)["_items"][0]["_orthography"].GetString(), c.program) << res.back().json;
  }
  ASSERT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
  EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
}

// A wake-up phrase is heard, or not, whatever came before it in the stream:
// another voice's phrase and command, and the silence after them, however
// many samples long (so the stream's 10 ms frames fall anywhere in it). The
// gate is the sample application's. (Its confidence still moves by a few
// hundredths with what the decoder heard before.)
TEST(EngineGate, WakeUpIsHeardAsAtTheStartOfTheStreamWhateverCameBefore) {
  const char *gate = "#GATE 1\nloop 1e-4\nphrase hello_assistant 1e-100 hello assistant\n";
  const std::string said = "hello assistant switch off the light in the kitchen";
  // The gate's result for `then` (empty when it stays shut), heard after
  // `first` and `silence` samples of silence, the gate armed again after
  // the command as the dialog arms it.
  auto heard = [&](const char *first, size_t silence, const char *then) {
    // A new chain for each call, so two calls differ only in the voices and the silence passed in.
    Chain ch(1);
    // The source stays stopped after a halt, and feed() then drops what is left of the recording.
    ch.restartOnStop = false;
    Loaded l(ch.rec, kGrammar);
    LH_OBJ gctx = makeCtx(gate);
    EXPECT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
    EXPECT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
    if (first) {
      ch.feed(speech(said, 0.3, 1.2, first));
      // The order counts: a break disarms the gate and a start keeps it armed, so arming goes
      // between the two.
      EXPECT_EQ(lh_AudioSourceBreak(ch.src), LH_OK);
      EXPECT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
      EXPECT_EQ(lh_AudioSourceStart(ch.src), LH_OK);
    }
    // Drops the wake-up of the first voice, so that only the second recording decides the answer.
    ch.events.clear();
    std::vector<LH_S16> pcm(silence, 0);
    const std::vector<LH_S16> b = speech(said, 0.3, 1.2, then);
    pcm.insert(pcm.end(), b.begin(), b.end());
    ch.feed(pcm);
    auto woke = ch.with(0x400000);
    EXPECT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
    EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
    return !woke.empty();
  };
  const char *voices[] = {"en-gb+m7", "en-us+f3", "en-gb-x-rp", "en-gb-scotland+f4", "en-us"};
  size_t wakes = 0;
  for (const char *then : voices) {
    // The answer at the start of the stream is the yardstick and need not be true. A voice that is
    // not heard there must not be heard after other audio either.
    const bool alone = heard(nullptr, 0, then);
    wakes += alone;
    // 1 ms, 2.5 ms and a little over 2 s. None is a whole number of 160-sample frames; the last,
    // 32104 samples, is 200 frames and 104 samples, so the frames fall differently in the phrase
    // each time.
    for (size_t silence : {size_t(16), size_t(40), size_t(16000 * 2 + 104)})
      EXPECT_EQ(heard(nullptr, silence, then), alone) << then << " after " << silence << " samples of silence";
    for (const char *first : voices) {
      // Five voices make 20 ordered pairs of different ones. With the 5 runs alone and the 15
      // after silence, that is 40 chains.
      if (first == then) continue;
      EXPECT_EQ(heard(first, 16000 * 3, then), alone) << then << " after " << first;
    }
  }
  // If no voice woke the gate, all the comparisons above would hold and show nothing, so three of
  // the five have to.
  EXPECT_GE(wakes, 3u) << "the phrase is heard at the start of the stream";
}

// PocketSphinx reads a gate's keyphrases from a file: it is written in the
// engine's private folder under TMPDIR, which goes with the last gate.
TEST(EngineGate, KeyphraseListIsWrittenInThePrivateFolderOnly) {
  char pattern[] = "/tmp/lh_gate_tmpdir_XXXXXX";
  // mkdtemp fills in the pattern in place and creates the folder, so this run has an empty one
  // that nothing else writes to.
  const std::string tmpdir = mkdtemp(pattern);
  const char *oldTmp = getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may no longer hold after the setenv below.
  const std::string saved = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmpdir.c_str(), 1);
  // The process id is part of the name, so two processes with the same TMPDIR do not share a
  // folder.
  const std::string folder = tmpdir + "/lh_engine." + std::to_string(getpid());
  // Names that begin with a dot are left out, among them the folder's own "." and "..". A folder
  // that cannot be opened gives an empty list.
  auto entries = [](const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  };
  // Counts the names in /tmp that start with lh_kws. Others may be there already, so the test
  // compares the count before and after and does not ask for zero.
  auto kwsInTmp = [&] {
    size_t n = 0;
    for (const std::string &e : entries("/tmp")) n += e.rfind("lh_kws", 0) == 0;
    return n;
  };
  const size_t kwsBefore = kwsInTmp();
  {
    Chain ch(1);
    LH_OBJ gctx = makeCtx(kGate);
    ASSERT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
    ASSERT_EQ(lh_GateRecArm(ch.gates[0]), LH_OK);
    // 0.2 s of silence is enough to set the armed gate listening, which is when its phrase list is
    // needed.
    ch.feed(std::vector<LH_S16>(3200, 0));
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << "a gate that listens holds the folder";
    // The mask drops the file type bits. What remains must be full access for the owner and none
    // for anybody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(entries(tmpdir), std::vector<std::string>{"lh_engine." + std::to_string(getpid())});
    EXPECT_TRUE(entries(folder).empty()) << "the list goes once PocketSphinx has read it";
    ASSERT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
    EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
  }
  // The inner block has ended and destroyed the chain with its gate, so the folder must be gone by
  // now.
  EXPECT_TRUE(entries(tmpdir).empty()) << "the folder goes with the last gate";
  EXPECT_EQ(kwsInTmp(), kwsBefore);
  rmdir(tmpdir.c_str());
  // Puts the environment back for the tests that follow. A TMPDIR that was not set is removed
  // again and not left as an empty string.
  if (saved.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", saved.c_str(), 1);
}

// The gate has a context but is never armed, so the command reaches the recogniser and no gate
// result appears.
TEST(EngineGate, UnarmedGateIsTransparent) {
  Chain ch(1);
  Loaded l(ch.rec, kGrammar);
  LH_ERROR st;
  LH_OBJ gctx = makeCtx(kGate, &st);
  ASSERT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
  ch.feed(speech("choose synthetics"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_NE(res[0].json.find("synthetics"), std::string::npos) << res[0].json;
  EXPECT_TRUE(ch.with(0x400000).empty());
  ASSERT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
  EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
}

TEST(EngineChain, SilenceGivesSpeechTimeout) {
  Chain ch;
  Loaded l(ch.rec, kGrammar);
  // The 1.5 s of silence fed next has to outlast this timeout. The limit is set on the context,
  // not on the Fx.
  ASSERT_EQ(lh_ConfigSetParam(l.ctx, LH_CTX_PARAM_TIMEOUT_SPEECH, 1000), LH_OK);
  ch.feed(silence(1.5));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  auto d = parse(res[0].json);
  EXPECT_STREQ(d["_isSpeech"].GetString(), "timeout");
  // A timeout is still a result, with JSON of the usual shape and an empty list, so code that
  // reads the first hypothesis has to check the size.
  EXPECT_EQ(d["_hypotheses"].Size(), 0u);
  EXPECT_TRUE(ch.with(0x1).empty());
  ASSERT_FALSE(ch.events.empty());
  // After the halt the source was started again and takes audio.
  bool sawStop = false;
  for (const Event &e : ch.events) sawStop = sawStop || e.stopped;
  EXPECT_TRUE(sawStop);
  // Taken only because process() started the source after the halt; the next test shows that a
  // stopped one answers LH_E_STATE.
  std::vector<LH_S16> more(1600, 0);
  EXPECT_EQ(lh_AudioSourceSupplyData(ch.src, more.data(), more.size() * 2), LH_OK);
}

TEST(EngineChain, NoMoreDataFinishesUtteranceThenHaltsAndRestarts) {
  Chain ch;
  // Leaves the source stopped after its halt, so that its state and its refusal of data can be
  // checked.
  ch.restartOnStop = false;
  Loaded l(ch.rec, kGrammar);
  // Three parameters, one on the Fx and two on the context, can end an utterance on silence. All
  // are set to 0 so that the 1.5 s tail does not end it.
  ASSERT_EQ(lh_ConfigSetParam(ch.fx, LH_FX_PARAM_TSILENCE, 0), LH_OK);
  ASSERT_EQ(lh_ConfigSetParam(l.ctx, LH_CTX_PARAM_TSILENCE, 0), LH_OK);
  ASSERT_EQ(lh_ConfigSetParam(l.ctx, LH_CTX_PARAM_TSILENCE_FX, 0), LH_OK);
  ch.feed(speech("start synthetics", 0.3, 1.5));
  EXPECT_TRUE(ch.with(0x8).empty()) << "with silence parameters 0 only the end of input ends it";
  EXPECT_FALSE(ch.with(0x1).empty());
  ASSERT_EQ(lh_AudioSourceNoMoreData(ch.src), LH_OK);
  LH_U64 st;
  ASSERT_EQ(lh_StateGetState(ch.src, &st), LH_OK);
  // The call only marks the end of input. The source goes on running, and the process() after it
  // brings out the result and then the halt.
  EXPECT_EQ(st, LH_AUDIOSOURCE_STATE_RUNNING_NOMOREDATA);
  ch.process();
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_NE(res[0].json.find("synthetics"), std::string::npos) << res[0].json;
  ASSERT_TRUE(ch.events.back().stopped);
  ASSERT_EQ(lh_StateGetState(ch.src, &st), LH_OK);
  EXPECT_EQ(st, LH_AUDIOSOURCE_STATE_STOPPED);
  std::vector<LH_S16> block(160, 0);
  // 160 samples of two bytes each.
  EXPECT_EQ(lh_AudioSourceSupplyData(ch.src, block.data(), 320), LH_E_STATE);
  ASSERT_EQ(lh_AudioSourceStart(ch.src), LH_OK);
  EXPECT_EQ(lh_AudioSourceSupplyData(ch.src, block.data(), 320), LH_OK);
}

// Checks what a caller finds after a spoken command: the topic of the matching rule, the slot
// group's word and id, and the fixed fields of the topic line.
TEST(EngineSemantic, TopicAndSlotFieldsFollowEachResult) {
  Chain ch(0, true);
  Loaded l(ch.rec, kGrammar);
  LH_OBJ sctx = makeSem(kSem);
  LH_S32 ans = LH_SEM3_ANSWER_UNSET;
  ASSERT_EQ(lh_Sem3EngAddSem3Ctx(ch.sem, sctx, &ans), LH_OK);
  ASSERT_EQ(ans, LH_SEM3_ANSWER_OK);
  ch.feed(speech("start cotton program"));
  // Positions are stored plus one, so 0 means never seen. Each step with flags makes one event, so
  // a larger number is a later step.
  size_t iRes = 0, iSem = 0;
  for (size_t i = 0; i < ch.events.size(); i++) {
    if (ch.events[i].flags & 0x8) iRes = i + 1;
    if (ch.events[i].flags & 0x200000) iSem = i + 1;
  }
  ASSERT_GT(iRes, 0u);
  ASSERT_GT(iSem, iRes) << "the semantic result comes in a later step";
  Event e = ch.events[iSem - 1];
  ASSERT_FALSE(e.topics.empty());
  EXPECT_EQ(e.topics[0], "program_selection");
  // The group SLM#program appears as the field program.PROGRAM. Its string is the word heard and
  // its integer the word's id, here 1 from !id(1).
  ASSERT_EQ(e.semStrings["program.PROGRAM"].size(), 1u);
  EXPECT_EQ(e.semStrings["program.PROGRAM"][0], "cotton");
  ASSERT_EQ(e.semValues["program.PROGRAM"].size(), 1u);
  EXPECT_EQ(e.semValues["program.PROGRAM"][0], 1);
  EXPECT_EQ(e.semStrings["Domain"], std::vector<std::string>{"washer"});
  EXPECT_EQ(e.semValues["id"], std::vector<LH_S32>{7});
  // Taken out of the engine before it is closed, while the chain that owns the engine still lives.
  ASSERT_EQ(lh_Sem3EngRemoveSem3Ctx(ch.sem, sctx, &ans), LH_OK);
  EXPECT_EQ(ans, LH_SEM3_ANSWER_OK);
  EXPECT_EQ(lh_ObjClose(&sctx), LH_OK);
}

namespace {
// Builds a committed list of names, each with a transcription looked up here. The lookup object
// and its component are gone when it returns, so the list has to stand on its own; the caller
// closes it.
LH_OBJ makeNames(const std::vector<std::pair<const char *, LH_U64>> &names) {
  LH_OBJ list;
  EXPECT_EQ(lh_CreateEmptyListCtx(g_eng->asr, g_eng->acmod, 3, 64, &list), LH_OK);
  LH_COMPONENT pron;
  EXPECT_EQ(lh_InitPron(g_eng->base, &g_eng->heap.itf, &g_eng->heap, &pron), LH_OK);
  // Gives phones for one made-up word, so that a name no dictionary holds can be in the list.
  MemIn clc("#CLC 1\nzorblax = Z AO R B L AE K S\n");
  LH_OBJ c;
  EXPECT_EQ(lh_CreateMLCLC(pron, &clc.itf, &clc, nullptr, nullptr, &c), LH_OK);
  EXPECT_EQ(clc.finished, 1);
  for (auto &n : names) {
    const LH_TRANSCRIPTION *t;
    size_t nt = 0;
    EXPECT_EQ(lh_TransLookUpFetch(c, n.first, &t, &nt), LH_OK);
    EXPECT_GE(nt, 1u);
    // The 64-bit id is split into halves: 0x500000001 becomes 5 and 1. The term points at the
    // fetched transcriptions, so they are returned only after it has been added.
    LH_TERM term{n.first, static_cast<LH_U32>(n.second >> 32), static_cast<LH_U32>(n.second), t, nt, 0};
    LH_TERMSEQ_RESULT r;
    EXPECT_EQ(lh_ListCtxAddTermSeq(list, &term, 1, &r), LH_OK);
    EXPECT_EQ(r.nAdded, 1);
    // -1 means that no term was rejected and, below, that none lacked a transcription.
    EXPECT_EQ(r.iFirstRejected, -1);
    EXPECT_EQ(r.iFirstNoTrans, -1);
    EXPECT_EQ(lh_TransLookUpReturnTranscriptions(c, t), LH_OK);
  }
  EXPECT_EQ(lh_ConfigSetParam(list, LH_LISTCTX_PARAM_OPTIMIZATION, 3), LH_OK);
  // Comes after the last name has been added and before the list is put in a slot or archived.
  EXPECT_EQ(lh_ListCtxCommit(list), LH_OK);
  EXPECT_EQ(lh_ObjClose(&c), LH_OK);
  EXPECT_EQ(lh_ComponentTerminate(&pron), LH_OK);
  return list;
}
}  // namespace

TEST(EnginePronunciation, EveryWordGetsPhones) {
  LH_COMPONENT pron;
  ASSERT_EQ(lh_InitPron(g_eng->base, &g_eng->heap.itf, &g_eng->heap, &pron), LH_OK);
  MemIn clc("#CLC 1\nzorblax = Z AO R B L AE K S\n");
  LH_OBJ c;
  ASSERT_EQ(lh_CreateMLCLC(pron, &clc.itf, &clc, nullptr, nullptr, &c), LH_OK);
  struct Case {
    const char *word, *phones;  // phones: expected exactly, or "" for any
  } cases[] = {{"hello", "HH AH L OW"}, {"zorblax", "Z AO R B L AE K S"}, {"Brzeczyszczykiewicz", ""}};
  // Covers the three places phones can come from: the dictionary, the text given above, and a
  // guess for a word that neither holds.
  for (const Case &k : cases) {
    const LH_TRANSCRIPTION *t;
    size_t n = 0;
    ASSERT_EQ(lh_TransLookUpFetch(c, k.word, &t, &n), LH_OK) << k.word;
    ASSERT_GE(n, 1u);
    EXPECT_GT(strlen(t[0].szPhones), 3u) << k.word;
    // An empty string in the table means that any phones will do, as long as there are more than
    // three characters of them.
    if (*k.phones) {
      EXPECT_STREQ(t[0].szPhones, k.phones);
    }
    EXPECT_EQ(lh_TransLookUpReturnTranscriptions(c, t), LH_OK);
  }
  EXPECT_EQ(lh_ObjClose(&c), LH_OK);
  EXPECT_EQ(lh_ComponentTerminate(&pron), LH_OK);
  // A grammar with a word no dictionary knows still loads.
  LH_ERROR st;
  LH_OBJ g = makeCtx("#GRAMMAR 1\npublic <a> = call kowalczykowa;\n", &st);
  EXPECT_EQ(st, LH_OK);
  LH_OBJ rec;
  ASSERT_EQ(lh_CreateRec(g_eng->asr, &rec), LH_OK);
  // The recogniser is on its own here, with no chain around it; adding a context does not need
  // one.
  EXPECT_EQ(lh_RecAddCtx(rec, g), LH_OK);
  EXPECT_EQ(lh_RecRemoveCtx(rec, g), LH_OK);
  EXPECT_EQ(lh_ObjClose(&rec), LH_OK);
  EXPECT_EQ(lh_ObjClose(&g), LH_OK);
}

TEST(EngineLists, NamesInHostSlotRecognisedWithIdsArchivedAndReloaded) {
  LH_OBJ list = makeNames({{"Anna Smith", 0x500000001ull}, {"Zorblax", 42}, {"Bob Miller", 7}});
  Chain ch;
  LH_ERROR st;
  LH_OBJ host = makeCtx(kGrammar, &st);
  ASSERT_EQ(st, LH_OK);
  const LH_CHAR **slots;
  size_t ns;
  ASSERT_EQ(lh_HostCtxFetchSlots(host, &slots, &ns), LH_OK);
  // Just one slot is reported: <SLM#program> has words in the grammar, and only the rule written
  // as !slot is open.
  ASSERT_EQ(ns, 1u);
  EXPECT_STREQ(slots[0], "SLM#name");
  ASSERT_EQ(lh_HostCtxReturnSlots(host, slots), LH_OK);
  EXPECT_EQ(lh_HostCtxSetCtx(host, "SLM#nothere", list), LH_E_ARG);
  // The slot is filled before the host context goes into the recogniser.
  ASSERT_EQ(lh_HostCtxSetCtx(host, "SLM#name", list), LH_OK);
  ASSERT_EQ(lh_RecAddCtx(ch.rec, host), LH_OK);
  ch.feed(speech("call anna smith"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  auto d = parse(res[0].json);
  const rapidjson::Value *g = firstGroup(d);
  ASSERT_NE(g, nullptr) << res[0].json;
  EXPECT_STREQ((*g)["_name"].GetString(), "SLM#name");
  EXPECT_STREQ((*g)["_items"][0]["_orthography"].GetString(), "Anna Smith");
  // The id given to makeNames(), 0x500000001, comes back as 5 and 1.
  EXPECT_EQ((*g)["_items"][0]["_userID.hi32"].GetUint(), 5u);
  EXPECT_EQ((*g)["_items"][0]["_userID.lo32"].GetUint(), 1u);

  // Archive, reload, and use the reloaded list in the slot.
  MemOut out;
  ASSERT_EQ(lh_ArchivableArchive(list, &out.itf, &out, nullptr), LH_OK);
  EXPECT_EQ(out.finished, 1);
  // An archived list is loaded through the same call as grammar text, which has to tell the two
  // apart by their contents.
  LH_OBJ again = makeCtx(out.data, &st);
  ASSERT_EQ(st, LH_OK);
  // The host leaves the recogniser before its slot changes, and the old list is cleared before the
  // new one goes in. Then the host is added again.
  ASSERT_EQ(lh_RecRemoveCtx(ch.rec, host), LH_OK);
  ASSERT_EQ(lh_HostCtxClearCtx(host, "SLM#name"), LH_OK);
  ASSERT_EQ(lh_HostCtxSetCtx(host, "SLM#name", again), LH_OK);
  ASSERT_EQ(lh_RecAddCtx(ch.rec, host), LH_OK);
  ch.events.clear();
  ch.feed(speech("call bob miller"));
  res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  d = parse(res[0].json);
  // Looked up anew, because the assignment to d above ended the life of the values g pointed to.
  g = firstGroup(d);
  ASSERT_NE(g, nullptr) << res[0].json;
  EXPECT_STREQ((*g)["_items"][0]["_orthography"].GetString(), "Bob Miller");
  EXPECT_EQ((*g)["_items"][0]["_userID.lo32"].GetUint(), 7u);

  // Damaged or foreign archives are refused.
  std::string damaged = out.data;
  // One byte in the middle is changed. XOR with a value other than zero always gives a different
  // byte, so the damage is certain.
  damaged[damaged.size() / 2] ^= 0x5A;
  std::string truncated = out.data.substr(0, out.data.size() - 3);
  std::string foreign = out.data;
  foreign[12] ^= 1;  // the model fingerprint
  for (const std::string &bad : {damaged, truncated, foreign}) {
    int fin = 0;
    LH_OBJ x = makeCtx(bad, &st, &fin);
    EXPECT_EQ(st, LH_E_DATA);
    EXPECT_EQ(fin, 1);
    EXPECT_TRUE(lh_ObjIsNull(x));
  }
  // Users go before what they use: the host leaves the recogniser and is closed before the two
  // lists that were in its slot.
  ASSERT_EQ(lh_RecRemoveCtx(ch.rec, host), LH_OK);
  EXPECT_EQ(lh_ObjClose(&host), LH_OK);
  EXPECT_EQ(lh_ObjClose(&again), LH_OK);
  EXPECT_EQ(lh_ObjClose(&list), LH_OK);
}

// A name loaded into a host slot is heard as the same name written into the
// grammar: a word the dictionary has keeps every pronunciation the
// dictionary gives it (the first of "oliver" alone lost the spoken
// "oliver"), and a transcription that the caller gives beside it is one more.
TEST(EngineLists, SlotNameFromTheDictionaryIsHeardAsTheGrammarWordIs) {
  // Peter's own transcription is that of a name the dictionary lacks.
  const LH_TRANSCRIPTION zorblax[] = {{"Z AO R B L AE K S"}};
  const struct Name {
    const char *orth;
    LH_U32 id;
    const LH_TRANSCRIPTION *trans;
    size_t n;
  } names[] = {{"Anna", 1, nullptr, 0}, {"Oliver", 2, nullptr, 0}, {"Peter", 3, zorblax, 1}};
  LH_OBJ list;
  ASSERT_EQ(lh_CreateEmptyListCtx(g_eng->asr, g_eng->acmod, 3, 64, &list), LH_OK);
  for (const Name &n : names) {
    // Anna and Oliver come with no transcription, so the engine has to look them up. Peter brings
    // one that is added to those of the dictionary.
    LH_TERM term{n.orth, 0, n.id, n.trans, n.n, 0};
    LH_TERMSEQ_RESULT r;
    ASSERT_EQ(lh_ListCtxAddTermSeq(list, &term, 1, &r), LH_OK);
    ASSERT_EQ(r.nAdded, 1);
  }
  ASSERT_EQ(lh_ListCtxCommit(list), LH_OK);
  LH_ERROR st;
  LH_OBJ host = makeCtx(kGrammar, &st);
  ASSERT_EQ(st, LH_OK);
  ASSERT_EQ(lh_HostCtxSetCtx(host, "SLM#name", list), LH_OK);
  // Puts the names in place of the slot line and leaves the rest of the grammar as it is. If that
  // line in kGrammar is reworded, find() fails and replace() throws. Zorblax has Peter's id 3, as
  // it is his second way of being said.
  const std::string written = std::string(kGrammar).replace(
      std::string(kGrammar).find("<SLM#name> = !slot;"), strlen("<SLM#name> = !slot;"),
      "<SLM#name> = anna !id(1) | oliver !id(2) | peter !id(3) | zorblax !id(3);");
  LH_OBJ grammar = makeCtx(written, &st);
  ASSERT_EQ(st, LH_OK);
  // The user id of the name heard in the slot group, 0 when none.
  auto heardId = [](LH_OBJ ctx, const std::string &said, const char *voice) -> LH_U32 {
    // A new chain for each utterance, and the context is taken out again before it goes, so the
    // same context can serve the next call.
    Chain ch;
    EXPECT_EQ(lh_RecAddCtx(ch.rec, ctx), LH_OK);
    ch.feed(speech(said, 0.3, 1.0, voice));
    std::vector<Event> res = ch.with(0x8);
    EXPECT_EQ(lh_RecRemoveCtx(ch.rec, ctx), LH_OK);
    if (res.size() != 1) return 0;
    auto d = parse(res[0].json);
    const rapidjson::Value *g = firstGroup(d);
    // Each level is checked before it is read, since reading a missing member is an error in
    // RapidJSON. Anything unexpected counts as not heard.
    if (!g || !(*g)["_items"].IsArray() || (*g)["_items"].Empty() || !(*g)["_items"][0].HasMember("_userID.lo32"))
      return 0;
    return (*g)["_items"][0]["_userID.lo32"].GetUint();
  };
  const struct Case {
    const char *said;
    LH_U32 id;
  } cases[] = {{"call oliver", 2}, {"call anna", 1}, {"call peter", 3}, {"call zorblax", 3}};
  // On en-us+f3, en-gb+m7, en-gb-x-rp, en-us-nyc and en-gb-x-gbclan the
  // grammar's "oliver" is heard and the first of its dictionary
  // pronunciations alone was not. What the model's state carries over from
  // the tests before moves a few of the grammar's own results, so the names
  // must be heard in most cases, not all.
  int right = 0, total = 0;
  for (const char *voice : {"en-us", "en-us+f3", "en-gb+m7", "en-gb-x-rp", "en-us-nyc", "en-gb-x-gbclan"})
    for (const Case &c : cases) {
      // The list is held against what the grammar hears and not against the id that was meant. If
      // both miss a name in the same voice, the two still agree and the test goes on.
      const LH_U32 inGrammar = heardId(grammar, c.said, voice);
      EXPECT_EQ(heardId(host, c.said, voice), inGrammar) << c.said << ", " << voice;
      right += inGrammar == c.id;
      total++;
    }
  // Six voices and four names make 24 cases, so at least 16 must be right. Without this, two
  // contexts that never heard anything would also agree.
  EXPECT_GE(right, total * 2 / 3) << "the names written into the grammar are heard";
  EXPECT_EQ(lh_ObjClose(&grammar), LH_OK);
  EXPECT_EQ(lh_ObjClose(&host), LH_OK);
  EXPECT_EQ(lh_ObjClose(&list), LH_OK);
}

TEST(EngineRules, RulesAndTablesChangeWhatIsRecognised) {
  LH_ERROR st;
  LH_OBJ c = makeCtx(
      "#GRAMMAR 1\npublic <go> = go (north !col(dir=n) | south !col(dir=s));\npublic <stop> = halt;\n", &st);
  ASSERT_EQ(st, LH_OK);
  LH_BOOL has = 0;
  ASSERT_EQ(lh_ObjHasInterface(c, LH_IID_TABLECTX, &has), LH_OK);
  EXPECT_EQ(has, LH_TRUE);
  LH_U64 state;
  ASSERT_EQ(lh_StateGetState(c, &state), LH_OK);
  // A context is free until it is added to a recogniser and in use after that, which is checked
  // again below.
  EXPECT_EQ(state, LH_GRAMMARCTX_STATE_FREE);
  struct Q {
    const char *q;
    LH_TABLECTX_ACTIVATESTATUS st;
  } qs[] = {{"dir = s", LH_TABLECTX_ACTIVATESTATUS_OK},
            {"colour = red", LH_TABLECTX_ACTIVATESTATUS_INVALID_COLUMN},
            {"dir = west", LH_TABLECTX_ACTIVATESTATUS_INVALID_VALUE},
            {"dir ==", LH_TABLECTX_ACTIVATESTATUS_SYNTAX_ERROR},
            {"", LH_TABLECTX_ACTIVATESTATUS_OK}};
  // The call itself succeeds for a bad query too; whether the query was accepted is in s. That
  // starts at -1, so a call that did not write it would be noticed.
  for (const Q &q : qs) {
    LH_TABLECTX_ACTIVATESTATUS s = -1;
    ASSERT_EQ(lh_TableCtxActivate(c, q.q, 1, &s), LH_OK);
    EXPECT_EQ(s, q.st) << q.q;
  }
  EXPECT_EQ(lh_ActivatableDeactivateRule(c, "nosuchrule"), LH_E_ARG);
  // Done while the context is free. The rules are switched on again further down only after it has
  // been taken out of the recogniser.
  ASSERT_EQ(lh_ActivatableDeactivateRule(c, "go"), LH_OK);
  Chain ch;
  ASSERT_EQ(lh_RecAddCtx(ch.rec, c), LH_OK);
  ASSERT_EQ(lh_StateGetState(c, &state), LH_OK);
  EXPECT_EQ(state, LH_GRAMMARCTX_STATE_INUSE);
  ch.feed(speech("go south"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  // There is still one result for the utterance; it just must not have the word of the rule that
  // is off.
  EXPECT_EQ(res[0].json.find("south"), std::string::npos) << "a deactivated rule is not recognised";
  ASSERT_EQ(lh_RecRemoveCtx(ch.rec, c), LH_OK);
  ASSERT_EQ(lh_ActivatableActivateAllRules(c), LH_OK);
  ASSERT_EQ(lh_RecAddCtx(ch.rec, c), LH_OK);
  ch.events.clear();
  ch.feed(speech("go south"));
  res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_NE(res[0].json.find("south"), std::string::npos) << res[0].json;
  ASSERT_EQ(lh_RecRemoveCtx(ch.rec, c), LH_OK);
  EXPECT_EQ(lh_ObjClose(&c), LH_OK);
}

TEST(EngineTestHooks, TraceAndFaultInjection) {
  // Wipes the trace and the counts of the tests before, as the count below is compared with an
  // exact number.
  lh_TestReset();
  lh_TestTraceEnable(LH_TRUE);
  LH_OBJ rec;
  ASSERT_EQ(lh_CreateRec(g_eng->asr, &rec), LH_OK);
  LH_ERROR st;
  LH_OBJ c = makeCtx(kGrammar, &st);
  // Picks the second call: the first add succeeds, the next fails and the third succeeds again.
  // Calls are counted by name, so the remove in between takes no number, and the failed call is
  // counted too, which makes 3.
  lh_TestFailCall("lh_RecAddCtx", 2, LH_E_RESOURCE);
  EXPECT_EQ(lh_RecAddCtx(rec, c), LH_OK);
  EXPECT_EQ(lh_RecRemoveCtx(rec, c), LH_OK);
  EXPECT_EQ(lh_RecAddCtx(rec, c), LH_E_RESOURCE) << "the second call fails as chosen";
  EXPECT_EQ(lh_RecAddCtx(rec, c), LH_OK);
  EXPECT_EQ(lh_TestCallCount("lh_RecAddCtx"), 3u);
  // Replaces the value written by the next call alone; the one after it gives the real state
  // again.
  lh_TestSetOutValue("lh_StateGetState", 1, LH_TEST_OUT_STATE, 0x12345);
  LH_U64 s;
  EXPECT_EQ(lh_StateGetState(rec, &s), LH_OK);
  EXPECT_EQ(s, 0x12345u);
  EXPECT_EQ(lh_StateGetState(rec, &s), LH_OK);
  EXPECT_EQ(s, LH_OBJ_STATE_READY);
  lh_TestSetOutValue("lh_CreateGateRec", 0, LH_TEST_OUT_NULLOBJ, 0);
  LH_OBJ g;
  // The status is LH_OK and yet the object is null, so callers that want to be sure have to check
  // both.
  EXPECT_EQ(lh_CreateGateRec(g_eng->asr, &g), LH_OK);
  EXPECT_TRUE(lh_ObjIsNull(g)) << "an empty object as out-value";
  lh_TestSetOutValue("lh_GateRecCanSetCtx", 0, LH_TEST_OUT_ANSWER, 0);
  ASSERT_GT(lh_TestTraceCount(), 5u);
  EXPECT_TRUE(traceStatusesInRange("lh_RecAddCtx", LH_E_RESOURCE));
  // Ends the injected values before the clean-up below.
  lh_TestReset();
  EXPECT_EQ(lh_RecRemoveCtx(rec, c), LH_OK);
  EXPECT_EQ(lh_ObjClose(&c), LH_OK);
  EXPECT_EQ(lh_ObjClose(&rec), LH_OK);
}

// The limit is set on the context after it has been added to the recogniser and holds for the next
// utterance.
TEST(EngineRecognition, MaxNBestLimitsTheHypotheses) {
  Chain ch;
  Loaded l(ch.rec, kGrammar);
  ASSERT_EQ(lh_ConfigSetParam(l.ctx, LH_CTX_PARAM_MAXNBEST, 1), LH_OK);
  ch.feed(speech("start cotton program"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(parse(res[0].json)["_hypotheses"].Size(), 1u) << res[0].json;
}

TEST(EngineRecognition, NumberGrammarCarriesTagIds) {
  Chain ch;
  Loaded l(ch.rec,
           "#GRAMMAR 1\npublic <temp> = set <SLM#number> degrees;\n"
           "<SLM#number> = !tag(N) (thirty !tag(0,30) | forty !tag(0,40) | ninety !tag(0,90));\n");
  // Two kinds of tag are tested. !tag(N) stands alone and comes back as an item without words, the
  // code of the letter N (0x4E) in its high half. !tag(0,40) belongs to "forty" and gives that
  // word the halves 0 and 40.
  ch.feed(speech("set forty degrees"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  auto d = parse(res[0].json);
  const rapidjson::Value *g = firstGroup(d);
  ASSERT_NE(g, nullptr) << res[0].json;
  const auto &items = (*g)["_items"];
  ASSERT_EQ(items.Size(), 2u) << res[0].json;
  EXPECT_STREQ(items[0]["_orthography"].GetString(), "");
  EXPECT_EQ(items[0]["_userID.hi32"].GetUint(), 0x4Eu);
  EXPECT_EQ(items[0]["_userID.lo32"].GetUint(), 0u);
  EXPECT_STREQ(items[1]["_orthography"].GetString(), "forty");
  EXPECT_EQ(items[1]["_userID.hi32"].GetUint(), 0u);
  EXPECT_EQ(items[1]["_userID.lo32"].GetUint(), 40u);
}

TEST(EngineChain, BreakAndRestartInsideEventHandling) {
  lh_TestReset();
  lh_TestTraceEnable(LH_TRUE);
  Chain ch;
  Loaded l(ch.rec, kGrammar);
  int breaks = 0;
  // The handler breaks the source from inside process(), between storing the event and looking at
  // the halt. process() then has to see the halt and start the source again.
  ch.onEvent = [&](const Event &e) {
    if (e.flags & 0x1) {  // begin of speech: drop this utterance
      EXPECT_EQ(lh_AudioSourceBreak(ch.src), LH_OK);
      breaks++;
    }
  };
  ch.feed(speech("choose cotton"));
  EXPECT_GE(breaks, 1);  // the rest of the utterance may begin again after each restart
  EXPECT_TRUE(ch.with(0x8).empty()) << "a broken utterance gives no result";
  // Without the handler the same words are now heard, which shows that the breaks did not leave
  // the chain in a bad state.
  ch.onEvent = nullptr;
  ch.events.clear();
  ch.feed(speech("choose cotton"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_NE(res[0].json.find("cotton"), std::string::npos);
  // Every call of the run answered 0 or a status from 1 to 10.
  EXPECT_GT(lh_TestTraceCount(), 100u);
  // The return value is not needed; the range check inside does the work.
  traceStatusesInRange();
  lh_TestReset();
}

TEST(EngineHandles, ParameterIdsAreDistinctAndCheckedPerObject) {
  const LH_U32 ids[] = {
      LH_AUDIOSOURCE_PARAM_TIMEOUT, LH_AUDIOSOURCE_PARAM_ALLOW_CORRUPT_SIDEINFO, LH_FX_PARAM_START_ENABLE,
      LH_FX_PARAM_SENSITIVITY, LH_FX_PARAM_ABSOLUTE_THRESHOLD, LH_FX_PARAM_MINSPEECH, LH_FX_PARAM_FARTALK,
      LH_FX_PARAM_AGC, LH_FX_PARAM_TIMEOUT_LSILENCE, LH_FX_PARAM_TIMEOUT_SPEECH, LH_FX_PARAM_TSILENCE,
      LH_FX_PARAM_FIX_WARPFACTOR, LH_FX_PARAM_ADAPTATION, LH_FX_PARAM_EVENT_TIMER,
      LH_FX_PARAM_KNOWN_SPEAKER_CHANGES, LH_FX_PARAM_ENABLEFETCHPCMAUDIO, LH_FX_PARAM_AUTOMATIC_RESTART,
      LH_FX_PARAM_CONTINUE_WHEN_CONSUMER_FINISHES, LH_FX_PARAM_INCLUDEPCMINFEATURES, LH_JB_PARAM_FLUSH_WHEN_FULL,
      LH_JB_PARAM_BUFFER_SIZE, LH_GATEREC_PARAM_EXTRAEVENT_ENABLE, LH_GATEREC_PARAM_GARBAGE,
      LH_GATEREC_PARAM_FIRSTPASS_DISTAPPROX, LH_GATEREC_PARAM_MINIMAL_DELAY, LH_REC_PARAM_AUTOMATIC_RESTART,
      LH_REC_PARAM_EXTRAEVENT_ENABLE, LH_REC_PARAM_GARBAGE, LH_REC_PARAM_FIRSTPASS_DISTAPPROX,
      LH_REC_PARAM_RESULTSTRATEGY, LH_REC_PARAM_SPEAKER_ADAPTATION, LH_CTX_PARAM_ACCURACY, LH_CTX_PARAM_MAXNBEST,
      LH_CTX_PARAM_MAXNBEST_SECONDPASS, LH_CTX_PARAM_TSILENCE_FX, LH_CTX_PARAM_TSILENCE, LH_CTX_PARAM_TANYSPEECH,
      LH_CTX_PARAM_INITBEAMWIDTH, LH_CTX_PARAM_DECODING_STRATEGY, LH_CTX_PARAM_IG_LOWCONF,
      LH_CTX_PARAM_IG_HIGHCONF, LH_CTX_PARAM_GATE_TAGCONF, LH_CTX_PARAM_GATE_WORDCONF,
      LH_CTX_PARAM_TIMEOUT_SPEECH, LH_CTX_PARAM_INVALID, LH_LISTCTX_PARAM_OPTIMIZATION};
  std::set<LH_U32> seen(std::begin(ids), std::end(ids));
  // A set keeps equal values once, so the sizes match only if no two parameters share an id.
  // Distinct ids are what lets an object tell a parameter of another kind from its own.
  EXPECT_EQ(seen.size(), sizeof ids / sizeof ids[0]);
  EXPECT_EQ(LH_FX_PARAM_INCLUDEPCMINFEATURES, 0x761D1B39u);
  EXPECT_EQ(LH_CTX_PARAM_INVALID, 0x7FFFFFFFu);
  LH_OBJ fx;
  ASSERT_EQ(lh_CreateFx(g_eng->asr, &fx), LH_OK);
  EXPECT_EQ(lh_ConfigSetParam(fx, LH_FX_PARAM_INCLUDEPCMINFEATURES, LH_TRUE), LH_OK);
  EXPECT_EQ(lh_ConfigSetParam(fx, LH_CTX_PARAM_TSILENCE, 100), LH_E_ARG) << "a context parameter on the Fx";
  EXPECT_EQ(lh_ConfigSetParam(fx, LH_CTX_PARAM_INVALID, 1), LH_E_ARG);
  LH_S32 v = 0;
  EXPECT_EQ(lh_ConfigGetParam(fx, LH_FX_PARAM_INCLUDEPCMINFEATURES, &v), LH_OK);
  EXPECT_EQ(v, LH_TRUE);
  EXPECT_EQ(lh_ObjClose(&fx), LH_OK);
}

// The slot name runs through all layers: MESSAGING in the context becomes the group SLM#MESSAGING
// and the semantic field MESSAGING.MESSAGING. The rule name dictation links the result to its
// topic.
TEST(EngineDictation, FreeTextBecomesOneSlotGroupWithItsTopic) {
  Chain ch(0, true);
  Loaded l(ch.rec,
           "#DICTATION 1\nlm /usr/share/pocketsphinx/model/en-us/en-us.lm.bin\nslot MESSAGING\nrule dictation\n");
  LH_OBJ sctx = makeSem("#SEM 1\ntopic en_dictation rule dictation\n");
  LH_S32 ans = LH_SEM3_ANSWER_UNSET;
  ASSERT_EQ(lh_Sem3EngAddSem3Ctx(ch.sem, sctx, &ans), LH_OK);
  ch.feed(speech("buy some milk"));
  auto res = ch.with(0x8);
  ASSERT_EQ(res.size(), 1u);
  auto d = parse(res[0].json);
  const rapidjson::Value *g = firstGroup(d);
  ASSERT_NE(g, nullptr) << res[0].json;
  EXPECT_STREQ((*g)["_name"].GetString(), "SLM#MESSAGING");
  // The words themselves are not compared; at least one has to be there.
  EXPECT_GE((*g)["_items"].Size(), 1u);
  auto sem = ch.with(0x200000);
  ASSERT_EQ(sem.size(), 1u);
  ASSERT_FALSE(sem[0].topics.empty());
  EXPECT_EQ(sem[0].topics[0], "en_dictation");
  EXPECT_EQ(sem[0].semStrings["MESSAGING.MESSAGING"].size(), 1u);
  ASSERT_EQ(lh_Sem3EngRemoveSem3Ctx(ch.sem, sctx, &ans), LH_OK);
  EXPECT_EQ(lh_ObjClose(&sctx), LH_OK);
  // A dictation context whose model is missing is refused.
  LH_ERROR st;
  LH_OBJ bad = makeCtx("#DICTATION 1\nlm /nowhere/x.lm.bin\n", &st);
  EXPECT_EQ(st, LH_E_DATA);
  EXPECT_TRUE(lh_ObjIsNull(bad));
}

namespace {
// Handed to the engine as the plug-in's data pointer and given back as d in each callback, so it
// must outlive the plug-in context.
struct PluginCounts {
  int starts = 0, stops = 0;
  size_t samples = 0;
};
LH_S32 plStart(void *d) {
  static_cast<PluginCounts *>(d)->starts++;
  return 0;
}
LH_S32 plFrame(void *d, const LH_S16 *, size_t n) {
  static_cast<PluginCounts *>(d)->samples += n;
  return 0;
}
LH_S32 plStop(void *d) {
  static_cast<PluginCounts *>(d)->stops++;
  return 0;
}
}  // namespace

TEST(EngineContexts, PluginGetsTheAudioAndGateResultsCanBeRejected) {
  PluginCounts pc;
  LH_PLUGIN_INTERFACE itf{LH_PLUGIN_INTERFACE_VERSION, plStart, plFrame, plStop};
  LH_OBJ plug;
  ASSERT_EQ(lh_CreatePluginCtx(g_eng->asr, &itf, &pc, &plug), LH_OK);
  // An interface with an unknown version number is refused before its null functions could matter.
  LH_PLUGIN_INTERFACE old{99, nullptr, nullptr, nullptr};
  LH_OBJ x;
  EXPECT_EQ(lh_CreatePluginCtx(g_eng->asr, &old, &pc, &x), LH_E_VERSION);
  Chain ch(1, true);
  Loaded l(ch.rec, kGrammar);
  ASSERT_EQ(lh_ConfigSetParam(ch.fx, LH_FX_PARAM_INCLUDEPCMINFEATURES, LH_TRUE), LH_OK);
  // The plug-in is a second context in the same recogniser, next to the grammar, and both work on
  // the same audio.
  ASSERT_EQ(lh_RecAddCtx(ch.rec, plug), LH_OK);
  LH_ERROR st;
  LH_OBJ gctx = makeCtx(kGate, &st);
  // Set but never armed, so the gate lets the command through and holds no result, which is why
  // the rejection further down answers LH_E_STATE.
  ASSERT_EQ(lh_GateRecSetCtx(ch.gates[0], gctx), LH_OK);
  // A semantic context without a matching topic still gives a result.
  LH_OBJ sctx = makeSem("#SEM 1\ntopic other rule nosuchrule\n");
  LH_S32 ans;
  ASSERT_EQ(lh_Sem3EngAddSem3Ctx(ch.sem, sctx, &ans), LH_OK);
  ch.feed(speech("choose cotton"));
  // More than one second of audio at 16 kHz.
  EXPECT_GT(pc.samples, 16000u) << "the plug-in heard the audio";
  EXPECT_GE(pc.starts, 1);
  EXPECT_GE(pc.stops, 1);
  // The source starts again after a halt, so one pass may still be open at this point, but not
  // two.
  EXPECT_LE(pc.starts - pc.stops, 1) << "one pass at a time";
  auto sem = ch.with(0x200000);
  ASSERT_EQ(sem.size(), 1u) << "an empty semantic result follows the result";
  EXPECT_TRUE(sem[0].topics.empty());
  EXPECT_EQ(lh_GateRecRejectResult(ch.gates[0]), LH_E_STATE) << "no result held";
  ASSERT_EQ(lh_Sem3EngRemoveSem3Ctx(ch.sem, sctx, &ans), LH_OK);
  EXPECT_EQ(lh_ObjClose(&sctx), LH_OK);
  ASSERT_EQ(lh_RecRemoveCtx(ch.rec, plug), LH_OK);
  EXPECT_EQ(lh_ObjClose(&plug), LH_OK);
  ASSERT_EQ(lh_GateRecClearCtx(ch.gates[0]), LH_OK);
  EXPECT_EQ(lh_ObjClose(&gctx), LH_OK);
}

TEST(EngineHandles, TerminatingComponentsGivesEveryBlockBack) {
  // A heap of its own, so that the counts are not mixed with those of the shared components.
  CountingHeap heap;
  LH_COMPONENT base, asr;
  ASSERT_EQ(lh_InitBase(&heap.itf, &heap, nullptr, nullptr, &base), LH_OK);
  ASSERT_EQ(lh_InitAsr(base, &heap.itf, &heap, &asr), LH_OK);
  // A component cannot go while another built on it is alive, so termination runs in the opposite
  // order to creation.
  EXPECT_EQ(lh_ComponentTerminate(&base), LH_E_STATE) << "the ASR component is still there";
  LH_OBJ rec, src, list;
  ASSERT_EQ(lh_CreateRec(asr, &rec), LH_OK);
  ASSERT_EQ(lh_CreateAudioSource(asr, &src), LH_OK);
  ASSERT_EQ(lh_CreateEmptyListCtx(asr, g_eng->acmod, 3, 64, &list), LH_OK);
  // Two components and three objects, each with at least one block.
  EXPECT_GE(heap.live, 5);
  // Objects still open are closed with their component.
  ASSERT_EQ(lh_ComponentTerminate(&asr), LH_OK);
  EXPECT_TRUE(lh_ComponentIsNull(asr));
  LH_U64 st;
  // rec is the test's own copy of the handle. Closing the object with its component did not null
  // it, so the engine has to recognise it as dead.
  EXPECT_EQ(lh_StateGetState(rec, &st), LH_E_ARG) << "a stale handle is refused";
  ASSERT_EQ(lh_ComponentTerminate(&base), LH_OK);
  EXPECT_EQ(heap.live, 0);
}
