/*
 * Checks the level's containers and the steps that turn raw map arrays into a playable level. The
 * list tests drive a list of their own and need no level. The others build a small level in the
 * global arrays, change a record or two, and then call the function under test, often
 * PrepareLevel, which derives faces, links and flags from those arrays. Changes meant for
 * PrepareLevel must therefore come before that call. The fixture empties the level before and
 * after each test, but state it does not know about, such as the game settings, is put back by the
 * test that changed it.
 */
#include "game/level/Level.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/framework/base/Stats.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/LevelInfo.h"
#include "game/level/LevelInterpolation.h"
#include "game/core/GameSettings.h"
#include "game/world/KillTally.h"
#include "game/world/Object.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenLevelTest::LevelTest;

namespace {

// Follows Head and Next until a negative number and does not look at Prev or the count, which the
// tests check on their own. A list whose forward links formed a ring would keep this loop running.
std::vector<int> Walk(const qenSkarnLinkList& list, int n) {
  std::vector<int> items;
  for (int i = list.Head(n); i >= 0; i = list.Next(i)) {
    items.push_back(i);
  }
  return items;
}

// Two rooms sharing two walls: sector 0 (0..64) and sector 1 (64..128), the shared edge
// split at (64, 32).
void BuildDoubleDoor() {
  // The point (64, 32) is given to both sectors, so that the split edge pairs wall for wall:
  // sector 0 runs (64, 0) to (64, 32) to (64, 64), and sector 1 runs the same two walls backwards.
  LevelBuilder builder;
  builder.AddSector({{0, 0}, {64, 0}, {64, 32}, {64, 64}, {0, 64}}, 0, -8192);
  builder.AddSector({{64, 0}, {128, 0}, {128, 64}, {64, 64}, {64, 32}}, 0, -8192);
  builder.Commit();
}

}  // namespace

// Insert appends, so the walk gives 5, 2, 9 in the order of the calls. The forward links end in a
// negative number, while the head's Prev leads round to the tail.
TEST(LinkListTest, KeepsOrderCircularPrevAndCounts) {
  qenSkarnLinkList list;
  list.Init(10, 3);
  for (int item : {5, 2, 9}) {
    list.Insert(item, 1);
  }
  EXPECT_EQ(Walk(list, 1), (std::vector<int>{5, 2, 9}));
  EXPECT_EQ(list.Prev(5), 9);
  EXPECT_EQ(list.Count(1), 3);
  list.Remove(9, 1);
  // With the tail 9 gone, the head's Prev has to be moved to the new tail, 2. A stale 9 here would
  // make a later append link to an item outside the list.
  EXPECT_EQ(list.Prev(5), 2);
  EXPECT_EQ(Walk(list, 1), (std::vector<int>{5, 2}));
  list.Remove(5, 1);
  EXPECT_EQ(Walk(list, 1), (std::vector<int>{2}));
  // Item 2 is now head and tail at once, so its Prev is itself.
  EXPECT_EQ(list.Prev(2), 2);
  list.Remove(2, 1);
  EXPECT_EQ(list.Head(1), -1);
  EXPECT_EQ(list.Count(1), 0);
}

// Inserting item 40 into a container for 10 items makes room for items 0 to 40, which is 41
// entries.
TEST(LinkListTest, InsertPastTheItemsGrowsWithEmptyEntries) {
  qenSkarnLinkList list;
  list.Init(10, 2);
  list.Insert(40, 0);
  ASSERT_EQ(list.ItemCount(), 41);
  // Items 10 to 39 came into being through the growth alone. Their links must read -1, since 0 is
  // a valid item number and would look like a link.
  for (int i = 10; i < 40; i++) {
    EXPECT_EQ(list.Prev(i), -1) << i;
    EXPECT_EQ(list.Next(i), -1) << i;
  }
  EXPECT_EQ(Walk(list, 0), std::vector<int>{40});
}

// Items hands out a list as one contiguous run, and it has to agree with the linked order after
// changes of all kinds: inserts, removals, growth, and links written straight into the arrays.
TEST(LinkListTest, ItemsMatchTheWalkThroughInsertsRemovalsAndArchiveWrites) {
  qenSkarnLinkList list;
  list.Init(24, 3);
  // Copies the run into a vector for comparison. The pointer is used only when the count is above
  // 0, because an empty list may come with a null pointer.
  const auto items = [&list](int n) {
    int count = 0;
    const int32_t* first = list.Items(n, count);
    return count > 0 ? std::vector<int>(first, first + count) : std::vector<int>();
  };
  const auto expectItemsAreWalks = [&](int step) {
    for (int n = 0; n < 3; n++) {
      EXPECT_EQ(items(n), Walk(list, n)) << "list " << n << " after step " << step;
    }
  };
  // Items past the initial size grow the container; removals hit heads, tails and middles.
  std::vector<int> listOf(30, -1);
  // A fixed seed gives the same sequence on each run, so the step number in a failure message can
  // be reached again.
  uint32_t seed = 12345;
  for (int step = 0; step < 400; step++) {
    seed = seed * 1103515245u + 12345u;
    // The item and its list come from different bits of the seed. Numbers run to 29 while the
    // container starts with 24 items, so 24 to 29 force it to grow.
    const int item = static_cast<int>((seed >> 8) % 30);
    // A value of -1 in listOf means the item is in no list. This keeps the calls valid: an item is
    // inserted only while unlinked and removed only from the list that holds it.
    if (listOf[item] < 0) {
      listOf[item] = static_cast<int>((seed >> 20) % 3);
      list.Insert(item, listOf[item]);
    } else {
      list.Remove(item, listOf[item]);
      listOf[item] = -1;
    }
    // Only some steps ask, so that kept orders see several changes in a row.
    if (step % 3 != 0) {
      expectItemsAreWalks(step);
    }
  }

  // Links written through the archive arrays (as a loaded level writes them) replace
  // every kept order: list 2 becomes 7, 3; the others empty.
  const std::vector<std::vector<int32_t>> archived = {{0, 0, 2}, {-1, -1, 7}, {}, {}};
  // Arrays 0 and 1 have one entry per list, its count and its head. Arrays 2 and 3 have one entry
  // per item, its next and its previous item.
  for (int which = 0; which < qenSkarnLinkList::ARCHIVED_ARRAYS; which++) {
    qenArray<int32_t>& array = list.ArchivedArray(which);
    if (which >= 2) {
      // The random steps left links behind. They are wiped to -1 so that the two items linked
      // below are the only ones.
      for (uint32_t i = 0; i < array.Length(); i++) {
        array[i] = -1;
      }
      continue;
    }
    for (uint32_t n = 0; n < 3; n++) {
      array[n] = archived[static_cast<size_t>(which)][n];
    }
  }
  // Links 7 to 3. The tail 3 keeps next -1, its previous item is 7, and the head's previous item
  // is the tail, so array 3 gets 3 at entry 7 and 7 at entry 3.
  list.ArchivedArray(2)[7] = 3;
  list.ArchivedArray(3)[7] = 3;
  list.ArchivedArray(3)[3] = 7;
  EXPECT_EQ(items(2), (std::vector<int>{7, 3}));
  EXPECT_TRUE(items(0).empty());
  // An ordinary insert must work on from the written links: 11 goes behind the tail 3.
  list.Insert(11, 2);
  EXPECT_EQ(items(2), (std::vector<int>{7, 3, 11}));
  EXPECT_EQ(items(2), Walk(list, 2));
  // The count starts at -1, so that the 0 expected below can only have been written by Items. List
  // 3 is one past the last of the three lists.
  int count = -1;
  EXPECT_EQ(list.Items(3, count), nullptr);
  EXPECT_EQ(count, 0);
}

// The first removal is valid and leaves the list empty without a failed check. The second would
// take the count below 0 and is reported.
TEST(LinkListTest, RemovingFromAnEmptyListIsAnAssertion) {
  qenSkarnLinkList list;
  list.Init(4, 2);
  list.Insert(1, 0);
  qenTest::AssertionCapture capture;
  list.Remove(1, 0);
  EXPECT_EQ(capture.Count(), 0u);
  list.Remove(1, 0);
  ASSERT_GE(capture.Count(), 1u);
  // This is the text of the checked condition itself, so rewording that condition in the list's
  // code means changing it here too.
  EXPECT_EQ(capture.Conditions().back(), "m_niCount[iTargIndex] >= 0");
}

// A freed record is taken again for a new sprite, but not while its soundCount is above 0.
TEST_F(LevelTest, InsertSpriteReusesAFreeRecordOnlyWithoutSounds) {
  qenFixtures::BuildPortalPair();
  // Makes records 0 to 12, so record 12 is the last and an append would be number 13.
  for (int i = 0; i < 13; i++) {
    InsertSprite(0, 0);
  }
  sprite_s* twelve = g_nSprites[12];
  twelve->Delete();
  twelve->soundCount = 2;
  // Record 12 is free but has two sounds, so the array grows and the new sprite is number 13.
  sprite_s* fresh = InsertSprite(1, 3);
  EXPECT_EQ(fresh->index, 13u);
  EXPECT_EQ(g_nSprites.Length(), 14u);

  twelve->soundCount = 0;
  // Leaves odd values in the free record, to see that reuse sets the defaults again: picnum 77
  // must become -1 and clipdist 0 must become 8.
  twelve->picnum = 77;
  twelve->clipdist = 0;
  qenSkarnGame::g_levelTics = 321;
  sprite_s* reused = InsertSprite(1, 4);
  ASSERT_EQ(reused, twelve);
  EXPECT_EQ(reused->index, 12u);
  EXPECT_EQ(reused->picnum, -1);
  EXPECT_EQ(reused->clipdist, 8);
  EXPECT_EQ(reused->xrepeat, 64);
  EXPECT_EQ(reused->yrepeat, 64);
  EXPECT_EQ(reused->owner, -1);
  EXPECT_EQ(reused->playerOwner, -1);
  EXPECT_EQ(reused->spawnTic, 321);
  EXPECT_EQ(reused->statnum, 4);
  EXPECT_EQ(reused->sectnum, 1);
  EXPECT_EQ(Walk(g_statusSpriteList, 4), std::vector<int>{12});
  // The sector list follows the order of insertion, not the sprite numbers: 13 entered sector 1
  // first, and the reused 12 was appended after it.
  EXPECT_EQ(Walk(g_sectorSpriteList, 1), (std::vector<int>{13, 12}));
  EXPECT_EQ(g_statusSpriteList.Count(STAT_FREE), 0);
}

// AllocXSprite tries three sources in turn: the record the sprite already has, a freed record, and
// a new one at the end of the array.
TEST_F(LevelTest, AllocXSpriteKeepsExistingReusesFreedAndAppends) {
  qenFixtures::BuildSquare();
  sprite_s* a = InsertSprite(0, 0);
  sprite_s* b = InsertSprite(0, 0);
  // The counter is compared with its value from before the call, so its starting value does not
  // matter.
  const int32_t allocatedBefore = StatAllocatedXSprites().Get();
  xsprite_s* xa = AllocXSprite(a->index);
  ASSERT_NE(xa, nullptr);
  EXPECT_EQ(a->extra, 0);
  EXPECT_EQ(xa->targetIdx, -1);
  EXPECT_EQ(xa->index, static_cast<int16_t>(a->index));
  EXPECT_EQ(StatAllocatedXSprites().Get(), allocatedBefore + 1);
  xa->data1 = 9;
  EXPECT_EQ(AllocXSprite(a->index), xa);  // extra 0 is a valid xsprite
  EXPECT_EQ(xa->data1, 9);

  // Deleting the sprite also frees xsprite 0. Sprite b then gets that very record with data1 reset
  // from 9 to 0, and the array stays at one entry.
  a->Delete();
  EXPECT_EQ(StatReusableXSprites().Get(), 1);
  xsprite_s* xb = AllocXSprite(b->index);
  EXPECT_EQ(xb, xa);
  EXPECT_EQ(b->extra, 0);
  EXPECT_EQ(xb->data1, 0);
  EXPECT_EQ(xb->targetIdx, -1);
  EXPECT_EQ(xb->index, static_cast<int16_t>(b->index));
  EXPECT_EQ(StatReusableXSprites().Get(), 0);
  EXPECT_EQ(g_nXSprites.Length(), 1u);
}

// The pool must hold the index itself: sprite 8 needs 9 entries and so gets 16. The last row asks
// for a low number again and shows that the pool does not shrink.
TEST_F(LevelTest, SpriteObjectPoolGrowsToThePowerOfTwoAboveTheNumber) {
  qenFixtures::BuildSquare();
  for (int i = 0; i < 10; i++) {
    InsertSprite(0, 0);
  }
  const struct {
    int sprite;
    uint32_t pool;
  } cases[] = {{0, 1}, {8, 16}, {9, 16}, {3, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sprite);
    qenSkarnObject* object = GetSpriteObject(c.sprite);
    EXPECT_EQ(g_nObjects.Length(), c.pool);
    EXPECT_EQ(object, g_nObjects[static_cast<uint32_t>(c.sprite)]);
    EXPECT_EQ(g_nSprites[static_cast<uint32_t>(c.sprite)]->object, object);
  }
  // A second call re-initialises the bound object from its sprite.
  g_nSprites[9]->x = 80;
  // Map x is divided by 8 for the world, so 80 becomes 10.
  EXPECT_EQ(GetSpriteObject(9)->GetOrigin().x, 10.0f);
  EXPECT_EQ(GetSpriteObject(9)->m_pSpriteOwner, g_nSprites[9]);
}

TEST_F(LevelTest, SpawnPlayerSpriteStandsAtTheGameSettingsStart) {
  qenFixtures::BuildPortalPair();
  // The first five values are the start x, y, z, angle and sector.
  qenSkarnGame::g_gameSettings = {100, 24, -512, 512, 1, 0};
  qenSkarnObject* body = SpawnPlayerSprite();
  ASSERT_NE(body, nullptr);
  sprite_s* sprite = body->m_pSpriteOwner;
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->object, body);
  EXPECT_EQ(sprite->type, 231);
  EXPECT_EQ(sprite->statnum, 6);
  EXPECT_EQ(sprite->sectnum, 1);
  EXPECT_EQ(sprite->x, 100);
  EXPECT_EQ(sprite->baseY, 24);
  EXPECT_EQ(sprite->z, -512);
  EXPECT_EQ(sprite->ang, 512);
  // The player sprite must have an xsprite, and for sprites number 0 counts as one.
  EXPECT_GE(sprite->extra, 0);
  // The fixture does not reset the game settings, so the start point would otherwise stay for
  // later tests.
  qenSkarnGame::g_gameSettings = {};
}

TEST_F(LevelTest, FindSectorAtPointTriesHintNeighboursThenAll) {
  qenFixtures::BuildPortalPair();
  // Sector 1: x 8..16 world, floor z -8, ceiling z 32.
  EXPECT_EQ(FindSectorAtPointFromIndex(0, qenVec3(12, -4, 0), false), &g_nSectors[1]);
  // The hint is sector 1 but the point lies in its neighbour. In the next check the hint 99 is no
  // sector at all, and the point must still be found.
  EXPECT_EQ(FindSectorAtPointFromIndex(1, qenVec3(4, -4, 0), false), &g_nSectors[0]);
  EXPECT_EQ(FindSectorAtPointFromIndex(99, qenVec3(4, -4, 0), false), &g_nSectors[0]);
  // The two rooms end at world x 16, so x 40 is in neither.
  EXPECT_EQ(FindSectorAtPoint(nullptr, qenVec3(40, -4, 0), false), nullptr);
  // The z test includes both ends.
  EXPECT_EQ(FindSectorAtPointFromIndex(1, qenVec3(12, -4, -8.0f), true), &g_nSectors[1]);
  EXPECT_EQ(FindSectorAtPointFromIndex(1, qenVec3(12, -4, 32.0f), true), &g_nSectors[1]);
  // Half a unit below the floor at -8 gives null, although x and y are inside the room, because
  // the z test is on.
  EXPECT_EQ(FindSectorAtPointFromIndex(1, qenVec3(12, -4, -8.5f), true), nullptr);
}

// Sector 1 can be reached through two shared walls, which is what could put it on the stack twice.
TEST_F(LevelTest, GatherSectorsInRadiusPushesEachSectorOnce) {
  BuildDoubleDoor();
  // Map (96, 32) is world (12, -4): x and y are divided by 8 and y changes sign.
  qenFixtures::LevelBuilder::AddSprite(1, 96, 32, 0);
  GetSpriteObject(0);
  qenStack<int> sectors, walls, sprites;
  // From (6, -4) a radius of 4 reaches x 10, past the shared edge at x 8, so sector 1 is gathered
  // too. The sprite at x 12 lies 6 away and is still expected in the result.
  GatherSectorsInRadius(0, 6.0f, -4.0f, 4.0f, &sectors, &walls, &sprites);
  ASSERT_EQ(sectors.Length(), 2u);
  EXPECT_EQ(sectors[0], 0);
  EXPECT_EQ(sectors[1], 1);
  ASSERT_EQ(sprites.Length(), 1u);
  EXPECT_EQ(sprites[0], 0);
}

TEST_F(LevelTest, PrepareLevelMakesFacesInKindOrderAndPairsPortals) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  // Eight walls give 12 faces: six one-sided walls with one face each, and the two sides of the
  // shared wall with three each.
  ASSERT_EQ(g_wallFaces.Length(), 12u);
  const wall_s& shared = g_nWalls[1];
  ASSERT_EQ(shared.nextsector, 1);
  ASSERT_EQ(shared.faceEnd - shared.faceStart, 3);
  const wallFace_s* faces = &g_wallFaces[static_cast<uint32_t>(shared.faceStart)];
  EXPECT_EQ(faces[0].kind, wallFace_s::KIND_LOWER);
  EXPECT_EQ(faces[1].kind, wallFace_s::KIND_UPPER);
  EXPECT_EQ(faces[2].kind, wallFace_s::KIND_MIDDLE);
  const wall_s& back = g_nWalls[static_cast<uint32_t>(shared.nextwall)];
  // Relies on the kind order checked above: the middle face is the third of a two-sided wall. The
  // two middles must name each other.
  const int middle = shared.faceStart + 2;
  const int otherMiddle = back.faceStart + 2;
  EXPECT_EQ(g_wallFaces[static_cast<uint32_t>(middle)].pairFace, otherMiddle);
  EXPECT_EQ(g_wallFaces[static_cast<uint32_t>(otherMiddle)].pairFace, middle);
  EXPECT_EQ(g_wallFaces[0].kind, wallFace_s::KIND_SOLID);
  EXPECT_EQ(g_wallFaces[0].pairFace, -1);
  EXPECT_EQ(g_nSectors[0].faceStart, 0);
  // faceEnd is one past the last face. Sector 0 has three solid faces and three of the shared
  // wall, 0 to 5, and sector 1 goes on at 6.
  EXPECT_EQ(g_nSectors[0].faceEnd, 6);
  EXPECT_EQ(g_nSectors[1].faceEnd, 12);
  EXPECT_EQ(g_nSectors[0].unknown, -1);
  for (const wall_s& wall : g_nWalls) {
    // prevPoint has to be the inverse of point2: the wall before this one must point back to it.
    EXPECT_EQ(g_nWalls[static_cast<uint32_t>(wall.prevPoint)].point2, static_cast<int16_t>(wall.index));
  }
}

TEST_F(LevelTest, PrepareLevelSetsLinkMarkersAndPairsTargets) {
  qenFixtures::BuildLinkPair();
  // Gives the marker sprite flags and a clip size on purpose. PrepareLevel must replace them,
  // leaving the invisible flag alone and a clipdist of 0.
  g_nSprites[0]->cstat = SPRF_BLOCKING | SPRF_HITSCAN;
  g_nSprites[0]->clipdist = 20;
  PrepareLevel();
  EXPECT_EQ(g_nSectors[0].floorLinkSprite, 0);
  EXPECT_EQ(g_nSectors[0].floorLinkTarget, 1);
  EXPECT_EQ(g_nSectors[1].ceilingLinkSprite, 1);
  EXPECT_EQ(g_nSectors[1].ceilingLinkTarget, 0);
  EXPECT_EQ(g_nSprites[0]->cstat, SPRF_INVISIBLE);
  EXPECT_EQ(g_nSprites[0]->clipdist, 0);
  EXPECT_TRUE(g_nSectors[0].HasFloorLink());
  EXPECT_FALSE(g_nSectors[0].HasCeilingLink());
}

TEST_F(LevelTest, PrepareLevelMapsXSectorMarkersThroughXvel) {
  qenFixtures::BuildSquare();
  // Two records, because on a sector the number 0 means no xsector and record 1 is the first
  // usable one.
  g_nXSectors.SetLength(2);
  g_nSectors[0].extra = 1;
  g_nXSectors[1].marker1 = 40;
  g_nXSectors[1].marker2 = 41;
  LevelBuilder::AddSprite(0, 8, 8, 0);
  LevelBuilder::AddSprite(0, 8, 8, 0)->xvel = 40;
  PrepareLevel();
  // Marker number 40 is looked up among the sprites' xvel values. The second sprite carries it, so
  // the marker becomes that sprite's index, 1.
  EXPECT_EQ(g_nXSectors[1].marker1, 1);
  EXPECT_EQ(g_nXSectors[1].marker2, 41);  // no sprite carries it
}

TEST_F(LevelTest, Type615LoopFlagsTheRestOfItsLoopAndEndsOnBrokenChains) {
  qenFixtures::BuildType615Loop();
  PrepareLevel();
  // Walls 5 to 7 are the rest of the loop that starts at wall 4. The starting wall itself does not
  // get the flag.
  const uint32_t expected[8] = {0, 0, 0, 0, 0, 1, 1, 1};
  for (uint32_t w = 0; w < 8; w++) {
    EXPECT_EQ(g_nWalls[w].flags & LEVEL_FLAG_MOVING_WALL, expected[w]) << w;
  }
  // A loop that never comes back to the moving wall, and one that leaves the array.
  for (int16_t broken : {int16_t(5), int16_t(999)}) {
    SCOPED_TRACE(broken);
    qenFixtures::BuildType615Loop();
    // Wall 7 normally closes the loop. Pointing it at 5 makes a ring 5, 6, 7 that misses the
    // start, and 999 is no wall, so following point2 must stop in both cases.
    g_nWalls[7].point2 = broken;
    PrepareLevel();
    EXPECT_TRUE(g_nWalls[5].flags & LEVEL_FLAG_MOVING_WALL);
  }
}

TEST_F(LevelTest, MovingWallFlagFollowsNextwallRules) {
  qenFixtures::BuildPortalPair();
  g_nWalls[1].cstat = WF_MOVEFORWARD;  // the shared wall of sector 0
  PrepareLevel();
  // The move flag was set on one side of the shared wall, and the wall on its other side must be
  // marked as moving too.
  const int back = g_nWalls[1].nextwall;
  EXPECT_TRUE(g_nWalls[static_cast<uint32_t>(back)].flags & LEVEL_FLAG_MOVING_WALL);
  EXPECT_FALSE(g_nWalls[0].flags & LEVEL_FLAG_MOVING_WALL);
}

TEST_F(LevelTest, MirrorsPairBySameTxID) {
  qenFixtures::BuildPortalPair();
  // Records 1 and 2 are used, since on a wall the number 0 means no xwall.
  g_nXWalls.SetLength(3);
  for (int w : {0, 6}) {
    g_nWalls[static_cast<uint32_t>(w)].type = 501;
    g_nWalls[static_cast<uint32_t>(w)].overpicnum = 504;
    g_nWalls[static_cast<uint32_t>(w)].extra = static_cast<int16_t>(w == 0 ? 1 : 2);
  }
  g_nXWalls[1].txID = g_nXWalls[2].txID = 12;
  g_nWalls[2].picnum = 504;
  PrepareLevel();
  // Walls 0 and 6 share txID 12, so each stores the other's number in hitag.
  EXPECT_EQ(g_nWalls[0].hitag, 6);
  EXPECT_EQ(g_nWalls[6].hitag, 0);
  EXPECT_TRUE(g_nWalls[0].cstat & 32);
  // Wall 2 has the picture 504 but no partner, and still gets bit 32. Wall 3 has neither and does
  // not.
  EXPECT_TRUE(g_nWalls[2].cstat & 32);
  EXPECT_FALSE(g_nWalls[3].cstat & 32);
}

TEST_F(LevelTest, SectorWithoutWallsGetsNoFacesAndIsSkipped) {
  qenFixtures::BuildPortalPair();
  for (int16_t wallnum : {int16_t(0), int16_t(-3)}) {
    SCOPED_TRACE(wallnum);
    // Empties the faces the first round made, so that the count below belongs to this round.
    g_wallFaces.Clear();
    g_nSectors[1].wallnum = wallnum;
    PrepareLevel();
    EXPECT_EQ(g_nSectors[1].faceStart, g_nSectors[1].faceEnd);
    // These six are sector 0's own: three solid walls and three faces of the shared one.
    EXPECT_EQ(g_wallFaces.Length(), 6u);
    EXPECT_FALSE(g_nSectors[1].Inside(12, -4));
    EXPECT_EQ(FindSectorAtPoint(nullptr, qenVec3(12, -4, 0), false), nullptr);
  }
}

TEST_F(LevelTest, GetWallFaceRebuildsOnlyDirtyFaces) {
  qenFixtures::BuildSquare();
  qenLevelTest::Tiles()[0] = {64, 64, 0, 0};
  LoadTiles();
  PrepareLevel();
  wallFace_s* face = GetWallFace(0);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->corners[0].z, 64.0f);
  EXPECT_EQ(face->corners[3].z, 0.0f);
  EXPECT_NEAR(face->plane.normal.y, -1.0f, 2e-3f);  // one refinement step of the estimate
  EXPECT_FALSE(g_nWalls[0].dirtyFlags & WDF_FACE_N);
  // Map heights grow downwards and 128 of them are one world unit, so -1024 is a floor at 8. The
  // wall is not marked dirty, so the next call returns the face as it was built.
  g_nSectors[0].floor.z = -1024;
  EXPECT_EQ(GetWallFace(0)->corners[3].z, 0.0f);  // clean: as it was
  g_nWalls[0].dirtyFlags |= WDF_FACE_N | WDF_VERTICES;
  EXPECT_EQ(GetWallFace(0)->corners[3].z, 8.0f);
}

TEST_F(LevelTest, LowerAndUpperFacesCutAtTheOtherSector) {
  qenFixtures::BuildPortalPair();
  qenLevelTest::Tiles()[0] = {64, 64, 0, 0};
  LoadTiles();
  PrepareLevel();
  // Sector 0: floor 0, ceiling 64; sector 1: floor -8, ceiling 32.
  const wall_s& shared = g_nWalls[1];
  const wallFace_s* lower = GetWallFace(static_cast<uint32_t>(shared.faceStart));
  const wallFace_s* upper = GetWallFace(static_cast<uint32_t>(shared.faceStart + 1));
  const wallFace_s* middle = GetWallFace(static_cast<uint32_t>(shared.faceStart + 2));
  EXPECT_TRUE(lower->flags & wallFace_s::FLAG_EMPTY);  // the other floor is lower
  EXPECT_FALSE(upper->flags & wallFace_s::FLAG_EMPTY);
  EXPECT_EQ(upper->corners[0].z, 64.0f);
  EXPECT_EQ(upper->corners[3].z, 32.0f);
  // The opening runs from the lower of the two ceilings, 32, to the higher of the two floors, 0.
  EXPECT_EQ(middle->corners[0].z, 32.0f);
  EXPECT_EQ(middle->corners[3].z, 0.0f);
}

TEST_F(LevelTest, ClearFreesEverything) {
  // What outlives a level (the players' views, automaps and weapons) stays linked.
  const uint32_t outsideTheLevel = qen::cInterpolantManager->GetNumInterpolants();
  qenFixtures::BuildLinkPair();
  GetSpriteObject(0);
  PrepareLevel();
  // Moving a wall point gives Clear something to undo. The two checks after it make sure that
  // there is a moving wall and an interpolant to take away.
  g_nWalls[0].MoveWallPoint(8, 8);
  ASSERT_FALSE(g_movingWalls.IsEmpty());
  ASSERT_GT(qen::cInterpolantManager->GetNumInterpolants(), outsideTheLevel);
  Clear();
  EXPECT_EQ(qen::cInterpolantManager->GetNumInterpolants(), outsideTheLevel);
  EXPECT_EQ(g_movingWalls.Length(), 0u);
  EXPECT_EQ(g_wallInterpolants.count, 0u);
  EXPECT_EQ(g_nSectors.Length(), 0u);
  EXPECT_EQ(g_nWalls.Length(), 0u);
  EXPECT_EQ(g_nSprites.Length(), 0u);
  EXPECT_EQ(g_nXSprites.Length(), 0u);
  EXPECT_EQ(g_wallFaces.Length(), 0u);
  EXPECT_EQ(g_nObjects.Length(), 0u);
  EXPECT_EQ(g_statusSpriteList.ListCount(), 0);
}

TEST_F(LevelTest, ExtraLookupsOutOfRangeGiveNull) {
  qenFixtures::BuildSquare();
  sprite_s* sprite = InsertSprite(0, 0);
  g_nXSectors.SetLength(4);
  g_nXWalls.SetLength(4);
  const struct {
    int extra;
    bool found;
    size_t assertions;
  } cases[] = {{-1, false, 0}, {0, false, 0}, {3, true, 0}, {4, false, 1}, {512, false, 1}, {2000, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    qenTest::AssertionCapture capture;
    g_nSectors[0].extra = static_cast<int16_t>(c.extra);
    g_nWalls[0].extra = static_cast<int16_t>(c.extra);
    EXPECT_EQ(g_nSectors[0].GetXSector() != nullptr, c.found);
    EXPECT_EQ(g_nWalls[0].GetXWall() != nullptr, c.found);
    // Doubled because the sector lookup and the wall lookup each report the number.
    EXPECT_EQ(capture.Count(), 2 * c.assertions);
  }
  qenTest::AssertionCapture capture;
  // For a sprite 0 is a real number, so with no xsprite in the array it is out of range and
  // reported, unlike 0 on a sector or wall.
  sprite->extra = 0;
  EXPECT_EQ(sprite->GetXSprite(), nullptr);
  EXPECT_EQ(capture.Count(), 1u);
}

TEST_F(LevelTest, ChangeSectorAndStatRefuseListsOutsideTheLevel) {
  qenFixtures::BuildPortalPair();
  sprite_s* sprite = InsertSprite(0, 2);
  sprite->ChangeSector(1);
  sprite->ChangeStat(5);
  EXPECT_EQ(sprite->sectnum, 1);
  EXPECT_EQ(sprite->statnum, 5);
  EXPECT_EQ(Walk(g_sectorSpriteList, 1), std::vector<int>{0});
  EXPECT_EQ(Walk(g_statusSpriteList, 5), std::vector<int>{0});
  // The level has sectors 0 and 1, so 2 is one past the end. A refused change must leave both the
  // sprite's fields and its place in the lists as they were.
  sprite->ChangeSector(2);
  sprite->ChangeSector(-1);
  sprite->ChangeStat(1025);
  sprite->ChangeStat(-2);
  EXPECT_EQ(sprite->sectnum, 1);
  EXPECT_EQ(sprite->statnum, 5);
  EXPECT_EQ(Walk(g_sectorSpriteList, 1), std::vector<int>{0});
  EXPECT_EQ(Walk(g_statusSpriteList, 5), std::vector<int>{0});
}

TEST(LevelStatsTest, CountersLiveInTheLevelGroup) {
  qenStatGroup* group = StatAllocatedSprites().GetGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->GetName(), "SkarnEX Level");
  EXPECT_STREQ(group->GetKey(), "skarn.level");
  EXPECT_EQ(StatAllocatedXSprites().GetGroup(), group);
  EXPECT_EQ(StatReusableXSprites().GetGroup(), group);
  EXPECT_EQ(StatReusableXSprites().GetName(), qenStr("Reusable XSprites"));
}

TEST_F(LevelTest, KillTalliesReadTheSpriteRecords) {
  qenFixtures::BuildSquare();
  InsertSprite(0, 0);
  sprite_s* sprite = InsertSprite(0, qenSkarnLevelInfo::STAT_DUDE);
  skarnActorInfo_s actor;
  qenSkarnObject* object = GetSpriteObject(static_cast<int>(sprite->index));
  object->m_pSpriteOwner = sprite;
  object->m_pActorInfo = &actor;
  // A counted kill stays while the sprite's xsprite has health 0; without an xsprite, or
  // alive again, it is taken back.
  const struct {
    bool xsprite;
    int32_t health;
    int32_t kills;
  } cases[] = {{false, 0, 0}, {true, 0, 1}, {true, 5, 0}};
  // The row without an xsprite has to come first, because an xsprite given to the sprite stays for
  // the rows after it.
  qenSkarnLevelInfo info;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "xsprite " << c.xsprite << " health " << c.health);
    if (c.xsprite && sprite->GetXSprite() == nullptr) {
      AllocXSprite(sprite->index);
    }
    if (c.xsprite) {
      sprite->GetXSprite()->health = c.health;
    }
    info.m_dwKills = 0;
    // Clears the object's flags along with the count, so that nothing from the row before affects
    // how this kill is counted.
    object->m_flags = 0;
    qenSkarnKillTally::AddAIKill(info, object);
    ASSERT_EQ(info.m_dwKills, 1);
    qenSkarnKillTally::CheckUpdateAIKill(info, object);
    EXPECT_EQ(info.m_dwKills, c.kills);
  }
  // The actor definition is a local of this test while the object lives until the fixture clears
  // the level, so the pointer is dropped before the definition goes away.
  object->m_pActorInfo = nullptr;
}
