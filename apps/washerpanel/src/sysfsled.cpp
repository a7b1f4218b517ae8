/*
 * Sets and reads an LED's brightness as decimal text in a file that is opened and closed within
 * each call, so the object keeps only the path and no handle or level.
 */
#include "sysfsled.h"

#include <cstdio>
#include <cstdlib>

// Null is turned into an empty string, because a std::string must not be built from a null
// pointer.
SysFsLed::SysFsLed(const char* path) : m_path(path ? path : "") {}

int SysFsLed::setLed(int value)
{
    if (value > 255) {
        std::fprintf(stderr, "%s: Warning: value out of range! (%i)", "setLed", value);
        value = 255;
    } else if (value < 0) {
        std::fprintf(stderr, "%s: Warning: value out of range! (%i)", "setLed", value);
        value = 0;
    }
    // "r+" leaves the file as it is: a sysfs attribute cannot be truncated.
    FILE* file = std::fopen(m_path.c_str(), "r+");
    if (!file) {
        std::perror("Error opening file");
        return -1;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%d\n", value);
    const size_t written = std::fwrite(text, 1, static_cast<size_t>(length), file);
    // The stream is buffered, so a value the device refuses shows up only at the flush.
    if (written == 0 || std::fflush(file) != 0) {
        std::perror("Error writing to file");
        std::fclose(file);
        return -1;
    }
    std::fclose(file);
    return 0;
}

int SysFsLed::getLed()
{
    FILE* file = std::fopen(m_path.c_str(), "r");
    if (!file) {
        std::perror("Error opening file");
        return -1;
    }
    char text[32];
    // At most 31 bytes are read, which leaves room for the NUL that strtol() needs.
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    if (length == 0) {
        std::perror("Error reading from file");
        return -1;
    }
    text[length] = '\0';
    // Parsing stops at the first character after the number: "128\n" gives 128.
    return static_cast<int>(std::strtol(text, nullptr, 10));
}
