// A client's tics on the host. Each input message of the client repeats its last tics:
// the buttons each sampled and the weapon it had when it began. The host queues the tics
// it has not seen, in the client's order, and its think steps the client's weapon once per
// tic, as the client's own think did: the weapon chosen between tics, the weapon keys,
// then the weapon with the tic's buttons. A lost datagram's tics come with the next, a
// repeated or overtaken one brings nothing new, and tics bunched by a stall all play, so
// every shot and change happens on the host in the order and at the pace the client's
// game had them. The host stays authoritative: it cycles and fires by its own weapons and
// rounds, and takes a chosen weapon only when the player owns it.
#include <algorithm>

#include "engine/platform/services/PlatformApp.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"

namespace {

constexpr uint32_t FIRE_BUTTONS = (1u << INPUT_ACTION_ATTACK) | (1u << INPUT_ACTION_ALTATTACK);
// A client silent for this many steps (a stall longer than the link's usual) leaves its
// weapon to go on at rest; as many of its tics of that time as come as quiet are then
// passed over, so the host's weapon does not run ahead of the client's.
constexpr int32_t CLIENT_SILENCE_STEPS = 30;
constexpr int32_t CLIENT_TIC_DEBT_MAX = 60;

}  // namespace

void qenSkarnPlayer::TakeClientTics(uint32_t first, uint32_t count, const inputTic_s* tics, bool play) {
  if (count == 0) {
    return;
  }
  // The first message since the client joined: its newest tic is where the host begins.
  uint32_t from = 0;
  if (!m_bClientTics) {
    m_bClientTics = true;
    m_lastClientTic = first + count - 2;
    from = count - 1;
  }
  if (play && static_cast<int32_t>(first - m_lastClientTic) > 1) {
    qenPlatform::cApp->Warning("qenSkarnPlayer::TakeClientTics: %u tics of player %d never came\n",
                               first - m_lastClientTic - 1, m_nPlayerNum);
  }
  for (uint32_t t = from; t < count; t++) {
    const uint32_t number = first + t;
    if (static_cast<int32_t>(number - m_lastClientTic) <= 0) {
      continue;  // played already
    }
    m_lastClientTic = number;
    if (!play) {
      continue;
    }
    if (m_clientTicCount == CLIENT_TIC_QUEUE) {
      // Seconds behind: the oldest goes.
      qenPlatform::cApp->Warning("qenSkarnPlayer::TakeClientTics: a tic of player %d dropped\n", m_nPlayerNum);
      m_clientTicHead = (m_clientTicHead + 1) % CLIENT_TIC_QUEUE;
      m_clientTicCount--;
    }
    m_clientTics[(m_clientTicHead + m_clientTicCount++) % CLIENT_TIC_QUEUE] = tics[t];
  }
}

bool qenSkarnPlayer::QuietClientTic(const inputTic_s& tic) const {
  // At rest a step changes nothing that a later tic could meet: its idle animation gives
  // way to any press of fire or weapon key.
  const qenSkarnWeaponObject* weapon = CurrentWeapon();
  const bool resting = weapon == nullptr || (weapon->m_nState == WEAPON_STATE_IDLE && !weapon->m_bLooping);
  return resting && ((tic.buttons | m_lastClientButtons) & (FIRE_BUTTONS | INPUT_IMPULSE_BUTTONS)) == 0 &&
         tic.pending < 0 && tic.current == m_wCurrentWeapon && m_wPendingWeapon < 0;
}

void qenSkarnPlayer::PlayClientTics() {
  if (m_clientTicCount == 0) {
    if (++m_clientSilence < CLIENT_SILENCE_STEPS) {
      return;
    }
    // The weapon goes on at rest; the client's tics of this time, when they come, are
    // passed over while they are as quiet.
    m_clientSilence = CLIENT_SILENCE_STEPS;
    m_clientTicDebt = std::min(m_clientTicDebt + 1, CLIENT_TIC_DEBT_MAX);
    inputTic_s rest;
    rest.buttons = m_lastClientButtons & ~(FIRE_BUTTONS | INPUT_IMPULSE_BUTTONS);
    rest.current = m_wCurrentWeapon;
    rest.pending = m_wPendingWeapon;
    PlayClientTic(rest);
    return;
  }
  m_clientSilence = 0;
  while (m_clientTicCount > 0) {
    const inputTic_s tic = m_clientTics[m_clientTicHead];
    m_clientTicHead = (m_clientTicHead + 1) % CLIENT_TIC_QUEUE;
    m_clientTicCount--;
    const bool skip = m_clientTicDebt > 0 && QuietClientTic(tic);
    m_lastClientButtons = tic.buttons;
    if (skip) {
      m_clientTicDebt--;
      continue;
    }
    PlayClientTic(tic);
  }
}

void qenSkarnPlayer::PlayClientTic(const inputTic_s& tic) {
  const auto owned = [this](int16_t id) {
    const qenSkarnWeaponObject* weapon = GetWeaponObject(id);
    return weapon != nullptr && weapon->m_bOwned;
  };
  // The weapon the client chose between its tics (a weapon's number, a pickup's switch).
  if (tic.pending >= 0) {
    if (owned(tic.pending)) {
      m_wPendingWeapon = tic.pending;
    }
  } else if (tic.current != m_wCurrentWeapon && owned(tic.current)) {
    m_wPendingWeapon = tic.current;
  }
  const uint32_t buttons = m_cmd.buttons;
  m_cmd.buttons = tic.buttons;
  CycleByWeaponKeys(tic.buttons);
  if (CurrentWeapon() != nullptr) {
    UpdateWeapon();
  }
  m_cmd.buttons = buttons;
}
