/*
 * Checks how the Direct3D 11 back end creates, fills, reads, binds and samples textures, by
 * comparing its results with the bytes and descriptors held by the reference device. Textures are
 * made through the state singleton, which records bindings for each unit and sends them with their
 * samplers at CommitTextures. The expectations on calls, counters and errors rest on device-wide
 * records that the fixture resets, so a test clears the call log after its setup and before the
 * step it measures. The last test goes to the device directly, to confirm that it reports the
 * illegal copies the other tests rely on being absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/base/Stats.h"
#include "tests/rhi/d3d11/D3D11TestSupport.h"
#include "tests/support/QenTest.h"

using namespace qenD3D11Test;

namespace {

// The cast is unchecked, so the texture must come from Create2DTexture; one from Create1DTexture
// would be read as the wrong class.
qenRHI2DTextureD3D11* As2D(qenRHITexture* texture) { return static_cast<qenRHI2DTextureD3D11*>(texture); }

// Asks the device resource itself, so the answer shows what was really created after formats,
// flags and sample counts were adjusted.
D3D11_TEXTURE2D_DESC DescOf(qenRHITexture* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  As2D(texture)->m_pResource->GetDesc(&desc);
  return desc;
}

}  // namespace

TEST(D3D11FormatTest, PixelFormatsMapToTextureAndViewFormats) {
  // The rows stand in the order of the pixel format enum, which is also the index. Depth and
  // block-compressed formats use a typeless resource, as one memory layout can then be viewed
  // through different typed formats; the shader view names the concrete one.
  const d3d11Format_t expected[PF_NUM_FORMATS] = {
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
      {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM},
      {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8_UNORM},
      {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8_UNORM},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
      {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16_FLOAT},
      {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_FLOAT},
      {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
      {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT},
      {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32_FLOAT},
      {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM},
      {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT},
      {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS},
      {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS},
      {DXGI_FORMAT_BC1_TYPELESS, DXGI_FORMAT_BC1_UNORM},
      {DXGI_FORMAT_BC2_TYPELESS, DXGI_FORMAT_BC2_UNORM},
      {DXGI_FORMAT_BC3_TYPELESS, DXGI_FORMAT_BC3_UNORM},
  };
  for (int32_t format = 0; format < PF_NUM_FORMATS; ++format) {
    SCOPED_TRACE(qenRHI::g_pixelFormatInfo[format].name);
    EXPECT_EQ(D3D11FormatOf(format).texture, expected[format].texture);
    EXPECT_EQ(D3D11FormatOf(format).view, expected[format].view);
  }
  // Both 17, one past the rows above, and -1 fall back to four-channel RGBA8 and do not read
  // outside the table.
  EXPECT_EQ(D3D11FormatOf(17).texture, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(D3D11FormatOf(-1).view, DXGI_FORMAT_R8G8B8A8_UNORM);
}

// RGB8 data has three bytes a pixel: the texture keeps four, alpha 255, and reads give
// back three, the size the caller allocated.
TEST_F(D3D11Test, RGB8IsWidenedOnTheWayInAndNarrowedOnTheWayOut) {
  Start();
  const uint8_t rgb[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  qenRefCountPtr<qenRHITexture> texture(state().Create2DTexture(rgb, 1, 1, PF_RGB8, 0, 2, 1, 1, 1, 1));
  EXPECT_EQ(D3D11Stat(D3D11_STAT_TEXTURE_RESOURCES).Get(), 2) << "the back buffer's and this one";
  std::vector<uint8_t> stored = qenD3D11Stand::SubresourceBytes(As2D(texture.Get())->m_pResource, 0);
  // Just the first eight bytes hold the two pixels; a stored row is padded beyond them.
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 8),
            (std::vector<uint8_t>{0x01, 0x02, 0x03, 0xFF, 0x04, 0x05, 0x06, 0xFF}));

  // The fill of 0xCD would show up wherever the read left a byte untouched. Exactly six bytes are
  // allocated, so writing four a pixel would run past the end.
  std::vector<uint8_t> out(6, 0xCD);
  void* destination = out.data();
  texture->ReadTexels(&destination);
  EXPECT_EQ(out, std::vector<uint8_t>(rgb, rgb + 6));

  const uint8_t one[3] = {0x0A, 0x0B, 0x0C};
  // The rectangle starts at x = 1, so the second pixel, bytes 4 to 7, is replaced and gains the
  // same alpha of 255 as the initial data.
  As2D(texture.Get())->Upload(one, 1, 0, 1, 1, 0, 0);
  stored = qenD3D11Stand::SubresourceBytes(As2D(texture.Get())->m_pResource, 0);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 4, stored.begin() + 8), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0xFF}));
  EXPECT_TRUE(qenD3D11Stand::Errors().empty());
}

TEST_F(D3D11Test, InitialDataFillsEverySliceAndMip) {
  Start();
  // 4 x 2 RGBA8, 2 mips, 2 slices: per slice 32 bytes of mip 0, then 8 of mip 1.
  std::vector<uint8_t> data(80);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<uint8_t>(i);
  }
  qenRefCountPtr<qenRHITexture> texture(state().Create2DTexture(data.data(), 1, 1, PF_RGBA8, 0, 4, 2, 1, 2, 2));
  ID3D11Texture2D* resource = As2D(texture.Get())->m_pResource;
  UINT pitch = 0;
  // Direct3D numbers subresources as mip + slice * mip count, so 3 is mip 1 of slice 1, with 2
  // mips. In the source, slice 1 begins at byte 40 and its mip 1 at 40 + 32 = 72.
  const std::vector<uint8_t> mip1Slice1 = qenD3D11Stand::SubresourceBytes(resource, 3, &pitch);
  EXPECT_EQ(pitch, 256u);
  EXPECT_EQ(std::vector<uint8_t>(mip1Slice1.begin(), mip1Slice1.begin() + 8),
            std::vector<uint8_t>(data.begin() + 72, data.end()));
  const std::vector<uint8_t> mip0Slice1 = qenD3D11Stand::SubresourceBytes(resource, 2);
  // Second row of mip 0 in slice 1. The device starts it at the pitch of 256, while the tightly
  // packed source has it at 40 + 16 = 56; copying the level in one piece would put it in the wrong
  // place.
  EXPECT_EQ(std::vector<uint8_t>(mip0Slice1.begin() + 256, mip0Slice1.begin() + 272),
            std::vector<uint8_t>(data.begin() + 56, data.begin() + 72));

  // Reading a texture of several mips and slices copies mip 0 of slice 0.
  std::vector<uint8_t> out(32);
  void* destination = out.data();
  texture->ReadTexels(&destination);
  EXPECT_EQ(out, std::vector<uint8_t>(data.begin(), data.begin() + 32));
  EXPECT_TRUE(qenD3D11Stand::Errors().empty()) << qenD3D11Stand::Errors().front();

  // Upload writes the rectangle of the chosen mip and slice; one outside is refused.
  const uint8_t texel[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  As2D(texture.Get())->Upload(texel, 1, 0, 1, 1, 1, 1);
  // Mip 1 is two pixels wide, so x = 1 is byte 4 of its row.
  EXPECT_EQ(qenD3D11Stand::SubresourceBytes(resource, 3)[4], 0xEE);
  qenD3D11Stand::ClearCallLog();
  // Three ways to be outside: x = 2 in a level two pixels wide, an index of 2 where mips and
  // slices both end at 1, and a negative x. Each is turned down before the device sees it.
  As2D(texture.Get())->Upload(texel, 2, 0, 1, 1, 1, 1);
  As2D(texture.Get())->Upload(texel, 0, 0, 1, 1, 2, 0);
  As2D(texture.Get())->Upload(texel, -1, 0, 1, 1, 0, 0);
  EXPECT_EQ(qenD3D11Stand::CountCalls("UpdateSubresource"), 0);
  EXPECT_NE(PrintedText().find("qenRHI2DTextureD3D11::Upload: rectangle 2, 0, 1 x 1 of mip 1, slice 1 is outside"),
            std::string::npos);
}

TEST_F(D3D11Test, RenderTargetTexturesHaveOneViewPerMipAndSlice) {
  Start();
  qenRefCountPtr<qenRHITexture> texture(
      state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, RTA_RENDERTARGET, 16, 16, 1, 3, 2));
  qenRHI2DTextureD3D11* d3d = As2D(texture.Get());
  ASSERT_EQ(d3d->RenderTargetViewCount(), 6u);
  // Views are stored slice after slice, so the index is slice * 3 + mip = 1 * 3 + 1 = 4.
  EXPECT_EQ(d3d->GetRenderTargetView(1, 1), d3d->m_pRenderTargetViews[4]);
  EXPECT_NE(DescOf(texture.Get()).BindFlags & D3D11_BIND_RENDER_TARGET, 0u);
  {
    qenTest::AssertionCapture asserts;
    // With 3 mips and 2 slices, an index of 3 is out of range. It raises one assertion and yields
    // the first view, so the caller still gets a usable pointer. The inner scope ends the capture
    // before the textures below are made.
    EXPECT_EQ(d3d->GetRenderTargetView(3, 1), d3d->m_pRenderTargetViews[0]);
    EXPECT_EQ(asserts.Count(), 1u);
  }

  // A depth format gets no render-target view; 16 samples become 8.
  qenRefCountPtr<qenRHITexture> depth(state().Create2DTexture(nullptr, 1, 1, PF_D32F, RTA_RENDERTARGET, 8, 8, 1, 1, 1));
  EXPECT_EQ(As2D(depth.Get())->RenderTargetViewCount(), 0u);
  // The render-target request is dropped for a depth format, leaving a texture that shaders can
  // read.
  EXPECT_EQ(DescOf(depth.Get()).BindFlags, D3D11_BIND_SHADER_RESOURCE);
  qenRefCountPtr<qenRHITexture> samples(
      state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, RTA_RENDERTARGET, 8, 8, 16, 1, 1));
  EXPECT_EQ(samples->Samples(), 8);
  EXPECT_EQ(DescOf(samples.Get()).SampleDesc.Count, 8u);
  // Quality indices count from 0, so the highest of 4 levels is 3.
  EXPECT_EQ(DescOf(samples.Get()).SampleDesc.Quality, 3u) << "4 quality levels reported";
}

TEST_F(D3D11Test, TextureUnitsBindAtTheNextCommit) {
  Start();
  qenRefCountPtr<qenRHITexture> a(state().Create2DTexture(nullptr, 1, 1, PF_RGBA8, 0, 4, 4, 1, 1, 1));
  qenRefCountPtr<qenRHITexture> b(state().Create1DTexture(nullptr, 1, 2, PF_R8, 0, 8));
  EXPECT_NE(a->GetNativeHandle(), b->GetNativeHandle());
  qenD3D11Stand::ClearCallLog();

  state().SetTextureUnit(2);
  state().SetTextureUnit(4);
  // Unit 4 is refused and the selection stays at 2, so the BindTexture that follows lands on unit
  // 2.
  EXPECT_EQ(state().GetCurrentUnit(), 2);
  state().BindTexture(a.Get());
  state().SetTextureUnit(0);
  state().BindTexture(b.Get());
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty()) << "binding only records";
  EXPECT_EQ(state().m_textureUnits[2].nativeHandle, a->GetNativeHandle());

  state().CommitTextures();
  // The textures differ in their filter mode, so two samplers are needed. Each unit then costs two
  // state changes, one for the view and one for the sampler, which gives the 4 counted below.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"CreateSamplerState", "PSSetShaderResources", "PSSetSamplers",
                                                   "CreateSamplerState", "PSSetShaderResources", "PSSetSamplers"}));
  EXPECT_EQ(D3D11Stat(D3D11_STAT_SAMPLERS).Get(), 2);
  EXPECT_EQ(D3D11Stat(D3D11_STAT_STATE_CHANGES).Get(), 4);
  qenD3D11Stand::ClearCallLog();
  state().CommitTextures();
  EXPECT_TRUE(qenD3D11Stand::CallLog().empty());

  // Unbinding empties the slot at once and drops the unit's reference.
  state().UnbindTexture(b.Get());
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"PSSetShaderResources"}));
  EXPECT_EQ(LastArgs("PSSetShaderResources"), "0, 1, null");
  EXPECT_EQ(state().m_textureUnits[0].pTexture, nullptr);
  // The remaining reference is the test's own pointer; a higher count would mean that a unit still
  // kept the texture alive.
  EXPECT_EQ(b->GetRefCount(), 1);
}

TEST_F(D3D11Test, SamplersFollowWrapFilterAndTheAnisotropySetting) {
  Start();
  struct row_t {
    const char* anisotropy;
    int32_t wrap;
    int32_t filter;
    D3D11_FILTER expectedFilter;
    UINT maxAnisotropy;
    D3D11_TEXTURE_ADDRESS_MODE address;
  };
  // Anisotropy applies to filter 4 alone and is capped at 16, as the row with 32 shows. With a
  // setting of 0 the same filter becomes plain linear. Filters 2 and 3 ignore the setting and keep
  // a maximum of 1, and the wrap values 0 and 7 end as WRAP.
  const row_t rows[] = {
      {"0", 2, 4, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 1, D3D11_TEXTURE_ADDRESS_WRAP},
      {"8", 1, 4, D3D11_FILTER_ANISOTROPIC, 8, D3D11_TEXTURE_ADDRESS_CLAMP},
      {"32", 3, 4, D3D11_FILTER_ANISOTROPIC, 16, D3D11_TEXTURE_ADDRESS_MIRROR},
      {"8", 0, 2, D3D11_FILTER_MIN_MAG_MIP_POINT, 1, D3D11_TEXTURE_ADDRESS_WRAP},
      {"8", 7, 3, D3D11_FILTER_MIN_MAG_MIP_LINEAR, 1, D3D11_TEXTURE_ADDRESS_WRAP},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(std::string(row.anisotropy) + " " + std::to_string(row.filter));
    cvarRHIMaxAnisotropic.Set(row.anisotropy);
    const D3D11_SAMPLER_DESC desc = state().BuildSamplerDesc(row.wrap, row.filter);
    EXPECT_EQ(desc.Filter, row.expectedFilter);
    EXPECT_EQ(desc.MaxAnisotropy, row.maxAnisotropy);
    EXPECT_EQ(desc.AddressU, row.address);
    EXPECT_EQ(desc.AddressW, row.address);
    EXPECT_EQ(desc.ComparisonFunc, D3D11_COMPARISON_NEVER);
  }
  // The setting is global and outlives the test, so it goes back to its default before the
  // shared-sampler check and before other tests run.
  cvarRHIMaxAnisotropic.ResetToDefault();

  // Textures with the same modes share one sampler.
  qenRefCountPtr<qenRHITexture> a(state().Create2DTexture(nullptr, 2, 1, PF_RGBA8, 0, 4, 4, 1, 1, 1));
  qenRefCountPtr<qenRHITexture> b(state().Create2DTexture(nullptr, 2, 1, PF_RGBA8, 0, 4, 4, 1, 1, 1));
  EXPECT_EQ(state().GetSamplerState(a.Get()), state().GetSamplerState(b.Get()));
  EXPECT_EQ(D3D11Stat(D3D11_STAT_SAMPLERS).Get(), 1);
}

TEST_F(D3D11Test, TheDeviceRefusesCopiesThatBreakTheRules) {
  Start();
  ID3D11Device* device = ctx().m_pDevice;
  ID3D11DeviceContext* context = ctx().m_pImmediateContext;
  // The values follow the order of the descriptor: width, height, mips, slices, format, samples,
  // usage and flags. The same variable is changed between the calls, so each texture differs from
  // the first in a single property.
  D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* a = nullptr;
  ID3D11Texture2D* b = nullptr;
  ID3D11Texture2D* mips = nullptr;
  ID3D11Texture2D* floats = nullptr;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &a), S_OK);
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &b), S_OK);
  desc.MipLevels = 2;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &mips), S_OK);
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R32_FLOAT;
  ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &floats), S_OK);

  context->CopyResource(b, a);
  EXPECT_TRUE(qenD3D11Stand::Errors().empty());
  // CopyResource takes the destination first and needs matching mip counts and formats. The box
  // after it spans x from 2 to 6 in a texture 4 wide. Each breach adds one error, making three.
  context->CopyResource(mips, a);
  context->CopyResource(floats, a);
  const D3D11_BOX outside = {2, 2, 0, 6, 4, 1};
  context->CopySubresourceRegion(b, 0, 0, 0, 0, a, 0, &outside);
  EXPECT_EQ(qenD3D11Stand::Errors().size(), 3u);
  EXPECT_EQ(qenD3D11Stand::Errors()[0].rfind("CopyResource: the resources differ", 0), 0u);

  UINT levels = 0;
  EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
  EXPECT_EQ(levels, 4u);
  qenD3D11Stand::SetMultisampleQualityLevels(1);
  device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 8, &levels);
  EXPECT_EQ(levels, 1u);
  device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 3, &levels);
  // Three samples are not supported, which the device reports as 0 levels, overwriting the 1 from
  // the query before.
  EXPECT_EQ(levels, 0u);
  // These are bare COM pointers with no owner, so the references from creation are given back by
  // hand while the device still exists.
  for (ID3D11Texture2D* texture : {a, b, mips, floats}) {
    texture->Release();
  }
}
