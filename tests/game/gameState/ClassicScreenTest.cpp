// The classic screens of the game states on the null back end: the title picture, the
// loading screen through its 426 x 240 target and drawn straight, and what happens when
// a tile or palette 0 is missing.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "engine/rendering/BatchedVertices.h"
#include "engine/rhi/null/NullRHI.h"
#include "game/gameState/ChangeGame.h"
#include "game/gameState/ChangeLevel.h"
#include "game/gameState/ClassicScreen.h"
#include "game/gameState/LoadGame.h"
#include "game/gameState/TitleScreen.h"
#include "game/core/VertexPool.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

struct corner_t {
  float x, y;
};

// The warnings already given and the vertex pool outlive a test, so both are reset on the way in
// and on the way out. A test calls Load, draws one state, then reads the quads left in the pool
// and the calls the null back end logged.
class ClassicScreenTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    qenSkarnClassicScreen::ResetWarningsForTests();
    VertexPool().ResetForTests();
  }
  void TearDown() override {
    // The flip test's last pass leaves this flag true, so it goes back to false while the context
    // is still there. The cast gives null for an absent or different context, and the step is then
    // skipped.
    if (auto* context = dynamic_cast<qenRHIContextNull*>(qenRHI::cCtx)) {
      context->m_bTextureOriginLowerLeft = false;
    }
    qenSkarnClassicScreen::ResetWarningsForTests();
    VertexPool().ResetForTests();
    ArtTest::TearDown();
  }
  // Tiles 2038 (160 x 24), 2046 and 2049 (320 x 200), the ones between empty; the
  // palettes only when asked.
  void Load(bool palettes) {
    std::vector<qenFixture::artTileSpec_t> tiles;
    // A tile's number is 2038 plus its place in the vector: 2046 is entry 8 and 2049 entry 11. The
    // gaps need their 0 x 0 entries, or the later tiles would get the wrong numbers.
    for (int picnum = 2038; picnum <= 2049; picnum++) {
      const uint16_t w = picnum == 2038 ? 160 : (picnum == 2046 || picnum == 2049 ? 320 : 0);
      const uint16_t h = picnum == 2038 ? 24 : (w != 0 ? 200 : 0);
      tiles.push_back(qenFixture::ArtTile(w, h, [](uint32_t, uint32_t) { return 9; }));
    }
    WriteSheet(0, qenFixture::MakeArt(2038, tiles));
    ArtTiles()->OnGameInit();
    if (palettes) {
      MountTables();
      g_cPalettes.OnGameStart();
      g_cColormaps.OnGameStart();
    }
  }
  // The pool's quads as their top-left and bottom-right corners.
  static std::vector<std::pair<corner_t, corner_t>> PoolQuads() {
    std::vector<std::pair<corner_t, corner_t>> quads;
    const qenSkarnVertexPoolLocal& pool = VertexPool();
    // A quad is four vertices in a row. The bound v + 3 leaves out an incomplete last quad, and an
    // empty pool gives an empty list.
    for (uint32_t v = 0; v + 3 < pool.GetVertexCount(); v += 4) {
      const qenSkarnPoolVertex* q = pool.GetVertices() + v;
      quads.push_back({{q[0].x, q[0].y}, {q[3].x, q[3].y}});
    }
    return quads;
  }
  // The pool holds the 320 x 200 background at the origin and the 160 x 24 banner centred
  // on x 160 at y 10.
  static void ExpectBackdropAndBanner() {
    const auto quads = PoolQuads();
    // The count is asserted first because both entries are indexed below. The background must be
    // the first quad, so that the banner is drawn over it.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].first.x, 0.0f);
    EXPECT_EQ(quads[0].first.y, 0.0f);
    EXPECT_EQ(quads[0].second.x, 320.0f);
    EXPECT_EQ(quads[0].second.y, 200.0f);
    // The banner is 160 wide, so centred on 160 it runs from 160 - 80 = 80 to 240; 24 high from y
    // 10, it ends at 34.
    EXPECT_EQ(quads[1].first.x, 80.0f);
    EXPECT_EQ(quads[1].first.y, 10.0f);
    EXPECT_EQ(quads[1].second.x, 240.0f);
    EXPECT_EQ(quads[1].second.y, 34.0f);
  }
  static int Warned(const std::string& part, const std::vector<std::string>& lines) {
    int n = 0;
    for (const std::string& line : lines) {
      n += line.find(part) != std::string::npos ? 1 : 0;
    }
    return n;
  }
};

TEST_F(ClassicScreenTest, TheTitlePictureIsTile2046AtTheOriginAtItsOwnSize) {
  Load(true);
  qenRHINull::ClearCallLog();
  qenTitleScreen title;
  title.Draw();
  const auto quads = PoolQuads();
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].first.x, 0.0f);
  EXPECT_EQ(quads[0].first.y, 0.0f);
  EXPECT_EQ(quads[0].second.x, 320.0f);
  EXPECT_EQ(quads[0].second.y, 200.0f);
  const uint32_t* indices = VertexPool().GetIndices();
  ASSERT_EQ(VertexPool().GetIndexCount(), 6u);
  // Two triangles, 0-2-1 and 1-2-3, sharing the edge between corners 1 and 2; PoolQuads relies on
  // the same corner order.
  EXPECT_EQ((std::vector<uint32_t>(indices, indices + 6)), (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
  const qenSkarnPoolVertex& v = VertexPool().GetVertices()[0];
  EXPECT_EQ(v.color[0], 0);
  EXPECT_EQ(v.color[1], 255);
  EXPECT_EQ(v.color[2], 0);
  // The tile's size travels in one integer, the width in the upper 16 bits and the height in the
  // lower: 320 * 65536 + 200 = 20971720.
  EXPECT_EQ(v.tile[2], (320 << 16) | 200);
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry").size(), 1u);
  EXPECT_EQ(ArgsOf("BindShader"), std::vector<std::string>{"progs/skarnShaderNoFog"});
}

TEST_F(ClassicScreenTest, TheLoadingScreenGoesThroughItsTargetAndIsFlippedOnLowerLeftBackEnds) {
  Load(true);
  for (bool lowerLeft : {false, true}) {
    SCOPED_TRACE(lowerLeft);
    auto* context = dynamic_cast<qenRHIContextNull*>(qenRHI::cCtx);
    ASSERT_NE(context, nullptr);
    context->m_bTextureOriginLowerLeft = lowerLeft;
    // Both passes share one pool and one call log. Without these resets the second pass would find
    // four quads, and viewports set by the first.
    VertexPool().ResetForTests();
    qenRHINull::ClearCallLog();
    // The batched vertices are not reset between passes, so the count before drawing shows whether
    // this pass added a quad.
    const uint32_t first = qenBatchedVertices::m_numVertices;
    qenSkarnChangeLevel state;
    state.Draw();
    ExpectBackdropAndBanner();
    const std::vector<std::string> viewports = ArgsOf("SetViewport");
    // The 320 wide picture sits in the middle of the 426 wide target: (426 - 320) / 2 = 53.
    EXPECT_NE(std::find(viewports.begin(), viewports.end(), "53, 0, 320, 240"), viewports.end());
    // The target drawn over the screen: 426 wide, the margins left and right of 320.
    ASSERT_GE(qenBatchedVertices::m_numVertices, first + 4);
    // The target's quad is the last one added. It starts at -53 and ends at -53 + 426 = 373, which
    // puts the picture's own 320 columns back on 0 to 320.
    const batchedVertex_t* q = qenBatchedVertices::m_pVertices + qenBatchedVertices::m_numVertices - 4;
    EXPECT_EQ(q[0].x, -53.0f);
    EXPECT_EQ(q[3].x, 373.0f);
    EXPECT_EQ(q[3].y, 240.0f);
    // With a lower-left origin the target's rows are stored bottom up, so the top corner takes v 1
    // and the bottom corner v 0.
    EXPECT_EQ(q[0].v, lowerLeft ? 1.0f : 0.0f);
    EXPECT_EQ(q[3].v, lowerLeft ? 0.0f : 1.0f);
  }
}

TEST_F(ClassicScreenTest, TheAddonChangeDrawsItsBackdropStraightOntoTheScreen) {
  Load(true);
  qenRHINull::ClearCallLog();
  qenSkarnChangeGame state;
  state.Draw();
  const auto quads = PoolQuads();
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].second.x, 320.0f);
  EXPECT_EQ(quads[1].first.x, 80.0f);
  EXPECT_TRUE(ArgsOf("BindAndClearRenderTarget").empty());
}

TEST_F(ClassicScreenTest, AMissingTileOrPaletteLeavesItsPartOutWithOneWarning) {
  struct {
    const char* name;
    bool tiles;
    bool palettes;
    const char* warning;
  } cases[] = {{"no palette 0", true, false, "palette 0 has no texture"},
               {"no tile 2046", false, true, "tile 2046 is missing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenSkarnClassicScreen::ResetWarningsForTests();
    if (c.tiles) {
      Load(c.palettes);
    } else {
      // The first case left its tiles loaded; they are purged here so that only the palettes are
      // present.
      ArtTiles()->PurgeForTests();
      MountTables();
      g_cPalettes.OnGameStart();
      g_cColormaps.OnGameStart();
    }
    // The window keeps the warnings of the whole test, those from loading included, so only the
    // ones after this count are searched.
    const size_t before = std::vector<std::string>(m_window.Warnings()).size();
    qenRHINull::ClearCallLog();
    qenTitleScreen title;
    title.Draw();
    // The second draw shows that the warning is given once and not once per frame.
    title.Draw();
    EXPECT_TRUE(ArgsOf("DrawIndexedGeometry").empty());
    const std::vector<std::string> all = m_window.Warnings();
    const std::vector<std::string> warnings(all.begin() + static_cast<long>(before), all.end());
    EXPECT_EQ(Warned(c.warning, warnings), 1);
  }
}

TEST_F(ClassicScreenTest, TheLoadGameScreenDrawsItsBackdropAndBannerStraightOntoTheScreen) {
  Load(true);
  qenRHINull::ClearCallLog();
  qenSkarnLoadGame state;
  state.m_slotDescription = "A saved game";
  state.Draw();
  // A slot description is set, yet the pool must still hold exactly these two quads.
  ExpectBackdropAndBanner();
  const qenSkarnPoolVertex* q = VertexPool().GetVertices();
  EXPECT_EQ(q[0].tile[2], (320 << 16) | 200);
  EXPECT_EQ(q[4].tile[2], (160 << 16) | 24);
  EXPECT_TRUE(ArgsOf("BindAndClearRenderTarget").empty());
  // Both quads share one draw call, although their tiles differ.
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry").size(), 1u);
}

}  // namespace
