#include "game/gameState/ChangeGame.h"

#include "game/core/GamePath.h"
#include "game/core/PlayState.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/StateHooks.h"
#include "game/gameState/TitleScreen.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnChangeGame, qenGameState);
static const qenGameStateRegistration g_registerChangeGame(GAMESTATE_CHANGEGAME, &qenSkarnChangeGame::s_runtimeClass);

void qenSkarnChangeGame::Start() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  hooks.setMouseCapture(false);
  hooks.setMenuCursor(true);
  m_bDone = false;
  m_nTicks = 0;
}

void qenSkarnChangeGame::Stop() { qenTitleScreen::CaptureGameInput(); }

void qenSkarnChangeGame::Tick(int64_t /*milliseconds*/) {
  if (m_nTicks < WAIT_TICKS) {
    m_nTicks++;
    return;
  }
  if (m_bDone) {
    if (qenSkarnGame::g_pendingGameState == GAMESTATE_NONE) {
      qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
    }
    return;
  }
  qenSkarnStateHooks_t& hooks = StateHooks();
  // The reload puts the base game's path in place of a folder it cannot find.
  const qenStr requested = qenSkarnGame::g_gamePath;
  if (!hooks.reloadGame()) {
    const qenStr text = qenStr::Format("Addon %s not found", requested.c_str());
    hooks.shutdownNetwork();
    hooks.showMenuError("Content mismatch", text.c_str());
  }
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
