// The player's record of the network snapshot: written by the host for every player in
// id order, read back by the clients, and applied once the frame's objects are in.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "engine/network/NetBuffer.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"
#include "game/world/ShownPlaces.h"

namespace {

// State bits a local player keeps from its own prediction.
constexpr uint32_t LOCAL_FLAGS = 0x2C2B70;

constexpr uint32_t ATTACK_BUTTONS = (1u << INPUT_ACTION_ATTACK) | (1u << INPUT_ACTION_ALTATTACK);

// The owned flags: bit (i mod 8) of byte (i div 8); at least one byte.
uint32_t OwnedFlagBytes(uint32_t weapons) { return weapons == 0 ? 1 : (weapons + 7) / 8; }

qenSkarnObject* ObjectByNetID(int id) {
  return static_cast<qenSkarnObject*>(NetworkObjectPool().GetObjectByNetID(id));
}

}  // namespace

void qenSkarnPlayer::WriteSnapshot(qenBitDeltaBuffer& msg, bool withActions) {
  if (!m_bActive || m_pObject == nullptr || m_pObject->m_netID < 0) {
    msg.WriteShort(-1);
    return;
  }
  msg.WriteShort(m_pObject->m_netID);
  msg.WriteUShort(m_wTeleportCount);
  msg.WriteULong(m_cmd.buttons);
  msg.WriteULong(m_flags);
  if (withActions) {
    WriteActions(msg, m_actions, m_lastLanding);
  }
  msg.WriteLong(m_nFrags);
  for (int16_t armor : m_armor) {
    msg.WriteShort(armor);
  }
  for (int32_t ammo : m_ammo) {
    msg.WriteLong(ammo);
  }
  msg.WriteByte(m_keys);
  for (const playerPowerup_s& powerup : m_powerups) {
    msg.WriteShort(static_cast<int16_t>(powerup.bActive ? powerup.power : -powerup.power));
  }
  const uint32_t weapons = m_nWeapons.Length();
  for (uint32_t i = 0; i < weapons; i++) {
    m_nWeapons[i].WriteSnapshot(msg);
  }
  for (uint32_t byte = 0; byte < OwnedFlagBytes(weapons); byte++) {
    uint8_t bits = 0;
    for (uint32_t i = byte * 8; i < weapons && i < byte * 8 + 8; i++) {
      bits = static_cast<uint8_t>(bits | (m_nWeapons[i].m_bOwned ? 1u << (i % 8) : 0u));
    }
    msg.WriteByte(bits);
  }
  msg.WriteShort(m_wCurrentWeapon);
  msg.WriteShort(m_wPendingWeapon);
  const qenSkarnObject* fragger =
      m_nFraggerSprite >= 0 && static_cast<uint64_t>(m_nFraggerSprite) < qenSkarnLevel::g_nObjects.Length()
          ? qenSkarnLevel::g_nObjects[static_cast<uint32_t>(m_nFraggerSprite)]
          : nullptr;
  msg.WriteShort(fragger != nullptr ? fragger->m_netID : static_cast<int16_t>(-1));
  msg.WriteLong(m_nFraggerPlayer);
  // A client's presses the host has: it sends no records of them again.
  msg.WriteByte(m_bClientHeard ? 1 : 0);
  msg.WriteULong(m_clientHeard);
}

void qenSkarnPlayer::ReadSnapshot(qenBitDeltaBuffer& msg, bool withActions, bool withHeard) {
  m_nSnapshotNetID = msg.ReadShort();
  if (m_nSnapshotNetID < 0) {
    return;
  }
  // This machine's own player keeps what it predicts; a teleport moves its body all the
  // same. Any other body goes where the frames put it, and a player yet without a body has
  // nothing to move.
  const bool local = PredictsPlayer();
  const uint16_t teleportCount = msg.ReadUShort();
  // Every body the frames place has its teleports counted, a client's own dead one too.
  const bool predicted = m_pObject != nullptr && m_pObject->m_netID == m_nSnapshotNetID &&
                         m_pObject->Role() == bodyRole_e::PREDICTED;
  if (!predicted) {
    ShownPlaces().CountTeleports(m_nSnapshotNetID, teleportCount);
  }
  const uint32_t buttons = msg.ReadULong();
  if (!local) {
    m_cmd.buttons = buttons;
  }
  if (teleportCount != m_wTeleportCount) {
    m_wTeleportCount = teleportCount;
    if (local) {
      m_bTeleported = true;
      RefillHistory();
    }
  }
  const uint32_t flags = msg.ReadULong();
  m_netFlags = local ? (flags & ~LOCAL_FLAGS) | (m_flags & LOCAL_FLAGS) : flags;
  if (withActions) {
    ReadActions(msg, m_hostFrame);
  }
  m_nFrags = msg.ReadLong();
  for (int16_t& armor : m_armor) {
    armor = msg.ReadShort();
  }
  // A partner's copy spends its own rounds on the fires it has still to show.
  const bool keepAmmo = (local && m_fAmmoUseTime > 0.0f) ||
                        (FollowsHostFrames() && qenSkarnPartnerActions::FiresToShow(m_actions, m_hostFrame.counts));
  for (int32_t& ammo : m_ammo) {
    const int32_t value = msg.ReadLong();
    if (!keepAmmo) {
      ammo = value;
    }
  }
  m_keys = msg.ReadByte();
  ReadPowerupsSnapshot(msg);
  ReadWeaponsSnapshot(msg);
  m_hostFrame.weapon.current = msg.ReadShort();
  m_hostFrame.weapon.pending = msg.ReadShort();
  m_nFraggerSprite = msg.ReadShort();
  m_nFraggerPlayer = msg.ReadLong();
  if (withHeard) {
    m_bHostHeard = msg.ReadByte() != 0;
    m_hostHeard = msg.ReadULong();
  }

  const xsprite_s* x = m_pObject != nullptr ? m_pObject->GetXSprite() : nullptr;
  if (local && x != nullptr && x->health > 0) {
    qenSkarnWeaponObject* weapon = CurrentWeapon();
    if (weapon != nullptr && weapon->m_pScriptObject != nullptr && (!weapon->m_bOwned || !weapon->CheckWeapon())) {
      FallbackWeapon();
    }
  }
}

void qenSkarnPlayer::ReadPowerupsSnapshot(qenBitDeltaBuffer& msg) {
  for (uint32_t i = 0; i < m_powerups.Length(); i++) {
    playerPowerup_s& slot = m_powerups[i];
    const int16_t h = msg.ReadShort();
    const int16_t old = slot.power;
    const powerupInfo_s* info = slot.pInfo;
    if (old == 0 && h != 0 && info != nullptr && info->isPortable) {
      m_wSelectedPowerup = static_cast<int16_t>(i);
    }
    slot.power = h == INT16_MIN ? INT16_MAX : static_cast<int16_t>(std::abs(h));
    const bool active = h > 0;
    if (slot.bActive == active) {
      continue;
    }
    slot.bActive = active;
    if (info == nullptr) {
      continue;
    }
    if (info->netSnaphotActivateHax) {
      if (!m_bTeleported && slot.power < old) {
        RunPowerupCallback(info->activateCallback, static_cast<int>(i));
      }
    } else {
      RunPowerupCallback(active ? info->activateCallback : info->deactivateCallback, static_cast<int>(i));
    }
  }
}

void qenSkarnPlayer::ReadWeaponsSnapshot(qenBitDeltaBuffer& msg) {
  const uint32_t weapons = m_nWeapons.Length();
  for (uint32_t i = 0; i < weapons; i++) {
    m_nWeapons[i].ReadSnapshot(msg);
  }
  uint8_t bits = 0;
  for (uint32_t i = 0; i < OwnedFlagBytes(weapons) * 8; i++) {
    if (i % 8 == 0) {
      bits = msg.ReadByte();
    }
    if (i >= weapons) {
      continue;
    }
    qenSkarnWeaponObject& weapon = m_nWeapons[i];
    const bool owned = ((bits >> (i % 8)) & 1) != 0;
    if (owned && !weapon.m_bOwned) {
      GiveWeapon(static_cast<int32_t>(i), 0);
    } else if (!owned && weapon.m_bOwned) {
      weapon.m_bOwned = false;
      weapon.RunHook(qenSkarnScriptObjectWeapon::HOOK_ONRESET);
    }
    weapon.m_bOwned = owned;
  }
}

void qenSkarnPlayer::TakeHostWeapon(const weaponChoice_s& host) {
  // Weapon ids from the peer index the weapon array: out of range they are ignored.
  const uint32_t weapons = m_nWeapons.Length();
  const auto inRange = [weapons](int16_t id) { return id >= 0 && static_cast<uint32_t>(id) < weapons; };
  if (inRange(host.pending)) {
    m_wPendingWeapon = host.pending;
  } else if (host.pending == -1 && inRange(host.current) && host.current != m_wCurrentWeapon) {
    m_wPendingWeapon = host.current;
  }
}

bool qenSkarnPlayer::FollowsHostFrames() const {
  return m_pObject != nullptr && m_pObject->Role() == bodyRole_e::HOST_FRAMES && !PlayerMgr()->IsLocalPlayer(this);
}

bool qenSkarnPlayer::PredictsPlayer() const {
  return m_pObject != nullptr && FramesPlaceBodies() && PlayerMgr()->IsLocalPlayer(this);
}

void qenSkarnPlayer::UpdateWeaponByHostShots() {
  const uint32_t buttons = m_cmd.buttons;
  uint32_t attack = m_partnerActions.Attack(m_actions);
  if (const qenSkarnWeaponObject* weapon = CurrentWeapon(); attack == 0 && weapon != nullptr && weapon->m_bLooping) {
    // A looping fire goes on while the host holds it.
    attack = buttons & ATTACK_BUTTONS;
  }
  m_cmd.buttons = (buttons & ~ATTACK_BUTTONS) | attack;
  UpdateWeapon();
  m_cmd.buttons = buttons;
}

void qenSkarnPlayer::ShowHostActions(uint32_t shownTic) {
  if (!FollowsHostFrames() || m_pObject == nullptr || m_pObject->m_pSpriteOwner == nullptr) {
    return;
  }
  m_partnerActions.ShowAt(shownTic);
  if (m_partnerActions.TakeJump(m_actions)) {
    PlayJumpSound();
  }
  if (const std::optional<landingSounds_s> landing = m_partnerActions.TakeLanding(m_actions)) {
    PlayLandingSounds(*landing);
  }
  // A dead body's copy keeps its weapons as they were.
  const xsprite_s* x = m_pObject->GetXSprite();
  if (x == nullptr || x->health <= 0) {
    return;
  }
  if (const std::optional<weaponChoice_s> choice = m_partnerActions.TakeWeaponChoice(m_actions)) {
    TakeHostWeapon(*choice);
  }
}

void qenSkarnPlayer::ApplySnapshot() {
  if (m_nSnapshotNetID < 0) {
    return;
  }
  const qenSkarnObject* fragger = ObjectByNetID(m_nFraggerSprite);
  m_nFraggerSprite = fragger != nullptr && fragger->m_pSpriteOwner != nullptr
                         ? static_cast<int32_t>(fragger->m_pSpriteOwner->index)
                         : -1;
  const bool newBody = m_pObject == nullptr || m_pObject->m_netID != m_nSnapshotNetID;
  if (newBody) {
    if (m_pObject != nullptr && m_pObject->m_netID < 0) {
      m_pObject->Destroy();
      m_pObject = nullptr;
    }
    qenSkarnObject* before = m_pObject;
    TakeBody(ObjectByNetID(m_nSnapshotNetID));
    if (before != nullptr && before != m_pObject) {
      // The body this player had (a respawn) is a body like any other from now on.
      before->UpdateRole();
    }
    Reset();
    qenSkarnWeaponObject* weapon = CurrentWeapon();
    if (weapon != nullptr && weapon->m_nState == WEAPON_STATE_HOLDSTER) {
      weapon->Raise();
    }
  }
  const xsprite_s* x = m_pObject != nullptr ? m_pObject->GetXSprite() : nullptr;
  if (x != nullptr && x->health > m_pObject->m_snapshotHealth) {
    // The player's own damage handling replays the health drop with the host's flags. The
    // frame's health is a peer's: the drop to it need not fit an int.
    const int64_t drop = static_cast<int64_t>(x->health) - m_pObject->m_snapshotHealth;
    Damage(ObjectByNetID(m_pObject->m_snapshotAttacker), m_pObject->m_lastDamageType,
           static_cast<int>(std::min<int64_t>(drop, INT32_MAX)), m_netFlags);
  }
  m_flags = m_netFlags;
  // Alive or dead as the host has it.
  UpdateBodyRole();
  m_bTeleported = false;
  if (FollowsHostFrames()) {
    if (newBody || m_pObject == nullptr || m_pObject->m_pSpriteOwner == nullptr) {
      // What the host counted before this body is nothing its copy shows.
      m_partnerActions.Clear();
      m_actions = m_hostFrame.counts;
    }
    m_partnerActions.Keep(ShownPlaces().FrameTic(), m_hostFrame);
  }
}
