/*
 * Reads and writes model images in one forward pass. The reader checks the header, collects
 * descriptor lines, steps over each data block by its stated length, and succeeds only at an end
 * line whose checksum fits. It fills the Sections as it goes, so after an error they may hold part
 * of the image. The writer does not check its input: names must be non-empty and free of spaces
 * and newlines.
 */
#include "sections.h"

#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace lhx {

const std::string *Sections::find(const std::string &name) const {
  for (const auto &d : data)
    if (d.first == name) return &d.second;
  return nullptr;
}

namespace {
std::string hex64(LH_U64 v) {
  char b[20];
  snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(v));
  return b;
}
bool allDigits(const std::string &s) {
  // Nineteen digits always fit into 64 bits, so strtoull cannot overflow.
  if (s.empty() || s.size() > 19) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
}  // namespace

std::string readSections(const std::string &image, const std::string &headerLine, Sections *out) {
  const std::string head = headerLine + "\n";
  if (image.compare(0, head.size(), head) != 0) return "not a " + headerLine + " image";
  size_t pos = head.size();
  bool inData = false;
  while (pos < image.size()) {
    const size_t nl = image.find('\n', pos);
    if (nl == std::string::npos) return "truncated (a line without its end)";
    const std::string line = image.substr(pos, nl - pos);
    if (line.rfind("end ", 0) == 0) {
      const std::string sum = line.substr(4);
      // pos is still the start of the end line, so the sum covers exactly the bytes before it.
      if (sum != hex64(fnv64(image.data(), pos))) return "checksum mismatch: the image is damaged";
      if (nl + 1 != image.size()) return "bytes after the end line";
      return "";
    }
    if (line.rfind("data ", 0) == 0) {
      const size_t sp = line.find(' ', 5);
      if (sp == std::string::npos) return "data line without a length";
      const std::string name = line.substr(5, sp - 5), len = line.substr(sp + 1);
      if (name.empty() || !allDigits(len)) return "bad data line '" + line + "'";
      const unsigned long long n = std::strtoull(len.c_str(), nullptr, 10);
      const size_t at = nl + 1;
      // Comparing with the bytes left, instead of adding n to at, avoids wrap-around. One byte
      // more must remain for the closing newline.
      if (n > image.size() - at || image.size() - at - n < 1 || image[at + n] != '\n')
        return "truncated data '" + name + "'";
      if (out->find(name)) return "data '" + name + "' twice";
      out->data.emplace_back(name, image.substr(at, n));
      pos = at + n + 1;
      inData = true;
      continue;
    }
    if (inData) return "descriptor line after the data";
    out->lines.push_back(line);
    pos = nl + 1;
  }
  return "truncated (no end line)";
}

std::string writeSections(const std::string &headerLine, const Sections &s) {
  std::string out = headerLine + "\n";
  for (const std::string &l : s.lines) out += l + "\n";
  for (const auto &d : s.data) {
    out += "data " + d.first + " " + std::to_string(d.second.size()) + "\n";
    out += d.second;
    out += "\n";
  }
  out += "end " + hex64(fnv64(out.data(), out.size())) + "\n";
  return out;
}

}  // namespace lhx
