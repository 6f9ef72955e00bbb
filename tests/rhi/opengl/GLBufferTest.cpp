/*
 * Tests the OpenGL buffers by drawing with them and reading pixels back, by mapping ranges, and by
 * counting the GL calls a draw makes. Uniform blocks are tried in two forms, as single uniforms
 * fed from a block's memory and as real uniform buffers, with the same shader and drawing helper
 * for both. A derived fixture selects the second form when it starts. The tests share the state
 * singleton, whose record of what is bound and enabled lets a repeated draw skip calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/rhi/opengl/GLTestSupport.h"

namespace {

using namespace qenGLTest;
using namespace qenGL;

// A block of a tint and three weights; the weights' sum becomes the alpha.
const char kTintShader[] =
    "#ifdef SHADER_VERTEX\n"
    "var_in vec4 attrib0;\n"
    "void main() { gl_Position = vec4(attrib0.xyz, 1.0); }\n"
    "#endif\n"
    "#ifdef SHADER_PIXEL\n"
    "#ifdef EMULATE_UNIFORM_BUFFERS\n"
    "uniform vec3 uTint;\n"
    "uniform float uWeights[3];\n"
    "#else\n"
    "layout(std140) uniform TintBlock { vec3 uTint; float uPad; };\n"
    "const float uWeights[3] = float[3](0.25, 0.25, 0.5);\n"
    "#endif\n"
    "void main() { outFragment0 = vec4(uTint, uWeights[0] + uWeights[1] + uWeights[2]); }\n"
    "#endif\n";

// Describes the block's memory for the emulated form, in order and without gaps: uTint takes 3 * 4
// = 12 bytes from offset 0, uWeights 3 * 4 = 12 from offset 12. The sum has to match the 24 bytes
// given to CreateUniformBuffer, and the names must match the uniforms in the shader.
void TintMembers(qenArray<uniformMember_t>& members) {
  uniformMember_t& tint = members.AppendNew();
  tint.name = "uTint";
  tint.type = 3;
  tint.alignment = 4;
  tint.rows = 3;
  tint.columns = 1;
  tint.count = 1;
  uniformMember_t& weights = members.AppendNew();
  weights.name = "uWeights";
  weights.type = 3;
  weights.alignment = 4;
  weights.rows = 1;
  weights.columns = 1;
  weights.count = 3;
}

class qenOpenGLBufferTest : public GLDeviceTest {
 protected:
  // Draws a full-window quad through the tint program with the block's values.
  std::string DrawTinted() {
    // The source must be in place before LoadShader asks for it.
    m_pak.Set("progs/tint.shader", kTintShader);
    qenSharedPtr<qenRHIUniformBuffer> block;
    state().CreateUniformBuffer(block, "TintBlock", 24, RBOU_DYNAMIC, TintMembers);
    qenRHIShader* shader = shaders().LoadShader("progs/tint");
    EXPECT_FALSE(shader->HasFailed());
    shader->Bind();
    // The weights add up to 0.25 + 0.25 + 0.5 = 1, an alpha of FF. With real buffers the shader
    // has the same weights as constants, and the fourth float falls into uPad, so both forms give
    // the same pixel.
    const float values[6] = {1.0f, 0.0f, 1.0f, 0.25f, 0.25f, 0.5f};
    block->Update(values, 0, 0);
    // Clearing to zero, alpha included, keeps a draw that failed from passing for the expected
    // colour.
    state().SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    state().Clear(RCLEAR_COLOR);
    const float unused[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    DrawQuad(-1, -1, 1, 1, unused);
    return PixelAt(ReadWindow(), 32, 32);
  }
};

TEST_F(qenOpenGLBufferTest, EmulatedBlocksFeedEveryMemberAndEveryElement) {
  // Guards the premise: with real uniform buffers the pixel would match too, without the emulation
  // having run. Had just the first weight arrived, alpha would be 0.25, about 40 in hex.
  ASSERT_FALSE(ctx().SupportsUniformBuffers());
  // vec3 from offset 0, then the float array from offset 12, all three elements.
  EXPECT_EQ(DrawTinted(), "FF00FFFF");
}

class qenOpenGLBufferRealBlocksTest : public qenOpenGLBufferTest {
 protected:
  // Starting with false here gives a context that reports uniform buffer support, which the parent
  // fixture's test asserts is absent.
  bool FirstStart() const override { return false; }
};

TEST_F(qenOpenGLBufferRealBlocksTest, RealUniformBuffersBindPerProgram) {
  ASSERT_TRUE(ctx().SupportsUniformBuffers());
  EXPECT_EQ(DrawTinted(), "FF00FFFF");
  // The helper's own pointer is gone by now, so the block is reached through the state's list,
  // where it was the first one created.
  auto* block = static_cast<qenRHIUniformBufferGL*>(state().UniformBuffers()[0].Get());
  EXPECT_EQ(block->m_bindId, 0);

  // A block the program lacks gets no binding point; the next one that it has gets 0.
  qenSharedPtr<qenRHIUniformBuffer> absent;
  state().CreateUniformBuffer(absent, "Absent", 16, RBOU_DYNAMIC, nullptr);
  // Going to the default program and back makes the tint program bind again now that the second
  // block exists.
  shaders().BindDefaultShader();
  shaders().LoadShader("progs/tint")->Bind();
  EXPECT_EQ(static_cast<qenRHIUniformBufferGL*>(absent.Get())->m_bindId, -1);
  EXPECT_EQ(block->m_bindId, 0);
}

TEST_F(qenOpenGLBufferRealBlocksTest, ABlockUpdatedBeforeAnyProgramBindsItKeepsItsValues) {
  ASSERT_TRUE(ctx().SupportsUniformBuffers());
  m_pak.Set("progs/tint.shader", kTintShader);
  qenSharedPtr<qenRHIUniformBuffer> block;
  state().CreateUniformBuffer(block, "TintBlock", 24, RBOU_DYNAMIC, TintMembers);
  const float values[6] = {0.0f, 1.0f, 1.0f, 0.25f, 0.25f, 0.5f};
  {
    qenTest::AssertionCapture capture;
    // No program has given the block a binding point yet, so this update has to store the values
    // without one and without raising an assertion. The draw below proves that they were kept.
    block->Update(values, 0, 0);
    EXPECT_EQ(capture.Count(), 0u);
  }
  EXPECT_EQ(static_cast<qenRHIUniformBufferGL*>(block.Get())->m_bindId, -1);
  qenRHIShader* shader = shaders().LoadShader("progs/tint");
  ASSERT_FALSE(shader->HasFailed());
  shader->Bind();
  state().SetClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  state().Clear(RCLEAR_COLOR);
  const float unused[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  DrawQuad(-1, -1, 1, 1, unused);
  EXPECT_EQ(PixelAt(ReadWindow(), 32, 32), "00FFFFFF");
}

TEST_F(qenOpenGLBufferTest, MapChecksAccessRangeAndOrphaning) {
  std::vector<uint8_t> bytes(256, 0xAB);
  qenRefCountPtr<qenRHIBuffer> buffer = state().CreateVertexBuffer(bytes.data(), 256, 1, RBOU_DYNAMIC);
  // Access values 0 to 2 are used in this test; 3 is refused with a null pointer.
  EXPECT_EQ(buffer->Map(3, false, 0, 0), nullptr);
  {
    qenTest::AssertionCapture capture;
    // The size comes before the offset: 192 + 128 = 320 is beyond the 256 bytes.
    EXPECT_EQ(buffer->Map(1, true, 128, 192), nullptr);  // past the end
    EXPECT_EQ(capture.Count(), 1u);
  }
  // Maps 128 bytes from offset 64 and discards their old contents. Nothing is written through the
  // pointer, so the zeros found below at 64 to 191 come from the discard, and the 0xAB around them
  // shows that it stayed within the range.
  uint8_t* range = static_cast<uint8_t*>(buffer->Map(2, true, 128, 64));
  ASSERT_NE(range, nullptr);
  EXPECT_TRUE(buffer->IsMapped());
  buffer->Unmap();
  // A size of 0 maps the whole buffer, as the loop over 256 bytes needs.
  const uint8_t* all = static_cast<const uint8_t*>(buffer->Map(0, false, 0, 0));
  ASSERT_NE(all, nullptr);
  for (int i = 0; i < 256; i++) {
    EXPECT_EQ(all[i], i >= 64 && i < 192 ? 0 : 0xAB) << i;
  }
  buffer->Unmap();
  {
    qenRefCountPtr<qenRHIBuffer> fixed = state().CreateIndexBuffer(bytes.data(), 128, 2, RBOU_STATIC);
    qenTest::AssertionCapture capture;
    // A static buffer refuses this access with one assertion, although it holds 256 bytes and the
    // range is fine.
    EXPECT_EQ(fixed->Map(1, false, 0, 0), nullptr);
    EXPECT_EQ(capture.Count(), 1u);
  }
}

TEST_F(qenOpenGLBufferTest, DrawsBindOnlyWhatChanged) {
  struct vertex_t {
    float position[3];
    float uv[2];
    float color[4];
  };
  const vertex_t vertices[3] = {{{-1, -1, 0}, {0, 0}, {1, 1, 1, 1}},
                                {{1, -1, 0}, {0, 0}, {1, 1, 1, 1}},
                                {{0, 1, 0}, {0, 0}, {1, 1, 1, 1}}};
  const uint16_t indices[3] = {0, 1, 2};
  qenRefCountPtr<qenRHIBuffer> vb = state().CreateVertexBuffer(vertices, 3, sizeof(vertex_t), RBOU_STATIC);
  qenRefCountPtr<qenRHIBuffer> ib = state().CreateIndexBuffer(indices, 3, 2, RBOU_STATIC);
  // The third number is the byte offset in vertex_t: three floats put uv at 12, two more put color
  // at 20. The last number is the divisor, set to 1 for attribute 2 to leave something that the
  // shorter layout must undo.
  const rhiVertexAttribute_t three[3] = {{0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0},
                                         {2, RVA_FLOAT4, 20, 0, 0, 1}};
  const rhiVertexAttribute_t two[2] = {{0, RVA_FLOAT3, 0, 0, 0, 0}, {1, RVA_FLOAT2, 12, 0, 0, 0}};
  state().DrawIndexedGeometry(RPT_TRIANGLES, vb.Get(), ib.Get(), three, 3, 0, 0);
  state().m_glCalls = 0;
  state().DrawIndexedGeometry(RPT_TRIANGLES, vb.Get(), ib.Get(), three, 3, 0, 0);
  EXPECT_EQ(state().m_glCalls, 1u);  // the draw alone
  EXPECT_EQ(state().GetAttribRecord(2).divisor, 1);
  state().DrawIndexedGeometry(RPT_TRIANGLES, vb.Get(), ib.Get(), two, 2, 0, 0);
  EXPECT_FALSE(state().IsAttribArrayEnabled(2));
  // Starts at -1 so that a query that wrote nothing would fail. Asking GL shows that the divisor
  // was really reset to 0 and not merely forgotten in the state's record.
  GLint divisor = -1;
  glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
  EXPECT_EQ(divisor, 0);

  // A buffer made between draws leaves the next draw bound right.
  qenRefCountPtr<qenRHIBuffer> other = state().CreateVertexBuffer(vertices, 3, sizeof(vertex_t), RBOU_STATIC);
  state().DrawIndexedGeometry(RPT_TRIANGLES, vb.Get(), ib.Get(), two, 2, 0, 0);
  GLint bound = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), static_cast<qenOpenGLBufferBase*>(vb.Get())->GetName());

  // An index range past the buffer is refused.
  qenTest::AssertionCapture capture;
  state().m_glCalls = 0;
  // The range of 3 and 1 reaches 4, one more than the three indices in the buffer. The check comes
  // before any GL call, so the counter stays at 0.
  state().DrawIndexedGeometry(RPT_TRIANGLES, vb.Get(), ib.Get(), two, 2, 3, 1);
  EXPECT_EQ(state().m_glCalls, 0u);
  EXPECT_EQ(capture.Count(), 1u);
}

TEST_F(qenOpenGLBufferTest, InstanceOffsetsWithoutBaseInstanceWarn) {
  const float positions[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  const uint32_t indices[3] = {0, 1, 2};
  qenRefCountPtr<qenRHIBuffer> vb = state().CreateVertexBuffer(positions, 3, 12, RBOU_STATIC);
  qenRefCountPtr<qenRHIBuffer> ib = state().CreateIndexBuffer(indices, 3, 4, RBOU_STATIC);
  const rhiVertexAttribute_t layout[1] = {{0, RVA_FLOAT3, 0, 0, 0, 0}};
  // The layout set takes the address of a buffer pointer, so the pointer needs a variable that
  // lives until the draw.
  qenRHIBuffer* vertexBuffer = vb.Get();
  const rhiVertexLayoutSet_t set = {layout, &vertexBuffer, 1};
  const bool baseInstance = ctx().m_bBaseInstance;
  // Pretends that the context lacks base-instance support, so the warning path runs on any driver.
  // The real value is put back right after the draw, before the check.
  ctx().m_bBaseInstance = false;
  // Two instances starting at instance 5; that non-zero offset is what triggers the warning.
  state().DrawInstancedIndexedGeometry(RPT_TRIANGLES, &set, 1, ib.Get(), 2, 0, 0, 5);
  ctx().m_bBaseInstance = baseInstance;
  EXPECT_EQ(CountPrinted("qenRHIStateGL::DrawInstancedIndexedGeometry - Instance offsets not supported in OpenGL "
                         "3.2!\n"),
            1);
}

}  // namespace
