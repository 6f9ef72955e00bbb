// The sample level's pistol and box of rounds in a cooperative game of two, under each
// Weapons and Items option, as the players meet them through the game instance's tics: the
// first walks over the item, then the second walks up to its place and waits there. What
// the second finds on arriving, and on which tic after the first's take the second's own
// pickup gives it the item.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/core/GameSettings.h"
#include "game/resources/ArtTiles.h"
#include "tests/game/gameState/SampleGame.h"

namespace sampleCoopItems {

using namespace qenFixtures;

constexpr uint32_t WALK = 1u << INPUT_ACTION_FORWARD;
constexpr uint16_t PISTOL_TYPE = 64;
constexpr uint16_t ROUNDS_TYPE = 60;
constexpr int32_t PISTOL_WEAPON = 1;
// The marker's three stage tiles.
const std::set<int16_t> MARKER_TILES = {2274, 2276, 2278};
// Where a walk to an item begins: west of it, out of the pickup's reach.
constexpr int32_t RUN_UP = 1200;
// "Taken at once": the second's walk to the item and no wait.
constexpr int AT_ONCE = 120;

enum found_e { NOTHING, ITEM, MARKER };
const char* Name(found_e found) {
  static const char* const names[] = {"nothing", "the item", "a marker"};
  return names[found];
}

// How the item is met: gone for good, there all along, back after the plain wait, back
// after the marker's three stages.
enum after_e { GONE, STAYS, RESPAWNS, MARKED };

// The wait in tics from the take to the second's pickup: a respawn time R is R x 12 units
// of the event queue, which counts 2 a tic from the tic the wait is queued in; the item is
// back at the end of the wait's last tic and the second, standing there, takes it the next.
// A marker's three stages are 5/8, 2/8 and 1/8 of R, each queued as the last one ends.
int WaitTics(after_e after, int32_t r) {
  if (after == RESPAWNS) {
    return r * 6;
  }
  return ((r * 5 >> 3) + ((r * 16384) >> 16) + ((r * 8192) >> 16)) * 6;
}

struct met_t {
  found_e left = NOTHING;   // at the place at the end of the first's take
  found_e found = NOTHING;  // at the place when the second arrives
  int gotAt = -1;           // tics after the take the second had it; -1 never
  found_e after = NOTHING;  // at the place at the end of the second's take (or of the wait)
  std::set<int16_t> shown;  // the tiles the place showed while it waited as a marker
};

class SampleCoopItemsTest : public qenGameTest::SampleGameTest {
 protected:
  void TearDown() override {
    cvarSvWeaponsOptions.ResetToDefault();
    cvarSvItemOptions.ResetToDefault();
    cvarSvMonsterSettings.ResetToDefault();
    PlayerMgr()->InitLocalPlayers(1);
    SampleGameTest::TearDown();
  }
  static qenSkarnPlayer* Player(uint32_t n) { return PlayerMgr()->GetPlayer(n); }
  static qenSkarnObject* Body(uint32_t n) { return Player(n)->m_pObject; }
  // What a player has of the two items: the pistol, and every round of every kind.
  static int32_t Holdings(uint32_t n) {
    int32_t rounds = 0;
    for (int32_t count : Player(n)->m_ammo) {
      rounds += count;
    }
    return rounds + (Player(n)->HasWeapon(PISTOL_WEAPON) ? 100000 : 0);
  }
  // A body moved by hand to (x, y) of the sector, at rest.
  static void Put(uint32_t n, int32_t x, int32_t y, int sector) {
    qenSkarnObject* body = Body(n);
    body->SetOrigin(qenVec3(XYToQen(x), -XYToQen(y), body->GetOrigin().z));
    body->SetVelocity(qenVec3());
    body->m_pSpriteOwner->ChangeSector(sector);
    body->UpdateSprite();
    body->m_originInterpolant.Reset();
  }
  // What the place of the item's sprite shows; a deleted sprite shows nothing for good.
  static found_e Found(int index, const qenSkarnObject* object, bool& gone) {
    const sprite_s* s = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(index)];
    gone = gone || s->statnum == STAT_FREE || s->object != object;
    if (gone || (s->cstat & SPRF_INVISIBLE) != 0) {
      return NOTHING;
    }
    return s->statnum == STAT_PICKUP ? ITEM : s->statnum == STAT_INACTIVE ? MARKER : NOTHING;
  }
  static int ItemSprite(uint16_t type) {
    for (const sprite_s* s : qenSkarnLevel::g_nSprites) {
      if (s->type == type && s->statnum == STAT_PICKUP) {
        return static_cast<int>(s->index);
      }
    }
    return -1;
  }

  void StartCooperativeForTwo(int weapons, int items) {
    cvarSvWeaponsOptions.Set(std::to_string(weapons).c_str());
    cvarSvItemOptions.Set(std::to_string(items).c_str());
    // No monsters: nothing hurts the players, and no dying walker drops rounds of its own.
    cvarSvMonsterSettings.Set("0");
    PlayerMgr()->InitLocalPlayers(2);
    qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
    qenSkarnGame::g_bNewGame = true;
    qenSkarnGame::ChangeLevelByNumber(0, 0, false);
    // From a game in play too: the level change first leaves it.
    for (int tic = 0; tic < 20; tic++) {
      Tic();
      if (m_machine.m_currentGameState == GAMESTATE_PLAYLOOP &&
          m_machine.m_pendingGameState == GAMESTATE_NONE) {
        break;
      }
    }
    ASSERT_EQ(m_machine.m_currentGameState, GAMESTATE_PLAYLOOP) << Warnings();
    ASSERT_NE(Body(0), nullptr);
    ASSERT_NE(Body(1), nullptr);
  }

  // The first walks over the item from the west and, once it has it, is put back at its
  // start; the second then walks up from the west, stops on the item's place and waits
  // there `wait` tics more.
  met_t Meet(uint16_t type, int sector, int wait) {
    met_t met;
    const int index = ItemSprite(type);
    EXPECT_GE(index, 0) << "no item of type " << type;
    if (index < 0) {
      return met;
    }
    const sprite_s* item = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(index)];
    const qenSkarnObject* object = item->object;
    const int32_t x = item->x, y = item->y;
    bool gone = false;

    Put(0, x - RUN_UP, y, sector);
    const int32_t before = Holdings(0);
    for (int tic = 0; tic < 300 && Holdings(0) == before; tic++) {
      PlayerMgr()->LocalCommand(0).buttons = WALK;
      Tic();
    }
    EXPECT_NE(Holdings(0), before) << "the first did not take the item";
    met.left = Found(index, object, gone);
    Put(0, SAMPLE_COOP_STARTS[0][0], SAMPLE_COOP_STARTS[0][1], SAMPLE_START_SECTOR);

    Put(1, x - RUN_UP, y, sector);
    const int32_t had = Holdings(1);
    bool arrived = false;
    for (int tic = 1; tic <= wait + AT_ONCE && met.gotAt < 0; tic++) {
      const found_e now = Found(index, object, gone);
      const bool walking = Body(1)->m_pSpriteOwner->x < x - 64;
      if (!walking && !arrived) {
        arrived = true;
        met.found = now;
      }
      PlayerMgr()->LocalCommand(1).buttons = walking ? WALK : 0;
      Tic();
      if (Holdings(1) != had) {
        met.gotAt = tic;
        met.found = arrived ? met.found : now;  // taken on the way: what was there
        met.after = Found(index, object, gone);
      } else if (Found(index, object, gone) == MARKER) {
        met.shown.insert(item->picnum);
      }
    }
    if (met.gotAt < 0) {
      met.after = Found(index, object, gone);
    }
    return met;
  }
};

// Under every option the second finds what the option promises. "Are Permanent" leaves the
// pistol for the other; the respawn options bring both back, hidden or as a marker
// meanwhile; "None" takes them away for good.
TEST_F(SampleCoopItemsTest, TheSecondPlayerFindsThePistolAndTheRoundsAsTheWeaponsAndItemsOptionsSay) {
  struct row_t {
    const char* name;
    int weapons, items;
    after_e pistol, rounds;
  };
  const row_t rows[] = {
      {"Weapons None", 0, 1, GONE, RESPAWNS},
      {"Weapons Are Permanent (the default)", 1, 1, STAYS, RESPAWNS},
      {"Weapons Respawn", 2, 1, RESPAWNS, RESPAWNS},
      {"Weapons Respawn with Markers", 3, 1, MARKED, RESPAWNS},
      {"Items None", 1, 0, STAYS, GONE},
      {"Items Respawn with Markers", 1, 2, STAYS, MARKED},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(StartCooperativeForTwo(row.weapons, row.items));
    const struct {
      const char* what;
      uint16_t type;
      int sector;
      after_e after;
    } items[] = {{"the pistol", PISTOL_TYPE, SAMPLE_CORRIDOR_SECTOR, row.pistol},
                 {"the rounds", ROUNDS_TYPE, SAMPLE_START_SECTOR, row.rounds}};
    for (const auto& it : items) {
      SCOPED_TRACE(it.what);
      const skarnActorInfo_s* info = ActorInfoDef().GetInfo(it.type);
      ASSERT_NE(info, nullptr);
      ASSERT_GT(info->respawnTime, 0) << "the sample's item has no respawn time";
      const int wait = it.after == RESPAWNS || it.after == MARKED ? WaitTics(it.after, info->respawnTime) : 0;
      // A lost item is waited for as long as the longest wait.
      const met_t met =
          Meet(it.type, it.sector, it.after == GONE ? WaitTics(MARKED, info->respawnTime) : wait);
      const found_e left = it.after == STAYS ? ITEM : it.after == MARKED ? MARKER : NOTHING;
      EXPECT_EQ(Name(met.left), std::string(Name(left))) << "left behind by the first";
      EXPECT_EQ(Name(met.found), std::string(Name(left))) << "found by the second";
      EXPECT_EQ(Name(met.after), std::string(Name(left))) << "left behind by the second";
      switch (it.after) {
        case GONE:
          EXPECT_EQ(met.gotAt, -1) << "never had by the second";
          break;
        case STAYS:
          EXPECT_GT(met.gotAt, 0);
          EXPECT_LT(met.gotAt, AT_ONCE) << "taken by the second at once";
          break;
        case RESPAWNS:
        case MARKED:
          EXPECT_EQ(met.gotAt, wait) << "taken by the second when it came back";
          break;
      }
      EXPECT_EQ(met.shown, it.after == MARKED ? MARKER_TILES : std::set<int16_t>{});
      // Each stage's tile is a picture of the sample set, some of it opaque, and the stages
      // look apart: a number the sheets leave empty would show nothing where the item waits.
      std::set<std::vector<uint8_t>> pictures;
      for (int16_t tile : met.shown) {
        SCOPED_TRACE(tile);
        const artTile_t* art = ArtTiles()->GetTile(tile, true, 0);
        ASSERT_NE(art, nullptr);
        EXPECT_EQ(art->picnum, tile);
        EXPECT_GT(art->width, 0);
        EXPECT_GT(art->height, 0);
        const auto opaque = [](uint8_t index) { return index != 255; };
        EXPECT_GT(std::count_if(art->pixels.begin(), art->pixels.end(), opaque), 0);
        pictures.insert(art->pixels);
      }
      EXPECT_EQ(pictures.size(), met.shown.size()) << "the marker's stages look alike";
    }
  }
}

}  // namespace sampleCoopItems
