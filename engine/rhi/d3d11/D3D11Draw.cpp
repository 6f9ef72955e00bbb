// Draws: the input layout derived from the streams and the bound vertex program, and
// everything else a draw binds, each only when it changed.

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/rhi/d3d11/D3D11RHI.h"
#include "engine/rhi/d3d11/D3D11StateCache.h"

namespace {

// Reads the pointer from the context singleton on every call, so no copy is kept here that could
// outlive the device.
ID3D11DeviceContext* Immediate() { return qenRHID3D11::Context().m_pImmediateContext; }

struct attributeFormat_t {
  DXGI_FORMAT format;
  uint32_t components;
};

// Indexed directly by attribute type, so the order of the rows must follow the type values. Type
// 3, for example, gives R32G32B32_FLOAT with 3 components. Row 0 is the answer for a type outside
// the known range.
const attributeFormat_t kAttributeFormats[15] = {
    {DXGI_FORMAT_UNKNOWN, 0},
    {DXGI_FORMAT_R32_FLOAT, 1},
    {DXGI_FORMAT_R32G32_FLOAT, 2},
    {DXGI_FORMAT_R32G32B32_FLOAT, 3},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 4},
    {DXGI_FORMAT_R8G8B8A8_UINT, 4},
    {DXGI_FORMAT_R8G8B8A8_UNORM, 4},
    {DXGI_FORMAT_R16G16_SINT, 2},
    {DXGI_FORMAT_R16G16B16A16_SINT, 4},
    {DXGI_FORMAT_R16G16_UINT, 2},
    {DXGI_FORMAT_R16G16B16A16_UINT, 2},
    {DXGI_FORMAT_R16G16_SNORM, 2},
    {DXGI_FORMAT_R16G16_UNORM, 2},
    {DXGI_FORMAT_R32_UINT, 1},
    {DXGI_FORMAT_R32_SINT, 1},
};

// The numbers are rows of kAttributeFormats: 1 to 4 are the 32-bit floats, while 6, 11 and 12 are
// UNORM or SNORM formats, which the shader also reads as floats. A change to the table's order
// must be repeated here and in IsNormalisedType.
bool IsFloatType(int32_t type) {
  return type == 1 || type == 2 || type == 3 || type == 4 || type == 6 || type == 11 || type == 12;
}
bool IsNormalisedType(int32_t type) { return type == 6 || type == 11 || type == 12; }

// A primitive other than lines or a triangle strip is drawn as a triangle list.
D3D11_PRIMITIVE_TOPOLOGY TopologyOf(int32_t primitive) {
  if (primitive == RPT_LINES) {
    return D3D11_PRIMITIVE_TOPOLOGY_LINELIST;
  }
  if (primitive == RPT_TRIANGLE_STRIP) {
    return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
  }
  return D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
}

// Index count 0 draws the whole index buffer.
uint32_t IndexCount(qenRHIBuffer* indexBuffer, int32_t count) {
  if (count > 0) {
    return static_cast<uint32_t>(count);
  }
  // The buffer's byte size divided by the index size: 600 bytes of 2-byte indices give 300. A zero
  // element size gives 0 indices instead of a division by zero.
  const uint32_t stride = indexBuffer->GetElementSize();
  return stride != 0 ? indexBuffer->GetSize() / stride : 0u;
}

// The cast gives null for a null pointer and for a buffer of another class, such as the
// staging-texture qenD3D11PixelBuffer, which has no ID3D11Buffer to bind.
ID3D11Buffer* D3DBufferOf(qenRHIBuffer* buffer) {
  auto* d3d = dynamic_cast<qenD3D11Buffer*>(buffer);
  return d3d != nullptr ? d3d->GetBuffer() : nullptr;
}

}  // namespace

DXGI_FORMAT qenRHIStateD3D11::AttributeFormat(int32_t type, uint32_t* components) {
  const bool known = type >= RVA_FLOAT1 && type <= RVA_INT1;
  QEN_ASSERT(known);
  // The range is tested again here, so an unknown type reads row 0 and never indexes outside the
  // table, even where the assertion is compiled out.
  const attributeFormat_t& row = kAttributeFormats[known ? type : 0];
  if (components != nullptr) {
    *components = row.components;
  }
  return row.format;
}

// Builds a key from the streams and the inputs the bound vertex program declares, then looks it up
// in the layout cache and creates a layout only on a miss. False means that nothing was bound and
// the draw must be skipped.
bool qenRHIStateD3D11::BindInputLayout(const rhiVertexLayoutSet_t* streams, int32_t streamCount) {
  qenRHIShaderD3D11* shader = qenRHID3D11::Shaders().m_pCurrentShader;
  D3D11ShaderProgram* program = shader != nullptr ? shader->VertexProgram() : nullptr;
  if (program == nullptr) {
    return false;
  }
  qenRHID3D11::layoutInfoCache_t key;
  // The key holds 32 streams and 128 attributes: a draw beyond them is refused.
  QEN_ASSERT(streamCount >= 0 && static_cast<uint32_t>(streamCount) <= key.MAX_STREAMS);
  if (streamCount < 0 || static_cast<uint32_t>(streamCount) > key.MAX_STREAMS) {
    return false;
  }
  key.streamCount = static_cast<uint32_t>(streamCount);
  for (int32_t j = 0; j < streamCount; ++j) {
    key.attributeArrays[j] = streams[j].pLayoutInfo;
    // A stream without an attribute array adds no elements, but it still counts as a stream and
    // keeps its slot number.
    for (int32_t k = 0; k < streams[j].numAttributes && streams[j].pLayoutInfo != nullptr; ++k) {
      const rhiVertexAttribute_t& attribute = streams[j].pLayoutInfo[k];
      bool declared = false;
      // An attribute matches when its location equals the semantic index of a program input. With
      // attributes at locations 0, 1 and 3 and a program that reads 0 and 3, only two elements
      // enter the key, so the same streams can need different layouts under different programs.
      for (const D3D11_SIGNATURE_PARAMETER_DESC& input : program->inputParams) {
        declared = declared || static_cast<int32_t>(input.SemanticIndex) == attribute.location;
      }
      if (!declared) {
        continue;
      }
      QEN_ASSERT(key.elementCount < key.MAX_ELEMENTS);
      if (key.elementCount >= key.MAX_ELEMENTS) {
        return false;
      }
      qenRHID3D11::layoutElement_t& element = key.elements[key.elementCount++];
      element.format = static_cast<uint32_t>(AttributeFormat(attribute.type, &element.components));
      element.location = attribute.location;
      element.type = attribute.type;
      element.offset = attribute.offset;
      element.fourth = attribute.reserved0;
      element.stepRate = attribute.divisor;
      element.after = attribute.reserved1;
      element.isFloat = IsFloatType(attribute.type) ? 1 : 0;
      element.isNormalised = IsNormalisedType(attribute.type) ? 1 : 0;
      // The stream index becomes the input slot of the layout, and PrepareDraw binds the buffer of
      // stream i to slot i. The two numberings must stay the same.
      element.stream = static_cast<uint32_t>(j);
      element.attribute = static_cast<uint32_t>(k);
      element.instanceStepRate = static_cast<uint32_t>(attribute.divisor);
    }
  }

  auto& cache = qenRHID3D11::StateCaches().inputLayout;
  auto* node = cache.Find(key);
  if (node == nullptr) {
    D3D11_INPUT_ELEMENT_DESC descs[qenRHID3D11::layoutInfoCache_t::MAX_ELEMENTS] = {};
    for (uint32_t i = 0; i < key.elementCount; ++i) {
      const qenRHID3D11::layoutElement_t& element = key.elements[i];
      // Every input goes by the one semantic name ATTRIB and is told apart by its index alone, so
      // vertex shaders must declare their inputs as ATTRIB0, ATTRIB1 and so on.
      descs[i].SemanticName = "ATTRIB";
      descs[i].SemanticIndex = static_cast<UINT>(element.location);
      descs[i].Format = static_cast<DXGI_FORMAT>(element.format);
      descs[i].InputSlot = element.stream;
      descs[i].AlignedByteOffset = static_cast<UINT>(element.offset);
      // A divisor of 0 advances the data per vertex. Any other value makes it per-instance data,
      // so a divisor of 2 moves to the next element after every two instances.
      descs[i].InputSlotClass = element.instanceStepRate != 0 ? D3D11_INPUT_PER_INSTANCE_DATA
                                                                : D3D11_INPUT_PER_VERTEX_DATA;
      descs[i].InstanceDataStepRate = element.instanceStepRate;
    }
    ID3D11InputLayout* created = nullptr;
    // Direct3D checks the elements against the input signature in the vertex shader's bytecode,
    // which is why the bytecode must be kept after the shader object has been made.
    QEN_D3D11_CHECK("CreateInputLayout",
                    qenRHID3D11::Context().m_pDevice->CreateInputLayout(
                        descs, key.elementCount, program->bytecode.data(), program->bytecode.size(), &created));
    node = cache.Add(key);
    QEN_ASSERT(node != nullptr);
    // The cache node takes over the reference from the Create call, so the layout lives as long as
    // its node or a binding holds it.
    qenComAttach(node->value, created);
  }
  ID3D11InputLayout* layout = node->value.Get();
  if (layout != m_pBoundInputLayout.Get()) {
    Immediate()->IASetInputLayout(layout);
    m_pBoundInputLayout = layout;
    D3D11Stat(D3D11_STAT_STATE_CHANGES).Add(1);
  }
  return true;
}

void qenRHIStateD3D11::SetVertexBuffer(uint32_t slot, ID3D11Buffer* buffer, uint32_t stride) {
  QEN_ASSERT(slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT);
  // The slot also indexes m_vertexSlots, so one outside the array is refused before it is used.
  if (slot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) {
    return;
  }
  vertexSlot_t& bound = m_vertexSlots[slot];
  // Only a change of buffer or stride reaches Direct3D. The record has to match the real binding,
  // so code that binds vertex buffers by another path must update m_vertexSlots too.
  if (bound.buffer == buffer && bound.stride == stride && bound.offset == 0) {
    return;
  }
  const UINT offset = 0;
  Immediate()->IASetVertexBuffers(slot, 1, &buffer, &stride, &offset);
  bound = vertexSlot_t{buffer, stride, 0};
}

void qenRHIStateD3D11::SetIndexBuffer(ID3D11Buffer* buffer, uint32_t indexSize) {
  if (m_indexSlot.buffer == buffer && m_indexSlot.stride == indexSize && m_indexSlot.offset == 0) {
    return;
  }
  // Only an index size of 2 selects 16-bit indices; any other size is bound as 32-bit.
  Immediate()->IASetIndexBuffer(buffer, indexSize == 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT, 0);
  m_indexSlot = vertexSlot_t{buffer, indexSize, 0};
}

// Checks that can refuse the draw come first, so a refused draw leaves textures, constants,
// buffers and state objects as they were. The rest may then be bound in full before the caller
// issues its draw.
bool qenRHIStateD3D11::PrepareDraw(int32_t primitive, const rhiVertexLayoutSet_t* streams, int32_t streamCount,
                                   qenRHIBuffer* indexBuffer) {
  qenRHIShaderD3D11* shader = qenRHID3D11::Shaders().m_pCurrentShader;
  if (shader == nullptr || shader->VertexProgram() == nullptr) {
    return false;
  }
  if (!BindInputLayout(streams, streamCount)) {
    return false;
  }
  CommitTextures();
  // Uniform values set since the last draw sit in a shadow copy until this call uploads them, so
  // it has to run before each draw.
  shader->CommitConstants();
  for (int32_t i = 0; i < streamCount; ++i) {
    qenRHIBuffer* buffer = streams[i].ppVertexBuffer != nullptr ? *streams[i].ppVertexBuffer : nullptr;
    QEN_ASSERT(buffer != nullptr);
    if (buffer != nullptr) {
      SetVertexBuffer(static_cast<uint32_t>(i), D3DBufferOf(buffer), buffer->GetElementSize());
    }
  }
  if (indexBuffer != nullptr) {
    SetIndexBuffer(D3DBufferOf(indexBuffer), indexBuffer->GetElementSize());
  } else {
    // A draw without indices unbinds the index buffer. The fixed size of 4 makes the next such
    // draw match the record and skip the call.
    SetIndexBuffer(nullptr, 4);
  }
  const D3D11_PRIMITIVE_TOPOLOGY topology = TopologyOf(primitive);
  // The recorded topology starts at 0, which is none of the values TopologyOf returns, so the
  // first draw sets it.
  if (topology != m_boundTopology) {
    Immediate()->IASetPrimitiveTopology(topology);
    m_boundTopology = topology;
    D3D11Stat(D3D11_STAT_STATE_CHANGES).Add(1);
  }
  CommitStateObjects();
  return true;
}

void qenRHIStateD3D11::DrawArrays(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet, int32_t nLayouts,
                                  int32_t count, int32_t first) {
  if (!PrepareDraw(primitive, pVertexLayoutSet, nLayouts, nullptr)) {
    return;
  }
  // The count is used as given: the rule that 0 means the whole buffer holds only for the indexed
  // draws.
  Immediate()->Draw(static_cast<UINT>(count), static_cast<UINT>(first));
  D3D11Stat(D3D11_STAT_DRAW_CALLS).Add(1);
}

void qenRHIStateD3D11::DrawElements(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet,
                                    int32_t nLayouts, qenRHIBuffer* pIndexBuffer, int32_t count, int32_t first) {
  QEN_ASSERT(pIndexBuffer);
  if (pIndexBuffer == nullptr || !PrepareDraw(primitive, pVertexLayoutSet, nLayouts, pIndexBuffer)) {
    return;
  }
  // The third argument, 0, is the base vertex: indices are used as stored, and first counts
  // indices, not bytes.
  Immediate()->DrawIndexed(IndexCount(pIndexBuffer, count), static_cast<UINT>(first), 0);
  D3D11Stat(D3D11_STAT_DRAW_CALLS).Add(1);
}

void qenRHIStateD3D11::DrawIndexedGeometry(int32_t primitive, qenRHIBuffer* pVertexBuffer, qenRHIBuffer* pIndexBuffer,
                                           const rhiVertexAttribute_t* attributes, int32_t numAttributes,
                                           int32_t count, int32_t first) {
  QEN_ASSERT(pVertexBuffer);
  QEN_ASSERT(pIndexBuffer);
  if (pVertexBuffer == nullptr || pIndexBuffer == nullptr) {
    return;
  }
  // Wraps the single buffer as one stream so that it takes the same path as the other draws. The
  // stream points at this function's own parameter, so it must not be kept after the call.
  const rhiVertexLayoutSet_t stream = {attributes, &pVertexBuffer, numAttributes};
  if (!PrepareDraw(primitive, &stream, 1, pIndexBuffer)) {
    return;
  }
  Immediate()->DrawIndexed(IndexCount(pIndexBuffer, count), static_cast<UINT>(first), 0);
  D3D11Stat(D3D11_STAT_DRAW_CALLS).Add(1);
}

void qenRHIStateD3D11::DrawInstancedIndexedGeometry(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet,
                                                    int32_t nLayouts, qenRHIBuffer* pIndexBuffer, int32_t instances,
                                                    int32_t count, int32_t first, int32_t firstInstance) {
  QEN_ASSERT(pIndexBuffer);
  if (pIndexBuffer == nullptr || !PrepareDraw(primitive, pVertexLayoutSet, nLayouts, pIndexBuffer)) {
    return;
  }
  // firstInstance offsets the fetch of per-instance attributes, those with a non-zero divisor.
  // Vertex attributes are not moved by it.
  Immediate()->DrawIndexedInstanced(IndexCount(pIndexBuffer, count), static_cast<UINT>(instances),
                                    static_cast<UINT>(first), 0, static_cast<UINT>(firstInstance));
  // Counts one draw call, however many instances it draws.
  D3D11Stat(D3D11_STAT_DRAW_CALLS).Add(1);
}
