#pragma once
// Our own declarations of the Direct3D 11 and DXGI interfaces that the back end calls,
// for a system that has neither. They keep the shapes the back end expects: counted
// COM-style interfaces, descriptor records and the numeric values of the enumerations
// and result codes. Behind them sits a CPU reference device (ReferenceDevice.cpp):
// resources hold real bytes, state objects keep their descriptors, queries answer from
// test controls, and every context call is written to a call log that tests read.
//
// D3D11CreateDevice fails with DXGI_ERROR_UNSUPPORTED unless the reference device is
// switched on: by the environment variable QEN_D3D11_REFERENCE_DEVICE=1 (read at each
// creation) or by qenD3D11Stand::EnableReferenceDevice.
//
// Only files of engine/rhi/d3d11 (and their tests) include this header.
//
// Threading: the device is single-threaded, like the back end; main thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------
// Basic types and result codes.

using HRESULT = int32_t;
using UINT = uint32_t;
using UINT8 = uint8_t;
using UINT64 = uint64_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using BOOL = int32_t;
using FLOAT = float;
using SIZE_T = size_t;
using WCHAR = char16_t;
using HWND = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006u);
constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);
constexpr HRESULT DXGI_ERROR_DRIVER_INTERNAL_ERROR = static_cast<HRESULT>(0x887A0020u);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// Interface identifiers. The values are our own; only their identity matters.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using REFIID = const GUID&;
inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::char_traits<char>::compare(reinterpret_cast<const char*>(a.Data4),
                                         reinterpret_cast<const char*>(b.Data4), 8) == 0;
}

extern const GUID IID_IUnknown;
extern const GUID IID_IDXGIDevice;
extern const GUID IID_IDXGIAdapter;
extern const GUID IID_IDXGIFactory;
extern const GUID IID_ID3D11Texture2D;

// ---------------------------------------------------------------------------------------
// Enumerations.

enum D3D_DRIVER_TYPE : int32_t {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5
};

enum D3D_FEATURE_LEVEL : int32_t {
  D3D_FEATURE_LEVEL_10_0 = 0xa000,
  D3D_FEATURE_LEVEL_10_1 = 0xa100,
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100
};

constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
constexpr UINT D3D11_SDK_VERSION = 7;

enum DXGI_FORMAT : int32_t {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32A32_UINT = 3,
  DXGI_FORMAT_R32G32B32A32_SINT = 4,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R16G16B16A16_UINT = 12,
  DXGI_FORMAT_R16G16B16A16_SNORM = 13,
  DXGI_FORMAT_R16G16B16A16_SINT = 14,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R10G10B10A2_TYPELESS = 23,
  DXGI_FORMAT_R11G11B10_FLOAT = 26,
  DXGI_FORMAT_R32G8X24_TYPELESS = 19,
  DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
  DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
  DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R8G8B8A8_SNORM = 31,
  DXGI_FORMAT_R8G8B8A8_SINT = 32,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  DXGI_FORMAT_R16G16_UINT = 36,
  DXGI_FORMAT_R16G16_SNORM = 37,
  DXGI_FORMAT_R16G16_SINT = 38,
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  DXGI_FORMAT_R32_SINT = 43,
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_R16G16_TYPELESS = 33,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_TYPELESS = 60,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_R8_UINT = 62,
  DXGI_FORMAT_R8_SNORM = 63,
  DXGI_FORMAT_R8_SINT = 64,
  DXGI_FORMAT_A8_UNORM = 65,
  DXGI_FORMAT_BC1_TYPELESS = 70,
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC2_TYPELESS = 73,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC3_TYPELESS = 76,
  DXGI_FORMAT_BC3_UNORM = 77,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8A8_TYPELESS = 90,
  DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91
};

enum DXGI_MODE_SCANLINE_ORDER : int32_t { DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0 };
enum DXGI_MODE_SCALING : int32_t { DXGI_MODE_SCALING_UNSPECIFIED = 0 };
enum DXGI_SWAP_EFFECT : int32_t { DXGI_SWAP_EFFECT_DISCARD = 0, DXGI_SWAP_EFFECT_SEQUENTIAL = 1 };
constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 0x2;

enum D3D11_FILL_MODE : int32_t { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum D3D11_CULL_MODE : int32_t { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };

enum D3D11_COMPARISON_FUNC : int32_t {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8
};

enum D3D11_DEPTH_WRITE_MASK : int32_t { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };

enum D3D11_STENCIL_OP : int32_t {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8
};

enum D3D11_BLEND : int32_t {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10
};

enum D3D11_BLEND_OP : int32_t { D3D11_BLEND_OP_ADD = 1 };
constexpr UINT8 D3D11_COLOR_WRITE_ENABLE_ALL = 0x0F;

enum D3D11_QUERY : int32_t {
  D3D11_QUERY_EVENT = 0,
  D3D11_QUERY_OCCLUSION = 1,
  D3D11_QUERY_TIMESTAMP = 2,
  D3D11_QUERY_TIMESTAMP_DISJOINT = 3
};
constexpr UINT D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1;

enum D3D11_USAGE : int32_t {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3
};

constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

enum D3D11_MAP : int32_t {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5
};

enum D3D11_RESOURCE_DIMENSION : int32_t {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3
};

enum D3D11_SRV_DIMENSION : int32_t {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_BUFFER = 1,
  D3D11_SRV_DIMENSION_TEXTURE1D = 2,
  D3D11_SRV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7
};

enum D3D11_RTV_DIMENSION : int32_t {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7
};

enum D3D11_DSV_DIMENSION : int32_t {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5
};

constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

enum D3D11_FILTER : int32_t {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55
};

enum D3D11_INPUT_CLASSIFICATION : int32_t { D3D11_INPUT_PER_VERTEX_DATA = 0, D3D11_INPUT_PER_INSTANCE_DATA = 1 };

enum D3D11_PRIMITIVE_TOPOLOGY : int32_t {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5
};

constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 32;
constexpr UINT D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14;

enum D3D11_TEXTURE_ADDRESS_MODE : int32_t {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3
};

// ---------------------------------------------------------------------------------------
// Records.

struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};

struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

struct LUID {
  uint32_t LowPart;
  int32_t HighPart;
};

struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};

struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

struct D3D11_RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};

struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};

struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  UINT8 StencilReadMask;
  UINT8 StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  UINT8 RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_QUERY_DESC {
  D3D11_QUERY Query;
  UINT MiscFlags;
};

struct D3D11_QUERY_DATA_TIMESTAMP_DISJOINT {
  UINT64 Frequency;
  BOOL Disjoint;
};
static_assert(sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT) == 16, "the disjoint record is read as 16 bytes");

struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};

struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

struct D3D11_TEXTURE1D_DESC {
  UINT Width;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

struct D3D11_INPUT_ELEMENT_DESC {
  const char* SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};

// View descriptors: one record for every dimension (the fields a dimension does not
// use stay 0).
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};

struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  UINT Flags;
  UINT MipSlice;
};

struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};

// ---------------------------------------------------------------------------------------
// Interfaces. Every object starts with one reference, held by whoever created it.

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** ppObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

struct IDXGIObject : IUnknown {
  virtual HRESULT GetParent(REFIID riid, void** ppParent) = 0;
};

struct IDXGIOutput : IDXGIObject {};

struct IDXGIAdapter : IDXGIObject {
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* pDesc) = 0;
};

struct IDXGIDevice : IDXGIObject {};

struct IDXGISwapChain : IDXGIObject {
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* pTarget) = 0;
  virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** ppSurface) = 0;
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) = 0;
};

struct IDXGIFactory : IDXGIObject {
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc, IDXGISwapChain** ppSwapChain) = 0;
};

struct ID3D11DeviceChild : IUnknown {};

struct ID3D11RasterizerState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_RASTERIZER_DESC* pDesc) = 0;
};

struct ID3D11DepthStencilState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* pDesc) = 0;
};

struct ID3D11BlendState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_BLEND_DESC* pDesc) = 0;
};

struct ID3D11Asynchronous : ID3D11DeviceChild {
  virtual UINT GetDataSize() = 0;
};

struct ID3D11Query : ID3D11Asynchronous {
  virtual void GetDesc(D3D11_QUERY_DESC* pDesc) = 0;
};

struct ID3D11SamplerState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_SAMPLER_DESC* pDesc) = 0;
};

struct ID3D11Resource : ID3D11DeviceChild {
  virtual void GetType(D3D11_RESOURCE_DIMENSION* pType) = 0;
};

struct ID3D11Buffer : ID3D11Resource {
  virtual void GetDesc(D3D11_BUFFER_DESC* pDesc) = 0;
};

struct ID3D11Texture1D : ID3D11Resource {
  virtual void GetDesc(D3D11_TEXTURE1D_DESC* pDesc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* pDesc) = 0;
};

struct ID3D11View : ID3D11DeviceChild {
  // The viewed resource, with a reference for the caller.
  virtual void GetResource(ID3D11Resource** ppResource) = 0;
};
struct ID3D11ShaderResourceView : ID3D11View {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11GeometryShader : ID3D11DeviceChild {};
struct ID3D11DomainShader : ID3D11DeviceChild {};
struct ID3D11ComputeShader : ID3D11DeviceChild {};
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;
struct ID3D11RenderTargetView : ID3D11View {};
struct ID3D11DepthStencilView : ID3D11View {};

struct ID3D11Device : IUnknown {
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* pDesc, ID3D11RasterizerState** ppState) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDesc,
                                          ID3D11DepthStencilState** ppState) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* pDesc, ID3D11BlendState** ppState) = 0;
  virtual HRESULT CreateQuery(const D3D11_QUERY_DESC* pDesc, ID3D11Query** ppQuery) = 0;
  virtual HRESULT GetDeviceRemovedReason() = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                               ID3D11Buffer** ppBuffer) = 0;
  virtual HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                  ID3D11Texture1D** ppTexture) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                  ID3D11Texture2D** ppTexture) = 0;
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                           ID3D11ShaderResourceView** ppView) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                         ID3D11RenderTargetView** ppView) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                         ID3D11DepthStencilView** ppView) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* pDesc, ID3D11SamplerState** ppState) = 0;
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* pLevels) = 0;
  // The bytecode must be a vertex (pixel) module of our compiler.
  virtual HRESULT CreateVertexShader(const void* pBytecode, SIZE_T length, ID3D11ClassLinkage* pLinkage,
                                     ID3D11VertexShader** ppShader) = 0;
  virtual HRESULT CreatePixelShader(const void* pBytecode, SIZE_T length, ID3D11ClassLinkage* pLinkage,
                                    ID3D11PixelShader** ppShader) = 0;
  // Every input of the vertex module other than a system value needs an element of the
  // same semantic (compared without regard to case) and index.
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pElements, UINT count,
                                    const void* pBytecode, SIZE_T length, ID3D11InputLayout** ppLayout) = 0;
};

struct ID3D11DeviceContext : ID3D11DeviceChild {
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* pViewports) = 0;
  virtual void RSSetScissorRects(UINT count, const D3D11_RECT* pRects) = 0;
  virtual void RSSetState(ID3D11RasterizerState* pState) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* pState, UINT stencilRef) = 0;
  virtual void OMSetBlendState(ID3D11BlendState* pState, const FLOAT blendFactor[4], UINT sampleMask) = 0;
  virtual void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* ppViews) = 0;
  virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* ppSamplers) = 0;
  virtual void Flush() = 0;
  virtual void Begin(ID3D11Asynchronous* pAsync) = 0;
  virtual void End(ID3D11Asynchronous* pAsync) = 0;
  virtual HRESULT GetData(ID3D11Asynchronous* pAsync, void* pData, UINT dataSize, UINT flags) = 0;
  virtual HRESULT Map(ID3D11Resource* pResource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                      D3D11_MAPPED_SUBRESOURCE* pMapped) = 0;
  virtual void Unmap(ID3D11Resource* pResource, UINT subresource) = 0;
  virtual void UpdateSubresource(ID3D11Resource* pDest, UINT destSubresource, const D3D11_BOX* pDestBox,
                                 const void* pSource, UINT sourceRowPitch, UINT sourceDepthPitch) = 0;
  virtual void CopyResource(ID3D11Resource* pDest, ID3D11Resource* pSource) = 0;
  virtual void CopySubresourceRegion(ID3D11Resource* pDest, UINT destSubresource, UINT destX, UINT destY,
                                     UINT destZ, ID3D11Resource* pSource, UINT sourceSubresource,
                                     const D3D11_BOX* pSourceBox) = 0;
  virtual void ResolveSubresource(ID3D11Resource* pDest, UINT destSubresource, ID3D11Resource* pSource,
                                  UINT sourceSubresource, DXGI_FORMAT format) = 0;
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* pView, const FLOAT color[4]) = 0;
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* pView, UINT clearFlags, FLOAT depth,
                                     UINT8 stencil) = 0;
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* ppViews,
                                  ID3D11DepthStencilView* pDepthStencilView) = 0;
  virtual void VSSetShader(ID3D11VertexShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) = 0;
  virtual void PSSetShader(ID3D11PixelShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) = 0;
  virtual void DSSetShader(ID3D11DomainShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* pShader, ID3D11ClassInstance* const* ppInstances, UINT count) = 0;
  virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers) = 0;
  virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* pLayout) = 0;
  virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* ppBuffers, const UINT* pStrides,
                                  const UINT* pOffsets) = 0;
  virtual void IASetIndexBuffer(ID3D11Buffer* pBuffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  virtual void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex,
                                    UINT startInstance) = 0;
};

// Creates the device and its immediate context. Only the reference device exists here:
// without it the call fails with DXGI_ERROR_UNSUPPORTED.
HRESULT D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
                          const D3D_FEATURE_LEVEL* pFeatureLevels, UINT featureLevels, UINT sdkVersion,
                          ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                          ID3D11DeviceContext** ppImmediateContext);

// ---------------------------------------------------------------------------------------
// Controls of the reference device, for tests.

namespace qenD3D11Stand {

struct call_t {
  std::string name;
  std::string args;
};

// Switches the reference device on or off for the following creations.
void EnableReferenceDevice(bool enable);
// Whether the next D3D11CreateDevice makes the reference device.
bool IsReferenceDeviceEnabled();

// Every context call in order, as its name and an argument text.
const std::vector<call_t>& CallLog();
void ClearCallLog();
// How many logged calls have this name.
int CountCalls(const char* name);
// Logs a call; the reference device's own objects use it.
void LogCall(const char* name, const std::string& args);

// The adapter's identity: description, PCI vendor id and the three memory sizes.
void SetAdapter(const std::u16string& description, UINT vendorId);
// The next call of the named operation ("CreateQuery", "CreateSwapChain", ...) fails
// with result; once.
void FailNext(const char* operation, HRESULT result);
// Answered by GetDeviceRemovedReason (S_OK by default).
void SetDeviceRemovedReason(HRESULT reason);
// Occlusion queries: the sample count read, and how many GetData calls answer S_FALSE
// after each End (-1: always).
void SetOcclusionSamples(UINT64 samples);
void SetPendingGetDataCount(int count);
// Timestamps taken by End on TIMESTAMP queries, in order; after the list, counting up
// from the last one by 1000.
void SetTimestamps(const std::vector<UINT64>& values);
// The record TIMESTAMP_DISJOINT queries answer.
void SetDisjointRecord(UINT64 frequency, bool disjoint);

// The last swap chain's description, full-screen state and window association.
struct swapChainRecord_t {
  bool created = false;
  DXGI_SWAP_CHAIN_DESC desc{};
  bool fullscreen = false;
  HWND associatedWindow = nullptr;
  UINT associationFlags = 0;
  int presents = 0;
  UINT lastSyncInterval = 0;
};
const swapChainRecord_t& LastSwapChain();

// Calls the device refused or could not carry out (a copy between resources that do
// not match, a box outside its resource, a map the usage forbids), as texts naming the
// call and the reason.
const std::vector<std::string>& Errors();
void ClearErrors();
// Quality levels CheckMultisampleQualityLevels reports for 2, 4 and 8 samples (4 by default).
void SetMultisampleQualityLevels(UINT levels);
// The bytes of a texture's subresource as the device holds them: rows at the given
// pitch (a multiple of 256), sample after sample for a multisampled texture. Empty for
// anything else.
std::vector<uint8_t> SubresourceBytes(ID3D11Resource* resource, UINT subresource, UINT* rowPitch = nullptr);
// The whole storage of a buffer.
std::vector<uint8_t> BufferBytes(ID3D11Resource* resource);

// A draw as the reference device recorded it: the call and its arguments, the whole
// bound state, and a copy of every bound constant buffer's bytes. The objects are
// identified by address only (they may be gone).
struct drawRecord_t {
  std::string call;
  std::vector<UINT> args;
  const void* vertexShader = nullptr;
  const void* pixelShader = nullptr;
  const void* inputLayout = nullptr;
  const void* vertexBuffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  const void* indexBuffer = nullptr;
  DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  D3D11_RASTERIZER_DESC rasterizer{};
  D3D11_DEPTH_STENCIL_DESC depthStencil{};
  UINT stencilRef = 0;
  D3D11_BLEND_DESC blend{};
  const void* views[16] = {};
  const void* samplers[16] = {};
  const void* targets[8] = {};
  const void* depthTarget = nullptr;
  D3D11_VIEWPORT viewport{};
  D3D11_RECT scissor{};
  std::vector<uint8_t> vsConstants[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
  std::vector<uint8_t> psConstants[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
};
const std::vector<drawRecord_t>& Draws();
void ClearDraws();

// Number of live reference-device objects (tests check that everything is released).
int LiveObjects();

// Back to the defaults: device off, log empty, controls cleared.
void Reset();

}  // namespace qenD3D11Stand
