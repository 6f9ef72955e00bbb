#include "game/gameState/TitleScreen.h"

#include "game/gameState/ClassicScreen.h"
#include "game/gameState/StateInput.h"
#include "game/flow/Game.h"
#include "game/flow/Network.h"
#include "game/flow/Snapshot.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/network/Network.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenTitleScreen, qenGameState);
static const qenGameStateRegistration g_registerTitleScreen(GAMESTATE_TITLESCREEN, &qenTitleScreen::s_runtimeClass);

void qenTitleScreen::Start() {
  NetworkMessages().SendReturnToTitle();
  StateInput_SetMouseCapture(false);
  if (Menu_IsOpen()) {
    return;
  }
  // Run for local user 0 with an empty argument buffer.
  Cmd_Execute("menu_activate", 0);
  Menu_Tick();
  g_bMenuJustClosed = false;
}

void qenTitleScreen::Stop() { StateInput_CaptureForGame(); }

void qenTitleScreen::Tick(int64_t /*milliseconds*/) { qenSkarnGame::ReadNetworkFrame(); }

void qenTitleScreen::Draw() {
  qenSkarnClassicScreen::DrawTitle(qenSkarnClassicScreen::TileQuad(TITLE_TILE, 0.0f, 0.0f));
  int32_t players = 0;
  for (int32_t id = 0; id < 8; id++) {
    const qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
    players += player != nullptr && player->m_bActive ? 1 : 0;
  }
  if (qenNetwork::InNetworkGame() || players >= 2) {
    DrawScoreboard(true);
  }
}
