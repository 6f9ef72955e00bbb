/*
 * Moves sectors over time: doors, lifts, turning and sliding sectors, and sectors that follow a
 * path. The busy list holds one entry for a sector and motion function, with a progress from 0
 * (off) to 65536 (on). Each tic ProcessBusy advances the entries and calls their functions, which
 * bend the progress with GetWaveValue, move heights with SectorZMotion and walls with
 * TranslateSector, and return whether to go on, stop, stay or turn round. The sector's own busy
 * field keeps the progress of the previous step until a function has finished moving things,
 * because direction and old pose are worked out from it.
 */
#include "game/level/LevelTile.h"
#include "game/world/Busy.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/world/BodyControl.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"
#include "game/world/SectorSprites.h"
#include "game/world/Trigger.h"
#include "game/world/TriggerRecords.h"
#include "game/world/WorldHooks.h"

using namespace qenTriggerRecords;

// Motions under way. AddBusy and ReverseBusy change it at any time, also from inside a motion
// function that ProcessBusy is running, so no reference into it may be kept across such a call.
qenArray<busy_s> g_busyList{64};

namespace {

// Full progress, and also the factor 1 of the wave values: Interpolate divides by it with a shift
// of 16.
constexpr int32_t BUSY_ON = 65536;

// In the range 0 to 65536 only the two ends have their low 16 bits clear, so this means fully off
// or fully on.
bool AtRest(int32_t busy) { return (busy & 0xffff) == 0; }

int32_t ClampBusy(int64_t busy) { return static_cast<int32_t>(std::clamp<int64_t>(busy, 0, BUSY_ON)); }

// A busy time of 10 gives 65536 / 120 = 546. ProcessBusy adds the speed twice, so that is 1092 a
// tic and the whole way takes 61 tics. The max keeps a time of 0 from dividing by zero.
int32_t OnSpeed(const xsector_s& x) { return BUSY_ON / std::max(1, x.offToOn.busyTime * 12); }
int32_t OffSpeed(const xsector_s& x) { return -BUSY_ON / std::max(1, x.onToOff.busyTime * 12); }

// The wave of a step: towards on the off-to-on curve, else the on-to-off one.
int32_t StepWaveType(const xsector_s& x, int32_t busy) {
  // Valid only while x.busy still holds the previous step's progress. An unchanged progress counts
  // as moving towards off.
  return busy > x.busy ? x.offToOn.waveType : x.onToOff.waveType;
}

// The step from a of v of the way from a to b, v in -65536..65536 (a sector taken back to
// its off pose goes a whole way back). Taken in 64 bits, so it is exact whatever the two
// heights, points or angles; it fits 32 bits where both lie within the map's bound.
int64_t InterpolateStep(int32_t a, int32_t b, int32_t v) {
  // The shift rounds down, not towards zero: half of the way from 0 to -3 is -2.
  return (static_cast<int64_t>(v) * (static_cast<int64_t>(b) - a)) >> 16;
}

// v of the way from a to b.
int32_t Interpolate(int32_t a, int32_t b, int32_t v) {
  // With v at 0 the result is exactly a, and at 65536 exactly b, so a finished motion rests
  // precisely in its pose.
  return static_cast<int32_t>(a + InterpolateStep(a, b, v));
}

// The step of a plane from one height to the next, in world units.
float PlaneStep(int32_t oldZ, int32_t newZ) {
  // Old minus new, because map heights grow downwards: a plane going from 0 to -1280 gives +10,
  // which is added to an object's z as a rise.
  return static_cast<float>(static_cast<int64_t>(oldZ) - newZ) / 128.0f;
}

// A sprite's base height moved by a step, at the nearest height an int32 holds: only a
// sprite or heights beyond the map's bound reach past it.
int32_t MovedHeight(int32_t baseZ, int64_t step) {
  return static_cast<int32_t>(std::clamp<int64_t>(baseZ + step, INT32_MIN, INT32_MAX));
}

// (x, y) turned about (cx, cy) by a map angle.
void RotatePoint(int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t angle, int32_t& outX, int32_t& outY) {
  outX = x;
  outY = y;
  BRotateXY(outX, outY, angle, cx, cy);
}

// The object of a sprite in a sector when it is bound to it and not a marker.
qenSkarnObject* MovableObject(int32_t i) {
  sprite_s* sprite = SpriteAt(i);
  // The binding must hold both ways. Callers use m_pSpriteOwner of the result without testing it
  // again.
  if (!sprite || !sprite->object || sprite->object->m_pSpriteOwner != sprite) {
    return nullptr;
  }
  if (sprite->statnum == TRIGGER_STAT_MARKER || sprite->statnum == TRIGGER_STAT_PATHMARKERS) {
    return nullptr;
  }
  return sprite->object;
}

// Does something only for a player's body; other objects pass through unchanged.
void RaiseTeleportCount(qenSkarnObject* object) {
  if (object->m_pPlayer) {
    object->m_pPlayer->CountForcedMove();
  }
}

// The bottom of a sprite's object in world units.
float ObjectBottom(const qenSkarnObject& object) {
  float top = 0.0f, bottom = 0.0f;
  object.m_pSpriteOwner->GetExtents(top, bottom);
  return object.GetOrigin().z + bottom;
}

float FloorUnder(const qenSkarnObject& object) {
  sector_s* sector = SectorAt(object.m_pSpriteOwner->sectnum);
  // Without a valid sector the object's own height stands in for the floor.
  return sector ? sector->GetZOfFloorPlane(object.GetOrigin()) : object.GetOrigin().z;
}

// The records of a moving sector; a warning names the motion function when one is missing.
bool MotionRecords(const char* method, int32_t index, sector_s*& sector, xsector_s*& x) {
  sector = SectorAt(index);
  x = XSectorOf(sector);
  if (!x) {
    qenSkarnDeveloperMessages::Warning("%s: Sector %d is outside the level or has no xsector\n", method, index);
    return false;
  }
  return true;
}

// The end of every motion step but a path's: the progress is the sector's, linked objects
// follow, and at an end the state changes (atEnd runs after it) and the looping sounds
// start.
template <typename AtEnd>
int32_t CommonEnd(sector_s* sector, xsector_s* x, int32_t busy, AtEnd atEnd) {
  const int32_t index = static_cast<int32_t>(sector->index);
  // This ends the use of the old progress: motion functions must have read x->busy for their
  // direction and old wave value before they come here.
  x->busy = busy;
  // Sent on every step, not just at the ends, so linked objects keep pace with the sector.
  if (x->cmd == EV_CMD_LINK && x->txID != 0) {
    Trigger().SendEvent(index, EV_PRIORITY_TYPE_SECTOR, x->txID, EV_CMD_LINK);
  }
  if (!AtRest(busy)) {
    return BUSY_CONTINUE;
  }
  // The state is set before atEnd runs, and the list entry is dropped only after the return, by
  // ProcessBusy.
  SetSectorState(sector, busy == BUSY_ON);
  atEnd();
  LoopSectorSoundSprites(*sector, busy == BUSY_ON);
  return BUSY_FINISHED;
}

int32_t CommonEnd(sector_s* sector, xsector_s* x, int32_t busy) {
  return CommonEnd(sector, x, busy, [] {});
}

// Marks a sector's walls, and optionally their other sides, for a rebuild.
void DirtyWalls(const sector_s& sector, bool otherSides) {
  for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
    wall_s* wall = WallAt(w);
    if (!wall) {
      continue;
    }
    wall->dirtyFlags = WDF_ALL;
    if (wall_s* other = otherSides ? WallAt(wall->nextwall) : nullptr) {
      other->dirtyFlags = WDF_ALL;
    }
  }
}

// The tile height of an object's sprite above its z (world units).
float TileTop(const sprite_s& sprite) {
  levelArtTile_t tile;
  if (sprite.picnum < 0 || !GetLevelArtTile(sprite.picnum, tile)) {
    // Without a tile the object's top is taken to be its origin.
    return 0.0f;
  }
  if ((sprite.cstat & SPRF_RMASK) == SPRF_FLOOR) {
    return static_cast<float>(sprite.yrepeat) / 64.0f * static_cast<float>(tile.height);
  }
  // Counts only the part above the origin: a tile 64 high with no offset and a repeat of 64 gives
  // 32 * 64 * 4 / 128 = 64 world units.
  return static_cast<float>((tile.height / 2 + tile.yOffset) * sprite.yrepeat * 4) / 128.0f;
}

}  // namespace

void AddBusy(int32_t sector, int32_t speed, busyFunction_t function) {
  for (busy_s& entry : g_busyList) {
    if (entry.sector == sector && entry.function == function) {
      // A motion already under way keeps its progress and only changes speed, so a door sent back
      // halfway turns round where it is.
      entry.speed = speed;
      return;
    }
  }
  // A positive speed starts from off; any other starts from on and runs down.
  g_busyList.Append({sector, speed, speed > 0 ? 0 : BUSY_ON, function});
}

void ReverseBusy(int32_t sector, busyFunction_t function) {
  for (busy_s& entry : g_busyList) {
    if (entry.sector == sector && entry.function == function) {
      // Only the sign changes; the progress is kept, so the sector goes back over the way it came.
      entry.speed = -entry.speed;
    }
  }
}

// Advances each entry, calls its function with the new progress and acts on the result. The plane
// velocities are cleared for all sectors first, since SectorZMotion adds to them: a sector that no
// longer moves reads 0.
void qenSkarnTrigger::ProcessBusy() {
  for (sector_s& sector : qenSkarnLevel::g_nSectors) {
    sector.ceiling.fVelocity = 0.0f;
    sector.floor.fVelocity = 0.0f;
  }
  // Last to first: entries added meanwhile are stepped from the next tic on.
  for (int64_t i = static_cast<int64_t>(g_busyList.Length()) - 1; i >= 0; i--) {
    const uint32_t slot = static_cast<uint32_t>(i);
    // A function called for an earlier entry may have shortened the list.
    if (slot >= g_busyList.Length()) {
      continue;
    }
    // Copied, because the call below can move the array, and because the old progress is needed to
    // undo a step.
    const busy_s entry = g_busyList[slot];
    // The clamp makes a motion land exactly on its end, which AtRest depends on: 65000 plus 2 *
    // 546 would be 66092 and becomes 65536.
    const int32_t busy = ClampBusy(static_cast<int64_t>(entry.busy) + 2 * static_cast<int64_t>(entry.speed));
    g_busyList[slot].busy = busy;
    const int32_t result = entry.function(entry.sector, busy);
    // The function may have appended entries and so moved the array.
    busy_s& current = g_busyList[slot];
    switch (result) {
      case BUSY_BLOCKED:
        // The step did not take place, so the old progress is put back and the same step is tried
        // again next tic.
        current.busy = entry.busy;
        break;
      case BUSY_REVERSE:
        // The step is undone as well as the direction turned.
        current.speed = -current.speed;
        current.busy = entry.busy;
        break;
      case BUSY_FINISHED:
        // Going from last to first, a removal shifts only slots that have been dealt with already.
        g_busyList.RemoveIndex(slot);
        break;
      default:
        break;
    }
  }
}

// Bends linear progress into an eased one with the same ends, 0 and 65536. Type 0 starts and ends
// gently and is at 32768 halfway; type 2 starts slowly and ends fast, about 19195 halfway; type 3
// is the reverse, about 46341 halfway. Other types stay linear.
int32_t GetWaveValue(int32_t waveType, int32_t progress) {
  switch (waveType) {
    case 0:
      return 32768 - BCos(progress * 1024 / 65536) / 32768;
    case 2:
      return 65536 - BCos(progress * 512 / 65536) / 16384;
    case 3:
      return BSin(progress * 512 / 65536) / 16384;
    default:
      return progress;
  }
}

// Sets floor and ceiling to the heights for the wave value w, carries the sprites that belong to
// them and marks this sector and its neighbours for a rebuild. Heights are worked out afresh from
// the off and on poses, so steps do not add up rounding errors. A plane with equal off and on
// heights is left alone.
void SectorZMotion(int32_t index, int32_t w) {
  sector_s* sector = SectorAt(index);
  xsector_s* x = XSectorOf(sector);
  if (!x) {
    return;
  }
  bool moved = false;
  if (x->onFloorZ != x->offFloorZ) {
    moved = true;
    const int32_t oldZ = sector->floor.z;
    const int32_t newZ = Interpolate(x->offFloorZ, x->onFloorZ, w);
    sector->floor.z = sector->floor.baseZ = newZ;
    const float d = PlaneStep(oldZ, newZ);
    // Added, not set, so several motions of one sector in the same tic sum up; ProcessBusy clears
    // it at the start of the tic.
    sector->floor.fVelocity += d;
    const float oldFloor = ZToQen(oldZ);
    // Plane heights read below are those of the new floor.
    sector->dirtyFlags |= SDF_ALL_Z_ONLY;
    DirtyWalls(*sector, false);
    ForSectorSprites(index, [&](int i) {
      qenSkarnObject* object = MovableObject(i);
      if (!object) {
        return;
      }
      const sprite_s& sprite = *object->m_pSpriteOwner;
      const uint16_t type = sprite.type;
      bool carried = false;
      // The first matching case decides: flagged sprites and the listed types ride the floor
      // whether they touch it or not, and the later cases depend on how the object rests.
      if ((sprite.cstat & SPRF_MOVEFLOOR) || type == 7 || type == 9 || type == 11 || type == 13) {
        object->SetOriginZ(object->GetOrigin().z + d);
        carried = true;
      } else if (object->m_pActorInfo && (object->m_pActorInfo->flags & ACTOR_HASGRAVITY)) {
        // Objects with gravity are not moved here; marking them as falling leaves it to their own
        // movement to settle them on the new floor.
        object->m_flags |= AF_FALLING;
      } else if (sprite.IsFace() && ObjectBottom(*object) <= oldFloor) {
        object->SetOriginZ(object->GetOrigin().z + d);
        carried = true;
      } else if (sprite.statnum == TRIGGER_STAT_PICKUP && sector->floor.fVelocity < 0.0f) {
        // Items resting on a floor that sinks stay on it: l is the height above the floor
        // as it was before this step.
        const float l = ObjectBottom(*object) - (FloorUnder(*object) - d);
        if (l <= 8.0f) {
          // Takes off the gap and then follows the floor. With the floor sinking from 100 to 98
          // and the item's bottom at 103, l is 3 and d is -2, so the item drops by 5 and lies on
          // the floor at 98.
          object->SetOriginZ(object->GetOrigin().z - l + d);
          carried = true;
        }
      }
      if (carried) {
        object->UpdateSprite();
      }
      // Reached by objects that were not carried too, so a player in the sector has a forced move
      // counted at each step of its floor.
      RaiseTeleportCount(object);
    });
  }
  if (x->onCeilingZ != x->offCeilingZ) {
    moved = true;
    const int32_t oldZ = sector->ceiling.z;
    const int32_t newZ = Interpolate(x->offCeilingZ, x->onCeilingZ, w);
    sector->ceiling.z = sector->ceiling.baseZ = newZ;
    const float d = PlaneStep(oldZ, newZ);
    sector->ceiling.fVelocity += d;
    ForSectorSprites(index, [&](int i) {
      qenSkarnObject* object = MovableObject(i);
      if (!object) {
        return;
      }
      const uint16_t type = object->m_pSpriteOwner->type;
      // Only flagged sprites and the listed types follow the ceiling; touching it is not enough.
      if ((object->m_pSpriteOwner->cstat & SPRF_MOVECEILING) || type == 6 || type == 10 || type == 12 ||
          type == 14) {
        object->SetOriginZ(object->GetOrigin().z + d);
        object->UpdateSprite();
      }
    });
  }
  if (!moved) {
    return;
  }
  sector->dirtyFlags |= SDF_ALL_Z_ONLY;
  sector->StartPlaneInterpolation();
  DirtyWalls(*sector, false);
  // A neighbour can share several walls with this sector; the list has it handled once.
  std::vector<int32_t> neighbours;
  for (int w = sector->wallptr; w < sector->wallptr + sector->wallnum; w++) {
    const wall_s* wall = WallAt(w);
    sector_s* next = wall ? SectorAt(wall->nextsector) : nullptr;
    if (!next || std::find(neighbours.begin(), neighbours.end(), wall->nextsector) != neighbours.end()) {
      continue;
    }
    neighbours.push_back(wall->nextsector);
    next->dirtyFlags |= SDF_ALL_Z_ONLY;
    next->StartPlaneInterpolation();
    // The other sides are marked as well, because the visible parts of a wall depend on the
    // heights on both sides of it.
    DirtyWalls(*next, true);
  }
}

// Moves walls and sprites from the pose at wave value a to the pose at b. A pose lies between (x1,
// y1, ang1) and (x2, y2, ang2), and the pivot is the point the base positions turn about. Walls
// and flagged sprites are placed from their base positions using b alone, so errors do not build
// up; dragged objects have no such base and get the difference between a and b.
void TranslateSector(int32_t index, int32_t a, int32_t b, int32_t pivotX, int32_t pivotY, int32_t x1, int32_t y1,
                     int32_t ang1, int32_t x2, int32_t y2, int32_t ang2, bool allWalls) {
  sector_s* sector = SectorAt(index);
  xsector_s* x = XSectorOf(sector);
  if (!x) {
    return;
  }
  const int32_t xa = Interpolate(x1, x2, a), ya = Interpolate(y1, y2, a), anga = Interpolate(ang1, ang2, a);
  const int32_t xb = Interpolate(x1, x2, b), yb = Interpolate(y1, y2, b), angb = Interpolate(ang1, ang2, b);
  const int32_t turn = angb - anga;
  const int32_t offsetX = xb - pivotX, offsetY = yb - pivotY;
  sector->dirtyFlags = SDF_ALL;

  // A point of the pose at b from its base: forward turns and shifts, backward mirrors it.
  auto pose = [&](int32_t baseX, int32_t baseY, bool backward, int32_t& outX, int32_t& outY) {
    RotatePoint(baseX, baseY, pivotX, pivotY, backward ? -angb : angb, outX, outY);
    outX += backward ? -offsetX : offsetX;
    outY += backward ? -offsetY : offsetY;
  };
  auto moveWall = [&](wall_s& wall, bool backward) {
    int32_t px, py;
    pose(wall.baseX, wall.baseY, backward, px, py);
    wall.MoveWallPoint(px, py);
    wall.dirtyFlags = WDF_ALL;
    if (wall_s* other = WallAt(wall.nextwall)) {
      other->dirtyFlags = WDF_ALL;
    }
    if (sector_s* next = SectorAt(wall.nextsector)) {
      next->dirtyFlags = SDF_ALL;
    }
  };
  for (int w = sector->wallptr; w < sector->wallptr + sector->wallnum; w++) {
    wall_s* wall = WallAt(w);
    if (!wall) {
      continue;
    }
    if (allWalls) {
      moveWall(*wall, false);
      continue;
    }
    if (!(wall->cstat & WF_MOVEMASK)) {
      // When not all walls move, one without a move flag stays, unless the wall before it pulls it
      // along below.
      continue;
    }
    const bool backward = !(wall->cstat & WF_MOVEFORWARD);
    moveWall(*wall, backward);
    // The wall's far end moves with it unless its own flags move it.
    wall_s* next = WallAt(wall->point2);
    // A wall record holds only its first point; its far end is the first point of the wall that
    // point2 names.
    if (next && !(next->cstat & WF_MOVEMASK)) {
      moveWall(*next, backward);
    }
  }

  const float turnRadians = BAngleToRad(turn);
  ForSectorSprites(index, [&](int i) {
    qenSkarnObject* object = MovableObject(i);
    if (!object) {
      return;
    }
    sprite_s& sprite = *object->m_pSpriteOwner;
    int32_t px, py;
    if (sprite.cstat & SPRF_MOVEFORWARD) {
      pose(sprite.baseX, sprite.baseY, false, px, py);
      // The position comes from the base, but the yaw has no base here, so it gets only the turn
      // of this step.
      object->m_yaw += turnRadians;
    } else if (sprite.cstat & SPRF_MOVEREVERSE) {
      pose(sprite.baseX, sprite.baseY, true, px, py);
      object->m_yaw -= turnRadians;
    } else if (x->bDrag && sprite.IsFace() && ObjectBottom(*object) <= FloorUnder(*object)) {
      // Dragged along from where it stands.
      RotatePoint(sprite.x, sprite.y, xa, ya, turn, px, py);
      px += xb - xa;
      py += yb - ya;
      object->m_yaw += turnRadians;
    } else {
      return;
    }
    // The y axis of the world runs opposite to that of the map.
    object->SetOriginXY(XYToQen(px), -XYToQen(py));
    // Moved, not glided there.
    object->UpdateSprite();
    object->m_originInterpolant.Reset();
    RaiseTeleportCount(object);
  });

  // Dudes in this sector and in the overlapping sectors around it leave the walls.
  std::vector<int32_t> visited{index};
  // Taken after the walls have moved, so the overlap test uses the sector's new outline.
  const qenBBox bounds = sector->GetBounds();
  auto overlaps = [&](const qenBBox& o) {
    return o.mins.x <= bounds.maxs.x && o.maxs.x >= bounds.mins.x && o.mins.y <= bounds.maxs.y &&
           o.maxs.y >= bounds.mins.y && o.mins.z <= bounds.maxs.z && o.maxs.z >= bounds.mins.z;
  };
  // `visited` grows while it is walked, so the search spreads from neighbour to neighbour; it goes
  // by index because appending may move the storage. Sectors whose box misses the moved one are
  // not entered, which keeps the search local.
  for (size_t n = 0; n < visited.size(); n++) {
    const sector_s* current = SectorAt(visited[n]);
    for (int w = current->wallptr; w < current->wallptr + current->wallnum; w++) {
      const wall_s* wall = WallAt(w);
      sector_s* next = wall ? SectorAt(wall->nextsector) : nullptr;
      if (!next || std::find(visited.begin(), visited.end(), wall->nextsector) != visited.end() ||
          !overlaps(next->GetBounds())) {
        continue;
      }
      visited.push_back(wall->nextsector);
    }
  }
  for (int32_t s : visited) {
    ForSectorSprites(s, [](int i) {
      qenSkarnObject* object = MovableObject(i);
      if (object && object->m_pSpriteOwner->statnum == TRIGGER_STAT_DUDE) {
        // Done last, when all walls and sprites have their new places; earlier, a dude could be
        // pushed against a wall that was still to move.
        Collision()->PushOutOfWalls(object);
      }
    });
  }
}

// Moves the planes of a sector, first checking whether a dude or thing is in the way. Depending on
// the sector's crush and interrupt flags a blocker is damaged, holds the sector back or turns it
// round.
int32_t VerticalDoorBusy(int32_t index, int32_t busy) {
  sector_s* sector;
  xsector_s* x;
  if (!MotionRecords("qenSkarnTrigger::VerticalDoorBusy", index, sector, x)) {
    return BUSY_FINISHED;
  }
  // The sign follows the state the sector is in: on gives a positive speed, off a negative one.
  // For a sector leaving that state this runs against its motion, which is how the code below
  // holds it back.
  const int32_t speed = x->bState ? OnSpeed(*x) : OffSpeed(*x);
  // The object reaching highest under the ceiling decides whether the door is blocked.
  const float ceiling = ZToQen(sector->ceiling.z);
  qenSkarnObject* blocker = nullptr;
  float blockerTop = 0.0f;
  ForSectorSprites(index, [&](int i) {
    qenSkarnObject* object = MovableObject(i);
    if (!object) {
      return;
    }
    const sprite_s& sprite = *object->m_pSpriteOwner;
    if (sprite.statnum != TRIGGER_STAT_DUDE && sprite.statnum != TRIGGER_STAT_THING) {
      return;
    }
    const float top = object->GetOrigin().z + TileTop(sprite);
    if (top < ceiling && (!blocker || top > blockerTop)) {
      blocker = object;
      blockerTop = top;
    }
  });
  // Without a change in progress there is no step to block.
  if (blocker && busy != x->busy) {
    float ceilingZ = 0.0f, floorZ = 0.0f;
    sector->GetCeilingFloorZ(blocker->GetOrigin().x, blocker->GetOrigin().y, &ceilingZ, &floorZ);
    // Map heights grow downwards, so the first test is for a ceiling that is lower in the on pose,
    // with less than 5 world units left above the blocker. The planes are measured at the
    // blocker's position, so slopes count.
    const bool blocked = (x->offCeilingZ < x->onCeilingZ && ceilingZ - blockerTop < 5.0f) ||
                         (x->onFloorZ < x->offFloorZ && blockerTop - floorZ < 5.0f);
    if (blocked) {
      const xsprite_s* bx = XSpriteOf(blocker->m_pSpriteOwner);
      const bool alive = bx && bx->health >= 1;
      auto crush = [&] {
        if (HasAuthority()) {
          // A data1 of 10 does 160 damage; 0 stands for the default of 8000. It is dealt only with
          // authority, while the motion itself is worked out on every machine.
          blocker->ApplyDamage(nullptr, 0, x->data1 ? x->data1 * 16 : 8000);
        }
      };
      if (x->bInterruptable) {
        if (x->bCrush && !alive) {
          // ProcessBusy takes the step back and turns the motion round. This is for a crushing
          // sector stopped by something without health, which damage would not clear away.
          return BUSY_REVERSE;
        }
        if (x->bCrush) {
          crush();
        }
        // Only this step's local progress is put back, by about one speed; the list entry keeps
        // its own. With equal times of 10 a step of 1092 becomes 546, and the sector cannot reach
        // its end while the blocker stays.
        busy = ClampBusy(static_cast<int64_t>(busy) + (speed / 2) * 2);
      } else if (x->bCrush && alive) {
        crush();
        busy = ClampBusy(static_cast<int64_t>(busy) + (speed / 2) * 2);
      }
    }
  }
  // The wave is chosen from the progress after any holding back, so the curve fits the step really
  // taken.
  SectorZMotion(index, GetWaveValue(StepWaveType(*x, busy), busy));
  return CommonEnd(sector, x, busy);
}

// Takes the sector from the pose of its first marker to that of the second, with the first as
// pivot, and moves its planes alongside. A missing marker finishes the motion, which removes it
// from the list.
int32_t SlideDoorBusy(int32_t index, int32_t busy) {
  sector_s* sector;
  xsector_s* x;
  if (!MotionRecords("qenSkarnTrigger::SlideDoorBusy", index, sector, x)) {
    return BUSY_FINISHED;
  }
  const sprite_s* m1 = MarkerSprite("qenSkarnTrigger::SlideDoorBusy", index, x->marker1, false);
  const sprite_s* m2 = m1 ? MarkerSprite("qenSkarnTrigger::SlideDoorBusy", index, x->marker2, false) : nullptr;
  if (!m2) {
    return BUSY_FINISHED;
  }
  const int32_t wave = StepWaveType(*x, busy);
  // The old value comes from the sector's last step, so dragged objects get exactly the travel
  // since then.
  const int32_t wOld = GetWaveValue(wave, x->busy), wNew = GetWaveValue(wave, busy);
  TranslateSector(index, wOld, wNew, m1->x, m1->y, m1->x, m1->y, m1->ang, m2->x, m2->y, m2->ang,
                  sector->type == SECTOR_SLIDE);
  SectorZMotion(index, wNew);
  return CommonEnd(sector, x, busy);
}

int32_t RotateDoorBusy(int32_t index, int32_t busy) {
  sector_s* sector;
  xsector_s* x;
  if (!MotionRecords("qenSkarnTrigger::RotateDoorBusy", index, sector, x)) {
    return BUSY_FINISHED;
  }
  const sprite_s* m = MarkerSprite("qenSkarnTrigger::RotateDoorBusy", index, x->marker1, false);
  if (!m) {
    return BUSY_FINISHED;
  }
  const int32_t wave = StepWaveType(*x, busy);
  const int32_t wOld = GetWaveValue(wave, x->busy), wNew = GetWaveValue(wave, busy);
  // Both poses have the marker's position and only the angle runs from 0 to the marker's, so the
  // sector turns on the spot.
  TranslateSector(index, wOld, wNew, m->x, m->y, m->x, m->y, 0, m->x, m->y, m->ang, sector->type == SECTOR_ROTATE);
  SectorZMotion(index, wNew);
  return CommonEnd(sector, x, busy);
}

// Moves only flagged sprites; the sector's own planes stay. Each height is the sprite's base
// height plus the travel from the off pose, so at wave value 0 it is back at its base.
int32_t SpriteLiftBusy(int32_t index, int32_t busy) {
  sector_s* sector;
  xsector_s* x;
  if (!MotionRecords("qenSkarnTrigger::SpriteLiftBusy", index, sector, x)) {
    return BUSY_FINISHED;
  }
  const int32_t w = GetWaveValue(StepWaveType(*x, busy), busy);
  ForSectorSprites(index, [&](int i) {
    qenSkarnObject* object = MovableObject(i);
    if (!object) {
      return;
    }
    const sprite_s& sprite = *object->m_pSpriteOwner;
    bool moved = false;
    if (x->onFloorZ != x->offFloorZ && (sprite.cstat & SPRF_MOVEFLOOR)) {
      object->SetOriginZ(ZToQen(MovedHeight(sprite.baseZ, InterpolateStep(x->offFloorZ, x->onFloorZ, w))));
      moved = true;
    }
    if (x->onCeilingZ != x->offCeilingZ && (sprite.cstat & SPRF_MOVECEILING)) {
      // Set from the base again, so for a sprite flagged for both planes the ceiling's travel
      // replaces the floor's.
      object->SetOriginZ(
          ZToQen(MovedHeight(sprite.baseZ, InterpolateStep(x->offCeilingZ, x->onCeilingZ, w))));
      moved = true;
    }
    if (moved) {
      object->UpdateSprite();
    }
  });
  return CommonEnd(sector, x, busy);
}

// Turns the sector by the marker's angle at a time, on from where it last stopped; data1 holds
// that resting angle between steps.
int32_t StepRotateBusy(int32_t index, int32_t busy) {
  sector_s* sector;
  xsector_s* x;
  if (!MotionRecords("qenSkarnTrigger::StepRotateBusy", index, sector, x)) {
    return BUSY_FINISHED;
  }
  const sprite_s* m = MarkerSprite("qenSkarnTrigger::StepRotateBusy", index, x->marker1, false);
  if (!m) {
    return BUSY_FINISHED;
  }
  const bool towardsOn = busy > x->busy;
  // Progress runs down on the way to off, so that step starts at `to` and ends at `from`. With
  // data1 at 512 and a marker angle of 256, an on step goes from 512 to 768 and an off step from
  // 512 to 256.
  const int32_t from = towardsOn ? x->data1 : x->data1 - m->ang;
  const int32_t to = towardsOn ? x->data1 + m->ang : x->data1;
  const int32_t wave = StepWaveType(*x, busy);
  const int32_t wOld = GetWaveValue(wave, x->busy), wNew = GetWaveValue(wave, busy);
  TranslateSector(index, wOld, wNew, m->x, m->y, m->x, m->y, from, m->x, m->y, to, true);
  // The angle of the pose the sector stops in is where its next step starts.
  return CommonEnd(sector, x, busy, [&] { x->data1 = static_cast<uint16_t>(towardsOn ? to : from); });
}

// Carries the whole sector from one path marker to the next, with the sprite named by data4 as
// pivot. It does not use CommonEnd, because an arrival is not an on state: progress and state go
// back to off so that the next leg can run from 0 again.
int32_t PathBusy(int32_t index, int32_t busy) {
  sector_s* sector;
  xsector_s* x;
  if (!MotionRecords("qenSkarnTrigger::PathBusy", index, sector, x)) {
    return BUSY_FINISHED;
  }
  const sprite_s* m1 = MarkerSprite("qenSkarnTrigger::PathBusy", index, x->marker1, true);
  const sprite_s* m2 = m1 ? MarkerSprite("qenSkarnTrigger::PathBusy", index, x->marker2, true) : nullptr;
  const sprite_s* origin = m2 ? MarkerSprite("qenSkarnTrigger::PathBusy", index, x->data4, false) : nullptr;
  if (!origin) {
    return BUSY_FINISHED;
  }
  const xsprite_s* m1x = XSpriteOf(m1);
  const xsprite_s* m2x = XSpriteOf(m2);
  // The wave of a leg belongs to the marker it starts from.
  const int32_t wOld = GetWaveValue(m1x->waveType, x->busy), wNew = GetWaveValue(m1x->waveType, busy);
  TranslateSector(index, wOld, wNew, origin->x, origin->y, m1->x, m1->y, m1->ang, m2->x, m2->y, m2->ang, true);
  SectorZMotion(index, wNew);
  x->busy = busy;
  if (!AtRest(busy)) {
    return BUSY_CONTINUE;
  }
  // Arrived: wait at the marker, then set off for the next one.
  Trigger().PostCommand(index, EV_CMD_ON, EV_PRIORITY_TYPE_SECTOR, std::max<int32_t>(0, m2x->waitTime) * 12);
  x->busy = 0;
  x->bState = false;
  if (m1x->data3 != 0) {
    PlaySectorSoundSprites(*sector, false, m1x->data3);
  }
  // The marker just reached becomes the start of the next leg. The index is read from m2, which
  // still points at the old second marker.
  x->marker1 = static_cast<int16_t>(m2->index);
  x->data1 = m2x->data1;
  return BUSY_FINISHED;
}

// Moves nothing. It lets time pass, so that the state change, linked objects and sounds of
// CommonEnd happen as for a moving sector.
int32_t GenericSectorBusy(int32_t index, int32_t busy) {
  sector_s* sector;
  xsector_s* x;
  if (!MotionRecords("qenSkarnTrigger::GenericSectorBusy", index, sector, x)) {
    return BUSY_FINISHED;
  }
  return CommonEnd(sector, x, busy);
}

namespace {

// A function's place here is its number for the two conversions below, so reordering the table
// changes what an existing number means.
constexpr busyFunction_t BUSY_FUNCTIONS[BUSY_FUNCTION_COUNT] = {
    VerticalDoorBusy, SlideDoorBusy, RotateDoorBusy, SpriteLiftBusy, PathBusy, StepRotateBusy, GenericSectorBusy};

}  // namespace

int32_t BusyFunctionNumber(busyFunction_t function) {
  for (int32_t n = 0; n < BUSY_FUNCTION_COUNT; n++) {
    if (BUSY_FUNCTIONS[n] == function) {
      return n;
    }
  }
  // A function that is not in the table gives -1, which BusyFunctionFromNumber turns into null.
  return -1;
}

busyFunction_t BusyFunctionFromNumber(int32_t number) {
  return number >= 0 && number < BUSY_FUNCTION_COUNT ? BUSY_FUNCTIONS[number] : nullptr;
}
