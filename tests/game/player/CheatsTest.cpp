// Typed cheats: the match rules of the chat line (upper-casing, prefix at position 0,
// the single-player gate), the achievement lock, the table's effects and messages, and
// the map warp built from the typed words instead of the console's command parser.

#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/definitions/PlayerPowerups.h"
#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/view/Automap.h"
#include "tests/game/player/CommandTestSupport.h"
#include "tests/game/flow/PakKeyTestSupport.h"

namespace {

using qenCommandTest::Calls;
using qenCommandTest::CommandTestBase;
using qenGameTest::WasPrinted;

// The numbers are the types that Power looks up. Every maxPower is 20000, well above the 10000 the
// codes are expected to give.
constexpr const char* POWERUPS =
    "Powerup 1 { isTimed 1 maxPower 20000 }\nPowerup 2 { isTimed 1 maxPower 20000 }\n"
    "Powerup 3 { isPortable 1 maxPower 20000 }\nPowerup 5 { isTimed 1 maxPower 20000 }\n"
    "Powerup 6 { isPortable 1 maxPower 20000 }\nPowerup 9 { isPortable 1 maxPower 20000 }\n"
    "Powerup 13 { isPortable 1 maxPower 20000 }\nPowerup 28 { isTimed 1 maxPower 20000 }\n"
    "Powerup 29 { isPortable 1 maxPower 20000 }\n";

// Types codes through TryCheatCode and looks at three places: the player's state, the recorded
// calls, which include HUD lines and level changes, and the printed log.
class CheatsTest : public CommandTestBase {
 public:
  void SetUp() override {
    CommandTestBase::SetUp();
    WriteDef("defs/powerups.txt", POWERUPS);
    // Reads the definitions, so the file has to be written first.
    PlayerPowerups().OnGameStart();
    // Drops what the set-up printed, so that counts of printed lines start from nothing.
    qenGameTest::Printed().clear();
    // The recording cheat's demo starts with the level's commands, which carry the
    // packages' hash.
    m_pak = std::make_unique<qenTest::keyedPakFile_t>("0123abcd");
  }
  void TearDown() override {
    // The store is global, and the recording test ends with its demo still running; a fresh store
    // keeps that from reaching the next test.
    g_demoStore = qenSkarnDemoStore();
    m_pak.reset();
    CommandTestBase::TearDown();
  }
  std::unique_ptr<qenTest::keyedPakFile_t> m_pak;
  // The HUD lines since the last call.
  static std::vector<std::string> Hud() {
    // Recorded calls look like "hud 0 You are mortal."; the first six characters are cut off. The
    // whole list is cleared, other kinds of call included, so a test that needs those must read
    // them before calling this.
    std::vector<std::string> lines;
    for (const std::string& call : Calls()) {
      if (call.rfind("hud 0 ", 0) == 0) {
        lines.push_back(call.substr(6));
      }
    }
    Calls().clear();
    return lines;
  }
  int16_t Power(int type) { return m_player->m_powerups[static_cast<uint32_t>(type)].power; }
};

TEST_F(CheatsTest, TheTableHas39CodesNoneAPrefixOfAnother) {
  ASSERT_EQ(CheatCount(), 39);
  EXPECT_STREQ(CheatCode(0), "ZORBY");
  EXPECT_STREQ(CheatCode(17), "HOBLI");
  EXPECT_EQ(std::strlen(CheatCode(38)), 9u);
  // One past the last code gives null instead of reading beyond the table.
  EXPECT_EQ(CheatCode(39), nullptr);
  for (int a = 0; a < CheatCount(); a++) {
    for (int b = 0; b < CheatCount(); b++) {
      if (a != b) {
        // A typed line matches by its beginning, so a code that began another would answer in its
        // place. Trying each pair both ways finds this whichever of the two is shorter, and finds
        // duplicates too.
        EXPECT_NE(std::strncmp(CheatCode(a), CheatCode(b), std::strlen(CheatCode(a))), 0) << a << " " << b;
      }
    }
  }
}

TEST_F(CheatsTest, MatchingUpperCasesTheLineAndNeedsTheCodeAtTheStart) {
  struct row_t {
    const char* text;
    bool cheat;
  };
  // Text after the code is allowed, but a space or a word before it is not, and neither is a code
  // cut short.
  const std::vector<row_t> rows = {
      {"zorby", true},        {"ZoRbY", true},   {"zorby and more", true}, {" zorby", false},
      {"hello zorby", false}, {"zorb", false},   {"", false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    m_player->m_flags = 0;
    // The mark that cheats were used is kept in the social flags; without this reset the first
    // matching row would leave it set for the others.
    m_social.SetFlags(0);
    Calls().clear();
    EXPECT_EQ(TryCheatCode(row.text, 0), row.cheat);
    EXPECT_EQ(m_player->m_flags, row.cheat ? static_cast<uint32_t>(PF_GOD) : 0u);
    EXPECT_EQ(CheatsUsed(), row.cheat);
    // The chat line has closed either way.
    ASSERT_FALSE(Calls().empty());
    EXPECT_EQ(Calls().front(), "menus");
  }
  // Only the first 99 characters take part.
  EXPECT_FALSE(TryCheatCode((std::string(99, ' ') + "ZORBY").c_str(), 0));
}

TEST_F(CheatsTest, OutsideSinglePlayerEveryCodeGoesOutAsChat) {
  // Each entry alone ends single play: a second active player, hosting a session, or a demo
  // playing back.
  const std::vector<std::function<void()>> ways = {
      [] { PlayerMgr()->GetPlayer(1)->m_bActive = true; },
      [] { qenNetwork::SetSessionState(qenNetwork::STATE_HOSTING); },
      [] { g_demoStore.bPlaying = true; },
  };
  for (size_t i = 0; i < ways.size(); i++) {
    SCOPED_TRACE(i);
    ways[i]();
    EXPECT_FALSE(TryCheatCode("ZORBY", 0));
    // This code has no effect even in single play, so its refusal shows that the gate comes before
    // the table's effects.
    EXPECT_FALSE(TryCheatCode("MOSTRUB", 0));
    EXPECT_EQ(m_player->m_flags, 0u);
    EXPECT_FALSE(CheatsUsed());
    // All three are put back whichever was set, so the next entry is tried alone.
    PlayerMgr()->GetPlayer(1)->m_bActive = false;
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    g_demoStore.bPlaying = false;
  }
}

TEST_F(CheatsTest, TheFirstCheatWarnsOnceAndEmptyEntriesStillCount) {
  // Both codes are in the table without an effect or a message. They still return true and mark
  // cheats as used, and the second prints no further warning.
  EXPECT_TRUE(TryCheatCode("MOSTRUB", 0));
  EXPECT_TRUE(TryCheatCode("SOPHAGRIT", 0));
  EXPECT_TRUE(CheatsUsed());
  int warnings = 0;
  for (const qenGameTest::printedLine_t& line : qenGameTest::Printed()) {
    warnings += line.text == "Cheats have been enabled. All achievements will be disabled.\n" ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(Hud().empty());
}

TEST_F(CheatsTest, EffectsAndMessagesOfTheTable) {
  struct row_t {
    const char* code;
    std::vector<std::string> hud;
    std::function<bool(CheatsTest&)> check;
  };
  // Flags are compared with == and not with &, so a code that set some other flag as well would
  // fail its row.
  const std::vector<row_t> rows = {
      {"ZORBY", {"You are immortal."}, [](CheatsTest& t) { return t.m_player->m_flags == PF_GOD; }},
      {"WELTGRUNDE", {"You are mortal."}, [](CheatsTest& t) { return t.m_player->m_flags == 0; }},
      {"U BLAST RO DUNE PLOTH", {"You are immortal."}, [](CheatsTest& t) { return t.m_player->m_flags == PF_GOD; }},
      {"VUNTO", {"You have all weapons."}, [](CheatsTest& t) { return t.m_player->HasWeapon(2); }},
      {"QUELBIR",
       {"You have all weapons.", "Your inventory is full."},
       [](CheatsTest& t) { return t.m_player->HasWeapon(1) && t.Power(13) == 10000 && t.Power(29) == 10000; }},
      {"BRAMPOS", {}, [](CheatsTest& t) { return t.Power(5) == 10000; }},
      {"GLOPS DRENT", {"You have the Jumping Boots."}, [](CheatsTest& t) { return t.Power(3) == 10000; }},
      {"MOLDAVRINE", {"You have no keys."}, [](CheatsTest& t) { return t.m_player->m_keys == 0; }},
      {"PLORNIBUX", {"You have all keys."}, [](CheatsTest& t) { return t.m_player->m_keys == 255; }},
      {"WAXU", {"You are delirious."}, [](CheatsTest& t) { return t.Power(28) == 900; }},
      {"TWELM", {}, [](CheatsTest& t) { return t.BodyX().health == 3200; }},
      {"BAXTULO", {"You are invisible."}, [](CheatsTest& t) { return t.Power(1) == 10000; }},
      {"TORPH", {"You're fired!"}, [](CheatsTest& t) { return t.BodyX().burnTime > 0; }},
      {"GLANTIKS", {"You are invulnerable."}, [](CheatsTest& t) { return t.Power(2) == 10000; }},
      {"DUVE SPLIM",
       {"You have all weapons.", "You have infinite ammo."},
       [](CheatsTest& t) { return t.m_player->m_flags == PF_INFINITEAMMO && t.m_player->HasWeapon(2); }},
      {"BOLDQUIVERTS", {"That's Frawkensteen..."}, [](CheatsTest&) { return true; }},
      {"PLIVAD", {}, [](CheatsTest& t) { return t.m_player->m_wSubtractFlash == 240; }},
      {"PLORSKIN", {"Ahhh....fun times..."}, [](CheatsTest& t) { return t.m_player->m_flags == PF_BLEEDING; }},
      {"MUT BROSK", {"Unclipped movement."}, [](CheatsTest& t) { return t.m_player->m_flags == PF_NOCLIP; }},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.code);
    // The starting values are picked so that a change shows: 3 keys differ from both none and 255,
    // and 1600 health differs from the 3200 that TWELM gives.
    m_player->m_flags = 0;
    m_player->m_keys = 3;
    BodyX().health = 1600;
    // Several codes are toggles, which take a power away if it is already there; one left from an
    // earlier row would turn the result around.
    for (playerPowerup_s& slot : m_player->m_powerups) {
      slot.power = 0;
      slot.bActive = false;
    }
    Calls().clear();
    EXPECT_TRUE(TryCheatCode(row.code, 0));
    EXPECT_EQ(Hud(), row.hud);
    EXPECT_TRUE(row.check(*this));
    // Cheats talk to the HUD only.
    EXPECT_FALSE(WasPrinted("Unclipped movement.\n"));
  }
}

TEST_F(CheatsTest, TogglesGoBackWithTheirOtherMessage) {
  struct row_t {
    const char* code;
    std::string second;
  };
  const std::vector<row_t> rows = {{"ZORBY", "You are mortal."},
                                   {"GLOPS DRENT", "You have no Jumping Boots."},
                                   {"BAXTULO", "You are visible."},
                                   {"MUT BROSK", "Normal movement."},
                                   {"TRAXBEL", "You have no map."},
                                   {"BRUMPHELT", "Map markers removed!"},
                                   {"DORVANTIX", "Ended recording"}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.code);
    TryCheatCode(row.code, 0);
    // Drops the message of the first use, so that Hud returns the second one alone.
    Calls().clear();
    TryCheatCode(row.code, 0);
    EXPECT_EQ(Hud(), std::vector<std::string>{row.second});
  }
  // Nothing is reset between the rows, so these checks show that each second use undid its first.
  EXPECT_EQ(m_player->m_flags, 0u);
  EXPECT_EQ(Power(3), 0);
  EXPECT_FALSE(g_demoStore.bRecording);
}

TEST_F(CheatsTest, TheRecordingCheatNamesItsDemoAndStopsOnTheSecondCode) {
  TryCheatCode("DORVANTIX", 0);
  EXPECT_TRUE(g_demoStore.bRecording);
  // The name is given by the cheat itself, as none was typed.
  EXPECT_EQ(Hud(), std::vector<std::string>{"Recording demo cheatrun.qdem"});
}

TEST_F(CheatsTest, StrippingLeavesOneHealthPointTheDefaultWeaponAndALongDelirium) {
  GiveAllWeapons(m_player);
  m_player->m_flags = PF_GOD | PF_NOCLIP | PF_INFINITEAMMO | PF_BLEEDING;
  m_player->m_keys = 7;
  // The array needs two entries before index 1 can be written.
  m_player->m_armor.SetLength(2);
  m_player->m_armor[1] = 400;
  m_player->GivePowerup(6, 500);
  EXPECT_TRUE(TryCheatCode("DRIM BAZ", 0));
  // The code takes away immortality, unclipped movement and infinite ammo but leaves the bleeding
  // flag as it was.
  EXPECT_EQ(m_player->m_flags, static_cast<uint32_t>(PF_BLEEDING));
  EXPECT_TRUE(m_player->HasWeapon(0));
  EXPECT_FALSE(m_player->HasWeapon(1));
  EXPECT_FALSE(m_player->HasWeapon(2));
  EXPECT_EQ(m_player->m_keys, 0);
  // Health counts in sixteenths, so 16 is one point.
  EXPECT_EQ(BodyX().health, 16);
  EXPECT_EQ(m_player->m_ammo[0], 0);
  EXPECT_EQ(m_player->m_armor[1], 0);
  EXPECT_EQ(Power(6), 0);
  // WAXU gives 900 of the same power; here it is 10000, and no HUD line announces it.
  EXPECT_EQ(Power(28), 10000);
  EXPECT_TRUE(Hud().empty());
}

TEST_F(CheatsTest, TheMapWarpPassesTheTypedWordsToTheMapCommandAndNothingElse) {
  struct row_t {
    const char* text;
    std::vector<std::string> calls;
  };
  // Typed numbers count from 1 and the level call from 0, so "2 3" becomes "level 1 2". Names
  // arrive in upper case because the line was converted before matching. A missing name or a path
  // with ".." loads nothing, though the code still counts as a cheat.
  const std::vector<row_t> rows = {
      {"hobli 2 3", {"level 1 2"}},
      {"HOBLI e1m1", {"level E1M1"}},
      {"hobli", {}},
      // A separator is part of a word here, never the start of another command.
      {"hobli e1m1;god", {"level E1M1;GOD"}},
      {"hobli ../e1m1", {}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    Calls().clear();
    EXPECT_TRUE(TryCheatCode(row.text, 0));
    std::vector<std::string> levels;
    for (const std::string& call : Calls()) {
      // Other calls are recorded too, such as the closing of the chat line, so only level changes
      // are kept.
      if (call.rfind("level ", 0) == 0) {
        levels.push_back(call);
      }
    }
    EXPECT_EQ(levels, row.calls);
  }
  // Comes from the row with no words after the code.
  EXPECT_TRUE(WasPrinted("map <filename> -or- map <episode number> <map number>\n"));
  // The "god" after the semicolon was not run as a command of its own.
  EXPECT_EQ(m_player->m_flags, 0u);
}

TEST_F(CheatsTest, TheLevelEndCodeTakesTheNormalExitAndReportsItOnce) {
  // The exit takes its value from m_endingA, so 4 has to turn up both in m_exit and as the pending
  // game state.
  qenSkarnLevel::LevelInfo().m_endingA = 4;
  qenSkarnLevel::g_mapCRC = 0xe9c86196u;  // the first episode's last level
  EXPECT_TRUE(TryCheatCode("VERTUX", 0));
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_exit, 4);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 4);
  EXPECT_EQ(m_achievements.requests, std::vector<std::string>{"unlock ACH_EPISODE_1 0"});
  qenSkarnLevel::LevelInfo().m_endingA = 5;
  EXPECT_TRUE(TryCheatCode("VERTUX", 0));
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_exit, 5);
  // The second use moved m_exit to 5 but added no request, so the list still holds the one from
  // before.
  EXPECT_EQ(m_achievements.requests.size(), 1u);
  // Put back by hand, since this fixture's TearDown leaves the CRC alone.
  qenSkarnLevel::g_mapCRC = 0;
}

TEST_F(CheatsTest, SelfHarmCodesDamageTheBodyWithTheirType) {
  qenSkarnObject* body = m_player->m_pObject;
  EXPECT_TRUE(TryCheatCode("MUNDASPEL", 0));
  EXPECT_EQ(body->m_lastDamageType, 2);
  // The body's own blow kills it in single player: a suicide, then the joke.
  const std::vector<std::string> lines = Hud();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "You killed yourself!");
  EXPECT_TRUE(m_player->m_flags & PF_DEAD);
  // The body is dead by now. The blow still records its damage type, but the suicide line does not
  // come again and the joke stands alone.
  EXPECT_TRUE(TryCheatCode("YOLTIC", 0));
  EXPECT_EQ(body->m_lastDamageType, 3);
  EXPECT_EQ(Hud(), std::vector<std::string>{"Ahhh...those were the days."});
}

}  // namespace
