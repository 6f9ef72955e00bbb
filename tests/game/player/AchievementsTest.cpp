// Achievement rules: kills and level exits keyed by the map's CRC, the single-player
// test, the tic limits, the killer's local user through owners, and the save block.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/level/Level.h"
#include "tests/game/player/CommandTestSupport.h"
#include "tests/social/SocialTestSupport.h"

namespace {

using qenCommandTest::CommandTestBase;

// Values for g_mapCRC that select a rule. The kill level is also in the episode table, so a normal
// exit from it unlocks ACH_EPISODE_6.
constexpr uint32_t SPEEDRUN_KILL_LEVEL = 0xd075d590u;
constexpr uint32_t SPEEDRUN_EXIT_LEVEL = 0xd64d2666u;
constexpr uint32_t INNOCENTS_LEVEL = 0xa6465024u;

// Feeds kills and exits straight into m_achievementState and compares the requests that reach the
// recording service, written as text such as "unlock ACH_HAND 0". The last number is the local
// user.
class AchievementsTest : public CommandTestBase {
 protected:
  void SetUp() override {
    CommandTestBase::SetUp();
    qenSkarnGame::g_levelTics = 0;
  }
  void TearDown() override {
    // The CRC and the tics are globals that outlive the fixture; a CRC left behind would switch on
    // a level's rule in a later test.
    qenSkarnLevel::g_mapCRC = 0;
    qenSkarnGame::g_levelTics = 0;
    CommandTestBase::TearDown();
  }
  // A bound actor of the type in the first room.
  qenSkarnObject* Actor(uint16_t type, int16_t owner = -1) {
    sprite_s* sprite = AddSprite(0, 1024, 1024, 0, type, STAT_DUDE);
    sprite->owner = owner;
    sprite->object->Init(sprite, nullptr);
    return sprite->object;
  }
  static void AllScales(int32_t value) {
    for (int32_t& scale : qenSkarnGame::g_difficultyScales) {
      scale = value;
    }
  }
  // Hands over the requests and empties the list, so an expectation sees just what was asked for
  // since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> requests = m_achievements.requests;
    m_achievements.requests.clear();
    return requests;
  }
};

TEST_F(AchievementsTest, TheThirdCountedSpeedrunDeathUnlocksAndSkipsTheLaterSteps) {
  qenSkarnLevel::g_mapCRC = SPEEDRUN_KILL_LEVEL;
  AllScales(3);
  qenSkarnObject* body = m_player->m_pObject;
  qenSkarnObject* target = Actor(251);
  m_achievementState.OnKill(target, body);
  m_achievementState.OnKill(target, body);
  EXPECT_TRUE(Take().empty());
  m_achievementState.OnKill(target, body);
  EXPECT_EQ(Take(), std::vector<std::string>{"unlock ACH_SPEEDRUN_E6M8 0"});
  // The unlock belongs to the third death alone: a fourth raises the count to 4 but asks for
  // nothing again.
  m_achievementState.OnKill(target, body);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(m_achievementState.m_nSpeedrunKills, 4);
}

TEST_F(AchievementsTest, SpeedrunDeathsCountOnlyUnderEveryCondition) {
  struct row_t {
    const char* name;
    int32_t scale;
    int32_t tics;
    int session;
    uint32_t crc;
    int32_t counted;
  };
  // Each row after the first breaks one condition and keeps the others, so a count of 0 can be put
  // down to that condition. 10800 tics is the last value inside the limit and 10801 the first
  // outside.
  const std::vector<row_t> rows = {
      {"all conditions", 3, 10800, 0, SPEEDRUN_KILL_LEVEL, 1},
      {"a scale at 2", 2, 0, 0, SPEEDRUN_KILL_LEVEL, 0},
      {"past the tic limit", 3, 10801, 0, SPEEDRUN_KILL_LEVEL, 0},
      {"a host is no single player", 3, 0, qenNetwork::STATE_HOSTING, SPEEDRUN_KILL_LEVEL, 0},
      {"another level", 3, 0, 0, SPEEDRUN_EXIT_LEVEL, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // The count would otherwise carry over from the row before.
    m_achievementState.Clear();
    AllScales(3);
    // One scale below 3 is enough to stop the count, even with the others left at 3.
    qenSkarnGame::g_difficultyScales[15] = row.scale;
    qenSkarnGame::g_levelTics = static_cast<uint32_t>(row.tics);
    qenNetwork::SetSessionState(row.session);
    qenSkarnLevel::g_mapCRC = row.crc;
    // No killer is given, so the speedrun count does not depend on who made the kill.
    m_achievementState.OnKill(Actor(251), nullptr);
    EXPECT_EQ(m_achievementState.m_nSpeedrunKills, row.counted);
  }
}

TEST_F(AchievementsTest, KillsCountForTheLocalUserBehindTheKiller) {
  // Local user 1 plays as player 3, so a user number and a player number cannot be mistaken for
  // each other in the results.
  PlayerMgr()->SetClientPlayerID(1, 3);
  PlayerMgr()->SetLocalUserActive(1, true);
  qenSkarnPlayer& second = Player(3);
  qenSkarnObject* secondBody = GiveBody(second, 2048, 2048);
  // The missile has no player of its own; its owner field names the second player's body, and the
  // rule has to follow it to reach user 1.
  qenSkarnObject* missile = Actor(302, static_cast<int16_t>(secondBody->m_pSpriteOwner->index));
  qenSkarnObject* monster = Actor(210);
  // Sprite 30000 was not made in this scene, so following this owner must end without a user.
  qenSkarnObject* badOwner = Actor(302, 30000);
  EXPECT_TRUE(Take().empty());

  m_achievementState.OnKill(Actor(212), m_player->m_pObject);
  EXPECT_EQ(Take(), std::vector<std::string>{"unlock ACH_HAND 0"});
  m_achievementState.OnKill(Actor(201), missile);
  EXPECT_EQ(Take(), std::vector<std::string>{"stat ACH_KILL_CULTISTS NumCultistsKilled 100 1 1"});
  // A sprite carrying a player id counts from that player's body.
  missile->m_pSpriteOwner->playerOwner = 0;
  m_achievementState.OnKill(Actor(248), missile);
  EXPECT_EQ(Take(), std::vector<std::string>{"stat ACH_KILL_CULTISTS NumCultistsKilled 100 1 0"});
  // Type 212 unlocked ACH_HAND for a player above, so the silence of these three kills comes from
  // the killer: a monster, none, or an owner that leads nowhere.
  m_achievementState.OnKill(Actor(212), monster);
  m_achievementState.OnKill(Actor(212), nullptr);
  m_achievementState.OnKill(Actor(212), badOwner);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AchievementsTest, InnocentsCountInAnyModeAndSpoilTheirLevel) {
  qenSkarnLevel::g_mapCRC = INNOCENTS_LEVEL;
  m_achievementState.OnLevelExit(false);
  EXPECT_EQ(Take(), std::vector<std::string>{"unlock ACH_E3M1_INNOCENTS 0"});
  ConnectSecondPlayer();
  // Neither the second player nor the lack of a killer keeps the death from being noted. The flag
  // then holds back the unlock that the same exit gave above.
  m_achievementState.OnKill(Actor(245), nullptr);
  EXPECT_TRUE(m_achievementState.m_bInnocentKilled);
  m_achievementState.OnLevelExit(false);
  EXPECT_TRUE(Take().empty());
}

TEST_F(AchievementsTest, LevelExitsConsultTheSpeedrunRuleThenTheTables) {
  struct row_t {
    const char* name;
    uint32_t crc;
    int32_t tics;
    bool secret;
    std::vector<std::string> expect;
  };
  // 2400 tics is the last quick exit, and 2401 falls through to the tables. The secret flag
  // chooses the table: 0x6af2a719 unlocks with a secret exit and gives nothing with a normal one.
  const std::vector<row_t> rows = {
      {"quick exit of the speed-run level", SPEEDRUN_EXIT_LEVEL, 2400, false, {"unlock ACH_SPEEDRUN_E2M5 0"}},
      {"slow exit: the tables, where it is in neither", SPEEDRUN_EXIT_LEVEL, 2401, false, {}},
      {"an episode end", 0x4edf27bau, 0, false, {"unlock ACH_EPISODE_5 0"}},
      {"a secret exit", 0x6af2a719u, 0, true, {"unlock ACH_SECRET_LEVEL_E2 0"}},
      {"a normal exit of a secret-table level", 0x6af2a719u, 0, false, {}},
      {"the last level is in the episode table", SPEEDRUN_KILL_LEVEL, 0, false, {"unlock ACH_EPISODE_6 0"}},
      {"any other map", 0x12345678u, 0, false, {}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnLevel::g_mapCRC = row.crc;
    qenSkarnGame::g_levelTics = static_cast<uint32_t>(row.tics);
    m_achievementState.OnLevelExit(row.secret);
    EXPECT_EQ(Take(), row.expect);
  }
}

TEST_F(AchievementsTest, TheSaveBlockHoldsTwoInt32BlocksAndRefusesDamage) {
  m_achievementState.m_bInnocentKilled = true;
  m_achievementState.m_nSpeedrunKills = 2;
  qenArchive save;
  m_achievementState.WriteArchive(save);
  // The state is one block of the save, and that block is itself an archive with a block for the
  // flag and a block for the count.
  ASSERT_EQ(save.GetBlockCount(), 1);
  qenArchive inner(save.GetBlockData(0), 1024);
  ASSERT_EQ(inner.GetBlockCount(), 2);
  int32_t size = 0;
  const uint8_t* first = inner.GetBlockData(0, &size);
  // The flag is stored as a full int32 with the low byte first, so true reads 1, 0, 0, 0.
  EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  const uint8_t* second = inner.GetBlockData(1, &size);
  EXPECT_EQ(std::vector<uint8_t>(second, second + 4), (std::vector<uint8_t>{2, 0, 0, 0}));

  qenSkarnAchievementState read;
  qenArchive view(save.GetData(), static_cast<uint64_t>(save.GetSize()));
  ASSERT_TRUE(read.ReadArchive(view));
  EXPECT_TRUE(read.m_bInnocentKilled);
  EXPECT_EQ(read.m_nSpeedrunKills, 2);

  // A missing block and a nested archive with one block are damage.
  qenArchive empty;
  EXPECT_FALSE(read.ReadArchive(empty));
  qenArchive shortSave;
  const int32_t one = 1;
  // Takes the same road as a real save but with one value, so the outer block is there and the
  // nested archive is a block short.
  shortSave.AddInt32Archive(&one, 1);
  qenArchive shortView(shortSave.GetData(), static_cast<uint64_t>(shortSave.GetSize()));
  EXPECT_FALSE(read.ReadArchive(shortView));
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnAchievementState::ReadArchive: damaged achievement state\n"));
}

// The other tests call OnKill themselves; this one goes through Kill, to show that the death path
// leads there.
TEST_F(AchievementsTest, AnActorsDeathReachesTheRules) {
  LoadActors("Actor 231 { actor.mass 100 }\nActor 212 { actor.mass 100 }\n");
  qenSkarnObject* hand = Actor(212);
  // Kill needs the extra sprite data where health is kept.
  qenFixtures::AttachXSprite(hand->m_pSpriteOwner).health = 16;
  hand->Kill(m_player->m_pObject, 0, 0);
  EXPECT_EQ(Take(), std::vector<std::string>{"unlock ACH_HAND 0"});
}

// The platform's own service behind the rules. Offline it never delivers the user's
// achievements; signed in, they arrive a turn after the sign-in. Until then a kill through
// the death path changes nothing and writes nothing to the log; once they arrive it counts.
class AchievementsOnThePlatformTest : public AchievementsTest, protected qenSocialTest::SocialSession {
 protected:
  void SetUp() override {
    AchievementsTest::SetUp();
    qenPlatform::cApp->SetOutputPath(m_base.Str().c_str());  // the social log
    BeginSession();
    // Replaces the recording service, so in these tests results are read from the platform's
    // statistics and unlocks instead of from Take.
    qen::cSocialAchievements = &g_socialAchievementsGalaxy;
    LoadActors("Actor 231 { actor.mass 100 }\nActor 201 { actor.mass 100 }\nActor 212 { actor.mass 100 }\n");
  }
  void TearDown() override {
    // The session ends before the base fixture takes down what it was built on.
    EndSession();
    AchievementsTest::TearDown();
  }
  // A cultist and the hand, each killed by user 0's player.
  void KillBoth() {
    for (uint16_t type : {201, 212}) {
      qenSkarnObject* victim = Actor(type);
      qenFixtures::AttachXSprite(victim->m_pSpriteOwner).health = 16;
      victim->Kill(m_player->m_pObject, 0, 0);
    }
  }
  static int Cultists() { return galaxy::api::Stats()->GetStatInt("NumCultistsKilled"); }
};

TEST_F(AchievementsOnThePlatformTest, KillsCountOnceTheUsersAchievementsArrive) {
  static const qenSocialAchievementDef table[] = {{"ACH_KILL_CULTISTS", {}}, {"ACH_HAND", {}}};
  for (const undelivered_t& state : UNDELIVERED) {
    SCOPED_TRACE(state.name);
    ASSERT_TRUE(StartUndelivered(state, table, 2));
    // Starting the state may print lines of its own; clearing them leaves just what the kills
    // write.
    qenGameTest::Printed().clear();
    KillBoth();
    EXPECT_TRUE(qenGameTest::Printed().empty()) << qenGameTest::Printed().front().text;
    EXPECT_FALSE(g_socialAchievementsGalaxy.IsUnlocked("ACH_HAND", 0));
  }
  // The kills made in every undelivered state have left no trace in the statistic.
  EXPECT_EQ(Cultists(), 0);
  // This turn belongs to the last state in UNDELIVERED, so the test relies on that one being
  // signed in.
  Pump();
  KillBoth();
  // One and not more: kills made before the arrival are dropped, not kept and added later.
  EXPECT_EQ(Cultists(), 1);
  EXPECT_TRUE(g_socialAchievementsGalaxy.IsUnlocked("ACH_HAND", 0));
}

}  // namespace
