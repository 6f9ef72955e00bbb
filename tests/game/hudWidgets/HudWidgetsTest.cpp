#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/hudWidgets/PlayerHud.h"
#include "game/view/Automap.h"
#include "tests/game/hudWidgets/HudTestSupport.h"

namespace {

using qenHudTest::HudTest;
using qenHudTest::Log;

class HudWidgetsTest : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    qen::EngineLocal().m_nTicCount = 0;
  }
  void TearDown() override {
    qen::EngineLocal().m_nTicCount = 0;
    HudTest::TearDown();
  }
  static void GiveBurningBody(qenSkarnPlayer* player, int16_t burn) { GiveBody(player, 1600, burn); }
  // Top-left corner of the pool's quad q.
  static std::pair<float, float> Corner(uint32_t q) {
    const qenSkarnPoolVertex& v = VertexPool().GetVertices()[4 * q];
    return {v.x, v.y};
  }
};

TEST_F(HudWidgetsTest, FlamesGrowOverTheFirst600TicsAndCycleTheirFrames) {
  WriteHudTiles();
  Hud().Init();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  qenSkarnHudOnFireWidget fire(player);
  struct row_t {
    int16_t burn;
    int32_t flame4Scale;  // 16.16
  };
  // (61440 / 600) * 300 = 102 * 300; at 600 and more the table's own.
  const row_t rows[] = {{300, 30600}, {600, 61440}, {900, 61440}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.burn);
    VertexPool().ResetForTests();
    GiveBurningBody(player, row.burn);
    fire.Draw();
    ASSERT_EQ(VertexPool().GetVertexCount(), 36u) << "nine flames";
    // Flame 4 at (160, 220 + 36) of an 8 x 6 tile; style 0 has no status bar.
    const float s = static_cast<float>(row.flame4Scale) / 65536.0f;
    EXPECT_FLOAT_EQ(Corner(4).first, 160.0f - 4.0f * s);
    EXPECT_FLOAT_EQ(Corner(4).second, 256.0f - 3.0f * s);
  }
  // Not burning: nothing.
  VertexPool().ResetForTests();
  GiveBurningBody(player, 0);
  fire.Draw();
  EXPECT_EQ(VertexPool().GetVertexCount(), 0u);
}

TEST_F(HudWidgetsTest, FlameFramesFollowTheGameTicsAtEachFlamesRate) {
  WriteHudTiles();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  GiveBurningBody(player, 600);
  qenSkarnHudOnFireWidget fire(player);
  // Tic 7: flame 0 shows 2101 + (7 / 4 + 2) mod 4 = 2104, flame 1 2101 + (7 / 3 + 6) mod 4 = 2101.
  qen::EngineLocal().m_nTicCount = 7;
  fire.Draw();
  artTile_t* tile = nullptr;
  const tilePageEntry_t first = ArtTiles()->GetTileTexture(2104, false, &tile, 0);
  const tilePageEntry_t second = ArtTiles()->GetTileTexture(2101, false, &tile, 0);
  EXPECT_EQ(static_cast<uint32_t>(VertexPool().GetVertices()[0].tile[0]), static_cast<uint32_t>(first.offset));
  EXPECT_EQ(static_cast<uint32_t>(VertexPool().GetVertices()[4].tile[0]), static_cast<uint32_t>(second.offset));
}

// One to four local players: the style, the strip, and where the crosshair and the
// flames sit.
TEST_F(HudWidgetsTest, LocalPlayerCountsShapeTheHud) {
  WriteHudTiles();
  struct row_t {
    int locals;
    int32_t style;
    bool strip;
    float crosshairTop;
    float flameTop;
  };
  // Crosshair 7 x 9 at 120 - 4.5 + 0.01 (+ 24 without the bar): its top 4.5 - 0.5 higher.
  // Flame 0 (scale 1.8125, 8 x 6) at 220 + 36 (- 8 with the bar).
  const float flameHalf = 3.0f * 1.8125f;
  const row_t rows[] = {
      {1, 5, true, 115.51f - 4.0f, 248.0f - flameHalf},  {2, 6, false, 139.51f - 4.0f, 256.0f - flameHalf},
      {3, 6, false, 139.51f - 4.0f, 256.0f - flameHalf}, {4, 6, false, 139.51f - 4.0f, 256.0f - flameHalf},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.locals);
    Hud().RemoveAllWidgets();
    PlayerMgr()->InitLocalPlayers(row.locals);
    Hud().Init();
    Hud().Tick();
    EXPECT_EQ(Hud().GetStyle(), row.style);
    Log().clear();
    Hud().Draw();
    // Each active user sets up its 2D view once, and once more for the strip.
    EXPECT_EQ(Log().size(), static_cast<size_t>(row.locals + (row.strip ? 1 : 0)));

    qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
    GiveBurningBody(player, 600);
    VertexPool().ResetForTests();
    qenSkarnHudCrosshairWidget(player).Draw();
    qenSkarnHudOnFireWidget(player).Draw();
    ASSERT_EQ(VertexPool().GetVertexCount(), 40u);
    EXPECT_FLOAT_EQ(Corner(0).first, 157.0f);
    EXPECT_NEAR(Corner(0).second, row.crosshairTop, 1e-4);
    EXPECT_NEAR(Corner(1).second, row.flameTop, 1e-4);
  }
}

TEST_F(HudWidgetsTest, NoCrosshairWithTheMapOpenOrTheChaseCamera) {
  WriteHudTiles();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  qenSkarnAutomap* automap = PlayerAutomap(player);
  for (int n = 0; n < 2; n++) {
    automap->m_bActive = n == 0;
    PlayerView(player)->m_bChaseCamera = n == 1;
    qenSkarnHudCrosshairWidget(player).Draw();
    EXPECT_EQ(VertexPool().GetVertexCount(), 0u) << n;
  }
  automap->m_bActive = false;
  PlayerView(player)->m_bChaseCamera = false;
  // Nor without the crosshair or flame tiles: no quad and no read of a missing record.
  WriteSheet(0, qenFixture::MakeArt(0, {qenFixture::ArtTile(2, 2, [](uint32_t, uint32_t) { return 1; })}));
  ArtTiles()->OnGameInit();
  GiveBurningBody(player, 600);
  qenSkarnHudCrosshairWidget(player).Draw();
  qenSkarnHudOnFireWidget(player).Draw();
  EXPECT_EQ(VertexPool().GetVertexCount(), 0u);
}

TEST_F(HudWidgetsTest, ThePushDrawsIntoTheTargetAndThePopStretchesItOverTheView) {
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  qenRHINull::ClearCallLog();
  qenSkarnHudPushRenderTargetWidget(player).Draw();
  ASSERT_NE(HudRenderTarget(), nullptr);
  EXPECT_EQ(HudRenderTarget()->Width(), 426);
  EXPECT_EQ(HudRenderTarget()->Height(), 240);
  EXPECT_EQ(ArgsOf("BindRenderTarget"), std::vector<std::string>{"426, 1"});
  EXPECT_EQ(ArgsOf("Clear"), std::vector<std::string>{"15"});
  EXPECT_EQ(ArgsOf("SetViewport").back(), "53, 0, 320, 240");
  EXPECT_FALSE(qenRHI::cState->m_bBlend);

  ResetBatch();
  qenRHINull::ClearCallLog();
  qenSkarnHudPopRenderTargetWidget(player).Draw();
  EXPECT_EQ(ArgsOf("UnbindRenderTarget").size(), 1u);
  EXPECT_EQ(ArgsOf("DetachColorTexture"), std::vector<std::string>{"0"});
  EXPECT_EQ(HudRenderTarget(), nullptr) << "the global is emptied";
  EXPECT_TRUE(qenRHI::cState->m_bBlend);
  EXPECT_EQ(Log(), std::vector<std::string>{"setup2D 0 10"});
  // (-53, 0)-(373, 240), v from 0 down to 1 on a back end with the origin at the top.
  ASSERT_EQ(qenBatchedVertices::m_numVertices, 4u);
  const batchedVertex_t* v = qenBatchedVertices::m_pVertices;
  const float expected[4][4] = {{-53, 0, 0, 0}, {373, 0, 1, 0}, {-53, 240, 0, 1}, {373, 240, 1, 1}};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(v[k].x, expected[k][0]);
    EXPECT_EQ(v[k].y, expected[k][1]);
    EXPECT_EQ(v[k].u, expected[k][2]);
    EXPECT_EQ(v[k].v, expected[k][3]);
    EXPECT_EQ(v[k].a, 255);
  }

  // A pop whose push did not run only unbinds.
  ResetBatch();
  qenRHINull::ClearCallLog();
  qenSkarnHudPopRenderTargetWidget(player).Draw();
  EXPECT_EQ(ArgsOf("UnbindRenderTarget").size(), 1u);
  EXPECT_TRUE(ArgsOf("DetachColorTexture").empty());
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 0u);
}

// The pop shows the target only where the widgets drew: nothing drawn, no pass over the
// window; a number near the top left, one draw cut by the scissor to its rows.
TEST_F(HudWidgetsTest, ThePopShowsTheTargetOnlyWhereTheWidgetsDrew) {
  WriteHudTiles();
  // A window of the HUD's own size: a target texel is a window pixel.
  m_window.SetWindow(320, 240);
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  PlayerView(player)->ComputeRect(0, 0);
  qenSkarnHudPushRenderTargetWidget(player).Draw();
  ResetBatch();
  qenRHINull::ClearCallLog();
  qenSkarnHudPopRenderTargetWidget(player).Draw();
  EXPECT_TRUE(ArgsOf("DrawIndexedGeometry").empty());
  EXPECT_TRUE(ArgsOf("SetScissorRect").empty());

  qenSkarnHudPushRenderTargetWidget(player).Draw();
  DrawSmallNumber(42, 10.0f, 10.0f, 0, 0);
  ResetBatch();
  qenRHINull::ClearCallLog();
  qenSkarnHudPopRenderTargetWidget(player).Draw();
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry").size(), 1u);
  const std::vector<std::string> rects = ArgsOf("SetScissorRect");
  ASSERT_EQ(rects.size(), 1u);
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(rects[0].c_str(), "%d, %d, %d, %d", &x, &y, &width, &height), 4);
  // The number's rows near the target's top (y counted from the bottom), not the window.
  EXPECT_GT(y, 180);
  EXPECT_LT(height, 40);
  EXPECT_LT(width, 120);
  EXPECT_FALSE(qenRHI::cState->m_bScissor) << "the scissor is off again";
}

// Recorded on the game thread and run a frame later, a HUD frame draws what it draws
// with the commands run at once.
TEST_F(HudWidgetsTest, RecordedCommandsGiveTheSameDraws) {
  WriteHudTiles();
  Hud().Init();
  qenSkarnPlayer* player = PlayerMgr()->GetPlayer(0);
  GiveBurningBody(player, 450);
  qenSkarnPlayerHud::CreateWidgets(*player, 0);
  Hud().Tick();
  auto frame = [] {
    Hud().Draw();
    DrawSmallNumber(42, 10.0f, 10.0f, 0, 0);
  };
  auto draws = [] {
    std::vector<std::string> calls;
    const qenArray<rhiNullCall_t>& log = qenRHINull::CallLog();
    for (uint32_t i = 0; i < log.Length(); i++) {
      const std::string name = log[i].name.c_str();
      if (name.rfind("Draw", 0) == 0 || name == "BindShader" || name == "BindRenderTarget" || name == "Clear" ||
          name == "SetViewport") {
        calls.push_back(name + " " + log[i].args.c_str());
      }
    }
    return calls;
  };
  // Both runs start from the same program and an empty batch.
  qenRHI::cShaders->BindDefaultShader();
  ResetBatch();
  qenRHINull::ClearCallLog();
  frame();
  const std::vector<std::string> atOnce = draws();
  const std::vector<qenSkarnPoolVertex> poolAtOnce(VertexPool().GetVertices(),
                                                    VertexPool().GetVertices() + VertexPool().GetVertexCount());
  ASSERT_FALSE(atOnce.empty());

  qenRenderCommandList::FlushCommands();
  qenRHI::cShaders->BindDefaultShader();
  ResetBatch();
  qenRHINull::ClearCallLog();
  VertexPool().ResetForTests();
  m_host.draw = frame;
  StartGameThread();
  RunGameFrame();
  StopGameThread();
  EXPECT_TRUE(draws().empty()) << "recorded, not yet run";
  ExecutePreviousFrame();
  EXPECT_EQ(draws(), atOnce);
  ASSERT_EQ(VertexPool().GetVertexCount(), poolAtOnce.size());
  EXPECT_EQ(std::memcmp(VertexPool().GetVertices(), poolAtOnce.data(), poolAtOnce.size() * 36), 0);
}

}  // namespace
