// The object's snapshot entry: its 41 big-endian bytes, the tile or SEQ rule, a client
// reading it into its own object (flag merge, a local player's prediction, sector, status
// and explosion changes, indices refused), the health drop replayed as damage, and a
// client creating the object it does not have yet.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "tests/game/SnapshotTestSupport.h"
#include "game/definitions/ExplosionInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "tests/game/ObjectTestSupport.h"

namespace {

using qenGameTest::BufferBytes;
using qenGameTest::PutBigEndian;
using qenGameTest::HookCalls;
using qenGameTest::hookCall_t;

// The float's bit pattern as an integer, which PutBigEndian can then split into bytes.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Two joined rooms and a reset player manager. Most tests let one Thing play the host that writes
// an entry and another the client that reads it, both in the same level, so fields changed on one
// must not be taken for the other's.
class ObjectSnapshotTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    qenFixtures::BuildPortalPair(1024);
    ResetPlayerMgr();
  }
  void TearDown() override {
    // The players' pointers go first, so none still names a body when the objects are torn down.
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    ResetPlayerMgr();
    ObjectTestBase::TearDown();
  }
  // A bound thing with an xsprite in the first room.
  static qenSkarnObject* Thing(int health = 1600) {
    sprite_s* sprite = qenFixtures::AddXSprite(0, 256, 256, 0, 401, STAT_THING);
    // The pool is indexed by sprite number, so it must grow to the new sprite count before the
    // lookup on the next line.
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
    sprite->object->Init(sprite, nullptr);
    sprite->GetXSprite()->health = health;
    return sprite->object;
  }
};

TEST_F(ObjectSnapshotTest, TheEntryIsFortyOneBigEndianBytesAtTheirOffsets) {
  qenSkarnObject* attacker = Thing();
  qenSkarnObject* object = Thing();
  sprite_s* s = object->m_pSpriteOwner;
  object->SetOrigin(qenVec3(1.5f, -2.0f, 3.25f));
  object->m_yaw = 0.5f;
  object->m_flags = 0x1234;
  s->sectnum = 0;
  s->statnum = STAT_THING;
  s->picnum = 77;
  s->pal = 9;
  s->cstat = 0x8001;
  s->xrepeat = 64;
  s->yrepeat = 32;
  // A negative offset travels as its two's complement byte: -3 is 256 - 3 = 0xFD.
  s->xoffset = -3;
  s->yoffset = 5;
  object->GetXSprite()->rxID = 300;
  object->m_lastDamageType = 2;
  object->m_pLastAttacker = attacker;
  // The entry names the attacker by net id, so the test needs one that has been given a valid id.
  ASSERT_GE(attacker->m_netID, 0);

  // offset: 0 origin, 12 sector, 14 status, 16 yaw, 20 flags, 22 tile, 24 palette, 25 cstat,
  // 27/28 repeats, 29/30 offsets, 31 explosion, 32 health, 36 damage type, 37 attacker, 39 rxID
  std::vector<uint8_t> expect;
  PutBigEndian(expect, Bits(1.5f), 4);
  PutBigEndian(expect, Bits(-2.0f), 4);
  PutBigEndian(expect, Bits(3.25f), 4);
  PutBigEndian(expect, 0, 2);
  PutBigEndian(expect, STAT_THING, 2);
  PutBigEndian(expect, Bits(0.5f), 4);
  PutBigEndian(expect, 0x1234, 2);
  PutBigEndian(expect, 77, 2);
  PutBigEndian(expect, 9, 1);
  PutBigEndian(expect, 0x8001, 2);
  PutBigEndian(expect, 64, 1);
  PutBigEndian(expect, 32, 1);
  PutBigEndian(expect, 0xFD, 1);
  PutBigEndian(expect, 5, 1);
  // 255 stands for no explosion.
  PutBigEndian(expect, 255, 1);
  PutBigEndian(expect, 1600, 4);
  PutBigEndian(expect, 2, 1);
  PutBigEndian(expect, static_cast<uint32_t>(attacker->m_netID), 2);
  PutBigEndian(expect, 300, 2);
  ASSERT_EQ(expect.size(), 41u);

  qenBitDeltaBuffer msg;
  // The 2 asks for the xsprite's part of the entry; the call with 0 below leaves it out.
  object->WriteSnapshot(msg, 2);
  EXPECT_EQ(BufferBytes(msg), expect);

  // Without an xsprite the last nine bytes are zeros.
  qenBitDeltaBuffer bare;
  object->WriteSnapshot(bare, 0);
  // Bytes 32 to 40: health 4, damage type 1, attacker 2 and rxID 2. The entry keeps its length of
  // 41 either way.
  std::fill(expect.begin() + 32, expect.end(), 0);
  EXPECT_EQ(BufferBytes(bare), expect);
}

// One 16-bit field serves both. A SEQ is sent as its complement, which is negative: 5 goes out as
// -6 and ~(-6) gives 5 again. A tile must therefore not go out negative, and -5 is sent as 32767,
// which reads back as -1. The complement of 40000 doesn't fit into 16 bits, so the tile is sent.
TEST_F(ObjectSnapshotTest, TileOrSeqTravelsAsTheSeqsComplementOrTheTile) {
  struct row_t {
    const char* name;
    int16_t picnum;
    int32_t seq;  // -1: none playing
    int16_t sent;
    int16_t tileRead;
    int32_t seqStarted;  // -1: none
  };
  const std::vector<row_t> rows = {
      {"a tile", 77, -1, 77, 77, -1},
      {"a SEQ", 77, 5, ~5, 77, 5},
      {"the highest SEQ sent", 77, 32766, static_cast<int16_t>(~32766), 77, 32766},
      {"a SEQ id past it sends the tile", 77, 40000, 77, 77, -1},
      {"a negative tile", -5, -1, 32767, -1, -1},
  };
  MountLoopingSeqs({5, 32766}, 77);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnObject* object = Thing();
    object->m_pSpriteOwner->picnum = row.picnum;
    object->m_seqState.seqID = row.seq;
    object->m_seqState.bPlaying = row.seq >= 0;
    qenBitDeltaBuffer msg;
    object->WriteSnapshot(msg, 2);
    EXPECT_EQ(static_cast<int16_t>(msg.GetData()[22] << 8 | msg.GetData()[23]), row.sent);

    HookCalls().clear();
    // The same object now plays the client. Its SEQ state and tile are reset so that what is found
    // after the read came from the entry.
    object->m_seqState = skarnSeqState_s();
    object->m_pSpriteOwner->picnum = 77;
    msg.SetPosition(0);
    // The read runs as on a connected client; the state goes back at once, so the next row builds
    // and writes its object offline.
    qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
    object->ReadSnapshot(msg, 2);
    qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
    EXPECT_EQ(object->m_pSpriteOwner->picnum, row.tileRead);
    EXPECT_EQ(PlayingSeq(object), row.seqStarted);
  }
}

TEST_F(ObjectSnapshotTest, AClientTakesTheHostsStateAndKeepsItsOwnPhysicsFlags) {
  qenSkarnObject* host = Thing();
  // One unit is 8 of the sprite's, so x becomes 1600, beyond the first room's 1024.
  host->SetOrigin(qenVec3(200.0f, -50.0f, 1.0f));  // in the second room
  host->m_pSpriteOwner->sectnum = 1;
  host->m_yaw = 1.0f;
  host->m_flags = 0xFFFF;
  host->m_pSpriteOwner->statnum = STAT_THING;
  host->m_pSpriteOwner->cstat = 0x0101;
  qenBitDeltaBuffer msg;
  host->WriteSnapshot(msg, 2);
  // The sector was set by hand just for the entry; the sprite gets back the room it was added to.
  host->m_pSpriteOwner->sectnum = 0;

  qenSkarnObject* client = Thing();
  // 0x0001 is a bit the client keeps, so the merge gives 0x0001 | 0xBA0A = 0xBA0B. The host's 0x80
  // is in neither mask and does not arrive.
  client->m_flags = 0x0001;
  client->GetXSprite()->bState = false;
  // Starts on another status list than the entry names, so the read has to move the sprite.
  client->m_pSpriteOwner->ChangeStat(STAT_DECORATION);
  msg.SetPosition(0);
  // The 41 bytes have no field for bState. This call adds 4 to the 2 of the xsprite part, and
  // bState is expected to be on afterwards.
  client->ReadSnapshot(msg, 2 | 4);
  EXPECT_EQ(msg.GetPosition(), 41u);
  // The kill's mark (0x80) is the client's own: its own death of the object counts it.
  EXPECT_EQ(client->m_flags, (0x0001 & 0x4575) | (0xFFFF & 0xBA0A));
  EXPECT_EQ(client->GetOrigin(), qenVec3(200.0f, -50.0f, 1.0f));
  EXPECT_FLOAT_EQ(client->m_yaw.Value(), 1.0f);
  EXPECT_EQ(client->m_pSpriteOwner->sectnum, 1);
  EXPECT_EQ(client->m_pSpriteOwner->x, 1600);
  EXPECT_EQ(client->m_pSpriteOwner->statnum, STAT_THING);
  EXPECT_EQ(client->m_pSpriteOwner->cstat, 0x0101);
  EXPECT_TRUE(client->GetXSprite()->bState);
  // The read only stores the host's health here; ApplySnapshotHealth is what acts on it.
  EXPECT_EQ(client->m_snapshotHealth, 1600);
}

TEST_F(ObjectSnapshotTest, ALocalPlayersBodyTakesThePositionOnlyAfterATeleport) {
  qenSkarnObject* host = Thing();
  host->SetOrigin(qenVec3(100.0f, -40.0f, 0.0f));
  host->m_yaw = 2.0f;
  qenBitDeltaBuffer msg;
  host->WriteSnapshot(msg, 2);

  qenSkarnObject* body = Thing();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  PlayerMgr()->SetLocalUserActive(0, true);
  // On a client, as a frame gives the local player its body.
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  player->TakeBody(body);
  body->m_yaw = 0.25f;
  const qenVec3 before = body->GetOrigin();
  // The order matters: without a teleport the body must still be at its first origin, which the
  // second pass overwrites. The yaw stays the player's own in both.
  for (bool teleported : {false, true}) {
    SCOPED_TRACE(teleported);
    player->m_bTeleported = teleported;
    msg.SetPosition(0);
    body->ReadSnapshot(msg, 2);
    EXPECT_EQ(body->GetOrigin(), teleported ? qenVec3(100.0f, -40.0f, 0.0f) : before);
    EXPECT_FLOAT_EQ(body->m_yaw.Value(), 0.25f);
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
  // Cuts the link from body to player; TearDown clears the one from player to body.
  body->m_pPlayer = nullptr;
}

// The level has sectors 0 and 1, so 2 is the first one past it. A bad index must leave the object
// unchanged and still use up the entry, or whatever follows in the message would be read from the
// wrong place.
TEST_F(ObjectSnapshotTest, IndicesOutOfRangeSkipTheEntryButConsumeIt) {
  struct row_t {
    const char* name;
    int16_t sector;
    int16_t status;
  };
  const std::vector<row_t> rows = {
      {"sector past the level", 2, STAT_THING}, {"negative sector", -7, STAT_THING},
      {"negative status", 0, -1},              {"the free list", 0, STAT_FREE},
      {"status past the lists", 0, 30000},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnObject* host = Thing();
    host->SetOrigin(qenVec3(9.0f, -9.0f, 0.0f));
    host->m_pSpriteOwner->sectnum = row.sector;
    host->m_pSpriteOwner->statnum = row.status;
    qenBitDeltaBuffer msg;
    host->WriteSnapshot(msg, 2);
    // A marker right behind the entry: reading it back shows that exactly 41 bytes were consumed.
    msg.WriteByte(0x5A);
    host->m_pSpriteOwner->sectnum = 0;
    host->m_pSpriteOwner->statnum = STAT_THING;

    qenSkarnObject* client = Thing();
    const qenVec3 before = client->GetOrigin();
    msg.SetPosition(0);
    client->ReadSnapshot(msg, 2);
    EXPECT_EQ(client->GetOrigin(), before);
    EXPECT_EQ(client->m_pSpriteOwner->sectnum, 0);
    EXPECT_EQ(client->m_pSpriteOwner->statnum, STAT_THING);
    EXPECT_EQ(msg.ReadByte(), 0x5A);
    msg.SetPosition(0);
    // The creating read follows the same rule: no object is made, but the position moves past the
    // entry.
    EXPECT_EQ(qenSkarnObject::ReadSnapshotSpawn(msg, 401, 2), nullptr);
    EXPECT_EQ(msg.GetPosition(), 41u);
  }
}

TEST_F(ObjectSnapshotTest, AnExplosionIndexTurnsTheObjectIntoThatExplosionOnce) {
  WriteDef("defs/explosionDef.txt", "snapA { \"ticks\" 5 }\nsnapB { \"ticks\" 7 }\n");
  ExpInfo().OnGameStart();
  const skarnExpInfo_s* second = ExpInfo().GetExplosion("snapB");
  ASSERT_NE(second, nullptr);
  struct row_t {
    const char* name;
    uint8_t index;
    const skarnExpInfo_s* before;
    const skarnExpInfo_s* after;
    bool posted;
  };
  const std::vector<row_t> rows = {
      {"a new explosion", static_cast<uint8_t>(second->dwIndex), nullptr, second, true},
      {"the one it already is", static_cast<uint8_t>(second->dwIndex), second, second, false},
      {"an index past the table", 200, nullptr, nullptr, false},
      {"none", 255, nullptr, nullptr, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnObject* host = Thing();
    qenBitDeltaBuffer msg;
    host->WriteSnapshot(msg, 2);
    // Byte 31 is the explosion index. Patching it lets a row send values that the host would not
    // write for this object, such as 200.
    msg.GetData()[31] = row.index;
    qenSkarnObject* client = Thing();
    client->m_pExpInfo = row.before;
    // Emptied for each row, so the length below counts just the changes this read posts.
    StatusChanges().Clear();
    msg.SetPosition(0);
    client->ReadSnapshot(msg, 2);
    EXPECT_EQ(client->m_pExpInfo, row.after);
    EXPECT_EQ(StatusChanges().Length(), row.posted ? 1u : 0u);
  }
  // The host sends the index of the explosion an object is.
  qenSkarnObject* exploding = Thing();
  exploding->m_pExpInfo = second;
  qenBitDeltaBuffer msg;
  exploding->WriteSnapshot(msg, 2);
  EXPECT_EQ(msg.GetData()[31], second->dwIndex);
}

TEST_F(ObjectSnapshotTest, AHealthDropIsReplayedAsDamageFromTheAttackerByNetId) {
  LoadActors("Actor 401 { }\n");  // a definition: the object takes damage
  qenSkarnObject* attacker = Thing();
  qenSkarnObject* host = Thing(1200);
  host->m_lastDamageType = 1;
  host->m_pLastAttacker = attacker;
  qenBitDeltaBuffer msg;
  host->WriteSnapshot(msg, 2);

  qenSkarnObject* client = Thing(1600);
  // An AI record counts the damage the client's object is told of.
  qenSkarnAI ai;
  // The record lives on the stack, so the client's pointer to it has to be cleared before the test
  // ends.
  ai.m_pObjectOwner = client;
  client->m_pAI = &ai;
  msg.SetPosition(0);
  client->ReadSnapshot(msg, 2);
  HookCalls().clear();
  client->ApplySnapshotHealth();
  // 1600 - 1200 = 400: the client is damaged by the difference between its own health and the
  // host's.
  EXPECT_EQ(ai.m_wDamage, 400);
  EXPECT_EQ(client->m_lastDamageType, 1);
  EXPECT_EQ(client->GetXSprite()->health, 1200);

  // A rise sets the health without damage; an entry without xsprite keeps the client's.
  HookCalls().clear();
  host->GetXSprite()->health = 1500;
  qenBitDeltaBuffer rise;
  host->WriteSnapshot(rise, 2);
  // A second entry in the same buffer, without the xsprite part. Its health bytes are zeros.
  host->WriteSnapshot(rise, 0);
  rise.SetPosition(0);
  client->ReadSnapshot(rise, 2);
  client->ApplySnapshotHealth();
  EXPECT_EQ(client->GetXSprite()->health, 1500);
  // Taken at face value, those zeros would be a drop from 1500 to nothing and kill the thing.
  client->ReadSnapshot(rise, 0);
  client->ApplySnapshotHealth();
  EXPECT_EQ(client->GetXSprite()->health, 1500);
  EXPECT_TRUE(HookCalls().empty());
  EXPECT_EQ(ai.m_wDamage, 400) << "no damage told";

  // A drop to nothing kills the client's thing on behalf of the attacker the net id names.
  host->GetXSprite()->health = 0;
  qenBitDeltaBuffer fall;
  host->WriteSnapshot(fall, 2);
  fall.SetPosition(0);
  client->ReadSnapshot(fall, 2);
  client->ApplySnapshotHealth();
  client->m_pAI = nullptr;
  // The earlier 400 plus the whole 1500 that was left.
  EXPECT_EQ(ai.m_wDamage, 400 + 1500);
  EXPECT_NE(client->m_flags & AF_DEAD, 0);
  EXPECT_EQ(client->m_pSpriteOwner->owner, qenGameTest::SpriteOf(attacker));
}

TEST_F(ObjectSnapshotTest, AClientCreatesTheSpriteXSpriteAndObjectFromAnEntry) {
  qenSkarnObject* host = Thing(900);
  host->SetOrigin(qenVec3(40.0f, -60.0f, -2.0f));
  host->m_yaw = 0.0f;
  host->m_flags = 0x0802;
  host->m_pSpriteOwner->pal = 4;
  host->m_pSpriteOwner->xrepeat = 48;
  host->GetXSprite()->rxID = 12;
  qenBitDeltaBuffer msg;
  host->WriteSnapshot(msg, 2);
  // The second entry starts at byte 41, where the first creating read has to stop.
  host->WriteSnapshot(msg, 0);

  msg.SetPosition(0);
  // An entry holds no type, so the caller supplies 401.
  qenSkarnObject* made = qenSkarnObject::ReadSnapshotSpawn(msg, 401, 2 | 4);
  ASSERT_NE(made, nullptr);
  const sprite_s* s = made->m_pSpriteOwner;
  EXPECT_EQ(s->type, 401);
  EXPECT_EQ(s->sectnum, 0);
  EXPECT_EQ(s->statnum, STAT_THING);
  // The sprite's coordinates are scaled and two axes flipped: 40 * 8 = 320, -60 becomes 60 * 8 =
  // 480, and a height of -2 becomes 256.
  EXPECT_EQ(s->x, 320);
  EXPECT_EQ(s->y, 480);
  EXPECT_EQ(s->z, 256);
  EXPECT_EQ(s->baseX, 320);
  // Yaw 0 lies a quarter turn, 512 of 2048 steps, from the sprite's angle 0: -512 & 2047 = 1536.
  EXPECT_EQ(s->ang, (0 - 512) & 2047);
  EXPECT_EQ(s->pal, 4);
  EXPECT_EQ(s->xrepeat, 48);
  EXPECT_EQ(made->m_flags, 0x0802);
  EXPECT_EQ(made->m_snapshotHealth, 900);
  ASSERT_NE(made->GetXSprite(), nullptr);
  // The new xsprite starts with the host's health, equal to m_snapshotHealth, so there is no drop
  // left to replay as damage.
  EXPECT_EQ(made->GetXSprite()->health, 900);
  EXPECT_EQ(made->GetXSprite()->rxID, 12);
  EXPECT_TRUE(made->GetXSprite()->bState);

  qenSkarnObject* bare = qenSkarnObject::ReadSnapshotSpawn(msg, 401, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetXSprite(), nullptr);

  // The record angle truncates toward zero: -1 radian is -325.9 steps, not -326.
  struct angleRow_t {
    float yaw;
    int16_t ang;
  };
  // A radian is 2048 / 2pi = 325.9 steps. For 1 that gives 325 - 512 = -187, wrapped to 1861; for
  // -1, -325 - 512 = -837, wrapped to 1211, where rounding down would give 1210. For 3 it is 977 -
  // 512 = 465, with no wrap.
  for (const angleRow_t& row : {angleRow_t{1.0f, 1861}, angleRow_t{-1.0f, 1211}, angleRow_t{3.0f, 465}}) {
    SCOPED_TRACE(row.yaw);
    host->m_yaw = row.yaw;
    qenBitDeltaBuffer one;
    host->WriteSnapshot(one, 0);
    one.SetPosition(0);
    qenSkarnObject* turned = qenSkarnObject::ReadSnapshotSpawn(one, 401, 0);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->m_pSpriteOwner->ang, row.ang);
  }
}

}  // namespace
