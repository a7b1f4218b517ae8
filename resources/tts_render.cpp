// vox_tts_render <resources folder> <list file>
//
// Speaks texts into WAV recordings with the speech application's own
// text-to-speech voice: the voice and quality of its TTS configuration
// ("config_tts.json"), found in its TTS languages folder, through the
// text-to-speech engine that voxdialog uses. The list holds one
// "<wav file><tab><text>" a line. Each recording is 22050 Hz 16-bit mono PCM
// with the canonical 44-byte header; it is written beside its place and
// moved there when complete.
//
// Exits with 1 and a message on standard error at the first failure.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/config_files.h"
#include "recognition/audio.h"
#include "speech_output/ttsplat.h"
#include "ve_tts.h"

namespace {

// Thrown by the helpers below and turned by main into a message and exit status 1. It does not
// derive from std::exception, so main needs a handler of its own for it.
struct Failure {
  std::string message;
};

std::string hex(VE_STATUS status) {
  // Eight hex digits, the "0x" prefix and the terminating null take 11 characters, so 16 are
  // enough.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", status);
  return text;
}

// Collects the engine's output through its buffer requests and deliveries.
struct Collector {
  std::vector<char> buffer = std::vector<char>(4096);
  std::vector<char> pcm;

  // Static so that it can be handed over as a plain function pointer; the user pointer brings back
  // the Collector registered with it. Kinds other than request and delivery are answered with OK
  // and otherwise ignored.
  static VE_STATUS callback(VE_INSTANCE_HANDLE, void *user, VE_MESSAGE *message) {
    auto *self = static_cast<Collector *>(user);
    if (message->u32Kind == VE_MSG_BUFFER_REQUEST) {
      message->buffer.pBuffer = self->buffer.data();
      message->buffer.cntBytes = self->buffer.size();
    } else if (message->u32Kind == VE_MSG_BUFFER_DELIVERY) {
      const char *bytes = static_cast<const char *>(message->buffer.pBuffer);
      // The bytes are copied out at once because the next request offers the same buffer again.
      self->pcm.insert(self->pcm.end(), bytes, bytes + message->buffer.cntBytes);
    }
    return VE_STATUS_OK;
  }
};

VE_PARAMETER textParameter(uint32_t id, const std::string &text) {
  // The terminating null needs a byte too, so the longest text that fits has VE_PARAM_TEXT_SIZE -
  // 1 bytes.
  if (text.size() >= VE_PARAM_TEXT_SIZE) throw Failure{"parameter text too long: " + text};
  VE_PARAMETER parameter;
  std::memset(&parameter, 0, sizeof parameter);
  parameter.u32Id = id;
  std::memcpy(parameter.value.szText, text.c_str(), text.size() + 1);
  return parameter;
}

void writeWav(const std::string &path, const std::vector<char> &pcm) {
  const std::string partial = path + ".partial";
  std::FILE *file = std::fopen(partial.c_str(), "w+b");
  if (file == nullptr) throw Failure{"cannot write " + partial};
  // The steps run in this order and the first one to fail skips the rest, so the header is
  // finalised after all samples have been written and flushed.
  bool ok = tev::dm::writeWavHeader(file, 1, VE_SAMPLE_RATE_HZ, 16) &&
            std::fwrite(pcm.data(), 1, pcm.size(), file) == pcm.size() && std::fflush(file) == 0 &&
            tev::dm::finaliseWavHeader(file) == 0;
  // fclose stands first so that the file is closed even when an earlier step failed. A failing
  // close also counts as a failed write.
  ok = std::fclose(file) == 0 && ok;
  // The rename is tried after a complete write only, so a failure leaves no half-written recording
  // under the final name.
  if (!ok || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::remove(partial.c_str());
    throw Failure{"cannot write " + path};
  }
}

// Brings the engine up in three levels, platform, class and instance, and keeps the instance open
// so that one voice serves the whole list.
class Speaker {
 public:
  explicit Speaker(const std::string &resources) {
    const tev::dm::AppConfig config(resources);
    const tev::dm::TtsConfig tts(config.ttsConfigFile);
    folder_ = config.ttsLanguagesPath;
    std::memset(&platform_, 0, sizeof platform_);
    platform_.u16FormatVersion = VE_PLATFORM_FORMAT_VERSION;
    // params points at this local array, so the array has to live until ttsplat_Install has
    // returned.
    const char *folders[] = {folder_.c_str()};
    ttsPlatformParams params;
    std::memset(&params, 0, sizeof params);
    params.u16Version = TTSPLAT_PARAMS_VERSION;
    params.u16FolderCount = 1;
    params.pszFolders = folders;
    check(ttsplat_Install(&platform_, &params), "cannot read the TTS languages folder " + folder_);
    installed_ = true;
    check(ve_ttsInitialize(&platform_, &class_), "no voice in " + folder_);
    initialised_ = true;
    check(ve_ttsOpen(class_, platform_.hHeap, nullptr, &instance_), "cannot open a voice");
    opened_ = true;
    // Voice and quality are texts, while the sample rate is a number. The third entry therefore
    // starts zeroed and gets its id and u16Value by hand.
    VE_PARAMETER list[3] = {textParameter(VE_PARAM_VOICE, tts.voice),
                            textParameter(VE_PARAM_QUALITY, tts.quality), VE_PARAMETER{}};
    list[2].u32Id = VE_PARAM_SAMPLE_RATE;
    list[2].value.u16Value = VE_SAMPLE_RATE_22K;
    check(ve_ttsSetParamList(instance_, list, 3),
          "the voice " + tts.voice + " (" + tts.quality + ") is not described in " + folder_);
    VE_OUTPUT_DEVICE device{&collector_, &Collector::callback};
    check(ve_ttsSetOutDevice(instance_, &device), "cannot set the output");
  }

  ~Speaker() {
    // Closed in the reverse order of opening, since the instance was opened from the class and the
    // class was initialised from the platform.
    if (opened_) ve_ttsClose(instance_);
    if (initialised_) ve_ttsUnInitialize(class_);
    if (installed_) ttsplat_Release(&platform_);
  }

  std::vector<char> speak(const std::string &text) {
    // Without this, each recording would begin with the speech of the texts before it.
    collector_.pcm.clear();
    VE_TEXT_INPUT input{VE_TEXT_FORMAT_UTF8, text.size(), text.data()};
    check(ve_ttsProcessText2Speech(instance_, &input), "cannot speak \"" + text + "\"");
    return collector_.pcm;
  }

 private:
  static void check(VE_STATUS status, const std::string &what) {
    if (status != VE_STATUS_OK) throw Failure{what + " (status " + hex(status) + ")"};
  }

  std::string folder_;
  VE_PLATFORM platform_;
  VE_CLASS_HANDLE class_{};
  VE_INSTANCE_HANDLE instance_{};
  Collector collector_;
  bool installed_ = false;
  bool initialised_ = false;
  bool opened_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  // Wrong usage gives 2, apart from the 1 of a failed run.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <resources folder> <list file>\n", argc > 0 ? argv[0] : "vox_tts_render");
    return 2;
  }
  try {
    std::ifstream list(argv[2]);
    // Checked before the Speaker is made, so an unreadable list fails without starting the engine.
    if (!list) throw Failure{std::string("cannot read ") + argv[2]};
    Speaker speaker(argv[1]);
    std::string line;
    while (std::getline(list, line)) {
      if (line.empty()) continue;
      // The first tab splits the line and later ones stay in the text: for "a.wav<tab>Hi<tab>you"
      // tab is 5, the path is "a.wav" and the text is "Hi<tab>you". A tab at 0 would mean an empty
      // path.
      const auto tab = line.find('\t');
      if (tab == std::string::npos || tab == 0) throw Failure{"expected <wav file><tab><text>: " + line};
      const std::vector<char> pcm = speaker.speak(line.substr(tab + 1));
      // Stops before writeWav, so a text without speech leaves no recording that is just a header.
      if (pcm.empty()) throw Failure{"no speech for \"" + line.substr(tab + 1) + "\""};
      writeWav(line.substr(0, tab), pcm);
    }
  } catch (const Failure &failure) {
    std::fprintf(stderr, "vox_tts_render: %s\n", failure.message.c_str());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vox_tts_render: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
