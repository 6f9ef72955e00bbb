// The start-up screen on OpenGL (SDL's offscreen driver, llvmpipe) in a window 480 lines
// high: the bars as the pixels show them, rows counted from the top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rendering/RenderResource.h"
#include "game/core/StartupScreen.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 480;

std::vector<uint8_t>& Seen() {
  static std::vector<uint8_t> s_pixels;
  return s_pixels;
}

class StartupScreenGLTest : public qenGLTest::GLDeviceTest {
 protected:
  int WindowWidth() const override { return kWidth; }
  int WindowHeight() const override { return kHeight; }
  void SetUp() override {
    GLDeviceTest::SetUp();
    Renderer_Init();
    qenSkarnStartupScreen::ResetForTests();
    m_savedText = FlowTextDraw();
    Seen().clear();
    // The first text call comes after the bars and before the frame is presented.
    FlowTextDraw() = [](qenFont*, const char*, float, float, bool, qenColor_t) {
      if (Seen().empty()) {
        Seen().assign(static_cast<size_t>(kWidth * kHeight * 4), 0xCD);
        void* destination = Seen().data();
        qenRHIOpenGL::State().ResetViewport();
        qenRHIOpenGL::State().ReadPixels(&destination);
      }
    };
  }
  void TearDown() override {
    FlowTextDraw() = m_savedText;
    qenSkarnStartupScreen::ResetForTests();
    Renderer_Shutdown();
    GLDeviceTest::TearDown();
  }
  // The pixel of column x, row y counted from the top.
  static std::string FromTop(int x, int y) { return PixelAt(Seen(), x, kHeight - 1 - y, kWidth); }

  qenSkarnFlowTextDraw_t m_savedText = nullptr;
};

TEST_F(StartupScreenGLTest, TheTopBarIsDarkRedAroundALighterInside) {
  qenSkarnStartupScreen::Show();
  qenSkarnStartupScreen::Printf("...Loading\n");
  ASSERT_FALSE(Seen().empty());
  EXPECT_EQ(FromTop(32, 0), "600000FF");
  for (int row = 1; row <= 22; row++) {
    EXPECT_EQ(FromTop(32, row), "AA0000FF") << row;
  }
  EXPECT_EQ(FromTop(32, 23), "600000FF");
  EXPECT_EQ(FromTop(32, 24), "000000FF");
  EXPECT_EQ(FromTop(32, 240), "000000FF");
  // The bottom bar, from y 228 of 240.
  EXPECT_EQ(FromTop(32, 456), "600000FF");
  EXPECT_EQ(FromTop(32, 457), "AA0000FF");
  EXPECT_EQ(FromTop(32, 479), "600000FF");
}

}  // namespace
