// Vertex, index, pixel and uniform buffers.

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rhi/d3d11/D3D11RHI.h"

namespace {

// Read from the context on each call and not cached, because Shutdown releases the device and
// clears the pointer.
ID3D11Device* Device() { return qenRHID3D11::Context().m_pDevice; }
ID3D11DeviceContext* Immediate() { return qenRHID3D11::Context().m_pImmediateContext; }

// discard matters only for writing. A mode other than read or write maps for both.
D3D11_MAP PixelMapType(int32_t mode, bool discard) {
  if (mode == RBMM_READ) {
    return D3D11_MAP_READ;
  }
  if (mode == RBMM_WRITE) {
    return discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
  }
  return D3D11_MAP_READ_WRITE;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Vertex and index buffers.

qenD3D11Buffer::qenD3D11Buffer(qenRefResourceList* owner, const void* data, uint32_t count, uint32_t stride,
                               int32_t usage, UINT bindFlags)
    : qenRHIBuffer(owner, usage, count * stride, stride), m_bindFlags(bindFlags) {
  D3D11_BUFFER_DESC desc{};
  // The size handed to the base is count * stride: 100 vertices of 32 bytes ask for 3200 bytes.
  desc.ByteWidth = m_size;
  desc.BindFlags = bindFlags;
  // A static buffer gets no CPU access flag, so Map cannot fill it later and its contents belong
  // in data. A dynamic one may be mapped for writing.
  if (usage == RBOU_STATIC) {
    desc.Usage = D3D11_USAGE_DEFAULT;
  } else if (usage == RBOU_DYNAMIC) {
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  } else {
    // Returns before CreateBuffer, which leaves an object without device storage; Map, Unmap and
    // the destructor test m_pBuffer for that case.
    QEN_ASSERT(!"buffer usage must be 0 or 1");
    return;
  }
  D3D11_SUBRESOURCE_DATA initial = {data, 0, 0};
  // With null data no initial block is passed at all, since Direct3D rejects a block whose pointer
  // is null. The contents then start out undefined.
  QEN_D3D11_CHECK("CreateBuffer", Device()->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &m_pBuffer));
}

qenD3D11Buffer::~qenD3D11Buffer() {
  if (m_pBuffer != nullptr) {
    m_pBuffer->Release();
    m_pBuffer = nullptr;
  }
}

// Direct3D 11 maps a whole buffer, not a range, so the result is the mapped base plus offset, and
// length serves only the range check and the zero-fill. The check adds in 64 bits: offset
// 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and pass.
void* qenD3D11Buffer::Map(int32_t mapMode, bool discard, uint32_t length, uint32_t offset) {
  QEN_ASSERT(m_usageType != RBOU_STATIC);
  // The device refuses to map a static buffer, which would be fatal.
  if (m_pBuffer == nullptr || m_usageType == RBOU_STATIC) {
    return nullptr;
  }
  // The zero-fill and the returned pointer stay inside the buffer.
  if (static_cast<uint64_t>(offset) + length > m_size) {
    qenPlatform::cApp->Warning("qenD3D11Buffer::Map: range %u + %u is past the buffer's %u bytes\n", offset, length,
                               m_size);
    return nullptr;
  }
  D3D11_MAP type = D3D11_MAP_READ_WRITE;
  if (mapMode == RBMM_READ) {
    type = D3D11_MAP_READ;
  } else if (mapMode == RBMM_WRITE) {
    // WRITE_DISCARD throws away the whole buffer, however short length is, so only a write that
    // begins at 0 may use it. At offset 256 the map is NO_OVERWRITE even if discard is set; the
    // caller must then keep off bytes the GPU may still be reading.
    type = offset == 0 && discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE;
  }
  QEN_D3D11_CHECK("Map", Immediate()->Map(m_pBuffer, 0, type, 0, &m_mapped));
  if (m_mapped.pData == nullptr) {
    return nullptr;
  }
  uint8_t* bytes = static_cast<uint8_t*>(m_mapped.pData);
  // A discard request past the start kept the old contents, so the requested range is cleared by
  // hand: offset 64 with length 16 zeroes bytes 64 to 79.
  if (discard && offset != 0 && length != 0) {
    std::memset(bytes + offset, 0, length);
  }
  return bytes + offset;
}

// The pointer from Map is dead after this call, and the buffer has to be unmapped before the GPU
// uses the new contents.
void qenD3D11Buffer::Unmap() {
  if (m_pBuffer != nullptr) {
    Immediate()->Unmap(m_pBuffer, 0);
  }
}

// ---------------------------------------------------------------------------------------
// Pixel buffers.

qenD3D11PixelBuffer::qenD3D11PixelBuffer(qenRefResourceList* owner, const void* data, int32_t width, int32_t height,
                                         int32_t pixelFormat)
    : qenRHIBuffer(owner, RBOU_DYNAMIC,
                   qenRHI::IsValidPixelFormat(pixelFormat) && width > 0 && height > 0
                       ? static_cast<uint32_t>(width) * static_cast<uint32_t>(height) *
                             static_cast<uint32_t>(qenRHI::g_pixelFormatInfo[pixelFormat].bytesPerBlock)
                       : 0u,
                   0) {
  // The same test guards the size in the initialiser above, where it keeps an invalid format from
  // indexing the format table. Here it leaves the object without a texture, which MapPixels
  // answers with null.
  if (!qenRHI::IsValidPixelFormat(pixelFormat) || width <= 0 || height <= 0) {
    qenPlatform::cApp->Warning("qenD3D11PixelBuffer::qenD3D11PixelBuffer: no buffer of %i x %i in format %i\n",
                               width, height, pixelFormat);
    return;
  }
  const pixelFormatInfo_t& info = qenRHI::g_pixelFormatInfo[pixelFormat];
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = D3D11FormatOf(pixelFormat).texture;
  desc.SampleDesc = {1, 0};
  // A staging texture can be mapped by the CPU but not bound to the pipeline, so BindFlags stays 0
  // and the GPU reaches it through copies.
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  // Rows are counted in blocks. At 256 x 128, 4 x 4 blocks of 8 bytes give 256 / 4 * 8 = 512 bytes
  // per row and 32 rows, 16384 bytes in all; 1 x 1 blocks of 4 bytes give 1024 bytes per row.
  const UINT rowPitch = static_cast<UINT>(width / info.blockWidth * info.bytesPerBlock);
  D3D11_SUBRESOURCE_DATA initial = {data, rowPitch, static_cast<UINT>(height / info.blockHeight) * rowPitch};
  QEN_D3D11_CHECK("CreateTexture2D",
                  Device()->CreateTexture2D(&desc, data != nullptr ? &initial : nullptr, &m_pTexture));
  // Mapped and released at once for its side effect: the driver's row pitch is known only from a
  // map, and MapPixels stores it in m_elementSize.
  if (m_pTexture != nullptr && MapPixels(RBMM_READ, false) != nullptr) {
    Unmap();
  }
}

qenD3D11PixelBuffer::~qenD3D11PixelBuffer() {
  if (m_pTexture != nullptr) {
    m_pTexture->Release();
    m_pTexture = nullptr;
  }
}

// The interface has no separate pixel map, so Map serves the pixel rows.
void* qenD3D11PixelBuffer::Map(int32_t mapMode, bool discard, uint32_t /*length*/, uint32_t /*offset*/) {
  // The range arguments are ignored: the result points at the first row of the whole texture.
  return MapPixels(mapMode, discard);
}

void* qenD3D11PixelBuffer::MapPixels(int32_t mapMode, bool discard) {
  if (m_pTexture == nullptr) {
    return nullptr;
  }
  QEN_D3D11_CHECK("Map", Immediate()->Map(m_pTexture, 0, PixelMapType(mapMode, discard), 0, &m_mapped));
  // The driver may pad its rows, so code that walks the pixels must step by this pitch and not by
  // width times pixel size.
  m_elementSize = m_mapped.RowPitch;
  return m_mapped.pData;
}

void qenD3D11PixelBuffer::Unmap() {
  if (m_pTexture != nullptr) {
    Immediate()->Unmap(m_pTexture, 0);
  }
}

// ---------------------------------------------------------------------------------------
// Uniform buffers.

qenRHIUniformBufferD3D11::qenRHIUniformBufferD3D11(qenRefResourceList* owner, const char* structName, uint32_t size,
                                                   int32_t usage, qenUniformMemberFn_t pGetMemberFunc)
    : qenRHIUniformBuffer(structName, size, pGetMemberFunc) {
  // A stride of 1 makes the count a byte size. Direct3D 11 takes constant buffers only in
  // multiples of 16 bytes and size is passed on unrounded, so a 68-byte struct has to come in as
  // 80.
  qenD3D11Buffer* storage = new qenD3D11Buffer(owner, nullptr, size, 1, usage, D3D11_BIND_CONSTANT_BUFFER);
  m_pBuffer = storage;
  QEN_ASSERT(m_szStructName.Length() > 0);
  QEN_ASSERT(m_size > 0);
  // CPU copy of the full contents: Update compares new data with it and uploads from it.
  m_shadow.resize(size);
  m_pD3DBuffer = storage->GetBuffer();
}

void* qenRHIUniformBufferD3D11::Map() {
  QEN_ASSERT(m_pD3DBuffer != nullptr);
  if (m_pD3DBuffer == nullptr) {
    return nullptr;
  }
  // The old contents are lost with each map, so whoever maps must write the whole buffer, as
  // Update does.
  QEN_D3D11_CHECK("Map", Immediate()->Map(m_pD3DBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m_mapped));
  return m_mapped.pData;
}

void qenRHIUniformBufferD3D11::Unmap() {
  if (m_pD3DBuffer != nullptr) {
    Immediate()->Unmap(m_pD3DBuffer, 0);
  }
}

void qenRHIUniformBufferD3D11::Update(const void* source, uint32_t offset, uint32_t length) {
  // Zero stands for the full size, which fits only at offset 0: in a 64-byte buffer, offset 16
  // with length 0 becomes 16 + 64 = 80 and is refused below.
  if (length == 0) {
    length = m_size;
  }
  if (source == nullptr || static_cast<uint64_t>(offset) + length > m_size) {
    qenPlatform::cApp->Warning("qenRHIUniformBufferD3D11::Update: range %u + %u is past the %u bytes of \"%s\"\n",
                               offset, length, m_size, m_szStructName.c_str());
    return;
  }
  // Bytes equal to the shadow end the call here, which saves a map and an upload when a value is
  // set again unchanged.
  if (std::memcmp(m_shadow.data() + offset, source, length) == 0) {
    return;
  }
  std::memcpy(m_shadow.data() + offset, source, length);
  void* mapped = Map();
  if (mapped != nullptr) {
    // The discarding map dropped everything, so the whole shadow is copied: changing bytes 16 to
    // 31 of a 64-byte buffer still writes all 64.
    std::memcpy(mapped, m_shadow.data(), m_size);
    Unmap();
  }
}

// ---------------------------------------------------------------------------------------
// State: creation.

qenRHIBuffer* qenRHIStateD3D11::CreateVertexBuffer(const void* data, uint32_t count, uint32_t elementSize,
                                                   int32_t usage) {
  D3D11Stat(D3D11_STAT_VERTEX_BUFFERS).Add(1);
  return new qenD3D11Buffer(&m_vertexBuffers, data, count, elementSize, usage, D3D11_BIND_VERTEX_BUFFER);
}

qenRHIBuffer* qenRHIStateD3D11::CreateIndexBuffer(const void* data, uint32_t count, uint32_t indexSize,
                                                  int32_t usage) {
  D3D11Stat(D3D11_STAT_INDEX_BUFFERS).Add(1);
  return new qenD3D11Buffer(&m_indexBuffers, data, count, indexSize, usage, D3D11_BIND_INDEX_BUFFER);
}

qenRHIBuffer* qenRHIStateD3D11::CreatePixelBuffer(const void* data, int32_t width, int32_t height,
                                                  int32_t pixelFormat) {
  return new qenD3D11PixelBuffer(&m_pixelBuffers, data, width, height, pixelFormat);
}

qenSharedPtr<qenRHIUniformBuffer>& qenRHIStateD3D11::CreateUniformBuffer(qenSharedPtr<qenRHIUniformBuffer>& out,
                                                                         const char* structName, uint32_t size,
                                                                         int32_t usage,
                                                                         qenUniformMemberFn_t pGetMemberFunc) {
  D3D11Stat(D3D11_STAT_UNIFORM_BUFFERS).Add(1);
  qenSharedPtr<qenRHIUniformBuffer> created(
      new qenRHIUniformBufferD3D11(&m_uniformBuffers, structName, size, usage, pGetMemberFunc));
  const qenStr name(structName != nullptr ? structName : "");
  auto* node = m_uniformBuffersByName.Find(name);
  // The first buffer under a name wins. For a name already listed, the one just built is dropped
  // when created goes out of scope, and out receives the listed one, whatever size or usage was
  // asked for this time.
  if (node == nullptr) {
    node = m_uniformBuffersByName.Add(name, created);
  }
  out = node->value;
  return out;
}

// The result is borrowed from the shared pointer in the map, so the caller must not delete it. An
// unknown name gives null.
qenRHIUniformBuffer* qenRHIStateD3D11::FindUniformBuffer(const char* name) {
  auto* node = m_uniformBuffersByName.Find(qenStr(name != nullptr ? name : ""));
  return node != nullptr ? node->value.Get() : nullptr;
}
