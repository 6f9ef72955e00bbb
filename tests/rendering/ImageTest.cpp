/*
 * Checks an image class from two sides: pixel storage, region packing, blitting and copying in
 * memory, and loading by path through a mounted zip archive. The base fixture puts a recording app
 * in the global app pointer, so the warnings raised by a test can be compared as text. The loading
 * fixture builds on it: it writes a small archive of good and broken pictures into a temporary
 * directory, mounts it, and undoes this after the test. The registry test at the end needs no
 * fixture, because the table of readers is reached through static functions.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/framework/interface/Cvar.h"
#include "engine/framework/interface/PakFile.h"
#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/Image.h"
#include "engine/rhi/RHI.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/fixtures/ZipWriter.h"
#include "tests/rendering/RenderTestSupport.h"
#include "tests/support/QenTest.h"

namespace {

// Reads four bytes at a fixed stride of 4, so it fits RGBA8 images alone and does no bounds check.
// Here y counts storage rows, which run opposite to BlitRegion's destination rows.
std::vector<uint8_t> PixelAt(const qenImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.GetData() + (static_cast<size_t>(y) * image.GetWidth() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

const std::vector<uint8_t> kCyan = {0, 255, 255, 255};
const std::vector<uint8_t> kWhite = {255, 255, 255, 255};

// The app pointer is global, so it has to be put back after the test; otherwise it would point
// into a destroyed fixture.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pPreviousApp = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
  }
  void TearDown() override { qenPlatform::cApp = m_pPreviousApp; }

  qenTest::RecordingApp m_app;

 private:
  qenPlatformApp* m_pPreviousApp = nullptr;
};

TEST_F(ImageTest, NewImageIsEmptyRGBA8) {
  qenImage image;
  EXPECT_EQ(image.GetData(), nullptr);
  EXPECT_EQ(image.GetDataLength(), 0u);
  EXPECT_EQ(image.GetWidth(), 0u);
  EXPECT_EQ(image.GetPixelFormat(), PF_RGBA8);
  EXPECT_FALSE(image.IsAllocated());
}

TEST_F(ImageTest, AllocateTakesWholeBlocksAndAtLeastOne) {
  struct row_t {
    uint32_t width;
    uint32_t height;
    int32_t format;
    uint64_t bytes;
  };
  // Block formats round up: 5 x 5 DXT1 covers 2 x 2 blocks of 8 bytes, 32 in total. Even 0 x 0
  // gets one RGBA8 pixel, 4 bytes, and RGB8 rows are not padded: 3 * 2 * 3 = 18.
  const std::vector<row_t> rows = {
      {0, 0, PF_RGBA8, 4}, {5, 5, PF_DXT1, 4 * 8}, {5, 5, PF_DXT5, 4 * 16}, {3, 2, PF_RGB8, 18}, {4, 4, PF_DXT1, 8},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height << " format " << row.format);
    qenImage image;
    image.SetSize(row.width, row.height, row.format);
    ASSERT_TRUE(image.Allocate());
    EXPECT_TRUE(image.IsAllocated());
    ASSERT_EQ(image.GetDataLength(), row.bytes);
    // The storage must come back zeroed. Other tests here lean on that when they expect untouched
    // pixels to read 0.
    EXPECT_EQ(std::vector<uint8_t>(image.GetData(), image.GetData() + row.bytes), std::vector<uint8_t>(row.bytes, 0));
  }
}

TEST_F(ImageTest, AllocateRefusesSizesNoFileMayAskFor) {
  qenImage image;
  // One pixel past the limit in one direction is enough to be refused, although 16385 x 1 would
  // need little memory.
  image.SetSize(qenImage::MAX_DIMENSION + 1, 1, PF_RGBA8);
  EXPECT_FALSE(image.Allocate());
  EXPECT_EQ(image.GetData(), nullptr);
  EXPECT_FALSE(image.IsAllocated());
  EXPECT_EQ(m_app.Warnings(), std::vector<std::string>{"qenImage::Allocate: 16385 x 1 is larger than 16384 pixels a side ()\n"});
}

TEST_F(ImageTest, CopiesAndMovesKeepPixelsAndSkyline) {
  qenImage image;
  image.SetSize(64, 64, PF_RGBA8);
  ASSERT_TRUE(image.Allocate());
  image.GetData()[5] = 42;
  int32_t x = 0;
  int32_t y = 0;
  // Puts a mark on the skyline that the copy can be tested for: the first 10 x 10 region takes
  // columns 0 to 13, gap included.
  ASSERT_TRUE(image.AllocateRegion(10, 10, x, y));
  std::snprintf(image.m_szName, sizeof(image.m_szName), "named");

  qenImage copy(image);
  // The copy owns separate pixels with the same contents, but the name is not carried over.
  EXPECT_NE(copy.GetData(), image.GetData());
  EXPECT_EQ(copy.GetData()[5], 42);
  EXPECT_STREQ(copy.GetName(), "");
  ASSERT_TRUE(copy.AllocateRegion(10, 10, x, y));
  EXPECT_EQ(x, 14);  // the skyline came along

  qenImage moved(std::move(image));
  EXPECT_EQ(moved.GetData()[5], 42);
  EXPECT_TRUE(moved.IsAllocated());
  // The source is read after the move on purpose: it must be left as an empty image, with no
  // pointer to the pixels it gave away.
  EXPECT_EQ(image.GetData(), nullptr);
  EXPECT_EQ(image.GetDataLength(), 0u);
  EXPECT_FALSE(image.IsAllocated());
}

TEST_F(ImageTest, AllocateRegionPacksLeftToRightWithGaps) {
  qenImage image;
  image.SetSize(64, 64, PF_RGBA8);
  ASSERT_TRUE(image.Allocate());
  int32_t x = -1;
  int32_t y = -1;
  ASSERT_TRUE(image.AllocateRegion(10, 10, x, y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // The skyline holds one height per pixel column, 64 for this width. A region raises the columns
  // it covers to its own height plus a gap of 4, so 10 x 10 lifts columns 0 to 13 to 14.
  ASSERT_EQ(image.m_dwSkylineLength, 64u);
  for (int i = 0; i < 64; i++) {
    EXPECT_EQ(image.m_pSkyline[i], i < 14 ? 14 : 0) << i;
  }
  ASSERT_TRUE(image.AllocateRegion(10, 10, x, y));
  EXPECT_EQ(x, 14);
  EXPECT_EQ(y, 0);
  // Needs 65 columns.
  EXPECT_FALSE(image.AllocateRegion(61, 1, x, y));
  // The lowest window wins: columns 28.. are still at 0.
  ASSERT_TRUE(image.AllocateRegion(30, 20, x, y));
  // The refused 61-wide request left the skyline alone. The region takes columns 28 to 61, since
  // 28 + 30 + 4 = 62 still fits in 64.
  EXPECT_EQ(x, 28);
  EXPECT_EQ(y, 0);
  // 14 + 40 + 4 would cross the bottom edge.
  EXPECT_FALSE(image.AllocateRegion(4, 47, x, y));
  // Exactly fits: 14 + 46 + 4 = 64. Columns 62 and 63 are still at 0 but are too narrow for the 8
  // columns needed, so the lowest window left is at height 14.
  ASSERT_TRUE(image.AllocateRegion(4, 46, x, y));
  EXPECT_EQ(y, 14);
}

TEST_F(ImageTest, AllocateRegionAssertsWithoutStorage) {
  // Collects failed assertions by their condition text, so the call can return false and the test
  // can go on.
  qenTest::AssertionCapture capture;
  qenImage empty;
  int32_t x = 7;
  int32_t y = 7;
  EXPECT_FALSE(empty.AllocateRegion(4, 4, x, y));
  EXPECT_EQ(capture.Conditions(), std::vector<std::string>{"m_pData.Length() != 0"});

  // Having storage is not enough: a block-compressed image is refused as well.
  qenImage dxt;
  dxt.SetSize(8, 8, PF_DXT1);
  ASSERT_TRUE(dxt.Allocate());
  EXPECT_FALSE(dxt.AllocateRegion(4, 4, x, y));
}

TEST_F(ImageTest, BlitRegionFillsFromTheBottomAndKeepsOpaquePixels) {
  qenImage image;
  image.SetSize(4, 4, PF_RGBA8);
  ASSERT_TRUE(image.Allocate());
  // Storage row 3 (the last) is destination row 0; its pixel 1 is already taken.
  image.GetData()[(3 * 4 + 1) * 4 + 3] = 9;
  const uint8_t source[4] = {10, 20, 30, 40};  // 2 x 2 "R8"
  // Asks for 8 x 8 pixels, more than the source or the image has. The 2 x 2 source limits the
  // copy, which is why pixel (2, 3) stays zero below.
  image.BlitRegion(source, 0, 0, 8, 8, 0, 0, 2, 2, PF_R8);
  // Destination row r lands in storage row 3 - r, so the first source row (10, 20) goes to row 3
  // and the second (30, 40) to row 2. A one-byte source sets the first channel and the others
  // become 255.
  EXPECT_EQ(PixelAt(image, 0, 3), (std::vector<uint8_t>{10, 255, 255, 255}));
  // The value 20 was meant for this pixel, but its alpha of 9 is not zero, so it is kept whole.
  EXPECT_EQ(PixelAt(image, 1, 3), (std::vector<uint8_t>{0, 0, 0, 9}));
  EXPECT_EQ(PixelAt(image, 0, 2), (std::vector<uint8_t>{30, 255, 255, 255}));
  EXPECT_EQ(PixelAt(image, 2, 3), (std::vector<uint8_t>{0, 0, 0, 0}));

  // Coordinates wrap on both sides: destination (-1, -1) is column 3, storage row 0.
  const uint8_t rgba[4] = {1, 2, 3, 4};
  image.BlitRegion(rgba, -1, -1, 1, 1, 0, 0, 1, 1, PF_RGBA8);
  EXPECT_EQ(PixelAt(image, 3, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  // A wider source pixel than the destination's gives only its first bytes.
  qenImage r8;
  r8.SetSize(2, 1, PF_R8);
  ASSERT_TRUE(r8.Allocate());
  r8.BlitRegion(rgba, 0, 0, 2, 1, 0, 0, 1, 1, PF_RGBA8);
  EXPECT_EQ(r8.GetData()[0], 1);
  EXPECT_EQ(r8.GetData()[1], 0);  // the source is one pixel wide
}

TEST_F(ImageTest, SetOpaqueTouchesOnlyFourComponentFormats) {
  qenImage rgba;
  rgba.SetSize(2, 2, PF_RGBA8);
  ASSERT_TRUE(rgba.Allocate());
  rgba.SetOpaque();
  for (int p = 0; p < 4; p++) {
    // Alpha is byte 3 of each pixel; the blue byte before it must keep its 0.
    EXPECT_EQ(rgba.GetData()[p * 4 + 3], 255);
    EXPECT_EQ(rgba.GetData()[p * 4 + 2], 0);
  }
  qenImage rgb;
  rgb.SetSize(2, 2, PF_RGB8);
  ASSERT_TRUE(rgb.Allocate());
  rgb.SetOpaque();
  EXPECT_EQ(std::vector<uint8_t>(rgb.GetData(), rgb.GetData() + 12), std::vector<uint8_t>(12, 0));
}

// ---------------------------------------------------------------------------------------
// Loading through the package file system.

class ImageLoadTest : public ImageTest {
 protected:
  // The base runs first so that m_app is the current app before the file system is started with
  // its arguments.
  void SetUp() override {
    ImageTest::SetUp();
    const std::string base = m_dir.Str();
    m_args = {"SkarnEX", "-basepath", base};
    // Pointers are taken once m_args is complete. Growing the vector later could move the strings
    // and leave these pointers dangling.
    for (std::string& arg : m_args) {
      m_argv.push_back(arg.data());
    }
    // The closing null follows the argv convention and is not counted in the size passed on.
    m_argv.push_back(nullptr);
    m_app.SetArgs(static_cast<int>(m_args.size()), m_argv.data());

    qenFixture::pngFile_t png;
    png.width = 2;
    png.height = 1;
    png.colorType = 2;
    png.rows = std::string("\x01\x02\x03\x04\x05\x06", 6);
    qenFixture::ZipWriter zip;
    zip.AddStored("pics/red.PNG", qenFixture::MakePng(png));
    zip.AddStored("pics/photo.jpg", "\xFF\xD8\xFF\xE0 not really");
    zip.AddStored("pics/anim.gif", "GIF89a");
    zip.AddStored("pics/fake.png", "not a png at all");
    zip.AddStored("pics/empty.png", "");
    // The explicit length keeps the leading zero bytes, which would otherwise end the string at
    // once. The third byte, 10, is the TGA image type for run-length encoded colour.
    zip.AddStored("pics/rle.tga", std::string("\0\0\x0a", 3) + std::string(40, '\0'));
    qenFixture::pngFile_t paletted;
    paletted.width = 2;
    paletted.height = 1;
    paletted.colorType = 3;
    paletted.palette = {1, 2, 3, 4, 5, 6};
    // One byte per pixel, an index into the two-colour palette. The length is needed because the
    // first index is a zero byte.
    paletted.rows = std::string("\x00\x01", 2);
    zip.AddStored("pics/paletted.png", qenFixture::MakePng(paletted));
    ASSERT_TRUE(zip.WriteFile((m_dir.Path() / "images.qpk").string()));
    qen::ResetPakFile();
    qen::cPakFile->Init();
    qen::cPakFile->LoadZipFile("images.qpk", false, true);
  }
  // Goes backwards through the setup: the file system and cvars are reset while m_app is still the
  // current app, then the base restores the previous one.
  void TearDown() override {
    qen::ResetPakFile();
    Cvar_ResetAll();
    ImageTest::TearDown();
  }

  // The fallback is a 64 x 64 checkerboard of 32-pixel squares, cyan at the top left. The size
  // assertions come first because PixelAt would read out of bounds on a smaller image; a failure
  // there leaves this helper, not the calling test.
  static void ExpectMissingPicture(const qenImage& image) {
    ASSERT_EQ(image.GetWidth(), 64u);
    ASSERT_EQ(image.GetHeight(), 64u);
    EXPECT_EQ(image.GetSourceWidth(), 64u);
    EXPECT_EQ(image.GetPixelFormat(), PF_RGBA8);
    ASSERT_EQ(image.GetDataLength(), 64u * 64u * 4u);
    EXPECT_EQ(PixelAt(image, 0, 0), kCyan);
    EXPECT_EQ(PixelAt(image, 31, 31), kCyan);
    EXPECT_EQ(PixelAt(image, 32, 0), kWhite);
    EXPECT_EQ(PixelAt(image, 0, 32), kWhite);
    EXPECT_EQ(PixelAt(image, 32, 32), kCyan);
    EXPECT_EQ(PixelAt(image, 63, 63), kCyan);
  }

  qenTest::TempDir m_dir;
  std::vector<std::string> m_args;
  std::vector<char*> m_argv;
};

TEST_F(ImageLoadTest, UpperCaseExtensionUsesItsReader) {
  qenImage image;
  // The registry knows "png" but not "PNG", so the loader has to fold the case before its lookup.
  image.LoadFromFile("pics/red.PNG");
  EXPECT_STREQ(image.GetName(), "pics/red.PNG");
  ASSERT_EQ(image.GetWidth(), 2u);
  EXPECT_EQ(image.GetHeight(), 1u);
  // The file has three channels; loading widens them to RGBA8 with alpha 255.
  EXPECT_EQ(PixelAt(image, 0, 0), (std::vector<uint8_t>{1, 2, 3, 255}));
  EXPECT_EQ(PixelAt(image, 1, 0), (std::vector<uint8_t>{4, 5, 6, 255}));
  EXPECT_TRUE(m_app.Warnings().empty());
}

TEST_F(ImageLoadTest, UnreadableFilesGiveTheFallBackPicture) {
  struct row_t {
    const char* path;
    std::vector<std::string> warnings;
  };
  const std::vector<row_t> rows = {
      {"pics/photo.jpg", {}},
      {"pics/anim.gif", {"qenImage::LoadFromFile(pics/anim.gif) - Unknown file format\n"}},
      {"pics/fake.png", {"qenImage::LoadFromFile(pics/fake.png) - File corrupted or invalid\n"}},
      {"pics/rle.tga", {"RLE images is not supported for pics/rle.tga\n"}},
  };
  // The app's warnings pile up over the rows, so each row compares just the tail added since the
  // last one. After the gif has added one, the fake png is compared from index 1.
  size_t seen = 0;
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.path);
    qenImage image;
    image.LoadFromFile(row.path);
    ExpectMissingPicture(image);
    const std::vector<std::string> all = m_app.Warnings();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()), row.warnings);
    seen = all.size();
  }
}

// The readers' refusals as the program's log gets them: each on a line of its own, the
// next line not glued to it.
TEST_F(ImageLoadTest, RefusedPicturesWarnOnLinesOfTheirOwnInTheLog) {
  qenTest::ThrowingApp app;
  app.SetArgs(m_app.GetArgc(), m_app.GetArgv());
  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  app.SetLogStream(log);
  // This app is a local, so the pointer goes back to m_app below before the local is destroyed.
  qenPlatform::cApp = &app;
  for (const char* path : {"pics/rle.tga", "pics/paletted.png"}) {
    qenImage image;
    image.LoadFromFile(path);
    ExpectMissingPicture(image);
  }
  // If a warning lacked its line break, this text would end up on the same line.
  app.Printf("next line\n");
  qenPlatform::cApp = &m_app;

  // The stream was written and is now read, which the C library allows only after a flush or a
  // reposition.
  std::fflush(log);
  std::rewind(log);
  std::string text;
  char chunk[512];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), log)) > 0;) {
    text.append(chunk, n);
  }
  std::fclose(log);
  EXPECT_EQ(qenTest::StripLogTimes(text),
            "RLE images is not supported for pics/rle.tga\n"
            "Paletted PNGs is not yet supported\n"
            "next line\n");
}

TEST_F(ImageLoadTest, MissingOrEmptyFileLeavesThePictureInPlace) {
  qenImage image;
  image.LoadFromFile("pics/red.PNG");
  ASSERT_EQ(image.GetWidth(), 2u);
  // Unlike a corrupt file, a missing or empty one changes no pixels and gives no warning; the
  // picture loaded before stays.
  for (const char* path : {"pics/nothing.png", "pics/empty.png"}) {
    SCOPED_TRACE(path);
    image.LoadFromFile(path);
    EXPECT_EQ(image.GetWidth(), 2u);
    EXPECT_EQ(PixelAt(image, 1, 0), (std::vector<uint8_t>{4, 5, 6, 255}));
  }
  EXPECT_TRUE(m_app.Warnings().empty());
}

TEST_F(ImageLoadTest, LongPathsAreCutInTheName) {
  // No such file is in the archive, yet the name is stored. It is cut to NAME_SIZE - 1 characters,
  // leaving room for the terminator.
  const std::string path(700, 'a');
  qenImage image;
  image.LoadFromFile(path.c_str());
  EXPECT_EQ(std::string(image.GetName()), path.substr(0, qenImage::NAME_SIZE - 1));
}

TEST(ImageRegistryTest, KnowsTheFiveLowerCaseExtensions) {
  for (const char* extension : {"bmp", "jpg", "png", "tga", "dds"}) {
    EXPECT_NE(qenImage::FindPolicy(extension), nullptr) << extension;
  }
  for (const char* extension : {"jpeg", "PNG", "gif", ""}) {
    EXPECT_EQ(qenImage::FindPolicy(extension), nullptr) << extension;
  }
  // A second registration under a known key changes nothing.
  qenImagePolicy* png = qenImage::FindPolicy("png");
  // The registry outlives this test, so if the second registration won, later PNG loads in the
  // same process would go to the bmp reader.
  qenImage::RegisterPolicy("png", qenImage::FindPolicy("bmp"));
  EXPECT_EQ(qenImage::FindPolicy("png"), png);
}

}  // namespace
