// The world snapshot frame: the writer, the reader and the network object table's reset.
#include "game/flow/Snapshot.h"

#include <cstring>

#include "engine/common/Assert.h"
#include "engine/framework/base/Stats.h"
#include "engine/network/NetBuffer.h"
#include "engine/network/NetDemo.h"
#include "engine/network/NetFrameForm.h"
#include "engine/network/Network.h"
#include "engine/network/NetworkObjectPool.h"
#include "engine/network/NetworkSession.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/script/ScriptManager.h"
#include "game/flow/Demo.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/flow/Network.h"
#include "game/flow/NetworkLocal.h"
#include "game/core/PlayState.h"
#include "game/gameMode/GameMode.h"
#include "game/level/Level.h"
#include "game/level/LevelInfo.h"
#include "game/player/Player.h"
#include "game/player/PlayerMgr.h"
#include "game/world/Object.h"
#include "game/world/ShownPlaces.h"

namespace {

constexpr const char* WRITE_DECLARATION = "void OnWriteSnapshot(qBitDelta@ msg)";
constexpr const char* READ_DECLARATION = "void OnReadSnapshot(qBitDelta@ msg)";
constexpr uint8_t KIND_PRESENT = 1;
constexpr uint8_t KIND_XSPRITE = 2;
constexpr uint8_t KIND_STATE = 4;
constexpr uint16_t STATUS_FX = 1;
constexpr uint16_t STATUS_INVISIBLE = 13;
constexpr uint16_t STATUS_FREE = 1024;
// The game mode's block travels through a command-sized buffer; no mode writes more.
constexpr uint64_t MODE_BLOCK_CAPACITY = qenNetBuffer::MESSAGE_CAPACITY;


// A wall or sector count that does not match the level is reported once per level.
bool s_bMismatchReported = false;

// Calls the script module's function of that declaration with the frame, when the module
// declares it.
void RunSnapshotScript(const char* declaration, qenBitDeltaBuffer& frame) {
  qenScriptManager* scripts = qen::cScriptManager;
  AngelScript::asIScriptModule* module = scripts != nullptr ? scripts->GetModule() : nullptr;
  AngelScript::asIScriptFunction* function =
      module != nullptr ? module->GetFunctionByDecl(declaration) : nullptr;
  if (function == nullptr || !scripts->Prepare(function)) {
    return;
  }
  scripts->GetContext()->SetArgObject(0, &frame);
  scripts->Execute();
}

void WriteModeBlock(qenBitDeltaBuffer& frame) {
  qenGameMode* mode = qenSkarnGame::GameMode();
  if (mode == nullptr) {
    return;
  }
  static qenNetBuffer s_block(MODE_BLOCK_CAPACITY);
  s_block.Reset();
  mode->WriteSnapshot(s_block);
  frame.WriteBytes(s_block.GetData(), s_block.GetSize());
}

// The mode reads from a copy of what is left (at most a block's capacity); the frame
// moves on by what it consumed, and a read past the frame's end is the frame's error.
void ReadModeBlock(qenBitDeltaBuffer& frame) {
  qenGameMode* mode = qenSkarnGame::GameMode();
  if (mode == nullptr || frame.HasError()) {
    return;
  }
  static qenNetBuffer s_block(MODE_BLOCK_CAPACITY);
  const uint64_t left = frame.BytesLeft();
  const uint64_t n = left < MODE_BLOCK_CAPACITY ? left : MODE_BLOCK_CAPACITY;
  s_block.Reset();
  s_block.WriteBytes(frame.GetData() + frame.GetPosition(), n);
  s_block.SetPosition(0);
  mode->ReadSnapshot(s_block);
  frame.SetPosition(frame.GetPosition() + s_block.GetPosition());
  if (s_block.HasError()) {
    frame.SetError();
  }
}

bool SlotPresent(const qenSkarnObject* object) {
  const sprite_s* sprite = object != nullptr ? object->m_pSpriteOwner : nullptr;
  if (sprite == nullptr || sprite->picnum < 0) {
    return false;
  }
  const uint16_t status = static_cast<uint16_t>(sprite->statnum);
  return status != STATUS_FREE && status != STATUS_FX && status != STATUS_INVISIBLE;
}

void WriteObjectSlots(qenBitDeltaBuffer& frame) {
  qenNetworkObjectPool& pool = NetworkObjectPool();
  const int length = pool.GetLength();
  frame.WriteUShort(static_cast<uint16_t>(length));
  for (int id = 0; id < length; id++) {
    auto* object = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(id));
    if (!SlotPresent(object)) {
      frame.WriteZeros(qenSkarnGame::SNAPSHOT_SLOT_SIZE);
      continue;
    }
    const sprite_s* sprite = object->m_pSpriteOwner;
    const xsprite_s* x = sprite->GetXSprite();
    uint8_t kind = KIND_PRESENT;
    if (x != nullptr) {
      kind = static_cast<uint8_t>(kind | KIND_XSPRITE | (x->bState ? KIND_STATE : 0));
    }
    frame.WriteByte(kind);
    frame.WriteShort(static_cast<int16_t>(sprite->type));
    object->WriteSnapshot(frame, kind);
  }
}

void MarkWallsOfSector(int sector, bool withNext) {
  using namespace qenSkarnLevel;
  if (sector < 0 || static_cast<uint32_t>(sector) >= g_nSectors.Length()) {
    return;
  }
  const sector_s& s = g_nSectors[static_cast<uint32_t>(sector)];
  for (int w = s.wallptr; w < s.wallptr + s.wallnum; w++) {
    if (w < 0 || static_cast<uint32_t>(w) >= g_nWalls.Length()) {
      continue;
    }
    wall_s& wall = g_nWalls[static_cast<uint32_t>(w)];
    wall.dirtyFlags = WDF_ALL;
    if (withNext && wall.nextwall >= 0 && static_cast<uint32_t>(wall.nextwall) < g_nWalls.Length()) {
      g_nWalls[static_cast<uint32_t>(wall.nextwall)].dirtyFlags = WDF_ALL;
    }
  }
}

void MarkSectorDirty(int sector, uint8_t flags) {
  using namespace qenSkarnLevel;
  if (sector >= 0 && static_cast<uint32_t>(sector) < g_nSectors.Length()) {
    g_nSectors[static_cast<uint32_t>(sector)].dirtyFlags |= flags;
  }
}

// A count that does not match the level ends the reading; a developer sees it once.
bool CountMatches(const char* what, uint32_t count, uint32_t level) {
  if (count == level) {
    return true;
  }
  if (!s_bMismatchReported) {
    s_bMismatchReported = true;
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnGame::ReadNetworkFrame: frame does not match the level (%s %u, level %u)\n", what, count,
        level);
  }
  return false;
}

// Every record of a section must be in the frame before any is applied.
bool SectionFits(qenBitDeltaBuffer& frame, uint64_t count, uint64_t recordSize) {
  if (frame.HasError() || count * recordSize > frame.BytesLeft()) {
    frame.SetError();
    return false;
  }
  return true;
}

// A level section's count: false when reading must stop here (a count of another level,
// or records the frame does not hold).
bool ReadSectionCount(qenBitDeltaBuffer& frame, const char* what, uint32_t level, uint64_t recordSize,
                      uint32_t& count) {
  count = frame.ReadUShort();
  return !frame.HasError() && CountMatches(what, count, level) && SectionFits(frame, count, recordSize);
}

bool ReadWalls(qenBitDeltaBuffer& frame) {
  using namespace qenSkarnLevel;
  uint32_t count = 0;
  if (!ReadSectionCount(frame, "walls", g_nWalls.Length(), qenSkarnGame::SNAPSHOT_WALL_SIZE, count)) {
    return false;
  }
  for (uint32_t i = 0; i < count; i++) {
    wall_s& wall = g_nWalls[i];
    const int32_t x = frame.ReadLong();
    const int32_t y = frame.ReadLong();
    wall.cstat = frame.ReadUShort();
    wall.shade = static_cast<int8_t>(frame.ReadByte());
    if (x == wall.x && y == wall.y) {
      continue;
    }
    wall.dirtyFlags = WDF_ALL;
    wall.x = x;
    wall.y = y;
    ShownPlaces().SectorMoved(wall.sectorOwner);
    MarkSectorDirty(wall.sectorOwner, SDF_ALL);
    if (wall.nextwall >= 0 && static_cast<uint32_t>(wall.nextwall) < g_nWalls.Length()) {
      g_nWalls[static_cast<uint32_t>(wall.nextwall)].dirtyFlags = WDF_ALL;
      MarkSectorDirty(wall.nextsector, SDF_ALL);
    }
    MarkWallsOfSector(wall.sectorOwner, false);
  }
  return true;
}

bool ReadSectors(qenBitDeltaBuffer& frame) {
  using namespace qenSkarnLevel;
  uint32_t count = 0;
  if (!ReadSectionCount(frame, "sectors", g_nSectors.Length(), qenSkarnGame::SNAPSHOT_SECTOR_SIZE, count)) {
    return false;
  }
  for (uint32_t i = 0; i < count; i++) {
    sector_s& sector = g_nSectors[i];
    const int32_t floorZ = frame.ReadLong();
    const int32_t ceilingZ = frame.ReadLong();
    sector.floor.shade = static_cast<int8_t>(frame.ReadByte());
    sector.ceiling.shade = static_cast<int8_t>(frame.ReadByte());
    if (floorZ == sector.floor.z && ceilingZ == sector.ceiling.z) {
      continue;
    }
    ShownPlaces().KeepPlanes(static_cast<int>(i), floorZ, ceilingZ, sector.floor.z, sector.ceiling.z);
    // Sprites that move with the sector's planes follow the floor (those on the ceiling
    // too: one height for both).
    const float worldZ = -static_cast<float>(floorZ) / 128.0f;
    for (int s = g_sectorSpriteList.Head(static_cast<int>(i)); s >= 0; s = g_sectorSpriteList.Next(s)) {
      if (static_cast<uint32_t>(s) >= g_nSprites.Length()) {
        break;
      }
      const sprite_s* sprite = g_nSprites[static_cast<uint32_t>(s)];
      if (sprite != nullptr && sprite->object != nullptr && (sprite->cstat & SPRF_MOVEMASK) != 0) {
        sprite->object->SetOriginZ(worldZ);
      }
    }
    sector.floor.z = floorZ;
    sector.ceiling.z = ceilingZ;
    sector.dirtyFlags |= SDF_ALL_Z_ONLY;
    sector.StartPlaneInterpolation();
    MarkWallsOfSector(static_cast<int>(i), true);
  }
  return true;
}

// Slots of the frame; false (error set) when the count cannot be a table the frame
// carries, before any slot is read, spawned or destroyed.
bool ReadObjectSlots(qenBitDeltaBuffer& frame, uint32_t& count) {
  count = frame.ReadUShort();
  if (frame.HasError() || count > static_cast<uint32_t>(qenNetworkObjectPool::MAX_IDS) ||
      !SectionFits(frame, count, qenSkarnGame::SNAPSHOT_SLOT_SIZE)) {
    frame.SetError();
    return false;
  }
  qenNetworkObjectPool& pool = NetworkObjectPool();
  for (uint32_t i = 0; i < count; i++) {
    const int id = static_cast<int>(i);
    auto* object = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(id));
    const uint8_t kind = frame.ReadByte();
    const uint16_t type = static_cast<uint16_t>(frame.ReadShort());
    if (object != nullptr) {
      const sprite_s* sprite = object->m_pSpriteOwner;
      const bool keep = kind != 0 && sprite != nullptr && sprite->type == type &&
                        ((kind & KIND_XSPRITE) == 0 || sprite->GetXSprite() != nullptr);
      if (!keep) {
        object->Destroy();
        // Destroying gives the id back; an object without a sprite still holds it.
        if (pool.GetObjectByNetID(id) == object) {
          pool.ReleaseNetID(object);
          object->m_netID = -1;
        }
        object = nullptr;
      }
    }
    if (kind == 0) {
      frame.SetPosition(frame.GetPosition() + qenSkarnObject::SNAPSHOT_SIZE);
      continue;
    }
    // An entry is consumed whole whatever its reader makes of it.
    const uint64_t entryEnd = frame.GetPosition() + qenSkarnObject::SNAPSHOT_SIZE;
    if (object != nullptr) {
      object->ReadSnapshot(frame, kind);
      frame.SetPosition(entryEnd);
      continue;
    }
    qenSkarnObject* spawned = qenSkarnObject::ReadSnapshotSpawn(frame, type, kind);
    frame.SetPosition(entryEnd);
    if (spawned != nullptr) {
      pool.AssignNetIDForce(spawned, id);
      spawned->m_netID = spawned->GetNetID();
      spawned->UpdateRole();
      ShownPlaces().Spawned(*spawned);
    }
  }
  return true;
}

void DestroySlotsFrom(uint32_t first) {
  qenNetworkObjectPool& pool = NetworkObjectPool();
  for (int id = static_cast<int>(first); id < pool.GetLength(); id++) {
    if (auto* object = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(id))) {
      object->Destroy();
      if (pool.GetObjectByNetID(id) == object) {
        pool.ReleaseNetID(object);
        object->m_netID = -1;
      }
    }
  }
}

void ApplyPlayersAndObjects() {
  for (uint32_t id = 0; id < qenSkarnGame::MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      player->ApplySnapshot();
    }
  }
  qenNetworkObjectPool& pool = NetworkObjectPool();
  for (int id = 0; id < pool.GetLength(); id++) {
    auto* object = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(id));
    if (object != nullptr && object->GetNetID() >= 0) {
      object->ApplySnapshotHealth();
    }
  }
}

// Whether the object slots from `at` to the frame's end put every present object where
// the map has room for it.
bool SlotPlacesFit(qenBitDeltaBuffer& frame, uint64_t at) {
  constexpr uint64_t ORIGIN_OFFSET = 3;  // after the kind and the type
  for (; at < frame.GetSize(); at += qenSkarnGame::SNAPSHOT_SLOT_SIZE) {
    if (frame.GetData()[at] == 0) {
      continue;
    }
    frame.SetPosition(at + ORIGIN_OFFSET);
    if (!qenSkarnObject::OriginFitsTheMap(frame.ReadVector())) {
      return false;
    }
  }
  return true;
}

// The uint16 at a place of the frame, or -1 where the frame does not hold one.
int32_t CountAt(qenBitDeltaBuffer& frame, uint64_t start, int64_t at) {
  if (at < static_cast<int64_t>(start) || static_cast<uint64_t>(at) + 2 > frame.GetSize()) {
    return -1;
  }
  frame.SetPosition(static_cast<uint64_t>(at));
  return frame.ReadUShort();
}

// The object slots of a whole frame of this level end the frame: count slots after their
// count, the level's sectors and walls before it, each section led by its count. The
// sections before them have lengths only their readers know, so every tail of that shape
// is checked (a peer's frame may hold more than one; the reader's is among them).
bool FramePlacesFit(qenBitDeltaBuffer& frame) {
  using qenSkarnGame::SNAPSHOT_SECTOR_SIZE;
  using qenSkarnGame::SNAPSHOT_SLOT_SIZE;
  using qenSkarnGame::SNAPSHOT_WALL_SIZE;
  const uint64_t start = frame.GetPosition();
  const int64_t size = static_cast<int64_t>(frame.GetSize());
  const int64_t sectors = qenSkarnLevel::g_nSectors.Length();
  const int64_t walls = qenSkarnLevel::g_nWalls.Length();
  bool fit = true;
  for (int64_t count = 0; fit && count <= qenNetworkObjectPool::MAX_IDS; count++) {
    const int64_t slotsAt = size - 2 - count * static_cast<int64_t>(SNAPSHOT_SLOT_SIZE);
    const int64_t sectorsAt = slotsAt - 2 - sectors * static_cast<int64_t>(SNAPSHOT_SECTOR_SIZE);
    const int64_t wallsAt = sectorsAt - 2 - walls * static_cast<int64_t>(SNAPSHOT_WALL_SIZE);
    if (wallsAt < static_cast<int64_t>(start)) {
      break;
    }
    if (CountAt(frame, start, slotsAt) == count && CountAt(frame, start, sectorsAt) == sectors &&
        CountAt(frame, start, wallsAt) == walls) {
      fit = SlotPlacesFit(frame, static_cast<uint64_t>(slotsAt) + 2);
    }
  }
  frame.SetPosition(start);
  return fit;
}

// The frame's form: the current one brings the host's kill tallies (negative: none); a
// frame of the earlier form (an older demo) starts with its player blocks.
struct frameHead_t {
  bool current = false;
  int32_t kills = -1;
  int32_t totalKills = -1;
};

frameHead_t ReadFrameHead(qenBitDeltaBuffer& frame) {
  const uint64_t start = frame.GetPosition();
  frameHead_t head;
  if (frame.ReadShort() != qenNetwork::WORLD_FRAME_HEAD || frame.HasError()) {
    frame.SetPosition(start);
    return head;
  }
  head.current = true;
  head.kills = frame.ReadLong();
  head.totalKills = frame.ReadLong();
  return head;
}

// The host's tallies become the level's once the frame's objects are in, so a monster the
// frame spawns or kills on the client is counted as the host counted it, and once.
void TakeKillTallies(const frameHead_t& head) {
  if (head.kills >= 0 && head.totalKills >= 0) {
    qenSkarnLevelInfo& level = qenSkarnLevel::LevelInfo();
    level.m_dwKills = head.kills;
    level.m_dwTotalKills = head.totalKills;
  }
}

}  // namespace


namespace qenSkarnGame {

bool FrameFitsTheMap(qenBitDeltaBuffer& frame) {
  if (FramePlacesFit(frame)) {
    return true;
  }
  qenPlatform::cApp->Printf(
      "qenSkarnGame::FrameFitsTheMap: world frame refused: it puts an object at a place that is not "
      "finite or beyond the map\n");
  return false;
}

qenBitDeltaBuffer g_prevFrame(qenBitDeltaBuffer::DEFAULT_CAPACITY);

qenBitDeltaBuffer& BuildFrame() {
  static qenBitDeltaBuffer s_frame(qenBitDeltaBuffer::DEFAULT_CAPACITY);
  return s_frame;
}

void BuildNetworkFrame(qenBitDeltaBuffer& frame) {
  using namespace qenSkarnLevel;
  frame.Reset();
  frame.WriteShort(qenNetwork::WORLD_FRAME_HEAD);
  const qenSkarnLevelInfo& level = LevelInfo();
  frame.WriteLong(level.m_dwKills);
  frame.WriteLong(level.m_dwTotalKills);
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    QEN_ASSERT(id < MAX_PLAYERS);
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
    if (player != nullptr) {
      player->WriteSnapshot(frame);
    } else {
      frame.WriteShort(-1);
    }
  }
  WriteModeBlock(frame);
  RunSnapshotScript(WRITE_DECLARATION, frame);
  frame.WriteUShort(static_cast<uint16_t>(g_nWalls.Length()));
  for (const wall_s& wall : g_nWalls) {
    frame.WriteLong(wall.x);
    frame.WriteLong(wall.y);
    frame.WriteUShort(wall.cstat);
    frame.WriteByte(static_cast<uint8_t>(wall.shade));
  }
  frame.WriteUShort(static_cast<uint16_t>(g_nSectors.Length()));
  for (const sector_s& sector : g_nSectors) {
    frame.WriteLong(sector.floor.z);
    frame.WriteLong(sector.ceiling.z);
    frame.WriteByte(static_cast<uint8_t>(sector.floor.shade));
    frame.WriteByte(static_cast<uint8_t>(sector.ceiling.shade));
  }
  WriteObjectSlots(frame);
}

void WriteNetworkFrame() {
  const bool recording = g_demoStore.bRecording;
  const bool hosting = qenSkarnNet::IsHost();
  if ((!recording && !hosting) || qenSkarnNet::GameIsBusy()) {
    return;
  }
  FrameCreateTimeStat().Start();
  qenBitDeltaBuffer& frame = BuildFrame();
  BuildNetworkFrame(frame);
  FrameSizeStat().Set(static_cast<int32_t>(frame.GetSize()));
  FrameCreateTimeStat().Stop();
  FrameWriteTimeStat().Start();
  if (recording) {
    StoreDemoFrame(frame);
  }
  if (hosting && frame.GetSize() != 0) {
    qenNetwork::GameSession().SetCurrentFrame(&frame);
  }
  FrameWriteTimeStat().Stop();
}

bool ApplyNetworkFrame(qenBitDeltaBuffer& frame) {
  if (!FrameFitsTheMap(frame)) {
    return true;
  }
  const frameHead_t head = ReadFrameHead(frame);
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    QEN_ASSERT(id < MAX_PLAYERS);
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      player->ReadSnapshot(frame, head.current);
    }
  }
  ReadModeBlock(frame);
  RunSnapshotScript(READ_DECLARATION, frame);
  if (!frame.HasError() && (!ReadWalls(frame) || !ReadSectors(frame)) && !frame.HasError()) {
    // The frame belongs to another level: nothing more of it is used.
    return true;
  }
  uint32_t count = 0;
  const bool slotsRead = !frame.HasError() && ReadObjectSlots(frame, count);
  const bool intact = !frame.HasError() && frame.GetPosition() == frame.GetSize();
  if (!intact) {
    qenPlatform::cApp->Printf("%s\n", frame.HasError()
                                          ? "qenSkarnGame::ReadNetworkFrame: Delta frame integrity failure "
                                            "(deltaFrame->Error())"
                                          : "qenSkarnGame::ReadNetworkFrame: Delta frame integrity failure "
                                            "(deltaFrame->Pos() != deltaFrame->Len())");
  }
  // Objects past the frame's table are gone on the host; a table the frame did not
  // carry whole destroys nothing.
  if (slotsRead) {
    DestroySlotsFrom(count);
  }
  ApplyPlayersAndObjects();
  if (!frame.HasError()) {
    TakeKillTallies(head);
  }
  return intact;
}

namespace {

// The client's complete frame of the current tic (its arrival flag cleared and its read
// position at 0), or null.
qenBitDeltaBuffer* ReceivedFrame() {
  qenNetGameSession& session = qenNetwork::GameSession();
  if (!session.HasDeltaFrame()) {
    return nullptr;
  }
  session.ClearFrameReceived();
  qenBitDeltaBuffer* frame = session.GetRingFrame(session.GetFrameTic());
  if (frame != nullptr) {
    frame->SetPosition(0);
  }
  return frame;
}

// The partners' jumps, landings and weapon choices come when their bodies show the tic.
void ShowPartnersActions() {
  const qenSkarnShownPlaces& shown = ShownPlaces();
  if (!shown.Running() || shown.Shown() < 0) {
    return;
  }
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      player->ShowHostActions(shown.ShownTic());
    }
  }
}

}  // namespace

void ReadNetworkFrame() {
  if (g_currentGameState == GAMESTATE_TITLESCREEN && !qenSkarnNet::GameIsBusy()) {
    OpenPendingDemo();
  }
  const bool playing = g_demoStore.bPlaying;
  if ((!playing && !qenSkarnNet::IsClient()) || qenSkarnNet::GameIsBusy()) {
    return;
  }
  if (g_currentGameState == GAMESTATE_TITLESCREEN) {
    if (playing) {
      RunDemoTitleTic();
    }
    return;
  }
  if (g_currentGameState != GAMESTATE_PLAYLOOP) {
    return;
  }
  FrameReadTimeStat().Start();
  qenBitDeltaBuffer* frame = playing ? ReadDemoFrame() : ReceivedFrame();
  if (frame != nullptr) {
    if (!playing) {
      ShownPlaces().BeginFrame(qenNetwork::GameSession().GetFrameTic());
    }
    if (!ApplyNetworkFrame(*frame)) {
      if (playing) {
        NetDemo().StopPlayback();
      } else {
        qenNetwork::Shutdown(false);
      }
    } else {
      NetworkMessages().PlayHeldSounds();
    }
  }
  // A network client shows the bodies the frames place on its own clock, with or without
  // a frame this tic.
  if (!playing && qenSkarnNet::IsClient()) {
    ShownPlaces().Show();
    ShowPartnersActions();
  }
  FrameReadTimeStat().Stop();
}

void ClearNetworkObjects() {
  qenNetworkObjectPool& pool = NetworkObjectPool();
  for (int id = 0; id < pool.GetLength(); id++) {
    if (auto* object = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(id))) {
      object->m_netID = -1;
    }
  }
  pool.Clear();
}

void ResetLevelFrames() {
  g_prevFrame.Reset();
  NetworkMessages().ForgetHeldSounds();
  ShownPlaces().Reset();
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      player->m_partnerActions.Clear();
    }
  }
  s_bMismatchReported = false;
}

}  // namespace qenSkarnGame
