/*
 * Tests the SDL window layer in two parts: functions that choose settings and modes from tables of
 * inputs, then real windows that are opened, resized and restarted. The fixture gives each test a
 * reset application, default variables and default video services, and undoes that state
 * afterwards. Console output lands in g_printed and stubbed service calls in g_steps, so tests
 * check what happened by comparing text. A window test calls SetArgs before InitVideo, because the
 * window's size and mode come from the command line and the variables. Stubs go into the shared
 * VideoServices() table, which TearDown restores.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/platform/sdl/PlatformAppSDL.h"
#include "engine/platform/sdl/VideoSDL.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "tests/platform/GraphicsLibraries.h"
#include "tests/support/QenTest.h"

namespace {

using qenTest::args_t;

// Lines received by the console sink, in order. A global, because RecordPrinted is a plain
// function with no user pointer that could lead it to the fixture.
std::vector<std::string> g_printed;
// Names of the stubbed service calls in the order they ran. Comparing the whole vector catches a
// missing, an extra and a misplaced call at once.
std::vector<std::string> g_steps;

void RecordPrinted(const qenColor_t&, const char* text) { g_printed.emplace_back(text); }

// Turns an engine error into a C++ exception, which leaves the failing call at once; GoogleTest
// then reports the message as the test's failure.
void ThrowOnError(const char* message, void*) { throw std::runtime_error(message); }

// Compares whole entries, so the text must include the newline the engine prints. It looks through
// everything since the last clear and says nothing about order or repetition; use CountPrinted
// where the number matters.
bool Printed(const std::string& text) {
  for (const std::string& line : g_printed) {
    if (line == text) {
      return true;
    }
  }
  return false;
}

int CountPrinted(const std::string& text) {
  int count = 0;
  for (const std::string& line : g_printed) {
    count += line == text ? 1 : 0;
  }
  return count;
}

qenCvar* VideoCvar(const char* name) {
  qenCvar* cvar = Cvar_Find(name);
  EXPECT_NE(cvar, nullptr) << name;
  return cvar;
}

// Called from both SetUp and TearDown, so a test neither inherits these values nor leaves them
// behind. A name that is not registered is skipped.
void ResetVideoCvars() {
  for (const char* name : {"v_width", "v_height", "v_windowed", "v_borderless", "v_refresh", "v_vsync",
                           "v_displaymonitor", "v_displayrestart", "r_rhirenderfamily"}) {
    if (qenCvar* cvar = Cvar_Find(name)) {
      cvar->ResetToDefault();
    }
  }
}

// Owns what the application is handed for the length of a test: the log stream, the user folder
// and the argument array.
class WindowTest : public ::testing::Test {
 protected:
  // ResetApp comes first, so that the log stream is set on the application the test will use.
  void SetUp() override {
    qenPlatform::ResetApp();
    m_log = std::tmpfile();
    ASSERT_NE(m_log, nullptr);
    app()->SetLogStream(m_log);
    qenPlatform::SetConsoleSink(RecordPrinted);
    qenPlatform::SetErrorHook(ThrowOnError, nullptr);
    g_printed.clear();
    g_steps.clear();
    ResetVideoCvars();
    qenPlatform::VideoServices() = qenPlatform::DefaultVideoServices();
  }
  // The order matters: the window goes while the test's own services are still installed, and the
  // log is closed last because the application was given that stream. DestroyWindow also runs
  // after tests that opened no window, so it has to accept that.
  void TearDown() override {
    app()->DestroyWindow();
    qenPlatform::VideoServices() = qenPlatform::DefaultVideoServices();
    ResetVideoCvars();
    qenPlatform::ResetApp();
    std::fclose(m_log);
  }

  // The cast is unchecked and relies on cApp being a qenPlatformAppSDL.
  qenPlatformAppSDL* app() { return static_cast<qenPlatformAppSDL*>(qenPlatform::cApp); }

  // Sets the command line; the user folder is a fresh temporary folder, holding the
  // user's configuration unless this is to be a first start.
  void SetArgs(std::vector<std::string> extra, bool bFirstStart = false) {
    if (!bFirstStart) {
      m_user.Write("qenengine.cfg", "");
    }
    // The first entry takes the place of the program name, so the options under test start after
    // the user path.
    std::vector<std::string> all = {"prog", "-userpath", m_user.Str() + "/"};
    all.insert(all.end(), extra.begin(), extra.end());
    // Kept in a member because the application receives a pointer into this array; a local would
    // leave it dangling once SetArgs returns.
    m_args = std::make_unique<args_t>(std::move(all));
    app()->SetArgs(m_args->argc(), m_args->argv.data());
    // Has to follow the application's SetArgs, since the user path is read from those arguments.
    app()->ParseUserPathArg();
  }

  FILE* m_log = nullptr;
  qenTest::TempDir m_user;
  std::unique_ptr<args_t> m_args;
};

// ---------------------------------------------------------------------------------------
// Settings and mode arithmetic.

TEST_F(WindowTest, ChoosesWindowSettingsFromVariablesAndCommandLine) {
  struct row_t {
    std::vector<std::string> args;
    const char* displayMonitor;
    int numDisplays;
    bool bWindowed;
    bool bBorderless;
    int width;
    int height;
    int display;
  };
  // With v_borderless at 1, "-window" still turns borderless off, and adding "-fullscreen" turns
  // off both flags. Width and height count only as a pair: 800 alone, or 800 with a height of 0,
  // leaves 1024x768. A "-height" without a value is ignored. The monitor is clamped to the
  // displays present, so with two displays 3 becomes 1 and -2 becomes 0.
  const row_t rows[] = {
      {{}, "0", 1, false, true, 1024, 768, 0},
      {{"-window"}, "0", 1, true, false, 1024, 768, 0},
      {{"-window", "-fullscreen"}, "0", 1, false, false, 1024, 768, 0},
      {{"-width", "800"}, "0", 1, false, true, 1024, 768, 0},
      {{"-width", "800", "-height", "600"}, "0", 1, false, true, 800, 600, 0},
      {{"-width", "800", "-height", "0"}, "0", 1, false, true, 1024, 768, 0},
      {{"-height"}, "0", 1, false, true, 1024, 768, 0},
      {{}, "3", 2, false, true, 1024, 768, 1},
      {{}, "-2", 2, false, true, 1024, 768, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args) + " monitor " + row.displayMonitor);
    SetArgs(row.args);
    VideoCvar("v_borderless")->Set("1");
    VideoCvar("v_displaymonitor")->Set(row.displayMonitor);
    // The display count is an argument, so a row can assume two displays whatever the machine has,
    // and no window is needed.
    const qenPlatform::qenWindowSettings_t s = qenPlatform::ChooseWindowSettings(row.numDisplays);
    EXPECT_EQ(s.bWindowed, row.bWindowed);
    EXPECT_EQ(s.bBorderless, row.bBorderless);
    EXPECT_EQ(s.width, row.width);
    EXPECT_EQ(s.height, row.height);
    EXPECT_EQ(s.display, row.display);
  }
}

// The builder takes modes largest first, as the rows list them, and returns them in ascending
// order with the configured mode merged in.
TEST_F(WindowTest, SelectableModesAscendWithTheConfiguredResolutionOnce) {
  using mode_t = qenDisplayMode_t;
  struct row_t {
    const char* name;
    std::vector<mode_t> largestFirst;
    int width, height, refresh;
    std::vector<std::vector<int>> expected;  // width, height, refresh
  };
  const std::vector<mode_t> twoModes = {{1920, 1080, 60, 0, 0.0f}, {800, 600, 60, 0, 0.0f}};
  // 1280x720 lands between its neighbours, while 1920x1080 at 60 is already there and is not added
  // again. 2560x1440 exceeds the largest mode and is left out. At equal size the refresh rate
  // decides: 1920x1080 at 75 is a mode of its own and sorts after the one at 60. Repeated input
  // modes collapse into one.
  const row_t rows[] = {
      {"between", twoModes, 1280, 720, 60, {{800, 600, 60}, {1280, 720, 60}, {1920, 1080, 60}}},
      {"equal to a mode", twoModes, 1920, 1080, 60, {{800, 600, 60}, {1920, 1080, 60}}},
      {"larger than all", twoModes, 2560, 1440, 60, {{800, 600, 60}, {1920, 1080, 60}}},
      {"higher refresh",
       {{2560, 1440, 60, 0, 0.0f}, {1920, 1080, 60, 0, 0.0f}, {800, 600, 60, 0, 0.0f}},
       1920,
       1080,
       75,
       {{800, 600, 60}, {1920, 1080, 60}, {1920, 1080, 75}, {2560, 1440, 60}}},
      {"duplicates from SDL", {{800, 600, 60, 0, 0.0f}, {800, 600, 60, 0, 0.0f}}, 640, 480, 60,
       {{640, 480, 60}, {800, 600, 60}}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenArray<qenDisplayMode_t> list;
    qenPlatform::BuildSelectableModes(list, row.largestFirst.data(), static_cast<int32_t>(row.largestFirst.size()),
                                      row.width, row.height, row.refresh, 1);
    // An ASSERT, because the loop below uses positions in list to index expected.
    ASSERT_EQ(list.Length(), row.expected.size());
    for (uint32_t i = 0; i < list.Length(); i++) {
      EXPECT_EQ(list[i].width, row.expected[i][0]) << i;
      EXPECT_EQ(list[i].height, row.expected[i][1]) << i;
      EXPECT_EQ(list[i].refreshRate, row.expected[i][2]) << i;
      // The input modes carry an aspect of 0, so this shows that the builder computes it, for
      // example 800 / 600 = 1.333.
      EXPECT_FLOAT_EQ(list[i].aspect, static_cast<float>(list[i].width) / static_cast<float>(list[i].height));
    }
  }
}

TEST_F(WindowTest, WindowedModeShrinksToTheUsableDesktop) {
  struct row_t {
    int w, h, uw, uh;
    qenPlatform::qenBorderSizes_t borders;
    bool bChanged;
    int expectedW, expectedH;
  };
  // A mode that fits is left alone; otherwise it shrinks with its shape kept and fractions
  // dropped. 1920x1080 in 1280x1024 is limited by width: 1280 * 1080 / 1920 = 720. In 1920x1040
  // height is the limit: 1040 * 1920 / 1080 = 1848.9, so 1848. With borders, 1080 - 32 = 1048 rows
  // remain, and 1048 * 1920 / 1080 = 1863.1 gives 1863.
  const row_t rows[] = {
      {800, 600, 1920, 1080, {}, false, 800, 600},
      {1920, 1080, 1280, 1024, {}, true, 1280, 720},
      {1920, 1080, 1920, 1040, {}, true, 1848, 1040},
      // Borders 30 + 1 round to 32 rows, 1 + 1 to 4 columns.
      {1920, 1080, 1920, 1080, {true, 30, 1, 1, 1}, true, 1863, 1048},
      // Borders as large as the area are not taken off.
      {1920, 1080, 1280, 1024, {true, 2000, 2000, 0, 0}, true, 1280, 720},
      // No shape to keep.
      {0, 768, 1280, 1024, {}, false, 0, 768},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h << " in " << row.uw << "x" << row.uh);
    // Copies, because the function writes the fitted size back through its first two arguments.
    int w = row.w;
    int h = row.h;
    EXPECT_EQ(qenPlatform::FitModeToUsableArea(w, h, row.uw, row.uh, row.borders), row.bChanged);
    EXPECT_EQ(w, row.expectedW);
    EXPECT_EQ(h, row.expectedH);
  }
}

TEST_F(WindowTest, OpenGLContextErrorsNeverReadAsSuccess) {
  // This is the Windows text for error code 0. Shown as the reason for a failed context it would
  // contradict itself, so a general text replaces it; other texts pass through unchanged.
  EXPECT_STREQ(qenPlatform::OpenGLContextErrorText("The operation completed successfully.\r\n").c_str(),
               "An unknown error occurred");
  EXPECT_STREQ(qenPlatform::OpenGLContextErrorText("GLXBadFBConfig").c_str(), "GLXBadFBConfig");
  EXPECT_STREQ(qenPlatform::OpenGLContextErrorText(nullptr).c_str(), "");
}

// ---------------------------------------------------------------------------------------
// Real windows on SDL's offscreen driver.

TEST_F(WindowTest, OpensAWindowInTheConfiguredModeWithTheTitle) {
  SetArgs({"-window", "-width", "640", "-height", "480"});
  app()->InitVideo();
  SDL_Window* window = app()->GetWindow();
  ASSERT_NE(window, nullptr);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Skarn EX - Version Date: Aug  5 2019");
  EXPECT_STREQ(app()->GetWindowTitle(), qenPlatform::GetWindowTitleText());
  const uint32_t flags = SDL_GetWindowFlags(window);
  EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);
  EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u);
  EXPECT_EQ(flags & SDL_WINDOW_OPENGL, 0u);  // the default family, "d3d11", asks for no API
  EXPECT_EQ(app()->GetGLContext(), nullptr);
  EXPECT_EQ(app()->GetWindowWidth(), 640);
  EXPECT_EQ(app()->GetWindowHeight(), 480);
  EXPECT_TRUE(app()->IsWindowed());
  EXPECT_FLOAT_EQ(app()->GetAspectRatio(), 640.0f / 480.0f);
  // The reciprocal of the pixel count, here 1 / 307200.
  EXPECT_FLOAT_EQ(app()->GetInversePixelCount(), 1.0f / (640.0f * 480.0f));
  EXPECT_EQ(app()->GetNumDisplays(), SDL_GetNumVideoDisplays());
  EXPECT_TRUE(Printed("SDL Initialized\n"));
  EXPECT_TRUE(Printed(qenStr::Format("Available video displays: %i\n", SDL_GetNumVideoDisplays())));
  EXPECT_TRUE(Printed("Video Initialized\n"));
  // Valid indices run from 0 to the display count minus 1, so -1 and the count itself are the
  // nearest misses on either side. EXPECT_STREQ accepts only a null pointer as equal to nullptr.
  EXPECT_STREQ(app()->GetDisplayName(-1), nullptr);
  EXPECT_STREQ(app()->GetDisplayName(SDL_GetNumVideoDisplays()), nullptr);
  EXPECT_NE(app()->GetDisplayName(0), nullptr);

  app()->DestroyWindow();
  EXPECT_EQ(app()->GetWindow(), nullptr);
  EXPECT_EQ(app()->GetWindowTitle(), nullptr);
}

// Ends SDL's video however often earlier windows started it, so that the next start
// chooses its driver afresh from the environment.
void QuitVideo() {
  // SDL counts how often a subsystem was started, and each quit takes off one, so a single call
  // may leave video running. The upper bound keeps the loop finite if the count never reaches
  // zero.
  for (int i = 0; i < 100000 && SDL_WasInit(SDL_INIT_VIDEO) != 0; i++) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// No display server: SDL falls back to drawing off screen and the log says so, once however
// many windows the start makes; a driver asked for by name is taken as meant.
TEST_F(WindowTest, AStartWithoutADisplaySaysSoOnce) {
  const std::string line =
      "qenPlatformApp::InitVideo: No display found: running without a window on SDL's \"offscreen\" video driver "
      "(start it on a display for a window, or with SDL_VIDEODRIVER=offscreen to run headless on purpose)\n";
  qenTest::TempDir runtime;  // no Wayland socket where SDL looks when WAYLAND_DISPLAY is unset
  qenTest::ScopedEnvironment environment;
  environment.Set("DISPLAY", nullptr);
  environment.Set("WAYLAND_DISPLAY", nullptr);
  environment.Set("XDG_RUNTIME_DIR", runtime.Str().c_str());
  environment.Set("SDL_VIDEODRIVER", nullptr);
  // The named driver goes first and must print nothing; the second row lets SDL choose and expects
  // the line once for its two windows.
  struct row_t {
    const char* asked;
    int lines;
  } rows[] = {{"offscreen", 0}, {nullptr, 1}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.asked != nullptr ? row.asked : "no driver asked for");
    // Each row counts its own lines, so those of the row before must go.
    g_printed.clear();
    // Set before video is stopped and started again, since SDL reads the variable only when it
    // starts video.
    environment.Set("SDL_VIDEODRIVER", row.asked);
    QuitVideo();
    SetArgs({"-window", "-width", "320", "-height", "240"});
    // Two windows, as a start that falls back from Direct3D 11 to OpenGL makes.
    app()->InitVideo();
    app()->DestroyWindow();
    app()->InitVideo();
    ASSERT_NE(app()->GetWindow(), nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    EXPECT_EQ(CountPrinted(line), row.lines);
    app()->DestroyWindow();
  }
  // Leaves video stopped, so the next InitVideo starts it anew instead of keeping the driver
  // chosen here.
  QuitVideo();
}

TEST_F(WindowTest, FirstStartTakesTheDesktopModeOfDisplayZero) {
  // The second argument leaves out the configuration file, which makes this a first start.
  SetArgs({}, true);
  // Set to something other than 0, so that the check below shows the first start overwriting it.
  VideoCvar("v_displaymonitor")->Set("1");
  app()->InitVideo();
  ASSERT_NE(app()->GetWindow(), nullptr);
  SDL_DisplayMode desktop{};
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  EXPECT_EQ(VideoCvar("v_width")->GetInt(), desktop.w);
  EXPECT_EQ(VideoCvar("v_height")->GetInt(), desktop.h);
  EXPECT_EQ(VideoCvar("v_refresh")->GetInt(), desktop.refresh_rate);
  EXPECT_EQ(VideoCvar("v_displaymonitor")->GetInt(), 0);
  // The expected mode depends on the machine: with two or more displays the first start chooses a
  // borderless window, with a single one fullscreen. Either way the window has the desktop's size.
  const bool bSeveral = SDL_GetNumVideoDisplays() >= 2;
  EXPECT_EQ(VideoCvar("v_windowed")->GetBool(), bSeveral);
  EXPECT_EQ(VideoCvar("v_borderless")->GetBool(), bSeveral);
  const uint32_t flags = SDL_GetWindowFlags(app()->GetWindow());
  EXPECT_EQ((flags & SDL_WINDOW_FULLSCREEN) != 0, !bSeveral);
  EXPECT_EQ(app()->GetWindowWidth(), desktop.w);
  EXPECT_EQ(app()->GetWindowHeight(), desktop.h);
}

TEST_F(WindowTest, TheOpenGLFamilyGetsAContextAndAVulkanWindowWithoutAdapterFallsBack) {
  // The registry as it is when the Vulkan back end is missing from the build.
  qenPlatform::VideoServices().hasAdapter = [](const char* family) { return std::strcmp(family, "vulkan") != 0; };
  for (const char* family : {"opengl", "vulkan"}) {
    SCOPED_TRACE(family);
    // Without this, a fallback line printed in one round could satisfy the check in another.
    g_printed.clear();
    SetArgs({"-window", "-width", "320", "-height", "240"});
    VideoCvar("r_rhirenderfamily")->Set(family);
    app()->InitVideo();
    qenTest::PinGraphicsLibraries();
    ASSERT_NE(app()->GetWindow(), nullptr);
    EXPECT_NE(SDL_GetWindowFlags(app()->GetWindow()) & SDL_WINDOW_OPENGL, 0u);
    EXPECT_NE(app()->GetGLContext(), nullptr);
    // Both rounds end on "opengl": the first because it was asked for, the second because the
    // fallback rewrites the variable.
    EXPECT_STREQ(VideoCvar("r_rhirenderfamily")->GetString(), "opengl");
    // Compares two booleans, so the message must appear for "vulkan" and must be absent for
    // "opengl".
    EXPECT_EQ(Printed("qenPlatformApp::InitVideo: Vulkan has already been removed from adaptor list - falling back "
                      "to OpenGL...\n"),
              std::string(family) == "vulkan");
    app()->DestroyWindow();
    EXPECT_EQ(app()->GetGLContext(), nullptr);
  }
}

TEST_F(WindowTest, RecreatingTheWindowForAnotherFamilyRewritesTheFamily) {
  SetArgs({"-window", "-width", "320", "-height", "240"});
  app()->InitVideo();
  // Establishes the starting point: the default family opens a window without a context, so the
  // context found later comes from the recreated window.
  ASSERT_EQ(app()->GetGLContext(), nullptr);
  qenPlatform::RecreateWindowForFamily("opengl");
  qenTest::PinGraphicsLibraries();
  EXPECT_STREQ(VideoCvar("r_rhirenderfamily")->GetString(), "opengl");
  ASSERT_NE(app()->GetWindow(), nullptr);
  EXPECT_NE(app()->GetGLContext(), nullptr);
}

// The driver's own answer: whether it takes this interval (the window's context is current).
bool DriverTakes(int interval) {
  const bool taken = SDL_GL_SetSwapInterval(interval) == 0;
  SDL_GL_SetSwapInterval(0);
  return taken;
}

TEST_F(WindowTest, SwapIntervalsOutsideTheRangeOrRefusedBecomeZero) {
  SetArgs({"-window", "-width", "320", "-height", "240"});
  VideoCvar("r_rhirenderfamily")->Set("opengl");
  app()->InitVideo();
  qenTest::PinGraphicsLibraries();
  ASSERT_NE(app()->GetGLContext(), nullptr);
  // Adaptive sync (-1) is the driver's to refuse; the window then falls back to 0.
  const bool adaptive = DriverTakes(-1);
  const bool vsync = DriverTakes(1);
  // The interval requested, the one SDL should then report, and the text v_vsync should hold
  // afterwards.
  struct row_t {
    int interval;
    int inForce;
    const char* vsync;
  };
  // 2 and -5 are out of range, so 0 is put in force and written to v_vsync. -1 and 1 are in range
  // and depend on the driver: if accepted, the marker "7" stays; if refused, they end like the
  // first two. A request for 0 is no fallback, so it leaves the marker too.
  const row_t rows[] = {
      {2, 0, "0"},
      {-5, 0, "0"},
      {-1, adaptive ? -1 : 0, adaptive ? "7" : "0"},
      {1, vsync ? 1 : 0, vsync ? "7" : "0"},
      {0, 0, "7"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.interval);
    // For the row asking for 0 the interval starts at 1; starting at 0, the row would pass even if
    // the request were never made.
    SDL_GL_SetSwapInterval(row.interval == 0 ? 1 : 0);  // so that the row's request shows
    VideoCvar("v_vsync")->Set("7", true);  // a marker: only the fall-backs write
    app()->SetSwapInterval(row.interval);
    EXPECT_EQ(SDL_GL_GetSwapInterval(), row.inForce);
    EXPECT_STREQ(VideoCvar("v_vsync")->GetString(), row.vsync);
  }
  // The variable's change asks for the new interval.
  SDL_GL_SetSwapInterval(0);
  // Nothing calls SetSwapInterval here, so a changed interval can only come from the variable's
  // own change handling.
  VideoCvar("v_vsync")->Set("1");
  EXPECT_EQ(SDL_GL_GetSwapInterval(), vsync ? 1 : 0);
  // Without an OpenGL context nothing is asked, so nothing falls back either.
  app()->DestroyWindow();
  VideoCvar("v_vsync")->Set("7", true);
  // 5 is out of range and would write "0" if a context existed; the surviving "7" shows that the
  // call ended before the fallback.
  app()->SetSwapInterval(5);
  EXPECT_STREQ(VideoCvar("v_vsync")->GetString(), "7");
}

// The lambda needs no capture, because g_steps is a global.
#define QEN_RECORD_STEP(name) \
  [] { g_steps.emplace_back(name); }

// Replaces the services with stubs that only note their names, so a test can check the order of
// calls without a real renderer. Entries not assigned here, such as rhiInitialised and hasAdapter,
// keep their current functions, and a test may set them separately.
void InstallRecordingServices() {
  qenVideoServices_t& services = qenPlatform::VideoServices();
  services.flushRenderCommands = QEN_RECORD_STEP("FlushCommands");
  services.clearRenderFrames = QEN_RECORD_STEP("ClearFrames");
  services.rhiFinish = QEN_RECORD_STEP("Finish");
  services.rhiFlush = QEN_RECORD_STEP("Flush");
  services.rhiSwapBuffers = QEN_RECORD_STEP("SwapBuffers");
  services.rhiResize = QEN_RECORD_STEP("Resize");
  services.rhiResetViewportAndScissor = QEN_RECORD_STEP("ResetViewport");
  services.releaseRHIResources = QEN_RECORD_STEP("ReleaseRHIResources");
  services.shutdownRHI = QEN_RECORD_STEP("ShutdownRHI");
  services.rhiContextDestroyed = QEN_RECORD_STEP("ContextDestroyed");
  // Also notes whether a window handle exists at this moment, which lets the restart test check
  // that the new window is made before the RHI is initialised.
  services.initializeRHI = [] {
    g_steps.emplace_back(qenPlatform::cApp->GetWindowHandleField() ? "Initialize (window)" : "Initialize");
  };
  services.rendererRestart = QEN_RECORD_STEP("RendererRestart");
  services.rendererNotifyResize = QEN_RECORD_STEP("NotifyResize");
  // The game thread issues render commands, so a restart flushes them first.
  Cvar_Set("r_gameThreadRenderCommands", "1");
}

TEST_F(WindowTest, TwoRestartRequestsRestartTheVideoOnceInOrder) {
  SetArgs({"-window", "-width", "320", "-height", "240"});
  app()->InitVideo();
  // Installed after InitVideo, so the steps recorded belong to the restart alone.
  InstallRecordingServices();
  // With no request pending, CheckRestart must do nothing.
  app()->CheckRestart();
  EXPECT_TRUE(g_steps.empty());

  ASSERT_EQ(Cmd_Find("restart") != nullptr, true);
  Cmd_Execute("restart\n");
  // A second request by another route, before the first is served. Both print their line, but they
  // share one pending state.
  app()->Restart();
  EXPECT_EQ(CountPrinted("qenPlatformAppSDL::Restart: Requesting video restart...\n"), 2);
  EXPECT_TRUE(app()->IsRestartRequested());
  // The first call performs the restart and clears the request; the second finds none and adds no
  // steps.
  app()->CheckRestart();
  app()->CheckRestart();
  // (This window has no OpenGL context, so no back end hears of one going.)
  const std::vector<std::string> expected = {"FlushCommands", "ClearFrames", "Finish",
                                             "Flush",         "SwapBuffers", "ReleaseRHIResources",
                                             "ShutdownRHI",   "Initialize (window)", "RendererRestart"};
  // Pending work is flushed and finished before resources are released, and the RHI is shut down
  // before it is initialised again on the new window.
  EXPECT_EQ(g_steps, expected);
  EXPECT_EQ(CountPrinted("-----------RESTARTING VIDEO-----------\n"), 1);
  // One from the first InitVideo and one from the restart.
  EXPECT_EQ(CountPrinted("Video Initialized\n"), 2);
  EXPECT_FALSE(app()->IsRestartRequested());
  ASSERT_NE(app()->GetWindow(), nullptr);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(app()->GetWindow(), &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
}

// Notes the engine events it receives in a list of its own, so their order can be compared.
class restartListener_t {
 public:
  void OnRHIRelease() { events.emplace_back("OnRHIRelease"); }
  void OnRestart() { events.emplace_back("OnRestart"); }
  void OnPostRestart() { events.emplace_back("OnPostRestart"); }
  std::vector<std::string> events;
};

TEST_F(WindowTest, EngineEventsFireAroundAVideoRestart) {
  SetArgs({"-window", "-width", "320", "-height", "240"});
  app()->InitVideo();
  // A local whose address the delegates hold, so they are removed again before the test ends;
  // otherwise a later event would call into a dead object.
  restartListener_t listener;
  AddDelegate(EngineEvents(), qenMakeDelegate(&listener, &restartListener_t::OnRHIRelease, "OnRHIRelease"));
  AddDelegate(EngineEvents(), qenMakeDelegate(&listener, &restartListener_t::OnRestart, "OnRestart"));
  AddDelegate(EngineEvents(), qenMakeDelegate(&listener, &restartListener_t::OnPostRestart, "OnPostRestart"));
  // Restart only files the request; the events fire from CheckRestart.
  app()->Restart();
  app()->CheckRestart();
  RemoveDelegate(EngineEvents(), "OnRHIRelease", &listener);
  RemoveDelegate(EngineEvents(), "OnRestart", &listener);
  RemoveDelegate(EngineEvents(), "OnPostRestart", &listener);
  const std::vector<std::string> expected = {"OnRHIRelease", "OnRestart", "OnPostRestart"};
  EXPECT_EQ(listener.events, expected);
}

TEST_F(WindowTest, ResizingStoresTheSizeAndDrivesTheRenderer) {
  SetArgs({"-window", "-width", "320", "-height", "240"});
  InstallRecordingServices();
  // Before the RHI is up nothing changes.
  qenPlatform::VideoServices().rhiInitialised = [] { return false; };
  // Refused because rhiInitialised answers false; nothing is drained or resized.
  app()->SetWindowSize(800, 600);
  EXPECT_TRUE(Printed("qenPlatformAppSDL::SetWindowSize: Aborted (not inited)\n"));
  EXPECT_TRUE(g_steps.empty());

  qenPlatform::VideoServices().rhiInitialised = [] { return true; };
  app()->InitVideo();
  // The window already has this size, so the call ends before it reaches the renderer.
  app()->SetWindowSize(320, 240);
  EXPECT_TRUE(Printed("qenPlatformAppSDL::SetWindowSize: Aborted (no change)\n"));
  EXPECT_TRUE(g_steps.empty());

  app()->SetWindowSize(800, 600);
  EXPECT_TRUE(Printed("qenPlatformAppSDL::SetWindowSize: Changing to 800x600\n"));
  EXPECT_TRUE(Printed("qenPlatformAppSDL::SetWindowSize: Resized to 800x600\n"));
  EXPECT_EQ(app()->GetWindowWidth(), 800);
  EXPECT_EQ(app()->GetWindowHeight(), 600);
  EXPECT_FLOAT_EQ(app()->GetAspectRatio(), 800.0f / 600.0f);
  // Queued frames are dropped and the GPU work finished before the buffers change size. The
  // renderer hears of the new size next, and the viewport is reset last.
  const std::vector<std::string> expected = {"ClearFrames", "Finish", "Resize", "NotifyResize", "ResetViewport"};
  EXPECT_EQ(g_steps, expected);
}

TEST_F(WindowTest, DisplayModeListsAndTheRestartChoice) {
  SetArgs({"-window", "-width", "320", "-height", "240"});
  app()->InitVideo();
  qenArray<qenDisplayMode_t> all;
  app()->GetAllDisplayModes(all);
  ASSERT_FALSE(all.IsEmpty());
  qenArray<qenDisplayMode_t> desktops;
  app()->GetDesktopDisplayModes(desktops);
  EXPECT_EQ(desktops.Length(), static_cast<uint32_t>(SDL_GetNumVideoDisplays()));
  qenArray<qenDisplayMode_t> none;
  // An index with no display behind it, too high or negative, leaves the list untouched.
  app()->GetDisplayModes(none, 99);
  app()->GetDesktopDisplayMode(none, -1);
  EXPECT_TRUE(none.IsEmpty());

  // The selectable list is what listresolutions shows, and what a restart choice picks from.
  qenArray<qenDisplayMode_t> selectable;
  app()->FindDisplayMode(selectable);
  // Also guards the subtraction below: with an empty list, Length() - 1 would wrap around in
  // unsigned arithmetic.
  ASSERT_FALSE(selectable.IsEmpty());
  g_printed.clear();
  Cmd_Execute("listresolutions\n");
  // One header line plus one line for each mode, so mode i is found at g_printed[i + 1].
  ASSERT_EQ(g_printed.size(), selectable.Length() + 1);
  EXPECT_EQ(g_printed[0], "\nAvailable Resolutions:\n");
  for (uint32_t i = 0; i < selectable.Length(); i++) {
    EXPECT_EQ(g_printed[i + 1],
              qenStr::Format("%ix%i (%i)\n", selectable[i].width, selectable[i].height, selectable[i].refreshRate));
  }

  // A choice beyond the list changes nothing; one inside it replaces the configured mode.
  const int width = VideoCvar("v_width")->GetInt();
  const int height = VideoCvar("v_height")->GetInt();
  const int refresh = VideoCvar("v_refresh")->GetInt();
  // v_displayrestart is an index into the selectable list, so the list's length is the first value
  // out of range.
  VideoCvar("v_displayrestart")->SetInt(static_cast<int>(selectable.Length()));
  app()->ApplyRestartDisplayMode();
  EXPECT_EQ(VideoCvar("v_width")->GetInt(), width);
  EXPECT_EQ(VideoCvar("v_height")->GetInt(), height);
  EXPECT_EQ(VideoCvar("v_refresh")->GetInt(), refresh);
  const uint32_t last = selectable.Length() - 1;
  VideoCvar("v_displayrestart")->SetInt(static_cast<int>(last));
  app()->ApplyRestartDisplayMode();
  EXPECT_EQ(VideoCvar("v_width")->GetInt(), selectable[last].width);
  EXPECT_EQ(VideoCvar("v_height")->GetInt(), selectable[last].height);
  EXPECT_EQ(VideoCvar("v_refresh")->GetInt(), selectable[last].refreshRate);
  // Applying the choice does not use it up; the variable keeps the index.
  EXPECT_EQ(VideoCvar("v_displayrestart")->GetInt(), static_cast<int>(last));

  int x = -1;
  int y = -1;
  int w = 0;
  int h = 0;
  EXPECT_TRUE(app()->GetDisplayUsableBounds(99, &x, &y, &w, &h));  // display 0 answers
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
}

}  // namespace
