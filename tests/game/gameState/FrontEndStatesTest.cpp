// The title screen, the level change and the add-on change on the game's own menus,
// maps, reload and network session.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "engine/script/ScriptManager.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/flow/GameStateLoop.h"
#include "game/gameState/ChangeGame.h"
#include "game/gameState/ChangeLevel.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/TitleScreen.h"
#include "game/flow/Network.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/resources/RFF.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/game/hudWidgets/HudTestSupport.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/gameState/StateTestSupport.h"

namespace {

using qenGameTest::LoopCall;
using qenGameTest::LoopCalls;
using calls_t = std::vector<std::string>;

// Steps the title screen, the level change and the add-on change by hand, with no state loop
// applying what they ask for, so g_pendingGameState stays readable after each tick. The other
// results come from shared records: LoopCalls() for loop calls, Sent() for network commands,
// Printed() for the log and MenuError() for the menu's message. These outlive a single case, so
// the cases empty them before acting. The two change states work on an exact tick, so their tests
// stop one tick short, check that nothing has happened, and then take the deciding tick alone. A
// second fixture draws the title over the HUD's fonts to count scoreboard glyphs.
class FrontEndStatesTest : public qenGameTest::StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    qenSkarnClassicScreen::ResetWarningsForTests();
    m_savedLevel = qenSkarnGame::g_pLevelInfo;
    m_level.m_mapFile = "e1m1";
    m_level.m_title = "The Sample";
    m_level.m_bValid = true;
    qenSkarnGame::g_pLevelInfo = &m_level;
    m_savedGamePath = qenSkarnGame::g_gamePath;
  }
  // A two-room map mounted as "E1M1.MAP", `damaged` with a floor's off height beyond the
  // bound; the level is then emptied.
  void MountMap(bool damaged = false) {
    qenFixtures::BuildPortalPair();
    if (damaged) {
      // Puts INT32_MIN into 32 bits of sector 1's packed extra data, starting at bit 288. The
      // loader reads it back as that sector's floor off height, -2147483648, far beyond the bound
      // of 268435456 named in the expected error.
      qenFixtures::SetBits(qenFixtures::AttachXSector(1).packed, 288, 32, static_cast<uint32_t>(INT32_MIN));
    }
    // WriteMap takes the level as it stands, so the damage has to be in before this call and the
    // level may be emptied after it. Emptying it matters: sectors found later must have come from
    // a load.
    const std::string map = qenFixtures::WriteMap({});
    qenSkarnLevel::Clear();
    m_base.Write("MAPS.RFF", qenFixture::BuildRff({qenFixture::RffLump("E1M1", "MAP", map)}));
    // The archives mounted so far are dropped first, so E1M1.MAP is found in the file just
    // written.
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("MAPS.RFF");
  }
  static bool Offline() { return qenNetwork::GetSessionState() == qenNetwork::STATE_OFFLINE; }
  void TearDown() override {
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    qenSkarnLevel::Clear();
    g_cRFF.OnShutdown();
    // The global points at this fixture's own m_level until here, so it has to be put back before
    // the fixture goes away.
    qenSkarnGame::g_pLevelInfo = m_savedLevel;
    qenSkarnGame::g_gamePath = m_savedGamePath;
    qenSkarnClassicScreen::ResetWarningsForTests();
    StateTest::TearDown();
  }

  qenSkarnLevelInfo m_level;

  // What the network session was handed since the last look: the route and the command id.
  calls_t Sent() { return m_session.TakeSent(); }
  // The network edge.
  qenGameTest::NetSessionRecorder m_session;

 private:
  qenSkarnLevelInfo* m_savedLevel = nullptr;
  qenStr m_savedGamePath;
};

TEST_F(FrontEndStatesTest, TheTitleScreenOpensTheMainMenuUnlessAPageIsOpenAndHandsTheInputBackWhenLeft) {
  struct {
    bool menuOpen;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menuOpen);
    Menu_ResetForTests();
    SetMenuOpen(c.menuOpen);
    // Taken after SetMenuOpen, so it is the page the title screen finds when it starts.
    menu_s* before = g_pCurrentMenu;
    // Hosting: the clients hear of the return to the title.
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    m_input.m_bWantMouseCapture = true;
    LoopCalls().clear();
    // Called for its side effect: taking the sent commands empties the recorder, so the later
    // check sees those of Start alone.
    Sent();
    qenTitleScreen title;
    title.Start();
    EXPECT_EQ(LoopCalls(), calls_t{});
    EXPECT_EQ(Sent(), (calls_t{"command " + std::to_string(NETCMD_RETURN_TO_TITLE)}));
    if (c.menuOpen) {
      EXPECT_EQ(g_pCurrentMenu, before) << "the open page stays";
      EXPECT_FALSE(m_input.m_bWantMouseCapture);
    } else {
      EXPECT_EQ(g_pCurrentMenu, Menu_GetMainMenu()) << "menu_activate, run by one menu tick";
      EXPECT_FALSE(g_bMenuJustClosed) << "the next event is not swallowed";
    }
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  LoopCalls().clear();
  Sent();
  // A title that was not started, in an offline session: the calls seen below come from Tick and
  // Stop, and no command may go out.
  qenTitleScreen title;
  title.Tick(0);
  title.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"recenterMouse"}));
  EXPECT_EQ(Sent(), calls_t{});
  EXPECT_EQ(Mouse(), "captured");
}

TEST_F(FrontEndStatesTest, TheTitleNamesAMissingPictureOnce) {
  // No tile 2046 in this set: the picture is left out with one warning, frame after frame.
  int warnings = 0;
  // The screen remembers which pictures it has warned about. Without this reset a warning given in
  // an earlier test would keep this one silent and the count would be 0.
  qenSkarnClassicScreen::ResetWarningsForTests();
  qenGameTest::Printed().clear();
  qenTitleScreen title;
  title.Draw();
  title.Draw();
  for (const auto& line : qenGameTest::Printed()) {
    warnings += line.text.find("tile 2046 is missing") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
}

TEST_F(FrontEndStatesTest, TheLevelChangeLoadsTheMapOnTheFourthTickOnly) {
  enum map_t { NONE, GOOD, DAMAGED };
  struct {
    const char* name;
    bool loadPending;
    map_t map;
    int32_t killsAfter;
    int32_t pendingAfter;
    const char* error;
    const char* logged;  // the log's line of the failure
  } cases[] = {
      {"a fresh level", false, GOOD, 0, GAMESTATE_PLAYLOOP, "", ""},
      {"a save being loaded keeps its kills", true, GOOD, 7, GAMESTATE_PLAYLOOP, "", ""},
      {"a map that is not there", false, NONE, 0, GAMESTATE_TITLESCREEN,
       "Content load failure / Unable to load map e1m1\nqenSkarnMapLocal::LoadMap: E1M1.MAP not found",
       "Unable to load map e1m1: qenSkarnMapLocal::LoadMap: E1M1.MAP not found\n"},
      {"a damaged map", false, DAMAGED, 0, GAMESTATE_TITLESCREEN,
       "Content load failure / Unable to load map e1m1\nqenSkarnMapLocal::LoadMap: E1M1 is damaged (sector 1 "
       "floor's off height -2147483648 beyond the bound of 268435456)",
       "Unable to load map e1m1: qenSkarnMapLocal::LoadMap: E1M1 is damaged (sector 1 floor's off height "
       "-2147483648 beyond the bound of 268435456)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the GOOD rows end with a usable level. The missing and the damaged map share the
    // failure path: a menu error, the session taken offline and the title screen asked for.
    const bool loads = c.map == GOOD;
    qenSkarnLevel::Clear();
    // Unmounts the archive of the previous row. Otherwise the row without a map would still find
    // E1M1.MAP there.
    g_cRFF.OnShutdown();
    if (c.map != NONE) {
      MountMap(c.map == DAMAGED);
    }
    g_bMenuErrorPending = false;
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    // Decides what becomes of the kills set below: with a save pending they stay at 7, and in the
    // other rows, failed loads included, both counters end at 0.
    SaveManager().m_bLoadPending = c.loadPending;
    m_level.m_dwKills = 7;
    m_level.m_dwTotalKills = 7;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    m_input.m_bWantMouseCapture = true;
    qenGameTest::Printed().clear();
    qenSkarnChangeLevel state;
    // A leftover count that Start must reset. If it stayed, the three quiet ticks below would not
    // begin from 0.
    state.m_nTicks = 99;
    state.Start();
    EXPECT_EQ(Mouse(), "free");
    EXPECT_EQ(state.m_nTicks, 0);
    // Three ticks pass with nothing loaded and the kills untouched, so the fourth, taken on its
    // own below, is the one that does the work.
    for (int tick = 1; tick <= 3; tick++) {
      state.Tick(0);
    }
    EXPECT_EQ(qenSkarnLevel::g_nSectors.Length(), 0u) << "nothing loaded before the fourth tick";
    EXPECT_EQ(m_level.m_dwKills, 7);
    // The change waits to be applied while the state keeps ticking: no second load.
    state.Tick(0);
    const uint32_t sectors = qenSkarnLevel::g_nSectors.Length();
    if (c.map != DAMAGED) {  // a damaged map is read up to its damage
      EXPECT_EQ(sectors, loads ? 2u : 0u);
    }
    if (loads) {
      // Marks the loaded level by hand. The map file does not hold this value, so a repeated load
      // during ticks 5 to 12 would overwrite the 9 and be noticed.
      qenSkarnLevel::g_nSectors[0].floor.shade = 9;  // a second load would read it back
    }
    for (int tick = 5; tick <= 12; tick++) {
      state.Tick(0);
    }
    if (loads) {
      EXPECT_EQ(qenSkarnLevel::g_nSectors[0].floor.shade, 9) << "loaded once";
    }
    EXPECT_EQ(MenuError(), c.error);
    // Collects the whole lines that mention the failure, so the comparison below catches a second
    // report as well as a wrong text. A row with an empty logged text expects none.
    std::vector<std::string> failures;
    for (const auto& line : qenGameTest::Printed()) {
      if (line.text.find("Unable to load map") != std::string::npos) {
        failures.push_back(line.text);
      }
    }
    EXPECT_EQ(failures, *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
    // The reason is in the log once: on the failure's own line.
    if (*c.logged) {
      const std::string logged = c.logged;
      // Cuts the reason out of the expected line: it starts 2 characters after the first colon and
      // space, and the 3 taken off the length are those two and the closing newline. For the
      // missing map the separator is at 23 in a line of 71 characters, which leaves 45 from
      // position 25 on.
      const std::string reason = logged.substr(logged.find(": ") + 2, logged.size() - logged.find(": ") - 3);
      int lines = 0;
      for (const auto& line : qenGameTest::Printed()) {
        lines += line.text.find(reason) != std::string::npos ? 1 : 0;
      }
      EXPECT_EQ(lines, 1) << reason;
    }
    EXPECT_EQ(Offline(), !loads) << "a failed load ends the network game";
    EXPECT_EQ(m_level.m_dwKills, c.killsAfter);
    EXPECT_EQ(m_level.m_dwTotalKills, c.killsAfter);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, c.pendingAfter);
    EXPECT_EQ(qenSkarnGame::g_pLevelInfo, &m_level) << "the level info stays";
  }
  // The flag lives in the shared save manager, so it is cleared for whatever runs next.
  SaveManager().m_bLoadPending = false;
  LoopCalls().clear();
  Sent();
  // Stop is tried on a state that was not started, so the mouse calls belong to Stop alone.
  qenSkarnChangeLevel state;
  state.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"recenterMouse"}));
  EXPECT_EQ(Sent(), calls_t{});
  EXPECT_EQ(Mouse(), "captured");
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  qen::cScriptManager->Shutdown();  // the reloads started the scripting system
}

TEST_F(FrontEndStatesTest, TheAddonChangeReloadsOnTheNinthTickAndAsksForTheTitleOnTheTenth) {
  const std::string reloaded = "qenSkarnGame::ReloadGame: Restarting scripting system...\n";
  // Counts reloads by the one log line each prints. The whole line has to match, newline included.
  auto reloads = [&reloaded] {
    int n = 0;
    for (const auto& line : qenGameTest::Printed()) {
      n += line.text == reloaded ? 1 : 0;
    }
    return n;
  };
  struct {
    const char* name;
    bool found;
    int32_t pendingBefore;  // set by something else before the tenth tick
    int32_t pendingAfter;
    const char* error;
  } cases[] = {
      {"an add-on that exists (or the current one again)", true, GAMESTATE_NONE, GAMESTATE_TITLESCREEN, ""},
      {"a missing folder", false, GAMESTATE_NONE, GAMESTATE_TITLESCREEN,
       "Content mismatch / Addon addons\\gone\\ not found"},
      {"another state already asked for", true, GAMESTATE_CHANGELEVEL, GAMESTATE_CHANGELEVEL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder written by the row before has to go, or the missing add-on would be found.
    std::filesystem::remove_all(m_base.Path() / "addons");
    if (c.found) {
      m_base.Write("addons/gone/readme.txt", "x");
    }
    qenSkarnGame::g_gamePath = "addons\\gone\\";
    g_bMenuErrorPending = false;
    qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING);
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
    qenSkarnChangeGame state;
    // Leftovers that Start must clear. If the count stayed at 5, the reload would come on the
    // fourth tick and the check after eight ticks would fail.
    state.m_bDone = true;
    state.m_nTicks = 5;
    m_input.m_bWantMouseCapture = true;
    qenGameTest::Printed().clear();
    state.Start();
    EXPECT_EQ(Mouse(), "free");
    EXPECT_FALSE(state.m_bDone);
    for (int tick = 1; tick <= 8; tick++) {
      state.Tick(0);
    }
    EXPECT_EQ(reloads(), 0);
    state.Tick(0);
    EXPECT_EQ(reloads(), 1);
    EXPECT_EQ(MenuError(), c.error);
    EXPECT_EQ(Offline(), !c.found) << "a missing add-on ends the network game";
    // A missing add-on sends the game path back to the base game's "/", and the reload still
    // happens, as the count above shows.
    EXPECT_STREQ(qenSkarnGame::g_gamePath.c_str(), c.found ? "addons\\gone\\" : "/");
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, GAMESTATE_NONE) << "nothing asked for on the ninth tick";
    // Set between the ninth and tenth ticks, which is where a request from elsewhere would fall.
    // The tenth tick asks for the title when nothing is pending and leaves GAMESTATE_CHANGELEVEL
    // as it is.
    qenSkarnGame::g_pendingGameState = c.pendingBefore;
    state.Tick(0);
    EXPECT_EQ(qenSkarnGame::g_pendingGameState, c.pendingAfter);
    // Still one: the tenth tick asks for a state and does not reload again.
    EXPECT_EQ(reloads(), 1);
  }
  LoopCalls().clear();
  Sent();
  qenSkarnChangeGame state;
  state.Stop();
  EXPECT_EQ(LoopCalls(), (calls_t{"recenterMouse"}));
  EXPECT_EQ(Sent(), calls_t{});
  EXPECT_EQ(Mouse(), "captured");
  qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  qen::cScriptManager->Shutdown();  // the reloads started the scripting system
}

// The title over the HUD's fixture fonts on the null back end: the scoreboard's plates in
// a network game or with two players in use, nothing else.
class TitleScoreboardTest : public qenHudTest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    WriteHudTiles();
    BuildFonts(2);
  }
  void TearDown() override {
    // The players belong to the shared player manager, so the eight slots used here are switched
    // off again while the HUD fixture still stands.
    for (uint32_t id = 0; id < 8; id++) {
      PlayerMgr()->GetPlayer(id)->m_bActive = false;
    }
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    HudTest::TearDown();
  }
};

TEST_F(TitleScoreboardTest, TheTitleShowsTheScoreboardInNetworkGamesOrWithTwoPlayers) {
  struct {
    bool network;
    uint32_t inUse;
    bool scoreboard;
  } cases[] = {{false, 0b1, false}, {true, 0b1, true}, {false, 0b101, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inUse);
    for (uint32_t id = 0; id < 8; id++) {
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
      // Each bit of inUse is one player id: 0b101 puts players 0 and 2 in use and leaves the other
      // six out.
      player->m_bActive = ((c.inUse >> id) & 1) != 0;
      // A name of one letter makes one glyph per listed player, so the quad count equals the
      // number of players: 2 for 0b101, and 1 for the lone player of a network game.
      player->m_name = "P";
    }
    qenNetwork::SetSessionState(c.network ? qenNetwork::STATE_HOSTING : qenNetwork::STATE_OFFLINE);
    qenHudTest::GlyphQuads().clear();
    qenTitleScreen title;
    title.Draw();
    // The names of the players in use, one glyph each.
    EXPECT_EQ(qenHudTest::GlyphQuads().size(), c.scoreboard ? static_cast<size_t>(std::popcount(c.inUse)) : 0u);
  }
}

}  // namespace
