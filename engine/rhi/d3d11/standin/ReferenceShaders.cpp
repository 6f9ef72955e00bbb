// The reference device's shader objects, input layouts and the input-assembler and
// draw calls. Draws do not rasterise: each is recorded with the whole bound state.

#include <strings.h>

#include <string>
#include <vector>

#include "engine/rhi/d3d11/standin/D3DCompiler.h"
#include "engine/rhi/d3d11/standin/ReferenceObjects.h"

namespace qenD3D11Ref {

namespace {

// One template serves every shader interface, since the stages differ only in the type I. The
// object's only state beyond its base is a private copy of the module bytes, so the caller may
// free its blob once creation returns.
template <class I>
class RefShader final : public RefObject<I> {
 public:
  // Copies length bytes straight from the pointer without checking either, so CreateShaderOf tests
  // the module's stage before constructing one.
  RefShader(const void* bytecode, SIZE_T length)
      : m_bytecode(static_cast<const uint8_t*>(bytecode), static_cast<const uint8_t*>(bytecode) + length) {}
  std::vector<uint8_t> m_bytecode;
};

// Owns a copy of the element array together with the semantic names it points to, so the layout
// does not depend on the caller's strings.
class RefInputLayout final : public RefObject<ID3D11InputLayout> {
 public:
  RefInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count) {
    for (UINT i = 0; i < count; ++i) {
      // A null semantic name is stored as an empty string, so every stored element ends up with a
      // non-null SemanticName.
      m_names.push_back(elements[i].SemanticName != nullptr ? elements[i].SemanticName : "");
      m_elements.push_back(elements[i]);
    }
    // The names are linked in a second pass because push_back on m_names can reallocate and move
    // the strings, and a short string keeps its characters inside the object. A c_str() taken in
    // the first loop could then dangle. For the same reason m_names must not change after this
    // loop.
    for (UINT i = 0; i < count; ++i) {
      m_elements[i].SemanticName = m_names[i].c_str();
    }
  }
  std::vector<std::string> m_names;
  std::vector<D3D11_INPUT_ELEMENT_DESC> m_elements;
};

// Shared body of the vertex and pixel creators. The operation name is both the key for a requested
// failure and the label in the log; stage is the value D3DStageOfBytecode must return, 0 for
// vertex and 1 for pixel. The output is nulled before anything else can fail, so on each later
// error path the caller sees null.
template <class I>
HRESULT CreateShaderOf(const char* operation, int stage, const void* pBytecode, SIZE_T length, I** ppShader) {
  if (ppShader == nullptr) {
    return E_INVALIDARG;
  }
  *ppShader = nullptr;
  HRESULT failure = S_OK;
  // A requested failure wins over validation: it returns its own HRESULT even for bytes that would
  // be rejected below.
  if (TakeFailure(operation, failure)) {
    return failure;
  }
  if (D3DStageOfBytecode(pBytecode, length) != stage) {
    RefError(std::string(operation) + ": the bytes are not a module of that stage");
    return E_INVALIDARG;
  }
  auto* shader = new RefShader<I>(pBytecode, length);
  LogCall(operation, Format("%zu -> ", static_cast<size_t>(length)) + IdOf(shader));
  *ppShader = shader;
  return S_OK;
}

// Returns a copy of the buffer's first subresource, or an empty vector when there is no storage.
// Being a copy, it keeps the contents as they were at the call, whatever is written to the buffer
// later.
std::vector<uint8_t> BytesOf(ID3D11Buffer* buffer) {
  refStorage_t* storage = StorageOf(buffer);
  return storage != nullptr && !storage->subresources.empty() ? storage->subresources[0] : std::vector<uint8_t>{};
}

}  // namespace

HRESULT RefDevice::CreateVertexShader(const void* pBytecode, SIZE_T length, ID3D11ClassLinkage*,
                                      ID3D11VertexShader** ppShader) {
  return CreateShaderOf("CreateVertexShader", 0, pBytecode, length, ppShader);
}

HRESULT RefDevice::CreatePixelShader(const void* pBytecode, SIZE_T length, ID3D11ClassLinkage*,
                                     ID3D11PixelShader** ppShader) {
  return CreateShaderOf("CreatePixelShader", 1, pBytecode, length, ppShader);
}

HRESULT RefDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pElements, UINT count, const void* pBytecode,
                                     SIZE_T length, ID3D11InputLayout** ppLayout) {
  // A null element array is accepted only with a count of zero, which can still succeed for a
  // vertex module whose inputs are all system values.
  if (ppLayout == nullptr || (pElements == nullptr && count != 0)) {
    return E_INVALIDARG;
  }
  *ppLayout = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("CreateInputLayout", failure)) {
    return failure;
  }
  ID3D11ShaderReflection* reflection = nullptr;
  // The stage test comes first and short-circuits, so reflection is created only for vertex
  // modules and the error path has nothing to release.
  if (D3DStageOfBytecode(pBytecode, length) != 0 ||
      FAILED(D3DReflect(pBytecode, length, IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&reflection)))) {
    RefError("CreateInputLayout: the bytes are not a vertex module");
    return E_INVALIDARG;
  }
  D3D11_SHADER_DESC desc{};
  reflection->GetDesc(&desc);
  std::string missing;
  for (UINT i = 0; i < desc.InputParameters; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC input{};
    reflection->GetInputParameterDesc(i, &input);
    // System values are supplied by the pipeline rather than a vertex buffer, so they need no
    // element. The prefix test also catches those whose SystemValueType is undefined.
    if (input.SystemValueType != D3D_NAME_UNDEFINED || strncasecmp(input.SemanticName, "SV_", 3) == 0) {
      continue;
    }
    bool found = false;
    for (UINT e = 0; e < count && !found; ++e) {
      // Names compare without regard to case, but the index must match exactly: an input TEXCOORD1
      // is met by "texcoord" with index 1, not by index 0.
      found = pElements[e].SemanticName != nullptr && strcasecmp(pElements[e].SemanticName, input.SemanticName) == 0 &&
              pElements[e].SemanticIndex == input.SemanticIndex;
    }
    if (!found) {
      // Formats the name into an owned string here because input.SemanticName belongs to the
      // reflection object, which is released before the error is reported.
      missing = Format("%s%u", input.SemanticName, input.SemanticIndex);
      break;
    }
  }
  reflection->Release();
  // Checks every element, including ones the shader does not read, but only if all inputs were
  // matched. A non-empty missing string doubles as the failure flag.
  for (UINT e = 0; e < count && missing.empty(); ++e) {
    if (FormatInfo(pElements[e].Format) == nullptr || pElements[e].InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) {
      missing = "a valid format and slot";
    }
  }
  if (!missing.empty()) {
    RefError("CreateInputLayout: no element for " + missing);
    return E_INVALIDARG;
  }
  auto* layout = new RefInputLayout(pElements, count);
  LogCall("CreateInputLayout", Format("%u -> ", count) + IdOf(layout));
  *ppLayout = layout;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Context.

void RefContext::VSSetShader(ID3D11VertexShader* pShader, ID3D11ClassInstance* const*, UINT) {
  LogCall("VSSetShader", IdOf(pShader));
  m_pVertexShader = pShader;
}

void RefContext::PSSetShader(ID3D11PixelShader* pShader, ID3D11ClassInstance* const*, UINT) {
  LogCall("PSSetShader", IdOf(pShader));
  m_pPixelShader = pShader;
}

// Geometry, domain and compute shaders are only logged. No member is set, so RecordDraw has
// nothing of them to capture.
void RefContext::GSSetShader(ID3D11GeometryShader* pShader, ID3D11ClassInstance* const*, UINT) {
  LogCall("GSSetShader", IdOf(pShader));
}

void RefContext::DSSetShader(ID3D11DomainShader* pShader, ID3D11ClassInstance* const*, UINT) {
  LogCall("DSSetShader", IdOf(pShader));
}

void RefContext::CSSetShader(ID3D11ComputeShader* pShader, ID3D11ClassInstance* const*, UINT) {
  LogCall("CSSetShader", IdOf(pShader));
}

void RefContext::VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers) {
  std::string args = Format("%u, %u", startSlot, count);
  for (UINT i = 0; i < count; ++i) {
    args += ", " + IdOf(ppBuffers != nullptr ? ppBuffers[i] : nullptr);
    // Slots past the API limit of 14 are logged but not stored: start 12 with count 4 binds slots
    // 12 and 13 and drops 14 and 15. A null array unbinds the whole range.
    if (startSlot + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) {
      m_vsConstants[startSlot + i] = ppBuffers != nullptr ? ppBuffers[i] : nullptr;
    }
  }
  LogCall("VSSetConstantBuffers", args);
}

void RefContext::PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers) {
  std::string args = Format("%u, %u", startSlot, count);
  for (UINT i = 0; i < count; ++i) {
    args += ", " + IdOf(ppBuffers != nullptr ? ppBuffers[i] : nullptr);
    if (startSlot + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) {
      m_psConstants[startSlot + i] = ppBuffers != nullptr ? ppBuffers[i] : nullptr;
    }
  }
  LogCall("PSSetConstantBuffers", args);
}

void RefContext::IASetInputLayout(ID3D11InputLayout* pLayout) {
  LogCall("IASetInputLayout", IdOf(pLayout));
  m_pInputLayout = pLayout;
}

void RefContext::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers, const UINT* pStrides,
                                    const UINT* pOffsets) {
  std::string args = Format("%u, %u", startSlot, count);
  for (UINT i = 0; i < count; ++i) {
    args += ", " + IdOf(ppBuffers != nullptr ? ppBuffers[i] : nullptr) +
            Format(" %u %u", pStrides != nullptr ? pStrides[i] : 0u, pOffsets != nullptr ? pOffsets[i] : 0u);
    // Buffer and stride are stored as a pair under the same bound of 32 slots. Missing stride or
    // offset arrays count as zeros.
    if (startSlot + i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT) {
      m_vertexBuffers[startSlot + i] = ppBuffers != nullptr ? ppBuffers[i] : nullptr;
      m_strides[startSlot + i] = pStrides != nullptr ? pStrides[i] : 0u;
    }
  }
  LogCall("IASetVertexBuffers", args);
}

void RefContext::IASetIndexBuffer(ID3D11Buffer* pBuffer, DXGI_FORMAT format, UINT offset) {
  LogCall("IASetIndexBuffer", IdOf(pBuffer) + Format(", %d, %u", static_cast<int>(format), offset));
  m_pIndexBuffer = pBuffer;
  m_indexFormat = format;
}

void RefContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  LogCall("IASetPrimitiveTopology", Format("%d", static_cast<int>(topology)));
  m_topology = topology;
}

// Logs the call, then builds one record from the context's current bindings. The text is formatted
// first because args is moved into the record afterwards.
void RefContext::RecordDraw(const char* call, std::vector<UINT> args) {
  std::string text;
  for (size_t i = 0; i < args.size(); ++i) {
    // The cast back to int restores the sign of a base vertex: -1 travels as 4294967295 and is
    // logged as -1.
    text += (i == 0 ? "" : ", ") + Format("%d", static_cast<int>(args[i]));
  }
  LogCall(call, text);
  qenD3D11Stand::drawRecord_t record;
  record.call = call;
  record.args = std::move(args);
  record.vertexShader = m_pVertexShader;
  record.pixelShader = m_pPixelShader;
  record.inputLayout = m_pInputLayout;
  for (UINT i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
    record.vertexBuffers[i] = m_vertexBuffers[i];
    record.strides[i] = m_strides[i];
  }
  record.indexBuffer = m_pIndexBuffer;
  record.indexFormat = m_indexFormat;
  record.topology = m_topology;
  // State objects are recorded as descriptions, not pointers. With none bound, the record keeps
  // the description it was constructed with.
  if (m_pRasterizer != nullptr) {
    m_pRasterizer->GetDesc(&record.rasterizer);
  }
  if (m_pDepthStencil != nullptr) {
    m_pDepthStencil->GetDesc(&record.depthStencil);
  }
  record.stencilRef = m_stencilRef;
  if (m_pBlend != nullptr) {
    m_pBlend->GetDesc(&record.blend);
  }
  for (int i = 0; i < 16; ++i) {
    record.views[i] = m_views[i];
    record.samplers[i] = m_samplers[i];
  }
  for (int i = 0; i < 8; ++i) {
    record.targets[i] = m_targets[i];
  }
  record.depthTarget = m_pDepthTarget;
  record.viewport = m_viewport;
  record.scissor = m_scissor;
  for (UINT i = 0; i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) {
    // Constants are captured by content, because one buffer is often rewritten between draws and a
    // pointer would show only the latest values.
    record.vsConstants[i] = BytesOf(m_vsConstants[i]);
    record.psConstants[i] = BytesOf(m_psConstants[i]);
  }
  Controls().draws.push_back(std::move(record));
}

void RefContext::Draw(UINT vertexCount, UINT startVertex) { RecordDraw("Draw", {vertexCount, startVertex}); }

void RefContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  RecordDraw("DrawIndexed", {indexCount, startIndex, static_cast<UINT>(baseVertex)});
}

void RefContext::DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                                      UINT startInstance) {
  RecordDraw("DrawIndexedInstanced",
             {indexCount, instanceCount, startIndex, static_cast<UINT>(baseVertex), startInstance});
}

}  // namespace qenD3D11Ref

namespace qenD3D11Stand {

// Returns the live list, not a snapshot. A later draw may reallocate it and ClearDraws empties it,
// so references to single records should not be held across either.
const std::vector<drawRecord_t>& Draws() { return qenD3D11Ref::Controls().draws; }
// Drops the records only; bindings stay on the context, so the next draw still captures them.
void ClearDraws() { qenD3D11Ref::Controls().draws.clear(); }

}  // namespace qenD3D11Stand
