/*
 * Reads the numbered art sheets into tile records and hands the tiles out as records, palette
 * indices, RGBA pixels, virtual VRAM pages or renderer textures. Lookups find the sheet that
 * covers a number, step to the current animation frame where asked, and swap in a replacement PNG
 * the first time a record is used. The last record found is cached, and that cache and the page
 * entries point into or live in the records, so a purge must clear them together. A game restart
 * purges, reloads the sheets and only then tells the art fonts to rebuild.
 */
#include "game/resources/ArtTiles.h"

#include <algorithm>
#include <cstring>

#include "engine/common/Assert.h"
#include "engine/common/Delegate.h"
#include "engine/common/HashAlgorithm.h"
#include "engine/common/NeverDestroyed.h"
#include "engine/common/Str.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/framework/base/TaggedMemory.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/BatchedVertices.h"
#include "engine/rendering/RenderCommands.h"
#include "engine/rendering/TextureManager.h"
#include "game/core/GamePath.h"
#include "game/core/PlayState.h"
#include "game/core/StartupScreen.h"
#include "game/resources/Fire.h"
#include "game/resources/Palette.h"

namespace {

constexpr uint64_t HEADER_SIZE = 16;
// Tiles of a truncated sheet get their missing pixels as transparent bytes, but a header
// cannot make us allocate more than this for one tile, nor more missing pixels over the
// whole sheet than the file has bytes.
constexpr uint64_t MAX_TILE_PIXELS = 64ull * 1024 * 1024;

// Assembled byte by byte, so the little-endian sheet reads the same on any host and p needs no
// alignment.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The largest b in 1..15 with 2^b <= value, 1 when there is none.
uint8_t SizeBits(uint32_t value) {
  uint8_t bits = 1;
  for (uint8_t b = 1; b <= 15; b++) {
    if ((1u << b) <= value) {
      bits = b;
    }
  }
  return bits;
}

// Returns the value itself when it is already a power of two: 64 stays 64, 100 gives 128, and 0
// gives 1.
uint64_t NextPowerOfTwo(uint64_t value) {
  uint64_t p = 1;
  while (p < value) {
    p <<= 1;
  }
  return p;
}

}  // namespace

// The derived fields are computed only here, so a size change has to go through this method to
// keep them in step.
void artTile_t::SetSize(uint16_t newWidth, uint16_t newHeight) {
  width = newWidth;
  height = newHeight;
  widthBits = SizeBits(width);
  heightBits = SizeBits(height);
  // The height's bits go in the high four and the width's in the low four: 64 x 128 has 6 and 7,
  // giving 7 << 4 | 6 = 118.
  sizeBits = static_cast<uint8_t>(heightBits << 4 | widthBits);
  // How much of the next power-of-two width the tile fills, scaled to 255: a width of 64 gives
  // 255, and 100 gives 100 * 255 / 128 = 199.
  widthFill = width == 0 ? 0 : static_cast<uint8_t>(uint64_t{width} * 255 / NextPowerOfTwo(width));
}

// Marks transparent pixels (index 255) with set bits, numbered row by row. A tile without any
// keeps an empty mask, so readers must treat empty as fully opaque.
void artTile_t::BuildMask() {
  mask.clear();
  const uint64_t count = uint64_t{width} * height;
  for (uint32_t x = 0; x < width; x++) {
    for (uint32_t y = 0; y < height; y++) {
      if (Pixel(x, y) != 255) {
        continue;
      }
      if (mask.empty()) {
        // Rounded up to whole 64-bit words: 100 pixels need 2 words, so 16 bytes.
        mask.assign((count + 63) / 64 * 8, 0);
      }
      // For a width of 10, the pixel x = 3, y = 2 is bit 23, which is bit 7 of byte 2.
      const uint64_t bit = uint64_t{y} * width + x;
      mask[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7));
    }
  }
}

qenSkarnArtTilesLocal* ArtTiles() {
  // Created on the first call, so static objects elsewhere can use the tiles whatever their order
  // of initialization, and kept until the process ends.
  static qenNeverDestroyed<qenSkarnArtTilesLocal> s_tiles;
  return &s_tiles.object;
}

qenSkarnArtTilesLocal::qenSkarnArtTilesLocal() {
  AddDelegate(GameEvents(), qenMakeDelegate(this, &qenSkarnArtTilesLocal::OnGameRestart, "OnGameRestart"));
}

qenSkarnArtTilesLocal::~qenSkarnArtTilesLocal() { RemoveDelegate(GameEvents(), "OnGameRestart", this); }

void qenSkarnArtTilesLocal::ClearCache() {
  m_pCachedTile = nullptr;
  m_cachedPicnum = 0;
}

// Pointers to records that callers still hold become invalid here; the cached one is dropped first
// for that reason.
void qenSkarnArtTilesLocal::Purge() {
  ClearCache();
  m_files.clear();
}

void qenSkarnArtTilesLocal::LoadSheetsForTests() { LoadSheets(); }

void qenSkarnArtTilesLocal::PurgeForTests() {
  Purge();
  ResetTilePages(m_vram);
}

bool qenSkarnArtTilesLocal::LoadSheets() {
  qenSkarnStartupScreen::Printf("...Initializing art tile resources\n");
  qenArray<qenStr> paths;
  // The first missing number ends the list: with sheets 000, 001 and 003 present, only the first
  // two load.
  for (int32_t i = 0;; i++) {
    const qenStr path = qenSkarnGame::GetGamePath(qenStr::Format("tiles%03d.art", i), true);
    if (!qenPlatform::cFile->FileExists(path.c_str())) {
      break;
    }
    paths.Append(path);
  }
  if (paths.IsEmpty()) {
    return false;
  }

  // Reached only when at least one sheet exists, so an empty search leaves the current records as
  // they are.
  Purge();
  // Sized once up front, so slot i matches the fileIndex stored in its tiles. A sheet that fails
  // keeps its slot without tiles, and FindFile passes over it.
  m_files.resize(paths.Length());
  for (uint32_t i = 0; i < paths.Length(); i++) {
    std::unique_ptr<qenFileHandle> handle(qenPlatform::cFile->OpenFileRead(paths[i].c_str()));
    if (handle == nullptr) {
      qenPlatform::cApp->Warning("qenSkarnArtTilesLocal::OnGameInit: %s does not open; it has no tiles\n",
                                 paths[i].c_str());
      continue;
    }
    if (!LoadSheet(m_files[i], static_cast<int32_t>(i), paths[i].c_str(), handle.get())) {
      m_files[i].tiles.clear();
    }
    m_files[i].handle = std::move(handle);
  }
  qenPlatform::cApp->Printf("qenSkarnArtTilesLocal::OnGameInit: %i art files loaded\n",
                            static_cast<int32_t>(paths.Length()));
  return true;
}

void qenSkarnArtTilesLocal::OnGameInit() {
  if (!LoadSheets()) {
    return;
  }
  qenSkarnStartupScreen::Printf("...Initializing virtual vram textures\n");

  // The former owners of the page blocks are gone with the old records.
  if (qen::cEngine->InGameThread()) {
    qenSkarnVirtualVRAM* pages = m_vram;
    EnqueueRenderCommand([pages] { ResetTilePages(pages); });
  } else {
    ResetTilePages(m_vram);
    // Without a renderer (a game reloaded before any device) the pages wait for one.
    if (qenRHI::cState != nullptr) {
      m_vram[0].OnRestart();
      m_vram[1].OnRestart();
    }
  }
}

bool qenSkarnArtTilesLocal::LoadSheet(artFile_t& file, int32_t index, const char* name, qenFileHandle* handle) {
  const int64_t signedLength = handle->Length();
  const uint64_t length = signedLength > 0 ? static_cast<uint64_t>(signedLength) : 0;
  uint8_t header[HEADER_SIZE];
  if (length < HEADER_SIZE || !handle->Seek(0) || !handle->Read(header, HEADER_SIZE)) {
    qenPlatform::cApp->Warning("qenSkarnArtTilesLocal::OnGameInit: %s is too short for a tile sheet; it has no tiles\n",
                               name);
    return false;
  }
  file.version = static_cast<int32_t>(ReadU32(header));
  file.tileCount = static_cast<int32_t>(ReadU32(header + 4));
  file.dwOffsStart = ReadU32(header + 8);
  file.dwOffsEnd = ReadU32(header + 12);
  // Both tile numbers are inclusive, and the count below is taken from them, not from the header's
  // tileCount.
  if (file.dwOffsEnd <= file.dwOffsStart) {
    qenPlatform::cApp->Warning(
        "qenSkarnArtTilesLocal::OnGameInit: %s has no tiles (its last tile %u is not above its first %u)\n", name,
        file.dwOffsEnd, file.dwOffsStart);
    return false;
  }
  // Widened to 64 bits before the subtraction and the added 1, so a range covering every 32-bit
  // number cannot wrap to 0.
  const uint64_t n = uint64_t{file.dwOffsEnd} - file.dwOffsStart + 1;
  // Each tile has 8 bytes of arrays: 2 for width, 2 for height and 4 for picanm. Checking against
  // the file length first keeps a bad header from sizing the buffer.
  if (HEADER_SIZE + 8 * n > length) {
    qenPlatform::cApp->Warning(
        "qenSkarnArtTilesLocal::OnGameInit: %s is too short for the arrays of its %llu tiles; it has no tiles\n", name,
        static_cast<unsigned long long>(n));
    return false;
  }
  std::vector<uint8_t> arrays(8 * n);
  if (!handle->Read(arrays.data(), arrays.size())) {
    qenPlatform::cApp->Warning("qenSkarnArtTilesLocal::OnGameInit: %s could not be read; it has no tiles\n", name);
    return false;
  }

  file.tiles.resize(n);
  bool truncated = false;
  // Budget for missing pixels over the whole sheet. In a file of 1000 bytes, a tile lacking 600 is
  // padded and leaves 400; a later one also lacking 600 is then emptied.
  uint64_t fillLeft = length;
  uint64_t emptied = 0;
  // Pixels follow the arrays without gaps: with 256 tiles the first one starts at 16 + 2048 =
  // 2064.
  uint64_t offset = HEADER_SIZE + 8 * n;
  for (uint64_t j = 0; j < n; j++) {
    artTile_t& tile = file.tiles[j];
    // The arrays lie one after the other, not interleaved: n widths, n heights from byte 2n, then
    // n picanm values from byte 4n.
    const uint32_t picanm = ReadU32(arrays.data() + 4 * n + 4 * j);
    tile.picanm = static_cast<int32_t>(picanm);
    tile.animFrames = static_cast<uint8_t>(picanm & 15);
    const uint32_t type = (picanm >> 6) & 3;
    // Turns the two-bit type into a single flag: 1, 2 and 3 become 1, 2 and 4, which
    // GetAnimationOffset tests as bits.
    tile.animType = static_cast<uint8_t>(type != 0 ? 1u << (type - 1) : 0);
    // The offsets are signed bytes: 0xFE means -2.
    tile.xOffset = static_cast<int8_t>(static_cast<uint8_t>(picanm >> 8));
    tile.yOffset = static_cast<int8_t>(static_cast<uint8_t>(picanm >> 16));
    tile.animSpeed = static_cast<uint16_t>((picanm >> 24) & 15);
    tile.extraBits = static_cast<uint8_t>(picanm >> 28);
    tile.SetSize(ReadU16(arrays.data() + 2 * j), ReadU16(arrays.data() + 2 * n + 2 * j));
    tile.fileIndex = index;
    tile.picnum = static_cast<int32_t>(file.dwOffsStart + static_cast<uint32_t>(j));
    tile.fileOffset = offset;

    const uint64_t count = uint64_t{tile.width} * tile.height;
    const uint64_t available = offset < length ? length - offset : 0;
    if (count > available) {
      truncated = true;
      const uint64_t missing = count - available;
      if (count > MAX_TILE_PIXELS || missing > fillLeft) {
        // More than the file can back: an empty tile, not a huge blank one.
        tile.SetSize(0, 0);
        emptied++;
        // An emptied tile still advances by its declared size, so the later tiles keep their
        // places in the file.
        offset += count;
        continue;
      }
      fillLeft -= missing;
    }
    // Filled with the transparent index first, so whatever a short read leaves untouched is
    // transparent.
    tile.pixels.assign(count, 255);
    const uint64_t read = std::min(count, available);
    if (read > 0 && (!handle->Seek(offset) || !handle->Read(tile.pixels.data(), read))) {
      std::fill(tile.pixels.begin(), tile.pixels.end(), 255);
      truncated = true;
    }
    tile.BuildMask();
    offset += count;
  }
  if (truncated) {
    qenPlatform::cApp->Warning(
        "qenSkarnArtTilesLocal::OnGameInit: %s ends before the pixels of its tiles; the missing ones are transparent\n",
        name);
  }
  if (emptied > 0) {
    qenPlatform::cApp->Warning(
        "qenSkarnArtTilesLocal::OnGameInit: %s lacks too many pixels for %llu of its tiles; those tiles are empty\n", name,
        static_cast<unsigned long long>(emptied));
  }
  handle->Seek(0);
  return true;
}

// Returns how many tiles away from the base the current frame lies, or 0 for a still tile. It
// depends only on the level clock, the seed and the tile, so equal calls within a tic agree.
int32_t qenSkarnArtTilesLocal::GetAnimationOffset(const artTile_t& tile, int32_t seed) {
  if (tile.animFrames == 0 || (tile.animType & 7) == 0 || tile.animSpeed == 0) {
    return 0;
  }
  uint32_t base = 0;
  if (seed != 0) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
                              static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)};
    // The seed is hashed into a start phase of 0 to 32767, so tiles with different seeds can run
    // out of step while each seed keeps its own phase.
    base = CRC32_Update(bytes, 4, 0) & 0x7FFF;
  }
  const int32_t clock = static_cast<int32_t>(base + qenSkarnGame::g_levelTics * 2u);
  // A frame lasts 2^animSpeed clock units, and the clock gains two units per level tic: at speed 4
  // the frame changes every 8 tics.
  const int32_t t = clock >> tile.animSpeed;
  const int32_t f = tile.animFrames;
  if (tile.animType & 1) {
    // Runs up and back down without repeating the ends: with f = 3 the offsets are 0, 1, 2, 3, 2,
    // 1 and then 0 again.
    const int32_t r = t % (2 * f);
    return r < f ? r : 2 * f - r;
  }
  if (tile.animType & 2) {
    // animFrames is the last offset, not the count, so f = 3 cycles through four tiles: 0, 1, 2,
    // 3. The backward case below gives the same steps negated.
    return t % (f + 1);
  }
  return -(t % (f + 1));
}

artFile_t* qenSkarnArtTilesLocal::FindFile(int32_t picnum) {
  const uint32_t number = static_cast<uint32_t>(picnum);
  // When sheets overlap, the earliest one wins. A sheet with tiles has one for each number in its
  // range, so callers can index with picnum - dwOffsStart.
  for (artFile_t& file : m_files) {
    if (file.dwOffsStart <= number && number <= file.dwOffsEnd && !file.tiles.empty()) {
      return &file;
    }
  }
  return nullptr;
}

artTile_t* qenSkarnArtTilesLocal::AnimatedRecord(artFile_t& file, int32_t picnum, int32_t offset) {
  const int64_t position = int64_t{picnum} + offset - int64_t{file.dwOffsStart};
  if (position >= 0 && static_cast<uint64_t>(position) < file.tiles.size()) {
    return &file.tiles[static_cast<size_t>(position)];
  }
  // An animation that runs off its sheet shows the base tile.
  return &file.tiles[static_cast<uint32_t>(picnum) - file.dwOffsStart];
}

// A number in no sheet falls back to tile 0, so null comes back only when tile 0 is missing as
// well. The loop runs at most twice.
artTile_t* qenSkarnArtTilesLocal::GetTile(int32_t picnum, bool noAnimation, int32_t seed) {
  for (;;) {
    // The cache answers only as a fresh lookup would: drawing and the game share it, and
    // what a frame looked up last must not change which record a tic gets (an animated
    // tile cached under its own number is not the frame it shows now, seed 0 or not).
    if (m_pCachedTile != nullptr && m_cachedPicnum == picnum) {
      if (noAnimation || GetAnimationOffset(*m_pCachedTile, seed) == 0) {
        return m_pCachedTile;
      }
    }
    artFile_t* file = FindFile(picnum);
    if (file == nullptr) {
      if (picnum == 0) {
        return nullptr;
      }
      picnum = 0;
      noAnimation = false;
      seed = 0;
      continue;
    }
    artTile_t* base = &file->tiles[static_cast<uint32_t>(picnum) - file->dwOffsStart];
    const int32_t offset = noAnimation ? 0 : GetAnimationOffset(*base, seed);
    artTile_t* tile = AnimatedRecord(*file, picnum, offset);
    // Applied to the frame that is shown, not to the base, and before returning, so the caller
    // sees the replacement's size.
    ApplyReplacement(*tile);
    tile->lastAnimOffset = static_cast<int8_t>(tile == base ? 0 : offset);
    m_pCachedTile = tile;
    // Stored under the frame's own number: a request for 100 that shows 102 is cached as 102, so
    // the next request for 100 looks its frame up afresh.
    m_cachedPicnum = tile->picnum;
    return tile;
  }
}

// Unlike GetTile, this ignores animation, leaves the cache alone and returns null for an unknown
// number instead of tile 0.
artTile_t* qenSkarnArtTilesLocal::GetStillTile(int32_t picnum) {
  artFile_t* file = FindFile(picnum);
  if (file == nullptr) {
    return nullptr;
  }
  artTile_t* tile = &file->tiles[static_cast<uint32_t>(picnum) - file->dwOffsStart];
  ApplyReplacement(*tile);
  return tile;
}

std::unique_ptr<uint8_t[]> qenSkarnArtTilesLocal::GetTileIndices(int32_t picnum) {
  const artTile_t* tile = GetStillTile(picnum);
  if (tile == nullptr || tile->pixels.empty()) {
    return nullptr;
  }
  std::unique_ptr<uint8_t[]> out(new uint8_t[tile->pixels.size()]);
  for (uint32_t y = 0; y < tile->height; y++) {
    for (uint32_t x = 0; x < tile->width; x++) {
      out[static_cast<size_t>(y) * tile->width + x] = tile->Pixel(x, y);
    }
  }
  return out;
}

std::unique_ptr<uint8_t[]> qenSkarnArtTilesLocal::GetTileRGBA(int32_t picnum, int32_t palette, int32_t shadeTable,
                                                              int32_t shade) {
  const artTile_t* tile = GetStillTile(picnum);
  if (tile == nullptr || tile->pixels.empty()) {
    return nullptr;
  }
  // Maps a shade to one of 64 table rows, four shades to a row: -128 gives level -1 and row 0, 0
  // gives 127 / 4 = 31, and 125 or more gives row 63.
  const int64_t level = int64_t{shade} + 127;
  const int64_t row = level >= 252 ? 63 : std::max<int64_t>(0, level / 4);
  const uint8_t* table = g_cColormaps.GetShadeTable(shadeTable) + row * 256;
  const uint8_t* colors = g_cPalettes.GetPaletteData(palette);
  std::unique_ptr<uint8_t[]> out(new uint8_t[tile->pixels.size() * 4]);
  for (uint32_t y = 0; y < tile->height; y++) {
    for (uint32_t x = 0; x < tile->width; x++) {
      const uint8_t index = tile->Pixel(x, y);
      const uint8_t color = table[index];
      uint8_t* pixel = out.get() + (static_cast<size_t>(y) * tile->width + x) * 4;
      pixel[0] = colors[color * 3 + 0];
      pixel[1] = colors[color * 3 + 1];
      pixel[2] = colors[color * 3 + 2];
      // Transparency follows the tile's own index, not the shaded colour, so a table that maps
      // another index to 255 does not punch holes.
      pixel[3] = index == 255 ? 0 : 255;
    }
  }
  return out;
}

tilePageEntry_t qenSkarnArtTilesLocal::GetTileTexture(int32_t picnum, bool powerOfTwoHeight, artTile_t** tileOut,
                                                      int32_t seed) {
  artTile_t* tile = GetTile(picnum, false, seed);
  if (tileOut != nullptr) {
    *tileOut = tile;
  }
  if (tile == nullptr || tile->width == 0 || tile->height == 0) {
    return tilePageEntry_t{};
  }
  const int32_t d = qenRenderCommandList::GetCurrentIndex() & 1;
  // A reference into the record: Allocate and the sizes below fill the tile's own entry, so the
  // next call with the same page set and height mode finds the block.
  tilePageEntry_t& entry = tile->pages[d][powerOfTwoHeight ? 1 : 0];
  if (entry.block != nullptr) {
    m_vram[d].Touch(entry);
    if (picnum == FIRE_TILE) {
      g_cCellularFire.UpdateFire();
    }
    return entry;
  }
  const uint64_t rows = powerOfTwoHeight ? NextPowerOfTwo(tile->height) : tile->height;
  if (m_vram[d].Allocate(rows * tile->width, entry)) {
    uint8_t* block = static_cast<uint8_t*>(entry.block);
    for (uint64_t y = 0; y < rows; y++) {
      for (uint32_t x = 0; x < tile->width; x++) {
        // Rows past the tile's height repeat it from the top: a height of 48 padded to 64 fills
        // rows 48 to 63 with rows 0 to 15.
        block[y * tile->width + x] = tile->Pixel(x, static_cast<uint32_t>(y % tile->height));
      }
    }
    entry.width = tile->width;
    entry.height = static_cast<uint32_t>(rows);
    if (picnum == FIRE_TILE) {
      g_cCellularFire.UpdateFire();
    }
  }
  return entry;
}

qenSkarnVirtualVRAM& qenSkarnArtTilesLocal::GetVirtualVRAM() {
  return m_vram[qenRenderCommandList::GetCurrentIndex() & 1];
}

qenSkarnVirtualVRAM& qenSkarnArtTilesLocal::GetRenderVirtualVRAM() {
  // Flips to the other page set when render commands are issued from the game thread: with index
  // 4, GetVirtualVRAM gives set 0 and this gives set 1.
  const int32_t other = qenRenderCommandList::IsGameThreadRenderCommands() ? 1 : 0;
  return m_vram[(qenRenderCommandList::GetCurrentIndex() ^ other) & 1];
}

void qenSkarnArtTilesLocal::CreateTileTexture(qenRefCountPtr<qenRHI2DTexture>& holder, int32_t picnum,
                                              artTile_t** tileOut) {
  artFile_t* file = FindFile(picnum);
  artTile_t* tile = nullptr;
  if (file != nullptr) {
    artTile_t& base = file->tiles[static_cast<uint32_t>(picnum) - file->dwOffsStart];
    tile = AnimatedRecord(*file, picnum, GetAnimationOffset(base, 0));
    m_pCachedTile = tile;
    m_cachedPicnum = tile->picnum;
  }
  if (tileOut != nullptr) {
    *tileOut = tile;
  }
  if (tile != nullptr && tile->width != 0 && tile->height != 0) {
    ApplyReplacement(*tile);
  }
  if (tile == nullptr || tile->width == 0 || tile->height == 0 || tile->pixels.empty()) {
    // The command writes through this address later, so the holder must outlive the queued
    // command. This applies to both branches.
    qenRefCountPtr<qenRHI2DTexture>* target = &holder;
    EnqueueRenderCommand([target] {
      qenTextureRenderResource* fallback = qenTextures::Default();
      *target = fallback != nullptr ? fallback->GetRHITexture() : nullptr;
    });
    return;
  }
  // A row-ordered copy that moves into the command, so a purge of the records before it runs does
  // no harm.
  std::vector<uint8_t> rows(tile->pixels.size());
  for (uint32_t y = 0; y < tile->height; y++) {
    for (uint32_t x = 0; x < tile->width; x++) {
      rows[static_cast<size_t>(y) * tile->width + x] = tile->Pixel(x, y);
    }
  }
  qenRefCountPtr<qenRHI2DTexture>* target = &holder;
  const int32_t width = tile->width;
  const int32_t height = tile->height;
  EnqueueRenderCommand([target, pixels = std::move(rows), width, height] {
    *target = qenRHI::cState->Create2DTexture(pixels.data(), RTW_REPEAT, RTF_NEAREST, PF_R8, 0, width, height, 1, 1,
                                              1);
  });
}

void qenSkarnArtTilesLocal::ApplyReplacement(artTile_t& tile) {
  if (tile.bReplaced || tile.bReplaceTried) {
    return;
  }
  // Set before the attempt, so a missing or damaged PNG is looked for once per record and not at
  // each lookup. Records made by a reload start over.
  tile.bReplaceTried = true;
  const qenStr name = qenStr::Format("tiles/%04d.png", tile.picnum);
  if (qen::cPakFile == nullptr || !qen::cPakFile->FileExists(name.c_str())) {
    return;
  }
  uint8_t* data = nullptr;
  const int64_t size = qen::cPakFile->ReadFile(name.c_str(), &data, qenMemory::StaticHeap());
  if (size <= 0 || data == nullptr) {
    if (data != nullptr) {
      QEN_FREE(data);
    }
    return;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  qenImageBytes indices;
  const bool ok = qenImagePolicyArtTilePNG::ReadIndices(data, static_cast<uint64_t>(size), tile.picnum, width,
                                                        height, indices);
  QEN_FREE(data);
  if (!ok) {
    return;
  }
  tile.SetSize(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  tile.pixels.assign(indices.Length(), 255);
  const uint8_t* rows = indices.Ptr();
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      // Records store pixels column by column while the PNG has rows, so the picture is
      // transposed: in a 2 x 3 tile, x = 1, y = 0 moves from index 1 to index 3.
      tile.pixels[static_cast<size_t>(x) * height + y] = rows[static_cast<size_t>(y) * width + x];
    }
  }
  tile.BuildMask();
  tile.bReplaced = true;
}

void qenSkarnArtTilesLocal::OnGameRestart() {
  qenPlatform::cApp->Printf("qenSkarnArtTilesLocal::OnGameRestart: Purging all art tiles\n");
  // Purged here as well because LoadSheets leaves the records in place when it finds no sheets.
  Purge();
  OnGameInit();
  qenPlatform::cApp->Printf("qenSkarnArtTilesLocal::OnGameRestart: Purging all art fonts\n");
  // Sent last, because the fonts rebuild their atlases from the tiles just loaded.
  InvokeDelegate(ArtTileEvents(), "ArtTileRestart");
}

void qenSkarnArtTileRenderResource::InitRHI() { ArtTiles()->CreateTileTexture(m_pTexture, m_picnum, nullptr); }

void qenSkarnArtTileRenderResource::Draw(float x, float y, qenColor_t color, float width, float height,
                                         bool flipVertical) {
  qenRHI2DTexture* texture = m_pTexture.Get();
  if (texture == nullptr) {
    qenTextureRenderResource* fallback = qenTextures::Default();
    texture = fallback != nullptr ? fallback->GetRHITexture() : nullptr;
  }
  if (texture != nullptr) {
    qenRHI::cState->BindTexture(texture);
    if (width <= 0.0f) {
      width = static_cast<float>(texture->Width());
    }
    if (height <= 0.0f) {
      height = static_cast<float>(texture->Height());
    }
  }
  const float vTop = flipVertical ? 1.0f : 0.0f;
  const float vBottom = flipVertical ? 0.0f : 1.0f;
  qenBatchedVertices::CheckNewFrame();
  // Indices count from the first vertex of the current batch, so this is read after CheckNewFrame
  // and before the four vertices are added.
  const uint32_t base = qenBatchedVertices::m_numVertices - qenBatchedVertices::m_firstVertex;
  qenBatchedVertices::AddVertex(x, y, 0.0f, 0.0f, vTop, color);
  qenBatchedVertices::AddVertex(x + width, y, 0.0f, 1.0f, vTop, color);
  qenBatchedVertices::AddVertex(x, y + height, 0.0f, 0.0f, vBottom, color);
  qenBatchedVertices::AddVertex(x + width, y + height, 0.0f, 1.0f, vBottom, color);
  // Vertices 0 to 3 are top left, top right, bottom left and bottom right; the two triangles share
  // the edge from 1 to 2 and wind the same way.
  qenBatchedVertices::AddTriangle(base + 0, base + 2, base + 1);
  qenBatchedVertices::AddTriangle(base + 1, base + 2, base + 3);
  qenBatchedVertices::DrawTriangles();
}
