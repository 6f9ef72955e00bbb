// The generated sample set and the built base package give the Help page and the weapon
// wheel what they draw: four help animations over pictures of their own, and a wheel icon
// for every sample weapon, a picture of its own that no menu uses for something else.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "game/definitions/WeaponInfo.h"
#include "game/menu/MenuPages.h"
#include "game/resources/ArtTiles.h"
#include "game/resources/QAV.h"
#include "game/resources/RFF.h"
#include "tests/fixtures/RffFixture.h"
#include "tests/fixtures/SampleHelp.h"
#include "tests/game/gameState/BasePackage.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

class SampleScreensTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    qenFixture::CopySampleData(m_base.Path());
    ArtTiles()->OnGameInit();
    g_cRFF.AddFile("SKARN.RFF");
    qenSkarnQAV::ClearCacheForTests();
    g_nHelpPage = 0;  // the page keeps its screen between entries, and other tests turn it
  }
  void TearDown() override {
    Menu_HelpBack(&g_cHelpMenu);
    g_nHelpPage = 0;
    qenSkarnQAV::ClearCacheForTests();
    WeaponInfo().Clear();
    ArtTest::TearDown();
  }
};

TEST_F(SampleScreensTest, TheHelpPagePlaysFourAnimationsOverPicturesOfTheirOwn) {
  Menu_HelpEnter(&g_cHelpMenu);
  std::set<int32_t> pictures;
  for (int32_t screen = 0; screen < qenFixtures::SAMPLE_HELP_SCREENS; screen++) {
    SCOPED_TRACE(screen);
    const qenSkarnQAVObject* help = Menu_HelpScreen(screen);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(help->m_pQAV, nullptr) << "the screen's animation is in the generated archive";
    EXPECT_TRUE(help->m_bPlaying);
    EXPECT_GT(help->m_pQAV->dwFrames, 1u);
    // Every frame: the screen's picture, the whole 320 x 200 plane from its corner, and
    // whatever else the frame shows is a tile of the generated sheets.
    for (const qenSkarnQAV::qavFrame_t& frame : help->m_pQAV->frames) {
      const qenSkarnQAV::qavLayer_t& back = frame.layers[0];
      const artTile_t* picture = ArtTiles()->GetTile(back.tile, false, 0);
      ASSERT_NE(picture, nullptr) << back.tile;
      EXPECT_EQ(picture->width, 320);
      EXPECT_EQ(picture->height, 200);
      EXPECT_EQ(back.x, 0);
      EXPECT_EQ(back.y, 0);
      EXPECT_NE(back.flags & qenSkarnQAV::LAYER_CORNER, 0u);
      pictures.insert(back.tile);
      for (const qenSkarnQAV::qavLayer_t& layer : frame.layers) {
        if (layer.tile > 0) {
          EXPECT_NE(ArtTiles()->GetTile(layer.tile, false, 0), nullptr) << layer.tile;
        }
      }
    }
  }
  EXPECT_EQ(pictures.size(), 4u) << "a picture for each screen";

  // The page's own ticks move the animations on; a key press turns to the next screen.
  const uint32_t first = Menu_HelpScreen(0)->m_dwCurFrame;
  for (int tic = 0; tic < 400; tic++) {
    Menu_HelpTick(&g_cHelpMenu, 0);
  }
  EXPECT_GT(Menu_HelpScreen(0)->m_dwCurFrame, first);
  Menu_HelpTick(&g_cHelpMenu, MENU_ACTION_DOWN);
  EXPECT_EQ(g_nHelpPage, 1);
}

TEST_F(SampleScreensTest, EverySampleWeaponHasAWheelIconOfItsOwnApartFromTheMenusArrows) {
  qenGameTest::MountBasePackage(m_base.Path());
  WeaponInfo().OnGameStart();
  ASSERT_GE(WeaponInfo().GetCount(), 2);
  std::set<int32_t> icons;
  std::set<std::string> pictures;
  for (int32_t id = 0; id < WeaponInfo().GetCount(); id++) {
    const qenSkarnWeaponInfo::data_s* weapon = WeaponInfo().Find(id);
    if (weapon == nullptr) {
      continue;
    }
    SCOPED_TRACE(id);
    const artTile_t* icon = ArtTiles()->GetTile(weapon->tileIcon, false, 0);
    ASSERT_NE(icon, nullptr);
    // 2331 and 2332 are the menus' scroll arrows.
    EXPECT_NE(weapon->tileIcon, 2331);
    EXPECT_NE(weapon->tileIcon, 2332);
    icons.insert(weapon->tileIcon);
    // A picture, not a mark: several colours over much of the tile, on transparency that
    // runs all round its edge.
    const std::unique_ptr<uint8_t[]> indices = ArtTiles()->GetTileIndices(weapon->tileIcon);
    ASSERT_NE(indices, nullptr);
    std::set<uint8_t> colours;
    int opaque = 0;
    std::string picture;
    for (int y = 0; y < icon->height; y++) {
      for (int x = 0; x < icon->width; x++) {
        const uint8_t index = indices[static_cast<size_t>(y) * icon->width + x];
        picture.push_back(static_cast<char>(index));
        if (index == 255) {
          continue;
        }
        opaque++;
        colours.insert(index);
        EXPECT_TRUE(x > 0 && y > 0 && x + 1 < icon->width && y + 1 < icon->height) << "at " << x << ", " << y;
      }
    }
    EXPECT_GE(colours.size(), 4u);
    EXPECT_GE(opaque * 4, icon->width * icon->height) << "a quarter of the tile at least";
    pictures.insert(picture);
  }
  EXPECT_EQ(static_cast<int32_t>(icons.size()), WeaponInfo().GetCount());
  EXPECT_EQ(static_cast<int32_t>(pictures.size()), WeaponInfo().GetCount()) << "each its own picture";
}

}  // namespace
