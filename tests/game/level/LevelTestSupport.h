#pragma once
// Shared set-up of the level tests: an empty level and stand-in hooks before and after
// each test, art tiles from a small table the test fills.

#include <gtest/gtest.h>

#include <map>

#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/world/Object.h"
#include "game/resources/SFX.h"
#include "game/world/WorldHooks.h"
#include "tests/fixtures/LevelBuilder.h"

namespace qenLevelTest {

inline std::map<int, levelArtTile_t>& Tiles() {
  static std::map<int, levelArtTile_t> s_tiles;
  return s_tiles;
}

inline int32_t& PlayTic() {
  static int32_t s_tic = 0;
  return s_tic;
}

class LevelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qenSkarnLevel::Clear();
    Tiles().clear();
    PlayTic() = 0;
    LevelHooks() = DefaultLevelHooks();
    SetSFX(nullptr);
    LevelHooks().getArtTile = [](int picnum, levelArtTile_t& tile) {
      auto found = Tiles().find(picnum);
      if (found == Tiles().end()) {
        return false;
      }
      tile = found->second;
      return true;
    };
    LevelHooks().playLoopTic = [] { return PlayTic(); };
  }
  void TearDown() override {
    qenSkarnLevel::Clear();
    LevelHooks() = DefaultLevelHooks();
    SetSFX(nullptr);
    WorldHooks() = DefaultWorldHooks();
  }
};

}  // namespace qenLevelTest
