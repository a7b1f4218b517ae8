/*
 * Checks the classifier against small hand-written models whose scores can be worked out by head:
 * each token adds its count to the score of one class, and the highest score wins. Each test
 * writes a map and a model into a folder, loads a classifier from it and compares feature lines,
 * intent names or exception texts. The later tests vary the map's layout, damage one file at a
 * time, and move loaded classifiers.
 */
#include "dialogue/intent_classifier/intent_classifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "dialogue/intent_classifier/test_folder.h"

using intent_test::TestFolder;
using intent_test::writeFile;

namespace {

// Three classes, one feature each: feature i votes for class i.
const char* const kModel =
    "solver_type L2R_L2LOSS_SVC\n"
    "nr_class 3\n"
    "label 1 2 3\n"
    "nr_feature 3\n"
    "bias -1\n"
    "w\n"
    "1 0 0 \n"
    "0 1 0 \n"
    "0 0 1 \n";

// The same with a bias feature that votes for class 3.
const char* const kModelWithBias =
    "solver_type L2R_L2LOSS_SVC\n"
    "nr_class 3\n"
    "label 1 2 3\n"
    "nr_feature 3\n"
    "bias 1\n"
    "w\n"
    "1 0 0 \n"
    "0 1 0 \n"
    "0 0 1 \n"
    "0 0 0.5 \n";

// Token 9 lies above the three features of both models, so it appears in a feature line but cannot
// influence a prediction.
const char* const kMap =
    "#INTENTS\n"
    "1:lights_on\n"
    "2:weather\n"
    "3:music\n"
    "#TOKENS\n"
    "1:light\n"
    "2:rain\n"
    "3:song\n"
    "9:beyond\n";

// Writes both files on construction. The classifier reads them only while it is being constructed,
// so a test may change them before loading, and a loaded classifier no longer needs the folder.
struct ModelFolder {
  TestFolder folder;
  ModelFolder(const std::string& map, const std::string& model = kModel) {
    writeFile(folder.file("map.dat"), map);
    writeFile(folder.file("classifier.model"), model);
  }
  IntentClassifier load() const { return IntentClassifier(folder.path()); }
};

}  // namespace

TEST(IntentClassifier, ClassifiesByKnownTokens) {
  ModelFolder m(kMap);
  IntentClassifier c = m.load();
  EXPECT_EQ(c.classify("turn on the light please"), "lights_on");
  EXPECT_EQ(c.classify("will it rain"), "weather");
  EXPECT_EQ(c.classify("play a song"), "music");
  // Counts matter, not just presence: class 1 scores 1 for light and class 2 scores 2 for the
  // repeated rain.
  EXPECT_EQ(c.classify("rain rain light"), "weather");
}

TEST(IntentClassifier, FeatureLine) {
  ModelFolder m(kMap);
  IntentClassifier c = m.load();
  EXPECT_EQ(c.featureLine("song rain light light light"), "1 1:3 2:1 3:1 ");
  EXPECT_EQ(c.featureLine("nothing known here"), "1 ");
  EXPECT_EQ(c.featureLine(""), "1 ");
  // Case matters and a comma stays inside the token.
  EXPECT_EQ(c.featureLine("Light, please"), "1 ");
  EXPECT_EQ(c.featureLine("light please"), "1 1:1 ");
  // featureLine keeps id 9, since it looks only at the map; the cut at the model's feature count
  // happens in predict.
  EXPECT_EQ(c.featureLine("beyond song"), "1 3:1 9:1 ");
}

TEST(IntentClassifier, UnknownWordsAreNoFailure) {
  ModelFolder m(kMap);
  IntentClassifier c = m.load();
  // No known token: the empty vector scores 0 for every class, the first wins.
  EXPECT_EQ(c.classify("completely unseen words"), "lights_on");
  EXPECT_EQ(c.classify(""), "lights_on");
}

TEST(IntentClassifier, TokenIdsAboveTheFeatureCountAreDropped) {
  ModelFolder m(kMap);
  IntentClassifier c = m.load();
  EXPECT_EQ(c.classify("beyond song"), "music");
  // With id 9 dropped no feature is left, so all classes tie at 0 and the first label is taken.
  EXPECT_EQ(c.classify("beyond beyond beyond"), "lights_on");
}

TEST(IntentClassifier, BiasJoinsThePrediction) {
  ModelFolder m(kMap, kModelWithBias);
  IntentClassifier c = m.load();
  // Only the bias counts here: it gives class 3 a score of 0.5 and the others 0.
  EXPECT_EQ(c.classify("no known words"), "music");
  // Class 2 scores 1 for rain and beats the 0.5 that the bias gives class 3.
  EXPECT_EQ(c.classify("rain"), "weather");
}

TEST(IntentClassifier, PredictedLabelOutsideTheMapFailsAndLeavesTheClassifierUsable) {
  ModelFolder m("#INTENTS\n1:lights_on\n2:weather\n#TOKENS\n1:light\n2:rain\n3:song\n");
  IntentClassifier c = m.load();
  try {
    // The model still predicts label 3, but this map stops at intent 2.
    c.classify("song");
    FAIL() << "no exception";
  } catch (const IntentClassifierException& e) {
    EXPECT_STREQ(e.what(), "Invalid intent id map");
  }
  EXPECT_EQ(c.classify("rain"), "weather");
}

TEST(IntentClassifier, MapVariantsReadAlike) {
  const std::vector<std::string> maps = {
      // Carriage returns before the line ends.
      "#INTENTS\r\n1:lights_on\r\n2:weather\r\n3:music\r\n#TOKENS\r\n1:light\r\n2:rain\r\n3:song\r\n",
      // Sections in the other order, one of them repeated.
      "#TOKENS\n1:light\n2:rain\n#INTENTS\n1:lights_on\n2:weather\n#TOKENS\n3:song\n#INTENTS\n3:music\n",
      // A name that comes twice keeps its first entry; white space before
      // the id and text after its digits are ignored.
      "#INTENTS\n 1:lights_on\n2x:weather\n3:music\n4:music\n#TOKENS\n1:light\n2:rain\n3:song\n1:song\n",
      // Anything in a header line after the first '#' names the section.
      "header # INTENTS\n#INTENTS\n1:lights_on\n2:weather\n3:music\n##TOKENS\n#TOKENS\n1:light\n2:rain\n3:song\n",
  };
  // All variants must give the ids of the plain map. In the last one " INTENTS" and "#TOKENS" are
  // unknown section names, which do no harm because no entry follows them directly.
  for (const std::string& map : maps) {
    ModelFolder m(map);
    IntentClassifier c = m.load();
    // If the later "1:song" of the third map replaced "3:song", this would read "1 1:2 2:1 ".
    EXPECT_EQ(c.featureLine("light rain song"), "1 1:1 2:1 3:1 ") << map;
    EXPECT_EQ(c.classify("light"), "lights_on") << map;
    EXPECT_EQ(c.classify("rain"), "weather") << map;
    EXPECT_EQ(c.classify("song"), "music") << map;
  }
}

TEST(IntentClassifier, NamesKeepFurtherColons) {
  ModelFolder m("#INTENTS\n1:lights:on\n2:\n3:music\n#TOKENS\n1:light\n2:rain\n");
  IntentClassifier c = m.load();
  // Only the first colon of an entry separates id and name.
  EXPECT_EQ(c.classify("light"), "lights:on");
  // An empty name is a valid entry, so an empty result is an answer here and not a failure.
  EXPECT_EQ(c.classify("rain"), "");
}

TEST(IntentClassifier, FolderPathWithBackslashes) {
  ModelFolder m(kMap);
  std::string path = m.folder.path();
  std::replace(path.begin(), path.end(), '/', '\\');
  IntentClassifier c(path);
  EXPECT_EQ(c.classify("rain"), "weather");
}

namespace {

// One way to spoil a good model folder and the message it must lead to. The text "{folder}" in a
// message stands for the path of the test's folder, which is known only at run time.
struct DamagedFolder {
  const char* what;
  std::function<void(const TestFolder&)> damage;
  const char* constructionError;     // nullptr: construction succeeds
  const char* classificationError;   // checked when construction succeeds
};

}  // namespace

TEST(IntentClassifier, DamagedModelFolders) {
  namespace fs = std::filesystem;
  const std::vector<DamagedFolder> cases = {
      {"missing model file", [](const TestFolder& f) { fs::remove(f.file("classifier.model")); },
       "NLU classifier model of type model_c not found: {folder}/classifier.model", nullptr},
      {"model file is a dangling link",
       [](const TestFolder& f) {
         // The file has to go first, because a link cannot be created under a name that exists.
         fs::remove(f.file("classifier.model"));
         // The link itself exists but cannot be opened, which shows that the constructor tests
         // opening and not mere existence.
         fs::create_symlink(f.file("gone.model"), f.file("classifier.model"));
       },
       "NLU classifier model of type model_c not found: {folder}/classifier.model", nullptr},
      {"missing map", [](const TestFolder& f) { fs::remove(f.file("map.dat")); },
       "NLU model map of type model_c not found: {folder}/map.dat", nullptr},
      {"unreadable map (link loop)",
       [](const TestFolder& f) {
         fs::remove(f.file("map.dat"));
         // A link to itself never resolves, so opening it fails although the name is there.
         fs::create_symlink(f.file("map.dat"), f.file("map.dat"));
       },
       "NLU model map of type model_c not found: {folder}/map.dat", nullptr},
      {"model and map missing", [](const TestFolder& f) { fs::remove_all(f.path()); },
       "NLU classifier model of type model_c not found: {folder}/classifier.model", nullptr},
      {"entry before any section",
       [](const TestFolder& f) { writeFile(f.file("map.dat"), std::string("1:x\n") + kMap); },
       "Invalid data map file content", nullptr},
      {"empty line before any section",
       [](const TestFolder& f) { writeFile(f.file("map.dat"), std::string("\n") + kMap); },
       "Invalid data map file content", nullptr},
      {"entry in an unknown section",
       [](const TestFolder& f) { writeFile(f.file("map.dat"), std::string(kMap) + "#intents\n4:x\n"); },
       "Invalid data map file content", nullptr},
      {"intent entry without ':'",
       [](const TestFolder& f) { writeFile(f.file("map.dat"), "#INTENTS\n1 lights_on\n"); },
       "Invalid corpus intent mapping", nullptr},
      {"empty line among the tokens",
       [](const TestFolder& f) {
         // An empty line has no colon, so it counts as a bad entry of the section it stands in.
         writeFile(f.file("map.dat"), "#INTENTS\n1:lights_on\n#TOKENS\n1:light\n\n2:rain\n");
       },
       "Invalid corpus token mapping", nullptr},
      {"damaged model file", [](const TestFolder& f) { writeFile(f.file("classifier.model"), "garbage\n"); },
       "Error loading classification model", nullptr},
      {"empty model file", [](const TestFolder& f) { writeFile(f.file("classifier.model"), ""); },
       "Error loading classification model", nullptr},
      {"empty map", [](const TestFolder& f) { writeFile(f.file("map.dat"), ""); }, nullptr,
       "Invalid intent id map"},
      {"map without intents",
       [](const TestFolder& f) { writeFile(f.file("map.dat"), "#TOKENS\n1:light\n2:rain\n3:song\n"); },
       nullptr, "Invalid intent id map"},
      {"map with an empty intent section",
       [](const TestFolder& f) { writeFile(f.file("map.dat"), "#INTENTS\n#TOKENS\n1:light\n"); },
       nullptr, "Invalid intent id map"},
  };
  for (const DamagedFolder& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh, good folder, so damage does not carry over to the next one.
    ModelFolder m(kMap);
    c.damage(m.folder);
    std::unique_ptr<IntentClassifier> classifier;
    try {
      classifier = std::make_unique<IntentClassifier>(m.folder.path());
      EXPECT_EQ(c.constructionError, nullptr) << "constructed";
    } catch (const IntentClassifierException& e) {
      // ASSERT leaves the test at once; with EXPECT the next statement would build a string from a
      // null pointer.
      ASSERT_NE(c.constructionError, nullptr) << e.what();
      // A missing file is named with the folder it was looked for in.
      std::string expected = c.constructionError;
      const std::string::size_type at = expected.find("{folder}");
      // 8 is the length of "{folder}".
      if (at != std::string::npos) expected.replace(at, 8, m.folder.path());
      EXPECT_EQ(e.what(), expected);
      continue;
    }
    if (!classifier) continue;
    try {
      // The maps that load have no intents. Label 1 is predicted in each case: light and rain tie
      // at 1 and the first class wins, light alone wins outright, and no known token leaves a tie
      // at 0.
      classifier->classify("light rain");
      ADD_FAILURE() << "classified";
    } catch (const IntentClassifierException& e) {
      EXPECT_STREQ(e.what(), c.classificationError);
    }
  }
}

TEST(IntentClassifier, BadEntryIdsFailWithTheNumberConversionError) {
  {
    // std::stoull finds no digits in "first", and its exception reaches the caller unchanged, not
    // as an IntentClassifierException.
    ModelFolder m("#INTENTS\nfirst:lights_on\n");
    EXPECT_THROW(m.load(), std::invalid_argument);
  }
  {
    ModelFolder m("#TOKENS\n:light\n");
    EXPECT_THROW(m.load(), std::invalid_argument);
  }
  {
    // The id does not fit into 64 bits, so the conversion fails before the value is cut to 32.
    ModelFolder m("#INTENTS\n99999999999999999999999:lights_on\n");
    EXPECT_THROW(m.load(), std::out_of_range);
  }
}

TEST(IntentClassifier, MovedClassifierKeepsTheModel) {
  ModelFolder m(kMap);
  IntentClassifier first = m.load();
  IntentClassifier second(std::move(first));
  EXPECT_EQ(second.classify("song"), "music");
  // Starts with the bias model, for which "nothing" would be music. The folder is a temporary that
  // is gone after this statement.
  IntentClassifier third = ModelFolder(kMap, kModelWithBias).load();
  third = std::move(second);
  // lights_on proves that the assignment replaced the bias model: without a bias all classes tie
  // and the first wins.
  EXPECT_EQ(third.classify("nothing"), "lights_on");
}
