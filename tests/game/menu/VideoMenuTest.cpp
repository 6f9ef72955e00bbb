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
  std::vector<qenDisplayMode_t> modes = {{800, 600, 60, 0, 800.0f / 600.0f}, {1280, 720, 75, 0, 1280.0f / 720.0f}};
};

class VideoMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    qenPlatform::cApp = &m_app;
  }
  void TearDown() override {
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

}  // namespace
