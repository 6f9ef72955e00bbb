// AI movement: turning, forward and side steps in 16.16 fixed point, direction choice and
// the walkability probe with its hazards, and the script math helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/core/GameUnits.h"
#include "tests/game/world/AITestSupport.h"

namespace {

// Drives one monster's movement code in small hand-built levels and checks yaw, velocity, chosen
// goal and probe answers after single calls. The fixture loads the test actors; each test then
// builds its geometry first and places a monster in it with Monster(), because the probes trace
// against that geometry. Turning and stepping read the goal angle and dodge direction from X(ai),
// which the tests set by hand and ChooseDirection sets from CanMove's answers and a random draw.
// Map coordinates are 8 to a world unit horizontally, so a monster 128 from a wall has 16 units of
// room.
class AIMoveTest : public qenGameTest::AITestBase {
 protected:
  void SetUp() override {
    AITestBase::SetUp();
    LoadActors(qenGameTest::AI_TEST_ACTORS);
    // Drops what loading the actors printed, so Warnings() reports only what the test itself
    // causes.
    qenGameTest::Printed().clear();
  }

  // Yaws half a unit past whole angle units, so that truncation finds the unit.
  static float Yaw(int units) { return (static_cast<float>(units) + 0.5f) * g_angleRad; }
  // Undoes Yaw(): the half unit is taken off before rounding, so Yaw(600), which is 600.5 units,
  // comes back as 600 and small float errors do not shift the result.
  static long Units(float yaw) { return std::lround(yaw / g_angleRad - 0.5f); }
};

// One call turns by at most 16 units, or 8 while m_bInMove is set, and never past the goal: an
// offset of 5 turns by 5. The return value is about facing, not arrival, so an offset of 100 is
// already facing after a turn of 16.
TEST_F(AIMoveTest, TurnsAtTheTurnSpeedAndFacesTheGoalWithin341Units) {
  qenFixtures::BuildSquare(2048);
  qenSkarnAI* ai = Monster(1024, 1024);
  struct turnCase_t {
    int goalOffset;  // units from the yaw
    bool inMove;
    int turned;
    bool facing;
  };
  // 341 and 342 sit on the two sides of the facing limit. The -1024 case is half a circle away and
  // turns in the negative direction.
  const turnCase_t cases[] = {
      {100, false, 16, true}, {100, true, 8, true},    {-100, false, -16, true}, {5, false, 5, true},
      {341, false, 16, true}, {342, false, 16, false}, {-1024, false, -16, false},
  };
  for (const turnCase_t& c : cases) {
    const int start = 600;  // goals stay positive: truncation of negative yaws rounds up
    // Yaw and goal are set afresh in each pass, since ProcessTurn changes the yaw and the next
    // case would otherwise start from the turned angle.
    ai->m_pObjectOwner->m_yaw = Yaw(start);
    X(ai).goalAngle = Yaw(start + c.goalOffset);
    ai->m_bInMove = c.inMove;
    EXPECT_EQ(ai->ProcessTurn(), c.facing) << c.goalOffset;
    EXPECT_EQ(Units(ai->m_pObjectOwner->m_yaw) - start, c.turned) << c.goalOffset << (c.inMove ? " in move" : "");
  }
  ai->m_bInMove = false;
}

// The steps build on each other: velocity and move direction carry over from one call to the next,
// so the order of the calls decides the expected sums.
TEST_F(AIMoveTest, ForwardAcceleratesOnlyWhenFacingAndDodgeStepsSideways) {
  qenFixtures::BuildSquare(2048);
  qenSkarnAI* ai = Monster(1024, 1024);  // map angle 0: facing world +x
  qenSkarnObject& owner = *ai->m_pObjectOwner;
  const float yaw = owner.m_yaw;

  // One unit past the facing limit: the monster gets neither velocity nor move direction, so it
  // does not walk off in a direction it is not looking.
  X(ai).goalAngle = yaw + 342.0f * g_angleRad;
  ai->MoveForward();
  EXPECT_EQ(owner.GetVelocity(), qenVec3());
  EXPECT_EQ(ai->m_vMoveDir[0], 0.0f);

  X(ai).goalAngle = yaw;
  ai->MoveForward();  // frontSpeed 1.0 in 16.16
  EXPECT_EQ(owner.GetVelocity(), qenVec3(1.0f, 0.0f, 0.0f));
  // In move the step is halved like the turn: 1.0 from the first call plus 0.5 gives 1.5.
  ai->m_bInMove = true;
  ai->MoveForward();
  ai->m_bInMove = false;
  EXPECT_EQ(owner.GetVelocity(), qenVec3(1.5f, 0.0f, 0.0f));
  float mx = 0.0f, my = 0.0f;
  ai->GetMoveDirection(mx, my);
  EXPECT_EQ(mx, 1.5f);
  EXPECT_EQ(my, 0.0f);

  // The dodge keeps the forward part and adds sideSpeed (0.5) to the left of +x.
  owner.SetVelocityZ(-3.0f);
  // A dodge direction of 1 is left. The vertical speed of -3 must survive, as the step changes
  // only the horizontal part.
  X(ai).dodgeDir = 1;
  ai->MoveDodge();
  EXPECT_EQ(owner.GetVelocity(), qenVec3(1.5f, 0.5f, -3.0f));
  ai->GetMoveDirection(mx, my);
  EXPECT_EQ(mx, 1.5f);
  EXPECT_EQ(my, 0.5f);
  // Without a dodge direction MoveDodge leaves the velocity alone. The move direction is zeroed
  // first, so a call that wrote it back would show as a lost 1.5 and 0.5.
  X(ai).dodgeDir = 0;
  ai->SetMoveDirection(0.0f, 0.0f);
  ai->MoveDodge();
  EXPECT_EQ(owner.GetVelocity(), qenVec3(1.5f, 0.5f, -3.0f));
}

// Each case changes one property of the second room or of the monster and probes 16 units ahead
// from 8 units before the border, so the probed spot lies inside that room.
TEST_F(AIMoveTest, ProbesRefuseHazardsAndDropsBeyondTheLimit) {
  struct probeCase_t {
    const char* name;
    int32_t floor;  // map z of the next room's floor
    std::function<void(xsector_s*, sector_s&, skarnAIInfo_s&, qenSkarnObject&)> setup;
    bool expected;
  };
  auto none = [](xsector_s*, sector_s&, skarnAIInfo_s&, qenSkarnObject&) {};
  // Joins a floor to a marker sprite of the given type and a partner of type 6, both inside the
  // second room. The sector stores sprite indexes, so the sprites must exist before the fields are
  // set.
  auto link = [](sector_s& s, int type) {
    sprite_s* marker = AddSprite(1, 700, 256, 0, static_cast<uint16_t>(type), 0);
    sprite_s* target = AddSprite(1, 800, 256, 0, 6, 0);
    s.floorLinkSprite = static_cast<int16_t>(marker->index);
    s.floorLinkTarget = static_cast<int16_t>(target->index);
  };
  // Map z grows downward at 128 to a world unit: 7936 is a drop of 62 units and still allowed,
  // 8064 is 63 and refused. Most hazards come in pairs, refused by default and allowed once the
  // matching ignore flag is set, which shows that the flag and not the geometry decides.
  const probeCase_t cases[] = {
      {"level floor", 0, none, true},
      {"a drop of exactly the limit", 7936, none, true},
      {"one unit more", 8064, none, false},
      {"more, ignoring heights", 8064, [](xsector_s*, sector_s&, skarnAIInfo_s& ai, qenSkarnObject&) { ai.bIgnoreHeights = true; }, true},
      {"more, swimming", 8064, [](xsector_s*, sector_s&, skarnAIInfo_s&, qenSkarnObject& o) { o.m_flags |= AF_SWIMMING; }, true},
      {"underwater", 0, [](xsector_s* x, sector_s&, skarnAIInfo_s&, qenSkarnObject&) { x->bUnderwater = true; }, false},
      {"underwater, ignored", 0, [](xsector_s* x, sector_s&, skarnAIInfo_s& ai, qenSkarnObject&) { x->bUnderwater = true; ai.bIgnoreUnderwater = true; }, true},
      {"crusher", 0, [](xsector_s* x, sector_s&, skarnAIInfo_s&, qenSkarnObject&) { x->bCrush = true; }, false},
      {"type 618", 0, [](xsector_s*, sector_s& s, skarnAIInfo_s&, qenSkarnObject&) { s.type = 618; }, false},
      {"crusher, ignored", 0, [](xsector_s*, sector_s& s, skarnAIInfo_s& ai, qenSkarnObject&) { s.type = 618; ai.bIgnoreCrushers = true; }, true},
      {"deep", 0, [](xsector_s* x, sector_s&, skarnAIInfo_s&, qenSkarnObject&) { x->depth = 2; }, false},
      {"deep, ignored", 0, [](xsector_s* x, sector_s&, skarnAIInfo_s& ai, qenSkarnObject&) { x->depth = 2; ai.bIgnoreDepths = true; }, true},
      {"water link 9", 0, [&](xsector_s*, sector_s& s, skarnAIInfo_s& ai, qenSkarnObject&) { link(s, 9); ai.bIgnoreDepths = true; }, false},
      {"water link 13, liquids and depths ignored", 0, [&](xsector_s*, sector_s& s, skarnAIInfo_s& ai, qenSkarnObject&) { link(s, 13); ai.bIgnoreDepths = ai.bIgnoreLiquids = true; }, true},
      {"stay in water, dry", 0, [](xsector_s*, sector_s&, skarnAIInfo_s& ai, qenSkarnObject&) { ai.bStayInWater = true; }, false},
      {"stay in water, underwater", 0, [](xsector_s* x, sector_s&, skarnAIInfo_s& ai, qenSkarnObject&) { ai.bStayInWater = true; x->bUnderwater = true; }, true},
      {"stay in water, under a water surface", 0, [&](xsector_s* x, sector_s& s, skarnAIInfo_s& ai, qenSkarnObject&) { ai.bStayInWater = true; x->bUnderwater = true; link(s, 9); }, false},
  };
  for (const probeCase_t& c : cases) {
    // The old monster's AI is freed before its level is replaced, so no record outlives the
    // objects it points to.
    FreeAllAI();
    qenFixtures::BuildRoomRow(512, {{0, -8192}, {c.floor, -8192}});
    ResetPlayerMgr();
    xsector_s& x = qenFixtures::AttachXSector(1);
    // The setups write into the AI info held by the actor definition, not by the monster. Loading
    // the actors again keeps one case's ignore flags out of the next.
    LoadActors(qenGameTest::AI_TEST_ACTORS);
    qenSkarnAI* ai = Monster(448, 256);  // world z 2, facing +x toward the next room
    ai->m_pObjectOwner->m_pSpriteOwner->clipdist = 32;
    c.setup(&x, qenSkarnLevel::g_nSectors[1], *ai->m_pAIInfo, *ai->m_pObjectOwner);
    EXPECT_EQ(ai->CanMove(Math::pi * 0.5f, 16.0f), c.expected) << c.name;
  }
}

// The clearance is added to the distance asked for: 32 units to the wall less 16 kept clear leaves
// 16, so 16.0 passes and 16.5 does not.
TEST_F(AIMoveTest, ProbesStopShortOfWallsUnlessTheHitIsTheTarget) {
  qenFixtures::BuildSquare(512);
  qenSkarnAI* ai = Monster(256, 256);  // 32 world units from each wall
  ai->m_pObjectOwner->m_pSpriteOwner->clipdist = 32;  // 16 world units kept clear
  EXPECT_TRUE(ai->CanMove(Math::pi * 0.5f, 16.0f));
  EXPECT_FALSE(ai->CanMove(Math::pi * 0.5f, 16.5f));
  EXPECT_TRUE(ai->CanMove(Math::pi * 0.5f, 0.0f)) << "standing still: its own spot";
  EXPECT_TRUE(ai->CanMove(-Math::pi * 0.5f, 16.0f));
  ai->m_pAIInfo->bCheckClipRadius = true;
  EXPECT_TRUE(ai->CanMove(0.0f, 4.0f));

  // A blocking sprite in the way: passable only when it is the target.
  AddTile(300, 32, 64);
  // The rival stands 144 map units away, which is 18 world units. A probe of 8 plus the clearance
  // of 16 reaches 24 and so meets it.
  sprite_s* rival = qenFixtures::AddXSprite(0, 400, 256, 0, 204, STAT_DUDE);
  rival->picnum = 300;
  rival->cstat |= 1;
  EXPECT_FALSE(ai->CanMove(Math::pi * 0.5f, 8.0f));
  ai->SetTarget(rival->object);
  EXPECT_TRUE(ai->CanMove(Math::pi * 0.5f, 8.0f));
  EXPECT_EQ(ai->m_pObjectOwner->m_pSpriteOwner->cstat & 0x101, 0x101) << "the owner's flags are restored";
}

// Covers three outcomes: the goal is kept when it is free, replaced when it is blocked, and given
// a dodge side only when there is room beside the monster.
TEST_F(AIMoveTest, DirectionChoiceTakesTheGoalWhenFreeAndDodgesOnlyWhereThereIsRoom) {
  qenFixtures::LevelBuilder corridor;
  corridor.AddSector({{0, 0}, {8192, 0}, {8192, 256}, {0, 256}}, 0, -8192);
  corridor.Commit();
  qenSkarnAI* ai = Monster(2048, 128);  // 16 world units from each side wall
  const float yaw = ai->m_pObjectOwner->m_yaw;
  ai->ChooseDirection(yaw);
  EXPECT_EQ(X(ai).goalAngle, yaw);
  EXPECT_EQ(X(ai).dodgeDir, 0) << "both sides blocked within 64 units";

  // Facing a wall 16 units ahead, goal straight on: the goal itself is refused, so the
  // monster turns aside.
  ai->m_pObjectOwner->m_pSpriteOwner->Delete();
  qenSkarnAI* stuck = Monster(8064, 128);
  stuck->SetMoveDirection(4.0f, 0.0f);  // moving: the probe is longer than the room left
  stuck->ChooseDirection(stuck->m_pObjectOwner->m_yaw);
  EXPECT_NE(X(stuck).goalAngle, stuck->m_pObjectOwner->m_yaw);

  // In the open the dodge side follows one draw: above 16384 left (-1), else right.
  qenFixtures::BuildSquare(4096);
  FreeAllAI();
  qenSkarnAI* free = Monster(2048, 2048);
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    // The seed is set twice: once to look at the draw, once so that ChooseDirection receives the
    // same one. A draw taken before the dodge choice would break the match.
    SetRandomSeed(seed);
    const int r = Random();
    SetRandomSeed(seed);
    free->ChooseDirection(free->m_pObjectOwner->m_yaw);
    EXPECT_EQ(X(free).dodgeDir, r > 16384 ? -1 : 1) << seed;
  }
}

// Checks the fixed-point helpers at values where 32-bit products or another rounding would give a
// different answer.
TEST_F(AIMoveTest, ScriptMathKeepsThe64BitProductsAndRefusesDivisionByZero) {
  EXPECT_EQ(SkarnMath::FixedToFloat16(98304), 1.5f);
  EXPECT_EQ(SkarnMath::FloatToFixed16(-1.5f), -98304);
  // NaN has no integer value; the conversion must give this fixed result instead of one that
  // varies.
  EXPECT_EQ(SkarnMath::FloatToFixed16(std::nanf("")), INT32_MIN);
  // The sum is 7 times 2^30, which does not fit in 32 bits, and shifting it down by 30 leaves 7.
  EXPECT_EQ(SkarnMath::DotScale30(1 << 30, 3, 1 << 30, 4), 7);
  EXPECT_EQ(SkarnMath::DotScale30(-(1 << 30), 3, 0, 0), -3);
  struct divCase_t {
    int a, b, expected;
  };
  // The dividend is scaled by 1024 first: 3 * 1024 / 2 = 1536. Division truncates toward zero, so
  // -1024 / 3 is -341 and not -342. The last case scales 2^21 to 2^31, which wraps to INT32_MIN.
  for (const divCase_t& c : {divCase_t{3, 2, 1536}, {-3, 2, -1536}, {1, 3, 341}, {-1, 3, -341},
                              {2097152, 1, INT32_MIN}}) {
    EXPECT_EQ(SkarnMath::Div10(c.a, c.b), c.expected) << c.a << "/" << c.b;
  }
  // Shows that the divisions above were silent, so the warning found below belongs to the division
  // by zero.
  EXPECT_EQ(Warnings(), "");
  EXPECT_EQ(SkarnMath::Div10(5, 0), 0);
  EXPECT_NE(Warnings().find("SkarnMath::Div10"), std::string::npos);

  SetRandomSeed(77);
  const int r1 = Random();
  const int r2 = Random();
  // Replays the two draws. Scaling by 32768 and shifting by 15 returns the draw itself;
  // BiRandomA14 maps a draw of 0 to -100 and one of 16384 to 0.
  SetRandomSeed(77);
  EXPECT_EQ(SkarnMath::RandomMul15(32768), r1);
  EXPECT_EQ(SkarnMath::BiRandomA14(100), ((100 * r2) >> 14) - 100);
}

}  // namespace
