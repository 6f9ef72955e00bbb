/*
 * Checks when the splash window appears and when it goes. The first two tests call Show and Hide
 * on the fixture's own splash with a temporary picture folder and inspect the resulting SDL
 * window. The last runs the engine's Main in a forked child, where a small game loop appends the
 * splash state to a notes file that the parent reads once the child has exited. SDL video is
 * started for each test and must be shut down around the fork.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/framework/root/Engine.h"
#include "engine/platform/sdl/SplashSDL.h"
#include "tests/fixtures/BmpWriter.h"
#include "tests/platform/GraphicsLibraries.h"
#include "engine/framework/interface/PakFile.h"
#include "tests/support/QenTest.h"

namespace {

std::string Picture(int width, int height) {
  // Each pixel encodes its own column and row in red and green, so one sample proves both position
  // and channel order. The casts wrap above 255, so a sample point must stay below 256 in both
  // directions.
  return qenFixture::MakeBmp24(width, height, [](int x, int y) {
    return qenFixture::bmpPixel_t{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 128};
  });
}

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
  void TearDown() override {
    // The window has to go while SDL video is still up, so Hide comes before the quit.
    m_splash.Hide();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  std::string Folder() const { return m_dir.Str() + "/"; }

  qenTest::TempDir m_dir;
  qenPlatformSplashSDL m_splash;
};

TEST_F(SplashTest, WithoutAPictureNothingShows) {
  m_splash.SetPictureFolder(Folder().c_str());
  m_splash.Show();
  EXPECT_FALSE(m_splash.IsShown());
  EXPECT_EQ(m_splash.GetWindow(), nullptr);

  // A file that is not a BMP is no picture either.
  m_dir.Write("splash/splash.bmp", "BM not really");
  m_splash.Show();
  EXPECT_FALSE(m_splash.IsShown());
  // Hide is also allowed when no window was created.
  m_splash.Hide();
  EXPECT_FALSE(m_splash.IsShown());
}

TEST_F(SplashTest, APictureShowsInABorderlessCentredWindowOfItsSizeUntilHidden) {
  m_dir.Write("splash/splash.bmp", Picture(640, 480));
  m_splash.SetPictureFolder(Folder().c_str());
  m_splash.Show();
  qenTest::PinGraphicsLibraries();
  ASSERT_TRUE(m_splash.IsShown());
  SDL_Window* window = m_splash.GetWindow();
  ASSERT_NE(window, nullptr);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  const uint32_t flags = SDL_GetWindowFlags(window);
  EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
  EXPECT_NE(flags & SDL_WINDOW_SHOWN, 0u);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "");
  SDL_Rect bounds{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window, &x, &y);
  // Measured from the display's origin, which need not be zero. On a 1920 by 1080 display at (0,
  // 0) the window belongs at (640, 300).
  EXPECT_EQ(x, bounds.x + (bounds.w - 640) / 2);
  EXPECT_EQ(y, bounds.y + (bounds.h - 480) / 2);

  // The picture reached the window's surface: the pixel at (200, 100) is (200, 100, 128).
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(SDL_LockSurface(surface), 0);
  uint32_t pixel = 0;
  // Rows are pitch bytes apart, which can be more than width times pixel size, so the row offset
  // uses pitch.
  const uint8_t* row = static_cast<const uint8_t*>(surface->pixels) + 100 * surface->pitch;
  // Copies just the bytes of one pixel, as the surface format is the display's choice; SDL_GetRGB
  // then unpacks it by that format.
  std::memcpy(&pixel, row + 200 * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
  SDL_UnlockSurface(surface);
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  SDL_GetRGB(pixel, surface->format, &r, &g, &b);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(g, 100);
  EXPECT_EQ(b, 128);

  // A second Show keeps the one window.
  m_splash.Show();
  EXPECT_EQ(m_splash.GetWindow(), window);

  m_splash.Hide();
  EXPECT_FALSE(m_splash.IsShown());
  EXPECT_EQ(m_splash.GetWindow(), nullptr);
}

// Records whether the splash shows while the engine starts and once the main loop runs.
class splashWatchingGame_t : public qenGameLoop {
 public:
  explicit splashWatchingGame_t(std::string path) : m_path(std::move(path)) {}
  void Init() override {
    Note("init");
    // The renderer compiles its shaders from the base package.
    std::string package = std::filesystem::path(qenTest::ProgramPath()).parent_path() / "SkarnEX.qpk";
    qen::cPakFile->LoadZipFile(package.c_str(), true, false);
  }
  void Start() override {
    Note("start");
    // Quitting from Start ends the main loop at once, so that Main can finish with exit code 0.
    qenPlatform::cApp->Quit();
  }

 private:
  void Note(const char* when) {
    // Append mode keeps the earlier note, and closing the file each time puts the text on disk
    // before the process ends.
    if (FILE* file = std::fopen(m_path.c_str(), "a")) {
      std::fprintf(file, "%s %d\n", when, qenPlatform::cSplash->IsShown() ? 1 : 0);
      std::fclose(file);
    }
  }
  std::string m_path;
};

TEST_F(SplashTest, MainShowsTheSplashWhileTheEngineStartsAndHidesItBeforeTheLoop) {
  m_dir.Write("splash/splash.bmp", Picture(64, 48));
  m_dir.Write("user/qenengine.cfg", "");
  const std::string notes = m_dir.Str() + "/notes.txt";
  const std::string folder = Folder();
  std::vector<std::string> storage = {"prog",   "-outputpath", m_dir.Str(), "-userpath", folder + "user/",
                                      "-window", "-width",     "320",       "-height",   "240"};
  // The pointers refer to the strings in storage, which must not change or go away until Main is
  // done with them. The closing null follows the C convention for argv and is not part of the
  // count passed to Main.
  std::vector<char*> argv;
  for (std::string& s : storage) {
    argv.push_back(s.data());
  }
  argv.push_back(nullptr);
  // Forked: Main ends the process. The child opens its own display connection.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The fast style forks right here and goes on into the statement, so the child writes to the
  // same notes path that the parent reads below.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        static splashWatchingGame_t game(notes);
        qen::SetGameLoop(&game);
        static_cast<qenPlatformSplashSDL*>(qenPlatform::cSplash)->SetPictureFolder(folder.c_str());
        qenPlatform::cApp->Main(static_cast<int>(storage.size()), argv.data());
      },
      ::testing::ExitedWithCode(0), "");
  // The splash is up during Init and gone by Start. On a mismatch the child's captured output is
  // printed, as its failure is otherwise hard to see from here.
  EXPECT_EQ(qenTest::ReadFileText(notes), "init 1\nstart 0\n")
      << qenTest::ReadFileText(m_dir.Str() + "/stdout.txt") << qenTest::ReadFileText(m_dir.Str() + "/stderr.txt");
  // TearDown quits the video subsystem once more, so it is started again to keep the calls in
  // balance.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
}

}  // namespace
