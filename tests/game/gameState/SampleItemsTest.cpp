// The sample level's items and monsters as a player meets them: each type the level places
// and each item a dying monster drops has a picture of its own in the generated art and a
// size at the player's scale, items standing on the floor; and a player who stands still
// at the start picks nothing up.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/hudWidgets/MessageWidget.h"
#include "game/hudWidgets/PlayerHud.h"
#include "tests/game/gameState/SampleGame.h"

namespace {

class SampleItemsTest : public qenGameTest::SampleGameTest {
 protected:
  static qenSkarnPlayer* Hero() { return PlayerMgr()->GetPlayer(0); }
  static float Height(const qenSkarnObject* object) {
    float top = 0.0f, bottom = 0.0f;
    object->GetSpriteExtents(top, bottom);
    return top - bottom;
  }
  // The tile of the generated art's sheets, or null when no sheet holds the number (the
  // game then draws tile 0, the first floor's checker).
  static const artTile_t* GeneratedTile(int32_t picnum) {
    for (const artFile_t& file : ArtTiles()->GetFiles()) {
      const int64_t at = int64_t{picnum} - file.dwOffsStart;
      if (picnum >= 0 && static_cast<uint32_t>(picnum) <= file.dwOffsEnd && at >= 0 &&
          at < static_cast<int64_t>(file.tiles.size())) {
        const artTile_t& tile = file.tiles[static_cast<size_t>(at)];
        return tile.width > 0 && tile.height > 0 ? &tile : nullptr;
      }
    }
    return nullptr;
  }
  // The tiles of the level's walls, floors and ceilings.
  static std::set<int> SurfaceTiles() {
    std::set<int> tiles;
    for (const sector_s& sector : qenSkarnLevel::g_nSectors) {
      tiles.insert(sector.floor.picnum);
      tiles.insert(sector.ceiling.picnum);
    }
    for (const wall_s& wall : qenSkarnLevel::g_nWalls) {
      tiles.insert(wall.picnum);
    }
    return tiles;
  }
  // An item or a monster drawn as a picture of its own at the player's scale: a tile of the
  // generated art that no wall, floor or ceiling uses; an item no taller than the player and
  // standing on the floor, a monster between half and one and a half times its height.
  void CheckDrawnAtScale(const sprite_s* sprite, float playerHeight) {
    SCOPED_TRACE(testing::Message() << "sprite " << sprite->index << " of type " << sprite->type << ", tile "
                                    << sprite->picnum);
    EXPECT_NE(GeneratedTile(sprite->picnum), nullptr) << "a tile of the generated art";
    EXPECT_EQ(SurfaceTiles().count(sprite->picnum), 0u) << "a picture of its own, not a surface's";
    ASSERT_NE(sprite->object, nullptr);
    const float height = Height(sprite->object);
    if (sprite->statnum == STAT_PICKUP) {
      EXPECT_GT(height, 0.0f);
      EXPECT_LE(height, playerHeight) << "an item no taller than the player";
      float top = 0.0f, bottom = 0.0f;
      sprite->object->GetSpriteExtents(top, bottom);
      EXPECT_NEAR(sprite->object->GetOrigin().z + bottom, sprite->object->m_fFloorHeight, 1.0f)
          << "lying on the floor";
    } else {
      EXPECT_GE(height, playerHeight / 2);
      EXPECT_LE(height, playerHeight * 3 / 2);
    }
  }
  static bool Drawn(const sprite_s* sprite) {
    return sprite->statnum < STAT_FREE && (sprite->cstat & SPRF_INVISIBLE) == 0 && sprite->object != nullptr;
  }
};

TEST_F(SampleItemsTest, EveryPlacedAndDroppedTypeHasAPictureOfItsOwnAtThePlayersScale) {
  qenGameTest::TurnMenusOff();
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  Tic();
  qenSkarnObject* body = Hero()->m_pObject;
  ASSERT_NE(body, nullptr);
  const float playerHeight = Height(body);
  EXPECT_EQ(playerHeight, 64.0f);

  // What the level places: every item and monster, one type of item to a picture.
  std::map<int, int> itemTiles;  // tile to type
  std::set<int> itemTypes, monsterTypes;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (!Drawn(sprite) || sprite->object == body) {
      continue;
    }
    SCOPED_TRACE(testing::Message() << "placed sprite " << sprite->index << " of type " << sprite->type);
    EXPECT_NE(GeneratedTile(sprite->picnum), nullptr) << "tile " << sprite->picnum;
    if (sprite->statnum == STAT_PICKUP || sprite->statnum == STAT_DUDE) {
      CheckDrawnAtScale(sprite, playerHeight);
      (sprite->statnum == STAT_PICKUP ? itemTypes : monsterTypes).insert(sprite->type);
    }
    if (sprite->statnum == STAT_PICKUP) {
      const auto [at, fresh] = itemTiles.emplace(sprite->picnum, sprite->type);
      EXPECT_TRUE(fresh || at->second == sprite->type) << "tile " << sprite->picnum << " of two types";
    }
  }
  EXPECT_EQ(itemTypes, (std::set<int>{60, 62, 64, qenFixtures::SAMPLE_POWERUP_TYPE}));
  EXPECT_EQ(monsterTypes, (std::set<int>{201, 202}));

  // What the monsters drop as they die through the damage path: the walkers their rounds,
  // the shooter its kit, each seen as it lands.
  std::vector<qenSkarnObject*> monsters;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->statnum == STAT_DUDE && sprite->object != nullptr && sprite->object != body) {
      monsters.push_back(sprite->object);
    }
  }
  std::multiset<int> dropped;
  for (qenSkarnObject* monster : monsters) {
    std::set<int> lying;
    for (sprite_s* item : qenSkarnLevel::g_nSprites) {
      if (item->statnum == STAT_PICKUP) {
        lying.insert(static_cast<int>(item->index));
      }
    }
    monster->ApplyDamage(body, 0, 16 * 1000);
    for (int tic = 0; tic < 4; tic++) {
      Tic();
      EXPECT_EQ(Hero()->m_wPickupFlash, 0);
      for (sprite_s* item : qenSkarnLevel::g_nSprites) {
        if (item->statnum == STAT_PICKUP && lying.insert(static_cast<int>(item->index)).second) {
          dropped.insert(item->type);
          EXPECT_TRUE(Drawn(item));
          CheckDrawnAtScale(item, playerHeight);
        }
      }
    }
  }
  EXPECT_EQ(dropped, (std::multiset<int>{60, 60, 60, 62}));
  EXPECT_EQ(Warnings(), "");
}

// A player who stands at the start for three seconds, the monsters alive, picks nothing up:
// the start room's items lie a few steps away.
TEST_F(SampleItemsTest, StandingStillAtTheStartPicksNothingUp) {
  qenGameTest::TurnMenusOff();
  StartNewGame();
  ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
  std::vector<sprite_s*> items;
  for (sprite_s* sprite : qenSkarnLevel::g_nSprites) {
    if (sprite->statnum == STAT_PICKUP) {
      items.push_back(sprite);
    }
  }
  ASSERT_FALSE(items.empty());
  const qenSkarnHudMessageWidget* messages = Messages(Hero());
  ASSERT_NE(messages, nullptr);
  for (int tic = 0; tic < 3 * 60; tic++) {
    Tic();
    ASSERT_EQ(Hero()->m_wPickupFlash, 0) << "a pickup at tic " << tic;
    ASSERT_EQ(std::string(messages->Newest().text.c_str()).find("Picked up"), std::string::npos)
        << messages->Newest().text.c_str();
  }
  for (const sprite_s* item : items) {
    EXPECT_EQ(item->statnum, STAT_PICKUP) << "item " << item->index << " of type " << item->type;
  }
  EXPECT_GT(Hero()->m_pObject->GetXSprite()->health, 0);
}

}  // namespace
