// The game-thread part of drawing one view of the generated 4,000-sector benchmark level
// at 1280 x 720: the portal flood and the scene lists (walls, planes, sprites), from 32
// fixed eyes, on the recording back end so that only the game side is timed. Prints the
// mean per view of each part and their sum (goal: at most 2 ms per view); run it by hand,
// from a release build for figures worth comparing. The render part (the recorded
// commands executed on a GPU) is not measured here.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/math/Quat.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderView.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/level/Level.h"
#include "game/resources/ArtTiles.h"
#include "game/view/PortalScanner.h"
#include "game/view/Scene.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/support/TestApp.h"

namespace {

constexpr int VIEWS = 32;
constexpr int FRAMES_PER_VIEW = 50;
constexpr int TILES = 230;  // the picture numbers the benchmark level uses

class benchApp_t : public qenTest::ThrowingApp {
 public:
  benchApp_t() {
    m_windowWidth = 1280;
    m_windowHeight = 720;
  }
};

void NoDraw(const sceneDrawLists_t&) {}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  benchApp_t app;
  qenPlatformApp* previousApp = qenPlatform::cApp;
  qenPlatform::cApp = &app;
  {
    qenBench::TempBase base;
    cvarBasePath.Set(base.Dir().Str().c_str());
    qenSkarnGame::g_gamePath = "/";
    std::vector<qenFixture::artTileSpec_t> tiles;
    for (int t = 0; t < TILES; t++) {
      tiles.push_back(qenFixture::ArtTile(64, 64, [t](uint32_t x, uint32_t y) { return (x + y + t) % 200; }));
    }
    base.Dir().Write("tiles000.art", qenFixture::MakeArt(0, tiles));
    cvarGameThreadRenderCommands.Set("0");
    qenRenderCommandList::RefreshCachedFlag();
    qenRHI::UseNullAdapterForTests();
    Renderer_Init();
    ArtTiles()->OnGameInit();
    qenFixtures::BuildBenchmarkLevel();
    PrepareLevel();
    SceneDrawHook() = NoDraw;

    qenSkarnPortalScanner scanner;
    qenSkarnScene scene;
    double floodTotal = 0.0, buildTotal = 0.0;
    std::vector<double> frames;
    uint64_t vertices = 0;
    for (int i = 0; i < VIEWS; i++) {
      qenRenderView view;
      const int s = qenFixtures::SetupBenchmarkView(i, VIEWS, view);
      for (int n = 0; n <= FRAMES_PER_VIEW; n++) {
        const auto start = std::chrono::steady_clock::now();
        scanner.Flood(view, s);
        const auto flooded = std::chrono::steady_clock::now();
        scene.Build(nullptr, nullptr, view, scanner.VisibleSectors(), false, false, false, false);
        const auto built = std::chrono::steady_clock::now();
        // Each frame starts with fresh command memory, as the main loop's swap gives it.
        qenRenderCommandList::SwapFrames();
        qenRenderCommandList::RunFrameCommands();
        if (n == 0) {
          continue;  // faces, meshes and tile pages made once, as in play
        }
        const double flood = std::chrono::duration<double, std::milli>(flooded - start).count();
        const double build = std::chrono::duration<double, std::milli>(built - flooded).count();
        floodTotal += flood;
        buildTotal += build;
        frames.push_back(flood + build);
      }
      vertices += scene.GetVertexCount();
    }
    std::sort(frames.begin(), frames.end());
    const double count = static_cast<double>(frames.size());
    std::printf("scene, %u sectors, 1280 x 720, %d views: %.0f vertices per view; game-thread part per view: flood "
                "%.4f ms + scene lists %.4f ms = %.4f ms (99th percentile %.4f ms); render part not measured\n",
                g_nSectors.Length(), VIEWS, static_cast<double>(vertices) / VIEWS, floodTotal / count,
                buildTotal / count, (floodTotal + buildTotal) / count, frames[frames.size() * 99 / 100]);
    std::fflush(stdout);
    Clear();
    ArtTiles()->PurgeForTests();
    Renderer_Shutdown();
  }
  qenPlatform::cApp = previousApp;
  return 0;
}
