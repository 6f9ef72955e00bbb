/*
 * Carries out an add-on switch behind a waiting screen. Start() rewinds the counter and the done
 * mark, and Tick() then counts, reloads and leaves in separate calls, so the screen can be drawn
 * before the reload blocks the thread. Start() releases the input to the screen and Stop()
 * captures it again for the game.
 */
#include "game/gameState/ChangeGame.h"

#include "game/core/GamePath.h"
#include "game/core/PlayState.h"
#include "game/flow/Game.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/StateInput.h"
#include "game/gameState/TitleScreen.h"
#include "game/menu/Menu.h"
#include "engine/network/Network.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnChangeGame, qenGameState);
static const qenGameStateRegistration g_registerChangeGame(GAMESTATE_CHANGEGAME, &qenSkarnChangeGame::s_runtimeClass);

void qenSkarnChangeGame::Start() {
  StateInput_ReleaseToScreen();
  m_bDone = false;
  m_nTicks = 0;
}

void qenSkarnChangeGame::Stop() { StateInput_CaptureForGame(); }

void qenSkarnChangeGame::Tick(int64_t /*milliseconds*/) {
  if (m_nTicks < WAIT_TICKS) {
    m_nTicks++;
    return;
  }
  if (m_bDone) {
    // A state requested in the meantime, for example during the reload, is kept.
    if (qenSkarnGame::g_pendingGameState == GAMESTATE_NONE) {
      qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
    }
    return;
  }
  // The reload puts the base game's path in place of a folder it cannot find.
  const qenStr requested = qenSkarnGame::g_gamePath;
  if (!qenSkarnGame::ReloadGame()) {
    const qenStr text = qenStr::Format("Addon %s not found", requested.c_str());
    qenNetwork::Shutdown();
    Menu_ShowError("Content mismatch", text.c_str());
  }
  // Set after success and failure alike, so one Start() leads to one reload and at most one
  // notice.
  m_bDone = true;
}

void qenSkarnChangeGame::Draw() {
  const std::vector<qenSkarnClassicScreen::text_t> texts = {
      {"RELOADING", 4192, 160.0f, 14.0f, false},
      {"RELOADING GAME", 4192, 160.0f, 50.0f, true},
      {"PLEASE WAIT", 4384, 160.0f, 96.0f, false},
  };
  qenSkarnClassicScreen::DrawDirectVariant(qenSkarnClassicScreen::Backdrop(BACKGROUND_TILE, BANNER_TILE), texts);
}
