#include "game/player/clientTics/ClientTicPresses.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Missed tics kept for the waiting presses' own steps: a stall's worth up to the session's
// timeout, as the intake may play beyond the host's time.
constexpr int64_t OWED_MOST = qenSkarnClientTicIntake::WINDOW;
// Steps beyond the missed tics that a tic's own press of the weapon may have played before
// it, so that it neither acts before an older press nor meets the gun they left busy: a
// weapon's longest cycle.
constexpr int32_t BEHIND_MOST = qenSkarnClientTicPresses::WAIT_MOST;

int32_t Ahead(uint32_t number, uint32_t of) { return static_cast<int32_t>(number - of); }

}  // namespace

void qenSkarnClientTicPresses::SetBit(uint64_t (&set)[4], uint8_t n, bool on) {
  const uint64_t mask = uint64_t{1} << (n & 63);
  set[n >> 6] = on ? (set[n >> 6] | mask) : (set[n >> 6] & ~mask);
}

void qenSkarnClientTicPresses::Reset() { *this = qenSkarnClientTicPresses(); }

void qenSkarnClientTicPresses::Drop(uint32_t after, uint32_t before) {
  if (Ahead(before, after) < 2) {
    return;  // no tic between
  }
  // A range no step has passed yet grows: a cut's silence after blocks of no live body
  // drops theirs too.
  if (m_bDrop && Ahead(m_dropBefore, m_stepped) > 1) {
    after = Ahead(after, m_dropAfter) < 0 ? after : m_dropAfter;
    before = Ahead(before, m_dropBefore) > 0 ? before : m_dropBefore;
  }
  m_bDrop = true;
  m_dropAfter = after;
  m_dropBefore = before;
}

void qenSkarnClientTicPresses::Played(uint32_t number, bool jumped) {
  if (jumped) {
    m_bJumped = true;
    m_jumpTic = number;
    // An older jump press still waiting never acts after a newer one.
    std::fill(std::begin(m_actions[JUMP_ACTION].waiting), std::end(m_actions[JUMP_ACTION].waiting), 0);
  }
}

bool qenSkarnClientTicPresses::Record(const inputPressRecord_s& record, qenSkarnClientTicIntake& tics) {
  if (record.action >= ACTIONS || !std::isfinite(record.yaw) || !std::isfinite(record.pitch)) {
    return false;
  }
  record_s& kept = m_records[record.action][record.number];
  const bool fresh = !kept.known || kept.tic != record.tic;
  kept = {true, record.tic};
  tics.Recorded(record.tic, {.began = true, .stood = record.stood, .yaw = record.yaw, .pitch = record.pitch});
  return fresh;
}

bool qenSkarnClientTicPresses::DroppedTic(uint32_t tic) const {
  return m_bDrop && Ahead(tic, m_dropAfter) > 0 && Ahead(m_dropBefore, tic) > 0;
}

bool qenSkarnClientTicPresses::NewerJumpActed(uint32_t number) const {
  return m_bJumped && Ahead(m_jumpTic, number) > 0;
}

bool qenSkarnClientTicPresses::JumpCould(uint32_t number, const qenSkarnClientTicIntake& tics,
                                         const inputTic_s& began, bool late, bool onGround) const {
  if (m_bJumpFrom) {
    // A press of a missed tic acting with this one (waiting, or held on into it) jumps as
    // its own tic could.
    return JumpCouldAt(m_jumpFrom, tics, tics.Began(m_jumpFrom), true, onGround);
  }
  return JumpCouldAt(number, tics, began.began ? &began : nullptr, late, onGround);
}

bool qenSkarnClientTicPresses::JumpCouldAt(uint32_t number, const qenSkarnClientTicIntake& tics,
                                           const inputTic_s* began, bool away, bool onGround) const {
  // An older press never acts after a newer one; a body the client says was in the air
  // never jumps.
  if (NewerJumpActed(number) || (began != nullptr && !began->stood)) {
    return false;
  }
  // The place the tic began at, when the client sent it (left by the tic before): the host
  // knows the footing there, and the client's word grants nothing against it.
  const qenSkarnClientTicIntake::left_s* before = tics.Left(number - 1);
  const bool placed = before != nullptr && before->sent;
  if (placed && !away) {
    return onGround;  // in turn the host's body stands at that place or not
  }
  if (began != nullptr) {
    // Away from that place, the footing the host found there; without it, the client's word.
    return !placed || before->grounded;
  }
  // Neither the place nor the client's word: the client's last place at or before the
  // tic's beginning, and the tic that began at it.
  const qenSkarnClientTicIntake::left_s* sent = nullptr;
  uint32_t from = 0;
  for (uint32_t k = 0; k <= GROUND_BACK && sent == nullptr; k++) {
    const qenSkarnClientTicIntake::left_s* at = tics.Left(number - k - 1);
    sent = at != nullptr && at->sent ? at : nullptr;
    from = number - k;
  }
  // A jump that acted at or after the last place the client sent: the body left the ground
  // there, and no place since says it came down.
  if (m_bJumped) {
    const int32_t since = Ahead(number, m_jumpTic);
    if (since > 0 && since <= static_cast<int32_t>(AIR_KEPT) &&
        (sent == nullptr || Ahead(m_jumpTic, from) >= 0)) {
      return false;
    }
  }
  return onGround || (sent != nullptr && sent->grounded);
}

uint32_t qenSkarnClientTicPresses::Waiting(uint32_t actions) const {
  uint32_t out = 0;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    if ((actions & bit) == 0) {
      continue;
    }
    for (const uint64_t word : m_actions[k].waiting) {
      out |= word != 0 ? bit : 0u;
    }
  }
  return out;
}

void qenSkarnClientTicPresses::Shown(uint32_t buttons, bool inTurn) {
  for (uint32_t k = 0; k < ACTIONS; k++) {
    m_actions[k].down = (buttons & InputHeldPressBit(k)) != 0;
    m_actions[k].turnDown = inTurn ? m_actions[k].down : m_actions[k].turnDown;
  }
}

bool qenSkarnClientTicPresses::NewerActed(const uint8_t* counts, uint32_t actions) const {
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const action_s& a = m_actions[k];
    const int32_t newer = static_cast<int8_t>(static_cast<uint8_t>(a.newest - counts[k]));
    for (int32_t i = 1; (actions & InputHeldPressBit(k)) != 0 && i <= newer; i++) {
      if (Bit(a.acted, static_cast<uint8_t>(counts[k] + i))) {
        return true;
      }
    }
  }
  return false;
}

uint32_t qenSkarnClientTicPresses::ActWaiting(uint32_t buttons, uint32_t ready, const record_s** aimed,
                                              const record_s** jumped) {
  uint32_t show = 0;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    action_s& a = m_actions[k];
    // The oldest waiting press: the furthest back from the newest.
    int32_t back = 255;
    while (back >= 0 && !Bit(a.waiting, static_cast<uint8_t>(a.newest - back))) {
      back--;
    }
    if (back < 0 || (buttons & bit) != 0 || a.down) {
      continue;  // none, or the action is not up in this step and the last
    }
    const uint8_t n = static_cast<uint8_t>(a.newest - back);
    const record_s* record = RecordOf(k, n);
    if (bit == JUMP && record != nullptr) {
      ready |= JUMP;  // its record judged it when it came
    }
    if ((ready & bit) == 0 && a.waited < WAIT_MOST) {
      a.waited++;
      continue;
    }
    SetBit(a.waiting, n, false);
    a.waited = 0;
    if ((ready & bit) == 0 && bit == JUMP) {
      continue;  // a jump never acts where the body cannot stand: it is given up
    }
    SetBit(a.acted, n, true);
    show |= bit;
    if (bit == JUMP && jumped != nullptr) {
      *jumped = record;
    }
    // The weapon aims as the press's tic did; a jump alone, as its tic faced.
    if (aimed != nullptr && record != nullptr && (*aimed == nullptr || (bit & WEAPON) != 0)) {
      *aimed = record;
    }
  }
  return show;
}

void qenSkarnClientTicPresses::PlayMissedSteps(const qenSkarnClientTicIntake& tics, uint32_t number,
                                               uint32_t fresh, player_i& player) {
  int32_t beyond = 0;
  for (bool played = false;; played = true) {
    const uint32_t waits = Waiting();
    // The tic's own press of the weapon goes after every older one, on a gun at rest with
    // the trigger let go, as it did on the client; on a gun the time of missed tics since
    // it was busy brought to rest there (they come late, if at all, after it).
    bool behind = false;
    for (uint32_t k = 0; k < ACTIONS && (fresh & WEAPON) != 0; k++) {
      const uint32_t bit = InputHeldPressBit(k);
      behind = behind || ((bit & WEAPON) != 0 && played && m_actions[k].down);
    }
    behind = (fresh & WEAPON) != 0 &&
             ((waits & WEAPON) != 0 || behind || ((played || m_gunBehind > 0) && !player.WeaponReady()));
    // A press that acted in a step of its own has the gun come to rest in the missed tics
    // too, as the client's did: the tics after them find it so.
    const bool recover = m_bGunOwed && !player.WeaponReady();
    if (waits == 0 && !behind && !recover) {
      break;
    }
    if (m_owed <= 0 && !(behind && beyond < BEHIND_MOST)) {
      break;
    }
    const uint32_t ready = (player.WeaponReady() ? WEAPON : 0u) | (player.JumpReady() ? JUMP : 0u);
    if (!behind && !recover && (waits & (ready | WEAPON)) == 0) {
      break;  // a jump waits for the ground, which the client's tics bring
    }
    if (!player.TakeStep()) {
      break;
    }
    const record_s* aimed = nullptr;
    const uint32_t shown = ActWaiting(0, ready, &aimed);
    m_bGunOwed = m_bGunOwed || (shown & WEAPON) != 0;
    Shown(shown);
    if (player.PlayBetween(shown, (shown & JUMP) != 0, aimed != nullptr ? tics.Began(aimed->tic) : nullptr)) {
      m_bJumped = true;
      m_jumpTic = aimed != nullptr ? aimed->tic : number - 1;
    }
    beyond += m_owed > 0 ? 0 : 1;
    m_owed = std::max<int64_t>(m_owed - 1, 0);
    m_gunBehind = std::max<int64_t>(m_gunBehind - 1, 0);
  }
  if (Waiting() == 0) {
    m_owed = 0;
  }
}

uint32_t qenSkarnClientTicPresses::Step(uint32_t number, bool late, const qenSkarnClientTicIntake& tics,
                                        const qenSkarnClientTicIntake::said_s& said, player_i& player) {
  // The tics since the last a step played, which no step brought; their presses stay
  // dropped where they reach into tics whose presses do.
  const int32_t ahead = m_bStepped ? Ahead(number, m_stepped) : 1;
  const uint32_t missed = ahead > 1 ? static_cast<uint32_t>(ahead - 1) : 0;
  const bool dropped =
      missed > 0 && m_bDrop && Ahead(m_dropBefore, m_stepped) > 1 && Ahead(number, m_dropAfter) > 1;
  // A jump pressed in the missed tics is judged where the body was before them.
  const bool jumpCould = JumpCouldAt(m_stepped + 1, tics, nullptr, true, player.JumpReady());
  if (ahead > 0) {
    m_stepped = number;
    m_bStepped = true;
  }
  m_aimed = nullptr;
  m_bJumpFrom = false;
  uint32_t fresh = TakePresses(tics, said, number, missed, dropped, jumpCould);
  if (!late) {
    m_gunBehind = player.WeaponReady() ? 0 : std::min<int64_t>(m_gunBehind + missed, OWED_MOST);
    PlayMissedSteps(tics, number, fresh, player);
  }
  const uint32_t saidButtons = WaitBehind(said, fresh, late, player);
  // A late tic after every tic the steps played (those before it bridged or passed over)
  // comes in turn among them.
  const bool outOfTurn = late && ahead <= 0;
  uint32_t buttons = ShowHeld(saidButtons, fresh, outOfTurn, said.presses.held);
  if (!late) {
    buttons |= ActWithTic(tics, buttons, player);
  }
  // A late press that acts busies the gun out of its place, as a waiting one does.
  m_bGunOwed = m_bGunOwed || (late && (fresh & WEAPON) != 0);
  Shown(buttons, !outOfTurn);
  return buttons;
}

bool qenSkarnClientTicPresses::RecordedJumps(const qenSkarnClientTicIntake& tics, uint8_t from, uint8_t to,
                                             const inputTic_s& after, uint8_t& acts) const {
  bool any = false;
  for (uint8_t n = from; n != static_cast<uint8_t>(to + 1); n++) {
    const record_s* record = RecordOf(JUMP_ACTION, n);
    const inputTic_s* began = record != nullptr ? tics.Began(record->tic) : nullptr;
    if (began == nullptr) {
      return false;
    }
    // A later jump the body made stood again first: the earlier one's landing was among
    // the tics the host never gets.
    if (began->stood) {
      acts = n;
      any = !DroppedTic(record->tic) && JumpCouldAt(record->tic, tics, began, true, false);
    }
  }
  if (!any || (after.began && after.stood)) {
    acts = static_cast<uint8_t>(from - 1);  // none
  }
  return true;
}

uint32_t qenSkarnClientTicPresses::TakePresses(const qenSkarnClientTicIntake& tics,
                                               const qenSkarnClientTicIntake::said_s& said, uint32_t number,
                                               uint32_t missed, bool dropped, bool jumpCould) {
  uint32_t fresh = 0;  // presses that act in this tic
  bool queued = false;
  bool jumpQueued = Waiting(JUMP) != 0;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    action_s& a = m_actions[k];
    const bool down = (said.tic.buttons & bit) != 0;
    const uint8_t count = said.presses.held[k];
    if (!a.known) {
      // Presses before the stream's first tic are not its own; one under way in it is.
      a = action_s();
      a.known = true;
      a.newest = static_cast<uint8_t>(count - (down ? 1 : 0));
    }
    // Counts a peer sends may go anywhere: one far behind reads as ahead, and brings no
    // more than half the count's range.
    const int8_t newer = static_cast<int8_t>(static_cast<uint8_t>(count - a.newest));
    // A record 256 presses old is another press's.
    for (int32_t i = 1; i <= newer; i++) {
      record_s& record = m_records[k][static_cast<uint8_t>(a.newest + i)];
      const int32_t age = Ahead(number, record.tic);
      record.known = record.known && age >= 0 && age < static_cast<int32_t>(qenSkarnClientTicIntake::WINDOW);
    }
    // A jump press made in a missed tic and held on into this one is one of theirs.
    const record_s* heldOn = bit == JUMP && down && newer > 0 ? RecordOf(k, count) : nullptr;
    const int32_t heldFor = heldOn != nullptr ? Ahead(number, heldOn->tic) : 0;
    heldOn =
        heldFor > 0 && heldFor <= static_cast<int32_t>(missed) && !DroppedTic(heldOn->tic) ? heldOn : nullptr;
    // The jumps of missed tics whose records came are judged by them.
    const uint8_t lastMissed = static_cast<uint8_t>(count - (down && heldOn == nullptr ? 1 : 0));
    uint8_t jumpActs = 0;
    const bool jumpsRecorded =
        bit == JUMP && static_cast<int8_t>(static_cast<uint8_t>(lastMissed - a.newest)) > 0 &&
        RecordedJumps(tics, static_cast<uint8_t>(a.newest + 1), lastMissed, said.tic, jumpActs);
    for (int32_t i = 1; i <= newer; i++) {
      const uint8_t n = static_cast<uint8_t>(a.newest + i);
      // A press whose record came stays dropped by its own tic; others by the missed span.
      const record_s* record = RecordOf(k, n);
      const bool droppedHere = record != nullptr ? DroppedTic(record->tic) : dropped;
      // A number 256 presses back leaves the window as its successor comes. Of the jump
      // presses of missed tics without records only the first may act: no place of theirs
      // says the body stood again after it.
      const bool jumpWaits = jumpsRecorded ? n == jumpActs : jumpCould && !jumpQueued;
      const bool waits = (i < newer || !down) && !droppedHere && (bit & ACTING) != 0 && (bit != JUMP || jumpWaits);
      jumpQueued = jumpQueued || (waits && bit == JUMP);
      SetBit(a.acted, n, false);
      SetBit(a.waiting, n, waits);
      queued = queued || waits;
    }
    if (newer > 0) {
      a.newest = count;
    }
    if (down && !Bit(a.acted, count)) {
      SetBit(a.acted, count, true);
      SetBit(a.waiting, count, false);
      // Held on from a missed tic: it acts here as its records judge it, at its own tic, or
      // is spent.
      const bool judged = heldOn != nullptr && jumpsRecorded;
      if (judged && jumpActs == count) {
        m_bJumpFrom = true;
        m_jumpFrom = heldOn->tic;
      }
      fresh |= judged && jumpActs != count ? 0u : bit;
    }
  }
  if (queued) {
    m_owed = std::min<int64_t>(m_owed + missed, OWED_MOST);
  }
  return fresh;
}

uint32_t qenSkarnClientTicPresses::WaitBehind(const qenSkarnClientTicIntake::said_s& said, uint32_t& fresh,
                                              bool late, const player_i& player) {
  m_bGunOwed = m_bGunOwed && !player.WeaponReady();
  // A late tic's press that meets the gun busy with a newer press (the tics after it played
  // first) was made on a gun at rest: it waits for one too.
  const bool behindNewer = late && !player.WeaponReady() && NewerActed(said.presses.held, WEAPON);
  uint32_t buttons = said.tic.buttons;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    if ((fresh & bit & WEAPON) != 0 && (Waiting(WEAPON) != 0 || m_bGunOwed || behindNewer)) {
      action_s& a = m_actions[k];
      SetBit(a.acted, said.presses.held[k], false);
      SetBit(a.waiting, said.presses.held[k], true);
      fresh &= ~bit;
      buttons &= ~bit;
    }
  }
  return buttons;
}

uint32_t qenSkarnClientTicPresses::ShowHeld(uint32_t said, uint32_t fresh, bool late, const uint8_t* counts) const {
  uint32_t buttons = said;
  for (uint32_t k = 0; k < ACTIONS; k++) {
    const uint32_t bit = InputHeldPressBit(k);
    const bool held = m_actions[k].down;
    // A late tic older than the press held (its count short of the press's) had the
    // action up on the client: held through it, a gun that fires while held fires again.
    // Held by the steps in turn: a late step before it (its own press, come late too)
    // holds nothing the client held.
    const bool heldThen = m_actions[k].turnDown && counts[k] == m_actions[k].newest;
    if ((said & bit) != 0 && (fresh & bit) == 0 && !held) {
      buttons &= ~bit;
    } else if (late && heldThen) {
      buttons |= bit;
    }
  }
  return buttons;
}

uint32_t qenSkarnClientTicPresses::ActWithTic(const qenSkarnClientTicIntake& tics, uint32_t buttons,
                                              const player_i& player) {
  if (Waiting() == 0) {
    return 0;
  }
  const record_s* aimed = nullptr;
  const record_s* jumped = nullptr;
  const uint32_t acted = ActWaiting(
      buttons, (player.WeaponReady() ? WEAPON : 0u) | (player.JumpReady() ? JUMP : 0u), &aimed, &jumped);
  m_aimed = aimed != nullptr ? tics.Began(aimed->tic) : nullptr;
  // A jump its record judged is judged again at its own tic as it acts.
  if ((acted & JUMP) != 0 && jumped != nullptr) {
    m_bJumpFrom = true;
    m_jumpFrom = jumped->tic;
  }
  m_bGunOwed = m_bGunOwed || (acted & WEAPON) != 0;
  if (Waiting() == 0) {
    m_owed = 0;
  }
  return acted;
}
