/*
 * Implements off-screen framebuffers, occlusion queries and timer queries on top of OpenGL
 * objects. A render target starts with a framebuffer and, if its flags ask for it, a depth or
 * stencil renderbuffer; colour slots are filled later by AttachColorTexture, and a slot holds a
 * texture or a renderbuffer, not both. Reading needs a slot that holds a texture, and so does the
 * destination of a copy. Attaching and detaching put back the framebuffer bound before, while
 * construction, reading and copying finish on the default one. Queries run in the order begin,
 * end, then result.
 */
#include <algorithm>

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/opengl/GLRHI.h"

using namespace qenGL;

namespace {

qenRHIStateGL& State() { return qenRHIOpenGL::State(); }

// The framebuffer bound to GL_FRAMEBUFFER now, for the calls that bind another and
// put it back.
GLuint CurrentFramebuffer() {
  // Starts at 0, the window's framebuffer in GL terms, so a query that writes nothing still gives
  // a valid name.
  GLint bound = 0;
  GL(glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound));
  return static_cast<GLuint>(bound);
}

}  // namespace

qenRHIRenderTargetGL::qenRHIRenderTargetGL(qenRefResourceList* owner, int32_t width, int32_t height, uint32_t flags,
                                           int32_t samples)
    : qenRHIRenderTarget(owner) {
  m_width = width;
  m_height = height;
  // Only the low eight bits of flags are kept in the member; the tests below use the full
  // parameter.
  m_clearFlags = static_cast<uint8_t>(flags);
  // Zero or a negative count means no multisampling and becomes 1.
  m_samples = std::max(samples, 1);
  GL(glGenFramebuffers(1, &m_frameBufferID));
  if (m_samples > 1) {
    GLint maxSamples = 1;
    GL(glGetIntegerv(GL_MAX_SAMPLES, &maxSamples));
    // GL rejects renderbuffer storage with more samples than its limit. With 16 requested and a
    // limit of 8, m_samples ends as 8; the inner max keeps it at 1 or more even if the driver
    // reports 0.
    m_samples = std::min(m_samples, std::max(maxSamples, 1));
  }
  if ((flags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) != 0) {
    State().SetDepthMask(1);
    // Stencil takes the packed depth and stencil format even when depth was not asked for; depth
    // alone gets 32-bit float.
    const GLenum internalFormat = (flags & RCLEAR_STENCIL) ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT32F;
    GL(glGenRenderbuffers(1, &m_depthRenderbuffer));
    GL(glBindRenderbuffer(GL_RENDERBUFFER, m_depthRenderbuffer));
    if (m_samples > 1) {
      GL(glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, internalFormat, width, height));
    } else {
      GL(glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height));
    }
    // The attachment point follows the flags, not the format: both flags use the combined point,
    // stencil alone uses the stencil point although its storage also has depth bits.
    GLenum attachment = GL_DEPTH_ATTACHMENT;
    if ((flags & (RCLEAR_DEPTH | RCLEAR_STENCIL)) == (RCLEAR_DEPTH | RCLEAR_STENCIL)) {
      attachment = GL_DEPTH_STENCIL_ATTACHMENT;
    } else if (flags & RCLEAR_STENCIL) {
      attachment = GL_STENCIL_ATTACHMENT;
    }
    GL(glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID));
    GL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_depthRenderbuffer));
    GL(glBindRenderbuffer(GL_RENDERBUFFER, 0));
  }
  // Runs with or without a depth buffer, so creating a target always leaves the default
  // framebuffer bound, whatever was bound before. Completeness is not tested here; that waits for
  // AttachColorTexture.
  State().BindDefaultFramebuffer();
}

qenRHIRenderTargetGL::~qenRHIRenderTargetGL() {
  // Comes before the deletes: GL may hand a deleted framebuffer name to a later target, so
  // remembered state must not still refer to this one.
  State().ForgetRenderTarget(this);
  if (m_frameBufferID != 0) {
    GL(glDeleteFramebuffers(1, &m_frameBufferID));
  }
  if (m_depthRenderbuffer != 0) {
    GL(glDeleteRenderbuffers(1, &m_depthRenderbuffer));
  }
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; i++) {
    if (m_colorRenderbuffers[i] != 0) {
      GL(glDeleteRenderbuffers(1, &m_colorRenderbuffers[i]));
    }
    m_pColorAttachments[i].Release();
  }
  m_bComplete = false;
}

// Tests whichever framebuffer is bound to GL_FRAMEBUFFER, not m_frameBufferID by itself, so the
// caller must bind this target first. The answer is stored in m_bComplete as well as returned, and
// a failure logs one warning.
bool qenRHIRenderTargetGL::CheckStatus() {
  GLenum status = 0;
  GL(status = glCheckFramebufferStatus(GL_FRAMEBUFFER));
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    m_bComplete = true;
    return true;
  }
  m_bComplete = false;
  qenPlatformApp* app = qenPlatform::cApp;
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      app->Warning("qenRHIRenderTargetGL::CheckStatus: bad attachment\n");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      app->Warning("qenRHIRenderTargetGL::CheckStatus: attachment is missing\n");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
      app->Warning("qenRHIRenderTargetGL::CheckStatus: error with draw buffer\n");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
      app->Warning("qenRHIRenderTargetGL::CheckStatus: error with read buffer\n");
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      app->Warning(
          "qenRHIRenderTargetGL::CheckStatus: GL_RENDERBUFFER_SAMPLES is not the same for all attached "
          "renderbuffers\n");
      break;
    // Also reached with status 0, which GL returns when the check itself raised an error.
    default:
      app->Warning("qenRHIRenderTargetGL::CheckStatus: frame buffer creation didn't complete\n");
      break;
  }
  return false;
}

// Fills one colour slot. With a texture, mip and layer choose the image and flag is not used; with
// null, flag chooses the format of a renderbuffer made here at the target's own size. Null on a
// slot that is already filled leaves its contents alone. Bad arguments assert or return before any
// GL state is touched.
void qenRHIRenderTargetGL::AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t flag, int32_t mip,
                                              int32_t layer) {
  QEN_ASSERT(m_frameBufferID != 0);
  if (m_frameBufferID == 0 || !CheckAttachmentIndex(attachment)) {
    return;
  }
  qenRHI2DTexture* texture2D = texture != nullptr ? texture->Get2DTexture() : nullptr;
  QEN_ASSERT(texture == nullptr || texture2D != nullptr);
  if (texture != nullptr && texture2D == nullptr) {
    return;
  }
  if (texture2D != nullptr) {
    QEN_ASSERT(mip < texture2D->Mips());
    if (mip < 0 || mip >= texture2D->Mips()) {
      return;
    }
    // A texture with a single layer ignores the layer argument, so it is range-checked only for
    // layered ones.
    if (texture2D->Layers() > 1) {
      QEN_ASSERT(layer < texture2D->Layers());
      if (layer < 0 || layer >= texture2D->Layers()) {
        return;
      }
    }
  }
  const GLuint previous = CurrentFramebuffer();
  GL(glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID));
  // The draw buffer is stored in the framebuffer object, so this choice outlasts the rebinding at
  // the end: attaching slot 0 and then slot 1 leaves slot 1 selected.
  GL(glDrawBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment)));
  if (texture2D != nullptr) {
    const GLenum target = GLTextureTarget(texture2D);
    if (texture2D->Layers() == 1) {
      GL(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment), target,
                                texture2D->GetNativeHandle(), mip));
    } else {
      GL(glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment),
                                   texture2D->GetNativeHandle(), mip, layer));
    }
    // A renderbuffer that stood in this slot is no longer needed.
    if (m_colorRenderbuffers[attachment] != 0) {
      GL(glDeleteRenderbuffers(1, &m_colorRenderbuffers[attachment]));
      m_colorRenderbuffers[attachment] = 0;
    }
    // Reading, copying and detaching find the texture through this slot.
    m_pColorAttachments[attachment] = texture2D;
  } else if (m_pColorAttachments[attachment].Get() == nullptr && m_colorRenderbuffers[attachment] == 0) {
    const glFormat_t& format = GLFormatOf(flag);
    GL(glGenRenderbuffers(1, &m_colorRenderbuffers[attachment]));
    GL(glBindRenderbuffer(GL_RENDERBUFFER, m_colorRenderbuffers[attachment]));
    // Uses the same m_samples as the depth renderbuffer, because GL calls a framebuffer incomplete
    // when its renderbuffers differ in sample count.
    if (m_samples > 1) {
      GL(glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_samples, format.internalFormat, m_width, m_height));
    } else {
      GL(glRenderbufferStorage(GL_RENDERBUFFER, format.internalFormat, m_width, m_height));
    }
    GL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment),
                                 GL_RENDERBUFFER, m_colorRenderbuffers[attachment]));
    GL(glBindRenderbuffer(GL_RENDERBUFFER, 0));
  }
  // Has to run before the previous framebuffer is bound again, since the check looks at the bound
  // one.
  CheckStatus();
  GL(glBindFramebuffer(GL_FRAMEBUFFER, previous));
  // The draw buffer of this framebuffer changed, not the remembered one of the window.
}

// Empties one slot, choosing the GL call by what the slot holds: name 0 through the same kind of
// call that attached it. An empty slot changes nothing but the draw buffer.
void qenRHIRenderTargetGL::DetachColorTexture(int32_t attachment) {
  QEN_ASSERT(m_frameBufferID != 0);
  if (m_frameBufferID == 0 || !CheckAttachmentIndex(attachment)) {
    return;
  }
  const GLuint previous = CurrentFramebuffer();
  GL(glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID));
  GL(glDrawBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment)));
  if (qenRHITexture* texture = m_pColorAttachments[attachment].Get()) {
    if (texture->Layers() > 1) {
      GL(glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment), 0, 0, 0));
    } else {
      GL(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment),
                                GLTextureTarget(texture), 0, 0));
    }
    // Released last because the raw texture pointer above is still used to pick the target, and
    // this may be the reference that keeps it alive.
    m_pColorAttachments[attachment].Release();
  } else if (m_colorRenderbuffers[attachment] != 0) {
    GL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(attachment),
                                 GL_RENDERBUFFER, 0));
    GL(glDeleteRenderbuffers(1, &m_colorRenderbuffers[attachment]));
    m_colorRenderbuffers[attachment] = 0;
  }
  GL(glBindFramebuffer(GL_FRAMEBUFFER, previous));
}

// Copies a texture attachment into a pixel buffer. A slot that is empty or holds a renderbuffer
// returns without reading, as does a buffer too small for the whole image.
void qenRHIRenderTargetGL::ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) {
  if (!CheckAttachmentIndex(attachment)) {
    return;
  }
  qenRHITexture* texture = m_pColorAttachments[attachment].Get();
  if (texture == nullptr) {
    return;
  }
  QEN_ASSERT(pPixelBuffer);
  if (pPixelBuffer == nullptr) {
    return;
  }
  // The buffer must hold the whole attachment.
  const uint64_t needed = static_cast<uint64_t>(GLRegionSize(texture->GetPixelFormat(), texture->Width(),
                                                             texture->Height()));
  QEN_ASSERT(pPixelBuffer->GetSize() >= needed);
  if (pPixelBuffer->GetSize() < needed) {
    return;
  }
  qenRHIStateGL& state = State();
  state.BindPixelBuffer(pPixelBuffer);
  GL(glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID));
  // The read buffer belongs to the bound framebuffer, so it can be set only after the bind above.
  state.SetReadBuffer(3 + attachment);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_PACK_ALIGNMENT, &alignment));
  // Rows are written without padding, to agree with the size check. A row of five 3-byte pixels
  // takes 15 bytes here, but 16 with an alignment of 4. The caller's alignment is put back
  // afterwards.
  GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
  GL(glFlush());
  const glFormat_t& format = GLFormatOf(texture->GetPixelFormat());
  // With a pack buffer bound, the last argument is an offset into that buffer, so null means its
  // start.
  GL(glReadPixels(0, 0, texture->Width(), texture->Height(), format.format, GL_UNSIGNED_BYTE, nullptr));
  GL(glPixelStorei(GL_PACK_ALIGNMENT, alignment));
  state.BindDefaultFramebuffer();
  QEN_ASSERT(!pPixelBuffer->IsMapped());
  // If the buffer stayed bound, a later read into plain memory, such as ReadAttachmentTexels,
  // would have its pointer taken as a buffer offset.
  GL(glBindBuffer(GL_PIXEL_PACK_BUFFER, 0));
}

// Reads a texture attachment straight into the memory at *destination, in the texture's own format
// and type. No size is passed, so the caller must provide room for width times height tightly
// packed texels. The pointer itself is not moved. Unlike a read into a pixel buffer, this one
// waits for the GPU to finish.
void qenRHIRenderTargetGL::ReadAttachmentTexels(int32_t attachment, void** destination) {
  if (!CheckAttachmentIndex(attachment)) {
    return;
  }
  qenRHITexture* texture = m_pColorAttachments[attachment].Get();
  if (texture == nullptr) {
    return;
  }
  QEN_ASSERT(destination && *destination);
  if (destination == nullptr || *destination == nullptr) {
    return;
  }
  qenRHIStateGL& state = State();
  GL(glBindFramebuffer(GL_FRAMEBUFFER, m_frameBufferID));
  state.SetReadBuffer(3 + attachment);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_PACK_ALIGNMENT, &alignment));
  GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
  GL(glFlush());
  const glFormat_t& format = GLFormatOf(texture->GetPixelFormat());
  GL(glReadPixels(0, 0, texture->Width(), texture->Height(), format.format, format.type, *destination));
  GL(glPixelStorei(GL_PACK_ALIGNMENT, alignment));
  state.BindDefaultFramebuffer();
}

// Blits colour into a texture slot of this target. A source that is null or not a GL render target
// stands for the window: its size and the default framebuffer are used and sourceAttachment picks
// nothing, though it must still be a valid index.
void qenRHIRenderTargetGL::CopyAttachment(qenRHIRenderTarget* source, int32_t sourceAttachment,
                                          int32_t destAttachment) {
  if (!CheckAttachmentIndex(destAttachment) || !CheckAttachmentIndex(sourceAttachment)) {
    return;
  }
  qenRHITexture* destination = m_pColorAttachments[destAttachment].Get();
  if (destination == nullptr || !qenRHIOpenGL::Context().SupportsBlitFramebuffer()) {
    return;
  }
  qenRHIStateGL& state = State();
  auto* glSource = dynamic_cast<qenRHIRenderTargetGL*>(source);
  const int32_t sourceWidth = glSource != nullptr ? glSource->Width() : qenPlatform::cApp->GetWindowWidth();
  const int32_t sourceHeight = glSource != nullptr ? glSource->Height() : qenPlatform::cApp->GetWindowHeight();
  GL(glBindFramebuffer(GL_READ_FRAMEBUFFER,
                       glSource != nullptr ? glSource->GetFramebuffer() : state.GetDefaultFramebuffer()));
  state.SetReadBuffer(glSource != nullptr ? 3 + sourceAttachment : 2);
  GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_frameBufferID));
  GL(glDrawBuffer(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(destAttachment)));
  // Source and destination may differ in size, and nearest filtering then picks single texels:
  // 800x600 into 400x300 keeps one in four. GL refuses such scaling when either side is
  // multisampled.
  GL(glBlitFramebuffer(0, 0, sourceWidth, sourceHeight, 0, 0, destination->Width(), destination->Height(),
                       GL_COLOR_BUFFER_BIT, GL_NEAREST));
  state.BindDefaultFramebuffer();
}

// ---------------------------------------------------------------------------------------
// Queries.

qenRHIOcclusionQueryGL::qenRHIOcclusionQueryGL(qenRefResourceList* owner) : qenRHIOcclusionQuery(owner) {
  // Without support no query is made, and BeginQuery, EndQuery and GetResult treat m_query 0 as
  // nothing to do.
  if (qenRHIOpenGL::Context().SupportsOcclusionQueries()) {
    GL(glGenQueries(1, &m_query));
  }
}

qenRHIOcclusionQueryGL::~qenRHIOcclusionQueryGL() {
  if (m_query != 0) {
    GL(glDeleteQueries(1, &m_query));
  }
}

bool qenRHIOcclusionQueryGL::IsSupported() { return qenRHIOpenGL::Context().SupportsOcclusionQueries(); }

// Drops the cached answer before counting starts again. GL allows one active query per target, so
// these pairs cannot be nested.
void qenRHIOcclusionQueryGL::BeginQuery() {
  if (m_query == 0) {
    return;
  }
  m_bResultAvailable = false;
  GL(glBeginQuery(GL_SAMPLES_PASSED, m_query));
}

void qenRHIOcclusionQueryGL::EndQuery() {
  if (m_query == 0) {
    return;
  }
  m_bResultAvailable = false;
  // Opens the way for GetResult, which asks GL nothing until a query has ended once.
  m_bIssued = true;
  GL(glEndQuery(GL_SAMPLES_PASSED));
}

// Clears only the cached answer. m_bIssued stays set, so the next GetResult asks GL about the same
// query again.
void qenRHIOcclusionQueryGL::Reset() {
  m_bResultAvailable = false;
  m_samplesPassed = 0;
}

// Gives the sample count and true once it is known, or 0 and false before that. The first
// successful read is cached, so later calls do not go to GL until BeginQuery, EndQuery or Reset
// drops it. With wait set, reading the result blocks until the GPU is done.
bool qenRHIOcclusionQueryGL::GetResult(uint64_t& samples, bool wait) {
  if (m_query == 0 || !m_bIssued) {
    samples = 0;
    return false;
  }
  if (!m_bResultAvailable) {
    GLuint available = GL_FALSE;
    GL(glGetQueryObjectuiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available));
    // Without wait the answer is only read once the GPU has it: never a stall.
    if (available == GL_TRUE || wait) {
      GLuint result = 0;
      GL(glGetQueryObjectuiv(m_query, GL_QUERY_RESULT, &result));
      m_samplesPassed = result;
      m_bResultAvailable = true;
    }
  }
  samples = m_bResultAvailable ? m_samplesPassed : 0;
  return m_bResultAvailable;
}

qenRHITimerQueryGL::qenRHITimerQueryGL(qenRefResourceList* owner) : qenRHITimerQuery(owner) {
  if (qenRHIOpenGL::Context().SupportsTimerQueries()) {
    GL(glGenQueries(1, &m_query));
  }
}

qenRHITimerQueryGL::~qenRHITimerQueryGL() {
  if (m_query != 0) {
    GL(glDeleteQueries(1, &m_query));
  }
}

void qenRHITimerQueryGL::BeginQuery() {
  if (m_query != 0) {
    GL(glBeginQuery(GL_TIME_ELAPSED, m_query));
  }
}

void qenRHITimerQueryGL::EndQuery() {
  if (m_query != 0) {
    GL(glEndQuery(GL_TIME_ELAPSED));
    // Until the first EndQuery this flag keeps IsPending and GetElapsedMS from asking GL about a
    // query that has no result.
    m_bNotEnded = false;
  }
}

// False means either that the result is ready or that there is nothing to wait for, because no
// query exists or none has ended.
bool qenRHITimerQueryGL::IsPending() {
  if (m_query == 0 || m_bNotEnded) {
    return false;
  }
  GLuint available = GL_FALSE;
  GL(glGetQueryObjectuiv(m_query, GL_QUERY_RESULT_AVAILABLE, &available));
  return available != GL_TRUE;
}

// Reading the result blocks until the GPU has it, so poll IsPending first to avoid a stall. The
// entry point is tested because a driver may lack the 64-bit call; 0.0 then means no measurement.
double qenRHITimerQueryGL::GetElapsedMS() {
  if (m_query == 0 || m_bNotEnded || glGetQueryObjectui64v == nullptr) {
    return 0.0;
  }
  GLuint64 nanoseconds = 0;
  GL(glGetQueryObjectui64v(m_query, GL_QUERY_RESULT, &nanoseconds));
  // Nanoseconds to milliseconds: 16600000 gives 16.6.
  return static_cast<double>(nanoseconds) / 1000000.0;
}
