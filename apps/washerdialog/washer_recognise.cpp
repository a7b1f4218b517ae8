// washer_recognise: how well one washer build's recogniser data understands
// synthesised commands, without a sound card and faster than real time.
//
//   washer_recognise <working directory of the build> <code> <voice> <commands file>
//                    [words per minute...]
//
// The commands file holds lines "<what is said> | <frame the panel gets>"
// (blank lines and "#" comments skipped; the first line without "|" is the
// wake-up phrase). Each command is said after the wake-up phrase, once per
// speed (the voice's own when none is given), fed to the recogniser helper
// in the program's 192-sample frames with the build's configuration and
// contexts, and judged as the dialogue judges it. Prints one line per
// utterance and "correct <n> of <m>"; exits 0 when the helper ran.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/washerdialog/audioloop.h"
#include "apps/washerdialog/program_selection.h"
#include "apps/washerdialog/results.h"
#include "apps/washerdialog/testing/washer_speech.h"
#include "lh_consts.h"

namespace {

struct Heard {
  bool woke = false;
  bool judged = false;
  uint32_t confidence = 0;
  std::string command;     // what the dialogue would send; "(low confidence)" below the threshold
  std::string understood;  // what it would send at any confidence
};

Heard g_heard;
DialogueSettings g_settings;
vch_Handle *g_instance = nullptr;

bool onEvent(const vch_Event *event) {
  if (event->flags & LH_AUDIOCHAIN_EVENT_GATEREC_RESULT) g_heard.woke = true;
  if (event->flags & LH_AUDIOCHAIN_EVENT_RESULT) {
    const LH_U64 *conf = nullptr;
    size_t n = 0;
    g_heard.confidence = 0;
    if (lh_NBestResultBorrowConfLevels(event->result, &conf, &n) == LH_OK && n > 0)
      g_heard.confidence = static_cast<uint32_t>(conf[0]);
  }
  if (event->flags & LH_AUDIOCHAIN_EVENT_SEM3RESULT) {
    g_heard.judged = true;
    TopicList topics = normaliseSlots(extractTopics(event->result, 5, g_settings.sem3ProbabilityThreshold));
    g_heard.understood = topics.empty() ? "(nothing)" : commandForTopic(topics.front());
    if (g_heard.understood.empty()) g_heard.understood = topics.front().name;
    g_heard.command =
        g_heard.confidence < g_settings.nbestConfidenceThreshold ? "(low confidence)" : g_heard.understood;
    if (getenv("WASHER_NO_WAKE") == nullptr) vch_GateRecArmAll(event->instance);
  }
  return true;
}

std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::cerr << "usage: washer_recognise <work dir> <code> <voice> <commands file> [words per minute...]\n";
    return 2;
  }
  const std::string work = argv[1], code = argv[2], voice = argv[3];
  std::vector<int> speeds;
  for (int i = 5; i < argc; ++i) speeds.push_back(atoi(argv[i]));
  if (speeds.empty()) speeds.push_back(0);
  const double gap = getenv("WASHER_GAP") ? atof(getenv("WASHER_GAP")) : 0.5;
  std::vector<int> shifts{0};
  if (const char *s = getenv("WASHER_SHIFTS")) {
    shifts.clear();
    std::istringstream in(s);
    int v;
    while (in >> v) shifts.push_back(v);
  }

  std::ifstream commands(argv[4]);
  // Relative paths of the build's data are taken from its working directory.
  if (chdir(work.c_str()) != 0) {
    std::cerr << "cannot enter " << work << "\n";
    return 1;
  }
  std::ifstream configFile("resources/config/recognition_" + code + ".config");
  std::stringstream text;
  text << configFile.rdbuf();
  if (!readDialogueSettings(text.str(), &g_settings)) {
    std::cerr << "no dialogue settings in the configuration\n";
    return 1;
  }
  vch_Config *config = vch_ParseConfiguration(text.str().c_str());
  if (config == nullptr) {
    std::cerr << "the configuration is no helper configuration\n";
    return 1;
  }
  const std::string data = std::string(WASHER_DATA_DIR) + "/" + code + "/";
  for (uint32_t i = 0; i < config->contextCount; ++i) free(config->contexts[i].filePath);
  free(config->contexts);
  config->contexts = static_cast<vch_ContextConfig *>(calloc(3, sizeof(vch_ContextConfig)));
  config->contextCount = 3;
  const char *files[] = {"wuw.dat", "slm.dat", "sem.dat"};
  const int32_t types[] = {vch_eContextGateRec, vch_eContextRec, vch_eContextSem3};
  for (int i = 0; i < 3; ++i) {
    config->contexts[i].id = i + 1;
    config->contexts[i].type = types[i];
    config->contexts[i].loadType = vch_eLoadFile;
    config->contexts[i].filePath = vch_DuplicateString((data + files[i]).c_str());
    config->contexts[i].load = 1;
  }
  free(config->acmodFilePath);
  config->acmodFilePath = vch_DuplicateString(("resources/bin/acmod/acmod_" + code + ".dat").c_str());
  config->eventCallback = onEvent;
  config->noResultText = 1;
  const bool noWake = getenv("WASHER_NO_WAKE") != nullptr;
  config->noInitialGateArming = noWake ? 1 : 0;
  const vch_Status created = vch_Create(config, &g_instance);
  vch_ConfigFree(config);
  if (created != 0) {
    std::cerr << "recogniser: " << vch_StatusName(vch_HelperStatus(created)) << " / "
              << vch_VoconStatusName(vch_EngineStatus(created)) << "\n";
    return 1;
  }

  std::string line, wakeUp;
  int total = 0, correct = 0;
  while (std::getline(commands, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find('|');
    if (bar == std::string::npos) {
      wakeUp = line;
      continue;
    }
    const std::string said = trim(line.substr(0, bar)), expected = trim(line.substr(bar + 1));
    for (int speed : speeds)
    for (int shift : shifts) {
      std::vector<int16_t> audio = noWake ? std::vector<int16_t>(8000) : washer_test::say(voice, wakeUp, 0.3, 0.8, speed);
      const std::vector<int16_t> command = washer_test::say(voice, said, gap, 2.5, speed);
      audio.insert(audio.end(), command.begin(), command.end());
      // Shifts the speech against the recogniser's 10 ms frames.
      audio.insert(audio.begin(), static_cast<size_t>(shift), 0);
      g_heard = Heard();
      for (size_t i = 0; i + 192 <= audio.size(); i += 192) vch_SupplyData(g_instance, &audio[i], 192);
      if (!g_heard.judged && !noWake) vch_GateRecArmAll(g_instance);
      const bool ok = g_heard.command == expected;
      ++total;
      correct += ok ? 1 : 0;
      // "right"/"wrong": what was understood, whatever its confidence.
      printf("%s %s @%d+%d: %s%s (conf %u, %s)%s%s\n", ok ? "ok  " : "MISS", said.c_str(), speed, shift,
             g_heard.woke ? "" : "[not woken] ", g_heard.command.c_str(), g_heard.confidence,
             g_heard.understood == expected ? "right" : "wrong", ok ? "" : " want ", ok ? "" : expected.c_str());
    }
  }
  printf("correct %d of %d\n", correct, total);
  vch_Close(&g_instance);
  return 0;
}
