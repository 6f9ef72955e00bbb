// The play loop's level start and end on a real player in a built level: the player's
// view, the HUD and the automap answer through their own owners.

#include <gtest/gtest.h>

#include "engine/platform/Input.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/gameState/PlayLoop.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/view/Automap.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/game/player/PlayerTestSupport.h"

namespace {

class PlayLoopNeighboursTest : public qenPlayerTest::PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    qenSkarnLevel::Clear();
    // Every picture 64 x 64 (a number no sheet holds reads tile 0).
    qenFixtures::LoadTiles(qenGameTest::BaseFolder(), {{0, {64, 64}}, {1, {64, 64}}});
    ResetHudForTests();
    PlayerMgr()->InitLocalPlayers(1);
    qenSkarnGame::DestroyGameMode();  // no mode moves the body to a start
  }
  void TearDown() override {
    ResetHudForTests();
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    qenSkarnLevel::Clear();
    qenFixtures::UnloadTiles();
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
};

TEST_F(PlayLoopNeighboursTest, TheLevelStartPlacesTheViewBuildsTheHudAndClosesTheMap) {
  qenSkarnPlayer* player = Player();
  ASSERT_NE(PlayerView(player), nullptr);
  ASSERT_NE(PlayerAutomap(player), nullptr);

  // The view snaps to the body: no sweep from where the view was.
  PlayerView(player)->UpdateFromPlayer(true, qenVec3());
  player->m_pObject->SetOriginXY(player->m_pObject->GetOrigin().x + 100.0f, player->m_pObject->GetOrigin().y);
  // The map opened with the whole level shown.
  PlayerAutomap(player)->SetActive(true);
  PlayerAutomap(player)->m_bHasMap = true;
  ASSERT_TRUE(PlayerAutomapActive(player));
  qenPlayLoop loop;
  loop.Start();
  EXPECT_FLOAT_EQ(PlayerView(player)->GetEye().x, 164.0f);
  EXPECT_FLOAT_EQ(PlayerView(player)->GetEyeInterpolant().GetPrevious().x, 164.0f);
  EXPECT_FLOAT_EQ(PlayerView(player)->GetEyeInterpolant().Get().x, 164.0f);

  // The widget set is built for the user, whose HUD entry points at the player; the
  // widgets hear the stored style as they are added.
  qenSkarnHudLocal::hudUser_t* user = Hud().GetUser(0);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->player, player);
  EXPECT_GT(user->widgets.Length(), 0u);
  EXPECT_FALSE(PlayerHudWidgets(player)->m_hudWidget.Expired());
  EXPECT_FALSE(PlayerHudWidgets(player)->m_chatLine.Expired());

  // The map is closed, the whole-map flag cleared and the follow mode kept.
  EXPECT_FALSE(PlayerAutomapActive(player));
  EXPECT_FALSE(PlayerAutomap(player)->m_bHasMap);
  EXPECT_TRUE(static_cast<qenSkarnAutomapLocal*>(PlayerAutomap(player))->m_bFollow);

  // One HUD tick: the style of one local player with the status bar, the count advanced.
  EXPECT_EQ(Hud().GetTickCount(), 1);
  EXPECT_EQ(Hud().GetStyle() & HUDSTYLE_NORMAL, HUDSTYLE_NORMAL);

  // Input reaches the user's widgets: an open chat line (past the opening key's
  // character) uses escape; a user number below -1 names no user.
  qenSkarnPlayerHud::OpenChatLine(*player);
  qenInputEvent_t opening;
  opening.type = IE_TEXT;
  opening.index = -1;
  opening.data[0] = 't';
  loop.ProcessInput(opening);
  qenInputEvent_t escape;
  escape.type = IE_KEY_DOWN;
  escape.index = -1;
  escape.data[0] = qenKey::ESCAPE;
  EXPECT_TRUE(loop.ProcessInput(escape));
  EXPECT_FALSE(qenSkarnPlayerHud::IsChatLineActive(*player));
  escape.index = -2;
  EXPECT_FALSE(loop.ProcessInput(escape));

  // The level end releases every set and the style, so the next level's widgets hear it.
  loop.Stop();
  EXPECT_EQ(user->widgets.Length(), 0u);
  EXPECT_TRUE(PlayerHudWidgets(player)->m_hudWidget.Expired());
  EXPECT_EQ(Hud().GetStyle(), 0);
  EXPECT_EQ(Hud().GetTickCount(), 0);
}

// The mode's tic ticks the automap before the player's think: in follow mode an open map
// keeps up with the body, and a scrolling map takes the movement buttons from the think.
TEST_F(PlayLoopNeighboursTest, TheModesTicTicksThePlayersAutomap) {
  qenSkarnPlayer* player = Player();
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  qenSkarnGame::CreateGameMode();
  ASSERT_NE(qenSkarnGame::GameMode(), nullptr);
  qenSkarnAutomapLocal* automap = PlayerAutomap(player);
  automap->SetActive(true);
  player->m_pObject->SetOrigin(qenVec3(100.0f, -30.0f, 32.0f));
  qenSkarnGame::GameMode()->Tick();
  EXPECT_FLOAT_EQ(automap->m_vPosition.x, 100.0f);
  EXPECT_FLOAT_EQ(automap->m_vPosition.y, -30.0f);

  automap->SetFollowMode(false);
  player->m_cmd.buttons = qenSkarnAutomapLocal::BUTTON_FORWARD;
  qenSkarnGame::GameMode()->Tick();
  EXPECT_NE(automap->m_vPosition.y, -30.0f) << "the map scrolled";
  EXPECT_EQ(player->m_cmd.buttons & qenSkarnAutomapLocal::BUTTON_FORWARD, 0u) << "the body stood still";
  automap->SetActive(false);
  qenSkarnGame::DestroyGameMode();
}

}  // namespace
