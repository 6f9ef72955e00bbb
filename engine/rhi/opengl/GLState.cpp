/*
 * Remembers the OpenGL state it has set, so that most setters can return early when a value has
 * not changed, and translates the engine's integer codes into OpenGL enums on the way. Init must
 * run first on a current context, because it brings the remembered values and OpenGL into step
 * before the filters rely on them. After that, state changes should go through these methods: a
 * direct OpenGL call leaves the record stale, and a later setter may then skip a call that is
 * needed. Binding a render target also replaces m_windowSize, which Clear and ResetScissorRect use
 * as the full area, and going back to the default framebuffer reloads it from the application
 * window.
 */
#include <cmath>

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/opengl/GLRHI.h"

using namespace qenGL;

// ---------------------------------------------------------------------------------------
// Value tables.

uint32_t qenRHIStateGL::CompareFunc(int32_t value) {
  // Any value without a case, RCF_ALWAYS included, ends as GL_ALWAYS, so an unknown code lets
  // everything pass.
  switch (value) {
    case RCF_LEQUAL: return GL_LEQUAL;
    case RCF_GEQUAL: return GL_GEQUAL;
    case RCF_EQUAL: return GL_EQUAL;
    case RCF_NOTEQUAL: return GL_NOTEQUAL;
    case RCF_GREATER: return GL_GREATER;
    case RCF_LESS: return GL_LESS;
    case RCF_NEVER: return GL_NEVER;
    default: return GL_ALWAYS;
  }
}

// Codes 2 and 3 mean the colour of the other side, so the result depends on which factor is asked
// for. For example, code 2 as source gives GL_DST_COLOR, and with code 0 (GL_ZERO) as destination
// the two colours are multiplied. The remaining codes ignore bDestination.
uint32_t qenRHIStateGL::BlendFactor(int32_t value, bool bDestination) {
  switch (value) {
    case 1: return GL_ONE;
    case 2: return bDestination ? GL_SRC_COLOR : GL_DST_COLOR;
    case 3: return bDestination ? GL_ONE_MINUS_SRC_COLOR : GL_ONE_MINUS_DST_COLOR;
    case 4: return GL_SRC_ALPHA;
    case 5: return GL_ONE_MINUS_SRC_ALPHA;
    case 6: return GL_DST_ALPHA;
    case 7: return GL_ONE_MINUS_DST_ALPHA;
    default: return GL_ZERO;
  }
}

// The codes do not follow OpenGL's order: 0 replaces, while 1 has no case and falls to GL_KEEP
// along with unknown values. Init relies on this when it fills m_stencilOps with 1, which matches
// the GL_KEEP a new context starts with.
uint32_t qenRHIStateGL::StencilOp(int32_t value) {
  switch (value) {
    case 0: return GL_REPLACE;
    case 2: return GL_INCR;
    case 3: return GL_DECR;
    case 4: return GL_ZERO;
    default: return GL_KEEP;
  }
}

uint32_t qenRHIStateGL::CullFace(int32_t value) {
  switch (value) {
    case RCULL_FRONT: return GL_FRONT;
    case RCULL_BACK: return GL_BACK;
    case RCULL_BOTH: return GL_FRONT_AND_BACK;
    // Zero is no valid OpenGL face; SetCullMode tests for it and then makes no call.
    default: return 0;
  }
}

uint32_t qenRHIStateGL::PolygonMode(int32_t value) {
  switch (value) {
    case RPM_LINE: return GL_LINE;
    case RPM_POINT: return GL_POINT;
    default: return GL_FILL;
  }
}

// Codes 1 and 2 belong to the window's framebuffer, 3 to 6 to colour attachments 0 to 3 of a
// framebuffer object: 5 gives GL_COLOR_ATTACHMENT0 + 2. BindDefaultFramebuffer depends on 2
// meaning GL_BACK.
uint32_t qenRHIStateGL::BufferSelection(int32_t value) {
  switch (value) {
    case 1: return GL_FRONT;
    case 2: return GL_BACK;
    case 3:
    case 4:
    case 5:
    case 6: return GL_COLOR_ATTACHMENT0 + static_cast<uint32_t>(value - 3);
    case 7: return GL_DEPTH_ATTACHMENT;
    case 8: return GL_STENCIL_ATTACHMENT;
    case 9: return GL_DEPTH_STENCIL_ATTACHMENT;
    default: return GL_NONE;
  }
}

// ---------------------------------------------------------------------------------------
// Life.

void qenRHIStateGL::CopyWindowSize() {
  m_windowSize[0] = qenPlatform::cApp->GetWindowWidth();
  m_windowSize[1] = qenPlatform::cApp->GetWindowHeight();
}

// The fields are filled first because the Clear call halfway through already reads m_windowSize,
// m_scissorRect and m_bScissor. The OpenGL calls after it then set the context explicitly instead
// of trusting its starting values.
void qenRHIStateGL::Init() {
  m_bBlend = false;
  m_blendSrcColor = RBF_SRC_ALPHA;
  m_blendDstColor = RBF_ONE_MINUS_SRC_ALPHA;
  m_blendSrcAlpha = RBF_ZERO;
  m_blendDstAlpha = RBF_ZERO;
  m_bDepthTest = false;
  m_clearDepth = 1.0f;
  m_depthFunc = RCF_LEQUAL;
  m_bDepthMask = true;
  m_bStencilTest = false;
  m_stencilFunc[0] = RCF_ALWAYS;
  m_stencilFunc[1] = RCF_ALWAYS;
  // Reference and mask as OpenGL starts them (0 and all bits).
  m_stencilRef = 0;
  m_stencilMask = 0xffffffffu;
  for (auto& face : m_stencilOps) {
    face[0] = face[1] = face[2] = 1;
  }
  m_bCull = true;
  m_bScissor = false;
  m_bMultisample = false;
  m_bColorMask = true;
  m_cullFace = RCULL_BACK;
  // Has to come before the viewport and scissor setup below, which take their size from
  // m_windowSize.
  CopyWindowSize();
  // A new vertex array object has all its attributes disabled, so the records start out the same
  // way.
  for (uint32_t i = 0; i < GL_MAX_VERTEX_ATTRIBS_USED; i++) {
    m_vertexAttributes[i] = false;
    m_attribRecords[i] = glVertexAttribRecord_t{};
  }
  m_arrayBuffer = 0;
  m_elementBuffer = 0;
  for (bool& clip : m_clipDistance) {
    clip = false;
  }

  // One vertex array object, bound for the life of the state; every Init runs on a new
  // context, so it is made anew.
  m_vertexArray = 0;
  // Fences of an earlier context went with it.
  m_frameFences[0] = nullptr;
  m_frameFences[1] = nullptr;
  // A core profile context refuses to draw without a bound vertex array object. Where the feature
  // is absent, m_vertexArray stays 0 and nothing is bound.
  if (qenRHIOpenGL::Context().m_bVertexArrayObjects) {
    GL(glGenVertexArrays(1, &m_vertexArray));
  }
  if (m_vertexArray != 0) {
    GL(glBindVertexArray(m_vertexArray));
  }

  GL(glClearDepth(1.0));
  GL(glClearStencil(0));
  GL(glClearColor(0.0f, 0.0f, 0.0f, 1.0f));
  m_viewport[0] = 0;
  m_viewport[1] = 0;
  m_viewport[2] = m_windowSize[0];
  m_viewport[3] = m_windowSize[1];
  GL(glViewport(0, 0, m_windowSize[0], m_windowSize[1]));
  m_scissorRect[0] = 0;
  m_scissorRect[1] = 0;
  m_scissorRect[2] = m_windowSize[0];
  m_scissorRect[3] = m_windowSize[1];
  GL(glScissor(0, 0, m_windowSize[0], m_windowSize[1]));

  m_uniformBufferList.Clear();

  Clear(RCLEAR_COLOR | RCLEAR_DEPTH | RCLEAR_STENCIL);

  GL(glDisable(GL_BLEND));
  GL(glDisable(GL_DEPTH_TEST));
  GL(glDisable(GL_STENCIL_TEST));
  GL(glEnable(GL_CULL_FACE));
  GL(glDisable(GL_SCISSOR_TEST));
  GL(glActiveTexture(GL_TEXTURE0));
  m_currentUnit = 0;
  GL(glCullFace(GL_BACK));
  GL(glDepthFunc(GL_LEQUAL));
  GL(glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
  GL(glDepthMask(GL_TRUE));
  GL(glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE));
  GL(glDepthRange(0.0, 1.0));
  GL(glDisable(GL_DITHER));
  GL(glDisable(GL_MULTISAMPLE));
  GL(glStencilMask(0xffffffffu));
  m_stencilWriteMask = 0xffffffffu;
  GL(glPolygonMode(GL_FRONT_AND_BACK, GL_FILL));
  m_polygonMode = RPM_FILL;
  for (int32_t i = 0; i < MAX_CLIP_PLANES; i++) {
    GL(glDisable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(i)));
  }

  // The window's framebuffer is not number 0 on every platform, so the binding found here is kept
  // and used whenever the default is bound again. No render target may be bound at this point, or
  // it would be taken for the default.
  GLint framebuffer = 0;
  GL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer));
  m_defaultFramebuffer = static_cast<uint32_t>(framebuffer);
  // Zero differs from the 2 that BindDefaultFramebuffer looks for, which forces it to issue both
  // buffer calls the first time.
  m_drawBuffer = 0;
  m_readBuffer = 0;
  BindDefaultFramebuffer();
  ResetTextureUnits();
  // Reset last, so that calls counted during the setup do not show up in the total.
  m_glCalls = 0;
}

// The frame goes to the driver whole before the present, and the CPU runs at most two
// frames ahead of the driver's drawing threads: a swap that presents nothing (SDL's
// offscreen driver) neither flushes nor waits, and on a busy machine every frame's queued
// work would pile up in the driver while its threads fall behind.
void qenRHIStateGL::SwapBuffers() {
  GL(glFlush());
  qenPlatform::cApp->SwapWindow();
  WaitForFrameBeforeLast();
  // The lowest bit of this counter picks the fence slot, so it advances once per swap and only
  // after the wait has used it.
  m_frameCount++;
}

// Two slots are used in turn. In frame 2 the index is 2 & 1 = 0, so the wait is on the fence set
// in frame 0; that fence is then deleted and the slot takes the one for frame 2. In the first two
// frames after Init the slots are null and there is no wait.
void qenRHIStateGL::WaitForFrameBeforeLast() {
  GLsync& fence = m_frameFences[m_frameCount & 1];
  if (fence != nullptr) {
    // Bounded: a driver that never finishes must not hang the main loop.
    GL(glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 5000000000ull));
    GL(glDeleteSync(fence));
  }
  // Placed after the wait, so it marks the end of all commands issued up to this swap. The timeout
  // above is in nanoseconds, 5 seconds in all, and its result is not looked at: the frame goes on
  // either way.
  GL(fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
}

// Clears the whole current target whatever scissor rectangle is in force. OpenGL limits a clear by
// the scissor and by the colour, depth and stencil write masks, but not by the viewport. Only the
// scissor is overridden here, so a caller that wants depth cleared must have the depth mask on.
void qenRHIStateGL::Clear(uint32_t clearFlags) {
  const bool bScissorWas = m_bScissor;
  const int32_t saved[4] = {m_scissorRect[0], m_scissorRect[1], m_scissorRect[2], m_scissorRect[3]};
  // The test must be on before the rectangle is set, since SetScissorRect ignores calls while
  // m_bScissor is false.
  if (!m_bScissor) {
    GL(glEnable(GL_SCISSOR_TEST));
    m_bScissor = true;
  }
  SetScissorRect(0, 0, m_windowSize[0], m_windowSize[1]);
  GLbitfield mask = 0;
  if (clearFlags & RCLEAR_COLOR) {
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (clearFlags & RCLEAR_DEPTH) {
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (clearFlags & RCLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  GL(glClear(mask));
  // With the test off again, the SetScissorRect call below returns at once, and the full rectangle
  // stays both in OpenGL and in the record. The saved rectangle is put back only when the test was
  // on at entry.
  if (!bScissorWas) {
    GL(glDisable(GL_SCISSOR_TEST));
    m_bScissor = false;
  }
  SetScissorRect(saved[0], saved[1], saved[2], saved[3]);
}

// Waits for the GPU to complete everything issued so far, but only when the console variable asks
// for it; otherwise it does nothing. Flush, by contrast, submits the work without waiting.
void qenRHIStateGL::Finish() {
  if (cvarGLForcePipelineSync.GetBool()) {
    GL(glFinish());
  }
}

void qenRHIStateGL::Flush() { GL(glFlush()); }

void qenRHIStateGL::SetClearColor(float r, float g, float b, float a) { GL(glClearColor(r, g, b, a)); }

// ---------------------------------------------------------------------------------------
// Filtered setters.

namespace {

// Neither filters nor counts: callers compare with their own flag first and record the new value
// themselves.
void Toggle(GLenum capability, bool enable) {
  if (enable) {
    GL(glEnable(capability));
  } else {
    GL(glDisable(capability));
  }
}

}  // namespace

void qenRHIStateGL::SetBlend(bool enable) {
  if (m_bBlend == enable) {
    return;
  }
  m_glCalls++;
  Toggle(GL_BLEND, enable);
  m_bBlend = enable;
}

void qenRHIStateGL::SetDepthTest(bool enable) {
  if (m_bDepthTest == enable) {
    return;
  }
  m_glCalls++;
  Toggle(GL_DEPTH_TEST, enable);
  m_bDepthTest = enable;
}

void qenRHIStateGL::SetDepthFunc(int32_t func) {
  if (m_depthFunc == func) {
    return;
  }
  m_glCalls++;
  GL(glDepthFunc(CompareFunc(func)));
  m_depthFunc = func;
}

// The four factors are filtered as one set, so a change in one of them issues all four again. The
// false and true arguments tell BlendFactor which side it is translating for.
void qenRHIStateGL::SetBlendFunc(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) {
  if (m_blendSrcColor == srcColor && m_blendDstColor == dstColor && m_blendSrcAlpha == srcAlpha &&
      m_blendDstAlpha == dstAlpha) {
    return;
  }
  m_glCalls++;
  GL(glBlendFuncSeparate(BlendFactor(srcColor, false), BlendFactor(dstColor, true), BlendFactor(srcAlpha, false),
                         BlendFactor(dstAlpha, true)));
  m_blendSrcColor = srcColor;
  m_blendDstColor = dstColor;
  m_blendSrcAlpha = srcAlpha;
  m_blendDstAlpha = dstAlpha;
}

void qenRHIStateGL::SetCull(bool enable) {
  if (m_bCull == enable) {
    return;
  }
  m_glCalls++;
  Toggle(GL_CULL_FACE, enable);
  m_bCull = enable;
}

// The face is recorded even when no call follows. After an unknown value OpenGL keeps the former
// face, and setting that face again passes the filter and is issued once more.
void qenRHIStateGL::SetCullMode(int32_t face) {
  if (m_cullFace == face) {
    return;
  }
  m_cullFace = face;
  const GLenum glFace = CullFace(face);
  // OpenGL refuses 0; the value is remembered all the same.
  if (glFace != 0) {
    m_glCalls++;
    GL(glCullFace(glFace));
  }
}

void qenRHIStateGL::SetPolygonMode(int32_t mode) {
  if (m_polygonMode == mode) {
    return;
  }
  m_glCalls++;
  GL(glPolygonMode(GL_FRONT_AND_BACK, PolygonMode(mode)));
  m_polygonMode = mode;
}

void qenRHIStateGL::SetDepthMask(int32_t mask) {
  // Only exactly 1 turns writing on; other non-zero values such as 2 or -1 turn it off.
  // SetColorMask reads its argument the same way.
  const bool on = mask == 1;
  if (m_bDepthMask == on) {
    return;
  }
  m_glCalls++;
  GL(glDepthMask(on ? GL_TRUE : GL_FALSE));
  m_bDepthMask = on;
}

void qenRHIStateGL::SetColorMask(int32_t mask) {
  const bool on = mask == 1;
  if (m_bColorMask == on) {
    return;
  }
  const GLboolean flag = on ? GL_TRUE : GL_FALSE;
  m_glCalls++;
  GL(glColorMask(flag, flag, flag, flag));
  m_bColorMask = on;
}

// This is the mask for writing to the stencil buffer, kept apart from m_stencilMask, which
// SetStencilFuncOp uses for the comparison.
void qenRHIStateGL::SetStencilMask(uint32_t mask) {
  if (m_stencilWriteMask == mask) {
    return;
  }
  m_glCalls++;
  GL(glStencilMask(mask));
  m_stencilWriteMask = mask;
}

void qenRHIStateGL::SetLineWidth(float width) { GL(glLineWidth(width)); }

void qenRHIStateGL::SetDepthRange(float zNear, float zFar) { GL(glDepthRange(zNear, zFar)); }

void qenRHIStateGL::SetClearDepth(float depth) {
  // A NaN never equals the remembered value, so it is always issued.
  if (m_clearDepth == depth) {
    return;
  }
  m_glCalls++;
  GL(glClearDepth(depth));
  m_clearDepth = depth;
}

// Always issued, and the rectangle is remembered because ReadPixels takes its area from it.
void qenRHIStateGL::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  GL(glViewport(x, y, width, height));
  m_viewport[0] = x;
  m_viewport[1] = y;
  m_viewport[2] = width;
  m_viewport[3] = height;
}

// Asks the application for its size again, so a resized window also reaches m_windowSize.
void qenRHIStateGL::ResetViewport() {
  CopyWindowSize();
  SetViewport(0, 0, qenPlatform::cApp->GetWindowWidth(), qenPlatform::cApp->GetWindowHeight());
}

void qenRHIStateGL::SetScissor(bool enable) {
  if (m_bScissor == enable) {
    return;
  }
  m_glCalls++;
  Toggle(GL_SCISSOR_TEST, enable);
  m_bScissor = enable;
}

// A rectangle given while the scissor test is off is dropped, not stored for later. Callers must
// therefore call SetScissor(true) first and set the rectangle afterwards.
void qenRHIStateGL::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_bScissor) {
    return;
  }
  if (m_scissorRect[0] == x && m_scissorRect[1] == y && m_scissorRect[2] == width && m_scissorRect[3] == height) {
    return;
  }
  m_glCalls++;
  GL(glScissor(x, y, width, height));
  m_scissorRect[0] = x;
  m_scissorRect[1] = y;
  m_scissorRect[2] = width;
  m_scissorRect[3] = height;
}

void qenRHIStateGL::ResetScissorRect() { SetScissorRect(0, 0, m_windowSize[0], m_windowSize[1]); }

void qenRHIStateGL::SetStencilTest(bool enable) {
  if (m_bStencilTest == enable) {
    return;
  }
  m_glCalls++;
  Toggle(GL_STENCIL_TEST, enable);
  m_bStencilTest = enable;
}

void qenRHIStateGL::SetClearStencil(int32_t value) { GL(glClearStencil(value)); }

void qenRHIStateGL::SetMultisample(bool enable) {
  if (m_bMultisample == enable) {
    return;
  }
  m_glCalls++;
  Toggle(GL_MULTISAMPLE, enable);
  m_bMultisample = enable;
}

// Index 0 of the records is the back face and 1 the front. Reference and mask are shared by both
// faces, so changing only the reference from 0 to 1 issues two calls, one per face. The three
// operations of a face are compared and issued together, in OpenGL's order: stencil fail, depth
// fail, pass.
void qenRHIStateGL::SetStencilFuncOp(int32_t backFunc, int32_t frontFunc, int32_t ref, uint32_t mask,
                                     int32_t backFail, int32_t backDepthFail, int32_t backPass, int32_t frontFail,
                                     int32_t frontDepthFail, int32_t frontPass) {
  // Reference and mask are compared one by one: their AND alone would hide a change
  // of either that OpenGL must see.
  const bool bRefMaskChanged = m_stencilRef != ref || m_stencilMask != mask;
  if (m_stencilFunc[0] != backFunc || bRefMaskChanged) {
    m_glCalls++;
    GL(glStencilFuncSeparate(GL_BACK, CompareFunc(backFunc), ref, mask));
    m_stencilFunc[0] = backFunc;
  }
  if (m_stencilFunc[1] != frontFunc || bRefMaskChanged) {
    m_glCalls++;
    GL(glStencilFuncSeparate(GL_FRONT, CompareFunc(frontFunc), ref, mask));
    m_stencilFunc[1] = frontFunc;
  }
  m_stencilRef = ref;
  m_stencilMask = mask;
  int32_t* back = m_stencilOps[0];
  if (back[0] != backFail || back[1] != backDepthFail || back[2] != backPass) {
    back[0] = backFail;
    back[1] = backDepthFail;
    back[2] = backPass;
    m_glCalls++;
    GL(glStencilOpSeparate(GL_BACK, StencilOp(backFail), StencilOp(backDepthFail), StencilOp(backPass)));
  }
  int32_t* front = m_stencilOps[1];
  if (front[0] != frontFail || front[1] != frontDepthFail || front[2] != frontPass) {
    front[0] = frontFail;
    front[1] = frontDepthFail;
    front[2] = frontPass;
    m_glCalls++;
    GL(glStencilOpSeparate(GL_FRONT, StencilOp(frontFail), StencilOp(frontDepthFail), StencilOp(frontPass)));
  }
}

void qenRHIStateGL::SetClipDistance(int32_t plane, bool enable) {
  // The range is tested before the array is read, so a plane outside 0 to MAX_CLIP_PLANES - 1 is
  // ignored without touching memory.
  if (plane < 0 || plane >= MAX_CLIP_PLANES || m_clipDistance[plane] == enable) {
    return;
  }
  m_glCalls++;
  Toggle(GL_CLIP_DISTANCE0 + static_cast<GLenum>(plane), enable);
  m_clipDistance[plane] = enable;
}

// ---------------------------------------------------------------------------------------
// Framebuffers.

void qenRHIStateGL::BindDefaultFramebuffer() {
  GL(glBindFramebuffer(GL_FRAMEBUFFER, m_defaultFramebuffer));
  if (m_drawBuffer != 2) {
    GL(glDrawBuffer(GL_BACK));
    m_drawBuffer = 2;
  }
  if (m_readBuffer != 2) {
    GL(glReadBuffer(GL_BACK));
    m_readBuffer = 2;
  }
  // In this field 0 stands for the default framebuffer, even when m_defaultFramebuffer holds
  // another number. UnbindRenderTarget and SetDrawBuffers test for it.
  m_currentFramebuffer = 0;
  m_renderTargetMask = 0;
  CopyWindowSize();
}

// Acts only on a target that is already bound. The enums are packed without gaps: with attachments
// 0 and 2 present, count is 2 and shader output 1 goes to attachment 2.
void qenRHIStateGL::SetDrawBuffers(qenRHIRenderTarget* target) {
  auto* glTarget = dynamic_cast<qenRHIRenderTargetGL*>(target);
  if (glTarget == nullptr || glTarget->GetFramebuffer() != m_currentFramebuffer || m_currentFramebuffer == 0) {
    return;
  }
  GLenum buffers[RHI_MAX_COLORATTACHMENTS];
  GLsizei count = 0;
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; i++) {
    if (glTarget->m_pColorAttachments[i].Get() != nullptr) {
      buffers[count++] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    }
  }
  if (count > 0) {
    GL(glDrawBuffers(count, buffers));
  }
}

void qenRHIStateGL::SetDrawBuffer(int32_t selection) {
  if (m_drawBuffer == selection) {
    return;
  }
  GL(glDrawBuffer(BufferSelection(selection)));
  m_drawBuffer = selection;
}

void qenRHIStateGL::SetReadBuffer(int32_t selection) {
  if (m_readBuffer == selection) {
    return;
  }
  GL(glReadBuffer(BufferSelection(selection)));
  m_readBuffer = selection;
}

// Bit i of the mask selects colour attachment i, and bits whose attachment does not exist are
// passed over. Mask 5 on a target with attachments 0 and 1 selects only attachment 0. If nothing
// is left, the method returns before binding and the former framebuffer stays current.
void qenRHIStateGL::BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentMask) {
  auto* glTarget = dynamic_cast<qenRHIRenderTargetGL*>(target);
  QEN_ASSERT(glTarget);
  if (glTarget == nullptr) {
    return;
  }
  // The mask is part of the test because the same framebuffer with another mask needs a new list
  // of draw buffers.
  if (glTarget->GetFramebuffer() == m_currentFramebuffer && attachmentMask == m_renderTargetMask) {
    return;
  }
  GLenum buffers[RHI_MAX_COLORATTACHMENTS];
  GLsizei count = 0;
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; i++) {
    if ((attachmentMask & (1u << i)) != 0 &&
        (glTarget->m_pColorAttachments[i].Get() != nullptr || glTarget->GetColorRenderbuffer(i) != 0)) {
      buffers[count++] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
    }
  }
  if (count == 0) {
    return;
  }
  m_glCalls++;
  GL(glBindFramebuffer(GL_FRAMEBUFFER, glTarget->GetFramebuffer()));
  GL(glDrawBuffers(count, buffers));
  Toggle(GL_MULTISAMPLE, glTarget->Samples() > 1);
  m_currentFramebuffer = glTarget->GetFramebuffer();
  // From here on Clear and ResetScissorRect cover the target and not the window. The viewport is
  // left alone, so the caller has to set it.
  m_windowSize[0] = glTarget->Width();
  m_windowSize[1] = glTarget->Height();
  m_renderTargetMask = attachmentMask;
}

void qenRHIStateGL::UnbindRenderTarget() {
  if (m_currentFramebuffer == 0) {
    return;
  }
  GL(glBindRenderbuffer(GL_RENDERBUFFER, 0));
  GL(glDisable(GL_MULTISAMPLE));
  BindDefaultFramebuffer();
}

// Meant for a target whose framebuffer is about to go away. OpenGL may give a deleted
// framebuffer's number to a new one, and BindRenderTarget would then take the new target for the
// one already bound. The test against 0 keeps a target without a framebuffer from matching the
// default.
void qenRHIStateGL::ForgetRenderTarget(const qenRHIRenderTargetGL* target) {
  if (target != nullptr && target->GetFramebuffer() != 0 && target->GetFramebuffer() == m_currentFramebuffer) {
    BindDefaultFramebuffer();
  }
}

// Copies from the target to the window's back buffer and leaves the default framebuffer bound, so
// a caller that was drawing to a target must bind it again. Both start points come before both end
// points in the parameters, while glBlitFramebuffer takes each rectangle whole. The copy is
// limited by the scissor test if that is on.
void qenRHIStateGL::BlitFramebuffer(qenRHIRenderTarget* target, int32_t attachment, uint32_t flags, int32_t srcX0,
                                    int32_t srcY0, int32_t dstX0, int32_t dstY0, int32_t srcX1, int32_t srcY1,
                                    int32_t dstX1, int32_t dstY1) {
  auto* glTarget = dynamic_cast<qenRHIRenderTargetGL*>(target);
  QEN_ASSERT(glTarget);
  if (glTarget == nullptr || !qenRHIOpenGL::Context().SupportsBlitFramebuffer()) {
    return;
  }
  // Missing ends cover the whole source target and the whole window.
  if (srcX1 < 1) {
    srcX1 = glTarget->Width();
  }
  if (srcY1 < 1) {
    srcY1 = glTarget->Height();
  }
  if (dstX1 < 1) {
    dstX1 = qenPlatform::cApp->GetWindowWidth();
  }
  if (dstY1 < 1) {
    dstY1 = qenPlatform::cApp->GetWindowHeight();
  }
  GLbitfield mask = 0;
  if (flags & RCLEAR_COLOR) {
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (flags & RCLEAR_DEPTH) {
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & RCLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  const uint8_t targetFlags = glTarget->GetClearFlags();
  const int32_t depthSelection = (targetFlags & 6) == 6 ? 9 : (targetFlags & 4) ? 8 : 7;
  GL(glBindFramebuffer(GL_READ_FRAMEBUFFER, glTarget->GetFramebuffer()));
  SetReadBuffer((flags & RCLEAR_COLOR) ? 3 + attachment : depthSelection);
  GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_defaultFramebuffer));
  GL(glDrawBuffer(GL_BACK));
  m_drawBuffer = 2;
  // OpenGL accepts only GL_NEAREST when depth or stencil is part of the copy, so this filter suits
  // every mask.
  GL(glBlitFramebuffer(srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, GL_NEAREST));
  // Binds both the read and the draw side again. The selection made above left m_readBuffer at a
  // value other than 2, so GL_BACK is restored for reading as well.
  BindDefaultFramebuffer();
}

// Reads the area of the last viewport from the current read buffer, bottom row first. The caller's
// memory must hold width * height * 4 bytes: 640 by 480 needs 1228800.
void qenRHIStateGL::ReadPixels(void** destination) {
  QEN_ASSERT(destination && *destination);
  if (destination == nullptr || *destination == nullptr) {
    return;
  }
  GLint alignment = 4;
  GL(glGetIntegerv(GL_PACK_ALIGNMENT, &alignment));
  // Packs the rows without padding. With an alignment of 8, a row of 3 pixels would take 16 bytes
  // instead of 12 and overrun a buffer of the size above. The former value is put back at the end.
  GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
  GL(glFlush());
  GL(glReadPixels(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3], GL_RGBA, GL_UNSIGNED_BYTE,
                  *destination));
  GL(glPixelStorei(GL_PACK_ALIGNMENT, alignment));
}

// Returns an object made with new and gives it the address of this state's m_renderTargets; the
// two query methods below do the same with their own members.
qenRHIRenderTarget* qenRHIStateGL::CreateRenderTarget(int32_t width, int32_t height, uint32_t flags,
                                                      int32_t samples) {
  return new qenRHIRenderTargetGL(&m_renderTargets, width, height, flags, samples);
}

qenRHIOcclusionQuery* qenRHIStateGL::CreateOcclusionQuery() {
  return new qenRHIOcclusionQueryGL(&m_occlusionQueries);
}

qenRHITimerQuery* qenRHIStateGL::CreateTimerQuery() { return new qenRHITimerQueryGL(&m_timerQueries); }
