// The per-tic update of one player: view effects decay, movement, weapons, the view and
// weapon heights, drowning and the position history, in a fixed order the network
// peers share.

#include <algorithm>
#include <cstring>

#include "engine/framework/Action.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/network/Network.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/MenuState.h"
#include "game/core/PlayState.h"
#include "game/definitions/ActorInfo.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"

namespace {


constexpr uint32_t Bit(int action) { return 1u << action; }
constexpr int DAMAGE_BLEEDING = 7;  // drowning's type, one point in sixteen

int16_t Decay(int16_t flash) { return flash < 3 ? 0 : static_cast<int16_t>(flash - 2); }

// The whole command, the sampling ring included.
void ZeroCommand(inputCommand_s& cmd) {
  cmd = inputCommand_s();
  std::memset(cmd.smoothRing, 0, sizeof(cmd.smoothRing));
  cmd.smoothIndex = 0;
}

}  // namespace


void qenSkarnPlayer::Think() {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  const int user = PlayerMgr()->GetLocalNumForPlayer(this);
  const int32_t tic = Action_GetTicCount();

  const qenCvar* full3D = Cvar_Find("g_full3DPitch");
  m_bFull3DPitch = full3D != nullptr && full3D->GetBool(std::max(user, 0));

  m_nTauntCooldown = std::max(m_nTauntCooldown - 1, 0);
  m_muzzleFlashTime = static_cast<int8_t>(std::max(m_muzzleFlashTime - 1, 0));
  m_fAmmoUseTime = std::max(m_fAmmoUseTime - 1.0f / 60.0f, 0.0f);

  if ((m_flags & PF_BLEEDING) && tic % 8 == 0) {
    qenVec3 offset;
    offset.Randomize(1.0f);
    body->SpawnSkarn(offset * 80.0f);
    if (HasAuthority()) {
      body->m_pLastAttacker = nullptr;
      body->m_lastDamageType = DAMAGE_BLEEDING;
      body->OnDamage(nullptr, DAMAGE_BLEEDING, 1);
    }
  }

  if (!Menu_IsOpen()) {
    if (PlayerHudHooks().chatLineTyping(this)) {
      ZeroCommand(m_cmd);
    } else if (m_cmd.buttons & Bit(INPUT_ACTION_CHAT)) {
      PlayerHudHooks().startChat(this);
      ZeroCommand(m_cmd);
    }
  }

  // A client's player on the host aims once in each of the client's tics it plays.
  const bool clientTics = user < 0 && PlaysClientTics();
  if (!clientTics) {
    UpdateAutoAim();
  }
  ProcessInput();
  // The input may have removed the body (a respawn, a level change).
  body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  m_fShake = 0.0f;

  if (m_vRecoil.x != 0.0f || m_vRecoil.y != 0.0f || m_vRecoil.z != 0.0f) {
    m_vRecoil.x -= 0.1f * m_vRecoil.x;
    m_vRecoil.y -= 0.1f * m_vRecoil.y;
    m_vRecoil.z -= 0.1f * m_vRecoil.z;
    if (std::fabs(m_vRecoil.x) < 0.001f) {
      m_vRecoil.x = 0.0f;
    }
    if (std::fabs(m_vRecoil.y) < 0.01f) {
      m_vRecoil.y = 0.0f;
    }
    if (std::fabs(m_vRecoil.z) < 0.001f) {
      m_vRecoil.z = 0.0f;
    }
  }

  m_wDamageFlash = Decay(m_wDamageFlash);
  m_wPickupFlash = Decay(m_wPickupFlash);
  m_wSubtractFlash = Decay(m_wSubtractFlash);
  m_wExtraVisibility = Decay(m_wExtraVisibility);
  m_fQuakeMagnitude = std::max(m_fQuakeMagnitude - 2.0f, 0.0f);

  if (m_cmd.buttons == 0 && m_cmd.yaw == 0.0f && m_cmd.pitch == 0.0f) {
    if (tic % 4 == 0) {
      m_nIdleTicks += 4;
    }
  } else {
    m_nIdleTicks = 0;
  }

  UpdatePowerups();

  if (m_fLandingDip < 0.0f) {
    m_fLandingDip -= 0.15f * m_fLandingDip;
  } else if (m_fLandingDip > 0.0f) {
    m_fLandingDip = 0.0f;
  }

  if (const xsprite_s* x = body->GetXSprite()) {
    m_wHealth = static_cast<int16_t>(x->health);
  }

  if (m_flags & PF_DEAD) {
    // UpdateWeapon takes the dead player's form by the player's flags.
    DropClientTics();
    UpdateWeapon();
  } else {
    if (user >= 0) {
      const uint32_t b = m_cmd.buttons;
      CycleByWeaponKeys(b);
      if (b & Bit(INPUT_ACTION_INV_LEFT)) {
        SelectPowerup(false);
      }
      if (b & Bit(INPUT_ACTION_INV_RIGHT)) {
        SelectPowerup(true);
      }
      if ((b & Bit(INPUT_ACTION_INV_USE)) && m_wSelectedPowerup >= 0 &&
          static_cast<uint32_t>(m_wSelectedPowerup) < m_powerups.Length()) {
        UsePowerup(m_wSelectedPowerup);
      }
    }
    if (const skarnActorInfo_s* info = body->m_pActorInfo) {
      const int posture = (body->m_flags & AF_SWIMMING) ? skarnPlayerInfo_s::POSTURE_SWIMMING
                          : (m_flags & PF_CROUCHING)    ? skarnPlayerInfo_s::POSTURE_CROUCHING
                                                        : skarnPlayerInfo_s::POSTURE_STANDING;
      const skarnPosture_s* wanted = &info->player.postures[posture];
      if (m_pPosture != wanted) {
        m_pPosture = wanted;
      }
    }
    // A player without weapons has nothing to hand over; an index outside a filled array
    // (a damaged save, a peer) skips the weapon for this tic.
    if (clientTics) {
      // A client's player on the host steps its weapon by the client's own tics.
      PlayClientTics();
    } else if (m_wCurrentWeapon >= 0 && static_cast<uint32_t>(m_wCurrentWeapon) < m_nWeapons.Length()) {
      if (FollowsHostFrames()) {
        // A partner's weapon on a client fires what the host's frames say it fired.
        UpdateWeaponByHostShots();
      } else {
        UpdateWeapon();
      }
    } else if (!m_nWeapons.IsEmpty()) {
      qenSkarnDeveloperMessages::Warning("qenSkarnPlayer::Think: weapon %d of player %d outside its %u weapons\n",
                                         m_wCurrentWeapon, m_nPlayerNum, m_nWeapons.Length());
    }
  }

  UpdateViewHeight();
  UpdateWeaponHeight();
  UpdateBob();

  UpdateDrowning();

  if (!(m_flags & (PF_NOCLIP | PF_FLY)) && !RestoreHistory() && qenSkarnGame::g_levelTics % 32 == 0) {
    PushHistory();
  }

  if (qenNetwork::InNetworkGame()) {
    if (user < 0) {
      m_nEyeSector = body->m_pSpriteOwner->sectnum;
    }
    if (body->UpdateUnderwater()) {
      if (const sector_s* eye = LevelSectorOrNull(m_nEyeSector)) {
        m_nSectorLinkType = static_cast<uint8_t>(eye->GetUnderwaterLinkType());
        if (m_nSectorLinkType == 1 || m_nSectorLinkType == 3) {
          m_flags |= PF_SUBMERGED;
        } else {
          m_flags &= ~PF_SUBMERGED;
        }
      }
    }
  }
}

bool qenSkarnPlayer::IsSubmerged() const {
  const sector_s* eye = LevelSectorOrNull(m_nEyeSector);
  if (m_nEyeSector < 0 || m_pObject == nullptr || eye == nullptr) {
    return false;
  }
  const xsector_s* x = eye->GetXSector();
  return ((x != nullptr && x->bUnderwater) || (m_flags & PF_SUBMERGED)) && (m_pObject->m_flags & AF_SWIMMING);
}
