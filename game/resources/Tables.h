#pragma once
// The game's lookup tables: the surface type of every tile ("surface.dat"), the
// 2048-step cosine table (the archive lump "cosine.dat"), the arctangent table
// ("tables.dat") and the two computed square-root tables, with the functions that read
// them. Both loaders are reloadable resources: they load on the game's start and again on
// its restart, from the current add-on's files first.
//
// Missing or short data files are fatal errors of the platform application, naming the
// file. Threading: loaded on the main thread at start or by the reload; read by the game
// thread afterwards without locks.

#include <cstdint>

#include "game/resources/ReloadableResource.h"

class qenSkarnSurfaceManager final : public qenSkarnReloadableResource {
 public:
  qenSkarnSurfaceManager() : qenSkarnReloadableResource(ORDER_SURFACE_MANAGER) {}
  ~qenSkarnSurfaceManager() override;

  // Reads "surface.dat" (the add-on's copy first): one surface byte per tile.
  void OnGameStart() override;
  // The surface type of a tile; 0 for a tile number outside the table (tile numbers come
  // from map files).
  uint8_t GetSurfaceType(int32_t picnum) const;

  uint8_t* m_pSurfaceData = nullptr;  // the whole file, zero-terminated (malloc'ed)
  uint32_t m_dwSurfaceDataLength = 0;
};

class qenSkarnCosineLoader final : public qenSkarnReloadableResource {
 public:
  static constexpr int ANGLES = 2048;
  static constexpr uint32_t COSINE_LUMP_SIZE = 512 * 4;
  static constexpr int64_t TABLES_FILE_SIZE = 4096 + 640 * 2;

  qenSkarnCosineLoader() : qenSkarnReloadableResource(ORDER_COSINE_LOADER) {}

  // Reads the cosine lump and "tables.dat" and computes the square-root tables.
  void OnGameStart() override;
  // The square-root tables (also part of OnGameStart).
  void BuildSqrtTables();

  int32_t m_cosineTable[ANGLES] = {};
  int16_t m_unusedTable[2048] = {};  // the first 4096 bytes of "tables.dat"; nothing reads them
  int16_t m_atanTable[1280] = {};
  uint16_t m_sqrtTable[4096] = {};
  uint16_t m_shiftTable[4096 + 256] = {};
};

extern qenSkarnSurfaceManager g_cSurfaceManager;
extern qenSkarnCosineLoader g_cCosineLoader;

// The cosine and sine of a map angle (2048ths of a turn, any value, masked).
inline int BCos(int angle) { return g_cCosineLoader.m_cosineTable[angle & 2047]; }
inline int BSin(int angle) { return g_cCosineLoader.m_cosineTable[(angle - 512) & 2047]; }
// Rotates (x, y) about (cx, cy) by map angle a: products in 64 bits with 2^29 added
// before the shift by 30, results keeping their low 32 bits.
void BRotateXY(int& x, int& y, int a, int cx, int cy);
// The map angle (0 to 2047) of the vector (x, y); magnitudes are taken in 64 bits.
int BAtan2(int x, int y);
// The same for the difference of two 32-bit points, which may need 33 bits.
int BAtan2Wide(int64_t x, int64_t y);
// The integer square root through the computed tables.
uint32_t TableSqrt(uint32_t value);
