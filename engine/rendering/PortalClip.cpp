/*
 * Turns four-corner world polygons and boxes into window-pixel bounds. A record is prepared once,
 * its worldPoints are filled in, ScreenClip_TransformVertex derives viewPoints from them, and
 * ScreenClip_ProjectPoint then writes poly.rect. That order matters, because projection reads
 * viewPoints to pick a side plane for a corner outside the frustum. Clipping works on an
 * accumulating rectangle: each plane can only shrink it. ScreenClip_ProjectPolygon runs the chain
 * on the six faces of a box and merges the rectangles of the faces that pass the view's frustum
 * test.
 */
#include "engine/rendering/PortalClip.h"

#include <cmath>

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/RenderView.h"

namespace {

// Seeds inverted bounds and minimum searches, so the first real value replaces it; coordinates
// must stay well below this size.
constexpr float BIG = 1e30f;
// A corner this far outside a plane is clipped rather than projected.
constexpr float OUTSIDE_EPSILON = -0.05f;
// Clipping one plane leaves at most six points of a quad.
constexpr int32_t MAX_CLIPPED_POINTS = 6;

void WindowSize(float& width, float& height) {
  width = 0.0f;
  height = 0.0f;
  if (qenPlatform::cApp != nullptr) {
    width = static_cast<float>(qenPlatform::cApp->GetWindowWidth());
    height = static_cast<float>(qenPlatform::cApp->GetWindowHeight());
  }
}

// Each edge is limited on its own outer side only, so a rectangle beyond the window ends up
// inverted, which means empty. With width 640, left 700 and right 800 become left 700 and right
// 640.
void ClampToWindow(screenClipRect_t& rect, float width, float height) {
  if (rect.left < 0.0f) {
    rect.left = 0.0f;
  }
  if (rect.top < 0.0f) {
    rect.top = 0.0f;
  }
  if (rect.right > width) {
    rect.right = width;
  }
  if (rect.bottom > height) {
    rect.bottom = height;
  }
}

// Rectangles that do not overlap give an inverted result: 0..100 with 200..300 yields left 200,
// right 100.
void Intersect(screenClipRect_t& rect, const screenClipRect_t& other) {
  rect.left = std::fmax(rect.left, other.left);
  rect.top = std::fmax(rect.top, other.top);
  rect.right = std::fmin(rect.right, other.right);
  rect.bottom = std::fmin(rect.bottom, other.bottom);
}

void Widen(screenClipRect_t& rect, float x, float y) {
  rect.left = std::fmin(rect.left, x);
  rect.right = std::fmax(rect.right, x);
  rect.top = std::fmin(rect.top, y);
  rect.bottom = std::fmax(rect.bottom, y);
}

}  // namespace

// Leaves numPositive and fDistance alone; ScreenClip_TransformVertex writes both. The window size
// stored here is a snapshot, while the clipping functions read the current size themselves.
void ScreenClip_InitPolygon(screenClipPoly_t& poly) {
  for (int i = 0; i < 4; i++) {
    poly.worldPoints[i].Clear();
    poly.viewPoints[i].Clear();
  }
  for (float& d : poly.minDist) {
    d = 0.0f;
  }
  poly.rect = {BIG, BIG, -BIG, -BIG};
  poly.windowWidth = qenPlatform::cApp != nullptr ? qenPlatform::cApp->GetWindowWidth() : 0;
  poly.windowHeight = qenPlatform::cApp != nullptr ? qenPlatform::cApp->GetWindowHeight() : 0;
}

void ScreenClip_TransformVertex(screenClipPoly_t& poly, const qenRenderView& view) {
  const float* b = view.m_portalBasis.m;
  for (int i = 0; i < 4; i++) {
    // The eye position is subtracted before the rotation, so b[12] to b[14] act as an extra offset
    // in the portal basis.
    const qenVec3 d = poly.worldPoints[i] - view.m_origin;
    poly.viewPoints[i].Set(b[0] * d.x + b[1] * d.y + b[2] * d.z + b[12],
                           b[4] * d.x + b[5] * d.y + b[6] * d.z + b[13],
                           b[8] * d.x + b[9] * d.y + b[10] * d.z + b[14]);
  }
  for (int axis = 0; axis < 3; axis++) {
    uint8_t positive = 0;
    float smallest = BIG;
    for (int i = 0; i < 4; i++) {
      const float value = poly.viewPoints[i][axis];
      // Zero counts as positive, so a quad lying exactly in the axis plane gives a count of 4 and
      // a distance of 0.
      if (value >= 0.0f) {
        positive++;
      }
      smallest = std::fmin(smallest, std::fabs(value));
    }
    poly.numPositive[axis] = positive;
    // Points on both sides of the axis plane: the polygon touches it.
    poly.minDist[axis] = (positive == 0 || positive == 4) ? smallest : 0.0f;
  }
  // A distance estimate without a square root, never below the true length of (mx, my, mz).
  // Distances 3, 4 and 12 give 19 - 1.5 = 17.5 against a true 13; 10, 0 and 0 give exactly 10.
  const float mx = poly.minDist[0], my = poly.minDist[1], mz = poly.minDist[2];
  poly.fDistance = mx + my + mz - 0.5f * std::fmin(mx, std::fmin(my, mz));
}

bool ScreenClip_ClipToPlane(const qenRenderView& view, int32_t plane, const screenClipPoly_t& poly,
                            screenClipRect_t& rect) {
  float values[4];
  for (int i = 0; i < 4; i++) {
    values[i] = view.PlaneValue(plane, poly.worldPoints[i]);
  }
  // Only the bounds of these points are used, so their order does not matter.
  qenVec3 points[MAX_CLIPPED_POINTS];
  int32_t count = 0;
  for (int i = 0; i < 4 && count < MAX_CLIPPED_POINTS; i++) {
    // Inside means strictly positive; a corner exactly on the plane is not kept here but comes
    // back as an edge crossing.
    if (values[i] > 0.0f) {
      points[count++] = poly.worldPoints[i];
    }
  }
  for (int a = 0; a < 4 && count < MAX_CLIPPED_POINTS; a++) {
    // The mask wraps corner 3 back to corner 0, so consecutive worldPoints must be the ends of a
    // real edge.
    const int b = (a + 1) & 3;
    if ((values[a] > 0.0f) != (values[b] > 0.0f)) {
      // Exactly one end is strictly positive, so the divisor cannot be zero. Values 3 and -1 give
      // t = 3 / 4, three quarters of the way from a to b.
      const float t = values[a] / (values[a] - values[b]);
      points[count++] = poly.worldPoints[a] + (poly.worldPoints[b] - poly.worldPoints[a]) * t;
    }
  }
  // One inside corner already yields three points, itself and two crossings, so this happens when
  // no corner is inside.
  if (count < 3) {
    return false;
  }

  float width, height;
  WindowSize(width, height);
  screenClipRect_t bounds{BIG, BIG, -BIG, -BIG};
  for (int32_t i = 0; i < count; i++) {
    const qenVec3 projected = view.ProjectToWindow(points[i]);
    // Such a point has no usable window position, so the bounds fall back to the whole window
    // rather than risk being too small.
    if (projected.z <= 0.0f) {
      bounds = {0.0f, 0.0f, width, height};
      break;
    }
    Widen(bounds, projected.x, projected.y);
  }
  ClampToWindow(bounds, width, height);
  Intersect(rect, bounds);
  return true;
}

bool ScreenClip_ProjectPoint(screenClipPoly_t& poly, const qenRenderView& view) {
  float width, height;
  WindowSize(width, height);
  screenClipRect_t rect{0.0f, 0.0f, width, height};

  bool crossesNear = false;
  for (int i = 0; i < 4; i++) {
    if (view.PlaneValue(FRUSTUM_NEAR, poly.worldPoints[i]) < 0.0f) {
      crossesNear = true;
    }
  }

  if (crossesNear) {
    // Each pass clips the original quad, not what the previous plane left, and rect collects the
    // intersection. A false result is ignored: that plane simply does not narrow rect.
    static const int32_t order[] = {FRUSTUM_NEAR, FRUSTUM_TOP, FRUSTUM_RIGHT, FRUSTUM_LEFT, FRUSTUM_BOTTOM};
    for (int32_t plane : order) {
      ScreenClip_ClipToPlane(view, plane, poly, rect);
    }
  } else {
    screenClipRect_t box{BIG, BIG, -BIG, -BIG};
    for (int i = 0; i < 4; i++) {
      bool outside = false;
      for (int32_t plane = 0; plane < FRUSTUM_NUM_PLANES; plane++) {
        if (view.PlaneValue(plane, poly.worldPoints[i]) <= OUTSIDE_EPSILON) {
          outside = true;
          break;
        }
      }
      if (outside) {
        const qenVec3& v = poly.viewPoints[i];
        int32_t side;
        // The larger of the sideways and vertical offsets picks the plane, and a tie goes to the
        // sideways one. A view point with x = 2 and z = 1 selects FRUSTUM_LEFT, since x grows to
        // the left.
        if (std::fabs(v.x) < std::fabs(v.z)) {
          side = v.z >= 0.0f ? FRUSTUM_TOP : FRUSTUM_BOTTOM;
        } else {
          side = v.x >= 0.0f ? FRUSTUM_LEFT : FRUSTUM_RIGHT;
        }
        ScreenClip_ClipToPlane(view, side, poly, rect);
        box = rect;
        continue;
      }
      const qenVec3 projected = view.ProjectToWindow(poly.worldPoints[i]);
      if (projected.z <= 0.0f) {
        box = {0.0f, 0.0f, width, height};
        break;
      }
      Widen(box, projected.x, projected.y);
    }
    Intersect(rect, box);
  }

  ClampToWindow(rect, width, height);
  poly.rect = rect;
  return true;
}

void ScreenClip_ProjectPolygon(screenClipRect_t& out, const qenRenderView& view, const qenBBox& box) {
  static screenClipPoly_t faces[6];
  // The static initialiser runs on the first call only; later calls overwrite the points and
  // recompute what depends on them.
  static const bool initialised = [] {
    for (screenClipPoly_t& face : faces) {
      ScreenClip_InitPolygon(face);
    }
    return true;
  }();
  (void)initialised;

  out = {BIG, BIG, -BIG, -BIG};

  const float x0 = box.mins.x, y0 = box.mins.y, z0 = box.mins.z;
  const float x1 = box.maxs.x, y1 = box.maxs.y, z1 = box.maxs.z;
  // Each row holds one coordinate fixed and walks round the face's edge, the corner order that
  // ScreenClip_ClipToPlane relies on.
  const qenVec3 corners[6][4] = {
      {{x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {x1, y0, z0}},
      {{x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}},
      {{x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1}},
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}},
      {{x1, y1, z1}, {x0, y1, z1}, {x0, y1, z0}, {x1, y1, z0}},
  };
  for (int f = 0; f < 6; f++) {
    for (int i = 0; i < 4; i++) {
      faces[f].worldPoints[i] = corners[f][i];
    }
    ScreenClip_TransformVertex(faces[f], view);
    ScreenClip_ProjectPoint(faces[f], view);
  }
  for (const screenClipPoly_t& face : faces) {
    if (view.QuadInFrustum(face)) {
      Widen(out, face.rect.left, face.rect.top);
      Widen(out, face.rect.right, face.rect.bottom);
    }
  }
}
