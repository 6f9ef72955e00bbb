#pragma once
// The portal scanner: which sectors of the level one view can see, and through which
// part of the screen. A flood starts in the eye's sector with the whole window, projects
// the wall faces of every sector it reaches, drops faces outside the window through which
// their sector is seen, and lets each open face (a portal) widen the window of the sector
// behind it, which is scanned in turn. Linked floors and ceilings (tile 504 with link
// markers) open the sector on the other side of the link, moved into the viewer's space
// by the link's offset. Walls that need a view of their own (mirrors, wall-to-wall portals,
// first walls of linked sectors) are collected on the way.
//
// The results live in the level's records until the next flood of any scanner: each
// sector's windows, link offset and visited flag, each face's flags, screen rectangle and
// eye distance, each wall's visibility bit; the scanner keeps the visible-sector and
// special-wall lists. A sector's mapped flag is set the first time a flood lists it.
//
// Threading: the game thread (inside the viewport's drawing); nothing is locked.

#include <cstdint>

#include "engine/common/Stack.h"
#include "engine/math/Vector.h"

class qenRenderView;
struct sector_s;
struct wall_s;
struct wallFace_s;

// Screen rectangles: left, top, right, bottom in window pixels.
bool PortalRect_Overlaps(const float* a, const float* b);

class qenSkarnPortalScanner {
 public:
  qenSkarnPortalScanner();

  // One flood for a view whose matrices and frustum are set up. A start sector outside the
  // level floods nothing and empties the lists.
  void Flood(const qenRenderView& view, int startSector);

  void ScanWall(sector_s& sector, const qenRenderView& view, wall_s& wall);
  // Clips a portal face's rectangle to the sector's window and widens the next sector's.
  void AddPortalWindow(sector_s& sector, sector_s& next, const float* faceRect);
  // Opens the sectors behind the sector's linked ceiling and floor, each plane with its
  // own eye test, window and offset, the ceiling first.
  void ScanLinkedPlanes(sector_s& sector, const float* window);
  // Widens the window of a sector seen through a linked plane; `offset` carries its
  // geometry into the viewer's space.
  void AddLinkedWindow(sector_s& linked, const float* planeWindow, const float* window, const qenVec3& offset);
  // Whether the face's rectangle overlaps the sector's window; marks the wall seen, or the
  // face culled.
  bool FaceInWindow(sector_s& sector, wallFace_s& face);

  const qenStack<sector_s*>& VisibleSectors() const { return m_visibleSectors; }
  const qenStack<wall_s*>& SpecialWalls() const { return m_specialWalls; }
  int32_t GetFloodStamp() const { return m_floodStamp; }
  // Faces and linked planes projected by the last flood (diagnostics and the benchmark).
  uint32_t GetNumFacesProjected() const { return m_numFacesProjected; }
  uint32_t GetNumPlanesProjected() const { return m_numPlanesProjected; }
  // Sector visits of the last flood (a sector is visited once per growth of its window).
  uint32_t GetNumSectorScans() const { return m_numSectorScans; }

 private:
  void ScanLinkedPlane(sector_s& sector, const float* window, bool ceiling);
  void ListSector(sector_s& sector, const qenVec3& offset);

  int32_t m_floodStamp = 0;
  qenStack<sector_s*> m_queue;
  qenStack<sector_s*> m_visibleSectors;
  qenStack<wall_s*> m_specialWalls;
  const qenRenderView* m_pView = nullptr;
  uint32_t m_numFacesProjected = 0;
  uint32_t m_numPlanesProjected = 0;
  uint32_t m_numSectorScans = 0;
};
