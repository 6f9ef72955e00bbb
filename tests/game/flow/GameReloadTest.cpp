// The program's start on the generated sample data and the built base package (renderer on
// the null back end), then two game reloads in the same process. Run under the address
// checker, nothing the reloads drop may be used again or leak.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/Action.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/script/ScriptManager.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/galaxy/SocialAchievementsGalaxy.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/AmmoInfo.h"
#include "game/definitions/DamageInfo.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/definitions/WeaponInfo.h"
#include "game/flow/Game.h"
#include "game/core/GameSettings.h"
#include "game/GameInstance.h"
#include "game/core/StartupScreen.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/resources/ArtFont.h"
#include "game/resources/INI.h"
#include "game/resources/RFF.h"
#include "game/world/SFX.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/resources/ArtTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

std::vector<std::string>& Printed() {
  static std::vector<std::string> s_printed;
  return s_printed;
}

class GameReloadTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    m_savedSink = qenPlatform::SetConsoleSink([](const qenColor_t&, const char* text) { Printed().push_back(text); });
    m_savedServices = qen::EngineServices();
    qenEngineServices_t& services = qen::EngineServices();
    services.execConfigFile = [](const char*, int) { return true; };
    Action_Reset();  // the start registers the game's actions itself
    services.writeConfigFile = [](int) {};
    qenFixture::CopySampleData(m_base.Path());
    std::filesystem::copy_file(std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk",
                               m_base.Path() / "SkarnEX.qpk");
    cvarShowIntroMovie.Set("0");
  }
  void TearDown() override {
    ReleaseWeaponScripts();
    qen::cScriptManager->Shutdown();
    delete qenSkarnGame::g_pINI;
    qenSkarnGame::g_pINI = nullptr;
    // The player records outlive the test: none may keep a posture of the emptied table.
    for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      PlayerMgr()->GetPlayer(id)->m_pPosture = nullptr;
    }
    ActorInfoDef().Clear();
    WeaponInfo().Clear();
    AmmoInfo().Clear();
    // The start's sound and powerup records would outlive a later test's own loads.
    DamageInfo().Clear();
    PlayerPowerups().Clear();
    g_socialAchievementsGalaxy.Reset();
    qen::EngineServices() = m_savedServices;
    Action_Reset();  // the start registered the game's actions
    qenSkarnStartupScreen::ResetForTests();
    // The tile fonts the start built go with this test's renderer.
    for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
      font->Drop();
    }
    qenArtTileFontBase::SetGameStartedForTests(false);
    qenPlatform::SetConsoleSink(m_savedSink);
    ArtTest::TearDown();
  }

  qenPlatform::consoleSinkFn_t m_savedSink = nullptr;
  qenEngineServices_t m_savedServices;
};

// The start reads every sound effect of the archives, so no sound first heard in play reads
// (and keeps) its samples then.
TEST_F(GameReloadTest, StartReadsEverySoundEffectOnceBeforePlay) {
  SFXLocal().ResetForTests();
  SkarnGameInstance().Init();
  SkarnGameInstance().Start();
  qenArray<int32_t> ids;
  g_cRFF.GetNameSpaceIDs(ids, qenSkarnRFF::RFF_SFX);
  ASSERT_GT(ids.Length(), 10u) << "the sample set's sound effects";
  const int32_t read = SFXLocal().SerialCounter();
  EXPECT_EQ(read, static_cast<int32_t>(ids.Length())) << "each lump read once, and nothing else";
  for (int32_t id : ids) {
    SFXLocal().GetSFX(id);
  }
  EXPECT_EQ(SFXLocal().SerialCounter(), read) << "a sound asked for in play is read no more";
  SkarnGameInstance().Stop();
}

TEST_F(GameReloadTest, InitStartAndTwoReloadsRestartTheScriptsAndBindEveryWeaponSlotAgain) {
  SkarnGameInstance().Init();
  SkarnGameInstance().Start();
  ASSERT_NE(WeaponInfo().Find(0), nullptr) << "the base package defines weapons";
  for (int reload = 0; reload < 2; reload++) {
    SCOPED_TRACE(reload);
    // Unbind every slot: only the reload binds them again.
    for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      const qenSkarnWeaponArray& weapons = PlayerMgr()->GetPlayer(id)->m_nWeapons;
      for (uint32_t slot = 0; slot < weapons.Length(); slot++) {
        weapons[slot].m_pWeaponInfo = nullptr;
      }
    }
    Printed().clear();
    EXPECT_TRUE(qenSkarnGame::ReloadGame());
    EXPECT_TRUE(WasPrinted("Shutting down scripting system\n"));
    EXPECT_TRUE(WasPrinted("qenSkarnGame::ReloadGame: Restarting scripting system...\n"));
    for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      const qenSkarnWeaponArray& weapons = PlayerMgr()->GetPlayer(id)->m_nWeapons;
      ASSERT_GE(weapons.Length(), 2u) << id;
      for (uint32_t slot = 0; slot < weapons.Length(); slot++) {
        const auto* info = WeaponInfo().Find(static_cast<int32_t>(slot));
        EXPECT_EQ(weapons[slot].m_pWeaponInfo, info) << id << " " << slot;
        if (info != nullptr) {
          EXPECT_NE(weapons[slot].ScriptObject(), nullptr) << id << " " << slot;
        }
      }
    }
  }
  SkarnGameInstance().Stop();
}

}  // namespace
