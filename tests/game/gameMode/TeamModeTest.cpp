/*
 * Exercises qenGameModeTeam inside a small test level: scoring by frags and captures, the two
 * flags, snapshots, saved records and the score functions used by the HUD and the network. The
 * fixture builds the arena, selects and starts the team mode, then clears the mode record, so a
 * test can compare whole lists of sounds and messages. A flag's place is spread over the player's
 * flag bits, the target fields of his xsprite and the state of the base, and Carry sets the three
 * together. Many tests walk a table of rows over one shared world, so each row first puts back
 * what the previous one changed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/network/NetBuffer.h"
#include "game/flow/Network.h"
#include "tests/game/gameMode/MultiplayerModeTestSupport.h"

namespace {

using qenGameTest::ModeRecord;
using strings = std::vector<std::string>;

// The carried flags are separate bits of m_flags, so one mask can stand for no flag, either flag
// or both.
constexpr uint32_t BLUE = qenGameModeTeam::CARRIES_BLUE;
constexpr uint32_t RED = qenGameModeTeam::CARRIES_RED;

// SetUp gives each test a freshly selected team mode. Of the eight player records four are
// connected, and tests use the rest to check how the mode treats absent players.
class TeamModeTest : public qenGameTest::MultiplayerModeTest {
 protected:
  void SetUp() override {
    MultiplayerModeTest::SetUp();
    BuildArena(4);
    Connect(4);
    // The downcast relies on Select returning the mode made for GAMEMODE_TEAM; any other argument
    // would make it invalid.
    m_team = static_cast<qenGameModeTeam*>(Select(GAMEMODE_TEAM));
    SpawnAll(m_team);
    m_team->NewGame();
    const char* names[] = {"Ann", "Bob", "Cid", "Dee", "Eve", "Fay", "Gus", "Hal"};
    for (int32_t id = 0; id < 8; id++) {
      Player(id)->m_name = names[id];
    }
    // Comes last so that nothing recorded while spawning and starting the game shows up in a
    // test's expected lists.
    ModeRecord() = qenGameTest::modeRecord_t();
  }

  // Player id carries the flags of the mask, its bases off (as a steal leaves them).
  void Carry(int32_t id, uint32_t flags) {
    // Only the two flag bits are replaced; the other bits of m_flags survive. Both bases are
    // rewritten as well: Carry(1, BLUE) switches the blue base off and the red one on, and
    // Carry(1, 0) puts both flags home. Flags held by another player are not taken from him.
    qenSkarnPlayer* player = Player(id);
    player->m_flags = (player->m_flags & ~(BLUE | RED)) | flags;
    xsprite_s* x = player->m_pObject->GetXSprite();
    // A target holds the sprite index of the flag's home base, with -1 for a flag not carried.
    x->blueFlagTarget = (flags & BLUE) ? static_cast<int32_t>(m_blueBase->index) : -1;
    x->redFlagTarget = (flags & RED) ? static_cast<int32_t>(m_redBase->index) : -1;
    m_blueBase->GetXSprite()->bState = !(flags & BLUE);
    m_redBase->GetXSprite()->bState = !(flags & RED);
  }
  static uint32_t Carried(int32_t id) { return Player(id)->m_flags & (BLUE | RED); }
  // The bound object as it is (the level's lookup would initialise it anew).
  static qenSkarnObject* ObjectOf(const sprite_s* sprite) { return sprite->object; }
  // Runs the event queue for a number of play tics.
  static void RunTics(int32_t tics) {
    // The mode's own Tick is not called here, so flash timers stand still and only queued events,
    // such as a dropped flag's return, move on.
    for (int32_t i = 0; i < tics; i++) {
      Trigger().EventQueue().Process();
    }
  }

  // Valid until another mode is selected. Tests that do so go through GetTeamScores, TeamScore or
  // SetTeamScore afterwards and leave this pointer alone.
  qenGameModeTeam* m_team = nullptr;
};

// Teams are dealt by the lowest bit of the player number, so player 5 joins team 1 without being
// connected, while the keys go to the connected players 0 to 3 alone.
TEST_F(TeamModeTest, ANewGameSplitsAllEightRecordsByParityAndClearsTheScores) {
  for (int32_t id = 0; id < 8; id++) {
    // Parity gives 0 or 1, so a 7 left behind would reveal a record the new game skipped.
    Player(id)->m_nTeam = 7;
    Player(id)->m_keys = 0;
  }
  m_team->m_teamScores[1] = 9;
  m_team->m_scoreFlashTimers[0] = 100;
  m_team->NewGame();
  EXPECT_TRUE(qenGameTest::WasPrinted("-----qenGameModeTeam::NewGame: Initializing a new game-----\n"));
  for (int32_t id = 0; id < 8; id++) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Player(id)->m_nTeam, id & 1) << "connected or not";
    EXPECT_EQ(Player(id)->m_keys, id < 4 ? 0xFF : 0);
  }
  // Every start of the scores: Init, the level start's start list and a new game.
  using reset_t = void (*)(qenGameModeTeam*);
  // Lambdas without captures convert to plain function pointers, which lets one loop run the three
  // calls over the same dirty scores and timers.
  const reset_t resets[] = {[](qenGameModeTeam* t) { t->Init(); },
                            [](qenGameModeTeam* t) { t->CollectPlayerStarts(); },
                            [](qenGameModeTeam* t) { t->NewGame(); }};
  for (reset_t reset : resets) {
    m_team->m_teamScores[0] = 3;
    m_team->m_teamScores[1] = -2;
    m_team->m_scoreFlashTimers[0] = 10;
    m_team->m_scoreFlashTimers[1] = 240;
    reset(m_team);
    EXPECT_EQ(m_team->m_teamScores[0], 0);
    EXPECT_EQ(m_team->m_teamScores[1], 0);
    EXPECT_EQ(m_team->m_scoreFlashTimers[0], 0);
    EXPECT_EQ(m_team->m_scoreFlashTimers[1], 0);
  }
  // The starts were collected again by the second reset, and the list must still end at four
  // entries rather than grow with each collection.
  EXPECT_EQ(m_team->GetStarts().Length(), 4u);
}

TEST_F(TeamModeTest, FlashTimersCountDownToZero) {
  // Each pair is the timer before and after one Tick. A negative timer is lifted to 0 instead of
  // counting further down: -7 gives 0, not -8.
  const int32_t rows[][2] = {{240, 239}, {2, 1}, {1, 0}, {0, 0}, {-7, 0}};
  for (const auto& row : rows) {
    m_team->m_scoreFlashTimers[0] = row[0];
    m_team->m_scoreFlashTimers[1] = row[0];
    m_team->Tick();
    EXPECT_EQ(m_team->m_scoreFlashTimers[0], row[1]) << row[0];
    EXPECT_EQ(m_team->m_scoreFlashTimers[1], row[1]) << row[0];
  }
}

// Players 0 and 2 play blue, 1 and 3 red; 5 is not connected.
TEST_F(TeamModeTest, AFragSignalsItsChannelAndScoresForTheKillersTeamOrAgainstTheVictims) {
  struct row_t {
    const char* what;
    int32_t victim, killer;
    // Replaces the parity team of the victim, which is how a row gets a team outside 0 and 1.
    int32_t victimTeam;
    bool authority;
    int32_t channel;    // receiver switched on, 0 none
    int32_t blue, red;  // scores after
    int32_t killerFrags, victimFrags;
  };
  // In these rows a kill between teams expects channel 15 and a team kill 16. Without a usable
  // killer the victim's team decides: 15 for team 0, otherwise 16. A suicide takes one point from
  // the team and one frag from the player, so "blue suicide" ends at blue -1 and frags -1.
  const row_t rows[] = {
      {"blue kills red", 1, 0, 1, true, 15, 1, 0, 1, 0},
      {"a team kill still scores", 2, 0, 0, true, 16, 1, 0, 1, 0},
      {"red kills blue", 0, 3, 0, true, 15, 0, 1, 1, 0},
      {"blue suicide", 0, 0, 0, true, 15, -1, 0, -1, -1},
      {"red suicide", 1, 1, 1, true, 16, 0, -1, -1, -1},
      {"red death without killer", 1, -1, 1, true, 16, 0, -1, 0, -1},
      {"killed by a player who left", 0, 5, 0, true, 15, -1, 0, 0, -1},
      {"a killer number outside the players", 0, 99, 0, true, 15, -1, 0, 0, -1},
      {"a team outside 0 and 1 loses a frag only", 2, 2, 5, true, 16, 0, 0, -1, -1},
      {"a client scores nothing", 1, 0, 1, false, 0, 0, 0, 0, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    SetAuthority(row.authority);
    m_team->m_teamScores[0] = m_team->m_teamScores[1] = 0;
    // The receiver switched on by the previous row would otherwise still read as on.
    m_channel15->GetXSprite()->bState = false;
    m_channel16->GetXSprite()->bState = false;
    for (int32_t id = 0; id < 8; id++) {
      Player(id)->m_nFrags = 0;
      Player(id)->m_nTeam = id & 1;
    }
    // Must follow the parity loop, which would overwrite the row's team.
    Player(row.victim)->m_nTeam = row.victimTeam;
    Player(row.victim)->m_nFraggerPlayer = row.killer;
    m_team->OnFrag(Player(row.victim));
    EXPECT_EQ(m_channel15->GetXSprite()->bState, row.channel == 15);
    EXPECT_EQ(m_channel16->GetXSprite()->bState, row.channel == 16);
    EXPECT_EQ(m_team->m_teamScores[0], row.blue);
    EXPECT_EQ(m_team->m_teamScores[1], row.red);
    EXPECT_EQ(m_team->m_scoreFlashTimers[0] + m_team->m_scoreFlashTimers[1], 0) << "frags never flash";
    // Keeps -1 and 99 from being used as player numbers. For a suicide killer and victim are one
    // record, which the victim's check below covers.
    if (row.killer >= 0 && row.killer < 8 && row.killer != row.victim) {
      EXPECT_EQ(Player(row.killer)->m_nFrags, row.killerFrags);
    }
    EXPECT_EQ(Player(row.victim)->m_nFrags, row.victimFrags);
  }
}

TEST_F(TeamModeTest, ATeamReachingTheFragLimitEndsTheLevelCaptureIncluded) {
  // 15 + 9 = 24 stays under the limit in force and the capture's 10 more make 34, which passes it.
  // The same amounts are credited to the player as frags.
  m_team->m_teamScores[0] = 15;
  m_team->AddTeamScore(Player(2), 9, true);
  EXPECT_EQ(LevelEnds(), 0);
  EXPECT_EQ(m_team->m_scoreFlashTimers[0], 240);
  EXPECT_EQ(Player(2)->m_nFrags, 9);
  m_team->AddTeamScore(Player(0), qenGameModeTeam::CAPTURE_SCORE, true);
  EXPECT_EQ(m_team->m_teamScores[0], 34);
  EXPECT_EQ(LevelEnds(), 1);
  // A limit of 0 switches the check off, so 99 + 1 = 100 does not end the level.
  cvarSvFragLimit.Set("0");
  m_team->m_teamScores[1] = 99;
  // Clears the state left by the level end above, so that the next LevelEnds speaks for the
  // following call alone.
  qenSkarnGame::g_pGameStateLoop->m_pendingGameState = 0;
  m_team->AddTeamScore(Player(1), 1, false);
  EXPECT_EQ(LevelEnds(), 0) << "no limit";
}

// Touching a base, by its type, whether its flag is home, the player's team and what he
// carries. Player 1 does the touching (names "Bob").
TEST_F(TeamModeTest, TouchingABaseStealsCapturesOrReturnsByTheTable) {
  struct row_t {
    const char* what;
    int32_t base;  // 145 or 146
    int32_t team;
    uint32_t carried;  // flags held (their bases off)
    // Only false has an effect: it switches the touched base off. A row whose player carries that
    // base's own flag already gets it switched off by Carry.
    bool baseHome;     // the touched base's own flag, when not carried by this player
    uint32_t carriedAfter;
    bool blueHomeAfter, redHomeAfter;
    int32_t sound;  // -1 none
    const char* text;
    int32_t blueScore, redScore;
  };
  // A capture needs the enemy flag in hand and the own flag at home. With RED carried and the blue
  // base on, a blue player scores 10 and both bases end up on; with the blue base off the same
  // touch changes nothing and he keeps the red flag.
  const row_t rows[] = {
      {"red steals blue", 145, 1, 0, true, BLUE, false, true, 8007, "Bob stole Blue Flag", 0, 0},
      {"red touches the empty blue base holding it", 145, 1, BLUE, false, BLUE, false, true, -1, nullptr, 0,
       0},
      {"blue captures red", 145, 0, RED, true, 0, true, true, 8001, "Bob captured Red Flag!", 10, 0},
      {"blue with red while blue is away", 145, 0, RED, false, RED, false, false, -1, nullptr, 0, 0},
      {"blue returns blue", 145, 0, BLUE, false, 0, true, true, 8003, "Bob returned Blue Flag", 0, 0},
      {"blue at his own base with nothing", 145, 0, 0, true, 0, true, true, -1, nullptr, 0, 0},
      {"blue steals red", 146, 0, 0, true, RED, true, false, 8006, "Bob stole Red Flag", 0, 0},
      {"red captures blue", 146, 1, BLUE, true, 0, true, true, 8000, "Bob captured Blue Flag!", 0, 10},
      {"red returns red", 146, 1, RED, false, 0, true, true, 8002, "Bob returned Red Flag", 0, 0},
      {"red with blue while red is away", 146, 1, BLUE, false, BLUE, false, false, -1, nullptr, 0, 0},
      {"a team outside 0 and 1", 145, 2, 0, true, 0, true, true, -1, nullptr, 0, 0},
      {"a negative team", 146, -1, 0, true, 0, true, true, -1, nullptr, 0, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    ModeRecord() = qenGameTest::modeRecord_t();
    m_team->m_teamScores[0] = m_team->m_teamScores[1] = 0;
    m_team->m_scoreFlashTimers[0] = m_team->m_scoreFlashTimers[1] = 0;
    qenSkarnPlayer* player = Player(1);
    player->m_nTeam = row.team;
    player->m_nFrags = 0;
    player->m_wPickupFlash = 0;
    Carry(1, row.carried);
    sprite_s* base = row.base == 145 ? m_blueBase : m_redBase;
    // Has to come after Carry, which switches on the base of every flag this player does not hold.
    if (!row.baseHome) {
      base->GetXSprite()->bState = false;  // its flag is out with someone else
    }
    m_team->TouchFlag(ObjectOf(base), player);
    EXPECT_EQ(Carried(1), row.carriedAfter);
    EXPECT_EQ(BaseOn(m_blueBase), row.blueHomeAfter);
    EXPECT_EQ(BaseOn(m_redBase), row.redHomeAfter);
    const xsprite_s* x = player->m_pObject->GetXSprite();
    // The flag bits and the xsprite targets must agree after a touch: a steal sets both, a capture
    // or return clears both.
    EXPECT_EQ(x->blueFlagTarget, (row.carriedAfter & BLUE) ? static_cast<int32_t>(m_blueBase->index) : -1);
    EXPECT_EQ(x->redFlagTarget, (row.carriedAfter & RED) ? static_cast<int32_t>(m_redBase->index) : -1);
    // A recorded sound is its number and 255 as text, for example "8007 255". The same list is
    // expected from the local and the network record, so a sound missing from either fails.
    const strings sounds = row.sound < 0 ? strings{} : strings{std::to_string(row.sound) + " 255"};
    EXPECT_EQ(ModeRecord().sounds, sounds);
    EXPECT_EQ(ModeRecord().netSounds, sounds);
    EXPECT_EQ(ModeRecord().broadcasts, row.text ? strings{row.text} : strings{});
    // Any touch that announces something also starts the player's pickup flash at 30.
    EXPECT_EQ(player->m_wPickupFlash, row.text ? 30 : 0);
    EXPECT_EQ(m_team->m_teamScores[0], row.blueScore);
    EXPECT_EQ(m_team->m_teamScores[1], row.redScore);
    // At most one of the two scores is nonzero in a row, so the sum is the player's own gain: 10
    // for a capture, else 0.
    const int32_t scored = row.blueScore + row.redScore;
    EXPECT_EQ(player->m_nFrags, scored);
    EXPECT_EQ(m_team->m_scoreFlashTimers[0], row.blueScore ? 240 : 0);
    EXPECT_EQ(m_team->m_scoreFlashTimers[1], row.redScore ? 240 : 0);
  }
  // A base without an xsprite is no flag.
  sprite_s* bare = qenFixtures::LevelBuilder::AddSprite(0, 500, 500, 0, 145, 3);
  Player(1)->m_nTeam = 1;
  // With both flags home and a red player at a blue base this touch would be a steal, so the
  // missing xsprite is the one thing that stops it.
  Carry(1, 0);
  m_team->TouchFlag(qenSkarnLevel::GetSpriteObject(static_cast<int>(bare->index)), Player(1));
  EXPECT_EQ(Carried(1), 0u);
}

// Follows one drop from the kill to the return: the flag sprite is made, an event is queued on it,
// and when the event runs the base is switched on and the sprite's object is marked for deletion.
TEST_F(TeamModeTest, ACarrierKilledDropsTheFlagWhichReturnsAfter1800TicksUntouched) {
  Carry(1, BLUE);
  qenSkarnObject* body = Player(1)->m_pObject;
  body->SetOriginZ(40.0f);  // in the air: the flag still lies on the floor
  body->UpdateSprite();
  Player(1)->m_nFraggerPlayer = 0;
  m_team->OnFrag(Player(1));
  const std::vector<sprite_s*> dropped = SpritesOfType(qenGameModeTeam::DROPPED_BLUE);
  ASSERT_EQ(dropped.size(), 1u);
  const sprite_s* flag = dropped[0];
  EXPECT_EQ(flag->statnum, 3);
  ASSERT_NE(flag->GetXSprite(), nullptr);
  EXPECT_EQ(flag->picnum, 3558);
  EXPECT_EQ(flag->xrepeat, 48);
  EXPECT_EQ(flag->yrepeat, 48);
  EXPECT_EQ(flag->pal, 10);
  EXPECT_EQ(flag->clipdist, 32);
  // The dropped flag remembers its home base by sprite index.
  EXPECT_EQ(flag->owner, static_cast<int16_t>(m_blueBase->index));
  EXPECT_EQ(flag->x, body->m_pSpriteOwner->x);
  EXPECT_EQ(flag->y, body->m_pSpriteOwner->y);
  EXPECT_EQ(flag->z, 0) << "resting on the floor";
  EXPECT_EQ(body->GetXSprite()->blueFlagTarget, -1);
  EXPECT_EQ(Carried(1), 0u);
  // The return hangs on an event bound to the dropped sprite's index, so it can be cancelled
  // together with that sprite.
  const qenSkarnEvent* event = EventOn(flag->index);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->delay, 1800);
  EXPECT_EQ(event->command, 20);
  EXPECT_EQ(event->type, 3);
  EXPECT_EQ(event->callbackID, -3);
  EXPECT_EQ(ModeRecord().sounds, strings{"8005 255"});
  EXPECT_EQ(ModeRecord().broadcasts, strings{"Bob dropped Blue Flag"});
  EXPECT_FALSE(BaseOn(m_blueBase));

  ModeRecord() = qenGameTest::modeRecord_t();
  // The delay of 1800 runs out in 900 queue calls, two ticks to a call: after 899 calls 1798 have
  // passed and the base is still empty.
  RunTics(899);
  EXPECT_FALSE(BaseOn(m_blueBase)) << "not yet";
  RunTics(1);
  EXPECT_TRUE(BaseOn(m_blueBase));
  EXPECT_EQ(ModeRecord().sounds, strings{"8003 255"});
  EXPECT_EQ(ModeRecord().broadcasts, strings{"Blue Flag returned to base."});
  // Deletion is deferred, so the sprite and its object can still be read here.
  EXPECT_TRUE(ObjectOf(flag)->IsPost()) << "queued for deletion";
}

TEST_F(TeamModeTest, ADeathDropsBlueThenRedAndAPickedUpFlagNeverReturnsByItself) {
  Carry(1, BLUE | RED);
  Player(1)->m_nFraggerPlayer = -1;
  m_team->OnFrag(Player(1));
  const std::vector<sprite_s*> blue = SpritesOfType(qenGameModeTeam::DROPPED_BLUE);
  const std::vector<sprite_s*> red = SpritesOfType(qenGameModeTeam::DROPPED_RED);
  ASSERT_EQ(blue.size(), 1u);
  ASSERT_EQ(red.size(), 1u);
  // The lower sprite index shows that the blue flag was created first, the same order as the
  // sounds and messages below.
  EXPECT_LT(blue[0]->index, red[0]->index);
  EXPECT_EQ(red[0]->pal, 2);
  EXPECT_EQ(red[0]->owner, static_cast<int16_t>(m_redBase->index));
  EXPECT_EQ(ModeRecord().sounds, (strings{"8005 255", "8004 255"}));
  EXPECT_EQ(ModeRecord().broadcasts, (strings{"Bob dropped Blue Flag", "Bob dropped Red Flag"}));

  // Blue player 0 picks up his own flag and takes it home.
  ModeRecord() = qenGameTest::modeRecord_t();
  qenSkarnObject* flag = ObjectOf(blue[0]);
  // A player can pick up his own team's dropped flag. That makes him a carrier like any other, and
  // the flag counts as home only once he touches his base.
  m_team->TouchFlag(flag, Player(0));
  m_team->TouchFlag(flag, Player(2));  // taken already this tic
  EXPECT_EQ(Carried(0), BLUE);
  EXPECT_EQ(Carried(2), 0u);
  EXPECT_EQ(Player(0)->m_pObject->GetXSprite()->blueFlagTarget, static_cast<int32_t>(m_blueBase->index));
  EXPECT_EQ(Player(0)->m_wPickupFlash, 30);
  EXPECT_EQ(ModeRecord().hud, strings{"0 Blue Flag"});
  EXPECT_EQ(ModeRecord().objectSounds,
            strings{std::to_string(Player(0)->m_pObject->m_pSpriteOwner->index) + " 775"});
  EXPECT_TRUE(flag->IsPost());
  EXPECT_EQ(EventOn(blue[0]->index), nullptr) << "its return event went with it";
  m_team->TouchFlag(ObjectOf(m_blueBase), Player(0));
  EXPECT_EQ(ModeRecord().broadcasts, strings{"Ann returned Blue Flag"});
  EXPECT_TRUE(BaseOn(m_blueBase));

  // Red player 3 carries the dropped red flag; nothing brings it home by itself.
  ModeRecord() = qenGameTest::modeRecord_t();
  m_team->TouchFlag(ObjectOf(red[0]), Player(3));
  EXPECT_EQ(Carried(3), RED);
  // Longer than the 900 calls a return takes, so an event that had survived the pickup would have
  // fired by now.
  RunTics(1000);
  EXPECT_FALSE(BaseOn(m_redBase));
  EXPECT_TRUE(ModeRecord().broadcasts.empty());
}

// A carrier who leaves the game or the level never drops his flag: it goes home.
TEST_F(TeamModeTest, AFlagOfACarrierWhoLeavesReturnsToItsBase) {
  struct row_t {
    const char* what;
    bool disconnect;  // else the level ends for him
  };
  for (const row_t& row : {row_t{"disconnected", true}, row_t{"left the level", false}}) {
    SCOPED_TRACE(row.what);
    ModeRecord() = qenGameTest::modeRecord_t();
    // The first row leaves the player inactive, so he is made active again before the next one.
    Player(1)->m_bActive = true;
    Carry(1, BLUE);
    if (row.disconnect) {
      Player(1)->m_bActive = false;
      // A lost connection is noticed by the mode's Tick, whereas leaving the level returns the
      // flag within the call itself.
      m_team->Tick();
    } else {
      m_team->OnPlayerLeaveLevel(1);
    }
    EXPECT_TRUE(BaseOn(m_blueBase));
    EXPECT_EQ(Carried(1), 0u);
    EXPECT_EQ(ModeRecord().sounds, strings{"8003 255"});
    EXPECT_EQ(ModeRecord().broadcasts, strings{"Blue Flag returned to base."});
    // The return cleared the carried bit, so a further Tick finds nothing to send home and repeats
    // no message.
    m_team->Tick();
    EXPECT_EQ(ModeRecord().broadcasts.size(), 1u) << "once";
  }
}

TEST_F(TeamModeTest, SnapshotsCarryBothScoresBigEndianAndFlashOnlyAChange) {
  // Four different bytes make a wrong byte order visible, and -2 (0xFFFFFFFE) checks that the sign
  // survives.
  m_team->m_teamScores[0] = 0x01020304;
  m_team->m_teamScores[1] = -2;
  qenNetBuffer buffer;
  m_team->WriteSnapshot(buffer);
  const uint8_t expected[] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE};
  ASSERT_EQ(buffer.GetSize(), sizeof(expected));
  EXPECT_EQ(std::memcmp(buffer.GetData(), expected, sizeof(expected)), 0);

  struct row_t {
    const char* what;
    uint64_t bytes;  // of the written 8 given to the reader
    int32_t blueBefore, redBefore;
    int32_t blue, red;
    bool blueFlash, redFlash, error;
  };
  // A flash starts when the score read differs from the one held before. With 6 bytes the blue
  // score is whole but red has two of its four, so red reads as 0 and the error is set: a previous
  // 7 flashes, a previous 0 does not.
  const row_t rows[] = {
      {"unchanged", 8, 0x01020304, -2, 0x01020304, -2, false, false, false},
      {"red changed", 8, 0x01020304, 5, 0x01020304, -2, false, true, false},
      {"both changed", 8, 0, 0, 0x01020304, -2, true, true, false},
      {"short: red reads 0", 6, 0x01020304, 7, 0x01020304, 0, false, true, true},
      {"short, red already 0", 6, 0x01020304, 0, 0x01020304, 0, false, false, true},
      {"empty", 0, 3, 4, 0, 0, true, true, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    qenNetBuffer in;
    in.Resize(64);
    for (uint64_t i = 0; i < row.bytes; i++) {
      in.WriteByte(expected[i]);
    }
    // Rewinds to the start, since writing left the position behind the last byte.
    in.SetPosition(0);
    m_team->m_teamScores[0] = row.blueBefore;
    m_team->m_teamScores[1] = row.redBefore;
    m_team->m_scoreFlashTimers[0] = m_team->m_scoreFlashTimers[1] = 0;
    m_team->ReadSnapshot(in);
    EXPECT_EQ(m_team->m_teamScores[0], row.blue);
    EXPECT_EQ(m_team->m_teamScores[1], row.red);
    EXPECT_EQ(m_team->m_scoreFlashTimers[0], row.blueFlash ? 240 : 0);
    EXPECT_EQ(m_team->m_scoreFlashTimers[1], row.redFlash ? 240 : 0);
    EXPECT_EQ(in.HasError(), row.error);
  }
}

TEST_F(TeamModeTest, ASavedTeamModeHasFiveBlocksAndReadsBackEqual) {
  m_team->m_teamScores[0] = 7;
  m_team->m_teamScores[1] = -3;
  m_team->m_scoreFlashTimers[0] = 100;
  qenArchive save;
  save.WriteObject(m_team);
  qenArchive outer(save.GetData(), static_cast<uint64_t>(save.GetSize()));
  qenArchive record;
  ASSERT_TRUE(outer.ReadArchive(record));
  ASSERT_EQ(record.GetBlockCount(), 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.GetBlockData(0)), "qenGameModeTeam");
  qenArchive starts;
  record.SetCurrentBlock(1);
  ASSERT_TRUE(record.ReadArchive(starts));
  EXPECT_EQ(starts.GetBlockCount(), 4);
  int32_t size = 0;
  const uint8_t* scores = record.GetBlockData(3, &size);
  // Little-endian, unlike the snapshot: the words 8 and 1, then both scores in one chunk of 8
  // bytes, 7 and -3 (0xFFFFFFFD).
  const uint8_t scoreBytes[] = {8, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF};
  // Stops the test before the comparison could read past a shorter block.
  ASSERT_GE(size, 16);
  EXPECT_EQ(std::memcmp(scores, scoreBytes, sizeof(scoreBytes)), 0);

  // A second reader over the same bytes, because the first has already moved past the record.
  qenArchive reader(save.GetData(), static_cast<uint64_t>(save.GetSize()));
  qenObject* loaded = reader.ReadObject();
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(loaded->IsKindOf(&qenGameModeTeam::s_runtimeClass));
  const auto* copy = static_cast<qenGameModeTeam*>(loaded);
  EXPECT_EQ(copy->m_teamScores[0], 7);
  EXPECT_EQ(copy->m_teamScores[1], -3);
  EXPECT_EQ(copy->m_scoreFlashTimers[0], 100);
  EXPECT_EQ(copy->m_scoreFlashTimers[1], 0);
  ASSERT_EQ(copy->GetStarts().Length(), 4u);
  for (uint32_t i = 0; i < 4; i++) {
    // The starts must lead back to the very sprites of the running level, not to copies of them.
    EXPECT_EQ(copy->GetStarts()[i].sprite, m_team->GetStarts()[i].sprite);
    EXPECT_EQ(copy->GetStarts()[i].xsprite, m_team->GetStarts()[i].xsprite);
  }
  // The object returned by ReadObject belongs to the caller.
  delete loaded;
}

TEST_F(TeamModeTest, ADamagedScoreBlockReadsAsZeroScoresWithAWarning) {
  // A record with the start list and a scores block whose chunks are 4 bytes wide.
  qenArchive record;
  // 15 characters and the closing zero make 16 bytes.
  record.AddBlock("qenGameModeTeam", 16);
  const int32_t id = 0;
  record.AddBlock(&id, 4);
  record.AddArchive(qenArchive());
  qenChunkList narrow;
  // Not zero, so that a reader accepting the narrow chunk would show up as a score of 9.
  const int32_t value = 9;
  narrow.AddChunk(&value, 4);
  record.AddBlock(narrow.GetData(), narrow.GetDataSize());
  qenArchive save;
  save.AddArchive(record);
  qenArchive reader(save.GetData(), static_cast<uint64_t>(save.GetSize()));
  qenObject* loaded = reader.ReadObject();
  ASSERT_NE(loaded, nullptr);
  const auto* copy = static_cast<qenGameModeTeam*>(loaded);
  EXPECT_EQ(copy->m_teamScores[0], 0);
  EXPECT_EQ(copy->m_teamScores[1], 0);
  EXPECT_NE(Warnings().find("qenGameModeTeam::Deserialize: damaged team scores"), std::string::npos);
  delete loaded;
}

TEST_F(TeamModeTest, TheHudReadsTheLiveTeamScores) {
  m_team->m_teamScores[1] = 12;
  m_team->m_scoreFlashTimers[1] = 40;
  // The -1 values show that GetTeamScores writes its output and does not leave the arrays as they
  // were.
  int32_t scores[2] = {-1, -1}, timers[2] = {-1, -1};
  GetTeamScores(scores, timers);
  EXPECT_EQ(scores[0], 0);
  EXPECT_EQ(scores[1], 12);
  EXPECT_EQ(timers[1], 40);
  // In a mode without team scores the function still fills the arrays, with zeros, so the 12 and
  // 40 read before do not linger.
  Select(GAMEMODE_SKARNBATH);
  GetTeamScores(scores, timers);
  EXPECT_EQ(scores[1], 0);
  EXPECT_EQ(timers[1], 0);
}

TEST_F(TeamModeTest, TheNetworksScoresCommandReadsAndSetsTheLiveTeamScores) {
  m_team->m_teamScores[0] = 12;
  m_team->m_teamScores[1] = -3;
  // Teams outside 0 and 1 read as 0 instead of indexing past the two scores.
  const struct {
    int team;
    int32_t score;
  } reads[] = {{0, 12}, {1, -3}, {2, 0}, {-1, 0}};
  for (const auto& r : reads) {
    EXPECT_EQ(TeamScore(r.team), r.score) << r.team;
  }
  SetTeamScore(1, 40);
  SetTeamScore(2, 5);  // a team outside 0 and 1 changes nothing
  SetTeamScore(-1, 5);
  EXPECT_EQ(m_team->m_teamScores[0], 12);
  EXPECT_EQ(m_team->m_teamScores[1], 40);
  EXPECT_EQ(m_team->m_scoreFlashTimers[1], 0) << "the host's scores only store";

  // Without a team mode a set score has nowhere to go, and reading it gives 0 rather than 99.
  Select(GAMEMODE_SKARNBATH);
  SetTeamScore(0, 99);
  EXPECT_EQ(TeamScore(0), 0);
}

}  // namespace
