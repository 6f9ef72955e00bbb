// Time to write and to read the level block of a save game for the generated benchmark
// level (4,000 sectors with their meshes, 16,000 walls, 4,000 sprites with xsprites,
// about 32,000 wall faces). Prints the medians of several runs (wall and processor
// time) and the block's size; run it by hand, from a release build for figures worth comparing.

#include <cstdio>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/level/Level.h"
#include "game/level/LevelArchive.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/fixtures/BenchmarkTiming.h"

namespace {

constexpr int RUNS = 15;

}  // namespace

int main() {
  using qenFixtures::Median;
  using namespace qenSkarnLevel;
  qenFixtures::BuildBenchmarkLevel();
  PrepareLevel();
  for (sector_s& sector : g_nSectors) {
    sector.GetMesh();
  }

  std::vector<double> writes, reads, writesCpu, readsCpu;
  int32_t size = 0;
  for (int i = 0; i < RUNS; i++) {
    const qenFixtures::benchmarkClock_t writing;
    qenArchive save;
    WriteArchive(save);
    writing.Stop(writes, writesCpu);
    size = save.GetSize();

    Clear();
    save.Rewind();
    const qenFixtures::benchmarkClock_t reading;
    if (!ReadArchive(save)) {
      std::printf("the level block did not read back\n");
      return 1;
    }
    reading.Stop(reads, readsCpu);
  }
  std::printf(
      "level state of %u sectors, %u walls, %u sprites, %u faces (%d bytes), medians of %d runs: "
      "write %.2f ms (processor %.2f ms), read %.2f ms (processor %.2f ms)\n",
      g_nSectors.Length(), g_nWalls.Length(), g_nSprites.Length(), g_wallFaces.Length(), size, RUNS,
      Median(writes), Median(writesCpu), Median(reads), Median(readsCpu));
  Clear();
  return 0;
}
