#pragma once
// Sprite effects: the display-only sprites the scene adds around a drawn sprite every
// frame (a shadow under monsters, smoke, a few fixed decorations, the player's flags,
// weapon icon and muzzle flash, and the effects an actor definition names). They read
// the sprite's game object and player directly; the named effects' records come from
// the definition table (game/definitions/SpriteEffectInfo.h).
//
// Effect sprites live only in the scene's stack of display sprites for one frame; they
// are never level sprites and have no game object.
//
// Threading: the thread that builds the scene; writes only the sprites it pushes and the
// source's two effect values.

#include <cstdint>

#include "engine/common/Stack.h"
#include "engine/math/Vector.h"

class qenSkarnPlayer;
struct sector_s;
struct sprite_s;

// The built-in kinds of BuildEffectSprite.
enum spriteEffectKind_e : int32_t {
  SPRITE_EFFECT_SHADOW = 0,
  SPRITE_EFFECT_SMOKE = 1,
  SPRITE_EFFECT_2 = 2,  // tile 2101 sized from the source's tile (type 30 switched on)
  SPRITE_EFFECT_3 = 3,  // tile 626 over the source's next tile (type 32)
  SPRITE_EFFECT_4 = 4,  // tile 3558, palette 10 (type 145, the player's red flag)
  SPRITE_EFFECT_5 = 5,  // tile 3558, palette 2 (type 146, the player's blue flag)
};

// A default display sprite pushed on the stack.
sprite_s& PushDefaultSprite(qenStack<sprite_s>& stack);

// Fills the display sprite the caller pushed with a built-in kind (0 to 5) at the world
// position, from the source sprite, in the given sector.
void BuildEffectSprite(sprite_s& display, const qenVec3& position, const sprite_s& source, int sector, int kind);

// Adds every effect sprite of one drawn source sprite (with a game object) to the stack:
// position is the object's world position for this frame, sector its sector.
void AddSpriteEffects(const qenVec3& position, qenStack<sprite_s>& stack, sprite_s& source, sector_s* sector);

// The extra display sprites around the player's body (flags, weapon icon, muzzle flash);
// nothing for a source that is not that body (DisplaySprites.cpp).
void AddPlayerEffectSprites(qenSkarnPlayer& player, const qenVec3& position, qenStack<sprite_s>& stack,
                            sprite_s& source, sector_s* sector);
