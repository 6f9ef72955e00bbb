/*
 * Tests the voxel manager from its table of models by tile number, through loading KVX data into
 * quads, to the 80-byte block a draw uploads. MountKvx supplies models as archive lumps, Start
 * writes voxel.dat and has the manager read it, and GetVoxel then loads a model when a tile is
 * first asked for. DrawAndRead draws m_object and returns the uploaded floats. The object and its
 * sprite point at each other, and the sprite's picnum, flags, shade and sector decide what is
 * drawn. The manager, level, switches and engine tick count are shared between tests, so changes
 * to them have to be undone.
 */
#include "game/view/Voxel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/root/Engine.h"
#include "engine/framework/interface/PakFile.h"
#include "game/core/GameUnits.h"
#include "game/level/Level.h"
#include "game/world/Object.h"
#include "tests/fixtures/KvxWriter.h"
#include "tests/fixtures/LevelBuilder.h"
#include "tests/fixtures/LittleEndian.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/game/resources/AnimTestSupport.h"

namespace {

using qenFixture::KvxCube;
using qenFixture::kvxLevelSpec_t;
using qenFixture::MakeKvx;

class VoxelTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    // The manager outlives a single test, so models and table entries from an earlier one are
    // dropped before this one begins.
    KVMManager().ResetForTests();
    // Setting the switches sets the drawing's own copies of them too (resetting a variable
    // to its default does not tell them).
    cvarRenderVoxelSprites.Set("1");
    cvarRenderUserVoxelSprites.Set("1");
    // Tiles 0-39, 2 x 2: every picnum used below has a record of its own.
    std::vector<qenFixture::artTileSpec_t> tiles;
    for (int i = 0; i < 40; i++) {
      // Tile 3 spins (extra bits 7).
      tiles.push_back(qenFixture::ArtTile(2, 2, [](uint32_t, uint32_t) { return 1; }, i == 3 ? 0x70000000u : 0u));
    }
    WriteSheet(0, qenFixture::MakeArt(0, tiles));
    ArtTiles()->OnGameInit();
    // The draw starts from the object and reads its sprite, so both links are set. The -1 values
    // below put the sprite outside every sector and give it no extra record, which leaves floor
    // palettes and burning out of the plain draw tests.
    m_object.m_pSpriteOwner = &m_sprite;
    m_sprite.object = &m_object;
    m_sprite.sectnum = -1;
    m_sprite.extra = -1;
    m_sprite.xrepeat = 64;
    m_sprite.yrepeat = 64;
  }
  void TearDown() override {
    // The manager is reset first, while the level, the package and the base fixture are still in
    // place.
    KVMManager().ResetForTests();
    qenSkarnLevel::Clear();
    qen::ResetPakFile();
    ArtTest::TearDown();
  }
  // KVX lumps by id in an archive of the base folder.
  void MountKvx(const std::vector<std::pair<int32_t, std::string>>& lumps) {
    std::vector<qenRFFWriterLump_t> entries;
    for (const auto& [id, data] : lumps) {
      // The lump's id is what a voxel.dat entry refers to: the pair with id 7 becomes V7.KVX and
      // serves the tiles whose entry is 7.
      entries.push_back(qenFixture::RffLump("V" + std::to_string(id), "KVX", data, id));
    }
    m_base.Write("VOX.RFF", qenFixture::BuildRff(entries));
    g_cRFF.AddFile("VOX.RFF");
  }
  // The position in the table is the tile number and the value is a lump id, with -1 for no model.
  // The file must exist before OnGameStart, which reads it.
  void Start(const std::vector<int16_t>& table) {
    m_base.Write("voxel.dat", qenFixture::VoxelDat(table));
    KVMManager().OnGameStart();
  }
  // The 80 bytes the draw uploaded, as floats; empty when nothing was drawn.
  std::vector<float> DrawAndRead(const float offset[3], bool* drawn = nullptr) {
    // The recording has to be in place before the draw, since the uploads are read from it
    // afterwards.
    qenAnimTest::ScopedRecordingBlock block(VoxelObjectUniformBuffer(), "VoxelObject", 80);
    const bool result = KVMManager().DrawSpriteVoxel(&m_object, offset);
    if (drawn != nullptr) {
      *drawn = result;
    }
    if (block->uploads.empty()) {
      return {};
    }
    // Twenty floats make up the 80 bytes: a 4 x 4 matrix in 0 to 15, the shade in 16 and the
    // palette in 17. The tests leave the last two unchecked.
    std::vector<float> floats(20);
    std::memcpy(floats.data(), block->uploads.back().bytes.data(), 80);
    return floats;
  }

  // Model 7 for tile 1, and a sprite of that tile in a square room (sector 0) whose object
  // is the one drawn: shade 0, palette 2.
  sprite_s* CubeInSquare() {
    MountKvx({{7, MakeKvx({KvxCube(9)})}});
    Start({-1, 7});
    qenFixtures::BuildSquare();
    sprite_s* sprite = qenFixtures::LevelBuilder::AddSprite(0, 32, 32, 0);
    sprite->picnum = 1;
    sprite->xrepeat = 64;
    sprite->yrepeat = 64;
    sprite->shade = 0;
    sprite->pal = 2;
    // Both links move from m_sprite to the level's sprite, so the draw sees sector 0 and its
    // floor.
    sprite->object = &m_object;
    m_object.m_pSpriteOwner = sprite;
    return sprite;
  }

  sprite_s m_sprite{};
  qenSkarnObject m_object;
};

TEST_F(VoxelTest, TheTableComesFromVoxelDatAndUserBlocks) {
  MountPackage("voxels.qpk", {{"defs/voxels.txt",
                               "Voxel 10 { filename \"voxels/a.kvx\" rotate 1 bRandomizedAngle 1 }\n"
                               "Voxel 10 { scale 2 }\n"
                               "Voxel 2 { filename \"voxels/b.kvx\" }\n"
                               "Voxel -4 { filename \"voxels/c.kvx\" }\n"}});
  Start({-1, 7, -1, 3, -1});
  EXPECT_TRUE(WasPrinted("...Parsing user voxel definitions\n"));
  ASSERT_EQ(KVMManager().GetTableSize(), 16);
  // -2 marks a tile whose model comes from a user block. Tile 2 had no model in voxel.dat, and
  // tile 10 lies beyond its five entries, so the table grows and the gap is filled with -1.
  const int16_t expected[16] = {-1, 7, -2, 3, -1, -1, -1, -1, -1, -1, -2, -1, -1, -1, -1, -1};
  for (int32_t tile = 0; tile < 16; tile++) {
    EXPECT_EQ(KVMManager().GetTableEntry(tile), expected[tile]) << tile;
  }
  // The last filename wins; the other keys start from their defaults in every block.
  const userVoxelInfo_s* info = KVMManager().GetUserInfo(10);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->filename.c_str(), "voxels/a.kvx");
  EXPECT_EQ(info->scale, 2.0f);
  EXPECT_FALSE(info->rotate);
  EXPECT_FALSE(info->bRandomizedAngle);
  EXPECT_EQ(info->tile, 10);
  EXPECT_TRUE(WasWarned("qenKVMManager::OnGameStart: Voxel -4 is not a tile number"));

  // Without voxel.dat there are no voxels at all.
  std::filesystem::remove(m_base.Path() / "voxel.dat");
  // The user blocks are still mounted here, yet the table stays empty: they add to voxel.dat and
  // cannot replace it.
  KVMManager().OnGameStart();
  EXPECT_TRUE(WasWarned("qenKVMManager::OnGameStart: voxel.dat file not found"));
  EXPECT_EQ(KVMManager().GetTableSize(), 0);
  EXPECT_EQ(KVMManager().GetVoxel(&m_object, 10), nullptr);
}

TEST_F(VoxelTest, ModelsBuildQuadsAroundTheirPivot) {
  kvxLevelSpec_t cube = KvxCube(9);
  // Pivots are stored in 256ths of a voxel, so 256 and 512 become 1 and 2.
  cube.xpivot = 256;
  cube.ypivot = 512;
  cube.zpivot = -384;  // -1.5 voxels: -1, toward zero
  kvxLevelSpec_t column;
  qenFixture::kvxSlabSpec_t slab;
  slab.ztop = 4;
  slab.visibility = 0x01;  // -x only: one quad per run of one colour
  slab.colors = {5, 5, 6};
  column.columns = {{slab}};
  MountKvx({{7, MakeKvx({cube, KvxCube(9)})}, {8, MakeKvx({column})}});
  Start({-1, 7, 8});

  kvxVoxel_s* model = KVMManager().GetVoxel(&m_object, 1);
  ASSERT_NE(model, nullptr);
  // The second request returns the same pointer, so a loaded model is kept and not built again.
  EXPECT_EQ(KVMManager().GetVoxel(&m_object, 1), model);
  EXPECT_EQ(model->levelCount, 2);
  EXPECT_EQ(model->levels[0].xpivot, 1);
  EXPECT_EQ(model->levels[0].ypivot, 2);
  EXPECT_EQ(model->levels[0].zpivot, -1);
  // Further levels take half the pivots before them.
  EXPECT_EQ(model->levels[1].xpivot, 0);
  EXPECT_EQ(model->levels[1].ypivot, 1);
  EXPECT_EQ(model->levels[1].zpivot, 0);
  // Six faces of four corners and two triangles give 24 vertices and 36 indices. The model has two
  // levels, so the counts show that the second one adds no geometry.
  ASSERT_EQ(model->vertices.size(), 24u);
  ASSERT_EQ(model->indices.size(), 36u);
  EXPECT_EQ(ArgsOf("CreateVertexBuffer"), std::vector<std::string>{"24, 24, 0"});
  EXPECT_EQ(ArgsOf("CreateIndexBuffer"), std::vector<std::string>{"36, 4, 0"});
  // The top face at z 0: corners (0,0) (1,0) (1,1) (0,1) become (cx - 1, 2 - cy, -1 - 0).
  const float top[4][3] = {{-1, 2, -1}, {0, 2, -1}, {0, 1, -1}, {-1, 1, -1}};
  // The y axis is turned round by the pivot, and z grows downward in the file but upward in the
  // vertices. The bottom face at depth 1 therefore ends at -1 - 1 = -2.
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(model->vertices[k].x, top[k][0]) << k;
    EXPECT_EQ(model->vertices[k].y, top[k][1]) << k;
    EXPECT_EQ(model->vertices[k].z, top[k][2]) << k;
    EXPECT_EQ(model->vertices[k].color[0], 9);
    EXPECT_EQ(model->vertices[k].color[3], 9);
  }
  // The bottom face, last, lies at ztop + zleng.
  EXPECT_EQ(model->vertices[20].z, -2.0f);
  // Each quad uses its four vertices in the order 3, 1, 0 and 3, 2, 1. The next quad repeats this
  // with 4 added.
  const uint32_t indices[12] = {3, 1, 0, 3, 2, 1, 7, 5, 4, 7, 6, 5};
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(model->indices[i], indices[i]) << i;
  }

  kvxVoxel_s* runs = KVMManager().GetVoxel(&m_object, 2);
  ASSERT_NE(runs, nullptr);
  ASSERT_EQ(runs->vertices.size(), 8u);
  // The slab starts at depth 4. The two voxels of colour 5 share one quad from -4 to -6, and the
  // voxel of colour 6 gets its own from -6 to -7.
  const float z[8] = {-4, -4, -6, -6, -6, -6, -7, -7};
  const uint8_t colors[8] = {5, 5, 5, 5, 6, 6, 6, 6};
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(runs->vertices[k].z, z[k]) << k;
    EXPECT_EQ(runs->vertices[k].color[0], colors[k]) << k;
  }
}

TEST_F(VoxelTest, DamagedModelsFailOnceAndForAll) {
  const std::string good = MakeKvx({KvxCube(9)});
  kvxLevelSpec_t twoColumns;
  qenFixture::kvxSlabSpec_t slab;
  slab.colors = {3};
  // A second column is needed for the row about column order, since one column has no neighbour to
  // be out of order with.
  twoColumns.ysiz = 2;
  twoColumns.columns = {{slab}, {slab}};
  const std::string two = MakeKvx({twoColumns});
  // The position of this table depends on the model's dimensions, so it is worked out for each of
  // the two models.
  const uint32_t xy = qenFixture::KvxLevelXYOffset(KvxCube(9));
  const uint32_t xyTwo = qenFixture::KvxLevelXYOffset(twoColumns);
  // The data comes in by value, so each patch damages its own copy and the good model stays usable
  // for the next row.
  auto patch32 = [](std::string data, uint32_t at, uint32_t value) {
    std::string bytes;
    qenFixture::AppendU32(bytes, value);
    return data.replace(at, 4, bytes);
  };
  auto patch16 = [](std::string data, uint32_t at, uint16_t value) {
    std::string bytes;
    qenFixture::AppendU16(bytes, value);
    return data.replace(at, 2, bytes);
  };
  struct row_t {
    const char* name;
    std::string data;
  };
  // Each row spoils one property. 771 bytes is one short of the limit, and 0xFFFF and 0xFFFFFFFF
  // read as -1 in signed fields of 16 and 32 bits. The last row is well formed but shows no face,
  // which is refused as well because there would be nothing to draw.
  const std::vector<row_t> rows = {
      {"under 772 bytes", good.substr(0, 771)},
      {"first x column not at 0", patch32(good, qenFixture::KVX_LEVEL_XOFFSET, 13)},
      {"level longer than the file", patch32(good, 0, 0x7FFFFFFF)},
      {"tables larger than the level", patch32(good, 4, 0x40000000)},
      {"negative size", patch32(good, 8, 0xFFFFFFFF)},
      {"negative column start", patch16(good, xy, 0xFFFF)},
      {"column past the slabs", patch16(good, xy + 2, 40)},
      {"columns out of order", patch16(patch16(two, xyTwo, 4), xyTwo + 2, 0)},
      {"slab longer than the level", patch16(good, xy + 4 + 1, 200)},
      {"no face", MakeKvx({KvxCube(9, 0)})},
  };
  std::vector<std::pair<int32_t, std::string>> lumps;
  // Tile 0 is left without a model, so row i belongs to tile i + 1 and lump 100 + i.
  std::vector<int16_t> table = {-1};
  for (size_t i = 0; i < rows.size(); i++) {
    lumps.push_back({static_cast<int32_t>(100 + i), rows[i].data});
    table.push_back(static_cast<int16_t>(100 + i));
  }
  MountKvx(lumps);
  Start(table);
  for (size_t i = 0; i < rows.size(); i++) {
    SCOPED_TRACE(rows[i].name);
    const int32_t tile = static_cast<int32_t>(i + 1);
    EXPECT_EQ(KVMManager().GetVoxel(&m_object, tile), nullptr);
    // The failure is written into the table, so the tile counts as having no model from then on
    // and the data is not examined again.
    EXPECT_EQ(KVMManager().GetTableEntry(tile), -1);
  }
  // Damage is found before any buffer is made, so a refused model leaves none behind.
  EXPECT_EQ(qenRHINull::CountCalls("CreateVertexBuffer"), 0);
}

TEST_F(VoxelTest, DrawUploadsTheSpritesTransformShadeAndPalette) {
  MountPackage("voxels.qpk", {{"defs/voxels.txt", "Voxel 2 { filename \"voxels/cube.kvx\" }\n"},
                              {"voxels/cube.kvx", MakeKvx({KvxCube(9)})}});
  MountKvx({{7, MakeKvx({KvxCube(9)})}});
  // Tiles 1 and 3 share model 7, and tile 2 is set to a user model, which the block above defines.
  Start({-1, 7, -2, 7});
  m_sprite.picnum = 1;
  m_sprite.shade = 10;
  m_sprite.pal = 3;
  m_object.SetOrigin(qenVec3(10.0f, 20.0f, 30.0f));
  m_object.m_originInterpolant.Reset();  // drawn where it stands, not sliding from the last tic
  const float offset[3] = {1.0f, 2.0f, 3.0f};

  qenRHINull::ClearCallLog();
  bool drawn = false;
  std::vector<float> block = DrawAndRead(offset, &drawn);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(block.size(), 20u);
  EXPECT_EQ(ArgsOf("BindShader"), std::vector<std::string>{"progs/voxel"});
  EXPECT_EQ(ArgsOf("DrawIndexedGeometry"), std::vector<std::string>{"0, 3, 36, 0"});
  // Upright: scale (k, 2, 2) with k = 1.6666666, turned by pi about z, moved to the origin.
  const float upright[16] = {-1.6666666f, 0, 0, 0, 0, -2, 0, 0, 0, 0, 2, 0, 11, 22, 33, 1};
  for (int i = 0; i < 16; i++) {
    EXPECT_NEAR(block[i], upright[i], 1e-5) << i;
  }
  // The shade is moved up by 128 and scaled to a fraction of 255, so shade 10 becomes 138 / 255.
  EXPECT_FLOAT_EQ(block[16], 138.0f / 255.0f);
  EXPECT_EQ(block[17], 3.0f);

  struct row_t {
    const char* name;
    uint16_t cstat;
    uint16_t seqFlags;
    float m0;  // k with the x flip's sign
  };
  // Wall and floor sprites use the full x scale of 2 where upright ones use 1.6666666. A flip
  // reverses the sign, and either the sprite or the sequence frame can ask for it.
  const row_t rows[] = {{"wall", SPRF_WALL, 0, -2.0f},
                        {"floor", SPRF_FLOOR, 0, 2.0f},
                        {"x flip by the sprite", SPRF_FLIPX, 0, 1.6666666f},
                        {"x flip by the sequence", 0, 0x4, 1.6666666f}};
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    m_sprite.cstat = row.cstat;
    m_object.m_seqState.frameValue = static_cast<int16_t>(row.seqFlags);
    block = DrawAndRead(offset);
    ASSERT_EQ(block.size(), 20u);
    EXPECT_NEAR(block[0], row.m0, 1e-5);
  }
  // Back to an unflipped upright sprite, which the expected values of the spin below are based on.
  m_sprite.cstat = 0;
  m_object.m_seqState.frameValue = 0;

  // A spinning tile turns the model about z by (sprite number x 256 + game tics) / -20.
  m_sprite.picnum = 3;
  m_sprite.index = 1;
  qen::EngineLocal().m_nTicCount = 4;
  block = DrawAndRead(offset);
  // The tick count belongs to the whole engine, so it is put back before the assertions, one of
  // which may leave the test early.
  qen::EngineLocal().m_nTicCount = 0;
  ASSERT_EQ(block.size(), 20u);
  // With sprite number 1 and tick count 4 this is (256 + 4) / -20 = -13 radians.
  const float spin = 260.0f / -20.0f;
  EXPECT_NEAR(block[0], -1.6666666f * std::cos(spin), 1e-5);
  EXPECT_NEAR(block[1], -2.0f * std::sin(spin), 1e-5);

  // The switches: user models only, then every model.
  m_sprite.picnum = 2;
  EXPECT_FALSE(DrawAndRead(offset).empty());
  // Tile 2 has a user model and vanishes, while tile 1, whose model comes from the archive, is
  // still drawn until the general switch goes off.
  cvarRenderUserVoxelSprites.Set("0");
  EXPECT_TRUE(DrawAndRead(offset).empty());
  m_sprite.picnum = 1;
  EXPECT_FALSE(DrawAndRead(offset).empty());
  cvarRenderVoxelSprites.Set("0");
  EXPECT_FALSE(KVMManager().DrawSpriteVoxel(&m_object, offset));
  cvarRenderVoxelSprites.Set("1");
  cvarRenderUserVoxelSprites.Set("1");
}

TEST_F(VoxelTest, BurningDarkensAndTheFloorPaletteTints) {
  sprite_s* sprite = CubeInSquare();
  // The burn time lives in the extra record, which a new level sprite lacks, so one is allocated
  // for it.
  xsprite_s* xsprite = qenSkarnLevel::AllocXSprite(sprite->index);
  ASSERT_NE(xsprite, nullptr);
  xsprite->burnTime = 5;
  // A floor palette that differs from its base palette overrides the sprite's own palette 2.
  qenSkarnLevel::g_nSectors[0].floor.pal = 6;
  qenSkarnLevel::g_nSectors[0].floor.basePal = 0;

  // Burning adds a random flicker to the shade. A fixed seed makes that one draw repeatable.
  SetRandomSeed(1234);
  const float offset[3] = {0, 0, 0};
  const std::vector<float> block = DrawAndRead(offset);
  ASSERT_EQ(block.size(), 20u);
  const uint32_t seed = 1234u * 1103515245u + 12345u;
  // The 15-bit random value is scaled to 0 to 7, so the shade lies between -16 and -23. This seed
  // gives 3558, and 3558 * 8 >> 15 is 0, so the shade is -16 and the upload 112 / 255.
  const int32_t shade = -16 - static_cast<int32_t>((((seed >> 16) & 0x7FFF) * 8) >> 15);
  // The seed has moved exactly one step, so drawing a burning sprite takes a single random number.
  // Another call would shift the sequence for whatever draws from it next.
  EXPECT_EQ(GetRandomSeed(), seed);
  EXPECT_FLOAT_EQ(block[16], static_cast<float>((shade + 128) & 255) / 255.0f);
  EXPECT_EQ(block[17], 6.0f);
}

// The floor's own palette wins; with the floor at its base palette, a coloured-lighting
// sector gives its floor lighting palette unless phase bit 0x2 keeps the sprite's.
TEST_F(VoxelTest, FloorPaletteRules) {
  sprite_s* sprite = CubeInSquare();
  xsector_s& xsector = qenFixtures::AttachXSector(0);
  xsector.lighting.florPal = 9;
  sector_s& sector = qenSkarnLevel::g_nSectors[0];
  sector.floor.basePal = 4;

  // The base palette is 4 and the sprite's own is 2. In the first row 6 differs from 4 and wins,
  // although coloured lighting is on and offers 9. The third row sets the bits on either side of
  // 0x2 to show that they do not hold the sprite's palette.
  const struct {
    const char* name;
    uint8_t floorPal;
    bool coloured;
    uint16_t phaseFlags;
    float expected;
  } cases[] = {
      {"floor palette changed", 6, true, 0, 6.0f},
      {"coloured lighting", 4, true, 0, 9.0f},
      {"coloured lighting, other phase bits", 4, true, 0x1 | 0x4, 9.0f},
      {"coloured lighting held by phase bit 0x2", 4, true, 0x2, 2.0f},
      {"no coloured lighting", 4, false, 0, 2.0f},
  };
  const float offset[3] = {0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sector.floor.pal = c.floorPal;
    xsector.bColoredLighting = c.coloured;
    xsector.phaseFlags = c.phaseFlags;
    const std::vector<float> block = DrawAndRead(offset);
    ASSERT_EQ(block.size(), 20u);
    EXPECT_EQ(block[17], c.expected);
  }
  // A sprite outside every sector keeps its own palette.
  sprite->sectnum = -1;
  // Palette 6 would win if the sprite were still in the sector, so the 2 below shows that the
  // floor is not consulted for sector -1.
  sector.floor.pal = 6;
  const std::vector<float> block = DrawAndRead(offset);
  ASSERT_EQ(block.size(), 20u);
  EXPECT_EQ(block[17], 2.0f);
  // The sprite was placed in sector 0 and returns there before TearDown clears the level.
  sprite->sectnum = 0;
}

}  // namespace
