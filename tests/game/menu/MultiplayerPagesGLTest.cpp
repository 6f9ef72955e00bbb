// The multiplayer pages over the title screen of the generated sample set on OpenGL (SDL's
// offscreen driver, llvmpipe), as a host sees them with players connected: the title draws
// its players' plates along the bottom, then the menus draw the page over it. A frame with
// the plates and the same frame without them must agree inside every row label's box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/menu/MenuPages.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtTiles.h"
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

}  // namespace multiplayerPagesGL
