#pragma once
// Palettes and shade tables: five palettes of 256 RGB colours and fifteen shade tables
// (64 shade rows of 256 palette indices each), read by name from the RFF archives when
// the game starts and again when it restarts. Their bytes are copied at load, so an
// archive that is unmounted later cannot pull them away from a renderer restart.
//
// On the GPU each palette is a 256-texel RGBA8 1D texture with the low two bits of every
// component cleared; the shade tables are one 4096 x 15 RGBA8 texture whose row t holds
// table t, four indices per texel (R, G, B, A). The palette pass binds the shade tables
// on unit 2 and the palette on unit 1, and reads its tint values from the "ColorPalette"
// uniform block.
//
// Threading: loads run where the game events fire; the textures are created on the main
// thread (render commands from the game thread). Binding is a main-thread call.

#include <cstdint>

#include "engine/rendering/RenderResource.h"
#include "game/resources/ReloadableResource.h"

class qenPaletteTexture : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  explicit qenPaletteTexture(const uint8_t* paletteData) : m_pPaletteData(paletteData) {}
  void InitRHI() override;
  void ReleaseRHI() override { m_pRHITexture = nullptr; }

  const uint8_t* m_pPaletteData;  // 768 bytes owned by the palette set
  qenRefCountPtr<qenRHI1DTexture> m_pRHITexture;
};

class qenSkarnColormaps;

class qenColormapTexture : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  explicit qenColormapTexture(const qenSkarnColormaps* owner) : m_pOwner(owner) {}
  void InitRHI() override;
  void ReleaseRHI() override { m_pRHITexture = nullptr; }

  const qenSkarnColormaps* m_pOwner;  // whose tables the texture shows
  qenRefCountPtr<qenRHI2DTexture> m_pRHITexture;
};

class qenSkarnPalettes final : public qenSkarnReloadableResource {
 public:
  static constexpr int32_t NUM_PALETTES = 5;
  static constexpr uint32_t PALETTE_BYTES = 768;

  qenSkarnPalettes() : qenSkarnReloadableResource(ORDER_PALETTES) {}

  // Copies the five palettes from the archives and (re)creates their textures.
  void OnGameStart() override;

  // The stored bytes of palette n (palette 0 for numbers outside 0-4).
  const uint8_t* GetPaletteData(int32_t palette) const;
  // Main thread: binds palette n's texture on unit 1, then selects unit 0 again.
  void BindPaletteTexture(int32_t palette);
  qenPaletteTexture* GetTexture(int32_t palette) const;

  // The lump of palette n (0-4).
  static const char* LumpName(int32_t palette);

 private:
  uint8_t m_data[NUM_PALETTES][PALETTE_BYTES] = {};
  qenPaletteTexture* m_pPaletteTextures[NUM_PALETTES] = {};
};

class qenSkarnColormaps final : public qenSkarnReloadableResource {
 public:
  static constexpr int32_t NUM_TABLES = 15;
  static constexpr uint32_t TABLE_BYTES = 16384;
  static constexpr int32_t SHADE_ROWS = 64;

  qenSkarnColormaps() : qenSkarnReloadableResource(ORDER_COLORMAPS) {}

  // Copies the fifteen shade tables from the archives and (re)creates their texture.
  void OnGameStart() override;

  // The 16,384 bytes of shade table t (table 0 for numbers outside 0-14).
  const uint8_t* GetShadeTable(int32_t table) const;
  // Main thread: binds the shade-table texture on unit 2, then selects unit 0 again.
  void BindColormapTexture();
  qenColormapTexture* GetTexture() const { return m_pColormapTexture; }

  // The lump of shade table t (0-14).
  static const char* LumpName(int32_t table);

 private:
  uint8_t m_data[NUM_TABLES][TABLE_BYTES] = {};
  qenColormapTexture* m_pColormapTexture = nullptr;
};

// The tint values of the palette pass ("ColorPalette", 32 bytes).
struct cUniformBufferColorPalette {
  int32_t uVisibility = 0;
  int32_t uDamageAmount = 0;
  int32_t uFlashAmount = 0;
  int32_t uSubtractAmount = 0;
  int32_t uDrownAmount = 0;
  int32_t unused[3] = {};

  static void GetMembers(qenArray<uniformMember_t>& members);
};
static_assert(sizeof(cUniformBufferColorPalette) == 32, "the ColorPalette block is 32 bytes");

// Copies a lump of the archives into `out` (`size` bytes). A missing lump is the archive
// manager's fatal game error; a short one is copied as far as it goes and the rest is 0,
// with a warning naming `method` and the lump.
void qenSkarnCopyLump(const char* method, const char* name, uint8_t* out, uint32_t size);

extern qenSkarnPalettes& g_cPalettes;
extern qenSkarnColormaps& g_cColormaps;
qenUniformBuffer<cUniformBufferColorPalette>& ColorPaletteUniformBuffer();
