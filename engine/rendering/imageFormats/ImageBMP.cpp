// BMP: uncompressed 8-, 16-, 24- and 32-bit pictures with a 40-byte info header. The
// palette (8-bit) starts at byte 54 and the pixel rows follow it, bottom row first.

#include <cstdlib>

#include "engine/platform/services/PlatformApp.h"
#include "engine/rendering/imageFormats/ImageFormats.h"
#include "engine/rhi/RHI.h"

namespace {

// Decodes BMP files into RGBA8 images; the policy object is registered under "bmp". Read checks
// the header fields first, then the bytes the pixels need, and only then writes size and format
// through ref, allocates and converts row by row. Width and height are raised to powers of two, so
// the picture fills the first columns and rows of a possibly larger storage.
constexpr uint64_t HEADER_SIZE = 54;
constexpr uint32_t MAX_PALETTE = 256;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Assembles little-endian bytes one by one, so the address needs no alignment. Each byte is
// widened to unsigned first, because shifting a promoted int by 24 could reach the sign bit.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Must stay above the registrar: objects in one source file are initialised in order of
// definition.
qenImagePolicyBMP g_policyBMP;
qenImagePolicyRegistrar g_registerBMP("bmp", &g_policyBMP);

}  // namespace

// Copies the highest set bit into every lower bit, then adds one. 100 becomes 99, then 127, then
// 128; the initial decrement keeps 64 at 64. Zero wraps around and comes back as zero.
uint32_t qenImageFormat::NextPowerOfTwo(uint32_t value) {
  value--;
  value |= value >> 1;
  value |= value >> 2;
  value |= value >> 4;
  value |= value >> 8;
  value |= value >> 16;
  return value + 1;
}

// The size test comes before the letters are read. Three bytes are enough to pass, so Read checks
// for the full header itself.
bool qenImagePolicyBMP::IsValidData(const uint8_t* data, uint64_t size) {
  return data != nullptr && size > 2 && data[0] == 'B' && data[1] == 'M';
}

bool qenImagePolicyBMP::Read(qenImageRef_t& ref, const uint8_t* data) {
  if (ref.dataSize < HEADER_SIZE) {
    qenPlatform::cApp->Warning("qenImagePolicyBMP::Read: bitmap (%s) is shorter than its header\n", ref.name);
    return false;
  }
  if (data[0] != 'B' || data[1] != 'M') {
    qenPlatform::cApp->Warning("bitmap (%s) has unknown header ID ('BM' only supported\n", ref.name);
    return false;
  }
  // The field is signed; holding it in 64 bits lets llabs below take even the lowest 32-bit value
  // without overflow.
  const int64_t width = static_cast<int32_t>(U32(data + 18));
  const int64_t height = static_cast<int32_t>(U32(data + 22));
  const uint32_t bitsPerPixel = U16(data + 28);
  const uint32_t compression = U32(data + 30);
  uint32_t colorsUsed = U32(data + 46);
  if (compression != 0) {
    qenPlatform::cApp->Warning("compression not supported for bitmap (%s)\n", ref.name);
    return false;
  }
  if (bitsPerPixel < 8) {
    qenPlatform::cApp->Warning("monochrome and 4-bit pixels not supported for bitmap (%s)\n", ref.name);
    return false;
  }
  // Lets through just the depths the pixel switch handles, so its default case means 8-bit.
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    qenPlatform::cApp->Warning("bitmap (%s) has unknown pixel format (%i)\n", ref.name,
                               static_cast<int>(bitsPerPixel));
    return false;
  }

  const uint8_t* palette = data + HEADER_SIZE;
  uint64_t pixelStart = HEADER_SIZE;
  if (bitsPerPixel == 8) {
    // No count means a full palette.
    if (colorsUsed == 0) {
      colorsUsed = MAX_PALETTE;
    }
    // Bounds the palette before it moves the pixel start: 256 entries of 4 bytes put the pixels at
    // 54 + 1024 = 1078.
    if (colorsUsed > MAX_PALETTE) {
      qenPlatform::cApp->Warning("qenImagePolicyBMP::Read: bitmap (%s) has %u palette colours (at most 256)\n",
                                 ref.name, colorsUsed);
      return false;
    }
    pixelStart += uint64_t{colorsUsed} * 4;
  }

  const uint64_t sourceWidth = static_cast<uint64_t>(std::llabs(width));
  const uint64_t sourceHeight = static_cast<uint64_t>(std::llabs(height));
  if (sourceWidth > qenImage::MAX_DIMENSION || sourceHeight > qenImage::MAX_DIMENSION) {
    qenPlatform::cApp->Warning("qenImagePolicyBMP::Read: bitmap (%s) is too large (%llu x %llu)\n", ref.name,
                               static_cast<unsigned long long>(sourceWidth),
                               static_cast<unsigned long long>(sourceHeight));
    return false;
  }
  const uint64_t bytesPerPixel = bitsPerPixel / 8;
  // Rows are padded to four bytes in the file.
  const uint64_t rowBytes = sourceWidth * bytesPerPixel;
  const uint64_t rowStride = (rowBytes + 3) & ~uint64_t{3};
  // The last row may lack its padding. At 3 x 2 with 24 bits, a row has 9 bytes and a stride of
  // 12, so 12 + 9 = 21 bytes are needed.
  const uint64_t pixelBytes = sourceHeight == 0 ? 0 : rowStride * (sourceHeight - 1) + rowBytes;
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (pixelStart > ref.dataSize || pixelBytes > ref.dataSize - pixelStart) {
    qenPlatform::cApp->Warning("qenImagePolicyBMP::Read: bitmap (%s) is shorter than its pixels\n", ref.name);
    return false;
  }

  *ref.pSourceWidth = static_cast<uint32_t>(sourceWidth);
  *ref.pSourceHeight = static_cast<uint32_t>(sourceHeight);
  *ref.pWidth = qenImageFormat::NextPowerOfTwo(static_cast<uint32_t>(sourceWidth));
  *ref.pHeight = qenImageFormat::NextPowerOfTwo(static_cast<uint32_t>(sourceHeight));
  *ref.pPixelFormat = PF_RGBA8;
  // Allocate takes no arguments, so size and format have to be set through ref beforehand.
  if (!ref.pImage->Allocate()) {
    return false;
  }

  uint8_t* storage = ref.pData->Ptr();
  const uint64_t storageWidth = *ref.pWidth;
  for (uint64_t k = 0; k < sourceHeight; k++) {
    const uint8_t* in = data + pixelStart + k * rowStride;
    // Flips the rows: file row 0 lands in row sourceHeight - 1. The step uses the widened storage
    // width, not the source width.
    uint8_t* out = storage + (sourceHeight - 1 - k) * storageWidth * 4;
    for (uint64_t x = 0; x < sourceWidth; x++, in += bytesPerPixel, out += 4) {
      switch (bitsPerPixel) {
        case 32:
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          out[3] = in[3];
          break;
        case 24:
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          out[3] = 255;
          break;
        case 16: {
          const uint32_t v = U16(in);
          // Five bits per channel, moved to the top of each byte: 0x7C00 gives red 248 and nothing
          // else. The low three bits stay zero, so full intensity is 248, not 255.
          out[0] = static_cast<uint8_t>((v >> 7) & 0xF8);
          out[1] = static_cast<uint8_t>((v >> 2) & 0xF8);
          out[2] = static_cast<uint8_t>((v << 3) & 0xF8);
          out[3] = 255;
          break;
        }
        default: {
          // An index past the palette is black.
          const uint8_t* entry = in[0] < colorsUsed ? palette + in[0] * 4 : nullptr;
          out[0] = entry ? entry[2] : 0;
          out[1] = entry ? entry[1] : 0;
          out[2] = entry ? entry[0] : 0;
          out[3] = 255;
          break;
        }
      }
    }
  }
  return true;
}
