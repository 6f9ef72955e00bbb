// Replacement tiles: 8-bit palette PNGs read through libpng as palette indices.

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/imageFormats/ImagePNGMemory.h"
#include "game/resources/ArtTiles.h"

// Decodes one PNG from memory into one palette index per pixel, row by row. The width and height
// are written only on success; a refused or damaged picture gives a warning with picnum and
// returns false. The caller keeps ownership of data.
bool qenImagePolicyArtTilePNG::ReadIndices(const uint8_t* data, uint64_t size, int32_t picnum, uint32_t& width,
                                           uint32_t& height, qenImageBytes& indices) {
  qenPngErrorState_t errorState;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errorState, qenPngOnError, qenPngOnWarning);
  if (png == nullptr) {
    qenPlatform::cApp->Error("Failed to create png read struct");
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    qenPlatform::cApp->Error("Failed to create png info struct");
  }
  qenPngMemoryReader_t reader;
  reader.bytes = data;
  reader.size = size;
  // Errors that libpng raises in the calls below jump back here, so this must come before the
  // first read. No object with a destructor may be created between this point and the last libpng
  // call, because the jump would skip its destructor.
  if (setjmp(png_jmpbuf(png)) != 0) {
    indices.Free();
    png_destroy_read_struct(&png, &info, nullptr);
    qenPngWordRefusal(reader, errorState);
    qenPlatform::cApp->Warning("qenImagePolicyArtTilePNG::Read: Picnum %i is damaged (%s)\n", picnum,
                               errorState.message);
    return false;
  }
  png_set_read_fn(png, &reader, qenPngReadFromMemory);
  qenPngReadInfo(png, info);
  png_uint_32 w = 0;
  png_uint_32 h = 0;
  int bitDepth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
  // The bytes are used directly as palette indices, one per pixel, so other colour types and
  // packed depths are refused; at 4 bits, for example, one byte would hold two pixels.
  if (colorType != PNG_COLOR_TYPE_PALETTE || bitDepth != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    qenPlatform::cApp->Warning("qenImagePolicyArtTilePNG::Read: Picnum %i is not a valid 8-bit palette texture\n",
                               picnum);
    return false;
  }
  // A tile's sides are 16-bit.
  if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE || uint64_t{w} * h > MAX_PIXELS) {
    png_destroy_read_struct(&png, &info, nullptr);
    qenPlatform::cApp->Warning("qenImagePolicyArtTilePNG::Read: Picnum %i is %u x %u pixels, too large for a tile\n",
                               picnum, static_cast<unsigned>(w), static_cast<unsigned>(h));
    return false;
  }
  png_read_update_info(png, info);
  qenPngReadPixels(png, info, indices);
  png_destroy_read_struct(&png, &info, nullptr);
  width = w;
  height = h;
  return true;
}

bool qenImagePolicyArtTilePNG::Read(qenImageRef_t& ref, const uint8_t* data) {
  int32_t picnum = 0;
  // The number serves only the warnings: "tiles/0042.png" gives 42, and a name of another form
  // leaves 0.
  std::sscanf(ref.name != nullptr ? ref.name : "", "tiles/%d.png", &picnum);
  uint32_t width = 0;
  uint32_t height = 0;
  if (!ReadIndices(data, ref.dataSize, picnum, width, height, *ref.pData)) {
    return false;
  }
  *ref.pPixelFormat = PF_R8;
  *ref.pSourceWidth = *ref.pWidth = width;
  *ref.pSourceHeight = *ref.pHeight = height;
  return ref.pImage->AcceptFilledStorage();
}
