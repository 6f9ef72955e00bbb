#pragma once
// Helpers shared by the collision service's files: what it reads of objects, sprites,
// sectors and boxes. Internal to game/world.

#include <algorithm>
#include <cmath>

#include "engine/math/Bounds.h"
#include "engine/math/Line.h"
#include "engine/math/Plane.h"
#include "game/level/Level.h"
#include "game/world/Object.h"

namespace qenSkarnCollisionLocal {

// The object collides with other objects' sprites and stands on them: it has an actor
// definition that is not semisolid.
bool IsSolidActor(const qenSkarnObject* object);
// The object belongs to a player walking without clipping or flying, whom walls never
// hold (PF_NOCLIP or PF_FLY).
bool PassesWalls(const qenSkarnObject* object);

inline sector_s* SectorAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < qenSkarnLevel::g_nSectors.Length()
             ? &qenSkarnLevel::g_nSectors[static_cast<uint32_t>(index)]
             : nullptr;
}

inline sprite_s* SpriteAt(int index) {
  return index >= 0 && static_cast<uint32_t>(index) < qenSkarnLevel::g_nSprites.Length()
             ? qenSkarnLevel::g_nSprites[static_cast<uint32_t>(index)]
             : nullptr;
}

// The object's sector (found first when its sprite has none), null when none takes it.
inline sector_s* ObjectSector(qenSkarnObject& object) { return object.m_pSpriteOwner ? object.GetSector() : nullptr; }

// The object's box swept by its velocity and widened by its clip distance.
inline qenBBox ObjectMoveBounds(const qenSkarnObject& object) { return object.GetMoveBounds(); }

// Whether the x/y part of ObjectMoveBounds (computed the same way) overlaps the box: the
// cheap first test, as the whole bounds read the sprite's art tile for the heights.
inline bool MoveBoundsOverlapXY(const qenSkarnObject& object, const qenBBox& box) {
  const float clip = object.m_pSpriteOwner != nullptr ? static_cast<float>(object.m_pSpriteOwner->clipdist) : 0.0f;
  const qenVec3& o = object.GetOrigin();
  const qenVec3& v = object.GetVelocity();
  return std::min(o.x, o.x + v.x) - clip <= box.maxs.x && std::max(o.x, o.x + v.x) + clip >= box.mins.x &&
         std::min(o.y, o.y + v.y) - clip <= box.maxs.y && std::max(o.y, o.y + v.y) + clip >= box.mins.y;
}

inline bool OverlapXY(const qenBBox& a, const qenBBox& b) {
  return a.mins.x <= b.maxs.x && a.maxs.x >= b.mins.x && a.mins.y <= b.maxs.y && a.maxs.y >= b.mins.y;
}

inline bool Overlap3(const qenBBox& a, const qenBBox& b) {
  return OverlapXY(a, b) && a.mins.z <= b.maxs.z && a.maxs.z >= b.mins.z;
}

inline qenBBox WidenXY(qenBBox box, float amount) {
  box.mins.x -= amount;
  box.mins.y -= amount;
  box.maxs.x += amount;
  box.maxs.y += amount;
  return box;
}

// Both end points of the line lie beyond the same side of the box in x or in y.
inline bool LineOutsideXY(const qenLine& line, const qenBBox& box) {
  return (line.start.x < box.mins.x && line.end.x < box.mins.x) ||
         (line.start.x > box.maxs.x && line.end.x > box.maxs.x) ||
         (line.start.y < box.mins.y && line.end.y < box.mins.y) ||
         (line.start.y > box.maxs.y && line.end.y > box.maxs.y);
}

inline qenVec2 XY(const qenVec3& v) { return qenVec2(v.x, v.y); }

// The point projects onto the segment's span (both ends included).
inline bool InSpan(const qenLine& line, const qenVec2& p) {
  return (p - line.start).Dot(line.direction) >= 0.0f && (line.end - p).Dot(line.direction) >= 0.0f;
}

inline bool IsZeroLength(const qenLine& line) { return line.direction.x == 0.0f && line.direction.y == 0.0f; }

// The sprite's horizontal ends turned to the angle: (x, y) of its first and second end.
inline void SpriteEnds(const sprite_s& sprite, const qenVec3& centre, float angle, qenVec2& first, qenVec2& second) {
  float o1 = 0.0f, o2 = 0.0f, o3 = 0.0f, o4 = 0.0f;
  sprite.GetWidthExtent(angle, o1, o2, o3, o4);
  first = qenVec2(centre.x + o1, centre.y + o3);
  second = qenVec2(centre.x + o2, centre.y + o4);
}

// A floor sprite's rectangle at its height: the four edges in order, each facing
// outwards, and their box. False for a plate without area.
struct floorRect_t {
  qenLine edges[4];
  qenBBox box;
};
inline bool FloorSpriteRect(const sprite_s& sprite, const qenVec3& centre, float yaw, floorRect_t& rect) {
  qenVec2 a, b;
  SpriteEnds(sprite, centre, yaw, a, b);
  float top = 0.0f, bottom = 0.0f;
  sprite.GetExtentsEX(top, bottom);
  const qenLine axis(a.x, a.y, b.x, b.y);
  if (IsZeroLength(axis) || top == bottom) {
    return false;
  }
  const qenVec2 p = axis.unitNormal;
  const qenVec2 corners[4] = {a + p * top, b + p * top, b + p * bottom, a + p * bottom};
  rect.box.Clear();
  for (int i = 0; i < 4; i++) {
    rect.box.AddPoint(qenVec3(corners[i].x, corners[i].y, centre.z));
    rect.edges[i] = qenLine(corners[i].x, corners[i].y, corners[(i + 1) & 3].x, corners[(i + 1) & 3].y);
  }
  return true;
}

inline bool IsPlayerType(const sprite_s& sprite) { return sprite.type >= 231 && sprite.type <= 239; }

// The step a mover whose origin is at z may walk up: a floor at or above this height holds
// it at the wall (bottom is its bottom extent, negative below the origin). The floor
// search takes no higher floor beside it, so a body stands only on what it could walk onto.
inline float StepLimit(float z, float bottom) { return z + bottom * 0.25f; }

// Floor lowered by the depth of a sector that has an extra record and is not underwater.
inline float DepthLowered(const sector_s& sector, float z) {
  const xsector_s* x = sector.GetXSector();
  return x && !x->bUnderwater ? z - static_cast<float>(x->depth) * 8.0f : z;
}

// Height of a plane at (x, y); 0 for a vertical plane.
inline float PlaneZ(const qenPlane& plane, float x, float y) {
  return plane.normal.z == 0.0f ? 0.0f : -(plane.normal.x * x + plane.normal.y * y + plane.d) / plane.normal.z;
}

}  // namespace qenSkarnCollisionLocal
