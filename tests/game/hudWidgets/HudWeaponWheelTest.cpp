#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "game/definitions/WeaponInfo.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Weapon.h"
#include "tests/game/hudWidgets/HudTestSupport.h"

namespace {

using qenHudTest::HudTest;

// The weapons' one definition: icon 2210 (8 x 8).
qenSkarnWeaponInfo::data_s& WheelWeaponInfo() {
  static qenSkarnWeaponInfo::data_s s_info;
  s_info.tileIcon = 2210;
  s_info.iconOffset = 0.0f;
  return s_info;
}

class HudWeaponWheelTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    WriteHudTiles();
    m_player = PlayerMgr()->GetPlayer(0);
    m_player->m_wPendingWeapon = -1;
    m_player->m_wCurrentWeapon = 0;
  }
  // The player's weapons 0 to count - 1 (player 0's by default), each defined; `owned`
  // of them owned.
  void SetWeapons(int32_t count, std::vector<bool> owned, qenSkarnPlayer* player = nullptr) {
    player = player != nullptr ? player : m_player;
    player->m_nWeapons.Rebuild(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; i++) {
      player->m_nWeapons[static_cast<uint32_t>(i)].m_pWeaponInfo = &WheelWeaponInfo();
      player->m_nWeapons[static_cast<uint32_t>(i)].m_bOwned = owned[static_cast<size_t>(i)];
    }
  }
  qenSkarnPlayer* m_player = nullptr;
};

float Eased(float progress) { return -100.0f + 132.0f * (0.5f - 0.5f * std::cos(progress * 3.14159265358979f)); }

// Tics until the wheel reaches the state (at most `cap`).
int TicsUntil(qenSkarnHudWeaponWheelWidget& wheel, int32_t state, int cap) {
  int tics = 0;
  while (wheel.m_state != state && tics < cap) {
    wheel.Update();
    tics++;
  }
  return tics;
}

TEST_F(HudWeaponWheelTest, SlidesInHoldsAndSlidesOutAndComesBackFromSlidingOut) {
  using W = qenSkarnHudWeaponWheelWidget;
  SetWeapons(1, {true});
  W wheel(m_player);
  m_player->m_wPendingWeapon = 0;
  wheel.Update();
  m_player->m_wPendingWeapon = -1;
  EXPECT_EQ(wheel.m_state, W::WHEEL_SLIDING_IN);
  EXPECT_FLOAT_EQ(wheel.m_slideX, Eased(0.05f));
  for (int tic = 2; tic <= 10; tic++) {
    wheel.Update();
  }
  EXPECT_NEAR(wheel.m_slideX, -34.0f, 1e-3) << "half way";
  EXPECT_NEAR(TicsUntil(wheel, W::WHEEL_HOLDING, 50), 10, 1) << "20 tics in all";
  EXPECT_NEAR(wheel.m_slideX, 32.0f, 1e-3);
  // A request while holding starts the 100-tic hold again.
  for (int tic = 0; tic < 50; tic++) {
    wheel.Update();
  }
  m_player->m_wPendingWeapon = 0;
  wheel.Update();
  m_player->m_wPendingWeapon = -1;
  EXPECT_NEAR(TicsUntil(wheel, W::WHEEL_SLIDING_OUT, 200), 100, 2);
  for (int tic = 0; tic < 10; tic++) {
    wheel.Update();
  }
  const float outward = wheel.m_slideX;
  EXPECT_NEAR(outward, -34.0f, 2.0f);
  // Back in from where it is, not from the start.
  m_player->m_wPendingWeapon = 0;
  wheel.Update();
  m_player->m_wPendingWeapon = -1;
  EXPECT_EQ(wheel.m_state, W::WHEEL_SLIDING_IN);
  EXPECT_GT(wheel.m_slideX, outward);
  // One owned weapon: it slides, but draws nothing.
  ResetBatch();
  wheel.Draw();
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 0u);
  // Out to the end: idle at the start point.
  EXPECT_LT(TicsUntil(wheel, W::WHEEL_IDLE, 300), 300);
  EXPECT_FALSE(wheel.m_bRunning);
  EXPECT_EQ(wheel.m_slideX, -100.0f);
}

TEST_F(HudWeaponWheelTest, TheRingTurnsAnEighthOfTheWayTowardsSmallerAnglesAndSnaps) {
  SetWeapons(4, {true, true, true, true});
  qenSkarnHudWeaponWheelWidget wheel(m_player);
  const float quarter = 3.14159265358979f / 2.0f;
  EXPECT_FLOAT_EQ(wheel.m_anglePerSlot, quarter);
  wheel.m_targetSlot = 1;
  wheel.Update();
  // From 0 to a quarter turn, the short way round is the long way down: -3 quarters.
  EXPECT_FLOAT_EQ(wheel.m_lastStep, -3.0f * quarter / 8.0f);
  EXPECT_FLOAT_EQ(wheel.m_currentAngle, 4.0f * quarter - 3.0f * quarter / 8.0f);
  int tics = 1;
  while (wheel.m_currentAngle != wheel.m_targetAngle && tics < 200) {
    wheel.Update();
    tics++;
  }
  EXPECT_LT(tics, 200);
  EXPECT_EQ(wheel.m_currentSlot, 1);
  EXPECT_EQ(wheel.m_turned, 0.0f);
}

TEST_F(HudWeaponWheelTest, NoWeaponsNoTurnAndNothingDrawn) {
  SetWeapons(0, {});
  qenSkarnHudWeaponWheelWidget wheel(m_player);
  EXPECT_EQ(wheel.m_anglePerSlot, 0.0f);
  m_player->m_wPendingWeapon = 0;
  wheel.m_targetSlot = 3;
  wheel.Update();
  EXPECT_EQ(wheel.m_currentAngle, 0.0f);
  EXPECT_FALSE(std::isnan(wheel.m_turned));
  ResetBatch();
  wheel.Draw();
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 0u);
}

// Each local user's wheel reads its own scale; the front icon (i = 2 of 4, straight
// ahead) is drawn at 8 x 0.75 x scale.
TEST_F(HudWeaponWheelTest, EachLocalUserHasItsOwnScale) {
  PlayerMgr()->InitLocalPlayers(2);
  Cvar_Find("g_weaponWheelScale")->Set("1.0", false, false, 0);
  Cvar_Find("g_weaponWheelScale")->Set("0.5", false, false, 1);
  const float widths[2] = {6.0f, 3.0f};
  for (int user = 0; user < 2; user++) {
    SCOPED_TRACE(user);
    qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(static_cast<uint32_t>(user));
    SetWeapons(4, {true, true, true, true}, player);
    player->m_wPendingWeapon = 0;
    qenSkarnHudWeaponWheelWidget wheel(player);
    wheel.Update();
    player->m_wPendingWeapon = -1;
    ResetBatch();
    wheel.Draw();
    // The icon behind (i = 0, alpha 1) and the others: four quads.
    ASSERT_EQ(qenBatchedVertices::m_numVertices, 16u);
    const batchedVertex_t* front = qenBatchedVertices::m_pVertices + 8;
    EXPECT_NEAR(front[3].x - front[0].x, widths[user], 1e-4);
    EXPECT_GE(front[0].a, 254) << "straight ahead: opaque";
  }
}

TEST_F(HudWeaponWheelTest, AWeaponChoiceOfThePlayerSlidesItsWheelInWithTheDirection) {
  using W = qenSkarnHudWeaponWheelWidget;
  SetWeapons(2, {true, true});
  qenSharedPtr<qenSkarnHudWidget> widget = qenMakeShared<W>(m_player);
  auto& wheel = static_cast<W&>(*widget);
  PlayerHudWidgets(m_player)->m_weaponSelect = widget;
  // The inventory's default entry reaches the player's wheel and only keeps the
  // direction; the choice's pending weapon starts the slide at the next tick.
  m_player->m_wPendingWeapon = 1;
  DefaultPlayerHudHooks().weaponSelectSlide(m_player, false);
  EXPECT_EQ(wheel.m_state, W::WHEEL_IDLE);
  EXPECT_FALSE(wheel.m_bRunning);
  EXPECT_FALSE(wheel.m_bForward);
  wheel.Update();
  m_player->m_wPendingWeapon = -1;
  EXPECT_EQ(wheel.m_state, W::WHEEL_SLIDING_IN);
  EXPECT_TRUE(wheel.m_bRunning);
  // Sliding out, a later choice brings it back in from where it is.
  EXPECT_NEAR(TicsUntil(wheel, W::WHEEL_SLIDING_OUT, 200), 119, 2);
  for (int tic = 0; tic < 10; tic++) {
    wheel.Update();
  }
  const float x = wheel.m_slideX;
  m_player->m_wPendingWeapon = 0;
  DefaultPlayerHudHooks().weaponSelectSlide(m_player, true);
  EXPECT_EQ(wheel.m_state, W::WHEEL_SLIDING_OUT);
  EXPECT_TRUE(wheel.m_bForward);
  wheel.Update();
  m_player->m_wPendingWeapon = -1;
  EXPECT_EQ(wheel.m_state, W::WHEEL_SLIDING_IN);
  // From where it was (one step of the slide at most), not from the start.
  EXPECT_GT(wheel.m_slideX, x);
  EXPECT_LT(wheel.m_slideX - x, 132.0f * 3.1416f / 2.0f / 20.0f + 0.01f);
  // Without a wheel nothing happens.
  PlayerHudWidgets(m_player)->m_weaponSelect = qenWeakPtr<qenSkarnHudWidget>();
  DefaultPlayerHudHooks().weaponSelectSlide(m_player, true);
}

}  // namespace
