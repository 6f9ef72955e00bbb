// The player's inventory other than powerups: armour per slot, ammunition per ammo id and
// the owned flags of the weapon objects.

#include <algorithm>
#include <cstdint>

#include "game/core/DeveloperMessages.h"
#include "engine/framework/interface/Cvar.h"
#include "game/player/PlayerOptions.h"
#include "game/level/Level.h"
#include "game/player/PlayerHooks.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"
#include "game/world/ActorFactory.h"
#include "game/world/Object.h"

namespace {


}  // namespace


// Slots are stored at sixteen times the definition's numbers: with a give and a max of 100, a slot
// at 800 has a limit of 1600, and 800 + 1600 is cut to 1600. A slot already at its limit or above
// is left as it is, and the result is true when at least one slot rose, which is how PickUp knows
// whether the item was used. The shortest of the three arrays bounds the loop.
bool qenSkarnPlayer::GiveArmor(const qenArray<int16_t>& give, const qenArray<int16_t>& max) {
  bool given = false;
  const uint32_t count = std::min({give.Length(), m_armor.Length(), max.Length()});
  for (uint32_t i = 0; i < count; i++) {
    // In 32 bits and capped before it is stored, so that no give value wraps the slot.
    const int32_t limit = std::min<int32_t>(max[i] * 16, INT16_MAX);
    if (m_armor[i] < limit) {
      m_armor[i] = static_cast<int16_t>(std::min<int32_t>(m_armor[i] + give[i] * 16, limit));
      given = true;
    }
  }
  return given;
}

bool qenSkarnPlayer::AddAmmo(const qenSkarnAmmoInfo::data_s* ammo, int32_t amount) {
  if (ammo == nullptr) {
    return false;
  }
  if (ammo->id < 0 || static_cast<uint32_t>(ammo->id) >= m_ammo.Length()) {
    qenSkarnDeveloperMessages::Warning("qenSkarnPlayer::AddAmmo: ammo %i has no count\n", ammo->id);
    return false;
  }
  int32_t& count = m_ammo[static_cast<uint32_t>(ammo->id)];
  // A full count is refused rather than clamped, so an ammunition item touched with full ammo is
  // not used up.
  if (count >= ammo->max) {
    return false;
  }
  // The sum is made in 64 bits so that a large amount cannot wrap before the cap: 90 plus 20 with
  // a max of 100 stores 100.
  count = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(count) + amount, ammo->max));
  return true;
}

bool qenSkarnPlayer::GiveAmmo(int32_t weapon, int32_t amount) {
  const qenSkarnWeaponObject* object = GetWeaponObject(weapon);
  if (object == nullptr || object->m_pAmmoCount == nullptr) {
    return false;
  }
  return AddAmmo(object->m_pAmmoInfo, amount);
}

// An empty count still goes through the weapon check below, so firing dry also leads to the
// fallback weapon. With infinite ammo nothing here runs, not even the use timer.
void qenSkarnPlayer::ConsumeAmmo(int32_t amount) {
  qenSkarnWeaponObject* current = CurrentWeapon();
  if ((m_flags & PF_INFINITEAMMO) || current == nullptr || current->m_pAmmoCount == nullptr) {
    return;
  }
  int32_t& count = *current->m_pAmmoCount;
  if (count > 0) {
    const int32_t before = count;
    count = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(count) - amount, 0));
    // Counts what really left the pool: asking for 5 with 3 left adds 3.
    m_nRoundsSpent += before - count;
  }
  // Has to follow the subtraction, so that the weapon is judged on what is left.
  if (!current->CheckWeapon()) {
    FallbackWeapon();
  }
  m_fAmmoUseTime = 2.0f;
}

bool qenSkarnPlayer::CheckAmmo(int32_t amount) const {
  const qenSkarnWeaponObject* current = CurrentWeapon();
  return current != nullptr && current->CheckAmmo(amount);
}

bool qenSkarnPlayer::HasAmmo(int32_t weapon) const {
  const qenSkarnWeaponObject* object = GetWeaponObject(weapon);
  return object != nullptr && object->m_pAmmoCount != nullptr && *object->m_pAmmoCount > 0;
}

int32_t qenSkarnPlayer::GetAmmo(int32_t weapon) const {
  const qenSkarnWeaponObject* object = GetWeaponObject(weapon);
  return object != nullptr ? object->AmmoCount() : 0;
}

bool qenSkarnPlayer::GiveWeapon(int32_t weapon, int32_t amount) {
  qenSkarnWeaponObject* object = GetWeaponObject(weapon);
  if (object == nullptr) {
    return false;
  }
  // Refuses only a weapon that is already owned and whose ammo is full. A new weapon is given even
  // with full ammo, and an amount of 0 skips the test altogether.
  if (amount > 0 && object->m_pAmmoInfo != nullptr && !AddAmmo(object->m_pAmmoInfo, amount) && object->m_bOwned) {
    return false;
  }
  const int user = PlayerMgr()->GetLocalNumForPlayer(this);
  // Tested before the owned flag is set below, since only a weapon new to the player may be
  // switched to. A player who is not local has a negative user number and is never switched here.
  if (user >= 0 && !object->m_bOwned && cvarAutoSwitchNewWeapon.GetBool(user) &&
      !(object->m_pWeaponInfo != nullptr && object->m_pWeaponInfo->bNoAutoSwitch)) {
    m_wPendingWeapon = static_cast<int16_t>(weapon);
  }
  object->m_bOwned = true;
  return true;
}

bool qenSkarnPlayer::HasWeapon(int32_t weapon) const {
  const qenSkarnWeaponObject* object = GetWeaponObject(weapon);
  return object != nullptr && object->m_bOwned;
}

void qenSkarnPlayer::RemoveWeapon(int32_t weapon) {
  if (qenSkarnWeaponObject* object = GetWeaponObject(weapon)) {
    object->m_bOwned = false;
    object->RunHook(qenSkarnScriptObjectWeapon::HOOK_ONRESET);
  }
}
