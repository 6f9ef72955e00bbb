/*
 * Checks how sky tiles from an art sheet become a 1024 x 512 image of palette indices, how a
 * level's parallax ceilings choose the tile, and what the dome drawn with that image holds and
 * sets. The fixture writes sheets whose pixel values tell the tile and row, or the column, so
 * expected bytes can be worked out by hand. Image tests call BuildImage directly. Level tests
 * write the tiles, build the sectors, call BuildResources and flush the render commands before
 * they look at the texture or draw. Device calls are read back from the null RHI's log and the
 * uniform buffers' shadow copies.
 */
#include "game/view/Sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/rendering/RenderView.h"
#include "game/level/Level.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

using qenFixture::ArtTile;
using qenFixture::MakeArt;

// Sky pictures run over consecutive tiles: entry k of a size list becomes tile 40 + k.
constexpr int32_t kSkyTile = 40;

class SkyTest : public qenArtTest::ArtTest {
 protected:
  // The current sky and the level are global and would reach the next test. The flush follows the
  // release at once, so that queued render commands run before the base fixture is torn down.
  void TearDown() override {
    qenSkarnSkyResource::ReleaseCurrent();
    qenRenderCommandList::FlushCommands();
    qenSkarnLevel::Clear();
    ArtTest::TearDown();
  }
  // Tiles from kSkyTile on; tile k's pixel at column x, row y is 16 k + (y mod 16), or
  // 200 + x mod 50 with `columns`.
  void WriteSkyTiles(const std::vector<std::pair<uint16_t, uint16_t>>& sizes, bool columns = false) {
    // Tile 0 goes into a sheet of its own because the sky tiles only start at 40. Every value fits
    // a byte: at most 200 + 49 = 249 with `columns`, and 16 * 4 + 15 = 79 for the longest list
    // here, five tiles.
    std::vector<qenFixture::artTileSpec_t> tiles;
    tiles.push_back(ArtTile(1, 1, [](uint32_t, uint32_t) { return 1; }));  // tile 0
    for (size_t k = 0; k < sizes.size(); k++) {
      tiles.push_back(ArtTile(sizes[k].first, sizes[k].second, [k, columns](uint32_t x, uint32_t y) {
        return columns ? 200 + x % 50 : static_cast<uint32_t>(16 * k + y % 16);
      }));
    }
    std::vector<qenFixture::artTileSpec_t> sheet(tiles.begin() + 1, tiles.end());
    // A sheet holds at least two tiles.
    sheet.push_back(ArtTile(1, 1, [](uint32_t, uint32_t) { return 2; }));
    WriteSheet(0, MakeArt(0, {tiles[0]}));
    WriteSheet(1, MakeArt(kSkyTile, sheet));
    ArtTiles()->OnGameInit();
  }
  // One sector per entry whose ceiling has `parallax`, with that ceiling picture.
  static void BuildLevel(const std::vector<std::pair<bool, int16_t>>& ceilings) {
    qenFixtures::LevelBuilder builder;
    // Sector i is entry i, which matters to the test that asks which parallax ceiling comes last.
    for (size_t i = 0; i < ceilings.size(); i++) {
      builder.AddSector(qenFixtures::SquareLoop(static_cast<int32_t>(i) * 2048, 0, 1024), 0, -8192);
    }
    builder.Commit();
    for (size_t i = 0; i < ceilings.size(); i++) {
      sector_s& sector = qenSkarnLevel::g_nSectors[static_cast<uint32_t>(i)];
      sector.ceiling.cstat = ceilings[i].first ? SF_PARALLAX : 0;
      sector.ceiling.picnum = ceilings[i].second;
    }
  }
  // The image is stored bottom up, so band row 0 is the last of its 512 rows. Column 5 of band row
  // 136 is byte (511 - 136) * 1024 + 5 = 384005.
  static uint8_t At(const std::vector<uint8_t>& image, int32_t column, int32_t bandRow) {
    return image[static_cast<size_t>(511 - bandRow) * 1024 + static_cast<size_t>(column)];
  }
};

TEST_F(SkyTest, TheTileIsCentredInTheBandAndRepeatsToItsEdges) {
  struct row_t {
    uint16_t height;
    int32_t firstRow;  // the band row of tile row 0
  };
  // The band is 400 rows high and firstRow is (400 - height) / 2, so 136 for 128 rows and 150 for
  // 100. A tile of 512 rows is taller than the band and starts at -56, which cuts 56 rows off each
  // end.
  for (const row_t& row : {row_t{128, 136}, row_t{400, 0}, row_t{512, -56}, row_t{100, 150}}) {
    SCOPED_TRACE(row.height);
    ArtTiles()->PurgeForTests();
    WriteSkyTiles({{256, row.height}, {256, row.height}, {256, row.height}, {256, row.height}});
    std::vector<uint8_t> image;
    ASSERT_TRUE(qenSkarnSkyResource::BuildImage(kSkyTile, image));
    ASSERT_EQ(image.size(), 1024u * 512u);
    for (int32_t y : {0, 1, 135, 136, 137, 263, 264, 399}) {
      // The remainder keeps the sign of a negative left side, so rows before the tile need the
      // height added. With height 128, band row 0 gives -136 % 128 = -8, then tile row 120, and
      // the pixel is 120 % 16 = 8.
      int32_t tileRow = (y - row.firstRow) % row.height;
      tileRow += tileRow < 0 ? row.height : 0;
      EXPECT_EQ(At(image, 5, y), tileRow % 16) << "band row " << y;
    }
    // The 112 image rows past the band keep index 0 whatever the tile's height.
    for (int32_t y = 400; y < 512; y++) {
      EXPECT_EQ(At(image, 5, y), 0) << "row " << y;
    }
  }
}

TEST_F(SkyTest, ConsecutiveTilesFillTheColumnsEachOfTheFirstTilesWidth) {
  struct row_t {
    std::vector<std::pair<uint16_t, uint16_t>> sizes;
    std::vector<std::pair<int32_t, uint8_t>> columns;  // column, expected value at band row 136
  };
  // All filled tiles are 128 high, so band row 136 is their row 0 and the pixel is 16 k for tile
  // k. The first tile's width sets the step: 256 leaves four places, so column 768 shows tile 3
  // (48) and a fifth tile is not used; 512 leaves two.
  const row_t rows[] = {
      {{{256, 128}, {256, 128}, {256, 128}, {256, 128}, {256, 128}}, {{0, 0}, {255, 0}, {256, 16}, {768, 48}, {1023, 48}}},
      {{{512, 128}, {512, 128}, {512, 128}}, {{0, 0}, {511, 0}, {512, 16}, {1023, 16}}},
      // A narrower later tile repeats within its own columns; a later tile of width 0
      // ends the picture with what is filled.
      {{{256, 128}, {64, 128}, {0, 128}}, {{256, 16}, {400, 16}, {511, 16}, {512, 0}, {1023, 0}}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.sizes.size());
    ArtTiles()->PurgeForTests();
    WriteSkyTiles(row.sizes);
    std::vector<uint8_t> image;
    ASSERT_TRUE(qenSkarnSkyResource::BuildImage(kSkyTile, image));
    for (const auto& [column, value] : row.columns) {
      EXPECT_EQ(At(image, column, 136), value) << "column " << column;
    }
  }

  // Columns of a narrower tile repeat by its own width, never past its pixels.
  ArtTiles()->PurgeForTests();
  WriteSkyTiles({{256, 64}, {100, 32}}, true);
  std::vector<uint8_t> image;
  ASSERT_TRUE(qenSkarnSkyResource::BuildImage(kSkyTile, image));
  // The second tile's columns start at 256. Offset 130 in a tile 100 wide wraps to 30 and gives
  // 230; offset 99 is its last own column and gives 249.
  EXPECT_EQ(At(image, 256 + 130, 200), 200 + 30 % 50);
  EXPECT_EQ(At(image, 256 + 99, 200), 200 + 99 % 50);
}

TEST_F(SkyTest, TilesWithoutPixelsGiveTheWarningAndNoSky) {
  struct row_t {
    std::vector<std::pair<uint16_t, uint16_t>> sizes;
    int32_t tile;
  };
  // No width or no height in the first tile fails, and so does no height in a later one. The
  // ceiling names tile 40 in each row, so a warning about 41 shows that the tile at fault is
  // reported, not the one the ceiling asked for.
  const row_t rows[] = {{{{0, 128}}, kSkyTile}, {{{256, 0}}, kSkyTile}, {{{256, 128}, {256, 0}}, kSkyTile + 1}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.tile);
    ArtTiles()->PurgeForTests();
    // Counting first keeps a warning from an earlier row from passing for this row's.
    const size_t warned = m_window.Warnings().size();
    WriteSkyTiles(row.sizes);
    BuildLevel({{true, static_cast<int16_t>(kSkyTile)}});
    qenSkarnSkyResource::BuildResources();
    EXPECT_EQ(qenSkarnSkyResource::GetCurrent(), nullptr);
    char text[96];
    std::snprintf(text, sizeof(text), "qenSkarnSkyResource::BuildResources: Invalid resource from tile #%03d",
                  row.tile);
    const std::vector<std::string> warnings = m_window.Warnings();
    ASSERT_GT(warnings.size(), warned);
    EXPECT_NE(warnings.back().find(text), std::string::npos) << warnings.back();
  }
}

TEST_F(SkyTest, TheLastParallaxCeilingInLevelOrderPicksTheSky) {
  // Each tile is 1024 wide and fills the picture alone, so one pixel tells which was picked.
  WriteSkyTiles({{1024, 16}, {1024, 16}});
  BuildLevel({{false, 0}});
  qenSkarnSkyResource::BuildResources();
  EXPECT_EQ(qenSkarnSkyResource::GetCurrent(), nullptr);

  BuildLevel({{true, static_cast<int16_t>(kSkyTile)}, {false, 0}, {true, static_cast<int16_t>(kSkyTile + 1)}, {false, 0}});
  qenSkarnSkyResource::BuildResources();
  qenSkarnSkyRenderResource* sky = qenSkarnSkyResource::GetCurrent();
  ASSERT_NE(sky, nullptr);
  // A tile 16 rows high starts at band row (400 - 16) / 2 = 192, and the second tile's value there
  // is 16 * 1 + 0.
  EXPECT_EQ(At(sky->GetImage(), 0, 192), 16);  // the second tile's first row
  qenRenderCommandList::FlushCommands();
  ASSERT_NE(sky->GetTexture(), nullptr);
  EXPECT_EQ(Texels(sky->GetTexture())[static_cast<size_t>(511 - 192) * 1024], 16);
}

TEST_F(SkyTest, TheDomeIsEightRingsOfSixteenQuads) {
  // 8 rings of 16 quads make 128 quads with four vertices and six indices each. BuildDome gets
  // bare pointers, so both arrays must have room for the whole dome.
  std::vector<skarnSkyVertex_t> vertices(512);
  std::vector<uint16_t> indices(768);
  qenSkarnSkyRenderResource::BuildDome(vertices.data(), indices.data());
  EXPECT_FLOAT_EQ(vertices[0].x, 0.0f);
  EXPECT_FLOAT_EQ(vertices[0].y, 0.0f);
  // The top is the vertical radius 12288 plus the 3840 by which the dome is raised.
  EXPECT_FLOAT_EQ(vertices[0].z, 16128.0f);
  for (uint32_t q : {0u, 1u, 77u, 127u}) {
    const std::vector<uint16_t> quad(indices.begin() + q * 6, indices.begin() + q * 6 + 6);
    const uint16_t b = static_cast<uint16_t>(4 * q);
    // The two triangles share the edge from b to b + 2. Quad 127 starts at vertex 508, so its
    // largest index is 511, the last vertex.
    EXPECT_EQ(quad, (std::vector<uint16_t>{b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1),
                                           static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 2), b}));
  }
  // Ring 2, segment 4: polar 45 to 67.5, azimuth 90 to 112.5 degrees.
  const skarnSkyVertex_t* v = &vertices[(2 * 16 + 4) * 4];
  // Sine and cosine of 45 degrees are equal, so one value serves both: x is about 5792.6 and z
  // about 8688.9 + 3840 = 12528.9. Azimuth 90 leaves y at 0.
  const float s45 = std::sin(3.1415927f / 4.0f);
  EXPECT_NEAR(v[0].x, 8192.0f * s45, 0.05f);
  EXPECT_NEAR(v[0].y, 0.0f, 0.05f);
  EXPECT_NEAR(v[0].z, 12288.0f * s45 + 3840.0f, 0.05f);
  // Within a quad, vertex 1 is one segment further along u and vertex 2 one ring further along v.
  EXPECT_FLOAT_EQ(v[0].u, 4.0f / 16.0f);
  EXPECT_FLOAT_EQ(v[1].u, 5.0f / 16.0f);
  EXPECT_FLOAT_EQ(v[0].v, 1.0f);
  EXPECT_FLOAT_EQ(v[2].v, 1.0f - 1.0f / 7.0f);
  // Black on ring boundaries 0-2, white from 3 on; ring 1 and 7 untextured.
  EXPECT_EQ(v[0].color[0], 0);
  EXPECT_EQ(v[2].color[0], 255);
  EXPECT_EQ(v[2].color[3], 255);
  // In a textured ring the far edge of segment 3 would have u = 4/16.
  EXPECT_FLOAT_EQ(vertices[(1 * 16 + 3) * 4 + 1].u, 0.0f);
  EXPECT_FLOAT_EQ(vertices[(7 * 16 + 3) * 4 + 2].v, 1.0f);
}

TEST_F(SkyTest, TheDrawPaintsOnlyStencilTwoWithTheCeilingsShadeAndPalette) {
  struct row_t {
    int32_t shade;
    float factor;
  };
  // The factor is shade + 128 kept to one byte, over 255. Shade -128 gives 0, and 255 gives 383 -
  // 256 = 127.
  for (const row_t& row : {row_t{-128, 0.0f}, row_t{0, 128.0f / 255.0f}, row_t{127, 1.0f}, row_t{255, 127.0f / 255.0f}}) {
    EXPECT_FLOAT_EQ(qenSkarnSkyRenderResource::UniformsFor(row.shade, 3).uShadeFactor, row.factor) << row.shade;
  }
  EXPECT_EQ(SkyUniformBuffer().structName, "SkarnSkyObject");
  qenArray<uniformMember_t> members;
  cUniformBufferSkarnSkyObject::GetMembers(members);
  ASSERT_EQ(members.Length(), 2u);
  EXPECT_EQ(members[0].name, "uShadeFactor");
  EXPECT_EQ(members[1].name, "uPalette");

  WriteSkyTiles({{1024, 16}});
  MountTables();
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();
  BuildLevel({{true, static_cast<int16_t>(kSkyTile)}});
  qenSkarnSkyResource::BuildResources();
  qenRenderCommandList::FlushCommands();
  qenSkarnSkyRenderResource* sky = qenSkarnSkyResource::GetCurrent();
  ASSERT_NE(sky, nullptr);
  // R8, 1024 x 512, one sample, one mip, one layer; static dome buffers of 512 and 768.
  EXPECT_EQ(ArgsOf("Create2DTexture").back(), "2, 1024, 512, 1, 1, 1");
  // A dome vertex takes 24 bytes and an index 2. The creation calls have to be read before the log
  // is cleared for the draw.
  EXPECT_EQ(ArgsOf("CreateVertexBuffer").back(), "512, 24, 0");
  EXPECT_EQ(ArgsOf("CreateIndexBuffer").back(), "768, 2, 0");
  qenRHINull::ClearCallLog();
  qenMatrix viewMatrix;
  // The 5 marks the caller's matrix, to tell it from the one used for the dome.
  viewMatrix.m[12] = 5.0f;
  sky->Draw(viewMatrix, 1.0f, 2.0f, 3.0f, -8, 2, 1);
  // The view's model-view is back in place after the dome.
  const float* view = static_cast<const float*>(RenderViewUniformBuffer().uniformBuffer->GetShadowCopy());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[16 + 12], 5.0f);
  EXPECT_EQ(ArgsOf("SetStencilFuncOp"), std::vector<std::string>{"2, 2, 2, 255, 1, 1, 1, 1, 1, 1"});
  // With a write mask of 0 the dome leaves the stencil values it is tested against unchanged.
  EXPECT_EQ(ArgsOf("SetStencilMask"), std::vector<std::string>{"0"});
  EXPECT_EQ(ArgsOf("SetStencilTest"), std::vector<std::string>{"1"});
  EXPECT_FALSE(qenRHINull::State().m_bDepthTest);
  EXPECT_FALSE(qenRHINull::State().m_bDepthMask);
  EXPECT_EQ(ArgsOf("SetDepthFunc"), std::vector<std::string>{"6"});
  EXPECT_FALSE(qenRHINull::State().m_bBlend);
  ASSERT_EQ(ArgsOf("DrawIndexedGeometry").size(), 1u);
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry")[0], "0, 3, 768, 0");
  const auto* block = static_cast<const float*>(SkyUniformBuffer().uniformBuffer->GetShadowCopy());
  ASSERT_NE(block, nullptr);
  // Shade -8 becomes -8 + 128 = 120; the slots follow the member order checked above.
  EXPECT_FLOAT_EQ(block[0], 120.0f / 255.0f);
  EXPECT_FLOAT_EQ(block[1], 2.0f);
}

}  // namespace
