// The definition tables' calls into the rooms above them, compiled with their owners:
// the player records.

#include "game/core/GameSettings.h"
#include "game/definitions/DefinitionHooks.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"

namespace {

// Gives each existing player count ammo slots, all set to 0, so whatever a player carried before
// the table loaded is dropped.
void AmmoLoaded(int32_t count) {
  for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(i));
    if (player == nullptr) {
      continue;
    }
    player->m_ammo.Clear();
    player->m_ammo.ShrinkToFit();
    player->m_ammo.SetLength(static_cast<uint32_t>(count));
    for (int32_t& ammo : player->m_ammo) {
      ammo = 0;
    }
  }
}

// Powerup ids index the array directly, so it needs highest + 1 slots: a highest id of 9 gives
// slots 0 to 9. Each slot gets the table's entry for its own id and starts at 0 and false.
void PowerupsLoaded(const qenPlayerPowerups& table, int32_t highest) {
  for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
    player->m_powerups.Clear();
    player->m_powerups.SetLength(static_cast<uint32_t>(highest) + 1);
    for (uint32_t i = 0; i < player->m_powerups.Length(); i++) {
      player->m_powerups[i] = playerPowerup_s{table.Find(static_cast<int32_t>(i)), 0, false};
    }
  }
}

void WeaponsLoaded(int32_t count) {
  for (int i = 0; i < qenSkarnGame::MAX_PLAYERS; i++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(static_cast<uint32_t>(i))) {
      player->m_nWeapons.Rebuild(static_cast<uint32_t>(count));
    }
  }
}

constexpr qenSkarnDefinitionHooks_t DEFAULT_HOOKS = {
    .ammoLoaded = AmmoLoaded,
    .powerupsLoaded = PowerupsLoaded,
    .weaponsLoaded = WeaponsLoaded,
};

}  // namespace

// A changeable copy made on first use: a caller can replace a hook here while
// DefaultDefinitionHooks still holds the originals to restore from.
qenSkarnDefinitionHooks_t& DefinitionHooks() {
  static qenSkarnDefinitionHooks_t s_hooks = DEFAULT_HOOKS;
  return s_hooks;
}

const qenSkarnDefinitionHooks_t& DefaultDefinitionHooks() { return DEFAULT_HOOKS; }
