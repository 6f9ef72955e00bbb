// The save record of one player: every field of the record in a byte stream, with the
// body as its sprite number, the posture as an index, powerup slots by type id, the
// weapons' own records. The save manager writes the automap's record between the
// record's body and its tail (the posture), and after the tail, for an active local
// player, the two user-object widgets' records. Also the older block layout.

#include <array>
#include <cstdint>
#include <cstring>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/PlayerPowerups.h"
#include "game/level/Level.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/player/Weapon.h"
#include "game/world/Object.h"
#include "game/world/SaveStream.h"

namespace {

// The smallest weapon record: its fixed fields and an empty length.
constexpr uint32_t MIN_WEAPON_RECORD_BYTES = 64;
// One slot as WriteArchive lays it out: the active flag (1 byte), the power (2) and the type id
// (4), 1 + 2 + 4 = 7. It has to change together with that loop.
constexpr uint32_t POWERUP_RECORD_BYTES = 7;


// Postures belong to the actor info of the player's body, so without a body, or with a body that
// has no actor info, there is no table and the result is null.
const skarnPosture_s* PostureTable(const qenSkarnPlayer& player) {
  const qenSkarnObject* body = player.m_pObject;
  return body != nullptr && body->m_pActorInfo != nullptr ? body->m_pActorInfo->player.postures : nullptr;
}

// Turns the posture pointer into a number that can be saved by comparing it with the address of
// each table entry. The result is -1 when there is no table or the pointer is not one of its
// entries, which ApplyPosture turns back into null.
int32_t PostureIndex(const qenSkarnPlayer& player) {
  const skarnPosture_s* table = PostureTable(player);
  for (int32_t i = 0; table != nullptr && i < skarnPlayerInfo_s::POSTURES; i++) {
    if (player.m_pPosture == &table[i]) {
      return i;
    }
  }
  return -1;
}

// The inverse of PostureIndex. It looks the table up through the player's body, so m_pObject must
// be set first; an index below 0 or from POSTURES upward leaves the player with no posture instead
// of failing the load.
void ApplyPosture(qenSkarnPlayer& player, int32_t index) {
  const skarnPosture_s* table = PostureTable(player);
  player.m_pPosture = table != nullptr && index >= 0 && index < skarnPlayerInfo_s::POSTURES ? &table[index] : nullptr;
}

// The fields both layouts keep in the same order (Reader: qenSkarnSaveReader or
// qenSkarnSaveBlockReader; the writer walks the same lists).
std::array<float*, 11> HeightFields(qenSkarnPlayer& p) {
  // The order of this list is the order in the save. The writer and both readers walk it, so
  // adding, removing or swapping an entry shifts what is read from saves already written.
  return {&p.m_fViewHeight,  &p.m_fWeaponHeight,  &p.m_fBobAmplitude,  &p.m_moveBob.phase,
          &p.m_moveBob.width, &p.m_moveBob.height, &p.m_swayBob.phase, &p.m_swayBob.width,
          &p.m_swayBob.height, &p.m_fAimHeight,    &p.m_fLandingDip};
}

// As with HeightFields, the order and the 16-bit width of these entries are part of both save
// layouts.
std::array<int16_t*, 5> FlashFields(qenSkarnPlayer& p) {
  return {&p.m_wDamageFlash, &p.m_wPickupFlash, &p.m_wSubtractFlash, &p.m_wDrownCounter, &p.m_wExtraVisibility};
}

template <typename Reader>
void ReadHeights(Reader& in, qenSkarnPlayer& p) {
  // The recoil vector is not in the list because it is no single float; it follows the heights
  // directly, as in WriteArchive.
  for (float* h : HeightFields(p)) {
    *h = in.F32();
  }
  p.m_vRecoil = in.Vec3();
}

template <typename Reader>
void ReadFlashes(Reader& in, qenSkarnPlayer& p) {
  for (int16_t* v : FlashFields(p)) {
    *v = in.I16();
  }
}

// From the last victim to the turn ticks.
template <typename Reader>
void ReadViewAndDeath(Reader& in, qenSkarnPlayer& p) {
  // WriteArchive spells this run out field by field instead of sharing a list, so a change to the
  // order or a width here needs the same change there, and it affects the older layout too.
  p.m_nLastVictim = in.I32();
  p.m_wStandTile = in.I16();
  p.m_wCrouchTile = in.I16();
  p.m_fStandHalfHeight = in.F32();
  p.m_fCrouchHalfHeight = in.F32();
  p.m_nTauntCooldown = in.I32();
  p.m_fFriction = in.F32();
  p.m_fHorizon = in.F32();
  p.m_fLookPitch = in.F32();
  p.m_nAimTarget = in.I32();
  p.m_nDeathTicks = in.I32();
  p.m_nFraggerSprite = in.I32();
  p.m_nFraggerPlayer = in.I32();
  p.m_fSlopeTilt = in.F32();
  p.m_fTurnAround = in.F32();
  // Stored as a raw byte and made signed again here: -1 is written as 255 and comes back as -1.
  p.m_turnTicks = static_cast<int8_t>(in.U8());
}

// Returns false in every case, so that a reader can warn and give up in one return statement.
bool Damaged(const char* method, const char* what) {
  qenPlatform::cApp->Warning("qenSkarnPlayer::%s: damaged %s\n", method, what);
  return false;
}

// The body by sprite number; false for a number outside the object pool.
bool BodyOf(int32_t sprite, qenSkarnObject*& body) {
  // With a pool of 100 objects, -1 gives a null body and true (a player without a body is valid),
  // 99 gives the last entry, and 100 gives false with the body left null. The entry is taken from
  // the pool as it stands now, so the objects have to be in place before the players are read.
  body = nullptr;
  if (sprite < 0) {
    return true;
  }
  if (static_cast<uint32_t>(sprite) >= qenSkarnLevel::g_nObjects.Length()) {
    return false;
  }
  body = qenSkarnLevel::g_nObjects[static_cast<uint32_t>(sprite)];
  return true;
}

void WriteFloats(qenBufferStream& out, const float* values, int n) {
  for (int i = 0; i < n; i++) {
    out.WriteFloat(values[i]);
  }
}

// Writes the five values in the order in which ReadSpring takes them back.
void WriteSpring(qenBufferStream& out, const heightSpring_s& s) {
  const float values[5] = {s.gain, s.stiffUp, s.stiffDown, s.velocity, s.position};
  WriteFloats(out, values, 5);
}

void ReadSpring(qenSkarnSaveReader& in, heightSpring_s& s) {
  s.gain = in.F32();
  s.stiffUp = in.F32();
  s.stiffDown = in.F32();
  s.velocity = in.F32();
  s.position = in.F32();
}

}  // namespace


// Gives the class's users the same warning and the same false result as the file-local helper.
bool qenSkarnPlayer::SaveDamaged(const char* method, const char* what) { return Damaged(method, what); }

// True for an active player who belongs to an active local user. The local number is tested for
// being negative before the cast, which would otherwise turn -1 into a huge user number.
bool qenSkarnPlayer::SavesHudWidgets() const {
  const int localnum = PlayerMgr()->GetLocalNumForPlayer(this);
  return m_bActive && localnum >= 0 && PlayerMgr()->IsLocalUserActive(static_cast<uint32_t>(localnum));
}

// Writes the fields with no names or tags, so ReadArchive must take them in exactly this order and
// with these widths. Each list is preceded by its length.
void qenSkarnPlayer::WriteArchive(qenBufferStream& out) {
  out.WriteInt(m_nPlayerState);
  out.WriteInt(m_nPlayerNum);
  out.WriteShort(m_wHealth);
  out.WriteInt(static_cast<int32_t>(m_armor.Length()));
  for (int16_t armor : m_armor) {
    out.WriteShort(armor);
  }
  out.WriteInt(static_cast<int32_t>(m_powerups.Length()));
  for (const playerPowerup_s& p : m_powerups) {
    out.WriteBool(p.bActive);
    out.WriteShort(p.power);
    // The info is a pointer and means nothing in another run, so its type id is saved; -1 marks a
    // slot without info.
    out.WriteInt(p.pInfo != nullptr ? p.pInfo->type : -1);
  }
  out.WriteShort(m_wSelectedPowerup);
  out.WriteByte(m_keys);
  for (float* h : HeightFields(*this)) {
    out.WriteFloat(*h);
  }
  out.WriteVec3(m_vRecoil);
  WriteSpring(out, m_viewSpring);
  WriteSpring(out, m_weaponSpring);
  out.WriteByte(m_nSectorLinkType);
  out.WriteByte(m_overridePalette);
  for (int16_t* v : FlashFields(*this)) {
    out.WriteShort(*v);
  }
  out.WriteInt(static_cast<int32_t>(m_ammo.Length()));
  for (int32_t ammo : m_ammo) {
    out.WriteInt(ammo);
  }
  out.WriteInt(m_nAirTime);
  out.WriteInt(m_nIdleTicks);
  out.WriteInt(m_nEyeSector);
  out.WriteBool(m_bActive);
  out.WriteShort(m_wCurrentWeapon);
  out.WriteShort(m_wPendingWeapon);
  out.WriteVec3(m_vAimVector);
  // The reader loops over the whole m_aim array, so this count must equal the array's length.
  WriteFloats(out, m_aim, 6);
  out.WriteFloat(m_fShake);
  out.WriteFloat(m_fQuakeMagnitude);
  // A body that has no sprite is saved like no body at all, as -1, and the player then loads
  // without one.
  const sprite_s* body = m_pObject != nullptr ? m_pObject->m_pSpriteOwner : nullptr;
  out.WriteInt(body != nullptr ? static_cast<int32_t>(body->index) : -1);
  out.WriteVec3(m_vViewOffset);
  out.WriteUInt(m_flags);
  out.WriteInt(m_nLastVictim);
  out.WriteShort(m_wStandTile);
  out.WriteShort(m_wCrouchTile);
  out.WriteFloat(m_fStandHalfHeight);
  out.WriteFloat(m_fCrouchHalfHeight);
  out.WriteInt(m_nTauntCooldown);
  out.WriteFloat(m_fFriction);
  out.WriteFloat(m_fHorizon);
  out.WriteFloat(m_fLookPitch);
  out.WriteInt(m_nAimTarget);
  out.WriteInt(m_nDeathTicks);
  out.WriteInt(m_nFraggerSprite);
  out.WriteInt(m_nFraggerPlayer);
  out.WriteFloat(m_fSlopeTilt);
  out.WriteFloat(m_fTurnAround);
  out.WriteByte(static_cast<uint8_t>(m_turnTicks));
  out.WriteBool(m_bWalkDefault);
  out.WriteInt(m_nTeam);
  out.WriteString(m_name);
  out.WriteInt(static_cast<int32_t>(m_nWeapons.Length()));
  for (uint32_t i = 0; i < m_nWeapons.Length(); i++) {
    m_nWeapons[i].WriteArchive(out);
  }
  out.WriteByte(static_cast<uint8_t>(m_muzzleFlashTime));
}

// Kept apart from the body of the record because the automap's record lies between the two.
void qenSkarnPlayer::WriteArchiveTail(qenBufferStream& out) {
  out.WriteInt(PostureIndex(*this));
}

// Overwrites the player as it reads, so after a false result the fields already taken keep their
// new values and the player is a mix of old and new state.
bool qenSkarnPlayer::ReadArchive(qenBufferStream& stream) {
  qenSkarnSaveReader in(stream);
  m_nPlayerState = in.I32();
  m_nPlayerNum = in.I32();
  m_wHealth = in.I16();
  m_armor.Clear();
  // Each list is cleared first so that no old entry survives, and Count gets the bytes one entry
  // takes in the stream: 2 for a short here, 7 for a powerup slot, 4 for an ammo count.
  m_armor.SetLength(in.Count(2));
  for (int16_t& armor : m_armor) {
    armor = in.I16();
  }
  m_powerups.Clear();
  m_powerups.SetLength(in.Count(POWERUP_RECORD_BYTES));
  for (playerPowerup_s& p : m_powerups) {
    p.bActive = in.U8() == 1;
    p.power = in.I16();
    const int32_t type = in.I32();
    p.pInfo = type >= 0 ? PlayerPowerups().Find(type) : nullptr;
  }
  m_wSelectedPowerup = in.I16();
  m_keys = in.U8();
  ReadHeights(in, *this);
  ReadSpring(in, m_viewSpring);
  ReadSpring(in, m_weaponSpring);
  m_nSectorLinkType = in.U8();
  m_overridePalette = in.U8();
  ReadFlashes(in, *this);
  m_ammo.Clear();
  m_ammo.SetLength(in.Count(4));
  for (int32_t& ammo : m_ammo) {
    ammo = in.I32();
  }
  m_nAirTime = in.I32();
  m_nIdleTicks = in.I32();
  m_nEyeSector = in.I32();
  m_bActive = in.U8() == 1;
  m_wCurrentWeapon = in.I16();
  m_wPendingWeapon = in.I16();
  m_vAimVector = in.Vec3();
  for (float& a : m_aim) {
    a = in.F32();
  }
  m_fShake = in.F32();
  m_fQuakeMagnitude = in.F32();
  // Held in a local until the fields after it have been read and checked; only then is it looked
  // up in the object pool.
  const int32_t sprite = in.I32();
  m_vViewOffset = in.Vec3();
  m_flags = in.U32();
  ReadViewAndDeath(in, *this);
  m_bWalkDefault = in.U8() == 1;
  m_nTeam = in.I32();
  m_name = in.Text();
  // One check covers all the reads above, so none of them is tested by itself.
  if (!in.ok()) {
    return Damaged("ReadArchive", "record");
  }
  if (!BodyOf(sprite, m_pObject)) {
    return Damaged("ReadArchive", "sprite number");
  }
  // The weapons are built anew before their records are read into them. The count is checked right
  // after, before any weapon touches the stream.
  m_nWeapons.Rebuild(in.Count(MIN_WEAPON_RECORD_BYTES));
  if (!in.ok()) {
    return Damaged("ReadArchive", "weapon count");
  }
  for (uint32_t i = 0; i < m_nWeapons.Length(); i++) {
    // Each weapon reads from the same stream as the reader above and must consume exactly its own
    // record, since the next weapon and the muzzle flash time start where it stops.
    if (!m_nWeapons[i].ReadArchive(stream)) {
      return false;
    }
  }
  m_muzzleFlashTime = static_cast<int8_t>(in.U8());
  if (!in.ok()) {
    return Damaged("ReadArchive", "automap");
  }
  return true;
}

// Must run after ReadArchive has set the body, because the index is resolved in the posture table
// of that body's actor info.
bool qenSkarnPlayer::ReadArchiveTail(qenBufferStream& stream) {
  qenSkarnSaveReader in(stream);
  const int32_t posture = in.I32();
  if (!in.ok()) {
    return Damaged("ReadArchive", "record");
  }
  ApplyPosture(*this, posture);
  return true;
}

// Reads the older layout, where a list is a nested archive with one block per entry and no length
// field, and where the active and walk flags are 32-bit integers instead of bytes. The order of
// the fields matches ReadArchive.
bool qenSkarnPlayer::ReadArchiveLegacy(qenArchive& archive) {
  qenSkarnSaveBlockReader in(archive);
  m_nPlayerState = in.I32();
  m_nPlayerNum = in.I32();
  m_wHealth = in.I16();
  qenArchive list;
  m_armor.Clear();
  if (in.Nested(list)) {
    qenSkarnSaveBlockReader armor(list);
    m_armor.SetLength(static_cast<uint32_t>(list.GetBlockCount()));
    for (int16_t& a : m_armor) {
      a = armor.I16();
    }
    if (!armor.ok()) {
      // The nested reader keeps its own error state, so a failure in it is passed on to the outer
      // reader, whose single check further down then rejects the record.
      in.Fail();
    }
  }
  m_powerups.Clear();
  if (in.Nested(list)) {
    m_powerups.SetLength(static_cast<uint32_t>(list.GetBlockCount()));
    for (playerPowerup_s& p : m_powerups) {
      qenArchive slot;
      // Each slot is an archive of its own inside the list. When one cannot be opened the loop
      // stops, since the slots after it could not be matched to their blocks, and the record is
      // marked as failed.
      if (!list.ReadArchive(slot)) {
        in.Fail();
        break;
      }
      qenSkarnSaveBlockReader fields(slot);
      p.bActive = fields.I32() == 1;
      p.power = fields.I16();
      const int32_t type = fields.I32();
      p.pInfo = type >= 0 ? PlayerPowerups().Find(type) : nullptr;
      if (!fields.ok()) {
        in.Fail();
      }
    }
  }
  m_wSelectedPowerup = in.I16();
  m_keys = in.U8();
  ReadHeights(in, *this);
  // View spring first, then weapon spring, each a nested archive of five floats. They are gathered
  // in an array first, and then fill heightSpring_s in its order of declaration.
  for (heightSpring_s* spring : {&m_viewSpring, &m_weaponSpring}) {
    if (in.Nested(list)) {
      qenSkarnSaveBlockReader fields(list);
      float values[5];
      for (float& v : values) {
        v = fields.F32();
      }
      *spring = heightSpring_s{values[0], values[1], values[2], values[3], values[4]};
      if (!fields.ok()) {
        in.Fail();
      }
    }
  }
  m_nSectorLinkType = in.U8();
  m_overridePalette = in.U8();
  ReadFlashes(in, *this);
  m_ammo.Clear();
  if (in.Nested(list)) {
    qenSkarnSaveBlockReader fields(list);
    m_ammo.SetLength(static_cast<uint32_t>(list.GetBlockCount()));
    for (int32_t& ammo : m_ammo) {
      ammo = fields.I32();
    }
    if (!fields.ok()) {
      in.Fail();
    }
  }
  m_nAirTime = in.I32();
  m_nIdleTicks = in.I32();
  m_nEyeSector = in.I32();
  m_bActive = in.I32() == 1;
  m_wCurrentWeapon = in.I16();
  m_wPendingWeapon = in.I16();
  m_vAimVector = in.Vec3();
  // The six aim floats come as two blocks of three, 3 * 4 = 12 bytes each, where the newer layout
  // writes six single floats.
  in.Value(m_aim, 12);
  in.Value(m_aim + 3, 12);
  m_fShake = in.F32();
  m_fQuakeMagnitude = in.F32();
  const int32_t sprite = in.I32();
  m_vViewOffset = in.Vec3();
  // Read as a signed integer; the cast keeps the bit pattern, so a set top bit survives.
  m_flags = static_cast<uint32_t>(in.I32());
  ReadViewAndDeath(in, *this);
  m_bWalkDefault = in.I32() == 1;
  m_nTeam = in.I32();
  m_name = in.Text();
  if (!in.ok()) {
    return Damaged("ReadArchiveLegacy", "record");
  }
  if (!BodyOf(sprite, m_pObject)) {
    return Damaged("ReadArchiveLegacy", "sprite number");
  }
  qenArchive weapons;
  if (!in.Nested(weapons)) {
    return Damaged("ReadArchiveLegacy", "weapons");
  }
  // The number of blocks is the number of weapons, and each weapon takes its part from this shared
  // archive in turn.
  m_nWeapons.Rebuild(static_cast<uint32_t>(weapons.GetBlockCount()));
  for (uint32_t i = 0; i < m_nWeapons.Length(); i++) {
    if (!m_nWeapons[i].ReadArchiveLegacy(weapons)) {
      return false;
    }
  }
  // Read from the player's own archive again, not from the nested weapons one.
  m_muzzleFlashTime = static_cast<int8_t>(in.U8());
  if (!in.ok()) {
    return Damaged("ReadArchiveLegacy", "automap");
  }
  return true;
}

// The posture index of the older layout. As with ReadArchiveTail, the body must already be set by
// ReadArchiveLegacy.
bool qenSkarnPlayer::ReadArchiveLegacyTail(qenArchive& archive) {
  qenSkarnSaveBlockReader in(archive);
  const int32_t posture = in.I32();
  if (!in.ok()) {
    return Damaged("ReadArchiveLegacy", "record");
  }
  ApplyPosture(*this, posture);
  return true;
}
