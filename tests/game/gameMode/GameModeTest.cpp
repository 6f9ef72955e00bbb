/*
 * Drives the single-player and cooperative modes through their whole course: creation, a new game,
 * collecting starts, spawning, entering a level, ticking, kills, respawns and leaving. Each test
 * builds a one-sector level, places start sprites, selects a mode through the game's own globals
 * and calls its entries, then reads the player records, the sprites and the captured console text.
 * The level, the player manager, the live mode and the state loop are process-wide, so the fixture
 * resets them around each test. Starts have to be collected before a cooperative spawn can use
 * them, and a body must exist before the level is entered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/menu/Menu.h"
#include "game/player/Player.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/WorldTestSupport.h"

namespace {

// Gives each test no live mode, fresh player records and player 0 as the one connected player.
// Helpers reach the game's globals directly, so whatever else a test changes, such as settings or
// menu state, it has to put back itself.
class GameModeTest : public qenGameTest::WorldTest {
 protected:
  // The base fixture runs first, since the rest works on the world it sets up. A mode left live
  // would otherwise be kept by the first Select of the same number, along with its old start list.
  void SetUp() override {
    WorldTest::SetUp();
    qenSkarnGame::DestroyGameMode();
    ResetPlayerMgr();
    Connect(1);
  }
  // Undoes the set-up in reverse, with the base fixture last. The records let go of their bodies
  // before the level is cleared, so none is left pointing into a level that is gone.
  void TearDown() override {
    qenSkarnGame::DestroyGameMode();
    for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      PlayerMgr()->GetPlayer(id)->m_pObject = nullptr;
    }
    // Few tests create a state loop; for the others this deletes null, which does nothing. The
    // pointer is nulled afterwards so that the next test does not delete or use the same loop
    // again.
    delete qenSkarnGame::g_pGameStateLoop;
    qenSkarnGame::g_pGameStateLoop = nullptr;
    qenSkarnLevel::Clear();
    ResetPlayerMgr();
    WorldTest::TearDown();
  }
  // Hands out a reference without a check, so the id must be 0 to 7; tests of numbers outside that
  // range go to the manager or the mode instead.
  static qenSkarnPlayer& Record(int32_t id) { return *PlayerMgr()->GetPlayer(static_cast<uint32_t>(id)); }
  // Players 0 .. count-1 in use, the others not.
  static void Connect(int32_t count) {
    // Writes the in-use flag of all eight records and nothing else: no body, health or local user
    // changes. Connect(3) therefore also disconnects 3 to 7.
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      Record(id).m_bActive = id < count;
    }
  }
  // Local user 0 plays player id.
  static void LocalUserOn(int32_t id) {
    // The array's position is the local user and its value the player number, so a single entry 2
    // puts local user 0 on player 2. This also marks that record in use, so a test that wants its
    // own set of flags has to write them after this call.
    qenArray<int32_t> ids;
    ids.Append(id);
    PlayerMgr()->AssignLocalPlayers(ids);
  }
  // A start sprite of the type at (x, y), with an xsprite holding data1 when asked.
  static sprite_s* AddStart(int32_t x, int32_t y, uint16_t type, int data1) {
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, x, y, 0, type);
    // data1 is the number of the player the start is for, counted from 0, so 0 is a real value and
    // a negative argument is what asks for a start without an xsprite.
    if (data1 >= 0) {
      qenSkarnLevel::AllocXSprite(sprite->index)->data1 = static_cast<uint16_t>(data1);
    }
    return sprite;
  }
  static qenGameMode* Select(int32_t id) {
    // The cast lets a test pass a number that names no mode, such as 4 or -1. What comes back is
    // whichever mode is live afterwards, so after such a number it is the mode from before.
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(id);
    qenSkarnGame::CreateGameMode();
    return qenSkarnGame::GameMode();
  }
};

TEST_F(GameModeTest, TheLiveModeChangesOnlyWhenTheSelectedClassDiffers) {
  EXPECT_EQ(g_gameModeObjects[0], &qenGameModeSP::s_runtimeClass);
  EXPECT_EQ(g_gameModeObjects[1], &qenGameModeCooperative::s_runtimeClass);
  EXPECT_TRUE(qenGameMode::s_runtimeClass.IsAbstract());
  EXPECT_EQ(qenGameModeCooperative::s_runtimeClass.GetParent(), &qenGameMode::s_runtimeClass);
  // An instance straight from the runtime class shows the constructor's values: flags 3 and no
  // name. The flags 0 and the name seen on the selected mode further down therefore come from the
  // initialisation that selecting adds. This instance never goes live, so the test deletes it.
  qenGameMode* fresh = static_cast<qenGameMode*>(qenGameModeCooperative::s_runtimeClass.CreateInstance());
  EXPECT_EQ(fresh->m_flags, 3);
  EXPECT_EQ(fresh->m_name, nullptr);
  delete fresh;

  qenGameMode* sp = Select(GAMEMODE_SINGLEPLAYER);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->m_flags, 3);
  EXPECT_STREQ(sp->m_name, "Singleplayer");
  qenGameMode* coop = Select(GAMEMODE_COOPERATIVE);
  EXPECT_EQ(coop->m_flags, 0);
  EXPECT_STREQ(coop->m_name, "Cooperative");
  // The same mode again: the object and what Init set stay.
  coop->m_name = "kept";
  EXPECT_EQ(Select(GAMEMODE_COOPERATIVE), coop);
  EXPECT_STREQ(coop->m_name, "kept");
  // A number from outside or a mode not built: the live rules stay, with a warning.
  for (int32_t id : {4, -1}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Select(id), coop);
    EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnGame::CreateGameMode: no game mode " + std::to_string(id) + "\n"));
  }
}

TEST_F(GameModeTest, TheServerVariablesHaveTheirNamesDefaultsFlagsRangesAndTexts) {
  struct row_t {
    const char* name;
    const char* value;
    uint32_t flags;
    float min, max;
    bool clamp;
    const char* description;
  };
  // The six numeric settings are clamped to their range. The two on/off switches, sv_keepkeys and
  // sv_friendlyfire, carry the range 0 to 1 but are not clamped. Changing a default, a flag or a
  // text in the game has to be matched here.
  const row_t rows[] = {
      {"sv_maxplayers", "8", 0x2, 1, 8, true, "Maximum allowed players in multiplayer game"},
      {"sv_timeLimit", "10", 0x12, 0, 100, true, "Sets multiplayer time limit (in minutes)"},
      {"sv_fragLimit", "25", 0x12, 0, 100, true, "Sets multiplayer frag limit"},
      {"sv_keepkeys", "1", 0x11, 0, 1, false, "If players keep keys on respawn in multiplayer"},
      {"sv_monsterSettings", "1", 0x2, 0, 3, true, "Multiplayer monster settings (0 = none, 1 = present, 2 = respawn)"},
      {"sv_weaponsOptions", "1", 0x2, 0, 4, true,
       "Multiplayer weapons option (0 = none, 1 = permanent, 2 = respawn, 3 = respawn w/ markers)"},
      {"sv_itemOptions", "1", 0x2, 0, 3, true,
       "Multiplayer items option, (0 = none, 1 = respawn, 2 = respawn w/ markers)"},
      {"sv_friendlyfire", "0", 0x1, 0, 1, false, "Enable friendly fire in team modes"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const qenCvar* cvar = Cvar_Find(row.name);
    // Ends the whole test when a name is not registered, as every check after it reads through the
    // pointer.
    ASSERT_NE(cvar, nullptr);
    EXPECT_STREQ(cvar->GetDefault(), row.value);
    EXPECT_EQ(cvar->GetFlags(), row.flags);
    EXPECT_EQ(cvar->GetMin(), row.min);
    EXPECT_EQ(cvar->GetMax(), row.max);
    EXPECT_EQ(cvar->IsClamped(), row.clamp);
    EXPECT_STREQ(cvar->GetDescription(), row.description);
  }
}

TEST_F(GameModeTest, ALevelEndAskedTwiceInATickExitsOnce) {
  // Asking for a level end writes to the state loop, which the fixture does not create. TearDown
  // deletes this one.
  qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
  // A value that stands out, so that m_exit equal to 5 shows the exit came from this level's
  // ending A and that the second request did not move it on.
  qenSkarnLevel::LevelInfo().m_endingA = 5;
  qenSkarnGame::EndLevelFromMode();
  qenSkarnGame::EndLevelFromMode();
  EXPECT_EQ(qenSkarnGame::g_pGameStateLoop->m_pendingGameState, GAMESTATE_INTERMISSION);
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_exit, 5);
}

// Cooperative starts: type-1 sprites in sprite order; one without an xsprite is left out.
TEST_F(GameModeTest, CooperativeStartsAreCollectedInOrderAndSurviveASave) {
  // The four sprites take indices 0 to 3 in the order they are added. Index 1 has the wrong type
  // and index 2 has no xsprite, which leaves 0 and 3 for the list.
  qenFixtures::BuildSquare(4096);
  AddStart(10, 10, 1, 0);
  AddStart(20, 20, 2, 0);  // a deathmatch start
  sprite_s* bare = AddStart(30, 30, 1, -1);
  AddStart(40, 40, 1, 3);
  auto* coop = static_cast<qenGameModeCooperative*>(Select(GAMEMODE_COOPERATIVE));
  coop->CollectPlayerStarts();
  ASSERT_EQ(coop->GetStarts().Length(), 2u);
  EXPECT_EQ(coop->GetStarts()[0].sprite, 0);
  EXPECT_EQ(coop->GetStarts()[1].sprite, 3);
  // A list entry keeps the index of the xsprite next to the sprite's own, and the two must belong
  // together: the sprite's extra field is what links them.
  EXPECT_EQ(coop->GetStarts()[1].xsprite, qenSkarnLevel::GetSprite(3)->extra);
  EXPECT_TRUE(qenGameTest::WasPrinted("qenGameMode::CollectPlayerStarts: start sprite " +
                                      std::to_string(bare->index) + " has no xsprite\n"));

  qenArchive archive;
  archive.WriteObject(coop);
  qenArchive reader(archive.GetData(), static_cast<uint64_t>(archive.GetSize()));
  // The reader builds a new object from the class recorded in the archive. It is separate from the
  // live mode and belongs to the test.
  qenObject* read = reader.ReadObject();
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(read->IsKindOf(&qenGameModeCooperative::s_runtimeClass));
  const auto* copy = static_cast<qenGameModeCooperative*>(read);
  ASSERT_EQ(copy->GetStarts().Length(), 2u);
  EXPECT_EQ(copy->GetStarts()[1].sprite, 3);
  delete read;
}

TEST_F(GameModeTest, SinglePlayerTakesTheHighestFirstPlayerStartAndDeletesIt) {
  qenFixtures::BuildSquare(4096);
  // Of the two starts for player 0 the one added last, at 300, has to win over the one at 100. Its
  // angle of 512 differs from the default, so the body's angle shows that it was copied from the
  // start.
  AddStart(100, 100, 1, 0);
  AddStart(200, 200, 1, 1);  // the second player's
  sprite_s* last = AddStart(300, 300, 1, 0);
  last->ang = 512;
  // Noted before the spawn, because taking the start deletes its sprite and the later check has to
  // look at that same slot.
  const uint32_t lastIndex = last->index;
  qenGameMode* sp = Select(GAMEMODE_SINGLEPLAYER);
  // Player 0 is the local player here, and single player gives a body to no one else. The refusal
  // comes first so that it can be seen not to use up a start.
  EXPECT_FALSE(sp->SpawnPlayer(1));
  EXPECT_TRUE(sp->SpawnPlayer(0));
  EXPECT_FALSE(qenSkarnLevel::GetSprite(static_cast<int>(lastIndex))->ValidStat()) << "the start is used up";
  const qenSkarnObject* body = PlayerMgr()->GetPlayer(0)->m_pObject;
  ASSERT_NE(body, nullptr);
  const sprite_s* bodySprite = body->m_pSpriteOwner;
  ASSERT_NE(bodySprite, nullptr);
  EXPECT_EQ(bodySprite->type, 231);
  EXPECT_EQ(bodySprite->x, 300);
  EXPECT_EQ(bodySprite->baseY, 300);
  EXPECT_EQ(bodySprite->ang, 512);
  EXPECT_EQ(bodySprite->statnum, 6);
  EXPECT_EQ(body->m_pPlayer, PlayerMgr()->GetPlayer(0));
  ASSERT_NE(bodySprite->GetXSprite(), nullptr);
  EXPECT_EQ(bodySprite->GetXSprite()->data1, 0);
  // Sprite and xsprite must refer to each other, or code that goes from one to the other would
  // reach a different object.
  EXPECT_EQ(bodySprite->GetXSprite()->index, bodySprite->extra);
}

// Without a start of the mode's type both modes place the body at the map's own player
// start; collecting again starts from an empty list.
TEST_F(GameModeTest, WithoutStartsOfTheTypeTheBodyStandsAtTheMapsOwnStart) {
  qenFixtures::BuildSquare(4096);
  AddStart(100, 100, 2, 0);  // a deathmatch start only
  // The map's own start is part of the global settings, so they are copied whole and put back at
  // the end. Sector 0 is the square just built, and 640, 320 differs from the deathmatch start at
  // 100, 100, so the position tells which of the two was used.
  const qenSkarnGame::gameSettings_t savedSettings = qenSkarnGame::g_gameSettings;
  qenSkarnGame::g_gameSettings.playerStartSector = 0;
  qenSkarnGame::g_gameSettings.playerStartX = 640;
  qenSkarnGame::g_gameSettings.playerStartY = 320;
  for (int32_t modeId : {GAMEMODE_SINGLEPLAYER, GAMEMODE_COOPERATIVE}) {
    SCOPED_TRACE(modeId);
    qenGameMode* mode = Select(modeId);
    mode->CollectPlayerStarts();
    mode->CollectPlayerStarts();
    if (modeId == GAMEMODE_COOPERATIVE) {
      EXPECT_TRUE(static_cast<qenGameModeCooperative*>(mode)->GetStarts().IsEmpty());
    }
    // Cleared for each mode, so that the second one has to make its own body and cannot pass on
    // the first one's.
    PlayerMgr()->GetPlayer(0)->m_pObject = nullptr;
    EXPECT_TRUE(mode->SpawnPlayer(0));
    const qenSkarnObject* body = PlayerMgr()->GetPlayer(0)->m_pObject;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_pSpriteOwner->x, 640);
    EXPECT_EQ(body->m_pSpriteOwner->y, 320);
    EXPECT_EQ(body->m_pSpriteOwner->type, 231);
    EXPECT_EQ(body->m_pPlayer, PlayerMgr()->GetPlayer(0));
  }
  // An id outside the eight records spawns nothing.
  const int dudes = qenSkarnLevel::g_statusSpriteList.Count(STAT_DUDE);
  EXPECT_EQ(SpawnPlayerAtMapStart(8), nullptr);
  EXPECT_EQ(qenSkarnLevel::g_statusSpriteList.Count(STAT_DUDE), dudes);
  // Two cooperative collections of one start keep it once.
  AddStart(200, 200, 1, 0);
  auto* coop = static_cast<qenGameModeCooperative*>(Select(GAMEMODE_COOPERATIVE));
  // Each collection empties the list before filling it. If it only appended, the one start would
  // be listed twice and the length would be 2.
  coop->CollectPlayerStarts();
  coop->CollectPlayerStarts();
  EXPECT_EQ(coop->GetStarts().Length(), 1u);
  qenSkarnGame::g_gameSettings = savedSettings;
}

TEST_F(GameModeTest, CooperativePlayersBeyondTheLastStartShareIt) {
  qenFixtures::BuildSquare(4096);
  AddStart(100, 100, 1, 0);
  AddStart(200, 200, 1, 1);
  AddStart(300, 300, 1, 2);
  auto* coop = static_cast<qenGameModeCooperative*>(Select(GAMEMODE_COOPERATIVE));
  coop->CollectPlayerStarts();
  // The start is the player number, held at the last entry: players 0, 1 and 2 get entries 0, 1
  // and 2, while 3 and 4 both get entry 2 at x = 300.
  const int32_t expected[] = {100, 200, 300, 300, 300};
  for (int32_t id = 0; id < 5; id++) {
    SCOPED_TRACE(id);
    // Only player 0 is connected here, yet all five spawn: choosing which players to spawn is left
    // to the caller, and the mode does not look at the in-use flag.
    EXPECT_TRUE(coop->SpawnPlayer(id));
    const qenSkarnObject* body = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id))->m_pObject;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->m_pSpriteOwner->x, expected[id]);
  }
  EXPECT_EQ(coop->GetStarts().Length(), 3u) << "cooperative starts stay";
}

TEST_F(GameModeTest, EnteringALevelWithoutABodyOrDefinitionIsAFatalGameErrorNamingTheMode) {
  struct row_t {
    int32_t mode;
    bool body;  // a body without an actor definition
    const char* text;
  };
  const row_t rows[] = {
      {GAMEMODE_SINGLEPLAYER, false, "qenGameModeSP::PlayerEnteredLevel: No valid player starts found\n"},
      {GAMEMODE_SINGLEPLAYER, true, "qenGameModeSP::PlayerEnteredLevel: Player object has no valid definition\n"},
      {GAMEMODE_COOPERATIVE, false,
       "qenGameModeCooperative::PlayerEnteredLevel: Not enough valid player starts in level\n"},
      {GAMEMODE_COOPERATIVE, true,
       "qenGameModeCooperative::PlayerEnteredLevel: Player object has no valid definition\n"},
  };
  qenFixtures::BuildSquare(4096);
  // One start serves all rows. The single-player row with a body uses it up, so the cooperative
  // row with a body spawns at the map's own start; either way there is a body, which is all the
  // row needs.
  AddStart(100, 100, 1, 0);
  Record(0).m_nAirTime = 5;  // a set-up spawn gives full air
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.text);
    qenGameMode* mode = Select(row.mode);
    PlayerMgr()->GetPlayer(0)->m_pObject = nullptr;
    if (row.body) {
      mode->CollectPlayerStarts();
      ASSERT_TRUE(mode->SpawnPlayer(0));
      // With the body in place but its definition removed, the level entry gets past the first
      // check and has to stop at the second.
      PlayerMgr()->GetPlayer(0)->m_pObject->m_pActorInfo = nullptr;
    }
    // Only an error of the engine's own type with the exact text will do. If the call returns, the
    // failure is recorded and the remaining rows still run.
    try {
      mode->PlayerEnteredLevel();
      ADD_FAILURE() << "no error";
    } catch (const qenException& e) {
      EXPECT_STREQ(e.GetMessage(), row.text);
    }
  }
  EXPECT_EQ(Record(0).m_nAirTime, 5) << "nobody set up after an error";
}

// A new game announces itself (developer line) and resets the players of the mode: the
// local player in single player, every connected one in cooperative play; entering the
// level sets each up at its body (cooperative frags back to 0).
TEST_F(GameModeTest, ANewGameAndTheLevelEntryResetAndSetUpThePlayersOfTheMode) {
  struct row_t {
    int32_t mode;
    const char* announce;
    std::vector<int32_t> players;  // reset by the new game and set up at the level entry
  };
  const row_t rows[] = {
      {GAMEMODE_SINGLEPLAYER, "-----qenGameModeSP::NewGame: Initializing a new game-----\n", {2}},
      {GAMEMODE_COOPERATIVE, "-----qenGameModeCooperative::NewGame: Initializing a new game-----\n", {0, 1, 2}},
  };
  // The announcement is a developer line, so it is printed only while the developer query says
  // yes. The earlier query is kept and put back at the end.
  const qenPlatform::developerQueryFn_t savedQuery = qenPlatform::SetDeveloperQuery([] { return true; });
  qenFixtures::BuildSquare(4096);
  for (int i = 0; i < 3; i++) {
    AddStart(100 + 100 * i, 100, 1, i);
  }
  LocalUserOn(2);
  // Has to follow LocalUserOn, which marks player 2 in use by itself; this call then settles the
  // flags as 0, 1 and 2.
  Connect(3);
  skarnActorInfo_s dude;
  // The players whose records carry the mark (a new game gives full health, a set-up full air).
  auto marked = [](bool health) {
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      if (health ? Record(id).m_wHealth == qenSkarnPlayer::NEW_GAME_HEALTH
                 : Record(id).m_nAirTime == qenSkarnPlayer::FULL_AIR) {
        ids.push_back(id);
      }
    }
    return ids;
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.mode);
    qenGameMode* mode = Select(row.mode);
    // Drops the text of the row before, so the announcement found below was printed by this row's
    // new game.
    qenGameTest::Printed().clear();
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      // Any value other than the new-game health will do. It is written to every record so that a
      // match afterwards can come from nothing but the reset.
      Record(id).m_wHealth = 5;
    }
    mode->NewGame();
    EXPECT_TRUE(qenGameTest::WasPrinted(row.announce));
    EXPECT_EQ(marked(true), row.players);

    // Bodies at the starts (single player: one, for the local player 2), with a definition.
    mode->CollectPlayerStarts();
    for (int32_t id = 0; id < 3; id++) {
      Record(id).m_pObject = nullptr;
      Record(id).m_nFrags = 7;
    }
    for (int32_t id = 0; id < 3; id++) {
      // The result is ignored on purpose: in single player the calls for players 0 and 1 are
      // refused, as the local player is 2.
      mode->SpawnPlayer(id);
    }
    for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
      if (qenSkarnObject* body = Record(id).m_pObject) {
        // The level entry refuses a body without a definition, so each body there is gets one. All
        // of them point to the single local object above.
        body->m_pActorInfo = &dude;
      }
      Record(id).m_nAirTime = 5;
    }
    mode->PlayerEnteredLevel();
    EXPECT_EQ(marked(false), row.players);
    for (int32_t id = 0; id < 3; id++) {
      // Cooperative entry turns the 7 into 0 for each of its three players. Single player leaves
      // frags alone, even for the player it sets up.
      EXPECT_EQ(Record(id).m_nFrags, row.mode == GAMEMODE_COOPERATIVE ? 0 : 7) << id;
    }
  }
  // Cleared here and not left to TearDown, because the bodies still point to dude, which ends with
  // this function.
  qenSkarnLevel::Clear();
  qenPlatform::SetDeveloperQuery(savedQuery);
}

// The modes reach the real records: the connected flag is the record's in-use flag, the
// local player is local user 0's record, a new game gives that record its new-game state,
// leaving the level resets it to level state 1; numbers outside 0-7 reach no record.
TEST_F(GameModeTest, TheModesReachThePlayerRecordsAndTheManager) {
  qenSkarnPlayerMgr& manager = *PlayerMgr();
  // Puts the manager into its ordinary one-player state: local user 0 on player 0, with that
  // record alone in use among those tested below.
  manager.InitLocalPlayers(1);
  const struct {
    int32_t id;
    bool connected;
  } connected[] = {{0, true}, {1, false}, {7, false}, {-1, false}, {8, false}};
  for (const auto& row : connected) {
    EXPECT_EQ(qenGameModePlayers::IsConnected(row.id), row.connected) << row.id;
  }
  qenSkarnPlayer* player = manager.GetPlayer(0);
  // Health, keys, weapon and flags are all moved away from their new-game values first, so that
  // each check below shows a write and not a value that was there before.
  player->m_wHealth = 5;
  player->m_keys = 0x3;
  player->m_wCurrentWeapon = 1;
  player->m_flags = 4;  // dead
  Select(GAMEMODE_SINGLEPLAYER)->NewGame();
  EXPECT_EQ(player->m_wHealth, qenSkarnPlayer::NEW_GAME_HEALTH);
  EXPECT_EQ(player->m_keys, 0);  // one player: no keys kept
  EXPECT_EQ(player->m_wCurrentWeapon, 0);
  EXPECT_EQ(player->m_flags, 0u);

  player->m_nPlayerState = 3;
  player->m_flags = 4;
  // Leaving resets the record for the level, not for a new game: the player state returns to 1 and
  // the dead flag goes, so the next level starts with a living player.
  qenSkarnGame::GameMode()->OnPlayerLeaveLevel(0);
  EXPECT_EQ(player->m_nPlayerState, 1);
  EXPECT_EQ(player->m_flags, 0u);

  // Local user 0 on player 2: the single-player mode's local player.
  LocalUserOn(2);
  EXPECT_TRUE(qenGameModePlayers::IsConnected(2));
  player = manager.GetPlayer(2);
  player->m_wHealth = 5;
  qenSkarnGame::GameMode()->NewGame();
  EXPECT_EQ(player->m_wHealth, qenSkarnPlayer::NEW_GAME_HEALTH);
  player->m_nPlayerState = 3;
  // The argument is 0 although the record expected to change is player 2's: single player resets
  // the local player's record, whichever number that is.
  qenSkarnGame::GameMode()->OnPlayerLeaveLevel(0);
  EXPECT_EQ(player->m_nPlayerState, 1);

  // Nothing for a number outside 0-7, with the manager's warning.
  qenGameTest::Printed().clear();
  EXPECT_EQ(qenGameModePlayers::Player(8), nullptr);
  EXPECT_FALSE(qenGameTest::Printed().empty());
  // There is no result to check; the call just has to return without touching a record, as -1
  // would index in front of the first one.
  qenGameModePlayers::ResetForLevel(-1);
  // Puts local user 0 back on player 0 after the switch to player 2.
  manager.InitLocalPlayers(1);
}

// Single player thinks for the local player unless an open menu page pauses it; cooperative
// play thinks for every connected player in number order.
TEST_F(GameModeTest, ATickThinksForThePlayersOfTheMode) {
  struct row_t {
    int32_t mode;
    bool menuOpen, menusEnabled;
    std::vector<int32_t> thinks;
  };
  // An open page pauses single player only while menus are enabled, so the row with a page open
  // and menus disabled still thinks. No menu setting holds back cooperative play, where a pause
  // would stop the game for the others too.
  const row_t rows[] = {
      {GAMEMODE_SINGLEPLAYER, false, true, {2}},
      {GAMEMODE_SINGLEPLAYER, true, true, {}},
      {GAMEMODE_SINGLEPLAYER, true, false, {2}},
      {GAMEMODE_COOPERATIVE, false, true, {0, 1, 3}},
      {GAMEMODE_COOPERATIVE, true, true, {0, 1, 3}},
  };
  // Every player a body (a think needs one); 0, 1 and 3 in use, local user 0 on player 2.
  qenFixtures::BuildSquare(4096);
  for (int i = 0; i < 4; i++) {
    AddStart(100 + 100 * i, 100, 1, i);
  }
  // Cooperative play is used for the spawning because it gives all four players a body, while
  // single player would give one to the local player alone. The bodies stay when the rows select
  // other modes.
  auto* coop = static_cast<qenGameModeCooperative*>(Select(GAMEMODE_COOPERATIVE));
  coop->CollectPlayerStarts();
  for (int32_t id = 0; id < 4; id++) {
    ASSERT_TRUE(coop->SpawnPlayer(id));
  }
  LocalUserOn(2);
  for (int32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    // Written after LocalUserOn, which would have switched player 2 on. With player 2 local but
    // not in use the two modes can be told apart: single player thinks for 2 regardless of the
    // flag, cooperative play leaves 2 out.
    Record(id).m_bActive = id == 0 || id == 1 || id == 3;
  }
  // Menu state is global and not reset by the fixture, so both values are kept and put back after
  // the rows.
  menu_s* const savedMenu = g_pCurrentMenu;
  const bool savedEnabled = g_bMenusEnabled;
  alignas(8) static char s_page[8];
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.mode << " " << row.menuOpen << " " << row.menusEnabled);
    g_pCurrentMenu = row.menuOpen ? reinterpret_cast<menu_s*>(s_page) : nullptr;  // only tested for null
    g_bMenusEnabled = row.menusEnabled;
    // A think decays the damage flash by two.
    for (int32_t id = 0; id < 4; id++) {
      Record(id).m_wDamageFlash = 10;
    }
    Select(row.mode)->Tick();
    std::vector<int32_t> thought;
    for (int32_t id = 0; id < 4; id++) {
      // A player who thought stands at 10 - 2 = 8, and one who did not still has 10.
      if (Record(id).m_wDamageFlash != 10) {
        thought.push_back(id);
      }
    }
    EXPECT_EQ(thought, row.thinks);
  }
  g_pCurrentMenu = savedMenu;
  g_bMenusEnabled = savedEnabled;
}

TEST_F(GameModeTest, AMonsterKillCreditsThePlayerBehindTheKiller) {
  qenFixtures::BuildSquare(4096);
  Connect(3);
  for (int i = 0; i < 3; i++) {
    AddStart(100 + 100 * i, 100, 1, i);
  }
  qenGameMode* coop = Select(GAMEMODE_COOPERATIVE);
  coop->CollectPlayerStarts();
  for (uint32_t id = 0; id < 3; id++) {
    coop->SpawnPlayer(static_cast<int32_t>(id));
  }
  // The frag has to be traced back to this body. Its sprite index is what the second row stores as
  // the missile's owner.
  qenSkarnObject* player2 = PlayerMgr()->GetPlayer(2)->m_pObject;
  ASSERT_NE(player2, nullptr);
  sprite_s* missile = qenFixtures::LevelBuilder::AddSprite(0, 50, 50, 0, 300);
  qenSkarnObject* missileObject = qenSkarnLevel::GetSpriteObject(static_cast<int>(missile->index));
  // Linked by hand so that the mode, which is handed the missile's object as the killer, can reach
  // the owner fields on its sprite.
  missileObject->m_pSpriteOwner = missile;
  // The dead monster, with a definition that may forbid credit for it.
  sprite_s* monster = qenFixtures::LevelBuilder::AddSprite(0, 60, 60, 0, 201);
  qenSkarnObject* monsterObject = qenSkarnLevel::GetSpriteObject(static_cast<int>(monster->index));
  skarnActorInfo_s monsterInfo;
  monsterObject->m_pActorInfo = &monsterInfo;
  // The mode is told of the death through the monster's AI and not its sprite. This one carries
  // just the owner link, which leads on to the definition and its flags.
  qenSkarnAI dead;
  dead.m_pObjectOwner = monsterObject;
  struct row_t {
    const char* what;
    int32_t playerOwner;
    int16_t owner;
    bool authority;
    uint32_t monsterFlags;
    int32_t credited;  // -1: nobody
  };
  // There are two ways to a player: the number in playerOwner, or the sprite index in owner whose
  // object is a player's body. The first row credits player 2 by number, the second by body. A
  // player number of 8 and a sprite index of 30000 are both out of range and must lead to nobody
  // without being used as an index.
  const row_t rows[] = {
      {"fired by player 2", 2, -1, true, 0, 2},
      {"owned by player 2's body", -1, static_cast<int16_t>(player2->m_pSpriteOwner->index), true, 0, 2},
      {"a client changes nothing", 2, -1, false, 0, -1},
      {"a monster that gives no frag", 2, -1, true, 0x20000, -1},
      {"other flags still credit", 2, -1, true, 0x10000, 2},
      {"player number 8", 8, -1, true, 0, -1},
      {"owner outside the sprites", -1, 30000, true, 0, -1},
      {"no player behind it", -1, -1, true, 0, -1},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    for (int32_t id = 0; id < 3; id++) {
      Record(id).m_nFrags = 0;
    }
    // Both owner fields, the flags and the demo switch are written for every row, as one missile
    // and one monster serve them all.
    missile->playerOwner = row.playerOwner;
    missile->owner = row.owner;
    monsterInfo.flags = row.monsterFlags;
    g_demoStore.bPlaying = !row.authority;  // a demo played back, like a client, has no say
    coop->OnDudeKilled(&dead, missileObject);
    for (int32_t id = 0; id < 3; id++) {
      EXPECT_EQ(Record(id).m_nFrags, id == row.credited ? 1 : 0) << id;
    }
  }
  // The demo switch is global, so it goes back off before anything else runs.
  g_demoStore.bPlaying = false;
  coop->OnDudeKilled(&dead, nullptr);  // no killer: nobody
  // The definition is a local object, while the monster lives on until TearDown clears the level,
  // so the link is cut here.
  monsterObject->m_pActorInfo = nullptr;
}

}  // namespace

namespace {

// Starts the modes cannot use as they stand: no xsprite (no player number), or no sector
// with a position in none.
TEST_F(GameModeTest, UnusableStartsAreWarnedAboutAndNeverGiveABodyInNoSector) {
  qenFixtures::BuildSquare(4096);
  sprite_s* bare = AddStart(100, 100, 1, -1);
  qenGameMode* sp = Select(GAMEMODE_SINGLEPLAYER);
  // The spawn still succeeds: a start without an xsprite is passed over with a warning, and the
  // player gets a body without it.
  EXPECT_TRUE(sp->SpawnPlayer(0));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenGameModeSP::SpawnPlayer: start sprite " + std::to_string(bare->index) +
                                      " has no xsprite\n"));
  EXPECT_TRUE(bare->ValidStat()) << "the start was not taken";

  // Placed far outside the 4096 square and then given sector -1, so neither the stored sector nor
  // a search by position can find a place for a body.
  sprite_s* outside = AddStart(900000, 900000, 1, 0);
  outside->sectnum = -1;
  qenGameModeCooperative* coop = static_cast<qenGameModeCooperative*>(Select(GAMEMODE_COOPERATIVE));
  coop->CollectPlayerStarts();
  // The length of 1 counts the sectorless start, since collecting asks for an xsprite and not for
  // a sector; the bare start is the one left out. The sector is checked later, when a body is
  // about to be made there.
  ASSERT_EQ(coop->GetStarts().Length(), 1u);
  PlayerMgr()->GetPlayer(0)->m_pObject = nullptr;
  EXPECT_TRUE(coop->SpawnPlayer(0));
  EXPECT_TRUE(qenGameTest::WasPrinted("CreatePlayerBody: start sprite " + std::to_string(outside->index) +
                                      " lies in no sector\n"));
  const qenSkarnObject* body = PlayerMgr()->GetPlayer(0)->m_pObject;
  ASSERT_NE(body, nullptr);
  // Whatever position is used in place of the bad start, the body must end up in a real sector,
  // because a negative number cannot index the sector table.
  EXPECT_GE(body->m_pSpriteOwner->sectnum, 0);
}

TEST_F(GameModeTest, ASinglePlayerDeathRestartsTheLevelAsANewGame) {
  qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
  qenGameMode* sp = Select(GAMEMODE_SINGLEPLAYER);
  // The global takes over this object once the old one is deleted. The respawn puts new level
  // information in its place, so the checks go through the global and no longer through this
  // pointer.
  auto* info = new qenSkarnLevelInfo;
  info->m_episode = 2;
  info->m_map = 3;
  info->m_mapFile = "E2M3.MAP";
  delete qenSkarnGame::g_pLevelInfo;
  qenSkarnGame::g_pLevelInfo = info;
  // Set to false first, so that true afterwards shows that the respawn asked for a new game.
  qenSkarnGame::g_bNewGame = false;
  sp->RespawnPlayer(PlayerMgr()->GetPlayer(0));
  EXPECT_TRUE(qenSkarnGame::g_bNewGame);
  EXPECT_EQ(qenSkarnGame::g_pGameStateLoop->m_pendingGameState, GAMESTATE_CHANGELEVEL);
  // By number: with no episode INI open, the new level information holds no file name.
  ASSERT_NE(qenSkarnGame::g_pLevelInfo, nullptr);
  EXPECT_STREQ(qenSkarnGame::g_pLevelInfo->m_mapFile.c_str(), "");
  // A level without episode and map numbers is restarted by its file name.
  qenSkarnGame::g_pLevelInfo->m_episode = 0;
  qenSkarnGame::g_pLevelInfo->m_map = 3;
  qenSkarnGame::g_pLevelInfo->m_mapFile = "MYLEVEL.MAP";
  // The first respawn left a level change pending, so it is cleared along with the new-game flag;
  // otherwise the second half would pass without doing anything.
  qenSkarnGame::g_pGameStateLoop->m_pendingGameState = GAMESTATE_NONE;
  qenSkarnGame::g_bNewGame = false;
  sp->RespawnPlayer(PlayerMgr()->GetPlayer(0));
  EXPECT_TRUE(qenSkarnGame::g_bNewGame);
  EXPECT_EQ(qenSkarnGame::g_pGameStateLoop->m_pendingGameState, GAMESTATE_CHANGELEVEL);
  EXPECT_STREQ(qenSkarnGame::g_pLevelInfo->m_mapFile.c_str(), "mylevel.map");
  qenSkarnGame::g_bNewGame = false;
  delete qenSkarnGame::g_pLevelInfo;
  // Nulled after the delete, so that later code finds no level information instead of a pointer to
  // a deleted one.
  qenSkarnGame::g_pLevelInfo = nullptr;
}

TEST_F(GameModeTest, ACooperativeRespawnLeavesTheOldBodyAndGivesFullHealth) {
  qenFixtures::BuildSquare(4096);
  // With one start, the old and the new body share it: cooperative starts are not used up, and a
  // body already standing there does not stop the spawn.
  AddStart(100, 100, 1, 0);
  qenGameMode* coop = Select(GAMEMODE_COOPERATIVE);
  coop->CollectPlayerStarts();
  ASSERT_TRUE(coop->SpawnPlayer(0));
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  // Kept from before the respawn, since the record's pointer moves to the new body and the old one
  // could not be reached through the player any more.
  const qenSkarnObject* old = player->m_pObject;
  ASSERT_NE(old, nullptr);
  coop->RespawnPlayer(player);
  ASSERT_NE(player->m_pObject, nullptr);
  EXPECT_NE(player->m_pObject, old);
  EXPECT_TRUE(old->m_pSpriteOwner->ValidStat()) << "the old body stays until its event";
  ASSERT_NE(player->m_pObject->GetXSprite(), nullptr);
  EXPECT_EQ(player->m_pObject->GetXSprite()->health, 1600);
}

}  // namespace
