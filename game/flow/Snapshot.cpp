// The world snapshot frame: the writer, the reader and the network object table's reset.
#include "game/flow/Snapshot.h"

#include <cstdio>
#include <cstring>
#include <vector>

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
#include "game/flow/FrameDecoder.h"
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
using qenSkarnGame::FIRST_HEARD_FORM;
using qenSkarnGame::FIRST_LENGTH_LED_FORM;
using qenSkarnGame::frameVerdict_e;
using qenSkarnGame::MODE_BLOCK_CAPACITY;
using qenSkarnGame::worldFrame_s;


// A wall or sector count that does not match the level is reported once per level.
bool s_bMismatchReported = false;
// Frames that came while the level was loading are reported once a load.
bool s_bWaitReported = false;

// Calls the script module's function of that declaration with the frame, when the module
// declares it; false when there is none to call.
bool RunSnapshotScript(const char* declaration, qenBitDeltaBuffer& frame) {
  qenScriptManager* scripts = qen::cScriptManager;
  AngelScript::asIScriptModule* module = scripts != nullptr ? scripts->GetModule() : nullptr;
  AngelScript::asIScriptFunction* function =
      module != nullptr ? module->GetFunctionByDecl(declaration) : nullptr;
  if (function == nullptr || !scripts->Prepare(function)) {
    return false;
  }
  scripts->GetContext()->SetArgObject(0, &frame);
  scripts->Execute();
  return true;
}

// A block led by its length, written in once the block is.
uint64_t BeginBlock(qenBitDeltaBuffer& frame) {
  const uint64_t at = frame.GetPosition();
  frame.WriteULong(0);
  return at;
}

void EndBlock(qenBitDeltaBuffer& frame, uint64_t at) {
  const uint64_t end = frame.GetPosition();
  frame.SetPosition(at);
  frame.WriteULong(static_cast<uint32_t>(end - at - 4));
  frame.SetPosition(end);
}

// A block of the frame on its own in `into`, for a reader that must find it whole and read
// it all.
template <typename Buffer>
Buffer& CopyBlock(Buffer& into, const qenBitDeltaBuffer& frame, const qenSkarnGame::frameSpan_s& span) {
  into.Reset();
  into.WriteBytes(frame.GetData() + span.at, span.size);
  into.SetPosition(0);
  return into;
}

qenBitDeltaBuffer& BlockOf(const qenBitDeltaBuffer& frame, const qenSkarnGame::frameSpan_s& span) {
  static qenBitDeltaBuffer s_block(qenBitDeltaBuffer::DEFAULT_CAPACITY);
  return CopyBlock(s_block, frame, span);
}

bool ReadWhole(const qenNetBufferBase& block) { return !block.HasError() && block.GetPosition() == block.GetSize(); }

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

// An earlier form's mode block, whose length only the mode knows: the mode reads from a copy
// of what is left (at most a block's capacity); the frame moves on by what it consumed, and
// a read past the frame's end is the frame's error.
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

// The current form's mode block, read whole by the mode.
bool ReadModeBlock(const qenBitDeltaBuffer& frame, const qenSkarnGame::frameSpan_s& span) {
  qenGameMode* mode = qenSkarnGame::GameMode();
  if (mode == nullptr) {
    return true;
  }
  static qenNetBuffer s_block(MODE_BLOCK_CAPACITY);
  mode->ReadSnapshot(CopyBlock(s_block, frame, span));
  return ReadWhole(s_block);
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

void ApplyWalls(const std::vector<qenSkarnGame::frameWall_s>& walls) {
  using namespace qenSkarnLevel;
  for (uint32_t i = 0; i < walls.size(); i++) {
    const qenSkarnGame::frameWall_s& from = walls[i];
    wall_s& wall = g_nWalls[i];
    wall.cstat = from.cstat;
    wall.shade = from.shade;
    if (from.x == wall.x && from.y == wall.y) {
      continue;
    }
    wall.dirtyFlags = WDF_ALL;
    wall.x = from.x;
    wall.y = from.y;
    ShownPlaces().SectorMoved(wall.sectorOwner);
    MarkSectorDirty(wall.sectorOwner, SDF_ALL);
    if (wall.nextwall >= 0 && static_cast<uint32_t>(wall.nextwall) < g_nWalls.Length()) {
      g_nWalls[static_cast<uint32_t>(wall.nextwall)].dirtyFlags = WDF_ALL;
      MarkSectorDirty(wall.nextsector, SDF_ALL);
    }
    MarkWallsOfSector(wall.sectorOwner, false);
  }
}

void ApplySectors(const std::vector<qenSkarnGame::frameSector_s>& sectors) {
  using namespace qenSkarnLevel;
  for (uint32_t i = 0; i < sectors.size(); i++) {
    const qenSkarnGame::frameSector_s& from = sectors[i];
    sector_s& sector = g_nSectors[i];
    sector.floor.shade = from.floorShade;
    sector.ceiling.shade = from.ceilingShade;
    if (from.floorZ == sector.floor.z && from.ceilingZ == sector.ceiling.z) {
      continue;
    }
    ShownPlaces().KeepPlanes(static_cast<int>(i), from.floorZ, from.ceilingZ, sector.floor.z, sector.ceiling.z);
    // Sprites that move with the sector's planes follow the floor (those on the ceiling
    // too: one height for both). The decoder keeps the floor within an object's bound.
    const float worldZ = -static_cast<float>(from.floorZ) / 128.0f;
    for (int s = g_sectorSpriteList.Head(static_cast<int>(i)); s >= 0; s = g_sectorSpriteList.Next(s)) {
      if (static_cast<uint32_t>(s) >= g_nSprites.Length()) {
        break;
      }
      const sprite_s* sprite = g_nSprites[static_cast<uint32_t>(s)];
      if (sprite != nullptr && sprite->object != nullptr && (sprite->cstat & SPRF_MOVEMASK) != 0) {
        sprite->object->SetOriginZ(worldZ);
      }
    }
    sector.floor.z = from.floorZ;
    sector.ceiling.z = from.ceilingZ;
    sector.dirtyFlags |= SDF_ALL_Z_ONLY;
    sector.StartPlaneInterpolation();
    MarkWallsOfSector(static_cast<int>(i), true);
  }
}

// The frame's slots against the client's table: an object kept, replaced, destroyed or
// spawned under the host's id.
void ApplyObjectSlots(const std::vector<qenSkarnGame::frameSlot_s>& slots) {
  qenNetworkObjectPool& pool = NetworkObjectPool();
  for (uint32_t i = 0; i < slots.size(); i++) {
    const int id = static_cast<int>(i);
    const uint8_t kind = slots[i].kind;
    const uint16_t type = slots[i].type;
    auto* object = static_cast<qenSkarnObject*>(pool.GetObjectByNetID(id));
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
      continue;
    }
    if (object != nullptr) {
      object->ApplySnapshotEntry(slots[i].entry, kind);
      continue;
    }
    qenSkarnObject* spawned = qenSkarnObject::SpawnFromSnapshot(slots[i].entry, type, kind);
    if (spawned != nullptr) {
      pool.AssignNetIDForce(spawned, id);
      spawned->m_netID = spawned->GetNetID();
      spawned->UpdateRole();
      ShownPlaces().Spawned(*spawned);
    }
  }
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

// The host's tallies become the level's once the frame's objects are in, so a monster the
// frame spawns or kills on the client is counted as the host counted it, and once.
void TakeKillTallies(const worldFrame_s& record) {
  if (record.kills >= 0 && record.totalKills >= 0) {
    qenSkarnLevelInfo& level = qenSkarnLevel::LevelInfo();
    level.m_dwKills = record.kills;
    level.m_dwTotalKills = record.totalKills;
  }
}

// The players', mode's and script's blocks of the current form, each read whole by its
// reader; false when one is not (the frame is damaged).
bool ReadLengthLedBlocks(const qenBitDeltaBuffer& frame, const worldFrame_s& record) {
  using namespace qenSkarnGame;
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      qenBitDeltaBuffer& block = BlockOf(frame, record.players[id]);
      player->ReadSnapshot(block, true, record.form >= FIRST_HEARD_FORM);
      if (!ReadWhole(block)) {
        return false;
      }
    }
  }
  if (!ReadModeBlock(frame, record.mode)) {
    return false;
  }
  qenBitDeltaBuffer& script = BlockOf(frame, record.script);
  return !RunSnapshotScript(READ_DECLARATION, script) || ReadWhole(script);
}

// The earlier forms' players', mode's and script's blocks: only their readers know their
// lengths, so they read (and apply) them from the frame before the rest can be decoded.
void ReadEarlierBlocks(qenBitDeltaBuffer& frame, const worldFrame_s& record) {
  using namespace qenSkarnGame;
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      player->ReadSnapshot(frame, record.form >= 2, false);
    }
  }
  ReadModeBlock(frame);
  RunSnapshotScript(READ_DECLARATION, frame);
}

void ReportDamaged(const worldFrame_s& record) {
  qenPlatform::cApp->Printf("%s\n", record.cut ? "qenSkarnGame::ReadNetworkFrame: Delta frame integrity failure "
                                                  "(deltaFrame->Error())"
                                                : "qenSkarnGame::ReadNetworkFrame: Delta frame integrity failure "
                                                  "(deltaFrame->Pos() != deltaFrame->Len())");
}

void ReportRefused(const worldFrame_s& record) {
  qenPlatform::cApp->Printf("qenSkarnGame::DecodeFrame: world frame refused: %s\n", record.reason);
}

// A frame of another level is reported once per level to a developer.
void ReportOtherLevel(const worldFrame_s& record) {
  if (!s_bMismatchReported) {
    s_bMismatchReported = true;
    qenSkarnDeveloperMessages::Warning("qenSkarnGame::ReadNetworkFrame: frame does not match the level (%s)\n",
                                       record.reason);
  }
}

// The record every read decodes into; its sections' storage is kept from frame to frame.
worldFrame_s& FrameRecord() {
  static worldFrame_s s_record;
  return s_record;
}

}  // namespace


namespace qenSkarnGame {

bool AcceptsWorldFrame(qenBitDeltaBuffer& frame) {
  const uint64_t start = frame.GetPosition();
  worldFrame_s& record = FrameRecord();
  const frameVerdict_e verdict = DecodeFrame(frame, record);
  frame.SetPosition(start);
  // A host sends the current form only (a client of another form is refused at connect).
  if (verdict != frameVerdict_e::DAMAGED && record.form != qenNetwork::WORLD_FRAME_FORM) {
    std::snprintf(record.reason, sizeof(record.reason), "form %d, not the form %d a host sends", record.form,
                  qenNetwork::WORLD_FRAME_FORM);
    ReportRefused(record);
    return false;
  }
  // Without a level in play (the title screen, a level change under way) the level's
  // counts are not yet the frame's to be judged by: the frame waits, and is judged when it
  // is read in the level it belongs to.
  if (!qenSkarnNet::InPlay()) {
    if (!s_bWaitReported) {
      s_bWaitReported = true;
      qenPlatform::cApp->Printf("qenSkarnGame::AcceptsWorldFrame: world frames wait until the level has loaded\n");
    }
    return true;
  }
  if (verdict == frameVerdict_e::REFUSED) {
    ReportRefused(record);
    return false;
  }
  // A damaged frame is the reader's to report; one of another level or load is judged
  // when read.
  return true;
}

qenBitDeltaBuffer g_prevFrame(qenBitDeltaBuffer::DEFAULT_CAPACITY);
uint32_t g_levelLoad = 0;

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
  frame.WriteULong(g_mapCRC);
  frame.WriteULong(g_levelLoad);
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    QEN_ASSERT(id < MAX_PLAYERS);
    const uint64_t block = BeginBlock(frame);
    qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id);
    if (player != nullptr) {
      player->WriteSnapshot(frame);
    } else {
      frame.WriteShort(-1);
    }
    EndBlock(frame, block);
  }
  uint64_t block = BeginBlock(frame);
  WriteModeBlock(frame);
  EndBlock(frame, block);
  block = BeginBlock(frame);
  RunSnapshotScript(WRITE_DECLARATION, frame);
  EndBlock(frame, block);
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
  worldFrame_s& record = FrameRecord();
  frameVerdict_e verdict = DecodeFrameHead(frame, record);
  const bool lengthLed = record.form >= FIRST_LENGTH_LED_FORM;
  if (verdict == frameVerdict_e::TAKEN && !lengthLed) {
    ReadEarlierBlocks(frame, record);
  }
  if (verdict == frameVerdict_e::TAKEN) {
    verdict = frame.HasError() ? frameVerdict_e::DAMAGED : DecodeFrameLevel(frame, record);
    record.cut = record.cut || frame.HasError();
  }
  switch (verdict) {
    case frameVerdict_e::DAMAGED:
      ReportDamaged(record);
      return false;
    case frameVerdict_e::REFUSED:
      // The game goes on from the frame before.
      ReportRefused(record);
      return true;
    case frameVerdict_e::OTHER_LEVEL:
      ReportOtherLevel(record);
      return true;
    case frameVerdict_e::OTHER_LOAD:
      // The link brought it late from before the level started again: expected, not told.
      return true;
    case frameVerdict_e::TAKEN:
      break;
  }
  if (lengthLed && !ReadLengthLedBlocks(frame, record)) {
    record.cut = true;
    ReportDamaged(record);
    return false;
  }
  ApplyWalls(record.walls);
  ApplySectors(record.sectors);
  ApplyObjectSlots(record.slots);
  // Objects past the frame's table are gone on the host.
  DestroySlotsFrom(static_cast<uint32_t>(record.slots.size()));
  ApplyPlayersAndObjects();
  TakeKillTallies(record);
  // Sounds held for objects this frame brings; a frame refused or of another level
  // brought none, and they wait for the next.
  NetworkMessages().PlayHeldSounds();
  return true;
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
  ResetDemoFrames();
  NetworkMessages().ForgetHeldSounds();
  NetworkMessages().StartLevelInput();
  ShownPlaces().Reset();
  for (uint32_t id = 0; id < MAX_PLAYERS; id++) {
    if (qenSkarnPlayer* player = PlayerMgr()->GetPlayer(id)) {
      player->m_partnerActions.Clear();
    }
  }
  s_bMismatchReported = false;
  s_bWaitReported = false;
}

}  // namespace qenSkarnGame
