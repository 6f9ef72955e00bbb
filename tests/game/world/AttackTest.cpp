// Hitscan attacks: damage of a vector on what it hits, the script's veto, pushes, skarn
// sprays and splats, glass, surface effects and the trace through a floor link.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/definitions/VectorInfo.h"
#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenGameTest::ScriptCalls;
using qenGameTest::SpriteOf;

constexpr int GLASS_TILE = 10;

class AttackTest : public qenGameTest::FactoryTestBase {
 protected:
  void SetUp() override {
    FactoryTestBase::SetUp();
    m_savedSurfaces = g_cSurfaceManager.m_pSurfaceData;
    m_savedSurfaceLength = g_cSurfaceManager.m_dwSurfaceDataLength;
    m_surfaces.assign(110, 0);
    m_surfaces[TILE] = 4;  // flesh
    g_cSurfaceManager.m_pSurfaceData = m_surfaces.data();
    g_cSurfaceManager.m_dwSurfaceDataLength = static_cast<uint32_t>(m_surfaces.size());
    WriteDef("defs/callbacks.txt", "Callback 0 { decl \"int Veto(4)\" }\n");
    m_scripts.Add("int Veto(4)", 4, 1);
    LoadCallbackDefinitions();
    LoadFx("FX 6 { \"sprite.picnum\" 100 }\nFX 7 { \"sprite.picnum\" 100 }\nFX 8 { \"sprite.picnum\" 100 }\n");
    WriteDef("defs/impactDef.txt",
             "plain { \"effect_1\" 6 \"sfx\" 30 }\n"
             "meat { \"effect_1\" 7 \"effect_2\" 8 \"sfx\" 31 }\n"
             "stone { \"wallEffect\" 7 \"effect_1\" 6 }\n"
             "splat { \"effect_1\" 8 \"effect_2\" 8 }\n");
    WriteDef("defs/vectors.txt",
             "Vector 1 { \"damageType\" 2 \"damageValue\" 5 \"thrust\" 2 \"maxDist\" 1 \"impactDef_none\" plain"
             " \"impactDef_flesh\" meat }\n"
             "Vector 2 { \"damageType\" 2 \"damageValue\" 5 \"reducedDamage\" 1 \"maxDist\" 1 }\n"
             "Vector 3 { \"damageType\" 2 \"damageValue\" -3 \"maxDist\" 1 }\n"
             "Vector 4 { \"damageType\" 2 \"damageValue\" 268435456 \"maxDist\" 1 }\n"
             "Vector 5 { \"damageValue\" 1 \"thrust\" 2 \"maxDist\" 1 \"skarnCount\" 3 \"skarnChance\" 65535 \"skarnSplatVector\" 6"
             " \"skarnSpatterChance\" 65535 \"impactDef_flesh\" meat }\n"
             "Vector 6 { \"impactDef_none\" splat \"impactDef_flesh\" splat }\n"
             "Vector 7 { \"maxDist\" 1 \"impactDef_none\" stone \"burnAmount\" 6 }\n");
    VectorInfo().OnGameStart();
    LoadActors(
        "Actor 250 { actor.skarnFx 421 actor.moveable 1 actor.mass 0.5 actor.callback.onVectorDamage 0 }\n"
        "Actor 251 { actor.moveable 1 actor.mass 1 }\n"
        "Actor 252 { actor.moveable 1 actor.mass 4 actor.skarnFx 421 }\n"
        "Actor 253 { actor.moveable 1 actor.mass 0.5 }\n"
        "Actor 421 { }\n");
  }
  void TearDown() override {
    g_cSurfaceManager.m_pSurfaceData = m_savedSurfaces;
    g_cSurfaceManager.m_dwSurfaceDataLength = m_savedSurfaceLength;
    FactoryTestBase::TearDown();
  }
  // A shooter at (64, -100, 20) facing +y and a target 40 ahead.
  qenSkarnObject* Shooter() {
    qenSkarnObject* shooter = Spawn({64.0f, -100.0f, 20.0f}, 0, STAT_DUDE);
    shooter->m_pSpriteOwner->cstat = SPRF_BLOCKING | SPRF_HITSCAN;
    return shooter;
  }
  qenSkarnObject* Target(uint16_t type, float y = -60.0f) {
    qenSkarnObject* target = Spawn({64.0f, y, 20.0f}, type, STAT_DUDE);
    target->m_pSpriteOwner->cstat = SPRF_BLOCKING | SPRF_HITSCAN;
    target->m_pSpriteOwner->xrepeat = 64;
    target->m_pSpriteOwner->yrepeat = 64;
    return target;
  }
  std::vector<uint8_t> m_surfaces;
  uint8_t* m_savedSurfaces = nullptr;
  uint32_t m_savedSurfaceLength = 0;
};

const qenVec3 AHEAD(0.0f, 1.0f, 0.0f);

TEST_F(AttackTest, DamageComesFromTheVectorsValue) {
  struct damageCase_t {
    int type;
    int expected;
  };
  // Reduced damage counts eighths; a negative or huge value from data stays in 32 bits.
  const damageCase_t cases[] = {{1, 80}, {2, 40}, {3, -48}, {4, INT32_MAX}};
  for (const damageCase_t& c : cases) {
    SCOPED_TRACE(c.type);
    qenSkarnObject* shooter = Shooter();
    qenSkarnObject* target = Target(251);
    m_damage.Watch(target, c.expected == INT32_MAX ? INT32_MAX : qenGameTest::DamageWatch::FULL);
    HookCalls().clear();
    shooter->FireVector(AHEAD, 0.0f, 0.0f, c.type);
    EXPECT_EQ(m_damage.Taken(), (std::vector<hookCall_t>{{"damage 2", SpriteOf(target), c.expected}}));
    m_damage.Clear();
    EXPECT_EQ(shooter->m_pSpriteOwner->cstat, SPRF_BLOCKING | SPRF_HITSCAN);  // restored
    target->PostDestroy();
    shooter->PostDestroy();
    ProcessStatusChanges();
  }
}

TEST_F(AttackTest, AVetoFromTheTargetsScriptCancelsEverything) {
  qenSkarnObject* shooter = Shooter();
  qenSkarnObject* target = Target(250);
  m_damage.Watch(target);
  HookCalls().clear();
  shooter->FireVector(AHEAD, 0.0f, 0.0f, 1);
  ASSERT_EQ(ScriptCalls().size(), 1u);
  EXPECT_EQ(ScriptCalls()[0].args.size(), 4u);
  EXPECT_TRUE(m_damage.Taken().empty());
  EXPECT_EQ(target->GetVelocity(), qenVec3());
  EXPECT_TRUE(OnList(STAT_FX).empty());
  EXPECT_TRUE(Calls("point sound").empty());
}

TEST_F(AttackTest, MoveableTargetsArePushedByThrustOverTheirMassAtLeastOne) {
  struct pushCase_t {
    uint16_t type;
    float push;
  };
  // thrust 2 x 4 / max(1, mass): mass 0.5 pushes like mass 1.
  const pushCase_t cases[] = {{253, 8.0f}, {251, 8.0f}, {252, 2.0f}};
  for (const pushCase_t& c : cases) {
    qenSkarnObject* shooter = Shooter();
    qenSkarnObject* target = Target(c.type);
    HookCalls().clear();
    shooter->FireVector(AHEAD, 0.0f, 0.0f, 1);
    EXPECT_NEAR(target->GetVelocity().y, c.push, c.push * 0.01f);  // the direction normalised the fast way
    target->PostDestroy();
    shooter->PostDestroy();
    ProcessStatusChanges();
  }
}

TEST_F(AttackTest, FleshHitsSprayAndSplatTheWallBehindAndPlayTheirSurface) {
  qenSkarnObject* shooter = Shooter();
  qenSkarnObject* target = Target(252, -8.0f);  // 8 in front of the wall at y 0
  HookCalls().clear();
  shooter->FireVector(AHEAD, 0.0f, 0.0f, 5);
  // Three sprays of the target's spray type (chance 65535: every draw keeps one).
  size_t sprays = 0;
  for (sprite_s* thing : OnList(STAT_THING)) {
    sprays += thing->type == 421 ? 1 : 0;
  }
  EXPECT_EQ(sprays, 3u);
  // The target was pushed toward the wall: the splat lands on it as a small wall sprite.
  int splats = 0, impacts = 0;
  for (sprite_s* fx : OnList(STAT_FX)) {
    if ((fx->cstat & SPRF_RMASK) == SPRF_WALL) {
      splats++;
      EXPECT_GE(fx->xrepeat, 8);
      EXPECT_LE(fx->xrepeat, 23);
      EXPECT_NEAR(fx->object->GetOrigin().y, 0.0f, 0.5f);
    } else {
      impacts++;
    }
  }
  EXPECT_EQ(splats, 1);
  EXPECT_EQ(impacts, 2);  // the flesh entry's two effects
  EXPECT_EQ(Calls("point sound"), (std::vector<hookCall_t>{{"point sound 31", 64, 20}}));
  (void)target;
}

TEST_F(AttackTest, SurfacesOutsideTheImpactTableCountAsNone) {
  m_surfaces[TILE] = 200;
  qenSkarnObject* shooter = Shooter();
  Target(251);
  HookCalls().clear();
  shooter->FireVector(AHEAD, 0.0f, 0.0f, 1);
  EXPECT_EQ(Calls("point sound"), (std::vector<hookCall_t>{{"point sound 30", 64, 20}}));
  EXPECT_EQ(OnList(STAT_FX).size(), 1u);
}

TEST_F(AttackTest, WallsTakeDecalsAlongThemAndGlassBreaksOnlyThroughItsMiddle) {
  AddTile(GLASS_TILE, 64, 64);
  qenSkarnLevel::Clear();
  qenFixtures::BuildRoomRow(1024, {{0, -8192}, {-2048, -8192}});  // room 1's floor 16 up
  qenSkarnLevel::PrepareLevel();
  wall_s& glass = qenSkarnLevel::g_nWalls[1];
  glass.type = WALL_GLASS;
  glass.overpicnum = GLASS_TILE;
  glass.cstat = WF_BLOCKING | WF_HITSCAN | WF_MASKED;
  xwall_s& x = qenFixtures::AttachXWall(1);
  x.triggerFlags = 2;
  struct glassCase_t {
    float z;
    bool triggered;
  };
  const glassCase_t cases[] = {{30.0f, true}, {8.0f, false}};
  for (const glassCase_t& c : cases) {
    SCOPED_TRACE(c.z);
    // Whole glass for every shot: a shot through the middle breaks it.
    x.bState = false;
    glass.cstat = WF_BLOCKING | WF_HITSCAN | WF_MASKED;
    qenSkarnLevel::g_nWalls[static_cast<uint32_t>(glass.nextwall)].cstat = WF_BLOCKING | WF_HITSCAN | WF_MASKED;
    qenSkarnObject* shooter = Spawn({100.0f, -60.0f, c.z}, 0, STAT_DUDE);
    shooter->m_yaw = 1.5707963f;
    HookCalls().clear();
    shooter->FireVector(qenVec3(1.0f, 0.0f, 0.0f), 0.0f, 0.0f, 7);
    EXPECT_EQ(x.bState, c.triggered);
    EXPECT_EQ((glass.cstat & WF_HITSCAN) == 0, c.triggered);
  }
  // A plain wall takes the decal as a wall sprite laid along it.
  qenSkarnObject* shooter = Spawn({60.0f, -60.0f, 30.0f}, 0, STAT_DUDE);
  const size_t before = OnList(STAT_FX).size();
  shooter->FireVector(AHEAD, 0.0f, 0.0f, 7);
  const std::vector<sprite_s*> effects = OnList(STAT_FX);
  ASSERT_EQ(effects.size(), before + 2);  // the decal and the stone's impact
  int decals = 0;
  for (size_t i = before; i < effects.size(); i++) {
    if ((effects[i]->cstat & SPRF_RMASK) == SPRF_WALL) {
      decals++;
      EXPECT_NEAR(std::fabs(static_cast<float>(effects[i]->object->m_yaw)), 1.5707963f, 1e-5f);
    }
  }
  EXPECT_EQ(decals, 1);
}

TEST_F(AttackTest, UnknownVectorsWarnAndTracesFollowFloorLinks) {
  qenSkarnObject* shooter = Shooter();
  shooter->FireVector(AHEAD, 0.0f, 0.0f, 99);
  EXPECT_NE(Warnings().find("qenSkarnObject::FireVector: Unknown type: 99\n"), std::string::npos);

  qenSkarnLevel::Clear();
  qenFixtures::BuildLinkPair();  // sector 0 links its floor to sector 1, 128 along x
  qenSkarnLevel::PrepareLevel();
  ASSERT_TRUE(qenSkarnLevel::g_nSectors[0].HasFloorLink());
  qenSkarnObject* diver = Spawn({4.0f, -4.0f, 8.0f}, 0, STAT_DUDE);
  clipInfo trace;
  ASSERT_TRUE(diver->TraceVector(trace, qenVec3(0.0f, 0.0f, -1.0f), 0.0f, 0.0f, 100.0f));
  EXPECT_EQ(trace.clipResult, static_cast<uint32_t>(CRF_FLOOR));
  EXPECT_EQ(trace.pContactSector, &qenSkarnLevel::g_nSectors[1]);
  EXPECT_NEAR(trace.vInterceptVector.x, 132.0f, 0.01f);  // shifted by the markers' offset
  EXPECT_NEAR(trace.vInterceptVector.y, -5.0f, 0.01f);
  EXPECT_NEAR(trace.vInterceptVector.z, -32.0f, 0.01f);
  clipInfo single;
  ASSERT_TRUE(diver->HitScan(single, qenVec3(0.0f, 0.0f, -1.0f), 0.0f, 0.0f, 100.0f, true));
  EXPECT_EQ(single.pContactSector, &qenSkarnLevel::g_nSectors[0]);  // one trace, no link
}

// The names of the recorded point sounds (their ids), in order.
std::vector<std::string> PointSounds() {
  std::vector<std::string> names;
  for (const hookCall_t& call : HookCalls()) {
    if (call.what.rfind("point sound", 0) == 0) {
      names.push_back(call.what);
    }
  }
  return names;
}

TEST_F(AttackTest, AHitAtTheLengthOrBeyondPlaysOnlyTheFirstSurface) {
  // The trace starts beside the origin, so what it meets can lie farther from the origin
  // than the trace's length. Room 0's wall 0 runs along y = 0, with the flesh tile.
  qenSkarnLevel::g_nWalls[0].picnum = TILE;
  struct wallCase_t {
    float side, length;
    const char* sound;
    size_t effects;
  };
  // From (20, -100) a trace 75 to the side meets the wall 125 from the origin.
  const wallCase_t walls[] = {
      {75.0f, 124.0f, "point sound 30", 1},  // beyond: the plain entry
      {75.0f, 126.0f, "point sound 31", 2},  // within: flesh
      {0.0f, 124.0f, "point sound 31", 2},   // straight ahead: 100 away
  };
  for (const wallCase_t& c : walls) {
    SCOPED_TRACE(testing::Message() << c.side << " " << c.length);
    qenSkarnObject* shooter = Spawn({20.0f, -100.0f, 20.0f}, 0, STAT_DUDE);
    shooter->m_yaw = 0.0f;
    const size_t before = OnList(STAT_FX).size();
    HookCalls().clear();
    shooter->FireVector(AHEAD, c.side, 0.0f, 1, c.length / 8192.0f);
    EXPECT_EQ(PointSounds(), std::vector<std::string>{c.sound});
    EXPECT_EQ(OnList(STAT_FX).size(), before + c.effects);
    shooter->PostDestroy();
    ProcessStatusChanges();
  }
  // An object met beyond the length takes no damage and no push either.
  struct objectCase_t {
    float length;
    bool damaged;
  };
  const objectCase_t objects[] = {{76.0f, false}, {100.0f, true}};
  for (const objectCase_t& c : objects) {
    SCOPED_TRACE(c.length);
    qenSkarnObject* shooter = Spawn({20.0f, -100.0f, 20.0f}, 0, STAT_DUDE);
    shooter->m_yaw = 0.0f;
    qenSkarnObject* target = Spawn({95.0f, -60.0f, 20.0f}, 251, STAT_DUDE);
    target->m_pSpriteOwner->cstat = SPRF_BLOCKING | SPRF_HITSCAN;
    target->m_pSpriteOwner->xrepeat = target->m_pSpriteOwner->yrepeat = 64;
    m_damage.Watch(target);
    HookCalls().clear();
    shooter->FireVector(AHEAD, 75.0f, 0.0f, 1, c.length / 8192.0f);
    const std::vector<hookCall_t> damage =
        c.damaged ? std::vector<hookCall_t>{{"damage 2", SpriteOf(target), 80}} : std::vector<hookCall_t>{};
    EXPECT_EQ(m_damage.Taken(), damage);
    m_damage.Clear();
    EXPECT_EQ(target->GetVelocity().y != 0.0f, c.damaged);
    EXPECT_EQ(PointSounds(), std::vector<std::string>{c.damaged ? "point sound 31" : "point sound 30"});
    target->PostDestroy();
    shooter->PostDestroy();
    ProcessStatusChanges();
  }
}

TEST_F(AttackTest, ATraceCaughtInALinkLoopEndsAfter256Passes) {
  // Room 0's floor leads to room 1 (x + 128, the start 16 up) and room 1's floor back to
  // room 0, 0.125 farther along x each round: where the trace ends counts its passes.
  qenSkarnLevel::Clear();
  qenFixtures::BuildRoomRow(1024, {{0, -8192}, {4096, -2048}});
  using qenFixtures::LevelBuilder;
  sprite_s* down0 = LevelBuilder::AddSprite(0, 100, 512, 0);
  sprite_s* up1 = LevelBuilder::AddSprite(1, 1124, 512, -2048);
  sprite_s* down1 = LevelBuilder::AddSprite(1, 1124, 512, 4096);
  sprite_s* up0 = LevelBuilder::AddSprite(0, 101, 512, -2048);
  qenSkarnLevel::PrepareLevel();
  sector_s& room0 = qenSkarnLevel::g_nSectors[0];
  sector_s& room1 = qenSkarnLevel::g_nSectors[1];
  room0.floorLinkSprite = static_cast<int16_t>(down0->index);
  room0.floorLinkTarget = static_cast<int16_t>(up1->index);
  room1.floorLinkSprite = static_cast<int16_t>(down1->index);
  room1.floorLinkTarget = static_cast<int16_t>(up0->index);
  qenSkarnObject* diver = Spawn({25.0f, -64.0f, 8.0f}, 0, STAT_DUDE);
  diver->m_pSpriteOwner->cstat = SPRF_BLOCKING | SPRF_HITSCAN;
  clipInfo trace;
  ASSERT_TRUE(diver->TraceVector(trace, qenVec3(0.0f, 0.0f, -1.0f), 0.0f, 0.0f, 100.0f));
  // Pass 256 is room 1's 128th: 127 rounds of 0.125 after its first at x 153.
  EXPECT_EQ(trace.clipResult, static_cast<uint32_t>(CRF_FLOOR));
  EXPECT_EQ(trace.pContactSector, &room1);
  EXPECT_NEAR(trace.vInterceptVector.x, 153.0f + 127 * 0.125f, 0.01f);
  EXPECT_NEAR(trace.vInterceptVector.z, -32.0f, 0.01f);
  EXPECT_EQ(diver->m_pSpriteOwner->cstat, SPRF_BLOCKING | SPRF_HITSCAN);
  room0.floorLinkSprite = room0.floorLinkTarget = room1.floorLinkSprite = room1.floorLinkTarget = -1;
}

}  // namespace
