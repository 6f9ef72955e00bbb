// Auto-aim: each tic the player's aim direction follows the best visible target within
// the current weapon's cone, smoothed in the player's own frame so that turning carries
// the aim with the view.

#include <bit>
#include <cmath>
#include <numbers>

#include "engine/framework/interface/Cvar.h"
#include "game/core/GameSettings.h"
#include "game/player/PlayerOptions.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerWorld.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"

namespace {

// Starts each update from the view direction, then runs live dudes and things through one test
// that overwrites the direction in a shared search record when a candidate beats the best so far.
// The cheap range, height and cone tests come before the two sight checks. The resulting direction
// is turned into the player's frame, blended into the smoothed aim kept in m_aim between calls,
// and turned back into world space as m_vAimVector.
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;

// The tolerance slope of the vertical window.
const float K = std::tan(std::numbers::pi_v<float> / 6.0f);

// 1 / sqrt(x) from the bit pattern and one Newton step.
float FastInvSqrt(float x) {
  // For x = 0 the first guess is still finite, so a caller that multiplies the result by x gets 0
  // and not NaN.
  const float half = 0.5f * x;
  const float y = std::bit_cast<float>(0x5f375a86u - (std::bit_cast<uint32_t>(x) >> 1));
  return y * (1.5f - half * y * y);
}

float WrapPi(float a) {
  // fmod keeps the sign and leaves less than one turn, so a single correction is enough: 3/2 pi
  // becomes -1/2 pi.
  a = std::fmod(a, TWO_PI);
  if (a > std::numbers::pi_v<float>) {
    a -= TWO_PI;
  } else if (a < -std::numbers::pi_v<float>) {
    a += TWO_PI;
  }
  return a;
}

bool FriendlyFireOff() {
  const qenCvar* cvar = Cvar_Find("sv_friendlyfire");
  // A missing cvar counts as friendly fire off.
  return cvar == nullptr || !cvar->GetBool(0);
}

}  // namespace

struct qenSkarnPlayer::aimSearch_s {
  const qenSkarnWeaponInfo::aimInfo_s* aim;
  qenVec3 eye;  // the body's origin
  float yaw;
  float lineSlope;
  float dx, dy, s;
  float bestAngle;
  float bestDistance;
};

void qenSkarnPlayer::UpdateAutoAim() {
  if (m_pObject != nullptr) {
    UpdateAutoAim(m_pObject->m_yaw, m_pObject->m_pitch);
  }
}

void qenSkarnPlayer::UpdateAutoAim(float y, float p) {
  const qenSkarnWeaponObject* weapon = CurrentWeapon();
  const qenSkarnWeaponInfo::data_s* info = weapon ? weapon->m_pWeaponInfo : nullptr;
  // Without a weapon or a body the last aim vector and target stay as they were.
  if (info == nullptr || m_pObject == nullptr) {
    return;
  }
  float& a0 = m_aim[0];
  float& a1 = m_aim[1];
  float& as = m_aim[2];
  float& rx = m_aim[3];
  float& ry = m_aim[4];
  float& rs = m_aim[5];
  rx = ry = info->aiminfo.xyFactor;
  rs = info->aiminfo.zFactor;
  m_nAimTarget = -1;

  aimSearch_s search;
  search.aim = &info->aiminfo;
  search.eye = m_pObject->GetOrigin();
  search.yaw = y;
  search.dx = std::sin(y);
  search.dy = std::cos(y);
  search.s = -std::tan(p);
  // Wider than any wrapped angle, so the weapon's cone alone limits the first candidate.
  search.bestAngle = TWO_PI;
  search.bestDistance = 1e30f;
  search.lineSlope = std::atan(-WrapPi(p));

  const int user = PlayerMgr()->GetLocalNumForPlayer(this);
  // A player who is not local here has no setting to look up, so the search runs for them
  // regardless.
  if (user < 0 || cvarAutoAim.GetBool(user) || info->bAlwaysAutoAim) {
    ForEachLiveObject(STAT_DUDE, [&](qenSkarnObject* target) { TestAimTarget(target, search); });
    ForEachLiveObject(STAT_THING, [&](qenSkarnObject* target) { TestAimTarget(target, search); });
  }

  const float cy = std::cos(y);
  const float sy = std::sin(y);
  // With no target this gives (0, 1) at any yaw, so turning alone leaves the smoothing nothing to
  // catch up with.
  const float u = search.dx * cy - search.dy * sy;
  const float v = search.dx * sy + search.dy * cy;
  // Each component covers its factor's share of the gap: at 0.25, a value of 0 heading for 0.4
  // moves to 0.1.
  a0 += (u - a0) * rx;
  a1 += (v - a1) * ry;
  as += (search.s + std::tan(p) - as) * rs;
  const float cn = std::cos(-y);
  const float sn = std::sin(-y);
  m_vAimVector = qenVec3(a0 * cn - a1 * sn, a0 * sn + a1 * cn, as - std::tan(p));
}

void qenSkarnPlayer::TestAimTarget(qenSkarnObject* target, aimSearch_s& search) {
  if ((target->m_flags & AF_AUTOTARGET) == 0) {
    return;
  }
  if (target->m_pPlayer != nullptr && FriendlyFireOff()) {
    if (qenSkarnGame::g_eGameMode == GAMEMODE_COOPERATIVE ||
        (qenSkarnGame::g_eGameMode == GAMEMODE_TEAM && PlayerOf(target->m_pPlayer)->m_nTeam == m_nTeam)) {
      return;
    }
  }
  const qenVec3& e = search.eye;
  const qenVec3& t = target->GetOrigin();
  const float hx = t.x - e.x;
  const float hy = t.y - e.y;
  const float d2 = hx * hx + hy * hy;
  const float m = d2 * FastInvSqrt(d2);
  // Zero distance also rules out the player's own body, whose origin is the eye; the negated form
  // rejects NaN as well.
  if (!(m > 0.0f && m <= 6400.0f)) {
    return;
  }
  qenVec3 predicted = t;
  if (search.aim->slope != 0) {
    // The divisor is 16.16 fixed point: 655360 means 10 units of distance per unit of time, so a
    // target 500 away is led by 50.
    const float time = m / (static_cast<float>(search.aim->slope) / 65536.0f);
    predicted = t + target->GetVelocity() * time;
  }
  const float z = e.z + m_fAimHeight + m * search.lineSlope;
  float top = 0.0f, bottom = 0.0f;
  target->GetSpriteExtents(top, bottom);
  // The sprite's height range must overlap a window that widens with distance, about 577 up and
  // down at 1000.
  if (!(z + K * m >= t.z + bottom && t.z + top >= z - K * m)) {
    return;
  }
  // Yaw 0 looks along +y, hence x as the first argument.
  const float g = (hx == 0.0f && hy == 0.0f) ? 0.0f : std::fabs(WrapPi(std::atan2(hx, hy) - search.yaw));
  const bool dude = target->m_pSpriteOwner->statnum == STAT_DUDE;
  const int32_t fov = dude ? search.aim->fov1 : search.aim->fov2;
  // The cone is in 2048ths of a turn to either side: 256 allows 45 degrees.
  if (!(g < search.bestAngle && g <= static_cast<float>(fov) * TWO_PI / 2048.0f)) {
    return;
  }
  search.bestAngle = g;
  sector_s* targetSector = target->GetSector();
  sector_s* bodySector = m_pObject->GetSector();
  if (!PlayerLineOfSight(predicted, e, targetSector, bodySector)) {
    return;
  }
  const qenVec3 front(e.x + std::sin(search.yaw), e.y + std::cos(search.yaw), z);
  const qenVec3 toPredicted = predicted - front;
  const float distance = std::sqrt(toPredicted.x * toPredicted.x + toPredicted.y * toPredicted.y +
                                   toPredicted.z * toPredicted.z);
  if (!(distance < search.bestDistance)) {
    return;
  }
  const qenVec3 aimOrigin = target->GetAimOrigin();
  const qenVec3 muzzle(e.x, e.y, e.z + m_fAimHeight);
  if (!PlayerLineOfSight(aimOrigin, muzzle, targetSector, bodySector)) {
    return;
  }
  search.bestDistance = distance;
  qenVec3 w = aimOrigin - muzzle;
  const float length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  if (length > 0.0f) {
    w = w * (1.0f / length);
  }
  search.dx = w.x;
  search.dy = w.y;
  search.s = w.z;
  m_nAimTarget = static_cast<int32_t>(target->m_pSpriteOwner->index);
}
