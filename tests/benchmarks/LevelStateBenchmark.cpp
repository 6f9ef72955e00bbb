// Time to write and to read the level block of a save game for the generated benchmark
// level (4,000 sectors with their meshes, 16,000 walls, 4,000 sprites with xsprites,
// about 32,000 wall faces). Prints the best and the median of several runs and the
// block's size; run it by hand, from a release build for figures worth comparing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/level/Level.h"
#include "game/level/LevelArchive.h"
#include "tests/fixtures/BenchmarkLevel.h"

namespace {

constexpr int RUNS = 15;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  qenFixtures::BuildBenchmarkLevel();
  PrepareLevel();
  for (sector_s& sector : g_nSectors) {
    sector.GetMesh();
  }

  std::vector<double> writes, reads;
  int32_t size = 0;
  for (int i = 0; i < RUNS; i++) {
    auto start = std::chrono::steady_clock::now();
    qenArchive save;
    WriteArchive(save);
    writes.push_back(Since(start));
    size = save.GetSize();

    Clear();
    save.Rewind();
    start = std::chrono::steady_clock::now();
    if (!ReadArchive(save)) {
      std::printf("the level block did not read back\n");
      return 1;
    }
    reads.push_back(Since(start));
  }
  std::sort(writes.begin(), writes.end());
  std::sort(reads.begin(), reads.end());
  std::printf("level state of %u sectors, %u walls, %u sprites, %u faces (%d bytes): write best %.2f ms, median %.2f ms; "
              "read best %.2f ms, median %.2f ms\n",
              g_nSectors.Length(), g_nWalls.Length(), g_nSprites.Length(), g_wallFaces.Length(), size, writes.front(),
              writes[writes.size() / 2], reads.front(), reads[reads.size() / 2]);
  Clear();
  return 0;
}
