#pragma once
// Shared set-up of the level tests: an empty level before and after each test, the play
// tic at 0, a fresh game folder, and art tiles from a small table the test fills and then
// loads (LoadTiles: written as tile sheets and read by the art-tile manager).

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/NetSessionState.h"
#include "game/core/GamePath.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "game/world/SFX.h"
#include "game/world/WorldHooks.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/support/QenTest.h"

namespace qenLevelTest {

inline std::map<int32_t, qenFixtures::testTile_t>& Tiles() {
  static std::map<int32_t, qenFixtures::testTile_t> s_tiles;
  return s_tiles;
}

inline std::string& GameFolder() {
  static std::string s_folder;
  return s_folder;
}

class LevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenSkarnLevel::Clear();
    Tiles().clear();
    qenSkarnGame::g_levelTics = 0;
    SetSFX(nullptr);
    GameFolder() = m_folder.Str();
    cvarBasePath.Set(m_folder.Str().c_str());
    SetBasePathSource([]() { return qenStr(GameFolder().c_str()); });
    qenSkarnGame::g_gamePath = "/";
    qenFixtures::UnloadTiles();
  }
  void TearDown() override {
    qenSkarnLevel::Clear();
    qenFixtures::UnloadTiles();
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    qenSkarnGame::g_levelTics = 0;
    SetSFX(nullptr);
    WorldHooks() = DefaultWorldHooks();
    SetBasePathSource(nullptr);
    Cvar_ResetAll();
  }
  // The table's tiles for the art-tile manager (numbers not in it read tile 0).
  void LoadTiles() { qenFixtures::LoadTiles(m_folder.Path(), Tiles()); }
  // A client of a network game: the level's effects wait for the host.
  static void BecomeClient() { qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED); }

  qenTest::TempDir m_folder;
};

}  // namespace qenLevelTest
