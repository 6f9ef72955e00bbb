#pragma once
// Checked lookups of the level records for the trigger code. Indices reach the triggers
// from map data, the event queue and scripts, so a number outside the level or a missing
// extra record is an ordinary "no" here, never an assertion. Internal to game/world.

#include <cstdint>

#include "game/level/Level.h"
#include "game/world/EventQueue.h"

namespace qenTriggerRecords {

inline sector_s* SectorAt(int32_t index) {
  using qenSkarnLevel::g_nSectors;
  return index >= 0 && static_cast<uint32_t>(index) < g_nSectors.Length() ? &g_nSectors[static_cast<uint32_t>(index)]
                                                                          : nullptr;
}

inline wall_s* WallAt(int32_t index) {
  using qenSkarnLevel::g_nWalls;
  return index >= 0 && static_cast<uint32_t>(index) < g_nWalls.Length() ? &g_nWalls[static_cast<uint32_t>(index)]
                                                                        : nullptr;
}

inline sprite_s* SpriteAt(int32_t index) {
  using qenSkarnLevel::g_nSprites;
  return index >= 0 && static_cast<uint32_t>(index) < g_nSprites.Length() ? g_nSprites[static_cast<uint32_t>(index)]
                                                                          : nullptr;
}

inline xsector_s* XSectorOf(const sector_s* sector) {
  using qenSkarnLevel::g_nXSectors;
  if (!sector || sector->extra < 1 || static_cast<uint32_t>(sector->extra) >= g_nXSectors.Length()) {
    return nullptr;
  }
  return &g_nXSectors[static_cast<uint32_t>(sector->extra)];
}

inline xwall_s* XWallOf(const wall_s* wall) {
  using qenSkarnLevel::g_nXWalls;
  if (!wall || wall->extra < 1 || static_cast<uint32_t>(wall->extra) >= g_nXWalls.Length()) {
    return nullptr;
  }
  return &g_nXWalls[static_cast<uint32_t>(wall->extra)];
}

inline xsprite_s* XSpriteOf(const sprite_s* sprite) {
  using qenSkarnLevel::g_nXSprites;
  if (!sprite || sprite->extra < 0 || static_cast<uint32_t>(sprite->extra) >= g_nXSprites.Length()) {
    return nullptr;
  }
  return g_nXSprites[static_cast<uint32_t>(sprite->extra)];
}

// Calls fn(sprite number) for the sprites of one list of a container (a sector's, a
// status list's) in list order; the next link is read first, so fn may move the sprite
// to another list.
template <typename Fn>
void ForListSprites(const qenSkarnLinkList& lists, int32_t list, Fn fn) {
  if (list < 0 || list >= lists.ListCount()) {
    return;
  }
  for (int i = lists.Head(list); i >= 0;) {
    const int next = lists.Next(i);
    fn(i);
    i = next;
  }
}

template <typename Fn>
void ForSectorSprites(int32_t sector, Fn fn) {
  ForListSprites(qenSkarnLevel::g_sectorSpriteList, sector, fn);
}

template <typename Fn>
void ForStatusSprites(int32_t status, Fn fn) {
  ForListSprites(qenSkarnLevel::g_statusSpriteList, status, fn);
}

// The new state a plain switch takes for a command.
inline bool SwitchedState(int32_t command, bool current) {
  if (command == EV_CMD_OFF) {
    return false;
  }
  if (command == EV_CMD_ON) {
    return true;
  }
  return !current;
}

// Lock commands change only the lock; true when the command was one.
inline bool ApplyLockCommand(xrecord_s& x, int32_t command) {
  switch (command) {
    case EV_CMD_LOCK:
      x.bLocked = true;
      return true;
    case EV_CMD_UNLOCK:
      x.bLocked = false;
      return true;
    case EV_CMD_TOGGLELOCK:
      x.bLocked = !x.bLocked;
      return true;
    default:
      return false;
  }
}

// A marker sprite named by an xsector field; null with a developer warning from `method`
// when it is not a sprite of the level or, with needXSprite, has no xsprite.
sprite_s* MarkerSprite(const char* method, int32_t sector, int32_t marker, bool needXSprite);

// The counting sector's poll (sector operations).
void PollCountingSector(sector_s* sector);

}  // namespace qenTriggerRecords
