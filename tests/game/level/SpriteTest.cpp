/*
 * Checks sprites from their drawn size and shade to their settings, deletion and ownership. Each
 * test inserts sprites into a one-sector level and changes their fields directly; those about size
 * first fill the tile table and call LoadTiles. Objects and xsprites are attached only where a
 * test needs them, because several results depend on whether they exist. Some tests also touch
 * global stacks, lists or the game mode, and put back what would affect later tests.
 */
#include <gtest/gtest.h>

#include "engine/common/Dict.h"
#include "engine/framework/base/Stats.h"
#include "game/flow/Game.h"
#include "game/core/GameSettings.h"
#include "game/level/Level.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenLevelTest::LevelTest;
using qenLevelTest::Tiles;

TEST_F(LevelTest, SpriteExtentsFollowTheTile) {
  qenFixtures::BuildSquare();
  Tiles()[10] = {16, 32, 0, 0};
  Tiles()[11] = {16, 33, 0, 0};
  Tiles()[12] = {16, 33, 0, 3};
  LoadTiles();
  sprite_s* sprite = InsertSprite(0, 0);
  // At this repeat a tile pixel is 2 units high. A 33-pixel tile has 16 pixels above the origin
  // and 17 below, hence 32 and -34. In the last tile row the tile's offset of 3 lifts both ends by
  // 6; the EX form uses 3 + 2 = 5 pixels and, with FLIPY and WALL together, moves them down by 10
  // to 22 and -44. FLIPY alone keeps the shift upward, from 32 to 36.
  const struct {
    int16_t picnum;
    uint16_t cstat;
    int8_t yoffset;
    float top, bottom, topEX, bottomEX;
  } cases[] = {
      {10, SPRF_FLOOR, 0, 32.0f, -32.0f, 32.0f, -32.0f},
      {11, SPRF_FACE, 0, 32.0f, -34.0f, 32.0f, -34.0f},
      // The sprite's own offset counts only in the EX form; a y flip negates it.
      {11, SPRF_FACE, 2, 32.0f, -34.0f, 36.0f, -30.0f},
      {11, SPRF_FLIPY, 2, 32.0f, -34.0f, 36.0f, -30.0f},
      {12, SPRF_FLIPY | SPRF_WALL, 2, 38.0f, -28.0f, 22.0f, -44.0f},
      {99, SPRF_FACE, 0, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picnum << " cstat " << c.cstat << " yoffset " << int(c.yoffset));
    sprite->picnum = c.picnum;
    sprite->cstat = c.cstat;
    sprite->yoffset = c.yoffset;
    // Started at 1 so that the zeros expected for the missing tile 99 must really be written.
    float top = 1.0f, bottom = 1.0f;
    sprite->GetExtents(top, bottom);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(bottom, c.bottom);
    sprite->GetExtentsEX(top, bottom);
    EXPECT_EQ(top, c.topEX);
    EXPECT_EQ(bottom, c.bottomEX);
  }
  // The sprite still has picture 99 from the last row, so both sizes must be overwritten with 0.
  int width = 1, height = 1;
  sprite->GetDimentions(width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  sprite->picnum = 10;
  sprite->GetDimentions(width, height);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 32);
}

TEST_F(LevelTest, SpriteWidthExtentTurnsWithTheView) {
  qenFixtures::BuildSquare();
  Tiles()[10] = {64, 32, 8, 0};
  LoadTiles();
  sprite_s* sprite = InsertSprite(0, 0);
  sprite->picnum = 10;
  float o1, o2, o3, o4;
  sprite->GetWidthExtent(-1.5707964f, o1, o2, o3, o4);  // sin 0, cos 1
  // Half 64*64/64 = 64 (as wide as a 64-tall tile at this repeat is tall), offset
  // 8*64/32 = 16.
  EXPECT_FLOAT_EQ(o3, 64.0f + 16.0f);
  EXPECT_FLOAT_EQ(o4, -64.0f + 16.0f);
  EXPECT_NEAR(o1, 0.0f, 1e-4f);
  float top = 0.0f, bottom = 0.0f;
  Tiles()[13] = {64, 64, 0, 0};
  // Loads the table again so that the tile just added is known.
  LoadTiles();
  sprite->picnum = 13;
  sprite->GetExtents(top, bottom);
  sprite->GetWidthExtent(-1.5707964f, o1, o2, o3, o4);
  // Both sides are 128: twice the half width of 64, and 64 pixels of 2 units each.
  EXPECT_FLOAT_EQ(o3 - o4, top - bottom) << "a square tile makes a square sprite";
  sprite->picnum = 10;
  sprite->cstat = SPRF_FLIPX;
  sprite->GetWidthExtent(-1.5707964f, o1, o2, o3, o4);
  // The flip mirrors the offset but not the width, so 80 becomes 48.
  EXPECT_FLOAT_EQ(o3, 64.0f - 16.0f);
  sprite->cstat = SPRF_FLIPX | SPRF_FLOOR;  // a floor sprite turns the offset back
  sprite->GetWidthExtent(-1.5707964f, o1, o2, o3, o4);
  EXPECT_FLOAT_EQ(o3, 64.0f + 16.0f);
  // This test sets up no tile 11, so there is no width to spread.
  sprite->picnum = 11;
  sprite->GetWidthExtent(0.3f, o1, o2, o3, o4);
  EXPECT_EQ(o1 + o2 + o3 + o4, 0.0f);
}

TEST_F(LevelTest, SpriteShadeAddsTheSectorOnlyWithAnObject) {
  qenFixtures::BuildSquare();
  sprite_s* sprite = InsertSprite(0, 0);
  sector_s& sector = g_nSectors[0];
  // The sum is held to the int8_t range: 120 + 20 gives 127 and -100 - 40 gives -128. Under a
  // parallax ceiling the ceiling's shade is added, 10 + 7 = 17, unless SF_FLOORSHADE selects the
  // floor's, 10 + 5 = 15.
  const struct {
    int8_t shade, floorShade, ceilingShade;
    uint16_t ceilingCstat, floorCstat;
    int withObject, without;
  } cases[] = {
      {120, 20, 0, 0, 0, 127, 120},
      {-100, -40, 0, 0, 0, -128, -100},
      {10, 5, 7, SF_PARALLAX, 0, 17, 10},
      {10, 5, 7, SF_PARALLAX, SF_FLOORSHADE, 15, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.shade));
    sprite->shade = c.shade;
    sector.floor.shade = c.floorShade;
    sector.ceiling.shade = c.ceilingShade;
    sector.ceiling.cstat = c.ceilingCstat;
    sector.floor.cstat = c.floorCstat;
    // The previous row left an object attached, so it is taken off before the plain shade is read.
    sprite->object = nullptr;
    EXPECT_EQ(sprite->GetShade(), c.without);
    // Called for its side effect: it gives sprite 0 an object.
    GetSpriteObject(0);
    EXPECT_EQ(sprite->GetShade(), c.withObject);
  }
}

TEST_F(LevelTest, SpriteSetFromDictWritesOnlyWhatItsRulesSay) {
  qenFixtures::BuildSquare();
  sprite_s* sprite = InsertSprite(0, 0);
  sprite->picnum = 55;
  sprite->cstat = SPRF_BLOCKING | SPRF_FLIPX;
  sprite->shade = 9;
  qenDict dict;
  // Keys left out fall into two groups. The picture and the cstat bits keep their values, while
  // repeats, shade, pal and clipdist are reset to 0.
  dict.Add("sprite.blocking", "0");
  sprite->SetFromDict(&dict);
  EXPECT_EQ(sprite->cstat, SPRF_FLIPX);
  EXPECT_EQ(sprite->picnum, 55);
  EXPECT_EQ(sprite->xrepeat, 0);
  EXPECT_EQ(sprite->yrepeat, 0);
  EXPECT_EQ(sprite->shade, 0);
  EXPECT_EQ(sprite->pal, 0);
  EXPECT_EQ(sprite->clipdist, 0);

  qenDict full;
  // A negative picture is ignored, so 55 stays. 300 is cut to a byte and becomes 44, and any
  // nonzero number, such as the 2 for the floor, sets its bit.
  full.Add("sprite.picnum", "-4");
  full.Add("sprite.xrepeat", "300");
  full.Add("sprite.shade", "-8");
  full.Add("sprite.moveceiling", "0");
  full.Add("sprite.movereverse", "1");
  full.Add("sprite.floor", "2");
  sprite->SetFromDict(&full);
  EXPECT_EQ(sprite->picnum, 55);
  EXPECT_EQ(sprite->xrepeat, 300 & 255);
  EXPECT_EQ(sprite->shade, -8);
  EXPECT_EQ(sprite->cstat, SPRF_FLIPX | SPRF_FLOOR | SPRF_MOVEREVERSE);

  // Catches the failed assertion so the test can go on. A null dictionary must be reported and
  // leave the sprite as it was.
  qenTest::AssertionCapture capture;
  sprite->SetFromDict(nullptr);
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"pDict"});
  EXPECT_EQ(sprite->xrepeat, 300 & 255);
}

TEST_F(LevelTest, SpriteDeleteReleasesAndASecondDeleteDoesNothing) {
  qenFixtures::BuildSquare();
  sprite_s* sprite = InsertSprite(0, 3);
  AllocXSprite(sprite->index);
  qenSkarnObject* object = GetSpriteObject(0);
  qenSkarnAI ai;
  // The object and its AI point at each other, so deletion has to clear both directions.
  ai.m_pObjectOwner = object;
  object->m_pAI = &ai;
  object->m_netID = 7;
  const uint32_t freeAI = FreeAIStack().Length();
  sprite->Delete();
  EXPECT_EQ(sprite->statnum, STAT_FREE);
  EXPECT_EQ(sprite->sectnum, -1);
  EXPECT_EQ(sprite->extra, 0);
  // The object stays with the sprite for reuse; only its AI and net id are taken away.
  EXPECT_EQ(sprite->object, object);
  EXPECT_EQ(object->m_pAI, nullptr);
  EXPECT_EQ(ai.m_pObjectOwner, nullptr);
  EXPECT_EQ(object->m_netID, -1);
  EXPECT_EQ(FreeAIStack().Length(), freeAI + 1);
  EXPECT_EQ(g_freeXSprites.Length(), 1u);
  EXPECT_EQ(StatReusableXSprites().Get(), 1);
  EXPECT_EQ(g_statusSpriteList.Count(STAT_FREE), 1);
  EXPECT_EQ(g_sectorSpriteList.Count(0), 0);

  // A second release would put the same xsprite on the free list twice, and two sprites could
  // later be given the same record.
  sprite->Delete();
  EXPECT_EQ(g_freeXSprites.Length(), 1u);
  EXPECT_EQ(StatReusableXSprites().Get(), 1);
  EXPECT_EQ(g_statusSpriteList.Count(STAT_FREE), 1);
  // The stack has gained an entry for the local ai, which ends with this test.
  FreeAIStack().Clear();

  // Neither object, xsprite nor sector: only the status list changes.
  sprite_s* bare = InsertSprite(0, 2);
  // Taken out of the sector first, so Delete must cope with a sprite that no sector list holds.
  bare->RemoveFromSector();
  bare->Delete();
  EXPECT_EQ(bare->statnum, STAT_FREE);
  EXPECT_EQ(g_statusSpriteList.Count(2), 0);
}

TEST_F(LevelTest, SpriteOwnersAndValidity) {
  qenFixtures::BuildSquare();
  sprite_s* a = InsertSprite(0, 0);
  sprite_s* b = InsertSprite(0, 0);
  GetSpriteObject(0)->Init(a, nullptr);
  GetSpriteObject(1)->Init(b, nullptr);
  // Without an owner set after Init, a sprite counts as its own owner.
  EXPECT_EQ(a->GetOwnerSprite(), a);
  // The owner is a sprite index, and 0 is the first sprite inserted.
  b->owner = 0;
  EXPECT_EQ(b->GetOwnerSprite(), a);
  EXPECT_EQ(b->GetOwnerObject(), a->object);
  // Once playerOwner is set, the owner index no longer decides the result and b's own object comes
  // back.
  b->playerOwner = 2;
  EXPECT_EQ(b->GetOwnerObject(), b->object);

  // 1024 and -1 lie just outside the valid range on either side.
  for (int16_t statnum : {int16_t(1024), int16_t(-1), int16_t(0)}) {
    a->statnum = statnum;
    EXPECT_EQ(a->ValidStat(), statnum == 0) << statnum;
  }
  a->statnum = 0;

  // With no xsprite there is nothing to restrict the mode.
  EXPECT_TRUE(a->ValidGameMode());
  xsprite_s* x = AllocXSprite(a->index);
  x->bSkarnBath = true;
  // The mode is global, so it is saved here and restored after the loop.
  const int previous = qenSkarnGame::g_eGameMode;
  for (int mode = 0; mode < 4; mode++) {
    qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(mode);
    // Of modes 0 to 3, bSkarnBath rules out only mode 2.
    EXPECT_EQ(a->ValidGameMode(), mode != 2) << mode;
  }
  qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(previous);
}
