/*
 * Checks how a level info is filled from the episode INI or a map name, how it tallies secrets and
 * kills, and how it passes through an archive; a last test covers the object accessors. The
 * fixture replaces the hooks behind LevelInfoSeams() with lambdas, so texts and achievements land
 * in the list behind Shown() in call order. Seams, game mode, random seed and g_pINI are globals,
 * which is why TearDown puts them back even after a failed test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/resources/INI.h"
#include "game/world/Object.h"
#include "tests/game/GameTestSupport.h"
#include "game/core/GameSettings.h"

namespace {

// A stand-in of an actor definition (the definitions are above the level), handed out as
// the game's opaque type.
struct fakeActor_t {
  // The actorFlags lambda casts the opaque pointer back to this type, so a non-null m_pActorInfo
  // in these tests must point at a fakeActor_t.
  uint32_t flags;
};

// The seam lambdas capture nothing and reach the record through this function. The static outlives
// a test, so SetUp has to clear it.
std::vector<std::string>& Shown() {
  static std::vector<std::string> s_shown;
  return s_shown;
}

class LevelInfoTest : public qenGameTest::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Shown().clear();
    qenSkarnLevelInfoSeams_t& seams = LevelInfoSeams();
    seams.actorFlags = [](const skarnActorInfo_s* info) {
      return reinterpret_cast<const fakeActor_t*>(info)->flags;
    };
    seams.showPlayerMessage = [](const char* text) { Shown().push_back(std::string("message ") + text); };
    seams.unlockAchievement = [](const char* name) { Shown().push_back(std::string("achievement ") + name); };
    m_sprite.SetDefaults();
    // The number turns up in the expected warnings as "sprite 12" and "spritenum: 12".
    m_sprite.index = 12;
    m_sprite.statnum = qenSkarnLevelInfo::STAT_DUDE;
    m_sprite.extra = -1;
    // The object borrows both addresses. m_sprite and m_actor are declared before m_monster, so
    // they are destroyed after it.
    m_monster.m_pSpriteOwner = &m_sprite;
    m_monster.m_pActorInfo = reinterpret_cast<skarnActorInfo_s*>(&m_actor);
  }
  void TearDown() override {
    LevelInfoSeams() = DefaultLevelInfoSeams();
    qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
    SetRandomSeed(1);
    delete qenSkarnGame::g_pINI;
    // OpenINI leaves the INI in this global; without the null the next test would start with a
    // dangling pointer.
    qenSkarnGame::g_pINI = nullptr;
    GameTest::TearDown();
  }
  // Writes the text as skarn.ini and opens it through the game's own path. The result still
  // belongs to g_pINI and lives until TearDown, so callers must not delete it. EXPECT is used
  // because ASSERT cannot return from a function with a result.
  qenSkarnINI* OpenINI(const std::string& text) {
    m_base.Write("skarn.ini", text);
    EXPECT_TRUE(qenSkarnGame::OpenINIFile("skarn.ini"));
    return qenSkarnGame::g_pINI;
  }

  sprite_s m_sprite{};
  fakeActor_t m_actor{0};
  qenSkarnObject m_monster;
};

// Covers the awkward cases in one text: a gap in the messages, one message number past 128,
// endings in hex and octal, and a second map with a title but no EndingB.
const char* EPISODE_INI =
    "[Episode1]\n"
    "Map1=E1M1.MAP\n"
    "Map2=E1M2.MAP\n"
    "Map3=E1M3.MAP\n"
    "Map8=E1M8.MAP\n"
    "[E1M1.MAP]\n"
    "Message1=first\n"
    "Message5=fifth\n"
    "Message128=last\n"
    "Message129=beyond\n"
    "EndingA=0x3\n"
    "EndingB=010\n"
    "[E1M2.MAP]\n"
    "Title=Second\n"
    "EndingA=-1\n";

TEST_F(LevelInfoTest, BuiltFromEpisodeAndMapWithTheDefaults) {
  qenSkarnINI* ini = OpenINI(EPISODE_INI);
  qenSkarnLevelInfo info;
  // Arguments count from 0 and keys from 1: (0, 0) reads Map1 of [Episode1], and the info stores
  // episode 1 and map 1.
  info.FromEpisodeMap(ini, 0, 0);
  EXPECT_TRUE(info.m_bValid);
  EXPECT_STREQ(info.m_mapFile.c_str(), "E1M1.MAP");
  EXPECT_STREQ(info.m_title.c_str(), "No Title");
  EXPECT_EQ(info.m_episode, 1);
  EXPECT_EQ(info.m_map, 1);
  EXPECT_STREQ(info.m_messages[0].c_str(), "first");
  EXPECT_STREQ(info.m_messages[3].c_str(), "") << "Message5 without Message4";
  EXPECT_STREQ(info.m_messages[4].c_str(), "fifth");
  EXPECT_STREQ(info.m_messages[127].c_str(), "last");
  // Numbers follow their C prefix: 0x3 is 3 and leads to Map3, while 010 is octal 8 and leads to
  // Map8. Read as decimal, 010 would look for Map10, which the episode lacks.
  EXPECT_EQ(info.m_endingA, 3);
  EXPECT_EQ(info.m_endingB, 8);
  EXPECT_STREQ(info.m_endingAFile.c_str(), "E1M3.MAP");
  EXPECT_STREQ(info.m_endingBFile.c_str(), "E1M8.MAP");

  // Reuses the filled object on purpose, so anything left over from the first map would show.
  info.FromEpisodeMap(ini, 0, 1);
  EXPECT_STREQ(info.m_title.c_str(), "Second");
  EXPECT_EQ(info.m_endingA, -1);
  EXPECT_STREQ(info.m_endingAFile.c_str(), "") << "no ending";
  EXPECT_STREQ(info.m_endingBFile.c_str(), "") << "ending 0 names no map";
  EXPECT_STREQ(info.m_messages[0].c_str(), "") << "the earlier map's messages are gone";

  // The pair (0, 5) asks for Map6, which [Episode1] lacks, and (1, 0) for a missing [Episode2].
  // The first round starts from the valid E1M2 info, so a failed lookup must also wipe what was
  // there.
  for (auto [episode, map] : {std::pair{0, 5}, std::pair{1, 0}}) {
    info.FromEpisodeMap(ini, episode, map);
    EXPECT_FALSE(info.m_bValid);
    EXPECT_STREQ(info.m_mapFile.c_str(), "");
    EXPECT_EQ(info.m_episode, 0);
  }
  info.FromEpisodeMap(nullptr, 0, 0);
  EXPECT_FALSE(info.m_bValid);
}

TEST_F(LevelInfoTest, BuiltFromAMapName) {
  qenSkarnINI* ini = OpenINI(EPISODE_INI);
  qenSkarnLevelInfo info;
  // The lower-case name still finds [E1M2.MAP], so the section lookup ignores case.
  info.FromMapName(ini, "e1m2.map");
  EXPECT_TRUE(info.m_bValid);
  EXPECT_STREQ(info.m_title.c_str(), "Second");
  EXPECT_EQ(info.m_episode, 0);
  // That section holds EndingA=-1, so a 0 here shows the key was passed over.
  EXPECT_EQ(info.m_endingA, 0) << "endings are not read";
  // A map without a section is still valid, and its title falls back to the file name instead of
  // "No Title".
  info.FromMapName(ini, "CUSTOM.MAP");
  EXPECT_TRUE(info.m_bValid);
  EXPECT_STREQ(info.m_title.c_str(), "CUSTOM.MAP");
  EXPECT_STREQ(info.m_mapFile.c_str(), "CUSTOM.MAP");
}

TEST_F(LevelInfoTest, SecretsCountAndShowATextOnlyInSinglePlayer) {
  qenSkarnLevelInfo info;
  SetRandomSeed(1);  // first draw 16838: above 16384
  info.FoundSecret(false);
  info.FoundSecret(true);  // second draw
  qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
  // An unchanged seed proves that no random number was taken, which a missing message alone would
  // not.
  const uint32_t seed = GetRandomSeed();
  info.FoundSecret(false);
  EXPECT_EQ(GetRandomSeed(), seed) << "no draw outside single player";
  EXPECT_EQ(info.m_secrets, 2);
  EXPECT_EQ(info.m_superSecrets, 1);

  SetRandomSeed(1);
  // Replays the sequence from the same seed: this draw belongs to the first FoundSecret call and
  // is thrown away, the next one chose the second text.
  Random();
  const char* second = Random() > 16384 ? "message A secret is revealed." : "message You found a secret.";
  // The order matters: a super secret unlocks its achievement before its text is shown. The
  // cooperative call adds no entry.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"message A secret is revealed.", "achievement ACH_SUPER_SECRET",
                                               second}));
}

TEST_F(LevelInfoTest, KillTalliesFilterTheirObjectsAndWarn) {
  qenSkarnLevelInfo info;
  info.m_dwTotalKills = 1;
  // The first call counts the kill and sets OBJF_KILL_COUNTED; the second finds the flag and just
  // warns.
  info.AddAIKill(&m_monster);
  info.AddAIKill(&m_monster);
  EXPECT_EQ(info.m_dwKills, 1) << "a kill added twice counts once";
  EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnLevelInfo::AddAIKill: Tried to add kill towards sprite 12 again"));
  info.RemoveTotalKillsIfAlive(&m_monster);
  EXPECT_EQ(info.m_dwTotalKills, 1) << "a counted kill is no live monster";

  // A monster that comes back alive leaves the kills.
  info.CheckUpdateAIKill(&m_monster);
  EXPECT_EQ(info.m_dwKills, 0);
  EXPECT_EQ(m_monster.m_flags & OBJF_KILL_COUNTED, 0);
  // Sets the flag by hand while the tally is 0, a mismatch. The count must stay at 0 with a
  // warning, and the flag is cleared all the same.
  m_monster.m_flags |= OBJF_KILL_COUNTED;
  info.CheckUpdateAIKill(&m_monster);
  EXPECT_EQ(info.m_dwKills, 0);
  EXPECT_TRUE(qenGameTest::WasPrinted(
      "qenSkarnLevelInfo::CheckUpdateAIKill: Tried to decrement m_dwKills while at 0 (spritenum: 12)"));
  EXPECT_EQ(m_monster.m_flags & OBJF_KILL_COUNTED, 0);

  // The flag is gone, so the first call takes the total from 1 to 0; the second finds 0 and warns
  // instead of going below it.
  info.RemoveTotalKillsIfAlive(&m_monster);
  info.RemoveTotalKillsIfAlive(&m_monster);
  EXPECT_EQ(info.m_dwTotalKills, 0);
  EXPECT_TRUE(qenGameTest::WasPrinted(
      "qenSkarnLevelInfo::RemoveTotalKillsIfAlive: Tried to decrement m_dwTotalKills while at 0 (spritenum: 12)"));

  // Objects that never count.
  struct row_t {
    const char* what;
    int32_t statnum;
    uint32_t actorFlags;
    bool player;
    bool actor;
  };
  // Serves purely as a non-null m_pPlayer. No real qenSkarnBodyControl lies behind it, so it must
  // not be dereferenced.
  qenSkarnBodyControl* somePlayer = reinterpret_cast<qenSkarnBodyControl*>(&info);
  // Each row breaks one condition and leaves the others as for a counting monster, so a failure
  // points at a single filter.
  for (const row_t& row : {row_t{"not a dude", 4, 0, false, true}, row_t{"not counted", 6, 0x20000, false, true},
                           row_t{"a player's", 6, 0, true, true}, row_t{"no actor definition", 6, 0, false, false}}) {
    SCOPED_TRACE(row.what);
    m_sprite.statnum = row.statnum;
    m_actor.flags = row.actorFlags;
    m_monster.m_pPlayer = row.player ? somePlayer : nullptr;
    m_monster.m_pActorInfo = row.actor ? reinterpret_cast<skarnActorInfo_s*>(&m_actor) : nullptr;
    // A leftover OBJF_KILL_COUNTED would also keep the tally at 0 and let a row pass for the wrong
    // reason.
    m_monster.m_flags = 0;
    info.AddAIKill(&m_monster);
    EXPECT_EQ(info.m_dwKills, 0);
    EXPECT_EQ(m_monster.m_flags, 0);
  }
  // Null objects have no expectation to meet; the calls just have to return.
  info.AddAIKill(nullptr);
  info.CheckUpdateAIKill(nullptr);
  info.RemoveTotalKillsIfAlive(nullptr);
}

TEST_F(LevelInfoTest, TheArchiveBlockHolds144EntriesAndReadsBackBitForBit) {
  qenSkarnLevelInfo info;
  info.FromEpisodeMap(OpenINI(EPISODE_INI), 0, 0);
  // Fields that the INI does not fill get nonzero values, so one lost in reading changes the
  // rewritten bytes.
  info.m_secrets = 2;
  info.m_totalSecrets = 5;
  info.m_superSecrets = 1;
  info.m_dwKills = 7;
  info.m_dwTotalKills = 9;
  info.m_bFlag = true;
  info.m_exit = 3;

  qenArchive written;
  qenSkarnLevelInfo::WriteArchive(written, info);
  ASSERT_EQ(written.GetBlockCount(), 1);
  // Unpacks the nested archive by hand to check the layout without relying on
  // qenSkarnLevelInfo::ReadArchive.
  qenArchive view(written.GetData(), static_cast<uint64_t>(written.GetSize()));
  qenArchive block;
  ASSERT_TRUE(view.ReadArchive(block));
  EXPECT_EQ(block.GetBlockCount(), 144);
  // Entry 0 is the map file with its zero; the last one carries the exit.
  int32_t size = 0;
  const uint8_t* first = block.GetBlockData(0, &size);
  // The payload follows the chunk header; 9 bytes are the 8 characters of the name and the zero.
  EXPECT_EQ(std::memcmp(first + qenChunkList::HEADER_SIZE, "E1M1.MAP", 9), 0);
  const uint8_t* last = block.GetBlockData(143, &size);
  EXPECT_EQ(last[qenChunkList::HEADER_SIZE], 3);

  qenArchive reader(written.GetData(), static_cast<uint64_t>(written.GetSize()));
  qenSkarnLevelInfo read;
  ASSERT_TRUE(qenSkarnLevelInfo::ReadArchive(reader, read));
  qenArchive rewritten;
  qenSkarnLevelInfo::WriteArchive(rewritten, read);
  // Sizes must match first, or memcmp could run past the shorter buffer.
  ASSERT_EQ(rewritten.GetSize(), written.GetSize());
  EXPECT_EQ(std::memcmp(rewritten.GetData(), written.GetData(), static_cast<size_t>(written.GetSize())), 0);
  // A field the writer leaves out would be missing from both archives and compare equal, so some
  // values are checked directly.
  EXPECT_EQ(read.m_exit, 3);
  EXPECT_TRUE(read.m_bFlag);
  EXPECT_STREQ(read.m_messages[127].c_str(), "last");
}

TEST_F(LevelInfoTest, ADamagedBlockIsReportedAndLeavesTheInfoEmpty) {
  qenSkarnLevelInfo good;
  good.FromMapName(nullptr, "E1M1.MAP");

  // Entries missing: 143 of them.
  qenArchive shortBlock;
  for (int i = 0; i < 143; i++) {
    qenChunkList list;
    // Two bytes are the letter and its zero, so these strings are terminated and the count of 143
    // is what falls short.
    list.AddChunk("x", 2);
    shortBlock.AddBlock(list.GetData(), list.GetDataSize());
  }
  // A string without its zero.
  qenArchive unterminated;
  for (int i = 0; i < 144; i++) {
    qenChunkList list;
    // Entry 1 is "ab" cut to 2 bytes, without a terminator. The others are four zero bytes, which
    // read as an empty string or as a zero number.
    list.AddChunk(i == 1 ? "ab" : "\0\0\0\0", i == 1 ? 2 : 4);
    unterminated.AddBlock(list.GetData(), list.GetDataSize());
  }
  qenArchive none;
  // The null pointer stands for an outer archive with no block in it.
  for (qenArchive* damaged : {&shortBlock, &unterminated, static_cast<qenArchive*>(nullptr)}) {
    qenArchive outer;
    if (damaged != nullptr) {
      outer.AddArchive(*damaged);
    }
    qenArchive reader(outer.GetData(), static_cast<uint64_t>(outer.GetSize()));
    // Starts from a filled copy, so the empty fields below must come from the failed read.
    qenSkarnLevelInfo info = good;
    // Otherwise the report of an earlier round would satisfy the check.
    qenGameTest::Printed().clear();
    EXPECT_FALSE(qenSkarnLevelInfo::ReadArchive(reader, info));
    EXPECT_TRUE(qenGameTest::WasPrinted("qenSkarnLevelInfo::ReadArchive: damaged level info\n"));
    EXPECT_FALSE(info.m_bValid);
    EXPECT_STREQ(info.m_mapFile.c_str(), "");
  }
}

// The accessors return references, so a write through Flags(), Yaw() or SeqCallback() changes the
// object itself. A new object has neither sprite owner nor AI object.
TEST_F(LevelInfoTest, TheObjectAccessorsReachItsFields) {
  qenSkarnObject object;
  EXPECT_FALSE(object.IsPost());
  object.Flags() = OBJF_POST | OBJF_SWIMMING;
  EXPECT_TRUE(object.IsPost());
  EXPECT_TRUE(object.IsSwimming());
  object.Yaw() = 1.0f;
  EXPECT_FLOAT_EQ(object.m_yaw, 1.0f);
  object.ScriptVelocity().x = 2.0f;
  EXPECT_FLOAT_EQ(object.GetVelocity().x, 2.0f);
  object.SeqCallback() = 4;
  EXPECT_EQ(object.m_seqCallback, 4);
  EXPECT_EQ(object.SpriteOwner(), nullptr);
  EXPECT_EQ(object.AIObject(), nullptr);
}

}  // namespace
