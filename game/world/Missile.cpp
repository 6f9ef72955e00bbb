// Missiles: the flight of a tic through the clipped move and the impact on what they hit
// (damage, burning, gibs and effects, wall triggers, an impact animation or an
// explosion).
#include <cmath>

#include "engine/math/Math.h"
#include "engine/math/Random.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/ActorFactory.h"
#include "game/world/Collision.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/Trigger.h"

namespace {

// Moves a missile for one tic and resolves what it strikes. ProcessMissile applies drag, makes the
// clipped move, lets a breakable wall give way, then corrects the height against floor and
// ceiling. The outcome gathers in m_clipInfo, which OnMissileImpact reads to choose damage and
// effects and to decide whether the missile is removed. A tic without a collision ends with the
// check for sector links instead.
constexpr int DAMAGE_TYPE_FIRE = 1;
// Trigger flag of an xwall that shots and impacts start.
constexpr uint16_t WALL_TRIGGER_IMPACT = 0x2;
constexpr int BURN_CALLBACK_DELAY = 5;

}  // namespace

void qenSkarnObject::ProcessMissile() {
  if (IsPost()) {
    return;
  }
  if (m_pActorInfo == nullptr || m_pSpriteOwner == nullptr || GetXSprite() == nullptr) {
    PostDestroy();
    return;
  }
  if (m_pActorInfo->airDrag > 0.0f) {
    ApplyDrag(m_pActorInfo->airDrag);
  }
  m_clipInfo.Reset();
  // Saved after the drag but before the clip, so a missile that breaks through a wall continues at
  // its speed from before the contact.
  const qenVec3 velocity = m_vVelocity;
  Collision()->ClipMove(m_clipInfo, this, CLIPF_NOSLIDE, 1);
  wall_s* wall = m_clipInfo.pContactWall;
  if (m_clipInfo.clipResult == CRF_WALL && wall != nullptr) {
    const xwall_s* x = wall->GetXWall();
    // WF_HITSCAN is tested again after the trigger, because its disappearance is the sign that the
    // wall broke.
    if (x != nullptr && (x->triggerFlags & WALL_TRIGGER_IMPACT) != 0 && (wall->cstat & WF_HITSCAN) != 0) {
      Trigger().TriggerWall(wall, EV_CMD_VECTOR);
      // A breakable wall that broke lets the missile fly on.
      if ((wall->cstat & WF_HITSCAN) == 0) {
        m_clipInfo.clipResult = CRF_NOCOLLISION;
        SetVelocity(velocity);
      }
    }
  }
  if (sector_s* sector = LevelSectorOrNull(m_pSpriteOwner->sectnum)) {
    float ceilingZ = 0.0f, ceilingLimit = 0.0f, floorZ = 0.0f, floorLimit = 0.0f;
    Collision()->GetZRange(this, sector, m_vOrigin, ceilingZ, ceilingLimit, floorZ, floorLimit, 1, 1);
    m_fCeilingHeight = ceilingZ;
    m_fFloorHeight = floorZ;
    float top = 0.0f, bottom = 0.0f;
    GetSpriteExtents(top, bottom);
    // Both values are penetration depths, positive when the sprite sticks out. With the floor at
    // 10, the origin at 12 and a bottom offset of -4, belowFloor is 2 and the origin rises to 14.
    const float belowFloor = m_fFloorHeight - (m_vOrigin.z + bottom);
    const float aboveCeiling = (m_vOrigin.z + top) - m_fCeilingHeight;
    if (belowFloor > 0.0f && !sector->HasFloorLink()) {
      SetOriginZ(m_vOrigin.z + belowFloor);
      // Only motion into the plane counts as a hit; a missile already heading away is just moved
      // back inside. A hit here replaces the result of the clipped move.
      if (m_vVelocity.Dot(sector->FloorPlane().normal) < 0.0f) {
        m_clipInfo.clipResult = CRF_FLOOR;
      }
    } else if (aboveCeiling > 0.0f && (sector->ceiling.cstat & SF_PARALLAX) == 0 && !sector->HasCeilingLink()) {
      SetOriginZ(m_vOrigin.z - aboveCeiling);
      if (m_vVelocity.Dot(sector->CeilingPlane().normal) < 0.0f) {
        m_clipInfo.clipResult = CRF_CEILING;
      }
    }
  }
  if (m_clipInfo.clipResult != CRF_NOCOLLISION) {
    OnMissileImpact();
  } else {
    CheckSectorLinks();
  }
}

// MoveDude also calls this when a dude runs into a live missile, so m_clipInfo may hold the result
// of the missile's own last move rather than that contact.
void qenSkarnObject::OnMissileImpact() {
  if (m_pSpriteOwner == nullptr || m_pActorInfo == nullptr) {
    return;
  }
  const skarnMissileInfo_s& missile = m_pActorInfo->missile;
  const int32_t index = static_cast<int32_t>(m_pSpriteOwner->index);
  const uint32_t result = m_clipInfo.clipResult;
  wall_s* wall = m_clipInfo.pContactWall;
  if (result == CRF_WALL && wall != nullptr) {
    const qenLine& line = wall->GetLine();
    const float distance = (m_vOrigin.x - line.start.x) * line.unitNormal.x +
                           (m_vOrigin.y - line.start.y) * line.unitNormal.y -
                           static_cast<float>(m_pSpriteOwner->clipdist);
    // A negative distance means the centre is nearer the wall than clipdist. At 10 units with
    // clipdist 16 it is -6; flying straight in at speed 30, scale is -0.2 and the missile backs
    // out 6 units.
    if (distance < 0.0f) {
      // Back out along the flight, off the wall's face.
      const float scale = Math::InvSqrt(m_vVelocity.Dot(m_vVelocity)) * distance;
      SetOriginXY(m_vOrigin.x + m_vVelocity.x * scale, m_vOrigin.y + m_vVelocity.y * scale);
    } else {
      SetVelocityXY(0.0f, 0.0f);
    }
  }
  if (result == CRF_OBJECT) {
    SetVelocityXY(0.0f, 0.0f);
  }
  bool keep = false;
  // The missile stays to play its impact animation. If that animation is already current, this
  // block does not keep it, so a further impact can remove it.
  if (missile.impactSeq >= 0 && !IsCurrentSEQ(missile.impactSeq)) {
    m_seqState = skarnSeqState_s();
    PlaySEQ(missile.impactSeq);
    SetVelocity(qenVec3());
    keep = true;
  }
  qenSkarnObject* contact = m_clipInfo.pContactObject;
  if (contact != nullptr && contact != this) {
    int amount = TruncToInt(missile.damageAmount * 16.0f);
    if (amount > 0 && missile.damageFactor != 0) {
      // The random part is cut to a whole number before the scaling by 16. A damageAmount of 20
      // gives 320; a damageFactor of 10 with a roll of 16384 adds 5 * 16, making 400. The product
      // is 64-bit to avoid overflow.
      amount += static_cast<int>((static_cast<int64_t>(missile.damageFactor) * Math::Rand()) >> 15) * 16;
    }
    contact->ApplyDamage(this, missile.damageType, amount);
    const xsprite_s* x = contact->m_pSpriteOwner != nullptr ? contact->GetXSprite() : nullptr;
    // Tested before the Burn call below, so the callback is posted only for a target that was not
    // yet burning.
    if (x != nullptr && x->burnTime < 1 && missile.burnCallback >= 0 && contact->GetDamageShift(DAMAGE_TYPE_FIRE) != 0) {
      Trigger().PostCallback(static_cast<int32_t>(contact->m_pSpriteOwner->index), BURN_CALLBACK_DELAY,
                             missile.burnCallback);
    }
    if (missile.burnTime > 0) {
      contact->Burn(this, missile.burnTime);
    }
    if (missile.gibFxObject >= 0) {
      ActorFactory()->GibObject(this, missile.gibFxObject, qenVec3(), qenVec3());
    }
  } else if (result == CRF_WALL || wall != nullptr) {
    if (missile.gibFxWall >= 0) {
      ActorFactory()->GibObject(this, missile.gibFxWall, qenVec3(), qenVec3());
    }
    if (missile.fxWall >= 0) {
      qenSkarnObject* effect = ActorFactory()->SpawnFx(missile.fxWall, m_vOrigin, LevelSectorOrNull(m_pSpriteOwner->sectnum));
      if (effect != nullptr && (effect->m_pSpriteOwner->cstat & SPRF_RMASK) == SPRF_WALL) {
        // With x as the first argument, a normal along +y gives yaw 0 and one along +x gives a
        // quarter turn.
        effect->m_yaw = std::atan2(m_clipInfo.vContactNormal.x, m_clipInfo.vContactNormal.y);
      }
    }
  } else if ((result == CRF_FLOOR || result == CRF_CEILING) && missile.gibFxSector >= 0) {
    ActorFactory()->GibObject(this, missile.gibFxSector, qenVec3(), qenVec3());
  }
  if (missile.explosionDef.Length() > 0) {
    ActorFactory()->SpawnExplosion(this, missile.explosionDef.c_str());
    // An exploding missile is not destroyed here, and its sounds are not stopped as they are in
    // the other branch.
    keep = true;
  } else {
    StopSFX(-1, -1);
    keep = keep || missile.noRemoval;
  }
  if (missile.impactSfx >= 0) {
    PlaySFX(missile.impactSfx);
  }
  if (missile.impactCallback >= 0) {
    Trigger().Callback(index, missile.impactCallback);
  }
  m_flags = static_cast<uint16_t>(m_flags & ~AF_SMOKEEFFECT);
  // The steps above may already have posted the missile for destruction, so it is not posted
  // twice.
  if (!keep && !IsPost()) {
    PostDestroy();
  }
}
