/*
 * Turns a sector's walls into floor and ceiling triangles and carries the result to and from a
 * flat byte stream, or in from a nested archive. A build chains walls into loops, unless loops are
 * already present, and feeds them to one shared tesselator; each resulting point then gets a floor
 * and a ceiling height from the sector. Both surfaces therefore share one index list, and heights
 * can be refreshed without new triangles. Loops refer to walls by level index, so the level's
 * sectors and walls must be loaded before a build or a read. A failed read leaves the mesh empty
 * and without a sector.
 */
#include "game/level/SectorMesh.h"

#include <bit>
#include <cstring>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/level/Level.h"
#include "game/level/Tesselator.h"

using namespace qenSkarnLevel;

// Created on first use and then shared by all meshes, so two builds must not run at the same time.
// The result can be null if creation fails, which TesselateVertices checks.
TESStesselator* SectorMeshTesselator() {
  static TESStesselator* g_pTesselator = nullptr;
  if (!g_pTesselator) {
    g_pTesselator = tessNewTess(nullptr);
    QEN_ASSERT(g_pTesselator);
  }
  return g_pTesselator;
}

qenSkarnSectorMesh::qenSkarnSectorMesh()
    : m_contour(STACK_SIZE), m_edges(STACK_SIZE), m_loopWalls(STACK_SIZE), m_loops(STACK_SIZE) {}

namespace {

// Makes room for `count` elements before the pushes of a build: an empty stack gets one
// block of that size instead of the default block (a level holds thousands of meshes,
// and blocks far larger than their walls cost the allocator and the page faults more
// than the build). The stack's own step stays for later growth.
template <typename T>
void Presize(qenStack<T>& stack, uint32_t count) {
  if (count == 0 || stack.Allocated() >= count || !stack.IsEmpty()) {
    return;
  }
  // The normal step is saved here because SetStackSize also governs later growth. The single Push
  // makes the stack allocate its block, and Clear drops that element again.
  const uint32_t step = stack.StackSize();
  stack.Free();
  stack.SetStackSize(count);
  stack.Push();
  stack.Clear();
  stack.SetStackSize(step);
}

}  // namespace

void qenSkarnSectorMesh::CreateSectorPolygon(sector_s* sector) {
  m_pSector = sector;
  if (!sector->HasValidWalls()) {
    return;
  }
  for (int w = sector->wallptr; w < sector->wallptr + sector->wallnum; w++) {
    wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
    // BuildLoops takes -1 as "not yet in a loop", so the walls must be reset before it runs.
    wall.loopState = -1;
    // Equal neighbours on both sides mean a loop of just two walls, which encloses no area.
    if (wall.prevPoint == wall.point2) {
      qenPlatform::cApp->Warning(
          "qenSkarnSectorMesh::CreateSectorPolygon: Sector %i is corrupted (its okay to blame Tessary...)\n",
          sector->index);
      return;
    }
  }
  if (sector->wallnum < 3) {
    return;
  }
  // Loops left from an earlier build or a read are kept, and only the triangles are made anew.
  // Call Free first if the wall links have changed.
  if (m_loops.IsEmpty()) {
    m_edges.Clear();
    m_loopWalls.Clear();
    // A loop has at least three walls; each wall adds at most one edge and one loop wall.
    const uint32_t walls = static_cast<uint32_t>(sector->wallnum);
    Presize(m_edges, walls);
    Presize(m_loopWalls, walls + 1);
    Presize(m_loops, walls / 3);
    if (!BuildLoops(sector)) {
      // A failed build may have stored some loops already. They are dropped so that the next call
      // does not mistake them for a finished set.
      m_edges.Clear();
      m_loopWalls.Clear();
      m_loops.Clear();
      qenPlatform::cApp->Warning(
          "qenSkarnSectorMesh::CreateSectorPolygon: Sector %i is corrupted (its okay to blame Tessary...)\n",
          sector->index);
      return;
    }
  }
  TesselateVertices(sector);
  if (m_floorVertices.IsEmpty() && m_ceilingVertices.IsEmpty()) {
    qenPlatform::cApp->Warning("qenSkarnSectorMesh::CreateSectorPolygon: No polygon created for sector %i\n",
                               sector->index);
  }
}

// Starts a loop at the lowest unvisited wall and follows point2 until it is back there, then looks
// for the next start. Walls 10 to 16 forming a ring of four and a ring of three give loops {first
// 0, count 4} and {first 4, count 3}. Returns false when a chain leaves the sector or runs longer
// than its wall count.
bool qenSkarnSectorMesh::BuildLoops(sector_s* sector) {
  const int first = sector->wallptr;
  const int end = sector->wallptr + sector->wallnum;
  for (;;) {
    int b = -1;
    for (int w = first; w < end; w++) {
      if (g_nWalls[static_cast<uint32_t>(w)].loopState == -1) {
        b = w;
        break;
      }
    }
    if (b < 0) {
      return true;
    }
    meshLoop_s& loop = m_loops.Push();
    loop = meshLoop_s{static_cast<int32_t>(m_loopWalls.Length()), 0, false, {0, 0}, {0, 0}};
    const uint32_t loopIndex = m_loops.Length() - 1;
    int a = b;
    int pushes = 0;
    // A well-formed loop closes within the sector's wall count.
    for (;;) {
      if (pushes > sector->wallnum) {
        return false;
      }
      m_loopWalls.Push(a);
      pushes++;
      if (pushes > 1 && a == b) {
        break;
      }
      wall_s& p = g_nWalls[static_cast<uint32_t>(a)];
      // Marking the wall keeps it from starting another loop, which is also what ends the outer
      // search.
      p.loopState = 1;
      a = p.point2;
      // A later loop that runs into the sector's first wall is closed at its own start, instead of
      // walking the first loop again.
      if (a == first && b != first) {
        a = b;
      }
      if (a < first || a >= end) {
        return false;
      }
      const qenVec3* corners = p.GetVertices();
      AddEdge(qenVec2(corners[2].x, corners[2].y), qenVec2(corners[3].x, corners[3].y));
      if (a == b) {
        break;
      }
    }
    m_loops[loopIndex].count = pushes;
  }
}

// Returns the index of a matching edge, or adds a new one. Direction does not matter: (0,0)-(64,0)
// and (64,0)-(0,0) share one entry, so there can be fewer edges than walls. The comparison is
// exact, so points must be bit-equal in value to match, apart from the sign of zero.
int qenSkarnSectorMesh::AddEdge(const qenVec2& p, const qenVec2& q) {
  for (uint32_t i = 0; i < m_edges.Length(); i++) {
    const qenLine& e = m_edges[i];
    if ((e.start.x == p.x && e.start.y == p.y && e.end.x == q.x && e.end.y == q.y) ||
        (e.start.x == q.x && e.start.y == q.y && e.end.x == p.x && e.end.y == p.y)) {
      return static_cast<int>(i);
    }
  }
  m_edges.Push(qenLine(p.x, p.y, q.x, q.y));
  return static_cast<int>(m_edges.Length() - 1);
}

void qenSkarnSectorMesh::TesselateVertices(sector_s* sector) {
  TESStesselator* tess = SectorMeshTesselator();
  if (!tess) {
    return;
  }
  m_contour.Clear();
  // Three floats for each loop wall, so a sector with 7 loop walls reserves 21.
  Presize(m_contour, 3 * m_loopWalls.Length());
  for (uint32_t l = 0; l < m_loops.Length(); l++) {
    const meshLoop_s& loop = m_loops[l];
    const uint32_t start = m_contour.Length();
    for (int32_t i = 0; i < loop.count; i++) {
      const int32_t w = m_loopWalls[static_cast<uint32_t>(loop.first + i)];
      const qenVec3* corners = g_nWalls[static_cast<uint32_t>(w)].GetVertices();
      m_contour.Push(corners[0].x);
      m_contour.Push(corners[0].y);
      m_contour.Push(0.0f);
    }
    // The pointer is taken only after the loop's points are pushed, since a push can move the
    // block. The stride of 12 bytes is three floats, and the library copies the points, so later
    // growth does no harm.
    tessAddContour(tess, 3, m_contour.Ptr() + start, 12, loop.count);
  }
  // The positive rule keeps areas with a winding number above zero. An outer loop counts +1 and a
  // hole running the other way -1, so the hole sums to 0 and stays open. With no normal given, the
  // library picks one for which the total signed area is not negative.
  if (tessTesselate(tess, TESS_WINDING_POSITIVE, TESS_POLYGONS, 3, 3, nullptr) != 1) {
    qenPlatform::cApp->Warning("qenSkarnSectorMesh::TesselateVertices: Couldn't tesselate sector %i\n",
                               sector->index);
    return;
  }
  const int n = tessGetVertexCount(tess);
  if (n < 1) {
    return;
  }
  // The tesselator may add points where edges cross or merge equal ones, so the count comes from
  // its result and not from the number of walls.
  const uint32_t count = static_cast<uint32_t>(n);
  for (qenArray<qenVec3>* vertices : {&m_floorVertices, &m_ceilingVertices}) {
    if (vertices->Length() != count) {
      vertices->Clear();
      vertices->SetLength(count);
    }
  }
  const float* points = tessGetVertices(tess);
  for (uint32_t i = 0; i < count; i++) {
    const float x = points[i * 3], y = points[i * 3 + 1];
    float c = 0.0f, f = 0.0f;
    // Both lists get the same x and y at the same index, which lets one index list serve floor and
    // ceiling.
    sector->GetCeilingFloorZ(x, y, &c, &f);
    m_floorVertices[i] = qenVec3(x, y, f);
    m_ceilingVertices[i] = qenVec3(x, y, c);
  }
  // Polygons are limited to three corners, so an element is a triangle: a square room gives 2
  // elements and 6 indices.
  const uint32_t indexCount = static_cast<uint32_t>(tessGetElementCount(tess)) * 3;
  const int* elements = tessGetElements(tess);
  m_indices.Clear();
  m_indices.SetLength(indexCount);
  for (uint32_t i = 0; i < indexCount; i++) {
    m_indices[i] = elements[i];
  }
}

// Recomputes z alone from the sector's present planes, leaving x, y and the indices as they are.
// That is enough when planes move or tilt; a wall that moves sideways needs a new tesselation.
void qenSkarnSectorMesh::UpdateHeights(const sector_s* sector) {
  for (uint32_t i = 0; i < m_floorVertices.Length() && i < m_ceilingVertices.Length(); i++) {
    float c = 0.0f, f = 0.0f;
    sector->GetCeilingFloorZ(m_floorVertices[i].x, m_floorVertices[i].y, &c, &f);
    m_ceilingVertices[i].z = c;
    m_floorVertices[i].z = f;
  }
}

// Leaves m_pSector as it was; Damaged clears it separately.
void qenSkarnSectorMesh::Free() {
  m_floorVertices.Clear();
  m_ceilingVertices.Clear();
  m_indices.Clear();
  m_contour.Free();
  m_edges.Free();
  m_loopWalls.Free();
  m_loops.Free();
}

namespace {

// The stream is little-endian on every platform: 0x01020304 is stored as 04 03 02 01. memcpy also
// allows p to be unaligned, which the 25-byte loop records need.
void StoreU32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, 4);
  } else {
    for (int i = 0; i < 4; i++) {
      p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
}

uint32_t LoadU32(const uint8_t* p) {
  uint32_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, 4);
  } else {
    // The top byte is widened to unsigned before the shift, since a value of 128 or more moved up
    // by 24 does not fit in a signed int.
    v = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  return v;
}

int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

float LoadF32(const uint8_t* p) {
  const uint32_t bits = LoadU32(p);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

qenVec2 LoadVec2(const uint8_t* p) { return qenVec2(LoadF32(p), LoadF32(p + 4)); }

// The next n bytes of the stream, which the caller has checked are there: in place when
// the stream shows its memory, else copied into scratch.
const uint8_t* TakeBytes(qenBufferStream& s, uint64_t n, std::vector<uint8_t>& scratch) {
  // When the bytes are copied, the pointer leads into scratch and the next call may overwrite
  // them, so a block must be decoded before the next one is taken.
  if (const uint8_t* at = s.GetCurrentPointer()) {
    s.SetOffset(s.GetOffset() + n);
    return at;
  }
  scratch.resize(n);
  s.ReadBytes(scratch.data(), n);
  return scratch.data();
}

// Pushes `count` values onto a stack allocated once at that size (the stack's own step
// stays for later growth).
template <typename T, typename Load>
void PushAll(qenStack<T>& stack, uint32_t count, Load load) {
  const uint32_t step = stack.StackSize();
  // A count of 0 keeps the usual step, so the stack is not left with a block size of zero.
  stack.SetStackSize(count > 0 ? count : step);
  for (uint32_t i = 0; i < count; i++) {
    load(stack.Push(), i);
  }
  stack.SetStackSize(step);
}

// A count read from the stream that fits in the bytes left at `bytesEach` each.
bool ReadCount(qenBufferStream& s, uint64_t bytesEach, uint32_t& count) {
  if (!s.HasBytesLeft(4)) {
    return false;
  }
  count = s.ReadUInt();
  // Checking the count against the remaining bytes stops a damaged value from causing a huge
  // allocation. The product is taken in 64 bits: 400000000 vertices at 12 bytes would wrap in 32.
  return s.HasBytesLeft(uint64_t{count} * bytesEach);
}

// Returns false in all cases, so a reader can report, empty the half-filled mesh and leave in one
// statement.
bool Damaged(qenSkarnSectorMesh& mesh, const char* what) {
  qenPlatform::cApp->Warning("qenSkarnSectorMesh::Read: damaged %s\n", what);
  mesh.Free();
  mesh.m_pSector = nullptr;
  return false;
}

}  // namespace

// Field order and widths must match Read exactly, as the stream holds counts but no tags.
void qenSkarnSectorMesh::Write(qenBufferStream& s) const {
  // Assembled here and handed over in one write: a level holds thousands of meshes.
  // One buffer per thread, reused: no allocation per mesh.
  thread_local std::vector<uint8_t> out;
  // The 32 bytes are seven counts and the sector index at 4 bytes each. Any field added below must
  // be added here too, or the writes would run past the buffer; the assertion at the end compares
  // the two sizes.
  out.resize(32 + 12 * size_t{m_floorVertices.Length()} + 12 * size_t{m_ceilingVertices.Length()} +
             4 * size_t{m_indices.Length()} + 4 * size_t{m_contour.Length()} + EDGE_BYTES * size_t{m_edges.Length()} +
             4 * size_t{m_loopWalls.Length()} + LOOP_BYTES * size_t{m_loops.Length()});
  uint8_t* p = out.data();
  auto u32 = [&p](uint32_t v) {
    StoreU32(p, v);
    p += 4;
  };
  auto f32 = [&u32](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    u32(bits);
  };
  for (const qenArray<qenVec3>* vertices : {&m_floorVertices, &m_ceilingVertices}) {
    u32(vertices->Length());
    for (const qenVec3& v : *vertices) {
      f32(v.x);
      f32(v.y);
      f32(v.z);
    }
  }
  u32(m_indices.Length());
  for (int32_t i : m_indices) {
    u32(static_cast<uint32_t>(i));
  }
  u32(m_contour.Length());
  for (float f : m_contour) {
    f32(f);
  }
  u32(m_edges.Length());
  for (const qenLine& e : m_edges) {
    for (const qenVec2* v : {&e.start, &e.end, &e.direction, &e.normal, &e.unitNormal}) {
      f32(v->x);
      f32(v->y);
    }
  }
  u32(m_loopWalls.Length());
  for (int32_t w : m_loopWalls) {
    u32(static_cast<uint32_t>(w));
  }
  u32(m_loops.Length());
  for (const meshLoop_s& loop : m_loops) {
    u32(static_cast<uint32_t>(loop.first));
    u32(static_cast<uint32_t>(loop.count));
    *p++ = loop.flag ? 1 : 0;
    u32(static_cast<uint32_t>(loop.zeroed[0]));
    u32(static_cast<uint32_t>(loop.zeroed[1]));
    // Zeros go out even if ReadArchive filled loop.unset, so those two values do not survive a
    // round trip through the stream.
    u32(0);  // never set
    u32(0);
  }
  u32(m_pSector ? m_pSector->index : 0);
  QEN_ASSERT(p == out.data() + out.size());
  s.WriteBytes(out.data(), out.size());
}

// Rebuilds the mesh from the layout Write produces, checking counts and references along the way.
// g_nSectors must be loaded already, because the sector index and the wall range are checked
// against it.
bool qenSkarnSectorMesh::Read(qenBufferStream& s) {
  Free();
  std::vector<uint8_t> scratch;
  uint32_t count = 0;
  const uint8_t* p = nullptr;
  for (qenArray<qenVec3>* vertices : {&m_floorVertices, &m_ceilingVertices}) {
    if (!ReadCount(s, 12, count)) {
      return Damaged(*this, "vertex count");
    }
    p = TakeBytes(s, 12ull * count, scratch);
    vertices->SetLength(count);
    for (uint32_t i = 0; i < count; i++, p += 12) {
      (*vertices)[i] = qenVec3(LoadF32(p), LoadF32(p + 4), LoadF32(p + 8));
    }
  }
  // Indices are checked only against the floor list but are used for both, so the two lengths must
  // agree.
  if (m_floorVertices.Length() != m_ceilingVertices.Length()) {
    return Damaged(*this, "vertex counts");
  }
  if (!ReadCount(s, 4, count) || count % 3 != 0) {
    return Damaged(*this, "index count");
  }
  p = TakeBytes(s, 4ull * count, scratch);
  m_indices.SetLength(count);
  for (uint32_t i = 0; i < count; i++, p += 4) {
    m_indices[i] = LoadI32(p);
    // The sign is tested before the cast, and the upper bound is the vertex count itself: with 4
    // vertices the valid indices are 0 to 3.
    if (m_indices[i] < 0 || static_cast<uint32_t>(m_indices[i]) >= m_floorVertices.Length()) {
      return Damaged(*this, "index");
    }
  }
  if (!ReadCount(s, 4, count)) {
    return Damaged(*this, "contour count");
  }
  p = TakeBytes(s, 4ull * count, scratch);
  PushAll(m_contour, count, [p](float& f, uint32_t i) { f = LoadF32(p + 4 * i); });
  if (!ReadCount(s, EDGE_BYTES, count)) {
    return Damaged(*this, "edge count");
  }
  // One 40-byte edge: start, end, direction, normal, unit normal.
  p = TakeBytes(s, uint64_t{EDGE_BYTES} * count, scratch);
  PushAll(m_edges, count, [p](qenLine& e, uint32_t i) {
    const uint8_t* edge = p + EDGE_BYTES * i;
    e.start = LoadVec2(edge);
    e.end = LoadVec2(edge + 8);
    e.direction = LoadVec2(edge + 16);
    e.normal = LoadVec2(edge + 24);
    e.unitNormal = LoadVec2(edge + 32);
  });
  if (!ReadCount(s, 4, count)) {
    return Damaged(*this, "loop-wall count");
  }
  p = TakeBytes(s, 4ull * count, scratch);
  PushAll(m_loopWalls, count, [p](int32_t& w, uint32_t i) { w = LoadI32(p + 4 * i); });
  if (!ReadCount(s, LOOP_BYTES, count)) {
    return Damaged(*this, "loop count");
  }
  p = TakeBytes(s, uint64_t{LOOP_BYTES} * count, scratch);
  PushAll(m_loops, count, [p](meshLoop_s& loop, uint32_t i) {
    const uint8_t* at = p + LOOP_BYTES * i;
    loop.first = LoadI32(at);
    loop.count = LoadI32(at + 4);
    loop.flag = at[8] == 1;
    // The one-byte flag leaves the fields after it at odd offsets such as 9 and 13, which LoadI32
    // can handle.
    loop.zeroed[0] = LoadI32(at + 9);
    loop.zeroed[1] = LoadI32(at + 13);
    loop.unset[0] = loop.unset[1] = 0;  // bytes 17-24 are never set
  });
  for (const meshLoop_s& loop : m_loops) {
    // The sum is taken in 64 bits so that two large values cannot overflow. With 7 loop walls,
    // first 4 and count 3 just fit, while count 4 is refused.
    if (loop.first < 0 || loop.count < 0 ||
        static_cast<uint64_t>(loop.first) + static_cast<uint64_t>(loop.count) > m_loopWalls.Length()) {
      return Damaged(*this, "loop");
    }
  }
  if (!s.HasBytesLeft(4)) {
    return Damaged(*this, "sector index");
  }
  const uint32_t index = s.ReadUInt();
  if (index >= g_nSectors.Length()) {
    return Damaged(*this, "sector index");
  }
  m_pSector = &g_nSectors[index];
  const sector_s& sector = *m_pSector;
  // TesselateVertices indexes g_nWalls with these values unchecked, so each must lie within the
  // sector's own walls.
  for (int32_t w : m_loopWalls) {
    if (w < sector.wallptr || w >= sector.wallptr + sector.wallnum) {
      return Damaged(*this, "loop wall");
    }
  }
  return true;
}

namespace {

// Block `block` of the archive as a nested archive.
bool NestedBlock(const qenArchive& archive, int32_t block, qenArchive& out) {
  // An index past the last block, missing data and an empty block all count as failure.
  int32_t size = 0;
  const uint8_t* data = block < archive.GetBlockCount() ? archive.GetBlockData(block, &size) : nullptr;
  return data && size > 0 && out.SetView(data, static_cast<uint64_t>(size));
}

// Every block of the nested archive `block`, each exactly `bytes` long, handed to fn.
template <typename Fn>
bool ForEachBlock(const qenArchive& archive, int32_t block, int32_t bytes, Fn fn) {
  qenArchive nested;
  if (!NestedBlock(archive, block, nested)) {
    return false;
  }
  for (int32_t i = 0; i < nested.GetBlockCount(); i++) {
    int32_t size = 0;
    const uint8_t* data = nested.GetBlockData(i, &size);
    // Only a shorter block is refused. A longer one passes, and the callbacks here read just its
    // leading bytes.
    if (!data || size < bytes) {
      return false;
    }
    qenBufferStreamDirect stream(const_cast<uint8_t*>(data), static_cast<uint64_t>(size));
    if (!fn(stream, nested, i)) {
      return false;
    }
  }
  return true;
}

// Leaves out untouched on failure, so the caller's starting value remains.
bool ReadIntBlock(const qenArchive& archive, int32_t block, int32_t& out) {
  int32_t size = 0;
  const uint8_t* data = block < archive.GetBlockCount() ? archive.GetBlockData(block, &size) : nullptr;
  if (!data || size < 4) {
    return false;
  }
  qenBufferStreamDirect stream(const_cast<uint8_t*>(data), static_cast<uint64_t>(size));
  out = stream.ReadInt();
  return true;
}

}  // namespace

// Loads the nested form, where each vertex, index, edge and loop has a block of its own. Blocks 0
// to 7 hold floor vertices, ceiling vertices, indices, contour, edges, loop walls, loops and the
// sector index; further blocks are ignored.
bool qenSkarnSectorMesh::ReadArchive(qenArchive& archive) {
  Free();
  qenArchive mesh;
  if (!archive.ReadArchive(mesh) || mesh.GetBlockCount() < 8) {
    return Damaged(*this, "mesh archive");
  }
  // Builds a callback that appends to the given list, so floor and ceiling can share the code. It
  // holds the list by reference, which is fine as the member outlives the call.
  auto vertices = [](qenArray<qenVec3>& out) {
    return [&out](qenBufferStream& s, const qenArchive&, int32_t) {
      out.Append(s.ReadVec3());
      return true;
    };
  };
  // The && chain stops at the first bad block, and whatever was appended by then is thrown away by
  // Damaged.
  bool ok = ForEachBlock(mesh, 0, 12, vertices(m_floorVertices)) &&
            ForEachBlock(mesh, 1, 12, vertices(m_ceilingVertices)) &&
            ForEachBlock(mesh, 2, 4, [this](qenBufferStream& s, const qenArchive&, int32_t) {
              m_indices.Append(s.ReadInt());
              return true;
            }) &&
            ForEachBlock(mesh, 3, 4, [this](qenBufferStream& s, const qenArchive&, int32_t) {
              m_contour.Push(s.ReadFloat());
              return true;
            }) &&
            ForEachBlock(mesh, 4, static_cast<int32_t>(EDGE_BYTES), [this](qenBufferStream& s, const qenArchive&, int32_t) {
              uint8_t edge[EDGE_BYTES];
              // The edge is copied out as raw bytes and decoded with the same helpers and offsets
              // as in Read.
              s.ReadBytes(edge, EDGE_BYTES);
              qenLine& e = m_edges.Push();
              e.start = LoadVec2(edge);
              e.end = LoadVec2(edge + 8);
              e.direction = LoadVec2(edge + 16);
              e.normal = LoadVec2(edge + 24);
              e.unitNormal = LoadVec2(edge + 32);
              return true;
            }) &&
            ForEachBlock(mesh, 5, 4, [this](qenBufferStream& s, const qenArchive&, int32_t) {
              m_loopWalls.Push(s.ReadInt());
              return true;
            });
  if (!ok) {
    return Damaged(*this, "mesh block");
  }
  qenArchive loops;
  if (!NestedBlock(mesh, 6, loops)) {
    return Damaged(*this, "loops");
  }
  for (int32_t i = 0; i < loops.GetBlockCount(); i++) {
    qenArchive record;
    int32_t flag = 0;
    meshLoop_s& loop = m_loops.Push();
    loop = meshLoop_s{0, 0, false, {0, 0}, {0, 0}};
    int32_t size = 0;
    const uint8_t* zeroed = nullptr;
    // A loop record has six blocks: first, count, flag, a pair of integers sharing one block of at
    // least 8 bytes, and two single integers.
    if (!NestedBlock(loops, i, record) || !ReadIntBlock(record, 0, loop.first) || !ReadIntBlock(record, 1, loop.count) ||
        !ReadIntBlock(record, 2, flag) || !(zeroed = record.GetBlockData(3, &size)) || size < 8 ||
        !ReadIntBlock(record, 4, loop.unset[0]) || !ReadIntBlock(record, 5, loop.unset[1])) {
      return Damaged(*this, "loop");
    }
    loop.flag = flag == 1;
    qenBufferStreamDirect stream(const_cast<uint8_t*>(zeroed), 8);
    loop.zeroed[0] = stream.ReadInt();
    loop.zeroed[1] = stream.ReadInt();
    if (loop.first < 0 || loop.count < 0 ||
        static_cast<uint64_t>(loop.first) + static_cast<uint64_t>(loop.count) > m_loopWalls.Length()) {
      return Damaged(*this, "loop");
    }
  }
  int32_t index = -1;
  if (!ReadIntBlock(mesh, 7, index) || index < 0 || static_cast<uint32_t>(index) >= g_nSectors.Length()) {
    return Damaged(*this, "sector index");
  }
  // This check waits until the vertices are complete, since an index can refer to any of them.
  for (int32_t i : m_indices) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_floorVertices.Length()) {
      return Damaged(*this, "index");
    }
  }
  // The sector is attached last, once all the checks above have passed.
  m_pSector = &g_nSectors[static_cast<uint32_t>(index)];
  return true;
}
