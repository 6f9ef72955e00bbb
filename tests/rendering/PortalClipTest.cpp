#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/Math.h"
#include "engine/rendering/PortalClip.h"
#include "engine/rendering/RenderView.h"
#include "tests/support/TestApp.h"

namespace {

class windowApp_t : public qenTest::ThrowingApp {
 public:
  void SetWindow(int32_t width, int32_t height) {
    m_windowWidth = width;
    m_windowHeight = height;
  }
};

// An eye at the origin looking along +y, fov 90 on a 640 x 480 window: a point (x, y, z)
// ahead lands at window x = 320 + 240 x / y, window y = 240 - 240 z / y.
class PortalClipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.SetWindow(640, 480);
    m_pPrevious = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
    m_view = qenRenderView();  // the window's size
    m_view.m_fFov = 90.0f;
    m_view.m_fTanHalfFov = m_view.m_fTanFovY = 1.0f;
    m_view.m_fTanFovX = m_view.m_fAspect;
    m_view.SetupProjection();
    m_view.SetupModelView();
    m_view.BuildFrustumPlanes();
  }
  void TearDown() override { qenPlatform::cApp = m_pPrevious; }

  screenClipPoly_t Quad(const qenVec3& a, const qenVec3& b, const qenVec3& c, const qenVec3& d) {
    screenClipPoly_t poly;
    ScreenClip_InitPolygon(poly);
    poly.worldPoints[0] = a;
    poly.worldPoints[1] = b;
    poly.worldPoints[2] = c;
    poly.worldPoints[3] = d;
    ScreenClip_TransformVertex(poly, m_view);
    return poly;
  }

  static void ExpectRect(const screenClipRect_t& rect, float left, float top, float right, float bottom,
                         float tolerance = 1e-2f) {
    EXPECT_NEAR(rect.left, left, tolerance);
    EXPECT_NEAR(rect.top, top, tolerance);
    EXPECT_NEAR(rect.right, right, tolerance);
    EXPECT_NEAR(rect.bottom, bottom, tolerance);
  }

  windowApp_t m_app;
  qenPlatformApp* m_pPrevious = nullptr;
  qenRenderView m_view;
};

TEST_F(PortalClipTest, InitPolygonStartsEmptyWithTheWindowSize) {
  screenClipPoly_t poly;
  poly.worldPoints[2] = {1, 2, 3};
  poly.minDist[1] = 9.0f;
  ScreenClip_InitPolygon(poly);
  EXPECT_EQ(poly.worldPoints[2], qenVec3());
  EXPECT_EQ(poly.minDist[1], 0.0f);
  EXPECT_EQ(poly.rect.left, 1e30f);
  EXPECT_EQ(poly.rect.top, 1e30f);
  EXPECT_EQ(poly.rect.right, -1e30f);
  EXPECT_EQ(poly.rect.bottom, -1e30f);
  EXPECT_EQ(poly.windowWidth, 640);
  EXPECT_EQ(poly.windowHeight, 480);
}

TEST_F(PortalClipTest, TransformVertexCountsSidesAndKeepsDistancesOfUnsplitAxes) {
  // Portal basis of this view: (-x, -y, z).
  const screenClipPoly_t ahead = Quad({-2, 10, -1}, {2, 10, -1}, {2, 12, 1}, {-2, 12, 1});
  EXPECT_NEAR(ahead.viewPoints[1].x, -2.0f, 1e-5f);
  EXPECT_NEAR(ahead.viewPoints[1].y, -10.0f, 1e-5f);
  EXPECT_NEAR(ahead.viewPoints[1].z, -1.0f, 1e-5f);
  EXPECT_EQ(ahead.numPositive[0], 2);
  EXPECT_EQ(ahead.numPositive[1], 0);
  EXPECT_EQ(ahead.numPositive[2], 2);
  EXPECT_EQ(ahead.minDist[0], 0.0f);            // split
  EXPECT_NEAR(ahead.minDist[1], 10.0f, 1e-5f);  // all on one side: the nearest
  EXPECT_EQ(ahead.minDist[2], 0.0f);
  EXPECT_NEAR(ahead.fDistance, 10.0f, 1e-5f);

  const screenClipPoly_t aside = Quad({3, 5, 2}, {4, 5, 2}, {4, 6, 3}, {3, 6, 3});
  EXPECT_EQ(aside.numPositive[0], 0);
  EXPECT_EQ(aside.numPositive[1], 0);
  EXPECT_EQ(aside.numPositive[2], 4);
  EXPECT_NEAR(aside.minDist[0], 3.0f, 1e-5f);
  EXPECT_NEAR(aside.minDist[1], 5.0f, 1e-5f);
  EXPECT_NEAR(aside.minDist[2], 2.0f, 1e-5f);
  EXPECT_NEAR(aside.fDistance, 3.0f + 5.0f + 2.0f - 0.5f * 2.0f, 1e-5f);

  const screenClipPoly_t behind = Quad({-1, -4, 0}, {1, -4, 0}, {1, -4, 1}, {-1, -4, 1});
  EXPECT_EQ(behind.numPositive[1], 4);  // the scanner skips such a portal
}

TEST_F(PortalClipTest, WallInsideTheFrustumGetsTheBoundsOfItsCorners) {
  screenClipPoly_t wall = Quad({-2, 10, -1}, {2, 10, -1}, {2, 10, 1}, {-2, 10, 1});
  EXPECT_TRUE(ScreenClip_ProjectPoint(wall, m_view));
  ExpectRect(wall.rect, 320 - 48, 240 - 24, 320 + 48, 240 + 24);

  // A corner outside a side plane by less than 0.05 is still projected (and clamped).
  // Right plane value here: y - 0.75 x.
  screenClipPoly_t edge = Quad({0, 10, -1}, {13.36f, 10, -1}, {13.36f, 10, 1}, {0, 10, 1});
  ASSERT_GT(m_view.PlaneValue(FRUSTUM_RIGHT, edge.worldPoints[1]), -0.05f);
  ASSERT_LT(m_view.PlaneValue(FRUSTUM_RIGHT, edge.worldPoints[1]), 0.0f);
  ScreenClip_ProjectPoint(edge, m_view);
  ExpectRect(edge.rect, 320, 216, 640, 264);
}

TEST_F(PortalClipTest, WallAcrossTheNearPlaneGetsTheFiveClipBounds) {
  // Runs from ahead-left (x = -2, y = 4) to behind-right (x = 6, y = -4) along
  // x = 2 - y. What the eye sees of it starts at window x 200 and leaves through the
  // right edge, from top to bottom.
  screenClipPoly_t wall = Quad({-2, 4, -1}, {6, -4, -1}, {6, -4, 1}, {-2, 4, 1});
  ASSERT_LT(m_view.PlaneValue(FRUSTUM_NEAR, wall.worldPoints[1]), 0.0f);
  EXPECT_TRUE(ScreenClip_ProjectPoint(wall, m_view));

  screenClipRect_t expected{0, 0, 640, 480};
  for (int32_t plane : {FRUSTUM_NEAR, FRUSTUM_TOP, FRUSTUM_RIGHT, FRUSTUM_LEFT, FRUSTUM_BOTTOM}) {
    ScreenClip_ClipToPlane(m_view, plane, wall, expected);
  }
  ExpectRect(wall.rect, expected.left, expected.top, expected.right, expected.bottom, 0.0f);
  // Conservative: never smaller than the visible part.
  EXPECT_LE(wall.rect.left, 200.0f + 0.01f);
  EXPECT_EQ(wall.rect.top, 0.0f);
  EXPECT_EQ(wall.rect.right, 640.0f);
  EXPECT_EQ(wall.rect.bottom, 480.0f);
}

TEST_F(PortalClipTest, ClipToPlaneKeepsCornersAndEdgeCrossings) {
  // Right plane: y - 0.75 x; on it at y = 10 x is 13.33 and the window x is 640.
  struct row_t {
    const char* name;
    qenVec3 corners[4];
    bool result;
    screenClipRect_t rect;
  };
  const row_t rows[] = {
      // Two corners in, alternating with two out: two corners and four crossings, six points.
      {"alternating", {{0, 10, 0}, {20, 10, 0}, {0, 10, 2}, {20, 10, 2}}, true, {320, 192, 640, 240}},
      {"two adjacent in", {{0, 10, 0}, {0, 10, 2}, {20, 10, 2}, {20, 10, 0}}, true, {320, 192, 640, 240}},
      // One corner in: it and two crossings, the second at z 8 / 3 (window y 176).
      {"one in", {{0, 10, 0}, {20, 10, 0}, {20, 10, 2}, {20, 10, 4}}, true, {320, 176, 640, 240}},
      {"all out", {{20, 10, 0}, {30, 10, 0}, {30, 10, 2}, {20, 10, 2}}, false, {1, 2, 3, 4}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const screenClipPoly_t poly = Quad(row.corners[0], row.corners[1], row.corners[2], row.corners[3]);
    screenClipRect_t rect = row.result ? screenClipRect_t{0, 0, 640, 480} : screenClipRect_t{1, 2, 3, 4};
    EXPECT_EQ(ScreenClip_ClipToPlane(m_view, FRUSTUM_RIGHT, poly, rect), row.result);
    ExpectRect(rect, row.rect.left, row.rect.top, row.rect.right, row.rect.bottom, 0.05f);
  }
}

TEST_F(PortalClipTest, BoxGetsTheUnionOfItsVisibleFaces) {
  screenClipRect_t out;
  ScreenClip_ProjectPolygon(out, m_view, qenBBox({-1, 10, -1}, {1, 12, 1}));
  // The near face bounds everything: x 320 ± 24, y 240 ± 24.
  ExpectRect(out, 296, 216, 344, 264);

  // Nothing of a box behind the eye is in the frustum: the rectangle stays inverted.
  ScreenClip_ProjectPolygon(out, m_view, qenBBox({-1, -12, -1}, {1, -10, 1}));
  EXPECT_EQ(out.left, 1e30f);
  EXPECT_EQ(out.top, 1e30f);
  EXPECT_EQ(out.right, -1e30f);
  EXPECT_EQ(out.bottom, -1e30f);

  // A box around the eye reaches across the whole window.
  ScreenClip_ProjectPolygon(out, m_view, qenBBox({-5, -5, -5}, {5, 5, 5}));
  ExpectRect(out, 0, 0, 640, 480);
}

}  // namespace
