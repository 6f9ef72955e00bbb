// A scripted scene: monsters whose state scripts find, face and chase a player walking a
// circle, through the real object pass, clipped moves and floor ranges, for 600 tics.
// Run twice from one seed it must give the same bits every tic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "game/world/World.h"
#include "tests/fixtures/CosineTable.h"
#include "tests/fixtures/HuntingAI.h"
#include "tests/game/world/AITestSupport.h"

namespace {

uint32_t Bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

class AISceneTest : public qenGameTest::AITestBase {
 protected:
  void SetUp() override {
    AITestBase::SetUp();
    qenFixtures::FillAtanTable();
    // onMove: chase the target point; onThink: look, and turn toward what was found.
    Handler(1) = qenFixtures::HuntMove;
    Handler(2) = qenFixtures::HuntThink;
  }

  void TearDown() override {
    // The table sits in a global object, so putting zeros back keeps this test's values from
    // reaching later tests.
    std::fill(std::begin(g_cCosineLoader.m_atanTable), std::end(g_cCosineLoader.m_atanTable), int16_t{0});
    AITestBase::TearDown();
  }

  // One tic adds 1 + 6 * 11 = 67 words to the trace, so 600 tics give 40200. The two totals are
  // taken once, after the last tic.
  struct sceneResult_t {
    std::vector<uint32_t> trace;
    int targeted = 0;
    float moved = 0.0f;
  };

  // Both runs go through this one function, so the level, world, players, definitions, seed and
  // tic counter have to be reset here; state left over from the first run could change the second.
  sceneResult_t RunScene(uint32_t seed) {
    qenSkarnLevel::Clear();
    ResetWorld();
    ResetPlayerMgr();
    qenFixtures::BuildRoomGrid(3, 3, 1024);
    LoadActors(std::string(qenGameTest::AI_TEST_ACTORS) +
               "Actor 208 { actor.hasgravity 1 ai.spawnState aiStay ai.recoilState aiHurt ai.turnSpeed 96 "
               "ai.frontSpeed 8192 ai.sideSpeed 4096 ai.seeDist 6000 ai.hearDist 1500 ai.periphery 400 "
               "ai.alertChance 16384 ai.hinderDamage 2 }\n");
    // Seeded before the player and monsters exist, so random draws made while spawning repeat too.
    SetRandomSeed(seed);
    qenSkarnGame::g_levelTics = 0;
    qenSkarnObject* body = PlayerBody(1536, 1536, 0, 4);
    std::vector<qenSkarnAI*> monsters;
    // The third number is the room holding the point, x / 1024 + 3 * (y / 1024) in whole numbers:
    // {300, 2800} gives 0 + 3 * 2 = 6.
    const int32_t spots[6][3] = {{200, 200, 0}, {2900, 300, 2}, {300, 2800, 6}, {2800, 2900, 8}, {1500, 250, 1},
                                 {250, 1500, 3}};
    for (const auto& spot : spots) {
      monsters.push_back(Monster(spot[0], spot[1], 208, static_cast<int16_t>(spot[0] % 2048), 0, spot[2]));
    }
    std::vector<qenVec3> starts;
    for (qenSkarnAI* ai : monsters) {
      starts.push_back(ai->m_pObjectOwner->GetOrigin());
    }
    sceneResult_t result;
    for (int tic = 0; tic < 600; tic++) {
      // 8 of 2048 angle units per tic make a full circle in 256 tics; the mask wraps the angle
      // back to 0.
      const int a = (tic * 8) & 2047;
      // The y part is negated because map y and world y run in opposite directions.
      body->SetVelocityXY(static_cast<float>(BCos(a) >> 14) / 65536.0f,
                          static_cast<float>(BSin(a) >> 14) / -65536.0f);
      if (tic == 300) {
        // A hinder amount of 2 stands for 2 * 16 = 32 damage, so 64 is enough. It comes before
        // PlayTic because the tic's step judges the summed damage.
        monsters[0]->OnDamage(body, 2, 64);  // one recoil on the way
      }
      PlayTic();
      qenGameTest::ScriptCalls().clear();
      qenGameTest::HookCalls().clear();
      // The seed goes first: an extra or missing random draw shows here even before it moves a
      // monster.
      result.trace.push_back(GetRandomSeed());
      for (qenSkarnAI* ai : monsters) {
        const qenSkarnObject& o = *ai->m_pObjectOwner;
        const xsprite_s& x = X(ai);
        for (float f : {o.GetOrigin().x, o.GetOrigin().y, o.GetOrigin().z, o.m_yaw.Value(),
                        x.goalAngle.Value(), ai->m_vMoveDir[0], ai->m_vMoveDir[1]}) {
          result.trace.push_back(Bits(f));
        }
        result.trace.push_back(static_cast<uint32_t>(x.targetIdx));
        result.trace.push_back(static_cast<uint32_t>(x.dodgeDir));
        result.trace.push_back(static_cast<uint32_t>(x.stateTimer));
        result.trace.push_back(static_cast<uint32_t>(ai->m_nAimSlope));
      }
    }
    for (size_t i = 0; i < monsters.size(); i++) {
      // Counts only monsters still holding the player as target at the end.
      result.targeted += X(monsters[i]).targetIdx == static_cast<int>(body->m_pSpriteOwner->index) ? 1 : 0;
      const qenVec3 d = monsters[i]->m_pObjectOwner->GetOrigin() - starts[i];
      // Straight horizontal distance from the start, so falling to the floor does not count as a
      // chase.
      result.moved += std::sqrt(d.x * d.x + d.y * d.y);
    }
    return result;
  }
};

TEST_F(AISceneTest, MonstersHuntingAPlayerRunBitIdenticallyFromOneSeed) {
  const sceneResult_t first = RunScene(12345);
  const sceneResult_t second = RunScene(12345);
  // These two checks keep the comparison meaningful, since monsters that stand idle would also
  // repeat exactly.
  EXPECT_GT(first.targeted, 0) << "the player was found";
  EXPECT_GT(first.moved, 50.0f) << "the monsters went after him";
  ASSERT_EQ(first.trace.size(), second.trace.size());
  // The trace size stands for "no difference" and also keeps the loop running until one is found.
  size_t firstDifference = first.trace.size();
  for (size_t i = 0; i < first.trace.size() && firstDifference == first.trace.size(); i++) {
    if (first.trace[i] != second.trace[i]) {
      firstDifference = i;
    }
  }
  // Dividing by the 67 words of a tic turns the position into a tic: word 700 belongs to tic 10.
  EXPECT_EQ(firstDifference, first.trace.size()) << "tic " << firstDifference / (1 + 6 * 11);
}

}  // namespace
