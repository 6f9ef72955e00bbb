// The dead player's tic, drowning and the kill taunt on a harness level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/Cvar.h"
#include "game/level/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenPlayerTest::PlayerBodyTest;

class PlayerDamageTest : public PlayerBodyTest {
 protected:
  void SetUp() override {
    PlayerBodyTest::SetUp();
    qenFixtures::BuildSquare(4096, 0, -65536);
    m_body = Spawn(0, 2048, 2048);
    PlayerMgrHooks().onPlayerDeath = [](qenSkarnPlayer* p) { HookCalls().push_back({"respawn", p->m_nPlayerNum, 0}); };
  }
  void TearDown() override {
    Cvar_Find("g_explosionQuips")->ResetToDefault();
    PlayerBodyTest::TearDown();
  }
  qenSkarnObject* m_body = nullptr;
};

TEST_F(PlayerDamageTest, TheDeadPlayerFacesTheKillerAndTheViewSinksBack) {
  sprite_s* killer = qenFixtures::AddXSprite(0, 2048, 2048 - 512, 0, 201, STAT_DUDE);  // world +y of the body
  const struct {
    int32_t fragger;
    float yaw;
  } cases[] = {
      {static_cast<int32_t>(killer->index), 0.0f},
      {static_cast<int32_t>(m_body->m_pSpriteOwner->index), 1.0f},  // itself: unchanged
      {-1, 1.0f},
      {5000, 1.0f},  // from a snapshot: no such sprite
      {-7, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragger);
    m_body->m_yaw = 1.0f;
    m_player->m_nFraggerSprite = c.fragger;
    m_player->DeadThink();
    EXPECT_EQ(m_body->m_yaw, c.yaw);
  }
  // sin(min(ticks x 8, 1024)) x 60 - 60 in the table's integers.
  m_player->m_nDeathTicks = 0;
  const struct {
    int calls;
    float horizon;
  } views[] = {{1, static_cast<float>((((BSin(16) >> 15) * 120) >> 16) - 60)}, {31, 0.0f}, {32, -60.0f}, {10, -60.0f}};
  for (const auto& v : views) {
    for (int i = 0; i < v.calls; i++) {
      m_player->DeadThink();
    }
    EXPECT_EQ(m_player->m_fHorizon, v.horizon) << m_player->m_nDeathTicks;
  }
}

TEST_F(PlayerDamageTest, UseRespawnsAfterTheWaitOfTheModeWithAuthority) {
  const struct {
    int mode;
    int32_t ticks;  // before this tic's 2
    bool use, authority, respawn;
  } cases[] = {
      {0, 358, true, true, false}, {0, 359, true, true, true}, {1, 58, true, true, false},
      {1, 59, true, true, true},   {2, 100, false, true, false}, {2, 100, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.ticks);
    SetGameMode(c.mode);
    SetAuthority(c.authority);
    m_player->m_nDeathTicks = c.ticks;
    m_player->m_cmd.buttons = c.use ? B(INPUT_ACTION_USE) : 0;
    HookCalls().clear();
    m_player->DeadThink();
    EXPECT_EQ(HookCalls().size(), c.respawn ? 1u : 0u);
  }
  // A kneeling player is finished after 720 death ticks instead.
  SetAuthority(true);
  m_player->m_flags |= PF_FATALITY;
  m_player->m_nDeathTicks = 718;
  HookCalls().clear();
  m_player->DeadThink();
  EXPECT_TRUE(HookCalls().empty());
  m_player->DeadThink();
  EXPECT_EQ(HookCalls(), (std::vector<hookCall_t>{{"damage 2", qenGameTest::SpriteOf(m_body), 800}}));
}

TEST_F(PlayerDamageTest, ASubmergedPlayerRunsOutOfAirAndChokesByTheGameGenerator) {
  xsector_s& x = qenFixtures::AttachXSector(0);
  auto run = [&](uint32_t seed) {
    SeedRandom(seed, 1, 0);
    x.bUnderwater = true;
    m_body->m_flags |= AF_SWIMMING;
    m_body->GetXSprite()->health = 1600;
    m_player->m_nEyeSector = 0;
    m_player->m_nAirTime = 8;
    m_player->m_wDrownCounter = 0;
    std::vector<int> log;
    for (int32_t tic = 0; tic < 40; tic++) {
      SetLevelTics(tic);
      HookCalls().clear();
      m_player->UpdateDrowning();
      log.push_back(m_player->m_nAirTime * 100000 + m_player->m_wDrownCounter * 10 + (HookCalls().empty() ? 0 : 1));
      for (const hookCall_t& call : HookCalls()) {
        EXPECT_EQ(call, (hookCall_t{"damage 4", qenGameTest::SpriteOf(m_body), 48}));
      }
    }
    return log;
  };
  const std::vector<int> first = run(99);
  EXPECT_EQ(run(99), first);
  // Air 8: 4 on tic 0, 0 on tic 2; then the counter rises by 4 every even tic.
  EXPECT_EQ(first[0] / 100000, 4);
  EXPECT_EQ(first[1], first[0]) << "odd tics do nothing";
  EXPECT_EQ(first[2] / 100000, 0);
  EXPECT_EQ(first[2] / 10 % 10000, 4);
  EXPECT_EQ(first[38] / 10 % 10000, 4 * 19);
  // The draws: damage when the 15-bit value is below counter / 2.
  SetRandomSeed(99);
  for (int tic = 2; tic < 40; tic += 2) {
    const int counter = 4 * (tic / 2);
    EXPECT_EQ(first[static_cast<size_t>(tic)] % 10, Random() < counter / 2 ? 1 : 0) << tic;
  }
  // Out of the water the air is full again.
  x.bUnderwater = false;
  m_player->UpdateDrowning();
  EXPECT_EQ(m_player->m_nAirTime, 1200);
  EXPECT_EQ(m_player->m_wDrownCounter, 0);
}

TEST_F(PlayerDamageTest, KillTauntsNeedTheOptionNoCooldownAndAFavourableDraw) {
  LoadActors(std::string(PLAYER_ACTOR).insert(12, "player.explodeTauntSFX_1 801 player.explodeTauntSFX_2 802 "));
  m_body->m_pActorInfo = ActorInfoDef().GetInfo(231);
  const struct {
    const char* quips;
    int32_t cooldown;
    uint32_t seed;
    bool taunt;
  } cases[] = {
      {"1", 0, 1, true},      // first draw 16838
      {"1", 0, 3889997443u, false},  // first draw 1: at most 8192
      {"0", 0, 1, false},
      {"1", 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Cvar_Find("g_explosionQuips")->Set(c.quips);
    m_player->m_nTauntCooldown = c.cooldown;
    SeedRandom(c.seed, 1, 0);
    HookCalls().clear();
    m_player->PlayKillTaunt();
    if (c.taunt) {
      ASSERT_EQ(HookCalls().size(), 1u);
      EXPECT_TRUE(HookCalls()[0].value == 801 || HookCalls()[0].value == 802);
      EXPECT_EQ(m_player->m_nTauntCooldown, 3600);
    } else {
      EXPECT_TRUE(HookCalls().empty());
      EXPECT_EQ(m_player->m_nTauntCooldown, c.cooldown);
    }
  }
}

}  // namespace
