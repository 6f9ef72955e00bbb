// The floor and ceiling range of an object: the highest floor and lowest ceiling its
// footprint reaches, through links, lowered for deep sectors, with the sprites it
// stands on or under.

#include <cmath>

#include "engine/common/Assert.h"
#include "game/core/DeveloperMessages.h"
#include "game/world/Collision.h"
#include "game/world/CollisionLocal.h"
#include "game/world/Object.h"
#include "game/world/SpriteIndex.h"

using namespace qenSkarnCollisionLocal;

namespace {

// The sector of a link's far marker sprite.
sector_s* FarSector(int16_t marker) {
  // Null means the link has no usable far side; GetZRange then falls back to the sector's own
  // plane.
  const sprite_s* sprite = SpriteAt(marker);
  return sprite ? SectorAt(sprite->sectnum) : nullptr;
}

}  // namespace

// Resolves the sector number and checks the object before handing over to GetZRange. When a check
// fails, the four outputs keep whatever the caller put in them, so they need values before the
// call.
void qenSkarnCollision::GetZRangeInSector(qenSkarnObject* object, int sector, const qenVec3& p, float& ceilingZ,
                                          float& ceilingLimit, float& floorZ, float& floorLimit, uint32_t wallMask,
                                          uint32_t spriteMask) {
  sector_s* start = SectorAt(sector);
  if (!start) {
    qenSkarnDeveloperMessages::Warning("qenSkarnCollision::GetZRangeInSector: sector %i is outside the level\n",
                                       sector);
    return;
  }
  if (!object || !object->m_pSpriteOwner) {
    qenSkarnDeveloperMessages::Warning("qenSkarnCollision::GetZRangeInSector: no object\n");
    return;
  }
  GetZRange(object, start, p, ceilingZ, ceilingLimit, floorZ, floorLimit, wallMask, spriteMask);
}

// Spreads outward from startSector through passable walls. Visited sectors are near enough to be
// searched for sprites; touched sectors, a subset of them, are reached by the footprint itself and
// also lend their floor and ceiling. The start sector is both from the outset.
void qenSkarnCollision::GetZRange(qenSkarnObject* object, sector_s* startSector, const qenVec3& p, float& ceilingOut,
                                  float& ceilingLimitOut, float& floorOut, float& floorLimitOut, uint32_t wallMask,
                                  uint32_t spriteMask) {
  QEN_ASSERT(startSector);
  if (!startSector || !object || !object->m_pSpriteOwner) {
    return;
  }
  const sprite_s& sprite = *object->m_pSpriteOwner;
  m_wallMask = wallMask;
  m_spriteMask = spriteMask;
  // With clipdist 32 a player gets 32 * 4 + 64 = 192, and r = (24 + 1) / 1.25 = 20; another object
  // with the same clipdist gets 128 and r = 13.6.
  const float reach = static_cast<float>(sprite.clipdist * 4 + (IsPlayerType(sprite) ? 64 : 0));
  const float r = (reach * 0.125f + 1.0f) / 1.25f;
  float top = 0.0f, bottom = 0.0f;
  sprite.GetExtents(top, bottom);
  qenBBox footprint(qenVec3(p.x - r, p.y - r, p.z + bottom), qenVec3(p.x + r, p.y + r, p.z + top));
  // Wider than the footprint, so that sprites in sectors the object does not touch itself are
  // still found.
  m_searchBounds = WidenXY(footprint, 128.0f);
  m_sectorStack.Clear();
  m_sectorStack.Push(startSector);
  m_pSteppedObject = m_pUndersideObject = nullptr;
  ResizeSectorMask(m_visitedSectors).Clear();
  ResizeSectorMask(m_touchedSectors).Clear();
  m_visitedSectors.Set(static_cast<int>(startSector->index));
  m_touchedSectors.Set(static_cast<int>(startSector->index));

  // The height the object needs, no more than the room its own sector has at it.
  float height = top - bottom;
  const float bottomAbs = std::fabs(bottom);
  sector_s* own = ObjectSector(*object);
  float ownFloor = 0.0f;
  if (own) {
    float ownCeiling = 0.0f;
    own->GetCeilingFloorZ(object->GetOrigin().x, object->GetOrigin().y, &ownCeiling, &ownFloor);
    // The room is measured from the plain floor, before DepthLowered; the lift below uses the
    // lowered one.
    height = std::fmin(height, ownCeiling - ownFloor);
    ownFloor = DepthLowered(*own, ownFloor);
  }
  float pz = p.z, topZ = p.z + top, bottomZ = p.z + bottom;
  // An object sunk into its own floor is measured as if it stood on it: with the floor at 0 and
  // the bottom at -4, all three heights rise by 4. p itself stays as given, and the link offsets
  // and most sprite tests still use p.z.
  if (own && bottomZ < ownFloor) {
    const float lift = ownFloor - bottomZ;
    pz += lift;
    topZ += lift;
    bottomZ += lift;
  }

  const float stepLimit = StepLimit(pz, bottom);

  float floorLimit = -1e30f, ceilingLimit = 1e30f;
  float ceilingZ = -1e30f, floorZ = 1e30f;
  const bool withSprites = IsSolidActor(object);
  // The stack grows while it is walked, so Length() has to be read again each round. The visited
  // mask lets a sector in once, which is what ends the loop.
  for (uint32_t n = 0; n < m_sectorStack.Length(); n++) {
    sector_s& sector = *m_sectorStack[n];
    if (m_touchedSectors.Test(static_cast<int>(sector.index))) {
      float cz = 0.0f, fz = 0.0f;
      sector.GetCeilingFloorZ(p.x, p.y, &cz, &fz);
      // Heights through a link are taken as they come out of the far sector.
      sector_s* below = sector.HasFloorLink() ? FarSector(sector.floorLinkTarget) : nullptr;
      if (below) {
        // Moves the point to the far side, reads the plane there and takes the z offset off again.
        // With an offset of 1000, p.z at 0 and the far floor at 900, fz is 900 - 1000 = -100 in
        // this sector's terms.
        qenVec3 moved = p;
        sector.ApplyFloorLinkOffset(moved);
        fz = below->GetZOfFloorPlane(moved) - (moved.z - p.z);
        fz = DepthLowered(*below, fz);
      } else {
        fz = DepthLowered(sector, fz);
      }
      if (sector_s* above = sector.HasCeilingLink() ? FarSector(sector.ceilingLinkTarget) : nullptr) {
        qenVec3 moved = p;
        sector.ApplyCeilingLinkOffset(moved);
        cz = above->GetZOfCeilingPlane(moved) - (moved.z - p.z);
      }
      if (n == 0) {
        // The start sector seeds the results without the parallax or step tests. Its heights then
        // equal the limits, so the strict comparisons below can pass only for later sectors.
        floorLimit = floorZ = fz;
        ceilingLimit = ceilingZ = cz;
      }
      // Map heights grow downward, so an open sector has the larger number at its floor; a closed
      // one narrows nothing.
      if (sector.floor.z > sector.ceiling.z) {
        // A floor beside the body counts only as high as the clip move lets it step.
        if (!(sector.floor.cstat & SF_PARALLAX) && pz >= fz + 1.0f && fz < stepLimit && fz > floorLimit) {
          floorLimit = fz;
          m_pContactSector = &sector;
        }
        if (!(sector.ceiling.cstat & SF_PARALLAX) && cz - 1.0f >= pz && cz < ceilingLimit) {
          ceilingLimit = cz;
          m_pContactSector = &sector;
        }
      }
    }
    // Done for visited sectors too, not just touched ones, since a sprite can reach across a
    // sector's border.
    if (withSprites) {
      GetSpriteZRange(sector, object, p, height, bottomAbs, topZ, bottomZ, ceilingZ, ceilingLimit, floorZ,
                      floorLimit);
    }
    if (!sector.HasValidWalls()) {
      continue;
    }
    for (int w = sector.wallptr; w < sector.wallptr + sector.wallnum; w++) {
      wall_s& wall = qenSkarnLevel::g_nWalls[static_cast<uint32_t>(w)];
      sector_s* next = SectorAt(wall.nextsector);
      if (!next || (wall.cstat & m_wallMask)) {
        continue;
      }
      const qenLine& line = wall.GetLine();
      // Only walls with p on their line or on the side their normal points to are crossed.
      if ((XY(p) - line.start).Dot(line.normal) < 0.0f) {
        continue;
      }
      if (LineOutsideXY(line, m_searchBounds) || !OverlapXY(next->GetBounds(), m_searchBounds)) {
        continue;
      }
      // A gap between two heights of the map's bound fits 32 bits; in 64 the sum is exact
      // for any two heights, and the same float for every gap that fits.
      if (!(next->floor.z > next->ceiling.z) ||
          static_cast<float>(static_cast<int64_t>(next->floor.z) - next->ceiling.z) / 128.0f < (topZ - bottomZ) * 0.5f + 8.0f) {
        // The opening must hold half the body plus 8: a body 64 high needs 40, which is a map gap
        // of 40 * 128 = 5120.
        continue;
      }
      const int ns = static_cast<int>(next->index);
      if (!m_visitedSectors.Test(ns)) {
        m_visitedSectors.Set(ns);
        m_sectorStack.Push(next);
      }
      // The zero-length test has to come before unitNormal is used. The last term drops walls
      // whose line is farther from p than r.
      if (m_touchedSectors.Test(ns) || LineOutsideXY(line, footprint) || !OverlapXY(next->GetBounds(), footprint) ||
          IsZeroLength(line) || (XY(p) - line.start).Dot(line.unitNormal) > r) {
        continue;
      }
      // Past the ends of the wall the footprint counts as a circle. With r = 20, a corner 12 and
      // 16 away is just touched (400), while one 15 and 15 away is not (450), though it lies
      // inside the square box.
      if (!InSpan(line, XY(p)) && XY(p).DistanceSq(line.start) > r * r && XY(p).DistanceSq(line.end) > r * r) {
        continue;
      }
      m_touchedSectors.Set(ns);
    }
  }
  // ceilingZ and floorZ come from the start sector or from a floor sprite directly over or under
  // p; the limits are the nearest heights found anywhere in the footprint's reach.
  ceilingOut = ceilingZ;
  ceilingLimitOut = ceilingLimit;
  floorOut = floorZ;
  floorLimitOut = floorLimit;
}

// Narrows the limits with the sprites of one sector and records the objects that set them. The
// limits carry over from sector to sector, so a sprite counts only if it beats everything found
// before it.
void qenSkarnCollision::GetSpriteZRange(sector_s& sector, qenSkarnObject* object, const qenVec3& p, float height,
                                        float bottomAbs, float topZ, float bottomZ, float& ceilingZ,
                                        float& ceilingLimit, float& floorZ, float& floorLimit) {
  const int s = static_cast<int>(sector.index);
  if (s >= qenSkarnLevel::g_sectorSpriteList.ListCount()) {
    return;
  }
  const sprite_s& own = *object->m_pSpriteOwner;
  float ownTop = 0.0f, ownBottom = 0.0f;
  own.GetExtents(ownTop, ownBottom);
  const float R = ClipRadius(own.clipdist);
  // Every sprite of a crowded room passes through here: the cheap tests go first, on
  // values held in registers and the first line of the sprite's record.
  int count = 0;
  const int32_t* items = qenSkarnLevel::g_sectorSpriteList.Items(s, count);
  if (count == 0 || qenSkarnLevel::g_nSprites.IsEmpty()) {
    return;
  }
  sprite_s* const* sprites = qenSkarnLevel::g_nSprites.Ptr();
  const uint32_t spriteCount = qenSkarnLevel::g_nSprites.Length();
  const uint32_t mask = m_spriteMask;
  const int ownOwner = own.owner;
  // The first tests, the ones the sprite grid's cells stand for: a face sprite near enough
  // in x and y; wall and floor sprites test their own shapes below.
  auto reaches = [&](int i) {
    // The cast turns a negative index into a huge one, so a single comparison covers both ends.
    // The sprite named by own.owner is passed over, so an object never rests on or under its
    // owner.
    if (static_cast<uint32_t>(i) >= spriteCount || !(sprites[i]->cstat & mask) || i == ownOwner) {
      return false;
    }
    const sprite_s& sprite = *sprites[i];
    const qenSkarnObject* other = sprite.object;
    if (!other || other == object) {
      return false;
    }
    const uint16_t shape = sprite.cstat & SPRF_RMASK;
    if (shape != SPRF_FACE) {
      return shape == SPRF_WALL || shape == SPRF_FLOOR;
    }
    const qenVec3& q = other->GetOrigin();
    const float m = 0.75f * (ClipRadius(sprite.clipdist) + R);
    return !(std::fabs(p.x - q.x) > m || std::fabs(p.y - q.y) > m);
  };
  // The box holds only the object's share of the reach; the other share, 0.75 times the sprite's
  // own radius, differs from sprite to sprite and is added in reaches.
  const float faceReach = 0.75f * R;
  const int32_t* order = qenSkarnSpriteIndex::VisitOrder(s, items, count, p.x - faceReach, p.y - faceReach,
                                                         p.x + faceReach, p.y + faceReach, m_spriteOrder, reaches);
  for (int k = 0; k < count; k++) {
    // order holds positions in items, not sprite indices; without it the list is walked as it
    // stands.
    const int i = order ? items[order[k]] : items[k];
    if (!reaches(i)) {
      continue;
    }
    sprite_s& sprite = *sprites[i];
    qenSkarnObject* other = sprite.object;
    const qenVec3& q = other->GetOrigin();
    // The extents read the sprite's art tile: taken only for a sprite within reach.
    float qTop = 0.0f, qBottom = 0.0f;
    auto extents = [&sprite, &q, &qTop, &qBottom]() {
      float top = 0.0f, bottom = 0.0f;
      sprite.GetExtentsEX(top, bottom);
      qTop = q.z + top;
      qBottom = q.z + bottom;
    };
    switch (sprite.cstat & SPRF_RMASK) {
      case SPRF_FACE: {
        extents();
        // With an origin 40 above the feet, bottomZ + bottomAbs is the lifted origin height, so a
        // top up to 40 above the feet still counts as ground.
        if (qTop <= bottomZ + bottomAbs && topZ > qBottom && qTop > floorLimit) {
          floorLimit = qTop;
          m_pSteppedObject = other;
        }
        // To be a ceiling, the sprite's origin must be above the object's top, not just its lower
        // edge.
        if (topZ < q.z && bottomZ < qBottom && ceilingLimit > qBottom) {
          ceilingLimit = qBottom;
          m_pUndersideObject = other;
        }
        break;
      }
      case SPRF_WALL: {
        qenVec2 a, b;
        SpriteEnds(sprite, q, other->m_yaw, a, b);
        const qenLine line(a.x, a.y, b.x, b.y);
        float distanceSq = 0.0f;
        if (IsZeroLength(line) || !line.IsPointInRadius(XY(p), R, distanceSq, true)) {
          break;
        }
        extents();
        // A wall sprite's top is ground only if the object fits between it and the present ceiling
        // and it is no higher than a quarter of the way up from the origin: with p.z at 40 and
        // ownTop at 32, up to 48. Otherwise its lower edge may become the ceiling.
        if (qTop > floorLimit && qTop < ceilingLimit && ceilingLimit - qTop >= height &&
            qTop <= p.z + ownTop * 0.25f) {
          floorLimit = qTop;
          m_pSteppedObject = other;
        } else if (qBottom > p.z && qBottom < ceilingLimit) {
          ceilingLimit = qBottom;
          m_pUndersideObject = other;
        }
        break;
      }
      case SPRF_FLOOR: {
        if (sprite.cstat & SPRF_ONESIDED) {
          // A one-sided sprite acts only on its visible side, from below when flipped and from
          // above otherwise, and only beyond 8 units from its plane.
          const bool visible = (sprite.cstat & SPRF_FLIPY) ? p.z < q.z - 8.0f : p.z > q.z + 8.0f;
          if (!visible) {
            break;
          }
        }
        floorRect_t rect;
        if (!FloorSpriteRect(sprite, q, other->m_yaw, rect) || !OverlapXY(rect.box, m_searchBounds)) {
          break;
        }
        bool outside = false, near = false;
        for (const qenLine& edge : rect.edges) {
          float distanceSq = 0.0f;
          // The edge normals point outward, so being in front of any one edge puts p outside the
          // rectangle.
          outside = outside || (XY(p) - edge.start).Dot(edge.unitNormal) > 0.0f;
          near = near || edge.IsPointInRadius(XY(p), R + 0.5f, distanceSq, true);
        }
        if (outside && !near) {
          break;
        }
        // Only a rectangle that holds p changes ceilingZ or floorZ; one merely within R + 0.5 of p
        // changes the limits alone.
        if (!outside) {
          if (p.z < q.z) {
            ceilingZ = q.z;
          }
          if (p.z > q.z) {
            floorZ = q.z;
          }
        }
        if (p.z < q.z && ceilingLimit > q.z) {
          ceilingLimit = q.z;
          m_pUndersideObject = other;
        }
        // A sprite slightly above the origin still carries the object: with p.z at 95 and the
        // sprite at 100, 95 > 92 passes.
        if (p.z > q.z - 8.0f && floorLimit < q.z) {
          floorLimit = q.z;
          m_pSteppedObject = other;
        }
        break;
      }
      default:
        break;
    }
  }
}
