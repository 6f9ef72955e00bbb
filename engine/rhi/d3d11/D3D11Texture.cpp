// 1D and 2D textures with their views, uploads and read-backs, the texture units and
// the sampler states.

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/d3d11/D3D11RHI.h"
#include "engine/rhi/d3d11/D3D11StateCache.h"

namespace {

// Indexed directly by pixel format, so the rows must follow the order of the PF_ enum. The first
// column creates the resource and the second its shader view. Depth rows use a typeless resource,
// because a depth view and a shader view need to read the same bits under different formats.
const d3d11Format_t kFormats[PF_NUM_FORMATS] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},          // RGB8, stored with alpha
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},          // RGBA8
    {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM},                      // R8
    {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM},                  // RG8
    {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},  // RGBA16F
    {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT},                    // R16F
    {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT},              // RG16F
    {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},  // RGBA32F
    {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT},                    // R32F
    {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT},              // RG32F
    {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM},                 // D16
    {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT},                 // D32F
    {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS},   // D248
    {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS},  // D32F8
    {DXGI_FORMAT_BC1_TYPELESS, DXGI_FORMAT_BC1_UNORM},                 // DXT1
    {DXGI_FORMAT_BC2_TYPELESS, DXGI_FORMAT_BC2_UNORM},                 // DXT3
    {DXGI_FORMAT_BC3_TYPELESS, DXGI_FORMAT_BC3_UNORM},                 // DXT5
};
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == PF_NUM_FORMATS, "one row per pixel format");

// Stands in for an invalid pixel format. The constructors take the size information of PF_RGBA8 in
// that case, so format and pitch agree.
const d3d11Format_t kDefaultFormat = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};

ID3D11Device* Device() { return qenRHID3D11::Context().m_pDevice; }
ID3D11DeviceContext* Immediate() { return qenRHID3D11::Context().m_pImmediateContext; }

// Validity is tested first because the format is used as an index into the table.
bool IsDepthFormat(int32_t pixelFormat) {
  return qenRHI::IsValidPixelFormat(pixelFormat) && qenRHI::g_pixelFormatInfo[pixelFormat].bDepth != 0;
}

// RGB8 texels widened to RGBA8 with alpha 255: the texture stores four bytes a pixel.
std::vector<uint8_t> ExpandRGB8(const uint8_t* rgb, size_t pixels) {
  std::vector<uint8_t> rgba(pixels * 4);
  // Three bytes are read and four written per pixel: pixel 1 comes from bytes 3 to 5 and goes to
  // bytes 4 to 7.
  for (size_t i = 0; i < pixels; ++i) {
    rgba[i * 4 + 0] = rgb[i * 3 + 0];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    rgba[i * 4 + 3] = 0xFF;
  }
  return rgba;
}

// Returns the highest quality level the device offers for this format and sample count. Levels
// count from 0, so 4 levels give 3; an unsupported combination reports 0 levels and yields 0.
UINT SampleQuality(DXGI_FORMAT format, UINT samples) {
  if (samples <= 1) {
    return 0;
  }
  UINT levels = 0;
  QEN_D3D11_CHECK("CheckMultisampleQualityLevels", Device()->CheckMultisampleQualityLevels(format, samples, &levels));
  return levels >= 2 ? levels - 1 : 0;
}

// Mip 0 of slice 0 as rows of bytes per pixel x width, top row first or bottom row first.
void ReadRows(ID3D11Texture2D* texture, uint8_t* destination, bool bottomUp, uint32_t sourcePixelBytes,
              uint64_t maxBytes) {
  // The GPU texture cannot be mapped directly, so the rows are read from a CPU-readable copy. If
  // there is no copy, the destination stays untouched.
  ID3D11Texture2D* copy = D3D11CreateStagingCopy(texture);
  if (copy == nullptr) {
    return;
  }
  D3D11_TEXTURE2D_DESC desc{};
  copy->GetDesc(&desc);
  const uint32_t pixelBytes = D3D11BytesPerPixel(desc.Format);
  // A caller may ask for another pixel size than the texture stores. RGB8 textures hold 4 bytes a
  // pixel but are read back with 3, which drops the added alpha; 0 keeps the stored size.
  const uint32_t outBytes = sourcePixelBytes > 0 ? sourcePixelBytes : pixelBytes;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  QEN_D3D11_CHECK("Map", Immediate()->Map(copy, 0, D3D11_MAP_READ, 0, &mapped));
  // A format whose size D3D11BytesPerPixel does not know gives 0, and then nothing is written.
  if (mapped.pData != nullptr && pixelBytes != 0) {
    const uint8_t* source = static_cast<const uint8_t*>(mapped.pData);
    const uint64_t rowBytes = static_cast<uint64_t>(outBytes) * desc.Width;
    // Starts zeroed, so when the output pixel is wider than the stored one its extra bytes stay 0.
    std::vector<uint8_t> line(rowBytes);
    for (UINT row = 0; row < desc.Height; ++row) {
      // For bottom-up output in a texture 4 rows high, source row 0 lands in row 3 and source row
      // 3 in row 0.
      const UINT to = bottomUp ? desc.Height - 1 - row : row;
      const uint64_t at = static_cast<uint64_t>(to) * rowBytes;
      // Skips the row and does not end the loop: in bottom-up order the first source rows have the
      // highest offsets, and later ones may still fit.
      if (at >= maxBytes) {
        continue;
      }
      // Steps by the driver's RowPitch, which may be larger than width times pixel size because of
      // padding.
      const uint8_t* in = source + static_cast<uint64_t>(row) * mapped.RowPitch;
      for (UINT x = 0; x < desc.Width; ++x) {
        std::memcpy(line.data() + static_cast<uint64_t>(x) * outBytes, in + static_cast<uint64_t>(x) * pixelBytes,
                    std::min(outBytes, pixelBytes));
      }
      // The caller sized the destination: never write past it.
      std::memcpy(destination + at, line.data(), std::min(rowBytes, maxBytes - at));
    }
  }
  Immediate()->Unmap(copy, 0);
  // Balances the reference that D3D11CreateStagingCopy hands out, whether it made a new texture or
  // returned the given one.
  copy->Release();
}

}  // namespace

// Accepts any integer; an invalid format gets the RGBA8 row and never indexes outside the table.
const d3d11Format_t& D3D11FormatOf(int32_t pixelFormat) {
  return qenRHI::IsValidPixelFormat(pixelFormat) ? kFormats[pixelFormat] : kDefaultFormat;
}

uint32_t D3D11BytesPerPixel(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT:
      return 16;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
      return 8;
    case DXGI_FORMAT_R32G8X24_TYPELESS:
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
    case DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS:
      return 5;
    case DXGI_FORMAT_R10G10B10A2_TYPELESS:
    case DXGI_FORMAT_R11G11B10_FLOAT:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R32_TYPELESS:
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
      return 4;
    case DXGI_FORMAT_R16_TYPELESS:
      return 2;
    case DXGI_FORMAT_R8_TYPELESS:
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8_UINT:
    case DXGI_FORMAT_R8_SNORM:
    case DXGI_FORMAT_R8_SINT:
    case DXGI_FORMAT_A8_UNORM:
      return 1;
    // Callers must treat 0 as an unknown size; ReadRows does so by writing nothing.
    default:
      return 0;
  }
}

// Returns a CPU-readable texture holding mip 0 of slice 0, or null. The caller owns one reference
// and must release it in every case. The copy commands are only queued here; a later Map for
// reading waits until they are done.
ID3D11Texture2D* D3D11CreateStagingCopy(ID3D11Texture2D* texture) {
  if (texture == nullptr) {
    return nullptr;
  }
  D3D11_TEXTURE2D_DESC source{};
  texture->GetDesc(&source);
  if (source.Usage == D3D11_USAGE_STAGING) {
    // A staging texture is already readable and is returned as it is. The extra reference lets the
    // caller release the result without knowing which case it got.
    texture->AddRef();
    return texture;
  }
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = source.Width;
  desc.Height = source.Height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = source.Format;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  ID3D11Texture2D* copy = nullptr;
  QEN_D3D11_CHECK("CreateTexture2D", Device()->CreateTexture2D(&desc, nullptr, &copy));
  if (copy == nullptr) {
    return nullptr;
  }
  if (source.SampleDesc.Count > 1) {
    // A staging texture has one sample: resolve into a plain texture first.
    D3D11_TEXTURE2D_DESC plain = desc;
    // The target of a resolve must be an ordinary GPU texture, and such a texture cannot have CPU
    // access.
    plain.Usage = D3D11_USAGE_DEFAULT;
    plain.CPUAccessFlags = 0;
    ID3D11Texture2D* resolved = nullptr;
    QEN_D3D11_CHECK("CreateTexture2D", Device()->CreateTexture2D(&plain, nullptr, &resolved));
    if (resolved != nullptr) {
      // A resolve needs a fully typed format, so the two typeless colour formats are read as their
      // UNORM versions.
      DXGI_FORMAT format = source.Format;
      if (format == DXGI_FORMAT_R8G8B8A8_TYPELESS) {
        format = DXGI_FORMAT_R8G8B8A8_UNORM;
      } else if (format == DXGI_FORMAT_B8G8R8A8_TYPELESS) {
        format = DXGI_FORMAT_B8G8R8A8_UNORM;
      }
      Immediate()->ResolveSubresource(resolved, 0, texture, 0, format);
      // Second step of two: the single-sample result now matches the staging texture in size and
      // format and can be copied whole.
      Immediate()->CopyResource(copy, resolved);
      resolved->Release();
    }
  } else if (source.MipLevels > 1 || source.ArraySize > 1) {
    // A whole-resource copy needs matching mips and slices: take mip 0 of slice 0.
    Immediate()->CopySubresourceRegion(copy, 0, 0, 0, 0, texture, 0, nullptr);
  } else {
    // Here the source has one sample, one mip and one slice, just like the copy, as a
    // whole-resource copy requires.
    Immediate()->CopyResource(copy, texture);
  }
  return copy;
}

// The entry point for code outside the anonymous namespace. maxBytes is the capacity of
// destination, and pixelBytes of 0 keeps the texture's own pixel size.
void D3D11ReadRows(ID3D11Texture2D* texture, void* destination, bool bottomUp, uint32_t pixelBytes,
                   uint64_t maxBytes) {
  ReadRows(texture, static_cast<uint8_t*>(destination), bottomUp, pixelBytes, maxBytes);
}

// ---------------------------------------------------------------------------------------
// 1D textures.

qenRHI1DTextureD3D11::qenRHI1DTextureD3D11(qenRefResourceList* owner, const void* data, int32_t wrap,
                                           int32_t filter, int32_t pixelFormat, uint32_t flags, int32_t width)
    : qenRHI1DTexture(owner) {
  // A 1D texture gets only a shader view, so flags asking for a render target are a caller's
  // error.
  QEN_ASSERT(!(flags & RTA_RENDERTARGET));
  QEN_ASSERT(!(flags & RTA_BACKBUFFERTARGET));
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = pixelFormat;
  m_attributeFlags = flags;
  m_width = width;
  const d3d11Format_t& format = D3D11FormatOf(pixelFormat);
  D3D11_TEXTURE1D_DESC desc{};
  // Direct3D rejects a zero width, so an empty texture becomes one texel wide while m_width keeps
  // the requested value.
  desc.Width = static_cast<UINT>(std::max(width, 1));
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = format.texture;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  // Declared outside the block because data points into it until CreateTexture1D has copied the
  // texels.
  std::vector<uint8_t> expanded;
  if (data != nullptr && pixelFormat == PF_RGB8) {
    expanded = ExpandRGB8(static_cast<const uint8_t*>(data), desc.Width);
    data = expanded.data();
  }
  // An invalid format takes the RGBA8 sizes, in line with what D3D11FormatOf returned.
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8];
  const UINT pitch = pixelFormat == PF_RGB8 ? desc.Width * 4 : desc.Width / info.blockWidth * info.bytesPerBlock;
  D3D11_SUBRESOURCE_DATA initial = {data, pitch, 0};
  // Without data the texture is created with undefined contents.
  QEN_D3D11_CHECK("CreateTexture1D", Device()->CreateTexture1D(&desc, data != nullptr ? &initial : nullptr, &m_pTexture));
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = format.view;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE1D;
  view.MipLevels = 1;
  QEN_D3D11_CHECK("CreateShaderResourceView", Device()->CreateShaderResourceView(m_pTexture, &view, &m_pView));
  // Handles come from a counter in the render state, so they are plain numbers and not Direct3D
  // pointers.
  m_nativeHandle = ++qenRHID3D11::State().m_textureIdCounter;
}

// Takes back the count that Create1DTexture added. An object constructed by any other route would
// push the counter below the true number.
qenRHI1DTextureD3D11::~qenRHI1DTextureD3D11() {
  D3D11Stat(D3D11_STAT_TEXTURE_RESOURCES).Add(-1);
  if (m_pView != nullptr) {
    m_pView->Release();
  }
  if (m_pTexture != nullptr) {
    m_pTexture->Release();
  }
}

// ---------------------------------------------------------------------------------------
// 2D textures.

qenRHI2DTextureD3D11::qenRHI2DTextureD3D11(qenRefResourceList* owner, const void* data, int32_t wrap,
                                           int32_t filter, int32_t pixelFormat, uint32_t flags, int32_t width,
                                           int32_t height, int32_t samples, int32_t mips, int32_t layers)
    : qenRHI2DTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = pixelFormat;
  m_attributeFlags = flags;
  m_width = width;
  m_height = height;
  // Keeps the sample count within 1 to 8: a request for 0 becomes 1, and 16 becomes 8.
  m_samples = std::min(std::max(samples, 1), 8);
  m_mips = std::max(mips, 1);
  m_layers = std::max(layers, 1);
  const pixelFormatInfo_t& info =
      qenRHI::g_pixelFormatInfo[qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8];
  m_rowSize = static_cast<uint32_t>(info.bytesPerBlock * width);
  const d3d11Format_t& format = D3D11FormatOf(pixelFormat);
  // A depth format gets no colour views even when the render target flag is set, because Direct3D
  // cannot bind it as a colour target.
  const bool renderTarget = (flags & RTA_RENDERTARGET) != 0 && !IsDepthFormat(pixelFormat);

  // A back buffer texture wraps the swap chain's buffer 0 and creates no storage of its own. It
  // gets a single render target view and returns before any shader view is made, so data, mips and
  // layers have no effect on the resource.
  if ((flags & RTA_BACKBUFFERTARGET) != 0) {
    QEN_ASSERT((flags & RTA_RENDERTARGET) != 0);
    IDXGISwapChain* swapChain = qenRHID3D11::Context().m_pSwapChain;
    if (swapChain != nullptr) {
      // GetBuffer adds a reference, which the destructor gives back through m_pResource.
      QEN_D3D11_CHECK("Error", swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&m_pResource)));
    }
    if (m_pResource != nullptr) {
      ID3D11RenderTargetView* view = nullptr;
      // A null descriptor makes a view of mip 0 in the resource's own format.
      QEN_D3D11_CHECK("CreateRenderTargetView", Device()->CreateRenderTargetView(m_pResource, nullptr, &view));
      m_pRenderTargetViews.Append(view);
    }
    m_nativeHandle = ++qenRHID3D11::State().m_textureIdCounter;
    return;
  }

  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(std::max(width, 1));
  desc.Height = static_cast<UINT>(std::max(height, 1));
  desc.MipLevels = static_cast<UINT>(m_mips);
  desc.ArraySize = static_cast<UINT>(m_layers);
  desc.Format = format.texture;
  desc.SampleDesc.Count = static_cast<UINT>(m_samples);
  // Quality has to be valid for exactly this format and sample count, or texture creation fails.
  desc.SampleDesc.Quality = SampleQuality(format.texture, desc.SampleDesc.Count);
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (renderTarget ? D3D11_BIND_RENDER_TARGET : 0u);

  // One entry per (slice, mip), slice-major, each level packed after the previous one.
  std::vector<D3D11_SUBRESOURCE_DATA> initial;
  // Entries in initial point into these buffers. When the outer vector grows it moves the inner
  // ones, whose storage stays in place, so the earlier pointers remain valid until CreateTexture2D
  // has read them.
  std::vector<std::vector<uint8_t>> expanded;
  if (data != nullptr) {
    const uint8_t* at = static_cast<const uint8_t*>(data);
    for (int32_t slice = 0; slice < m_layers; ++slice) {
      for (int32_t mip = 0; mip < m_mips; ++mip) {
        // Counts blocks, not texels, for compressed formats. With 4 x 4 blocks, mip 2 of a texture
        // 8 wide has 2 texels, and 2 / 4 = 0 is raised to the one block that is still stored.
        const UINT columns = std::max((desc.Width >> mip) / static_cast<UINT>(info.blockWidth), 1u);
        const UINT rows = std::max((desc.Height >> mip) / static_cast<UINT>(info.blockHeight), 1u);
        const UINT pitch = columns * static_cast<UINT>(info.bytesPerBlock);
        if (pixelFormat == PF_RGB8) {
          expanded.push_back(ExpandRGB8(at, static_cast<size_t>(columns) * rows));
          initial.push_back({expanded.back().data(), columns * 4, 0});
        } else {
          initial.push_back({at, pitch, 0});
        }
        // Moves by the size of the level in the caller's data, not by the widened RGB8 size, since
        // the source stays tightly packed.
        at += static_cast<size_t>(pitch) * rows;
      }
    }
  }
  // Direct3D refuses initial data and mip chains for a multisampled texture, so with more than one
  // sample data has to be null and mips 1.
  QEN_D3D11_CHECK("CreateTexture2D",
                  Device()->CreateTexture2D(&desc, data != nullptr ? initial.data() : nullptr, &m_pResource));
  // Without a resource there is nothing to make views of; the object stays without views and
  // without a handle.
  if (m_pResource == nullptr) {
    return;
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = format.view;
  view.ViewDimension = m_samples > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
  if (m_layers > 1) {
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
    view.FirstArraySlice = 0;
    view.ArraySize = static_cast<UINT>(m_layers);
  }
  view.MostDetailedMip = 0;
  view.MipLevels = static_cast<UINT>(m_mips);
  QEN_D3D11_CHECK("CreateShaderResourceView", Device()->CreateShaderResourceView(m_pResource, &view, &m_pView));

  if (renderTarget) {
    // Views are appended slice by slice with all mips of a slice together. GetRenderTargetView
    // computes its index from this order, so the two must change together.
    for (int32_t slice = 0; slice < m_layers; ++slice) {
      for (int32_t mip = 0; mip < m_mips; ++mip) {
        D3D11_RENDER_TARGET_VIEW_DESC target{};
        target.Format = format.texture;
        if (m_layers > 1) {
          target.ViewDimension =
              m_samples > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY : D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
          target.FirstArraySlice = static_cast<UINT>(slice);
          // Each view covers a single slice, so one layer can be drawn to without touching the
          // others.
          target.ArraySize = 1;
        } else {
          target.ViewDimension = m_samples > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
        }
        target.MipSlice = static_cast<UINT>(mip);
        ID3D11RenderTargetView* rtv = nullptr;
        QEN_D3D11_CHECK("CreateRenderTargetView", Device()->CreateRenderTargetView(m_pResource, &target, &rtv));
        // Appended even if creation left it null, as a gap would shift the index of every later
        // view. The destructor tests for null for the same reason.
        m_pRenderTargetViews.Append(rtv);
      }
    }
  }
  m_nativeHandle = ++qenRHID3D11::State().m_textureIdCounter;
}

// Takes back the count added by Create2DTexture and drops the references on the views and on the
// resource. A back buffer texture takes the same path, which releases only its own reference and
// not the swap chain's.
qenRHI2DTextureD3D11::~qenRHI2DTextureD3D11() {
  D3D11Stat(D3D11_STAT_TEXTURE_RESOURCES).Add(-1);
  for (ID3D11RenderTargetView* view : m_pRenderTargetViews) {
    if (view != nullptr) {
      view->Release();
    }
  }
  if (m_pView != nullptr) {
    m_pView->Release();
  }
  if (m_pResource != nullptr) {
    m_pResource->Release();
  }
}

// Returns the view of one mip of one slice without adding a reference, so the caller must not
// release it.
ID3D11RenderTargetView* qenRHI2DTextureD3D11::GetRenderTargetView(int32_t mip, int32_t slice) const {
  QEN_ASSERT(m_pRenderTargetViews.Length() != 0);
  if (m_pRenderTargetViews.Length() == 0) {
    return nullptr;
  }
  // With 3 mips, mip 1 of slice 2 is view 1 + 2 * 3 = 7. The sum is done in 64 bits so that large
  // arguments cannot overflow before the check.
  const int64_t number = static_cast<int64_t>(mip) + static_cast<int64_t>(slice) * m_mips;
  const bool inRange = mip >= 0 && slice >= 0 && number < static_cast<int64_t>(m_pRenderTargetViews.Length());
  QEN_ASSERT(inRange);
  // If the assert above lets execution continue, a negative argument or a number past the end
  // falls back to the first view.
  return m_pRenderTargetViews[inRange ? static_cast<uint32_t>(number) : 0u];
}

// Replaces a rectangle of one mip of one layer. A rectangle that does not fit is refused as a
// whole with a warning and is not clipped, because the rows in data are laid out for the full
// width.
void qenRHI2DTextureD3D11::Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
                                  int32_t layer) {
  if (m_pResource == nullptr || data == nullptr) {
    return;
  }
  // The shift is clamped because mip has not been checked yet, and shifting by a negative count or
  // by 32 and more is undefined. A texture 256 wide has 256 >> 2 = 64 texels at mip 2, and never
  // fewer than 1.
  const int32_t mipWidth = std::max(m_width >> std::clamp(mip, 0, 31), 1);
  const int32_t mipHeight = std::max(m_height >> std::clamp(mip, 0, 31), 1);
  if (mip < 0 || mip >= m_mips || layer < 0 || layer >= m_layers || x < 0 || y < 0 || width <= 0 || height <= 0 ||
      static_cast<int64_t>(x) + width > mipWidth || static_cast<int64_t>(y) + height > mipHeight) {
    qenPlatform::cApp->Warning(
        "qenRHI2DTextureD3D11::Upload: rectangle %i, %i, %i x %i of mip %i, slice %i is outside the texture\n", x, y,
        width, height, mip, layer);
    return;
  }
  const pixelFormatInfo_t& info =
      qenRHI::g_pixelFormatInfo[qenRHI::IsValidPixelFormat(m_pixelFormat) ? m_pixelFormat : PF_RGBA8];
  // Outlives the block below because data points into it until UpdateSubresource returns; that
  // call copies the texels before it does.
  std::vector<uint8_t> expanded;
  UINT pitch = static_cast<UINT>(width * info.bytesPerBlock);
  if (m_pixelFormat == PF_RGB8) {
    expanded = ExpandRGB8(static_cast<const uint8_t*>(data), static_cast<size_t>(width) * height);
    data = expanded.data();
    pitch = static_cast<UINT>(width * 4);
  }
  // The right and bottom edges are exclusive and depth runs from 0 to 1; a box that is empty in
  // any direction would update nothing.
  const D3D11_BOX box = {static_cast<UINT>(x), static_cast<UINT>(y), 0, static_cast<UINT>(x + width),
                         static_cast<UINT>(y + height), 1};
  // Direct3D numbers subresources mip first and then slice, with every slice taking m_mips
  // numbers.
  Immediate()->UpdateSubresource(m_pResource, static_cast<UINT>(mip + layer * m_mips), &box, data, pitch, 0);
}

// Copies mip 0 of the first layer with the top row first into memory the caller has already
// allocated. The pointer behind destination is read but not changed.
void qenRHI2DTextureD3D11::ReadTexels(void** destination) {
  if (destination == nullptr || *destination == nullptr || m_pResource == nullptr) {
    return;
  }
  // RGB8 asks for 3 bytes a pixel to undo the widening done at upload. The size passed last is the
  // limit for writing, so the buffer must hold at least that much.
  ReadRows(m_pResource, static_cast<uint8_t*>(*destination), false, m_pixelFormat == PF_RGB8 ? 3u : 0u,
           qenRHI::GetTextureDataSize(m_width, m_height, 1, m_pixelFormat, 0));
}

// Same as ReadTexels but with the bottom row first, for callers whose images start at the bottom
// left.
void qenRHI2DTextureD3D11::ReadTexelsBottomUp(void* destination) {
  if (destination == nullptr || m_pResource == nullptr) {
    return;
  }
  ReadRows(m_pResource, static_cast<uint8_t*>(destination), true, m_pixelFormat == PF_RGB8 ? 3u : 0u,
           qenRHI::GetTextureDataSize(m_width, m_height, 1, m_pixelFormat, 0));
}

// Fills this texture from a target's colour attachment or, if this texture has a depth format,
// from the target's depth texture. The attachment index matters only for colour.
void qenRHI2DTextureD3D11::CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x,
                                                int32_t y) {
  QEN_ASSERT(m_pResource != nullptr);
  if (m_pResource == nullptr) {
    return;
  }
  qenRHIStateD3D11& state = qenRHID3D11::State();
  // A null target means the window's back buffer target. That may be empty too, hence the checks
  // on source below.
  if (target == nullptr) {
    target = state.m_pBackBufferTarget.Get();
  }
  auto* source = static_cast<qenRHIRenderTargetD3D11*>(target);
  ID3D11Texture2D* sourceTexture = nullptr;
  if (source != nullptr && IsDepthFormat(m_pixelFormat)) {
    sourceTexture = source->m_pDepthTexture;
    QEN_ASSERT(sourceTexture != nullptr);
  } else if (source != nullptr) {
    // The cast gives null for a missing attachment or one of another texture type, and the copy is
    // then skipped.
    auto* colour = dynamic_cast<qenRHI2DTextureD3D11*>(source->GetColorAttachment(attachment));
    QEN_ASSERT(colour != nullptr);
    sourceTexture = colour != nullptr ? colour->m_pResource : nullptr;
  }
  if (sourceTexture == nullptr) {
    return;
  }
  if (source->Samples() > 1) {
    DXGI_FORMAT format = D3D11FormatOf(m_pixelFormat).texture;
    if (format == DXGI_FORMAT_R8G8B8A8_TYPELESS) {
      format = DXGI_FORMAT_R8G8B8A8_UNORM;
    } else if (format == DXGI_FORMAT_B8G8R8A8_TYPELESS) {
      format = DXGI_FORMAT_B8G8R8A8_UNORM;
    }
    // A multisampled source cannot be copied into a single-sample texture; the samples have to be
    // averaged by a resolve.
    Immediate()->ResolveSubresource(m_pResource, 0, sourceTexture, 0, format);
  } else if (x == 0 && y == 0) {
    // A whole-resource copy requires both textures to have the same size, mips and compatible
    // formats.
    Immediate()->CopyResource(m_pResource, sourceTexture);
  } else {
    // The device drops a box past the source's edge: clip it.
    D3D11_TEXTURE2D_DESC from{};
    sourceTexture->GetDesc(&from);
    // The signs are tested first, since a negative value cast to UINT would turn into a huge one.
    if (x < 0 || y < 0 || static_cast<UINT>(x) >= from.Width || static_cast<UINT>(y) >= from.Height) {
      return;
    }
    // The right edge is clipped to the source. With x = 1800, a texture 256 wide and a source 1920
    // wide, it is min(2056, 1920) = 1920, so 120 columns are copied and the rest of this texture
    // keeps its old contents.
    const D3D11_BOX box = {static_cast<UINT>(x), static_cast<UINT>(y), 0,
                           std::min(static_cast<UINT>(x + m_width), from.Width),
                           std::min(static_cast<UINT>(y + m_height), from.Height), 1};
    Immediate()->CopySubresourceRegion(m_pResource, 0, 0, 0, 0, sourceTexture, 0, &box);
  }
}

// ---------------------------------------------------------------------------------------
// State: creation, units and samplers.

qenRHI1DTexture* qenRHIStateD3D11::Create1DTexture(const void* data, int32_t wrap, int32_t filter,
                                                   int32_t pixelFormat, uint32_t attributeFlags, int32_t width) {
  // Counted here and not in the constructor; the destructor subtracts it again.
  D3D11Stat(D3D11_STAT_TEXTURE_RESOURCES).Add(1);
  return new qenRHI1DTextureD3D11(&m_textures, data, wrap, filter, pixelFormat, attributeFlags, width);
}

qenRHI2DTexture* qenRHIStateD3D11::Create2DTexture(const void* data, int32_t wrap, int32_t filter,
                                                   int32_t pixelFormat, uint32_t attributeFlags, int32_t width,
                                                   int32_t height, int32_t samples, int32_t mips, int32_t layers) {
  D3D11Stat(D3D11_STAT_TEXTURE_RESOURCES).Add(1);
  return new qenRHI2DTextureD3D11(&m_textures, data, wrap, filter, pixelFormat, attributeFlags, width, height,
                                  samples, mips, layers);
}

void qenRHIStateD3D11::ResetTextureUnits() {
  // UnbindTexture acts on the current unit, so the loop moves m_currentUnit through all units and
  // then leaves unit 0 selected.
  for (int32_t unit = MAX_TEXTURE_UNITS - 1; unit >= 0; --unit) {
    m_currentUnit = unit;
    UnbindTexture(nullptr);
  }
  m_currentUnit = 0;
}

void qenRHIStateD3D11::SetTextureUnit(int32_t unit) {
  // An index out of range is ignored and the previous unit stays selected.
  if (unit >= 0 && unit < MAX_TEXTURE_UNITS && unit != m_currentUnit) {
    m_currentUnit = unit;
  }
}

// Records the texture for the current unit and makes no device call. CommitTextures binds its view
// and sampler later, so binding several textures to one unit before a draw costs nothing on the
// device.
void qenRHIStateD3D11::BindTexture(qenRHITexture* pTexture) {
  QEN_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
  QEN_ASSERT(pTexture);
  if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS || pTexture == nullptr) {
    return;
  }
  m_textureUnits[m_currentUnit].nativeHandle = pTexture->GetNativeHandle();
  m_textureUnits[m_currentUnit].pTexture = pTexture;
  m_unitTextures[m_currentUnit] = pTexture;
}

// Empties the current unit, whatever texture is passed. Unlike BindTexture it acts on the device
// at once: CommitTextures skips empty units, so a view left bound here would stay visible to the
// shader.
void qenRHIStateD3D11::UnbindTexture(qenRHITexture* /*pTexture*/) {
  QEN_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
  if (m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
    return;
  }
  if (m_pBoundViews[m_currentUnit]) {
    ID3D11ShaderResourceView* none = nullptr;
    Immediate()->PSSetShaderResources(static_cast<UINT>(m_currentUnit), 1, &none);
    m_pBoundViews[m_currentUnit].Release();
  }
  m_textureUnits[m_currentUnit] = textureUnit_t{};
  m_unitTextures[m_currentUnit].Release();
}

D3D11_SAMPLER_DESC qenRHIStateD3D11::BuildSamplerDesc(int32_t wrap, int32_t filter) const {
  D3D11_SAMPLER_DESC desc;
  // BorderColor is never filled in, so zeroing keeps it constant in the cache key.
  std::memset(&desc, 0, sizeof(desc));
  const int32_t wanted = cvarRHIMaxAnisotropic.GetInt();
  desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  desc.MaxAnisotropy = 1;
  // Anisotropic filtering with the cvar below 1 matches neither branch and keeps the linear filter
  // set above.
  if (filter == RTF_NEAREST) {
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  } else if (filter == RTF_ANISOTROPIC && wanted >= 1) {
    desc.Filter = D3D11_FILTER_ANISOTROPIC;
    const float limit = qenRHID3D11::Context().m_maxAnisotropy;
    // Takes the smaller of the wish and the device limit: 16 wanted with a limit of 8 gives 8.
    desc.MaxAnisotropy = static_cast<float>(wanted) < limit ? static_cast<UINT>(wanted) : static_cast<UINT>(limit);
  }
  // 1 clamps and 3 mirrors; any other value repeats the texture. The same mode is used on all
  // three axes.
  const D3D11_TEXTURE_ADDRESS_MODE address = wrap == 1   ? D3D11_TEXTURE_ADDRESS_CLAMP
                                             : wrap == 3 ? D3D11_TEXTURE_ADDRESS_MIRROR
                                                         : D3D11_TEXTURE_ADDRESS_WRAP;
  desc.AddressU = address;
  desc.AddressV = address;
  desc.AddressW = address;
  desc.MipLODBias = 0.0f;
  desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  desc.MinLOD = 0.0f;
  // Places no upper limit on the mip level, so the whole chain of the view can be sampled.
  desc.MaxLOD = FLT_MAX;
  return desc;
}

// Samplers are cached by wrap mode, filter and anisotropy, not by texture, so textures with equal
// settings share one. The descriptor is rebuilt at each call, which lets a change of the
// anisotropy cvar take effect at the next commit. The texture must not be null.
ID3D11SamplerState* qenRHIStateD3D11::GetSamplerState(const qenRHITexture* texture) {
  return qenRHID3D11::LookupStateObject(qenRHID3D11::StateCaches().sampler,
                                        BuildSamplerDesc(texture->GetWrapMode(), texture->GetFilterMode()),
                                        &ID3D11Device::CreateSamplerState, "CreateSamplerState", D3D11_STAT_SAMPLERS);
}

// Brings the pixel shader's views and samplers in line with the recorded units and has to run
// before a draw that samples them. Each slot is compared with what was bound last, so unchanged
// units cause no device calls.
void qenRHIStateD3D11::CommitTextures() {
  for (int32_t unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) {
    qenRHITexture* texture = m_unitTextures[unit].Get();
    if (texture == nullptr) {
      continue;
    }
    ID3D11SamplerState* sampler = GetSamplerState(texture);
    ID3D11ShaderResourceView* view = nullptr;
    // The view is a member of the concrete classes, so the type has to be found by a cast before
    // it can be read.
    if (auto* texture2D = dynamic_cast<qenRHI2DTextureD3D11*>(texture)) {
      view = texture2D->m_pView;
    } else if (auto* texture1D = dynamic_cast<qenRHI1DTextureD3D11*>(texture)) {
      view = texture1D->m_pView;
    } else {
      QEN_ASSERT(!"a unit holds a texture of another kind");
      continue;
    }
    if (view != m_pBoundViews[unit].Get()) {
      Immediate()->PSSetShaderResources(static_cast<UINT>(unit), 1, &view);
      m_pBoundViews[unit] = view;
      D3D11Stat(D3D11_STAT_STATE_CHANGES).Add(1);
    }
    // Checked apart from the view, because two textures may share a sampler and one texture may
    // change its filter while its view stays the same.
    if (sampler != m_pBoundSamplers[unit].Get()) {
      Immediate()->PSSetSamplers(static_cast<UINT>(unit), 1, &sampler);
      m_pBoundSamplers[unit] = sampler;
      D3D11Stat(D3D11_STAT_STATE_CHANGES).Add(1);
    }
  }
}
