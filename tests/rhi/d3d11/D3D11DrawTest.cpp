/*
 * Checks what reaches Direct3D when the state object draws: the native call and its arguments, the
 * bindings at that moment, and the cases where a draw is refused. The fixture creates the buffers
 * and binds one program, and the tests then read back the runtime's list of draws and its call
 * log. Bindings are remembered from one draw to the next, so the order of draws within a test
 * matters to the counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "tests/rhi/d3d11/D3D11ShaderTestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenD3D11Test;

namespace {

class D3D11DrawTest : public D3D11ShaderTest {
 protected:
  void SetUp() override {
    D3D11ShaderTest::SetUp();
    // A vertex is 24 bytes: four floats of position at byte 0 and two floats of texture coordinate
    // at byte 16, 16 + 8 = 24.
    m_vertices = state().CreateVertexBuffer(nullptr, 16, 24, RBOU_DYNAMIC);
    m_indices16 = state().CreateIndexBuffer(nullptr, 300, 2, RBOU_DYNAMIC);
    m_indices32 = state().CreateIndexBuffer(nullptr, 30, 4, RBOU_DYNAMIC);
    m_shader = Load("progs/test");
    m_shader->Bind();
    // Creating, loading and binding also call the device; clearing last leaves the log with
    // nothing but the test's own calls.
    qenD3D11Stand::ClearCallLog();
    qenD3D11Stand::ClearDraws();
  }

  // Position (location 0), an attribute the program does not read (location 1) and the
  // texture coordinate (location 3).
  const rhiVertexAttribute_t m_attributes[3] = {
      {0, RVA_FLOAT4, 0, 0, 0, 0}, {1, RVA_UBYTE4_NORM, 16, 0, 0, 0}, {3, RVA_FLOAT2, 16, 0, 0, 0}};

  qenRefCountPtr<qenRHIBuffer> m_vertices;
  qenRefCountPtr<qenRHIBuffer> m_indices16;
  qenRefCountPtr<qenRHIBuffer> m_indices32;
  qenRHIShaderD3D11* m_shader = nullptr;
};

}  // namespace

TEST_F(D3D11DrawTest, IndexedDrawsCountTheWholeBufferAndPickTheIndexFormat) {
  // A count of 0 asks for the whole index buffer, here its 300 indices, giving the arguments 300,
  // 0, 0: index count, first index and base vertex. The format follows the index size, 2 bytes for
  // R16 and 4 for R32.
  state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), m_indices16.Get(), m_attributes, 3, 0, 0);
  ASSERT_EQ(qenD3D11Stand::Draws().size(), 1u);
  const qenD3D11Stand::drawRecord_t& draw = qenD3D11Stand::Draws().back();
  EXPECT_EQ(draw.call, "DrawIndexed");
  EXPECT_EQ(draw.args, (std::vector<UINT>{300, 0, 0}));
  EXPECT_EQ(draw.indexFormat, DXGI_FORMAT_R16_UINT);
  EXPECT_EQ(draw.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(draw.strides[0], 24u);
  EXPECT_EQ(draw.vertexShader, m_shader->m_pVertexShader);
  EXPECT_NE(draw.inputLayout, nullptr);

  // An explicit count is used as given: 6 indices from index 3, with base vertex 0.
  state().DrawIndexedGeometry(RPT_LINES, m_vertices.Get(), m_indices32.Get(), m_attributes, 3, 6, 3);
  EXPECT_EQ(qenD3D11Stand::Draws().back().indexFormat, DXGI_FORMAT_R32_UINT);
  EXPECT_EQ(qenD3D11Stand::Draws().back().args, (std::vector<UINT>{6, 3, 0}));

  struct row_t {
    int32_t primitive;
    D3D11_PRIMITIVE_TOPOLOGY topology;
  };
  // 3 lies outside the three known primitives and falls back to a triangle list, the same as 0.
  const row_t rows[] = {{0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
                        {1, D3D11_PRIMITIVE_TOPOLOGY_LINELIST},
                        {2, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP},
                        {3, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.primitive);
    state().DrawIndexedGeometry(row.primitive, m_vertices.Get(), m_indices16.Get(), m_attributes, 3, 3, 0);
    EXPECT_EQ(qenD3D11Stand::Draws().back().topology, row.topology);
  }

  // No index buffer: asserted, nothing drawn.
  qenTest::AssertionCapture asserts;
  const size_t draws = qenD3D11Stand::Draws().size();
  state().DrawIndexedGeometry(RPT_TRIANGLES, m_vertices.Get(), nullptr, m_attributes, 3, 3, 0);
  EXPECT_EQ(qenD3D11Stand::Draws().size(), draws);
  EXPECT_EQ(asserts.Count(), 1u);
}

TEST_F(D3D11DrawTest, ASecondIdenticalDrawBindsNothing) {
  qenRHIBuffer* buffer = m_vertices.Get();
  const rhiVertexLayoutSet_t stream = {m_attributes, &buffer, 3};
  // The statistic keeps counting across tests, so its starting value is kept and only the growth
  // of 2 is checked.
  const int32_t drawCalls = D3D11Stat(D3D11_STAT_DRAW_CALLS).Get();
  state().DrawElements(RPT_TRIANGLES, &stream, 1, m_indices16.Get(), 6, 0);
  EXPECT_EQ(qenD3D11Stand::CountCalls("IASetInputLayout"), 1);
  EXPECT_EQ(qenD3D11Stand::CountCalls("IASetVertexBuffers"), 1);
  EXPECT_EQ(qenD3D11Stand::CountCalls("IASetIndexBuffer"), 1);
  EXPECT_EQ(qenD3D11Stand::CountCalls("IASetPrimitiveTopology"), 1);
  EXPECT_EQ(qenD3D11Stand::CountCalls("CreateInputLayout"), 1);
  qenD3D11Stand::ClearCallLog();
  state().DrawElements(RPT_TRIANGLES, &stream, 1, m_indices16.Get(), 6, 0);
  // The same program, layout, buffers and states are already bound, and no uniform has changed, so
  // even Map stays at 0; the draw itself must still be issued.
  for (const char* call : {"IASetInputLayout", "IASetVertexBuffers", "IASetIndexBuffer", "IASetPrimitiveTopology",
                           "CreateInputLayout", "RSSetState", "OMSetBlendState", "Map"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(qenD3D11Stand::CountCalls(call), 0);
  }
  EXPECT_EQ(CallNames().back(), "DrawIndexed");
  EXPECT_EQ(D3D11Stat(D3D11_STAT_DRAW_CALLS).Get(), drawCalls + 2);
}

TEST_F(D3D11DrawTest, TheLayoutHoldsOnlyWhatTheProgramReads) {
  rhiVertexAttribute_t instanced[3] = {m_attributes[0], m_attributes[1], m_attributes[2]};
  // Makes the texture coordinate advance once per two instances; the empty error list below shows
  // that the layout was accepted with it.
  instanced[2].divisor = 2;
  qenRHIBuffer* buffer = m_vertices.Get();
  const rhiVertexLayoutSet_t stream = {instanced, &buffer, 3};
  // The instance count, 4, comes before the index count, 6, here, while the native call takes them
  // the other way round: 6 indices, 4 instances, first index 0, base vertex 0, first instance 1.
  state().DrawInstancedIndexedGeometry(RPT_TRIANGLES, &stream, 1, m_indices16.Get(), 4, 6, 0, 1);
  ASSERT_EQ(qenD3D11Stand::Draws().size(), 1u);
  EXPECT_EQ(qenD3D11Stand::Draws().back().args, (std::vector<UINT>{6, 4, 0, 0, 1}));
  // The logged arguments begin with the element count, so the first character tells that two of
  // the three attributes went into the layout.
  EXPECT_EQ(LastArgs("CreateInputLayout").substr(0, 1), "2") << "location 1 is not read by the program";
  EXPECT_TRUE(qenD3D11Stand::Errors().empty());

  // More streams than the layout holds: refused with an assertion, nothing drawn.
  std::vector<rhiVertexLayoutSet_t> streams(33, stream);
  qenTest::AssertionCapture asserts;
  state().DrawArrays(RPT_TRIANGLES, streams.data(), 33, 3, 0);
  EXPECT_EQ(asserts.Count(), 1u);
  EXPECT_EQ(qenD3D11Stand::Draws().size(), 1u);

  // More matched attributes than the layout holds: the same.
  std::vector<rhiVertexAttribute_t> many(129, m_attributes[0]);
  const rhiVertexLayoutSet_t wide = {many.data(), &buffer, 129};
  // Resets the count so that the next refusal is counted alone. The draw list stays at 1, the
  // instanced draw above.
  asserts.Clear();
  state().DrawArrays(RPT_TRIANGLES, &wide, 1, 3, 0);
  EXPECT_EQ(asserts.Count(), 1u);
  EXPECT_EQ(qenD3D11Stand::Draws().size(), 1u);
}

TEST_F(D3D11DrawTest, TheDrawCarriesTheUniformBytesSetBeforeIt) {
  const float tint[4] = {0.5f, 0.25f, 1.0f, 2.0f};
  const float offset[4] = {9, 8, 7, 6};
  m_shader->SetUniformVec4("uTint", tint);
  m_shader->SetUniformVec4("uOffset", offset);
  qenRHIBuffer* buffer = m_vertices.Get();
  const rhiVertexLayoutSet_t stream = {m_attributes, &buffer, 3};
  state().DrawArrays(RPT_TRIANGLE_STRIP, &stream, 1, 4, 0);
  ASSERT_EQ(qenD3D11Stand::Draws().size(), 1u);
  const qenD3D11Stand::drawRecord_t& draw = qenD3D11Stand::Draws().back();
  EXPECT_EQ(draw.call, "Draw");
  // Checks the size before comparing 16 bytes, the four floats of a vector. The tint arrives in
  // slot 0 of the pixel stage and the offset in slot 1 of the vertex stage.
  ASSERT_GE(draw.psConstants[0].size(), 16u);
  EXPECT_EQ(std::memcmp(draw.psConstants[0].data(), tint, 16), 0);
  ASSERT_GE(draw.vsConstants[1].size(), 16u);
  EXPECT_EQ(std::memcmp(draw.vsConstants[1].data(), offset, 16), 0);
  EXPECT_EQ(draw.indexBuffer, nullptr);

  // Without a bound program nothing is drawn and nothing is said.
  shaders().m_pCurrentShader = nullptr;
  state().DrawArrays(RPT_TRIANGLES, &stream, 1, 3, 0);
  EXPECT_EQ(qenD3D11Stand::Draws().size(), 1u);
}
