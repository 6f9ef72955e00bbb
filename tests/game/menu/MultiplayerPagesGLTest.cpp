// The multiplayer pages over the title screen of the generated sample set on OpenGL (SDL's
// offscreen driver, llvmpipe), as a host sees them with players connected: the title draws
// its players' plates along the bottom, then the menus draw the page over it. A frame with
// the plates and the same frame without them must agree inside every row label's box.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/TextureManager.h"
#include "game/GameInstance.h"
#include "game/core/PlayState.h"
#include "game/core/VertexPool.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/menu/MenuPages.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/view/SceneDraw.h"
#include "game/world/World.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/game/gameState/SampleGameGLTest.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace multiplayerPagesGL {

struct windowShape_t {
  const char* name;
  int width;
  int height;
};
void PrintTo(const windowShape_t& shape, std::ostream* out) { *out << shape.name; }

// A box of window pixels, row 0 at the top.
struct pixelBox_t {
  std::string what;
  int left, top, right, bottom;  // right and bottom excluded
};

std::vector<menuDrawRecord_t>& Recorded() {
  static std::vector<menuDrawRecord_t> s_records;
  return s_records;
}

void Record(const menuDrawRecord_t& record) { Recorded().push_back(record); }

class MultiplayerPagesGLTest : public qenGameTest::SampleGameGLTest,
                               public ::testing::WithParamInterface<windowShape_t> {
 protected:
  int WindowWidth() const override { return GetParam().width; }
  int WindowHeight() const override { return GetParam().height; }

  void SetUp() override {
    SampleGameGLTest::SetUp();
    Menu_ResetForTests();
    MenuDrawObserver() = Record;
  }

  void TearDown() override {
    MenuDrawObserver() = nullptr;
    Menu_ResetForTests();
    SampleGameGLTest::TearDown();
  }

  // The game instance's frame, read back with row 0 at the top.
  std::vector<uint8_t> DrawFrame() {
    Recorded().clear();
    const std::vector<uint8_t> bottomUp = DrawGameFrame();
    const int width = GetParam().width;
    const int height = GetParam().height;
    std::vector<uint8_t> pixels(bottomUp.size());
    for (int y = 0; y < height; y++) {
      std::copy_n(&bottomUp[static_cast<size_t>((height - 1 - y) * width * 4)], width * 4,
                  &pixels[static_cast<size_t>(y * width * 4)]);
    }
    return pixels;
  }

  // Players 1 to count - 1 joined beside the host's own player 0, or none of them.
  static void Connect(int count) {
    for (uint32_t id = 1; id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); id++) {
      qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
      ASSERT_NE(player, nullptr);
      player->m_bActive = static_cast<int>(id) < count;
      player->m_name = ("Player " + std::to_string(id + 1)).c_str();
    }
  }

  // A point of the menus' 320 x 200 layout (stretched to 240) in window pixels: the
  // 320 x 240 screen is centred in the window at the largest scale that fits.
  float Scale() const {
    return std::min(static_cast<float>(GetParam().width) / 320.0f, static_cast<float>(GetParam().height) / 240.0f);
  }
  float WindowX(float x) const { return (static_cast<float>(GetParam().width) - 320.0f * Scale()) / 2.0f + x * Scale(); }
  float WindowY(float y) const {
    return (static_cast<float>(GetParam().height) - 240.0f * Scale()) / 2.0f + y * 1.2f * Scale();
  }
  pixelBox_t Box(const std::string& what, float left, float top, float right, float bottom) const {
    return {what, static_cast<int>(std::floor(WindowX(left))), static_cast<int>(std::floor(WindowY(top))),
            static_cast<int>(std::ceil(WindowX(right))), static_cast<int>(std::ceil(WindowY(bottom)))};
  }

  // The boxes of the frame's row labels (their letters and shadow, a unit round) and its
  // scroll arrows.
  std::vector<pixelBox_t> LabelBoxes() const {
    std::vector<pixelBox_t> boxes;
    for (const menuDrawRecord_t& record : Recorded()) {
      const std::string piece = record.piece;
      if (piece == "arrow up" || piece == "arrow down") {
        boxes.push_back(Box(piece, record.x, record.y, record.x + record.width, record.y + record.height));
        continue;
      }
      if (piece != "item label") {
        continue;
      }
      // The small font's glyphs begin at tile 4384, the big font's at 4192.
      qenFont* font = ArtTileFont(record.tile == 4384 ? 7 : 4).GetFont();
      if (font == nullptr) {
        ADD_FAILURE() << "no font for " << record.text.c_str();
        continue;
      }
      float width = 0.0f;
      float height = 0.0f;
      font->MeasureString(width, height, record.text.c_str(), font->GetScale(), record.text.Length());
      float left = record.x;
      if (record.alignment == TEXT_ALIGN_CENTER) {
        left -= width / 2.0f;
      } else if (record.alignment == TEXT_ALIGN_RIGHT) {
        left -= width;
      }
      boxes.push_back(Box(record.text.c_str(), left - 1.0f, record.y - 1.0f, left + width + 2.0f,
                          record.y + height + 2.0f));
    }
    return boxes;
  }

  // The pixels of a box that differ between two frames.
  int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const pixelBox_t& box) const {
    const int width = GetParam().width;
    const int height = GetParam().height;
    int count = 0;
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, height); y++) {
      for (int x = std::max(box.left, 0); x < std::min(box.right, width); x++) {
        const size_t at = static_cast<size_t>((y * width + x) * 4);
        count += std::equal(&a[at], &a[at] + 3, &b[at]) ? 0 : 1;
      }
    }
    return count;
  }

  static void Open(menu_s& page) {
    std::lock_guard<std::recursive_mutex> lock(Menu_Lock());
    g_pNextMenu = &page;
    Menu_Tick();
  }
  static void Press(uint32_t action) {
    g_nMenuActions.fetch_or(action);
    Menu_Tick();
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

INSTANTIATE_TEST_SUITE_P(Shapes, MultiplayerPagesGLTest,
                         ::testing::Values(windowShape_t{"4x3", 640, 480}, windowShape_t{"16x9", 640, 360},
                                           windowShape_t{"21x9", 840, 360}),
                         [](const ::testing::TestParamInfo<windowShape_t>& info) { return info.param.name; });

}  // namespace multiplayerPagesGL
