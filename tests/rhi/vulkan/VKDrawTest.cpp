// Draws, descriptor sets, queries and memory statistics on lavapipe under Xvfb with the
// validation layer, with the programs of the archive the build writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "tests/rhi/vulkan/VKShaderTestSupport.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using namespace qenVKTest;

// ---------------------------------------------------------------------------------------
// Without a device.

TEST(VKQueryRules, ElapsedTimeUsesThePeriodAndAWindowWithoutPixelsSeesNothing) {
  // 4000 ticks of 1 ns are 4000 ns, or 0.004 ms; with a period of 2.5 ns the same ticks make 10000
  // ns, or 0.01 ms.
  EXPECT_DOUBLE_EQ(qenRHITimerQueryVK::ElapsedMS(1000, 5000, 1.0f), 0.004);
  EXPECT_DOUBLE_EQ(qenRHITimerQueryVK::ElapsedMS(1000, 5000, 2.5f), 0.01);
  // 16 samples over 8 x 8 pixels give 0.25. A window of no pixels must give 0 instead of a
  // division by zero, and so must the all-ones count, which GetResult reports when it has no
  // result.
  EXPECT_FLOAT_EQ(qenRHIOcclusionQueryVK::VisibleFraction(16, 8, 8), 0.25f);
  EXPECT_EQ(qenRHIOcclusionQueryVK::VisibleFraction(16, 0, 0), 0.0f);
  EXPECT_EQ(qenRHIOcclusionQueryVK::VisibleFraction(~uint64_t{0}, 8, 8), 0.0f);
}

TEST(VKDescriptorRules, LimitsAndPoolSizes) {
  VkPhysicalDeviceLimits limits{};
  limits.maxDescriptorSetSamplers = 4;
  limits.maxDescriptorSetUniformBuffers = 4;
  limits.maxDescriptorSetUniformBuffersDynamic = 4;
  limits.maxDescriptorSetStorageBuffers = 4;
  limits.maxDescriptorSetStorageBuffersDynamic = 4;
  limits.maxDescriptorSetSampledImages = 4;
  limits.maxDescriptorSetStorageImages = 4;
  // Indexed by the VkDescriptorType value, so the enumerators below serve directly as subscripts.
  int32_t counts[qenVKDescriptorSets::NUM_TYPES] = {};
  // A combined image sampler uses up a sampler as well as a sampled image, so these three leave
  // both sums at 3, below the limit of 4.
  counts[VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER] = 3;
  counts[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] = 3;
  EXPECT_TRUE(qenVKDescriptorSets::WithinLimits(counts, limits));
  counts[VK_DESCRIPTOR_TYPE_SAMPLER] = 1;  // 4 samplers in all: at the limit
  qenTest::AssertionCapture capture;
  // 3 combined plus 1 plain sampler make 4, and reaching the limit is already refused: a count has
  // to stay strictly below it. The refusal raises one assertion, which the capture takes so that
  // it can be counted.
  EXPECT_FALSE(qenVKDescriptorSets::WithinLimits(counts, limits));
  EXPECT_EQ(capture.Count(), 1u);

  uint32_t count = 0;
  const VkDescriptorPoolSize* sizes = qenVKDescriptorPool::Sizes(count);
  ASSERT_EQ(count, 8u);
  EXPECT_EQ(sizes[0].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  EXPECT_EQ(sizes[0].descriptorCount, 2048u);
  EXPECT_EQ(sizes[3].type, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
  EXPECT_EQ(sizes[3].descriptorCount, 4096u);
  EXPECT_EQ(qenVKDescriptorPool::MAX_SETS, 16384u);
}

TEST(VKMemoryStatsRules, SegmentColours) {
  EXPECT_EQ(qenVKMemoryStats::SegmentColour("BUFFER"), 0xFF808000u);
  EXPECT_EQ(qenVKMemoryStats::SegmentColour("FREE"), 0xFF000000u);
  EXPECT_EQ(qenVKMemoryStats::SegmentColour("IMAGE_LINEAR"), 0xFF000060u);
  EXPECT_EQ(qenVKMemoryStats::SegmentColour("IMAGE_OPTIMAL"), 0xFF008080u);
  EXPECT_EQ(qenVKMemoryStats::SegmentColour("IMAGE_UNKNOWN"), 0xFF800000u);
  // The text of the allocator has no such type. It stands for any name without a colour of its
  // own, which gets the neutral grey.
  EXPECT_EQ(qenVKMemoryStats::SegmentColour("OTHER"), 0xFF808080u);
  EXPECT_STREQ(qenVKMemoryStats::Group()->GetKey(), "rhi.vulkan.mem");
  EXPECT_STREQ(qenVKMemoryStats::Group()->GetName(), "Vulkan GPU Memory");
}

// ---------------------------------------------------------------------------------------
// On lavapipe.

class VKDrawDeviceTest : public VKProgramsDeviceTest {
 protected:
  // Nine floats, 36 bytes, with the members at offsets 0, 12 and 20. kLayout repeats these offsets
  // by hand, so a change here has to be made there too.
  struct vertex_t {
    float position[3];
    float uv[2];
    float color[4];
  };

  // A fatal failure in the base SetUp returns from that function only. The check keeps state()
  // from being used when the device did not start.
  void SetUp() override {
    VKProgramsDeviceTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    // Culling is off so that a quad shows whichever way its corners wind.
    state().SetCull(false);
  }
  void TearDown() override {
    // The buffers must be released while the device they were made on still exists, so this comes
    // before the base class takes the device down.
    m_vertices = nullptr;
    m_indices = nullptr;
    VKProgramsDeviceTest::TearDown();
  }
  static qenRHIShaderManagerVK& shaders() { return qenRHIVulkan::Shaders(); }
  static qenRHIShaderVK* Default() { return static_cast<qenRHIShaderVK*>(shaders().m_pDefaultShader); }

  // A quad over [x0, x1] x [y0, y1] in clip space, texture coordinates 0..1, one colour.
  void DrawQuad(float x0, float y0, float x1, float y1, const float color[4], float z = 0.0f) {
    const vertex_t vertices[4] = {
        {{x0, y0, z}, {0.0f, 0.0f}, {color[0], color[1], color[2], color[3]}},
        {{x1, y0, z}, {1.0f, 0.0f}, {color[0], color[1], color[2], color[3]}},
        {{x1, y1, z}, {1.0f, 1.0f}, {color[0], color[1], color[2], color[3]}},
        {{x0, y1, z}, {0.0f, 1.0f}, {color[0], color[1], color[2], color[3]}},
    };
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The members keep the buffers of the latest quad, so that a test can repeat exactly that draw
    // without making new ones. Each call replaces them.
    m_vertices = state().CreateVertexBuffer(vertices, 4, sizeof(vertex_t), RBOU_STATIC);
    m_indices = state().CreateIndexBuffer(indices, 6, 2, RBOU_STATIC);
    // The 3 is the number of entries in kLayout. No index count is given, only 0, which draws the
    // whole index buffer: here all 6.
    state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), m_indices.Get(), kLayout, 3, 0, 0);
  }
  std::vector<uint8_t> ReadWindow() {
    // The filler byte makes texels that the read did not write stand out from black or white ones.
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0xCD);
    void* destination = pixels.data();
    state().ResetViewport();
    state().ReadPixels(&destination);
    return pixels;
  }
  static std::string PixelAt(const std::vector<uint8_t>& pixels, int x, int y) {
    // Eight hexadecimal digits and the terminating zero.
    char text[9];
    // Four bytes per pixel, row by row. Row 0 is the edge at y = -1 in clip space, so small y
    // values lie in the lower part of the picture. In row 0, pixel 1 starts at byte 4.
    const uint8_t* p = &pixels[static_cast<size_t>((y * kSize + x) * 4)];
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X", p[0], p[1], p[2], p[3]);
    return text;
  }
  static qenRHI2DTexture* Texture(const uint8_t* texels, int32_t w, int32_t h) {
    return state().Create2DTexture(texels, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8, 0, w, h, 1, 1, 1);
  }
  static int32_t Counter(qenVK::statCounter_t counter) { return qenVK::Stat(counter).Get(); }

  // The third value of each entry is the byte offset in vertex_t: the uv follows three floats at
  // 12, the colour two more floats at 20.
  static constexpr rhiVertexAttribute_t kLayout[3] = {
      {0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0}, {2, RVA_FLOAT4, 20, 0, 0, 0}};
  static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

  qenRefCountPtr<qenRHIBuffer> m_vertices;
  qenRefCountPtr<qenRHIBuffer> m_indices;
};

// Follows three counters over repeated draws. Pipeline binds and descriptor updates may rise only
// when something they depend on has changed, while the draw count rises with every draw that is
// recorded.
TEST_F(VKDrawDeviceTest, ARepeatedDrawBindsNoPipelineAndWritesNoSet) {
  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture(Texture(white, 1, 1));
  state().SetTextureUnit(0);
  state().BindTexture(texture.Get());
  // Without a program nothing is recorded.
  shaders().SetBoundShader(nullptr);
  // Read before the draw without a program, so that the final count of draws + 2 also proves that
  // the refused one was never added.
  const int32_t draws = Counter(qenVK::STAT_DRAW_CALLS);
  DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, kWhite);
  EXPECT_EQ(Counter(qenVK::STAT_DRAW_CALLS), draws);

  Default()->Bind();
  DrawQuad(-1.0f, -1.0f, 0.0f, 0.0f, kWhite);
  // Taken after the first real draw, which had to bind its pipeline and write its set. The draws
  // that follow are measured against these values.
  const uint32_t pipelines = state().m_numPipelineBinds;
  const int32_t updates = Counter(qenVK::STAT_DESCRIPTOR_UPDATES);
  // The same streams (one record kept by the state) and no state change.
  state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), m_indices.Get(), kLayout, 3, 0, 0);
  EXPECT_EQ(state().m_numPipelineBinds, pipelines);
  EXPECT_EQ(Counter(qenVK::STAT_DESCRIPTOR_UPDATES), updates);
  EXPECT_EQ(Counter(qenVK::STAT_DRAW_CALLS), draws + 2);
  // A state change binds a pipeline again.
  state().SetBlend(true);
  state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), m_indices.Get(), kLayout, 3, 0, 0);
  EXPECT_EQ(state().m_numPipelineBinds, pipelines + 1);
  state().SetBlend(false);

  // Index count 0 draws the whole buffer: 600 bytes of 16-bit indices are 300.
  std::vector<uint16_t> many(300);
  // Yields 0, 1, 2, 0 over and over. Each index stays within the four vertices of the quad, so the
  // longer draw reads no vertex that is not there.
  for (size_t i = 0; i < many.size(); i++) {
    many[i] = static_cast<uint16_t>(i % 4 == 3 ? 0 : i % 4);
  }
  qenRefCountPtr<qenRHIBuffer> indices(state().CreateIndexBuffer(many.data(), 300, 2, RBOU_STATIC));
  ASSERT_EQ(indices->GetSize(), 600u);
  state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), indices.Get(), kLayout, 3, 0, 0);
  EXPECT_EQ(state().m_lastDrawCount, 300u);

  // A pass closed by a flush is reopened by the next draw.
  state().Flush();
  // A flush reopens a pass that was open when it was called, so the pass is closed here explicitly
  // to leave the draw something to reopen.
  state().EndRenderPass();
  state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), m_indices.Get(), kLayout, 3, 0, 0);
  EXPECT_TRUE(device().CommandBuffers()->GetActiveCommandBuffer()->IsInsideRenderPass());
  const std::vector<uint8_t> pixels = ReadWindow();
  // The quads drawn cover only the quarter from -1 to 0 on both axes, and this pixel lies inside
  // it.
  EXPECT_EQ(PixelAt(pixels, 5, 5), "FFFFFFFF");
}

// A descriptor set may not be rewritten while a submitted buffer still uses it. Two draws with
// different textures therefore need two groups, and these can be taken again only once the frame's
// buffer has finished.
TEST_F(VKDrawDeviceTest, GroupsAreTakenPerDrawAndReusedOnceTheirBufferFinished) {
  const uint8_t red[4] = {255, 0, 0, 255};
  const uint8_t green[4] = {0, 255, 0, 255};
  qenRefCountPtr<qenRHI2DTexture> a(Texture(red, 1, 1));
  qenRefCountPtr<qenRHI2DTexture> b(Texture(green, 1, 1));
  Default()->Bind();
  state().SetTextureUnit(0);
  uint32_t groupsAfterFirstFrame = 0;
  const int32_t sets = Counter(qenVK::STAT_DESCRIPTOR_SETS);
  for (int frame = 0; frame < 6; frame++) {
    state().BindTexture(a.Get());
    DrawQuad(-1.0f, -1.0f, 0.0f, 1.0f, kWhite);
    state().BindTexture(b.Get());
    DrawQuad(0.0f, -1.0f, 1.0f, 1.0f, kWhite);
    if (frame == 0) {
      // Measured in the first frame alone, before ReadWindow and the swap, so it counts what two
      // draws cost with nothing to reuse.
      groupsAfterFirstFrame = static_cast<uint32_t>(Counter(qenVK::STAT_DESCRIPTOR_SETS) - sets);
      const std::vector<uint8_t> pixels = ReadWindow();
      EXPECT_EQ(PixelAt(pixels, 10, 10), "FF0000FF");
      EXPECT_EQ(PixelAt(pixels, 50, 10), "00FF00FF");
    }
    // These three calls, in this order, end one frame and begin the next. Other tests here use the
    // same sequence whenever they need a new frame.
    state().EndFrameTiming();
    state().SwapBuffers();
    state().BeginFrameTiming();
  }
  // One group for each of the two draws. Without reuse, six frames would take 12 sets in all; the
  // bound of 8 below leaves room for at most four frames' worth before recycled ones must serve.
  EXPECT_EQ(groupsAfterFirstFrame, 2u);
  // Later frames took the same groups again (their frames' pools came back recycled).
  EXPECT_LE(Counter(qenVK::STAT_DESCRIPTOR_SETS) - sets, 8);
  EXPECT_GE(Counter(qenVK::STAT_DESCRIPTOR_POOLS), 1);
}

// The limit is a static that applies when a pool is made. It has to be set before the base SetUp
// creates the device and is put back to 0 only after the device is gone, so that other tests get
// pools of the usual size.
class VKSmallPoolTest : public VKDrawDeviceTest {
 protected:
  void SetUp() override {
    // Every pool of this test's device holds 4 sets.
    qenVKDescriptorPool::s_maxSetsForTests = 4;
    VKDrawDeviceTest::SetUp();
  }
  void TearDown() override {
    VKDrawDeviceTest::TearDown();
    qenVKDescriptorPool::s_maxSetsForTests = 0;
  }
};

// Draws with twelve different textures in one frame while a pool holds only 4 sets, so one pool
// cannot serve them all. No draw may be lost when a pool runs out.
TEST_F(VKSmallPoolTest, AFullPoolGivesWayToAFreshOne) {
  const uint8_t texels[4] = {255, 255, 0, 255};
  std::vector<qenRefCountPtr<qenRHI2DTexture>> textures;
  // Separate textures, although their texels are equal: a repeated draw with the same texture
  // would reuse its set and never fill the pool.
  for (int i = 0; i < 12; i++) {
    textures.emplace_back(Texture(texels, 1, 1));
  }
  // A frame pool made with room for 4 sets.
  state().EndFrameTiming();
  state().SwapBuffers();
  state().BeginFrameTiming();
  Default()->Bind();
  state().SetTextureUnit(0);
  const int32_t draws = Counter(qenVK::STAT_DRAW_CALLS);
  for (int i = 0; i < 12; i++) {
    state().BindTexture(textures[i].Get());
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, kWhite);
  }
  EXPECT_EQ(Counter(qenVK::STAT_DRAW_CALLS), draws + 12);
  // The sets in a full pool are still needed by the draws already recorded, so the command buffer
  // holds on to each pool it has used and does not swap one for the other.
  EXPECT_GE(device().CommandBuffers()->GetActiveCommandBuffer()->HeldDescriptorPools().Length(), 2u);
  EXPECT_EQ(PixelAt(ReadWindow(), 30, 30), "FFFF00FF");
}

TEST_F(VKDrawDeviceTest, ANamedUniformBufferIsBoundBeforeTheStagesOwn) {
  // "RenderView" of the default program: a projection halving x moves the quad left.
  qenSharedPtr<qenRHIUniformBuffer> view;
  // 128 bytes are 32 floats, or two 4 x 4 matrices one after the other, as filled in below.
  state().CreateUniformBuffer(view, "RenderView", 128, RBOU_DYNAMIC, nullptr);
  float matrices[32] = {};
  // Stored column by column, with the translation in elements 12 to 14. It maps x to 0.5x - 0.5:
  // -1 stays at -1 and 1 goes to 0, so a quad over the full width ends up in the left half.
  const float halfX[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(matrices, halfX, sizeof(halfX));
  std::memcpy(matrices + 16, identity, sizeof(identity));
  view->Update(matrices, 0, 0);
  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture(Texture(white, 1, 1));
  // Gives the right half a known colour. If the named buffer were not used, the quad would cover
  // it in white.
  state().SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  Default()->Bind();
  state().SetTextureUnit(0);
  state().BindTexture(texture.Get());
  DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, kWhite);
  const std::vector<uint8_t> pixels = ReadWindow();
  EXPECT_EQ(PixelAt(pixels, 10, 30), "FFFFFFFF");
  EXPECT_EQ(PixelAt(pixels, 50, 30), "000000FF");
}

// A set number stays fixed even when a lower set has nothing in it. The program must therefore
// still have two sets, the first of them empty, so that set 1 of the fragment stage lands where
// the shader looks for it.
TEST_F(VKDrawDeviceTest, AProgramWithoutVertexBindingsKeepsItsFragmentSetNumber) {
  // A full-screen pass of the archive: no descriptor in the vertex stage, some in the
  // fragment stage, which the rewrite puts in set 1.
  qenRHIShaderVK* pass = nullptr;
  for (const char* name : {"progs/fxaa", "progs/simpleBlur", "progs/motionBlur", "progs/copyDepthMip"}) {
    // Takes the first program that loads and has the wanted shape: a negative set number, meaning
    // no descriptors, in the vertex stage and set 1 in the fragment stage. Programs that are
    // missing or failed are passed over.
    auto* program = static_cast<qenRHIShaderVK*>(shaders().LoadShader(name));
    if (program != nullptr && !program->HasFailed() && program->m_stages[0].module.descriptorSet < 0 &&
        program->m_stages[1].module.descriptorSet == 1) {
      pass = program;
      break;
    }
  }
  ASSERT_NE(pass, nullptr) << "no full-screen pass in the archive";
  ASSERT_NE(pass->m_pDescriptorSets, nullptr);
  ASSERT_EQ(pass->m_pDescriptorSets->NumSets(), 2u);
  EXPECT_TRUE(pass->m_pDescriptorSets->Bindings()[0].IsEmpty());
  const uint8_t grey[4] = {128, 128, 128, 255};
  qenRefCountPtr<qenRHI2DTexture> texture(Texture(grey, 1, 1));
  // The program found may sample from several units, so the first four all get a texture.
  for (int unit = 0; unit < 4; unit++) {
    state().SetTextureUnit(unit);
    state().BindTexture(texture.Get());
  }
  pass->Bind();
  const int32_t draws = Counter(qenVK::STAT_DRAW_CALLS);
  DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, kWhite);
  EXPECT_EQ(Counter(qenVK::STAT_DRAW_CALLS), draws + 1);
  // The pixels themselves are not checked. Reading them makes the GPU run the recorded draw, so
  // errors in its bindings have a chance to be reported.
  ReadWindow();
}

// Assembles a program by hand, without an archive, because it needs more bindings in one stage
// than the fixed array of writes can take.
TEST_F(VKDrawDeviceTest, MoreWritesThanTheArrayHoldsRefuseTheDraw) {
  qenRHIShaderVK program(nullptr, "many");
  program.m_stages[0].module.descriptorSet = 0;
  // Two more than the array holds, each with its own binding number, so each would need a separate
  // write.
  for (uint32_t i = 0; i < qenVKDescriptorSetGroup::MAX_WRITES + 2; i++) {
    qenVKReflectBinding_t binding;
    binding.binding = i;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    program.m_stages[0].module.bindings.Append(binding);
  }
  program.m_stages[0].pGlobalBuffer = qenVKCreateGlobalUniformBuffer(16, nullptr);
  qenVKDescriptorSetGroup group(&device(), 1);
  qenTest::AssertionCapture capture;
  // Update has to notice the overflow, raise a single assertion and return false, so that the
  // caller drops the draw instead of using a half-written set.
  EXPECT_FALSE(group.Update(program));
  EXPECT_EQ(capture.Count(), 1u);
  program.m_stages[0].pGlobalBuffer = nullptr;
}

TEST_F(VKDrawDeviceTest, OcclusionQueriesCountSamplesOfTheFrameBefore) {
  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture(Texture(white, 1, 1));
  Default()->Bind();
  state().SetTextureUnit(0);
  state().BindTexture(texture.Get());
  qenRefCountPtr<qenRHIOcclusionQuery> query(state().CreateOcclusionQuery());
  auto* vkQuery = static_cast<qenRHIOcclusionQueryVK*>(query.Get());
  EXPECT_TRUE(query->IsSupported());
  uint64_t samples = 0;
  // Before any query has run there is no result. The count is then all ones, and the object counts
  // as visible, so that nothing is hidden on missing data.
  EXPECT_FALSE(query->GetResult(samples, false));
  EXPECT_EQ(samples, ~uint64_t{0});
  EXPECT_FALSE(vkQuery->IsOccluded());

  query->BeginQuery();
  // A second begin in the same frame is only reported. The query from the first call goes on, and
  // the single EndQuery below closes it.
  query->BeginQuery();
  EXPECT_TRUE(WasPrinted("qenRHIOcclusionQueryVK::BeginQuery: Attempted to begin the same query on the same frame\n"));
  DrawQuad(-1.0f, -1.0f, 0.0f, 0.0f, kWhite);  // a quarter of the window
  query->EndQuery();
  state().EndFrameTiming();
  state().SwapBuffers();
  state().BeginFrameTiming();
  // This query has nothing drawn inside it. Were its own count returned, it would be 0, so the
  // positive count read below must come from the frame before.
  query->BeginQuery();
  query->EndQuery();
  state().Finish();
  // The result read is that of the query begun before the latest begin.
  // Queries begun without the precise flag: any count above 0 means visible.
  ASSERT_TRUE(query->GetResult(samples, true));
  EXPECT_GT(samples, 0u);
  // The upper bound is the number of pixels in the quarter that was drawn, with one sample for
  // each.
  EXPECT_LE(samples, static_cast<uint64_t>(kSize * kSize / 4));
  EXPECT_GT(vkQuery->m_visibleFraction, 0.0f);
  EXPECT_FALSE(vkQuery->IsOccluded());
  // Three frames on, the first slot is used again (reset before its begin).
  for (int frame = 0; frame < 4; frame++) {
    state().EndFrameTiming();
    state().SwapBuffers();
    state().BeginFrameTiming();
    // Begun and ended in each of four frames, which is more than there are slots, so at least one
    // slot has to be used a second time.
    query->BeginQuery();
    DrawQuad(-1.0f, -1.0f, 1.0f, 1.0f, kWhite);
    query->EndQuery();
  }
  state().EndFrameTiming();
  state().SwapBuffers();
  state().BeginFrameTiming();
  // The same arrangement as before: an empty query on top, so that the result read belongs to the
  // last full-window draw of the loop.
  query->BeginQuery();
  query->EndQuery();
  state().Finish();
  ASSERT_TRUE(query->GetResult(samples, true));
  EXPECT_GT(samples, 0u);
}

TEST_F(VKDrawDeviceTest, TimerQueriesKeepTheirLastValueWhilePending) {
  qenRefCountPtr<qenRHITimerQuery> timer(state().CreateTimerQuery());
  // With nothing measured yet the value is 0, not an error, so callers can show it without asking
  // first.
  EXPECT_EQ(timer->GetElapsedMS(), 0.0);
  timer->BeginQuery();
  timer->BeginQuery();
  EXPECT_TRUE(WasPrinted("qenRHITimerQueryVK::BeginQuery: Attempted to begin the same query on the same frame\n"));
  // The second EndQuery has no open query left to close and, like the second begin, only prints
  // its message.
  timer->EndQuery();
  timer->EndQuery();
  EXPECT_TRUE(WasPrinted("qenRHITimerQueryVK::EndQuery: Attempted to begin the same query on the same frame\n"));
  // The query has ended but its frame has not been submitted, so the old value of 0 is kept while
  // the result is pending.
  EXPECT_EQ(timer->GetElapsedMS(), 0.0);
  EXPECT_TRUE(timer->IsPending());
  for (int frame = 0; frame < 3; frame++) {
    state().EndFrameTiming();
    state().SwapBuffers();
    state().BeginFrameTiming();
    timer->BeginQuery();
    timer->EndQuery();
  }
  state().Finish();
  const double elapsed = timer->GetElapsedMS();
  EXPECT_FALSE(timer->IsPending());
  // Nothing lies between begin and end, so an elapsed time of exactly 0 is a valid result too.
  EXPECT_GE(elapsed, 0.0);
}

// Building the allocator's text is costly, so it must happen only while the group is shown, and
// Update must report false when nothing has changed since the last one.
TEST_F(VKDrawDeviceTest, MemoryStatisticsReadTheTextOnlyWhenShownAndChanged) {
  qenVKMemoryStats* stats = device().MemoryStats();
  SetEnabled(qenVKMemoryStats::Group(), false);
  // Taken with the group hidden. The 32 frames that follow must leave it untouched.
  const uint32_t built = stats->m_numTextsBuilt;
  for (int frame = 0; frame < 32; frame++) {
    state().EndFrameTiming();
    state().SwapBuffers();
    state().BeginFrameTiming();
  }
  EXPECT_EQ(stats->m_numTextsBuilt, built) << "hidden: no text";
  SetEnabled(qenVKMemoryStats::Group(), true);
  EXPECT_TRUE(stats->Update());
  EXPECT_GT(stats->m_pTotal->Get(), 0);
  EXPECT_FALSE(stats->Update()) << "nothing changed";
  // Another block of the default pools rebuilds the bars.
  const uint32_t rebuilds = stats->m_numRebuilds;
  const uint32_t blocks = stats->m_blocks.Length();
  std::vector<qenRefCountPtr<qenRHIBuffer>> buffers;
  for (int i = 0; i < 8 && stats->m_blocks.Length() == blocks; i++) {
    // 8 MiB per buffer, passed as a single vertex of that size. Up to eight of them, 64 MiB in
    // all, are made to push the allocator into another block; the loop stops as soon as the block
    // count differs.
    std::vector<uint8_t> bytes(8 << 20, 1);
    buffers.emplace_back(state().CreateVertexBuffer(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), RBOU_DYNAMIC));
    stats->Update();
  }
  EXPECT_NE(stats->m_blocks.Length(), blocks);
  EXPECT_GT(stats->m_numRebuilds, rebuilds);
  // Heaps without used bytes are not shown.
  for (const qenVKMemoryStats::heap_t& heap : stats->m_heaps) {
    // A heap is hidden for either reason: it is absent on this device, or it is present with a
    // count of 0.
    if (!heap.bPresent || heap.pCounter->Get() == 0) {
      EXPECT_FALSE(heap.pCounter->IsEnabled());
    }
  }
  SetEnabled(qenVKMemoryStats::Group(), false);
}

// Feeds Parse a fixed text in the allocator's format, so the exact numbers can be checked without
// depending on what the device has allocated.
TEST_F(VKDrawDeviceTest, MemoryStatisticsFromARecordedText) {
  qenVKMemoryStats* stats = device().MemoryStats();
  const char* text =
      "{\"Total\": {\"Blocks\": 1, \"UsedBytes\": 3000},"
      " \"Heap 0\": {\"Stats\": {\"Blocks\": 1, \"UsedBytes\": 3000},"
      "   \"Type 1\": {\"Stats\": {\"Blocks\": 1, \"UsedBytes\": 3000}}},"
      " \"Heap 1\": {\"Stats\": {\"Blocks\": 0, \"UsedBytes\": 0}},"
      " \"DedicatedAllocations\": {\"Type 1\": [{\"Type\": \"IMAGE_OPTIMAL\", \"Size\": 1000},"
      "   {\"Type\": \"BUFFER\", \"Size\": 500}]},"
      " \"DefaultPools\": {\"Type 1\": {\"Blocks\": [{\"TotalBytes\": 4096, \"Suballocations\":"
      "   [{\"Offset\": 0, \"Type\": \"BUFFER\", \"Size\": 1500}, {\"Offset\": 1500, \"Type\": \"FREE\", \"Size\": 2596}]}]}}}";
  stats->Parse(text);
  EXPECT_EQ(stats->m_pTotal->Get(), 3000);
  EXPECT_TRUE(stats->m_heaps[0].pCounter->IsEnabled());
  EXPECT_FALSE(stats->m_heaps[1].pCounter->IsEnabled()) << "a heap of 0 bytes is hidden";
  // The counters form a tree that follows the nesting of the text: type 1 stands inside heap 0 and
  // hangs under that heap's counter, and the block bars hang under the type in turn.
  EXPECT_EQ(stats->m_types[1].pCounter->GetParent(), stats->m_heaps[0].pCounter);
  const qenStatMemoryBlock* dedicated = stats->m_types[1].pDedicated;
  ASSERT_EQ(dedicated->GetBlockCount(), 2u);
  // Dedicated allocations carry no offset in the text, so the bar lays them end to end: the first
  // takes 0 to 1000 and the second, of size 500, starts at 1000.
  EXPECT_EQ(dedicated->GetBlocks()[1].offset, 1000u);
  EXPECT_EQ(dedicated->GetBlocks()[1].size, 500u);
  ASSERT_EQ(stats->m_blocks.Length(), 1u);
  EXPECT_EQ(stats->m_blocks[0]->GetTotal(), 4096u);
  // The free range counts as a segment as well: 1500 used and 2596 free bytes fill the 4096 of the
  // block.
  EXPECT_EQ(stats->m_blocks[0]->GetBlockCount(), 2u);
  EXPECT_EQ(stats->m_blocks[0]->GetParent(), stats->m_types[1].pCounter);
  EXPECT_EQ(stats->m_blocks[0]->GetRowHeight(), 64.0f);
  const uint32_t rebuilds = stats->m_numRebuilds;
  stats->Parse(text);
  EXPECT_EQ(stats->m_numRebuilds, rebuilds) << "the same block count keeps the bars";
}

TEST_F(VKDrawDeviceTest, AClearTakesTheCommandWhenThePassMayNotBeginAgain) {
  // A target keeping colour and stencil but not depth: its depth aspect is neither loaded
  // nor stored, so a clear naming it, or any clear while a query runs, stays a command in
  // the open pass.
  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture(Texture(white, 1, 1));
  qenRefCountPtr<qenRHI2DTexture> colour(state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8,
                                                                 RTA_RENDERTARGET, 16, 16, 1, 1, 1));
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(16, 16, RCLEAR_COLOR | RCLEAR_STENCIL, 1));
  target->AttachColorTexture(0, colour.Get(), 0, 0, 0);
  // A reference, not a copy, so the checks further down see the load operations as the latest
  // clear left them.
  const renderTargetInfo_s& key = static_cast<qenRHIRenderTargetVK*>(target.Get())->m_renderPassKey;
  state().BindAndClearRenderTarget(target.Get(), 0.0f, 0.0f, 0.0f, 1.0f, 1);
  state().SetViewport(0, 0, 16, 16);
  Default()->Bind();
  state().SetTextureUnit(0);
  state().BindTexture(texture.Get());
  DrawQuad(-1.0f, -1.0f, 1.0f, 0.0f, kWhite);
  // Stencil alone is kept: the pass begins again clearing it and loading the colour.
  state().Clear(RCLEAR_STENCIL);
  // Attachment 0 is the colour and attachment 1 holds depth and stencil together, with loadOp for
  // the depth aspect and stencilLoadOp for the stencil.
  ASSERT_EQ(key.numAttachments, 2u);
  EXPECT_EQ(key.attachments[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
  EXPECT_EQ(key.attachments[1].stencilLoadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
  EXPECT_EQ(key.attachments[1].loadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
  std::vector<uint8_t> texels(16 * 16 * 4, 0);
  const auto texel = [&](int x, int y) { return qenGLTest::Hex(&texels[static_cast<size_t>((y * 16 + x) * 4)]); };
  // Refills texels from the target. The lambda texel looks into the same array, so it shows the
  // state of the last read.
  const auto read = [&] {
    void* destination = texels.data();
    target->ReadAttachmentTexels(0, &destination);
  };

  uint32_t clears = state().m_numClearsRecorded;
  state().SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  state().Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
  EXPECT_EQ(state().m_numClearsRecorded, clears + 1);
  // Both values are still those of the stencil clear above. Had the pass been begun again, the
  // colour would now be loaded by a clear.
  EXPECT_EQ(key.attachments[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
  EXPECT_EQ(key.attachments[1].stencilLoadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
  read();  // reopens the pass, loading what it holds
  EXPECT_EQ(texel(2, 2), "0000FFFF");
  EXPECT_EQ(texel(12, 12), "0000FFFF");

  qenRefCountPtr<qenRHIOcclusionQuery> query(state().CreateOcclusionQuery());
  // Vulkan requires a query begun inside a render pass to end inside the same one. Beginning the
  // pass again for the clear would break that, so the clear has to be recorded as a command.
  query->BeginQuery();
  clears = state().m_numClearsRecorded;
  state().SetClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  state().Clear(RCLEAR_COLOR);
  EXPECT_EQ(state().m_numClearsRecorded, clears + 1);
  EXPECT_EQ(key.attachments[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
  DrawQuad(-1.0f, -1.0f, 0.0f, 0.0f, kWhite);  // the lower left quarter
  // Ended before the target is unbound, because unbinding closes the pass in which the query was
  // begun.
  query->EndQuery();
  state().UnbindRenderTarget();
  read();
  // The draw came after the green clear, so its quarter is white and the rest is green.
  EXPECT_EQ(texel(2, 2), "FFFFFFFF");
  EXPECT_EQ(texel(12, 2), "00FF00FF");
  EXPECT_EQ(texel(12, 12), "00FF00FF");
}

TEST_F(VKDrawDeviceTest, ClearsWithNothingDrawnBetweenThemBeginOnePass) {
  // A target with colour, depth and stencil; each row binds it, clears and draws as a frame
  // does, then reads the colour back.
  qenRefCountPtr<qenRHI2DTexture> colour(state().Create2DTexture(nullptr, RTW_CLAMP_TO_EDGE, RTF_NEAREST, PF_RGBA8,
                                                                 RTA_RENDERTARGET, 16, 16, 1, 1, 1));
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(16, 16, 7, 1));
  target->AttachColorTexture(0, colour.Get(), 0, 0, 0);
  const renderTargetInfo_s& key = static_cast<qenRHIRenderTargetVK*>(target.Get())->m_renderPassKey;
  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> texture(Texture(white, 1, 1));
  std::vector<uint8_t> texels(16 * 16 * 4, 0);
  const auto texel = [&](int x, int y) { return qenGLTest::Hex(&texels[static_cast<size_t>((y * 16 + x) * 4)]); };
  // Sets the colour on each call, even when bits leaves colour out, so a row can show that such a
  // colour is not used.
  const auto clear = [](float r, float g, float b, uint32_t bits) {
    state().SetClearColor(r, g, b, 1.0f);
    state().Clear(bits);
  };
  const auto drawLowerLeft = [&] {
    // All state the draw needs is set again each time, since the read at the end of the previous
    // row may have changed it. Depth testing is off, so whatever the depth aspect holds cannot
    // hide the quad.
    state().SetViewport(0, 0, 16, 16);
    state().SetDepthTest(false);
    Default()->Bind();
    state().SetTextureUnit(0);
    state().BindTexture(texture.Get());
    DrawQuad(-1.0f, -1.0f, 0.0f, 0.0f, kWhite);
  };
  struct row_t {
    const char* what;
    std::function<void()> frame;
    uint32_t passes;                  // begun between the bind and the read
    VkAttachmentLoadOp colourLoad;    // of the last pass built
    VkAttachmentLoadOp stencilLoad;
    const char* drawn;                // the lower left quarter
    const char* around;               // the upper right quarter
  };
  // The default program's "RenderView" as the identity, whatever an earlier test left.
  qenSharedPtr<qenRHIUniformBuffer> view;
  state().CreateUniformBuffer(view, "RenderView", 128, RBOU_DYNAMIC, nullptr);
  float identities[32] = {};
  for (int i = 0; i < 4; i++) {
    // i * 5 gives 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix. The second matrix starts 16
    // floats later.
    identities[i * 5] = identities[16 + i * 5] = 1.0f;
  }
  view->Update(identities, 0, 0);
  const row_t rows[] = {
      {"three clears, then a draw",
       [&] {
         // The three clears are held back and merged until the draw begins the pass, and the last
         // colour wins: green around the white quad.
         clear(1, 0, 0, RCLEAR_COLOR);
         clear(0, 0, 1, 7);
         clear(0, 1, 0, 7);
         drawLowerLeft();
       },
       1, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_LOAD_OP_CLEAR, "FFFFFFFF", "00FF00FF"},
      {"a colour clear stands when a later one clears depth and stencil only",
       [&] {
         // The second call does not name colour, so its blue is ignored and the red held back from
         // the first one survives the merge.
         clear(1, 0, 0, RCLEAR_COLOR);
         clear(0, 0, 1, RCLEAR_DEPTH | RCLEAR_STENCIL);
         drawLowerLeft();
       },
       1, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_LOAD_OP_CLEAR, "FFFFFFFF", "FF0000FF"},
      {"a clear after a draw begins the pass again",
       [&] {
         clear(1, 0, 0, 7);
         drawLowerLeft();
         // The draw has already begun a pass, so this clear needs a second one. That pass clears
         // the colour and loads the stencil, and the blue covers the quad as well.
         clear(0, 0, 1, RCLEAR_COLOR);
       },
       2, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_LOAD_OP_LOAD, "0000FFFF", "0000FFFF"},
      {"a clear with nothing drawn after it still lands",
       [&] {
         drawLowerLeft();
         // No draw follows to begin the pass, so unbinding the target has to carry the clear out.
         clear(0, 1, 0, RCLEAR_COLOR);
       },
       2, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_LOAD_OP_LOAD, "00FF00FF", "00FF00FF"},
      {"a bind with nothing drawn begins nothing", [] {}, 0, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
       VK_ATTACHMENT_LOAD_OP_DONT_CARE, "00FF00FF", "00FF00FF"},
  };
  // The order of the rows matters: the last one draws nothing and expects the green that the row
  // before it left in the target.
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    state().BindRenderTarget(target.Get(), 1);
    // Passes are counted from after the bind until the unbind, which may itself begin one for a
    // clear still held back. The read further down comes later and does not count.
    const uint32_t before = state().m_numPassesBegun;
    row.frame();
    state().UnbindRenderTarget();
    EXPECT_EQ(state().m_numPassesBegun - before, row.passes);
    ASSERT_EQ(key.numAttachments, 2u);
    // For the row that draws nothing this is the state set by the bind itself, as no pass was
    // built after it.
    EXPECT_EQ(key.attachments[0].loadOp, row.colourLoad);
    EXPECT_EQ(key.attachments[1].stencilLoadOp, row.stencilLoad);
    void* destination = texels.data();
    target->ReadAttachmentTexels(0, &destination);
    EXPECT_EQ(texel(4, 4), row.drawn);
    EXPECT_EQ(texel(12, 12), row.around);
  }
}

}  // namespace
