#pragma once
// What the cut-scene tests put in place of the game's globals: a level of an episode as
// the current level info, an episode INI of the test's text as the current INI, the base
// game's path, render commands run where they are issued; all put back afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/RenderCommands.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/GameInstance.h"
#include "game/gameState/CutScene.h"
#include "game/flow/GameStateLoop.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"

namespace qenGameTest {

class CutSceneGlobals {
 public:
  CutSceneGlobals()
      : m_savedLevel(qenSkarnGame::g_pLevelInfo),
        m_savedINI(qenSkarnGame::g_pINI),
        m_savedGamePath(qenSkarnGame::g_gamePath) {
    qenSkarnGame::g_gamePath = "/";
    level.m_bValid = true;
    level.m_episode = 1;
    level.m_map = 1;
    qenSkarnGame::g_pLevelInfo = &level;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    // The movie plays inside Start: nothing is recorded for another thread.
    cvarGameThreadRenderCommands.Set("0");
  }
  ~CutSceneGlobals() {
    qenSkarnGame::g_pLevelInfo = m_savedLevel;
    qenSkarnGame::g_pINI = m_savedINI;
    qenSkarnGame::g_gamePath = m_savedGamePath;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    cvarShowCinematics.Set("1");
    cvarGameThreadRenderCommands.Set("1");
  }
  CutSceneGlobals(const CutSceneGlobals&) = delete;
  CutSceneGlobals& operator=(const CutSceneGlobals&) = delete;

  // The INI of that text, written into the folder and loaded from there (or left unloaded).
  void UseINI(const std::filesystem::path& folder, const std::string& text, bool loaded = true) {
    const std::filesystem::path file = folder / "episode.ini";
    std::ofstream(file, std::ios::binary) << text;
    ini = std::make_unique<qenSkarnINI>();
    if (loaded) {
      ASSERT_TRUE(ini->Load(file.string().c_str(), "episode.ini"));
    }
    qenSkarnGame::g_pINI = ini.get();
  }

  qenSkarnLevelInfo level;
  std::unique_ptr<qenSkarnINI> ini;

 private:
  qenSkarnLevelInfo* m_savedLevel;
  qenSkarnINI* m_savedINI;
  qenStr m_savedGamePath;
};

}  // namespace qenGameTest
