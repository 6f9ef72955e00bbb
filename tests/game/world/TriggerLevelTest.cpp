// Level start (base points, starting poses, path and counting sectors, the start
// channels), the level's end, and the trigger save block: its exact bytes, a save taken
// mid-motion continuing alike, and damaged blocks refused.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/framework/Archive.h"
#include "game/definitions/Callbacks.h"
#include "game/level/LevelArchive.h"
#include "tests/game/world/TriggerTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

using qenFixtures::AddXSprite;
using qenFixtures::AttachXSector;
using qenFixtures::AttachXWall;
using qenFixtures::BuildTriggerRooms;

class TriggerLevelTest : public qenTriggerTest::TriggerTest {};

// InitLevel must give walls their base points and set WF_HITSCAN on those that react to shots,
// whether through the sector behind them, the glass type or their own xwall bits.
TEST_F(TriggerLevelTest, WallsTakeTheirBasesAndShotRules) {
  BuildTriggerRooms(0);
  // Wall 1 of the room faces sector 1 (wall-triggered); wall 2 is glass; walls 3 and 4
  // have xwalls with push and shot bits; wall 5 is an xwall that starts on.
  XSector(1).triggerFlags = 0x20;
  Wall(2).type = WALL_GLASS;
  AttachXWall(3).triggerFlags = 1;
  AttachXWall(4).triggerFlags = 2;
  xwall_s& on = AttachXWall(5);
  on.bState = true;
  on.triggerFlags = 4;
  // Start values that InitLevel has to overwrite: a hitscan bit seen later can only come from it,
  // and no base may stay at -1.
  for (wall_s& wall : qenSkarnLevel::g_nWalls) {
    wall.cstat = 0;
    wall.baseX = wall.baseY = -1;
  }
  Trigger().InitLevel();
  // Walls 1 to 4 qualify for the four reasons set up above. Wall 5 has an xwall too, but its flag
  // 4 is neither the push nor the shot bit.
  const bool shot[] = {false, true, true, true, true, false, false, false};
  for (int w = 0; w < 8; w++) {
    SCOPED_TRACE(w);
    EXPECT_EQ((Wall(w).cstat & WF_HITSCAN) != 0, shot[w]);
    EXPECT_EQ(Wall(w).baseX, Wall(w).x);
    EXPECT_EQ(Wall(w).baseY, Wall(w).y);
  }
  // An xwall that starts on also starts with its motion complete, 65536 being full progress.
  EXPECT_EQ(on.busy, 65536);
}

TEST_F(TriggerLevelTest, SpritesTakeTheirBasesFromTheirObjects) {
  BuildTriggerRooms(0);
  sprite_s* pushed = AddXSprite(0, 64, 64, 0, 0, 0);
  XSprite(pushed).triggerFlags = 1;
  sprite_s* shot = AddXSprite(0, 64, 64, 0, 0, 0);
  XSprite(shot).triggerFlags = 2;
  qenSkarnObject* object = shot->object;
  // The fraction tells truncation from rounding: 10.99 * 8 = 87.92 must become 87, not 88.
  object->SetOrigin(qenVec3(10.99f, -20.5f, -3.0f));
  Trigger().InitLevel();
  // The push bit brings SPRF_MAPALWAYS alone and the shot bit SPRF_HITSCAN alone; the mask keeps
  // other bits of cstat out of the comparison.
  EXPECT_EQ(pushed->cstat & (SPRF_MAPALWAYS | SPRF_HITSCAN), SPRF_MAPALWAYS);
  EXPECT_EQ(shot->cstat & (SPRF_MAPALWAYS | SPRF_HITSCAN), SPRF_HITSCAN);
  // x 8, y x -8, z x -128, truncated.
  EXPECT_EQ(shot->baseX, 87);
  EXPECT_EQ(shot->baseY, 164);
  EXPECT_EQ(shot->baseZ, 384);
  EXPECT_EQ(pushed->baseX, 64);
}

TEST_F(TriggerLevelTest, DoorsStartAtTheHeightsOfTheirState) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    NewRooms(600);
    xsector_s& door = XSector(1);
    door.offCeilingZ = 0;
    door.onCeilingZ = -8192;
    door.bState = on;
    // A height halfway between the off and on positions, so that either expected result proves
    // InitLevel moved the ceiling.
    Sector(1).ceiling.z = -4096;
    Trigger().InitLevel();
    EXPECT_EQ(door.busy, on ? 65536 : 0);
    EXPECT_EQ(Sector(1).ceiling.z, on ? -8192 : 0);
    EXPECT_EQ(Sector(0).floor.baseZ, 0);
    EXPECT_EQ(Sector(2).floor.baseZ, 1024);
  }
}

// The map is drawn in the on pose. The markers lie 64 apart in y, 128 to 192, so the off pose is
// 64 lower: wall 4 goes from 0 to -64 and the sprite from 100 to 36. The bases keep the off pose
// even when the sector starts on, since motion is measured from them.
TEST_F(TriggerLevelTest, SlidingSectorsAreDrawnAtTheirPoseWithBasesFromTheOffPose) {
  struct row_t {
    bool on;
    int32_t wallY, spriteY;  // of wall 4 (map 0) and the carried sprite (map 100)
  };
  for (const row_t& row : {row_t{false, -64, 36}, row_t{true, 0, 100}}) {
    SCOPED_TRACE(row.on);
    NewRooms(616);
    sprite_s* from = AddXSprite(1, 288, 128, 0, 3, 10);
    sprite_s* to = AddXSprite(1, 288, 192, 0, 3, 10);
    sprite_s* carried = AddXSprite(1, 300, 100, 0, 0, 0);
    // This flag makes the sprite travel with the sector.
    carried->cstat |= SPRF_MOVEFORWARD;
    xsector_s& x = XSector(1);
    // Markers are named by sprite number, so the sprites must exist before the sector can refer to
    // them.
    x.marker1 = static_cast<int16_t>(from->index);
    x.marker2 = static_cast<int16_t>(to->index);
    x.bState = row.on;
    Trigger().InitLevel();
    EXPECT_EQ(Wall(4).y, row.wallY);
    EXPECT_EQ(Wall(4).baseY, -64);
    EXPECT_EQ(carried->y, row.spriteY);
    EXPECT_EQ(carried->baseY, 36);
    // Opening it from the off pose reaches the map's pose.
    if (!row.on) {
      x.offToOn.busyTime = 1;
      x.offToOn.waveType = 1;
      OperateSector(&Sector(1), EV_CMD_ON);
      Tic(7);
      EXPECT_EQ(Wall(4).y, 0);
      EXPECT_EQ(carried->y, 100);
    }
  }
}

TEST_F(TriggerLevelTest, TurningSectorsStartTurnedBackByTheirMarkersAngle) {
  NewRooms(617);
  // The angle 512 is a quarter of the 2048 units in a full circle. The offset of wall 5 from the
  // pivot, (64, 0), turns back to (0, -64).
  sprite_s* pivot = AddXSprite(1, 256, 0, 0, 3, 10, 512);
  XSector(1).marker1 = static_cast<int16_t>(pivot->index);
  Trigger().InitLevel();
  // A quarter turn back about (256, 0): wall 5 at (320, 0) goes to (256, -64).
  EXPECT_EQ(Wall(5).x, 256);
  EXPECT_EQ(Wall(5).y, -64);
  EXPECT_EQ(Wall(5).baseX, 256);
  EXPECT_EQ(Wall(5).baseY, -64);
}

TEST_F(TriggerLevelTest, MarkersOutsideTheLevelLeaveTheSectorWithAWarning) {
  for (int16_t type : {614, 615, 616, 617}) {
    SCOPED_TRACE(type);
    NewRooms(type);
    qenGameTest::Printed().clear();
    // Neither 900 nor -5 is a sprite of these rooms. InitLevel must check the number before using
    // it, warn, and leave the walls where the map put them.
    XSector(1).marker1 = 900;
    XSector(1).marker2 = -5;
    Trigger().InitLevel();
    EXPECT_EQ(Wall(5).x, 320);
    EXPECT_EQ(Wall(5).y, 0);
    EXPECT_NE(Warnings().find("qenSkarnTrigger::InitLevel: Sector 1 names marker 900, which is no sprite of the level"),
              std::string::npos);
  }
}

// InitLevel looks through the sprites of type 15 in status list 16 for the first one whose data1
// equals the sector's, skipping those marked AF_POST, and stores its number in marker1 and data4.
TEST_F(TriggerLevelTest, PathSectorsFindTheirFirstMarker) {
  struct row_t {
    const char* name;
    bool on;
    bool postedFirst;
    bool found;
  };
  const row_t rows[] = {
      {"off", false, false, true},
      {"on: travel posted", true, false, true},
      {"posted marker skipped", false, true, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    NewRooms(612);
    sprite_s* other = AddXSprite(1, 280, 20, 0, 15, 16);  // another path
    XSprite(other).data1 = 4;
    sprite_s* skipped = AddXSprite(1, 280, 30, 0, 15, 16);
    XSprite(skipped).data1 = 3;
    skipped->object->m_flags = row.postedFirst ? AF_POST : 0;
    sprite_s* first = AddXSprite(1, 280, 40, 0, 15, 16);
    XSprite(first).data1 = 3;
    xsector_s& x = XSector(1);
    x.data1 = 3;
    x.bState = row.on;
    Trigger().InitLevel();
    // Both sprites carry path id 3. The earlier one wins unless it is posted, and then the search
    // goes on to the later one.
    const sprite_s* expected = row.postedFirst ? first : skipped;
    EXPECT_EQ(x.marker1, static_cast<int16_t>(expected->index));
    EXPECT_EQ(x.data4, expected->index);
    // A path sector that starts on must begin travelling, so it posts itself EV_CMD_ON with no
    // delay. One that starts off waits to be triggered.
    EXPECT_EQ(PendingEvents(), row.on ? 1 : 0);
    if (row.on) {
      const qenSkarnEvent& event = Trigger().Events()[0];
      EXPECT_EQ(event.index, 1);
      EXPECT_EQ(event.type, EV_PRIORITY_TYPE_SECTOR);
      EXPECT_EQ(event.command, EV_CMD_ON);
      EXPECT_EQ(event.delay, 0);
    }
  }
  // No marker with the path's id: the map's values stay.
  NewRooms(612);
  XSector(1).data1 = 9;
  XSector(1).marker1 = 5;
  XSector(1).data4 = 6;
  // Even a sector that starts on posts no travel here, because there is no marker to travel to.
  XSector(1).bState = true;
  Trigger().InitLevel();
  EXPECT_EQ(XSector(1).marker1, 5);
  EXPECT_EQ(XSector(1).data4, 6);
  EXPECT_EQ(PendingEvents(), 0);
}

// A sector of type 619 is made one-shot and posts command 12 to itself with no delay, which starts
// its polling.
TEST_F(TriggerLevelTest, CountingSectorsStartPolling) {
  NewRooms(619);
  Trigger().InitLevel();
  EXPECT_TRUE(XSector(1).b1Shot);
  ASSERT_EQ(PendingEvents(), 1);
  const qenSkarnEvent& event = Trigger().Events()[0];
  EXPECT_EQ(event.command, 12);
  EXPECT_EQ(event.index, 1);
  EXPECT_EQ(event.delay, 0);
}

TEST_F(TriggerLevelTest, LevelStartSendsOnTheChannelsOfTheGameMode) {
  struct row_t {
    int mode;
    bool on[4];  // receivers of channels 7, 8, 9, 10
  };
  // Channel 7 is sent in all four modes, channel 8 in modes 2 and 3, channel 9 in mode 1 only and
  // channel 10 in mode 3 only.
  const row_t rows[] = {
      {0, {true, false, false, false}},
      {1, {true, false, true, false}},
      {2, {true, true, false, false}},
      {3, {true, true, false, true}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.mode);
    NewRooms(0);
    sprite_s* zero = AddXSprite(0, 10, 10, 0, 0, 0);  // sprite 0: the sender never hears itself
    XSprite(zero).rxID = 7;
    sprite_s* receivers[4];
    for (int i = 0; i < 4; i++) {
      receivers[i] = AddXSprite(0, 20 + i, 20, 0, 0, 0);
      XSprite(receivers[i]).rxID = static_cast<int16_t>(7 + i);
    }
    sprite_s* posted = AddXSprite(0, 40, 40, 0, 0, 0);
    XSprite(posted).rxID = 7;
    posted->object->m_flags |= AF_POST;
    SetGameMode(row.mode);
    // InitLevel sends on the start channels, so the buckets must be built first or no receiver
    // would be found.
    Trigger().BuildRxBuckets();
    Trigger().InitLevel();
    // The check on the sender holds only if this sprite really is number 0.
    ASSERT_EQ(zero->index, 0u);
    EXPECT_FALSE(XSprite(zero).bState);
    EXPECT_FALSE(XSprite(posted).bState);
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(XSprite(receivers[i]).bState, row.on[i]) << "channel " << 7 + i;
    }
  }
}

TEST_F(TriggerLevelTest, ClearLevelFreesEveryStore) {
  NewRooms(600);
  XSector(1).rxID = 3;
  Trigger().BuildRxBuckets();
  Trigger().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 100);
  AddBusy(1, 100, VerticalDoorBusy);
  Trigger().ClearLevel();
  // Size is the allocated room and Length the entries in use, so a Size of 0 shows that the
  // storage itself was given back.
  EXPECT_EQ(Trigger().Events().Size(), 0u);
  EXPECT_EQ(g_rxBucketList.Size(), 0u);
  EXPECT_EQ(g_rxBucketStart.Size(), 0u);
  EXPECT_EQ(g_busyList.Size(), 0u);
}

TEST_F(TriggerLevelTest, TheLevelStartAndEndOfTheTriggerSystem) {
  NewRooms(600);
  xsector_s& door = XSector(1);
  door.offCeilingZ = 0;
  door.onCeilingZ = -8192;
  door.bState = true;
  // Takes number 0, the sender of the start channels. Without it the listener would be sprite 0
  // and would never hear channel 7.
  sprite_s* zero = AddXSprite(0, 10, 10, 0, 0, 0);
  ASSERT_EQ(zero->index, 0u);
  sprite_s* listener = AddXSprite(0, 20, 20, 0, 0, 0);
  XSprite(listener).rxID = 7;
  SetGameMode(0);
  Trigger().BuildRxBuckets();
  Trigger().InitLevel();
  EXPECT_EQ(door.busy, 65536);
  EXPECT_EQ(Sector(1).ceiling.z, -8192);
  EXPECT_TRUE(XSprite(listener).bState) << "the level-start channel";
  Trigger().PostCommand(1, EV_CMD_OFF, EV_PRIORITY_TYPE_SECTOR, 100);
  AddBusy(1, 100, VerticalDoorBusy);
  qenSkarnGame::g_levelTics = 77;
  Trigger().ClearLevel();
  EXPECT_EQ(Trigger().Events().Size(), 0u);
  EXPECT_EQ(g_rxBucketList.Size(), 0u);
  EXPECT_EQ(g_rxBucketStart.Size(), 0u);
  EXPECT_EQ(g_busyList.Size(), 0u);
  EXPECT_EQ(qenSkarnGame::g_levelTics, 77u) << "the level end still reads the tics";
}

// ---- the save block ----

// An archive image built block by block.
struct imageBuilder_t {
  qenArchive archive;
  // One value becomes one block of four bytes, in the byte order of the machine.
  imageBuilder_t& Int(int32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    archive.AddBlock(b, 4);
    return *this;
  }
  // The values form an archive of their own, one block each, which is then added as a single
  // block. A record is therefore a nested archive and not a run of plain integers.
  imageBuilder_t& Ints(std::initializer_list<int32_t> values) {
    imageBuilder_t inner;
    for (int32_t v : values) {
      inner.Int(v);
    }
    return Nest(inner);
  }
  // Takes the inner image at its present size, so the inner builder must be complete before it is
  // nested.
  imageBuilder_t& Nest(const imageBuilder_t& inner) {
    archive.AddBlock(inner.archive.GetData(), inner.archive.GetSize());
    return *this;
  }
  std::vector<uint8_t> Bytes() const { return {archive.GetData(), archive.GetData() + archive.GetSize()}; }
};

// The index is the block count minus one, so the archive must hold at least one block.
std::vector<uint8_t> LastBlock(const qenArchive& archive) {
  int32_t size = 0;
  const uint8_t* data = archive.GetBlockData(archive.GetBlockCount() - 1, &size);
  return {data, data + size};
}

std::vector<uint8_t> WrittenTriggerBlock() {
  qenArchive save;
  Trigger().WriteArchive(save);
  return LastBlock(save);
}

// Wraps the bytes as the only block of a new archive, which lets a test hand damaged bytes to the
// reader without corrupting the outer archive.
bool ReadTriggerBlock(const std::vector<uint8_t>& bytes) {
  qenArchive save;
  save.AddBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
  qenArchive view(save);
  return Trigger().ReadArchive(view);
}

class TriggerSaveTest : public qenTriggerTest::TriggerTest {
 protected:
  void SetUp() override {
    TriggerTest::SetUp();
    BuildTriggerRooms(600);
    qenGameTest::Printed().clear();
  }
  // Receivers: wall 4 on channel 2, sector 1 on 5; table of 1025 entries.
  void FillStores() {
    AttachXWall(4).rxID = 2;
    XSector(1).rxID = 5;
    Trigger().BuildRxBuckets();
    // The fields are the sector, the speed, the progress up to 65536 and the function that moves
    // it. A negative speed, as in the second entry, runs the motion backwards.
    g_busyList.Append({1, 546, 3000, SlideDoorBusy});
    g_busyList.Append({2, -12, 65536, GenericSectorBusy});
    Trigger().PostCommand(1, EV_CMD_OFF, EV_PRIORITY_TYPE_SECTOR, 240);
    Trigger().PostCommand(4, EV_CMD_TOGGLE, EV_PRIORITY_TYPE_WALL, 10);
    Trigger().PostCallback(0, 30, EV_CALLBACK_DESTROY);
    // Leaves a freed record in the middle of the queue. It must be saved along with the live ones,
    // as its place and id are reused later.
    Trigger().Events()[1].bFree = true;
  }
};

TEST_F(TriggerSaveTest, TheBlockHoldsFourNestedBlocksOfIntegers) {
  AddXSprite(0, 10, 10, 0, 0, 0);
  FillStores();
  imageBuilder_t receivers, table, busy, records, queue, block;
  receivers.Ints({EV_PRIORITY_TYPE_WALL, 4, 2}).Ints({EV_PRIORITY_TYPE_SECTOR, 1, 5});
  ASSERT_EQ(g_rxBucketStart.Length(), 1025u);
  for (uint32_t c = 0; c < 1025; c++) {
    // Receivers sit on channels 2 and 5. Entries 0 to 2 are 0, entries 3 to 5 are 1 and the rest
    // are 2, so channel 2 spans 0 to 1 and channel 5 spans 1 to 2.
    table.Int(c <= 2 ? 0 : c <= 5 ? 1 : 2);
  }
  // Functions are saved as numbers, since an address would not hold in another run: SlideDoorBusy
  // is 1 and GenericSectorBusy is 6.
  busy.Ints({1, 546, 3000, 1}).Ints({2, -12, 65536, 6});
  // The order is delay, index, command, type, callback, free flag and id. Here EV_CALLBACK_DESTROY
  // is saved as -1.
  const int32_t events[3][7] = {{240, 1, EV_CMD_OFF, EV_PRIORITY_TYPE_SECTOR, 0, 0, 1},
                                {10, 4, EV_CMD_TOGGLE, EV_PRIORITY_TYPE_WALL, 0, 1, 2},
                                {30, 0, EV_CMD_USER_CALLBACK, EV_PRIORITY_TYPE_SPRITE, -1, 0, 3}};
  for (const auto& e : events) {
    imageBuilder_t record;
    // Index, command, type and callback share a nested block between the delay and the two closing
    // values.
    record.Int(e[0]).Ints({e[1], e[2], e[3], e[4]}).Int(e[5]).Int(e[6]);
    records.Nest(record);
  }
  // The event records sit one level deeper than the other three lists, inside an extra block.
  queue.Nest(records);
  block.Nest(receivers).Nest(table).Nest(busy).Nest(queue);
  EXPECT_EQ(WrittenTriggerBlock(), block.Bytes());
}

TEST_F(TriggerSaveTest, ReadingRebuildsEveryStoreAndWritesTheSameBytes) {
  // The saved callback names sprite 0, and the reader refuses a live callback whose sprite does
  // not exist.
  AddXSprite(0, 10, 10, 0, 0, 0);
  FillStores();
  const std::vector<uint8_t> first = WrittenTriggerBlock();
  Trigger().ClearLevel();
  ASSERT_TRUE(ReadTriggerBlock(first));
  EXPECT_EQ(g_rxBucketList.Length(), 2u);
  EXPECT_EQ(g_rxBucketStart.Length(), 1025u);
  ASSERT_EQ(Trigger().Events().Length(), 3u);
  // Stores are sized to the saved count in steps of 64.
  EXPECT_EQ(Trigger().Events().Size(), 64u);
  // The 1025 entries round up to 17 * 64 = 1088.
  EXPECT_EQ(g_rxBucketStart.Size(), 1088u);
  EXPECT_TRUE(Trigger().Events()[1].bFree);
  EXPECT_EQ(Trigger().Events()[1].id, 2);
  EXPECT_EQ(g_busyList[0].function, SlideDoorBusy);
  EXPECT_EQ(g_busyList[1].function, GenericSectorBusy);
  EXPECT_EQ(WrittenTriggerBlock(), first);
  // A freed record is reused with its id.
  Trigger().PostCommand(2, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 5);
  EXPECT_EQ(Trigger().Events()[1].id, 2);
  EXPECT_FALSE(Trigger().Events()[1].bFree);
}

TEST_F(TriggerSaveTest, AnEmptyTriggerStateRoundTrips) {
  Trigger().ClearLevel();
  const std::vector<uint8_t> empty = WrittenTriggerBlock();
  // Filled on purpose: reading an empty block must remove what is in the stores, not merely add
  // nothing.
  FillStores();
  ASSERT_TRUE(ReadTriggerBlock(empty));
  EXPECT_TRUE(g_rxBucketList.IsEmpty() && g_rxBucketStart.IsEmpty() && g_busyList.IsEmpty());
  EXPECT_TRUE(Trigger().Events().IsEmpty());
  EXPECT_EQ(WrittenTriggerBlock(), empty);
}

TEST_F(TriggerSaveTest, AnUnknownMotionFunctionIsWrittenAsMinusOne) {
  // A lambda has no number among the known motion functions. Writing raises an assertion but still
  // finishes, with -1 in place of the number.
  g_busyList.Append({1, 5, 10, [](int32_t, int32_t) { return 0; }});
  qenTest::AssertionCapture capture;
  const std::vector<uint8_t> bytes = WrittenTriggerBlock();
  EXPECT_EQ(capture.Conditions(), (std::vector<std::string>{"0 && \"Unknown busy thinker detected\""}));
  qenArchive block(bytes.data(), bytes.size()), busy, entry;
  // The busy list is the third block, number 2. The read moves on from the current block, so 1 is
  // set here.
  block.SetCurrentBlock(1);
  ASSERT_TRUE(block.ReadArchive(busy) && busy.ReadArchive(entry));
  int32_t size = 0;
  int32_t number = 0;
  // The function number is the fourth value of a busy entry, hence block 3.
  std::memcpy(&number, entry.GetBlockData(3, &size), 4);
  EXPECT_EQ(number, -1);
  // Such a block does not load.
  EXPECT_FALSE(ReadTriggerBlock(bytes));
  EXPECT_NE(Warnings().find("qenSkarnTrigger::ReadArchive: damaged busy function"), std::string::npos);
}

TEST_F(TriggerSaveTest, AHalfOpenDoorWithAPendingEventContinuesAlike) {
  xsector_s& door = XSector(1);
  Sector(1).ceiling.z = door.offCeilingZ = 0;
  door.onCeilingZ = -8192;
  door.offToOn.busyTime = 10;
  door.onToOff.busyTime = 10;
  door.offToOn.bWaitTime = true;
  door.offToOn.waitTime = 2;
  OperateSector(&Sector(1), EV_CMD_ON);
  // Stops partway through the opening, which the single busy entry confirms. A finished motion
  // would leave nothing to resume.
  Tic(25);
  Trigger().PostCommand(2, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 77);
  ASSERT_EQ(g_busyList.Length(), 1u);
  // Copied now, because the run below goes on changing the live entry and event.
  const busy_s saved = g_busyList[0];
  const qenSkarnEvent event = Trigger().Events()[0];
  qenArchive save;
  // Level first, triggers second, and the reads follow the same order: the trigger reader checks
  // its sector, wall and sprite numbers against the loaded level.
  qenSkarnLevel::WriteArchive(save);
  Trigger().WriteArchive(save);

  // Where the door gets to without a break.
  std::vector<int32_t> heights;
  // Records the ceiling over 80 further tics as the reference. After loading, the same span must
  // give the same height at each tic.
  for (int tic = 0; tic < 80; tic++) {
    Tic();
    heights.push_back(Sector(1).ceiling.z);
  }

  ResetWorld();
  qenSkarnLevel::Clear();
  // One view serves both reads, so the trigger reader continues where the level reader stopped.
  qenArchive view(save);
  ASSERT_TRUE(qenSkarnLevel::ReadArchive(view));
  ASSERT_TRUE(Trigger().ReadArchive(view));
  ASSERT_EQ(g_busyList.Length(), 1u);
  EXPECT_EQ(g_busyList[0].busy, saved.busy);
  EXPECT_EQ(g_busyList[0].speed, saved.speed);
  EXPECT_EQ(g_busyList[0].function, VerticalDoorBusy);
  ASSERT_EQ(Trigger().Events().Length(), 1u);
  EXPECT_EQ(Trigger().Events()[0].delay, event.delay);
  EXPECT_EQ(Trigger().Events()[0].id, event.id);
  for (int tic = 0; tic < 80; tic++) {
    SCOPED_TRACE(tic);
    Tic();
    EXPECT_EQ(Sector(1).ceiling.z, heights[static_cast<size_t>(tic)]);
  }
}

// A trigger block from its parts; `blocks` cuts it short.
struct triggerParts_t {
  // The starting values form a valid block for the rooms of NewRooms(600), so a case has to spoil
  // only the part it is about.
  std::vector<std::vector<int32_t>> receivers{{EV_PRIORITY_TYPE_SECTOR, 1, 1}};
  // Channel 1 runs from entry 1 to entry 2 of the table, 0 to 1, and so covers the single
  // receiver.
  std::vector<int32_t> table{0, 0, 1};
  std::vector<std::vector<int32_t>> busy{{1, 100, 500, 0}};
  // delay, index, command, type, callback, free, id
  std::vector<std::vector<int32_t>> events{{20, 1, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 0, 0, 1}};
  int blocks = 4;

  std::vector<uint8_t> Bytes() const {
    imageBuilder_t parts[4];
    for (const auto& r : receivers) {
      imageBuilder_t entry;
      for (int32_t v : r) {
        entry.Int(v);
      }
      parts[0].Nest(entry);
    }
    for (int32_t v : table) {
      parts[1].Int(v);
    }
    for (const auto& b : busy) {
      parts[2].Ints({b[0], b[1], b[2], b[3]});
    }
    imageBuilder_t records;
    for (const auto& e : events) {
      imageBuilder_t record;
      record.Int(e[0]).Ints({e[1], e[2], e[3], e[4]}).Int(e[5]).Int(e[6]);
      records.Nest(record);
    }
    parts[3].Nest(records);
    imageBuilder_t block;
    // Blocks drop off the end, so 3 leaves out the event queue. The count must stay within the
    // four parts.
    for (int i = 0; i < blocks; i++) {
      block.Nest(parts[i]);
    }
    return block.Bytes();
  }
};

TEST_F(TriggerSaveTest, DamagedBlocksAreRefusedAndClearTheLevel) {
  struct row_t {
    const char* name;
    void (*damage)(triggerParts_t&);
    const char* what;  // null: the block loads
  };
  // Several cases sit just past a limit: sector 3 where the rooms end at sector 2, function 7
  // after the last number 6, progress 65537 after 65536, and a bucket of 2 with one receiver. The
  // free record names target 999 and type 9 and still loads, because its target is not checked.
  const row_t rows[] = {
      {"good", [](triggerParts_t&) {}, nullptr},
      {"a free record is never delivered", [](triggerParts_t& p) { p.events.push_back({0, 999, 1, 9, 0, 1, 2}); },
       nullptr},
      {"built-in callback", [](triggerParts_t& p) { p.events.push_back({0, 0, EV_CMD_USER_CALLBACK, 3, -2, 0, 2}); },
       nullptr},
      {"three blocks", [](triggerParts_t& p) { p.blocks = 3; }, "trigger block"},
      {"receiver kind", [](triggerParts_t& p) { p.receivers[0][0] = 4; }, "receiver"},
      {"receiver number", [](triggerParts_t& p) { p.receivers[0] = {EV_PRIORITY_TYPE_WALL, 12, 1}; }, "receiver"},
      {"receiver of two values", [](triggerParts_t& p) { p.receivers[0].pop_back(); }, "receiver"},
      {"bucket past the receivers", [](triggerParts_t& p) { p.table = {0, 0, 2}; }, "bucket table"},
      {"bucket descending", [](triggerParts_t& p) { p.table = {0, 1, 0}; }, "bucket table"},
      {"negative bucket", [](triggerParts_t& p) { p.table = {-1, 0, 1}; }, "bucket table"},
      {"busy sector", [](triggerParts_t& p) { p.busy[0][0] = 3; }, "busy sector"},
      {"busy function", [](triggerParts_t& p) { p.busy[0][3] = 7; }, "busy function"},
      {"busy progress", [](triggerParts_t& p) { p.busy[0][2] = 65537; }, "busy entry"},
      {"event type", [](triggerParts_t& p) { p.events[0][3] = 5; }, "event target"},
      {"event index", [](triggerParts_t& p) { p.events[0][1] = 3; }, "event target"},
      {"event callback", [](triggerParts_t& p) { p.events.push_back({0, 0, EV_CMD_USER_CALLBACK, 3, 99, 0, 2}); },
       "event callback"},
      {"callback below the built-ins",
       [](triggerParts_t& p) { p.events.push_back({0, 0, EV_CMD_USER_CALLBACK, 3, -4, 0, 2}); }, "event callback"},
      {"callback on no sprite",
       [](triggerParts_t& p) { p.events.push_back({0, 40, EV_CMD_USER_CALLBACK, 3, -1, 0, 2}); }, "event index"},
      {"free flag", [](triggerParts_t& p) { p.events[0][5] = 2; }, "event"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // A refused block empties the level, so the rooms and sprite 0, which the callback cases name,
    // are built again for each row.
    NewRooms(600);
    AddXSprite(0, 10, 10, 0, 0, 0);
    qenGameTest::Printed().clear();
    triggerParts_t parts;
    row.damage(parts);
    const bool read = ReadTriggerBlock(parts.Bytes());
    EXPECT_EQ(read, row.what == nullptr);
    if (row.what == nullptr) {
      EXPECT_EQ(Warnings(), "");
      // Free records count as well, as they keep their place in the queue.
      EXPECT_EQ(Trigger().Events().Length(), parts.events.size());
      continue;
    }
    EXPECT_NE(Warnings().find(std::string("qenSkarnTrigger::ReadArchive: damaged ") + row.what + "\n"), std::string::npos)
        << Warnings();
    // The search starts after the first character, so it skips a message at the very start and
    // finds only a second one. Reading must stop at the first damage.
    EXPECT_EQ(Warnings().find("qenSkarnTrigger::ReadArchive: damaged", 1), std::string::npos);
    EXPECT_EQ(qenSkarnLevel::g_nSectors.Length(), 0u);
    EXPECT_TRUE(g_rxBucketList.IsEmpty() && g_rxBucketStart.IsEmpty() && g_busyList.IsEmpty());
    EXPECT_TRUE(Trigger().Events().IsEmpty());
  }
  // Cut short anywhere, the block is refused without reading past its end.
  const std::vector<uint8_t> good = triggerParts_t{}.Bytes();
  // The cuts leave only the first four bytes, half of the block, and all but the last eight bytes.
  for (size_t cut : {size_t{4}, good.size() / 2, good.size() - 8}) {
    SCOPED_TRACE(cut);
    NewRooms(600);
    AddXSprite(0, 10, 10, 0, 0, 0);
    EXPECT_FALSE(ReadTriggerBlock(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))));
  }
}

}  // namespace
