// Play tics per second on the play loop's harness level (a self-opening door, three
// monsters, a player's body and falling things; the real play loop with sound and HUD at
// rest): the best of five runs of 2,000 tics. The goal is above 2,000 tics per second on
// one core of the CI machine. Run it by hand, from a release build for figures worth
// comparing.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "game/level/Level.h"
#include "tests/fixtures/PlayLoopLevel.h"

int main() {
  double best = 0.0;
  for (int run = 0; run < 5; run++) {
    const qenFixtures::playLoopLevel_t level = qenFixtures::BuildPlayLoopLevel();
    const auto start = std::chrono::steady_clock::now();
    for (int tic = 0; tic < 2000; tic++) {
      qenFixtures::PlayLoopLevelTic(level);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, 2000.0 / seconds);
    // Deleted one by one: their network ids go back to the pool.
    for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      sprite->Delete();
    }
    qenSkarnLevel::Clear();
  }
  std::printf("play loop, harness level: %.0f play tics per second\n", best);
  return 0;
}
