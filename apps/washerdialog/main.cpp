// One build of the washing-machine recogniser: its language and the three
// recogniser contexts linked into it (named by the build's definitions).
#include <cstdint>

#include "apps/washerdialog/audioloop.h"

#define WASHER_PASTE2(a, b) a##b
#define WASHER_PASTE(a, b) WASHER_PASTE2(a, b)
#define WASHER_IMAGE(symbol)                         \
  extern "C" const unsigned char symbol[];           \
  extern "C" const uint64_t WASHER_PASTE(symbol, _size);

WASHER_IMAGE(WASHER_WAKE_UP_IMAGE)
WASHER_IMAGE(WASHER_COMMAND_IMAGE)
WASHER_IMAGE(WASHER_SEMANTIC_IMAGE)

int main(int argc, char **argv) {
  const WasherBuild build{
      WASHER_LANGUAGE,
      WASHER_ACOUSTIC_MODEL,
      WASHER_WAKE_UP_IMAGE,
      WASHER_PASTE(WASHER_WAKE_UP_IMAGE, _size),
      WASHER_COMMAND_IMAGE,
      WASHER_PASTE(WASHER_COMMAND_IMAGE, _size),
      WASHER_SEMANTIC_IMAGE,
      WASHER_PASTE(WASHER_SEMANTIC_IMAGE, _size),
  };
  return washerMain(argc, argv, build);
}
