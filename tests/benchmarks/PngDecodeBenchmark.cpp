// PNG decoding against plain libpng: the engine's reader (into RGBA8) and the tile reader
// (palette indices) on the same files as libpng reading them straight into one block with
// the same conversions. Both sides' runs alternate; each prints its median processor time
// and the ratio, and the pixels of both are compared once. Prints the figures; run it by
// hand from a release tree.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rendering/Image.h"
#include "engine/rendering/imageFormats/ImagePNGMemory.h"
#include "game/resources/ArtTiles.h"
#include "tests/benchmarks/BenchmarkSupport.h"
#include "tests/fixtures/ImageWriters.h"

namespace {

using qenFixture::pngFile_t;

// Each side runs at least this often and until both have had this much processor time.
constexpr int LEAST_RUNS = 11;
constexpr double LEAST_MILLISECONDS = 3000.0;

struct memoryFile_t {
  const std::string* bytes;
  size_t offset;
};

void ReadFromString(png_structp png, png_bytep out, size_t count) {
  auto* file = static_cast<memoryFile_t*>(png_get_io_ptr(png));
  if (file->offset + count > file->bytes->size()) {
    png_error(png, "read past the end");
  }
  std::memcpy(out, file->bytes->data() + file->offset, count);
  file->offset += count;
}

// libpng as its manual shows: the header, the engine reader's conversions, one block for the
// picture, a row pointer each, png_read_image. `rgba` asks for the engine reader's 8-bit RGBA; the pixels
// come back when `keep` asks for them, else one byte for a picture read.
std::vector<uint8_t> PlainLibpng(const std::string& bytes, bool rgba, bool keep) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  uint8_t* volatile pixels = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png)) != 0) {
    std::free(pixels);
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
  }
  memoryFile_t file{&bytes, 0};
  png_set_read_fn(png, &file, ReadFromString);
  png_read_info(png, info);
  if (rgba) {
    qenPngConvertToRGBA8(png, info);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const uint32_t height = png_get_image_height(png, info);
  pixels = static_cast<uint8_t*>(std::malloc(rowBytes * height));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  for (uint32_t y = 0; y < height; y++) {
    rows[y] = pixels + y * rowBytes;
  }
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::vector<uint8_t> out = keep ? std::vector<uint8_t>(pixels, pixels + rowBytes * height) : std::vector<uint8_t>(1);
  std::free(pixels);
  std::free(rows);
  return out;
}

// The engine's reader, as a picture loads.
std::vector<uint8_t> EngineReader(const std::string& bytes, bool keep) {
  qenImage image;
  qenImageRef_t ref = image.MakeRef(bytes.size());
  if (!qenImage::FindPolicy("png")->Read(ref, reinterpret_cast<const uint8_t*>(bytes.data()))) {
    return {};
  }
  return keep ? std::vector<uint8_t>(image.GetData(), image.GetData() + image.GetDataLength())
              : std::vector<uint8_t>(1);
}

// The tile reader, as a replacement tile loads.
std::vector<uint8_t> TileReader(const std::string& bytes, bool keep) {
  uint32_t width = 0;
  uint32_t height = 0;
  qenImageBytes indices;
  if (!qenImagePolicyArtTilePNG::ReadIndices(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1, width,
                                             height, indices)) {
    return {};
  }
  return keep ? std::vector<uint8_t>(indices.Ptr(), indices.Ptr() + indices.Length()) : std::vector<uint8_t>(1);
}

struct case_t {
  const char* name;
  pngFile_t png;
  bool tile;  // through the tile reader, else the engine's
};

// A picture with the look of a photograph: smooth shading with a little grain (a small
// generator of our own), so that deflate finds matches but not only matches.
std::string Shaded(uint32_t width, uint32_t height, uint32_t bytesPerPixel, uint32_t grain) {
  std::string rows(size_t{width} * height * bytesPerPixel, '\0');
  uint32_t seed = 12345;
  size_t i = 0;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      for (uint32_t c = 0; c < bytesPerPixel; c++) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t shade = (x * (c + 1) + y * (3 - c % 3)) / 8;
        rows[i++] = static_cast<char>(shade + (grain == 0 ? 0 : (seed >> 16) % grain));
      }
    }
  }
  return rows;
}

pngFile_t Picture(uint32_t side, int colorType, int bitDepth, uint32_t bytesPerPixel, uint32_t grain,
                  int zlibLevel) {
  pngFile_t png;
  png.width = png.height = side;
  png.colorType = colorType;
  png.bitDepth = bitDepth;
  png.rows = Shaded(side, side, bytesPerPixel, grain);
  png.zlibLevel = zlibLevel;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png.palette.assign(256 * 3, 0x40);
  }
  return png;
}

}  // namespace

int main() {
  qenBench::TempBase base;
  std::vector<case_t> cases = {
      {"4096 x 4096 RGBA, zlib level 1", Picture(4096, PNG_COLOR_TYPE_RGBA, 8, 4, 4, 1), false},
      {"4096 x 4096 RGBA, zlib level 9", Picture(4096, PNG_COLOR_TYPE_RGBA, 8, 4, 4, 9), false},
      {"1024 x 1024 16-bit RGBA, zlib level 1", Picture(1024, PNG_COLOR_TYPE_RGBA, 16, 8, 4, 1), false},
      {"2048 x 2048 palette tile, zlib level 1", Picture(2048, PNG_COLOR_TYPE_PALETTE, 8, 1, 4, 1), true},
      {"256 x 256 RGBA, poorly compressible", Picture(256, PNG_COLOR_TYPE_RGBA, 8, 4, 256, 6), false},
      {"1024 x 1024 RGBA interlaced, zlib level 6", Picture(1024, PNG_COLOR_TYPE_RGBA, 8, 4, 4, 6), false},
  };
  cases.back().png.interlaced = true;

  std::printf("PNG decoding, median processor time per file, ours against plain libpng:\n");
  for (const case_t& test : cases) {
    const std::string file = qenFixture::MakePng(test.png);
    const auto ours = [&](bool keep) { return test.tile ? TileReader(file, keep) : EngineReader(file, keep); };
    const bool rgba = !test.tile;
    if (file.empty() || ours(true) != PlainLibpng(file, rgba, true)) {
      std::printf("%s: the readers disagree or the file was not made\n", test.name);
      return 1;
    }
    std::vector<double> oursWall, oursCpu, libpngWall, libpngCpu;
    double oursTotal = 0.0;
    double libpngTotal = 0.0;
    for (int run = 0; run < LEAST_RUNS || oursTotal < LEAST_MILLISECONDS || libpngTotal < LEAST_MILLISECONDS; run++) {
      const qenFixtures::benchmarkClock_t oursClock;
      const bool oursRead = !ours(false).empty();
      oursClock.Stop(oursWall, oursCpu);
      const qenFixtures::benchmarkClock_t libpngClock;
      const bool libpngRead = !PlainLibpng(file, rgba, false).empty();
      libpngClock.Stop(libpngWall, libpngCpu);
      if (!oursRead || !libpngRead) {
        std::printf("%s: a read failed\n", test.name);
        return 1;
      }
      oursTotal += oursCpu.back();
      libpngTotal += libpngCpu.back();
    }
    const double oursMedian = qenFixtures::Median(oursCpu);
    const double libpngMedian = qenFixtures::Median(libpngCpu);
    std::printf("  %-42s %9zu bytes, %3zu runs: ours %8.2f ms, libpng %8.2f ms, ours/libpng %.3f (wall %.3f)\n",
                test.name, file.size(), oursCpu.size(), oursMedian, libpngMedian, oursMedian / libpngMedian,
                qenFixtures::Median(oursWall) / qenFixtures::Median(libpngWall));
  }
  return 0;
}
