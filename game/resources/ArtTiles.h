#pragma once
// Art tiles: every picture of the classic data is an 8-bit tile of palette indices with a
// number (picnum). Tiles come from the numbered sheets "tiles%03d.art" in the game folder
// (000 upwards, up to the first missing number), loaded whole at game start; a tile may
// be replaced by an 8-bit palette PNG "tiles/%04d.png" from the packages. Tiles animate
// over the play loop's tic counter and are handed out as records, as standalone R8
// textures and as entries of the tile pages (VirtualVRAM.h), the form the world and 2D
// drawing use. Palette index 255 is transparent.
//
// Sheets are outside input: a header whose last tile is not above its first, or whose
// arrays do not fit in the file, loads no tiles with a warning; pixel bytes past a
// truncated end read as 255.
//
// Threading: the game thread looks tiles up (the main thread when render commands run
// there); the one-entry cache, the lazy replacement and the page entries take no lock.
// Textures are created on the main thread, from the game thread through render commands.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/common/Color.h"
#include "engine/common/RefCount.h"
#include "engine/platform/services/File.h"
#include "engine/rendering/RenderResource.h"
#include "engine/rendering/imageFormats/ImageFormats.h"
#include "engine/rhi/RHI.h"
#include "game/resources/VirtualVRAM.h"

// One tile of a sheet.
struct artTile_t {
  uint16_t animSpeed = 0;  // the clock shift; 0: no animation
  int8_t xOffset = 0;
  int8_t yOffset = 0;
  uint8_t animType = 0;    // 1 oscillating, 2 forward, 4 backward, 0 none
  uint8_t animFrames = 0;  // frames after the base tile
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t widthBits = 1;   // the largest b in 1..15 with 2^b <= width, else 1
  uint8_t heightBits = 1;
  uint8_t sizeBits = 0x11;  // heightBits << 4 | widthBits
  int8_t lastAnimOffset = 0;
  uint8_t extraBits = 0;
  // Bit (y * width + x) set where the pixel is index 255; empty without such pixels.
  std::vector<uint8_t> mask;
  uint64_t fileOffset = 0;
  std::vector<uint8_t> pixels;  // width x height, column by column
  uint8_t widthFill = 0;        // width / next power of two, times 255
  int32_t fileIndex = 0;
  int32_t picnum = 0;
  int32_t picanm = 0;
  bool bReplaced = false;
  bool bReplaceTried = false;
  // Per page set: [0] at the tile's height, [1] at its height's next power of two.
  tilePageEntry_t pages[2][2];

  uint64_t MaskBytes() const { return mask.size(); }
  // The palette index at column x, row y.
  uint8_t Pixel(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(x) * height + y]; }
  // Recomputes the size bits and the fill of the width and height.
  void SetSize(uint16_t newWidth, uint16_t newHeight);
  // Rebuilds the transparency mask from the pixels.
  void BuildMask();
};

// One loaded sheet.
struct artFile_t {
  int32_t version = 0;
  int32_t tileCount = 0;
  uint32_t dwOffsStart = 0;
  uint32_t dwOffsEnd = 0;
  std::vector<artTile_t> tiles;
  std::unique_ptr<qenFileHandle> handle;  // open until the sheet is purged
};

class qenSkarnArtTiles {
 public:
  virtual ~qenSkarnArtTiles() = default;

  // Loads every sheet.
  virtual void OnGameInit() = 0;
  // Fills the holder with a standalone R8 texture of the animated tile (the default
  // texture's when there is no such tile); reports the record through `tile`.
  virtual void CreateTileTexture(qenRefCountPtr<qenRHI2DTexture>& holder, int32_t picnum, artTile_t** tile) = 0;
  // The record of the (animated) tile; a number no sheet holds gives tile 0, and tile 0
  // held by no sheet gives null.
  virtual artTile_t* GetTile(int32_t /*picnum*/, bool /*noAnimation*/, int32_t /*seed*/) { return nullptr; }
  // width x height RGBA bytes, rows top to bottom, or null.
  virtual std::unique_ptr<uint8_t[]> GetTileRGBA(int32_t /*picnum*/, int32_t /*palette*/, int32_t /*shadeTable*/,
                                                 int32_t /*shade*/) {
    return nullptr;
  }
  // width x height palette indices, rows top to bottom, or null.
  virtual std::unique_ptr<uint8_t[]> GetTileIndices(int32_t /*picnum*/) { return nullptr; }
  // The tile's page entry in the current frame's page set (an empty entry when there is
  // no tile or no room); reports the record through `tile` when it is not null.
  virtual tilePageEntry_t GetTileTexture(int32_t picnum, bool powerOfTwoHeight, artTile_t** tile, int32_t seed) = 0;
  // The page set of the current frame-data index (filled by the game side).
  virtual qenSkarnVirtualVRAM& GetVirtualVRAM() = 0;
  // The page set the render side uploads and draws.
  virtual qenSkarnVirtualVRAM& GetRenderVirtualVRAM() = 0;
};

class qenSkarnArtTilesLocal final : public qenSkarnArtTiles {
 public:
  static constexpr int32_t FIRE_TILE = 2342;

  qenSkarnArtTilesLocal();
  ~qenSkarnArtTilesLocal() override;

  void OnGameInit() override;
  void CreateTileTexture(qenRefCountPtr<qenRHI2DTexture>& holder, int32_t picnum, artTile_t** tile) override;
  artTile_t* GetTile(int32_t picnum, bool noAnimation, int32_t seed) override;
  std::unique_ptr<uint8_t[]> GetTileRGBA(int32_t picnum, int32_t palette, int32_t shadeTable, int32_t shade) override;
  std::unique_ptr<uint8_t[]> GetTileIndices(int32_t picnum) override;
  tilePageEntry_t GetTileTexture(int32_t picnum, bool powerOfTwoHeight, artTile_t** tile, int32_t seed) override;
  qenSkarnVirtualVRAM& GetVirtualVRAM() override;
  qenSkarnVirtualVRAM& GetRenderVirtualVRAM() override;

  // "OnGameRestart": purges every sheet, loads again and fires "ArtTileRestart".
  void OnGameRestart();

  // The offset from the base tile at the current play tic (0 for a still tile).
  static int32_t GetAnimationOffset(const artTile_t& tile, int32_t seed);

  const std::vector<artFile_t>& GetFiles() const { return m_files; }
  qenSkarnVirtualVRAM& GetPageSet(int32_t index) { return m_vram[index & 1]; }
  void ClearCache();
  // Tests: every sheet purged, the cache cleared, both page sets emptied.
  void PurgeForTests();
  // Tests without a renderer: the sheets loaded as OnGameInit loads them, the page sets
  // left alone.
  void LoadSheetsForTests();

 private:
  void Purge();
  // Reads every sheet of the game folder in place of the loaded ones; false (the loaded
  // ones kept) when there is none.
  bool LoadSheets();
  bool LoadSheet(artFile_t& file, int32_t index, const char* name, qenFileHandle* handle);
  // The first sheet holding picnum, or null.
  artFile_t* FindFile(int32_t picnum);
  // The record at picnum + offset when it lies in the same sheet, else the base record.
  artTile_t* AnimatedRecord(artFile_t& file, int32_t picnum, int32_t offset);
  // The tile's record itself (no animation), with its replacement applied, or null.
  artTile_t* GetStillTile(int32_t picnum);
  void ApplyReplacement(artTile_t& tile);

  std::vector<artFile_t> m_files;
  artTile_t* m_pCachedTile = nullptr;
  int32_t m_cachedPicnum = 0;
  qenSkarnVirtualVRAM m_vram[2];
};

// The art-tile manager (built on first use, never destroyed).
qenSkarnArtTilesLocal* ArtTiles();

// Reads replacement tiles: 8-bit palette PNGs whose indices are the game's palette
// indices (their own palette is ignored).
class qenImagePolicyArtTilePNG : public qenImagePolicyPNG {
 public:
  static constexpr uint32_t MAX_SIDE = 65535;
  static constexpr uint64_t MAX_PIXELS = 64ull * 1024 * 1024;

  // The picture's indices, rows top to bottom. False with a warning naming the tile, and
  // `indices` empty, when it is not an 8-bit palette image, is larger than a tile can be, or
  // is damaged.
  static bool ReadIndices(const uint8_t* data, uint64_t size, int32_t picnum, uint32_t& width, uint32_t& height,
                          qenImageBytes& indices);
  // The same into an R8 image named "tiles/%04d.png".
  bool Read(qenImageRef_t& ref, const uint8_t* data) override;
};

// A standalone tile texture for 2D drawing.
class qenSkarnArtTileRenderResource : public qenRenderResourceRefCounted<qenRenderResource> {
 public:
  explicit qenSkarnArtTileRenderResource(int32_t picnum) : m_picnum(picnum) {}
  void InitRHI() override;
  void ReleaseRHI() override { m_pTexture = nullptr; }

  // Main thread: binds the texture and draws one quad through the 2D batch; a width or
  // height not above 0 means the texture's own.
  void Draw(float x, float y, qenColor_t color, float width, float height, bool flipVertical);

  int32_t m_picnum;
  qenRefCountPtr<qenRHI2DTexture> m_pTexture;
};
