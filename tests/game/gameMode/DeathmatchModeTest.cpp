/*
 * Checks the rules of the two multiplayer modes by driving live mode objects against a small built
 * arena, then reading back the player records, the random seed, the events and the pending game
 * state. A test selects a mode, connects players, has the starts collected and the players
 * spawned, then calls the one entry under test. Where the rules depend on server authority or a
 * server variable, a table gives each case its settings and results. The live mode, the player
 * records and the seed are shared state, so each row sets again what an earlier row could have
 * changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/framework/base/Exception.h"
#include "game/gameState/PlayLoop.h"
#include "tests/game/gameMode/MultiplayerModeTestSupport.h"

namespace {

using qenGameTest::ModeRecord;

class DeathmatchModeTest : public qenGameTest::MultiplayerModeTest {
 protected:
  // The start sprite under the player's body (by its x).
  static int32_t StartOf(int32_t id) {
    // The arena's start number i is taken to stand at x = START_X0 + 100 * i, so a body at
    // START_X0 + 300 gives start 3. A player without a body gives -1, which matches no start.
    const qenSkarnObject* body = Player(id)->m_pObject;
    return body != nullptr ? (body->m_pSpriteOwner->x - START_X0) / 100 : -1;
  }
};

TEST_F(DeathmatchModeTest, BothMultiplayerModesAreRegisteredWithTheirNamesAndFlags) {
  EXPECT_EQ(g_gameModeObjects[GAMEMODE_SKARNBATH], &qenGameModeSB::s_runtimeClass);
  EXPECT_EQ(g_gameModeObjects[GAMEMODE_TEAM], &qenGameModeTeam::s_runtimeClass);
  EXPECT_EQ(qenGameModeTeam::s_runtimeClass.GetParent(), &qenGameMode::s_runtimeClass);
  // Selecting makes the mode live and fills in its name and flags, so these are read from the live
  // object and not from the runtime class.
  qenGameMode* sb = Select(GAMEMODE_SKARNBATH);
  ASSERT_NE(sb, nullptr);
  EXPECT_STREQ(sb->m_name, "Skarnbath");
  EXPECT_EQ(sb->m_flags, 0);
  // Team play is not a kind of deathmatch: each number makes its own object.
  qenGameMode* team = Select(GAMEMODE_TEAM);
  EXPECT_NE(team, sb);
  EXPECT_STREQ(team->m_name, "Team");
  EXPECT_EQ(team->m_flags, 0);
  EXPECT_EQ(TeamGameMode(), team);
  // Going back to the first mode must also end what TeamGameMode reports: it gives the team object
  // while that mode is live and null under any other.
  qenGameMode* again = Select(GAMEMODE_SKARNBATH);
  EXPECT_FALSE(again->IsKindOf(&qenGameModeTeam::s_runtimeClass));
  EXPECT_EQ(TeamGameMode(), nullptr);
}

// r = (seed >> 16) & 0x7FFF after seed = seed * 1103515245 + 12345; start r mod count.
TEST_F(DeathmatchModeTest, EachSpawnDrawsOnceFromTheGameGeneratorForItsStart) {
  struct row_t {
    uint32_t seed;
    int32_t starts;
    int32_t start;
  };
  // Worked through for seed 1: 1103515245 + 12345 = 1103527590, shifted right by 16 gives 16838;
  // 16838 mod 3 is 2 and 16838 mod 4 is 2. The large seeds make the multiplication wrap at 32
  // bits, which is part of the expected sequence.
  const row_t rows[] = {
      {1, 3, 2},           // r 16838
      {1, 4, 2},           //
      {12345, 5, 3},       // r 21468
      {0xDEADBEEF, 7, 1},  // r 7169
      {0xFFFFFFFF, 2, 1},  // r 15929
      {42, 8, 1},          // r 19081
      {0, 1, 0},           // one start takes everyone
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.seed);
    // Every row builds its own arena, so the starts of the row before must be gone or the count
    // taken for the modulo would be wrong.
    qenSkarnLevel::Clear();
    BuildArena(row.starts);
    Connect(1);
    qenGameMode* sb = Select(GAMEMODE_SKARNBATH);
    // The collection comes before the seed is set, so the one draw counted below can come from
    // nothing but the spawn.
    sb->CollectPlayerStarts();
    SetRandomSeed(row.seed);
    EXPECT_TRUE(sb->SpawnPlayer(0));
    EXPECT_EQ(StartOf(0), row.start);
    EXPECT_EQ(GetRandomSeed(), row.seed * 1103515245u + 12345u) << "exactly one draw";
    EXPECT_EQ(SpritesOfType(2).size(), static_cast<size_t>(row.starts)) << "starts stay";
  }
}

TEST_F(DeathmatchModeTest, ASingleStartTakesEveryoneAndNoStartUsesTheMapsOwn) {
  BuildArena(1);
  Connect(8);
  qenGameMode* sb = Select(GAMEMODE_SKARNBATH);
  SpawnAll(sb);
  for (int32_t id = 0; id < 8; id++) {
    EXPECT_EQ(StartOf(id), 0) << id;
  }
  qenSkarnLevel::Clear();
  qenFixtures::BuildSquare(ROOM);
  Connect(1);
  // The record is emptied by hand so that the check below can be met by nothing but a body from
  // this spawn.
  Player(0)->m_pObject = nullptr;
  // Collecting again in a level without start sprites leaves the mode an empty list, which is the
  // case that must skip the draw.
  sb->CollectPlayerStarts();
  const uint32_t seed = GetRandomSeed();
  EXPECT_TRUE(sb->SpawnPlayer(0));
  EXPECT_NE(Player(0)->m_pObject, nullptr) << "the map's own start";
  EXPECT_EQ(GetRandomSeed(), seed) << "no draw without starts";
}

// The seed and the start list travel in a save: after a load the same starts follow.
TEST_F(DeathmatchModeTest, ASaveBeforeRespawnsGivesTheSameStartsAfterALoad) {
  BuildArena(5);
  Connect(2);
  qenGameMode* sb = Select(GAMEMODE_SKARNBATH);
  SpawnAll(sb);
  SetRandomSeed(777);
  qenArchive save;
  save.WriteObject(sb);
  const uint32_t seed = GetRandomSeed();
  // Six respawns take turns between players 0 and 1 (i & 1), and the start under each new body is
  // noted. The mode is a parameter so that the same round can run on the live object and on the
  // loaded copy.
  auto respawnRound = [&](qenGameMode* mode) {
    std::vector<int32_t> starts;
    for (int32_t i = 0; i < 6; i++) {
      mode->RespawnPlayer(Player(i & 1));
      starts.push_back(StartOf(i & 1));
    }
    return starts;
  };
  const std::vector<int32_t> before = respawnRound(sb);

  // The generator goes back to its state before the first round, so both rounds draw the same six
  // numbers; equal starts then depend on the copy holding the same list in the same order.
  SetRandomSeed(seed);
  qenArchive reader(save.GetData(), static_cast<uint64_t>(save.GetSize()));
  qenObject* loaded = reader.ReadObject();
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->IsKindOf(&qenGameModeSB::s_runtimeClass));
  auto* copy = static_cast<qenGameModeSB*>(loaded);
  EXPECT_EQ(copy->GetStarts().Length(), 5u);
  EXPECT_EQ(respawnRound(copy), before);
  // The loaded copy was never made the live mode, so the test owns it and must delete it.
  delete loaded;
}

TEST_F(DeathmatchModeTest, ARespawnLeavesTheOldBodyToItsEventWithAllKeysAndFullHealth) {
  BuildArena(2);
  Connect(1);
  qenGameMode* sb = Select(GAMEMODE_SKARNBATH);
  SpawnAll(sb);
  for (bool authority : {true, false}) {
    SCOPED_TRACE(authority);
    SetAuthority(authority);
    qenSkarnPlayer* player = Player(0);
    const qenSkarnObject* old = player->m_pObject;
    ASSERT_NE(old, nullptr);
    // A partial key set, so that 0xFF afterwards proves the respawn wrote the keys and did not
    // just leave them.
    player->m_keys = 0x03;
    sb->RespawnPlayer(player);
    ASSERT_NE(player->m_pObject, nullptr);
    EXPECT_NE(player->m_pObject, old);
    EXPECT_EQ(player->m_keys, 0xFF);
    EXPECT_EQ(player->m_pObject->GetXSprite()->health, 1600);
    // The event is looked up on the old body's sprite, not the new one's, as it is the body left
    // behind that is to be removed later.
    const qenSkarnEvent* event = EventOn(old->m_pSpriteOwner->index);
    if (authority) {
      ASSERT_NE(event, nullptr);
      EXPECT_EQ(event->delay, 3600);
      EXPECT_EQ(event->command, EV_CMD_USER_CALLBACK);
      // Together with the line above this pins the number behind the name: renumbering the enum
      // fails here.
      EXPECT_EQ(event->command, 20);
      EXPECT_EQ(event->type, 3);
      EXPECT_EQ(event->callbackID, -1);
    } else {
      EXPECT_EQ(event, nullptr) << "a client destroys no body";
    }
  }
}

TEST_F(DeathmatchModeTest, FragsFollowKillsAndSuicidesAndTheFragLimitEndsTheLevel) {
  struct row_t {
    const char* what;
    int32_t killer;  // the victim's killer number
    bool authority;
    int32_t limit;
    int32_t killerFrags, victimFrags;  // before
    int32_t killerAfter, victimAfter;
    bool levelEnds;
  };
  // The victim is player 1; the killer player 0 unless the killer number says otherwise.
  const row_t rows[] = {
      {"a kill", 0, true, 25, 3, 5, 4, 5, false},
      {"the 25th frag", 0, true, 25, 24, 0, 25, 0, true},
      {"beyond the limit", 0, true, 25, 30, 0, 31, 0, true},
      {"no limit", 0, true, 0, 99, 0, 100, 0, false},
      {"limit 1", 0, true, 1, 0, 0, 1, 0, true},
      {"a suicide goes below zero", 1, true, 25, 0, 0, 0, -1, false},
      {"a suicide at the limit never ends it", 1, true, 1, 0, -5, 0, -6, false},
      {"no killer", -1, true, 25, 0, 2, 0, 1, false},
      {"a killer number outside the players", 8, true, 25, 0, 2, 0, 1, false},
      {"a client changes nothing", 0, false, 25, 24, 0, 24, 0, false},
      {"a client's suicide changes nothing", 1, false, 25, 0, 0, 0, 0, false},
  };
  Connect(2);
  qenGameMode* sb = Select(GAMEMODE_SKARNBATH);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    // A level end stays pending once asked for, so without this reset every row after the 25th
    // frag would seem to end the level.
    qenSkarnGame::g_pGameStateLoop->m_pendingGameState = 0;
    cvarSvFragLimit.Set(std::to_string(row.limit).c_str());
    SetAuthority(row.authority);
    Player(0)->m_nFrags = row.killerFrags;
    Player(1)->m_nFrags = row.victimFrags;
    Player(1)->m_nFraggerPlayer = row.killer;
    // The mode is told of the victim alone and finds the killer through the number stored in the
    // victim's record. With 0 there, player 0 goes from 3 to 4; with 1, -1 or 8 the victim loses a
    // frag instead, from 2 to 1 in the last two cases.
    sb->OnFrag(Player(1));
    EXPECT_EQ(Player(0)->m_nFrags, row.killerAfter);
    EXPECT_EQ(Player(1)->m_nFrags, row.victimAfter);
    EXPECT_EQ(qenSkarnGame::g_pGameStateLoop->m_pendingGameState == GAMESTATE_INTERMISSION, row.levelEnds);
  }
}

TEST_F(DeathmatchModeTest, TheTimeLimitEndsTheLevelAtItsTicAndZeroNever) {
  struct row_t {
    int32_t minutes;
    int32_t tics;
    bool authority;
    bool levelEnds;
  };
  // A minute is 3600 tics, so ten minutes end at 10 * 3600 = 36000: tic 35999 plays on, 36000 and
  // anything later ends the level. Zero minutes means no limit, not a limit reached at once.
  const row_t rows[] = {
      {10, 35999, true, false}, {10, 36000, true, true},      {10, 36001, true, true},
      {1, 3600, true, true},    {0, 2000000000, true, false}, {10, 36000, false, false},
  };
  Connect(1);
  for (int32_t mode : {GAMEMODE_SKARNBATH, GAMEMODE_TEAM}) {
    qenGameMode* live = Select(mode);
    for (const row_t& row : rows) {
      SCOPED_TRACE(std::to_string(mode) + ": " + std::to_string(row.minutes) + " min at " +
                   std::to_string(row.tics));
      qenSkarnGame::g_pGameStateLoop->m_pendingGameState = 0;
      cvarSvTimeLimit.Set(std::to_string(row.minutes).c_str());
      SetAuthority(row.authority);
      SetLevelTics(row.tics);
      live->Tick();
      EXPECT_EQ(LevelEnds(), row.levelEnds ? 1 : 0);
    }
  }
}

TEST_F(DeathmatchModeTest, ANewGameGivesConnectedPlayersAllKeysAndActivationZeroesFrags) {
  Connect(3);
  qenGameMode* sb = Select(GAMEMODE_SKARNBATH);
  // Emptied for all eight records, so that players 3 to 7, who are not connected, show whether the
  // new game touched them.
  for (int32_t id = 0; id < 8; id++) {
    Player(id)->m_keys = 0;
  }
  sb->NewGame();
  EXPECT_TRUE(qenGameTest::WasPrinted("-----qenGameModeSB::NewGame: Initializing a new game-----\n"));
  for (int32_t id = 0; id < 8; id++) {
    EXPECT_EQ(Player(id)->m_keys, id < 3 ? 0xFF : 0) << id;
  }
  // Activation puts a player with a body in the level.
  BuildArena(3);
  sb->CollectPlayerStarts();
  ASSERT_TRUE(sb->SpawnPlayer(2));
  // A negative count, as suicides can leave one, must come back to 0 just as a positive one does.
  Player(2)->m_nFrags = -4;
  sb->ActivatePlayer(2);
  EXPECT_EQ(Player(2)->m_nFrags, 0);
}

TEST_F(DeathmatchModeTest, EnteringALevelWithoutABodyOrDefinitionIsAFatalErrorNamingTheMode) {
  struct row_t {
    int32_t mode;
    bool body;
    const char* text;
  };
  const row_t rows[] = {
      {GAMEMODE_SKARNBATH, false,
       "qenGameModeSB::PlayerEnteredLevel: Not enough valid player starts in level\n"},
      {GAMEMODE_SKARNBATH, true,
       "qenGameModeSB::PlayerEnteredLevel: Player object has no valid definition\n"},
      {GAMEMODE_TEAM, false,
       "qenGameModeTeam::PlayerEnteredLevel: Not enough valid player starts in level\n"},
      {GAMEMODE_TEAM, true, "qenGameModeTeam::PlayerEnteredLevel: Player object has no valid definition\n"},
  };
  BuildArena(2);
  Connect(2);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    qenGameMode* mode = Select(row.mode);
    // Bodies from an earlier row would otherwise carry over and turn a row that expects no body
    // into the one about the missing definition.
    Player(0)->m_pObject = nullptr;
    Player(1)->m_pObject = nullptr;
    if (row.body) {
      SpawnAll(mode);  // bodies without an actor definition
    }
    try {
      mode->PlayerEnteredLevel();
      ADD_FAILURE() << "no error";
    } catch (const qenException& e) {
      EXPECT_STREQ(e.GetMessage(), row.text);
    }
  }
}

}  // namespace
