#include "game/gameState/CutScene.h"

#include <cstring>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/movie/Movie.h"
#include "game/core/GamePath.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"

qenCvar cvarShowCinematics("g_showcinematics", "1", "Play cinematic movies", CVF_BOOL | CVF_ARCHIVE, 0.0f, 1.0f);

QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnGameStateIntroMovie, qenGameState);
QEN_IMPLEMENT_RUNTIME_CLASS(qenSkarnGameStateOutroMovie, qenGameState);
static const qenGameStateRegistration g_registerIntroMovie(GAMESTATE_INTROMOVIE,
                                                           &qenSkarnGameStateIntroMovie::s_runtimeClass);
static const qenGameStateRegistration g_registerOutroMovie(GAMESTATE_OUTROMOVIE,
                                                           &qenSkarnGameStateOutroMovie::s_runtimeClass);

qenStr qenSkarnCutScene::MoviePath(const char* key, bool introLevelTest) {
  const qenSkarnLevelInfo* level = qenSkarnGame::g_pLevelInfo;
  qenSkarnINI* ini = qenSkarnGame::g_pINI;
  if (!cvarShowCinematics.GetBool() || level == nullptr || level->m_episode == 0 || ini == nullptr ||
      !ini->IsOpen()) {
    return qenStr();
  }
  const qenStr section = qenStr::Format("Episode%i", level->m_episode);
  if (!ini->FindSection(section.c_str()) || !ini->FindKey(key)) {
    return qenStr();
  }
  qenStr name(ini->GetString(section.c_str(), key, ""));
  if (introLevelTest && ini->GetInt(section.c_str(), "CutSceneALevel", 1) != level->m_map) {
    return qenStr();
  }
  if (const char* dot = std::strrchr(name.c_str(), '.')) {
    name = name.Left(dot - name.c_str());
  }
  name += ".ogv";
  // An add-on's INI names the file: a name leaving the game's folders gives no path.
  qenStr path = qenSkarnGame::GetGamePath(name.c_str(), false);
  // The base game's path "/" is the base folder itself, which the movie player's names are
  // relative to (it refuses names that start at a root).
  if (path.Length() > 1 && path[0] == QEN_PATH_SEPARATOR) {
    path = qenStr(path.c_str() + 1);
  }
  return path;
}

void qenSkarnCutScene::Start() {
  Action_ClearStates();
  m_fence.signalled.exchange(0);
  m_fence.frame = -1;
  qenStr path = MoviePath(m_pszKey, m_bIntroLevelTest);
  if (path.IsEmpty()) {
    qenSkarnGame::g_pendingGameState = m_next;
    return;
  }
  // Played to its end on the thread that executes render commands.
  EnqueueRenderCommand([path = std::move(path)] {
    if (qen::cMoviePlayer != nullptr) {
      qen::cMoviePlayer->StartVideoStream(path.c_str());
    }
  });
  m_fence.BeginFence();
}

void qenSkarnCutScene::Stop() { Action_ClearStates(); }

void qenSkarnCutScene::Tick(int64_t /*milliseconds*/) {
  if (qenSkarnGame::g_pendingGameState == GAMESTATE_NONE && m_fence.IsFenceComplete()) {
    qenSkarnGame::g_pendingGameState = m_next;
  }
}
