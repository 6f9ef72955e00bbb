#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/math/Random.h"
#include "engine/platform/Timer.h"
#include "game/resources/Fire.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

using qenFixture::ArtTile;

int64_t& ClockNanoseconds() {
  static int64_t s_ns = 0;
  return s_ns;
}

class FireTest : public qenArtTest::ArtTest {
 protected:
  void SetUp() override {
    ArtTest::SetUp();
    Math::ResetRandom();
    ClockNanoseconds() = 0;
    Timer_SetClockSource([] { return ClockNanoseconds(); });
    Timer_ResetClocks();
    g_cCellularFire.ResetClockForTests();
    // Render commands run where they are issued, on one page set.
    cvarGameThreadRenderCommands.Set("0");
    qenRenderCommandList::RefreshCachedFlag();
  }
  void TearDown() override {
    Timer_SetClockSource(nullptr);
    Timer_ResetClocks();
    g_cCellularFire.ResetClockForTests();
    ArtTest::TearDown();
  }
  // Tile 2342 of the given size, and the fire reset.
  void Load(uint16_t side, const std::string& lookup = qenFixture::FireLookupData()) {
    MountTables({qenFixture::RffLump("RFIRE", "CLU", lookup)});
    WriteSheet(0, qenFixture::MakeArt(2342, {ArtTile(side, side, [](uint32_t, uint32_t) { return 9; }),
                                             ArtTile(1, 1, [](uint32_t, uint32_t) { return 0; })}));
    ArtTiles()->OnGameInit();
    g_cCellularFire.OnGameStart();
  }
  // The fire clock at tick t (milliseconds rounded up, so that t * 1000 / 120 lands on t).
  static void SetTick(int64_t t) { ClockNanoseconds() = (t * 1000 + 119) / 120 * 1000000; }
  static tilePageEntry_t Look() { return ArtTiles()->GetTileTexture(2342, true, nullptr, 0); }
};

TEST_F(FireTest, TheResetFillsItsTables) {
  Load(128);
  EXPECT_TRUE(WasPrinted("...Initializing fire table\n"));
  struct row_t {
    int index, value;
  };
  for (const row_t& row : {row_t{9, 0}, {10, 1}, {13, 1}, {14, 2}, {500, 123}, {1023, 254}}) {
    EXPECT_EQ(g_cCellularFire.Cooling()[row.index], row.value) << row.index;
  }
  // The random rows are the low bytes of the engine's Mersenne Twister from its fixed seed.
  Math::ResetRandom();
  for (int i = 0; i < 2048; i++) {
    ASSERT_EQ(g_cCellularFire.RandomRows()[i], static_cast<uint8_t>(Math::SysRandDraw())) << i;
  }
  EXPECT_EQ(std::memcmp(g_cCellularFire.Lookup(), qenFixture::FireLookupData().data(), 256), 0);

  // A short lookup is warned about; its missing entries give index 0.
  Load(128, std::string(100, '\x05'));
  EXPECT_TRUE(WasWarned("qenCellularFire::OnGameStart: RFIRE.CLU is 100 bytes long, not 256; the rest reads as 0"));
  EXPECT_EQ(g_cCellularFire.Lookup()[99], 5);
  EXPECT_EQ(g_cCellularFire.Lookup()[100], 0);
}

TEST_F(FireTest, TheAutomatonCoolsTheHeatRisingFromBelow) {
  std::vector<uint8_t> grid(qenCellularFire::GRID_BYTES, 0);
  Load(128);
  // The sample cell: three cells of 200 one row down, 200 two rows down, the rest 0.
  const int k = 10 * 128 + 5;
  grid[k + 127] = grid[k + 128] = grid[k + 129] = 200;
  grid[k + 256] = 200;
  qenCellularFire::RunAutomaton(grid.data(), g_cCellularFire.Cooling());
  EXPECT_EQ(grid[k], 123) << "(600 + 2 x 200) >> 1 = 500";
  EXPECT_EQ(grid[k + 1], 0) << "nothing two rows down: the cell goes cold";
  EXPECT_EQ(grid[0], 0) << "cell 0 is never written";

  // The last cell written reads one past the grid three rows down: that counts as 0.
  std::fill(grid.begin(), grid.end(), 255);
  qenCellularFire::RunAutomaton(grid.data(), g_cCellularFire.Cooling());
  EXPECT_EQ(grid[132 * 128], g_cCellularFire.Cooling()[(255 * 7 + 0) >> 1]);
  EXPECT_EQ(grid[132 * 128 + 1], 255) << "past the last cell written";
}

TEST_F(FireTest, TheFireStepsEveryFourthTickAndCopiesOnEachLookup) {
  Load(128);
  struct row_t {
    int64_t tick;
    uint64_t steps, copies, accumulator;
  };
  const row_t rows[] = {
      {0, 0, 1, 0},  {1, 0, 2, 1},  {2, 0, 3, 2},  {3, 0, 4, 3},  {4, 1, 5, 0},   {5, 1, 6, 1},
      {8, 2, 7, 0},  {12, 3, 8, 0}, {72, 3, 9, 0}, {73, 3, 10, 1}, {76, 4, 11, 0},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.tick);
    SetTick(row.tick);
    Look();
    EXPECT_EQ(g_cCellularFire.GetSteps(), row.steps);
    EXPECT_EQ(g_cCellularFire.GetCopies(), row.copies);
    EXPECT_EQ(g_cCellularFire.GetAccumulator(), row.accumulator);
  }

  // After a step: the seed row in rows 132-134, the picture through the lookup, copied
  // into the tile's page block, whose rows are dirty on the render side.
  uint8_t* grid = g_cCellularFire.Grid();
  // (The pass rewrites row 132's first cell after seeding.)
  EXPECT_EQ(std::memcmp(grid + 132 * 128 + 1, grid + 134 * 128 + 1, 127), 0);
  EXPECT_EQ(std::memcmp(grid + 133 * 128, grid + 134 * 128, 128), 0);
  bool seeded = false;
  for (int row = 0; row < 16; row++) {
    seeded = seeded || std::memcmp(grid + 134 * 128, g_cCellularFire.RandomRows() + row * 128, 128) == 0;
  }
  EXPECT_TRUE(seeded);
  bool burning = false;
  for (int i = 0; i < qenCellularFire::PICTURE_BYTES; i++) {
    ASSERT_EQ(g_cCellularFire.Picture()[i], g_cCellularFire.Lookup()[grid[i]]) << i;
    burning = burning || grid[i] != 0;
  }
  EXPECT_TRUE(burning) << "the heat has risen into the picture";
  const tilePageEntry_t entry = Look();
  ASSERT_NE(entry.block, nullptr);
  EXPECT_EQ(std::memcmp(entry.block, g_cCellularFire.Picture(), qenCellularFire::PICTURE_BYTES), 0);
  qenSkarnVirtualVRAM& pages = ArtTiles()->GetRenderVirtualVRAM();
  pages.UpdateTexture();
  pages.AddDirtyRows(tilePageEntry_t{});
  EXPECT_FALSE(pages.IsDirty());
  SetTick(77);
  Look();
  EXPECT_TRUE(pages.IsDirty());
  EXPECT_EQ(pages.GetFirstDirtyRow(), static_cast<int32_t>(entry.offset / 2048));
  EXPECT_EQ(pages.GetEndDirtyRow(), static_cast<int32_t>((entry.offset + 16384 + 2047) / 2048));
}

TEST_F(FireTest, OnlyA128By128TileBurns) {
  Load(64);
  SetTick(0);
  const tilePageEntry_t entry = Look();
  for (int64_t t = 1; t < 20; t++) {
    SetTick(t);
    Look();
  }
  ASSERT_NE(entry.block, nullptr);
  EXPECT_EQ(g_cCellularFire.GetCopies(), 0u);
  EXPECT_EQ(g_cCellularFire.GetSteps(), 0u);
  EXPECT_EQ(static_cast<const uint8_t*>(entry.block)[64 * 64 - 1], 9) << "the tile keeps its own pixels";
}

}  // namespace
