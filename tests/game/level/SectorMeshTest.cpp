/*
 * Checks the mesh a sector keeps for its floor and ceiling, from the first build through
 * height-only refreshes to saving and loading. Each test builds a small level in the global wall
 * and sector arrays, and PrepareLevel then leaves a finished mesh in sector 0. Later changes are
 * written to those globals, and the tests raise the dirty flags themselves before the mesh is
 * built again. Warnings are collected in the fixture, so a test can demand an exact message or
 * none.
 */
#include "game/level/SectorMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "game/level/Level.h"
#include "tests/fixtures/OldLevelState.h"
#include "tests/game/level/LevelTestSupport.h"
#include "tests/support/TestApp.h"

using namespace qenSkarnLevel;
using qenFixtures::LevelBuilder;
using qenLevelTest::LevelTest;

namespace {

// Half the cross product of two sides, taken in x and y only, so a slope does not change the
// result. The absolute value makes it independent of the winding order.
float TriangleArea(const qenSkarnSectorMesh& mesh, uint32_t t) {
  const qenVec3& a = mesh.m_floorVertices[static_cast<uint32_t>(mesh.m_indices[t * 3])];
  const qenVec3& b = mesh.m_floorVertices[static_cast<uint32_t>(mesh.m_indices[t * 3 + 1])];
  const qenVec3& c = mesh.m_floorVertices[static_cast<uint32_t>(mesh.m_indices[t * 3 + 2])];
  return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
}

// Each triangle counts as positive, so overlapping triangles push the sum above the sector's true
// area and gaps pull it below.
float MeshArea(const qenSkarnSectorMesh& mesh) {
  float area = 0.0f;
  for (uint32_t t = 0; t < mesh.m_indices.Length() / 3; t++) {
    area += TriangleArea(mesh, t);
  }
  return area;
}

class SectorMeshTest : public LevelTest {
 protected:
  // gtest makes a new fixture object for each test, so warnings from one test do not reach the
  // next.
  qenTest::ScopedWarningApp m_app;
};

}  // namespace

TEST_F(SectorMeshTest, SquareGivesFourVerticesAndTwoTriangles) {
  qenFixtures::BuildSquare();
  PrepareLevel();
  // Read directly instead of through GetMesh, so PrepareLevel alone must have built it.
  const qenSkarnSectorMesh& mesh = g_nSectors[0].mesh;
  EXPECT_EQ(mesh.m_floorVertices.Length(), 4u);
  EXPECT_EQ(mesh.m_ceilingVertices.Length(), 4u);
  EXPECT_EQ(mesh.m_indices.Length(), 6u);
  EXPECT_FLOAT_EQ(MeshArea(mesh), 64.0f);
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(mesh.m_floorVertices[i].z, 0.0f);
    EXPECT_EQ(mesh.m_ceilingVertices[i].z, 64.0f);
    EXPECT_EQ(mesh.m_floorVertices[i].x, mesh.m_ceilingVertices[i].x);
  }
  EXPECT_EQ(mesh.m_loops.Length(), 1u);
  EXPECT_EQ(mesh.m_loops[0].count, 4);
  EXPECT_EQ(mesh.m_edges.Length(), 4u);
  EXPECT_EQ(mesh.m_pSector, &g_nSectors[0]);
  EXPECT_TRUE(m_app.warnings.empty());
}

TEST_F(SectorMeshTest, HeightOnlyRebuildMovesOnlyFloorZ) {
  qenFixtures::BuildSquare();
  PrepareLevel();
  sector_s& sector = g_nSectors[0];
  // Kept by value, because the rebuild below writes into sector.mesh itself.
  const qenArray<qenVec3> before = sector.mesh.m_floorVertices;
  const qenArray<int32_t> indices = sector.mesh.m_indices;
  sector.floor.slope = 4096;
  sector.floor.cstat |= SF_SLOPED;
  // The slope went straight into the fields, so the rebuild is requested by hand. This flag asks
  // for new heights only, which is why x, y and the indices must come out unchanged.
  sector.dirtyFlags |= SDF_MESH_Z_ONLY;
  const qenSkarnSectorMesh& mesh = sector.GetMesh();
  ASSERT_EQ(mesh.m_floorVertices.Length(), 4u);
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(mesh.m_floorVertices[i].x, before[i].x);
    EXPECT_EQ(mesh.m_floorVertices[i].y, before[i].y);
    EXPECT_FLOAT_EQ(mesh.m_floorVertices[i].z, mesh.m_floorVertices[i].y);  // drops 1 per unit of -y
    EXPECT_EQ(mesh.m_ceilingVertices[i].z, 64.0f);
    EXPECT_EQ(mesh.m_indices[i], indices[i]);
  }
  // GetMesh has to clear the request, or the next call would repeat the work.
  EXPECT_FALSE(sector.dirtyFlags & SDF_MESH_ANY);
}

TEST_F(SectorMeshTest, PillarLeavesNoTriangleInside) {
  qenFixtures::BuildPillarLoop();
  PrepareLevel();
  const qenSkarnSectorMesh& mesh = g_nSectors[0].mesh;
  ASSERT_EQ(mesh.m_loops.Length(), 2u);
  // Four outer corners plus four of the pillar; triangulating around the hole adds no vertices.
  // The area is 1024 - 64 = 960.
  EXPECT_EQ(mesh.m_floorVertices.Length(), 8u);
  EXPECT_FLOAT_EQ(MeshArea(mesh), 32.0f * 32.0f - 8.0f * 8.0f);
  // The right total could still hide a triangle over the pillar balanced by a gap elsewhere, so
  // each triangle's centre is tested too. The pillar covers x 12 to 20 and y -12 to -20.
  for (uint32_t t = 0; t < mesh.m_indices.Length() / 3; t++) {
    float cx = 0.0f, cy = 0.0f;
    for (uint32_t k = 0; k < 3; k++) {
      cx += mesh.m_floorVertices[static_cast<uint32_t>(mesh.m_indices[t * 3 + k])].x / 3.0f;
      cy += mesh.m_floorVertices[static_cast<uint32_t>(mesh.m_indices[t * 3 + k])].y / 3.0f;
    }
    EXPECT_FALSE(cx > 12.0f && cx < 20.0f && cy < -12.0f && cy > -20.0f) << t;
  }
}

TEST_F(SectorMeshTest, LoopsAndEdgesAreBuiltOnceAndReused) {
  qenFixtures::BuildPortalPair();
  PrepareLevel();
  qenSkarnSectorMesh& mesh = g_nSectors[0].mesh;
  // AddEdge returns the index of an existing edge whichever way round its ends are given: edge 0
  // is found reversed, edge 2 in its own direction, and nothing is appended.
  EXPECT_EQ(mesh.AddEdge(mesh.m_edges[0].end, mesh.m_edges[0].start), 0);
  EXPECT_EQ(mesh.AddEdge(mesh.m_edges[2].start, mesh.m_edges[2].end), 2);
  EXPECT_EQ(mesh.m_edges.Length(), 4u);
  // Moving a point rebuilds the triangles from the kept loops.
  g_nWalls[2].MoveWallPoint(80, 80);
  // Set here so that the rebuild does not depend on what MoveWallPoint marks.
  g_nSectors[0].dirtyFlags |= SDF_MESH;
  g_nSectors[0].GetMesh();
  EXPECT_EQ(mesh.m_edges.Length(), 4u);
  EXPECT_EQ(mesh.m_loopWalls.Length(), 4u);
  EXPECT_GT(MeshArea(mesh), 64.0f);
}

TEST_F(SectorMeshTest, DamagedLoopsWarnAndKeepTheOldMesh) {
  // Each row breaks a freshly built level and names the one warning it must cause. In the first
  // three the wall chain is wrong: a wall whose previous and next are the same, a link to wall 5
  // outside sector 0's walls 0 to 3, and a cycle 1, 2, 3, 1 that never returns to wall 0.
  const struct {
    const char* name;
    void (*damage)();
    std::string warning;
  } cases[] = {
      {"two-wall loop", [] { g_nWalls[1].prevPoint = g_nWalls[1].point2; },
       "qenSkarnSectorMesh::CreateSectorPolygon: Sector 0 is corrupted (its okay to blame Tessary...)\n"},
      {"point2 leaves the sector", [] { g_nWalls[2].point2 = 5; },
       "qenSkarnSectorMesh::CreateSectorPolygon: Sector 0 is corrupted (its okay to blame Tessary...)\n"},
      {"point2 never returns", [] { g_nWalls[3].point2 = 1; },
       "qenSkarnSectorMesh::CreateSectorPolygon: Sector 0 is corrupted (its okay to blame Tessary...)\n"},
      {"collinear loop",
       [] {
         // All four corners now lie on y = 0, so the chain is sound but encloses no area.
         g_nWalls[2].x = 32, g_nWalls[2].y = 0;
         g_nWalls[3].x = 16, g_nWalls[3].y = 0;
       },
       "qenSkarnSectorMesh::CreateSectorPolygon: No polygon created for sector 0\n"},
      // The tesselator takes a moving wall's interpolated corners, as a view shows them, as
      // they are.
      {"moving point out of range",
       [] {
         // Only the interpolated corner is spoiled; the wall's own x and y stay good, so the
         // failure shows which position was read.
         g_nWalls[2].StartInterpolation();
         g_nWalls[2].interpolatedPoints[0].x = std::numeric_limits<float>::infinity();
       },
       "qenSkarnSectorMesh::TesselateVertices: Couldn't tesselate sector 0\n"},
      {"moving point not a number",
       [] {
         g_nWalls[1].StartInterpolation();
         g_nWalls[1].interpolatedPoints[0].y = std::nanf("");
       },
       "qenSkarnSectorMesh::TesselateVertices: Couldn't tesselate sector 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qenFixtures::BuildPortalPair();
    PrepareLevel();
    qenSkarnSectorMesh& mesh = g_nSectors[0].mesh;
    c.damage();
    // Values cached from the old corners must not hide the damage.
    for (wall_s& wall : g_nWalls) {
      wall.dirtyFlags = WDF_ALL;
    }
    // Loops are reused once built, so without this the damaged chain would not be walked again.
    mesh.m_loops.Clear();
    m_app.warnings.clear();
    // Free runs before the snapshots are taken, so this row compares against what Free leaves and
    // not against the built square.
    if (std::string(c.name) == "collinear loop") {
      mesh.Free();
    }
    const qenArray<qenVec3> before = mesh.m_floorVertices;
    const qenArray<int32_t> indices = mesh.m_indices;
    {
      // Interpolated corners are read only while this scope is alive, which the two moving-point
      // rows need.
      const drawnGeometryScope_t drawn;
      mesh.CreateSectorPolygon(&g_nSectors[0]);
    }
    // Comparing the whole list also rules out a second warning.
    EXPECT_EQ(m_app.warnings, std::vector<std::string>{c.warning});
    ASSERT_EQ(mesh.m_floorVertices.Length(), before.Length());
    ASSERT_EQ(mesh.m_indices.Length(), indices.Length());
    for (uint32_t i = 0; i < before.Length(); i++) {
      EXPECT_EQ(mesh.m_floorVertices[i], before[i]);
    }
    for (uint32_t i = 0; i < indices.Length(); i++) {
      EXPECT_EQ(mesh.m_indices[i], indices[i]);
    }
    // Ends the interpolation that the last two rows start, so it does not outlive the row.
    for (wall_s& wall : g_nWalls) {
      wall.StopInterpolation();
    }
  }
}

TEST_F(SectorMeshTest, StreamRoundTripAndRefusals) {
  qenFixtures::BuildPillarLoop();
  PrepareLevel();
  const qenSkarnSectorMesh& mesh = g_nSectors[0].mesh;
  qenBufferStreamGrowable out;
  mesh.Write(out);
  // The offset after writing is the number of bytes written. With 24 indices, for example, the sum
  // below comes to 818.
  const uint64_t size = out.GetOffset();
  // Counts of 8 + 8 vertices, indices, 24 contour floats, 8 edges, 8 walls, 2 loops.
  EXPECT_EQ(size, 4 + 8 * 12 + 4 + 8 * 12 + 4 + mesh.m_indices.Length() * 4 + 4 + 24 * 4 + 4 + 8 * 40 + 4 + 8 * 4 +
                      4 + 2 * 25 + 4);
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + size);

  qenSkarnSectorMesh copy;
  qenBufferStreamDirect in(bytes.data(), bytes.size());
  ASSERT_TRUE(copy.Read(in));
  // The stream holds a sector index, not a pointer, so Read has to look the sector up in the
  // loaded level.
  EXPECT_EQ(copy.m_pSector, &g_nSectors[0]);
  ASSERT_EQ(copy.m_floorVertices.Length(), mesh.m_floorVertices.Length());
  for (uint32_t i = 0; i < mesh.m_floorVertices.Length(); i++) {
    EXPECT_EQ(copy.m_floorVertices[i], mesh.m_floorVertices[i]);
    EXPECT_EQ(copy.m_ceilingVertices[i], mesh.m_ceilingVertices[i]);
  }
  for (uint32_t i = 0; i < mesh.m_indices.Length(); i++) {
    EXPECT_EQ(copy.m_indices[i], mesh.m_indices[i]);
  }
  for (uint32_t i = 0; i < mesh.m_edges.Length(); i++) {
    EXPECT_EQ(copy.m_edges[i].unitNormal.x, mesh.m_edges[i].unitNormal.x);
  }
  ASSERT_EQ(copy.m_loops.Length(), 2u);
  EXPECT_EQ(copy.m_loops[1].first, mesh.m_loops[1].first);
  EXPECT_EQ(copy.m_loops[1].count, mesh.m_loops[1].count);
  qenBufferStreamGrowable again;
  copy.Write(again);
  // Writing the copy again must give identical bytes, which also covers the stored fields not
  // compared one by one above.
  EXPECT_EQ(std::vector<uint8_t>(again.GetBuffer(), again.GetBuffer() + again.GetOffset()), bytes);

  // Damage at known offsets: a huge first count, an index past the vertices, the sector
  // index past the level, and every truncation.
  const uint32_t indexAt = 4 + 8 * 12 + 4 + 8 * 12 + 4;
  // The count is chosen so that 0x40000000 * 12 bytes wraps to 0 in 32 bits; a size check done in
  // that width would accept it. Index 8 and sector 1 are each one past the last valid value.
  const struct {
    const char* name;
    uint32_t offset;
    uint32_t value;
  } damages[] = {{"count", 0, 0x40000000u}, {"index", indexAt, 8}, {"sector", static_cast<uint32_t>(size) - 4, 1}};
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> bad = bytes;
    // Written lowest byte first, so 8 becomes 08 00 00 00.
    for (int k = 0; k < 4; k++) {
      bad[d.offset + static_cast<uint32_t>(k)] = static_cast<uint8_t>(d.value >> (8 * k));
    }
    qenBufferStreamDirect damaged(bad.data(), bad.size());
    m_app.warnings.clear();
    EXPECT_FALSE(copy.Read(damaged));
    EXPECT_EQ(m_app.warnings.size(), 1u);
    // A refused Read leaves the mesh empty, even when it held good data before, as it does in the
    // first row.
    EXPECT_EQ(copy.m_floorVertices.Length(), 0u);
  }
  // A step of 7 puts cuts inside the 4-byte values as well as between them.
  for (uint64_t cut = 0; cut < size; cut += 7) {
    qenBufferStreamDirect shortStream(bytes.data(), cut);
    EXPECT_FALSE(copy.Read(shortStream)) << cut;
  }
}

TEST_F(SectorMeshTest, OlderArchiveLayoutReads) {
  qenFixtures::BuildSquare();
  PrepareLevel();
  qenSkarnSectorMesh& mesh = g_nSectors[0].mesh;
  mesh.m_loops[0].flag = true;  // stored as the int32 1
  qenArchive sectorArchive;
  // ReadArchive takes the mesh as an archive nested in the sector's, so it is wrapped the same way
  // here. The first read uses up that entry, and the second call at the end finds none.
  sectorArchive.AddArchive(qenFixtures::OldMeshArchive(mesh));
  sectorArchive.Rewind();

  qenSkarnSectorMesh copy;
  ASSERT_TRUE(copy.ReadArchive(sectorArchive)) << (m_app.warnings.empty() ? "" : m_app.warnings[0]);
  EXPECT_EQ(copy.m_pSector, &g_nSectors[0]);
  EXPECT_EQ(copy.m_floorVertices.Length(), 4u);
  EXPECT_EQ(copy.m_indices.Length(), 6u);
  EXPECT_EQ(copy.m_edges.Length(), 4u);
  ASSERT_EQ(copy.m_loops.Length(), 1u);
  EXPECT_EQ(copy.m_loops[0].count, 4);
  EXPECT_TRUE(copy.m_loops[0].flag);
  EXPECT_EQ(copy.m_contour[5], mesh.m_contour[5]);
  // Nothing left: a clear refusal.
  EXPECT_FALSE(copy.ReadArchive(sectorArchive));
}
