// The save image: 25 blocks written in one pass and read back in the same order. The
// header (0-4) identifies file, byte order, time, package set and program; the rest is the
// state of the engine clock and random generators, the game globals, the mode, the level,
// the objects, the players, scripts, status changes, AI and triggers. A 26th block of our
// own keeps the sectors the automap has seen; a save without it loads with nothing seen.
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/common/Assert.h"
#include "engine/common/vectors/BufferStream.h"
#include "engine/common/Dict.h"
#include "engine/framework/Archive.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/base/Exception.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/math/Random.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkObjectPool.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptManager.h"
#include "engine/social/SocialInterfaces.h"
#include "engine/social/SocialManager.h"
#include "game/flow/Game.h"
#include "game/core/GameSettings.h"
#include "game/flow/GameStateLoop.h"
#include "game/core/PlayState.h"
#include "game/flow/SaveManager.h"
#include "game/flow/Snapshot.h"
#include "game/gameMode/GameMode.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelArchive.h"
#include "game/level/LevelInfo.h"
#include "game/player/Achievements.h"
#include "game/player/Player.h"
#include "game/flow/SavePlayers.h"
#include "game/player/PlayerMgr.h"
#include "game/resources/INI.h"
#include "game/world/AI.h"
#include "game/world/Object.h"
#include "game/world/StatusList.h"
#include "game/world/Trigger.h"
#include "game/core/GamePath.h"

#include <angelscript.h>

namespace {

// The script module may leave either hook out. A save made without the first holds an empty script
// archive, and a load without the second skips the script state.
constexpr const char* SERIALIZE_HOOK = "void OnSerialize(qDict& out)";
constexpr const char* DESERIALIZE_HOOK = "void OnDeserialize(qDict& in)";
// A save's mode object must name one of these classes. FirstDamagedBlock compares the name before
// RestoreSave lets the archive build the object, so a new mode class has to be added here or its
// saves are refused.
constexpr const char* MODE_CLASSES[] = {"qenGameModeSP", "qenGameModeCooperative", "qenGameModeSB", "qenGameModeTeam"};

// Block numbers of the top level.
enum saveBlock_e : int32_t {
  // The values are positions in the archive and not stored tags, so they must follow the order in
  // which BuildSave adds its blocks. A block inserted in the middle would shift the later ones and
  // make existing saves misread.
  BLOCK_MAGIC = 0,
  BLOCK_BYTE_ORDER,
  BLOCK_TIME,
  BLOCK_PACKAGES,
  BLOCK_IDENTITY,
  BLOCK_RANDOM,
  BLOCK_CLOCK,
  BLOCK_DESCRIPTION,
  BLOCK_LEVEL_TICS,
  BLOCK_GAME_PATH,
  BLOCK_GAME_MODE,
  BLOCK_MODE_OBJECT,
  BLOCK_DIFFICULTY,
  BLOCK_GAME_SEED,
  BLOCK_LEVEL_INFO,
  BLOCK_INI,
  BLOCK_LEVEL,
  BLOCK_OBJECTS,
  BLOCK_CHEATS,
  BLOCK_ACHIEVEMENTS,
  BLOCK_PLAYERS,
  BLOCK_SCRIPT,
  BLOCK_STATUS_CHANGES,
  BLOCK_AI,
  BLOCK_TRIGGERS,
  // This equals NUM_BLOCKS (25), so a save holds the block exactly when its block count is greater
  // than this value.
  BLOCK_SEEN_SECTORS,
};

// The bytes go out low byte first on any host, as Int32At expects: 67847 (0x00010907) becomes 07
// 09 01 00. The cast to unsigned gives negative values a plain bit pattern, so -1 becomes four FF
// bytes.
void AddInt32(qenArchive& archive, int32_t value) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; i++) {
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
  archive.AddBlock(bytes, 4);
}

// The terminating zero is stored with the text because TextBlock refuses a block without one. Null
// is written as an empty text, which still takes up a block and keeps the later block numbers in
// place.
void AddText(qenArchive& archive, const char* text) {
  const char* value = text != nullptr ? text : "";
  archive.AddBlock(value, static_cast<int32_t>(std::strlen(value) + 1));
}

// The caller must have made sure that four bytes are there. The top byte is widened to unsigned
// first, since shifting a byte of 0x80 or more by 24 as an int would overflow.
int32_t Int32At(const uint8_t* bytes) {
  return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

// Gives null when there is no script manager, no module or no function of exactly this
// declaration. Callers take null to mean that the hook is absent, not that something failed.
AngelScript::asIScriptFunction* ModuleFunction(const char* declaration) {
  qenScriptManager* scripts = qen::cScriptManager;
  AngelScript::asIScriptModule* module = scripts != nullptr ? scripts->GetModule() : nullptr;
  return module != nullptr ? module->GetFunctionByDecl(declaration) : nullptr;
}

// Runs a module function that takes the dictionary by reference.
void CallDictFunction(AngelScript::asIScriptFunction* function, qenDict& dict) {
  qenScriptManager* scripts = qen::cScriptManager;
  // If the call cannot be prepared, the dictionary stays as the caller passed it and no error is
  // reported.
  if (!scripts->Prepare(function)) {
    return;
  }
  // The hook works on the caller's dictionary through its address, so the dictionary has to live
  // until Execute returns.
  scripts->GetContext()->SetArgAddress(0, &dict);
  scripts->Execute();
}

// The record of a fresh object: what an empty slot of the pool (an entry without an
// object) is saved as, and the least bytes a record of the stream can take, so a count is
// checked against the bytes left before the pool grows.
const std::vector<uint8_t>& EmptySlotRecord() {
  // Built on the first call and then kept. ReadObjects compares raw bytes with this record, so a
  // fresh object must write the same bytes when saving and when loading; a value that differs from
  // run to run would make empty slots read as objects.
  static const std::vector<uint8_t> s_record = [] {
    qenSkarnObject object;
    qenBufferStreamGrowable stream;
    object.WriteArchive(stream);
    const uint8_t* bytes = stream.GetBuffer();
    return std::vector<uint8_t>(bytes, bytes + stream.GetOffset());
  }();
  return s_record;
}

uint64_t ShortestObjectRecord() {
  // Never 0, because FirstDamagedBlock divides by it.
  return EmptySlotRecord().empty() ? 1 : EmptySlotRecord().size();
}

// A block's text: null unless the block holds a zero byte.
const char* TextBlock(const qenArchive& save, int32_t block) {
  int32_t size = 0;
  const uint8_t* data = save.GetBlockData(block, &size);
  // The zero may stand before the end of the block, since padding can follow the text. The search
  // is bounded by the block size, so a returned string ends inside the block; the pointer refers
  // to the save's own data and is not a copy.
  return data != nullptr && size > 0 && std::memchr(data, 0, static_cast<size_t>(size)) != nullptr
             ? reinterpret_cast<const char*>(data)
             : nullptr;
}

// A nested archive of at least `count` int32 blocks.
bool Int32Archive(const qenArchive& save, int32_t block, int32_t count, int32_t* out) {
  int32_t size = 0;
  const uint8_t* data = save.GetBlockData(block, &size);
  qenArchive inner;
  // Blocks beyond the wanted count are ignored, so an archive with more values still passes.
  if (data == nullptr || !inner.SetView(data, static_cast<uint64_t>(size)) || inner.GetBlockCount() < count) {
    return false;
  }
  for (int32_t i = 0; i < count; i++) {
    int32_t valueSize = 0;
    const uint8_t* value = inner.GetBlockData(i, &valueSize);
    if (value == nullptr || valueSize < 4) {
      return false;
    }
    // A null out only checks the archive. When a later value is bad, the earlier ones have already
    // been stored, so callers that write straight into game state need the check to have passed
    // beforehand.
    if (out != nullptr) {
      out[i] = Int32At(value);
    }
  }
  return true;
}

bool Int32Block(const qenArchive& save, int32_t block, int32_t& out) {
  int32_t size = 0;
  const uint8_t* data = save.GetBlockData(block, &size);
  // Only too few bytes count as damage, since padding can make the block longer than the value. On
  // failure out keeps its old value.
  if (data == nullptr || size < 4) {
    return false;
  }
  out = Int32At(data);
  return true;
}

bool NestedArchive(const qenArchive& save, int32_t block, qenArchive& out) {
  int32_t size = 0;
  const uint8_t* data = save.GetBlockData(block, &size);
  return data != nullptr && out.SetView(data, static_cast<uint64_t>(size));
}

// Accepts a bare file name only: "game.ini" passes, while "../game.ini", "C:game.ini" and an empty
// name do not. Null is refused too, so the result of TextBlock can be passed in directly.
bool PlainFileName(const char* name) {
  return name != nullptr && name[0] != '\0' && std::strpbrk(name, "/\\:") == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

// The automap's seen sectors: the sector count (int32, low byte first), then one byte per
// sector, 1 when seen.
void AddSeenSectors(qenArchive& save) {
  const uint32_t count = qenSkarnLevel::g_nSectors.Length();
  std::vector<uint8_t> bytes(4 + count);
  for (int i = 0; i < 4; i++) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
  }
  for (uint32_t i = 0; i < count; i++) {
    bytes[4 + i] = qenSkarnLevel::g_nSectors[i].bSeen ? 1 : 0;
  }
  save.AddBlock(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The block's sector count, or -1 when its size (padded to 8 bytes) does not fit it.
int32_t SeenSectorCount(const qenArchive& save) {
  int32_t size = 0;
  const uint8_t* data = save.GetBlockData(BLOCK_SEEN_SECTORS, &size);
  if (data == nullptr || size < 4) {
    return -1;
  }
  const int32_t count = Int32At(data);
  const int64_t needed = 4 + static_cast<int64_t>(count);
  // The size must hold the count and flags with fewer than 8 bytes to spare. For 3 sectors 7 bytes
  // are needed: a padded block of 8 passes, one of 16 does not. The sum is made in 64 bits so that
  // a huge count cannot overflow it.
  return count >= 0 && size >= needed && size < needed + 8 ? count : -1;
}

// False when the block was written for a level of another sector count.
bool ReadSeenSectors(const qenArchive& save) {
  // A save without the block is not damaged; the flags stay as the level read left them.
  if (save.GetBlockCount() <= BLOCK_SEEN_SECTORS) {
    return true;
  }
  const uint32_t count = qenSkarnLevel::g_nSectors.Length();
  // The comparison is with the level now in memory, so this must run after the level block has
  // been read. It also catches the -1 of a malformed block.
  if (SeenSectorCount(save) != static_cast<int32_t>(count)) {
    return false;
  }
  // Skips the four count bytes. The data cannot be null here, because SeenSectorCount has just
  // accepted the same block.
  const uint8_t* flags = save.GetBlockData(BLOCK_SEEN_SECTORS, nullptr) + 4;
  for (uint32_t i = 0; i < count; i++) {
    qenSkarnLevel::g_nSectors[i].bSeen = flags[i] != 0;
  }
  return true;
}

// The checks that need no block reader, made before anything of the running game changes.
// Returns the first damaged block, or -1.
int32_t FirstDamagedBlock(const qenArchive& save) {
  const int32_t blocks = save.GetBlockCount();
  // The block count is also the number of the first missing block: a save with 20 blocks holds 0
  // to 19, so block 20 is reported.
  if (blocks < qenSkarnSaveManagerLocal::NUM_BLOCKS) {
    return blocks;
  }
  if (blocks > qenSkarnSaveManagerLocal::NUM_BLOCKS + 1) {
    return BLOCK_MAGIC;
  }
  // Only the block's own size and count are compared here. Whether the count fits the level is
  // known once the level is read, in ReadSeenSectors.
  if (blocks > BLOCK_SEEN_SECTORS && SeenSectorCount(save) < 0) {
    return BLOCK_SEEN_SECTORS;
  }
  int32_t version[8] = {};
  // Entries 5, 6 and 7 are major, minor and build. The text entries of the archive are read as
  // numbers too, and those values go unused. Each version part must fit one byte, because the
  // parts are packed into one number below: 1.9.7 gives 65536 + 2304 + 7 = 67847.
  if (!Int32Archive(save, BLOCK_IDENTITY, 8, version) || version[5] < 0 || version[5] > 0xFF || version[6] < 0 ||
      version[6] > 0xFF || version[7] < 0 || version[7] > 0xFF) {
    return BLOCK_IDENTITY;
  }
  const uint32_t combined = static_cast<uint32_t>(version[5] << 16 | version[6] << 8 | version[7]);
  int32_t size = 0;
  // RestoreSave reads eight bytes from this block without another test.
  if (save.GetBlockData(BLOCK_RANDOM, &size) == nullptr || size < 8) {
    return BLOCK_RANDOM;
  }
  if (!Int32Archive(save, BLOCK_CLOCK, 7, nullptr)) {
    return BLOCK_CLOCK;
  }
  int32_t value = 0;
  if (!Int32Block(save, BLOCK_LEVEL_TICS, value)) {
    return BLOCK_LEVEL_TICS;
  }
  const char* path = TextBlock(save, BLOCK_GAME_PATH);
  // The path "/" is accepted as it stands; any other has to pass IsConfinedName.
  if (path == nullptr || (std::strcmp(path, "/") != 0 && !qenSkarnGame::IsConfinedName(path))) {
    return BLOCK_GAME_PATH;
  }
  // The range matters because RestoreSave casts the number straight to the mode enumeration.
  if (!Int32Block(save, BLOCK_GAME_MODE, value) || value < 0 || value >= QEN_NUM_GAME_MODES) {
    return BLOCK_GAME_MODE;
  }
  qenArchive mode;
  const char* modeClass = nullptr;
  if (NestedArchive(save, BLOCK_MODE_OBJECT, mode) && mode.GetBlockCount() >= 2) {
    modeClass = TextBlock(mode, 0);
  }
  bool knownMode = false;
  for (const char* name : MODE_CLASSES) {
    knownMode = knownMode || (modeClass != nullptr && std::strcmp(modeClass, name) == 0);
  }
  // The name must be in the list and also registered as a runtime class. An unknown or missing
  // name ends the test before Find is called, so Find does not see null.
  if (!knownMode || qenRuntimeClass::Find(modeClass) == nullptr) {
    return BLOCK_MODE_OBJECT;
  }
  if (!Int32Archive(save, BLOCK_DIFFICULTY, qenSkarnGame::NUMSKILLTYPES, nullptr)) {
    return BLOCK_DIFFICULTY;
  }
  if (!Int32Block(save, BLOCK_GAME_SEED, value)) {
    return BLOCK_GAME_SEED;
  }
  if (!PlainFileName(TextBlock(save, BLOCK_INI))) {
    return BLOCK_INI;
  }
  // In the flat layout the object count is a number from the file, so it is held against the bytes
  // that follow it before the pool is sized. If the shortest record took 100 bytes, a block of
  // 1004 could hold at most 10 objects. A negative count turns into a huge unsigned one and fails
  // as well.
  if (combined >= qenSkarnSaveManagerLocal::FLAT_LAYOUT_VERSION) {
    const uint8_t* objects = save.GetBlockData(BLOCK_OBJECTS, &size);
    if (objects == nullptr || size < 4 ||
        static_cast<uint64_t>(static_cast<uint32_t>(Int32At(objects))) > (static_cast<uint64_t>(size) - 4) / ShortestObjectRecord()) {
      return BLOCK_OBJECTS;
    }
  } else {
    // The older layout has no stored count; ReadObjects takes the number of nested blocks instead,
    // so it is enough that the archive opens.
    qenArchive objects;
    if (!NestedArchive(save, BLOCK_OBJECTS, objects)) {
      return BLOCK_OBJECTS;
    }
  }
  if (!Int32Archive(save, BLOCK_CHEATS, 2, nullptr)) {
    return BLOCK_CHEATS;
  }
  qenArchive script;
  if (!NestedArchive(save, BLOCK_SCRIPT, script)) {
    return BLOCK_SCRIPT;
  }
  // Level info, level, achievements, players, status changes, AI and triggers have no test here.
  // Their readers report damage during RestoreSave, when the running game has already been
  // changed.
  return -1;
}

// Reports a damaged block; with clearLevel the half-read level and its objects go too.
bool Damaged(int32_t block, bool clearLevel = true) {
  // The result is false in every case, so a caller can report the block and leave in one
  // statement. The text stays in m_loadError after the warning is printed.
  qenSkarnSaveManagerLocal& manager = SaveManager();
  manager.m_loadError = qenStr::Format("qenSkarnSaveManagerLocal::LoadGame: damaged save (block %d)", block);
  qenPlatform::cApp->Warning("%s\n", manager.m_loadError.c_str());
  if (clearLevel) {
    qenSkarnLevel::Clear();
    // The players block may have been read already: no record keeps a freed body.
    for (uint32_t id = 0; id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); id++) {
      if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
        player->m_pObject = nullptr;
      }
    }
  }
  return false;
}

// Moves the cursor so the next sequential read takes that block.
qenArchive& At(qenArchive& save, int32_t block) {
  // The cursor names the block read last and a sequential read takes the one after it, so reading
  // block 11 needs the cursor at 10.
  save.SetCurrentBlock(block - 1);
  return save;
}

bool ReadObjects(qenArchive& save, uint32_t version) {
  qenSkarnLevel::FreeAllObjects();
  qenSkarnLevel::g_nObjects.Clear();
  int32_t size = 0;
  const uint8_t* data = save.GetBlockData(BLOCK_OBJECTS, &size);
  if (version < qenSkarnSaveManagerLocal::FLAT_LAYOUT_VERSION) {
    qenArchive objects;
    if (!NestedArchive(save, BLOCK_OBJECTS, objects)) {
      return false;
    }
    const int32_t count = objects.GetBlockCount();
    // After the resize every slot is expected to hold an object: the loops here call through the
    // pointers without a null test.
    qenSkarnLevel::ResizeObjectPool(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; i++) {
      // All objects read from the same archive and move its cursor on, so they must be read in the
      // order of their slots.
      if (!qenSkarnLevel::g_nObjects[static_cast<uint32_t>(i)]->ReadArchiveLegacy(objects)) {
        return false;
      }
    }
    return true;
  }
  // FirstDamagedBlock must have accepted this block: neither the data pointer nor the count is
  // tested again. The const is cast away for the stream's constructor, and the loop only reads.
  qenBufferStreamDirect stream(const_cast<uint8_t*>(data), static_cast<uint64_t>(size));
  const uint32_t count = stream.ReadUInt();
  if (count == 0) {
    return true;
  }
  qenSkarnLevel::ResizeObjectPool(count);
  const std::vector<uint8_t>& empty = EmptySlotRecord();
  for (uint32_t i = 0; i < count; i++) {
    qenSkarnObject*& object = qenSkarnLevel::g_nObjects[i];
    // An empty slot stays empty.
    if (stream.HasBytesLeft(empty.size()) && std::memcmp(stream.GetCurrentPointer(), empty.data(), empty.size()) == 0) {
      // The comparison does not move the stream, so the record is skipped by hand. The object made
      // by the resize is then deleted and its slot set to null; the slot itself stays, which keeps
      // the following objects at the indices they were saved with.
      stream.SetOffset(stream.GetOffset() + empty.size());
      delete object;
      object = nullptr;
      continue;
    }
    if (!object->ReadArchive(stream)) {
      return false;
    }
  }
  return true;
}

bool ReadScriptState(qenArchive& save) {
  qenArchive script;
  if (!NestedArchive(save, BLOCK_SCRIPT, script)) {
    return false;
  }
  AngelScript::asIScriptFunction* function = ModuleFunction(DESERIALIZE_HOOK);
  if (function == nullptr) {
    return true;
  }
  qenDict dict;
  // An empty archive comes from a save made without the serialize hook. The deserialize hook still
  // runs, with an empty dictionary, so it has to cope with missing keys.
  if (script.GetBlockCount() > 0) {
    script.ReadDict(dict);
  }
  CallDictFunction(function, dict);
  return true;
}

void RestoreCheatFlags(const int32_t (&flags)[2]) {
  if (flags[0] == 1) {
    qenSkarnGame::SetCheatsUsed();
  } else if (qenSocialManager* social = qen::cSocialManager) {
    // Clears the cheat bit alone and leaves the other social flags as they are.
    social->SetFlags(social->GetFlags() & ~SOCIAL_FLAG_CHEATS);
  }
  // The two flags are saved separately and may differ. This assignment comes last, so the saved
  // value holds whatever the branch above did.
  qenSkarnGame::g_bCheatsUsed = flags[1] == 1;
}

// The id table starts again; with authority every object gets a new id. The object's own
// copy of its id (the one snapshots, sounds and its release read) follows the pool's.
void AssignNetworkIds() {
  // The table is emptied before the loop hands out ids, so that no entry from before the load
  // remains beside the new ones.
  qenSkarnGame::ClearNetworkObjects();
  qenNetworkObjectPool& pool = NetworkObjectPool();
  const bool authority = HasAuthority();
  for (qenSkarnObject* object : qenSkarnLevel::g_nObjects) {
    if (object == nullptr) {
      continue;
    }
    // Without authority no id is given out here, and m_netID just takes what GetNetID reports.
    if (authority) {
      pool.NetObjAssignID(object);
    }
    object->m_netID = object->GetNetID();
  }
}

// No role is saved: every body takes its role from who plays here now. A client's tics
// from before the load were made in another world: none of them plays or places a body.
void UpdateBodyRoles() {
  for (uint32_t id = 0; id < static_cast<uint32_t>(qenSkarnGame::MAX_PLAYERS); id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      player->DropClientTics();
    }
  }
  qenSkarnObject::UpdateRoles();
}

}  // namespace

// The archive must come in empty, since block numbers are positions. Each step that writes to save
// adds one block even when it has nothing to store, and a new step needs its place in saveBlock_e
// and a reader in RestoreSave.
void qenSkarnSaveManagerLocal::BuildSave(qenArchive& save, const char* description) {
  qenLocalTime_t now;
  qenPlatform::cApp->GetLocalTime(now);
  // The size of 5 takes in the terminating zero.
  save.AddBlock("QSAV", 5);
  AddInt32(save, 8);
  AddText(save, now.text.c_str());
  const qenStr key = qen::cPakFile != nullptr ? qen::cPakFile->GetArchiveKey() : qenStr();
  AddText(save, key.c_str());

  qenSkarnSaveVersion& version = qenSkarnGame::g_saveVersion;
  // A load leaves the version of the loaded save in this global. Without the reset, a game
  // continued from an older save would write that older number over blocks in the present layout,
  // and the next load would pick the wrong readers.
  version = qenSkarnSaveVersion();
  qenArchive identity;
  AddText(identity, "Qen Engine");
  AddText(identity, "Tollan");
  AddInt32(identity, 3);
  AddInt32(identity, 8);
  AddText(identity, "Skarn EX");
  AddInt32(identity, version.major);
  AddInt32(identity, version.minor);
  AddInt32(identity, version.build);
  save.AddArchive(identity);

  uint8_t random[8];
  const uint64_t state = Math::GetRandomState();
  for (int i = 0; i < 8; i++) {
    random[i] = static_cast<uint8_t>(state >> (8 * i));
  }
  save.AddBlock(random, 8);
  qen::cEngine->WriteState(save);

  qenGameMode* mode = qenSkarnGame::GameMode();
  QEN_ASSERT(mode != nullptr && "qenSkarnGame::GameMode() != nullptr");
  AddText(save, description);
  AddInt32(save, static_cast<int32_t>(qenSkarnGame::g_levelTics));
  AddText(save, qenSkarnGame::g_gamePath.c_str());
  AddInt32(save, qenSkarnGame::g_eGameMode);
  save.WriteObject(mode);
  save.AddInt32Archive(qenSkarnGame::g_difficultyScales, qenSkarnGame::NUMSKILLTYPES);
  AddInt32(save, static_cast<int32_t>(::GetRandomSeed()));

  qenSkarnLevelInfo::WriteArchive(save, qenSkarnLevel::LevelInfo());
  AddText(save, qenSkarnGame::g_pINI != nullptr ? qenSkarnGame::g_pINI->GetName().c_str() : "");
  qenSkarnLevel::WriteArchive(save);

  qenBufferStreamGrowable objects;
  // The count is that of all slots, empty ones included, because ReadObjects expects one record
  // for each.
  objects.WriteUInt(qenSkarnLevel::g_nObjects.Length());
  for (const qenSkarnObject* object : qenSkarnLevel::g_nObjects) {
    if (object != nullptr) {
      object->WriteArchive(objects);
    } else {
      objects.WriteBytes(EmptySlotRecord().data(), EmptySlotRecord().size());
    }
  }
  save.AddBlock(objects.GetBuffer(), static_cast<int32_t>(objects.GetArray().Length()));

  const qenSocialManager* social = qen::cSocialManager;
  const int32_t cheats[2] = {social != nullptr && (social->GetFlags() & SOCIAL_FLAG_CHEATS) != 0 ? 1 : 0,
                             qenSkarnGame::g_bCheatsUsed ? 1 : 0};
  save.AddInt32Archive(cheats, 2);
  // With no achievement state a default one is written, so the block is there and the later
  // numbers hold.
  const qenSkarnAchievementState fresh;
  (qenSkarnGame::g_pAchievementState != nullptr ? *qenSkarnGame::g_pAchievementState : fresh).WriteArchive(save);
  WritePlayerBlock(save);

  qenArchive script;
  if (AngelScript::asIScriptFunction* function = ModuleFunction(SERIALIZE_HOOK)) {
    qenDict dict;
    CallDictFunction(function, dict);
    script.WriteDict(dict);
  }
  // Added even when no hook exists; the empty archive keeps its place and passes the check on
  // loading.
  save.AddArchive(script);
  WriteStatusChangeArchive(save);
  WriteAIArchive(save);
  Trigger().WriteArchive(save);
  // This has to stay the last block, because readers tell whether it exists from the block count
  // alone.
  AddSeenSectors(save);
}

bool qenSkarnSaveManagerLocal::RestoreSave(const uint8_t* data, int64_t size) {
  qenArchive save;
  if (data == nullptr || size <= 0 || !save.SetView(data, static_cast<uint64_t>(size))) {
    return Damaged(BLOCK_MAGIC, false);
  }
  const int32_t damaged = FirstDamagedBlock(save);
  // Up to this point the save has only been read. The steps below overwrite globals one after
  // another and none of them is undone on failure.
  if (damaged >= 0) {
    // Nothing has changed yet: the running game stays as it was.
    return Damaged(damaged, false);
  }

  int32_t version[8] = {};
  // The results of this and the other plain block reads below are ignored, because
  // FirstDamagedBlock has already accepted the same blocks.
  Int32Archive(save, BLOCK_IDENTITY, 8, version);
  // Set before any block reader runs, since the version decides between the older and the flat
  // layouts.
  qenSkarnGame::g_saveVersion = {.major = version[5], .minor = version[6], .build = version[7]};

  int32_t blockSize = 0;
  const uint8_t* random = save.GetBlockData(BLOCK_RANDOM, &blockSize);
  uint64_t state = 0;
  for (int i = 0; i < 8; i++) {
    state |= static_cast<uint64_t>(random[i]) << (8 * i);
  }
  Math::SetRandomState(state);
  qenArchive clock;
  NestedArchive(save, BLOCK_CLOCK, clock);
  qen::cEngine->ReadState(clock);

  int32_t value = 0;
  Int32Block(save, BLOCK_LEVEL_TICS, value);
  qenSkarnGame::g_levelTics = static_cast<uint32_t>(value);

  const char* path = TextBlock(save, BLOCK_GAME_PATH);
  if (!(qenSkarnGame::g_gamePath == path)) {
    const qenStr previous = qenSkarnGame::g_gamePath;
    if (!qenSkarnGame::SetGamePath(path)) {
      // From here on damage clears the level too: clock, random state and tics already come from
      // the save, so the old game cannot simply go on.
      return Damaged(BLOCK_GAME_PATH);
    }
    // A save written with the other separator (an older save) names the same folder.
    if (!(qenSkarnGame::g_gamePath == previous)) {
      qenSkarnGame::ReloadGame();
    }
  }

  int32_t gameMode = qenSkarnGame::g_eGameMode;
  Int32Block(save, BLOCK_GAME_MODE, gameMode);
  qenSkarnGame::g_eGameMode = static_cast<qenGameModeId_t>(gameMode);
  qenGameMode* mode = static_cast<qenGameMode*>(At(save, BLOCK_MODE_OBJECT).ReadObject());
  // A mode that was created but read badly is deleted here. It has not been installed yet, so the
  // current mode object is still the one in use.
  if (mode == nullptr || mode->m_bLoadDamaged) {
    delete mode;
    return Damaged(BLOCK_MODE_OBJECT);
  }
  qenSkarnGame::ReplaceGameMode(mode);

  Int32Archive(save, BLOCK_DIFFICULTY, qenSkarnGame::NUMSKILLTYPES, qenSkarnGame::g_difficultyScales);
  Int32Block(save, BLOCK_GAME_SEED, value);
  ::SetRandomSeed(static_cast<uint32_t>(value));

  // Read into a new object first, so g_pLevelInfo never points at a half-read one; the old info is
  // deleted only after the read has succeeded.
  qenSkarnLevelInfo* info = new qenSkarnLevelInfo();
  if (!qenSkarnLevelInfo::ReadArchive(At(save, BLOCK_LEVEL_INFO), *info)) {
    delete info;
    return Damaged(BLOCK_LEVEL_INFO);
  }
  delete qenSkarnGame::g_pLevelInfo;
  qenSkarnGame::g_pLevelInfo = info;

  const char* ini = TextBlock(save, BLOCK_INI);
  if (!qenSkarnGame::OpenINIFile(ini)) {
    // Unlike the damaged blocks, a missing INI file leaves by exception and not by false, so
    // callers must be ready for both. The mode and level info have been replaced by then.
    throw qenException(qenStr::Format("INI File not found: %s", qenStr::Printable(ini).c_str()));
  }
  if (!qenSkarnLevel::ReadArchive(At(save, BLOCK_LEVEL))) {
    return Damaged(BLOCK_LEVEL);
  }
  if (!ReadObjects(save, CombinedVersion())) {
    return Damaged(BLOCK_OBJECTS);
  }

  int32_t cheats[2] = {};
  Int32Archive(save, BLOCK_CHEATS, 2, cheats);
  RestoreCheatFlags(cheats);

  // The reader is a method of the state, so one must exist before the block is read; an existing
  // state is filled in place.
  if (qenSkarnGame::g_pAchievementState == nullptr) {
    qenSkarnGame::g_pAchievementState = new qenSkarnAchievementState;
  }
  if (!qenSkarnGame::g_pAchievementState->ReadArchive(At(save, BLOCK_ACHIEVEMENTS))) {
    return Damaged(BLOCK_ACHIEVEMENTS);
  }
  // ReadPlayerBlock takes the block after the cursor, which At has set. On its own damage reports
  // it has already cleared the level; the call below adds the block number and drops the players'
  // body pointers.
  if (!ReadPlayerBlock(At(save, BLOCK_PLAYERS))) {
    return Damaged(BLOCK_PLAYERS);
  }
  if (!ReadScriptState(save)) {
    return Damaged(BLOCK_SCRIPT);
  }
  if (!ReadStatusChangeArchive(At(save, BLOCK_STATUS_CHANGES))) {
    return Damaged(BLOCK_STATUS_CHANGES);
  }
  if (!ReadAIArchive(At(save, BLOCK_AI))) {
    return Damaged(BLOCK_AI);
  }
  if (!Trigger().ReadArchive(At(save, BLOCK_TRIGGERS))) {
    return Damaged(BLOCK_TRIGGERS);
  }
  if (!ReadSeenSectors(save)) {
    return Damaged(BLOCK_SEEN_SECTORS);
  }

  // Ids and roles come after all blocks, when the objects and players they are worked out from are
  // in place.
  AssignNetworkIds();
  UpdateBodyRoles();
  const int session = qenNetwork::GetSessionState();
  // A single-player save loaded while hosting, while connected or with two or more players goes on
  // as a cooperative game. CreateGameMode takes no argument, so the new mode number is stored
  // before the call.
  if (qenSkarnGame::g_eGameMode == GAMEMODE_SINGLEPLAYER &&
      (session == qenNetwork::STATE_HOSTING || session == qenNetwork::STATE_CONNECTED ||
       PlayerMgr()->GetNumPlayers() >= 2)) {
    qenSkarnGame::g_eGameMode = GAMEMODE_COOPERATIVE;
    qenSkarnGame::CreateGameMode();
  }
  return true;
}
