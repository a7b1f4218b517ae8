#pragma once

#include <string>

// One LED of the Linux LED class, reached through its brightness file.
// Not thread-safe; ProcessIf uses it on the GUI thread only.
class SysFsLed {
public:
    explicit SysFsLed(const char* path);

    // Writes the brightness (clamped to 0..255); 0, or -1 when the file
    // cannot be opened or written.
    int setLed(int value);
    // The brightness in the file, or -1 when it cannot be read.
    int getLed();

private:
    std::string m_path;
};
