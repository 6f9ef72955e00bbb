/*
 * Holds the running level's sectors, walls, sprites and extra records in global arrays, and
 * provides the checked access, allocation, preparation and search that work on them. PrepareLevel
 * turns freshly loaded records into a usable level: link markers are attached to their sectors
 * first, then each sector gets its owners, moving-wall flags, mirrors and faces, and the portal
 * faces are paired once all faces exist. Face geometry is not computed there but on request in
 * GetWallFace, driven by dirty bits on the wall. Records refer to each other by array index, with
 * -1 for none. Clear takes everything down in an order that keeps pointed-to records alive until
 * their users are gone.
 */
#include "game/level/Level.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameUnits.h"
#include "game/level/LevelHooks.h"
#include "game/core/GameSettings.h"
#include "game/level/LevelInfo.h"

namespace qenSkarnLevel {

qenArray<sector_s> g_nSectors(64);
qenArray<wall_s> g_nWalls(64);
// Sprites are held by pointer, so a sprite's address stays the same when the array grows; sectors
// and walls are held by value and can move.
qenArray<sprite_s*> g_nSprites(64);
qenArray<xsector_s> g_nXSectors(64);
qenArray<xwall_s> g_nXWalls(64);
qenArray<xsprite_s*> g_nXSprites(64);
// Released records waiting for reuse. They remain owned by g_nXSprites, and their refIndex still
// says which number they have there.
qenStack<xsprite_s*> g_freeXSprites(128);
qenArray<qenSkarnObject*> g_nObjects(64);
qenSkarnLinkList g_sectorSpriteList;
qenSkarnLinkList g_statusSpriteList;
qenArray<wallFace_s> g_wallFaces(64);
qenArray<int> g_movingWalls(64);
qenArray<int> g_movingSectors(64);

qenStr g_mapName;
uint32_t g_mapCRC = 0;
bool g_bMapVersion7 = false;
int32_t g_visibility = 0;

// The reference is valid even while g_pLevelInfo is null: callers then share one default object,
// and anything written to it stays for later callers.
qenSkarnLevelInfo& LevelInfo() {
  static qenSkarnLevelInfo s_standIn;
  return qenSkarnGame::g_pLevelInfo != nullptr ? *qenSkarnGame::g_pLevelInfo : s_standIn;
}

namespace {

// Built on first use, so the group exists before any of the counters below registers with it.
qenStatGroup& LevelStatGroup() {
  static qenStatGroup s_group("SkarnEX Level", "skarn.level");
  return s_group;
}

template <typename T>
T* CheckedRecord(qenArray<T>& array, int index) {
  // An index outside the array trips the assert as well as giving null, so callers for whom -1 is
  // a normal value test for it before they call.
  const bool inside = index >= 0 && static_cast<uint32_t>(index) < array.Length();
  QEN_ASSERT(inside);
  return inside ? &array[static_cast<uint32_t>(index)] : nullptr;
}

// The lowest xsprite number that no sprite names, or -1.
int32_t UnusedXSpriteNumber() {
  std::vector<bool> used(g_nXSprites.Length(), false);
  for (const sprite_s* sprite : g_nSprites) {
    if (sprite != nullptr && sprite->extra >= 0 && static_cast<uint32_t>(sprite->extra) < used.size()) {
      used[static_cast<uint32_t>(sprite->extra)] = true;
    }
  }
  const auto unused = std::find(used.begin(), used.end(), false);
  return unused == used.end() ? -1 : static_cast<int32_t>(unused - used.begin());
}

// Types 6, 7 and 9 to 14 mark links: the even ones belong to a ceiling, the odd ones to a floor.
// Type 8 lies in the range but is not a link.
bool IsLinkMarker(int type) { return type >= 6 && type <= 14 && type != 8; }
bool IsCeilingMarker(int type) { return type == 6 || type == 10 || type == 12 || type == 14; }
bool IsFloorMarker(int type) { return type == 7 || type == 9 || type == 11 || type == 13; }
bool MovesWith(const wall_s& wall) { return (wall.cstat & WF_MOVEMASK) != 0; }

// The sprite's xsprite's data1, or -1 when it has none.
int XSpriteData1(const sprite_s* sprite) {
  const xsprite_s* x = sprite ? sprite->GetXSprite() : nullptr;
  return x ? x->data1 : -1;
}

// Stores each marker's number in its sector and makes the marker invisible and untouchable. If a
// sector has two markers of the same side, the later one in the array stays.
void LinkMarkers() {
  for (sprite_s* sprite : g_nSprites) {
    if (sprite->sectnum < 0 || !IsLinkMarker(sprite->type)) {
      continue;
    }
    sector_s* sector = GetSector(sprite->sectnum);
    if (!sector) {
      continue;
    }
    if (IsCeilingMarker(sprite->type)) {
      sector->ceilingLinkSprite = static_cast<int16_t>(sprite->index);
    } else {
      sector->floorLinkSprite = static_cast<int16_t>(sprite->index);
    }
    sprite->cstat = static_cast<uint16_t>((sprite->cstat & ~(SPRF_BLOCKING | SPRF_HITSCAN)) | SPRF_INVISIBLE);
    sprite->clipdist = 0;
    // Types 6 and 7 keep the height they were placed at; the others are moved onto their sector's
    // ceiling or floor below.
    if (sprite->type == 6 || sprite->type == 7) {
      continue;
    }
    float ceilingZ = 0.0f, floorZ = 0.0f;
    // Map y runs opposite to the engine's y, hence the minus sign.
    sector->GetCeilingFloorZ(XYToQen(sprite->x), -XYToQen(sprite->y), &ceilingZ, &floorZ);
    sprite->z = ZToBuild(IsCeilingMarker(sprite->type) ? ceilingZ : floorZ);
  }
}

// Replaces a marker number from the map by the index of the first sprite whose xvel holds that
// number: with marker 40 and sprite 7 having xvel 40, it becomes 7. Without a match it stays as it
// was. A second run would take the index for a map number, so each marker is mapped once.
void MapMarker(int16_t& marker) {
  if (marker < 0) {
    return;
  }
  for (sprite_s* sprite : g_nSprites) {
    if (sprite->xvel == marker) {
      marker = static_cast<int16_t>(sprite->index);
      return;
    }
  }
}

// Finds the far ends of the sector's links: its ceiling marker pairs with a floor marker of equal
// data1 in another sector, and its floor marker with a ceiling marker. A negative data1 pairs with
// nothing.
void PairLinks(sector_s& sector, int sectorIndex) {
  const sprite_s* ceilingMarker = sector.ceilingLinkSprite >= 0 ? GetSprite(sector.ceilingLinkSprite) : nullptr;
  const sprite_s* floorMarker = sector.floorLinkSprite >= 0 ? GetSprite(sector.floorLinkSprite) : nullptr;
  const int ceilingData = XSpriteData1(ceilingMarker);
  const int floorData = XSpriteData1(floorMarker);
  for (int i = static_cast<int>(g_nSprites.Length()) - 1; i >= 0; i--) {
    sprite_s* sprite = g_nSprites[static_cast<uint32_t>(i)];
    if (sprite->sectnum != sectorIndex) {
      if (sprite->type == 8) {
        continue;
      }
      const int data = XSpriteData1(sprite);
      if (ceilingData >= 0 && data == ceilingData && IsFloorMarker(sprite->type)) {
        sector.ceilingLinkTarget = static_cast<int16_t>(sprite->index);
      } else if (floorData >= 0 && data == floorData && IsCeilingMarker(sprite->type)) {
        sector.floorLinkTarget = static_cast<int16_t>(sprite->index);
      }
      if (sector.ceilingLinkTarget >= 0 && sector.floorLinkTarget >= 0) {
        break;
      }
      continue;
    }
    if (sprite->cstat & (SPRF_WALL | SPRF_FLOOR)) {
      // A wall- or floor-aligned sprite lying exactly at the height of a linked floor or ceiling
      // would obstruct the passage, so it stops blocking movement and hitscans.
      if ((floorMarker && sprite->z == sector.floor.z) || (ceilingMarker && sprite->z == sector.ceiling.z)) {
        sprite->cstat = static_cast<uint16_t>(sprite->cstat & ~(SPRF_BLOCKING | SPRF_HITSCAN));
      }
    }
  }
}

// Sets the moving-wall flag on every other wall of the loop that starts at `first`. The
// walk ends after as many steps as the level has walls, so a broken chain cannot hold it.
void FlagLoop(int first) {
  const int count = static_cast<int>(g_nWalls.Length());
  int w = g_nWalls[static_cast<uint32_t>(first)].point2;
  for (int steps = 0; steps < count && w >= 0 && w < count && w != first; steps++) {
    g_nWalls[static_cast<uint32_t>(w)].flags |= LEVEL_FLAG_MOVING_WALL;
    w = g_nWalls[static_cast<uint32_t>(w)].point2;
  }
}

// LEVEL_FLAG_MOVING_WALL marks walls that are carried along without having move bits of their own.
// A wall with move bits passes the flag to the wall behind it, and in sectors of type 615 to the
// rest of its loop; a wall without them looks at its neighbours.
void FlagMovingWall(const sector_s& sector, wall_s& wall) {
  wall_s* next = wall.nextwall >= 0 ? GetWall(wall.nextwall) : nullptr;
  if (MovesWith(wall)) {
    if (next && !MovesWith(*next)) {
      next->flags |= LEVEL_FLAG_MOVING_WALL;
    }
    if (sector.type == 615) {
      FlagLoop(static_cast<int>(wall.index));
    }
    return;
  }
  bool moving;
  if (sector.type == 613 || sector.type == 616 || sector.type == 617) {
    const wall_s* p2 = wall.point2 >= 0 && wall.point2 < static_cast<int>(g_nWalls.Length()) ? &g_nWalls[wall.point2] : nullptr;
    const wall_s* prev = wall.prevPoint >= 0 ? &g_nWalls[static_cast<uint32_t>(wall.prevPoint)] : nullptr;
    // In these three sector types a wall is also carried when the walls before and after it both
    // move, since both of its end points then move.
    moving = (p2 && prev && MovesWith(*p2) && MovesWith(*prev)) || (next && MovesWith(*next));
  } else {
    moving = next && wall.nextsector >= 0 && MovesWith(*next);
  }
  if (moving) {
    wall.flags |= LEVEL_FLAG_MOVING_WALL;
  }
}

bool IsMirror(const wall_s& wall) {
  const xwall_s* x = wall.GetXWall();
  return x && wall.type == 501 && wall.overpicnum == 504;
}

// Two mirror walls with the same txID end up with each other's index in hitag; the search runs
// from the last wall down.
void PairMirror(wall_s& wall) {
  if (IsMirror(wall)) {
    wall.cstat |= 32;
    const int16_t tx = wall.GetXWall()->txID;
    for (int i = static_cast<int>(g_nWalls.Length()) - 1; i >= 0; i--) {
      wall_s& other = g_nWalls[static_cast<uint32_t>(i)];
      if (&other != &wall && IsMirror(other) && other.GetXWall()->txID == tx) {
        wall.hitag = static_cast<int16_t>(i);
        other.hitag = static_cast<int16_t>(wall.index);
        break;
      }
    }
  }
  if (wall.picnum == 504) {
    wall.cstat |= 32;
  }
}

void AddFace(wall_s& wall, int kind) {
  wallFace_s& face = g_wallFaces.AppendNew();
  face.wall = static_cast<int32_t>(wall.index);
  face.kind = kind;
  face.otherSector = wall.nextsector;
  face.sector = wall.sectorOwner;
  // Stays -1 until PairPortalFaces runs, and for good when the wall is solid or has no partner.
  face.pairFace = -1;
  // Moved on with each face added, so faceStart up to but excluding faceEnd covers all of the
  // wall's faces.
  wall.faceEnd = static_cast<int16_t>(g_wallFaces.Length());
}

// The wall whose point2 is w, searched within the sector's walls first.
int FindPrevPoint(const sector_s& sector, int w) {
  for (int i = sector.wallptr; i < sector.wallptr + sector.wallnum; i++) {
    if (g_nWalls[static_cast<uint32_t>(i)].point2 == w) {
      return i;
    }
  }
  // The sector has no wall leading to w. Walls outside the sector are not searched.
  return -1;
}

// Runs once per sector, after LinkMarkers, because PairLinks reads the marker numbers stored
// there.
void PrepareSector(int sectorIndex) {
  sector_s& sector = g_nSectors[static_cast<uint32_t>(sectorIndex)];
  if (xsector_s* x = sector.GetXSector()) {
    MapMarker(x->marker1);
    MapMarker(x->marker2);
  }
  if (sector.floorLinkSprite >= 0 || sector.ceilingLinkSprite >= 0) {
    PairLinks(sector, sectorIndex);
  }
  sector.unknown = -1;
  sector.faceStart = static_cast<int16_t>(g_wallFaces.Length());
  sector.faceEnd = sector.faceStart;
  // A sector without walls inside the array gets no faces; later passes skip it.
  if (!sector.HasValidWalls()) {
    return;
  }
  const int first = sector.wallptr;
  const int last = sector.wallptr + sector.wallnum;
  for (int i = first; i < last; i++) {
    wall_s& wall = g_nWalls[static_cast<uint32_t>(i)];
    wall.sectorOwner = sectorIndex;
    // Must be set before FlagMovingWall, which reads prevPoint, just as sectorOwner must be set
    // before AddFace copies it into the face.
    wall.prevPoint = static_cast<int16_t>(FindPrevPoint(sector, i));
    wall.faceStart = static_cast<int16_t>(g_wallFaces.Length());
    wall.faceEnd = static_cast<int16_t>(wall.faceStart + 1);
    FlagMovingWall(sector, wall);
    PairMirror(wall);
    if (wall.nextsector < 0) {
      AddFace(wall, wallFace_s::KIND_SOLID);
    } else {
      // A wall with a sector behind it gets three faces: the step below the opening, the part
      // above it and the opening itself.
      AddFace(wall, wallFace_s::KIND_LOWER);
      AddFace(wall, wallFace_s::KIND_UPPER);
      AddFace(wall, wallFace_s::KIND_MIDDLE);
    }
  }
  sector.faceEnd = static_cast<int16_t>(g_wallFaces.Length());
  QEN_ASSERT(sector.faceStart < sector.faceEnd);
  if (sector.type == 614 || sector.type == 615) {
    bool allFlagged = true, anyMoving = false;
    for (int i = first; i < last; i++) {
      allFlagged = allFlagged && (g_nWalls[static_cast<uint32_t>(i)].flags & LEVEL_FLAG_MOVING_WALL);
      anyMoving = anyMoving || MovesWith(g_nWalls[static_cast<uint32_t>(i)]);
    }
    // In types 614 and 615 the flag is kept when it singles out some of the walls. If all of them
    // carry it, or none has move bits, it is taken off the whole sector.
    if (allFlagged || !anyMoving) {
      for (int i = first; i < last; i++) {
        g_nWalls[static_cast<uint32_t>(i)].flags &= ~LEVEL_FLAG_MOVING_WALL;
      }
    }
  }
  sector.GetMesh();
}

// Links the middle faces on both sides of a portal to each other. The partner may lie in a later
// sector, so this needs the faces of all sectors; writing both ends at once lets the loop skip the
// second one when it gets there.
void PairPortalFaces() {
  for (uint32_t f = 0; f < g_wallFaces.Length(); f++) {
    wallFace_s& face = g_wallFaces[f];
    if (face.kind != wallFace_s::KIND_MIDDLE || face.pairFace >= 0) {
      continue;
    }
    const wall_s& wall = g_nWalls[static_cast<uint32_t>(face.wall)];
    const wall_s* next = wall.nextwall >= 0 && wall.nextsector >= 0 ? GetWall(wall.nextwall) : nullptr;
    if (!next) {
      continue;
    }
    for (int g = next->faceStart; g < next->faceEnd; g++) {
      if (g >= 0 && static_cast<uint32_t>(g) < g_wallFaces.Length() &&
          g_wallFaces[static_cast<uint32_t>(g)].kind == wallFace_s::KIND_MIDDLE) {
        face.pairFace = g;
        g_wallFaces[static_cast<uint32_t>(g)].pairFace = static_cast<int32_t>(f);
        break;
      }
    }
  }
}

// Each face kind has a dirty bit of its own, so a wall's faces can be brought up to date one by
// one, when each is asked for.
int DirtyBitOfKind(int kind) {
  switch (kind) {
    case wallFace_s::KIND_SOLID:
      return WDF_FACE_N;
    case wallFace_s::KIND_MIDDLE:
      return WDF_FACE_P;
    case wallFace_s::KIND_LOWER:
      return WDF_FACE_L;
    case wallFace_s::KIND_UPPER:
      return WDF_FACE_U;
    default:
      QEN_ASSERT(0);
      return 0;
  }
}

float Lower(float a, float b) { return a < b ? a : b; }
float Higher(float a, float b) { return a > b ? a : b; }

// Cuts a full-height face down to its part of the wall, using the other sector's heights at both
// ends. Corners 0 and 1 are the top and 3 and 2 the bottom below them. A solid wall has no other
// sector and keeps its full height.
void CutFace(wallFace_s& face, const wall_s& wall) {
  const sector_s* other = face.otherSector >= 0 ? GetSector(face.otherSector) : nullptr;
  if (!other) {
    return;
  }
  float ocz[2], ofz[2];
  other->GetCeilingFloorZ(face.corners[0].x, face.corners[0].y, &ocz[0], &ofz[0]);
  other->GetCeilingFloorZ(face.corners[1].x, face.corners[1].y, &ocz[1], &ofz[1]);
  qenVec3* c = face.corners;
  switch (face.kind) {
    case wallFace_s::KIND_LOWER:
      // The top drops to the other floor, kept within the wall's own height. With a wall from 0 to
      // 100, another floor at 30 leaves 0 to 30; one at -10 gives a top of 0, equal to the bottom,
      // so the face is empty.
      c[0].z = Lower(c[3].z > ofz[0] ? c[3].z : ofz[0], c[0].z);
      c[1].z = Lower(c[2].z > ofz[1] ? c[2].z : ofz[1], c[1].z);
      if (c[0].z == c[3].z && c[1].z == c[2].z) {
        face.flags |= wallFace_s::FLAG_EMPTY;
      }
      break;
    case wallFace_s::KIND_UPPER:
      // The mirror case of the lower face: with a wall from 0 to 100, another ceiling at 80 leaves
      // 80 to 100, and one at 120 leaves nothing.
      c[3].z = Higher(c[0].z < ocz[0] ? c[0].z : ocz[0], c[3].z);
      c[2].z = Higher(c[1].z < ocz[1] ? c[1].z : ocz[1], c[2].z);
      if ((c[0].z == c[3].z && c[1].z == c[2].z) || (other->ceiling.cstat & SF_PARALLAX)) {
        face.flags |= wallFace_s::FLAG_EMPTY;
      }
      break;
    case wallFace_s::KIND_MIDDLE:
      // The opening is where both sectors' heights overlap: 0 to 100 against 30 to 80 gives 30 to
      // 80.
      c[0].z = Lower(c[0].z, ocz[0]);
      c[1].z = Lower(c[1].z, ocz[1]);
      c[3].z = Higher(c[3].z, ofz[0]);
      c[2].z = Higher(c[2].z, ofz[1]);
      break;
    default:
      break;
  }
  (void)wall;
}

}  // namespace

qenStatSimpleCounter& StatAllocatedSprites() {
  static qenStatSimpleCounter s_counter("Allocated Sprites", &LevelStatGroup());
  return s_counter;
}
qenStatSimpleCounter& StatAllocatedXSprites() {
  static qenStatSimpleCounter s_counter("Allocated XSprites", &LevelStatGroup());
  return s_counter;
}
qenStatSimpleCounter& StatReusableXSprites() {
  static qenStatSimpleCounter s_counter("Reusable XSprites", &LevelStatGroup());
  return s_counter;
}

sector_s* GetSector(int index) { return CheckedRecord(g_nSectors, index); }
wall_s* GetWall(int index) { return CheckedRecord(g_nWalls, index); }
sprite_s* GetSprite(int index) {
  sprite_s** slot = CheckedRecord(g_nSprites, index);
  return slot ? *slot : nullptr;
}

// Takes the sprite at the head of the free list when no sound still counts on it, and otherwise
// appends a new one. Only the head is looked at, so a head with sounds leads to a new sprite even
// if others are free.
sprite_s* InsertSprite(int sector, int status) {
  sprite_s* sprite;
  uint32_t number;
  const int head = g_statusSpriteList.ListCount() > STAT_FREE ? g_statusSpriteList.Head(STAT_FREE) : -1;
  if (head >= 0 && g_nSprites[static_cast<uint32_t>(head)]->soundCount == 0) {
    number = static_cast<uint32_t>(head);
    sprite = g_nSprites[number];
    g_statusSpriteList.Remove(head, STAT_FREE);
    sprite->statnum = -1;
  } else {
    sprite = new sprite_s();
    sprite->sectnum = -1;
    g_nSprites.Append(sprite);
    StatAllocatedSprites().Add(1);
    number = g_nSprites.Length() - 1;
  }
  sprite->index = number;
  sprite->RemoveFromSector();
  QEN_ASSERT(sprite->sectnum == -1);
  sprite->SetDefaults();
  // Written again after SetDefaults, so the number is right whatever the defaults put there.
  sprite->index = number;
  g_statusSpriteList.Insert(static_cast<int>(number), status);
  sprite->statnum = static_cast<int16_t>(status);
  sprite->InsertIntoSector(sector);
  return sprite;
}

// Gives the sprite an extra record, or returns the one it already has, unchanged. The result is
// null when the sprite does not exist or no 16-bit number is left.
xsprite_s* AllocXSprite(uint32_t spriteNumber) {
  sprite_s* sprite = GetSprite(static_cast<int>(spriteNumber));
  if (!sprite) {
    return nullptr;
  }
  if (sprite->extra >= 0) {
    return sprite->GetXSprite();
  }
  xsprite_s* x;
  if (!g_freeXSprites.IsEmpty()) {
    x = g_freeXSprites.Pop();
    // Read before the memset below, which wipes refIndex; it is restored from sprite->extra
    // afterwards.
    sprite->extra = static_cast<int16_t>(x->refIndex);
    // The comparison admits a length of 32767, which makes 32767 the last number a new record can
    // get, the highest that extra can hold.
    StatReusableXSprites().Set(static_cast<int32_t>(g_freeXSprites.Length()));
  } else if (g_nXSprites.Length() <= static_cast<uint32_t>(INT16_MAX)) {
    x = new xsprite_s();
    g_nXSprites.Append(x);
    sprite->extra = static_cast<int16_t>(g_nXSprites.Length() - 1);
    StatAllocatedXSprites().Add(1);
  } else {
    // Every 16-bit number is taken by the array (a level that names xsprite 32767): one
    // that no sprite uses, if any.
    const int32_t number = UnusedXSpriteNumber();
    if (number < 0) {
      qenSkarnDeveloperMessages::Warning("qenSkarnLevel::AllocXSprite: no xsprite number left for sprite %u\n",
                                         spriteNumber);
      return nullptr;
    }
    x = g_nXSprites[static_cast<uint32_t>(number)];
    sprite->extra = static_cast<int16_t>(number);
  }
  std::memset(static_cast<void*>(x), 0, sizeof(xsprite_s));
  // Zero would name sprite 0 as the target, so none has to be written explicitly.
  x->targetIdx = -1;
  x->index = static_cast<int16_t>(spriteNumber);
  x->refIndex = static_cast<uint32_t>(sprite->extra);
  return x;
}

// Returns the object tied to the sprite's number, making it on first use. The object stays in
// g_nObjects and serves later sprites of the same number. initObject runs here only if the sprite
// already had its object; the caller sets up a new link.
qenSkarnObject* GetSpriteObject(int spriteNumber) {
  sprite_s* sprite = GetSprite(spriteNumber);
  if (!sprite) {
    return nullptr;
  }
  if (sprite->object) {
    LevelObjectHooks().initObject(sprite->object, sprite);
    return sprite->object;
  }
  const uint32_t i = static_cast<uint32_t>(spriteNumber);
  if (i >= g_nObjects.Length()) {
    uint32_t size = 1;
    // Grows to the next power of two above the index: sprite 5 gives 8 slots, sprite 8 gives 16.
    while (size <= i) {
      size <<= 1;
    }
    g_nObjects.SetLength(size);
  }
  if (!g_nObjects[i]) {
    g_nObjects[i] = LevelObjectHooks().newObject();
  }
  sprite->object = g_nObjects[i];
  return sprite->object;
}

// Tries the hint, then the sectors behind its walls, then the whole array, so a point that moved a
// little is found quickly. Where sectors overlap in x and y, the hint wins if it contains the
// point; zTest tells stacked ones apart by height. Null when no sector contains it.
sector_s* FindSectorAtPoint(sector_s* hint, const qenVec3& p, bool zTest) {
  auto contains = [&](const sector_s& sector) {
    if (!sector.HasValidWalls() || !sector.Inside(p.x, p.y)) {
      return false;
    }
    if (!zTest) {
      return true;
    }
    float ceilingZ = 0.0f, floorZ = 0.0f;
    sector.GetCeilingFloorZ(p.x, p.y, &ceilingZ, &floorZ);
    return floorZ <= p.z && p.z <= ceilingZ;
  };
  if (hint) {
    if (contains(*hint)) {
      return hint;
    }
    if (hint->HasValidWalls()) {
      for (int w = hint->wallptr; w < hint->wallptr + hint->wallnum; w++) {
        const int next = g_nWalls[static_cast<uint32_t>(w)].nextsector;
        if (next >= 0 && static_cast<uint32_t>(next) < g_nSectors.Length() && contains(g_nSectors[next])) {
          return &g_nSectors[static_cast<uint32_t>(next)];
        }
      }
    }
  }
  for (sector_s& sector : g_nSectors) {
    if (contains(sector)) {
      return &sector;
    }
  }
  return nullptr;
}

sector_s* FindSectorAtPointFromIndex(int hint, const qenVec3& p, bool zTest) {
  // An index out of range means no hint, so the search goes straight to the whole array without an
  // assert.
  sector_s* h = hint >= 0 && static_cast<uint32_t>(hint) < g_nSectors.Length() ? &g_nSectors[hint] : nullptr;
  return FindSectorAtPoint(h, p, zTest);
}

// Spreads from the start sector through walls within the radius. The sector list doubles as the
// queue: it grows while the loop reads it, and the mask lets each sector in once. Sprites are not
// tested against the radius; those with an object count if their sector was reached. The working
// lists are static, so a call must not run inside another.
void GatherSectorsInRadius(int startSector, float x, float y, float radius, qenStack<int>* sectorsOut,
                           qenStack<int>* wallsOut, qenStack<int>* spritesOut) {
  static sectorMask_s s_mask;
  static qenStack<int> s_sectors(128), s_walls(128), s_sprites(128);
  s_sectors.Clear();
  s_walls.Clear();
  s_sprites.Clear();
  if (startSector >= 0 && static_cast<uint32_t>(startSector) < g_nSectors.Length()) {
    // The mask may come back with the bits of the last call when its size still fits, so it is
    // cleared before use.
    ResizeSectorMask(s_mask).Clear();
    s_mask.Set(startSector);
    s_sectors.Push(startSector);
  }
  for (uint32_t n = 0; n < s_sectors.Length(); n++) {
    const int s = s_sectors[n];
    sector_s& sector = g_nSectors[static_cast<uint32_t>(s)];
    if (s < g_sectorSpriteList.ListCount()) {
      for (int i = g_sectorSpriteList.Head(s); i >= 0; i = g_sectorSpriteList.Next(i)) {
        const sprite_s* sprite = g_nSprites[static_cast<uint32_t>(i)];
        if (sprite->object) {
          s_sprites.Push(i);
        }
      }
    }
    if (!sector.HasValidWalls()) {
      continue;
    }
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
      if (!wall.RadiusInRange(x, y, radius)) {
        continue;
      }
      s_walls.Push(w);
      const int next = wall.nextsector;
      if (next >= 0 && static_cast<uint32_t>(next) < g_nSectors.Length() && !s_mask.Test(next)) {
        s_mask.Set(next);
        s_sectors.Push(next);
      }
    }
  }
  if (sectorsOut) {
    *sectorsOut = std::move(s_sectors);
    // The list has handed its storage to the caller and needs new storage for the next call.
    s_sectors.Init(128);
  }
  if (wallsOut) {
    *wallsOut = std::move(s_walls);
    s_walls.Init(128);
  }
  if (spritesOut) {
    *spritesOut = std::move(s_sprites);
    s_sprites.Init(128);
  }
}

qenSkarnObject* SpawnPlayerSprite() {
  const qenSkarnGame::gameSettings_t& start = qenSkarnGame::g_gameSettings;
  sprite_s* sprite = InsertSprite(start.playerStartSector, 6);
  AllocXSprite(sprite->index);
  sprite->x = sprite->baseX = start.playerStartX;
  sprite->y = sprite->baseY = start.playerStartY;
  sprite->z = sprite->baseZ = start.playerStartZ;
  sprite->ang = static_cast<int16_t>(start.playerStartAngle);
  sprite->type = 231;
  qenSkarnObject* object = GetSpriteObject(static_cast<int>(sprite->index));
  // GetSpriteObject does not initialise a newly linked object, so it is done here, once position,
  // angle and type are in place.
  LevelObjectHooks().initObject(object, sprite);
  return object;
}

void PrepareLevel() {
  LinkMarkers();
  // Faces are large records: one allocation up front instead of a copy every 64 faces.
  uint32_t faces = g_wallFaces.Length();
  for (const wall_s& wall : g_nWalls) {
    // One face for a solid wall, three for a portal: 10 solid walls and 4 portals need 22.
    faces += wall.nextsector < 0 ? 1 : 3;
  }
  g_wallFaces.Resize(faces);
  for (uint32_t s = 0; s < g_nSectors.Length(); s++) {
    PrepareSector(static_cast<int>(s));
  }
  PairPortalFaces();
  RebuildInterpolants();
}

// Returns the face with current geometry. It is rebuilt when its dirty bit is set, and on each
// call while the wall or its sector is interpolating, because the drawn corners then change
// between tics.
wallFace_s* GetWallFace(uint32_t index) {
  wallFace_s* face = CheckedRecord(g_wallFaces, static_cast<int>(index));
  if (!face) {
    return nullptr;
  }
  wall_s* wall = GetWall(face->wall);
  if (!wall) {
    return face;
  }
  const sector_s* sector = wall->GetSector();
  const bool interpolating = wall->IsInterpolating() || (sector && sector->IsInterpolating());
  const int bit = DirtyBitOfKind(face->kind);
  if (!(wall->dirtyFlags & bit) && !interpolating) {
    return face;
  }
  const qenVec3* corners = wall->GetVertices();
  for (int i = 0; i < 4; i++) {
    // CutFace narrows what it is given, so it must start from the wall's full corners and not from
    // the last cut, or a face could not grow again.
    face->corners[i] = corners[i];
  }
  face->flags = static_cast<int16_t>(face->flags & ~wallFace_s::FLAG_EMPTY);
  CutFace(*face, *wall);
  // Clears this kind's bit alone; the wall's other faces still have to be rebuilt when they are
  // asked for.
  wall->dirtyFlags = static_cast<uint8_t>(wall->dirtyFlags & ~bit);
  const qenLine& line = wall->GetLine();
  // The wall stands upright, so the normal has no z. The distance is minus the normal times a
  // point on the wall: normal (1, 0) through x = 5 gives -5, and points at x = 5 evaluate to 0.
  face->plane = qenPlane(line.unitNormal.x, line.unitNormal.y, 0.0f,
                         -(line.unitNormal.x * line.start.x + line.unitNormal.y * line.start.y));
  qenBBox box;
  box.Clear();
  for (const qenVec3& c : face->corners) {
    box.AddPoint(c);
  }
  // The drawn corners of a moving wall lie between its last two tics, wherever the last
  // frame put them; the push out of walls reads these bounds, so their x and y come from
  // the wall's own points, as the plane does, and the simulation never depends on frames.
  box.mins.x = std::min(line.start.x, line.end.x), box.maxs.x = std::max(line.start.x, line.end.x);
  box.mins.y = std::min(line.start.y, line.end.y), box.maxs.y = std::max(line.start.y, line.end.y);
  face->bounds[0] = box.mins.x, face->bounds[1] = box.mins.y, face->bounds[2] = box.mins.z;
  face->bounds[3] = box.maxs.x, face->bounds[4] = box.maxs.y, face->bounds[5] = box.maxs.z;
  // Comes last, when the corners, flags, plane and bounds are all up to date.
  face->BuildSurface();
  return face;
}

void Clear() {
  // The AI records belong to the level's objects: they go first, while the objects exist.
  LevelObjectHooks().freeAllAI();
  FreeInterpolants();
  // The effect lists point into the extra records freed below.
  g_lightingSectors.Clear();
  g_panningSectors.Clear();
  g_movingXSectors.Clear();
  g_panningWalls.Clear();
  g_nSectors.Clear();
  g_nWalls.Clear();
  for (sprite_s* sprite : g_nSprites) {
    delete sprite;
  }
  g_nSprites.Clear();
  g_wallFaces.Clear();
  g_nXSectors.Clear();
  g_nXWalls.Clear();
  for (xsprite_s* x : g_nXSprites) {
    delete x;
  }
  g_nXSprites.Clear();
  // The stack's records also stand in g_nXSprites and were deleted with it, so just the stack's
  // own storage is freed.
  g_freeXSprites.Free();
  FreeAllObjects();
  g_nObjects.Clear();
  g_sectorSpriteList.Free();
  g_statusSpriteList.Free();
}

}  // namespace qenSkarnLevel

void sectorMask_s::Clear() {
  if (bits) {
    std::memset(bits, 0, size);
  }
}

void sectorMask_s::Set(int i) {
  QEN_ASSERT(bits);
  if (bits && i >= 0 && static_cast<uint32_t>(i >> 3) < size) {
    // Eight sectors to a byte: sector 19 is bit 3 of byte 2.
    bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] | (1u << (i & 7)));
  }
}

bool sectorMask_s::Test(int i) const {
  QEN_ASSERT(bits);
  return bits && i >= 0 && static_cast<uint32_t>(i >> 3) < size && (bits[i >> 3] & (1u << (i & 7)));
}

// Fits the mask to the sector count, rounded up to whole 64-bit groups: 100 sectors take 2 groups,
// 16 bytes. A mask that already has that size keeps its bits, while a new one starts at zero.
sectorMask_s& ResizeSectorMask(sectorMask_s& mask) {
  const uint32_t count = qenSkarnLevel::g_nSectors.Length();
  QEN_ASSERT(count > 0);
  const uint32_t needed = ((count + 63) / 64) * 8;
  if (needed == mask.size && mask.bits) {
    return mask;
  }
  delete[] mask.bits;
  mask.bits = needed ? new uint8_t[needed]() : nullptr;
  mask.size = needed;
  return mask;
}
