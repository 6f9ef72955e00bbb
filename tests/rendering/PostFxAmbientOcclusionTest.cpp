/*
 * Runs the post-processing passes for ambient occlusion, blur, deinterleaving and motion blur on
 * small textures made in memory, then reads the texels or the packed parameters back. The device
 * tests share one fixture and are repeated for each entry of the family list at the bottom; the
 * motion blur arithmetic is tested without a device. The passes are global objects steered by
 * cvars, and the deinterleave pass also keeps history between calls, so state has to be reset from
 * one test to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/rendering/AmbientOcclusion.h"
#include "engine/rendering/MotionBlur.h"
#include "tests/rendering/PostFxTestSupport.h"

namespace {

// Large enough for a chain of six levels: 100 x 60 halves, rounding down, to 3 x 1 at the sixth.
constexpr int32_t kW = 100;
constexpr int32_t kH = 60;

std::vector<float> FlatDepth(float depth) { return std::vector<float>(kW * kH, depth); }

// MakeTexture takes bytes, so the floats are passed on with their bit patterns unchanged, 4 bytes
// each.
std::vector<uint8_t> AsBytes(const std::vector<float>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

class qenRenderPostProcessAOTest : public qenPostFxTest::PostFxDeviceTest {
 protected:
  // The cvars and the deinterleave history are global and would leak into the next test. They are
  // cleared before the base class does its own teardown.
  void TearDown() override {
    cvarAmbientOcclusion.ResetToDefault();
    cvarMotionBlur.ResetToDefault();
    qen::cPostProcessDeinterleave->Reset();
    PostFxDeviceTest::TearDown();
  }

  // Runs the occlusion over a grey occlusion texture; returns its texels afterwards.
  std::vector<uint8_t> RunAO(const std::vector<float>& depth) {
    // The grey 0x40 is a marker: it differs from the 255 of an open surface, so a pass that wrote
    // nothing can be told from one that found no occlusion.
    qenRefCountPtr<qenRHI2DTexture> occlusion = MakeTexture(std::vector<uint8_t>(kW * kH * 4, 0x40), kW, kH);
    qenRefCountPtr<qenRHI2DTexture> depthTexture = MakeTexture(AsBytes(depth), kW, kH, PF_R32F, RTF_NEAREST);
    qen::cPostProcessAO->Render(occlusion.Get(), depthTexture.Get());
    return Read(occlusion.Get());
  }
};

TEST_P(qenRenderPostProcessAOTest, OffLeavesTheOcclusionTexture) {
  cvarAmbientOcclusion.Set("0");
  EXPECT_FALSE(qen::cPostProcessAO->IsEnabled());
  // Render is still called while the cvar is off; the pass itself has to leave the texture alone.
  EXPECT_EQ(RunAO(FlatDepth(0.5f)), std::vector<uint8_t>(kW * kH * 4, 0x40));
}

TEST_P(qenRenderPostProcessAOTest, AFlatSurfaceIsLeftUnoccluded) {
  cvarAmbientOcclusion.Set("1");
  EXPECT_TRUE(qen::cPostProcessAO->IsEnabled());
  const std::vector<uint8_t> texels = RunAO(FlatDepth(0.5f));
  for (int32_t i = 0; i < kW * kH; i++) {
    // Looks at the first channel, where 255 means unoccluded. The texture started at 0x40, so this
    // also proves that the pass wrote each texel.
    ASSERT_EQ(texels[static_cast<size_t>(i * 4)], 255) << i % kW << "," << i / kW;
  }
  // The level sizes of the depth chain, and the parameters as packed into the block.
  const int32_t sizes[6][2] = {{100, 60}, {50, 30}, {25, 15}, {12, 7}, {6, 3}, {3, 1}};
  const cUniformBufferSAOParams& block = LastSAOParams();
  for (int32_t i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(block.uTextureSizes[i][0], static_cast<float>(sizes[i][0]));
    EXPECT_EQ(block.uTextureSizes[i][1], static_cast<float>(sizes[i][1]));
    // Each level must also have left a render target of its size in the cache, not just its
    // numbers in the block.
    EXPECT_NE(RenderTargetCache().Find(qenRenderTargetCacheKey(sizes[i][0], sizes[i][1], 1, 1)), nullptr);
  }
  const float params1[4] = {6.0f, 2.0f, 3.0f, 1000.0f};
  const float params2[4] = {0.02f, 3.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < 4; i++) {
    EXPECT_EQ(block.uParams1[i], params1[i]);
    EXPECT_EQ(block.uParams2[i], params2[i]);
  }
}

TEST_P(qenRenderPostProcessAOTest, ANearerBlockDarkensTheSurfaceAroundIt) {
  cvarAmbientOcclusion.Set("1");
  std::vector<float> depth = FlatDepth(0.5f);
  // A 20 x 20 block in the middle of the surface, at depth 0.2 against 0.5 around it.
  for (int32_t y = 20; y < 40; y++) {
    for (int32_t x = 40; x < 60; x++) {
      depth[static_cast<size_t>(y * kW + x)] = 0.2f;
    }
  }
  const std::vector<uint8_t> texels = RunAO(depth);
  int32_t darkened = 0;
  for (int32_t i = 0; i < kW * kH; i++) {
    // The limit of 250 ignores slight deviations from 255. The required count is low, 21 of 6000
    // texels, so the test asks for visible darkening and not for an exact pattern.
    darkened += texels[static_cast<size_t>(i * 4)] < 250 ? 1 : 0;
  }
  EXPECT_GT(darkened, 20);
  // Far from the block the surface stays open.
  EXPECT_EQ(texels[0], 255);
}

TEST_P(qenRenderPostProcessAOTest, TooSmallATargetForSixLevelsIsLeftAsItWas) {
  cvarAmbientOcclusion.Set("1");
  // A side of 16 halves to 8, 4, 2, 1 and then 0, so a sixth level cannot exist and the pass must
  // back out before writing.
  qenRefCountPtr<qenRHI2DTexture> occlusion = MakeTexture(std::vector<uint8_t>(16 * 16 * 4, 0x40), 16, 16);
  qenRefCountPtr<qenRHI2DTexture> depth = MakeTexture(std::vector<uint8_t>(16 * 16 * 4, 0), 16, 16, PF_R32F, 2);
  qen::cPostProcessAO->Render(occlusion.Get(), depth.Get());
  EXPECT_EQ(Read(occlusion.Get()), std::vector<uint8_t>(16 * 16 * 4, 0x40));
}

TEST_P(qenRenderPostProcessAOTest, SimpleBlurReturnsAReducedCopy) {
  qenRefCountPtr<qenRHI2DTexture> source = MakeTexture(std::vector<uint8_t>(32 * 32 * 4, 0x80), 32, 32);
  // A reduction of 1 halves the size, 32 to 16. A reduction of 6 would shrink 32 to 0, and the
  // result is then null.
  qenRefCountPtr<qenRHITexture> result = qen::cPostProcessBlur->SimpleBlur(source.Get(), 1, 0, 0.0f);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Width(), 16);
  EXPECT_EQ(result->Height(), 16);
  EXPECT_EQ(qen::cPostProcessBlur->SimpleBlur(source.Get(), 6, 0, 0.0f), nullptr);
}

TEST_P(qenRenderPostProcessAOTest, DeinterleaveNeedsFourReducedFramesAndResetsAfterFiftyFullOnes) {
  qenRenderPostProcessDeinterleave* pass = qen::cPostProcessDeinterleave;
  // Starts from an empty history, whatever ran before in this process.
  pass->Reset();
  for (int32_t frame = 1; frame <= 4; frame++) {
    SCOPED_TRACE(frame);
    pass->Advance();
    qenRefCountPtr<qenRHI2DTexture> texture =
        MakeTexture(std::vector<uint8_t>(16 * 8 * 4, static_cast<uint8_t>(frame * 40)), 16, 8);
    // Apply takes the pointer by reference and may replace it. The raw pointer shows whether a
    // call that returned false left the caller's texture in place.
    qenRHI2DTexture* given = texture.Get();
    // The texture is 16 x 8 against a full size of 32 x 16, which makes it a reduced frame. The
    // fourth one completes the set and the pointer then refers to a full-size result.
    const bool done = pass->Apply(texture, 32.0f, 16.0f);
    EXPECT_EQ(done, frame == 4);
    if (done) {
      ASSERT_TRUE(texture);
      EXPECT_EQ(texture->Width(), 32);
      EXPECT_EQ(texture->Height(), 16);
    } else {
      EXPECT_EQ(texture.Get(), given);
    }
  }
  // 49 full frames keep the history; the 50th drops it, so the next reduced one fails.
  qenRefCountPtr<qenRHI2DTexture> full = MakeTexture(std::vector<uint8_t>(32 * 16 * 4, 0), 32, 16);
  for (int32_t i = 0; i < 49; i++) {
    EXPECT_FALSE(pass->Apply(full, 32.0f, 16.0f));
  }
  qenRefCountPtr<qenRHI2DTexture> reduced = MakeTexture(std::vector<uint8_t>(16 * 8 * 4, 0), 16, 8);
  pass->Advance();
  // Succeeds at once, without three more reduced frames, because the history from the loop above
  // is still there.
  EXPECT_TRUE(pass->Apply(reduced, 32.0f, 16.0f));
  for (int32_t i = 0; i < 50; i++) {
    EXPECT_FALSE(pass->Apply(full, 32.0f, 16.0f));
  }
  // A new reduced texture is needed, as the successful call above swapped the old one for a
  // full-size result.
  reduced = MakeTexture(std::vector<uint8_t>(16 * 8 * 4, 0), 16, 8);
  pass->Advance();
  EXPECT_FALSE(pass->Apply(reduced, 32.0f, 16.0f));
}

TEST(qenRenderPostProcessMotionBlur, ScaleAndTiles) {
  // The scale is 1 / shutter speed / frame time in milliseconds. Zero in either input is replaced
  // by 0.000001 to avoid a division by zero: speed 0 at 16 ms gives 1000000 / 16.
  EXPECT_FLOAT_EQ(qenMotionBlur::MotionScale(0.0f, 0.016), 1000000.0f / 16.0f);
  EXPECT_FLOAT_EQ(qenMotionBlur::MotionScale(250.0f, 0.0), 1.0f / 250.0f / 0.000001f);
  EXPECT_FLOAT_EQ(qenMotionBlur::MotionScale(250.0f, 0.02), 1.0f / 250.0f / 20.0f);
  // The larger sizes give a twentieth of the pixels, 1920 / 20 = 96. For 21 the result is 2, where
  // integer division would give 1.
  for (const auto& [pixels, tile] : {std::pair<int, int>{1920, 96}, {1080, 54}, {1000, 50}, {700, 35}, {21, 2}}) {
    SCOPED_TRACE(pixels);
    EXPECT_EQ(qenMotionBlur::TileSize(pixels), tile);
  }
  qenCvar* speed = Cvar_Find("r_motionBlurShutterSpeed");
  ASSERT_NE(speed, nullptr);
  EXPECT_STREQ(speed->GetDefault(), "250.0");
  EXPECT_EQ(speed->GetFlags(), CVF_FLOAT | CVF_ARCHIVE);
}

TEST_P(qenRenderPostProcessAOTest, MotionBlurSmearsAMovingEdgeOnlyWhenOn) {
  constexpr int32_t w = 40;
  constexpr int32_t h = 40;
  std::vector<uint8_t> scene(w * h * 4);
  for (int32_t i = 0; i < w * h; i++) {
    // A hard vertical edge at x = 20, black to the left and white to the right, so the scene holds
    // no grey until something blurs it.
    const uint8_t v = (i % w) < w / 2 ? 0 : 255;
    scene[static_cast<size_t>(i * 4)] = scene[static_cast<size_t>(i * 4 + 1)] = scene[static_cast<size_t>(i * 4 + 2)] = v;
    scene[static_cast<size_t>(i * 4 + 3)] = 255;
  }
  // Everything moves along x.
  std::vector<float> motion(w * h * 2);
  for (int32_t i = 0; i < w * h; i++) {
    motion[static_cast<size_t>(i * 2)] = 1.0f;
    motion[static_cast<size_t>(i * 2 + 1)] = 0.0f;
  }
  std::vector<uint8_t> motionBytes(motion.size() * 4);
  std::memcpy(motionBytes.data(), motion.data(), motionBytes.size());
  qenRefCountPtr<qenRHI2DTexture> velocity = MakeTexture(motionBytes, w, h, PF_RG32F, RTF_NEAREST);
  // One millisecond and a shutter speed of 1 give a motion scale of 1 / 1 / 1 = 1, so the velocity
  // is not scaled down. At the default of 250 it would shrink to 1 / 250.
  qen::EngineLocal().m_dFrameTime = 0.001;
  cvarMotionBlurShutterSpeed.Set("1");

  for (const char* on : {"0", "1"}) {
    SCOPED_TRACE(on);
    cvarMotionBlur.Set(on);
    // Apply changes the texture in place, so each round starts from a fresh copy of the scene.
    qenRefCountPtr<qenRHI2DTexture> color = MakeTexture(scene, w, h);
    qen::cPostProcessMotionBlur->Apply(color.Get(), nullptr, velocity.Get());
    const std::vector<uint8_t> after = Read(color.Get());
    int32_t smeared = 0;
    for (int32_t i = 0; i < w * h; i++) {
      // Counts greys from 9 to 246. The untouched scene has none, so each hit comes from the blur.
      smeared += after[static_cast<size_t>(i * 4)] > 8 && after[static_cast<size_t>(i * 4)] < 247 ? 1 : 0;
    }
    if (on[0] == '0') {
      EXPECT_EQ(after, scene);
    } else {
      // Amounts to one smeared texel per row on average, without fixing how wide the blur is.
      EXPECT_GE(smeared, h);
    }
  }
  // The fixture's TearDown does not cover these two settings, so they are put back here.
  cvarMotionBlurShutterSpeed.ResetToDefault();
  qen::EngineLocal().m_dFrameTime = 0.0;
}

INSTANTIATE_TEST_SUITE_P(Families, qenRenderPostProcessAOTest, qenFamilyTest::Families(),
                         qenFamilyTest::FamilyName);

}  // namespace
