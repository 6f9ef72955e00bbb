/*
 * Wraps OpenGL buffer objects and issues draws from them, while keeping a record of what GL has
 * bound so that repeated state calls can be dropped. Buffer code that changes a binding reports it
 * to the state object, and DrawSetup compares against those notes before it binds buffers or
 * specifies attributes. Indexed draws first make sure a shader is current and the index range
 * fits, then run DrawSetup, then issue the GL draw. Uniform blocks also keep a CPU copy, which
 * DrawSetup sends to the current program as plain uniforms when the context has no uniform
 * buffers.
 */
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/opengl/GLRHI.h"

using namespace qenGL;

// ---------------------------------------------------------------------------------------
// Buffers.

qenOpenGLBufferBase::qenOpenGLBufferBase(qenRefResourceList* owner, uint32_t target, const void* data, uint32_t size,
                                         uint32_t elementSize, int32_t usage)
    : qenRHIBuffer(owner, usage, size, elementSize), m_target(target) {
  // Any other usage leaves before glGenBuffers, so the object exists without GL storage behind it.
  if (usage != RBOU_STATIC && usage != RBOU_DYNAMIC) {
    return;
  }
  // A pixel pack buffer gets the dynamic hint even when the caller asks for static usage. The hint
  // is stored because Map passes it again when it reallocates the storage.
  m_usageHint = target == GL_PIXEL_PACK_BUFFER ? GL_DYNAMIC_DRAW : usage == RBOU_STATIC ? GL_STATIC_DRAW
                                                                                         : GL_DYNAMIC_DRAW;
  GL(glGenBuffers(1, &m_name));
  GL(glBindBuffer(target, m_name));
  // Read the error here ourselves: running out of memory must not pass unnoticed.
  DropErrors();
  // Called outside GL(...), whose debug check would consume the error before the next line can
  // read it. Errors left by earlier calls were dropped just above, so the value read belongs to
  // this allocation.
  glBufferData(target, static_cast<GLsizeiptr>(size), data, m_usageHint);
  const GLenum error = glGetError();
  m_bMapped = false;
  GL(glBindBuffer(target, 0));
  // Creating the buffer displaced whatever was bound to this target. Without this note the state
  // would still believe in the old binding, and DrawSetup could skip a bind it needs.
  qenRHIOpenGL::State().NoteBufferBinding(target, 0);
  QEN_ASSERT(error != GL_OUT_OF_MEMORY);
  // After a failed allocation the name is given back and set to 0, the value that the destructor
  // and the uniform update take to mean that there is no storage.
  if (error != GL_NO_ERROR) {
    GL(glDeleteBuffers(1, &m_name));
    m_name = 0;
  }
}

qenOpenGLBufferBase::~qenOpenGLBufferBase() {
  QEN_ASSERT(!m_bMapped);
  if (m_name == 0) {
    return;
  }
  if (m_bMapped) {
    Unmap();
  }
  // The state must let go of the name before GL does: a deleted name can be handed out again by
  // glGenBuffers, and a stale record would then match the new buffer.
  qenRHIOpenGL::State().ForgetBuffer(m_name);
  GL(glDeleteBuffers(1, &m_name));
  m_name = 0;
}

void qenOpenGLBufferBase::BindTarget() {
  GL(glBindBuffer(m_target, m_name));
  qenRHIOpenGL::State().NoteBufferBinding(m_target, m_name);
}

void qenOpenGLBufferBase::UnbindTarget() {
  GL(glBindBuffer(m_target, 0));
  qenRHIOpenGL::State().NoteBufferBinding(m_target, 0);
}

// Maps the whole buffer and returns a pointer advanced by offset. Static buffers, buffers already
// mapped and buffers without storage give null, so static contents can come only from the
// constructor. The buffer stays bound to its target until Unmap, which must come before the buffer
// is used in a draw.
void* qenOpenGLBufferBase::Map(int32_t access, bool orphan, uint32_t length, uint32_t offset) {
  QEN_ASSERT(this->m_usageType != RBOU_STATIC);
  QEN_ASSERT(this->m_bMapped == false);
  QEN_ASSERT(this->IsAllocated());
  if (m_usageType == RBOU_STATIC || m_bMapped || !IsAllocated()) {
    return nullptr;
  }
  GLenum glAccess = 0;
  // The codes are 0 for read, 1 for write and 2 for both; any other value gives null before GL
  // state is touched.
  switch (access) {
    case 0: glAccess = GL_READ_ONLY; break;
    case 1: glAccess = GL_WRITE_ONLY; break;
    case 2: glAccess = GL_READ_WRITE; break;
    default: return nullptr;
  }
  // The range must lie inside the buffer: it is written through below.
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  QEN_ASSERT(end <= m_size);
  // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 with length 0x20 gives
  // 0x100000010 and is refused, where 32 bits would give 0x10 and pass.
  if (end > m_size) {
    return nullptr;
  }
  BindTarget();
  // Giving the buffer new storage of the same size lets the driver keep the old storage for draws
  // still in flight instead of waiting for them. This discards the entire contents, so it is done
  // only when no partial length is given.
  if (orphan && length == 0) {
    GL(glBufferData(m_target, static_cast<GLsizeiptr>(m_size), nullptr, m_usageHint));
  }
  void* mapping = nullptr;
  GL(mapping = glMapBuffer(m_target, glAccess));
  if (mapping == nullptr) {
    return nullptr;
  }
  uint8_t* result = static_cast<uint8_t*>(mapping) + offset;
  // A mapping opened for reading only must not be written, so access 0 skips the fill.
  if (orphan && access != 0) {
    std::memset(result, 0, length != 0 ? length : m_size);
  }
  m_bMapped = true;
  return result;
}

void qenOpenGLBufferBase::Unmap() {
  if (!m_bMapped) {
    return;
  }
  m_bMapped = false;
  // Other code may have bound a different buffer to the target since Map, and glUnmapBuffer acts
  // on whatever is bound there. The state is not told about this bind because UnbindTarget records
  // the final 0 straight after.
  GL(glBindBuffer(m_target, m_name));
  GL(glUnmapBuffer(m_target));
  UnbindTarget();
}

// ---------------------------------------------------------------------------------------
// Uniform buffers.

qenRHIUniformBufferGL::qenRHIUniformBufferGL(qenRefResourceList* owner, const char* structName, uint32_t size,
                                             int32_t usage, qenUniformMemberFn_t pGetMemberFunc)
    : qenRHIUniformBuffer(structName, size, pGetMemberFunc) {
  QEN_ASSERT(!m_szStructName.IsEmpty());
  QEN_ASSERT(size != 0);
  // Mapped every frame whatever the caller's usage, so never static.
  m_pBuffer = new qenUniformStorageGL(owner, nullptr, size, size, usage == RBOU_STATIC ? RBOU_DYNAMIC : usage);
  // The CPU copy starts as zeros, so members read as zero on the emulated path until Update writes
  // them.
  m_emulated.assign(size, 0);
}

// Returns 0 when there is no buffer object or its allocation failed; Update takes 0 as the sign to
// stop after the CPU copy.
uint32_t qenRHIUniformBufferGL::GetStorageName() const {
  const auto* storage = static_cast<const qenOpenGLBufferBase*>(m_pBuffer.Get());
  return storage != nullptr ? storage->GetName() : 0;
}

void* qenRHIUniformBufferGL::Map() {
  if (qenRHIOpenGL::Context().SupportsUniformBuffers() && m_pBuffer.Get() != nullptr) {
    // Offset and length 0 give a pointer to the start of the block, and without orphaning the old
    // contents stay in place. Unmap must follow before Update is called, since glBufferSubData
    // fails on a mapped buffer.
    m_pMapped = m_pBuffer->Map(RBMM_WRITE, false, 0, 0);
    return m_pMapped;
  }
  return GetShadowCopy();
}

void qenRHIUniformBufferGL::Unmap() {
  if (qenRHIOpenGL::Context().SupportsUniformBuffers() && m_pBuffer.Get() != nullptr) {
    m_pBuffer->Unmap();
    m_pMapped = nullptr;
  }
}

// Writes the CPU copy first and then the GL storage, if there is any. Length 0 stands for the full
// block size and therefore goes with offset 0: for a 256-byte block, offset 16 with length 0 ends
// at 272 and is refused. A null source or a range past the end changes nothing.
void qenRHIUniformBufferGL::Update(const void* source, uint32_t offset, uint32_t length) {
  if (length == 0) {
    length = m_size;
  }
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  QEN_ASSERT(source && end <= m_size);
  if (source == nullptr || end > m_size) {
    return;
  }
  std::memcpy(m_emulated.data() + offset, source, length);
  if (!qenRHIOpenGL::Context().SupportsUniformBuffers()) {
    return;
  }
  const GLuint storage = GetStorageName();
  if (storage == 0) {
    return;
  }
  if (m_bindId == -1) {
    // No program has bound the block yet (the renderer sets its view matrices at start):
    // the storage takes the bytes now and the first program that binds it reads them.
    GL(glBindBuffer(GL_UNIFORM_BUFFER, storage));
    GL(glBufferSubData(GL_UNIFORM_BUFFER, offset, length, source));
    return;
  }
  // Attaches the whole block to its indexed binding point and, as a side effect of
  // glBindBufferRange, also to the general GL_UNIFORM_BUFFER target. The glBufferSubData call
  // below depends on that second binding.
  GL(glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(m_bindId), storage, 0, m_size));
  GL(glBufferSubData(GL_UNIFORM_BUFFER, offset, length, source));
}

// ---------------------------------------------------------------------------------------
// Creation through the state.

qenRHIBuffer* qenRHIStateGL::CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize,
                                                int32_t usage) {
  return new qenVertexBufferGL(&m_vertexBuffers, data, count * elementSize, elementSize, usage);
}

qenRHIBuffer* qenRHIStateGL::CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize, int32_t usage) {
  return new qenIndexBufferGL(&m_indexBuffers, data, count * indexSize, indexSize, usage);
}

// The element size of a pixel buffer is the byte pitch of one row, not of one texel. At 4 bytes
// per texel, 64 by 32 gives a pitch of 256 and a size of 8192. An invalid format is sized as
// PF_RGBA8, and negative dimensions count as 0.
qenRHIBuffer* qenRHIStateGL::CreatePixelBuffer(const void* data, int32_t width, int32_t height, int32_t pixelFormat) {
  const uint32_t texel = static_cast<uint32_t>(
      qenRHI::g_pixelFormatInfo[qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8].bytesPerBlock);
  const uint32_t pitch = static_cast<uint32_t>(width > 0 ? width : 0) * texel;
  return new qenPixelBufferGL(&m_pixelBuffers, data, pitch * static_cast<uint32_t>(height > 0 ? height : 0), pitch,
                              RBOU_DYNAMIC);
}

qenSharedPtr<qenRHIUniformBuffer>& qenRHIStateGL::CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                                      const char* structName, uint32_t size,
                                                                      int32_t usage,
                                                                      qenUniformMemberFn_t pGetMemberFunc) {
  out = qenSharedPtr<qenRHIUniformBuffer>(
      new qenRHIUniformBufferGL(&m_uniformBuffers, structName, size, usage, pGetMemberFunc));
  // UploadEmulatedUniforms walks this list, so a block left out of it would not reach programs on
  // contexts without uniform buffers.
  m_uniformBufferList.Append(out);
  return out;
}

// Only the vertex and index targets are tracked, because those are the two that DrawSetup compares
// before binding; other targets are ignored.
void qenRHIStateGL::NoteBufferBinding(uint32_t target, uint32_t name) {
  if (target == GL_ARRAY_BUFFER) {
    m_arrayBuffer = name;
  } else if (target == GL_ELEMENT_ARRAY_BUFFER) {
    m_elementBuffer = name;
  }
}

// Must run before the name is deleted. Deleting a bound buffer makes GL fall back to binding 0 in
// the current context, and the two tracked names follow that here.
void qenRHIStateGL::ForgetBuffer(uint32_t name) {
  if (m_arrayBuffer == name) {
    m_arrayBuffer = 0;
  }
  if (m_elementBuffer == name) {
    m_elementBuffer = 0;
  }
  // An attribute record naming a deleted buffer must be specified again.
  for (glVertexAttribRecord_t& record : m_attribRecords) {
    if (record.buffer == name) {
      record = glVertexAttribRecord_t{};
    }
  }
}

void qenRHIStateGL::BindPixelBuffer(qenRHIBuffer* buffer) {
  auto* glBuffer = static_cast<qenOpenGLBufferBase*>(buffer);
  QEN_ASSERT(glBuffer && glBuffer->IsAllocated() && !glBuffer->IsMapped());
  GL(glBindBuffer(GL_PIXEL_PACK_BUFFER, glBuffer != nullptr ? glBuffer->GetName() : 0));
}

// ---------------------------------------------------------------------------------------
// Draws.

namespace {

// How one engine attribute type is handed to GL. With integer set, the shader receives whole
// numbers through glVertexAttribIPointer; otherwise values are converted to float, and normalized
// scales them, so an unsigned byte of 255 arrives as 1.0.
struct attribType_t {
  GLenum glType;
  GLint components;
  bool integer;
  bool normalized;
};

// Returns false for a type outside the table, and the caller then leaves the attribute as it was.
bool AttribTypeOf(int32_t type, attribType_t& out) {
  switch (type) {
    case RVA_FLOAT1: out = {GL_FLOAT, 1, false, false}; return true;
    case RVA_FLOAT2: out = {GL_FLOAT, 2, false, false}; return true;
    case RVA_FLOAT3: out = {GL_FLOAT, 3, false, false}; return true;
    case RVA_FLOAT4: out = {GL_FLOAT, 4, false, false}; return true;
    case RVA_UBYTE4: out = {GL_UNSIGNED_BYTE, 4, true, false}; return true;
    case RVA_UBYTE4_NORM: out = {GL_UNSIGNED_BYTE, 4, false, true}; return true;
    case RVA_SHORT2: out = {GL_SHORT, 2, true, false}; return true;
    case RVA_SHORT4: out = {GL_SHORT, 4, true, false}; return true;
    case RVA_USHORT2: out = {GL_UNSIGNED_SHORT, 2, true, false}; return true;
    case RVA_USHORT2_B: out = {GL_UNSIGNED_SHORT, 2, true, false}; return true;
    case RVA_SHORT2_NORM: out = {GL_SHORT, 2, false, true}; return true;
    case RVA_USHORT2_NORM: out = {GL_UNSIGNED_SHORT, 2, false, true}; return true;
    case RVA_UINT1: out = {GL_UNSIGNED_INT, 1, true, false}; return true;
    case RVA_INT1: out = {GL_INT, 1, true, false}; return true;
    default: return false;
  }
}

GLenum Primitive(int32_t primitive) {
  switch (primitive) {
    case RPT_LINES: return GL_LINES;
    case RPT_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
  }
}

}  // namespace

// Switches off the arrays recorded as enabled and clears their records, so that the next DrawSetup
// specifies each attribute afresh.
void qenRHIStateGL::DisableVertexAttribArrays() {
  for (int32_t i = 0; i < GL_MAX_VERTEX_ATTRIBS_USED; i++) {
    if (!m_vertexAttributes[i]) {
      continue;
    }
    GL(glDisableVertexAttribArray(static_cast<GLuint>(i)));
    m_vertexAttributes[i] = false;
    // The record is about to return to its defaults, so the divisor held by GL must return to 0
    // with it. Otherwise a later per-vertex use of this location would compare equal and still
    // advance per instance.
    if (m_attribRecords[i].divisor != 0) {
      GL(glVertexAttribDivisor(static_cast<GLuint>(i), 0));
    }
    m_attribRecords[i] = glVertexAttribRecord_t{};
  }
}

// The location must be in range and already enabled, and its buffer must be the one bound to
// GL_ARRAY_BUFFER: GL takes the buffer from that binding when the pointer is specified, while the
// buffer argument serves only the record.
void qenRHIStateGL::SetAttribPointer(int32_t location, int32_t type, uintptr_t offset, int32_t stride,
                                     uint32_t buffer, int32_t divisor) {
  QEN_ASSERT(m_vertexAttributes[location] == true);
  attribType_t info{};
  const bool bKnown = AttribTypeOf(type, info);
  QEN_ASSERT(bKnown);
  if (!bKnown) {
    return;
  }
  glVertexAttribRecord_t& record = m_attribRecords[location];
  // The engine type is compared as well as the GL type because the component count is not recorded
  // by itself: RVA_FLOAT2 and RVA_FLOAT3 are both GL_FLOAT and unnormalized, and differ only in
  // attribType.
  if (record.offset == offset && record.buffer == buffer && record.attribType == type && record.glType == info.glType &&
      record.stride == stride && record.normalized == info.normalized && record.divisor == divisor) {
    return;
  }
  m_glCalls++;
  const void* pointer = reinterpret_cast<const void*>(offset);
  if (info.integer) {
    GL(glVertexAttribIPointer(static_cast<GLuint>(location), info.components, info.glType, stride, pointer));
  } else {
    GL(glVertexAttribPointer(static_cast<GLuint>(location), info.components, info.glType,
                             info.normalized ? GL_TRUE : GL_FALSE, stride, pointer));
  }
  if (record.divisor != divisor) {
    GL(glVertexAttribDivisor(static_cast<GLuint>(location), static_cast<GLuint>(divisor)));
  }
  record.offset = offset;
  record.buffer = buffer;
  record.attribType = type;
  record.glType = info.glType;
  record.stride = stride;
  record.normalized = info.normalized;
  record.divisor = divisor;
}

// Brings GL to the state one draw needs, in three passes: bind each vertex buffer and specify its
// attributes, disable the locations that this draw does not use, then settle the index buffer. A
// set with a null pointer is skipped, so locations only it would have fed are disabled by the
// second pass.
void qenRHIStateGL::DrawSetup(const rhiVertexLayoutSet_t* sets, int32_t nLayouts, qenRHIBuffer* indexBuffer) {
  bool used[GL_MAX_VERTEX_ATTRIBS_USED] = {};
  for (int32_t s = 0; s < nLayouts; s++) {
    const rhiVertexLayoutSet_t& set = sets[s];
    QEN_ASSERT(set.ppVertexBuffer && *set.ppVertexBuffer && set.pLayoutInfo);
    if (set.ppVertexBuffer == nullptr || *set.ppVertexBuffer == nullptr || set.pLayoutInfo == nullptr) {
      continue;
    }
    auto* vertexBuffer = static_cast<qenOpenGLBufferBase*>(*set.ppVertexBuffer);
    // The bind has to precede the attribute loop, since each attribute pointer captures the buffer
    // bound at that moment.
    if (vertexBuffer->GetName() != m_arrayBuffer) {
      QEN_ASSERT(vertexBuffer->IsAllocated() && !vertexBuffer->IsMapped());
      m_glCalls++;
      GL(glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer->GetName()));
      m_arrayBuffer = vertexBuffer->GetName();
    }
    for (int32_t a = 0; a < set.numAttributes; a++) {
      const rhiVertexAttribute_t& attribute = set.pLayoutInfo[a];
      const int32_t location = attribute.location;
      QEN_ASSERT(location >= 0 && location < GL_MAX_VERTEX_ATTRIBS_USED);
      if (location < 0 || location >= GL_MAX_VERTEX_ATTRIBS_USED) {
        continue;
      }
      used[location] = true;
      if (!m_vertexAttributes[location]) {
        m_glCalls++;
        GL(glEnableVertexAttribArray(static_cast<GLuint>(location)));
        m_vertexAttributes[location] = true;
      }
      // The stride is the element size given when the buffer was created, so all attributes taken
      // from one buffer step by the same number of bytes.
      SetAttribPointer(location, attribute.type, static_cast<uintptr_t>(attribute.offset),
                       static_cast<int32_t>(vertexBuffer->GetElementSize()), vertexBuffer->GetName(),
                       attribute.divisor);
    }
  }
  for (int32_t i = 0; i < GL_MAX_VERTEX_ATTRIBS_USED; i++) {
    // An array left enabled from an earlier draw would still be fetched, possibly from a buffer
    // that is too short for this draw or already deleted.
    if (m_vertexAttributes[i] && !used[i]) {
      m_glCalls++;
      GL(glDisableVertexAttribArray(static_cast<GLuint>(i)));
      m_vertexAttributes[i] = false;
      if (m_attribRecords[i].divisor != 0) {
        GL(glVertexAttribDivisor(static_cast<GLuint>(i), 0));
      }
      m_attribRecords[i] = glVertexAttribRecord_t{};
    }
  }
  auto* glIndexBuffer = static_cast<qenOpenGLBufferBase*>(indexBuffer);
  if (glIndexBuffer != nullptr) {
    if (glIndexBuffer->GetName() != m_elementBuffer) {
      QEN_ASSERT(glIndexBuffer->IsAllocated() && !glIndexBuffer->IsMapped());
      m_glCalls++;
      GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, glIndexBuffer->GetName()));
      m_elementBuffer = glIndexBuffer->GetName();
    }
  } else if (m_elementBuffer != 0) {
    m_glCalls++;
    GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0));
    m_elementBuffer = 0;
  }
  // Comes last and needs a current shader to have any effect; the indexed draws call EnsureShader
  // beforehand for that reason.
  if (!qenRHIOpenGL::Context().SupportsUniformBuffers()) {
    UploadEmulatedUniforms();
  }
}

// Rebuilds each block's layout from its member list and sends the members by name to the current
// shader. It covers every listed block on each draw and does not test whether the contents
// changed.
void qenRHIStateGL::UploadEmulatedUniforms() {
  qenRHIShaderGL* shader = qenRHIOpenGL::Shaders().GetCurrentShader();
  if (shader == nullptr) {
    return;
  }
  for (qenSharedPtr<qenRHIUniformBuffer>& buffer : m_uniformBufferList) {
    auto* glBuffer = static_cast<qenRHIUniformBufferGL*>(buffer.Get());
    if (glBuffer == nullptr) {
      continue;
    }
    const uint8_t* base = glBuffer->m_emulated.data();
    const uint64_t size = glBuffer->m_emulated.size();
    uint64_t end = 0;
    for (const uniformMember_t& member : glBuffer->GetMembers()) {
      const uint64_t alignment = member.alignment > 0 ? static_cast<uint64_t>(member.alignment) : 1u;
      // Rounds the end of the previous member up to this member's alignment. After a 12-byte
      // member at 0, one with alignment 4 lands at (12 + 3) / 4 * 4 = 12 and ends at 16, and a
      // following one with alignment 16 lands at (16 + 15) / 16 * 16 = 16.
      const uint64_t offset = (end + alignment - 1) / alignment * alignment;
      const int32_t count = member.count > 0 ? member.count : 1;
      uint64_t elementBytes = 0;
      if (member.type == 1 || member.type == 2 || member.type == 4) {
        elementBytes = 4;
      } else if (member.type == 3) {
        // Type 3 is float data, sized by its shape: a single column of 1 to 4 rows takes 4 to 16
        // bytes, and a 4 by 4 matrix takes 64. Other shapes keep size 0 and are skipped below.
        if (member.columns <= 1 && member.rows >= 1 && member.rows <= 4) {
          elementBytes = 4u * static_cast<uint64_t>(member.rows);
        } else if (member.columns == 4 && member.rows == 4) {
          elementBytes = 64;
        }
      } else {
        QEN_ASSERT(member.type >= 1 && member.type <= 4);
      }
      // Array elements are packed without padding, so three 12-byte elements take 36 bytes. A
      // count of 0 or less was already turned into 1.
      end = offset + elementBytes * static_cast<uint64_t>(count);
      // A layout larger than the block would read past the copy.
      if (elementBytes == 0 || end > size) {
        QEN_ASSERT(end <= size);
        // The end offset never moves backwards, so once one member runs past the block, all later
        // members of that block are skipped too.
        continue;
      }
      const void* data = base + offset;
      const float* floats = static_cast<const float*>(data);
      if (member.type != 3) {
        if (count == 1) {
          int32_t value = 0;
          std::memcpy(&value, data, sizeof(value));
          shader->SetUniformInt(member.name, value);
        } else {
          shader->SetUniformIntArray(member.name, static_cast<const int32_t*>(data), count);
        }
        continue;
      }
      // Every element of an array reaches the program, floats included.
      switch (elementBytes) {
        case 4:
          if (count == 1) {
            shader->SetUniformFloat(member.name, floats[0]);
          } else {
            shader->SetUniformFloatArray(member.name, floats, count);
          }
          break;
        case 8: shader->SetUniformVec2Array(member.name, floats, count); break;
        case 12: shader->SetUniformVec3Array(member.name, floats, count); break;
        case 16: shader->SetUniformVec4Array(member.name, floats, count); break;
        case 64: shader->SetUniformMat4Array(member.name, floats, false, count); break;
        default: break;
      }
    }
  }
}

// Falls back to the default shader when none is current. Attribute arrays are cleared first, so
// nothing specified for an earlier program stays enabled. On false the indexed draws return
// without drawing.
bool qenRHIStateGL::EnsureShader() {
  qenRHIShaderManagerGL& shaders = qenRHIOpenGL::Shaders();
  if (shaders.GetCurrentShader() == nullptr) {
    DisableVertexAttribArrays();
    shaders.BindDefaultShader();
  }
  QEN_ASSERT(shaders.GetCurrentShader());
  return shaders.GetCurrentShader() != nullptr;
}

void qenRHIStateGL::DrawArrays(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet, int32_t nLayouts,
                               int32_t count, int32_t first) {
  DrawSetup(pVertexLayoutSet, pVertexLayoutSet != nullptr ? nLayouts : 0, nullptr);
  m_glCalls++;
  GL(glDrawArrays(Primitive(primitive), first, count));
}

namespace {

// The index count (0: all) and the byte offset of the first index; false when the range
// lies outside the buffer.
bool IndexRange(const qenRHIBuffer* indexBuffer, int32_t& count, int32_t first, uintptr_t& byteOffset,
                GLenum& type) {
  // Element size 2 means 16-bit indices, and any other size is read as 32-bit.
  const uint32_t indexSize = indexBuffer->GetElementSize() == 2 ? 2u : 4u;
  type = indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  if (count == 0) {
    count = static_cast<int32_t>(indexBuffer->GetSize() / indexSize);
  }
  // GL wants the start as a byte offset into the bound index buffer. With 16-bit indices in a
  // 600-byte buffer, first 30 and count 60 give offset 60 and end at (30 + 60) * 2 = 180, which
  // fits. Count 0 becomes 300 there, the full buffer, and so fits only with first 0.
  byteOffset = static_cast<uintptr_t>(first) * indexSize;
  const uint64_t end = static_cast<uint64_t>(first) + static_cast<uint64_t>(count);
  const bool bInside = first >= 0 && count >= 0 && end * indexSize <= indexBuffer->GetSize();
  QEN_ASSERT(bInside);
  return bInside;
}

}  // namespace

void qenRHIStateGL::DrawElements(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet, int32_t nLayouts,
                                 qenRHIBuffer* pIndexBuffer, int32_t count, int32_t first) {
  QEN_ASSERT(pIndexBuffer);
  QEN_ASSERT(nLayouts > 0);
  if (pIndexBuffer == nullptr || nLayouts <= 0 || pVertexLayoutSet == nullptr || !EnsureShader()) {
    return;
  }
  uintptr_t offset = 0;
  GLenum type = 0;
  // Checked before DrawSetup, so a refused range changes no buffer bindings or attribute records.
  if (!IndexRange(pIndexBuffer, count, first, offset, type)) {
    return;
  }
  DrawSetup(pVertexLayoutSet, nLayouts, pIndexBuffer);
  m_glCalls++;
  GL(glDrawElements(Primitive(primitive), count, type, reinterpret_cast<const void*>(offset)));
}

void qenRHIStateGL::DrawIndexedGeometry(int32_t primitive, qenRHIBuffer* pVertexBuffer, qenRHIBuffer* pIndexBuffer,
                                        const rhiVertexAttribute_t* attributes, int32_t numAttributes, int32_t count,
                                        int32_t first) {
  QEN_ASSERT(pIndexBuffer);
  if (pIndexBuffer == nullptr) {
    return;
  }
  // The layout set stores the address of a buffer pointer, so it refers to this local and is valid
  // only during the call; DrawElements has finished with it when it returns.
  qenRHIBuffer* vertexBuffer = pVertexBuffer;
  const rhiVertexLayoutSet_t set = {attributes, &vertexBuffer, numAttributes};
  DrawElements(primitive, &set, 1, pIndexBuffer, count, first);
}

void qenRHIStateGL::DrawInstancedIndexedGeometry(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet,
                                                 int32_t nLayouts, qenRHIBuffer* pIndexBuffer, int32_t instances,
                                                 int32_t count, int32_t first, int32_t firstInstance) {
  QEN_ASSERT(pIndexBuffer);
  QEN_ASSERT(nLayouts > 0);
  if (pIndexBuffer == nullptr || nLayouts <= 0 || pVertexLayoutSet == nullptr || !EnsureShader()) {
    return;
  }
  uintptr_t offset = 0;
  GLenum type = 0;
  if (!IndexRange(pIndexBuffer, count, first, offset, type)) {
    return;
  }
  DrawSetup(pVertexLayoutSet, nLayouts, pIndexBuffer);
  m_glCalls++;
  // The base instance shifts which elements are read by attributes with a nonzero divisor: with
  // divisor 1, firstInstance 10 and 3 instances, elements 10, 11 and 12 are read. The pointer is
  // tested as well because an entry point can stay null after loading.
  if (qenRHIOpenGL::Context().SupportsBaseInstance() && glDrawElementsInstancedBaseInstance != nullptr) {
    GL(glDrawElementsInstancedBaseInstance(Primitive(primitive), count, type, reinterpret_cast<const void*>(offset),
                                           instances, static_cast<GLuint>(firstInstance)));
    return;
  }
  // The draw still goes ahead without the offset, so the same example reads elements 0, 1 and 2.
  // Callers that need an offset on such contexts have to put it into the attribute offsets.
  if (firstInstance != 0) {
    qenPlatform::cApp->Warning(
        "qenRHIStateGL::DrawInstancedIndexedGeometry - Instance offsets not supported in OpenGL 3.2!\n");
  }
  GL(glDrawElementsInstanced(Primitive(primitive), count, type, reinterpret_cast<const void*>(offset), instances));
}
