// The player's side of its weapons: the hand-off of each tic and the choice of the next
// weapon (cycling, the fallback when a weapon cannot be used, slot selection).

#include "game/core/DeveloperMessages.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"

namespace {

// Ownership is tested first, so the script's check runs only for weapons the player has.
bool Usable(qenSkarnWeaponObject* weapon) { return weapon != nullptr && weapon->m_bOwned && weapon->CheckWeapon(); }

bool LoweredOrHolstered(const qenSkarnWeaponObject* weapon) {
  return weapon->m_nState == WEAPON_STATE_LOWER || weapon->m_nState == WEAPON_STATE_HOLDSTER;
}

}  // namespace


qenSkarnWeaponObject* qenSkarnPlayer::GetWeaponObject(int32_t id) const { return m_nWeapons.Get(id); }

qenSkarnWeaponObject* qenSkarnPlayer::CurrentWeapon() const { return m_nWeapons.Get(m_wCurrentWeapon); }

// Accepts -1, which cancels a pending switch.
void qenSkarnPlayer::ChangeWeapon(int16_t id) {
  if (id < -1 || id >= static_cast<int32_t>(m_nWeapons.Length())) {
    qenSkarnDeveloperMessages::Warning("qenSkarnPlayer::ChangeWeapon: no weapon %i\n", id);
    return;
  }
  m_wPendingWeapon = id;
}

// False means that a bad id was just dropped; having nothing pending counts as fine.
bool qenSkarnPlayer::CheckPendingWeapon() {
  if (m_wPendingWeapon != -1 && GetWeaponObject(m_wPendingWeapon) == nullptr) {
    qenSkarnDeveloperMessages::Warning("qenSkarnPlayer::CheckPendingWeapon: pending weapon %i dropped\n",
                                       m_wPendingWeapon);
    m_wPendingWeapon = -1;
    return false;
  }
  return true;
}

void qenSkarnPlayer::UpdateWeapon() {
  CheckPendingWeapon();
  qenSkarnWeaponObject* current = CurrentWeapon();
  if (m_flags & PF_DEAD) {
    if (current == nullptr) {
      return;
    }
    // The first tic after death enters the holster state, and later ones tick the weapon so that
    // its animation ends and it gets hidden.
    if (current->m_nState == WEAPON_STATE_HOLDSTER) {
      current->Tick();
    } else {
      current->Holdster();
    }
    return;
  }
  // While this button is held the tic ends here: the weapon is not ticked and no pending weapon is
  // raised.
  if (m_cmd.buttons & (1u << INPUT_ACTION_HOLDSTER)) {
    if (current != nullptr && current->m_nState != WEAPON_STATE_HOLDSTER) {
      AddMessage("Holstering Weapon");
      current->Holdster();
    }
    return;
  }
  qenSkarnWeaponObject* pending = GetWeaponObject(m_wPendingWeapon);
  // The hand-off waits until the old weapon is down and its animation is over; with no weapon in
  // hand it happens at once.
  if (pending != nullptr && (current == nullptr || (LoweredOrHolstered(current) && current->m_remaining <= 0.0f))) {
    pending->Raise();
    m_wCurrentWeapon = m_wPendingWeapon;
    m_wPendingWeapon = -1;
    return;
  }
  if (current != nullptr) {
    current->Tick();
  }
}

// Steps from the pending (else the current) weapon, wrapping, and takes the first usable
// one; the current weapon is the last examined.
void qenSkarnPlayer::CycleWeapon(int32_t step, bool skipNoAutoSwitch, bool forward) {
  const int32_t count = static_cast<int32_t>(m_nWeapons.Length());
  CheckPendingWeapon();
  if (count == 0) {
    return;
  }
  // Starting from the pending weapon lets quick repeated presses move on several places before the
  // first switch is done.
  int32_t id = m_wPendingWeapon >= 0 ? m_wPendingWeapon : m_wCurrentWeapon;
  if (id < 0 || id >= count) {
    // With 10 weapons, a forward step starts at 9 and examines 0 first; a backward step starts at
    // 0 and examines 9 first.
    id = step > 0 ? count - 1 : 0;  // the first id examined is the first (or last) one
  }
  for (int32_t n = 0; n < count; n++) {
    // Adding count keeps the value from going negative: from 0, a step of -1 in 10 gives 9 % 10 =
    // 9.
    id = (id + step + count) % count;
    qenSkarnWeaponObject& weapon = m_nWeapons[static_cast<uint32_t>(id)];
    const bool skipped = skipNoAutoSwitch && weapon.m_pWeaponInfo != nullptr && weapon.m_pWeaponInfo->bNoAutoSwitch;
    if (!skipped && Usable(&weapon)) {
      m_wPendingWeapon = static_cast<int16_t>(id);
      PlayerHudHooks().weaponSelectSlide(this, forward);
      return;
    }
    // Stops here even if the current weapon is unusable, leaving any earlier pending choice as it
    // was.
    if (id == m_wCurrentWeapon) {
      return;
    }
  }
}

void qenSkarnPlayer::CycleNextWeapon() { CycleWeapon(1, false, true); }

void qenSkarnPlayer::CyclePrevWeapon() { CycleWeapon(-1, false, false); }

void qenSkarnPlayer::CycleByWeaponKeys(uint32_t buttons) {
  if (buttons & (1u << INPUT_ACTION_WEAPPREV)) {
    CyclePrevWeapon();
  }
  if (buttons & (1u << INPUT_ACTION_WEAPNEXT)) {
    CycleNextWeapon();
  }
}

// Searches backwards and passes over weapons marked bNoAutoSwitch, which the player's own cycling
// does not.
void qenSkarnPlayer::FallbackWeapon() { CycleWeapon(-1, true, false); }

// Weapons sharing a slot take turns. If 2 and 7 list each other, both are usable and 7 is in hand,
// asking for 2 first settles on 7, then the second search moves on to 2; asking for 2 again gives
// 7.
void qenSkarnPlayer::SelectWeapon(int32_t id) {
  qenSkarnWeaponObject* requested = GetWeaponObject(id);
  if (requested == nullptr) {
    return;
  }
  qenSkarnWeaponObject* current = CurrentWeapon();
  int32_t choice = id;
  const qenSkarnWeaponInfo::data_s* info = requested->m_pWeaponInfo;
  if (info != nullptr && !info->sharedWpnSlot.IsEmpty()) {
    if (Usable(requested)) {
      const bool currentShares = current != nullptr && info->sharedWpnSlot.Contains(m_wCurrentWeapon);
      choice = currentShares && Usable(current) ? m_wCurrentWeapon : id;
    } else {
      // The requested weapon cannot be used, so the first usable sharer replaces it. If there is
      // none, the choice stays and is refused by the checks below.
      for (int16_t other : info->sharedWpnSlot) {
        if (Usable(GetWeaponObject(other))) {
          choice = other;
          break;
        }
      }
    }
    if (choice == m_wCurrentWeapon && current != nullptr && current->m_pWeaponInfo != nullptr) {
      for (int16_t other : current->m_pWeaponInfo->sharedWpnSlot) {
        if (other != m_wCurrentWeapon && Usable(GetWeaponObject(other))) {
          choice = other;
          break;
        }
      }
    }
  }
  qenSkarnWeaponObject* chosen = GetWeaponObject(choice);
  if (chosen == nullptr || !chosen->m_bOwned) {
    return;
  }
  // A weapon already up needs no switch, but one that was lowered or holstered can be selected
  // again to bring it back.
  if (choice == m_wCurrentWeapon && !LoweredOrHolstered(chosen)) {
    return;
  }
  if (!chosen->CheckWeapon()) {
    return;
  }
  m_wPendingWeapon = static_cast<int16_t>(choice);
  PlayerHudHooks().weaponSelectSlide(this, choice >= m_wCurrentWeapon);
}
