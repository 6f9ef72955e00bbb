// The player's snapshot record: its rows in order and width, the owned-flag bytes, what a
// local player keeps from its own prediction, a remote player's weapon choice, powerups
// switched by the frame, indices and short frames from a peer, and the apply step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/network/NetBuffer.h"
#include "tests/game/SnapshotTestSupport.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/flow/Snapshot.h"
#include "game/player/Weapon.h"
#include "game/world/ShownPlaces.h"
#include "tests/game/player/CommandTestSupport.h"

namespace {

using qenGameTest::BufferBytes;
using qenGameTest::PutBigEndian;
using qenCommandTest::CommandTestBase;
using qenWeaponTest::HookLog;

class PlayerSnapshotTest : public CommandTestBase {
 protected:
  void SetUp() override {
    CommandTestBase::SetUp();
    WriteDef("defs/powerups.txt",
             "Powerup 0 { isTimed 1 maxPower 9000 activateCallback 0 deactivateCallback 1 }\n"
             "Powerup 1 { isPortable 1 maxPower 9000 }\n"
             "Powerup 2 { isTimed 1 maxPower 9000 netSnaphotActivateHax 1 activateCallback 0 }\n");
    PlayerPowerups().OnGameStart();
    DefineCallbacks({2, 2});
    m_player->m_armor.SetLength(2);
    ASSERT_GE(m_player->m_pObject->m_netID, 0);
    qenGameTest::ScriptCalls().clear();
    HookLog().clear();
  }
  void TearDown() override {
    ShownPlaces().Reset();
    CommandTestBase::TearDown();
  }
  // Writes the player's record, then reads it back into the same record as the given
  // machine would: a client with the player local to it or not.
  void RoundTrip(bool local, const std::function<void()>& between = {}) {
    qenBitDeltaBuffer msg;
    m_player->WriteSnapshot(msg);
    if (between) {
      between();
    }
    qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
    PlayerMgr()->SetLocalUserActive(0, local);
    msg.SetPosition(0);
    m_player->ReadSnapshot(msg);
    EXPECT_FALSE(msg.HasError());
    EXPECT_EQ(msg.BytesLeft(), 0u);
  }
};

TEST_F(PlayerSnapshotTest, AnAbsentPlayerWritesFFFFAndIsLeftAlone) {
  m_player->m_bActive = false;
  qenBitDeltaBuffer msg;
  m_player->WriteSnapshot(msg);
  EXPECT_EQ(BufferBytes(msg), (std::vector<uint8_t>{0xFF, 0xFF}));
  m_player->m_flags = PF_GOD;
  m_player->m_netFlags = 0;
  msg.SetPosition(0);
  m_player->ReadSnapshot(msg);
  m_player->ApplySnapshot();
  EXPECT_EQ(m_player->m_nSnapshotNetID, -1);
  EXPECT_EQ(m_player->m_flags, static_cast<uint32_t>(PF_GOD));
}

TEST_F(PlayerSnapshotTest, TheRecordsRowsInOrderAndWidth) {
  qenSkarnPlayer& p = *m_player;
  p.m_wTeleportCount = 0x0102;
  p.m_cmd.buttons = 0x80000001u;
  p.m_flags = 0x00C0FFEEu;
  p.m_nFrags = -2;
  p.m_armor[0] = 100;
  p.m_armor[1] = -1;
  p.m_ammo[0] = 0x01020304;
  p.m_keys = 0x81;
  p.m_powerups[0].power = 300;
  p.m_powerups[0].bActive = true;
  p.m_powerups[1].power = 5;
  p.m_powerups[2].power = 0;
  p.m_nWeapons[0].m_bOwned = true;
  p.m_nWeapons[1].m_bOwned = false;
  p.m_nWeapons[2].m_bOwned = true;
  p.m_wCurrentWeapon = 2;
  p.m_wPendingWeapon = -1;
  p.m_nFraggerSprite = static_cast<int32_t>(p.m_pObject->m_pSpriteOwner->index);
  p.m_nFraggerPlayer = 6;
  p.m_actions = {3, 4, 5, 250};
  p.m_lastLanding = {712, true};
  const int16_t id = p.m_pObject->m_netID;

  std::vector<uint8_t> expect;
  PutBigEndian(expect, static_cast<uint16_t>(id), 2);    // 1 net id
  PutBigEndian(expect, 0x0102, 2);                       // 2 teleport counter
  PutBigEndian(expect, 0x80000001u, 4);                  // 3 buttons
  PutBigEndian(expect, 0x00C0FFEEu, 4);                  // 4 flags
  PutBigEndian(expect, 0x030405FA, 4);                   //   fires, alternate fires,
  PutBigEndian(expect, 712, 2);                          //   jumps, landings, the last
  PutBigEndian(expect, 1, 1);                            //   landing's sounds
  PutBigEndian(expect, static_cast<uint32_t>(-2), 4);    // 5 frags
  PutBigEndian(expect, 100, 2);                          // 6 armour slots
  PutBigEndian(expect, 0xFFFF, 2);
  PutBigEndian(expect, 0x01020304, 4);                   // 7 ammo
  PutBigEndian(expect, 0x81, 1);                         // 8 keys
  PutBigEndian(expect, 300, 2);                          // 9 powerups: active positive,
  PutBigEndian(expect, static_cast<uint16_t>(-5), 2);    //   inactive negative, none 0
  PutBigEndian(expect, 0, 2);
  PutBigEndian(expect, 0x05, 1);                         // 11 owned flags (weapons 0 and 2)
  PutBigEndian(expect, 2, 2);                            // 12 current
  PutBigEndian(expect, 0xFFFF, 2);                       // 13 pending
  PutBigEndian(expect, static_cast<uint16_t>(id), 2);    // 14 fragger's net id
  PutBigEndian(expect, 6, 4);                            // 15 fragger's player
  PutBigEndian(expect, 0, 1);                            // 16 no client's tic heard
  PutBigEndian(expect, 0, 4);
  qenBitDeltaBuffer msg;
  p.WriteSnapshot(msg);
  EXPECT_EQ(BufferBytes(msg), expect);
  // 10: every weapon's script writes its part in id order.
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"0 OnWriteSnapshot", "1 OnWriteSnapshot", "2 OnWriteSnapshot"}));
  // A frame of the earlier form (an older demo) has no action counts.
  qenBitDeltaBuffer earlier;
  p.WriteSnapshot(earlier, false);
  expect.erase(expect.begin() + 12, expect.begin() + 19);
  EXPECT_EQ(BufferBytes(earlier), expect);
}

TEST_F(PlayerSnapshotTest, OwnedFlagsTakeOneByteForUpToEightWeaponsAndTwoForNine) {
  struct row_t {
    int weapons;
    uint64_t flagBytes;
  };
  for (const row_t& row : {row_t{0, 1}, row_t{1, 1}, row_t{8, 1}, row_t{9, 2}, row_t{16, 2}, row_t{17, 3}}) {
    SCOPED_TRACE(row.weapons);
    std::string text = "Ammo 0 { max 50 }\n";
    for (int i = 0; i < row.weapons; i++) {
      text += "Weapon " + std::to_string(i) + " { }\n";
    }
    LoadWeapons(text);
    qenBitDeltaBuffer msg;
    m_player->WriteSnapshot(msg);
    const uint64_t fixed = 2 + 2 + 4 + 4 + 7 + 4 + 2 * 2 + 4 * 1 + 1 + 2 * 3 + 2 + 2 + 2 + 4 + 1 + 4;
    EXPECT_EQ(msg.GetSize(), fixed + row.flagBytes);
    // The reader walks the same bytes.
    msg.SetPosition(0);
    m_player->ReadSnapshot(msg);
    EXPECT_EQ(msg.BytesLeft(), 0u);
    EXPECT_FALSE(msg.HasError());
  }
}

TEST_F(PlayerSnapshotTest, ALocalPlayerKeepsWhatItPredicts) {
  qenSkarnPlayer& p = *m_player;
  p.m_cmd.buttons = 0xF0;
  p.m_flags = 0xFFFFFFFFu;
  p.m_ammo[0] = 40;
  p.m_wTeleportCount = 3;
  p.m_nFrags = 9;
  p.m_keys = 2;
  RoundTrip(true, [&p] {
    p.m_cmd.buttons = 0x0F;
    p.m_flags = 0;
    p.m_ammo[0] = 35;  // just spent
    p.m_fAmmoUseTime = 1.5f;
    p.m_wTeleportCount = 2;
    p.m_nFrags = 0;
    p.m_keys = 0;
  });
  EXPECT_EQ(p.m_cmd.buttons, 0x0Fu);
  EXPECT_EQ(p.m_netFlags, 0xFFFFFFFFu & ~0x2C2B70u);
  EXPECT_EQ(p.m_ammo[0], 35);
  EXPECT_EQ(p.m_wTeleportCount, 3);
  EXPECT_TRUE(p.m_bTeleported);
  // The rows after the kept ammo still line up.
  EXPECT_EQ(p.m_nFrags, 9);
  EXPECT_EQ(p.m_keys, 2);

  // Once the spend has run out the host's count is taken; an unchanged counter is no teleport.
  p.m_bTeleported = false;
  p.m_fAmmoUseTime = 0.0f;
  p.m_ammo[0] = 40;
  RoundTrip(true, [&p] { p.m_ammo[0] = 35; });
  EXPECT_EQ(p.m_ammo[0], 40);
  EXPECT_FALSE(p.m_bTeleported);
}

TEST_F(PlayerSnapshotTest, ARemotePlayerTakesButtonsAndSwitchesToTheHostsWeapon) {
  struct row_t {
    const char* name;
    int16_t current;
    int16_t pending;
    int16_t localCurrent;
    int16_t expectPending;
  };
  const std::vector<row_t> rows = {
      {"a pending weapon is taken", 0, 2, 0, 2},
      {"no pending: a different current becomes pending", 1, -1, 0, 1},
      {"no pending and the same current", 0, -1, 0, -1},
      {"a pending id past the array is ignored", 0, 3, 0, -1},
      {"a current id past the array is ignored", 7, -1, 0, -1},
      {"a negative pending other than -1 is ignored", 1, -5, 0, -1},
  };
  uint32_t tic = 0;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenSkarnPlayer& p = *m_player;
    p.m_cmd.buttons = 0x33;
    p.m_wCurrentWeapon = row.current;
    p.m_wPendingWeapon = row.pending;
    // The host's frame of a tic of its own, its weapon choice taken when that tic is shown.
    ShownPlaces().BeginFrame(++tic);
    RoundTrip(false, [&p, &row] {
      p.m_cmd.buttons = 0;
      p.m_wCurrentWeapon = row.localCurrent;
      p.m_wPendingWeapon = -1;
    });
    p.m_pObject->m_snapshotHealth = p.m_pObject->GetXSprite()->health;  // no harm in the frame
    p.ApplySnapshot();
    EXPECT_EQ(p.m_wPendingWeapon, -1) << "taken before its tic is shown";
    p.ShowHostActions(tic);
    EXPECT_EQ(p.m_cmd.buttons, 0x33u);
    EXPECT_EQ(p.m_wPendingWeapon, row.expectPending);
    EXPECT_EQ(p.m_wCurrentWeapon, row.localCurrent);
  }
}

TEST_F(PlayerSnapshotTest, OwnedBitsGiveAndTakeWeapons) {
  qenSkarnPlayer& p = *m_player;
  p.m_nWeapons[1].m_bOwned = true;
  p.m_nWeapons[2].m_bOwned = false;
  RoundTrip(false, [&p] {
    p.m_nWeapons[1].m_bOwned = false;
    p.m_nWeapons[2].m_bOwned = true;
  });
  EXPECT_TRUE(p.HasWeapon(1));
  EXPECT_FALSE(p.HasWeapon(2));
  std::vector<std::string> resets;
  for (const std::string& line : HookLog()) {
    if (line.find("OnReset") != std::string::npos) {
      resets.push_back(line);
    }
  }
  EXPECT_EQ(resets, std::vector<std::string>{"2 OnReset"});
}

TEST_F(PlayerSnapshotTest, PowerupsSwitchedByTheFrameRunTheirCallbacks) {
  qenSkarnPlayer& p = *m_player;
  p.m_powerups[0].power = 100;
  p.m_powerups[0].bActive = true;
  p.m_powerups[1].power = 40;  // portable, held, not in use
  RoundTrip(false, [&p] {
    p.m_powerups[0].power = 0;
    p.m_powerups[0].bActive = false;
    p.m_powerups[1].power = 0;
    p.m_wSelectedPowerup = -1;
  });
  EXPECT_EQ(p.m_powerups[0].power, 100);
  EXPECT_TRUE(p.m_powerups[0].bActive);
  EXPECT_EQ(p.m_powerups[1].power, 40);
  EXPECT_EQ(p.m_wSelectedPowerup, 1);
  ASSERT_EQ(qenGameTest::ScriptCalls().size(), 1u);
  EXPECT_EQ(qenGameTest::ScriptCalls()[0].declaration, "void F0(2)");

  // Deactivation runs the deactivate callback.
  qenGameTest::ScriptCalls().clear();
  p.m_powerups[0].bActive = false;
  RoundTrip(false, [&p] { p.m_powerups[0].bActive = true; });
  ASSERT_EQ(qenGameTest::ScriptCalls().size(), 1u);
  EXPECT_EQ(qenGameTest::ScriptCalls()[0].declaration, "void F1(2)");
}

TEST_F(PlayerSnapshotTest, TheActivateHackCallsOnlyForAFallingPowerWithoutATeleport) {
  struct row_t {
    const char* name;
    int16_t oldPower;
    bool teleported;
    size_t calls;
  };
  const std::vector<row_t> rows = {{"falling power", 200, false, 1},
                                   {"rising power", 50, false, 0},
                                   {"after a teleport", 200, true, 0}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenGameTest::ScriptCalls().clear();
    qenSkarnPlayer& p = *m_player;
    p.m_powerups[2].power = 100;
    p.m_powerups[2].bActive = true;
    RoundTrip(false, [&p, &row] {
      p.m_powerups[2].power = row.oldPower;
      p.m_powerups[2].bActive = false;
      p.m_bTeleported = row.teleported;
    });
    EXPECT_EQ(qenGameTest::ScriptCalls().size(), row.calls);
    p.m_bTeleported = false;
  }
}

TEST_F(PlayerSnapshotTest, AFrameCutShortReadsZerosAndAppliesNoIndexOutOfRange) {
  qenSkarnPlayer& p = *m_player;
  p.m_wCurrentWeapon = 2;
  qenBitDeltaBuffer msg;
  p.WriteSnapshot(msg);
  for (uint64_t cut = 2; cut < msg.GetSize(); cut += 3) {
    SCOPED_TRACE(cut);
    qenBitDeltaBuffer part;
    part.WriteBytes(msg.GetData(), cut);
    part.SetPosition(0);
    qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
    PlayerMgr()->SetLocalUserActive(0, false);
    p.m_wPendingWeapon = -1;
    p.ReadSnapshot(part);
    EXPECT_TRUE(part.HasError());
    EXPECT_GE(p.m_wPendingWeapon, -1);
    EXPECT_LT(p.m_wPendingWeapon, 3);
  }
}

TEST_F(PlayerSnapshotTest, ANewNetIdSwitchesTheBodyResetsThePlayerAndRaisesAHolsteredWeapon) {
  qenSkarnPlayer& p = *m_player;
  qenSkarnObject* oldBody = p.m_pObject;
  qenSkarnPlayer& other = Player(4);
  other.m_bActive = true;
  qenSkarnObject* newBody = GiveBody(other, 1024, 1024, 800);
  other.m_pObject = nullptr;
  newBody->m_pPlayer = nullptr;
  p.m_pObject = newBody;
  p.m_nFraggerSprite = static_cast<int32_t>(oldBody->m_pSpriteOwner->index);
  p.m_flags = PF_GOD;
  qenBitDeltaBuffer msg;
  p.WriteSnapshot(msg);

  p.m_pObject = oldBody;
  p.m_flags = 0;
  p.m_wCurrentWeapon = 0;
  p.m_nWeapons[0].m_nState = WEAPON_STATE_HOLDSTER;
  qenNetwork::SetSessionState(qenNetwork::STATE_CONNECTED);
  PlayerMgr()->SetLocalUserActive(0, false);
  msg.SetPosition(0);
  p.ReadSnapshot(msg);
  EXPECT_EQ(p.m_nFraggerSprite, oldBody->m_netID);
  HookLog().clear();
  p.ApplySnapshot();
  EXPECT_EQ(p.m_pObject, newBody);
  EXPECT_EQ(newBody->m_pPlayer, &p);
  EXPECT_FALSE(p.m_bTeleported);
  EXPECT_NE(p.m_nWeapons[0].m_nState, WEAPON_STATE_HOLDSTER);
  EXPECT_NE(std::find(HookLog().begin(), HookLog().end(), "0 OnRaise"), HookLog().end());
  // The old body had a net id of its own and stays.
  EXPECT_NE(oldBody->m_pSpriteOwner, nullptr);
}

TEST_F(PlayerSnapshotTest, TheApplyStepTurnsTheFraggerNetIdIntoASpriteNumberAndSetsTheFlags) {
  qenSkarnPlayer& p = *m_player;
  qenSkarnObject* killer = GiveBody(Player(5), 1024, 1024);
  struct row_t {
    const char* name;
    int32_t fragger;  // sprite number written
    int32_t expect;
  };
  const std::vector<row_t> rows = {
      {"a sprite with an object", static_cast<int32_t>(killer->m_pSpriteOwner->index),
       static_cast<int32_t>(killer->m_pSpriteOwner->index)},
      {"no fragger", -1, -1},
      {"a sprite number past the array", 40000, -1},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    p.m_nFraggerSprite = row.fragger;
    p.m_flags = PF_GOD | PF_FLY;
    RoundTrip(false, [&p] { p.m_flags = 0; });
    p.ApplySnapshot();
    EXPECT_EQ(p.m_nFraggerSprite, row.expect);
    EXPECT_EQ(p.m_flags, static_cast<uint32_t>(PF_GOD | PF_FLY));
  }
}

TEST_F(PlayerSnapshotTest, AHealthDropOfTheBodyIsHandedToThePlayersDamage) {
  qenBitDeltaBuffer msg;
  m_player->m_flags = 0;
  m_player->WriteSnapshot(msg);
  msg.SetPosition(0);
  m_player->ReadSnapshot(msg);
  xsprite_s* x = m_player->m_pObject->GetXSprite();
  ASSERT_NE(x, nullptr);
  x->health = 1600;
  m_player->m_wDamageFlash = 0;
  m_player->m_pObject->m_snapshotHealth = 1000;
  m_player->m_pObject->m_lastDamageType = 3;
  m_player->ApplySnapshot();
  // The player's own damage handling took the 600 points: the flash grew by amount / 8.
  EXPECT_EQ(m_player->m_wDamageFlash, 600 >> 3);
  EXPECT_EQ(x->health, 1000);
}

// A client's replay of the drop carries the host's flags: the host's word that the player
// died is what kills the client's body, whatever health is left.
TEST_F(PlayerSnapshotTest, TheHostsFlagsTravelWithAReplayedHealthDrop) {
  struct row_t {
    uint32_t hostFlags;
    int32_t health;
    bool bodyDead;
  };
  const row_t rows[] = {{0, 1000, false}, {PF_DEAD | PF_FATALITY, 0, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.hostFlags);
    qenSkarnObject* body = m_player->m_pObject;
    body->m_flags &= ~AF_DEAD;
    m_player->m_flags = row.hostFlags;
    RoundTrip(false, [this] { m_player->m_flags = 0; });
    xsprite_s* x = body->GetXSprite();
    ASSERT_NE(x, nullptr);
    x->health = 1600;
    m_player->m_wDamageFlash = 0;
    body->m_snapshotHealth = 1000;
    body->m_lastDamageType = 3;
    m_player->ApplySnapshot();
    EXPECT_EQ(m_player->m_wDamageFlash, 600 >> 3);
    EXPECT_EQ(x->health, row.health);
    EXPECT_EQ((body->m_flags & AF_DEAD) != 0, row.bodyDead);
    EXPECT_EQ(m_player->m_flags, row.hostFlags);
  }
}

// A world frame's health is a peer's: a body's health far below the client's (the lowest
// int against 0 or against the body's own) reaches the player's damage as the largest
// amount an int holds, with no overflow on the way: the damage flash takes it in full.
TEST_F(PlayerSnapshotTest, ABodyHealthFarBelowTheClientsReachesTheDamageAsTheLargestAmount) {
  xsprite_s* body = m_player->m_pObject->GetXSprite();
  ASSERT_NE(body, nullptr);
  const int32_t own = body->health;
  for (const int32_t client : {0, own}) {
    SCOPED_TRACE(client);
    body->health = INT32_MIN;
    qenBitDeltaBuffer frame;
    qenSkarnGame::BuildNetworkFrame(frame);
    frame.SetPosition(0);
    body->health = client;
    m_player->m_wDamageFlash = 0;
    SetAuthority(false);
    EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
    SetAuthority(true);
    EXPECT_EQ(m_player->m_wDamageFlash, 600);  // as much as it holds
  }
}

// A frame refused for a value beyond the map's bound leaves the players as they were: the
// player blocks come before the planes, and nothing is applied until the whole frame is read.
TEST_F(PlayerSnapshotTest, AFrameRefusedForItsPlanesLeavesThePlayersAsTheyWere) {
  sector_s& sector = qenSkarnLevel::g_nSectors[0];
  const int32_t floor = sector.floor.z;
  for (const bool beyond : {true, false}) {
    SCOPED_TRACE(beyond);
    m_player->m_nFrags = 5;
    sector.floor.z = beyond ? MAX_MAP_HEIGHT + 1 : MAX_MAP_HEIGHT;
    qenBitDeltaBuffer frame;
    qenSkarnGame::BuildNetworkFrame(frame);
    frame.SetPosition(0);
    m_player->m_nFrags = 1;
    sector.floor.z = floor;
    SetAuthority(false);
    EXPECT_TRUE(qenSkarnGame::ApplyNetworkFrame(frame));
    SetAuthority(true);
    EXPECT_EQ(m_player->m_nFrags, beyond ? 1 : 5);
    EXPECT_EQ(sector.floor.z, beyond ? floor : MAX_MAP_HEIGHT);
    sector.floor.z = floor;
  }
}

}  // namespace
