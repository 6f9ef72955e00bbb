// The Vulkan render state's rules that need no device: maps of the RHI's numbers, dirty
// bits, viewport and scissor arithmetic, line widths, and the deletion queue's due rule.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "engine/rhi/vulkan/VKRHI.h"
#include "tests/support/QenTest.h"

namespace {

using namespace qenVK;

// Checks the bookkeeping behind Vulkan drawing without a device: how RHI numbers become Vulkan
// values, what a setter stores and marks, how a pipeline key is built and cached, and when a
// queued object is destroyed. The state tests write a qenRHIStateVK and read its public members
// back. The key tests go through pipelineFixture_t, which turns such a state, a made-up program
// and a vertex layout into a key. Handles here are plain numbers cast to Vulkan types, so they
// must not reach a driver. The deletion test replaces global Vulkan function pointers and resets a
// global counter, and clears the pointers again at its end.
TEST(VKStateMaps, RHINumbersMapToVulkan) {
  const VkCompareOp compare[] = {VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL, VK_COMPARE_OP_EQUAL,
                                 VK_COMPARE_OP_NOT_EQUAL,     VK_COMPARE_OP_GREATER,          VK_COMPARE_OP_LESS,
                                 VK_COMPARE_OP_ALWAYS,        VK_COMPARE_OP_NEVER,            VK_COMPARE_OP_NEVER};
  // The ninth entry is asked for with -1, a number outside the table, which has to give NEVER just
  // as 7 does.
  for (int32_t i = 0; i < 9; i++) {
    EXPECT_EQ(qenRHIStateVK::CompareOp(i == 8 ? -1 : i), compare[i]) << i;
  }
  const VkStencilOp stencil[] = {VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_INCREMENT_AND_CLAMP,
                                 VK_STENCIL_OP_DECREMENT_AND_CLAMP, VK_STENCIL_OP_ZERO};
  for (int32_t i = 0; i < 5; i++) {
    EXPECT_EQ(qenRHIStateVK::StencilOp(i), stencil[i]) << i;
  }
  // Source and destination have separate columns because factors 2 and 3 mean the colour of the
  // other side: 2 is DST_COLOR as a source but SRC_COLOR as a destination. Factor 8 gives ZERO on
  // both sides, like 0.
  const struct {
    int32_t factor;
    VkBlendFactor source, destination;
  } blend[] = {
      {0, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
      {1, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE},
      {2, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_SRC_COLOR},
      {3, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR},
      {4, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_SRC_ALPHA},
      {5, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA},
      {6, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_DST_ALPHA},
      {7, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA},
      {8, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO},
  };
  for (const auto& row : blend) {
    EXPECT_EQ(qenRHIStateVK::SrcBlendFactor(row.factor), row.source) << row.factor;
    EXPECT_EQ(qenRHIStateVK::DstBlendFactor(row.factor), row.destination) << row.factor;
  }
  EXPECT_EQ(qenRHIStateVK::PolygonMode(0), VK_POLYGON_MODE_FILL);
  EXPECT_EQ(qenRHIStateVK::PolygonMode(1), VK_POLYGON_MODE_LINE);
  EXPECT_EQ(qenRHIStateVK::PolygonMode(2), VK_POLYGON_MODE_POINT);
  EXPECT_EQ(qenRHIStateVK::CullMode(true, 1), VK_CULL_MODE_FRONT_BIT);
  EXPECT_EQ(qenRHIStateVK::CullMode(true, 2), VK_CULL_MODE_BACK_BIT);
  EXPECT_EQ(qenRHIStateVK::CullMode(true, 3), VK_CULL_MODE_FRONT_AND_BACK);
  EXPECT_EQ(qenRHIStateVK::CullMode(true, 0), VK_CULL_MODE_NONE);
  // With culling switched off the mode does not count: mode 2 gives NONE here, though it gives
  // BACK when culling is on.
  EXPECT_EQ(qenRHIStateVK::CullMode(false, 2), VK_CULL_MODE_NONE);
  EXPECT_EQ(qenRHIStateVK::Topology(0), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  EXPECT_EQ(qenRHIStateVK::Topology(1), VK_PRIMITIVE_TOPOLOGY_LINE_LIST);
  EXPECT_EQ(qenRHIStateVK::Topology(2), VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP);
  const VkFormat vertex[] = {VK_FORMAT_R32_SFLOAT,          VK_FORMAT_R32G32_SFLOAT,       VK_FORMAT_R32G32B32_SFLOAT,
                             VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R8G8B8A8_UINT,       VK_FORMAT_R8G8B8A8_UNORM,
                             VK_FORMAT_R16G16_SINT,         VK_FORMAT_R16G16B16A16_SINT,   VK_FORMAT_R16G16_UINT,
                             VK_FORMAT_R16G16B16A16_UINT,   VK_FORMAT_R16G16_SNORM,        VK_FORMAT_R16G16_UNORM,
                             VK_FORMAT_R32_UINT,            VK_FORMAT_R32_SINT};
  // Vertex types start at 1, so the table is read at type - 1; type 6, for example, is vertex[5],
  // R8G8B8A8_UNORM.
  for (int32_t type = 1; type <= 14; type++) {
    EXPECT_EQ(qenRHIStateVK::VertexFormat(type), vertex[type - 1]) << type;
  }
  // Values outside the closed tables are broken invariants.
  qenTest::AssertionCapture capture;
  EXPECT_EQ(qenRHIStateVK::PolygonMode(3), VK_POLYGON_MODE_MAX_ENUM);
  EXPECT_EQ(qenRHIStateVK::Topology(3), VK_PRIMITIVE_TOPOLOGY_MAX_ENUM);
  EXPECT_EQ(qenRHIStateVK::VertexFormat(15), VK_FORMAT_UNDEFINED);
  // One assertion for each of the three calls above, which also return a recognisable invalid
  // value instead of a usable one.
  EXPECT_EQ(capture.Count(), 3u);
}

TEST(VKStateSetters, OnlyChangedValuesMarkThePipelineAndViewportAndScissorNever) {
  // One state serves every row. The "same" setter of a row repeats the value a new state starts
  // with, so these rows also pin the defaults; a changed default shows up here as "an equal value"
  // that marks the pipeline.
  qenRHIStateVK state;
  state.m_windowWidth = 640;
  state.m_windowHeight = 480;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    void (*same)(qenRHIStateVK&);
    void (*changed)(qenRHIStateVK&);
  } rows[] = {
      {"blend", [](qenRHIStateVK& s) { s.SetBlend(false); }, [](qenRHIStateVK& s) { s.SetBlend(true); }},
      {"depth test", [](qenRHIStateVK& s) { s.SetDepthTest(false); }, [](qenRHIStateVK& s) { s.SetDepthTest(true); }},
      {"depth func", [](qenRHIStateVK& s) { s.SetDepthFunc(0); }, [](qenRHIStateVK& s) { s.SetDepthFunc(4); }},
      {"blend func", [](qenRHIStateVK& s) { s.SetBlendFunc(1, 0, 1, 0); },
       [](qenRHIStateVK& s) { s.SetBlendFunc(1, 0, 1, 1); }},
      {"cull", [](qenRHIStateVK& s) { s.SetCull(false); }, [](qenRHIStateVK& s) { s.SetCull(true); }},
      {"cull mode", [](qenRHIStateVK& s) { s.SetCullMode(2); }, [](qenRHIStateVK& s) { s.SetCullMode(1); }},
      {"polygon", [](qenRHIStateVK& s) { s.SetPolygonMode(0); }, [](qenRHIStateVK& s) { s.SetPolygonMode(1); }},
      {"depth mask", [](qenRHIStateVK& s) { s.SetDepthMask(1); }, [](qenRHIStateVK& s) { s.SetDepthMask(0); }},
      {"colour mask", [](qenRHIStateVK& s) { s.SetColorMask(1); }, [](qenRHIStateVK& s) { s.SetColorMask(0); }},
      {"stencil mask", [](qenRHIStateVK& s) { s.SetStencilMask(0xFFFFFFFFu); },
       [](qenRHIStateVK& s) { s.SetStencilMask(255); }},
      {"line width", [](qenRHIStateVK& s) { s.SetLineWidth(1.0f); }, [](qenRHIStateVK& s) { s.SetLineWidth(2.0f); }},
      {"stencil test", [](qenRHIStateVK& s) { s.SetStencilTest(false); },
       [](qenRHIStateVK& s) { s.SetStencilTest(true); }},
      {"clear stencil", [](qenRHIStateVK& s) { s.SetClearStencil(0); },
       [](qenRHIStateVK& s) { s.SetClearStencil(1); }},
      {"multisample", [](qenRHIStateVK& s) { s.SetMultisample(false); },
       [](qenRHIStateVK& s) { s.SetMultisample(true); }},
      {"clear depth", [](qenRHIStateVK& s) { s.SetClearDepth(1.0f); },
       [](qenRHIStateVK& s) { s.SetClearDepth(0.5f); }},
      {"stencil func op", [](qenRHIStateVK& s) { s.SetStencilFuncOp(6, 6, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0); },
       [](qenRHIStateVK& s) { s.SetStencilFuncOp(6, 6, 0, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 1); }},
  };
  // Each row runs three steps from cleared bits: the stored value marks nothing, a new value marks
  // the pipeline, and the new value given again marks nothing. The last step proves that the
  // setter stored what it was given. The comparison is for equality, so any further dirty bit
  // fails the row too.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state.m_dwDirtyBits = 0;
    row.same(state);
    EXPECT_EQ(state.m_dwDirtyBits, 0) << "an equal value";
    row.changed(state);
    EXPECT_EQ(state.m_dwDirtyBits, qenRHIStateVK::DIRTY_PIPELINE);
    state.m_dwDirtyBits = 0;
    row.changed(state);
    EXPECT_EQ(state.m_dwDirtyBits, 0) << "the same change again";
  }
  state.m_dwDirtyBits = 0;
  // A NaN is unequal to itself, so a setter that compares the old width with the new one sees a
  // change on every call.
  state.SetLineWidth(nan);
  EXPECT_EQ(state.m_dwDirtyBits, qenRHIStateVK::DIRTY_PIPELINE);
  state.m_dwDirtyBits = 0;
  state.SetLineWidth(nan);
  EXPECT_EQ(state.m_dwDirtyBits, qenRHIStateVK::DIRTY_PIPELINE) << "a NaN always counts as a change";

  // None of these values is part of the pipeline key, so changing them must not cause a new
  // pipeline to be looked up. The scissor is moved while its test is on, since otherwise the call
  // would be ignored and prove nothing.
  state.m_dwDirtyBits = 0;
  state.SetViewport(1, 2, 3, 4);
  state.SetDepthRange(0.25f, 0.75f);
  state.SetScissor(true);
  state.SetScissorRect(1, 2, 3, 4);
  state.ResetScissorRect();
  state.SetScissor(false);
  EXPECT_EQ(state.m_dwDirtyBits, 0);
}

// The RHI counts y from the bottom of the target and Vulkan from the top, so the viewport starts
// at target height - y and has a negative height. For y 20 and height 50 in the 480 high window
// that gives 480 - 20 = 460 and -50, which covers the lines from 460 up to 410.
TEST(VKStateViewport, FlippedForTheBottomLeftOriginOfTheTarget) {
  qenRHIStateVK state;
  state.m_windowWidth = 640;
  state.m_windowHeight = 480;
  state.SetDepthRange(0.0f, 1.0f);
  const struct {
    int32_t x, y, w, h;
    int32_t targetHeight;  // 0: the window
    float vy, vh;
  } rows[] = {
      {0, 0, 640, 480, 0, 480.0f, -480.0f},
      {10, 20, 100, 50, 0, 460.0f, -50.0f},
      {0, 0, 64, 64, 64, 64.0f, -64.0f},
      {5, 10, 20, 30, 64, 54.0f, -30.0f},
  };
  for (const auto& row : rows) {
    // The bound target is set before SetViewport, which needs its height for the flip. With 64
    // bound, y 10 gives 64 - 10 = 54; with 0 the window's 480 is used.
    state.m_boundTargetWidth = row.targetHeight;
    state.m_boundTargetHeight = row.targetHeight;
    state.SetViewport(row.x, row.y, row.w, row.h);
    EXPECT_EQ(state.m_vkViewport.x, static_cast<float>(row.x));
    EXPECT_EQ(state.m_vkViewport.y, row.vy);
    EXPECT_EQ(state.m_vkViewport.width, static_cast<float>(row.w));
    EXPECT_EQ(state.m_vkViewport.height, row.vh);
    // GetViewport gives back the numbers of the caller, not the flipped ones.
    const int32_t* stored = state.GetViewport();
    EXPECT_EQ(stored[0], row.x);
    EXPECT_EQ(stored[1], row.y);
    EXPECT_EQ(stored[2], row.w);
    EXPECT_EQ(stored[3], row.h);
  }
  // The depth range reaches the stored viewport without another SetViewport call.
  state.SetDepthRange(0.25f, 0.5f);
  EXPECT_EQ(state.m_vkViewport.minDepth, 0.25f);
  EXPECT_EQ(state.m_vkViewport.maxDepth, 0.5f);
}

// Position and size are each limited to the target first, and then y is flipped to target height -
// (y + height), with 0 as its lowest value. For y 20 and height 50 that is 480 - 70 = 410. For y
// -5 and height 100 the y becomes 0 before the flip, so the result is 380 and not 385.
TEST(VKStateScissor, ClampedToTheTargetAndIgnoredWhileTheTestIsOff) {
  qenRHIStateVK state;
  state.m_windowWidth = 640;
  state.m_windowHeight = 480;
  // The test has to be on before the rows run, because SetScissorRect is ignored while it is off.
  state.SetScissor(true);
  state.ResetScissorRect();
  const struct {
    int32_t x, y, w, h;
    int32_t ox, oy;
    uint32_t ew, eh;
  } rows[] = {
      {0, 0, 640, 480, 0, 0, 640, 480},
      {10, 20, 100, 50, 10, 410, 100, 50},
      {-5, -5, 100, 100, 0, 380, 100, 100},
      {700, 500, 10, 10, 640, 0, 10, 10},
      {0, 0, 1000, 1000, 0, 0, 640, 480},
      {0, 470, 10, 50, 0, 0, 10, 50},
  };
  for (const auto& row : rows) {
    // The size is not shortened for a part that lies outside: x 700 becomes 640 while the width
    // stays 10, and y 470 with height 50 would flip to -40, becomes 0 and keeps its 50.
    state.SetScissorRect(row.x, row.y, row.w, row.h);
    EXPECT_EQ(state.m_vkScissor.offset.x, row.ox) << row.x << "," << row.y;
    EXPECT_EQ(state.m_vkScissor.offset.y, row.oy) << row.x << "," << row.y;
    EXPECT_EQ(state.m_vkScissor.extent.width, row.ew);
    EXPECT_EQ(state.m_vkScissor.extent.height, row.eh);
  }
  state.SetScissorRect(10, 20, 100, 50);
  state.SetScissor(false);  // turning it off resets the rectangle to the whole target
  EXPECT_EQ(state.m_vkScissor.offset.x, 0);
  EXPECT_EQ(state.m_vkScissor.offset.y, 0);
  EXPECT_EQ(state.m_vkScissor.extent.width, 640u);
  EXPECT_EQ(state.m_vkScissor.extent.height, 480u);
  state.SetScissorRect(10, 20, 100, 50);
  EXPECT_EQ(state.m_vkScissor.extent.width, 640u) << "ignored while the test is off";
}

// The bool tells whether the device can draw wide lines. If it can, the width is held within the
// range, so 20 becomes 8 and 0.25 becomes 1; if not, the result is 1 whatever was asked.
TEST(VKStateLineWidth, ThePipelineGetsAWidthTheDeviceCanDraw) {
  const float range[2] = {1.0f, 8.0f};
  EXPECT_EQ(qenRHIStateVK::ClampLineWidth(3.0f, true, range), 3.0f);
  EXPECT_EQ(qenRHIStateVK::ClampLineWidth(20.0f, true, range), 8.0f);
  EXPECT_EQ(qenRHIStateVK::ClampLineWidth(0.25f, true, range), 1.0f);
  EXPECT_EQ(qenRHIStateVK::ClampLineWidth(3.0f, false, range), 1.0f);
  // Comparisons with a NaN are false, so limiting by comparison alone would let it through to the
  // pipeline; it needs a case of its own.
  EXPECT_EQ(qenRHIStateVK::ClampLineWidth(std::numeric_limits<float>::quiet_NaN(), true, range), 1.0f);
}

// The deletion queue over recorded destroy calls: no device.
std::vector<std::string> g_destroyed;
// This and the next two functions stand in for Vulkan's destroy calls, so their signatures and
// calling convention have to match the pointers they are assigned to. The text holds kind and
// handle, which lets a test check what was destroyed and in which order.
void VKAPI_CALL RecordSampler(VkDevice, VkSampler handle, const VkAllocationCallbacks*) {
  g_destroyed.push_back("sampler " + std::to_string(reinterpret_cast<uint64_t>(handle)));
}
void VKAPI_CALL RecordImageView(VkDevice, VkImageView handle, const VkAllocationCallbacks*) {
  g_destroyed.push_back("view " + std::to_string(reinterpret_cast<uint64_t>(handle)));
}
void VKAPI_CALL RecordBuffer(VkDevice, VkBuffer handle, const VkAllocationCallbacks*) {
  g_destroyed.push_back("buffer " + std::to_string(reinterpret_cast<uint64_t>(handle)));
}

TEST(VKDeletionQueue, DueAfterThreeRecyclesOrWhenForcedAndOnlyTheDueRecordGoes) {
  ClearFunctions();
  vkDestroySampler = RecordSampler;
  vkDestroyImageView = RecordImageView;
  vkDestroyBuffer = RecordBuffer;
  g_destroyed.clear();
  // The counter is global, so it is set to 0 before the test compares it with exact numbers.
  Stat(STAT_QUEUED_DELETED_OBJECTS).Set(0);

  qenVKCommandBuffer old(qenVKCommandBuffer::detached_t{});
  qenVKCommandBuffer fresh(qenVKCommandBuffer::detached_t{});
  old.SetUseCountForTests(10);
  fresh.SetUseCountForTests(10);
  // A record is due when it has no command buffer, when the pass is forced, or when the buffer's
  // use count is at least 3 above the count stored with the record. With a count of 10, a stored 8
  // is too recent because 8 + 3 = 11, while a stored 7 is just due.
  EXPECT_TRUE(qenVKDeletionQueue::IsDue(false, nullptr, 0));
  EXPECT_TRUE(qenVKDeletionQueue::IsDue(true, &old, 10));
  EXPECT_FALSE(qenVKDeletionQueue::IsDue(false, &old, 8));
  EXPECT_TRUE(qenVKDeletionQueue::IsDue(false, &old, 7));

  // The device wraps a null handle, which is enough because the destroy calls only record. It is
  // declared outside the block so that it outlives the queue that points to it.
  qenVKDevice device(VK_NULL_HANDLE);
  {
    qenVKDeletionQueue queue(&device);
    // The same handle value for two kinds: only the image view is due.
    queue.EnqueueWith(&fresh, qenVKDeletionQueue::KIND_SAMPLER, 7, nullptr);
    // Both command buffers stand at 10 when their records are queued, so each record becomes due
    // at 13.
    queue.EnqueueWith(&old, qenVKDeletionQueue::KIND_IMAGE_VIEW, 7, nullptr);
    queue.EnqueueWith(nullptr, qenVKDeletionQueue::KIND_BUFFER, 9, nullptr);
    EXPECT_EQ(Stat(STAT_QUEUED_DELETED_OBJECTS).Get(), 3);
    old.SetUseCountForTests(13);  // recycled three times since
    queue.Process(false);
    // The buffer was queued last and goes first: the pass runs from the end of the list to its
    // start. The sampler stays although its handle is also 7, so a record must not be picked by
    // its handle value alone.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"buffer 9", "view 7"}));
    ASSERT_EQ(queue.Items().Length(), 1u);
    EXPECT_EQ(queue.Items()[0].kind, qenVKDeletionQueue::KIND_SAMPLER);
    EXPECT_EQ(Stat(STAT_QUEUED_DELETED_OBJECTS).Get(), 1);
    fresh.SetUseCountForTests(12);
    queue.Process(false);
    EXPECT_EQ(queue.Items().Length(), 1u) << "two recycles are not enough";
    g_destroyed.clear();
  }  // the queue's end is a forced pass
  // The sampler's command buffer still stands at 12, one short of due, so only a forced pass can
  // have destroyed it.
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"sampler 7"}));
  EXPECT_EQ(Stat(STAT_QUEUED_DELETED_OBJECTS).Get(), 0);
  // The recorders are taken out again so that no later test calls them by way of the global
  // pointers.
  ClearFunctions();
}

}  // namespace

namespace {

// Holds the smallest input BuildPipelineKey needs: a state, a program of two stages and a target.
// The handle numbers are fixed, so keys from two fixtures are equal unless the test changes
// something. The program points to the inputs array of the same object, so a copied fixture would
// still refer to the original.
struct pipelineFixture_t {
  qenRHIStateVK state;
  int32_t inputs[2] = {0, 2};  // the vertex stage reads locations 0 and 2
  qenVKPipelineProgram_t program;
  qenVKPipelineTarget_t target;
  qenRHIBuffer* vertexBuffer = nullptr;
  // The third number is the byte offset: three floats take 12 bytes, two more bring it to 20,
  // where the four colour bytes begin.
  rhiVertexAttribute_t attributes[3] = {{0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0},
                                        {2, RVA_UBYTE4_NORM, 20, 0, 0, 0}};
  pipelineFixture_t() {
    state.m_windowWidth = 64;
    state.m_windowHeight = 64;
    program.numStages = 2;
    program.stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    program.stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    program.stages[0].pName = "main";
    // Copying the vertex stage carries over the structure type and the entry name, so only the
    // stage bit has to change.
    program.stages[1] = program.stages[0];
    program.stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    program.layout = reinterpret_cast<VkPipelineLayout>(uint64_t{0x100});
    program.inputLocations = inputs;
    program.numInputs = 2;
    target.renderPass = reinterpret_cast<VkRenderPass>(uint64_t{0x200});
  }
  // Builds a key for one vertex stream from whatever the state, program and target hold at the
  // time of the call, so tests change those first and call this afterwards.
  pipelineStateCacheInfo_s Key(const rhiVertexAttribute_t* layout, int32_t count) {
    const rhiVertexLayoutSet_t stream = {layout, &vertexBuffer, count};
    pipelineStateCacheInfo_s key;
    state.BuildPipelineKey(program, target, &stream, 1, key);
    return key;
  }
};

TEST(VKPipelineKey, ViewportAndScissorShareAKeyLineWidthAndStateDoNot) {
  pipelineFixture_t f;
  const pipelineStateCacheInfo_s first = f.Key(f.attributes, 3);
  f.state.SetViewport(5, 5, 10, 10);
  f.state.SetScissor(true);
  f.state.SetScissorRect(1, 1, 2, 2);
  const pipelineStateCacheInfo_s moved = f.Key(f.attributes, 3);
  // Viewport and scissor are left out of the key, so a moved viewport finds the same pipeline.
  // Equal keys must also have equal hashes, or the cache would look in the wrong bucket.
  EXPECT_TRUE(first.Equals(moved));
  EXPECT_EQ(first.Hash(), moved.Hash());

  const struct {
    const char* name;
    void (*change)(qenRHIStateVK&);
  } changes[] = {
      {"blend", [](qenRHIStateVK& s) { s.SetBlend(true); }},
      {"depth test", [](qenRHIStateVK& s) { s.SetDepthTest(true); }},
      {"cull", [](qenRHIStateVK& s) { s.SetCull(true); }},
      {"stencil", [](qenRHIStateVK& s) { s.SetStencilFuncOp(3, 6, 1, 255, 1, 1, 0, 1, 1, 0); }},
      {"colour mask", [](qenRHIStateVK& s) { s.SetColorMask(0); }},
  };
  for (const auto& row : changes) {
    // A new fixture for each row keeps the changes from adding up, so a row fails only through its
    // own setting.
    pipelineFixture_t g;
    row.change(g.state);
    const pipelineStateCacheInfo_s changed = g.Key(g.attributes, 3);
    EXPECT_FALSE(first.Equals(changed)) << row.name;
    EXPECT_NE(first.Hash(), changed.Hash()) << row.name;
  }
  // Without a device there are no wide lines: every width makes the same pipeline; the
  // device's range is checked on lavapipe.
  pipelineFixture_t h;
  h.state.SetLineWidth(4.0f);
  EXPECT_TRUE(first.Equals(h.Key(h.attributes, 3)));
  // The render pass's colour count sizes the blend state.
  pipelineFixture_t k;
  k.target.colorCount = 2;
  EXPECT_FALSE(first.Equals(k.Key(k.attributes, 3)));
}

TEST(VKPipelineKey, AttributesTheVertexStageDoesNotReadAreLeftOut) {
  pipelineFixture_t f;
  // These are the attributes at locations 0 and 2, the ones the vertex stage reads. The key of the
  // full layout must come out the same, or two meshes that differ in an unused attribute would
  // need two pipelines.
  const rhiVertexAttribute_t read[2] = {f.attributes[0], f.attributes[2]};
  const pipelineStateCacheInfo_s all = f.Key(f.attributes, 3);
  const pipelineStateCacheInfo_s onlyRead = f.Key(read, 2);
  EXPECT_EQ(all.numAttributes, 2u);
  EXPECT_TRUE(all.Equals(onlyRead));
  EXPECT_EQ(all.Hash(), onlyRead.Hash());
  // The kept attributes move together: location 2 stands at index 1 because location 1 was
  // dropped. Its offset stays 20, since the data in the buffer has not moved.
  EXPECT_EQ(all.attributes[1].location, 2u);
  EXPECT_EQ(all.attributes[1].format, VK_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(all.attributes[1].offset, 20u);
  EXPECT_EQ(all.bindings[0].inputRate, VK_VERTEX_INPUT_RATE_VERTEX);
  rhiVertexAttribute_t instanced[3] = {f.attributes[0], f.attributes[1], f.attributes[2]};
  // A divisor other than 0 on an attribute that is read turns its binding from one step per vertex
  // to one per instance.
  instanced[0].divisor = 1;
  EXPECT_EQ(f.Key(instanced, 3).bindings[0].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
}

TEST(VKPipelineKey, TheTableGrowsThroughThePrimesAndFindsEveryKey) {
  qenVKPipelineCache cache;
  EXPECT_EQ(cache.BucketCount(), 53u);
  pipelineFixture_t f;
  std::vector<pipelineStateCacheInfo_s> keys;
  for (uint32_t i = 0; i < 100; i++) {
    // Only the render pass differs between the keys, and that is enough to make 100 separate
    // entries.
    f.target.renderPass = reinterpret_cast<VkRenderPass>(uint64_t{0x1000} + i);
    keys.push_back(f.Key(f.attributes, 3));
    cache.Insert(keys.back(), keys.back().Hash(), reinterpret_cast<VkPipeline>(uint64_t{0x5000} + i));
    // i counts from 0, so this is the 39th entry: 39 / 53 is about 0.74. The 40th brings it to
    // about 0.75 and over the limit, and the table grows to 97 buckets.
    if (i == 38) {
      EXPECT_EQ(cache.BucketCount(), 53u) << "39 of 53 is within the load";
    }
    if (i == 39) {
      EXPECT_EQ(cache.BucketCount(), 97u) << "40 of 53 is above it";
    }
  }
  // At the same load 97 buckets are outgrown somewhere past 70 entries, while 193 have room for
  // the full 100.
  EXPECT_EQ(cache.BucketCount(), 193u);
  // The lookups come after both growths, so they also prove that entries were placed again by the
  // new bucket count.
  for (uint32_t i = 0; i < 100; i++) {
    EXPECT_EQ(cache.Find(keys[i], keys[i].Hash()), reinterpret_cast<VkPipeline>(uint64_t{0x5000} + i));
  }
  // No device is passed, as the pipelines are only numbers. Afterwards the cache must be empty,
  // and a key it once held must give a null handle rather than a stale pipeline.
  cache.Release(nullptr);
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Find(keys[0], keys[0].Hash()), VK_NULL_HANDLE);
}

}  // namespace
