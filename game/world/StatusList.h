#pragma once
// The status lists as the world simulation uses them: every sprite sits on one, and the
// list decides which per-tic processing its object gets.

#include <cstdint>

enum EnumSpriteStat : int16_t {
  STAT_NULL = -1,  // on no list, while a sprite moves between lists
  STAT_DECORATION = 0,
  STAT_FX = 1,
  STAT_EXPLOSIONS = 2,
  STAT_PICKUP = 3,
  STAT_THING = 4,
  STAT_MISSILE = 5,
  STAT_DUDE = 6,
  STAT_ACTIVE = 7,
  STAT_INACTIVE = 8,
  STAT_UNKNOWN8 = 9,
  STAT_MARKER = 10,
  STAT_TRAPS = 11,
  STAT_AMBIENCE = 12,
  STAT_INVISIBLE = 13,
  STAT_ATTACH = 14,
  STAT_DEBRIS = 15,
  STAT_PATHMARKERS = 16,
  // STAT_FREE (1024, Level.h) holds the free sprite slots; as a requested status it
  // deletes the sprite.
};
