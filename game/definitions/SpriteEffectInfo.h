#pragma once
// Sprite effects: extra display sprites the scene adds around a drawn sprite every frame
// (a shadow under monsters, smoke, a few fixed decorations, and the effects an actor
// definition names). The table of named effects comes from "defs/spriteEffects.txt"; the
// actor table loads it before its own blocks, since actor records point to its records.
// Records are made on first load and rewritten in place afterwards, so those pointers
// stay valid for the whole run; names are case-sensitive.
//
// Effect sprites live only in the scene's stack of display sprites for one frame; they
// are never level sprites and have no game object.
//
// Threading: loads run with the actor table's load; AddSpriteEffects runs on the thread
// that builds the scene and writes only the sprites it pushes and the source's two
// effect values.

#include <cstdint>

#include "engine/common/Map.h"
#include "engine/common/Stack.h"
#include "engine/common/Str.h"
#include "game/level/Level.h"

class qenDict;
class qenSkarnPlayer;

class qenSkarnSpriteEffectInfo {
 public:
  enum flags_e : uint8_t {
    INHERIT_SOURCE_XREPEAT = 0x1,
    INHERIT_SOURCE_YREPEAT = 0x2,
    SCALE_FROM_HEIGHT = 0x4,
    INHERIT_SOURCE_PICNUM = 0x8,
    PHASE = 0x10,
    SCALE_SHADE_FROM_HEIGHT = 0x20,
  };

  // The built-in kinds of BuildEffectSprite.
  enum kind_e : int32_t {
    KIND_SHADOW = 0,
    KIND_SMOKE = 1,
    KIND_2 = 2,  // tile 2101 sized from the source's tile (type 30 switched on)
    KIND_3 = 3,  // tile 626 over the source's next tile (type 32)
    KIND_4 = 4,  // tile 3558, palette 10 (type 145, the player's extra sprites)
    KIND_5 = 5,  // tile 3558, palette 2 (type 146, the player's extra sprites)
  };

  struct data_s {
    sprite_s sprite;  // the display sprite to draw; a tile below 0 draws nothing
    uint8_t flags = 0;
    float minHeight = 0.0f;
    int32_t phaseCount = 5;
    qenStr name;
  };
  using effectMap_t = qenTMap<data_s, qenStr, const char*>;

  // Prints the log line and reads the named blocks of "defs/spriteEffects.txt"; a missing
  // file reads nothing and leaves the records as they are.
  static void Load();
  static data_s* Find(const char* name);
  // The record the key's value names; null when the key is missing or names none.
  static data_s* GetFromDict(const qenDict& dict, const char* key);
  // Fills the display sprite the caller pushed with a built-in kind (0 to 5) at the world
  // position, from the source sprite, in the given sector.
  static void BuildEffectSprite(sprite_s& display, const qenVec3& position, const sprite_s& source, int sector,
                                int kind);
  // Empties the table (tests; actor records pointing into it must be reloaded after).
  static void Clear();
  static const effectMap_t& GetMap();
};

// Adds every effect sprite of one drawn source sprite (with a game object) to the stack:
// position is the object's world position for this frame, sector its sector.
void AddSpriteEffects(const qenVec3& position, qenStack<sprite_s>& stack, sprite_s& source, sector_s* sector);

