/*
 * Reads a voxel model from memory and turns its most detailed level into coloured quads. Parse
 * checks and copies the palette and up to MAX_LEVELS levels, each made of a size header, two
 * offset tables and a run of slabs. BuildGeometry then walks the slabs of level 0 column by column
 * and emits the faces marked visible. It relies on the offsets Parse has checked, so Parse must
 * have succeeded first.
 */
#include "game/resources/KVX.h"

#include <cstring>

#include "engine/platform/services/PlatformApp.h"

namespace {

// Assembled byte by byte, lowest first, so the position in the file needs no alignment.
int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

int16_t ReadI16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Where one level's tables and slabs lie in the file.
struct levelSpan_t {
  uint64_t tables = 0;  // the xoffset table
  uint64_t slabs = 0;
  int64_t slabBytes = 0;
};

// A corner of a face.
struct corner_t {
  int32_t x, y, z;
};

}  // namespace

// A false return can leave the palette and some levels already filled, so the model is not to be
// used then.
bool kvxVoxel_s::Parse(const uint8_t* data, uint64_t size, const char* name) {
  if (data == nullptr || size < PALETTE_BYTES + 4) {
    qenPlatform::cApp->Warning("qenKVMManager::GetVoxel: %s has %llu bytes, too few for a voxel model\n", name,
                               static_cast<unsigned long long>(size));
    return false;
  }
  std::memcpy(palette, data + size - PALETTE_BYTES, PALETTE_BYTES);
  // The 4 bytes set aside here are the next level's length field. That lets numbytes be compared
  // with remaining directly, and a negative remaining means that not even a length field fits.
  int64_t remaining = static_cast<int64_t>(size) - (PALETTE_BYTES + 4);
  uint64_t pos = 0;
  levelSpan_t spans[MAX_LEVELS];
  int32_t read = 0;
  for (; read < MAX_LEVELS; read++) {
    if (remaining < 0) {
      break;
    }
    const int64_t numbytes = ReadI32(data + pos);
    // A length that does not fit ends the list of levels without failing; the levels read so far
    // still count.
    if (numbytes > remaining || numbytes < static_cast<int64_t>(LEVEL_HEADER)) {
      break;
    }
    const uint8_t* header = data + pos + 4;
    kvxLevel_s& level = levels[read];
    level.xsiz = ReadI32(header);
    level.ysiz = ReadI32(header + 4);
    level.zsiz = ReadI32(header + 8);
    // Pivots are stored in 1/256 voxel and lose their fraction here: 640 becomes 2.
    level.xpivot = ReadI32(header + 12) / 256;
    level.ypivot = ReadI32(header + 16) / 256;
    level.zpivot = ReadI32(header + 20) / 256;
    if (level.xsiz < 0 || level.ysiz < 0 || level.zsiz < 0) {
      qenPlatform::cApp->Warning("qenKVMManager::GetVoxel: %s level %i has a negative size\n", name, read);
      return false;
    }
    // This is 4 * (xsiz + 1) bytes of xoffset plus 2 * xsiz * (ysiz + 1) bytes of xyoffset. A 2 x
    // 3 level has 12 + 16 = 28, and the formula gives 2 * 2 * 6 + 4 = 28.
    const int64_t tableBytes = 2 * static_cast<int64_t>(level.xsiz) * (static_cast<int64_t>(level.ysiz) + 3) + 4;
    const int64_t slabBytes = numbytes - tableBytes - LEVEL_HEADER;
    if (slabBytes < 0) {
      break;
    }
    levelSpan_t& span = spans[read];
    span.tables = pos + 4 + LEVEL_HEADER;
    span.slabs = span.tables + static_cast<uint64_t>(tableBytes);
    span.slabBytes = slabBytes;
    if (slabBytes > 0) {
      const uint8_t* table = data + span.tables;
      level.xoffset.resize(static_cast<size_t>(level.xsiz) + 1);
      for (int32_t x = 0; x <= level.xsiz; x++) {
        // The file counts these offsets from the start of the xoffset table; taking off the
        // tables' size makes them relative to the slab bytes, so the first must be 0 and the last
        // slabBytes.
        level.xoffset[x] = static_cast<int32_t>(ReadI32(table + 4 * static_cast<uint64_t>(x)) - tableBytes);
      }
      if (level.xoffset[0] != 0 || level.xoffset[level.xsiz] != slabBytes) {
        level.xoffset.clear();
        break;
      }
      const uint8_t* xy = table + 4 * (static_cast<uint64_t>(level.xsiz) + 1);
      // One entry more than there are columns in y, so that entry y + 1 gives the end of column y,
      // the last one included. Equal neighbours mean an empty column.
      const uint64_t columns = static_cast<uint64_t>(level.ysiz) + 1;
      level.xyoffset.resize(static_cast<size_t>(level.xsiz) * columns);
      for (uint64_t i = 0; i < level.xyoffset.size(); i++) {
        level.xyoffset[i] = ReadI16(xy + 2 * i);
      }
      // Every column must start and end inside the slab bytes, in order, so the
      // geometry walk never leaves them.
      for (int32_t x = 0; x < level.xsiz; x++) {
        int64_t previous = 0;
        for (uint64_t y = 0; y < columns; y++) {
          const int64_t offset = level.xyoffset[static_cast<uint64_t>(x) * columns + y];
          const int64_t start = static_cast<int64_t>(level.xoffset[x]) + offset;
          if (offset < 0 || start < 0 || start > slabBytes || (y > 0 && offset < previous)) {
            qenPlatform::cApp->Warning("qenKVMManager::GetVoxel: %s level %i has a column outside its slabs\n", name,
                                       read);
            return false;
          }
          previous = offset;
        }
      }
    }
    remaining -= numbytes + 4;
    pos += static_cast<uint64_t>(numbytes) + 4;
  }
  levelCount = read;
  // Only empty levels at the end are dropped; one before a filled level stays, with empty tables.
  while (levelCount > 0 && spans[levelCount - 1].slabBytes == 0) {
    levelCount--;
  }
  if (levelCount == 0) {
    qenPlatform::cApp->Warning("qenKVMManager::GetVoxel: %s holds no voxel level\n", name);
    return false;
  }
  // The stored pivots of the later levels are replaced by halves of the level before, rounded
  // toward zero: 9, 4, 2.
  for (int32_t n = 1; n < levelCount; n++) {
    levels[n].xpivot = levels[n - 1].xpivot / 2;
    levels[n].ypivot = levels[n - 1].ypivot / 2;
    levels[n].zpivot = levels[n - 1].zpivot / 2;
  }
  for (int32_t n = 0; n < levelCount; n++) {
    const uint8_t* slabs = data + spans[n].slabs;
    const int64_t bytes = spans[n].slabBytes;
    for (int64_t at = 0; at < bytes;) {
      // A slab is a 3-byte header, whose second byte counts the colours, followed by those
      // colours. The first test guards the read of that count in the second.
      if (bytes - at < 3 || bytes - at - 3 < slabs[at + 1]) {
        qenPlatform::cApp->Warning("qenKVMManager::GetVoxel: %s level %i has a cut slab\n", name, n);
        return false;
      }
      at += 3 + slabs[at + 1];
    }
    levels[n].slabs.assign(slabs, slabs + bytes);
  }
  return true;
}

bool kvxVoxel_s::BuildGeometry() {
  vertices.clear();
  indices.clear();
  const kvxLevel_s& level = levels[0];
  const int64_t bytes = static_cast<int64_t>(level.slabs.size());
  const uint64_t columns = static_cast<uint64_t>(level.ysiz) + 1;
  // Adds four corners, given in order around the face, as two triangles sharing the edge between
  // corners 1 and 3. Positions become relative to the pivot with y and z flipped: with zpivot 8, a
  // z of 3 ends up at 5.
  auto quad = [&](const corner_t (&corners)[4], uint8_t color) {
    const uint32_t b = static_cast<uint32_t>(vertices.size());
    for (const corner_t& c : corners) {
      kvxVertex_t v;
      v.x = static_cast<float>(c.x - level.xpivot);
      v.y = static_cast<float>(level.ypivot - c.y);
      v.z = static_cast<float>(level.zpivot - c.z);
      v.color[0] = v.color[1] = v.color[2] = v.color[3] = color;
      vertices.push_back(v);
    }
    for (uint32_t i : {b + 3, b + 1, b, b + 3, b + 2, b + 1}) {
      indices.push_back(i);
    }
  };
  // Level 0 can be empty while a later level has slabs.
  if (level.xoffset.empty()) {
    return false;
  }
  for (int32_t x = 0; x < level.xsiz; x++) {
    for (int32_t y = 0; y < level.ysiz; y++) {
      const uint64_t cell = static_cast<uint64_t>(x) * columns + static_cast<uint64_t>(y);
      int64_t at = static_cast<int64_t>(level.xoffset[x]) + level.xyoffset[cell];
      const int64_t end = static_cast<int64_t>(level.xoffset[x]) + level.xyoffset[cell + 1];
      // Parse checked the slabs as one chain from byte 0, but not that each column starts on a
      // slab of that chain, so the bounds are tested again here.
      while (at < end && bytes - at >= 3) {
        const uint8_t* slab = level.slabs.data() + at;
        const int32_t ztop = slab[0];
        const int32_t zleng = slab[1];
        const uint8_t visible = slab[2];
        if (bytes - at - 3 < zleng) {
          break;
        }
        const uint8_t* colors = slab + 3;
        at += 3 + zleng;
        // Without colours, colors[0] and colors[zleng - 1] below would read outside this slab's
        // data.
        if (zleng == 0) {
          continue;
        }
        if ((visible & 0x10) != 0) {
          quad({{x, y, ztop}, {x + 1, y, ztop}, {x + 1, y + 1, ztop}, {x, y + 1, ztop}}, colors[0]);
        }
        if ((visible & 0x0F) != 0) {
          // Equal neighbouring colours share one quad per visible side. With ztop 10 and colours
          // 5, 5, 7 the runs span z 10 to 12 and 12 to 13.
          for (int32_t first = 0; first < zleng;) {
            int32_t last = first + 1;
            while (last < zleng && colors[last] == colors[first]) {
              last++;
            }
            const int32_t d = ztop + first;
            const int32_t h = ztop + last;
            const uint8_t color = colors[first];
            if ((visible & 0x01) != 0) {
              quad({{x, y, d}, {x, y + 1, d}, {x, y + 1, h}, {x, y, h}}, color);
            }
            if ((visible & 0x02) != 0) {
              quad({{x + 1, y + 1, d}, {x + 1, y, d}, {x + 1, y, h}, {x + 1, y + 1, h}}, color);
            }
            if ((visible & 0x04) != 0) {
              quad({{x + 1, y, d}, {x, y, d}, {x, y, h}, {x + 1, y, h}}, color);
            }
            if ((visible & 0x08) != 0) {
              quad({{x, y + 1, d}, {x + 1, y + 1, d}, {x + 1, y + 1, h}, {x, y + 1, h}}, color);
            }
            first = last;
          }
        }
        // The lower end takes the slab's last colour, as the upper end takes its first.
        if ((visible & 0x20) != 0) {
          const int32_t z = ztop + zleng;
          quad({{x + 1, y, z}, {x, y, z}, {x, y + 1, z}, {x + 1, y + 1, z}}, colors[zleng - 1]);
        }
      }
    }
  }
  m_nVertices = static_cast<uint32_t>(vertices.size());
  return m_nVertices > 0;
}
