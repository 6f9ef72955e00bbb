#pragma once
// The hitscan vector definitions: "Vector" blocks under "defs/", whose id is the vector
// type, each naming for every surface type a block of "defs/impactDef.txt" that says
// what a hit on that surface spawns and sounds like. Records are made once and rewritten
// in place by every load.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Map.h"
#include "game/resources/ReloadableResource.h"

class qenSkarnVectorInfo final : public qenSkarnReloadableResource {
 public:
  static constexpr int SURFACE_TYPES = 15;

  // What a hit on one surface type spawns: fx types in one signed byte each (only 0 to
  // 127 fit), -1 for none.
  struct impact_s {
    int8_t wallEffect = -1;
    int8_t effect_1 = -1;
    int8_t effect_2 = -1;
    int32_t sfx = -1;
  };

  struct data_s {
    int32_t id = 0;
    uint8_t damageType = 0;
    int32_t damageValue = 0;  // whole points
    float thrust = 0.0f;
    float maxDist = 0.0f;
    int32_t skarnSpatterChance = 32767;
    int32_t skarnSplatVector = -1;
    int32_t burnAmount = 0;
    int32_t skarnCount = 0;
    int32_t skarnChance = 0;
    uint8_t reducedDamage = 0;
    impact_s impacts[SURFACE_TYPES];
  };
  using map_t = qenTMap<data_s, int32_t>;

  qenSkarnVectorInfo();

  void OnGameStart() override;

  // The record of a vector type, or null.
  const data_s* Find(int32_t type) const;

 private:
  map_t m_map;
};

qenSkarnVectorInfo& VectorInfo();
