// Time to write and to read the level block of a save game for the generated benchmark
// level (4,000 sectors with their meshes, 16,000 walls, 4,000 sprites with xsprites,
// about 32,000 wall faces). Prints the medians of several runs (wall and processor
// time) and the block's size; run it by hand, from a release build for figures worth comparing.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/level/Level.h"
#include "game/level/LevelArchive.h"
#include "tests/fixtures/BenchmarkLevel.h"

namespace {

constexpr int RUNS = 15;

// Wall time and, for a machine busy with other work, the process's own processor time.
struct clock_t2 {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  void Stop(std::vector<double>& wallTimes, std::vector<double>& cpuTimes) const {
    wallTimes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count());
    cpuTimes.push_back(1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
  }
};

double Median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  qenFixtures::BuildBenchmarkLevel();
  PrepareLevel();
  for (sector_s& sector : g_nSectors) {
    sector.GetMesh();
  }

  std::vector<double> writes, reads, writesCpu, readsCpu;
  int32_t size = 0;
  for (int i = 0; i < RUNS; i++) {
    const clock_t2 writing;
    qenArchive save;
    WriteArchive(save);
    writing.Stop(writes, writesCpu);
    size = save.GetSize();

    Clear();
    save.Rewind();
    const clock_t2 reading;
    if (!ReadArchive(save)) {
      std::printf("the level block did not read back\n");
      return 1;
    }
    reading.Stop(reads, readsCpu);
  }
  std::printf("level state of %u sectors, %u walls, %u sprites, %u faces (%d bytes), medians of %d runs: "
              "write %.2f ms (processor %.2f ms), read %.2f ms (processor %.2f ms)\n",
              g_nSectors.Length(), g_nWalls.Length(), g_nSprites.Length(), g_wallFaces.Length(), size, RUNS,
              Median(writes), Median(writesCpu), Median(reads), Median(readsCpu));
  Clear();
  return 0;
}
