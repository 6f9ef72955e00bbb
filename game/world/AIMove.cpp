/*
 * Steers a monster and gives it speed. ChooseDirection probes headings with CanMove and stores a
 * goal angle and a dodge side; ProcessTurn then swings the yaw towards that goal a step at a time,
 * and MoveForward and MoveDodge turn through it before they change the velocity. The AI's own
 * share of the velocity is kept in m_vMoveDir, which these methods share. Angles are reduced to
 * 2048 units and speeds to 16.16 fixed point, with y negated on the way in and out. The SkarnMath
 * helpers at the end use the same arithmetic.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/math/Math.h"
#include "game/definitions/ActorInfo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/resources/Tables.h"
#include "game/world/AI.h"
#include "game/world/Collision.h"
#include "game/world/Object.h"

namespace {

// Just under 60 degrees, the same limit that ProcessTurn uses for facing the goal.
constexpr float SIDE_STEP = 1.0461749f;  // 341 angle units

// Wraps instead of clamping: 0x100000005 becomes 5.
int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The 2048-unit angle of a yaw.
int MapAngle(float yaw) { return static_cast<int>((static_cast<uint32_t>(TruncToInt(yaw / g_angleRad)) - 512u) & 2047u); }

int MarkerType(int sprite) {
  return sprite >= 0 && static_cast<uint32_t>(sprite) < qenSkarnLevel::g_nSprites.Length()
             ? qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)]->type
             : -1;
}

bool MarkerValid(int sprite) {
  return sprite >= 0 && static_cast<uint32_t>(sprite) < qenSkarnLevel::g_nSprites.Length();
}

// Either marker of a link whose two markers both exist has one of the two types.
bool LinkMarkerIs(int marker, int target, int a, int b) {
  // A link with only one existing marker does not count, whatever that marker's type.
  if (!MarkerValid(marker) || !MarkerValid(target)) {
    return false;
  }
  for (int type : {MarkerType(marker), MarkerType(target)}) {
    if (type == a || type == b) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Turns by one limited step and tells whether the goal was within 341 units before that step.
bool qenSkarnAI::ProcessTurn() {
  if (OwnerXSprite() == nullptr || m_pAIInfo == nullptr) {
    return false;
  }
  xsprite_s& x = *OwnerXSprite();
  qenSkarnObject& owner = *m_pObjectOwner;
  const int h = m_bInMove ? 2 : 1;
  const int yawUnits = TruncToInt(owner.m_yaw / g_angleRad);
  // The shortest signed turn, from -1024 to 1023. With goal 100 and yaw 2000, the masked sum is
  // 1172 and the result 148, so the turn crosses zero instead of going the long way back.
  const int e = static_cast<int>((static_cast<uint32_t>(TruncToInt(x.goalAngle / g_angleRad)) -
                                  static_cast<uint32_t>(yawUnits) + 1024u) &
                                 2047u) -
                1024;
  // A quarter of the turn speed, halved first during onMove: 256 gives 64 units a call, or 32 in
  // onMove.
  const int s = Low32(static_cast<int64_t>(m_pAIInfo->turnSpeed / h) * 4) >> 4;
  const int c = std::min(s, std::max(e, -s));
  owner.m_yaw = qenAngle::Wrap(owner.m_yaw + qenAngle::Wrap(static_cast<float>(c) * g_angleRad));
  return std::abs(e) <= 341;
}

// Turns on each call but adds speed only when the heading was close enough to the goal, so a
// monster facing away turns on the spot first.
void qenSkarnAI::MoveForward() {
  if (m_pAIInfo == nullptr || !ProcessTurn()) {
    return;
  }
  qenSkarnObject& owner = *m_pObjectOwner;
  const float h = m_bInMove ? 2.0f : 1.0f;
  const int th = MapAngle(owner.m_yaw);
  const int64_t f = m_pAIInfo->frontSpeed;
  // The shift by 30 removes the tables' fraction bits and leaves 16.16. A frontSpeed of 65536
  // along a full cosine adds 1.0, or 0.5 in onMove.
  const float dx = static_cast<float>(Low32((BCos(th) * f) >> 30)) / 65536.0f / h;
  const float dy = -static_cast<float>(Low32((BSin(th) * f) >> 30)) / 65536.0f / h;
  // The same step goes into both, so the AI's own movement stays known apart from velocity given
  // by others.
  m_vMoveDir[0] += dx;
  m_vMoveDir[1] += dy;
  owner.SetVelocityXY(owner.GetVelocity().x + dx, owner.GetVelocity().y + dy);
}

void qenSkarnAI::MoveDodge() {
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr || m_pAIInfo == nullptr) {
    return;
  }
  ProcessTurn();
  // With no open side the turn still happens, but the velocity stays as it is.
  if (x->dodgeDir == 0) {
    return;
  }
  qenSkarnObject& owner = *m_pObjectOwner;
  const int h = m_bInMove ? 2 : 1;
  const int th = MapAngle(owner.m_yaw);
  const int64_t co = BCos(th);
  const int64_t si = BSin(th);
  const int64_t X = TruncToInt(m_vMoveDir[0] * 65536.0f);
  const int64_t Y = TruncToInt(m_vMoveDir[1] * -65536.0f);
  // Splits the AI's own movement into a part along the heading (t1) and a part across it (t2), and
  // adds the dodge to the second only.
  const int64_t t1 = Low32((co * X + si * Y) >> 30);
  const int64_t t2 =
      Low32(static_cast<int64_t>(Low32((si * X - co * Y) >> 30)) +
            Low32(static_cast<int64_t>(x->dodgeDir) * m_pAIInfo->sideSpeed) / h);
  // Rotates both parts back to map axes. The result replaces the owner's horizontal velocity
  // instead of being added to it.
  const float vx = static_cast<float>(Low32((t2 * si + t1 * co) >> 30)) / 65536.0f;
  const float vy = -static_cast<float>(Low32((t1 * si - t2 * co) >> 30)) / 65536.0f;
  owner.SetVelocityXY(vx, vy);
  m_vMoveDir[0] = vx;
  m_vMoveDir[1] = vy;
}

void qenSkarnAI::ChooseDirection(float goal) {
  xsprite_s* x = OwnerXSprite();
  if (x == nullptr) {
    return;
  }
  const float yaw = m_pObjectOwner->m_yaw;
  const int th = MapAngle(yaw);
  // The same signed difference as in ProcessTurn: th is already 512 units less than the yaw, so
  // 512 here does the work of 1024 there.
  const int e = static_cast<int>((static_cast<uint32_t>(TruncToInt(goal / g_angleRad)) - static_cast<uint32_t>(th) +
                                  512u) &
                                 2047u) -
                1024;
  const int64_t v = Low32((BSin(th) * static_cast<int64_t>(TruncToInt(m_vMoveDir[1] * -65536.0f)) +
                           BCos(th) * static_cast<int64_t>(TruncToInt(m_vMoveDir[0] * 65536.0f))) >>
                          30);
  // Looks ahead by 15 times the forward speed: a speed of 1.0 is 65536, which gives 120 eighths,
  // or 15 units.
  const float range = static_cast<float>(Low32(v * 15) >> 13) * 0.125f;
  const float side = (e < 0 || (e == 0 && goal > yaw)) ? -SIDE_STEP : SIDE_STEP;
  const float turn = static_cast<float>(e) * g_angleRad;
  // Tried in order, and the first open one wins. For a turn of 400 units the offsets are 400, 200,
  // -200, 341, 0 and -341.
  const float candidates[] = {
      qenAngle::Wrap(yaw + turn),
      qenAngle::Wrap(yaw + turn / 2.0f),
      qenAngle::Wrap(yaw - qenAngle::Wrap(turn / 2.0f)),
      qenAngle::Wrap(yaw + side),
      qenAngle::Wrap(yaw),
      qenAngle::Wrap(yaw - qenAngle::Wrap(side)),
  };
  bool found = false;
  for (float candidate : candidates) {
    if (CanMove(candidate, range)) {
      x->goalAngle = candidate;
      found = true;
      break;
    }
  }
  if (!found) {
    // With everything blocked the goal still moves, so the monster keeps turning instead of
    // staying stuck on one heading.
    x->goalAngle = qenAngle::Wrap(yaw + SIDE_STEP);
  }
  // Picks a random side and probes 64 units square to the heading, then tries the other side; 0
  // tells MoveDodge not to sidestep.
  x->dodgeDir = Random() > 16384 ? -1 : 1;
  if (!CanMove(qenAngle::Wrap(yaw + static_cast<float>(x->dodgeDir) * Math::pi * 0.5f), 64.0f)) {
    x->dodgeDir = -x->dodgeDir;
    if (!CanMove(qenAngle::Wrap(yaw + static_cast<float>(x->dodgeDir) * Math::pi * 0.5f), 64.0f)) {
      x->dodgeDir = 0;
    }
  }
}

bool qenSkarnAI::CanMove(float angle, float range) {
  if (OwnerXSprite() == nullptr || m_pAIInfo == nullptr) {
    return false;
  }
  qenSkarnObject& owner = *m_pObjectOwner;
  sprite_s& sprite = *owner.m_pSpriteOwner;
  sector_s* sector = LevelSectorOrNull(sprite.sectnum);
  if (sector == nullptr) {
    return false;
  }
  const skarnAIInfo_s& ai = *m_pAIInfo;
  // The trace runs well past the range, so a near obstacle is measured instead of just missed; a
  // zero range still gets a full probe.
  const float length = range == 0.0f ? 8192.0f : range * 16.0f;
  const qenVec3 origin = owner.GetOrigin();
  const float sn = std::sin(angle);
  const float cs = std::cos(angle);
  const qenVec3 end(origin.x + length * sn, origin.y + length * cs, origin.z);
  clipInfo hit;
  {
    const ownSpriteHidden_t hidden(&sprite);
    Collision()->HitScan(hit, origin, end, sector, false, 1, 1);
  }

  const int n = Dist(TruncToInt(origin.x * 8.0f) - TruncToInt(hit.vInterceptVector.x * 8.0f),
                     TruncToInt(origin.y * -8.0f) - TruncToInt(hit.vInterceptVector.y * -8.0f));
  const float dist = static_cast<float>(n) * 0.125f;
  // Half of clipdist is kept free: 32 leaves 16 units. A path blocked by the current target counts
  // as open, and the sector tests below are then skipped.
  if (range > dist - static_cast<float>(sprite.clipdist * 4) * 0.125f) {
    return hit.pContactObject != nullptr && hit.pContactObject == GetTarget();
  }

  const qenVec3 dest(origin.x + range * sn, origin.y + range * cs, origin.z);
  sector_s* destSector = qenSkarnLevel::FindSectorAtPoint(sector, dest, false);
  if (destSector == nullptr) {
    return false;
  }
  float ceilingZ = 0.0f, floorZ = 0.0f;
  destSector->GetCeilingFloorZ(dest.x, dest.y, &ceilingZ, &floorZ);

  bool underwater = false, depth = false, water = false, crusher = false;
  if (const xsector_s* xs = destSector->GetXSector()) {
    water = LinkMarkerIs(destSector->floorLinkSprite, destSector->floorLinkTarget, 9, 13);
    underwater = xs->bUnderwater;
    depth = xs->depth != 0 || water ||
            LinkMarkerIs(destSector->ceilingLinkSprite, destSector->ceilingLinkTarget, 10, 14);
    crusher = xs->bCrush || destSector->type == 618;
  }
  // Such a monster may only enter underwater sectors without a water link, and this answer
  // bypasses the remaining tests. A sector with no extra record is therefore refused.
  if (ai.bStayInWater) {
    return underwater && !water;
  }
  if ((crusher && !ai.bIgnoreCrushers) || (depth && !ai.bIgnoreDepths) || (underwater && !ai.bIgnoreUnderwater) ||
      (water && !ai.bIgnoreLiquids)) {
    return false;
  }
  if (!ai.bIgnoreHeights && (owner.m_flags & AF_SWIMMING) == 0) {
    float top = 0.0f, bottom = 0.0f;
    sprite.GetExtents(top, bottom);
    // Feet at height 100 over a floor at 60 make a drop of 40, refused when maxDropOffHeight is
    // less.
    if (origin.z + bottom - floorZ > ai.maxDropOffHeight) {
      return false;
    }
  }
  if (ai.bCheckClipRadius && static_cast<float>(sprite.clipdist) * 0.125f > dist) {
    return false;
  }
  return true;
}

namespace SkarnMath {

float FixedToFloat16(int n) { return static_cast<float>(n) / 65536.0f; }
int FloatToFixed16(float x) { return TruncToInt(x * 65536.0f); }
int DotScale30(int a, int b, int c, int d) {
  return Low32((static_cast<int64_t>(a) * b + static_cast<int64_t>(c) * d) >> 30);
}
int Div10(int a, int b) {
  if (b == 0) {
    qenSkarnDeveloperMessages::Warning("SkarnMath::Div10: Division by zero\n");
    return 0;
  }
  return Low32(static_cast<int64_t>(a) * 1024 / b);
}
int RandomMul15(int a) { return Low32((static_cast<int64_t>(a) * Random()) >> 15); }
// Spans both signs: for a = 100, a draw of 0 gives -100 and a draw of 16384 gives 0.
int BiRandomA14(int a) { return Low32(((static_cast<int64_t>(a) * Random()) >> 14) - a); }

}  // namespace SkarnMath
