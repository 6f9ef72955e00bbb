// Damage to a player's body (armour, god modes, friendly fire, pain, death, the kneeling
// fatality, the suicide statistic, the client's replay), the dead player's tic, drowning
// and the kill taunt on a harness level.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/definitions/DamageInfo.h"
#include "game/gameMode/GameMode.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/world/Object.h"
#include "tests/game/player/CommandTestSupport.h"
#include "tests/game/player/PlayerBodyTestSupport.h"

namespace {

using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;
using qenGameTest::ScriptCalls;
using qenPlayerTest::PlayerBodyTest;

// Hurts a player's body by calling Damage, the body's OnDamage or whole tics, and checks health,
// armour, flashes, flags, credited killers and the callbacks run. The first fixture spawns the
// body in a closed room and records a respawn request as a hook call; the tests on it step the
// dead player, the drowning and the taunt by hand. The second adds armour, callbacks, sounds and a
// recorder for statistics for the rules of a blow. Health, armour and damage count in sixteenths
// of a point, so 1600 is full health. Many tests reuse one player, clearing the death flags and
// restoring health before the next blow.
class PlayerDamageTest : public PlayerBodyTest {
 protected:
  // The room must exist before the body is spawned into its sector 0. The replaced hook makes a
  // respawn visible as an entry in HookCalls and lets the dead player stay as it is, so the same
  // body serves case after case.
  void SetUp() override {
    PlayerBodyTest::SetUp();
    qenFixtures::BuildSquare(4096, 0, -65536);
    m_body = Spawn(0, 2048, 2048);
    PlayerModeHooks().onPlayerDeath = [](qenSkarnPlayer* p) {
      HookCalls().push_back({"respawn", p->m_nPlayerNum, 0});
    };
  }
  void TearDown() override {
    Cvar_Find("g_explosionQuips")->ResetToDefault();
    PlayerBodyTest::TearDown();
  }
  // Points at the body of the level now loaded; a test that builds another level must spawn again
  // and assign it anew.
  qenSkarnObject* m_body = nullptr;
};

TEST_F(PlayerDamageTest, TheDeadPlayerFacesTheKillerAndTheViewSinksBack) {
  sprite_s* killer = qenFixtures::AddXSprite(0, 2048, 2048 - 512, 0, 201, STAT_DUDE);  // world +y of the body
  // The killer lies towards smaller map y, which is world +y and yaw 0. The other numbers must
  // leave the yaw at 1, including -7 and 5000, which would index outside the sprite list if they
  // were used unchecked.
  const struct {
    int32_t fragger;
    float yaw;
  } cases[] = {
      {static_cast<int32_t>(killer->index), 0.0f},
      {static_cast<int32_t>(m_body->m_pSpriteOwner->index), 1.0f},  // itself: unchanged
      {-1, 1.0f},
      {5000, 1.0f},  // from a snapshot: no such sprite
      {-7, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragger);
    m_body->m_yaw = 1.0f;
    m_player->m_nFraggerSprite = c.fragger;
    m_player->DeadThink();
    EXPECT_EQ(m_body->m_yaw, c.yaw);
  }
  // sin(min(ticks x 8, 1024)) x 60 - 60 in the table's integers.
  m_player->m_nDeathTicks = 0;
  const struct {
    int calls;
    float horizon;
  } views[] = {{1, static_cast<float>((((BSin(16) >> 15) * 120) >> 16) - 60)}, {31, 0.0f}, {32, -60.0f}, {10, -60.0f}};
  // The calls add up over the rows, and each adds 2 death ticks. After 32 calls the angle is 64 x
  // 8 = 512, a quarter turn, so 60 - 60 = 0. After 64 it is 128 x 8 = 1024, where the sine is zero
  // and the view is back at -60; the last ten calls show the angle held there.
  for (const auto& v : views) {
    for (int i = 0; i < v.calls; i++) {
      m_player->DeadThink();
    }
    EXPECT_EQ(m_player->m_fHorizon, v.horizon) << m_player->m_nDeathTicks;
  }
}

TEST_F(PlayerDamageTest, UseRespawnsAfterTheWaitOfTheModeWithAuthority) {
  // DeadThink adds its 2 ticks before it compares, and the wait must be exceeded: 358 + 2 = 360 is
  // too early in single player and 359 + 2 = 361 is enough. In cooperative play the same edge lies
  // at 60. The deathmatch rows are past their wait but lack the use button or the authority.
  const struct {
    int mode;
    int32_t ticks;  // before this tic's 2
    bool use, authority, respawn;
  } cases[] = {
      {0, 358, true, true, false}, {0, 359, true, true, true}, {1, 58, true, true, false},
      {1, 59, true, true, true},   {2, 100, false, true, false}, {2, 100, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.ticks);
    SetGameMode(c.mode);
    SetAuthority(c.authority);
    m_player->m_nDeathTicks = c.ticks;
    m_player->m_cmd.buttons = c.use ? B(INPUT_ACTION_USE) : 0;
    HookCalls().clear();
    m_player->DeadThink();
    EXPECT_EQ(HookCalls().size(), c.respawn ? 1u : 0u);
  }
  // A kneeling player is finished after 720 death ticks instead.
  SetAuthority(true);
  // The use button is still held from the last case and the deathmatch wait is long over, so the
  // empty hook list below also shows that a kneeling player cannot respawn.
  m_player->m_flags |= PF_FATALITY;
  // The first call reaches 720 and does nothing yet; the second reaches 722 and finishes the
  // player.
  m_player->m_nDeathTicks = 718;
  m_player->m_wDamageFlash = 0;
  m_body->m_lastDamageType = -1;
  HookCalls().clear();
  m_player->DeadThink();
  EXPECT_TRUE(HookCalls().empty());
  EXPECT_EQ(m_body->m_lastDamageType, -1);
  EXPECT_NE(m_player->m_flags & PF_FATALITY, 0u);
  m_player->DeadThink();
  // The finishing blow: 800 of type 2 through the body, flashing an eighth of it.
  EXPECT_EQ(m_body->m_lastDamageType, 2);
  EXPECT_EQ(m_player->m_wDamageFlash, 800 >> 3);
}

TEST_F(PlayerDamageTest, ASubmergedPlayerRunsOutOfAirAndChokesByTheGameGenerator) {
  // Drowning looks at the sector the eyes are in, so the sector gets extra data whose water flag
  // the test can switch.
  xsector_s& x = qenFixtures::AttachXSector(0);
  // Returns one number per tic that packs the whole state: air x 100000, drown counter x 10, and 1
  // when the player was hurt. Air 4 with no counter and no damage gives 400000. All state is set
  // again at the start, so two runs with one seed must give equal logs.
  auto run = [&](uint32_t seed) {
    SeedRandom(seed, 1, 0);
    x.bUnderwater = true;
    m_body->m_flags |= AF_SWIMMING;
    m_body->GetXSprite()->health = 1600;
    m_player->m_nEyeSector = 0;
    m_player->m_nAirTime = 8;
    m_player->m_wDrownCounter = 0;
    std::vector<int> log;
    for (int32_t tic = 0; tic < 40; tic++) {
      SetLevelTics(tic);
      // Full health at each step keeps the player alive for the whole run and makes the loss of
      // this one tic easy to read.
      m_body->GetXSprite()->health = 1600;
      m_body->m_lastDamageType = -1;
      m_player->UpdateDrowning();
      const int32_t taken = 1600 - m_body->GetXSprite()->health;
      log.push_back(m_player->m_nAirTime * 100000 + m_player->m_wDrownCounter * 10 + (taken != 0 ? 1 : 0));
      // A choke takes 48, which is 3 points, as damage type 4.
      if (taken != 0) {
        EXPECT_EQ(taken, 48) << tic;
        EXPECT_EQ(m_body->m_lastDamageType, 4) << tic;
      }
    }
    return log;
  };
  const std::vector<int> first = run(99);
  EXPECT_EQ(run(99), first);
  // Air 8: 4 on tic 0, 0 on tic 2; then the counter rises by 4 every even tic.
  EXPECT_EQ(first[0] / 100000, 4);
  EXPECT_EQ(first[1], first[0]) << "odd tics do nothing";
  // The air runs out on tic 2 and the counter makes its first step in the same tic. From tic 2 to
  // tic 38 there are 19 even tics, which gives 76 at the end.
  EXPECT_EQ(first[2] / 100000, 0);
  EXPECT_EQ(first[2] / 10 % 10000, 4);
  EXPECT_EQ(first[38] / 10 % 10000, 4 * 19);
  // The draws: damage when the 15-bit value is below counter / 2.
  SetRandomSeed(99);
  // Restarting the generator from the same seed replays the draws, one for each even tic once the
  // air is gone. The chance grows with the counter: on tic 2 the draw must be below 2, on tic 38
  // below 38. An extra draw anywhere in UpdateDrowning would shift this sequence.
  for (int tic = 2; tic < 40; tic += 2) {
    const int counter = 4 * (tic / 2);
    EXPECT_EQ(first[static_cast<size_t>(tic)] % 10, Random() < counter / 2 ? 1 : 0) << tic;
  }
  // Out of the water the air is full again.
  x.bUnderwater = false;
  m_player->UpdateDrowning();
  EXPECT_EQ(m_player->m_nAirTime, 1200);
  EXPECT_EQ(m_player->m_wDrownCounter, 0);
}

TEST_F(PlayerDamageTest, KillTauntsNeedTheOptionNoCooldownAndAFavourableDraw) {
  // Position 12 is just behind the opening \"Actor 231 { \", so the extra fields land inside the
  // existing definition. The definitions are loaded anew, so the body's info pointer has to be
  // fetched again on the next line.
  LoadActors(std::string(PLAYER_ACTOR).insert(12, "player.explodeTauntSFX_1 801 player.explodeTauntSFX_2 802 "));
  m_body->m_pActorInfo = ActorInfoDef().GetInfo(231);
  // The first row meets all three conditions and each later row breaks one: the draw, the option,
  // the cooldown. A refused taunt must leave the cooldown as it was instead of starting a new one.
  const struct {
    const char* quips;
    int32_t cooldown;
    uint32_t seed;
    bool taunt;
  } cases[] = {
      {"1", 0, 1, true},      // first draw 16838
      {"1", 0, 3889997443u, false},  // first draw 1: at most 8192
      {"0", 0, 1, false},
      {"1", 1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    Cvar_Find("g_explosionQuips")->Set(c.quips);
    m_player->m_nTauntCooldown = c.cooldown;
    SeedRandom(c.seed, 1, 0);
    HookCalls().clear();
    m_player->PlayKillTaunt();
    if (c.taunt) {
      ASSERT_EQ(HookCalls().size(), 1u);
      // Which of the two sounds plays is left open; the cooldown of 3600 starts either way.
      EXPECT_TRUE(HookCalls()[0].value == 801 || HookCalls()[0].value == 802);
      EXPECT_EQ(m_player->m_nTauntCooldown, 3600);
    } else {
      EXPECT_TRUE(HookCalls().empty());
      EXPECT_EQ(m_player->m_nTauntCooldown, c.cooldown);
    }
  }
}

// The body with two armour slots (the first against hitscan and explosions, the second
// against explosions), every damage callback defined, pain and death sounds for hitscan
// and explosions, and the social layer's requests recorded.
class PlayerDamageRulesTest : public PlayerDamageTest {
 protected:
  // These ids are the positions in the DefineCallbacks list and the numbers given in the actor
  // definition below. They also appear as the digit after F in what Callbacks() returns.
  static constexpr int ON_DAMAGE = 0, ENTER_FATALITY = 1, ON_DEATH = 2, FATALITY = 3;
  static constexpr int HITSCAN = 2, EXPLODE = 3;

  // Callbacks are defined before the actor that names them is loaded, and the damage records are
  // read after their file is written. The actor reload makes the body's info pointer stale, so it
  // is fetched again. Both records are cleared at the end to drop what spawning and loading left
  // in them.
  void SetUp() override {
    PlayerDamageTest::SetUp();
    // One argument count for each callback: the death callback takes the body, the kind and the
    // overkill, the others the body and a type or kind.
    DefineCallbacks({2, 2, 3, 2});
    LoadActors(std::string(PLAYER_ACTOR)
                   .insert(12,
                           "player.armor.numSlots 2 player.armor.protectSlot1_1 2 player.armor.protectSlot1_2 3 "
                           "player.armor.protectSlot2_1 3 actor.callback.onDamage 0 "
                           "player.callback.enterFatality 1 actor.callback.onDeath 2 player.callback.fatality 3 "));
    WriteDef("defs/playerDamage.txt",
             "PlayerDamage 2 { painSfx_1 500 painSfx_2 501 deathSfx_1 520 }\nPlayerDamage 3 { painSfx_1 510 }\n");
    DamageInfo().OnGameStart();
    m_body->m_pActorInfo = ActorInfoDef().GetInfo(231);
    m_player->m_armor.SetLength(2);
    m_player->m_armor[0] = m_player->m_armor[1] = 0;
    m_player->m_bActive = true;
    // The text holds the channel and the flags, as in \"sound 0 6\". The made-up return value 70 +
    // id lets a test prove that the channel of a given sound was stored: sound 520 comes back as
    // 590.
    m_sfx.play = [](qenSkarnObject* o, int id, int channel, int flags) {
      HookCalls().push_back(
          {"sound " + std::to_string(channel) + " " + std::to_string(flags), qenGameTest::SpriteOf(o), id});
      return 70 + id;
    };
    // The global will point at a member of this fixture, so the earlier pointer is kept and put
    // back in TearDown, before the recorder is destroyed.
    m_previousAchievements = qen::cSocialAchievements;
    qen::cSocialAchievements = &m_achievements;
    HookCalls().clear();
    ScriptCalls().clear();
  }
  void TearDown() override {
    // The sound records outlive a load: leave them empty for the next test.
    WriteDef("defs/playerDamage.txt", "PlayerDamage 2 { }\nPlayerDamage 3 { }\n");
    DamageInfo().OnGameStart();
    qen::cSocialAchievements = m_previousAchievements;
    cvarSvFriendlyFire.ResetToDefault();
    qenSkarnGame::DestroyGameMode();
    PlayerDamageTest::TearDown();
  }

  // Another player in the game with a body in the room.
  static qenSkarnPlayer* Other(uint32_t id, int32_t team = 0) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
    sprite_s* sprite = qenFixtures::AddXSprite(0, 1024, 1024, 0, 231, STAT_DUDE);
    sprite->object->Init(sprite, nullptr);
    player->m_pObject = sprite->object;
    sprite->object->m_pPlayer = player;
    player->m_bActive = true;
    player->m_nTeam = team;
    return player;
  }
  // A thing in the room, owned by a sprite and carrying a player number when asked.
  static qenSkarnObject* Thing(int16_t owner = -1, int32_t playerNumber = -1, uint16_t type = 401) {
    sprite_s* sprite = qenFixtures::AddXSprite(0, 3000, 3000, 0, type, STAT_THING);
    sprite->owner = owner;
    sprite->object->Init(sprite, nullptr);
    sprite->playerOwner = playerNumber;
    return sprite->object;
  }
  static int32_t SpriteNumber(const qenSkarnObject* o) { return qenGameTest::SpriteOf(o); }
  int32_t Health() const { return m_body->GetXSprite()->health; }
  // The callbacks run, as "id:arg,arg" with the sprite number first.
  static std::vector<std::string> Callbacks() {
    std::vector<std::string> out;
    for (const qenGameTest::scriptCall_t& call : ScriptCalls()) {
      std::string text = call.declaration.substr(5, call.declaration.find('(') - 5) + ":";
      for (size_t i = 0; i < call.args.size(); i++) {
        const qenSkarnScriptArg& arg = call.args[i];
        text += (i ? "," : "") + std::to_string(arg.kind == qenSkarnScriptArg::KIND_OBJECT
                                                    ? qenGameTest::SpriteOf(arg.object)
                                                    : arg.value);
      }
      out.push_back(text);
    }
    return out;
  }

  qenCommandTest::RecordingAchievements m_achievements;
  qenSocialAchievements* m_previousAchievements = nullptr;
};

// A slot that protects against the type takes between a quarter and seven eighths of the blow,
// growing with its armour. For 800 that is 200 to 700: armour 1600 takes 200 + 500 x 1600 / 3200 =
// 450, so 350 reaches the health and 1150 armour is left.
TEST_F(PlayerDamageRulesTest, ArmourGodModesAndDeathFollowTheRulesOfTheBlow) {
  struct row_t {
    const char* name;
    uint32_t flags;
    int16_t armour0, armour1;
    int type, amount;
    int32_t health;          // afterwards
    int16_t after0, after1;  // armour afterwards
    int16_t flash;
    bool dead;
  };
  // Slots are worked out from the full blow, not one after the other: two full ones take 700 each,
  // more than 800 together, and the health loses nothing. A slot cannot fall below zero, as armour
  // 1 shows. The flash is an eighth of the damage that got through, 350 >> 3 = 43, with 600 as its
  // cap.
  const row_t rows[] = {
      {"no armour", 0, 0, 0, HITSCAN, 160, 1440, 0, 0, 20, false},
      {"god mode", PF_GOD, 3200, 0, HITSCAN, 800, 1600, 3200, 0, 0, false},
      // q = 200, take = 200 + (700 - 200) x a / 3200.
      {"full armour absorbs 7/8", 0, 3200, 0, HITSCAN, 800, 1500, 2500, 0, 12, false},
      {"armour 1 absorbs 1/4", 0, 1, 0, HITSCAN, 800, 1000, 0, 0, 75, false},
      {"a slot not protecting the type", 0, 0, 3200, HITSCAN, 800, 800, 0, 3200, 100, false},
      {"two slots take everything", 0, 3200, 3200, EXPLODE, 800, 1600, 2500, 2500, 0, false},
      {"one slot of two", 0, 0, 1600, EXPLODE, 800, 1250, 0, 1150, 43, false},
      {"demigod stops at 1", PF_DEMIGOD, 0, 0, HITSCAN, 4000, 1, 0, 0, 500, false},
      {"a flash is capped at 600", 0, 0, 0, HITSCAN, 8000, 0, 0, 0, 600, true},
      {"death", 0, 0, 0, EXPLODE, 1600, 0, 0, 0, 200, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    m_body->GetXSprite()->health = 1600;
    // The rows reuse one body, so the death marks of an earlier row are removed on the body here
    // and on the player through its flags.
    m_body->m_flags &= ~AF_DEAD;
    m_player->m_flags = row.flags;
    m_player->m_wDamageFlash = 0;
    m_player->m_armor[0] = row.armour0;
    m_player->m_armor[1] = row.armour1;
    m_player->Damage(nullptr, row.type, row.amount);
    EXPECT_EQ(Health(), row.health);
    EXPECT_EQ(m_player->m_armor[0], row.after0);
    EXPECT_EQ(m_player->m_armor[1], row.after1);
    EXPECT_EQ(m_player->m_wDamageFlash, row.flash);
    EXPECT_EQ((m_player->m_flags & PF_DEAD) != 0, row.dead);
    EXPECT_EQ((m_body->m_flags & AF_DEAD) != 0, row.dead);
  }
}

TEST_F(PlayerDamageRulesTest, PainPlaysTheFirstSoundForHardBlowsAndTheCallbackSeesEveryHit) {
  // The blows stand at the edge of the rule: 160 must play the first sound, while 159 may play
  // either. Type 3 has a single sound, and type 6 has none and yet still reaches the damage
  // callback.
  SeedRandom(1, 1, 5);
  m_player->Damage(nullptr, HITSCAN, 160);
  m_player->Damage(nullptr, HITSCAN, 159);
  m_player->Damage(nullptr, EXPLODE, 16);
  m_player->Damage(nullptr, 6, 16);  // no sounds for this type
  const std::vector<qenGameTest::hookCall_t> sounds = Calls("sound");
  ASSERT_EQ(sounds.size(), 3u);
  EXPECT_EQ(sounds[0], (qenGameTest::hookCall_t{"sound 0 6", SpriteNumber(m_body), 500}));
  EXPECT_TRUE(sounds[1].value == 500 || sounds[1].value == 501);
  EXPECT_EQ(sounds[2], (qenGameTest::hookCall_t{"sound 0 6", SpriteNumber(m_body), 510}));
  const std::string body = std::to_string(SpriteNumber(m_body));
  EXPECT_EQ(Callbacks(), (std::vector<std::string>{"F0:" + body + ",2", "F0:" + body + ",2", "F0:" + body + ",3",
                                                    "F0:" + body + ",6"}));
  // The system generator picks the quieter blows' sounds; the game generator is untouched.
  EXPECT_EQ(GetRandomSeed(), 1u);
}

// The friend is recognised in three ways: by its own body, by the player number on a missile, and
// by the sprite that owns the missile. Own body, monsters and deathmatch stay outside the
// protection. The hurt rows take 160, leaving 1440 and a flash of 160 / 8 = 20.
TEST_F(PlayerDamageRulesTest, FriendlyFireRulesSpareTeamMatesUnlessTheOptionIsOn) {
  qenSkarnPlayer* mate = Other(1, 0);
  qenSkarnPlayer* rival = Other(2, 1);
  struct row_t {
    const char* name;
    int mode;
    const char* friendlyFire;
    qenSkarnObject* source;
    bool hurt;
  };
  const row_t rows[] = {
      {"cooperative, another player", 1, "0", mate->m_pObject, false},
      {"cooperative, a rocket carrying another player", 1, "0", Thing(-1, 1), false},
      {"cooperative, a rocket owned by another body", 1, "0", Thing(static_cast<int16_t>(SpriteNumber(mate->m_pObject))), false},
      {"cooperative with friendly fire", 1, "1", mate->m_pObject, true},
      {"cooperative, own body", 1, "0", m_body, true},
      {"cooperative, a monster", 1, "0", Thing(), true},
      {"team, same team", 3, "0", mate->m_pObject, false},
      {"team, other team", 3, "0", rival->m_pObject, true},
      {"deathmatch", 2, "0", mate->m_pObject, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    SetGameMode(row.mode);
    cvarSvFriendlyFire.Set(row.friendlyFire);
    m_body->GetXSprite()->health = 1600;
    m_player->m_wDamageFlash = 0;
    m_player->Damage(row.source, HITSCAN, 160);
    EXPECT_EQ(Health(), row.hurt ? 1440 : 1600);
    EXPECT_EQ(m_player->m_wDamageFlash, row.hurt ? 20 : 0) << "no flash either";
  }
}

TEST_F(PlayerDamageRulesTest, ADeathRecordsTheKillerAndEndsWithTheTriggersAndTheFrag) {
  // The triggers report to a listener on channel 10, whose command callback is F4: the
  // sector switching on sends 100, the body switching off 101.
  DefineCallbacks({2, 2, 3, 2, 2});
  WriteDef("defs/actors/listener.txt", "Actor 998 { actor.callback.command 4 }\n");
  // Loading the definitions again replaces the records, so the body must fetch its info before the
  // blow looks up the callbacks.
  ActorInfoDef().OnGameStart();
  m_body->m_pActorInfo = ActorInfoDef().GetInfo(231);
  sprite_s* listener = qenFixtures::AddXSprite(0, 512, 512, 0, 998, STAT_DECORATION);
  listener->GetXSprite()->rxID = 10;
  SetGameMode(2);
  // The frag is counted by the live game mode, so one is created once the mode is set; TearDown
  // destroys it.
  qenSkarnGame::CreateGameMode();
  qenSkarnPlayer* killer = Other(1);
  SeedRandom(1, 1, 0);  // the first game draw, 16838, brings no fatality
  xsector_s& xsector = qenFixtures::AttachXSector(0);
  xsector.triggerFlags = 0x10;
  xsector.txID = 10;
  xsector.cmd = 100;
  xsector.bTriggerOn = true;
  xsprite_s& bodyX = *m_body->GetXSprite();
  bodyX.health = 100;
  bodyX.bState = true;
  bodyX.txID = 10;
  bodyX.cmd = 101;
  bodyX.bTriggerOff = true;
  // The buckets are built from the channel numbers, so this has to come after the listener's rxID
  // is set.
  Trigger().BuildRxBuckets();
  // Health 100 minus 200 gives the -100 that the death callback receives, although the health
  // itself stops at 0. At 200 the blow is also over the 144 an explosion needs to count as kind 3.
  m_player->Damage(killer->m_pObject, EXPLODE, 200);
  const int32_t body = SpriteNumber(m_body);
  EXPECT_EQ(m_player->m_nFraggerPlayer, 1);
  EXPECT_EQ(m_player->m_nFraggerSprite, SpriteNumber(killer->m_pObject));
  EXPECT_EQ(killer->m_nLastVictim, body);
  EXPECT_EQ(killer->m_nFrags, 1);
  EXPECT_EQ(m_player->m_nDeathTicks, 0);
  EXPECT_EQ(m_player->m_flags & (PF_DEAD | PF_FATALITY), static_cast<uint32_t>(PF_DEAD));
  // Death callback with the kind and the overkill, after the damage callback; then the
  // triggers: leaving sector 0 switched it on, then the body was switched off.
  const std::string heard = "F4:" + std::to_string(listener->index);
  EXPECT_EQ(Callbacks(), (std::vector<std::string>{"F0:" + std::to_string(body) + ",3",
                                                    "F2:" + std::to_string(body) + ",3,-100", heard + ",100",
                                                    heard + ",101"}));
  EXPECT_TRUE(xsector.bState);
  EXPECT_FALSE(bodyX.bState);
  EXPECT_EQ(Calls("stop"), (std::vector<qenGameTest::hookCall_t>{{"stop", body, -1}}));
  EXPECT_EQ(GetRandomSeed(), 1u) << "a blow of 16 or more draws nothing";
}

TEST_F(PlayerDamageRulesTest, DeathKindsFollowTheBlow) {
  struct row_t {
    int type, amount;
    int kind;
  };
  // Below 16 the kind is 2 whatever the type. From 16 on it is the type itself, except that an
  // explosion below 144 counts as kind 0. The game mode here is cooperative, so the weak blows
  // kill outright instead of making the player kneel.
  const row_t rows[] = {{EXPLODE, 143, 0}, {EXPLODE, 144, 3}, {EXPLODE, 15, 2}, {6, 15, 2}, {6, 16, 6}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.type << " " << row.amount);
    // One unit of health and cleared player flags let the same body die again in every row. The
    // overkill is then 1 - amount, for instance 1 - 143 = -142.
    m_body->GetXSprite()->health = 1;
    m_player->m_flags = 0;
    ScriptCalls().clear();
    m_player->Damage(nullptr, row.type, row.amount);
    ASSERT_EQ(Callbacks().size(), 2u);
    EXPECT_EQ(Callbacks()[1], "F2:" + std::to_string(SpriteNumber(m_body)) + "," + std::to_string(row.kind) + "," +
                                  std::to_string(1 - row.amount));
  }
}

// A player walks off a safe floor onto lava in the live game: 16 of fire every second tic
// until the body dies, by its own hand: the deathmatch takes a frag from it, a single
// player hears it killed itself.
TEST_F(PlayerDamageRulesTest, LavaKillsAPlayerByItsOwnHand) {
  uint8_t* ownData = g_cSurfaceManager.m_pSurfaceData;
  const uint32_t ownLength = g_cSurfaceManager.m_dwSurfaceDataLength;
  // The manager keeps a pointer to this table rather than a copy, so the table is static, and the
  // manager's own pointer and length are put back at the end.
  static uint8_t s_lavaSurfaces[8] = {0, 0, 0, 14, 0, 0, 0, 0};  // tile 3: lava
  g_cSurfaceManager.m_pSurfaceData = s_lavaSurfaces;
  g_cSurfaceManager.m_dwSurfaceDataLength = 8;
  AddTile(0, 64, 64);  // the walls' picture
  struct row_t {
    const char* name;
    int mode;
    int32_t frags;
    std::vector<std::string> messages;
  };
  const row_t rows[] = {
      {"deathmatch", 2, -1, {}},
      {"single player", 0, 0, {"You killed yourself!"}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // A safe room and, east of it, a room of lava at the same height.
    qenFixtures::LevelBuilder builder;
    builder.AddSector(qenFixtures::SquareLoop(0, 0, 512), 0, -65536);
    builder.AddSector(qenFixtures::SquareLoop(512, 0, 512), 0, -65536);
    builder.Commit();
    qenSkarnLevel::PrepareLevel();
    // The picture of the second room's floor is the index into the surface table, which makes that
    // room lava while the first keeps a harmless surface.
    qenSkarnLevel::g_nSectors[1].floor.picnum = 3;
    // The new level needs a new body. It stands 32 map units west of the border at x 512 and faces
    // east, so walking forward leads onto the lava.
    m_body = Spawn(0, 480, 256, 0);
    m_body->m_pActorInfo = ActorInfoDef().GetInfo(231);
    m_player->m_bActive = true;
    m_player->m_nFrags = 0;
    SetGameMode(row.mode);
    qenSkarnGame::CreateGameMode();
    qenPlayerTest::HudMessages().clear();
    // The live mode thinks for the player in the play loop's tic.
    const auto tic = [this](uint32_t buttons) {
      m_player->m_cmd.buttons = buttons;
      PlayTic();
      m_player->m_prevCmd = m_player->m_cmd;
    };
    // In: the tic that crosses moved the body after its contacts, the next one burns.
    for (int i = 0; i < 60 && m_body->m_pSpriteOwner->sectnum != 1; i++) {
      tic(B(INPUT_ACTION_FORWARD));
    }
    ASSERT_EQ(m_body->m_pSpriteOwner->sectnum, 1);
    EXPECT_EQ(Health(), 1600);
    tic(0);
    EXPECT_EQ(Health(), 1600 - 16);
    // Standing there: every second tic 16 more, until the health is gone.
    m_body->GetXSprite()->health = 40;
    std::vector<int32_t> healths;
    for (int i = 0; i < 6; i++) {
      tic(0);
      healths.push_back(Health());
    }
    EXPECT_EQ(m_body->m_pSpriteOwner->sectnum, 1);
    EXPECT_EQ(healths, (std::vector<int32_t>{40, 24, 24, 8, 8, 0}));
    EXPECT_TRUE(m_player->m_flags & PF_DEAD);
    EXPECT_EQ(m_body->m_lastDamageType, 1) << "fire";
    // No other sprite or player is credited, although the death still costs the player a frag in
    // deathmatch.
    EXPECT_EQ(m_player->m_nFraggerPlayer, -1);
    EXPECT_EQ(m_player->m_nFraggerSprite, -1);
    EXPECT_EQ(m_player->m_nFrags, row.frags);
    EXPECT_EQ(qenPlayerTest::HudMessages(), row.messages);
    qenSkarnGame::DestroyGameMode();
  }
  g_cSurfaceManager.m_pSurfaceData = ownData;
  g_cSurfaceManager.m_dwSurfaceDataLength = ownLength;
}

TEST_F(PlayerDamageRulesTest, KillersAreFoundThroughOwnersAndProxySprites) {
  SetGameMode(2);
  qenSkarnPlayer* killer = Other(1);
  const int16_t killerBody = static_cast<int16_t>(SpriteNumber(killer->m_pObject));
  qenSkarnObject* monster = Thing();
  struct row_t {
    const char* name;
    qenSkarnObject* source;
    int32_t fraggerSprite, fraggerPlayer;
  };
  // A thing of type 431 names its player in data4 rather than through an owner. The number is
  // followed when that player is in the game; 9 and 5 are not, and the thing itself is then
  // recorded as the killer.
  auto proxy = [&](uint16_t data4) {
    qenSkarnObject* thing = Thing(-1, -1, 431);
    thing->GetXSprite()->data4 = data4;
    return thing;
  };
  qenSkarnObject* proxyOfKiller = proxy(1);
  qenSkarnObject* proxyOutside = proxy(9);
  qenSkarnObject* proxyOfAbsent = proxy(5);
  qenSkarnObject* badNumber = Thing(-1, 12);
  const row_t rows[] = {
      {"the killer's body", killer->m_pObject, killerBody, 1},
      {"a rocket carrying the killer's number", Thing(-1, 1), killerBody, 1},
      {"a rocket owned by the killer's body", Thing(killerBody), killerBody, 1},
      {"a monster", monster, SpriteNumber(monster), -1},
      {"a proxy naming the killer", proxyOfKiller, killerBody, 1},
      {"a proxy naming no player", proxyOutside, SpriteNumber(proxyOutside), -1},
      {"a proxy naming a player not in the game", proxyOfAbsent, SpriteNumber(proxyOfAbsent), -1},
      {"a rocket carrying a number past the players", badNumber, SpriteNumber(badNumber), -1},
      {"no source", nullptr, -1, -1},
      {"own body", m_body, -1, -1},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // A blow of 100 is too strong for a fatality, so each row ends in a plain death without a draw
    // even though the mode is deathmatch.
    m_body->GetXSprite()->health = 1;
    m_player->m_flags = 0;
    // Reset so that a victim recorded by an earlier row cannot pass for one recorded by this blow.
    killer->m_nLastVictim = -1;
    m_player->Damage(row.source, HITSCAN, 100);
    EXPECT_EQ(m_player->m_nFraggerSprite, row.fraggerSprite);
    EXPECT_EQ(m_player->m_nFraggerPlayer, row.fraggerPlayer);
    EXPECT_EQ(killer->m_nLastVictim, row.fraggerPlayer == 1 ? SpriteNumber(m_body) : -1);
  }
}

TEST_F(PlayerDamageRulesTest, AWeakKillingBlowInDeathmatchMayKneelUntilTheNextHit) {
  SetGameMode(2);
  qenSkarnPlayer* killer = Other(1);
  const int32_t body = SpriteNumber(m_body);
  SeedRandom(3889997443u, 1, 0);  // the first game draw, 1, brings the fatality
  // The blow must kill and stay below 16 to give the fatality a chance, and 15 against 15 health
  // does both.
  m_body->GetXSprite()->health = 15;
  m_player->Damage(killer->m_pObject, HITSCAN, 15);
  EXPECT_EQ(m_player->m_flags & (PF_DEAD | PF_FATALITY), static_cast<uint32_t>(PF_DEAD | PF_FATALITY));
  // The kneeling body keeps the killer's sprite as its target. The death sound already plays now,
  // and the channel it returned, 590, is stored on the body.
  EXPECT_EQ(m_body->GetXSprite()->targetIdx, SpriteNumber(killer->m_pObject));
  EXPECT_EQ(Calls("sound"), (std::vector<qenGameTest::hookCall_t>{{"sound 3 2", body, 520}}));
  EXPECT_EQ(m_body->m_soundChannel, 70 + 520);
  // The enter callback with the kind; no death callback and no frag yet.
  EXPECT_EQ(Callbacks(), (std::vector<std::string>{"F0:" + std::to_string(body) + ",2",
                                                    "F1:" + std::to_string(body) + ",2"}));
  EXPECT_EQ(killer->m_nFrags, 0);
  // The kneeling body still takes damage through the object's damage path, which ends it.
  ScriptCalls().clear();
  // Set by hand so that the finishing hit has a running animation to stop. This hit goes through
  // OnDamage because that path decides whether a body marked dead still takes damage: it does
  // while kneeling, and no longer once PF_FATALITY is gone.
  m_body->m_seqState.bPlaying = true;
  m_body->OnDamage(killer->m_pObject, EXPLODE, 400);
  EXPECT_EQ(m_player->m_flags & (PF_DEAD | PF_FATALITY), static_cast<uint32_t>(PF_DEAD));
  EXPECT_FALSE(m_body->m_seqState.bPlaying);
  EXPECT_EQ(Callbacks(), (std::vector<std::string>{"F0:" + std::to_string(body) + ",3",
                                                    "F3:" + std::to_string(body) + ",3"}));
  // Once it has ended, a dead body takes nothing more.
  ScriptCalls().clear();
  m_body->OnDamage(killer->m_pObject, EXPLODE, 400);
  EXPECT_TRUE(Callbacks().empty());
}

TEST_F(PlayerDamageRulesTest, FatalitiesFollowTheGameGeneratorAndRepeatFromOneSeed) {
  qenSkarnPlayer* killer = Other(1);
  // The log holds one entry per death and, last, the generator's state, so comparing two runs also
  // catches a draw that changed no result.
  auto run = [&](uint32_t seed, int mode) {
    SetGameMode(mode);
    SetRandomSeed(seed);
    std::vector<uint32_t> log;
    for (int i = 0; i < 40; i++) {
      m_body->GetXSprite()->health = 15;
      // Both death marks go before the next blow, so that all 40 blows are killing ones at the
      // weak strength.
      m_body->m_flags &= ~AF_DEAD;
      m_player->m_flags = 0;
      m_player->Damage(killer->m_pObject, HITSCAN, 15);
      log.push_back((m_player->m_flags & PF_FATALITY) != 0);
    }
    log.push_back(GetRandomSeed());
    return log;
  };
  const std::vector<uint32_t> first = run(77, 2);
  EXPECT_EQ(run(77, 2), first);
  SetRandomSeed(77);
  for (size_t i = 0; i < 40; i++) {
    // One draw belongs to each death, and a value up to and including 8192 makes the player kneel,
    // about one death in four. The replay stays in step only while Damage draws nothing else from
    // the game generator.
    EXPECT_EQ(first[i], Random() <= 8192 ? 1u : 0u) << i;
  }
  // Cooperative play never kneels and never draws.
  const std::vector<uint32_t> coop = run(77, 1);
  EXPECT_EQ(coop.back(), 77u);
  EXPECT_EQ(std::count(coop.begin(), coop.end() - 1, 1u), 0);
}

TEST_F(PlayerDamageRulesTest, OnlyOwnDoingInSinglePlayerCountsAsSuicide) {
  struct row_t {
    const char* name;
    int mode;
    qenSkarnObject* source;
    bool suicide;
  };
  const int16_t body = static_cast<int16_t>(SpriteNumber(m_body));
  // A missile counts as the player's own through its player number as well as through its owning
  // sprite. A missing source does not count as a suicide, and neither does the player's own blow
  // outside single player.
  const row_t rows[] = {
      {"own body", 0, m_body, true},
      {"a rocket carrying the player's number", 0, Thing(-1, 0), true},
      {"a rocket owned by the body", 0, Thing(body), true},
      {"a monster", 0, Thing(), false},
      {"no source", 0, nullptr, false},
      {"own body in cooperative play", 1, m_body, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    SetGameMode(row.mode);
    m_body->GetXSprite()->health = 1;
    m_player->m_flags = 0;
    m_achievements.requests.clear();
    qenPlayerTest::HudMessages().clear();
    m_player->Damage(row.source, HITSCAN, 100);
    EXPECT_TRUE(m_player->m_flags & PF_DEAD);
    EXPECT_EQ(m_achievements.requests,
              row.suicide ? std::vector<std::string>{"stat ACH_SUICIDE NumSuicides 10 1 0"} : std::vector<std::string>{});
    EXPECT_EQ(qenPlayerTest::HudMessages(),
              row.suicide ? std::vector<std::string>{"You killed yourself!"} : std::vector<std::string>{});
  }
  // A player without a local user gets the message but no statistic.
  PlayerMgr()->SetLocalUserActive(0, false);
  SetGameMode(0);
  m_body->GetXSprite()->health = 1;
  m_player->m_flags = 0;
  m_achievements.requests.clear();
  qenPlayerTest::HudMessages().clear();
  m_player->Damage(m_body, HITSCAN, 100);
  EXPECT_TRUE(m_achievements.requests.empty());
  EXPECT_EQ(qenPlayerTest::HudMessages(), std::vector<std::string>{"You killed yourself!"});
}

// On a client the last argument of Damage carries the host's flags, and these decide about death
// and kneeling, not the health worked out here. In the first row the health drops to 0 and the
// player still lives because the host has not said otherwise.
TEST_F(PlayerDamageRulesTest, AClientReplaysTheHostsDamageByTheSnapshotFlags) {
  SetAuthority(false);
  SetGameMode(2);
  struct row_t {
    const char* name;
    uint32_t before, snapshot;  // the record's flags and the host's
    int32_t health;             // before a drop of 100
    int32_t healthAfter;
    uint32_t after;  // PF_DEAD and PF_FATALITY afterwards
    const char* callbacks;  // besides the damage callback
  };
  // The change between the two flag columns selects the callback: newly dead runs F2, newly
  // kneeling F1, and a kneeling that is gone from the snapshot F3. Where nothing changes, only the
  // damage callback runs.
  const row_t rows[] = {
      {"the host says alive", 0, 0, 100, 0, 0, ""},
      {"the host says dead", 0, PF_DEAD, 100, 0, PF_DEAD, "F2"},
      {"the host says kneeling", 0, PF_DEAD | PF_FATALITY, 100, 0, PF_DEAD | PF_FATALITY, "F1"},
      {"the kneeling ends on the host", PF_DEAD | PF_FATALITY, PF_DEAD, 0, 0, PF_DEAD, "F3"},
      {"still kneeling on the host", PF_DEAD | PF_FATALITY, PF_DEAD | PF_FATALITY, 0, 0, PF_DEAD | PF_FATALITY, ""},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    m_body->GetXSprite()->health = row.health;
    m_player->m_flags = row.before;
    // Full armour against a type the slot protects from would take most of the blow with
    // authority. Here the whole 100 comes off the health and the armour stays at 3200.
    m_player->m_armor[0] = 3200;
    ScriptCalls().clear();
    m_player->Damage(nullptr, HITSCAN, 100, row.snapshot);
    EXPECT_EQ(Health(), row.healthAfter);
    EXPECT_EQ(m_player->m_flags & (PF_DEAD | PF_FATALITY), row.after);
    EXPECT_EQ(m_player->m_armor[0], 3200) << "armour is the host's business";
    std::string seen;
    for (const std::string& call : Callbacks()) {
      // The damage callback runs for any hit and would hide the difference between the rows, so it
      // is left out and just the names of the others are joined.
      if (call.rfind("F0:", 0) != 0) {
        seen += call.substr(0, call.find(':'));
      }
    }
    EXPECT_EQ(seen, row.callbacks);
  }
}

}  // namespace
