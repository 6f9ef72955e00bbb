// Time to load the generated benchmark map (4,000 sectors, 16,000 walls, 4,000 sprites
// with xsprites, version 7.0) from a mounted RFF archive: the MAP reader with its checks,
// fix-ups, sprite filtering and level preparation, then every sector's meshes, the whole
// wait before a level can be drawn. Prints the best and the median of several loads;
// run it by hand, from a release build for figures worth comparing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "game/level/Level.h"
#include "game/level/Map.h"
#include "game/resources/RFF.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/fixtures/RffFixture.h"

namespace {

constexpr int LOADS = 15;

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  qenBench::TempBase base;
  base.Dir().Write("BENCH.RFF", qenFixture::BuildRff({qenFixture::RffLump("BENCH", "MAP", qenFixtures::WriteBenchmarkMap(true))}));
  Clear();
  g_cRFF.AddFile("BENCH.RFF");

  std::vector<double> times, readerTimes;
  for (int i = 0; i < LOADS; i++) {
    const auto start = std::chrono::steady_clock::now();
    if (!qenSkarnMapLocal::LoadMap("bench")) {
      std::printf("the benchmark map did not load\n");
      return 1;
    }
    const auto loaded = std::chrono::steady_clock::now();
    for (sector_s& sector : g_nSectors) {
      sector.GetMesh();
    }
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    readerTimes.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
  }
  std::sort(times.begin(), times.end());
  std::sort(readerTimes.begin(), readerTimes.end());
  std::printf("map load: %u sectors, %u walls, %u sprites, %u faces: best %.2f ms, median %.2f ms "
              "(of which reader and preparation: median %.2f ms)\n",
              g_nSectors.Length(), g_nWalls.Length(), g_nSprites.Length(), g_wallFaces.Length(), times.front(),
              times[times.size() / 2], readerTimes[readerTimes.size() / 2]);
  Clear();
  g_cRFF.OnShutdown();
  return 0;
}
