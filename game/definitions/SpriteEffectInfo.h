#pragma once
// The table of named sprite effects: the records of the display sprites a drawn sprite
// shows around it (game/view/SpriteEffects.h builds them). It comes from
// "defs/spriteEffects.txt"; the actor table loads it before its own blocks, since actor
// records point to its records. Records are made on first load and rewritten in place
// afterwards, so those pointers stay valid for the whole run; names are case-sensitive.
//
// Threading: loads run with the actor table's load; the scene reads the records.

#include <cstdint>

#include "engine/common/Map.h"
#include "engine/common/Str.h"
#include "game/level/Level.h"

class qenDict;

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
  // Empties the table (tests; actor records pointing into it must be reloaded after).
  static void Clear();
  static const effectMap_t& GetMap();
};
