// The first-person weapon over the view, drawn on the null back end: where it goes, how
// it is lit, tinted and made translucent, and which generator its shake draws from.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/math/Random.h"
#include "game/gameState/PlayLoop.h"
#include "game/gameState/StateHooks.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/QAV.h"
#include "game/core/VertexPool.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/gameState/WeaponViewSupport.h"
#include "tests/game/resources/AnimTestSupport.h"

namespace {

struct drawn_t {
  bool drawn = false;
  float x = 0.0f, y = 0.0f;
  uint8_t shade = 0, alpha = 0, palette = 0;
};

class WeaponViewTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    qenSkarnQAV::ClearCacheForTests();
    VertexPool().ResetForTests();
    // The layer's palette 5 shows when the weapon's palette is 0.
    MountTables({qenFixture::RffLump("Q1", "QAV", qenWeaponViewTest::OneTileQav(5), 1)});
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    auto fill = [](uint32_t, uint32_t) { return 7; };
    // A sheet holds at least two tiles.
    WriteSheet(0, qenFixture::MakeArt(1, {qenFixture::ArtTile(4, 2, fill), qenFixture::ArtTile(3, 5, fill)}));
    ArtTiles()->OnGameInit();
    m_animation.PlayQAV(1);
    ASSERT_NE(m_animation.m_pQAV, nullptr);

    m_sprite = qenWeaponViewTest::AddPlayerBody(m_player);

    Fixture() = this;
    StateHooks().currentWeapon = [](qenSkarnPlayer*) { return Fixture()->m_weapon; };
    StateHooks().numLocalUsers = [] { return Fixture()->m_users; };
    StateHooks().hudStyle = [] { return Fixture()->m_hudStyle; };
    StateHooks().setViewRect = [](qenSkarnPlayer*) { Fixture()->m_viewRects++; };
    m_weapon = playLoopWeapon_t{false, 40.0f, 30.0f, &m_animation};
  }
  void TearDown() override {
    StateHooks() = DefaultStateHooks();
    Fixture() = nullptr;
    qenWeaponViewTest::RemovePlayerBody(m_player, m_sprite);
    qenSkarnLevel::Clear();
    qenSkarnQAV::ClearCacheForTests();
    VertexPool().ResetForTests();
    ArtTest::TearDown();
  }
  static WeaponViewTest*& Fixture() {
    static WeaponViewTest* s_fixture = nullptr;
    return s_fixture;
  }

  // The first vertex of the weapon's one quad, after a fresh pool.
  drawn_t Draw() {
    VertexPool().ResetForTests();
    qenPlayLoop::DrawPlayerWeapon(&m_player);
    return FirstVertex();
  }
  // The same animation drawn directly at (x, y): where the weapon must land.
  drawn_t Reference(float x, float y) {
    VertexPool().ResetForTests();
    m_animation.Draw(x, y, 255, 0, 0, false);
    return FirstVertex();
  }
  static drawn_t FirstVertex() {
    drawn_t d;
    if (VertexPool().GetVertexCount() == 0) {
      return d;
    }
    const qenSkarnPoolVertex& v = VertexPool().GetVertices()[0];
    d = {true, v.x, v.y, v.color[0], v.color[1], v.color[2]};
    return d;
  }

  qenSkarnQAVObject m_animation;
  qenSkarnPlayer m_player;
  sprite_s* m_sprite = nullptr;
  playLoopWeapon_t m_weapon;
  int32_t m_users = 1;
  uint32_t m_hudStyle = 1;
  int m_viewRects = 0;
};

TEST_F(WeaponViewTest, PositionLightTintAndTranslucencyFollowThePlayer) {
  sector_s& floor = qenSkarnLevel::g_nSectors[0];
  xsector_s& x = qenFixtures::AttachXSector(0);
  struct {
    const char* name;
    uint16_t cstat;
    uint16_t flags;
    uint8_t pal, basePal;
    bool coloured;
    uint16_t phase;
    int32_t users;
    uint32_t style;
    uint8_t alpha, palette;
    float dy;
  } cases[] = {
      {"status bar: 9 below", 0, 0, 3, 3, false, 0, 1, 1, 255, 5, 9.0f},
      {"no status bar: 3 above", 0, 0, 3, 3, false, 0, 1, 0, 255, 5, -3.0f},
      {"two users: 3 above whatever the style", 0, 0, 3, 3, false, 0, 2, 1, 255, 5, -3.0f},
      {"the floor's own palette", 0, 0, 4, 3, false, 0, 1, 1, 255, 4, 9.0f},
      {"coloured lighting", 0, 0, 4, 3, true, 0, 1, 1, 255, 9, 9.0f},
      {"coloured lighting with phase bit 1", 0, 0, 4, 3, true, 2, 1, 1, 255, 4, 9.0f},
      {"cstat bit 9", 0x202, 0, 3, 3, false, 0, 1, 1, 168, 5, 9.0f},
      {"cstat bit 1", 0x2, 0, 3, 3, false, 0, 1, 1, 87, 5, 9.0f},
      {"object flag bit 11", 0, 0x800, 3, 3, false, 0, 1, 1, 87, 5, 9.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_sprite->cstat = c.cstat;
    m_sprite->object->m_flags = c.flags;
    floor.floor.shade = -6;
    floor.floor.pal = c.pal;
    floor.floor.basePal = c.basePal;
    x.bColoredLighting = c.coloured;
    x.phaseFlags = c.phase;
    x.lighting.florPal = 9;
    m_users = c.users;
    m_hudStyle = c.style;
    const drawn_t expected = Reference(40.0f, 30.0f + c.dy);
    const drawn_t drawn = Draw();
    ASSERT_TRUE(drawn.drawn);
    EXPECT_FLOAT_EQ(drawn.x, expected.x);
    EXPECT_FLOAT_EQ(drawn.y, expected.y);
    EXPECT_EQ(drawn.shade, 128 - 6);
    EXPECT_EQ(drawn.alpha, c.alpha);
    EXPECT_EQ(drawn.palette, c.palette);
  }
  m_sprite->object->m_flags = 0;
}

TEST_F(WeaponViewTest, TheShakeDrawsTwiceFromTheEngineGeneratorAndIsCappedAt20) {
  struct {
    float shake;
    float s;
  } cases[] = {{400.0f, 20.0f}, {160.0f, 10.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shake);
    m_player.m_fShake = c.shake;
    Math::SetRandomSeed(1234);
    const int r1 = Math::Rand();
    const int r2 = Math::Rand();
    const int third = Math::Rand();
    const float dx = c.s > 0.0f ? static_cast<float>((r1 % 20000) - 10000) * 0.0001f * c.s : 0.0f;
    const float dy = c.s > 0.0f ? static_cast<float>((r2 % 20000) - 10000) * 0.0001f * c.s : 0.0f;
    const drawn_t expected = Reference(40.0f + dx, 30.0f + dy + 9.0f);
    SetRandomSeed(77);
    Math::SetRandomSeed(1234);
    const drawn_t drawn = Draw();
    ASSERT_TRUE(drawn.drawn);
    EXPECT_FLOAT_EQ(drawn.x, expected.x);
    EXPECT_FLOAT_EQ(drawn.y, expected.y);
    // Two draws with a shake, none without; the game's generator is never touched.
    EXPECT_EQ(Math::Rand(), c.s > 0.0f ? third : r1);
    EXPECT_EQ(GetRandomSeed(), 77u);
  }
}

TEST_F(WeaponViewTest, TheScreenEffectsGoToTheColorPaletteBlock) {
  qenAnimTest::ScopedRecordingBlock block(ColorPaletteUniformBuffer(), "ColorPalette",
                                          sizeof(cUniformBufferColorPalette));
  m_player.m_wDamageFlash = 11;
  m_player.m_wPickupFlash = -12;
  m_player.m_wSubtractFlash = 13;
  m_player.m_wDrownCounter = 14;
  Draw();
  ASSERT_FALSE(block->uploads.empty());
  const int32_t expected[5] = {0, 11, -12, 13, 14};
  ASSERT_EQ(block->uploads[0].bytes.size(), sizeof(expected));
  EXPECT_EQ(std::memcmp(block->uploads[0].bytes.data(), expected, sizeof(expected)), 0);
  EXPECT_EQ(m_viewRects, 1);
}

TEST_F(WeaponViewTest, NothingIsDrawnForAHiddenWeaponAPlayerWithoutBodyOrABodyOutsideTheLevel) {
  struct {
    const char* name;
    bool hidden;
    bool body;
    int16_t sector;
  } cases[] = {{"hidden", true, true, 0}, {"no body", false, false, 0}, {"sector outside", false, true, 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_viewRects = 0;
    m_weapon.bHidden = c.hidden;
    m_player.m_pObject = c.body ? m_sprite->object : nullptr;
    const int16_t sector = m_sprite->sectnum;
    m_sprite->sectnum = c.sector;
    EXPECT_FALSE(Draw().drawn);
    EXPECT_EQ(m_viewRects, 0) << "the scene's viewport stays";
    m_sprite->sectnum = sector;
  }
}

}  // namespace
