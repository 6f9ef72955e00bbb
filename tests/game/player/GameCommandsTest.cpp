// The game's console commands: registration order, the map and demo commands with their
// host-side gate and confined names, the cheat commands with the single-player gate and
// the achievement lock, and the weapon and powerup selections.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "game/flow/Game.h"
#include "game/core/GameSettings.h"
#include "tests/game/player/CommandTestSupport.h"

namespace {

using qenCommandTest::Calls;
using qenCommandTest::CommandTestBase;
using qenGameTest::WasPrinted;

// Types console lines through Cmd_Execute and checks what they leave behind: player flags, health,
// pending weapon, game mode and marks, printed lines, and the HUD, level and demo calls that the
// fixture's hooks append to Calls(). Table-driven tests run several rows on one fixture, so each
// loop puts back the state its rows depend on before the next command. The cheats flag is read
// from the social manager, separately from the game's own g_bCheatsUsed, because a command can set
// the first while it is itself refused.
constexpr const char* CHEATS_MESSAGE = "Cheats have been enabled. All achievements will be disabled.\n";
constexpr const char* REFUSED = "Cheats are disabled in this state\n";

class GameCommandsTest : public CommandTestBase {};

// Counts exact matches, trailing newline included, so a test can tell a warning printed once from
// one printed again by a later command.
int CountPrinted(const std::string& text) {
  int n = 0;
  for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
    n += line.text == text ? 1 : 0;
  }
  return n;
}

// Walks the list from "map" by GetNext. The null check ends the walk early if the list is too
// short, so the comparison fails with the names found instead of the loop reading through a null
// pointer.
TEST_F(GameCommandsTest, TheTenCommandsFollowEachOtherInTheConsoleList) {
  qenCmd* command = Cmd_Find("map");
  ASSERT_NE(command, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < 10 && command != nullptr; i++, command = command->GetNext()) {
    names.push_back(command->GetName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"map", "playdemo", "noclip", "fly", "god", "demigod", "heal",
                                             "giveweapons", "weapon", "powerup"}));
}

// Each row sets the session, second player and mode, runs one line and compares the level call and
// the resulting mode. With one player and no session, mode 2 drops to 0; a host with a second
// player raises 0 to 1 but leaves 2 alone. Typed numbers are 1-based and the hook's are 0-based,
// so "map 2 3" arrives as "level 1 2".
TEST_F(GameCommandsTest, MapChecksItsGateArgumentsAndNamesBeforeChangingLevel) {
  struct row_t {
    const char* name;
    const char* line;
    int session;
    bool secondPlayer;
    int modeBefore;
    std::vector<std::string> calls;
    const char* printed;  // null: nothing expected
    int modeAfter;
  };
  const char* usage = "map <filename> -or- map <episode number> <map number>\n";
  const std::vector<row_t> rows = {
      {"by name in single player", "map e1m1", 0, false, 2, {"level e1m1"}, nullptr, 0},
      {"episode and map are 1-based", "map 2 3", 0, false, 0, {"level 1 2"}, nullptr, 0},
      {"no argument", "map", 0, false, 0, {}, usage, 0},
      {"three arguments", "map a b c", 0, false, 0, {}, usage, 0},
      {"a client", "map e1m1", qenNetwork::STATE_CONNECTED, false, 1, {}, "You cannot change the map as a client\n", 1},
      {"a host with a second player: single player becomes cooperative", "map e1m1", qenNetwork::STATE_HOSTING, true,
       0, {"level e1m1"}, nullptr, 1},
      {"a host keeps a multiplayer mode", "map e1m1", qenNetwork::STATE_HOSTING, false, 2, {"level e1m1"}, nullptr, 2},
      {"a folder in the name", "map maps/e1m1", 0, false, 0, {}, nullptr, 0},
      {"a backslash folder", "map maps\\e1m1", 0, false, 0, {}, nullptr, 0},
      {"a parent folder", "map ..", 0, false, 0, {}, nullptr, 0},
      {"an absolute path", "map /e1m1", 0, false, 0, {}, nullptr, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Calls().clear();
    qenGameTest::Printed().clear();
    qenNetwork::SetSessionState(row.session);
    PlayerMgr()->GetPlayer(1)->m_bActive = row.secondPlayer;
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(row.modeBefore);
    // The marks are cleared for each row, since an earlier accepted map leaves g_bNewGame and
    // g_bMapCommandLevel set and would hide a refused row that sets them.
    qenSkarnGame::g_bNewGame = qenSkarnGame::g_bCheatsUsed = qenSkarnGame::g_bMapCommandLevel = false;
    Cmd_Execute(row.line, 0);
    EXPECT_EQ(Calls(), row.calls);
    EXPECT_EQ(qenSkarnGame::g_eGameMode, row.modeAfter);
    // Both marks must follow the level call: a refused line that still set g_bNewGame or
    // g_bMapCommandLevel would affect a game it did not start.
    EXPECT_EQ(qenSkarnGame::g_bNewGame, !row.calls.empty());
    // The game is marked once the level loads, not by the command.
    EXPECT_FALSE(qenSkarnGame::g_bCheatsUsed);
    EXPECT_EQ(qenSkarnGame::g_bMapCommandLevel, !row.calls.empty());
    if (row.printed != nullptr) {
      EXPECT_TRUE(WasPrinted(row.printed));
    } else if (row.calls.empty()) {
      // Rows with neither a call nor an expected text are the refused names. The assertion comes
      // first because back() on an empty vector is undefined.
      ASSERT_FALSE(qenGameTest::Printed().empty());
      EXPECT_NE(qenGameTest::Printed().back().text.find("refused name"), std::string::npos);
    }
  }
}

// Goes through the refusals in turn, a demo already playing, no argument, a name with a parent
// folder, and then one accepted name. The empty call list is checked after the three refusals, so
// it covers them together.
TEST_F(GameCommandsTest, PlaydemoNeedsTheHostSideOneArgumentAndAConfinedName) {
  g_demoStore.bPlaying = true;
  Cmd_Execute("playdemo one", 0);
  EXPECT_TRUE(WasPrinted("Disconnect from the current game to play a demo\n"));
  g_demoStore.bPlaying = false;
  Cmd_Execute("playdemo", 0);
  EXPECT_TRUE(WasPrinted("playdemo <demo>\n"));
  Cmd_Execute("playdemo ../one", 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(qenSkarnGame::g_bNewGame);
  Cmd_Execute("playdemo one", 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"demo one"});
  EXPECT_TRUE(qenSkarnGame::g_bNewGame);
}

// The first noclip sets the flag and stops the body; the second clears the flag and must find the
// sector again, as the body has been moved to another room in between.
TEST_F(GameCommandsTest, NoclipTwiceTogglesAndRelinksTheBodyIntoTheSectorAtItsPosition) {
  qenSkarnObject* body = m_player->m_pObject;
  body->SetVelocity(qenVec3(1.0f, 2.0f, 3.0f));
  Cmd_Execute("noclip", 0);
  EXPECT_EQ(m_player->m_flags & PF_NOCLIP, PF_NOCLIP);
  EXPECT_EQ(body->GetVelocity(), qenVec3());
  // Clipping through the shared wall into the second room.
  body->SetOriginXY((4096.0f + 512.0f) / 8.0f, body->GetOrigin().y);
  // The new x is 4096 + 512 = 4608 map units, divided by 8 to 576 in the body's own units. That is
  // 512 units past the shared wall, so the sprite must end in sector 1.
  Cmd_Execute("noclip", 0);
  EXPECT_EQ(m_player->m_flags & PF_NOCLIP, 0u);
  EXPECT_EQ(body->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"hud 0 noclip mode on", "hud 0 noclip mode off"}));
  EXPECT_TRUE(WasPrinted("noclip mode on\n"));
  EXPECT_TRUE(WasPrinted("noclip mode off\n"));
  // Two cheat commands ran but the warning appears once: it belongs to the change of the cheats
  // flag, not to each command.
  EXPECT_EQ(CountPrinted(CHEATS_MESSAGE), 1);
  EXPECT_TRUE(CheatsUsed());
}

TEST_F(GameCommandsTest, CheatCommandsToggleTheirFlagWithTheirTexts) {
  struct row_t {
    const char* command;
    uint32_t flag;
    const char* on;
    const char* off;
  };
  const std::vector<row_t> rows = {
      {"fly", PF_FLY, "You feel lighter", "Weight pulls you down"},
      {"god", PF_GOD, "god mode on", "god mode off"},
      {"demigod", PF_DEMIGOD, "demigod mode on", "demigod mode off"},
  };
  // Each command runs twice, so a row ends with its flag clear and the next starts from a clean
  // player. The HUD text has no newline, while the console line is the same text with one added.
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.command);
    Calls().clear();
    Cmd_Execute(row.command, 0);
    EXPECT_EQ(m_player->m_flags & row.flag, row.flag);
    Cmd_Execute(row.command, 0);
    EXPECT_EQ(m_player->m_flags & row.flag, 0u);
    EXPECT_EQ(Calls(), (std::vector<std::string>{std::string("hud 0 ") + row.on, std::string("hud 0 ") + row.off}));
    EXPECT_TRUE(WasPrinted(std::string(row.on) + "\n"));
  }
}

// Runs each command in three situations that are not single player. No flag may change and the
// refusal must reach both HUD and console. The locks column records that god, demigod, heal and
// giveweapons set the cheats flag even when refused, while noclip and fly leave it alone.
TEST_F(GameCommandsTest, OutsideSinglePlayerCheatCommandsRefuseAndSomeStillLockTheAchievements) {
  struct row_t {
    const char* command;
    bool locks;
  };
  const std::vector<row_t> rows = {{"noclip", false}, {"fly", false},   {"god", true},
                                   {"demigod", true}, {"heal", true},   {"giveweapons", true}};
  enum { COOP, CLIENT, DEMO };
  for (int way : {COOP, CLIENT, DEMO}) {
    for (const row_t& row : rows) {
      SCOPED_TRACE(std::string(row.command) + " way " + std::to_string(way));
      m_social.SetFlags(0);
      Calls().clear();
      qenGameTest::Printed().clear();
      // The three conditions are assigned from comparisons, so each pass switches one on and the
      // other two off. A refusal therefore has a single cause.
      PlayerMgr()->GetPlayer(1)->m_bActive = way == COOP;
      qenNetwork::SetSessionState(way == CLIENT ? qenNetwork::STATE_CONNECTED : qenNetwork::STATE_OFFLINE);
      g_demoStore.bPlaying = way == DEMO;
      Cmd_Execute(row.command, 0);
      EXPECT_EQ(m_player->m_flags, 0u);
      // REFUSED carries its own newline, so unlike the toggle texts the HUD message here ends with
      // one too.
      EXPECT_EQ(Calls(), std::vector<std::string>{std::string("hud 0 ") + REFUSED});
      EXPECT_TRUE(WasPrinted(REFUSED));
      EXPECT_EQ(CheatsUsed(), row.locks);
    }
  }
  // The demo store is global and the last pass leaves it playing, so it is reset before another
  // test can see it.
  g_demoStore.bPlaying = false;
}

TEST_F(GameCommandsTest, OutsideThePlayLoopTheCommandsDoNothingAtAll) {
  // The fixture starts in state 2, the play loop. In state 1 the commands must stay silent as
  // well: not even the refusal is printed.
  qenSkarnGame::g_currentGameState = 1;
  for (const char* command : {"noclip", "fly", "god", "demigod", "heal", "giveweapons", "weapon 1", "powerup 1"}) {
    SCOPED_TRACE(command);
    Cmd_Execute(command, 0);
  }
  EXPECT_EQ(m_player->m_flags, 0u);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(CheatsUsed());
  EXPECT_TRUE(qenGameTest::Printed().empty());
}

TEST_F(GameCommandsTest, GodActsOnUserZerosPlayerWhileGiveweaponsActsForTheIssuingUser) {
  // Local user 1 is mapped to player 2, so the issuing user, user 0's player and the second player
  // can be told apart.
  PlayerMgr()->SetClientPlayerID(1, 2);
  PlayerMgr()->SetLocalUserActive(1, true);
  qenSkarnPlayer& second = Player(2);
  InitWeapons(second);
  Cmd_Execute("god", 1);
  // Compares the whole flags word, so a stray second flag would fail as well.
  EXPECT_EQ(m_player->m_flags, static_cast<uint32_t>(PF_GOD));
  EXPECT_EQ(second.m_flags, 0u);
  Cmd_Execute("giveweapons", 1);
  for (uint32_t slot = 0; slot < 3; slot++) {
    EXPECT_TRUE(second.HasWeapon(static_cast<int32_t>(slot))) << slot;
  }
  EXPECT_FALSE(m_player->HasWeapon(1));
  // The ammunition is filled to the maximum of 50 from the fixture's "Ammo 0" record.
  EXPECT_EQ(second.m_ammo[0], 50);
}

// Health is stored times 16: 20 points are 320, so 800 becomes 1120, and 1590 + 320 = 1910 is cut
// to 100 * 16 = 1600. No HUD message accompanies it.
TEST_F(GameCommandsTest, HealAddsTwentyPointsUpToAHundred) {
  BodyX().health = 800;
  Cmd_Execute("heal", 0);
  EXPECT_EQ(BodyX().health, 1120);
  BodyX().health = 1590;
  Cmd_Execute("heal", 0);
  EXPECT_EQ(BodyX().health, 1600);
  EXPECT_TRUE(Calls().empty());
}

// The number is cut to 16 bits before the range check: 65538 - 65536 = 2 is a valid slot, while
// 70000 - 65536 = 4464 is beyond the three weapons.
TEST_F(GameCommandsTest, WeaponSelectsOnlySlotsInTheTableTakenAsSixteenBits) {
  struct row_t {
    const char* line;
    int16_t pending;
  };
  const std::vector<row_t> rows = {
      {"weapon 1", 1}, {"weapon 3", -1}, {"weapon -1", -1}, {"weapon 70000", -1}, {"weapon 65538", 2},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.line);
    m_player->GiveWeapon(1, 0);
    m_player->GiveWeapon(2, 0);
    m_player->m_wCurrentWeapon = 0;
    // Set after the gifts, because GiveWeapon can itself make a weapon pending. A -1 after the
    // command then means that nothing was selected.
    m_player->m_wPendingWeapon = -1;
    Cmd_Execute(row.line, 0);
    EXPECT_EQ(m_player->m_wPendingWeapon, row.pending);
  }
  Cmd_Execute("weapon", 0);
  EXPECT_TRUE(WasPrinted("weapon <weapon num>\n"));
  Cmd_Execute("powerup", 0);
  EXPECT_TRUE(WasPrinted("powerup <powerup num>\n"));
  // While a menu captures input the same line that worked above selects nothing. Selecting weapons
  // also never touched the cheats flag.
  MenuCaptures() = true;
  m_player->m_wPendingWeapon = -1;
  Cmd_Execute("weapon 1", 0);
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  EXPECT_FALSE(CheatsUsed());
}

TEST_F(GameCommandsTest, NumbersAreReadFromLeadingBlanksSignAndDigits) {
  // Parsing stops at the first character that is not a digit, so "+3x" gives 3 and "x3" gives 0.
  // Large values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  const std::vector<std::pair<const char*, int32_t>> rows = {
      {"12", 12}, {"  -7", -7}, {"+3x", 3}, {"x3", 0}, {"", 0}, {"70000", 70000}, {"4294967297", 1}};
  for (const auto& [text, value] : rows) {
    EXPECT_EQ(ParseCommandNumber(text), value) << text;
  }
}

}  // namespace
