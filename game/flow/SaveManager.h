#pragma once
// Saved games: sixteen numbered slots and the quick save, stored as files below the
// per-user folder ("saves/save_%02d.sav", "saves/quicksave.sav"). A save is one archive of
// 25 blocks built in a single pass (BuildSave), and a 26th with the sectors the automap
// has seen (older saves lack it); loading reads it back in the same order.
// A load is asked for by a request (the menus, quickload) that the load-game state (state
// 5) carries out on its first tick; the next play-loop start then skips the mode's level
// start, since the save already holds players, bodies and the mode's state.
//
// A save file is outside input: before anything of the running game changes, the image,
// its 25 blocks, the version, the mode class, the game path, the INI name and the object
// count are checked; a block reader that reports damage later ends the load with
// "qenSkarnSaveManagerLocal::LoadGame: damaged save (block %d)", the level and its objects
// cleared, and LoadGame gives false.
//
// Threading: the thread that runs the tics (the console commands run between frames);
// no lock.

#include <cstdint>

#include "engine/common/Str.h"
#include "game/core/PlayState.h"

class qenArchive;

// Slot -1 is the quick save, 0..15 the numbered slots.
class qenSkarnSaveManager {
 public:
  static constexpr int32_t QUICKSAVE_SLOT = -1;
  static constexpr int32_t NUM_SLOTS = 16;
  // SlotExists when it cannot tell.
  static constexpr int32_t SLOT_UNKNOWN = 0xFF;

  virtual ~qenSkarnSaveManager() = default;

  // Clears the pending load and makes sure the saves folder exists.
  virtual void Init() = 0;
  // 1 with a save file in the slot, 0 without, SLOT_UNKNOWN for an invalid slot or a
  // folder that cannot be listed.
  virtual int32_t SlotExists(int32_t slot) = 0;
  // Numbered slots only, when CanSave.
  virtual bool SaveGame(int32_t slot, const char* description) = 0;
  virtual bool QuickSave() = 0;
  // The save with the description "Network Save" in a new heap block (delete[] by the
  // caller); its size, or 0 (and null) when saving is not allowed.
  virtual int32_t SaveToMemory(uint8_t** out) = 0;
  // Reads the slot's save and restores the game; false when it could not be read or was
  // damaged (nothing changed, or the level cleared).
  virtual bool LoadGame(int32_t slot) = 0;
  virtual void QuickLoad() = 0;
  virtual void RequestLoad(int32_t slot) = 0;
  // -1 when the save may be loaded, else the code of the first failed test: 0 invalid
  // slot, 1 missing or unreadable, 2 neither 25 nor 26 blocks, 6 other packages (developer off), 3
  // not "QSAV", 4 other byte order, 5 older than 1.8.6.
  virtual int32_t LoadSaveHeader(int32_t slot) = 0;
  virtual bool DeleteSave(int32_t slot) = 0;
  // The slot's description, or "<Empty>".
  virtual qenStr GetSlotDescription(int32_t slot) = 0;
  virtual qenStr GetSaveFolder() = 0;
  virtual bool IsLoadPending() = 0;
  virtual void ClearPendingLoad() = 0;
  virtual int32_t GetPendingSlot() = 0;
  // In the play loop, no network game, fewer than two players, a living single-player
  // hero, and authority (no demo playing back).
  virtual bool CanSave() = 0;
};

class qenSkarnSaveManagerLocal final : public qenSkarnSaveManager {
 public:
  // The version written into saves (qenSkarnSaveVersion, game/core/PlayState.h).
  static constexpr int32_t VERSION_MAJOR = qenSkarnSaveVersion::CURRENT_MAJOR;
  static constexpr int32_t VERSION_MINOR = qenSkarnSaveVersion::CURRENT_MINOR;
  static constexpr int32_t VERSION_BUILD = qenSkarnSaveVersion::CURRENT_BUILD;
  // Saves below this are refused (1.8.6); below 1.9.7 the blocks use their older layouts.
  static constexpr uint32_t OLDEST_VERSION = 67590;
  static constexpr uint32_t FLAT_LAYOUT_VERSION = 67847;
  static constexpr int32_t NUM_BLOCKS = 25;

  void Init() override;
  int32_t SlotExists(int32_t slot) override;
  bool SaveGame(int32_t slot, const char* description) override;
  bool QuickSave() override;
  int32_t SaveToMemory(uint8_t** out) override;
  bool LoadGame(int32_t slot) override;
  void QuickLoad() override;
  void RequestLoad(int32_t slot) override;
  int32_t LoadSaveHeader(int32_t slot) override;
  bool DeleteSave(int32_t slot) override;
  qenStr GetSlotDescription(int32_t slot) override;
  qenStr GetSaveFolder() override;
  bool IsLoadPending() override { return m_bLoadPending; }
  void ClearPendingLoad() override;
  int32_t GetPendingSlot() override { return m_nPendingSlot; }
  bool CanSave() override;

  // The per-user folder and name joined as a path of the platform (one separator between
  // folders).
  static qenStr BuildUserPath(const char* name);
  // The slot's file name relative to the per-user folder; empty for an invalid slot.
  static qenStr SlotFileName(int32_t slot);
  // Builds the save with the description and writes it to path (relative names resolve
  // below the per-user folder).
  bool WriteSaveFile(const char* description, const char* path);
  // The save image of the running game.
  void BuildSave(qenArchive& save, const char* description);
  // Restores the game from a save image of size bytes (the load's steps, checks first).
  bool RestoreSave(const uint8_t* data, int64_t size);

  bool m_bLoadPending = false;
  // Why the last LoadGame failed (empty after a success).
  qenStr m_loadError;
  int32_t m_nPendingSlot = -1;

  // The version of the save being written or read (the ground floor's, which the block
  // readers below read).
  uint32_t CombinedVersion() const { return qenSkarnGame::g_saveVersion.Combined(); }
};

// The load page's text for a LoadSaveHeader result (0-6); "" for any other.
const char* SaveHeaderText(int32_t result);

// The one save manager.
qenSkarnSaveManagerLocal& SaveManager();

// Tests: the manager's fields back at their start values.
void ResetSaveManager();
