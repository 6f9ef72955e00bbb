// One HUD frame of four local users recorded as render commands on a thread of its own
// (as the game thread records them): the recording time per frame and the frame memory
// the commands take. The recorded commands then run on the null back end, outside the
// timing. Prints the figures and the whole run's time; run it by hand.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/core/GamePath.h"
#include "game/flow/Game.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/RffFixture.h"

namespace {
constexpr int kFrames = 2000;
constexpr int kUsers = 4;
}  // namespace

int main() {
  qenBench::TempBase base;
  base.Dir().Write("tiles000.art", qenFixture::SampleTileSheet());
  // The palettes and shade tables the frame binds.
  base.Dir().Write("TABLES.RFF", qenFixture::BuildRff(qenFixture::PaletteTableLumps()));
  qenRHI::UseNullAdapterForTests();
  Renderer_Init();
  qenRenderCommandList::Init();
  cvarGameThreadRenderCommands.Set("1");
  qenSkarnGame::g_gamePath = "/";
  ArtTiles()->OnGameInit();
  g_cRFF.AddFile("TABLES.RFF");
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();

  ResetPlayerMgr();
  PlayerMgr()->InitLocalPlayers(kUsers);
  Hud().Init();
  for (int user = 0; user < kUsers; user++) {
    qenSkarnPlayerHud::CreateWidgets(*PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(user)), user);
  }
  Hud().Tick();

  using clock = std::chrono::steady_clock;
  std::vector<double> micros;
  std::vector<uint32_t> bytes;
  const auto runStart = clock::now();
  for (int frame = 0; frame < kFrames; frame++) {
    qenRenderCommandList::SwapFrames();
    const uint32_t before = qenRenderCommandList::GetCurrentFrameData()->offset.load();
    double elapsed = 0.0;
    // Off the main thread the commands are recorded, not run.
    std::thread recorder([&elapsed] {
      const auto start = clock::now();
      Hud().Draw();
      elapsed = std::chrono::duration<double, std::micro>(clock::now() - start).count();
    });
    recorder.join();
    micros.push_back(elapsed);
    bytes.push_back(qenRenderCommandList::GetCurrentFrameData()->offset.load() - before);
    qenRenderCommandList::ExecuteCommands(qenRenderCommandList::GetCurrentIndex());
    // The null back end logs every call it runs; kept, the log would grow over the frames
    // and copying it would become the benchmark.
    qenRHINull::ClearCallLog();
  }
  std::sort(micros.begin(), micros.end());
  std::printf("HUD frame of %d local users: recording median %.1f us, 99th percentile %.1f us; frame memory %u bytes "
              "(%.1f KiB)\n",
              kUsers, micros[micros.size() / 2], micros[micros.size() * 99 / 100], bytes.back(),
              static_cast<double>(bytes.back()) / 1024.0);
  std::printf("%d frames recorded and run in %.2f s\n", kFrames,
              std::chrono::duration<double>(clock::now() - runStart).count());

  Hud().ResetForTests();
  qenRenderCommandList::FlushCommands();
  ArtTiles()->PurgeForTests();
  g_cRFF.OnShutdown();
  Renderer_Shutdown();
  return 0;
}
