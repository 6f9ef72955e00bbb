#pragma once
// The status lists as the world simulation uses them, and the deferred status changes:
// every sprite sits on one list, and the list decides which per-tic processing its
// object gets. Objects must not leave or change lists while those are walked, so a
// change asked for during a tic is pushed on one global stack (a deletion with the
// pseudo-status STAT_FREE) and applied after the tic's processing, bottom to top.
//
// Threading: game thread only.

#include <cstdint>

class qenArchive;
class qenSkarnObject;

enum EnumSpriteStat : int16_t {
  STAT_NULL = -1,  // on no list, while a sprite moves between lists
  STAT_DECORATION = 0,
  STAT_FX = 1,
  STAT_EXPLOSIONS = 2,
  STAT_PICKUP = 3,
  STAT_THING = 4,
  STAT_MISSILE = 5,
  STAT_DUDE = 6,
  STAT_ACTIVE = 7,
  STAT_INACTIVE = 8,
  STAT_UNKNOWN8 = 9,
  STAT_MARKER = 10,
  STAT_TRAPS = 11,
  STAT_AMBIENCE = 12,
  STAT_INVISIBLE = 13,
  STAT_ATTACH = 14,
  STAT_DEBRIS = 15,
  STAT_PATHMARKERS = 16,
  // STAT_FREE (1024, Level.h) holds the free sprite slots; as a requested status it
  // deletes the sprite.
};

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
