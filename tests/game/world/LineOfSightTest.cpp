// The sight test: near points, portals by height, one-way walls, the flood near the
// viewer, blocking floors, the script form's checks and the proximity sight step.

#include <gtest/gtest.h>

#include "game/world/Collision.h"
#include "tests/game/world/CollisionTestSupport.h"

using namespace qenSkarnLevel;
using qenCollisionTest::CollisionTest;

namespace {

// Three rooms of 128 along x; the middle one's floor at the given map z.
void BuildThreeRooms(int32_t middleFloor = 0) {
  qenFixtures::BuildRoomRow(1024, {{0, -8192}, {middleFloor, -8192}, {0, -8192}});
  PrepareLevel();
}

}  // namespace

TEST_F(CollisionTest, SightFollowsPortalsByHeight) {
  const struct {
    const char* name;
    int32_t middleFloor;
    uint16_t portalStat;
    qenVec3 viewer, target;
    int targetSector;
    uint32_t flags;
    bool sees;
  } cases[] = {
      {"open portals", 0, 0, qenVec3(64, -64, 8), qenVec3(320, -64, 8), 2, 0, true},
      {"one-way portal", 0, WF_ONEWAY, qenVec3(64, -64, 8), qenVec3(320, -64, 8), 2, 0, false},
      {"below the next opening", -2048, 0, qenVec3(64, -64, 8), qenVec3(320, -64, 8), 2, 0, false},
      {"over the ledge", -1536, 0, qenVec3(64, -64, 14), qenVec3(320, -64, 16), 2, 0, true},
      // Ending just behind the portal's line under the ledge, in the viewer's room.
      {"target on the wall's line", -2048, 0, qenVec3(64, -64, 8), qenVec3(128.0005f, -64, 8), 0, 0, true},
      {"target past the wall's line", -2048, 0, qenVec3(64, -64, 8), qenVec3(128.01f, -64, 8), 0, 0, false},
      // Two units before the portal, looking along it: the room behind is flooded.
      {"viewer at a portal", 0, 0, qenVec3(126, -64, 8), qenVec3(127, -70, 8), 1, 0, true},
      {"viewer away from a portal", 0, 0, qenVec3(120, -64, 8), qenVec3(121, -70, 8), 1, 0, false},
      // Downward into the middle room's floor: it counts as seeing that room only.
      {"floor of the target's room", 0, 0, qenVec3(64, -64, 8), qenVec3(192, -64, -4), 1, CLIPF_FLOOR, true},
      {"floor before the target's room", 0, 0, qenVec3(64, -64, 8), qenVec3(192, -64, -4), 2, CLIPF_FLOOR, false},
      {"the reached room decides", 0, 0, qenVec3(64, -64, 8), qenVec3(192, -64, 8), 1, 0, true},
      // Upward into the middle room's ceiling (at 64) likewise.
      {"ceiling of the target's room", 0, 0, qenVec3(64, -64, 40), qenVec3(192, -64, 80), 1, CLIPF_CEILING, true},
      {"ceiling before the target's room", 0, 0, qenVec3(64, -64, 40), qenVec3(192, -64, 80), 2, CLIPF_CEILING,
       false},
      // The room flooded from a viewer at its portal is seen through the viewer's own
      // ceiling only while ceilings do not block.
      {"flooded room, ceilings open", 0, 0, qenVec3(126, -64, 8), qenVec3(127, -70, 80), 1, 0, true},
      {"flooded room, ceilings block", 0, 0, qenVec3(126, -64, 8), qenVec3(127, -70, 80), 1, CLIPF_CEILING, false},
      {"flooded room, floors block", 0, 0, qenVec3(126, -64, 8), qenVec3(127, -70, -8), 1, CLIPF_FLOOR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildThreeRooms(c.middleFloor);
    g_nWalls[1].cstat = c.portalStat;
    EXPECT_EQ(Collision()->CanSee(c.target, c.viewer, c.targetSector, 0, c.flags), c.sees);
  }
}

TEST_F(CollisionTest, NearPointsSeeEachOtherOnlyInOneSector) {
  BuildThreeRooms();
  const qenVec3 p(128.0f, -64.0f, 8.0f);
  EXPECT_TRUE(Collision()->CanSee(p, p, 0, 0));
  EXPECT_FALSE(Collision()->CanSee(p, p, 1, 0));
  EXPECT_TRUE(Collision()->CanSee(p + qenVec3(0.3f, 0.0f, 0.0f), p, 0, 0));
  EXPECT_FALSE(Collision()->CanSee(p + qenVec3(0.3f, 0.0f, 0.0f), p, 2, 0));
}

TEST_F(CollisionTest, CanSeeRefusesSectorsOutsideTheLevel) {
  BuildThreeRooms();
  const qenVec3 p(64.0f, -64.0f, 8.0f);
  EXPECT_FALSE(Collision()->CanSee(p, p, 0, 3));
  EXPECT_FALSE(Collision()->CanSee(p, p, -1, 0));
  EXPECT_NE(Warnings().find("qenSkarnCollision::CanSee: viewer sector 3 is outside the level"), std::string::npos);
  EXPECT_NE(Warnings().find("qenSkarnCollision::CanSee: target sector -1 is outside the level"), std::string::npos);
}

TEST_F(CollisionTest, ProximitySeesAnObjectByItsOriginTopOrBottom) {
  // Past a ledge: a viewer at 14 sees the top (16) of an object standing at 8 in the far
  // room, though not its origin; a higher ledge hides all three.
  const struct {
    int32_t ledge;
    bool sees;
  } cases[] = {{-1536, true}, {-5120, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ledge);
    BuildThreeRooms(c.ledge);
    qenSkarnObject* object = AddObject(2, qenVec3(320.0f, -64.0f, 8.0f), 0, 8);
    const qenVec3 viewer(64.0f, -64.0f, 14.0f);
    EXPECT_FALSE(Collision()->CanSee(object->GetOrigin(), viewer, 2, 0));
    EXPECT_EQ(object->CheckProximity(viewer, 1000, 0), c.sees);
  }
}
