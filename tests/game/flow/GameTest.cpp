#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/Exception.h"
#include "game/flow/DeveloperMessages.h"
#include "game/flow/GameInstance.h"
#include "game/flow/StartupScreen.h"
#include "engine/script/ScriptManager.h"
#include "game/resources/INI.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/GameTestSupport.h"

namespace {

using GamePathTest = qenGameTest::GameTest;

TEST_F(GamePathTest, TheAddOnArgumentIsNormalisedAndKeptInsideTheBaseFolder) {
  struct row_t {
    std::vector<std::string> args;
    const char* gamePath;
  };
  const row_t rows[] = {
      {{}, "/"},
      {{"-window", "-addon"}, "/"},
      {{"-ADDON", "addons\\ep\""}, "addons\\ep\\"},
      {{"-addon", "addons/ep//"}, "addons\\ep\\"},
      {{"-addon", "addons\\\\ep"}, "addons\\ep\\"},
      {{"-addon", "addons/../../elsewhere"}, "/"},
      {{"-addon", "/etc"}, "/"},
      {{"-addon", "C:\\games"}, "/"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "" : row.args.back());
    SetArgs(row.args);
    qenSkarnGame::InitGamePath();
    EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), row.gamePath);
  }
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnGame::SetGamePath: refused game path addons/../../elsewhere\n"));
}

TEST_F(GamePathTest, AGameFileIsTheAddOnsCopyWhenItHasOne) {
  m_base.Write("addons/ep/skarn.ini", "add-on");
  const std::string base = BuildBasePath("").c_str();  // ends with a backslash

  // The base game: the name after "/", without looking for the file.
  EXPECT_STREQ(qenSkarnGame::GetGamePath("nothing.ini").c_str(), "/nothing.ini");
  EXPECT_EQ(std::string(qenSkarnGame::GetGamePath("nothing.ini", true).c_str()), base + "\\nothing.ini");

  qenSkarnGame::g_gamePath = "addons\\ep\\";
  EXPECT_STREQ(qenSkarnGame::GetGamePath("skarn.ini").c_str(), "addons\\ep\\skarn.ini");
  EXPECT_EQ(std::string(qenSkarnGame::GetGamePath("skarn.ini", true).c_str()), base + "addons\\ep\\skarn.ini");
  EXPECT_STREQ(qenSkarnGame::GetGamePath("other.ini").c_str(), "/other.ini");
  EXPECT_EQ(std::string(qenSkarnGame::GetGamePath("other.ini", true).c_str()), base + "\\other.ini");
}

TEST_F(GamePathTest, DeveloperMessagesAndStartUpLinesPrintTheirTextAsIs) {
  qenSkarnDeveloperMessages::Warning("lump %s missing\n", "%s");
  qenSkarnStartupScreen::Printf("Loading %i%%\n", 50);
  ASSERT_EQ(qenGameTest::Printed().size(), 2u);
  EXPECT_EQ(qenGameTest::Printed()[0].text, "lump %s missing\n");
  EXPECT_EQ(qenGameTest::Printed()[0].color, COLOR_YELLOW);
  EXPECT_EQ(qenGameTest::Printed()[1].text, "Loading 50%\n");
  EXPECT_EQ(qenGameTest::Printed()[1].color, COLOR_WHITE);

  // The fatal game error: a red line, then the exception with the text cut to 1023.
  const std::string longText(2000, 'x');
  try {
    qenSkarnDeveloperMessages::Error("%s", longText.c_str());
    FAIL() << "Error returned";
  } catch (const qenException& e) {
    EXPECT_EQ(std::string(e.GetMessage()), longText.substr(0, 1023));
  }
  EXPECT_EQ(qenGameTest::Printed().back().text, longText.substr(0, 1023));
  EXPECT_EQ(qenGameTest::Printed().back().color, COLOR_RED);

  // Off the main thread it goes through the engine's error call, which throws the same.
  std::string caught;
  std::thread other([&] {
    try {
      qenSkarnDeveloperMessages::Error("map %s is broken", "E1M1");
    } catch (const qenException& e) {
      caught = e.GetMessage();
    }
  });
  other.join();
  EXPECT_EQ(caught, "map E1M1 is broken");
}

// Records the game events it hears; throws on the first one when asked to.
struct listener_t {
  std::vector<std::string> heard;
  bool throwOnStart = false;
  void OnGameStart() {
    heard.push_back("OnGameStart");
    if (throwOnStart) {
      throw qenException("start failed");
    }
  }
  void OnPostGameStart() { heard.push_back("OnPostGameStart"); }
};

TEST_F(GamePathTest, StartFiresTheStartEventsAndIgnoresAnExceptionOfAListener) {
  listener_t listener;
  listener.throwOnStart = true;
  AddDelegate(GameEvents(), qenMakeDelegate(&listener, &listener_t::OnGameStart, "OnGameStart"));
  AddDelegate(GameEvents(), qenMakeDelegate(&listener, &listener_t::OnPostGameStart, "OnPostGameStart"));
  SkarnGameInstance().Start();
  qen::cScriptManager->Shutdown();
  RemoveDelegate(GameEvents(), "OnGameStart", &listener);
  RemoveDelegate(GameEvents(), "OnPostGameStart", &listener);
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"OnGameStart", "OnPostGameStart"}));
}

}  // namespace

namespace {

// Notes which archives are mounted when the restart fires.
struct restartWatcher_t {
  std::string mounted;
  void OnGameRestart() {
    for (auto* archive = g_cRFF.FirstArchive(); archive != nullptr; archive = qenRFFLocal::NextArchive(archive)) {
      mounted += std::string(archive->name.c_str()) + " ";
    }
  }
};

TEST_F(GamePathTest, AReloadUnmountsTheAddOnArchivesAroundTheRestartAndMountsThoseOfTheNewGamePath) {
  for (const char* name : {"GUI.RFF", "SOUNDS.RFF", "SKARN.RFF"}) {
    m_base.Write(name, qenFixture::BuildRff({qenFixture::RffLump("X", "DAT", "x")}));
  }
  m_base.Write("one.rff", qenFixture::BuildRff({qenFixture::RffLump("ONE", "DAT", "1")}));
  m_base.Write("addons/ep/ep.rff", qenFixture::BuildRff({qenFixture::RffLump("EP", "DAT", "e")}));
  m_base.Write("addons/ep/ep.ini", "[Episode1]\n");
  SetArgs({"-rff", "one.rff"});
  InvokeDelegate(GameEvents(), "OnGameInit");

  restartWatcher_t watcher;
  AddDelegate(GameEvents(), qenMakeDelegate(&watcher, &restartWatcher_t::OnGameRestart, "OnGameRestart"));
  qenSkarnGame::g_gamePath = "addons\\ep\\";
  qenGameTest::Printed().clear();
  EXPECT_TRUE(qenSkarnGame::ReloadGame());
  RemoveDelegate(GameEvents(), "OnGameRestart", &watcher);

  EXPECT_EQ(watcher.mounted, "SKARN.RFF SOUNDS.RFF GUI.RFF ") << "the \"-rff\" archive went and stays gone";
  EXPECT_NE(g_cRFF.GetLumpInfoFromName("EP.DAT"), nullptr);
  EXPECT_EQ(g_cRFF.GetLumpInfoFromName("ONE.DAT"), nullptr);
  EXPECT_TRUE(qenSkarnGame::g_pINI->FindSection("Episode1"));
  std::vector<std::string> lines;
  for (const auto& line : qenGameTest::Printed()) {
    if (line.text.rfind("qenSkarnGame::ReloadGame", 0) == 0 || line.text.rfind("qenRFFLocal::Remove", 0) == 0 ||
        line.text.rfind("Custom", 0) == 0) {
      lines.push_back(line.text);
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "qenSkarnGame::ReloadGame: Re-initializing INI file and resources...\n",
                       "qenRFFLocal::RemoveAddonRFFDependencies: Removing one.rff\n",
                       "Custom INI file \"ep.ini\" detected...\n",
                       "qenSkarnGame::ReloadGame: Reloading all assets and definitions...\n",
                       "qenSkarnGame::ReloadGame: Flushing render commands...\n",
                       "qenSkarnGame::ReloadGame: Destroying old script objects and callback data...\n",
                       "qenSkarnGame::ReloadGame: Restarting scripting system...\n"}));

  // A game path that is no folder: the base game.
  qenSkarnGame::g_gamePath = "addons\\gone\\";
  EXPECT_FALSE(qenSkarnGame::ReloadGame());
  EXPECT_TRUE(qenGameTest::WasPrinted("Game path addons\\gone\\ no found\n"));
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "/");
  EXPECT_EQ(g_cRFF.GetLumpInfoFromName("EP.DAT"), nullptr);
  qen::cScriptManager->Shutdown();
  delete qenSkarnGame::g_pINI;
  qenSkarnGame::g_pINI = nullptr;
}

}  // namespace
