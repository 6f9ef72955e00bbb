/*
 * Drives the sectors of a small test level by command and checks how they move, teleport sprites
 * or count them. A test builds the rooms for one sector type, fills the sector's extra record by
 * hand, sends a command through OperateSector or MessageSector, and then reads the busy list, the
 * event queue, the recorded sounds and the printed warnings. Where a movement takes time, the
 * command only queues a busy entry, and Tic advances it until the sector arrives. Rooms have to be
 * built before sectors and sprites are set up, because both belong to the current level.
 */
#include <gtest/gtest.h>

#include "game/core/GameUnits.h"
#include "game/world/Busy.h"
#include "game/world/Trigger.h"
#include "tests/game/world/TriggerTestSupport.h"

namespace {

using qenFixtures::AddXSprite;
using qenFixtures::BuildTriggerRooms;
using qenTriggerTest::Calls;

// Adds nothing to the shared fixture. It keeps these tests in a suite apart from TeleporterTest,
// which needs a marker in place before the test body runs.
class TriggerSectorsTest : public qenTriggerTest::TriggerTest {};

// A door's position runs from 0, fully off, to 65536, fully on. With a busyTime of 10 the speed is
// 65536 / (10 * 12) = 546 per clock tick, positive towards on and negative towards off. A command
// asking for the state in which the door already rests queues no entry and plays nothing.
TEST_F(TriggerSectorsTest, DoorsMoveOnlyWhenTheCommandAsks) {
  struct row_t {
    const char* name;
    // Position before the command; 30000 also tells the loop to put a closing movement in progress
    // first.
    int32_t busy;
    bool state, interruptable;
    int32_t command;
    int32_t speed;  // of the entry afterwards, 0 for none
    // State right after the command, before a tic has run. A door setting off from rest keeps its
    // old state, so the row that opens from off expects false.
    bool stateAfter;
    std::vector<int> sounds;
  };
  // The rows at 30000 differ in how they reverse. An interruptable door obeys a toggle silently
  // and its state drops to false at once, while an explicit on turns round even a door that is not
  // interruptable, keeps the state and plays the opening sound.
  const row_t rows[] = {
      {"off at rest off", 0, false, false, EV_CMD_OFF, 0, false, {}},
      {"on at rest on", 65536, true, false, EV_CMD_ON, 0, true, {}},
      {"on from off", 0, false, false, EV_CMD_ON, 546, false, {11}},
      {"off from on", 65536, true, false, EV_CMD_OFF, -546, true, {33}},
      {"toggle at rest on", 65536, true, false, EV_CMD_TOGGLE, -546, true, {33}},
      {"toggle at rest off", 0, false, false, EV_CMD_TOGGLE, 546, false, {11}},
      {"toggle while closing, not interruptable", 30000, true, false, EV_CMD_TOGGLE, -546, true, {}},
      {"toggle while closing, interruptable", 30000, true, true, EV_CMD_TOGGLE, 546, false, {}},
      {"on while closing turns it round", 30000, true, false, EV_CMD_ON, 546, true, {11}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a new level, so that no busy entry or speaker of the previous row takes
    // part. The sound log is not part of the level and is emptied separately.
    NewRooms(600);
    Calls().sounds.clear();
    xsector_s& door = XSector(1);
    door.offToOn.busyTime = door.onToOff.busyTime = 10;
    // The sprite of type 709 in the door's sector voices it: data1 is the sound for setting off
    // towards on, data3 the one towards off.
    sprite_s* speaker = AddXSprite(1, 300, 40, 0, 709, 0);
    speaker->GetXSprite()->data1 = 11;
    speaker->GetXSprite()->data3 = 33;
    door.busy = row.busy;
    door.bState = row.state;
    door.bInterruptable = row.interruptable;
    if (row.busy == 30000) {
      AddBusy(1, -546, VerticalDoorBusy);
      // The entry's position is overwritten to agree with door.busy, since a movement that starts
      // from on begins at 65536.
      g_busyList[0].busy = 30000;
    }
    OperateSector(&Sector(1), row.command);
    if (row.speed == 0) {
      EXPECT_TRUE(g_busyList.IsEmpty());
    } else {
      ASSERT_EQ(g_busyList.Length(), 1u);
      EXPECT_EQ(g_busyList[0].speed, row.speed);
      // A movement under way keeps its 30000 through a reversal. A new one begins at the end it
      // leaves: 0 when opening, 65536 when closing.
      EXPECT_EQ(g_busyList[0].busy, row.busy == 30000 ? 30000 : row.speed > 0 ? 0 : 65536) << "progress kept";
    }
    EXPECT_EQ(door.bState, row.stateAfter);
    std::vector<int> sounds;
    for (const auto& [object, sound] : Calls().sounds) {
      EXPECT_EQ(object, speaker->object);
      sounds.push_back(sound);
    }
    EXPECT_EQ(sounds, row.sounds);
  }
}

// Without a busy time the toggle changes the state inside the call and leaves no entry. A busyTime
// of 1 gives 65536 / 12 = 5461 per clock tick, and a tic covers two of these, so each tic takes
// 10922 off the position.
TEST_F(TriggerSectorsTest, PlainSectorsSwitchAtOnceOrAfterTheirBusyTime) {
  BuildTriggerRooms(0);
  xsector_s& x = XSector(1);
  OperateSector(&Sector(1), EV_CMD_TOGGLE);
  EXPECT_TRUE(x.bState);
  EXPECT_TRUE(g_busyList.IsEmpty());
  x.onToOff.busyTime = 1;
  OperateSector(&Sector(1), EV_CMD_OFF);
  // Six tics take off 65532 and leave 4, so only the seventh arrives. Until then the state stays
  // on.
  Tic(6);
  EXPECT_TRUE(x.bState);
  EXPECT_EQ(x.busy, 65536 - 6 * 10922);
  Tic();
  EXPECT_FALSE(x.bState);
  EXPECT_TRUE(g_busyList.IsEmpty());
}

// The sector travels from marker to marker. During a leg marker1 is the marker it left and marker2
// the one it heads for, with their heights in offFloorZ and onFloorZ; on arrival the marker
// reached becomes marker1. Floor and walls are interpolated between the two.
TEST_F(TriggerSectorsTest, APathSectorLoopsThroughItsMarkers) {
  BuildTriggerRooms(612);
  // More negative is higher: the floor climbs 1024 on each of the first two legs and drops 2048 on
  // the way back.
  const int32_t heights[] = {0, -1024, -2048};
  sprite_s* markers[3];
  for (int i = 0; i < 3; i++) {
    markers[i] = AddXSprite(1, 288, 64 + 32 * i, heights[i], SPRITE_PATH_MARKER, TRIGGER_STAT_PATHMARKERS);
    xsprite_s& m = *markers[i]->GetXSprite();
    // data1 is a marker's own id and data2 the id of the next one: 1 leads to 2, 2 to 3, and 3
    // back to 1.
    m.data1 = static_cast<uint16_t>(i + 1);
    m.data2 = static_cast<uint16_t>((i + 1) % 3 + 1);
    m.busyTime = 1;
    m.waveType = 1;
  }
  markers[1]->GetXSprite()->waitTime = 1;  // a pause of 12 clock ticks, 6 tics
  // data3 of the marker the sector sets off from is the sound its speaker plays.
  markers[0]->GetXSprite()->data3 = 55;
  xsector_s& x = XSector(1);
  x.marker1 = static_cast<int16_t>(markers[0]->index);
  x.data4 = static_cast<uint16_t>(markers[0]->index);
  sprite_s* speaker = AddXSprite(1, 300, 40, 0, 709, 0);

  // The first leg is chosen inside this call from the first marker's data2, so the call has to
  // come before that id is overwritten.
  OperateSector(&Sector(1), EV_CMD_ON);
  // The way back to the first marker will be the last: its next marker is missing.
  markers[0]->GetXSprite()->data2 = 9;
  EXPECT_EQ(x.marker2, static_cast<int16_t>(markers[1]->index));
  EXPECT_EQ(x.offFloorZ, 0);
  EXPECT_EQ(x.onFloorZ, -1024);
  Tic(3);
  // 32766 / 65536 of the way to the second marker.
  EXPECT_EQ(Wall(4).y, 15);
  // The floor is at -1024 * 32766 / 65536 = -511.97 and the wall at 32 * 32766 / 65536 = 15.999.
  // Both round down, to -512 and 15.
  EXPECT_EQ(Sector(1).floor.z, -512);
  // Seven tics in all, because six cover only 65532 of the 65536.
  Tic(4);
  EXPECT_EQ(x.marker1, static_cast<int16_t>(markers[1]->index));
  // The sector's data1 takes the id of the marker it has reached.
  EXPECT_EQ(x.data1, 2);
  EXPECT_EQ(Sector(1).floor.z, -1024);
  EXPECT_EQ(Wall(4).y, 32);
  EXPECT_FALSE(x.bState);
  EXPECT_EQ(Calls().sounds, (std::vector<std::pair<qenSkarnObject*, int>>{{speaker->object, 55}}));

  // The wait at the second marker, then on to the third and round to the first.
  Tic(6);
  // marker1 changes on arrival, not on departure, so it names the second marker both during the
  // wait and on the leg after it.
  EXPECT_EQ(x.marker1, static_cast<int16_t>(markers[1]->index));
  Tic(6);
  EXPECT_EQ(x.marker1, static_cast<int16_t>(markers[2]->index));
  EXPECT_EQ(Sector(1).floor.z, -2048);
  // The third marker sets no wait, so the last leg takes its plain seven tics. On arrival the
  // search for the next marker meets id 9 and fails.
  Tic(7);
  EXPECT_EQ(x.marker1, static_cast<int16_t>(markers[0]->index));
  EXPECT_EQ(Sector(1).floor.z, 0);
  EXPECT_EQ(Wall(4).y, 0);
  EXPECT_EQ(Warnings(), "OperatePath: Unable to find path marker with id 9\n");
  EXPECT_TRUE(g_busyList.IsEmpty()) << "it stays at the last marker";
}

// The marker number is map data and is checked before use. A negative number, one past the sprite
// list and a sprite without an extra record each give a warning and start no movement.
TEST_F(TriggerSectorsTest, PathMarkersFromTheMapAreChecked) {
  BuildTriggerRooms(612);
  // Unlike AddXSprite, this call gives the sprite no extra record.
  sprite_s* bare = qenFixtures::LevelBuilder::AddSprite(1, 288, 64, 0, SPRITE_PATH_MARKER, TRIGGER_STAT_PATHMARKERS);
  struct row_t {
    int16_t marker;
    const char* warning;
  };
  const row_t rows[] = {
      {-1, "qenSkarnTrigger::OperatePath: Sector 1 names marker -1, which is no sprite of the level\n"},
      {300, "qenSkarnTrigger::OperatePath: Sector 1 names marker 300, which is no sprite of the level\n"},
      {static_cast<int16_t>(bare->index), "qenSkarnTrigger::OperatePath: Marker 0 of sector 1 has no xsprite\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.marker);
    // Warnings are compared as a whole, so the text of the previous row has to go.
    qenGameTest::Printed().clear();
    XSector(1).marker1 = row.marker;
    OperateSector(&Sector(1), EV_CMD_ON);
    EXPECT_EQ(Warnings(), row.warning);
    EXPECT_TRUE(g_busyList.IsEmpty());
  }
}

// A path takes its floor between its markers' heights, which are held to the bound the
// planes are held to: a marker beyond it leaves the sector where it is, with a warning.
TEST_F(TriggerSectorsTest, APathMarkerBeyondTheMapsBoundIsNotSetOffFor) {
  constexpr int32_t B = MAX_MAP_HEIGHT;
  struct row_t {
    int32_t first, second;
    const char* warning;  // empty: the sector sets off
  };
  // The bound itself is allowed: B and -B set off, one step further does not. The second row
  // breaks it at the marker being left, the third at the marker ahead.
  const row_t rows[] = {
      {B, -B, ""},
      {INT32_MAX, 0,
       "qenSkarnTrigger::OperatePath: Marker 0 of sector 1 lies at height 2147483647, beyond the bound of "
       "268435456\n"},
      {0, -B - 1,
       "qenSkarnTrigger::OperatePath: Marker 1 of sector 1 lies at height -268435457, beyond the bound of "
       "268435456\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first << " to " << row.second);
    NewRooms(612);
    qenGameTest::Printed().clear();
    sprite_s* markers[2];
    for (int i = 0; i < 2; i++) {
      markers[i] = AddXSprite(1, 288, 64, i == 0 ? row.first : row.second, SPRITE_PATH_MARKER,
                              TRIGGER_STAT_PATHMARKERS);
      XSprite(markers[i]).data1 = static_cast<uint16_t>(i + 1);
      // Two markers that lead to each other: id 1 names 2, and id 2 names 1.
      XSprite(markers[i]).data2 = static_cast<uint16_t>(2 - i);
    }
    xsector_s& x = XSector(1);
    x.marker1 = static_cast<int16_t>(markers[0]->index);
    OperateSector(&Sector(1), EV_CMD_ON);
    EXPECT_EQ(Warnings(), row.warning);
    const bool setOff = *row.warning == 0;
    EXPECT_EQ(g_busyList.IsEmpty(), !setOff);
    // A refused path leaves both heights at 0, even when only the second marker is out of bounds.
    EXPECT_EQ(x.onFloorZ, setOff ? row.second : 0);
    EXPECT_EQ(x.offFloorZ, setOff ? row.first : 0);
  }
}

// Sector 1 is a teleporter tied through marker1 to a marker in sector 2, at height 1024 and angle
// 512. The base SetUp runs before the rooms are built.
class TeleporterTest : public qenTriggerTest::TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    BuildTriggerRooms(SECTOR_TELEPORTER);
    m_marker = AddXSprite(2, 2176, 128, 1024, SPRITE_TELEPORT_MARKER, TRIGGER_STAT_MARKER, 512);
    XSector(1).marker1 = static_cast<int16_t>(m_marker->index);
  }
  // Places a dude in the teleporter's sector, standing on its floor unless a z is given.
  static sprite_s* Dude(int32_t y, int32_t z = 0) { return AddXSprite(1, 288, y, z, 200, TRIGGER_STAT_DUDE); }
  sprite_s* m_marker = nullptr;
};

// A dude alone in the sector travels although it is no player. Its height above the floor is kept:
// it starts 1024 above a floor at 0, and 1024 - 1024 = 0 is just as far above the new floor. Its
// velocity is dropped and its yaw comes from the marker.
TEST_F(TeleporterTest, ALoneDudeIsMovedToTheMarker) {
  sprite_s* dude = Dude(64, -1024);  // 8 units above the floor
  Damageable(dude, 100000);
  Damageable(m_marker, 100000);
  dude->object->SetVelocity(qenVec3(1.0f, 2.0f, 3.0f));
  OperateSector(&Sector(1), EV_CMD_ON);
  EXPECT_EQ(dude->sectnum, 2);
  EXPECT_EQ(dude->x, 2176);
  EXPECT_EQ(dude->y, 128);
  EXPECT_EQ(dude->object->GetOrigin().z, ZToQen(1024) + 8.0f) << "the same height above the new floor";
  EXPECT_EQ(dude->z, 0);
  EXPECT_EQ(dude->object->GetVelocity(), qenVec3());
  EXPECT_FLOAT_EQ(dude->object->m_yaw, qenAngle(OrientAngleToQenLevel(512)));
  EXPECT_EQ(Calls().sounds, (std::vector<std::pair<qenSkarnObject*, int>>{{m_marker->object, 201}}));
  EXPECT_EQ(m_marker->object->m_soundChannel, 77);
  for (sprite_s* sprite : {dude, m_marker}) {
    EXPECT_EQ(sprite->GetXSprite()->health, 100000) << "nobody harmed";
    EXPECT_EQ(sprite->object->m_pLastAttacker, sprite->object);
  }
}

// With two dudes and no player in the sector nobody travels. Once a player's body stands there it
// travels alone, and the dudes and the thing left behind are hurt.
TEST_F(TeleporterTest, TwoMonstersStayAndAPlayerTelefragsThem) {
  sprite_s* a = Dude(64);
  sprite_s* b = Dude(128);
  OperateSector(&Sector(1), EV_CMD_ON);
  EXPECT_EQ(a->sectnum, 1);
  EXPECT_EQ(b->sectnum, 1);

  sprite_s* crate = AddXSprite(1, 300, 200, 0, 400, TRIGGER_STAT_THING);
  sprite_s* body = Dude(32);
  for (sprite_s* sprite : {a, b, crate, body}) {
    Damageable(sprite, 100000);
  }
  qenSkarnPlayer* player = MakePlayerBody(body);
  static qenVec3 s_offset;
  // The lambda captures nothing, so the offset reaches the test through a static variable.
  WorldHooks().playerTeleported = [](qenSkarnBodyControl*, const qenVec3& offset) { s_offset = offset; };
  const qenVec3 from = body->object->GetOrigin();
  OperateSector(&Sector(1), EV_CMD_ON);
  EXPECT_EQ(body->sectnum, 2);
  EXPECT_EQ(a->sectnum, 1);
  EXPECT_EQ(player->m_wTeleportCount, 1);
  EXPECT_EQ(s_offset, body->object->GetOrigin() - from);
  // The monsters take 4000, the thing 8000, as an explosion from the traveller, who is spared.
  const std::pair<sprite_s*, int32_t> expected[] = {{a, 100000 - 4000}, {b, 100000 - 4000}, {crate, 100000 - 8000}};
  for (const auto& [victim, health] : expected) {
    SCOPED_TRACE(victim->index);
    EXPECT_EQ(victim->GetXSprite()->health, health);
    EXPECT_EQ(victim->object->m_pLastAttacker, body->object);
    EXPECT_EQ(victim->object->m_lastDamageType, 3);
  }
  EXPECT_EQ(body->GetXSprite()->health, 100000);
  EXPECT_EQ(body->object->m_pLastAttacker, body->object);

  // Without authority the traveller still moves but harms nobody.
  body->ChangeSector(1);
  SetAuthority(false);
  OperateSector(&Sector(1), EV_CMD_ON);
  EXPECT_EQ(body->sectnum, 2);
  for (const auto& [victim, health] : expected) {
    EXPECT_EQ(victim->GetXSprite()->health, health);
  }
}

// Neither a marker sprite of the wrong type nor a marker number without a sprite behind it moves
// the dude.
TEST_F(TeleporterTest, AWrongMarkerMovesNobody) {
  sprite_s* dude = Dude(64);
  m_marker->type = 9;
  OperateSector(&Sector(1), EV_CMD_ON);
  EXPECT_EQ(Warnings(), "OperateTeleporter: Sprite marker is not a teleport marker type\n");
  XSector(1).marker1 = 500;
  OperateSector(&Sector(1), EV_CMD_ON);
  EXPECT_EQ(dude->sectnum, 1);
}

// data1 is the sprite type to count and offToOn.waitTime the number wanted. One sprite of type 150
// beside one of 151 counts as 1 of 2, so the poll queues itself again; the second 150 completes
// the count and switches the sector on.
TEST_F(TriggerSectorsTest, ACountingSectorPollsUntilEnoughSpritesAreInside) {
  BuildTriggerRooms(SECTOR_COUNTER);
  xsector_s& x = XSector(1);
  x.data1 = 150;
  x.offToOn.waitTime = 2;
  x.bLocked = true;  // the poll ignores the lock
  AddXSprite(1, 288, 64, 0, 150, 3);
  AddXSprite(1, 288, 96, 0, 151, 3);
  MessageSector(1, {1, EV_CMD_COUNT_POLL, EV_PRIORITY_TYPE_SECTOR, 0});
  ASSERT_EQ(PendingEvents(), 1);
  EXPECT_EQ(Trigger().Events()[0].delay, 5);
  EXPECT_EQ(Trigger().Events()[0].command, EV_CMD_COUNT_POLL);
  x.bLocked = false;
  // The delay is 5 clock ticks and a tic covers two, so the poll runs in the third tic.
  Tic(3);
  EXPECT_EQ(PendingEvents(), 1) << "polled again";
  AddXSprite(1, 288, 128, 0, 150, 3);
  Tic(3);
  EXPECT_EQ(PendingEvents(), 0);
  EXPECT_TRUE(x.bState);
  // The wanted number is cleared once it has been reached.
  EXPECT_EQ(x.offToOn.waitTime, 0);

  // Without a type to count nothing ever happens.
  x.bState = false;
  x.data1 = 0;
  x.offToOn.waitTime = 1;
  MessageSector(1, {1, EV_CMD_COUNT_POLL, EV_PRIORITY_TYPE_SECTOR, 0});
  EXPECT_EQ(PendingEvents(), 0);
  EXPECT_FALSE(x.bState);
}

}  // namespace
