/*
 * Restores the pending save slot in a single call on the first tic, then picks the next state from
 * the outcome. Start and Stop bracket this by disabling and re-enabling the menus. Drawing uses
 * only the description stored by Start.
 */
#include "game/gameState/LoadGame.h"

#include <vector>

#include "engine/framework/base/Exception.h"
#include "game/flow/Network.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/flow/SaveManager.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/StateInput.h"
#include "game/menu/Menu.h"
#include "game/world/SFX.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnLoadGame, qenGameState);
static const qenGameStateRegistration g_registerLoadGame(GAMESTATE_LOADGAME, &qenSkarnLoadGame::s_runtimeClass);

void qenSkarnLoadGame::Start() {
  m_bLoaded = false;
  StateInput_ReleaseToScreen();
  Menu_CloseAll();
  g_bMenusEnabled = false;
  qenSkarnSaveManagerLocal& manager = SaveManager();
  m_slotDescription = manager.GetSlotDescription(manager.GetPendingSlot());
}

void qenSkarnLoadGame::Stop() {
  qenSkarnSFXLocal::StopAllSounds();
  g_bMenusEnabled = true;
  StateInput_CaptureForGame();
}

void qenSkarnLoadGame::Tick(int64_t /*milliseconds*/) {
  if (m_bLoaded) {
    return;
  }
  // Set before the attempt, so a load that fails or throws is not tried again on the next tic.
  m_bLoaded = true;
  qenSkarnSaveManagerLocal& manager = SaveManager();
  bool loaded = false;
  qenStr reason;
  try {
    // Failure arrives in two ways: a false result with its text in m_loadError, or a qenException,
    // which leaves loaded false and supplies its own message.
    loaded = manager.LoadGame(manager.GetPendingSlot());
    reason = manager.m_loadError;
  } catch (const qenException& e) {
    reason = e.GetMessage();
  }
  if (!loaded) {
    // Without a level the play loop has nothing to run: back to the title, and the next
    // level start must not think a save is being restored.
    manager.ClearPendingLoad();
    Menu_ShowError("Load failed", reason.c_str());
    qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
    return;
  }
  // The pending load is not dropped on this path: qenPlayLoop::Start tests it to skip spawning and
  // new-game setup, then clears it.
  qenSkarnGame::g_pendingGameState = GAMESTATE_PLAYLOOP;
  NetworkMessages().SendLevelInfo(qenSkarnGame::g_pLevelInfo, -1);
}

std::vector<qenSkarnClassicScreen::text_t> qenSkarnLoadGame::ScreenTexts() const {
  std::vector<qenSkarnClassicScreen::text_t> texts;
  texts.push_back({"LOADING", 4192, 160.0f, 14.0f, false});
  texts.push_back({"LOADING SAVED GAME", 4192, 160.0f, 50.0f, true});
  if (!m_slotDescription.IsEmpty()) {
    // A copy: the command may run after this state is gone.
    texts.push_back({m_slotDescription, 4192, 160.0f, 70.0f, true});
  }
  texts.push_back({"PLEASE WAIT", 4384, 160.0f, 134.0f, false});
  return texts;
}

void qenSkarnLoadGame::Draw() {
  qenSkarnClassicScreen::DrawDirectVariant(qenSkarnClassicScreen::Backdrop(BACKGROUND_TILE, BANNER_TILE),
                                           ScreenTexts());
}
