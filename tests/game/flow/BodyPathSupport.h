#pragma once
// Where a body went, tic by tic, and what the network tests read from it: the rises of a
// jump and the steps back of a walk, alike for the client's own body and the host's copy.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/math/Vector.h"

namespace qenNetGameTest {

using bodyPath_t = std::vector<qenVec3>;

// A rise of a path: the tic it starts from and the tic of its top.
struct rise_t {
  size_t start = 0, top = 0;
};

// A path's rises: each run of heights that climbs, or holds, by more than a unit in all (a
// host tic that moves nothing holds the height).
inline std::vector<rise_t> RiseSpans(const bodyPath_t& path) {
  std::vector<rise_t> rises;
  for (size_t i = 1; i < path.size(); i++) {
    if (path[i].z <= path[i - 1].z) {
      continue;
    }
    const size_t start = i - 1;
    while (i + 1 < path.size() && path[i + 1].z >= path[i].z) {
      i++;
    }
    if (path[i].z - path[start].z > 1.0f) {
      rises.push_back({start, i});
    }
  }
  return rises;
}

// The tops of a path's rises.
inline std::vector<float> Rises(const bodyPath_t& path) {
  std::vector<float> peaks;
  for (const rise_t& rise : RiseSpans(path)) {
    peaks.push_back(path[rise.top].z);
  }
  return peaks;
}

// The largest step back of a path that walks east (map angle 0) or south (512).
inline float LargestStepBack(const bodyPath_t& path, int16_t angle = 0) {
  float back = 0.0f;
  for (size_t i = 1; i < path.size(); i++) {
    back = std::max(back, angle == 0 ? path[i - 1].x - path[i].x : path[i].y - path[i - 1].y);
  }
  return back;
}

}  // namespace qenNetGameTest
