// The first-person weapon drawn by the play loop on OpenGL (SDL's offscreen driver,
// llvmpipe): a one-tile QAV over a window cleared to blue, read back. The weapon's pixels
// are the tile's colour blended by the body's alpha (255, 168, or 87 for a see-through
// body) over the blue under it; around the weapon the blue stays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/gameState/PlayLoop.h"
#include "game/hudWidgets/Hud.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/view/Viewport.h"
#include "game/resources/QAV.h"
#include "tests/fixtures/GameGLTest.h"
#include "tests/game/gameState/WeaponViewSupport.h"

namespace {

constexpr int kWeaponViewWidth = 320;
constexpr int kWeaponViewHeight = 240;
constexpr uint8_t kWeaponIndex = 210;

class WeaponViewGLTest : public qenGLTest::GameGLTest {
 protected:
  int WindowWidth() const override { return kWeaponViewWidth; }
  int WindowHeight() const override { return kWeaponViewHeight; }
  void SetUp() override {
    GameGLTest::SetUp();
    // Tile 1: 32 x 32 in one colour (a sheet holds at least two tiles).
    LoadTiles(
        {qenFixture::MakeArt(1, {qenFixture::ArtTile(32, 32, [](uint32_t, uint32_t) { return kWeaponIndex; }),
                                 qenFixture::ArtTile(2, 2, [](uint32_t, uint32_t) { return 0; })})});
    m_base.Write("WEAPON.RFF", qenFixture::BuildRff(
                                   {qenFixture::RffLump("Q1", "QAV", qenWeaponViewTest::OneTileQav(), 1)}));
    g_cRFF.AddFile("WEAPON.RFF");
    qenSkarnQAV::ClearCacheForTests();

    m_sprite = qenWeaponViewTest::AddPlayerBody(m_player);
    // The player's current slot shows the QAV at (160, 120).
    m_player.m_nWeapons.Rebuild(2);
    qenSkarnWeaponObject& slot = m_player.m_nWeapons[1];
    slot.PlayQAV(1);
    ASSERT_NE(slot.m_pQAV, nullptr);
    slot.m_vOffset = qenVec2(160.0f, 120.0f);
    slot.m_offsetInterpolant.Reset();
    slot.ToggleHidden(false);
    m_player.m_wCurrentWeapon = 1;
    PlayerMgr()->InitLocalPlayers(1);
    // No status bar: the weapon 3 above its place.
    Cvar_Set("g_showHud", "0");
    Hud().Tick();
    // The view over the whole window.
    ASSERT_NE(PlayerView(&m_player), nullptr);
    PlayerView(&m_player)->ComputeRect(kWeaponViewWidth, kWeaponViewHeight);
  }
  void TearDown() override {
    m_player.m_nWeapons.Rebuild(0);
    Cvar_Find("g_showHud")->ResetToDefault();
    ResetHudForTests();
    qenWeaponViewTest::RemovePlayerBody(m_player, m_sprite);
    qenSkarnQAV::ClearCacheForTests();
    GameGLTest::TearDown();
  }
  qenSkarnPlayer m_player;
  sprite_s* m_sprite = nullptr;
};

TEST_F(WeaponViewGLTest, TheWeaponIsItsTileBlendedByTheBodysAlphaOverWhatWasUnder) {
  sector_s& floor = qenSkarnLevel::g_nSectors[0];
  floor.floor.shade = -64;
  const std::vector<int> tile = TexelColor(1, 16, 16, -64);
  ASSERT_EQ(tile.size(), 3u);
  const std::vector<int> under = {0, 0, 255};
  struct {
    const char* name;
    uint16_t cstat;
    int alpha;
  } cases[] = {
      {"solid body", 0, 255},
      {"cstat bit 9", 0x200, 168},
      {"see-through body (cstat bit 1)", 0x2, 87},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_sprite->cstat = c.cstat;
    ClearWindow();
    qenPlayLoop::DrawPlayerWeapon(&m_player);
    const std::vector<uint8_t> pixels = ReadPixels();
    std::vector<int> expected(3);
    for (int i = 0; i < 3; i++) {
      expected[i] = static_cast<int>(std::lround((tile[i] * c.alpha + under[i] * (255 - c.alpha)) / 255.0));
    }
    // The tile, 32 x 32 centred on (160, 117) of the 320 x 240 plane shown 1.2 times as
    // high: window columns 144-176, rows 121.2-159.6. Two steps of rounding in the blend.
    auto isWeapon = [&expected](const uint8_t* p) { return Same(p, expected, 2); };
    const uint8_t* middle = Pixel(pixels, 160, 140);
    EXPECT_TRUE(isWeapon(middle)) << int(middle[0]) << "," << int(middle[1]) << "," << int(middle[2])
                                  << " for " << expected[0] << "," << expected[1] << "," << expected[2];
    EXPECT_EQ(Count(pixels, 145, 123, 175, 158, isWeapon), 30 * 35) << "the tile's inside, whole";
    EXPECT_EQ(Count(pixels, 0, 0, kWeaponViewWidth, kWeaponViewHeight, Blue),
              kWeaponViewWidth * kWeaponViewHeight -
                  Count(pixels, 0, 0, kWeaponViewWidth, kWeaponViewHeight, isWeapon))
        << "blue everywhere else";
  }
}

}  // namespace
