/*
 * Restarts the sounds of a sector's type 709 sprites and carries points through the floor and
 * ceiling links between sectors. Both sound functions walk the sector's sprite list through one
 * filter and differ in how they pick the sound id. Both link functions share one routine, which
 * changes the point only once the link's sprite and target sector are found.
 */
#include "game/world/SectorSprites.h"

#include "engine/common/Assert.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Object.h"

namespace {

const sprite_s* SpriteAt(int index) {
  // The sign is tested before the cast, which would turn -1 into a huge unsigned index.
  return index >= 0 && static_cast<uint32_t>(index) < qenSkarnLevel::g_nSprites.Length()
             ? qenSkarnLevel::g_nSprites[static_cast<uint32_t>(index)]
             : nullptr;
}

// World height of the marker: its object's z when it has one, else its own z.
float MarkerZ(const sprite_s& sprite) {
  return sprite.object ? sprite.object->GetOrigin().z : ZToQen(sprite.z);
}

template <typename Fn>
void ForSoundSprites(const sector_s& sector, Fn fn) {
  using qenSkarnLevel::g_sectorSpriteList;
  const int s = static_cast<int>(sector.index);
  // Next is read after fn has run, so fn must not unlink the sprite it is given.
  for (int i = g_sectorSpriteList.First(s); i >= 0; i = g_sectorSpriteList.Next(i)) {
    sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(i)];
    // The type is tested on the object's owner sprite; sprites without an object are skipped, so
    // fn may use sprite.object unchecked.
    const sprite_s* owner = sprite->object ? sprite->object->m_pSpriteOwner : nullptr;
    if (owner && owner->statnum == 0 && owner->type == 709) {
      fn(*sprite);
    }
  }
}

void RestartSound(qenSkarnObject* object, int soundId) {
  object->NetStopAllSFX();
  object->NetPlaySFX(soundId);
}

}  // namespace

void PlaySectorSoundSprites(const sector_s& sector, bool on, int soundId) {
  if (soundId == 0) {
    return;
  }
  ForSoundSprites(sector, [&](sprite_s& sprite) {
    int id = soundId;
    // Any negative id selects the sprite's own sound; a zero there returns before the restart, so
    // what is playing goes on.
    if (id < 0) {
      const xsprite_s* x = sprite.GetXSprite();
      QEN_ASSERT(x);
      id = x ? (on ? x->data3 : x->data1) : 0;
      if (id == 0) {
        return;
      }
    }
    RestartSound(sprite.object, id);
  });
}

void LoopSectorSoundSprites(const sector_s& sector, bool on) {
  ForSoundSprites(sector, [&](sprite_s& sprite) {
    const xsprite_s* x = sprite.GetXSprite();
    QEN_ASSERT(x);
    const int id = x ? (on ? x->data2 : x->data4) : 0;
    if (id == 0) {
      return;
    }
    RestartSound(sprite.object, id);
  });
}

namespace {

// The point through the sector's floor link (or ceiling link) when it stands past the
// link's marker, or wherever it stands when `anywhere`.
bool ThroughLink(const sector_s& linked, bool floor, bool anywhere, qenVec3& p, int& sector, int& markerType) {
  const sprite_s* sprite = SpriteAt(floor ? linked.floorLinkSprite : linked.ceilingLinkSprite);
  const sprite_s* target = SpriteAt(floor ? linked.floorLinkTarget : linked.ceilingLinkTarget);
  const sector_s* targetSector = target ? LevelSectorOrNull(target->sectnum) : nullptr;
  if (!sprite || !targetSector) {
    return false;
  }
  float ceilingZ = 0.0f, floorZ = 0.0f;
  if (floor) {
    linked.GetCeilingFloorZ(p.x, p.y, nullptr, &floorZ);
    const float b = sprite->type == 7 ? MarkerZ(*sprite) : floorZ;
    if (!anywhere && b < p.z) {
      return false;
    }
    qenSkarnLevel::MoveThroughLink(p, *sprite, *target);
    // Heights are sampled again because p now has the target's x and y; b had to be taken before
    // the move.
    targetSector->GetCeilingFloorZ(p.x, p.y, &ceilingZ, nullptr);
    const float c = target->type == 6 ? MarkerZ(*target) : ceilingZ;
    // Keeps the depth past the boundary: with b 10 and c 200, a z of 6 becomes 196, still 4 below.
    p.z += c - b;
  } else {
    linked.GetCeilingFloorZ(p.x, p.y, &ceilingZ, nullptr);
    const float b = sprite->type == 6 ? MarkerZ(*sprite) : ceilingZ;
    if (!anywhere && b > p.z) {
      return false;
    }
    qenSkarnLevel::MoveThroughLink(p, *sprite, *target);
    targetSector->GetCeilingFloorZ(p.x, p.y, nullptr, &floorZ);
    const float c = target->type == 7 ? MarkerZ(*target) : floorZ;
    p.z += c - b;
  }
  sector = target->sectnum;
  markerType = target->type;
  return true;
}

}  // namespace

bool CheckSectorLink(const sector_s& linked, qenVec3& p, int& sector, int& markerType) {
  // Set first because ThroughLink writes these only on success.
  sector = static_cast<int>(linked.index);
  markerType = 0;
  // A failed floor test leaves p as it was, so the ceiling test sees the original point.
  return (linked.HasFloorLink() && ThroughLink(linked, true, false, p, sector, markerType)) ||
         (linked.HasCeilingLink() && ThroughLink(linked, false, false, p, sector, markerType));
}

bool MoveThroughSectorLink(const sector_s& linked, bool floor, qenVec3& p, int& sector) {
  int markerType = 0;
  // On false, sector keeps the caller's value.
  return (floor ? linked.HasFloorLink() : linked.HasCeilingLink()) &&
         ThroughLink(linked, floor, true, p, sector, markerType);
}
