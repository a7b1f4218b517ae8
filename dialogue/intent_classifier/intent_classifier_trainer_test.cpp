/*
 * Trains small corpora in temporary folders and judges the result from outside: by what an
 * IntentClassifier loaded from the folder answers, by the exact text of "map.dat" and by the
 * labels in "classifier.model". Tests of successful training mostly go through Trained, which
 * writes the corpus, trains and keeps the folder for the assertions. Several failure tests put a
 * directory or a dangling link where the trainer has to write, then check the message and which
 * files are left.
 */
#include "dialogue/intent_classifier/intent_classifier_trainer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "dialogue/intent_classifier/intent_classifier.h"
#include "dialogue/intent_classifier/test_folder.h"

using intent_test::exists;
using intent_test::readFile;
using intent_test::TestFolder;
using intent_test::writeFile;

namespace {

// Nothing after the synonym line counts, so never_seen gets no number. In byte-wise order the
// intents are lights_on 1, play_music 2, set_timer 3 and weather 4.
const char* const kCorpus =
    "## intent:set_timer\n"
    "set a timer for 10 minutes\n"
    "start a timer for 5 minutes\n"
    "timer for 30 seconds please\n"
    "please set the timer to 45 minutes\n"
    "wake me in 20 minutes with a timer\n"
    "count down 15 minutes\n"
    "\n"
    "## intent:weather\n"
    "what is the weather like\n"
    "will it rain tomorrow\n"
    "how is the weather in [Berlin](city)\n"
    "is it going to be sunny today\n"
    "tell me the forecast for tomorrow\n"
    "do I need an umbrella today\n"
    "## intent:play_music\n"
    "play some music\n"
    "play my favourite song\n"
    "put on some jazz music\n"
    "I want to listen to a song\n"
    "play the next track\n"
    "start the music again\n"
    "## intent:lights_on\n"
    "turn on the lights\n"
    "switch the light on in the kitchen\n"
    "lights on please\n"
    "make it bright in here\n"
    "turn the kitchen lights on\n"
    "switch on the lamp\n"
    "## synonym:Berlin\n"
    "## intent:never_seen\n"
    "capital city\n";

// The model files vanish with the folder member, so a classifier has to be loaded while the
// Trained object lives.
struct Trained {
  TestFolder folder;
  explicit Trained(const std::string& corpus) {
    writeFile(folder.file("corpus.md"), corpus);
    IntentClassifierTrainer trainer(folder.file("corpus.md"), folder.file("model"));
    // train() does not create its output folder, so it has to exist by now; constructing the
    // trainer needs only the corpus.
    std::filesystem::create_directory(folder.file("model"));
    trainer.train();
  }
  std::string model() const { return folder.file("model"); }
  std::string map() const { return readFile(folder.file("model/map.dat")); }
};

// The fallback text equals none of the expected messages, so a comparison also fails when nothing
// is thrown. Exceptions of other types pass through to gtest.
std::string expectMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const IntentClassifierException& e) {
    return e.what();
  }
  return "<no exception>";
}

}  // namespace

TEST(IntentClassifierTrainer, TrainedModelClassifiesHeldBackSentences) {
  Trained t(kCorpus);
  IntentClassifier c(t.model());
  // None of these stands in the corpus word for word. The numbers 25, 120 and 90 do not occur
  // there either, but they become the same token as 10 or 45.
  const std::vector<std::pair<std::string, std::string>> heldBack = {
      {"set a timer for 25 minutes", "set_timer"},
      {"timer for 120 seconds", "set_timer"},
      {"please set the timer to 90", "set_timer"},
      {"what is the weather in Paris", "weather"},
      {"will it rain today", "weather"},
      {"what is the forecast", "weather"},
      {"play some jazz", "play_music"},
      {"I want to listen to music", "play_music"},
      {"play the song again", "play_music"},
      {"turn on the kitchen light", "lights_on"},
      {"switch the lamp on", "lights_on"},
      {"lights on", "lights_on"},
  };
  for (const auto& h : heldBack) EXPECT_EQ(c.classify(h.first), h.second) << h.first;
  // Numbers of two or more digits reach the model as one token.
  EXPECT_EQ(c.featureLine("10 25 999"), c.featureLine("77 77 77"));
  // Words the model never saw are no failure.
  EXPECT_NO_THROW(c.classify("xylophone quantum zebra"));
}

TEST(IntentClassifierTrainer, WritesTheMapAndRemovesTheTrainingFile) {
  Trained t(
      "## intent:weather\n"
      "rain in [Berlin](city) - 12 o'clock\n"
      "## intent:greet\n"
      "hello hello x\n"
      "## synonym:Berlin\n"
      "## intent:after_synonym\n"
      "ignored words\n");
  // The group "(city)" goes first; cutting then leaves rain, in, Berlin, 12, o and clock. The
  // one-byte o is dropped and 12 becomes __NUMBER__. Byte-wise, capitals sort before '_' and '_'
  // before small letters, hence Berlin 1, __NUMBER__ 2, clock 3.
  EXPECT_EQ(t.map(),
            "#INTENTS\n1:greet\n2:weather\n"
            "#TOKENS\n1:Berlin\n2:__NUMBER__\n3:clock\n4:hello\n5:in\n6:rain\n");
  EXPECT_TRUE(exists(t.model() + "/classifier.model"));
  EXPECT_FALSE(exists(t.model() + "/training_data.dat"));
  EXPECT_FALSE(exists(t.model() + "/map.dat.part"));
  IntentClassifier c(t.model());
  // After the leading label come index:count pairs in rising index order: Berlin is 1, hello is 4
  // and occurs three times, in is 5. The last pair has a trailing space too.
  EXPECT_EQ(c.featureLine("hello hello hello in Berlin"), "1 1:1 4:3 5:1 ");
  EXPECT_EQ(c.classify("rain in Berlin"), "weather");
  EXPECT_EQ(c.classify("hello"), "greet");
}

namespace {

// The class labels of a saved model ("label 0 1 2" line of liblinear's format).
std::string modelLabels(const std::string& modelFolder) {
  const std::string model = readFile(modelFolder + "/classifier.model");
  // The newline ties the match to the start of a line; with "label " it makes up the 7 characters
  // skipped below. The search for the line's end starts one further on, because start itself is a
  // newline.
  const std::size_t start = model.find("\nlabel ");
  if (start == std::string::npos) return "";
  return model.substr(start + 7, model.find('\n', start + 1) - start - 7);
}

}  // namespace

TEST(IntentClassifierTrainer, ExamplesBeforeTheFirstIntentGetLabelZero) {
  Trained t(
      "orphan example words\n"
      "## intent:beta\n"
      "beta words here\n"
      "## intent:alpha\n"
      "alpha words here\n");
  // liblinear lists labels in the order they first appear in the training data: 0 for the orphan
  // line, 2 for beta, 1 for alpha.
  EXPECT_EQ(modelLabels(t.model()), "0 2 1");
  IntentClassifier c(t.model());
  EXPECT_EQ(c.classify("alpha"), "alpha");
  EXPECT_EQ(c.classify("beta"), "beta");
  try {
    c.classify("orphan example");
    FAIL() << "label 0 names no intent";
  } catch (const IntentClassifierException& e) {
    EXPECT_STREQ(e.what(), "Invalid intent id map");
  }
}

TEST(IntentClassifierTrainer, IntentLineWithoutNameKeepsTheCurrentIntent) {
  Trained t(
      "## intent:alpha\n"
      "first alpha\n"
      "## intent:\n"
      "second alpha\n"
      "## intent:beta\n"
      "only beta\n");
  // A nameless heading that reset the label to 0 would give three labels here, "1 0 2". The word
  // "second" occurs only below that heading, so its answer shows where the example went.
  EXPECT_EQ(modelLabels(t.model()), "1 2");
  IntentClassifier c(t.model());
  EXPECT_EQ(c.classify("second"), "alpha");
  EXPECT_EQ(c.classify("only"), "beta");
}

TEST(IntentClassifierTrainer, CarriageReturnsStayInTheMapAndAreStrippedOnLoad) {
  Trained t("## intent:alpha\r\nfirst words\r\n## intent:beta\r\nother text\r\n");
  // A carriage return is no separator, so it stays on the last word of a line and becomes part of
  // the token, as it does with the intent names.
  EXPECT_EQ(t.map(),
            "#INTENTS\n1:alpha\r\n2:beta\r\n#TOKENS\n1:first\n2:other\n3:text\r\n4:words\r\n");
  IntentClassifier c(t.model());
  EXPECT_EQ(c.classify("first"), "alpha");
  EXPECT_EQ(c.classify("other"), "beta");
}

TEST(IntentClassifierTrainer, HashInANameIsRefusedBeforeAnythingIsWritten) {
  // '#' opens the section lines of the map, such as #INTENTS. In the second row "#5" survives as a
  // token because it has two bytes and is not all digits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"## intent:alpha#1\nwords\n## intent:beta\nmore\n",
       "Invalid intent name in corpus (contains '#'): alpha#1"},
      {"## intent:alpha\nchannel #5 now\n## intent:beta\nmore\n",
       "Invalid token in corpus (contains '#'): #5"},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    writeFile(folder.file("corpus.md"), c.first);
    // The old contents would reveal a write that happened before the names were checked.
    writeFile(folder.file("map.dat"), "old map");
    writeFile(folder.file("classifier.model"), "old model");
    IntentClassifierTrainer trainer(folder.file("corpus.md"), folder.path());
    EXPECT_EQ(expectMessage([&] { trainer.train(); }), c.second);
    EXPECT_EQ(readFile(folder.file("map.dat")), "old map");
    EXPECT_EQ(readFile(folder.file("classifier.model")), "old model");
    EXPECT_FALSE(exists(folder.file("training_data.dat")));
  }
}

TEST(IntentClassifierTrainer, MapThatCannotBeWrittenFailsTheTraining) {
  {
    TestFolder folder;
    writeFile(folder.file("corpus.md"), kCorpus);
    IntentClassifierTrainer trainer(folder.file("corpus.md"), folder.file("missing"));
    EXPECT_EQ(expectMessage([&] { trainer.train(); }),
              "Error writing intent map file " + folder.file("missing/map.dat"));
  }
  {
    TestFolder folder;
    writeFile(folder.file("corpus.md"), kCorpus);
    // A file cannot replace a directory, so the map fails here although its folder is writable.
    // The old model must survive that too.
    std::filesystem::create_directory(folder.file("map.dat"));
    writeFile(folder.file("classifier.model"), "old model");
    IntentClassifierTrainer trainer(folder.file("corpus.md"), folder.path());
    EXPECT_EQ(expectMessage([&] { trainer.train(); }),
              "Error writing intent map file " + folder.file("map.dat"));
    EXPECT_EQ(readFile(folder.file("classifier.model")), "old model");
    EXPECT_FALSE(exists(folder.file("training_data.dat")));
    EXPECT_FALSE(exists(folder.file("map.dat.part")));
  }
}

// A retraining that fails leaves the model folder that was there: the old
// map with the old model, so classification answers as before.
TEST(IntentClassifierTrainer, FailedRetrainingLeavesTheOldModelFolderWhole) {
  struct Row {
    const char* failure;
    // Runs after the first training, because the obstacle would stop that one as well.
    std::function<void(const TestFolder&)> arrange;
    const char* message;
  };
  const Row rows[] = {
      {"training file cannot be created",
       [](const TestFolder& f) {
         // Opening a dangling link for writing tries to create its target, which fails because the
         // target's parent folders do not exist.
         std::filesystem::create_symlink(f.file("no/such/folder"), f.file("model/training_data.dat"));
       },
       "Invalid classifier training data file"},
      {"model cannot be saved",
       [](const TestFolder& f) { std::filesystem::create_directory(f.file("model/classifier.model.part")); },
       "Error saving classification model"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failure);
    Trained t(kCorpus);
    const std::string oldMap = t.map();
    const std::string oldModel = readFile(t.model() + "/classifier.model");
    // Another corpus numbers its intents and tokens differently.
    writeFile(t.folder.file("other.md"), std::string("## intent:alarm\nwake me up\n") + kCorpus);
    row.arrange(t.folder);
    IntentClassifierTrainer trainer(t.folder.file("other.md"), t.model());
    EXPECT_EQ(expectMessage([&] { trainer.train(); }), row.message);
    EXPECT_EQ(t.map(), oldMap);
    EXPECT_EQ(readFile(t.model() + "/classifier.model"), oldModel);
    EXPECT_FALSE(exists(t.model() + "/map.dat.part"));
    IntentClassifier c(t.model());
    // Shows that map and model still belong together. In the other corpus alarm takes number 1 and
    // lights_on moves to 2, so the new map beside the old model would turn label 1 into alarm.
    EXPECT_EQ(c.classify("switch on the lamp"), "lights_on");
  }
}

TEST(IntentClassifierTrainer, ModelThatCannotBeSavedFailsAndCleansUp) {
  TestFolder folder;
  writeFile(folder.file("corpus.md"), kCorpus);
  // The obstacle sits on the final name, not on the ".part" name as in the retraining test, and
  // there is no earlier map to keep.
  std::filesystem::create_directory(folder.file("classifier.model"));
  IntentClassifierTrainer trainer(folder.file("corpus.md"), folder.path());
  EXPECT_EQ(expectMessage([&] { trainer.train(); }), "Error saving classification model");
  EXPECT_FALSE(exists(folder.file("training_data.dat")));
  // No map without its model.
  EXPECT_FALSE(exists(folder.file("map.dat")));
  EXPECT_FALSE(exists(folder.file("map.dat.part")));
}

TEST(IntentClassifierTrainer, TrainingFileThatCannotBeCreated) {
  TestFolder folder;
  writeFile(folder.file("corpus.md"), kCorpus);
  std::filesystem::create_symlink(folder.file("no/such/folder"), folder.file("training_data.dat"));
  IntentClassifierTrainer trainer(folder.file("corpus.md"), folder.path());
  EXPECT_EQ(expectMessage([&] { trainer.train(); }), "Invalid classifier training data file");
  EXPECT_FALSE(exists(folder.file("classifier.model")));
}

TEST(IntentClassifierTrainer, CorpusWithoutExamplesGivesAModelTheClassifierRefuses) {
  // liblinear trains a model without classes from no examples; predicting
  // with it would read past its label list.
  Trained t("## intent:alpha\n## intent:beta\n");
  // Training itself succeeds and leaves a model file with no labels; the refusal comes only when
  // the classifier loads it.
  EXPECT_EQ(modelLabels(t.model()), "");
  EXPECT_EQ(expectMessage([&] { IntentClassifier c(t.model()); }),
            "Error loading classification model");
}

TEST(IntentClassifierTrainer, MissingCorpus) {
  TestFolder folder;
  // train() is not called: the constructor alone reports the missing corpus.
  EXPECT_EQ(expectMessage([&] { IntentClassifierTrainer(folder.file("none.md"), folder.path()); }),
            "NLU model of type model_b not found");
}

TEST(IntentClassifierTrainer, CorpusPathWithBackslashes) {
  TestFolder folder;
  writeFile(folder.file("corpus.md"), "## intent:alpha\nsome words\n## intent:beta\nother text\n");
  std::string corpus = folder.file("corpus.md");
  // On POSIX systems a backslash is an ordinary file name character, so this path opens only if
  // the trainer turns backslashes into slashes.
  std::replace(corpus.begin(), corpus.end(), '/', '\\');
  IntentClassifierTrainer trainer(corpus, folder.path());
  trainer.train();
  EXPECT_EQ(IntentClassifier(folder.path()).classify("other"), "beta");
}

TEST(IntentClassifierTrainer, SingleIntentCorpus) {
  Trained t("## intent:only\nsome words\nmore words\n");
  // None of these words is in the vocabulary, so the sentence brings no features; with a single
  // label the answer is still that label.
  EXPECT_EQ(IntentClassifier(t.model()).classify("anything at all"), "only");
}

#ifdef TRAIN_INTENTS_PATH
TEST(TrainIntentsTool, BuildsAModelFolder) {
  TestFolder folder;
  writeFile(folder.file("corpus.md"), kCorpus);
  // The parent "nlu" is missing as well, so the tool has to create both levels.
  const std::string model = folder.file("nlu/model_c");
  const std::string command = std::string(TRAIN_INTENTS_PATH) + " '" + folder.file("corpus.md") +
                              "' '" + model + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(IntentClassifier(model).classify("will it rain tomorrow"), "weather");

  // The model folder exists by now, which leaves the missing corpus as the cause of the failure.
  const std::string failing = std::string(TRAIN_INTENTS_PATH) + " '" + folder.file("none.md") +
                              "' '" + model + "' 2>/dev/null";
  EXPECT_NE(std::system(failing.c_str()), 0);
  EXPECT_NE(std::system((std::string(TRAIN_INTENTS_PATH) + " 2>/dev/null").c_str()), 0);
}
#endif
