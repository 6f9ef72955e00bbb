#pragma once
// The collision service: every geometric question the world simulation asks of the
// sector world. The clipped move carries an object along its velocity, sliding along
// walls, floors, ceilings and other objects' sprites; the floor and ceiling range finds
// the heights an object rests on and stands under; the sight test walks portals from a
// viewer to a target. All geometry is in world units (z up).
//
// One service for the whole process (Collision()). Queries reuse its stacks and sector
// masks and overwrite the trace state of the previous query; a query's results stay
// readable until the next one. Game thread only, nothing is locked, and no query may be
// started from inside another.

#include <cstdint>

#include "engine/common/Stack.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector.h"
#include "game/level/Level.h"
#include "game/world/ClipInfo.h"

class qenPlane;
class qenSkarnObject;

class qenSkarnCollision {
 public:
  qenSkarnCollision();
  qenSkarnCollision(const qenSkarnCollision&) = delete;
  qenSkarnCollision& operator=(const qenSkarnCollision&) = delete;

  // Moves the object by its velocity, clipped against the world, relinks its sprite
  // when its sector changes and refreshes its floor and ceiling heights. Fills out;
  // true when the move was cut short. An object without a sector is left alone (false,
  // out untouched).
  bool ClipMove(clipInfo& out, qenSkarnObject* object, uint32_t flags, uint32_t wallMask);

  // The floor and ceiling an object at p in startSector meets: ceiling and floor of the
  // start sector at p (or of a floor sprite over or under p), and the lowest ceiling and
  // highest floor its footprint reaches, sprites included.
  void GetZRange(qenSkarnObject* object, sector_s* startSector, const qenVec3& p, float& ceilingZ,
                 float& ceilingLimit, float& floorZ, float& floorLimit, uint32_t wallMask, uint32_t spriteMask);
  // The script form, by sector index; an index outside the level writes nothing.
  void GetZRangeInSector(qenSkarnObject* object, int sector, const qenVec3& p, float& ceilingZ, float& ceilingLimit,
                         float& floorZ, float& floorLimit, uint32_t wallMask = 0xffffffffu,
                         uint32_t spriteMask = 0xffffffffu);

  // Traces start -> end from the sector to the first floor, ceiling, wall or sprite (of a
  // cstat sharing a bit with spriteMask); two-sided walls with a wallMask bit block.
  // Masked tracing sees through the transparent pixels of masked walls and face
  // sprites. Fills out; true when something was hit.
  bool HitScan(clipInfo& out, const qenVec3& start, const qenVec3& end, sector_s* sector, bool masked,
               uint32_t wallMask, uint32_t spriteMask);
  // The script forms: from a sector index (outside the level: false, no trace), and from
  // an object's sector without hitting its own sprite (no object or sector: false).
  bool HitScanFromSector(clipInfo& out, const qenVec3& start, const qenVec3& end, int sector, bool masked,
                         uint32_t wallMask = 0xffffffffu, uint32_t spriteMask = 0xffffffffu);
  bool HitScanFromObject(clipInfo& out, qenSkarnObject* object, const qenVec3& start, const qenVec3& end, bool masked,
                         uint32_t wallMask = 0xffffffffu, uint32_t spriteMask = 0xffffffffu);
  // Whether a trace through the masked wall at the point passes (its over-picture is
  // transparent there, or the wall is an opening without a mask).
  bool HitMaskedWall(wall_s& wall, const qenVec3& point);
  // Whether the sprite's picture is transparent at the point; e2 is the end its columns
  // are counted from.
  bool IsSpritePixelTransparent(const qenVec2& e2, const sprite_s& sprite, const qenVec3& point);

  // Whether the viewer sees the target's sector along the line between them. Flags:
  // CLIPF_FLOOR makes floors block, CLIPF_CEILING ceilings.
  bool LineOfSight(const qenVec3& target, const qenVec3& viewer, sector_s* targetSector, sector_s* viewerSector,
                   uint32_t flags);
  // The script form, by sector indices; indices outside the level give false.
  bool CanSee(const qenVec3& target, const qenVec3& viewer, int targetSector, int viewerSector, uint32_t flags = 0);

  // Pushes an object that overlaps walls back out; false when it is still stuck after
  // 128 pushes.
  bool PushOutOfWalls(qenSkarnObject* object);

  // Copies the trace state into a result record.
  void FillClipInfo(clipInfo& out) const;

  // Trace state, readable until the next query.
  qenSkarnObject* m_pObject = nullptr;
  qenSkarnObject* m_pContactObject = nullptr;
  qenSkarnObject* m_pSteppedObject = nullptr;
  qenSkarnObject* m_pUndersideObject = nullptr;
  sector_s* m_pContactSector = nullptr;
  const qenLine* m_pContactLine = nullptr;
  wall_s* m_pContactWall = nullptr;
  wallFace_s* m_pContactFace = nullptr;
  qenVec3 m_vIntercept;
  qenVec3 m_vStart;
  qenVec3 m_vEnd;
  qenVec3 m_vDelta;
  qenVec3 m_vContactNormal;
  qenBBox m_moveBounds;
  qenBBox m_searchBounds;
  float m_fRadius = 0.0f;
  float m_fTop = 0.0f;
  float m_fBottom = 0.0f;
  float m_fFraction = 1.0f;
  uint32_t m_clipResult = CRF_NOCOLLISION;
  uint32_t m_flags = 0;
  bool m_bContactWallPoint = false;
  uint32_t m_wallMask = 0;
  uint32_t m_spriteMask = 0;

 private:
  // Candidates of a pass with the value they are sorted by: a wall's signed distance
  // from the trace start, an object's squared distance from it.
  struct wallCandidate_t {
    wall_s* wall;
    float distance;
  };
  struct candidate_t {
    qenSkarnObject* object;
    float distanceSq;
  };

  void ResetTrace(uint32_t flags);
  void SlideMove(sector_s* startSector);
  void FinishMove();
  void GatherContacts(sector_s* startSector);
  void ClipPlane(sector_s& sector, const qenPlane& plane, uint32_t result);
  void ClipObjects();
  void ClipFaceSprite(qenSkarnObject& object, float zTop, float zBottom);
  void ClipWallSprite(qenSkarnObject& object, float zTop, float zBottom);
  void ClipFloorSprite(qenSkarnObject& object);
  void ClipWalls();
  bool HitFaceQuad(const qenVec3 (&corners)[4], const qenPlane& plane) const;
  bool HitSprite(qenSkarnObject& object);
  bool SweepLine(const qenLine& line, const qenPlane& plane, float radius, bool edgeMode);
  void GetSpriteZRange(sector_s& sector, qenSkarnObject* object, const qenVec3& p, float height, float bottomAbs,
                       float topZ, float bottomZ, float& ceilingZ, float& ceilingLimit, float& floorZ,
                       float& floorLimit);

  qenStack<sector_s*> m_sectorStack;
  qenStack<wallCandidate_t> m_wallStack;
  qenStack<candidate_t> m_objectStack;
  sectorMask_s m_visitedSectors;
  sectorMask_s m_touchedSectors;
  // The sprite grid's candidates of the sector being searched (SpriteIndex.h).
  qenArray<int32_t> m_spriteOrder;
};

qenSkarnCollision* Collision();

// Keeps an object's own sprite out of a trace (cstat 0) and puts its cstat back on every path.
class ownSpriteHidden_t {
 public:
  explicit ownSpriteHidden_t(sprite_s* sprite) : m_pSprite(sprite), m_cstat(sprite->cstat) { sprite->SetCstat(0); }
  ~ownSpriteHidden_t() { m_pSprite->SetCstat(m_cstat); }
  ownSpriteHidden_t(const ownSpriteHidden_t&) = delete;
  ownSpriteHidden_t& operator=(const ownSpriteHidden_t&) = delete;

 private:
  sprite_s* m_pSprite;
  uint16_t m_cstat;
};

// A mover's radius from its sprite's clip distance.
inline float ClipRadius(uint8_t clipdist) { return (static_cast<float>(clipdist * 4) * 0.125f + 8.0f) / 1.25f; }
