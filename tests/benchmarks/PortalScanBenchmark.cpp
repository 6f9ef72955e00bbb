// Portal flood cost per view on the generated 4,000-sector benchmark level, at 1280 x 720:
// 32 fixed eyes spread over the map, each looking its own way. Prints the visible sectors
// and faces projected per flood and the mean, 99th percentile and worst time of one
// flood (on a busy machine the worst is mostly the scheduler's); run it by hand, from a
// release build for figures worth comparing (goal: mean at most 0.25 ms, worst at most
// 1 ms).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/math/Quat.h"
#include "engine/rendering/RenderView.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/view/PortalScanner.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/support/TestApp.h"

namespace {

constexpr int VIEWS = 32;
constexpr int FLOODS_PER_VIEW = 200;

class benchApp_t : public qenTest::ThrowingApp {
 public:
  benchApp_t() {
    m_windowWidth = 1280;
    m_windowHeight = 720;
  }
};

bool PlainTile(int, levelArtTile_t& tile) {
  tile = {64, 64, 0, 0, 6, 6};
  return true;
}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  benchApp_t app;
  qenPlatformApp* previousApp = qenPlatform::cApp;
  qenPlatform::cApp = &app;
  LevelHooks().getArtTile = PlainTile;
  qenFixtures::BuildBenchmarkLevel();
  PrepareLevel();

  qenSkarnPortalScanner scanner;
  std::vector<double> times;
  times.reserve(VIEWS * FLOODS_PER_VIEW);
  uint64_t visible = 0, projected = 0;
  for (int i = 0; i < VIEWS; i++) {
    qenRenderView view;
    const int s = qenFixtures::SetupBenchmarkView(i, VIEWS, view);
    scanner.Flood(view, s);  // faces built once, as in play
    for (int n = 0; n < FLOODS_PER_VIEW; n++) {
      const auto start = std::chrono::steady_clock::now();
      scanner.Flood(view, s);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      times.push_back(ms);
    }
    visible += scanner.VisibleSectors().Length();
    projected += scanner.GetNumFacesProjected();
  }
  double total = 0.0;
  for (double ms : times) {
    total += ms;
  }
  std::sort(times.begin(), times.end());
  std::printf("portal flood, %u sectors, 1280 x 720, %d views: %.1f visible sectors and %.1f faces projected per "
              "flood; mean %.4f ms, 99th percentile %.4f ms, worst %.4f ms\n",
              g_nSectors.Length(), VIEWS, static_cast<double>(visible) / VIEWS,
              static_cast<double>(projected) / VIEWS, total / static_cast<double>(times.size()),
              times[times.size() * 99 / 100], times.back());
  std::fflush(stdout);
  Clear();
  qenPlatform::cApp = previousApp;
  return 0;
}
