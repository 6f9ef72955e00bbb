#pragma once
// The process-wide immediate-mode batch behind most 2D drawing (text, console, overlay,
// HUD, menus, screen quads, debug lines). Callers append vertices and indices and draw
// the pending part whenever they change texture, program or state; only that part is
// copied to the GPU, through a discarding map, so ranges drawn earlier in the frame stay
// valid. The batch restarts from zero at the first add of each RHI frame; a frame that
// ran out of room drops the add, and the next frame starts with doubled capacities.
//
// Threading: main thread only (render-command bodies or main-thread drawing). All state
// is static; the counters are read directly by callers (for example, to draw only when
// the vertex count is not 0).

#include <cstdint>

#include "engine/common/Color.h"
#include "engine/rhi/RHI.h"

struct batchedVertex_t {
  float x;
  float y;
  float z;
  float u;
  float v;
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;
};
static_assert(sizeof(batchedVertex_t) == 24, "batched vertices are 24 bytes");

class qenBatchedVertices {
 public:
  static constexpr uint32_t START_CAPACITY = 0x8000;
  static constexpr int32_t NUM_ATTRIBUTES = 3;

  // Arrays at the start capacities, counters cleared, "OnRestart" subscribed. Run by a
  // static initialiser; running it again starts over (tests).
  static void Init();
  // Process exit: counters cleared, arrays freed, RHI buffers dropped.
  static void Shutdown();
  // Starts the batch over at the first add of a new RHI frame, growing it when the
  // previous frame overflowed.
  static void CheckNewFrame();
  static void AddVertex(float x, float y, float z, float u, float v, qenColor_t color);
  // Indices relative to the first pending vertex.
  static void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
  // Two vertices (texture coordinates 0, 0) and the line between them.
  static void AddLine(float x0, float y0, float z0, float x1, float y1, float z1, qenColor_t color0,
                      qenColor_t color1);
  // A screen-aligned rectangle: corners (x, y), (x + w, y), (x, y + h), (x + w, y + h).
  static void AddQuad(float x, float y, float z, float width, float height, float uLeft, float vTop, float uRight,
                      float vBottom, qenColor_t color);
  // Copies the pending vertices and indices into the RHI buffers (made on demand).
  static void Upload();
  static void DrawTriangles();
  static void DrawLines();
  // "OnRestart": the RHI buffers are gone with the old device.
  static void OnRestart();

  static const rhiVertexAttribute_t* GetAttributes();

  static inline batchedVertex_t* m_pVertices = nullptr;
  static inline uint32_t* m_pIndices = nullptr;
  static inline uint32_t m_vertexCapacity = 0;
  static inline uint32_t m_indexCapacity = 0;
  static inline uint32_t m_numVertices = 0;  // this frame
  static inline uint32_t m_numIndices = 0;
  static inline uint32_t m_firstVertex = 0;  // start of what has not been drawn yet
  static inline uint32_t m_firstIndex = 0;
  // Counted references, held by hand so that no destructor touches the RHI at exit.
  static inline qenRHIBuffer* m_pVertexBuffer = nullptr;
  static inline qenRHIBuffer* m_pIndexBuffer = nullptr;
  static inline int32_t m_lastDrawCount = 0;  // the range drawn last
  static inline int32_t m_lastDrawFirst = 0;
  static inline uint64_t m_lastFrame = 0;
  static inline uint32_t m_baseCapacity = START_CAPACITY;
  static inline bool m_bOverflow = false;

 private:
  static void Draw(int32_t primitive);
  static void DropBuffers();
};
