// Speed of the clipped move: a dude walking at random through a 10 x 10 grid of rooms
// among 64 blocking sprites, each move with its floor and ceiling refresh. Prints moves
// per second; run it by hand, from a release build for figures worth comparing.

#include <chrono>
#include <cstdio>

#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/definitions/ActorInfo.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"

namespace {

constexpr int MOVES = 200000;

// Every sprite solid: an actor definition that is not semisolid.
skarnActorInfo_s& SolidActor() {
  static skarnActorInfo_s s_actor;
  return s_actor;
}

qenSkarnObject* Place(int sector, float x, float y, uint16_t cstat, uint8_t clipdist) {
  sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(sector, XYToBuild(x), XYToBuild(-y), ZToBuild(8.0f));
  sprite->cstat = cstat;
  sprite->clipdist = clipdist;
  sprite->picnum = 0;
  sprite->yrepeat = 16;
  qenSkarnObject* object = qenSkarnLevel::GetSpriteObject(static_cast<int>(sprite->index));
  object->Init(sprite, nullptr);
  object->m_pActorInfo = &SolidActor();
  object->SetOrigin(qenVec3(x, y, 8.0f));
  return object;
}

}  // namespace

int main() {
  using namespace qenSkarnLevel;
  // Every picture 32 x 64 (a number no sheet holds reads tile 0).
  const qenFixtures::scratchGameFolder_t folder;
  qenFixtures::LoadTiles(folder.Path(), {{0, {32, 64}}, {1, {32, 64}}});
  qenFixtures::BuildRoomGrid(10, 10, 512);
  PrepareLevel();
  for (int i = 0; i < 64; i++) {
    const int sector = (i * 37) % 100;
    Place(sector, static_cast<float>(sector % 10) * 64.0f + 16.0f + static_cast<float>(i % 4) * 8.0f,
          -(static_cast<float>(sector / 10) * 64.0f + 40.0f), SPRF_BLOCKING, 8);
  }
  qenSkarnObject* dude = Place(55, 352.0f, -352.0f, SPRF_BLOCKING, 16);
  uint32_t seed = 1;
  clipInfo info;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < MOVES; i++) {
    seed = seed * 1103515245u + 12345u;
    const float angle = static_cast<float>((seed >> 16) & 2047) * 0.0030679617f;
    dude->SetVelocity(qenVec3(std::sin(angle) * 6.0f, std::cos(angle) * 6.0f, 0.0f));
    Collision()->ClipMove(info, dude, CLIPF_FLOOR | CLIPF_CEILING | CLIPF_FOLLOWSLOPE, 0x3001);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("clip move: %d moves among 64 sprites in 100 sectors in %.3f s, %.0f moves per second (%.2f us each)\n",
              MOVES, seconds, MOVES / seconds, seconds * 1e6 / MOVES);
  Clear();
  return 0;
}
