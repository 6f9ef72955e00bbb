// The multiplayer pages over the title screen of the generated sample set on OpenGL (SDL's
// offscreen driver, llvmpipe), as a host sees them with players connected: the title draws
// its players' plates along the bottom, then the menus draw the page over it. A frame with
// the plates and the same frame without them must agree inside every row label's box. The
// setup page lays all its rows out on the panel between its title bar and the status bar's
// band at the window sizes the program is run at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/Input.h"
#include "game/menu/MenuPages.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtTiles.h"
#include "tests/fixtures/ArtWriters.h"
#include "tests/game/menu/MenuPagesGLTest.h"

namespace multiplayerPagesGL {

using namespace qenMenuGLTest;

class MultiplayerPagesGLTest : public MenuPagesGLTest {
 protected:
  // Players 1 to count - 1 joined beside the host's own player 0, or none of them.
  static void Connect(int count) {
    for (uint32_t id = 1; id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); id++) {
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
      ASSERT_NE(player, nullptr);
      player->m_bActive = static_cast<int>(id) < count;
      player->m_name = ("Player " + std::to_string(id + 1)).c_str();
    }
  }
};

// Each page as a host reaches it, with two and with eight players in the game: no label
// of a row and no scroll arrow shows anything of the plates. With the menus closed the
// plates are there along the bottom of the title.
TEST_P(MultiplayerPagesGLTest, EveryRowReadsClearOfThePlayersPlates) {
  m_sample.machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
  SkarnGameInstance().Tick(0);
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_TITLESCREEN);
  ASSERT_TRUE(Menu_IsOpen()) << "the title opens its page";
  struct view_t {
    const char* name;
    menu_s* page;
    void (*before)();
  } views[] = {
      {"Multiplayer", &g_cMultiplayerMenu, nullptr},
      {"Local Players", &g_cLocalPlayersMenu, nullptr},
      {"host page", &g_cHostMenu, [] { Menu_ListHostPrivacy(1); }},
      {"game settings", &g_cMultiplayerSetupMenu, nullptr},
      {"game settings after Up", nullptr, [] { Press(MENU_ACTION_UP); }},
  };
  for (int players : {2, 8}) {
    SCOPED_TRACE(std::to_string(players) + " players");
    int labels = 0;
    for (const view_t& view : views) {
      SCOPED_TRACE(view.name);
      if (view.before != nullptr) {
        view.before();
      }
      if (view.page != nullptr) {
        Open(*view.page);
        ASSERT_EQ(g_pCurrentMenu, view.page);
      }
      Connect(players);
      const std::vector<uint8_t> withPlates = DrawFrame();
      const std::vector<pixelBox_t> boxes = LabelBoxes();
      Connect(1);
      const std::vector<uint8_t> withoutPlates = DrawFrame();
      ASSERT_FALSE(boxes.empty());
      for (const pixelBox_t& box : boxes) {
        labels += box.what.find("arrow") == std::string::npos ? 1 : 0;
        EXPECT_EQ(Differing(withPlates, withoutPlates, box), 0) << "plate pixels under " << box.what;
      }
    }
    EXPECT_GE(labels, 14) << "every page's rows were drawn";
  }
  // The title alone: the plates lie where they always do, the first row of four from
  // 240 - 2 plate heights of the screen down.
  Menu_CloseAll();
  ASSERT_FALSE(Menu_IsOpen());
  const artTile_t* plate = ArtTiles()->GetTile(2229, true, 0);
  ASSERT_NE(plate, nullptr);
  const float plateHeight = 1.45f * static_cast<float>(plate->height);
  Connect(8);
  const std::vector<uint8_t> withPlates = DrawFrame();
  Connect(1);
  const std::vector<uint8_t> withoutPlates = DrawFrame();
  // In menu layout units: the screen's y over 1.2.
  const pixelBox_t band = Box("plates", 0.0f, (240.0f - 2.0f * plateHeight) / 1.2f, 320.0f, 200.0f);
  const int area = (band.right - band.left) * (band.bottom - band.top);
  EXPECT_GT(Differing(withPlates, withoutPlates, band), area / 2) << "the plates along the bottom";
}

INSTANTIATE_TEST_SUITE_P(Shapes, MultiplayerPagesGLTest, WindowShapes(), ShapeName);

class MultiplayerSetupGLTest : public MultiplayerPagesGLTest {
 protected:
  static bool Inside(const pixelBox_t& box, const pixelBox_t& area) {
    return box.left >= area.left && box.top >= area.top && box.right <= area.right && box.bottom <= area.bottom;
  }
  // The pointer at a window pixel, as the platform leaves it when the mouse moves there.
  static void PointAt(int x, int y) {
    qenPlatform::cInput->m_pointerX.store(x);
    qenPlatform::cInput->m_pointerY.store(y);
  }
};

// Every row of the setup page, "Friendly Fire" and "Continue" too, lies on the page's panel:
// below its title bar and above the band the menus' background keeps over the status bar
// (y 160 of the 320 x 200 layout), each row's label, value, slider and any scroll arrow,
// with the first row selected and with "Continue" selected by Up. Read back, the band
// shows nothing of the page, and every label's box shows letters. The pointer over a
// label selects that row: the mouse finds the rows where they are drawn.
TEST_P(MultiplayerSetupGLTest, EveryRowLiesOnThePanelAboveTheStatusBarsBand) {
  m_sample.machine.m_pendingGameState = GAMESTATE_TITLESCREEN;
  SkarnGameInstance().Tick(0);
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_TITLESCREEN);
  menu_s& page = g_cMultiplayerSetupMenu;
  // The same page without rows: the background, the title and its bar alone.
  menu_s bare(page.nX, page.nY, page.nTitleX, page.nTitleY, page.szTitle, 0, page.nValueX);
  Open(bare);
  const std::vector<uint8_t> background = DrawFrame();
  const pixelBox_t band = Box("band", 0.0f, static_cast<float>(qenFixture::SAMPLE_MENU_FOOTER_TOP), 320.0f, 200.0f);

  Open(page);
  ASSERT_EQ(g_pCurrentMenu, &page);
  struct view_t {
    const char* name;
    void (*before)();
    int32_t selected;
  } views[] = {
      {"first row selected", nullptr, 0},
      {"Continue selected after Up", [] { Press(MENU_ACTION_UP); }, page.ItemCount() - 1},
  };
  for (const view_t& view : views) {
    SCOPED_TRACE(view.name);
    if (view.before != nullptr) {
      view.before();
    }
    ASSERT_EQ(g_nMenuItem, view.selected);
    const std::vector<uint8_t> frame = DrawFrame();
    EXPECT_EQ(page.nScroll, 0);
    const std::vector<pixelBox_t> titleBar = PieceBoxes({"title bar"});
    ASSERT_EQ(titleBar.size(), 1u);
    const pixelBox_t panel = Box("panel", 0.0f, 0.0f, 320.0f, static_cast<float>(qenFixture::SAMPLE_MENU_FOOTER_TOP));
    const std::vector<pixelBox_t> labels = PieceBoxes({"item label"});
    ASSERT_EQ(static_cast<int32_t>(labels.size()), page.ItemCount()) << "every row drawn";
    EXPECT_STREQ(labels.back().what.c_str(), "Continue");
    for (const pixelBox_t& box : PieceBoxes({"item label", "item value", "slider bar", "slider knob", "slider value",
                                             "arrow up", "arrow down"})) {
      EXPECT_TRUE(Inside(box, panel)) << box.what << " at (" << box.left << ", " << box.top << ")-(" << box.right
                                      << ", " << box.bottom << ") off the panel (" << panel.left << ", "
                                      << panel.top << ")-(" << panel.right << ", " << panel.bottom << ")";
      EXPECT_GE(box.top, titleBar[0].bottom) << box.what << " reaches into the title bar";
    }
    EXPECT_TRUE(PieceBoxes({"arrow up", "arrow down"}).empty()) << "nothing to scroll to";
    EXPECT_EQ(Differing(frame, background, band), 0) << "page pixels on the band";
    for (const pixelBox_t& box : labels) {
      EXPECT_GT(Differing(frame, background, box), 0) << box.what << " drawn where it was laid out";
    }
  }

  // The pointer over the middle of each row's label selects that row.
  const std::vector<pixelBox_t> labels = PieceBoxes({"item label"});
  for (size_t row = 0; row < labels.size(); row++) {
    SCOPED_TRACE(labels[row].what);
    PointAt((labels[row].left + labels[row].right) / 2, (labels[row].top + labels[row].bottom) / 2);
    DrawFrame();  // the menus take the pointer's place as they draw
    Menu_Tick();
    EXPECT_EQ(g_nMenuItem, static_cast<int32_t>(row));
  }
}

// The README's window (1280 x 720), the 640 x 480 window it starts with -width and
// -height, and the program's default mode (1024 x 768).
INSTANTIATE_TEST_SUITE_P(ProgramSizes, MultiplayerSetupGLTest,
                         ::testing::Values(windowShape_t{"1280x720", 1280, 720}, windowShape_t{"640x480", 640, 480},
                                           windowShape_t{"1024x768", 1024, 768}),
                         ShapeName);

}  // namespace multiplayerPagesGL
