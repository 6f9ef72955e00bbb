// The program's entry point. Everything it runs lives in the engine folders so
// that the tests link the same code without a second main.
#include "engine/framework/Version.h"

#include <cstdio>

int main(int, char**) {
  std::printf("%s %s\n", QEN_GAME_NAME, QEN_GAME_VERSION_STRING);
  return 0;
}
