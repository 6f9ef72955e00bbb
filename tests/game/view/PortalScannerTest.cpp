/*
 * Tests the flood that finds which sectors a view can see through portals, starting from the
 * sector of the eye. Small levels are built in map units and prepared, a view is set up in world
 * units, and Flood then fills the scanner's lists of visible sectors and special walls. It also
 * writes its results into the global sectors, walls and wall faces: screen rectangles, view
 * offsets, visibility bits and stamps. Because several scanners and floods share that data, the
 * tests also cover reuse, stale values and broken links.
 */
#include "game/view/PortalScanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/math/Quat.h"
#include "engine/rendering/RenderView.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/QenTest.h"
#include "tests/support/TestApp.h"

namespace {

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenFixtures::SquareLoop;

// Exposes the window size, on which the expected screen rectangles depend.
class windowApp_t : public qenTest::ThrowingApp {
 public:
  void SetWindow(int32_t width, int32_t height) {
    m_windowWidth = width;
    m_windowHeight = height;
  }
};

constexpr float kHalfPi = 1.5707964f;
constexpr float W = 640.0f;
constexpr float H = 480.0f;

// Levels in map units (8 to a world unit, y flipped): rooms of 1024 are 128 world units
// wide and, between floor 0 and ceiling -8192, 64 high.

// Two rooms along world +y sharing the portal wall 0 (A) / 6 (B) at world y 0.
void TwoRooms() {
  // Room A owns walls 0 to 3 and room B walls 4 to 7. Map y is flipped, so B, at map y -1024 to 0,
  // lies ahead of A at world y 0 to 128.
  LevelBuilder builder;
  builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddSector(SquareLoop(0, -1024, 1024), 0, -8192);
  builder.Commit();
}

// Room A with two openings into the U-shaped room B; between them the door sector X,
// shut to zero height.
void TwoOpenings() {
  // A owns walls 0 to 5, with the openings at 0 and 2; B owns walls 6 to 13, wall 6 being its far
  // wall. The flood can enter B by either opening, which is what makes this level test repeated
  // visits.
  LevelBuilder builder;
  builder.AddSector({{0, 0}, {512, 0}, {1024, 0}, {1536, 0}, {1536, 1024}, {0, 1024}}, 0, -8192);
  builder.AddSector({{0, -1024}, {1536, -1024}, {1536, 0}, {1024, 0}, {1024, -512}, {512, -512}, {512, 0}, {0, 0}},
                    0, -8192);
  builder.AddSector({{512, -512}, {1024, -512}, {1024, 0}, {512, 0}}, -4096, -4096);
  builder.Commit();
}

// Room A and a door sector D shut to zero height behind A's wall 0.
void ShutDoor(bool skyA, bool skyD, int32_t doorZ) {
  // Floor and ceiling of D both lie at doorZ, so the opening has no height. A doorZ of -8192 puts
  // the shut door level with A's ceiling, -4096 half way up.
  LevelBuilder builder;
  builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddSector(SquareLoop(0, -1024, 1024), doorZ, doorZ);
  builder.Commit();
  if (skyA) {
    g_nSectors[0].ceiling.cstat |= SF_PARALLAX;
  }
  if (skyD) {
    g_nSectors[1].ceiling.cstat |= SF_PARALLAX;
  }
}

// Room 0 whose floor is linked to room 1 (far away and lower), which opens into room 2;
// with `ceilingLink` room 0's ceiling is also linked to room 3 (far away and higher).
void LinkedRooms(bool ceilingLink) {
  // Room 1 ends at map x 5120 where room 2 begins, so these two share an ordinary portal. Rooms 0
  // and 3 touch no other room and are reached through the links only.
  LevelBuilder builder;
  builder.AddSector(SquareLoop(0, 0, 1024), 0, -8192);
  builder.AddSector(SquareLoop(4096, 0, 1024), 16384, 8192);
  builder.AddSector(SquareLoop(5120, 0, 1024), 16384, 8192);
  builder.AddSector(SquareLoop(8192, 0, 1024), -16384, -24576);
  builder.Commit();
  // Markers stand on the linked planes.
  auto link = [](int nearSector, int32_t nearX, int32_t nearZ, int farSector, int32_t farX, int32_t farZ,
                 uint16_t nearType, uint16_t farType, int data) {
    sprite_s* nearMarker = LevelBuilder::AddSprite(nearSector, nearX, 512, nearZ, nearType);
    sprite_s* farMarker = LevelBuilder::AddSprite(farSector, farX, 512, farZ, farType);
    // The two markers of a link are paired by an equal data1, so each link needs a number of its
    // own: 5 for the floor, 9 for the ceiling.
    AllocXSprite(nearMarker->index)->data1 = static_cast<uint16_t>(data);
    AllocXSprite(farMarker->index)->data1 = static_cast<uint16_t>(data);
  };
  // Floor markers are type 7, ceiling markers type 6.
  link(0, 512, 0, 1, 4608, 8192, 7, 6, 5);
  g_nSectors[0].floor.picnum = 504;
  g_nSectors[1].ceiling.picnum = 504;
  if (ceilingLink) {
    link(0, 256, -8192, 3, 8448, -16384, 6, 7, 9);
    g_nSectors[0].ceiling.picnum = 504;
    g_nSectors[3].floor.picnum = 504;
  }
}

// Edges in window pixels, with y counted from the top.
struct rect_t {
  float left, top, right, bottom;
};

struct window_t {
  int sector;
  rect_t rect;
};

// The shift in world units that a sector is seen with; it stays zero as long as no linked plane
// lies on the way.
struct offset_t {
  int sector;
  qenVec3 offset;
};

// One level, one view and what the flood must find. The lists visible and specialWalls are
// compared whole and in order, so an empty one means none. Empty windows, offsets or seenWalls
// check nothing. afterPrepare may be null.
struct row_t {
  const char* name;
  std::function<void()> build;
  std::function<void()> afterPrepare;
  qenVec3 eye;  // world units
  float yaw;    // radians, 0 looks along world +y
  float pitch;  // radians, negative looks down
  std::vector<int> visible;
  std::vector<window_t> windows;
  std::vector<int> specialWalls;
  std::vector<offset_t> offsets;
  std::vector<int> seenWalls;  // walls whose visibility bit is set
};

class PortalScannerTest : public qenLevelTest::LevelTest {
 protected:
  void SetUp() override {
    m_app.SetWindow(640, 480);
    m_pPrevious = qenPlatform::cApp;
    // Installed before the base set-up, so that everything started there already sees the 640 x
    // 480 window.
    qenPlatform::cApp = &m_app;
    LevelTest::SetUp();
    // The tile sizes are entered before LoadTiles: tile 0 for plain surfaces, 504 for the mirrors
    // and portals.
    qenLevelTest::Tiles()[0] = {64, 64};
    qenLevelTest::Tiles()[504] = {64, 64};
    LoadTiles();
  }
  void TearDown() override {
    // The base is taken down while m_app is still installed; the old pointer returns afterwards,
    // as m_app dies with the fixture.
    LevelTest::TearDown();
    qenPlatform::cApp = m_pPrevious;
  }

  // A view of fov 90 on the 640 x 480 window: a point x across and d ahead lands at
  // window x 320 + 240 x / d.
  static qenRenderView View(const qenVec3& eye, float yaw, float pitch) {
    qenRenderView view;
    view.m_origin = eye;
    view.m_fFov = 90.0f;
    // The tangent of half of 90 degrees is 1 and belongs to the height, which gives 480 / 2 = 240
    // pixels per unit of x / d. The horizontal tangent is then the aspect ratio.
    view.m_fTanHalfFov = view.m_fTanFovY = 1.0f;
    view.m_fTanFovX = view.m_fAspect;
    // The view's quaternion turns the other way: these angles are the eye's own (yaw
    // -pi/2 looks along +x, pitch -pi/2 straight down).
    view.m_rotationQuat = qenQuat(-yaw, qenVec3(0.0f, 0.0f, 1.0f)) * qenQuat(-pitch, qenVec3(1.0f, 0.0f, 0.0f));
    view.SetupProjection();
    view.SetupModelView();
    view.BuildFrustumPlanes();
    return view;
  }

  // Keeps the order in which the flood listed the sectors, so the tests pin down the order as well
  // as the set.
  static std::vector<int> Visible(const qenSkarnPortalScanner& scanner) {
    std::vector<int> result;
    for (const sector_s* sector : scanner.VisibleSectors()) {
      result.push_back(static_cast<int>(sector->index));
    }
    return result;
  }
  static std::vector<int> Special(const qenSkarnPortalScanner& scanner) {
    std::vector<int> result;
    for (const wall_s* wall : scanner.SpecialWalls()) {
      result.push_back(static_cast<int>(wall->index));
    }
    return result;
  }
  static void ExpectWindow(int sector, const rect_t& rect) {
    SCOPED_TRACE(sector);
    // The rectangle is stored in the global sector, not in the scanner, so it shows the latest
    // flood by any scanner.
    const float* r = g_nSectors[static_cast<uint32_t>(sector)].screenRects[sector_s::RECT_PORTAL].rect;
    EXPECT_NEAR(r[0], rect.left, 0.5f);
    EXPECT_NEAR(r[1], rect.top, 0.5f);
    EXPECT_NEAR(r[2], rect.right, 0.5f);
    EXPECT_NEAR(r[3], rect.bottom, 0.5f);
  }

  windowApp_t m_app;
  qenPlatformApp* m_pPrevious = nullptr;
};

TEST_F(PortalScannerTest, FloodsListSectorsWindowsOffsetsAndSpecialWalls) {
  const rect_t full{0, 0, W, H};
  // The change runs later, after PrepareLevel, so the lambda holds the wall's index and looks the
  // wall up then; a pointer taken now would refer to the level of an earlier row.
  auto setWall = [](int wall, std::function<void(wall_s&)> change) {
    return [wall, change] { change(g_nWalls[static_cast<uint32_t>(wall)]); };
  };
  // In the two rooms the portal is 64 ahead, 64 to either side and 32 up and down, which gives 320
  // ± 240 by 240 ± 120. With two openings the window of B spans both: 120 ahead and 96 to either
  // side gives 320 ± 192, and 32 up and down gives 240 ± 64.
  const std::vector<row_t> rows = {
      {"one sector", [] { qenFixtures::BuildSquare(1024); }, nullptr, {64, -64, 32}, 0, 0, {0}, {{0, full}}, {}, {}, {}},
      {"two rooms and a portal", TwoRooms, nullptr, {64, -64, 32}, 0, 0, {0, 1},
       {{0, full}, {1, {80, 120, 560, 360}}}, {}, {{1, {0, 0, 0}}}, {0}},
      {"a room seen through two openings", TwoOpenings, nullptr, {96, -120, 32}, 0, 0, {0, 1},
       {{1, {128, 176, 512, 304}}}, {}, {}, {}},
      {"an eye 2 units before a portal, looking along it", TwoRooms, nullptr, {64, -2, 32}, -kHalfPi, 0, {0, 1},
       {{1, full}}, {}, {}, {}},
      {"a door shut under a sky, the far ceiling not a sky", [] { ShutDoor(true, false, -4096); }, nullptr,
       {64, -64, 32}, 0, 0, {0, 1}, {}, {}, {}, {}},
      {"a door shut under a sky, the far sky at another height", [] { ShutDoor(true, true, -4096); }, nullptr,
       {64, -64, 32}, 0, 0, {0, 1}, {}, {}, {}, {}},
      {"a door shut under one sky at one height", [] { ShutDoor(true, true, -8192); }, nullptr, {64, -64, 32}, 0, 0,
       {0}, {}, {}, {}, {}},
      {"a door shut without a sky", [] { ShutDoor(false, false, -4096); }, nullptr, {64, -64, 32}, 0, 0, {0}, {}, {},
       {}, {}},
      {"a one-way wall is seen but does not lead on", TwoRooms, setWall(0, [](wall_s& w) { w.cstat |= WF_ONEWAY; }),
       {64, -64, 32}, 0, 0, {0}, {}, {}, {}, {0}},
      {"a mirror", TwoRooms, setWall(0, [](wall_s& w) { w.picnum = 504; }), {64, -64, 32}, 0, 0, {0, 1}, {}, {0}, {},
       {}},
      {"a mirror seen from behind", TwoRooms, setWall(6, [](wall_s& w) { w.picnum = 504; }), {64, -64, 32}, 0, 0,
       {0, 1}, {}, {}, {}, {}},
      {"a wall-to-wall portal", TwoRooms,
       setWall(0,
               [](wall_s& w) {
                 // These three fields turn wall 0 into a portal to another wall. The flood must
                 // list it as special, just like the mirror.
                 w.extra = 1;
                 w.type = 501;
                 w.overpicnum = 504;
               }),
       {64, -64, 32}, 0, 0, {0, 1}, {}, {0}, {}, {}},
      {"a linked floor seen from above", [] { LinkedRooms(false); }, nullptr, {64, -64, 32}, 0, -kHalfPi, {0, 1, 2},
       {}, {}, {{1, {-512, 0, 64}}, {2, {-512, 0, 64}}}, {}},
      {"a linked floor seen from below", [] { LinkedRooms(false); }, nullptr, {64, -64, -8}, 0, -kHalfPi, {0}, {}, {},
       {}, {}},
      {"linked ceiling and floor", [] { LinkedRooms(true); }, nullptr, {64, -120, 32}, 0, 0, {0, 3, 1, 2}, {}, {},
       {{3, {-1024, 0, -64}}, {1, {-512, 0, 64}}, {2, {-512, 0, 64}}}, {}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    row.build();
    PrepareLevel();
    // Wall changes are made on the prepared level, just before the flood reads it.
    if (row.afterPrepare) {
      row.afterPrepare();
    }
    // A new scanner for each row, so no list or count from an earlier row can reach this one.
    qenSkarnPortalScanner scanner;
    const qenRenderView view = View(row.eye, row.yaw, row.pitch);
    scanner.Flood(view, 0);
    EXPECT_EQ(Visible(scanner), row.visible);
    EXPECT_EQ(Special(scanner), row.specialWalls);
    for (const window_t& window : row.windows) {
      ExpectWindow(window.sector, window.rect);
    }
    for (const offset_t& offset : row.offsets) {
      // The first three floats of the view block hold the offset. Room 2 has the same one as room
      // 1, since an ordinary portal passes it on unchanged.
      const float* o = g_nSectors[static_cast<uint32_t>(offset.sector)].viewBlock;
      EXPECT_NEAR(o[0], offset.offset.x, 1e-3f) << "sector " << offset.sector;
      EXPECT_NEAR(o[1], offset.offset.y, 1e-3f) << "sector " << offset.sector;
      EXPECT_NEAR(o[2], offset.offset.z, 1e-3f) << "sector " << offset.sector;
    }
    for (int wall : row.seenWalls) {
      EXPECT_TRUE(g_nWalls[static_cast<uint32_t>(wall)].visibility & 2) << "wall " << wall;
    }
  }
}

TEST_F(PortalScannerTest, AWallSeenEdgeOnIsScanned) {
  qenFixtures::BuildSquare(1024);
  PrepareLevel();
  qenSkarnPortalScanner scanner;
  // The eye stands on the line of wall 3 (world x 0): its back-face value is exactly 0.
  scanner.Flood(View({0, -64, 32}, 0, 0), 0);
  const wall_s& wall = g_nWalls[3];
  const wallFace_s& face = g_wallFaces[static_cast<uint32_t>(wall.faceStart)];
  // A face carries the stamp of the flood that last scanned it, so equality proves it was reached
  // in this one. A value of exactly 0 must count as facing the eye, or walls would vanish when the
  // eye crosses their line.
  EXPECT_EQ(face.viewFrame, scanner.GetFloodStamp());
  EXPECT_TRUE(wall.visibility & 2);
}

TEST_F(PortalScannerTest, AFaceFarBehindTheEyeIsNeverProjectedAndCulledOnALaterVisit) {
  TwoOpenings();
  PrepareLevel();
  qenSkarnPortalScanner scanner;
  scanner.Flood(View({96, -120, 32}, 0, 0), 0);  // builds the faces
  // Room B is scanned once per opening. Its far wall (wall 6, the first of B's) gets a
  // plane that puts the eye 200 units behind it.
  wall_s& far = g_nWalls[6];
  wallFace_s& face = g_wallFaces[static_cast<uint32_t>(far.faceStart)];
  // Takes away the present distance and another 200, so the eye's distance to the plane becomes
  // -200, well past the -128 checked below.
  face.plane.d -= 200.0f + face.plane.Distance(qenVec3(96, -120, 32));
  // Clears the bit left by the first flood, which would otherwise make the last check fail.
  far.visibility = 0;
  scanner.Flood(View({96, -120, 32}, 0, 0), 0);
  EXPECT_LE(face.eyeDistance, -128.0f);
  // 1e30 in the first edge marks a rectangle that was never projected. The face must have been
  // dropped on its distance alone, before any projection.
  EXPECT_EQ(face.viewRect[0], 1e30f);
  EXPECT_TRUE(face.flags & wallFace_s::FLAG_CULLED);
  EXPECT_FALSE(far.visibility & 2);
}

TEST_F(PortalScannerTest, EachFaceAndLinkedPlaneIsProjectedOncePerFlood) {
  TwoOpenings();
  PrepareLevel();
  qenSkarnPortalScanner scanner;
  scanner.Flood(View({96, -120, 32}, 0, 0), 0);
  // A once, B once per opening.
  EXPECT_EQ(scanner.GetNumSectorScans(), 3u);
  // Counts the faces that this flood stamped and gave a real rectangle. B is scanned twice, so if
  // its faces were projected again on the second visit, the scanner's own counter would exceed
  // this number.
  uint32_t projected = 0;
  for (const wallFace_s& face : g_wallFaces) {
    if (face.viewFrame == scanner.GetFloodStamp() && face.viewRect[0] != 1e30f) {
      projected++;
    }
  }
  EXPECT_EQ(scanner.GetNumFacesProjected(), projected);

  LinkedRooms(true);
  PrepareLevel();
  scanner.Flood(View({64, -120, 32}, 0, 0), 0);
  // The two are room 0's linked floor and ceiling.
  EXPECT_EQ(scanner.GetNumPlanesProjected(), 2u);
}

TEST_F(PortalScannerTest, ScannersTakingTurnsProjectForTheirOwnViews) {
  TwoRooms();
  PrepareLevel();
  // Both scanners write to the same faces and sectors. If one took the other's stamp for its own,
  // it would reuse rectangles made for a different eye.
  qenSkarnPortalScanner main, mirror;
  main.Flood(View({64, -64, 32}, 0, 0), 0);
  mirror.Flood(View({64, -2, 32}, -kHalfPi, 0), 0);
  ExpectWindow(1, {0, 0, W, H});
  // Repeats the first view after the mirror's flood made B's window the full screen; the smaller
  // window must come back.
  main.Flood(View({64, -64, 32}, 0, 0), 0);
  ExpectWindow(1, {80, 120, 560, 360});
}

TEST_F(PortalScannerTest, TheFloodMapsWhatItReaches) {
  TwoOpenings();
  PrepareLevel();
  qenSkarnPortalScanner scanner;
  scanner.Flood(View({96, -120, 32}, 0, 0), 0);
  EXPECT_TRUE(g_nSectors[0].bSeen);
  EXPECT_TRUE(g_nSectors[1].bSeen);
  // The door sector has no height, so neither opening leads into it and it stays off the map.
  EXPECT_FALSE(g_nSectors[2].bSeen);  // behind the shut door
  // Mapped stays mapped when a later flood does not reach it.
  scanner.Flood(View({96, -120, 32}, 3.1415927f, 0), 0);
  EXPECT_EQ(Visible(scanner), std::vector<int>{0});
  EXPECT_TRUE(g_nSectors[1].bSeen);
}

TEST_F(PortalScannerTest, BrokenPortalFacesAndStartSectorsFloodNothing) {
  TwoRooms();
  PrepareLevel();
  qenSkarnPortalScanner scanner;
  const qenRenderView view = View({64, -64, 32}, 0, 0);
  scanner.Flood(view, 0);
  ASSERT_EQ(Visible(scanner), (std::vector<int>{0, 1}));

  // The level has sectors 0 and 1 only, so 2 is the first index past the end; -1 and 30000 lie far
  // outside on either side.
  for (int32_t next : {-1, 2, 30000}) {
    SCOPED_TRACE(next);
    for (int f = g_nWalls[0].faceStart; f < g_nWalls[0].faceEnd; f++) {
      // The middle face is the open part of the wall, the one the flood follows into the next
      // sector.
      if (g_wallFaces[static_cast<uint32_t>(f)].kind == wallFace_s::KIND_MIDDLE) {
        g_wallFaces[static_cast<uint32_t>(f)].otherSector = next;
      }
    }
    qenTest::AssertionCapture capture;
    scanner.Flood(view, 0);
    // The broken link is reported once and not followed, while the start sector is still listed.
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_EQ(Visible(scanner), std::vector<int>{0});
  }

  // Repairs the portal, so that the start sector is the only thing wrong in the loop below.
  for (int f = g_nWalls[0].faceStart; f < g_nWalls[0].faceEnd; f++) {
    g_wallFaces[static_cast<uint32_t>(f)].otherSector = 1;
  }
  for (int start : {-1, 2}) {
    SCOPED_TRACE(start);
    // A valid flood fills the list first; the empty lists after the bad start then prove that old
    // results are cleared, not just that nothing was added.
    scanner.Flood(view, 0);
    ASSERT_FALSE(scanner.VisibleSectors().IsEmpty());
    scanner.Flood(view, start);
    EXPECT_TRUE(scanner.VisibleSectors().IsEmpty());
    EXPECT_TRUE(scanner.SpecialWalls().IsEmpty());
  }
}

}  // namespace
