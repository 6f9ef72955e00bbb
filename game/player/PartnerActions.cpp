// A player's action counts on the wire, and a partner's copy showing the host's actions
// at the tic its body is shown.

#include "game/player/PartnerActions.h"

#include "engine/network/NetBuffer.h"
#include "game/core/InputCommand.h"

// The order and widths must match ReadActions field by field. The weapon choice is not part of
// this record.
void WriteActions(qenBitDeltaBuffer& msg, const actionCounts_s& counts, const landingSounds_s& lastLanding) {
  msg.WriteByte(counts.fires);
  msg.WriteByte(counts.altFires);
  msg.WriteByte(counts.jumps);
  msg.WriteByte(counts.landings);
  msg.WriteShort(lastLanding.surface);
  msg.WriteByte(lastLanding.hard ? 1 : 0);
}

// Leaves host.weapon as it was, so the caller has to fill that in separately.
void ReadActions(qenBitDeltaBuffer& msg, hostActions_s& host) {
  host.counts.fires = msg.ReadByte();
  host.counts.altFires = msg.ReadByte();
  host.counts.jumps = msg.ReadByte();
  host.counts.landings = msg.ReadByte();
  host.lastLanding.surface = msg.ReadShort();
  host.lastLanding.hard = msg.ReadByte() != 0;
}

int qenSkarnPartnerActions::ToShow(uint8_t& own, uint8_t host) {
  // The difference is taken in 8 bits and read as signed, so it survives the wrap: own 254 and
  // host 2 give 4 behind, while own 5 and host 3 give -2, which takes the host's count.
  const int behind = static_cast<int8_t>(static_cast<uint8_t>(host - own));
  if (behind > LATE_ACTIONS || behind < 0) {
    own = host;
  }
  return own == host ? 0 : behind;
}

bool qenSkarnPartnerActions::FiresToShow(const actionCounts_s& own, const actionCounts_s& host) {
  // ToShow may overwrite the count it is given, so the question is asked of a copy.
  actionCounts_s copy = own;
  return ToShow(copy.fires, host.fires) > 0 || ToShow(copy.altFires, host.altFires) > 0;
}

void qenSkarnPartnerActions::Keep(uint32_t tic, const hostActions_s& host) {
  // The signed difference keeps the order right when the tic wraps. Dropping late and repeated
  // frames keeps the ring in rising tic order, which the search in ShowAt relies on.
  if (m_count > 0 && static_cast<int32_t>(tic - m_kept[(m_count - 1) % KEPT].tic) <= 0) {
    return;
  }
  m_kept[m_count % KEPT] = {tic, host};
  m_count++;
}

void qenSkarnPartnerActions::ShowAt(uint32_t shownTic) {
  // Only the last KEPT frames still exist: after 40 frames the search runs from 39 down to 8. If
  // all of them are later than the shown tic, the frame shown before stays.
  const uint32_t first = m_count > KEPT ? m_count - KEPT : 0;
  for (uint32_t i = m_count; i-- > first;) {
    const frame_t& frame = m_kept[i % KEPT];
    if (static_cast<int32_t>(frame.tic - shownTic) > 0) {
      continue;
    }
    // The same frame found again must not offer its weapon choice a second time.
    if (!m_shown || m_shown->tic != frame.tic) {
      m_shown = frame;
      m_bWeaponToTake = true;
    }
    return;
  }
}

bool qenSkarnPartnerActions::TakeJump(actionCounts_s& own) {
  if (!m_shown) {
    return false;
  }
  const bool jump = ToShow(own.jumps, m_shown->host.counts.jumps) > 0;
  // Takes the host's whole count, so a copy three jumps behind plays one jump, not three in a row.
  own.jumps = m_shown->host.counts.jumps;
  return jump;
}

std::optional<landingSounds_s> qenSkarnPartnerActions::TakeLanding(actionCounts_s& own) {
  if (!m_shown) {
    return std::nullopt;
  }
  const bool landing = ToShow(own.landings, m_shown->host.counts.landings) > 0;
  own.landings = m_shown->host.counts.landings;
  return landing ? std::optional(m_shown->host.lastLanding) : std::nullopt;
}

std::optional<weaponChoice_s> qenSkarnPartnerActions::TakeWeaponChoice(actionCounts_s& own) {
  // A switch taken while fires still wait would let those shots come from the wrong weapon.
  if (!m_shown || !m_bWeaponToTake || FiresToShow(own, m_shown->host.counts)) {
    return std::nullopt;
  }
  m_bWeaponToTake = false;
  return m_shown->host.weapon;
}

uint32_t qenSkarnPartnerActions::Attack(actionCounts_s& own) {
  if (!m_shown) {
    return 0;
  }
  // The count is not advanced here, so the attack is asked for again each tic until the weapon's
  // own fire decision counts it. Primary fires go before alternate ones.
  if (ToShow(own.fires, m_shown->host.counts.fires) > 0) {
    return 1u << INPUT_ACTION_ATTACK;
  }
  if (ToShow(own.altFires, m_shown->host.counts.altFires) > 0) {
    return 1u << INPUT_ACTION_ALTATTACK;
  }
  return 0;
}
