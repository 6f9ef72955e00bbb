/*
 * Runs game objects through small hand-built levels and checks what they do to themselves and to
 * their sprites. A test usually loads definitions from text, adds a sprite that already carries an
 * object, calls Init to bind the two, then drives the object and reads both sides back. The sprite
 * keeps map units and the object world units: x is divided by 8, y by -8 and z by -128, so up is
 * negative on the sprite and positive on the object. The level arrays, recorded script and hook
 * calls and printed text are shared state, so tests clear the records just before the step they
 * measure.
 */
#include "game/world/Object.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/math/Bounds.h"
#include "engine/math/Random.h"
#include "game/world/BodyControl.h"
#include "tests/game/ObjectTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenGameTest::ScriptCalls;

// Gives the tests one square room and tile 100, so heights can be worked out by hand: a sprite at
// map z -1280 has its origin at world z 10 and, at y repeat 64, spans 2 to 18. Tests that need a
// second sector build another level over this one.
class ObjectTest : public qenGameTest::ObjectTestBase {
 protected:
  // A room of 64 map units (world x 0..8, y 0..-8), floor 0, ceiling 64 world units.
  void SetUp() override {
    ObjectTestBase::SetUp();
    qenFixtures::BuildSquare(64, 0, -8192);
    AddTile(100, 16, 8);  // extents +8 / -8 at y repeat 64
  }

};

// Looks at an object before any sprite is bound to it. Ids and indices start at -1 because 0 is a
// real value for them, and a clip fraction of 1 stands for a move that nothing cut short.
TEST_F(ObjectTest, ConstructionValues) {
  qenSkarnObject object;
  EXPECT_EQ(object.m_proximityRange, 96);
  EXPECT_EQ(object.m_soundChannel, -1);
  EXPECT_EQ(object.m_seqCallback, -1);
  EXPECT_EQ(object.m_netID, -1);
  EXPECT_EQ(object.m_lastPicnum, -1);
  EXPECT_EQ(object.m_snapshotAttacker, -1);
  EXPECT_EQ(object.m_snapshotHealth, 0);
  EXPECT_EQ(object.m_clipInfo.fraction, 1.0f);
  EXPECT_EQ(object.m_clipInfo.contactSector, -1);
  EXPECT_EQ(object.m_clipInfo.contactWall, -1);
  EXPECT_EQ(object.m_clipInfo.clipResult, CRF_NOCOLLISION);
  EXPECT_EQ(object.m_flags, 0);
  EXPECT_TRUE(object.m_originInterpolant.IsLinked());
}

// Init draws on four sources at once here: the sprite's map fields, the definition, the first
// frame of the spawn sequence and the sector around the sprite. Each is given a value of its own
// to leave behind, so a source that is skipped shows up as a missing bit or number.
TEST_F(ObjectTest, InitBindsAMonsterInItsStepsAndRunsTheSpawnCallback) {
  // The spawn sequence's frame shows what the definition gives, so its bits stand out below.
  qenFixture::seqSpec_t spawn = SeqOfTiles({100}, 1, qenSkarnSEQ::END_LOOP);
  spawn.frames[0].palette = 4;
  spawn.frames[0].blocking = spawn.frames[0].hitscan = spawn.frames[0].automap = spawn.frames[0].autoTarget = true;
  MountSeqs({{9, spawn}});
  DefineCallbacks({1, 2});
  LoadActors("Actor 201 { actor.health 40 actor.spawnSeq 9 actor.callback.seq 1 actor.callback.spawn 0\n"
             "  actor.hasgravity 1 actor.canbeautoaimed 1 sprite.picnum 100 sprite.pal 4 }\n"
             "Actor 233 { actor.hasgravity 1 actor.callback.seq 1 }\n");
  sprite_s* sprite = AddSprite(0, 32, 32, -1280, 201, STAT_DUDE);
  sprite->ang = 0;
  // Bit 15 is expected to move over to the object as AF_MAPFLAG15, while bit 0 stays on the
  // sprite; hence the 1 checked after Init.
  sprite->flags = 0x8001;
  xsprite_s* x = qenSkarnLevel::AllocXSprite(sprite->index);
  x->triggerFlags = 1;  // push
  // The sector's extra of 1 selects element 1, so the array needs two elements. They are zeroed
  // first so that the underwater bit is the only sector property that can reach the object's
  // flags.
  qenSkarnLevel::g_nXSectors.SetLength(2);
  std::memset(static_cast<void*>(&qenSkarnLevel::g_nXSectors[0]), 0, 2 * sizeof(xsector_s));
  qenSkarnLevel::g_nSectors[0].extra = 1;
  qenSkarnLevel::g_nXSectors[1].bUnderwater = true;

  qenSkarnObject* object = sprite->object;
  EXPECT_EQ(object->Init(sprite, nullptr), sprite);
  EXPECT_EQ(object->m_pActorInfo, ActorInfoDef().GetInfo(201));
  EXPECT_EQ(sprite->zvel, 201);
  EXPECT_EQ(object->GetOrigin(), qenVec3(4.0f, -4.0f, 10.0f));
  EXPECT_FLOAT_EQ(object->m_yaw.Value(), 1.5707964f) << "angle 0 faces a quarter turn on";
  EXPECT_EQ(object->m_fFloorHeight, 0.0f);
  EXPECT_EQ(object->m_fCeilingHeight, 64.0f);
  // Only the low bit is left, because bit 15 now lives in the object's flags.
  EXPECT_EQ(sprite->flags, 1);
  EXPECT_EQ(object->m_flags, AF_MAPFLAG15 | AF_SWIMMING | AF_GRAVITY | AF_FALLING | AF_AUTOTARGET);
  EXPECT_EQ(sprite->picnum, 100);
  EXPECT_EQ(sprite->pal, 4);
  EXPECT_EQ(sprite->cstat, SPRF_BLOCKING | SPRF_HITSCAN | SPRF_MAPALWAYS);
  // Health is held in sixteenths of a definition's point: 40 * 16 = 640.
  EXPECT_EQ(x->health, 640);
  EXPECT_EQ(object->m_seqCallback, -1) << "the AI's first state takes over the sequence callback";
  EXPECT_EQ(object->m_netID, 0) << "authority hands out the first free id";
  EXPECT_EQ(object->m_seqState.seqID, 9);
  EXPECT_TRUE(object->IsSEQPlaying(9));
  ASSERT_NE(object->m_pAI, nullptr) << "a monster gets its AI record";
  EXPECT_EQ(object->m_pAI->m_pObjectOwner, object);
  ASSERT_EQ(ScriptCalls().size(), 1u);
  // The definition's spawn callback 0 selects the first entry of DefineCallbacks, which takes one
  // argument.
  EXPECT_EQ(ScriptCalls()[0].declaration, "void F0(1)");
  EXPECT_EQ(ScriptCalls()[0].args[0].object, object) << "the sprite's object first";

  // A player's body: no AI record and no forced flags; a dude without tile gets tile 0.
  HookCalls().clear();
  // Type 233 has a sequence callback but no spawn sequence, picture or health, so what it ends up
  // with comes from Init's own defaults. It is on the same list as the monster, which shows that
  // the list alone does not earn an AI record.
  sprite_s* body = AddSprite(0, 16, 16, 0, 233, STAT_DUDE);
  EXPECT_EQ(body->object->Init(body, nullptr), body);
  EXPECT_EQ(body->cstat, 0);
  EXPECT_EQ(body->picnum, 0);
  EXPECT_TRUE(HookCalls().empty());
  EXPECT_EQ(body->object->m_pAI, nullptr);
  EXPECT_EQ(body->object->m_seqCallback, 1) << "the definition's sequence callback";
  EXPECT_EQ(body->object->m_netID, 1);

  // Bound again: the network id is claimed again, not renewed.
  EXPECT_EQ(object->Init(sprite, nullptr), sprite);
  // A second Init must land on id 0 again. The other body still holds 1, so taking a fresh id
  // would give 2 or more and use up ids with every rebinding.
  EXPECT_EQ(object->m_netID, 0);
}

// Type 999 has no definition. Init reports that with null but still sets the sprite owner, so
// later calls on the object must cope with a missing definition and a missing sequence.
TEST_F(ObjectTest, WithoutDefinitionTheObjectStaysBoundButInert) {
  SetAuthority(false);
  sprite_s* sprite = AddSprite(0, 8, 8, 0, 999, STAT_DUDE);
  qenSkarnObject* object = sprite->object;
  EXPECT_EQ(object->Init(sprite, nullptr), nullptr);
  EXPECT_EQ(object->m_pSpriteOwner, sprite);
  EXPECT_EQ(object->m_netID, -1) << "no id without authority";
  EXPECT_EQ(sprite->cstat, 0);
  EXPECT_FALSE(object->IsRelativeSEQPlaying(0));
  EXPECT_FALSE(object->IsCurrentRelativeSEQ(0));
  // With no eye height to add, the eye falls back to the origin itself.
  EXPECT_EQ(object->GetEyeOrigin(), object->GetOrigin());
}

// The source object's player wins over the number stored on its sprite, and the stored number
// counts only when it is not negative.
TEST_F(ObjectTest, ASpriteInheritsThePlayerNumberOfItsSource) {
  sprite_s* source = AddSprite(0, 8, 8, 0, 999, STAT_THING);
  sprite_s* sprite = AddSprite(0, 16, 8, 0, 999, STAT_THING);
  source->object->Init(source, nullptr);
  qenSkarnBodyControl player;
  player.m_nPlayerNum = 5;
  struct inheritCase_t {
    const char* name;
    bool hasSource, hasPlayer;
    int32_t sourceOwner, expected;
  };
  const inheritCase_t cases[] = {
      {"no source", false, false, 4, -1},
      {"the source's player", true, true, 4, 5},
      {"the source sprite's player number", true, false, 4, 4},
      {"a negative number is none", true, false, -7, -1},
  };
  for (const inheritCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    source->object->m_pPlayer = c.hasPlayer ? &player : nullptr;
    source->playerOwner = c.sourceOwner;
    // Starts from a number that no case expects, so a call that leaves the field alone fails in
    // every row, the -1 rows included.
    sprite->playerOwner = 2;
    InheritPlayerOwner(*sprite, c.hasSource ? source->object : nullptr);
    EXPECT_EQ(sprite->playerOwner, c.expected);
  }
  // The player is a local of this test, while the object belongs to the level and outlives it, so
  // the pointer must not stay behind.
  source->object->m_pPlayer = nullptr;
}

// Turning a map angle into radians and back must give the same integer for all 2048 values.
// UpdateSprite truncates, so a yaw rounded slightly towards zero would come back one unit short
// without any visible error elsewhere.
TEST_F(ObjectTest, EveryMapAngleSurvivesInitThenUpdateSprite) {
  sprite_s* sprite = AddSprite(0, 32, 32, 0, 999, STAT_DECORATION);
  qenSkarnObject* object = sprite->object;
  for (int angle = 0; angle < 2048; angle++) {
    sprite->ang = static_cast<int16_t>(angle);
    object->Init(sprite, nullptr);
    // The bounds are pi as a float. Since angle 0 maps to pi / 2, the larger angles have to wrap
    // to stay inside: 1536 comes out at yaw 0, not at 2 pi.
    EXPECT_GE(object->m_yaw.Value(), -3.14159274f);
    EXPECT_LE(object->m_yaw.Value(), 3.14159274f);
    object->UpdateSprite();
    ASSERT_EQ(sprite->ang, angle);
  }
}

// Truncation and flooring differ only below zero, so the yaw is tried on both sides of it. The
// position needs no such pair: 1.99 * 8 = 15.92 gives 15 and -2.99 * -8 = 23.92 gives 23.
TEST_F(ObjectTest, UpdateSpriteTruncatesTowardZero) {
  sprite_s* sprite = AddSprite(0, 32, 32, 0, 999, STAT_DECORATION);
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  object->SetOrigin(qenVec3(1.99f, -2.99f, -0.5f));
  object->m_yaw = 0.004f;  // 1.3 units past the quarter turn
  object->UpdateSprite();
  EXPECT_EQ(sprite->x, 15);
  EXPECT_EQ(sprite->y, 23);
  EXPECT_EQ(sprite->z, 64);
  // 0.004 radians are 0.004 * 2048 / (2 pi) = 1.3 units, cut to 1. Taking off the quarter turn of
  // 512 gives -511, and the mask wraps it to 1537.
  EXPECT_EQ(sprite->ang, (1 - 512) & 2047);
  object->m_yaw = -0.004f;
  object->UpdateSprite();
  // -1.3 is cut to -1, not floored to -2, so the angle is 1535.
  EXPECT_EQ(sprite->ang, (-1 - 512) & 2047);
}

// The lookup tries the position itself, then the surroundings within the clip distance, then the
// path along the velocity, and at last settles for sector 0 with a warning. Each row is built to
// fail the earlier steps and succeed at a later one.
TEST_F(ObjectTest, GetSectorFallsBackInItsOrder) {
  qenFixtures::BuildPortalPair(64);  // sector 1 from x 64: floor 1024, ceiling -4096
  AddTile(100, 16, 8);
  struct row_t {
    const char* what;
    int32_t x, y, z;
    qenVec3 velocity;
    int clipdist;
    int sector;
    // Tells a real hit on sector 0 from the last resort, which also answers sector 0; the swept
    // row and the nowhere row differ in nothing else.
    bool warned;
  } rows[] = {
      {"inside the second", 96, 32, 0, qenVec3(), 0, 1, false},
      {"inside the outline, far below: nowhere", 96, 32, 8192, qenVec3(), 0, 0, true},
      {"outside, the clip distance reaches the second", 140, 32, 0, qenVec3(), 2, 1, false},
      {"outside, swept into the first", -64, 32, 0, qenVec3(9.0f, 0.0f, 0.0f), 0, 0, false},
      {"nowhere", 1000, 1000, 0, qenVec3(), 0, 0, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    qenGameTest::Printed().clear();
    sprite_s* sprite = AddSprite(0, row.x, row.y, row.z, 999, STAT_DECORATION);
    sprite->picnum = 100;
    sprite->clipdist = static_cast<uint8_t>(row.clipdist);
    // Takes the sprite off its sector list, so the answer cannot come from the sector AddSprite
    // put it in.
    sprite->RemoveFromSector();
    qenSkarnObject* object = sprite->object;
    // Bound by hand instead of through Init, so that GetSector runs here for the first time, with
    // the position and velocity of the row.
    object->m_pSpriteOwner = sprite;
    object->SetOrigin(qenVec3(row.x * 0.125f, row.y * -0.125f, row.z * -0.0078125f));
    // In the swept row the velocity of 9 world units is 72 map units, which carries x from -64 to
    // 8, inside the first sector.
    object->SetVelocity(row.velocity);
    sector_s* sector = object->GetSector();
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(static_cast<int>(sector->index), row.sector);
    // The answer is also stored on the sprite, so GetSector changes the level and is more than a
    // query.
    EXPECT_EQ(sprite->sectnum, row.sector);
    EXPECT_EQ(Warnings().find("qenSkarnObject::GetSector: Could not find a valid sector for sprite") !=
                  std::string::npos,
              row.warned);
  }
}

// Even the last resort, sector 0, is missing here. GetSector then has to return null, and the
// sprite keeps -1, so callers cannot count on a sector.
TEST_F(ObjectTest, GetSectorInALevelWithoutSectorsLeavesTheSpriteWithout) {
  // Sectors are gone; the sprite lists stay.
  sprite_s* sprite = AddSprite(0, 8, 8, 0, 999, STAT_DECORATION);
  sprite->RemoveFromSector();
  qenSkarnLevel::g_nSectors.Clear();
  qenSkarnObject* object = sprite->object;
  object->m_pSpriteOwner = sprite;
  EXPECT_EQ(object->GetSector(), nullptr);
  EXPECT_EQ(sprite->sectnum, -1);
  EXPECT_NE(Warnings().find("Could not find a valid sector for sprite 0 (type 999)"), std::string::npos);
}

// The move bounds cover the body at its start and at its end, so each axis grows only on the side
// the velocity points to.
TEST_F(ObjectTest, MoveBoundsAndClearance) {
  sprite_s* sprite = AddSprite(0, 32, 32, -1280, 999, STAT_DECORATION);
  sprite->picnum = 100;
  sprite->clipdist = 2;
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  object->SetVelocity(qenVec3(-1.0f, 3.0f, -20.0f));
  const qenBBox box = object->GetMoveBounds();
  // The body reaches 2 to each side and 8 up and down of the origin (4, -4, 10). On x that is 4 -
  // 2 - 1 = 1, on y -4 - 2 = -6, and on z 10 - 8 - 20 = -18; the ceiling side of z stays at 18.
  EXPECT_EQ(box.mins, qenVec3(1.0f, -6.0f, -18.0f));
  EXPECT_EQ(box.maxs, qenVec3(6.0f, 1.0f, 18.0f));
  float belowFloor = 0.0f, belowCeiling = 0.0f;
  object->GetFloorCeilingClearance(belowFloor, belowCeiling);
  EXPECT_EQ(belowFloor, 2.0f);     // bottom at 2 above the floor at 0
  EXPECT_EQ(belowCeiling, 46.0f);  // top at 18 below the ceiling at 64
}

TEST_F(ObjectTest, OnGroundEyeAndAim) {
  LoadActors("Actor 201 { actor.eyeHeight 6 actor.aimHeight -2 }\n");
  sprite_s* sprite = AddSprite(0, 32, 32, -1280, 201, STAT_THING);
  sprite->picnum = 100;
  sprite->yrepeat = 32;  // extents +4 / -4
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  // Eye and aim heights scale with the y repeat: 32 * 4 * 6 / 128 = 6 above the origin. At y
  // repeat 64 the same definition would give 12.
  EXPECT_EQ(object->GetEyeOrigin().z, 10.0f + 32 * 4 * 6 / 128.0f);
  EXPECT_EQ(object->GetAimOrigin().z, 10.0f - 32 * 4 * 2 / 128.0f);
  // With the bottom 4 below the origin, z 4.5 leaves a gap of exactly 0.5 and z 4.51 just misses.
  // In the fifth row the floor rises at 0.2, so a body rising at 0.6 gains only 0.4 on it and
  // stays grounded.
  const struct {
    float z, vz, planeVelocity;
    bool onGround;
  } cases[] = {{4.5f, 0, 0, true}, {4.51f, 0, 0, false}, {4.0f, 0.5f, 0, true}, {4.0f, 0.6f, 0, false},
               {4.0f, 0.6f, 0.2f, true}, {-3.0f, -1.0f, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z * 100 + c.vz * 10);
    object->SetOriginZ(c.z);
    object->SetVelocityZ(c.vz);
    qenSkarnLevel::g_nSectors[0].floor.fVelocity = c.planeVelocity;
    EXPECT_EQ(object->OnGround(), c.onGround);
    EXPECT_EQ(object->OnGround(true), c.onGround);
  }
}

// The check runs in stages: a missing sector passes at once, then each axis must be below its
// range, then the octagonal distance, the longer side plus 3/8 of the shorter, and sight comes
// last.
TEST_F(ObjectTest, CheckProximityAxisOctagonAndSight) {
  qenFixtures::BuildPortalPair(64);  // sector 0 as in the others, sector 1 beside it
  sprite_s* sprite = AddSprite(0, 32, 32, 0, 999, STAT_DECORATION);
  sprite->picnum = 100;
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  object->SetOrigin(qenVec3());  // map (0, 0, 0)
  sector_s* sector = &qenSkarnLevel::g_nSectors[0];
  // Ranges are given in these coarse units, while the object works in world units, where one
  // coarse unit is 2 on each axis; y and z change sign. at(100, 100, 0) becomes (200, -200, 0).
  auto at = [](int mx, int my, int mz) {  // a point in map units / 16 (z in map units / 256)
    return qenVec3(mx * 16 / 8.0f, -(my * 16) / 8.0f, -(mz * 256) / 128.0f);
  };
  // Limits are exclusive: 139 passes a range of 140 and 140 itself does not. The same holds for
  // height, where a zRange of 0 borrows the horizontal range.
  const struct {
    qenVec3 p;
    int range, zRange;
    bool passes;
  } cases[] = {
      {at(100, 100, 0), 140, 0, true},   // 100 + 100 * 3/8 = 137
      {at(100, 110, 0), 140, 0, false},  // 110 + 37 = 147
      {at(140, 0, 0), 140, 0, false},    // the axis test
      {at(139, 0, 0), 140, 0, true},
      {at(0, 0, 50), 140, 50, false},
      {at(0, 0, 49), 140, 50, true},
      {at(0, 0, 139), 140, 0, true},  // zRange 0: the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
    EXPECT_EQ(object->CheckProximity(c.p, c.range, sector, c.zRange), c.passes);
  }
  EXPECT_TRUE(object->CheckProximity(at(500, 0, 0), 140, nullptr)) << "no sector: true at once";

  // Sight: the same sector within sqrt(0.1) sees without a sight line, further off a
  // sight line decides. The object stands just behind sector 0's outer wall at x = 0, so
  // no line from inside reaches its origin, top or bottom.
  object->SetOrigin(qenVec3(-0.1f, -4.0f, 0.0f));
  // The distance is 0.3, squared 0.09, just under 0.1. In the next call 0.32 squared is 0.1024, so
  // the sight line is asked for and fails.
  EXPECT_TRUE(object->CheckProximity(qenVec3(0.2f, -4.0f, 0.0f), 140, sector));
  EXPECT_FALSE(object->CheckProximity(qenVec3(0.22f, -4.0f, 0.0f), 140, sector));
  // Another sector needs a sight line: through the open portal into sector 1 it sees,
  // across the portal made one-way it does not.
  object->SetOrigin(qenVec3(4.0f, -4.0f, 0.0f));
  EXPECT_TRUE(object->CheckProximity(qenVec3(12.0f, -4.0f, 0.0f), 140, 1));
  // Only walls that lead to another sector are changed; the outline blocks sight already. Distance
  // and sector stay as they were, so the sight line alone can turn the answer.
  for (wall_s& wall : qenSkarnLevel::g_nWalls) {
    wall.cstat |= wall.nextsector >= 0 ? WF_ONEWAY : 0;
  }
  EXPECT_FALSE(object->CheckProximity(qenVec3(12.0f, -4.0f, 0.0f), 140, 1)) << "another sector needs a sight line";
  EXPECT_TRUE(object->CheckProximity(qenVec3(0.1f, 0.0f, 0.0f), 140, 7)) << "a sector outside the level is none";
}

// ChangeDefinition picks the sprite list from the number of the new type and moves the sprite
// immediately, with no status queue to process. ChangeType takes over the definition's values but
// leaves the list alone.
TEST_F(ObjectTest, ChangeDefinitionMovesListsAndChangeTypeKeepsThem) {
  LoadActors("Actor 150 { }\nActor 250 { }\nActor 350 { }\nActor 450 { actor.health 5 sprite.pal 7 }\n"
             "Actor 50 { }\nActor 260 { actor.callback.seq 4 }\n");
  sprite_s* sprite = AddSprite(0, 8, 8, 0, 150, STAT_PICKUP);
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  const struct {
    int type;
    // Each type belongs to a different list than the row before it, so every step has to move the
    // sprite. The last row returns it to the pickup list, which the checks after the loop rely on.
    int status;
  } cases[] = {{250, STAT_DUDE}, {350, STAT_MISSILE}, {450, STAT_THING}, {50, STAT_DECORATION}, {150, STAT_PICKUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    object->ChangeDefinition(c.type);
    EXPECT_EQ(sprite->type, c.type);
    EXPECT_EQ(sprite->statnum, c.status);
    EXPECT_EQ(object->m_pActorInfo, ActorInfoDef().GetInfo(c.type));
  }
  object->ChangeDefinition(999);
  EXPECT_EQ(object->m_pActorInfo, nullptr);
  EXPECT_EQ(sprite->statnum, STAT_PICKUP) << "no definition: the list stays";

  // The record is added with a running state and timer, because ChangeType must reset both and
  // refill the health: 5 * 16 = 80.
  xsprite_s* x = qenSkarnLevel::AllocXSprite(sprite->index);
  x->bState = true;
  x->stateTimer = 9;
  object->ChangeType(450);
  EXPECT_EQ(sprite->statnum, STAT_PICKUP);
  EXPECT_EQ(sprite->pal, 7);
  EXPECT_EQ(x->health, 80);
  EXPECT_FALSE(x->bState);
  EXPECT_EQ(x->stateTimer, 0);
  object->ChangeType(260);
  EXPECT_EQ(object->m_seqCallback, 4);
}

// Each event hands the object over first and its own value second: the command number, the object
// touched, or the landing value. Contact takes no parameter and reads the other object from the
// clip information, which is why that is filled in beforehand.
TEST_F(ObjectTest, ActorCallbacksRunThroughTheQueueWithTheSpriteFirst) {
  DefineCallbacks({2, 2, 2, 2});
  LoadActors("Actor 401 { actor.callback.command 0 actor.callback.contact 1 actor.callback.hitground 2\n"
             "  actor.callback.touchObject 3 actor.callback.seq 40 }\n");
  sprite_s* sprite = AddSprite(0, 8, 8, 0, 401, STAT_THING);
  sprite_s* other = AddSprite(0, 16, 16, 0, 999, STAT_THING);
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  other->object->Init(other, nullptr);
  object->m_clipInfo.pContactObject = other->object;
  ScriptCalls().clear();
  object->OnCommand(7);
  object->OnContact();
  object->OnLand(nullptr, 33);
  object->OnTouchObject(other->object);
  // An object waiting to respawn must ignore commands, so the count below stays at four after five
  // calls.
  object->m_flags |= AF_RESPAWN;
  object->OnCommand(8);  // waiting to respawn: nothing
  ASSERT_EQ(ScriptCalls().size(), 4u);
  const int32_t values[] = {7, 0, 33, 0};
  for (size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ScriptCalls()[i].args[0].object, object);
    if (i == 1 || i == 3) {
      EXPECT_EQ(ScriptCalls()[i].args[1].object, other->object);
    } else {
      EXPECT_EQ(ScriptCalls()[i].args[1].value, values[i]);
    }
  }
  EXPECT_TRUE(HookCalls().empty()) << "not a player's: no player landing";

  // A callback id beyond the table takes the queue's checked path.
  object->OnSeqTrigger(5);
  EXPECT_NE(Warnings().find("Callback #40 is outside the callback table"), std::string::npos);
  // -1 means that no callback is set, which has a warning of its own, carrying the trigger's
  // value.
  object->m_seqCallback = -1;
  object->OnSeqTrigger(6);
  EXPECT_NE(Warnings().find("qenSkarnObject::OnSeqTrigger: Unknown callback being called with 6\n"),
            std::string::npos);
}

// Effects take their values from an effect record instead of an actor definition, so they end up
// with no definition and no network id.
TEST_F(ObjectTest, InitFxFlipsVelocityAndBurnOut) {
  MountLoopingSeqs({3}, 100);
  qenSkarnFxInfo::data_s fx;
  fx.sprite.SetDefaults();
  fx.sprite.picnum = 100;
  fx.sprite.cstat = SPRF_TRANSLUCENT;
  fx.sprite.xrepeat = fx.sprite.yrepeat = 64;
  fx.flags = qenSkarnFxInfo::RANDOM_FLIP_X | qenSkarnFxInfo::RANDOM_FLIP_Y;
  fx.velocity_z = 3.0f;
  fx.randomBurnOut = 100;
  fx.seq = 3;
  fx.seqCallback = 12;
  // The draws of the game generator from seed 1: flip x, flip y, then the burn-out.
  SetRandomSeed(1);
  const int r1 = Random(), r2 = Random(), r3 = Random();
  SetRandomSeed(1);
  sprite_s* sprite = AddSprite(0, 32, 32, -768, 999, STAT_FX);  // world z 6: the bottom 2 below the floor
  qenSkarnObject* object = sprite->object;
  object->InitFx(sprite, &fx);
  EXPECT_EQ(object->m_pFxInfo, &fx);
  EXPECT_EQ(object->m_pActorInfo, nullptr);
  EXPECT_EQ((sprite->cstat & SPRF_FLIPX) != 0, r1 <= 16384);
  EXPECT_EQ((sprite->cstat & SPRF_FLIPY) != 0, r2 <= 16384);
  EXPECT_EQ(object->GetVelocity().z, -1.5f);
  EXPECT_EQ(object->m_flags, AF_FALLING);
  // The bottom lies at 6 - 8 = -2. A quarter of that depth, 0.5, is added to the origin, so the
  // effect is raised to 6.5 but not lifted clear of the floor.
  EXPECT_EQ(object->GetOrigin().z, 6.5f) << "a quarter of the 2 below the floor";
  EXPECT_EQ(object->m_seqCallback, 12);
  EXPECT_EQ(object->m_netID, -1);
  EXPECT_EQ(PlayingSeq(object), 3);
  ASSERT_EQ(Trigger().Events().Length(), 1u);
  // The delay is half the burn-out time plus a random part: a draw of 0 gives 50, and a draw of
  // 16384 gives 50 + 50 = 100.
  EXPECT_EQ(Trigger().Events()[0].delay, 100 - 50 + ((r3 * 50) >> 14));
  EXPECT_EQ(Trigger().Events()[0].callbackID, EV_CALLBACK_DESTROY);
}

// Two runs from the same seeds must agree to the last bit, since a tiny difference in a float can
// grow as the game goes on.
TEST_F(ObjectTest, SameLevelAndSeedsGiveBitIdenticalObjects) {
  LoadActors("Actor 201 { actor.hasgravity 1 sprite.picnum 100 }\n");
  auto run = [] {
    SeedRandom(7, 11, 123456789);
    qenFixtures::BuildSquare(64, 0, -8192);
    // The level is rebuilt and the id pool reset, so the second run starts from the same state as
    // the first.
    NetworkObjectPool().ResetForTest();
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4; i++) {
      sprite_s* sprite = AddSprite(0, 8 + i * 9, 40 - i * 7, -100 * i, 201, STAT_DUDE);
      sprite->ang = static_cast<int16_t>(i * 333);
      qenSkarnObject* object = sprite->object;
      object->Init(sprite, nullptr);
      object->UpdateSprite();
      const float values[] = {object->GetOrigin().x,   object->GetOrigin().y,  object->GetOrigin().z,
                              object->m_yaw.Value(),   object->m_fRandomAngle, object->m_fFloorHeight,
                              object->m_fCeilingHeight};
      // Raw bytes are compared instead of floats, because == would treat 0 and -0 as equal. Only
      // chosen values are taken; the object itself holds pointers.
      const auto* raw = reinterpret_cast<const uint8_t*>(values);
      bytes.insert(bytes.end(), raw, raw + sizeof(values));
      bytes.push_back(static_cast<uint8_t>(object->m_flags));
      bytes.push_back(static_cast<uint8_t>(sprite->ang));
    }
    return bytes;
  };
  const std::vector<uint8_t> first = run();
  EXPECT_EQ(run(), first);
}

// The number in each name is the count of fraction bits: Mul shifts the product down by it and Div
// shifts the dividend up before dividing, so Div8(3, 2) is 768 / 2 = 384.
TEST_F(ObjectTest, ScriptFixedPointFunctions) {
  namespace m = qenSkarnObjectMath;
  // The product is 2 to the power 38, which would be lost in 32 bits before the shift brings it
  // back to 2 to the power 30.
  EXPECT_EQ(m::Mul8(0x40000000, 0x100), 0x40000000) << "64-bit product";
  EXPECT_EQ(m::Mul15(-65536, 3), -6);
  EXPECT_EQ(m::Mul16(1 << 20, 1 << 20), 1 << 24);
  EXPECT_EQ(m::Div8(3, 2), 384);
  EXPECT_EQ(m::Div18(1, 4), 65536);
  // 0x7fffffff * 256 is 0x7fffffff00, whose low 32 bits are 0xffffff00, so the result is -256.
  EXPECT_EQ(m::Div8(0x7fffffff, 1), static_cast<int32_t>(static_cast<uint32_t>(0x7fffffffLL * 256)))
      << "beyond 32 bits: the low 32";
  EXPECT_TRUE(Warnings().empty());
  // A zero divisor gives 0 and a warning instead of a trap, whatever the sign of the dividend.
  EXPECT_EQ(m::Div8(5, 0), 0);
  EXPECT_EQ(m::Div18(-5, 0), 0);
  EXPECT_NE(Warnings().find("Div8: Division by zero"), std::string::npos);
  EXPECT_NE(Warnings().find("Div18: Division by zero"), std::string::npos);
  EXPECT_EQ(m::FixedToFloat15(49152), 1.5f);
}

// The definition has a health value, which would go to the extra record. Number 40 leads to no
// record, so Init has to do without it and still succeed.
TEST_F(ObjectTest, AnXSpriteNumberOutsideTheArrayIsNone) {
  LoadActors("Actor 401 { actor.health 5 }\n");
  sprite_s* sprite = AddSprite(0, 8, 8, 0, 401, STAT_THING);
  sprite->extra = 40;
  qenTest::AssertionCapture capture;
  qenSkarnObject* object = sprite->object;
  EXPECT_EQ(object->Init(sprite, nullptr), sprite);
  EXPECT_EQ(object->GetXSprite(), nullptr);
}

}  // namespace

// PlaySEQ shows frame 0 and raises its trigger at once, before any tick; Tick then does the rest.
TEST_F(ObjectTest, TheObjectsSequencePlaysThroughTheSeqPlayerAndReachesTheObject) {
  // Frame 0 raises the trigger, frame 1 flips x; two ticks each, then the object goes.
  qenFixture::seqSpec_t spec = SeqOfTiles({30, 31}, 2, qenSkarnSEQ::END_REMOVE);
  spec.frames[0].trigger = true;
  spec.frames[1].flipX = true;
  MountSeqs({{20, spec}});
  DefineCallbacks({2});
  LoadActors("Actor 401 { actor.callback.seq 0 }\n");
  sprite_s* sprite = AddSprite(0, 8, 8, 0, 401, STAT_THING);
  qenSkarnObject* object = sprite->object;
  object->Init(sprite, nullptr);
  ScriptCalls().clear();
  HookCalls().clear();

  object->PlaySEQ(20);
  EXPECT_TRUE(object->IsSEQPlaying(20));
  EXPECT_EQ(object->m_seqState.pSeq, qenSkarnSEQ::GetSEQ(20));
  EXPECT_EQ(sprite->picnum, 30);
  EXPECT_EQ(object->m_seqState.pSeq->flags, qenSkarnSEQ::END_REMOVE);
  ASSERT_EQ(ScriptCalls().size(), 1u) << "frame 0's trigger reaches the object's callback";
  EXPECT_EQ(ScriptCalls()[0].args[0].object, object);
  EXPECT_EQ(ScriptCalls()[0].args[1].value, 1);

  // The object pass's step: frame 1 becomes current on the second tic and shows on the
  // third, which also passes the last frame: a removing sequence queues the object's own
  // removal.
  const uint32_t queued = StatusChanges().Length();
  for (int tic = 0; tic < 2; tic++) {
    qenSkarnSEQ::Tick(object, object->m_seqState);
    EXPECT_EQ(sprite->picnum, 30);
    EXPECT_TRUE(object->m_seqState.bPlaying);
  }
  EXPECT_EQ(object->m_flags & AF_POST, 0);
  qenSkarnSEQ::Tick(object, object->m_seqState);
  EXPECT_EQ(sprite->picnum, 31);
  EXPECT_EQ(object->m_seqState.frameValue, qenSkarnSEQ::FLIP_X) << "the drawers see the frame's flip";
  EXPECT_EQ(ScriptCalls().size(), 1u);
  EXPECT_FALSE(object->m_seqState.bPlaying);
  EXPECT_EQ(object->m_seqState.pSeq, nullptr);
  // The object is only marked and queued here. The removal itself waits until the status changes
  // are processed, so the sprite can still be read at this point.
  EXPECT_NE(object->m_flags & AF_POST, 0);
  EXPECT_EQ(StatusChanges().Length(), queued + 1);
}
