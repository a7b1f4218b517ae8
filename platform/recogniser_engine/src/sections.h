// The container of the engine's binary model images (acoustic model and
// dictation context with their files inside):
//
//   <header> <version>\n         e.g. "#ACMOD 2"
//   <key> <value>\n ...          descriptor lines
//   data <name> <bytes>\n<bytes>\n ...
//   end <checksum>\n             16 hex digits: FNV-1a 64 of everything before this line
//
// A truncated or damaged image fails its checksum or its lengths.
#ifndef LH_SECTIONS_H
#define LH_SECTIONS_H

#include <string>
#include <utility>
#include <vector>

namespace lhx {

struct Sections {
  std::vector<std::string> lines;                            // descriptor lines, in order
  std::vector<std::pair<std::string, std::string>> data;     // name, bytes
  const std::string *find(const std::string &name) const;
};

// Parses an image whose first line is exactly "<header> <version>"; returns
// an error text, "" on success.
std::string readSections(const std::string &image, const std::string &headerLine, Sections *out);
// Writes an image (the writer of the build tools).
std::string writeSections(const std::string &headerLine, const Sections &s);

}  // namespace lhx

#endif
