// One view of the generated 4,000-sector benchmark level drawn on OpenGL (SDL's offscreen
// driver, Mesa llvmpipe) at 1280 x 720, from 32 fixed eyes: the game-thread part (portal
// flood and scene lists) and the render part (scene target, the recorded world draws,
// the swap, waiting until the device is done) timed apart. Prints the mean and 99th
// percentile per view of each part and the machine's load average (goal: game-thread part
// at most 2 ms, render part at most 33 ms per view); run it by hand, from a release build
// for figures worth comparing. llvmpipe renders on the processor, so its figure depends on
// the cores the machine leaves it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/rendering/RenderView.h"
#include "game/view/PortalScanner.h"
#include "game/view/Scene.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/game/view/ScenePixelSupport.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

constexpr int VIEWS = 32;
constexpr int FRAMES_PER_VIEW = 10;

sceneDrawLists_t g_lists;
void KeepLists(const sceneDrawLists_t& lists) { g_lists = lists; }

double Milliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void PrintLoad(const char* when) {
  double load[3] = {-1.0, -1.0, -1.0};
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) {
      load[0] = -1.0;
    }
    std::fclose(file);
  }
  std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

class benchScene_t : public qenScenePixels::ScenePixelTest<qenGLTest::GLDeviceTest> {
 public:
  bool Start() {
    SetUp();
    return !HasFatalFailure();
  }
  void Stop() { TearDown(); }

  void Run() {
    using namespace qenSkarnLevel;
    qenFixtures::BuildBenchmarkLevel();
    PrepareLevel();
    SceneDrawHook() = KeepLists;
    PrintLoad("before");
    qenSkarnPortalScanner scanner;
    qenSkarnScene scene;
    std::vector<double> game, render;
    double vertices = 0.0;
    for (int i = 0; i < VIEWS; i++) {
      qenRenderView view;
      const int s = qenFixtures::SetupBenchmarkView(i, VIEWS, view);
      for (int n = 0; n <= FRAMES_PER_VIEW; n++) {
        const auto start = std::chrono::steady_clock::now();
        scanner.Flood(view, s);
        g_lists = sceneDrawLists_t();
        scene.Build(nullptr, nullptr, view, scanner.VisibleSectors(), false, false, false, false);
        const auto built = std::chrono::steady_clock::now();
        qenSkarnSceneDraw::BeginSceneTarget();
        view.SetupView();
        qenSkarnSceneDraw::RecordSceneDraws(g_lists);
        Gpu().SwapBuffers();
        Gpu().Finish();
        const auto drawn = std::chrono::steady_clock::now();
        // Each frame starts with fresh command memory, as the main loop's swap gives it.
        qenRenderCommandList::SwapFrames();
        qenRenderCommandList::RunFrameCommands();
        if (n == 0) {
          continue;  // faces, meshes, tile pages and programs made once, as in play
        }
        game.push_back(Milliseconds(start, built));
        render.push_back(Milliseconds(built, drawn));
      }
      vertices += static_cast<double>(scene.GetVertexCount());
    }
    SceneDrawHook() = qenSkarnSceneDraw::RecordSceneDraws;
    auto mean = [](const std::vector<double>& v) {
      double total = 0.0;
      for (double x : v) {
        total += x;
      }
      return total / static_cast<double>(v.size());
    };
    auto percentile = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() * 99 / 100];
    };
    std::printf(
        "view frame on %s, %u sectors, %d x %d, %d views: %.0f vertices per view; game-thread part %.4f ms "
        "(99th percentile %.4f ms), render part %.3f ms (99th percentile %.3f ms) per view\n",
        ctx().m_szRenderer.c_str(), g_nSectors.Length(), PixelWidth(), PixelHeight(), VIEWS, vertices / VIEWS,
        mean(game), percentile(game), mean(render), percentile(render));
    PrintLoad("after");
    std::fflush(stdout);
  }

 protected:
  void TestBody() override {}
  int PixelWidth() const override { return 1280; }
  int PixelHeight() const override { return 720; }
  int WindowWidth() const override { return PixelWidth(); }
  int WindowHeight() const override { return PixelHeight(); }
  bool FirstStart() const override { return false; }
  // The picture numbers the benchmark level uses.
  int LastTile() const override { return 229; }
  void ServeFile(const std::string& name, const std::string& text) override { m_pak.Set(name, text); }
};

}  // namespace

int main() {
  benchScene_t bench;
  if (!bench.Start()) {
    std::fprintf(stderr, "view frame benchmark: no OpenGL device\n");
    return 1;
  }
  bench.Run();
  bench.Stop();
  return 0;
}
