/*
 * Checks the walk over a sector's objects and the integer scaling helper. Each walk is drained by
 * calling Get until it returns null, then started again with Reset. Sprites are moved between
 * sectors mid-walk to show that the iterator has already gone on from the object it returned.
 */
#include "game/world/SectorIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "tests/game/ObjectTestSupport.h"

namespace {

using SectorIteratorTest = qenGameTest::ObjectTestBase;

TEST_F(SectorIteratorTest, WalksTheSectorsObjects) {
  qenFixtures::BuildPortalPair(64);
  std::vector<qenSkarnObject*> objects;
  for (int i = 0; i < 3; i++) {
    objects.push_back(AddSprite(0, 8, 8, 0, 999, STAT_DECORATION)->object);
  }
  qenFixtures::LevelBuilder::AddSprite(0, 8, 8, 0, 999, STAT_DECORATION);  // no object
  objects[1]->m_flags |= AF_POST;

  skarnObjSectorIterator empty(1);
  EXPECT_EQ(empty.Get(), nullptr);

  // In the order of the sector's list; a sprite without object is passed over.
  std::vector<qenSkarnObject*> walked;
  skarnObjSectorIterator it(0);
  while (qenSkarnObject* object = it.Get()) {
    walked.push_back(object);
  }
  ASSERT_EQ(walked.size(), 3u);
  // Compared as sets, since the order in which the sector's list holds its sprites is not fixed
  // here.
  EXPECT_EQ(std::set<qenSkarnObject*>(walked.begin(), walked.end()),
            std::set<qenSkarnObject*>(objects.begin(), objects.end()));
  EXPECT_EQ(it.Get(), nullptr) << "stays at the end";

  // Skipping the posted one; moving the returned object out of the sector does not
  // disturb the walk.
  it.Reset();
  std::vector<qenSkarnObject*> live;
  while (qenSkarnObject* object = it.Get(true)) {
    live.push_back(object);
    // The objects' sprites were added first, so an object's place in the vector is also its
    // sprite's index.
    const auto sprite = static_cast<uint32_t>(std::find(objects.begin(), objects.end(), object) - objects.begin());
    qenSkarnLevel::g_nSprites[sprite]->ChangeSector(1);
  }
  // The first walk's order without the posted object: the second walk must keep that order
  // although each returned sprite has left.
  std::vector<qenSkarnObject*> expected;
  for (qenSkarnObject* object : walked) {
    if (object != objects[1]) {
      expected.push_back(object);
    }
  }
  EXPECT_EQ(live, expected);
}

TEST_F(SectorIteratorTest, ASectorOutsideTheLevelYieldsNothing) {
  qenFixtures::BuildSquare();
  // The square has sector 0 alone, so 1 is the first index past the end; 40000 also exceeds a
  // signed 16-bit number.
  for (int sector : {-1, 1, 40000}) {
    SCOPED_TRACE(sector);
    skarnObjSectorIterator it(sector);
    EXPECT_EQ(it.Get(), nullptr);
    it.Reset();
    EXPECT_EQ(it.Get(true), nullptr);
  }
  EXPECT_NE(Warnings().find("skarnObjSectorIterator::skarnObjSectorIterator: Sector 40000 is outside the level"),
            std::string::npos);
}

TEST_F(SectorIteratorTest, MulDivFormsThe64BitProduct) {
  // The product, 10000000000, overflows 32 bits although the quotient fits.
  EXPECT_EQ(qenSkarnObjectMath::MulDiv(100000, 100000, 1000), 10000000);
  // -21 / 2 is -10.5, which rounding down would make -11.
  EXPECT_EQ(qenSkarnObjectMath::MulDiv(-7, 3, 2), -10) << "toward zero";
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(qenSkarnObjectMath::MulDiv(5, 6, 0), 0);
  EXPECT_NE(Warnings().find("MulDiv: Division by zero"), std::string::npos);
}

}  // namespace
