/*
 * Draws the views seen through a viewport's mirrors, wall-to-wall portals and linked planes into
 * the screen area their shapes mark in the stencil. DrawSpecialViews drives it: it gathers the
 * shapes, queues the commands that mark them and push back the depth inside, then moves or mirrors
 * a copy of the main view for each wall, floods the sectors from there and builds that wall's
 * scene. Walls, link offsets, visibility flags and scenes share one index. Link offsets and face
 * stamps of the main flood are read before the first mirror flood changes them.
 */
#include "game/view/ViewportMirror.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/math/Angle.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/RenderView.h"
#include "engine/rhi/RHI.h"
#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/view/Viewport.h"

using namespace qenSkarnLevel;

namespace {

constexpr float PI = 3.14159265f;
constexpr int16_t LINK_TILE = 504;
constexpr uint16_t WALL_PORTAL_TYPE = 501;
constexpr int32_t STENCIL_REPLACE = 0;
constexpr int32_t STENCIL_KEEP = 1;
constexpr uint8_t MASK_STENCIL = 1;
constexpr qenColor_t WHITE = {255, 255, 255, 255};

bool IsLinkedCeiling(const sector_s& sector) {
  return sector.ceiling.picnum == LINK_TILE && sector.HasCeilingLink();
}
bool IsLinkedFloor(const sector_s& sector) {
  return sector.floor.picnum == LINK_TILE && sector.HasFloorLink();
}

// Whether the flood with `stamp` found a face of the wall inside its sector's window: a
// mirror or wall-to-wall portal facing the eye but off the screen would otherwise get a
// whole view that no pixel shows.
bool ReachesScreen(const wall_s& wall, int32_t stamp) {
  for (int f = wall.faceStart; f < wall.faceEnd; f++) {
    const wallFace_s* face = GetWallFace(static_cast<uint32_t>(f));
    // The stamp is tested before the rectangle because a face this flood did not reach still holds
    // the rectangle of an earlier one. Equal edges are accepted, so a rectangle whose left and
    // right are both 5 counts as visible.
    if (face != nullptr && face->viewFrame == stamp &&
        (face->flags & (wallFace_s::FLAG_CULLED | wallFace_s::FLAG_EMPTY)) == 0 &&
        face->viewRect[2] >= face->viewRect[0] && face->viewRect[3] >= face->viewRect[1]) {
      return true;
    }
  }
  return false;
}

qenVec3 LinkOffset(const sector_s& sector) {
  return qenVec3(sector.viewBlock[0], sector.viewBlock[1], sector.viewBlock[2]);
}

void AddQuad(qenSkarnMirrorMask::shapes_t& shapes, const qenVec3* corners) {
  // The base is taken before the points go in, so the indices fit a list that already holds other
  // shapes. With 4 points present the two triangles are 7, 5, 4 and 6, 5, 7, sharing the edge
  // between corners 1 and 3.
  const uint32_t b = static_cast<uint32_t>(shapes.points.size());
  for (int i = 0; i < 4; i++) {
    shapes.points.push_back(corners[i]);
  }
  for (uint32_t i : {b + 3, b + 1, b, b + 2, b + 1, b + 3}) {
    shapes.indices.push_back(i);
  }
}

// A linked plane's polygon, moved into the viewer's space: a ceiling's triangles turned
// round, a floor's index list read from its end.
void AddPlane(qenSkarnMirrorMask::shapes_t& shapes, sector_s& sector, bool ceiling, const qenVec3& offset) {
  const qenSkarnSectorMesh& mesh = sector.GetMesh();
  const qenArray<qenVec3>& vertices = ceiling ? mesh.m_ceilingVertices : mesh.m_floorVertices;
  const uint32_t b = static_cast<uint32_t>(shapes.points.size());
  for (const qenVec3& v : vertices) {
    shapes.points.push_back(v + offset);
  }
  // Indices left over after the last whole triangle are dropped. For six indices a ceiling reads
  // positions 2, 1, 0 and then 5, 4, 3, while a floor reads 5, 4, 3 and then 2, 1, 0, so both
  // reverse the order within each triangle.
  const uint32_t count = mesh.m_indices.Length() - mesh.m_indices.Length() % 3;
  for (uint32_t t = 0; t < count; t += 3) {
    int32_t tri[3];
    for (uint32_t k = 0; k < 3; k++) {
      tri[k] = ceiling ? mesh.m_indices[t + 2 - k] : mesh.m_indices[count - 1 - t - k];
    }
    // A mesh read from a damaged save may point past its vertices: that triangle is left out.
    bool inside = true;
    for (int32_t index : tri) {
      inside = inside && index >= 0 && static_cast<uint32_t>(index) < vertices.Length();
    }
    if (!inside) {
      continue;
    }
    for (int32_t index : tri) {
      shapes.indices.push_back(b + static_cast<uint32_t>(index));
    }
  }
}

qenSkarnScene* SceneAt(qenArray<qenSkarnScene*>& scenes, uint32_t index) {
  return index < scenes.Length() ? scenes[index] : nullptr;
}

// Portal walls whose target was already reported, for the level the set belongs to (its
// map and wall array).
struct reportedWalls_t {
  const wall_s* level = nullptr;
  uint32_t numWalls = 0;
  uint32_t crc = 0;
  std::string map;
  std::vector<bool> walls;

  // Answers true once for a wall until the level changes. The array's address alone cannot
  // identify a level, since a new array may land at the same place, so the length, checksum and
  // name are compared too. A wall index outside the list answers false.
  bool FirstReport(const wall_s& wall) {
    if (level != g_nWalls.Ptr() || numWalls != g_nWalls.Length() || crc != g_mapCRC ||
        map != g_mapName.c_str()) {
      level = g_nWalls.Ptr();
      numWalls = g_nWalls.Length();
      crc = g_mapCRC;
      map = g_mapName.c_str();
      walls.assign(numWalls, false);
    }
    if (wall.index >= walls.size() || walls[wall.index]) {
      return false;
    }
    walls[wall.index] = true;
    return true;
  }
};
reportedWalls_t& ReportedWalls() {
  static reportedWalls_t s_walls;
  return s_walls;
}

}  // namespace

namespace qenSkarnMirrorMask {

bool IsWallPortal(const wall_s& wall) {
  return wall.extra > 0 && wall.type == WALL_PORTAL_TYPE && wall.overpicnum == LINK_TILE;
}

void BuildSpecialShapes(const qenStack<wall_s*>& walls, const qenVec3& eye, shapes_t& shapes) {
  shapes.points.clear();
  shapes.indices.clear();
  shapes.linkOffsets.clear();
  for (wall_s* wall : walls) {
    sector_s* sector = wall->GetSector();
    const qenVec3 offset = sector ? LinkOffset(*sector) : qenVec3();
    // An offset is pushed even for a wall without a sector, because DrawSpecialViews looks offsets
    // up by the wall's place in the list.
    shapes.linkOffsets.push_back(offset);
    if (sector != nullptr && wall->HasVisibleLinkedPlane()) {
      const bool ceiling = IsLinkedCeiling(*sector);
      const bool floor = IsLinkedFloor(*sector);
      if (ceiling && floor) {
        // Both links: each plane seen from its far side, as a link is looked through.
        const qenVec3 local = eye - offset;
        // The planes are evaluated in the sector's own space and the height is moved back by the
        // link offset: a ceiling at 50 with an offset of 100 is compared with the eye as 150. An
        // eye strictly between the two planes adds no shape.
        if (eye.z >= sector->GetZOfCeilingPlane(local) + offset.z) {
          AddPlane(shapes, *sector, true, offset);
        }
        if (eye.z <= sector->GetZOfFloorPlane(local) + offset.z) {
          AddPlane(shapes, *sector, false, offset);
        }
      } else {
        AddPlane(shapes, *sector, ceiling, offset);
      }
      continue;
    }
    // A portal wall with a neighbouring sector is marked by its third face instead of the whole
    // wall. If that face does not exist, the wall's own four corners are used.
    const int32_t opening = wall->faceStart + 2;
    if (IsWallPortal(*wall) && wall->nextsector >= 0 && opening < wall->faceEnd) {
      if (const wallFace_s* face = GetWallFace(static_cast<uint32_t>(opening))) {
        AddQuad(shapes, face->corners);
        continue;
      }
    }
    AddQuad(shapes, wall->GetVertices());
  }
}

// Needs zNear above 0 and zFar above zNear, or the divisions give no usable result. The scale 2 /
// k comes to (zFar - zNear) / (2 * zNear): for 1 and 1001, k is 0.004, the scale is 500 and the
// corner (0, 0) lands at (-499, 499, -501). The negative y scale turns the window's downward y
// into the view's upward y.
qenMatrix FarQuadMatrix(float zNear, float zFar) {
  const float k = 4.0f * zNear / (zFar - zNear);
  qenMatrix m;
  m.m[0] = 2.0f / k;
  m.m[5] = -2.0f / k;
  m.m[10] = -2.0f / k;
  m.m[12] = (k - 2.0f) / k;
  m.m[13] = (2.0f - k) / k;
  m.m[14] = -(2.0f * zNear + k) / k;
  return m;
}

void DrawFarWindowQuad(float zNear, float zFar, const qenMatrix& modelView) {
  qenRHIUniformBuffer* block = RenderViewUniformBuffer().uniformBuffer.Get();
  constexpr uint32_t offset = offsetof(cUniformBufferRenderView, uModelViewMatrix);
  const qenMatrix quad = FarQuadMatrix(zNear, zFar);
  if (block != nullptr) {
    // Just the model-view is replaced, at its offset within the block, and it has to be in place
    // before DrawTriangles sends the quad.
    block->Update(quad.m, offset, sizeof(quad.m));
  }
  const float width = qenPlatform::cApp ? static_cast<float>(qenPlatform::cApp->GetWindowWidth()) : 0.0f;
  const float height = qenPlatform::cApp ? static_cast<float>(qenPlatform::cApp->GetWindowHeight()) : 0.0f;
  qenBatchedVertices::AddQuad(0.0f, 0.0f, 0.0f, width, height, 0.0f, 0.0f, 0.0f, 0.0f, WHITE);
  qenBatchedVertices::DrawTriangles();
  // The buffer may keep no copy to read back: the view's own matrix comes with the call.
  if (block != nullptr) {
    block->Update(modelView.m, offset, sizeof(modelView.m));
  }
}

void BeginMask() {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  // The main scene's sky marks are spent once its sky is painted; clearing them keeps the
  // special scenes' own sky marks (2) apart from anything outside the masks.
  state->SetStencilMask(255);
  // The clear obeys the stencil write mask, so all eight bits are opened first.
  state->Clear(RCLEAR_STENCIL);
  // The shapes are tested against the main scene's depth but write neither depth nor colour, so
  // their unhidden pixels get stencil 1 and nothing else changes. Less-or-equal lets a shape pass
  // where it lies at the same depth as what is already drawn.
  state->SetDepthFunc(RCF_LEQUAL);
  state->SetDepthTest(true);
  state->SetDepthMask(0);
  state->SetColorMask(0);
  state->SetStencilTest(true);
  state->SetStencilMask(255);
  state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, MASK_STENCIL, 255, STENCIL_KEEP, STENCIL_KEEP,
                          STENCIL_REPLACE, STENCIL_KEEP, STENCIL_KEEP, STENCIL_REPLACE);
  // The shapes mark their pixels whichever way they turn.
  state->SetCull(false);
}

void AddShapes(const std::vector<qenVec3>& points, const std::vector<uint32_t>& indices) {
  for (const qenVec3& p : points) {
    qenBatchedVertices::AddVertex(p.x, p.y, p.z, 0.0f, 0.0f, WHITE);
  }
  // A leftover of one or two indices is ignored: seven indices give two triangles.
  for (size_t i = 0; i + 2 < indices.size(); i += 3) {
    qenBatchedVertices::AddTriangle(indices[i], indices[i + 1], indices[i + 2]);
  }
}

void ResetDepth(float zNear, float zFar, const qenMatrix& modelView) {
  qenRHIState* state = qenRHI::cState;
  if (state == nullptr) {
    return;
  }
  if (qenRHI::cShaders != nullptr) {
    qenRHI::cShaders->BindDefaultShader();
  }
  // The shapes queued by AddShapes are drawn here, under the state BeginMask set, so the stencil
  // marks are complete before that state changes.
  qenBatchedVertices::DrawTriangles();
  // The depth test stays on with a function that always passes, since no depth is written while
  // the test is off. The stencil must equal 1 and is write-protected, and colour is still masked,
  // so the quad replaces the depth inside the shapes and nothing else.
  state->SetDepthFunc(RCF_ALWAYS);
  state->SetDepthTest(true);
  state->SetDepthMask(1);
  state->SetStencilTest(true);
  state->SetStencilMask(0);
  state->SetStencilFuncOp(RCF_EQUAL, RCF_EQUAL, MASK_STENCIL, 255, STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP,
                          STENCIL_KEEP, STENCIL_KEEP, STENCIL_KEEP);
  DrawFarWindowQuad(zNear, zFar, modelView);
  state->SetColorMask(1);
  state->SetDepthFunc(RCF_LEQUAL);
  state->SetDepthMask(0);
  state->SetStencilMask(255);
  state->SetStencilFuncOp(RCF_ALWAYS, RCF_ALWAYS, MASK_STENCIL, 255, STENCIL_KEEP, STENCIL_KEEP,
                          STENCIL_REPLACE, STENCIL_KEEP, STENCIL_KEEP, STENCIL_REPLACE);
}

void EndMask() {
  if (qenRHI::cState != nullptr) {
    qenRHI::cState->SetStencilTest(false);
  }
}

}  // namespace qenSkarnMirrorMask

// ---------------------------------------------------------------------------------------
// The viewport's special views.

void qenSkarnViewport::DrawSpecialViews() {
  const qenStack<wall_s*>& walls = m_mainScanner.SpecialWalls();
  if (walls.IsEmpty() || m_pPlayer == nullptr) {
    return;
  }
  // Scenes are reused from frame to frame; the list grows when there are more special walls than
  // before, and slot i serves wall i.
  while (m_mirrorScenes.Length() < walls.Length()) {
    m_mirrorScenes.Append(new qenSkarnScene());
  }
  qenSkarnMirrorMask::shapes_t shapes;
  qenSkarnMirrorMask::BuildSpecialShapes(walls, m_renderView.m_origin, shapes);
  // Read before the vectors are moved away below. The command owns the points because it may run
  // after this function has returned, while the link offsets stay here for the loop.
  const bool anyShape = !shapes.points.empty();
  EnqueueRenderCommand([] { qenSkarnMirrorMask::BeginMask(); });
  if (anyShape) {
    EnqueueRenderCommand([points = std::move(shapes.points), indices = std::move(shapes.indices)] {
      qenSkarnMirrorMask::AddShapes(points, indices);
    });
    EnqueueRenderCommand(
        [zNear = m_renderView.m_fZNear, zFar = m_renderView.m_fZFar, modelView = m_renderView.m_modelView] {
          qenSkarnMirrorMask::ResetDepth(zNear, zFar, modelView);
        });
  }

  // Read before any special flood projects the faces again.
  const int32_t mainStamp = m_mainScanner.GetFloodStamp();
  // A linked plane counts as on screen without a face test, since its shape is the plane's polygon
  // and not the wall. A portal wall is tested by its faces even if its sector has a visible linked
  // plane.
  std::vector<bool> onScreen(walls.Length());
  for (uint32_t i = 0; i < walls.Length(); i++) {
    onScreen[i] = walls[i]->HasVisibleLinkedPlane() && !qenSkarnMirrorMask::IsWallPortal(*walls[i])
                      ? true
                      : ReachesScreen(*walls[i], mainStamp);
  }

  // The special-wall list belongs to the main scanner; the mirror scanner's floods leave
  // it alone but overwrite every sector's link offset.
  for (uint32_t i = 0; i < walls.Length(); i++) {
    wall_s& wall = *walls[i];
    qenSkarnScene& scene = *m_mirrorScenes[i];
    // Each wall starts from a fresh copy, so a moved origin or a mirrored projection does not
    // carry over to the next.
    qenRenderView view = m_renderView;
    bool flip = false;
    if (!onScreen[i]) {
      continue;
    }
    if (qenSkarnMirrorMask::IsWallPortal(wall)) {
      DrawPortalView(view, wall, i);
    } else if (wall.HasVisibleLinkedPlane()) {
      // The shapes were moved by adding the link offset; the eye goes the other way, into the
      // linked sector's own space. With an offset of 100 in z, an eye at 150 looks from 50.
      view.m_origin = view.m_origin - shapes.linkOffsets[i];
      OrientView(view, m_yawInterpolant.Get(), m_pitchInterpolant.Get(), m_rollInterpolant.Get());
      m_mirrorScanner.Flood(view, wall.sectorOwner);
      scene.SetTint(0, 0);
    } else {
      DrawMirrorView(view, wall, i);
      flip = true;
    }
    // SetupView comes once origin, angles and projection are final. Build has to follow before the
    // next wall's flood, because the walls share one scanner and that flood replaces its sector
    // list.
    view.SetupView();
    scene.Build(m_pPlayer, nullptr, view, m_mirrorScanner.VisibleSectors(), true, m_bChaseCamera,
                m_pPlayer->m_bBeastVision, flip);
  }
  EnqueueRenderCommand([] { qenSkarnMirrorMask::EndMask(); });
}

void qenSkarnViewport::DrawMirrorView(qenRenderView& view, wall_s& wall, uint32_t index) {
  const qenLine& line = wall.GetLine();
  const float nx = line.unitNormal.x, ny = line.unitNormal.y;
  const float cx = (line.start.x + line.end.x) * 0.5f;
  const float cy = (line.start.y + line.end.y) * 0.5f;
  qenVec3 eye = view.m_origin;
  // The eye is reflected along one axis, the one the wall's normal leans towards, and a tie goes
  // to y. For a wall centred at x 10, an eye at 4 moves to 16.
  if (std::fabs(nx) > std::fabs(ny)) {
    eye.x = cx - (eye.x - cx);
  } else {
    eye.y = cy - (eye.y - cy);
  }
  view.m_origin = eye;

  const qenAngle wallAngle(std::atan2(nx, ny) + PI);
  // The difference is measured against the main view, whose angles are still untouched. The yaw
  // turns by PI plus twice that difference, so at 0 the new view looks straight back. Roll changes
  // sign since a mirrored picture leans the other way.
  const float d = wallAngle.Diff(ForwardAngle(m_renderView));
  OrientView(view, m_yawInterpolant.Get() + PI + 2.0f * d, m_pitchInterpolant.Get(),
             -m_rollInterpolant.Get());
  m_mirrorScanner.Flood(view, wall.sectorOwner);

  // The negative aspect mirrors the picture left to right.
  view.m_projection = qenMatrix::Perspective(-view.m_fAspect, view.m_fFov, view.m_fZNear, view.m_fZFar);
  // The projection was just rebuilt from aspect, field of view and clip distances alone, so the
  // view's shift has to be subtracted again.
  view.m_projection.m[9] -= m_shiftInterpolant.Get();
  if (qenSkarnScene* scene = SceneAt(m_mirrorScenes, index)) {
    scene->SetTint(0, 0);
  }
}

void qenSkarnViewport::DrawPortalView(qenRenderView& view, wall_s& wall, uint32_t index) {
  qenSkarnScene* scene = SceneAt(m_mirrorScenes, index);
  const int32_t numWalls = static_cast<int32_t>(g_nWalls.Length());
  if (wall.hitag < 0 || wall.hitag >= numWalls) {
    // Level data: a broken target gets no view, and the level is named once.
    qenAssertionFailed(
        "pMirrorWall->hitag >= 0 && pMirrorWall->hitag < (int16_t)qenSkarnLevel::g_nWalls.Length()", __FILE__,
        __LINE__);
    if (ReportedWalls().FirstReport(wall)) {
      qenSkarnDeveloperMessages::Warning(
          "qenSkarnViewport::DrawPortalView: wall %u targets wall %d, which is not in the level\n",
          wall.index, wall.hitag);
    }
    // The caller builds the scene even for a broken target. Without this flood the scanner would
    // still hold the previous wall's sectors.
    m_mirrorScanner.Flood(view, -1);
    if (scene != nullptr) {
      scene->SetTint(0, 0);
    }
    return;
  }
  wall_s& target = g_nWalls[static_cast<uint32_t>(wall.hitag)];
  const qenLine& from = wall.GetLine();
  const qenVec2 fromEnd = from.end;
  const qenLine& to = target.GetLine();
  qenVec3 eye = view.m_origin;
  // The end of this wall is matched with the start of the target, as two walls facing each other
  // run in opposite directions. From an end at (10, 0) to a start at (50, 20) the eye moves by
  // (40, 20).
  eye.x += to.start.x - fromEnd.x;
  eye.y += to.start.y - fromEnd.y;
  const sector_s* own = wall.GetSector();
  const sector_s* next = wall.nextsector >= 0 && wall.nextsector < static_cast<int32_t>(g_nSectors.Length())
                             ? &g_nSectors[static_cast<uint32_t>(wall.nextsector)]
                             : nullptr;
  if (own != nullptr && next != nullptr) {
    // Level heights grow downwards, 128 to one view unit. With this sector's floor at -1280 and
    // the neighbour's at 0, the eye rises by 10. Without a valid neighbour the height is left
    // alone.
    eye.z += (-static_cast<float>(own->floor.z) / 128.0f) - (-static_cast<float>(next->floor.z) / 128.0f);
  }
  view.m_origin = eye;

  // A target wall with a zero normal has no direction to measure, so angle 0 is used.
  const bool noNormal = to.normal.x == 0.0f && to.normal.y == 0.0f;
  const qenAngle targetAngle(noNormal ? 0.0f : std::atan2(to.unitNormal.x, to.unitNormal.y));
  const float d = targetAngle.Diff(ForwardAngle(m_renderView));
  OrientView(view, -m_yawInterpolant.Get() - 2.0f * d, m_pitchInterpolant.Get(), m_rollInterpolant.Get());
  m_mirrorScanner.Flood(view, target.sectorOwner);
  if (scene != nullptr) {
    scene->SetTint(target.pal, target.shade);
  }
}
