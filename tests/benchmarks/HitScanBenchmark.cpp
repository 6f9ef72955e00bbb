// Speed of the hit scan: traces in random directions from random rooms of a 16 x 16 grid
// with 200 sprites. Prints traces per second; run it by hand, from a release build for
// figures worth comparing.

#include <chrono>
#include <cmath>
#include <cstdio>

#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"

namespace {

constexpr int TRACES = 200000;
constexpr int COLUMNS = 16;

}  // namespace

// Builds the grid and its sprites untimed, then times one loop that draws random numbers, forms
// both end points and traces, so the printed rate includes that small overhead.
int main() {
  using namespace qenSkarnLevel;
  // Every picture 32 x 64 and opaque (a number no sheet holds reads tile 0).
  const qenFixtures::scratchGameFolder_t folder;
  qenFixtures::LoadTiles(folder.Path(), {{0, {32, 64}}, {1, {32, 64}}});
  qenFixtures::BuildRoomGrid(COLUMNS, COLUMNS, 512);
  PrepareLevel();
  for (int i = 0; i < 200; i++) {
    // 53 shares no factor with 256, so the 200 sprites land in 200 different rooms. For i = 7, 371
    // % 256 gives room 115 (column 3, row 7), so x = 192 + 12 + 18 = 222 and y = -480.
    const int sector = (i * 53) % (COLUMNS * COLUMNS);
    const float x = static_cast<float>(sector % COLUMNS) * 64.0f + 12.0f + static_cast<float>(i % 5) * 9.0f;
    const float y = -(static_cast<float>(sector / COLUMNS) * 64.0f + 32.0f);
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(sector, XYToBuild(x), XYToBuild(-y), ZToBuild(8.0f));
    sprite->cstat = static_cast<uint16_t>(SPRF_BLOCKING | SPRF_HITSCAN | (i % 3 == 0 ? SPRF_WALL : 0));
    sprite->picnum = 0;
    sprite->yrepeat = 16;
    qenSkarnObject* object = GetSpriteObject(static_cast<int>(sprite->index));
    object->Init(sprite, nullptr);
    object->SetOrigin(qenVec3(x, y, 8.0f));
  }
  // A fixed seed gives every run the same rays, which keeps figures comparable.
  uint32_t seed = 1;
  auto next = [&seed]() {
    // The unsigned product wraps modulo 2^32 by design. The low bits of such a generator repeat
    // quickly, so bits 16 to 30 are returned, a value from 0 to 32767.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  clipInfo info;
  int hits = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < TRACES; i++) {
    const int sector = static_cast<int>(next() % (COLUMNS * COLUMNS));
    const qenVec3 from(static_cast<float>(sector % COLUMNS) * 64.0f + 32.0f,
                       -(static_cast<float>(sector / COLUMNS) * 64.0f + 32.0f), 10.0f);
    // A full turn is 2048 steps of 2 pi / 2048 radians; step 512 is a quarter turn and points
    // along +x.
    const float angle = static_cast<float>(next() & 2047) * 0.0030679617f;
    // Each ray spans 512 units, eight rooms' spacing, and drops from height 10 to 8, the height of
    // the sprites' origins.
    const qenVec3 to = from + qenVec3(std::sin(angle) * 512.0f, std::cos(angle) * 512.0f, -2.0f);
    // The sector passed is the room whose centre is the start point, both derived from the same
    // number; keep them in step.
    hits += Collision()->HitScan(info, from, to, &g_nSectors[static_cast<uint32_t>(sector)], false, 0xffffffffu,
                                 SPRF_HITSCAN) ? 1 : 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("hit scan: %d traces (%d hits) through a %d x %d grid with 200 sprites in %.3f s, %.0f traces per second\n",
              TRACES, hits, COLUMNS, COLUMNS, seconds, TRACES / seconds);
  Clear();
  return 0;
}
