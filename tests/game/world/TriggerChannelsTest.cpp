/*
 * Exercises how trigger commands travel over channels from a sender to its receivers.
 * BuildRxBuckets gathers sectors, walls and sprites with a receive channel into a list sorted by
 * channel, plus a table of where each channel starts, and SendEvent uses both to find who hears a
 * command. The buckets are a snapshot, so they must be rebuilt after a receiver is added or its
 * channel changes. Some reserved channels bypass them: they count secrets, show messages, end the
 * level or walk a status list directly.
 */
#include <gtest/gtest.h>

#include "game/core/PlayState.h"
#include "game/world/Trigger.h"
#include "tests/game/world/TriggerTestSupport.h"

namespace {

using qenFixtures::AddXSprite;
using qenFixtures::AttachXWall;
using qenFixtures::BuildTriggerRooms;
using qenTriggerTest::Calls;

class TriggerChannelsTest : public qenTriggerTest::TriggerTest {
 protected:
  // The pending game state is a global that the level-exit test changes, so it is zeroed on both
  // sides of a test.
  void SetUp() override {
    TriggerTest::SetUp();
    BuildTriggerRooms(0);
    qenSkarnGame::g_pendingGameState = 0;
  }
  void TearDown() override {
    qenSkarnGame::g_pendingGameState = 0;
    TriggerTest::TearDown();
  }
  // A receiver sprite on a channel in the room.
  static sprite_s* Receiver(int16_t channel, int status = 0, uint16_t type = 0) {
    sprite_s* sprite = AddXSprite(0, 32, 32, 0, type, status);
    sprite->GetXSprite()->rxID = channel;
    return sprite;
  }
};

// Channel 10 gets wall 2 and sprite b, channel 30 gets sector 1 and sprite a. Within a channel the
// collecting order of sectors, walls and sprites survives the sort.
TEST_F(TriggerChannelsTest, BucketsCollectSectorsWallsThenLiveSpritesSortedByChannel) {
  XSector(1).rxID = 30;
  AttachXWall(2).rxID = 10;
  sprite_s* a = Receiver(30);
  sprite_s* b = Receiver(10);
  sprite_s* freed = Receiver(10);
  // Neither a sprite in STAT_FREE nor one on channel 0 may appear in the list, which leaves four
  // receivers out of six candidates.
  freed->statnum = STAT_FREE;
  Receiver(0);
  Trigger().BuildRxBuckets();
  ASSERT_EQ(g_rxBucketList.Length(), 4u);
  const rxBucket_s expected[] = {{EV_PRIORITY_TYPE_WALL, 2, 10},
                                 {EV_PRIORITY_TYPE_SPRITE, static_cast<int32_t>(b->index), 10},
                                 {EV_PRIORITY_TYPE_SECTOR, 1, 30},
                                 {EV_PRIORITY_TYPE_SPRITE, static_cast<int32_t>(a->index), 30}};
  for (uint32_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_rxBucketList[i].type, expected[i].type);
    EXPECT_EQ(g_rxBucketList[i].index, expected[i].index);
    EXPECT_EQ(g_rxBucketList[i].channel, expected[i].channel);
  }
  // The receivers of channel c run from start[c] up to but not including start[c + 1]: 0 to 2 for
  // channel 10, 2 to 4 for channel 30. Hence the table has one entry more than the 1024 channels
  // it covers, and the last one holds the total count.
  ASSERT_EQ(g_rxBucketStart.Length(), 1025u);
  EXPECT_EQ(g_rxBucketStart[10], 0);
  EXPECT_EQ(g_rxBucketStart[11], 2);
  EXPECT_EQ(g_rxBucketStart[30], 2);
  EXPECT_EQ(g_rxBucketStart[31], 4);
  EXPECT_EQ(g_rxBucketStart[1024], 4);
}

TEST_F(TriggerChannelsTest, SwitchSpritesArePreparedWhileCollecting) {
  struct row_t {
    uint16_t type;
    bool on;
    uint16_t data1;
    int16_t picnum, data4;
  };
  // The columns after data1 are the expected picture and data4, starting from picture 100. An "on"
  // switch of type 20 shows 101 and keeps 100 in data4, type 22 adds its data1 of 3 to reach 103,
  // and type 19 is left as it was.
  const row_t rows[] = {{20, false, 0, 100, 100}, {20, true, 0, 101, 100}, {21, true, 0, 101, 100},
                        {22, false, 3, 103, 0},   {19, true, 0, 100, 0}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.type);
    // On channel 0 the sprite is no receiver, yet it is still prepared, because the preparation
    // does not depend on a receive channel.
    sprite_s* sprite = Receiver(0, 0, row.type);
    sprite->picnum = 100;
    sprite->GetXSprite()->bState = row.on;
    sprite->GetXSprite()->data1 = row.data1;
    Trigger().BuildRxBuckets();
    EXPECT_EQ(sprite->picnum, row.picnum);
    EXPECT_EQ(sprite->GetXSprite()->data4, row.data4);
    EXPECT_EQ((sprite->object->m_flags & 0x200) != 0, row.type != 19) << "switches do not burn";
    // Removed so that the next row's collection meets only its own sprite.
    sprite->Delete();
  }
}

TEST_F(TriggerChannelsTest, TheStartTableCoversTheReceiversAndTheHighestChannel) {
  struct row_t {
    int16_t channel;
    uint32_t tableLength;
    int32_t sentOn;
    bool heard;
  };
  // The table covers channels in steps of 1024 plus a closing entry: 1023 needs 1024 + 1 = 1025
  // entries, and 1500 needs 2048 + 1 = 2049. Sending on 1024 with the shorter table must stay
  // silent, as that channel has no closing entry.
  const row_t rows[] = {
      {1023, 1025, 1023, true},
      {1023, 1025, 1024, false},
      {1500, 2049, 1500, true},  // beyond the rounded receiver count, heard all the same
      {1500, 2049, 1501, false},
      {1500, 2049, 1024, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.sentOn);
    // Fresh rooms drop the previous row's receiver, which would otherwise raise the highest
    // channel.
    NewRooms(0);
    sprite_s* receiver = Receiver(row.channel);
    Trigger().BuildRxBuckets();
    EXPECT_EQ(g_rxBucketStart.Length(), row.tableLength);
    Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, row.sentOn, EV_CMD_ON);
    EXPECT_EQ(receiver->GetXSprite()->bState, row.heard);
  }
  // Without receivers every channel is silent.
  qenFixtures::BuildTriggerRooms(0);
  Trigger().BuildRxBuckets();
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, 5, EV_CMD_ON);
  EXPECT_EQ(g_rxBucketStart.Length(), 1u);
}

// Three sprites share channel 40: the sender must not hear itself, a sprite marked AF_POST is
// passed over, and only the third switches on.
TEST_F(TriggerChannelsTest, SendsSkipTheSenderAndPostedSprites) {
  sprite_s* sender = Receiver(40);
  sprite_s* other = Receiver(40);
  sprite_s* posted = Receiver(40);
  posted->object->m_flags |= AF_POST;
  Trigger().BuildRxBuckets();
  Trigger().SendEvent(static_cast<int32_t>(sender->index), EV_PRIORITY_TYPE_SPRITE, 40, EV_CMD_ON);
  EXPECT_FALSE(sender->GetXSprite()->bState);
  EXPECT_TRUE(other->GetXSprite()->bState);
  EXPECT_FALSE(posted->GetXSprite()->bState);

  // The same number of another kind is no sender.
  XSector(1).rxID = 40;
  Trigger().BuildRxBuckets();
  // Wall 1 sends and sector 1 listens. The sender is recognised by kind and number together, so
  // the equal number must not silence the sector.
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_WALL, 40, EV_CMD_ON);
  EXPECT_TRUE(XSector(1).bState);
}

TEST_F(TriggerChannelsTest, StateCommandsTakeTheSendersStateWhenSent) {
  sprite_s* receiver = Receiver(8);
  Trigger().BuildRxBuckets();
  XSector(1).bState = true;
  // EV_CMD_STATE turns into on or off according to the sender: sector 1 is on, so the receiver
  // goes on, and EV_CMD_NOTSTATE then turns it off.
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, 8, EV_CMD_STATE);
  EXPECT_TRUE(receiver->GetXSprite()->bState);
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, 8, EV_CMD_NOTSTATE);
  EXPECT_FALSE(receiver->GetXSprite()->bState);
}

TEST_F(TriggerChannelsTest, SecretAndMessageChannels) {
  qenSkarnLevelInfo& info = qenSkarnLevel::LevelInfo();
  info.m_bValid = true;
  info.m_messages[0] = "The gate opens";
  info.m_messages[5] = "Six";
  // Numbers are sent as commands offset by 64, so 64 + 7 sets a total of 7 secrets.
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, ETX_SECRET, 64 + 7);
  EXPECT_EQ(info.m_totalSecrets, 7);
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, ETX_SECRET_COUNTER, EV_CMD_SECRET);
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, ETX_SECRET_COUNTER, EV_CMD_SUPERSECRET);
  EXPECT_EQ(info.m_secrets, 1);
  EXPECT_EQ(info.m_superSecrets, 1);

  Calls().playerMessages.clear();
  qenGameTest::Printed().clear();
  // These ask for messages 0, 5, 6, -1 and 128. Message 6 is not set here and gives neither text
  // nor warning; the last two fall outside 0..127 and only warn.
  for (int32_t command : {64, 69, 70, 63, 64 + 128}) {
    Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, ETX_TEXTOVER, command);
  }
  EXPECT_EQ(Calls().playerMessages, (std::vector<std::string>{"The gate opens", "Six"}));
  EXPECT_EQ(Warnings(),
            "qenSkarnTrigger::ShowLevelMessage: Ignored level message -1, outside 0..127\n"
            "qenSkarnTrigger::ShowLevelMessage: Ignored level message 128, outside 0..127\n");
}

TEST_F(TriggerChannelsTest, LevelExitsChooseTheEndingAndChangeStateOnce) {
  qenSkarnLevelInfo& info = qenSkarnLevel::LevelInfo();
  info.m_endingA = 3;
  info.m_endingB = 9;
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, ETX_ENDLEVEL2, EV_CMD_ON);
  EXPECT_EQ(info.m_exit, 9);
  // The second exit still replaces the ending, 9 by 3, but the exit itself is recorded once
  // because the state change is already pending.
  Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, ETX_ENDLEVEL1, EV_CMD_ON);
  EXPECT_EQ(info.m_exit, 3);
  EXPECT_EQ(qenSkarnGame::g_pendingGameState, 4);
  EXPECT_EQ(Calls().levelExits, std::vector<bool>{true});
}

TEST_F(TriggerChannelsTest, TeamAndRemoteChannelsReachTheirStatusLists) {
  struct row_t {
    int32_t channel;
    int status;
    bool heard;
  };
  // Capture channels are heard in status list 3 and remote channels in list 4. The rows marked
  // false put a receiver with the right channel in the other list.
  const row_t rows[] = {{ETX_CAPTUREBLUE, 3, true},      {ETX_CAPTURERED, 3, true},   {ETX_CAPTUREBLUE, 4, false},
                        {ETX_PLAYER_REMOTE1, 4, true},   {ETX_PLAYER_REMOTE8, 4, true}, {ETX_PLAYER_REMOTE1, 3, false},
                        {ETX_PLAYER_REMOTE1 + 3, 4, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.channel);
    sprite_s* listener = Receiver(static_cast<int16_t>(row.channel), row.status);
    // Same list but the next channel, to show that the walk compares channels and does not wake
    // the whole list.
    sprite_s* deaf = Receiver(static_cast<int16_t>(row.channel + 1), row.status);
    sprite_s* posted = Receiver(static_cast<int16_t>(row.channel), row.status);
    posted->object->m_flags |= AF_POST;
    // No buckets needed: these channels walk the lists.
    Trigger().SendEvent(1, EV_PRIORITY_TYPE_SECTOR, row.channel, EV_CMD_ON);
    EXPECT_EQ(listener->GetXSprite()->bState, row.heard);
    EXPECT_FALSE(deaf->GetXSprite()->bState);
    EXPECT_FALSE(posted->GetXSprite()->bState);
    for (sprite_s* s : {listener, deaf, posted}) {
      s->Delete();
    }
  }
}

TEST_F(TriggerChannelsTest, ASwitchLinkedToALiftFollowsIt) {
  qenFixtures::BuildTriggerRooms(600);
  xsector_s& lift = XSector(1);
  lift.offFloorZ = 0;
  lift.onFloorZ = -2048;
  lift.offToOn.busyTime = lift.onToOff.busyTime = 5;
  lift.offToOn.waveType = lift.onToOff.waveType = 1;
  lift.txID = 12;
  // With EV_CMD_LINK the lift passes its progress along on channel 12 while it moves, so the lever
  // follows it step by step. The lever then sends EV_CMD_ON on channel 13 to the lamp once its own
  // state turns on.
  lift.cmd = EV_CMD_LINK;
  sprite_s* lever = Receiver(12, 0, 20);
  xsprite_s& x = *lever->GetXSprite();
  x.txID = 13;
  x.cmd = EV_CMD_ON;
  x.bTriggerOn = true;
  sprite_s* lamp = Receiver(13);
  Trigger().BuildRxBuckets();

  OperateSector(&Sector(1), EV_CMD_ON);
  Tic(10);
  EXPECT_EQ(x.busy, lift.busy);
  EXPECT_GT(x.busy, 0);
  // Progress is shared during the motion, but the state changes only on arrival, when busy reaches
  // 65536.
  EXPECT_FALSE(x.bState);
  Tic(21);
  EXPECT_TRUE(lift.bState);
  EXPECT_TRUE(x.bState);
  EXPECT_EQ(x.busy, 65536);
  EXPECT_TRUE(lamp->GetXSprite()->bState) << "the switch transmits its own change";
  OperateSector(&Sector(1), EV_CMD_OFF);
  Tic(31);
  EXPECT_FALSE(x.bState);
  EXPECT_EQ(x.busy, 0);
}

}  // namespace
