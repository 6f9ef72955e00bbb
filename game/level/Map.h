#pragma once
// The MAP reader: one MAP lump of the game's RFF archives (version 6.3, or 7.0 with its
// scrambled records) becomes the level: sectors, walls and sprites with their packed
// extra records, the player start and the map's identity (its CRC-32, also the game's
// random seed). Objects are bound to the sprites, the sprites the current game does not
// want are dropped and the level is prepared for play.
//
// Everything read from the file is checked before it indexes anything: the lump's size
// against the counts, wall ranges, loop links and extra-record numbers against the
// arrays. A damaged map is refused naming what is wrong: the reason goes to a caller that
// takes it, else it is a fatal game error.
//
// Threading: game thread only.

#include <cstdint>

class qenStr;

class qenSkarnMapLocal {
 public:
  static constexpr uint32_t HEADER_END = 43;
  static constexpr uint32_t SECOND_HEADER_SIZE = 128;
  static constexpr uint32_t SECTOR_SIZE = 40;
  static constexpr uint32_t WALL_SIZE = 32;
  static constexpr uint32_t SPRITE_SIZE = 44;
  static constexpr uint32_t XSECTOR_SIZE = 60;
  static constexpr uint32_t XWALL_SIZE = 24;
  static constexpr uint32_t XSPRITE_SIZE = 56;

  // Loads "<NAME>.MAP"; false when the name is refused, the lump does not exist or is empty
  // ("not found"), or the CRC does not match, `reason` (when given) receiving why. Given a
  // `reason`, a damaged map or one of another version is refused the same way, and nothing
  // is logged here: the caller reports it. Without one, a refusal is warned (a missing map
  // silently) and a damaged map is a fatal game error.
  static bool LoadMap(const char* name, qenStr* reason = nullptr);
};
