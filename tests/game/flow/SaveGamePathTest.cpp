// A save made under another game path: loading it sets that path and reloads the game
// (INI, packages, scripts) before the level is read; a save of the running path reloads
// nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/framework/Archive.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/flow/Game.h"
#include "game/flow/SaveManager.h"
#include "tests/game/flow/SampleSaveSupport.h"
#include "tests/game/flow/SaveTestSupport.h"
#include "game/core/GamePath.h"

namespace {

using namespace qenSaveTest;
using qenGameTest::Printed;

constexpr const char* RELOAD_LINE = "qenSkarnGame::ReloadGame: Restarting scripting system...\n";

// The first printed line holding the text, or -1.
int LineOf(const std::string& text) {
  for (size_t i = 0; i < Printed().size(); i++) {
    if (Printed()[i].text.find(text) != std::string::npos) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The level start builds the sky from the art tiles, whose pages a reload makes anew: on
// the null back end, as this test starts no renderer.
class SaveGamePathTest : public SampleSaveTest {
 protected:
  void SetUp() override {
    qenRHI::UseNullAdapterForTests();
    SampleSaveTest::SetUp();
  }
  void TearDown() override {
    SampleSaveTest::TearDown();
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
  }
};

TEST_F(SaveGamePathTest, AnotherGamePathReloadsTheGameBeforeTheLevel) {
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  ASSERT_TRUE(SaveManager().SaveGame(0, "Path")) << Warnings();
  const bytes_t good = ReadSlotFile(0);
  std::filesystem::create_directories(m_base.Path() / "addons" / "mine");
  // The game path as an older save wrote it, with backslashes: the same folder.
  const bytes_t addon = WithBlock(good, 9, [](bytes_t& b) { b = TextBytes("addons\\mine\\"); });

  // With the level block damaged the load ends at the level: the path is set and the
  // game reloaded by then.
  WriteSlotFile(1, WithBlock(addon, 16, [](bytes_t& b) { b.assign(8, 0xFF); }));
  Printed().clear();
  EXPECT_FALSE(SaveManager().LoadGame(1));
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "addons/mine/");
  const int reload = LineOf(RELOAD_LINE);
  const int damaged = LineOf("damaged save (block 16)");
  ASSERT_GE(reload, 0) << Warnings();
  ASSERT_GE(damaged, 0) << Warnings();
  EXPECT_LT(reload, damaged);

  WriteSlotFile(1, addon);
  Printed().clear();
  ASSERT_TRUE(SaveManager().LoadGame(1)) << Warnings();
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "addons/mine/");
  EXPECT_EQ(LineOf(RELOAD_LINE), -1) << "the path is already the save's";

  // Back to the base game's save: the path changes again, with a reload.
  Printed().clear();
  ASSERT_TRUE(SaveManager().LoadGame(0)) << Warnings();
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "/");
  EXPECT_GE(LineOf(RELOAD_LINE), 0);
}

}  // namespace
