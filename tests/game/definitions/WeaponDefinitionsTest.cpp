// The ammo and weapon tables: keys, defaults, overrides between blocks of one id, joined
// slot lists, and the reshaping of every player's ammo counts and weapon objects.

#include <gtest/gtest.h>

#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;

class WeaponDefinitionsTest : public WeaponTestBase {};

TEST_F(WeaponDefinitionsTest, BlocksReadWithDefaultsOverridesAndJoinedLists) {
  WriteDef("defs/a.txt",
           "Ammo 0 { max 12x }\n"
           "Ammo 1 { }\n"
           "Weapon 0 { owned 1 initialQAV 40 ammo 1 scriptClass Fist tileIcon 2300 iconOffset \"1.5e\"\n"
           "  sharedWpnSlot_1 4 sharedWpnSlot_3 6 aiminfo.xyFactor 0.25 aiminfo.fov1 x12 }\n"
           "Weapon 1 { scriptClass Gun }\n"
           "Weapon 0 { owned 0 bNoAutoSwitch 7 sharedWpnSlot_1 5 sharedWpnSlot_2 8 aiminfo.slope 983040 }\n");
  AmmoInfo().OnGameStart();
  WeaponInfo().OnGameStart();
  EXPECT_NE(PrintedText().find("...Parsing ammo definitions\n"), std::string::npos);
  EXPECT_NE(PrintedText().find("...Parsing weapon definitions\n"), std::string::npos);
  ASSERT_NE(AmmoInfo().Find(0), nullptr);
  EXPECT_EQ(AmmoInfo().Find(0)->max, 12);
  EXPECT_EQ(AmmoInfo().Find(1)->max, 0);
  EXPECT_EQ(AmmoInfo().GetCount(), 2);

  const qenSkarnWeaponInfo::data_s* fist = WeaponInfo().Find(0);
  ASSERT_NE(fist, nullptr);
  EXPECT_FALSE(fist->owned);  // the later block wins
  EXPECT_FALSE(fist->defaultWeapon);
  EXPECT_TRUE(fist->bNoAutoSwitch);
  EXPECT_FALSE(fist->bAlwaysAutoAim);
  EXPECT_EQ(fist->initialQAV, 40);
  EXPECT_EQ(fist->ammo, 1);
  EXPECT_EQ(fist->scriptClass, "Fist");
  EXPECT_EQ(fist->tileIcon, 2300);
  EXPECT_EQ(fist->iconOffset, 1.5f);
  // Each block appends its own list up to its first missing number.
  ASSERT_EQ(fist->sharedWpnSlot.Length(), 3u);
  EXPECT_EQ(fist->sharedWpnSlot[0], 4);
  EXPECT_EQ(fist->sharedWpnSlot[1], 5);
  EXPECT_EQ(fist->sharedWpnSlot[2], 8);
  EXPECT_EQ(fist->aiminfo.xyFactor, 0.25f);
  EXPECT_EQ(fist->aiminfo.fov1, 0);  // not a number
  EXPECT_EQ(fist->aiminfo.slope, 983040);
  const qenSkarnWeaponInfo::data_s* gun = WeaponInfo().Find(1);
  EXPECT_EQ(gun->initialQAV, -1);
  EXPECT_EQ(gun->ammo, -1);
  EXPECT_EQ(gun->tileIcon, -1);
  EXPECT_TRUE(gun->sharedWpnSlot.IsEmpty());
}

TEST_F(WeaponDefinitionsTest, EveryPlayerGetsOneCountPerAmmoAndOneObjectPerWeapon) {
  FakeClasses()["Gun"] = FullClass();
  LoadWeapons("Ammo 0 { max 5 }\nWeapon 0 { scriptClass Gun }\nWeapon 1 { scriptClass Gun }\n"
              "Weapon 3 { scriptClass Gun }\n");
  for (int id = 0; id < 8; id++) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Player(id).m_nWeapons.Length(), 3u);
    ASSERT_EQ(Player(id).m_ammo.Length(), 1u);
    EXPECT_EQ(Player(id).m_ammo[0], 0);
    EXPECT_EQ(Player(id).m_nWeapons[0].m_pWeaponInfo, nullptr);  // unbound until Init
  }
  InitWeaponSlots();
  qenSkarnPlayer& p = Player(2);
  EXPECT_EQ(p.m_nWeapons[1].m_pWeaponInfo, WeaponInfo().Find(1));
  EXPECT_EQ(p.m_nWeapons[2].m_pWeaponInfo, nullptr);
  EXPECT_EQ(p.m_nWeapons[2].ScriptObject(), nullptr);
  EXPECT_NE(PrintedText().find("qenSkarnWeaponObject::Init: No definition exists for weapon slot 2\n"),
            std::string::npos);
  // Counts and objects are new after a reload: all counts 0, nothing bound, no script left.
  p.m_ammo[0] = 4;
  const qenSkarnWeaponObject* before = &p.m_nWeapons[0];
  RemoveDef("defs/weapons.txt");
  WriteDef("defs/weapons.txt", "Ammo 0 { max 5 }\nAmmo 1 { }\nWeapon 0 { scriptClass Gun }\n");
  AmmoInfo().OnGameStart();
  WeaponInfo().OnGameStart();
  EXPECT_EQ(LiveFakes(), 0);
  ASSERT_EQ(p.m_ammo.Length(), 2u);
  EXPECT_EQ(p.m_ammo[0], 0);
  ASSERT_EQ(p.m_nWeapons.Length(), 1u);
  EXPECT_EQ(p.m_nWeapons[0].ScriptObject(), nullptr);
  (void)before;
  // A definition gone from the files stays known but no longer counts.
  EXPECT_NE(WeaponInfo().Find(3), nullptr);
}

TEST_F(WeaponDefinitionsTest, WithoutAmmoBlocksNoWeaponHasAnAmmoCounter) {
  FakeClasses()["Gun"] = FullClass();
  LoadWeapons("Weapon 0 { ammo 0 scriptClass Gun }\n");
  InitWeaponSlots();
  EXPECT_TRUE(Player().m_ammo.IsEmpty());
  EXPECT_EQ(Player().m_nWeapons[0].m_pAmmoCount, nullptr);
  EXPECT_EQ(Player().m_nWeapons[0].AmmoCount(), 0);
}

}  // namespace
