#pragma once
// KVX voxel models: up to five mip levels of slab columns and a 256-colour palette at
// the end of the file. The reader keeps what drawing needs (the sizes, the pivots in
// whole voxels, the offset tables and the slab bytes) and turns level 0 into quads of
// 24-byte vertices (position, texture coordinates 0, the colour index in all four colour
// bytes) with 32-bit indices.
//
// Files come from the archives and from add-on packages: every size and offset is
// checked against the bytes present, in 64-bit arithmetic, before a table is allocated
// or a slab read; a damaged file fails the model instead.
//
// Threading: parsing runs where the model is first asked for (game thread).

#include <cstdint>
#include <vector>

#include "engine/common/Str.h"

class qenVoxelVertexBuffer;
class qenVoxelIndexBuffer;

struct kvxVertex_t {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  uint8_t color[4] = {};
};
static_assert(sizeof(kvxVertex_t) == 24, "a voxel vertex is 24 bytes");

struct kvxLevel_s {
  int32_t xsiz = 0;
  int32_t ysiz = 0;
  int32_t zsiz = 0;
  int32_t xpivot = 0;  // whole voxels
  int32_t ypivot = 0;
  int32_t zpivot = 0;
  std::vector<int32_t> xoffset;   // xsiz + 1 starts of the x columns in the slab bytes
  std::vector<int16_t> xyoffset;  // xsiz x (ysiz + 1) starts within each x column
  std::vector<uint8_t> slabs;
};

struct kvxVoxel_s {
  static constexpr int32_t MAX_LEVELS = 5;
  static constexpr uint32_t PALETTE_BYTES = 768;
  static constexpr uint32_t LEVEL_HEADER = 24;

  int32_t levelCount = 0;
  bool user = false;
  bool rotate = false;
  bool bRandomizedAngle = false;
  uint8_t palette[PALETTE_BYTES] = {};
  kvxLevel_s levels[MAX_LEVELS];
  bool failed = false;
  qenVoxelVertexBuffer* pVertexBuffer = nullptr;  // counted references
  qenVoxelIndexBuffer* pIndexBuffer = nullptr;
  uint32_t m_nVertices = 0;
  // Level 0's geometry, built when the model is read and uploaded by the buffers.
  std::vector<kvxVertex_t> vertices;
  std::vector<uint32_t> indices;

  // Reads a whole file; false, with a warning naming the model, when it is damaged.
  bool Parse(const uint8_t* data, uint64_t size, const char* name);
  // Builds level 0's quads; false when the model has no face at all.
  bool BuildGeometry();
};
