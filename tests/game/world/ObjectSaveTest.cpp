// The object save record: its bytes from the layout table, reading back, ids of
// definitions that vanished, the older block form by version, and damaged records.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "game/definitions/ExplosionInfo.h"
#include "game/definitions/FxInfo.h"
#include "game/player/Player.h"
#include "tests/fixtures/OldSaveBlocks.h"
#include "tests/game/world/ActorFactoryTestSupport.h"

namespace {

// Little-endian bytes, value by value.
struct bytes_t {
  std::vector<uint8_t> v;
  // Pushes the low byte first whatever the machine's own byte order, so 0x8042 becomes 42 80 00
  // 00. Each method returns the builder itself, which lets a record be spelled out as one chain of
  // calls.
  bytes_t& U32(uint32_t x) {
    for (int i = 0; i < 4; i++) {
      v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
    return *this;
  }
  bytes_t& I32(int32_t x) { return U32(static_cast<uint32_t>(x)); }
  bytes_t& U16(uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
    return *this;
  }
  bytes_t& U8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  bytes_t& F32(float f) {
    uint32_t u;
    // The bit pattern is wanted here; a cast would convert the number and lose its fraction.
    std::memcpy(&u, &f, 4);
    return U32(u);
  }
  bytes_t& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
  bytes_t& Text(const char* s) {
    // The + 1 takes the terminating zero along, so "blast" adds six bytes.
    v.insert(v.end(), s, s + std::strlen(s) + 1);
    return *this;
  }
};

// Copies the stream only up to its offset, so the vector's size is the length of the record and
// can be compared or used to count back from the end.
std::vector<uint8_t> Written(const qenSkarnObject& object) {
  qenBufferStreamGrowable out;
  object.WriteArchive(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetOffset());
}

// Takes the bytes by value: the stream reads a copy, and the caller's record stays as it was for a
// later comparison.
bool ReadInto(qenSkarnObject& object, std::vector<uint8_t> bytes) {
  qenBufferStreamDirect in(bytes.data(), bytes.size());
  return object.ReadArchive(in);
}

// Builds a level of two sprites, with an actor, an fx and an explosion definition for a record to
// refer to. Tests fill m_object, take its bytes with Written and read them into the second
// sprite's object.
class ObjectSaveTest : public qenGameTest::FactoryTestBase {
 protected:
  void SetUp() override {
    FactoryTestBase::SetUp();
    qenFixtures::BuildSquare(1024);
    LoadActors("Actor 401 { }\nActor 402 { }\n");
    LoadFx("FX 6 { \"sprite.picnum\" 100 }\n");
    LoadExplosions("blast { \"damage\" 10 }\n");
    ResetPlayerMgr();
    // Version 1.9.10, one byte to each part. The hook outlives the test, so TearDown has to put
    // the default back.
    SaveVersionHook() = [] { return 0x01090au; };
    m_sprite = AddSprite(0, 64, 64, 0, 401, STAT_THING);
    // Gives the level a second object, g_nObjects[1], to read records into. It also makes 1 the
    // highest valid sprite number, which the damaged rows rely on.
    AddSprite(0, 80, 80, 0, 402, STAT_THING);
    m_object = m_sprite->object;
    m_object->Init(m_sprite, nullptr);
    qenGameTest::Printed().clear();
  }
  void TearDown() override {
    SaveVersionHook() = DefaultSaveVersionHook();
    FactoryTestBase::TearDown();
  }

  // Every field set to a value of its own.
  void Fill(qenSkarnObject& o) {
    o.SetOrigin(qenVec3(1.5f, -2.25f, 3.0f));
    o.m_yaw = 0.5f;
    o.m_pitch = -0.25f;
    o.SetVelocity(qenVec3(4.0f, 5.0f, -6.0f));
    o.m_fFloorHeight = -7.5f;
    o.m_fCeilingHeight = 70.0f;
    // The null first member has no place in the record: the expected bytes go on from the ceiling
    // height straight to 9. The -2 shows how a negative 16-bit value is widened.
    o.m_seqState = {nullptr, 9, 3, true, 44, -2};
    o.m_soundChannel = 12;
    // The top bit of the low 16 is set, so a sign extension would show: the record must hold
    // 0x00008042, not 0xffff8042.
    o.m_flags = 0x8042;
    o.m_fSortDistance = 2.5f;
    o.m_proximityRange = -96;
    o.m_gameTicks = 1000;
    o.m_nextTickCallback = 1010;
    o.m_scratchValue = -33;
    o.m_vScratchVector = qenVec3(0.125f, 0.25f, 0.5f);
    o.m_nextBounceSound = 1200;
    o.m_seqCallback = 7;
    o.m_burning = 200;
    o.m_sectorDamage.Clear();
    o.m_sectorDamage.Append({3, 16, 10, 2});
    o.m_sectorDamage.Append({-1, 32, 20, 7});
    o.m_accumulativeDamage.Clear();
    o.m_accumulativeDamage.Append({1, 48, 5, 0});
    // The definitions must be loaded by now, since the record stores what identifies them: the id
    // 6, the name "blast" and, for the player, the number 5.
    o.m_pFxInfo = FxInfo().Find(6);
    o.m_pExpInfo = ExpInfo().GetExplosion("blast");
    o.m_pPlayer = PlayerMgr()->GetPlayer(5);
    for (int i = 0; i < 8; i++) {
      o.m_bonusDamageShift[i] = i - 3;
    }
    o.m_respawnStat = -2;
    o.m_respawnType = 3;
    o.m_fRandomAngle = -1.75f;
  }

  sprite_s* m_sprite = nullptr;
  qenSkarnObject* m_object = nullptr;
};

TEST_F(ObjectSaveTest, TheRecordFollowsTheLayoutTable) {
  Fill(*m_object);
  bytes_t expected;
  expected.Vec(1.5f, -2.25f, 3.0f).F32(0.5f).F32(-0.25f).Vec(4.0f, 5.0f, -6.0f);
  expected.I32(0).F32(-7.5f).F32(70.0f);
  expected.I32(9).I32(3).U8(1).I32(44).U32(0xfffe);  // a 16-bit frame value zero-extended
  expected.I32(12).U32(0x8042).F32(2.5f).U16(0xffa0).U32(1000).U32(1010).I32(-33).Vec(0.125f, 0.25f, 0.5f);
  expected.U32(1200).I32(7).U8(200);
  // A count, then 16 bytes an entry, in another order than the struct's: the third member goes
  // first, then the second, the fourth and the first. {3, 16, 10, 2} is written as 10, 16, 2, 3.
  expected.U32(2).I32(10).I32(16).I32(2).I32(3).I32(20).I32(32).I32(7).I32(-1);
  expected.U32(1).I32(5).I32(48).I32(0).I32(1);
  // The 1 says that an explosion name follows. With 0 the text is left out altogether, so the
  // record's length depends on it.
  expected.I32(401).I32(6).I32(1).Text("blast").I32(5);
  for (int i = 0; i < 8; i++) {
    expected.I32(i - 3);
  }
  expected.U32(0xfffe).U16(3).F32(-1.75f);
  EXPECT_EQ(Written(*m_object), expected.v);

  // Nothing referenced: -1 ids, explosion flag 0 and no name.
  qenSkarnObject bare;
  const std::vector<uint8_t> bytes = Written(bare);
  ASSERT_EQ(bytes.size(), 12 + 4 + 4 + 12 + 4 + 4 + 4 + 4 + 4 + 1 + 4 + 4 + 4 + 4 + 4 + 2 + 4 + 4 + 4 + 12 + 4 + 4 + 1 +
                              4 + 4 + 4 + 4 + 4 + 4 + 32 + 4 + 2 + 4u);
  int32_t sprite = 0;
  // The sprite number follows origin, yaw, pitch and velocity: 12 + 4 + 4 + 12 = 32.
  std::memcpy(&sprite, &bytes[32], 4);
  EXPECT_EQ(sprite, -1);
}

TEST_F(ObjectSaveTest, ARecordReadsBackAndWritesTheSameBytes) {
  Fill(*m_object);
  const std::vector<uint8_t> first = Written(*m_object);
  // The reader belongs to sprite 1 while the record names sprite 0, so a successful read has to
  // bind it to the other sprite, in both directions.
  qenSkarnObject* other = qenSkarnLevel::g_nObjects[1];
  ASSERT_TRUE(ReadInto(*other, first));
  EXPECT_EQ(Written(*other), first);
  EXPECT_EQ(other->m_pSpriteOwner, m_sprite);
  EXPECT_EQ(m_sprite->object, other);
  EXPECT_EQ(other->m_pActorInfo, ActorInfoDef().GetInfo(401));
  EXPECT_EQ(other->m_pPlayer, PlayerMgr()->GetPlayer(5));
  ASSERT_EQ(other->m_sectorDamage.Length(), 2u);
  EXPECT_EQ(other->m_sectorDamage[0].remaining, 10);
  EXPECT_EQ(other->m_sectorDamage[1].remaining, 20);
  ASSERT_EQ(other->m_accumulativeDamage.Length(), 1u);
  EXPECT_EQ(other->m_accumulativeDamage[0].remaining, 5);
  EXPECT_EQ(other->m_seqState.frameValue, -2);
  EXPECT_EQ(other->m_respawnStat, -2);
  EXPECT_EQ(Warnings(), "");
}

TEST_F(ObjectSaveTest, IdsWithoutADefinitionReadAsNone) {
  Fill(*m_object);
  std::vector<uint8_t> bytes = Written(*m_object);
  // The actor and fx ids and the explosion name of a save made with other definitions.
  const size_t actor = 108 + 4 + 32 + 4 + 16;
  const int32_t ids[2] = {499, 99};
  std::memcpy(&bytes[actor], ids, 8);
  ASSERT_EQ(std::memcmp(&bytes[actor + 12], "blast", 6), 0);
  // The replacement is as long as "blast" with its zero, so nothing behind it moves.
  std::memcpy(&bytes[actor + 12], "gone!", 6);
  qenSkarnObject* other = qenSkarnLevel::g_nObjects[1];
  ASSERT_TRUE(ReadInto(*other, bytes));
  EXPECT_EQ(other->m_pExpInfo, nullptr);
  EXPECT_EQ(other->m_pFxInfo, nullptr);
  EXPECT_EQ(other->m_pActorInfo, nullptr);
  // With no explosion found, the rewritten record has flag 0 and lacks the six bytes of the name.
  EXPECT_EQ(Written(*other).size(), bytes.size() - 6);
}

TEST_F(ObjectSaveTest, DamagedRecordsAreRefused) {
  Fill(*m_object);
  const std::vector<uint8_t> good = Written(*m_object);
  struct row_t {
    const char* name;
    size_t offset;  // where a 32-bit value is replaced
    int32_t value;
    const char* what;
  };
  // The player number is found from the end, behind which lie eight 4-byte shifts and 10 bytes of
  // respawn fields: 228 - 10 - 32 - 4 = 182. A count of 1000000 would need 16 million bytes of
  // entries.
  const row_t rows[] = {
      {"sprite past the array", 32, 2, "sprite number"},
      {"sprite far beyond", 32, 0x7fffffff, "sprite number"},
      {"damage count beyond the bytes", 108, 1000000, "record"},
      {"negative damage count", 108, -1, "record"},
      {"player 8", good.size() - 10 - 32 - 4, 8, "player number"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // A refused record leaves the level without sprites, as checked below, so each row needs a new
    // one. The good bytes were taken beforehand and don't depend on it.
    qenFixtures::BuildSquare(1024);
    AddSprite(0, 64, 64, 0, 401, STAT_THING);
    AddSprite(0, 80, 80, 0, 402, STAT_THING);
    qenGameTest::Printed().clear();
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[row.offset], &row.value, 4);
    EXPECT_FALSE(ReadInto(*qenSkarnLevel::g_nObjects[1], bytes));
    EXPECT_EQ(Warnings().find(std::string("qenSkarnObject::ReadArchive: damaged ") + row.what + "\n"), 0u) << Warnings();
    EXPECT_EQ(qenSkarnLevel::g_nSprites.Length(), 0u);
  }
  // Cut at every length: refused, never read past the end.
  for (size_t cut = 0; cut < good.size(); cut++) {
    SCOPED_TRACE(cut);
    qenFixtures::BuildSquare(1024);
    AddSprite(0, 64, 64, 0, 401, STAT_THING);
    AddSprite(0, 80, 80, 0, 402, STAT_THING);
    qenGameTest::Printed().clear();
    EXPECT_FALSE(ReadInto(*qenSkarnLevel::g_nObjects[1], std::vector<uint8_t>(good.begin(), good.begin() + cut)));
  }
}

// ---- the older block form ----

TEST_F(ObjectSaveTest, TheOlderBlockFormReadsTheFieldsOfItsVersion) {
  Fill(*m_object);
  struct row_t {
    uint32_t version;
    bool whole;  // every field of the record
    int16_t respawnStat;
    uint16_t respawnType;
    float randomAngle;
  };
  // A version decides which fields are looked for: the respawn status and type are read at 1.7.6
  // but not at 1.7.0, and the random angle is read at 1.9.6 but not at 1.7.6.
  const row_t rows[] = {
      {0x010700, false, 11, 12, 0.75f},  // 1.7.0: the three fields keep their bound values
      {0x010706, false, -2, 3, 0.75f},   // 1.7.6
      {0x010906, true, -2, 3, -1.75f},   // 1.9.6
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.version);
    // Static, so the hook's lambda can name it without a capture and it still exists when the hook
    // is called after the loop.
    static uint32_t s_version;
    s_version = row.version;
    SaveVersionHook() = [] { return s_version; };
    qenSkarnObject* other = qenSkarnLevel::g_nObjects[1];
    // Values unlike those Fill gives, so a field that was read can be told from one left alone.
    other->m_respawnStat = 11;
    other->m_respawnType = 12;
    other->m_fRandomAngle = 0.75f;
    qenArchive save;
    save.AddArchive(qenFixtures::OldObjectRecord(*m_object, row.version));
    qenArchive view(save);
    ASSERT_TRUE(other->ReadArchiveLegacy(view));
    EXPECT_EQ(other->m_respawnStat, row.respawnStat);
    EXPECT_EQ(other->m_respawnType, row.respawnType);
    EXPECT_FLOAT_EQ(other->m_fRandomAngle, row.randomAngle);
    if (row.whole) {
      EXPECT_EQ(Written(*other), Written(*m_object));
    }
  }
  // A record that lacks its damage entries' blocks is damaged.
  const float origin[3] = {1, 2, 3}, yaw = 0.5f;
  qenArchive partial;
  // Only origin and yaw are there, so the read runs out of blocks. The version is still the last
  // row's, 1.9.6.
  partial.AddBlock(origin, 12);
  partial.AddBlock(&yaw, 4);
  qenArchive save;
  save.AddArchive(partial);
  qenArchive view(save);
  EXPECT_FALSE(qenSkarnLevel::g_nObjects[1]->ReadArchiveLegacy(view));
  EXPECT_EQ(Warnings().find("qenSkarnObject::ReadArchiveLegacy: damaged record\n"), 0u);
}

}  // namespace
