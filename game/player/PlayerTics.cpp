// A client's tics on the host. Each input message of the client repeats its last tics:
// the buttons each sampled and the weapon it had when it began. The host keeps the tics it
// has not played in a window by their numbers, so a lost datagram's tics come with the
// next, a repeated or overtaken one brings nothing new and a tic that comes after a later
// one still plays in its place. Its think steps the client's weapon once per tic, as the
// client's own think did (the weapon chosen between tics, the weapon keys, then the weapon
// with the tic's buttons), on the host's own clock: one tic each host tic while any waits,
// through a short wait that takes up how unevenly the link brings them (ClientTicWait.h),
// and each tic of the host's time adds one to a budget that every tic played spends, so a
// stall's tics all play, a silent client's weapon waits where its last tic left it, and no
// client fires faster than time allows, however many tics it claims. The host's time counts
// the tics a stall of the host's own dropped: the tics the client made meanwhile play then.
// The host stays authoritative: it cycles and fires by its own weapons and rounds, and takes
// a chosen weapon only when the player owns it.
// Each block also says where the client had its body at the block's newest tic; that tic
// moves the body there when it plays, so the host's body of the client goes only where the
// client's own was, in its order, and waits with the weapon while the client is silent. A
// tic without a place (its datagram lost, or a client drawing fewer frames than its tics
// sends one block for several) goes between the places around it when the next is held.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "engine/framework/interface/EngineServices.h"
#include "engine/network/NetGameSession.h"
#include "engine/network/Network.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GameUnits.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/world/Object.h"

namespace {

// A missing tic is waited for while later ones wait, since its datagram may come a moment
// after theirs: a quarter of a second of the host's tics, however many a frame runs, and
// never before the host has read the wire twice, as a frame may run many tics back to back
// after one read (after a stall) and none of them could have brought it. The reads are the
// host's own, counted whether or not the client speaks again, so the tics a silent client
// already sent still play. A tic is repeated in eight datagrams, so one that has not come
// by then was lost with all of them.
constexpr int32_t CLIENT_TIC_GAP_WAIT = static_cast<int32_t>(g_fLogicRateQen) / 4;
constexpr uint32_t CLIENT_TIC_GAP_READS = 2;
constexpr uint32_t CLIENT_TIC_WARNING_GAP = 60;

// The longest way between two of a client's places that a tic between them takes its
// share of: a longer one is no walk (a pass through a sector link).
constexpr float PLACE_BETWEEN_MOST = 256.0f;

int32_t Ahead(uint32_t number, uint32_t of) { return static_cast<int32_t>(number - of); }

}  // namespace

void qenSkarnPlayer::TakeClientTics(uint32_t first, uint32_t count, const inputTic_s* tics, int16_t body,
                                    const bodyPlace_s* place) {
  m_bClientTics = true;
  if (count == 0) {
    return;  // nothing to order it by
  }
  const uint32_t newest = first + count - 1;
  if (body < 0) {
    // Not live: its tics were made for no body of this player's in play, and none of them
    // plays on one later.
    if (m_clientStream.body >= 0 && Ahead(newest, m_clientStream.last) > 0) {
      PassClientTicsTo(newest);
    }
    return;
  }
  if (body != m_clientStream.body) {
    // A new body (a join, a respawn): nothing sent for an earlier one plays on it.
    BeginClientTics(newest, body);
  } else if (Ahead(newest, m_clientStream.last) < -static_cast<int32_t>(CLIENT_TIC_WINDOW)) {
    // Far behind what was played: no link holds a datagram that long, the client counts
    // afresh.
    if (ClientTicWarningDue()) {
      qenPlatform::cApp->Warning(
          "qenSkarnPlayer::TakeClientTics: the tics of player %d went back %u; taken afresh\n", m_nPlayerNum,
          m_clientStream.last - newest);
    }
    BeginClientTics(newest, body);
  } else if (Ahead(newest, m_clientStream.last) > static_cast<int32_t>(CLIENT_TIC_WINDOW)) {
    // More than the window ahead of the host: the oldest make room.
    const uint32_t ahead = newest - m_clientStream.last;
    const uint32_t dropped = PassClientTicsTo(newest - CLIENT_TIC_WINDOW);
    if (ClientTicWarningDue()) {
      qenPlatform::cApp->Warning(
          "qenSkarnPlayer::TakeClientTics: player %d is %u tics ahead of the host; %u waiting tics dropped\n",
          m_nPlayerNum, ahead, dropped);
    }
  }
  for (uint32_t t = 0; t < count; t++) {
    const uint32_t number = first + t;
    if (Ahead(number, m_clientStream.last) > 0) {
      clientTicStream_s::slot_s& slot = m_clientStream.slots[number % CLIENT_TIC_WINDOW];
      slot.tic = tics[t];
      slot.waits = true;
    }
  }
  if (place != nullptr && Ahead(newest, m_clientStream.last) > 0) {
    m_clientStream.slots[newest % CLIENT_TIC_WINDOW].place = *place;
  }
  m_clientStream.wait.Came(newest);
  const int32_t newer = Ahead(newest, m_clientStream.newest);
  if (place != nullptr && newer >= 0) {
    // The body the stream's places move; whether the client has seen the host's own moves
    // of it goes by its newest place.
    m_clientStream.placed = m_pObject;
    m_clientStream.placeMoves = place->forcedMoves;
    UpdateBodyRole();
  }
  if (newer > 0) {
    m_clientStream.newest = newest;
  }
}

void qenSkarnPlayer::DropClientTics() {
  m_clientStream = clientTicStream_s();
  UpdateBodyRole();
}

void qenSkarnPlayer::BeginClientTics(uint32_t newest, int16_t body) {
  DropClientTics();
  m_clientStream.body = body;
  m_clientStream.last = newest - 1;
  m_clientStream.newest = newest - 1;
}

uint32_t qenSkarnPlayer::PassClientTicsTo(uint32_t number) {
  uint32_t dropped = 0;
  if (Ahead(number, m_clientStream.last) > static_cast<int32_t>(CLIENT_TIC_WINDOW)) {
    // Past the whole window: the walk below visits each slot once, whatever the leap.
    m_clientStream.last = number - CLIENT_TIC_WINDOW;
  }
  while (Ahead(number, m_clientStream.last) > 0) {
    clientTicStream_s::slot_s& slot = m_clientStream.slots[++m_clientStream.last % CLIENT_TIC_WINDOW];
    dropped += slot.waits ? 1 : 0;
    slot = clientTicStream_s::slot_s();
  }
  m_clientStream.gapWait = 0;
  return dropped;
}

bool qenSkarnPlayer::NextWaitingClientTic(uint32_t& number) const {
  for (uint32_t k = 1; k <= CLIENT_TIC_WINDOW; k++) {
    if (m_clientStream.slots[(m_clientStream.last + k) % CLIENT_TIC_WINDOW].waits) {
      number = m_clientStream.last + k;
      return true;
    }
  }
  return false;
}

bool qenSkarnPlayer::ClientTicWarningDue() {
  const uint32_t now = qenSkarnGame::g_levelTics + 1;
  if (m_clientTicWarned != 0 && now - m_clientTicWarned < CLIENT_TIC_WARNING_GAP) {
    return false;
  }
  m_clientTicWarned = now;
  return true;
}

void qenSkarnPlayer::PlayClientTics() {
  // The host's time: this tic, and the tics of time a stall dropped since the last.
  const uint32_t dropped = static_cast<uint32_t>(qen::EngineDroppedTics());
  const int32_t credit = static_cast<int32_t>(
      std::min<uint32_t>(dropped - m_clientDroppedSeen, static_cast<uint32_t>(CLIENT_TIC_CATCH_UP)));
  m_clientDroppedSeen = dropped;
  m_clientHostTime += 1 + credit;
  m_clientTicBudget = std::min(m_clientTicBudget + 1 + credit, CLIENT_TIC_CATCH_UP);
  if (m_pObject != nullptr && m_pObject->Role() == bodyRole_e::CLIENT_PLACES) {
    // What the body met stands for the tic that moved it: a body no place moves this tic
    // meets nothing, as a still body's own move does.
    m_pObject->m_clipInfo.Reset();
  }
  // The tics this host tic plays, as the wait says.
  uint32_t upTo = m_clientStream.last +
                  m_clientStream.wait.Due(m_clientHostTime, m_clientStream.last, m_clientStream.newest);
  while (m_clientTicBudget > 0 && Ahead(upTo, m_clientStream.last) > 0) {
    const uint32_t next = m_clientStream.last + 1;
    clientTicStream_s::slot_s& slot = m_clientStream.slots[next % CLIENT_TIC_WINDOW];
    if (slot.waits) {
      clientTicStream_s::slot_s tic = std::exchange(slot, clientTicStream_s::slot_s());
      if (!tic.place) {
        tic.place = PlaceBetween(next);
      }
      m_clientStream.last = next;
      m_clientTicBudget--;
      m_clientStream.gapWait = 0;
      m_clientStream.unplaced = std::min(m_clientStream.unplaced + 1, CLIENT_TIC_CATCH_UP);
      PlayClientTic(tic.tic, tic.place ? &*tic.place : nullptr);
      continue;
    }
    // Missing: a silent client's weapon waits; a gap before later tics is waited for a
    // moment, then passed over and the tic after it plays.
    uint32_t later = 0;
    if (!NextWaitingClientTic(later)) {
      break;
    }
    const uint32_t reads = qenNetwork::GameSession().GetReadCount();
    if (m_clientStream.gapWait == 0) {
      m_clientStream.gapRead = reads;
    }
    m_clientStream.gapWait = std::min(m_clientStream.gapWait + 1, CLIENT_TIC_GAP_WAIT + 1);
    if (m_clientStream.gapWait <= CLIENT_TIC_GAP_WAIT ||
        reads - m_clientStream.gapRead < CLIENT_TIC_GAP_READS) {
      break;
    }
    if (ClientTicWarningDue()) {
      qenPlatform::cApp->Warning("qenSkarnPlayer::PlayClientTics: %u tics of player %d never came\n",
                                 later - next, m_nPlayerNum);
    }
    PassClientTicsTo(later - 1);
    if (Ahead(later, upTo) > 0) {
      upTo = later;
    }
  }
}

std::optional<bodyPlace_s> qenSkarnPlayer::PlaceBetween(uint32_t number) const {
  const qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr || body->Role() != bodyRole_e::CLIENT_PLACES) {
    return std::nullopt;
  }
  // The next place held, `steps` tics on from the body's.
  uint32_t steps = 1;
  const bodyPlace_s* next = nullptr;
  for (uint32_t k = number; Ahead(m_clientStream.newest, k) >= 0 && steps <= CLIENT_TIC_WINDOW;
       k++, steps++) {
    const clientTicStream_s::slot_s& slot = m_clientStream.slots[k % CLIENT_TIC_WINDOW];
    if (slot.waits && slot.place) {
      next = &*slot.place;
      break;
    }
  }
  if (next == nullptr || steps < 2 || next->forcedMoves != m_wTeleportCount) {
    return std::nullopt;
  }
  const qenVec3 from = body->GetOrigin();
  const qenVec3 way = next->origin - from;
  if (!std::isfinite(way.x) || !std::isfinite(way.y) || !std::isfinite(way.z) ||
      way.x * way.x + way.y * way.y + way.z * way.z > PLACE_BETWEEN_MOST * PLACE_BETWEEN_MOST) {
    return std::nullopt;
  }
  const float share = 1.0f / static_cast<float>(steps);
  bodyPlace_s place = *next;
  place.origin = from + way * share;
  // In the next place's sector or the body's, whichever holds it.
  place.sector = -1;
  for (const int sector : {static_cast<int>(next->sector), static_cast<int>(body->m_pSpriteOwner->sectnum)}) {
    if (place.sector < 0 && sector >= 0 &&
        static_cast<uint32_t>(sector) < qenSkarnLevel::g_nSectors.Length() &&
        qenSkarnLevel::g_nSectors[static_cast<uint32_t>(sector)].Inside(place.origin.x, place.origin.y)) {
      place.sector = static_cast<int16_t>(sector);
    }
  }
  if (place.sector < 0) {
    return std::nullopt;
  }
  // The facing turns the short way round.
  constexpr float turn = 2.0f * std::numbers::pi_v<float>;
  const float yaw = std::remainder(next->yaw - body->m_yaw, turn);
  place.yaw = body->m_yaw + (std::isfinite(yaw) ? yaw * share : 0.0f);
  place.pitch = body->m_pitch + (next->pitch - body->m_pitch) * share;
  return place;
}

void qenSkarnPlayer::TakeClientWeapon(int16_t current, int16_t pending) {
  // The weapon the client chose (a weapon's number, a pickup's switch), or the one it has
  // in hand when it differs.
  if (pending >= 0) {
    if (HasWeapon(pending)) {
      m_wPendingWeapon = pending;
    }
  } else if (current != m_wCurrentWeapon && HasWeapon(current)) {
    m_wPendingWeapon = current;
  }
}

void qenSkarnPlayer::PlaceClientBody(const bodyPlace_s& place) {
  qenSkarnObject* body = m_pObject;
  if (body == nullptr || body->m_pSpriteOwner == nullptr) {
    return;
  }
  body->m_yaw = place.yaw;
  body->m_pitch = place.pitch;
  // A move the host made itself stands until the client has seen it.
  if (place.forcedMoves == m_wTeleportCount) {
    body->MoveDudeTo(place.origin, place.sector, m_clientStream.unplaced);
    if (HasAuthority()) {
      CheckPickups();
    }
  }
  m_clientStream.unplaced = 0;
  body->UpdateSprite();
}

void qenSkarnPlayer::PlayClientTic(const inputTic_s& tic, const bodyPlace_s* place) {
  if (place != nullptr) {
    PlaceClientBody(*place);
  }
  // The body may have gone (a pickup that ends the level, a death).
  if (m_pObject == nullptr || m_pObject->m_pSpriteOwner == nullptr) {
    return;
  }
  if (m_pObject->Role() == bodyRole_e::CLIENT_PLACES && !(m_pObject->m_flags & AF_SWIMMING)) {
    TakeJump(tic.buttons, false);
  }
  TakeClientWeapon(tic.current, tic.pending);
  const uint32_t buttons = m_cmd.buttons;
  m_cmd.buttons = tic.buttons;
  CycleByWeaponKeys(tic.buttons);
  if (CurrentWeapon() != nullptr) {
    UpdateWeapon();
  }
  m_cmd.buttons = buttons;
}
