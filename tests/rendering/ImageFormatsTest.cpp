/*
 * Feeds the BMP, TGA, PNG, JPEG and DDS image policies files built in memory and checks the
 * pixels, sizes and warnings that result, and for PNG also the largest allocation. A typical test
 * builds a file with a qenFixture writer, passes its bytes to the fixture's Read, which finds the
 * policy by extension, and then looks at the qenImage through Pixel and at the messages through
 * TakeWarnings. The fixture swaps qenPlatform::cApp for a recording application while a test runs,
 * which is how warnings become visible. TakeWarnings returns what is new since its last call, so a
 * loop over table rows has to drain it in each round. The writer tests go the other way: they fill
 * storage, let the policy write a temporary file and decode that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/Image.h"
#include "engine/rendering/imageFormats/ImageFormats.h"
#include "engine/rhi/RHI.h"
#include "tests/fixtures/BmpWriter.h"
#include "tests/fixtures/ImageWriters.h"
#include "tests/rendering/RenderTestSupport.h"
#include "tests/support/HeapMeter.h"
#include "tests/support/QenTest.h"

namespace {

using qenFixture::bmpFile_t;
using qenFixture::ddsFile_t;
using qenFixture::Deflate;
using qenFixture::PngChunk;
using qenFixture::pngFile_t;
using qenFixture::PngHead;
using qenFixture::tgaFile_t;

// Takes ints so that values above 127 can be listed without a cast at the call site; 0xFF ends up
// as the byte with all bits set. Zeros are kept, since the result is a std::string with its own
// length.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    out.push_back(static_cast<char>(v));
  }
  return out;
}

std::string Repeat(const std::string& unit, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; i++) {
    out += unit;
  }
  return out;
}

// Reads four bytes per pixel, so the image has to be in a 4-byte format such as PF_RGBA8. Rows are
// as long as the storage width, not the source width: in a 5 x 3 picture padded to 8 x 4, pixel
// (1, 2) starts at byte (2 * 8 + 1) * 4 = 68. The caller keeps x and y within the storage.
std::vector<uint8_t> Pixel(const qenImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.GetData() + (static_cast<size_t>(y) * image.GetWidth() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Gives the same type as Pixel, so the two compare directly and a mismatch prints four numbers.
std::vector<uint8_t> Rgba(int r, int g, int b, int a) {
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}

// Base of the format tests: it owns the recording application and the temporary folder, and runs a
// policy's Read and Write the way the tests need them.
class ImageFormatTest : public ::testing::Test {
 protected:
  // The earlier application is put back in TearDown. Without that the global would point at m_app
  // after the fixture is destroyed.
  void SetUp() override {
    m_pPreviousApp = qenPlatform::cApp;
    qenPlatform::cApp = &m_app;
  }
  void TearDown() override { qenPlatform::cApp = m_pPreviousApp; }

  // Runs the policy's Read on the bytes with the image named `name`; m_largestAllocation
  // gets the largest single allocation the policy made.
  bool Read(const char* extension, const std::string& bytes, qenImage& image, const char* name = "pic") {
    // The policies quote this name in their warnings, which is why the expected texts below
    // contain "pic".
    std::snprintf(image.m_szName, sizeof(image.m_szName), "%s", name);
    qenImagePolicy* policy = qenImage::FindPolicy(extension);
    // ASSERT_NE works only in functions returning void, hence the EXPECT followed by an explicit
    // return.
    EXPECT_NE(policy, nullptr);
    if (policy == nullptr) {
      return false;
    }
    // A heap copy of exactly the file's size, so a read past its end is caught.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // The policy's Read gets a bare pointer, so the file's length has to travel in the ref.
    qenImageRef_t ref = image.MakeRef(copy.size());
    bool read = false;
    // The measured span holds nothing but the policy's Read; the heap copy made above does not
    // count towards m_largestAllocation.
    m_largestAllocation = qenTest::LargestAllocationDuring([&] { read = policy->Read(ref, copy.data()); });
    return read;
  }

  // What the policy writes for the image into a temporary file.
  std::string Write(const char* extension, qenImage& image) {
    // The same path serves each call in a test. Opening it with "wb" empties it first, so a second
    // Write does not see the first one's bytes.
    const std::string path = (m_dir.Path() / "out.bin").string();
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    qenImageRef_t ref = image.MakeRef();
    qenImage::FindPolicy(extension)->Write(ref, file);
    // Closing flushes the buffered bytes, so it has to come before the file is read back. A policy
    // that refuses the image leaves the file empty, and the result is then an empty string.
    std::fclose(file);
    return qenTest::ReadFileText(path);
  }

  // The warnings since the last call.
  std::vector<std::string> TakeWarnings() {
    const std::vector<std::string> all = m_app.Warnings();
    // m_taken counts the warnings already handed out: with 3 recorded and 1 taken, this returns
    // the second and third. The min keeps the start inside the list should it be shorter than at
    // the last call.
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(m_taken, all.size())), all.end());
    m_taken = all.size();
    return fresh;
  }

  // Installed as qenPlatform::cApp between SetUp and TearDown; it keeps the warnings that
  // TakeWarnings reads.
  qenTest::RecordingApp m_app;
  qenTest::TempDir m_dir;
  // How many of m_app's warnings TakeWarnings has already returned.
  size_t m_taken = 0;
  // Overwritten by each Read, so it has to be checked before the next one.
  size_t m_largestAllocation = 0;

 private:
  qenPlatformApp* m_pPreviousApp = nullptr;
};

// ---------------------------------------------------------------------------------------
// BMP

class ImagePolicyBMPTest : public ImageFormatTest {};

// Each pixel's colour encodes its position, so a shifted, mirrored or swapped pixel fails at its
// own coordinates.
TEST_F(ImagePolicyBMPTest, PadsStorageToPowersOfTwoAndPutsTheTopRowFirst) {
  // 5 x 3, rows padded to 16 bytes in the file.
  const std::string file = qenFixture::MakeBmp24(5, 3, [](int32_t x, int32_t y) {
    return qenFixture::bmpPixel_t{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 10), 7};
  });
  qenImage image;
  ASSERT_TRUE(Read("bmp", file, image));
  EXPECT_EQ(image.GetWidth(), 8u);
  EXPECT_EQ(image.GetHeight(), 4u);
  EXPECT_EQ(image.GetSourceWidth(), 5u);
  EXPECT_EQ(image.GetSourceHeight(), 3u);
  EXPECT_EQ(image.GetPixelFormat(), PF_RGBA8);
  // Goes over the whole 8 x 4 storage, padding included. Pixel (4, 2) is the last of the picture
  // and must be (40, 20, 7, 255); columns 5 to 7 and row 3 are padding and must be zero, alpha
  // too.
  for (uint32_t y = 0; y < 4; y++) {
    for (uint32_t x = 0; x < 8; x++) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
      if (x < 5 && y < 3) {
        EXPECT_EQ(Pixel(image, x, y), Rgba(x * 10, y * 10, 7, 255));
      } else {
        EXPECT_EQ(Pixel(image, x, y), Rgba(0, 0, 0, 0));
      }
    }
  }
  EXPECT_TRUE(TakeWarnings().empty());
}

TEST_F(ImagePolicyBMPTest, ConvertsEveryPixelDepth) {
  struct row_t {
    const char* name;
    uint16_t bits;
    std::string palette;
    uint32_t colorsUsed;
    std::string pixels;  // one row of 4 pixels
    std::vector<uint8_t> first;
    std::vector<uint8_t> last;
  };
  // File pixels are blue, green, red, so the bytes 1, 2, 3 read as red 3, green 2, blue 1. In 16
  // bits each channel has 5 bits and is shifted up by 3: 0x7FFF gives 31 * 8 = 248 per channel,
  // not 255. In 8 bits the index 1 picks the second 4-byte palette entry, 40, 50, 60, which reads
  // as (60, 50, 40). Depths other than 32 get alpha 255.
  const std::vector<row_t> rows = {
      {"32-bit", 32, "", 0, Bytes({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7, 6}), Rgba(3, 2, 1, 4),
       Rgba(7, 8, 9, 6)},
      {"24-bit", 24, "", 0, Bytes({1, 2, 3, 0, 0, 0, 0, 0, 0, 9, 8, 7}), Rgba(3, 2, 1, 255), Rgba(7, 8, 9, 255)},
      {"16-bit", 16, "", 0, Bytes({0xFF, 0x7F, 0, 0, 0, 0, 0x1F, 0x00}), Rgba(248, 248, 248, 255),
       Rgba(0, 0, 248, 255)},
      {"8-bit", 8, Bytes({10, 20, 30, 0, 40, 50, 60, 0}), 2, Bytes({1, 0, 0, 0}), Rgba(60, 50, 40, 255),
       Rgba(30, 20, 10, 255)},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    bmpFile_t bmp;
    // At 4 pixels a row takes 16, 12, 8 or 4 bytes in these depths, all multiples of 4, so the row
    // data needs no padding.
    bmp.width = 4;
    bmp.height = 1;
    bmp.bitsPerPixel = row.bits;
    bmp.palette = row.palette;
    bmp.colorsUsed = row.colorsUsed;
    bmp.rows = row.pixels;
    qenImage image;
    ASSERT_TRUE(Read("bmp", qenFixture::MakeBmp(bmp), image));
    EXPECT_EQ(Pixel(image, 0, 0), row.first);
    EXPECT_EQ(Pixel(image, 3, 0), row.last);
  }
}

TEST_F(ImagePolicyBMPTest, TopDownFileIsReadUpsideDown) {
  bmpFile_t bmp;
  bmp.width = 4;
  // In a BMP a negative height marks rows stored top first. The reader takes the magnitude as the
  // height but still puts the file's first row at the bottom: the row with red 1 lands at y = 1
  // and the row with red 2 at y = 0.
  bmp.height = -2;
  bmp.rows = Repeat(Bytes({0, 0, 1}), 4) + Repeat(Bytes({0, 0, 2}), 4);
  qenImage image;
  ASSERT_TRUE(Read("bmp", qenFixture::MakeBmp(bmp), image));
  EXPECT_EQ(image.GetWidth(), 4u);
  EXPECT_EQ(image.GetHeight(), 2u);
  EXPECT_EQ(Pixel(image, 0, 0), Rgba(2, 0, 0, 255));
  EXPECT_EQ(Pixel(image, 0, 1), Rgba(1, 0, 0, 255));
}

TEST_F(ImagePolicyBMPTest, RefusesWhatItCannotRead) {
  struct row_t {
    bmpFile_t bmp;
    size_t cut;  // bytes taken off the end
    std::string warning;
  };
  // Builds a 2 x 2 bitmap, so a table row names just the fields that matter for its refusal.
  auto bmp = [](uint16_t bits, uint32_t compression, uint32_t colorsUsed, std::string rows) {
    bmpFile_t f;
    f.width = 2;
    f.height = 2;
    f.bitsPerPixel = bits;
    f.compression = compression;
    f.colorsUsed = colorsUsed;
    f.rows = std::move(rows);
    return f;
  };
  // In the first length case a 24-bit row of 2 pixels is 6 bytes, padded to 8. The 14 bytes given
  // less the 1 cut leave 13, short even of 8 + 6, the two rows without the last one's padding. In
  // the final case the cut of 30 leaves less than the 54 bytes of the two BMP headers.
  const std::vector<row_t> rows = {
      {bmp(24, 1, 0, std::string(16, 'x')), 0, "compression not supported for bitmap (pic)\n"},
      {bmp(4, 0, 0, std::string(8, 'x')), 0, "monochrome and 4-bit pixels not supported for bitmap (pic)\n"},
      {bmp(12, 0, 0, std::string(8, 'x')), 0, "bitmap (pic) has unknown pixel format (12)\n"},
      {bmp(24, 0, 0, std::string(14, 'x')), 1, "qenImagePolicyBMP::Read: bitmap (pic) is shorter than its pixels\n"},
      // Without a colour count the palette holds 256 entries, which this file lacks.
      {bmp(8, 0, 0, std::string(8, 'x')), 0, "qenImagePolicyBMP::Read: bitmap (pic) is shorter than its pixels\n"},
      {bmp(8, 0, 300, std::string(8, 'x')), 0,
       "qenImagePolicyBMP::Read: bitmap (pic) has 300 palette colours (at most 256)\n"},
      {bmp(24, 0, 0, ""), 30, "qenImagePolicyBMP::Read: bitmap (pic) is shorter than its header\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.warning);
    std::string file = qenFixture::MakeBmp(row.bmp);
    // The cut must not exceed the file's size, since the unsigned difference would wrap to a huge
    // length.
    file.resize(file.size() - row.cut);
    qenImage image;
    EXPECT_FALSE(Read("bmp", file, image));
    // Compares the whole list, so a refusal that warns twice or adds another message fails as
    // well.
    EXPECT_EQ(TakeWarnings(), std::vector<std::string>{row.warning});
  }
}

// ---------------------------------------------------------------------------------------
// TGA

class ImagePolicyTGATest : public ImageFormatTest {};

TEST_F(ImagePolicyTGATest, ReadsTrueColourAndColourMappedPictures) {
  struct row_t {
    const char* name;
    tgaFile_t tga;
    std::vector<uint8_t> bottomLeft;  // the first pixel of the file
    std::vector<uint8_t> topRight;    // its last
  };
  // The ID text sits between the TGA header and the pixels, so the expected colours also show that
  // the reader skips it. The pixel data is 3 * 2 * 3 = 18 bytes: the first pixel, 12 zeros for the
  // four in the middle, and the last pixel.
  tgaFile_t true24;
  true24.width = 3;
  true24.height = 2;
  true24.depth = 24;
  true24.id = "hello";
  true24.pixels = Bytes({1, 2, 3}) + std::string(12, '\0') + Bytes({4, 5, 6});
  tgaFile_t true32 = true24;
  true32.depth = 32;
  true32.pixels = Bytes({1, 2, 3, 4}) + std::string(16, '\0') + Bytes({5, 6, 7, 8});
  // The map holds two entries and the pixels are the indices 1 and 0, so the file's first pixel
  // takes the second entry, 3, 4, 5 in blue, green, red order, and reads as (5, 4, 3). Swapped
  // indices or entries would exchange the two expected colours.
  tgaFile_t mapped24;
  mapped24.imageType = 1;
  mapped24.width = 2;
  mapped24.height = 1;
  mapped24.depth = 8;
  mapped24.mapLength = 2;
  mapped24.mapEntryBits = 24;
  mapped24.map = Bytes({9, 9, 9, 3, 4, 5});
  mapped24.pixels = Bytes({1, 0});
  tgaFile_t mapped32 = mapped24;
  mapped32.mapEntryBits = 32;
  mapped32.map = Bytes({9, 9, 9, 9, 3, 4, 5, 6});
  const std::vector<row_t> rows = {
      {"24-bit", true24, Rgba(3, 2, 1, 255), Rgba(6, 5, 4, 255)},
      {"32-bit", true32, Rgba(3, 2, 1, 4), Rgba(7, 6, 5, 8)},
      {"24-bit map", mapped24, Rgba(5, 4, 3, 255), Rgba(9, 9, 9, 255)},
      {"32-bit map", mapped32, Rgba(5, 4, 3, 6), Rgba(9, 9, 9, 9)},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    qenImage image;
    ASSERT_TRUE(Read("tga", qenFixture::MakeTga(row.tga), image));
    // The source size is used to find the corners because the storage may be larger: 3 x 2 becomes
    // 4 x 2. The file starts with the bottom row, so its first pixel lies at (0, h - 1) and its
    // last at (w - 1, 0); flipping over the storage height instead would misplace them in a padded
    // picture.
    const uint32_t w = static_cast<uint32_t>(row.tga.width);
    const uint32_t h = static_cast<uint32_t>(row.tga.height);
    EXPECT_EQ(image.GetSourceWidth(), w);
    EXPECT_EQ(image.GetWidth(), qenImageFormat::NextPowerOfTwo(w));
    EXPECT_EQ(image.GetHeight(), qenImageFormat::NextPowerOfTwo(h));
    EXPECT_EQ(Pixel(image, 0, h - 1), row.bottomLeft);
    EXPECT_EQ(Pixel(image, w - 1, 0), row.topRight);
  }
}

TEST_F(ImagePolicyTGATest, RefusesUnsupportedKindsWithTheirOwnWarning) {
  struct row_t {
    uint8_t type;
    uint8_t depth;
    uint8_t mapEntryBits;
    std::string warning;
  };
  // Types 9, 10 and 11 are the run-length coded kinds, 3 is plain grey, 2 true colour and 1 colour
  // mapped. In the mapped rows the depth is the index size, and the map entry size is judged
  // separately: 8-bit indices fail over a 16-bit map, while 4, 24 and 32-bit indices fail over a
  // 24-bit one.
  const std::vector<row_t> rows = {
      {10, 24, 0, "RLE images is not supported for pic\n"},
      {9, 8, 24, "RLE indexed images is not supported for pic\n"},
      {11, 8, 0, "RLE grayscale images is not supported for pic\n"},
      {3, 8, 0, "grayscale images is not supported for pic\n"},
      {2, 16, 0, "unknown pixel bit for pic\n"},
      {1, 8, 16, "16-bit color map not supported for pic\n"},
      {1, 24, 24, "24 bits (indexed) is not supported for pic\n"},
      {1, 32, 24, "32 bits (indexed) is not supported for pic\n"},
      {1, 4, 24, "unknown pixel bit for pic\n"},
      {7, 24, 0, "pic has unknown tga type\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.warning);
    tgaFile_t tga;
    tga.imageType = row.type;
    tga.depth = row.depth;
    tga.mapEntryBits = row.mapEntryBits;
    tga.width = 2;
    tga.height = 2;
    // 2 x 2 pixels at 32 bits take 16 bytes, so there is enough pixel data for each depth in the
    // table and the refusal concerns the kind of file, not its length.
    tga.pixels = std::string(16, 'x');
    qenImage image;
    EXPECT_FALSE(Read("tga", qenFixture::MakeTga(tga), image));
    EXPECT_EQ(TakeWarnings(), std::vector<std::string>{row.warning});
  }
}

TEST_F(ImagePolicyTGATest, DamagedFilesAreRefusedInsideTheirBytes) {
  tgaFile_t shortPixels;
  shortPixels.width = 4;
  shortPixels.height = 4;
  shortPixels.depth = 32;
  // One byte short of the 4 * 4 * 4 = 64 the header promises.
  shortPixels.pixels = std::string(63, 'x');
  tgaFile_t badIndex;
  badIndex.imageType = 1;
  badIndex.width = 2;
  badIndex.height = 2;
  badIndex.depth = 8;
  badIndex.mapLength = 1;
  badIndex.mapEntryBits = 24;
  badIndex.map = Bytes({1, 2, 3});
  // The map has one entry, so 0 is the sole valid index. The bad one comes last, which means the
  // first three pixels give no reason to refuse.
  badIndex.pixels = Bytes({0, 0, 0, 200});
  // Keeps the short pixel data of shortPixels. The warning about the size, and no other, shows
  // that the sign is checked before the length.
  tgaFile_t negative = shortPixels;
  negative.width = -4;
  const std::vector<std::pair<tgaFile_t, std::string>> rows = {
      {shortPixels, "qenImagePolicyTGA::Read: pic is shorter than its pixels\n"},
      {badIndex, "qenImagePolicyTGA::Read: pic has a colour index (200) outside its map\n"},
      {negative, "qenImagePolicyTGA::Read: pic has a negative size (-4 x 4)\n"},
  };
  for (const auto& [tga, warning] : rows) {
    SCOPED_TRACE(warning);
    qenImage image;
    EXPECT_FALSE(Read("tga", qenFixture::MakeTga(tga), image));
    EXPECT_EQ(TakeWarnings(), std::vector<std::string>{warning});
  }
}

// The source has three bytes per pixel, so this also pins down what the writer puts in the fourth:
// zero.
TEST_F(ImagePolicyTGATest, WriterStoresStorageRowsAsThirtyTwoBitPixels) {
  qenImage image;
  image.SetSize(2, 1, PF_RGB8);
  ASSERT_TRUE(image.Allocate());
  std::memcpy(image.GetData(), Bytes({1, 2, 3, 4, 5, 6}).data(), 6);
  const std::string file = Write("tga", image);
  // The fixed 18-byte TGA header and two pixels of 4 bytes.
  ASSERT_EQ(file.size(), 18u + 8u);
  // The bytes that are not zero are image type 2 (uncompressed true colour), width 2, height 1,
  // both low byte first, 32 bits per pixel and a descriptor of 8 alpha bits.
  EXPECT_EQ(file.substr(0, 18), Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 8}));
  EXPECT_EQ(file.substr(18), Bytes({3, 2, 1, 0, 6, 5, 4, 0}));
  // And the reader takes it back (bottom row first in the file).
  qenImage back;
  ASSERT_TRUE(Read("tga", file, back));
  EXPECT_EQ(Pixel(back, 1, 0), Rgba(4, 5, 6, 0));
}

// ---------------------------------------------------------------------------------------
// PNG

class ImagePolicyPNGTest : public ImageFormatTest {};

// The file with its compressed picture data cut into IDAT chunks of the given sizes, the
// last one taking the rest: files of several and of empty IDAT chunks.
std::string SplitImageData(const std::string& png, const std::vector<size_t>& sizes) {
  std::string before;
  std::string data;
  std::string after;
  // Starts behind the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
  // 4-byte checksum, so it takes length + 12 bytes, and the loop ends when fewer than 12 remain.
  for (size_t at = 8; at + 12 <= png.size();) {
    // The length is stored high byte first. Going through uint8_t keeps bytes above 127 from being
    // sign-extended into the upper bits.
    const size_t length = static_cast<size_t>(static_cast<uint8_t>(png[at])) << 24 |
                          static_cast<size_t>(static_cast<uint8_t>(png[at + 1])) << 16 |
                          static_cast<size_t>(static_cast<uint8_t>(png[at + 2])) << 8 |
                          static_cast<uint8_t>(png[at + 3]);
    const std::string type = png.substr(at + 4, 4);
    // Only the data of an IDAT is kept, as PngChunk frames the new pieces. Other chunks are copied
    // whole, to before or after the data depending on whether any image data has been collected
    // yet.
    if (type == "IDAT") {
      data += png.substr(at + 8, length);
    } else {
      (data.empty() ? before : after) += png.substr(at, length + 12);
    }
    at += length + 12;
  }
  std::string out = png.substr(0, 8) + before;
  size_t taken = 0;
  // A size of 0 gives an empty IDAT. The sizes {0, 1, 1, 0, 2000} make six chunks, the last
  // holding everything from byte 2002 on. Their sum must not exceed the data, since substr throws
  // when it starts past the end.
  for (size_t size : sizes) {
    out += PngChunk("IDAT", data.substr(taken, size));
    taken += size;
  }
  return out + PngChunk("IDAT", data.substr(taken)) + after;
}

TEST_F(ImagePolicyPNGTest, ReadsEveryColourTypeIntoUnpaddedRGBA8) {
  struct row_t {
    const char* name;
    pngFile_t png;
    std::vector<uint8_t> topLeft;
    std::vector<uint8_t> bottomRight;
  };
  // All cases are 3 x 2, so the expected corners are pixels (0, 0) and (2, 1).
  auto png = [](int colorType, int bitDepth, std::string rows, bool interlaced = false) {
    pngFile_t f;
    f.width = 3;
    f.height = 2;
    f.colorType = colorType;
    f.bitDepth = bitDepth;
    f.rows = std::move(rows);
    f.interlaced = interlaced;
    return f;
  };
  const std::string rgba = Bytes({1, 2, 3, 4}) + std::string(16, '\0') + Bytes({5, 6, 7, 8});
  // 16-bit samples are stored high byte first and the high byte is kept, so 1, 0 reads as 1. In
  // 1-bit grey a row is one byte with the leftmost pixel in the top bit: 0x80 sets x = 0 in the
  // first row and 0x20 sets x = 2 in the second, and a set bit becomes 255. Types without alpha
  // get 255.
  const std::vector<row_t> rows = {
      {"RGBA", png(6, 8, rgba), Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8)},
      {"RGB", png(2, 8, Bytes({1, 2, 3}) + std::string(12, '\0') + Bytes({5, 6, 7})), Rgba(1, 2, 3, 255),
       Rgba(5, 6, 7, 255)},
      {"16-bit RGBA", png(6, 16, Bytes({1, 0, 2, 0, 3, 0, 4, 0}) + std::string(32, '\0') + Bytes({5, 0, 6, 0, 7, 0, 8, 0})),
       Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8)},
      {"grey", png(0, 8, Bytes({9, 0, 0, 0, 0, 7})), Rgba(9, 9, 9, 255), Rgba(7, 7, 7, 255)},
      {"grey-alpha", png(4, 8, Bytes({9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7, 2})), Rgba(9, 9, 9, 1), Rgba(7, 7, 7, 2)},
      {"1-bit grey", png(0, 1, Bytes({0x80, 0x20})), Rgba(255, 255, 255, 255), Rgba(255, 255, 255, 255)},
      {"interlaced", png(6, 8, rgba, true), Rgba(1, 2, 3, 4), Rgba(5, 6, 7, 8)},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = qenFixture::MakePng(row.png);
    ASSERT_FALSE(file.empty());
    qenImage image;
    ASSERT_TRUE(Read("png", file, image));
    EXPECT_EQ(image.GetPixelFormat(), PF_RGBA8);
    // Unlike the BMP and TGA readers, this one does not round the sides up: 3 stays 3, where those
    // would store 4.
    EXPECT_EQ(image.GetWidth(), 3u);
    EXPECT_EQ(image.GetHeight(), 2u);
    EXPECT_EQ(image.GetSourceWidth(), 3u);
    EXPECT_EQ(image.GetDataLength(), 3u * 2u * 4u);
    EXPECT_EQ(Pixel(image, 0, 0), row.topLeft);
    EXPECT_EQ(Pixel(image, 2, 1), row.bottomRight);
  }
  EXPECT_TRUE(TakeWarnings().empty());
}

// An interlaced picture's passes land where their pixels belong, for sides that leave some
// passes empty and pixels of a part of a byte or of two bytes per channel: it reads as the
// same picture stored plainly, and 8-bit RGBA as its own bytes.
TEST_F(ImagePolicyPNGTest, InterlacedPicturesReadAsTheirPlainCopies) {
  struct kind_t {
    const char* name;
    int colorType;
    int bitDepth;
    uint32_t bitsPerPixel;
  };
  const kind_t kinds[] = {{"RGBA", 6, 8, 32}, {"16-bit RGB", 2, 16, 48}, {"1-bit grey", 0, 1, 1}};
  // Interlacing spreads the pixels over seven passes. A picture 1 pixel wide has nothing in the
  // passes that begin further right, and 1 x 1 fills just the first. Sides such as 9, 13, 17 and
  // 33 leave partly filled 8 x 8 tiles at the edges.
  const std::pair<uint32_t, uint32_t> sides[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {5, 7}, {8, 8}, {13, 17}, {33, 2}};
  for (const kind_t& kind : kinds) {
    for (const auto& [width, height] : sides) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(width) + " x " + std::to_string(height));
      pngFile_t png;
      png.width = width;
      png.height = height;
      png.colorType = kind.colorType;
      png.bitDepth = kind.bitDepth;
      // Rounds up to whole bytes: 13 pixels of 1 bit take (13 + 7) / 8 = 2 bytes, 5 pixels of 48
      // bits take 30.
      const size_t rowBytes = (size_t{width} * kind.bitsPerPixel + 7) / 8;
      for (size_t i = 0; i < rowBytes * height; i++) {
        // Since 37 is odd, the low byte runs through all 256 values before it repeats, so
        // neighbouring bytes differ and a misplaced pixel shows.
        png.rows.push_back(static_cast<char>(i * 37 + 11));
      }
      qenImage plain;
      ASSERT_TRUE(Read("png", qenFixture::MakePng(png), plain));
      // The rows stay in plain order and just the flag changes, so both files describe the same
      // picture.
      png.interlaced = true;
      qenImage interlaced;
      ASSERT_TRUE(Read("png", qenFixture::MakePng(png), interlaced));
      ASSERT_EQ(interlaced.GetDataLength(), size_t{width} * height * 4);
      EXPECT_EQ(std::vector<uint8_t>(interlaced.GetData(), interlaced.GetData() + interlaced.GetDataLength()),
                std::vector<uint8_t>(plain.GetData(), plain.GetData() + plain.GetDataLength()));
      // Of the three kinds just 8-bit RGBA is stored as it is in the file. The other two are
      // converted, so they can be compared with the plain copy but not with png.rows.
      if (kind.bitsPerPixel == 32) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(interlaced.GetData()), interlaced.GetDataLength()),
                  png.rows);
      }
    }
  }
  EXPECT_TRUE(TakeWarnings().empty());
}

TEST_F(ImagePolicyPNGTest, RefusesPalettesAndDamagedFiles) {
  pngFile_t paletted;
  paletted.width = 2;
  paletted.height = 1;
  paletted.colorType = 3;
  paletted.palette = {1, 2, 3, 4, 5, 6};
  paletted.rows = Bytes({0, 1});
  qenImage image;
  EXPECT_FALSE(Read("png", qenFixture::MakePng(paletted), image));
  EXPECT_EQ(TakeWarnings(), std::vector<std::string>{"Paletted PNGs is not yet supported\n"});

  pngFile_t big;
  big.width = 64;
  big.height = 64;
  big.rows = std::string(64 * 64 * 4, '\x55');
  const std::string whole = qenFixture::MakePng(big);
  // The signature and the IHDR chunk end at byte 33. 12 bytes therefore stop inside IHDR, 40
  // inside the next chunk's first 8 bytes, and half the file stops further on. An IEND chunk takes
  // 12 bytes, so dropping 13 also removes the last byte of the chunk before it.
  for (size_t keep : {size_t{12}, size_t{40}, whole.size() / 2, whole.size() - 13}) {
    SCOPED_TRACE(keep);
    qenImage cut;
    EXPECT_FALSE(Read("png", whole.substr(0, keep), cut));
    const std::vector<std::string> warnings = TakeWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 tests for a prefix. The reason in brackets depends on where the file
    // was cut, so it is left open here.
    EXPECT_EQ(warnings[0].rfind("qenImagePolicyPNG::Read: pic is damaged (", 0), 0u) << warnings[0];
  }
}

// A damaged or hostile file is refused having allocated no more than twice what the rows it
// really gives need (or a MiB), and says why: a header that declares a huge picture over a
// few bytes of image data, whatever pads the data (bytes after the chunks or after IEND,
// zeros inside the IDAT after the stream's end, or the stream's rest behind a chunk of
// another type, where libpng never reads it); a chunk that declares more bytes than the file
// holds; data that gives every row, but a filter byte no filter has in one.
TEST_F(ImagePolicyPNGTest, DamagedFilesAreRefusedAtTheCostOfTheRowsTheyGive) {
  // 10499 x 14852 pixels of 16-bit grey (624 MB as RGBA) over a 16-byte IDAT.
  const std::string grey16 = PngHead(10499, 14852, 16, 0) +
                             PngChunk("IDAT", Bytes({0x78, 0x9C, 0xED, 0xC1, 0x01, 0x0D, 0x00, 0x00, 0x00,
                                                     0xC2, 0xA0, 0xF7, 0x4F, 0x6D, 0x0E, 0x37}));
  // 33 bytes of signature and IHDR, then an IDAT of 16 bytes with its 12 bytes of framing.
  ASSERT_EQ(grey16.size(), 61u);
  // 16384 x 16384 pixels of 1-bit grey (1 GiB as RGBA) whose 26-byte stream holds the
  // first rows; 5800 x 5800 of 8-bit grey (134 MB) over the same.
  const std::string firstRows = Deflate(std::string(2713, '\0'));
  // A 1-bit row of 16384 pixels is 2048 bytes and a filter byte, so 2713 decompressed bytes give
  // one whole row and part of a second. An 8-bit row of 5800 pixels needs 5801, so there they do
  // not fill even one.
  ASSERT_EQ(firstRows.size(), 26u);
  std::string paddedRows = firstRows;
  // The zeros go behind the end of the compressed stream but inside the chunk's data. The chunk
  // grows to 32768 bytes, yet what it decompresses to stays at 2713.
  paddedRows.resize(32768, '\0');
  const std::string bilevelHead = PngHead(16384, 16384, 1, 0);
  const std::string iend = PngChunk("IEND", "");
  // An IDAT whose length runs 2 GB past the end of the file.
  std::string runaway = bilevelHead + PngChunk("IDAT", firstRows);
  // Drops the chunk's checksum, so the file ends right after the image data.
  runaway.resize(runaway.size() - 4);
  // The IDAT begins where the head ends, and its first four bytes are the length. 0x7FFFFFFF is
  // 2147483647, the number the warning must quote.
  runaway.replace(bilevelHead.size(), 4, Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  // A valid head, then the head of a 2 GB sPLT chunk and the end of the file.
  const std::string hugeChunk = PngHead(1, 1, 8, 6) + Bytes({0x7F, 0xFF, 0xFF, 0xFF}) + "sPLT";
  // The 33 bytes of signature and IHDR, then a length and a type with nothing behind them.
  ASSERT_EQ(hugeChunk.size(), 41u);
  // All of 4096 x 4096 pixels of 1-bit grey (64 MiB as RGBA), but only the stream's zlib
  // head comes before a text chunk.
  const std::string allRows = Deflate(std::string(size_t{4096} * 513, '\0'));
  // The 513 bytes per row are 4096 / 8 = 512 of pixels and one filter byte. Though the file holds
  // the whole stream, the expected warning counts just the 2 bytes ahead of the text chunk, which
  // decompress to nothing.
  const std::string interrupted = PngHead(4096, 4096, 1, 0) + PngChunk("IDAT", allRows.substr(0, 2)) +
                                  PngChunk("tEXt", std::string("Comment\0late", 12)) +
                                  PngChunk("IDAT", allRows.substr(2)) + iend;
  // Pictures of grey whose data decompresses to every row, a filter byte and zeros, with the
  // filter byte 5 (none such) in every row or in row 64 (1 GiB as RGBA), or in the last row
  // only (64 MiB).
  const auto badFilters = [&iend](uint32_t side, int bitDepth, uint32_t badFrom, uint32_t badTo) {
    // The bad rows run from badFrom up to but not including badTo: 0 to 16384 covers the whole
    // picture, 64 to 65 just row 64. The row size passed on leaves out the filter byte.
    return PngHead(side, side, bitDepth, 0) +
           PngChunk("IDAT", qenFixture::DeflateZeroRows((uint64_t{side} * bitDepth + 7) / 8, side, badFrom, badTo)) +
           iend;
  };
  const std::string everyRowBad = badFilters(16384, 1, 0, 16384);
  // The stream stands for 16384 rows of 2049 bytes, over 33 million. The limit makes sure that the
  // file really is tiny compared with what it unpacks to.
  ASSERT_LT(everyRowBad.size(), size_t{56000});
  const std::string badRow64 = badFilters(16384, 8, 64, 65);
  ASSERT_LT(badRow64.size(), size_t{262000});
  struct row_t {
    const char* name;
    std::string file;
    size_t paddedTo;  // zeros after the chunks up to this size
    std::string why;  // the warning's words in brackets
    // 1 MiB unless a row says otherwise. The rows that do are those whose data holds many good
    // rows before the bad one, for which storage may be needed.
    size_t mostAllocated = size_t{1} << 20;
  };
  const std::string grey16Why = "10499 x 14852 pixels in 16 bytes that decompress to 0";
  const std::string bilevelWhy = "16384 x 16384 pixels in 26 bytes that decompress to 2713";
  // RowStorageBound is given the number of good rows and the bytes of one as RGBA. With row 64
  // bad, 64 rows of 65536 bytes precede it, 4 MiB in place of the 1 GiB the header claims. With
  // the last row bad, 4095 of 4096 are good. Where each filter byte is bad no row is usable, so
  // the default limit applies.
  const std::vector<row_t> rows = {
      {"16-bit grey", grey16, 71, grey16Why},
      {"16-bit grey padded", grey16, 302300, grey16Why},
      {"1-bit grey padded after IEND", bilevelHead + PngChunk("IDAT", firstRows) + iend, 32600, bilevelWhy},
      {"1-bit grey padded inside its IDAT", bilevelHead + PngChunk("IDAT", paddedRows) + iend, 0,
       "16384 x 16384 pixels in 32768 bytes that decompress to 2713"},
      {"8-bit grey padded inside its IDAT", PngHead(5800, 5800, 8, 0) + PngChunk("IDAT", paddedRows) + iend,
       0, "5800 x 5800 pixels in 32768 bytes that decompress to 2713"},
      {"the stream's rest behind another chunk", interrupted, 0,
       "4096 x 4096 pixels in 2 bytes that decompress to 0"},
      {"IDAT past the end", runaway, 0, "IDAT chunk of 2147483647 bytes runs past the end of the file"},
      {"sPLT past the end", hugeChunk, 0, "sPLT chunk of 2147483647 bytes runs past the end of the file"},
      {"every row's filter byte bad", everyRowBad, 0, "bad adaptive filter value"},
      {"row 64's filter byte bad", badRow64, 0, "bad adaptive filter value",
       qenTest::RowStorageBound(64, 16384 * 4)},
      {"only the last row's filter byte bad", badFilters(4096, 8, 4095, 4096), 0, "bad adaptive filter value",
       qenTest::RowStorageBound(4095, 4096 * 4)},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    std::string file = row.file;
    // The max keeps a paddedTo of 0 from cutting the file. With 71 the 61-byte file gets ten
    // zeros.
    file.resize(std::max(file.size(), row.paddedTo), '\0');
    qenImage image;
    EXPECT_FALSE(Read("png", file, image));
    EXPECT_LE(m_largestAllocation, row.mostAllocated);
    // A refused file must not leave a partly filled image behind.
    EXPECT_EQ(image.GetDataLength(), 0u);
    EXPECT_EQ(TakeWarnings(),
              std::vector<std::string>{"qenImagePolicyPNG::Read: pic is damaged (" + row.why + ")\n"});
  }
}

// Ancillary chunks the file really holds cost no memory of their size, however large: the
// reader uses none of them. sPLT and tEXt are chunks libpng knows, prIv a private one.
TEST_F(ImagePolicyPNGTest, LargeAncillaryChunksTheFileHoldsAreSkipped) {
  const std::string picture =
      qenFixture::MakePng(pngFile_t{2, 1, 6, 8, false, {}, Bytes({1, 2, 3, 4, 5, 6, 7, 8})});
  // The length of the signature and the IHDR chunk, used as the place to insert. It lies ahead of
  // the image data, where sPLT has to be.
  const size_t afterHead = PngHead(2, 1, 8, 6).size();
  // 2 MiB, twice the allocation limit checked below, so a reader that made a buffer of the chunk's
  // size would fail.
  const std::string large(2 * 1024 * 1024, '\x11');
  // The strings with a zero in them are built with an explicit length; without it they would end
  // at that zero. An sPLT entry with 8-bit samples is 6 bytes, and 6 * 349525 = 2097150 just fits
  // into the 2 MiB.
  const struct {
    const char* type;
    std::string data;
  } chunks[] = {
      // A suggested palette of 349525 entries of 8-bit samples.
      {"sPLT", std::string("big\0\x08", 5) + large.substr(0, 6 * 349525)},
      {"tEXt", std::string("Comment\0", 8) + large},
      {"prIv", large},
  };
  for (const auto& chunk : chunks) {
    SCOPED_TRACE(chunk.type);
    std::string file = picture;
    file.insert(afterHead, PngChunk(chunk.type, chunk.data));
    qenImage image;
    ASSERT_TRUE(Read("png", file, image));
    EXPECT_LT(m_largestAllocation, size_t{1} << 20);
    EXPECT_EQ(Pixel(image, 0, 0), Rgba(1, 2, 3, 4));
    EXPECT_EQ(Pixel(image, 1, 0), Rgba(5, 6, 7, 8));
  }
  EXPECT_TRUE(TakeWarnings().empty());
}

// Pictures of one colour compress close to deflate's limit and still load, their data in
// one IDAT or spread over several, empty ones among them. A 1-bit picture's RGBA storage
// is 32 times what its data decompresses to.
TEST_F(ImagePolicyPNGTest, PicturesNearDeflatesLimitLoadFromOneOrSeveralChunks) {
  struct row_t {
    const char* name;
    pngFile_t png;
    std::vector<size_t> chunks;  // IDAT sizes ahead of the one taking the rest
    std::vector<uint8_t> pixel;
  };
  // 4 MiB of zeros once unpacked. The sizes of 1 in the table below split the stream's two-byte
  // zlib head over two chunks, so a reader must carry its state from one IDAT to the next.
  pngFile_t rgba;
  rgba.width = rgba.height = 1024;
  rgba.rows = std::string(size_t{1024} * 1024 * 4, '\0');
  pngFile_t interlaced = rgba;
  interlaced.interlaced = true;
  pngFile_t bilevel;
  bilevel.width = bilevel.height = 2048;
  bilevel.colorType = 0;
  bilevel.bitDepth = 1;
  // 524288 bytes of packed pixels, which become 2048 * 2048 * 4 = 16 MiB of RGBA.
  bilevel.rows = std::string(size_t{2048} * 2048 / 8, '\0');
  const std::vector<row_t> rows = {
      {"RGBA", rgba, {}, Rgba(0, 0, 0, 0)},
      {"RGBA in several IDATs", rgba, {0, 1, 1, 0, 2000}, Rgba(0, 0, 0, 0)},
      {"interlaced RGBA in several IDATs", interlaced, {1, 0, 3000}, Rgba(0, 0, 0, 0)},
      {"1-bit grey in several IDATs", bilevel, {0, 1, 0, 100}, Rgba(0, 0, 0, 255)},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = SplitImageData(qenFixture::MakePng(row.png), row.chunks);
    // Holds each file to under 1/800 of its pixel data, the framing of the extra chunks included:
    // less than 5243 bytes for the RGBA picture and 656 for the 1-bit one. A limit on the
    // compression ratio set too low would refuse these valid files.
    ASSERT_LT(file.size(), row.png.rows.size() / 800);
    qenImage loaded;
    ASSERT_TRUE(Read("png", file, loaded));
    EXPECT_EQ(loaded.GetWidth(), row.png.width);
    EXPECT_EQ(loaded.GetHeight(), row.png.height);
    // The first and last pixels together show that the picture was filled to its end. Zero grey is
    // opaque black, while zero RGBA is fully transparent.
    EXPECT_EQ(Pixel(loaded, 0, 0), row.pixel);
    EXPECT_EQ(Pixel(loaded, row.png.width - 1, row.png.height - 1), row.pixel);
  }
  EXPECT_TRUE(TakeWarnings().empty());
}

TEST_F(ImagePolicyPNGTest, ValidDataNeedsTheSignature) {
  qenImagePolicy* policy = qenImage::FindPolicy("png");
  const std::string png = qenFixture::MakePng(pngFile_t{1, 1, 6, 8, false, {}, std::string(4, '\0')});
  EXPECT_TRUE(policy->IsValidData(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  // The 8 bytes are the complete signature, and that alone is not enough: something has to follow
  // it.
  EXPECT_FALSE(policy->IsValidData(reinterpret_cast<const uint8_t*>(png.data()), 8));
  std::string broken = png;
  // Byte 1 is the letter P of the signature.
  broken[1] = 'Q';
  EXPECT_FALSE(policy->IsValidData(reinterpret_cast<const uint8_t*>(broken.data()), broken.size()));
}

// ---------------------------------------------------------------------------------------
// The screenshot writers take storage bottom row first.

class ImageWriterTest : public ImageFormatTest {
 protected:
  // 3 x 2 storage: row 0 (the picture's bottom) red, row 1 green.
  static void Fill(qenImage& image, int32_t format) {
    image.SetSize(3, 2, format);
    // A failed ASSERT here leaves Fill but not the calling test, which carries on with an image
    // without storage.
    ASSERT_TRUE(image.Allocate());
    // In an uncompressed format a block is one pixel, so this is 4 for PF_RGBA8 and 3 for PF_RGB8.
    const uint64_t bpp = static_cast<uint64_t>(qenRHI::g_pixelFormatInfo[format].bytesPerBlock);
    for (uint64_t p = 0; p < 6; p++) {
      uint8_t* px = image.GetData() + p * bpp;
      px[0] = p < 3 ? 200 : 0;
      px[1] = p < 3 ? 0 : 200;
      px[2] = 0;
      if (bpp == 4) {
        // Neither 0 nor 255, so a writer that drops the alpha or forces it to opaque is noticed.
        px[3] = 77;
      }
    }
  }
};

TEST_F(ImageWriterTest, PngWritesTheLastStorageRowFirst) {
  for (int32_t format : {PF_RGBA8, PF_RGB8}) {
    SCOPED_TRACE(format);
    qenImage image;
    Fill(image, format);
    const qenFixture::decodedImage_t png = qenFixture::DecodePng(Write("png", image));
    ASSERT_EQ(png.error, "");
    // The decoded picture must have the storage's size, so no row or column is lost on the way
    // out.
    ASSERT_EQ(png.width, 3u);
    ASSERT_EQ(png.height, 2u);
    const uint8_t alpha = format == PF_RGBA8 ? 77 : 255;
    // The decoder returns four bytes per pixel for both formats. The file's top row starts at 0
    // and must be storage row 1, the green one; the second row starts at 3 * 4 = 12 and must be
    // the red one.
    EXPECT_EQ(std::vector<uint8_t>(png.rgba.begin(), png.rgba.begin() + 4), Rgba(0, 200, 0, alpha));
    EXPECT_EQ(std::vector<uint8_t>(png.rgba.begin() + 12, png.rgba.begin() + 16), Rgba(200, 0, 0, alpha));
  }
}

// Quality 90 is read off the first quantisation value. The usual JPEG scaling uses 200 - 2 * 90 =
// 20 percent, and (16 * 20 + 50) / 100 is 3 in whole numbers.
TEST_F(ImageWriterTest, JpegIsBaselineAtQualityNinetyLastRowFirst) {
  qenImage image;
  Fill(image, PF_RGBA8);
  const qenFixture::decodedJpeg_t jpeg = qenFixture::DecodeJpeg(Write("jpg", image));
  ASSERT_EQ(jpeg.error, "");
  EXPECT_EQ(jpeg.width, 3u);
  EXPECT_EQ(jpeg.height, 2u);
  EXPECT_EQ(jpeg.components, 3);
  // 0xC0 is the start-of-frame marker of a baseline JPEG; a progressive one has 0xC2.
  EXPECT_EQ(jpeg.frameMarker, 0xC0);
  // The standard luminance table's 16 scaled for quality 90.
  EXPECT_EQ(jpeg.firstQuantValue, 3);
  ASSERT_EQ(jpeg.rgba.size(), 24u);
  // Chroma is shared between the rows; brightness tells them apart: the top row is the
  // brighter green one.
  const int top = jpeg.rgba[0] + jpeg.rgba[1] + jpeg.rgba[2];
  // Byte 12 is the first pixel of the second row, after three pixels of 4 bytes.
  const int bottom = jpeg.rgba[12] + jpeg.rgba[13] + jpeg.rgba[14];
  // JPEG luma weighs green by 0.587 and red by 0.299, so a value of 200 gives about 117 against
  // 60. The sum over three channels widens that gap, and the margin of 60 allows for coding
  // losses. Exact colours cannot be compared after lossy coding.
  EXPECT_GT(top, bottom + 60);
}

TEST_F(ImageWriterTest, WritersRefuseOtherFormatsAndJpegIsNeverRead) {
  qenImage image;
  image.SetSize(4, 4, PF_R8);
  ASSERT_TRUE(image.Allocate());
  // The refusal happens before a byte is written, so the file stays empty.
  EXPECT_EQ(Write("png", image), "");
  EXPECT_EQ(Write("jpg", image), "");
  EXPECT_EQ(TakeWarnings(),
            (std::vector<std::string>{"qenImagePolicyPNG::Write: Only RGB and RGBA pixel formats are supported\n",
                                      "qenImagePolicyJPG::Write: Only RGB and RGBA pixel formats are supported\n"}));
  qenImagePolicy* jpg = qenImage::FindPolicy("jpg");
  // The validity test accepts even a null pointer of length 0, so it cannot be used to recognise a
  // JPEG. The refusal comes from Read.
  EXPECT_TRUE(jpg->IsValidData(nullptr, 0));
  qenImage read;
  EXPECT_FALSE(Read("jpg", "\xFF\xD8\xFF", read));
}

// ---------------------------------------------------------------------------------------
// DDS

class ImagePolicyDDSTest : public ImageFormatTest {};

TEST_F(ImagePolicyDDSTest, ReadsTheFirstLevelOfEachSupportedLayout) {
  // DXT5 stores blocks of 4 x 4 pixels in 16 bytes. 5 x 5 needs 2 x 2 blocks, so the first level
  // is 64 bytes; the 16 that follow stand for the next level and must not be loaded.
  ddsFile_t dxt5;
  dxt5.width = 5;
  dxt5.height = 5;
  dxt5.mipCount = 9;
  dxt5.flags = 0x4;
  dxt5.fourCC = "DXT5";
  for (int i = 0; i < 64 + 16; i++) {
    dxt5.pixels.push_back(static_cast<char>(i));
  }
  qenImage image;
  ASSERT_TRUE(Read("dds", qenFixture::MakeDds(dxt5), image));
  EXPECT_EQ(image.GetPixelFormat(), PF_DXT5);
  ASSERT_EQ(image.GetDataLength(), 64u);
  EXPECT_EQ(std::memcmp(image.GetData(), dxt5.pixels.data(), 64), 0);
  // The file loads in spite of this warning: further levels are dropped, not refused.
  EXPECT_EQ(TakeWarnings(), std::vector<std::string>{"qenImagePolicyDDS::Read: Mip maps are not yet supported. "
                                                       "Only the first mip will be read (file=pic)\n"});

  ddsFile_t bgra;
  bgra.width = 2;
  bgra.height = 1;
  // 0x40 marks RGB data and 0x1 an alpha channel.
  bgra.flags = 0x41;
  bgra.bitCount = 32;
  // The masks apply to a little-endian 32-bit value, so red is the third byte in the file and blue
  // the first. The bytes 1, 2, 3, 4 therefore read as (3, 2, 1, 4).
  bgra.redMask = 0x00FF0000;
  bgra.greenMask = 0x0000FF00;
  bgra.blueMask = 0x000000FF;
  bgra.pixels = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  qenImage swapped;
  ASSERT_TRUE(Read("dds", qenFixture::MakeDds(bgra), swapped));
  EXPECT_EQ(swapped.GetPixelFormat(), PF_RGBA8);
  EXPECT_EQ(Pixel(swapped, 0, 0), Rgba(3, 2, 1, 4));
  EXPECT_EQ(Pixel(swapped, 1, 0), Rgba(7, 6, 5, 8));

  ddsFile_t rgb;
  rgb.width = 2;
  rgb.height = 1;
  rgb.flags = 0x40;
  rgb.bitCount = 24;
  // The test sets no masks for this file. The bytes are taken in the order red, green, blue, and
  // alpha is filled with 255.
  rgb.pixels = Bytes({1, 2, 3, 4, 5, 6});
  qenImage opaque;
  ASSERT_TRUE(Read("dds", qenFixture::MakeDds(rgb), opaque));
  EXPECT_EQ(Pixel(opaque, 0, 0), Rgba(1, 2, 3, 255));
  EXPECT_EQ(Pixel(opaque, 1, 0), Rgba(4, 5, 6, 255));
}

TEST_F(ImagePolicyDDSTest, RefusalsNameTheirReason) {
  struct row_t {
    uint32_t flags;
    std::string fourCC;
    uint32_t caps2;
    std::string pixels;
    std::string warning;
  };
  // The number in the first warning is "ATI2" read as a little-endian integer, 0x32495441 =
  // 843666497. In caps2, 0x200 means a cubemap and 0x200000 a volume. For the two length cases, 2
  // x 2 in DXT1 is one block of 8 bytes, so 7 are too few, and four 24-bit pixels take 12 bytes,
  // so 11 are.
  const std::vector<row_t> rows = {
      {0x4, "ATI2", 0, std::string(16, 'x'),
       "qenImagePolicyDDS::Read: Unsupported format (pHeader->ddspf.fourCC=843666497)\n"},
      {0x4, "DXT1", 0x200, std::string(16, 'x'), "qenImagePolicyDDS::Read: Cubemaps are not yet supported (file=pic)\n"},
      {0x4, "DXT1", 0x200000, std::string(16, 'x'),
       "qenImagePolicyDDS::Read: Volumes are not yet supported (file=pic)\n"},
      {0x20000, "", 0, std::string(16, 'x'),
       "qenImagePolicyDDS::Read: Luminance format is not yet supported (file=pic)\n"},
      {0x20001, "", 0, std::string(16, 'x'),
       "qenImagePolicyDDS::Read: Luminance format is not yet supported (file=pic)\n"},
      {0x20, "", 0, std::string(16, 'x'), "qenImagePolicyDDS::Read: Pal8 format is not yet supported (file=pic)\n"},
      {0x80000, "", 0, std::string(16, 'x'),
       "qenImagePolicyDDS::Read: BumpUDV format is not yet supported (file=pic)\n"},
      {0x4, "DXT1", 0, std::string(7, 'x'), "qenImagePolicyDDS::Read: pic is shorter than its pixels\n"},
      {0x40, "", 0, std::string(11, 'x'), "qenImagePolicyDDS::Read: pic is shorter than its pixels\n"},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.warning);
    ddsFile_t dds;
    dds.width = 2;
    dds.height = 2;
    dds.flags = row.flags;
    dds.fourCC = row.fourCC;
    dds.caps2 = row.caps2;
    dds.pixels = row.pixels;
    qenImage image;
    EXPECT_FALSE(Read("dds", qenFixture::MakeDds(dds), image));
    EXPECT_EQ(TakeWarnings(), std::vector<std::string>{row.warning});
  }

  // A header size pointing past the file.
  ddsFile_t far;
  far.width = 1;
  far.height = 1;
  far.flags = 0x4;
  far.fourCC = "DXT1";
  // The pixels are looked for behind a header of the declared size, here almost 4 GiB. The 8 bytes
  // given would be enough for the one DXT1 block, so the refusal comes from the header size alone.
  far.headerSize = 0xFFFFFFF0u;
  far.pixels = std::string(8, 'x');
  qenImage image;
  EXPECT_FALSE(Read("dds", qenFixture::MakeDds(far), image));
  EXPECT_EQ(TakeWarnings(), std::vector<std::string>{"qenImagePolicyDDS::Read: pic is shorter than its pixels\n"});
}

// Tiny files whose headers claim the largest size in a format the readers refuse: the
// refusal comes before any storage is made for the claimed size.
TEST_F(ImagePolicyDDSTest, HugeClaimsInRefusedFormatsAllocateNothing) {
  tgaFile_t tga;
  tga.depth = 16;
  // A TGA side is a signed 16-bit number here. MAX_DIMENSION has to fit into it, or the size would
  // be negative and bring another warning than the one expected.
  tga.width = static_cast<int16_t>(qenImage::MAX_DIMENSION);
  tga.height = static_cast<int16_t>(qenImage::MAX_DIMENSION);
  tga.pixels = "xyz";
  const std::string tgaFile = qenFixture::MakeTga(tga);
  // The 18-byte header and 3 bytes of pixels.
  ASSERT_EQ(tgaFile.size(), 21u);
  ddsFile_t dds;
  dds.width = qenImage::MAX_DIMENSION;
  dds.height = qenImage::MAX_DIMENSION;
  dds.flags = 0x20000;  // luminance
  const std::string ddsFile = qenFixture::MakeDds(dds);
  // The 4-byte magic and the 124-byte header, with no pixels at all. The luminance warning thus
  // also shows that the format is judged before the length.
  ASSERT_EQ(ddsFile.size(), 128u);
  const std::vector<std::tuple<const char*, std::string, std::string>> rows = {
      {"tga", tgaFile, "unknown pixel bit for pic\n"},
      {"dds", ddsFile, "qenImagePolicyDDS::Read: Luminance format is not yet supported (file=pic)\n"},
  };
  for (const auto& [extension, file, warning] : rows) {
    SCOPED_TRACE(extension);
    qenImage image;
    EXPECT_FALSE(Read(extension, file, image));
    EXPECT_EQ(TakeWarnings(), std::vector<std::string>{warning});
    // Reading a refused file must leave the image without storage, not with an empty picture of
    // the claimed size.
    EXPECT_FALSE(image.IsAllocated());
    EXPECT_EQ(image.GetDataLength(), 0u);
  }
}

// A power of two maps to itself and other values go up to the next one, as 513 does to 1024. Zero
// stays zero, so an empty side is not turned into a side of 1.
TEST(ImageFormatsTest, NextPowerOfTwo) {
  const std::vector<std::pair<uint32_t, uint32_t>> rows = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {513, 1024}};
  for (const auto& [in, out] : rows) {
    EXPECT_EQ(qenImageFormat::NextPowerOfTwo(in), out) << in;
  }
}

}  // namespace
