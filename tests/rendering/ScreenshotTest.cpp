/*
 * Runs the screenshot and bug-report commands against a null back buffer and decodes the files
 * they leave behind. SetUp writes a known 7 by 5 picture straight into the buffer and points the
 * base path at a temporary folder. The tests then compare the decoded pixels or size, and also
 * cover the cases where no picture can be made. The app pointer, the engine's writer hook and the
 * console variables are global, so each test must leave them as it found them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/rendering/Screenshot.h"
#include "engine/rhi/RHI.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/rendering/RenderTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

class WindowApp : public qenTest::RecordingApp {
 public:
  void SetWindowSize(int32_t width, int32_t height) {
    m_windowWidth = width;
    m_windowHeight = height;
  }
};

// Width and height differ, so code that swaps them cannot pass.
constexpr int32_t kWidth = 7;
constexpr int32_t kHeight = 5;

// The back buffer's texel at (x, y), y counted from the bottom.
std::vector<uint8_t> Drawn(int32_t x, int32_t y) {
  // Every channel fits in a byte: the last texel, (6, 4), is {180, 200, 9, 106}. Alpha stays
  // between 100 and 106, so a writer that forces it to 255 can be told from one that copies it.
  return {static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 50), 9, static_cast<uint8_t>(100 + x)};
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pPreviousApp = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
    m_app.SetWindowSize(kWidth, kHeight);
    m_previousWriter = qen::EngineServices().writeBackBuffer;
    qenRHI::UseNullAdapterForTests();
    qenRHIStateNull& state = qenRHINull::State();
    // Must match the window size set above, and needs the null adapter that was installed just
    // before.
    state.SetBackBufferSize(kWidth, kHeight);
    // Draw a picture no two rows or columns of which are alike.
    auto& pixels = const_cast<qenArray<uint8_t>&>(state.BackBuffer());
    // Stops before the copy loop if the buffer is not 7 * 5 * 4 = 140 bytes, since the loop writes
    // through a raw pointer.
    ASSERT_EQ(pixels.Length(), static_cast<uint64_t>(kWidth * kHeight * 4));
    for (int32_t y = 0; y < kHeight; y++) {
      for (int32_t x = 0; x < kWidth; x++) {
        std::memcpy(pixels.Ptr() + (y * kWidth + x) * 4, Drawn(x, y).data(), 4);
      }
    }
    // Differs from the full window on purpose, so a test can tell whether taking a picture put it
    // back.
    state.SetViewport(1, 1, 2, 2);
    cvarBasePath.Set(m_dir.Str().c_str());
  }
  void TearDown() override {
    qen::EngineServices().writeBackBuffer = m_previousWriter;
    // Undoes the base path from SetUp and any format a test has chosen.
    Cvar_ResetAll();
    qenPlatform::cApp = m_pPreviousApp;
  }

  // The drawn picture as a decoder gives it: RGBA, top row first.
  static std::vector<uint8_t> ExpectedTopFirst(bool opaque) {
    std::vector<uint8_t> out;
    // Rows go from the highest y down, because the buffer stores the bottom row first and a
    // picture file the top row.
    for (int32_t y = kHeight - 1; y >= 0; y--) {
      for (int32_t x = 0; x < kWidth; x++) {
        std::vector<uint8_t> texel = Drawn(x, y);
        if (opaque) {
          texel[3] = 255;
        }
        out.insert(out.end(), texel.begin(), texel.end());
      }
    }
    return out;
  }

  WindowApp m_app;
  qenTest::TempDir m_dir;

 private:
  qenPlatformApp* m_pPreviousApp = nullptr;
  bool (*m_previousWriter)(FILE*, bool, bool) = nullptr;
};

TEST_F(ScreenshotTest, TheEngineHookIsOurs) {
  // Looks at the value the hook had before this fixture's tests assign it; TearDown restores it,
  // so the order of the tests does not matter.
  EXPECT_EQ(qen::EngineServices().writeBackBuffer, &qenScreenshot::WriteBackBuffer);
}

TEST_F(ScreenshotTest, ScreenshotCommandWritesTheWindowAsOpaquePng) {
  qen::EngineServices().writeBackBuffer = qenScreenshot::WriteBackBuffer;
  Cmd_Execute("screenshot");
  const std::filesystem::path path = m_dir.Path() / "shot000.png";
  ASSERT_TRUE(std::filesystem::exists(path));
  const qenFixture::decodedImage_t png = qenFixture::DecodePng(qenTest::ReadFileText(path));
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, static_cast<uint32_t>(kWidth));
  EXPECT_EQ(png.height, static_cast<uint32_t>(kHeight));
  EXPECT_EQ(png.rgba, ExpectedTopFirst(true));
  // The viewport the frame had is back.
  const int32_t* viewport = qenRHINull::State().GetViewport();
  EXPECT_EQ(std::vector<int32_t>(viewport, viewport + 4), (std::vector<int32_t>{1, 1, 2, 2}));

  // The next one takes the next number.
  qen::cEngine->TakeScreenshot();
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "shot001.png"));
}

TEST_F(ScreenshotTest, JpegScreenshotsAndBugReportsHaveTheWindowSize) {
  qen::EngineServices().writeBackBuffer = qenScreenshot::WriteBackBuffer;
  cvarSaveScreenshotsAsJPEG.Set("1");
  qen::cEngine->TakeScreenshot();
  Cmd_Execute("bugit t");
  for (const char* name : {"shot000.jpg", "t.jpg"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = m_dir.Path() / name;
    ASSERT_TRUE(std::filesystem::exists(path));
    // JPEG is lossy, so the size is compared and not the pixels.
    const qenFixture::decodedJpeg_t jpeg = qenFixture::DecodeJpeg(qenTest::ReadFileText(path));
    ASSERT_EQ(jpeg.error, "");
    EXPECT_EQ(jpeg.width, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(jpeg.height, static_cast<uint32_t>(kHeight));
    EXPECT_EQ(jpeg.frameMarker, 0xC0);
  }
  EXPECT_TRUE(std::filesystem::exists(m_dir.Path() / "t.txt"));
  // A title that leaves the base folder writes nothing.
  Cmd_Execute("bugit ../escape");
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path().parent_path() / "escape.jpg"));
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Before the window and its back buffer exist (a command in autoexec.cfg), and when the
// writer fails: no file is left, a warning says so, and nothing claims a saved picture.
TEST_F(ScreenshotTest, NoPictureLeavesNoFileAndAWarning) {
  qen::EngineServices().writeBackBuffer = qenScreenshot::WriteBackBuffer;
  struct caseRow_t {
    const char* name;
    bool window;
    bool (*writer)(FILE*, bool, bool);
  };
  const caseRow_t rows[] = {
      {"before the window", false, qenScreenshot::WriteBackBuffer},
      {"writer fails", true,
       [](FILE* file, bool, bool) {
         // Puts bytes in the file before failing, so the caller has to remove a partly written
         // file and not just an empty one.
         std::fputs("partial", file);
         return false;
       }},
  };
  for (const caseRow_t& row : rows) {
    SCOPED_TRACE(row.name);
    // A size of 0 by 0 stands for the time before the window exists.
    m_app.SetWindowSize(row.window ? kWidth : 0, row.window ? kHeight : 0);
    qen::EngineServices().writeBackBuffer = row.writer;
    const size_t warningsBefore = m_app.Warnings().size();
    Cmd_Execute("screenshot");
    Cmd_Execute("bugit report");
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "shot000.png"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "report.jpg"));
    std::vector<std::string> warnings = m_app.Warnings();
    // Warnings pile up over the rows. Dropping the earlier ones keeps the second row from passing
    // on what the first row logged.
    warnings.erase(warnings.begin(), warnings.begin() + static_cast<long>(warningsBefore));
    EXPECT_TRUE(Contains(warnings, "qenEngineLocal::TakeScreenshot: ")) << ::testing::PrintToString(warnings);
    EXPECT_TRUE(Contains(warnings, "qenEngineLocal::WriteBugReport: ")) << ::testing::PrintToString(warnings);
    EXPECT_FALSE(Contains(m_app.Printed(), "Saved Screenshot"));
  }
}

TEST_F(ScreenshotTest, NothingIsWrittenWithoutAWindow) {
  m_app.SetWindowSize(0, 0);
  const std::string path = (m_dir.Path() / "none.png").string();
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(qenScreenshot::WriteBackBuffer(file, false, true));
  // Closed before reading, since bytes still held in the stream's buffer would otherwise be
  // missed.
  std::fclose(file);
  EXPECT_EQ(qenTest::ReadFileText(path), "");
}

}  // namespace
