#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/InputCommand.h"
#include "game/definitions/DamageInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "tests/game/ObjectTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenGameTest::ScriptCalls;
using qenGameTest::SpriteOf;

constexpr float GRAVITY = 0.888885498046875f;
const float DRAG_K = (1.0f / 512.0f) * 0.5f * 1.0666667f;

class MovementTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    // No pain sounds: the damage table another test loaded would sound each wound.
    DamageInfo().Clear();
    qenFixtures::BuildSquare(64, 0, -8192);  // floor 0, ceiling 64 world units
    AddTile(100, 16, 8);                      // extents +8 / -8
  }
  // A bound object with its definition, at map (x, y) and world height z; with an xsprite
  // (health, damage) when asked.
  static qenSkarnObject* Bound(int status, uint16_t type, int32_t x, int32_t y, float z, int sector = 0,
                               bool xsprite = false) {
    sprite_s* sprite = AddSprite(sector, x, y, static_cast<int32_t>(z * -128.0f), type, status);
    sprite->picnum = 100;
    if (xsprite) {
      qenSkarnLevel::AllocXSprite(sprite->index);
    }
    sprite->object->Init(sprite, nullptr);
    return sprite->object;
  }
  static xsector_s& XSector(int sector) {
    if (qenSkarnLevel::g_nXSectors.Length() < 8) {
      qenSkarnLevel::g_nXSectors.SetLength(8);
      std::memset(static_cast<void*>(&qenSkarnLevel::g_nXSectors[0]), 0, 8 * sizeof(xsector_s));
    }
    qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)].extra = static_cast<int16_t>(sector + 1);
    return qenSkarnLevel::g_nXSectors[static_cast<uint32_t>(sector + 1)];
  }
  std::vector<hookCall_t> Calls(const std::string& prefix) const {
    std::vector<hookCall_t> found;
    for (const hookCall_t& call : HookCalls()) {
      if (call.what.rfind(prefix, 0) == 0) {
        found.push_back(call);
      }
    }
    return found;
  }
};

// The fall of a thing from rest, tic by tic, as the formulas give it: drag, the move by
// the velocity, gravity while the bottom is above the floor, then the landing.
struct fall_t {
  std::vector<float> z, vz;
  int landingTic = -1;
  int32_t impact = 0;
};
fall_t ExpectedFall(float z0) {
  fall_t fall;
  float z = z0, vz = 0.0f;
  for (int tic = 0; tic < 40 && fall.landingTic < 0; tic++) {
    vz -= vz * DRAG_K;
    if (vz != 0.0f) {
      z += vz;
    }
    if (z - 8.0f > 0.0f) {
      z -= GRAVITY * 2.0f;
      vz -= GRAVITY * 0.5f;
    }
    const float h = z - 8.0f;
    if (h <= 0.0f) {
      z -= h;
      const int64_t speed = TruncToInt(vz * -65536.0f);
      fall.impact = static_cast<int32_t>((speed * speed) >> 30);
      vz = 0.0f;
      fall.landingTic = tic;
    }
    fall.z.push_back(z);
    fall.vz.push_back(vz);
  }
  return fall;
}

TEST_F(MovementTest, AThingFallsFromRestToTheBitAndLandsWithItsImpact) {
  DefineCallbacks({2});
  const fall_t expected = ExpectedFall(40.0f);
  ASSERT_GT(expected.landingTic, 2);
  ASSERT_GT(expected.impact, 0);
  const struct {
    int bounceDamage;
    bool damaged;
  } cases[] = {{expected.impact + 1, false}, {expected.impact, false}, {expected.impact - 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounceDamage);
    LoadActors("Actor 401 { actor.moveable 1 actor.hasgravity 1 actor.callback.hitground 0 actor.bounceDamage " +
               std::to_string(c.bounceDamage) + " }\n");
    qenFixtures::BuildSquare(64, 0, -8192);
    qenSkarnObject* thing = Bound(STAT_THING, 401, 32, 32, 40.0f, 0, true);
    m_damage.Clear();
    m_damage.Watch(thing);
    HookCalls().clear();
    ScriptCalls().clear();
    for (size_t tic = 0; tic < expected.z.size(); tic++) {
      SCOPED_TRACE(tic);
      PlayTic();
      ASSERT_EQ(std::bit_cast<uint32_t>(thing->GetOrigin().z), std::bit_cast<uint32_t>(expected.z[tic]));
      ASSERT_EQ(std::bit_cast<uint32_t>(thing->GetVelocity().z), std::bit_cast<uint32_t>(expected.vz[tic]));
    }
    EXPECT_EQ(thing->GetOrigin().z - 8.0f, 0.0f) << "the bottom on the floor";
    ASSERT_EQ(ScriptCalls().size(), 1u) << "the hit-ground callback, damage or not";
    EXPECT_EQ(ScriptCalls()[0].args[1].value, expected.impact);
    const std::vector<hookCall_t> damage = m_damage.Taken();
    if (c.damaged) {
      EXPECT_EQ(damage, (std::vector<hookCall_t>{{"damage 0", 0, 1}}));
    } else {
      EXPECT_TRUE(damage.empty());
    }
  }
  // Without authority a thing that is no player's takes no landing damage.
  SetAuthority(false);
  qenFixtures::BuildSquare(64, 0, -8192);
  qenSkarnObject* client = Bound(STAT_THING, 401, 32, 32, 40.0f, 0, true);
  m_damage.Clear();
  m_damage.Watch(client);
  HookCalls().clear();
  for (size_t tic = 0; tic < expected.z.size(); tic++) {
    PlayTic();
  }
  EXPECT_TRUE(m_damage.Taken().empty());
}

TEST_F(MovementTest, ARestingThingIsMarkedFallingEvery16thTic) {
  LoadActors("Actor 401 { actor.moveable 1 actor.hasgravity 1 }\n");
  // Every settling passes the floor's damage: on lava its sound shows the settling.
  uint8_t* saved = g_cSurfaceManager.m_pSurfaceData;
  const uint32_t savedLength = g_cSurfaceManager.m_dwSurfaceDataLength;
  std::vector<uint8_t> surfaces(8, 0);
  surfaces[5] = 14;  // lava
  g_cSurfaceManager.m_pSurfaceData = surfaces.data();
  g_cSurfaceManager.m_dwSurfaceDataLength = 8;
  qenSkarnLevel::g_nSectors[0].floor.picnum = 5;
  qenSkarnObject* thing = Bound(STAT_THING, 401, 32, 32, 8.0f);
  std::vector<uint32_t> settled;
  for (int tic = 0; tic < 40; tic++) {
    HookCalls().clear();
    PlayTic();
    EXPECT_EQ(thing->m_flags & AF_FALLING, 0);
    if (!Calls("sound").empty()) {
      EXPECT_EQ(Calls("sound")[0], (hookCall_t{"sound", 0, 352}));
      settled.push_back(thing->m_gameTicks);
    }
  }
  g_cSurfaceManager.m_pSurfaceData = saved;
  g_cSurfaceManager.m_dwSurfaceDataLength = savedLength;
  EXPECT_EQ(settled, (std::vector<uint32_t>{1, 16, 32}));
  EXPECT_EQ(thing->GetOrigin().z, 8.0f);
}

TEST_F(MovementTest, WindFollowsBusyUnlessAlwaysWindy) {
  qenSkarnObject* object = Bound(STAT_THING, 999, 32, 32, 8.0f);
  xsector_s& x = XSector(0);
  x.motionFx.windVel = 512;
  x.motionFx.windAngle = 0;
  const float a = 512.0f * 6.28318531f / 2048.0f;
  const struct {
    int busy;
    bool always;
    float speed;
  } cases[] = {{32768, false, 16.0f}, {0, true, 32.0f}, {32768, true, 32.0f}, {0, false, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy + c.always);
    x.busy = c.busy;
    x.bAlwaysWindy = c.always;
    object->SetVelocity(qenVec3(0.0f, 0.0f, 2.0f));
    object->ApplyDrag(1.0f / 512.0f);
    EXPECT_EQ(object->GetVelocity().x, std::sin(a) * c.speed * DRAG_K);
    EXPECT_EQ(object->GetVelocity().y, std::cos(a) * c.speed * DRAG_K);
    EXPECT_EQ(object->GetVelocity().z, 2.0f - 2.0f * DRAG_K);
  }
  object->m_pSpriteOwner->cstat = SPRF_WALL;
  object->SetVelocity(qenVec3(1.0f, 1.0f, 1.0f));
  object->ApplyDrag(0.5f);
  EXPECT_EQ(object->GetVelocity(), qenVec3(1.0f, 1.0f, 1.0f)) << "wall sprites feel no drag";
}

TEST_F(MovementTest, ConveyorsPushAlongTheirAngle) {
  qenSkarnObject* object = Bound(STAT_THING, 999, 32, 32, 8.0f);
  xsector_s& x = XSector(0);
  sector_s& sector = qenSkarnLevel::g_nSectors[0];
  x.motionFx.speed = 256 + 10;  // only the low byte counts
  const struct {
    uint16_t panFlags;
    bool state;
    int busy;
    uint16_t angle;
    float vx, vy;
  } cases[] = {{1, false, 0, 0, 0.0390625f, 0.0f},      {0, true, 0, 0, 0.0390625f, 0.0f},
               {0, false, 32768, 0, 0.01953125f, 0.0f}, {0, false, 0, 0, 0.0f, 0.0f},
               {1, false, 0, 512, 0.0f, -0.0390625f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy + c.angle + c.panFlags);
    x.panFlags = c.panFlags;
    x.bState = c.state;
    x.busy = c.busy;
    x.motionFx.angle = c.angle;
    object->SetVelocity(qenVec3());
    object->ApplyConveyor(&sector, &x);
    EXPECT_EQ(object->GetVelocity().x, c.vx);
    EXPECT_EQ(object->GetVelocity().y, c.vy);
  }
  object->SetOriginZ(20.0f);
  object->SetVelocity(qenVec3());
  x.panFlags = 1;
  object->ApplyConveyor(&sector, &x);
  EXPECT_EQ(object->GetVelocity(), qenVec3()) << "only on the ground";
}

TEST_F(MovementTest, ADudeWalksOffALedgeThroughSectorTriggersAndFallsInIntegerSteps) {
  // Two rooms of 64 units, the second 8 lower; a dude of the smallest footprint (0.8 units
  // about its origin) half a unit before the ledge walks over it at a unit a tic.
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 512), 0, -8192);
  builder.AddSector(qenFixtures::SquareLoop(512, 0, 512), 1024, -8192);
  builder.Commit();
  AddTile(0, 64, 64);  // the walls' picture
  AddTile(100, 16, 8);
  qenSkarnLevel::PrepareLevel();
  RecordCommands();
  LoadActors("Actor 201 { actor.hasgravity 1 }\nActor 998 { actor.callback.command 0 }\n");
  XSector(0).triggerFlags = 0x10;  // exit
  XSector(1).triggerFlags = 0x8;   // enter
  qenSkarnObject* dude = Bound(STAT_DUDE, 201, 508, 256, 8.0f);
  dude->m_pSpriteOwner->clipdist = 0;
  // Each sector reports switching on to a listener on channel 10: 100 + its number.
  const int listener = SpriteOf(Bound(STAT_DECORATION, 998, 4, 4, 8.0f));
  qenSkarnLevel::AllocXSprite(static_cast<uint32_t>(listener))->rxID = 10;
  for (int sector : {0, 1}) {
    XSector(sector).txID = 10;
    XSector(sector).cmd = static_cast<uint8_t>(100 + sector);
    XSector(sector).bTriggerOn = true;
  }
  Trigger().BuildRxBuckets();
  dude->SetVelocity(qenVec3(1.0f, 0.0f, 0.0f));
  HookCalls().clear();
  PlayTic();
  // Over the ledge, its footprint still reaches the upper floor: it stands.
  EXPECT_EQ(dude->m_pSpriteOwner->sectnum, 1);
  // Entering switched sector 1 on, then leaving switched sector 0 on.
  EXPECT_EQ(Calls("command"), (std::vector<hookCall_t>{{"command", listener, 101}, {"command", listener, 100}}));
  EXPECT_TRUE(XSector(1).bState);
  EXPECT_TRUE(XSector(0).bState);
  EXPECT_EQ(dude->m_fFloorHeight, 0.0f);
  EXPECT_EQ(dude->m_flags & AF_FALLING, 0);
  EXPECT_EQ(dude->GetOrigin().z, 8.0f) << "no gravity while the bottom is on the old floor";
  PlayTic();
  // Clear of the ledge: the lower floor, and the first integer step of the fall.
  EXPECT_NE(dude->m_flags & AF_FALLING, 0);
  EXPECT_EQ(dude->m_fFloorHeight, -8.0f);
  // floor((trunc(g * 65536) / 2) / 64) / 256 = 455 / 256
  EXPECT_EQ(dude->GetOrigin().z, 8.0f - 455.0f / 256.0f);
  EXPECT_EQ(dude->GetVelocity().z, -(GRAVITY * 0.5f));
  EXPECT_EQ(dude->GetXSprite(), nullptr);

  // A locked-out sector is not triggered by a monster.
  XSector(0).bDudeLockout = true;
  XSector(0).bState = XSector(1).bState = false;
  dude->SetOrigin(qenVec3(63.5f, -32.0f, 8.0f));
  dude->m_pSpriteOwner->ChangeSector(0);
  dude->SetVelocity(qenVec3(1.0f, 0.0f, 0.0f));
  HookCalls().clear();
  PlayTic();
  EXPECT_EQ(dude->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(Calls("command"), (std::vector<hookCall_t>{{"command", listener, 101}}));
  EXPECT_TRUE(XSector(1).bState);
  EXPECT_FALSE(XSector(0).bState);
}

TEST_F(MovementTest, WaterLinksSetSwimmingRunCallbacksAndLetAPlayerJumpOut) {
  DefineCallbacks({1, 1});
  LoadActors("Actor 211 { actor.callback.enterWater 0 actor.callback.exitWater 1 }\n");
  qenFixtures::BuildLinkPair();  // sprites 0 (sector 0) and 1 (sector 1: floor -32, ceiling 16)
  AddTile(100, 16, 8);
  sprite_s* surface = qenSkarnLevel::g_nSprites[0];
  sprite_s* below = qenSkarnLevel::g_nSprites[1];
  surface->type = 9;
  below->type = 10;
  qenSkarnLevel::g_nSectors[0].floorLinkSprite = 0;
  qenSkarnLevel::g_nSectors[0].floorLinkTarget = 1;
  qenSkarnLevel::g_nSectors[1].ceilingLinkSprite = 1;
  qenSkarnLevel::g_nSectors[1].ceilingLinkTarget = 0;
  qenSkarnObject* hound = Bound(STAT_DUDE, 211, 32, 32, -0.5f);
  xsprite_s* x = qenSkarnLevel::AllocXSprite(hound->m_pSpriteOwner->index);
  x->burnTime = 50;
  ScriptCalls().clear();
  HookCalls().clear();
  ASSERT_TRUE(hound->CheckSectorLinks());
  EXPECT_EQ(hound->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(hound->GetOrigin(), qenVec3(4.0f + 128.0f, -4.0f - 1.0f, -0.5f + 16.0f));
  EXPECT_NE(hound->m_flags & AF_SWIMMING, 0);
  EXPECT_EQ(x->burnTime, 0);
  ASSERT_EQ(ScriptCalls().size(), 1u);
  EXPECT_EQ(ScriptCalls()[0].declaration, "void F0(1)");
  EXPECT_EQ(HookCalls(), (std::vector<hookCall_t>{{"ACH_DROWN_HELLHOUND", -1, 0}}));
  EXPECT_FALSE(hound->CheckSectorLinks()) << "once per passage";

  // Up through the ceiling: out of the water; a player holding jump leaps out.
  qenSkarnPlayer player;
  hound->m_pPlayer = &player;
  player.m_cmd.buttons |= 1u << INPUT_ACTION_JUMP;
  hound->SetOriginZ(16.5f);
  ScriptCalls().clear();
  ASSERT_TRUE(hound->CheckSectorLinks());
  EXPECT_EQ(hound->m_pSpriteOwner->sectnum, 0);
  EXPECT_EQ(hound->GetOrigin().z, 0.5f);
  EXPECT_EQ(hound->m_flags & AF_SWIMMING, 0);
  EXPECT_EQ(ScriptCalls()[0].declaration, "void F1(1)");
  EXPECT_EQ(hound->GetVelocity().z, 6.6666565f);
  EXPECT_NE(player.m_flags & PF_JUMPHELD, 0u);
  hound->m_pPlayer = nullptr;
}

TEST_F(MovementTest, BuoyancyAndUnderwaterGravity) {
  LoadActors("Actor 201 { actor.hasgravity 1 }\n");
  xsector_s& x = XSector(0);
  // Underwater without depth or link markers: no gravity.
  x.bUnderwater = true;
  qenSkarnObject* dude = Bound(STAT_DUDE, 201, 32, 32, 30.0f);
  dude->ProcessDude();
  EXPECT_EQ(dude->GetOrigin().z, 30.0f);
  EXPECT_EQ(dude->GetVelocity().z, 0.0f);
  // Deep water with a sprite without height (no tile): no correction, no NaN.
  x.depth = 1;
  dude->m_pSpriteOwner->picnum = -1;
  dude->SetOriginZ(70.0f);  // above the ceiling plane at 64
  dude->ProcessDude();
  EXPECT_TRUE(std::isfinite(dude->GetOrigin().z));
  EXPECT_EQ(dude->GetVelocity().z, -(GRAVITY * 0.5f));
}

// A damaging sector and a lava floor hurt what stands on them through the play loop's
// object pass: the amount the sector gives (data1, or 1000, x 4 / 120 in whole points) or
// 16 of fire on lava, every second tic, to a monster and to a player's body alike. Each
// body is the source of its own sector damage, so one entry rate-limits both kinds: on a
// damaging lava floor the sector's amount takes the tic.
TEST_F(MovementTest, SectorAndLavaDamage) {
  uint8_t* saved = g_cSurfaceManager.m_pSurfaceData;
  const uint32_t savedLength = g_cSurfaceManager.m_dwSurfaceDataLength;
  auto* surfaces = static_cast<uint8_t*>(std::calloc(8, 1));
  surfaces[5] = 14;  // lava
  g_cSurfaceManager.m_pSurfaceData = surfaces;
  g_cSurfaceManager.m_dwSurfaceDataLength = 8;
  LoadActors("Actor 201 { }\n");
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  const struct {
    const char* name;
    int16_t type;
    uint8_t damageType;
    uint16_t data1;
    bool lava;
    int takenType;  // -1: nothing taken
    int amount;
  } cases[] = {
      {"type 618, explosion", 618, 3, 0, false, 3, 528},
      {"type 618 past the types: the last", 618, 9, 0, false, 7, 528},
      {"damage type 3 less one, data1 60", 0, 3, 60, false, 2, 32},
      {"damage type 1 less one, data1 1000 by default", 0, 1, 0, false, 0, 528},
      {"data1 29: less than a point", 0, 1, 29, false, -1, 0},
      {"no damage", 0, 0, 0, false, -1, 0},
      {"lava", 0, 0, 0, true, 1, 16},
      {"a damaging sector with a lava floor", 0, 3, 60, true, 2, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenFixtures::BuildSquare(64, 0, -8192);
    sector_s& sector = qenSkarnLevel::g_nSectors[0];
    xsector_s& x = XSector(0);
    sector.type = c.type;
    x.damageType = c.damageType;
    x.data1 = c.data1;
    sector.floor.picnum = c.lava ? 5 : 0;
    qenSkarnObject* monster = Bound(STAT_DUDE, 201, 16, 32, 8.0f, 0, true);
    qenSkarnObject* body = Bound(STAT_DUDE, 201, 48, 32, 8.0f, 0, true);
    body->m_pPlayer = player;
    player->m_pObject = body;
    m_damage.Clear();
    m_damage.Watch(monster);
    m_damage.Watch(body);
    HookCalls().clear();
    for (int tic = 0; tic < 6; tic++) {
      SCOPED_TRACE(tic);
      PlayTic();
      std::vector<hookCall_t> expected;
      if (c.takenType >= 0 && tic % 2 == 0) {
        const std::string what = "damage " + std::to_string(c.takenType);
        expected = {{what, SpriteOf(monster), c.amount}, {what, SpriteOf(body), c.amount}};
      }
      EXPECT_EQ(m_damage.Taken(), expected);
    }
    EXPECT_EQ(monster->GetOrigin().z, 8.0f) << "standing still";
    EXPECT_EQ(body->GetOrigin().z, 8.0f);
    const std::vector<hookCall_t> sounds = Calls("sound");
    if (c.lava) {
      ASSERT_EQ(sounds.size(), 12u) << "every tic, for each";
      EXPECT_EQ(sounds[0], (hookCall_t{"sound", SpriteOf(monster), 352}));
      EXPECT_EQ(sounds[1], (hookCall_t{"sound", SpriteOf(body), 352}));
    } else {
      EXPECT_TRUE(sounds.empty());
    }
    body->m_pPlayer = nullptr;
    player->m_pObject = nullptr;
  }
  g_cSurfaceManager.m_pSurfaceData = saved;
  g_cSurfaceManager.m_dwSurfaceDataLength = savedLength;
  std::free(surfaces);
}

TEST_F(MovementTest, ContactsTouchPushAndStomp) {
  RecordCommands();  // the button's
  LoadActors("Actor 201 { actor.lockout 1 }\nActor 202 { }\nActor 203 { actor.cannotbestompedon 1 }\n"
             "Actor 231 { }\nActor 301 { }\nActor 999 { actor.callback.command 0 }\n");
  // Two rooms of 64 units side by side; the shared wall at x 64 blocks, and pushing it
  // reaches the sector behind (pushable by 0x20).
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 512), 0, -8192);
  builder.AddSector(qenFixtures::SquareLoop(512, 0, 512), 0, -8192);
  builder.Commit();
  AddTile(0, 64, 64);  // the walls' picture
  AddTile(100, 16, 8);
  qenSkarnLevel::PrepareLevel();
  // A monster in the first room walking +x a unit a tic; in its way, one at a time, a
  // button (touch and push), a live missile and the shared wall.
  qenSkarnObject* monster = Bound(STAT_DUDE, 201, 128, 256, 8.0f);
  qenSkarnObject* button = Bound(STAT_DECORATION, 999, 160, 256, 8.0f);
  xsprite_s* bx = qenSkarnLevel::AllocXSprite(button->m_pSpriteOwner->index);
  bx->triggerFlags = 0x10 | 0x1;  // touch and push
  qenSkarnObject* missile = Bound(STAT_MISSILE, 301, 160, 128, 8.0f);
  for (qenSkarnObject* object : {monster, button, missile}) {
    object->m_pSpriteOwner->clipdist = 2;
    object->m_pSpriteOwner->cstat &= static_cast<uint16_t>(~SPRF_BLOCKING);
  }
  wall_s* shared = nullptr;
  for (wall_s& wall : qenSkarnLevel::g_nWalls) {
    if (wall.nextsector == 1) {
      shared = &wall;
    }
  }
  ASSERT_NE(shared, nullptr);
  qenSkarnLevel::g_nXWalls.SetLength(2);
  std::memset(static_cast<void*>(&qenSkarnLevel::g_nXWalls[0]), 0, 2 * sizeof(xwall_s));
  shared->extra = 1;
  qenSkarnLevel::g_nXWalls[1].triggerFlags = 1;
  XSector(1).triggerFlags = 0x20;
  const float radius = ClipRadius(2);

  // Puts the monster half a unit before the blocking contact (their clip squares of
  // 0.75 times both radii) or before the wall (by its radius), moving at it.
  auto approach = [&](qenSkarnObject* contact) {
    shared->cstat = contact == nullptr ? WF_BLOCKING : 0;
    if (contact != nullptr) {
      contact->m_pSpriteOwner->cstat |= SPRF_BLOCKING;
      const float gap = 0.75f * (radius + radius) + 0.5f;
      monster->SetOrigin(qenVec3(contact->GetOrigin().x - gap, contact->GetOrigin().y, 8.0f));
    } else {
      monster->SetOrigin(qenVec3(64.0f - radius - 0.5f, -32.0f, 8.0f));
    }
    monster->SetVelocity(qenVec3(1.0f, 0.0f, 0.0f));
  };
  const struct {
    const char* what;
    qenSkarnObject* contact;
    std::vector<hookCall_t> calls;
    bool switched;  // the shared wall and sector 1 were triggered (switched on)
    bool impacted;  // the missile's impact has run (here or before): its removal is queued
  } cases[] = {
      {"touch and push a sprite", button, {{"command", 1, EV_CMD_TOUCH}, {"command", 1, EV_CMD_PUSH}}, false, false},
      {"run into a missile", missile, {{"stop", 2, -1}}, false, true},
      {"push a wall and the sector behind", nullptr, {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    approach(c.contact);
    HookCalls().clear();
    monster->ProcessDude();
    EXPECT_EQ(monster->m_clipInfo.pContactObject, c.contact);
    std::vector<hookCall_t> calls;
    for (const hookCall_t& call : HookCalls()) {
      if (call.what != "sound") {
        calls.push_back(call);
      }
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(qenSkarnLevel::g_nXWalls[1].bState, c.switched);
    EXPECT_EQ(XSector(1).bState, c.switched);
    EXPECT_EQ(missile->IsPost(), c.impacted);
    if (c.contact != nullptr) {
      c.contact->m_pSpriteOwner->cstat &= static_cast<uint16_t>(~SPRF_BLOCKING);
    }
  }
  // A busy button is not pushed, only touched.
  bx->busy = 10;
  approach(button);
  HookCalls().clear();
  monster->ProcessDude();
  EXPECT_EQ(Calls("command"), (std::vector<hookCall_t>{{"command", 1, EV_CMD_TOUCH}}));

  // A player standing on a dude stomps it unless it cannot be stomped on.
  qenSkarnPlayer player;
  qenSkarnObject* body = Bound(STAT_DUDE, 231, 32, 32, 20.0f);
  body->m_pPlayer = &player;
  for (uint16_t type : {202, 203}) {
    SCOPED_TRACE(type);
    qenSkarnObject* under = Bound(STAT_DUDE, type, 32, 32, 4.0f, 0, true);  // top at 12, the body's bottom at 12
    m_damage.Watch(under);
    body->m_clipInfo.Reset();
    body->m_clipInfo.pSteppedObject = under;
    HookCalls().clear();
    body->ProcessContacts();
    std::vector<hookCall_t> expected;
    if (type == 202) {
      expected.push_back({"damage 2", SpriteOf(under), 8});
      ASSERT_EQ(under->m_accumulativeDamage.Length(), 1u) << "rate-limited through the contact array";
      EXPECT_EQ(under->m_accumulativeDamage[0].attacker, SpriteOf(body));
      EXPECT_EQ(under->m_accumulativeDamage[0].amount, 8);
    } else {
      EXPECT_EQ(under->m_accumulativeDamage.Length(), 0u);
    }
    EXPECT_EQ(m_damage.Taken(), expected);
  }
  body->m_pPlayer = nullptr;
}

TEST_F(MovementTest, WallBouncesSoundEvery15TicksAndDamageTheThing) {
  LoadActors("Actor 401 { actor.moveable 1 actor.bounceSFX 5 actor.wallBounceDamage 1 }\n");
  // Two rooms of 64 units side by side, the floor of the second at 32: the shared wall is
  // a lower face up to 32, the first room's x = 0 a solid wall.
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 512), 0, -8192);
  builder.AddSector(qenFixtures::SquareLoop(512, 0, 512), -4096, -8192);
  builder.Commit();
  AddTile(0, 64, 64);  // the walls' picture
  AddTile(100, 16, 8);
  qenSkarnLevel::PrepareLevel();
  // Clip distance 4: a clip radius of exactly 8.
  qenSkarnObject* thing = Bound(STAT_THING, 401, 68, 256, 8.0f, 0, true);
  m_damage.Watch(thing);
  thing->m_pSpriteOwner->clipdist = 4;
  ASSERT_EQ(ClipRadius(4), 8.0f);
  // Pushed against the solid wall every tic: a bounce, with its damage, each time.
  std::vector<uint32_t> sounds;
  for (int tic = 0; tic < 32; tic++) {
    thing->SetVelocity(qenVec3(-1.0f, 0.0f, 0.0f));
    HookCalls().clear();
    PlayTic();
    EXPECT_EQ(m_damage.Taken(), (std::vector<hookCall_t>{{"damage 0", 0, 80}}));
    if (!Calls("sound").empty()) {
      sounds.push_back(thing->m_gameTicks);
      EXPECT_EQ(thing->m_soundChannel, 75);
    }
  }
  EXPECT_EQ(sounds, (std::vector<uint32_t>{1, 16, 31}));
  EXPECT_GE(thing->GetOrigin().x, 8.0f) << "never through the wall";

  // A hit at the very end of a lower or upper face is no hit: in the air, touching the
  // lower face of the shared wall, moving into it, the velocity is kept.
  thing->SetOrigin(qenVec3(64.0f - 8.0f, -32.0f, 20.0f));  // bottom at 16, the step at 32
  thing->SetVelocity(qenVec3(1.0f, 0.0f, 0.0f));
  HookCalls().clear();
  thing->ProcessThing();
  EXPECT_TRUE(m_damage.Taken().empty());
  EXPECT_EQ(thing->m_clipInfo.clipResult, CRF_NOCOLLISION);
  EXPECT_EQ(thing->GetVelocity().x, 1.0f - DRAG_K);
}

// A dude lands once: the landing takes its falling speed, so on the tics after it the body
// rests on the floor instead of landing (and taking the impact) again.
TEST_F(MovementTest, ADudeLandsOnceAndThenRestsOnTheFloor) {
  // Each hit the dude takes runs its damage callback.
  DefineCallbacks({2});
  LoadActors("Actor 201 { actor.hasgravity 1 actor.callback.onDamage 0 }\n");
  qenSkarnObject* dude = Bound(STAT_DUDE, 201, 32, 32, 40.0f, 0, true);
  m_damage.Watch(dude);
  dude->SetVelocityZ(-4.0f);
  HookCalls().clear();
  ScriptCalls().clear();
  for (int tic = 0; tic < 60; tic++) {
    PlayTic();
  }
  EXPECT_EQ(ScriptCalls().size(), 1u) << "one landing, one impact above the threshold of 0";
  EXPECT_EQ(m_damage.Taken().size(), 1u);
  EXPECT_EQ(dude->GetVelocity().z, 0.0f);
  EXPECT_EQ(dude->GetOrigin().z, 8.0f) << "the bottom on the floor";
  EXPECT_EQ(dude->m_flags & AF_FALLING, 0);
}

TEST_F(MovementTest, AFallingPlayerScreamsOnceAndStopsOnTheGround) {
  LoadActors("Actor 231 { actor.hasgravity 1 player.deathFallVelocity 0.75 }\n");
  qenSkarnPlayer player;
  qenSkarnObject* body = Bound(STAT_DUDE, 231, 32, 32, 40.0f);
  body->m_pPlayer = &player;
  body->SetVelocityZ(0.2f);
  HookCalls().clear();
  body->ProcessDude();
  EXPECT_TRUE(Calls("sound").empty()) << "not yet faster than the death fall velocity";
  body->SetVelocityZ(-1.0f);
  body->ProcessDude();
  body->ProcessDude();
  EXPECT_EQ(Calls("sound"), (std::vector<hookCall_t>{{"sound", 0, 719}}));
  EXPECT_NE(player.m_flags & PF_FALLSCREAM, 0u);
  body->SetOriginZ(8.0f);
  body->SetVelocityZ(0.0f);
  HookCalls().clear();
  body->ProcessDude();
  EXPECT_EQ(Calls("stop"), (std::vector<hookCall_t>{{"stop", 0, 719}}));
  EXPECT_EQ(player.m_flags & PF_FALLSCREAM, 0u);
  EXPECT_EQ(body->GetXSprite(), nullptr);
  body->m_pPlayer = nullptr;
}

// The host finds the speed of a client's fall from the height it went over a few tics,
// the fall as the body's own move has it: the same speed back, finite up to the drag's
// bound, where the drag takes the whole speed each tic and leaves the fall from rest.
TEST_F(MovementTest, AFallsSpeedIsFoundFromItsPlacesUpToTheDragsBound) {
  const struct row_t {
    const char* drag;  // as a definition writes it
    float tolerance;
  } rows[] = {{"0.001953125", 1e-5f}, {"0.5", 1e-5f}, {"1.8749", 1e-3f}, {"1.875", 0.0f}, {"5", 0.0f}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.drag);
    LoadActors(std::string("Actor 201 { actor.hasgravity 1 actor.airDrag ") + row.drag + " }\n");
    qenSkarnObject* dude = Bound(STAT_DUDE, 201, 32, 32, 40.0f);
    qenSkarnObject::fall_s fall = {40.0f, 1.5f, false};  // rising at first
    for (int tics = 1; tics <= 4; tics++) {
      SCOPED_TRACE(tics);
      fall = dude->FallOneTic(fall);
      ASSERT_FALSE(fall.landed);
      const float found = dude->SpeedAfterFall(fall.z - 40.0f, tics);
      ASSERT_TRUE(std::isfinite(found));
      EXPECT_NEAR(found, fall.speed, row.tolerance);
    }
    if (row.tolerance == 0.0f) {
      EXPECT_EQ(fall.speed, -(GRAVITY * 0.5f)) << "each tic's drag took the whole speed";
    }
  }
}

TEST_F(MovementTest, TwoRunsWithTheSameSeedsAreBitIdentical) {
  LoadActors("Actor 401 { actor.moveable 1 actor.hasgravity 1 actor.bounceFactor 20000 }\n"
             "Actor 201 { actor.hasgravity 1 }\n");
  auto run = [] {
    SeedRandom(3, 4, 99);
    qenSkarnGame::g_levelTics = 0;
    qenFixtures::BuildPortalPair(64);
    AddTile(100, 16, 8);
    std::vector<qenSkarnObject*> objects = {Bound(STAT_THING, 401, 20, 20, 30.0f), Bound(STAT_THING, 401, 40, 12, 12.0f),
                                            Bound(STAT_DUDE, 201, 50, 30, 20.0f)};
    objects[0]->SetVelocity(qenVec3(0.3f, -0.2f, 0.5f));
    objects[2]->SetVelocity(qenVec3(0.7f, 0.0f, 0.0f));
    for (int tic = 0; tic < 60; tic++) {
      PlayTic();
    }
    std::vector<uint32_t> state;
    for (const qenSkarnObject* o : objects) {
      for (float f :
           {o->GetOrigin().x, o->GetOrigin().y, o->GetOrigin().z, o->GetVelocity().x, o->GetVelocity().y,
            o->GetVelocity().z, o->m_yaw.Value(), o->m_fFloorHeight, o->m_fCeilingHeight}) {
        state.push_back(std::bit_cast<uint32_t>(f));
      }
      state.push_back(o->m_flags);
      state.push_back(o->m_gameTicks);
    }
    state.push_back(GetRandomSeed());
    return state;
  };
  const std::vector<uint32_t> first = run();
  EXPECT_EQ(run(), first);
}

}  // namespace
