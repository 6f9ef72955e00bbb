/*
 * Tests the art-tile manager through its start, lookups, animation, pixel conversion, textures,
 * PNG replacements and restart. Tests write sheets into the fixture's temporary base folder, call
 * OnGameInit, then look tiles up and compare the records with pixels worked out from position. The
 * manager is one shared object that the fixture purges around each test, and tests that load
 * several sheets in turn purge it again in between. Play time is the global tic counter, which the
 * animation tests set by hand before a lookup. Damaged input is judged by the warnings raised, the
 * tile left behind and, for some cases, the memory used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/common/Delegate.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/game/resources/ArtTestSupport.h"
#include "tests/support/HeapMeter.h"

namespace {

using qenFixture::ArtTile;
using qenFixture::artTileSpec_t;

// A tile whose pixel (x, y) is 10 * x + y.
artTileSpec_t Numbered(uint16_t width, uint16_t height, uint32_t picanm = 0) {
  // The formula tells columns from rows, so a mix-up of the two shows at once: pixel (3, 1) is 31
  // while pixel (1, 3) is 13. In the small tiles used here it also stays clear of 255, the
  // transparent index, so a mask appears only where a test asks for one.
  return ArtTile(width, height, [](uint32_t x, uint32_t y) { return 10 * x + y; }, picanm);
}

class ArtTilesTest : public qenArtTest::ArtTest {
 protected:
  static qenSkarnArtTilesLocal& Tiles() { return *ArtTiles(); }
  // Looks another tile up, so the next lookup does not come from the cache.
  static void Uncache() { Tiles().ClearCache(); }

  // The pictures as replacements "tiles/0001.png", "tiles/0002.png" ... in a mounted
  // package, over a sheet of 2 x 2 tiles from 1 on (tile 0 is 1 x 1); the tiles start.
  void StartWithReplacements(const std::vector<std::string>& pictures) {
    // The tile numbers must line up with the file names. The 1 x 1 tile takes number 0, so picture
    // i lands on tile i + 1, which is also the number in its name.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<artTileSpec_t> sheet = {Numbered(1, 1)};
    for (size_t i = 0; i < pictures.size(); i++) {
      char name[32];
      std::snprintf(name, sizeof(name), "tiles/%04zu.png", i + 1);
      files.emplace_back(name, pictures[i]);
      sheet.push_back(Numbered(2, 2));
    }
    // An ASSERT inside a helper only returns from that helper, so the wrapper is needed to stop
    // here when the package could not be mounted.
    ASSERT_NO_FATAL_FAILURE(MountPackage("tiles.qpk", files));
    WriteSheet(0, qenFixture::MakeArt(0, sheet));
    // The start comes last because it reads the sheets that are on disk at that moment. The
    // replacements are not tried here but at a tile's first lookup.
    Tiles().OnGameInit();
  }
};

// Loading counts up from sheet 0 and ends at the first gap, so of sheets 0, 1 and 3 two are
// loaded.
TEST_F(ArtTilesTest, SheetsLoadUpToTheFirstMissingNumber) {
  WriteSheet(0, qenFixture::MakeArt(0, {Numbered(2, 2), Numbered(3, 3)}));
  WriteSheet(1, qenFixture::MakeArt(100, {Numbered(4, 4), Numbered(5, 5)}));
  WriteSheet(3, qenFixture::MakeArt(300, {Numbered(6, 6), Numbered(7, 7)}));
  Tiles().OnGameInit();

  EXPECT_TRUE(WasPrinted("...Initializing art tile resources\n"));
  EXPECT_TRUE(WasPrinted("qenSkarnArtTilesLocal::OnGameInit: 2 art files loaded\n"));
  EXPECT_TRUE(WasPrinted("...Initializing virtual vram textures\n"));
  ASSERT_EQ(Tiles().GetFiles().size(), 2u);
  EXPECT_EQ(Tiles().GetTile(101, true, 0)->width, 5);
  // fileIndex is the position in the list of loaded sheets, here the second entry.
  EXPECT_EQ(Tiles().GetTile(101, true, 0)->fileIndex, 1);
  // Sheet 3 is hidden behind the missing 2: its numbers show tile 0.
  EXPECT_EQ(Tiles().GetTile(300, true, 0)->picnum, 0);
  // Both page sets got their textures on the main thread.
  ASSERT_NE(Tiles().GetPageSet(0).GetTexture(), nullptr);
  ASSERT_NE(Tiles().GetPageSet(1).GetTexture(), nullptr);
  // Two page textures under one name could not be told apart by a lookup by name, so the names
  // have to differ.
  EXPECT_NE(Tiles().GetPageSet(0).GetTexture()->GetName(), Tiles().GetPageSet(1).GetTexture()->GetName());
}

// Without a sheet there is not even a tile 0 to fall back on, so lookups give null and callers
// must cope with that. The page textures are not set up either, as the absent message shows.
TEST_F(ArtTilesTest, NoSheetLeavesTheTilesAsTheyWere) {
  Tiles().OnGameInit();
  EXPECT_TRUE(WasPrinted("...Initializing art tile resources\n"));
  EXPECT_FALSE(WasPrinted("...Initializing virtual vram textures\n"));
  EXPECT_EQ(Tiles().GetTile(5, false, 0), nullptr);
  EXPECT_EQ(Tiles().GetTile(0, false, 0), nullptr);
}

TEST_F(ArtTilesTest, TileRecordsDecodeTheirArrays) {
  // picanm: 5 frames, oscillating, x -3, y 4, speed 7, extra bits 0xA.
  const uint32_t picanm = 5 | 1u << 6 | 0xFDu << 8 | 4u << 16 | 7u << 24 | 0xAu << 28;
  // The sizes cover the corner cases of the derived fields: a power of two, sizes between powers,
  // a side of 1, and a tile without pixels.
  std::vector<artTileSpec_t> tiles = {Numbered(4, 2, picanm), Numbered(5, 1), Numbered(8, 3), Numbered(1, 16),
                                      Numbered(48, 1), Numbered(0, 0)};
  // This is tile 13, 1 x 16 pixels. Its one transparent pixel is what makes the tile need a mask.
  tiles[3].pixels[5] = static_cast<char>(255);  // column 0, row 5
  WriteSheet(0, qenFixture::MakeArt(10, tiles));
  Tiles().OnGameInit();

  const artTile_t* first = Tiles().GetTile(10, true, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->animFrames, 5);
  EXPECT_EQ(first->animType, 1);
  // The offset byte is signed: 0xFD reads as 253 - 256 = -3.
  EXPECT_EQ(first->xOffset, -3);
  EXPECT_EQ(first->yOffset, 4);
  EXPECT_EQ(first->animSpeed, 7);
  EXPECT_EQ(first->extraBits, 0xA);
  EXPECT_EQ(first->picanm, static_cast<int32_t>(picanm));
  // Pixels start after the 16-byte header and the arrays, which take 8 bytes for each of the 6
  // tiles (width, height and picanm), so at byte 64.
  EXPECT_EQ(first->fileOffset, 16u + 8u * 6u);
  // With a height of 2, pixel (3, 1) lies at 3 * 2 + 1 = 7 in the column-ordered data.
  EXPECT_EQ(first->Pixel(3, 1), 31) << "pixels are stored column by column";

  struct row_t {
    int32_t picnum;
    int widthBits, heightBits, sizeBits, widthFill;
    uint64_t maskBytes;
  };
  // The bits are the base-2 logarithm of a side rounded down, but at least 1, and sizeBits is
  // heightBits * 16 + widthBits. widthFill is the share of the next power of two that the width
  // fills, scaled to 256, less one: 5 of 8 gives 160 - 1 = 159 and 48 of 64 gives 192 - 1 = 191.
  // An empty tile has 0. Mask bytes appear only for tile 13, whose 16 pixels still take a full 8
  // bytes.
  const row_t rows[] = {
      {10, 2, 1, 0x12, 255, 0}, {11, 2, 1, 0x12, 159, 0}, {12, 3, 1, 0x13, 255, 0},
      {13, 1, 4, 0x41, 255, 8}, {14, 5, 1, 0x15, 191, 0}, {15, 1, 1, 0x11, 0, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.picnum);
    const artTile_t* tile = Tiles().GetTile(row.picnum, true, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->picnum, row.picnum);
    EXPECT_EQ(tile->widthBits, row.widthBits);
    EXPECT_EQ(tile->heightBits, row.heightBits);
    EXPECT_EQ(tile->sizeBits, row.sizeBits);
    EXPECT_EQ(tile->widthFill, row.widthFill);
    EXPECT_EQ(tile->MaskBytes(), row.maskBytes);
  }
  // The transparent pixel of tile 13 (x 0, y 5) is bit 5.
  EXPECT_EQ(Tiles().GetTile(13, true, 0)->mask[0], 1 << 5);
}

// The low six bits of picanm hold the frame count, the next two the type (1 oscillating, 2
// forward, 3 backward), so 0x83 is forward with 3 frames. The offset comes from twice the play tic
// shifted right by the speed.
TEST_F(ArtTilesTest, AnimationFollowsThePlayTic) {
  std::vector<artTileSpec_t> tiles(210);
  tiles[0] = Numbered(1, 1, 0x83);             // forward, 3 frames, speed 0
  tiles[10] = Numbered(1, 1, 0x83 | 2u << 24);  // forward, 3 frames, speed 2
  tiles[20] = Numbered(1, 1, 0x43 | 1u << 24);  // oscillating, 3 frames, speed 1
  tiles[30] = Numbered(1, 1, 0x43);             // oscillating, speed 0
  tiles[200] = Numbered(1, 1, 0xC3 | 1u << 24);  // backward, 3 frames, speed 1
  tiles[40] = Numbered(1, 1, 0x83 | 1u << 24);  // forward, 3 frames, speed 1
  // Tiles the test does not care about still get a pixel, so that they are ordinary still tiles.
  for (int i = 0; i < 210; i++) {
    if (tiles[i].width == 0) {
      tiles[i] = Numbered(1, 1);
    }
  }
  WriteSheet(0, qenFixture::MakeArt(0, tiles));
  Tiles().OnGameInit();
  // The offset is computed from the base record, so the lookup has to ask for the still tile. An
  // animated lookup would return the record of the frame shown now, which has animation bits of
  // its own.
  auto offset = [](int32_t picnum, int32_t seed = 0) {
    return qenSkarnArtTilesLocal::GetAnimationOffset(*ArtTiles()->GetTile(picnum, true, 0), seed);
  };

  qenSkarnGame::g_levelTics = 10;
  EXPECT_EQ(offset(0), 0);
  // An oscillation over 3 frames repeats after 6 steps, so a running clock of 20 would give offset
  // 2. The 0 shows that speed 0 means the tile stands still.
  EXPECT_EQ(offset(30), 0);
  EXPECT_EQ(offset(10), 1) << "(20 >> 2) mod 4";
  Uncache();
  EXPECT_EQ(Tiles().GetTile(10, false, 0)->picnum, 11);
  // The offset is stored on the record that was returned, tile 11, and not read from tile 10.
  EXPECT_EQ(Tiles().GetTile(10, false, 0)->lastAnimOffset, 1);
  // A still lookup leaves tile 10 itself in the cache; an animated one still gets the
  // frame shown now, as a fresh lookup does (drawing and the game share the cache).
  EXPECT_EQ(Tiles().GetTile(10, true, 0)->picnum, 10);
  EXPECT_EQ(Tiles().GetTile(10, false, 0)->picnum, 11);

  // With speed 1 the doubled tic is halved again, so one tic is one step. The cycle climbs to 3
  // and comes back without repeating either end, which makes it 6 steps long.
  const int32_t oscillating[] = {0, 1, 2, 3, 2, 1, 0, 1};
  for (int32_t t = 0; t < 8; t++) {
    qenSkarnGame::g_levelTics = static_cast<uint32_t>(t);
    EXPECT_EQ(offset(20), oscillating[t]) << "t " << t;
  }
  qenSkarnGame::g_levelTics = 2;
  // (4 >> 1) mod 4 is 2, and the backward type negates it, so tile 200 shows tile 198.
  EXPECT_EQ(offset(200), -2);
  Uncache();
  EXPECT_EQ(Tiles().GetTile(200, false, 0)->picnum, 198);

  // A seed adds the CRC-32 of its bytes, masked: CRC("\x01\0\0\0") & 0x7FFF is 14457.
  qenSkarnGame::g_levelTics = 0;
  // Seeds let equal tiles run out of step: 14457 >> 1 is 7228, which gives offset 0, while seed 7
  // gives 13266 and so offset 2.
  EXPECT_EQ(offset(40, 1), (14457 >> 1) % 4);
  EXPECT_EQ(offset(40, 7), (26533 >> 1) % 4);
}

TEST_F(ArtTilesTest, LookupsFallBackToTileZeroAndPreferTheEarlierSheet) {
  std::vector<artTileSpec_t> first(5);
  for (auto& tile : first) {
    tile = Numbered(2, 2);
  }
  WriteSheet(0, qenFixture::MakeArt(0, first));
  // This sheet covers tiles 3 to 5 and overlaps the first one at 3 and 4. Its 9 x 9 size tells
  // which sheet answered.
  WriteSheet(1, qenFixture::MakeArt(3, {Numbered(9, 9), Numbered(9, 9), Numbered(9, 9)}));
  Tiles().OnGameInit();

  EXPECT_EQ(Tiles().GetTile(3, true, 0)->width, 2) << "the earlier sheet wins";
  EXPECT_EQ(Tiles().GetTile(5, true, 0)->width, 9);
  EXPECT_EQ(Tiles().GetTile(77, true, 0)->picnum, 0);
  EXPECT_EQ(Tiles().GetTile(-1, true, 0)->picnum, 0);
  // A sheet whose first tile is not 0: an animation past its end shows the base tile.
  Tiles().PurgeForTests();
  WriteSheet(0, qenFixture::MakeArt(50, {Numbered(2, 2), Numbered(2, 2, 0x84 | 1u << 24)}));
  // Sheet 1 is still on disk from the first half and would be loaded again right after the new
  // sheet 0.
  std::remove((m_base.Path() / "tiles001.art").c_str());
  Tiles().OnGameInit();
  qenSkarnGame::g_levelTics = 2;
  Uncache();
  // Tile 51 is forward with 4 frames, so at tic 2 its offset is (4 >> 1) mod 5 = 2. Sheet 0 ends
  // at 51, and the lookup has to stay on the base tile instead of reaching past the sheet.
  EXPECT_EQ(Tiles().GetTile(51, false, 0)->picnum, 51) << "51 + 2 is outside the sheet";
  EXPECT_EQ(Tiles().GetTile(0, false, 0), nullptr) << "no sheet holds tile 0";
  EXPECT_EQ(Tiles().GetTile(9, false, 0), nullptr);
}

// Tiles are stored by column but handed out by row, so both conversions transpose. Colours go from
// index through a shade table row to a palette entry.
TEST_F(ArtTilesTest, IndicesAndColoursComeOutRowByRow) {
  MountTables();
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();
  // Two pixels: index 3 and the transparent 255.
  WriteSheet(0, qenFixture::MakeArt(0, {ArtTile(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 3 : 255; }),
                                        Numbered(2, 3)}));
  Tiles().OnGameInit();

  std::unique_ptr<uint8_t[]> indices = Tiles().GetTileIndices(1);
  ASSERT_NE(indices, nullptr);
  const uint8_t expected[] = {0, 10, 1, 11, 2, 12};
  EXPECT_EQ(std::vector<uint8_t>(indices.get(), indices.get() + 6), std::vector<uint8_t>(expected, expected + 6));
  EXPECT_EQ(Tiles().GetTileIndices(99), nullptr) << "no fall-back to tile 0";

  struct row_t {
    int32_t palette, table, shade, row;
  };
  // The expected rows agree with (shade + 127) / 4, held at 0 from below: 124 gives 62, 125 gives
  // 63, and both -3 and 0 give 31. Palette and table numbers outside their ranges count as 0,
  // which the last two rows check from above and from below.
  const row_t rows[] = {{0, 0, -128, 0}, {0, 3, 124, 62}, {1, 3, 125, 63}, {2, 5, -3, 31},
                        {7, 20, 0, 31},  {-1, -4, -300, 0}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.shade);
    std::unique_ptr<uint8_t[]> rgba = Tiles().GetTileRGBA(0, row.palette, row.table, row.shade);
    ASSERT_NE(rgba, nullptr);
    const int32_t table = row.table >= 0 && row.table < 15 ? row.table : 0;
    const int32_t palette = row.palette >= 0 && row.palette < 5 ? row.palette : 0;
    const std::string shades = qenFixture::ShadeTableData(table);
    const std::string colors = qenFixture::PaletteData(palette);
    // A shade row has 256 entries, one for each index, so index 3 is found 3 bytes into its row.
    // The result is a palette index, which stands for three colour bytes.
    const uint8_t c = static_cast<uint8_t>(shades[row.row * 256 + 3]);
    EXPECT_EQ(rgba[0], static_cast<uint8_t>(colors[c * 3]));
    EXPECT_EQ(rgba[1], static_cast<uint8_t>(colors[c * 3 + 1]));
    EXPECT_EQ(rgba[2], static_cast<uint8_t>(colors[c * 3 + 2]));
    EXPECT_EQ(rgba[3], 255);
    // The second pixel's alpha is byte 1 * 4 + 3.
    EXPECT_EQ(rgba[7], 0) << "index 255 is transparent";
  }
}

TEST_F(ArtTilesTest, StandaloneTexturesAndTheirQuad) {
  WriteSheet(0, qenFixture::MakeArt(0, {Numbered(2, 2), Numbered(3, 2), Numbered(0, 0)}));
  Tiles().OnGameInit();
  qenRefCountPtr<qenRHI2DTexture> holder;
  artTile_t* tile = nullptr;
  Tiles().CreateTileTexture(holder, 1, &tile);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->picnum, 1);
  ASSERT_NE(holder.Get(), nullptr);
  EXPECT_EQ(holder->GetPixelFormat(), PF_R8);
  EXPECT_EQ(holder->Width(), 3);
  EXPECT_EQ(holder->Height(), 2);
  EXPECT_EQ(holder->GetWrapMode(), RTW_REPEAT);
  EXPECT_EQ(holder->GetFilterMode(), RTF_NEAREST);
  const uint8_t* texels = Texels(holder.Get());
  EXPECT_EQ(std::vector<uint8_t>(texels, texels + 6), (std::vector<uint8_t>{0, 10, 20, 1, 11, 21}));

  // Tile 2 exists but has no pixels, and tile 40 is in no sheet. Both must still give a texture
  // that can be bound, so the holder receives the default one. Tile 40 comes last because the
  // check after the loop reads the record pointer it left.
  for (int32_t picnum : {2, 40}) {
    Tiles().CreateTileTexture(holder, picnum, &tile);
    EXPECT_EQ(holder.Get(), qenTextures::Default()->GetRHITexture()) << picnum;
  }
  EXPECT_EQ(tile, nullptr) << "tile 40 has no record";

  qenSkarnArtTileRenderResource* resource = new qenSkarnArtTileRenderResource(0);
  qenSkarnArtTileRenderResource* keep = nullptr;
  // The extra reference keeps the resource alive while it is drawn and inspected, and is given
  // back at the end of the test.
  qenSkarnArtTileRenderResource::AssignRef(keep, resource);
  resource->InitResource();
  ASSERT_NE(resource->m_pTexture.Get(), nullptr);
  ResetBatch();
  resource->Draw(10.0f, 20.0f, qenColor_t{1, 2, 3, 4}, 0.0f, 8.0f, true);
  ASSERT_EQ(qenBatchedVertices::m_numVertices, 4u);
  const batchedVertex_t* v = qenBatchedVertices::m_pVertices;
  // A width of 0 takes the tile's own width of 2, so x runs from 10 to 12, while the given height
  // of 8 is used as it is. The v coordinate is 1 at the top edge and 0 at the bottom.
  const float expected[4][4] = {{10, 20, 0, 1}, {12, 20, 1, 1}, {10, 28, 0, 0}, {12, 28, 1, 0}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].u, expected[i][2]);
    EXPECT_EQ(v[i].v, expected[i][3]);
    EXPECT_EQ(v[i].a, 4);
  }
  const uint32_t* idx = qenBatchedVertices::m_pIndices;
  EXPECT_EQ(std::vector<uint32_t>(idx, idx + 6), (std::vector<uint32_t>{0, 2, 1, 1, 2, 3}));
  EXPECT_EQ(qenBatchedVertices::m_firstVertex, 4u) << "the quad is drawn at once";
  qenSkarnArtTileRenderResource::ReleaseRef(keep);
}

// A 3 x 2 replacement of indices 1 to 5 and 255, over a palette of its own.
qenFixture::pngFile_t PaletteTile() {
  qenFixture::pngFile_t palette;
  palette.width = 3;
  palette.height = 2;
  palette.colorType = 3;
  // The palette is one flat colour unlike the game's. Had the reader gone through colours instead
  // of keeping the indices, the six pixels could not come out different.
  palette.palette = std::vector<uint8_t>(256 * 3, 7);
  palette.rows = std::string("\x01\x02\x03\x04\x05\xFF", 6);
  return palette;
}

// Only an 8-bit palette PNG of a size a tile can have replaces the sheet's pixels. A refused
// picture leaves the tile usable and is marked as tried, so it costs one warning and not one for
// each lookup.
TEST_F(ArtTilesTest, ReplacementPicturesAreAppliedOnceWhenTheyArePalettePngs) {
  const qenFixture::pngFile_t palette = PaletteTile();
  qenFixture::pngFile_t rgb;
  rgb.width = 1;
  rgb.height = 1;
  rgb.colorType = 2;
  rgb.rows = std::string("\x01\x02\x03", 3);
  qenFixture::pngFile_t wide = palette;
  wide.width = 70000;
  wide.height = 1;
  wide.rows = std::string(70000, '\x01');
  // The last picture is cut at 60 bytes, not far behind the 33 bytes that a PNG's signature and
  // header chunk take.
  StartWithReplacements({qenFixture::MakePng(palette), qenFixture::MakePng(rgb), qenFixture::MakePng(wide),
                         qenFixture::MakePng(palette).substr(0, 60)});

  const artTile_t* replaced = Tiles().GetTile(1, true, 0);
  ASSERT_TRUE(replaced->bReplaced);
  EXPECT_EQ(replaced->width, 3);
  EXPECT_EQ(replaced->height, 2);
  EXPECT_EQ(replaced->sizeBits, 0x11);
  EXPECT_EQ(replaced->Pixel(2, 0), 3) << "the PNG's own palette is ignored";
  // The PNG holds its rows one after another, so its fourth byte is the first pixel of row 1.
  // Reading it back at (0, 1) shows that it was turned into column order.
  EXPECT_EQ(replaced->Pixel(0, 1), 4);
  EXPECT_EQ(replaced->MaskBytes(), 8u);
  std::unique_ptr<uint8_t[]> indices = Tiles().GetTileIndices(1);
  EXPECT_EQ(std::vector<uint8_t>(indices.get(), indices.get() + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 255}));

  struct row_t {
    int32_t picnum;
    const char* warning;
  };
  const row_t rows[] = {
      {2, "qenImagePolicyArtTilePNG::Read: Picnum 2 is not a valid 8-bit palette texture\n"},
      {3, "qenImagePolicyArtTilePNG::Read: Picnum 3 is 70000 x 1 pixels, too large for a tile\n"},
      {4, "qenImagePolicyArtTilePNG::Read: Picnum 4 is damaged"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.picnum);
    const artTile_t* tile = Tiles().GetTile(row.picnum, true, 0);
    EXPECT_TRUE(WasWarned(row.warning));
    EXPECT_FALSE(tile->bReplaced);
    EXPECT_TRUE(tile->bReplaceTried);
    EXPECT_EQ(tile->width, 2);
    EXPECT_EQ(tile->Pixel(1, 1), 11) << "the sheet's pixels stay";
  }
  const size_t warnings = m_window.Warnings().size();
  // Without emptying the cache the repeated lookup could be answered from there, and the check
  // would say nothing about the tried mark.
  Uncache();
  Tiles().GetTile(2, true, 0);
  EXPECT_EQ(m_window.Warnings().size(), warnings) << "a replacement is looked for once";
}

// An interlaced replacement gives the indices its rows hold, each in its place, also where
// its sides leave some of the passes empty.
TEST_F(ArtTilesTest, InterlacedReplacementsGiveTheirIndicesInPlace) {
  // An interlaced PNG spreads its pixels over seven passes on an 8 x 8 grid. A width of 1 leaves
  // the passes that start at column 4, 2 or 1 empty, and a height of 1 does the same for those
  // that start at row 4, 2 or 1. The sides of 13 x 17 fill every pass but are no multiple of 8.
  const std::pair<uint16_t, uint16_t> sides[] = {{13, 17}, {1, 9}, {9, 1}};
  std::vector<std::string> pictures;
  for (const auto& [width, height] : sides) {
    qenFixture::pngFile_t png = PaletteTile();
    png.width = width;
    png.height = height;
    png.interlaced = true;
    png.rows.clear();
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x < width; x++) {
        // The largest value is 10 * 12 + 16 = 136, so each fits a byte and can be compared below
        // without wrapping.
        png.rows.push_back(static_cast<char>(10 * x + y));
      }
    }
    pictures.push_back(qenFixture::MakePng(png));
  }
  StartWithReplacements(pictures);
  for (size_t i = 0; i < std::size(sides); i++) {
    const auto& [width, height] = sides[i];
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const artTile_t* tile = Tiles().GetTile(static_cast<int32_t>(i + 1), true, 0);
    ASSERT_TRUE(tile->bReplaced);
    ASSERT_EQ(tile->width, width);
    ASSERT_EQ(tile->height, height);
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x < width; x++) {
        ASSERT_EQ(tile->Pixel(x, y), 10 * x + y) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(m_window.Warnings().empty());
}

// A damaged replacement is refused having allocated no more than twice what the rows it
// really gives need (or a MiB), whatever pads its data: a header that declares far more
// pixels than its data holds, a chunk that runs past the end of the file, data that gives
// every row but a filter byte no filter has in one. The tile keeps the sheet's pixels.
TEST_F(ArtTilesTest, DamagedReplacementsAreRefusedAtTheCostOfTheRowsTheyGive) {
  using qenFixture::PngChunk;
  using qenFixture::PngHead;
  const std::string palette = PngChunk("PLTE", std::string(3, '\0'));
  // A chunk length is stored with its high byte first, so this is 2147483647, the largest length
  // the PNG format permits.
  const std::string hugeLength("\x7F\xFF\xFF\xFF", 4);
  // The first rows of a picture in 26 bytes, alone and padded with zeros to 32 KiB.
  const std::string firstRows = qenFixture::Deflate(std::string(2713, '\0'));
  // The expected warning below names 26 bytes, so a fixture that compressed differently is caught
  // here first.
  ASSERT_EQ(firstRows.size(), 26u);
  std::string paddedRows = firstRows;
  paddedRows.resize(32768, '\0');
  const std::string iend = PngChunk("IEND", "");
  // 8192 x 8192 pixels, the most a tile may have.
  const std::string largest = PngHead(8192, 8192, 8, 3) + palette;
  std::string afterEnd = largest + PngChunk("IDAT", firstRows) + iend;
  afterEnd.resize(32768, '\0');
  std::string runaway = largest + PngChunk("IDAT", firstRows);
  // Dropping the last 4 bytes removes the chunk's checksum. The next step overwrites the length
  // field, which is the first 4 bytes of the IDAT chunk and so starts where the largest header and
  // palette end.
  runaway.resize(runaway.size() - 4);
  runaway.replace(largest.size(), 4, hugeLength);
  // 8192 x 8192 pixels whose data decompresses to every row, a filter byte and zeros, with
  // the filter byte 5 (none such) in every row, in row 64 or in the last row only.
  const auto badFilters = [&](uint32_t badFrom, uint32_t badTo) {
    return largest + PngChunk("IDAT", qenFixture::DeflateZeroRows(8192, 8192, badFrom, badTo)) + iend;
  };
  struct row_t {
    const char* name;
    std::string file;
    std::string why;  // the warning's words in brackets
    // One MiB is the allowance for a picture that gives no or hardly any good rows. Cases with
    // many good rows before the bad one set a bound of their own.
    size_t mostAllocated = size_t{1} << 20;
  };
  // The 5800 x 5800 case is chosen close to deflate's limit of about 1032 to 1. It needs 5800 *
  // 5801 = 33645800 bytes, and 32768 bytes of data could at best give 33816576, so the length
  // alone does not rule the picture out. Only decompressing shows that there are 2713 bytes.
  const std::vector<row_t> rows = {
      {"sPLT past the end", PngHead(2, 2, 8, 3) + hugeLength + "sPLT",
       "sPLT chunk of 2147483647 bytes runs past the end of the file"},
      {"IDAT past the end", runaway, "IDAT chunk of 2147483647 bytes runs past the end of the file"},
      {"padded after IEND", afterEnd, "8192 x 8192 pixels in 26 bytes that decompress to 2713"},
      {"padded inside its IDAT", PngHead(5800, 5800, 8, 3) + palette + PngChunk("IDAT", paddedRows) + iend,
       "5800 x 5800 pixels in 32768 bytes that decompress to 2713"},
      {"every row's filter byte bad", badFilters(0, 8192), "bad adaptive filter value"},
      {"row 64's filter byte bad", badFilters(64, 65), "bad adaptive filter value", qenTest::RowStorageBound(64, 8192)},
      {"only the last row's filter byte bad", badFilters(8191, 8192), "bad adaptive filter value",
       qenTest::RowStorageBound(8191, 8192)},
  };
  // 41 bytes are the 33 of signature and header chunk, 4 of length and 4 of the chunk's name: the
  // file ends before any chunk data.
  ASSERT_EQ(rows[0].file.size(), 41u);
  std::vector<std::string> pictures;
  for (const row_t& row : rows) {
    pictures.push_back(row.file);
  }
  StartWithReplacements(pictures);
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    const int32_t picnum = static_cast<int32_t>(i + 1);
    const size_t warned = m_window.Warnings().size();
    const artTile_t* tile = nullptr;
    // The lookup itself is measured, since it is what reads the replacement. It therefore has to
    // be the tile's first one.
    EXPECT_LE(qenTest::LargestAllocationDuring([&] { tile = Tiles().GetTile(picnum, true, 0); }),
              rows[i].mostAllocated);
    std::vector<std::string> warnings = m_window.Warnings();
    warnings.erase(warnings.begin(), warnings.begin() + static_cast<std::ptrdiff_t>(warned));
    // The whole list is compared, so a second warning for the same picture fails the test as well.
    EXPECT_EQ(warnings,
              std::vector<std::string>{"qenImagePolicyArtTilePNG::Read: Picnum " + std::to_string(picnum) +
                                       " is damaged (" + rows[i].why + ")\n"});
    ASSERT_NE(tile, nullptr);
    EXPECT_FALSE(tile->bReplaced);
    EXPECT_EQ(tile->width, 2);
    EXPECT_EQ(tile->Pixel(1, 1), 11) << "the sheet's pixels stay";
  }
}

// A replacement that compresses close to deflate's limit loads, and so does one that holds
// a large ancillary chunk.
TEST_F(ArtTilesTest, ReplacementsNearDeflatesLimitOrWithLargeChunksLoad) {
  using qenFixture::PngChunk;
  // 2048 x 2048 pixels of index 0: rows of zeros, a thousandth of their size in the file.
  const std::string dense = qenFixture::PngHead(2048, 2048, 8, 3) + PngChunk("PLTE", std::string(3, '\0')) +
                            PngChunk("IDAT", qenFixture::Deflate(std::string(size_t{2048} * 2049, '\0'))) +
                            PngChunk("IEND", "");
  // Each row is a filter byte and 2048 pixels, 4196352 bytes in all. At about 1032 to 1 that
  // leaves some 4070 bytes, below the 4194 allowed here.
  ASSERT_LT(dense.size(), size_t{2048} * 2048 / 1000);
  std::string chunked = qenFixture::MakePng(PaletteTile());
  // The text chunk goes directly behind the header chunk, which a PNG must have first. The zero
  // byte separates its keyword from 2 MiB of text.
  chunked.insert(qenFixture::PngHead(3, 2, 8, 3).size(),
                 PngChunk("tEXt", "Comment" + std::string(1, '\0') + std::string(2 << 20, 'x')));
  StartWithReplacements({dense, chunked});

  const artTile_t* large = Tiles().GetTile(1, true, 0);
  ASSERT_TRUE(large->bReplaced);
  EXPECT_EQ(large->width, 2048);
  EXPECT_EQ(large->height, 2048);
  EXPECT_EQ(large->Pixel(2047, 2047), 0);
  const artTile_t* withText = Tiles().GetTile(2, true, 0);
  ASSERT_TRUE(withText->bReplaced);
  EXPECT_EQ(withText->width, 3);
  EXPECT_EQ(withText->Pixel(0, 1), 4);
  EXPECT_TRUE(m_window.Warnings().empty());
}

TEST_F(ArtTilesTest, DamagedSheetsLoadNoTilesAndTruncatedPixelsAreTransparent) {
  struct row_t {
    const char* name;
    std::string sheet;
    const char* warning;
  };
  // Two tiles need 16 bytes of arrays behind the 16-byte header, and the cut leaves 10.
  std::string truncatedArrays = qenFixture::MakeArt(0, {Numbered(2, 2), Numbered(2, 2)}).substr(0, 16 + 10);
  // The third argument sets the last tile's number. From tile 0 to 0x7FFFFFFF there are 2147483648
  // tiles, one more than a signed 32-bit count can hold, and the warning has to name the true
  // number.
  std::string hugeCount = qenFixture::MakeArt(0, {Numbered(2, 2)}, 0x7FFFFFFF);
  // A sheet whose last tile equals its first is refused too, so a sheet needs at least two tiles
  // to load. That is why sheets elsewhere in these tests have two or more.
  const row_t rows[] = {
      {"last equals first", qenFixture::MakeArt(5, {Numbered(2, 2)}), "has no tiles (its last tile 5 is not above its first 5)"},
      {"last below first", qenFixture::MakeArt(5, {Numbered(2, 2), Numbered(2, 2)}, 2), "is not above its first"},
      {"arrays cut", truncatedArrays, "is too short for the arrays of its 2 tiles"},
      {"count beyond the file", hugeCount, "is too short for the arrays of its 2147483648 tiles"},
      {"no header", "ART", "is too short for a tile sheet"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Tiles().PurgeForTests();
    WriteSheet(0, row.sheet);
    Tiles().OnGameInit();
    EXPECT_TRUE(WasWarned(row.warning));
    EXPECT_EQ(Tiles().GetTile(0, true, 0), nullptr);
    EXPECT_EQ(Tiles().GetTile(5, true, 0), nullptr);
  }

  // Pixels cut after the first column of tile 1; a huge last tile becomes empty.
  Tiles().PurgeForTests();
  artTileSpec_t huge;
  huge.width = 0xFFFF;
  huge.height = 0xFFFF;
  std::vector<artTileSpec_t> tiles = {Numbered(2, 2), Numbered(2, 3), huge};
  std::string sheet = qenFixture::MakeArt(0, tiles);
  // What remains is the header, the arrays of three tiles, the 4 pixels of tile 0 and the first
  // column of tile 1, which is 3 pixels high.
  sheet.resize(16 + 24 + 4 + 3);
  WriteSheet(0, sheet);
  Tiles().OnGameInit();
  EXPECT_TRUE(WasWarned("ends before the pixels of its tiles; the missing ones are transparent"));
  const artTile_t* cut = Tiles().GetTile(1, true, 0);
  EXPECT_EQ(cut->Pixel(0, 2), 2);
  EXPECT_EQ(cut->Pixel(1, 0), 255);
  // Pixels filled in with 255 are transparent like any other, so the tile gets a mask although its
  // file data held no such index.
  EXPECT_EQ(cut->MaskBytes(), 8u);
  EXPECT_EQ(Tiles().GetTile(2, true, 0)->width, 0);
}

// A header can ask for far more pixels than the file holds: the missing ones are made only
// up to the file's own size, and tiles past that are empty, with a warning, so the game
// still starts.
TEST_F(ArtTilesTest, SheetsAskingForFarMorePixelsThanTheyHoldGiveEmptyTiles) {
  artTileSpec_t cut;  // 50 million pixels, 19 of them in the file
  cut.width = 8192;
  cut.height = 6104;
  cut.pixels = std::string(19, '\x07');
  artTileSpec_t unbacked;  // 64 Mi pixels, none in the file
  unbacked.width = 8192;
  unbacked.height = 8192;
  artTileSpec_t small;  // 6 pixels, none in the file
  small.width = 2;
  small.height = 3;
  artTileSpec_t square = small;  // 10000 pixels, none in the file
  square.width = 100;
  square.height = 100;
  struct row_t {
    const char* name;
    std::vector<artTileSpec_t> tiles;
    // The file size follows from header, arrays and the pixels present: 16 + 2 * 8 + 19 = 51 and
    // 16 + 100 * 8 = 816. Checking it makes sure that the missing pixels really are absent from
    // the file.
    size_t bytes;
    std::vector<uint16_t> widths;  // each tile's width once loaded
    const char* warning;
  } rows[] = {
      {"a huge tile and an empty one, 51 bytes",
       {cut, artTileSpec_t()},
       51,
       {0, 0},
       "lacks too many pixels for 1 of its tiles; those tiles are empty"},
      {"a hundred huge tiles, headers only",
       std::vector<artTileSpec_t>(100, unbacked),
       816,
       std::vector<uint16_t>(100, 0),
       "lacks too many pixels for 100 of its tiles; those tiles are empty"},
      {"a whole tile, then one too large and one small enough to fill",
       {Numbered(2, 2), square, small},
       16 + 24 + 4,
       {2, 0, 2},
       "lacks too many pixels for 1 of its tiles; those tiles are empty"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    Tiles().PurgeForTests();
    const size_t warned = m_window.Warnings().size();
    // Only warnings raised since this row began are searched. The first and last rows expect the
    // same text, so a search through the whole list would be satisfied by the earlier one.
    const auto warnedNow = [&](const std::string& part) {
      const std::vector<std::string> warnings = m_window.Warnings();
      return std::any_of(warnings.begin() + static_cast<std::ptrdiff_t>(warned), warnings.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    const std::string sheet = qenFixture::MakeArt(0, row.tiles);
    ASSERT_EQ(sheet.size(), row.bytes);
    WriteSheet(0, sheet);
    Tiles().OnGameInit();
    EXPECT_TRUE(WasPrinted("qenSkarnArtTilesLocal::OnGameInit: 1 art files loaded\n"));
    EXPECT_TRUE(warnedNow(row.warning));
    EXPECT_TRUE(warnedNow("ends before the pixels of its tiles; the missing ones are transparent"));
    ASSERT_EQ(Tiles().GetFiles().size(), 1u);
    const std::vector<artTile_t>& tiles = Tiles().GetFiles()[0].tiles;
    ASSERT_EQ(tiles.size(), row.widths.size());
    uint64_t made = 0;
    for (size_t i = 0; i < tiles.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(tiles[i].width, row.widths[i]);
      made += tiles[i].pixels.size();
    }
    // A sheet may hold the pixels it brought plus at most its own size in filled ones. In the last
    // case the file has 44 bytes, so the 6 missing pixels are made and the 10000 are not.
    EXPECT_LE(made, 2 * sheet.size()) << "pixels made beyond what the file backs";
  }
  // The whole tile keeps its pixels; the small one is transparent.
  EXPECT_EQ(Tiles().GetTile(0, true, 0)->Pixel(1, 1), 11);
  // The last row's sheet is still loaded after the loop, and its third tile is the small one.
  const artTile_t* filled = Tiles().GetTile(2, true, 0);
  EXPECT_EQ(filled->height, 3);
  EXPECT_EQ(filled->Pixel(1, 2), 255);
}

TEST_F(ArtTilesTest, RestartPurgesReloadsAndTellsTheFonts) {
  struct listener_t {
    int fired = 0;
    void OnArtTileRestart() { fired++; }
  } listener;
  // The listener lives on the stack, so it has to be removed again before the test ends, under the
  // same event name and object it was added with.
  AddDelegate(ArtTileEvents(), qenMakeDelegate(&listener, &listener_t::OnArtTileRestart, "ArtTileRestart"));
  WriteSheet(0, qenFixture::MakeArt(0, {Numbered(2, 2), Numbered(2, 2)}));
  Tiles().OnGameInit();
  // The sheet changes on disk after loading. The new width of 4 can only be seen if the restart
  // really drops the tiles and reads the file again.
  WriteSheet(0, qenFixture::MakeArt(0, {Numbered(4, 4), Numbered(2, 2)}));
  InvokeDelegate(GameEvents(), "OnGameRestart");
  RemoveDelegate(ArtTileEvents(), "ArtTileRestart", &listener);

  EXPECT_TRUE(WasPrinted("qenSkarnArtTilesLocal::OnGameRestart: Purging all art tiles\n"));
  EXPECT_TRUE(WasPrinted("qenSkarnArtTilesLocal::OnGameRestart: Purging all art fonts\n"));
  EXPECT_EQ(listener.fired, 1);
  EXPECT_EQ(Tiles().GetTile(0, true, 0)->width, 4);
}

}  // namespace
