// The whole engine in this process on the OpenGL back end: start-up, main-loop passes,
// the console opened by an injected key, screenshots read from the window, shutdown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/Cmd.h"
#include "engine/framework/Console.h"
#include "engine/framework/Cvar.h"
#include "engine/framework/Engine.h"
#include "engine/framework/KeyInput.h"
#include "engine/platform/Input.h"
#include "engine/platform/PlatformApp.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/support/QenTest.h"

namespace {

struct shot_t {
  qenFixture::decodedImage_t png;
  // Pixels inside [x0, x1) x [y0, y1) that are clearly red.
  int RedIn(int x0, int y0, int x1, int y1) const {
    int red = 0;
    for (int y = std::max(y0, 0); y < std::min<int>(y1, static_cast<int>(png.height)); y++) {
      for (int x = std::max(x0, 0); x < std::min<int>(x1, static_cast<int>(png.width)); x++) {
        const uint8_t* p = &png.rgba[(static_cast<size_t>(y) * png.width + static_cast<size_t>(x)) * 4];
        red += p[0] >= 128 && p[1] < 64 && p[2] < 64 ? 1 : 0;
      }
    }
    return red;
  }
};

shot_t Decode(const std::filesystem::path& path) {
  shot_t shot;
  shot.png = qenFixture::DecodePng(qenTest::ReadFileText(path));
  return shot;
}

}  // namespace

TEST(ConsoleScreenshotTest, TheOpenConsoleShowsTheRedEngineVersionLineInTheScreenshot) {
  qenTest::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "user");
  std::filesystem::create_directories(dir.Path() / "base");
  std::filesystem::path package = std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk";
  std::filesystem::copy_file(package, dir.Path() / "base" / "SkarnEX.qpk");
  const std::string user = (dir.Path() / "user").string() + "/";
  const std::string base = (dir.Path() / "base").string();
  std::vector<std::string> args = {"SkarnEX", "-userpath", user, "-basepath", base, "-window",
                                   "-width",  "640",      "-height", "480"};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  qenPlatform::cApp->SetArgs(static_cast<int>(args.size()), argv.data());
  qenPlatform::cApp->ParseUserPathArg();

  qen::cEngine->Init();
  ASSERT_TRUE(qenRHI::IsInitialised());
  qenEngineLocal& engine = qen::EngineLocal();
  ASSERT_TRUE(engine.BeginRun());
  const int width = qenPlatform::cApp->GetWindowWidth();
  const int height = qenPlatform::cApp->GetWindowHeight();
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  for (int i = 0; i < 3; i++) {
    engine.RunPass();
  }
  Cmd_Execute("screenshot");

  qenInputEvent_t key{};
  key.type = IE_KEY_DOWN;
  key.data[1] = qenKey::GRAVE;
  ASSERT_TRUE(qenPlatform::cInput->PushEvent(key));
  // The key is taken in one pass; that frame's drawing runs in the next.
  for (int i = 0; i < 3; i++) {
    engine.RunPass();
  }
  EXPECT_TRUE(qen::cConsole->IsOpen());
  Cmd_Execute("screenshot");
  // The base package's distance-field program compiles and links on the device.
  ASSERT_NE(DistanceFieldShader().program, nullptr);
  EXPECT_FALSE(DistanceFieldShader().program->m_bFailed);

  // Where the console writes the engine's version line, measured with its own font.
  qenFont* font = qenFont::FindOrLoadTrueTypeFont("fonts/FreeUniversal-Regular.ttf", 16.0f, true);
  ASSERT_NE(font, nullptr);
  float textWidth = 0.0f;
  float textHeight = 0.0f;
  const qenStr line = qenConsole::EngineVersionLine();
  ASSERT_STREQ(line.c_str(), "Qen Engine 3.8 (Tollan)");
  font->MeasureString(textWidth, textHeight, line.c_str(), font->GetScale(), ~0ull);
  ASSERT_GT(textWidth, 0.0f);
  const float lineHeight = font->LineHeight(font->GetScale());
  const int x0 = static_cast<int>(static_cast<float>(width) - textWidth - 8.0f);
  const int x1 = width - 8;
  const float baseY = 0.68f * static_cast<float>(height) - 57.0f;
  const int y0 = static_cast<int>(baseY - lineHeight);
  const int y1 = static_cast<int>(baseY + lineHeight);

  engine.StopGame();
  qen::cEngine->Shutdown();

  const shot_t closed = Decode(dir.Path() / "base" / "shot000.png");
  const shot_t open = Decode(dir.Path() / "base" / "shot001.png");
  ASSERT_EQ(closed.png.error, "");
  ASSERT_EQ(open.png.error, "");
  EXPECT_EQ(open.png.width, static_cast<uint32_t>(width));
  EXPECT_EQ(open.png.height, static_cast<uint32_t>(height));
  EXPECT_EQ(closed.RedIn(x0, y0, x1, y1), 0);
  EXPECT_GT(open.RedIn(x0, y0, x1, y1), 20);
  // Nothing red outside the line's band (the panel itself is not red).
  EXPECT_EQ(open.RedIn(0, 0, width, y0), 0);
}
