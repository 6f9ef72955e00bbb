// The save record of one weapon object: the state machine, the QAV animation state and
// the script object's own data as a complete archive; identities as numbers, resolved
// again on reading. Also the older block form.

#include <cstdint>
#include <vector>

#include "engine/common/Dict.h"
#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptManager.h"
#include "game/core/GameSettings.h"
#include "game/player/Player.h"
#include "game/player/Weapon.h"
#include "game/world/SaveStream.h"

namespace {

// The identities and script data of a record as read.
struct weaponRefs_t {
  // -1 stands for none, matching what WriteArchive stores for a null pointer.
  int32_t owner = -1;
  int32_t weapon = -1;
  int32_t ammo = -1;
};

// Always returns false, so a reader can report and fail in one statement.
bool Damaged(const char* method, const char* what) {
  qenPlatform::cApp->Warning("qenSkarnWeaponObject::%s: damaged %s\n", method, what);
  return false;
}

}  // namespace

// The order and width of these writes are the format, and ReadArchive must take them back in the
// same sequence. Pointers are stored as ids; the animation and ammo counter pointers are not
// stored at all, since ResolveSaved derives them.
void qenSkarnWeaponObject::WriteArchive(qenBufferStream& out) const {
  out.WriteInt(m_nState);
  out.WriteBool(m_bOwned);
  out.WriteInt(m_pPlayerOwner != nullptr ? m_pPlayerOwner->m_nPlayerNum : -1);
  out.WriteInt(m_pWeaponInfo != nullptr ? m_pWeaponInfo->id : -1);
  out.WriteInt(m_pAmmoInfo != nullptr ? m_pAmmoInfo->id : -1);
  out.WriteFloat(m_vOffset.x);
  out.WriteFloat(m_vOffset.y);
  out.WriteBool(m_bHidden);
  out.WriteInt(m_id);
  out.WriteFloat(m_frameClock);
  out.WriteUInt(m_dwCurFrame);
  out.WriteBool(m_bPlaying);
  out.WriteFloat(m_remaining);
  out.WriteBool(m_bLooping);
  out.WriteFloat(m_blend);
  out.WriteFloat(m_originX);
  out.WriteFloat(m_originY);
  // Stays empty without a script object, yet its size is still written, so the record has the same
  // shape either way.
  qenArchive data;
  if (m_pScriptObject != nullptr) {
    m_pScriptObject->Serialize(data);
  }
  out.WriteInt(data.GetSize());
  out.WriteBytes(data.GetData(), static_cast<uint64_t>(data.GetSize()));
}

// After the fields: the owner, definitions, QAV, script object and ammo counter. False
// (with the message) for an owner that is no player.
bool qenSkarnWeaponObject::ResolveSaved(const char* method, int32_t owner, int32_t weapon, int32_t ammo) {
  // Only numbers past the last player are damage; a negative owner simply means none.
  if (owner >= qenSkarnGame::MAX_PLAYERS) {
    return Damaged(method, "owner");
  }
  m_pPlayerOwner = owner >= 0 ? PlayerMgr()->GetPlayer(static_cast<uint32_t>(owner)) : nullptr;
  // An id that no longer has a definition gives null and does not fail the load.
  m_pWeaponInfo = weapon >= 0 ? WeaponInfo().Find(weapon) : nullptr;
  m_pAmmoInfo = ammo >= 0 ? AmmoInfo().Find(ammo) : nullptr;
  // Depends on m_id, so the fields must have been read before this call.
  m_pQAV = qenSkarnQAV::GetQAV(m_id);
  // An existing script object is kept and later filled from the record; a new one is made only
  // where there is none and a definition names its class.
  if (m_pScriptObject == nullptr && m_pWeaponInfo != nullptr) {
    m_pScriptObject = WeaponScriptFactory()(this);
    m_pScriptObject->Bind(m_pWeaponInfo->scriptClass.c_str());
  }
  // Cleared first so that a counter from the earlier binding cannot survive when the saved
  // ammunition does not resolve.
  m_pAmmoCount = nullptr;
  if (m_pAmmoInfo != nullptr && m_pPlayerOwner != nullptr && m_pAmmoInfo->id >= 0 &&
      static_cast<uint32_t>(m_pAmmoInfo->id) < m_pPlayerOwner->m_ammo.Length()) {
    m_pAmmoCount = &m_pPlayerOwner->m_ammo[static_cast<uint32_t>(m_pAmmoInfo->id)];
  }
  return true;
}

// Fields are overwritten as they are read, so after a false return the object holds a mix of old
// and new values.
bool qenSkarnWeaponObject::ReadArchive(qenBufferStream& stream) {
  qenSkarnSaveReader in(stream);
  weaponRefs_t refs;
  m_nState = in.I32();
  m_bOwned = in.U8() != 0;
  refs.owner = in.I32();
  refs.weapon = in.I32();
  refs.ammo = in.I32();
  m_vOffset.x = in.F32();
  m_vOffset.y = in.F32();
  m_bHidden = in.U8() != 0;
  m_id = in.I32();
  m_frameClock = in.F32();
  m_dwCurFrame = in.U32();
  m_bPlaying = in.U8() != 0;
  m_remaining = in.F32();
  m_bLooping = in.U8() != 0;
  m_blend = in.F32();
  m_originX = in.F32();
  m_originY = in.F32();
  const uint32_t length = in.Count(1);
  // Declared before the script archive that is set over it, so the bytes remain until Deserialize
  // has finished.
  std::vector<uint8_t> data(length);
  if (length > 0) {
    in.Bytes(data.data(), length);
  }
  // One test after all the reads covers every field, and it comes before any of the ids is
  // resolved.
  if (!in.ok()) {
    return Damaged("ReadArchive", "record");
  }
  qenArchive script;
  if (!script.SetView(data.data(), length)) {
    return Damaged("ReadArchive", "script data");
  }
  if (!ResolveSaved("ReadArchive", refs.owner, refs.weapon, refs.ammo)) {
    return false;
  }
  // Without a script object the saved script data is dropped and the load still succeeds.
  return m_pScriptObject == nullptr || m_pScriptObject->Deserialize(script);
}

bool qenSkarnWeaponObject::ReadArchiveLegacy(qenArchive& archive) {
  qenArchive block;
  // There must be a block after the current one: with 16 blocks, a position of 14 passes and 15 is
  // refused.
  if (archive.GetCurrentBlock() + 1 >= archive.GetBlockCount() || !archive.ReadArchive(block)) {
    return Damaged("ReadArchiveLegacy", "record");
  }
  qenSkarnSaveBlockReader in(block);
  weaponRefs_t refs;
  m_nState = in.I32();
  // Flags are whole integers in this form, and only exactly 1 counts as true.
  m_bOwned = in.I32() == 1;
  refs.owner = in.I32();
  refs.weapon = in.I32();
  refs.ammo = in.I32();
  float offset[2] = {};
  // Both coordinates are one 8-byte value here, not two separate floats as in the current layout.
  in.Value(offset, 8);
  m_vOffset.x = offset[0];
  m_vOffset.y = offset[1];
  m_bHidden = in.I32() == 1;
  m_id = in.I32();
  m_frameClock = in.F32();
  m_dwCurFrame = static_cast<uint32_t>(in.I32());
  m_bPlaying = in.I32() == 1;
  m_remaining = in.F32();
  m_bLooping = in.I32() == 1;
  m_blend = in.F32();
  float origin[2] = {};
  in.Value(origin, 8);
  m_originX = origin[0];
  m_originY = origin[1];
  // Deserialize goes on reading from this same block, so each field above must be consumed exactly
  // once for it to start at the right place.
  if (!in.ok()) {
    return Damaged("ReadArchiveLegacy", "record");
  }
  if (!ResolveSaved("ReadArchiveLegacy", refs.owner, refs.weapon, refs.ammo)) {
    return false;
  }
  // From field 16 on: the script object's two blocks.
  return m_pScriptObject == nullptr || m_pScriptObject->Deserialize(block);
}
