// Missiles: the impact step on objects, walls and planes, and the flight of a tic through
// the real clipped move (glass that breaks, floors met at an angle).

#include <gtest/gtest.h>

#include "game/world/Collision.h"
#include "game/world/Trigger.h"
#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::ScriptCalls;
using qenGameTest::hookCall_t;

constexpr int HITSCAN = 2;

// Set-up and helpers for impacts without a flight: a test spawns a missile with Missile() and
// hands it a made-up contact through Hit(), which runs the impact step directly. The actor kinds
// defined here each carry a different mix of impact keys, so a test picks the behaviour it wants
// by type number.
class MissileTest : public qenGameTest::FactoryTestBase {
 protected:
  void SetUp() override {
    FactoryTestBase::SetUp();
    DefineCallbacks({1, 1});
    LoadFx("FX 5 { \"sprite.picnum\" 100 \"sprite.wall\" 1 }\nFX 6 { \"sprite.picnum\" 100 }\n");
    // GibInfo 1, 2 and 3 hold one, two and three pieces, and each piece leaves one sprite on
    // STAT_FX. The number of sprites there therefore tells which gib an impact used.
    LoadGibs("bit { \"gibfx.fx\" 6 \"gibfx.chance\" 65536 \"gibfx.instances\" 1 }\n",
             "GibInfo 1 { \"gib.fxDef_1\" bit }\nGibInfo 2 { \"gib.fxDef_1\" bit \"gib.fxDef_2\" bit }\n"
             "GibInfo 3 { \"gib.fxDef_1\" bit \"gib.fxDef_2\" bit \"gib.fxDef_3\" bit }\n");
    LoadExplosions("pop { \"ticks\" 4 }\n");
    LoadActors(
        "Actor 300 { missile.damage.amount 2.5 missile.damage.factor 0 missile.damage.type 2"
        " missile.impactsfx 9 missile.callback.impact 1 sprite.clipdist 4 actor.airDrag 0 }\n"
        "Actor 301 { missile.damage.amount 2 missile.damage.factor 10 missile.noremoval 1 missile.impactseq 7 }\n"
        "Actor 302 { missile.burnTime 10 missile.burnCallback 0 missile.gibfx.object 1 missile.damage.amount 1 }\n"
        "Actor 303 { missile.gibfx.wall 1 missile.fx.wall 5 missile.gibfx.sector 2 sprite.clipdist 4 }\n"
        "Actor 304 { missile.explosiondef pop missile.gibfx.sector 3 }\n"
        "Actor 250 { }\n");
  }
  // The logs are cleared last, so that calls made while spawning do not mix with those of the
  // impact. The smoke flag is set by hand to let a test see the impact take it away.
  static qenSkarnObject* Missile(int type, const qenVec3& at, const qenVec3& velocity) {
    qenSkarnObject* missile = Spawn(at, static_cast<uint16_t>(type), STAT_MISSILE, 4);
    missile->SetVelocity(velocity);
    missile->m_flags |= AF_SMOKEEFFECT;
    HookCalls().clear();
    ScriptCalls().clear();
    return missile;
  }
  // The reset comes first because a missile may be hit twice, and the second contact must not
  // inherit the first one's object or wall. A negative wall leaves the wall fields as reset. The
  // normal is fixed to point towards negative y, which suits wall 0 of room 0; another wall would
  // need its own.
  static void Hit(qenSkarnObject* missile, uint32_t result, qenSkarnObject* contact = nullptr, int wall = -1) {
    missile->m_clipInfo.Reset();
    missile->m_clipInfo.clipResult = result;
    missile->m_clipInfo.pContactObject = contact;
    if (wall >= 0) {
      missile->m_clipInfo.pContactWall = &qenSkarnLevel::g_nWalls[static_cast<uint32_t>(wall)];
      missile->m_clipInfo.contactWall = wall;
      missile->m_clipInfo.vContactNormal = qenVec3(0.0f, -1.0f, 0.0f);
    }
    missile->OnMissileImpact();
  }
};

TEST_F(MissileTest, AnObjectHitDealsTheDamageAndTheMissileIsPosted) {
  qenSkarnObject* target = Spawn({60.0f, -60.0f, 0.0f}, 250, STAT_DUDE);
  m_damage.Watch(target);
  qenSkarnObject* missile = Missile(300, {60.0f, -50.0f, 8.0f}, {1.0f, -2.0f, 3.0f});
  const int index = static_cast<int>(missile->m_pSpriteOwner->index);
  Hit(missile, CRF_OBJECT, target);
  // 2.5 x 16 with factor 0: no random part.
  EXPECT_EQ(m_damage.Taken(), (std::vector<hookCall_t>{{"damage 2", qenGameTest::SpriteOf(target), 40}}));
  EXPECT_EQ(target->m_pLastAttacker, missile);
  // Only the horizontal speed is dropped; the vertical 3 stays.
  EXPECT_EQ(missile->GetVelocity(), qenVec3(0.0f, 0.0f, 3.0f));
  EXPECT_EQ(Calls("stop"), (std::vector<hookCall_t>{{"stop", index, -1}}));
  EXPECT_EQ(Calls("sound"), (std::vector<hookCall_t>{{"sound", index, 9}}));
  ASSERT_EQ(ScriptCalls().size(), 1u);
  EXPECT_EQ(ScriptCalls()[0].declaration, "void F1(1)");
  EXPECT_FALSE(missile->m_flags & AF_SMOKEEFFECT);
  EXPECT_TRUE(missile->IsPost());
  // Removal is queued, not immediate: the missile is marked as posted and one change to STAT_FREE
  // waits in the list.
  ASSERT_EQ(StatusChanges().Length(), 1u);
  EXPECT_EQ(StatusChanges()[0].status, STAT_FREE);
  // A missile that hits itself deals nothing.
  HookCalls().clear();
  qenSkarnObject* lone = Missile(300, {20.0f, -20.0f, 8.0f}, {});
  m_damage.Watch(lone);
  Hit(lone, CRF_OBJECT, lone);
  EXPECT_TRUE(m_damage.Taken().empty());
}

TEST_F(MissileTest, ARandomFactorAddsWholePointsAndAnImpactSequencePlaysOnce) {
  MountLoopingSeqs({7});
  qenSkarnObject* target = Spawn({60.0f, -60.0f, 0.0f}, 250, STAT_DUDE);
  m_damage.Watch(target);
  for (int round = 0; round < 8; round++) {
    qenSkarnObject* missile = Missile(301, {60.0f, -50.0f, 8.0f}, {1.0f, 1.0f, 1.0f});
    Hit(missile, CRF_OBJECT, target);
    const std::vector<hookCall_t> damage = m_damage.Taken();
    ASSERT_EQ(damage.size(), 1u);
    // Damage is in sixteenths: the amount 2 gives 32, and factor 10 adds 0 to 9 whole points of
    // 16, so the most is 32 + 144 = 176. Any remainder would mean that the random part was not in
    // whole points.
    EXPECT_EQ((damage[0].value - 32) % 16, 0);
    EXPECT_GE(damage[0].value, 32);
    EXPECT_LE(damage[0].value, 32 + 9 * 16);
    // The first impact starts the sequence and keeps the missile, stopped.
    EXPECT_EQ(PlayingSeq(missile), 7);
    EXPECT_EQ(missile->GetVelocity(), qenVec3());
    EXPECT_FALSE(missile->IsPost());
    // A second impact in the same sequence: kept anyway by noremoval, nothing restarted.
    missile->m_seqState.frameTimer = 99;  // a restart would reset it
    Hit(missile, CRF_FLOOR);
    EXPECT_EQ(missile->m_seqState.frameTimer, 99);
    EXPECT_FALSE(missile->IsPost());
  }
}

TEST_F(MissileTest, ASecondImpactInTheSameSequenceDeletesTheMissile) {
  // Kind 305 shares impactseq 7 with kind 301 but has no noremoval, so the second impact is free
  // to post the missile.
  LoadActors("Actor 305 { missile.impactseq 7 }\n");
  qenSkarnObject* missile = Missile(305, {60.0f, -50.0f, 8.0f}, {});
  Hit(missile, CRF_FLOOR);
  EXPECT_FALSE(missile->IsPost());
  Hit(missile, CRF_FLOOR);
  EXPECT_TRUE(missile->IsPost());
}

TEST_F(MissileTest, BurningMissilesSetTargetsOnFireAndGibThemselves) {
  qenSkarnObject* target = Spawn({60.0f, -60.0f, 0.0f}, 250, STAT_DUDE);
  qenSkarnObject* missile = Missile(302, {60.0f, -50.0f, 8.0f}, {});
  Hit(missile, CRF_OBJECT, target);
  const int targetIndex = qenGameTest::SpriteOf(target);
  EXPECT_EQ(PendingCallbacks(targetIndex), (std::vector<std::pair<int32_t, int32_t>>{{5, 0}}));
  EXPECT_EQ(target->GetXSprite()->burnTime, 10);
  // The burning target keeps the sprite index of the missile that lit it.
  EXPECT_EQ(target->GetXSprite()->burnTargetIdx, qenGameTest::SpriteOf(missile));
  EXPECT_EQ(OnList(STAT_FX).size(), 1u);  // the object gib
  // Already burning: no second callback.
  Trigger().Events().SetLength(0);
  Hit(Missile(302, {60.0f, -50.0f, 8.0f}, {}), CRF_OBJECT, target);
  EXPECT_TRUE(PendingCallbacks(targetIndex).empty());
}

TEST_F(MissileTest, WallAndPlaneImpactsLeaveTheirOwnMarks) {
  // Wall 0 of room 0 runs along y = 0; the missile is 2 from it with clip distance 4.
  qenSkarnObject* missile = Missile(303, {60.0f, -2.0f, 8.0f}, {0.0f, 3.0f, 4.0f});
  Hit(missile, CRF_WALL, nullptr, 0);
  // Moved back along its flight by the overlap (2 - 4 = -2) over the whole speed of 5.
  EXPECT_NEAR(missile->GetOrigin().y, -2.0f - 2.0f * 3.0f / 5.0f, 0.01f);
  EXPECT_EQ(OnList(STAT_FX).size(), 2u);  // the wall gib and the wall effect
  // Index 1 relies on the gib being spawned before the wall effect; the gib's sprite is no wall
  // sprite and would fail the next check.
  qenSkarnObject* mark = OnList(STAT_FX)[1]->object;
  EXPECT_EQ(mark->m_pSpriteOwner->cstat & SPRF_RMASK, SPRF_WALL);
  EXPECT_NEAR(mark->m_yaw, std::atan2(0.0f, -1.0f), 1e-6f);  // facing away from the wall
  EXPECT_TRUE(missile->IsPost());

  // Clear of the wall: the horizontal speed is dropped instead.
  qenSkarnObject* clear = Missile(303, {60.0f, -20.0f, 8.0f}, {0.0f, 3.0f, 4.0f});
  Hit(clear, CRF_WALL, nullptr, 0);
  EXPECT_EQ(clear->GetVelocity(), qenVec3(0.0f, 0.0f, 4.0f));

  // Marks of the two wall hits are still on the list, so only the growth is checked.
  const size_t before = OnList(STAT_FX).size();
  Hit(Missile(303, {60.0f, -60.0f, 1.0f}, {}), CRF_FLOOR);
  EXPECT_EQ(OnList(STAT_FX).size(), before + 2);  // the sector gib of two pieces
}

TEST_F(MissileTest, AnExplosionDefinitionTurnsTheMissileIntoTheExplosion) {
  qenSkarnObject* missile = Missile(304, {60.0f, -60.0f, 1.0f}, {2.0f, 0.0f, -1.0f});
  Hit(missile, CRF_CEILING);
  EXPECT_EQ(OnList(STAT_FX).size(), 3u);
  EXPECT_EQ(missile->m_pExpInfo, ExpInfo().GetExplosion("pop"));
  // The missile's own sprite is reused: the queued change names STAT_EXPLOSIONS where a plain
  // impact has STAT_FREE. The sprite's statnum follows only once the changes are processed.
  ASSERT_EQ(StatusChanges().Length(), 1u);
  EXPECT_EQ(StatusChanges()[0].status, STAT_EXPLOSIONS);
  ProcessStatusChanges();
  EXPECT_EQ(missile->m_pSpriteOwner->statnum, STAT_EXPLOSIONS);
}

// The flight through the real clipped move.
class MissileFlightTest : public MissileTest {};

TEST_F(MissileFlightTest, AMissileBreaksGlassOnItsWayAndFliesOn) {
  xwall_s& x = MakeGlassWall();
  wall_s& glass = qenSkarnLevel::g_nWalls[1];
  // From x 124 a full move of 6 would reach 130, across the glass at 128. The speed must come
  // through unchanged and the clip result must read as no collision, or the missile would be
  // treated as having hit something.
  qenSkarnObject* missile = Missile(300, {124.0f, -60.0f, 30.0f}, {6.0f, 0.0f, 0.0f});
  missile->ProcessMissile();
  // Triggered once: broken and on (a second trigger would switch it back).
  EXPECT_EQ(glass.cstat & WF_HITSCAN, 0);
  EXPECT_TRUE(x.bState);
  EXPECT_FALSE(missile->IsPost());
  EXPECT_EQ(missile->GetVelocity(), qenVec3(6.0f, 0.0f, 0.0f));
  EXPECT_EQ(missile->m_clipInfo.clipResult, static_cast<uint32_t>(CRF_NOCOLLISION));
  EXPECT_EQ(OnList(STAT_FX).size(), 1u);  // the shard of the glass
  missile->ProcessMissile();
  missile->ProcessMissile();
  EXPECT_GT(missile->GetOrigin().x, 128.0f);
  EXPECT_FALSE(missile->IsPost()) << "no impact";
}

TEST_F(MissileFlightTest, FloorsStopOnlyMissilesHeadingIntoThem) {
  AddTile(TILE, 16, 8);
  struct floorCase_t {
    const char* name;
    float vz;
    bool impact;
  };
  // Both missiles start 1 above the floor and end up placed on it; the sign of the vertical speed
  // alone decides whether that is an impact.
  const floorCase_t cases[] = {{"diving", -2.0f, true}, {"climbing out", 0.5f, false}};
  for (const floorCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    HookCalls().clear();
    qenSkarnObject* missile = Missile(303, {60.0f, -60.0f, 1.0f}, {3.0f, 0.0f, c.vz});
    missile->ProcessMissile();
    float top = 0.0f, bottom = 0.0f;
    missile->GetSpriteExtents(top, bottom);
    // Placed on the floor either way.
    EXPECT_NEAR(missile->GetOrigin().z + bottom, 0.0f, 0.01f);
    EXPECT_EQ(missile->IsPost(), c.impact);
  }
}

TEST_F(MissileFlightTest, CeilingsStopOnlyMissilesHeadingIntoThemAndSkiesLetThemPass) {
  AddTile(TILE, 16, 8);
  // Room 0's ceiling is at z 64.
  struct ceilingCase_t {
    const char* name;
    float vz;
    bool parallax;
    bool placed, impact;
  };
  // Placing and impact are separate outcomes: a missile falling away is still moved down until its
  // top meets the ceiling, yet flies on. A sky does neither, so the top may end above 64.
  const ceilingCase_t cases[] = {
      {"rising", 2.0f, false, true, true},
      {"falling away", -0.5f, false, true, false},
      {"into a sky", 2.0f, true, false, false},
  };
  sector_s& room = qenSkarnLevel::g_nSectors[0];
  for (const ceilingCase_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one room, so the flag is set or cleared for each of them and no row depends
    // on the one before.
    room.ceiling.cstat = static_cast<uint16_t>(c.parallax ? room.ceiling.cstat | SF_PARALLAX : room.ceiling.cstat & ~SF_PARALLAX);
    HookCalls().clear();
    qenSkarnObject* missile = Missile(303, {60.0f, -60.0f, 64.0f}, {3.0f, 0.0f, c.vz});
    missile->ProcessMissile();
    float top = 0.0f, bottom = 0.0f;
    missile->GetSpriteExtents(top, bottom);
    if (c.placed) {
      EXPECT_NEAR(missile->GetOrigin().z + top, 64.0f, 0.01f);
    } else {
      EXPECT_GT(missile->GetOrigin().z + top, 64.0f);
    }
    EXPECT_EQ(missile->IsPost(), c.impact);
    EXPECT_EQ(missile->m_clipInfo.clipResult, static_cast<uint32_t>(c.impact ? CRF_CEILING : CRF_NOCOLLISION));
  }
  // The last row leaves room 0 with a sky, so the flag is taken off again.
  room.ceiling.cstat = static_cast<uint16_t>(room.ceiling.cstat & ~SF_PARALLAX);
}

}  // namespace
