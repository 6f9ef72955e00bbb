// The player's armour, ammunition and weapon ownership.

#include <gtest/gtest.h>

#include "engine/framework/interface/Cvar.h"
#include "game/player/PlayerOptions.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;

// Checks the player's armour, ammunition and weapon ownership by calling the player's methods
// directly and reading the stored counts, the pending weapon and the hook log. Armour is stored
// times 16 while gifts and maxima are given in whole points. Ammo ids passed to the player are
// 1-based, with 0 for no counter, so id 1 is m_ammo[0]. Giving and spending can both change the
// pending weapon, so tests set it to -1 where they need to see that nothing was chosen.
qenArray<int16_t> List(std::initializer_list<int16_t> values) {
  qenArray<int16_t> list;
  for (int16_t v : values) {
    list.Append(v);
  }
  return list;
}

// Weapon 0 is owned from the start and uses no ammo, weapon 1 draws on the counter with maximum
// 50, and weapon 2 on the one with maximum 10 and never switches by itself.
class InventoryTest : public WeaponTestBase {
 protected:
  void SetUp() override {
    WeaponTestBase::SetUp();
    qenFixtures::BuildSquare(4096);
    FakeClasses()["Gun"] = FullClass();
    LoadWeapons(
        "Ammo 0 { max 50 }\nAmmo 1 { max 10 }\n"
        "Weapon 0 { owned 1 scriptClass Gun }\n"
        "Weapon 1 { ammo 0 scriptClass Gun }\n"
        "Weapon 2 { ammo 1 scriptClass Gun bNoAutoSwitch 1 }\n");
    m_player = &Player();
    GiveBody(*m_player);
    InitWeapons(*m_player);
    m_player->m_wCurrentWeapon = 1;
    m_player->m_wPendingWeapon = -1;
    // Drops the hook calls made while the weapons were set up, so a test can compare the log
    // exactly.
    HookLog().clear();
  }
  void TearDown() override {
    // The option is global, so a test that switches it off must not pass that on to the next.
    cvarAutoSwitchNewWeapon.ResetToDefault();
    WeaponTestBase::TearDown();
  }
  qenSkarnPlayer* m_player = nullptr;
};

struct armorRow_t {
  const char* name;
  std::vector<int16_t> start;  // x16 already
  qenArray<int16_t> give;
  qenArray<int16_t> max;
  bool expectGiven;
  std::vector<int16_t> expect;
};

// A slot gains give * 16 up to max * 16: 1500 + 800 = 2300 stops at 1600. The result is true when
// some slot was below its maximum, even for a gift of 0. In the last row 100 + 64000 does not fit
// in 16 bits, so the sum must be capped to 32000 before it is stored.
TEST_F(InventoryTest, ArmorFillsEachSlotUpToItsMaximum) {
  const std::vector<armorRow_t> rows = {
      {"adds and caps", {0, 1500}, List({50, 50}), List({100, 100}), true, {800, 1600}},
      {"a slot below its maximum takes even a give of 0", {0, 0}, List({0}), List({10}), true, {0, 0}},
      {"full slots refuse", {160, 160}, List({5, 5}), List({10, 10}), false, {160, 160}},
      {"extra give entries are ignored", {0, 0}, List({1, 1, 1}), List({5, 5, 5}), true, {16, 16}},
      {"a large give cannot wrap the slot", {100, 0}, List({4000}), List({2000}), true, {32000, 0}},
  };
  for (const armorRow_t& row : rows) {
    SCOPED_TRACE(row.name);
    // Sets the number of slots; gift entries past it are ignored, and a slot without an entry
    // keeps its value.
    m_player->m_armor.SetLength(static_cast<uint32_t>(row.start.size()));
    for (uint32_t i = 0; i < row.start.size(); i++) {
      m_player->m_armor[i] = row.start[i];
    }
    EXPECT_EQ(m_player->GiveArmor(row.give, row.max), row.expectGiven);
    for (uint32_t i = 0; i < row.expect.size(); i++) {
      EXPECT_EQ(m_player->m_armor[i], row.expect[i]) << i;
    }
  }
}

TEST_F(InventoryTest, AmmoIsCappedAtItsMaximumAndUnknownIdsAreRefused) {
  EXPECT_TRUE(m_player->GiveAmmo(1, 30));
  EXPECT_TRUE(m_player->GiveAmmo(1, 30));
  EXPECT_EQ(m_player->GetAmmo(1), 50);
  // The counter is full after 30 + 30 was cut to 50, so even one more round is refused.
  EXPECT_FALSE(m_player->GiveAmmo(1, 1));
  EXPECT_FALSE(m_player->GiveAmmo(0, 5));  // no ammo counter
  EXPECT_FALSE(m_player->GiveAmmo(3, 5));
  EXPECT_TRUE(m_player->HasAmmo(1));
  EXPECT_FALSE(m_player->HasAmmo(2));
  EXPECT_EQ(m_player->GetAmmo(0), 0);
  // A record whose id has no count (from a definition) is refused, nothing written.
  qenSkarnAmmoInfo::data_s beyond{5, 2};
  // With two counters the valid indices are 0 and 1. Index 2 must warn and leave the array's
  // length as it was.
  EXPECT_FALSE(m_player->AddAmmo(&beyond, 5));
  EXPECT_NE(Warnings().find("qenSkarnPlayer::AddAmmo: ammo 2 has no count"), std::string::npos);
  EXPECT_EQ(m_player->m_ammo.Length(), 2u);
}

// Weapon 1 is current, so spending uses m_ammo[0]. Taking 5 from 3 leaves 0, not -2, and the
// two-second window restarts even when nothing was left to spend.
TEST_F(InventoryTest, ConsumingAmmoStopsAtZeroStartsTheWindowAndFallsBack) {
  m_player->m_ammo[0] = 3;
  m_player->ConsumeAmmo(5);
  EXPECT_EQ(m_player->m_ammo[0], 0);
  EXPECT_EQ(m_player->m_fAmmoUseTime, 2.0f);
  m_player->m_fAmmoUseTime = 0.0f;
  m_player->ConsumeAmmo(1);
  EXPECT_EQ(m_player->m_ammo[0], 0);
  EXPECT_EQ(m_player->m_fAmmoUseTime, 2.0f);
  EXPECT_FALSE(m_player->CheckAmmo(1));
  EXPECT_TRUE(m_player->CheckAmmo(0));
  // Infinite ammunition spends nothing.
  m_player->m_ammo[0] = 3;
  m_player->m_flags |= PF_INFINITEAMMO;
  m_player->ConsumeAmmo(2);
  EXPECT_EQ(m_player->m_ammo[0], 3);
  // A weapon that fails its check after spending falls back to the previous usable one.
  m_player->m_flags = 0;
  // Weapon 0 shares the class "Gun" and would now fail its check too. Binding it to a class that
  // still passes gives the fallback a usable weapon.
  FakeClasses()["Gun"].answers[qenSkarnScriptObjectWeapon::HOOK_ONCHECKWEAPON] = false;
  FakeClasses()["Fist"] = FullClass();
  m_player->m_nWeapons[0].m_pScriptObject->Bind("Fist");
  m_player->ConsumeAmmo(1);
  EXPECT_EQ(m_player->m_wPendingWeapon, 0);
}

TEST_F(InventoryTest, GivingAWeaponOwnsItAndMayMakeItPending) {
  EXPECT_TRUE(m_player->GiveWeapon(1, 20));
  EXPECT_TRUE(m_player->HasWeapon(1));
  EXPECT_EQ(m_player->GetAmmo(1), 20);
  EXPECT_EQ(m_player->m_wPendingWeapon, 1);
  // Owned with room for ammo: taken; owned with full ammo: refused.
  EXPECT_TRUE(m_player->GiveWeapon(1, 40));
  EXPECT_EQ(m_player->GetAmmo(1), 50);
  EXPECT_FALSE(m_player->GiveWeapon(1, 1));
  // Never pending automatically: with "bNoAutoSwitch", or with the user's option off.
  m_player->m_wPendingWeapon = -1;
  EXPECT_TRUE(m_player->GiveWeapon(2, 1));
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  // Removed first so that the next gift is a new weapon again. Ammo is still at 50, so that gift
  // succeeds through ownership alone, and the option is what keeps it from becoming pending.
  m_player->RemoveWeapon(1);
  cvarAutoSwitchNewWeapon.Set("0");
  EXPECT_TRUE(m_player->GiveWeapon(1, 0));
  EXPECT_EQ(m_player->m_wPendingWeapon, -1);
  EXPECT_FALSE(m_player->GiveWeapon(-1, 1));
  EXPECT_FALSE(m_player->GiveWeapon(3, 1));
  EXPECT_FALSE(m_player->HasWeapon(3));
}

TEST_F(InventoryTest, RemovingAWeaponClearsItsOwnershipBeforeItsReset) {
  // Starts true, so the test also fails if the reset hook never runs. Being static, it can be used
  // in the lambda without a capture.
  static bool s_ownedDuringReset = true;
  FakeClasses()["Gun"].onHook = [](qenSkarnWeaponObject& w, int32_t hook) {
    if (hook == qenSkarnScriptObjectWeapon::HOOK_ONRESET) {
      s_ownedDuringReset = w.m_bOwned;
    }
  };
  m_player->GiveWeapon(1, 0);
  m_player->RemoveWeapon(1);
  // Slot 7 is outside the table: removing it must do nothing, which the single log entry below
  // confirms.
  m_player->RemoveWeapon(7);
  EXPECT_FALSE(m_player->HasWeapon(1));
  EXPECT_FALSE(s_ownedDuringReset);
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"1 OnReset"}));
}

}  // namespace
