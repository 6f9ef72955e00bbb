#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/framework/Interpolation.h"
#include "engine/framework/interface/Cvar.h"
#include "game/core/GameUnits.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Map.h"
#include "game/resources/RFF.h"
#include "game/world/Busy.h"
#include "tests/fixtures/MapWriter.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/TileSheets.h"
#include "tests/game/world/TriggerTestSupport.h"

namespace {

using qenFixtures::AddXSprite;
using qenFixtures::BuildTriggerRooms;
using qenFixtures::LevelBuilder;
using qenFixtures::SetBits;
using qenTriggerTest::Calls;

class BusyTest : public qenTriggerTest::TriggerTest {
 protected:
  static busy_s* Entry(int32_t sector) {
    for (busy_s& entry : g_busyList) {
      if (entry.sector == sector) {
        return &entry;
      }
    }
    return nullptr;
  }
};

// Motion functions whose results the test scripts.
std::vector<std::pair<int32_t, int32_t>>& Steps() {
  static std::vector<std::pair<int32_t, int32_t>> s_steps;
  return s_steps;
}
int32_t& NextResult() {
  static int32_t s_result = 0;
  return s_result;
}
int32_t ScriptedBusy(int32_t sector, int32_t busy) {
  Steps().push_back({sector, busy});
  return NextResult();
}
int32_t OtherBusy(int32_t sector, int32_t busy) {
  Steps().push_back({-sector, busy});
  return BUSY_CONTINUE;
}

TEST_F(BusyTest, EntriesKeepTheirProgressWhenTheSpeedChanges) {
  BuildTriggerRooms(0);
  Steps().clear();
  NextResult() = BUSY_CONTINUE;
  AddBusy(1, 100, ScriptedBusy);
  AddBusy(2, -100, ScriptedBusy);
  AddBusy(1, 5, OtherBusy);
  ASSERT_EQ(g_busyList.Length(), 3u);
  EXPECT_EQ(g_busyList[0].busy, 0);
  EXPECT_EQ(g_busyList[1].busy, 65536);
  Trigger().ProcessBusy();
  // Last to first.
  EXPECT_EQ(Steps(), (std::vector<std::pair<int32_t, int32_t>>{{-1, 10}, {2, 65336}, {1, 200}}));
  AddBusy(1, 40000, ScriptedBusy);
  EXPECT_EQ(g_busyList.Length(), 3u);
  EXPECT_EQ(g_busyList[0].busy, 200) << "only the speed changed";
  ReverseBusy(1, ScriptedBusy);
  EXPECT_EQ(g_busyList[0].speed, -40000);
  EXPECT_EQ(g_busyList[2].speed, 5);

  struct row_t {
    int32_t result;
    int32_t busyAfter, speedAfter;
    uint32_t entries;
  };
  const row_t rows[] = {{BUSY_CONTINUE, 0, -40000, 3},  // clamped at 0
                        {BUSY_BLOCKED, 0, -40000, 3},
                        {BUSY_REVERSE, 0, 40000, 3},
                        {BUSY_CONTINUE, 65536, 40000, 3},  // clamped at 65536
                        {BUSY_FINISHED, 0, 0, 1}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.result);
    NextResult() = row.result;
    Sector(1).floor.fVelocity = 3.0f;
    Trigger().ProcessBusy();
    EXPECT_EQ(Sector(1).floor.fVelocity, 0.0f);
    ASSERT_EQ(g_busyList.Length(), row.entries);
    if (row.entries == 3) {
      EXPECT_EQ(g_busyList[0].busy, row.busyAfter);
      EXPECT_EQ(g_busyList[0].speed, row.speedAfter);
    } else {
      EXPECT_EQ(g_busyList[0].function, OtherBusy) << "the finished entries left, the other moved down";
    }
  }
}

TEST_F(BusyTest, WaveValues) {
  struct row_t {
    int32_t type, progress, value;
  };
  const row_t rows[] = {{0, 0, 0},         {0, 32768, 32768}, {0, 65536, 65536}, {2, 0, 0},
                        {2, 65536, 65536}, {3, 0, 0},         {3, 65536, 65536}, {1, 12345, 12345},
                        {7, 40000, 40000}, {2, 32768, 19196}, {3, 32768, 46340}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.type << " at " << row.progress);
    EXPECT_EQ(GetWaveValue(row.type, row.progress), row.value);
  }
}

TEST_F(BusyTest, MotionFunctionsKeepTheirSaveNumbers) {
  const busyFunction_t functions[] = {VerticalDoorBusy, SlideDoorBusy,  RotateDoorBusy,   SpriteLiftBusy,
                                      PathBusy,         StepRotateBusy, GenericSectorBusy};
  for (int32_t n = 0; n < BUSY_FUNCTION_COUNT; n++) {
    EXPECT_EQ(BusyFunctionNumber(functions[n]), n);
    EXPECT_EQ(BusyFunctionFromNumber(n), functions[n]);
  }
  EXPECT_EQ(BusyFunctionFromNumber(7), nullptr);
  EXPECT_EQ(BusyFunctionFromNumber(-1), nullptr);
  EXPECT_EQ(BusyFunctionNumber(OtherBusy), -1);
}

TEST_F(BusyTest, ADoorOpensAlongItsWaveTicByTic) {
  BuildTriggerRooms(600);
  xsector_s& door = XSector(1);
  Sector(1).ceiling.z = door.offCeilingZ = 0;
  door.onCeilingZ = -8192;
  door.offToOn.busyTime = 10;
  door.offToOn.waveType = 0;
  OperateSector(&Sector(1), EV_CMD_ON);
  ASSERT_EQ(g_busyList.Length(), 1u);
  EXPECT_EQ(g_busyList[0].speed, 546);
  for (int tic = 1; tic <= 61; tic++) {
    SCOPED_TRACE(tic);
    Tic();
    const int32_t busy = std::min(65536, tic * 1092);
    const int32_t w = 32768 - BCos(busy * 1024 / 65536) / 32768;
    EXPECT_EQ(Sector(1).ceiling.z, static_cast<int32_t>((static_cast<int64_t>(w) * -8192) >> 16));
    EXPECT_EQ(door.busy, busy);
    EXPECT_EQ(door.bState, tic == 61);
    EXPECT_EQ(g_busyList.Length(), tic == 61 ? 0u : 1u);
  }
  EXPECT_EQ(Sector(1).ceiling.z, -8192);
  EXPECT_EQ(Sector(1).ceiling.baseZ, -8192);

  // A busy time of 0 takes one tic.
  door.onToOff.busyTime = 0;
  OperateSector(&Sector(1), EV_CMD_OFF);
  Tic();
  EXPECT_FALSE(door.bState);
  EXPECT_EQ(Sector(1).ceiling.z, 0);
  EXPECT_TRUE(g_busyList.IsEmpty());
}

TEST_F(BusyTest, ALiftCarriesWhatStandsOnIt) {
  BuildTriggerRooms(600);
  xsector_s& lift = XSector(1);
  lift.offFloorZ = 0;
  lift.onFloorZ = 4096;
  lift.offToOn.busyTime = 1;
  lift.offToOn.waveType = 1;
  sprite_s* body = AddXSprite(1, 288, 64, 0, 231, 6);
  qenSkarnPlayer* player = MakePlayerBody(body);
  sprite_s* poster = AddXSprite(1, 300, 64, 0, 0, 0);
  poster->cstat = SPRF_WALL;
  sprite_s* bolted = AddXSprite(1, 300, 80, 0, 0, 0);
  bolted->cstat = SPRF_WALL | SPRF_MOVEFLOOR;
  sprite_s* item = AddXSprite(1, 290, 90, -512, 0, 3);  // 4 units above the floor
  sprite_s* floating = AddXSprite(1, 290, 100, -2048, 0, 3);
  for (int s = 0; s < 3; s++) {
    Sector(s).dirtyFlags = 0;
  }
  OperateSector(&Sector(1), EV_CMD_ON);
  for (int tic = 1; tic <= 7; tic++) {
    SCOPED_TRACE(tic);
    Tic();
    const float floor = ZToQen(Sector(1).floor.z);
    EXPECT_EQ(body->object->GetOrigin().z, floor);
    EXPECT_EQ(body->z, Sector(1).floor.z);
    EXPECT_EQ(bolted->object->GetOrigin().z, floor);
    EXPECT_EQ(item->object->GetOrigin().z, floor);
    EXPECT_EQ(poster->object->GetOrigin().z, 0.0f);
    EXPECT_EQ(floating->object->GetOrigin().z, 16.0f);
    EXPECT_EQ(player->m_wTeleportCount, tic);
    EXPECT_LT(Sector(1).floor.fVelocity, 0.0f);
  }
  EXPECT_EQ(Sector(1).floor.z, 4096);
  EXPECT_TRUE(lift.bState);
  EXPECT_EQ(Sector(1).dirtyFlags & SDF_ALL_Z_ONLY, SDF_ALL_Z_ONLY);
  EXPECT_EQ(Sector(0).dirtyFlags & SDF_ALL_Z_ONLY, SDF_ALL_Z_ONLY) << "the neighbour's walls changed too";
  EXPECT_EQ(Sector(2).dirtyFlags, 0);

  // Falling things are left to fall.
  skarnActorInfo_s falls;
  falls.flags = ACTOR_HASGRAVITY;
  body->object->m_pActorInfo = &falls;
  OperateSector(&Sector(1), EV_CMD_OFF);
  Tic();
  EXPECT_NE(body->object->m_flags & AF_FALLING, 0);
  body->object->m_pActorInfo = nullptr;
  EXPECT_EQ(body->object->GetOrigin().z, ZToQen(4096));
}

TEST_F(BusyTest, SpriteLiftsMoveOnlyTheirFlaggedSprites) {
  BuildTriggerRooms(602);
  xsector_s& lift = XSector(1);
  lift.offFloorZ = 0;
  lift.onFloorZ = -1024;
  lift.offToOn.busyTime = 1;
  lift.offToOn.waveType = 1;
  sprite_s* platform = AddXSprite(1, 288, 64, 256, 0, 0);
  platform->cstat = SPRF_FLOOR | SPRF_MOVEFLOOR;
  sprite_s* other = AddXSprite(1, 288, 80, 0, 0, 0);
  OperateSector(&Sector(1), EV_CMD_ON);
  Tic(3);
  const int32_t w = 3 * 10922;
  EXPECT_EQ(platform->object->GetOrigin().z, ZToQen(256 + static_cast<int32_t>((int64_t{w} * -1024) >> 16)));
  EXPECT_EQ(other->object->GetOrigin().z, 0.0f);
  EXPECT_EQ(Sector(1).floor.z, 0) << "the planes stay";
  Tic(4);
  EXPECT_TRUE(lift.bState);
  EXPECT_EQ(platform->z, -768);
}

TEST_F(BusyTest, BlockedDoorsCrushOrReverse) {
  struct row_t {
    const char* name;
    bool interruptable, crush;
    int32_t health;
    bool authority;
    uint16_t data1;
    int tics;
    size_t hits;
    int32_t amount;
    bool closed;
    bool reversed;
  };
  // The door closes 1.07 units a tic; the dude's top 16 units up is in the blocking band
  // (less than 5 under the ceiling) from tic 42 to tic 46, while the ceiling passes it.
  // The living have health enough to outlast every hit.
  constexpr int32_t LIVING = 100000;
  const row_t rows[] = {
      {"crushing keeps damaging while blocked", false, true, LIVING, true, 5, 70, 5, 80, true, false},
      {"no damage without authority", false, true, LIVING, false, 5, 70, 0, 0, true, false},
      {"a dead body is closed upon", false, true, 0, true, 5, 70, 0, 0, true, false},
      {"not crushing", false, false, LIVING, true, 5, 70, 0, 0, true, false},
      {"interruptable reverses on a dead body", true, true, 0, true, 5, 42, 0, 0, false, true},
      {"interruptable crushes the living", true, true, LIVING, true, 0, 70, 5, 8000, true, false},
      {"interruptable, not crushing", true, false, LIVING, true, 5, 70, 0, 0, true, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    NewRooms(600);
    SetAuthority(row.authority);
    xsector_s& door = XSector(1);
    door.offCeilingZ = -8192;
    door.onCeilingZ = 0;
    door.offToOn.busyTime = door.onToOff.busyTime = 10;
    door.offToOn.waveType = door.onToOff.waveType = 1;
    door.bInterruptable = row.interruptable;
    door.bCrush = row.crush;
    door.data1 = row.data1;
    // Its top is 16 units above the floor.
    sprite_s* dude = AddXSprite(1, 288, 128, -2048, 0, 6);
    Damageable(dude, row.health);
    OperateSector(&Sector(1), EV_CMD_ON);
    // Each tic that hurts the dude is one hit of the health it took.
    std::vector<int32_t> hits;
    for (int tic = 0; tic < row.tics; tic++) {
      const int32_t before = dude->GetXSprite()->health;
      Tic();
      if (dude->GetXSprite()->health != before) {
        hits.push_back(before - dude->GetXSprite()->health);
      }
    }
    EXPECT_EQ(hits, std::vector<int32_t>(row.hits, row.amount));
    if (row.hits != 0) {
      EXPECT_EQ(dude->object->m_pLastAttacker, nullptr) << "crushed by no one";
      EXPECT_EQ(dude->object->m_lastDamageType, 0);
    }
    EXPECT_EQ(door.bState, row.closed);
    if (row.reversed) {
      ASSERT_EQ(g_busyList.Length(), 1u);
      EXPECT_LT(g_busyList[0].speed, 0);
      EXPECT_EQ(g_busyList[0].busy, 41 * 1092);
    }
  }
}

TEST_F(BusyTest, RotatingSectorsTurnWallsAndSpritesAboutTheirMarker) {
  BuildTriggerRooms(617);
  sprite_s* marker = AddXSprite(1, 288, 128, 0, 3, 10, 512);
  xsector_s& x = XSector(1);
  x.marker1 = static_cast<int16_t>(marker->index);
  x.offToOn.busyTime = 1;
  x.offToOn.waveType = 1;
  sprite_s* rider = AddXSprite(1, 304, 128, 0, 0, 6, 1024);
  rider->cstat = SPRF_MOVEFORWARD;
  qenSkarnPlayer* player = MakePlayerBody(rider);
  OperateSector(&Sector(1), EV_CMD_ON);
  Tic(7);
  EXPECT_TRUE(x.bState);
  // A quarter turn about (288, 128): (x, y) goes to (288 - (y - 128), 128 + (x - 288)).
  EXPECT_EQ(Wall(4).x, 416);
  EXPECT_EQ(Wall(4).y, 96);
  EXPECT_EQ(Wall(5).x, 416);
  EXPECT_EQ(Wall(5).y, 160);
  EXPECT_EQ(rider->x, 288);
  EXPECT_EQ(rider->y, 144);
  EXPECT_NEAR(rider->object->m_yaw, 0.0f, 1e-5f) << "a quarter turn from facing -x";
  EXPECT_EQ(player->m_wTeleportCount, 7);
}

TEST_F(BusyTest, StepRotationAccumulatesItsAngle) {
  BuildTriggerRooms(613);
  sprite_s* marker = AddXSprite(1, 288, 128, 0, 3, 10, 512);
  xsector_s& x = XSector(1);
  x.marker1 = static_cast<int16_t>(marker->index);
  x.offToOn.busyTime = x.onToOff.busyTime = 1;
  x.offToOn.waveType = x.onToOff.waveType = 1;
  for (int step = 1; step <= 3; step++) {
    OperateSector(&Sector(1), EV_CMD_ON);
    Tic(7);
    EXPECT_EQ(x.data1, 512 * step);
  }
  // Three quarter turns: (x, y) goes to (288 + (y - 128), 128 - (x - 288)).
  EXPECT_EQ(Wall(4).x, 160);
  EXPECT_EQ(Wall(4).y, 160);
  OperateSector(&Sector(1), EV_CMD_OFF);
  Tic(7);
  EXPECT_EQ(x.data1, 1024);
  EXPECT_EQ(Wall(4).x, 320);
  EXPECT_EQ(Wall(4).y, 256);
  OperateSector(&Sector(1), EV_CMD_TOGGLE);
  EXPECT_TRUE(g_busyList.IsEmpty()) << "only ON and OFF turn it";
}

TEST_F(BusyTest, SlidingSectorsMoveTheirFlaggedWalls) {
  BuildTriggerRooms(614);
  sprite_s* from = AddXSprite(1, 288, 128, 0, 3, 10);
  sprite_s* to = AddXSprite(1, 288, 192, 0, 3, 10);
  xsector_s& x = XSector(1);
  x.marker1 = static_cast<int16_t>(from->index);
  x.marker2 = static_cast<int16_t>(to->index);
  x.offToOn.busyTime = 1;
  x.offToOn.waveType = 1;
  Wall(5).cstat |= WF_MOVEFORWARD;
  OperateSector(&Sector(1), EV_CMD_ON);
  Tic(7);
  // Wall 5 and its far end (wall 6) slid 64 along y; the others stay.
  EXPECT_EQ(Wall(5).y, 64);
  EXPECT_EQ(Wall(6).y, 320);
  EXPECT_EQ(Wall(4).y, 0);
  EXPECT_EQ(Wall(7).y, 256);
}

// The trigger rooms with sector 1 of the type moving between heights at the map's bound:
// its planes at their off heights (floor B, ceiling -B) and on heights across the whole
// span (floor -B, ceiling B); on it a sprite carried with the floor at B and one with the
// ceiling at -B, and two path markers at the same place, the first at B and the second at
// -B, each naming the other next. Written as a map, loaded and started as a level is.
class MovingHeightsTest : public BusyTest {
 protected:
  static constexpr int32_t B = MAX_MAP_HEIGHT;
  static uint32_t Bits(int32_t z) { return static_cast<uint32_t>(z); }

  void LoadRooms(int16_t type) {
    NewRooms(type);
    Sector(1).floor.z = B;
    Sector(1).ceiling.z = -B;
    uint8_t* packed = XSector(1).packed;
    SetBits(packed, 32, 16, 1);  // data1: the path's first marker
    SetBits(packed, 84, 9, 1);   // busy time off to on
    SetBits(packed, 194, 8, 1);  // and back
    SetBits(packed, 224, 32, Bits(-B));
    SetBits(packed, 256, 32, Bits(B));
    SetBits(packed, 288, 32, Bits(B));
    SetBits(packed, 320, 32, Bits(-B));
    sprite_s* floorRider = LevelBuilder::AddSprite(1, 288, 64, B);
    floorRider->cstat = SPRF_MOVEFLOOR;
    qenFixtures::AttachXSprite(floorRider);  // xsprite 0, which a map cannot name, goes to it
    LevelBuilder::AddSprite(1, 288, 96, -B)->cstat = SPRF_MOVECEILING;
    for (int i = 0; i < 2; i++) {
      sprite_s* marker =
          LevelBuilder::AddSprite(1, 288, 128, i == 0 ? B : -B, SPRITE_PATH_MARKER, TRIGGER_STAT_PATHMARKERS);
      uint8_t* m = qenFixtures::AttachXSprite(marker).packed;
      SetBits(m, 64, 12, 1);       // busy time
      SetBits(m, 128, 16, i + 1);  // data1: its id
      SetBits(m, 144, 16, 2 - i);  // data2: the next marker's id
    }
    const std::string map = qenFixtures::WriteMap({});
    m_base.Write("MAPS.RFF", qenFixture::BuildRff({qenFixture::RffLump("HEIGHTS", "MAP", map)}));
    g_cRFF.OnShutdown();
    g_cRFF.AddFile("MAPS.RFF");
    ResetWorld();
    ASSERT_TRUE(qenSkarnMapLocal::LoadMap("heights"));
    Trigger().InitLevel();
    qenGameTest::Printed().clear();
  }
  // The command given to sector 1 and tics until the busy list is empty; the number taken.
  static int Operate(int32_t command) {
    OperateSector(&Sector(1), command);
    int tics = 0;
    for (; !g_busyList.IsEmpty() && tics < 100; tics++) {
      Tic();
    }
    return tics;
  }
  // Sector 1 made to go from the int32 maximum to its minimum with its floor, and back with
  // its ceiling, as a script may set it.
  static void HeightsAtTheInt32Limits() {
    xsector_s& x = XSector(1);
    x.offFloorZ = x.onCeilingZ = INT32_MAX;
    x.onFloorZ = x.offCeilingZ = INT32_MIN;
  }
  static int32_t SpriteZ(int sprite) { return qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)]->z; }
  static const qenSkarnObject& Object(int sprite) {
    return *qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)]->object;
  }
};

// The widest heights a map may give move open and shut through the door, the sprite lift
// and the path, every plane and carried sprite reaching the height the map gives: no
// difference of two heights on the way leaves what it is held in (the sanitizer build
// stops at the first that does).
TEST_F(MovingHeightsTest, HeightsAtTheMapsBoundMoveOpenAndShut) {
  LoadRooms(SECTOR_VERTICAL_DOOR);
  EXPECT_EQ(Operate(EV_CMD_ON), 7);
  EXPECT_EQ(Sector(1).floor.z, -B);
  EXPECT_EQ(Sector(1).ceiling.z, B);
  EXPECT_EQ(Operate(EV_CMD_OFF), 7);
  EXPECT_EQ(Sector(1).floor.z, B);
  EXPECT_EQ(Sector(1).ceiling.z, -B);

  LoadRooms(SECTOR_SPRITE_LIFT);
  EXPECT_EQ(Operate(EV_CMD_ON), 7);
  EXPECT_EQ(SpriteZ(0), -B);
  EXPECT_EQ(SpriteZ(1), B);
  EXPECT_EQ(Operate(EV_CMD_OFF), 7);
  EXPECT_EQ(SpriteZ(0), B);
  EXPECT_EQ(SpriteZ(1), -B);
  EXPECT_EQ(Sector(1).floor.z, B) << "the planes stay";
  EXPECT_EQ(Sector(1).ceiling.z, -B);

  // The path goes to the second marker, then back to the first; the ceiling goes from its
  // off height to its on height on every leg.
  LoadRooms(SECTOR_PATH);
  xsector_s& x = XSector(1);
  OperateSector(&Sector(1), EV_CMD_ON);  // a path never rests: it sets off again at each marker
  for (const int32_t z : {-B, B}) {
    SCOPED_TRACE(z);
    const int16_t from = x.marker1;
    for (int tics = 0; x.marker1 == from && tics < 100; tics++) {
      Tic();
    }
    EXPECT_NE(x.marker1, from);
    EXPECT_EQ(Sector(1).floor.z, z);
    EXPECT_EQ(Sector(1).ceiling.z, B);
  }
  EXPECT_EQ(Warnings(), "");
}

// A script may set a moving sector's heights anywhere an int32 reaches: the door and the
// lift still move, the planes to those heights exactly and a carried sprite stopping at the
// int32 limit its step passes.
TEST_F(MovingHeightsTest, HeightsAScriptSetsAtTheInt32LimitsMoveWithoutOverflow) {
  LoadRooms(SECTOR_VERTICAL_DOOR);
  HeightsAtTheInt32Limits();
  Operate(EV_CMD_ON);
  EXPECT_EQ(Sector(1).floor.z, INT32_MIN);
  EXPECT_EQ(Sector(1).ceiling.z, INT32_MAX);
  Operate(EV_CMD_OFF);
  EXPECT_EQ(Sector(1).floor.z, INT32_MAX);
  EXPECT_EQ(Sector(1).ceiling.z, INT32_MIN);

  LoadRooms(SECTOR_SPRITE_LIFT);
  HeightsAtTheInt32Limits();
  Operate(EV_CMD_ON);
  EXPECT_EQ(Object(0).GetOrigin().z, ZToQen(INT32_MIN));
  EXPECT_EQ(Object(1).GetOrigin().z, ZToQen(INT32_MAX));
  Operate(EV_CMD_OFF);
  EXPECT_EQ(SpriteZ(0), B);
  EXPECT_EQ(SpriteZ(1), -B);
}

TEST_F(BusyTest, BadMarkersStopTheMotionWithAWarning) {
  struct row_t {
    int16_t type;
    int16_t marker;
    const char* warning;
  };
  const row_t rows[] = {
      {617, 40, "qenSkarnTrigger::RotateDoorBusy: Sector 1 names marker 40, which is no sprite of the level\n"},
      {613, -1, "qenSkarnTrigger::StepRotateBusy: Sector 1 names marker -1, which is no sprite of the level\n"},
      {614, 0, "qenSkarnTrigger::SlideDoorBusy: Sector 1 names marker 0, which is no sprite of the level\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.type);
    NewRooms(row.type);
    qenGameTest::Printed().clear();
    XSector(1).marker1 = XSector(1).marker2 = row.marker;
    OperateSector(&Sector(1), EV_CMD_ON);
    Tic();
    EXPECT_EQ(Warnings(), row.warning);
    EXPECT_TRUE(g_busyList.IsEmpty());
    EXPECT_EQ(Wall(4).x, 256);
    EXPECT_FALSE(XSector(1).bState);
  }
}

}  // namespace

namespace {

struct slabTurn_t {
  qenVec3 origin;
  float gap;      // from the slab's wall facing the dude
  float closest;  // the least distance from the slab's walls after any step of the turn
};

// The distance in world units from the object's origin to the nearest wall of the sector.
float DistanceToWalls(const qenSkarnObject& object, int sector) {
  const sector_s& s = qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)];
  const float px = object.GetOrigin().x, py = object.GetOrigin().y;
  float best = 1e30f;
  for (int w = s.wallptr; w < s.wallptr + s.wallnum; w++) {
    const wall_s& a = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
    const wall_s& b = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(a.point2)];
    const float ax = a.x / 8.0f, ay = -a.y / 8.0f, bx = b.x / 8.0f, by = -b.y / 8.0f;
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    best = std::min(best, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
  }
  return best;
}

class SlabPushTest : public qenTriggerTest::TriggerTest {
 protected:
// A solid slab (its floor at the ceiling), an inner loop of a room, turns a quarter about
// its middle in `busyTime` steps and sweeps against a dude beside it. With `frames`, a
// drawn frame between the tics interpolates the moving walls to where they now stand.
static slabTurn_t TurnSlabAgainstDude(int busyTime, int16_t clipdist, bool frames) {
  ResetWorld();
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddLoop({{480, 256}, {480, 768}, {544, 768}, {544, 256}});
  builder.AddSector({{480, 256}, {544, 256}, {544, 768}, {480, 768}}, -8192, -8192, 617);
  builder.Commit();
  qenFixtures::AttachXSector(1);
  // The walls' faces, as a map load makes them.
  qenSkarnLevel::PrepareLevel();
  sprite_s* marker = AddXSprite(1, 512, 512, -8192, 3, 10, 512);
  xsector_s& x = XSector(1);
  x.marker1 = static_cast<int16_t>(marker->index);
  x.offToOn.busyTime = static_cast<int16_t>(busyTime);
  x.offToOn.waveType = 1;
  sprite_s* dude = AddXSprite(0, 300, 460, 0, 0, 6);
  dude->clipdist = static_cast<uint8_t>(clipdist);
  dude->picnum = 1;
  dude->xrepeat = dude->yrepeat = 64;
  qenSkarnObject* object = dude->object;
  object->m_fFloorHeight = 0.0f;
  object->m_fCeilingHeight = 64.0f;
  OperateSector(&Sector(1), EV_CMD_ON);
  float closest = 1e30f;
  for (int tic = 0; tic < 200 && !x.bState; tic++) {
    Tic();
    closest = std::min(closest, DistanceToWalls(*object, 1));
    if (frames) {
      qen::cInterpolantManager->Update();
    }
  }
  EXPECT_TRUE(x.bState);
  // Turned, the slab lies across map x 256..768, y 480..544: the wall facing the dude runs
  // along map y 480, world y -60.
  return {object->GetOrigin(), object->GetOrigin().y + 60.0f, closest};
}
};

// The dude is pushed clear of the slab after every step, however many steps the turn
// takes (by its radius, or by its clip box where that is the smaller), and ends in the
// same place whether frames were drawn between the tics or not.
TEST_F(SlabPushTest, ATurningSlabPushesADudeClearOfItsWallsInOneStepOrManyWithOrWithoutFrames) {
  // Every picture 64 x 64 (a number no sheet holds reads tile 0).
  qenFixtures::LoadTiles(m_base.Path(), {{0, {64, 64}}, {1, {64, 64}}});
  // A drawn frame shows the walls where they stand.
  qenCvar* interpolation = Cvar_Find("cl_interpolation");
  ASSERT_NE(interpolation, nullptr);
  interpolation->Set("0");
  for (int16_t clipdist : {8, 32}) {
    const float radius = (clipdist * 4 * 0.125f + 8.0f) / 1.25f;
    for (int busyTime : {0, 1, 3}) {
      SCOPED_TRACE(testing::Message() << "clipdist " << clipdist << ", busy time " << busyTime);
      const slabTurn_t unseen = TurnSlabAgainstDude(busyTime, clipdist, false);
      const slabTurn_t drawn = TurnSlabAgainstDude(busyTime, clipdist, true);
      EXPECT_GE(unseen.gap, std::min(radius, static_cast<float>(clipdist)) - 0.01f);
      EXPECT_GE(unseen.closest, std::min(radius, static_cast<float>(clipdist)) - 0.01f);
      EXPECT_EQ(drawn.origin.x, unseen.origin.x);
      EXPECT_EQ(drawn.origin.y, unseen.origin.y);
    }
  }
  interpolation->ResetToDefault();
  qenFixtures::UnloadTiles();
}

}  // namespace
