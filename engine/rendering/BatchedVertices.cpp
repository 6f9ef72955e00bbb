/*
 * Gathers vertices and indices in CPU arrays and draws them in batches from two dynamic GPU
 * buffers. Add calls append to the arrays; Draw uploads what was added since the previous draw,
 * draws it and moves the start marks past it. The first add of a new frame rewinds the counters
 * and, if an add overflowed before, doubles the arrays; Upload then recreates the buffers to
 * match. All state is static and shared by every user of the batch.
 */
#include "engine/rendering/BatchedVertices.h"

#include <cstdlib>
#include <cstring>

#include "engine/common/Delegate.h"
#include "engine/rendering/RenderUtils.h"

namespace {

// Must match the layout of batchedVertex_t: three position floats, two texture coordinates from
// byte 12 and four colour bytes from byte 20.
constexpr rhiVertexAttribute_t kBatchedAttributes[qenBatchedVertices::NUM_ATTRIBUTES] = {
    {0, RVA_FLOAT3, 0, 0, 0, 0},
    {1, RVA_FLOAT2, 12, 0, 0, 0},
    {2, RVA_UBYTE4_NORM, 20, 0, 0, 0},
};

// The owner of the batch's "OnRestart" delegate.
struct batchRestartListener_t {
  void OnRestart() { qenBatchedVertices::OnRestart(); }
};
// Has static lifetime because the delegate keeps a pointer to it and is never removed here.
batchRestartListener_t g_restartListener;

// Uses the capacities the caller has just set and overwrites the pointers, so old arrays must be
// freed first.
void AllocateArrays() {
  qenBatchedVertices::m_pVertices =
      static_cast<batchedVertex_t*>(std::calloc(qenBatchedVertices::m_vertexCapacity, sizeof(batchedVertex_t)));
  qenBatchedVertices::m_pIndices =
      static_cast<uint32_t*>(std::calloc(qenBatchedVertices::m_indexCapacity, sizeof(uint32_t)));
  if (qenBatchedVertices::m_pVertices == nullptr || qenBatchedVertices::m_pIndices == nullptr) {
    // Without storage every add overflows and is dropped.
    std::free(qenBatchedVertices::m_pVertices);
    std::free(qenBatchedVertices::m_pIndices);
    qenBatchedVertices::m_pVertices = nullptr;
    qenBatchedVertices::m_pIndices = nullptr;
    qenBatchedVertices::m_vertexCapacity = 0;
    qenBatchedVertices::m_indexCapacity = 0;
  }
}

// Leaves the capacities alone. The caller must change them or allocate again, or the next add
// would pass its bounds check and write through null.
void FreeArrays() {
  std::free(qenBatchedVertices::m_pVertices);
  std::free(qenBatchedVertices::m_pIndices);
  qenBatchedVertices::m_pVertices = nullptr;
  qenBatchedVertices::m_pIndices = nullptr;
}

// Also forgets the last drawn range, so a draw without new indices cannot repeat one from before
// the rewind.
void ClearCounters() {
  qenBatchedVertices::m_numVertices = 0;
  qenBatchedVertices::m_numIndices = 0;
  qenBatchedVertices::m_firstVertex = 0;
  qenBatchedVertices::m_firstIndex = 0;
  qenBatchedVertices::m_lastDrawCount = 0;
  qenBatchedVertices::m_lastDrawFirst = 0;
}

// Does no bounds check; each caller must have made sure that there is room.
void StoreVertex(float x, float y, float z, float u, float v, qenColor_t color) {
  batchedVertex_t& vertex = qenBatchedVertices::m_pVertices[qenBatchedVertices::m_numVertices++];
  vertex = batchedVertex_t{x, y, z, u, v, color.r, color.g, color.b, color.a};
}

// Runs Init while the program's globals are initialised, so adding needs no explicit set-up call.
[[maybe_unused]] const bool g_batchInitialised = [] {
  qenBatchedVertices::Init();
  return true;
}();

}  // namespace

const rhiVertexAttribute_t* qenBatchedVertices::GetAttributes() { return kBatchedAttributes; }

// May be called again: it discards the old arrays and buffers and starts from the initial
// capacity, while the static flag keeps the restart delegate from being added twice.
void qenBatchedVertices::Init() {
  static bool subscribed = false;
  FreeArrays();
  DropBuffers();
  m_baseCapacity = START_CAPACITY;
  m_vertexCapacity = START_CAPACITY;
  // A quad takes 4 vertices and 6 indices, hence 3/2 indices per vertex.
  m_indexCapacity = START_CAPACITY * 3 / 2;
  AllocateArrays();
  ClearCounters();
  m_lastFrame = 0;
  m_bOverflow = false;
  if (!subscribed) {
    subscribed = true;
    AddDelegate(EngineEvents(), qenMakeDelegate(&g_restartListener, &batchRestartListener_t::OnRestart, "OnRestart"));
  }
}

void qenBatchedVertices::Shutdown() {
  ClearCounters();
  FreeArrays();
  // Zero capacities make a later add overflow instead of writing through the freed arrays.
  m_vertexCapacity = 0;
  m_indexCapacity = 0;
  DropBuffers();
}

void qenBatchedVertices::DropBuffers() {
  ReleaseBuffer(m_pVertexBuffer);
  ReleaseBuffer(m_pIndexBuffer);
}

void qenBatchedVertices::CheckNewFrame() {
  if (qenRHI::cState == nullptr) {
    return;
  }
  const uint64_t frame = qenRHI::cState->GetFrameCount();
  if (frame == m_lastFrame) {
    return;
  }
  m_lastFrame = frame;
  ClearCounters();
  // Growth waits for a new frame because the arrays are then empty and need no copying. It doubles
  // once however many adds overflowed: a base of 1000 becomes 2000 vertices and 3000 indices.
  if (m_bOverflow) {
    m_bOverflow = false;
    m_baseCapacity *= 2;
    FreeArrays();
    m_vertexCapacity = m_baseCapacity;
    m_indexCapacity = m_baseCapacity * 3 / 2;
    AllocateArrays();
  }
}

void qenBatchedVertices::AddVertex(float x, float y, float z, float u, float v, qenColor_t color) {
  CheckNewFrame();
  if (m_numVertices >= m_vertexCapacity) {
    m_bOverflow = true;
    return;
  }
  StoreVertex(x, y, z, u, v, color);
}

// Takes indices relative to the first vertex not yet drawn: with m_firstVertex at 40, (0, 1, 2) is
// stored as 40, 41, 42. A triangle that would exactly fill the array is refused too.
void qenBatchedVertices::AddTriangle(uint32_t a, uint32_t b, uint32_t c) {
  CheckNewFrame();
  if (m_numIndices + 3 >= m_indexCapacity) {
    m_bOverflow = true;
    return;
  }
  m_pIndices[m_numIndices++] = a + m_firstVertex;
  m_pIndices[m_numIndices++] = b + m_firstVertex;
  m_pIndices[m_numIndices++] = c + m_firstVertex;
}

void qenBatchedVertices::AddLine(float x0, float y0, float z0, float x1, float y1, float z1, qenColor_t color0,
                                 qenColor_t color1) {
  CheckNewFrame();
  // Both vertices must fit too, or the line's indices would name vertices never stored.
  if (m_numIndices + 2 >= m_indexCapacity || m_numVertices + 2 > m_vertexCapacity) {
    m_bOverflow = true;
    return;
  }
  // The index is taken before StoreVertex advances the counter, so it names the vertex about to be
  // stored. It is absolute, unlike the arguments of AddTriangle.
  m_pIndices[m_numIndices++] = m_numVertices;
  StoreVertex(x0, y0, z0, 0.0f, 0.0f, color0);
  m_pIndices[m_numIndices++] = m_numVertices;
  StoreVertex(x1, y1, z1, 0.0f, 0.0f, color1);
}

void qenBatchedVertices::AddQuad(float x, float y, float z, float width, float height, float uLeft, float vTop,
                                 float uRight, float vBottom, qenColor_t color) {
  CheckNewFrame();
  const uint32_t m = m_numVertices;
  // Tests both arrays before storing anything, so a quad is added whole or not at all.
  if (!(m + 4 < m_vertexCapacity && m_numIndices + 6 < m_indexCapacity)) {
    m_bOverflow = true;
    return;
  }
  StoreVertex(x, y, z, uLeft, vTop, color);
  StoreVertex(x + width, y, z, uRight, vTop, color);
  StoreVertex(x, y + height, z, uLeft, vBottom, color);
  StoreVertex(x + width, y + height, z, uRight, vBottom, color);
  // The corners are stored as left and right at y, then left and right at y + height. Both
  // triangles share the middle diagonal and wind the same way; m = 8 gives 8, 10, 9 and 9, 10, 11.
  const uint32_t indices[6] = {m, m + 2, m + 1, m + 1, m + 2, m + 3};
  for (uint32_t index : indices) {
    m_pIndices[m_numIndices++] = index;
  }
}

void qenBatchedVertices::Upload() {
  if (m_firstVertex == m_numVertices && m_firstIndex == m_numIndices) {
    return;
  }
  if (qenRHI::cState == nullptr) {
    return;
  }
  // After the arrays have grown, the old buffer no longer has the same element count and is
  // replaced. The index buffer is handled the same way.
  if (m_pVertexBuffer != nullptr &&
      m_pVertexBuffer->GetSize() / sizeof(batchedVertex_t) != static_cast<uint64_t>(m_vertexCapacity)) {
    ReleaseBuffer(m_pVertexBuffer);
  }
  if (m_pVertexBuffer == nullptr) {
    m_pVertexBuffer = qenRHI::cState->CreateVertexBuffer(m_pVertices, m_vertexCapacity, sizeof(batchedVertex_t),
                                                         RBOU_DYNAMIC);
    // Takes the batch's own reference, which ReleaseBuffer gives up later.
    if (m_pVertexBuffer != nullptr) {
      m_pVertexBuffer->AddRef();
    }
  }
  if (m_pIndexBuffer != nullptr &&
      m_pIndexBuffer->GetSize() / sizeof(uint32_t) != static_cast<uint64_t>(m_indexCapacity)) {
    ReleaseBuffer(m_pIndexBuffer);
  }
  if (m_pIndexBuffer == nullptr) {
    m_pIndexBuffer = qenRHI::cState->CreateIndexBuffer(m_pIndices, m_indexCapacity, sizeof(uint32_t), RBOU_DYNAMIC);
    if (m_pIndexBuffer != nullptr) {
      m_pIndexBuffer->AddRef();
    }
  }
  if (m_pVertexBuffer != nullptr && m_numVertices > m_firstVertex) {
    // Only the range added since the last draw is written, so data used by earlier draws of this
    // frame stays as it was.
    const uint32_t count = m_numVertices - m_firstVertex;
    void* target = m_pVertexBuffer->Map(RBMM_WRITE, true, count * static_cast<uint32_t>(sizeof(batchedVertex_t)),
                                        m_firstVertex * static_cast<uint32_t>(sizeof(batchedVertex_t)));
    if (target != nullptr) {
      std::memcpy(target, m_pVertices + m_firstVertex, count * sizeof(batchedVertex_t));
    }
    m_pVertexBuffer->Unmap();
  }
  if (m_pIndexBuffer != nullptr && m_numIndices > m_firstIndex) {
    const uint32_t count = m_numIndices - m_firstIndex;
    void* target = m_pIndexBuffer->Map(RBMM_WRITE, true, count * static_cast<uint32_t>(sizeof(uint32_t)),
                                       m_firstIndex * static_cast<uint32_t>(sizeof(uint32_t)));
    if (target != nullptr) {
      std::memcpy(target, m_pIndices + m_firstIndex, count * sizeof(uint32_t));
    }
    m_pIndexBuffer->Unmap();
  }
}

void qenBatchedVertices::Draw(int32_t primitive) {
  const uint32_t pendingVertices = m_numVertices - m_firstVertex;
  const uint32_t pendingIndices = m_numIndices - m_firstIndex;
  const uint32_t smallest = primitive == RPT_LINES ? 1 : 2;
  // Too few vertices or indices for one primitive: the start marks do not move, so the data waits
  // for a later draw. Zero passes, because a draw without new indices repeats the last range.
  if ((pendingVertices >= 1 && pendingVertices <= smallest) || (pendingIndices >= 1 && pendingIndices <= smallest)) {
    return;
  }
  Upload();
  // Repeats the previous range unless new indices are pending, so the same geometry can be drawn
  // again without being added again.
  int32_t count = m_lastDrawCount;
  int32_t first = m_lastDrawFirst;
  if (pendingIndices != 0) {
    count = static_cast<int32_t>(pendingIndices);
    first = static_cast<int32_t>(m_firstIndex);
  }
  // An empty range would mean "the whole index buffer" to the RHI: nothing to draw.
  if (count != 0 && m_pVertexBuffer != nullptr && m_pIndexBuffer != nullptr && qenRHI::cState != nullptr) {
    // Bounds come from the CPU arrays, which stay filled after the upload.
    if (qenDrawBounds::IsOpen()) {
      qenDrawBounds::AddIndexed(m_pVertices, sizeof(batchedVertex_t), m_pIndices, first, count);
    }
    qenRHI::cState->DrawIndexedGeometry(primitive, m_pVertexBuffer, m_pIndexBuffer, kBatchedAttributes,
                                        NUM_ATTRIBUTES, count, first);
  }
  // Moves on even if nothing could be drawn, so a batch without buffers is dropped instead of
  // being retried.
  m_firstVertex = m_numVertices;
  m_firstIndex = m_numIndices;
  m_lastDrawCount = count;
  m_lastDrawFirst = first;
}

void qenBatchedVertices::DrawTriangles() { Draw(RPT_TRIANGLES); }

void qenBatchedVertices::DrawLines() { Draw(RPT_LINES); }

// Gives up the GPU buffers and pending geometry but keeps the CPU arrays and their capacity; the
// next Upload with data creates new buffers.
void qenBatchedVertices::OnRestart() {
  DropBuffers();
  ClearCounters();
  m_lastFrame = 0;
}
