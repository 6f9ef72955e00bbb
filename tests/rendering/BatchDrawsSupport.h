#pragma once
// What the 2D batch drew, read back from the recording back end: every DrawIndexedGeometry
// of the call log with the state in force when it ran (program, blending, the texture of
// unit 0) and its vertices from the batch's buffers as the back end holds them. Ranges of
// one RHI frame only: the batch starts over, and writes over them, in the next.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rendering/BatchedVertices.h"
#include "engine/rhi/null/NullRHI.h"

namespace qenBatchDraws {

struct vertex_t {
  float x, y, u, v;
  qenColor_t color;
};

struct draw_t {
  int32_t primitive = 0;
  std::string shader;     // the program bound, "_default" for the default one
  bool blend = false;
  std::string blendFunc;  // the arguments of the last SetBlendFunc, "" before any
  uint32_t texture = 0;   // the native handle on unit 0 (0: none)
  std::vector<vertex_t> vertices;               // in index order
  std::vector<std::vector<int32_t>> triangles;  // relative to the draw's lowest index
  // A quad's four corners (top-left, top-right, bottom-left, bottom-right) for every six
  // indices of a triangle draw, as the batch's quads and the fonts emit them.
  std::vector<vertex_t> QuadCorners(int32_t corner) const {
    std::vector<vertex_t> corners;
    for (size_t i = 0; i + 5 < vertices.size(); i += 6) {
      // Indices m, m + 2, m + 1, m + 1, m + 2, m + 3.
      const vertex_t* quad[4] = {&vertices[i], &vertices[i + 2], &vertices[i + 1], &vertices[i + 5]};
      corners.push_back(*quad[corner]);
    }
    return corners;
  }
};

// The size of the call log, to read only what comes after it.
inline uint32_t Mark() { return qenRHINull::CallLog().Length(); }

// The batch's draws recorded after mark (state is followed from the start of the log).
inline std::vector<draw_t> Since(uint32_t mark) {
  std::vector<draw_t> draws;
  const qenArray<rhiNullCall_t>& log = qenRHINull::CallLog();
  auto* vertexBuffer = static_cast<qenRHIBufferNull*>(qenBatchedVertices::m_pVertexBuffer);
  auto* indexBuffer = static_cast<qenRHIBufferNull*>(qenBatchedVertices::m_pIndexBuffer);
  draw_t state;
  uint32_t units[32] = {};
  for (uint32_t i = 0; i < log.Length(); i++) {
    const std::string name = log[i].name.c_str();
    const char* args = log[i].args.c_str();
    if (name == "BindShader") {
      state.shader = args;
    } else if (name == "SetBlend") {
      state.blend = std::atoi(args) != 0;
    } else if (name == "SetBlendFunc") {
      state.blendFunc = args;
    } else if (name == "BindTexture" || name == "UnbindTexture") {
      int32_t bound = 0;
      unsigned handle = 0;
      if (std::sscanf(args, "%d, %u", &bound, &handle) >= 1 && bound >= 0 && bound < 32) {
        units[bound] = name == "BindTexture" ? handle : 0;
      }
    } else if (name == "DrawIndexedGeometry" && i >= mark) {
      int32_t attributes = 0;
      int32_t count = 0;
      int32_t first = 0;
      draw_t draw = state;
      draw.texture = units[0];
      std::sscanf(args, "%d, %d, %d, %d", &draw.primitive, &attributes, &count, &first);
      if (vertexBuffer == nullptr || indexBuffer == nullptr) {
        draws.push_back(draw);
        continue;
      }
      const auto* indices = reinterpret_cast<const uint32_t*>(indexBuffer->Bytes());
      const auto* vertices = reinterpret_cast<const batchedVertex_t*>(vertexBuffer->Bytes());
      uint32_t lowest = ~0u;
      for (int32_t k = first; k < first + count; k++) {
        lowest = std::min(lowest, indices[k]);
        const batchedVertex_t& v = vertices[indices[k]];
        draw.vertices.push_back({v.x, v.y, v.u, v.v, qenColor_t{v.r, v.g, v.b, v.a}});
      }
      if (draw.primitive == RPT_TRIANGLES) {
        for (int32_t k = first; k + 2 < first + count; k += 3) {
          draw.triangles.push_back({static_cast<int32_t>(indices[k] - lowest),
                                    static_cast<int32_t>(indices[k + 1] - lowest),
                                    static_cast<int32_t>(indices[k + 2] - lowest)});
        }
      }
      draws.push_back(draw);
    }
  }
  return draws;
}

}  // namespace qenBatchDraws
