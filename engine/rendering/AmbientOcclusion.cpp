/*
 * Implements three fullscreen post passes: ambient occlusion, blurs, and the rebuilding of
 * full-size frames from smaller ones. The occlusion pass copies depth into a six-level chain,
 * shades from it into a scratch target and hands that to the bilateral blur, which writes the
 * caller's texture. The deinterleave pass keeps references to recent inputs in g_history, indexed
 * by g_parity, and needs Advance between frames so that each Apply fills a new slot. Callers reach
 * the single instance of each pass through the pointers in namespace qen.
 */
#include "engine/rendering/AmbientOcclusion.h"

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/rendering/AntiAliasing.h"
#include "engine/rendering/RenderTargetCache.h"
#include "engine/rendering/RenderUtils.h"

qenCvar cvarAmbientOcclusion("r_ambientOcclusion", "0", "Enables ambient occlusion", CVF_BOOL | CVF_ARCHIVE);
qenCvar cvarVisualizeAO("r_visualizeAO", "0", "Show ambient occlusion results (debugging)", CVF_BOOL);

namespace {

// Render fills one uTextureSizes entry per level, and GetMembers gives that array's length as a
// literal 6, so a change here has to be made there too.
constexpr int32_t kMipLevels = 6;
// The first weight plus twice the other five comes to 0.15317 + 2 * 0.423414 = 0.999998, the sum a
// symmetric kernel needs to keep overall brightness. BilateralBlur uploads the same six for both
// directions.
constexpr float kGaussWeights[6] = {0.15317f, 0.144893f, 0.122649f, 0.092902f, 0.06297f, 0.0f};

qenShader g_saoShader("progs/sao");
qenShader g_copyDepthMipShader("progs/copyDepthMip");
qenShader g_bilateralBlurHShader("progs/bilateralBlur_H");
qenShader g_bilateralBlurVShader("progs/bilateralBlur_V");
qenShader g_simpleBlurShader("progs/simpleBlur");
qenShader g_deinterleaveShader("progs/deinterleave");

qenUniformBuffer<cUniformBufferSAOParams> g_saoUniforms("PostProcess_SAO");
qenUniformBuffer<cUniformBufferDeinterleaveParams> g_deinterleaveUniforms("PostProcess_Deinterleave");

cUniformBufferSAOParams g_lastSAOParams;

// A shader without a program does not count as failed, so the passes go on in that case and test
// the program pointer before setting uniforms.
bool HasFailed(const qenShader& shader) { return shader.program != nullptr && shader.program->m_bFailed; }

void AppendMember(qenArray<uniformMember_t>& members, const char* name, int32_t type, int32_t alignment,
                  int32_t rows, int32_t count) {
  uniformMember_t member;
  member.name = name;
  member.type = type;
  member.alignment = alignment;
  member.rows = rows;
  member.columns = 1;
  member.count = count;
  members.Append(member);
}

// The state the AO and blur passes draw with.
void SetPassState(bool depthWrites) {
  qenRenderUtils::SetPostPassState();
  if (depthWrites) {
    qenRHI::cState->SetDepthMask(1);
  }
}

// On success the scratch target is left bound, ready for the caller's draw, and the caller has to
// unbind it. On failure nothing has been bound here, so whatever target was bound before still is.
bool AcquireCleared(qenPostFx::cScratchTarget& scratch, int32_t width, int32_t height, int32_t format,
                    int32_t filter, float clear) {
  if (!scratch.Acquire(width, height, format, filter)) {
    return false;
  }
  qenRHI::cState->BindAndClearRenderTarget(scratch.Target(), clear, clear, clear, clear, 15);
  return true;
}

// ---------------------------------------------------------------------------------------

class qenRenderPostProcessBlurLocal final : public qenRenderPostProcessBlur {
 public:
  void BilateralBlur(qenRHI2DTexture* destination, qenRHITexture* source, float strides) override;
  qenRHITexture* SimpleBlur(qenRHITexture* source, int32_t shift, int32_t a, float b) override;
};

// Blurs in two one-dimensional passes, source to horizontal and horizontal to vertical, both at
// the destination's size. The destination is written only by the final copy, so a failed scratch
// acquisition leaves its old contents in place.
void qenRenderPostProcessBlurLocal::BilateralBlur(qenRHI2DTexture* destination, qenRHITexture* source,
                                                  float strides) {
  QEN_ASSERT(destination);
  QEN_ASSERT(source);
  if (destination == nullptr || source == nullptr) {
    return;
  }
  qenRHIState* state = qenRHI::cState;
  SetPassState(true);
  const int32_t width = destination->Width();
  const int32_t height = destination->Height();
  const float size[2] = {static_cast<float>(width), static_cast<float>(height)};
  // Uniform values belong to a program, so each of the two shaders needs its own call.
  const auto setUniforms = [&](const qenShader& shader) {
    if (shader.program != nullptr) {
      shader.program->SetUniformFloat("uStrides", strides);
      shader.program->SetUniformFloatArray("uGaussWeights", kGaussWeights, 6);
      shader.program->SetUniformVec2("uTextureSize", size);
    }
  };

  qenPostFx::cScratchTarget horizontal;
  if (!AcquireCleared(horizontal, width, height, PF_RG16F, RTF_NEAREST, 0.0f)) {
    return;
  }
  qenPostFx::BindOnUnit(0, source);
  g_bilateralBlurHShader.Bind();
  setUniforms(g_bilateralBlurHShader);
  state->SetViewport(0, 0, width, height);
  qenRenderUtils::DrawFullscreenQuad();

  qenPostFx::cScratchTarget vertical;
  if (!AcquireCleared(vertical, width, height, PF_RGBA8, RTF_NEAREST, 0.0f)) {
    // The horizontal target is still bound from the first pass.
    state->UnbindRenderTarget();
    return;
  }
  qenPostFx::BindOnUnit(0, horizontal.Color());
  g_bilateralBlurVShader.Bind();
  setUniforms(g_bilateralBlurVShader);
  state->SetViewport(0, 0, width, height);
  qenRenderUtils::DrawFullscreenQuad();

  state->UnbindRenderTarget();
  state->ResetViewport();
  destination->CopyFromRenderTarget(vertical.Target(), 0, 0, 0);
}

// Shrinks the source by a power of two, then blurs the small image into a cached texture:
// 1920x1080 with shift 2 gives 480x270. Returns null when there is no source, the shift does not
// fit or a target or texture cannot be had. The result is a plain pointer, so a caller that keeps
// it has to take its own reference.
qenRHITexture* qenRenderPostProcessBlurLocal::SimpleBlur(qenRHITexture* source, int32_t shift, int32_t a, float b) {
  QEN_ASSERT(source);
  if (source == nullptr) {
    return nullptr;
  }
  qenRHIState* state = qenRHI::cState;
  SetPassState(true);
  const int32_t width = source->Width() >> shift;
  const int32_t height = source->Height() >> shift;
  // A shift that leaves no pixel (or a negative one) has nothing to blur into.
  if (shift < 0 || shift > 30 || width <= 0 || height <= 0) {
    return nullptr;
  }
  qenPostFx::cScratchTarget reduced;
  if (!reduced.Acquire(width, height, PF_RGBA8, RTF_NEAREST)) {
    return nullptr;
  }
  state->BindRenderTarget(reduced.Target(), 15);
  qenPostFx::BindOnUnit(0, source);
  qenRHI::cShaders->BindDefaultShader();
  state->SetViewport(0, 0, width, height);
  qenRenderUtils::DrawFullscreenQuad();
  state->UnbindRenderTarget();

  // The reference is taken before the detach so that the small image outlives its attachment. The
  // second draw samples it while the same render target writes to another texture, since reading
  // and writing one texture in a single draw is undefined.
  qenRefCountPtr<qenRHITexture> downsampled = reduced.Color();
  reduced.Target()->DetachColorTexture(0);
  qenRHITexture* result = GetCachedTexture(width, height, 1, PF_RGBA8, RTF_NEAREST, 1);
  if (result == nullptr) {
    return nullptr;
  }
  reduced.Target()->AttachColorTexture(0, result, 1, 0, 0);
  state->BindRenderTarget(reduced.Target(), 15);
  qenPostFx::BindOnUnit(0, downsampled.Get());
  g_simpleBlurShader.Bind();
  if (g_simpleBlurShader.program != nullptr) {
    const float params[4] = {static_cast<float>(width), static_cast<float>(height), static_cast<float>(a), b};
    g_simpleBlurShader.program->SetUniformVec4("uParams", params);
  }
  state->SetViewport(0, 0, width, height);
  qenRenderUtils::DrawFullscreenQuad();
  state->UnbindRenderTarget();
  state->ResetViewport();
  // Leaves the scratch target without a hold on the texture that goes to the caller.
  reduced.Target()->DetachColorTexture(0);
  return result;
}

qenRenderPostProcessBlurLocal g_postProcessBlur;

// ---------------------------------------------------------------------------------------

class qenRenderPostProcessAOLocal final : public qenRenderPostProcessAO {
 public:
  void Render(qenRHI2DTexture* occlusion, qenRHI2DTexture* depth) override;
  bool IsEnabled() override { return cvarAmbientOcclusion.GetInt() == 1; }
  bool IsVisualizing() override { return cvarVisualizeAO.GetBool(); }
  void SetParam0(float value) override { m_params[0] = value; }
  void SetParam1(float value) override { m_params[1] = value; }
  void SetParam2(float value) override { m_params[2] = value; }
  void SetParam3(float value) override { m_params[3] = value; }
  void SetParam4(float value) override { m_params[4] = value; }
  void SetParam5(float value) override { m_params[5] = value; }

  // Values set through SetParam0 to SetParam5 stay until set again and are read at the next
  // Render.
  float m_params[6] = {6.0f, 3.0f, 2.0f, 1000.0f, 0.02f, 3.0f};
};

// Builds the depth chain, shades occlusion from it at full size, then blurs the outcome into
// occlusion. That blur is the one step that writes the caller's texture, so each early return
// leaves it as it was.
void qenRenderPostProcessAOLocal::Render(qenRHI2DTexture* occlusion, qenRHI2DTexture* depth) {
  if (cvarAmbientOcclusion.GetInt() <= 0 || HasFailed(g_saoShader)) {
    return;
  }
  QEN_ASSERT(occlusion);
  QEN_ASSERT(depth);
  if (occlusion == nullptr || depth == nullptr) {
    return;
  }
  const int32_t width = occlusion->Width();
  const int32_t height = occlusion->Height();
  // Every level of the six-level chain needs at least one pixel.
  if ((width >> (kMipLevels - 1)) <= 0 || (height >> (kMipLevels - 1)) <= 0) {
    return;
  }
  qenRenderUtils::SetPostPassState();
  qenRHIState* state = qenRHI::cState;
  state->ResetTextureUnits();
  state->ResetScissorRect();

  cUniformBufferSAOParams block;
  // Parameters 1 and 2 change places on the way to the shader: the defaults 6, 3, 2, 1000 arrive
  // as 6, 2, 3, 1000.
  const float params1[4] = {m_params[0], m_params[2], m_params[1], m_params[3]};
  const float params2[4] = {m_params[4], m_params[5], 0.0f, 0.0f};
  std::memcpy(block.uParams1, params1, sizeof(params1));
  std::memcpy(block.uParams2, params2, sizeof(params2));

  g_copyDepthMipShader.Bind();
  qenRefCountPtr<qenRHIRenderTarget> levels[kMipLevels];
  qenRefCountPtr<qenRHITexture> mips;
  for (int32_t i = 0; i < kMipLevels; i++) {
    // Each level has its own render target, but all of them draw into one mipmapped texture.
    // Integer division rounds down as mip sizes do, so target and mip agree: 1920x1080 gives 60x33
    // at level 5.
    levels[i] = GetCachedRenderTarget(width / (1 << i), height / (1 << i), 1);
    if (!levels[i]) {
      return;
    }
    qenRHIRenderTarget* level = levels[i].Get();
    block.uTextureSizes[i][0] = static_cast<float>(level->Width());
    block.uTextureSizes[i][1] = static_cast<float>(level->Height());
    // The texture is made once, from the size of level 0, and has to exist before any level can
    // attach its mip.
    if (i == 0) {
      mips = GetCachedTexture(level->Width(), level->Height(), level->Samples(), PF_R32F, RTF_NEAREST, kMipLevels);
      if (!mips) {
        return;
      }
    }
    level->AttachColorTexture(0, mips.Get(), 1, i, 0);
    state->BindAndClearRenderTarget(level, 1.0f, 1.0f, 1.0f, 1.0f, 15);
    state->SetTextureUnit(0);
    if (g_copyDepthMipShader.program != nullptr) {
      // Runs from -1 at level 0 to 4 at level 5.
      g_copyDepthMipShader.program->SetUniformInt("uMipIndex", i - 1);
      // Despite the uniform's name this is a ratio, depth size over level size: a 1920x1080 depth
      // texture gives 4 by 4 for the 480x270 level.
      const float imageSize[2] = {static_cast<float>(depth->Width()) / static_cast<float>(level->Width()),
                                  static_cast<float>(depth->Height()) / static_cast<float>(level->Height())};
      g_copyDepthMipShader.program->SetUniformVec2("uImageSize", imageSize);
    }
    // Each level is drawn from the depth texture itself and not from the level above, so the chain
    // is never sampled while it is being written.
    qenPostFx::BindOnUnit(0, depth);
    state->SetViewport(0, 0, level->Width(), level->Height());
    qenRenderUtils::DrawFullscreenQuad();
  }

  g_saoShader.Bind();
  qenPostFx::cScratchTarget obscurance;
  // Binding this target also takes the last mip level off the output, which has to happen before
  // the chain is sampled below. If the acquisition fails, that level is still bound and is unbound
  // here.
  if (!AcquireCleared(obscurance, width, height, PF_RG16F, RTF_NEAREST, 1.0f)) {
    state->UnbindRenderTarget();
    return;
  }
  // Kept for LastSAOParams even when there is no uniform buffer to update. A Render that returned
  // earlier leaves the previous block in place.
  g_lastSAOParams = block;
  if (qenRHIUniformBuffer* buffer = g_saoUniforms.uniformBuffer.Get()) {
    buffer->Update(&block, 0, sizeof(block));
  }
  qenPostFx::BindOnUnit(0, mips.Get());
  state->SetViewport(0, 0, width, height);
  qenRenderUtils::DrawFullscreenQuadIndexed();
  state->UnbindRenderTarget();
  state->ResetViewport();

  g_postProcessBlur.BilateralBlur(occlusion, obscurance.Color(), 1.0f);
}

qenRenderPostProcessAOLocal g_postProcessAO;

// ---------------------------------------------------------------------------------------

struct deinterleaveHistory_t {
  // Index of the slot Apply writes and treats as the latest; the other slot, newest ^ 1, holds
  // this parity's older input.
  int32_t newest = 0;
  qenRefCountPtr<qenRHI2DTexture> textures[2];
};

// Shared history: the current parity and one record per parity.
int32_t g_parity = 0;
deinterleaveHistory_t g_history[2];

class qenRenderPostProcessDeinterleaveLocal final : public qenRenderPostProcessDeinterleave {
 public:
  bool Apply(qenRefCountPtr<qenRHI2DTexture>& texture, float fullWidth, float fullHeight) override;
  // Flips the parity first, then the slot within the record of the new parity, so four calls visit
  // all four slots. After Reset the parity goes 1, 0, 1, 0 and the returned slot 1, 1, 0, 0.
  int32_t Advance() override {
    g_parity ^= 1;
    g_history[g_parity].newest ^= 1;
    return g_history[g_parity].newest;
  }
  void Reset() override {
    for (deinterleaveHistory_t& record : g_history) {
      record.textures[0] = nullptr;
      record.textures[1] = nullptr;
      record.newest = 0;
    }
    g_parity = 0;
  }

  int32_t m_fullSizeFrames = 0;
};

// On true, texture has been replaced by the full-size result; on false it is unchanged, though a
// smaller input has still been stored in the history. With one Advance per frame, the fourth Apply
// after a Reset is the first that can draw, because all four slots have to be filled.
bool qenRenderPostProcessDeinterleaveLocal::Apply(qenRefCountPtr<qenRHI2DTexture>& texture, float fullWidth,
                                                  float fullHeight) {
  qenRHI2DTexture* input = texture.Get();
  QEN_ASSERT(input);
  if (input == nullptr) {
    return false;
  }
  const int32_t width = static_cast<int32_t>(fullWidth);
  const int32_t height = static_cast<int32_t>(fullHeight);
  if (input->Width() == width && input->Height() == height) {
    // Equality makes the release happen once per run of full-size frames, at the 50th. Reset
    // leaves the counter alone, so it counts on past 50 until a smaller input sets it back to 0.
    if (++m_fullSizeFrames == 50) {
      Reset();
    }
    return false;
  }
  m_fullSizeFrames = 0;
  deinterleaveHistory_t& current = g_history[g_parity];
  deinterleaveHistory_t& other = g_history[g_parity ^ 1];
  // The slot holds a reference, not a copy of the pixels. A caller that draws each frame into the
  // same texture would fill the history with one image.
  current.textures[current.newest] = input;

  qenRHI2DTexture* newest = current.textures[current.newest].Get();
  qenRHI2DTexture* older = current.textures[current.newest ^ 1].Get();
  qenRHI2DTexture* otherNewest = other.textures[other.newest].Get();
  if (newest == nullptr || older == nullptr || otherNewest == nullptr || other.textures[other.newest ^ 1].Get() == nullptr) {
    return false;
  }
  // After a change of input size this fails until the three sampled frames agree, so drawing
  // resumes with the third frame of the new size. The fourth slot has to be filled but its size is
  // not compared.
  if (newest->Width() != otherNewest->Width() || newest->Height() != otherNewest->Height() ||
      newest->Width() != older->Width() || newest->Height() != older->Height()) {
    return false;
  }
  // The size test also keeps zero out of the divisions by fullWidth and fullHeight below.
  if (HasFailed(g_deinterleaveShader) || width <= 0 || height <= 0) {
    return false;
  }
  qenPostFx::cScratchTarget full;
  if (!full.Acquire(width, height, PF_RGBA8, RTF_NEAREST)) {
    return false;
  }
  qenRenderUtils::BindAndClearTarget(full.Target(), 0.0f, 0.0f, 0.0f, 1.0f);
  g_deinterleaveShader.Bind();
  cUniformBufferDeinterleaveParams block;
  block.uEventAtFrameN = g_parity == 1 ? 1 : 0;
  // The share of the output that the input covers: 960 pixels for a width of 1920 gives 0.5.
  block.uWidthFrac = static_cast<float>(newest->Width()) / fullWidth;
  block.uHeightFrac = static_cast<float>(newest->Height()) / fullHeight;
  if (qenRHIUniformBuffer* buffer = g_deinterleaveUniforms.uniformBuffer.Get()) {
    buffer->Update(&block, 0, sizeof(block));
  }
  // The units follow age, given one Advance per frame: 0 is the current input, 1 the one before it
  // and 2 the one before that.
  qenPostFx::BindOnUnit(2, older);
  qenPostFx::BindOnUnit(1, otherNewest);
  qenPostFx::BindOnUnit(0, newest);
  qenRHI::cState->SetBlend(false);
  qenRenderUtils::DrawFullscreenQuad();
  qenRHI::cState->UnbindRenderTarget();
  qenRHITexture* result = full.Color();
  // The counted reference keeps the image beyond the scratch object, which ends with this call.
  // The replaced input stays alive through its history slot.
  texture = result != nullptr ? result->Get2DTexture() : nullptr;
  return true;
}

qenRenderPostProcessDeinterleaveLocal g_postProcessDeinterleave;

}  // namespace

// Has to describe the same layout as the block Render uploads whole: two four-float vectors and an
// array of six, 16 + 16 + 96 = 128 bytes.
void cUniformBufferSAOParams::GetMembers(qenArray<uniformMember_t>& members) {
  AppendMember(members, "uParams1", 3, 16, 4, 1);
  AppendMember(members, "uParams2", 3, 16, 4, 1);
  AppendMember(members, "uTextureSizes", 3, 16, 4, 6);
}

// Three four-byte members in a row, at offsets 0, 4 and 8, in the layout Apply uploads.
void cUniformBufferDeinterleaveParams::GetMembers(qenArray<uniformMember_t>& members) {
  AppendMember(members, "uEventAtFrameN", 1, 4, 1, 1);
  AppendMember(members, "uWidthFrac", 3, 4, 1, 1);
  AppendMember(members, "uHeightFrac", 3, 4, 1, 1);
}

qenUniformBuffer<cUniformBufferSAOParams>& SAOUniformBuffer() { return g_saoUniforms; }
qenUniformBuffer<cUniformBufferDeinterleaveParams>& DeinterleaveUniformBuffer() { return g_deinterleaveUniforms; }
// Refers to the stored block itself, so its contents change with the next Render that reaches the
// shading step.
const cUniformBufferSAOParams& LastSAOParams() { return g_lastSAOParams; }

namespace qen {
qenRenderPostProcessAO* const cPostProcessAO = &g_postProcessAO;
qenRenderPostProcessBlur* const cPostProcessBlur = &g_postProcessBlur;
qenRenderPostProcessDeinterleave* const cPostProcessDeinterleave = &g_postProcessDeinterleave;
}  // namespace qen
