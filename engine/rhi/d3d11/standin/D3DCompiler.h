#pragma once
// Our own shader compiler interface over glslang's HLSL front end. D3DCompile turns
// one HLSL stage into a SPIR-V module, which stands in for the bytecode; D3DReflect
// answers the reflection interface from that module through SPIRV-Cross: stage inputs
// and outputs by their semantics, and the constant buffers the stage uses with their
// variables as the compiler laid them out.
//
// Profiles: "vs_4_0" compiles a vertex stage, "ps_4_0" a pixel stage; any other
// profile fails with a message. The entry point must be "main". The compiler's global
// block "$Global" is reported as "$Globals".
//
// Threading: the compiler may run on any thread; each call is independent.

#include <cstdint>

#include "engine/rhi/d3d11/standin/D3D11Standin.h"

constexpr UINT D3DCOMPILE_OPTIMIZATION_LEVEL3 = 0x8000;

struct ID3DBlob : IUnknown {
  virtual void* GetBufferPointer() = 0;
  virtual SIZE_T GetBufferSize() = 0;
};
using ID3D10Blob = ID3DBlob;

struct D3D_SHADER_MACRO {
  const char* Name;
  const char* Definition;
};
struct ID3DInclude;

enum D3D_NAME : int32_t { D3D_NAME_UNDEFINED = 0, D3D_NAME_POSITION = 1, D3D_NAME_TARGET = 64 };
enum D3D_REGISTER_COMPONENT_TYPE : int32_t {
  D3D_REGISTER_COMPONENT_UNKNOWN = 0,
  D3D_REGISTER_COMPONENT_UINT32 = 1,
  D3D_REGISTER_COMPONENT_SINT32 = 2,
  D3D_REGISTER_COMPONENT_FLOAT32 = 3
};
enum D3D_CBUFFER_TYPE : int32_t { D3D_CT_CBUFFER = 0 };
constexpr UINT D3D_SVF_USED = 2;

struct D3D11_SHADER_DESC {
  UINT Version;
  const char* Creator;
  UINT Flags;
  UINT ConstantBuffers;
  UINT BoundResources;
  UINT InputParameters;
  UINT OutputParameters;
};

struct D3D11_SIGNATURE_PARAMETER_DESC {
  const char* SemanticName;
  UINT SemanticIndex;
  UINT Register;
  D3D_NAME SystemValueType;
  D3D_REGISTER_COMPONENT_TYPE ComponentType;
  uint8_t Mask;
  uint8_t ReadWriteMask;
  UINT Stream;
  UINT MinPrecision;
};

struct D3D11_SHADER_BUFFER_DESC {
  const char* Name;
  D3D_CBUFFER_TYPE Type;
  UINT Variables;
  UINT Size;
  UINT uFlags;
};

struct D3D11_SHADER_VARIABLE_DESC {
  const char* Name;
  UINT StartOffset;
  UINT Size;
  UINT uFlags;
  void* DefaultValue;
  UINT StartTexture;
  UINT TextureSize;
  UINT StartSampler;
  UINT SamplerSize;
};

// Owned by the reflection object that hands it out.
struct ID3D11ShaderReflectionVariable {
  virtual HRESULT GetDesc(D3D11_SHADER_VARIABLE_DESC* pDesc) = 0;

 protected:
  virtual ~ID3D11ShaderReflectionVariable() = default;
};

struct ID3D11ShaderReflectionConstantBuffer {
  virtual HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* pDesc) = 0;
  // Null past the last variable.
  virtual ID3D11ShaderReflectionVariable* GetVariableByIndex(UINT index) = 0;

 protected:
  virtual ~ID3D11ShaderReflectionConstantBuffer() = default;
};

struct ID3D11ShaderReflection : IUnknown {
  virtual HRESULT GetDesc(D3D11_SHADER_DESC* pDesc) = 0;
  // Null past the last buffer.
  virtual ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT index) = 0;
  virtual HRESULT GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
  virtual HRESULT GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
  virtual UINT GetNumInterfaceSlots() = 0;
};

extern const GUID IID_ID3D11ShaderReflection;

HRESULT D3DCompile(const void* pSrcData, SIZE_T srcDataSize, const char* pSourceName,
                   const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, const char* pEntrypoint,
                   const char* pTarget, UINT flags1, UINT flags2, ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);

HRESULT D3DReflect(const void* pSrcData, SIZE_T srcDataSize, REFIID riid, void** ppReflector);

// The stage a module was compiled for: 0 vertex, 1 pixel, -1 not a module of ours.
int D3DStageOfBytecode(const void* pData, SIZE_T size);

// A blob holding a copy of the bytes (tests and the archive reader use it).
ID3DBlob* D3DCreateBlobFrom(const void* data, SIZE_T size);
