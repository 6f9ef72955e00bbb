// The AI save block: the current layout byte for byte, reading back and re-attaching, the
// older nested layout, and damaged blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/world/StatusList.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/game/world/AITestSupport.h"

namespace {

// Turns the AI save block into plain bytes and back, so that tests can compare it, patch it or
// build it by hand. Written() saves the live records and takes the last block of the archive,
// while ReadBytes() wraps bytes in a new archive and loads them over the current level.
// blockBuilder_t composes the same layout: a record count, the records, a reuse count and the
// reuse indexes. The save version comes from a global hook, which selects the flat or the nested
// reader and must be set before ReadBytes().
std::vector<uint8_t> BlockBytes(const qenArchive& archive) {
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(archive.GetBlockCount() - 1, &size);
  return std::vector<uint8_t>(data, data + size);
}

// Serialises the AI records as they stand now; two calls with no change between them give equal
// bytes.
std::vector<uint8_t> Written() {
  qenArchive archive;
  WriteAIArchive(archive);
  return BlockBytes(archive);
}

// Returns the loader's verdict. Existing records are replaced, so qenSkarnAI pointers taken before
// the call must not be used after it, while the monsters' objects stay valid if the load succeeds.
bool ReadBytes(const std::vector<uint8_t>& bytes) {
  qenArchive archive;
  archive.AddBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
  qenArchive view(archive);
  return ReadAIArchive(view);
}

// Little-endian bytes of a current-layout block, built piece by piece.
struct blockBuilder_t {
  std::vector<uint8_t> bytes;
  // Appends the low byte first, whatever the host's byte order: 0x1234 becomes 34 12 00 00.
  // Returning the builder lets calls be chained in layout order.
  blockBuilder_t& U32(uint32_t v) {
    for (int i = 0; i < 4; i++) {
      bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return *this;
  }
  blockBuilder_t& Text(const char* s) {
    // The extra byte is the terminating zero, which ends a name in the block. An empty name is
    // therefore one zero byte.
    bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
    return *this;
  }
  // A record with the given current state and owner, every other field zero.
  blockBuilder_t& Record(uint32_t index, const char* state, int32_t owner) {
    U32(index).Text(state);
    // The other five state names. The word "null" stands for no state, unlike an empty name, which
    // stands for the built-in state.
    for (int i = 0; i < 5; i++) {
      Text("null");
    }
    // An owner of -1 means none and is stored as four ff bytes.
    U32(static_cast<uint32_t>(owner));
    // Field widths in file order: damage, shocked, sound time, sound priority, two move direction
    // floats, aim slope, in move, alert timer, activated and think active. They add up to 30
    // bytes.
    bytes.insert(bytes.end(), 2 + 1 + 4 + 4 + 8 + 4 + 1 + 4 + 1 + 1, 0);
    return *this;
  }
};

// Gives each test a square level, the test actors and a save version above SAVE_VERSION_FLAT_AI,
// so blocks are read in the flat layout unless a test changes the hook.
class AISaveTest : public qenGameTest::AITestBase {
 protected:
  void SetUp() override {
    AITestBase::SetUp();
    qenFixtures::BuildSquare(2048);
    LoadActors(qenGameTest::AI_TEST_ACTORS);
    SaveVersionHook() = [] { return MakeSaveVersion(1, 9, 10); };
    qenGameTest::Printed().clear();
  }
  void TearDown() override {
    // The hook is global and tests replace it. Restoring it here also covers a test that stopped
    // at a failed ASSERT.
    SaveVersionHook() = DefaultSaveVersionHook();
    AITestBase::TearDown();
  }
};

// Each part takes one byte, so versions compare as plain integers. A part of 256 would spill into
// its neighbour; the result is 0 and a warning instead.
TEST_F(AISaveTest, VersionsPackThreeBytes) {
  EXPECT_EQ(MakeSaveVersion(1, 9, 7), 0x010907u);
  EXPECT_EQ(MakeSaveVersion(1, 9, 7), SAVE_VERSION_FLAT_AI);
  EXPECT_EQ(MakeSaveVersion(255, 255, 255), 0xffffffu);
  EXPECT_EQ(Warnings(), "");
  EXPECT_EQ(MakeSaveVersion(1, 256, 0), 0u);
  EXPECT_NE(Warnings().find("above 255"), std::string::npos);
}

TEST_F(AISaveTest, ABlockWithoutRecordsIsTheTwoCounts) {
  EXPECT_EQ(Written(), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
}

// Follows one save through writing, loading and writing again, with three kinds of record: a
// monster with its fields set, one in the built-in state and one already deleted.
TEST_F(AISaveTest, RecordsWriteInOrderAndReadBackAttachedWithoutRunningStates) {
  qenSkarnAI* walker = Monster(256, 256);
  qenSkarnAI* idle = Monster(512, 256, 203);  // the built-in idle state
  qenSkarnAI* gone = Monster(768, 256);
  // Values with distinct bytes, signs and fractions, so that a swapped, narrowed or skipped field
  // shows up in the byte comparison.
  walker->m_wDamage = 0x1234;
  walker->m_bShocked = true;
  walker->m_dwSoundTime = 0xdeadbeef;
  walker->m_nSoundPriority = 3;
  walker->SetMoveDirection(1.5f, -2.0f);
  walker->m_nAimSlope = -64;
  walker->m_fAlertTimer = 4.5f;
  walker->m_bActivated = true;
  walker->m_bThinkActive = true;
  // Deleting the sprite keeps the record in the list and puts its index, 2, on the reuse stack.
  // The count written is still 3.
  gone->m_pObjectOwner->m_pSpriteOwner->Delete();

  const std::vector<uint8_t> first = Written();
  blockBuilder_t expected;
  // The count and index 0 come first, then the states in the order current, recoil, shock, death,
  // alert find and spawn.
  expected.U32(3).U32(0).Text("aiWalk").Text("aiHurt").Text("aiShock").Text("aiDead").Text("aiSearch").Text("aiWalk");
  expected.U32(static_cast<uint32_t>(SpriteNum(walker)));
  expected.bytes.insert(expected.bytes.end(), {0x34, 0x12, 1, 0xef, 0xbe, 0xad, 0xde, 3, 0, 0, 0});
  // 1.5 and -2.0 as little-endian floats, then -64 as c0 ff ff ff and the in move flag.
  expected.bytes.insert(expected.bytes.end(), {0, 0, 0xc0, 0x3f, 0, 0, 0, 0xc0, 0xc0, 0xff, 0xff, 0xff, 0});
  expected.bytes.insert(expected.bytes.end(), {0, 0, 0x90, 0x40, 1, 1});
  ASSERT_GE(first.size(), expected.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + static_cast<long>(expected.bytes.size())),
            expected.bytes);
  // The built-in state is an empty name; the deleted monster's record has no owner and
  // is the reuse stack's one entry.
  blockBuilder_t tail;
  tail.U32(1).Text("").Text("null").Text("null").Text("null").Text("null").Text("null");
  tail.U32(static_cast<uint32_t>(SpriteNum(idle)));
  const std::string text(first.begin(), first.end());
  EXPECT_NE(text.find(std::string(tail.bytes.begin(), tail.bytes.end())), std::string::npos);
  blockBuilder_t stack;
  stack.U32(1).U32(2);
  // After the count and the records of 83, 64 and 83 bytes (blocks are padded to 8).
  ASSERT_GE(first.size(), 242u);
  // 4 bytes of count plus 83 + 64 + 83 bytes of records put the reuse stack at 234: one entry,
  // index 2.
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 234, first.begin() + 242), stack.bytes);

  // Reading: records rebuilt, monsters re-attached (the built-in one too), no onEnter,
  // kills untouched; writing again gives the same bytes.
  qenSkarnObject* walkerObject = walker->m_pObjectOwner;
  // The objects are remembered because loading replaces the AI records but leaves the objects in
  // place.
  qenSkarnObject* idleObject = idle->m_pObjectOwner;
  const int32_t kills = qenSkarnLevel::LevelInfo().m_dwTotalKills;
  // Emptied so that a call made while loading stands out: attaching a record must not enter its
  // state a second time.
  qenGameTest::ScriptCalls().clear();
  qenGameTest::HookCalls().clear();
  ASSERT_TRUE(ReadBytes(first));
  EXPECT_TRUE(qenGameTest::ScriptCalls().empty());
  EXPECT_TRUE(qenGameTest::HookCalls().empty());
  EXPECT_EQ(qenSkarnLevel::LevelInfo().m_dwTotalKills, kills);
  ASSERT_EQ(AIRecords().Length(), 3u);
  qenSkarnAI* readWalker = AIRecords()[0];
  EXPECT_EQ(walkerObject->m_pAI, readWalker);
  EXPECT_EQ(readWalker->m_pState, State("aiWalk"));
  // The AI info is not part of the block; it is found again through the owner's actor definition.
  EXPECT_EQ(readWalker->m_pAIInfo, &walkerObject->m_pActorInfo->ai);
  EXPECT_EQ(readWalker->m_wDamage, 0x1234);
  EXPECT_EQ(readWalker->m_fAlertTimer, 4.5f);
  EXPECT_EQ(idleObject->m_pAI, AIRecords()[1]);
  EXPECT_EQ(AIRecords()[1]->m_pState, &qenAIStates::IdleState());
  EXPECT_EQ(FreeAIStack().Length(), 1u);
  EXPECT_EQ(FreeAIStack()[0], AIRecords()[2]);
  EXPECT_EQ(Written(), first);
}

TEST_F(AISaveTest, ARenamedStateLeavesItsMonsterWithoutAI) {
  qenSkarnAI* walker = Monster(256, 256);
  qenSkarnObject* owner = walker->m_pObjectOwner;
  std::vector<uint8_t> bytes = Written();
  std::string text(bytes.begin(), bytes.end());
  // The first match is the current state, since only the count and the index precede it. Changing
  // one letter keeps the length, so the rest of the block still lines up.
  const size_t at = text.find("aiWalk");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] = 'X';  // the current state is now "aiWalX", which no file defines
  ASSERT_TRUE(ReadBytes(bytes));
  // An unknown state does not fail the load. The record keeps its owner and its place in the list,
  // so later indexes stay right, but the monster is not attached to it.
  EXPECT_EQ(owner->m_pAI, nullptr);
  ASSERT_EQ(AIRecords().Length(), 1u);
  EXPECT_EQ(AIRecords()[0]->m_pState, nullptr);
  EXPECT_EQ(AIRecords()[0]->m_pObjectOwner, owner);
}

// Fills a live record, stores it in the nested layout and loads it under a version just below the
// flat one.
TEST_F(AISaveTest, OlderSavesAreReadFromNestedBlocks) {
  qenSkarnAI* walker = Monster(256, 256);
  qenSkarnObject* owner = walker->m_pObjectOwner;
  const auto state = [&](const char* name) { return const_cast<skarnAIState_s*>(State(name)); };
  walker->m_pState = state("aiRun");
  walker->m_pRecoilState = nullptr;
  walker->m_pShockState = state("aiShock");
  walker->m_pDeathState = nullptr;
  walker->m_pAlertFindState = nullptr;
  walker->m_pSpawnState = state("aiWalk");
  walker->m_wDamage = 300;
  walker->m_bShocked = true;
  walker->m_dwSoundTime = 77;
  walker->m_nSoundPriority = 2;
  walker->m_vMoveDir[0] = 0.25f;
  walker->m_vMoveDir[1] = -0.5f;
  walker->m_nAimSlope = 9;
  walker->m_bInMove = false;
  walker->m_fAlertTimer = 1.5f;
  walker->m_bActivated = true;
  walker->m_bThinkActive = false;
  qenArchive block;
  block.AddArchive(qenFixtures::OldAIBlock());
  std::vector<uint8_t> bytes = BlockBytes(block);
  // Cleared after the block is made, so the values checked below can only come from the block.
  walker->m_wDamage = 0;
  walker->m_fAlertTimer = 0.0f;

  // 1.9.6 is the last version before SAVE_VERSION_FLAT_AI and so selects the nested reader.
  SaveVersionHook() = [] { return MakeSaveVersion(1, 9, 6); };
  ASSERT_TRUE(ReadBytes(bytes));
  ASSERT_EQ(AIRecords().Length(), 1u);
  qenSkarnAI* read = AIRecords()[0];
  EXPECT_EQ(owner->m_pAI, read);
  EXPECT_EQ(read->m_pState, State("aiRun"));
  EXPECT_EQ(read->m_pRecoilState, nullptr);
  EXPECT_EQ(read->m_pShockState, State("aiShock"));
  EXPECT_EQ(read->m_pSpawnState, State("aiWalk"));
  EXPECT_EQ(read->m_wDamage, 300);
  EXPECT_TRUE(read->m_bShocked);
  EXPECT_EQ(read->m_dwSoundTime, 77u);
  EXPECT_EQ(read->m_nSoundPriority, 2);
  EXPECT_EQ(read->m_vMoveDir[1], -0.5f);
  EXPECT_EQ(read->m_nAimSlope, 9);
  EXPECT_FALSE(read->m_bInMove);
  EXPECT_EQ(read->m_fAlertTimer, 1.5f);
  EXPECT_TRUE(read->m_bActivated);
  EXPECT_EQ(FreeAIStack().Length(), 0u);

  // The same bytes as a current-layout block are damaged.
  SaveVersionHook() = [] { return MakeSaveVersion(1, 9, 7); };
  qenSkarnAI* again = Monster(512, 256);
  (void)again;
  EXPECT_FALSE(ReadBytes(bytes));
}

// A refused block must name the part that failed and leave no sprites or records behind, so that
// play cannot go on in a half-loaded level.
TEST_F(AISaveTest, DamagedBlocksFailTheLoadAndClearTheLevel) {
  struct damageCase_t {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* what;
  };
  // A record takes at least 44 bytes, 4 + 6 + 4 + 30 with six empty names, so the third block's 15
  // bytes are already refused at the record count. The reuse cases claim 3 entries with one
  // present, use index 1 in a list of one, and list index 1 twice. An owner of -2 is refused
  // because only -1 means none.
  const damageCase_t cases[] = {
      {"no count", {1, 0}, "record count"},
      {"more records than bytes", blockBuilder_t().U32(1000).U32(0).bytes, "record count"},
      {"a name without its end", blockBuilder_t().U32(1).U32(0).Text("aiWalk").bytes, "record count"},
      {"reuse count beyond the bytes", blockBuilder_t().U32(1).Record(0, "aiWalk", -1).U32(3).U32(0).bytes,
       "reuse stack"},
      {"reuse index outside the list", blockBuilder_t().U32(1).Record(0, "aiWalk", -1).U32(1).U32(1).bytes,
       "reuse stack"},
      {"a repeated reuse index", blockBuilder_t().U32(2).Record(0, "x", -1).Record(1, "x", -1).U32(2).U32(1).U32(1).bytes,
       "reuse stack"},
      {"an owner outside the pool", blockBuilder_t().U32(1).Record(0, "aiWalk", 4096).U32(0).bytes, "owner sprite"},
      {"a negative owner", blockBuilder_t().U32(1).Record(0, "aiWalk", -2).U32(0).bytes, "owner sprite"},
  };
  for (const damageCase_t& c : cases) {
    // Rebuilt in each pass, because the refused load before it emptied the level. The monster
    // makes sure there is something to clear.
    qenFixtures::BuildSquare(2048);
    Monster(256, 256);
    qenGameTest::Printed().clear();
    EXPECT_FALSE(ReadBytes(c.bytes)) << c.name;
    EXPECT_NE(Warnings().find(std::string("qenSkarnAI::ReadAIArchive: damaged ") + c.what), std::string::npos)
        << c.name << ": " << Warnings();
    EXPECT_EQ(qenSkarnLevel::g_nSprites.Length(), 0u) << c.name;
    EXPECT_EQ(AIRecords().Length(), 0u) << c.name;
  }
  // A well-formed block with a record for an unbound sprite number stays unattached.
  qenFixtures::BuildSquare(2048);
  qenSkarnAI* ai = Monster(256, 256);
  qenSkarnObject* owner = ai->m_pObjectOwner;
  // Detached by hand, so the pointer checked below must have been set by the load.
  owner->m_pAI = nullptr;
  EXPECT_TRUE(ReadBytes(blockBuilder_t().U32(2).Record(0, "aiWalk", SpriteNum(ai)).Record(1, "aiWalk", SpriteNum(ai))
                            .U32(1).U32(0).bytes));
  EXPECT_EQ(owner->m_pAI, AIRecords()[0]) << "one record per monster: the second stays unattached";
  EXPECT_EQ(AIRecords()[1]->m_pAIInfo, nullptr);
}

}  // namespace
