/*
 * Checks how palettes and shade tables get from lumps into CPU copies and textures, and the layout
 * of the ColorPalette uniform block. The table tests mount altered lumps first and then call
 * OnGameStart, which reads them. The results are compared through the stored bytes, the texels and
 * the log of the null render backend.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/game/resources/ArtTestSupport.h"

namespace {

class PaletteTest : public qenArtTest::ArtTest {};

TEST_F(PaletteTest, PalettesKeepTheirBytesAndTheirTexturesDropTheLowBits) {
  // The three bytes of the first color are chosen for their low two bits: 0xFF and 0x03 have both
  // set, 0x41 has one.
  std::string skarn = qenFixture::PaletteData(0);
  skarn[0] = static_cast<char>(0xFF);
  skarn[1] = 0x03;
  skarn[2] = 0x41;
  MountTables({qenFixture::RffLump("SKARN", "PAL", skarn)});
  g_cPalettes.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Initializing palettes\n"));

  const uint8_t* data = g_cPalettes.GetPaletteData(0);
  EXPECT_EQ(data[0], 0xFF);
  EXPECT_EQ(data[1], 0x03);
  EXPECT_EQ(std::memcmp(g_cPalettes.GetPaletteData(2), qenFixture::PaletteData(2).data(), 768), 0);
  // There are five palettes, 0 to 4; a number outside that range, above or below, gives palette 0.
  EXPECT_EQ(g_cPalettes.GetPaletteData(5), data);
  EXPECT_EQ(g_cPalettes.GetPaletteData(-1), data);

  for (int32_t n = 0; n < 5; n++) {
    SCOPED_TRACE(n);
    qenRHI1DTexture* texture = g_cPalettes.GetTexture(n)->m_pRHITexture.Get();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetPixelFormat(), PF_RGBA8);
    EXPECT_EQ(texture->Width(), 256);
    EXPECT_EQ(texture->GetWrapMode(), RTW_CLAMP_TO_EDGE);
    EXPECT_EQ(texture->GetFilterMode(), RTF_NEAREST);
    const uint8_t* texels = Texels(texture);
    const uint8_t* stored = g_cPalettes.GetPaletteData(n);
    // Palettes store 3 bytes a color and texels take 4, hence the two strides for entry 255. The
    // mask clears the low two bits, and alpha is always 255.
    EXPECT_EQ(texels[255 * 4 + 0], stored[255 * 3] & 0xFC);
    EXPECT_EQ(texels[255 * 4 + 3], 255);
  }
  const uint8_t* first = Texels(g_cPalettes.GetTexture(0)->m_pRHITexture.Get());
  // 0xFF becomes 0xFC, 0x03 becomes 0 and 0x41 becomes 0x40, while the stored palette above keeps
  // the full values.
  EXPECT_EQ(std::vector<uint8_t>(first, first + 4), (std::vector<uint8_t>{0xFC, 0x00, 0x40, 0xFF}));

  // Clearing the log drops the calls made while the textures were created, so just those of the
  // bind remain.
  qenRHINull::ClearCallLog();
  g_cPalettes.BindPaletteTexture(7);
  const std::string palette0 = std::to_string(g_cPalettes.GetTexture(0)->m_pRHITexture->GetNativeHandle());
  // Palette 7 is out of range and binds palette 0. The texture goes to unit 1, and unit 0 is made
  // active again afterwards.
  EXPECT_EQ(ArgsOf("SetTextureUnit"), (std::vector<std::string>{"1", "0"}));
  EXPECT_EQ(ArgsOf("BindTexture"), (std::vector<std::string>{"1, " + palette0}));
}

TEST_F(PaletteTest, ShadeTablesAreOneTextureOfFifteenRows) {
  std::string tommy = qenFixture::ShadeTableData(3);
  // The row is 256 bytes long, so this is byte 10 * 256 + 37 = 2597 of the table.
  tommy[10 * 256 + 37] = static_cast<char>(201);
  MountTables({qenFixture::RffLump("TOMMY", "PLU", tommy)});
  g_cColormaps.OnGameStart();
  EXPECT_TRUE(WasPrinted("...Initializing colormaps\n"));

  qenRHI2DTexture* texture = g_cColormaps.GetTexture()->m_pRHITexture.Get();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetPixelFormat(), PF_RGBA8);
  // One table of 16384 bytes fills one row, with four table bytes packed into each texel: 16384 /
  // 4 = 4096.
  EXPECT_EQ(texture->Width(), 4096);
  EXPECT_EQ(texture->Height(), 15);
  EXPECT_EQ(texture->GetWrapMode(), RTW_CLAMP_TO_EDGE);
  EXPECT_EQ(texture->GetFilterMode(), RTF_NEAREST);
  // Index 37 at shade row 10 of table 3: texel 649 of row 3, component G.
  const uint8_t* texels = Texels(texture);
  // 2597 / 4 is 649 with remainder 1, which selects the second component.
  EXPECT_EQ(texels[(3 * 4096 + 649) * 4 + 1], 201);
  EXPECT_EQ(g_cColormaps.GetShadeTable(3)[2597], 201);
  // Table 15 is one past the last and falls back to table 0.
  EXPECT_EQ(g_cColormaps.GetShadeTable(15), g_cColormaps.GetShadeTable(0));

  qenRHINull::ClearCallLog();
  g_cColormaps.BindColormapTexture();
  EXPECT_EQ(ArgsOf("SetTextureUnit"), (std::vector<std::string>{"2", "0"}));
  EXPECT_EQ(ArgsOf("BindTexture"), (std::vector<std::string>{"2, " + std::to_string(texture->GetNativeHandle())}));
}

TEST_F(PaletteTest, ShortLumpsAreWarnedAboutAndReadAsZeros) {
  MountTables({qenFixture::RffLump("WATER", "PAL", std::string(700, '\x11')),
               qenFixture::RffLump("FLAME", "PLU", std::string(10, '\x22'))});
  g_cPalettes.OnGameStart();
  g_cColormaps.OnGameStart();
  EXPECT_TRUE(WasWarned("qenSkarnPalettes::OnGameStart: WATER.PAL is 700 bytes long, not 768; the rest reads as 0"));
  EXPECT_TRUE(WasWarned("qenSkarnColormaps::OnGameStart: FLAME.PLU is 10 bytes long, not 16384; the rest reads as 0"));
  // Each pair of checks straddles the end of the short lump: the last byte that was read, then the
  // first that was filled with 0.
  EXPECT_EQ(g_cPalettes.GetPaletteData(1)[699], 0x11);
  EXPECT_EQ(g_cPalettes.GetPaletteData(1)[700], 0);
  EXPECT_EQ(g_cColormaps.GetShadeTable(9)[9], 0x22);
  EXPECT_EQ(g_cColormaps.GetShadeTable(9)[10], 0);
}

TEST_F(PaletteTest, TheColorPaletteBlockHoldsFiveIntegers) {
  qenRHIUniformBuffer* block = ColorPaletteUniformBuffer().uniformBuffer.Get();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetStructName(), "ColorPalette");
  // Five 4-byte integers take 20 bytes, and the block is rounded up to the next multiple of 16.
  EXPECT_EQ(block->GetSize(), 32u);
  const char* names[] = {"uVisibility", "uDamageAmount", "uFlashAmount", "uSubtractAmount", "uDrownAmount"};
  ASSERT_EQ(block->GetMembers().Length(), 5u);
  for (uint32_t i = 0; i < 5; i++) {
    const uniformMember_t& member = block->GetMembers()[i];
    EXPECT_EQ(member.name, names[i]);
    EXPECT_EQ(member.type, 1);
    EXPECT_EQ(member.rows, 1);
    EXPECT_EQ(member.columns, 1);
    EXPECT_EQ(member.count, 1);
  }
  EXPECT_EQ(offsetof(cUniformBufferColorPalette, uDrownAmount), 16u);
  const int32_t drown = -5;
  // Updates 4 bytes at offset 16 alone; the value is negative to show that the sign survives in
  // the shadow copy.
  block->Update(&drown, offsetof(cUniformBufferColorPalette, uDrownAmount), 4);
  int32_t stored = 0;
  std::memcpy(&stored, static_cast<uint8_t*>(block->GetShadowCopy()) + 16, 4);
  EXPECT_EQ(stored, -5);
}

}  // namespace
