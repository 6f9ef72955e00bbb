/*
 * Checks the pages that hold art tiles in memory and their copies in 2048-texel-wide textures.
 * GetTileTexture finds or allocates a block in a page's pool and copies the tile in; Allocate
 * widens the range of dirty rows, and UpdateTexture uploads that range and empties it. There is
 * one page set for each of the two command list indices, so the game thread can fill one while the
 * render side uses the other. A reset asked for on the game thread therefore waits until the
 * recorded commands are executed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rendering/TextureManagerLocal.h"
#include "tests/game/resources/ArtTestSupport.h"

namespace {

using qenFixture::ArtTile;

class VirtualVRAMTest : public qenArtTest::ArtTest {
 protected:
  static qenSkarnArtTilesLocal& Tiles() { return *ArtTiles(); }
  // The pool keeps a header directly before the bytes it hands out, so stepping back by HeaderSize
  // from the block reaches its touch time. The entry must hold a block that came from a pool.
  static uint64_t LastTouch(const tilePageEntry_t& entry) {
    return reinterpret_cast<const qenMemoryPool::block_t*>(static_cast<const uint8_t*>(entry.block) -
                                                           qenMemoryPool::HeaderSize)
        ->lastTouch;
  }
  // A sheet from tile 0: a 3 x 5 tile whose pixel (x, y) is 10 * y + x, then the others.
  void LoadSheet(std::vector<qenFixture::artTileSpec_t> more = {ArtTile(1, 1, [](uint32_t, uint32_t) { return 0; })}) {
    // The 15 pixels all differ and reach at most 10 * 4 + 2 = 42, so a wrong stride or row shows
    // up in a comparison and the values fit a byte.
    std::vector<qenFixture::artTileSpec_t> tiles = {ArtTile(3, 5, [](uint32_t x, uint32_t y) { return 10 * y + x; })};
    tiles.insert(tiles.end(), more.begin(), more.end());
    WriteSheet(0, qenFixture::MakeArt(0, tiles));
    // The sheet must be on disk before this call, which loads it.
    Tiles().OnGameInit();
  }
};

TEST_F(VirtualVRAMTest, BlocksStartAfterTheirHeadersAndDirtyTheRowsTheyTouch) {
  LoadSheet();
  qenSkarnVirtualVRAM& pages = Tiles().GetPageSet(0);
  tilePageEntry_t first;
  // The 64-byte header comes first, so the data covers bytes 64 to 3967. These lie in rows 0 and
  // 1, and the end row 2 is exclusive.
  ASSERT_TRUE(pages.Allocate(3904, first));
  EXPECT_EQ(first.offset, 64u);
  EXPECT_EQ(first.x, 64u);
  EXPECT_EQ(first.y, 0u);
  EXPECT_EQ(pages.GetFirstDirtyRow(), 0);
  EXPECT_EQ(pages.GetEndDirtyRow(), 2);
  qenRHINull::ClearCallLog();
  pages.UpdateTexture();
  const std::string handle = std::to_string(pages.GetTexture()->GetRHITexture()->GetNativeHandle());
  EXPECT_EQ(ArgsOf("Upload2D"), (std::vector<std::string>{handle + ", 0, 0, 2048, 2, 0, 0"}));
  EXPECT_EQ(ArgsOf("BindTexture"), (std::vector<std::string>{"0, " + handle}));
  EXPECT_FALSE(pages.IsDirty());
  // The empty range has its ends crossed, so the first row added lowers the start and raises the
  // end without a special case.
  EXPECT_EQ(pages.GetFirstDirtyRow(), 2147483647);
  EXPECT_EQ(pages.GetEndDirtyRow(), -2147483647);

  tilePageEntry_t second;
  ASSERT_TRUE(pages.Allocate(3000, second));
  // 64 + 3904 bytes and another 64-byte header give 4032, which is row 1, column 1984. The 3000
  // bytes end at 7031 in row 3, so the exclusive end is 4.
  EXPECT_EQ(second.offset, 4032u);
  EXPECT_EQ(second.x, 4032u & 2047);
  EXPECT_EQ(second.y, 1u);
  EXPECT_EQ(pages.GetFirstDirtyRow(), 1);
  EXPECT_EQ(pages.GetEndDirtyRow(), 4);
  EXPECT_EQ(first.block, static_cast<void*>(pages.GetPool().GetBase() + 64));

  // Blocks in rows 10-11 and 500-501 go up as one band.
  pages.UpdateTexture();
  // These entries are filled in by hand, since AddDirtyRows works from the offset and size. The
  // extra 100 bytes in the high one make its 2048 bytes straddle rows 500 and 501.
  tilePageEntry_t low, high;
  low.block = pages.GetPool().GetBase();
  low.offset = 10 * 2048;
  low.size = 4096;
  high = low;
  high.offset = 500 * 2048 + 100;
  high.size = 2048;
  // The higher block goes first, so the second call has to move the start down and leave the end
  // alone.
  pages.AddDirtyRows(high);
  pages.AddDirtyRows(low);
  qenRHINull::ClearCallLog();
  pages.UpdateTexture();
  // The band runs from row 10 to the exclusive end 502, which is 492 rows, untouched ones between
  // the blocks included.
  EXPECT_EQ(ArgsOf("Upload2D"), (std::vector<std::string>{handle + ", 0, 10, 2048, 492, 0, 0"}));
  EXPECT_EQ(pages.GetFirstDirtyRow(), 2147483647);

  // A page's bytes go up as they are: row 10 of the texture is page row 10.
  pages.GetPool().GetBase()[10 * 2048 + 5] = 77;
  // Writing into the page's memory marks nothing dirty, so the row has to be announced before the
  // upload.
  pages.AddDirtyRows(low);
  pages.UpdateTexture();
  EXPECT_EQ(Texels(pages.GetTexture()->GetRHITexture())[10 * 2048 + 5], 77);

  // A tile larger than the page gets no block.
  tilePageEntry_t huge;
  // The 64-bit operand matters: the product, 4294901760, would overflow a 32-bit int.
  EXPECT_FALSE(pages.Allocate(uint64_t{65535} * 65536, huge));
  EXPECT_EQ(huge.block, nullptr);
}

TEST_F(VirtualVRAMTest, TilesAreCopiedIntoThePagesOnceAndTouchedAfterwards) {
  // A height of 1025 is just past 1024, so at power-of-two height this tile grows to 2048 rows.
  LoadSheet({ArtTile(2048, 1025, [](uint32_t, uint32_t) { return 1; })});
  qenArtTest::PoolTic() = 10;
  artTile_t* tile = nullptr;
  // The second argument asks for power-of-two height: 5 rows become 8, the width stays 3, and the
  // block takes 24 bytes.
  const tilePageEntry_t entry = Tiles().GetTileTexture(0, true, &tile, 0);
  ASSERT_NE(entry.block, nullptr);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(entry.width, 3u);
  EXPECT_EQ(entry.height, 8u);
  EXPECT_EQ(entry.size, 24u);
  EXPECT_EQ(entry.offset, 64u);
  const uint8_t* block = static_cast<const uint8_t*>(entry.block);
  for (uint32_t y = 0; y < 8; y++) {
    for (uint32_t x = 0; x < 3; x++) {
      // Rows past the tile's end start again from its top: at y = 7, x = 2 the value is 10 * 2 + 2
      // = 22.
      EXPECT_EQ(block[y * 3 + x], 10 * (y % 5) + x) << x << ", " << y;
    }
  }
  EXPECT_EQ(LastTouch(entry), 10u);
  const int32_t d = qenRenderCommandList::GetCurrentIndex();
  // The tile remembers its block by command list index and by form, 1 for power-of-two height and
  // 0 for the plain one, so the two forms never stand in for each other.
  EXPECT_EQ(tile->pages[d][1].block, entry.block);
  EXPECT_EQ(tile->pages[d][0].block, nullptr);

  qenArtTest::PoolTic() = 20;
  const tilePageEntry_t again = Tiles().GetTileTexture(0, true, nullptr, 0);
  EXPECT_EQ(again.block, entry.block);
  EXPECT_EQ(LastTouch(entry), 20u) << "a block found is touched";
  const tilePageEntry_t plain = Tiles().GetTileTexture(0, false, nullptr, 0);
  EXPECT_EQ(plain.height, 5u);
  // The plain form gets a block of its own. The first block's 24 bytes take up 32, and another
  // header follows: 64 + 32 + 64 = 160.
  EXPECT_EQ(plain.offset, 64u + 32u + 64u);

  // 2048 x 2048 bytes and a header never fit the 4 MiB page at power-of-two height.
  EXPECT_EQ(Tiles().GetTileTexture(1, true, nullptr, 0).block, nullptr);
  EXPECT_EQ(Tiles().GetTileTexture(99, false, nullptr, 0).block, plain.block) << "unknown numbers show tile 0";

  // A renderer restart empties the page and makes a texture of a new name.
  const std::string oldName = Tiles().GetPageSet(d).GetTexture()->GetName().c_str();
  // Read before the restart, because new texture names take their numbers from this counter. The
  // sets are made in order, so set d gets next + d.
  const int32_t next = qenSkarnVirtualVRAM::TextureCounter();
  Renderer_Restart();
  // The remembered block has to go with the page's contents, or the tile would point at memory the
  // pool may give to another.
  EXPECT_EQ(tile->pages[d][1].block, nullptr);
  const std::string newName = Tiles().GetPageSet(d).GetTexture()->GetName().c_str();
  EXPECT_NE(newName, oldName);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "SKARNVIRTUALVRAMTEXTURE%04d", next + d);
  EXPECT_EQ(newName, expected);
  qenTextureRenderResource* texture = Tiles().GetPageSet(d).GetTexture();
  EXPECT_EQ(texture->m_width, 2048u);
  EXPECT_EQ(texture->m_pixelFormat, PF_R8);
  EXPECT_EQ(texture->m_wrapMode, RTW_CLAMP_TO_EDGE);
  EXPECT_EQ(texture->m_filterMode, RTF_NEAREST);
  EXPECT_NE(Tiles().GetTileTexture(0, true, nullptr, 0).block, nullptr) << "copied in again";

  Renderer_ReleaseRHIResources();
  EXPECT_EQ(Tiles().GetPageSet(d).GetTexture(), nullptr);
  EXPECT_EQ(tile->pages[d][1].block, nullptr);
}

TEST_F(VirtualVRAMTest, TheGameThreadFillsOneSetWhileTheRenderSideUsesTheOther) {
  LoadSheet();
  // The draw callback stores what it sees here for the main thread to check after the game thread
  // has stopped. An index still at -1 means the callback never ran.
  struct seen_t {
    qenSkarnVirtualVRAM* game = nullptr;
    qenSkarnVirtualVRAM* render = nullptr;
    tilePageEntry_t entry;
    int32_t index = -1;
  } seen;
  m_host.draw = [&seen] {
    seen.index = qenRenderCommandList::GetCurrentIndex();
    seen.game = &ArtTiles()->GetVirtualVRAM();
    seen.render = &ArtTiles()->GetRenderVirtualVRAM();
    seen.entry = ArtTiles()->GetTileTexture(0, false, nullptr, 0);
    // A reload on the game thread leaves the pages to a reset command.
    ArtTiles()->OnGameInit();
  };
  const int32_t textures = qenSkarnVirtualVRAM::TextureCounter();
  StartGameThread();
  RunGameFrame();
  StopGameThread();
  ASSERT_GE(seen.index, 0);
  EXPECT_EQ(seen.game, &Tiles().GetPageSet(seen.index));
  // The exclusive or with 1 turns 0 into 1 and 1 into 0, which names the other set.
  EXPECT_EQ(seen.render, &Tiles().GetPageSet(seen.index ^ 1));
  ASSERT_NE(seen.entry.block, nullptr);
  EXPECT_EQ(qenSkarnVirtualVRAM::TextureCounter(), textures) << "no new textures off the main thread";
  EXPECT_NE(Tiles().GetPageSet(seen.index).GetPool().GetUsedHead(), nullptr) << "the reset waits for its command";
  // Executing the recorded frame runs the reset. The used list becomes empty and the free list
  // starts right after the first header, at byte 64, as in a new page.
  ExecutePreviousFrame();
  EXPECT_EQ(Tiles().GetPageSet(seen.index).GetPool().GetUsedHead(), nullptr);
  EXPECT_EQ(Tiles().GetPageSet(seen.index).GetPool().GetFreeHead()->data, Tiles().GetPageSet(seen.index).GetPool().GetBase() + 64);

  // With the switch off both sides share one set.
  cvarGameThreadRenderCommands.Set("0");
  // The command list works from a cached copy of the switch, so setting the variable has to be
  // followed by this refresh.
  qenRenderCommandList::RefreshCachedFlag();
  EXPECT_EQ(&Tiles().GetRenderVirtualVRAM(), &Tiles().GetVirtualVRAM());
}

}  // namespace
