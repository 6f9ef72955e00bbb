// The HUD target on OpenGL (SDL's offscreen driver, llvmpipe), whose textures have their
// origin at the lower left: a fixture tile drawn between the push and the pop comes out
// upright on the window, at the rows the status-bar scaling puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/TextureManager.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/RenderView.h"
#include "game/flow/Game.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtTiles.h"
#include "game/view/Viewport.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/fixtures/GameGLTest.h"

namespace {

constexpr int kTargetWidth = 320;
constexpr int kTargetHeight = 240;

class HudTargetGLTest : public qenGLTest::GameGLTest {
 protected:
  int WindowWidth() const override { return kTargetWidth; }
  int WindowHeight() const override { return kTargetHeight; }
  void SetUp() override {
    GameGLTest::SetUp();
    // The usual HUD view of a 4:3 window: the player's view over all of it, 320 x 240
    // units, y x 1.2 - 48 for the status bar.
    m_player = PlayerMgr()->GetPlayer(0);
    ASSERT_NE(PlayerView(m_player), nullptr);
    PlayerView(m_player)->ComputeRect(kTargetWidth, kTargetHeight);
  }

  qenSkarnPlayer* m_player = nullptr;
};

TEST_F(HudTargetGLTest, ATileInTheTargetComesOutUprightAtTheStretchedRows) {
  ASSERT_TRUE(ctx().IsTextureOriginLowerLeft());
  // Tile 0: 16 x 16, index 250 in the top half and 60 in the bottom half.
  LoadTiles({qenFixture::MakeArt(0, {qenFixture::ArtTile(16, 16, [](uint32_t, uint32_t y) {
                                 return y < 8 ? 250 : 60;
                               })})});
  qenSkarnArtTileRenderResource* tile = nullptr;
  qenSkarnArtTileRenderResource::AssignRef(tile, new qenSkarnArtTileRenderResource(0));
  tile->InitResource();

  state().UnbindRenderTarget();
  state().ResetViewport();
  // The window blue; the frame's clear colour left opaque black, as the scene target
  // leaves it: the target is still cleared transparent, so the window shows around the
  // tile.
  state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  state().Clear(15);
  state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // The HUD frame's own state: no culling, no depth or stencil tests.
  state().SetCull(false);
  qenRenderUtils::ResetDepthStencilState();
  qenSkarnHudPushRenderTargetWidget(m_player).Draw();
  ASSERT_NE(HudRenderTarget(), nullptr);
  // Target rows 100 to 140 across the 4:3 area.
  qenRHI::cShaders->BindDefaultShader();
  tile->Draw(0.0f, 100.0f, qenColor_t{255, 255, 255, 255}, 320.0f, 40.0f, false);
  qenSkarnHudPopRenderTargetWidget(m_player).Draw();

  std::vector<uint8_t> pixels(static_cast<size_t>(kTargetWidth * kTargetHeight * 4), 0xCD);
  void* destination = pixels.data();
  state().ResetViewport();
  state().ReadPixels(&destination);
  // Column 160 at a window row counted from the top.
  auto at = [&](int row) { return qenGLTest::Hex(&pixels[static_cast<size_t>(((kTargetHeight - 1 - row) * kTargetWidth + 160) * 4)]); };
  // Target row r lands on window row 1.2 r - 48: the top half of the tile (index 250,
  // white through the tile texture) on 72..96, the bottom half (index 60) on 96..120,
  // the window's blue above and below, through the transparent target.
  const std::string bright = "FFFFFFFF";
  const std::string dark = "00FFFFFF";
  const std::string clear = "0000FFFF";
  EXPECT_EQ(at(60), clear);
  EXPECT_EQ(at(71), clear);
  EXPECT_EQ(at(73), bright);
  EXPECT_EQ(at(94), bright);
  EXPECT_EQ(at(97), dark);
  EXPECT_EQ(at(119), dark);
  EXPECT_EQ(at(121), clear);
  EXPECT_EQ(at(200), clear);
  qenSkarnArtTileRenderResource::ReleaseRef(tile);
  qenRenderCommandList::FlushCommands();
}

// The composite shows the target only where the widgets drew (scissored to those areas,
// the rest of the window blending nothing): every byte of the window is what the whole
// quad gives, for tiles apart, a translucent one over another, and one at the edge.
TEST_F(HudTargetGLTest, TheCompositeCutToTheDrawnAreasGivesTheWindowOfTheWholeQuad) {
  LoadTiles({qenFixture::MakeArt(0, {qenFixture::ArtTile(16, 16, [](uint32_t x, uint32_t y) {
                                   return (x + y) % 5 == 0 ? 255 : 40 + x * 8 + y;
                                 })})});
  qenSkarnArtTileRenderResource* tile = nullptr;
  qenSkarnArtTileRenderResource::AssignRef(tile, new qenSkarnArtTileRenderResource(0));
  tile->InitResource();
  auto frame = [&](bool wholeQuad) {
    state().UnbindRenderTarget();
    state().ResetViewport();
    state().SetClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    state().Clear(15);
    state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    state().SetCull(false);
    qenRenderUtils::ResetDepthStencilState();
    qenSkarnHudPushRenderTargetWidget(m_player).Draw();
    qenRHI::cShaders->BindDefaultShader();
    tile->Draw(10.0f, 20.0f, qenColor_t{255, 255, 255, 255}, 40.0f, 24.0f, false);
    tile->Draw(200.0f, 190.0f, qenColor_t{255, 255, 255, 255}, 120.0f, 50.0f, false);
    state().SetBlend(true);
    tile->Draw(220.0f, 180.0f, qenColor_t{255, 255, 255, 96}, 30.0f, 30.0f, false);
    state().SetBlend(false);
    tile->Draw(-20.0f, 230.0f, qenColor_t{255, 255, 255, 255}, 30.0f, 30.0f, false);
    if (wholeQuad) {
      // A draw the probe cannot place keeps the whole quad.
      qenDrawBounds::AddIndexed(nullptr, 0, nullptr, 0, 3);
    }
    qenSkarnHudPopRenderTargetWidget(m_player).Draw();
    state().SetScissor(false);
    std::vector<uint8_t> pixels(static_cast<size_t>(kTargetWidth * kTargetHeight * 4), 0xCD);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return pixels;
  };
  const std::vector<uint8_t> cut = frame(false);
  const std::vector<uint8_t> whole = frame(true);
  size_t differing = 0;
  for (size_t i = 0; i < cut.size(); i++) {
    differing += cut[i] != whole[i] ? 1 : 0;
  }
  EXPECT_EQ(differing, 0u);
  // The tiles are in the picture: the window's own colour is not everywhere.
  EXPECT_NE(std::count(whole.begin(), whole.end(), whole[0]), static_cast<std::ptrdiff_t>(whole.size()));
  qenSkarnArtTileRenderResource::ReleaseRef(tile);
  qenRenderCommandList::FlushCommands();
}

}  // namespace
