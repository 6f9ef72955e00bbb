// The play loop's neighbour entries as the game has them (no recorders): the player's view,
// the HUD, the automap and the current weapon slot answer through their own owners.

#include <gtest/gtest.h>

#include "engine/platform/Input.h"
#include "game/gameState/StateHooks.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/view/Automap.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace {

class PlayLoopNeighboursTest : public qenPlayerTest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    qenSkarnLevel::Clear();
    LevelHooks().getArtTile = [](int, levelArtTile_t& tile) {
      tile = {64, 64, 0, 0, 6, 6};
      return true;
    };
    ResetHudForTests();
    PlayerMgr()->InitLocalPlayers(1);
  }
  void TearDown() override {
    ResetHudForTests();
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    qenSkarnLevel::Clear();
    LevelHooks() = DefaultLevelHooks();
    PlayerTest::TearDown();
  }

  // Local player 0 with a body at (64, -64, 32) in a room of 128 x 128 world units.
  static qenSkarnPlayer* Player() {
    qenFixtures::BuildSquare(1024);
    qenSkarnLevel::PrepareLevel();
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
    sprite_s* sprite = qenFixtures::AddXSprite(0, 512, 512, 0, 231, 6);
    player->m_pObject = sprite->object;
    sprite->object->m_pPlayer = player;
    sprite->object->SetOrigin(qenVec3(64.0f, -64.0f, 32.0f));
    player->m_fViewHeight = 32.0f;
    return player;
  }

  const qenSkarnStateHooks_t& hooks = DefaultStateHooks();
};

TEST_F(PlayLoopNeighboursTest, TheLevelStartEntriesPlaceTheViewBuildTheHudAndCloseTheMap) {
  qenSkarnPlayer* player = Player();
  ASSERT_NE(player->m_pView, nullptr);
  ASSERT_NE(player->m_pAutomap, nullptr);

  // The view snaps to the body: no sweep from where the view was.
  player->m_pView->UpdateFromPlayer(true, qenVec3());
  player->m_pObject->SetOriginXY(player->m_pObject->GetOrigin().x + 100.0f, player->m_pObject->GetOrigin().y);
  hooks.updateViewFromPlayer(0, player);
  EXPECT_FLOAT_EQ(player->m_pView->GetEye().x, 164.0f);
  EXPECT_FLOAT_EQ(player->m_pView->GetEyeInterpolant().GetPrevious().x, 164.0f);
  EXPECT_FLOAT_EQ(player->m_pView->GetEyeInterpolant().Get().x, 164.0f);

  // The widget set is built for the user, whose HUD entry points at the player; the
  // widgets hear the stored style as they are added.
  hooks.createHudWidgets(0, player);
  qenSkarnHudLocal::hudUser_t* user = Hud().GetUser(0);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->player, player);
  EXPECT_GT(user->widgets.Length(), 0u);
  EXPECT_FALSE(player->m_hudWidget.Expired());
  EXPECT_FALSE(player->m_chatLine.Expired());

  // The map opened with the whole level shown is closed, the whole-map flag cleared and
  // the follow mode kept.
  player->m_pAutomap->SetActive(true);
  player->m_pAutomap->m_bHasMap = true;
  EXPECT_TRUE(hooks.automapActive(player));
  hooks.resetAutomap(player);
  EXPECT_FALSE(hooks.automapActive(player));
  EXPECT_FALSE(player->m_pAutomap->m_bHasMap);
  EXPECT_TRUE(static_cast<qenSkarnAutomapLocal*>(player->m_pAutomap)->m_bFollow);

  // One HUD tick: the style of one local player with the status bar, the count advanced.
  hooks.hudTick();
  EXPECT_EQ(Hud().GetTickCount(), 1);
  EXPECT_EQ(hooks.hudStyle(), static_cast<uint32_t>(Hud().GetStyle()));
  EXPECT_EQ(hooks.hudStyle() & HUDSTYLE_NORMAL, static_cast<uint32_t>(HUDSTYLE_NORMAL));

  // Input reaches the user's widgets: an open chat line (past the opening key's
  // character) uses escape; a user number below -1 names no user.
  qenSkarnPlayerHud::OpenChatLine(*player);
  qenInputEvent_t opening;
  opening.type = IE_TEXT;
  opening.index = -1;
  opening.data[0] = 't';
  hooks.hudInputEvent(opening);
  qenInputEvent_t escape;
  escape.type = IE_KEY_DOWN;
  escape.index = -1;
  escape.data[0] = qenKey::ESCAPE;
  EXPECT_TRUE(hooks.hudInputEvent(escape));
  EXPECT_FALSE(qenSkarnPlayerHud::IsChatLineActive(*player));
  escape.index = -2;
  EXPECT_FALSE(hooks.hudInputEvent(escape));

  // The level end releases every set and the style, so the next level's widgets hear it.
  hooks.hudRemoveAllWidgets();
  EXPECT_EQ(user->widgets.Length(), 0u);
  EXPECT_TRUE(player->m_hudWidget.Expired());
  EXPECT_EQ(Hud().GetStyle(), 0);
  EXPECT_EQ(Hud().GetTickCount(), 0);
}

TEST_F(PlayLoopNeighboursTest, ChaseCameraAndWeaponSlotComeFromThePlayersOwnRecords) {
  qenSkarnPlayer* player = Player();
  EXPECT_FALSE(hooks.viewInChaseMode(player));
  player->m_pView->m_bChaseCamera = true;
  EXPECT_TRUE(hooks.viewInChaseMode(player));

  // The current slot at its interpolated offset, hidden as the slot says; no slot (an id
  // outside the player's weapons) is a hidden weapon with nothing to draw.
  player->m_nWeapons.Rebuild(2);
  qenSkarnWeaponObject& slot = player->m_nWeapons[1];
  slot.m_vOffset = qenVec2(12.0f, 34.0f);
  slot.m_offsetInterpolant.Reset();
  slot.m_vOffset = qenVec2(20.0f, 40.0f);  // the next tic's value, not yet interpolated
  player->m_wCurrentWeapon = 1;
  struct row_t {
    int16_t current;
    bool hidden;
    bool expectHidden;
    bool expectObject;
  };
  for (const row_t& row : {row_t{1, false, false, true}, row_t{1, true, true, true}, row_t{5, false, true, false},
                           row_t{-1, false, true, false}}) {
    SCOPED_TRACE(row.current);
    player->m_wCurrentWeapon = row.current;
    slot.ToggleHidden(row.hidden);
    const playLoopWeapon_t weapon = hooks.currentWeapon(player);
    EXPECT_EQ(weapon.bHidden, row.expectHidden);
    EXPECT_EQ(weapon.pAnimation, row.expectObject ? &slot : nullptr);
    if (row.expectObject) {
      EXPECT_FLOAT_EQ(weapon.x, 12.0f);
      EXPECT_FLOAT_EQ(weapon.y, 34.0f);
    }
  }
  player->m_nWeapons.Rebuild(0);
}

TEST_F(PlayLoopNeighboursTest, EntriesGivenNoPlayerDoNothing) {
  hooks.updateViewFromPlayer(0, nullptr);
  hooks.setViewRect(nullptr);
  hooks.resetAutomap(nullptr);
  EXPECT_FALSE(hooks.viewInChaseMode(nullptr));
  EXPECT_FALSE(hooks.automapActive(nullptr));
  const playLoopWeapon_t weapon = hooks.currentWeapon(nullptr);
  EXPECT_TRUE(weapon.bHidden);
  EXPECT_EQ(weapon.pAnimation, nullptr);
  hooks.createHudWidgets(0, nullptr);
  EXPECT_EQ(Hud().GetUser(0)->widgets.Length(), 0u);
}

// The player think ticks the automap: in follow mode an open map keeps up with the body.
TEST_F(PlayLoopNeighboursTest, TheThinkTicksThePlayersAutomap) {
  qenSkarnPlayer* player = Player();
  auto* automap = static_cast<qenSkarnAutomapLocal*>(player->m_pAutomap);
  automap->SetActive(true);
  player->m_pObject->SetOrigin(qenVec3(100.0f, -30.0f, 32.0f));
  DefaultPlayerThinkHooks().updateAutomap(player);
  EXPECT_FLOAT_EQ(automap->m_vPosition.x, 100.0f);
  EXPECT_FLOAT_EQ(automap->m_vPosition.y, -30.0f);
  automap->SetActive(false);
}

}  // namespace
