// The time of one game tic's object pass on a level of 1,000 objects (900 things at rest
// on the floor, 100 dudes walking about) in one large room, in milliseconds per tic (the
// best of five runs of 600 tics), with the processor time of that run. A 60 Hz tic has
// 16.7 ms for everything; the pass should take at most 0.5 ms of it. The same level with
// 100, 2,000 and 5,000 objects (a tenth of them dudes, at the same spacing in a room grown
// to hold them; the larger ones with two runs of 60 tics) shows how the pass scales:
// 5,000 should take at most 6 times 1,000. With the dudes as the last rows, a larger level
// also gives each dude more dudes around it (a deeper block of them); the last lines spread
// the dudes evenly among the things, so that every object has as many neighbours at any size.
// Run it by hand, from a release build for figures worth comparing.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/ObjectPass.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"

namespace {

struct passTime_t {
  double wall = 1e30;  // ms per tic, best run
  double cpu = 0.0;    // ms per tic of processor time in that run
};

constexpr int COLUMNS = 40;

passTime_t MeasurePass(int objects, int runs, int tics, bool spread = false) {
  const int dudeCount = objects / 10;
  const int rows = (objects + COLUMNS - 1) / COLUMNS;
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, std::max(8192, 128 + rows * 300)), 0, -16384);
  builder.Commit();

  skarnActorInfo_s thing;
  thing.flags = ACTOR_MOVEABLE | ACTOR_HASGRAVITY;
  skarnActorInfo_s dude;
  dude.flags = ACTOR_HASGRAVITY;

  std::vector<qenSkarnObject*> dudes;
  for (int i = 0; i < objects; i++) {
    const bool isDude = spread ? i % 10 == 9 : i >= objects - dudeCount;
    const int32_t x = 64 + (i % COLUMNS) * 200;
    const int32_t y = 64 + (i / COLUMNS) * 300;
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, x, y, -2048, isDude ? 201 : 401,
                                                            isDude ? STAT_DUDE : STAT_THING);
    sprite->picnum = 1;
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
    sprite->object->Init(sprite, isDude ? &dude : &thing);
    if (isDude) {
      dudes.push_back(sprite->object);
    }
  }
  // Let the things settle first.
  for (int tic = 0; tic < 120; tic++) {
    RunObjectPass();
    ProcessStatusChanges();
  }
  passTime_t best;
  for (int run = 0; run < runs; run++) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t processorStart = std::clock();
    for (int tic = 0; tic < tics; tic++) {
      for (size_t d = 0; d < dudes.size(); d++) {
        const float a = static_cast<float>((tic + static_cast<int>(d) * 37) % 360) * 0.0174533f;
        dudes[d]->SetVelocityXY(0.5f * std::cos(a), 0.5f * std::sin(a));
      }
      RunObjectPass();
      ProcessStatusChanges();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / tics;
    if (ms < best.wall) {
      best.wall = ms;
      best.cpu = 1000.0 * static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC / tics;
    }
  }
  // Deleted one by one: their network ids go back to the pool.
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    sprite->Delete();
  }
  qenSkarnLevel::Clear();
  return best;
}

}  // namespace

int main() {
  // Every picture 16 x 32 (a number no sheet holds reads tile 0).
  const qenFixtures::scratchGameFolder_t folder;
  qenFixtures::LoadTiles(folder.Path(), {{0, {16, 32}}, {1, {16, 32}}});
  const passTime_t thousand = MeasurePass(1000, 5, 600);
  std::printf("object pass, 900 things at rest and 100 moving dudes: %.4f ms per tic (goal 0.5), processor time %.4f ms\n",
              thousand.wall, thousand.cpu);
  for (int objects : {100, 2000, 5000}) {
    const passTime_t t = MeasurePass(objects, objects > 1000 ? 2 : 5, objects > 1000 ? 60 : 600);
    std::printf("object pass, %d objects: %.4f ms per tic (%.2fx the 1,000), processor time %.4f ms (%.2fx)\n", objects,
                t.wall, t.wall / thousand.wall, t.cpu, t.cpu / thousand.cpu);
  }
  const passTime_t spreadThousand = MeasurePass(1000, 5, 600, true);
  const passTime_t spreadFive = MeasurePass(5000, 2, 60, true);
  std::printf("object pass, dudes spread evenly: 1,000 objects %.4f ms per tic, 5,000 objects %.4f ms (%.2fx), "
              "processor time %.4f and %.4f ms (%.2fx)\n",
              spreadThousand.wall, spreadFive.wall, spreadFive.wall / spreadThousand.wall, spreadThousand.cpu,
              spreadFive.cpu, spreadFive.cpu / spreadThousand.cpu);
  return 0;
}
