/*
 * Checks how the game starts, finds its files and reloads: the rules for the game path, add-on
 * folders and packages, developer messages, the order of steps in Init, and the logo movies. Most
 * tests set a global such as g_gamePath or the command line, call one entry point, then compare
 * the printed lines and the resulting state. The entry points share those globals with the mounted
 * archives, the INI and the engine services, so tests put back or delete what they replaced.
 * Listeners and replacement players are local objects and are unhooked before they go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/Action.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/movie/Movie.h"
#include "engine/platform/services/File.h"
#include "engine/social/SocialAchievements.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "engine/social/galaxy/SocialAchievementsGalaxy.h"
#include "game/flow/GameStateLoop.h"
#include "game/flow/SaveManager.h"
#include "game/gameMode/GameMode.h"
#include "game/player/PlayerMgr.h"
#include "game/core/DeveloperMessages.h"
#include "game/GameInstance.h"
#include "game/core/StartupScreen.h"
#include "engine/script/ScriptManager.h"
#include "game/resources/INI.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/game/GameTestSupport.h"
#include "game/core/GamePath.h"
#include "game/flow/Game.h"
#include "game/resources/ArtFont.h"

namespace {

// Fixture for tests that may start the game instance or touch its global folders. Its own cleanup
// runs before the base class's TearDown.
class GamePathTest : public qenGameTest::GameTest {
 protected:
  // The instance's Init shows the start-up screen, and only its Start finishes it: left
  // shown, every later loader line of the process would draw and present a frame.
  // A started game builds the art fonts; left built, a later test's renderer would
  // build their textures from tiles that are gone.
  void TearDown() override {
    qenSkarnStartupScreen::ResetForTests();
    // Drops what was built for each font in the global list; the fonts themselves stay linked, so
    // the walk can go on to Next().
    for (qenArtTileFontBase* font = qenArtTileFontBase::First(); font != nullptr; font = font->Next()) {
      font->Drop();
    }
    qenArtTileFontBase::SetGameStartedForTests(false);
    GameTest::TearDown();
  }
  // What the game needs at start: the sample data and the built base package.
  void CopySampleDataAndPackage() {
    qenFixture::CopySampleData(m_base.Path());
    // The package is taken from the folder of the program under test. copy_file without options
    // fails if the target already exists, so this is to be called once per base folder.
    std::filesystem::copy_file(std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk",
                               m_base.Path() / "SkarnEX.qpk");
  }
};

TEST_F(GamePathTest, TheAddOnArgumentIsNormalisedAndKeptInsideTheBaseFolder) {
  struct row_t {
    std::vector<std::string> args;
    const char* gamePath;
  };
  // The switch is matched without regard to case, and a trailing quote is dropped, so "addons\ep"
  // with a quote at its end becomes "addons/ep/". "-addon" as the last argument has no value and
  // means the base game. Paths that climb out, start at the root or name a drive end at "/".
  const row_t rows[] = {
      {{}, "/"},
      {{"-window", "-addon"}, "/"},
      {{"-ADDON", "addons\\ep\""}, "addons/ep/"},
      {{"-addon", "addons/ep//"}, "addons/ep/"},
      {{"-addon", "addons\\\\ep"}, "addons/ep/"},
      {{"-addon", "addons/../../elsewhere"}, "/"},
      {{"-addon", "/etc"}, "/"},
      {{"-addon", "C:\\games"}, "/"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "" : row.args.back());
    SetArgs(row.args);
    // The row "addons/../../elsewhere" follows one that left "addons/ep/" and still expects "/".
    // InitGamePath must therefore fall back to the base game when a path is refused, where
    // SetGamePath alone keeps the old one.
    qenSkarnGame::InitGamePath();
    EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), row.gamePath);
  }
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnGame::SetGamePath: refused game path addons/../../elsewhere\n"));
}

// A game file's path has one '/' between folders however the base folder, the game path
// and the name are written (a base folder given with or without its closing separator,
// names from classic data with backslashes, a game path from an older save), and the file
// found is the same: the add-on's copy when it has one.
TEST_F(GamePathTest, AGameFileIsTheAddOnsCopyWhenItHasOneAndItsPathHasOneSeparatorBetweenFolders) {
  m_base.Write("addons/ep/skarn.ini", "add-on");
  m_base.Write("addons/ep/maps/e1m1.map", "add-on map");
  struct row_t {
    const char* baseSuffix;  // after the test's base folder
    const char* addon;       // through SetGamePath; null: the base game
    const char* name;
    const char* relative;    // the path without the base folder
    const char* absolute;    // below the base folder
  };
  // The relative column tells where a file was found: a leading "/" is the base game, "addons/ep/"
  // the add-on. "other.ini" was never written, so the path falls back to the base folder, and a
  // path is returned even though no file exists there.
  const row_t rows[] = {
      {"", nullptr, "nothing.ini", "/nothing.ini", "/nothing.ini"},
      {"/", nullptr, "nothing.ini", "/nothing.ini", "/nothing.ini"},
      {"//", nullptr, "nothing.ini", "/nothing.ini", "/nothing.ini"},
      {"\\", nullptr, "nothing.ini", "/nothing.ini", "/nothing.ini"},
      {"/", nullptr, "MOVIES\\INTRO.OGV", "/MOVIES/INTRO.OGV", "/MOVIES/INTRO.OGV"},
      {"", "addons/ep", "skarn.ini", "addons/ep/skarn.ini", "/addons/ep/skarn.ini"},
      {"/", "addons\\ep\\", "skarn.ini", "addons/ep/skarn.ini", "/addons/ep/skarn.ini"},
      {"/", "addons\\ep\\", "maps\\e1m1.map", "addons/ep/maps/e1m1.map", "/addons/ep/maps/e1m1.map"},
      {"/", "addons//ep", "maps/e1m1.map", "addons/ep/maps/e1m1.map", "/addons/ep/maps/e1m1.map"},
      {"/", "addons/ep/", "other.ini", "/other.ini", "/other.ini"},
      {"", "addons\\ep", "sub\\\\other.ini", "/sub/other.ini", "/sub/other.ini"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << '"' << row.baseSuffix << "\" " << (row.addon ? row.addon : "base game") << " "
                                    << row.name);
    const std::string base = m_base.Str() + row.baseSuffix;
    // The base folder is held in two places, the test support and the cvar, and both get the same
    // spelling, including the extra separators of the row.
    qenGameTest::BaseFolder() = base;
    cvarBasePath.Set(base.c_str());
    // Start from the base game, because the rows without an add-on skip SetGamePath and would
    // otherwise keep the previous row's folder.
    qenSkarnGame::g_gamePath = "/";
    ASSERT_TRUE(row.addon == nullptr || qenSkarnGame::SetGamePath(row.addon));
    EXPECT_STREQ(qenSkarnGame::GetGamePath(row.name).c_str(), row.relative);
    const std::string absolute = qenSkarnGame::GetGamePath(row.name, true).c_str();
    EXPECT_EQ(absolute, m_base.Str() + row.absolute);
    EXPECT_EQ(absolute.find('\\'), std::string::npos);
  }
}

TEST_F(GamePathTest, DeveloperMessagesAndStartUpLinesPrintTheirTextAsIs) {
  qenSkarnDeveloperMessages::Clear();
  // The argument is itself "%s", so the finished text contains a format sequence. If a later stage
  // used that text as a format again, it would look for an argument that is not there.
  qenSkarnDeveloperMessages::Warning("lump %s missing\n", "%s");
  qenSkarnStartupScreen::Printf("Loading %i%%\n", 50);
  ASSERT_EQ(qenGameTest::Printed().size(), 2u);
  EXPECT_EQ(qenGameTest::Printed()[0].text, "lump %s missing\n");
  EXPECT_EQ(qenGameTest::Printed()[0].color, COLOR_YELLOW);
  EXPECT_EQ(qenGameTest::Printed()[1].text, "Loading 50%\n");
  EXPECT_EQ(qenGameTest::Printed()[1].color, COLOR_WHITE);

  // The fatal game error: a red line, then the exception with the text cut to 1023.
  const std::string longText(2000, 'x');
  // A text of 2000 characters must come back as its first 1023, in the exception, the printed line
  // and the screen line alike.
  try {
    qenSkarnDeveloperMessages::Error("%s", longText.c_str());
    FAIL() << "Error returned";
  } catch (const qenException& e) {
    EXPECT_EQ(std::string(e.GetMessage()), longText.substr(0, 1023));
  }
  EXPECT_EQ(qenGameTest::Printed().back().text, longText.substr(0, 1023));
  EXPECT_EQ(qenGameTest::Printed().back().color, COLOR_RED);
  // The screen lines hold the same texts, the warning for 200 tics, the error for 600.
  const auto lines = qenSkarnDeveloperMessages::Lines();
  // Three texts have been printed by now, but just two are screen lines: the start-up line goes to
  // the console output without joining this list.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_STREQ(lines[0].text, "lump %s missing\n");
  EXPECT_EQ(lines[0].color, (qenColor_t{255, 255, 0, 255}));
  EXPECT_EQ(lines[0].ticks, 200);
  EXPECT_EQ(std::string(lines[1].text), longText.substr(0, 1023));
  EXPECT_EQ(lines[1].ticks, 600);
  qenSkarnDeveloperMessages::Clear();

  // Off the main thread it goes through the engine's error call, which throws the same.
  std::string caught;
  std::thread other([&] {
    // An exception that leaves a thread's function ends the process, so it is caught inside the
    // thread and its text handed out through caught.
    try {
      qenSkarnDeveloperMessages::Error("map %s is broken", "E1M1");
    } catch (const qenException& e) {
      caught = e.GetMessage();
    }
  });
  // The join must come before caught is read, since the other thread writes it.
  other.join();
  EXPECT_EQ(caught, "map E1M1 is broken");
}

// Records the game events it hears; throws on the first one when asked to.
struct listener_t {
  std::vector<std::string> heard;
  bool throwOnStart = false;
  void OnGameStart() {
    // Recorded before the throw, so the list shows that the event arrived even when the listener
    // then fails.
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
  // Start has to survive the exception from "OnGameStart" and still fire "OnPostGameStart"; both
  // names in the list prove it.
  SkarnGameInstance().Start();
  // Start is used here without the instance's Stop, so the test shuts the script manager down
  // itself.
  qen::cScriptManager->Shutdown();
  // The delegates point at the local listener and must be removed before it is destroyed.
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
    // Walks the chain from its first archive. In the reload test this gives SKARN.RFF, SOUNDS.RFF,
    // GUI.RFF, and a space follows each name, hence the one at the end of the expected text.
    for (auto* archive = g_cRFF.FirstArchive(); archive != nullptr; archive = qenRFFLocal::NextArchive(archive)) {
      mounted += std::string(archive->name.c_str()) + " ";
    }
  }
};

TEST_F(GamePathTest, AReloadUnmountsTheAddOnArchivesAroundTheRestartAndMountsThoseOfTheNewGamePath) {
  // The base archives are given one small lump each; the test looks at which archives are mounted,
  // not at their content.
  for (const char* name : {"GUI.RFF", "SOUNDS.RFF", "SKARN.RFF"}) {
    m_base.Write(name, qenFixture::BuildRff({qenFixture::RffLump("X", "DAT", "x")}));
  }
  m_base.Write("one.rff", qenFixture::BuildRff({qenFixture::RffLump("ONE", "DAT", "1")}));
  m_base.Write("addons/ep/ep.rff", qenFixture::BuildRff({qenFixture::RffLump("EP", "DAT", "e")}));
  m_base.Write("addons/ep/ep.ini", "[Episode1]\n");
  SetArgs({"-rff", "one.rff"});
  // Mounting is driven by the "OnGameInit" event, so firing it stands in for a full Init. The
  // arguments must be set first, because the "-rff" archive is taken from them.
  InvokeDelegate(GameEvents(), "OnGameInit");

  restartWatcher_t watcher;
  AddDelegate(GameEvents(), qenMakeDelegate(&watcher, &restartWatcher_t::OnGameRestart, "OnGameRestart"));
  // Written straight into the global with backslashes, not through SetGamePath, so ReloadGame has
  // to cope with a path that was never normalised.
  qenSkarnGame::g_gamePath = "addons\\ep\\";
  qenGameTest::Printed().clear();
  EXPECT_TRUE(qenSkarnGame::ReloadGame());
  RemoveDelegate(GameEvents(), "OnGameRestart", &watcher);

  EXPECT_EQ(watcher.mounted, "SKARN.RFF SOUNDS.RFF GUI.RFF ") << "the \"-rff\" archive went and stays gone";
  // EP.DAT was absent from the watcher's list during the restart and is found now, so the add-on's
  // archive is mounted after the restart event.
  EXPECT_NE(g_cRFF.GetLumpInfoFromName("EP.DAT"), nullptr);
  EXPECT_EQ(g_cRFF.GetLumpInfoFromName("ONE.DAT"), nullptr);
  EXPECT_TRUE(qenSkarnGame::g_pINI->FindSection("Episode1"));
  std::vector<std::string> lines;
  for (const auto& line : qenGameTest::Printed()) {
    // rfind with position 0 tests for a prefix. Keeping three kinds of line leaves the order of
    // the reload's steps comparable while other loaders print in between.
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
  // A missing folder makes the call return false, yet the reload's effects remain: the game path
  // is back at "/" and the earlier add-on's archive is unmounted.
  EXPECT_FALSE(qenSkarnGame::ReloadGame());
  EXPECT_TRUE(qenGameTest::WasPrinted("Game path addons\\gone\\ no found\n"));
  EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), "/");
  EXPECT_EQ(g_cRFF.GetLumpInfoFromName("EP.DAT"), nullptr);
  qen::cScriptManager->Shutdown();
  // The INI opened by the reload is owned by this global, so the test deletes it and clears the
  // pointer.
  delete qenSkarnGame::g_pINI;
  qenSkarnGame::g_pINI = nullptr;
}

}  // namespace

namespace {

TEST_F(GamePathTest, EveryWriterOfTheGamePathGoesThroughOneSetterThatKeepsItInsideTheBaseFolder) {
  struct row_t {
    const char* path;
    const char* gamePath;  // null: refused, the game path stays
  };
  // Refusal covers a step upwards in first or later position, a leading slash of either kind, a
  // drive letter even without a slash, and the empty path. In the third row the backslash before
  // the quote must not lead to a doubled separator.
  const row_t rows[] = {{"/", "/"},
                        {"addons/ep", "addons/ep/"},
                        {"addons\\ep\\\"", "addons/ep/"},
                        {"../elsewhere", nullptr},
                        {"addons/../..", nullptr},
                        {"\\root", nullptr},
                        {"/etc/", nullptr},
                        {"C:games", nullptr},
                        {"", nullptr}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.path);
    // The old path uses backslashes on purpose. After a refusal it must be there unchanged, so a
    // setter that rewrote or reset the value on failure would be noticed.
    qenSkarnGame::g_gamePath = "addons\\old\\";
    qenGameTest::Printed().clear();
    EXPECT_EQ(qenSkarnGame::SetGamePath(row.path), row.gamePath != nullptr);
    EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), row.gamePath != nullptr ? row.gamePath : "addons\\old\\");
    if (row.gamePath == nullptr) {
      EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnGame::SetGamePath: refused game path " + std::string(row.path) +
                                          "\n"));
    }
  }
}

TEST_F(GamePathTest, AFileNameThatWouldLeaveTheGameFoldersResolvesToNothing) {
  qenSkarnDeveloperMessages::Clear();
  for (const char* name : {"../secret.ini", "movie/../../x.ogv", "/etc/passwd", "\\x.ini", "C:x.ini", ""}) {
    SCOPED_TRACE(name);
    // Tried with the base game and with an add-on path, since the two build the result from
    // different folders and the name must be refused either way.
    for (const char* gamePath : {"/", "addons\\ep\\"}) {
      qenSkarnGame::g_gamePath = gamePath;
      EXPECT_STREQ(qenSkarnGame::GetGamePath(name).c_str(), "");
      EXPECT_STREQ(qenSkarnGame::GetGamePath(name, true).c_str(), "");
    }
    EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnGame::GetGamePath: refused file name " + std::string(name) + "\n"));
  }
  // Six names, two game paths and two calls for each pair make 24, so every refused call adds one
  // screen line.
  EXPECT_EQ(qenSkarnDeveloperMessages::Lines().size(), 24u);
  qenSkarnDeveloperMessages::Clear();
}

// Folders of one INI are add-ons; a folder of several is not offered, and an entry
// removed on the way is never skipped over or read again.
TEST_F(GamePathTest, TheAddOnListOffersEachFolderOfExactlyOneIni) {
  // In B the second file ends in ".INI"; it has to count as an INI, or B would look like a folder
  // of one. M2 with three files sits between M1 and M3 to test that dropping several entries in a
  // row loses neither neighbour. C holds nothing but desktop.ini in two spellings and is not
  // offered.
  for (const char* file : {"addons/A/a.ini", "addons/B/x.ini", "addons/B/y.INI", "addons/C/desktop.ini",
                           "addons/C/DESKTOP.INI", "addons/D/deep/d.ini", "addons/M1/m.ini", "addons/M2/p.ini",
                           "addons/M2/q.ini", "addons/M2/r.ini", "addons/M3/n.ini", "addons/top.ini"}) {
    m_base.Write(file, "[Episode1]\n");
  }
  qenArray<qenStr> list;
  ListAddonINIFiles(list);
  std::vector<std::string> names;
  for (const qenStr& name : list) {
    names.push_back(name.c_str());
  }
  // A file directly in "addons" is offered under its own name, a folder under its innermost name,
  // so D/deep/d.ini appears as "deep".
  EXPECT_EQ(names, (std::vector<std::string>{"top.ini", "A", "M1", "M3", "deep"}));
  // Beside each name the INI's path below "addons/".
  qenArray<qenStr> sameNames;
  qenArray<qenStr> paths;
  ListAddonINIFiles(sameNames, paths);
  std::vector<std::string> both;
  // Stops at the shorter list, so a difference in length is reported by the check below instead of
  // reading past an end.
  for (uint32_t i = 0; i < sameNames.Length() && i < paths.Length(); i++) {
    both.push_back(std::string(sameNames[i].c_str()) + " " + paths[i].c_str());
  }
  EXPECT_EQ(paths.Length(), sameNames.Length());
  EXPECT_EQ(both, (std::vector<std::string>{"top.ini top.ini", "A A/a.ini", "M1 M1/m.ini", "M3 M3/n.ini",
                                            "deep D/deep/d.ini"}));

  // The folder of two still opens its first INI as the game.
  qenSkarnGame::g_gamePath = "addons\\B\\";
  // Unlike the list, opening does not require a single INI: of x.ini and y.INI it takes x.ini.
  qenSkarnGame::OpenEpisodeINI();
  EXPECT_TRUE(qenGameTest::WasPrinted("Custom INI file \"x.ini\" detected...\n"));
  delete qenSkarnGame::g_pINI;
  qenSkarnGame::g_pINI = nullptr;
}

TEST_F(GamePathTest, AddOnPackagesAreMountedOnceAndJoinTheArchiveKey) {
  qen::ResetPakFile();
  qen::cPakFile->Init();
  // Write creates the file with its folders and gives back the path, which the zip writer then
  // fills. The second package has an upper-case extension and lies in a subfolder, and both must
  // still be found.
  qenFixture::ZipWriter().AddStored("a.txt", "a").WriteFile(m_base.Write("addons/ep/a.qpk", ""));
  qenFixture::ZipWriter().AddStored("b.txt", "b").WriteFile(m_base.Write("addons/ep/sub/b.QPK", ""));
  qenGameTest::Printed().clear();
  // With no add-on package mounted there is nothing to unload, so the message must be absent. The
  // key read next is the reference for the comparisons below.
  LoadAddonQPKFiles();
  EXPECT_FALSE(qenGameTest::WasPrinted("LoadAddonQPKFiles: Unloading user QPK files...\n"));
  const std::string baseKey = qen::cPakFile->GetArchiveKey().c_str();

  qenSkarnGame::g_gamePath = "addons\\ep\\";
  // The first call has nothing to unload. The second drops both packages before mounting them
  // again, which keeps the count at 2 where a plain second mount would give 4.
  for (int call = 0; call < 2; call++) {
    SCOPED_TRACE(call);
    qenGameTest::Printed().clear();
    LoadAddonQPKFiles();
    EXPECT_EQ(qenGameTest::WasPrinted("LoadAddonQPKFiles: Unloading user QPK files...\n"), call == 1);
    EXPECT_TRUE(qenGameTest::WasPrinted("LoadAddonQPKFiles: Searching for new user QPK files...\n"));
    EXPECT_EQ(qenSkarnGame::g_addonPackages.Length(), 2u);
    EXPECT_NE(std::string(qen::cPakFile->GetArchiveKey().c_str()), baseKey);
  }
  EXPECT_EQ(std::string(qenSkarnGame::g_addonPackages[0].c_str()), m_base.Str() + "/addons/ep/a.qpk");
  qenSkarnGame::g_gamePath = "/";
  LoadAddonQPKFiles();
  // Going back to the base game must restore the exact earlier key, which shows that the packages
  // no longer contribute to it.
  EXPECT_EQ(std::string(qen::cPakFile->GetArchiveKey().c_str()), baseKey);
  qen::ResetPakFile();
}

TEST(DeveloperMessagesTest, ATickCountsDownAndAnExpiredLineRestartsTheWalk) {
  struct row_t {
    std::vector<int16_t> before;
    std::vector<int16_t> after;
  };
  // Removing a line starts the walk again from the front, so earlier lines are counted down twice.
  // With {10, 1} the 10 becomes 9, the 1 expires, and the new walk makes it 8. With {2, 1, 4} the
  // 2 becomes 1, the middle line expires, the second walk ends the first line, and the third takes
  // 4 to 3.
  const row_t rows[] = {{{10, 1}, {8}}, {{3, 5}, {2, 4}}, {{1, 1}, {}}, {{2, 1, 4}, {3}}, {{}, {}}};
  for (const row_t& row : rows) {
    qenSkarnDeveloperMessages::Clear();
    for (int16_t ticks : row.before) {
      qenSkarnDeveloperMessages::AddLineForTests("line", qenColor_t{255, 255, 0, 255}, ticks);
    }
    qenSkarnDeveloperMessages::Tick();
    std::vector<int16_t> after;
    for (const auto& line : qenSkarnDeveloperMessages::Lines()) {
      after.push_back(line.ticks);
    }
    EXPECT_EQ(after, row.after) << row.before.size();
  }
  qenSkarnDeveloperMessages::Clear();
}

}  // namespace

namespace {

// The engine's configuration calls and the game's neighbours, recorded.
std::vector<std::string>& InitLog() {
  // The replacement services below are lambdas without captures, so they reach the log through
  // this function and not through a local of the test.
  static std::vector<std::string> s_log;
  return s_log;
}

// Init's own steps before the event: the saves folder made, the live game mode made.
struct initEvents_t {
  void OnGameInit() {
    // Checked while the event is running, so the text shows what existed at that moment and not
    // what Init added later.
    const bool saves = qenPlatform::cFile->DirectoryExists(SaveManager().GetSaveFolder().c_str());
    InitLog().push_back(std::string("OnGameInit") + (saves ? " saves folder" : "") +
                        (qenSkarnGame::GameMode() != nullptr ? " mode" : ""));
  }
};

TEST_F(GamePathTest, InitRunsItsStepsInOrderAndStopWritesEachUsersOptions) {
  CopySampleDataAndPackage();
  // The whole table of services is copied here and put back after Stop, because Stop still has to
  // write through the replacements.
  qenEngineServices_t saved = qen::EngineServices();
  qenEngineServices_t& services = qen::EngineServices();
  InitLog().clear();
  // Start with no actions registered, so the number noted at the first file is what Init itself
  // registered.
  Action_Reset();
  services.execConfigFile = [](const char* name, int user) {
    // The game's actions are registered before the first file; the "+name value"
    // arguments apply after the last user's file and before autoexec.cfg.
    const std::string maxLateTics = Cvar_Find("cl_maxlatetics")->GetString();
    if (std::string(name) == "qenengine.cfg" && user == 0) {
      InitLog().push_back("actions " + std::to_string(Action_GetList().Length()));
    }
    if (std::string(name) == "autoexec.cfg") {
      InitLog().push_back("+cl_maxlatetics " + maxLateTics);
    } else {
      // Until autoexec.cfg is reached, the value 7 from the command line must not be in effect for
      // any configuration file.
      EXPECT_NE(maxLateTics, "7") << name << " " << user;
    }
    InitLog().push_back(std::string(name) + " " + std::to_string(user));
    // The user's file leaves a monster setting that the start replaces with 1; what
    // autoexec.cfg sets afterwards stays.
    if (std::string(name) == "qenengine.cfg" && user == 0) {
      Cvar_Set("sv_monsterSettings", "3");
    }
    if (std::string(name) == "autoexec.cfg") {
      EXPECT_STREQ(Cvar_Find("sv_monsterSettings")->GetString(), "1");
    }
    // Reporting failure for user 1 makes Init read "default.cfg" for that user, which is the one
    // extra entry in the expected log.
    return !(std::string(name) == "qenengine.cfg" && user == 1);  // user 1 has none yet
  };
  services.writeConfigFile = [](int user) { InitLog().push_back("write " + std::to_string(user)); };
  SetArgs({"-userpath", m_base.Str() + "/", "+cl_maxlatetics", "7"});
  qenPlatform::cApp->ParseUserPathArg();
  ResetSaveManager();
  // Destroyed so that " mode" in the log can only mean that Init made a new one before the event.
  qenSkarnGame::DestroyGameMode();
  initEvents_t events;
  AddDelegate(GameEvents(), qenMakeDelegate(&events, &initEvents_t::OnGameInit, "OnGameInit"));

  // The achievement service before the table is registered: unlocks do nothing.
  ASSERT_EQ(qen::cSocialAchievements, &g_socialAchievementsGalaxy);
  g_socialAchievementsGalaxy.Reset();
  g_socialAchievementsGalaxy.OnRetrieved();  // as when the platform delivers the user's achievements
  const uint32_t socialFlags = qen::cSocialManager != nullptr ? qen::cSocialManager->GetFlags() : 0;
  if (qen::cSocialManager != nullptr) {
    qen::cSocialManager->SetFlags(0);
  }
  // The same unlock is tried on both sides of Init: here it has no effect because the service is
  // not enabled, and after Init it succeeds while ACH_SUICIDE stays locked.
  UnlockAchievement("ACH_HAND", 0);
  EXPECT_FALSE(qen::cSocialAchievements->IsUnlocked("ACH_HAND", 0));
  EXPECT_FALSE(qen::cSocialAchievements->IsEnabled());

  SkarnGameInstance().Init();
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnGameInstance::Init: Setting game path to /...\n"));
  EXPECT_TRUE(qen::cSocialAchievements->IsEnabled());
  UnlockAchievement("ACH_HAND", 0);
  EXPECT_TRUE(qen::cSocialAchievements->IsUnlocked("ACH_HAND", 0));
  EXPECT_FALSE(qen::cSocialAchievements->IsUnlocked("ACH_SUICIDE", 0));
  g_socialAchievementsGalaxy.Reset();
  if (qen::cSocialManager != nullptr) {
    qen::cSocialManager->SetFlags(socialFlags);
  }
  EXPECT_EQ(qenSkarnGame::g_pGameStateLoop->m_pendingGameState, GAMESTATE_TITLESCREEN);
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(qenSkarnGame::g_difficultyScales[i], 2) << i;
  }
  // Three local players decide how many files Stop writes: users 0, 1 and 2, although Init read
  // the configuration of users 0 to 7.
  PlayerMgr()->InitLocalPlayers(3);
  SkarnGameInstance().Stop();
  ResetPlayerMgr();
  ResetSaveManager();
  qen::cSocialAchievements->Shutdown();  // as the engine's social shutdown does
  RemoveDelegate(GameEvents(), "OnGameInit", &events);
  qen::EngineServices() = saved;
  qen::ResetPakFile();
  Action_Reset();
  Cvar_Find("cl_maxlatetics")->ResetToDefault();

  EXPECT_EQ(InitLog(), (std::vector<std::string>{
                           "OnGameInit saves folder mode", "actions 27", "qenengine.cfg 0",
                           "qenengine.cfg 1", "default.cfg 1", "qenengine.cfg 2", "qenengine.cfg 3",
                           "qenengine.cfg 4", "qenengine.cfg 5", "qenengine.cfg 6", "qenengine.cfg 7",
                           "+cl_maxlatetics 7", "autoexec.cfg 0", "write 0", "write 1", "write 2"}));
}

// The start's monster setting: 1 brought into the variable's range only where it clamps.
TEST(GameOptionsTest, AValueIsBroughtIntoTheRangeOfAClampingVariable) {
  struct row_t {
    float min, max;
    bool clamp;
    const char* expected;
  };
  // Limits that are not whole numbers count by their whole part: a minimum of 2.9 gives 2, and a
  // maximum of 0.5 gives 0. The last row does not clamp, so 1 is stored although the range begins
  // at 2.
  const row_t rows[] = {{0.0f, 3.0f, true, "1"},  {2.0f, 5.0f, true, "2"},  {2.9f, 5.0f, true, "2"},
                        {-3.0f, 0.0f, true, "0"}, {-3.0f, 0.5f, true, "0"}, {2.0f, 5.0f, false, "1"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.min << ".." << row.max << " " << row.clamp);
    // The variable starts at 4, a value that no row expects, so a call that changed nothing would
    // fail.
    qenCvar cvar("test_inRange", "4", "", CVF_INT, row.min, row.max, row.clamp);
    qenSkarnGame::SetIntInRange(cvar, 1);
    EXPECT_STREQ(cvar.GetString(), row.expected);
  }
}

// The logo movies play in order, unless switched off or skipped on the command line.
TEST_F(GamePathTest, StartPlaysTheFiveLogoMoviesUnlessTheyAreSwitchedOff) {
  // Notes the names it is asked to play and returns at once, so Start runs through its list
  // without showing a video.
  struct recordingPlayer_t : qenMoviePlayer {
    void StartVideoStream(const char* name) override { played.push_back(name); }
    std::vector<std::string> played;
  };
  struct row_t {
    std::vector<std::string> args;
    const char* showIntro;
    size_t played;
  };
  const row_t rows[] = {{{}, "1", 5}, {{}, "0", 0}, {{"-skipmovies"}, "1", 0}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.args.size() << " " << row.showIntro);
    SetArgs(row.args);
    cvarShowIntroMovie.Set(row.showIntro);
    recordingPlayer_t player;
    qenMoviePlayer* saved = qen::cMoviePlayer;
    qen::cMoviePlayer = &player;
    SkarnGameInstance().Start();
    // Put back before the size check, because a failed ASSERT leaves the test and the global would
    // then point at a destroyed player.
    qen::cMoviePlayer = saved;
    qen::cScriptManager->Shutdown();
    // The size must match first, since the loop uses the same index for g_logoMovies.
    ASSERT_EQ(player.played.size(), row.played);
    for (size_t i = 0; i < player.played.size(); i++) {
      EXPECT_EQ(player.played[i], g_logoMovies[i]);
    }
  }
  EXPECT_STREQ(g_logoMovies[0], "movie/OSTREL.avi");
  EXPECT_STREQ(g_logoMovies[4], "movie/VARNHOLD.avi");
  EXPECT_TRUE(qenSkarnStartupScreen::IsFinished());
  qenSkarnStartupScreen::ResetForTests();
}

// Two threads asking for the event table at once get the same one.
TEST(GameEventsTest, TwoThreadsAskingAtOnceGetOneTable) {
  for (int round = 0; round < 20; round++) {
    // Each thread writes its own element, and the joins come before the reads, so the array needs
    // no lock.
    const void* seen[2] = {};
    std::thread a([&] { seen[0] = &GameEvents(); });
    std::thread b([&] { seen[1] = &GameEvents(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    // Comparing with the table seen by the main thread also rules out that both elements are equal
    // merely because they are still null.
    EXPECT_EQ(seen[0], &GameEvents());
  }
}

}  // namespace
