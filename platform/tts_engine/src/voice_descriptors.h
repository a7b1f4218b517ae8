// Voice descriptors of the text-to-speech engine (format: README.md).
#pragma once

#include <string>
#include <vector>

namespace ve_engine {

struct VoiceDescriptor {
  std::string voice;
  std::string language;
  std::string quality;
  std::string espeakVoice;
  int rate = 0;    // words per minute; 0: eSpeak NG's normal rate
  int pitch = -1;  // 0 to 99; -1: eSpeak NG's normal pitch
};

struct DescriptorList {
  std::vector<VoiceDescriptor> voices;
  std::string error;  // empty when the text reads
};

// Reads every voice of `text`, the concatenated descriptor files.
DescriptorList parseVoiceDescriptors(const std::string& text);

// ASCII comparison without regard to case.
bool sameName(const std::string& a, const std::string& b);

}  // namespace ve_engine
