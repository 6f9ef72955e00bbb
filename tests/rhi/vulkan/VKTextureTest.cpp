/*
 * Checks the Vulkan back end's texture and sampler code at two levels. The first tests call static
 * rule functions with hand-picked flags, so they need no device and no window. The rest run on the
 * fixture that starts the adapter: a known byte pattern goes in through texture creation or an
 * upload, comes back through a read, and is compared with an expected copy built on the CPU. Tests
 * on the started device also inherit its teardown, where a printed validation error fails a test
 * whose own comparisons all passed. Expected misuse is counted by an assertion capture instead.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "tests/rhi/vulkan/VKTestSupport.h"

namespace {

using namespace qenVKTest;

// ---------------------------------------------------------------------------------------
// Rules checked without a device.

TEST(VKSurfaceRules, SampleCountsFollowTheDevice) {
  // One request: the count wanted, whether the image is linear, the device's mask of supported
  // counts, and the count that must come back.
  struct row_t {
    int32_t wanted;
    bool bLinear;
    VkSampleCountFlags supported;
    int32_t expected;
  };
  // 0x7F has the bits of all counts from 1 to 64. A count the device lacks falls to a lower one it
  // has: 4 with only 1 and 2 supported gives 2. A request above 64 is not clamped to 64 but
  // becomes 1, as 65 and 128 show, and 0 becomes 1 as well.
  const row_t rows[] = {
      {4, false, VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT, 2},
      {4, false, VK_SAMPLE_COUNT_1_BIT, 1},
      {65, false, 0x7F, 1},
      {128, false, 0x7F, 1},
      {8, false, 0x7F, 8},
      {0, false, 0x7F, 1},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(qenVKSurface::ChooseSamples(row.wanted, row.bLinear, row.supported), row.expected) << row.wanted;
  }
  // Printed lines are kept in a list shared by the whole process, so it is emptied first; a line
  // left by an earlier test could otherwise satisfy the check below.
  qenPlatform::ResetApp();
  Printed().clear();
  qenPlatform::SetConsoleSink(RecordPrinted);
  // The mask allows 4 samples here, so it is the linear flag alone that brings the result down to
  // 1 and prints the message.
  EXPECT_EQ(qenVKSurface::ChooseSamples(4, true, 0x7F), 1);
  EXPECT_TRUE(WasPrinted("qenVKSurface::qenVKSurface: Cannot create a multisampled linear texture\n"));
  qenPlatform::ResetApp();
}

// Usage bits are filtered by the features the format offers. The two transfer bits stay even when
// the feature mask is 0, while sampled, storage, colour and depth usage each need their feature.
TEST(VKSurfaceRules, UsageTheFormatCannotGiveIsDropped) {
  const VkImageUsageFlags all = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  EXPECT_EQ(qenVKSurface::DropUnsupportedUsage(all, 0),
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  EXPECT_EQ(qenVKSurface::DropUnsupportedUsage(all, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT |
                                                        VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT),
            VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  // A depth format made through the texture slots still gets depth aspects.
  EXPECT_EQ(qenVKSurface::AspectOf(qenVKSurface::KIND_COLOR, PF_D248),
            static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
  EXPECT_EQ(qenVKSurface::AspectOf(qenVKSurface::KIND_COLOR, PF_RGBA8),
            static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_COLOR_BIT));
  // D32F has no stencil part, so only the depth bit may be set, unlike D248 above.
  EXPECT_EQ(qenVKSurface::AspectOf(qenVKSurface::KIND_DEPTH, PF_D32F),
            static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_DEPTH_BIT));
}

TEST(VKSurfaceRules, LayoutTableGivesAccessAndStage) {
  struct row_t {
    VkImageLayout layout;
    VkAccessFlags access;
    VkPipelineStageFlags stage;
  };
  // Each layout maps to the access and the stage a barrier has to name. The depth attachment row
  // names both the early and the late fragment tests, since depth can be written in either. An
  // undefined layout has no earlier access to wait for, hence 0.
  const row_t rows[] = {
      {VK_IMAGE_LAYOUT_UNDEFINED, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
       VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
      {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
       VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT},
      {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT},
      {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT},
      {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
      {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
      {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT},
  };
  for (const row_t& row : rows) {
    // 99 is no expected value in the table, so a call that leaves an output unwritten fails, even
    // for the row that expects access 0.
    VkAccessFlags access = 99;
    VkPipelineStageFlags stage = 99;
    qenVKLayoutAccess(row.layout, access, stage);
    EXPECT_EQ(access, row.access) << row.layout;
    EXPECT_EQ(stage, row.stage) << row.layout;
  }
  qenTest::AssertionCapture capture;
  VkAccessFlags access = 99;
  VkPipelineStageFlags stage = 99;
  // GENERAL stands for a layout the table does not handle: the call must raise one assertion and
  // still write 0 to both outputs, replacing the 99s.
  qenVKLayoutAccess(VK_IMAGE_LAYOUT_GENERAL, access, stage);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(access, 0u);
  EXPECT_EQ(stage, 0u);
}

TEST(VKSamplerRules, ModesMapAndAnisotropyIsCapped) {
  // The arguments are wrap mode, filter, wanted anisotropy and the device's limit. RTF_NEAREST2
  // picks the nearest mip level too.
  const VkSamplerCreateInfo nearest = qenVKSamplerInfo::Make(RTW_CLAMP_TO_EDGE, RTF_NEAREST2, 0.0f, 16.0f);
  EXPECT_EQ(nearest.magFilter, VK_FILTER_NEAREST);
  EXPECT_EQ(nearest.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  EXPECT_EQ(nearest.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
  // RTF_NEAREST differs from RTF_NEAREST2 only between mip levels as far as this test looks: its
  // mipmap mode is linear.
  const VkSamplerCreateInfo mirrored = qenVKSamplerInfo::Make(RTW_MIRRORED_REPEAT, RTF_NEAREST, 0.0f, 16.0f);
  EXPECT_EQ(mirrored.addressModeW, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT);
  EXPECT_EQ(mirrored.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
  // At 0 anisotropy stays off even for the anisotropic filter.
  EXPECT_EQ(qenVKSamplerInfo::Make(2, RTF_ANISOTROPIC, 0.0f, 16.0f).anisotropyEnable, VK_FALSE);
  // 16 is wanted but the device allows 8, so the smaller value must be used.
  const VkSamplerCreateInfo capped = qenVKSamplerInfo::Make(2, RTF_ANISOTROPIC, 16.0f, 8.0f);
  EXPECT_EQ(capped.anisotropyEnable, VK_TRUE);
  EXPECT_EQ(capped.maxAnisotropy, 8.0f);
  EXPECT_EQ(capped.magFilter, VK_FILTER_LINEAR);
  // A nonzero amount is not enough: with a filter other than the anisotropic one it stays off.
  EXPECT_EQ(qenVKSamplerInfo::Make(2, RTF_LINEAR, 16.0f, 8.0f).anisotropyEnable, VK_FALSE);
  // Equal modes give equal bytes: one cache entry.
  const VkSamplerCreateInfo a = qenVKSamplerInfo::Make(2, RTF_LINEAR, 4.0f, 16.0f);
  const VkSamplerCreateInfo b = qenVKSamplerInfo::Make(2, RTF_LINEAR, 4.0f, 16.0f);
  // The comparison covers every byte of the structure, including any padding between its members,
  // so Make has to give padding a fixed value as well as the fields.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}

// ---------------------------------------------------------------------------------------
// On lavapipe.

class VKTextureDeviceTest : public VKDeviceTest {
 protected:
  // Makes repeatable test bytes; with seed 3 they begin 3, 10, 17.
  static std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) {
      // 7 * 256 is a multiple of 256, so without the last term the bytes would repeat every 256
      // and a copy shifted by that much would go unnoticed. With it, byte 256 is seed + 1.
      bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
  }
  // Reads the texture into a buffer of exactly the given size. ReadTexels is not told that size,
  // so the caller must pass the full size of what the texture writes.
  static std::vector<uint8_t> Read(qenRHITexture* texture, size_t size) {
    // The 0xCD fill exposes bytes the read never wrote; a zero fill would hide them where zeros
    // are expected.
    std::vector<uint8_t> bytes(size, 0xCD);
    void* destination = bytes.data();
    texture->ReadTexels(&destination);
    return bytes;
  }
  // Tells whether the device can sample this pixel format in an optimally tiled image.
  static bool Usable(int32_t pixelFormat) {
    const VkFormat format = device().GetFormat(pixelFormat);
    // This must come before the lookup below: extension formats have enum values far beyond the
    // core ones and would index outside m_formatProperties.
    if (format == VK_FORMAT_UNDEFINED || static_cast<int32_t>(format) >= qenVK::VK_FORMAT_TABLE_SIZE) {
      return false;
    }
    const VkFormatFeatureFlags features = device().m_formatProperties[format].optimalTilingFeatures;
    return (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
  }
};

TEST_F(VKTextureDeviceTest, EveryColourFormatRoundTripsAndBareTexturesAreZero) {
  int tested = 0;
  for (int32_t pf = 0; pf < PF_NUM_FORMATS; pf++) {
    // Depth formats are left out, and so are formats the device cannot sample, which are no
    // failure of the back end.
    if (qenRHI::g_pixelFormatInfo[pf].bDepth != 0 || !Usable(pf)) {
      continue;
    }
    tested++;
    // Two layers of 12 x 8: rows narrower than the copy pitch, whole blocks for DXT.
    const size_t layer = qenRHI::GetTextureDataSize(12, 8, 1, pf, 0);
    // The seed is the format's number, so data left over from the previous format does not match.
    const std::vector<uint8_t> data = Pattern(layer * 2, static_cast<uint8_t>(pf));
    qenRefCountPtr<qenRHI2DTexture> texture(
        state().Create2DTexture(data.data(), RTW_REPEAT, RTF_NEAREST, pf, 0, 12, 8, 1, 1, 2));
    // Exactly the caller's size: ASan sees any byte written past it.
    EXPECT_EQ(Read(texture.Get(), layer * 2), data) << qenRHI::g_pixelFormatInfo[pf].name;

    // No source data is given, yet the texture must read as zeros and not as whatever its memory
    // held.
    qenRefCountPtr<qenRHI2DTexture> bare(state().Create2DTexture(nullptr, RTW_REPEAT, RTF_NEAREST, pf, 0, 12, 8, 1, 1, 1));
    EXPECT_EQ(Read(bare.Get(), layer), std::vector<uint8_t>(layer, 0)) << qenRHI::g_pixelFormatInfo[pf].name;
  }
  // Skipped formats pass silently, so this keeps the test from succeeding with almost nothing
  // tested.
  EXPECT_GE(tested, 10);
}

TEST_F(VKTextureDeviceTest, RGBTexelsAreKeptWithOpaqueAlpha) {
  const uint8_t rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The texture is made as a render target because it is attached to one further down.
  qenRefCountPtr<qenRHI2DTexture> texture(
      state().Create2DTexture(rgb, RTW_REPEAT, RTF_NEAREST, PF_RGB8, RTA_RENDERTARGET, 2, 2, 1, 1, 1));
  EXPECT_EQ(Read(texture.Get(), sizeof(rgb)), std::vector<uint8_t>(rgb, rgb + sizeof(rgb)));
  const uint8_t texel[3] = {200, 201, 202};
  texture->Upload(texel, 1, 1, 1, 1, 0, 0);
  std::vector<uint8_t> expected(rgb, rgb + sizeof(rgb));
  // Texel (1, 1) of a texture 2 wide starts at byte (1 * 2 + 1) * 3 = 9.
  std::memcpy(&expected[9], texel, 3);
  EXPECT_EQ(Read(texture.Get(), sizeof(rgb)), expected);
  // Copied into an RGBA8 texture, every texel shows the alpha the device image holds.
  qenRefCountPtr<qenRHIRenderTarget> target(state().CreateRenderTarget(2, 2, 0, 1));
  target->AttachColorTexture(0, texture.Get(), 0, 0, 0);
  qenRefCountPtr<qenRHI2DTexture> rgba(
      state().Create2DTexture(nullptr, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 2, 2, 1, 1, 1));
  // An RGB read returns no alpha, so the copy through a render target is what makes the stored
  // alpha visible.
  rgba->CopyFromRenderTarget(target.Get(), 0, 0, 0);
  const std::vector<uint8_t> copied = Read(rgba.Get(), 16);
  for (int i = 0; i < 4; i++) {
    // The source has 3 bytes a texel and the copy 4: for i = 3 byte 12 is compared with byte 9,
    // the 200 uploaded above. That texel shows that a partial upload writes opaque alpha too.
    EXPECT_EQ(copied[i * 4 + 0], expected[i * 3 + 0]) << i;
    EXPECT_EQ(copied[i * 4 + 3], 255) << i;
  }
}

TEST_F(VKTextureDeviceTest, SubUploadsLandInTheirLayerAndKeepTheRest) {
  // 5 * 4 texels of 4 bytes make 80 bytes a layer, and layer 1 follows layer 0 directly in the
  // data.
  const size_t layer = qenRHI::GetTextureDataSize(5, 4, 1, PF_RGBA8, 0);
  const std::vector<uint8_t> data = Pattern(layer * 2, 3);
  qenRefCountPtr<qenRHI2DTexture> texture(
      state().Create2DTexture(data.data(), RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 5, 4, 1, 1, 2));
  // Two rows of three texels at (1, 2) of layer 1.
  const std::vector<uint8_t> patch(2 * 3 * 4, 0xAB);
  texture->Upload(patch.data(), 1, 2, 3, 2, 0, 1);
  std::vector<uint8_t> expected = data;
  for (int y = 2; y < 4; y++) {
    for (int x = 1; x < 4; x++) {
      // The first patched texel, (1, 2), is at byte 80 + (2 * 5 + 1) * 4 = 124.
      std::memset(&expected[layer + (y * 5 + x) * 4], 0xAB, 4);
    }
  }
  EXPECT_EQ(Read(texture.Get(), layer * 2), expected);

  // 1D and 3D.
  const std::vector<uint8_t> line = Pattern(8 * 4, 9);
  qenRefCountPtr<qenRHI1DTexture> texture1D(state().Create1DTexture(line.data(), RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 8));
  const uint8_t two[8] = {1, 1, 1, 1, 2, 2, 2, 2};
  // Writes the last two of the 8 texels, which start at byte 6 * 4 = 24.
  texture1D->Upload(two, 6, 2, 0);
  std::vector<uint8_t> read1D(8 * 4, 0);
  qenVKTextureOf(texture1D.Get())->ReadLevelZero(read1D.data());
  std::vector<uint8_t> expected1D = line;
  std::memcpy(&expected1D[24], two, 8);
  EXPECT_EQ(read1D, expected1D);

  const std::vector<uint8_t> volume = Pattern(4 * 3 * 2 * 2, 5);
  qenRefCountPtr<qenRHI3DTexture> texture3D(
      state().Create3DTexture(volume.data(), RTW_REPEAT, RTF_NEAREST, PF_RG8, 0, 4, 3, 2));
  ASSERT_NE(texture3D.Get(), nullptr);
  auto* vk3D = static_cast<qenRHI3DTextureVK*>(texture3D.Get());
  const uint8_t box[2 * 2 * 2 * 2] = {9, 9, 9, 9, 9, 9, 9, 9, 8, 8, 8, 8, 8, 8, 8, 8};
  // The origin (2, 1, 0) comes first, then the size 2 x 2 x 2. The box reaches the far edge on
  // every axis, and its 9s belong to slice 0 and its 8s to slice 1.
  vk3D->Upload3D(box, 2, 1, 0, 2, 2, 2);
  std::vector<uint8_t> read3D(volume.size(), 0);
  vk3D->ReadLevelZero(read3D.data());
  std::vector<uint8_t> expected3D = volume;
  for (int z = 0; z < 2; z++) {
    for (int y = 1; y < 3; y++) {
      for (int x = 2; x < 4; x++) {
        // Two bytes a texel: (2, 1, 0) is at byte (1 * 4 + 2) * 2 = 12, and the same place in
        // slice 1 at ((3 + 1) * 4 + 2) * 2 = 36.
        expected3D[((z * 3 + y) * 4 + x) * 2] = z == 0 ? 9 : 8;
        expected3D[((z * 3 + y) * 4 + x) * 2 + 1] = z == 0 ? 9 : 8;
      }
    }
  }
  EXPECT_EQ(read3D, expected3D);

  // Outside the texture: refused, nothing changes.
  qenTest::AssertionCapture capture;
  // Columns 4 to 6 run past a width of 5, and the next call names layer 2 where only 0 and 1
  // exist. Each refusal raises one assertion.
  texture->Upload(patch.data(), 4, 0, 3, 2, 0, 0);
  texture->Upload(patch.data(), 0, 0, 1, 1, 0, 2);
  EXPECT_EQ(capture.Count(), 2u);
  EXPECT_EQ(Read(texture.Get(), layer * 2), expected);
}

TEST_F(VKTextureDeviceTest, CountsSizesAndSamplesOfTheSlots) {
  // Other images may already be alive on the started device, so the counters are compared with
  // these values and not with 0.
  const int32_t images = qenVK::Stat(qenVK::STAT_IMAGES).Get();
  const int32_t views = qenVK::Stat(qenVK::STAT_IMAGE_VIEWS).Get();
  {
    // Counts below 1 are 1.
    qenRefCountPtr<qenRHI2DTexture> texture(state().Create2DTexture(nullptr, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 4,
                                                                    4, 0, -2, 0));
    EXPECT_EQ(texture->Samples(), 1);
    EXPECT_EQ(texture->Mips(), 1);
    EXPECT_EQ(texture->Layers(), 1);
    EXPECT_EQ(qenVKTextureOf(texture.Get())->Surface()->m_imageType, qenVKSurface::TYPE_2D);
    qenRefCountPtr<qenRHI2DTexture> array(state().Create2DTexture(nullptr, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 4, 4,
                                                                  1, 1, 2));
    EXPECT_EQ(qenVKTextureOf(array.Get())->Surface()->m_imageType, qenVKSurface::TYPE_2D_ARRAY);
    // A render target's image has a dedicated allocation and attachment usage.
    qenRefCountPtr<qenRHI2DTexture> target(state().Create2DTexture(nullptr, RTW_REPEAT, RTF_NEAREST, PF_RGBA8,
                                                                   RTA_RENDERTARGET, 4, 4, 1, 1, 1));
    const qenVKSurface* surface = qenVKTextureOf(target.Get())->Surface();
    EXPECT_NE(surface->m_usage & VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0u);
    // The three textures alive at this point hold one image and one view each; the next one is
    // made only after this check.
    EXPECT_EQ(qenVK::Stat(qenVK::STAT_IMAGES).Get(), images + 3);
    EXPECT_EQ(qenVK::Stat(qenVK::STAT_IMAGE_VIEWS).Get(), views + 3);
    // 100 samples is taken as 1.
    qenRefCountPtr<qenRHI2DTexture> many(state().Create2DTexture(nullptr, RTW_REPEAT, RTF_NEAREST, PF_RGBA8,
                                                                 RTA_RENDERTARGET, 4, 4, 100, 1, 1));
    EXPECT_EQ(many->Samples(), 1);
  }
  // Released: queued for deletion and uncounted.
  EXPECT_EQ(qenVK::Stat(qenVK::STAT_IMAGES).Get(), images);
  EXPECT_EQ(qenVK::Stat(qenVK::STAT_IMAGE_VIEWS).Get(), views);
}

TEST_F(VKTextureDeviceTest, UnitsBindOnceAndEqualModesShareASampler) {
  const uint8_t white[4] = {255, 255, 255, 255};
  qenRefCountPtr<qenRHI2DTexture> a(state().Create2DTexture(white, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1));
  qenRefCountPtr<qenRHI2DTexture> b(state().Create2DTexture(white, RTW_REPEAT, RTF_NEAREST, PF_RGBA8, 0, 1, 1, 1, 1, 1));
  state().SetTextureUnit(1);
  // Unit 4 is refused without an error, and the current unit stays at 1.
  state().SetTextureUnit(4);
  EXPECT_EQ(state().GetCurrentUnit(), 1);
  state().SetTextureUnit(0);
  state().BindTexture(a.Get());
  // Cleared by hand so that the next bind is the only thing that could set a bit.
  state().m_dwDirtyBits = 0;
  state().BindTexture(a.Get());
  EXPECT_EQ(state().m_dwDirtyBits, 0) << "the same texture and view";
  state().SetTextureUnit(1);
  state().BindTexture(b.Get());
  EXPECT_NE(state().m_dwDirtyBits & qenRHIStateVK::DIRTY_TEXTURES, 0);
  // Taken before the descriptors are updated, because that is the step that gives the units their
  // samplers.
  const int32_t samplers = qenVK::Stat(qenVK::STAT_SAMPLERS).Get();
  state().UpdateTextureDescriptors();
  EXPECT_NE(state().m_vkUnits[0].cSampler, VK_NULL_HANDLE);
  EXPECT_EQ(state().m_vkUnits[0].cSampler, state().m_vkUnits[1].cSampler);
  // At most one sampler is added for both units; none is added if an equal one was already cached.
  EXPECT_LE(qenVK::Stat(qenVK::STAT_SAMPLERS).Get(), samplers + 1);
  EXPECT_EQ(state().m_vkUnits[1].imageInfo.imageView, qenVKTextureOf(b.Get())->View());
  EXPECT_EQ(state().m_vkUnits[1].imageInfo.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Another filter is another sampler, taken at the next rebinding.
  b->SetSampler(RTW_CLAMP_TO_EDGE, RTF_LINEAR);
  // Marks the units as changed, as a rebinding would, so that the update takes the new modes of b.
  state().m_dwDirtyBits |= qenRHIStateVK::DIRTY_TEXTURES;
  state().UpdateTextureDescriptors();
  EXPECT_NE(state().m_vkUnits[0].cSampler, state().m_vkUnits[1].cSampler);
  // Unbinding must also drop the reference the unit holds, not just mark it as changed.
  state().UnbindTexture(b.Get());
  EXPECT_EQ(state().m_vkUnits[1].pTexture.Get(), nullptr);
}

}  // namespace
