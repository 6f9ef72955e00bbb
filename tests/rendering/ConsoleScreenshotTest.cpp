// The whole engine in this process on the OpenGL back end: start-up, main-loop passes,
// the console opened by an injected key, screenshots read from the window, shutdown.

#include <gtest/gtest.h>


#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/Console.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/KeyInput.h"
#include "engine/platform/Input.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/platform/GraphicsLibraries.h"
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

// The panel's colour (16, 8, 4 at alpha 192) over the cleared black back buffer.
const std::array<uint8_t, 3> kPanel = {12, 6, 3};

std::array<uint8_t, 3> PixelOf(const shot_t& shot, int x, int y) {
  const uint8_t* p = &shot.png.rgba[(static_cast<size_t>(y) * shot.png.width + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2]};
}

bool Near(const std::array<uint8_t, 3>& a, const std::array<uint8_t, 3>& b) {
  for (int i = 0; i < 3; i++) {
    if (std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > 1) {
      return false;
    }
  }
  return true;
}

// The most frequent colour of the rows [y0, y1): text is sparse, so this is the panel's.
std::array<uint8_t, 3> CommonColourOf(const shot_t& shot, int y0, int y1) {
  std::map<std::array<uint8_t, 3>, int> counts;
  for (int y = y0; y < y1; y++) {
    for (int x = 0; x < static_cast<int>(shot.png.width); x++) {
      counts[PixelOf(shot, x, y)]++;
    }
  }
  auto best = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    if (it->second > best->second) {
      best = it;
    }
  }
  return best == counts.end() ? std::array<uint8_t, 3>{} : best->first;
}

// Rows (top first) whose pixels in [x0, x1) are all pure red.
std::vector<int> RedRowsOf(const shot_t& shot, int x0, int x1) {
  std::vector<int> rows;
  for (int y = 0; y < static_cast<int>(shot.png.height); y++) {
    bool red = true;
    for (int x = x0; x < x1 && red; x++) {
      red = PixelOf(shot, x, y) == std::array<uint8_t, 3>{255, 0, 0};
    }
    if (red) {
      rows.push_back(y);
    }
  }
  return rows;
}

// The game as it is, except that it draws nothing: the console is checked over the cleared
// frame, not over the title picture and the menu.
class drawlessGame_t final : public qenGameLoop {
 public:
  explicit drawlessGame_t(qenGameLoop* game) : m_game(game) {}
  void Init() override { m_game->Init(); }
  void Start() override { m_game->Start(); }
  void Stop() override { m_game->Stop(); }
  void Tick(int64_t milliseconds) override { m_game->Tick(milliseconds); }
  void WriteScreenshotInfo(FILE* file) override { m_game->WriteScreenshotInfo(file); }
  bool ProcessInput(const qenInputEvent_t& event) override { return m_game->ProcessInput(event); }

 private:
  qenGameLoop* m_game;
};

// The whole engine in this process with fresh folders and a 640 x 480 window.
class wholeEngine_t {
 public:
  wholeEngine_t() : m_game(qen::GameLoop()) {
    m_previousGame = qen::SetGameLoop(&m_game);
    std::filesystem::create_directories(m_dir.Path() / "user");
    std::filesystem::create_directories(m_dir.Path() / "base");
    std::filesystem::path package = std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk";
    std::filesystem::copy_file(package, m_dir.Path() / "base" / "SkarnEX.qpk");
    qenFixture::CopySampleData(m_dir.Path() / "base");
    const std::string user = (m_dir.Path() / "user").string() + "/";
    const std::string base = (m_dir.Path() / "base").string();
    m_args = {"SkarnEX", "-userpath", user, "-basepath", base, "-window", "-width", "640", "-height", "480"};
    for (std::string& arg : m_args) {
      m_argv.push_back(arg.data());
    }
    m_argv.push_back(nullptr);
    qenPlatform::cApp->SetArgs(static_cast<int>(m_args.size()), m_argv.data());
    qenPlatform::cApp->ParseUserPathArg();
  }
  bool Start() {
    qen::cEngine->Init();
    m_bStarted = qenRHI::IsInitialised() && qen::EngineLocal().BeginRun();
    return m_bStarted;
  }
  ~wholeEngine_t() {
    if (m_bStarted) {
      qen::EngineLocal().StopGame();
    }
    qen::cEngine->Shutdown();
    qen::SetGameLoop(m_previousGame);
  }
  void Passes(int count) {
    for (int i = 0; i < count; i++) {
      qen::EngineLocal().RunPass();
    }
  }
  void Push(int32_t type, int32_t data0, int32_t data1 = 0) {
    qenInputEvent_t event{};
    event.type = type;
    event.data[0] = data0;
    event.data[1] = data1;
    EXPECT_TRUE(qenPlatform::cInput->PushEvent(event));
  }
  void OpenConsole() {
    Push(IE_KEY_DOWN, qenKey::GRAVE, qenKey::GRAVE);
    Push(IE_KEY_UP, qenKey::GRAVE, qenKey::GRAVE);
    Passes(3);
  }
  void Type(const std::string& text, bool enter) {
    for (char c : text) {
      Push(IE_TEXT, c);
    }
    if (enter) {
      Push(IE_KEY_DOWN, qenKey::ENTER, qenKey::ENTER);
      Push(IE_KEY_UP, qenKey::ENTER, qenKey::ENTER);
    }
    Passes(4);
  }
  // A screenshot of the window as it is now, decoded.
  shot_t Shot() {
    const int before = m_shots++;
    Cmd_Execute("screenshot");
    char name[32];
    std::snprintf(name, sizeof(name), "shot%03d.png", before);
    return Decode(m_dir.Path() / "base" / name);
  }

 private:
  drawlessGame_t m_game;
  qenGameLoop* m_previousGame = nullptr;
  qenTest::TempDir m_dir;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
  bool m_bStarted = false;
  int m_shots = 0;
};

// Checks the open console's panel in a shot: its colour above the input line and its two
// red lines, at the rows where the panel's height puts them.
void ExpectPanel(const shot_t& shot) {
  ASSERT_EQ(shot.png.error, "");
  const int width = static_cast<int>(shot.png.width);
  const float panel = 0.68f * static_cast<float>(shot.png.height);
  const std::vector<int> red = RedRowsOf(shot, width / 2, width);
  const std::vector<int> expected = {static_cast<int>(std::lround(panel - 17.0f)),
                                     static_cast<int>(std::lround(panel + 4.0f))};
  EXPECT_EQ(red, expected);
  EXPECT_TRUE(Near(CommonColourOf(shot, 0, static_cast<int>(panel) - 60), kPanel))
      << ::testing::PrintToString(CommonColourOf(shot, 0, static_cast<int>(panel) - 60));
  // Below the panel the window is cleared black.
  EXPECT_EQ(CommonColourOf(shot, static_cast<int>(panel) + 8, static_cast<int>(shot.png.height)),
            (std::array<uint8_t, 3>{0, 0, 0}));
}

}  // namespace

TEST(ConsoleScreenshotTest, TheOpenConsoleShowsTheRedEngineVersionLineInTheScreenshot) {
  qenTest::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "user");
  std::filesystem::create_directories(dir.Path() / "base");
  std::filesystem::path package = std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk";
  std::filesystem::copy_file(package, dir.Path() / "base" / "SkarnEX.qpk");
  qenFixture::CopySampleData(dir.Path() / "base");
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

// The open console is readable: its panel and red lines show, and each frame starts from a
// cleared back buffer, so the input line holds only what is typed now.
TEST(ConsoleScreenshotTest, ThePanelShowsAndEarlierInputDoesNotStay) {
  wholeEngine_t engine;
  ASSERT_TRUE(engine.Start());
  engine.Passes(3);
  engine.OpenConsole();
  ASSERT_TRUE(qen::cConsole->IsOpen());
  ExpectPanel(engine.Shot());

  engine.Type("WWWWWWWWWWWWWWWWWWWWWWWWWWWW", true);
  engine.Type("i", false);
  const shot_t shot = engine.Shot();
  ExpectPanel(shot);
  // The input line right of "> i_" shows nothing but the panel.
  qenFont* font = qenFont::FindOrLoadTrueTypeFont("fonts/FreeUniversal-Regular.ttf", 16.0f, true);
  ASSERT_NE(font, nullptr);
  float textWidth = 0.0f;
  float textHeight = 0.0f;
  font->MeasureString(textWidth, textHeight, "i_", font->GetScale(), ~0ull);
  const float lineHeight = font->LineHeight(font->GetScale());
  const float panel = 0.68f * static_cast<float>(shot.png.height);
  const int inputTop = static_cast<int>(panel - lineHeight + 3.0f);
  const int x0 = static_cast<int>(16.0f + textWidth) + 6;
  const int x1 = static_cast<int>(shot.png.width) / 2;
  ASSERT_LT(x0, x1);
  int stale = 0;
  for (int y = inputTop + 2; y < static_cast<int>(panel); y++) {
    if (y == static_cast<int>(std::lround(panel - 17.0f))) {
      continue;  // the red line
    }
    for (int x = x0; x < x1; x++) {
      stale += Near(PixelOf(shot, x, y), kPanel) ? 0 : 1;
    }
  }
  EXPECT_EQ(stale, 0);
}

// Video restarts make no call for a context that is gone: every GL call is checked in this
// build, and any failed check fails the test. The console still draws afterwards.
TEST(ConsoleScreenshotTest, FourVideoRestartsKeepTheConsoleDrawing) {
  wholeEngine_t engine;
  ASSERT_TRUE(engine.Start());
  qenTest::PinGraphicsLibraries(true);
  engine.Passes(3);
  engine.OpenConsole();
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    Cmd_Execute("restart");
    engine.Passes(3);
    qenTest::PinGraphicsLibraries(true);
    ASSERT_TRUE(qenRHI::IsInitialised());
  }
  ASSERT_TRUE(qen::cConsole->IsOpen());
  ExpectPanel(engine.Shot());
}
