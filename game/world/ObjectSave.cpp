// The save record of one game object: its state with pointers kept as sprite and player
// numbers and definition ids, resolved again on reading; and the older block form.

#include <cstdint>
#include <vector>

#include "engine/platform/services/PlatformApp.h"
#include "game/definitions/ActorInfo.h"
#include "game/definitions/ExplosionInfo.h"
#include "game/definitions/FxInfo.h"
#include "game/core/GameSettings.h"
#include "game/level/Level.h"
#include "game/world/BodyControl.h"
#include "game/world/SEQ.h"
#include "game/world/Object.h"
#include "game/world/SaveStream.h"
#include "game/world/WorldHooks.h"

namespace {

// Saves of 1.7.5 and later hold the respawn fields, of 1.8.0 and later the random angle.
constexpr uint32_t SAVE_VERSION_RESPAWN_FIELDS = 67333;
constexpr uint32_t SAVE_VERSION_RANDOM_ANGLE = 67584;
// Four 32-bit values, as WriteDamage lays them out. It must change together with the fields of an
// entry.
constexpr uint32_t DAMAGE_ENTRY_BYTES = 16;

// The record's references as read, resolved once the whole record is known to be whole.
struct objectRefs_t {
  // -1 stands for no reference. The explosion is kept by name and so needs a flag of its own.
  int32_t sprite = -1;
  int32_t actor = -1;
  int32_t fx = -1;
  bool hasExplosion = false;
  qenStr explosion;
  int32_t player = -1;
};

// The count comes first, then the four values of each entry in the order ReadDamage takes them.
void WriteDamage(qenBufferStream& out, const qenArray<skarnDamageEntry_s>& entries) {
  out.WriteInt(static_cast<int32_t>(entries.Length()));
  for (const skarnDamageEntry_s& e : entries) {
    out.WriteInt(e.remaining);
    out.WriteInt(e.amount);
    out.WriteInt(e.damageType);
    out.WriteInt(e.attacker);
  }
}

void ReadDamage(qenSkarnSaveReader& in, qenArray<skarnDamageEntry_s>& entries) {
  // Entries the object already holds would otherwise stay in front of the loaded ones.
  entries.Clear();
  const uint32_t n = in.Count(DAMAGE_ENTRY_BYTES);
  // Testing the reader on each turn ends the loop after a failed read instead of filling the array
  // for the rest of the count.
  for (uint32_t i = 0; i < n && in.ok(); i++) {
    skarnDamageEntry_s e{};
    e.remaining = in.I32();
    e.amount = in.I32();
    e.damageType = in.I32();
    e.attacker = in.I32();
    entries.Append(e);
  }
}

// The older form nests an archive with one block per entry. Failures are returned, because the
// inner readers keep their own state and the caller's reader would not show them.
bool ReadDamageLegacy(qenSkarnSaveBlockReader& in, qenArray<skarnDamageEntry_s>& entries) {
  entries.Clear();
  qenArchive list;
  if (!in.Nested(list)) {
    return false;
  }
  for (int32_t i = 0; i < list.GetBlockCount(); i++) {
    qenArchive block;
    if (!list.ReadArchive(block)) {
      return false;
    }
    qenSkarnSaveBlockReader entry(block);
    skarnDamageEntry_s e{};
    e.remaining = entry.I32();
    e.amount = entry.I32();
    e.damageType = entry.I32();
    e.attacker = entry.I32();
    if (!entry.ok()) {
      return false;
    }
    entries.Append(e);
  }
  return true;
}

// Checks the references and binds them; false names what is damaged.
bool ResolveRefs(qenSkarnObject& object, const objectRefs_t& refs, const char*& what) {
  // Both numbers are checked before anything is bound, so a refusal leaves the object's pointers
  // and the sprites untouched. Negative numbers pass as no reference.
  if (refs.sprite >= 0) {
    const uint32_t n = static_cast<uint32_t>(refs.sprite);
    if (n >= qenSkarnLevel::g_nSprites.Length() || qenSkarnLevel::g_nSprites[n] == nullptr) {
      what = "sprite number";
      return false;
    }
  }
  if (refs.player >= qenSkarnGame::MAX_PLAYERS) {
    what = "player number";
    return false;
  }
  object.m_pSpriteOwner = nullptr;
  if (refs.sprite >= 0) {
    sprite_s* sprite = qenSkarnLevel::g_nSprites[static_cast<uint32_t>(refs.sprite)];
    object.m_pSpriteOwner = sprite;
    // The link goes both ways: the sprite must point back to this object.
    sprite->SetObject(&object);
  }
  // The definition lookups cannot refuse the record; whatever they return is stored.
  object.m_pActorInfo = refs.actor >= 0 ? ActorInfoDef().GetInfo(refs.actor) : nullptr;
  object.m_pFxInfo = refs.fx >= 0 ? FxInfo().Find(refs.fx) : nullptr;
  object.m_pExpInfo = refs.hasExplosion ? ExpInfo().GetExplosion(refs.explosion.c_str()) : nullptr;
  object.m_pPlayer = refs.player >= 0 ? WorldHooks().player(static_cast<uint32_t>(refs.player)) : nullptr;
  // Depends on seqID, so the sequence fields must have been read before this call.
  object.m_seqState.pSeq = qenSkarnSEQ::GetSEQ(object.m_seqState.seqID);
  return true;
}

// The runs of fields both layouts read alike (Reader: qenSkarnSaveReader or
// qenSkarnSaveBlockReader).
template <typename Reader>
void ReadMotion(Reader& in, qenSkarnObject& o, objectRefs_t& refs) {
  // The order of the reads is the layout itself, and both save forms depend on it. The sprite
  // number is put aside in refs, since it may be bound only after the rest has been read.
  o.SetOrigin(in.Vec3());
  o.m_yaw = in.F32();
  o.m_pitch = in.F32();
  o.SetVelocity(in.Vec3());
  refs.sprite = in.I32();
  o.m_fFloorHeight = in.F32();
  o.m_fCeilingHeight = in.F32();
  o.m_seqState.frameTimer = in.I32();
  o.m_seqState.frameIndex = in.I32();
}

template <typename Reader>
void ReadSequenceAndScratch(Reader& in, qenSkarnObject& o) {
  o.m_seqState.seqID = in.I32();
  // Undoes the unsigned widening of the writer: -1 is stored as 65535 and the cast makes it -1
  // again.
  o.m_seqState.frameValue = static_cast<int16_t>(in.Low16());
  o.m_soundChannel = in.I32();
  o.m_flags = in.Low16();
  o.m_fSortDistance = in.F32();
  o.m_proximityRange = in.I16();
  o.m_gameTicks = in.U32();
  o.m_nextTickCallback = in.U32();
  o.m_scratchValue = in.I32();
  o.m_vScratchVector = in.Vec3();
  o.m_nextBounceSound = in.U32();
  o.m_seqCallback = in.I32();
  o.m_burning = in.U8();
}

template <typename Reader>
void ReadDefinitions(Reader& in, objectRefs_t& refs) {
  refs.actor = in.I32();
  refs.fx = in.I32();
  refs.hasExplosion = in.I32() == 1;
  // The name is in the record only when the flag is 1; reading it regardless would shift the
  // fields after it.
  if (refs.hasExplosion) {
    refs.explosion = in.Text();
  }
  refs.player = in.I32();
}

// The object has been partly overwritten by the time damage is found, so the whole level is
// cleared rather than kept half loaded. Returns false so that callers can pass the result straight
// on.
bool Damaged(const char* method, const char* what) {
  qenPlatform::cApp->Warning("qenSkarnObject::%s: damaged %s\n", method, what);
  qenSkarnLevel::Clear();
  return false;
}

}  // namespace

// The fields carry no tags, so their order and widths are the format: a change here needs the same
// change in ReadArchive, and in the shared readers only if the older form agrees.
void qenSkarnObject::WriteArchive(qenBufferStream& out) const {
  out.WriteVec3(m_vOrigin);
  out.WriteFloat(m_yaw);
  out.WriteFloat(m_pitch);
  out.WriteVec3(m_vVelocity);
  out.WriteInt(m_pSpriteOwner != nullptr ? static_cast<int32_t>(m_pSpriteOwner->index) : -1);
  out.WriteFloat(m_fFloorHeight);
  out.WriteFloat(m_fCeilingHeight);
  out.WriteInt(m_seqState.frameTimer);
  out.WriteInt(m_seqState.frameIndex);
  out.WriteBool(m_seqState.bPlaying);
  out.WriteInt(m_seqState.seqID);
  // The cast to 16 bits first keeps the sign from spreading: -2 is written as 65534, not
  // 4294967294.
  out.WriteUInt(static_cast<uint16_t>(m_seqState.frameValue));
  out.WriteInt(m_soundChannel);
  out.WriteUInt(m_flags);
  out.WriteFloat(m_fSortDistance);
  out.WriteShort(m_proximityRange);
  out.WriteUInt(m_gameTicks);
  out.WriteUInt(m_nextTickCallback);
  out.WriteInt(m_scratchValue);
  out.WriteVec3(m_vScratchVector);
  out.WriteUInt(m_nextBounceSound);
  out.WriteInt(m_seqCallback);
  out.WriteByte(m_burning);
  WriteDamage(out, m_sectorDamage);
  WriteDamage(out, m_accumulativeDamage);
  out.WriteInt(m_pActorInfo != nullptr ? m_pActorInfo->id : -1);
  out.WriteInt(m_pFxInfo != nullptr ? m_pFxInfo->id : -1);
  out.WriteInt(m_pExpInfo != nullptr ? 1 : 0);
  if (m_pExpInfo != nullptr) {
    out.WriteString(m_pExpInfo->name);
  }
  out.WriteInt(m_pPlayer != nullptr ? m_pPlayer->m_nPlayerNum : -1);
  // No count is written, so the length of this array is part of the format.
  for (int32_t shift : m_bonusDamageShift) {
    out.WriteInt(shift);
  }
  out.WriteUInt(static_cast<uint16_t>(m_respawnStat));
  // Only the bits matter: a type of 40000 is written as -25536 and comes back as 40000 through the
  // unsigned read.
  out.WriteShort(static_cast<int16_t>(m_respawnType));
  out.WriteFloat(m_fRandomAngle);
}

bool qenSkarnObject::ReadArchive(qenBufferStream& stream) {
  qenSkarnSaveReader in(stream);
  objectRefs_t refs;
  ReadMotion(in, *this, refs);
  // Kept out of the shared readers because the layouts differ here: one byte in this form, a full
  // int in the older one.
  m_seqState.bPlaying = in.U8() == 1;
  ReadSequenceAndScratch(in, *this);
  ReadDamage(in, m_sectorDamage);
  ReadDamage(in, m_accumulativeDamage);
  ReadDefinitions(in, refs);
  for (int32_t& shift : m_bonusDamageShift) {
    shift = in.I32();
  }
  m_respawnStat = static_cast<int16_t>(in.Low16());
  m_respawnType = in.U16();
  m_fRandomAngle = in.F32();
  const char* what = "record";
  // The reader is asked first, so numbers from a record cut short are not resolved. The word stays
  // "record" unless ResolveRefs names something closer.
  if (!in.ok() || !ResolveRefs(*this, refs, what)) {
    return Damaged("ReadArchive", what);
  }
  return true;
}

bool qenSkarnObject::ReadArchiveLegacy(qenArchive& archive) {
  const uint32_t saveVersion = SaveVersionHook()();
  qenArchive block;
  // Refuses when no block is left: with 5 blocks and the current one at 4, 4 + 1 reaches the
  // count.
  if (archive.GetCurrentBlock() + 1 >= archive.GetBlockCount() || !archive.ReadArchive(block)) {
    return Damaged("ReadArchiveLegacy", "record");
  }
  qenSkarnSaveBlockReader in(block);
  objectRefs_t refs;
  ReadMotion(in, *this, refs);
  m_seqState.bPlaying = in.I32() == 1;
  ReadSequenceAndScratch(in, *this);
  // A failure is remembered while reading goes on; the test at the end refuses the record before
  // anything is bound.
  bool good = in.ok() && ReadDamageLegacy(in, m_sectorDamage) && ReadDamageLegacy(in, m_accumulativeDamage);
  ReadDefinitions(in, refs);
  // Read as one run of bytes, so the size of the array is fixed by the old layout too.
  in.Value(m_bonusDamageShift, static_cast<int32_t>(sizeof(m_bonusDamageShift)));
  // Saves without these fields must not be read for them, as the values would come from elsewhere
  // or fail the reader. The object then keeps what it had.
  if (saveVersion > SAVE_VERSION_RESPAWN_FIELDS) {
    m_respawnStat = in.I16();
    m_respawnType = static_cast<uint16_t>(in.I16());
  }
  if (saveVersion > SAVE_VERSION_RANDOM_ANGLE) {
    m_fRandomAngle = in.F32();
  }
  const char* what = "record";
  if (!good || !in.ok() || !ResolveRefs(*this, refs, what)) {
    return Damaged("ReadArchiveLegacy", what);
  }
  return true;
}
