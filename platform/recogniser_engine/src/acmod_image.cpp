// Acoustic model images ("#ACMOD 2"): the PocketSphinx model folder's files
// and the pronunciation dictionary inside the image, so that a program
// carries its model and reads no model file. PocketSphinx opens a model
// only by path: the files are written into the engine's private temporary
// folder, read by the decoder once, and removed again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "internal.h"
#include "private_tmp.h"
#include "sections.h"

namespace lhx {

namespace {

// A file name of the model folder: plain characters, no path.
bool plainName(const std::string &n) {
  if (n.empty() || n == "." || n == "..") return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

bool writeFile(const std::string &path, const std::string &bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0;
}

}  // namespace

LH_ERROR openAcmodImage(const std::string &image, AcMod *am) {
  Sections s;
  if (!readSections(image, "#ACMOD 2", &s).empty()) return LH_E_DATA;
  LH_U64 rate = 0, shift = 160;
  for (const std::string &line : s.lines) {
    std::istringstream ls(line);
    std::string key, val;
    if (!(ls >> key) || key[0] == '#') continue;
    ls >> val;
    if (key == "language") am->language = val;
    else if (key == "samplerate") rate = std::strtoull(val.c_str(), nullptr, 10);
    else if (key == "frameshift") shift = std::strtoull(val.c_str(), nullptr, 10);
    else if (key == "voice") am->voice = val;
    else return LH_E_DATA;
  }
  const std::string *dict = s.find("dictionary");
  bool hasModel = false;
  for (const auto &d : s.data) {
    if (d.first == "dictionary") continue;
    if (d.first.rfind("model/", 0) != 0 || !plainName(d.first.substr(6))) return LH_E_DATA;
    hasModel = true;
  }
  if (am->language.empty() || !dict || !hasModel) return LH_E_DATA;
  if (rate != 16000 || shift != 160) return LH_E_NOTSUPPORTED;
  if (am->voice.empty()) am->voice = "en-us";
  am->info.sampleFrequency = rate;
  am->info.frameShift = shift;
  // The image's checksum stands for its contents: archives made with this
  // model are valid as long as the model is the same, wherever it is opened.
  const std::string id = am->language + "\n" + std::to_string(rate) + "\n" + image.substr(image.rfind("end "));
  am->fingerprint = fnv64(id.data(), id.size());

  am->tmp = PrivateTmp::acquire();
  if (!am->tmp) return LH_E_RESOURCE;
  const std::string dir = am->tmp->newFile("acmod");
  if (mkdir(dir.c_str(), 0700) != 0 || mkdir((dir + "/model").c_str(), 0700) != 0) {
    removeTree(dir);
    return LH_E_RESOURCE;
  }
  am->unpacked = dir;
  for (const auto &d : s.data)
    if (!writeFile(dir + "/" + d.first, d.second)) return LH_E_RESOURCE;  // the caller removes the folder
  am->modelDir = dir + "/model";
  am->dictPath = dir + "/dictionary";
  return LH_OK;
}

void dropUnpacked(AcMod *am) {
  if (am->unpacked.empty()) return;
  removeTree(am->unpacked);
  am->unpacked.clear();
}

}  // namespace lhx
