/*
 * Drives a sector, a wall and a sprite through the trigger code and checks how they answer direct
 * triggers, messages and queued commands. The fixture builds a fresh level for each test and gives
 * sector 1, wall 0 and m_sprite extra records, whose fields a test then sets to pick its case.
 * Direct triggers and messages act at once, while PostCommand stores an event that Process
 * delivers when its delay has run out, at two clock ticks per call. A sender's txID is matched
 * with a receiver's rxID, so tests that change an rxID call BuildRxBuckets before they send.
 */
#include "game/world/Trigger.h"

#include <gtest/gtest.h>

#include "game/definitions/FxInfo.h"
#include "game/definitions/GibInfo.h"
#include "tests/game/world/TriggerTestSupport.h"

namespace {

using qenFixtures::AddXSprite;
using qenFixtures::AttachXSector;
using qenFixtures::AttachXWall;
using qenFixtures::BuildTriggerRooms;
using qenTriggerTest::Calls;

class TriggerStateTest : public qenTriggerTest::TriggerTest {
 protected:
  // Sector 1 (plain type 0) switches at once; wall 0 of the room and a sprite are wired too.
  void SetUp() override {
    // The base set-up clears the level, so it has to run before the rooms are built.
    TriggerTest::SetUp();
    BuildTriggerRooms(0);
    AttachXWall(0);
    m_sprite = AddXSprite(0, 64, 64, 0, 0, 0);
    qenSkarnLevel::g_nObjects[m_sprite->index]->m_flags = 0;
  }
  // The wall's extra field is used as an index without a check, so the wall must already have been
  // given a record by AttachXWall.
  static xwall_s& XWall(int wall) { return qenSkarnLevel::g_nXWalls[static_cast<uint32_t>(Wall(wall).extra)]; }
  sprite_s* m_sprite = nullptr;
};

TEST_F(TriggerStateTest, TriggerEntryRules) {
  struct row_t {
    const char* name;
    bool authority, locked, triggered, oneShot;
    bool sectorOn, wallOn, spriteOn;
  };
  // Without authority the sprite still switches, while the sector and the wall refuse. A lock or a
  // spent trigger stops all three, and one shot lets this first trigger through but marks the
  // record.
  const row_t rows[] = {
      {"plain", true, false, false, false, true, true, true},
      {"no authority: only sprites", false, false, false, false, false, false, true},
      {"locked", true, true, false, false, false, false, false},
      {"already triggered", true, false, true, false, false, false, false},
      {"one shot", true, false, false, true, true, true, true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    // The three record types share the base xrecord_s, so one loop can prepare them. State and
    // busy are reset because the first row leaves everything on, which would fail the second row's
    // expected false for the sector and the wall.
    for (xrecord_s* x : {static_cast<xrecord_s*>(&XSector(1)), static_cast<xrecord_s*>(&XWall(0)),
                         static_cast<xrecord_s*>(&XSprite(m_sprite))}) {
      x->bState = false;
      x->busy = 0;
      x->bLocked = row.locked;
      x->bIsTriggered = row.triggered;
      x->b1Shot = row.oneShot;
    }
    SetAuthority(row.authority);
    Trigger().TriggerSector(&Sector(1), EV_CMD_ON);
    Trigger().TriggerWall(&Wall(0), EV_CMD_ON);
    Trigger().TriggerSprite(m_sprite->object, EV_CMD_ON);
    EXPECT_EQ(XSector(1).bState, row.sectorOn);
    EXPECT_EQ(XWall(0).bState, row.wallOn);
    EXPECT_EQ(XSprite(m_sprite).bState, row.spriteOn);
    if (row.oneShot) {
      EXPECT_TRUE(XSector(1).bIsTriggered && XWall(0).bIsTriggered && XSprite(m_sprite).bIsTriggered);
    }
  }
  // Objects without an extra record are left alone.
  SetAuthority(true);
  // Sector 0 and wall 1 have no extra record, so there is no state to read back; the check is that
  // nothing was queued.
  Trigger().TriggerSector(&Sector(0), EV_CMD_ON);
  Trigger().TriggerWall(&Wall(1), EV_CMD_ON);
  EXPECT_EQ(PendingEvents(), 0);
}

TEST_F(TriggerStateTest, DecoupledObjectsSendTheirCommandInsteadOfOperating) {
  xsector_s& sector = XSector(1);
  sector.bDecoupled = true;
  sector.txID = 7;
  // The command sent is the sector's own cmd, not the one it was triggered with: the trigger below
  // says OFF, yet the wall on channel 7 receives ON and switches on.
  sector.cmd = EV_CMD_ON;
  XWall(0).rxID = 7;
  Trigger().BuildRxBuckets();
  Trigger().TriggerSector(&Sector(1), EV_CMD_OFF);
  EXPECT_FALSE(sector.bState);
  EXPECT_TRUE(XWall(0).bState);

  // Decoupled, one-shot and silent: the first trigger only uses the shot up.
  xsprite_s& x = XSprite(m_sprite);
  x.bDecoupled = x.b1Shot = true;
  Trigger().TriggerSprite(m_sprite->object, EV_CMD_ON);
  EXPECT_TRUE(x.bIsTriggered);
  EXPECT_FALSE(x.bState);
  // Coupling the sprite again does not give the shot back: bIsTriggered is still set, so the next
  // trigger is refused and the state stays off.
  x.bDecoupled = false;
  Trigger().TriggerSprite(m_sprite->object, EV_CMD_ON);
  EXPECT_FALSE(x.bState);
}

TEST_F(TriggerStateTest, LockedObjectsHearOnlyUnlockCommands) {
  struct row_t {
    int32_t command;
    bool lockedAfter;
    bool stateAfter;
  };
  // ON and TOGGLE are swallowed by the lock. UNLOCK and TOGGLELOCK open it, but neither also
  // switches the object.
  const row_t rows[] = {{EV_CMD_ON, true, false},
                        {EV_CMD_TOGGLE, true, false},
                        {EV_CMD_LOCK, true, false},
                        {EV_CMD_UNLOCK, false, false},
                        {EV_CMD_TOGGLELOCK, false, false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.command);
    for (xrecord_s* x : {static_cast<xrecord_s*>(&XSector(1)), static_cast<xrecord_s*>(&XWall(0)),
                         static_cast<xrecord_s*>(&XSprite(m_sprite))}) {
      // Locked again for each row: after the UNLOCK row the records are open, and TOGGLELOCK would
      // then close them instead of opening them.
      x->bLocked = true;
      x->bState = false;
    }
    MessageSector(1, {0, row.command, EV_PRIORITY_TYPE_SECTOR, 0});
    MessageWall(0, {0, row.command, EV_PRIORITY_TYPE_WALL, 0});
    Trigger().MessageSprite(static_cast<int32_t>(m_sprite->index), {0, row.command, EV_PRIORITY_TYPE_SPRITE, 0});
    EXPECT_EQ(XSector(1).bLocked, row.lockedAfter);
    EXPECT_EQ(XWall(0).bLocked, row.lockedAfter);
    EXPECT_EQ(XSprite(m_sprite).bLocked, row.lockedAfter);
    // stateAfter is false in each row, so the combined value fails as soon as one of the three
    // objects has switched.
    EXPECT_EQ(XSector(1).bState || XWall(0).bState || XSprite(m_sprite).bState, row.stateAfter);
  }
}

TEST_F(TriggerStateTest, MessagesNeedAuthorityAndAValidTarget) {
  // Messages are stricter than direct triggers: TriggerSprite works without authority, but
  // MessageSprite does not.
  SetAuthority(false);
  MessageSector(1, {0, EV_CMD_ON, 6, 0});
  MessageWall(0, {0, EV_CMD_ON, 0, 0});
  Trigger().MessageSprite(static_cast<int32_t>(m_sprite->index), {0, EV_CMD_ON, 3, 0});
  EXPECT_FALSE(XSector(1).bState || XWall(0).bState || XSprite(m_sprite).bState);
  SetAuthority(true);

  // A free sprite is skipped without a word.
  m_sprite->statnum = STAT_FREE;
  Trigger().MessageSprite(static_cast<int32_t>(m_sprite->index), {0, EV_CMD_ON, 3, 0});
  EXPECT_FALSE(XSprite(m_sprite).bState);
  m_sprite->statnum = 0;

  // A live sprite without an extra record is reported, unlike the free one above.
  sprite_s* bare = qenFixtures::LevelBuilder::AddSprite(0, 8, 8, 0, 0, 4);
  Trigger().MessageSprite(static_cast<int32_t>(bare->index), {0, EV_CMD_ON, 3, 0});
  EXPECT_EQ(Warnings(), "qenSkarnTrigger::MessageSprite: Tried to message sprite " + std::to_string(bare->index) +
                            " without a xsprite (statnum is 4)\n");

  // Commands from scripts and the queue may name anything: dropped with a warning.
  struct row_t {
    int32_t type, index;
    const char* warning;
  };
  // The indexes cover both ways to miss: out of range (99, -3, 5000, 700) and in range but without
  // an extra record (sector 0 and wall 2). The 1 in the texts is EV_CMD_ON as a number.
  const row_t rows[] = {
      {EV_PRIORITY_TYPE_SECTOR, 99, "qenSkarnTrigger::MessageSector: Dropped command 1 to sector 99"},
      {EV_PRIORITY_TYPE_SECTOR, 0, "qenSkarnTrigger::MessageSector: Dropped command 1 to sector 0"},
      {EV_PRIORITY_TYPE_SECTOR, -3, "qenSkarnTrigger::MessageSector: Dropped command 1 to sector -3"},
      {EV_PRIORITY_TYPE_WALL, 5000, "qenSkarnTrigger::MessageWall: Dropped command 1 to wall 5000"},
      {EV_PRIORITY_TYPE_WALL, 2, "qenSkarnTrigger::MessageWall: Dropped command 1 to wall 2"},
      {EV_PRIORITY_TYPE_SPRITE, 700, "qenSkarnTrigger::MessageSprite: Dropped command 1 to sprite 700"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.warning);
    // The comparison below asks whether the output starts with the row's warning, so text from the
    // row before must be gone.
    qenGameTest::Printed().clear();
    Trigger().PostCommand(row.index, EV_CMD_ON, row.type, 0);
    Trigger().Process();
    EXPECT_EQ(Warnings().rfind(row.warning, 0), 0u) << Warnings();
  }
}

TEST_F(TriggerStateTest, TheQueueDeliversToTheHandlers) {
  // With a delay of 3, one tick is left after the first Process, so the sector switches in the
  // second. The two events with no delay arrive in the first.
  Trigger().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 3);
  Trigger().PostCommand(0, EV_CMD_TOGGLE, EV_PRIORITY_TYPE_WALL, 0);
  Trigger().PostCommand(static_cast<int32_t>(m_sprite->index), EV_CMD_ON, EV_PRIORITY_TYPE_SPRITE, 0);
  Trigger().Process();
  EXPECT_TRUE(XWall(0).bState);
  EXPECT_TRUE(XSprite(m_sprite).bState);
  EXPECT_FALSE(XSector(1).bState);
  Trigger().Process();
  EXPECT_TRUE(XSector(1).bState);
  // EV_CMD_STATE is read when posted.
  Trigger().PostCommand(1, EV_CMD_NOTSTATE, EV_PRIORITY_TYPE_SECTOR, 0);
  // The sector is on by now, so its negated state is stored as OFF. A change of the sector between
  // posting and delivery would not alter the command.
  EXPECT_EQ(Trigger().Events()[0].command, EV_CMD_OFF);
}

TEST_F(TriggerStateTest, SetStateReportsChangesAndCancelsPendingEvents) {
  xsector_s& x = XSector(1);
  EXPECT_FALSE(SetSectorState(&Sector(1), false));
  Trigger().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, 100);
  Trigger().PostCommand(0, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 100);
  // This event has the same index as the sector's but is of the wall type. It must survive the
  // sector's change, which shows that cancelling goes by type and index together.
  Trigger().PostCommand(1, EV_CMD_ON, EV_PRIORITY_TYPE_WALL, 100);
  // Moving counts as not at rest: the same state still lands on its end value.
  x.busy = 30000;
  // Of the three events only the sector's own is cancelled, which leaves 2. Setting wall 0 further
  // down removes its event and leaves the one for wall 1.
  EXPECT_TRUE(SetSectorState(&Sector(1), false));
  EXPECT_EQ(x.busy, 0);
  EXPECT_EQ(PendingEvents(), 2);
  EXPECT_TRUE(SetSectorState(&Sector(1), true));
  EXPECT_EQ(x.busy, 65536);
  EXPECT_FALSE(SetSectorState(&Sector(1), true));
  EXPECT_TRUE(SetWallState(&Wall(0), true));
  EXPECT_EQ(PendingEvents(), 1);
  EXPECT_FALSE(SetSpriteState(m_sprite->object, false));
}

TEST_F(TriggerStateTest, SectorWaitTimeReturnsAndStopCommandsSuppressOneReturn) {
  xsector_s& x = XSector(1);
  x.offToOn.bWaitTime = true;
  x.offToOn.waitTime = 20;
  SetSectorState(&Sector(1), true);
  // The loop makes 119 calls and the sector must still be on; the call after it is the 120th, in
  // which the return is due.
  for (int tic = 1; tic < 120; tic++) {
    Trigger().Process();
  }
  EXPECT_TRUE(x.bState);
  Trigger().Process();
  EXPECT_FALSE(x.bState) << "240 clock ticks are 120 tics";

  // The stop flag is used up by the next change to on: that change posts no return and clears the
  // flag. The following off and on post one again.
  OperateSector(&Sector(1), EV_CMD_STOPON);
  EXPECT_TRUE(x.bStoppedOn);
  SetSectorState(&Sector(1), true);
  EXPECT_EQ(PendingEvents(), 0);
  EXPECT_FALSE(x.bStoppedOn || x.bStoppedOff);
  SetSectorState(&Sector(1), false);
  SetSectorState(&Sector(1), true);
  EXPECT_EQ(PendingEvents(), 1) << "the stop held for one return only";

  // STOPNEXT is given while the sector is on, and the change to off that follows uses it up.
  OperateSector(&Sector(1), EV_CMD_STOPNEXT);
  SetSectorState(&Sector(1), false);
  EXPECT_FALSE(x.bStoppedOn || x.bStoppedOff);
}

TEST_F(TriggerStateTest, WallsAndSpritesReturnToTheirRestState) {
  xwall_s& wall = XWall(0);
  wall.waitTime = 0;
  SetWallState(&Wall(0), true);
  Tic(1000);
  EXPECT_TRUE(wall.bState) << "no wait time: stays on";

  xsprite_s& sprite = XSprite(m_sprite);
  // With bRestState set, on is the rest state, so the return is posted when the sprite goes off
  // and its command is ON.
  sprite.bRestState = true;
  sprite.waitTime = 2;
  SetSpriteState(m_sprite->object, true);
  EXPECT_EQ(PendingEvents(), 0) << "the rest state posts nothing";
  SetSpriteState(m_sprite->object, false);
  ASSERT_EQ(PendingEvents(), 1);
  EXPECT_EQ(Trigger().Events()[0].command, EV_CMD_ON);
  // A wait time of 2 gives 24 clock ticks, which is 12 tics: after 11 the sprite is still off, and
  // the twelfth switches it on.
  EXPECT_EQ(Trigger().Events()[0].delay, 24);
  Tic(11);
  EXPECT_FALSE(sprite.bState);
  Tic();
  EXPECT_TRUE(sprite.bState);
}

TEST_F(TriggerStateTest, SectorsTransmitBeforeSchedulingAndWallsAfter) {
  // Sector 1 sends on 20 to the wall; both return after their wait times. The order of the
  // two posted returns shows which came first.
  xsector_s& sector = XSector(1);
  sector.txID = 20;
  sector.cmd = EV_CMD_ON;
  sector.bTriggerOn = true;
  sector.offToOn.bWaitTime = true;
  sector.offToOn.waitTime = 1;
  xwall_s& wall = XWall(0);
  wall.rxID = 20;
  wall.waitTime = 3;
  Trigger().BuildRxBuckets();
  // The send runs inside this call. The wall switches on and posts its return before the sector
  // gets to post its own, so the wall's event comes first although the sector started the chain.
  SetSectorState(&Sector(1), true);
  ASSERT_EQ(PendingEvents(), 2);
  EXPECT_EQ(Trigger().Events()[0].type, EV_PRIORITY_TYPE_WALL);
  EXPECT_EQ(Trigger().Events()[1].type, EV_PRIORITY_TYPE_SECTOR);

  Trigger().Clear();
  SetSectorState(&Sector(1), false);
  SetWallState(&Wall(0), false);
  sector.rxID = 21;
  // In this half the wall switches the sector off, so the wait time has to sit on the change to
  // off for the sector to post a return.
  sector.offToOn.bWaitTime = false;
  sector.onToOff.bWaitTime = true;
  sector.onToOff.waitTime = 1;
  sector.txID = 0;
  wall.rxID = 0;
  wall.txID = 21;
  wall.cmd = EV_CMD_OFF;
  wall.bTriggerOn = true;
  Trigger().BuildRxBuckets();
  // The sector must be on before the wall sends OFF, or there would be no change and no return.
  // The queue is cleared afterwards so that it holds just the two returns posted by the wall's
  // change.
  SetSectorState(&Sector(1), true);
  Trigger().Clear();
  SetWallState(&Wall(0), true);
  ASSERT_EQ(PendingEvents(), 2);
  // The wall's event is first again, but now the wall is the sender: it posted its return and then
  // sent. Had it sent first, the sector's event would lead.
  EXPECT_EQ(Trigger().Events()[0].type, EV_PRIORITY_TYPE_WALL);
  EXPECT_EQ(Trigger().Events()[1].type, EV_PRIORITY_TYPE_SECTOR);
}

TEST_F(TriggerStateTest, GlassWallsBreakAndMend) {
  qenSkarnLevel::PrepareLevel();  // the walls' lines, where the shards start
  // Wall 7 of sector 1 is shared with wall 1 of the room.
  wall_s& glass = Wall(7);
  wall_s& other = Wall(1);
  glass.type = WALL_GLASS;
  glass.cstat = other.cstat = WF_BLOCKING | WF_HITSCAN | WF_MASKED;
  xwall_s& x = AttachXWall(7);
  x.triggerFlags = 2;
  glass.dirtyFlags = other.dirtyFlags = 0;
  // It shatters into gib 1: one shard, an effect sprite.
  x.data1 = 1;
  // The effect is loaded before the gib list that refers to it by number.
  WriteDef("defs/fx.txt", "FX 6 { \"sprite.picnum\" 0 }\n");
  FxInfo().OnGameStart();
  WriteDef("defs/gibList.txt", "shard { \"gibfx.fx\" 6 \"gibfx.chance\" 65536 \"gibfx.instances\" 1 }\n");
  WriteDef("defs/gibs.txt", "GibInfo 1 { \"gib.fxDef_1\" shard }\n");
  GibInfo().OnGameStart();
  // Sprite slots can be null and are skipped. The total is compared before and after a command, so
  // shards from an earlier break still count.
  auto shards = [] {
    int n = 0;
    for (const sprite_s* sprite : qenSkarnLevel::g_nSprites) {
      n += sprite != nullptr && sprite->statnum == STAT_FX ? 1 : 0;
    }
    return n;
  };

  OperateWall(&glass, EV_CMD_WALLSPECIAL);
  EXPECT_TRUE(x.bState);
  EXPECT_EQ(glass.cstat, 0);
  EXPECT_EQ(other.cstat, 0);
  EXPECT_EQ(glass.dirtyFlags, WDF_ALL);
  EXPECT_EQ(shards(), 1);

  // The wall is already broken, so ON changes nothing; gibs come from the change, not from the
  // command.
  OperateWall(&glass, EV_CMD_ON);
  EXPECT_EQ(shards(), 1) << "no change, no gibs";

  // Mending gives the flags back to both sides of the opening, as breaking took them from both.
  OperateWall(&glass, EV_CMD_TOGGLE);
  EXPECT_FALSE(x.bState);
  EXPECT_EQ(glass.cstat, WF_BLOCKING | WF_HITSCAN | WF_MASKED);
  EXPECT_EQ(other.cstat, WF_BLOCKING | WF_HITSCAN | WF_MASKED);

  // With triggerFlags 2 the mended wall got WF_HITSCAN back; with 0 it returns without it.
  x.triggerFlags = 0;
  OperateWall(&glass, EV_CMD_ON);
  OperateWall(&glass, EV_CMD_OFF);
  EXPECT_EQ(glass.cstat, WF_BLOCKING | WF_MASKED);

  // The definitions outlive the level, so they are loaded again from empty files to keep gib 1 and
  // effect 6 out of later tests.
  WriteDef("defs/gibList.txt", "");
  WriteDef("defs/gibs.txt", "");
  GibInfo().OnGameStart();
  WriteDef("defs/fx.txt", "");
  FxInfo().OnGameStart();
}

TEST_F(TriggerStateTest, AWiringLoopStopsAtTheSendDepth) {
  // Sector 1 and the wall toggle each other on every change: an endless loop in the map.
  xsector_s& sector = XSector(1);
  sector.rxID = 31;
  sector.txID = 30;
  sector.cmd = EV_CMD_TOGGLE;
  sector.bTriggerOn = sector.bTriggerOff = true;
  xwall_s& wall = XWall(0);
  wall.rxID = 30;
  wall.txID = 31;
  wall.cmd = EV_CMD_TOGGLE;
  wall.bTriggerOn = wall.bTriggerOff = true;
  Trigger().BuildRxBuckets();
  // The trigger makes the sector's first change. Send 1 then flips the wall, send 2 the sector,
  // and so on, each nested in the one before, until send 65 is refused.
  Trigger().TriggerSector(&Sector(1), EV_CMD_ON);
  const std::string warning = "qenSkarnTrigger::SendEvent: Sends nest deeper than 64 on channel ";
  EXPECT_EQ(Warnings().rfind(warning, 0), 0u) << Warnings();
  // The refused send flips nothing, so the nested calls return without starting another send or
  // printing again.
  EXPECT_EQ(Warnings().find(warning, 1), std::string::npos) << "one warning";
  // 64 sends ran: the sector changed 33 times and the wall 32 times.
  EXPECT_TRUE(sector.bState);
  // Both started off: an odd number of changes leaves the sector on, an even number leaves the
  // wall off.
  EXPECT_FALSE(wall.bState);
}

}  // namespace
