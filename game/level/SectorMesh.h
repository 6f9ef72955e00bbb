#pragma once
// The triangulated floor and ceiling of one sector: one floor and one ceiling vertex per
// tesselator vertex at the heights of the sector's planes, three indices per triangle.
// The wall loops and the distinct edges are found once and kept, so a rebuild after
// points move only tesselates again, and a height change only rewrites vertex z.
//
// Threading: game thread only (the shared tesselator is not re-entrant).

#include <cstdint>

#include "engine/common/Array.h"
#include "engine/common/Stack.h"
#include "engine/math/Line.h"
#include "engine/math/Vector.h"

class qenArchive;
class qenBufferStream;
struct sector_s;
struct TESStesselator;

struct meshLoop_s {
  int32_t first;  // position of the loop's first wall in the loop-wall stack
  int32_t count;
  bool flag;
  int32_t zeroed[2];
  int32_t unset[2];
};

class qenSkarnSectorMesh {
 public:
  static constexpr uint32_t STACK_SIZE = 128;
  static constexpr uint32_t EDGE_BYTES = 40;
  static constexpr uint32_t LOOP_BYTES = 25;

  qenSkarnSectorMesh();

  // (Re)builds the mesh; a corrupt loop, fewer than 3 walls or a failed tesselation
  // leave the previous mesh in place.
  void CreateSectorPolygon(sector_s* sector);
  // Finds the sector's wall loops; false (nothing kept) when a loop leaves the sector's
  // walls or does not close within their count.
  bool BuildLoops(sector_s* sector);
  // Position of the edge joining p and q in either direction, appended when new.
  int AddEdge(const qenVec2& p, const qenVec2& q);
  void TesselateVertices(sector_s* sector);
  // Sets the heights of every vertex from the sector's planes.
  void UpdateHeights(const sector_s* sector);

  void Write(qenBufferStream& stream) const;
  // Replaces the mesh from the stream. Counts are checked against the bytes left and the
  // contents against the level; on damage the mesh is emptied, the reason reported and
  // false returned.
  bool Read(qenBufferStream& stream);
  // Replaces the mesh from the next block of a sector's nested archive (older layout).
  bool ReadArchive(qenArchive& archive);
  void Free();

  qenArray<qenVec3> m_floorVertices;
  qenArray<qenVec3> m_ceilingVertices;
  qenArray<int32_t> m_indices;
  qenStack<float> m_contour;
  qenStack<qenLine> m_edges;
  qenStack<int32_t> m_loopWalls;
  qenStack<meshLoop_s> m_loops;
  sector_s* m_pSector = nullptr;
};

// The tesselator all meshes share, made on first use.
TESStesselator* SectorMeshTesselator();
