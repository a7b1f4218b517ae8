// Writes the linked-image test pattern: byte i is (i * 7 + 3) mod 256, every
// value from 0 to 255 included, 100,003 bytes in all.
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_pattern OUTPUT\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  for (unsigned i = 0; i < 100003; ++i) {
    std::fputc(static_cast<unsigned char>(i * 7 + 3), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
