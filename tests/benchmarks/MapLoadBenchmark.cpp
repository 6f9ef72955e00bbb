// Time to load the generated benchmark map (4,000 sectors, 16,000 walls, 4,000 sprites
// with xsprites, version 7.0) from a mounted RFF archive: the MAP reader with its checks,
// fix-ups, sprite filtering and level preparation, then every sector's meshes, the whole
// wait before a level can be drawn. Prints the best and the median of several loads with
// the median processor time (goal: 50 ms), then the same for the first 1,000 rooms of the
// plan and the ratio, which shows how loading scales (goal: at most 4.5x for four times
// the rooms). A level four times larger again cannot be made: wall numbers are 16-bit
// and 16,000 rooms need 64,000 walls. Run it by hand, from a release build for figures
// worth comparing.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "game/level/Level.h"
#include "game/level/Map.h"
#include "game/resources/RFF.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/fixtures/RffFixture.h"

namespace {

constexpr int LOADS = 15;

struct loadTimes_t {
  double best = 0.0, median = 0.0, reader = 0.0, processor = 0.0;
};

// Loads the map named `name` LOADS times; false when it does not load.
bool MeasureLoads(const char* name, loadTimes_t& out) {
  using namespace qenSkarnLevel;
  std::vector<double> times, readerTimes, processorTimes, unused;
  for (int i = 0; i < LOADS; i++) {
    const qenFixtures::benchmarkClock_t clock;
    const auto start = std::chrono::steady_clock::now();
    if (!qenSkarnMapLocal::LoadMap(name)) {
      std::printf("the benchmark map %s did not load\n", name);
      return false;
    }
    const auto loaded = std::chrono::steady_clock::now();
    for (sector_s& sector : g_nSectors) {
      sector.GetMesh();
    }
    clock.Stop(times, processorTimes);
    readerTimes.push_back(std::chrono::duration<double, std::milli>(loaded - start).count());
  }
  out.median = qenFixtures::Median(times);
  out.best = times.front();
  out.reader = qenFixtures::Median(readerTimes);
  out.processor = qenFixtures::Median(processorTimes);
  return true;
}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  qenBench::TempBase base;
  const std::string small = qenFixtures::WriteBenchmarkMap(true, qenFixtures::BENCHMARK_SECTORS / 4);
  base.Dir().Write("BENCH.RFF", qenFixture::BuildRff({qenFixture::RffLump("BENCH", "MAP", qenFixtures::WriteBenchmarkMap(true)),
                                                      qenFixture::RffLump("BENCH1K", "MAP", small)}));
  Clear();
  g_cRFF.AddFile("BENCH.RFF");

  loadTimes_t full, quarter;
  if (!MeasureLoads("bench", full)) {
    return 1;
  }
  std::printf("map load: %u sectors, %u walls, %u sprites, %u faces: best %.2f ms, median %.2f ms (goal 50), "
              "processor time %.2f ms (of which reader and preparation: median %.2f ms)\n",
              g_nSectors.Length(), g_nWalls.Length(), g_nSprites.Length(), g_wallFaces.Length(), full.best, full.median,
              full.processor, full.reader);
  if (!MeasureLoads("bench1k", quarter)) {
    return 1;
  }
  std::printf("map load: %u sectors: best %.2f ms, median %.2f ms, processor time %.2f ms; %u sectors take %.2fx "
              "(processor time %.2fx; goal at most 4.5x)\n",
              g_nSectors.Length(), quarter.best, quarter.median, quarter.processor, qenFixtures::BENCHMARK_SECTORS,
              full.median / quarter.median, full.processor / quarter.processor);
  Clear();
  g_cRFF.OnShutdown();
  return 0;
}
