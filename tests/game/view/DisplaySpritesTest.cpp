// The display sprites around a player's body: the flags, the weapon icon over the head in
// multiplayer games and the muzzle flash.

#include <gtest/gtest.h>

#include "engine/common/Stack.h"
#include "game/definitions/ActorInfo.h"
#include "game/player/PlayerOptions.h"
#include "game/level/Level.h"
#include "game/view/SpriteEffects.h"
#include "game/view/Viewport.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/player/WeaponTestSupport.h"

namespace {

using namespace qenWeaponTest;

// Gives one player a body at map (800, -1600) and two weapons, of which only weapon 0 has an icon
// tile. Build() collects the extra sprites for that body in the state the test has set.
class DisplaySpritesTest : public WeaponTestBase {
 protected:
  void SetUp() override {
    WeaponTestBase::SetUp();
    qenFixtures::BuildSquare(4096);
    AddTile(100, 32, 64);
    AddTile(2300, 16, 16);
    // The weapon text names the class Gun, so the class is registered before the text is loaded.
    FakeClasses()["Gun"] = FullClass();
    LoadWeapons("Weapon 0 { owned 1 scriptClass Gun tileIcon 2300 }\nWeapon 1 { owned 1 scriptClass Gun }\n");
    m_player = &Player();
    m_body = GiveBody(*m_player, 800, -1600);
    m_body->m_pSpriteOwner->picnum = 100;
    m_body->m_pSpriteOwner->ang = 0;
    InitWeapons(*m_player);
    // Set after InitWeapons, so that the tests start from these values whatever it selects.
    m_player->m_wCurrentWeapon = 0;
    m_player->m_wPendingWeapon = -1;
    // Its x and y differ from the body's on purpose of the checks: sprites are expected at the
    // body sprite's x and y, and only the height is taken from here, 4 world units being -512 in
    // map z.
    m_position = qenVec3(100.0f, 200.0f, 4.0f);
  }
  void TearDown() override {
    // The setting is global and would carry over into later tests.
    cvarShowWeapons.ResetToDefault();
    WeaponTestBase::TearDown();
  }
  qenStack<sprite_s> Build() {
    qenStack<sprite_s> stack(16);
    AddPlayerEffectSprites(*m_player, m_position, stack, *m_body->m_pSpriteOwner, qenSkarnLevel::GetSector(0));
    return stack;
  }
  qenSkarnPlayer* m_player = nullptr;
  qenSkarnObject* m_body = nullptr;
  qenVec3 m_position;
};

struct iconRow_t {
  const char* name;
  int mode;
  const char* show;
  int16_t pending;
  int16_t current;
  bool suppressed;
  bool expectIcon;
};

// The first row meets every condition, and each later row changes one of them, so a failure names
// the condition at fault. Current weapon 7 is invalid because only weapons 0 and 1 are loaded.
TEST_F(DisplaySpritesTest, TheWeaponIconShowsOnlyInMultiplayerWithNothingPending) {
  const std::vector<iconRow_t> rows = {
      {"multiplayer", 2, "1", -1, 0, false, true},
      {"single player", 0, "1", -1, 0, false, false},
      {"switched off", 2, "0", -1, 0, false, false},
      {"a change pending", 2, "1", 1, 0, false, false},
      {"no valid current weapon", 2, "1", -1, 7, false, false},
      {"suppressed by the view", 2, "1", -1, 0, true, false},
  };
  ASSERT_NE(PlayerView(m_player), nullptr);
  for (const iconRow_t& row : rows) {
    SCOPED_TRACE(row.name);
    SetGameMode(row.mode);
    cvarShowWeapons.Set(row.show);
    m_player->m_wPendingWeapon = row.pending;
    m_player->m_wCurrentWeapon = row.current;
    PlayerView(m_player)->m_bHideWeaponIcons = row.suppressed;
    EXPECT_EQ(Build().Length(), row.expectIcon ? 1u : 0u);
  }
}

TEST_F(DisplaySpritesTest, TheIconStandsOnTheHeadWithTheWeaponsTile) {
  SetGameMode(2);
  sprite_s& source = *m_body->m_pSpriteOwner;
  // Values other than the defaults, so that the checks below can tell a copied field from an
  // untouched one.
  source.cstat = 0x11;
  source.ang = 300;
  qenStack<sprite_s> stack = Build();
  ASSERT_EQ(stack.Length(), 1u);
  const sprite_s& icon = stack[0];
  float top = 0.0f, bottom = 0.0f, iconTop = 0.0f, iconBottom = 0.0f;
  source.GetExtents(top, bottom);
  icon.GetExtents(iconTop, iconBottom);
  EXPECT_EQ(icon.x, 800);
  EXPECT_EQ(icon.y, -1600);
  // Map z grows downward at 128 to a world unit. From the body's -512 the head lies top x 128
  // higher, and adding the icon's own bottom extent makes its lower edge rest on that point.
  EXPECT_EQ(icon.z, -512 + static_cast<int32_t>(top * -128.0f) + static_cast<int32_t>(iconBottom * 128.0f));
  EXPECT_LT(icon.z, -512 + static_cast<int32_t>(top * -128.0f));  // raised by its own height
  EXPECT_EQ(icon.picnum, 2300);
  EXPECT_EQ(icon.xrepeat, 24);
  EXPECT_EQ(icon.yrepeat, 24);
  EXPECT_EQ(icon.cstat, 0x11);
  EXPECT_EQ(icon.ang, 300);
  EXPECT_EQ(icon.statnum, source.statnum);
  EXPECT_EQ(icon.sectnum, 0);
  // Without an icon tile the sprite still comes, with tile -1.
  m_player->m_wCurrentWeapon = 1;
  EXPECT_EQ(Build()[0].picnum, -1);
}

// The list holds the flag first and the flash second. The flash takes its height from
// m_fWeaponHeight, 5 x -128 = -640, not from the position's -512. Without a posture there is no
// forward push, so it stays at the body's x.
TEST_F(DisplaySpritesTest, TheMuzzleFlashIsPushedForwardByThePosturesOffset) {
  skarnPosture_s posture;
  posture.muzzleOffset = 256;
  m_player->m_muzzleFlashTime = 3;
  m_player->m_fWeaponHeight = 5.0f;
  m_player->m_flags |= PF_REDFLAG;
  const skarnPosture_s* postures[] = {&posture, nullptr};
  for (const skarnPosture_s* p : postures) {
    SCOPED_TRACE(p != nullptr);
    m_player->m_pPosture = p;
    qenStack<sprite_s> stack = Build();
    ASSERT_EQ(stack.Length(), 2u);
    EXPECT_EQ(stack[0].picnum, 3558);
    EXPECT_EQ(stack[0].pal, 10) << "PF_REDFLAG is the blue flag's carrier: its flag shows in palette 10";
    const sprite_s& flash = stack[1];
    EXPECT_EQ(flash.x, p ? 800 + 1024 : 800);  // (2^30 x 256) >> 28 along angle 0
    EXPECT_EQ(flash.y, -1600);
    EXPECT_EQ(flash.z, -640);
    EXPECT_EQ(flash.picnum, 2605);
    EXPECT_EQ(flash.shade, -128);
    EXPECT_EQ(flash.xrepeat, 64);
    EXPECT_EQ(flash.sectnum, 0);
  }
}

TEST_F(DisplaySpritesTest, OnlyThePlayersOwnBodyGetsSprites) {
  // Multiplayer with a valid weapon would give the player's own body an icon, so the empty list is
  // due to the other sprite alone.
  SetGameMode(2);
  sprite_s* other = AddSprite(0, 0, 0, 0, 231, STAT_DUDE);
  qenStack<sprite_s> stack(16);
  AddPlayerEffectSprites(*m_player, m_position, stack, *other, qenSkarnLevel::GetSector(0));
  EXPECT_EQ(stack.Length(), 0u);
}

}  // namespace
