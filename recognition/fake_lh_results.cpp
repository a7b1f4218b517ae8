/*
 * Answers the engine's result calls out of one global Script, so a reader can run against scripted
 * recognitions. reset installs the script and clears the counters and storage; the calls then read
 * g_script and ignore the result handle they are given. An iterator or node handle points at an
 * index in g_positions, and a node's index selects an entry of g_script.alternatives. Creating or
 * fetching raises g_open or g_arrays, closing or returning lowers it, and openObjects and
 * outstandingArrays report the balance.
 */
#include "recognition/fake_lh_results.h"

#include <deque>
#include <map>

namespace fakelh {
namespace {

Script g_script;
std::map<std::string, int> g_calls;
int g_open = 0;
int g_arrays = 0;
int g_resultTag = 1;
// Iterator and node objects: tag 2 iterator, 3 node; pObj points at the index.
std::deque<size_t> g_positions;  // storage for iterator positions and node indices
std::vector<const char *> g_names;
// These are deques because push_back leaves existing elements in place, and callers keep pointers
// into them until reset.
std::deque<std::vector<const char *>> g_stringArrays;
std::deque<std::string> g_texts;

// Counts the call even when it does not fail, so it must run exactly once per call. With
// failFunction "lh_ObjClose" and failNth 2, the first close passes, the second fails and the third
// passes again. The count starts at 1, so failNth 0 fails nothing.
bool fails(const char *function) {
  int n = ++g_calls[function];
  return g_script.failFunction == function && g_script.failNth == n;
}

size_t *newPosition(size_t value) {
  g_positions.push_back(value);
  return &g_positions.back();
}

}  // namespace

void reset(const Script &script) {
  g_script = script;
  g_calls.clear();
  g_open = 0;
  g_arrays = 0;
  g_positions.clear();
  g_stringArrays.clear();
  g_texts.clear();
}

// pObj just has to be non-null for lh_ObjIsNull to see an object; the script's address serves for
// that and is not read back through the handle.
LH_OBJ resultObject() {
  LH_OBJ obj = {&g_script, static_cast<LH_U32>(g_resultTag)};
  return obj;
}

int openObjects() { return g_open; }
int outstandingArrays() { return g_arrays; }

}  // namespace fakelh

using namespace fakelh;

namespace {

// The index is not checked, so the node must come from an iterator that still had a next entry.
const Alternative &nodeAlternative(LH_OBJ node) {
  return g_script.alternatives[*static_cast<size_t *>(node.pObj)];
}

// Copies the texts and builds a pointer array with a null terminator that callers leave out of
// their count: two texts give three pointers and a count of 2. data() is taken after the last
// push_back, because growing the inner vector may move its buffer.
const char **stringArray(const std::vector<std::string> &texts) {
  g_stringArrays.emplace_back();
  for (const std::string &t : texts) {
    g_texts.push_back(t);
    g_stringArrays.back().push_back(g_texts.back().c_str());
  }
  g_stringArrays.back().push_back(nullptr);
  return g_stringArrays.back().data();
}

}  // namespace

extern "C" {

LH_OBJ lh_GetNullObj(void) {
  LH_OBJ h = {nullptr, 0};
  return h;
}
LH_BOOL lh_ObjIsNull(LH_OBJ h) { return h.pObj == nullptr ? LH_TRUE : LH_FALSE; }

// An injected failure leaves both handle and count untouched. Success nulls the handle, so closing
// it again, like closing a null handle, returns LH_OK without lowering g_open twice.
LH_ERROR lh_ObjClose(LH_OBJ *phObj) {
  if (fails("lh_ObjClose")) return LH_E_INTERNAL;
  if (phObj->pObj != nullptr) --g_open;
  *phObj = lh_GetNullObj();
  return LH_OK;
}

LH_ERROR lh_ObjHasInterface(LH_OBJ, LH_U32 interfaceId, LH_BOOL *pAnswer) {
  if (fails("lh_ObjHasInterface")) return LH_E_INTERNAL;
  *pAnswer = interfaceId == g_script.interfaceId ? LH_TRUE : LH_FALSE;
  return LH_OK;
}

LH_ERROR lh_SemanticResultNodeUnfoldAll(LH_OBJ, size_t, LH_U32, size_t *pCount) {
  if (fails("lh_SemanticResultNodeUnfoldAll")) return LH_E_INTERNAL;
  *pCount = g_script.alternatives.size();
  return LH_OK;
}

LH_ERROR lh_SemanticResultCreateIterator(LH_OBJ, LH_OBJ *phIterator) {
  if (fails("lh_SemanticResultCreateIterator")) return LH_E_INTERNAL;
  phIterator->pObj = newPosition(0);
  phIterator->nTag = 2;
  ++g_open;
  return LH_OK;
}

LH_ERROR lh_SemanticResultIteratorHasNext(LH_OBJ hIterator, LH_BOOL *pHasNext) {
  if (fails("lh_SemanticResultIteratorHasNext")) return LH_E_INTERNAL;
  *pHasNext = *static_cast<size_t *>(hIterator.pObj) < g_script.alternatives.size();
  return LH_OK;
}

// The node gets the iterator's old position and the iterator moves on: at 0, the node refers to
// alternative 0 and the iterator then holds 1. The reference stays valid although newPosition
// appends to the same deque. The end is not checked here; call lh_SemanticResultIteratorHasNext
// first.
LH_ERROR lh_SemanticResultIteratorCreateNext(LH_OBJ hIterator, LH_OBJ *phNode) {
  if (fails("lh_SemanticResultIteratorCreateNext")) return LH_E_INTERNAL;
  size_t &position = *static_cast<size_t *>(hIterator.pObj);
  phNode->pObj = newPosition(position++);
  phNode->nTag = 3;
  ++g_open;
  return LH_OK;
}

LH_ERROR lh_SemanticResultNodeGetProbability(LH_OBJ hNode, LH_U32 *pProbability,
                                             LH_BOOL *pValid) {
  if (fails("lh_SemanticResultNodeGetProbability")) return LH_E_INTERNAL;
  *pProbability = nodeAlternative(hNode).probability;
  *pValid = nodeAlternative(hNode).valid ? LH_TRUE : LH_FALSE;
  return LH_OK;
}

// A field the alternative lacks is no error: the caller gets LH_OK, a count of 0 and an array
// holding just the null terminator. Borrowed arrays do not touch g_arrays.
LH_ERROR lh_SemanticResultNodeBorrowStrings(LH_OBJ hNode, const LH_CHAR *szField,
                                            const LH_CHAR ***pppszStrings, size_t *pCount) {
  if (fails("lh_SemanticResultNodeBorrowStrings")) return LH_E_INTERNAL;
  const Alternative &alt = nodeAlternative(hNode);
  auto it = alt.fields.find(szField);
  static const std::vector<std::string> none;
  const std::vector<std::string> &strings = it == alt.fields.end() ? none : it->second.strings;
  *pppszStrings = stringArray(strings);
  *pCount = strings.size();
  return LH_OK;
}

// Hands out pointers straight into the script's vectors, valid until the next reset. The count
// comes from lows alone, so highs must be at least as long. An absent field gives count 0 but
// still raises g_arrays, so it has to be returned too.
LH_ERROR lh_SemanticResultNodeFetchIntegerField(LH_OBJ hNode, const LH_CHAR *szField,
                                                const LH_S32 **ppValues, const LH_S32 **ppKeys,
                                                size_t *pCount) {
  if (fails("lh_SemanticResultNodeFetchIntegerField")) return LH_E_INTERNAL;
  const Alternative &alt = nodeAlternative(hNode);
  auto it = alt.fields.find(szField);
  static const std::vector<int32_t> none;
  *ppValues = it == alt.fields.end() ? none.data() : it->second.lows.data();
  *ppKeys = it == alt.fields.end() ? none.data() : it->second.highs.data();
  *pCount = it == alt.fields.end() ? 0 : it->second.lows.size();
  ++g_arrays;
  return LH_OK;
}

LH_ERROR lh_SemanticResultNodeReturnIntegerField(LH_OBJ, const LH_S32 *, const LH_S32 *) {
  // Lowered before the failure check, so a return that reports an error still counts as given
  // back.
  --g_arrays;
  if (fails("lh_SemanticResultNodeReturnIntegerField")) return LH_E_INTERNAL;
  return LH_OK;
}

LH_ERROR lh_SemanticResultFetchFieldNames(LH_OBJ, const LH_CHAR ***pppszNames, size_t *pCount) {
  if (fails("lh_SemanticResultFetchFieldNames")) return LH_E_INTERNAL;
  *pppszNames = stringArray(g_script.fieldNames);
  *pCount = g_script.fieldNames.size();
  ++g_arrays;
  return LH_OK;
}

LH_ERROR lh_SemanticResultReturnFieldNames(LH_OBJ, const LH_CHAR **) {
  --g_arrays;
  if (fails("lh_SemanticResultReturnFieldNames")) return LH_E_INTERNAL;
  return LH_OK;
}

LH_ERROR lh_NBestResultIsSpeech(LH_OBJ, LH_S32 *pIsSpeech) {
  *pIsSpeech = g_script.isSpeech;
  return LH_OK;
}

LH_ERROR lh_NBestResultGetNbrHypotheses(LH_OBJ, size_t *pCount) {
  if (fails("lh_NBestResultGetNbrHypotheses")) return LH_E_INTERNAL;
  *pCount = g_script.hypotheses.size();
  return LH_OK;
}

LH_ERROR lh_NBestResultBorrowConfLevels(LH_OBJ, const LH_U64 **ppConf, size_t *pCount) {
  // One buffer serves each call, so the next call invalidates the pointer from the last one,
  // unlike the string arrays, which last until reset.
  static std::vector<LH_U64> conf;
  conf.clear();
  for (const Hypothesis &h : g_script.hypotheses) conf.push_back(h.confidence);
  *ppConf = conf.empty() ? nullptr : conf.data();
  *pCount = conf.size();
  return LH_OK;
}

LH_ERROR lh_NBestResultBorrowTerminalOrthographies(LH_OBJ, size_t iHyp, const LH_CHAR ***pppszWords,
                                                   size_t *pCount) {
  *pppszWords = stringArray(g_script.hypotheses[iHyp].words);
  *pCount = g_script.hypotheses[iHyp].words.size();
  return LH_OK;
}

LH_ERROR lh_NBestResultBorrowTerminalOrthographiesInTag(LH_OBJ, size_t iHyp,
                                                        const LH_CHAR ***pppszTags,
                                                        const size_t **ppWordCounts,
                                                        size_t *pCount) {
  // A local list is enough, because stringArray copies the names into storage that outlives this
  // call.
  std::vector<std::string> names;
  for (const Tag &t : g_script.hypotheses[iHyp].tags) names.push_back(t.name);
  *pppszTags = stringArray(names);
  *ppWordCounts = nullptr;
  *pCount = names.size();
  return LH_OK;
}

// The first tag of that name wins, and an unknown name falls back to the first tag. The hypothesis
// must therefore have at least one tag, and iHyp must be below the hypothesis count.
static const Tag &findTag(size_t iHyp, const LH_CHAR *szTag) {
  for (const Tag &t : g_script.hypotheses[iHyp].tags) {
    if (t.name == szTag) return t;
  }
  return g_script.hypotheses[iHyp].tags.front();
}

LH_ERROR lh_NBestResultFetchTerminalOrthographiesInTag(LH_OBJ, size_t iHyp, const LH_CHAR *szTag,
                                                       size_t, const LH_CHAR ***pppszWords,
                                                       size_t *pCount) {
  const Tag &t = findTag(iHyp, szTag);
  *pppszWords = stringArray(t.words);
  *pCount = t.words.size();
  ++g_arrays;
  return LH_OK;
}

LH_ERROR lh_NBestResultReturnTerminalOrthographiesInTag(LH_OBJ, const LH_CHAR **) {
  --g_arrays;
  return LH_OK;
}

// Borrowed directly from the script, so nothing is counted or returned, whereas the words of the
// same tag are fetched and must be given back.
LH_ERROR lh_NBestResultBorrowTerminalUserIDsInTag(LH_OBJ, size_t iHyp, const LH_CHAR *szTag, size_t,
                                                  const LH_USERID **ppIds, size_t *pCount) {
  const Tag &t = findTag(iHyp, szTag);
  *ppIds = t.ids.data();
  *pCount = t.ids.size();
  return LH_OK;
}

}  // extern "C"
