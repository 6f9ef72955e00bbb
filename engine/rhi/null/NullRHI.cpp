/*
 * Implements the engine's rendering interface in plain memory: calls are written as text to one
 * shared log, while buffers, textures and the back buffer are byte arrays that can be read back.
 * UseNullAdapterForTests installs and initialises the context, state and shader manager, and the
 * state object then creates resources and tracks bindings. Many setters log just real changes, so
 * a repeated value leaves no entry. Clears, uploads, copies and readbacks work on the bytes,
 * whereas draws and blits are merely logged. The log and the current-shader pointer are shared
 * without a lock here, so callers must not use them concurrently.
 */
#include "engine/rhi/null/NullRHI.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/framework/interface/EngineServices.h"
#include "engine/framework/base/Exception.h"
#include "engine/platform/services/PlatformApp.h"

namespace {

// Used by qenRHIStateNull::Init for a dimension the window reports as zero or negative.
constexpr int32_t kDefaultBackWidth = 640;
constexpr int32_t kDefaultBackHeight = 480;
// Bounds what one texture or buffer of a test may allocate.
constexpr uint64_t kMaxResourceBytes = 256ull * 1024 * 1024;

// Built on first use, so recording works no matter how early in start-up the first call comes.
qenArray<rhiNullCall_t>& Log() {
  static qenNeverDestroyed<qenArray<rhiNullCall_t>> s_log;
  return s_log.object;
}

// Shared by all null shaders and not owning. Bind sets it; Release and the destructor clear it if
// it points to the shader in question.
qenRHIShaderNull* g_pCurrentShader = nullptr;

// Lets the compiler check the arguments against the format string; 1 and 2 are the positions of
// the format and the first value.
qenStr Args(const char* format, ...) __attribute__((format(printf, 1, 2)));
qenStr Args(const char* format, ...) {
  // Longer text is cut to 511 characters and a terminator, so a very long name can push later
  // arguments out of the log entry.
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // A negative result is a formatting error, after which the buffer contents cannot be relied on.
  if (n < 0) {
    text[0] = 0;
  }
  return qenStr(text);
}

// Up to 16 values, comma separated.
qenStr FloatsText(const float* data, int32_t count) {
  qenStr text;
  // A null pointer is logged as a word, which keeps it apart from the empty text that a count of 0
  // gives.
  if (data == nullptr) {
    return qenStr("null");
  }
  for (int32_t i = 0; i < count && i < 16; i++) {
    if (i > 0) {
      text += ", ";
    }
    text += Args("%g", static_cast<double>(data[i]));
  }
  return text;
}

// Zero and negative sizes or counts become 1, so storage has at least one texel, level and layer
// to work with.
int32_t AtLeast1(int32_t value) { return value < 1 ? 1 : value; }

// Clamps, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, cut to 255.
// Without the clamp the cast could leave the range of a byte.
uint8_t ToByte(float value) {
  value = std::clamp(value, 0.0f, 1.0f);
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// One texel of the clear colour in the given format; 0 bytes for formats a clear
// leaves alone here.
uint32_t ClearTexel(int32_t pixelFormat, const float color[4], uint8_t out[16]) {
  switch (pixelFormat) {
    case PF_RGB8:
    case PF_RGBA8:
    case PF_R8:
    case PF_RG8: {
      // These formats take one byte per component, in r, g, b, a order, so a format with fewer
      // components uses the leading ones.
      const uint32_t n = static_cast<uint32_t>(qenRHI::g_pixelFormatInfo[pixelFormat].components);
      for (uint32_t i = 0; i < n; i++) {
        out[i] = ToByte(color[i]);
      }
      return n;
    }
    case PF_RGBA32F:
    case PF_R32F:
    case PF_RG32F: {
      const uint32_t n = static_cast<uint32_t>(qenRHI::g_pixelFormatInfo[pixelFormat].components);
      // Float formats keep the colour unclamped. Four components fill all 16 bytes of out, which
      // is why callers pass a buffer of that size.
      std::memcpy(out, color, n * sizeof(float));
      return n * static_cast<uint32_t>(sizeof(float));
    }
    default:
      // FillLevel0 takes a size of 0 as a request to leave the texture alone.
      return 0;
  }
}

// Block columns and rows of one mip level.
void LevelBlocks(int32_t pixelFormat, int32_t width, int32_t height, int32_t mip, uint32_t& columns,
                 uint32_t& rows) {
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[pixelFormat];
  // Keeps the shift below 32, since shifting a 32-bit value by 32 or more is undefined.
  const uint32_t shift = static_cast<uint32_t>(mip) % 32u;
  const uint32_t bw = static_cast<uint32_t>(info.blockWidth);
  const uint32_t bh = static_cast<uint32_t>(info.blockHeight);
  // A level is at least one block wide, and partial blocks count in full. With 4-pixel blocks,
  // width 10 gives (10 + 3) / 4 = 3 columns at mip 0; at mip 2 the width 2 is raised to 4 and
  // gives 1.
  columns = (std::max(static_cast<uint32_t>(width) >> shift, bw) + bw - 1) / bw;
  rows = (std::max(static_cast<uint32_t>(height) >> shift, bh) + bh - 1) / bh;
}

// Copies a rectangle of texels (in pixels) from a tightly packed source into one level
// of a texture, clipped to the level.
void CopyRectIntoLevel(qenRHITextureStorageNull& storage, const void* data, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t mip, int32_t layer) {
  uint32_t offset = 0;
  uint32_t size = 0;
  // Locate also fails for a level or layer out of range and for storage that Allocate refused, so
  // such uploads change nothing.
  if (data == nullptr || width <= 0 || height <= 0 || !storage.Locate(mip, layer, offset, size)) {
    return;
  }
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[storage.m_pixelFormat];
  uint32_t columns = 0;
  uint32_t rows = 0;
  LevelBlocks(storage.m_pixelFormat, storage.m_width, storage.m_height, mip, columns, rows);
  // Signed 64-bit arithmetic lets negative positions be compared with the level's edges without
  // wrapping.
  const int64_t bw = info.blockWidth;
  const int64_t bh = info.blockHeight;
  const int64_t bpb = info.bytesPerBlock;
  // The source is packed in whole blocks, so its row length is rounded up from the requested width
  // and does not depend on clipping.
  const int64_t srcColumns = (width + bw - 1) / bw;
  const int64_t srcRows = (height + bh - 1) / bh;
  // A position is mapped to the block that holds it: x = 6 with 4-pixel blocks starts at column 1.
  const int64_t bx = x / bw;
  const int64_t by = y / bh;
  const uint8_t* src = static_cast<const uint8_t*>(data);
  uint8_t* level = storage.m_bytes.Ptr() + offset;
  for (int64_t row = 0; row < srcRows; row++) {
    const int64_t dstRow = by + row;
    if (dstRow < 0 || dstRow >= rows) {
      continue;
    }
    for (int64_t col = 0; col < srcColumns; col++) {
      const int64_t dstCol = bx + col;
      // Clipping drops blocks and does not shift the rest: with one-pixel blocks and x = -2,
      // source columns 0 and 1 are skipped and column 2 lands in column 0.
      if (dstCol < 0 || dstCol >= columns) {
        continue;
      }
      std::memcpy(level + (dstRow * columns + dstCol) * bpb, src + (row * srcColumns + col) * bpb,
                  static_cast<size_t>(bpb));
    }
  }
}

// Copies the first layer of level 0 into the memory that *destination already points to. That
// memory must hold the full level; nothing is allocated here.
void CopyLevel0(const qenRHITextureStorageNull& storage, void** destination) {
  uint32_t offset = 0;
  uint32_t size = 0;
  if (destination == nullptr || *destination == nullptr || !storage.Locate(0, 0, offset, size)) {
    return;
  }
  std::memcpy(*destination, storage.m_bytes.Ptr() + offset, size);
}

// Gives access to the bytes behind an attachment. 3D and cube textures yield null, so code that
// goes through here skips them. The pointer refers to a member of the texture and lives no longer
// than it.
qenRHITextureStorageNull* StorageOf(qenRHITexture* texture) {
  if (texture == nullptr) {
    return nullptr;
  }
  if (auto* t = dynamic_cast<qenRHI2DTextureNull*>(texture)) {
    return &t->m_storage;
  }
  if (auto* t = dynamic_cast<qenRHI1DTextureNull*>(texture)) {
    return &t->m_storage;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The call log.

namespace qenRHINull {

// Returns the live log, not a snapshot; later Record or ClearCallLog calls show through the
// reference.
const qenArray<rhiNullCall_t>& CallLog() { return Log(); }
void ClearCallLog() { Log().Clear(); }

// Entries are appended, so their order in the log is the order in which the calls were made.
void Record(const char* name, const qenStr& args) {
  rhiNullCall_t& call = Log().AppendNew();
  call.name = name;
  call.args = args;
}

// Matches the whole name with case, so "Clear" does not count "SetClearColor".
int32_t CountCalls(const char* name) {
  int32_t count = 0;
  for (const rhiNullCall_t& call : Log()) {
    if (std::strcmp(call.name.c_str(), name) == 0) {
      count++;
    }
  }
  return count;
}

// Writes one line per entry, oldest first, in the form SetBlend(1).
qenStr DescribeCallLog() {
  qenStr text;
  for (const rhiNullCall_t& call : Log()) {
    text += call.name;
    text += "(";
    text += call.args;
    text += ")\n";
  }
  return text;
}

// This and the two functions below build their object on first use and return the same one from
// then on, so state persists until an Init resets it.
qenRHIContextNull& Context() {
  static qenNeverDestroyed<qenRHIContextNull> s_context;
  return s_context.object;
}
qenRHIStateNull& State() {
  static qenNeverDestroyed<qenRHIStateNull> s_state;
  return s_state.object;
}
qenRHIShaderManagerNull& Shaders() {
  static qenNeverDestroyed<qenRHIShaderManagerNull> s_shaders;
  return s_shaders.object;
}

}  // namespace qenRHINull

// The global pointers are set before the Init calls. The context goes first, and if it throws,
// state and shaders are left uninitialised. The state's Init reads the window size, so
// qenPlatform::cApp has to exist by now. The last step removes what initialisation logged, such as
// the load of the default shader.
void qenRHI::UseNullAdapterForTests() {
  cCtx = &qenRHINull::Context();
  cState = &qenRHINull::State();
  cShaders = &qenRHINull::Shaders();
  cCtx->Init();
  cState->Init();
  cShaders->Init();
  qenRHINull::ClearCallLog();
}

// ---------------------------------------------------------------------------------------
// Context.

void qenRHIContextNull::Init() {
  // Cleared first, so the flag stays false if the exception below is thrown.
  m_bInitialised = false;
  // A test sets this text beforehand to make initialisation fail with that message.
  if (!m_szFailInit.IsEmpty()) {
    throw qenException(m_szFailInit.c_str());
  }
  m_szVendor = "Qen";
  m_szRenderer = "Null recording device";
  m_szVersion = "1.0";
  m_maxLimitA = MAX_TEXTURE_UNITS;
  m_maxLimitB = RHI_MAX_COLORATTACHMENTS;
  m_maxAnisotropy = 16.0f;
  qenRHINull::Record("ContextInit", qenStr());
  // Set last, once the strings and limits above are in place.
  m_bInitialised = true;
}

void qenRHIContextNull::Shutdown() {
  qenRHINull::Record("ContextShutdown", qenStr());
  m_bInitialised = false;
}

// ---------------------------------------------------------------------------------------
// Buffers.

qenRHIBufferNull::qenRHIBufferNull(qenRefResourceList* owner, const void* data, uint32_t size,
                                   uint32_t elementSize, int32_t usage)
    : qenRHIBuffer(owner, usage, size, elementSize) {
  // The bytes are filled from data, which must then hold size bytes, or with zeros if data is
  // null. A size of 0 copies nothing and leaves an empty buffer.
  m_bytes.SetLength(size);
  if (size > 0) {
    if (data != nullptr) {
      std::memcpy(m_bytes.Ptr(), data, size);
    } else {
      std::memset(m_bytes.Ptr(), 0, size);
    }
  }
}

// Hands out a pointer straight into the buffer's bytes, so writes take effect at once and Unmap
// has nothing to copy. Static buffers, a second Map without Unmap, ranges past the end and empty
// buffers yield null.
void* qenRHIBufferNull::Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset) {
  QEN_ASSERT(m_usageType != RBOU_STATIC);
  QEN_ASSERT(!m_bMapped);
  // Logged ahead of the checks, so refused attempts appear in the log as well.
  qenRHINull::Record("Map", Args("%d, %d, %u, %u", mapMode, discard ? 1 : 0, length, offset));
  // Repeats the assertions as a normal return, which covers the case where a failed assertion lets
  // execution go on.
  if (m_usageType == RBOU_STATIC || m_bMapped) {
    return nullptr;
  }
  // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFF0 plus length 0x20 would
  // come out as 0x10 and pass the check. A length of 0 sets no end of its own.
  const uint64_t end = static_cast<uint64_t>(offset) + (length == 0 ? 0 : length);
  QEN_ASSERT(offset <= m_size && end <= m_size);
  if (offset > m_size || end > m_size || m_size == 0) {
    return nullptr;
  }
  // Discarded contents become zeros, which makes reads after a discard repeatable. With length 0
  // the whole buffer is cleared, including the bytes ahead of offset.
  if (discard) {
    if (length == 0) {
      std::memset(m_bytes.Ptr(), 0, m_size);
    } else {
      std::memset(m_bytes.Ptr() + offset, 0, length);
    }
  }
  m_bMapped = true;
  return m_bytes.Ptr() + offset;
}

// Clears the mapped flag without testing it, so an Unmap with no matching Map is harmless but
// still logged.
void qenRHIBufferNull::Unmap() {
  qenRHINull::Record("Unmap", qenStr());
  m_bMapped = false;
}

qenRHIUniformBufferNull::qenRHIUniformBufferNull(qenRefResourceList* owner, const char* structName, uint32_t size,
                                                 int32_t usage, qenUniformMemberFn_t pGetMemberFunc)
    : qenRHIUniformBuffer(structName, size, pGetMemberFunc) {
  // Static usage is turned into dynamic because qenRHIBufferNull::Map refuses static buffers. The
  // block counts as a single element, so the element size equals the size.
  m_pBuffer = new qenRHIBufferNull(owner, nullptr, size, size, usage == RBOU_STATIC ? RBOU_DYNAMIC : usage);
}

void* qenRHIUniformBufferNull::Map() {
  qenRHIUniformBuffer::Map();
  if (m_pBuffer.Get() == nullptr) {
    return nullptr;
  }
  // Maps the whole buffer without discard, so members the caller does not write keep their old
  // values.
  return m_pBuffer->Map(RBMM_WRITE, false, 0, 0);
}

void qenRHIUniformBufferNull::Unmap() {
  if (m_pBuffer.Get() != nullptr) {
    m_pBuffer->Unmap();
  }
}

void qenRHIUniformBufferNull::Update(const void* source, uint32_t offset, uint32_t length) {
  // A length of 0 stands for the full size and therefore fits just with offset 0: for a 64-byte
  // block, offset 16 would end at 80 and be refused.
  if (length == 0) {
    length = m_size;
  }
  qenRHINull::Record("UpdateUniformBuffer", Args("%s, %u, %u", m_szStructName.c_str(), offset, length));
  auto* buffer = static_cast<qenRHIBufferNull*>(m_pBuffer.Get());
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  QEN_ASSERT(end <= m_size);
  // Nothing is copied if the source is null or the range does not fit, though the call has been
  // logged by then.
  if (buffer == nullptr || source == nullptr || end > m_size || end > buffer->GetSize()) {
    return;
  }
  // Writes the bytes directly and not through Map, so an update adds no Map or Unmap entries to
  // the log.
  std::memcpy(buffer->Bytes() + offset, source, length);
}

// Returns the same bytes that Map and Update write, not a second copy. Changes made through this
// pointer are immediate and leave no log entry.
void* qenRHIUniformBufferNull::GetShadowCopy() {
  auto* buffer = static_cast<qenRHIBufferNull*>(m_pBuffer.Get());
  return buffer != nullptr ? buffer->Bytes() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Textures.

void qenRHITextureStorageNull::Allocate(int32_t pixelFormat, int32_t width, int32_t height, int32_t depth,
                                        int32_t mips, int32_t layers, const void* data) {
  // The clamped sizes are kept because Locate recomputes every offset from them; changing one
  // later would make it point at the wrong bytes.
  m_pixelFormat = pixelFormat;
  m_width = AtLeast1(width);
  m_height = AtLeast1(height);
  m_depth = AtLeast1(depth);
  // The cap of 32 agrees with LevelBlocks, where a mip number of 32 would wrap round to 0.
  m_mips = std::min(AtLeast1(mips), 32);
  m_layers = AtLeast1(layers);
  // Levels are stored one after another from the largest down, and inside a level its layers
  // follow each other. Locate depends on this same order.
  uint64_t total = 0;
  for (int32_t mip = 0; mip < m_mips; mip++) {
    total += static_cast<uint64_t>(qenRHI::GetTextureDataSize(m_width, m_height, m_depth, pixelFormat, mip)) *
             static_cast<uint64_t>(m_layers);
  }
  QEN_ASSERT(total <= kMaxResourceBytes);
  // Past the limit the storage is left empty, and a level count of 0 makes Locate refuse every
  // request.
  if (total > kMaxResourceBytes) {
    total = 0;
    m_mips = 0;
  }
  m_bytes.SetLength(static_cast<uint32_t>(total));
  if (total > 0) {
    // The copy takes total bytes, so data has to supply all levels and layers in the storage
    // order, not just the first level. Null gives zeros.
    if (data != nullptr) {
      std::memcpy(m_bytes.Ptr(), data, total);
    } else {
      std::memset(m_bytes.Ptr(), 0, total);
    }
  }
}

// Finds the byte range of one layer in one level. offset and size are written on success alone, so
// callers must test the result before using them.
bool qenRHITextureStorageNull::Locate(int32_t mip, int32_t layer, uint32_t& offset, uint32_t& size) const {
  if (mip < 0 || mip >= m_mips || layer < 0 || layer >= m_layers) {
    return false;
  }
  uint64_t at = 0;
  // Skips the larger levels with all their layers. With 2 layers and level sizes of 64 and 16
  // bytes, mip 1 of layer 1 starts at 64 * 2 + 16 = 144 and ends at 160.
  for (int32_t m = 0; m < mip; m++) {
    at += static_cast<uint64_t>(qenRHI::GetTextureDataSize(m_width, m_height, m_depth, m_pixelFormat, m)) *
          static_cast<uint64_t>(m_layers);
  }
  const uint32_t levelSize = qenRHI::GetTextureDataSize(m_width, m_height, m_depth, m_pixelFormat, mip);
  at += static_cast<uint64_t>(levelSize) * static_cast<uint64_t>(layer);
  // Checks against the real length, so a range that passed the index test still cannot reach
  // beyond the stored bytes.
  if (at + levelSize > m_bytes.Length()) {
    return false;
  }
  offset = static_cast<uint32_t>(at);
  size = levelSize;
  return true;
}

// Clamps the width first and sizes the storage from the result, as one level and one layer. The
// handle is what identifies the texture in the log.
qenRHI1DTextureNull::qenRHI1DTextureNull(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                                         int32_t pixelFormat, uint32_t attributeFlags, int32_t width,
                                         uint32_t handle)
    : qenRHI1DTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = pixelFormat;
  m_attributeFlags = attributeFlags;
  m_width = AtLeast1(width);
  m_height = 1;
  m_nativeHandle = handle;
  m_storage.Allocate(pixelFormat, m_width, 1, 1, 1, 1, data);
}

void qenRHI1DTextureNull::SetSampler(int32_t wrap, int32_t filter) {
  // Logged even if wrap and filter are unchanged, unlike most setters of qenRHIStateNull.
  qenRHINull::Record("SetSampler", Args("%u, %d, %d", m_nativeHandle, wrap, filter));
  qenRHITexture::SetSampler(wrap, filter);
}

void qenRHI1DTextureNull::ReadTexels(void** destination) { CopyLevel0(m_storage, destination); }

// Treated as a rectangle one row high in layer 0, so clipping and the null check come from
// CopyRectIntoLevel.
void qenRHI1DTextureNull::Upload(const void* data, int32_t x, int32_t width, int32_t mip) {
  qenRHINull::Record("Upload1D", Args("%u, %d, %d, %d", m_nativeHandle, x, width, mip));
  CopyRectIntoLevel(m_storage, data, x, 0, width, 1, mip, 0);
}

// The storage has no room for extra samples: a multisampled texture keeps one value per texel, and
// samples is merely remembered. Non-null data must cover all mips and layers, because Allocate
// copies the complete chain.
qenRHI2DTextureNull::qenRHI2DTextureNull(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                                         int32_t pixelFormat, uint32_t attributeFlags, int32_t width,
                                         int32_t height, int32_t samples, int32_t mips, int32_t layers,
                                         uint32_t handle)
    : qenRHI2DTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = pixelFormat;
  m_attributeFlags = attributeFlags;
  m_width = AtLeast1(width);
  m_height = AtLeast1(height);
  m_samples = AtLeast1(samples);
  m_mips = AtLeast1(mips);
  m_layers = AtLeast1(layers);
  m_nativeHandle = handle;
  m_storage.Allocate(pixelFormat, m_width, m_height, 1, m_mips, m_layers, data);
}

void qenRHI2DTextureNull::SetSampler(int32_t wrap, int32_t filter) {
  qenRHINull::Record("SetSampler", Args("%u, %d, %d", m_nativeHandle, wrap, filter));
  qenRHITexture::SetSampler(wrap, filter);
}

void qenRHI2DTextureNull::ReadTexels(void** destination) {
  // Reading back a multisampled texture counts as a caller error, since it would first have to be
  // resolved.
  QEN_ASSERT(m_samples == 1);
  CopyLevel0(m_storage, destination);
}

void qenRHI2DTextureNull::Upload(const void* data, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
                                 int32_t layer) {
  qenRHINull::Record("Upload2D",
                     Args("%u, %d, %d, %d, %d, %d, %d", m_nativeHandle, x, y, width, height, mip, layer));
  // Catches a wrong layer early. If execution goes on, Locate rejects the layer and the upload
  // does nothing.
  QEN_ASSERT(layer < Layers());
  CopyRectIntoLevel(m_storage, data, x, y, width, height, mip, layer);
}

// Fills level 0 of this texture from a target, or from the back buffer if target is null. Position
// x, y in the source lands on texel 0, 0 here, and the copy spans this texture's full width and
// height.
void qenRHI2DTextureNull::CopyFromRenderTarget(qenRHIRenderTarget* target, int32_t attachment, int32_t x,
                                               int32_t y) {
  qenRHINull::Record("CopyFromRenderTarget", Args("%u, %d, %d, %d", m_nativeHandle, attachment, x, y));
  if (qenRHI::g_pixelFormatInfo[m_pixelFormat].bDepth) {
    return;  // no depth storage in this back end
  }
  const uint8_t* src = nullptr;
  int32_t srcWidth = 0;
  int32_t srcHeight = 0;
  int32_t srcFormat = PF_RGBA8;
  if (target == nullptr) {
    qenRHIStateNull& state = qenRHINull::State();
    // The back buffer is RGBA8, as srcFormat already says, so just RGBA8 textures can receive it.
    src = state.BackBuffer().Ptr();
    srcWidth = state.BackBufferWidth();
    srcHeight = state.BackBufferHeight();
  } else if (qenRHITextureStorageNull* storage = StorageOf(target->GetColorAttachment(attachment))) {
    // The bytes start with level 0 of the first layer, which is why the base width and height
    // describe them.
    src = storage->m_bytes.Ptr();
    srcWidth = storage->m_width;
    srcHeight = storage->m_height;
    srcFormat = storage->m_pixelFormat;
  }
  // No conversion takes place: differing formats end the copy. Compressed ones are excluded
  // because the loop below addresses single pixels, not blocks.
  if (src == nullptr || srcFormat != m_pixelFormat || qenRHI::g_pixelFormatInfo[srcFormat].bCompressed) {
    return;
  }
  const int32_t bpp = qenRHI::g_pixelFormatInfo[srcFormat].bytesPerBlock;
  uint8_t* dst = m_storage.m_bytes.Ptr();
  for (int32_t row = 0; row < m_height; row++) {
    for (int32_t col = 0; col < m_width; col++) {
      const int32_t sx = x + col;
      const int32_t sy = y + row;
      // Texels that fall outside the source keep their previous contents. With x = -1, column 0 is
      // left alone and column 1 receives source column 0.
      if (sx < 0 || sy < 0 || sx >= srcWidth || sy >= srcHeight) {
        continue;
      }
      // The rows have separate pitches, this texture's width and the source's. The cast to size_t
      // comes before the multiplication so that large images do not overflow an int.
      std::memcpy(dst + (static_cast<size_t>(row) * m_width + col) * bpp,
                  src + (static_cast<size_t>(sy) * srcWidth + sx) * bpp, static_cast<size_t>(bpp));
    }
  }
}

// Writes one texel value over all layers of level 0; smaller levels keep what they had.
// qenRHIStateNull::Clear uses it with the result of ClearTexel.
void qenRHI2DTextureNull::FillLevel0(const uint8_t* texel, uint32_t texelSize) {
  for (int32_t layer = 0; layer < m_storage.m_layers; layer++) {
    uint32_t offset = 0;
    uint32_t size = 0;
    // The texel must be as large as the format's block. This also stops formats for which
    // ClearTexel returned 0, where the loop below would not advance.
    if (texelSize == 0 || !m_storage.Locate(0, layer, offset, size) ||
        texelSize != static_cast<uint32_t>(qenRHI::g_pixelFormatInfo[m_pixelFormat].bytesPerBlock)) {
      return;
    }
    for (uint32_t at = 0; at + texelSize <= size; at += texelSize) {
      std::memcpy(m_storage.m_bytes.Ptr() + offset + at, texel, texelSize);
    }
  }
}

qenRHI3DTextureNull::qenRHI3DTextureNull(qenRefResourceList* owner, const void* data, int32_t wrap, int32_t filter,
                                         int32_t pixelFormat, int32_t width, int32_t height, int32_t depth,
                                         uint32_t handle)
    : qenRHI3DTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = pixelFormat;
  m_width = AtLeast1(width);
  m_height = AtLeast1(height);
  m_depth = AtLeast1(depth);
  m_nativeHandle = handle;
  // One level and one layer; the depth goes into the level's data size.
  m_storage.Allocate(pixelFormat, m_width, m_height, m_depth, 1, 1, data);
}

void qenRHI3DTextureNull::ReadTexels(void** destination) { CopyLevel0(m_storage, destination); }

qenRHICubeMapTextureNull::qenRHICubeMapTextureNull(qenRefResourceList* owner, const void* const* faceData,
                                                   int32_t wrap, int32_t filter, int32_t pixelFormat, int32_t width,
                                                   int32_t height, uint32_t handle)
    : qenRHICubeMapTexture(owner) {
  m_wrapMode = wrap;
  m_filterMode = filter;
  m_pixelFormat = pixelFormat;
  m_width = AtLeast1(width);
  m_height = AtLeast1(height);
  m_layers = 6;
  m_nativeHandle = handle;
  // The faces arrive through separate pointers, so the storage starts as zeros and is filled face
  // by face below.
  m_storage.Allocate(pixelFormat, m_width, m_height, 1, 1, 6, nullptr);
  // Face n becomes layer n. A null entry leaves its face at zero, because CopyRectIntoLevel
  // returns on null data.
  for (int32_t face = 0; face < 6 && faceData != nullptr; face++) {
    CopyRectIntoLevel(m_storage, faceData[face], 0, 0, m_width, m_height, 0, face);
  }
}

// Delivers face 0 alone, as CopyLevel0 reads the first layer.
void qenRHICubeMapTextureNull::ReadTexels(void** destination) { CopyLevel0(m_storage, destination); }

// ---------------------------------------------------------------------------------------
// Render targets and queries.

qenRHIRenderTargetNull::qenRHIRenderTargetNull(qenRefResourceList* owner, int32_t width, int32_t height,
                                               uint32_t clearFlags, int32_t samples)
    : qenRHIRenderTarget(owner) {
  m_width = width;
  m_height = height;
  // Flags are kept in 8 bits, so bits above the lowest eight are dropped here, although the log
  // entry of CreateRenderTarget shows them.
  m_clearFlags = static_cast<uint8_t>(clearFlags);
  m_samples = AtLeast1(samples);
}

// The state object holds a plain pointer to the bound target. Without this call it would go on
// using a deleted target for sizes and clears.
qenRHIRenderTargetNull::~qenRHIRenderTargetNull() { qenRHINull::State().ForgetRenderTarget(this); }

void qenRHIRenderTargetNull::AttachColorTexture(int32_t attachment, qenRHITexture* texture, int32_t flag,
                                                int32_t mip, int32_t layer) {
  // A null texture is logged with handle 0. The attachment itself is stored by the base class call
  // below.
  qenRHINull::Record("AttachColorTexture", Args("%d, %u, %d, %d, %d", attachment,
                                                texture ? texture->GetNativeHandle() : 0u, flag, mip, layer));
  qenRHIRenderTarget::AttachColorTexture(attachment, texture, flag, mip, layer);
}

void qenRHIRenderTargetNull::DetachColorTexture(int32_t attachment) {
  qenRHINull::Record("DetachColorTexture", Args("%d", attachment));
  qenRHIRenderTarget::DetachColorTexture(attachment);
}

void qenRHIRenderTargetNull::ReadPixels(int32_t attachment, qenRHIBuffer* pPixelBuffer) {
  QEN_ASSERT(pPixelBuffer);
  qenRHINull::Record("ReadPixelsToBuffer", Args("%d", attachment));
  auto* buffer = dynamic_cast<qenRHIBufferNull*>(pPixelBuffer);
  qenRHITextureStorageNull* storage = StorageOf(GetColorAttachment(attachment));
  if (buffer == nullptr || storage == nullptr) {
    return;
  }
  // Copies as much as fits in both, beginning with level 0 of the first layer. A smaller buffer
  // receives the leading bytes and a larger one keeps its tail.
  const uint32_t n = std::min(buffer->GetSize(), storage->m_bytes.Length());
  if (n > 0) {
    std::memcpy(buffer->Bytes(), storage->m_bytes.Ptr(), n);
  }
}

void qenRHIRenderTargetNull::ReadAttachmentTexels(int32_t attachment, void** destination) {
  qenRHINull::Record("ReadAttachmentTexels", Args("%d", attachment));
  // Attachment rows are stored bottom row first already.
  qenRHITextureStorageNull* storage = StorageOf(GetColorAttachment(attachment));
  if (storage != nullptr) {
    CopyLevel0(*storage, destination);
  }
}

void qenRHIOcclusionQueryNull::BeginQuery() {
  qenRHINull::Record("BeginOcclusionQuery", qenStr());
  // Invalidates the earlier result, so GetResult fails until EndQuery is called.
  m_bEnded = false;
}

void qenRHIOcclusionQueryNull::EndQuery() {
  qenRHINull::Record("EndOcclusionQuery", qenStr());
  m_bEnded = true;
}

// The count is ready as soon as the query has ended, so there is nothing to wait for. Before that
// the call returns false and leaves samples untouched.
bool qenRHIOcclusionQueryNull::GetResult(uint64_t& samples, bool /*wait*/) {
  if (!m_bEnded) {
    return false;
  }
  samples = m_samples;
  return true;
}

// Timer queries are logged without measuring anything.
void qenRHITimerQueryNull::BeginQuery() { qenRHINull::Record("BeginTimerQuery", qenStr()); }
void qenRHITimerQueryNull::EndQuery() { qenRHINull::Record("EndTimerQuery", qenStr()); }

// ---------------------------------------------------------------------------------------
// Shaders.

qenRHIShaderNull::~qenRHIShaderNull() {
  // Without this a new shader placed at the same address would look as if it were bound, and its
  // first Bind would return true and log nothing.
  if (g_pCurrentShader == this) {
    g_pCurrentShader = nullptr;
  }
}

// Returns true if the shader was current already, in which case nothing is logged, and false if it
// has just become current. The log therefore counts real switches.
bool qenRHIShaderNull::Bind() {
  if (g_pCurrentShader == this) {
    return true;
  }
  g_pCurrentShader = this;
  qenRHINull::Record("BindShader", m_name);
  return false;
}

// Ends the binding and does not delete the object. The call is logged even if another shader is
// current, and that one then stays bound.
void qenRHIShaderNull::Release() {
  qenRHINull::Record("ReleaseShader", m_name);
  if (g_pCurrentShader == this) {
    g_pCurrentShader = nullptr;
  }
}

// The uniform setters write their values to the log and store nothing, and they do not ask whether
// this shader is bound. For count 2 the text shows the count but just the first matrix, since
// FloatsText stops at 16 values.
void qenRHIShaderNull::SetUniformMat4Array(const qenStr& name, const float* data, bool transpose, int32_t count) {
  qenRHINull::Record("SetUniformMat4Array",
                     Args("%s, %d, %d, ", name.c_str(), transpose ? 1 : 0, count) + FloatsText(data, 16 * count));
}
void qenRHIShaderNull::SetUniformMat4(const qenStr& name, const float* data, bool transpose) {
  qenRHINull::Record("SetUniformMat4", Args("%s, %d, ", name.c_str(), transpose ? 1 : 0) + FloatsText(data, 16));
}
void qenRHIShaderNull::SetUniformVec4(const qenStr& name, const float* data) {
  qenRHINull::Record("SetUniformVec4", Args("%s, ", name.c_str()) + FloatsText(data, 4));
}
void qenRHIShaderNull::SetUniformVec4Array(const qenStr& name, const float* data, int32_t count) {
  // Four floats per element, so at most the first four vectors reach the log; count still shows
  // the true number.
  qenRHINull::Record("SetUniformVec4Array", Args("%s, %d, ", name.c_str(), count) + FloatsText(data, 4 * count));
}
void qenRHIShaderNull::SetUniformVec3Array(const qenStr& name, const float* data, int32_t count) {
  // Three packed floats per element, without padding: the 16-value limit ends after five vectors
  // and the first component of the sixth.
  qenRHINull::Record("SetUniformVec3Array", Args("%s, %d, ", name.c_str(), count) + FloatsText(data, 3 * count));
}
void qenRHIShaderNull::SetUniformVec2Array(const qenStr& name, const float* data, int32_t count) {
  qenRHINull::Record("SetUniformVec2Array", Args("%s, %d, ", name.c_str(), count) + FloatsText(data, 2 * count));
}
void qenRHIShaderNull::SetUniformVec3(const qenStr& name, const float* data) {
  qenRHINull::Record("SetUniformVec3", Args("%s, ", name.c_str()) + FloatsText(data, 3));
}
void qenRHIShaderNull::SetUniformVec2(const qenStr& name, const float* data) {
  qenRHINull::Record("SetUniformVec2", Args("%s, ", name.c_str()) + FloatsText(data, 2));
}
void qenRHIShaderNull::SetUniformFloat(const qenStr& name, float value) {
  qenRHINull::Record("SetUniformFloat", Args("%s, %g", name.c_str(), static_cast<double>(value)));
}
void qenRHIShaderNull::SetUniformFloatArray(const qenStr& name, const float* data, int32_t count) {
  qenRHINull::Record("SetUniformFloatArray", Args("%s, %d, ", name.c_str(), count) + FloatsText(data, count));
}
void qenRHIShaderNull::SetUniformIntArray(const qenStr& name, const int32_t* data, int32_t count) {
  qenStr text = Args("%s, %d", name.c_str(), count);
  // Integers get their own loop with the same limit of 16. Null data leaves the name and count
  // alone in the text.
  for (int32_t i = 0; data != nullptr && i < count && i < 16; i++) {
    text += Args(", %d", data[i]);
  }
  qenRHINull::Record("SetUniformIntArray", text);
}
void qenRHIShaderNull::SetUniformInt(const qenStr& name, int32_t value) {
  qenRHINull::Record("SetUniformInt", Args("%s, %d", name.c_str(), value));
}

void qenRHIShaderManagerNull::Init() {
  // Loaded like any other shader, so it sits in a bucket and is found again by name.
  m_pDefaultShader = LoadShader("_default");
}

// Deletes the shaders bucket by bucket. Each destructor also clears the current-shader pointer if
// needed, so no binding survives.
void qenRHIShaderManagerNull::Shutdown() {
  qenRHINull::Record("ShaderShutdown", qenStr());
  for (qenResourceList& bucket : m_buckets) {
    while (bucket.m_pHead != nullptr) {
      // The loop ends because a deleted shader leaves the list and the head moves on to the next
      // one.
      delete bucket.m_pHead;  // unlinks itself
    }
  }
  // The default shader was deleted with its bucket, so the pointer must not be kept.
  m_pDefaultShader = nullptr;
}

// Returns the existing shader for a known name and creates one otherwise, so a "LoadShader" entry
// means a first load. Null is treated as the empty name.
qenRHIShader* qenRHIShaderManagerNull::LoadShader(const char* name) {
  const char* text = name ? name : "";
  if (qenRHIShader* found = FindShader(text)) {
    return found;
  }
  // Linked into the bucket for its name, from which Shutdown later deletes it; callers do not own
  // the result.
  auto* shader = new qenRHIShaderNull(&Bucket(text), text);
  // Lets a test simulate a failed shader by its exact name. The name has to be set before the
  // first load, since a shader that is found returns earlier and keeps its flag.
  shader->m_bFailed = !m_szFailingShader.IsEmpty() && std::strcmp(m_szFailingShader.c_str(), text) == 0;
  // Set for the failing shader too, so callers have to look at m_bFailed to tell the two apart.
  shader->SetLoaded(true);
  qenRHINull::Record("LoadShader", qenStr(text));
  return shader;
}

void qenRHIShaderManagerNull::BindDefaultShader() {
  // Init must have run; after Shutdown the pointer is null again.
  QEN_ASSERT(m_pDefaultShader);
  if (m_pDefaultShader != nullptr) {
    m_pDefaultShader->Bind();
  }
}

void qenRHIShaderManagerNull::ReloadShaders() { qenRHINull::Record("ReloadShaders", qenStr()); }

// ---------------------------------------------------------------------------------------
// State.

void qenRHIStateNull::Init() {
  qenRHINull::ClearCallLog();
  // Members are assigned directly because the setters skip equal values and would leave log
  // entries. These defaults decide which first calls are logged: SetBlend(false) straight after
  // Init is not.
  m_bBlend = false;
  m_blendSrcColor = RBF_ONE;
  m_blendDstColor = RBF_ZERO;
  m_blendSrcAlpha = RBF_ONE;
  m_blendDstAlpha = RBF_ZERO;
  m_bDepthTest = false;
  m_clearDepth = 1.0f;
  m_depthFunc = RCF_LEQUAL;
  m_polygonMode = RPM_FILL;
  m_bDepthMask = true;
  m_bStencilTest = false;
  m_stencilWriteMask = 0xffffffffu;
  m_stencilFunc[0] = m_stencilFunc[1] = RCF_ALWAYS;
  m_stencilRef = 0;
  m_stencilMask = 0xffffffffu;
  for (auto& face : m_stencilOps) {
    face[0] = face[1] = face[2] = 0;
  }
  for (textureUnit_t& unit : m_textureUnits) {
    unit = textureUnit_t{};
  }
  m_currentUnit = 0;
  m_bCull = false;
  m_bScissor = false;
  m_bMultisample = false;
  m_bColorMask = true;
  m_cullFace = RCULL_BACK;
  for (float& c : m_clearColor) {
    c = 0.0f;
  }
  m_lineWidth = 1.0f;
  m_depthRange[0] = 0.0f;
  m_depthRange[1] = 1.0f;
  m_clearStencil = 0;
  // The pointer is dropped and the target is not touched; null means that the back buffer is the
  // target.
  m_pBoundTarget = nullptr;
  m_boundMask = 0;
  const int32_t width = qenPlatform::cApp->GetWindowWidth();
  const int32_t height = qenPlatform::cApp->GetWindowHeight();
  // Each dimension falls back on its own, so a window of 800 by 0 gives 800 by 480.
  SetBackBufferSize(width > 0 ? width : kDefaultBackWidth, height > 0 ? height : kDefaultBackHeight);
  // Viewport and scissor come after the back buffer is sized, because they use its clamped
  // dimensions.
  m_viewport[0] = m_viewport[1] = 0;
  m_viewport[2] = m_backWidth;
  m_viewport[3] = m_backHeight;
  m_scissor[0] = m_scissor[1] = 0;
  m_scissor[2] = m_backWidth;
  m_scissor[3] = m_backHeight;
  qenRHINull::ClearCallLog();
}

void qenRHIStateNull::SetBackBufferSize(int32_t width, int32_t height) {
  // The upper limit keeps the size computation within an int: 8192 * 8192 * 4 is 268435456 bytes.
  m_backWidth = std::clamp(width, 1, 8192);
  m_backHeight = std::clamp(height, 1, 8192);
  m_backBuffer.SetLength(static_cast<uint32_t>(m_backWidth * m_backHeight * 4));
  // Every size change wipes the picture. The viewport and scissor rectangles are left for the
  // caller to update.
  std::memset(m_backBuffer.Ptr(), 0, m_backBuffer.Length());
}

void qenRHIStateNull::Resize() {
  const int32_t width = qenPlatform::cApp->GetWindowWidth();
  const int32_t height = qenPlatform::cApp->GetWindowHeight();
  // A minimised window can report 0, and then the old back buffer and its contents are kept. The
  // entry below shows the size in force, not the one asked for.
  if (width > 0 && height > 0) {
    SetBackBufferSize(width, height);
  }
  qenRHINull::Record("Resize", Args("%d, %d", m_backWidth, m_backHeight));
}

void qenRHIStateNull::SwapBuffers() {
  // Presenting belongs to a thread other than the game thread.
  QEN_ASSERT(!qen::cEngine->InGameThread());
  qenRHINull::Record("SwapBuffers", qenStr());
  // The back buffer keeps its contents across a swap, so it can still be read afterwards.
  m_frameCount++;
}

// Size of whatever is being drawn to: the bound target, or the back buffer if there is none.
// ResetScissorRect builds on these two.
int32_t qenRHIStateNull::TargetWidth() const { return m_pBoundTarget ? m_pBoundTarget->Width() : m_backWidth; }
int32_t qenRHIStateNull::TargetHeight() const { return m_pBoundTarget ? m_pBoundTarget->Height() : m_backHeight; }

// Colour is written to the bytes, whereas depth and stencil flags are merely logged. The whole
// surface is filled, whatever the viewport and scissor say.
void qenRHIStateNull::Clear(uint32_t clearFlags) {
  qenRHINull::Record("Clear", Args("%u", clearFlags));
  // With colour writes masked off a clear must not change any pixel, so the mask is honoured here
  // as well.
  if ((clearFlags & RCLEAR_COLOR) == 0 || !m_bColorMask) {
    return;
  }
  if (m_pBoundTarget == nullptr) {
    uint8_t texel[16];
    ClearTexel(PF_RGBA8, m_clearColor, texel);
    for (uint32_t at = 0; at + 4 <= m_backBuffer.Length(); at += 4) {
      std::memcpy(m_backBuffer.Ptr() + at, texel, 4);
    }
    return;
  }
  for (int32_t i = 0; i < RHI_MAX_COLORATTACHMENTS; i++) {
    // Bit i of the mask from BindRenderTarget selects attachment i: a mask of 5 clears attachments
    // 0 and 2.
    if ((m_boundMask & (1u << i)) == 0) {
      continue;
    }
    // The cast gives null for an empty slot and for textures that are not 2D, and both are
    // skipped.
    if (auto* texture = dynamic_cast<qenRHI2DTextureNull*>(m_pBoundTarget->GetColorAttachment(i))) {
      uint8_t texel[16];
      // The texel is built anew for each attachment, since their formats can differ.
      const uint32_t n = ClearTexel(texture->GetPixelFormat(), m_clearColor, texel);
      texture->FillLevel0(texel, n);
    }
  }
}

void qenRHIStateNull::Finish() { qenRHINull::Record("Finish", qenStr()); }

void qenRHIStateNull::SetClearColor(float r, float g, float b, float a) {
  // An equal colour is not logged again. The four components count as one value, so a change in
  // one logs all of them.
  if (m_clearColor[0] == r && m_clearColor[1] == g && m_clearColor[2] == b && m_clearColor[3] == a) {
    return;
  }
  m_clearColor[0] = r;
  m_clearColor[1] = g;
  m_clearColor[2] = b;
  m_clearColor[3] = a;
  qenRHINull::Record("SetClearColor", FloatsText(m_clearColor, 4));
}

// Empties every unit and returns to unit 0. Logged on each call, even if nothing was bound.
void qenRHIStateNull::ResetTextureUnits() {
  for (textureUnit_t& unit : m_textureUnits) {
    unit = textureUnit_t{};
  }
  m_currentUnit = 0;
  qenRHINull::Record("ResetTextureUnits", qenStr());
}

// Generates a setter that returns early on an unchanged value. #method turns the method name into
// the log name, so the two cannot drift apart.
#define QEN_NULL_SET_BOOL(method, member)                   \
  void qenRHIStateNull::method(bool enable) {               \
    if (member == enable) {                                 \
      return;                                               \
    }                                                       \
    member = enable;                                        \
    qenRHINull::Record(#method, Args("%d", enable ? 1 : 0)); \
  }

// Init sets all of these flags to false, so the first entry for any of them is a call that enables
// it.
QEN_NULL_SET_BOOL(SetBlend, m_bBlend)
QEN_NULL_SET_BOOL(SetDepthTest, m_bDepthTest)
QEN_NULL_SET_BOOL(SetCull, m_bCull)
QEN_NULL_SET_BOOL(SetScissor, m_bScissor)
QEN_NULL_SET_BOOL(SetStencilTest, m_bStencilTest)
QEN_NULL_SET_BOOL(SetMultisample, m_bMultisample)
#undef QEN_NULL_SET_BOOL

#define QEN_NULL_SET_INT(method, member)          \
  void qenRHIStateNull::method(int32_t value) {   \
    if (member == value) {                        \
      return;                                     \
    }                                             \
    member = value;                               \
    qenRHINull::Record(#method, Args("%d", value)); \
  }

QEN_NULL_SET_INT(SetDepthFunc, m_depthFunc)
QEN_NULL_SET_INT(SetCullMode, m_cullFace)
QEN_NULL_SET_INT(SetPolygonMode, m_polygonMode)
QEN_NULL_SET_INT(SetClearStencil, m_clearStencil)
#undef QEN_NULL_SET_INT

void qenRHIStateNull::SetBlendFunc(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha) {
  // One entry covers all four factors and is written if at least one of them differs.
  if (m_blendSrcColor == srcColor && m_blendDstColor == dstColor && m_blendSrcAlpha == srcAlpha &&
      m_blendDstAlpha == dstAlpha) {
    return;
  }
  m_blendSrcColor = srcColor;
  m_blendDstColor = dstColor;
  m_blendSrcAlpha = srcAlpha;
  m_blendDstAlpha = dstAlpha;
  qenRHINull::Record("SetBlendFunc", Args("%d, %d, %d, %d", srcColor, dstColor, srcAlpha, dstAlpha));
}

void qenRHIStateNull::SetDepthMask(int32_t mask) {
  // Exactly 1 enables writing; any other number, 2 or -1 included, turns it off. The log shows the
  // resulting 0 or 1 and not the argument.
  const bool write = mask == 1;
  if (m_bDepthMask == write) {
    return;
  }
  m_bDepthMask = write;
  qenRHINull::Record("SetDepthMask", Args("%d", write ? 1 : 0));
}

// Follows the same rule as SetDepthMask, but this flag also has an effect: Clear leaves the colour
// bytes alone while it is off.
void qenRHIStateNull::SetColorMask(int32_t mask) {
  const bool write = mask == 1;
  if (m_bColorMask == write) {
    return;
  }
  m_bColorMask = write;
  qenRHINull::Record("SetColorMask", Args("%d", write ? 1 : 0));
}

void qenRHIStateNull::SetStencilMask(uint32_t mask) {
  if (m_stencilWriteMask == mask) {
    return;
  }
  m_stencilWriteMask = mask;
  qenRHINull::Record("SetStencilMask", Args("%u", mask));
}

void qenRHIStateNull::SetLineWidth(float width) {
  if (m_lineWidth == width) {
    return;
  }
  m_lineWidth = width;
  qenRHINull::Record("SetLineWidth", Args("%g", static_cast<double>(width)));
}

void qenRHIStateNull::SetDepthRange(float zNear, float zFar) {
  // Values are stored as given, with no clamping or ordering of near and far.
  if (m_depthRange[0] == zNear && m_depthRange[1] == zFar) {
    return;
  }
  m_depthRange[0] = zNear;
  m_depthRange[1] = zFar;
  qenRHINull::Record("SetDepthRange", FloatsText(m_depthRange, 2));
}

void qenRHIStateNull::SetClearDepth(float depth) {
  if (m_clearDepth == depth) {
    return;
  }
  m_clearDepth = depth;
  qenRHINull::Record("SetClearDepth", Args("%g", static_cast<double>(depth)));
}

void qenRHIStateNull::SetTextureUnit(int32_t unit) {
  // An invalid unit is ignored without a log entry, which keeps m_currentUnit usable as an index
  // for BindTexture and UnbindTexture.
  if (unit < 0 || unit >= MAX_TEXTURE_UNITS || unit == m_currentUnit) {
    return;
  }
  m_currentUnit = unit;
  qenRHINull::Record("SetTextureUnit", Args("%d", unit));
}

// The rectangle is stored unchecked, so it may be negative or reach outside the surface.
// ReadPixels uses it as the area to read and deals with such cases itself.
void qenRHIStateNull::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (m_viewport[0] == x && m_viewport[1] == y && m_viewport[2] == width && m_viewport[3] == height) {
    return;
  }
  m_viewport[0] = x;
  m_viewport[1] = y;
  m_viewport[2] = width;
  m_viewport[3] = height;
  qenRHINull::Record("SetViewport", Args("%d, %d, %d, %d", x, y, width, height));
}

// Goes through SetViewport, so nothing is logged if the viewport already covers the back buffer.
void qenRHIStateNull::ResetViewport() { SetViewport(0, 0, m_backWidth, m_backHeight); }

void qenRHIStateNull::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  // While scissoring is off the rectangle is neither stored nor logged, so SetScissor(true) has to
  // come first.
  if (!m_bScissor) {
    return;
  }
  if (m_scissor[0] == x && m_scissor[1] == y && m_scissor[2] == width && m_scissor[3] == height) {
    return;
  }
  m_scissor[0] = x;
  m_scissor[1] = y;
  m_scissor[2] = width;
  m_scissor[3] = height;
  qenRHINull::Record("SetScissorRect", Args("%d, %d, %d, %d", x, y, width, height));
}

// Covers the current target in full. Unlike SetScissorRect it works with scissoring off and logs
// on each call.
void qenRHIStateNull::ResetScissorRect() {
  m_scissor[0] = 0;
  m_scissor[1] = 0;
  m_scissor[2] = TargetWidth();
  m_scissor[3] = TargetHeight();
  qenRHINull::Record("ResetScissorRect", Args("%d, %d", m_scissor[2], m_scissor[3]));
}

void qenRHIStateNull::SetStencilFuncOp(int32_t funcA, int32_t funcB, int32_t ref, uint32_t mask, int32_t failA,
                                       int32_t depthFailA, int32_t passA, int32_t failB, int32_t depthFailB,
                                       int32_t passB) {
  // Storing and comparing are left to StoreStencilFuncOp; a false result ends the call without a
  // log entry.
  if (!StoreStencilFuncOp(funcA, funcB, ref, mask, failA, depthFailA, passA, failB, depthFailB, passB)) {
    return;
  }
  qenRHINull::Record("SetStencilFuncOp", Args("%d, %d, %d, %u, %d, %d, %d, %d, %d, %d", funcA, funcB, ref, mask,
                                              failA, depthFailA, passA, failB, depthFailB, passB));
}

qenRHI1DTexture* qenRHIStateNull::Create1DTexture(const void* data, int32_t wrap, int32_t filter,
                                                  int32_t pixelFormat, uint32_t attributeFlags, int32_t width) {
  QEN_ASSERT(qenRHI::IsValidPixelFormat(pixelFormat));
  // Has to come before the format table is used, because pixelFormat is its index.
  if (!qenRHI::IsValidPixelFormat(pixelFormat)) {
    return nullptr;
  }
  QEN_ASSERT(!qenRHI::g_pixelFormatInfo[pixelFormat].bDepth);
  qenRHINull::Record("Create1DTexture", Args("%d, %d", pixelFormat, width));
  // The texture is created with m_textures as its owner list, and NextHandle supplies the number
  // under which later log entries name it.
  return new qenRHI1DTextureNull(&m_textures, data, wrap, filter, pixelFormat, attributeFlags, width, NextHandle());
}

qenRHI2DTexture* qenRHIStateNull::Create2DTexture(const void* data, int32_t wrap, int32_t filter,
                                                  int32_t pixelFormat, uint32_t attributeFlags, int32_t width,
                                                  int32_t height, int32_t samples, int32_t mips, int32_t layers) {
  QEN_ASSERT(qenRHI::IsValidPixelFormat(pixelFormat));
  if (!qenRHI::IsValidPixelFormat(pixelFormat)) {
    return nullptr;
  }
  // Samples, mips and layers are logged after clamping, so a request for 0 mips shows as 1. Width
  // and height appear as they were passed.
  qenRHINull::Record("Create2DTexture", Args("%d, %d, %d, %d, %d, %d", pixelFormat, width, height, AtLeast1(samples),
                                             AtLeast1(mips), AtLeast1(layers)));
  return new qenRHI2DTextureNull(&m_textures, data, wrap, filter, pixelFormat, attributeFlags, width, height,
                                 samples, mips, layers, NextHandle());
}

qenRHI3DTexture* qenRHIStateNull::Create3DTexture(const void* data, int32_t wrap, int32_t filter,
                                                  int32_t pixelFormat, uint32_t /*ignored*/, int32_t width,
                                                  int32_t height, int32_t depth) {
  QEN_ASSERT(qenRHI::IsValidPixelFormat(pixelFormat));
  if (!qenRHI::IsValidPixelFormat(pixelFormat)) {
    return nullptr;
  }
  // The dimensions are logged as passed; the texture's constructor raises them to at least 1.
  qenRHINull::Record("Create3DTexture", Args("%d, %d, %d, %d", pixelFormat, width, height, depth));
  return new qenRHI3DTextureNull(&m_textures, data, wrap, filter, pixelFormat, width, height, depth, NextHandle());
}

qenRHICubeMapTexture* qenRHIStateNull::CreateCubeMapTexture(const void* const* faceData, int32_t wrap,
                                                            int32_t filter, int32_t pixelFormat, uint32_t /*ignored*/,
                                                            int32_t width, int32_t height) {
  QEN_ASSERT(qenRHI::IsValidPixelFormat(pixelFormat));
  if (!qenRHI::IsValidPixelFormat(pixelFormat)) {
    return nullptr;
  }
  qenRHINull::Record("CreateCubeMapTexture", Args("%d, %d, %d", pixelFormat, width, height));
  // The face pointers are read during construction, so the caller may free the images afterwards.
  return new qenRHICubeMapTextureNull(&m_textures, faceData, wrap, filter, pixelFormat, width, height,
                                      NextHandle());
}

void qenRHIStateNull::BindTexture(qenRHITexture* pTexture) {
  QEN_ASSERT(pTexture);
  QEN_ASSERT(m_currentUnit >= 0 && m_currentUnit < MAX_TEXTURE_UNITS);
  if (pTexture == nullptr || m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
    return;
  }
  textureUnit_t& unit = m_textureUnits[m_currentUnit];
  // The handle is compared along with the pointer, because a new texture can occupy the address of
  // a deleted one and must still count as a new binding.
  if (unit.pTexture == pTexture && unit.nativeHandle == pTexture->GetNativeHandle()) {
    return;
  }
  unit.pTexture = pTexture;
  unit.nativeHandle = pTexture->GetNativeHandle();
  qenRHINull::Record("BindTexture", Args("%d, %u", m_currentUnit, unit.nativeHandle));
}

void qenRHIStateNull::UnbindTexture(qenRHITexture* pTexture) {
  if (pTexture == nullptr || m_currentUnit < 0 || m_currentUnit >= MAX_TEXTURE_UNITS) {
    return;
  }
  textureUnit_t& unit = m_textureUnits[m_currentUnit];
  // Acts on the current unit alone, and just if this texture is bound there, so it cannot remove
  // another texture's binding.
  if (unit.pTexture != pTexture) {
    return;
  }
  unit = textureUnit_t{};
  qenRHINull::Record("UnbindTexture", Args("%d", m_currentUnit));
}

qenRHIBuffer* qenRHIStateNull::CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize,
                                                  int32_t usage) {
  // Multiplied in 64 bits: 65536 elements of 65536 bytes would wrap to 0 in 32 bits and slip past
  // the limit.
  const uint64_t size = static_cast<uint64_t>(count) * elementSize;
  QEN_ASSERT(size <= kMaxResourceBytes);
  qenRHINull::Record("CreateVertexBuffer", Args("%u, %u, %d", count, elementSize, usage));
  // Above the limit the caller still gets a buffer object, but one of size 0, and data is not
  // read.
  return new qenRHIBufferNull(&m_vertexBuffers, data, size <= kMaxResourceBytes ? static_cast<uint32_t>(size) : 0,
                              elementSize, usage);
}

qenRHIBuffer* qenRHIStateNull::CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize,
                                                 int32_t usage) {
  // Indices are 16 or 32 bits wide. The size also serves as element size, from which the draw
  // calls derive a missing count.
  QEN_ASSERT(indexSize == 2 || indexSize == 4);
  const uint64_t size = static_cast<uint64_t>(count) * indexSize;
  QEN_ASSERT(size <= kMaxResourceBytes);
  qenRHINull::Record("CreateIndexBuffer", Args("%u, %u, %d", count, indexSize, usage));
  return new qenRHIBufferNull(&m_indexBuffers, data, size <= kMaxResourceBytes ? static_cast<uint32_t>(size) : 0,
                              indexSize, usage);
}

qenRHIBuffer* qenRHIStateNull::CreatePixelBuffer(const void* data, int32_t rows, int32_t columns,
                                                 int32_t pixelFormat) {
  QEN_ASSERT(qenRHI::IsValidPixelFormat(pixelFormat));
  // An invalid format counts as 0 bytes per block, which avoids the table lookup and leads to an
  // empty buffer.
  const uint64_t bpb = qenRHI::IsValidPixelFormat(pixelFormat)
                           ? static_cast<uint64_t>(qenRHI::g_pixelFormatInfo[pixelFormat].bytesPerBlock)
                           : 0;
  // Negative dimensions are raised to 0 before the cast, since they would otherwise turn into huge
  // unsigned numbers.
  const uint64_t size = static_cast<uint64_t>(std::max(rows, 0)) * static_cast<uint64_t>(std::max(columns, 0)) * bpb;
  QEN_ASSERT(size <= kMaxResourceBytes);
  qenRHINull::Record("CreatePixelBuffer", Args("%d, %d, %d", rows, columns, pixelFormat));
  // Dynamic usage, so that the pixels can be mapped after ReadPixels has filled the buffer.
  return new qenRHIBufferNull(&m_pixelBuffers, data, size <= kMaxResourceBytes ? static_cast<uint32_t>(size) : 0,
                              static_cast<uint32_t>(bpb), RBOU_DYNAMIC);
}

qenSharedPtr<qenRHIUniformBuffer>& qenRHIStateNull::CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                                        const char* structName, uint32_t size,
                                                                        int32_t usage,
                                                                        qenUniformMemberFn_t pGetMemberFunc) {
  qenRHINull::Record("CreateUniformBuffer", Args("%s, %u, %d", structName ? structName : "", size, usage));
  // Replaces whatever out held before and returns the same reference, so the call can be used
  // inside an expression.
  out.Reset(new qenRHIUniformBufferNull(&m_uniformBuffers, structName, size, usage, pGetMemberFunc));
  return out;
}

// Nothing is rasterised: a draw leaves a log entry and no change in any target.
void qenRHIStateNull::DrawArrays(int32_t primitive, const rhiVertexLayoutSet_t* /*pVertexLayoutSet*/,
                                 int32_t nLayouts, int32_t count, int32_t first) {
  qenRHINull::Record("DrawArrays", Args("%d, %d, %d, %d", primitive, nLayouts, count, first));
}

void qenRHIStateNull::DrawElements(int32_t primitive, const rhiVertexLayoutSet_t* pVertexLayoutSet, int32_t nLayouts,
                                   qenRHIBuffer* pIndexBuffer, int32_t count, int32_t first) {
  qenRHIState::DrawElements(primitive, pVertexLayoutSet, nLayouts, pIndexBuffer, count, first);
  // A call without an index buffer or layouts has no effect on the log, so its entries stand for
  // draws with usable input.
  if (pIndexBuffer == nullptr || nLayouts <= 0) {
    return;
  }
  // A count of 0 means the whole buffer: 12 bytes of 2-byte indices give 6. The log shows this
  // resolved number. The element size is tested first to avoid dividing by 0.
  if (count == 0 && pIndexBuffer->GetElementSize() != 0) {
    count = static_cast<int32_t>(pIndexBuffer->GetSize() / pIndexBuffer->GetElementSize());
  }
  qenRHINull::Record("DrawElements", Args("%d, %d, %d, %d", primitive, nLayouts, count, first));
}

void qenRHIStateNull::DrawIndexedGeometry(int32_t primitive, qenRHIBuffer* pVertexBuffer, qenRHIBuffer* pIndexBuffer,
                                          const rhiVertexAttribute_t* /*attributes*/, int32_t numAttributes,
                                          int32_t count, int32_t first) {
  QEN_ASSERT(pVertexBuffer);
  QEN_ASSERT(pIndexBuffer);
  // Both buffers are required here, while DrawElements asks for an index buffer and at least one
  // layout.
  if (pVertexBuffer == nullptr || pIndexBuffer == nullptr) {
    return;
  }
  if (count == 0 && pIndexBuffer->GetElementSize() != 0) {
    count = static_cast<int32_t>(pIndexBuffer->GetSize() / pIndexBuffer->GetElementSize());
  }
  qenRHINull::Record("DrawIndexedGeometry", Args("%d, %d, %d, %d", primitive, numAttributes, count, first));
}

void qenRHIStateNull::DrawInstancedIndexedGeometry(int32_t primitive, const rhiVertexLayoutSet_t* /*pVertexLayoutSet*/,
                                                   int32_t nLayouts, qenRHIBuffer* pIndexBuffer, int32_t instances,
                                                   int32_t count, int32_t first, int32_t firstInstance) {
  QEN_ASSERT(pIndexBuffer);
  if (pIndexBuffer == nullptr) {
    return;
  }
  // Resolves a count of 0 as the other indexed draws do; the number is per instance and is not
  // multiplied by instances.
  if (count == 0 && pIndexBuffer->GetElementSize() != 0) {
    count = static_cast<int32_t>(pIndexBuffer->GetSize() / pIndexBuffer->GetElementSize());
  }
  qenRHINull::Record("DrawInstancedIndexedGeometry",
                     Args("%d, %d, %d, %d, %d, %d", primitive, nLayouts, instances, count, first, firstInstance));
}

qenRHIRenderTarget* qenRHIStateNull::CreateRenderTarget(int32_t width, int32_t height, uint32_t clearFlags,
                                                        int32_t samples) {
  qenRHINull::Record("CreateRenderTarget", Args("%d, %d, %u, %d", width, height, clearFlags, AtLeast1(samples)));
  // Starts without attachments from this call; they are added later through AttachColorTexture.
  return new qenRHIRenderTargetNull(&m_renderTargets, width, height, clearFlags, samples);
}

// Binds without taking ownership and logs on every call, even for the same target. Null selects
// the back buffer and is logged with width 0. The mask decides which attachments Clear fills.
void qenRHIStateNull::BindRenderTarget(qenRHIRenderTarget* target, uint32_t attachmentMask) {
  m_pBoundTarget = target;
  m_boundMask = attachmentMask;
  qenRHINull::Record("BindRenderTarget", Args("%d, %u", target ? target->Width() : 0, attachmentMask));
}

// Called from the target's destructor. Drawing falls back to the back buffer, and no entry is
// written because nobody asked for an unbind.
void qenRHIStateNull::ForgetRenderTarget(const qenRHIRenderTarget* target) {
  if (m_pBoundTarget == target) {
    m_pBoundTarget = nullptr;
    m_boundMask = 0;
  }
}

void qenRHIStateNull::UnbindRenderTarget() {
  m_pBoundTarget = nullptr;
  m_boundMask = 0;
  qenRHINull::Record("UnbindRenderTarget", qenStr());
}

void qenRHIStateNull::Flush() { qenRHINull::Record("Flush", qenStr()); }

// Copies no pixels. The coordinates are logged in parameter order, with both start corners ahead
// of both end corners.
void qenRHIStateNull::BlitFramebuffer(qenRHIRenderTarget* /*target*/, int32_t attachment, uint32_t clearFlags,
                                      int32_t srcX0, int32_t srcY0, int32_t dstX0, int32_t dstY0, int32_t srcX1,
                                      int32_t srcY1, int32_t dstX1, int32_t dstY1) {
  qenRHINull::Record("BlitFramebuffer", Args("%d, %u, %d, %d, %d, %d, %d, %d, %d, %d", attachment, clearFlags, srcX0,
                                             srcY0, dstX0, dstY0, srcX1, srcY1, dstX1, dstY1));
}

// Reads the viewport rectangle from the back buffer as RGBA8. The caller provides the memory,
// width * height * 4 bytes: a viewport of 100 by 50 needs 20000.
void qenRHIStateNull::ReadPixels(void** destination) {
  qenRHINull::Record("ReadPixels", Args("%d, %d, %d, %d", m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]));
  if (destination == nullptr || *destination == nullptr || m_viewport[2] <= 0 || m_viewport[3] <= 0) {
    return;
  }
  // Rows of the viewport, bottom row first; texels outside the back buffer read as 0.
  uint8_t* out = static_cast<uint8_t*>(*destination);
  for (int32_t row = 0; row < m_viewport[3]; row++) {
    for (int32_t col = 0; col < m_viewport[2]; col++) {
      // Output rows are packed to the viewport's width, while the source below steps by the back
      // buffer's width.
      uint8_t* texel = out + (static_cast<size_t>(row) * m_viewport[2] + col) * 4;
      const int32_t x = m_viewport[0] + col;
      const int32_t y = m_viewport[1] + row;
      if (x < 0 || y < 0 || x >= m_backWidth || y >= m_backHeight) {
        std::memset(texel, 0, 4);
      } else {
        std::memcpy(texel, m_backBuffer.Ptr() + (static_cast<size_t>(y) * m_backWidth + x) * 4, 4);
      }
    }
  }
}

qenRHIOcclusionQuery* qenRHIStateNull::CreateOcclusionQuery() {
  qenRHINull::Record("CreateOcclusionQuery", qenStr());
  // Created with m_occlusionQueries as its owner list; the result becomes available after a
  // BeginQuery and EndQuery pair.
  return new qenRHIOcclusionQueryNull(&m_occlusionQueries);
}

qenRHITimerQuery* qenRHIStateNull::CreateTimerQuery() {
  qenRHINull::Record("CreateTimerQuery", qenStr());
  return new qenRHITimerQueryNull(&m_timerQueries);
}
