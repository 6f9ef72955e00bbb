/*
 * Collects the status changes asked for during a tic, applies them later in the order they came,
 * and carries pending ones through a save. Postpone pushes an entry and flags the object;
 * ProcessStatusChanges clears the flag, then moves or deletes the sprite. Saves name objects by
 * sprite number, because pointers do not survive a load, so the level's objects must exist before
 * ReadStatusChangeArchive turns the numbers back into pointers. Push, the processing and both
 * archive functions share the one static stack.
 */
#include "game/world/StatusList.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/framework/Archive.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/world/BodyControl.h"
#include "game/core/PlayState.h"
#include "game/level/Level.h"
#include "game/world/EventQueue.h"
#include "game/world/Object.h"
#include "game/world/WorldHooks.h"

namespace {

// The version of the save being written or read.
uint32_t SaveManagerVersion() { return qenSkarnGame::g_saveVersion.Combined(); }

bool ValidStatus(int32_t status) { return (status >= STAT_DECORATION && status <= STAT_PATHMARKERS) || status == STAT_FREE; }

// Shifts keep the saved layout independent of the host's byte order: 0x01020304 is stored as 04 03
// 02 01.
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) {
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
}

uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct pendingEntry_t {
  int32_t sprite;
  int32_t status;
};

// A block holding exactly `size` bytes of a one-value entry (older layout); false when
// missing or too short.
bool ReadValue(qenArchive& archive, int32_t size, int32_t& value) {
  int32_t blockSize = 0;
  const uint8_t* data = archive.ReadBlock(&blockSize);
  if (data == nullptr || blockSize < size) {
    return false;
  }
  // Two-byte values pass through int16_t to keep their sign, so FF FF reads as -1 and not 65535.
  // Bytes past the wanted size are ignored.
  value = size == 4 ? static_cast<int32_t>(GetLE32(data))
                    : static_cast<int16_t>(static_cast<uint16_t>(data[0] | data[1] << 8));
  return true;
}

// The list holds one small archive per change: a block with the sprite number, then one with the
// status. On failure the entries read so far stay in the vector, and the caller discards them.
bool ReadNested(qenArchive& block, std::vector<pendingEntry_t>& entries) {
  qenArchive list;
  if (!block.ReadArchive(list)) {
    return false;
  }
  for (int32_t i = 0; i < list.GetBlockCount(); i++) {
    qenArchive entry;
    pendingEntry_t pending{};
    if (!list.ReadArchive(entry) || !ReadValue(entry, 4, pending.sprite) || !ReadValue(entry, 2, pending.status)) {
      return false;
    }
    entries.push_back(pending);
  }
  return true;
}

bool ReadFlat(const uint8_t* data, int32_t size, std::vector<pendingEntry_t>& entries) {
  if (size < 4) {
    return false;
  }
  // Dividing the size avoids the overflow that multiplying an untested count could cause. A block
  // of 20 bytes allows (20 - 4) / 8 = 2 entries.
  const uint32_t count = GetLE32(data);
  // The count must fit the block: this caps it before it sizes anything.
  if (count > static_cast<uint32_t>(size - 4) / 8) {
    return false;
  }
  entries.reserve(count);
  for (uint32_t k = 0; k < count; k++) {
    const uint8_t* p = data + 4 + 8 * k;
    // The status was widened when written, so its low 16 bits carry the whole value, sign
    // included.
    entries.push_back({static_cast<int32_t>(GetLE32(p)), static_cast<int16_t>(static_cast<uint16_t>(GetLE32(p + 4)))});
  }
  return true;
}

}  // namespace

qenSkarnStatusChanges::~qenSkarnStatusChanges() { delete[] m_pData; }

// The returned pointer holds only until the next Push, which may move the entries to a larger
// array. Capacity goes 0, 128, 256 and so on.
statusChange_s* qenSkarnStatusChanges::Push() {
  if (m_dwLength == m_dwCapacity) {
    auto* grown = new statusChange_s[m_dwCapacity + GROWTH];
    if (m_dwLength > 0) {
      std::memcpy(grown, m_pData, m_dwLength * sizeof(statusChange_s));
    }
    delete[] m_pData;
    m_pData = grown;
    m_dwCapacity += GROWTH;
  }
  statusChange_s* entry = &m_pData[m_dwLength++];
  *entry = statusChange_s{nullptr, STAT_NULL};
  return entry;
}

qenSkarnStatusChanges& StatusChanges() {
  static qenSkarnStatusChanges s_changes;
  return s_changes;
}

statusChange_s* PushStatusChange() { return StatusChanges().Push(); }

qenSkarnSaveVersionFn_t& SaveVersionHook() {
  static qenSkarnSaveVersionFn_t s_hook = SaveManagerVersion;
  return s_hook;
}
qenSkarnSaveVersionFn_t DefaultSaveVersionHook() { return SaveManagerVersion; }

// Asking twice leaves two entries, and both are applied in order, so the later status wins unless
// the first one deleted the sprite.
void qenSkarnObject::Postpone(int status) {
  statusChange_s* entry = PushStatusChange();
  entry->object = this;
  entry->status = static_cast<int16_t>(status);
  m_flags |= AF_POST;
}

// Events and the sequence go at once, but the sprite stays on its list until the stack is applied,
// so a walk in progress is not disturbed.
void qenSkarnObject::PostDestroy() {
  RemoveFromEventQueue();
  KillSEQ();
  Postpone(STAT_FREE);
}

// Events are marked free and not erased, so the container keeps its shape. The type is compared
// too, because a wall or sector can have the same number.
void qenSkarnObject::RemoveFromEventQueue() {
  if (m_pSpriteOwner == nullptr) {
    return;
  }
  const int32_t sprite = static_cast<int32_t>(m_pSpriteOwner->index);
  for (qenSkarnEvent& event : Trigger().Events()) {
    if (!event.bFree && event.index == sprite && event.type == EV_PRIORITY_TYPE_SPRITE) {
      event.bFree = true;
    }
  }
}

void qenSkarnObject::UnlinkLeavingPlayer() {
  // A player who is still active keeps the link, as does one whose object is by now another.
  if (m_pPlayer != nullptr && !m_pPlayer->m_bActive && m_pPlayer->m_pObject == this) {
    m_pPlayer->m_pObject = nullptr;
    m_pPlayer = nullptr;
  }
}

// Deletes at once, unlike PostDestroy. The events are removed first because they are found by the
// number of the sprite that Delete releases.
void qenSkarnObject::Destroy() {
  if (m_pSpriteOwner != nullptr) {
    RemoveFromEventQueue();
  }
  KillSEQ();
  StopSFX(-1, -1);
  if (m_pSpriteOwner != nullptr) {
    m_pSpriteOwner->Delete();
  }
  UnlinkLeavingPlayer();
}

void ProcessStatusChanges() {
  qenSkarnStatusChanges& changes = StatusChanges();
  // The length is read again on each turn, so a change pushed while others are applied is handled
  // in this run too.
  for (uint32_t i = 0; i < changes.Length(); i++) {
    // A copy, since such a push may free the array that a reference would point into.
    const statusChange_s entry = changes[i];
    qenSkarnObject* object = entry.object;
    if (object == nullptr) {
      continue;
    }
    // Cleared before the tests below, so an object whose entry is skipped does not keep the flag.
    object->m_flags = static_cast<uint16_t>(object->m_flags & ~AF_POST);
    sprite_s* sprite = object->m_pSpriteOwner;
    // A sprite an earlier entry deleted is free: deleting it again, or moving it off the
    // free list, would corrupt the lists.
    if (sprite == nullptr || sprite->statnum == STAT_FREE) {
      continue;
    }
    if (entry.status != STAT_FREE) {
      sprite->ChangeStat(entry.status);
      continue;
    }
    object->RemoveFromEventQueue();
    if (object->m_seqState.pSeq != nullptr || object->m_seqState.bPlaying) {
      object->KillSEQ();
    }
    sprite->Delete();
    object->UnlinkLeavingPlayer();
  }
  changes.Clear();
}

void WriteStatusChangeArchive(qenArchive& archive) {
  const qenSkarnStatusChanges& changes = StatusChanges();
  std::vector<uint8_t> bytes;
  bytes.reserve(4096);
  PutLE32(bytes, changes.Length());
  for (uint32_t i = 0; i < changes.Length(); i++) {
    const statusChange_s& entry = changes[i];
    const sprite_s* sprite = entry.object != nullptr ? entry.object->m_pSpriteOwner : nullptr;
    PutLE32(bytes, sprite != nullptr ? sprite->index : 0xffffffffu);
    PutLE32(bytes, static_cast<uint32_t>(static_cast<int32_t>(entry.status)));
  }
  archive.AddBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool ReadStatusChangeArchive(qenArchive& archive) {
  qenSkarnStatusChanges& changes = StatusChanges();
  changes.Clear();
  int32_t size = 0;
  const uint8_t* data = archive.ReadBlock(&size);
  std::vector<pendingEntry_t> entries;
  bool good = data != nullptr;
  if (good) {
    // The save's version picks the layout, as the block itself carries no mark of it.
    if (SaveVersionHook()() < SAVE_VERSION_FLAT_STATUS_CHANGES) {
      qenArchive block;
      good = block.SetView(data, static_cast<uint64_t>(size)) && ReadNested(block, entries);
    } else {
      good = ReadFlat(data, size, entries);
    }
  }
  // All entries are checked before the first is pushed, so a bad one near the end cannot leave
  // half the changes pending.
  for (const pendingEntry_t& entry : entries) {
    if (!good) {
      break;
    }
    // The sign is tested before the cast, and the range before the array is read.
    good = entry.sprite >= 0 && static_cast<uint32_t>(entry.sprite) < qenSkarnLevel::g_nObjects.Length() &&
           qenSkarnLevel::g_nObjects[static_cast<uint32_t>(entry.sprite)] != nullptr && ValidStatus(entry.status);
  }
  if (!good) {
    qenPlatform::cApp->Warning("ReadStatusChangeArchive: damaged status changes\n");
    qenSkarnLevel::Clear();
    return false;
  }
  for (const pendingEntry_t& entry : entries) {
    statusChange_s* change = changes.Push();
    change->object = qenSkarnLevel::g_nObjects[static_cast<uint32_t>(entry.sprite)];
    change->status = static_cast<int16_t>(entry.status);
  }
  return true;
}
