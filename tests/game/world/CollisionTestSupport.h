#pragma once
// Set-up of the collision tests: the world-test base, art tiles from a small table (loaded
// as tile sheets by LoadTiles), and objects placed in world units with a solid actor
// definition.

#include <map>

#include "game/core/GameUnits.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/game/WorldTestSupport.h"

namespace qenCollisionTest {

// A 16 x 32 tile: at yrepeat 16 a face sprite reaches 8 units above and below its origin.
inline constexpr int MOVER_TILE = 1;
// A 256 x 32 tile: wall and floor sprites of xrepeat 64 are 8 units wide.
inline constexpr int WIDE_TILE = 2;

inline std::map<int32_t, qenFixtures::testTile_t>& Tiles() {
  static std::map<int32_t, qenFixtures::testTile_t> s_tiles;
  return s_tiles;
}

// The fixture objects' actor definitions: a solid one (it collides with other objects'
// sprites and stands on them) and a semisolid one.
inline skarnActorInfo_s& SolidActor() {
  static skarnActorInfo_s s_actor;
  return s_actor;
}
inline skarnActorInfo_s& SemisolidActor() {
  static skarnActorInfo_s s_actor;
  s_actor.flags = ACTOR_SEMISOLID;
  return s_actor;
}

class CollisionTest : public qenGameTest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    qenSkarnLevel::Clear();
    Tiles() = {{0, {64, 64}}, {MOVER_TILE, {16, 32}}, {WIDE_TILE, {256, 32}}};
    LoadTiles();
  }
  void TearDown() override {
    qenSkarnLevel::Clear();
    qenFixtures::UnloadTiles();
    WorldTest::TearDown();
  }

  // The table's tiles for the art-tile manager (numbers not in it read tile 0).
  void LoadTiles() { qenFixtures::LoadTiles(m_base.Path(), Tiles()); }

  // A sprite with its object at a world position, facing yaw 0 (world +y).
  static qenSkarnObject* AddObject(int sector, const qenVec3& at, uint16_t cstat = 0, uint8_t clipdist = 0,
                                   uint16_t type = 0, int16_t picnum = MOVER_TILE) {
    sprite_s* sprite =
        qenFixtures::LevelBuilder::AddSprite(sector, XYToBuild(at.x), XYToBuild(-at.y), ZToBuild(at.z), type);
    sprite->cstat = cstat;
    sprite->clipdist = clipdist;
    sprite->picnum = picnum;
    sprite->xrepeat = 64;
    sprite->yrepeat = 16;
    sprite->ang = 1536;  // world yaw 0
    qenSkarnObject* object = qenSkarnLevel::GetSpriteObject(static_cast<int>(sprite->index));
    object->Init(sprite, nullptr);
    object->m_pActorInfo = &SolidActor();
    object->SetOrigin(at);
    object->m_yaw = 0.0f;
    return object;
  }

  // Moves the object by the velocity with the flags of a dude and its wall mask.
  static clipInfo Move(qenSkarnObject* object, const qenVec3& velocity, uint32_t flags = CLIPF_FLOOR | CLIPF_CEILING,
                       uint32_t wallMask = 0x3001) {
    object->SetVelocity(velocity);
    clipInfo info;
    Collision()->ClipMove(info, object, flags, wallMask);
    return info;
  }
};

}  // namespace qenCollisionTest
