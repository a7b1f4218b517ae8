// The acoustic model and dictation images ("#ACMOD 2", "#DICTATION 2"):
// opened from memory with no model file on disk, and refused with
// LH_E_DATA, never a crash, when damaged or cut short; every stream is
// finished once.
#include <dirent.h>
#include <sys/types.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/recogniser_engine/src/sections.h"
#include "platform/recogniser_engine/testing/dictation_run.h"
#include "private_tmp_fixture.h"

using namespace lhtest;

namespace {

const char kModelDir[] = "/usr/share/pocketsphinx/model/en-us/en-us";
const char kDictionary[] = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";

// A path that cannot be opened gives an empty string and no error, so a missing model or
// dictionary shows up only later, when the image built from it is opened.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names come in readdir order, which is not sorted, so the order of an image's model sections can
// differ between machines. A folder that cannot be opened looks the same as an empty one.
std::vector<std::string> filesIn(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// Regular files anywhere under a folder.
size_t filesUnder(const std::string &dir) {
  size_t n = 0;
  for (const std::string &name : filesIn(dir)) {
    struct stat st;
    const std::string p = dir + "/" + name;
    // lstat does not follow links, so a link counts as one entry and cannot lead the recursion
    // round in a circle. An entry that vanished after it was listed is passed over.
    if (lstat(p.c_str(), &st) != 0) continue;
    n += S_ISDIR(st.st_mode) ? filesUnder(p) : 1;
  }
  return n;
}

// An acoustic model image of the files of a model folder and a dictionary.
std::string acmodImage(const std::string &modelDir, const std::string &dictionary) {
  // The descriptor lines come first, then one section per file under "model/" and one named
  // "dictionary". The names carry no source folder.
  lhx::Sections s;
  s.lines = {"language eng-USA", "samplerate 16000", "frameshift 160", "voice en-us"};
  for (const std::string &n : filesIn(modelDir))
    if (n != "README") s.data.emplace_back("model/" + n, slurp(modelDir + "/" + n));
  s.data.emplace_back("dictionary", slurp(dictionary));
  return lhx::writeSections("#ACMOD 2", s);
}

// A small task language model, with a word the US dictionary lacks.
const char kArpa[] =
    "\\data\\\nngram 1=7\nngram 2=8\n\n\\1-grams:\n"
    "-0.8 </s>\n-99 <s> -0.3\n-0.8 buy -0.3\n-0.9 milk -0.3\n-0.9 zorblat -0.3\n-0.9 tomorrow -0.3\n-0.9 call -0.3\n\n"
    "\\2-grams:\n-0.3 <s> buy\n-0.5 <s> call\n-0.3 buy milk\n-0.3 buy zorblat\n-0.3 call zorblat\n"
    "-0.3 milk tomorrow\n-0.3 zorblat tomorrow\n-0.2 tomorrow </s>\n\n\\end\\\n";
// One word to a line, then its phones. These are the five words of the language model; its other
// two unigrams are the sentence marks. "buy zorblat tomorrow" follows listed bigrams all the way:
// -0.3 - 0.3 - 0.3 - 0.2 = -1.1.
const char kDictation[] = "buy B AY\nmilk M IH L K\nzorblat Z AO R B L AE T\ntomorrow T AH M AA R OW\ncall K AO L\n";

// A test can swap one part and keep the other valid, so a refusal comes from the part it swapped.
std::string dictationImage(const std::string &lm = kArpa, const std::string &dict = kDictation) {
  lhx::Sections s;
  s.lines = {"slot MESSAGING", "rule dictation"};
  s.data.emplace_back("lm", lm);
  s.data.emplace_back("dictionary", dict);
  return lhx::writeSections("#DICTATION 2", s);
}

// The base component comes up first and goes down last, since the recogniser is built on it. The
// heap is checked after both have ended, so objects must be closed before this goes out of scope.
struct Components {
  CountingHeap heap;
  LH_COMPONENT base{}, asr{};
  Components() {
    // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor or
    // destructor does not allow. A failed start is reported and the test runs on.
    EXPECT_EQ(lh_InitBase(&heap.itf, &heap, nullptr, nullptr, &base), LH_OK);
    EXPECT_EQ(lh_InitAsr(base, &heap.itf, &heap, &asr), LH_OK);
  }
  ~Components() {
    EXPECT_EQ(lh_ComponentTerminate(&asr), LH_OK);
    EXPECT_EQ(lh_ComponentTerminate(&base), LH_OK);
    EXPECT_EQ(heap.live, 0);
  }
  // The stream lives only for this call. Its finish count is copied out after the create returns,
  // on success and failure alike, so callers can check for exactly one.
  LH_ERROR acmod(const std::string &image, LH_OBJ *out, int *finished) {
    MemIn in(image);
    LH_ERROR e = lh_CreateAcMod(asr, &in.itf, &in, nullptr, out);
    *finished = in.finished;
    return e;
  }
};

// The model as a user's machine might hold it: a copy, gone before the
// image is opened.
std::string imageOfVanishedModel(const lh_test::TmpDir &tmp) {
  const std::string copy = tmp.path() + "/model";
  mkdir(copy.c_str(), 0700);
  for (const std::string &n : filesIn(kModelDir))
    std::ofstream(copy + "/" + n, std::ios::binary) << slurp(std::string(kModelDir) + "/" + n);
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // it is read back. As it lies in the copied folder, it is packed twice: as "model/dict" and as
  // "dictionary".
  std::ofstream(copy + "/dict", std::ios::binary) << slurp(kDictionary);
  const std::string image = acmodImage(copy, copy + "/dict");
  lhx::removeTree(copy);
  return image;
}

TEST(EngineImages, AcousticModelImageOpensWithItsModelFolderGone) {
  // Declared before the components, so TMPDIR is already set when the engine makes its folder and
  // is restored only after they have ended.
  lh_test::TmpDir tmp;
  const std::string image = imageOfVanishedModel(tmp);
  ASSERT_FALSE(lh_test::exists(tmp.path() + "/model"));
  EXPECT_EQ(image.find(tmp.path()), std::string::npos) << "the image names no path";
  Components c;
  LH_OBJ am = lh_GetNullObj();
  int finished = 0;
  ASSERT_EQ(c.acmod(image, &am, &finished), LH_OK);
  EXPECT_EQ(finished, 1);
  const LH_ACMOD_INFO *info = nullptr;
  ASSERT_EQ(lh_AcModBorrowInfo(am, &info), LH_OK);
  EXPECT_STREQ(info->szLanguage, "eng-USA");
  // The decoder has read the unpacked files; none is left on disk.
  const std::string folder = tmp.path() + "/lh_engine." + std::to_string(getpid());
  // Counted while the model is still open, so the files must have been deleted on their own and
  // not with the folder. A folder that is absent would count as zero too.
  EXPECT_EQ(filesUnder(folder), 0u);
  EXPECT_EQ(lh_ObjClose(&am), LH_OK);
  EXPECT_FALSE(lh_test::exists(folder)) << "the private folder goes with its last holder";
}

TEST(EngineImages, DictationImageDecodesWithItsOwnModelAndPronunciations) {
  lh_test::TmpDir tmp;
  const std::string sem = "#SEM 1\ntopic dictation rule dictation domain en_dictation\ntag MESSAGING -\n";
  // An empty error text means success. It is checked after loading and again after decoding, which
  // tells the two failures apart.
  DictationRun run(acmodImage(kModelDir, kDictionary), dictationImage(), sem);
  ASSERT_EQ(run.error(), "");
  std::vector<LH_S16> pcm = speech("buy zorblat tomorrow");
  ASSERT_FALSE(pcm.empty());
  Dictated d = run.dictate(pcm);
  ASSERT_EQ(run.error(), "");
  EXPECT_EQ(d.words, "buy zorblat tomorrow") << "the word the dictionary lacks comes from the image";
  EXPECT_NE(d.json.find("{\"_name\":\"SLM#MESSAGING\""), std::string::npos) << d.json;
  EXPECT_GT(d.conf, 0);
  // A missing field reads as an empty list through [] and fails the comparison.
  EXPECT_EQ(d.fields["Topic"], std::vector<std::string>{"dictation"});
  EXPECT_EQ(d.fields["Domain"], std::vector<std::string>{"en_dictation"});
  EXPECT_EQ(d.fields["MESSAGING"], std::vector<std::string>{"buy zorblat tomorrow"}) << "a field named by its slot";
  // Slot and tag are both called MESSAGING, and the name must not be doubled.
  EXPECT_EQ(d.fields.count("MESSAGING.MESSAGING"), 0u);
}

// Damage of one kind to a valid image.
struct Damage {
  const char *what;
  // Takes the valid image and returns the one to open. Some cases ignore the argument and build an
  // image from changed sections.
  std::function<std::string(const std::string &)> apply;
  LH_ERROR expected;
};

// Changes one bit of the middle byte, as from 'a' (0x61) to 'A' (0x41). The length stays the same,
// so only a check of the content can notice. The image must not be empty.
std::string flipInside(const std::string &img) {
  std::string s = img;
  s[s.size() / 2] ^= 0x20;
  return s;
}
std::string resealed(const std::string &header, const lhx::Sections &s) { return lhx::writeSections(header, s); }

TEST(EngineImages, DamagedAcousticModelImagesAreRefused) {
  const std::string good = acmodImage(kModelDir, kDictionary);
  lhx::Sections parts;
  ASSERT_EQ(lhx::readSections(good, "#ACMOD 2", &parts), "");
  // Works on a copy, so cases do not affect each other. The loop must stop after the erase, which
  // invalidates the iterator.
  auto without = [&](const char *name) {
    lhx::Sections s = parts;
    for (auto it = s.data.begin(); it != s.data.end(); ++it)
      if (it->first == name) {
        s.data.erase(it);
        break;
      }
    return resealed("#ACMOD 2", s);
  };
  // The line is added after the existing ones, so the 8 kHz image holds both sample rates, 16000
  // first.
  auto withLine = [&](const std::string &line) {
    lhx::Sections s = parts;
    s.lines.push_back(line);
    return resealed("#ACMOD 2", s);
  };
  lhx::Sections escaping = parts;
  // Joined to a folder F, this name resolves to "escape" beside F, not inside it.
  escaping.data.emplace_back("model/../../escape", "x");
  // The first cases cut or edit the bytes of the finished image. Those that rebuild it through
  // writeSections have sound framing and wrong contents, so they reach the later checks.
  const std::vector<Damage> cases = {
      {"header only", [](const std::string &g) { return g.substr(0, g.find('\n') + 1); }, LH_E_DATA},
      {"cut inside the data", [](const std::string &g) { return g.substr(0, g.size() / 3); }, LH_E_DATA},
      {"no end line", [](const std::string &g) { return g.substr(0, g.rfind("end ")); }, LH_E_DATA},
      {"a flipped byte", flipInside, LH_E_DATA},
      {"bytes after the end", [](const std::string &g) { return g + "x"; }, LH_E_DATA},
      {"a length past the end",
       [](const std::string &g) {
         std::string s = g;
         // Skips "data " to the start of the name; the next space ends the name, and the length
         // follows it. "data model/x 1234" becomes "data model/x 9234", more than the image holds.
         size_t at = s.find("data model/") + 5;
         at = s.find(' ', at) + 1;
         return s.replace(at, 1, "9");
       },
       LH_E_DATA},
      {"no dictionary", [&](const std::string &) { return without("dictionary"); }, LH_E_DATA},
      {"no model file", [&](const std::string &) { return without("model/mdef"); }, LH_E_DATA},
      {"a file name leaving the folder", [&](const std::string &) { return resealed("#ACMOD 2", escaping); },
       LH_E_DATA},
      {"an unknown descriptor line", [&](const std::string &) { return withLine("model /usr/share"); }, LH_E_DATA},
      {"8 kHz", [&](const std::string &) { return withLine("samplerate 8000"); }, LH_E_NOTSUPPORTED},
      {"empty", [](const std::string &) { return std::string(); }, LH_E_DATA},
  };
  lh_test::TmpDir tmp;
  // One set of components serves all the cases, so memory kept by any refused open fails the heap
  // check at the end.
  Components c;
  for (const Damage &d : cases) {
    SCOPED_TRACE(d.what);
    LH_OBJ am = lh_GetNullObj();
    int finished = 0;
    EXPECT_EQ(c.acmod(d.apply(good), &am, &finished), d.expected);
    EXPECT_TRUE(lh_ObjIsNull(am));
    EXPECT_EQ(finished, 1);
    // Counts under the whole TMPDIR and not just the engine's folder, so a file written beside
    // that folder is found as well.
    EXPECT_EQ(filesUnder(tmp.path()), 0u) << "nothing unpacked stays behind";
  }
}

TEST(EngineImages, DamagedDictationImagesAreRefused) {
  Components c;
  LH_OBJ am = lh_GetNullObj();
  int finished = 0;
  ASSERT_EQ(c.acmod(acmodDescriptor(), &am, &finished), LH_OK);
  const std::string good = dictationImage();
  lhx::Sections noLm;
  noLm.lines = {"slot MESSAGING"};
  noLm.data.emplace_back("dictionary", kDictation);
  lhx::Sections extra;
  ASSERT_EQ(lhx::readSections(good, "#DICTATION 2", &extra), "");
  // Differs from the valid image by this one section, so nothing else can explain the refusal.
  extra.data.emplace_back("grammar", "x");
  // "zorblatt" with two t's is a new word, so its line is refused for having no phones and not as
  // a repeat of "zorblat".
  const std::vector<Damage> cases = {
      {"cut inside the model", [](const std::string &g) { return g.substr(0, g.size() / 2); }, LH_E_DATA},
      {"a flipped byte", flipInside, LH_E_DATA},
      {"no end line", [](const std::string &g) { return g.substr(0, g.rfind("end ")); }, LH_E_DATA},
      {"no language model", [&](const std::string &) { return resealed("#DICTATION 2", noLm); }, LH_E_DATA},
      {"a language model that is none",
       [](const std::string &) { return dictationImage("this is not a language model\n"); }, LH_E_DATA},
      {"a pronunciation without phones",
       [](const std::string &) { return dictationImage(kArpa, std::string(kDictation) + "zorblatt\n"); },
       LH_E_DATA},
      {"unknown data", [&](const std::string &) { return resealed("#DICTATION 2", extra); }, LH_E_DATA},
  };
  lh_test::TmpDir tmp;
  for (const Damage &d : cases) {
    SCOPED_TRACE(d.what);
    MemIn in(d.apply(good));
    LH_OBJ ctx = lh_GetNullObj();
    EXPECT_EQ(lh_CreateCtx(c.asr, &in.itf, &in, nullptr, am, &ctx), d.expected);
    EXPECT_TRUE(lh_ObjIsNull(ctx));
    EXPECT_EQ(in.finished, 1);
    EXPECT_EQ(filesUnder(tmp.path()), 0u) << "the model's file stays on disk only while it is read";
  }
  // The intact image opens on the same acoustic model after all the refusals, so a failed context
  // must leave that model usable.
  MemIn in(good);
  LH_OBJ ctx = lh_GetNullObj();
  EXPECT_EQ(lh_CreateCtx(c.asr, &in.itf, &in, nullptr, am, &ctx), LH_OK);
  EXPECT_EQ(in.finished, 1);
  // The context is closed before the model it was created with, and both before the components
  // end.
  EXPECT_EQ(lh_ObjClose(&ctx), LH_OK);
  EXPECT_EQ(lh_ObjClose(&am), LH_OK);
}

}  // namespace
