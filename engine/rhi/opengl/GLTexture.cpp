/*
 * Creates, uploads to, reads back and destroys OpenGL 1D, 2D, 3D and cube map textures, and tracks
 * which texture each texture unit holds. Constructors bind the new name directly, set pixel
 * storage, define the image and blank the unit's record, while later work mostly goes through
 * BindTexture, which skips a bind the record shows as done. Those records are shared state: code
 * that changes a binding by another route must blank them, or a later bind is wrongly skipped.
 * Unpack and pack alignment are read first and restored afterwards. Destructors take the texture
 * off its units before deleting the GL name.
 */
#include <algorithm>

#include "engine/common/Assert.h"
#include "engine/rhi/d3d11/D3D11Cvars.h"
#include "engine/rhi/opengl/GLRHI.h"

using namespace qenGL;

namespace {

// Indexed directly by pixel format, so the rows must stay in the order of the PF_ values. Each row
// gives the internal format GL stores, then the format and type of the caller's data. Compressed
// uploads use just the first column, because their data is already in the stored block form.
const glFormat_t kFormats[PF_NUM_FORMATS] = {
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {GL_R16F, GL_RED, GL_HALF_FLOAT},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {GL_R32F, GL_RED, GL_FLOAT},
    {GL_RG32F, GL_RG, GL_FLOAT},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_HALF_FLOAT},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
};
const glFormat_t kDefaultFormat = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};

// An unknown format falls back to the PF_RGBA8 entry, in step with the GL_RGBA8 default in
// GLFormatOf, so size calculations and GL formats agree even for a bad value.
const pixelFormatInfo_t& InfoOf(int32_t pixelFormat) {
  return qenRHI::g_pixelFormatInfo[qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8];
}

bool IsCompressed(int32_t pixelFormat) { return InfoOf(pixelFormat).bCompressed != 0; }
bool IsDepth(int32_t pixelFormat) { return InfoOf(pixelFormat).bDepth != 0; }

// Values without a case of their own, unknown ones included, end up as repeat.
GLint WrapMode(int32_t wrap) {
  switch (wrap) {
    case RTW_CLAMP_TO_EDGE: return GL_CLAMP_TO_EDGE;
    case RTW_MIRRORED_REPEAT: return GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// Filters 2 and 3 give nearest sampling and any other value gives linear. RTF_ANISOTROPIC gets its
// base filter here too, and UpdateAnisotropy adds the anisotropy level separately.
GLint FilterMode(int32_t filter) { return filter == 2 || filter == 3 ? GL_NEAREST : GL_LINEAR; }

qenRHIStateGL& State() { return qenRHIOpenGL::State(); }

// Binds the texture on the active unit for an operation on the texture object.
void BindForWork(qenRHITexture* texture) { State().BindTexture(texture); }

// Construction binds on the active unit directly; the unit then forgets what it held.
void BindDirect(GLenum target, GLuint name) {
  // Binding behind the record's back would leave the unit claiming its old texture, and
  // BindTexture would then skip a bind that is needed. Blanking the record forces the next
  // BindTexture on this unit to issue a real call.
  GL(glBindTexture(target, name));
  State().ForgetActiveUnitTexture();
}

GLuint GenTexture() {
  GLuint name = 0;
  GL(glGenTextures(1, &name));
  QEN_ASSERT(name != 0);
  return name;
}

// The units are cleared first, while the object and its handle are still valid. A record left
// behind could match a later texture that reuses both the address and the GL name. The target is
// passed in by each destructor, and a zero handle means there is nothing to delete.
void DestroyTexture(qenRHITexture* texture, uint32_t target) {
  State().ForgetTexture(texture, target);
  GLuint name = texture->GetNativeHandle();
  if (name != 0) {
    GL(glDeleteTextures(1, &name));
  }
}

}  // namespace

// The validity test guards the table index. An invalid format gets plain RGBA8 instead of reading
// outside kFormats.
const glFormat_t& GLFormatOf(int32_t pixelFormat) {
  return qenRHI::IsValidPixelFormat(pixelFormat) ? kFormats[pixelFormat] : kDefaultFormat;
}

// Returns the bytes of one tightly packed 2D region, rounding partial blocks up. With 4x4 blocks
// of 8 bytes, a 10x6 region is (13 / 4) * (9 / 4) * 8 = 3 * 2 * 8 = 48 bytes. Sizes below 1 count
// as 1, so small mips still take a whole block. Callers multiply by layers or depth themselves.
uint32_t GLRegionSize(int32_t pixelFormat, int32_t width, int32_t height) {
  const pixelFormatInfo_t& info = InfoOf(pixelFormat);
  const uint32_t w = static_cast<uint32_t>(std::max(width, 1));
  const uint32_t h = static_cast<uint32_t>(std::max(height, 1));
  const uint32_t bw = static_cast<uint32_t>(info.blockWidth);
  const uint32_t bh = static_cast<uint32_t>(info.blockHeight);
  return ((w + bw - 1) / bw) * ((h + bh - 1) / bh) * static_cast<uint32_t>(info.bytesPerBlock);
}

// Derives the bind target from the kind of texture, then from its sample and layer counts. The
// order matters for 2D textures: more than one sample wins over more than one layer. The 2D
// constructor must therefore store both counts before it calls this, and they must not change
// afterwards, because GL fixes a texture's target at its first bind. Null gives the plain 2D
// target.
uint32_t GLTextureTarget(const qenRHITexture* texture) {
  if (texture == nullptr) {
    return GL_TEXTURE_2D;
  }
  if (texture->Get1DTextureConst() != nullptr) {
    return GL_TEXTURE_1D;
  }
  if (texture->Get3DTextureConst() != nullptr) {
    return GL_TEXTURE_3D;
  }
  if (texture->GetCubeMapTextureConst() != nullptr) {
    return GL_TEXTURE_CUBE_MAP;
  }
  if (texture->Samples() > 1) {
    return GL_TEXTURE_2D_MULTISAMPLE;
  }
  return texture->Layers() > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
}

namespace {

// Reads mip 0 of a texture byte-packed into the caller's memory (as stored blocks when
// `compressed`); the pack alignment is put back afterwards.
void ReadMipZero(qenRHITexture* texture, uint32_t target, bool compressed, void* destination) {
  // The texture stays bound and recorded on the active unit after the read. The destination must
  // have room for the whole of mip 0, which for array and 3D targets means all the layers or
  // slices, since GL returns them in one go.
  BindForWork(texture);
  const glFormat_t& format = GLFormatOf(texture->GetPixelFormat());
  GLint alignment = 4;
  GL(glGetIntegerv(GL_PACK_ALIGNMENT, &alignment));
  // With the usual alignment of 4, GL would pad each row: a row of three RGB8 texels takes 9 bytes
  // but would be written as 12, overrunning a tightly sized buffer.
  GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
  if (compressed) {
    GL(glGetCompressedTexImage(target, 0, destination));
  } else {
    GL(glGetTexImage(target, 0, format.format, format.type, destination));
  }
  GL(glPixelStorei(GL_PACK_ALIGNMENT, alignment));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Units.

void qenRHIStateGL::ResetTextureUnits() {
  // Unit 0 is made active first because the unbinding below affects just the active unit. Other
  // units keep their GL bindings and lose only their records, so their next BindTexture makes a
  // real call.
  if (m_currentUnit != 0) {
    GL(glActiveTexture(GL_TEXTURE0));
    m_currentUnit = 0;
  }
  for (textureUnit_t& unit : m_textureUnits) {
    unit = textureUnit_t{};
  }
  // GL keeps a separate binding for each target on a unit, so clearing one target would leave the
  // others in place.
  for (GLenum target : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_CUBE_MAP,
                        GL_TEXTURE_2D_ARRAY}) {
    GL(glBindTexture(target, 0));
  }
}

// Selects the unit that later binds act on. An index out of range is ignored and the current unit
// stays, while a repeated index costs no GL call. m_glCalls counts just the calls that are really
// made.
void qenRHIStateGL::SetTextureUnit(int32_t unit) {
  if (unit < 0 || unit >= MAX_TEXTURE_UNITS || unit == m_currentUnit) {
    return;
  }
  m_glCalls++;
  GL(glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit)));
  m_currentUnit = unit;
}

// Binds on the current unit unless its record already shows this texture. Callers choose the unit
// beforehand with SetTextureUnit. The record is written before UpdateAnisotropy runs, since that
// method sets a parameter on whatever is bound and relies on this texture being there.
void qenRHIStateGL::BindTexture(qenRHITexture* pTexture) {
  QEN_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
  QEN_ASSERT(pTexture);
  if (pTexture == nullptr || m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
    return;
  }
  textureUnit_t& unit = m_textureUnits[m_currentUnit];
  // Both the handle and the object must match: a texture at a reused address may have another GL
  // name, and a reused name may belong to another object.
  if (unit.nativeHandle == pTexture->GetNativeHandle() && unit.pTexture == pTexture) {
    return;
  }
  m_glCalls++;
  GL(glBindTexture(GLTextureTarget(pTexture), pTexture->GetNativeHandle()));
  unit.nativeHandle = pTexture->GetNativeHandle();
  unit.pTexture = pTexture;
  // Anisotropy comes from a console variable that can change at run time, so a real bind is the
  // moment to pick up a new value. A skipped bind returns above and does not reach this.
  if (qenRHI2DTexture* texture2D = pTexture->Get2DTexture()) {
    if (texture2D->GetFilterMode() == RTF_ANISOTROPIC) {
      static_cast<qenRHI2DTextureGL*>(texture2D)->UpdateAnisotropy();
    }
  }
}

// Clears the current unit only if it still holds this texture. If another one has been bound
// since, the call does nothing, so a late unbind can't remove a newer texture.
void qenRHIStateGL::UnbindTexture(qenRHITexture* pTexture) {
  QEN_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
  if (pTexture == nullptr || m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
    return;
  }
  textureUnit_t& unit = m_textureUnits[m_currentUnit];
  if (unit.pTexture != pTexture || unit.nativeHandle != pTexture->GetNativeHandle()) {
    return;
  }
  GL(glBindTexture(GLTextureTarget(pTexture), 0));
  unit = textureUnit_t{};
}

// Drops the record without touching GL. It is for code that has bound or is about to bind directly
// on the active unit.
void qenRHIStateGL::ForgetActiveUnitTexture() {
  if (m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS) {
    m_textureUnits[m_currentUnit] = textureUnit_t{};
  }
}

// Blanks the records from firstUnit up to the last unit, making no GL calls. A negative start is
// treated as 0, and a start past the end does nothing.
void qenRHIStateGL::ForgetTextureUnitsFrom(int32_t firstUnit) {
  for (int32_t i = std::max(firstUnit, 0); i < MAX_TEXTURE_UNITS; i++) {
    m_textureUnits[i] = textureUnit_t{};
  }
}

// Takes a texture off each unit whose record names it, before its name is deleted. Unbinding acts
// on the active unit, so the loop switches units as needed and puts the earlier one back at the
// end. The switches bypass SetTextureUnit, and so m_currentUnit has to be updated by hand each
// time.
void qenRHIStateGL::ForgetTexture(const qenRHITexture* texture, uint32_t target) {
  const int32_t previous = m_currentUnit;
  bool bMoved = false;
  for (int32_t i = MAX_TEXTURE_UNITS - 1; i >= 0; i--) {
    if (m_textureUnits[i].pTexture != texture) {
      continue;
    }
    if (m_currentUnit != i) {
      GL(glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i)));
      m_currentUnit = i;
      bMoved = true;
    }
    GL(glBindTexture(target, 0));
    m_textureUnits[i] = textureUnit_t{};
  }
  if (bMoved && previous >= 0 && previous < MAX_TEXTURE_UNITS) {
    GL(glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(previous)));
    m_currentUnit = previous;
  }
}

// ---------------------------------------------------------------------------------------
// Creation through the state.

qenRHI1DTexture* qenRHIStateGL::Create1DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                                uint32_t attributeFlags, int32_t width) {
  // The new texture receives m_textures as its owner list; the other Create methods do the same.
  return new qenRHI1DTextureGL(&m_textures, data, wrap, filter, pixelFormat, attributeFlags, width);
}

qenRHI2DTexture* qenRHIStateGL::Create2DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                                uint32_t attributeFlags, int32_t width, int32_t height,
                                                int32_t samples, int32_t mips, int32_t layers) {
  return new qenRHI2DTextureGL(&m_textures, data, wrap, filter, pixelFormat, attributeFlags, width, height, samples,
                               mips, layers);
}

qenRHI3DTexture* qenRHIStateGL::Create3DTexture(const void* data, int32_t wrap, int32_t filter, int32_t pixelFormat,
                                                uint32_t /*ignored*/, int32_t width, int32_t height, int32_t depth) {
  // The attribute flags are dropped here, and the 3D constructor has no parameter for them.
  return new qenRHI3DTextureGL(&m_textures, data, wrap, filter, pixelFormat, width, height, depth);
}

qenRHICubeMapTexture* qenRHIStateGL::CreateCubeMapTexture(const void* const* faceData, int32_t /*wrap*/,
                                                          int32_t filter, int32_t pixelFormat, uint32_t /*ignored*/,
                                                          int32_t width, int32_t height) {
  // The wrap mode is dropped because the cube map constructor clamps to the edge on its own, which
  // keeps sampling from wrapping round to the far side of a face.
  return new qenRHICubeMapTextureGL(&m_textures, faceData, filter, pixelFormat, width, height);
}

// ---------------------------------------------------------------------------------------
// 1D.

qenRHI1DTextureGL::qenRHI1DTextureGL(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                                     int32_t pixelFormat, uint32_t flags, int32_t width)
    : qenRHI1DTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = pixelFormat;
  m_attributeFlags = flags;
  m_width = width;
  m_height = 1;
  m_nativeHandle = GenTexture();
  // Depth and unknown formats stop here. The object then has a GL name but no image, and since the
  // unpack state has not been touched yet, there is nothing to restore.
  QEN_ASSERT(!IsDepth(pixelFormat));
  if (!qenRHI::IsValidPixelFormat(pixelFormat) || IsDepth(pixelFormat)) {
    return;
  }
  const glFormat_t& format = GLFormatOf(pixelFormat);
  BindDirect(GL_TEXTURE_1D, m_nativeHandle);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  // Rows arrive without padding. An alignment of 1 makes GL read them that way, and the caller's
  // value is put back at the end.
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  if (IsCompressed(pixelFormat)) {
    GL(glCompressedTexImage1D(GL_TEXTURE_1D, 0, format.internalFormat, width, 0,
                              static_cast<GLsizei>(GLRegionSize(pixelFormat, width, 1)), data));
  } else {
    // Null data is allowed: GL then reserves the storage and leaves its contents undefined until
    // an Upload.
    GL(glTexImage1D(GL_TEXTURE_1D, 0, static_cast<GLint>(format.internalFormat), width, 0, format.format,
                    format.type, data));
  }
  // One level is all that is defined, so the level range is closed at 0.
  GL(glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAX_LEVEL, 0));
  GL(glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, WrapMode(wrap)));
  GL(glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, FilterMode(filter)));
  GL(glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, FilterMode(filter)));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
  GL(glBindTexture(GL_TEXTURE_1D, 0));
}

qenRHI1DTextureGL::~qenRHI1DTextureGL() { DestroyTexture(this, GL_TEXTURE_1D); }

// Stores and applies new sampling state, or returns without binding when nothing changes. The
// early test depends on the members mirroring what GL holds, so sampler parameters should be
// changed through here.
void qenRHI1DTextureGL::SetSampler(int32_t wrap, int32_t filter) {
  if (wrap == m_wrapMode && filter == m_filterMode) {
    return;
  }
  BindForWork(this);
  m_wrapMode = wrap;
  m_filterMode = filter;
  GL(glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, WrapMode(wrap)));
  GL(glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, FilterMode(filter)));
  GL(glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, FilterMode(filter)));
}

// The argument points to the caller's buffer pointer. The buffer must already exist, as nothing is
// allocated here, and a null at either level makes the call a no-op.
void qenRHI1DTextureGL::ReadTexels(void** destination) {
  if (destination == nullptr || *destination == nullptr) {
    return;
  }
  ReadMipZero(this, GL_TEXTURE_1D, false, *destination);
}

// Replaces part of level 0, whatever mip is asked for, because a 1D texture has just that level.
// The range must lie inside the texture: at width 64, x = 60 with width 4 is accepted and width 5
// is refused. A refused call asserts and leaves the texture as it was.
void qenRHI1DTextureGL::Upload(const void* data, int32_t x, int32_t width, int32_t /*mip*/) {
  if (data == nullptr || x < 0 || width <= 0 || x + width > m_width) {
    QEN_ASSERT(data != nullptr && x >= 0 && width > 0 && x + width <= m_width);
    return;
  }
  BindForWork(this);
  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  if (IsCompressed(m_pixelFormat)) {
    GL(glCompressedTexSubImage1D(GL_TEXTURE_1D, 0, x, width, format.internalFormat,
                                 static_cast<GLsizei>(GLRegionSize(m_pixelFormat, width, 1)), data));
  } else {
    GL(glTexSubImage1D(GL_TEXTURE_1D, 0, x, width, format.format, format.type, data));
  }
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
}

// ---------------------------------------------------------------------------------------
// 2D.

qenRHI2DTextureGL::qenRHI2DTextureGL(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                                     int32_t pixelFormat, uint32_t flags, int32_t width, int32_t height,
                                     int32_t samples, int32_t mips, int32_t layers)
    : qenRHI2DTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  // Unlike the 1D constructor, an unknown format is replaced by PF_RGBA8 and construction goes on.
  // Counts below 1 become 1, so the loops and the target choice can rely on at least one sample,
  // mip and layer.
  m_pixelFormat = qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8;
  m_attributeFlags = flags;
  m_width = width;
  m_height = height;
  m_samples = std::max(samples, 1);
  m_mips = std::max(mips, 1);
  m_layers = std::max(layers, 1);
  m_nativeHandle = GenTexture();

  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  // This reads the sample and layer counts just stored, so it can't move above them.
  const GLenum target = GLTextureTarget(this);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  BindDirect(target, m_nativeHandle);
  // A multisample image has one level, can't be filled from memory and has no filter or wrap
  // state. The data, mips, layers and sampler arguments are therefore not used on this path.
  // GL_TRUE asks for the same sample positions in each texel.
  if (m_samples > 1) {
    GL(glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, m_samples, format.internalFormat, width, height, GL_TRUE));
  } else {
    // The source holds the mips one after another, largest first, with the layers of a mip
    // together. An 8x8 texture with 2 layers at 4 bytes per texel uses 512 bytes for mip 0, so mip
    // 1 starts at byte 512 and takes 4 * 4 * 4 * 2 = 128.
    const uint8_t* levelData = static_cast<const uint8_t*>(data);
    const bool bCompressed = IsCompressed(m_pixelFormat);
    for (int32_t i = 0; i < m_mips; i++) {
      // Each side halves on its own and stops at 1, so a 16x4 texture goes 16x4, 8x2, 4x1, 2x1,
      // 1x1.
      const int32_t w = std::max(1, width >> i);
      const int32_t h = std::max(1, height >> i);
      const uint32_t levelSize = GLRegionSize(m_pixelFormat, w, h) * static_cast<uint32_t>(m_layers);
      // Depth formats get their storage only from CopyFromRenderTarget.
      if (!IsDepth(m_pixelFormat)) {
        // States the row length outright, so a value left by other code can't skew the upload.
        // Compressed data is passed with its byte size and needs no row length.
        GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, bCompressed ? 0 : w));
        if (m_layers == 1) {
          if (bCompressed) {
            GL(glCompressedTexImage2D(target, i, format.internalFormat, w, h, 0, static_cast<GLsizei>(levelSize),
                                      levelData));
          } else {
            GL(glTexImage2D(target, i, static_cast<GLint>(format.internalFormat), w, h, 0, format.format,
                            format.type, levelData));
          }
        } else if (bCompressed) {
          GL(glCompressedTexImage3D(target, i, format.internalFormat, w, h, m_layers, 0,
                                    static_cast<GLsizei>(levelSize), levelData));
        } else {
          GL(glTexImage3D(target, i, static_cast<GLint>(format.internalFormat), w, h, m_layers, 0, format.format,
                          format.type, levelData));
        }
      }
      // Null data means storage without contents, and the pointer has to stay null for the later
      // levels. Advancing it would hand GL a bogus address.
      if (levelData != nullptr) {
        levelData += levelSize;
      }
    }
    // The last level is one below the count: with 4 mips the range ends at level 3.
    GL(glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, m_mips - 1));
    GL(glTexParameteri(target, GL_TEXTURE_WRAP_S, WrapMode(wrap)));
    GL(glTexParameteri(target, GL_TEXTURE_WRAP_T, WrapMode(wrap)));
    GL(glTexParameteri(target, GL_TEXTURE_MIN_FILTER, FilterMode(filter)));
    GL(glTexParameteri(target, GL_TEXTURE_MAG_FILTER, FilterMode(filter)));
    // Needs the texture bound and m_filterMode set, which both hold at this point. It must come
    // before the unbind below.
    UpdateAnisotropy();
  }
  GL(glBindTexture(target, 0));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
  GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
}

// The target is worked out again from the stored counts, which gives the one used at construction.
qenRHI2DTextureGL::~qenRHI2DTextureGL() { DestroyTexture(this, GLTextureTarget(this)); }

// Applies the console variable's anisotropy to the bound texture, so callers must bind first. It
// does nothing for other filters or when the context lacks the feature. The level is held between
// 1 and the context's maximum: a wish of 8 with a maximum of 16 gives 8, and a wish of 0 gives 1.
// The applied level is remembered to skip repeated GL calls.
void qenRHI2DTextureGL::UpdateAnisotropy() {
  const qenRHIContextGL& context = qenRHIOpenGL::Context();
  if (m_filterMode != RTF_ANISOTROPIC || !context.m_bAnisotropicFiltering) {
    return;
  }
  const int32_t wanted = cvarRHIMaxAnisotropic.GetInt();
  if (wanted == m_anisotropy) {
    return;
  }
  const float level = std::max(std::min(static_cast<float>(wanted), context.m_maxAnisotropy), 1.0f);
  GL(glTexParameterf(GLTextureTarget(this), GL_TEXTURE_MAX_ANISOTROPY_EXT, level));
  m_anisotropy = static_cast<int32_t>(level);
}

// Multisample textures have no sampler state and are left alone. The filter mode must be stored
// before UpdateAnisotropy, which tests the member and not the argument.
void qenRHI2DTextureGL::SetSampler(int32_t wrap, int32_t filter) {
  if (m_samples > 1 || (wrap == m_wrapMode && filter == m_filterMode)) {
    return;
  }
  BindForWork(this);
  m_wrapMode = wrap;
  m_filterMode = filter;
  const GLenum target = GLTextureTarget(this);
  GL(glTexParameteri(target, GL_TEXTURE_WRAP_S, WrapMode(wrap)));
  GL(glTexParameteri(target, GL_TEXTURE_WRAP_T, WrapMode(wrap)));
  GL(glTexParameteri(target, GL_TEXTURE_MIN_FILTER, FilterMode(filter)));
  GL(glTexParameteri(target, GL_TEXTURE_MAG_FILTER, FilterMode(filter)));
  UpdateAnisotropy();
}

// Multisample images can't be read back this way, so the caller's buffer is left as it was. An
// array texture writes its layers one after another.
void qenRHI2DTextureGL::ReadTexels(void** destination) {
  if (m_samples > 1 || destination == nullptr || *destination == nullptr) {
    return;
  }
  ReadMipZero(this, GLTextureTarget(this), IsCompressed(m_pixelFormat), *destination);
}

// Replaces a region of one mip of one layer from tightly packed data. For block-compressed formats
// the caller must also keep x and y on block boundaries, as GL demands.
void qenRHI2DTextureGL::Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
                               int32_t layer) {
  if (m_samples > 1) {
    return;
  }
  // The limits are those of the chosen mip, not of the whole texture. For a 256 wide texture, mip
  // 3 is 256 >> 3 = 32 wide, so x = 16 with width 16 just fits. Bad arguments assert, and then
  // return without calling GL.
  const bool bInside = data != nullptr && mip >= 0 && mip < m_mips && layer >= 0 && layer < m_layers && x >= 0 &&
                       y >= 0 && width > 0 && height > 0 && x + width <= std::max(1, m_width >> mip) &&
                       y + height <= std::max(1, m_height >> mip);
  QEN_ASSERT(bInside);
  if (!bInside) {
    return;
  }
  BindForWork(this);
  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  const bool bCompressed = IsCompressed(m_pixelFormat);
  const GLsizei size = static_cast<GLsizei>(GLRegionSize(m_pixelFormat, width, height));
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, bCompressed ? 0 : width));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  if (m_layers == 1) {
    if (bCompressed) {
      GL(glCompressedTexSubImage2D(GL_TEXTURE_2D, mip, x, y, width, height, format.internalFormat, size, data));
    } else {
      GL(glTexSubImage2D(GL_TEXTURE_2D, mip, x, y, width, height, format.format, format.type, data));
    }
  } else if (bCompressed) {
    // An array is addressed as a volume: the layer is the z offset and the depth is 1, so the
    // neighbouring layers stay unchanged.
    GL(glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, mip, x, y, layer, width, height, 1, format.internalFormat,
                                 size, data));
  } else {
    GL(glTexSubImage3D(GL_TEXTURE_2D_ARRAY, mip, x, y, layer, width, height, 1, format.format, format.type, data));
  }
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
  GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
}

// Copies an area of the texture's own size, starting at x, y, into level 0. glCopyTexImage2D
// defines the image anew, which is how depth textures receive their storage. Multisample and array
// textures are skipped.
void qenRHI2DTextureGL::CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x, int32_t y) {
  if (m_samples > 1 || m_layers > 1) {
    return;
  }
  BindForWork(this);
  qenRHIStateGL& state = State();
  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  auto* glTarget = dynamic_cast<qenRHIRenderTargetGL*>(target);
  if (glTarget != nullptr) {
    // Colour formats choose by attachment, so attachment 1 selects 4. For depth formats the
    // attachment number is ignored and the pixel format decides.
    int32_t selection = 3 + attachment;
    if (m_pixelFormat == PF_D248 || m_pixelFormat == PF_D32F8) {
      selection = 9;
    } else if (IsDepth(m_pixelFormat)) {
      selection = 7;
    }
    // The read buffer setting belongs to the bound framebuffer, so the bind has to come first.
    // Afterwards the default framebuffer is bound, not whichever one was bound before the call.
    GL(glBindFramebuffer(GL_FRAMEBUFFER, glTarget->GetFramebuffer()));
    state.SetReadBuffer(selection);
    GL(glCopyTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, x, y, m_width, m_height, 0));
    state.BindDefaultFramebuffer();
  } else {
    // A null target, or one that isn't a GL render target, makes the cast return null, and the
    // copy then reads from the framebuffer currently bound.
    state.SetReadBuffer(2);
    GL(glCopyTexImage2D(GL_TEXTURE_2D, 0, format.internalFormat, x, y, m_width, m_height, 0));
  }
}

// ---------------------------------------------------------------------------------------
// 3D.

qenRHI3DTextureGL::qenRHI3DTextureGL(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                                     int32_t pixelFormat, int32_t width, int32_t height, int32_t depth)
    : qenRHI3DTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8;
  m_width = width;
  m_height = height;
  m_depth = depth;
  m_nativeHandle = GenTexture();
  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  // Row length and image height describe a tightly packed volume, whatever values other code has
  // left. Both return to 0, GL's default, at the end.
  GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, IsCompressed(m_pixelFormat) ? 0 : width));
  GL(glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, IsCompressed(m_pixelFormat) ? 0 : height));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  BindDirect(GL_TEXTURE_3D, m_nativeHandle);
  // Depth formats get no image here, though the sampler parameters below are still set.
  if (!IsDepth(m_pixelFormat)) {
    if (IsCompressed(m_pixelFormat)) {
      GL(glCompressedTexImage3D(GL_TEXTURE_3D, 0, format.internalFormat, width, height, depth, 0,
                                static_cast<GLsizei>(GLRegionSize(m_pixelFormat, width, height) *
                                                     static_cast<uint32_t>(std::max(depth, 1))),
                                data));
    } else {
      GL(glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(format.internalFormat), width, height, depth, 0,
                      format.format, format.type, data));
    }
  }
  GL(glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0));
  GL(glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, WrapMode(wrap)));
  GL(glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, WrapMode(wrap)));
  GL(glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, WrapMode(wrap)));
  GL(glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, FilterMode(filter)));
  GL(glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, FilterMode(filter)));
  GL(glBindTexture(GL_TEXTURE_3D, 0));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
  GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
  GL(glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0));
}

qenRHI3DTextureGL::~qenRHI3DTextureGL() { DestroyTexture(this, GL_TEXTURE_3D); }

void qenRHI3DTextureGL::ReadTexels(void** destination) {
  if (destination == nullptr || *destination == nullptr) {
    return;
  }
  ReadMipZero(this, GL_TEXTURE_3D, false, *destination);
}

// Replaces a box inside the single level. A box must fit on all three axes: at depth 16, z = 12
// with depth 4 is the last that fits. One that sticks out asserts and changes nothing.
void qenRHI3DTextureGL::Upload(const void* data, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                               int32_t depth) {
  const bool bInside = data != nullptr && x >= 0 && y >= 0 && z >= 0 && width > 0 && height > 0 && depth > 0 &&
                       x + width <= m_width && y + height <= m_height && z + depth <= m_depth;
  QEN_ASSERT(bInside);
  if (!bInside) {
    return;
  }
  BindForWork(this);
  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  // The source box is tightly packed: its rows are the box's width, its slices the
  // box's height.
  GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, IsCompressed(m_pixelFormat) ? 0 : width));
  GL(glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, IsCompressed(m_pixelFormat) ? 0 : height));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  if (IsCompressed(m_pixelFormat)) {
    GL(glCompressedTexSubImage3D(
        GL_TEXTURE_3D, 0, x, y, z, width, height, depth, format.internalFormat,
        static_cast<GLsizei>(GLRegionSize(m_pixelFormat, width, height) * static_cast<uint32_t>(depth)), data));
  } else {
    GL(glTexSubImage3D(GL_TEXTURE_3D, 0, x, y, z, width, height, depth, format.format, format.type, data));
  }
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
  GL(glPixelStorei(GL_UNPACK_ROW_LENGTH, 0));
  GL(glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0));
}

// ---------------------------------------------------------------------------------------
// Cube maps.

qenRHICubeMapTextureGL::qenRHICubeMapTextureGL(qenRefResourceList* owner, const void* const* faceData,
                                               int32_t filter, int32_t pixelFormat, int32_t width, int32_t height)
    : qenRHICubeMapTexture(owner) {
  // The stored wrap mode matches the clamping set below, which applies to all three axes because a
  // cube map is looked up by a direction vector.
  m_wrapMode = RTW_CLAMP_TO_EDGE;
  m_filterMode = filter;
  m_pixelFormat = qenRHI::IsValidPixelFormat(pixelFormat) ? pixelFormat : PF_RGBA8;
  m_width = width;
  m_height = height;
  m_layers = 1;
  m_nativeHandle = GenTexture();
  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  BindDirect(GL_TEXTURE_CUBE_MAP, m_nativeHandle);
  GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
  GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
  GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE));
  GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, FilterMode(filter)));
  GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, FilterMode(filter)));
  GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0));
  GL(glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0));
  // The six face targets are consecutive GL values in the order +X, -X, +Y, -Y, +Z, -Z, so
  // faceData[3] is the -Y face. A missing array or a null entry still defines that face without
  // contents, because a cube map is complete only when its six faces match in size and format.
  for (GLenum face = 0; face < 6; face++) {
    const void* data = faceData != nullptr ? faceData[face] : nullptr;
    if (IsCompressed(m_pixelFormat)) {
      GL(glCompressedTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, format.internalFormat, width, height, 0,
                                static_cast<GLsizei>(GLRegionSize(m_pixelFormat, width, height)), data));
    } else {
      GL(glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, static_cast<GLint>(format.internalFormat), width,
                      height, 0, format.format, format.type, data));
    }
  }
  GL(glBindTexture(GL_TEXTURE_CUBE_MAP, 0));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
}

qenRHICubeMapTextureGL::~qenRHICubeMapTextureGL() { DestroyTexture(this, GL_TEXTURE_CUBE_MAP); }

// No texels are returned for cube maps. The caller's pointer is set to null to signal this, so a
// caller that owns that memory must keep another copy of the pointer.
void qenRHICubeMapTextureGL::ReadTexels(void** destination) {
  if (destination != nullptr) {
    *destination = nullptr;
  }
}

// Replaces one whole face, chosen by an axis direction: (0, -1, 0) means the -Y face. If several
// components are set, x wins over y and y over z, so (1, 1, 0) means +X. The data must cover the
// full width and height.
void qenRHICubeMapTextureGL::Upload(int32_t x, int32_t y, int32_t z, const void* data) {
  QEN_ASSERT(x >= -1 && x <= 1 && y >= -1 && y <= 1 && z >= -1 && z <= 1);
  GLenum face = 0;
  if (x == 1 || x == -1) {
    face = x == 1 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : GL_TEXTURE_CUBE_MAP_NEGATIVE_X;
  } else if (y == 1 || y == -1) {
    face = y == 1 ? GL_TEXTURE_CUBE_MAP_POSITIVE_Y : GL_TEXTURE_CUBE_MAP_NEGATIVE_Y;
  } else if (z == 1 || z == -1) {
    face = z == 1 ? GL_TEXTURE_CUBE_MAP_POSITIVE_Z : GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
  }
  // No GL face target is 0, so 0 stands for a direction of (0, 0, 0), which names no face.
  if (face == 0 || data == nullptr) {
    return;
  }
  const glFormat_t& format = GLFormatOf(m_pixelFormat);
  GLint alignment = 4;
  GL(glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
  // This bypasses BindTexture and blanks the record, so the unbind at the end leaves record and GL
  // in agreement. Whatever the unit held before must be bound again by its user.
  BindDirect(GL_TEXTURE_CUBE_MAP, m_nativeHandle);
  if (IsCompressed(m_pixelFormat)) {
    GL(glCompressedTexSubImage2D(face, 0, 0, 0, m_width, m_height, format.internalFormat,
                                 static_cast<GLsizei>(GLRegionSize(m_pixelFormat, m_width, m_height)), data));
  } else {
    GL(glTexSubImage2D(face, 0, 0, 0, m_width, m_height, format.format, format.type, data));
  }
  GL(glBindTexture(GL_TEXTURE_CUBE_MAP, 0));
  GL(glPixelStorei(GL_UNPACK_ALIGNMENT, alignment));
}
