// The player's powerups: giving, the per-tic run-down, removal, use and the inventory
// selection. What a powerup does is left to its script callbacks.

#include <algorithm>

#include "engine/network/Network.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerHooks.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"

// Keeps one slot per powerup type, with its remaining power and an active flag, and runs script
// callbacks as a slot changes. GivePowerup fills a slot, UpdatePowerups drains the active timed
// ones each tic, and both it and RemovePowerupTime end an emptied active slot through
// DeactivatePowerup. UsePowerup switches portable ones, or asks the host when this peer is a
// connected client. SelectPowerup keeps the inventory choice on a portable slot that still has
// power.
void qenSkarnPlayer::RunPowerupCallback(int16_t callback, int type) const {
  // A negative index means no callback; without a body the script is skipped, though the caller's
  // slot change stands.
  if (callback < 0 || m_pObject == nullptr || m_pObject->m_pSpriteOwner == nullptr) {
    return;
  }
  Trigger().Callback(static_cast<int32_t>(m_pObject->m_pSpriteOwner->index), type, callback);
}

bool qenSkarnPlayer::PowerupTypeValid(int type, const char* method) const {
  if (type >= 0 && static_cast<uint32_t>(type) < m_powerups.Length()) {
    return true;
  }
  // Types come from scripts and cheats.
  qenSkarnDeveloperMessages::Warning("qenSkarnPlayer::%s: no powerup type %d\n", method, type);
  return false;
}

bool qenSkarnPlayer::GivePowerup(int type, int amount) {
  if (!PowerupTypeValid(type, "GivePowerup")) {
    return false;
  }
  playerPowerup_s& slot = m_powerups[static_cast<uint32_t>(type)];
  const powerupInfo_s* info = slot.pInfo;
  if (info == nullptr) {
    return false;
  }
  const int32_t power = slot.power;
  // A full slot refuses only unique or portable types; others are accepted and stay at maxPower.
  if (power >= info->maxPower && (info->isUnique || info->isPortable)) {
    return false;
  }
  slot.power = static_cast<int16_t>(std::min<int64_t>(static_cast<int64_t>(power) + amount, info->maxPower));
  const bool wasActive = slot.bActive;
  if (info->isPortable) {
    if (m_wSelectedPowerup < 0) {
      m_wSelectedPowerup = static_cast<int16_t>(type);
    }
  } else if (!wasActive) {
    RunPowerupCallback(info->activateCallback, type);
  }
  // An untimed powerup is active once held. A timed portable one keeps its state, so a pickup
  // neither starts nor stops it.
  slot.bActive = !info->isTimed || (info->isPortable ? wasActive : true);
  return true;
}

// The caller must have checked the type and that pInfo is not null.
void qenSkarnPlayer::DeactivatePowerup(int type) {
  playerPowerup_s& slot = m_powerups[static_cast<uint32_t>(type)];
  // Power is cleared before the selection moves, or SelectPowerup could settle on this emptied
  // slot again.
  slot.power = 0;
  slot.bActive = false;
  if (slot.pInfo->isPortable) {
    SelectPowerup(true);
  }
  RunPowerupCallback(slot.pInfo->deactivateCallback, type);
}

void qenSkarnPlayer::UpdatePowerups() {
  for (uint32_t i = 0; i < m_powerups.Length(); i++) {
    playerPowerup_s& slot = m_powerups[i];
    const powerupInfo_s* info = slot.pInfo;
    if (!slot.bActive || info == nullptr) {
      continue;
    }
    if (info->isTimed && slot.power > 0) {
      // Only the authority drains power, 2 a tic: 5 goes to 3, 1, then 0, and that last tic still
      // runs the update callback before deactivation.
      if (HasAuthority()) {
        slot.power = static_cast<int16_t>(std::max(slot.power - 2, 0));
      }
      RunPowerupCallback(info->updateCallback, static_cast<int>(i));
    }
    if (slot.power > 0) {
      continue;
    }
    DeactivatePowerup(static_cast<int>(i));
  }
}

void qenSkarnPlayer::RemovePowerupTime(int type, int amount) {
  if (!PowerupTypeValid(type, "RemovePowerupTime")) {
    return;
  }
  playerPowerup_s& slot = m_powerups[static_cast<uint32_t>(type)];
  const int64_t left = static_cast<int64_t>(slot.power) - amount;
  // A negative amount adds power, so the upper bound keeps the sum within 16 bits: 100 less -40000
  // is stored as 32767.
  slot.power = static_cast<int16_t>(left < 1 ? 0 : std::min<int64_t>(left, INT16_MAX));
  if (slot.power > 0 || !slot.bActive || slot.pInfo == nullptr) {
    return;
  }
  DeactivatePowerup(type);
}

void qenSkarnPlayer::UsePowerup(int type) {
  if (type < 0 || static_cast<uint32_t>(type) >= m_powerups.Length() || (m_flags & PF_DEAD)) {
    return;
  }
  playerPowerup_s& slot = m_powerups[static_cast<uint32_t>(type)];
  const powerupInfo_s* info = slot.pInfo;
  if (info == nullptr) {
    return;
  }
  if (qenNetwork::GetSessionState() == qenNetwork::STATE_CONNECTED) {
    // The host decides; its snapshot brings the result.
    PlayerFlowHooks().sendUsePowerup(m_nPlayerNum, type);
    return;
  }
  if (info->isTimed || !slot.bActive) {
    if (slot.power >= 1 && info->isPortable) {
      // Switching off keeps the remaining power, since UpdatePowerups skips inactive slots.
      slot.bActive = !slot.bActive;
      RunPowerupCallback(slot.bActive ? info->activateCallback : info->deactivateCallback, type);
    }
    return;
  }
  // An active untimed powerup runs its activate callback on every use and stays active until its
  // power is gone.
  RunPowerupCallback(info->activateCallback, type);
}

int16_t qenSkarnPlayer::CheckPowerup(int type) const {
  return type >= 0 && static_cast<uint32_t>(type) < m_powerups.Length() ? m_powerups[static_cast<uint32_t>(type)].power
                                                                         : 0;
}

bool qenSkarnPlayer::PortablePowerupIsActive(int type) const {
  if (type < 0 || static_cast<uint32_t>(type) >= m_powerups.Length()) {
    return false;
  }
  const playerPowerup_s& slot = m_powerups[static_cast<uint32_t>(type)];
  return slot.pInfo != nullptr && slot.pInfo->isPortable && slot.bActive;
}

void qenSkarnPlayer::SelectPowerup(bool backwards) {
  const int count = static_cast<int>(m_powerups.Length());
  // With nothing selected, -1 becomes 0 and the walk steps before testing: of five slots, forwards
  // tries 1 first and backwards 4. The starting slot is reached after a full round, so a sole
  // usable powerup stays selected.
  int selected = std::clamp<int>(m_wSelectedPowerup, 0, std::max(count - 1, 0));
  for (int step = 0; step <= count && count > 0; step++) {
    selected += backwards ? -1 : 1;
    if (selected < 0) {
      selected = count - 1;
    } else if (selected >= count) {
      selected = 0;
    }
    const playerPowerup_s& slot = m_powerups[static_cast<uint32_t>(selected)];
    if (slot.power > 0 && slot.pInfo != nullptr && slot.pInfo->isPortable) {
      m_wSelectedPowerup = static_cast<int16_t>(selected);
      return;
    }
  }
  m_wSelectedPowerup = -1;
}
