// The Video page's entry hook and the callbacks of its menu variables, on a platform
// application with made-up display modes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "game/menu/MenuPages.h"
#include "tests/game/menu/MenuTestSupport.h"
#include "tests/support/TestApp.h"

namespace {

using namespace qenMenuTest;

class DisplayApp final : public qenTest::ThrowingApp {
 public:
  DisplayApp() { m_numDisplays = 2; }
  void FindDisplayMode(qenArray<qenDisplayMode_t>& list) override {
    for (const qenDisplayMode_t& mode : modes) {
      list.Append(mode);
    }
  }
  const char* GetDisplayName(int display) override { return display == 0 ? "Panel" : nullptr; }
  void Restart() override { restarts++; }
  int restarts = 0;
  std::vector<qenDisplayMode_t> modes = {{800, 600, 60, 0, 800.0f / 600.0f}, {1280, 720, 75, 0, 1280.0f / 720.0f}};
};

class VideoMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    qenPlatform::cApp = &m_app;
  }
  void TearDown() override {
    m_app.SetArgs(0, nullptr);
    qenPlatform::ResetApp();
    MenuTest::TearDown();
  }
  const menuItem_s& Row(uint32_t row) const { return g_cVideoMenu.nItems[row]; }
  std::vector<std::string> Labels(uint32_t row) const {
    std::vector<std::string> labels;
    for (uint32_t i = 0; i + 1 < Row(row).nNumValues; i += 2) {
      labels.emplace_back(Row(row).pszValues[i]);
    }
    return labels;
  }
  static int Int(const char* name) { return Cvar_Find(name)->GetInt(); }

  DisplayApp m_app;
};

TEST_F(VideoMenuTest, FrameRateChoicesTakeTheMonitorsRefreshRateInOrder) {
  using Strings = std::vector<std::string>;
  const struct {
    const char* refresh;
    Strings labels;
  } table[] = {{"75", {"30", "60", "75", "120", "144", "240", "Max"}},
               {"60", {"30", "60", "120", "144", "240", "Max"}},
               {"2000", {"30", "60", "120", "144", "240", "Max"}}};
  for (const auto& row : table) {
    Cvar_Set("v_refresh", row.refresh);
    Menu_VideoEnter(&g_cVideoMenu);
    EXPECT_EQ(Labels(2), row.labels) << row.refresh;
  }

  Cvar_Set("v_refresh", "60");
  Cvar_Set("cl_engineFPS", "1920");
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Int("menu_framerate"), 5);  // "Max"
  Cvar_Set("menu_framerate", "1");
  EXPECT_EQ(Int("cl_engineFPS"), 60);
  Cvar_Set("menu_framerate", "5");
  EXPECT_EQ(Int("cl_engineFPS"), 1920);
  Cvar_Set("cl_engineFPS", "100");
  Cvar_Set("menu_framerate", "2");
  Cvar_Set("cl_engineFPS", "100");
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Int("menu_framerate"), 2);  // no choice of 100: kept
  Cvar_Set("menu_framerate", "9");      // past the choices: nothing
  EXPECT_EQ(Int("cl_engineFPS"), 100);
  Cvar_Set("menu_framerate", "-1");     // before the choices (no clamp): nothing
  EXPECT_EQ(Int("cl_engineFPS"), 100);
}

TEST_F(VideoMenuTest, ResolutionsAndMonitorsComeFromThePlatform) {
  Cvar_Set("v_width", "1280");
  Cvar_Set("v_height", "720");
  Cvar_Set("v_refresh", "75");
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Labels(4), (std::vector<std::string>{"800x600 60Hz", "1280x720 75Hz"}));
  EXPECT_EQ(Int("menu_videoResolution"), 1);
  EXPECT_EQ(Int("v_displayrestart"), -1);  // reading back changes nothing
  EXPECT_EQ(Labels(6), (std::vector<std::string>{"(0) Panel", "(1) No Name"}));

  Cvar_Set("menu_videoResolution", "0");
  EXPECT_EQ(Int("v_displayrestart"), 0);
  EXPECT_EQ(Int("v_width"), 800);
  EXPECT_EQ(Int("v_height"), 600);
  EXPECT_EQ(Int("v_refresh"), 60);

  // A size that is not among the modes shows the first, without touching the size.
  Cvar_Set("v_width", "1000");
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Int("menu_videoResolution"), 0);
  EXPECT_EQ(Int("v_width"), 1000);
  EXPECT_EQ(Int("v_height"), 600);
  EXPECT_EQ(Int("v_refresh"), 60);
}

TEST_F(VideoMenuTest, WindowModeFamilyAndAntialiasingTranslate) {
  Cvar_Set("menu_videoMode", "1");
  EXPECT_EQ(Int("v_windowed"), 1);
  EXPECT_EQ(Int("v_borderless"), 1);
  Cvar_Set("menu_videoMode", "2");
  EXPECT_EQ(Int("v_windowed"), 0);
  EXPECT_EQ(Int("v_borderless"), 0);
  Cvar_Set("menu_videoMode", "7");  // not a mode: nothing
  EXPECT_EQ(Int("v_windowed"), 0);
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Int("menu_videoMode"), 2);

  Cvar_Set("r_rhirenderfamily", "VULKAN");
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Int("menu_rhifamily"), 2);
  Cvar_Set("menu_rhifamily", "1");
  EXPECT_STREQ(Cvar_Find("r_rhirenderfamily")->GetString(), "opengl");

  Cvar_Set("menu_aa", "3");
  EXPECT_EQ(Int("r_antialiasing"), 7);
  Cvar_Set("r_antialiasing", "4");  // sixteen samples: no position of its own
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Int("menu_aa"), 3);
  Cvar_Set("menu_aa", "4");
  EXPECT_EQ(Int("r_antialiasing"), 1);
  Cvar_Set("r_antialiasing", "6");
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Int("menu_aa"), 2);
}

// A choice of "Graphics API" sets the back end of the next start at once (the setting is
// saved with the configuration); the running video restarts only with "Apply Changes".
TEST_F(VideoMenuTest, AGraphicsAPIChoiceWaitsForApplyChangesOrTheNextStart) {
  Cvar_Set("r_rhirenderfamily", "opengl");
  Open(g_cVideoMenu);
  ASSERT_EQ(g_pCurrentMenu, &g_cVideoMenu);
  ASSERT_EQ(Int("menu_rhifamily"), 1);
  g_nMenuItem = 0;
  Press("menu_select");  // Enter
  EXPECT_STREQ(Cvar_Find("r_rhirenderfamily")->GetString(), "vulkan");
  EXPECT_NE(Cvar_Find("r_rhirenderfamily")->GetFlags() & CVF_ARCHIVE, 0u);
  Press("menu_back");  // Backspace
  EXPECT_NE(g_pCurrentMenu, &g_cVideoMenu);
  EXPECT_EQ(m_app.restarts, 0) << "leaving the page restarts nothing";

  Open(g_cVideoMenu);
  EXPECT_EQ(Int("menu_rhifamily"), 2);
  g_nMenuItem = g_cVideoMenu.ItemCount() - 1;
  ASSERT_STREQ(g_cVideoMenu.nItems[static_cast<uint32_t>(g_nMenuItem)].szLabel, "Apply Changes");
  Press("menu_select");
  EXPECT_EQ(m_app.restarts, 1);
}

// "Window Mode" shows the window the video makes: the command line's -window or
// -fullscreen over the saved setting.
TEST_F(VideoMenuTest, TheWindowModeRowShowsTheWindowAsTheCommandLineMakesIt) {
  static char program[] = "SkarnEX";
  static char window[] = "-window";
  static char fullscreen[] = "-fullscreen";
  struct row_t {
    const char* what;
    std::vector<char*> args;
    int windowed, borderless;
    int shown;
  };
  const row_t rows[] = {
      {"fullscreen setting", {program}, 0, 0, 2},
      {"fullscreen setting, -window", {program, window}, 0, 0, 0},
      {"borderless setting, -window", {program, window}, 1, 1, 0},
      {"borderless setting", {program}, 1, 1, 1},
      {"windowed setting, -fullscreen", {program, fullscreen}, 1, 0, 2},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<char*> args = row.args;
    m_app.SetArgs(static_cast<int>(args.size()), args.data());
    Cvar_Set("v_windowed", std::to_string(row.windowed).c_str());
    Cvar_Set("v_borderless", std::to_string(row.borderless).c_str());
    Menu_VideoEnter(&g_cVideoMenu);
    EXPECT_EQ(Int("menu_videoMode"), row.shown);
    // Reading the mode back writes nothing.
    EXPECT_EQ(Int("v_windowed"), row.windowed);
    EXPECT_EQ(Int("v_borderless"), row.borderless);
  }
}

// A display that does not know its refresh rate (0, as under a virtual X server) shows
// its modes without one, and the frame-rate caps get no choice of 0.
TEST_F(VideoMenuTest, AnUnknownRefreshRateShowsNoHertz) {
  m_app.modes = {{800, 600, 0, 0, 800.0f / 600.0f}, {1280, 720, 0, 0, 1280.0f / 720.0f}};
  Cvar_Set("v_width", "1280");
  Cvar_Set("v_height", "720");
  Cvar_Set("v_refresh", "0");
  Menu_VideoEnter(&g_cVideoMenu);
  EXPECT_EQ(Labels(4), (std::vector<std::string>{"800x600", "1280x720"}));
  EXPECT_EQ(Int("menu_videoResolution"), 1);
  EXPECT_EQ(Labels(2), (std::vector<std::string>{"30", "60", "120", "144", "240", "Max"}));
}

}  // namespace
