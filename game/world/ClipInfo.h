#pragma once
// The result record of a collision trace: what a clipped move, a hit scan or a sight
// test touched, and how far it got. Every game object carries the record of its last
// clipped move; scripts pass their own. A plain value type.
//
// Threading: game thread only.

#include <cstdint>

#include "engine/math/Vector.h"

class qenSkarnObject;
class qenLine;
struct sector_s;
struct wall_s;
struct wallFace_s;

enum EnumClipResult : uint32_t {
  CRF_NOCOLLISION = 0,
  CRF_FLOOR = 1,
  CRF_CEILING = 2,
  CRF_WALL = 3,
  CRF_OBJECT = 4,
  CRF_STUCK = 5,  // clip move only: the mover overlaps walls and stays stuck
};

// Flags of a clipped move (other bits are carried and not read).
enum EnumClipFlags : uint32_t {
  CLIPF_NOSLIDE = 0x1,
  CLIPF_CEILING = 0x2,
  CLIPF_FLOOR = 0x4,
  CLIPF_NOHEIGHT = 0x8,
  CLIPF_MASKED = 0x20,
  CLIPF_FOLLOWSLOPE = 0x80,
};

struct clipInfo {
  qenSkarnObject* pContactObject = nullptr;
  qenSkarnObject* pSteppedObject = nullptr;
  qenSkarnObject* pUndersideObject = nullptr;
  sector_s* pContactSector = nullptr;
  int32_t contactSector = -1;
  const qenLine* pContactLine = nullptr;
  wall_s* pContactWall = nullptr;
  int32_t contactWall = -1;
  wallFace_s* pContactFace = nullptr;
  qenVec3 vInterceptVector;
  qenVec3 vContactNormal;
  qenVec3 vMoveDelta;
  float fraction = 1.0f;
  uint32_t clipResult = CRF_NOCOLLISION;
  bool bContactWallPoint = false;

  // Nothing hit: fraction 1, contact sector and wall -1, everything else zero.
  void Reset() { *this = clipInfo(); }
};
