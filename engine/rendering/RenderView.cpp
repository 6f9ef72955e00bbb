/*
 * Derives one camera's matrices, frustum planes and corner rays, and owns the shared uniform
 * buffer that carries them to the shaders. BuildFrustumPlanes multiplies the results of
 * SetupProjection and SetupModelView into m_clip; the culling planes, ProjectToWindow and the
 * uploaded block all rest on that product, so a matrix changed afterwards leaves them stale. Whole
 * blocks travel by value inside a render command, while the scoped matrices and the reset write
 * single matrices straight into the buffer at byte offsets 0 and 64. Each write looks the buffer
 * up first and does nothing while it is null.
 */
#include "engine/rendering/RenderView.h"

#include <cmath>
#include <cstring>

#include "engine/framework/interface/Cvar.h"
#include "engine/math/Math.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/PortalClip.h"

// The limits 1 and 179 keep half the angle below 90 degrees, where its tangent is still finite.
qenCvar cvarFov("r_fov", "74.0", "Field of view", CVF_FLOAT | CVF_ARCHIVE | CVF_PERUSER, 1.0f, 179.0f, true);

namespace {

qenUniformBuffer<cUniformBufferRenderView> g_renderViewUniforms("RenderView");

void AppendMember(qenArray<uniformMember_t>& members, const char* name, int32_t alignment, int32_t rows,
                  int32_t columns, int32_t count) {
  uniformMember_t member;
  member.name = name;
  member.type = 3;
  member.alignment = alignment;
  member.rows = rows;
  member.columns = columns;
  member.count = count;
  members.Append(member);
}

// The 3 x 3 block transposed; the fourth row and column as they are.
qenMatrix Transposed3x3(const qenMatrix& m) {
  // For a pure rotation the transpose is also the inverse, which is how SetupModelView turns
  // view-to-world into world-to-view.
  qenMatrix r = m;
  for (int row = 0; row < 3; row++) {
    for (int column = 0; column < 3; column++) {
      r.m[row * 4 + column] = m.m[column * 4 + row];
    }
  }
  return r;
}

// The Hamilton product a ⊗ b (b applied first).
qenQuat Hamilton(const qenQuat& a, const qenQuat& b) {
  return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
          a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

qenRHIUniformBuffer* RenderViewRHIBuffer() { return g_renderViewUniforms.uniformBuffer.Get(); }

// Borrowing one matrix of the buffer: the old one is read from the CPU-side copy.
void SwapMatrixIn(uint32_t offset, const qenMatrix& matrix, qenMatrix& saved) {
  // Without a buffer or a shadow copy, saved keeps what it held. The old matrix has to be read
  // before Update replaces it, or End would put the borrowed one back.
  qenRHIUniformBuffer* buffer = RenderViewRHIBuffer();
  if (buffer == nullptr) {
    return;
  }
  if (const auto* shadow = static_cast<const uint8_t*>(buffer->GetShadowCopy())) {
    std::memcpy(saved.m, shadow + offset, sizeof(saved.m));
  }
  buffer->Update(matrix.m, offset, sizeof(matrix.m));
}

// The offset is in bytes; a matrix takes 64, so 0 is uProjectionMatrix and 64 is uModelViewMatrix.
void WriteMatrix(uint32_t offset, const qenMatrix& matrix) {
  if (qenRHIUniformBuffer* buffer = RenderViewRHIBuffer()) {
    buffer->Update(matrix.m, offset, sizeof(matrix.m));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The uniform block.

void cUniformBufferRenderView::GetMembers(qenArray<uniformMember_t>& members) {
  // The names must follow the struct's field order. The 13 matrices fill bytes 0 to 831, which
  // puts uViewOrigin at 832.
  static const char* const matrices[] = {
      "uProjectionMatrix", "uModelViewMatrix",        "uInverseProjectionMatrix",
      "uPrevProjection",   "uInverseModelViewMatrix", "uPrevModelView",
      "uRotationMatrix",   "uInverseRotationMatrix",  "uTransposedRotationMatrix",
      "uClipMatrix",       "uInverseClipMatrix",      "uPrevClipMatrix",
      "uNormalMatrix"};
  for (const char* name : matrices) {
    AppendMember(members, name, 16, 4, 4, 1);
  }
  // The padding fields are not listed, because the alignments reproduce them: uZFar ends at 860,
  // alignment 8 moves uInvFocalCoords to 864, it ends at 872, and alignment 16 moves
  // uFrustumCorners to 880.
  AppendMember(members, "uViewOrigin", 16, 3, 1, 1);
  AppendMember(members, "uViewWidth", 4, 1, 1, 1);
  AppendMember(members, "uViewHeight", 4, 1, 1, 1);
  AppendMember(members, "uZNear", 4, 1, 1, 1);
  AppendMember(members, "uZFar", 4, 1, 1, 1);
  AppendMember(members, "uInvFocalCoords", 8, 2, 1, 1);
  AppendMember(members, "uFrustumCorners", 16, 4, 1, 4);
}

qenUniformBuffer<cUniformBufferRenderView>& RenderViewUniformBuffer() { return g_renderViewUniforms; }

void UploadRenderViewUniforms(const cUniformBufferRenderView& block) {
  // The capture copies the block, so SetupView may pass a local. The buffer is looked up when the
  // command runs, not when it is queued.
  EnqueueRenderCommand([block] {
    if (qenRHIUniformBuffer* buffer = RenderViewRHIBuffer()) {
      buffer->Update(&block, 0, 0);
    }
  });
}

void ResetRenderViewUniforms() {
  // Only these two matrices are reset; the inverses, the clip matrix and the rest of the block
  // stay as they were.
  const qenMatrix identity;
  WriteMatrix(0, identity);
  WriteMatrix(64, identity);
}

// ---------------------------------------------------------------------------------------
// qenRenderView

qenRenderView::qenRenderView() {
  if (qenPlatform::cApp != nullptr) {
    m_fWidth = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
    m_fHeight = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
  }
  // Before a window exists the size is 0 x 0; a square aspect keeps the matrices finite.
  m_fAspect = m_fHeight > 0.0f ? m_fWidth / m_fHeight : 1.0f;
  // 37 is half the default field of view of 74 degrees. For a 1920 x 1080 window the tangents come
  // to about 0.754 vertically and 1.340 horizontally.
  m_fTanHalfFov = std::tan(Math::Deg2Rad(37.0f));
  m_fTanFovY = m_fTanHalfFov;
  m_fTanFovX = m_fTanFovY * m_fAspect;
}

// The tangents are not refreshed here, so whoever changes m_fFov or m_fAspect must also set
// m_fTanFovX and m_fTanFovY, or the corners from SetupView no longer match the projection.
void qenRenderView::SetupProjection() {
  m_projection = qenMatrix();
  m_projection = qenMatrix::Perspective(m_fAspect, m_fFov, m_fZNear, m_fZFar);
}

void qenRenderView::SetupModelView() {
  const qenMatrix rotation(m_rotationQuat);

  // World to camera axes, then camera (x right, y forward, z up) to eye (x, z, -y).
  m_modelView = Transposed3x3(rotation);
  m_modelView.RotateZ(Math::pi);
  m_modelView.RotateX(Math::halfPi);
  m_modelView.RotateZ(Math::pi);
  // Copied before the translation goes in, so m_rotation stays free of the view's position.
  m_rotation = m_modelView;

  // Row 3 holds the translation. Rotating the negated origin makes the camera's own position land
  // on (0, 0, 0) in eye space.
  const qenVec3 translation = m_modelView.TransformVector(-m_origin);
  m_modelView.m[12] = translation.x;
  m_modelView.m[13] = translation.y;
  m_modelView.m[14] = translation.z;

  // Row 1 of the rotation is the view's y axis in world space, the direction it looks in; the yaw
  // matrix drops its pitch and roll.
  const qenVec3 forward(rotation.m[4], rotation.m[5], rotation.m[6]);
  const float angle = Math::pi - forward.ToYaw();
  const qenQuat yaw(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f));
  m_yawMatrix = Transposed3x3(qenMatrix(yaw));

  // A half turn about z after the view's rotation: x left, y backward, z up.
  const qenQuat halfTurn(0.0f, 0.0f, std::sin(Math::halfPi), std::cos(Math::halfPi));
  m_portalBasis = qenMatrix(Hamilton(halfTurn, m_rotationQuat));
}

void qenRenderView::BuildFrustumPlanes() {
  // Points multiply from the left, so row i of the product holds the factors of x, y, z and 1 for
  // each clip coordinate. A point is inside when -w <= x, y, z <= w; w - x >= 0, for instance, is
  // the right plane, with positive values inside.
  m_clip = m_modelView * m_projection;
  const float* k = m_clip.m;
  float components[FRUSTUM_NUM_PLANES][4];
  for (int i = 0; i < 4; i++) {
    const float* row = k + i * 4;
    components[FRUSTUM_RIGHT][i] = row[3] - row[0];
    components[FRUSTUM_LEFT][i] = row[3] + row[0];
    components[FRUSTUM_TOP][i] = row[3] - row[1];
    components[FRUSTUM_BOTTOM][i] = row[3] + row[1];
    components[FRUSTUM_FAR][i] = row[3] - row[2];
    components[FRUSTUM_NEAR][i] = row[3] + row[2];
  }
  for (int p = 0; p < FRUSTUM_NUM_PLANES; p++) {
    m_frustumPlanes[p] = qenPlane(components[p][0], components[p][1], components[p][2], components[p][3]);
  }
}

void qenRenderView::FillUniformBlock(cUniformBufferRenderView& block) const {
  block.uProjectionMatrix = m_projection;
  block.uModelViewMatrix = m_modelView;
  block.uInverseProjectionMatrix = m_projection.Inverse();
  // The setup calls leave the m_prev matrices alone, so they are sent just as the view's owner
  // last stored them.
  block.uPrevProjection = m_prevProjection;
  block.uInverseModelViewMatrix = m_modelView.Inverse();
  block.uPrevModelView = m_prevModelView;
  block.uRotationMatrix = m_rotation;
  block.uInverseRotationMatrix = m_rotation.Inverse();
  block.uTransposedRotationMatrix = Transposed3x3(m_rotation);
  block.uClipMatrix = m_clip;
  block.uInverseClipMatrix = m_clip.Inverse();
  block.uPrevClipMatrix = m_prevClip;
  // Straight after SetupModelView the two factors cancel and the 3 x 3 part is the identity, up to
  // rounding. A later change to the 3 x 3 part of m_modelView shows up here, since m_rotation does
  // not follow it.
  block.uNormalMatrix = Transposed3x3(m_modelView).Inverse() * block.uTransposedRotationMatrix;
  block.uViewOrigin = m_origin;
  block.uViewWidth = m_fWidth;
  block.uViewHeight = m_fHeight;
  block.uZNear = m_fZNear;
  block.uZFar = m_fZFar;
  block.uInvFocalCoords[0] = m_fTanFovX;
  block.uInvFocalCoords[1] = m_fTanFovY;
  std::memcpy(block.uFrustumCorners, m_frustumCorners, sizeof(block.uFrustumCorners));
}

void qenRenderView::SetupView() {
  // Corner order is top left, top right, bottom left, bottom right. Each ray has length 1 along
  // the view's forward axis and is not normalised, so m_origin plus the ray times a forward depth
  // gives a world position.
  static const float signs[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
  const qenMatrix rotation(m_rotationQuat);
  for (int k = 0; k < 4; k++) {
    const qenVec3 corner =
        rotation.TransformVector(qenVec3(signs[k][0] * m_fTanFovX, 1.0f, signs[k][1] * m_fTanFovY));
    m_frustumCorners[k][0] = corner.x;
    m_frustumCorners[k][1] = corner.y;
    m_frustumCorners[k][2] = corner.z;
    m_frustumCorners[k][3] = 1.0f;
  }
  cUniformBufferRenderView block;
  FillUniformBlock(block);
  UploadRenderViewUniforms(block);
}

float qenRenderView::PlaneValue(int32_t plane, const qenVec3& p) const {
  // Should execution go on past the assert, a bad index reads plane 0 instead of memory outside
  // the array.
  QEN_ASSERT(plane >= 0 && plane < FRUSTUM_NUM_PLANES);
  const qenPlane& f = m_frustumPlanes[plane >= 0 && plane < FRUSTUM_NUM_PLANES ? plane : 0];
  return f.normal.x * p.x + f.normal.y * p.y + f.normal.z * p.z + f.d;
}

bool qenRenderView::PointsInFrustum(const qenVec3* points, int32_t count) const {
  // A set is rejected only when all its points lie outside the same plane, so one near a frustum
  // edge may pass though nothing of it is visible. A count of 0 gives false.
  for (int32_t plane = 0; plane < FRUSTUM_NUM_PLANES; plane++) {
    bool anyInside = false;
    for (int32_t i = 0; i < count; i++) {
      // The sign bit decides: +0 is inside, -0 outside.
      if (!std::signbit(PlaneValue(plane, points[i]))) {
        anyInside = true;
        break;
      }
    }
    if (!anyInside) {
      return false;
    }
  }
  return true;
}

bool qenRenderView::BoxInFrustum(const qenBBox& box) const {
  const qenVec3& lo = box.mins;
  const qenVec3& hi = box.maxs;
  const qenVec3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                              {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
  return PointsInFrustum(corners, 8);
}

bool qenRenderView::QuadInFrustum(const screenClipPoly_t& quad) const {
  return PointsInFrustum(quad.worldPoints, 4);
}

// Needs m_clip from BuildFrustumPlanes. In a 1920 x 1080 view, x = y = 0.5 after the divide
// becomes pixel (1440, 270). Points off the screen end up on its border, so the result alone
// cannot tell them from points really there.
qenVec3 qenRenderView::ProjectToWindow(const qenVec3& point) const {
  const float* k = m_clip.m;
  float x = point.x * k[0] + point.y * k[4] + point.z * k[8] + k[12];
  float y = point.x * k[1] + point.y * k[5] + point.z * k[9] + k[13];
  float z = point.x * k[2] + point.y * k[6] + point.z * k[10] + k[14];
  float w = point.x * k[3] + point.y * k[7] + point.z * k[11] + k[15];
  // Behind the eye: a small positive w keeps the point on its own side of the screen.
  if (w < 0.1f) {
    w = 0.1f;
  }
  x /= w;
  y /= w;
  z /= w;
  float windowX = (x * 0.5f + 0.5f) * m_fWidth;
  float windowY = (0.5f - y * 0.5f) * m_fHeight;
  float depth = (z + 1.0f) * 0.5f;
  Math::Clamp(windowX, 0.0f, m_fWidth);
  Math::Clamp(windowY, 0.0f, m_fHeight);
  Math::Clamp(depth, 0.0f, 1.0f);
  return {windowX, windowY, depth};
}

// ---------------------------------------------------------------------------------------
// Scoped matrices.

void qenScopedModelViewMatrix::Begin(const qenMatrix& matrix) {
  // Only uModelViewMatrix is replaced; the block's inverse and clip matrices still belong to the
  // view. Each object has one save slot, so a second Begin before End would lose the caller's
  // matrix.
  m_matrix = matrix;
  SwapMatrixIn(64, matrix, m_saved);
}

void qenScopedModelViewMatrix::End() { WriteMatrix(64, m_saved); }

void qenScopedProjectionMatrix::Begin(const qenMatrix& matrix) {
  m_matrix = matrix;
  SwapMatrixIn(0, matrix, m_saved);
}

// Restores the whole saved matrix, so projection writes made inside the scope are dropped too.
void qenScopedProjectionMatrix::End() { WriteMatrix(0, m_saved); }
