// The sprite grid of the floor and ceiling range and the clip move's contacts: random
// moves through every kind of write, insertions, removals, sector changes, script runs
// and rewritten sector lists, each query compared with the full scan of the sector.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/script/ScriptManager.h"
#include "game/world/Collision.h"
#include "game/world/SpriteIndex.h"
#include "tests/game/world/CollisionTestSupport.h"

using namespace qenSkarnLevel;
using qenCollisionTest::CollisionTest;

namespace {

struct gridRange_t {
  float ceiling = 0.0f, ceilingLimit = 0.0f, floor = 0.0f, floorLimit = 0.0f;
  qenSkarnObject* stepped = nullptr;
  qenSkarnObject* underside = nullptr;
  bool operator==(const gridRange_t& o) const {
    return ceiling == o.ceiling && ceilingLimit == o.ceilingLimit && floor == o.floor &&
           floorLimit == o.floorLimit && stepped == o.stepped && underside == o.underside;
  }
};

gridRange_t GridRange(qenSkarnObject* object, bool fullScan) {
  qenSkarnSpriteIndex::SetBypass(fullScan);
  gridRange_t r;
  Collision()->GetZRange(object, &g_nSectors[static_cast<uint32_t>(object->m_pSpriteOwner->sectnum)],
                         object->GetOrigin(), r.ceiling, r.ceilingLimit, r.floor, r.floorLimit, 0x3001,
                         0xffffffffu);
  r.stepped = Collision()->m_pSteppedObject;
  r.underside = Collision()->m_pUndersideObject;
  qenSkarnSpriteIndex::SetBypass(false);
  return r;
}

struct gridMove_t {
  qenVec3 origin, velocity, normal;
  float fraction = 0.0f;
  uint32_t result = 0;
  qenSkarnObject* contact = nullptr;
  bool operator==(const gridMove_t& o) const {
    return origin == o.origin && velocity == o.velocity && normal == o.normal && fraction == o.fraction &&
           result == o.result && contact == o.contact;
  }
};

// The clipped move from the object's place, undone afterwards; false when it left the
// sector (the way back would reorder the sector's list).
bool GridMove(qenSkarnObject* object, const qenVec3& velocity, bool fullScan, gridMove_t& out) {
  const qenVec3 origin = object->GetOrigin();
  const int sector = object->m_pSpriteOwner->sectnum;
  const float floorHeight = object->m_fFloorHeight, ceilingHeight = object->m_fCeilingHeight;
  qenSkarnSpriteIndex::SetBypass(fullScan);
  object->SetVelocity(velocity);
  clipInfo info;
  Collision()->ClipMove(info, object, CLIPF_FLOOR | CLIPF_CEILING, 0x3001);
  qenSkarnSpriteIndex::SetBypass(false);
  out.origin = object->GetOrigin();
  out.velocity = object->GetVelocity();
  out.normal = info.vContactNormal;
  out.fraction = info.fraction;
  out.result = info.clipResult;
  out.contact = Collision()->m_pContactObject;
  const bool stayed = object->m_pSpriteOwner->sectnum == sector;
  object->SetOrigin(origin);
  object->SetVelocity(qenVec3());
  object->m_fFloorHeight = floorHeight;
  object->m_fCeilingHeight = ceilingHeight;
  return stayed;
}

// Whether the grid gives the sprite for an x/y box of its sector (the grid must answer).
bool GridGivesSprite(int sprite, float minX, float minY, float maxX, float maxY) {
  const int sector = g_nSprites[static_cast<uint32_t>(sprite)]->sectnum;
  int count = 0;
  const int32_t* items = g_sectorSpriteList.Items(sector, count);
  qenArray<int32_t> order;
  EXPECT_TRUE(qenSkarnSpriteIndex::Candidates(sector, items, count, minX, minY, maxX, maxY, order));
  for (uint32_t k = 0; k < order.Length(); k++) {
    if (items[order[k]] == sprite) {
      return true;
    }
  }
  return false;
}

}  // namespace

TEST_F(CollisionTest, EverySetterFilesTheObjectAgainInTheGrid) {
  // A crowded room, so that the grid answers, and its check off, so that its answer is all
  // a query sees: an object filed far away is given for a box near the mover only once a
  // setter has filed it again, by its new position or by the reach of its new velocity.
  qenFixtures::BuildRoomRow(4096, {{0, -8192}});
  PrepareLevel();
  for (int i = 0; i < 140; i++) {
    AddObject(0, qenVec3(static_cast<float>(16 + 3 * i), -400.0f, 0.0f), SPRF_BLOCKING, 8);
  }
  const qenVec3 far(400.0f, -250.0f, 0.0f), near(100.0f, -100.0f, 0.0f);
  qenSkarnObject* object = AddObject(0, far, SPRF_BLOCKING, 8);
  const int sprite = static_cast<int>(object->m_pSpriteOwner->index);
  const qenVec3 toNear = near - far;
  const struct {
    const char* setter;
    void (*write)(qenSkarnObject* object, const qenVec3& toNear);
  } rows[] = {
      {"SetOrigin", [](qenSkarnObject* o, const qenVec3& d) { o->SetOrigin(o->GetOrigin() + d); }},
      {"AddOrigin", [](qenSkarnObject* o, const qenVec3& d) { o->AddOrigin(d); }},
      {"SetOriginXY",
       [](qenSkarnObject* o, const qenVec3& d) {
         o->SetOriginXY(o->GetOrigin().x + d.x, o->GetOrigin().y + d.y);
       }},
      {"SetVelocity", [](qenSkarnObject* o, const qenVec3& d) { o->SetVelocity(d); }},
      {"AddVelocity", [](qenSkarnObject* o, const qenVec3& d) { o->AddVelocity(d); }},
      {"SetVelocityXY", [](qenSkarnObject* o, const qenVec3& d) { o->SetVelocityXY(d.x, d.y); }},
  };
  qenSkarnSpriteIndex::SetCheckOverride(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.setter);
    object->SetOrigin(far);
    object->SetVelocity(qenVec3());
    const qenSkarnSpriteIndex::passScope_t pass;
    EXPECT_FALSE(GridGivesSprite(sprite, near.x - 4.0f, near.y - 4.0f, near.x + 4.0f, near.y + 4.0f));
    row.write(object, toNear);
    EXPECT_TRUE(GridGivesSprite(sprite, near.x - 4.0f, near.y - 4.0f, near.x + 4.0f, near.y + 4.0f));
  }
  qenSkarnSpriteIndex::SetCheckOverride(-1);
}

TEST_F(CollisionTest, EverySpriteRecordSetterFilesTheSpriteAgainInTheGrid) {
  // As above for what the grid reads of the sprite record: a face sprite of a small reach,
  // filed away from the box, is given for it once its shape, clip distance or bound object
  // changes through the record's setter (a floor sprite, a wide reach and a sprite without
  // an object are given for every box of their sector).
  qenFixtures::BuildRoomRow(4096, {{0, -8192}});
  PrepareLevel();
  for (int i = 0; i < 140; i++) {
    AddObject(0, qenVec3(static_cast<float>(16 + 3 * i), -400.0f, 0.0f), SPRF_BLOCKING, 8);
  }
  const qenVec3 far(400.0f, -250.0f, 0.0f), near(200.0f, -250.0f, 0.0f);
  qenSkarnObject* object = AddObject(0, far, SPRF_BLOCKING, 8);
  sprite_s* record = object->m_pSpriteOwner;
  const int sprite = static_cast<int>(record->index);
  const struct {
    const char* setter;
    void (*write)(sprite_s* record);
  } rows[] = {
      {"SetCstat", [](sprite_s* r) { r->SetCstat(static_cast<uint16_t>(r->cstat | SPRF_FLOOR)); }},
      {"SetClipdist", [](sprite_s* r) { r->SetClipdist(255); }},
      {"SetObject", [](sprite_s* r) { r->SetObject(nullptr); }},
  };
  qenSkarnSpriteIndex::SetCheckOverride(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.setter);
    record->cstat = SPRF_BLOCKING;
    record->clipdist = 8;
    record->object = object;
    const qenSkarnSpriteIndex::passScope_t pass;
    EXPECT_FALSE(GridGivesSprite(sprite, near.x - 4.0f, near.y - 4.0f, near.x + 4.0f, near.y + 4.0f));
    row.write(record);
    EXPECT_TRUE(GridGivesSprite(sprite, near.x - 4.0f, near.y - 4.0f, near.x + 4.0f, near.y + 4.0f));
  }
  record->object = object;
  qenSkarnSpriteIndex::SetCheckOverride(-1);
}

TEST_F(CollisionTest, TheSpriteGridAnswersAsTheFullScanThroughRandomChanges) {
  // Two rooms of 512 units side by side, crowded: face sprites of several clip distances
  // (many on the same spots, so that ties between equal heights matter), wall and floor
  // sprites, sprites that do not block.
  qenFixtures::BuildRoomRow(4096, {{0, -8192}, {0, -8192}});
  PrepareLevel();
  qenSkarnSpriteIndex::SetCheckOverride(1);
  std::mt19937 random(12345);
  auto uniform = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); };
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  auto spot = [&](int room) {
    // Snapped to 16 units, so that sprites share places and heights.
    return qenVec3(static_cast<float>(room * 512 + 16 + 16 * pick(30)), -static_cast<float>(16 + 16 * pick(30)),
                   static_cast<float>(8 * pick(3)));
  };
  const uint16_t shapes[] = {SPRF_BLOCKING, SPRF_BLOCKING, SPRF_BLOCKING | SPRF_HITSCAN, SPRF_BLOCKING | SPRF_WALL,
                             SPRF_BLOCKING | SPRF_FLOOR, 0};
  std::vector<qenSkarnObject*> objects;
  auto add = [&]() {
    const int room = pick(2);
    const uint16_t cstat = shapes[pick(6)];
    const int16_t tile = (cstat & SPRF_RMASK) ? qenCollisionTest::WIDE_TILE : qenCollisionTest::MOVER_TILE;
    objects.push_back(AddObject(room, spot(room), cstat, static_cast<uint8_t>(4 * pick(12)), 0, tile));
  };
  // Over 128 to a room: smaller sectors are scanned without the grid.
  for (int i = 0; i < 320; i++) {
    add();
  }

  const uint32_t missesBefore = qenSkarnSpriteIndex::Misses();
  const uint32_t answeredBefore = qenSkarnSpriteIndex::Answered();
  int moves = 0;
  {
    const qenSkarnSpriteIndex::passScope_t pass;
    for (int step = 0; step < 600; step++) {
      SCOPED_TRACE(step);
      qenSkarnObject* object = objects[static_cast<size_t>(pick(static_cast<int>(objects.size())))];
      sprite_s* sprite = object->m_pSpriteOwner;
      switch (pick(11)) {
        case 0: {  // a C++ write of the position, through the setter
          const float dx = uniform(-150.0f, 150.0f);
          const float dy = uniform(-150.0f, 150.0f);
          object->AddOrigin(qenVec3(dx, dy, 0.0f));
          break;
        }
        case 1:  // through the getter, as the scripts' binding does
          object->ScriptOrigin() = spot(pick(2));
          break;
        case 2: {  // a reference kept and written later, after queries
          qenVec3& velocity = object->ScriptVelocity();
          (void)GridRange(objects[0], false);
          velocity.x = uniform(-300.0f, 300.0f);
          velocity.y = uniform(-300.0f, 300.0f);
          break;
        }
        case 3:  // the velocity, through the setter
          object->SetVelocity(qenVec3(uniform(-40.0f, 40.0f), uniform(-40.0f, 40.0f), 0.0f));
          break;
        case 4:  // clip distance and shape, marked
          sprite->clipdist = static_cast<uint8_t>(4 * pick(64));
          sprite->cstat = shapes[pick(6)];
          qenSkarnSpriteIndex::MovedSprite(static_cast<int>(sprite->index));
          break;
        case 5:  // a new sprite during the pass
          add();
          break;
        case 6:  // a sprite leaves the level
          if (objects.size() > 300 && object != objects[0]) {
            sprite->Delete();
            objects.erase(std::find(objects.begin(), objects.end(), object));
          }
          break;
        case 7:  // into the other room's list, without moving
          sprite->ChangeSector(1 - sprite->sectnum);
          break;
        case 8: {  // a script run writes sprite fields directly
          const qenScriptRuns::scope_t run;
          sprite->clipdist = 255;
          object->ScriptOrigin() = spot(pick(2));
          (void)GridRange(objects[0], false);
          break;
        }
        case 9:  // the sector lists' arrays written as a save's load does, positions with them
          (void)g_sectorSpriteList.ArchivedArray(0);
          object->SetOriginXY(object->GetOrigin().x + 200.0f, object->GetOrigin().y);
          break;
        default:  // an unmarked write of the clip distance, then the object's step ends
          sprite->clipdist = static_cast<uint8_t>(4 * pick(64));
          qenSkarnSpriteIndex::MovedSprite(static_cast<int>(sprite->index));
          break;
      }
      for (int q = 0; q < 4; q++) {
        qenSkarnObject* probe = objects[static_cast<size_t>(pick(static_cast<int>(objects.size())))];
        EXPECT_TRUE(GridRange(probe, false) == GridRange(probe, true));
        const qenVec3 velocity(uniform(-12.0f, 12.0f), uniform(-12.0f, 12.0f), 0.0f);
        gridMove_t indexed, full;
        if (GridMove(probe, velocity, false, indexed) && GridMove(probe, velocity, true, full)) {
          EXPECT_TRUE(indexed == full);
          moves++;
        }
      }
    }
  }
  qenSkarnSpriteIndex::SetCheckOverride(-1);
  EXPECT_EQ(qenSkarnSpriteIndex::Misses(), missesBefore);
  // The grid answered most queries itself, and the moves were compared.
  EXPECT_GT(qenSkarnSpriteIndex::Answered() - answeredBefore, 3000u);
  EXPECT_GT(moves, 1000);
}

TEST_F(CollisionTest, OutsideThePassTheQueriesScanTheSector) {
  qenFixtures::BuildRoomRow(4096, {{0, -8192}});
  PrepareLevel();
  for (int i = 0; i < 140; i++) {
    AddObject(0, qenVec3(static_cast<float>(16 + 3 * i), -64.0f, 0.0f), SPRF_BLOCKING, 8);
  }
  qenSkarnObject* mover = AddObject(0, qenVec3(64.0f, -64.0f, 40.0f), 0, 8);
  const uint32_t before = qenSkarnSpriteIndex::Answered();
  // A write outside a pass, where the setter's mark finds no grid, is seen at once.
  qenSkarnLevel::g_nSprites[3]->object->SetOrigin(qenVec3(64.0f, -64.0f, 16.0f));
  EXPECT_EQ(GridRange(mover, false).stepped, qenSkarnLevel::g_nSprites[3]->object);
  EXPECT_EQ(qenSkarnSpriteIndex::Answered(), before);
  {
    const qenSkarnSpriteIndex::passScope_t pass;
    EXPECT_EQ(GridRange(mover, false).stepped, qenSkarnLevel::g_nSprites[3]->object);
    EXPECT_EQ(qenSkarnSpriteIndex::Answered(), before + 1);
  }
}
