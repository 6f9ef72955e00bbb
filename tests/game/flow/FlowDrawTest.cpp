// What the game flow draws, on the null back end: the brightness pass, the frame's render
// commands, the start-up screen and the developer messages.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/RenderCommands.h"
#include "game/core/DeveloperMessages.h"
#include "game/GameInstance.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/StartupScreen.h"
#include "game/menu/Menu.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace {

struct textCall_t {
  std::string text;
  float x, y;
  bool centered;
  qenColor_t color;
};
std::vector<textCall_t>& TextCalls() {
  static std::vector<textCall_t> s_calls;
  return s_calls;
}

class FlowDrawTest : public qenTest::Draw2DTest {
 protected:
  void SetUp() override {
    Draw2DTest::SetUp();
    TextCalls().clear();
    m_savedText = FlowTextDraw();
    FlowTextDraw() = [](qenFont*, const char* text, float x, float y, bool centered, qenColor_t color) {
      TextCalls().push_back({text, x, y, centered, color});
    };
    qenSkarnStartupScreen::ResetForTests();
    qenSkarnDeveloperMessages::Clear();
    // The frame draws the menus too: none is open (an earlier test may have left the Error
    // page of a damaged save up).
    Menu_ResetForTests();
  }
  void TearDown() override {
    delete qenSkarnGame::g_pGameStateLoop;
    qenSkarnGame::g_pGameStateLoop = nullptr;
    FlowTextDraw() = m_savedText;
    qenSkarnStartupScreen::ResetForTests();
    qenSkarnDeveloperMessages::Clear();
    Cvar_ResetAll();
    Draw2DTest::TearDown();
  }
  // The colour of every quad drawn since the call log was cleared (each draws at once).
  static std::vector<qenColor_t> QuadColours() {
    std::vector<qenColor_t> colours;
    for (size_t i = 0; i < ArgsOf("DrawIndexedGeometry").size(); i++) {
      const batchedVertex_t& v = qenBatchedVertices::m_pVertices[4 * i];
      colours.push_back(qenColor_t{v.r, v.g, v.b, v.a});
    }
    return colours;
  }
  static size_t PendingCommands() {
    size_t count = 0;
    for (qenRenderCommandBase* c = qenRenderCommandList::GetCurrentFrameData()->head; c != nullptr; c = c->next) {
      count++;
    }
    return count;
  }

  qenSkarnFlowTextDraw_t m_savedText = nullptr;
};


TEST_F(FlowDrawTest, TheBrightnessPassMultipliesWithOneOrTwoQuadsAndRestoresTheDefaultState) {
  struct row_t {
    float brightness;
    std::vector<qenColor_t> quads;
  };
  const row_t rows[] = {{0.0f, {{0, 0, 0, 255}}},
                        {0.5f, {{127, 127, 127, 255}}},
                        {1.5f, {{255, 255, 255, 255}, {127, 127, 127, 255}}},
                        {2.0f, {{255, 255, 255, 255}, {255, 255, 255, 255}}}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.brightness);
    ResetBatch();
    qenRHINull::ClearCallLog();
    qenSkarnGame::DrawBrightnessPass(row.brightness);
    const std::vector<qenColor_t> quads = QuadColours();
    ASSERT_EQ(quads.size(), row.quads.size());
    for (size_t i = 0; i < quads.size(); i++) {
      EXPECT_TRUE(quads[i] == row.quads[i]) << i << ": " << int(quads[i].r);
    }
    // One colour over the window, without a texture read per pixel; the default program
    // is bound again after.
    EXPECT_EQ(ArgsOf("BindShader"), (std::vector<std::string>{"progs/vertexColor", "_default"}));
    const qenRHIState& state = *qenRHI::cState;
    EXPECT_TRUE(state.m_bBlend);
    EXPECT_EQ(state.m_blendSrcColor, 2);
    EXPECT_EQ(state.m_blendDstColor, 1);
    EXPECT_EQ(state.m_depthFunc, 0);
    EXPECT_TRUE(state.m_bDepthTest);
    EXPECT_TRUE(state.m_bDepthMask);
    EXPECT_FALSE(state.m_bStencilTest);
    EXPECT_EQ(state.m_stencilMask, 255u);
  }
}

// The frame's pass leaves out a quad that multiplies by 1 (no full-window pass at the
// default brightness) and sets the same state as the pass that draws it.
TEST_F(FlowDrawTest, TheFramesBrightnessPassDrawsNoQuadThatChangesNothing) {
  struct row_t {
    float brightness;
    size_t quads;
  };
  for (const row_t& row :
       {row_t{0.0f, 0}, row_t{0.003f, 0}, row_t{0.5f, 1}, row_t{1.0f, 1}, row_t{1.002f, 1}, row_t{1.5f, 2}}) {
    SCOPED_TRACE(row.brightness);
    ResetBatch();
    qenRHINull::ClearCallLog();
    qenSkarnGame::DrawBrightnessPass(row.brightness, true);
    EXPECT_EQ(QuadColours().size(), row.quads);
    const qenRHIState& state = *qenRHI::cState;
    EXPECT_TRUE(state.m_bBlend);
    EXPECT_EQ(state.m_blendSrcColor, 2);
    EXPECT_EQ(state.m_blendDstColor, 1);
    EXPECT_FALSE(state.m_bStencilTest);
    EXPECT_EQ(ArgsOf("BindShader"), (std::vector<std::string>{"progs/vertexColor", "_default"}));
  }
}

// Off the main thread the clear, the brightness pass, the developer lines and the tile
// page are recorded as commands; nothing reaches the back end until they run.
TEST_F(FlowDrawTest, OffTheMainThreadTheFramesDrawingIsRecordedAsCommands) {
  qenSkarnGame::g_pGameStateLoop = new qenSkarnGameStateLoop;
  cvarShowVirtualVram.Set("1");
  cvarDeveloper.Set("1");
  qenSkarnDeveloperMessages::Warning("one\n");
  qenRHINull::ClearCallLog();
  std::thread game([] { SkarnGameInstance().Draw(); });
  game.join();
  EXPECT_TRUE(ArgsOf("Clear").empty());
  EXPECT_TRUE(TextCalls().empty());
  // clear, brightness, the 2D state and one line, the tile page
  EXPECT_EQ(PendingCommands(), 5u);
  qenRenderCommandList::ExecuteCommands(qenRenderCommandList::GetCurrentIndex());
  EXPECT_EQ(ArgsOf("Clear"), std::vector<std::string>{"7"});
  ASSERT_EQ(TextCalls().size(), 1u);
}

TEST_F(FlowDrawTest, DeveloperLinesAreDrawnOnlyInDeveloperModeOneBelowTheOther) {
  qenSkarnDeveloperMessages::Warning("first\nline");
  try {
    qenSkarnDeveloperMessages::Error("second");
  } catch (const qenException&) {
  }
  qenSkarnDeveloperMessages::Draw();
  EXPECT_TRUE(TextCalls().empty());
  cvarDeveloper.Set("1");
  qenSkarnDeveloperMessages::Draw();
  ASSERT_EQ(TextCalls().size(), 2u);
  EXPECT_EQ(TextCalls()[0].text, "first line");
  EXPECT_EQ(TextCalls()[0].x, 32.0f);
  EXPECT_EQ(TextCalls()[0].y, 16.0f);
  EXPECT_FALSE(TextCalls()[0].centered);
  EXPECT_TRUE(TextCalls()[0].color == (qenColor_t{255, 255, 0, 255}));
  EXPECT_EQ(TextCalls()[1].text, "second");
  EXPECT_EQ(TextCalls()[1].y, 32.0f);
  EXPECT_TRUE(TextCalls()[1].color == (qenColor_t{255, 0, 0, 255}));
}

TEST_F(FlowDrawTest, TheStartUpScreenShowsTheLastTwentyLinesUnderItsBarsAndTitle) {
  m_window.SetWindow(640, 480);
  qenRHINull::State().SetBackBufferSize(640, 480);
  qenSkarnStartupScreen::Show();
  for (int i = 1; i <= 25; i++) {
    TextCalls().clear();
    ResetBatch();
    qenRHINull::ClearCallLog();
    qenSkarnStartupScreen::Printf("line %i\n", i);
  }
  ASSERT_EQ(TextCalls().size(), 22u);
  EXPECT_EQ(TextCalls()[0].text, qenSkarnStartupScreen::TitleLine().c_str());
  EXPECT_TRUE(TextCalls()[0].centered);
  EXPECT_EQ(TextCalls()[0].x, 320.0f);
  EXPECT_EQ(TextCalls()[0].y, 3.0f);
  EXPECT_TRUE(TextCalls()[0].color == (qenColor_t{0xFF, 0xFF, 0x55, 255}));
  EXPECT_EQ(TextCalls()[1].y, 459.0f);
  for (int k = 0; k < 20; k++) {
    const textCall_t& line = TextCalls()[2 + k];
    EXPECT_EQ(line.text, "line " + std::to_string(6 + k) + "\n");
    EXPECT_EQ(line.x, 0.0f);
    EXPECT_EQ(line.y, 40.0f + 20.0f * k);
    EXPECT_TRUE(line.color == (qenColor_t{0xAA, 0xAA, 0xAA, 255}));
  }
  // The four bars (and the black fill first), then the frame is presented.
  const std::vector<qenColor_t> quads = QuadColours();
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_TRUE(quads[1] == (qenColor_t{0x60, 0, 0, 255}));
  EXPECT_TRUE(quads[2] == (qenColor_t{0xAA, 0, 0, 255}));
  EXPECT_EQ(ArgsOf("SwapBuffers").size(), 1u);

  // Once finished, lines only reach the console.
  qenSkarnStartupScreen::SetFinished(true);
  TextCalls().clear();
  qenSkarnStartupScreen::Printf("later\n");
  EXPECT_TRUE(TextCalls().empty());
  EXPECT_EQ(qenSkarnStartupScreen::Lines().size(), 25u);
}

// The game starts before the renderer: its lines wait and come with the first redraw.
TEST_F(FlowDrawTest, LinesPrintedBeforeTheRendererIsUpAreDrawnWithTheFirstRedraw) {
  qenSkarnStartupScreen::Show();
  m_window.SetWindow(0, 0);
  qenRHINull::ClearCallLog();
  qenSkarnStartupScreen::Printf("early\n");
  EXPECT_TRUE(TextCalls().empty());
  EXPECT_TRUE(qenRHINull::CallLog().IsEmpty());
  m_window.SetWindow(640, 480);
  qenSkarnStartupScreen::Printf("later\n");
  ASSERT_EQ(TextCalls().size(), 4u);
  EXPECT_EQ(TextCalls()[2].text, "early\n");
  EXPECT_EQ(TextCalls()[3].text, "later\n");
}

}  // namespace
