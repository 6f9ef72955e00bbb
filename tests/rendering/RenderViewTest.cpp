/*
 * Checks how a render view turns an origin, a rotation and a field of view into matrices, frustum
 * planes and window positions, and how those values reach the uniform buffer. The fixture installs
 * a 640 by 480 app and the null RHI, so what was uploaded can be read back as bytes from the
 * buffer's shadow copy. MakeView runs the setup steps that most of the geometry tests start from.
 * Uploads from the main thread take effect at once, while those made inside a game frame are
 * recorded and run later, and both paths are tested. The app, the RHI pointers and the uniform
 * buffer are globals, so set-up and tear-down have to stay in step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/math/Math.h"
#include "engine/rendering/PortalClip.h"
#include "engine/rendering/RenderView.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/math/ExpectNear.h"
#include "tests/rendering/RenderTestSupport.h"

namespace {

// Lets a test choose the window size that a view picks up when it is constructed. Views built
// earlier keep the size they had.
class windowApp_t : public qenTest::RecordingApp {
 public:
  void SetWindow(int32_t width, int32_t height) {
    m_windowWidth = width;
    m_windowHeight = height;
  }
};

class RenderViewTest : public qenTest::RenderCommandTest {
 protected:
  // The app is swapped first so that views see the 640 by 480 window. The null adapter has to be
  // in place before InitRHI, because the uniform buffer is created through whichever RHI is
  // current.
  void SetUp() override {
    RenderCommandTest::SetUp();
    m_windowApp.SetWindow(640, 480);
    m_pPrevious = qenPlatform::cApp;
    qenPlatform::cApp = &m_windowApp;
    qenRHI::UseNullAdapterForTests();
    RenderViewUniformBuffer().InitRHI();
  }
  // Undoes SetUp from the inside out: the buffer is released while the RHI pointers are still set,
  // and only then are they cleared. The app pointer must go back too, since it points at a member
  // that dies with the fixture.
  void TearDown() override {
    RenderViewUniformBuffer().ReleaseRHI();
    qenRHI::cCtx = nullptr;
    qenRHI::cState = nullptr;
    qenRHI::cShaders = nullptr;
    qenPlatform::cApp = m_pPrevious;
    RenderCommandTest::TearDown();
  }

  // Points into the uniform buffer's CPU-side copy. It dereferences the RHI object, so it may be
  // used only between InitRHI and ReleaseRHI.
  static const uint8_t* Shadow() {
    return static_cast<const uint8_t*>(RenderViewUniformBuffer().uniformBuffer->GetShadowCopy());
  }
  // Takes a byte offset into the block. Copying with memcpy avoids reading raw bytes through a
  // float pointer.
  static float ShadowFloat(size_t offset) {
    float value;
    std::memcpy(&value, Shadow() + offset, sizeof(value));
    return value;
  }
  // The offset is in bytes and matrices lie 64 apart, so 576 reads the tenth one, uClipMatrix.
  static qenMatrix ShadowMatrix(size_t offset) {
    qenMatrix m;
    std::memcpy(m.m, Shadow() + offset, sizeof(m.m));
    return m;
  }

  // A view at origin with the rotation, all four setup steps run.
  static qenRenderView MakeView(const qenVec3& origin, const qenQuat& rotation, float fov = 90.0f) {
    qenRenderView view;
    view.m_origin = origin;
    view.m_rotationQuat = rotation;
    view.m_fFov = fov;
    // The tangents follow from the half angle: a fov of 90 gives tan 45 = 1 vertically, and the
    // 640 by 480 aspect makes the horizontal one 4/3. The aspect was set by the constructor, so
    // the window size must be right before this runs.
    view.m_fTanHalfFov = view.m_fTanFovY = std::tan(Math::Deg2Rad(fov * 0.5f));
    view.m_fTanFovX = view.m_fTanFovY * view.m_fAspect;
    view.SetupProjection();
    view.SetupModelView();
    view.BuildFrustumPlanes();
    // Comes last because it uploads the block, which is filled from the fields the earlier steps
    // have set.
    view.SetupView();
    return view;
  }

  windowApp_t m_windowApp;
  qenPlatformApp* m_pPrevious = nullptr;
};

// Compares element by element so that a failure names the index. A tolerance of 0 asks for equal
// values, though 0 and -0 still match.
void ExpectMatrixNear(const qenMatrix& a, const qenMatrix& b, float tolerance) {
  for (int i = 0; i < 16; i++) {
    EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
  }
}

TEST_F(RenderViewTest, BlockLayoutAndMemberListMatchTheShaderPrograms) {
  struct member_t {
    const char* name;
    size_t offset;
    int32_t alignment, rows, columns, count;
  };
  // The offsets are written out by hand, so moving a struct member fails here even if the member
  // list moves with it. Thirteen matrices of 64 bytes end at 832. The three-float origin takes 12
  // bytes, which lets uViewWidth follow at 844. uZFar ends at 860, but the 8-byte alignment of
  // uInvFocalCoords moves it to 864. That ends at 872, and 16-byte alignment puts the corners at
  // 880, so four of them end at 944, the size of the block.
  const member_t expected[] = {
      {"uProjectionMatrix", 0, 16, 4, 4, 1},
      {"uModelViewMatrix", 64, 16, 4, 4, 1},
      {"uInverseProjectionMatrix", 128, 16, 4, 4, 1},
      {"uPrevProjection", 192, 16, 4, 4, 1},
      {"uInverseModelViewMatrix", 256, 16, 4, 4, 1},
      {"uPrevModelView", 320, 16, 4, 4, 1},
      {"uRotationMatrix", 384, 16, 4, 4, 1},
      {"uInverseRotationMatrix", 448, 16, 4, 4, 1},
      {"uTransposedRotationMatrix", 512, 16, 4, 4, 1},
      {"uClipMatrix", 576, 16, 4, 4, 1},
      {"uInverseClipMatrix", 640, 16, 4, 4, 1},
      {"uPrevClipMatrix", 704, 16, 4, 4, 1},
      {"uNormalMatrix", 768, 16, 4, 4, 1},
      {"uViewOrigin", 832, 16, 3, 1, 1},
      {"uViewWidth", 844, 4, 1, 1, 1},
      {"uViewHeight", 848, 4, 1, 1, 1},
      {"uZNear", 852, 4, 1, 1, 1},
      {"uZFar", 856, 4, 1, 1, 1},
      {"uInvFocalCoords", 864, 8, 2, 1, 1},
      {"uFrustumCorners", 880, 16, 4, 1, 4},
  };
  // Must list the members in the same order as the table above, because the loop pairs the two by
  // index. The static_assert notices a missing entry but not a swapped one; the offset comparison
  // finds that.
  const size_t offsets[] = {
      offsetof(cUniformBufferRenderView, uProjectionMatrix),
      offsetof(cUniformBufferRenderView, uModelViewMatrix),
      offsetof(cUniformBufferRenderView, uInverseProjectionMatrix),
      offsetof(cUniformBufferRenderView, uPrevProjection),
      offsetof(cUniformBufferRenderView, uInverseModelViewMatrix),
      offsetof(cUniformBufferRenderView, uPrevModelView),
      offsetof(cUniformBufferRenderView, uRotationMatrix),
      offsetof(cUniformBufferRenderView, uInverseRotationMatrix),
      offsetof(cUniformBufferRenderView, uTransposedRotationMatrix),
      offsetof(cUniformBufferRenderView, uClipMatrix),
      offsetof(cUniformBufferRenderView, uInverseClipMatrix),
      offsetof(cUniformBufferRenderView, uPrevClipMatrix),
      offsetof(cUniformBufferRenderView, uNormalMatrix),
      offsetof(cUniformBufferRenderView, uViewOrigin),
      offsetof(cUniformBufferRenderView, uViewWidth),
      offsetof(cUniformBufferRenderView, uViewHeight),
      offsetof(cUniformBufferRenderView, uZNear),
      offsetof(cUniformBufferRenderView, uZFar),
      offsetof(cUniformBufferRenderView, uInvFocalCoords),
      offsetof(cUniformBufferRenderView, uFrustumCorners),
  };
  static_assert(std::size(expected) == std::size(offsets));

  // What the RHI was handed when the buffer was created.
  const qenRHIUniformBuffer& buffer = *RenderViewUniformBuffer().uniformBuffer;
  EXPECT_STREQ(buffer.GetStructName().c_str(), "RenderView");
  EXPECT_EQ(buffer.GetSize(), 944u);
  const qenArray<uniformMember_t>& members = buffer.GetMembers();
  // Stops the test on a mismatch, since the loop indexes the member list by the length of the
  // expected table.
  ASSERT_EQ(members.Length(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(offsets[i], expected[i].offset);
    EXPECT_STREQ(members[i].name.c_str(), expected[i].name);
    EXPECT_EQ(members[i].type, 3);
    EXPECT_EQ(members[i].alignment, expected[i].alignment);
    EXPECT_EQ(members[i].rows, expected[i].rows);
    EXPECT_EQ(members[i].columns, expected[i].columns);
    EXPECT_EQ(members[i].count, expected[i].count);
  }

  // A fresh block: thirteen identities and zeros.
  const cUniformBufferRenderView fresh;
  // Walks the matrices from the first one as an array, which relies on their lying next to each
  // other as the offsets above require.
  const qenMatrix* matrices = &fresh.uProjectionMatrix;
  for (int i = 0; i < 13; i++) {
    EXPECT_EQ(matrices[i], qenMatrix()) << i;
  }
  EXPECT_EQ(fresh.uViewOrigin, qenVec3());
  EXPECT_EQ(fresh.uZFar, 0.0f);
  EXPECT_EQ(fresh.uFrustumCorners[3][3], 0.0f);
}

TEST_F(RenderViewTest, NewViewTakesTheWindowSizeAndDefaults) {
  const qenRenderView view;
  EXPECT_EQ(view.m_fWidth, 640.0f);
  EXPECT_EQ(view.m_fHeight, 480.0f);
  EXPECT_FLOAT_EQ(view.m_fAspect, 640.0f / 480.0f);
  EXPECT_EQ(view.m_fFov, 74.0f);
  // The default fov of 74 degrees is halved before the tangent is taken.
  EXPECT_FLOAT_EQ(view.m_fTanFovY, std::tan(Math::Deg2Rad(37.0f)));
  EXPECT_FLOAT_EQ(view.m_fTanFovX, view.m_fTanFovY * view.m_fAspect);
  EXPECT_EQ(view.m_fZNear, 0.1f);
  EXPECT_EQ(view.m_fZFar, 10000.0f);
  EXPECT_EQ(view.m_rotationQuat, qenQuat(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(view.m_prevClip, qenMatrix());

  // Without a window the view stays finite.
  m_windowApp.SetWindow(0, 0);
  const qenRenderView early;
  EXPECT_EQ(early.m_fAspect, 1.0f);
  EXPECT_TRUE(std::isfinite(early.m_fTanFovX));
}

TEST_F(RenderViewTest, IdentityViewLooksAlongYWithZUp) {
  const qenVec3 eye(100.0f, 200.0f, 30.0f);
  const qenRenderView view = MakeView(eye, qenQuat());

  // World to eye space: forward becomes -z, up +y, right +x.
  qenTest::ExpectVecNear(view.m_modelView.TransformPoint(eye + qenVec3(0, 5, 0)), {0, 0, -5}, 1e-4f);
  qenTest::ExpectVecNear(view.m_modelView.TransformPoint(eye + qenVec3(2, 0, 3)), {2, 3, 0}, 1e-4f);
  // A direction has no position, so the eye's offset must play no part here.
  qenTest::ExpectVecNear(view.m_rotation.TransformVector({0, 1, 0}), {0, 0, -1}, 1e-6f);

  // Straight ahead is the window's centre; right and up move as on screen.
  const qenVec3 ahead = view.ProjectToWindow(eye + qenVec3(0, 10, 0));
  EXPECT_NEAR(ahead.x, 320.0f, 1e-3f);
  EXPECT_NEAR(ahead.y, 240.0f, 1e-3f);
  const qenVec3 rightUp = view.ProjectToWindow(eye + qenVec3(2, 10, 1));
  // fov 90 at aspect 4:3: x = 0.75 * 2 / 10, y = 1 / 10 in normalised units.
  EXPECT_NEAR(rightUp.x, (0.075f + 0.5f) * 640.0f, 1e-2f);
  EXPECT_NEAR(rightUp.y, (0.5f - 0.05f) * 480.0f, 1e-2f);
  EXPECT_GT(rightUp.z, 0.0f);
  EXPECT_LT(rightUp.z, 1.0f);

  // Corner 0 is the top-left direction at unit forward distance.
  EXPECT_FLOAT_EQ(view.m_frustumCorners[0][0], -view.m_fTanFovX);
  EXPECT_FLOAT_EQ(view.m_frustumCorners[0][1], 1.0f);
  EXPECT_FLOAT_EQ(view.m_frustumCorners[0][2], view.m_fTanFovY);
  EXPECT_FLOAT_EQ(view.m_frustumCorners[0][3], 1.0f);
  EXPECT_FLOAT_EQ(view.m_frustumCorners[3][0], view.m_fTanFovX);
  EXPECT_FLOAT_EQ(view.m_frustumCorners[3][2], -view.m_fTanFovY);

  // Portal basis: x left, y backward, z up.
  const qenMatrix& b = view.m_portalBasis;
  const qenVec3 d(3, 7, 2);  // right, ahead, up
  // Each axis is held in three consecutive elements, so the products are written out by hand. The
  // offset (3, 7, 2) becomes (-3, -7, 2).
  EXPECT_NEAR(b.m[0] * d.x + b.m[1] * d.y + b.m[2] * d.z, -3.0f, 1e-5f);
  EXPECT_NEAR(b.m[4] * d.x + b.m[5] * d.y + b.m[6] * d.z, -7.0f, 1e-5f);
  EXPECT_NEAR(b.m[8] * d.x + b.m[9] * d.y + b.m[10] * d.z, 2.0f, 1e-5f);

  // Yaw 0: the half turn about z.
  EXPECT_NEAR(view.m_yawMatrix.m[0], -1.0f, 1e-6f);
  EXPECT_NEAR(view.m_yawMatrix.m[5], -1.0f, 1e-6f);
  EXPECT_NEAR(view.m_yawMatrix.m[10], 1.0f, 1e-6f);
}

TEST_F(RenderViewTest, TurnedViewsSeeTheirForwardDirectionAtTheCentre) {
  struct row_t {
    const char* name;
    qenQuat rotation;
    qenVec3 forward, right, up;
  };
  // A quaternion holds the sine and cosine of half the turn, so 90 degrees uses 45. For the 180
  // degree row the half angle is 90, giving z = 1 and w = 0.
  const float s = std::sin(Math::pi / 4.0f), c = std::cos(Math::pi / 4.0f);
  const row_t rows[] = {
      // A positive turn about z brings (0, 1, 0) toward (1, 0, 0).
      {"yaw +90", qenQuat(0, 0, s, c), {1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      {"yaw -90", qenQuat(0, 0, -s, c), {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"yaw 180", qenQuat(0, 0, 1, 0), {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}},
  };
  const qenVec3 eye(-50.0f, 25.0f, 8.0f);
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const qenRenderView view = MakeView(eye, row.rotation);
    const qenVec3 centre = view.ProjectToWindow(eye + row.forward * 10.0f);
    EXPECT_NEAR(centre.x, 320.0f, 1e-2f);
    EXPECT_NEAR(centre.y, 240.0f, 1e-2f);
    // One unit to the right at distance 10 should land at 0.5375 * 640 = 344 for every row,
    // because the view turns together with its right direction.
    const qenVec3 right = view.ProjectToWindow(eye + row.forward * 10.0f + row.right);
    EXPECT_NEAR(right.x, (0.0375f + 0.5f) * 640.0f, 1e-2f);  // 0.75 * 1 / 10, halved
    EXPECT_NEAR(right.y, 240.0f, 1e-2f);
    const qenVec3 up = view.ProjectToWindow(eye + row.forward * 10.0f + row.up);
    EXPECT_NEAR(up.y, (0.5f - 0.05f) * 480.0f, 1e-2f);

    // In the portal basis a point ahead has y < 0 and a point to the right x < 0.
    screenClipPoly_t poly;
    ScreenClip_InitPolygon(poly);
    const qenVec3 corners[4] = {eye + row.forward * 10.0f + row.right, eye + row.forward * 10.0f - row.right,
                                eye + row.forward * 10.0f + row.up, eye + row.forward * 10.0f - row.up};
    for (int i = 0; i < 4; i++) {
      poly.worldPoints[i] = corners[i];
    }
    // Fills viewPoints from worldPoints relative to the eye, so the points must be set first. The
    // expected values are the same for every row: corner 0 is 10 ahead and 1 right, giving (-1,
    // -10, 0), and corner 2 is 1 up, giving (0, -10, 1).
    ScreenClip_TransformVertex(poly, view);
    qenTest::ExpectVecNear(poly.viewPoints[0], {-1, -10, 0}, 1e-4f);
    qenTest::ExpectVecNear(poly.viewPoints[2], {0, -10, 1}, 1e-4f);
  }
}

TEST_F(RenderViewTest, PointBehindTheEyeStaysOnItsOwnSide) {
  const qenRenderView view = MakeView({0, 0, 0}, qenQuat());
  // Behind and to the left: with w taken as it is the point would land on the right.
  const qenVec3 behindLeft = view.ProjectToWindow({-1.0f, -1.0f, 0.0f});
  EXPECT_EQ(behindLeft.x, 0.0f);
  EXPECT_EQ(behindLeft.z, 0.0f);
  // The mirrored case sticks to the right edge, 640, and to the top edge, which is y = 0.
  const qenVec3 behindRightHigh = view.ProjectToWindow({1.0f, -1.0f, 1.0f});
  EXPECT_EQ(behindRightHigh.x, 640.0f);
  EXPECT_EQ(behindRightHigh.y, 0.0f);
}

TEST_F(RenderViewTest, BoxTestsUseTheSignBitOfEveryPlane) {
  qenRenderView view;
  // Every plane passes everything except plane 2: x >= 0.
  for (qenPlane& plane : view.m_frustumPlanes) {
    plane = qenPlane(0, 0, 0, 1);
  }
  view.m_frustumPlanes[FRUSTUM_TOP] = qenPlane(1, 0, 0, 0);

  struct row_t {
    const char* name;
    qenBBox box;
    bool inside;
  };
  // With the plane x >= 0 the largest x of the box decides. At 0 the distance is +0, whose sign
  // bit is clear, so the box counts as inside. At -0.001 every corner is negative and the box is
  // out, however large it is along y and z.
  const row_t rows[] = {
      {"touching the plane at +0", qenBBox({-5, -5, -5}, {0, 5, 5}), true},
      {"wholly behind one plane", qenBBox({-5, -1e6f, -1e6f}, {-0.001f, 1e6f, 1e6f}), false},
      {"straddling", qenBBox({-5, -5, -5}, {5, 5, 5}), true},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(view.BoxInFrustum(row.box), row.inside);
    screenClipPoly_t quad;
    // Four corners of the box that include both its smallest and its largest x, so the quad test
    // has to agree with the box test.
    quad.worldPoints[0] = row.box.mins;
    quad.worldPoints[1] = row.box.maxs;
    quad.worldPoints[2] = {row.box.mins.x, row.box.maxs.y, row.box.mins.z};
    quad.worldPoints[3] = {row.box.maxs.x, row.box.mins.y, row.box.maxs.z};
    EXPECT_EQ(view.QuadInFrustum(quad), row.inside);
  }

  // A negative zero has its sign bit set: outside.
  view.m_frustumPlanes[FRUSTUM_TOP] = qenPlane(-1, -1, -1, -0.0f);
  EXPECT_FALSE(view.BoxInFrustum(qenBBox({0, 0, 0}, {0, 0, 0})));

  // A real frustum: a box ahead is in, one behind the eye is out.
  const qenRenderView real = MakeView({0, 0, 0}, qenQuat());
  EXPECT_TRUE(real.BoxInFrustum(qenBBox({-1, 9, -1}, {1, 11, 1})));
  EXPECT_FALSE(real.BoxInFrustum(qenBBox({-1, -11, -1}, {1, -9, 1})));
  EXPECT_FALSE(real.BoxInFrustum(qenBBox({-1, 20000, -1}, {1, 20001, 1})));  // beyond far
}

TEST_F(RenderViewTest, SetupViewSendsTheFilledBlock) {
  // Cleared so that the count below sees only the upload made by MakeView.
  qenRHINull::ClearCallLog();
  const qenRenderView view = MakeView({1.0f, 2.0f, 3.0f}, qenQuat(0, 0, std::sin(0.3f), std::cos(0.3f)));

  // Commands run at once on the main thread: the buffer holds the block now.
  cUniformBufferRenderView block;
  // Filled a second time from the same view and compared over the whole size, including the gaps
  // after 860 and 872, so padding bytes have to match as well.
  view.FillUniformBlock(block);
  EXPECT_EQ(std::memcmp(Shadow(), &block, sizeof(block)), 0);
  EXPECT_EQ(qenRHINull::CountCalls("UpdateUniformBuffer"), 1);

  ExpectMatrixNear(ShadowMatrix(0), view.m_projection, 0.0f);
  ExpectMatrixNear(ShadowMatrix(64), view.m_modelView, 0.0f);
  ExpectMatrixNear(ShadowMatrix(576), view.m_clip, 0.0f);
  EXPECT_EQ(ShadowMatrix(192), qenMatrix());  // previous frame: identity until copied
  EXPECT_EQ(ShadowMatrix(320), qenMatrix());
  EXPECT_EQ(ShadowMatrix(704), qenMatrix());
  // The inverse model-view takes the eye back to the origin.
  qenTest::ExpectVecNear(ShadowMatrix(256).TransformPoint({0, 0, 0}), {1, 2, 3}, 1e-4f);
  // The rotation is orthonormal: its transposed and inverse forms agree.
  ExpectMatrixNear(ShadowMatrix(512), ShadowMatrix(448), 1e-6f);
  EXPECT_FLOAT_EQ(ShadowFloat(832), 1.0f);
  EXPECT_FLOAT_EQ(ShadowFloat(836), 2.0f);
  EXPECT_FLOAT_EQ(ShadowFloat(840), 3.0f);
  EXPECT_FLOAT_EQ(ShadowFloat(844), 640.0f);
  EXPECT_FLOAT_EQ(ShadowFloat(848), 480.0f);
  EXPECT_FLOAT_EQ(ShadowFloat(852), 0.1f);
  EXPECT_FLOAT_EQ(ShadowFloat(856), 10000.0f);
  EXPECT_FLOAT_EQ(ShadowFloat(864), view.m_fTanFovX);
  EXPECT_FLOAT_EQ(ShadowFloat(868), view.m_fTanFovY);
  EXPECT_FLOAT_EQ(ShadowFloat(880 + 12), 1.0f);  // corner 0's w
  // Corners are 16 bytes each, so 880 + 48 + 8 = 936 is the z of corner 3.
  EXPECT_FLOAT_EQ(ShadowFloat(880 + 16 * 3 + 8), view.m_frustumCorners[3][2]);

  // The reset the renderer's start-up and restart run: projection and model-view to identity.
  ResetRenderViewUniforms();
  EXPECT_EQ(ShadowMatrix(0), qenMatrix());
  EXPECT_EQ(ShadowMatrix(64), qenMatrix());
  // Only the two matrices above are reset; the clip matrix still belongs to the last view.
  ExpectMatrixNear(ShadowMatrix(576), view.m_clip, 0.0f);
}

TEST_F(RenderViewTest, TwoViewsInOneFrameReachTheBufferInRecordingOrder) {
  qenRenderView first = MakeView({1, 0, 0}, qenQuat());
  qenRenderView second = MakeView({2, 0, 0}, qenQuat());
  // Neither view sends -1, so this value would survive only if the command between them never ran.
  // The command holds a reference to it, so the variable must outlive RunFrameCommands.
  float seenBetween = -1.0f;
  m_host.draw = [&] {
    first.SetupView();
    // Queued between the two uploads to read the origin's x at offset 832 at exactly that point in
    // the command order.
    EnqueueRenderCommand([&seenBetween] { seenBetween = ShadowFloat(832); });
    second.SetupView();
  };
  // MakeView already uploaded both views on the main thread, so the log is cleared before the
  // recorded frame begins.
  qenRHINull::ClearCallLog();
  StartGameThread();
  RunGameFrame();
  StopGameThread();
  EXPECT_EQ(qenRHINull::CountCalls("UpdateUniformBuffer"), 0);  // recorded, not run
  // Makes the frame recorded on the game thread the one that RunFrameCommands executes on this
  // thread, so it has to come first.
  qenRenderCommandList::SwapFrames();
  qenRenderCommandList::RunFrameCommands();
  EXPECT_EQ(qenRHINull::CountCalls("UpdateUniformBuffer"), 2);
  EXPECT_EQ(seenBetween, 1.0f);
  EXPECT_EQ(ShadowFloat(832), 2.0f);
}

TEST_F(RenderViewTest, NestedScopesRestoreInReverseOrder) {
  // Starts from known identities, which the outermost scopes must bring back at the end.
  ResetRenderViewUniforms();
  qenMatrix outer;
  outer.m[12] = 5.0f;
  qenMatrix inner;
  inner.m[13] = 7.0f;
  qenMatrix projection = qenMatrix::Ortho(0, 640, 480, 0, -1, 1);

  qenScopedModelViewMatrix outerScope;
  qenScopedModelViewMatrix innerScope;
  qenScopedProjectionMatrix projectionScope;
  // Begin saves the matrix now in the buffer and writes its own, and End writes the saved one
  // back, so scopes of one kind must end in reverse order. The projection scope is interleaved to
  // show that the two kinds do not disturb each other.
  outerScope.Begin(outer);
  projectionScope.Begin(projection);
  innerScope.Begin(inner);
  EXPECT_EQ(ShadowMatrix(64), inner);
  EXPECT_EQ(ShadowMatrix(0), projection);
  innerScope.End();
  EXPECT_EQ(ShadowMatrix(64), outer);
  EXPECT_EQ(innerScope.m_saved, outer);
  projectionScope.End();
  EXPECT_EQ(ShadowMatrix(0), qenMatrix());
  outerScope.End();
  EXPECT_EQ(ShadowMatrix(64), qenMatrix());

  // Without the RHI object nothing is written and nothing breaks.
  RenderViewUniformBuffer().ReleaseRHI();
  qenScopedModelViewMatrix orphan;
  orphan.Begin(outer);
  orphan.End();
  // Begin had nothing to read, so the saved matrix keeps its identity default.
  EXPECT_EQ(orphan.m_saved, qenMatrix());
  // Created again so that TearDown finds the buffer as SetUp left it.
  RenderViewUniformBuffer().InitRHI();
}

TEST_F(RenderViewTest, FieldOfViewVariable) {
  qenCvar* fov = Cvar_Find("r_fov");
  ASSERT_NE(fov, nullptr);
  EXPECT_STREQ(fov->GetString(3), "74.0");
  EXPECT_STREQ(fov->GetDescription(), "Field of view");
  // The last argument picks the local user. The request of 500 is limited to 179, whose half angle
  // of 89.5 degrees still has a finite tangent.
  fov->SetFloat(500.0f, 2);
  EXPECT_EQ(fov->GetFloat(2), 179.0f);
  EXPECT_EQ(fov->GetFloat(0), 74.0f);  // one value per local user
  // The variable is global and outlives the test, so user 2's value is put back.
  fov->Set("74.0", false, false, 2);
}

}  // namespace
