/*
 * Loads the lookup tables into two global objects and answers surface, angle, rotation and
 * square-root queries from them. The files hold a quarter of the cosine wave and half of the
 * arctangent table; the loader mirrors the rest and computes the root tables itself. The loader's
 * OnGameStart must have run before the angle and root functions are used, while GetSurfaceType
 * answers 0 without a table.
 */
#include "game/resources/Tables.h"

#include <cstdlib>
#include <cstring>

#include "engine/common/vectors/BufferStream.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/File.h"
#include "engine/platform/services/PlatformApp.h"
#include "game/core/GamePath.h"
#include "game/core/StartupScreen.h"
#include "game/resources/RFF.h"

qenSkarnSurfaceManager g_cSurfaceManager;
qenSkarnCosineLoader g_cCosineLoader;

// ---------------------------------------------------------------------------------------
// Surface table

qenSkarnSurfaceManager::~qenSkarnSurfaceManager() { std::free(m_pSurfaceData); }

void qenSkarnSurfaceManager::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Loading surface.dat file\n");
  const qenStr path = qenSkarnGame::GetGamePath("surface.dat", true);
  uint8_t* data = nullptr;
  const int64_t size = qenPlatform::cFile->ReadFile(path.c_str(), &data);
  if (size < 0) {
    qenPlatform::cApp->Error("qenSkarnSurfaceManager::OnGameStart: Missing surface.dat file required");
  }
  // A tile number is an int32_t, so a longer table could not be indexed in full.
  if (size == 0 || size > INT32_MAX) {
    std::free(data);
    qenPlatform::cApp->Error("qenSkarnSurfaceManager::OnGameStart: surface.dat has %lld bytes, which is no table",
                             static_cast<long long>(size));
  }
  // The old table goes only after the new one has passed its checks; on the first load it is null,
  // which free accepts.
  std::free(m_pSurfaceData);
  m_pSurfaceData = data;
  m_dwSurfaceDataLength = static_cast<uint32_t>(size);
}

uint8_t qenSkarnSurfaceManager::GetSurfaceType(int32_t picnum) const {
  if (m_pSurfaceData == nullptr || picnum < 0 || static_cast<uint32_t>(picnum) >= m_dwSurfaceDataLength) {
    return 0;
  }
  return m_pSurfaceData[picnum];
}

// ---------------------------------------------------------------------------------------
// Cosine, arctangent and square-root tables

void qenSkarnCosineLoader::OnGameStart() {
  qenSkarnStartupScreen::Printf("...Loading cosine.dat file\n");
  qenSkarnRFF::rffLumpInfo_s* info = g_cRFF.GetLumpInfoFromName("cosine.dat");
  if (info == nullptr) {
    qenPlatform::cApp->Error("qenSkarnCosineLoader::OnGameStart: Missing cosine.dat file not found");
  }
  void* data = g_cRFF.GetDataFromLumpInfo(info, qenMemory::StaticHeap());
  if (info->size < COSINE_LUMP_SIZE) {
    qenPlatform::cApp->Error("qenSkarnCosineLoader::OnGameStart: cosine.dat has %u bytes, %u are needed", info->size,
                             COSINE_LUMP_SIZE);
  }
  qenBufferStreamDirect stream(data, info->size);
  for (int i = 0; i < 512; i++) {
    m_cosineTable[i] = stream.ReadInt();
  }
  // Second quarter: entry 513 is minus entry 511, and so on to 1024, which is minus entry 0. Entry
  // 512, the zero crossing, is not written and keeps its initial 0.
  for (int k = 0; k < 512; k++) {
    m_cosineTable[513 + k] = -m_cosineTable[511 - k];
  }
  // The second half mirrors the first about entry 1024, so it needs the loop above done: 1025
  // copies 1023, and 2047 copies 1.
  for (int k = 0; k < 1023; k++) {
    m_cosineTable[1025 + k] = m_cosineTable[1023 - k];
  }

  const qenStr path = qenSkarnGame::GetGamePath("tables.dat", true);
  uint8_t* tables = nullptr;
  const int64_t size = qenPlatform::cFile->ReadFile(path.c_str(), &tables);
  if (size < 0) {
    qenPlatform::cApp->Error("qenSkarnCosineLoader::OnGameStart: Missing tables.dat file not found");
  }
  if (size < TABLES_FILE_SIZE) {
    std::free(tables);
    qenPlatform::cApp->Error("qenSkarnCosineLoader::OnGameStart: tables.dat has %lld bytes, %lld are needed",
                             static_cast<long long>(size), static_cast<long long>(TABLES_FILE_SIZE));
  }
  for (int i = 0; i < 2048; i++) {
    m_unusedTable[i] = static_cast<int16_t>(tables[2 * i] | tables[2 * i + 1] << 8);
  }
  for (int i = 0; i < 640; i++) {
    m_atanTable[i] = static_cast<int16_t>(tables[4096 + 2 * i] | tables[4096 + 2 * i + 1] << 8);
  }
  // The other half is the stored one reversed and negated: entry 640 is minus entry 639, and entry
  // 1279 is minus entry 0.
  for (int k = 0; k < 640; k++) {
    m_atanTable[1279 - k] = static_cast<int16_t>(-m_atanTable[k]);
  }
  std::free(tables);
  BuildSqrtTables();
}

// Entry i of the root table is about 1024 times the root of i + 0.5, found bit by bit without
// floating point. s counts the powers of four passed (0 for i = 0, 1 from 1, 2 from 4, 6 from
// 1024) and sets the shifts TableSqrt applies before and after its lookup.
void qenSkarnCosineLoader::BuildSqrtTables() {
  uint32_t j = 1;
  uint32_t s = 0;
  for (uint32_t i = 0; i < 4096; i++) {
    if (i >= j) {
      j *= 4;
      s++;
    }
    uint32_t v = (i << 18) + 0x20000;
    uint32_t r = 0x40000000;
    uint32_t b = 0x20000000;
    do {
      if (v >= r) {
        v -= r;
        r += 4 * b;
      }
      r -= b;
      r >>= 1;
      b >>= 2;
    } while (b != 0);
    if (v >= r) {
      r++;
    }
    r >>= 1;
    m_sqrtTable[i] = static_cast<uint16_t>(2 * r);
    // Two shifts in one value: the low byte is 2 * s, the high byte 10 - s. For s = 1 that is
    // 2306, or 2 and 9.
    m_shiftTable[i] = static_cast<uint16_t>(2560 - 254 * s);
    // The last 256 entries are indexed by the top byte of a large value, 12 bits further up, so
    // the first shift grows by 12 and the second shrinks by 6.
    if (i < 256) {
      m_shiftTable[4096 + i] = static_cast<uint16_t>(1036 - 254 * s);
    }
  }
}

// The added constant is half of the 2^30 divisor, so results round to the nearest unit. Both
// differences are taken before x is overwritten, since the new y needs the old x.
void BRotateXY(int& x, int& y, int a, int cx, int cy) {
  constexpr int64_t ADDEND = 0x20000000;
  const int64_t dx = static_cast<int64_t>(x) - cx;
  const int64_t dy = static_cast<int64_t>(y) - cy;
  const int64_t c = BCos(a);
  const int64_t s = BSin(a);
  x = static_cast<int32_t>(((dx * c - dy * s + ADDEND) >> 30) + cx);
  y = static_cast<int32_t>(((dy * c + dx * s + ADDEND) >> 30) + cy);
}

int BAtan2(int x, int y) { return BAtan2Wide(x, y); }

// The axes and diagonals are answered exactly first, which also keeps zero out of the divisions
// below. Otherwise the smaller magnitude is divided by the larger, so the quotient stays within
// 159 either way and the index between 481 and 799.
int BAtan2Wide(int64_t lx, int64_t ly) {
  if (lx == 0 && ly == 0) {
    return 0;
  }
  if (lx == 0) {
    return ly < 0 ? 512 + 1024 : 512;
  }
  if (ly == 0) {
    return lx < 0 ? 1024 : 0;
  }
  if (lx == ly) {
    return lx < 0 ? 256 + 1024 : 256;
  }
  if (lx == -ly) {
    return lx > 0 ? 1792 : 768;
  }
  const int16_t* atan = g_cCosineLoader.m_atanTable;
  if (std::llabs(lx) > std::llabs(ly)) {
    const int64_t i = 640 + (160 * ly) / lx;
    if (i < 0 || i > 1279) {
      return 0;
    }
    // Table values are 64ths of an angle step. A vector pointing to negative x lies half a turn
    // away, and the mask brings negative angles back into 0 to 2047.
    return ((atan[i] >> 6) - (lx < 0 ? 1024 : 0)) & 2047;
  }
  // Steep vectors are measured from the y axis, hence the added 512 and the reversed sign: (50,
  // 100) reads entry 560.
  const int64_t i = 640 - (160 * lx) / ly;
  if (i < 0 || i > 1279) {
    return 0;
  }
  return ((atan[i] >> 6) - (ly < 0 ? 1024 : 0) + 512) & 2047;
}

// For 10000, value >> 12 is 2, giving shifts of 2 and 9: entry 2500 holds 51204, and 51204 >> 9 is
// 100.
uint32_t TableSqrt(uint32_t value) {
  const uint16_t* shift = g_cCosineLoader.m_shiftTable;
  const uint16_t h = (value & 0xFF000000u) ? shift[4096 + (value >> 24)] : shift[value >> 12];
  const uint32_t c = value >> (h & 0xFF);
  return static_cast<uint32_t>(g_cCosineLoader.m_sqrtTable[c] >> (h >> 8));
}
