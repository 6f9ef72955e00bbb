// The automap on OpenGL (SDL's offscreen driver, llvmpipe), read back from the window:
// two rooms side by side with a step between them, the first mapped. Its floor shows where
// the map is centred on it, nothing where it is centred on the unmapped room, and the
// mapped room's outline in white, all inside the player's view rectangle only, for one
// and two local players.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/view/Automap.h"
#include "game/view/Viewport.h"
#include "game/world/Object.h"
#include "tests/fixtures/GameGLTest.h"
#include "tests/fixtures/LevelBuilder.h"

namespace {

using namespace qenSkarnLevel;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFloorIndex = 100;

class AutomapGLTest : public qenGLTest::GameGLTest {
 protected:
  int WindowWidth() const override { return kWidth; }
  int WindowHeight() const override { return kHeight; }
  void SetUp() override {
    GameGLTest::SetUp();
    // Tile 0: the floors' one colour; tile 1: the body's picture.
    LoadTiles({qenFixture::MakeArt(0, {qenFixture::ArtTile(64, 64, [](uint32_t, uint32_t) { return kFloorIndex; }),
                                       qenFixture::ArtTile(16, 16, [](uint32_t, uint32_t) { return 20; })})});
    // Rooms of 128 world units: x 0-128 and 128-256, y 0 to -128; the second a step up.
    qenFixtures::BuildRoomRow(1024, {{0, -8192}, {-512, -8192}});
    PrepareLevel();
    g_nSectors[0].bSeen = true;
    g_nSectors[1].bSeen = false;
  }

  // Player 0 of `locals` local players with its body in the mapped room and its map open
  // in scroll mode over the point (x, y).
  qenSkarnAutomapLocal* OpenMap(int locals, float x, float y) {
    PlayerMgr()->InitLocalPlayers(locals);
    qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
    PlayerView(player)->ComputeRect(0, 0);
    if (m_body == nullptr) {
      m_body = qenFixtures::AddXSprite(0, 512, 512, 0, 231, 6);
      m_body->picnum = 1;
    }
    player->m_pObject = m_body->object;
    m_body->object->m_pPlayer = player;
    m_body->object->SetOrigin(qenVec3(64.0f, -64.0f, 0.0f));
    auto* map = static_cast<qenSkarnAutomapLocal*>(PlayerAutomap(player));
    map->SetActive(true);
    map->SetFollowMode(false);
    map->m_vPosition = qenVec3(x, y, 0.0f);
    map->m_positionLerp.Reset();
    return map;
  }

  std::vector<uint8_t> Frame(qenSkarnPlayer* player) {
    ClearWindow();
    DrawPlayerAutomap(player);
    return ReadPixels();
  }

  sprite_s* m_body = nullptr;
};

TEST_F(AutomapGLTest, MappedFloorAndWhiteOutlineInsideTheViewRectangle) {
  const std::vector<int> floor = TexelColor(0, 32, 32);
  ASSERT_EQ(floor.size(), 3u);
  auto isFloor = [&floor](const uint8_t* p) { return Same(p, floor); };
  for (int locals : {1, 2}) {
    SCOPED_TRACE(locals);
    OpenMap(locals, 64.0f, -64.0f);
    qenSkarnPlayer* player = PlayerMgr()->GetLocalPlayer(0);
    const int32_t* rect = PlayerView(player)->GetRect();
    // The rectangle in rows from the top: the whole window, or the upper half.
    const int top = kHeight - (rect[1] + rect[3]);
    const int bottom = kHeight - rect[1];
    ASSERT_EQ(rect[2], kWidth);
    ASSERT_EQ(rect[3], locals == 1 ? kHeight : kHeight / 2);
    ASSERT_EQ(top, 0);
    const int middleX = rect[0] + rect[2] / 2;
    const int middleY = (top + bottom) / 2;

    // Centred on the mapped room: its floor about the middle, its walls in white.
    std::vector<uint8_t> pixels = Frame(player);
    EXPECT_TRUE(isFloor(Pixel(pixels, middleX, middleY))) << qenGLTest::Hex(Pixel(pixels, middleX, middleY));
    EXPECT_GT(Count(pixels, middleX - 4, middleY - 4, middleX + 4, middleY + 4, isFloor), 60);
    EXPECT_GT(Count(pixels, 0, top, kWidth, bottom, White), 20) << "the outline";
    EXPECT_EQ(Count(pixels, 0, bottom, kWidth, kHeight, [](const uint8_t* p) { return !Blue(p); }), 0)
        << "nothing outside the view rectangle";

    // Centred on the unmapped room: no floor there, though the mapped room still shows
    // beside it.
    OpenMap(locals, 192.0f, -64.0f);
    pixels = Frame(player);
    EXPECT_EQ(Count(pixels, middleX - 4, middleY - 4, middleX + 4, middleY + 4, isFloor), 0);
    EXPECT_TRUE(Blue(Pixel(pixels, middleX, middleY))) << qenGLTest::Hex(Pixel(pixels, middleX, middleY));
    EXPECT_GT(Count(pixels, 0, top, kWidth, bottom, isFloor), 60) << "the mapped room beside it";
    EXPECT_EQ(Count(pixels, 0, bottom, kWidth, kHeight, [](const uint8_t* p) { return !Blue(p); }), 0);
    PlayerAutomap(player)->SetActive(false);
  }
}

}  // namespace
