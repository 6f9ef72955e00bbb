/*
 * Gathers vertices and triangle indices in CPU arrays during a frame and draws them in batches
 * from two GPU buffers of matching capacity. Adding goes through CheckFrame, which empties the
 * counts when the RHI frame number changes and, after an overflow, reallocates at double size.
 * Flush has Upload copy just the part added since the last flush, draws it, then moves
 * m_firstVertex and m_firstIndex to the end. The next batch is thus written behind the earlier
 * ones, whose data stays untouched.
 */
#include "game/core/VertexPool.h"

#include <cstdlib>
#include <cstring>

#include "engine/common/Delegate.h"
#include "engine/framework/base/Stats.h"
#include "engine/rendering/RenderUtils.h"

namespace {

// The third number is the byte offset inside qenSkarnPoolVertex and must follow its fields: x at
// 0, u at 12, color at 20, the tile words at 24, 28 and 32.
constexpr rhiVertexAttribute_t kPoolAttributes[qenSkarnVertexPoolLocal::NUM_ATTRIBUTES] = {
    {0, RVA_FLOAT3, 0, 0, 0, 0},       {1, RVA_FLOAT2, 12, 0, 0, 0}, {2, RVA_UBYTE4_NORM, 20, 0, 0, 0},
    {3, RVA_INT1, 24, 0, 0, 0},        {4, RVA_INT1, 28, 0, 0, 0},   {5, RVA_INT1, 32, 0, 0, 0},
};

// Creates a dynamic buffer of `count` elements from the CPU copy and holds a reference.
qenRHIBuffer* MakeBuffer(bool vertices, const void* data, uint32_t count, uint32_t elementSize) {
  qenRHIBuffer* buffer = vertices ? qenRHI::cState->CreateVertexBuffer(data, count, elementSize, RBOU_DYNAMIC)
                                  : qenRHI::cState->CreateIndexBuffer(data, count, elementSize, RBOU_DYNAMIC);
  if (buffer != nullptr) {
    buffer->AddRef();
  }
  return buffer;
}

// Drops the buffer when its element count no longer matches the capacity.
void DropIfResized(qenRHIBuffer*& buffer, uint32_t capacity) {
  // After growth from 16384 to 32768 vertices the old buffer still holds 16384 elements, so it is
  // released here and Upload makes one of the new size.
  if (buffer != nullptr && buffer->GetElementSize() != 0 && buffer->GetSize() / buffer->GetElementSize() != capacity) {
    buffer->Release();
    buffer = nullptr;
  }
}

// Writes `length` bytes at `offset`; a zero-length write map is never made, since a back
// end may read it with the discard flag as "replace the whole buffer".
void WriteRange(qenRHIBuffer* buffer, const void* source, uint32_t length, uint32_t offset) {
  if (buffer == nullptr || length == 0) {
    return;
  }
  void* target = buffer->Map(RBMM_WRITE, true, length, offset);
  if (target != nullptr) {
    std::memcpy(target, source, length);
  }
  buffer->Unmap();
}

// Builds the pool during static initialisation, so its restart subscription and its counters do
// not wait for a first add.
[[maybe_unused]] const bool g_poolBuilt = (VertexPool(), true);

}  // namespace

qenSkarnVertexPoolLocal& VertexPool() {
  static qenSkarnVertexPoolLocal s_pool;
  return s_pool;
}

qenStatGroup& qenSkarnVertexPoolLocal::StatGroup() {
  static qenStatGroup s_group("SkarnEX Vertex Pool", "skarn.vertexpool");
  return s_group;
}
qenStatSimpleCounter& qenSkarnVertexPoolLocal::StatVertexCountMax() {
  static qenStatSimpleCounter s_counter("Vertex Count (Max)", &StatGroup());
  return s_counter;
}
qenStatSimpleCounter& qenSkarnVertexPoolLocal::StatIndexCountMax() {
  static qenStatSimpleCounter s_counter("Index Count (Max)", &StatGroup());
  return s_counter;
}
qenStatSimpleCounter& qenSkarnVertexPoolLocal::StatVertexCount() {
  static qenStatSimpleCounter s_counter("Vertex Count (Current)", &StatGroup());
  return s_counter;
}
qenStatSimpleCounter& qenSkarnVertexPoolLocal::StatIndexCount() {
  static qenStatSimpleCounter s_counter("Index Count (Current)", &StatGroup());
  return s_counter;
}

const rhiVertexAttribute_t* qenSkarnVertexPoolLocal::GetAttributes() { return kPoolAttributes; }

qenSkarnVertexPoolLocal::qenSkarnVertexPoolLocal() {
  ResetForTests();
  AddDelegate(EngineEvents(), qenMakeDelegate(this, &qenSkarnVertexPoolLocal::Restart, "OnRestart"));
}

qenSkarnVertexPoolLocal::~qenSkarnVertexPoolLocal() {
  // The RHI may be gone at exit: the buffer references are left to the process.
  FreeArrays();
}

// Also runs as part of the constructor, so it has to work on a pool that owns nothing yet.
// Capacities are published after Allocate, because that sets them to 0 when memory runs out.
void qenSkarnVertexPoolLocal::ResetForTests() {
  DropBuffers();
  FreeArrays();
  m_vertexCapacity = START_VERTICES;
  m_growthSize = START_VERTICES;
  // One and a half indices per vertex is the ratio of quads, 6 indices to 4 vertices: 16384
  // vertices go with 24576 indices.
  m_indexCapacity = START_VERTICES * 3 / 2;
  Allocate();
  StoreCapacities();
  ClearCounts();
  m_frameStamp = 0;
  m_bOverflow = false;
}

void qenSkarnVertexPoolLocal::Allocate() {
  m_pIndices = static_cast<uint32_t*>(std::calloc(m_indexCapacity, sizeof(uint32_t)));
  m_pVertices = static_cast<qenSkarnPoolVertex*>(std::calloc(m_vertexCapacity, sizeof(qenSkarnPoolVertex)));
  if (m_pIndices == nullptr || m_pVertices == nullptr) {
    // Without storage every add overflows and is dropped.
    FreeArrays();
    m_vertexCapacity = 0;
    m_indexCapacity = 0;
  }
}

void qenSkarnVertexPoolLocal::FreeArrays() {
  std::free(m_pVertices);
  std::free(m_pIndices);
  m_pVertices = nullptr;
  m_pIndices = nullptr;
}

void qenSkarnVertexPoolLocal::DropBuffers() {
  ReleaseBuffer(m_pVertexBuffer);
  ReleaseBuffer(m_pIndexBuffer);
}

void qenSkarnVertexPoolLocal::ClearCounts() {
  m_numVertices = 0;
  m_numIndices = 0;
  m_firstVertex = 0;
  m_firstIndex = 0;
  m_lastDrawCount = 0;
  m_lastDrawFirst = 0;
  StatVertexCount().Set(0);
  StatIndexCount().Set(0);
}

void qenSkarnVertexPoolLocal::StoreCapacities() {
  StatVertexCountMax().Set(static_cast<int32_t>(m_vertexCapacity));
  StatIndexCountMax().Set(static_cast<int32_t>(m_indexCapacity));
}

void qenSkarnVertexPoolLocal::CheckFrame() {
  const uint64_t frame = qenRHI::cState != nullptr ? qenRHI::cState->GetFrameCount() : 0;
  if (frame == m_frameStamp) {
    return;
  }
  ClearCounts();
  m_frameStamp = frame;
  // Growing discards the arrays' content, so it waits for a new frame, when the counts are already
  // 0. m_growthSize is kept apart from the capacity because a failed Allocate zeroes the capacity.
  // The first overflow leads to 32768 vertices and 49152 indices.
  if (m_bOverflow) {
    m_growthSize *= 2;
    m_bOverflow = false;
    FreeArrays();
    m_vertexCapacity = m_growthSize;
    m_indexCapacity = m_growthSize * 3 / 2;
    Allocate();
    StoreCapacities();
  }
}

void qenSkarnVertexPoolLocal::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
  CheckFrame();
  if (m_numIndices + 3 >= m_indexCapacity) {
    m_bOverflow = true;
    return;
  }
  // Compared as differences, so that huge corner numbers cannot wrap past the test.
  const uint32_t stored = m_numVertices - m_firstVertex;
  // With a batch starting at vertex 100 and holding 8 vertices, corner 0xFFFFFFFF would wrap to 99
  // in a sum and look stored; compared with 8 it is refused.
  if (a >= stored || b >= stored || c >= stored) {
    m_bOverflow = true;
    return;
  }
  // Stored indices count from the start of the buffer, not of the batch: with the batch at vertex
  // 100, corners 4, 5 and 6 become 104, 105 and 106.
  m_pIndices[m_numIndices++] = m_firstVertex + a;
  m_pIndices[m_numIndices++] = m_firstVertex + b;
  m_pIndices[m_numIndices++] = m_firstVertex + c;
  StatIndexCount().Set(static_cast<int32_t>(m_numIndices));
}

void qenSkarnVertexPoolLocal::Upload() {
  if (m_numVertices == m_firstVertex && m_numIndices == m_firstIndex) {
    return;
  }
  if (qenRHI::cState == nullptr) {
    return;
  }
  DropIfResized(m_pVertexBuffer, m_vertexCapacity);
  if (m_pVertexBuffer == nullptr) {
    m_pVertexBuffer = MakeBuffer(true, m_pVertices, m_vertexCapacity, sizeof(qenSkarnPoolVertex));
  }
  DropIfResized(m_pIndexBuffer, m_indexCapacity);
  if (m_pIndexBuffer == nullptr) {
    m_pIndexBuffer = MakeBuffer(false, m_pIndices, m_indexCapacity, sizeof(uint32_t));
  }
  // Lengths and offsets are in bytes: 8 new vertices from number 100 on write 288 bytes at offset
  // 3600.
  WriteRange(m_pVertexBuffer, m_pVertices + m_firstVertex,
             (m_numVertices - m_firstVertex) * static_cast<uint32_t>(sizeof(qenSkarnPoolVertex)),
             m_firstVertex * static_cast<uint32_t>(sizeof(qenSkarnPoolVertex)));
  WriteRange(m_pIndexBuffer, m_pIndices + m_firstIndex,
             (m_numIndices - m_firstIndex) * static_cast<uint32_t>(sizeof(uint32_t)),
             m_firstIndex * static_cast<uint32_t>(sizeof(uint32_t)));
}

void qenSkarnVertexPoolLocal::Flush() {
  if (m_numVertices == 0) {
    return;
  }
  const uint32_t newVertices = m_numVertices - m_firstVertex;
  const uint32_t newIndices = m_numIndices - m_firstIndex;
  // Too little for a triangle. The batch start stays where it is, so these elements join the next
  // flush.
  if ((newVertices >= 1 && newVertices < 3) || (newIndices >= 1 && newIndices < 3)) {
    return;
  }
  Upload();
  uint32_t count = m_lastDrawCount;
  uint32_t first = m_lastDrawFirst;
  // Without new indices the previous range is kept, so a caller can draw the same triangles again
  // under other state.
  if (newIndices != 0) {
    count = newIndices;
    first = m_firstIndex;
  }
  // A count of 0 would mean "the whole index buffer" to the RHI.
  if (count != 0 && m_pVertexBuffer != nullptr && m_pIndexBuffer != nullptr && qenRHI::cState != nullptr) {
    if (qenDrawBounds::IsOpen()) {
      qenDrawBounds::AddIndexed(m_pVertices, sizeof(qenSkarnPoolVertex), m_pIndices,
                                static_cast<int32_t>(first), static_cast<int32_t>(count));
    }
    qenRHI::cState->DrawIndexedGeometry(RPT_TRIANGLES, m_pVertexBuffer, m_pIndexBuffer, kPoolAttributes,
                                        NUM_ATTRIBUTES, static_cast<int32_t>(count), static_cast<int32_t>(first));
  }
  // The batch starts move on even when the draw was skipped. After 8 vertices and 12 indices added
  // at 100 and 150, the next batch starts at 108 and 162, and the range of 12 indices from 150 is
  // remembered.
  m_firstVertex = m_numVertices;
  m_firstIndex = m_numIndices;
  m_lastDrawCount = count;
  m_lastDrawFirst = first;
}

// The CPU arrays and capacities survive. The next Upload with something to send creates the
// buffers anew from them.
void qenSkarnVertexPoolLocal::Restart() {
  DropBuffers();
  ClearCounts();
  m_frameStamp = 0;
}
