#include "game/gameState/TitleScreen.h"

#include "game/gameState/ClassicScreen.h"
#include "game/gameState/StateHooks.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenTitleScreen, qenGameState);
static const qenGameStateRegistration g_registerTitleScreen(GAMESTATE_TITLESCREEN, &qenTitleScreen::s_runtimeClass);

void qenTitleScreen::Start() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  hooks.sendReturnToTitle();
  hooks.setMouseCapture(false);
  if (hooks.menuPageOpen()) {
    return;
  }
  hooks.runMenuCommand("menu_activate");
  hooks.menuTick();
  hooks.clearMenuSwallow();
}

void qenTitleScreen::Stop() { CaptureGameInput(); }

void qenTitleScreen::CaptureGameInput() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  hooks.setMouseCapture(true);
  hooks.recenterMouse();
  hooks.setMenuCursor(false);
}

void qenTitleScreen::Tick(int64_t /*milliseconds*/) { StateHooks().readNetworkFrame(); }

void qenTitleScreen::Draw() {
  qenSkarnStateHooks_t& hooks = StateHooks();
  qenSkarnClassicScreen::DrawTitle(qenSkarnClassicScreen::TileQuad(TITLE_TILE, 0.0f, 0.0f));
  int32_t players = 0;
  for (int32_t id = 0; id < 8; id++) {
    players += hooks.playerInUse(id) ? 1 : 0;
  }
  if (hooks.networkGame() || players >= 2) {
    hooks.drawScoreboard(true);
  }
}
