#include "game/gameState/TitleScreen.h"

#include <mutex>
#include <utility>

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

namespace {

// Set when the title is left for the credits chosen on its own menu.
bool s_creditsFromTitle = false;

}  // namespace

void qenTitleScreen::Start() {
  NetworkMessages().SendReturnToTitle();
  StateInput_SetMouseCapture(false);
  const bool backFromCredits = std::exchange(s_creditsFromTitle, false);
  if (Menu_IsOpen()) {
    return;
  }
  // The menus keep one row for every page, the one they last closed on, for the menu opened
  // in play; the title opens on its first row ("New Game") instead, also after a game. Back
  // from the credits it chose, it keeps the row that chose them, as any page it opened would.
  if (!backFromCredits) {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    g_nMenuItem = 0;
  }
  // Run for local user 0 with an empty argument buffer.
  Cmd_Execute("menu_activate", 0);
  Menu_Tick();
  g_bMenuJustClosed = false;
}

void qenTitleScreen::Stop() {
  s_creditsFromTitle = qenSkarnGame::g_pendingGameState == GAMESTATE_CREDITS;
  StateInput_CaptureForGame();
}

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
