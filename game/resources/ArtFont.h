#pragma once
// Art-tile fonts: the classic bitmap fonts are runs of 96 tiles, one per character from
// the blank (32) to 127. Each font is drawn through the engine's font system as a bitmap
// font over one RGBA atlas of its glyph tiles, coloured through a palette and a shade
// table. Fifteen fonts exist for the whole run; each builds after the game has started
// ("OnPostGameStart"), again when the renderer restarts ("OnRestart"), and drops and
// rebuilds when the art tiles reload ("ArtTileRestart").
//
// Threading: building runs on the main thread; the rebuild after a reload on the game
// thread travels there as a render command.

#include <cstdint>

#include "engine/common/Str.h"
#include "engine/rendering/Font.h"
#include "engine/rendering/RenderResource.h"

class qenTextureRenderResource;

// The atlas of one font: glyph tiles packed into a square RGBA8 texture.
class qenArtFontTexture : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  qenArtFontTexture(int16_t firstTile, int32_t palette, uint8_t shadeTable, int8_t shade, int32_t fifth)
      : m_firstTile(firstTile), m_palette(palette), m_shadeTable(shadeTable), m_shade(shade), m_fifth(fifth) {}
  ~qenArtFontTexture() override;

  // Builds the atlas; a font whose glyph tiles are all empty, or too large for a 8192 x
  // 8192 atlas, gets no texture and no glyphs (with a warning).
  void InitRHI() override;
  void ReleaseRHI() override;

  // "artFont_<first tile>_<palette>_<shade table>_<shade>_<fifth>".
  qenStr MakeName() const;

  int16_t m_firstTile;
  int32_t m_palette;
  uint8_t m_shadeTable;
  int8_t m_shade;
  qenFont::bitmapRect_t m_glyphs[256] = {};
  qenTextureRenderResource* m_pTexture = nullptr;  // a counted reference
  qenStr m_name;
  int32_t m_fifth;
  int32_t m_side = 0;  // the atlas's width and height
};

// One font; the template below fixes its tiles and colours.
class qenArtTileFontBase {
 public:
  qenArtTileFontBase(int16_t firstTile, int32_t palette, uint8_t shadeTable, int8_t shade, int32_t fifth);
  virtual ~qenArtTileFontBase();
  qenArtTileFontBase(const qenArtTileFontBase&) = delete;
  qenArtTileFontBase& operator=(const qenArtTileFontBase&) = delete;

  // Main thread: a new atlas, then the engine font of its name with its glyphs.
  void Build();
  // "ArtTileRestart": drops the atlas and the font, then builds again (a render command
  // on the game thread).
  void Rebuild();
  // Main thread: the atlas and the engine font released; the font draws nothing until built.
  void Drop();
  // "OnPostGameStart": from then on renderer restarts build too.
  void OnPostGameStart();

  qenFont* GetFont() const { return m_pFont; }
  qenArtFontTexture* GetTexture() const { return m_pTexture; }
  int16_t GetFirstTile() const { return m_firstTile; }
  uint8_t GetShadeTable() const { return m_shadeTable; }

  // Every font in the order it was made.
  static qenArtTileFontBase* First();
  qenArtTileFontBase* Next() const { return m_pNext; }
  // Tests: fonts build on "OnRestart" only once the game has started.
  static void SetGameStartedForTests(bool started);

 private:
  void OnRestart();
  void OnRendererShutdown();

  int16_t m_firstTile;
  int32_t m_palette;
  uint8_t m_shadeTable;
  int8_t m_shade;
  int32_t m_fifth;
  qenFont* m_pFont = nullptr;
  qenStr m_fontName;  // the engine font's name, read without touching the font
  qenArtFontTexture* m_pTexture = nullptr;  // a counted reference
  qenArtTileFontBase* m_pNext = nullptr;
};

template <int FIRST_TILE, int PALETTE, int SHADE_TABLE, int SHADE, int FIFTH>
class qenArtTileFont final : public qenArtTileFontBase {
 public:
  qenArtTileFont() : qenArtTileFontBase(FIRST_TILE, PALETTE, SHADE_TABLE, SHADE, FIFTH) {}
};

// Font 1 to 15 in the order they were made: 1-3 tiles 4096 (shade tables 0, 7, 10), 4-5
// tiles 4192 (0, 2), 6 tiles 4288, 7-8 tiles 4384 (0, 8), 9-12 tiles 4480 (11-14), 13-15
// tiles 4384 (10, 2, 7); palette 0 and shade -128 in all.
qenArtTileFontBase& ArtTileFont(int32_t number);
