// The first-person weapon over the view, drawn on the null back end: where it goes, how
// it is lit, tinted and made translucent, and which generator its shake draws from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/math/Random.h"
#include "game/gameState/PlayLoop.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/core/GameUnits.h"
#include "game/hudWidgets/Hud.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/view/Automap.h"
#include "game/view/Viewport.h"
#include "game/resources/QAV.h"
#include "game/core/VertexPool.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/gameState/WeaponViewSupport.h"
#include "tests/game/resources/AnimTestSupport.h"

namespace {

// One vertex copied out of the pool, so it stays valid after the pool is reset for the next draw.
// While drawn is false the other fields are just their zero defaults.
struct drawn_t {
  bool drawn = false;
  float x = 0.0f, y = 0.0f;
  uint8_t shade = 0, alpha = 0, palette = 0;
};

// Plays QAV 1 twice: in the player's slot, drawn by the play loop, and in m_animation, drawn
// directly. The tests compare the two first vertices, so the expected positions don't have to
// repeat how a QAV places its tile.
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

    // The player's current slot (1) plays the same QAV, shown at (40, 30).
    m_player.m_nWeapons.Rebuild(2);
    qenSkarnWeaponObject& slot = Weapon();
    slot.PlayQAV(1);
    ASSERT_NE(slot.m_pQAV, nullptr);
    slot.m_vOffset = qenVec2(40.0f, 30.0f);
    // Reset after the offset is written, so that the weapon is drawn at (40, 30) itself and not on
    // the way there from an earlier offset.
    slot.m_offsetInterpolant.Reset();
    slot.ToggleHidden(false);
    m_player.m_wCurrentWeapon = 1;
    SetUsers(1);
    SetHudStyle(HUDSTYLE_NORMAL);
  }
  void TearDown() override {
    // The variables, the HUD and the player manager outlive the fixture, so what a test changed in
    // them is put back here for the next one.
    m_player.m_nWeapons.Rebuild(0);
    Cvar_Find("g_showHud")->ResetToDefault();
    Cvar_Find("g_fullhud")->ResetToDefault();
    ResetHudForTests();
    PlayerMgr()->InitLocalPlayers(1);
    // Has to come before the level is cleared: it reaches the body's object through the sprite,
    // and both belong to the level.
    qenWeaponViewTest::RemovePlayerBody(m_player, m_sprite);
    qenSkarnLevel::Clear();
    qenSkarnQAV::ClearCacheForTests();
    VertexPool().ResetForTests();
    ArtTest::TearDown();
  }
  qenSkarnWeaponObject& Weapon() { return m_player.m_nWeapons[1]; }
  static void SetUsers(int users) { PlayerMgr()->InitLocalPlayers(users); }
  // The HUD's style as the variables ask for it: the status bar (bit 0) with the HUD shown.
  static void SetHudStyle(int32_t style) {
    Cvar_Set("g_showHud", (style & HUDSTYLE_NORMAL) != 0 ? "1" : "0");
    Cvar_Set("g_fullhud", "0");
    // The tick makes the HUD take up the variables just set; without it the next draw would still
    // go by the old style.
    Hud().Tick();
  }

  // The first vertex of the weapon's one quad, after a fresh pool; the viewports set on
  // the back end counted.
  drawn_t Draw() {
    VertexPool().ResetForTests();
    qenRHINull::ClearCallLog();
    qenPlayLoop::DrawPlayerWeapon(&m_player);
    // Kept beside the returned vertex, so a test must call Draw() before it looks at m_viewRects.
    m_viewRects = qenRHINull::CountCalls("SetViewport");
    return FirstVertex();
  }
  // The same animation drawn directly at (x, y): where the weapon must land.
  drawn_t Reference(float x, float y) {
    VertexPool().ResetForTests();
    // The tests use just the position of this result, so the other arguments don't have to match
    // the weapon's. The pool reset above also discards the vertices of an earlier Draw().
    m_animation.Draw(x, y, 255, 0, 0, false);
    return FirstVertex();
  }
  static drawn_t FirstVertex() {
    drawn_t d;
    // With an empty pool there is no vertex 0 to read; the default drawn_t reports that nothing
    // was drawn.
    if (VertexPool().GetVertexCount() == 0) {
      return d;
    }
    const qenSkarnPoolVertex& v = VertexPool().GetVertices()[0];
    // The vertex colour carries no RGB here: its bytes are the shade (offset by 128), the alpha
    // and the palette.
    d = {true, v.x, v.y, v.color[0], v.color[1], v.color[2]};
    return d;
  }

  qenSkarnQAVObject m_animation;
  qenSkarnPlayer m_player;
  sprite_s* m_sprite = nullptr;
  int m_viewRects = 0;
};

// Each row changes one or two inputs against the first. Palette: equal pal and basePal leave the
// layer's own 5, a differing pal (4) replaces it, and coloured lighting puts florPal (9) first
// unless phase bit 1 is set. Alpha: 0x202 has both cstat bits, and 168 shows that bit 9 wins over
// bit 1. Height: 30 + 9 = 39 with the status bar, 30 - 3 = 27 without it or with two users.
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
  // Every input is written for every row, so no row depends on what the one before it left behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_sprite->cstat = c.cstat;
    m_sprite->object->m_flags = c.flags;
    floor.floor.shade = -6;
    floor.floor.pal = c.pal;
    floor.floor.basePal = c.basePal;
    x.bColoredLighting = c.coloured;
    x.phaseFlags = c.phase;
    // The same in all rows, so a 9 in the drawn palette can come just from the coloured lighting.
    x.lighting.florPal = 9;
    SetUsers(c.users);
    SetHudStyle(static_cast<int32_t>(c.style));
    const drawn_t expected = Reference(40.0f, 30.0f + c.dy);
    const drawn_t drawn = Draw();
    ASSERT_TRUE(drawn.drawn);
    EXPECT_FLOAT_EQ(drawn.x, expected.x);
    EXPECT_FLOAT_EQ(drawn.y, expected.y);
    // The signed shade is stored with 128 added to fit a byte: -6 becomes 122.
    EXPECT_EQ(drawn.shade, 128 - 6);
    EXPECT_EQ(drawn.alpha, c.alpha);
    EXPECT_EQ(drawn.palette, c.palette);
  }
  m_sprite->object->m_flags = 0;
}

// A shake of 160 moves the weapon by up to 10, a sixteenth; at that rate 400 would give 25, which
// is cut to 20.
TEST_F(WeaponViewTest, TheShakeDrawsTwiceFromTheEngineGeneratorAndIsCappedAt20) {
  struct {
    float shake;
    float s;
  } cases[] = {{400.0f, 20.0f}, {160.0f, 10.0f}, {0.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shake);
    m_player.m_fShake = c.shake;
    Math::SetRandomSeed(1234);
    // Looks ahead at the numbers the draw will get from the same seed. The third isn't used by the
    // shake; it shows afterwards how far the generator has moved.
    const int r1 = Math::Rand();
    const int r2 = Math::Rand();
    const int third = Math::Rand();
    // The remainder, less 10000 and times 0.0001, is a fraction of s from -1 to just under 1. A
    // remainder of 15000 gives 0.5, so with s = 20 the weapon moves 10 to the right.
    const float dx = c.s > 0.0f ? static_cast<float>((r1 % 20000) - 10000) * 0.0001f * c.s : 0.0f;
    const float dy = c.s > 0.0f ? static_cast<float>((r2 % 20000) - 10000) * 0.0001f * c.s : 0.0f;
    const drawn_t expected = Reference(40.0f + dx, 30.0f + dy + 9.0f);
    // This is the game's own generator, separate from the one in Math; 77 is a mark that must
    // still be there after the draw. Math is seeded again last, right before the draw, so that its
    // first two numbers are r1 and r2.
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

// The four counters get different values, one of them negative, so a swapped field or a lost sign
// would show in the bytes.
TEST_F(WeaponViewTest, TheScreenEffectsGoToTheColorPaletteBlock) {
  qenAnimTest::ScopedRecordingBlock block(ColorPaletteUniformBuffer(), "ColorPalette",
                                          sizeof(cUniformBufferColorPalette));
  m_player.m_wDamageFlash = 11;
  m_player.m_wPickupFlash = -12;
  m_player.m_wSubtractFlash = 13;
  m_player.m_wDrownCounter = 14;
  Draw();
  ASSERT_FALSE(block->uploads.empty());
  // The block's layout as five packed 32-bit integers: a zero, then damage, pickup, subtract and
  // drown.
  const int32_t expected[5] = {0, 11, -12, 13, 14};
  ASSERT_EQ(block->uploads[0].bytes.size(), sizeof(expected));
  EXPECT_EQ(std::memcmp(block->uploads[0].bytes.data(), expected, sizeof(expected)), 0);
  EXPECT_EQ(m_viewRects, 1);
}

// The array has two slots, so 5 lies past its end and -1 before its start; sector 99 is far beyond
// the single room. Each has to end the draw before the viewport is set, not merely leave the pool
// empty.
TEST_F(WeaponViewTest, NothingIsDrawnForAHiddenOrMissingWeaponAPlayerWithoutBodyOrABodyOutsideTheLevel) {
  struct {
    const char* name;
    int16_t current;  // the player's current slot
    bool hidden;
    bool body;
    int16_t sector;
  } cases[] = {{"hidden", 1, true, true, 0},          {"no such slot", 5, false, true, 0},
               {"no slot", -1, false, true, 0},       {"no body", 1, false, false, 0},
               {"sector outside", 1, false, true, 99}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_player.m_wCurrentWeapon = c.current;
    Weapon().ToggleHidden(c.hidden);
    m_player.m_pObject = c.body ? m_sprite->object : nullptr;
    // The sprite's real sector is put back after each draw, so the bad number doesn't reach the
    // next row or the teardown.
    const int16_t sector = m_sprite->sectnum;
    m_sprite->sectnum = c.sector;
    EXPECT_FALSE(Draw().drawn);
    EXPECT_EQ(m_viewRects, 0) << "the scene's viewport stays";
    m_sprite->sectnum = sector;
  }
  m_player.m_wCurrentWeapon = 1;
}

// The play loop's frame: the weapon of each local user whose map is closed and whose view
// is not the chase camera, each at its own place.
TEST_F(WeaponViewTest, TheFrameDrawsTheWeaponOfUsersWithoutAutomapOrChaseView) {
  // Number 3 is left out and becomes -1 in the list below, a gap the frame has to step over to
  // reach user 4.
  const int32_t users[] = {0, 1, 2, 4};  // local users on the records of the same numbers
  qenArray<int32_t> ids;
  for (int32_t id = 0; id < 5; id++) {
    ids.Append(id == 3 ? -1 : id);
  }
  PlayerMgr()->AssignLocalPlayers(ids);
  // The views draw the room in tile 1.
  for (sector_s& sector : qenSkarnLevel::g_nSectors) {
    sector.floor.picnum = 1;
    sector.ceiling.picnum = 1;
  }
  for (wall_s& wall : qenSkarnLevel::g_nWalls) {
    wall.picnum = 1;
  }
  qenSkarnLevel::PrepareLevel();
  for (int32_t id : users) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
    // All four share one body, so what tells their weapons apart is the offset: x is 10, 30, 50
    // and 90, far apart for a tile 4 wide.
    player->m_pObject = m_sprite->object;
    player->m_nWeapons.Rebuild(2);
    qenSkarnWeaponObject& slot = player->m_nWeapons[1];
    slot.PlayQAV(1);
    slot.m_vOffset = qenVec2(10.0f + 20.0f * static_cast<float>(id), 30.0f);
    slot.m_offsetInterpolant.Reset();
    slot.ToggleHidden(false);
    player->m_wCurrentWeapon = 1;
  }
  PlayerAutomap(PlayerMgr()->GetPlayer(1))->SetActive(true);
  PlayerView(PlayerMgr()->GetPlayer(2))->m_bChaseCamera = true;
  SetHudStyle(0);
  VertexPool().ResetForTests();
  qenPlayLoop().Draw();
  std::vector<float> drawn;
  // Copied before the loop below, because Reference() resets the pool. The frame may hold other
  // vertices too, so the weapons are searched for by x and not by index.
  for (uint32_t i = 0; i < VertexPool().GetVertexCount(); i++) {
    drawn.push_back(VertexPool().GetVertices()[i].x);
  }
  for (int32_t id : users) {
    SCOPED_TRACE(id);
    // 27 is the slot's 30 less the 3 of a view without a status bar.
    const float x = Reference(10.0f + 20.0f * static_cast<float>(id), 27.0f).x;
    const bool shown = std::find(drawn.begin(), drawn.end(), x) != drawn.end();
    EXPECT_EQ(shown, id == 0 || id == 4);
  }
  // These players belong to the manager and not to the fixture, so TearDown() doesn't reset them.
  // Their body pointers must be dropped before the level that holds the object is cleared.
  PlayerAutomap(PlayerMgr()->GetPlayer(1))->SetActive(false);
  PlayerView(PlayerMgr()->GetPlayer(2))->m_bChaseCamera = false;
  for (int32_t id : users) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(id));
    player->m_pObject = nullptr;
    player->m_nWeapons.Rebuild(0);
  }
}

}  // namespace
