#pragma once
// The effect definitions: "FX" blocks under "defs/", whose id is the fx type, each an
// effect sprite's template, animation, fall speed, drag and lifetime. Records are made
// once and rewritten in place by every load, so effect objects may keep pointers to them.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/common/Map.h"
#include "game/level/Level.h"
#include "game/resources/ReloadableResource.h"

class qenSkarnFxInfo final : public qenSkarnReloadableResource {
 public:
  enum flags_e : uint8_t {
    RANDOM_FLIP_X = 0x1,
    RANDOM_FLIP_Y = 0x2,
  };

  struct data_s {
    int32_t funcID = -1;       // callback when the effect reaches the floor
    int32_t seqCallback = -1;  // callback of the effect's SEQ triggers
    uint8_t flags = 0;         // flags_e
    int16_t seq = -1;          // started at binding when above 0
    float velocity_z = 0.0f;
    float airDrag = 0.0f;
    int32_t randomBurnOut = 0;  // lifetime base; 0 lives until removed
    uint8_t detail = 0;
    sprite_s sprite;  // tile, cstat, shade, palette and repeats of the effect sprite
    int32_t id = 0;
  };
  using map_t = qenTMap<data_s, int32_t>;

  qenSkarnFxInfo();

  void OnGameStart() override;

  // The record of an fx type, or null.
  const data_s* Find(int32_t type) const;

 private:
  map_t m_map;
};

qenSkarnFxInfo& FxInfo();
