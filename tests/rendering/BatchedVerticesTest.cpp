/*
 * Tests the shared 2D batch against the recording RHI back end. Adding geometry fills arrays in
 * memory; a draw call uploads the range added since the last draw and issues it, and the next
 * frame starts over from zero. The tests read the batch's static counters directly, the back end's
 * call log for uploads and draws, and the back end's buffers for the bytes that arrived. As the
 * batch is static, cases that need a fresh start inside a test call ResetBatch first.
 */
#include "engine/rendering/BatchedVertices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/common/Delegate.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace {

constexpr qenColor_t kRed{255, 0, 0, 255};

class BatchedVerticesTest : public qenTest::Draw2DTest {
 protected:
  // Swapping buffers ends the RHI frame; the batch reacts to that on its next add.
  static void NextFrame() { qenRHINull::State().SwapBuffers(); }
  // Adds vertices only. Indices stay as they are, so a test can fill one array without the other.
  static void FillVertices(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      qenBatchedVertices::AddVertex(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kRed);
    }
  }
  // Reads the back end's copy, not the batch's own array, so it shows what was really uploaded. A
  // draw must have created the buffer first.
  static const uint8_t* VertexBytes() {
    return static_cast<qenRHIBufferNull*>(qenBatchedVertices::m_pVertexBuffer)->Bytes();
  }
  static const uint32_t* IndexWords() {
    return reinterpret_cast<const uint32_t*>(
        static_cast<qenRHIBufferNull*>(qenBatchedVertices::m_pIndexBuffer)->Bytes());
  }
};

TEST_F(BatchedVerticesTest, QuadsUploadOnlyThePendingRangeAndDrawIt) {
  qenBatchedVertices::AddQuad(10.0f, 20.0f, 0.5f, 30.0f, 40.0f, 0.0f, 0.25f, 1.0f, 0.75f, kRed);
  qenBatchedVertices::DrawTriangles();
  qenBatchedVertices::AddQuad(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, kRed);
  qenBatchedVertices::DrawTriangles();
  EXPECT_EQ(ArgsOf("CreateVertexBuffer"), std::vector<std::string>{"32768, 24, 1"});
  EXPECT_EQ(ArgsOf("CreateIndexBuffer"), std::vector<std::string>{"49152, 4, 1"});
  // Size and offset in bytes are the last two numbers. A quad is 4 vertices of 24 bytes, 96, and 6
  // indices of 4 bytes, 24. The second quad is written behind the first, at 96 and 24, without
  // sending the first again.
  EXPECT_EQ(ArgsOf("Map"), (std::vector<std::string>{"1, 1, 96, 0", "1, 1, 24, 0", "1, 1, 96, 96", "1, 1, 24, 24"}));
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), (std::vector<std::string>{"0, 3, 6, 0", "0, 3, 6, 6"}));

  // Each quad is two triangles, m, m + 2, m + 1 and m + 1, m + 2, m + 3, where m is its first
  // vertex: 0, then 4.
  const uint32_t expectedIndices[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
  EXPECT_EQ(std::memcmp(IndexWords(), expectedIndices, sizeof(expectedIndices)), 0);
  batchedVertex_t corners[4];
  std::memcpy(corners, VertexBytes(), sizeof(corners));
  // Corners run top-left, top-right, bottom-left, bottom-right. The quad is given by position and
  // size, so its right edge is 10 + 30 = 40 and its bottom edge 20 + 40 = 60.
  const float expected[4][5] = {
      {10, 20, 0.5f, 0, 0.25f}, {40, 20, 0.5f, 1, 0.25f}, {10, 60, 0.5f, 0, 0.75f}, {40, 60, 0.5f, 1, 0.75f}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(corners[i].x, expected[i][0]);
    EXPECT_EQ(corners[i].y, expected[i][1]);
    EXPECT_EQ(corners[i].z, expected[i][2]);
    EXPECT_EQ(corners[i].u, expected[i][3]);
    EXPECT_EQ(corners[i].v, expected[i][4]);
    EXPECT_EQ(corners[i].r, 255);
    EXPECT_EQ(corners[i].a, 255);
  }
}

TEST_F(BatchedVerticesTest, TrianglesAndLinesCountFromTheFirstPendingVertex) {
  FillVertices(3);
  qenBatchedVertices::AddTriangle(0, 1, 2);
  qenBatchedVertices::DrawTriangles();
  FillVertices(3);
  // Indices are relative to the first vertex not yet drawn, here 3, so 2, 1, 0 is stored as 5, 4,
  // 3. The line adds two vertices of its own, 6 and 7.
  qenBatchedVertices::AddTriangle(2, 1, 0);
  qenBatchedVertices::AddLine(0, 0, 0, 5, 5, 0, kRed, kRed);
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 8u);
  const uint32_t expected[] = {0, 1, 2, 5, 4, 3, 6, 7};
  EXPECT_EQ(std::memcmp(qenBatchedVertices::m_pIndices, expected, sizeof(expected)), 0);
  qenBatchedVertices::DrawLines();
  // The draw takes all pending indices, the triangle's three and the line's two: 5 indices from
  // position 3.
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry").back(), "1, 3, 5, 3");
}

TEST_F(BatchedVerticesTest, OneOrTwoPendingVerticesOrIndicesDrawNothing) {
  struct row_t {
    uint32_t vertices;
    bool lines;
    bool draws;
  };
  // Triangles need at least three pending, lines two, so only the last row draws.
  const row_t rows[] = {{1, false, false}, {2, false, false}, {1, true, false}, {2, true, true}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.vertices << (row.lines ? " lines" : " triangles"));
    ResetBatch();
    qenRHINull::ClearCallLog();
    FillVertices(row.vertices);
    // Written by hand, because FillVertices adds no indices.
    qenBatchedVertices::m_pIndices[0] = 0;
    qenBatchedVertices::m_pIndices[1] = row.vertices - 1;
    qenBatchedVertices::m_numIndices = row.vertices;
    row.lines ? qenBatchedVertices::DrawLines() : qenBatchedVertices::DrawTriangles();
    EXPECT_EQ(qenRHINull::CountCalls("DrawIndexedGeometry"), row.draws ? 1 : 0);
    // A draw moves the start of the pending range past what it used; a skipped one leaves it at 0.
    EXPECT_EQ(qenBatchedVertices::m_firstVertex, row.draws ? row.vertices : 0u);
  }
  // Nothing ever added: an empty range, never "the whole index buffer".
  ResetBatch();
  qenRHINull::ClearCallLog();
  qenBatchedVertices::DrawTriangles();
  EXPECT_EQ(qenRHINull::CountCalls("DrawIndexedGeometry"), 0);
}

TEST_F(BatchedVerticesTest, FullBatchDropsTheAddAndGrowsInTheNextFrame) {
  // Single vertices may fill the very last slot; only the one after it is dropped and sets the
  // overflow flag.
  FillVertices(32768);
  EXPECT_FALSE(qenBatchedVertices::m_bOverflow);
  FillVertices(1);
  EXPECT_TRUE(qenBatchedVertices::m_bOverflow);
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 32768u);

  NextFrame();
  qenBatchedVertices::AddVertex(1.0f, 2.0f, 3.0f, 0.0f, 0.0f, kRed);
  // Both capacities double, 32768 to 65536 and 49152 to 98304. Growth waits for the new frame,
  // when the batch starts over anyway.
  EXPECT_EQ(qenBatchedVertices::m_vertexCapacity, 65536u);
  EXPECT_EQ(qenBatchedVertices::m_indexCapacity, 98304u);
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 1u);
  EXPECT_FALSE(qenBatchedVertices::m_bOverflow);

  // The RHI buffers follow the new capacities at the next upload.
  qenBatchedVertices::AddQuad(0, 0, 0, 1, 1, 0, 0, 1, 1, kRed);
  qenBatchedVertices::DrawTriangles();
  EXPECT_EQ(ArgsOf("CreateVertexBuffer").back(), "65536, 24, 1");
  EXPECT_EQ(ArgsOf("CreateIndexBuffer").back(), "98304, 4, 1");
}

TEST_F(BatchedVerticesTest, QuadsTrianglesAndLinesFailAtTheirCapacityLimits) {
  struct row_t {
    const char* what;
    uint32_t vertices;
    uint32_t indices;
    bool fits;
  };
  // A quad is refused even when it would fill the array exactly: 32764 + 4 = 32768 fails, 32763 +
  // 4 fits. Indices follow the same rule against 49152: 49149 + 3 fails, 49148 + 3 fits, and 49150
  // + 2 fails for a line.
  const row_t rows[] = {
      {"quad with m + 4 = capacity", 32764, 0, false},
      {"quad with m + 5 = capacity", 32763, 0, true},
      {"quad with indices + 6 = capacity", 0, 49146, false},
      {"triangle at 49149 indices", 0, 49149, false},
      {"triangle at 49148 indices", 0, 49148, true},
      {"line at 49150 indices", 0, 49150, false},
      {"line without room for its vertices", 32767, 0, false},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    ResetBatch();
    // Sets the counters directly to reach the limit without adding thousands of elements.
    qenBatchedVertices::m_numVertices = row.vertices;
    qenBatchedVertices::m_numIndices = row.indices;
    const std::string what = row.what;
    if (what.rfind("quad", 0) == 0) {
      qenBatchedVertices::AddQuad(0, 0, 0, 1, 1, 0, 0, 1, 1, kRed);
    } else if (what.rfind("triangle", 0) == 0) {
      qenBatchedVertices::AddTriangle(0, 1, 2);
    } else {
      qenBatchedVertices::AddLine(0, 0, 0, 1, 1, 0, kRed, kRed);
    }
    EXPECT_EQ(qenBatchedVertices::m_bOverflow, !row.fits);
    // A refused add must leave the index count where it was, not write part of the shape.
    EXPECT_EQ(qenBatchedVertices::m_numIndices > row.indices, row.fits);
  }
}

TEST_F(BatchedVerticesTest, ANewFrameOrARestartStartsTheBatchOver) {
  qenBatchedVertices::AddQuad(0, 0, 0, 1, 1, 0, 0, 1, 1, kRed);
  qenBatchedVertices::DrawTriangles();
  NextFrame();
  qenBatchedVertices::AddQuad(0, 0, 0, 1, 1, 0, 0, 1, 1, kRed);
  // Without the new start this would be 8, counting the quad of the frame before.
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 4u);
  EXPECT_EQ(qenBatchedVertices::m_firstVertex, 0u);

  // A video restart destroys the RHI's resources, so the batch must let go of both buffers; the
  // next draw creates them anew and begins at index 0.
  InvokeDelegate(EngineEvents(), "OnRestart");
  EXPECT_EQ(qenBatchedVertices::m_pVertexBuffer, nullptr);
  EXPECT_EQ(qenBatchedVertices::m_pIndexBuffer, nullptr);
  EXPECT_EQ(qenBatchedVertices::m_numVertices, 0u);
  qenRHINull::ClearCallLog();
  qenBatchedVertices::AddQuad(0, 0, 0, 1, 1, 0, 0, 1, 1, kRed);
  qenBatchedVertices::DrawTriangles();
  EXPECT_EQ(qenRHINull::CountCalls("CreateVertexBuffer"), 1);
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 3, 6, 0"});
}

}  // namespace
