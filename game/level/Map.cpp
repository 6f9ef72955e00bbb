#include "game/core/PlayState.h"
#include "game/level/Map.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/common/HashAlgorithm.h"
#include "engine/common/Str.h"
#include "engine/framework/interface/Cvar.h"
#include "engine/framework/base/Stats.h"
#include "game/core/DeveloperMessages.h"
#include "game/core/GameSettings.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/level/LevelHooks.h"
#include "game/level/LevelInterpolation.h"
#include "game/level/MapHack.h"
#include "game/resources/RFF.h"
#include "game/resources/RFFCipher.h"

using namespace qenSkarnLevel;

static_assert(sizeof(xsector_s::packed) == qenSkarnMapLocal::XSECTOR_SIZE);
static_assert(sizeof(xwall_s::packed) == qenSkarnMapLocal::XWALL_SIZE);
static_assert(sizeof(xsprite_s::packed) == qenSkarnMapLocal::XSPRITE_SIZE);

namespace {

// Bits of a packed extra record: bit b is bit (b % 8) of byte (b / 8).
class packedBits_t {
 public:
  explicit packedBits_t(const uint8_t* bytes) : m_bytes(bytes) {}
  uint32_t Get(uint32_t bit, uint32_t width) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; i++) {
      const uint32_t b = bit + i;
      value |= static_cast<uint32_t>((m_bytes[b >> 3] >> (b & 7)) & 1u) << i;
    }
    return value;
  }
  bool Flag(uint32_t bit, uint32_t width) const { return Get(bit, width) != 0; }

 private:
  const uint8_t* m_bytes;
};

// Little-endian reads from the lump at a checked offset.
class lumpReader_t {
 public:
  lumpReader_t(uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
  bool Has(uint64_t offset, uint64_t bytes) const { return offset + bytes <= m_size; }
  uint8_t* At(uint32_t offset) { return m_data + offset; }
  uint8_t U8(uint32_t o) const { return m_data[o]; }
  uint16_t U16(uint32_t o) const { return static_cast<uint16_t>(m_data[o] | m_data[o + 1] << 8); }
  int16_t S16(uint32_t o) const { return static_cast<int16_t>(U16(o)); }
  uint32_t U32(uint32_t o) const {
    return static_cast<uint32_t>(m_data[o]) | static_cast<uint32_t>(m_data[o + 1]) << 8 |
           static_cast<uint32_t>(m_data[o + 2]) << 16 | static_cast<uint32_t>(m_data[o + 3]) << 24;
  }
  int32_t S32(uint32_t o) const { return static_cast<int32_t>(U32(o)); }
  uint32_t Size() const { return m_size; }

 private:
  uint8_t* m_data;
  uint32_t m_size;
};

[[noreturn]] void Damaged(const qenStr& name, const char* what) {
  qenSkarnDeveloperMessages::Error("qenSkarnMapLocal::LoadMap: %s is damaged (%s)\n", name.c_str(), what);
}

void ReadPlane(const lumpReader_t& r, uint32_t o, sector_s::planeInfo_s& plane, uint32_t zAt, uint32_t cstatAt,
               uint32_t rest) {
  plane.z = r.S32(o + zAt);
  plane.cstat = r.U16(o + cstatAt);
  plane.picnum = r.S16(o + rest);
  plane.slope = r.S16(o + rest + 2);
  plane.shade = static_cast<int8_t>(r.U8(o + rest + 4));
  plane.pal = r.U8(o + rest + 5);
  plane.xpanning = r.U8(o + rest + 6);
  plane.ypanning = r.U8(o + rest + 7);
  plane.baseZ = plane.z;
  plane.baseShade = plane.shade;
  plane.basePal = plane.pal;
  plane.fVelocity = 0.0f;
}

// The fields xsectors and xwalls keep at the same bits.
void ReadSectorWallCommon(const packedBits_t& p, xrecord_s& x) {
  x.index = static_cast<int16_t>(p.Get(0, 13));
  x.bState = p.Flag(13, 2);
  x.busy = static_cast<int32_t>(p.Get(15, 17));
  x.data1 = static_cast<uint16_t>(p.Get(32, 16));
  x.txID = static_cast<int16_t>(p.Get(48, 10));
  x.rxID = static_cast<int16_t>(p.Get(64, 10));
  x.cmd = static_cast<uint8_t>(p.Get(74, 8));
  x.bTriggerOn = p.Flag(82, 1);
  x.bTriggerOff = p.Flag(83, 1);
}

void ReadPacked(const uint8_t* bytes, xsector_s& x) {
  std::memset(static_cast<void*>(&x), 0, sizeof(x));
  const packedBits_t p(bytes);
  ReadSectorWallCommon(p, x);
  x.offToOn.waveType = static_cast<int32_t>(p.Get(58, 2));
  x.onToOff.waveType = static_cast<int32_t>(p.Get(61, 2));
  x.offToOn.busyTime = static_cast<int16_t>(p.Get(84, 9));
  x.offToOn.waitTime = static_cast<int16_t>(p.Get(96, 8));
  x.bInterruptable = p.Flag(109, 1);
  x.lighting.amplitude = static_cast<int8_t>(p.Get(110, 8));
  x.lighting.freq = static_cast<uint8_t>(p.Get(118, 8));
  x.offToOn.bWaitTime = p.Flag(126, 1);
  x.onToOff.bWaitTime = p.Flag(127, 1);
  x.lighting.phase = static_cast<uint8_t>(p.Get(128, 8));
  x.lighting.waveType = static_cast<uint8_t>(p.Get(136, 4));
  x.phaseFlags = static_cast<uint16_t>(p.Get(140, 4));
  x.shade = static_cast<int32_t>(p.Get(144, 8));
  x.panFlags = static_cast<uint16_t>(p.Get(152, 3));
  x.bDrag = p.Flag(155, 1);
  x.bUnderwater = p.Flag(156, 1);
  x.depth = static_cast<uint8_t>(p.Get(157, 3));
  x.motionFx.speed = static_cast<uint16_t>(p.Get(160, 8));
  x.motionFx.angle = static_cast<uint16_t>(p.Get(168, 12));
  x.bDecoupled = p.Flag(180, 1);
  x.b1Shot = p.Flag(181, 1);
  x.bIsTriggered = p.Flag(182, 1);
  x.key = static_cast<uint8_t>(p.Get(183, 3));
  x.triggerFlags = static_cast<uint16_t>(p.Get(186, 6));
  x.bColoredLighting = p.Flag(192, 1);
  x.onToOff.busyTime = static_cast<int16_t>(p.Get(194, 8));
  x.onToOff.waitTime = static_cast<int16_t>(p.Get(206, 8));
  x.lighting.ceilPal = static_cast<uint8_t>(p.Get(220, 4));
  x.offCeilingZ = static_cast<int32_t>(p.Get(224, 32));
  x.onCeilingZ = static_cast<int32_t>(p.Get(256, 32));
  x.offFloorZ = static_cast<int32_t>(p.Get(288, 32));
  x.onFloorZ = static_cast<int32_t>(p.Get(320, 32));
  x.marker1 = static_cast<int16_t>(p.Get(352, 16));
  x.marker2 = static_cast<int16_t>(p.Get(368, 16));
  x.bCrush = p.Flag(384, 1);
  x.damageType = static_cast<uint8_t>(p.Get(409, 3));
  x.lighting.florPal = static_cast<uint8_t>(p.Get(412, 4));
  x.bLocked = p.Flag(424, 1);
  x.motionFx.windVel = static_cast<uint16_t>(p.Get(425, 10));
  x.motionFx.windAngle = static_cast<uint16_t>(p.Get(435, 11));
  x.bAlwaysWindy = p.Flag(446, 1);
  x.bDudeLockout = p.Flag(447, 1);
  x.contMotion.theta = static_cast<uint16_t>(p.Get(448, 11));
  x.contMotion.zRange = static_cast<uint16_t>(p.Get(459, 5));
  x.contMotion.speed = static_cast<uint16_t>(p.Get(464, 11));
  x.motionFlags = static_cast<uint16_t>(p.Get(476, 4));
  std::memcpy(x.packed, bytes, sizeof(x.packed));
}

void ReadPacked(const uint8_t* bytes, xwall_s& x) {
  std::memset(static_cast<void*>(&x), 0, sizeof(x));
  const packedBits_t p(bytes);
  ReadSectorWallCommon(p, x);
  x.busyTime = static_cast<int16_t>(p.Get(84, 12));
  x.waitTime = static_cast<int16_t>(p.Get(96, 12));
  x.bRestState = p.Flag(108, 1);
  x.bInterruptable = p.Flag(109, 1);
  x.bPanAlways = p.Flag(110, 1);
  x.panX = static_cast<int8_t>(p.Get(111, 8));
  x.panY = static_cast<int8_t>(p.Get(119, 8));
  x.bDecoupled = p.Flag(127, 1);
  x.b1Shot = p.Flag(128, 1);
  x.bIsTriggered = p.Flag(129, 1);
  x.key = static_cast<uint8_t>(p.Get(130, 3));
  x.triggerFlags = static_cast<uint16_t>(p.Get(133, 3));
  x.xPanFrac = static_cast<int32_t>(p.Get(136, 8));
  x.yPanFrac = static_cast<int32_t>(p.Get(144, 8));
  x.bLocked = p.Flag(154, 1);
  x.bDudeLockout = p.Flag(155, 1);
  std::memcpy(x.packed, bytes, sizeof(x.packed));
}

void ReadPacked(const uint8_t* bytes, xsprite_s& x) {
  std::memset(static_cast<void*>(&x), 0, sizeof(x));
  const packedBits_t p(bytes);
  x.index = static_cast<int16_t>(p.Get(0, 13));
  x.bState = p.Flag(13, 2);
  x.busy = static_cast<int32_t>(p.Get(15, 17));
  x.txID = static_cast<int16_t>(p.Get(32, 10));
  x.rxID = static_cast<int16_t>(p.Get(42, 10));
  x.cmd = static_cast<uint8_t>(p.Get(52, 8));
  x.bTriggerOn = p.Flag(60, 1);
  x.bTriggerOff = p.Flag(61, 1);
  x.waveType = static_cast<int32_t>(p.Get(62, 2));
  x.busyTime = static_cast<int16_t>(p.Get(64, 12));
  x.waitTime = static_cast<int16_t>(p.Get(76, 12));
  x.bRestState = p.Flag(88, 1);
  x.bInterruptable = p.Flag(89, 1);
  x.bTeamDeathmatch = p.Flag(95, 1);
  x.dropItem = static_cast<uint8_t>(p.Get(96, 8));
  x.bDecoupled = p.Flag(104, 1);
  x.b1Shot = p.Flag(105, 1);
  x.bIsTriggered = p.Flag(106, 1);
  x.key = static_cast<uint8_t>(p.Get(107, 3));
  x.triggerFlags = static_cast<uint16_t>(p.Get(110, 7));
  x.launchMask = static_cast<uint16_t>(p.Get(119, 6));
  x.bSinglePlayer = p.Flag(124, 1);
  x.bSkarnBath = p.Flag(125, 1);
  x.bCooperative = p.Flag(126, 1);
  x.bDudeLockout = p.Flag(127, 1);
  x.data1 = static_cast<uint16_t>(p.Get(128, 16));
  x.data2 = static_cast<uint16_t>(p.Get(144, 16));
  x.data3 = static_cast<uint16_t>(p.Get(160, 16));
  x.bLocked = p.Flag(189, 1);
  x.respawnType = static_cast<uint16_t>(p.Get(192, 2));
  x.data4 = static_cast<uint16_t>(p.Get(194, 16));
  x.lockMessage = static_cast<uint8_t>(p.Get(216, 8));
  x.dudeFlags = static_cast<uint16_t>(p.Get(236, 8));
  std::memcpy(x.packed, bytes, sizeof(x.packed));
}

// Growth of the extra arrays when a record names an entry past their end: xsectors and
// xwalls to eight times the number, xsprites to one past it.
template <typename Record>
void Grow(qenArray<Record>& array, uint32_t extra) {
  array.SetLength(8u * extra);
}
void Grow(qenArray<xsprite_s*>&, uint32_t extra) {
  ResizeXSprites(extra + 1);
}
template <typename Record>
Record& Element(qenArray<Record>& array, uint32_t n) {
  return array[n];
}
xsprite_s& Element(qenArray<xsprite_s*>& array, uint32_t n) { return *array[n]; }

// The packed extra record that follows a sector, wall or sprite record naming `extra`:
// the number checked, the array grown, the bytes decoded and skipped.
template <typename Array>
auto& ReadExtra(lumpReader_t& r, uint32_t& offset, uint32_t end, const qenStr& name, int32_t extra, int32_t limit,
                const char* what, Array& array) {
  if (extra >= limit) {
    Damaged(name, what);
  }
  const uint32_t n = static_cast<uint32_t>(extra);
  if (n >= array.Length()) {
    Grow(array, n);
  }
  auto& record = Element(array, n);
  if (offset + sizeof(record.packed) > end) {
    Damaged(name, "truncated");
  }
  ReadPacked(r.At(offset), record);
  offset += static_cast<uint32_t>(sizeof(record.packed));
  return record;
}

bool RefusedName(const char* name) {
  return !name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':') ||
         std::strstr(name, "..");
}

bool ExcludedFromGameMode(const xsprite_s& x) {
  switch (qenSkarnGame::g_eGameMode) {
    case GAMEMODE_SINGLEPLAYER:
      return x.bSinglePlayer;
    case GAMEMODE_COOPERATIVE:
      return x.bCooperative;
    case GAMEMODE_SKARNBATH:
      return x.bSkarnBath;
    case GAMEMODE_TEAM:
      return x.bTeamDeathmatch;
    default:
      return false;
  }
}

void FilterSprites() {
  const bool authoritative = HasAuthority();
  for (uint32_t i = 0; i < g_nSprites.Length(); i++) {
    sprite_s* sprite = g_nSprites[i];
    if (sprite->statnum == STAT_FREE || sprite->statnum == -1) {
      sprite->Delete();
      continue;
    }
    qenSkarnObject* object = GetSpriteObject(static_cast<int>(i));
    LevelObjectHooks().initObject(object, sprite);
    if (!LevelObjectHooks().actorInfo(object) && sprite->statnum == 6) {
      qenSkarnDeveloperMessages::Warning(
          "qenSkarnLevel::LoadMap: Sprite with STAT_DUDE has no definition associated with it (%d)",
          static_cast<int>(i));
      sprite->ChangeStat(0);
    }
    const uint16_t type = sprite->type;
    const bool marker = type == 6 || type == 7 || (type >= 9 && type <= 14);
    if (!authoritative && !marker && !(sprite->cstat & SPRF_INVISIBLE)) {
      sprite->Delete();
      continue;
    }
    xsprite_s* x = sprite->GetXSprite();
    if (!x) {
      continue;
    }
    if (sprite->statnum == 6) {
      if (cvarSvMonsterSettings.GetInt() == 0) {
        if (x->key != 0) {
          LevelObjectHooks().dropItem(object, x->key + 99);
        }
        x->key = 0;
        sprite->Delete();
        continue;
      }
      sprite->xoffset = sprite->yoffset = 0;
    }
    const int difficulty = qenSkarnGame::g_gameSettings.difficulty;
    if ((difficulty >= 0 && difficulty < 16 && (x->launchMask >> difficulty) & 1) || ExcludedFromGameMode(*x)) {
      sprite->Delete();
    }
  }
}

}  // namespace

bool qenSkarnMapLocal::LoadMap(const char* name) {
  // Map names come from the INI, saves, the console and the network host.
  if (RefusedName(name)) {
    qenSkarnDeveloperMessages::Warning("qenSkarnMapLocal::LoadMap: refused map name \"%s\"\n", name ? name : "");
    return false;
  }
  qenStr upper(name);
  for (uint32_t i = 0; i < upper.Length(); i++) {
    if (upper[i] >= 'a' && upper[i] <= 'z') {
      upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
  }
  qenStr lumpName = upper;
  lumpName += ".MAP";
  if (!g_cRFF.FileExists(lumpName.c_str())) {
    return false;
  }
  qenBufferStreamRFFLump stream;
  g_cRFF.OpenFileFromName(stream, lumpName.c_str());
  if (!stream.GetBuffer() || stream.GetSize() == 0) {
    return false;
  }
  Clear();
  g_mapCRC = 0;
  g_mapName = name;
  StatAllocatedSprites().Set(0);
  StatAllocatedXSprites().Set(0);

  // A copy the reader may descramble in place; the CRC is over the bytes as stored.
  const uint64_t size64 = stream.GetSize();
  if (size64 > 0x7fffffff) {
    Damaged(upper, "size");
  }
  std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + size64);
  lumpReader_t r(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!r.Has(0, HEADER_END + 4)) {
    Damaged(upper, "truncated");
  }
  const uint32_t crc = CRC32_Update(bytes.data(), bytes.size() - 4, 0);
  const uint8_t minor = r.U8(4), major = r.U8(5);
  if (!((major == 6 && minor == 3) || (major == 7 && minor == 0))) {
    qenSkarnDeveloperMessages::Warning("Version 6.3 and 7.0 are supported only\n");
    qenSkarnDeveloperMessages::Error("qenSkarnMapLocal::LoadMap: %s contains invalid version ID\n", upper.c_str());
  }
  const bool version7 = major == 7;
  g_bMapVersion7 = version7;
  if (version7) {
    qenRFFCipher::DescrambleMap(r.At(6), HEADER_END - 6, 6);
  }
  const int32_t startX = r.S32(6), startY = r.S32(10), startZ = r.S32(14);
  const int16_t startAngle = r.S16(18), startSector = r.S16(20);
  const int16_t skybits = r.S16(22);
  const int32_t visibility = r.S32(24);
  const uint32_t sectorCount = r.U16(37), wallCount = r.U16(39), spriteCount = r.U16(41);

  uint32_t offset = HEADER_END;
  if (version7) {
    if (!r.Has(offset, SECOND_HEADER_SIZE)) {
      Damaged(upper, "truncated");
    }
    qenRFFCipher::DescrambleMap(r.At(offset), SECOND_HEADER_SIZE, offset);
    offset += SECOND_HEADER_SIZE;
  }
  const uint64_t skySize = uint64_t{2} << (skybits & 31);
  // Every record and the CRC must fit before anything is sized from the counts.
  if (!r.Has(offset, skySize + uint64_t{sectorCount} * SECTOR_SIZE + uint64_t{wallCount} * WALL_SIZE +
                         uint64_t{spriteCount} * SPRITE_SIZE + 4)) {
    Damaged(upper, "truncated");
  }
  if (version7) {
    qenRFFCipher::DescrambleMap(r.At(offset), static_cast<uint32_t>(skySize), offset);
  }
  offset += static_cast<uint32_t>(skySize);
  const uint32_t end = r.Size() - 4;

  qenSkarnGame::g_gameSettings.playerStartX = startX;
  qenSkarnGame::g_gameSettings.playerStartY = startY;
  qenSkarnGame::g_gameSettings.playerStartZ = startZ;
  qenSkarnGame::g_gameSettings.playerStartAngle = startAngle;
  qenSkarnGame::g_gameSettings.playerStartSector = startSector;
  g_nSectors.SetLength(sectorCount);
  g_nWalls.SetLength(wallCount);
  ResizeSprites(spriteCount);
  StatAllocatedSprites().Set(static_cast<int32_t>(spriteCount));
  g_sectorSpriteList.Init(static_cast<int>(spriteCount), static_cast<int>(sectorCount));
  g_statusSpriteList.Init(static_cast<int>(spriteCount), MAX_STATUS_LISTS);
  if (g_nObjects.Length() < spriteCount) {
    ResizeObjectPool(spriteCount);
  }
  g_visibility = static_cast<int16_t>(visibility & 0xffff);

  for (uint32_t i = 0; i < sectorCount; i++) {
    if (offset + SECTOR_SIZE > end) {
      Damaged(upper, "truncated");
    }
    if (version7) {
      qenRFFCipher::DescrambleMap(r.At(offset), SECTOR_SIZE, offset);
    }
    sector_s& sector = g_nSectors[i];
    sector.InitRuntime();
    sector.dirtyFlags = SDF_ALL;
    sector.index = i;
    sector.wallptr = r.S16(offset);
    sector.wallnum = r.S16(offset + 2);
    ReadPlane(r, offset, sector.ceiling, 4, 12, 16);
    ReadPlane(r, offset, sector.floor, 8, 14, 24);
    sector.visibility = static_cast<int8_t>(r.U8(offset + 32));
    sector.filler = static_cast<int8_t>(r.U8(offset + 33));
    sector.type = r.S16(offset + 34);
    sector.hitag = r.S16(offset + 36);
    sector.extra = r.S16(offset + 38);
    offset += SECTOR_SIZE;
    if (sector.wallnum < 1 || sector.wallptr < 0 || static_cast<uint32_t>(sector.wallptr + sector.wallnum) > wallCount) {
      Damaged(upper, "sector walls outside the wall array");
    }
    if (sector.extra > 0) {
      ReadExtra(r, offset, end, upper, sector.extra, MAX_XSECTORS, "xsector number", g_nXSectors);
    }
  }

  for (uint32_t i = 0; i < wallCount; i++) {
    if (offset + WALL_SIZE > end) {
      Damaged(upper, "truncated");
    }
    if (version7) {
      qenRFFCipher::DescrambleMap(r.At(offset), WALL_SIZE, offset);
    }
    wall_s& wall = g_nWalls[i];
    std::memset(static_cast<void*>(&wall), 0, sizeof(wall));
    wall.ResetRuntimeData();
    wall.index = i;
    wall.x = r.S32(offset);
    wall.y = r.S32(offset + 4);
    wall.point2 = r.S16(offset + 8);
    wall.nextwall = r.S16(offset + 10);
    wall.nextsector = r.S16(offset + 12);
    wall.cstat = r.U16(offset + 14);
    wall.picnum = r.S16(offset + 16);
    wall.overpicnum = r.S16(offset + 18);
    wall.shade = static_cast<int8_t>(r.U8(offset + 20));
    wall.pal = r.U8(offset + 21);
    wall.xrepeat = r.U8(offset + 22);
    wall.yrepeat = r.U8(offset + 23);
    wall.xpanning = r.U8(offset + 24);
    wall.ypanning = r.U8(offset + 25);
    wall.type = r.U16(offset + 26);
    wall.hitag = r.S16(offset + 28);
    wall.extra = r.S16(offset + 30);
    offset += WALL_SIZE;
    wall.prevPoint = -1;
    wall.flags = 0;
    wall.baseX = wall.x;
    wall.baseY = wall.y;
    wall.baseShade = wall.shade;
    wall.basePal = wall.pal;
    wall.unknown1 = -1;
    wall.interpolatedPoints = nullptr;
    wall.nextsector = wall.nextsector < -1 ? -1 : wall.nextsector;
    wall.nextwall = wall.nextwall < -1 ? -1 : wall.nextwall;
    wall.dirtyFlags = WDF_ALL;
    if (wall.point2 < 0 || static_cast<uint32_t>(wall.point2) >= wallCount) {
      Damaged(upper, "wall point2");
    }
    if (wall.nextwall >= static_cast<int>(wallCount) || wall.nextsector >= static_cast<int>(sectorCount)) {
      Damaged(upper, "wall link");
    }
    const bool movingNext = wall.nextsector >= 0 && wall.nextwall >= 0 &&
                            (g_nSectors[static_cast<uint32_t>(wall.nextsector)].type == 613 ||
                             g_nSectors[static_cast<uint32_t>(wall.nextsector)].type == 616 ||
                             g_nSectors[static_cast<uint32_t>(wall.nextsector)].type == 617);
    if (movingNext || (wall.cstat & WF_MOVEMASK)) {
      wall.flags |= LEVEL_FLAG_MOVING_WALL;
    }
    if (wall.extra > 0) {
      ReadExtra(r, offset, end, upper, wall.extra, MAX_XWALLS, "xwall number", g_nXWalls);
    }
  }

  // Face ranges are 16-bit: one face for a one-sided wall, three for a two-sided one.
  uint32_t faces = 0;
  for (const wall_s& wall : g_nWalls) {
    faces += wall.nextsector >= 0 ? 3 : 1;
  }
  if (faces > INT16_MAX) {
    Damaged(upper, "too many wall faces");
  }

  for (uint32_t i = 0; i < spriteCount; i++) {
    if (offset + SPRITE_SIZE > end) {
      Damaged(upper, "truncated");
    }
    if (version7) {
      qenRFFCipher::DescrambleMap(r.At(offset), SPRITE_SIZE, offset);
    }
    sprite_s& sprite = *g_nSprites[i];
    sprite.index = i;
    sprite.x = r.S32(offset);
    sprite.y = r.S32(offset + 4);
    sprite.z = r.S32(offset + 8);
    sprite.cstat = r.U16(offset + 12);
    sprite.picnum = r.S16(offset + 14);
    sprite.shade = static_cast<int8_t>(r.U8(offset + 16));
    sprite.pal = r.U8(offset + 17);
    sprite.clipdist = r.U8(offset + 18);
    sprite.filler = r.U8(offset + 19);
    sprite.xrepeat = r.U8(offset + 20);
    sprite.yrepeat = r.U8(offset + 21);
    sprite.xoffset = static_cast<int8_t>(r.U8(offset + 22));
    sprite.yoffset = static_cast<int8_t>(r.U8(offset + 23));
    sprite.sectnum = r.S16(offset + 24);
    sprite.statnum = r.S16(offset + 26);
    sprite.ang = r.S16(offset + 28);
    sprite.owner = r.S16(offset + 30);
    sprite.xvel = r.S16(offset + 32);
    sprite.yvel = r.S16(offset + 34);
    sprite.zvel = r.S16(offset + 36);
    sprite.type = r.U16(offset + 38);
    sprite.flags = r.U16(offset + 40);
    const int16_t extra = r.S16(offset + 42);
    offset += SPRITE_SIZE;
    sprite.baseX = sprite.x;
    sprite.baseY = sprite.y;
    sprite.baseZ = sprite.z;
    sprite.baseAng = sprite.ang;
    sprite.soundCount = 0;
    sprite.playerOwner = -1;
    sprite.mdxoff = sprite.mdyoff = sprite.mdzoff = 0;
    // 0 in the file means no xsprite; in memory 0 would name xsprite 0.
    sprite.extra = -1;
    if (sprite.sectnum < 0 || static_cast<uint32_t>(sprite.sectnum) >= sectorCount || sprite.statnum < 0 ||
        sprite.statnum > STAT_FREE) {
      qenSkarnDeveloperMessages::Warning("qenSkarnMapLocal::LoadMap: sprite %u has sector %i and status %i, removed\n", i,
                                         sprite.sectnum, sprite.statnum);
      sprite.sectnum = -1;
      sprite.statnum = -1;
    } else {
      g_sectorSpriteList.Insert(static_cast<int>(i), sprite.sectnum);
      g_statusSpriteList.Insert(static_cast<int>(i), sprite.statnum);
    }
    if (sprite.type == 1 || sprite.type == 2) {
      sprite.cstat |= SPRF_INVISIBLE;
    } else if (sprite.type == 709 || sprite.type == 710) {
      sprite.cstat = static_cast<uint16_t>((sprite.cstat & ~(SPRF_BLOCKING | SPRF_HITSCAN)) | SPRF_INVISIBLE);
      sprite.clipdist = 0;
    }
    if (extra > 0) {
      xsprite_s& x = ReadExtra(r, offset, end, upper, extra, INT16_MAX + 1, "xsprite number", g_nXSprites);
      StatAllocatedXSprites().Add(1);
      x.targetIdx = -1;
      x.refIndex = static_cast<uint32_t>(extra);
      x.redFlagTarget = x.blueFlagTarget = -1;
      sprite.extra = extra;
    }
  }

  g_mapCRC = r.U32(end);
  if (g_mapCRC != crc) {
    // Reported in red like the other load failures, but the caller gets false.
    qenSkarnDeveloperMessages::Warning("Map File does not match CRC");
    return false;
  }
  SetRandomSeed(g_mapCRC);
  qenSkarnMapHack::ApplyHack();
  FilterSprites();
  PrepareLevel();
  return true;
}
