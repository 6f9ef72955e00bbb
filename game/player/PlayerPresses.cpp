// A client's presses on the host. A client samples its input once a tic and sends each
// tic's block; the host stores what arrives between its own tics, where a later block
// would wipe a press that no tic has read yet, and a lost datagram would lose it. The
// client counts its presses for the host (the reader hands them over here as new
// presses), and each acts in one of the host's tics in the order the client made them:
// - an impulse stands until a tic reads it; the next press of it waits for the tic after;
// - a counted held action (attack, alternate attack, jump, crouch) is down while the
//   client holds it. A press no tic has read yet keeps it down over a release that arrives
//   first; a press that comes while the last tic had it down, or while one is unread,
//   waits, and the action shows released until then, so the waiting press acts after a
//   released tic as the client's own game saw it.
#include <algorithm>
#include <iterator>

#include "game/player/Player.h"

namespace {

uint8_t Add(uint8_t waiting, uint8_t more) { return static_cast<uint8_t>(std::min(waiting + more, 255)); }

}  // namespace

void qenSkarnPlayer::TakeClientBlock(uint32_t buttons, const inputPresses_s& presses) {
  // The held buttons of the latest block stand at once; the impulses only by their presses.
  m_cmd.buttons = (buttons & ~INPUT_IMPULSE_BUTTONS) | (m_cmd.buttons & INPUT_IMPULSE_BUTTONS);
  m_clientButtons = buttons;
  for (uint32_t k = 0; k < INPUT_IMPULSE_COUNT; k++) {
    m_waitingImpulses[k] = Add(m_waitingImpulses[k], presses.impulse[k]);
  }
  for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
    m_waitingHeld[k] = Add(m_waitingHeld[k], presses.held[k]);
  }
  PlaceClientPresses();
}

inputPresses_s qenSkarnPlayer::BlockPresses(uint32_t buttons) const {
  inputPresses_s presses;
  for (uint32_t k = 0; k < INPUT_IMPULSE_COUNT; k++) {
    presses.impulse[k] = (buttons & ~m_cmd.buttons & InputImpulseBit(k)) ? 1 : 0;
  }
  for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
    presses.held[k] = (buttons & ~m_clientButtons & InputHeldPressBit(k)) ? 1 : 0;
  }
  return presses;
}

void qenSkarnPlayer::EndClientTic() {
  m_prevCmd = m_cmd;
  m_cmd.buttons &= ~INPUT_IMPULSE_BUTTONS;
  m_unreadHeld = 0;
  m_bUnreadWithChange = false;
  PlaceClientPresses();
}

void qenSkarnPlayer::ForgetClientPresses() {
  std::fill(std::begin(m_waitingImpulses), std::end(m_waitingImpulses), uint8_t{0});
  std::fill(std::begin(m_waitingHeld), std::end(m_waitingHeld), uint8_t{0});
  m_unreadHeld = 0;
  m_bUnreadWithChange = false;
  m_clientButtons = 0;
  EndClientTics();
  m_clientClock.PassOverStand(HostDropped());
  m_clientTicWarned = 0;
  m_bClientHeard = false;
  m_clientHeard = 0;
}

void qenSkarnPlayer::PlaceClientPresses() {
  for (uint32_t k = 0; k < INPUT_IMPULSE_COUNT; k++) {
    const uint32_t bit = InputImpulseBit(k);
    if (m_waitingImpulses[k] > 0 && (m_cmd.buttons & bit) == 0) {
      m_cmd.buttons |= bit;
      m_waitingImpulses[k]--;
    }
  }
  for (uint32_t k = 0; k < INPUT_HELD_PRESS_COUNT; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    uint8_t& waiting = m_waitingHeld[k];
    if (waiting > 0 && (m_unreadHeld & bit) == 0 && (m_prevCmd.buttons & bit) == 0) {
      m_unreadHeld |= bit;
      waiting--;
    }
    const bool down = (m_unreadHeld & bit) != 0 || ((m_clientButtons & bit) != 0 && waiting == 0);
    m_cmd.buttons = down ? (m_cmd.buttons | bit) : (m_cmd.buttons & ~bit);
  }
}
