/*
 * Moves each listed sector by one step per call and shifts objects in it by the same amount. The
 * level supplies an integer offset, and dividing it by -128 gives the change in object height.
 * Flagged sprites move first, then each moving plane takes along the objects that touched it.
 * Sectors are aligned once, after the whole list is done.
 */
#include "game/world/SectorMotion.h"

#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/world/Object.h"

namespace {

template <typename Fn>
void ForSectorObjects(int sectorIndex, Fn fn) {
  using qenSkarnLevel::g_sectorSpriteList;
  // The next link is read after fn returns, so fn must leave the sprite in this sector's list.
  for (int i = g_sectorSpriteList.First(sectorIndex); i >= 0; i = g_sectorSpriteList.Next(i)) {
    sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)];
    if (sprite->object) {
      fn(*sprite, *sprite->object);
    }
  }
}

void MoveSector(sector_s& sector, xsector_s& x) {
  const int32_t offset = qenSkarnLevel::AdvanceSectorMotion(x);
  // The sign flips: an offset of 256 gives -2.0, which lowers objects by 2.
  const float g = -static_cast<float>(offset) / 128.0f;
  const int s = static_cast<int>(sector.index);
  ForSectorObjects(s, [g](sprite_s& sprite, qenSkarnObject& object) {
    if (sprite.cstat & SPRF_MOVEMASK) {
      object.SetOriginZ(object.GetOrigin().z + g);
    }
  });
  if (x.motionFlags & 2) {
    const int32_t old = qenSkarnLevel::MoveSectorPlane(sector, true, offset);
    // In an underwater sector the floor still moves, but nothing is carried with it.
    if (!x.bUnderwater) {
      const float oldZ = -static_cast<float>(old) / 128.0f;
      ForSectorObjects(s, [g, oldZ](sprite_s& sprite, qenSkarnObject& object) {
        if (object.IsSwimming()) {
          return;
        }
        const skarnActorInfo_s* info = object.m_pActorInfo;
        // Actors with gravity are only marked as falling here, not shifted.
        if (info && (info->flags & ACTOR_HASGRAVITY)) {
          object.m_flags |= OBJF_FALLING;
          return;
        }
        float top = 0.0f, bottom = 0.0f;
        sprite.GetExtents(top, bottom);
        const float z = object.GetOrigin().z;
        // Compared with the floor's old height: if that is -10, a bottom at -10 rides along and
        // one at -9 stays.
        if (sprite.IsFace() && bottom + z <= oldZ) {
          object.SetOriginZ(z + g);
        }
      });
    }
  }
  if (x.motionFlags & 4) {
    const int32_t old = qenSkarnLevel::MoveSectorPlane(sector, false, offset);
    if (!x.bUnderwater) {
      const float oldZ = -static_cast<float>(old) / 128.0f;
      ForSectorObjects(s, [g, oldZ](sprite_s& sprite, qenSkarnObject& object) {
        float top = 0.0f, bottom = 0.0f;
        sprite.GetExtents(top, bottom);
        const float z = object.GetOrigin().z;
        // Unlike at the floor, actors with gravity are shifted too.
        if (!object.IsSwimming() && sprite.IsFace() && top + z >= oldZ) {
          object.SetOriginZ(z + g);
        }
      });
    }
  }
  qenSkarnLevel::FinishSectorMotion(sector);
}

}  // namespace

void ProcessSectorMotion() {
  if (!HasAuthority()) {
    return;
  }
  for (xsector_s* x : qenSkarnLevel::g_movingXSectors) {
    if (sector_s* sector = qenSkarnLevel::MovingSector(*x)) {
      MoveSector(*sector, *x);
    }
  }
  qenSkarnLevel::AlignSectors();
}
