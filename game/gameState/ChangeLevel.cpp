#include "game/gameState/ChangeLevel.h"

#include "engine/common/Assert.h"
#include "engine/framework/base/Exception.h"
#include "engine/network/Network.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/StateInput.h"
#include "game/flow/SaveManager.h"
#include "game/level/LevelInfo.h"
#include "game/level/Map.h"
#include "game/menu/Menu.h"
#include "game/world/SFX.h"

QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnChangeLevel, qenGameState);
static const qenGameStateRegistration g_registerChangeLevel(GAMESTATE_CHANGELEVEL,
                                                            &qenSkarnChangeLevel::s_runtimeClass);

void qenSkarnChangeLevel::Start() {
  StateInput_ReleaseToScreen();
  QEN_ASSERT(qenSkarnGame::g_pLevelInfo != nullptr && qenSkarnGame::g_pLevelInfo->m_bValid);
  m_nTicks = 0;
}

void qenSkarnChangeLevel::Stop() {
  qenSkarnSFXLocal::StopAllSounds();
  StateInput_CaptureForGame();
}

void qenSkarnChangeLevel::Tick(int64_t /*milliseconds*/) {
  if (++m_nTicks != LOAD_TICK) {
    return;
  }
  qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  if (level != nullptr && !SaveManager().IsLoadPending()) {
    level->m_dwKills = 0;
    level->m_dwTotalKills = 0;
  }
  // Without level information there is no map to load: the same way back as a failure.
  const qenStr file = level != nullptr ? level->m_mapFile : qenStr();
  qenStr reason;
  bool reasonLogged = false;
  try {
    if (level != nullptr && qenSkarnMapLocal::LoadMap(file.c_str(), &reason)) {
      if (qenSkarnGame::g_bMapCommandLevel) {
        qenSkarnGame::g_bCheatsUsed = true;
        qenSkarnGame::g_bMapCommandLevel = false;
      }
      qenSkarnGame::g_pendingGameState = GAMESTATE_PLAYLOOP;
      return;
    }
  } catch (const qenException& e) {
    // A game error while the level was prepared, already in the log: the error's own line
    // end is left to the page's layout.
    reasonLogged = true;
    reason = e.GetMessage();
    if (!reason.IsEmpty() && reason[reason.Length() - 1] == '\n') {
      reason = reason.Left(static_cast<int64_t>(reason.Length()) - 1);
    }
  }
  // The reason goes on the page under the map's name: the console and the log are not
  // where a player looks, and a page still open from an earlier failure must not stay.
  const qenStr failure = qenStr::Format("Unable to load map %s", file.c_str());
  qenStr text = failure;
  if (!reason.IsEmpty()) {
    text += "\n";
    text += reason;
  }
  // The log gets the page's text as one line: the load logs nothing of what it hands back.
  // A game error's own line already holds its reason, so the map's name alone follows it.
  const bool withReason = !reason.IsEmpty() && !reasonLogged;
  qenSkarnDeveloperMessages::Warning("%s%s%s\n", failure.c_str(), withReason ? ": " : "",
                                     withReason ? reason.c_str() : "");
  // A refused map marks no game: the cheats flag stays as the map command found it.
  qenSkarnGame::g_bMapCommandLevel = false;
  qenNetwork::Shutdown();
  Menu_ShowError("Content load failure", text.c_str());
  qenSkarnGame::g_pendingGameState = GAMESTATE_TITLESCREEN;
}

void qenSkarnChangeLevel::Draw() {
  const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  std::vector<qenSkarnClassicScreen::text_t> texts;
  texts.push_back({"LOADING LEVEL", 4192, 160.0f, 14.0f, true});
  if (level != nullptr && !level->m_title.IsEmpty()) {
    texts.push_back({level->m_title, 4192, 161.0f, 51.0f, true});
  }
  texts.push_back({"PLEASE WAIT", 4384, 160.0f, 128.0f, false});
  qenSkarnClassicScreen::DrawTargetVariant(qenSkarnClassicScreen::Backdrop(BACKGROUND_TILE, BANNER_TILE), texts);
}
