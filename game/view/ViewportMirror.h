#pragma once
// The stencil mask of a viewport's special views (mirrors, wall-to-wall portals, linked
// planes): the screen area their shapes cover holds stencil 1, the depth there is pushed
// back to the far end of the view, and each special scene then draws only where the
// stencil holds 1.
//
// Threading: BuildSpecialShapes runs on the game thread; the rest run where render
// commands execute (the main thread, or at once when commands are off).

#include <cstdint>
#include <vector>

#include "engine/common/Stack.h"
#include "engine/math/Matrix.h"
#include "engine/math/Vector.h"

struct wall_s;

namespace qenSkarnMirrorMask {

// The shapes of the special walls in list order, numbered with one running base, and the
// link offset of each wall's sector as the main flood left it (later floods overwrite it).
struct shapes_t {
  std::vector<qenVec3> points;
  std::vector<uint32_t> indices;
  std::vector<qenVec3> linkOffsets;
};

bool IsWallPortal(const wall_s& wall);
// `eye` decides which plane of a sector with both a linked ceiling and a linked floor is
// seen.
void BuildSpecialShapes(const qenStack<wall_s*>& walls, const qenVec3& eye, shapes_t& shapes);

// The model-view that takes the window's corners (0, 0) and (width, height) beyond every
// edge of a perspective view of clip distances near and far, just in front of its far
// plane.
qenMatrix FarQuadMatrix(float zNear, float zFar);
// One window quad through FarQuadMatrix under the bound projection, with the depth and
// stencil state as set; `modelView` is put back afterwards.
void DrawFarWindowQuad(float zNear, float zFar, const qenMatrix& modelView);

// Main thread: the mask state (stencil cleared first), the shapes into the 2D batch, the
// shapes drawn and the depth inside them pushed back, and the stencil test off.
void BeginMask();
void AddShapes(const std::vector<qenVec3>& points, const std::vector<uint32_t>& indices);
void ResetDepth(float zNear, float zFar, const qenMatrix& modelView);
void EndMask();

}  // namespace qenSkarnMirrorMask
