#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/rendering/Screenshot.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

using namespace qenGLTest;

class ScreenshotGLTest : public GLDeviceTest {
 protected:
  void TearDown() override {
    cvarBasePath.ResetToDefault();
    GLDeviceTest::TearDown();
  }
  qenTest::TempDir m_shots;
};

// What the window shows is what the picture file holds: a clear colour with a white
// square over the upper-right quarter, read back by the `screenshot` command.
TEST_F(ScreenshotGLTest, TheScreenshotFileHoldsWhatOpenGLDrew) {
  ASSERT_TRUE(m_bStarted);
  qen::EngineServices().writeBackBuffer = qenScreenshot::WriteBackBuffer;
  cvarBasePath.Set(m_shots.Str().c_str());

  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture =
      state().Create2DTexture(white, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1);
  state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  state().BindTexture(texture.Get());
  const float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  DrawQuad(0.0f, 0.0f, 1.0f, 1.0f, color);

  Cmd_Execute("screenshot");
  const std::filesystem::path path = m_shots.Path() / "shot000.png";
  ASSERT_TRUE(std::filesystem::exists(path));
  const qenFixture::decodedImage_t png = qenFixture::DecodePng(qenTest::ReadFileText(path));
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.width, static_cast<uint32_t>(kSize));
  ASSERT_EQ(png.height, static_cast<uint32_t>(kSize));
  // The file is top row first; the square covers x >= 32 and the upper half.
  auto pixel = [&](int x, int y) { return Hex(&png.rgba[static_cast<size_t>((y * kSize + x) * 4)]); };
  EXPECT_EQ(pixel(48, 16), "FFFFFFFF");
  EXPECT_EQ(pixel(16, 16), "0000FFFF");
  EXPECT_EQ(pixel(48, 48), "0000FFFF");
  EXPECT_EQ(pixel(16, 48), "0000FFFF");
}

}  // namespace
