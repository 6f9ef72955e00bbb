/*
 * Checks the pool that gathers a frame's vertices and triangles and sends them to the device in
 * batches. Adding the first vertex of a new RHI frame starts the counts again, and doubles the
 * capacities if the frame before overflowed. Triangles name vertices from the start of the current
 * batch, and Flush uploads what is new, draws it and moves the batch start on. The pool is one
 * global object, so the fixture resets it around each test. Uploads and draws are checked through
 * the null RHI's call log, counts through the pool and its stats.
 */
#include "game/core/VertexPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "engine/framework/base/Stats.h"
#include "tests/rendering/Draw2DTestSupport.h"

namespace {

class VertexPoolTest : public qenTest::Draw2DTest {
 protected:
  void SetUp() override {
    Draw2DTest::SetUp();
    Pool().ResetForTests();
    // The first add of the test is in the current RHI frame.
    NextFrame();
    // Several tests compare whole argument lists, so the log must hold nothing from the set-up.
    qenRHINull::ClearCallLog();
  }
  void TearDown() override {
    Pool().ResetForTests();
    Draw2DTest::TearDown();
  }

  static qenSkarnVertexPoolLocal& Pool() { return VertexPool(); }
  // The pool tells frames apart by the RHI's frame, so swapping the buffers is all it takes to
  // begin a new one.
  static void NextFrame() { qenRHINull::State().SwapBuffers(); }
  // x and tile[2] number the vertices of one call, so a test can recognise a vertex in the pool or
  // in the GPU copy.
  static void AddVertices(uint32_t count, float x = 0.0f) {
    for (uint32_t i = 0; i < count; i++) {
      qenSkarnPoolVertex vertex{};
      vertex.x = x + static_cast<float>(i);
      vertex.tile[2] = static_cast<int32_t>(i);
      Pool().AddVertex(vertex);
    }
  }
  // The three indices count from the batch start, so the current batch must already hold three
  // vertices or the triangles are dropped.
  static void AddTriangles(uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
      Pool().AddTriangle(0, 1, 2);
    }
  }
  // Vertex and index counts as the stat group shows them.
  static std::vector<int32_t> Counters() {
    return {qenSkarnVertexPoolLocal::StatVertexCountMax().Get(), qenSkarnVertexPoolLocal::StatIndexCountMax().Get(),
            qenSkarnVertexPoolLocal::StatVertexCount().Get(), qenSkarnVertexPoolLocal::StatIndexCount().Get()};
  }
};

TEST_F(VertexPoolTest, StartsAtItsCapacitiesWithItsStatGroup) {
  EXPECT_EQ(Pool().GetVertexCapacity(), 16384u);
  EXPECT_EQ(Pool().GetIndexCapacity(), 24576u);
  EXPECT_EQ(Counters(), (std::vector<int32_t>{16384, 24576, 0, 0}));
  qenStatGroup& group = qenSkarnVertexPoolLocal::StatGroup();
  EXPECT_STREQ(group.GetName(), "SkarnEX Vertex Pool");
  EXPECT_STREQ(group.GetKey(), "skarn.vertexpool");
  std::vector<std::string> names;
  for (qenStatBase* stat : group.GetStats()) {
    names.push_back(stat->GetName().c_str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Vertex Count (Max)", "Index Count (Max)", "Vertex Count (Current)",
                                             "Index Count (Current)"}));
  // Comparing addresses shows that the registered group is this very object.
  EXPECT_EQ(GetStatGroupMap().Find("skarn.vertexpool")->value, &group);
}

TEST_F(VertexPoolTest, OverflowDropsTheRestOfTheFrameAndDoublesTheNextFrame) {
  struct step_t {
    uint32_t acceptedTriangles;
    uint32_t vertices, indices;
  };
  // Each step is one triangle short of the index capacity: 8191 * 3 = 24573 of 24576. The next
  // triangle would reach the capacity exactly and is already refused, so the last three places
  // stay free.
  const step_t steps[] = {{8191, 16384, 24576}, {16383, 32768, 49152}, {32767, 65536, 98304}};
  for (const step_t& step : steps) {
    SCOPED_TRACE(step.vertices);
    // Growth happens at the first add of a frame, not at the swap, so vertices go in before the
    // capacities are read.
    AddVertices(3);
    EXPECT_EQ(Pool().GetVertexCapacity(), step.vertices);
    EXPECT_EQ(Pool().GetIndexCapacity(), step.indices);
    EXPECT_EQ(Pool().GetIndexCapacity(), Pool().GetVertexCapacity() * 3 / 2);
    AddTriangles(step.acceptedTriangles);
    EXPECT_EQ(Pool().GetIndexCount(), step.acceptedTriangles * 3);
    EXPECT_FALSE(Pool().HasOverflowed());
    // Both triangles are refused: the count stays as it was and only the flag changes.
    AddTriangles(2);
    EXPECT_EQ(Pool().GetIndexCount(), step.acceptedTriangles * 3);
    EXPECT_TRUE(Pool().HasOverflowed());
    EXPECT_EQ(qenSkarnVertexPoolLocal::StatIndexCount().Get(), static_cast<int32_t>(step.acceptedTriangles * 3));
    NextFrame();
  }
  AddVertices(1);
  // The third overflow doubles 65536 and 98304 once more, and the new frame has cleared the flag.
  EXPECT_EQ(Counters(), (std::vector<int32_t>{131072, 196608, 1, 0}));
  EXPECT_FALSE(Pool().HasOverflowed());

  // A frame without an overflow keeps the capacities.
  NextFrame();
  AddVertices(1);
  EXPECT_EQ(Pool().GetVertexCapacity(), 131072u);
}

TEST_F(VertexPoolTest, VerticesPastTheCapacityAreDroppedAndSoAreTrianglesNamingThem) {
  AddVertices(16383);
  AddVertices(3, 100000.0f);  // only the first fits
  EXPECT_EQ(Pool().GetVertexCount(), 16384u);
  EXPECT_TRUE(Pool().HasOverflowed());
  // Unlike the indices, vertices may fill their capacity to the last place, here slot 16383.
  EXPECT_EQ(Pool().GetVertices()[16383].x, 100000.0f);
  // After the vertex overflow a triangle is still taken if all its vertices are stored. The other
  // two each name one that is not, so only three indices remain.
  Pool().AddTriangle(16383, 16382, 16381);
  Pool().AddTriangle(16383, 16384, 16385);
  Pool().AddTriangle(0, 1, 0xFFFFFFFFu);
  EXPECT_EQ(Pool().GetIndexCount(), 3u);
}

TEST_F(VertexPoolTest, TrianglesCountFromTheBatchStartInTheirOrder) {
  AddVertices(4);
  Pool().AddTriangle(3, 1, 0);
  Pool().AddTriangle(2, 1, 3);
  Pool().Flush();
  AddVertices(4);
  Pool().AddTriangle(3, 1, 0);
  EXPECT_EQ(Pool().GetBatchFirstVertex(), 4u);
  EXPECT_EQ(Pool().GetBatchFirstIndex(), 6u);
  const std::vector<uint32_t> indices(Pool().GetIndices(), Pool().GetIndices() + Pool().GetIndexCount());
  // The pool stores absolute indices: the second batch starts at vertex 4, so 3, 1, 0 become 7, 5,
  // 4.
  EXPECT_EQ(indices, (std::vector<uint32_t>{3, 1, 0, 2, 1, 3, 7, 5, 4}));
  EXPECT_EQ(Counters(), (std::vector<int32_t>{16384, 24576, 8, 9}));
}

TEST_F(VertexPoolTest, FlushesUploadOnlyNewBytesAndRedrawTheLastRange) {
  Pool().Flush();  // nothing added this frame
  EXPECT_EQ(qenRHINull::CallLog().Length(), 0u);

  AddVertices(4);
  AddTriangles(2);
  Pool().Flush();
  AddVertices(3);
  AddTriangles(1);
  Pool().Flush();
  Pool().Flush();  // nothing new: the same range again
  EXPECT_EQ(ArgsOf("CreateVertexBuffer"), std::vector<std::string>{"16384, 36, 1"});
  EXPECT_EQ(ArgsOf("CreateIndexBuffer"), std::vector<std::string>{"24576, 4, 1"});
  // The third number is the size in bytes and the fourth the offset. Four vertices of 36 bytes
  // make 144 and six indices of 4 bytes make 24, so the second batch is written at those offsets.
  // The third flush maps nothing.
  EXPECT_EQ(ArgsOf("Map"), (std::vector<std::string>{"1, 1, 144, 0", "1, 1, 24, 0", "1, 1, 108, 144", "1, 1, 12, 24"}));
  // The last two numbers are the index count and the first index; the repeated draw names the
  // second batch, not the whole frame.
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), (std::vector<std::string>{"0, 6, 6, 0", "0, 6, 3, 6", "0, 6, 3, 6"}));

  // The GPU copy holds the frame's vertices and the batch-relative indices made absolute.
  const auto* gpu = reinterpret_cast<const qenSkarnPoolVertex*>(
      static_cast<qenRHIBufferNull*>(Pool().GetVertexBuffer())->Bytes());
  // Vertex 5 is the second one of the second batch, whose numbering began again at 0.
  EXPECT_EQ(gpu[5].x, 1.0f);
  EXPECT_EQ(gpu[5].tile[2], 1);
  const auto* words = reinterpret_cast<const uint32_t*>(static_cast<qenRHIBufferNull*>(Pool().GetIndexBuffer())->Bytes());
  EXPECT_EQ(std::vector<uint32_t>(words + 6, words + 9), (std::vector<uint32_t>{4, 5, 6}));
}

TEST_F(VertexPoolTest, OneOrTwoPendingVerticesWaitForALaterFlush) {
  for (uint32_t pending : {1u, 2u}) {
    SCOPED_TRACE(pending);
    Pool().ResetForTests();
    NextFrame();
    AddVertices(3);
    AddTriangles(1);
    Pool().Flush();
    qenRHINull::ClearCallLog();
    AddVertices(pending);
    Pool().Flush();
    // A flush with too few vertices does nothing at all; it does not even repeat the last draw,
    // and the batch start stays at 3.
    EXPECT_EQ(qenRHINull::CallLog().Length(), 0u);
    EXPECT_EQ(Pool().GetBatchFirstVertex(), 3u);
    // They go out with the batch they belong to.
    AddVertices(3 - pending);
    AddTriangles(1);
    Pool().Flush();
    // All three vertices go up together, 3 * 36 = 108 bytes, right behind the 108 of the first
    // batch.
    EXPECT_EQ(ArgsOf("Map").front(), "1, 1, 108, 108");
    EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 6, 3, 3"});
  }
}

TEST_F(VertexPoolTest, NewVerticesWithoutIndicesAtTheStartOfAFrameDrawNothing) {
  AddVertices(3);
  Pool().Flush();
  // No range has been drawn yet, so there is none to repeat; the vertices are uploaded all the
  // same.
  EXPECT_EQ(qenRHINull::CountCalls("DrawIndexedGeometry"), 0);
  EXPECT_EQ(ArgsOf("Map"), std::vector<std::string>{"1, 1, 108, 0"});
}

TEST_F(VertexPoolTest, TrianglesWithoutNewVerticesNameNothingStoredAndAreDropped) {
  AddVertices(3);
  AddTriangles(1);
  Pool().Flush();
  // Counted from the new batch start (3), where nothing was stored.
  AddTriangles(1);
  // The triangle would name vertices 3, 4 and 5 while only 0 to 2 are stored.
  EXPECT_EQ(Pool().GetIndexCount(), 3u);
  qenRHINull::ClearCallLog();
  Pool().Flush();
  EXPECT_EQ(qenRHINull::CountCalls("Map"), 0);
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 6, 3, 0"});
}

TEST_F(VertexPoolTest, BuffersAreMadeAgainAfterAGrowthAndAfterARestart) {
  AddVertices(3);
  AddTriangles(1);
  Pool().Flush();
  // Three vertices are stored already, so 16384 more exceed the capacity by three.
  AddVertices(16384);  // overflows
  NextFrame();
  AddVertices(3);
  AddTriangles(1);
  Pool().Flush();
  // The first flush after the growth makes both buffers again at the doubled size, though only
  // three vertices are in use.
  EXPECT_EQ(ArgsOf("CreateVertexBuffer"), (std::vector<std::string>{"16384, 36, 1", "32768, 36, 1"}));
  EXPECT_EQ(ArgsOf("CreateIndexBuffer"), (std::vector<std::string>{"24576, 4, 1", "49152, 4, 1"}));

  // Mark an overflow, then restart: counts and buffers go, capacities and the flag stay.
  AddVertices(32768);
  ASSERT_TRUE(Pool().HasOverflowed());
  // The pool listens to the engine's restart event, so the test raises the event instead of
  // calling the pool.
  InvokeDelegate(EngineEvents(), "OnRestart");
  EXPECT_EQ(Pool().GetVertexBuffer(), nullptr);
  EXPECT_EQ(Pool().GetIndexBuffer(), nullptr);
  EXPECT_EQ(Pool().GetVertexCount(), 0u);
  EXPECT_EQ(Pool().GetIndexCount(), 0u);
  EXPECT_EQ(Pool().GetBatchFirstVertex(), 0u);
  EXPECT_EQ(Pool().GetBatchFirstIndex(), 0u);
  EXPECT_EQ(Pool().GetVertexCapacity(), 32768u);
  EXPECT_TRUE(Pool().HasOverflowed());
  EXPECT_EQ(Counters(), (std::vector<int32_t>{32768, 49152, 0, 0}));

  // The stamp went to 0, so the next add starts a frame (and grows, after the overflow).
  qenRHINull::ClearCallLog();
  // No frame was swapped since the restart, so the growth from 32768 to 65536 comes from the
  // cleared stamp and the kept overflow flag together.
  AddVertices(3);
  AddTriangles(1);
  Pool().Flush();
  EXPECT_EQ(ArgsOf("CreateVertexBuffer"), std::vector<std::string>{"65536, 36, 1"});
  EXPECT_EQ(ArgsOf("CreateIndexBuffer"), std::vector<std::string>{"98304, 4, 1"});
  // Nothing drawn before this flush, so the range is the new one alone.
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 6, 3, 0"});
}

}  // namespace
