// The world on Vulkan (lavapipe under the test's X server, validation layer on): the
// scenes of the OpenGL pixel tests, drawn through the world programs of the build's
// Vulkan archive, with the same expected colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/framework/Cvar.h"
#include "tests/game/view/SceneWorldSupport.h"
#include "tests/rhi/FamilyDeviceSupport.h"

namespace {

using namespace qenSkarnLevel;
using namespace qenSceneTest;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class SceneFamilyTest : public qenFamilyTest::FamilyDeviceTest {
 protected:
  int WindowWidth() const override { return kWidth; }
  int WindowHeight() const override { return kHeight; }

  void SetUp() override {
    FamilyDeviceTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    m_world.Start();
  }
  void TearDown() override {
    m_world.Stop();
    FamilyDeviceTest::TearDown();
  }

  // The frame into the window, read back (bottom row first).
  std::vector<uint8_t> DrawFrame() {
    DrawLocalPlayerViews();
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4), 0xCD);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return pixels;
  }
  static qenVec3 OnScreen(float x, float y, float z) { return World::OnScreen(qenVec3(x, y, z)); }
  static void Room(int8_t wallShade) { World::Room(wallShade); }
  static qenVec3 SpriteCentre() { return World::SpriteCentre(); }
  static std::vector<int> TileColor(int16_t tile, int32_t shade) { return World::TileColor(tile, shade); }
  static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int yFromTop) {
    return &pixels[static_cast<size_t>(((kHeight - 1 - yFromTop) * kWidth + x) * 4)];
  }
  // Whether the pixel at (x, y from the top) is the colour, within 3 per channel.
  static ::testing::AssertionResult Near(const std::vector<uint8_t>& pixels, int x, int yFromTop,
                                         const std::vector<int>& color) {
    const uint8_t* p = At(pixels, x, yFromTop);
    if (color.size() == 3 && std::abs(p[0] - color[0]) <= 3 && std::abs(p[1] - color[1]) <= 3 &&
        std::abs(p[2] - color[2]) <= 3) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << yFromTop << ") is " << qenGLTest::Hex(p)
                                         << ", expected " << (color.size() == 3 ? color[0] : -1) << " "
                                         << (color.size() == 3 ? color[1] : -1) << " "
                                         << (color.size() == 3 ? color[2] : -1);
  }

  World m_world;
};

TEST_P(SceneFamilyTest, AWallFillsItsProjectedSpanWithFloorAndCeilingAroundIt) {
  Room(32);
  ASSERT_NE(TileColor(kNorthWall, 32), TileColor(kNorthWall, 0));
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  const std::vector<uint8_t> pixels = DrawFrame();
  const int top = static_cast<int>(OnScreen(64.0f, 0.0f, 64.0f).y);
  const int bottom = static_cast<int>(OnScreen(64.0f, 0.0f, 0.0f).y);
  ASSERT_GT(top, 4);
  ASSERT_LT(bottom, kHeight - 4);
  for (int y : {top + 2, kHeight / 2, bottom - 2}) {
    EXPECT_TRUE(Near(pixels, kWidth / 2, y, TileColor(kNorthWall, 32)));
  }
  EXPECT_TRUE(Near(pixels, kWidth / 2, top - 2, TileColor(kCeiling, 0)));
  EXPECT_TRUE(Near(pixels, kWidth / 2, bottom + 2, TileColor(kFloor, 0)));
}

TEST_P(SceneFamilyTest, TwoLocalPlayersDrawTheUpperAndLowerHalves) {
  Room(0);
  PlayerMgr()->InitLocalPlayers(2);
  m_world.Body(0, 0.0f);
  m_world.Body(1, 3.14159265f);
  const std::vector<uint8_t> pixels = DrawFrame();
  EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 4, TileColor(kNorthWall, 0)));
  EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight * 3 / 4, TileColor(kSouthWall, 0)));
}

TEST_P(SceneFamilyTest, OcclusionRunsOnOneViewAndCanReplaceThePicture) {
  Room(0);
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  const std::vector<int> wall = TileColor(kNorthWall, 0);
  Cvar_Set("r_ambientOcclusion", "1");
  EXPECT_TRUE(Near(DrawFrame(), kWidth / 2, kHeight / 2, wall));
  Cvar_Set("r_visualizeAO", "1");
  const std::vector<uint8_t> shown = DrawFrame();
  const uint8_t* p = At(shown, kWidth / 2, kHeight / 2);
  EXPECT_FALSE(Near(shown, kWidth / 2, kHeight / 2, wall)) << "the occlusion result replaces the scene";
  EXPECT_EQ(p[0], p[1]);
}

TEST_P(SceneFamilyTest, APictureThroughTheRGBAProgramTakesItsShadeAndBrightness) {
  qenRefCountPtr<qenRHI2DTexture> picture;
  artTile_t* tile = nullptr;
  ArtTiles()->CreateTileTexture(picture, kPicture, &tile);
  ASSERT_NE(tile, nullptr);
  auto draw = [&](qenColor_t color) {
    qenRHIState& rhi = state();
    rhi.UnbindRenderTarget();
    rhi.ResetViewport();
    rhi.SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    rhi.Clear(15);
    qenRenderUtils::ResetDepthStencilState();
    rhi.SetBlend(false);
    rhi.SetCull(false);
    WorldShaderRGBANoFog().Bind();
    g_cColormaps.BindColormapTexture();
    g_cPalettes.BindPaletteTexture(0);
    rhi.SetTextureUnit(0);
    rhi.BindTexture(picture.Get());
    qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
    qenBatchedVertices::AddQuad(0.0f, 0.0f, 0.0f, kWidth, kHeight, 0.0f, 0.0f, 1.0f, 1.0f, color);
    qenBatchedVertices::DrawTriangles();
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4), 0xCD);
    void* destination = pixels.data();
    rhi.ReadPixels(&destination);
    return pixels;
  };
  const std::vector<int> full = TileColor(kPicture, 0);
  EXPECT_TRUE(Near(draw(qenColor_t{128, 255, 0, 255}), kWidth / 2, kHeight / 2, full));
  const std::vector<int> half = {full[0] * 128 / 255, full[1] * 128 / 255, full[2] * 128 / 255};
  EXPECT_TRUE(Near(draw(qenColor_t{128, 128, 0, 255}), kWidth / 2, kHeight / 2, half));
}

TEST_P(SceneFamilyTest, AFaceSpriteShowsItsColourAndATranslucentOneIsBlended) {
  Room(0);
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  // A picture half-way to the far wall, straight ahead.
  sprite_s* sprite = m_world.Picture(512, 256, -2048, 255, qenVec3(64.0f, -32.0f, 16.0f));
  const std::vector<int> picture = TileColor(kPicture, 0);
  sprite->cstat = SPRF_INVISIBLE;
  const std::vector<uint8_t> behind = DrawFrame();
  for (bool translucent : {false, true}) {
    sprite->cstat = translucent ? SPRF_TRANSLUCENT : 0;
    const std::vector<uint8_t> pixels = DrawFrame();
    ASSERT_EQ(SpriteVertices().size(), 4u);
    const qenVec3 at = World::OnScreen(SpriteCentre());
    std::vector<int> expected = picture;
    if (translucent) {
      const uint8_t* back = At(behind, static_cast<int>(at.x), static_cast<int>(at.y));
      for (int c = 0; c < 3; c++) {
        expected[c] = (picture[c] * 87 + back[c] * (255 - 87)) / 255;
      }
    }
    EXPECT_TRUE(Near(pixels, static_cast<int>(at.x), static_cast<int>(at.y), expected)) << translucent;
  }
}

TEST_P(SceneFamilyTest, AMirrorShowsTheRoomBehindTheEyeInsideItsOwnScreenArea) {
  Room(0);
  g_nWalls[0].picnum = 504;
  g_nWalls[1].picnum = 0;
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  const std::vector<uint8_t> pixels = DrawFrame();
  const int top = static_cast<int>(OnScreen(64.0f, 0.0f, 64.0f).y);
  const int bottom = static_cast<int>(OnScreen(64.0f, 0.0f, 0.0f).y);
  const int left = static_cast<int>(OnScreen(0.0f, 0.0f, 32.0f).x);
  const int right = static_cast<int>(OnScreen(128.0f, 0.0f, 32.0f).x);
  ASSERT_GT(top, 8);
  ASSERT_LT(bottom, kHeight - 8);
  const struct {
    int x, y;
    std::vector<int> color;
  } rows[] = {
      // Inside: the wall behind the eye, the reflected ceiling and floor, the east wall
      // still on the right.
      {kWidth / 2, kHeight / 2, TileColor(kSouthWall, 0)},
      {kWidth / 2, top + 3, TileColor(kCeiling, 0)},
      {kWidth / 2, bottom - 3, TileColor(kFloor, 0)},
      {right - 3, kHeight / 2, TileColor(0, 0)},
      {left + 3, kHeight / 2, TileColor(kSideWall, 0)},
      // Outside: the room's own colours.
      {kWidth / 2, top - 3, TileColor(kCeiling, 0)},
      {kWidth / 2, bottom + 3, TileColor(kFloor, 0)},
      {1, kHeight / 2, TileColor(kSideWall, 0)},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(Near(pixels, row.x, row.y, row.color));
  }
}

TEST_P(SceneFamilyTest, TwoMirrorsOnScreenBothDraw) {
  qenFixtures::LevelBuilder builder;
  builder.AddSector({{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 0, -8192);
  builder.Commit();
  for (wall_s& wall : g_nWalls) {
    wall.picnum = kSideWall;
  }
  g_nWalls[0].picnum = g_nWalls[1].picnum = 504;
  g_nSectors[0].floor.picnum = kFloor;
  g_nSectors[0].ceiling.picnum = kCeiling;
  PrepareLevel();
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  const std::vector<uint8_t> pixels = DrawFrame();
  for (float x : {32.0f, 96.0f}) {
    const qenVec3 at = OnScreen(x, 0.0f, 32.0f);
    EXPECT_TRUE(Near(pixels, static_cast<int>(at.x), static_cast<int>(at.y), TileColor(kSideWall, 0))) << x;
  }
}

TEST_P(SceneFamilyTest, APortalShowsItsTargetRoomDarkenedByTheTargetsShade) {
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddSector(qenFixtures::SquareLoop(4096, 0, 1024), 0, -8192);
  builder.Commit();
  for (wall_s& wall : g_nWalls) {
    wall.picnum = kSideWall;
  }
  g_nWalls[4].picnum = 0;
  qenFixtures::AttachXWall(0);
  g_nWalls[0].type = 501;
  g_nWalls[0].overpicnum = 504;
  g_nWalls[0].hitag = 6;
  g_nWalls[6].shade = 16;
  for (sector_s& sector : g_nSectors) {
    sector.floor.picnum = kFloor;
    sector.ceiling.picnum = kCeiling;
  }
  PrepareLevel();
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  const std::vector<uint8_t> pixels = DrawFrame();
  ASSERT_NE(TileColor(0, 16), TileColor(0, 0));
  EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 2, TileColor(0, 16)));
  EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 2 - 22, TileColor(kCeiling, 16)));
}

TEST_P(SceneFamilyTest, AMirrorBehindAPillarShowsNothingWhereThePillarIs) {
  qenFixtures::LevelBuilder builder;
  builder.AddSector(qenFixtures::SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddLoop({{384, 128}, {384, 320}, {640, 320}, {640, 128}});
  builder.Commit();
  for (wall_s& wall : g_nWalls) {
    wall.picnum = wall.index == 5 ? 0 : (wall.index >= 4 ? kPicture : kSideWall);
  }
  g_nWalls[0].picnum = 504;
  g_nSectors[0].floor.picnum = kFloor;
  g_nSectors[0].ceiling.picnum = kCeiling;
  PrepareLevel();
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  const std::vector<uint8_t> pixels = DrawFrame();
  EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 2, TileColor(0, 0)));
  EXPECT_TRUE(Near(pixels, 30, kHeight / 2, TileColor(kSideWall, 0)));
}

TEST_P(SceneFamilyTest, AMirrorShowsASpriteBehindTheEyesLeftShoulderInItsLeftHalf) {
  Room(0);
  g_nWalls[0].picnum = 504;
  PlayerMgr()->InitLocalPlayers(1);
  m_world.Body(0, 0.0f);
  m_world.Picture(320, 800, -2048, 64, qenVec3(40.0f, -100.0f, 16.0f));
  const std::vector<uint8_t> pixels = DrawFrame();
  // The last scene built is the mirror's; its image lies where the main view sees the
  // point reflected in the mirror's plane.
  ASSERT_EQ(SpriteVertices().size(), 4u);
  const qenVec3 centre = SpriteCentre();
  const qenVec3 at = OnScreen(centre.x, -centre.y, centre.z);
  EXPECT_LT(at.x, kWidth / 2.0f);
  EXPECT_TRUE(Near(pixels, static_cast<int>(at.x), static_cast<int>(at.y), TileColor(kPicture, 0)));
}

// OpenGL runs the same scenes in SceneGLTest.
INSTANTIATE_TEST_SUITE_P(Vulkan, SceneFamilyTest, ::testing::Values("vulkan"), qenFamilyTest::FamilyName);

}  // namespace
