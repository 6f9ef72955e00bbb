#pragma once
// A real device of each family for the post-effect tests (the back ends' own test devices),
// the effects' programs resolved, and the scratch caches and batch buffers dropped before
// the device goes. Every test expects the same texels from both families.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rendering/AmbientOcclusion.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"
#include "tests/rhi/FamilyDeviceSupport.h"

namespace qenPostFxTest {

inline const char* const kPrograms[] = {
    "progs/fxaa",           "progs/fxaa_fast",          "progs/SMAA/SMAA_edgeDetection",
    "progs/SMAA/SMAA_blendWeights", "progs/SMAA/SMAA_neighborhoodBlending",
    "progs/sao",            "progs/copyDepthMip",       "progs/bilateralBlur_H",
    "progs/bilateralBlur_V", "progs/simpleBlur",        "progs/deinterleave",
    "progs/motionBlur",     "progs/velocityPack",       "progs/velocityTileGen",
    "progs/velocityTileNeighborhood", "progs/motionBlurVisualize"};

// Calls fn on every global program resource of the effects.
template <class Fn>
void ForEachEffectShader(Fn fn) {
  qenRenderResourceLink* head = qenRenderResource::GetGlobalList();
  for (qenRenderResourceLink* link = head->next; link != nullptr && link != head; link = link->next) {
    auto* shader = dynamic_cast<qenShader*>(link->owner);
    if (shader == nullptr) {
      continue;
    }
    for (const char* name : kPrograms) {
      if (std::strcmp(shader->name.c_str(), name) == 0) {
        fn(*shader);
      }
    }
  }
}

class PostFxDeviceTest : public qenFamilyTest::FamilyDeviceTest {
 protected:
  void SetUp() override {
    FamilyDeviceTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    qenBatchedVertices::OnRestart();
    qenRenderUtils::ResetFullscreenQuadForTests();
    RenderTargetCache().Clear();
    TextureCache().Clear();
    SAOUniformBuffer().InitRHI();
    DeinterleaveUniformBuffer().InitRHI();
    ForEachEffectShader([](qenShader& shader) {
      shader.InitRHI();
      ASSERT_NE(shader.program, nullptr);
      EXPECT_FALSE(shader.program->m_bFailed) << shader.name.c_str();
    });
    if (HasFailure()) {
      for (const std::string& line : IsVulkan() ? qenVKTest::Printed() : qenGLTest::Printed()) {
        std::printf("%s", line.c_str());
      }
    }
  }

  void TearDown() override {
    ForEachEffectShader([](qenShader& shader) { shader.program = nullptr; });
    SAOUniformBuffer().ReleaseRHI();
    DeinterleaveUniformBuffer().ReleaseRHI();
    RenderTargetCache().Clear();
    TextureCache().Clear();
    qenBatchedVertices::OnRestart();
    qenRenderUtils::ResetFullscreenQuadForTests();
    FamilyDeviceTest::TearDown();
  }

  // An RGBA8 texture of the texels (row 0 first), linear and clamped.
  qenRefCountPtr<qenRHI2DTexture> MakeTexture(const std::vector<uint8_t>& texels, int32_t width, int32_t height,
                                              int32_t pixelFormat = PF_RGBA8, int32_t filter = 1) {
    return state().Create2DTexture(texels.data(), RTW_CLAMP_TO_EDGE, filter, pixelFormat, RTA_RENDERTARGET, width,
                                   height, 1, 1, 1);
  }
};

}  // namespace qenPostFxTest
