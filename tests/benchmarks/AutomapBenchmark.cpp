// The automap of a generated 2,000-sector level (the benchmark level's first 2,000 rooms,
// every one mapped, zoomed out so the whole level is in view, markers on) recorded as
// render commands on a thread of its own, as the game thread records it: the recording
// time per frame, the frame memory of the commands and the vertex pool's share. Prints
// the figures (goal: below 2 ms and 4 MiB); run it by hand, from a release build for
// figures worth comparing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "game/view/Automap.h"
#include "game/core/VertexPool.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/BenchmarkLevel.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/RffFixture.h"

namespace {

constexpr int kSectors = 2000;
constexpr int kFrames = 300;
constexpr int kTiles = 230;  // the picture numbers the benchmark level uses

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  qenBench::TempBase base;
  qenSkarnGame::g_gamePath = "/";
  std::vector<qenFixture::artTileSpec_t> tiles;
  for (int t = 0; t < kTiles; t++) {
    tiles.push_back(qenFixture::ArtTile(64, 64, [t](uint32_t x, uint32_t y) { return (x + y + t) % 200; }));
  }
  base.Dir().Write("tiles000.art", qenFixture::MakeArt(0, tiles));
  // The palettes and shade tables the map's floors bind.
  base.Dir().Write("TABLES.RFF", qenFixture::BuildRff(qenFixture::PaletteTableLumps()));
  qenRHI::UseNullAdapterForTests();
  Renderer_Init();
  qenRenderCommandList::Init();
  cvarGameThreadRenderCommands.Set("1");
  qenRenderCommandList::RefreshCachedFlag();
  ArtTiles()->OnGameInit();
  g_cRFF.AddFile("TABLES.RFF");
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();

  qenFixtures::BuildBenchmarkLevel(kSectors);
  PrepareLevel();
  for (sector_s& sector : g_nSectors) {
    sector.bSeen = true;
  }
  // Every sprite with its object (each a marker); every tenth lies flat on the floor.
  for (uint32_t i = 0; i < g_nSprites.Length(); i++) {
    sprite_s* sprite = g_nSprites[i];
    GetSpriteObject(static_cast<int>(sprite->index))->Init(sprite, nullptr);
    if (i % 10 == 0) {
      sprite->cstat |= SPRF_FLOOR;
    }
  }

  ResetPlayerMgr();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  PlayerView(player)->ComputeRect(1280, 720);
  player->m_pObject = g_nSprites[0]->object;
  auto* automap = static_cast<qenSkarnAutomapLocal*>(PlayerAutomap(player));
  automap->SetActive(true);
  automap->SetFollowMode(false);
  automap->m_bMarkers = true;
  // The level's middle, zoomed all the way out.
  const float width = static_cast<float>(qenFixtures::BENCHMARK_COLUMNS * qenFixtures::BENCHMARK_ROOM);
  const float rows = static_cast<float>((kSectors + qenFixtures::BENCHMARK_COLUMNS - 1) / qenFixtures::BENCHMARK_COLUMNS);
  automap->m_vPosition = qenVec3(width * 0.5f, -rows * (qenFixtures::BENCHMARK_ROOM + 64) * 0.5f, 0.0f);
  automap->m_fZoom = qenSkarnAutomapLocal::MAX_ZOOM;
  automap->m_positionLerp.Reset();
  automap->m_zoomLerp.Reset();

  using clock = std::chrono::steady_clock;
  std::vector<double> micros;
  uint32_t bytes = 0;
  uint32_t vertices = 0;
  uint32_t indices = 0;
  for (int frame = 0; frame < kFrames; frame++) {
    qenRHI::cState->SwapBuffers();
    qenRenderCommandList::SwapFrames();
    const uint32_t before = qenRenderCommandList::GetCurrentFrameData()->offset.load();
    double elapsed = 0.0;
    // Off the main thread the commands are recorded, not run.
    std::thread recorder([&elapsed, automap] {
      const auto start = clock::now();
      automap->Draw();
      elapsed = std::chrono::duration<double, std::micro>(clock::now() - start).count();
    });
    recorder.join();
    micros.push_back(elapsed);
    bytes = qenRenderCommandList::GetCurrentFrameData()->offset.load() - before;
    vertices = VertexPool().GetVertexCount();
    indices = VertexPool().GetIndexCount();
    qenRenderCommandList::ExecuteCommands(qenRenderCommandList::GetCurrentIndex());
  }
  std::sort(micros.begin(), micros.end());
  const double poolBytes = static_cast<double>(vertices) * sizeof(qenSkarnPoolVertex) + indices * 4.0;
  std::printf("Automap of %d mapped sectors (%u walls, %u sprites): recording median %.2f ms, 99th percentile %.2f ms; "
              "frame memory %.1f KiB in commands, %.1f KiB of pool geometry (%u vertices, %u indices)\n",
              kSectors, g_nWalls.Length(), g_nSprites.Length(), micros[micros.size() / 2] / 1000.0,
              micros[micros.size() * 99 / 100] / 1000.0, static_cast<double>(bytes) / 1024.0, poolBytes / 1024.0,
              vertices, indices);

  qenRenderCommandList::FlushCommands();
  player->m_pObject = nullptr;
  ResetPlayerMgr();
  VertexPool().ResetForTests();
  qenSkarnLevel::Clear();
  ArtTiles()->PurgeForTests();
  g_cRFF.OnShutdown();
  Renderer_Shutdown();
  return 0;
}
