/*
 * Reads a map lump from the archives into the level's global arrays and prepares the level.
 * ReadMap drives it: a private copy of the lump goes to one reader whose offset only moves
 * forward, through header, sky, sectors, walls and sprites, a record's packed extra record
 * following it directly. Walls look at sectors already read and sprites enter the sector and
 * status lists, so that order is fixed. Damage is thrown from any depth and caught in LoadMap;
 * other refusals return false with a reason. Once the checksum agrees, the sprites are filtered
 * for the current game.
 */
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

// ReadExtra skips sizeof(packed) bytes for an extra record, so these arrays must match the sizes
// in the lump; a difference would shift every record after the first extra one.
static_assert(sizeof(xsector_s::packed) == qenSkarnMapLocal::XSECTOR_SIZE);
static_assert(sizeof(xwall_s::packed) == qenSkarnMapLocal::XWALL_SIZE);
static_assert(sizeof(xsprite_s::packed) == qenSkarnMapLocal::XSPRITE_SIZE);

namespace {

// Bits of a packed extra record: bit b is bit (b % 8) of byte (b / 8).
class packedBits_t {
 public:
  explicit packedBits_t(const uint8_t* bytes) : m_bytes(bytes) {}
  // Gathers the bits lowest first, so a field may cross byte boundaries. With bytes 0x00, 0x60,
  // Get(13, 2) takes bits 5 and 6 of the second byte and returns 3. The caller keeps bit + width
  // inside the record and width at 32 or less.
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
  // The sum is made in 64 bits, so 32-bit offsets and sizes cannot wrap past the comparison. The
  // read methods below check nothing themselves.
  bool Has(uint64_t offset, uint64_t bytes) const { return offset + bytes <= m_size; }
  uint8_t* At(uint32_t offset) { return m_data + offset; }
  uint8_t U8(uint32_t o) const { return m_data[o]; }
  uint16_t U16(uint32_t o) const { return static_cast<uint16_t>(m_data[o] | m_data[o + 1] << 8); }
  int16_t S16(uint32_t o) const { return static_cast<int16_t>(U16(o)); }
  uint32_t U32(uint32_t o) const {
    // Each byte is widened before its shift: as an int, a top byte of 0x80 or more shifted by 24
    // would run into the sign bit.
    return static_cast<uint32_t>(m_data[o]) | static_cast<uint32_t>(m_data[o + 1]) << 8 |
           static_cast<uint32_t>(m_data[o + 2]) << 16 | static_cast<uint32_t>(m_data[o + 3]) << 24;
  }
  int32_t S32(uint32_t o) const { return static_cast<int32_t>(U32(o)); }
  uint32_t Size() const { return m_size; }

 private:
  uint8_t* m_data;
  uint32_t m_size;
};

// A map the reader cannot go on with, thrown up to LoadMap: a caller that takes the reason
// reports it, for any other it becomes the fatal game error.
struct unreadableMap_t {
  qenStr text;
};

[[noreturn]] void Damaged(const qenStr& name, const char* what) {
  throw unreadableMap_t{qenStr::Format("qenSkarnMapLocal::LoadMap: %s is damaged (%s)", name.c_str(), what)};
}

// The lump stores both heights, then both cstats, then eight bytes for each plane, hence three
// offsets: the ceiling passes 4, 12, 16 and the floor 8, 14, 24. The base fields take the values
// as loaded.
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
  // What the decoding below does not set stays zero, and a reused record loses its old contents.
  // The raw bytes go into packed at the end, after the clearing.
  std::memset(static_cast<void*>(&x), 0, sizeof(x));
  const packedBits_t p(bytes);
  ReadSectorWallCommon(p, x);
  x.offToOn.waveType = static_cast<int32_t>(p.Get(58, 2));
  x.onToOff.waveType = static_cast<int32_t>(p.Get(61, 2));
  x.offToOn.busyTime = static_cast<int16_t>(p.Get(84, 9));
  x.offToOn.waitTime = static_cast<int16_t>(p.Get(96, 8));
  x.bInterruptable = p.Flag(109, 1);
  // The cast restores the sign that Get leaves out: a stored 0xF0 comes back as 240 and becomes
  // -16.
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

// Decodes alone, without ReadSectorWallCommon, because an xsprite shares only the layout of the
// first 32 bits with the other two records; at bit 32 it holds txID where they hold data1.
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
  // The number that gets here is at least 1, since the readers ask for an extra record only above
  // 0, so 8 * extra lies past the entry: xsector 100 in a too short array gives a length of 800.
  array.SetLength(8u * extra);
}
void Grow(qenArray<xsprite_s*>&, uint32_t extra) {
  ResizeXSprites(extra + 1);
}
template <typename Record>
Record& Element(qenArray<Record>& array, uint32_t n) {
  return array[n];
}
// Xsprites sit behind pointers, the other two records in the array itself; this overload hides the
// difference so that ReadExtra serves all three.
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
  // The bytes are decoded as stored, in both versions: unlike NextRecord, nothing is descrambled
  // here.
  ReadPacked(r.At(offset), record);
  offset += static_cast<uint32_t>(sizeof(record.packed));
  return record;
}

bool RefusedName(const char* name) {
  // Null and empty are tested first, as the searches need a string. Separators, a colon and two
  // dots are refused so that the name stays a bare one and not a path: E1M1 passes, ../E1M1 does
  // not.
  return !name || !*name || std::strchr(name, '/') || std::strchr(name, '\\') || std::strchr(name, ':') ||
         std::strstr(name, "..");
}

// A map not taken for a reason other than damage: the reason handed back to a caller that
// takes it (and reports it), else warned unless the map is only missing (a caller may be
// asking whether it is there).
bool Refused(qenStr* reason, const qenStr& text, bool warn = true) {
  if (warn && reason == nullptr) {
    qenSkarnDeveloperMessages::Warning("%s\n", text.c_str());
  }
  if (reason != nullptr) {
    *reason = text;
  }
  return false;
}

// "<NAME>.MAP" opened from the archives; false when it is missing or empty.
bool OpenLump(const qenStr& upper, qenBufferStreamRFFLump& stream) {
  qenStr lumpName = upper;
  lumpName += ".MAP";
  if (!g_cRFF.FileExists(lumpName.c_str())) {
    return false;
  }
  g_cRFF.OpenFileFromName(stream, lumpName.c_str());
  return stream.GetBuffer() && stream.GetSize() != 0;
}

void ClearLevel(const char* name) {
  Clear();
  g_mapCRC = 0;
  g_mapName = name;
  StatAllocatedSprites().Set(0);
  StatAllocatedXSprites().Set(0);
}

// A copy the reader may descramble in place; the CRC is over the bytes as stored.
std::vector<uint8_t> CopyLump(qenBufferStreamRFFLump& stream, const qenStr& upper) {
  const uint64_t size64 = stream.GetSize();
  // Offsets and sizes are 32-bit from here on; this bound lets the later casts keep the full
  // value.
  if (size64 > 0x7fffffff) {
    Damaged(upper, "size");
  }
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + size64);
}

// The map's first header: the player start, the sky's size and the record counts.
struct mapHeader_t {
  int32_t startX = 0, startY = 0, startZ = 0;
  int16_t startAngle = 0, startSector = 0;
  int16_t skybits = 0;
  int32_t visibility = 0;
  uint32_t sectorCount = 0, wallCount = 0, spriteCount = 0;
};

// The lump as it is read: its records one after another from the offset, descrambled in
// version 7.0, up to the CRC at the end; damage is reported under the upper-case name.
class mapReader_t {
 public:
  // Keeps a pointer into the vector and a reference to the name, so both must outlive the reader
  // and the vector must not be resized meanwhile. The calls come in a fixed order: ReadHeader,
  // SkipToRecords, the records, and CrcMatches, which needs the end that SkipToRecords sets.
  mapReader_t(std::vector<uint8_t>& bytes, const qenStr& upper)
      : m_r(bytes.data(), static_cast<uint32_t>(bytes.size())), m_name(upper) {}

  // The CRC of the bytes as stored, taken before anything is descrambled; the version
  // checked and the first header read.
  mapHeader_t ReadHeader() {
    if (!m_r.Has(0, qenSkarnMapLocal::HEADER_END + 4)) {
      Damaged(m_name, "truncated");
    }
    m_crc = CRC32_Update(m_r.At(0), m_r.Size() - 4, 0);
    const uint8_t minor = m_r.U8(4), major = m_r.U8(5);
    if (!((major == 6 && minor == 3) || (major == 7 && minor == 0))) {
      qenSkarnDeveloperMessages::Warning("Version 6.3 and 7.0 are supported only\n");
      throw unreadableMap_t{qenStr::Format("qenSkarnMapLocal::LoadMap: %s contains invalid version ID",
                                           m_name.c_str())};
    }
    m_version7 = major == 7;
    g_bMapVersion7 = m_version7;
    if (m_version7) {
      // The first six bytes are stored plainly, as the version has to be read before it is known
      // whether to descramble. The last argument is the position in the lump, as in the later
      // calls.
      qenRFFCipher::DescrambleMap(m_r.At(6), qenSkarnMapLocal::HEADER_END - 6, 6);
    }
    mapHeader_t h;
    h.startX = m_r.S32(6);
    h.startY = m_r.S32(10);
    h.startZ = m_r.S32(14);
    h.startAngle = m_r.S16(18);
    h.startSector = m_r.S16(20);
    h.skybits = m_r.S16(22);
    h.visibility = m_r.S32(24);
    // Read unsigned, so a count lies in 0..65535 and its product with a record size cannot
    // overflow the 64-bit sum in SkipToRecords.
    h.sectorCount = m_r.U16(37);
    h.wallCount = m_r.U16(39);
    h.spriteCount = m_r.U16(41);
    return h;
  }

  // Past the second header (7.0) and the sky to the first sector; every record and the
  // CRC must fit before anything is sized from the counts.
  void SkipToRecords(const mapHeader_t& h) {
    m_offset = qenSkarnMapLocal::HEADER_END;
    if (m_version7) {
      if (!m_r.Has(m_offset, qenSkarnMapLocal::SECOND_HEADER_SIZE)) {
        Damaged(m_name, "truncated");
      }
      qenRFFCipher::DescrambleMap(m_r.At(m_offset), qenSkarnMapLocal::SECOND_HEADER_SIZE, m_offset);
      m_offset += qenSkarnMapLocal::SECOND_HEADER_SIZE;
    }
    // Two bytes times 2^skybits: skybits 4 gives 32 bytes. The mask keeps the shift count in 0..31
    // for odd or negative values, and 64 bits hold the largest result, 4294967296, which then
    // fails the size check because the lump is smaller.
    const uint64_t skySize = uint64_t{2} << (h.skybits & 31);
    // Counts only the fixed records, since the number of extra records is not known yet;
    // NextRecord and ReadExtra therefore test the end again.
    if (!m_r.Has(m_offset, skySize + uint64_t{h.sectorCount} * qenSkarnMapLocal::SECTOR_SIZE +
                               uint64_t{h.wallCount} * qenSkarnMapLocal::WALL_SIZE +
                               uint64_t{h.spriteCount} * qenSkarnMapLocal::SPRITE_SIZE + 4)) {
      Damaged(m_name, "truncated");
    }
    if (m_version7) {
      qenRFFCipher::DescrambleMap(m_r.At(m_offset), static_cast<uint32_t>(skySize), m_offset);
    }
    m_offset += static_cast<uint32_t>(skySize);
    // Ends the records before the CRC, so no record can take its four bytes.
    m_end = m_r.Size() - 4;
  }

  // The offset of the next record of that size, checked and descrambled; the reader
  // moves past it.
  uint32_t NextRecord(uint32_t size) {
    if (m_offset + size > m_end) {
      Damaged(m_name, "truncated");
    }
    if (m_version7) {
      qenRFFCipher::DescrambleMap(m_r.At(m_offset), size, m_offset);
    }
    const uint32_t record = m_offset;
    m_offset += size;
    return record;
  }

  // The packed extra record that follows the one just read.
  template <typename Array>
  auto& Extra(int32_t extra, int32_t limit, const char* what, Array& array) {
    return ReadExtra(m_r, m_offset, m_end, m_name, extra, limit, what, array);
  }

  // The CRC stored at the end (kept as the map's identity) against the one computed.
  bool CrcMatches() {
    g_mapCRC = m_r.U32(m_end);
    return g_mapCRC == m_crc;
  }

  const lumpReader_t& Bytes() const { return m_r; }
  const qenStr& Name() const { return m_name; }

 private:
  lumpReader_t m_r;
  const qenStr& m_name;
  bool m_version7 = false;
  uint32_t m_crc = 0;
  uint32_t m_offset = 0;
  uint32_t m_end = 0;
};

// The player start taken, and the level's arrays, lists and object pool sized for the counts.
void SizeLevel(const mapHeader_t& h) {
  qenSkarnGame::g_gameSettings.playerStartX = h.startX;
  qenSkarnGame::g_gameSettings.playerStartY = h.startY;
  qenSkarnGame::g_gameSettings.playerStartZ = h.startZ;
  qenSkarnGame::g_gameSettings.playerStartAngle = h.startAngle;
  qenSkarnGame::g_gameSettings.playerStartSector = h.startSector;
  g_nSectors.SetLength(h.sectorCount);
  g_nWalls.SetLength(h.wallCount);
  ResizeSprites(h.spriteCount);
  StatAllocatedSprites().Set(static_cast<int32_t>(h.spriteCount));
  // The lists must be sized before ReadSprite inserts into them; the sector list gets one head per
  // sector, which is why sprites are checked against the sector count.
  g_sectorSpriteList.Init(static_cast<int>(h.spriteCount), static_cast<int>(h.sectorCount));
  g_statusSpriteList.Init(static_cast<int>(h.spriteCount), MAX_STATUS_LISTS);
  if (g_nObjects.Length() < h.spriteCount) {
    ResizeObjectPool(h.spriteCount);
  }
  // Keeps the low 16 bits: 70000 becomes 4464.
  g_visibility = static_cast<int16_t>(h.visibility & 0xffff);
}

void ReadSector(mapReader_t& map, uint32_t i, uint32_t wallCount) {
  const lumpReader_t& r = map.Bytes();
  const uint32_t o = map.NextRecord(qenSkarnMapLocal::SECTOR_SIZE);
  sector_s& sector = g_nSectors[i];
  sector.InitRuntime();
  sector.dirtyFlags = SDF_ALL;
  sector.index = i;
  sector.wallptr = r.S16(o);
  sector.wallnum = r.S16(o + 2);
  ReadPlane(r, o, sector.ceiling, 4, 12, 16);
  ReadPlane(r, o, sector.floor, 8, 14, 24);
  sector.visibility = static_cast<int8_t>(r.U8(o + 32));
  sector.filler = static_cast<int8_t>(r.U8(o + 33));
  sector.type = r.S16(o + 34);
  sector.hitag = r.S16(o + 36);
  sector.extra = r.S16(o + 38);
  for (const sector_s::planeInfo_s* plane : {&sector.ceiling, &sector.floor}) {
    if (!HeightFitsTheMap(plane->z)) {
      const qenStr what = qenStr::Format("sector %u %s height %d beyond the bound of %d", i,
                                         plane == &sector.floor ? "floor" : "ceiling", plane->z, MAX_MAP_HEIGHT);
      Damaged(map.Name(), what.c_str());
    }
  }
  // The walls are not read yet, so the range is held against the header's count. A first wall of
  // 10 with 4 walls needs a count of at least 14; both values are 16-bit and added as int, so the
  // sum cannot overflow.
  if (sector.wallnum < 1 || sector.wallptr < 0 ||
      static_cast<uint32_t>(sector.wallptr + sector.wallnum) > wallCount) {
    Damaged(map.Name(), "sector walls outside the wall array");
  }
  // Zero and negative numbers mean no xsector, so entry 0 of the array is not filled from a map.
  if (sector.extra > 0) {
    const xsector_s& x = map.Extra(sector.extra, MAX_XSECTORS, "xsector number", g_nXSectors);
    if (const xsectorHeight_t beyond = XSectorHeightBeyondTheBound(x); beyond.name) {
      const qenStr what = qenStr::Format("sector %u %s height %d beyond the bound of %d", i, beyond.name,
                                         beyond.z, MAX_MAP_HEIGHT);
      Damaged(map.Name(), what.c_str());
    }
  }
}

void ReadWall(mapReader_t& map, uint32_t i, uint32_t wallCount, uint32_t sectorCount) {
  const lumpReader_t& r = map.Bytes();
  const uint32_t o = map.NextRecord(qenSkarnMapLocal::WALL_SIZE);
  wall_s& wall = g_nWalls[i];
  std::memset(static_cast<void*>(&wall), 0, sizeof(wall));
  wall.ResetRuntimeData();
  wall.index = i;
  wall.x = r.S32(o);
  wall.y = r.S32(o + 4);
  wall.point2 = r.S16(o + 8);
  wall.nextwall = r.S16(o + 10);
  wall.nextsector = r.S16(o + 12);
  wall.cstat = r.U16(o + 14);
  wall.picnum = r.S16(o + 16);
  wall.overpicnum = r.S16(o + 18);
  wall.shade = static_cast<int8_t>(r.U8(o + 20));
  wall.pal = r.U8(o + 21);
  wall.xrepeat = r.U8(o + 22);
  wall.yrepeat = r.U8(o + 23);
  wall.xpanning = r.U8(o + 24);
  wall.ypanning = r.U8(o + 25);
  wall.type = r.U16(o + 26);
  wall.hitag = r.S16(o + 28);
  wall.extra = r.S16(o + 30);
  if (!WallPointFits(wall.x, wall.y)) {
    const qenStr what =
        qenStr::Format("wall %u at (%d, %d) beyond the bound of %d", i, wall.x, wall.y, MAX_WALL_COORDINATE);
    Damaged(map.Name(), what.c_str());
  }
  wall.prevPoint = -1;
  wall.flags = 0;
  wall.baseX = wall.x;
  wall.baseY = wall.y;
  wall.baseShade = wall.shade;
  wall.basePal = wall.pal;
  wall.unknown1 = -1;
  wall.interpolatedPoints = nullptr;
  // Folds the values below -1 into -1, so that a missing neighbour has a single value; -7 becomes
  // -1.
  wall.nextsector = wall.nextsector < -1 ? -1 : wall.nextsector;
  wall.nextwall = wall.nextwall < -1 ? -1 : wall.nextwall;
  wall.dirtyFlags = WDF_ALL;
  if (wall.point2 < 0 || static_cast<uint32_t>(wall.point2) >= wallCount) {
    Damaged(map.Name(), "wall point2");
  }
  // Only the upper ends need a test, because the lines above left nothing below -1. It has to come
  // before the sector lookup that follows, which indexes with nextsector.
  if (wall.nextwall >= static_cast<int>(wallCount) || wall.nextsector >= static_cast<int>(sectorCount)) {
    Damaged(map.Name(), "wall link");
  }
  // A wall counts as moving when the sector across it has one of three types or its own cstat has
  // a move bit. The lookup works because ReadMap reads all sectors before the first wall.
  const bool movingNext = wall.nextsector >= 0 && wall.nextwall >= 0 &&
                          (g_nSectors[static_cast<uint32_t>(wall.nextsector)].type == 613 ||
                           g_nSectors[static_cast<uint32_t>(wall.nextsector)].type == 616 ||
                           g_nSectors[static_cast<uint32_t>(wall.nextsector)].type == 617);
  if (movingNext || (wall.cstat & WF_MOVEMASK)) {
    wall.flags |= LEVEL_FLAG_MOVING_WALL;
  }
  // Reading also moves the offset past the record, so the call is needed though its result is not
  // used.
  if (wall.extra > 0) {
    map.Extra(wall.extra, MAX_XWALLS, "xwall number", g_nXWalls);
  }
}

// Face ranges are 16-bit: one face for a one-sided wall, three for a two-sided one.
void CheckWallFaces(const qenStr& upper) {
  uint32_t faces = 0;
  for (const wall_s& wall : g_nWalls) {
    faces += wall.nextsector >= 0 ? 3 : 1;
  }
  // 10000 two-sided walls make 30000 faces and leave room for 2767 one-sided ones; one more passes
  // 32767 and refuses the map.
  if (faces > INT16_MAX) {
    Damaged(upper, "too many wall faces");
  }
}

void ReadSprite(mapReader_t& map, uint32_t i, uint32_t sectorCount) {
  const lumpReader_t& r = map.Bytes();
  const uint32_t o = map.NextRecord(qenSkarnMapLocal::SPRITE_SIZE);
  sprite_s& sprite = *g_nSprites[i];
  sprite.index = i;
  sprite.x = r.S32(o);
  sprite.y = r.S32(o + 4);
  sprite.z = r.S32(o + 8);
  sprite.cstat = r.U16(o + 12);
  sprite.picnum = r.S16(o + 14);
  sprite.shade = static_cast<int8_t>(r.U8(o + 16));
  sprite.pal = r.U8(o + 17);
  sprite.clipdist = r.U8(o + 18);
  sprite.filler = r.U8(o + 19);
  sprite.xrepeat = r.U8(o + 20);
  sprite.yrepeat = r.U8(o + 21);
  sprite.xoffset = static_cast<int8_t>(r.U8(o + 22));
  sprite.yoffset = static_cast<int8_t>(r.U8(o + 23));
  sprite.sectnum = r.S16(o + 24);
  sprite.statnum = r.S16(o + 26);
  sprite.ang = r.S16(o + 28);
  sprite.owner = r.S16(o + 30);
  sprite.xvel = r.S16(o + 32);
  sprite.yvel = r.S16(o + 34);
  sprite.zvel = r.S16(o + 36);
  sprite.type = r.U16(o + 38);
  sprite.flags = r.U16(o + 40);
  const int16_t extra = r.S16(o + 42);
  sprite.baseX = sprite.x;
  sprite.baseY = sprite.y;
  sprite.baseZ = sprite.z;
  sprite.baseAng = sprite.ang;
  sprite.soundCount = 0;
  sprite.playerOwner = -1;
  sprite.mdxoff = sprite.mdyoff = sprite.mdzoff = 0;
  // 0 in the file means no xsprite; in memory 0 would name xsprite 0.
  sprite.extra = -1;
  // A sprite with a bad sector or status does not end the load. It stays out of both lists, whose
  // Insert indexes the heads unchecked, and FilterSprites deletes it by its status of -1. The
  // function goes on regardless, because an extra record of this sprite still has to be passed in
  // the lump.
  if (sprite.sectnum < 0 || static_cast<uint32_t>(sprite.sectnum) >= sectorCount || sprite.statnum < 0 ||
      sprite.statnum > STAT_FREE) {
    qenSkarnDeveloperMessages::Warning(
        "qenSkarnMapLocal::LoadMap: sprite %u has sector %i and status %i, removed\n", i, sprite.sectnum,
        sprite.statnum);
    sprite.sectnum = -1;
    sprite.statnum = -1;
  } else {
    g_sectorSpriteList.Insert(static_cast<int>(i), sprite.sectnum);
    g_statusSpriteList.Insert(static_cast<int>(i), sprite.statnum);
  }
  // SPRF_INVISIBLE also decides in FilterSprites: without authority, visible sprites other than a
  // few types are deleted there, while invisible ones go on.
  if (sprite.type == 1 || sprite.type == 2) {
    sprite.cstat |= SPRF_INVISIBLE;
  } else if (sprite.type == 709 || sprite.type == 710) {
    sprite.cstat = static_cast<uint16_t>((sprite.cstat & ~(SPRF_BLOCKING | SPRF_HITSCAN)) | SPRF_INVISIBLE);
    sprite.clipdist = 0;
  }
  if (extra > 0) {
    // A 16-bit number cannot reach this limit, so here the array simply grows to fit.
    xsprite_s& x = map.Extra(extra, INT16_MAX + 1, "xsprite number", g_nXSprites);
    StatAllocatedXSprites().Add(1);
    // The decoding left these fields at 0, which could name an entry, so none is written as -1.
    x.targetIdx = -1;
    x.refIndex = static_cast<uint32_t>(extra);
    x.redFlagTarget = x.blueFlagTarget = -1;
    sprite.extra = extra;
  }
}

// The flags mark the modes in which the sprite is left out, so a set flag means delete. A mode not
// listed excludes nothing.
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
    // Sprites that ReadSprite took out carry -1; free ones came in through its check, which admits
    // STAT_FREE itself.
    if (sprite->statnum == STAT_FREE || sprite->statnum == -1) {
      sprite->Delete();
      continue;
    }
    qenSkarnObject* object = GetSpriteObject(static_cast<int>(i));
    // The hook runs before the filters below, so also for sprites they delete a moment later.
    const bool defined = LevelObjectHooks().initObject(object, sprite);
    if (!defined && sprite->statnum == 6) {
      qenSkarnDeveloperMessages::Warning(
          "qenSkarnLevel::LoadMap: Sprite with STAT_DUDE has no definition associated with it (%d)\n",
          static_cast<int>(i));
      // Takes the sprite out of status 6 before that status is tested again below.
      sprite->ChangeStat(0);
    }
    const uint16_t type = sprite->type;
    const bool marker = type == 6 || type == 7 || (type >= 9 && type <= 14);
    if (!authoritative && !marker && !(sprite->cstat & SPRF_INVISIBLE)) {
      sprite->Delete();
      continue;
    }
    // The remaining filters read the xsprite, so a sprite without one stays, even in status 6 with
    // monsters turned off.
    xsprite_s* x = sprite->GetXSprite();
    if (!x) {
      continue;
    }
    if (sprite->statnum == 6) {
      if (cvarSvMonsterSettings.GetInt() == 0) {
        // A key the sprite carries is dropped first, or it would vanish with it: key 3 becomes
        // item 102. Clearing it leaves no key on the record when Delete runs.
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
    // Bit n of launchMask removes the sprite at difficulty n: a mask of 4 deletes it at difficulty
    // 2 but not at 1. The range test comes first, as a shift by a negative count is undefined.
    if ((difficulty >= 0 && difficulty < 16 && (x->launchMask >> difficulty) & 1) || ExcludedFromGameMode(*x)) {
      sprite->Delete();
    }
  }
}

bool ReadMap(const char* name, qenStr* reason) {
  // Map names come from the INI, saves, the console and the network host.
  if (RefusedName(name)) {
    return Refused(reason, qenStr::Format("qenSkarnMapLocal::LoadMap: refused map name \"%s\"", name ? name : ""));
  }
  qenStr upper(name);
  upper.ToUpper();
  qenBufferStreamRFFLump stream;
  if (!OpenLump(upper, stream)) {
    return Refused(reason, qenStr::Format("qenSkarnMapLocal::LoadMap: %s.MAP not found", upper.c_str()), false);
  }
  // Until here a refusal leaves the current level alone; from here on the old one is gone, and a
  // failure leaves the new one cleared or partly filled.
  ClearLevel(name);
  std::vector<uint8_t> bytes = CopyLump(stream, upper);
  mapReader_t map(bytes, upper);
  const mapHeader_t header = map.ReadHeader();
  map.SkipToRecords(header);
  SizeLevel(header);
  for (uint32_t i = 0; i < header.sectorCount; i++) {
    ReadSector(map, i, header.wallCount);
  }
  for (uint32_t i = 0; i < header.wallCount; i++) {
    ReadWall(map, i, header.wallCount, header.sectorCount);
  }
  CheckWallFaces(upper);
  for (uint32_t i = 0; i < header.spriteCount; i++) {
    ReadSprite(map, i, header.sectorCount);
  }
  // Compared last, after the records have been stored, so a mismatch also leaves filled arrays
  // behind, with the filtering and PrepareLevel not done.
  if (!map.CrcMatches()) {
    return Refused(reason, "Map File does not match CRC");
  }
  // The seed comes from the map itself, so the same map starts the random numbers at the same
  // point; CrcMatches has set the value.
  SetRandomSeed(g_mapCRC);
  // Comes before the filter, so the sprites are judged with its changes in place.
  qenSkarnMapHack::ApplyHack();
  FilterSprites();
  PrepareLevel();
  return true;
}

}  // namespace

// Failures arrive in two ways: as false from ReadMap, or as a thrown unreadableMap_t that unwinds
// past the lump copy and the open stream. Exceptions of other types pass through to the caller.
bool qenSkarnMapLocal::LoadMap(const char* name, qenStr* reason) {
  try {
    return ReadMap(name, reason);
  } catch (const unreadableMap_t& unreadable) {
    if (reason == nullptr) {
      qenSkarnDeveloperMessages::Error("%s\n", unreadable.text.c_str());
    }
    *reason = unreadable.text;
    return false;
  }
}
