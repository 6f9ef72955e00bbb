// GetTileTexture calls per second for tiles already in a page: 256 tiles of 32 x 32 are
// copied in once, then looked up round after round (each lookup finds its block and
// touches it). Prints the figure; run it by hand.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/rendering/RenderResource.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/resources/ArtTiles.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/ArtWriters.h"

namespace {

constexpr int TILES = 256;
constexpr int ROUNDS = 4000;

}  // namespace

int main() {
  qenBench::TempBase base;
  const qenTest::TempDir& dir = base.Dir();
  // The pages make textures: the recording null back end stands in for a GPU.
  qenRHI::UseNullAdapterForTests();
  Renderer_Init();

  std::vector<qenFixture::artTileSpec_t> tiles;
  for (int i = 0; i < TILES; i++) {
    tiles.push_back(qenFixture::ArtTile(32, 32, [i](uint32_t x, uint32_t y) { return (x + y + i) % 255; }));
  }
  dir.Write("tiles000.art", qenFixture::MakeArt(0, tiles));
  qenSkarnGame::g_gamePath = "/";
  ArtTiles()->OnGameInit();

  uint64_t placed = 0;
  for (int i = 0; i < TILES; i++) {
    placed += ArtTiles()->GetTileTexture(i, false, nullptr, 0).block != nullptr;
  }
  using clock = std::chrono::steady_clock;
  uint64_t found = 0;
  const auto start = clock::now();
  for (int round = 0; round < ROUNDS; round++) {
    for (int i = 0; i < TILES; i++) {
      found += ArtTiles()->GetTileTexture(i, false, nullptr, 0).size;
    }
  }
  const double seconds = std::chrono::duration<double>(clock::now() - start).count();
  std::printf("GetTileTexture of tiles in the page: %.0f calls per second (%llu of %d placed, %llu bytes seen)\n",
              static_cast<double>(ROUNDS) * TILES / seconds, static_cast<unsigned long long>(placed), TILES,
              static_cast<unsigned long long>(found));

  ArtTiles()->PurgeForTests();
  Renderer_Shutdown();
  return 0;
}
