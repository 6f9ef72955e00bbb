// Portal flood cost per view on the generated 4,000-sector benchmark level, at 1280 x 720:
// 32 fixed eyes spread over the map, each looking its own way. Run it by hand, from a
// release build for figures worth comparing (goal: mean at most 0.25 ms, worst at most
// 1 ms).
//
// Every view is flooded in several rounds; a single flood's wall time on a shared machine
// also holds whatever the scheduler did meanwhile, so besides the mean and the worst single
// sample it prints the worst view's cost as the best of its rounds (the flood's own cost,
// with the interruptions of one round dropped), the 99.9th percentile and the processor
// time the thread itself spent in its worst flood. The machine's load average is printed
// before and after.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/math/Quat.h"
#include "engine/rendering/RenderView.h"
#include "game/level/Level.h"
#include "game/view/PortalScanner.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/support/TestApp.h"

namespace {

constexpr int VIEWS = 32;
constexpr int ROUNDS = 10;
constexpr int FLOODS_PER_ROUND = 50;

class benchApp_t : public qenTest::ThrowingApp {
 public:
  benchApp_t() {
    m_windowWidth = 1280;
    m_windowHeight = 720;
  }
};

double ThreadMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void PrintLoad(const char* when) {
  double load[3] = {0.0, 0.0, 0.0};
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) {
      load[0] = load[1] = load[2] = -1.0;
    }
    std::fclose(file);
  }
  std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  benchApp_t app;
  qenPlatformApp* previousApp = qenPlatform::cApp;
  qenPlatform::cApp = &app;
  // Every picture 64 x 64 (a number no sheet holds reads tile 0).
  const qenFixtures::scratchGameFolder_t folder;
  qenFixtures::LoadTiles(folder.Path(), {{0, {64, 64}}, {1, {64, 64}}});
  qenFixtures::BuildBenchmarkLevel();
  PrepareLevel();
  PrintLoad("before");

  qenSkarnPortalScanner scanner;
  std::vector<qenRenderView> views(VIEWS);
  std::vector<int> sectors(VIEWS);
  uint64_t visible = 0, projected = 0;
  for (int i = 0; i < VIEWS; i++) {
    sectors[i] = qenFixtures::SetupBenchmarkView(i, VIEWS, views[i]);
    scanner.Flood(views[i], sectors[i]);  // faces built once, as in play
    visible += scanner.VisibleSectors().Length();
    projected += scanner.GetNumFacesProjected();
  }
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(VIEWS) * ROUNDS * FLOODS_PER_ROUND);
  // Per view and round: the mean of the round's floods; per view the best round.
  std::vector<double> bestRound(VIEWS, 1e30);
  double worstThread = 0.0;
  for (int round = 0; round < ROUNDS; round++) {
    for (int i = 0; i < VIEWS; i++) {
      double roundTotal = 0.0;
      for (int n = 0; n < FLOODS_PER_ROUND; n++) {
        const double threadStart = ThreadMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        scanner.Flood(views[i], sectors[i]);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worstThread = std::max(worstThread, ThreadMilliseconds() - threadStart);
        samples.push_back(ms);
        roundTotal += ms;
      }
      bestRound[i] = std::min(bestRound[i], roundTotal / FLOODS_PER_ROUND);
    }
  }
  double total = 0.0;
  for (double ms : samples) {
    total += ms;
  }
  std::sort(samples.begin(), samples.end());
  const double worstView = *std::max_element(bestRound.begin(), bestRound.end());
  std::printf(
      "portal flood, %u sectors, 1280 x 720, %d views x %d rounds x %d floods: %.1f visible sectors and %.1f "
      "faces projected per flood\n",
      g_nSectors.Length(), VIEWS, ROUNDS, FLOODS_PER_ROUND, static_cast<double>(visible) / VIEWS,
      static_cast<double>(projected) / VIEWS);
  std::printf(
      "mean %.4f ms; worst view (best of its rounds) %.4f ms; 99th percentile %.4f ms; 99.9th percentile "
      "%.4f ms; worst single flood %.4f ms wall, %.4f ms of the thread's own processor time\n",
      total / static_cast<double>(samples.size()), worstView, samples[samples.size() * 99 / 100],
      samples[samples.size() * 999 / 1000], samples.back(), worstThread);
  PrintLoad("after");
  std::fflush(stdout);
  Clear();
  qenPlatform::cApp = previousApp;
  return 0;
}
