/*
 * Pushes the extra sprites that are drawn along with a game object, such as its shadow, smoke and
 * trails, onto a display stack. AddSpriteEffects chooses them from the object's flags, sprite
 * type, player and actor definition; fixed kinds are filled in by BuildEffectSprite and
 * data-defined ones by AddDefined. The source sprite records where its effects begin in the stack
 * and how many there are, so nothing unrelated may be pushed while they are being added. Positions
 * come in as world units and are converted to the sprites' integer units.
 */
#include "game/view/SpriteEffects.h"

#include <algorithm>
#include <cmath>

#include "game/core/GameUnits.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/SpriteEffectInfo.h"
#include "game/level/Level.h"
#include "game/level/LevelTile.h"
#include "game/player/Player.h"
#include "game/resources/Tables.h"
#include "game/world/Object.h"

namespace {

int8_t ClampShade(int32_t value) { return static_cast<int8_t>(std::clamp(value, -128, 127)); }

}  // namespace

// The callers here finish with the returned sprite before they push the next one.
sprite_s& PushDefaultSprite(qenStack<sprite_s>& stack) {
  sprite_s& sprite = stack.Push();
  sprite.SetDefaults();
  return sprite;
}

void BuildEffectSprite(sprite_s& display, const qenVec3& position, const sprite_s& source, int sector, int kind) {
  // Sprite units are 8 per world unit across and 128 in height, with y and z reversed: a height of
  // 10 becomes -1280. Adding a negative amount to z therefore raises a sprite.
  display.x = TruncToInt(position.x * 8.0f);
  display.y = TruncToInt(position.y * -8.0f);
  display.z = TruncToInt(position.z * -128.0f);
  display.sectnum = static_cast<int16_t>(sector);
  display.statnum = source.statnum;
  display.ang = source.ang;
  display.object = nullptr;

  float top = 0.0f, bottom = 0.0f;
  source.GetExtents(top, bottom);
  // The source's top as an offset in sprite units: 16 world units give -2048, which lifts an
  // effect from the position to the top of the source.
  const int32_t raiseByTop = TruncToInt(top * -128.0f);
  switch (kind) {
    case SPRITE_EFFECT_SHADOW: {
      sector_s* s = qenSkarnLevel::GetSector(sector);
      // Without a sector the object's own height stands in for the floor.
      const float floorZ = s != nullptr ? s->GetZOfFloorPlane(position) : position.z;
      display.picnum = source.picnum;
      display.pal = 5;
      display.shade = 127;
      display.xrepeat = source.xrepeat;
      display.yrepeat = static_cast<uint8_t>(source.yrepeat >> 2);
      display.cstat = static_cast<uint16_t>(source.cstat | SPRF_TRANSLUCENT);
      // The shadow has a quarter of the source's yrepeat, so its bottom offset is quartered too.
      // With a bottom of -20 the sprite is placed 5 above the floor, and its lower edge meets the
      // floor.
      display.z = TruncToInt((floorZ - bottom * 0.25f) * -128.0f);
      display.type = 0;
      display.flags = 1;
      break;
    }
    case SPRITE_EFFECT_SMOKE: {
      const xsprite_s* x = source.GetXSprite();
      // The second picture needs an extra record with no health left; a source without that record
      // gets 672.
      display.picnum = static_cast<int16_t>(x != nullptr && x->health <= 0 ? 754 : 672);
      display.pal = 0;
      display.shade = 8;
      display.xrepeat = source.xrepeat;
      display.yrepeat = source.yrepeat;
      display.cstat = static_cast<uint16_t>(source.cstat | SPRF_TRANSLUCENT);
      display.z += raiseByTop;
      break;
    }
    case SPRITE_EFFECT_2: {
      levelArtTile_t tile;
      if (!GetLevelArtTile(source.picnum, tile)) {
        break;  // stays the default sprite
      }
      // Scales with the source's width: a tile 64 wide at xrepeat 64 gives 64 * 64 / 32 = 128.
      const uint8_t size = static_cast<uint8_t>((tile.width * source.xrepeat) / 32);
      display.picnum = 2101;
      display.pal = 0;
      display.shade = -128;
      display.xrepeat = display.yrepeat = size;
      display.cstat = source.cstat;
      display.z += raiseByTop;
      break;
    }
    case SPRITE_EFFECT_3: {
      // The height comes from the tile after the source's, measured on a copy so that the source
      // keeps its own picture.
      sprite_s next = source;
      next.picnum = static_cast<int16_t>(source.picnum + 1);
      float nextTop = 0.0f, nextBottom = 0.0f;
      next.GetExtents(nextTop, nextBottom);
      display.picnum = 626;
      display.pal = 0;
      display.shade = 26;
      display.xrepeat = display.yrepeat = 24;
      display.cstat = static_cast<uint16_t>(source.cstat | SPRF_TRANSLUCENT);
      display.z += TruncToInt(nextTop * -128.0f);
      break;
    }
    case SPRITE_EFFECT_4:
    case SPRITE_EFFECT_5:
      display.picnum = 3558;
      display.pal = kind == SPRITE_EFFECT_4 ? 10 : 2;
      display.shade = 0;
      display.xrepeat = display.yrepeat = 48;
      display.cstat = source.cstat;
      display.z += raiseByTop;
      break;
    default:
      break;
  }
}

namespace {

using effect_t = qenSkarnSpriteEffectInfo;

// Keeps the push and the source's count together; the count must match the sprites on the stack.
void AddBuiltIn(const qenVec3& p, qenStack<sprite_s>& stack, sprite_s& source, int sector, int kind) {
  sprite_s& display = PushDefaultSprite(stack);
  BuildEffectSprite(display, p, source, sector, kind);
  source.effectCount++;
}

// One data-defined effect (normal, ceiling or floor) with its trail.
void AddDefined(const qenVec3& p, qenStack<sprite_s>& stack, sprite_s& source, const qenSkarnObject& object,
                sector_s* sec, const effect_t::data_s& e, int which) {
  const int secnum = sec != nullptr ? static_cast<int>(sec->index) : -1;
  const float ceilingZ = sec != nullptr ? sec->GetZOfCeilingPlane(p) : p.z;
  const float floorZ = sec != nullptr ? sec->GetZOfFloorPlane(p) : p.z;
  // A ceiling effect needs a real, non-sky ceiling closer than minHeight: with a minHeight of 64,
  // a gap of 40 passes and a gap of 64 does not. The floor test below mirrors this. Past both
  // tests, sec cannot be null for either kind.
  if (which == skarnActorInfo_s::EFFECT_CEILING &&
      (sec == nullptr || (sec->ceiling.cstat & SF_PARALLAX) || !(ceilingZ - p.z < e.minHeight))) {
    return;
  }
  if (which == skarnActorInfo_s::EFFECT_FLOOR &&
      (sec == nullptr || (sec->floor.cstat & SF_PARALLAX) || !(p.z - floorZ < e.minHeight))) {
    return;
  }
  const bool phase = (e.flags & effect_t::PHASE) != 0;
  // A phase effect pushes phaseCount copies as a trail, and none if that is 0; other effects push
  // one.
  const int n = phase ? e.phaseCount : 1;
  for (int k = 0; k < n; k++) {
    sprite_s& d = PushDefaultSprite(stack);
    source.effectCount++;
    // The template replaces the whole sprite, so everything taken from the source or the position
    // has to be set after it.
    d = e.sprite;
    d.cstat |= source.cstat;
    d.x = TruncToInt(p.x * 8.0f);
    d.y = TruncToInt(p.y * -8.0f);
    d.z = TruncToInt(p.z * -128.0f);
    d.sectnum = static_cast<int16_t>(secnum);
    d.statnum = source.statnum;
    d.object = nullptr;
    d.ang = source.ang;
    if (phase) {
      // Copies lie 128 sprite units apart, which is 16 world units; the first sits at the object
      // itself.
      const int32_t u = k * 128;
      const qenVec3& v = object.GetVelocity();
      // An object without horizontal motion takes direction 0.
      const float theta = v.x == 0.0f && v.y == 0.0f ? 0.0f : std::atan2(v.x, v.y);
      d.ang = static_cast<int16_t>(d.ang + ((d.cstat & SPRF_WALL) ? 512 : 1024));
      constexpr float c = -0.0030679617f;
      // The constant c is minus one 2048th of a full turn, so the division turns radians into
      // table steps, and the mask wraps them to 0..2047. A theta of 0 gives -512, which becomes
      // 1536.
      const int32_t o = (-512 - TruncToInt(theta / c)) & 2047;
      const int32_t* table = g_cCosineLoader.m_cosineTable;
      // The shift by 30 treats table entries as fractions scaled by 2^30, so the product needs 64
      // bits. The y axis reads the same table a quarter turn (512 steps) earlier.
      d.x -= static_cast<int32_t>((static_cast<int64_t>(table[o]) * u) >> 30);
      d.y -= static_cast<int32_t>((static_cast<int64_t>(table[(o - 512) & 2047]) * u) >> 30);
      d.cstat |= SPRF_TRANSLUCENT_R;
      // A trail copy can lie in another sector than the object, so its sector is looked up from
      // its own position, starting at the object's. If none is found it keeps the object's.
      const qenVec3 point(XYToQen(d.x), -XYToQen(d.y), p.z);
      sector_s* found = qenSkarnLevel::FindSectorAtPointFromIndex(secnum, point, true);
      d.sectnum = static_cast<int16_t>(found != nullptr ? static_cast<int>(found->index) : secnum);
      if (k < 2) {
        d.cstat |= SPRF_TRANSLUCENT;
      }
      // As the shade has always been computed: max, not min, so every trail sprite
      // takes the same shade.
      d.shade = static_cast<int8_t>(std::max(source.shade - std::max(127, u / 8), -128));
    }
    if (e.flags & effect_t::INHERIT_SOURCE_XREPEAT) {
      d.xrepeat = source.xrepeat;
    }
    if (e.flags & effect_t::INHERIT_SOURCE_YREPEAT) {
      d.yrepeat = source.yrepeat;
    }
    if (e.flags & effect_t::INHERIT_SOURCE_PICNUM) {
      d.picnum = source.picnum;
    }
    if (which == skarnActorInfo_s::EFFECT_NORMAL) {
      continue;
    }
    const bool ceiling = which == skarnActorInfo_s::EFFECT_CEILING;
    d.z = TruncToInt((ceiling ? ceilingZ : floorZ) * -128.0f);
    // The plane's height is taken back from the truncated z, so the distance matches where the
    // sprite is really drawn.
    const float planeZ = -static_cast<float>(d.z) / 128.0f;
    const float dist = ceiling ? planeZ - p.z : p.z - planeZ;
    // The shade is the distance less minHeight: 24 away with a minHeight of 64 gives -40.
    d.shade = ClampShade(TruncToInt(dist - e.minHeight));
    if (e.flags & effect_t::SCALE_FROM_HEIGHT) {
      // Half the distance, held within 0..255 so that it fits the byte: 100 gives 50.
      const uint8_t size = static_cast<uint8_t>(TruncToInt(std::min(255.0f, std::max(0.0f, dist * 0.5f))));
      d.xrepeat = d.yrepeat = size;
    }
    // Replaces the shade worked out from the distance above.
    if (e.flags & effect_t::SCALE_SHADE_FROM_HEIGHT) {
      const int32_t shade = ceiling ? ((d.z - sec->ceiling.z) >> 8) - 64 : ((sec->floor.z - d.z) >> 8) - 32;
      d.shade = static_cast<int8_t>(static_cast<uint8_t>(shade));
    }
  }
}

}  // namespace

void AddSpriteEffects(const qenVec3& position, qenStack<sprite_s>& stack, sprite_s& source, sector_s* sector) {
  // Without an object the source's effect fields are left as they were.
  qenSkarnObject* object = source.object;
  if (object == nullptr) {
    return;
  }
  if (object->m_flags & AF_DISABLEALLEFFECTS) {
    source.effectIndex = 0;
    source.effectCount = 0;
    return;
  }
  // The start must be noted before the first push; the count then grows with each sprite added.
  source.effectIndex = static_cast<int32_t>(stack.Length());
  source.effectCount = 0;
  const int secnum = sector != nullptr ? static_cast<int>(sector->index) : -1;
  const skarnActorInfo_s* info = object->m_pActorInfo;
  if (source.statnum == STAT_DUDE || (info != nullptr && (info->flags & ACTOR_FORCESHADOW))) {
    AddBuiltIn(position, stack, source, secnum, SPRITE_EFFECT_SHADOW);
  }
  if (object->m_flags & AF_SMOKEEFFECT) {
    AddBuiltIn(position, stack, source, secnum, SPRITE_EFFECT_SMOKE);
  }
  const xsprite_s* x = source.GetXSprite();
  // True just when the extra record exists and is switched on. The cases below treat a missing
  // record differently: types 30 and 32 then act as if on, while 145 and 146 add nothing.
  const bool on = x != nullptr && x->bState;
  switch (source.type) {
    case 30:
      AddBuiltIn(position, stack, source, secnum, x == nullptr || on ? SPRITE_EFFECT_2 : SPRITE_EFFECT_SMOKE);
      break;
    case 32:
      if (x == nullptr || on) {
        AddBuiltIn(position, stack, source, secnum, SPRITE_EFFECT_3);
      }
      break;
    case 145:
    case 146:
      if (on) {
        AddBuiltIn(position, stack, source, secnum, source.type == 145 ? SPRITE_EFFECT_4 : SPRITE_EFFECT_5);
      }
      break;
    default:
      break;
  }
  // Built-in effects work without an actor definition, while the player's and the data-defined
  // ones below are skipped.
  if (info == nullptr) {
    return;
  }
  // The player's effects are counted by how much the stack grew during the call.
  const uint32_t before = stack.Length();
  if (object->m_pPlayer != nullptr) {
    AddPlayerEffectSprites(*PlayerOf(object->m_pPlayer), position, stack, source, sector);
  }
  source.effectCount += static_cast<int32_t>(stack.Length() - before);
  for (int j = 0; j < skarnActorInfo_s::EFFECTS; j++) {
    const effect_t::data_s* e = info->spriteEffects[j];
    // A slot without an effect, or with a negative picture number, is skipped. The slot's index
    // also tells AddDefined whether the effect is a normal, ceiling or floor one.
    if (e == nullptr || e->sprite.picnum < 0) {
      continue;
    }
    AddDefined(position, stack, source, *object, sector, *e, j);
  }
}
