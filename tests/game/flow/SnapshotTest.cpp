// The world snapshot frame: its bytes section by section, the slot kinds and zero slots, a
// client applying a host's frame (moving floors, walls, objects replaced, spawned and
// destroyed), the integrity messages, and frames from a peer that lie about their counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/flow/Network.h"
#include "game/core/PlayState.h"
#include "game/flow/Snapshot.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/ShownPlaces.h"
#include "game/world/StatusList.h"
#include "tests/game/NetSessionRecorder.h"
#include "tests/game/ObjectTestSupport.h"
#include "tests/game/SnapshotTestSupport.h"

namespace {

using qenGameTest::BufferBytes;
using qenGameTest::FRAME_HEAD_SIZE;
using qenGameTest::FrameHead;
using qenGameTest::HookCalls;
using qenGameTest::PutBigEndian;

constexpr const char* POS_FAILURE =
    "qenSkarnGame::ReadNetworkFrame: Delta frame integrity failure (deltaFrame->Pos() != deltaFrame->Len())";
constexpr const char* ERROR_FAILURE =
    "qenSkarnGame::ReadNetworkFrame: Delta frame integrity failure (deltaFrame->Error())";

class SnapshotTest : public qenGameTest::ObjectTestBase {
 protected:
  void SetUp() override {
    ObjectTestBase::SetUp();
    ResetPlayerMgr();
    qenSkarnGame::ResetLevelFrames();
    // The client's level is in play: a frame from its host is judged against it.
    qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
    qenSkarnGame::g_pendingGameState = GAMESTATE_NONE;
  }
  void TearDown() override {
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    ResetPlayerMgr();
    qenSkarnGame::ResetLevelFrames();
    qenSkarnGame::g_levelLoad = 0;
    ObjectTestBase::TearDown();
  }

  // A bound object with a network id; with an xsprite in the given state, or none.
  static qenSkarnObject* Thing(int sector, uint16_t type, int xstate, int status = STAT_THING) {
    sprite_s* sprite = xstate < 0 ? AddSprite(sector, 100, 100, 0, type, status)
                                  : qenFixtures::AddXSprite(sector, 100, 100, 0, type, status);
    qenSkarnLevel::ResizeObjectPool(qenSkarnLevel::g_nSprites.Length());
    sprite->object = qenSkarnLevel::g_nObjects[sprite->index];
    sprite->picnum = 5;
    sprite->object->Init(sprite, nullptr);
    if (xstate >= 0) {
      sprite->GetXSprite()->bState = xstate != 0;
    }
    return sprite->object;
  }
  static std::vector<uint8_t> Entry(qenSkarnObject* object, int kind) {
    qenBitDeltaBuffer entry;
    object->WriteSnapshot(entry, kind);
    return BufferBytes(entry);
  }
  static qenBitDeltaBuffer Frame() {
    qenBitDeltaBuffer frame;
    qenSkarnGame::BuildNetworkFrame(frame);
    frame.SetPosition(0);
    return frame;
  }
  static qenSkarnObject* Slot(int id) {
    return static_cast<qenSkarnObject*>(NetworkObjectPool().GetObjectByNetID(id));
  }
  // The frame reader as a client whose frame of the tic is `frame`.
  void ReadAsClient(qenBitDeltaBuffer& frame) {
    m_session.Record().calls.clear();
    m_session.Arrive(&frame);
    SetAuthority(false);
    qenSkarnGame::g_currentGameState = GAMESTATE_PLAYLOOP;
    qenSkarnGame::ReadNetworkFrame();
  }
  // The client left the session (a refused frame).
  bool Shutdown() {
    const std::vector<std::string>& calls = m_session.Record().calls;
    return std::find(calls.begin(), calls.end(), "shutdown") != calls.end();
  }
  // The network edge: the frames handed to the session and the one that arrives.
  qenGameTest::NetSessionRecorder m_session;

  static std::string Console() {
    std::string text;
    for (const auto& line : qenGameTest::Printed()) {
      text += line.text;
    }
    return text;
  }
};

TEST_F(SnapshotTest, TheFrameHoldsPlayersWallsSectorsAndFortyFourByteSlots) {
  qenFixtures::BuildSquare(64, 0, -8192);
  qenSkarnLevel::g_nWalls[2].cstat = 0x0140;
  qenSkarnLevel::g_nWalls[2].shade = -3;
  qenSkarnLevel::g_nSectors[0].floor.shade = 7;
  qenSkarnLevel::g_nSectors[0].ceiling.shade = -1;
  qenSkarnObject* bare = Thing(0, 401, -1);       // id 0, kind 1
  qenSkarnObject* off = Thing(0, 402, 0);         // id 1, kind 3
  qenSkarnObject* on = Thing(0, 403, 1);          // id 2, kind 7
  Thing(0, 404, 0, STAT_FX);                      // id 3
  Thing(0, 405, 0, STAT_INVISIBLE);               // id 4
  Thing(0, 406, 0)->m_pSpriteOwner->picnum = -1;  // id 5
  qenSkarnObject* released = Thing(0, 407, 0);    // id 6, its id given back
  NetworkObjectPool().ReleaseNetID(released);
  released->m_netID = -1;
  ASSERT_EQ(NetworkObjectPool().GetLength(), 7);

  std::vector<uint8_t> expect = FrameHead(0, 0, qenSkarnLevel::g_mapCRC, qenSkarnGame::g_levelLoad);
  for (int player = 0; player < 8; player++) {
    PutBigEndian(expect, 2, 4);
    PutBigEndian(expect, 0xFFFF, 2);
  }
  PutBigEndian(expect, 0, 4);  // no mode
  PutBigEndian(expect, 0, 4);  // no script
  PutBigEndian(expect, 4, 2);
  for (const wall_s& wall : qenSkarnLevel::g_nWalls) {
    PutBigEndian(expect, static_cast<uint32_t>(wall.x), 4);
    PutBigEndian(expect, static_cast<uint32_t>(wall.y), 4);
    PutBigEndian(expect, wall.cstat, 2);
    PutBigEndian(expect, static_cast<uint8_t>(wall.shade), 1);
  }
  PutBigEndian(expect, 1, 2);
  PutBigEndian(expect, 0, 4);
  PutBigEndian(expect, static_cast<uint32_t>(-8192), 4);
  PutBigEndian(expect, 7, 1);
  PutBigEndian(expect, 0xFF, 1);
  PutBigEndian(expect, 7, 2);
  struct {
    qenSkarnObject* object;
    uint8_t kind;
    uint16_t type;
  } present[] = {{bare, 1, 401}, {off, 3, 402}, {on, 7, 403}};
  for (const auto& slot : present) {
    expect.push_back(slot.kind);
    PutBigEndian(expect, slot.type, 2);
    const std::vector<uint8_t> entry = Entry(slot.object, slot.kind);
    ASSERT_EQ(entry.size(), 41u);
    expect.insert(expect.end(), entry.begin(), entry.end());
  }
  expect.insert(expect.end(), 4 * 44, 0);

  qenBitDeltaBuffer frame = Frame();
  EXPECT_EQ(BufferBytes(frame), expect);
  EXPECT_EQ(frame.GetSize(), FRAME_HEAD_SIZE + 8 * 6 + 4 + 4 + 2 + 4 * 11 + 2 + 10 + 2 + 7 * 44);
}

TEST_F(SnapshotTest, WithNoNetworkedObjectsTheSlotCountIsZeroAndNothingFollows) {
  qenFixtures::BuildSquare(64, 0, -8192);
  const std::vector<uint8_t> bytes = BufferBytes(Frame());
  ASSERT_EQ(bytes.size(), FRAME_HEAD_SIZE + 8 * 6 + 4 + 4 + 2 + 44 + 2 + 10 + 2);
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
}

// The head carries the host's kill tallies into the client's level; a frame of an earlier
// form (an older demo: form 3 without the level's load, form 2 without the map and the
// blocks' lengths either, form 1 without the head either) still reads whole, whatever load
// this machine has; form 1 leaves the tallies as they are.
TEST_F(SnapshotTest, TheHostsKillTalliesComeWithTheFrameAndAFrameOfTheEarlierFormStillReads) {
  qenFixtures::BuildSquare(64, 0, -8192);
  Thing(0, 401, 0);
  qenSkarnLevelInfo& level = qenSkarnLevel::LevelInfo();
  level.m_dwKills = 3;
  level.m_dwTotalKills = 7;
  qenSkarnGame::g_levelLoad = 0x01020304;
  qenBitDeltaBuffer frame = Frame();
  const std::vector<uint8_t> head = FrameHead(3, 7, qenSkarnLevel::g_mapCRC, 0x01020304);
  ASSERT_TRUE(std::equal(head.begin(), head.end(), frame.GetData()));
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  level.m_dwKills = 0;
  level.m_dwTotalKills = 0;
  EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
  EXPECT_EQ(level.m_dwKills, 3);
  EXPECT_EQ(level.m_dwTotalKills, 7);

  qenSkarnGame::g_levelLoad = 5;
  for (int form : {3, 2, 1}) {
    SCOPED_TRACE(form);
    qenBitDeltaBuffer earlier = qenGameTest::OlderFormFrame(frame, form);
    level.m_dwKills = 1;
    qenGameTest::Printed().clear();
    EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(earlier));
    EXPECT_EQ(earlier.GetPosition(), earlier.GetSize());
    EXPECT_EQ(level.m_dwKills, form >= 2 ? 3 : 1);
    EXPECT_EQ(Console(), "");
  }
  qenNetwork::SetSessionState(qenNetwork::STATE_OFFLINE);
}

TEST_F(SnapshotTest, TheWriterRunsOnlyWhileRecordingOrHostingAndTheGameTakesTraffic) {
  qenFixtures::BuildSquare(64, 0, -8192);
  std::vector<qenBitDeltaBuffer*>& handed = m_session.Record().handedFrames;
  struct row_t {
    int session;
    int current, pending;
    bool handed;
  } rows[] = {
      {qenNetwork::STATE_OFFLINE, GAMESTATE_PLAYLOOP, GAMESTATE_NONE, false},
      {qenNetwork::STATE_CONNECTED, GAMESTATE_PLAYLOOP, GAMESTATE_NONE, false},
      {qenNetwork::STATE_HOSTING, GAMESTATE_PLAYLOOP, GAMESTATE_TITLESCREEN, false},
      {qenNetwork::STATE_HOSTING, GAMESTATE_CHANGELEVEL, GAMESTATE_NONE, false},
      {qenNetwork::STATE_HOSTING, GAMESTATE_PLAYLOOP, GAMESTATE_NONE, true},
      {qenNetwork::STATE_HOSTING, GAMESTATE_INTERMISSION, GAMESTATE_NONE, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.session * 100 + row.current * 10 + row.pending);
    handed.clear();
    FrameSizeStat().Set(0);
    qenNetwork::SetSessionState(row.session);
    qenSkarnGame::g_currentGameState = row.current;
    qenSkarnGame::g_pendingGameState = row.pending;
    qenSkarnGame::WriteNetworkFrame();
    ASSERT_EQ(handed.size(), row.handed ? 1u : 0u);
    if (row.handed) {
      EXPECT_EQ(handed[0], &qenSkarnGame::BuildFrame());
      EXPECT_EQ(FrameSizeStat().Get(), static_cast<int32_t>(handed[0]->GetSize()));
    } else {
      EXPECT_EQ(FrameSizeStat().Get(), 0);
    }
  }
}

TEST_F(SnapshotTest, ARaisedFloorLiftsFloorMovingObjectsAndMarksTheSectorAndItsNeighbours) {
  qenFixtures::BuildPortalPair(1024);
  qenSkarnObject* riding = Thing(0, 401, -1);
  riding->m_pSpriteOwner->cstat |= SPRF_MOVEFLOOR;
  qenSkarnObject* ceilingRider = Thing(0, 402, -1);
  ceilingRider->m_pSpriteOwner->cstat |= SPRF_MOVECEILING;
  qenSkarnObject* standing = Thing(0, 403, -1);
  // Not networked: only the sector's own step moves them.
  for (qenSkarnObject* object : {riding, ceilingRider, standing}) {
    NetworkObjectPool().ReleaseNetID(object);
    object->m_netID = -1;
  }
  sector_s& raised = qenSkarnLevel::g_nSectors[0];
  const int32_t floor = raised.floor.z;
  raised.floor.z = floor - 128;
  qenBitDeltaBuffer frame = Frame();
  raised.floor.z = floor;
  for (wall_s& wall : qenSkarnLevel::g_nWalls) {
    wall.dirtyFlags = 0;
  }
  for (sector_s& sector : qenSkarnLevel::g_nSectors) {
    sector.dirtyFlags = 0;
  }
  const float before = -static_cast<float>(floor) / 128.0f;
  riding->SetOriginZ(before);
  ceilingRider->SetOriginZ(5.0f);
  standing->SetOriginZ(before);

  EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
  EXPECT_EQ(raised.floor.z, floor - 128);
  EXPECT_FLOAT_EQ(riding->GetOrigin().z, before + 1.0f);
  EXPECT_FLOAT_EQ(ceilingRider->GetOrigin().z, before + 1.0f);
  EXPECT_FLOAT_EQ(standing->GetOrigin().z, before);
  EXPECT_EQ(raised.dirtyFlags, SDF_ALL_Z_ONLY);
  EXPECT_EQ(qenSkarnLevel::g_nSectors[1].dirtyFlags, 0);
  for (const wall_s& wall : qenSkarnLevel::g_nWalls) {
    SCOPED_TRACE(wall.index);
    const bool own = wall.sectorOwner == 0;
    const bool neighbour = wall.nextwall >= 0 && qenSkarnLevel::g_nWalls[wall.nextwall].sectorOwner == 0;
    EXPECT_EQ(wall.dirtyFlags, own || neighbour ? WDF_ALL : 0);
  }
}

TEST_F(SnapshotTest, AWallChangeMarksGeometryOnlyWhenItsPointMoves) {
  qenFixtures::BuildPortalPair(1024);
  wall_s* shared = nullptr;
  for (wall_s& wall : qenSkarnLevel::g_nWalls) {
    if (wall.sectorOwner == 0 && wall.nextwall >= 0) {
      shared = &wall;
    }
  }
  ASSERT_NE(shared, nullptr);
  struct row_t {
    const char* name;
    bool move;
  } rows[] = {{"cstat and shade only", false}, {"point moved", true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const wall_s saved = *shared;
    shared->cstat = 0x41;
    shared->shade = 9;
    if (row.move) {
      shared->x += 16;
    }
    qenBitDeltaBuffer frame = Frame();
    shared->cstat = saved.cstat;
    shared->shade = saved.shade;
    shared->x = saved.x;
    for (wall_s& wall : qenSkarnLevel::g_nWalls) {
      wall.dirtyFlags = 0;
    }
    for (sector_s& sector : qenSkarnLevel::g_nSectors) {
      sector.dirtyFlags = 0;
    }
    EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
    EXPECT_EQ(shared->cstat, 0x41);
    EXPECT_EQ(shared->shade, 9);
    EXPECT_EQ(shared->x, row.move ? saved.x + 16 : saved.x);
    int dirtyWalls = 0;
    for (const wall_s& wall : qenSkarnLevel::g_nWalls) {
      dirtyWalls += wall.dirtyFlags == WDF_ALL ? 1 : 0;
    }
    const wall_s& next = qenSkarnLevel::g_nWalls[shared->nextwall];
    EXPECT_EQ(shared->dirtyFlags, row.move ? WDF_ALL : 0);
    EXPECT_EQ(next.dirtyFlags, row.move ? WDF_ALL : 0);
    EXPECT_EQ(qenSkarnLevel::g_nSectors[0].dirtyFlags, row.move ? SDF_ALL : 0);
    EXPECT_EQ(qenSkarnLevel::g_nSectors[1].dirtyFlags, row.move ? SDF_ALL : 0);
    EXPECT_EQ(dirtyWalls, row.move ? 5 : 0);  // the sector's four walls and the neighbour
  }
}

// The client's table against the host's slots: an object kept, replaced under the same
// id, destroyed, spawned, and the slots past the host's table destroyed.
TEST_F(SnapshotTest, SlotsReplaceDestroyAndSpawnTheClientsObjectsUnderTheHostsIds) {
  qenFixtures::BuildPortalPair(1024);
  qenSkarnObject* kept = Thing(0, 401, 0);      // id 0: the same on both sides
  qenSkarnObject* retyped = Thing(0, 402, -1);  // id 1: the host has type 450 there
  qenSkarnObject* gainsX = Thing(0, 403, -1);   // id 2: the host's has an xsprite, on
  qenSkarnObject* hidden = Thing(0, 404, 0);    // id 3: STAT_FX on the host
  // The host's world, as the frame carries it.
  retyped->m_pSpriteOwner->type = 450;
  hidden->m_pSpriteOwner->statnum = STAT_FX;
  qenBitDeltaBuffer frame = Frame();
  const uint64_t slot2 = frame.GetSize() - 2 * 44;
  ASSERT_EQ(frame.GetData()[slot2], 1);
  frame.GetData()[slot2] = 7;
  // Back to the client's world, which has one object more than the host's table.
  retyped->m_pSpriteOwner->type = 402;
  hidden->m_pSpriteOwner->statnum = STAT_THING;
  qenSkarnObject* extra = Thing(0, 405, 0);  // id 4
  ASSERT_EQ(NetworkObjectPool().GetLength(), 5);

  SetAuthority(false);
  EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame)) << Console();

  EXPECT_EQ(Slot(0), kept);
  EXPECT_EQ(kept->m_pSpriteOwner->statnum, STAT_THING);
  struct row_t {
    int id;
    uint16_t type;
    bool xsprite;
  } spawned[] = {{1, 450, false}, {2, 403, true}};
  for (const row_t& row : spawned) {
    SCOPED_TRACE(row.id);
    qenSkarnObject* object = Slot(row.id);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->m_pSpriteOwner, nullptr);
    EXPECT_EQ(object->m_pSpriteOwner->type, row.type);
    EXPECT_EQ(object->m_netID, row.id);
    EXPECT_EQ(object->GetXSprite() != nullptr, row.xsprite);
    if (row.xsprite) {
      EXPECT_TRUE(object->GetXSprite()->bState);
    }
  }
  (void)gainsX;
  EXPECT_EQ(Slot(3), nullptr);
  EXPECT_EQ(Slot(4), nullptr);
  EXPECT_EQ(hidden->m_pSpriteOwner->statnum, STAT_FREE);
  EXPECT_EQ(extra->m_pSpriteOwner->statnum, STAT_FREE);
  EXPECT_EQ(extra->m_netID, -1);
}

// A spawned slot's yaw is a peer's float: a huge, infinite or NaN one (or one at the edge of
// the integer range) still gives a map angle, with the quarter turn wrapped around.
TEST_F(SnapshotTest, SpawnedSlotsWithHugeOrNonFiniteYawsStillGetAMapAngle) {
  qenFixtures::BuildPortalPair(1024);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct row_t {
    const char* name;
    float yaw;
    float coordinate;  // the origin's x, y and z
    int16_t angle;
  } rows[] = {
      {"one radian", 1.0f, 12.5f, 1861},
      {"a quarter turn", 1.57079637f, 12.5f, 0},
      {"NaN", nan, 12.5f, 1536},
      {"infinity", inf, 12.5f, 1536},
      {"minus infinity", -inf, 12.5f, 1536},
      {"far above the range", 1e30f, 12.5f, 1536},
      {"far below the range", -1e30f, 12.5f, 1536},
      {"the lowest integer", -6588397.5f, 12.5f, 1536},
      {"128 above the lowest integer", -6588397.0f, 12.5f, 1664},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnObject* host = Thing(0, 401, 0);  // id 0
    qenSkarnObject* kept = Thing(0, 402, 0);  // id 1
    for (qenSkarnObject* object : {host, kept}) {
      object->Yaw() = qenAngle::Unwrapped(row.yaw);
      object->SetOrigin({row.coordinate, row.coordinate, row.coordinate});
    }
    qenBitDeltaBuffer frame = Frame();
    // The client lacks the first object: its slot spawns one from the frame (on the same
    // sprite number, freed again).
    host->Destroy();
    kept->SetOrigin({});
    kept->Yaw() = 0.0f;
    SetAuthority(false);
    EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame)) << Console();
    SetAuthority(true);
    qenSkarnObject* spawned = Slot(0);
    ASSERT_NE(spawned, nullptr);
    ASSERT_NE(spawned->m_pSpriteOwner, nullptr);
    EXPECT_EQ(spawned->m_pSpriteOwner->type, 401);
    EXPECT_EQ(spawned->m_pSpriteOwner->statnum, STAT_THING);
    EXPECT_EQ(spawned->m_pSpriteOwner->ang, row.angle);
    EXPECT_EQ(Slot(1), kept);
    for (qenSkarnObject* object : {spawned, kept}) {
      object->Destroy();
    }
    NetworkObjectPool().ResetForTest();
  }
}

// A slot's health is a peer's: one far below the client's object (the lowest int against 0
// or the highest) is replayed as the largest damage an int holds, and the object then has
// the frame's health.
TEST_F(SnapshotTest, AHealthFarBelowTheClientsIsReplayedAsTheLargestDamage) {
  qenFixtures::BuildPortalPair(1024);
  // A monster: it takes damage whatever its health, and its AI record counts the damage
  // it is told of, in 16 bits.
  LoadActors("Actor 401 { }\n");
  qenSkarnObject* object = Thing(0, 401, 0, STAT_DUDE);
  ASSERT_NE(object->m_pAI, nullptr);
  qenSkarnAI& ai = *object->m_pAI;
  object->m_lastDamageType = 2;
  struct row_t {
    int32_t client, host, damage;
  } rows[] = {
      {0, INT32_MIN, INT32_MAX},
      {INT32_MAX, INT32_MIN, INT32_MAX},
      {INT32_MAX, -1, INT32_MAX},
      {100, 60, 40},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::to_string(row.client) + " to " + std::to_string(row.host));
    object->GetXSprite()->health = row.host;
    qenBitDeltaBuffer frame = Frame();
    object->GetXSprite()->health = row.client;
    ai.m_wDamage = 0;
    SetAuthority(false);
    EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame)) << Console();
    SetAuthority(true);
    EXPECT_EQ(ai.m_wDamage, static_cast<uint16_t>(row.damage));
    EXPECT_EQ(object->m_lastDamageType, 2);
    EXPECT_EQ(object->GetXSprite()->health, row.host);
  }
}

// A frame that puts an object at a place that is not finite or beyond the map's bound is
// refused whole, where the client's session assembles it and where its tic reads it: one
// line says so, the game goes on, and nothing of the frame is applied (the hurt monster,
// the moved wall, the tallies); a place at the bound is taken.
TEST_F(SnapshotTest, AFrameThatPutsAnObjectWhereTheMapHasNoPlaceIsRefusedWhole) {
  constexpr const char* REFUSED =
      "qenSkarnGame::DecodeFrame: world frame refused: object slot 0 is at a place that is not finite or beyond "
      "the map\n";
  qenFixtures::BuildPortalPair(1024);
  LoadActors("Actor 401 { }\n");
  qenSkarnObject* monster = Thing(0, 401, 0, STAT_DUDE);
  ASSERT_NE(monster->m_pAI, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float boundX = qenSkarnObject::MAX_MAP_COORDINATE / 8.0f;
  struct row_t {
    const char* name;
    qenVec3 place;
    bool taken;
  } rows[] = {
      {"not a number", {nan, 10.0f, 0.0f}, false},
      {"infinite", {10.0f, inf, 0.0f}, false},
      {"minus infinite height", {10.0f, 10.0f, -inf}, false},
      {"far beyond the map", {1e12f, 10.0f, 0.0f}, false},
      {"just beyond the bound", {std::nextafter(boundX, inf), 10.0f, 0.0f}, false},
      {"at the bound", {boundX, -boundX, 0.0f}, true},
  };
  qenSkarnLevelInfo& level = qenSkarnLevel::LevelInfo();
  wall_s& wall = qenSkarnLevel::g_nWalls[0];
  const qenVec3 home = monster->GetOrigin();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // The host's world: the monster there and hurt, a wall darker, two kills.
    monster->SetOrigin(row.place);
    monster->GetXSprite()->health = 60;
    wall.shade = 12;
    level.m_dwKills = 2;
    level.m_dwTotalKills = 2;
    qenBitDeltaBuffer frame = Frame();
    // The client's.
    monster->SetOrigin(home);
    monster->GetXSprite()->health = 100;
    monster->m_pAI->m_wDamage = 0;
    wall.shade = 0;
    level.m_dwKills = 0;
    level.m_dwTotalKills = 1;
    qenGameTest::Printed().clear();
    EXPECT_EQ(qenNetSkarnInterface().AcceptsFrame(frame), row.taken);
    EXPECT_EQ(frame.GetPosition(), 0u);
    ReadAsClient(frame);
    EXPECT_FALSE(Shutdown());
    EXPECT_EQ(Console(), row.taken ? "" : std::string(REFUSED) + REFUSED);
    EXPECT_EQ(monster->GetXSprite()->health, row.taken ? 60 : 100);
    EXPECT_EQ(monster->m_pAI->m_wDamage, row.taken ? 40 : 0);
    EXPECT_EQ(wall.shade, row.taken ? 12 : 0);
    EXPECT_EQ(level.m_dwKills, row.taken ? 2 : 0);
    EXPECT_EQ(level.m_dwTotalKills, row.taken ? 2 : 1);
    const qenVec3 now = monster->GetOrigin();
    const qenVec3 expected = row.taken ? row.place : home;
    EXPECT_TRUE(now.x == expected.x && now.y == expected.y && now.z == expected.z)
        << now.x << ", " << now.y << ", " << now.z;
    SetAuthority(true);
  }
}

// Each value a peer gives at its bound, just inside it and just beyond it: the frame is
// taken whole, or refused whole with one line and nothing of it applied (the hurt monster,
// the darker wall, the moved plane and wall point, the tallies), and the game goes on.
TEST_F(SnapshotTest, EachPeerValueAtInsideAndBeyondItsBoundTakesOrRefusesTheWholeFrame) {
  qenFixtures::BuildPortalPair(1024);
  LoadActors("Actor 401 { }\n");
  qenSkarnObject* monster = Thing(0, 401, 0, STAT_DUDE);
  ASSERT_NE(monster->m_pAI, nullptr);
  const float inf = std::numeric_limits<float>::infinity();
  const float boundX = qenSkarnObject::MAX_MAP_COORDINATE / 8.0f;
  sector_s& far = qenSkarnLevel::g_nSectors[1];
  wall_s& moved = qenSkarnLevel::g_nWalls[1];
  const struct {
    int32_t floorZ, ceilingZ;
  } farBefore = {far.floor.z, far.ceiling.z};
  const struct {
    int32_t x, y;
  } movedBefore = {moved.x, moved.y};
  struct row_t {
    const char* name;
    std::function<void()> host;  // the host's world, beyond the monster, the wall and tallies
    bool taken;
    const char* refusal;
  } rows[] = {
      {"a place at the bound", [&] { monster->SetOrigin({boundX, -boundX, 0.0f}); }, true, ""},
      {"a place just inside", [&] { monster->SetOrigin({std::nextafter(boundX, 0.0f), 1.0f, 0.0f}); }, true, ""},
      {"a place just beyond", [&] { monster->SetOrigin({1.0f, std::nextafter(-boundX, -inf), 0.0f}); }, false,
       "object slot 0 is at a place that is not finite or beyond the map"},
      {"a floor at the bound", [&] { far.floor.z = MAX_MAP_HEIGHT; }, true, ""},
      {"a ceiling just inside", [&] { far.ceiling.z = -MAX_MAP_HEIGHT + 1; }, true, ""},
      {"a floor just beyond", [&] { far.floor.z = MAX_MAP_HEIGHT + 1; }, false,
       "sector 1 floor height 268435457, beyond the bound of 268435456"},
      {"a ceiling at the int32 limit", [&] { far.ceiling.z = INT32_MIN; }, false,
       "sector 1 ceiling height -2147483648, beyond the bound of 268435456"},
      {"a wall point at the bound", [&] { moved.x = -MAX_WALL_COORDINATE; }, true, ""},
      {"a wall point just inside", [&] { moved.y = MAX_WALL_COORDINATE - 1; }, true, ""},
      {"a wall point just beyond", [&] { moved.y = MAX_WALL_COORDINATE + 1; }, false,
       "wall 1 at (1024, 268435457), beyond the bound of 268435456"},
      {"the level's last sector", [&] { monster->m_pSpriteOwner->sectnum = 1; }, true, ""},
      {"a sector one past the level's", [&] { monster->m_pSpriteOwner->sectnum = 2; }, false,
       "object slot 0 is in sector 2, the level has 2"},
  };
  qenSkarnLevelInfo& level = qenSkarnLevel::LevelInfo();
  wall_s& darker = qenSkarnLevel::g_nWalls[0];
  const qenVec3 home = monster->GetOrigin();
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    monster->GetXSprite()->health = 60;
    darker.shade = 12;
    level.m_dwKills = 2;
    level.m_dwTotalKills = 2;
    row.host();
    qenBitDeltaBuffer frame = Frame();
    // The client's world.
    monster->SetOrigin(home);
    monster->m_pSpriteOwner->sectnum = 0;
    monster->m_pSpriteOwner->statnum = STAT_DUDE;
    monster->GetXSprite()->health = 100;
    monster->m_pAI->m_wDamage = 0;
    darker.shade = 0;
    far.floor.z = farBefore.floorZ;
    far.ceiling.z = farBefore.ceilingZ;
    moved.x = movedBefore.x;
    moved.y = movedBefore.y;
    level.m_dwKills = 0;
    level.m_dwTotalKills = 1;
    qenGameTest::Printed().clear();
    EXPECT_EQ(qenNetSkarnInterface().AcceptsFrame(frame), row.taken);
    // Applied alone: a client's tic would also show the places of the rows before.
    ShownPlaces().Reset();
    SetAuthority(false);
    EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
    EXPECT_EQ(Console(), row.taken ? std::string()
                                   : "qenSkarnGame::DecodeFrame: world frame refused: " + std::string(row.refusal) +
                                         "\n" + "qenSkarnGame::DecodeFrame: world frame refused: " + row.refusal +
                                         "\n");
    EXPECT_EQ(monster->GetXSprite()->health, row.taken ? 60 : 100);
    EXPECT_EQ(monster->m_pAI->m_wDamage, row.taken ? 40 : 0);
    EXPECT_EQ(darker.shade, row.taken ? 12 : 0);
    EXPECT_EQ(level.m_dwKills, row.taken ? 2 : 0);
    EXPECT_EQ(level.m_dwTotalKills, row.taken ? 2 : 1);
    if (!row.taken) {
      EXPECT_EQ(far.floor.z, farBefore.floorZ);
      EXPECT_EQ(far.ceiling.z, farBefore.ceilingZ);
      EXPECT_EQ(moved.x, movedBefore.x);
      EXPECT_EQ(moved.y, movedBefore.y);
      const qenVec3 now = monster->GetOrigin();
      EXPECT_TRUE(now.x == home.x && now.y == home.y && now.z == home.z);
      EXPECT_EQ(monster->m_pSpriteOwner->sectnum, 0);
    }
    SetAuthority(true);
    // Back to the level as built for the next row.
    monster->SetOrigin(home);
    if (monster->m_pSpriteOwner->sectnum != 0) {
      monster->m_pSpriteOwner->ChangeSector(0);
    }
    if (monster->m_pSpriteOwner->statnum != STAT_DUDE) {
      monster->m_pSpriteOwner->ChangeStat(STAT_DUDE);
    }
    far.floor.z = farBefore.floorZ;
    far.ceiling.z = farBefore.ceilingZ;
    moved.x = movedBefore.x;
    moved.y = movedBefore.y;
  }
}

// The host's tallies at the largest value: the client takes them, and its own counting of
// a monster the next frame spawns and of one that frame kills stays there.
TEST_F(SnapshotTest, TalliesAtTheLargestValueStayThereAsTheClientCounts) {
  qenFixtures::BuildPortalPair(1024);
  LoadActors("Actor 401 { }\n");
  qenSkarnLevelInfo& level = qenSkarnLevel::LevelInfo();
  // The host's two frames: the largest tallies, then a monster more and the first dead.
  qenSkarnObject* killed = Thing(0, 401, 0, STAT_DUDE);  // id 0
  level.m_dwKills = INT32_MAX;
  level.m_dwTotalKills = INT32_MAX;
  qenBitDeltaBuffer first = Frame();
  qenSkarnObject* newcomer = Thing(0, 401, 0, STAT_DUDE);  // id 1
  killed->GetXSprite()->health = 0;
  level.m_dwKills = INT32_MAX;
  level.m_dwTotalKills = INT32_MAX;
  qenBitDeltaBuffer second = Frame();
  // The client's world: the first monster alive, the newcomer not there yet (gone dead,
  // so its going leaves the tallies alone).
  newcomer->GetXSprite()->health = 0;
  newcomer->Destroy();
  ASSERT_EQ(Slot(1), nullptr);
  killed->GetXSprite()->health = 100;
  level.m_dwKills = 0;
  level.m_dwTotalKills = 0;

  ReadAsClient(first);
  EXPECT_EQ(level.m_dwKills, INT32_MAX);
  EXPECT_EQ(level.m_dwTotalKills, INT32_MAX);
  ReadAsClient(second);
  EXPECT_FALSE(Shutdown());
  ASSERT_NE(Slot(1), nullptr);
  EXPECT_NE(Slot(1)->m_pAI, nullptr);
  EXPECT_EQ(killed->GetXSprite()->health, 0);
  EXPECT_NE(killed->m_flags & OBJF_KILL_COUNTED, 0) << "the client counted the kill";
  EXPECT_EQ(level.m_dwKills, INT32_MAX);
  EXPECT_EQ(level.m_dwTotalKills, INT32_MAX);
  SetAuthority(true);
}

// A damaged frame is found before any of it is applied.
TEST_F(SnapshotTest, IntegrityFailuresAreReportedAndNothingOfTheFrameIsApplied) {
  qenFixtures::BuildPortalPair(1024);
  struct row_t {
    const char* name;
    int change;  // bytes added (or cut) at the end of the frame
    const char* message;
  } rows[] = {
      {"one byte too many", 1, POS_FAILURE},
      {"cut inside the last slot", -3, ERROR_FAILURE},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnObject* object = Thing(0, 401, 0);
    object->GetXSprite()->health = 100;
    // The host's object has lost health: the apply step replays the drop.
    object->GetXSprite()->health = 60;
    qenBitDeltaBuffer frame = Frame();
    object->GetXSprite()->health = 100;
    if (row.change > 0) {
      frame.SetPosition(frame.GetSize());
      frame.WriteByte(0);
    } else {
      frame.SetSize(frame.GetSize() - static_cast<uint64_t>(-row.change));
    }
    frame.SetPosition(0);
    HookCalls().clear();
    qenGameTest::Printed().clear();
    ReadAsClient(frame);
    EXPECT_NE(Console().find(row.message), std::string::npos) << Console();
    EXPECT_TRUE(Shutdown());
    EXPECT_EQ(object->GetXSprite()->health, 100);
    object->Destroy();
    NetworkObjectPool().ResetForTest();
    SetAuthority(true);
  }
}

// A peer's slot count is outside input: a count the id limit cannot hold is refused, one
// the frame does not hold is damage, either before any slot is read, spawned or destroyed.
TEST_F(SnapshotTest, ASlotCountThePeerCannotBackIsRefusedBeforeAnySlotIsTouched) {
  qenFixtures::BuildPortalPair(1024);
  qenSkarnObject* a = Thing(0, 401, 0);
  qenSkarnObject* b = Thing(0, 402, 0);
  const qenBitDeltaBuffer host = Frame();
  const uint64_t countAt = host.GetSize() - 2 * 44 - 2;
  struct row_t {
    const char* name;
    uint16_t count;
    uint64_t extraBytes;
    const char* message;
  } rows[] = {
      {"above the id limit", 32768, 32766 * 44,
       "qenSkarnGame::DecodeFrame: world frame refused: 32768 object slots, more than the 32767 ids\n"},
      {"slots past the frame", 3, 0, ERROR_FAILURE},
      {"the largest count with too few bytes", 65535, 10, ERROR_FAILURE},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenBitDeltaBuffer frame;
    frame.WriteBytes(host.GetData(), host.GetSize());
    frame.GetData()[countAt] = static_cast<uint8_t>(row.count >> 8);
    frame.GetData()[countAt + 1] = static_cast<uint8_t>(row.count);
    frame.GetData()[countAt + 2] = 1;  // slot 0 would spawn another object
    frame.WriteZeros(row.extraBytes);
    frame.SetPosition(0);
    const uint32_t sprites = qenSkarnLevel::g_nSprites.Length();
    qenGameTest::Printed().clear();
    EXPECT_EQ(qenSkarnGame::ApplyNetworkFrame(frame), row.message != ERROR_FAILURE);
    EXPECT_NE(Console().find(row.message), std::string::npos) << Console();
    EXPECT_EQ(Slot(0), a);
    EXPECT_EQ(Slot(1), b);
    EXPECT_EQ(a->m_pSpriteOwner->statnum, STAT_THING);
    EXPECT_EQ(b->m_pSpriteOwner->statnum, STAT_THING);
    EXPECT_EQ(qenSkarnLevel::g_nSprites.Length(), sprites);
  }
}

// A frame of another level: the current form names its map, an earlier form (an older demo)
// has only its counts. Nothing of it is used, and a developer is told once per level. A
// frame that names this level and has other counts lies, and is refused whole.
TEST_F(SnapshotTest, AFrameOfAnotherLevelIsNotUsedAndIsReportedOncePerLevel) {
  // The frame of the level before: one room, its own map.
  qenFixtures::BuildSquare(64, 0, -8192);
  qenSkarnLevel::g_mapCRC = 0x1111;
  Thing(0, 401, 0);
  qenBitDeltaBuffer named = Frame();
  const uint32_t otherWalls = qenSkarnLevel::g_nWalls.Length();
  NetworkObjectPool().ResetForTest();
  // The client's level now.
  qenFixtures::BuildPortalPair(1024);
  qenSkarnLevel::g_mapCRC = 0x2222;
  qenSkarnObject* object = Thing(0, 401, 0);
  const uint32_t walls = qenSkarnLevel::g_nWalls.Length();
  qenBitDeltaBuffer older = qenGameTest::OlderFormFrame(named, 2);
  // The frame before with this level's map named: its counts lie.
  qenBitDeltaBuffer recounted;
  recounted.WriteBytes(named.GetData(), named.GetSize());
  recounted.GetData()[12] = 0x22;
  recounted.GetData()[13] = 0x22;
  struct row_t {
    const char* name;
    qenBitDeltaBuffer* frame;
    std::string message;
    bool developer;
  } rows[] = {
      {"another map named", &named,
       "qenSkarnGame::ReadNetworkFrame: frame does not match the level (map 00001111, level 00002222)\n", true},
      {"an older form's counts", &older,
       "qenSkarnGame::ReadNetworkFrame: frame does not match the level (walls " + std::to_string(otherWalls) +
           ", level " + std::to_string(walls) + ")\n",
       true},
      {"this map named, other counts", &recounted,
       "qenSkarnGame::DecodeFrame: world frame refused: " + std::to_string(otherWalls) + " walls and 1 sectors, "
           "the level has " + std::to_string(walls) + " and 2\n",
       false},
  };
  const qenPlatform::developerQueryFn_t saved = qenPlatform::SetDeveloperQuery([] { return true; });
  for (row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnGame::ResetLevelFrames();
    for (int level = 0; level < 2; level++) {
      SCOPED_TRACE(level);
      qenGameTest::Printed().clear();
      for (int read = 0; read < 2; read++) {
        row.frame->SetPosition(0);
        NetworkObjectPool().ReleaseNetID(object);  // a slot the frame would fill again
        object->m_netID = -1;
        EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(*row.frame));
        EXPECT_EQ(NetworkObjectPool().GetObjectByNetID(0), nullptr);
      }
      const std::string text = Console();
      const size_t first = text.find(row.message);
      EXPECT_NE(first, std::string::npos) << text;
      EXPECT_EQ(text.find(row.message, first + 1) == std::string::npos, row.developer) << text;
      qenSkarnGame::ResetLevelFrames();
    }
    // The client's session takes a frame of another level (it is judged when read), and
    // refuses the lie.
    row.frame->SetPosition(0);
    EXPECT_EQ(qenNetSkarnInterface().AcceptsFrame(*row.frame), row.developer && row.frame != &older);
  }
  qenPlatform::SetDeveloperQuery(saved);
}

TEST_F(SnapshotTest, ClearingTheTableTakesEveryIdAndFreesItsStorage) {
  qenFixtures::BuildPortalPair(1024);
  qenSkarnObject* a = Thing(0, 401, 0);
  qenSkarnObject* b = Thing(0, 402, 0);
  NetworkObjectPool().ReleaseNetID(Thing(0, 403, 0));
  ASSERT_GT(NetworkObjectPool().GetFreeListCapacity(), 0u);
  qenSkarnGame::ClearNetworkObjects();
  EXPECT_EQ(a->GetNetID(), -1);
  EXPECT_EQ(b->GetNetID(), -1);
  EXPECT_EQ(a->m_netID, -1);
  EXPECT_EQ(b->m_netID, -1);
  EXPECT_EQ(NetworkObjectPool().GetLength(), 0);
  EXPECT_EQ(NetworkObjectPool().GetTableCapacity(), 0u);
  EXPECT_EQ(NetworkObjectPool().GetFreeListCapacity(), 0u);
  EXPECT_EQ(NetworkObjectPool().NetObjAssignID(a), 0);
}

}  // namespace
