// The world frame's decoder: the whole frame read into its record and checked before any of
// it is applied.
#include "game/flow/FrameDecoder.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/network/NetBuffer.h"
#include "engine/network/NetFrameForm.h"
#include "engine/network/NetworkObjectPool.h"
#include "game/flow/Snapshot.h"
#include "game/level/Level.h"

namespace qenSkarnGame {

namespace {

// An object's height bound is the planes' bound, so an object set onto a plane stays in it.
static_assert(qenSkarnObject::MAX_MAP_COORDINATE == static_cast<float>(MAX_MAP_HEIGHT));
static_assert(static_cast<int64_t>(MAX_MAP_HEIGHT) * 2 <= INT32_MAX, "a gap between two planes must fit 32 bits");

// The earlier forms: forms 2 to 4 began with their negatives, form 1 with player 0's body id.
constexpr int16_t FORM_2_HEAD = -2;
constexpr int16_t FORM_3_HEAD = -3;
constexpr int16_t FORM_4_HEAD = -4;

frameVerdict_e Verdict(worldFrame_s& out, frameVerdict_e verdict) {
  out.verdict = verdict;
  return verdict;
}

frameVerdict_e Damaged(worldFrame_s& out, bool cut) {
  out.cut = cut;
  return Verdict(out, frameVerdict_e::DAMAGED);
}

frameVerdict_e Refused(worldFrame_s& out, const char* format, auto... args) {
  std::snprintf(out.reason, sizeof(out.reason), format, args...);
  return Verdict(out, frameVerdict_e::REFUSED);
}

// A length-led block: the length, then that many bytes, which must be in the frame.
bool ReadSpan(qenBitDeltaBuffer& frame, frameSpan_s& span) {
  span.size = frame.ReadULong();
  span.at = frame.GetPosition();
  if (frame.HasError() || span.size > frame.BytesLeft()) {
    frame.SetError();
    return false;
  }
  frame.SetPosition(span.at + span.size);
  return true;
}

// Every record of a section must be in the frame before any is read.
bool SectionFits(qenBitDeltaBuffer& frame, uint64_t count, uint64_t recordSize) {
  if (frame.HasError() || count * recordSize > frame.BytesLeft()) {
    frame.SetError();
    return false;
  }
  return true;
}

// Whether the frame belongs to the level this machine has: a length-led form names its map;
// an earlier form's walls and sectors must be as many as the level's.
bool OfThisLevel(const worldFrame_s& out, uint32_t walls, uint32_t sectors) {
  using namespace qenSkarnLevel;
  if (out.levelNamed) {
    return out.mapCRC == g_mapCRC;
  }
  return walls == g_nWalls.Length() && sectors == g_nSectors.Length();
}

frameVerdict_e CheckWalls(worldFrame_s& out) {
  for (size_t i = 0; i < out.walls.size(); i++) {
    const frameWall_s& wall = out.walls[i];
    if (!WallPointFits(wall.x, wall.y)) {
      return Refused(out, "wall %zu at (%d, %d), beyond the bound of %d", i, wall.x, wall.y, MAX_WALL_COORDINATE);
    }
  }
  return frameVerdict_e::TAKEN;
}

frameVerdict_e CheckSectors(worldFrame_s& out) {
  for (size_t i = 0; i < out.sectors.size(); i++) {
    const frameSector_s& sector = out.sectors[i];
    if (!HeightFitsTheMap(sector.floorZ) || !HeightFitsTheMap(sector.ceilingZ)) {
      const bool floor = !HeightFitsTheMap(sector.floorZ);
      return Refused(out, "sector %zu %s height %d, beyond the bound of %d", i, floor ? "floor" : "ceiling",
                     floor ? sector.floorZ : sector.ceilingZ, MAX_MAP_HEIGHT);
    }
  }
  return frameVerdict_e::TAKEN;
}

// A present slot's place, sector and status list. Sector -1 is a slot the reader skips.
frameVerdict_e CheckSlots(worldFrame_s& out) {
  const uint32_t sectors = qenSkarnLevel::g_nSectors.Length();
  for (size_t i = 0; i < out.slots.size(); i++) {
    const frameSlot_s& slot = out.slots[i];
    if (slot.kind == 0) {
      continue;
    }
    const qenSkarnObject::snapshotEntry_s& e = slot.entry;
    if (!qenSkarnObject::OriginFitsTheMap(e.origin)) {
      return Refused(out, "object slot %zu is at a place that is not finite or beyond the map", i);
    }
    if (e.sector < -1 || (e.sector >= 0 && static_cast<uint32_t>(e.sector) >= sectors)) {
      return Refused(out, "object slot %zu is in sector %d, the level has %u", i, e.sector, sectors);
    }
    if (e.status < 0 || e.status >= STAT_FREE) {
      return Refused(out, "object slot %zu is in status list %d", i, e.status);
    }
  }
  return frameVerdict_e::TAKEN;
}

}  // namespace

frameVerdict_e DecodeFrameHead(qenBitDeltaBuffer& frame, worldFrame_s& out) {
  // The sections' storage is kept from frame to frame.
  std::vector<frameWall_s> walls = std::move(out.walls);
  std::vector<frameSector_s> sectors = std::move(out.sectors);
  std::vector<frameSlot_s> slots = std::move(out.slots);
  out = worldFrame_s();
  out.walls = std::move(walls);
  out.sectors = std::move(sectors);
  out.slots = std::move(slots);
  out.walls.clear();
  out.sectors.clear();
  out.slots.clear();
  const uint64_t start = frame.GetPosition();
  const int16_t head = frame.ReadShort();
  if (frame.HasError()) {
    return Damaged(out, true);
  }
  if (head != qenNetwork::WORLD_FRAME_HEAD && head != FORM_4_HEAD && head != FORM_3_HEAD && head != FORM_2_HEAD) {
    out.form = 1;
    frame.SetPosition(start);
    return Verdict(out, frameVerdict_e::TAKEN);
  }
  out.form = -head;
  out.kills = frame.ReadLong();
  out.totalKills = frame.ReadLong();
  if (out.form < FIRST_LENGTH_LED_FORM) {
    return frame.HasError() ? Damaged(out, true) : Verdict(out, frameVerdict_e::TAKEN);
  }
  out.levelNamed = true;
  out.mapCRC = frame.ReadULong();
  if (out.form > FIRST_LENGTH_LED_FORM) {
    out.loadNamed = true;
    out.load = frame.ReadULong();
  }
  for (frameSpan_s& player : out.players) {
    ReadSpan(frame, player);
  }
  ReadSpan(frame, out.mode);
  ReadSpan(frame, out.script);
  if (out.mode.size > MODE_BLOCK_CAPACITY) {
    return Damaged(out, false);
  }
  return frame.HasError() ? Damaged(out, true) : Verdict(out, frameVerdict_e::TAKEN);
}

frameVerdict_e DecodeFrameLevel(qenBitDeltaBuffer& frame, worldFrame_s& out) {
  const uint32_t walls = frame.ReadUShort();
  if (!SectionFits(frame, walls, SNAPSHOT_WALL_SIZE)) {
    return Damaged(out, true);
  }
  out.walls.resize(walls);
  for (frameWall_s& wall : out.walls) {
    wall.x = frame.ReadLong();
    wall.y = frame.ReadLong();
    wall.cstat = frame.ReadUShort();
    wall.shade = static_cast<int8_t>(frame.ReadByte());
  }
  const uint32_t sectors = frame.ReadUShort();
  if (!SectionFits(frame, sectors, SNAPSHOT_SECTOR_SIZE)) {
    return Damaged(out, true);
  }
  out.sectors.resize(sectors);
  for (frameSector_s& sector : out.sectors) {
    sector.floorZ = frame.ReadLong();
    sector.ceilingZ = frame.ReadLong();
    sector.floorShade = static_cast<int8_t>(frame.ReadByte());
    sector.ceilingShade = static_cast<int8_t>(frame.ReadByte());
  }
  const uint32_t slots = frame.ReadUShort();
  if (!SectionFits(frame, slots, SNAPSHOT_SLOT_SIZE)) {
    return Damaged(out, true);
  }
  out.slots.resize(slots);
  for (frameSlot_s& slot : out.slots) {
    const uint64_t end = frame.GetPosition() + SNAPSHOT_SLOT_SIZE;
    slot.kind = frame.ReadByte();
    slot.type = static_cast<uint16_t>(frame.ReadShort());
    if (slot.kind != 0) {
      slot.entry = qenSkarnObject::DecodeSnapshotEntry(frame);
    }
    frame.SetPosition(end);
  }
  if (frame.HasError()) {
    return Damaged(out, true);
  }
  if (frame.GetPosition() != frame.GetSize()) {
    return Damaged(out, false);
  }
  // What no level can hold, whichever level the frame belongs to.
  if (slots > static_cast<uint32_t>(qenNetworkObjectPool::MAX_IDS)) {
    return Refused(out, "%u object slots, more than the %d ids", slots, qenNetworkObjectPool::MAX_IDS);
  }
  if (CheckWalls(out) != frameVerdict_e::TAKEN || CheckSectors(out) != frameVerdict_e::TAKEN) {
    return out.verdict;
  }
  // The rest is judged against the frame's own level only.
  using namespace qenSkarnLevel;
  if (!OfThisLevel(out, walls, sectors)) {
    if (out.levelNamed) {
      std::snprintf(out.reason, sizeof(out.reason), "map %08x, level %08x", out.mapCRC, g_mapCRC);
    } else {
      std::snprintf(out.reason, sizeof(out.reason), "%s %u, level %u", walls != g_nWalls.Length() ? "walls" : "sectors",
                    walls != g_nWalls.Length() ? walls : sectors,
                    walls != g_nWalls.Length() ? g_nWalls.Length() : g_nSectors.Length());
    }
    return Verdict(out, frameVerdict_e::OTHER_LEVEL);
  }
  // A frame from before the level started again carries the same map's counts: it is
  // told apart by its load before its counts are judged.
  if (out.loadNamed && out.load != g_levelLoad) {
    std::snprintf(out.reason, sizeof(out.reason), "load %u, level's load %u", out.load, g_levelLoad);
    return Verdict(out, frameVerdict_e::OTHER_LOAD);
  }
  if (walls != g_nWalls.Length() || sectors != g_nSectors.Length()) {
    return Refused(out, "%u walls and %u sectors, the level has %u and %u", walls, sectors, g_nWalls.Length(),
                   g_nSectors.Length());
  }
  return CheckSlots(out) != frameVerdict_e::TAKEN ? out.verdict : Verdict(out, frameVerdict_e::TAKEN);
}

frameVerdict_e DecodeFrame(qenBitDeltaBuffer& frame, worldFrame_s& out) {
  if (DecodeFrameHead(frame, out) != frameVerdict_e::TAKEN || out.form < FIRST_LENGTH_LED_FORM) {
    return out.verdict;
  }
  return DecodeFrameLevel(frame, out);
}

}  // namespace qenSkarnGame
