// The object's entry of the network snapshot: what the host writes each frame and how a
// client takes it into its own object, or creates the object it does not have yet.

#include <algorithm>
#include <cstdint>

#include "engine/network/NetBuffer.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/ExplosionInfo.h"
#include "game/core/PlayState.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/ActorFactory.h"
#include "game/world/BodyControl.h"
#include "game/world/Object.h"
#include "game/world/ShownPlaces.h"

namespace {

constexpr float TWO_PI = 6.28318531f;
// The client's own physics state, and whether its own death of the object counted the
// kill (the host's mark would keep the client from counting it).
constexpr uint16_t OWN_FLAGS = 0x4575 | OBJF_KILL_COUNTED;
constexpr uint16_t RECEIVED_FLAGS = 0xBA8A & ~OBJF_KILL_COUNTED;  // what the host decides
// A body the frames place falls and swims where the host has it do so.
constexpr uint16_t PLACED_FLAGS = AF_FALLING | AF_SWIMMING;
constexpr int16_t NO_TILE = 32767;
constexpr int32_t MAX_SEQ_SENT = 32766;
constexpr int FLAG_XSPRITE = 2;
constexpr int FLAG_STATE = 4;

using entry_s = qenSkarnObject::snapshotEntry_s;

// What a peer names: a sector of the level, a status list below the free list and a place
// the map has room for. The frame's decoder refuses a whole frame with such an entry before
// any of it is applied; this holds an entry given alone.
bool EntryValid(const entry_s& e, const char* method) {
  if (!qenSkarnObject::OriginFitsTheMap(e.origin)) {
    qenPlatform::cApp->Warning("qenSkarnObject::%s: origin not finite or beyond the map, entry skipped\n", method);
    return false;
  }
  if (e.sector < 0 || static_cast<uint64_t>(e.sector) >= qenSkarnLevel::g_nSectors.Length()) {
    qenPlatform::cApp->Warning("qenSkarnObject::%s: sector %d out of range, entry skipped\n", method, e.sector);
    return false;
  }
  if (e.status < 0 || e.status >= STAT_FREE) {
    qenPlatform::cApp->Warning("qenSkarnObject::%s: status list %d out of range, entry skipped\n", method, e.status);
    return false;
  }
  return true;
}

// Tile or SEQ: a value of 0 or more stops the SEQ and sets the tile (32767 means none);
// a negative one starts the SEQ of its complement.
void ApplyTileOrSeq(qenSkarnObject& object, int16_t value) {
  if (value >= 0) {
    object.KillSEQ();
    object.m_pSpriteOwner->picnum = value == NO_TILE ? static_cast<int16_t>(-1) : value;
  } else {
    object.PlaySEQ(~value);
  }
}

void ApplyExplosion(qenSkarnObject& object, uint8_t index) {
  if (index == qenSkarnExpInfo::NO_INDEX) {
    return;
  }
  const skarnExpInfo_s* explosion = ExpInfo().GetByIndex(index);
  if (explosion != nullptr && explosion != object.m_pExpInfo) {
    ActorFactory()->SpawnExplosion(&object, explosion->name.c_str());
  }
}

void ApplyLooks(qenSkarnObject& object, const entry_s& e) {
  sprite_s* sprite = object.m_pSpriteOwner;
  sprite->xrepeat = e.xrepeat;
  sprite->yrepeat = e.yrepeat;
  sprite->xoffset = e.xoffset;
  sprite->yoffset = e.yoffset;
  ApplyTileOrSeq(object, e.tileOrSeq);
  sprite->pal = e.palette;
  sprite->SetCstat(e.cstat);
}

}  // namespace

// The whole entry, so the buffer stays aligned whatever the reader does with it.
qenSkarnObject::snapshotEntry_s qenSkarnObject::DecodeSnapshotEntry(qenNetBufferBase& msg) {
  entry_s e;
  e.origin = msg.ReadVector();
  e.sector = msg.ReadShort();
  e.status = msg.ReadShort();
  e.yaw = msg.ReadFloat();
  e.flags = msg.ReadUShort();
  e.tileOrSeq = msg.ReadShort();
  e.palette = msg.ReadByte();
  e.cstat = msg.ReadUShort();
  e.xrepeat = msg.ReadByte();
  e.yrepeat = msg.ReadByte();
  e.xoffset = static_cast<int8_t>(msg.ReadByte());
  e.yoffset = static_cast<int8_t>(msg.ReadByte());
  e.explosion = msg.ReadByte();
  e.health = msg.ReadLong();
  e.damageType = msg.ReadByte();
  e.attacker = msg.ReadShort();
  e.rxID = msg.ReadShort();
  return e;
}

void qenSkarnObject::WriteSnapshot(qenBitDeltaBuffer& msg, int flags) {
  const sprite_s* sprite = m_pSpriteOwner;
  if (sprite == nullptr) {
    msg.WriteZeros(SNAPSHOT_SIZE);
    return;
  }
  msg.WriteVector(m_vOrigin);
  msg.WriteShort(sprite->sectnum);
  msg.WriteShort(sprite->statnum);
  msg.WriteFloat(m_yaw.Value());
  msg.WriteUShort(m_flags);
  int16_t tileOrSeq = sprite->picnum < 0 ? NO_TILE : sprite->picnum;
  if (m_seqState.bPlaying && m_seqState.seqID >= 0 && m_seqState.seqID <= MAX_SEQ_SENT) {
    tileOrSeq = static_cast<int16_t>(~m_seqState.seqID);
  }
  msg.WriteShort(tileOrSeq);
  msg.WriteByte(sprite->pal);
  msg.WriteUShort(sprite->cstat);
  msg.WriteByte(sprite->xrepeat);
  msg.WriteByte(sprite->yrepeat);
  msg.WriteByte(static_cast<uint8_t>(sprite->xoffset));
  msg.WriteByte(static_cast<uint8_t>(sprite->yoffset));
  const uint32_t explosion = m_pExpInfo != nullptr ? m_pExpInfo->dwIndex : qenSkarnExpInfo::NO_INDEX;
  msg.WriteByte(static_cast<uint8_t>(explosion < qenSkarnExpInfo::NO_INDEX ? explosion : qenSkarnExpInfo::NO_INDEX));
  const xsprite_s* x = (flags & FLAG_XSPRITE) != 0 ? GetXSprite() : nullptr;
  if (x == nullptr) {
    msg.WriteZeros(9);
    return;
  }
  msg.WriteLong(x->health);
  msg.WriteByte(static_cast<uint8_t>(m_lastDamageType));
  // Where frames make the world (a playback being recorded) no blow lands here: the last
  // attacker is the one the frames named.
  const int32_t attacker = !HasAuthority()              ? m_snapshotAttacker
                           : m_pLastAttacker != nullptr ? m_pLastAttacker->m_netID
                                                        : -1;
  msg.WriteShort(static_cast<int16_t>(attacker));
  msg.WriteShort(x->rxID);
}

void qenSkarnObject::ReadSnapshot(qenBitDeltaBuffer& msg, int flags) {
  const entry_s e = DecodeSnapshotEntry(msg);
  // Nothing of a cut entry is taken.
  if (!msg.HasError()) {
    ApplySnapshotEntry(e, flags);
  }
}

void qenSkarnObject::ApplySnapshotEntry(const snapshotEntry_s& e, int flags) {
  xsprite_s* x = m_pSpriteOwner != nullptr ? GetXSprite() : nullptr;
  if ((flags & FLAG_XSPRITE) != 0) {
    m_snapshotHealth = e.health;
    m_lastDamageType = e.damageType;
    m_snapshotAttacker = e.attacker;
  } else if (x != nullptr) {
    // The host sent no health: the client keeps its own.
    m_snapshotHealth = x->health;
  }
  if (m_pSpriteOwner == nullptr || !EntryValid(e, "ReadSnapshot")) {
    return;
  }
  sprite_s* sprite = m_pSpriteOwner;
  const bool predicted = m_role == bodyRole_e::PREDICTED;
  if (predicted) {
    // The local player predicts its own live body's movement; only a teleport is taken.
    if (m_pPlayer->m_bTeleported) {
      SetOrigin(e.origin);
      if (e.sector != sprite->sectnum) {
        sprite->ChangeSector(e.sector);
        RefreshHeights();
      }
      UpdateSprite();
      m_originInterpolant.Reset();
    }
  } else if (m_role == bodyRole_e::HOST_FRAMES) {
    // A body the frames place goes only where the host had it, shown on the client's clock.
    constexpr uint16_t received = RECEIVED_FLAGS | PLACED_FLAGS;
    m_flags = static_cast<uint16_t>((m_flags & OWN_FLAGS & ~received) | (e.flags & received));
    ShownPlaces().Keep(*this, e.origin, e.sector, e.yaw);
  } else {
    m_flags = static_cast<uint16_t>((m_flags & OWN_FLAGS & ~RECEIVED_FLAGS) | (e.flags & RECEIVED_FLAGS));
    SetOrigin(e.origin);
    m_yaw = e.yaw;
    if (e.sector != sprite->sectnum) {
      sprite->ChangeSector(e.sector);
      RefreshHeights();
    }
    UpdateSprite();
  }
  ApplyLooks(*this, e);
  if (e.status != sprite->statnum) {
    sprite->ChangeStat(e.status);
    UpdateRole();
  }
  ApplyExplosion(*this, e.explosion);
  if (x != nullptr && (flags & FLAG_XSPRITE) != 0) {
    x->rxID = e.rxID;
    x->bState = (flags & FLAG_STATE) != 0;
  }
}

void qenSkarnObject::ShowPlace(const qenVec3& origin, int16_t sector, float yaw, bool jump) {
  SetVelocity(jump ? qenVec3() : origin - m_vOrigin);
  SetOrigin(origin);
  m_yaw = yaw;
  if (sector != m_pSpriteOwner->sectnum) {
    m_pSpriteOwner->ChangeSector(sector);
  }
  RefreshHeights();
  UpdateSprite();
  if (jump) {
    m_originInterpolant.Reset();
  }
}

qenSkarnObject* qenSkarnObject::ReadSnapshotSpawn(qenBitDeltaBuffer& msg, int type, int flags) {
  const entry_s e = DecodeSnapshotEntry(msg);
  return msg.HasError() ? nullptr : SpawnFromSnapshot(e, type, flags);
}

qenSkarnObject* qenSkarnObject::SpawnFromSnapshot(const snapshotEntry_s& e, int type, int flags) {
  if (e.sector == -1 || !EntryValid(e, "ReadSnapshotSpawn")) {
    return nullptr;
  }
  sprite_s* sprite = qenSkarnLevel::InsertSprite(e.sector, e.status);
  if (sprite == nullptr) {
    return nullptr;
  }
  xsprite_s* x = (flags & FLAG_XSPRITE) != 0 ? qenSkarnLevel::AllocXSprite(sprite->index) : nullptr;
  sprite->type = static_cast<uint16_t>(type);
  sprite->pal = e.palette;
  sprite->cstat = e.cstat;
  sprite->xrepeat = e.xrepeat;
  sprite->yrepeat = e.yrepeat;
  sprite->xoffset = e.xoffset;
  sprite->yoffset = e.yoffset;
  sprite->x = sprite->baseX = TruncToInt(e.origin.x * 8.0f);
  sprite->y = sprite->baseY = TruncToInt(e.origin.y * -8.0f);
  sprite->z = sprite->baseZ = TruncToInt(e.origin.z * -128.0f);
  // The yaw is a peer's float: huge or not a number it truncates to the lowest int, so
  // the quarter turn is taken off in unsigned arithmetic, which wraps the same way.
  const uint32_t units = static_cast<uint32_t>(TruncToInt(e.yaw * 2048.0f / TWO_PI));
  sprite->ang = static_cast<int16_t>((units - 512u) & 2047u);
  if (x != nullptr) {
    x->health = e.health;
    x->bState = (flags & FLAG_STATE) != 0;
    x->rxID = e.rxID;
  }
  qenSkarnObject* object = qenSkarnLevel::GetSpriteObject(static_cast<int>(sprite->index));
  if (object == nullptr) {
    return nullptr;
  }
  object->Init(sprite, nullptr);
  if (object->m_pSpriteOwner == nullptr) {
    return nullptr;
  }
  ApplyTileOrSeq(*object, e.tileOrSeq);
  object->m_flags = e.flags;
  object->m_snapshotHealth = e.health;
  ApplyExplosion(*object, e.explosion);
  return object;
}

void qenSkarnObject::ApplySnapshotHealth() {
  xsprite_s* x = m_pSpriteOwner != nullptr ? GetXSprite() : nullptr;
  if (x == nullptr || m_snapshotHealth == x->health) {
    return;
  }
  if (m_snapshotHealth < x->health) {
    auto* attacker = static_cast<qenSkarnObject*>(NetworkObjectPool().GetObjectByNetID(m_snapshotAttacker));
    // The frame's health is a peer's: the drop to it need not fit an int.
    const int64_t drop = static_cast<int64_t>(x->health) - m_snapshotHealth;
    OnDamage(attacker, m_lastDamageType, static_cast<int>(std::min<int64_t>(drop, INT32_MAX)));
  }
  x->health = m_snapshotHealth;
}
