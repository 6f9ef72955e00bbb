// Powerups: the definition table and the player's slots, giving, running down, removal,
// use (on a client only a request), and the inventory selection.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/network/Network.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/player/PlayerHooks.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using qenGameTest::ScriptCalls;
using qenPlayerTest::PlayerBodyTest;

// Type 0: timed; 2: portable and timed; 3: unique; 5: portable. Callbacks 0, 1 and 2
// are activate, deactivate and update.
constexpr const char* POWERUPS =
    "Powerup 0 { isTimed 1 maxPower 100 activateCallback 0 deactivateCallback 1 updateCallback 2 }\n"
    "Powerup 2 { isTimed 1 isPortable 1 maxPower 60 activateCallback 0 deactivateCallback 1 }\n"
    "Powerup 3 { isUnique 1 maxPower 10 activateCallback 0 }\n"
    "Powerup 5 { isPortable 1 maxPower 50 }\n"
    "Powerup 0 { maxPower 30 }\n";

class PowerupsTest : public PlayerBodyTest {
 protected:
  void SetUp() override {
    PlayerBodyTest::SetUp();
    DefineCallbacks({2, 2, 2});
    qenFixtures::BuildSquare(4096, 0, -65536);
    Spawn(0, 2048, 2048);
    WriteDef("defs/powerups.txt", POWERUPS);
    PowerupRequests().clear();
    PlayerFlowHooks().sendUsePowerup = [](int32_t player, int type) {
      PowerupRequests().push_back({player, type});
    };
    PlayerPowerups().OnGameStart();
    ScriptCalls().clear();
  }
  static std::vector<std::pair<int32_t, int>>& PowerupRequests() {
    static std::vector<std::pair<int32_t, int>> s_requests;
    return s_requests;
  }
  // How often each callback ran since the last call.
  static std::map<std::string, int> Callbacks() {
    std::map<std::string, int> counts;
    for (const auto& call : ScriptCalls()) {
      counts[call.declaration]++;
    }
    ScriptCalls().clear();
    return counts;
  }
  playerPowerup_s& Slot(int type) { return m_player->m_powerups[static_cast<uint32_t>(type)]; }
};

TEST_F(PowerupsTest, TheTableGivesEveryPlayerASlotPerIdUpToTheHighest) {
  EXPECT_TRUE(qenGameTest::WasPrinted("...Parsing powerup definitions\n"));
  for (uint32_t id = 0; id < 8; id++) {
    EXPECT_EQ(PlayerMgr()->GetPlayer(id)->m_powerups.Length(), 6u);
  }
  for (int type : {1, 4}) {
    EXPECT_EQ(Slot(type).pInfo, nullptr);
  }
  const powerupInfo_s* timed = PlayerPowerups().Find(0);
  ASSERT_NE(timed, nullptr);
  EXPECT_EQ(Slot(0).pInfo, timed);
  EXPECT_EQ(timed->maxPower, 30) << "a later block of the id overrides";
  EXPECT_TRUE(timed->isTimed);
  EXPECT_EQ(timed->updateCallback, 2);
  EXPECT_EQ(PlayerPowerups().Find(5)->inventoryIcon, -1);
  // Slots without a definition are left alone by the tic, by giving and by use.
  Slot(1).power = 7;
  Slot(1).bActive = true;
  m_player->UpdatePowerups();
  m_player->UsePowerup(1);
  EXPECT_FALSE(m_player->GivePowerup(1, 5));
  EXPECT_EQ(Slot(1).power, 7);

  // A reload ends every powerup without callbacks; ids that would size the slots are refused.
  ASSERT_TRUE(m_player->GivePowerup(0, 10));
  ScriptCalls().clear();
  WriteDef("defs/powerups.txt", std::string(POWERUPS) + "Powerup 1024 { maxPower 1 }\nPowerup 7 { maxPower 1 }\n");
  PlayerPowerups().OnGameStart();
  EXPECT_TRUE(ScriptCalls().empty());
  EXPECT_EQ(m_player->m_powerups.Length(), 8u);
  EXPECT_EQ(Slot(0).power, 0);
  EXPECT_FALSE(Slot(0).bActive);
  EXPECT_NE(Warnings().find("qenPlayerPowerups::OnGameStart: refused powerup id 1024 (0..1023)\n"), std::string::npos);
}

TEST_F(PowerupsTest, ATimedPowerupGiven30RunsFifteenTicsThenEndsOnce) {
  ASSERT_TRUE(m_player->GivePowerup(0, 30));
  EXPECT_EQ(Callbacks(), (std::map<std::string, int>{{"void F0(2)", 1}}));
  EXPECT_TRUE(Slot(0).bActive);
  for (int tic = 1; tic <= 15; tic++) {
    m_player->UpdatePowerups();
    EXPECT_EQ(Slot(0).power, 30 - 2 * tic);
    EXPECT_EQ(Slot(0).bActive, tic < 15) << tic;
  }
  EXPECT_EQ(Callbacks(), (std::map<std::string, int>{{"void F1(2)", 1}, {"void F2(2)", 15}}));
  m_player->UpdatePowerups();
  EXPECT_TRUE(ScriptCalls().empty());
  // Without authority the power stays; the host's snapshot brings it.
  SetAuthority(false);
  m_player->GivePowerup(0, 30);
  m_player->UpdatePowerups();
  EXPECT_EQ(Slot(0).power, 30);
}

TEST_F(PowerupsTest, GivingFollowsFullnessUniquenessAndPortability) {
  const struct {
    int type;
    int16_t power;
    bool active;
    int amount;
    bool given;
    int16_t powerAfter;
    bool activeAfter;
  } cases[] = {
      {5, 50, false, 10, false, 50, false},  // portable and full
      {3, 10, true, 5, false, 10, true},     // unique and full
      {0, 30, true, 5, true, 30, true},      // full, neither: only the active flag
      {0, 25, false, 100000, true, 30, true},
      {2, 0, false, 20, true, 20, false},    // portable timed: stocked inactive
      {2, 20, true, 20, true, 40, true},     // and stays on when already on
      {5, 0, false, 5, true, 5, true},       // portable, not timed
      {-1, 0, false, 5, false, 0, false},
      {6, 0, false, 5, false, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    if (c.type >= 0 && c.type < 6) {
      Slot(c.type).power = c.power;
      Slot(c.type).bActive = c.active;
    }
    EXPECT_EQ(m_player->GivePowerup(c.type, c.amount), c.given);
    if (c.type >= 0 && c.type < 6) {
      EXPECT_EQ(Slot(c.type).power, c.powerAfter);
      EXPECT_EQ(Slot(c.type).bActive, c.activeAfter);
    }
  }
  EXPECT_NE(Warnings().find("qenSkarnPlayer::GivePowerup: no powerup type 6\n"), std::string::npos);
}

TEST_F(PowerupsTest, APortablePowerupIsSelectedAndSwitchedByUseAndAClientOnlyAsks) {
  m_player->m_wSelectedPowerup = -1;
  ASSERT_TRUE(m_player->GivePowerup(2, 40));
  EXPECT_EQ(m_player->m_wSelectedPowerup, 2);
  EXPECT_FALSE(m_player->PortablePowerupIsActive(2));
  Callbacks();
  Tic(B(INPUT_ACTION_INV_USE));
  EXPECT_TRUE(m_player->PortablePowerupIsActive(2));
  EXPECT_EQ(Callbacks(), (std::map<std::string, int>{{"void F0(2)", 1}}));
  m_player->UsePowerup(2);
  EXPECT_FALSE(m_player->PortablePowerupIsActive(2));
  EXPECT_EQ(Callbacks(), (std::map<std::string, int>{{"void F1(2)", 1}}));
  // A dead player uses nothing; a client sends the request and changes nothing.
  m_player->m_flags |= PF_DEAD;
  m_player->UsePowerup(2);
  m_player->m_flags &= ~PF_DEAD;
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  m_player->UsePowerup(2);
  EXPECT_FALSE(m_player->PortablePowerupIsActive(2));
  EXPECT_EQ(PowerupRequests(), (std::vector<std::pair<int32_t, int>>{{0, 2}}));
  EXPECT_TRUE(ScriptCalls().empty());
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  // A powerup that is not timed and already on only runs its activation again.
  Slot(3).power = 5;
  Slot(3).bActive = true;
  m_player->UsePowerup(3);
  EXPECT_TRUE(Slot(3).bActive);
  EXPECT_EQ(Callbacks(), (std::map<std::string, int>{{"void F0(2)", 1}}));
}

TEST_F(PowerupsTest, TheSelectionStepsOverPortablePowerupsWithPowerBothWays) {
  Slot(2).power = 10;
  Slot(5).power = 10;
  const struct {
    int16_t from;
    bool backwards;
    int16_t to;
  } cases[] = {{-1, false, 2}, {2, false, 5}, {5, false, 2}, {2, true, 5}, {5, true, 2}, {40, false, 2}, {0, true, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.backwards);
    m_player->m_wSelectedPowerup = c.from;
    m_player->SelectPowerup(c.backwards);
    EXPECT_EQ(m_player->m_wSelectedPowerup, c.to);
  }
  // The inventory keys of the think: left forwards, right backwards.
  m_player->m_wSelectedPowerup = 2;
  Tic(B(INPUT_ACTION_INV_LEFT));
  EXPECT_EQ(m_player->m_wSelectedPowerup, 5);
  Tic(B(INPUT_ACTION_INV_RIGHT));
  EXPECT_EQ(m_player->m_wSelectedPowerup, 2);
  // None with power: -1.
  Slot(2).power = Slot(5).power = 0;
  m_player->SelectPowerup(false);
  EXPECT_EQ(m_player->m_wSelectedPowerup, -1);
}

TEST_F(PowerupsTest, RemovingTimeEndsAnActivePowerupAtZero) {
  m_player->GivePowerup(0, 30);
  Callbacks();
  m_player->RemovePowerupTime(0, 10);
  EXPECT_EQ(Slot(0).power, 20);
  EXPECT_TRUE(Slot(0).bActive);
  m_player->RemovePowerupTime(0, 19);
  EXPECT_EQ(Slot(0).power, 1);
  m_player->RemovePowerupTime(0, 1);
  EXPECT_EQ(Slot(0).power, 0);
  EXPECT_FALSE(Slot(0).bActive);
  EXPECT_EQ(Callbacks(), (std::map<std::string, int>{{"void F1(2)", 1}}));
  m_player->RemovePowerupTime(9, 1);
  EXPECT_NE(Warnings().find("qenSkarnPlayer::RemovePowerupTime: no powerup type 9\n"), std::string::npos);
  EXPECT_EQ(m_player->CheckPowerup(9), 0);
  EXPECT_EQ(m_player->CheckPowerup(-1), 0);
  EXPECT_FALSE(m_player->PortablePowerupIsActive(9));
}

}  // namespace
