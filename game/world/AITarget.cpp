/*
 * Picks what a monster hunts and keeps the choice in its owner's xsprite as a sprite number and a
 * point. The number -1 with a valid point means a place to look at without a known target, as
 * after hearing a player. FindTarget drives the rest: it measures distance, sight and angle to the
 * players and then to disliked actors, stores the result and wakes the monster. Positions are
 * world units, while distances to players and slopes use the sprites' integer scale, 8 steps a
 * unit across and 128 in height, with y and z negated.
 */
#include <cmath>
#include <cstring>

#include "engine/math/Math.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/BodyControl.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"

namespace {

// The object of a sprite number from map data, a save or a script; null outside the pool.
qenSkarnObject* ObjectAt(int32_t sprite) {
  return sprite >= 0 && static_cast<uint32_t>(sprite) < qenSkarnLevel::g_nObjects.Length()
             ? qenSkarnLevel::g_nObjects[static_cast<uint32_t>(sprite)]
             : nullptr;
}

bool Sees(const qenVec3& eye, sector_s* eyeSector, const qenVec3& point, sector_s* pointSector) {
  if (eyeSector == nullptr || pointSector == nullptr) {
    return false;
  }
  const qenVec3 d = point - eye;
  // Closer than about 0.32 units the line is too short to trace, so sharing a sector decides.
  if (d.x * d.x + d.y * d.y + d.z * d.z <= 0.1f) {
    return eyeSector == pointSector;
  }
  return Collision()->LineOfSight(eye, point, eyeSector, pointSector, 6);
}

// Approximates 1 / sqrt(s) with a guess made from the float's bits and one Newton step. For 0 the
// result is large but finite, so multiplying it by s gives 0 and not NaN.
float FastInverseSqrt(float s) {
  uint32_t bits = 0;
  std::memcpy(&bits, &s, sizeof(bits));
  bits = 0x5F375A86u - (bits >> 1);
  float y = 0.0f;
  std::memcpy(&y, &bits, sizeof(y));
  return y * (1.5f - 0.5f * s * y * y);
}

// Height of the owner's eyes in world units: a yrepeat of 64 and an eyeHeight of 32 give 64 * 4 *
// 32 / 128 = 64. The sprite is not checked, so callers must have one.
float EyeRaise(const qenSkarnObject& owner) {
  return owner.m_pActorInfo != nullptr
             ? static_cast<float>(owner.m_pSpriteOwner->yrepeat * 4 * owner.m_pActorInfo->eyeHeight) / 128.0f
             : 0.0f;
}

}  // namespace

void qenSkarnAI::SetTarget(qenSkarnObject* object) {
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr || object == nullptr || object->m_pActorInfo == nullptr || object->m_pSpriteOwner == nullptr) {
    return;
  }
  x->targetIdx = static_cast<int32_t>(object->m_pSpriteOwner->index);
  qenVec3 point = object->GetOrigin();
  // The raise comes from the hunter's own eye height, not the target's.
  point.z += EyeRaise(*m_pObjectOwner);
  x->vTargetPos = point;
}

void qenSkarnAI::SetTargetPos(const qenVec3& point) {
  if (xsprite_s* x = OwnerXSprite()) {
    // Drops the target but keeps a point, so HasTarget is false while GetTargetOrigin still leads
    // somewhere.
    x->targetIdx = -1;
    x->vTargetPos = point;
  }
}

qenVec3 qenSkarnAI::GetTargetOrigin() const {
  const xsprite_s* x = OwnerXSprite();
  return x != nullptr ? x->vTargetPos : qenVec3();
}

// Tests the number alone. GetTarget also checks that the object still exists, and may reset the
// number while doing so.
bool qenSkarnAI::HasTarget() const {
  const xsprite_s* x = OwnerXSprite();
  return x != nullptr && x->targetIdx != -1;
}

// The point stays, so the last known position can still be used.
void qenSkarnAI::ClearTarget() {
  if (xsprite_s* x = OwnerXSprite()) {
    x->targetIdx = -1;
  }
}

qenSkarnObject* qenSkarnAI::GetTarget() {
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr || x->targetIdx == -1) {
    return nullptr;
  }
  // The number comes from map data, saves and snapshots: outside the pool it is no target.
  qenSkarnObject* target = ObjectAt(x->targetIdx);
  if (target == nullptr || target->m_pSpriteOwner == nullptr) {
    x->targetIdx = -1;
    return nullptr;
  }
  if (target->GetXSprite() == nullptr) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnAI::GetTarget: AI %i had a target (index: %i, type: %i) without an xsprite\n",
        static_cast<int>(m_pObjectOwner->m_pSpriteOwner->index), x->targetIdx,
        static_cast<int>(target->m_pSpriteOwner->type));
    x->targetIdx = -1;
    return nullptr;
  }
  return target;
}

float qenSkarnAI::GetLookAtYaw(const qenVec3& point) const {
  if (m_pObjectOwner == nullptr) {
    return 0.0f;
  }
  const qenVec3& o = m_pObjectOwner->GetOrigin();
  // Works in whole sprite units, with y negated as in the sprites.
  const int a = BAtan2(TruncToInt(point.x * 8.0f) - TruncToInt(o.x * 8.0f),
                       TruncToInt(point.y * -8.0f) - TruncToInt(o.y * -8.0f));
  // The mask wraps the turned angle into 0 to 2047: 1600 + 512 = 2112 becomes 64. The loop then
  // brings angles above pi down by a full turn.
  float yaw = static_cast<float>((a + 512) & 2047) * g_angleRad;
  while (yaw > Math::pi) {
    yaw -= Math::twoPi;
  }
  return yaw;
}

// Angle between the owner's facing and the point, left or right alike, with height ignored.
// Without an owner it is 0, the same as straight ahead.
float qenSkarnAI::GetLOSAngle(const qenVec3& point) const {
  if (m_pObjectOwner == nullptr) {
    return 0.0f;
  }
  return std::fabs(m_pObjectOwner->m_yaw.Diff(GetLookAtYaw(point)));
}

void qenSkarnAI::SetAimSlope(const qenVec3& point, int distance) {
  if (distance <= 0 || m_pObjectOwner == nullptr) {
    m_nAimSlope = 0;
    return;
  }
  // Up is negative here: a point 10 units above gives -1280, and at distance 1280 the slope is
  // -1280 * 1024 / 1280 = -1024. The 64-bit product cannot overflow before the division.
  const int64_t dz = static_cast<int64_t>(TruncToInt(point.z * -128.0f)) -
                     static_cast<int64_t>(TruncToInt(m_pObjectOwner->GetOrigin().z * -128.0f));
  m_nAimSlope = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dz * 1024 / distance)));
}

void qenSkarnAI::Activate() {
  xsprite_s* x = OwnerXSprite();
  if (x != nullptr && !x->bState) {
    // Turns toward the stored point, so SetTarget or SetTargetPos has to come before Activate. An
    // owner already switched on is not turned again, but its callback runs and its timer restarts.
    ChooseDirection(GetLookAtYaw(x->vTargetPos));
    x->bState = true;
  }
  if (m_pAIInfo != nullptr) {
    StateCallback(m_pAIInfo->activateCallback);
  }
  m_bActivated = true;
  m_fAlertTimer = 0.0f;
}

void qenSkarnAI::FindTarget() {
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr || m_pAIInfo == nullptr) {
    return;
  }
  qenSkarnObject& owner = *m_pObjectOwner;
  const sprite_s& sprite = *owner.m_pSpriteOwner;
  if (m_pAlertFindState != nullptr && m_bActivated) {
    // Each call adds 0.5, so starting from 0 twenty calls fill the timer and the next one gives up
    // the target, turns an eighth of a circle and aims for the sprite's base position.
    if (m_fAlertTimer >= 10.0f) {
      m_fAlertTimer = 0.0f;
      x->goalAngle = x->goalAngle + Math::pi * 0.25f;
      x->targetIdx = -1;
      x->vTargetPos = qenVec3(static_cast<float>(sprite.baseX) / 8.0f, static_cast<float>(sprite.baseY) / -8.0f,
                              static_cast<float>(sprite.baseZ) / -128.0f);
      SetState(m_pAlertFindState);
      return;
    }
    m_fAlertTimer += 0.5f;
  }
  const int r = Random();
  // Most calls may end here, depending on alertChance: with 100, a draw of 50 goes on and 51
  // returns. The alert timer above has already advanced by then.
  if (r > static_cast<uint16_t>(m_pAIInfo->alertChance / 2)) {
    return;
  }

  const skarnAIInfo_s& ai = *m_pAIInfo;
  sector_s* ownerSector = owner.GetSector();
  const qenVec3 eye = owner.GetEyeOrigin();
  // The first player that qualifies is taken, in order of number, not the nearest.
  for (uint32_t id = 0; id < 8; id++) {
    const qenSkarnBodyControl* player = WorldHooks().player(id);
    qenSkarnObject* bodyObject = player != nullptr ? player->m_pObject : nullptr;
    if (player == nullptr || !player->m_bActive || bodyObject == nullptr ||
        bodyObject->m_pSpriteOwner == nullptr) {
      continue;
    }
    qenSkarnObject& body = *bodyObject;
    const xsprite_s* px = body.GetXSprite();
    if (px == nullptr) {
      continue;
    }
    // A dead player is dropped as the target here, before the test below skips dead players
    // altogether.
    if (static_cast<int32_t>(px->refIndex) == x->targetIdx && px->health == 0) {
      ClearTarget();
      continue;
    }
    if (sprite.owner == static_cast<int32_t>(body.m_pSpriteOwner->index) || px->health == 0 ||
        (body.m_flags & AF_NOTARGET) != 0) {
      continue;
    }
    const int d = Dist(TruncToInt((owner.GetOrigin().x - body.GetOrigin().x) * 8.0f),
                       TruncToInt((owner.GetOrigin().y - body.GetOrigin().y) * -8.0f));
    // Out of range only when beyond both distances, as either sense may be the longer one.
    if (d > ai.seeDist && d > ai.hearDist) {
      continue;
    }
    if (!Sees(eye, ownerSector, body.GetOrigin(), body.GetSector())) {
      continue;
    }
    // Seeing needs the player within periphery on either side of the facing and gives a real
    // target. With seeDist 1000 and hearDist 300, a player behind at 200 falls through to hearing,
    // and one behind at 500 goes unnoticed.
    if (d < ai.seeDist && GetLOSAngle(body.GetOrigin()) <= static_cast<float>(ai.periphery) * g_angleRad) {
      SetTarget(&body);
      Activate();
      return;
    }
    if (d < ai.hearDist) {
      // Hearing yields only a place, so the player is not yet the target. The clear line tested
      // above is needed for this too.
      SetTargetPos(body.GetOrigin());
      Activate();
      return;
    }
  }

  // Disliked actors are sought only by an owner already switched on, so this scan wakes nobody.
  if (!ai.bTargetDisliked || !x->bState) {
    return;
  }
  qenSkarnStatusIterator dudes(STAT_DUDE);
  while (qenSkarnObject* other = dudes.Get()) {
    if (other == &owner || other->m_pAI == nullptr || other->m_pAI->m_pAIInfo == nullptr ||
        other->m_pActorInfo == nullptr || (other->m_pActorInfo->flags & ACTOR_DISLIKED) == 0) {
      continue;
    }
    const float dx = owner.GetOrigin().x - other->GetOrigin().x;
    const float dy = owner.GetOrigin().y - other->GetOrigin().y;
    const float s = dx * dx + dy * dy;
    const float h = 0.5f * s * FastInverseSqrt(s);
    if (h > static_cast<float>(ai.seeDist) && h > static_cast<float>(ai.hearDist)) {
      continue;
    }
    const xsprite_s* ox = other->GetXSprite();
    if (ox == nullptr) {
      continue;
    }
    if (static_cast<int32_t>(other->m_pSpriteOwner->index) == x->targetIdx) {
      // The present target is not chosen again; it is only let go once dead, and the scan carries
      // on.
      if (ox->health == 0) {
        x->targetIdx = -1;
      }
      continue;
    }
    if (ox->health == 0) {
      continue;
    }
    qenVec3 from = owner.GetOrigin();
    from.z += EyeRaise(owner);
    if (Sees(from, ownerSector, other->GetOrigin(), other->GetSector())) {
      SetTarget(other);
      // Runs the callback directly instead of Activate, so the direction, the activated flag and
      // the alert timer stay as they are.
      StateCallback(ai.activateCallback);
      return;
    }
  }
}
