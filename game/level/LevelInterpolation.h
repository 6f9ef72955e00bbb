#pragma once
// Interpolants of the level's moving geometry: one per wall (its four corner points) and
// one per sector ceiling and floor (height and slope), preallocated per level and linked
// into the engine's interpolant manager only while their geometry moves.
//
// Threading: game thread only.

#include "engine/common/FixedArray.h"
#include "engine/framework/Interpolation.h"
#include "game/level/Level.h"

// previous with its height and slope blended toward live by the fraction, in integer
// arithmetic: 32-bit differences, 64-bit products, arithmetic shifts.
sector_s::planeInfo_s qenInterpolateValue(const sector_s::planeInfo_s& previous, const sector_s::planeInfo_s& live,
                                          float fraction);

// A plane blends only its height (7-bit fraction) and slope (12-bit fraction) in integer
// arithmetic; its other fields keep what the last start or Reset copied.
template <>
class qenInterpolant<sector_s::planeInfo_s> : public qenInterpolantImpl<sector_s::planeInfo_s> {
 public:
  qenInterpolant() : qenInterpolantImpl(qenInterpolantUnlinked) {}
  void Interpolate(float fraction) override;
  sector_s::planeInfo_s* Value() { return &m_interpolated; }
};

// The four corner points of a wall, twelve floats blended.
template <>
class qenInterpolant<qenFixedArray<qenVec3, 4>> : public qenInterpolantImpl<qenFixedArray<qenVec3, 4>> {
 public:
  qenInterpolant() : qenInterpolantImpl(qenInterpolantUnlinked) {}
  qenVec3* Points() { return m_interpolated.m_data; }
};

using planeInterpolant_t = qenInterpolant<sector_s::planeInfo_s>;
using wallInterpolant_t = qenInterpolant<qenFixedArray<qenVec3, 4>>;

// A fixed number of interpolants built in place.
template <typename T>
struct levelInterpolants_t {
  T* data = nullptr;
  uint32_t count = 0;
  ~levelInterpolants_t() { Free(); }
  void Rebuild(uint32_t length) {
    Free();
    if (length) {
      data = new T[length];
      count = length;
    }
  }
  // No element may stay in the manager's list once its storage is gone.
  void Free() {
    for (uint32_t i = 0; i < count; i++) {
      data[i].Unlink();
    }
    delete[] data;
    data = nullptr;
    count = 0;
  }
  T* Get(int index) { return index >= 0 && static_cast<uint32_t>(index) < count ? &data[index] : nullptr; }
};

namespace qenSkarnLevel {
extern levelInterpolants_t<wallInterpolant_t> g_wallInterpolants;
extern levelInterpolants_t<planeInterpolant_t> g_ceilingInterpolants;
extern levelInterpolants_t<planeInterpolant_t> g_floorInterpolants;
}  // namespace qenSkarnLevel
