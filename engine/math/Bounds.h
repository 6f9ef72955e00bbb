#pragma once
// qenBBox: an axis-aligned box of a minimum and a maximum corner. "Empty" is a minimum
// of +1e30 and a maximum of -1e30 on every axis, ready to accumulate points.

#include "engine/common/Assert.h"
#include "engine/math/Vector.h"

class qenBBox {
 public:
  qenVec3 mins;
  qenVec3 maxs;

  constexpr qenBBox() = default;
  constexpr qenBBox(const qenVec3& minimum, const qenVec3& maximum) : mins(minimum), maxs(maximum) {}

  // 0: minimum, 1: maximum; a bad index is reported and gives the minimum.
  qenVec3& operator[](int index) {
    QEN_ASSERT(index >= 0 && index < 2);
    return index == 1 ? maxs : mins;
  }
  const qenVec3& operator[](int index) const {
    QEN_ASSERT(index >= 0 && index < 2);
    return index == 1 ? maxs : mins;
  }

  void Clear() {
    mins.Set(1e30f, 1e30f, 1e30f);
    maxs.Set(-1e30f, -1e30f, -1e30f);
  }
  bool IsEmpty() const { return mins.x > maxs.x || mins.y > maxs.y || mins.z > maxs.z; }
  void AddPoint(const qenVec3& p) {
    mins.Set(p.x < mins.x ? p.x : mins.x, p.y < mins.y ? p.y : mins.y, p.z < mins.z ? p.z : mins.z);
    maxs.Set(p.x > maxs.x ? p.x : maxs.x, p.y > maxs.y ? p.y : maxs.y, p.z > maxs.z ? p.z : maxs.z);
  }
};
