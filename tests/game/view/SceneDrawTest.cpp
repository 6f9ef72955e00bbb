/*
 * Runs the scene's build and draw steps on the null device, which logs state and draw calls by
 * name with their arguments, and checks that log instead of pixels. The fixture sets up a 640 by
 * 480 window, art, palettes and players; a test then applies a draw state, builds a small level or
 * draws whole player views. RecordAndDraw can be put in SceneDrawHook to copy the built lists
 * before they are drawn, so that they can be compared with the vertex pool afterwards. Render
 * commands may be queued, so tests that read the log or the line batch flush them first. Hooks,
 * console variables and level data are global and have to be put back after use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderView.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/resources/Palette.h"
#include "game/view/PortalScanner.h"
#include "game/view/Scene.h"
#include "game/view/SceneDraw.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

using namespace qenSkarnLevel;
using qenFixture::ArtTile;
using qenFixture::MakeArt;
using qenFixtures::LevelBuilder;
using qenFixtures::SquareLoop;

// The lists of the last build, copied, before they are drawn.
std::vector<qenSkarnPoolVertex> g_listVertices;
std::vector<uint32_t> g_listIndices;
// Splits g_listVertices: indices below this count are the opaque part, the rest up to the end are
// translucent.
uint32_t g_opaqueVertices = 0;

// Stands in for the default hook. It copies the arrays first, because the lists hold only
// pointers, then passes them on to RecordSceneDraws so that the scene is still drawn.
void RecordAndDraw(const sceneDrawLists_t& lists) {
  g_listVertices.assign(lists.vertices, lists.vertices + lists.numVertices);
  g_listIndices.assign(lists.indices, lists.indices + lists.numIndices);
  g_opaqueVertices = lists.opaqueVertices;
  qenSkarnSceneDraw::RecordSceneDraws(lists);
}

class SceneDrawTest : public qenArtTest::ArtTest {
 protected:
  // The sheet is written and the tables mounted before the palettes, colormaps and tiles start.
  // The tiles are 64 by 64, so x + y runs from 0 to 126.
  void SetUp() override {
    ArtTest::SetUp();
    m_window.SetWindow(640, 480);
    qenRHINull::State().SetBackBufferSize(640, 480);
    qenRHINull::State().ResetViewport();
    auto plain = [](uint32_t x, uint32_t y) { return (x + y) % 200; };
    WriteSheet(0, MakeArt(0, {ArtTile(64, 64, plain), ArtTile(64, 64, plain)}));
    MountTables();
    g_cPalettes.OnGameStart();
    g_cColormaps.OnGameStart();
    ResetPlayerMgr();
    ArtTiles()->OnGameInit();
    g_listVertices.clear();
    g_listIndices.clear();
  }
  // Puts back the global hook and the console variables the tests change, even after a failed
  // assertion. The flush comes before the scene target is released and the pool reset, so no
  // queued command is left to run after them.
  void TearDown() override {
    SceneDrawHook() = qenSkarnSceneDraw::RecordSceneDraws;
    Cvar_Set("r_showwireframe", "0");
    Cvar_Set("r_ambientOcclusion", "0");
    Cvar_Set("r_antialiasing", "0");
    qenRenderCommandList::FlushCommands();
    qenSkarnSceneDraw::ReleaseSceneTarget();
    VertexPool().ResetForTests();
    qenSkarnLevel::Clear();
    ResetPlayerMgr();
    ArtTest::TearDown();
  }

  // Gives the arguments of the latest logged call, or an empty string if there was none, so a
  // missing call shows up as a failed comparison.
  static std::string Last(const char* name) {
    const std::vector<std::string> all = ArgsOf(name);
    return all.empty() ? std::string() : all.back();
  }
  static bool Called(const char* name) { return !ArgsOf(name).empty(); }

  // Two rooms along -y; the shared wall is masked and translucent, so the scene has both
  // parts.
  void BuildAndDraw() {
    // Both loops have sides of 1024 and share the line y = 0, the first room reaching to y = 1024
    // and the second to y = -1024.
    LevelBuilder builder;
    builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
    builder.AddSector(SquareLoop(0, -1024, 1024), 0, -8192);
    builder.Commit();
    g_nWalls[0].cstat = WF_MASKED | WF_TRANSPARENT1;
    PrepareLevel();
    m_view.m_origin = qenVec3(64, -64, 32);
    // Level position 512, 512 becomes 64, -64 in view units (one eighth, y negated), which is the
    // middle of the first room. The order below matters: the matrices come before the frustum
    // planes, Flood takes the finished view, and Build needs the sectors that Flood found. Build
    // ends in SceneDrawHook.
    m_view.SetupProjection();
    m_view.SetupModelView();
    m_view.BuildFrustumPlanes();
    m_scanner.Flood(m_view, 0);
    m_scene.Build(nullptr, nullptr, m_view, m_scanner.VisibleSectors(), false, false, false, false);
  }

  qenRenderView m_view;
  qenSkarnPortalScanner m_scanner;
  qenSkarnScene m_scene;
};

TEST_F(SceneDrawTest, TheDrawStateSetsShaderPaletteBlockCullingAndStencil) {
  struct row_t {
    bool mirror, flip, wireframe;
    const char* cullMode;
    const char* stencilTest;
    const char* stencilMask;
    const char* polygonMode;
  };
  // In the expected values the cull mode follows flip (2 without, 1 with), the stencil test and
  // mask follow mirror, and the polygon mode follows wireframe.
  const row_t rows[] = {
      {false, false, false, "2", "0", "255", "0"},
      {false, true, false, "1", "0", "255", "0"},
      {true, false, false, "2", "1", "0", "0"},
      {true, true, true, "1", "1", "0", "1"},
  };
  for (const row_t& row : rows) {
    qenRHIState* state = qenRHI::cState;
    // Values the draw state must change, so each setting shows in the log.
    state->SetCullMode(0);
    state->SetPolygonMode(2);
    // Starts at the opposite of what the row expects, so the draw state has to make the call
    // itself.
    state->SetStencilTest(!row.mirror);
    state->SetStencilMask(7);
    state->SetBlendFunc(1, 0, 1, 0);
    state->SetStencilFuncOp(6, 6, 0, 0, 0, 0, 0, 0, 0, 0);
    // Dropped after the priming calls above, so that Last sees only what ApplyDrawState does.
    qenRHINull::ClearCallLog();
    Cvar_Set("r_showwireframe", row.wireframe ? "1" : "0");
    sceneDrawState_t draw;
    draw.mirror = row.mirror;
    draw.flip = row.flip;
    draw.palette = 2;
    draw.visibility = 100;
    draw.damage = 3;
    // A negative amount, to show that the sign survives into the uniform block.
    draw.pickup = -4;
    draw.subtract = 5;
    draw.drown = 6;
    qenSkarnSceneDraw::ApplyDrawState(draw);
    EXPECT_EQ(Last("SetCullMode"), row.cullMode) << row.mirror << row.flip;
    EXPECT_EQ(Last("SetStencilTest"), row.stencilTest);
    EXPECT_EQ(Last("SetStencilMask"), row.stencilMask);
    EXPECT_EQ(Last("SetPolygonMode"), row.polygonMode);
    if (row.mirror) {
      EXPECT_EQ(Last("SetStencilFuncOp"), "2, 2, 1, 255, 1, 1, 1, 1, 1, 1");
    }
    EXPECT_EQ(Last("SetBlendFunc"), "4, 5, 4, 5") << row.mirror << row.flip;
    qenRHIUniformBuffer* block = ColorPaletteUniformBuffer().uniformBuffer.Get();
    ASSERT_NE(block, nullptr);
    // The block begins with five 32-bit integers: visibility, damage, pickup, subtract, drown.
    int32_t values[5];
    std::memcpy(values, block->GetShadowCopy(), sizeof(values));
    EXPECT_EQ((std::vector<int32_t>(values, values + 5)), (std::vector<int32_t>{100, 3, -4, 5, 6}));
  }
}

TEST_F(SceneDrawTest, TheDrawStateComesFromThePlayersView) {
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  // A global that TearDown does not restore, so the test does it on its last line. The checks in
  // between are all EXPECT, which do not return early, so that line is reached.
  const int32_t visibility = g_visibility;
  g_visibility = 500;
  player->m_wExtraVisibility = 3;
  player->m_wDamageFlash = 11;
  player->m_wPickupFlash = 12;
  player->m_wSubtractFlash = 13;
  player->m_wDrownCounter = 14;
  player->m_nSectorLinkType = 1;
  sceneDrawState_t draw = qenSkarnSceneDraw::MakeDrawState(player, 40, true, false);
  // Each step of extra visibility takes off 32: 3 * 32 = 96, plus the 40 passed in, leaves 500 -
  // 136 = 364.
  EXPECT_EQ(draw.visibility, 500 - (96 + 40));
  EXPECT_EQ(draw.palette, 1);
  EXPECT_EQ((std::vector<int32_t>{draw.damage, draw.pickup, draw.subtract, draw.drown}),
            (std::vector<int32_t>{11, 12, 13, 14}));
  EXPECT_TRUE(draw.mirror);
  // The override palette wins; visibility stops at 0.
  player->m_overridePalette = 4;
  // 100 * 32 = 3200 is more than the 500 available, so the result would be negative without the
  // lower bound.
  player->m_wExtraVisibility = 100;
  draw = qenSkarnSceneDraw::MakeDrawState(player, 0, false, false);
  EXPECT_EQ(draw.palette, 4);
  EXPECT_EQ(draw.visibility, 0);
  g_visibility = visibility;
}

TEST_F(SceneDrawTest, TheDrawsReadTheArraysTheirBuildWroteWithCommandsOnAndOff) {
  SceneDrawHook() = RecordAndDraw;
  for (bool gameThread : {false, true}) {
    qenSkarnLevel::Clear();
    if (gameThread) {
      // Here the build runs inside a game frame, and its commands run only in
      // ExecutePreviousFrame, after the thread has stopped. The lists are therefore recorded well
      // before the pool is read.
      m_host.draw = [this] { BuildAndDraw(); };
      StartGameThread();
      RunGameFrame();
      StopGameThread();
      ExecutePreviousFrame();
    } else {
      BuildAndDraw();
    }
    ASSERT_FALSE(g_listVertices.empty());
    ASSERT_GT(g_listVertices.size(), g_opaqueVertices) << "a translucent part";
    // Opaque then translucent, both flushed: the pool holds the lists as written.
    const qenSkarnVertexPoolLocal& pool = VertexPool();
    // The counts are asserted first, so the byte comparison below cannot run past the end of the
    // pool. It covers 36 bytes for each vertex.
    ASSERT_EQ(pool.GetVertexCount(), g_listVertices.size()) << gameThread;
    EXPECT_EQ(std::memcmp(pool.GetVertices(), g_listVertices.data(), g_listVertices.size() * 36), 0);
    ASSERT_EQ(pool.GetIndexCount(), g_listIndices.size());
    EXPECT_EQ(std::vector<uint32_t>(pool.GetIndices(), pool.GetIndices() + pool.GetIndexCount()),
              g_listIndices);
    EXPECT_EQ(Last("SetDepthMask"), "1") << "depth writes back on after the translucent part";
    // Ends the frame before the next pass, whose pool counts must match the lists of one build
    // alone.
    qenRHI::cState->SwapBuffers();
  }
}

// The opaque part (alpha 255 everywhere) draws with blending off, which gives the same
// pixels without reading the target; the translucent part blends, and the state the draw
// state set is back after the opaque draw.
TEST_F(SceneDrawTest, TheOpaquePartDrawsWithoutBlendingAndTheTranslucentPartBlends) {
  SceneDrawHook() = RecordAndDraw;
  qenRHINull::ClearCallLog();
  BuildAndDraw();
  // The log is read below, so draws still waiting in the command list have to run first.
  qenRenderCommandList::FlushCommands();
  ASSERT_GT(g_listVertices.size(), g_opaqueVertices) << "a translucent part";
  for (uint32_t i = 0; i < g_opaqueVertices; i++) {
    ASSERT_EQ(g_listVertices[i].color[1], 255) << "opaque vertex " << i;
  }
  // Each draw with the blend state it ran under.
  std::vector<bool> blendOfDraw;
  // Applies to draws logged before any SetBlend. It is read after the flush, when blending must be
  // on again (checked last), so the first draw counts as unblended only if a SetBlend of 0 was
  // logged before it.
  bool blend = qenRHI::cState->m_bBlend;
  for (const rhiNullCall_t& call : qenRHINull::CallLog()) {
    if (call.name == "SetBlend") {
      blend = call.args == "1";
    } else if (call.name == "DrawIndexedGeometry") {
      blendOfDraw.push_back(blend);
    }
  }
  // Exactly two draws are expected, the opaque part first.
  EXPECT_EQ(blendOfDraw, (std::vector<bool>{false, true})) << qenRHINull::DescribeCallLog().c_str();
  EXPECT_TRUE(qenRHI::cState->m_bBlend);
}

// A frame that no pass reads back is drawn straight into the back buffer: no scene target
// is bound and nothing is copied or drawn over the window after the views. Multisampling,
// a filter or occlusion on one view keep the target (occlusion taking the depth target).
TEST_F(SceneDrawTest, OnlyAFrameThatAPassReadsBackGoesThroughTheSceneTarget) {
  struct row_t {
    const char* ao;
    const char* antialiasing;
    int views;
    bool target;
    bool occlusion;
  };
  const row_t rows[] = {{"0", "0", 1, false, false}, {"1", "0", 4, false, false}, {"0", "0", 2, false, false},
                        {"1", "0", 1, true, true},   {"0", "5", 1, true, false},  {"0", "2", 1, true, false}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.ao) + " " + row.antialiasing + " " + std::to_string(row.views));
    Cvar_Set("r_ambientOcclusion", row.ao);
    Cvar_Set("r_antialiasing", row.antialiasing);
    PlayerMgr()->InitLocalPlayers(row.views);
    qenRHINull::ClearCallLog();
    DrawLocalPlayerViews();
    qenRHIRenderTarget* target = qenSkarnSceneDraw::GetSceneTarget();
    ASSERT_EQ(target != nullptr, row.target);
    ASSERT_FALSE(ArgsOf("Clear").empty());
    EXPECT_EQ(ArgsOf("Clear").front(), "15") << "colour, depth and stencil cleared first";
    if (row.target) {
      ASSERT_NE(target->GetColorAttachment(0), nullptr);
      // The occlusion row must have no second colour attachment; the two r_antialiasing rows must
      // have one.
      EXPECT_EQ(target->GetColorAttachment(1) == nullptr, row.occlusion);
      EXPECT_FALSE(ArgsOf("BindRenderTarget").empty());
    } else {
      // No view has a body here, so every draw would be a pass over the window.
      EXPECT_TRUE(ArgsOf("BindRenderTarget").empty());
      EXPECT_TRUE(ArgsOf("DrawArrays").empty() && ArgsOf("DrawElements").empty() &&
                  ArgsOf("DrawIndexedGeometry").empty());
      EXPECT_TRUE(ArgsOf("Flush").empty()) << "nothing waits for the device";
    }
    qenRHI::cState->SwapBuffers();
  }
}

TEST_F(SceneDrawTest, ShowPortalsOutlinesEachWindowInTheColourOfItsKind) {
  // Room 0's floor is linked to room 1 below, its ceiling to room 2 above.
  LevelBuilder builder;
  builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddSector(SquareLoop(4096, 0, 1024), 16384, 8192);
  builder.AddSector(SquareLoop(8192, 0, 1024), -16384, -24576);
  builder.Commit();
  // Places a marker in the middle of each room and gives both the same data1, which pairs them: 5
  // for the floor link, 9 for the ceiling link. Type 7 sits at a floor and type 6 at a ceiling, so
  // the two calls below pass them in opposite order.
  auto link = [](int nearSector, int32_t nearZ, int farSector, int32_t farX, int32_t farZ, uint16_t nearType,
                 uint16_t farType, int data) {
    sprite_s* nearMarker = LevelBuilder::AddSprite(nearSector, 512, 512, nearZ, nearType);
    sprite_s* farMarker = LevelBuilder::AddSprite(farSector, farX, 512, farZ, farType);
    AllocXSprite(nearMarker->index)->data1 = static_cast<uint16_t>(data);
    AllocXSprite(farMarker->index)->data1 = static_cast<uint16_t>(data);
  };
  link(0, 0, 1, 4608, 8192, 7, 6, 5);
  link(0, -8192, 2, 8704, -16384, 6, 7, 9);
  g_nSectors[0].floor.picnum = g_nSectors[0].ceiling.picnum = 504;
  g_nSectors[1].ceiling.picnum = g_nSectors[2].floor.picnum = 504;
  PrepareLevel();
  PlayerMgr()->InitLocalPlayers(1);
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  sprite_s* sprite = LevelBuilder::AddSprite(0, 512, 960, 0);
  sprite->cstat |= SPRF_INVISIBLE;
  qenSkarnObject body;
  body.m_pSpriteOwner = sprite;
  // Matches the sprite's position: 512 / 8 = 64 and 960 / 8 = 120, with y negated.
  body.SetOrigin(qenVec3(64.0f, -120.0f, 32.0f));
  player->m_pObject = &body;
  player->m_fViewHeight = 32.0f;
  PlayerView(player)->m_fFovOverride = 90.0f;
  PlayerView(player)->UpdateFromPlayer(true, qenVec3());
  PlayerView(player)->ComputeRect(0, 0);

  Cvar_Set("r_showportals", "1");
  PlayerView(player)->Draw();
  qenRenderCommandList::FlushCommands();
  Cvar_Set("r_showportals", "0");
  // The body lives on this function's stack, so the player must let go of it before the test
  // returns and TearDown resets the players.
  player->m_pObject = nullptr;

  // The outlines are the batch's last lines: count them per colour (r, g, b, a) from the
  // end. Portal windows cyan, ceiling links yellow, floor links green.
  const std::vector<int> cyan = {0, 255, 255, 255}, yellow = {255, 255, 0, 255}, green = {0, 255, 0, 255};
  std::map<std::vector<int>, int> lines;
  // Walks back two vertices at a time, one line per step, and stops at the first line that has
  // another colour or ends of different colours. Keeping i at 2 or more stops the unsigned index
  // from wrapping.
  for (uint32_t i = qenBatchedVertices::m_numVertices; i >= 2; i -= 2) {
    const batchedVertex_t& a = qenBatchedVertices::m_pVertices[i - 2];
    const batchedVertex_t& b = qenBatchedVertices::m_pVertices[i - 1];
    const std::vector<int> color = {a.r, a.g, a.b, a.a};
    if ((color != cyan && color != yellow && color != green) ||
        color != std::vector<int>{b.r, b.g, b.b, b.a}) {
      break;
    }
    lines[color]++;
  }
  const int visible = static_cast<int>(PlayerView(player)->GetMainScanner().VisibleSectors().Length());
  ASSERT_EQ(visible, 3);
  // Four lines to a window: three visible sectors give 12 cyan lines, and each link adds 4 of its
  // own colour.
  EXPECT_EQ(lines[cyan], 4 * visible) << "every visible sector's window";
  EXPECT_EQ(lines[yellow], 4) << "room 0's ceiling link";
  EXPECT_EQ(lines[green], 4) << "room 0's floor link";
}

TEST_F(SceneDrawTest, WithOneViewTheStatusBarLiftsAndShortensTheViewRectangle) {
  struct row_t {
    int views;
    int32_t hudStyle;
    bool inset;
    const char* viewport;
  };
  // Only one view with style 1 and no inset is changed: it starts at 60 and loses 16 of its 480
  // lines, leaving 464. Another style, an inset view or a second view each leave the rectangle as
  // it was.
  const row_t rows[] = {
      {1, 1, false, "0, 60, 640, 464"},
      {1, 2, false, "0, 0, 640, 480"},
      {1, 1, true, "0, 0, 640, 480"},
      {2, 1, false, "0, 240, 640, 240"},
  };
  // Static, so the hook's lambda can read it without a capture while the loop changes it for each
  // row.
  static int32_t s_style = 0;
  ViewportHooks().hudStyle = [](int32_t) { return s_style; };
  for (const row_t& row : rows) {
    PlayerMgr()->InitLocalPlayers(row.views);
    s_style = row.hudStyle;
    qenSkarnViewport& view = *PlayerView(PlayerMgr()->GetLocalPlayer(0));
    view.m_bInset = row.inset;
    view.ComputeRect(0, 0);
    // Values no row expects, so SetViewRect must set both rectangles; the log is cleared
    // afterwards to leave these calls out.
    qenRHI::cState->SetViewport(1, 1, 1, 1);
    qenRHI::cState->SetScissor(true);
    qenRHI::cState->SetScissorRect(1, 1, 1, 1);
    qenRHINull::ClearCallLog();
    view.SetViewRect();
    EXPECT_EQ(Last("SetViewport"), row.viewport) << row.views << " " << row.hudStyle << row.inset;
    EXPECT_EQ(Last("SetScissorRect"), row.viewport);
    view.m_bInset = false;
  }
  // TearDown does not reset these hooks, so the style hook has to be taken out here.
  ViewportHooks() = DefaultViewportHooks();
}

}  // namespace
