// Play tics per second on the play loop's harness level (a self-opening door, two
// monsters hunting and biting player 0's walking body and one idle in a far room, falling
// things; the real play loop with sound and HUD at rest): the best of five runs of 2,000
// tics by wall time and by the process's own processor time, with the load average. The
// goal is above 2,000 tics per second on one core of the CI machine. Run it by hand, from
// a release build pinned to one core (taskset -c N) for figures worth comparing.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/fixtures/BenchmarkTiming.h"
#include "tests/fixtures/PlayLoopLevel.h"
#include "tests/fixtures/TileSheets.h"

int main() {
  constexpr int TICS = 2000;
  std::vector<double> wall, cpu;
  const qenFixtures::scratchGameFolder_t folder;
  for (int run = 0; run < 5; run++) {
    const qenFixtures::playLoopLevel_t level = qenFixtures::BuildPlayLoopLevel(folder.Path());
    const qenFixtures::benchmarkClock_t clock;
    for (int tic = 0; tic < TICS; tic++) {
      qenFixtures::PlayLoopLevelTic(level);
    }
    clock.Stop(wall, cpu);
    qenFixtures::ClearPlayLoopLevel();
  }
  const double bestWall = *std::min_element(wall.begin(), wall.end());
  const double bestCpu = *std::min_element(cpu.begin(), cpu.end());
  double load[1] = {0.0};
  getloadavg(load, 1);
  std::printf("play loop, harness level: %.0f play tics per second (%.0f per second of processor time), load %.1f\n",
              TICS * 1000.0 / bestWall, bestCpu > 0.0 ? TICS * 1000.0 / bestCpu : 0.0, load[0]);
  return 0;
}
