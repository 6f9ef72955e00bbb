// The dead player's tic (facing the killer, the death view, the respawn request), drowning
// and the kill taunt.

#include <algorithm>
#include <cmath>

#include "engine/framework/Cvar.h"
#include "engine/math/Random.h"
#include "game/definitions/ActorInfo.h"
#include "game/flow/Game.h"
#include "game/flow/PlayState.h"
#include "game/flow/PlayState.h"
#include "game/level/GameUnits.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/Tables.h"
#include "game/world/Object.h"

namespace {

constexpr int DAMAGE_TYPE_HITSCAN = 2;
constexpr int DAMAGE_TYPE_CHOKE = 4;
constexpr int32_t FATALITY_TICKS = 720;  // death ticks before a kneeling player dies for good
constexpr int32_t RESPAWN_TICKS_SINGLE = 360;
constexpr int32_t RESPAWN_TICKS_OTHER = 60;
constexpr int FATALITY_DAMAGE = 800;
constexpr int DROWN_DAMAGE = 48;
constexpr int32_t TAUNT_COOLDOWN = 3600;

// The object of a sprite number held by the record (from a snapshot too); null when the
// number names no sprite with an object.
qenSkarnObject* SpriteObject(int32_t sprite) {
  if (sprite < 0 || static_cast<uint32_t>(sprite) >= qenSkarnLevel::g_nSprites.Length()) {
    return nullptr;
  }
  const sprite_s* s = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(sprite)];
  return s != nullptr ? s->object : nullptr;
}

}  // namespace

void qenSkarnPlayer::DeadThink() {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  if (m_nFraggerSprite != -1) {
    const qenSkarnObject* killer = SpriteObject(m_nFraggerSprite);
    if (killer != nullptr && killer != body && killer->m_pSpriteOwner != nullptr) {
      body->m_yaw = std::atan2(killer->m_vOrigin.x - body->m_vOrigin.x, killer->m_vOrigin.y - body->m_vOrigin.y);
    }
  }
  m_nDeathTicks += 2;
  const int t = std::min(m_nDeathTicks * 8, 1024);
  m_fHorizon = static_cast<float>((((BSin(t) >> 15) * 120) >> 16) - 60);
  if (m_flags & PF_FATALITY) {
    if (m_nDeathTicks > FATALITY_TICKS && HasAuthority()) {
      body->ApplyDamage(nullptr, DAMAGE_TYPE_HITSCAN, FATALITY_DAMAGE);
    }
    return;
  }
  const int32_t wait = qenSkarnGame::g_eGameMode == 0 ? RESPAWN_TICKS_SINGLE : RESPAWN_TICKS_OTHER;
  if (m_nDeathTicks > wait && HasAuthority() && (m_cmd.buttons & (1u << INPUT_ACTION_USE))) {
    PlayerMgrHooks().onPlayerDeath(this);
  }
}

void qenSkarnPlayer::UpdateDrowning() {
  if (!IsSubmerged()) {
    m_nAirTime = FULL_AIR;
    m_wDrownCounter = 0;
    return;
  }
  if (qenSkarnGame::g_levelTics & 1) {
    return;
  }
  m_nAirTime = std::max(m_nAirTime - 4, 0);
  if (m_nAirTime > 0) {
    m_wDrownCounter = 0;
    return;
  }
  const xsprite_s* x = m_pObject->GetXSprite();
  if (x == nullptr || x->health <= 0) {
    return;
  }
  m_wDrownCounter = static_cast<int16_t>(m_wDrownCounter + 4);
  if (Random() < m_wDrownCounter / 2) {
    m_pObject->ApplyDamage(nullptr, DAMAGE_TYPE_CHOKE, DROWN_DAMAGE);
  }
}

void qenSkarnPlayer::PlayKillTaunt() {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pActorInfo == nullptr) {
    return;
  }
  const qenArray<int16_t>& taunts = body->m_pActorInfo->player.explodeTauntSFX;
  const qenCvar* quips = Cvar_Find("g_explosionQuips");
  const int user = PlayerMgr()->GetLocalNumForPlayer(this);
  if (taunts.IsEmpty() || (quips != nullptr && !quips->GetBool(std::max(user, 0))) || m_nTauntCooldown >= 1) {
    return;
  }
  if (Random() <= 8192) {
    return;
  }
  body->PlaySFX(taunts[static_cast<uint32_t>(Math::RandMax(static_cast<int>(taunts.Length())))], 0, 0);
  m_nTauntCooldown = TAUNT_COOLDOWN;
}
