// A walker that comes into a cooperative game of the sample level notices a player it hears
// behind it, or sees ahead of it, through its own resting state's looks as the game's tics
// run them. Each look is let through by one draw of the game's generator, which the level's
// load seeds with the map's checksum: how many looks a walker of the real level needs
// therefore changes with any byte of the map (an extra record more or less). The rows give
// the walker a look that is always let through, so that they show its senses and not one
// map's draws.

#include <gtest/gtest.h>

#include <cmath>

#include "game/world/AI.h"
#include "game/world/ActorFactory.h"
#include "tests/game/flow/SampleHostAndClient.h"

namespace sampleWalkerSenses {

constexpr int32_t WALKER_SIGHT_CRY = 9010;
constexpr int SPAWN_TIC = 60;
// A resting walker looks once in this many tics.
constexpr int LOOK_TICS = 8;

// The host's side of a cooperative game in one process, from fixed seeds.
class SampleWalkerSensesTest : public qenNetGameTest::SampleHostAndClientTest {
 protected:
  void SetUp() override {
    SampleHostAndClientTest::SetUp();
    m_sfx.play = [this](qenSkarnObject* object, int32_t id, int32_t, int32_t) {
      if (object != nullptr && object == m_walker && id == WALKER_SIGHT_CRY) {
        m_cries++;
      }
      return 0;
    };
  }

  // A walker `ahead` units in front of the host's player, turned `turn` from the player's
  // facing, its looks always let through.
  void SpawnWalker(float ahead, float turn) {
    qenSkarnObject* body = m_partner->m_pObject;
    const float yaw = body->m_yaw;
    const qenVec3 at = body->GetOrigin() + qenVec3(std::sin(yaw) * ahead, std::cos(yaw) * ahead, 0.0f);
    m_walker = ActorFactory()->SpawnActor(body->m_pSpriteOwner, at, WALKER, STAT_DUDE, true);
    ASSERT_NE(m_walker, nullptr);
    ASSERT_NE(m_walker->m_pAI, nullptr);
    ASSERT_NE(m_walker->m_pAI->m_pAIInfo, nullptr);
    m_walker->m_yaw = body->m_yaw + turn;
    m_alwaysLooks = *m_walker->m_pAI->m_pAIInfo;
    m_alwaysLooks.alertChance = 65535;
    m_walker->m_pAI->m_pAIInfo = &m_alwaysLooks;
  }

  qenSkarnObject* m_walker = nullptr;
  skarnAIInfo_s m_alwaysLooks;
  int m_cries = 0;
};

// Behind it within hearing the walker turns to where it heard the player; ahead of it, in
// its sight, the player becomes its target. Either way it cries its sight cry once and
// leaves its rest at its first look.
TEST_F(SampleWalkerSensesTest, AWalkerNoticesAPlayerItHearsBehindItOrSeesAheadAtItsFirstLook) {
  struct row_t {
    const char* name;
    float ahead;  // units in front of the player
    float turn;   // the walker's facing from the player's
    bool seen;
  };
  const row_t rows[] = {
      {"heard behind, 64 units off", 64.0f, 0.0f, false},
      {"heard behind, 320 units off", 320.0f, 0.0f, false},
      {"seen ahead, 320 units off", 320.0f, Math::pi, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    m_walker = nullptr;
    m_cries = 0;
    int noticedBy = -1;  // the first tic the walker began having noticed the player
    PlayHost(SPAWN_TIC + 4 * LOOK_TICS, [&](int tic) {
      if (noticedBy < 0 && m_walker != nullptr && m_walker->m_pAI->m_bActivated) {
        noticedBy = tic;
      }
      if (tic == 1) {
        KillMonsters();
      }
      if (tic == SPAWN_TIC) {
        SpawnWalker(row.ahead, row.turn);
      }
    });
    ASSERT_NE(m_walker, nullptr);
    ASSERT_GT(noticedBy, SPAWN_TIC) << "the walker never noticed the player";
    EXPECT_LE(noticedBy, SPAWN_TIC + LOOK_TICS) << "not at its first look";
    EXPECT_EQ(m_cries, 1);
    EXPECT_FALSE(m_walker->m_pAI->IsStateSet("walkerIdle"));
    const qenSkarnObject* body = m_partner->m_pObject;
    EXPECT_EQ(m_walker->m_pAI->HasTarget(), row.seen);
    if (row.seen) {
      EXPECT_EQ(m_walker->m_pAI->GetTarget(), body);
    } else {
      EXPECT_EQ(m_walker->m_pAI->GetTargetOrigin(), body->GetOrigin());
    }
  }
}

}  // namespace sampleWalkerSenses
