/*
 * Walks one sector's chain in the level's sprite list and hands out the objects on it. Reset puts
 * the cursor at the chain's head and Get moves it along. The links are read live on each call,
 * with no snapshot kept.
 */
#include "game/world/SectorIterator.h"

#include "game/core/DeveloperMessages.h"
#include "game/level/Level.h"
#include "game/world/Object.h"

namespace {

bool SectorInLevel(int32_t sector) {
  return sector >= 0 && static_cast<uint32_t>(sector) < qenSkarnLevel::g_nSectors.Length() &&
         sector < qenSkarnLevel::g_sectorSpriteList.ListCount();
}

}  // namespace

skarnObjSectorIterator::skarnObjSectorIterator(int32_t sectorIndex) : sector(sectorIndex) {
  if (!SectorInLevel(sector)) {
    qenSkarnDeveloperMessages::Warning(
        "skarnObjSectorIterator::skarnObjSectorIterator: Sector %d is outside the level\n", sector);
  }
  Reset();
}

void skarnObjSectorIterator::Reset() {
  // The sector is tested again because the field is public and the level's tables can change; -1
  // makes Get return null at once.
  current = SectorInLevel(sector) ? qenSkarnLevel::g_sectorSpriteList.Head(sector) : -1;
}

qenSkarnObject* skarnObjSectorIterator::Get(bool skipPosted) {
  const qenSkarnLinkList& list = qenSkarnLevel::g_sectorSpriteList;
  while (current >= 0) {
    // The lists may have changed since the last call: a number beyond them ends the walk.
    if (static_cast<uint32_t>(current) >= qenSkarnLevel::g_nSprites.Length() || current >= list.ItemCount()) {
      current = -1;
      return nullptr;
    }
    const sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(current)];
    // Stepping before the filter also keeps a skipped sprite from being looked at forever.
    current = list.Next(current);
    qenSkarnObject* object = sprite->object;
    if (object != nullptr && (!skipPosted || !(object->m_flags & AF_POST))) {
      return object;
    }
  }
  return nullptr;
}
