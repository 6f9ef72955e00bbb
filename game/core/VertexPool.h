#pragma once
// The game's one store of dynamic geometry: the scene lists, the automap, HUD widgets,
// game-state screens, animated 2D sequences and menus append 36-byte vertices and
// triangles and flush them as one indexed draw with whatever shader, textures and state
// they have bound. Each RHI frame starts empty at its first add; a frame that ran out of
// room is drawn without what was dropped, and the next frame starts with twice the room.
//
// Writers count their triangle corners from their own first vertex since the last flush
// (4 per quad). Adding and flushing may sit in different render commands as long as they
// run in that order within one frame.
//
// Threading: the thread that executes render commands only; nothing is locked.

#include <cstdint>

#include "engine/framework/base/Stats.h"
#include "engine/rhi/RHI.h"


// One vertex as the GPU reads it (the pool's vertex layout).
struct qenSkarnPoolVertex {
  float x, y, z;
  float u, v;
  uint8_t color[4];  // a colour, or for art tiles: shade, alpha, palette, 0
  int32_t tile[3];   // the three tile words of art-tile drawing
};
static_assert(sizeof(qenSkarnPoolVertex) == 36, "pool vertices are 36 bytes");

class qenSkarnVertexPoolLocal {
 public:
  static constexpr uint32_t START_VERTICES = 16384;
  static constexpr int32_t NUM_ATTRIBUTES = 6;

  // Empty, at the start capacities, subscribed to "OnRestart".
  qenSkarnVertexPoolLocal();
  ~qenSkarnVertexPoolLocal();
  qenSkarnVertexPoolLocal(const qenSkarnVertexPoolLocal&) = delete;
  qenSkarnVertexPoolLocal& operator=(const qenSkarnVertexPoolLocal&) = delete;

  // Empties the pool when the RHI frame counter has moved, growing it first when the
  // last frame overflowed. Every add runs it.
  void CheckFrame();

  void AddVertex(const qenSkarnPoolVertex& vertex) {
    CheckFrame();
    if (m_numVertices < m_vertexCapacity) {
      m_pVertices[m_numVertices++] = vertex;
      StatVertexCount().Set(static_cast<int32_t>(m_numVertices));
    } else {
      m_bOverflow = true;
    }
  }

  // Corners relative to the first vertex of the current batch. A triangle that names a
  // vertex not stored this frame (dropped for lack of room) is dropped as well.
  void AddTriangle(uint32_t a, uint32_t b, uint32_t c);

  // Uploads what was added since the last flush and draws its triangles; with nothing
  // new it draws the last range again. One or two pending vertices or indices wait.
  void Flush();

  // "OnRestart": the GPU buffers went with the old device; counts start over.
  void Restart();

  // Back to the state after construction (tests).
  void ResetForTests();

  static qenStatGroup& StatGroup();
  static qenStatSimpleCounter& StatVertexCountMax();
  static qenStatSimpleCounter& StatIndexCountMax();
  static qenStatSimpleCounter& StatVertexCount();
  static qenStatSimpleCounter& StatIndexCount();

  static const rhiVertexAttribute_t* GetAttributes();

  // Inspection (tests, diagnostics).
  uint32_t GetVertexCount() const { return m_numVertices; }
  uint32_t GetIndexCount() const { return m_numIndices; }
  uint32_t GetVertexCapacity() const { return m_vertexCapacity; }
  uint32_t GetIndexCapacity() const { return m_indexCapacity; }
  uint32_t GetBatchFirstVertex() const { return m_firstVertex; }
  uint32_t GetBatchFirstIndex() const { return m_firstIndex; }
  bool HasOverflowed() const { return m_bOverflow; }
  const qenSkarnPoolVertex* GetVertices() const { return m_pVertices; }
  const uint32_t* GetIndices() const { return m_pIndices; }
  qenRHIBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }
  qenRHIBuffer* GetIndexBuffer() const { return m_pIndexBuffer; }

 private:
  void Upload();
  void Allocate();
  void FreeArrays();
  void DropBuffers();
  void ClearCounts();
  void StoreCapacities();

  uint32_t m_firstVertex = 0;
  uint32_t m_firstIndex = 0;
  // Counted references held by hand, so that no destructor touches the RHI at exit.
  qenRHIBuffer* m_pVertexBuffer = nullptr;
  qenRHIBuffer* m_pIndexBuffer = nullptr;
  uint32_t m_vertexCapacity = 0;
  uint32_t m_indexCapacity = 0;
  uint32_t m_lastDrawCount = 0;
  uint32_t m_lastDrawFirst = 0;
  uint64_t m_frameStamp = 0;
  uint32_t m_growthSize = START_VERTICES;
  bool m_bOverflow = false;
  qenSkarnPoolVertex* m_pVertices = nullptr;
  uint32_t* m_pIndices = nullptr;
  uint32_t m_numVertices = 0;
  uint32_t m_numIndices = 0;
};

// The one pool.
qenSkarnVertexPoolLocal& VertexPool();
