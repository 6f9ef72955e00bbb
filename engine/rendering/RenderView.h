#pragma once
// Render views: the camera of one drawn scene and everything derived from it each frame
// (projection, model-view, rotation and clip matrices, frustum planes and corners), and
// the one global "RenderView" uniform block through which every shader reads them.
//
// The game view owns its views. Each frame it fills the inputs (origin, rotation, field of
// view, clip distances, size) and calls SetupProjection, SetupModelView,
// BuildFrustumPlanes and SetupView in this order; it may adjust matrices between the calls
// (whatever it changes before BuildFrustumPlanes reaches the clip matrix and the planes).
//
// Axes: the world is z-up. A view's own axes are x right, y forward, z up; the matrix of
// m_rotationQuat (applied as p · M) takes them to world axes. Eye space, what the
// model-view produces, is x right, y up, z backward.
//
// Threading: the view calls run on the game thread (or the main thread when both share
// it). The uniform block reaches the RHI only as a copy carried by a render command, so a
// view may be reused at once. The scoped matrices write the buffer directly and belong to
// the main thread, where the drawing they wrap executes.

#include <cstddef>
#include <cstdint>

#include "engine/common/Array.h"
#include "engine/math/Bounds.h"
#include "engine/math/Matrix.h"
#include "engine/math/Plane.h"
#include "engine/math/Quat.h"
#include "engine/math/Vector.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rhi/RHI.h"

class qenCvar;
struct screenClipPoly_t;

// r_fov: per local user; the game view reads it, the renderer does not.
extern qenCvar cvarFov;

// The per-view uniform block, laid out by std140 as the shader programs expect.
struct cUniformBufferRenderView {
  qenMatrix uProjectionMatrix;
  qenMatrix uModelViewMatrix;
  qenMatrix uInverseProjectionMatrix;
  qenMatrix uPrevProjection;
  qenMatrix uInverseModelViewMatrix;
  qenMatrix uPrevModelView;
  qenMatrix uRotationMatrix;
  qenMatrix uInverseRotationMatrix;
  qenMatrix uTransposedRotationMatrix;
  qenMatrix uClipMatrix;
  qenMatrix uInverseClipMatrix;
  qenMatrix uPrevClipMatrix;
  qenMatrix uNormalMatrix;
  qenVec3 uViewOrigin;
  float uViewWidth = 0.0f;
  float uViewHeight = 0.0f;
  float uZNear = 0.0f;
  float uZFar = 0.0f;
  float pad0 = 0.0f;
  float uInvFocalCoords[2] = {0.0f, 0.0f};
  float pad1[2] = {0.0f, 0.0f};
  float uFrustumCorners[4][4] = {};

  // The member list handed to the RHI when the buffer is created, in block order.
  static void GetMembers(qenArray<uniformMember_t>& members);
};
static_assert(sizeof(cUniformBufferRenderView) == 944, "the RenderView block is 944 bytes");
static_assert(offsetof(cUniformBufferRenderView, uNormalMatrix) == 768);
static_assert(offsetof(cUniformBufferRenderView, uViewOrigin) == 832);
static_assert(offsetof(cUniformBufferRenderView, uViewWidth) == 844);
static_assert(offsetof(cUniformBufferRenderView, uZFar) == 856);
static_assert(offsetof(cUniformBufferRenderView, uInvFocalCoords) == 864);
static_assert(offsetof(cUniformBufferRenderView, uFrustumCorners) == 880);

// The global "RenderView" buffer (a render resource, made before main).
qenUniformBuffer<cUniformBufferRenderView>& RenderViewUniformBuffer();

// Puts a filled block into the "RenderView" buffer: through a render command that carries
// a copy, or at once where commands run at once.
void UploadRenderViewUniforms(const cUniformBufferRenderView& block);

// Renderer start-up and restart: identity projection and model-view in the buffer, when it
// has its RHI object.
void ResetRenderViewUniforms();

enum : int32_t {
  FRUSTUM_RIGHT = 0,
  FRUSTUM_LEFT = 1,
  FRUSTUM_TOP = 2,
  FRUSTUM_BOTTOM = 3,
  FRUSTUM_FAR = 4,
  FRUSTUM_NEAR = 5,
  FRUSTUM_NUM_PLANES = 6
};

class qenRenderView {
 public:
  // Planes, points, origin, tangents and corners zero; matrices identity; the window's
  // size; fov 74 degrees, near 0.1, far 10000.
  qenRenderView();

  void SetupProjection();
  void SetupModelView();
  void BuildFrustumPlanes();
  void SetupView();

  // False when the box lies wholly outside one frustum plane (a corner exactly on a plane
  // counts as inside).
  bool BoxInFrustum(const qenBBox& box) const;
  // The same for the four world-space corners of a portal polygon.
  bool QuadInFrustum(const screenClipPoly_t& quad) const;
  bool PointsInFrustum(const qenVec3* points, int32_t count) const;
  // Window coordinates (origin top-left) and depth of a world point, clamped to the view.
  qenVec3 ProjectToWindow(const qenVec3& point) const;

  // a · p.x + b · p.y + c · p.z + d of frustum plane `plane`.
  float PlaneValue(int32_t plane, const qenVec3& p) const;

  qenPlane m_frustumPlanes[FRUSTUM_NUM_PLANES];  // right, left, top, bottom, far, near
  qenVec3 m_frustumPoints[8];
  qenVec3 m_origin;
  float m_fTanFovX = 0.0f;
  float m_fTanFovY = 0.0f;
  qenMatrix m_projection;
  qenMatrix m_modelView;
  qenMatrix m_rotation;
  qenMatrix m_clip;
  qenMatrix m_yawMatrix;
  qenMatrix m_portalBasis;
  qenMatrix m_prevProjection;
  qenMatrix m_prevModelView;
  qenMatrix m_prevRotation;
  qenMatrix m_prevClip;
  qenMatrix m_prevYawMatrix;
  qenMatrix m_prevPortalBasis;
  qenQuat m_rotationQuat;
  float m_fFov = 74.0f;
  float m_fTanHalfFov = 0.0f;
  float m_fZNear = 0.1f;
  float m_fZFar = 10000.0f;
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;
  float m_fAspect = 0.0f;
  float m_frustumCorners[4][4] = {};

  // The block SetupView sends (tests and diagnostics).
  void FillUniformBlock(cUniformBufferRenderView& block) const;
};

// Borrows the model-view matrix of the "RenderView" buffer; scopes nest last in, first out.
// Main thread only.
class qenScopedModelViewMatrix {
 public:
  void Begin(const qenMatrix& matrix);
  void End();

  qenMatrix m_matrix;
  qenMatrix m_saved;
};

// The same for the projection matrix.
class qenScopedProjectionMatrix {
 public:
  void Begin(const qenMatrix& matrix);
  void End();

  qenMatrix m_matrix;
  qenMatrix m_saved;
};
