// vox_app_plan <resources folder> <plan file>
//
// Reads a speech application the way voxdialog does ("config.json" for the
// layout, the dialogue description for the prompts) and writes the list of
// files that have to be generated before the folder can run, one a line,
// fields separated by tabs:
//
//   RENDER <wav file> <text>        a recording spoken from the text
//   TONE   <wav file> start|stop    an earcon
//   TRAIN  <corpus file> <folder>   the intent model trained from the corpus
//
// Recordings come from the prompts of the dialogue description (file name:
// the prompt id), from "audio_files.txt" in the user audio folder (files for
// the "play" command) and from "status_prompts.txt" in the status prompts
// folder; both lists hold "<name><tab><text>" lines ('#' starts a comment).
// A prompt whose text holds a slot placeholder ("_<slot type>_") gets no
// recording: it is spoken at run time with the slot's words filled in. The
// corpus is "corpus.md" beside the intent model folder.
//
// Exits with 1 and a message on standard error when the folder cannot be
// read or a name is used twice for different texts.
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "dialogue/dialog_loader.h"

namespace {

using tev::dm::DialogDescription;
using tev::dm::IntentDescription;
using tev::dm::PromptDescription;

struct Failure {
  std::string message;
};

std::string oneLine(std::string text) {
  for (char &c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A file name below a folder: no empty name, no absolute path, no "..".
bool isSafeName(const std::string &name) {
  if (name.empty() || name[0] == '/') return false;
  std::stringstream parts(name);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

class Plan {
 public:
  void render(const std::string &folder, const std::string &name, const std::string &text,
              const std::string &origin) {
    if (!isSafeName(name)) throw Failure{origin + ": unusable file name \"" + name + "\""};
    const std::string path = folder + "/" + name + ".wav";
    auto known = texts_.find(path);
    if (known != texts_.end()) {
      if (known->second != text) {
        throw Failure{origin + ": \"" + name + "\" is already used for the text \"" + known->second +
                      "\""};
      }
      return;
    }
    texts_[path] = text;
    lines_.push_back("RENDER\t" + path + "\t" + oneLine(text));
  }
  void add(const std::string &line) { lines_.push_back(line); }
  const std::vector<std::string> &lines() const { return lines_; }

 private:
  std::map<std::string, std::string> texts_;
  std::vector<std::string> lines_;
};

class PromptCollector {
 public:
  PromptCollector(const DialogDescription &description, const std::string &folder, Plan &plan)
      : folder_(folder), plan_(plan) {
    for (const auto &slot : description.slots) {
      if (!slot->type.empty()) placeholders_.insert("_" + slot->type + "_");
    }
  }

  void add(const PromptDescription &prompt, const std::string &origin) {
    if (prompt.id.empty() || prompt.id == "null" || prompt.text.empty()) return;
    for (const auto &placeholder : placeholders_) {
      if (prompt.text.find(placeholder) != std::string::npos) return;
    }
    plan_.render(folder_, prompt.id, prompt.text, origin);
  }

  void add(const IntentDescription &intent) {
    const std::string origin = "intent \"" + intent.name + "\"";
    add(intent.confirmationPrompt, origin);
    add(intent.helpPrompt, origin);
    for (const auto &slot : intent.slots) {
      const std::string slotOrigin = origin + ", slot \"" + slot->name + "\"";
      add(slot->elicitationPrompt, slotOrigin);
      add(slot->confirmationPrompt, slotOrigin);
      add(slot->helpPrompt, slotOrigin);
      add(slot->noMatchPrompt, slotOrigin);
      add(slot->noSpeechPrompt, slotOrigin);
    }
  }

 private:
  std::string folder_;
  Plan &plan_;
  std::set<std::string> placeholders_;
};

// "<name><tab><text>" lines; false when the file does not exist.
bool readNamedTexts(const std::string &path, std::vector<std::pair<std::string, std::string>> &entries) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) {
      throw Failure{path + ":" + std::to_string(number) + ": expected <name><tab><text>"};
    }
    entries.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return true;
}

std::string parentFolder(const std::string &path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool fileExists(const std::string &path) { return std::ifstream(path).good(); }

Plan makePlan(const std::string &resources) {
  const tev::dm::AppConfig config(resources);
  tev::dm::DialogLoader loader;
  if (!loader.load(config.dialogFile)) {
    throw Failure{"cannot read the dialogue description " + config.dialogFile};
  }
  const DialogDescription &description = loader.description;
  Plan plan;

  PromptCollector prompts(description, config.userAudioFolder, plan);
  prompts.add(description.globalNoSpeechPrompt, "globalNoSpeechPrompt");
  prompts.add(description.globalNoMatchPrompt, "globalNoMatchPrompt");
  prompts.add(description.globalDisambigPrompt, "globalDisambigPrompt");
  prompts.add(description.globalHelpPrompt, "globalHelpPrompt");
  prompts.add(description.globalErrorPrompt, "globalErrorPrompt");
  for (const auto &intent : description.intents) prompts.add(intent);
  for (const auto *intent : {&description.helpIntent, &description.cancelIntent,
                             &description.correctionIntent, &description.repeatIntent}) {
    prompts.add(*intent);
  }

  std::vector<std::pair<std::string, std::string>> files;
  const std::string audioList = config.userAudioFolder + "/audio_files.txt";
  readNamedTexts(audioList, files);
  for (const auto &file : files) plan.render(config.userAudioFolder, file.first, file.second, audioList);

  // The status prompts that prompt output plays, by the names it looks for.
  std::vector<std::pair<std::string, std::string>> status;
  const std::string statusList = config.statusPromptsFolder + "/status_prompts.txt";
  if (readNamedTexts(statusList, status)) {
    for (const auto &entry : status) {
      std::string name;
      if (entry.first == "use_tts_false") {
        name = entry.first;
      } else if (entry.first == "no_tts_voice" || entry.first == "wrong_tts_voice") {
        name = entry.first + "_" + description.language;
      } else {
        throw Failure{statusList + ": unknown status prompt \"" + entry.first +
                      "\" (use_tts_false, no_tts_voice, wrong_tts_voice)"};
      }
      plan.render(config.statusPromptsFolder, name, entry.second, statusList);
    }
  }

  plan.add("TONE\t" + config.audioFolder + "/earcons/earcon_start.wav\tstart");
  plan.add("TONE\t" + config.audioFolder + "/earcons/earcon_stop.wav\tstop");

  const std::string corpus = parentFolder(config.intentModelPath) + "/corpus.md";
  if (fileExists(corpus)) {
    plan.add("TRAIN\t" + corpus + "\t" + config.intentModelPath);
  } else if (config.useNLU && !fileExists(config.intentModelPath + "/classifier.model")) {
    throw Failure{"useNLU is on but there is neither a corpus " + corpus + " nor a model in " +
                  config.intentModelPath};
  }
  return plan;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <resources folder> <plan file>\n", argc > 0 ? argv[0] : "vox_app_plan");
    return 2;
  }
  try {
    const Plan plan = makePlan(argv[1]);
    std::ofstream out(argv[2], std::ios::trunc);
    for (const auto &line : plan.lines()) out << line << '\n';
    out.close();
    if (!out) {
      std::fprintf(stderr, "vox_app_plan: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const Failure &failure) {
    std::fprintf(stderr, "vox_app_plan: %s\n", failure.message.c_str());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vox_app_plan: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
