// Debris and gibs: the pieces of a gib definition thrown from an object or a shattered
// glass wall. Effect pieces are made on every machine and draw the shared game generator
// there too (hosts, clients and demos depend on that order); thing pieces only with
// authority.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/math/Random.h"
#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/GibInfo.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/ActorFactory.h"
#include "game/world/Object.h"

namespace {

constexpr float PI = 3.14159265f;
// Room above or below a piece counted as open sky.
constexpr float OPEN_SKY = 1e30f;

float Fixed16(int value) { return static_cast<float>(value) / 65536.0f; }

// (v << 18) / d in 64 bits, truncated, kept to the 32 bits the draws take.
int ScaledSpeed(int32_t v, int32_t d) { return static_cast<int>((static_cast<int64_t>(v) * 262144) / d); }

bool IsZero(const qenVec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// Where a piece of the object starts: the given point, the origin of a wall or floor
// sprite, else a point on the half circle of its clip distance between the bottom and
// top of its sprite. Its sector comes back in `sector`; false when no sector holds it.
bool PiecePosition(qenSkarnObject& object, const qenVec3& given, qenVec3& out, sector_s*& sector) {
  const sprite_s& sprite = *object.m_pSpriteOwner;
  if (!IsZero(given)) {
    out = given;
  } else if ((sprite.cstat & SPRF_RMASK) != 0) {
    out = object.GetOrigin();
  } else {
    const float angle = static_cast<float>(Math::Rand()) * (1.0f / 32768.0f) * PI;
    float top = 0.0f, bottom = 0.0f;
    sprite.GetExtents(top, bottom);
    top += object.GetOrigin().z;
    bottom += object.GetOrigin().z;
    const float radius = static_cast<float>(sprite.clipdist);
    out.x = object.GetOrigin().x + radius * std::sin(angle);
    out.y = object.GetOrigin().y + radius * std::cos(angle);
    out.z = static_cast<float>(Math::Rand()) * (1.0f / 32768.0f) * (top - bottom) + bottom;
  }
  sector = LevelSectorOrNull(sprite.sectnum);
  if (sector == nullptr || !sector->Inside(out.x, out.y)) {
    sector = qenSkarnLevel::FindSectorAtPoint(nullptr, out, true);
  }
  return sector != nullptr;
}

// The vertical launch speed of a piece thrown without a given velocity: none when it has
// little headroom and is nearer the ceiling, only upward when it is near the floor.
float LaunchSpeed(const qenSkarnObject& object, sector_s& sector, const qenVec3& at, int32_t velocityZ) {
  const int u = ScaledSpeed(velocityZ, -120);
  const float belowFloor = at.z - sector.GetZOfFloorPlane(at);
  const float headroom = (sector.ceiling.cstat & SF_PARALLAX) != 0 ? OPEN_SKY : sector.GetZOfCeilingPlane(at) - at.z;
  if ((object.m_pSpriteOwner->cstat & SPRF_RMASK) == SPRF_WALL) {
    return Fixed16(BiRandomA14(u));
  }
  if (belowFloor > headroom && headroom < 128.0f) {
    return 0.0f;
  }
  if (belowFloor >= headroom || belowFloor >= 128.0f) {
    return Fixed16(BiRandomA14(u));
  }
  return Fixed16(std::abs(RandomMul15(u)));
}

// A piece thrown by its entry's own speeds: a spread in x and y, the launch speed in z.
void ThrowFromRest(qenVec3& v, const qenSkarnObject& object, sector_s& sector, const qenVec3& at, int32_t velocityXY,
                   int32_t velocityZ) {
  const int spread = ScaledSpeed(velocityXY, 120);
  v.x = Fixed16(BiRandomA14(spread));
  v.y = Fixed16(BiRandomA14(spread));
  v.z = LaunchSpeed(object, sector, at, velocityZ);
}

void SpawnGibFx(qenSkarnObject& object, const qenSkarnGibInfo::fxEntry_s& entry, const qenVec3& position,
                const qenVec3& velocity) {
  const int count = GibInstanceCount(entry.chance, entry.instances);
  if (LevelSectorOrNull(object.m_pSpriteOwner->sectnum) == nullptr || count < 1) {
    return;
  }
  for (int i = 0; i < count; i++) {
    qenVec3 at;
    sector_s* sector = nullptr;
    if (!PiecePosition(object, position, at, sector)) {
      return;
    }
    qenSkarnObject* piece = ActorFactory()->SpawnFx(entry.fx, at, sector);
    if (piece == nullptr) {
      continue;
    }
    qenVec3 v = piece->GetVelocity();
    if (!IsZero(velocity)) {
      v.x += Fixed16(BiRandomA14(entry.velocity_xy)) + velocity.x * 0.5f;
      v.y += Fixed16(BiRandomA14(entry.velocity_xy)) + velocity.y * 0.5f;
      v.z += Fixed16(BiRandomA14(entry.velocity_z)) + velocity.z;
    } else {
      ThrowFromRest(v, object, *sector, at, entry.velocity_xy, entry.velocity_z);
    }
    piece->SetVelocity(v);
    sector_s* pieceSector = LevelSectorOrNull(piece->m_pSpriteOwner->sectnum);
    if (piece->m_fFloorHeight > piece->GetOrigin().z) {
      piece->SetOriginZ(piece->m_fFloorHeight + 4.0f);
    } else if (piece->GetOrigin().z > piece->m_fCeilingHeight && pieceSector != nullptr &&
               (pieceSector->ceiling.cstat & SF_PARALLAX) == 0) {
      piece->SetOriginZ(piece->m_fCeilingHeight - 4.0f);
    }
  }
}

void SpawnGibThing(qenSkarnObject& object, const qenSkarnGibInfo::thingEntry_s& entry, const qenVec3& position,
                   const qenVec3& velocity) {
  if (entry.chance != 0x10000 && entry.chance / 2 < Random()) {
    return;
  }
  qenVec3 at;
  sector_s* sector = nullptr;
  if (LevelSectorOrNull(object.m_pSpriteOwner->sectnum) == nullptr || !PiecePosition(object, position, at, sector)) {
    return;
  }
  sprite_s* sprite = ActorFactory()->SpawnSprite(static_cast<int>(sector->index), at, STAT_THING, true);
  if (sprite == nullptr) {
    return;
  }
  sprite->type = static_cast<uint16_t>(entry.type);
  qenSkarnObject* piece = sprite->object;
  piece->Init(sprite, nullptr);
  piece->m_yaw = object.m_yaw;
  sprite->picnum = static_cast<int16_t>(entry.picnum);
  qenVec3 v = piece->GetVelocity();
  if (!IsZero(velocity)) {
    v.x += Fixed16(BiRandomA14(entry.velocity_xy)) + velocity.x;
    v.y += Fixed16(BiRandomA14(entry.velocity_xy)) + velocity.y;
    v.z += Fixed16(RandomMul15(entry.velocity_z)) + velocity.z;
  } else {
    ThrowFromRest(v, object, *sector, at, entry.velocity_xy, entry.velocity_z);
  }
  piece->SetVelocity(v);
}

}  // namespace

int GibInstanceCount(int chance, int n) {
  if (chance > 0xffff || n < 1) {
    return n;
  }
  const int kept = static_cast<uint16_t>(chance / 2);
  int count = n;
  for (int i = 0; i < n; i++) {
    if (kept < Random()) {
      if (--count < 1) {
        return 0;
      }
    }
  }
  return count;
}

void qenSkarnActorFactoryLocal::GibObject(qenSkarnObject* object, int gibType, const qenVec3& position,
                                          const qenVec3& velocity) {
  const qenSkarnGibInfo::data_s* gib = GibInfo().Find(gibType);
  if (gib == nullptr || object == nullptr || object->m_pSpriteOwner == nullptr) {
    return;
  }
  for (uint32_t i = 0; i < gib->fxEntries.Length(); i++) {
    SpawnGibFx(*object, gib->fxEntries[i], position, velocity);
  }
  if (!HasAuthority()) {
    return;
  }
  for (uint32_t i = 0; i < gib->thingEntries.Length(); i++) {
    SpawnGibThing(*object, gib->thingEntries[i], position, velocity);
  }
}

void qenSkarnActorFactoryLocal::GibWall(wall_s* wall, xwall_s* xwall) {
  if (wall == nullptr || xwall == nullptr || wall->nextsector < 0) {
    return;
  }
  sector_s* own = wall->GetSector();
  sector_s* next = LevelSectorOrNull(wall->nextsector);
  if (own == nullptr || next == nullptr) {
    return;
  }
  const qenLine& line = wall->GetLine();
  qenVec3 middle((line.start.x + line.end.x) * 0.5f, (line.start.y + line.end.y) * 0.5f, 0.0f);
  float ownCeiling = 0.0f, ownFloor = 0.0f, nextCeiling = 0.0f, nextFloor = 0.0f;
  own->GetCeilingFloorZ(middle.x, middle.y, &ownCeiling, &ownFloor);
  next->GetCeilingFloorZ(middle.x, middle.y, &nextCeiling, &nextFloor);
  const float floor = std::fmax(ownFloor, nextFloor);
  const float ceiling = std::fmin(ownCeiling, nextCeiling);
  // Openings that do not overlap give a negative half: the pieces still spread about it.
  const float half = (ceiling - floor) * 0.5f;
  middle.z = floor + half;

  const qenSkarnGibInfo::data_s* gib = GibInfo().Find(xwall->data1);
  if (gib == nullptr) {
    return;
  }
  PointSoundHook()(middle, gib->sfx);
  for (uint32_t i = 0; i < gib->fxEntries.Length(); i++) {
    const qenSkarnGibInfo::fxEntry_s& entry = gib->fxEntries[i];
    const int count = GibInstanceCount(entry.chance, entry.instances);
    for (int n = 0; n < count; n++) {
      const float d1 = Math::RandCFloat();
      const float d2 = Math::RandCFloat();
      const float d3 = Math::RandCFloat();
      const qenVec3 at(middle.x + d1 * 0.5f * line.direction.x, middle.y + d2 * 0.5f * line.direction.y,
                       middle.z + d3 * half);
      if (qenSkarnObject* piece = SpawnFx(entry.fx, at, own)) {
        qenVec3 v = piece->GetVelocity();
        v.x += Fixed16(BiRandomA14(218453));
        v.y += Fixed16(BiRandomA14(218453));
        v.z += Fixed16(RandomMul15(546133));
        piece->SetVelocity(v);
      }
    }
  }
}
