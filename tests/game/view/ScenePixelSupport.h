#pragma once
// The world drawn on a real back end: a room of single-colour tiles drawn through the world
// programs, read back from the window and compared with the colours the art tiles give for
// the same tile, shade and palette. `ScenePixelTest<Device>` takes the back end's device
// fixture (its SetUp starts the adapter on a window of PixelWidth() x PixelHeight(), its
// TearDown stops it) and serves the base package's programs through ServeFile; the scene
// cases are member functions, so every back end runs the same cases with the same expected
// pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/MemoryPool.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rhi/RHI.h"
#include "game/flow/Game.h"
#include "game/core/GamePath.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/Palette.h"
#include "game/resources/RFF.h"
#include "game/view/SceneDraw.h"
#include "game/view/Sky.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/support/QenTest.h"

namespace qenScenePixels {

using namespace qenSkarnLevel;
using qenFixture::ArtTile;
using qenFixture::MakeArt;

// A file of the source tree (QEN_TEST_SOURCE_DIR, else the working folder).
inline std::string ReadSource(const std::string& relative) {
  const char* root = std::getenv("QEN_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Four bytes of an RGBA8 pixel as "RRGGBBAA".
inline std::string Hex(const uint8_t* p) {
  char text[16];
  std::snprintf(text, sizeof(text), "%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
  return text;
}

// Stencil operations of the render interface: 0 replaces, 1 keeps.
inline constexpr int32_t kStencilReplace = 0, kStencilKeep = 1;
inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;
// Single-colour tiles: 1 walls facing +y, 2 walls facing -y, 3 other walls, 4 floor,
// 5 ceiling, 6 a picture, 7 a sky; each of its own palette index.
inline constexpr int16_t kNorthWall = 1, kSouthWall = 2, kSideWall = 3, kFloor = 4, kCeiling = 5,
                         kPicture = 6, kSky = 7;

// The sprite vertices of the last scene (byte 3 is 255 for sprites), before they are drawn.
inline std::vector<qenSkarnPoolVertex> g_spriteVertices;
inline void RecordSpritesAndDraw(const sceneDrawLists_t& lists) {
  g_spriteVertices.clear();
  for (uint32_t i = 0; i < lists.numVertices; i++) {
    if (lists.vertices[i].color[3] == 255) {
      g_spriteVertices.push_back(lists.vertices[i]);
    }
  }
  qenSkarnSceneDraw::RecordSceneDraws(lists);
}

inline std::string& Base() {
  static std::string s_base;
  return s_base;
}

template <class Device>
class ScenePixelTest : public Device {
 protected:
  // The window's size in pixels (the back end's fixture opens its window at this size).
  virtual int PixelWidth() const { return kWidth; }
  virtual int PixelHeight() const { return kHeight; }
  // Hands a package file (the programs) to the back end's test device.
  virtual void ServeFile(const std::string& name, const std::string& text) = 0;
  // Tiles 0 to LastTile() are made, each of one colour.
  virtual int LastTile() const { return kSky; }
  static qenRHIState& Gpu() { return *qenRHI::cState; }

  void SetUp() override {
    Device::SetUp();
    if (this->HasFatalFailure()) {
      return;
    }
    // Every program of the base package (world, sky, post effects) and the shared source.
    const char* root = std::getenv("QEN_TEST_SOURCE_DIR");
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(root ? root : ".") + "/base/progs")) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file()) {
        ServeFile("progs/" + name, ReadSource("base/progs/" + name));
      }
    }
    cvarGameThreadRenderCommands.Set("0");
    qenRenderCommandList::RefreshCachedFlag();
    Renderer_Init();

    Base() = m_base.Str();
    cvarBasePath.Set(m_base.Str().c_str());
    SetBasePathSource([]() { return qenStr(Base().c_str()); });
    qenSkarnGame::g_gamePath = "/";
    qenSkarnGame::g_levelTics = 0;
    ArtTiles()->PurgeForTests();
    std::vector<qenFixture::artTileSpec_t> tiles;
    for (int t = 0; t <= LastTile(); t++) {
      // Bright colours of the test palette (never 255, the transparent index).
      const uint8_t index = static_cast<uint8_t>(t <= kSky ? 215 - t * 7 : 16 + t % 200);
      // The sky tile alone fills the sky picture's 1024 columns.
      tiles.push_back(ArtTile(t == kPicture ? 16 : (t == kSky ? 1024 : 64), t == kPicture ? 16 : 64,
                              [index](uint32_t, uint32_t) { return index; }));
    }
    m_base.Write("tiles000.art", MakeArt(0, tiles));
    ArtTiles()->OnGameInit();
    m_base.Write("TABLES.RFF", qenFixture::BuildRff(qenFixture::PaletteTableLumps()));
    g_cRFF.AddFile("TABLES.RFF");
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ArtTiles()->GetPageSet(0).OnRestart();
    ArtTiles()->GetPageSet(1).OnRestart();
    ResetPlayerMgr();
    // The pool may hold buffers of an earlier test's device.
    VertexPool().ResetForTests();
    m_visibility = g_visibility;
    g_visibility = 0;
  }

  void TearDown() override {
    g_visibility = m_visibility;
    Cvar_Set("r_ambientOcclusion", "0");
    Cvar_Set("r_visualizeAO", "0");
    qenSkarnSceneDraw::KeepSceneTargetForTests() = false;
    for (qenSkarnObject& body : m_bodies) {
      body.m_pSpriteOwner = nullptr;
    }
    m_sprite.m_pSpriteOwner = nullptr;
    for (uint32_t i = 0; i < 8; i++) {
      PlayerMgr()->GetPlayer(i)->m_pObject = nullptr;
    }
    ResetPlayerMgr();
    SceneDrawHook() = qenSkarnSceneDraw::RecordSceneDraws;
    qenSkarnSceneDraw::ReleaseSceneTarget();
    qenSkarnSkyResource::ReleaseCurrent();
    qenRenderCommandList::FlushCommands();
    VertexPool().ResetForTests();
    qenSkarnLevel::Clear();
    ArtTiles()->PurgeForTests();
    g_cRFF.OnShutdown();
    SetBasePathSource(nullptr);
    cvarBasePath.ResetToDefault();
    qenFixtures::ShutdownRendererForNextTest();
    Device::TearDown();
  }

  // One room of 128 x 128 world units, floor 0, ceiling 64; walls facing +y and -y carry
  // their own tiles.
  static void Room(int8_t wallShade) {
    qenFixtures::BuildSquare(1024);
    for (wall_s& wall : g_nWalls) {
      const wall_s& next = g_nWalls[static_cast<uint32_t>(wall.point2)];
      // Map y 0 is world y 0, the far end when looking along +y.
      wall.picnum = wall.y == next.y ? (wall.y == 0 ? kNorthWall : kSouthWall) : kSideWall;
      wall.shade = wallShade;
    }
    g_nSectors[0].floor.picnum = kFloor;
    g_nSectors[0].ceiling.picnum = kCeiling;
    PrepareLevel();
  }

  // The room under a parallax sky of the given shade, with the sky's resources built.
  static void SkyRoom(int8_t skyShade) {
    Room(0);
    g_nSectors[0].ceiling.cstat |= SF_PARALLAX;
    g_nSectors[0].ceiling.picnum = kSky;
    g_nSectors[0].ceiling.shade = skyShade;
    BuildSky();
  }

  static void BuildSky() {
    qenSkarnSkyResource::BuildResources();
    qenRenderCommandList::FlushCommands();
  }

  // Player n's body at the centre of the room, eye at mid-height, turned by yaw.
  void Body(uint32_t n, float yaw, float roll = 0.0f) {
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, 512, 512, 0);
    sprite->cstat |= SPRF_INVISIBLE;
    qenSkarnObject& body = m_bodies[n];
    body.m_pSpriteOwner = sprite;
    body.SetOrigin(qenVec3(64.0f, -64.0f, 32.0f));
    body.m_yaw = yaw;
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(n);
    player->m_pObject = &body;
    player->m_fViewHeight = 32.0f;
    player->m_vViewOffset = qenVec3(0.0f, roll, 0.0f);
    PlayerView(player)->m_fFovOverride = 90.0f;
    PlayerView(player)->UpdateFromPlayer(true, qenVec3());
  }

  // The picture tile as a face sprite of sector 0 with this fixture's object at `origin`;
  // the scene's sprite vertices are recorded before each draw.
  sprite_s* Picture(int32_t mapX, int32_t mapY, uint8_t repeat, const qenVec3& origin) {
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, mapX, mapY, -2048);
    sprite->picnum = kPicture;
    sprite->xrepeat = sprite->yrepeat = repeat;
    sprite->object = &m_sprite;
    m_sprite.m_pSpriteOwner = sprite;
    m_sprite.SetOrigin(origin);
    // Placed, not moved there: the scene draws the interpolated position.
    m_sprite.m_originInterpolant.Reset();
    SceneDrawHook() = RecordSpritesAndDraw;
    return sprite;
  }

  // The frame into the window, read back (bottom row first).
  std::vector<uint8_t> DrawFrame() {
    DrawLocalPlayerViews();
    std::vector<uint8_t> pixels(static_cast<size_t>(PixelWidth() * PixelHeight() * 4), 0xCD);
    void* destination = pixels.data();
    Gpu().ResetViewport();
    Gpu().ReadPixels(&destination);
    return pixels;
  }

  // Where player 0's view puts a world point in the window.
  static qenVec3 OnScreen(float x, float y, float z) {
    return PlayerView(PlayerMgr()->GetPlayer(0))->GetRenderView().ProjectToWindow(qenVec3(x, y, z));
  }

  // The colour the art tiles give for a tile at a shade (palette 0, shade table 0).
  static std::vector<int> TileColor(int16_t tile, int32_t shade) {
    std::unique_ptr<uint8_t[]> rgba = ArtTiles()->GetTileRGBA(tile, 0, 0, shade);
    return rgba ? std::vector<int>{rgba[0], rgba[1], rgba[2]} : std::vector<int>{};
  }
  // Whether the pixel at (x, y from the top) is the colour, within 3 per channel.
  static ::testing::AssertionResult Near(const std::vector<uint8_t>& pixels, int x, int yFromTop,
                                         const std::vector<int>& color) {
    const uint8_t* p = &pixels[static_cast<size_t>(((kHeight - 1 - yFromTop) * kWidth + x) * 4)];
    if (color.size() == 3 && std::abs(p[0] - color[0]) <= 3 && std::abs(p[1] - color[1]) <= 3 &&
        std::abs(p[2] - color[2]) <= 3) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << yFromTop << ") is " << Hex(p) << ", expected "
           << (color.size() == 3 ? color[0] : -1) << " " << (color.size() == 3 ? color[1] : -1) << " "
           << (color.size() == 3 ? color[2] : -1);
  }

  void AWallFillsItsProjectedSpanWithFloorAndCeilingAroundIt() {
    Room(32);
    ASSERT_NE(TileColor(kNorthWall, 32), TileColor(kNorthWall, 0));
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    const std::vector<uint8_t> pixels = DrawFrame();
    // Where the view puts the top and bottom of the far wall in the middle column.
    const int top = static_cast<int>(OnScreen(64.0f, 0.0f, 64.0f).y);
    const int bottom = static_cast<int>(OnScreen(64.0f, 0.0f, 0.0f).y);
    ASSERT_GT(top, 4);
    ASSERT_LT(bottom, kHeight - 4);
    const std::vector<int> wall = TileColor(kNorthWall, 32);
    for (int y : {top + 2, kHeight / 2, bottom - 2}) {
      EXPECT_TRUE(Near(pixels, kWidth / 2, y, wall));
    }
    EXPECT_TRUE(Near(pixels, kWidth / 2, top - 2, TileColor(kCeiling, 0)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, bottom + 2, TileColor(kFloor, 0)));
  }

  void TheSkyDomePaintsOnlyWhereTheStencilHoldsTwo() {
    SkyRoom(0);
    qenSkarnSkyRenderResource* sky = qenSkarnSkyResource::GetCurrent();
    ASSERT_NE(sky, nullptr);
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    DrawFrame();
    qenRenderView view = PlayerView(PlayerMgr()->GetPlayer(0))->GetRenderView();
    // The window cleared, its left half marked with stencil 2 by a quad (a clear would
    // ignore the scissor).
    qenRHIState& gl = Gpu();
    gl.UnbindRenderTarget();
    gl.ResetViewport();
    gl.SetScissor(false);
    gl.SetColorMask(1);
    gl.SetStencilMask(0xFF);
    gl.SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.SetClearStencil(0);
    gl.Clear(RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL);
    qenRenderUtils::ResetDepthStencilState();
    gl.SetCull(false);
    gl.SetColorMask(0);
    gl.SetStencilTest(true);
    gl.SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, 2, 0xFF, kStencilKeep, kStencilKeep, kStencilReplace,
                        kStencilKeep, kStencilKeep, kStencilReplace);
    qenRHI::cShaders->BindDefaultShader();
    qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
    qenBatchedVertices::AddQuad(0.0f, 0.0f, 0.0f, kWidth / 2.0f, kHeight, 0.0f, 0.0f, 1.0f, 1.0f,
                                qenColor_t{255, 255, 255, 255});
    qenBatchedVertices::DrawTriangles();
    gl.SetColorMask(1);
    view.SetupView();
    const std::vector<int> sky8 = TileColor(kSky, 8);
    ASSERT_NE(sky8, TileColor(kSky, 0));
    sky->Draw(view.m_modelView, view.m_origin.x, view.m_origin.y, view.m_origin.z, 8, 0, 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4), 0xCD);
    void* destination = pixels.data();
    gl.ReadPixels(&destination);
    // At the horizon the dome is at full brightness: the tile's colour at the shade.
    EXPECT_TRUE(Near(pixels, kWidth / 4, kHeight / 2, sky8));
    EXPECT_TRUE(Near(pixels, kWidth * 3 / 4, kHeight / 2, {0, 0, 0}));
  }

  void TheSkyShowsAboveTheWallsOfAParallaxRoom() {
    SkyRoom(8);
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    // The eye near the ceiling: just above the far wall's top the dome is at full brightness.
    PlayerMgr()->GetPlayer(0)->m_fViewHeight = 56.0f;
    PlayerView(PlayerMgr()->GetPlayer(0))->UpdateFromPlayer(true, qenVec3());
    const std::vector<uint8_t> pixels = DrawFrame();
    const int top = static_cast<int>(OnScreen(64.0f, 0.0f, 64.0f).y);
    ASSERT_GT(top, 6);
    EXPECT_TRUE(Near(pixels, kWidth / 2, top - 3, TileColor(kSky, 8)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, top + 3, TileColor(kNorthWall, 0)));
  }

  // A frame drawn straight into the window (no pass reads the scene) has every byte of the
  // same frame drawn into the scene target and copied over: a sky, a mirror through the
  // stencil and a translucent sprite.
  void TheFrameStraightIntoTheWindowIsTheFrameThroughTheSceneTarget() {
    SkyRoom(8);
    g_nWalls[0].picnum = 504;
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    Picture(512, 256, 255, qenVec3(64.0f, -32.0f, 16.0f))->cstat = SPRF_TRANSLUCENT;
    const std::vector<uint8_t> direct = DrawFrame();
    EXPECT_EQ(qenSkarnSceneDraw::GetSceneTarget(), nullptr) << "no scene target, no copy";
    qenSkarnSceneDraw::KeepSceneTargetForTests() = true;
    const std::vector<uint8_t> throughTarget = DrawFrame();
    qenSkarnSceneDraw::KeepSceneTargetForTests() = false;
    EXPECT_NE(qenSkarnSceneDraw::GetSceneTarget(), nullptr);
    ASSERT_EQ(direct.size(), throughTarget.size());
    size_t differing = 0;
    for (size_t i = 0; i < direct.size(); i++) {
      differing += direct[i] != throughTarget[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "bytes of " << direct.size();
  }

  void TwoLocalPlayersDrawTheUpperAndLowerHalves() {
    Room(0);
    PlayerMgr()->InitLocalPlayers(2);
    Body(0, 0.0f);
    Body(1, 3.14159265f);
    const std::vector<uint8_t> pixels = DrawFrame();
    EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 4, TileColor(kNorthWall, 0)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight * 3 / 4, TileColor(kSouthWall, 0)));
  }

  void OcclusionRunsOnOneViewAndCanReplaceThePicture() {
    Room(0);
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    const std::vector<int> wall = TileColor(kNorthWall, 0);
    Cvar_Set("r_ambientOcclusion", "1");
    const std::vector<uint8_t> occluded = DrawFrame();
    // The flat middle of a wall is not occluded.
    EXPECT_TRUE(Near(occluded, kWidth / 2, kHeight / 2, wall));
    Cvar_Set("r_visualizeAO", "1");
    const std::vector<uint8_t> shown = DrawFrame();
    const uint8_t* p = &shown[static_cast<size_t>(((kHeight / 2) * kWidth + kWidth / 2) * 4)];
    EXPECT_FALSE(Near(shown, kWidth / 2, kHeight / 2, wall)) << "the occlusion result replaces the scene";
    EXPECT_EQ(p[0], p[1]);
  }

  void APictureThroughTheRGBAProgramTakesItsShadeAndBrightness() {
    qenRefCountPtr<qenRHI2DTexture> picture;
    artTile_t* tile = nullptr;
    ArtTiles()->CreateTileTexture(picture, kPicture, &tile);
    ASSERT_NE(tile, nullptr);
    auto draw = [&](qenColor_t color) {
      qenRHIState& gl = Gpu();
      gl.UnbindRenderTarget();
      gl.ResetViewport();
      gl.SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      gl.Clear(15);
      qenRenderUtils::ResetDepthStencilState();
      gl.SetBlend(false);
      gl.SetCull(false);
      WorldShaderRGBANoFog().Bind();
      g_cColormaps.BindColormapTexture();
      g_cPalettes.BindPaletteTexture(0);
      gl.SetTextureUnit(0);
      gl.BindTexture(picture.Get());
      qenRenderUtils::SetOrthoProjection(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight));
      qenBatchedVertices::AddQuad(0.0f, 0.0f, 0.0f, kWidth, kHeight, 0.0f, 0.0f, 1.0f, 1.0f, color);
      qenBatchedVertices::DrawTriangles();
      std::vector<uint8_t> pixels(static_cast<size_t>(kWidth * kHeight * 4), 0xCD);
      void* destination = pixels.data();
      gl.ReadPixels(&destination);
      return pixels;
    };
    const std::vector<int> full = TileColor(kPicture, 0);
    EXPECT_TRUE(Near(draw(qenColor_t{128, 255, 0, 255}), kWidth / 2, kHeight / 2, full));
    const std::vector<int> half = {full[0] * 128 / 255, full[1] * 128 / 255, full[2] * 128 / 255};
    EXPECT_TRUE(Near(draw(qenColor_t{128, 128, 0, 255}), kWidth / 2, kHeight / 2, half));
  }

  void AFaceSpriteShowsItsColourAndATranslucentOneIsBlended() {
    Room(0);
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    // A picture half-way to the far wall, straight ahead.
    sprite_s* sprite = Picture(512, 256, 255, qenVec3(64.0f, -32.0f, 16.0f));
    const std::vector<int> picture = TileColor(kPicture, 0);
    // What lies behind the sprite's centre, drawn without it.
    sprite->cstat = SPRF_INVISIBLE;
    const std::vector<uint8_t> behind = DrawFrame();
    for (bool translucent : {false, true}) {
      sprite->cstat = translucent ? SPRF_TRANSLUCENT : 0;
      const std::vector<uint8_t> pixels = DrawFrame();
      ASSERT_EQ(g_spriteVertices.size(), 4u);
      qenVec3 centre;
      for (const qenSkarnPoolVertex& v : g_spriteVertices) {
        centre = centre + qenVec3(v.x, v.y, v.z) * 0.25f;
      }
      const qenVec3 at = PlayerView(PlayerMgr()->GetPlayer(0))->GetRenderView().ProjectToWindow(centre);
      std::vector<int> expected = picture;
      if (translucent) {
        const uint8_t* back = &behind[static_cast<size_t>(
            ((kHeight - 1 - static_cast<int>(at.y)) * kWidth + static_cast<int>(at.x)) * 4)];
        for (int c = 0; c < 3; c++) {
          expected[c] = (picture[c] * 87 + back[c] * (255 - 87)) / 255;
        }
      }
      EXPECT_TRUE(Near(pixels, static_cast<int>(at.x), static_cast<int>(at.y), expected)) << translucent;
    }
  }

  void AMirrorShowsTheRoomBehindTheEyeInsideItsOwnScreenArea() {
    // The far wall is a mirror; the east wall gets a tile of its own.
    Room(0);
    g_nWalls[0].picnum = 504;
    g_nWalls[1].picnum = 0;
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    const std::vector<uint8_t> pixels = DrawFrame();
    const int top = static_cast<int>(OnScreen(64.0f, 0.0f, 64.0f).y);
    const int bottom = static_cast<int>(OnScreen(64.0f, 0.0f, 0.0f).y);
    const int left = static_cast<int>(OnScreen(0.0f, 0.0f, 32.0f).x);
    const int right = static_cast<int>(OnScreen(128.0f, 0.0f, 32.0f).x);
    ASSERT_GT(top, 8);
    ASSERT_LT(bottom, kHeight - 8);
    // In the mirror's middle the wall behind the eye, 192 units from the reflected eye;
    // above and below it the reflected ceiling and floor.
    EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 2, TileColor(kSouthWall, 0)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, top + 3, TileColor(kCeiling, 0)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, bottom - 3, TileColor(kFloor, 0)));
    // Left and right stay: the mirror turns the picture, the east wall is still on the right.
    EXPECT_TRUE(Near(pixels, right - 3, kHeight / 2, TileColor(0, 0)));
    EXPECT_TRUE(Near(pixels, left + 3, kHeight / 2, TileColor(kSideWall, 0)));
    // Outside the mirror the room's own colours.
    EXPECT_TRUE(Near(pixels, kWidth / 2, top - 3, TileColor(kCeiling, 0)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, bottom + 3, TileColor(kFloor, 0)));
    EXPECT_TRUE(Near(pixels, 1, kHeight / 2, TileColor(kSideWall, 0)));
  }

  void TwoMirrorsOnScreenBothDraw() {
    // The far side of the room is two walls, both mirrors; each reflects a side wall at its
    // middle.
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
    Body(0, 0.0f);
    const std::vector<uint8_t> pixels = DrawFrame();
    for (float x : {32.0f, 96.0f}) {
      const qenVec3 at = OnScreen(x, 0.0f, 32.0f);
      EXPECT_TRUE(Near(pixels, static_cast<int>(at.x), static_cast<int>(at.y), TileColor(kSideWall, 0))) << x;
    }
  }

  void APortalShowsItsTargetRoomDarkenedByTheTargetsShade() {
    // Room A's far wall is a portal to the back of room C's south wall: the view out of it
    // looks across C at C's north wall (tile 0).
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
    Body(0, 0.0f);
    const std::vector<uint8_t> pixels = DrawFrame();
    ASSERT_NE(TileColor(0, 16), TileColor(0, 0));
    EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 2, TileColor(0, 16)));
    // C's ceiling above it, darkened the same way.
    EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 2 - 22, TileColor(kCeiling, 16)));
  }

  void AMirrorBehindAPillarShowsNothingWhereThePillarIs() {
    // A pillar stands between the eye and the mirror on the far wall; its face toward the
    // eye has tile 0, its other faces the picture's tile.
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
    Body(0, 0.0f);
    const std::vector<uint8_t> pixels = DrawFrame();
    EXPECT_TRUE(Near(pixels, kWidth / 2, kHeight / 2, TileColor(0, 0)));
    // Beside the pillar the mirror shows the west wall.
    EXPECT_TRUE(Near(pixels, 30, kHeight / 2, TileColor(kSideWall, 0)));
  }

  void AMirrorShowsASpriteBehindTheEyesLeftShoulderInItsLeftHalf() {
    Room(0);
    g_nWalls[0].picnum = 504;
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    // A picture 36 units behind the eye and 24 to its left.
    Picture(320, 800, 64, qenVec3(40.0f, -100.0f, 16.0f));
    const std::vector<uint8_t> pixels = DrawFrame();
    // The last scene built is the mirror's.
    ASSERT_EQ(g_spriteVertices.size(), 4u);
    qenVec3 centre;
    for (const qenSkarnPoolVertex& v : g_spriteVertices) {
      centre = centre + qenVec3(v.x, v.y, v.z) * 0.25f;
    }
    // Its image lies where the main view sees the point reflected in the mirror's plane.
    const qenVec3 at = OnScreen(centre.x, -centre.y, centre.z);
    EXPECT_LT(at.x, kWidth / 2.0f);
    EXPECT_TRUE(Near(pixels, static_cast<int>(at.x), static_cast<int>(at.y), TileColor(kPicture, 0)));
  }

  void ALinkedFloorShowsTheRoomBelowWithItsEdgesMeetingTheRoomAbove() {
    // Room A (sector 0) with its floor linked to room B (sector 1), built far away and 64
    // units lower; B's walls have tile 0, A's their own tiles.
    qenFixtures::LevelBuilder builder;
    builder.AddSector(qenFixtures::SquareLoop(0, 0, 1024), 0, -8192);
    builder.AddSector(qenFixtures::SquareLoop(4096, 0, 1024), 16384, 8192);
    builder.Commit();
    for (wall_s& wall : g_nWalls) {
      const wall_s& next = g_nWalls[static_cast<uint32_t>(wall.point2)];
      wall.picnum = wall.sectorOwner == 1
                        ? 0
                        : (wall.y == next.y ? (wall.y == 0 ? kNorthWall : kSouthWall) : kSideWall);
    }
    for (sector_s& sector : g_nSectors) {
      sector.floor.picnum = kFloor;
      sector.ceiling.picnum = kCeiling;
    }
    // Markers on the linked planes: A's floor (type 7) and B's ceiling (type 6).
    sprite_s* upper = qenFixtures::LevelBuilder::AddSprite(0, 512, 512, 0, 7);
    sprite_s* lower = qenFixtures::LevelBuilder::AddSprite(1, 4608, 512, 8192, 6);
    AllocXSprite(upper->index)->data1 = 5;
    AllocXSprite(lower->index)->data1 = 5;
    g_nSectors[0].floor.picnum = 504;
    g_nSectors[1].ceiling.picnum = 504;
    PrepareLevel();
    PlayerMgr()->InitLocalPlayers(1);
    for (float roll : {0.0f, 0.35f}) {
      SCOPED_TRACE(roll);
      Body(0, 0.0f, roll);
      const std::vector<uint8_t> pixels = DrawFrame();
      // Along the far wall's middle, above the linked floor A's wall, below it B's: the
      // lower room continues the upper one where the rolled view puts it.
      for (float x : {40.0f, 64.0f, 88.0f}) {
        const qenVec3 above = OnScreen(x, 0.0f, 5.0f);
        const qenVec3 below = OnScreen(x, 0.0f, -7.0f);
        ASSERT_GT(below.y, 0.0f);
        ASSERT_LT(below.y, kHeight - 1.0f);
        EXPECT_TRUE(
            Near(pixels, static_cast<int>(above.x), static_cast<int>(above.y), TileColor(kNorthWall, 0)))
            << x;
        EXPECT_TRUE(Near(pixels, static_cast<int>(below.x), static_cast<int>(below.y), TileColor(0, 0))) << x;
      }
      m_bodies[0].m_pSpriteOwner = nullptr;
    }
  }

  void AMirrorShowsTheSkyOfTheMirroredRoom() {
    // A parallax room whose north wall is a mirror: in the mirror, above the reflected
    // south wall, the sky; above the mirror the room's own sky.
    SkyRoom(8);
    g_nWalls[0].picnum = 504;
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    const std::vector<uint8_t> pixels = DrawFrame();
    // The reflected south wall's top, seen where the main view puts its mirror image.
    const int reflectedTop = static_cast<int>(OnScreen(64.0f, 128.0f, 64.0f).y);
    const int mirrorTop = static_cast<int>(OnScreen(64.0f, 0.0f, 64.0f).y);
    ASSERT_GT(reflectedTop - 3, mirrorTop + 1);
    EXPECT_TRUE(Near(pixels, kWidth / 2, reflectedTop - 3, TileColor(kSky, 8)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, reflectedTop + 3, TileColor(kSouthWall, 0)));
    EXPECT_TRUE(Near(pixels, kWidth / 2, mirrorTop - 3, TileColor(kSky, 8)));
  }

  void TwoMirrorsShowTwoSkyGroupsOfTheMirroredRooms() {
    // Room A's far side is two mirrors; behind the eye A opens into room B. Both ceilings
    // are sky, A's at shade 8 and B's at shade 24: two sky groups in each mirror's view.
    qenFixtures::LevelBuilder builder;
    builder.AddSector({{0, 0}, {512, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 0, -8192);
    builder.AddSector(qenFixtures::SquareLoop(0, 1024, 1024), 0, -8192);
    builder.Commit();
    for (wall_s& wall : g_nWalls) {
      const wall_s& next = g_nWalls[static_cast<uint32_t>(wall.point2)];
      wall.picnum = wall.y == next.y ? kSouthWall : kSideWall;
    }
    g_nWalls[0].picnum = g_nWalls[1].picnum = 504;
    for (sector_s& sector : g_nSectors) {
      sector.floor.picnum = kFloor;
      sector.ceiling.picnum = kSky;
      sector.ceiling.cstat |= SF_PARALLAX;
    }
    g_nSectors[0].ceiling.shade = 8;
    g_nSectors[1].ceiling.shade = 24;
    PrepareLevel();
    BuildSky();
    PlayerMgr()->InitLocalPlayers(1);
    Body(0, 0.0f);
    const std::vector<uint8_t> pixels = DrawFrame();
    ASSERT_NE(TileColor(kSky, 8), TileColor(kSky, 24));
    // A reflected point shows where the main view puts its mirror image (y negated).
    auto reflected = [](float x, float y, float z) { return OnScreen(x, -y, z); };
    // Right mirror: B's south wall, 256 units behind the mirror, and B's sky above it.
    const qenVec3 wall = reflected(96.0f, -256.0f, 40.0f);
    const qenVec3 skyB = reflected(96.0f, -256.0f, 72.0f);
    // Left mirror: above A's west wall, A's sky.
    const qenVec3 skyA = reflected(0.0f, -64.0f, 80.0f);
    const float mirrorTop = OnScreen(32.0f, 0.0f, 64.0f).y;
    ASSERT_GT(skyB.x, kWidth / 2.0f);
    ASSERT_LT(skyA.x, kWidth / 2.0f);
    ASSERT_GT(skyA.y, mirrorTop + 2.0f);
    EXPECT_TRUE(Near(pixels, static_cast<int>(wall.x), static_cast<int>(wall.y), TileColor(kSouthWall, 0)));
    EXPECT_TRUE(Near(pixels, static_cast<int>(skyB.x), static_cast<int>(skyB.y), TileColor(kSky, 24)));
    EXPECT_TRUE(Near(pixels, static_cast<int>(skyA.x), static_cast<int>(skyA.y), TileColor(kSky, 8)));
  }

  qenTest::TempDir m_base;
  qenSkarnObject m_bodies[2];
  qenSkarnObject m_sprite;
  int32_t m_visibility = 0;
};

}  // namespace qenScenePixels
