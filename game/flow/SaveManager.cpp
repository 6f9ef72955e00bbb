/*
 * Writes, checks and restores save games in numbered slots and a quicksave slot, kept as files
 * under the user folder. Saving passes CanSave, builds an archive and puts it on disk or in a
 * memory buffer. Loading has two steps: a request records the slot and sets the pending game
 * state, while LoadGame reads the slot's file and hands its bytes to RestoreSave. LoadSaveHeader
 * checks a file without restoring it, and the quickload command calls it before making a request.
 * One shared manager object holds the pending slot, the pending flag and the last load error.
 */
#include "game/flow/SaveManager.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/framework/Archive.h"
#include "engine/framework/interface/Cmd.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/network/Network.h"
#include "engine/platform/ConfigFile.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/DeveloperMessages.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/core/GameSettings.h"

namespace {

constexpr const char* EMPTY_SLOT = "<Empty>";
constexpr const char* SAVE_FOLDER = "saves";

bool ValidSlot(int32_t slot) { return slot >= -1 && slot < qenSkarnSaveManager::NUM_SLOTS; }

// The file-name part of a slot's save ("save_03.sav", "quicksave.sav").
qenStr SlotBaseName(int32_t slot) {
  return slot == qenSkarnSaveManager::QUICKSAVE_SLOT ? qenStr("quicksave.sav") : qenStr(qenStr::Format("save_%02d.sav", slot));
}

// The whole save file of a slot; empty when it cannot be read.
struct saveData_t {
  // The deleter is std::free, not delete, because the buffer comes from the platform's ReadFile.
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
  int64_t size = 0;
};

saveData_t ReadSlot(int32_t slot) {
  saveData_t data;
  const qenStr name = qenSkarnSaveManagerLocal::SlotFileName(slot);
  if (name.IsEmpty()) {
    return data;
  }
  const qenStr path = qenSkarnSaveManagerLocal::BuildUserPath(name.c_str());
  uint8_t* bytes = nullptr;
  const int64_t size = qenPlatform::cFile->ReadFile(path.c_str(), &bytes);
  data.bytes.reset(bytes);
  // A failed read, an empty file and a null buffer all end as size 0, so callers test only the
  // size.
  data.size = size > 0 && bytes != nullptr ? size : 0;
  return data;
}

bool NoStateChangePending() {
  return qenSkarnGame::g_pendingGameState == GAMESTATE_NONE;
}

// Loads nothing itself: it records the slot and asks for the load state. Callers first check that
// no state change is pending, since this would overwrite it.
void RequestLoadOf(qenSkarnSaveManagerLocal& manager, int32_t slot) {
  manager.m_nPendingSlot = slot;
  manager.m_bLoadPending = true;
  qenSkarnGame::g_pendingGameState = GAMESTATE_LOADGAME;
}

}  // namespace

qenSkarnSaveManagerLocal& SaveManager() {
  static qenSkarnSaveManagerLocal s_manager;
  return s_manager;
}

void ResetSaveManager() {
  // Assigns over the one static object, so references already taken from SaveManager() stay valid
  // and see the reset values.
  SaveManager() = qenSkarnSaveManagerLocal();
  qenSkarnGame::g_saveVersion = qenSkarnSaveVersion();
}

qenStr qenSkarnSaveManagerLocal::BuildUserPath(const char* name) {
  return qenPlatform::UserFolderPath(name);
}

// Gives a path relative to the user folder, such as "saves/save_03.sav" for slot 3, or an empty
// string for a slot out of range.
qenStr qenSkarnSaveManagerLocal::SlotFileName(int32_t slot) {
  if (!ValidSlot(slot)) {
    return qenStr();
  }
  return qenStr(qenStr::Format("%s/%s", SAVE_FOLDER, SlotBaseName(slot).c_str()));
}

void qenSkarnSaveManagerLocal::Init() {
  const qenStr folder = GetSaveFolder();
  m_bLoadPending = false;
  qenPlatformFile* file = qenPlatform::cFile;
  if (!file->DirectoryExists(folder.c_str()) && !file->MakeDirectory(folder.c_str())) {
    // Saving stays allowed: the folder may appear later, and a failed write says so.
    qenSkarnDeveloperMessages::Warning("Couldn't create %s. No save games will be stored.\n", folder.c_str());
  }
}

qenStr qenSkarnSaveManagerLocal::GetSaveFolder() { return BuildUserPath(SAVE_FOLDER); }

// Looks for the slot's file by listing the save folder, matching the name case-sensitively. Gives
// 1 when found, 0 when not, and SLOT_UNKNOWN for a bad slot or a folder that can't be opened;
// callers compare with 1, so unknown counts as absent.
int32_t qenSkarnSaveManagerLocal::SlotExists(int32_t slot) {
  if (!ValidSlot(slot)) {
    return SLOT_UNKNOWN;
  }
  qenPlatformFile* file = qenPlatform::cFile;
  if (!file->OpenDirectory(GetSaveFolder().c_str())) {
    return SLOT_UNKNOWN;
  }
  const qenStr wanted = SlotBaseName(slot);
  int32_t found = 0;
  while (file->ReadDirectory()) {
    if (std::strcmp(file->GetEntryName().c_str(), wanted.c_str()) == 0) {
      found = 1;
      break;
    }
  }
  file->CloseDirectory();
  return found;
}

// Needs the play loop, no network game, fewer than two players and authority, which demo playback
// takes away. A dead local player blocks saving only in the single-player mode.
bool qenSkarnSaveManagerLocal::CanSave() {
  if (qenSkarnGame::g_currentGameState != GAMESTATE_PLAYLOOP || qenNetwork::InNetworkGame()) {
    return false;
  }
  qenSkarnPlayerMgr* players = PlayerMgr();
  if (players == nullptr || players->GetNumPlayers() >= 2) {
    return false;
  }
  if (qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER) {
    const qenSkarnPlayer* hero = players->GetLocalPlayer(0);
    if (hero != nullptr && (hero->m_flags & PF_DEAD) != 0) {
      return false;
    }
  }
  return HasAuthority();
}

bool qenSkarnSaveManagerLocal::SaveGame(int32_t slot, const char* description) {
  // Slot -1 passes ValidSlot but is refused here, so this method writes numbered slots only.
  if (slot < 0 || slot >= NUM_SLOTS || !CanSave()) {
    return false;
  }
  return WriteSaveFile(description, SlotFileName(slot).c_str());
}

bool qenSkarnSaveManagerLocal::QuickSave() {
  return CanSave() && WriteSaveFile("Quicksave", SlotFileName(QUICKSAVE_SLOT).c_str());
}

// On success the caller owns the buffer and must release it with delete[]. When saving is not
// allowed, the pointer is null and the result 0.
int32_t qenSkarnSaveManagerLocal::SaveToMemory(uint8_t** out) {
  *out = nullptr;
  if (!CanSave()) {
    return 0;
  }
  qenArchive save;
  BuildSave(save, "Network Save");
  const int32_t size = save.GetSize();
  *out = new uint8_t[static_cast<size_t>(size)];
  std::memcpy(*out, save.GetData(), static_cast<size_t>(size));
  return size;
}

// Does not test CanSave; SaveGame and QuickSave do that first. The result is that of the file
// write.
bool qenSkarnSaveManagerLocal::WriteSaveFile(const char* description, const char* path) {
  qenArchive save;
  BuildSave(save, description);
  qenStr target(path != nullptr ? path : "");
  // A leading slash or backslash keeps the path as given; "saves/save_03.sav" is placed under the
  // user folder instead.
  const bool absolute = !target.IsEmpty() && (target[0] == '/' || target[0] == '\\');
  if (!absolute) {
    target = BuildUserPath(target.c_str());
  }
  return save.WriteToFile(target.c_str());
}

// Restores at once, without the checks of LoadSaveHeader. m_loadError is cleared first, so a text
// left by an earlier failure does not outlast a new attempt.
bool qenSkarnSaveManagerLocal::LoadGame(int32_t slot) {
  m_loadError = "";
  const saveData_t data = ReadSlot(slot);
  if (data.size == 0) {
    m_loadError = qenStr::Format("qenSkarnSaveManagerLocal::LoadGame: cannot read save slot %d", slot);
    qenPlatform::cApp->Warning("%s\n", m_loadError.c_str());
    return false;
  }
  return RestoreSave(data.bytes.get(), data.size);
}

void qenSkarnSaveManagerLocal::QuickLoad() {
  if (NoStateChangePending()) {
    RequestLoadOf(*this, QUICKSAVE_SLOT);
  }
}

// Ignores the request silently when a state change is pending, the slot is not a numbered one, or
// a network game or a second player is present.
void qenSkarnSaveManagerLocal::RequestLoad(int32_t slot) {
  if (!NoStateChangePending() || slot < 0 || slot >= NUM_SLOTS) {
    return;
  }
  qenSkarnPlayerMgr* players = PlayerMgr();
  if (qenNetwork::InNetworkGame() || (players != nullptr && players->GetNumPlayers() >= 2)) {
    return;
  }
  RequestLoadOf(*this, slot);
}

void qenSkarnSaveManagerLocal::ClearPendingLoad() {
  m_bLoadPending = false;
  m_nPendingSlot = -1;
}

// Gives -1 for a loadable save, otherwise the code of the first check that fails; SaveHeaderText
// turns the codes into text, so the two must stay in step.
int32_t qenSkarnSaveManagerLocal::LoadSaveHeader(int32_t slot) {
  if (!ValidSlot(slot)) {
    return 0;
  }
  if (SlotExists(slot) != 1) {
    return 1;
  }
  // Declared before the archive, so the bytes are released only after the archive that views them
  // is destroyed.
  const saveData_t data = ReadSlot(slot);
  if (data.size == 0) {
    return 1;
  }
  qenArchive save;
  if (!save.SetView(data.bytes.get(), static_cast<uint64_t>(data.size))) {
    return 1;
  }
  if (save.GetBlockCount() != NUM_BLOCKS && save.GetBlockCount() != NUM_BLOCKS + 1) {
    return 2;
  }
  int32_t size = 0;
  const uint8_t* block = nullptr;
  // Developer mode skips the package key check. It runs before the header check, so a file failing
  // both reports 6, not 3.
  if (!cvarDeveloper.GetBool()) {
    const qenStr key = qen::cPakFile != nullptr ? qen::cPakFile->GetArchiveKey() : qenStr();
    block = save.GetBlockData(3, &size);
    // strcmp needs a terminator inside the block, or it would read past its end; memchr proves
    // there is one.
    if (block == nullptr || !std::memchr(block, 0, static_cast<size_t>(size)) ||
        std::strcmp(reinterpret_cast<const char*>(block), key.c_str()) != 0) {
      return 6;
    }
  }
  block = save.GetBlockData(0, &size);
  // Five bytes are compared: the four letters and their terminating zero.
  if (block == nullptr || size < 5 || std::memcmp(block, "QSAV", 5) != 0) {
    return 3;
  }
  block = save.GetBlockData(1, &size);
  // This is the number 8 as a little-endian 32-bit integer. A big-endian layout would be 0, 0, 0,
  // 8 and gives result 4.
  static const uint8_t kByteOrder[4] = {8, 0, 0, 0};
  if (block == nullptr || size < 4 || std::memcmp(block, kByteOrder, 4) != 0) {
    return 4;
  }
  // The identity's blocks 5, 6 and 7: major, minor, build; a damaged identity is too old
  // to tell.
  qenArchive identity;
  save.SetCurrentBlock(3);
  int64_t version = 0;
  if (save.ReadArchive(identity) && identity.GetBlockCount() >= 8) {
    for (int32_t part = 5; part < 8; part++) {
      const uint8_t* value = identity.GetBlockData(part, &size);
      if (value == nullptr || size < 4) {
        // Drops the parts already added, so a half-read version is not compared as if it were
        // whole.
        version = 0;
        break;
      }
      int32_t v = 0;
      std::memcpy(&v, value, sizeof(v));
      // Packs the parts in base 256, most significant first: 1, 2, 3 becomes (1 * 256 + 2) * 256 +
      // 3 = 66051.
      version = version * 256 + v;
    }
  }
  if (version < OLDEST_VERSION) {
    return 5;
  }
  return -1;
}

bool qenSkarnSaveManagerLocal::DeleteSave(int32_t slot) {
  // Without this check a bad slot's empty file name would still be turned into a user path and
  // passed to RemoveFile.
  if (!ValidSlot(slot)) {
    return false;
  }
  return qenPlatform::cFile->RemoveFile(BuildUserPath(SlotFileName(slot).c_str()).c_str());
}

qenStr qenSkarnSaveManagerLocal::GetSlotDescription(int32_t slot) {
  if (SlotExists(slot) != 1) {
    return qenStr(EMPTY_SLOT);
  }
  const saveData_t data = ReadSlot(slot);
  qenArchive save;
  // A short or damaged file is an empty slot: one bad file must not break the load page.
  if (data.size == 0 || !save.SetView(data.bytes.get(), static_cast<uint64_t>(data.size)) ||
      save.GetBlockCount() <= 7) {
    return qenStr(EMPTY_SLOT);
  }
  int32_t size = 0;
  const uint8_t* text = save.GetBlockData(7, &size);
  // Text that is empty or lacks a terminator within the block also shows as an empty slot.
  if (text == nullptr || size <= 0 || text[0] == '\0' || !std::memchr(text, 0, static_cast<size_t>(size))) {
    return qenStr(EMPTY_SLOT);
  }
  return qenStr(reinterpret_cast<const char*>(text));
}

// ---------------------------------------------------------------------------------------
// Console commands.

namespace {

void Cmd_QuickSave_f() {
  qenSkarnSaveManagerLocal& manager = SaveManager();
  // The message is sent only once the write has succeeded; a refused or failed quick save shows
  // nothing here.
  if (manager.CanSave() && manager.QuickSave()) {
    if (qenSkarnPlayerMgr* players = PlayerMgr()) {
      players->BroadcastMessage("Quick saved...");
    }
  }
}

void Cmd_QuickLoad_f() {
  qenSkarnPlayerMgr* players = PlayerMgr();
  if (qenNetwork::InNetworkGame() || (players != nullptr && players->GetNumPlayers() >= 2)) {
    return;
  }
  qenSkarnSaveManagerLocal& manager = SaveManager();
  // The same check as the load page: a damaged quick save is never handed to the loader.
  const int32_t header = manager.LoadSaveHeader(qenSkarnSaveManager::QUICKSAVE_SLOT);
  if (header == -1) {
    // A sound save is dropped without a message when another state change is already pending.
    if (NoStateChangePending()) {
      RequestLoadOf(manager, qenSkarnSaveManager::QUICKSAVE_SLOT);
    }
    return;
  }
  if (players != nullptr) {
    // Result 1 gets its own wording, since a quicksave that was never made is an ordinary case;
    // other failures use the shared texts.
    players->BroadcastMessage(header == 1 ? "Quickload empty" : SaveHeaderText(header));
  }
}

}  // namespace

const char* SaveHeaderText(int32_t result) {
  switch (result) {
    case 0:
      return "Tried loading save from from invalid slot.";
    case 1:
      return "Save slot doesn't exist or failed to read file.";
    case 2:
      return "Save file has too many or too few segments.";
    case 3:
      return "Invalid save header.";
    case 4:
      return "Save made on different operating system than target program.";
    case 5:
      return "Save too old to load.";
    case 6:
      return "Save's game files don't match currently loaded ones.";
    // Also reached by -1, the success result, which has no text.
    default:
      return "";
  }
}

QEN_COMMAND(quicksave, Cmd_QuickSave_f);
QEN_COMMAND(quickload, Cmd_QuickLoad_f);
