#pragma once
// The record of an effect definition, as far as binding an effect object reads it. The
// effect table itself (its "FX" blocks and lookups) completes this header.
//
// Threading: game thread only.

#include <cstdint>

#include "game/level/Level.h"

class qenSkarnFxInfo {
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
};
