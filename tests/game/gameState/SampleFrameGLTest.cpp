// The sample episode on screen (SDL's offscreen driver, llvmpipe): a new game of the
// generated sample set, a few of the game instance's own tics, then its own Draw with the
// real neighbours (the player's view, the weapon view, the HUD), read back from the window.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "engine/rendering/TextureManager.h"
#include "game/GameInstance.h"
#include "game/core/GameSettings.h"
#include "game/core/PlayState.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/hudWidgets/Hud.h"
#include "game/hudWidgets/HudDraw.h"
#include "game/hudWidgets/HudWidgets.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/ArtFont.h"
#include "game/resources/ArtTiles.h"
#include "game/view/SceneDraw.h"
#include "game/core/VertexPool.h"
#include "game/world/Object.h"
#include "game/world/World.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/fixtures/RendererRestart.h"
#include "tests/game/gameState/SampleGameGLTest.h"
#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

constexpr int kSampleFrameWidth = 320;
constexpr int kSampleFrameHeight = 240;

class SampleFrameGLTest : public qenGameTest::SampleGameGLTest {
 protected:
  int WindowWidth() const override { return kSampleFrameWidth; }
  int WindowHeight() const override { return kSampleFrameHeight; }

  static const uint8_t* Pixel(const std::vector<uint8_t>& pixels, int x, int yFromTop) {
    return &pixels[static_cast<size_t>(((kSampleFrameHeight - 1 - yFromTop) * kSampleFrameWidth + x) * 4)];
  }
  static bool Same(const uint8_t* p, const std::vector<int>& color) {
    return color.size() == 3 && std::abs(p[0] - color[0]) <= 3 && std::abs(p[1] - color[1]) <= 3 &&
           std::abs(p[2] - color[2]) <= 3;
  }
  // How many pixels of rows [top, bottom) are the colour (within 3 per channel).
  static int CountColor(const std::vector<uint8_t>& pixels, int top, int bottom, const std::vector<int>& color) {
    int n = 0;
    for (int y = top; y < bottom; y++) {
      for (int x = 0; x < kSampleFrameWidth; x++) {
        n += Same(Pixel(pixels, x, y), color) ? 1 : 0;
      }
    }
    return n;
  }
  // The colour of a tile's texel at shade 0 in palette 0.
  static std::vector<int> TexelColor(int16_t tile, int x, int y) {
    const artTile_t* art = ArtTiles()->GetTile(tile, true, 0);
    std::unique_ptr<uint8_t[]> rgba = ArtTiles()->GetTileRGBA(tile, 0, 0, 0);
    if (art == nullptr || !rgba) {
      return {};
    }
    const uint8_t* p = &rgba[static_cast<size_t>((y * art->width + x) * 4)];
    return {p[0], p[1], p[2]};
  }

  // The pixels of the view's rows (above the status bar) that differ between two frames.
  static int ChangedViewPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (int y = 0; y < kSampleFrameHeight * 3 / 4; y++) {
      for (int x = 0; x < kSampleFrameWidth; x++) {
        n += std::equal(Pixel(a, x, y), Pixel(a, x, y) + 3, Pixel(b, x, y)) ? 0 : 1;
      }
    }
    return n;
  }

  // The pixels of the view's rows that differ between two frames and are red in the first.
  static int ChangedRedPixels(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& hidden) {
    int red = 0;
    for (int y = 0; y < kSampleFrameHeight * 3 / 4; y++) {
      for (int x = 0; x < kSampleFrameWidth; x++) {
        const uint8_t* p = Pixel(shown, x, y);
        red += !std::equal(p, p + 3, Pixel(hidden, x, y)) && p[0] > 2 * (p[1] + p[2]) + 40 ? 1 : 0;
      }
    }
    return red;
  }

  // A new game of the sample episode a few tics on: its local player.
  qenSkarnPlayer* PlayNewGame() {
    m_sample.StartNewGame();
    EXPECT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
    for (int tic = 0; tic < 8; tic++) {
      SkarnGameInstance().Tick(0);
    }
    return PlayerMgr()->GetLocalPlayer(0);
  }
};

TEST_F(SampleFrameGLTest, AFrameOfTheSampleLevelShowsTheWorldAboveTheStatusBar) {
  qenSkarnPlayer* player = PlayNewGame();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->m_pObject, nullptr);
  // One local player with the normal HUD: the status bar is up.
  EXPECT_EQ(Hud().GetStyle() & HUDSTYLE_NORMAL, HUDSTYLE_NORMAL);

  const std::vector<uint8_t> pixels = DrawGameFrame();
  // The world: the room's walls, floor and ceiling fill the view above the bar; hardly
  // a pixel shows the window's blue or the scene target's black (the message line and
  // the crosshair are the HUD's).
  const std::vector<int> blue = {0, 0, 255};
  const std::vector<int> black = {0, 0, 0};
  const int viewRows = kSampleFrameHeight * 3 / 4;
  const int empty = CountColor(pixels, 0, viewRows, blue) + CountColor(pixels, 0, viewRows, black);
  EXPECT_LT(empty, kSampleFrameWidth * viewRows / 10) << "the world view is drawn";
  // The status bar: the main bar's inside colour on the bottom rows and nowhere above.
  const std::vector<int> bar = TexelColor(2200, 160, 20);
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_GT(CountColor(pixels, kSampleFrameHeight - kSampleFrameHeight / 6, kSampleFrameHeight, bar),
            kSampleFrameWidth * 4)
      << "the status bar's rows";
  EXPECT_EQ(CountColor(pixels, 0, kSampleFrameHeight / 2, bar), 0);
  // The strip under the bar comes from the built package (the bar covers it here).
  void* data = nullptr;
  const int64_t size = qen::cPakFile->ReadFile("gfx/hudstrip.png", &data, qenMemory::StaticHeap());
  ASSERT_GT(size, 0);
  const qenFixture::decodedImage_t strip = qenFixture::DecodePng(std::string(static_cast<const char*>(data),
                                                                             static_cast<size_t>(size)));
  QEN_FREE(data);
  EXPECT_EQ(strip.error, "");
  EXPECT_EQ(strip.width, 32u);
}

// The charm in the inventory, its icon and what is left of it on the status bar: the
// percentage, drawn after the icon just above it, covers none of the icon's pixels, with
// digits over the icon's columns ("100", "98", "55") as with one digit right of it ("1").
TEST_F(SampleFrameGLTest, TheCharmsPercentageLeavesItsIconWholeOnTheStatusBar) {
  qenSkarnPlayer* player = PlayNewGame();
  ASSERT_NE(player, nullptr);
  constexpr int kCharm = 1;
  const powerupInfo_s* charm = PlayerPowerups().Find(kCharm);
  ASSERT_NE(charm, nullptr);
  ASSERT_TRUE(player->GivePowerup(kCharm, charm->maxPower));
  ASSERT_EQ(player->m_wSelectedPowerup, kCharm);
  // The icon's own yellow, its diamond's middle.
  const artTile_t* icon = ArtTiles()->GetTile(charm->inventoryIcon, true, 0);
  ASSERT_NE(icon, nullptr);
  const std::vector<int> yellow = TexelColor(charm->inventoryIcon, icon->width / 2, icon->height / 2);
  ASSERT_EQ(yellow.size(), 3u);
  auto iconPixels = [&](int percent) {
    player->m_powerups[kCharm].power = static_cast<int16_t>(charm->maxPower * percent / 100);
    return CountColor(DrawGameFrame(), kSampleFrameHeight - kSampleFrameHeight / 5, kSampleFrameHeight, yellow);
  };
  const int whole = iconPixels(1);
  EXPECT_GE(whole, 40) << "the icon's diamond on the status bar";
  for (int percent : {100, 98, 55}) {
    SCOPED_TRACE(percent);
    EXPECT_EQ(iconPixels(percent), whole);
  }
}

// The start room's first-aid kit, box of rounds and monster stand in the first view, each
// drawn in its own picture at the player's scale: hiding one changes a patch of the view
// above the status bar of about its size there, and the kit's patch shows its red cross.
TEST_F(SampleFrameGLTest, TheFirstViewShowsTheKitTheRoundsAndTheMonsterInFrontOfTheStart) {
  m_sample.StartNewGame();
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  sprite_s* kit = nullptr;
  sprite_s* rounds = nullptr;
  sprite_s* monster = nullptr;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->x == qenFixtures::SAMPLE_VIEW_ITEM_X && sprite->y == qenFixtures::SAMPLE_VIEW_ITEM_Y) {
      kit = sprite;
    } else if (sprite->x == qenFixtures::SAMPLE_VIEW_ROUNDS_X && sprite->y == qenFixtures::SAMPLE_VIEW_ROUNDS_Y) {
      rounds = sprite;
    } else if (sprite->x == qenFixtures::SAMPLE_VIEW_MONSTER_X && sprite->y == qenFixtures::SAMPLE_VIEW_MONSTER_Y) {
      monster = sprite;
    }
  }
  ASSERT_NE(kit, nullptr);
  ASSERT_NE(rounds, nullptr);
  ASSERT_NE(monster, nullptr);
  EXPECT_EQ(kit->statnum, STAT_PICKUP);
  EXPECT_EQ(rounds->statnum, STAT_PICKUP);
  EXPECT_EQ(monster->statnum, STAT_DUDE);
  for (int tic = 0; tic < 8; tic++) {
    SkarnGameInstance().Tick(0);
  }

  const std::vector<uint8_t> shown = DrawGameFrame();
  // The patch each covers in this window: the kit (24 x 18 units, some 120 ahead) and the
  // rounds (20 x 12, farther) a few hundred pixels, the monster (64 high) more.
  const struct {
    sprite_s* sprite;
    int fewest, most;
  } rows[] = {{kit, 200, 1200}, {rounds, 100, 800}, {monster, 1000, 8000}};
  for (const auto& row : rows) {
    sprite_s* sprite = row.sprite;
    SCOPED_TRACE(sprite->type);
    sprite->cstat = static_cast<uint16_t>(sprite->cstat | SPRF_INVISIBLE);
    const std::vector<uint8_t> hidden = DrawGameFrame();
    sprite->cstat = static_cast<uint16_t>(sprite->cstat & ~SPRF_INVISIBLE);
    const int changed = ChangedViewPixels(shown, hidden);
    std::printf("type %d changes %d pixels\n", sprite->type, changed);
    EXPECT_GE(changed, row.fewest);
    EXPECT_LE(changed, row.most);
    if (sprite == kit) {
      EXPECT_GE(ChangedRedPixels(shown, hidden), 20) << "the kit's red cross";
    }
  }
}

// A box of rounds taken in a co-op game whose items respawn with markers waits as a marker
// in its place: the first stage's red ring is drawn where the rounds lay.
TEST_F(SampleFrameGLTest, ATakenItemWaitsAsAMarkerDrawnInItsPlace) {
  m_sample.StartNewGame();
  ASSERT_EQ(m_sample.machine.m_currentGameState, GAMESTATE_PLAYLOOP);
  sprite_s* rounds = nullptr;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->x == qenFixtures::SAMPLE_VIEW_ROUNDS_X && sprite->y == qenFixtures::SAMPLE_VIEW_ROUNDS_Y) {
      rounds = sprite;
    }
  }
  ASSERT_NE(rounds, nullptr);
  ASSERT_NE(rounds->object, nullptr);
  // The step a pickup takes, under the co-op game and the option for only that call: the
  // marker's stages then run by themselves.
  qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
  cvarSvItemOptions.Set("2");
  const bool marked = rounds->object->ScheduleRespawn();
  qenSkarnGame::g_eGameMode = GAMEMODE_SINGLEPLAYER;
  cvarSvItemOptions.ResetToDefault();
  ASSERT_TRUE(marked);
  for (int tic = 0; tic < 8; tic++) {
    SkarnGameInstance().Tick(0);
  }
  ASSERT_EQ(rounds->statnum, STAT_INACTIVE);
  ASSERT_EQ(rounds->picnum, 2274);

  const std::vector<uint8_t> shown = DrawGameFrame();
  rounds->cstat = static_cast<uint16_t>(rounds->cstat | SPRF_INVISIBLE);
  const std::vector<uint8_t> hidden = DrawGameFrame();
  rounds->cstat = static_cast<uint16_t>(rounds->cstat & ~SPRF_INVISIBLE);
  const int changed = ChangedViewPixels(shown, hidden);
  const int red = ChangedRedPixels(shown, hidden);
  std::printf("the marker changes %d pixels, %d of them red\n", changed, red);
  EXPECT_GE(red, 10) << "the marker's ring";
  EXPECT_LE(changed, 800);
}

}  // namespace
