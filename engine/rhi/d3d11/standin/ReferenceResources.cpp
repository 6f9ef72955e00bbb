// The reference device's resources: buffers and textures with real bytes, their views,
// samplers, and the context calls that map, copy, resolve and clear them. Calls that
// break the rules of the interface change nothing and are recorded as errors.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/rhi/d3d11/standin/ReferenceObjects.h"

namespace qenD3D11Ref {

namespace {

// Padding applied to texture rows, but not to buffers. A 100-texel row of a 4-byte format has 400
// bytes and lies at a pitch of 512, so code that assumes tightly packed rows reads the wrong bytes
// from the second row on.
constexpr UINT kPitchAlignment = 256;

struct formatRow_t {
  DXGI_FORMAT format;
  formatInfo_t info;
};

// The known formats; a format left out here is refused by texture creation. Rows of one group must
// agree in both block bytes and block size, since CopyResource copies whole byte arrays between
// them. Equal size is not enough to share a group: R16G16B16A16_FLOAT and R32G32_FLOAT both have 8
// bytes but sit in groups 9 and 15. Depth formats share a group with their typeless and readable
// relatives, which lets one texture have a depth view and a shader view.
const formatRow_t kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, {16, 1, 1}},  {DXGI_FORMAT_R32G32B32A32_FLOAT, {16, 1, 1}},
    {DXGI_FORMAT_R32G32B32A32_UINT, {16, 1, 1}},      {DXGI_FORMAT_R32G32B32A32_SINT, {16, 1, 1}},
    {DXGI_FORMAT_R32G32B32_FLOAT, {12, 1, 6}},        {DXGI_FORMAT_R16G16B16A16_TYPELESS, {8, 1, 9}},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, {8, 1, 9}},      {DXGI_FORMAT_R16G16B16A16_UNORM, {8, 1, 9}},
    {DXGI_FORMAT_R16G16B16A16_UINT, {8, 1, 9}},       {DXGI_FORMAT_R16G16B16A16_SNORM, {8, 1, 9}},
    {DXGI_FORMAT_R16G16B16A16_SINT, {8, 1, 9}},       {DXGI_FORMAT_R32G32_FLOAT, {8, 1, 15}},
    {DXGI_FORMAT_R32G8X24_TYPELESS, {8, 1, 19}},      {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, {8, 1, 19}},
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, {8, 1, 19}}, {DXGI_FORMAT_R8G8B8A8_TYPELESS, {4, 1, 27}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, {4, 1, 27}},         {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {4, 1, 27}},
    {DXGI_FORMAT_R8G8B8A8_UINT, {4, 1, 27}},          {DXGI_FORMAT_R8G8B8A8_SNORM, {4, 1, 27}},
    {DXGI_FORMAT_R8G8B8A8_SINT, {4, 1, 27}},          {DXGI_FORMAT_R16G16_TYPELESS, {4, 1, 33}},
    {DXGI_FORMAT_R16G16_FLOAT, {4, 1, 33}},           {DXGI_FORMAT_R16G16_UNORM, {4, 1, 33}},
    {DXGI_FORMAT_R16G16_UINT, {4, 1, 33}},            {DXGI_FORMAT_R16G16_SNORM, {4, 1, 33}},
    {DXGI_FORMAT_R16G16_SINT, {4, 1, 33}},            {DXGI_FORMAT_R32_TYPELESS, {4, 1, 39}},
    {DXGI_FORMAT_D32_FLOAT, {4, 1, 39}},              {DXGI_FORMAT_R32_FLOAT, {4, 1, 39}},
    {DXGI_FORMAT_R32_UINT, {4, 1, 39}},               {DXGI_FORMAT_R32_SINT, {4, 1, 39}},
    {DXGI_FORMAT_R24G8_TYPELESS, {4, 1, 44}},         {DXGI_FORMAT_D24_UNORM_S8_UINT, {4, 1, 44}},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, {4, 1, 44}},  {DXGI_FORMAT_R8G8_UNORM, {2, 1, 48}},
    {DXGI_FORMAT_R16_TYPELESS, {2, 1, 53}},           {DXGI_FORMAT_R16_FLOAT, {2, 1, 53}},
    {DXGI_FORMAT_D16_UNORM, {2, 1, 53}},              {DXGI_FORMAT_R16_UNORM, {2, 1, 53}},
    {DXGI_FORMAT_R16_UINT, {2, 1, 53}},               {DXGI_FORMAT_R8_TYPELESS, {1, 1, 60}},
    {DXGI_FORMAT_R8_UNORM, {1, 1, 60}},               {DXGI_FORMAT_R8_UINT, {1, 1, 60}},
    {DXGI_FORMAT_R8_SNORM, {1, 1, 60}},               {DXGI_FORMAT_R8_SINT, {1, 1, 60}},
    {DXGI_FORMAT_BC1_TYPELESS, {8, 4, 70}},           {DXGI_FORMAT_BC1_UNORM, {8, 4, 70}},
    {DXGI_FORMAT_BC2_TYPELESS, {16, 4, 73}},          {DXGI_FORMAT_BC2_UNORM, {16, 4, 73}},
    {DXGI_FORMAT_BC3_TYPELESS, {16, 4, 76}},          {DXGI_FORMAT_BC3_UNORM, {16, 4, 76}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, {4, 1, 87}},         {DXGI_FORMAT_B8G8R8A8_TYPELESS, {4, 1, 87}},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, {4, 1, 87}},
};

// The formats a depth view may have. The typeless relatives are left out, so a depth view on a
// typeless texture must name its format. ClearDepthStencilView relies on this list: its default
// branch handles the one format without a case of its own.
bool IsDepthFormat(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_D32_FLOAT || format == DXGI_FORMAT_D24_UNORM_S8_UINT ||
         format == DXGI_FORMAT_D16_UNORM || format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
}

// Rounds up to the next multiple: 1 gives 256, 256 stays 256, and 257 gives 512.
UINT AlignPitch(UINT bytes) { return (bytes + kPitchAlignment - 1) / kPitchAlignment * kPitchAlignment; }

// CPU access each usage allows.
bool UsageAccessIsValid(D3D11_USAGE usage, UINT cpuAccess, UINT bindFlags, bool hasData) {
  // A value outside the four usages falls through to the final return and is refused.
  switch (usage) {
    case D3D11_USAGE_DEFAULT:
      return cpuAccess == 0;
    case D3D11_USAGE_IMMUTABLE:
      // An immutable resource cannot be filled later by a map or an update, so it has to come with
      // data.
      return cpuAccess == 0 && hasData;
    case D3D11_USAGE_DYNAMIC:
      // Exactly write access: adding the read flag makes the description invalid.
      return cpuAccess == D3D11_CPU_ACCESS_WRITE;
    case D3D11_USAGE_STAGING:
      // Staging resources cannot be bound, and need read access, write access or both, with no
      // other flag set.
      return bindFlags == 0 && cpuAccess != 0 &&
             (cpuAccess & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) == 0;
  }
  return false;
}

// Copies initial data of one subresource in, row by row at the caller's pitch.
void FillSubresource(refStorage_t& storage, UINT subresource, const D3D11_SUBRESOURCE_DATA& data) {
  // An entry without memory is accepted and leaves the subresource at the zeros written by
  // Allocate.
  if (data.pSysMem == nullptr) {
    return;
  }
  const UINT rows = storage.RowsOf(subresource);
  const UINT rowBytes = storage.RowBytesOf(subresource);
  // A pitch of zero is taken as tightly packed rows. For a texture of one row the pitch makes no
  // difference, as row 0 starts at offset 0 either way.
  const UINT sourcePitch = data.SysMemPitch != 0 ? data.SysMemPitch : rowBytes;
  const uint8_t* source = static_cast<const uint8_t*>(data.pSysMem);
  uint8_t* dest = storage.subresources[subresource].data();
  // Source and destination advance by different pitches, and rowBytes are copied, so the padding
  // at the end of each stored row stays zero.
  for (UINT row = 0; row < rows; ++row) {
    std::memcpy(dest + static_cast<size_t>(row) * storage.pitches[subresource],
                source + static_cast<size_t>(row) * sourcePitch, rowBytes);
  }
}

uint16_t FloatToHalf(float value) {
  uint32_t bits = 0;
  // Copied rather than cast through a pointer, which would break the aliasing rules of the
  // language.
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  // Magnitudes below 2^-14 have no normal half and become zero, with the sign kept.
  if (exponent <= 0) {
    return static_cast<uint16_t>(sign);
  }
  // Exponent 31 is reserved for infinity, so a value such as 65536, where the exponent is 16 + 15
  // = 31, becomes infinity with its sign.
  if (exponent >= 31) {
    return static_cast<uint16_t>(sign | 0x7C00u);
  }
  // The ten upper mantissa bits are kept and the lower 13 are cut off, so the result is rounded
  // toward zero.
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13));
}

uint8_t Unorm8(float value) {
  // Clamping comes before the conversion; 1.5 would otherwise give 383, which does not fit a byte.
  // With it, 1.5 gives 255, -1 gives 0 and 0.5 gives 127.5, rounded to 128.
  const float clamped = std::min(std::max(value, 0.0f), 1.0f);
  return static_cast<uint8_t>(std::lround(clamped * 255.0f));
}

// One texel of a colour in a render-target format; false for a format we cannot write.
bool EncodeColor(DXGI_FORMAT format, const FLOAT color[4], uint8_t* out) {
  // The output buffer must have room for 16 bytes, the size of the largest format here. The
  // formats accepted below must also be in kFormats, since the clear looks up their size without a
  // null check.
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
      for (int i = 0; i < 4; ++i) out[i] = Unorm8(color[i]);
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      // Blue comes first in memory, so components 0 and 2 change places: the colour {1, 0, 0, 1}
      // is stored as the bytes 0, 0, 255, 255.
      out[0] = Unorm8(color[2]);
      out[1] = Unorm8(color[1]);
      out[2] = Unorm8(color[0]);
      out[3] = Unorm8(color[3]);
      return true;
    case DXGI_FORMAT_R8_UNORM:
      out[0] = Unorm8(color[0]);
      return true;
    case DXGI_FORMAT_R8G8_UNORM:
      out[0] = Unorm8(color[0]);
      out[1] = Unorm8(color[1]);
      return true;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      std::memcpy(out, color, 16);
      return true;
    case DXGI_FORMAT_R32G32_FLOAT:
      std::memcpy(out, color, 8);
      return true;
    case DXGI_FORMAT_R32_FLOAT:
      std::memcpy(out, color, 4);
      return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16_FLOAT: {
      const int count = format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 4 : format == DXGI_FORMAT_R16G16_FLOAT ? 2 : 1;
      for (int i = 0; i < count; ++i) {
        const uint16_t half = FloatToHalf(color[i]);
        // Copied as two bytes because the output is a byte array with no promise of alignment.
        std::memcpy(out + 2 * i, &half, 2);
      }
      return true;
    }
    default:
      return false;
  }
}

// Fills a whole subresource with one texel, in each of its samples. It steps by texels and not by
// blocks, so it suits formats with a block size of 1, which are the ones EncodeColor produces.
void WriteTexels(refStorage_t& storage, UINT subresource, const uint8_t* texel, UINT texelBytes) {
  const UINT rows = storage.RowsOf(subresource);
  const UINT width = storage.WidthOf(subresource);
  std::vector<uint8_t>& bytes = storage.subresources[subresource];
  const UINT pitch = storage.pitches[subresource];
  for (UINT sample = 0; sample < storage.samples; ++sample) {
    for (UINT row = 0; row < rows; ++row) {
      // The samples lie one after the other as full images. With 64 rows at a pitch of 256, row 3
      // of sample 2 starts at (2 * 64 + 3) * 256 = 33536.
      uint8_t* line = bytes.data() + (static_cast<size_t>(sample) * rows + row) * pitch;
      for (UINT x = 0; x < width; ++x) {
        std::memcpy(line + static_cast<size_t>(x) * texelBytes, texel, texelBytes);
      }
    }
  }
}

std::string IdAndSub(ID3D11Resource* resource, UINT subresource) {
  return IdOf(resource) + Format(", %u", subresource);
}

// Assigns through the interface type, so the conversion from the concrete class happens at the
// call. No reference is added: the one from construction passes to the caller.
template <class T>
HRESULT Hand(T* object, T** out) {
  *out = object;
  return S_OK;
}

// Checks shared by the view creations; fills the view's resource and format.
bool ViewTarget(ID3D11Resource* resource, UINT requiredBind, DXGI_FORMAT format, refViewInfo_t& info) {
  // A null or foreign resource has no storage and is refused here, along with one created without
  // the bind flag that the view needs.
  refStorage_t* storage = StorageOf(resource);
  if (storage == nullptr || (storage->bindFlags & requiredBind) == 0) {
    return false;
  }
  info.resource = resource;
  // An unknown format, which is also what the callers pass when there is no description, means the
  // resource's own format.
  info.format = format != DXGI_FORMAT_UNKNOWN ? format : storage->format;
  const formatInfo_t* viewInfo = FormatInfo(info.format);
  const formatInfo_t* resourceInfo = FormatInfo(storage->format);
  // Buffers skip the group comparison because their storage has no format. For textures a view may
  // reinterpret texels within a group, such as R8G8B8A8_UNORM on a typeless texture, but not
  // across groups.
  return storage->dimension == D3D11_RESOURCE_DIMENSION_BUFFER ||
         (viewInfo != nullptr && resourceInfo != nullptr && viewInfo->group == resourceInfo->group);
}

}  // namespace

// A linear search that returns a pointer into the constant table, so the result may be kept for as
// long as the program runs.
const formatInfo_t* FormatInfo(DXGI_FORMAT format) {
  for (const formatRow_t& row : kFormats) {
    if (row.format == format) {
      return &row.info;
    }
  }
  return nullptr;
}

void RefError(const std::string& text) { Controls().errors.push_back(text); }

refStorage_t* StorageOf(ID3D11Resource* resource) {
  if (resource == nullptr) {
    return nullptr;
  }
  // A cross cast: the resource interface and refStorageOwner_t are unrelated bases that meet in
  // RefResource, so a static cast cannot get from one to the other. An object of another
  // implementation gives null.
  refStorageOwner_t* owner = dynamic_cast<refStorageOwner_t*>(resource);
  return owner != nullptr ? &owner->m_storage : nullptr;
}

// Halved once per mip and held at 1 or more: a width of 5 gives 5, 2, 1. In a 256 x 64 texture the
// height reaches 1 at mip 6, while the width still has two mips to go.
UINT refStorage_t::WidthOf(UINT subresource) const { return std::max(width >> MipOf(subresource), 1u); }
UINT refStorage_t::HeightOf(UINT subresource) const { return std::max(height >> MipOf(subresource), 1u); }

UINT refStorage_t::RowsOf(UINT subresource) const {
  if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    return 1;
  }
  const formatInfo_t* info = FormatInfo(format);
  const UINT block = info != nullptr ? info->blockSize : 1;
  // Rounded up, since a partly covered block is stored whole: in a 4 x 4 block format a mip 2
  // texels high still has (2 + 3) / 4 = 1 row of blocks.
  return (HeightOf(subresource) + block - 1) / block;
}

UINT refStorage_t::RowBytesOf(UINT subresource) const {
  if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    return width;
  }
  const formatInfo_t* info = FormatInfo(format);
  const UINT block = info != nullptr ? info->blockSize : 1;
  // The fallback for an unknown format is single texels of 4 bytes.
  const UINT bytes = info != nullptr ? info->blockBytes : 4;
  // The size without padding. A width of 10 in an 8-byte block format gives (10 + 3) / 4 = 3
  // blocks, or 24 bytes.
  return (WidthOf(subresource) + block - 1) / block * bytes;
}

void refStorage_t::Allocate() {
  const UINT count = SubresourceCount();
  // The outer arrays are sized first, as the loop below writes to their elements by index.
  subresources.assign(count, {});
  pitches.assign(count, 0);
  mapped.assign(count, false);
  for (UINT i = 0; i < count; ++i) {
    // A buffer is one unpadded row, so its bytes can be copied and returned in a single piece.
    pitches[i] = dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? width : AlignPitch(RowBytesOf(i));
    // Contents start as zeros. The product is computed as size_t, because a large texture with
    // several samples can exceed 32 bits.
    subresources[i].assign(static_cast<size_t>(pitches[i]) * RowsOf(i) * samples, 0);
  }
}

RefTexture2D* NewTexture2D(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                           HRESULT& result) {
  // Set to the refusal in advance, so that the early returns below need no code of their own. It
  // becomes S_OK just before the texture is returned.
  result = E_INVALIDARG;
  const formatInfo_t* info = FormatInfo(desc.Format);
  if (info == nullptr || desc.Width == 0 || desc.Height == 0 || desc.ArraySize == 0 ||
      !UsageAccessIsValid(desc.Usage, desc.CPUAccessFlags, desc.BindFlags, pInitialData != nullptr)) {
    return nullptr;
  }
  UINT fullChain = 1;
  // Counts the halvings of the longer side down to 1. For 256 x 64 that is 8 halvings, so the full
  // chain has 9 mips.
  for (UINT size = std::max(desc.Width, desc.Height); size > 1; size >>= 1) {
    ++fullChain;
  }
  // Zero asks for the full chain. A count larger than the full chain is refused below.
  const UINT mips = desc.MipLevels == 0 ? fullChain : desc.MipLevels;
  const UINT samples = desc.SampleDesc.Count;
  // A single-sampled texture has one level, so its quality must be 0; a multisampled one is
  // measured against the level count set by the test.
  const UINT levels = samples == 1 ? 1 : Controls().qualityLevels;
  // Multisampled textures are limited to one mip and default usage, which also means they cannot
  // be mapped: default usage allows no CPU access.
  if (mips > fullChain || (samples != 1 && samples != 2 && samples != 4 && samples != 8) ||
      desc.SampleDesc.Quality >= levels || (samples > 1 && (mips > 1 || desc.Usage != D3D11_USAGE_DEFAULT))) {
    return nullptr;
  }
  // A texture is either a colour target or a depth target, not both.
  if ((desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 && (desc.BindFlags & D3D11_BIND_RENDER_TARGET) != 0) {
    return nullptr;
  }
  RefTexture2D* texture = new RefTexture2D(desc);
  // GetDesc then reports the real count when the caller asked for 0, and the creation log uses the
  // same number.
  texture->m_desc.MipLevels = mips;
  refStorage_t& s = texture->m_storage;
  s.usage = desc.Usage;
  s.bindFlags = desc.BindFlags;
  s.cpuAccess = desc.CPUAccessFlags;
  s.format = desc.Format;
  s.width = desc.Width;
  s.height = desc.Height;
  s.mips = mips;
  s.arraySize = desc.ArraySize;
  s.samples = samples;
  // Must follow the assignments above, because the array sizes are computed from those fields.
  s.Allocate();
  // Initial data is an array with one entry per subresource, ordered by mips within each slice.
  // With 3 mips and 2 slices there are 6 entries, and entry 4 is mip 1 of slice 1.
  for (UINT i = 0; pInitialData != nullptr && i < s.SubresourceCount(); ++i) {
    FillSubresource(s, i, pInitialData[i]);
  }
  result = S_OK;
  return texture;
}

// ---------------------------------------------------------------------------------------
// Device: creation.

HRESULT RefDevice::CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                ID3D11Buffer** ppBuffer) {
  if (ppBuffer == nullptr || pDesc == nullptr) {
    return E_INVALIDARG;
  }
  *ppBuffer = nullptr;
  HRESULT failure = S_OK;
  // Taken after the null checks, so a call with null arguments does not use up a planned failure.
  if (TakeFailure("CreateBuffer", failure)) {
    return failure;
  }
  const bool constant = (pDesc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0;
  // A constant buffer must be a multiple of 16 bytes, so 32 is accepted and 20 is not, and it may
  // have no other bind flag. Map refuses writes without overwrite by looking at that same flag.
  if (pDesc->ByteWidth == 0 || (constant && pDesc->ByteWidth % 16 != 0) ||
      (constant && pDesc->BindFlags != D3D11_BIND_CONSTANT_BUFFER) ||
      !UsageAccessIsValid(pDesc->Usage, pDesc->CPUAccessFlags, pDesc->BindFlags, pInitialData != nullptr)) {
    return E_INVALIDARG;
  }
  RefBuffer* buffer = new RefBuffer(*pDesc);
  refStorage_t& s = buffer->m_storage;
  s.usage = pDesc->Usage;
  s.bindFlags = pDesc->BindFlags;
  s.cpuAccess = pDesc->CPUAccessFlags;
  // The width of a buffer is its size in bytes. Format stays unknown, which is why code that
  // handles buffers and textures together tests the dimension before it looks at the format.
  s.width = pDesc->ByteWidth;
  s.Allocate();
  if (pInitialData != nullptr && pInitialData->pSysMem != nullptr) {
    std::memcpy(s.subresources[0].data(), pInitialData->pSysMem, pDesc->ByteWidth);
  }
  // A refused creation returns before this point, so this line in the log stands for a buffer that
  // exists.
  LogCall("CreateBuffer", Format("%u, %d, 0x%X -> ", pDesc->ByteWidth, static_cast<int>(pDesc->Usage),
                                 pDesc->BindFlags) +
                              IdOf(buffer));
  return Hand<ID3D11Buffer>(buffer, ppBuffer);
}

HRESULT RefDevice::CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                   ID3D11Texture1D** ppTexture) {
  if (ppTexture == nullptr || pDesc == nullptr) {
    return E_INVALIDARG;
  }
  *ppTexture = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("CreateTexture1D", failure)) {
    return failure;
  }
  // Supports one mip and one slice; the mip count must be given as 1, as 0 is not expanded here
  // the way it is for 2D textures.
  if (FormatInfo(pDesc->Format) == nullptr || pDesc->Width == 0 || pDesc->MipLevels != 1 || pDesc->ArraySize != 1 ||
      !UsageAccessIsValid(pDesc->Usage, pDesc->CPUAccessFlags, pDesc->BindFlags, pInitialData != nullptr)) {
    return E_INVALIDARG;
  }
  RefTexture1D* texture = new RefTexture1D(*pDesc);
  refStorage_t& s = texture->m_storage;
  s.usage = pDesc->Usage;
  s.bindFlags = pDesc->BindFlags;
  s.cpuAccess = pDesc->CPUAccessFlags;
  s.format = pDesc->Format;
  s.width = pDesc->Width;
  s.Allocate();
  if (pInitialData != nullptr) {
    FillSubresource(s, 0, pInitialData[0]);
  }
  LogCall("CreateTexture1D", Format("%u, %d -> ", pDesc->Width, static_cast<int>(pDesc->Format)) + IdOf(texture));
  return Hand<ID3D11Texture1D>(texture, ppTexture);
}

HRESULT RefDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                                   ID3D11Texture2D** ppTexture) {
  if (ppTexture == nullptr || pDesc == nullptr) {
    return E_INVALIDARG;
  }
  *ppTexture = nullptr;
  HRESULT result = S_OK;
  if (TakeFailure("CreateTexture2D", result)) {
    return result;
  }
  // On refusal this sets result, and that value is passed on unchanged.
  RefTexture2D* texture = NewTexture2D(*pDesc, pInitialData, result);
  if (texture == nullptr) {
    return result;
  }
  // Logs the mip count of the created texture and not the requested one, so a request for 0 on a
  // 256 x 64 texture shows up as 9.
  LogCall("CreateTexture2D",
          Format("%u, %u, %u, %u, %d, %u, %d, 0x%X -> ", pDesc->Width, pDesc->Height, texture->m_desc.MipLevels,
                 pDesc->ArraySize, static_cast<int>(pDesc->Format), pDesc->SampleDesc.Count,
                 static_cast<int>(pDesc->Usage), pDesc->BindFlags) +
              IdOf(texture));
  return Hand<ID3D11Texture2D>(texture, ppTexture);
}

HRESULT RefDevice::CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                            ID3D11ShaderResourceView** ppView) {
  if (ppView == nullptr) {
    return E_INVALIDARG;
  }
  *ppView = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("CreateShaderResourceView", failure)) {
    return failure;
  }
  refViewInfo_t info;
  // Without a description the view takes the resource's format, the first mip and the first slice.
  if (!ViewTarget(pResource, D3D11_BIND_SHADER_RESOURCE, pDesc != nullptr ? pDesc->Format : DXGI_FORMAT_UNKNOWN,
                  info)) {
    return E_INVALIDARG;
  }
  if (pDesc != nullptr) {
    info.mip = pDesc->MostDetailedMip;
    info.firstSlice = pDesc->FirstArraySlice;
    info.sliceCount = pDesc->ArraySize;
    info.dimension = pDesc->ViewDimension;
  }
  // The constructor takes the reference on the resource, so up to here a refusal has nothing to
  // undo.
  auto* view = new RefView<ID3D11ShaderResourceView>(info);
  LogCall("CreateShaderResourceView",
          IdOf(pResource) + Format(", %d, %d -> ", static_cast<int>(info.format), info.dimension) + IdOf(view));
  return Hand<ID3D11ShaderResourceView>(view, ppView);
}

HRESULT RefDevice::CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                          ID3D11RenderTargetView** ppView) {
  if (ppView == nullptr) {
    return E_INVALIDARG;
  }
  *ppView = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("CreateRenderTargetView", failure)) {
    return failure;
  }
  refViewInfo_t info;
  if (!ViewTarget(pResource, D3D11_BIND_RENDER_TARGET, pDesc != nullptr ? pDesc->Format : DXGI_FORMAT_UNKNOWN,
                  info)) {
    return E_INVALIDARG;
  }
  // Cannot be null here, since ViewTarget has already refused resources without storage.
  const refStorage_t* storage = StorageOf(pResource);
  if (pDesc != nullptr) {
    info.mip = pDesc->MipSlice;
    info.firstSlice = pDesc->FirstArraySlice;
    // A slice count of zero is raised to one, so that a clear through the view touches at least
    // its first slice.
    info.sliceCount = std::max(pDesc->ArraySize, 1u);
    info.dimension = pDesc->ViewDimension;
  }
  // ClearRenderTargetView computes subresource indices from these values without checking the mip
  // again, so this test keeps it inside the arrays.
  if (info.mip >= storage->mips || info.firstSlice >= storage->arraySize) {
    return E_INVALIDARG;
  }
  auto* view = new RefView<ID3D11RenderTargetView>(info);
  LogCall("CreateRenderTargetView",
          IdOf(pResource) + Format(", %u, %u -> ", info.mip, info.firstSlice) + IdOf(view));
  return Hand<ID3D11RenderTargetView>(view, ppView);
}

HRESULT RefDevice::CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                          ID3D11DepthStencilView** ppView) {
  if (ppView == nullptr) {
    return E_INVALIDARG;
  }
  *ppView = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("CreateDepthStencilView", failure)) {
    return failure;
  }
  refViewInfo_t info;
  // The format is judged after ViewTarget has resolved it. With no description on an
  // R24G8_TYPELESS texture it resolves to the typeless format, and the view is refused.
  if (!ViewTarget(pResource, D3D11_BIND_DEPTH_STENCIL, pDesc != nullptr ? pDesc->Format : DXGI_FORMAT_UNKNOWN,
                  info) ||
      !IsDepthFormat(info.format)) {
    return E_INVALIDARG;
  }
  if (pDesc != nullptr) {
    info.mip = pDesc->MipSlice;
    info.dimension = pDesc->ViewDimension;
  }
  auto* view = new RefView<ID3D11DepthStencilView>(info);
  LogCall("CreateDepthStencilView", IdOf(pResource) + Format(", %d -> ", static_cast<int>(info.format)) + IdOf(view));
  return Hand<ID3D11DepthStencilView>(view, ppView);
}

HRESULT RefDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* pDesc, ID3D11SamplerState** ppState) {
  if (ppState == nullptr || pDesc == nullptr) {
    return E_INVALIDARG;
  }
  *ppState = nullptr;
  HRESULT failure = S_OK;
  if (TakeFailure("CreateSamplerState", failure)) {
    return failure;
  }
  // The anisotropy limit of 1 to 16 applies to this one filter value; with other filters the field
  // is stored unchecked.
  if (pDesc->Filter == D3D11_FILTER_ANISOTROPIC && (pDesc->MaxAnisotropy < 1 || pDesc->MaxAnisotropy > 16)) {
    return E_INVALIDARG;
  }
  auto* sampler = new RefSampler(*pDesc);
  LogCall("CreateSamplerState", Format("0x%X, %d, %u -> ", static_cast<unsigned>(pDesc->Filter),
                                       static_cast<int>(pDesc->AddressU), pDesc->MaxAnisotropy) +
                                    IdOf(sampler));
  return Hand<ID3D11SamplerState>(sampler, ppState);
}

HRESULT RefDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* pLevels) {
  if (pLevels == nullptr) {
    return E_INVALIDARG;
  }
  *pLevels = 0;
  // An unknown format is not an error: the call succeeds with zero levels, just as an unsupported
  // sample count such as 3 does.
  if (FormatInfo(format) == nullptr) {
    return S_OK;
  }
  // Gives the same levels that NewTexture2D checks against, so a quality below the reported number
  // passes its test.
  if (sampleCount == 1) {
    *pLevels = 1;
  } else if (sampleCount == 2 || sampleCount == 4 || sampleCount == 8) {
    *pLevels = Controls().qualityLevels;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Context: maps, copies, clears.

HRESULT RefContext::Map(ID3D11Resource* pResource, UINT subresource, D3D11_MAP mapType, UINT mapFlags,
                        D3D11_MAPPED_SUBRESOURCE* pMapped) {
  LogCall("Map", IdAndSub(pResource, subresource) + Format(", %d, %u", static_cast<int>(mapType), mapFlags));
  // Cleared before the failure and validity tests, so a caller that ignores the return value finds
  // a null pointer and not one from an earlier map.
  if (pMapped != nullptr) {
    *pMapped = D3D11_MAPPED_SUBRESOURCE{nullptr, 0, 0};
  }
  HRESULT failure = S_OK;
  if (TakeFailure("Map", failure)) {
    return failure;
  }
  refStorage_t* s = StorageOf(pResource);
  if (s == nullptr || pMapped == nullptr || subresource >= s->SubresourceCount()) {
    RefError("Map: no such resource or subresource");
    return E_INVALIDARG;
  }
  bool allowed = false;
  // The access flags were matched to the usage at creation. Default and immutable resources have
  // none, so no map type below can succeed on them.
  const bool read = (s->cpuAccess & D3D11_CPU_ACCESS_READ) != 0;
  const bool write = (s->cpuAccess & D3D11_CPU_ACCESS_WRITE) != 0;
  switch (mapType) {
    case D3D11_MAP_READ:
      allowed = s->usage == D3D11_USAGE_STAGING && read;
      break;
    case D3D11_MAP_WRITE:
      allowed = s->usage == D3D11_USAGE_STAGING && write;
      break;
    // Needs both access flags; a staging resource made for reading alone has to be mapped with
    // D3D11_MAP_READ.
    case D3D11_MAP_READ_WRITE:
      allowed = s->usage == D3D11_USAGE_STAGING && read && write;
      break;
    case D3D11_MAP_WRITE_DISCARD:
      // The same bytes are handed out as before, without being cleared.
      allowed = s->usage == D3D11_USAGE_DYNAMIC && write;
      break;
    case D3D11_MAP_WRITE_NO_OVERWRITE:
      // Limited to dynamic buffers that are not constant buffers; dynamic textures have to use the
      // discard type.
      allowed = s->usage == D3D11_USAGE_DYNAMIC && write && s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER &&
                (s->bindFlags & D3D11_BIND_CONSTANT_BUFFER) == 0;
      break;
  }
  // A map type without a case leaves allowed false. A second map before Unmap is refused as well,
  // so there is one map per subresource at a time.
  if (!allowed || s->mapped[subresource]) {
    RefError(Format("Map: type %d refused for usage %d, CPU access 0x%X%s", static_cast<int>(mapType),
                    static_cast<int>(s->usage), s->cpuAccess, s->mapped[subresource] ? " (already mapped)" : ""));
    return E_INVALIDARG;
  }
  s->mapped[subresource] = true;
  // Points straight into the storage, so writes take effect at once and not at Unmap.
  pMapped->pData = s->subresources[subresource].data();
  pMapped->RowPitch = s->pitches[subresource];
  // For a 100 x 50 texture of a 4-byte format this is 512 * 50 = 25600. For a buffer both pitches
  // equal its size.
  pMapped->DepthPitch = s->pitches[subresource] * s->RowsOf(subresource);
  return S_OK;
}

void RefContext::Unmap(ID3D11Resource* pResource, UINT subresource) {
  LogCall("Unmap", IdAndSub(pResource, subresource));
  refStorage_t* s = StorageOf(pResource);
  // The index is tested before mapped is read with it. An Unmap without a matching Map is recorded
  // as an error.
  if (s == nullptr || subresource >= s->SubresourceCount() || !s->mapped[subresource]) {
    RefError("Unmap: the subresource is not mapped");
    return;
  }
  // There is nothing to copy back, since the caller wrote into the storage itself.
  s->mapped[subresource] = false;
}

void RefContext::UpdateSubresource(ID3D11Resource* pDest, UINT destSubresource, const D3D11_BOX* pDestBox,
                                   const void* pSource, UINT sourceRowPitch, UINT /*sourceDepthPitch*/) {
  LogCall("UpdateSubresource",
          IdAndSub(pDest, destSubresource) +
              (pDestBox != nullptr ? Format(", {%u, %u, %u, %u}", pDestBox->left, pDestBox->top, pDestBox->right,
                                            pDestBox->bottom)
                                   : std::string(", null")) +
              Format(", %u", sourceRowPitch));
  refStorage_t* s = StorageOf(pDest);
  // Restricted to single-sampled resources of default usage that are not depth targets; dynamic
  // resources are written through Map instead.
  if (s == nullptr || pSource == nullptr || destSubresource >= s->SubresourceCount() ||
      s->usage != D3D11_USAGE_DEFAULT || s->samples != 1 || (s->bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) {
    RefError("UpdateSubresource: the resource cannot be updated");
    return;
  }
  const formatInfo_t* info = FormatInfo(s->format);
  // A buffer is treated as one row of 1-byte texels, so box coordinates on a buffer are byte
  // offsets.
  const UINT block = s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER || info == nullptr ? 1 : info->blockSize;
  const UINT texelBytes = s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? 1 : (info != nullptr ? info->blockBytes : 4);
  // The fields run left, top, front, right, bottom, back. This covers the whole subresource and is
  // what a null box means.
  D3D11_BOX box = {0, 0, 0, s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? s->width : s->WidthOf(destSubresource),
                   s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? 1 : s->HeightOf(destSubresource), 1};
  if (pDestBox != nullptr) {
    box = *pDestBox;
  }
  const UINT limitX = s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? s->width : s->WidthOf(destSubresource);
  const UINT limitY = s->dimension == D3D11_RESOURCE_DIMENSION_BUFFER ? 1 : s->HeightOf(destSubresource);
  // An empty or reversed box is refused, which also keeps the subtractions below from wrapping
  // around. The left and top edges must lie on a block boundary, while the right and bottom edges
  // may end inside a block.
  if (box.left >= box.right || box.top >= box.bottom || box.right > limitX || box.bottom > limitY ||
      box.left % block != 0 || box.top % block != 0) {
    RefError("UpdateSubresource: the box lies outside the subresource");
    return;
  }
  // With 4 x 4 blocks of 8 bytes, a box from 4 to 10 covers (6 + 3) / 4 = 2 blocks, or 16 bytes
  // per row.
  const UINT rowBytes = (box.right - box.left + block - 1) / block * texelBytes;
  const UINT rows = (box.bottom - box.top + block - 1) / block;
  const UINT pitch = s->pitches[destSubresource];
  const uint8_t* source = static_cast<const uint8_t*>(pSource);
  uint8_t* dest = s->subresources[destSubresource].data();
  for (UINT row = 0; row < rows; ++row) {
    // The source pointer stands for the first texel of the box, so the box offset is applied to
    // the destination only.
    std::memcpy(dest + static_cast<size_t>(box.top / block + row) * pitch + box.left / block * texelBytes,
                source + static_cast<size_t>(row) * sourceRowPitch, rowBytes);
  }
}

void RefContext::CopyResource(ID3D11Resource* pDest, ID3D11Resource* pSource) {
  LogCall("CopyResource", IdOf(pDest) + ", " + IdOf(pSource));
  refStorage_t* d = StorageOf(pDest);
  refStorage_t* s = StorageOf(pSource);
  // Also catches a copy of a resource onto itself, where both interfaces lead to the same storage.
  if (d == nullptr || s == nullptr || d == s) {
    RefError("CopyResource: needs two different resources");
    return;
  }
  const formatInfo_t* df = FormatInfo(d->format);
  const formatInfo_t* sf = FormatInfo(s->format);
  // Buffers have no format to look up and count as matching; the dimension test below still
  // refuses a buffer paired with a texture.
  const bool sameClass = d->dimension == D3D11_RESOURCE_DIMENSION_BUFFER || (df != nullptr && sf != nullptr && df->group == sf->group);
  if (d->dimension != s->dimension || d->width != s->width || d->height != s->height || d->mips != s->mips ||
      d->arraySize != s->arraySize || d->samples != s->samples || !sameClass || d->usage == D3D11_USAGE_IMMUTABLE) {
    RefError(Format("CopyResource: the resources differ (%ux%u, %u mips, %u slices, %u samples against %ux%u, %u "
                    "mips, %u slices, %u samples)",
                    d->width, d->height, d->mips, d->arraySize, d->samples, s->width, s->height, s->mips,
                    s->arraySize, s->samples));
    return;
  }
  // Copies every mip, slice and sample in one step, padding included. This works because equal
  // shapes and formats of one group give equal pitches and sizes, so the destination's own pitches
  // remain right.
  d->subresources = s->subresources;
}

void RefContext::CopySubresourceRegion(ID3D11Resource* pDest, UINT destSubresource, UINT destX, UINT destY,
                                       UINT destZ, ID3D11Resource* pSource, UINT sourceSubresource,
                                       const D3D11_BOX* pSourceBox) {
  LogCall("CopySubresourceRegion",
          IdAndSub(pDest, destSubresource) + Format(", %u, %u, %u, ", destX, destY, destZ) +
              IdAndSub(pSource, sourceSubresource) +
              (pSourceBox != nullptr ? Format(", {%u, %u, %u, %u}", pSourceBox->left, pSourceBox->top,
                                              pSourceBox->right, pSourceBox->bottom)
                                     : std::string(", null")));
  refStorage_t* d = StorageOf(pDest);
  refStorage_t* s = StorageOf(pSource);
  // The subresource counts are checked against each resource separately, as the two may have
  // different mip and slice counts.
  if (d == nullptr || s == nullptr || destSubresource >= d->SubresourceCount() ||
      sourceSubresource >= s->SubresourceCount() || d->dimension != s->dimension) {
    RefError("CopySubresourceRegion: no such resources or subresources");
    return;
  }
  const formatInfo_t* df = FormatInfo(d->format);
  const formatInfo_t* sf = FormatInfo(s->format);
  // Past this test both format pointers are valid for textures. For buffers they may still be
  // null, so the code below must not use them in the buffer case.
  if (d->dimension != D3D11_RESOURCE_DIMENSION_BUFFER &&
      (df == nullptr || sf == nullptr || df->group != sf->group || d->samples != s->samples)) {
    RefError("CopySubresourceRegion: the formats or sample counts differ");
    return;
  }
  const bool buffer = d->dimension == D3D11_RESOURCE_DIMENSION_BUFFER;
  const UINT block = buffer ? 1 : sf->blockSize;
  const UINT texelBytes = buffer ? 1 : sf->blockBytes;
  // A null box means the whole source subresource, in texels for a texture and in bytes for a
  // buffer.
  D3D11_BOX box = {0, 0, 0, buffer ? s->width : s->WidthOf(sourceSubresource),
                   buffer ? 1 : s->HeightOf(sourceSubresource), 1};
  if (pSourceBox != nullptr) {
    box = *pSourceBox;
  }
  const UINT srcW = buffer ? s->width : s->WidthOf(sourceSubresource);
  const UINT srcH = buffer ? 1 : s->HeightOf(sourceSubresource);
  const UINT dstW = buffer ? d->width : d->WidthOf(destSubresource);
  const UINT dstH = buffer ? 1 : d->HeightOf(destSubresource);
  // The box is measured against the source and its size, placed at destX and destY, against the
  // destination. A box 64 wide placed at 200 needs a destination of 264 or more. The copy is not
  // scaled or clipped: if it does not fit, nothing is written.
  if (box.left >= box.right || box.top >= box.bottom || box.right > srcW || box.bottom > srcH ||
      destX + (box.right - box.left) > dstW || destY + (box.bottom - box.top) > dstH || destZ != 0) {
    RefError(Format("CopySubresourceRegion: the box {%u, %u, %u, %u} or its place (%u, %u) lies outside", box.left,
                    box.top, box.right, box.bottom, destX, destY));
    return;
  }
  const UINT rowBytes = (box.right - box.left + block - 1) / block * texelBytes;
  const UINT rows = (box.bottom - box.top + block - 1) / block;
  for (UINT sample = 0; sample < s->samples; ++sample) {
    for (UINT row = 0; row < rows; ++row) {
      // Source and destination offsets use their own row count and pitch. Copying a 4-byte format
      // from a texture 100 wide to one 200 wide, row 1 is read at 512 but written at 1024, because
      // 800 bytes are padded to 1024.
      const size_t from = (static_cast<size_t>(sample) * s->RowsOf(sourceSubresource) + box.top / block + row) *
                              s->pitches[sourceSubresource] +
                          box.left / block * texelBytes;
      const size_t to = (static_cast<size_t>(sample) * d->RowsOf(destSubresource) + destY / block + row) *
                            d->pitches[destSubresource] +
                        destX / block * texelBytes;
      std::memcpy(d->subresources[destSubresource].data() + to, s->subresources[sourceSubresource].data() + from,
                  rowBytes);
    }
  }
}

void RefContext::ResolveSubresource(ID3D11Resource* pDest, UINT destSubresource, ID3D11Resource* pSource,
                                    UINT sourceSubresource, DXGI_FORMAT format) {
  LogCall("ResolveSubresource", IdAndSub(pDest, destSubresource) + ", " + IdAndSub(pSource, sourceSubresource) +
                                    Format(", %d", static_cast<int>(format)));
  refStorage_t* d = StorageOf(pDest);
  refStorage_t* s = StorageOf(pSource);
  const formatInfo_t* info = FormatInfo(format);
  // The source must be multisampled and the destination not, which also rules out that they are
  // the same resource. The sizes of the two subresources must match, and the resources may be
  // typeless, but the format argument may not, as it decides how the bytes are averaged.
  if (d == nullptr || s == nullptr || destSubresource >= d->SubresourceCount() ||
      sourceSubresource >= s->SubresourceCount() || d->samples != 1 || s->samples < 2 ||
      d->WidthOf(destSubresource) != s->WidthOf(sourceSubresource) ||
      d->HeightOf(destSubresource) != s->HeightOf(sourceSubresource) || info == nullptr ||
      format == DXGI_FORMAT_R8G8B8A8_TYPELESS || format == DXGI_FORMAT_B8G8R8A8_TYPELESS ||
      FormatInfo(d->format)->group != info->group || FormatInfo(s->format)->group != info->group) {
    RefError("ResolveSubresource: the resources or the format do not match");
    return;
  }
  // These three formats are averaged as 4-byte floats, since averaging the separate bytes of a
  // float would give an unrelated number.
  const bool floats = format == DXGI_FORMAT_R32G32B32A32_FLOAT || format == DXGI_FORMAT_R32G32_FLOAT ||
                      format == DXGI_FORMAT_R32_FLOAT;
  const UINT rows = s->RowsOf(sourceSubresource);
  const UINT rowBytes = s->RowBytesOf(sourceSubresource);
  const std::vector<uint8_t>& from = s->subresources[sourceSubresource];
  std::vector<uint8_t>& to = d->subresources[destSubresource];
  for (UINT row = 0; row < rows; ++row) {
    for (UINT at = 0; at < rowBytes; at += floats ? 4 : 1) {
      // Summed as double and divided once at the end, so rounding happens a single time.
      double sum = 0.0;
      for (UINT sample = 0; sample < s->samples; ++sample) {
        // Gathers the same position from each sample image, which are rows * pitch bytes apart.
        const size_t offset = (static_cast<size_t>(sample) * rows + row) * s->pitches[sourceSubresource] + at;
        if (floats) {
          float value = 0.0f;
          std::memcpy(&value, &from[offset], 4);
          sum += value;
        } else {
          sum += from[offset];
        }
      }
      const size_t offset = static_cast<size_t>(row) * d->pitches[destSubresource] + at;
      if (floats) {
        const float value = static_cast<float>(sum / s->samples);
        std::memcpy(&to[offset], &value, 4);
      } else {
        // Rounded to nearest: for two samples of 0 and 255 the mean is 127.5 and 128 is stored.
        to[offset] = static_cast<uint8_t>(std::lround(sum / s->samples));
      }
    }
  }
}

void RefContext::ClearRenderTargetView(ID3D11RenderTargetView* pView, const FLOAT color[4]) {
  LogCall("ClearRenderTargetView",
          IdOf(pView) + Format(", {%g, %g, %g, %g}", color[0], color[1], color[2], color[3]));
  // A null view, or one from another implementation, gives null here and ends in the error below.
  auto* view = dynamic_cast<RefView<ID3D11RenderTargetView>*>(pView);
  refStorage_t* s = view != nullptr ? StorageOf(view->m_info.resource) : nullptr;
  uint8_t texel[16] = {};
  // The storage is tested first: if it is not null the view is not null either, so the format can
  // be read. EncodeColor then both checks the format and fills the texel.
  if (s == nullptr || !EncodeColor(view->m_info.format, color, texel)) {
    RefError("ClearRenderTargetView: no view, or a format the device cannot clear");
    return;
  }
  // The end is cut to the array size, so a view that claims more slices than exist clears those
  // that do: first slice 2 and count 8 in an array of 4 clears slices 2 and 3.
  for (UINT slice = view->m_info.firstSlice;
       slice < std::min(view->m_info.firstSlice + view->m_info.sliceCount, s->arraySize); ++slice) {
    // The subresource index counts mips within slices: with 3 mips, mip 1 of slice 2 is 1 + 2 * 3
    // = 7.
    WriteTexels(*s, view->m_info.mip + slice * s->mips, texel, FormatInfo(view->m_info.format)->blockBytes);
  }
}

void RefContext::ClearDepthStencilView(ID3D11DepthStencilView* pView, UINT clearFlags, FLOAT depth, UINT8 stencil) {
  LogCall("ClearDepthStencilView", IdOf(pView) + Format(", %u, %g, %u", clearFlags, depth, stencil));
  auto* view = dynamic_cast<RefView<ID3D11DepthStencilView>*>(pView);
  refStorage_t* s = view != nullptr ? StorageOf(view->m_info.resource) : nullptr;
  if (s == nullptr) {
    RefError("ClearDepthStencilView: no view");
    return;
  }
  const UINT sub = view->m_info.mip;
  const UINT rows = s->RowsOf(sub);
  const UINT width = s->WidthOf(sub);
  // Depth views are created with one of the four depth formats, and these are in the table, so the
  // lookup gives a valid pointer.
  const UINT texelBytes = FormatInfo(view->m_info.format)->blockBytes;
  for (UINT sample = 0; sample < s->samples; ++sample) {
    for (UINT row = 0; row < rows; ++row) {
      uint8_t* line = s->subresources[sub].data() + (static_cast<size_t>(sample) * rows + row) * s->pitches[sub];
      for (UINT x = 0; x < width; ++x) {
        uint8_t* texel = line + static_cast<size_t>(x) * texelBytes;
        // Each case writes just the part its flag asks for, so depth can be cleared while stencil
        // keeps its value, and the other way round. Formats without stencil ignore the stencil
        // flag.
        switch (view->m_info.format) {
          case DXGI_FORMAT_D32_FLOAT:
            // Float depth is stored as given, without the clamp to 0 to 1 that the integer formats
            // need.
            if (clearFlags & D3D11_CLEAR_DEPTH) std::memcpy(texel, &depth, 4);
            break;
          case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
            if (clearFlags & D3D11_CLEAR_DEPTH) std::memcpy(texel, &depth, 4);
            // Stencil is the byte after the 4-byte depth; the three bytes behind it are left
            // alone.
            if (clearFlags & D3D11_CLEAR_STENCIL) texel[4] = stencil;
            break;
          case DXGI_FORMAT_D16_UNORM: {
            // Clamped and scaled to 16 bits: 0.5 gives 32767.5, stored as 32768.
            const uint16_t value = static_cast<uint16_t>(std::lround(std::min(std::max(depth, 0.0f), 1.0f) * 65535.0f));
            if (clearFlags & D3D11_CLEAR_DEPTH) std::memcpy(texel, &value, 2);
            break;
          }
          default: {  // D24_UNORM_S8_UINT: depth in the low 24 bits, stencil in the top byte
            uint32_t packed = 0;
            // Read first because depth and stencil share these four bytes, and the part that is
            // not cleared has to be written back unchanged.
            std::memcpy(&packed, texel, 4);
            if (clearFlags & D3D11_CLEAR_DEPTH) {
              const uint32_t value =
                  static_cast<uint32_t>(std::lround(std::min(std::max(depth, 0.0f), 1.0f) * 16777215.0f));
              // With stencil 0xAB in place, a clear to depth 1.0 gives 0xABFFFFFF.
              packed = (packed & 0xFF000000u) | value;
            }
            if (clearFlags & D3D11_CLEAR_STENCIL) {
              packed = (packed & 0x00FFFFFFu) | (static_cast<uint32_t>(stencil) << 24);
            }
            std::memcpy(texel, &packed, 4);
            break;
          }
        }
      }
    }
  }
}

void RefContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* ppViews,
                                    ID3D11DepthStencilView* pDepthStencilView) {
  std::string args = Format("%u", count);
  for (UINT i = 0; i < count; ++i) {
    // The log lists count entries, with null for an empty slot or a null array.
    args += ", " + IdOf(ppViews != nullptr ? ppViews[i] : nullptr);
  }
  LogCall("OMSetRenderTargets", args + ", " + IdOf(pDepthStencilView));
  // Writes all eight slots, so targets from an earlier call do not stay bound past the new count.
  // A null array unbinds them all.
  for (UINT i = 0; i < 8; ++i) {
    m_targets[i] = i < count && ppViews != nullptr ? ppViews[i] : nullptr;
  }
  // Replaced on each call too; passing null unbinds the depth target. As with the colour targets,
  // no reference is taken.
  m_pDepthTarget = pDepthStencilView;
}

}  // namespace qenD3D11Ref

namespace qenD3D11Stand {

// Refers to the live list: errors recorded later show up in it, and ClearErrors empties it. Copy
// it to keep a snapshot.
const std::vector<std::string>& Errors() { return qenD3D11Ref::Controls().errors; }
void ClearErrors() { qenD3D11Ref::Controls().errors.clear(); }
// Takes effect for later texture creations and level queries; existing textures keep their
// samples.
void SetMultisampleQualityLevels(UINT levels) { qenD3D11Ref::Controls().qualityLevels = levels; }

// Returns a copy, so later draws or clears do not change it. It includes row padding and, for a
// multisampled texture, the sample images one after another, so rows have to be found with the
// pitch.
std::vector<uint8_t> SubresourceBytes(ID3D11Resource* resource, UINT subresource, UINT* rowPitch) {
  const qenD3D11Ref::refStorage_t* s = qenD3D11Ref::StorageOf(resource);
  // Gives an empty array for a bad resource or index, and leaves rowPitch as the caller set it.
  if (s == nullptr || subresource >= s->SubresourceCount()) {
    return {};
  }
  if (rowPitch != nullptr) {
    *rowPitch = s->pitches[subresource];
  }
  return s->subresources[subresource];
}

// A buffer has one subresource without padding, so the result has exactly the size of the buffer.
std::vector<uint8_t> BufferBytes(ID3D11Resource* resource) { return SubresourceBytes(resource, 0); }

}  // namespace qenD3D11Stand
