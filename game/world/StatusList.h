#pragma once
// The status lists as the world simulation uses them, and the deferred status changes:
// every sprite sits on one list, and the list decides which per-tic processing its
// object gets. Objects must not leave or change lists while those are walked, so a
// change asked for during a tic is pushed on one global stack (a deletion with the
// pseudo-status STAT_FREE) and applied after the tic's processing, bottom to top.
//
// Threading: game thread only.

#include <cstdint>

#include "game/level/Level.h"

class qenArchive;
class qenSkarnObject;

struct statusChange_s {
  qenSkarnObject* object;
  int16_t status;
};

// The stack of pending changes. It lives as long as the program, grows by 128 entries
// and is emptied, not freed, after each application.
class qenSkarnStatusChanges {
 public:
  static constexpr uint32_t GROWTH = 128;

  qenSkarnStatusChanges() = default;
  ~qenSkarnStatusChanges();
  qenSkarnStatusChanges(const qenSkarnStatusChanges&) = delete;
  qenSkarnStatusChanges& operator=(const qenSkarnStatusChanges&) = delete;

  // A new entry at the top for the caller to fill.
  statusChange_s* Push();
  void Clear() { m_dwLength = 0; }
  uint32_t Length() const { return m_dwLength; }
  uint32_t Capacity() const { return m_dwCapacity; }
  const statusChange_s& operator[](uint32_t i) const { return m_pData[i]; }

 private:
  statusChange_s* m_pData = nullptr;
  uint32_t m_dwCapacity = 0;
  uint32_t m_dwLength = 0;
};

qenSkarnStatusChanges& StatusChanges();
statusChange_s* PushStatusChange();

// Applies and empties the stack (after each tic's processing and when the play loop
// stops). An entry whose sprite an earlier entry of the same application deleted is
// skipped.
void ProcessStatusChanges();

// The save block: u32 count, then per entry the sprite number and the status widened
// with its sign, 4 bytes each, little-endian.
void WriteStatusChangeArchive(qenArchive& archive);
// Reads the next block into the (emptied) stack, in the older nested layout for saves
// below 1.9.7. A damaged block (bad layout, a sprite outside the pool, a status outside
// the lists) is reported, nothing is pushed, the level is cleared and false returned.
bool ReadStatusChangeArchive(qenArchive& archive);

// The version of the save being read, (major << 16) | (minor << 8) | build: the save
// manager's (tests may put another here).
using qenSkarnSaveVersionFn_t = uint32_t (*)();
qenSkarnSaveVersionFn_t& SaveVersionHook();
qenSkarnSaveVersionFn_t DefaultSaveVersionHook();
inline constexpr uint32_t SAVE_VERSION_FLAT_STATUS_CHANGES = 67847;  // 1.9.7
