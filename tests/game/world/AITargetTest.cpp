// Targets and senses of the AI: target records, angles and slopes, activation, sight and
// hearing of players, the search cycle and the disliked pass.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/core/GameUnits.h"
#include "tests/game/world/AITestSupport.h"

namespace {

class AITargetTest : public qenGameTest::AITestBase {
 protected:
  // Type 205 tests the search and an alert chance of 0. Type 206 hunts disliked actors, and 207 is
  // one. The base SetUp has to run before the map and the definitions are made.
  void SetUp() override {
    AITestBase::SetUp();
    qenFixtures::BuildSquare(16384);
    LoadActors(std::string(qenGameTest::AI_TEST_ACTORS) +
               "Actor 205 { ai.alertFindState aiSearch ai.alertChance 0 ai.seeDist 4096 ai.hearDist 2048 ai.periphery 341 }\n"
               "Actor 206 { ai.bTargetDisliked 1 ai.seeDist 400 ai.hearDist 100 ai.alertChance 65534 "
               "ai.callback.activate 3 }\n"
               "Actor 207 { actor.disliked 1 }\n");
    // Drops what loading printed, so Warnings() holds only the messages of the test itself.
    qenGameTest::Printed().clear();
  }
};

TEST_F(AITargetTest, TargetsKeepTheOwnersEyeRaiseAndBadNumbersCountAsNone) {
  qenSkarnAI* ai = Monster(1024, 1024);
  ai->m_pObjectOwner->m_pSpriteOwner->yrepeat = 32;  // eye height 3: 32 * 4 * 3 / 128 = 3
  qenSkarnObject* rival = qenFixtures::AddXSprite(0, 2048, 1024, -1280, 204, STAT_DUDE)->object;
  // With the same eye height, this size would raise the point by 200 * 4 * 3 / 128 = 18.75 instead
  // of 3.
  rival->m_pSpriteOwner->yrepeat = 200;  // the target's own size does not count
  ai->SetTarget(rival);
  EXPECT_EQ(X(ai).targetIdx, static_cast<int>(rival->m_pSpriteOwner->index));
  EXPECT_TRUE(ai->HasTarget());
  EXPECT_EQ(ai->GetTargetOrigin(), rival->GetOrigin() + qenVec3(0.0f, 0.0f, 3.0f));
  EXPECT_EQ(ai->GetTarget(), rival);

  // Clearing resets only the index, so a monster can still go to the last known point.
  ai->ClearTarget();
  EXPECT_FALSE(ai->HasTarget());
  EXPECT_EQ(ai->GetTargetOrigin(), rival->GetOrigin() + qenVec3(0.0f, 0.0f, 3.0f)) << "the point stays";
  // A point set directly is stored as given, with no eye raise and no target index.
  ai->SetTargetPos(qenVec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(ai->GetTargetOrigin(), qenVec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(X(ai).targetIdx, -1);

  // No definition: nothing.
  qenSkarnObject* bare = AddSprite(0, 4096, 1024, 0, 999, STAT_DUDE)->object;
  // Type 999 has no actor definition, so SetTarget leaves the index at -1.
  ai->SetTarget(bare);
  EXPECT_EQ(X(ai).targetIdx, -1);

  // Numbers from map data, saves or snapshots outside the pool: no target, no lookup.
  for (int bad : {-7, 5000, 0x7fffffff}) {
    // Written straight into the field, since SetTarget would not store such numbers. HasTarget has
    // to agree with GetTarget on them.
    X(ai).targetIdx = bad;
    EXPECT_EQ(ai->GetTarget(), nullptr) << bad;
    EXPECT_FALSE(ai->HasTarget()) << bad;
  }

  // A target that lost its xsprite: one warning, then none.
  sprite_s* plain = AddSprite(0, 3000, 1024, 0, 204, STAT_DUDE);
  // Binding the object again with a null xsprite leaves a valid sprite number whose object has no
  // xsprite.
  plain->object->Init(plain, nullptr);
  X(ai).targetIdx = static_cast<int>(plain->index);
  EXPECT_EQ(ai->GetTarget(), nullptr);
  // The second call also returns null but prints nothing; the exact comparison with Warnings()
  // below would fail on a repeated message.
  EXPECT_EQ(ai->GetTarget(), nullptr);
  const std::string expected = "qenSkarnAI::GetTarget: AI " + std::to_string(SpriteNum(ai)) +
                               " had a target (index: " + std::to_string(plain->index) + ", type: 204) without an xsprite\n";
  EXPECT_EQ(Warnings(), expected);
}

// Yaw is measured from world +y, so a point toward +x gives pi / 2 whichever way the monster
// faces. The line-of-sight angle is measured from its facing and has no sign: 0 ahead, pi / 2 to
// either side, pi behind.
TEST_F(AITargetTest, AnglesAndSlopesInMapUnits) {
  qenSkarnAI* ai = Monster(1024, 1024, 201, 0, 0);  // facing map angle 0: world +x
  const qenVec3 o = ai->m_pObjectOwner->GetOrigin();
  struct lookCase_t {
    qenVec3 offset;
    float yaw;
    float los;
  };
  const lookCase_t cases[] = {
      {{10, 0, 0}, Math::pi * 0.5f, 0.0f},
      {{0, 10, 0}, 0.0f, Math::pi * 0.5f},
      {{-10, 0, 0}, -Math::pi * 0.5f, Math::pi},
      {{0, -10, 0}, Math::pi, Math::pi * 0.5f},
  };
  for (const lookCase_t& c : cases) {
    EXPECT_NEAR(ai->GetLookAtYaw(o + c.offset), c.yaw, 1e-5f) << c.offset.x << "," << c.offset.y;
    EXPECT_NEAR(ai->GetLOSAngle(o + c.offset), c.los, 1e-5f) << c.offset.x << "," << c.offset.y;
  }
  // The slope is the height in map units * 1024 / distance, negative for upward, as map z grows
  // downward: 64 * 1024 / 1024 gives -64.
  ai->SetAimSlope(o + qenVec3(0, 0, 0.5f), 1024);  // 64 map units higher
  EXPECT_EQ(ai->AimSlope(), -64);
  // One world unit of height is 128 map units, so 128 * 1024 / 512 = 256, positive because the
  // point is lower.
  ai->SetAimSlope(o + qenVec3(0, 0, -1.0f), 512);
  EXPECT_EQ(ai->AimSlope(), 256);
  // A distance of 0 gives slope 0, so nothing is divided by zero.
  ai->SetAimSlope(o + qenVec3(0, 0, 8.0f), 0);
  EXPECT_EQ(ai->AimSlope(), 0);
}

// Sight stores the player as target, while hearing stores only the point where the player stood.
// The sight limit is exclusive: 4096 finds nothing, 4095 does.
TEST_F(AITargetTest, PlayersAreSeenInThePeripheryAndHeardBehind) {
  struct senseCase_t {
    const char* name;
    int32_t dx, dy;      // player offset in map units; the monster faces +x
    bool summoned;
    bool notTarget;
    bool dead;
    int expected;        // 0 nothing, 1 target object, 2 target point
  };
  const senseCase_t cases[] = {
      {"exactly at seeDist", 4096, 0, false, false, false, 0},
      {"one unit closer", 4095, 0, false, false, false, 1},
      {"behind within hearing", -1000, 0, false, false, false, 2},
      {"behind out of hearing", -3000, 0, false, false, false, 0},
      {"to the side beyond the periphery, heard", 0, 2047, false, false, false, 2},
      {"summoned by the player", 1000, 0, true, false, false, 0},
      {"not a target", 1000, 0, false, true, false, 0},
      {"dead", 1000, 0, false, false, true, 0},
  };
  for (const senseCase_t& c : cases) {
    // Each case gets a new map, monster and player, because activation and targets would otherwise
    // carry over.
    qenSkarnLevel::Clear();
    qenFixtures::BuildSquare(16384);
    FreeAllAI();
    ResetPlayerMgr();
    qenSkarnAI* ai = Monster(6000, 6000);
    qenSkarnObject* body = PlayerBody(6000 + c.dx, 6000 + c.dy);
    if (c.summoned) {
      // A monster whose sprite is owned by the player counts as summoned and ignores its owner.
      ai->m_pObjectOwner->m_pSpriteOwner->owner = static_cast<int16_t>(body->m_pSpriteOwner->index);
    }
    if (c.notTarget) {
      body->m_flags |= AF_NOTARGET;
    }
    if (c.dead) {
      body->GetXSprite()->health = 0;
    }
    ai->FindTarget();
    const bool activated = c.expected != 0;
    EXPECT_EQ(ai->m_bActivated, activated) << c.name;
    EXPECT_EQ(X(ai).bState, activated) << c.name;
    // A heard player also activates the monster, but the index stays -1.
    EXPECT_EQ(X(ai).targetIdx, c.expected == 1 ? static_cast<int>(body->m_pSpriteOwner->index) : -1) << c.name;
    if (c.expected == 2) {
      // The heard point is the player's plain origin, without the eye raise that SetTarget adds.
      EXPECT_EQ(ai->GetTargetOrigin(), body->GetOrigin()) << c.name;
    }
  }
}

TEST_F(AITargetTest, ADeadTargetPlayerIsForgottenAndWallsHideThePlayer) {
  qenSkarnAI* ai = Monster(6000, 6000);
  qenSkarnObject* body = PlayerBody(7000, 6000);
  ai->SetTarget(body);
  body->GetXSprite()->health = 0;
  // The dead player is dropped and, being dead, is not picked again in the same call.
  ai->FindTarget();
  EXPECT_EQ(X(ai).targetIdx, -1);

  // A pillar between the two: neither seen nor heard.
  qenFixtures::BuildPillarLoop();  // a room of 256 with a pillar of 64 in its middle
  // Removes the first monster and player, so that only the new pair takes part.
  FreeAllAI();
  ResetPlayerMgr();
  // The pillar covers 96 to 160 on both axes, so the line from (16, 128) to (240, 128) runs
  // through its middle. The distance of 224 is short enough for both senses, which leaves the
  // pillar as the reason for finding nothing.
  qenSkarnAI* blind = Monster(16, 128);
  PlayerBody(240, 128);
  blind->FindTarget();
  EXPECT_FALSE(blind->m_bActivated);
  EXPECT_EQ(X(blind).targetIdx, -1);
}

TEST_F(AITargetTest, AnActivatedMonsterSearchesItsPlacementEveryTwentyFirstCall) {
  qenSkarnAI* ai = Monster(6000, 6000, 205);
  sprite_s& sprite = *ai->m_pObjectOwner->m_pSpriteOwner;
  // In world units the placement is 800 / 8 = 100, -1600 / 8 = -200 and 256 / 128 = 2, the point
  // expected after a search.
  sprite.baseX = 800;
  sprite.baseY = 1600;
  sprite.baseZ = -256;
  ai->FindTarget();
  EXPECT_EQ(ai->m_fAlertTimer, 0.0f) << "not activated: no search timer";
  // A point far from the placement, so that the search visibly replaces it.
  ai->SetTargetPos(qenVec3(900.0f, -700.0f, 0.0f));
  ai->Activate();
  // Read after Activate, so the turns below are measured from the angle that holds when the search
  // cycle begins.
  const float goal = X(ai).goalAngle;
  qenGameTest::ScriptCalls().clear();
  for (int round = 1; round <= 2; round++) {
    // Twenty calls pass without a search and the next one searches. The second round shows that
    // the count starts over.
    for (int call = 0; call < 20; call++) {
      ai->FindTarget();
    }
    EXPECT_TRUE(CallsOf(3).size() == static_cast<size_t>(round - 1)) << "round " << round;
    ai->FindTarget();
    EXPECT_EQ(CallsOf(3).size(), static_cast<size_t>(round)) << "the search state's onEnter";
    EXPECT_EQ(ai->m_pState, State("aiSearch"));
    // A search turns the goal by pi / 4, so the second round expects pi / 2 from the start,
    // wrapped into the angle range.
    EXPECT_NEAR(X(ai).goalAngle, qenAngle::Wrap(goal + Math::pi * 0.25f * static_cast<float>(round)), 1e-5f);
    EXPECT_EQ(ai->GetTargetOrigin(), qenVec3(100.0f, -200.0f, 2.0f));
    EXPECT_EQ(X(ai).targetIdx, -1);
  }
}

TEST_F(AITargetTest, AnAlertChanceOfZeroLetsOnlyADrawOfZeroThrough) {
  qenSkarnAI* ai = Monster(6000, 6000, 205);
  PlayerBody(7000, 6000);
  // Seeds whose next draw is 0 and 1.
  uint32_t zeroSeed = 0, oneSeed = 0;
  // A seed of 0 means "not found yet", so seed 0 itself is passed over even if it draws a fitting
  // number.
  for (uint32_t seed = 0; zeroSeed == 0 || oneSeed == 0; seed++) {
    SetRandomSeed(seed);
    const int r = Random();
    if (r == 0 && zeroSeed == 0) {
      zeroSeed = seed;
    } else if (r == 1 && oneSeed == 0) {
      oneSeed = seed;
    }
  }
  // The failing draw has to come first, because a successful one leaves the monster activated. The
  // test relies on the alert check taking the first draw after seeding.
  SetRandomSeed(oneSeed);
  ai->FindTarget();
  EXPECT_FALSE(ai->m_bActivated);
  SetRandomSeed(zeroSeed);
  ai->FindTarget();
  EXPECT_TRUE(ai->m_bActivated);
}

TEST_F(AITargetTest, AnActiveMonsterPicksADislikedOneInSightWithoutActivation) {
  qenSkarnAI* hunter = Monster(6000, 6000, 206);
  Monster(6000, 6000 + 8000, 207);  // 1000 world units: half is beyond sight and hearing
  Monster(6000 + 800, 6000, 204);   // near, but not disliked
  // Sets the state bit without calling Activate, so the last check on m_bActivated can tell the
  // two apart.
  X(hunter).bState = true;
  hunter->FindTarget();
  EXPECT_EQ(X(hunter).targetIdx, -1);

  // Half of 300 is 150: under the sight distance of 400 but over the hearing distance of 100, so
  // sight alone finds this one.
  qenSkarnAI* near = Monster(6000 - 2400, 6000, 207);  // 300 world units: half is within sight
  X(hunter).bState = false;
  hunter->FindTarget();
  EXPECT_EQ(X(hunter).targetIdx, -1) << "not yet activated";
  X(hunter).bState = true;
  qenGameTest::ScriptCalls().clear();
  hunter->FindTarget();
  EXPECT_EQ(X(hunter).targetIdx, SpriteNum(near));
  EXPECT_EQ(CallsOf(3), std::vector<qenSkarnAI*>{hunter}) << "the activate callback";
  EXPECT_FALSE(hunter->m_bActivated) << "no activation";

  // The current target is passed over while alive, and dropped once dead.
  qenGameTest::ScriptCalls().clear();
  // Keeping a living target does not run the activate callback again.
  hunter->FindTarget();
  EXPECT_EQ(X(hunter).targetIdx, SpriteNum(near));
  EXPECT_TRUE(CallsOf(3).empty());
  X(near).health = 0;
  // The dead one is neither kept nor chosen again, and the other disliked monster is still too
  // far, so no target is left.
  hunter->FindTarget();
  EXPECT_EQ(X(hunter).targetIdx, -1);
}

}  // namespace
