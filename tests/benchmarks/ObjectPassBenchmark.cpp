// The time of one game tic's object pass on a level of 1,000 objects (900 things at rest
// on the floor, 100 dudes walking about) in one large room, in milliseconds per tic (the
// best of five runs of 600 tics). A 60 Hz tic has 16.7 ms for everything; the pass should
// take at most 0.5 ms of it. Run it by hand, from a release build for figures worth comparing.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/world/Object.h"
#include "game/world/ObjectPass.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/LevelBuilder.h"

namespace {

bool Tile(int, levelArtTile_t& tile) {
  tile = levelArtTile_t{16, 32, 0, 0, 4, 5};
  return true;
}

}  // namespace

int main() {
  LevelHooks().getArtTile = Tile;
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 8192), 0, -16384);
  builder.Commit();

  skarnActorInfo_s thing;
  thing.flags = ACTOR_MOVEABLE | ACTOR_HASGRAVITY;
  skarnActorInfo_s dude;
  dude.flags = ACTOR_HASGRAVITY;

  qenSkarnObject* dudes[100] = {};
  for (int i = 0; i < 1000; i++) {
    const bool isDude = i >= 900;
    const int32_t x = 64 + (i % 40) * 200;
    const int32_t y = 64 + (i / 40) * 300;
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, x, y, -2048, isDude ? 201 : 401,
                                                            isDude ? STAT_DUDE : STAT_THING);
    sprite->picnum = 1;
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
    sprite->object->Init(sprite, isDude ? &dude : &thing);
    if (isDude) {
      dudes[i - 900] = sprite->object;
    }
  }
  // Let the things settle first.
  for (int tic = 0; tic < 120; tic++) {
    RunObjectPass();
    ProcessStatusChanges();
  }
  double best = 1e30;
  for (int run = 0; run < 5; run++) {
    const auto start = std::chrono::steady_clock::now();
    for (int tic = 0; tic < 600; tic++) {
      for (int d = 0; d < 100; d++) {
        const float a = static_cast<float>((tic + d * 37) % 360) * 0.0174533f;
        dudes[d]->m_vVelocity.x = 0.5f * std::cos(a);
        dudes[d]->m_vVelocity.y = 0.5f * std::sin(a);
      }
      RunObjectPass();
      ProcessStatusChanges();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 600.0;
    best = std::min(best, ms);
  }
  std::printf("object pass, 900 things at rest and 100 moving dudes: %.4f ms per tic\n", best);
  // Deleted one by one: their network ids go back to the pool.
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    sprite->Delete();
  }
  qenSkarnLevel::Clear();
  return 0;
}
