/*
 * Finds the sectors visible from an eye by flooding outward from a start sector, narrowing a
 * screen rectangle at each opening. Flood resets the sectors, opens the start sector's window
 * fully and works through a queue. ScanWall projects faces and hands the overlap of face and
 * window to the next sector; linked floors and ceilings do the same through ScanLinkedPlane. After
 * its first visit a sector is queued again only when its window grows, which lets the flood end.
 * Windows, offsets and stamps live in the shared level arrays, so a new flood overwrites the last
 * one's results.
 */
#include "game/view/PortalScanner.h"

#include "engine/common/Assert.h"
#include "engine/math/Bounds.h"
#include "engine/rendering/PortalClip.h"
#include "engine/rendering/RenderView.h"
#include "game/level/Level.h"

using namespace qenSkarnLevel;

namespace {

constexpr float BIG = 1e30f;
// Heights that put the edge of an opening under a sky past the top or bottom of the screen.
constexpr float SKY_TOP = 32768.0f;
constexpr float SKY_BOTTOM = -32768.0f;
// Faces this far behind the eye are never projected.
constexpr float BEHIND_EYE = -128.0f;
// A portal this close to the eye that crosses the near plane opens the whole window.
constexpr float NEAR_PORTAL = 2.0f;
constexpr int16_t MIRROR_TILE = 504;
constexpr uint16_t WALL_PORTAL_TYPE = 501;
constexpr uint16_t WALL_SEEN = 2;

// Turned inside out, so that it overlaps no real window and the first clip given to Widen moves
// all four edges. The order is left, top, right, bottom.
void SetEmpty(float* rect) {
  rect[0] = rect[1] = BIG;
  rect[2] = rect[3] = -BIG;
}

void SetFull(sector_s::screenRect_s& window) {
  window.rect[0] = window.rect[1] = 0.0f;
  window.rect[2] = window.width;
  window.rect[3] = window.height;
}

// The result is inverted when the two don't meet: (0, 0, 10, 10) and (20, 0, 30, 10) make (20, 0,
// 10, 10). Both users run after an overlap test, so Widen isn't given such a rectangle.
void Intersect(const float* a, const float* b, float* out) {
  out[0] = a[0] > b[0] ? a[0] : b[0];
  out[1] = a[1] > b[1] ? a[1] : b[1];
  out[2] = a[2] < b[2] ? a[2] : b[2];
  out[3] = a[3] < b[3] ? a[3] : b[3];
}

// Moves each edge of `rect` outward to take in `clip`; true when one moved.
bool Widen(float* rect, const float* clip) {
  // The result is the box round both, so it can take in screen area that neither covers. Growing
  // (0, 0, 100, 100) by (50, 0, 120, 80) moves just the right edge, to 120, and returns true.
  bool moved = false;
  for (int i = 0; i < 2; i++) {
    if (clip[i] < rect[i]) {
      rect[i] = clip[i];
      moved = true;
    }
    if (clip[i + 2] > rect[i + 2]) {
      rect[i + 2] = clip[i + 2];
      moved = true;
    }
  }
  return moved;
}

qenVec3 LinkOffset(const sector_s& sector) {
  return qenVec3(sector.viewBlock[0], sector.viewBlock[1], sector.viewBlock[2]);
}

bool IsSpecialPortalWall(const wall_s& wall) {
  return wall.picnum == MIRROR_TILE ||
         (wall.extra > 0 && wall.type == WALL_PORTAL_TYPE && wall.overpicnum == MIRROR_TILE);
}

// The sector the link's far marker stands in, or null.
sector_s* LinkTarget(int targetSprite) {
  if (targetSprite < 0 || static_cast<uint32_t>(targetSprite) >= g_nSprites.Length()) {
    return nullptr;
  }
  const int sector = g_nSprites[static_cast<uint32_t>(targetSprite)]->sectnum;
  return sector >= 0 && static_cast<uint32_t>(sector) < g_nSectors.Length() ? &g_nSectors[static_cast<uint32_t>(sector)]
                                                                          : nullptr;
}

// One counter for every scanner's floods; the level arrays the last flood saw.
int32_t s_floodStamp = 0;
const sector_s* s_pLastSectors = nullptr;
uint32_t s_numLastSectors = 0;
const wallFace_s* s_pLastFaces = nullptr;
uint32_t s_numLastFaces = 0;

}  // namespace

bool PortalRect_Overlaps(const float* a, const float* b) {
  // Touching edges count as overlap: a rectangle ending at 100 meets one starting at 100.
  return !(a[2] < b[0] || a[0] > b[2] || a[3] < b[1] || a[1] > b[3]);
}

qenSkarnPortalScanner::qenSkarnPortalScanner() : m_queue(128), m_visibleSectors(128), m_specialWalls(128) {}

// The view is kept by pointer for ScanLinkedPlane, so it must live for the whole flood. bSeen is
// set along the way but not reset here, so seen sectors add up from flood to flood, and the
// automap draws from that flag.
void qenSkarnPortalScanner::Flood(const qenRenderView& view, int startSector) {
  m_numFacesProjected = 0;
  m_numPlanesProjected = 0;
  m_numSectorScans = 0;
  if (startSector < 0 || static_cast<uint32_t>(startSector) >= g_nSectors.Length()) {
    // The lists must never lead into a level that is gone.
    m_queue.Clear();
    m_visibleSectors.Clear();
    m_specialWalls.Clear();
    return;
  }
  m_queue.Clear();
  m_visibleSectors.Clear();
  m_specialWalls.Clear();
  m_pView = &view;

  // Stamps come from one counter shared by every scanner, so a face projected by an
  // earlier flood never looks projected by this one, and a face's flags are cleared when
  // its wall is scanned: the faces need their full reset only when the level changed.
  const bool newLevel = g_nSectors.Ptr() != s_pLastSectors || g_nSectors.Length() != s_numLastSectors ||
                        g_wallFaces.Ptr() != s_pLastFaces || g_wallFaces.Length() != s_numLastFaces;
  s_pLastSectors = g_nSectors.Ptr();
  s_numLastSectors = g_nSectors.Length();
  s_pLastFaces = g_wallFaces.Ptr();
  s_numLastFaces = g_wallFaces.Length();
  const int32_t numFaces = static_cast<int32_t>(g_wallFaces.Length());
  for (sector_s& sector : g_nSectors) {
    sector.viewCount = 0;
    for (sector_s::screenRect_s& window : sector.screenRects) {
      SetEmpty(window.rect);
    }
    sector.bViewVisited = false;
    sector.viewBlock[0] = sector.viewBlock[1] = sector.viewBlock[2] = 0.0f;
    sector.ceilingLinkStamp = sector.floorLinkStamp = -1;
    if (!newLevel) {
      continue;
    }
    const int32_t end = sector.faceEnd < numFaces ? sector.faceEnd : numFaces;
    for (int32_t f = sector.faceStart < 0 ? 0 : sector.faceStart; f < end; f++) {
      wallFace_s& face = g_wallFaces[static_cast<uint32_t>(f)];
      face.viewFrame = -1;
      face.flags = static_cast<int16_t>(face.flags & ~(wallFace_s::FLAG_CULLED | wallFace_s::FLAG_PORTAL_PASSED));
    }
  }

  sector_s& start = g_nSectors[static_cast<uint32_t>(startSector)];
  start.viewCount = 1;
  for (sector_s::screenRect_s& window : start.screenRects) {
    SetFull(window);
  }
  start.bViewVisited = true;
  start.bSeen = true;
  m_queue.Push(&start);
  m_visibleSectors.Push(&start);

  // Must rise before the first plane or face is looked at, since both compare their own stamp with
  // it to tell whether they were already projected in this flood.
  m_floodStamp = ++s_floodStamp;
  ScanLinkedPlanes(start, start.screenRects[sector_s::RECT_PORTAL].rect);

  // The loop goes by index because ScanWall adds to the queue while it runs. viewCount is the
  // number of the sector's queue entries still waiting.
  for (uint32_t i = 0; i < m_queue.Length(); i++) {
    sector_s& sector = *m_queue[i];
    if (sector.viewCount <= 0) {
      continue;
    }
    sector.viewCount--;
    m_numSectorScans++;
    if (!sector.HasValidWalls()) {
      continue;
    }
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      ScanWall(sector, view, g_nWalls[static_cast<uint32_t>(w)]);
    }
  }
}

void qenSkarnPortalScanner::ScanWall(sector_s& sector, const qenRenderView& view, wall_s& wall) {
  const qenLine& line = wall.GetLine();
  const qenVec3 offset = LinkOffset(sector);
  // Walls keep their level coordinates, so the eye is moved back by the sector's offset for tests
  // against them. For projection it is the other way round: the face corners get the offset added.
  const qenVec3 eye = view.m_origin - offset;
  // A negative result puts the eye behind the wall. The flags are cleared all the same, so no mark
  // from an earlier flood stays on its faces.
  if ((eye.y - line.start.y) * line.normal.y + (eye.x - line.start.x) * line.normal.x < 0.0f) {
    for (int f = wall.faceStart; f < wall.faceEnd; f++) {
      if (f >= 0 && static_cast<uint32_t>(f) < g_wallFaces.Length()) {
        wallFace_s& face = g_wallFaces[static_cast<uint32_t>(f)];
        face.flags = static_cast<int16_t>(face.flags & ~(wallFace_s::FLAG_CULLED | wallFace_s::FLAG_PORTAL_PASSED));
      }
    }
    return;
  }

  bool skipPortals = false;
  if (IsSpecialPortalWall(wall)) {
    m_specialWalls.Push(&wall);
  } else if (wall.HasVisibleLinkedPlane() && (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f)) {
    // The wall is set aside and its middle faces are not followed, so the flood does not go on
    // through it from a shifted sector.
    m_specialWalls.Push(&wall);
    skipPortals = true;
  }

  const sector_s* own = wall.GetSector();
  const bool skyAbove = own && (own->ceiling.cstat & SF_PARALLAX);
  const bool skyBelow = own && (own->floor.cstat & SF_PARALLAX);
  for (int f = wall.faceStart; f < wall.faceEnd; f++) {
    wallFace_s* pFace = GetWallFace(static_cast<uint32_t>(f));
    if (!pFace) {
      continue;
    }
    wallFace_s& face = *pFace;
    face.flags = static_cast<int16_t>(face.flags & ~(wallFace_s::FLAG_CULLED | wallFace_s::FLAG_PORTAL_PASSED));
    const bool portal = face.kind == wallFace_s::KIND_MIDDLE;
    if ((face.flags & wallFace_s::FLAG_EMPTY) || (portal && skipPortals)) {
      continue;
    }

    // A face is projected once per flood, even if its sector is scanned again with a wider window.
    // The stored rectangle stays valid because ListSector fixes the sector's offset on the first
    // visit. An early exit leaves the rectangle empty, so a later scan finds no overlap.
    if (face.viewFrame != m_floodStamp) {
      face.viewFrame = m_floodStamp;
      SetEmpty(face.viewRect);
      face.eyeDistance = face.plane.Distance(eye);
      if (face.eyeDistance <= BEHIND_EYE) {
        continue;
      }
      const qenBBox& wallBox = wall.GetBounds();
      qenBBox box;
      box.mins.Set(wallBox.mins.x, wallBox.mins.y, skyBelow ? SKY_BOTTOM : wallBox.mins.z);
      box.maxs.Set(wallBox.maxs.x, wallBox.maxs.y, skyAbove ? SKY_TOP : wallBox.maxs.z);
      box.mins += offset;
      box.maxs += offset;
      if (!view.BoxInFrustum(box)) {
        continue;
      }
      m_numFacesProjected++;
      screenClipPoly_t poly;
      ScreenClip_InitPolygon(poly);
      for (int i = 0; i < 4; i++) {
        poly.worldPoints[i] = face.corners[i] + offset;
      }
      // Corners 0 and 1 are the top edge, 2 and 3 the bottom. The sky heights replace z after the
      // offset is added, so a link cannot shift them.
      if (skyAbove) {
        poly.worldPoints[0].z = poly.worldPoints[1].z = SKY_TOP;
      }
      if (skyBelow) {
        poly.worldPoints[2].z = poly.worldPoints[3].z = SKY_BOTTOM;
      }
      ScreenClip_TransformVertex(poly, view);
      // Portal-basis y >= 0 is behind the eye.
      const uint8_t behind = poly.numPositive[1];
      if (behind == 4) {
        continue;
      }
      if (behind > 0 && face.eyeDistance <= NEAR_PORTAL) {
        face.viewRect[0] = face.viewRect[1] = 0.0f;
        face.viewRect[2] = static_cast<float>(poly.windowWidth);
        face.viewRect[3] = static_cast<float>(poly.windowHeight);
      } else {
        ScreenClip_ProjectPoint(poly, view);
        face.viewRect[0] = poly.rect.left;
        face.viewRect[1] = poly.rect.top;
        face.viewRect[2] = poly.rect.right;
        face.viewRect[3] = poly.rect.bottom;
      }
    }

    if (!FaceInWindow(sector, face)) {
      continue;
    }
    if (!portal || (wall.cstat & WF_ONEWAY)) {
      continue;
    }
    // A broken level: nothing to lead into.
    if (face.otherSector < 0) {
      qenAssertionFailed("pFace->nextSector >= 0", __FILE__, __LINE__);
      continue;
    }
    if (static_cast<uint32_t>(face.otherSector) >= g_nSectors.Length()) {
      qenAssertionFailed("pFace->nextSector < numSectors", __FILE__, __LINE__);
      continue;
    }
    sector_s& next = g_nSectors[static_cast<uint32_t>(face.otherSector)];
    // A door shut to nothing leads on only under a sky, unless the far side's sky is the
    // same sky at the same height.
    if (face.corners[3].z >= face.corners[0].z && face.corners[2].z >= face.corners[1].z) {
      const sector_s* faceSector =
          face.sector >= 0 && static_cast<uint32_t>(face.sector) < g_nSectors.Length() ? &g_nSectors[static_cast<uint32_t>(face.sector)] : own;
      // Reached when the bottom corners meet or pass the top ones on both sides, as with both at
      // 64. Under a sky the face still leads on if the next ceiling is no sky or lies at another
      // height.
      const bool open = faceSector && (faceSector->ceiling.cstat & SF_PARALLAX) &&
                        !((next.ceiling.cstat & SF_PARALLAX) && next.ceiling.z == faceSector->ceiling.z);
      if (!open) {
        continue;
      }
    }
    face.flags = static_cast<int16_t>(face.flags | wallFace_s::FLAG_PORTAL_PASSED);
    AddPortalWindow(sector, next, face.viewRect);
  }
}

bool qenSkarnPortalScanner::FaceInWindow(sector_s& sector, wallFace_s& face) {
  // Compares with the window as it is now. A face culled in one scan can pass in a later one after
  // the window has grown, which is why ScanWall clears the flags each time.
  if (!PortalRect_Overlaps(face.viewRect, sector.screenRects[sector_s::RECT_PORTAL].rect)) {
    face.flags = static_cast<int16_t>(face.flags | wallFace_s::FLAG_CULLED);
    return false;
  }
  if (face.wall >= 0 && static_cast<uint32_t>(face.wall) < g_nWalls.Length()) {
    g_nWalls[static_cast<uint32_t>(face.wall)].visibility |= WALL_SEEN;
  }
  return true;
}

void qenSkarnPortalScanner::ListSector(sector_s& sector, const qenVec3& offset) {
  // The first path to reach a sector fixes its offset for the whole flood; later ones just queue
  // it again. The flag also keeps the sector from being listed as visible twice.
  if (!sector.bViewVisited) {
    sector.bViewVisited = true;
    sector.bSeen = true;
    m_visibleSectors.Push(&sector);
    sector.viewCount = 0;
    sector.viewBlock[0] = offset.x;
    sector.viewBlock[1] = offset.y;
    sector.viewBlock[2] = offset.z;
  }
  m_queue.Push(&sector);
  sector.viewCount++;
}

void qenSkarnPortalScanner::AddPortalWindow(sector_s& sector, sector_s& next, const float* faceRect) {
  float clip[4];
  Intersect(faceRect, sector.screenRects[sector_s::RECT_PORTAL].rect, clip);
  // Runs before the early return, so the linked planes get this clip even when it adds nothing to
  // the sector's own window.
  ScanLinkedPlanes(next, clip);
  if (!Widen(next.screenRects[sector_s::RECT_PORTAL].rect, clip)) {
    return;
  }
  // The next sector takes over the offset of the one it is seen from, so a shift made by a link
  // carries on through ordinary portals.
  ListSector(next, LinkOffset(sector));
}

void qenSkarnPortalScanner::ScanLinkedPlanes(sector_s& sector, const float* window) {
  ScanLinkedPlane(sector, window, true);
  ScanLinkedPlane(sector, window, false);
}

void qenSkarnPortalScanner::ScanLinkedPlane(sector_s& sector, const float* window, bool ceiling) {
  const sector_s::planeInfo_s& plane = ceiling ? sector.ceiling : sector.floor;
  const int near = ceiling ? sector.ceilingLinkSprite : sector.floorLinkSprite;
  const int far = ceiling ? sector.ceilingLinkTarget : sector.floorLinkTarget;
  if (plane.picnum != MIRROR_TILE || near < 0 || far < 0 || m_pView == nullptr) {
    return;
  }
  sector_s* target = LinkTarget(far);
  if (!target) {
    return;
  }
  // Taken as they are, without the sector's own link offset.
  const qenVec3& eye = m_pView->m_origin;
  // An eye above the ceiling or below the floor cannot look out through that plane.
  if (ceiling ? eye.z > sector.GetZOfCeilingPlane(eye) : sector.GetZOfFloorPlane(eye) > eye.z) {
    return;
  }
  sector_s::screenRect_s& planeWindow =
      sector.screenRects[ceiling ? sector_s::RECT_CEILING_LINK : sector_s::RECT_FLOOR_LINK];
  int32_t& stamp = ceiling ? sector.ceilingLinkStamp : sector.floorLinkStamp;
  if (stamp != m_floodStamp) {
    stamp = m_floodStamp;
    m_numPlanesProjected++;
    const qenSkarnSectorMesh& mesh = sector.GetMesh();
    const qenArray<qenVec3>& vertices = ceiling ? mesh.m_ceilingVertices : mesh.m_floorVertices;
    qenBBox box;
    box.Clear();
    for (const qenVec3& v : vertices) {
      box.AddPoint(v);
    }
    // The plane's window stays empty, as Flood set it. The stamp is already current, so further
    // calls in this flood stop at the overlap test.
    if (vertices.Length() == 0 || !m_pView->BoxInFrustum(box)) {
      return;
    }
    screenClipRect_t bounds;
    ScreenClip_ProjectPolygon(bounds, *m_pView, box);
    planeWindow.rect[0] = bounds.left;
    planeWindow.rect[1] = bounds.top;
    planeWindow.rect[2] = bounds.right;
    planeWindow.rect[3] = bounds.bottom;
  }
  if (!PortalRect_Overlaps(planeWindow.rect, window)) {
    return;
  }
  // The target's own link leads back here: it carries the target into the viewer's space.
  qenVec3 moved = eye;
  // The offset is how far the target's link moves the eye: from (0, 0, 100) to (512, 0, 100) makes
  // (512, 0, 0), which ListSector stores on the first visit.
  if (ceiling) {
    target->ApplyFloorLinkOffset(moved);
  } else {
    target->ApplyCeilingLinkOffset(moved);
  }
  AddLinkedWindow(*target, planeWindow.rect, window, moved - eye);
}

// Unlike AddPortalWindow, this does not scan the new sector's own linked planes, so one link never
// leads straight into another here. The flood goes on through the sector's walls once it is taken
// from the queue.
void qenSkarnPortalScanner::AddLinkedWindow(sector_s& linked, const float* planeWindow, const float* window,
                                            const qenVec3& offset) {
  float clip[4];
  Intersect(planeWindow, window, clip);
  if (!Widen(linked.screenRects[sector_s::RECT_PORTAL].rect, clip)) {
    return;
  }
  ListSector(linked, offset);
}
