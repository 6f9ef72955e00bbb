#pragma once
// Portal projection and clipping: the window rectangle through which the game's portal
// scanner sees the next sector. A portal polygon of four world-space corners is expressed
// in the view's portal basis and bounded in window pixels, clipped against the view's
// frustum so that a polygon crossing the eye plane or the screen edges gets a
// conservative rectangle, never one too small.
//
// Rectangles are (left, top, right, bottom) with the origin at the window's top-left; an
// empty one has left > right or top > bottom. The window size is the platform window's
// current size, read at each call. Portal-basis coordinates: x to the left of the screen,
// y backward (in front of the eye y < 0), z up.
//
// Plain functions on plain records, game thread only. ScreenClip_ProjectPolygon works in
// static records and must not run on two threads at once. A view must have run
// SetupModelView and BuildFrustumPlanes for the frame.

#include <cstdint>

#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"

class qenRenderView;

struct screenClipRect_t {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

struct screenClipPoly_t {
  qenVec3 worldPoints[4];
  qenVec3 viewPoints[4];
  uint8_t numPositive[3] = {0, 0, 0};  // view points with x, y, z >= 0
  float minDist[3] = {0.0f, 0.0f, 0.0f};
  float fDistance = 0.0f;
  screenClipRect_t rect;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
};

// Zero points and distances, an empty rect (1e30, 1e30, -1e30, -1e30), the window's size.
void ScreenClip_InitPolygon(screenClipPoly_t& poly);

// viewPoints, numPositive, minDist and fDistance from worldPoints and the view.
void ScreenClip_TransformVertex(screenClipPoly_t& poly, const qenRenderView& view);

// Clips the polygon against one frustum plane and narrows rect to the window bounds of
// what is left; false, rect unchanged, when fewer than three points are left.
bool ScreenClip_ClipToPlane(const qenRenderView& view, int32_t plane, const screenClipPoly_t& poly,
                            screenClipRect_t& rect);

// The polygon's window rectangle into poly.rect; always true.
bool ScreenClip_ProjectPoint(screenClipPoly_t& poly, const qenRenderView& view);

// The union of the rectangles of the box's faces that are not wholly outside one frustum
// plane; empty (inverted) when there is none.
void ScreenClip_ProjectPolygon(screenClipRect_t& out, const qenRenderView& view, const qenBBox& box);
